/*
 * Loads a packaged Flash movie: a record holding the movie's name, its SWF bytes and the textures
 * for its bitmaps. Load checks the record against its stream window, builds the texture list, then
 * has the UI manager's loader create the movie from a sub-window over the SWF bytes. Meanwhile the
 * asset is the manager's active one, and SWFImageCreator answers image requests by looking names
 * up in the active asset's list, so that list must be complete before the movie is created. Bind
 * later refreshes the textures handed out; Unload detaches them and empties the list.
 */
#include "Engine/UI/SWFAsset.h"

#include "Engine/Core/Debug.h"
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/UI/PlatformGFXRenderer.h"
#include "Engine/UI/ScaleformManager.h"

#include <string.h>
#include <strings.h>

const AssetTypeDefinition<SWFAsset> SWFAsset::Type(AssetTypeFromName("swf"));

namespace
{
// Big-endian whatever the host: bytes 00 00 01 2C give 300. A short read returns false and leaves
// *pValue as it was.
bool SWFReadU32(IInputStream* pStream, unsigned int* pValue)
{
    unsigned char b[4];
    if (pStream->Read(b, 4) != 4)
        return false;
    *pValue = ((unsigned int)b[0] << 24) | ((unsigned int)b[1] << 16) | ((unsigned int)b[2] << 8) | b[3];
    return true;
}
} // namespace

SWFAsset::SWFAsset()
{
    m_SWFTextureAssets.Init(32, -1, 2147483647);
}

SWFAsset::~SWFAsset()
{
    Unload();
}

int SWFAsset::Load(IInputStream* pInputStream)
{
    AllocationScope scope(MemoryManager::Instance()->GetCurrentHeap());
    BoundedInputStream* pStream = dynamic_cast<BoundedInputStream*>(pInputStream);
    VX_ASSERT(pStream != nullptr, "SWFAsset::Load - Dynamic cast of IInputStream to BoundedInputStream has failed");
    if (pStream == nullptr)
        return 0;
    const char* pAssetName = GetName() != nullptr ? GetName() : "";
    unsigned int itemCount = 0, nameLen = 0, swfLen = 0;
    char         name[MAX_NAME_LENGTH + 1];
    unsigned int length = (unsigned int)pStream->GetLength();
    if (!SWFReadU32(pStream, &itemCount) || !SWFReadU32(pStream, &nameLen))
    {
        StatusPrintf(SU_Engine, SI_Error, "SWFAsset::Load - %s: record too short\n", pAssetName);
        return 0;
    }
    // The record counts the movie itself; past it, each texture takes at least its length word.
    if (itemCount == 0 || itemCount - 1 > MAX_TEXTURES || nameLen > MAX_NAME_LENGTH || nameLen > length - pStream->Tell())
    {
        StatusPrintf(SU_Engine, SI_Error, "SWFAsset::Load - %s: item count %u or name length %u out of range\n", pAssetName,
                     itemCount, nameLen);
        return 0;
    }
    if (pStream->Read(name, (int)nameLen) != (int)nameLen)
        return 0;
    name[nameLen] = '\0';
    // Compared with what is left rather than as Tell() + swfLen, because that sum could wrap for a
    // huge length and pass. With a length of 100 and the position at 40, 60 is accepted and 61
    // refused.
    if (!SWFReadU32(pStream, &swfLen) || swfLen == 0 || swfLen > length - pStream->Tell())
    {
        StatusPrintf(SU_Engine, SI_Error, "SWFAsset::Load - %s: SWF length out of range\n", pAssetName);
        return 0;
    }
    unsigned int start = pStream->Tell();
    // The movie bytes are stepped over for now; start keeps their position for the window made
    // after the textures.
    if (!pStream->Seek(ISeekableInputStream::SeekOrigin_Current, (int)swfLen))
        return 0;
    // itemCount includes the movie, so a count of 3 reads two textures and a count of 1 reads
    // none.
    for (unsigned int i = 0; i + 1 < itemCount; ++i)
    {
        unsigned int texNameLen = 0;
        if (!SWFReadU32(pStream, &texNameLen) || texNameLen > MAX_NAME_LENGTH || texNameLen > length - pStream->Tell())
        {
            StatusPrintf(SU_Engine, SI_Error, "SWFAsset::Load - %s: texture %u name out of range\n", pAssetName, i);
            return 0;
        }
        VXSetMemoryInfo(__FILE__, __LINE__);
        char* pTexName = new char[texNameLen + 1];
        if (pStream->Read(pTexName, (int)texNameLen) != (int)texNameLen)
        {
            delete[] pTexName;
            return 0;
        }
        pTexName[texNameLen] = '\0';
        VXSetMemoryInfo(__FILE__, __LINE__);
        TextureAsset* pTexture = new TextureAsset();
        // The texture record reads from the same window and stops at its end.
        if (!pTexture->Load(pStream, "SWFTexture"))
        {
            StatusPrintf(SU_Engine, SI_Error, "SWFAsset::Load - %s: texture %s does not load\n", pAssetName, pTexName);
            delete pTexture;
            delete[] pTexName;
            return 0;
        }
        // From here the list owns both pointers and Unload frees them, even if a later step of
        // this method fails. Before this point a failing path has to delete them itself.
        SWFAsset_TextureAsset entry = {pTexName, pTexture, nullptr, 0};
        m_SWFTextureAssets.Add(entry);
    }
    ScaleformManager* pManager = ScaleformManager::Instance();
    if (pManager == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "SWFAsset::Load - %s: no Flash UI manager\n", pAssetName);
        return 0;
    }
    BoundedInputStream window;
    window.Initialize(pStream, (int)start, (int)swfLen);
    // The window is a local object, so the manager's pointer to it must be cleared again before
    // this method returns.
    pManager->SetInputStream(&window);
    pManager->SetActiveSWFAsset(this);
    m_pMovieDef = pManager->GetGFxLoader()->CreateMovie(name, 0x10);
    pManager->SetActiveSWFAsset(nullptr);
    pManager->SetInputStream(nullptr);
    // A refused movie still counts as a successful load: 1 is returned and GetMovieDef gives null,
    // which its users must expect.
    if (m_pMovieDef == nullptr)
        StatusPrintf(SU_Engine, SI_Warning, "SWFAsset::Load - %s: movie %s was refused\n", pAssetName, name);
    return 1;
}

void SWFAsset::Bind()
{
    for (int i = 0; i < m_SWFTextureAssets.GetSize(); ++i)
    {
        SWFAsset_TextureAsset& entry = m_SWFTextureAssets[i];
        entry.m_pTextureAsset->Bind("SWFTexture");
        // m_Requested alone is not enough: GetTextureAsset sets it before CreateImage has made the
        // kit's texture, and that step can still fail.
        if (entry.m_Requested && entry.m_pGFXTexture != nullptr)
            entry.m_pGFXTexture->InitTexture(entry.m_pTextureAsset);
    }
}

void SWFAsset::Unload()
{
    for (int i = 0; i < m_SWFTextureAssets.GetSize(); ++i)
    {
        SWFAsset_TextureAsset& entry = m_SWFTextureAssets[i];
        delete[] entry.m_pFilename;
        entry.m_pTextureAsset->Unload();
        delete entry.m_pTextureAsset;
        // The kit's texture outlives the asset: it must not draw from it any more.
        if (entry.m_pGFXTexture != nullptr)
            entry.m_pGFXTexture->InitTexture((TextureAsset*)nullptr);
    }
    m_SWFTextureAssets.Clear();
    // Dropped last: the entries hold the kit's textures by plain pointer, and releasing the
    // definition first could free them before the loop has detached them.
    m_pMovieDef = nullptr;
}

// Linear search in which the first of several equal names wins. The result points into the list,
// so it must not be kept past Unload.
SWFAsset::SWFAsset_TextureAsset* SWFAsset::GetTextureAsset(const char* pName)
{
    for (int i = 0; i < m_SWFTextureAssets.GetSize(); ++i)
    {
        SWFAsset_TextureAsset& entry = m_SWFTextureAssets[i];
        if (pName != nullptr && strcasecmp(entry.m_pFilename, pName) == 0)
        {
            entry.m_Requested = 1;
            return &entry;
        }
    }
    return nullptr;
}

// Looks the requested file name up in the active asset, wraps the engine texture in a new kit
// texture and returns an image info around it. The entry remembers the kit's texture, which is how
// Bind and Unload reach it later.
GImageInfo* SWFImageCreator::CreateImage(const GFxImageCreateInfo& info)
{
    VX_ASSERT(info.Type == GFxImageCreateInfo::Input_File, "SWFImageCreator::CreateImage - Unexpected ImageCreate type");
    VX_ASSERT(m_pActiveAsset != nullptr, "SWFImageCreator::CreateImage - No valid asset assigned");
    if (info.Type != GFxImageCreateInfo::Input_File || m_pActiveAsset == nullptr || info.pFileInfo == nullptr)
        return nullptr;
    SWFAsset::SWFAsset_TextureAsset* pEntry = m_pActiveAsset->GetTextureAsset(info.pFileInfo->FileName.c_str());
    GRenderer* pRenderer = info.pRenderConfig != nullptr ? info.pRenderConfig->GetRenderer() : nullptr;
    // An image the package does not hold gives no texture: the movie draws that fill as missing.
    if (pEntry == nullptr || pRenderer == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "SWFImageCreator::CreateImage - no texture %s in the movie's package\n",
                     info.pFileInfo->FileName.c_str());
        return nullptr;
    }
    PlatformGFXTexture* pTexture = static_cast<PlatformGFXTexture*>(pRenderer->CreateTexture());
    if (pTexture == nullptr)
        return nullptr;
    pTexture->InitTexture(pEntry->m_pTextureAsset);
    // The size comes from the movie's request, which need not match the engine texture.
    pTexture->m_Width = info.pFileInfo->TargetWidth;
    pTexture->m_Height = info.pFileInfo->TargetHeight;
    pEntry->m_pGFXTexture = pTexture;
    GImageInfo* pImage = new GImageInfo(pTexture, info.pFileInfo->TargetWidth, info.pFileInfo->TargetHeight);
    // Drops the reference gained at creation; the image info holds its own and keeps the texture
    // alive.
    pTexture->Release();
    return pImage;
}
