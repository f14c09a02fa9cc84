#pragma once

// The maker's name and addresses that titles, the About box and crash reports show. The two
// addresses are settings of the per-user profile (section "Maker"), with defaults of our own.

#include <QString>

/// The maker's web address: profile "Maker" / "WebAddress", default "www.nerivo-software.example".
QString MakerWebAddress();

/// The maker's support e-mail address (crash reports, the About box's mail link): profile
/// "Maker" / "SupportEMail", default "support@nerivo-software.example".
QString MakerSupportAddress();

/// The caption part that window titles end with: "Nerivo Software - " and the web address.
QString MakerCaption();
