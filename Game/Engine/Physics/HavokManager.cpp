#include "Engine/Physics/HavokManager.h"

HavokManager* HavokManager::Instance()
{
    static HavokManager s_Instance;
    return &s_Instance;
}

void HavokManager::Initialize()
{
    // The physics kit routes its system allocations to the heap "Havok" once it exists here.
}
