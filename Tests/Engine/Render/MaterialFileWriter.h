// Writers of the texture and material files as the converter lays them out (big-endian, records
// back to back), for tests, fuzz seeds and benchmarks. Header fields can be spoiled on purpose.
#pragma once

#include "Engine/Render/MaterialAsset.h"
#include "Tests/Engine/Data/LoadedAsset.h"
#include "Engine/Render/TextureAsset.h"

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace MaterialFiles
{
// Builds big-endian byte images of texture and material files in memory and feeds such bytes to an
// asset's loader. A test fills a plain struct, spoils header fields if it wants a broken file, and
// passes it to the matching Write, which lays out header and records field by field through a
// growing byte buffer. Record sizes in the headers are only written as data, so changing them
// never changes the layout that follows. LoadAsset wraps the finished bytes in a memory stream and
// runs the asset's own Load on them.
class BigEndianWriter
{
public:
    // Keeps the low 8 bits only. The wider writers rely on this: U16(0x1234) passes 0x12 and then
    // 0x1234, which is stored as 0x34.
    void U8(uint32_t v) { m_Bytes.push_back((uint8_t)v); }
    void U16(uint32_t v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(v >> 16);
        U16(v);
    }
    // Copies the bit pattern instead of converting the value, so 1.0f goes out as 3F 80 00 00.
    void F32(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        U32(v);
    }
    // Writes exactly length bytes, filling with zeros after the text. Text of length characters or
    // more is cut and gets no terminator.
    void Text(const char* pText, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            U8(i < strlen(pText) ? (uint8_t)pText[i] : 0);
    }
    // The filler is not zero, so a reader that took padding for a field would see 0xEE bytes
    // rather than a harmless-looking 0.
    void Pad(size_t count) { m_Bytes.insert(m_Bytes.end(), count, 0xEE); }
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_Bytes.insert(m_Bytes.end(), b, b + n);
    }
    std::vector<uint8_t>& Get() { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

struct TextureFile
{
    uint16_t             width = 8;
    uint16_t             height = 8;
    uint8_t              format = TextureAsset::FORMAT_COMPRESSED;
    uint8_t              mipLevels = 1;
    uint8_t              fileId = TextureAsset::FILE_ID;
    uint8_t              version = TextureAsset::FILE_VERSION;
    uint8_t              mySize = TextureAsset::FILE_HEADER_SIZE;
    // Any value from 0 up replaces the size, so 0 itself can be written as a spoiled size.
    int64_t              totalSizeOverride = -1;   // -1: the data's size
    std::vector<uint8_t> data;                     // palette first for format 2
};

inline std::vector<uint8_t> Write(const TextureFile& t)
{
    BigEndianWriter w;
    // The size counts the data alone, without the 16 header bytes: 4 + 2 + 2, five single bytes
    // and 3 of padding.
    w.U32(t.totalSizeOverride >= 0 ? (uint32_t)t.totalSizeOverride : (uint32_t)t.data.size());
    w.U16(t.width);
    w.U16(t.height);
    w.U8(t.fileId);
    w.U8(t.version);
    w.U8(t.mySize);
    w.U8(t.format);
    w.U8(t.mipLevels);
    w.Pad(3);
    w.Bytes(t.data.data(), t.data.size());
    return w.Get();
}

struct MaterialFile
{
    MaterialFile()
    {
        // Zeroing first leaves every count, texgen and konst colour at 0, so only fields that need
        // another value are set below.
        memset(&blend, 0, sizeof(blend));
        blend.renderStates = {GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_CULL_NONE, GX_LEQUAL, GX_ALWAYS, GX_BM_NONE, 1, 1, 0};
        for (int i = 0; i < 2; ++i)
        {
            blend.channel[i] = {(uint32_t)(GX_COLOR0 + i), {GX_SRC_REG, GX_SRC_VTX}, 0};
            blend.alphaChannel[i] = {(uint32_t)(GX_ALPHA0 + i), {GX_SRC_REG, GX_SRC_VTX}, 0};
        }
        // One past the last konst colour index, so it selects none of them.
        blend.rimLightColorIndex = GX_MAX_KCOLOR;
        blend.normalScale = 1.0f;
        memset(uvModifiers, 0, sizeof(uvModifiers));
        for (MaterialAsset::UVModifier& m : uvModifiers)
        {
            // A tile count of 1 in both directions leaves the texture undivided; the speeds stay 0
            // from the memset.
            m.uTileMin = m.vTileMin = m.uTileMax = m.vTileMax = 1.0f;
            m.uTileDirection = m.vTileDirection = 1;
            m.texPtMatrix = GX_PTIDENTITY;
        }
    }

    // One stage showing the raster colour, alpha included.
    void AddPassColorStage()
    {
        MaterialAsset::Blend b;
        memset(&b, 0, sizeof(b));
        // Taken before the push, so stages number themselves in order: the first gets 0, the
        // second 1.
        b.tevStage = (uint32_t)blends.size();
        b.texCoord = GX_TEXCOORD_NULL;
        b.texMap = GX_TEXMAP_NULL;
        b.channel = GX_COLOR0A0;
        // A stage computes d + (1 - c) * a + c * b. With a, b and c at zero only d is left, which
        // is the raster colour here and the raster alpha on the next line. The operation, bias,
        // scale and output register stay 0 from the memset: add, no bias, scale 1, previous
        // register.
        b.color[0] = GX_CC_ZERO; b.color[1] = GX_CC_ZERO; b.color[2] = GX_CC_ZERO; b.color[3] = GX_CC_RASC;
        b.alpha[0] = GX_CA_ZERO; b.alpha[1] = GX_CA_ZERO; b.alpha[2] = GX_CA_ZERO; b.alpha[3] = GX_CA_RASA;
        b.colorClamp = b.alphaClamp = 1;
        b.kColor = GX_TEV_KCSEL_1;
        b.kAlpha = GX_TEV_KASEL_1;
        blends.push_back(b);
    }

    MaterialAsset::MaterialBlend               blend;   // counts are taken from the vectors below
    std::vector<MaterialAsset::SamplerStates>  samplers;
    std::vector<MaterialAsset::Blend>          blends;
    MaterialAsset::UVModifier                  uvModifiers[MaterialAsset::NUM_UV_MODIFIERS];
    std::vector<MaterialAsset::ParameterDesc>  parameters;
    std::string                                shader = "DefaultIcon";
    uint8_t  fileId = MaterialAsset::FILE_ID;
    uint8_t  version = MaterialAsset::FILE_VERSION;
    // Record sizes in the header's order: header, render states, parameter, blend, channel, texgen,
    // sampler, UV modifier, then the blend record's.
    uint32_t sizes[9] = {80, 28, 48, 108, 16, 20, 88, 60, 316};
    // Zero or more replaces the body size in the header; the body itself stays as it is.
    int64_t  totalSizeOverride = -1;
    int      countsFromBlend = 0;   // 1: write blend's counts as they are, not the vectors'
};

inline void WriteChannel(BigEndianWriter& w, const MaterialAsset::ChannelDesc& c)
{
    w.U32(c.channel);
    w.U32(c.inputReg[0]);
    w.U32(c.inputReg[1]);
    w.U8(c.enable);
    w.Pad(3);
}

// Writes an 80-byte header and then the body: the blend record, samplers, stages, UV modifiers and
// parameters. That order differs from the order of the record sizes in the header, so the two must
// not be mixed up when a record is added.
inline std::vector<uint8_t> Write(const MaterialFile& m)
{
    BigEndianWriter body;
    const MaterialAsset::MaterialBlend& b = m.blend;
    const MaterialAsset::RenderStates& rs = b.renderStates;
    // The blend record starts here and takes 316 bytes. Its fixed fields make 140: render states
    // 28, four channels 64, filler words 16, rim light 12, two floats 8, the normal flag 4 and the
    // counts 8. The texgens and konst colours fill the other 176.
    body.U32(rs.sourceBlend); body.U32(rs.destinationBlend); body.U32(rs.cullMode); body.U32(rs.zFunction);
    body.U32(rs.alphaTest); body.U32(rs.alphaBlend);
    body.U8(rs.zWriteEnable); body.U8(rs.zEnable); body.U8(rs.alphaRef); body.Pad(1);
    for (const MaterialAsset::TexCoordGen& g : b.texCoordGen)
    {
        body.U32(g.texCoord); body.U32(g.texGenType); body.U32(g.sourceTexCoord); body.U32(g.texMatrix);
        body.U32(g.texPtMatrix);
    }
    for (const MaterialAsset::ChannelDesc& c : b.channel)
        WriteChannel(body, c);
    for (const MaterialAsset::ChannelDesc& c : b.alphaChannel)
        WriteChannel(body, c);
    // Fixed words that hold 16 bytes of the record's place; nothing in blend feeds them.
    body.U32(0xDEADBEEF); body.U32(0xDEADBEEF); body.U32(0xDEADBEEF); body.U32(0xDEADBEEF);
    body.U32(b.rimLightMatrix); body.U32(b.rimLightAttr); body.U32(b.rimLightColorIndex);
    body.F32(b.normalScale); body.F32(b.shininess);
    for (const GXColor& k : b.kColor)
    {
        body.U8(k.r); body.U8(k.g); body.U8(k.b); body.U8(k.a);
    }
    body.U32(b.requiredNormal);
    // These two counts come from blend in either mode, so a test has to set them itself.
    body.U8(b.numTexGens); body.U8(b.numChans);
    // Each count is one byte, so a vector of 256 entries would be written as 0.
    body.U8(m.countsFromBlend ? b.numBlends : m.blends.size());
    body.U8(m.countsFromBlend ? b.numParameterDescs : m.parameters.size());
    body.U8(m.countsFromBlend ? b.numSamplers : m.samplers.size());
    // The count is written as blend has it, while the loop further down writes the whole
    // uvModifiers array whatever the count says.
    body.U8(b.numUVModifiers); body.U8(b.needLights); body.Pad(1);

    for (const MaterialAsset::SamplerStates& s : m.samplers)
    {
        body.U32(s.addressU); body.U32(s.addressV); body.U32(s.magFilter); body.U32(s.minFilter); body.U32(s.texMap);
        body.F32(s.mipMapLodBias);
        body.Text(s.textureName, 64);
    }
    for (const MaterialAsset::Blend& x : m.blends)
    {
        // One stage takes 108 bytes: eight words, four colour inputs, two words, four alpha
        // inputs, four words, two clamp bytes with 2 of padding, and four words.
        body.U32(x.tevStage); body.U32(x.rasterSwap); body.U32(x.textureSwap); body.U32(x.texCoord);
        body.U32(x.texMap); body.U32(x.texMatrix); body.U32(x.texPtMatrix); body.U32(x.channel);
        for (uint32_t a : x.color) body.U32(a);
        body.U32(x.colorOp); body.U32(x.outputReg);
        for (uint32_t a : x.alpha) body.U32(a);
        body.U32(x.alphaOp); body.U32(x.alphaOutputReg); body.U32(x.kColor); body.U32(x.kAlpha);
        body.U8(x.colorClamp); body.U8(x.alphaClamp); body.Pad(2);
        body.U32(x.colorTevBias); body.U32(x.colorTevScale); body.U32(x.alphaTevBias); body.U32(x.alphaTevScale);
    }
    for (const MaterialAsset::UVModifier& u : m.uvModifiers)
    {
        body.F32(u.uTileMin); body.F32(u.vTileMin); body.F32(u.uTileMax); body.F32(u.vTileMax);
        body.F32(u.uTileSpeed); body.F32(u.vTileSpeed); body.F32(u.uSpeed); body.F32(u.vSpeed); body.F32(u.wSpeed);
        body.F32(u.uTileInc); body.F32(u.vTileInc); body.U32((uint32_t)u.uTileDirection);
        body.U32((uint32_t)u.vTileDirection); body.U32(u.tileSpeedType); body.U32(u.texPtMatrix);
    }
    for (const MaterialAsset::ParameterDesc& p : m.parameters)
    {
        for (float v : p.value) body.F32(v);
        body.Text(p.name, 32);
    }

    // The header comes second because its first field is the size of the finished body. One stage
    // without samplers or parameters gives 316 + 108 bytes plus 60 for each UV modifier.
    BigEndianWriter w;
    w.U32(m.totalSizeOverride >= 0 ? (uint32_t)m.totalSizeOverride : (uint32_t)body.Get().size());
    // The blend record's size gets 16 bits because 316 does not fit in the single byte the other
    // eight sizes have.
    w.U16(m.sizes[8]);
    w.U8(m.fileId);
    w.U8(m.version);
    for (int i = 0; i < 8; ++i)
        w.U8(m.sizes[i]);
    w.Text(m.shader.c_str(), 64);
    w.Bytes(body.Get().data(), body.Get().size());
    return w.Get();
}

// An icon material that shows the raster colour as it is (what the icon's colour makes it), depth off.
inline MaterialFile IconColourMaterial()
{
    MaterialFile file;
    file.shader = "DefaultIcon";
    file.blend.renderStates.zEnable = 0;
    // AddPassColorStage does not touch the channel count and Write takes it from blend, so it is
    // set here; the stage reads GX_COLOR0A0, the first channel.
    file.blend.numChans = 1;
    file.AddPassColorStage();
    return file;
}

inline MaterialAsset::SamplerStates Sampler(const char* pTexture, uint32_t texMap, uint32_t minFilter)
{
    MaterialAsset::SamplerStates s;
    memset(&s, 0, sizeof(s));
    s.addressU = s.addressV = GX_CLAMP;
    s.magFilter = GX_LINEAR;
    s.minFilter = minFilter;
    s.texMap = texMap;
    // Stops one short of the array, so the zeroed last byte stays as terminator and a longer name
    // is cut.
    strncpy(s.textureName, pTexture, sizeof(s.textureName) - 1);
    return s;
}

inline MaterialAsset::ParameterDesc Parameter(const char* pName, float x, float y, float z, float w)
{
    MaterialAsset::ParameterDesc p;
    memset(&p, 0, sizeof(p));
    p.value[0] = x; p.value[1] = y; p.value[2] = z; p.value[3] = w;
    strncpy(p.name, pName, sizeof(p.name) - 1);
    return p;
}
// Loads an asset from the bytes of a file, as the loader thread hands it its stream.
inline int LoadAsset(Asset& asset, const std::vector<uint8_t>& bytes, const char* pName)
{
    // The stream lives only until this function returns, and it must be filled before Load reads
    // it. The result is Load's own, which the tests compare with 1.
    MemoryInputStream stream;
    FillMemoryStream(stream, bytes.data(), bytes.size());
    asset.SetName(pName);
    return asset.Load(&stream);
}
} // namespace MaterialFiles
