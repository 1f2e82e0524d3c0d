// A Flash movie ("swf"): the movie's file name, its SWF bytes read in place, and the textures of its
// bitmaps as engine texture assets. Loading creates the kit's movie definition.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Host/GFx/GFxPlayer.h"

class PlatformGFXTexture;
class TextureAsset;

class SWFAsset : public Asset
{
public:
    struct SWFAsset_TextureAsset
    {
        char*               m_pFilename;     // owned
        TextureAsset*       m_pTextureAsset; // owned
        PlatformGFXTexture* m_pGFXTexture;   // the kit's
        int                 m_Requested;
    };
    enum
    {
        MAX_NAME_LENGTH = 259,
        // A record counts at most this many bitmaps; more is a broken record.
        MAX_TEXTURES = 1024
    };

    SWFAsset();
    ~SWFAsset() override;

    long long GetType() override { return Type.Id; }
    // 0 with a line when the record's counts or lengths do not fit its window.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;
    void      Bind() override;

    GFxMovieDef*  GetMovieDef() const { return m_pMovieDef; }
    // The embedded texture of that file name, whatever its letter case; marked as requested.
    SWFAsset_TextureAsset* GetTextureAsset(const char* pName);
    int                    GetNumTextures() const { return m_SWFTextureAssets.GetSize(); }

    static const AssetTypeDefinition<SWFAsset> Type;

private:
    GPtr<GFxMovieDef>                    m_pMovieDef;
    ContainerList<SWFAsset_TextureAsset> m_SWFTextureAssets;
};

// Answers the kit's image requests with the embedded textures of the asset being loaded.
class SWFImageCreator : public GFxImageCreator
{
public:
    SWFImageCreator() : GFxImageCreator(false), m_pActiveAsset(nullptr) {}
    GImageInfo* CreateImage(const GFxImageCreateInfo& info) override;
    void        SetActiveSWFAsset(SWFAsset* pAsset) { m_pActiveAsset = pAsset; }

private:
    SWFAsset* m_pActiveAsset;
};
