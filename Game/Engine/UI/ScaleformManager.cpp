/*
 * Owns the Flash loader and the objects attached to it: file opener, image creator, renderer,
 * fonts, translator, log and command interface. Initialize must run before the other methods are
 * used, as they reach these objects through members that SetUp fills. To load a movie, the stream
 * and the active asset are set here first, and the kit then calls back into the opener and the
 * image creator. Font and localisation calls are passed on to the matching object.
 */
#include "Engine/UI/ScaleformManager.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/PlatformGFXRenderer.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/SWFExternalInterface.h"
#include "Engine/UI/SWFFileReader.h"
#include "Engine/UI/SWFTranslator.h"

// Both settings are off by default and are read by the translator and log in SWFTranslator.cpp.
RegistryBool g_SWF_ShowDebugOutput("SWF", "ShowDebugOutput", false);
RegistryBool g_SWF_DebugLocalizedText("SWF", "DebugLocalizedText", false);

ScaleformManager* ScaleformManager::m_pInstance = nullptr;

// Does not create the manager: the result is null before Initialize and after Release.
ScaleformManager* ScaleformManager::Instance()
{
    return m_pInstance;
}

void ScaleformManager::Initialize()
{
    // A repeated call keeps the existing manager with its fonts and tables.
    if (m_pInstance != nullptr)
        return;
    AllocationScope scope("UI");
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pInstance = new ScaleformManager();
    m_pInstance->SetUp();
}

void ScaleformManager::Release()
{
    delete m_pInstance;
    m_pInstance = nullptr;
}

ScaleformManager::ScaleformManager() : m_Loader(nullptr, 0)
{
}

void ScaleformManager::SetUp()
{
    // Kept as a member because its stream is changed later through SetInputStream, while the
    // loader goes on using the same opener.
    m_pFileOpener = new SWFFileOpener();
    m_Loader.SetFileOpener(m_pFileOpener);
    m_pImageCreator = new SWFImageCreator();
    m_Loader.SetImageCreator(m_pImageCreator);
    GFxParseControl* pParseControl = new GFxParseControl(0);
    m_Loader.SetParseControl(pParseControl);
    // Gives up the reference that came with new; the loader holds its own.
    pParseControl->Release();

    GFxFontCacheManager::TextureConfig config;
    config.TextureWidth = 128;
    config.TextureHeight = 128;
    config.MaxSlotHeight = 16;
    GFxFontCacheManager* pCache = m_Loader.GetFontCacheManager();
    pCache->SetTextureConfig(config);
    // GetFontCacheManager returns an added reference, so each fetch here is paired with a Release.
    pCache->Release();
    pCache = m_Loader.GetFontCacheManager();
    // Glyphs are not rasterised into the cache texture at run time.
    pCache->EnableDynamicCache(false);
    pCache->Release();
    pCache = m_Loader.GetFontCacheManager();
    pCache->SetMaxRasterScale(1.25f);
    pCache->Release();

    m_pRenderer = PlatformGFXRenderer::CreateRenderer();
    Renderer* pEngineRenderer = Core::GetRenderer();
    // The platform may supply no renderer, and the engine's renderer may be absent too, in which
    // case a null video mode is passed.
    if (m_pRenderer != nullptr)
        m_pRenderer->SetDependentVideoMode(pEngineRenderer != nullptr ? pEngineRenderer->GetRenderMode() : nullptr, 0, 0);
    GFxRenderConfig* pRenderConfig = new GFxRenderConfig(m_pRenderer, 0);
    m_Loader.SetRenderConfig(pRenderConfig);
    pRenderConfig->Release();

    SWFExternalInterface* pInterface = SWFExternalInterface::Instance();
    // The interface is a shared singleton, so the manager takes a reference of its own before
    // storing it.
    pInterface->AddRef();
    m_pExternalInterface = pInterface;
    m_Loader.SetExternalInterface(m_pExternalInterface);
    m_pFontMap = new GFxFontMap();
    m_Loader.SetFontMap(m_pFontMap);
    m_pFontLib = new GFxFontLib();
    m_Loader.SetFontLib(m_pFontLib);
    m_pTranslator = new SWFTranslator();
    m_Loader.SetTranslator(m_pTranslator);
    m_pLog = new SWFLog();
    m_Loader.SetLog(m_pLog);
}

ScaleformManager::~ScaleformManager()
{
    // Unpins the loader's resources while the font library, renderer and opener are still held.
    // The loader itself is a member and is destroyed after this body.
    m_Loader.UnpinAll();
    m_pLog = nullptr;
    m_pFontLib = nullptr;
    m_pRenderer = nullptr;
    m_pFileOpener = nullptr;
    m_pImageCreator = nullptr;
    m_pExternalInterface = nullptr;
}

// Sets the stream that later opens will read. After a null stream is set, OpenFile fails until
// another one is given.
void ScaleformManager::SetInputStream(BoundedInputStream* pStream)
{
    m_pFileOpener->SetInputStream(pStream);
}

void ScaleformManager::SetActiveSWFAsset(SWFAsset* pAsset)
{
    m_pImageCreator->SetActiveSWFAsset(pAsset);
}

// The asset must hold a loaded movie, whose fonts then serve other movies. Passing true pins that
// movie definition so its fonts stay available.
void ScaleformManager::AddFontsFrom(AssetHandle* pFontLibAsset)
{
    if (pFontLibAsset == nullptr)
        return;
    ProtectedAssetPtr<SWFAsset> pAsset = pFontLibAsset->GetAsset();
    if (pAsset != nullptr && m_pFontLib != nullptr)
        m_pFontLib->AddFontsFrom(pAsset->GetMovieDef(), true);
}

void ScaleformManager::AddLocalizeAsset(LocalizeAsset* pAsset)
{
    m_pTranslator->AddLocalizeAsset(pAsset);
}

void ScaleformManager::RemoveLocalizeAsset(LocalizeAsset* pAsset)
{
    m_pTranslator->RemoveLocalizeAsset(pAsset);
}

int ScaleformManager::GetNumLocalizeAssets()
{
    return m_pTranslator->GetNumLocalizeAssets();
}

void ScaleformManager::MapFont(char* pMetaName, char* pFontName, GFxFontMap::MapFontFlags fontFlags)
{
    // A scale of 1 leaves the mapped font at its normal size.
    m_pFontMap->MapFont(pMetaName, pFontName, fontFlags, 1.0f);
}

// Gives engine code the same lookup that movies use, but only for "$" keys. On a return of 0
// pResult is left untouched, so the caller must supply its own fallback.
int ScaleformManager::Translate(const unsigned short* pText, unsigned short* pResult, int resultUnits)
{
    if (pText == nullptr || pText[0] != '$' || pResult == nullptr || resultUnits <= 0)
        return 0;
    GFxWStringBuffer buffer;
    if (!m_pTranslator->Translate(&buffer, pText))
        return 0;
    int n = 0;
    // Cuts the text to fit and keeps one unit for the terminator: with resultUnits 4, "START"
    // becomes "STA" and a zero. A size of 1 yields an empty string and still returns 1.
    for (; n + 1 < resultUnits && n < (int)buffer.GetLength() && buffer.Get()[(size_t)n] != 0; ++n)
        pResult[n] = (unsigned short)buffer.Get()[(size_t)n];
    pResult[n] = 0;
    return 1;
}
