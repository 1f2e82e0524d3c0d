// Start-up of the console socket library for the editor link.
#pragma once

class Socket;

class Network
{
public:
    static Network* Instance();
    void Initialize();
    void Uninitialize();
    int  IsInitialized() const { return m_Initialized; }
    // Called until the socket leaves the connecting states.
    void BindSocket(const char* pIp, unsigned short port, Socket* pSocket);

private:
    Network() : m_Initialized(0) {}
    int m_Initialized;
};
