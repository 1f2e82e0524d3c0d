#include "Engine/DevTools/Network.h"

Network* Network::Instance()
{
    static Network s_Instance;
    return &s_Instance;
}

#include "Host/WiiSDK/SO.h"

void Network::Initialize()
{
    SOInit();
    SOStartup();
    m_Initialized = 1;
}

void Network::Uninitialize()
{
    SOCleanup();
    SOFinish();
    m_Initialized = 0;
}
