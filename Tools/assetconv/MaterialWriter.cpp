/*
 * Compiles a line-based material description into a big-endian binary file: an 80-byte header and
 * the records behind it. Tables drive the work: each statement kind has a size, a field list and a
 * limit, and each field an offset and a value type. Write splits a line into words, starts from
 * DefaultRecord, applies each assignment with SetField, and has FindBadEnumValue check the
 * finished record before storing it. Layout happens after the last line, in a fixed order, so
 * statements of different kinds may come in any sequence while those of one kind keep theirs.
 */
#include "MaterialWriter.h"

#include "BigEndian.h"

#include "Host/WiiSDK/GXEnumChecks.h"
#include "Host/WiiSDK/GXEnums.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace MaterialWriter
{
const char* const kSyntax =
    "A material description is text, one statement a line; '#' starts a comment:\n"
    "  shader NAME                 the shader class (\"Default\", \"DefaultIcon\", ...)\n"
    "  material FIELD=VALUE ...    fields of the material blend outside its records\n"
    "  renderStates FIELD=VALUE ...\n"
    "  texCoordGen FIELD=VALUE ... one generator each, at most 8\n"
    "  channel FIELD=VALUE ...     colour of channel 0, then of channel 1\n"
    "  alphaChannel FIELD=VALUE ...\n"
    "  sampler FIELD=VALUE ...     textureName is the texture asset's name\n"
    "  blend FIELD=VALUE ...       one TEV stage each, at most 16\n"
    "  uvModifier FIELD=VALUE ...  at most 8\n"
    "  parameter name=NAME value=X,Y,Z,W\n"
    "Fields carry the names of the file's records; a record's fields not given keep their defaults.\n"
    "Values are numbers or the graphics processor's enumeration names (GX_BL_SRCALPHA, ...); a list\n"
    "field (color, alpha, inputReg, kColor0..3, value) takes its values separated by commas. The\n"
    "counts are those of the statements; numChans, when not given, is the number of channels described.\n";

namespace
{
// Sizes in bytes. Write also stores the record sizes in the header, each but kBlendSize in a
// single byte, so a record that grew past 255 bytes would need a wider header field. The field
// tables below give offsets within these sizes, and the two have to change together.
const int kHeaderSize = 80;
const int kBlendSize = 316;
const int kRenderStatesSize = 28;
const int kParameterSize = 48;
const int kStageSize = 108;
const int kChannelSize = 16;
const int kTexGenSize = 20;
const int kSamplerSize = 88;
const int kUVModifierSize = 60;
const int kNumUVModifiers = 8;

enum Kind
{
    Kind_U8,
    Kind_U32,
    Kind_F32,
    Kind_Name // zero-terminated text filling the field
};

// One assignable field. Its offset counts from the start of its own record, not of the file. For
// Kind_Name the count is the field's length in bytes, including the final zero.
struct Field
{
    const char* name;
    int         offset;
    Kind        kind;
    int         count; // values of a list field, 4 bytes apart (1 byte apart for U8)
};

#define QM_ENUM(name) {#name, (long)name}
struct EnumName
{
    const char* name;
    long        value;
};

// ParseNumber searches this table first, whatever the field; nothing here ties a name to the
// fields it suits. A name with the wrong value for its field is caught later by FindBadEnumValue,
// if that field has a check.
const EnumName kEnumNames[] = {
    QM_ENUM(GX_FALSE), QM_ENUM(GX_TRUE), QM_ENUM(GX_DISABLE), QM_ENUM(GX_ENABLE),
    QM_ENUM(GX_VA_PNMTXIDX), QM_ENUM(GX_VA_TEX0MTXIDX), QM_ENUM(GX_VA_TEX1MTXIDX), QM_ENUM(GX_VA_TEX2MTXIDX),
    QM_ENUM(GX_VA_TEX3MTXIDX), QM_ENUM(GX_VA_TEX4MTXIDX), QM_ENUM(GX_VA_TEX5MTXIDX), QM_ENUM(GX_VA_TEX6MTXIDX),
    QM_ENUM(GX_VA_TEX7MTXIDX), QM_ENUM(GX_VA_NRM), QM_ENUM(GX_VA_NBT), QM_ENUM(GX_VA_NULL),
    QM_ENUM(GX_NEVER), QM_ENUM(GX_LESS), QM_ENUM(GX_EQUAL), QM_ENUM(GX_LEQUAL), QM_ENUM(GX_GREATER),
    QM_ENUM(GX_NEQUAL), QM_ENUM(GX_GEQUAL), QM_ENUM(GX_ALWAYS),
    QM_ENUM(GX_BM_NONE), QM_ENUM(GX_BM_BLEND), QM_ENUM(GX_BM_LOGIC), QM_ENUM(GX_BM_SUBTRACT),
    QM_ENUM(GX_BL_ZERO), QM_ENUM(GX_BL_ONE), QM_ENUM(GX_BL_SRCCLR), QM_ENUM(GX_BL_INVSRCCLR),
    QM_ENUM(GX_BL_SRCALPHA), QM_ENUM(GX_BL_INVSRCALPHA), QM_ENUM(GX_BL_DSTALPHA), QM_ENUM(GX_BL_INVDSTALPHA),
    QM_ENUM(GX_BL_DSTCLR), QM_ENUM(GX_BL_INVDSTCLR),
    QM_ENUM(GX_CULL_NONE), QM_ENUM(GX_CULL_FRONT), QM_ENUM(GX_CULL_BACK), QM_ENUM(GX_CULL_ALL),
    QM_ENUM(GX_COLOR0), QM_ENUM(GX_COLOR1), QM_ENUM(GX_ALPHA0), QM_ENUM(GX_ALPHA1), QM_ENUM(GX_COLOR0A0),
    QM_ENUM(GX_COLOR1A1), QM_ENUM(GX_COLOR_ZERO), QM_ENUM(GX_COLOR_NULL),
    QM_ENUM(GX_SRC_REG), QM_ENUM(GX_SRC_VTX),
    QM_ENUM(GX_TEXCOORD0), QM_ENUM(GX_TEXCOORD1), QM_ENUM(GX_TEXCOORD2), QM_ENUM(GX_TEXCOORD3),
    QM_ENUM(GX_TEXCOORD4), QM_ENUM(GX_TEXCOORD5), QM_ENUM(GX_TEXCOORD6), QM_ENUM(GX_TEXCOORD7),
    QM_ENUM(GX_TEXCOORD_NULL),
    QM_ENUM(GX_TEXMAP0), QM_ENUM(GX_TEXMAP1), QM_ENUM(GX_TEXMAP2), QM_ENUM(GX_TEXMAP3), QM_ENUM(GX_TEXMAP4),
    QM_ENUM(GX_TEXMAP5), QM_ENUM(GX_TEXMAP6), QM_ENUM(GX_TEXMAP7), QM_ENUM(GX_TEXMAP_NULL),
    QM_ENUM(GX_TG_MTX3x4), QM_ENUM(GX_TG_MTX2x4), QM_ENUM(GX_TG_SRTG),
    QM_ENUM(GX_TG_POS), QM_ENUM(GX_TG_NRM), QM_ENUM(GX_TG_BINRM), QM_ENUM(GX_TG_TANGENT),
    QM_ENUM(GX_TG_TEX0), QM_ENUM(GX_TG_TEX1), QM_ENUM(GX_TG_TEX2), QM_ENUM(GX_TG_TEX3),
    QM_ENUM(GX_TG_TEX4), QM_ENUM(GX_TG_TEX5), QM_ENUM(GX_TG_TEX6), QM_ENUM(GX_TG_TEX7),
    QM_ENUM(GX_TG_COLOR0), QM_ENUM(GX_TG_COLOR1),
    QM_ENUM(GX_TEXMTX0), QM_ENUM(GX_TEXMTX1), QM_ENUM(GX_TEXMTX2), QM_ENUM(GX_TEXMTX3), QM_ENUM(GX_TEXMTX4),
    QM_ENUM(GX_TEXMTX5), QM_ENUM(GX_TEXMTX6), QM_ENUM(GX_TEXMTX7), QM_ENUM(GX_TEXMTX8), QM_ENUM(GX_TEXMTX9),
    QM_ENUM(GX_IDENTITY),
    QM_ENUM(GX_PTTEXMTX0), QM_ENUM(GX_PTTEXMTX1), QM_ENUM(GX_PTTEXMTX2), QM_ENUM(GX_PTTEXMTX3),
    QM_ENUM(GX_PTTEXMTX4), QM_ENUM(GX_PTTEXMTX5), QM_ENUM(GX_PTTEXMTX6), QM_ENUM(GX_PTTEXMTX7),
    QM_ENUM(GX_PTIDENTITY),
    QM_ENUM(GX_TEVSTAGE0), QM_ENUM(GX_TEVSTAGE1), QM_ENUM(GX_TEVSTAGE2), QM_ENUM(GX_TEVSTAGE3),
    QM_ENUM(GX_TEVSTAGE4), QM_ENUM(GX_TEVSTAGE5), QM_ENUM(GX_TEVSTAGE6), QM_ENUM(GX_TEVSTAGE7),
    QM_ENUM(GX_TEVSTAGE8), QM_ENUM(GX_TEVSTAGE9), QM_ENUM(GX_TEVSTAGE10), QM_ENUM(GX_TEVSTAGE11),
    QM_ENUM(GX_TEVSTAGE12), QM_ENUM(GX_TEVSTAGE13), QM_ENUM(GX_TEVSTAGE14), QM_ENUM(GX_TEVSTAGE15),
    QM_ENUM(GX_TEVPREV), QM_ENUM(GX_TEVREG0), QM_ENUM(GX_TEVREG1), QM_ENUM(GX_TEVREG2),
    QM_ENUM(GX_CC_CPREV), QM_ENUM(GX_CC_APREV), QM_ENUM(GX_CC_C0), QM_ENUM(GX_CC_A0), QM_ENUM(GX_CC_C1),
    QM_ENUM(GX_CC_A1), QM_ENUM(GX_CC_C2), QM_ENUM(GX_CC_A2), QM_ENUM(GX_CC_TEXC), QM_ENUM(GX_CC_TEXA),
    QM_ENUM(GX_CC_RASC), QM_ENUM(GX_CC_RASA), QM_ENUM(GX_CC_ONE), QM_ENUM(GX_CC_HALF), QM_ENUM(GX_CC_KONST),
    QM_ENUM(GX_CC_ZERO),
    QM_ENUM(GX_CA_APREV), QM_ENUM(GX_CA_A0), QM_ENUM(GX_CA_A1), QM_ENUM(GX_CA_A2), QM_ENUM(GX_CA_TEXA),
    QM_ENUM(GX_CA_RASA), QM_ENUM(GX_CA_KONST), QM_ENUM(GX_CA_ZERO),
    QM_ENUM(GX_TEV_ADD), QM_ENUM(GX_TEV_SUB),
    QM_ENUM(GX_TB_ZERO), QM_ENUM(GX_TB_ADDHALF), QM_ENUM(GX_TB_SUBHALF),
    QM_ENUM(GX_CS_SCALE_1), QM_ENUM(GX_CS_SCALE_2), QM_ENUM(GX_CS_SCALE_4), QM_ENUM(GX_CS_DIVIDE_2),
    QM_ENUM(GX_KCOLOR0), QM_ENUM(GX_KCOLOR1), QM_ENUM(GX_KCOLOR2), QM_ENUM(GX_KCOLOR3), QM_ENUM(GX_MAX_KCOLOR),
    QM_ENUM(GX_TEV_KCSEL_1), QM_ENUM(GX_TEV_KCSEL_3_4), QM_ENUM(GX_TEV_KCSEL_1_2), QM_ENUM(GX_TEV_KCSEL_1_4),
    QM_ENUM(GX_TEV_KCSEL_K0), QM_ENUM(GX_TEV_KCSEL_K1), QM_ENUM(GX_TEV_KCSEL_K2), QM_ENUM(GX_TEV_KCSEL_K3),
    QM_ENUM(GX_TEV_KCSEL_K0_A), QM_ENUM(GX_TEV_KCSEL_K1_A), QM_ENUM(GX_TEV_KCSEL_K2_A), QM_ENUM(GX_TEV_KCSEL_K3_A),
    QM_ENUM(GX_TEV_KASEL_1), QM_ENUM(GX_TEV_KASEL_3_4), QM_ENUM(GX_TEV_KASEL_1_2), QM_ENUM(GX_TEV_KASEL_1_4),
    QM_ENUM(GX_TEV_KASEL_K0_A), QM_ENUM(GX_TEV_KASEL_K1_A), QM_ENUM(GX_TEV_KASEL_K2_A), QM_ENUM(GX_TEV_KASEL_K3_A),
    QM_ENUM(GX_TEV_SWAP0), QM_ENUM(GX_TEV_SWAP1), QM_ENUM(GX_TEV_SWAP2), QM_ENUM(GX_TEV_SWAP3),
    QM_ENUM(GX_CLAMP), QM_ENUM(GX_REPEAT), QM_ENUM(GX_MIRROR),
    QM_ENUM(GX_NEAR), QM_ENUM(GX_LINEAR), QM_ENUM(GX_NEAR_MIP_NEAR), QM_ENUM(GX_LIN_MIP_NEAR),
    QM_ENUM(GX_NEAR_MIP_LIN), QM_ENUM(GX_LIN_MIP_LIN),
    {"PingPong", 0}, {"Loop", 1},
};
#undef QM_ENUM

// Fields of the material blend that belong to no record of their own.
const Field kMaterialFields[] = {
    {"rimLightMatrix", 268, Kind_U32, 1}, {"rimLightAttr", 272, Kind_U32, 1}, {"rimLightColorIndex", 276, Kind_U32, 1},
    {"normalScale", 280, Kind_F32, 1},    {"shininess", 284, Kind_F32, 1},    {"kColor0", 288, Kind_U8, 4},
    {"kColor1", 292, Kind_U8, 4},         {"kColor2", 296, Kind_U8, 4},       {"kColor3", 300, Kind_U8, 4},
    {"requiredNormal", 304, Kind_U32, 1}, {"numChans", 309, Kind_U8, 1},      {"needLights", 314, Kind_U8, 1},
};
const Field kRenderStateFields[] = {
    {"sourceBlend", 0, Kind_U32, 1}, {"destinationBlend", 4, Kind_U32, 1}, {"cullMode", 8, Kind_U32, 1},
    {"zFunction", 12, Kind_U32, 1},  {"alphaTest", 16, Kind_U32, 1},       {"alphaBlend", 20, Kind_U32, 1},
    {"zWriteEnable", 24, Kind_U8, 1}, {"zEnable", 25, Kind_U8, 1},         {"alphaRef", 26, Kind_U8, 1},
};
const Field kTexGenFields[] = {
    {"texCoord", 0, Kind_U32, 1},  {"texGenType", 4, Kind_U32, 1},  {"sourceTexCoord", 8, Kind_U32, 1},
    {"texMatrix", 12, Kind_U32, 1}, {"texPtMatrix", 16, Kind_U32, 1},
};
// Shared by the channel and alphaChannel statements. inputReg is a pair of words at 4 and 8, which
// is why the check table tests both offsets. Bytes 13 to 15 stay zero.
const Field kChannelFields[] = {
    {"channel", 0, Kind_U32, 1}, {"inputReg", 4, Kind_U32, 2}, {"enable", 12, Kind_U8, 1},
};
// textureName begins at 24 and spans 64 bytes, ending exactly at the sampler's 88. Write later
// looks at byte 24 to tell whether a name was given.
const Field kSamplerFields[] = {
    {"addressU", 0, Kind_U32, 1},  {"addressV", 4, Kind_U32, 1},       {"magFilter", 8, Kind_U32, 1},
    {"minFilter", 12, Kind_U32, 1}, {"texMap", 16, Kind_U32, 1},       {"mipMapLodBias", 20, Kind_F32, 1},
    {"textureName", 24, Kind_Name, 64},
};
// The byte fields at 88 and 89 are followed by two unused bytes, so colorTevBias starts on a word
// boundary at 92. The lists color and alpha take four words each, 32 to 47 and 56 to 71.
const Field kStageFields[] = {
    {"tevStage", 0, Kind_U32, 1},        {"rasterSwap", 4, Kind_U32, 1},     {"textureSwap", 8, Kind_U32, 1},
    {"texCoord", 12, Kind_U32, 1},       {"texMap", 16, Kind_U32, 1},        {"texMatrix", 20, Kind_U32, 1},
    {"texPtMatrix", 24, Kind_U32, 1},    {"channel", 28, Kind_U32, 1},       {"color", 32, Kind_U32, 4},
    {"colorOp", 48, Kind_U32, 1},        {"outputReg", 52, Kind_U32, 1},     {"alpha", 56, Kind_U32, 4},
    {"alphaOp", 72, Kind_U32, 1},        {"alphaOutputReg", 76, Kind_U32, 1}, {"kColor", 80, Kind_U32, 1},
    {"kAlpha", 84, Kind_U32, 1},         {"colorClamp", 88, Kind_U8, 1},     {"alphaClamp", 89, Kind_U8, 1},
    {"colorTevBias", 92, Kind_U32, 1},   {"colorTevScale", 96, Kind_U32, 1}, {"alphaTevBias", 100, Kind_U32, 1},
    {"alphaTevScale", 104, Kind_U32, 1},
};
const Field kUVModifierFields[] = {
    {"uTileMin", 0, Kind_F32, 1},        {"vTileMin", 4, Kind_F32, 1},       {"uTileMax", 8, Kind_F32, 1},
    {"vTileMax", 12, Kind_F32, 1},       {"uTileSpeed", 16, Kind_F32, 1},    {"vTileSpeed", 20, Kind_F32, 1},
    {"uSpeed", 24, Kind_F32, 1},         {"vSpeed", 28, Kind_F32, 1},        {"wSpeed", 32, Kind_F32, 1},
    {"uTileInc", 36, Kind_F32, 1},       {"vTileInc", 40, Kind_F32, 1},      {"uTileDirection", 44, Kind_U32, 1},
    {"vTileDirection", 48, Kind_U32, 1}, {"tileSpeedType", 52, Kind_U32, 1}, {"texPtMatrix", 56, Kind_U32, 1},
};
const Field kParameterFields[] = {
    {"value", 0, Kind_F32, 4},
    {"name", 16, Kind_Name, 32},
};

// One statement kind: its keyword, the bytes of one record, its fields and how many records a file
// may hold. For material the limit works differently, as Write merges a repeated statement into
// the first record.
struct RecordKind
{
    const char*  statement;
    int          size;
    const Field* pFields;
    size_t       numFields;
    int          maxCount;
};

// The field count comes from sizeof, so the argument has to be the array itself, never a pointer
// to it.
#define QM_RECORD(statement, size, fields, maxCount) {statement, size, fields, sizeof(fields) / sizeof(fields[0]), maxCount}
// Rows stand in the order of RecordIndex, since Write uses a row's position as the record kind.
// The limits of 255 are the most a one-byte count in the blend can hold; those for generators and
// channels match the slots reserved there.
const RecordKind kRecordKinds[] = {
    QM_RECORD("material", kBlendSize, kMaterialFields, 1),
    QM_RECORD("renderStates", kRenderStatesSize, kRenderStateFields, 1),
    QM_RECORD("texCoordGen", kTexGenSize, kTexGenFields, 8),
    QM_RECORD("channel", kChannelSize, kChannelFields, 2),
    QM_RECORD("alphaChannel", kChannelSize, kChannelFields, 2),
    QM_RECORD("sampler", kSamplerSize, kSamplerFields, 255),
    QM_RECORD("blend", kStageSize, kStageFields, 16),
    QM_RECORD("uvModifier", kUVModifierSize, kUVModifierFields, kNumUVModifiers),
    QM_RECORD("parameter", kParameterSize, kParameterFields, 255),
};
#undef QM_RECORD

// Indexes both kRecordKinds and Write's record lists, so a new kind needs a row at the same
// position there. Record_Count stays last, as it ends the keyword search and sizes the array of
// lists.
enum RecordIndex
{
    Record_Material,
    Record_RenderStates,
    Record_TexGen,
    Record_Channel,
    Record_AlphaChannel,
    Record_Sampler,
    Record_Blend,
    Record_UVModifier,
    Record_Parameter,
    Record_Count
};

// Fields the graphics processor takes as one of an enumeration's values; the material reader refuses
// a file holding any other.
struct EnumCheck
{
    // A check covers the one word at its offset, so a list field needs an entry per value: the
    // stage's color has 32, 36, 40 and 44.
    RecordIndex kind;
    int         offset;
    bool (*pIsValue)(uint32_t);
};
bool IsStageTexCoord(uint32_t v) { return GXIsTexCoordID(v); }
const EnumCheck kEnumChecks[] = {
    {Record_RenderStates, 0, GXIsBlendFactor}, {Record_RenderStates, 4, GXIsBlendFactor},
    {Record_RenderStates, 8, GXIsCullMode},    {Record_RenderStates, 12, GXIsCompare},
    {Record_RenderStates, 16, GXIsCompare},    {Record_RenderStates, 20, GXIsBlendMode},
    {Record_TexGen, 4, GXIsTexGenType},        {Record_TexGen, 8, GXIsTexGenSrc},
    {Record_Channel, 0, GXIsChannelID},        {Record_Channel, 4, GXIsColorSrc},
    {Record_Channel, 8, GXIsColorSrc},         {Record_AlphaChannel, 0, GXIsChannelID},
    {Record_AlphaChannel, 4, GXIsColorSrc},    {Record_AlphaChannel, 8, GXIsColorSrc},
    {Record_Sampler, 0, GXIsTexWrapMode},      {Record_Sampler, 4, GXIsTexWrapMode},
    {Record_Sampler, 8, GXIsTexFilter},        {Record_Sampler, 12, GXIsTexFilter},
    {Record_Sampler, 16, GXIsTexMapID},        {Record_Blend, 0, GXIsTevStageID},
    {Record_Blend, 4, GXIsTevSwapSel},         {Record_Blend, 8, GXIsTevSwapSel},
    {Record_Blend, 12, IsStageTexCoord},       {Record_Blend, 28, GXIsChannelID},
    {Record_Blend, 32, GXIsTevColorArg},       {Record_Blend, 36, GXIsTevColorArg},
    {Record_Blend, 40, GXIsTevColorArg},       {Record_Blend, 44, GXIsTevColorArg},
    {Record_Blend, 48, GXIsTevOp},             {Record_Blend, 52, GXIsTevRegID},
    {Record_Blend, 56, GXIsTevAlphaArg},       {Record_Blend, 60, GXIsTevAlphaArg},
    {Record_Blend, 64, GXIsTevAlphaArg},       {Record_Blend, 68, GXIsTevAlphaArg},
    {Record_Blend, 72, GXIsTevOp},             {Record_Blend, 76, GXIsTevRegID},
    {Record_Blend, 80, GXIsTevKColorSel},      {Record_Blend, 84, GXIsTevKAlphaSel},
    {Record_Blend, 92, GXIsTevBias},           {Record_Blend, 96, GXIsTevScale},
    {Record_Blend, 100, GXIsTevBias},          {Record_Blend, 104, GXIsTevScale},
    // A modifier's matrix is loaded into its slot, so the slot is a matrix, never the identity.
    {Record_UVModifier, 56, GXIsLoadablePTTexMtx},
};

// The first field of a record holding a value the graphics processor does not take, as
// "statement field=value"; empty when there is none.
std::string FindBadEnumValue(RecordIndex kind, const std::string& record)
{
    // Write calls this after all of a line's assignments, so defaults are tested along with the
    // given values. Kinds without an entry in the table pass unchecked.
    for (const EnumCheck& check : kEnumChecks)
    {
        if (check.kind != kind)
            continue;
        uint32_t value = BigEndian::Get32(record, (size_t)check.offset);
        if (check.pIsValue(value))
            continue;
        const RecordKind& recordKind = kRecordKinds[kind];
        std::string field = "?";
        for (size_t f = 0; f < recordKind.numFields; ++f)
        {
            const Field& candidate = recordKind.pFields[f];
            int width = candidate.kind == Kind_U8 ? 1 : 4;
            // Finds the field whose bytes cover the offset, so a bad value inside a list is
            // reported under the list's name: offset 40 lies within 32 to 47 and gives color.
            if (check.offset >= candidate.offset && check.offset < candidate.offset + width * candidate.count)
                field = candidate.name;
        }
        return std::string(recordKind.statement) + " " + field + "=" + std::to_string(value);
    }
    return std::string();
}

// Reads one value both as an integer and as a real, leaving SetField to pick the one its field
// stores. Returns 0 when the text is neither a known name nor a number to its last character.
int ParseNumber(const std::string& text, long* pValue, double* pReal)
{
    for (const EnumName& entry : kEnumNames)
        if (text == entry.name)
            return *pValue = entry.value, *pReal = (double)entry.value, 1;
    // strtod on an empty string stops at the terminating zero, which the test below would take for
    // a complete number. Splitting "1,,2" at its commas yields such an item.
    if (text.empty())
        return 0;
    char*       pEnd = nullptr;
    const char* pText = text.c_str();
    *pReal = strtod(pText, &pEnd);
    if (*pEnd != '\0')
        return 0;
    *pValue = strtol(pText, &pEnd, 0);
    // The base-0 strtol reads 0x10 as 16. Where it stops early, as in 1.5 or 1e3, the integer
    // comes from the real instead: 1 and 1000.
    if (*pEnd != '\0')
        *pValue = (long)*pReal;
    return 1;
}

// One "field=value" into the record's bytes; false with a message.
bool SetField(const RecordKind& kind, std::string& record, const std::string& assignment, std::string* pError)
{
    size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        return *pError = "'" + assignment + "' is not FIELD=VALUE", false;
    std::string  name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
    const Field* pField = nullptr;
    for (size_t i = 0; i < kind.numFields; ++i)
        if (name == kind.pFields[i].name)
            pField = &kind.pFields[i];
    if (pField == nullptr)
        return *pError = std::string(kind.statement) + " has no field '" + name + "'", false;
    if (pField->kind == Kind_Name)
    {
        // The limit keeps one byte for the final zero: 63 characters for textureName, 31 for a
        // parameter's name.
        if (value.size() >= (size_t)pField->count)
            return *pError = "'" + value + "' is longer than " + std::to_string(pField->count - 1) + " characters", false;
        // Clearing the whole field first keeps the tail of a longer earlier value from showing
        // after a shorter one.
        memset(&record[pField->offset], 0, (size_t)pField->count);
        memcpy(&record[pField->offset], value.data(), value.size());
        return true;
    }
    std::vector<std::string> items;
    for (size_t at = 0;;)
    {
        size_t comma = value.find(',', at);
        items.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    // Lists must be complete: color=GX_CC_ZERO alone is refused, not repeated or padded to four
    // values.
    if (items.size() != (size_t)pField->count)
        return *pError = name + " takes " + std::to_string(pField->count) + " value(s)", false;
    // Values are written as they are parsed, so a failure at a later one leaves the earlier ones
    // in the record. Write gives up on the whole file in that case, so no such record reaches the
    // output.
    for (int i = 0; i < pField->count; ++i)
    {
        long   number = 0;
        double real = 0.0;
        if (!ParseNumber(items[i], &number, &real))
            return *pError = "'" + items[i] + "' is neither a number nor a known name", false;
        if (pField->kind == Kind_U8)
        {
            if (number < 0 || number > 255)
                return *pError = "'" + items[i] + "' does not fit a byte", false;
            BigEndian::Put8(record, pField->offset + i, (uint32_t)number);
        }
        else if (pField->kind == Kind_U32)
            BigEndian::Put32(record, pField->offset + 4 * i, (uint32_t)number);
        else
            BigEndian::PutFloat(record, pField->offset + 4 * i, (float)real);
    }
    return true;
}

// Applies assignments in order and stops at the first that fails, dropping its message. Write uses
// it for repeated material statements and reports a message of its own. DefaultRecord ignores the
// result, so a mistyped name added there would leave that field and the ones after it at zero.
bool SetFields(const RecordKind& kind, std::string& record, const std::vector<std::string>& assignments)
{
    std::string unused;
    for (const std::string& assignment : assignments)
        if (!SetField(kind, record, assignment, &unused))
            return false;
    return true;
}

// A fresh record of each kind, the n-th of its kind: identity generators, unlit channels, clamped linear
// samplers and stages that multiply the texture by the raster colour.
std::string DefaultRecord(RecordIndex kind, int n)
{
    std::string record((size_t)kRecordKinds[kind].size, '\0');
    // The ordinal is pasted into enumerator names: the third generator, n = 2, gets GX_TEXCOORD2
    // and GX_TG_TEX2. Fields that no case sets stay zero.
    std::string i = std::to_string(n);
    switch (kind)
    {
    case Record_Material:
        SetFields(kRecordKinds[kind], record,
                  {"rimLightMatrix=GX_IDENTITY", "rimLightAttr=GX_VA_TEX0MTXIDX", "rimLightColorIndex=GX_MAX_KCOLOR",
                   "normalScale=1", "kColor0=255,255,255,255", "kColor1=255,255,255,255", "kColor2=255,255,255,255",
                   "kColor3=255,255,255,255"});
        break;
    case Record_RenderStates:
        SetFields(kRecordKinds[kind], record,
                  {"sourceBlend=GX_BL_ONE", "destinationBlend=GX_BL_ZERO", "cullMode=GX_CULL_BACK",
                   "zFunction=GX_LEQUAL", "alphaTest=GX_ALWAYS", "alphaBlend=GX_BM_NONE", "zWriteEnable=1",
                   "zEnable=1"});
        break;
    case Record_TexGen:
        SetFields(kRecordKinds[kind], record,
                  {"texCoord=GX_TEXCOORD" + i, "texGenType=GX_TG_MTX2x4", "sourceTexCoord=GX_TG_TEX" + i,
                   "texMatrix=GX_IDENTITY", "texPtMatrix=GX_PTIDENTITY"});
        break;
    case Record_Channel:
        SetFields(kRecordKinds[kind], record, {"channel=GX_COLOR" + i, "inputReg=GX_SRC_REG,GX_SRC_REG"});
        break;
    case Record_AlphaChannel:
        SetFields(kRecordKinds[kind], record, {"channel=GX_ALPHA" + i, "inputReg=GX_SRC_REG,GX_SRC_REG"});
        break;
    case Record_Sampler:
        SetFields(kRecordKinds[kind], record, {"magFilter=GX_LINEAR", "minFilter=GX_LINEAR", "texMap=GX_TEXMAP" + i});
        break;
    case Record_Blend:
        // Only tevStage follows n; each new stage starts on coordinate 0 and map 0. With arguments
        // a, b, c, d of zero, texture, raster and zero, the combiner's d + (1 - c) * a + c * b
        // comes to texture times raster.
        SetFields(kRecordKinds[kind], record,
                  {"tevStage=GX_TEVSTAGE" + i, "texCoord=GX_TEXCOORD0", "texMap=GX_TEXMAP0", "texMatrix=GX_IDENTITY",
                   "texPtMatrix=GX_PTIDENTITY", "channel=GX_COLOR0A0",
                   "color=GX_CC_ZERO,GX_CC_TEXC,GX_CC_RASC,GX_CC_ZERO", "alpha=GX_CA_ZERO,GX_CA_TEXA,GX_CA_RASA,GX_CA_ZERO",
                   "colorClamp=1", "alphaClamp=1"});
        break;
    case Record_UVModifier:
        // Matrix slots lie three apart, one for each row of a matrix: n = 2 gives GX_PTTEXMTX0 +
        // 6, which is GX_PTTEXMTX2. The number can pass as text because ParseNumber reads decimals
        // as well as names.
        SetFields(kRecordKinds[kind], record,
                  {"uTileMin=1", "vTileMin=1", "uTileMax=1", "vTileMax=1", "uTileDirection=1", "vTileDirection=1",
                   "texPtMatrix=" + std::to_string(GX_PTTEXMTX0 + 3 * n)});
        break;
    default:
        break;
    }
    return record;
}

// Splits a statement at blanks after cutting it at the first '#', wherever that stands, so neither
// can be part of a name or value. The carriage return counts as a blank, which lets CRLF text
// through. An empty or comment line gives no words.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string              text = line.substr(0, line.find('#'));
    for (size_t at = 0;;)
    {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            break;
        size_t stop = text.find_first_of(" \t\r", at);
        words.push_back(text.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
        at = stop;
    }
    return words;
}
} // namespace

// Returns 1, or 0 with a message in *pError that starts with the file name and, for a bad
// statement, its line. *pFile is assigned only at the end, so a failure leaves it as it was.
int Write(const std::string& text, const char* pFileName, std::string* pFile, std::string* pError)
{
    std::vector<std::string> records[Record_Count];
    std::string              shader;
    int                      lineNumber = 0;
    // The bound is inclusive, and the last line moves at one past it. Empty text therefore counts
    // as one blank line and ends at the missing-shader error.
    for (size_t at = 0; at <= text.size();)
    {
        size_t      newline = text.find('\n', at);
        std::string line = text.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
        at = newline == std::string::npos ? text.size() + 1 : newline + 1;
        ++lineNumber;
        std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        std::string where = std::string(pFileName) + ":" + std::to_string(lineNumber) + ": ";
        if (words[0] == "shader")
        {
            // The header keeps 64 bytes for the name, 16 to 79, and the limit leaves one for the
            // final zero. A later shader statement replaces an earlier one.
            if (words.size() != 2 || words[1].size() > 63)
                return *pError = where + "shader takes one name of at most 63 characters", 0;
            shader = words[1];
            continue;
        }
        int kind = 0;
        while (kind < Record_Count && words[0] != kRecordKinds[kind].statement)
            ++kind;
        if (kind == Record_Count)
            return *pError = where + "unknown statement '" + words[0] + "'", 0;
        std::vector<std::string>& list = records[kind];
        // A further material statement changes the first record, so its fields may be spread over
        // several lines; one given twice keeps the later value. The check table has no entries for
        // this kind, so nothing needs checking again here.
        if (kind == Record_Material && !list.empty())
        {
            words.erase(words.begin());
            if (!SetFields(kRecordKinds[kind], list[0], words))
                return *pError = where + "a material statement failed", 0;
            continue;
        }
        // A seventeenth blend statement fails here, before DefaultRecord is asked for a stage
        // number that has no name.
        if ((int)list.size() == kRecordKinds[kind].maxCount)
            return *pError = where + "at most " + std::to_string(kRecordKinds[kind].maxCount) + " " + words[0], 0;
        std::string record = DefaultRecord((RecordIndex)kind, (int)list.size());
        for (size_t i = 1; i < words.size(); ++i)
        {
            std::string error;
            if (!SetField(kRecordKinds[kind], record, words[i], &error))
                return *pError = where + error, 0;
        }
        std::string bad = FindBadEnumValue((RecordIndex)kind, record);
        if (!bad.empty())
            return *pError = where + bad + " is out of the graphics processor's range", 0;
        list.push_back(record);
    }
    if (shader.empty())
        return *pError = std::string(pFileName) + ": no shader statement", 0;

    std::string blend = records[Record_Material].empty() ? DefaultRecord(Record_Material, 0) : records[Record_Material][0];
    std::string states = records[Record_RenderStates].empty() ? DefaultRecord(Record_RenderStates, 0)
                                                              : records[Record_RenderStates][0];
    // The blend starts with the states at 0, then holds eight generators from 28, two channels
    // from 188 and two alpha channels from 220. The material's own fields begin at 268, and bytes
    // 252 to 267 stay zero.
    memcpy(&blend[0], states.data(), kRenderStatesSize);
    for (int i = 0; i < 8; ++i)
    {
        const std::vector<std::string>& gens = records[Record_TexGen];
        // Unused generator slots are zero bytes, not default records; the count at 308 tells how
        // many were described.
        std::string gen = i < (int)gens.size() ? gens[i] : std::string(kTexGenSize, '\0');
        memcpy(&blend[28 + kTexGenSize * i], gen.data(), kTexGenSize);
    }
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<std::string>& colors = records[Record_Channel];
        const std::vector<std::string>& alphas = records[Record_AlphaChannel];
        // Unlike generators, undescribed channels get default records, so slot 1 carries GX_COLOR1
        // and GX_ALPHA1 even when the text describes one channel.
        std::string color = i < (int)colors.size() ? colors[i] : DefaultRecord(Record_Channel, i);
        std::string alpha = i < (int)alphas.size() ? alphas[i] : DefaultRecord(Record_AlphaChannel, i);
        memcpy(&blend[188 + kChannelSize * i], color.data(), kChannelSize);
        memcpy(&blend[220 + kChannelSize * i], alpha.data(), kChannelSize);
    }
    // An explicit numChans stays; otherwise every channel described is used.
    size_t numChans = std::max(records[Record_Channel].size(), records[Record_AlphaChannel].size());
    if (blend[309] == 0)
        BigEndian::Put8(blend, 309, (uint32_t)numChans);
    BigEndian::Put8(blend, 308, (uint32_t)records[Record_TexGen].size());
    BigEndian::Put8(blend, 310, (uint32_t)records[Record_Blend].size());
    BigEndian::Put8(blend, 311, (uint32_t)records[Record_Parameter].size());
    BigEndian::Put8(blend, 312, (uint32_t)records[Record_Sampler].size());
    BigEndian::Put8(blend, 313, (uint32_t)records[Record_UVModifier].size());

    // Samplers, stages, modifiers and parameters follow the blend in that order. A material with
    // one sampler, one stage and no parameters comes to 316 + 88 + 108 + 480 = 992 bytes.
    std::string data = blend;
    for (const std::string& sampler : records[Record_Sampler])
    {
        // The name has no default, and a sampler is stored whether or not its line gave one, so
        // the lack shows only here, without a line number.
        if (sampler[24] == '\0')
            return *pError = std::string(pFileName) + ": a sampler has no textureName", 0;
        data += sampler;
    }
    for (const std::string& stage : records[Record_Blend])
        data += stage;
    // All eight modifier records are written, 480 bytes, even when none is described; each default
    // has its own matrix slot. The count at 313 holds the number described.
    for (int i = 0; i < kNumUVModifiers; ++i)
    {
        const std::vector<std::string>& modifiers = records[Record_UVModifier];
        data += i < (int)modifiers.size() ? modifiers[i] : DefaultRecord(Record_UVModifier, i);
    }
    for (const std::string& parameter : records[Record_Parameter])
        data += parameter;

    std::string header((size_t)kHeaderSize, '\0');
    // The size at 0 leaves out the header itself, so the example of 992 bytes makes a file of
    // 1072.
    BigEndian::Put32(header, 0, (uint32_t)data.size());
    // The blend's size takes two bytes because 316 does not fit one. The header's own size and
    // those of the other records stand in single bytes from 8 to 15.
    BigEndian::Put16(header, 4, kBlendSize);
    BigEndian::Put8(header, 6, 0x30);
    BigEndian::Put8(header, 7, 13);
    BigEndian::Put8(header, 8, kHeaderSize);
    BigEndian::Put8(header, 9, kRenderStatesSize);
    BigEndian::Put8(header, 10, kParameterSize);
    BigEndian::Put8(header, 11, kStageSize);
    BigEndian::Put8(header, 12, kChannelSize);
    BigEndian::Put8(header, 13, kTexGenSize);
    BigEndian::Put8(header, 14, kSamplerSize);
    BigEndian::Put8(header, 15, kUVModifierSize);
    // The rest of the name's 64 bytes is already zero, so the text ends properly without a
    // terminator being copied.
    memcpy(&header[16], shader.data(), shader.size());
    *pFile = header + data;
    return 1;
}
} // namespace MaterialWriter
