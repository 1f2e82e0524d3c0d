// Small bitmap fonts made in code, and a database holding a font and its material under one name,
// for the icon tests.
#pragma once

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Core/Thread.h"

#include "Tests/Engine/UI/FontTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace IconTesting
{
// A font loaded from its document, as the disc gives it; asserts raised while loading are the test's.
inline FontAsset* MakeFont(const std::vector<FontDocument::Cell>& glyphs, int fontSpacing = 0)
{
    FontAsset* pFont = new FontAsset();
    EXPECT_EQ(1, fonttest::LoadFont(*pFont, FontDocument::Write(glyphs, fontSpacing)));
    return pFont;
}

// Fixed advance: A and B 10 wide, C 6 wide, space 4, each 1 after; 12 high; the line feed is 0 wide
// and 8 high, so a line break moves down less than a line.
inline FontAsset* MakeTestFont()
{
    return MakeFont({
        {'A', 10, 0, 1, 12, 0.00f, 0.25f, 0.0f, 0.5f, {}},
        {'B', 10, 0, 1, 12, 0.25f, 0.50f, 0.0f, 0.5f, {}},
        {'C', 6, 0, 1, 12, 0.50f, 0.75f, 0.0f, 0.5f, {}},
        {' ', 4, 0, 1, 12, 0.75f, 1.00f, 0.0f, 0.5f, {}},
        {'\n', 0, 0, 0, 8, 0.75f, 1.00f, 0.5f, 1.0f, {}},
    });
}

// A frame's Tick binds within a time budget, which a slow or shared machine can spend on the first
// asset; the tests want every run-time asset bound before they look.
inline void BindDynamicAssets(Database& database)
{
    database.AddPendingAssets(RUNTIME_PACKAGE_ID);
}

inline void RegisterIconAssetTypes()
{
    if (!g_AssetTypeRegistrar.IsRegistered(FontAsset::Type.Id))
        FontAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
        MaterialAsset::Type.Register();
}

// A database of the test's own, made current in Core, holding a font and its material under one name;
// the setting "Font" under "Debug\\Console" names them, as the assert window expects.
class FontDatabase
{
public:
    explicit FontDatabase(const char* pName)
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        RegisterIconAssetTypes();
        m_pSavedDatabase = Core::GetDatabase();
        m_pDatabase = new Database();
        Core::SetDatabase(m_pDatabase);
        m_pDatabase->AddDynamicAsset(pName, MakeTestFont());
        m_pDatabase->AddDynamicAsset(pName, new MaterialAsset());
        BindDynamicAssets(*m_pDatabase);
        m_pFont = m_pDatabase->GetAssetHandle(pName, FontAsset::Type.Id, 0);
        m_pMaterial = m_pDatabase->GetAssetHandle(pName, MaterialAsset::Type.Id, 0);
        m_pFontSetting = Registry::Instance()->AllocHandle("Debug\\Console", "Font");
        // The setting lasts the process: what it held comes back, so that a later camera made without
        // these fonts' types does not look them up.
        m_SavedType = m_pFontSetting->GetDataType();
        const char* pSaved = nullptr;
        if (m_SavedType == RegistryHandle::DataType_String)
            m_pFontSetting->GetValue(&pSaved);
        m_SavedFont = pSaved != nullptr ? pSaved : "";
        m_pFontSetting->SetValue(pName);
    }
    ~FontDatabase()
    {
        if (m_SavedType == RegistryHandle::DataType_String)
            m_pFontSetting->SetValue(m_SavedFont.c_str());
        else
            m_pFontSetting->SetDataType(m_SavedType);
        Registry::Instance()->FreeHandle(m_pFontSetting);
        m_pDatabase->UnloadDynamicAsset(m_pFont);
        m_pDatabase->UnloadDynamicAsset(m_pMaterial);
        delete m_pDatabase;
        Core::SetDatabase(m_pSavedDatabase);
    }

    Database*       m_pSavedDatabase = nullptr;
    Database*       m_pDatabase = nullptr;
    AssetHandle*    m_pFont = nullptr;
    AssetHandle*    m_pMaterial = nullptr;
    RegistryHandle* m_pFontSetting = nullptr;
    RegistryHandle::DataType m_SavedType = RegistryHandle::DataType_Invalid;
    std::string              m_SavedFont;
};

class IconDatabaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fonts.reset(new FontDatabase("Mono"));
        m_pFont = m_Fonts->m_pFont;
        m_pMaterial = m_Fonts->m_pMaterial;
        ASSERT_TRUE(m_pFont != nullptr && m_pFont->IsAssetLoaded());
        ASSERT_TRUE(m_pMaterial != nullptr && m_pMaterial->IsAssetLoaded());
    }
    void TearDown() override { m_Fonts.reset(); }

    std::unique_ptr<FontDatabase> m_Fonts;
    AssetHandle*                  m_pFont = nullptr;
    AssetHandle*                  m_pMaterial = nullptr;
};
} // namespace IconTesting
