#pragma once

// Sending a plain-text e-mail over SMTP.

#include <QString>

/// Sends one message and returns nonzero only when the server accepted it for every recipient.
/// - sServer: "host", "host:port" (port 25 by default) or a "smtp://" or "smtps://" address.
/// - sRecipients: addresses separated by ',' or ';' (blanks around them ignored; "Name <addr>"
///   is taken as addr). No valid recipient, or an address holding blanks, '<', '>' or line
///   breaks, fails without connecting.
/// - sSubject and sBody: UTF-8 text; line breaks in the subject become blanks, so it stays one
///   header line; body lines are sent with CR LF.
/// - sUser and sPassword: a login, used only when sUser is not empty; the connection must then
///   be encrypted (STARTTLS or smtps), so the password never travels in the clear. Without a
///   login STARTTLS is used when the server offers it. The password is never logged.
/// Blocks the calling thread until the server answered or 30 s passed without progress.
int NVT_SendEmail(const QString& sServer, const QString& sRecipients, const QString& sSender,
                  const QString& sSubject, const QString& sBody, const QString& sUser,
                  const QString& sPassword);
