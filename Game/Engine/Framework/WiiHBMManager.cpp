#include "Engine/Framework/WiiHBMManager.h"

// The menu opens on the HOME button; until the remote is read it stays closed.
static int s_HBMActive = 0;

int WiiHBMManager::IsHBMActive()
{
    return s_HBMActive;
}

int WiiHBMManager::CanHBMActivate()
{
    return s_HBMActive;
}

void WiiHBMManager::TickHBM(float)
{
}
