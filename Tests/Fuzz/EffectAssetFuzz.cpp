// Arbitrary bytes as an "effect" file. An asset that loads is copied as a playing effect copies it,
// and each of its particle systems is made from its record and run for a few updates.
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/ElementData.h"
#include "Engine/Render/Effects/ParticleSystemElement2D.h"
#include "Engine/Render/Effects/ParticleSystemElement3D.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    Effects::EffectAsset asset;
    asset.SetName("Fuzz");
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    if (!asset.Load(&source))
        return 0;
    Effects::EffectAsset copy;
    asset.CopyTo(&copy);
    Math::VXRand.seed(1);
    for (int i = 0; i < copy.GetElementCount(); ++i)
    {
        Effects::ElementData* pData = copy.GetElement(i);
        if (pData == nullptr)
            continue;
        pData->GetFullDuration();
        if (pData->GetElementType() != Effects::ElementType::Particle2D)
            continue;
        Effects::ParticleSystemElement2D system;
        if (!system.Initialize(pData))
            continue;
        system.SetMatrix(&Math::IdentityMatrix);
        for (int step = 0; step < 8; ++step)
            system.Tick(0.25f);
        system.Uninitialize();
    }
    for (int i = 0; i < copy.GetFrameSetCount(); ++i)
        for (int f = -1; f <= copy.GetFrameSet(i)->GetFrameCount(); ++f)
            copy.GetFrameSet(i)->GetFrame(f);
    for (int i = 0; i < copy.GetModelSetCount(); ++i)
        copy.GetModelSet(i)->GetModel(copy.GetModelSet(i)->GetModelCount());
    return 0;
}
