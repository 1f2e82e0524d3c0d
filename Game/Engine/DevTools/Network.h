// The console socket library for the editor link.
#pragma once

class Network
{
public:
    static Network* Instance();
    void Initialize();
    void Uninitialize();
    int  IsInitialized() const { return m_Initialized; }

private:
    Network() : m_Initialized(0) {}
    int m_Initialized;
};
