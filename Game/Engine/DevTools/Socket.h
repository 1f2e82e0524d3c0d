// A non-blocking TCP client socket of the console's socket library.
#pragma once

class Socket
{
public:
    enum State
    {
        State_Invalid = 0,
        State_Unbound = 1,    // created, not connected
        State_Binding = 2,    // connection in progress
        State_Bound = 3,      // connected
        State_StreamLost = 4  // peer closed or connection broken
    };

    Socket() : m_Socket(-1), m_State(State_Invalid) {}
    ~Socket() { Uninitialize(); }

    void  Initialize();
    void  Uninitialize();
    void  Read(void* pBuffer, unsigned int size, unsigned int* pAmountRead);
    void  Write(void* pBuffer, unsigned int size, unsigned int* pAmountWritten);
    State GetState() const { return m_State; }
    int   GetDescriptor() const { return m_Socket; }
    void  SetState(State state) { m_State = state; }

private:
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int   m_Socket;
    State m_State;
};
