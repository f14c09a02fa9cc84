/*
 * Sends one text message through libcurl's SMTP support. Server, recipients and sender are checked
 * before a handle is created, so unusable input fails without any network traffic. The message is
 * then composed completely in memory and handed over piece by piece through a read callback while
 * curl_easy_perform() blocks. Handle and recipient list are owned by smart pointers, and the
 * buffers the transfer reads are locals that live until it ends.
 */
#include "nertools/Mail.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
// An address as it may stand between '<' and '>' in an SMTP command.
bool IsPlainAddress(const QString& s)
{
    // An entry such as "<>" arrives here as an empty text and is refused.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c.isSpace() || c == u'<' || c == u'>' || c.unicode() < 0x20 || c == u'\x7F')
            return false;
    return true;
}

// "Name <addr>" gives addr, a bare address stays; empty when it is not usable.
QString AddressOf(const QString& sEntry)
{
    QString s = sEntry.trimmed();
    // The whole entry is checked before the part in brackets is cut out, so a line break inside
    // the display name also makes it unusable.
    for (QChar c : s)
        if (c.unicode() < 0x20 || c == u'\x7F')
            return QString();
    const qsizetype nOpen = s.lastIndexOf(u'<');
    // For "Al <a@b>" the size is 8 and nOpen is 3, so mid(4, 3) gives "a@b". An entry with '<' but
    // no closing '>' stays whole and then fails in IsPlainAddress().
    if (nOpen >= 0 && s.endsWith(u'>'))
        s = s.mid(nOpen + 1, s.size() - nOpen - 2).trimmed();
    return IsPlainAddress(s) ? s : QString();
}

// RFC 2047 encoded words for a header value that is not plain ASCII.
QByteArray HeaderText(const QString& sText)
{
    const QByteArray utf8 = sText.toUtf8();
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return utf8;
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < sText.size(); ++i)
    {
        // Keep surrogate pairs together, and every chunk short enough for one encoded word.
        const qsizetype nLen = (sText[i].isHighSurrogate() && i + 1 < sText.size()) ? 2 : 1;
        const QByteArray piece = sText.mid(i, nLen).toUtf8();
        i += nLen - 1;
        // 45 bytes become 60 Base64 characters, and with the 12 characters around them a word has
        // 72, within the 75 that RFC 2047 allows. Cutting only between whole characters lets each
        // word be decoded by itself.
        if (chunk.size() + piece.size() > 45)
        {
            words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
            chunk.clear();
        }
        chunk += piece;
    }
    if (!chunk.isEmpty())
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
    // Each further word goes on a folded line that starts with a blank. Readers drop the white
    // space between adjacent encoded words, so the subject gains no blanks.
    return words.join("\r\n ");
}

QByteArray ComposeMessage(const QStringList& recipients, const QString& sSender,
                          const QString& sSubject, const QString& sBody)
{
    QString sOneLineSubject = sSubject;
    // The pair goes first, so that CR LF becomes one blank and not two.
    sOneLineSubject.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    sOneLineSubject.replace(u'\r', u' ');
    sOneLineSubject.replace(u'\n', u' ');

    const qsizetype nAt = sSender.lastIndexOf(u'@');
    // "a@b" gives "b"; an empty sender has no '@' and gives "localhost".
    const QString sDomain = nAt >= 0 ? sSender.mid(nAt + 1) : QStringLiteral("localhost");
    const QString sMessageId = QStringLiteral("<%1.%2@%3>")
                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                   .arg(QRandomGenerator::global()->generate64(), 0, 16)
                                   .arg(sDomain);

    QByteArray message;
    message += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    message += "To: " + recipients.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    message += "From: " + sSender.toUtf8() + "\r\n";
    message += "Message-ID: " + sMessageId.toUtf8() + "\r\n";
    message += "Subject: " + HeaderText(sOneLineSubject) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n";
    // The empty line ends the headers; everything after it is body.
    message += "\r\n";

    QString sLines = sBody;
    // All line ends are brought to LF before they are expanded. Replacing LF directly would turn
    // an existing CR LF into CR CR LF.
    sLines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sLines.replace(u'\r', u'\n');
    sLines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    message += sLines.toUtf8();
    // SMTP ends a message with a line holding a single dot, so the text before it has to end its
    // own line. An empty body already ends with the header's CR LF.
    if (!message.endsWith("\r\n"))
        message += "\r\n";
    return message;
}

// Read position within the message, passed through libcurl to ReadPayload(). pData is borrowed and
// must outlive the transfer.
struct SUpload
{
    const QByteArray* pData = nullptr;
    qsizetype nSent = 0;
};

// libcurl calls this until it returns 0, which marks the end of the message. 1000 bytes with room
// for 400 go out as 400, 400 and 200, then 0.
size_t ReadPayload(char* pBuffer, size_t nSize, size_t nItems, void* pUser)
{
    auto* pUpload = static_cast<SUpload*>(pUser);
    const size_t nLeft = size_t(pUpload->pData->size() - pUpload->nSent);
    const size_t nCopy = std::min(nLeft, nSize * nItems);
    std::memcpy(pBuffer, pUpload->pData->constData() + pUpload->nSent, nCopy);
    pUpload->nSent += qsizetype(nCopy);
    return nCopy;
}

struct CCurlDeleter
{
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
// Frees the whole list, so only its first node may be owned this way.
struct CSlistDeleter
{
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
} // namespace

int NVT_SendEmail(const QString& sServer, const QString& sRecipients, const QString& sSender,
                  const QString& sSubject, const QString& sBody, const QString& sUser,
                  const QString& sPassword)
{
    static std::once_flag s_curlInit;
    // curl_global_init() must run before other libcurl calls; call_once makes threads that arrive
    // together wait for it.
    std::call_once(s_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    QString sUrl = sServer.trimmed();
    if (sUrl.isEmpty())
        return 0;
    if (!sUrl.contains(QStringLiteral("://")))
        sUrl = QStringLiteral("smtp://") + sUrl;
    if (!sUrl.startsWith(QStringLiteral("smtp://"), Qt::CaseInsensitive) &&
        !sUrl.startsWith(QStringLiteral("smtps://"), Qt::CaseInsensitive))
        return 0;

    QStringList recipients;
    QString sNormalised = sRecipients;
    sNormalised.replace(u';', u',');
    for (const QString& sEntry : sNormalised.split(u',', Qt::SkipEmptyParts))
    {
        // SkipEmptyParts drops only parts without characters; the blank in "a@b, ;" is skipped
        // here and does not count as a bad address.
        if (sEntry.trimmed().isEmpty())
            continue;
        const QString sAddress = AddressOf(sEntry);
        // One unusable address stops the whole message, so it is never sent to just some of the
        // recipients.
        if (sAddress.isEmpty())
            return 0;
        recipients.append(sAddress);
    }
    const QString sFrom = sSender.trimmed().isEmpty() ? QString() : AddressOf(sSender);
    // An empty sender is allowed, one that was given but is unusable is not.
    if (recipients.isEmpty() || (!sSender.trimmed().isEmpty() && sFrom.isEmpty()))
        return 0;

    std::unique_ptr<CURL, CCurlDeleter> curl(curl_easy_init());
    if (!curl)
        return 0;
    curl_slist* pList = nullptr;
    for (const QString& s : recipients)
    {
        // curl_slist_append() copies the text, so the temporary may go. On failure it returns null
        // and leaves the old list alone, so pList is kept until success and freed by hand; the
        // smart pointer takes over only after the loop.
        curl_slist* pNext = curl_slist_append(pList, ('<' + s.toUtf8() + '>').constData());
        if (!pNext)
        {
            curl_slist_free_all(pList);
            return 0;
        }
        pList = pNext;
    }
    std::unique_ptr<curl_slist, CSlistDeleter> rcpt(pList);

    const QByteArray message = ComposeMessage(recipients, sFrom, sSubject, sBody);
    SUpload upload{&message, 0};
    const QByteArray url = sUrl.toUtf8();
    // Without a sender this is "<>", the empty return path of SMTP.
    const QByteArray from = '<' + sFrom.toUtf8() + '>';
    const QByteArray user = sUser.toUtf8();
    const QByteArray password = sPassword.toUtf8();

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which matters when several threads run in
    // the process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // Gives up when less than 1 byte per second moves for 30 seconds; a slow transfer that still
    // advances has no overall limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadPayload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    if (!sUser.isEmpty())
    {
        // With CURLUSESSL_ALL the transfer fails when encryption cannot be set up, before user
        // name and password are sent.
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    else
    {
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    }
    // By default libcurl reports an error as soon as one recipient is refused, so success stands
    // for all of them.
    return curl_easy_perform(h) == CURLE_OK ? 1 : 0;
}
