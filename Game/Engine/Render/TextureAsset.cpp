/*
 * Loads a texture file into one memory block, checks it and describes it to GX. The stream version
 * of Load validates the header, reads the palette and texels and decodes them ahead; Bind then
 * builds the GX objects that point into the block. The other Load wraps texels already in memory
 * and builds its GX object at once. Both leave the block in m_pBlock, which Unload frees, and a
 * nonzero m_BlockSize marks a block that was decoded ahead.
 */
#include "Engine/Render/TextureAsset.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/Heap.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX/TexturePredecode.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

const AssetTypeDefinition<TextureAsset> TextureAsset::Type(AssetTypeFromName("texture"));

namespace
{
// Bytes the texels of all stored levels take; 0 for a format the run time does not draw.
uint32_t NeededSize(const TextureAsset::FileHeader& header)
{
    uint32_t format;
    uint32_t extra = 0;
    if (header.format == TextureAsset::FORMAT_PALETTE8)
    {
        format = GX_TF_C8;
        // The palette lies in the same block, ahead of the texels, so its bytes are added.
        extra = TextureAsset::PALETTE_SIZE;
    }
    else if (header.format == TextureAsset::FORMAT_COMPRESSED)
        format = GX_TF_CMPR;
    else
        return 0;
    // Level counts 0 and 1 both mean a single image without mipmaps.
    GXBool mipmap = header.mipLevels > 1 ? GX_TRUE : GX_FALSE;
    // A 64 x 64 image with one level takes 4096 bytes as C8, plus the palette, and 2048 bytes as
    // CMPR.
    return extra + GXGetTexBufferSize(header.width, header.height, format, mipmap, mipmap ? header.mipLevels : 0);
}
} // namespace

TextureAsset::TextureAsset() : m_pBlock(nullptr), m_BlockSize(0)
{
    // Zeroed so that the header and the GX objects hold no garbage before the first load.
    memset(&m_FileHeader, 0, sizeof(m_FileHeader));
    memset(&m_Texture, 0, sizeof(m_Texture));
}

TextureAsset::~TextureAsset()
{
    Unload();
}

int TextureAsset::Load(IInputStream* pInputStream)
{
    return Load(pInputStream, "TextureAsset");
}

int TextureAsset::Load(IInputStream* pInputStream, const char* pSubHeapName)
{
    AllocationScope scope(MemoryManager::Instance()->GetCurrentHeap()->GetHeapID(), pSubHeapName);

    uint8_t raw[FILE_HEADER_SIZE];
    if (pInputStream->Read(raw, FILE_HEADER_SIZE) != FILE_HEADER_SIZE)
    {
        StatusPrintf(SU_Engine, SI_Error, "TextureAsset %s: the file is shorter than its header\n", GetName());
        return 0;
    }
    // The fields are picked from fixed offsets: four bytes of size, two bytes each for width and
    // height, then five single bytes.
    m_FileHeader.totalSize = BinaryXML::ReadU32(raw);
    m_FileHeader.width = BinaryXML::ReadU16(raw + 4);
    m_FileHeader.height = BinaryXML::ReadU16(raw + 6);
    m_FileHeader.fileId = raw[8];
    m_FileHeader.version = raw[9];
    m_FileHeader.mySize = raw[10];
    m_FileHeader.format = raw[11];
    m_FileHeader.mipLevels = raw[12];

    const uint8_t fileId = FILE_ID;
    const uint8_t version = FILE_VERSION;
    VX_ASSERT(fileId == m_FileHeader.fileId, "Invalid texture file");
    // Each header check asserts and then tests again, so a bad file still fails with 0 where the
    // assertion lets the program go on.
    if (fileId != m_FileHeader.fileId)
        return 0;
    VX_ASSERT(version == m_FileHeader.version, "Invalid texture version: %u when %u was expected",
              (unsigned int)m_FileHeader.version, (unsigned int)version);
    if (version != m_FileHeader.version)
        return 0;
    static_assert(sizeof(m_FileHeader) == FILE_HEADER_SIZE, "the header as read is the header as written");
    VX_ASSERT(sizeof(m_FileHeader) == m_FileHeader.mySize,
              "TextureHeader struct size (%d) does not match what was written in the converter (%d)",
              (int)FILE_HEADER_SIZE, (int)m_FileHeader.mySize);
    if (FILE_HEADER_SIZE != m_FileHeader.mySize)
        return 0;

    // The block is handed to the graphics processor as it is: it must hold every texel the header
    // promises, for a texture the hardware can address.
    uint32_t needed = NeededSize(m_FileHeader);
    // A need of 0 is how NeededSize reports an unknown format. A file larger than needed is
    // accepted; only a smaller one is refused.
    if (needed == 0 || m_FileHeader.width == 0 || m_FileHeader.height == 0 || m_FileHeader.width > MAX_SIZE ||
        m_FileHeader.height > MAX_SIZE || m_FileHeader.totalSize < needed)
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "TextureAsset %s: format %u, %u x %u, %u levels needs %u bytes; the file has %u\n", GetName(),
                     (unsigned int)m_FileHeader.format, (unsigned int)m_FileHeader.width,
                     (unsigned int)m_FileHeader.height, (unsigned int)m_FileHeader.mipLevels, needed,
                     m_FileHeader.totalSize);
        return 0;
    }

    // Bytes past what the texels need are never read by GX; the asset's stream ends with the asset, so
    // they are left unread.
    m_pBlock = static_cast<uint8_t*>(VXmalloc(needed, __FILE__, __LINE__));
    if (m_pBlock == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "TextureAsset %s: no memory for %u bytes\n", GetName(), needed);
        return 0;
    }
    // GX addresses texture data in 32-byte units, so a block off that boundary could not be
    // described correctly.
    VX_ASSERT((((uintptr_t)m_pBlock) % 32) == 0, "Texture must be allocated on a 32 byte boundary");
    if (pInputStream->Read(m_pBlock, (int)needed) != (int)needed)
    {
        StatusPrintf(SU_Engine, SI_Error, "TextureAsset %s: the file ends inside its texels\n", GetName());
        // On a fresh asset m_BlockSize is still 0 here, so Unload frees the block without trying
        // to forget a decode that never took place.
        Unload();
        return 0;
    }
    // Writes the texels out of the processor's data cache, since the graphics processor reads main
    // memory and would otherwise see old bytes.
    DCStoreRange(m_pBlock, needed);
    WiiVertexManager::Instance()->NeedsPPCSync();
    // Decoding here, on the loader, spares the first frame that draws the texture its decode.
    GXBool mipmap = m_FileHeader.mipLevels > 1 ? GX_TRUE : GX_FALSE;
    // Palette textures pass the texels after the palette, with the size reduced to match, and the
    // block start as the palette. The other branch can only be the compressed format, because the
    // size check above turned away the rest.
    if (m_FileHeader.format == FORMAT_PALETTE8)
        GXHostPredecodeTexture(m_pBlock + PALETTE_SIZE, needed - PALETTE_SIZE, m_FileHeader.width, m_FileHeader.height,
                               GX_TF_C8, mipmap, m_pBlock, PALETTE_ENTRIES, GX_TL_RGB5A3);
    else
        GXHostPredecodeTexture(m_pBlock, needed, m_FileHeader.width, m_FileHeader.height, GX_TF_CMPR, mipmap, nullptr,
                               0, 0);
    // Set last, once the decode has been requested, because Unload takes a nonzero size as the
    // sign that there is one to forget.
    m_BlockSize = needed;
    return 1;
}

// Takes over pData without copying it. Unload passes the pointer to VXfree, so it must come from
// the matching allocator and must not be freed by the caller as well. There is no size or format
// check here.
void TextureAsset::Load(uint16_t width, uint16_t height, GXTexFmt format, void* pData)
{
    memset(&m_FileHeader, 0, sizeof(m_FileHeader));
    m_FileHeader.width = width;
    m_FileHeader.height = height;
    m_FileHeader.format = (uint8_t)format;
    m_FileHeader.mipLevels = 0;
    m_pBlock = static_cast<uint8_t*>(pData);
    // Nothing was decoded ahead for this block, so 0 keeps Unload from asking to forget it.
    m_BlockSize = 0;
    m_Texture.pData = pData;
    m_Texture.pPalette = nullptr;
    GXInitTexObj(&m_Texture.gxTexture, pData, width, height, format, GX_CLAMP, GX_CLAMP, GX_FALSE);
}

void TextureAsset::Bind()
{
    Bind("TextureAsset");
}

void TextureAsset::Bind(const char* pSubHeapName)
{
    AllocationScope scope(MemoryManager::Instance()->GetCurrentHeap()->GetHeapID(), pSubHeapName);
    // Without a loaded block there is nothing to point at, and m_Texture stays as it was.
    if (m_pBlock == nullptr)
        return;
    GXBool mipmap = m_FileHeader.mipLevels > 1 ? GX_TRUE : GX_FALSE;
    if (m_FileHeader.format == FORMAT_PALETTE8)
    {
        // Same layout as in Load: palette at the start of the block, texel indices right after it.
        m_Texture.pPalette = m_pBlock;
        m_Texture.pData = m_pBlock + PALETTE_SIZE;
        // The texture object only names palette slot GX_TLUT0; the palette described by gxTlut has
        // to be loaded into that slot before drawing.
        GXInitTexObjCI(&m_Texture.gxTexture, m_Texture.pData, m_FileHeader.width, m_FileHeader.height, GX_TF_C8,
                       GX_CLAMP, GX_CLAMP, mipmap, GX_TLUT0);
        GXInitTlutObj(&m_Texture.gxTlut, m_Texture.pPalette, GX_TL_RGB5A3, PALETTE_ENTRIES);
    }
    else if (m_FileHeader.format == FORMAT_COMPRESSED)
    {
        // Compressed texels carry their own colours, so there is no palette and the data starts at
        // the block itself.
        m_Texture.pPalette = nullptr;
        m_Texture.pData = m_pBlock;
        GXInitTexObj(&m_Texture.gxTexture, m_Texture.pData, m_FileHeader.width, m_FileHeader.height, GX_TF_CMPR,
                     GX_CLAMP, GX_CLAMP, mipmap);
    }
}

void TextureAsset::Unload()
{
    // Has to come before the block is freed: the decode is known by the block's address, which the
    // heap may hand out again afterwards.
    if (m_pBlock != nullptr && m_BlockSize != 0)
        GXHostForgetPredecoded(m_pBlock, m_BlockSize);
    m_BlockSize = 0;
    if (m_pBlock != nullptr)
        VXfree(m_pBlock);
    // Clearing the pointers makes a second Unload do nothing, which matters because the destructor
    // also calls it.
    m_pBlock = nullptr;
    m_Texture.pData = nullptr;
    m_Texture.pPalette = nullptr;
}
