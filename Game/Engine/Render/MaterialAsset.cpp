/*
 * Turns a converted big-endian material file into one block of native records and feeds those
 * records to a shader. Load checks the header and hands over to LoadBlock, which sizes the rest
 * from the counts in the blend record, unpacks it, refuses values the graphics hardware cannot
 * take, and only then stores the block and looks up textures and shader. Later calls mostly
 * forward to that shader. GetUVModifier is different: it builds a texture matrix and advances
 * animation state kept inside the loaded block, so the block is not constant after loading.
 */
#include "Engine/Render/MaterialAsset.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Memory/Heap.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiBaseShader.h"
#include "Engine/Render/WiiShaderManager.h"
#include "Host/WiiSDK/GXEnumChecks.h"

#include <string.h>

const AssetTypeDefinition<MaterialAsset> MaterialAsset::Type(AssetTypeFromName("material"));

namespace
{
// Big-endian fields in file order; reading past the end leaves the reader failed and gives zeros.
class BigEndianCursor
{
public:
    // The bytes are not copied, so the buffer must outlive the cursor.
    BigEndianCursor(const uint8_t* pData, uint32_t size) : m_pData(pData), m_Size(size), m_Offset(0), m_Failed(0) {}

    uint32_t U32()
    {
        // A field is taken whole or not at all: with three bytes left this gives 0 and marks the
        // reader failed.
        const uint8_t* p = Take(4);
        return p != nullptr ? BinaryXML::ReadU32(p) : 0;
    }
    uint16_t U16()
    {
        const uint8_t* p = Take(2);
        return p != nullptr ? BinaryXML::ReadU16(p) : 0;
    }
    float F32()
    {
        // U32 has already put the bytes in host order; memcpy then reinterprets the bits without
        // breaking aliasing rules. Bytes 3F 80 00 00 become 1.0.
        uint32_t bits = U32();
        float value;
        memcpy(&value, &bits, 4);
        return value;
    }
    uint8_t U8()
    {
        const uint8_t* p = Take(1);
        return p != nullptr ? *p : 0;
    }
    // Always terminated inside the destination, whatever the file holds.
    void Text(char* pOut, uint32_t length)
    {
        // The length must be at least 1. A name that fills its whole field loses its last
        // character to the terminator.
        const uint8_t* p = Take(length);
        if (p == nullptr)
        {
            pOut[0] = '\0';
            return;
        }
        memcpy(pOut, p, length);
        pOut[length - 1] = '\0';
    }
    void Skip(uint32_t count) { Take(count); }
    uint32_t GetOffset() const { return m_Offset; }
    int      Failed() const { return m_Failed; }

private:
    const uint8_t* Take(uint32_t count)
    {
        // The offset never passes the size, so the subtraction cannot wrap, whereas adding a huge
        // count to the offset could. Once failed, later reads fail too, even if they would fit.
        if (m_Failed || count > m_Size - m_Offset)
        {
            m_Failed = 1;
            return nullptr;
        }
        const uint8_t* p = m_pData + m_Offset;
        m_Offset += count;
        return p;
    }

    const uint8_t* m_pData;
    uint32_t       m_Size;
    uint32_t       m_Offset;
    int            m_Failed;
};

void ReadRenderStates(BigEndianCursor* pIn, MaterialAsset::RenderStates* pOut)
{
    // The order of these calls is the file layout: six words, three bytes and one byte of padding,
    // 28 bytes in all. Moving or dropping one shifts everything read after it.
    pOut->sourceBlend = pIn->U32();
    pOut->destinationBlend = pIn->U32();
    pOut->cullMode = pIn->U32();
    pOut->zFunction = pIn->U32();
    pOut->alphaTest = pIn->U32();
    pOut->alphaBlend = pIn->U32();
    pOut->zWriteEnable = pIn->U8();
    pOut->zEnable = pIn->U8();
    pOut->alphaRef = pIn->U8();
    pIn->Skip(1);
}

void ReadChannel(BigEndianCursor* pIn, MaterialAsset::ChannelDesc* pOut)
{
    // Three words, one byte and three bytes of padding make 16 bytes for each channel.
    pOut->channel = pIn->U32();
    pOut->inputReg[0] = pIn->U32();
    pOut->inputReg[1] = pIn->U32();
    pOut->enable = pIn->U8();
    pIn->Skip(3);
}

void ReadMaterialBlend(BigEndianCursor* pIn, MaterialAsset::MaterialBlend* pOut)
{
    // The fixed-size parts come first. The counts near the end tell LoadBlock how many variable
    // records follow. The record pointers in the output are left unset here.
    ReadRenderStates(pIn, &pOut->renderStates);
    for (MaterialAsset::TexCoordGen& gen : pOut->texCoordGen)
    {
        gen.texCoord = pIn->U32();
        gen.texGenType = pIn->U32();
        gen.sourceTexCoord = pIn->U32();
        gen.texMatrix = pIn->U32();
        gen.texPtMatrix = pIn->U32();
    }
    for (MaterialAsset::ChannelDesc& channel : pOut->channel)
        ReadChannel(pIn, &channel);
    for (MaterialAsset::ChannelDesc& channel : pOut->alphaChannel)
        ReadChannel(pIn, &channel);
    // Four pointers the converter leaves for the run time.
    pIn->Skip(16);
    pOut->rimLightMatrix = pIn->U32();
    pOut->rimLightAttr = pIn->U32();
    pOut->rimLightColorIndex = pIn->U32();
    pOut->normalScale = pIn->F32();
    pOut->shininess = pIn->F32();
    // Colours are stored as single bytes in r, g, b, a order, so they need no byte swapping.
    for (GXColor& color : pOut->kColor)
    {
        color.r = pIn->U8();
        color.g = pIn->U8();
        color.b = pIn->U8();
        color.a = pIn->U8();
    }
    pOut->requiredNormal = pIn->U32();
    pOut->numTexGens = pIn->U8();
    pOut->numChans = pIn->U8();
    pOut->numBlends = pIn->U8();
    pOut->numParameterDescs = pIn->U8();
    pOut->numSamplers = pIn->U8();
    pOut->numUVModifiers = pIn->U8();
    pOut->needLights = pIn->U8();
    pIn->Skip(1);
}

void ReadSampler(BigEndianCursor* pIn, MaterialAsset::SamplerStates* pOut)
{
    pOut->addressU = pIn->U32();
    pOut->addressV = pIn->U32();
    pOut->magFilter = pIn->U32();
    pOut->minFilter = pIn->U32();
    pOut->texMap = pIn->U32();
    pOut->mipMapLodBias = pIn->F32();
    pIn->Text(pOut->textureName, MaterialAsset::TEXTURE_NAME_LENGTH);
    // The file holds only the texture's name; LoadBlock fills the handle once the whole material
    // has been accepted.
    pOut->pTextureHandle = nullptr;
}

void ReadBlend(BigEndianCursor* pIn, MaterialAsset::Blend* pOut)
{
    pOut->tevStage = pIn->U32();
    pOut->rasterSwap = pIn->U32();
    pOut->textureSwap = pIn->U32();
    pOut->texCoord = pIn->U32();
    pOut->texMap = pIn->U32();
    pOut->texMatrix = pIn->U32();
    pOut->texPtMatrix = pIn->U32();
    pOut->channel = pIn->U32();
    for (uint32_t& arg : pOut->color)
        arg = pIn->U32();
    pOut->colorOp = pIn->U32();
    pOut->outputReg = pIn->U32();
    for (uint32_t& arg : pOut->alpha)
        arg = pIn->U32();
    pOut->alphaOp = pIn->U32();
    pOut->alphaOutputReg = pIn->U32();
    pOut->kColor = pIn->U32();
    pOut->kAlpha = pIn->U32();
    // The two clamp flags are bytes in the middle of words; the two skipped bytes bring the reader
    // back to a word boundary.
    pOut->colorClamp = pIn->U8();
    pOut->alphaClamp = pIn->U8();
    pIn->Skip(2);
    pOut->colorTevBias = pIn->U32();
    pOut->colorTevScale = pIn->U32();
    pOut->alphaTevBias = pIn->U32();
    pOut->alphaTevScale = pIn->U32();
}

void ReadUVModifier(BigEndianCursor* pIn, MaterialAsset::UVModifier* pOut)
{
    // Fifteen words, 60 bytes. The tile increments and directions are starting values that
    // GetUVModifier changes as it runs.
    pOut->uTileMin = pIn->F32();
    pOut->vTileMin = pIn->F32();
    pOut->uTileMax = pIn->F32();
    pOut->vTileMax = pIn->F32();
    pOut->uTileSpeed = pIn->F32();
    pOut->vTileSpeed = pIn->F32();
    pOut->uSpeed = pIn->F32();
    pOut->vSpeed = pIn->F32();
    pOut->wSpeed = pIn->F32();
    pOut->uTileInc = pIn->F32();
    pOut->vTileInc = pIn->F32();
    // The word is read unsigned and cast, so FFFFFFFF becomes the direction -1.
    pOut->uTileDirection = (int32_t)pIn->U32();
    pOut->vTileDirection = (int32_t)pIn->U32();
    pOut->tileSpeedType = pIn->U32();
    pOut->texPtMatrix = pIn->U32();
}

void ReadParameter(BigEndianCursor* pIn, MaterialAsset::ParameterDesc* pOut)
{
    // The values come before the name, and each one is swapped as a separate float.
    for (float& v : pOut->value)
        v = pIn->F32();
    pIn->Text(pOut->name, MaterialAsset::PARAMETER_NAME_LENGTH);
}

bool IsTexMatrix(uint32_t slot)
{
    // A texture matrix takes three rows, so valid slots lie three apart: GX_TEXMTX0 + 3 passes and
    // GX_TEXMTX0 + 4 does not. GX_IDENTITY passes as well.
    return slot >= GX_TEXMTX0 && slot <= GX_IDENTITY && (slot - GX_TEXMTX0) % 3 == 0;
}

// Every count and index the vertex manager hands to the hardware as a slot number, and every value
// it hands over as one of an enumeration's; the name of the first bad field for the status line.
const char* FindBadIndex(const MaterialAsset::MaterialBlend& blend)
{
    // Sampler, blend and modifier records are reached through the blend's pointers, so these must
    // be set before the call. Checks run in a fixed order and stop at the first failure, and a
    // null result means the material is accepted.
    const MaterialAsset::RenderStates& rs = blend.renderStates;
    if (!GXIsBlendMode(rs.alphaBlend))
        return "renderStates.alphaBlend";
    // Some checks cover two fields and report one name; this text can also mean the destination
    // factor.
    if (!GXIsBlendFactor(rs.sourceBlend) || !GXIsBlendFactor(rs.destinationBlend))
        return "renderStates.sourceBlend";
    if (!GXIsCompare(rs.alphaTest))
        return "renderStates.alphaTest";
    if (!GXIsCompare(rs.zFunction))
        return "renderStates.zFunction";
    if (!GXIsCullMode(rs.cullMode))
        return "renderStates.cullMode";
    // Both channel pairs are set whatever numChans says.
    for (const MaterialAsset::ChannelDesc* pChannel : {&blend.channel[0], &blend.channel[1], &blend.alphaChannel[0], &blend.alphaChannel[1]})
        if (!GXIsChannelID(pChannel->channel) || !GXIsColorSrc(pChannel->inputReg[0]) || !GXIsColorSrc(pChannel->inputReg[1]))
            return "channel";
    // The limits on counts come before the loops because texCoordGen is a fixed array and
    // numTexGens bounds the walk through it.
    if (blend.numTexGens > MaterialAsset::MAX_TEX_GENS)
        return "numTexGens";
    if (blend.numChans > MaterialAsset::MAX_CHANNELS)
        return "numChans";
    if (blend.numBlends > MaterialAsset::MAX_BLENDS)
        return "numBlends";
    if (blend.numUVModifiers > MaterialAsset::NUM_UV_MODIFIERS)
        return "numUVModifiers";
    if (blend.rimLightAttr > GX_VA_TEX7MTXIDX)
        return "rimLightAttr";
    // GX_MAX_KCOLOR itself is let through, although it is one past the last colour index. For that
    // value the rim matrix below is not tested.
    if (blend.rimLightColorIndex > GX_MAX_KCOLOR)
        return "rimLightColorIndex";
    if (blend.rimLightColorIndex != GX_MAX_KCOLOR && !IsTexMatrix(blend.rimLightMatrix))
        return "rimLightMatrix";
    for (uint32_t i = 0; i < blend.numTexGens; ++i)
    {
        const MaterialAsset::TexCoordGen& gen = blend.texCoordGen[i];
        if (gen.texCoord >= GX_MAX_TEXCOORD)
            return "texCoordGen.texCoord";
        if (!GXIsTexGenType(gen.texGenType) || !GXIsTexGenSrc(gen.sourceTexCoord))
            return "texCoordGen.texGenType";
    }
    for (uint32_t i = 0; i < blend.numSamplers; ++i)
    {
        const MaterialAsset::SamplerStates& sampler = blend.pSamplerStates[i];
        if (sampler.texMap >= GX_MAX_TEXMAP)
            return "sampler.texMap";
        if (!GXIsTexWrapMode(sampler.addressU) || !GXIsTexWrapMode(sampler.addressV))
            return "sampler.address";
        if (!GXIsTexFilter(sampler.minFilter) || !GXIsTexFilter(sampler.magFilter))
            return "sampler.filter";
    }
    for (uint32_t i = 0; i < blend.numBlends; ++i)
    {
        const MaterialAsset::Blend& b = blend.pBlends[i];
        if (b.tevStage >= GX_MAX_TEVSTAGE)
            return "blend.tevStage";
        // A stage may name a real map, no map, or no map with the disable flag. A real map number
        // combined with the disable flag is refused.
        if (b.texMap >= GX_MAX_TEXMAP && b.texMap != GX_TEXMAP_NULL && b.texMap != (GX_TEXMAP_NULL | GX_TEX_DISABLE))
            return "blend.texMap";
        if (b.texCoord >= GX_MAX_TEXCOORD && b.texCoord != GX_TEXCOORD_NULL)
            return "blend.texCoord";
        if (b.outputReg >= GX_MAX_TEVREG || b.alphaOutputReg >= GX_MAX_TEVREG)
            return "blend.outputReg";
        if (!GXIsChannelID(b.channel))
            return "blend.channel";
        if (!GXIsTevSwapSel(b.rasterSwap) || !GXIsTevSwapSel(b.textureSwap))
            return "blend.swap";
        if (!GXIsTevKColorSel(b.kColor) || !GXIsTevKAlphaSel(b.kAlpha))
            return "blend.kColor";
        // The four colour inputs and four alpha inputs are checked in pairs, so a bad alpha input
        // is also reported as blend.color.
        for (int k = 0; k < 4; ++k)
            if (!GXIsTevColorArg(b.color[k]) || !GXIsTevAlphaArg(b.alpha[k]))
                return "blend.color";
        if (!GXIsTevOp(b.colorOp) || !GXIsTevOp(b.alphaOp))
            return "blend.colorOp";
        if (!GXIsTevBias(b.colorTevBias) || !GXIsTevBias(b.alphaTevBias) || !GXIsTevScale(b.colorTevScale) ||
            !GXIsTevScale(b.alphaTevScale))
            return "blend.tevBias";
    }
    for (uint32_t i = 0; i < blend.numUVModifiers; ++i)
        if (!GXIsLoadablePTTexMtx(blend.pUVModifiers[i].texPtMatrix))
            return "uvModifier.texPtMatrix";
    return nullptr;
}

// Rounds up to the next multiple of 16: 0 stays 0, 20 becomes 32 and 32 stays 32.
void Align(uint32_t* pSize)
{
    *pSize = (*pSize + 15u) & ~15u;
}
} // namespace

MaterialAsset::MaterialAsset()
    : m_RenderStage(Renderer::RenderStage_Opaque), m_RenderPosition(0.0f), m_pDataBlock(nullptr),
      m_pMaterialBlend(nullptr), m_pShader(nullptr)
{
}

MaterialAsset::~MaterialAsset()
{
    Unload();
}

// Returns 1 when the material is usable and 0 when the file is refused. A refusal leaves the block
// pointers as they were, since LoadBlock assigns them only after its last check.
int MaterialAsset::Load(IInputStream* pInputStream)
{
    // The scope lasts until Load returns, so the allocations made in LoadBlock fall inside it.
    AllocationScope scope(MemoryManager::Instance()->GetCurrentHeap()->GetHeapID(), "MaterialAsset");

    uint8_t raw[FILE_HEADER_SIZE];
    if (pInputStream->Read(raw, FILE_HEADER_SIZE) != FILE_HEADER_SIZE)
    {
        StatusPrintf(SU_Engine, SI_Error, "MaterialAsset %s: the file is shorter than its header\n", GetName());
        return 0;
    }
    BigEndianCursor header(raw, FILE_HEADER_SIZE);
    // The numeric fields add up to 4 + 2 + 10 = 16 bytes and the name follows directly, so the
    // struct needs no padding. The static_assert below depends on that, and the header size check
    // uses sizeof this struct.
    struct
    {
        uint32_t totalSize;
        uint16_t sizeofMaterialBlend;
        uint8_t  fileId, version, sizeofMaterialHeader, sizeofRenderStates, sizeofParameterDesc, sizeofBlendBlock,
            sizeofChannelDesc, sizeofTexCoordGen, sizeofSamplerStates, sizeofUVModifier;
        char shader[SHADER_NAME_LENGTH];
    } fileHeader;
    fileHeader.totalSize = header.U32();
    fileHeader.sizeofMaterialBlend = header.U16();
    fileHeader.fileId = header.U8();
    fileHeader.version = header.U8();
    fileHeader.sizeofMaterialHeader = header.U8();
    fileHeader.sizeofRenderStates = header.U8();
    fileHeader.sizeofParameterDesc = header.U8();
    fileHeader.sizeofBlendBlock = header.U8();
    fileHeader.sizeofChannelDesc = header.U8();
    fileHeader.sizeofTexCoordGen = header.U8();
    fileHeader.sizeofSamplerStates = header.U8();
    fileHeader.sizeofUVModifier = header.U8();
    header.Text(fileHeader.shader, SHADER_NAME_LENGTH);

    // A file of another layout would be read at the wrong places: every mismatch refuses it.
    const uint8_t fileId = FILE_ID;
    const uint8_t version = FILE_VERSION;
    VX_ASSERT(fileId == fileHeader.fileId, "Invalid material file");
    // The refusal is a separate test, so it does not depend on what VX_ASSERT does.
    if (fileId != fileHeader.fileId)
        return 0;
    VX_ASSERT(version == fileHeader.version, "Invalid material version: %u when %u was expected",
              (unsigned int)fileHeader.version, (unsigned int)version);
    if (version != fileHeader.version)
        return 0;

    // The record kinds as the file lays them out; the assert texts name them as the converter does.
    typedef char RenderStates[FILE_RENDER_STATES_SIZE];
    // Inside Load these names hide the class's structs, so sizeof(Blend) is the record's length in
    // the file. In LoadBlock the same expression gives the size in memory, which may differ.
    typedef char ParameterDesc[FILE_PARAMETER_DESC_SIZE];
    typedef char Blend[FILE_BLEND_SIZE];
    typedef char ChannelDesc[FILE_CHANNEL_DESC_SIZE];
    typedef char TexCoordGen[FILE_TEX_COORD_GEN_SIZE];
    typedef char SamplerStates[FILE_SAMPLER_STATES_SIZE];
    typedef char UVModifier[FILE_UV_MODIFIER_SIZE];
    typedef char MaterialBlend[FILE_MATERIAL_BLEND_SIZE];
    static_assert(sizeof(fileHeader) == FILE_HEADER_SIZE, "the header as read is the header as written");
// Expands to an assert and a return, so it fits only a function returning int and is used without
// a semicolon. The record's name goes in twice, once as a type or variable and once as message
// text.
#define MATERIAL_SIZE_CHECK(record, field, name)                                                                   \
    VX_ASSERT(sizeof(record) == fileHeader.field,                                                                  \
              name " struct size (%d) does not match what was written in the converter (%d)", (int)sizeof(record), \
              (int)fileHeader.field);                                                                              \
    if (sizeof(record) != fileHeader.field)                                                                        \
        return 0;
    MATERIAL_SIZE_CHECK(fileHeader, sizeofMaterialHeader, "MaterialHeader")
    MATERIAL_SIZE_CHECK(RenderStates, sizeofRenderStates, "RenderStates")
    MATERIAL_SIZE_CHECK(ParameterDesc, sizeofParameterDesc, "ParameterDesc")
    MATERIAL_SIZE_CHECK(Blend, sizeofBlendBlock, "BlendBlock")
    MATERIAL_SIZE_CHECK(ChannelDesc, sizeofChannelDesc, "ChannelDesc")
    MATERIAL_SIZE_CHECK(TexCoordGen, sizeofTexCoordGen, "TexCoordGen")
    MATERIAL_SIZE_CHECK(SamplerStates, sizeofSamplerStates, "SamplerStates")
    MATERIAL_SIZE_CHECK(UVModifier, sizeofUVModifier, "UVModifier")
    MATERIAL_SIZE_CHECK(MaterialBlend, sizeofMaterialBlend, "MaterialBlend")
#undef MATERIAL_SIZE_CHECK
    return LoadBlock(pInputStream, fileHeader.totalSize, fileHeader.shader);
}

// totalSize counts the blend record and what follows it, not the header. The stream must stand
// just behind the header.
int MaterialAsset::LoadBlock(IInputStream* pInputStream, uint32_t totalSize, const char* pShaderName)
{
    // The blend record gives the counts; they fix how long the rest must be.
    uint8_t blendRaw[FILE_MATERIAL_BLEND_SIZE];
    // Testing the size first also keeps the subtraction further down from wrapping below zero.
    if (totalSize < FILE_MATERIAL_BLEND_SIZE ||
        pInputStream->Read(blendRaw, FILE_MATERIAL_BLEND_SIZE) != FILE_MATERIAL_BLEND_SIZE)
    {
        StatusPrintf(SU_Engine, SI_Error, "MaterialAsset %s: the file ends inside its blend record\n", GetName());
        return 0;
    }
    MaterialBlend blend;
    BigEndianCursor blendIn(blendRaw, FILE_MATERIAL_BLEND_SIZE);
    ReadMaterialBlend(&blendIn, &blend);
    // The file carries all NUM_UV_MODIFIERS modifier records whatever numUVModifiers says, so only
    // samplers, blends and parameters scale with their counts. With 2 samplers and 3 blends, those
    // parts take two sampler records and three blend records.
    uint32_t restSize = blend.numSamplers * FILE_SAMPLER_STATES_SIZE + blend.numBlends * FILE_BLEND_SIZE +
                        NUM_UV_MODIFIERS * FILE_UV_MODIFIER_SIZE + blend.numParameterDescs * FILE_PARAMETER_DESC_SIZE;
    // Only a shortage is refused. Bytes beyond the needed size are accepted and stay unread in the
    // stream.
    if (totalSize - FILE_MATERIAL_BLEND_SIZE < restSize)
    {
        StatusPrintf(SU_Engine, SI_Error, "MaterialAsset %s: its counts need %u bytes; the file has %u\n", GetName(),
                     FILE_MATERIAL_BLEND_SIZE + restSize, totalSize);
        return 0;
    }

    // Plans the block in memory: the blend, then samplers, blends, modifiers and parameters, each
    // array starting at a multiple of 16 from the block's start. These sizes are those of the
    // structs, not of the file records; a sampler, for example, also holds a texture handle.
    uint32_t samplersOffset = sizeof(MaterialBlend);
    Align(&samplersOffset);
    uint32_t blendsOffset = samplersOffset + blend.numSamplers * (uint32_t)sizeof(SamplerStates);
    Align(&blendsOffset);
    uint32_t uvOffset = blendsOffset + blend.numBlends * (uint32_t)sizeof(Blend);
    Align(&uvOffset);
    uint32_t parametersOffset = uvOffset + NUM_UV_MODIFIERS * (uint32_t)sizeof(UVModifier);
    Align(&parametersOffset);
    uint32_t blockSize = parametersOffset + blend.numParameterDescs * (uint32_t)sizeof(ParameterDesc);

    // Two buffers are needed because file records and structs differ: pRest holds the raw bytes
    // for a short time, while pBlock becomes the asset's data.
    uint8_t* pRest = static_cast<uint8_t*>(VXmalloc(restSize, __FILE__, __LINE__));
    uint8_t* pBlock = static_cast<uint8_t*>(VXmalloc(blockSize, __FILE__, __LINE__));
    // Either allocation may have failed alone, so the one that succeeded is freed before giving
    // up.
    if (pRest == nullptr || pBlock == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "MaterialAsset %s: no memory for %u bytes\n", GetName(), blockSize);
        if (pRest != nullptr)
            VXfree(pRest);
        if (pBlock != nullptr)
            VXfree(pBlock);
        return 0;
    }
    if (pInputStream->Read(pRest, (int)restSize) != (int)restSize)
    {
        StatusPrintf(SU_Engine, SI_Error, "MaterialAsset %s: the file ends inside its records\n", GetName());
        VXfree(pRest);
        VXfree(pBlock);
        return 0;
    }

    // Clears the alignment gaps and any struct padding as well, so the block holds no leftover
    // bytes.
    memset(pBlock, 0, blockSize);
    MaterialBlend* pBlend = reinterpret_cast<MaterialBlend*>(pBlock);
    *pBlend = blend;
    // The pointers are set after the copy, which would otherwise overwrite them with the unset
    // ones from the local blend. They point into the same block, so one free releases everything.
    pBlend->pSamplerStates = reinterpret_cast<SamplerStates*>(pBlock + samplersOffset);
    pBlend->pBlends = reinterpret_cast<Blend*>(pBlock + blendsOffset);
    pBlend->pUVModifiers = reinterpret_cast<UVModifier*>(pBlock + uvOffset);
    pBlend->pParameterDescs = reinterpret_cast<ParameterDesc*>(pBlock + parametersOffset);
    // One cursor runs through all four groups, so the loops must keep the file's order: samplers,
    // blends, modifiers, parameters.
    BigEndianCursor in(pRest, restSize);
    for (uint32_t i = 0; i < blend.numSamplers; ++i)
        ReadSampler(&in, &pBlend->pSamplerStates[i]);
    for (uint32_t i = 0; i < blend.numBlends; ++i)
        ReadBlend(&in, &pBlend->pBlends[i]);
    for (uint32_t i = 0; i < NUM_UV_MODIFIERS; ++i)
        ReadUVModifier(&in, &pBlend->pUVModifiers[i]);
    for (uint32_t i = 0; i < blend.numParameterDescs; ++i)
        ReadParameter(&in, &pBlend->pParameterDescs[i]);
    // Names and numbers have been copied into the block by now, so nothing points into the raw
    // bytes any more.
    VXfree(pRest);

    // Counts and slot numbers go to the hardware as indices into its register files.
    const char* pBadField = FindBadIndex(*pBlend);
    if (pBadField != nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "MaterialAsset %s: %s is out of the hardware's range\n", GetName(),
                     pBadField);
        // The members have not been assigned yet, so freeing the block here leaves no dangling
        // pointer behind.
        VXfree(pBlock);
        return 0;
    }

    // From here on the asset owns the block, and Unload frees it.
    m_pDataBlock = pBlock;
    m_pMaterialBlend = pBlend;

    Database* pDatabase = Core::GetDatabase();
    for (uint8_t i = 0; i < blend.numSamplers; ++i)
    {
        SamplerStates& sampler = pBlend->pSamplerStates[i];
        // A missing texture does not fail the load. The null handle stays in the sampler, and
        // HasAllDependencies answers 0 for as long as it is there.
        AssetHandle* pAssetHandle =
            pDatabase != nullptr ? pDatabase->GetAssetHandle(sampler.textureName, TextureAsset::Type.Id, 1) : nullptr;
        VX_ASSERT(pAssetHandle, "material %s Cannot find texture '%s.texture'.", GetName(), sampler.textureName);
        sampler.pTextureHandle = pAssetHandle;
    }

    // The result may be null; the forwarding methods below test for that and then do nothing.
    m_pShader = WiiShaderManager::Instance()->GetShader(pShaderName);
    // Needs m_pMaterialBlend, which is why it comes after the assignment above. Only blend mode 1
    // selects the transparency stage. This replaces a stage set earlier, so SetRenderOrder has to
    // be called after loading to take effect.
    m_RenderStage = IsSemiTransparent() == 1 ? Renderer::RenderStage_Transparency : Renderer::RenderStage_Opaque;
    return 1;
}

int MaterialAsset::HasAllDependencies()
{
    // Without a loaded block there are no textures to wait for, so the answer is yes.
    if (m_pMaterialBlend == nullptr)
        return 1;
    for (uint32_t i = 0; i < m_pMaterialBlend->numSamplers; ++i)
    {
        AssetHandle* pHandle = m_pMaterialBlend->pSamplerStates[i].pTextureHandle;
        // A texture that was not found counts the same as one still loading.
        if (pHandle == nullptr || !pHandle->IsAssetLoaded())
            return 0;
    }
    return 1;
}

void MaterialAsset::Unload()
{
    // The samplers, blends, modifiers and parameters lie in this block, so pointers to them end
    // here too. Clearing both members lets a second call, such as the destructor's, find nothing
    // to free.
    if (m_pDataBlock != nullptr)
        VXfree(m_pDataBlock);
    m_pDataBlock = nullptr;
    m_pMaterialBlend = nullptr;
}

void MaterialAsset::SetStates(AssetHandle* pModel, AssetHandle* pMaterial)
{
    // Like the other forwarding methods below, this is a silent no-op while there is no shader.
    if (m_pShader != nullptr)
        m_pShader->SetMaterial(pModel, pMaterial);
}

void MaterialAsset::SetMatrices(const Matrix* pWorld)
{
    if (m_pShader != nullptr)
        m_pShader->SetMatrices(pWorld);
}

void MaterialAsset::SetLights(LightContainer* pLights, const Matrix* pLocalToWorld)
{
    if (m_pShader != nullptr)
        m_pShader->SetLights(pLights, pLocalToWorld);
}

void MaterialAsset::SetSkinning(GpuSurfaceSkin* pSkin)
{
    if (m_pShader != nullptr)
        m_pShader->SetSkinning(pSkin);
}

void MaterialAsset::SetParameter(const char* pName, const void* pData, uint32_t size)
{
    if (m_pShader != nullptr)
        m_pShader->SetParameter(pName, pData, size);
}

void MaterialAsset::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    if (m_pShader != nullptr)
        m_pShader->Draw(pSurface, cullSubSurfaces);
}

int MaterialAsset::IsSemiTransparent() const
{
    // Returns the blend mode itself rather than 0 or 1, so a caller that wants plain blending
    // compares with 1, as LoadBlock does.
    return m_pMaterialBlend != nullptr ? (int)m_pMaterialBlend->renderStates.alphaBlend : 0;
}

void MaterialAsset::SetRenderOrder(Renderer::RenderStage stage, float position)
{
    // Holds until the next successful load, which chooses the stage again but leaves the position
    // alone.
    m_RenderStage = stage;
    m_RenderPosition = position;
}

void MaterialAsset::GetUVModifier(Matrix* pOut, GXPTTexMtx* pSlot, uint32_t index) const
{
    Engine* pEngine = Core::GetEngine();
    // Without an engine both times are 0: nothing scrolls, turns or advances, and the tiling stays
    // where it was.
    float t = pEngine != nullptr ? pEngine->GetTimestamp() : 0.0f;
    float dt = pEngine != nullptr ? pEngine->GetDeltaSeconds() : 0.0f;
    GetUVModifier(pOut, pSlot, index, t, dt);
}

void MaterialAsset::GetUVModifier(Matrix* pOut, GXPTTexMtx* pSlot, uint32_t index, float totalSeconds,
                                  float deltaSeconds) const
{
    // A material that is not loaded, or an index beyond the modifier table, gets a matrix that
    // changes nothing.
    if (m_pMaterialBlend == nullptr || index >= NUM_UV_MODIFIERS)
    {
        pOut->SetIdentity();
        *pSlot = GX_PTIDENTITY;
        return;
    }
    // The reference is writable although the method is const, because the records lie behind a
    // pointer. Each call advances the tiling by deltaSeconds, so two calls in a frame move it
    // twice. Scroll and rotation come from totalSeconds and do not depend on the number of calls.
    UVModifier& m = m_pMaterialBlend->pUVModifiers[index];
    // The two axes scroll with opposite signs: at speed 0.5 on both, after 2 seconds the u offset
    // is -1 and the v offset is 1.
    float uOff = m.uSpeed * -totalSeconds;
    float vOff = m.vSpeed * totalSeconds;

    // The direction gives the sign of the change, and 0 stops it. With minimum 1, speed 0.5,
    // direction 1 and a step of 0.1 seconds, the increment grows by 0.05 and the first tile value
    // is 1.05.
    m.uTileInc += (float)m.uTileDirection * m.uTileSpeed * deltaSeconds;
    m.vTileInc += (float)m.vTileDirection * m.vTileSpeed * deltaSeconds;
    float uTile = m.uTileMin + m.uTileInc;
    float vTile = m.vTileMin + m.vTileInc;

    // A type that is neither loop nor ping-pong skips both branches, so its tiling has no limit.
    if (m.tileSpeedType == TileSpeedType_Loop)
    {
        if (uTile > m.uTileMax)
        {
            // With limits 1 and 3, a value of 3.25 is shown as 1.25, and the zeroed increment
            // makes the next call count from the minimum again.
            uTile = m.uTileMin + (uTile - m.uTileMax);
            m.uTileInc = 0.0f;
        }
        if (vTile > m.vTileMax)
        {
            vTile = m.vTileMin + (vTile - m.vTileMax);
            m.vTileInc = 0.0f;
        }
    }
    else if (m.tileSpeedType == TileSpeedType_PingPong)
    {
        if (uTile > m.uTileMax)
        {
            // The overshoot is reflected at the limit: with limits 1 and 3, a value of 3.25
            // becomes 2.75. The increment is rewritten to 1.75 to match, and the direction turns
            // so that the next call moves down from there.
            uTile = m.uTileMax - (uTile - m.uTileMax);
            m.uTileInc = uTile - m.uTileMin;
            m.uTileDirection = -1;
        }
        else if (uTile < m.uTileMin)
        {
            uTile = m.uTileMin + (m.uTileMin - uTile);
            m.uTileInc = 0.0f;
            m.uTileDirection = 1;
        }
        // The v axis keeps its own increment and direction, so the two axes can turn back at
        // different times.
        if (vTile > m.vTileMax)
        {
            vTile = m.vTileMax - (vTile - m.vTileMax);
            m.vTileInc = vTile - m.vTileMin;
            m.vTileDirection = -1;
        }
        else if (vTile < m.vTileMin)
        {
            vTile = m.vTileMin + (m.vTileMin - vTile);
            m.vTileInc = 0.0f;
            m.vTileDirection = 1;
        }
    }

    *pSlot = (GXPTTexMtx)m.texPtMatrix;
    // Without rotation the matrix is written directly as s' = uTile * s + uOff and t' = vTile * t
    // + vOff. With tiling 2 and offset -0.25, s = 0.5 gives 0.75. The scroll is not scaled by the
    // tiling here.
    if (m.wSpeed == 0.0f)
    {
        Mtx& r = pOut->matrix;
        r[0][0] = uTile; r[0][1] = 0.0f; r[0][2] = 0.0f; r[0][3] = uOff;
        r[1][0] = 0.0f; r[1][1] = vTile; r[1][2] = 0.0f; r[1][3] = vOff;
        r[2][0] = 0.0f; r[2][1] = 0.0f; r[2][2] = 1.0f; r[2][3] = 0.0f;
        return;
    }

    // The angle is worked out from the total time on each call, so rounding errors do not build up
    // from frame to frame.
    float w = Math::WrapAngle(m.wSpeed * totalSeconds);
    // (s, t) -> (2s - 1, 1 - 2t), the rotation, the scroll, the rotation again, back to texture
    // space, then the tiling.
    Matrix toCentered;
    // Moves the texture's centre to the origin, since a rotation turns about the origin: (0.5,
    // 0.5) goes to (0, 0), (0, 0) to (-1, 1) and (1, 1) to (1, -1).
    toCentered.SetIdentity();
    toCentered.matrix[0][0] = 2.0f;
    toCentered.matrix[0][3] = -1.0f;
    toCentered.matrix[1][1] = -2.0f;
    toCentered.matrix[1][3] = 1.0f;
    Matrix rotation;
    // The same rotation is used before and after the scroll, so with no scroll the texture turns
    // by twice this angle.
    Math::RotationZ(&rotation, w);
    Matrix scroll;
    scroll.SetIdentity();
    scroll.matrix[0][3] = uOff;
    scroll.matrix[1][3] = vOff;
    Matrix tiling;
    Math::Scale(&tiling, Vector(uTile, vTile, 1.0f));

    // The factors are multiplied in the order the steps apply, and rotation and scroll do not
    // commute, so swapping lines changes the picture. The middle calls pass result as both input
    // and output, which Multiply has to support.
    Matrix result;
    Math::Multiply(&result, toCentered, rotation);
    Math::Multiply(&result, result, scroll);
    Math::Multiply(&result, result, rotation);
    Math::Multiply(&result, result, Math::TextureMatrix);
    Math::Multiply(pOut, result, tiling);
}
