#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/TextureAsset.h"

#include <gtest/gtest.h>

// The engine deletes its database before its renderer; an engine started again in the same process
// must find the depth-of-field targets' texels back in its heap whichever went first.
TEST(RenderTargetTest, ATargetGivesItsTexelsBackWhetherItsDatabaseIsThereOrGone)
{
    if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
        TextureAsset::Type.Register();
    enum Order
    {
        Order_TargetFirst,
        Order_DatabaseFirst,
        Order_NoDatabase
    };
    const struct
    {
        Order       order;
        const char* pName;
    } kCases[] = {{Order_TargetFirst, "target first"},
                  {Order_DatabaseFirst, "database first"},
                  {Order_NoDatabase, "no database"}};
    Database*       pPrevious = Core::GetDatabase();
    Heap*           pEngine = MemoryManager::Instance()->GetHeap("Engine");
    AllocationScope scope("Engine", "RenderTargetTest");
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        Database* pDatabase = c.order == Order_NoDatabase ? nullptr : new Database;
        Core::SetDatabase(pDatabase);
        unsigned int  before = pEngine->GetSizeUsed();
        RenderTarget* pTarget = new RenderTarget;
        ASSERT_EQ(1, pTarget->Create(640, 456, 640, 456, 0, 0, RenderTarget::Rgba32Bit, 0, "RGBTarget"));
        ASSERT_NE(nullptr, pTarget->GetTexture());
        if (pDatabase != nullptr)
        {
            pDatabase->Tick();
            ASSERT_NE(nullptr, pTarget->GetTextureAssetHandle());
            EXPECT_EQ(pTarget->GetTexture(), pTarget->GetTextureAssetHandle()->GetAssetPointer());
        }
        // 1.1 MB of texels: what stays behind is far less.
        EXPECT_GT(pEngine->GetSizeUsed(), before + 1000000u);
        if (c.order == Order_DatabaseFirst)
        {
            delete pDatabase;
            pDatabase = nullptr;
            Core::SetDatabase(nullptr);
        }
        delete pTarget;
        delete pDatabase;
        Core::SetDatabase(nullptr);
        EXPECT_LT(pEngine->GetSizeUsed(), before + 100000u);
    }
    Core::SetDatabase(pPrevious);
}
