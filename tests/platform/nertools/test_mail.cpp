/*
 * Sends messages with NVT_SendEmail to an SMTP server on the loopback address and examines what
 * that server recorded: sender, recipients, data and whether the message was completed. Each test
 * starts its own server and builds the address from its port, so no mail leaves the machine. A
 * result other than 0 means the message was accepted.
 */
#include "nertools/Mail.h"

#include "support/LoopbackSmtpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
QString Server(const CLoopbackSmtpServer& server)
{
    return QStringLiteral("127.0.0.1:%1").arg(server.Port());
}

bool Contains(const std::string& sText, const std::string& sPart)
{
    return sText.find(sPart) != std::string::npos;
}
} // namespace

TEST(SendEmail, MessageReceivedWithSubjectAndBody)
{
    CLoopbackSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    // The last line starts with a dot, which SMTP doubles on the wire because a lone dot ends the
    // message. The recorded text must have the single dot again.
    const QString sBody = QStringLiteral("Bundle adjustment completed.\nRMS: 0.42 px\n.line starting with a dot\n");
    ASSERT_NE(NVT_SendEmail(Server(server), QStringLiteral(" ops@example.org; Lead <lead@example.org> ,qa@example.org"),
                            QStringLiteral("zeltrovik@example.org"), QStringLiteral("ZelTrovik: bundle finished"),
                            sBody, QString(), QString()),
              0);

    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_TRUE(m.bCompleted);
    EXPECT_EQ(m.sFrom, "<zeltrovik@example.org>");
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"<ops@example.org>", "<lead@example.org>", "<qa@example.org>"}));
    EXPECT_TRUE(Contains(m.sData, "\r\nSubject: ZelTrovik: bundle finished\r\n")) << m.sData;
    // The empty line ends the headers, and each bare line feed of the body has become CR LF.
    EXPECT_TRUE(Contains(m.sData, "\r\n\r\nBundle adjustment completed.\r\nRMS: 0.42 px\r\n.line starting with a dot\r\n"))
        << m.sData;
}

TEST(SendEmail, SubjectStaysOneHeaderLine)
{
    CLoopbackSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    // A line break kept in the subject would start a second header line. The CR LF pair must
    // become one blank instead.
    ASSERT_NE(NVT_SendEmail(Server(server), QStringLiteral("ops@example.org"), QStringLiteral("zt@example.org"),
                            QStringLiteral("Report\r\nBcc: victim@example.org"), QStringLiteral("body"), QString(), QString()),
              0);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(Contains(messages[0].sData, "\r\nSubject: Report Bcc: victim@example.org\r\n")) << messages[0].sData;
    EXPECT_FALSE(Contains(messages[0].sData, "\r\nBcc:"));
}

TEST(SendEmail, ZeroWhenNotAccepted)
{
    CLoopbackSmtpServer server;
    ASSERT_GT(server.Port(), 0);
    struct SCase { const char* name; QString sServer; QString sRecipients; };
    // One refused recipient fails the whole message, even though the other is fine. The second
    // list holds separators only, so no recipient is left after trimming. The last case relies on
    // nothing listening on port 1.
    const SCase cases[] = {
        {"recipient refused", Server(server), QStringLiteral("ops@example.org;reject@example.org")},
        {"no recipient", Server(server), QStringLiteral(" ; , ")},
        {"address with a line break", Server(server), QStringLiteral("ops@example.org\r\nRCPT TO:<x@example.org>")},
        {"no server", QString(), QStringLiteral("ops@example.org")},
        {"not an SMTP address", QStringLiteral("http://127.0.0.1:%1").arg(server.Port()), QStringLiteral("ops@example.org")},
        {"nobody listening", QStringLiteral("127.0.0.1:1"), QStringLiteral("ops@example.org")},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NVT_SendEmail(c.sServer, c.sRecipients, QStringLiteral("zt@example.org"), QStringLiteral("s"),
                                QStringLiteral("b"), QString(), QString()),
                  0);
    }
    // A refused attempt may still have been recorded, but none may have been completed.
    for (const auto& m : server.Messages())
        EXPECT_FALSE(m.bCompleted);
}
