/*
 * Yields the engine's current frame number, or 0 while no engine exists.
 */
#include "Engine/ProtectedAssetPtr.h"

#include "Engine/Core.h"
#include "Engine/Engine.h"

unsigned int ProtectedAssetPtrCurrentFrame()
{
    Engine* pEngine = Core::GetEngine();
    return pEngine != nullptr ? pEngine->GetCurrentFrame() : 0;
}
