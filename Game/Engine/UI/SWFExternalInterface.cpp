#include "Engine/UI/SWFExternalInterface.h"

SWFExternalInterface* SWFExternalInterface::Instance()
{
    static SWFExternalInterface s_Instance;
    return &s_Instance;
}

