/*
 * Runs a small SMTP server on a background thread so that a test can send real mail and then
 * inspect it. The constructor binds and starts the thread, Serve takes one connection at a time,
 * and Session answers its commands while filling one message. Finished sessions are appended to a
 * list under a mutex, from which Messages hands out a copy. The destructor stops the thread before
 * the listening socket is closed.
 */
#pragma once

// A loopback SMTP server for tests of the e-mail service and of the commands that send e-mail.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A minimal SMTP server on 127.0.0.1 that accepts every message and records what it received.
// Recipients containing "reject" are refused with 550.
class CLoopbackSmtpServer
{
public:
    struct SMessage
    {
        std::string sFrom;
        std::vector<std::string> recipients;
        std::string sData; //!< the message as sent, dot-stuffing undone, CR LF kept
        bool bCompleted = false;
    };

    // If any socket call fails, no thread starts and Port() stays 0, which a test can check.
    CLoopbackSmtpServer()
    {
        m_nListen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero initialisation leaves the port at 0, so the system picks a free one; getsockname
        // then reads back which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLen = sizeof(addr);
        if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(m_nListen, 4) != 0 || ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
            return;
        m_nPort = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    // The join must precede the close, or Serve could poll a descriptor that is already closed. It
    // may wait up to 50 ms when idle, and up to 10 s while a connected client is silent.
    ~CLoopbackSmtpServer()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_nListen >= 0)
            ::close(m_nListen);
    }

    int Port() const { return m_nPort; }

    std::vector<SMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    void Serve()
    {
        while (!m_bStop)
        {
            pollfd pfd{m_nListen, POLLIN, 0};
            // The short timeout is what lets the loop notice m_bStop when no client connects.
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const int nClient = ::accept(m_nListen, nullptr, nullptr);
            if (nClient >= 0)
            {
                Session(nClient);
                ::close(nClient);
            }
        }
    }

    // Takes one line off sBuffer and leaves the rest for the next call, so several commands in one
    // packet or a CR LF split over two both work: "A\r\nB" yields "A" and keeps "B". Returns false
    // on stop, 10 s of silence, a closed connection or an error.
    bool ReadLine(int nSocket, std::string& sBuffer, std::string& sLine)
    {
        for (;;)
        {
            const size_t nEnd = sBuffer.find("\r\n");
            if (nEnd != std::string::npos)
            {
                sLine = sBuffer.substr(0, nEnd);
                sBuffer.erase(0, nEnd + 2);
                return true;
            }
            pollfd pfd{nSocket, POLLIN, 0};
            if (m_bStop || ::poll(&pfd, 1, 10000) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(nSocket, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return false;
            sBuffer.append(chunk, size_t(n));
        }
    }

    // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with
    // SIGPIPE.
    static void Reply(int nSocket, const std::string& sText)
    {
        const std::string sLine = sText + "\r\n";
        (void)::send(nSocket, sLine.data(), sLine.size(), MSG_NOSIGNAL);
    }

    void Session(int nSocket)
    {
        SMessage message;
        std::string sBuffer;
        std::string sLine;
        Reply(nSocket, "220 localhost test server");
        while (ReadLine(nSocket, sBuffer, sLine))
        {
            const std::string sVerb = sLine.substr(0, 4);
            if (sVerb == "EHLO" || sVerb == "HELO")
                Reply(nSocket, "250 localhost");
            else if (sLine.rfind("MAIL FROM:", 0) == 0)
            {
                // Keeps everything after the colon, including angle brackets and any parameters;
                // recipients are cut the same way.
                message.sFrom = sLine.substr(10);
                Reply(nSocket, "250 OK");
            }
            else if (sLine.rfind("RCPT TO:", 0) == 0)
            {
                const std::string sTo = sLine.substr(8);
                if (sTo.find("reject") != std::string::npos)
                    Reply(nSocket, "550 no such user");
                else
                {
                    message.recipients.push_back(sTo);
                    Reply(nSocket, "250 OK");
                }
            }
            else if (sVerb == "DATA")
            {
                Reply(nSocket, "354 end with <CRLF>.<CRLF>");
                // A lone dot ends the text, and a line beginning with two dots loses one: "..x" is
                // recorded as ".x".
                while (ReadLine(nSocket, sBuffer, sLine) && sLine != ".")
                    message.sData += (sLine.rfind("..", 0) == 0 ? sLine.substr(1) : sLine) + "\r\n";
                message.bCompleted = true;
                Reply(nSocket, "250 queued");
            }
            else if (sVerb == "QUIT")
            {
                // Stored before the answer: the client returns once it has read it.
                Store(message);
                Reply(nSocket, "221 bye");
                return;
            }
            else
                Reply(nSocket, "502 not implemented");
        }
        // Reached when the client leaves without QUIT, so a partial message is recorded too; the
        // QUIT branch returns earlier and avoids a second entry.
        Store(message);
    }

    void Store(const SMessage& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    }

    int m_nListen = -1;
    int m_nPort = 0;
    // Set by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    // Guards m_messages, which the server thread appends to while a test may be reading.
    std::mutex m_mutex;
    std::vector<SMessage> m_messages;
};
