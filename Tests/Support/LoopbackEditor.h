// The editor's side of the editor link, for tests and benchmarks: a listening socket on the
// loopback address (never another) with a port of the system's choosing, the one game that connects
// to it, and the link's framing of whole messages. Every wait is bounded unless its name says all.
#pragma once

#include "Engine/DevTools/NetworkMessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

class LoopbackEditor
{
public:
    LoopbackEditor()
    {
        m_Listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr;
        memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(m_Listen, (sockaddr*)&addr, sizeof(addr));
        listen(m_Listen, 4);
        socklen_t length = sizeof(addr);
        getsockname(m_Listen, (sockaddr*)&addr, &length);
        m_Port = ntohs(addr.sin_port);
    }
    ~LoopbackEditor()
    {
        CloseClient();
        close(m_Listen);
    }
    LoopbackEditor(const LoopbackEditor&) = delete;
    LoopbackEditor& operator=(const LoopbackEditor&) = delete;

    int GetPort() const { return m_Port; }

    // Takes the game's connection if it arrives within the time (0: only one already waiting).
    bool Accept(int milliseconds = 0)
    {
        pollfd wait = {m_Listen, POLLIN, 0};
        if (poll(&wait, 1, milliseconds) != 1)
            return false;
        m_Client = accept(m_Listen, nullptr, nullptr);
        return m_Client >= 0;
    }
    void CloseClient()
    {
        if (m_Client >= 0)
            close(m_Client);
        m_Client = -1;
    }
    // The game closed its end: nothing more will come.
    bool PeerClosed()
    {
        char c;
        return recv(m_Client, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }

    void SendBytes(const void* pData, size_t size) { send(m_Client, pData, size, MSG_NOSIGNAL); }
    void Send(const NetworkMessage& message) { SendBytes(message.GetBuffer(), message.GetSize()); }
    // Blocking, for a peer that streams: every byte sent, or false once the link fails.
    bool SendAll(const void* pData, size_t size) { return SendAllOn(m_Client, pData, size); }
    // Blocking: exactly size bytes, or false once the link fails or closes.
    bool ReceiveAll(void* pData, size_t size) { return ReceiveAllOn(m_Client, pData, size); }
    // Blocking: whatever has arrived, at least one byte; 0 once the game has closed the link.
    ssize_t ReceiveSome(void* pData, size_t size) { return recv(m_Client, pData, size, 0); }

    // The same two on any connected socket, such as a client of this listener.
    static bool SendAllOn(int fd, const void* pData, size_t size)
    {
        const char* p = static_cast<const char*>(pData);
        while (size > 0)
        {
            ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            size -= (size_t)n;
        }
        return true;
    }
    static bool ReceiveAllOn(int fd, void* pData, size_t size)
    {
        char* p = static_cast<char*>(pData);
        while (size > 0)
        {
            ssize_t n = recv(fd, p, size, 0);
            if (n <= 0)
                return false;
            p += n;
            size -= (size_t)n;
        }
        return true;
    }

    // The whole messages received so far, without waiting.
    std::vector<std::vector<char>> Poll()
    {
        ReadWaiting();
        std::vector<std::vector<char>> messages;
        for (std::vector<char> message = TakeMessage(); !message.empty(); message = TakeMessage())
            messages.push_back(message);
        return messages;
    }
    // The next whole message from the game within the time, or an empty one (also once the game
    // has closed the link).
    std::vector<char> Next(int milliseconds)
    {
        for (int waited = 0;; waited += 20)
        {
            std::vector<char> message = TakeMessage();
            if (!message.empty() || waited >= milliseconds)
                return message;
            pollfd wait = {m_Client, POLLIN, 0};
            if (poll(&wait, 1, 20) == 1 && !ReadWaiting())
                return {};
        }
    }

    // The name in a message's header, or an empty one for less than a header.
    static std::string NameOf(const std::vector<char>& message)
    {
        if (message.size() < NetworkMessage::HEADER_SIZE)
            return std::string();
        return std::string(message.data() + 8, strnlen(message.data() + 8, NetworkMessage::NAME_SIZE));
    }

private:
    // Reads what has arrived; false when the link gave nothing because it is closed or failed.
    bool ReadWaiting()
    {
        char buffer[65536];
        bool any = false;
        for (;;)
        {
            ssize_t n = recv(m_Client, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n <= 0)
                return any;
            any = true;
            m_Received.insert(m_Received.end(), buffer, buffer + n);
        }
    }
    std::vector<char> TakeMessage()
    {
        if (m_Received.size() < NetworkMessage::HEADER_SIZE)
            return {};
        unsigned int size = NetworkMessage::Stream::PacketSizeAt(m_Received.data());
        if (size < NetworkMessage::HEADER_SIZE || m_Received.size() < size)
            return {};
        std::vector<char> message(m_Received.begin(), m_Received.begin() + size);
        m_Received.erase(m_Received.begin(), m_Received.begin() + size);
        return message;
    }

    int               m_Listen = -1;
    int               m_Client = -1;
    int               m_Port = 0;
    std::vector<char> m_Received;
};
