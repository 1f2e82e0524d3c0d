#include "Host/Havok/hkBaseSystem.h"

static int s_Initialized = 1;

void hkBaseSystem::quit()
{
    s_Initialized = 0;
}

int hkBaseSystem::isInitialized()
{
    return s_Initialized;
}
