// The Flash UI of one scene: the kit's loader and every state installed in it (renderer back end,
// file opener and image creator over SWF assets, translator, external interface, fonts, log).
#pragma once

#include "Host/GFx/GFxPlayer.h"

class AssetHandle;
class BoundedInputStream;
class LocalizeAsset;
class PlatformGFXRenderer;
class SWFAsset;
class SWFExternalInterface;
class SWFFileOpener;
class SWFImageCreator;
class SWFLog;
class SWFTranslator;

class ScaleformManager
{
public:
    // Null before Initialize and after Release.
    static ScaleformManager* Instance();
    static void              Initialize();
    static void              Release();

    GFxLoader* GetGFxLoader() { return &m_Loader; }
    void       SetInputStream(BoundedInputStream* pStream);
    void       SetActiveSWFAsset(SWFAsset* pAsset);
    void       AddFontsFrom(AssetHandle* pFontLibAsset);
    void       AddLocalizeAsset(LocalizeAsset* pAsset);
    void       RemoveLocalizeAsset(LocalizeAsset* pAsset);
    int        GetNumLocalizeAssets();
    void       MapFont(char* pMetaName, char* pFontName, GFxFontMap::MapFontFlags fontFlags);

    // Texts are 16-bit units in host order, ending with a zero unit. 1 with the translation copied into
    // pResult (cut to resultUnits, always terminated); 0 when the translator keeps the text.
    int Translate(const unsigned short* pText, unsigned short* pResult, int resultUnits);

    PlatformGFXRenderer* GetRenderer() const { return m_pRenderer; }
    GFxFontMap*          GetFontMap() const { return m_pFontMap; }
    GFxFontLib*          GetFontLib() const { return m_pFontLib; }

private:
    ScaleformManager();
    ~ScaleformManager();
    ScaleformManager(const ScaleformManager&) = delete;
    ScaleformManager& operator=(const ScaleformManager&) = delete;
    void SetUp();

    GFxLoader                  m_Loader;
    GPtr<SWFExternalInterface> m_pExternalInterface;
    GPtr<PlatformGFXRenderer>  m_pRenderer;
    GPtr<SWFFileOpener>        m_pFileOpener;
    GPtr<SWFImageCreator>      m_pImageCreator;
    GPtr<GFxFontLib>           m_pFontLib;
    GPtr<SWFTranslator>        m_pTranslator;
    GPtr<GFxFontMap>           m_pFontMap;
    GPtr<SWFLog>               m_pLog;

    static ScaleformManager* m_pInstance;
};
