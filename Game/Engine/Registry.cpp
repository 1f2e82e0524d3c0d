#include "Engine/Registry.h"

#include "Engine/Debug.h"

Registry* Registry::Instance()
{
    static Registry s_Registry;
    return &s_Registry;
}

int Registry::Load(const char* pPath)
{
    StatusPrintf(SU_Engine, SI_Info, "Registry: settings document '%s' is not read yet\n", pPath);
    return 0;
}

void Registry::ClearModified()
{
}
