/*
 * Empty bodies: starting and stopping the save manager has no effect.
 */
#include "Engine/SaveManager.h"

SaveManager::SaveManager()
{
}

SaveManager::~SaveManager()
{
}

void SaveManager::Initialize()
{
}

void SaveManager::Uninitialize()
{
}
