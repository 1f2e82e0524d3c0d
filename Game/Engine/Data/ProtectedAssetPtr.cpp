/*
 * Supplies the frame number an asset pointer records when made.
 */
#include "Engine/Data/ProtectedAssetPtr.h"

#include "Engine/Core/Core.h"
#include "Engine/Framework/Engine.h"

unsigned int ProtectedAssetPtrCurrentFrame()
{
    Engine* pEngine = Core::GetEngine();
    // Pointers made while no engine exists record frame 0.
    return pEngine != nullptr ? pEngine->GetCurrentFrame() : 0;
}
