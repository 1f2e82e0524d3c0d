// Arbitrary bytes as an "anim" file. A clip that loads is played: a skeletal one is sampled at a few
// times and blended, a keyframe one evaluated and ticked across its wrap.
#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Math/Matrix.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No FuzzRun is opened here, so this call alone installs the silent assert answer.
    FuzzQuietAsserts();
    AssetHandle handle;
    handle.SetName("Fuzz");
    handle.SetType(AnimAsset::Type.Id);
    AnimAsset asset;
    asset.SetName(handle.GetName());
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    if (asset.Load(&source))
    {
        // The blended anims below receive only the handle, so it has to carry the loaded asset
        // before they are constructed.
        handle.SetAsset(&asset);
        if (asset.GetAnimHavok() != nullptr)
        {
            HavokBlendedAnim a(&handle), b(&handle), out(&handle);
            const float times[] = {0.0f, 0.4f, -1.3f, 7.9f, 1e30f};
            for (float t : times)
            {
                // Each pass puts a at t, while b is never reset and only gathers 0.3 per tick, so
                // the blend mixes unrelated times, including negative and huge ones.
                a.SetLocalTime(t);
                a.Tick(0.1f);
                b.Tick(0.3f);
                out.Blend(&a, &b, 0.5f);
                for (int bone = 0; bone < out.GetBoneCount(); ++bone)
                    out.GetBoneModelSpace(bone);
                hkQsTransform delta;
                a.GetDeltaFrame(t, 0.5f, &delta);
            }
        }
        else
        {
            KeyframeBlendedAnim keyframe(&handle);
            float               duration = keyframe.GetDuration();
            for (int i = 0; i < 5; ++i)
            {
                // With a duration of 1 the times run -0.5, -0.2, 0.1, 0.4, 0.7, so evaluation also
                // starts before the clip does.
                keyframe.CalculateKeyframes(duration * 0.3f * i - 0.5f);
                keyframe.Tick(duration * 0.4f);
                for (int c = 0; c < keyframe.GetNumControllers(); ++c)
                {
                    Matrix m;
                    keyframe.GetValueMatrix(c, &m);
                }
            }
        }
        // The players are already destroyed with their blocks, so the handle can drop the asset
        // before it is unloaded.
        handle.SetAsset(nullptr);
    }
    asset.Unload();
    return 0;
}
