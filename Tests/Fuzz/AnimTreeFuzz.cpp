// Arbitrary bytes as an "animtree" document. A tree that loads answers its values, and a copy of its
// block is initialised and ticked as a running tree would (its clips are unknown, so every clip
// node plays nothing): links, counts and slots are all exercised.
#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/IO/MemoryInputStream.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{
int OnEvent(const char*, unsigned long)
{
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    AnimTreeAsset asset;
    asset.SetName("Fuzz");
    if (asset.Load(&source))
    {
        int   i = 0;
        float f = 0.0f;
        char* p = nullptr;
        asset.GetVariable("Value", &i);
        asset.GetVariable("Value", &f);
        asset.GetVariable("Value", &p);
        asset.HasAllDependencies();

        void*          pRaw = malloc(asset.GetNodeBlockSize() + 16);
        unsigned char* pBlock = reinterpret_cast<unsigned char*>(((uintptr_t)pRaw + 15) & ~(uintptr_t)15);
        memcpy(pBlock, asset.GetNodeBlock(), asset.GetNodeBlockSize());
        AnimTreeNodes::OutputNode* pRoot =
            reinterpret_cast<AnimTreeNodes::OutputNode*>(pBlock + asset.GetParentNodeOffset());
        AnimTreeNodes::InitializeDesc desc = {nullptr, nullptr, (unsigned long)asset.GetNodeBlock(), (unsigned long)pBlock,
                                              "Fuzz", OnEvent, 0, nullptr};
        pRoot->Initialize(&desc);
        for (int tick = 0; tick < 4; ++tick)
        {
            float                        step = 0.25f;
            AnimTreeNodes::IBlendedAnim* pOutput = nullptr;
            pRoot->SetVariable("%clampAtEnd", tick == 3 ? 1 : 0);
            pRoot->SetVariable("Value", tick);
            pRoot->SetVariable("Value", 0.5f * tick);
            if (pRoot->Tick(&step, &pOutput) == 0)
                pRoot->ResetLoopCount();
        }
        pRoot->ResetAnimation();
        pRoot->GetDuration();
        pRoot->Uninitialize();
        free(pRaw);
    }
    asset.Unload();
    return 0;
}
