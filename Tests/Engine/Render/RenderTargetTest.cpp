#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/TextureAsset.h"
#include "Host/HostOptions.h"

#include <gtest/gtest.h>

namespace
{
class RenderTargetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
            TextureAsset::Type.Register();
        m_pPrevious = Core::GetDatabase();
        m_pEngine = MemoryManager::Instance()->GetHeap("Engine");
    }
    void TearDown() override { Core::SetDatabase(m_pPrevious); }

    Database*       m_pPrevious = nullptr;
    Heap*           m_pEngine = nullptr;
    AllocationScope m_Scope{"Engine", "RenderTargetTest"};
};
} // namespace

// The engine deletes its database before its renderer; an engine started again in the same process
// must find the depth-of-field targets' texels back in its heap whichever went first.
TEST_F(RenderTargetTest, ATargetGivesItsTexelsBackWhetherItsDatabaseIsThereOrGone)
{
    const struct
    {
        int         withDatabase;
        int         databaseFirst;
        const char* pName;
    } kCases[] = {{1, 0, "target first"}, {1, 1, "database first, texture taken back"}, {0, 0, "no database"}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        Database* pDatabase = c.withDatabase ? new Database : nullptr;
        Core::SetDatabase(pDatabase);
        unsigned int  before = m_pEngine->GetSizeUsed();
        RenderTarget* pTarget = new RenderTarget;
        ASSERT_EQ(1, pTarget->Create(640, 456, 640, 456, 0, 0, RenderTarget::Rgba32Bit, 0, "RGBTarget"));
        ASSERT_NE(nullptr, pTarget->GetTexture());
        if (pDatabase != nullptr)
        {
            // Bound at once: no tick is needed, and none may come before the database goes.
            ASSERT_NE(nullptr, pTarget->GetTextureAssetHandle());
            EXPECT_EQ(pTarget->GetTexture(), pTarget->GetTextureAssetHandle()->GetAssetPointer());
        }
        // 1.1 MB of texels: what stays behind is far less.
        EXPECT_GT(m_pEngine->GetSizeUsed(), before + 1000000u);
        if (c.databaseFirst)
        {
            Core::SetDatabase(nullptr);
            delete pDatabase;
            pDatabase = nullptr;
            pTarget->TakeBackTexture();
            EXPECT_EQ(nullptr, pTarget->GetTextureAssetHandle());
        }
        delete pTarget;
        delete pDatabase;
        Core::SetDatabase(nullptr);
        EXPECT_LT(m_pEngine->GetSizeUsed(), before + 100000u);
    }
}

// The engine's own order: the database goes, then the renderer with its depth-of-field targets.
TEST_F(RenderTargetTest, ARendererDeletedAfterTheDatabaseGivesItsDepthOfFieldTexelsBack)
{
    HostOptions options = *HostGetOptions();
    HostGetOptions()->headless = 1;
    g_Renderer_Multithreaded = false;
    Database* pDatabase = new Database;
    Core::SetDatabase(pDatabase);
    unsigned int before = m_pEngine->GetSizeUsed();
    Renderer*    pRenderer = new Renderer;
    pRenderer->Initialize();
    unsigned int initialized = m_pEngine->GetSizeUsed();
    // No frame runs: the level started and the program was told to stop at once.
    pRenderer->EnableDepthOfField(1, 4, 1.5f);
    EXPECT_GT(m_pEngine->GetSizeUsed(), initialized + 1400000u) << "1.4 MB of depth-of-field texels";
    Core::SetDatabase(nullptr);
    delete pDatabase;
    delete pRenderer;
    EXPECT_LT(m_pEngine->GetSizeUsed(), before + 100000u);
    g_Renderer_Multithreaded = true;
    *HostGetOptions() = options;
}
