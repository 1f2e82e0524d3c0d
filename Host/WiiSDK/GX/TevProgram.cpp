/*
 * Turns the graphics state into GLSL source for one vertex and one fragment shader.
 * TevProgramMakeKey first boils the state down to what changes the shader text, and the source
 * functions then read that key alone; matrices, colours and references reach the shader through
 * the XF and PE uniform blocks. The fragment shader has two forms. The general one writes out each
 * stage in full and calls shared combiner functions, while the reduced one follows the range of
 * values in each register and leaves out masks, clamps, terms and declarations it can prove
 * needless.
 */
#include "Host/WiiSDK/GX/TevProgram.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
// Under std140 each vec4 array element takes 16 bytes, so the three-float normal rows are widened
// to four. Whatever fills the buffer must follow this member order exactly. The block name and
// members are shared by the vertex shader and the general fragment shader.
const char* kXfBlock =
    "layout(std140) uniform XF {\n"
    "  vec4 u_PosMem[64]; vec4 u_NrmMem[32]; vec4 u_PostMem[64]; vec4 u_Proj[4];\n"
    "  vec4 u_Viewport; vec4 u_Depth;\n"
    "  vec4 u_LightPos[8]; vec4 u_LightDir[8]; vec4 u_LightA[8]; vec4 u_LightK[8]; vec4 u_LightColor[8];\n"
    "  vec4 u_Amb[2]; vec4 u_Mat[2]; ivec4 u_MtxIdx; ivec4 u_TexMtxIdx[8];\n"
    "};\n";
// Registers and konstants are integers because the combiner works in whole steps of 1/255 and
// registers may be negative. In u_AlphaRef, x and y are the two compare references and z is the
// constant destination alpha; u_Fog holds the fog start in x and its end in y.
const char* kPeBlock =
    "layout(std140) uniform PE {\n"
    "  ivec4 u_TevReg[4]; ivec4 u_KColor[4]; ivec4 u_AlphaRef; vec4 u_Fog; vec4 u_FogColor; vec4 u_IndMtx[6];\n"
    "};\n";

// Copied into each key by TevProgramMakeKey; the source functions look at the key's copy and not
// at this.
int s_TevForm = TevForm_Reduced;

std::string Format(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pFormat, ...)
{
    // A piece longer than 1023 characters is cut here without notice. Long fixed text such as the
    // uniform blocks is therefore appended directly, and pieces built from expressions have to
    // stay short.
    char buffer[1024];
    va_list args;
    va_start(args, pFormat);
    vsnprintf(buffer, sizeof(buffer), pFormat, args);
    va_end(args);
    return buffer;
}

bool Has(const TevProgramKey& key, int slot) { return (key.slotMask & (1u << slot)) != 0; }

// One lighting channel: colour from control c, alpha from control a, vertex colour vc.
std::string ChannelCode(const TevProgramKey& key, int channel)
{
    // Controls are stored as COLOR0, COLOR1, ALPHA0, ALPHA1, so the alpha control of channel 1 is
    // chans[3].
    const GXChanCtrl& c = key.chans[channel];
    const GXChanCtrl& a = key.chans[2 + channel];
    std::string s;
    s += Format("  {\n    vec4 vc = vc%d;\n", channel);
    // The temporaries behind these c_str() calls live until the end of the full statement, which
    // is long enough for Format to copy their text.
    s += Format("    vec3 matC = %s; float matA = %s;\n", c.matSrc == GX_SRC_VTX ? "vc.rgb" : Format("u_Mat[%d].rgb", channel).c_str(),
                a.matSrc == GX_SRC_VTX ? "vc.a" : Format("u_Mat[%d].a", channel).c_str());
    // Colour and alpha run through the same text with another type and swizzle. Each has its own
    // light mask and functions, so a light may reach one and not the other; the sums end up in
    // lit0 and lit1.
    for (int part = 0; part < 2; ++part)
    {
        const GXChanCtrl& ctrl = part == 0 ? c : a;
        const char* pSwizzle = part == 0 ? "rgb" : "a";
        const char* pType = part == 0 ? "vec3" : "float";
        if (!ctrl.enable)
        {
            // Without lighting the factor is one, so the material colour passes through unchanged.
            s += Format("    %s lit%d = %s(1.0);\n", pType, part, pType);
            continue;
        }
        s += Format("    %s lit%d = %s;\n", pType, part,
                    ctrl.ambSrc == GX_SRC_VTX ? Format("vc.%s", pSwizzle).c_str() : Format("u_Amb[%d].%s", channel, pSwizzle).c_str());
        for (int i = 0; i < 8; ++i)
        {
            if (!(ctrl.lightMask & (1 << i)))
                continue;
            s += "    {\n      vec3 ldir = u_LightPos[" + std::to_string(i) + "].xyz - eye; float attn = 1.0;\n";
            std::string li = std::to_string(i);
            if (ctrl.attnFn == GX_AF_SPEC)
            {
                // The light direction counts only where the normal faces the light. The result is
                // a quadratic in x built from the A terms, divided by a quadratic in the same x
                // built from the K terms.
                s += "      ldir = normalize(ldir);\n"
                     "      float x = dot(nrm, ldir) >= 0.0 ? max(0.0, dot(nrm, u_LightDir[" + li + "].xyz)) : 0.0;\n"
                     "      attn = max(0.0, dot(u_LightA[" + li + "].xyz, vec3(1.0, x, x * x))) / dot(u_LightK[" + li + "].xyz, vec3(1.0, x, x * x));\n";
            }
            else if (ctrl.attnFn == GX_AF_SPOT)
            {
                // Here x is the cosine between the light's direction and the ray to the vertex,
                // and the divisor is a quadratic in the distance. The 1e-20 keeps a vertex placed
                // exactly on the light from dividing by zero; d itself stays unchanged for the
                // falloff.
                s += "      float d2 = dot(ldir, ldir); float d = sqrt(d2); ldir = ldir / max(d, 1e-20);\n"
                     "      float x = max(0.0, dot(-ldir, u_LightDir[" + li + "].xyz));\n"
                     "      attn = max(0.0, dot(u_LightA[" + li + "].xyz, vec3(1.0, x, x * x))) / dot(u_LightK[" + li + "].xyz, vec3(1.0, d, d2));\n";
            }
            else
                s += "      ldir = normalize(ldir);\n";
            // GX_DF_SIGN lets a light behind the surface subtract from the sum, GX_DF_CLAMP stops
            // it at zero, and other values leave the normal out of it.
            if (ctrl.diffFn == GX_DF_SIGN)
                s += "      attn *= dot(nrm, ldir);\n";
            else if (ctrl.diffFn == GX_DF_CLAMP)
                s += "      attn *= max(0.0, dot(nrm, ldir));\n";
            s += Format("      lit%d += attn * u_LightColor[%d].%s;\n    }\n", part, i, pSwizzle);
        }
    }
    // The sum is clamped before the material is applied, so ambient 0.5 plus a light of 0.7 gives
    // 1.0 and not 1.2 times the material.
    s += Format("    v_Color%d = vec4(matC * clamp(lit0, 0.0, 1.0), matA * clamp(lit1, 0.0, 1.0));\n  }\n", channel);
    return s;
}

// The result is a format string: the caller puts the reference in place of %s and must have
// declared the shader local a. The texts for never and always have no %s, and printf formatting
// ignores the spare argument.
const char* CompareCode(int comp)
{
    switch (comp)
    {
    case GX_NEVER: return "false";
    case GX_LESS: return "a < %s";
    case GX_EQUAL: return "a == %s";
    case GX_LEQUAL: return "a <= %s";
    case GX_GREATER: return "a > %s";
    case GX_NEQUAL: return "a != %s";
    case GX_GEQUAL: return "a >= %s";
    default: return "true";
    }
}

// These names are locals of the generated main: r0 is the previous-result register and r1 to r3
// are C0 to C2. Colour inputs taken from an alpha are spread over three channels, and one is
// written as 255 because the arithmetic is in 8-bit steps.
std::string ColorArg(int arg)
{
    switch (arg)
    {
    case GX_CC_CPREV: return "r0.rgb";
    case GX_CC_APREV: return "r0.aaa";
    case GX_CC_C0: return "r1.rgb";
    case GX_CC_A0: return "r1.aaa";
    case GX_CC_C1: return "r2.rgb";
    case GX_CC_A1: return "r2.aaa";
    case GX_CC_C2: return "r3.rgb";
    case GX_CC_A2: return "r3.aaa";
    case GX_CC_TEXC: return "tex.rgb";
    case GX_CC_TEXA: return "tex.aaa";
    case GX_CC_RASC: return "ras.rgb";
    case GX_CC_RASA: return "ras.aaa";
    case GX_CC_ONE: return "ivec3(255)";
    case GX_CC_HALF: return "ivec3(128)";
    case GX_CC_KONST: return "konst.rgb";
    default: return "ivec3(0)";
    }
}

std::string AlphaArg(int arg)
{
    switch (arg)
    {
    case GX_CA_APREV: return "r0.a";
    case GX_CA_A0: return "r1.a";
    case GX_CA_A1: return "r2.a";
    case GX_CA_A2: return "r3.a";
    case GX_CA_TEXA: return "tex.a";
    case GX_CA_RASA: return "ras.a";
    case GX_CA_KONST: return "konst.a";
    default: return "0";
    }
}

// Konstant fractions as the hardware gives them: n/8 of full scale.
const int kFractions[8] = {255, 223, 191, 159, 127, 95, 63, 31};

// Selectors below 8 are fixed fractions and 0x0C..0x0F are whole konstant colours. From 0x10 on,
// the low two bits pick the konstant and the next two the channel to repeat: 0x16 gives channel (6
// >> 2) = 1 of konstant 2, so u_KColor[2].ggg. Selectors must stay below 0x20, as there are four
// channel letters.
std::string KonstColor(int sel)
{
    if (sel < 8)
        return Format("ivec3(%d)", kFractions[sel]);
    if (sel >= 0x0C && sel <= 0x0F)
        return Format("u_KColor[%d].rgb", sel - 0x0C);
    if (sel >= 0x10)
    {
        const char* comps = "rgba";
        return Format("u_KColor[%d].%c%c%c", sel & 3, comps[(sel - 0x10) >> 2], comps[(sel - 0x10) >> 2], comps[(sel - 0x10) >> 2]);
    }
    return "ivec3(0)";
}

// Follows the colour selectors except that 0x0C..0x0F give zero, since a whole colour has no
// meaning for a single value. KonstOperand recognises that zero by its exact text.
std::string KonstAlpha(int sel)
{
    if (sel < 8)
        return Format("%d", kFractions[sel]);
    if (sel >= 0x10)
        return Format("u_KColor[%d].%c", sel & 3, "rgba"[(sel - 0x10) >> 2]);
    return "0";
}

const char* kRegNames[4] = {"r0", "r1", "r2", "r3"};

// Moves uv by texels of the stage's texture read through an indirect stage and matrix.
std::string IndirectCode(const TevProgramKey& key, const GXTevStageState& st)
{
    const GXTevIndirect& ind = st.ind;
    // Without a usable matrix or lookup the stage is direct, but it may still add the offset of an
    // earlier stage. That offset is kept in texels, so it is divided by the texture size before it
    // joins uv.
    if (ind.mtx < GX_ITM_0 || ind.mtx > GX_ITM_2 || ind.indStage >= key.numIndStages)
        return ind.addPrev ? "    uv += indPrev / vec2(textureSize(u_Sampler" + std::to_string(st.map) + ", 0));\n" : "";
    const int kMasks[4] = {255, 31, 15, 7};
    // The 8-bit format is centred by subtracting 128, while the shorter formats add 1. The three
    // low bits of ind.bias decide which of the three coordinates receive it.
    int bias = ind.format == GX_ITF_8 ? -128 : 1;
    // Alpha, blue and green of the lookup become the first, second and third coordinate. The mask
    // keeps the low 8, 5, 4 or 3 bits according to the format.
    std::string s = Format("    ivec3 ic = ivec3(ind%d.a, ind%d.b, ind%d.g) & %d;\n", ind.indStage, ind.indStage, ind.indStage, kMasks[ind.format & 3]);
    s += Format("    ic += ivec3(%d, %d, %d);\n", (ind.bias & 1) ? bias : 0, (ind.bias & 2) ? bias : 0, (ind.bias & 4) ? bias : 0);
    // Each matrix takes two consecutive rows of u_IndMtx, so GX_ITM_1 uses rows 2 and 3.
    int row = 2 * (ind.mtx - GX_ITM_0);
    s += Format("    vec2 off = vec2(dot(u_IndMtx[%d].xyz, vec3(ic)), dot(u_IndMtx[%d].xyz, vec3(ic)));\n", row, row + 1);
    if (ind.addPrev)
        s += "    off += indPrev;\n";
    // Stored after the earlier offset was added, so offsets pile up over a run of stages that set
    // addPrev. A direct stage leaves indPrev alone.
    s += "    indPrev = off;\n";
    // The offset is in texels of this stage's own texture, so uv is scaled up by its size, moved
    // and scaled back.
    s += Format("    vec2 size = vec2(textureSize(u_Sampler%d, 0));\n    uv = (uv * size + off) / size;\n", st.map);
    return s;
}

// The term a compare op adds to d: c where a and b compare true, else pZero. The ops come in pairs,
// greater then equal. In the last pair a colour result (pAlphaA null) compares channel by channel and
// an alpha result compares pAlphaA with pAlphaB. *pUsesPack, when given, is set where the term packs channels.
std::string CompareTermCode(int op, const char* pA, const char* pB, const char* pC, const char* pZero, const char* pAlphaA,
                            const char* pAlphaB, bool* pUsesPack)
{
    // Relies on each greater-than op being even and its equal partner the next odd number;
    // clearing bit 0 then finds the pair for the switch.
    const char* pRelation = (op & 1) != 0 ? "==" : ">";
    switch (op & ~1)
    {
    case GX_TEV_COMP_R8_GT: return Format("%s.r %s %s.r ? %s : %s", pA, pRelation, pB, pC, pZero);
    case GX_TEV_COMP_GR16_GT:
        if (pUsesPack != nullptr)
            *pUsesPack = true;
        return Format("Pack16(%s) %s Pack16(%s) ? %s : %s", pA, pRelation, pB, pC, pZero);
    case GX_TEV_COMP_BGR24_GT:
        if (pUsesPack != nullptr)
            *pUsesPack = true;
        return Format("Pack24(%s) %s Pack24(%s) ? %s : %s", pA, pRelation, pB, pC, pZero);
    default:
        if (pAlphaA != nullptr)
            return Format("%s %s %s ? %s : %s", pAlphaA, pRelation, pAlphaB, pC, pZero);
        // Comparing two ivec3 yields three booleans, which become 0 or 1 and are multiplied by c.
        // A failed channel is zero that way, so pZero is not needed.
        return Format("ivec3(%s(%s, %s)) * %s", (op & 1) != 0 ? "equal" : "greaterThan", pA, pB, pC);
    }
}

std::string StageCode(const TevProgramKey& key, int index)
{
    const GXTevStageState& st = key.tev[index];
    std::string s = Format("  // stage %d\n  {\n", index);
    if (st.map != 0xFF)
    {
        // A stage that names a coordinate no generator writes uses coordinate 0, because the
        // shader declares only the first numTexGens of them.
        int coord = st.coord < key.numTexGens ? st.coord : 0;
        const uint8_t* sw = key.swapTable[st.texSwap];
        const char* comps = "rgba";
        // The third component is the projective divisor; a zero divisor is replaced by one to keep
        // uv finite.
        if (key.numTexGens > 0)
            s += Format("    vec3 uvw = v_Tex%d; vec2 uv = uvw.xy / (uvw.z != 0.0 ? uvw.z : 1.0);\n", coord);
        else
            s += "    vec2 uv = vec2(0.0);\n";
        s += IndirectCode(key, st);
        // The swap table gives the source channel for each output channel, so an entry of 3, 3, 3,
        // 0 reads the texture as .aaar. ToInt brings the sample to 0..255 first.
        s += Format("    ivec4 tex = ToInt(texture(u_Sampler%d, uv)).%c%c%c%c;\n", st.map, comps[sw[0]], comps[sw[1]], comps[sw[2]], comps[sw[3]]);
    }
    else
        s += "    ivec4 tex = ivec4(0);\n";
    {
        const uint8_t* sw = key.swapTable[st.rasSwap];
        const char* comps = "rgba";
        // A stage whose channel is none of the six listed below gets zero for its rasterized
        // colour.
        const char* pRas = "ivec4(0)";
        if (st.chan == GX_COLOR0A0 || st.chan == GX_COLOR0 || st.chan == GX_ALPHA0)
            pRas = "ras0";
        else if (st.chan == GX_COLOR1A1 || st.chan == GX_COLOR1 || st.chan == GX_ALPHA1)
            pRas = "ras1";
        s += Format("    ivec4 ras = %s.%c%c%c%c;\n", pRas, comps[sw[0]], comps[sw[1]], comps[sw[2]], comps[sw[3]]);
    }
    s += "    ivec4 konst = ivec4(" + KonstColor(st.kcsel) + ", " + KonstAlpha(st.kasel) + ");\n";

    // Colour.
    std::string ca = ColorArg(st.color.in[0]), cb = ColorArg(st.color.in[1]), cc = ColorArg(st.color.in[2]), cd = ColorArg(st.color.in[3]);
    // Inputs a, b and c keep just their low eight bits, so a register holding 256 reads as 0 and
    // -1 reads as 255. Input d keeps its sign and full range, which lets stages carry intermediate
    // results beyond 0..255.
    s += "    ivec3 ca = (" + ca + ") & 255; ivec3 cb = (" + cb + ") & 255; ivec3 cc = (" + cc + ") & 255; ivec3 cd = " + cd + ";\n";
    std::string ra = AlphaArg(st.alpha.in[0]), rb = AlphaArg(st.alpha.in[1]), rc = AlphaArg(st.alpha.in[2]), rd = AlphaArg(st.alpha.in[3]);
    s += "    int aa = (" + ra + ") & 255; int ab = (" + rb + ") & 255; int ac = (" + rc + ") & 255; int ad = " + rd + ";\n";
    // Ops up to GX_TEV_SUB are arithmetic and take bias and scale. Those above are compares, which
    // ignore both and add c or zero to d.
    if (st.color.op <= GX_TEV_SUB)
        s += Format("    ivec3 cres = TevColor(ca, cb, cc, cd, %d, %d, %d, %s);\n", st.color.op, st.color.bias, st.color.scale,
                    st.color.clamp ? "true" : "false");
    else
    {
        std::string compare = CompareTermCode(st.color.op, "ca", "cb", "cc", "ivec3(0)", nullptr, nullptr, nullptr);
        s += Format("    ivec3 cres = cd + (%s);\n", compare.c_str());
        // Without clamping a register still keeps only a signed 11-bit range.
        s += Format("    cres = %s;\n", st.color.clamp ? "clamp(cres, 0, 255)" : "clamp(cres, -1024, 1023)");
    }
    if (st.alpha.op <= GX_TEV_SUB)
        s += Format("    int ares = TevAlpha(aa, ab, ac, ad, %d, %d, %d, %s);\n", st.alpha.op, st.alpha.bias, st.alpha.scale,
                    st.alpha.clamp ? "true" : "false");
    else
    {
        // The colour inputs ca and cb go in here as well, since the first three compare pairs test
        // colour channels even when the result is an alpha. Only the last pair uses aa and ab.
        std::string compare = CompareTermCode(st.alpha.op, "ca", "cb", "ac", "0", "aa", "ab", nullptr);
        s += Format("    int ares = ad + (%s);\n", compare.c_str());
        s += Format("    ares = %s;\n", st.alpha.clamp ? "clamp(ares, 0, 255)" : "clamp(ares, -1024, 1023)");
    }
    // The registers are written after both results exist as locals, so neither half of the stage
    // can see what the other has just produced.
    s += Format("    %s.rgb = cres;\n    %s.a = ares;\n  }\n", kRegNames[st.color.reg & 3], kRegNames[st.alpha.reg & 3]);
    return s;
}
} // namespace

void TevProgramMakeKey(const GXState& state, const VertexLayout& layout, TevProgramKey* pKey)
{
    // The hash reads the key as raw bytes, so padding and unused entries must be the same in equal
    // keys. Without this clearing, equal set-ups could produce different hashes.
    memset(pKey, 0, sizeof(*pKey));
    pKey->slotMask = layout.slotMask;
    pKey->numChans = state.numChans;
    for (int c = 0; c < 4; ++c)
    {
        // The low bit of c is the channel number, so COLOR1 and ALPHA1 are left zero when just one
        // channel is in use.
        if ((c & 1) < state.numChans)
        {
            pKey->chans[c] = state.chans[c];
            // A disabled channel generates the same text whatever its light settings say, so these
            // are cleared to let such set-ups share a program. matSrc stays, because the material
            // is still read.
            if (!pKey->chans[c].enable)
            {
                pKey->chans[c].lightMask = 0;
                pKey->chans[c].diffFn = 0;
                pKey->chans[c].attnFn = 0;
                pKey->chans[c].ambSrc = 0;
            }
        }
    }
    pKey->numTexGens = state.numTexGens;
    for (int i = 0; i < state.numTexGens; ++i)
    {
        pKey->texGens[i] = state.texGens[i];
        // The matrix index reaches the shader through u_TexMtxIdx, so it must not split programs.
        // For the post matrix only its presence changes the text, and the row again comes from the
        // uniform.
        pKey->texGens[i].mtx = 0;
        pKey->texGens[i].postMtx = state.texGens[i].postMtx != GX_PTIDENTITY ? 1 : 0;
    }
    pKey->numTevStages = state.numTevStages;
    for (int s = 0; s < state.numTevStages; ++s)
        pKey->tev[s] = state.tev[s];
    pKey->numIndStages = state.numIndStages;
    for (int i = 0; i < state.numIndStages; ++i)
        pKey->indStages[i] = state.indStages[i];
    memcpy(pKey->swapTable, state.swapTable, sizeof(pKey->swapTable));
    // Only the compare functions belong in the key; the reference values travel in u_AlphaRef and
    // can change without a new shader.
    pKey->alphaComp0 = state.alphaComp0;
    pKey->alphaOp = state.alphaOp;
    pKey->alphaComp1 = state.alphaComp1;
    pKey->fogType = state.fogType;
    // The range adjustment changes nothing without fog, so it is dropped there to avoid a needless
    // second program.
    pKey->fogRangeAdj = state.fogType != GX_FOG_NONE ? state.fogRangeAdj : 0;
    // Constant destination alpha relies on a second blend source, and in OpenGL an enabled logic
    // op replaces blending, so the two are not combined.
    pKey->dstAlpha = state.dstAlphaEnable && state.blendMode != GX_BM_LOGIC;
    // 1 rounds all four channels to six bits, 2 rounds colour to 5, 6 and 5 bits, and 0 leaves the
    // output as it is.
    pKey->quantize = (state.pixelFmt == GX_PF_RGBA6_Z24) ? 1 : (state.pixelFmt == GX_PF_RGB565_Z16 ? 2 : 0);
    // With the form in the key, switching it leads to different keys and not to a program made in
    // the other form.
    pKey->form = (uint8_t)s_TevForm;
}

void TevProgramSetForm(int form)
{
    // A value other than TevForm_General selects the reduced form.
    s_TevForm = form == TevForm_General ? TevForm_General : TevForm_Reduced;
    // The next draw makes its key again.
    GXStatePipelineChanged();
}

uint64_t TevProgramHashKey(const TevProgramKey& key)
{
    // Eight bytes a step: a set-up changes at almost every Flash draw.
    const uint8_t* p = (const uint8_t*)&key;
    uint64_t hash = 1469598103934665603ull;
    size_t i = 0;
    // The bound keeps the 8-byte read inside the key. With a size of 100 bytes this loop would
    // take twelve steps and leave four bytes for the next one.
    for (; i + 8 <= sizeof(key); i += 8)
    {
        uint64_t v;
        // memcpy reads the eight bytes without needing an aligned address.
        memcpy(&v, p + i, 8);
        hash = (hash ^ v) * 0x9E3779B97F4A7C15ull;
        // A multiplication carries changes only towards the high bits; this shift brings them down
        // again so that the low bits depend on them too.
        hash ^= hash >> 29;
    }
    for (; i < sizeof(key); ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    // Equal hashes do not prove equal keys, so a lookup has to compare the keys where that
    // matters.
    return hash;
}

std::string TevProgramVertexSource(const TevProgramKey& key)
{
    std::string s = "#version 330 core\n";
    s += kXfBlock;
    s += kPeBlock;
    s += "layout(location = 0) in vec3 a_Pos;\n";
    // Attributes are declared only when the vertex layout supplies them. Their locations are
    // fixed, so a missing one leaves a gap and does not shift those after it.
    if (Has(key, VertexSlot_Normal)) s += "layout(location = 1) in vec3 a_Nrm;\n";
    if (Has(key, VertexSlot_Color0)) s += "layout(location = 2) in vec4 a_Clr0;\n";
    if (Has(key, VertexSlot_Color1)) s += "layout(location = 3) in vec4 a_Clr1;\n";
    for (int t = 0; t < 8; ++t)
        if (Has(key, VertexSlot_Tex0 + t))
            s += Format("layout(location = %d) in vec2 a_Tex%d;\n", VertexSlot_Tex0 + t, t);
    if (Has(key, VertexSlot_MatrixIndex)) s += "layout(location = 12) in float a_PnMtxIdx;\n";
    if (Has(key, VertexSlot_TexMatrixIndex0)) s += "layout(location = 13) in vec4 a_TexMtxIdx0;\n";
    if (Has(key, VertexSlot_TexMatrixIndex4)) s += "layout(location = 14) in vec4 a_TexMtxIdx4;\n";
    // These four are declared and written whatever the set-up, because both fragment forms name
    // them as inputs.
    s += "out vec4 v_Color0;\nout vec4 v_Color1;\nout float v_EyeZ;\nout float v_EyeX;\n";
    for (int i = 0; i < key.numTexGens; ++i)
        s += Format("out vec3 v_Tex%d;\n", i);
    s += "void main()\n{\n";
    // The index arrives as a float, and adding 0.5 before the cut rounds it to the nearest row.
    // The limit of 61 leaves room for the three rows pm, pm + 1 and pm + 2 in a memory of 64.
    if (Has(key, VertexSlot_MatrixIndex))
        s += "  int pm = clamp(int(a_PnMtxIdx + 0.5), 0, 61);\n";
    else
        s += "  int pm = clamp(u_MtxIdx.x, 0, 61);\n";
    s += "  vec4 p = vec4(a_Pos, 1.0);\n"
         "  vec3 eye = vec3(dot(u_PosMem[pm], p), dot(u_PosMem[pm + 1], p), dot(u_PosMem[pm + 2], p));\n";
    // The normal matrix shares the position matrix's row number, but its memory has 32 rows, so 29
    // is the last start with three rows left.
    if (Has(key, VertexSlot_Normal))
        s += "  int nm = min(pm, 29);\n"
             "  vec3 nrm = vec3(dot(u_NrmMem[nm].xyz, a_Nrm), dot(u_NrmMem[nm + 1].xyz, a_Nrm), dot(u_NrmMem[nm + 2].xyz, a_Nrm));\n";
    else
        s += "  vec3 nrm = vec3(0.0, 0.0, 1.0);\n";
    // The viewport scale applies to x or y and the offset is multiplied by w, so the later
    // division by w leaves the offset intact: (x * scale + w * offset) / w is x / w * scale +
    // offset. Depth is remapped in the same way. v_EyeZ is negated so that it grows with distance
    // in front of the eye.
    s += "  vec4 e = vec4(eye, 1.0);\n"
         "  vec4 clip = vec4(dot(u_Proj[0], e), dot(u_Proj[1], e), dot(u_Proj[2], e), dot(u_Proj[3], e));\n"
         "  gl_Position = vec4(clip.x * u_Viewport.x + clip.w * u_Viewport.y, clip.y * u_Viewport.z + clip.w * u_Viewport.w,\n"
         "                     u_Depth.x * clip.w + u_Depth.y * clip.z, clip.w);\n"
         "  v_EyeZ = -eye.z;\n  v_EyeX = eye.x;\n";
    // A vertex without a colour counts as white, so a channel fed from vertices then shows its
    // lighting unchanged.
    s += Has(key, VertexSlot_Color0) ? "  vec4 vc0 = a_Clr0;\n" : "  vec4 vc0 = vec4(1.0);\n";
    s += Has(key, VertexSlot_Color1) ? "  vec4 vc1 = a_Clr1;\n" : "  vec4 vc1 = vec4(1.0);\n";
    // Channels come before the coordinate generators because those can read v_Color0 and v_Color1.
    // A channel not in use is written as zero so that its output is always defined.
    for (int c = 0; c < 2; ++c)
    {
        if (c < key.numChans)
            s += ChannelCode(key, c);
        else
            s += Format("  v_Color%d = vec4(0.0);\n", c);
    }
    for (int i = 0; i < key.numTexGens; ++i)
    {
        const GXTexGen& g = key.texGens[i];
        std::string src;
        if (g.src == GX_TG_POS)
            src = "vec4(a_Pos, 1.0)";
        else if (g.src >= GX_TG_NRM && g.src <= GX_TG_TANGENT)
            src = Has(key, VertexSlot_Normal) ? "vec4(a_Nrm, 1.0)" : "vec4(0.0, 0.0, 1.0, 1.0)";
        else if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7)
            src = Has(key, VertexSlot_Tex0 + g.src - GX_TG_TEX0) ? Format("vec4(a_Tex%d, 1.0, 1.0)", g.src - GX_TG_TEX0) : "vec4(0.0, 0.0, 1.0, 1.0)";
        else if (g.src >= GX_TG_TEXCOORD0 && g.src <= GX_TG_TEXCOORD6 && g.src - GX_TG_TEXCOORD0 < i)
            src = Format("vec4(v_Tex%d, 1.0)", g.src - GX_TG_TEXCOORD0);
        else if (g.src == GX_TG_COLOR0 || g.src == GX_TG_COLOR1)
            src = Format("vec4(v_Color%d.rg, 1.0, 1.0)", g.src - GX_TG_COLOR0);
        else
            src = "vec4(0.0, 0.0, 1.0, 1.0)";
        s += Format("  {\n    vec4 src = %s;\n", src.c_str());
        // This type takes red and green of the lit channel 0 and ignores both the source and the
        // matrix.
        if (g.type == GX_TG_SRTG)
            s += "    vec3 t = vec3(v_Color0.rg, 1.0);\n";
        else if (g.type >= GX_TG_BUMP0 && g.type <= GX_TG_BUMP7)
            s += "    vec3 t = src.xyz;\n";
        else
        {
            // Per-vertex matrix indices are packed four to an attribute: generator 2 reads element
            // 2 of the first and generator 6 reads element 2 of the second. Otherwise the index
            // comes from the uniform block, and both are held to 61 for the three-row read.
            if (i < 4 && Has(key, VertexSlot_TexMatrixIndex0))
                s += Format("    int tm = clamp(int(a_TexMtxIdx0[%d] + 0.5), 0, 61);\n", i);
            else if (i >= 4 && Has(key, VertexSlot_TexMatrixIndex4))
                s += Format("    int tm = clamp(int(a_TexMtxIdx4[%d] + 0.5), 0, 61);\n", i - 4);
            else
                s += Format("    int tm = clamp(u_TexMtxIdx[%d].x, 0, 61);\n", i);
            // The two-row type fixes the divisor at 1, whereas the three-row type computes it and
            // so allows projected textures.
            if (g.type == GX_TG_MTX2x4)
                s += "    vec3 t = vec3(dot(u_PosMem[tm], src), dot(u_PosMem[tm + 1], src), 1.0);\n";
            else
                s += "    vec3 t = vec3(dot(u_PosMem[tm], src), dot(u_PosMem[tm + 1], src), dot(u_PosMem[tm + 2], src));\n";
        }
        // Normalizing comes between the two matrices, so the post matrix can scale and shift a
        // unit vector, as in a lookup by reflected direction.
        if (g.normalize)
            s += "    t = normalize(t);\n";
        if (g.postMtx)
            s += Format("    int pt = clamp(u_TexMtxIdx[%d].y, 0, 61); vec4 t4 = vec4(t, 1.0);\n"
                        "    t = vec3(dot(u_PostMem[pt], t4), dot(u_PostMem[pt + 1], t4), dot(u_PostMem[pt + 2], t4));\n", i);
        // Each generator has its own braces, so src, t and the index names can be reused by the
        // next one.
        s += Format("    v_Tex%d = t;\n  }\n", i);
    }
    s += "}\n";
    return s;
}

namespace
{
// What both forms end with: fog, the frame buffer's rounding and the outputs.
std::string TevOutputTail(const TevProgramKey& key)
{
    // Expects an ivec4 outColor of 0..255 in the generated main, and ends with the brace that
    // closes main; nothing may be added after this text.
    std::string s = "  vec4 color = vec4(outColor) / 255.0;\n";
    if (key.fogType != GX_FOG_NONE)
    {
        s += "  float z = v_EyeZ;\n";
        // Uses the distance from the eye in the horizontal plane in place of plain depth, so fog
        // stays even towards the left and right edges.
        if (key.fogRangeAdj)
            s += "  z = sqrt(z * z + v_EyeX * v_EyeX);\n";
        // f is 0 at the fog start and 1 at its end: with 10 and 110, depth 35 gives 0.25. The
        // lower bound avoids a division by zero when start and end are equal and turns the ramp
        // into a hard step.
        s += "  float f = clamp((z - u_Fog.x) / max(u_Fog.y - u_Fog.x, 1e-20), 0.0, 1.0);\n";
        // Bit 3 of the type is ignored, so two types that differ only there share a curve. Types
        // not listed stay linear. For f = 0.25 case 4 gives 1 - 2^-2 = 0.75, while case 6 gives
        // 2^-6, about 0.016.
        switch (key.fogType & 7)
        {
        case 4: s += "  f = 1.0 - exp2(-8.0 * f);\n"; break;
        case 5: s += "  f = 1.0 - exp2(-8.0 * f * f);\n"; break;
        case 6: s += "  f = exp2(-8.0 * (1.0 - f));\n"; break;
        case 7: s += "  f = exp2(-8.0 * (1.0 - f) * (1.0 - f));\n"; break;
        default: break;
        }
        s += "  color.rgb = mix(color.rgb, u_FogColor.rgb, f);\n";
    }
    // Rounds to the nearest value the frame buffer format could store, so that later blending
    // starts from the coarser colour. The first format rounds alpha too, the second leaves it
    // alone.
    if (key.quantize == 1)
        s += "  color = floor(color * 63.0 + 0.5) / 63.0;\n";
    else if (key.quantize == 2)
        s += "  color.rgb = floor(color.rgb * vec3(31.0, 63.0, 31.0) + 0.5) / vec3(31.0, 63.0, 31.0);\n";
    // The constant goes out as the alpha to be stored, while the second output keeps the computed
    // alpha for use in the blend factors.
    if (key.dstAlpha)
        s += "  o_Source = color;\n  o_Color = vec4(color.rgb, float(u_AlphaRef.z) / 255.0);\n}\n";
    else
        s += "  o_Color = color;\n}\n";
    return s;
}

std::string GeneralFragmentSource(const TevProgramKey& key)
{
    std::string s = "#version 330 core\n";
    s += kXfBlock;
    s += kPeBlock;
    s += "in vec4 v_Color0;\nin vec4 v_Color1;\nin float v_EyeZ;\nin float v_EyeX;\n";
    for (int i = 0; i < key.numTexGens; ++i)
        s += Format("in vec3 v_Tex%d;\n", i);
    // Collects one bit per texture map used by a stage or an indirect lookup, so that a map shared
    // by several is declared once and unused ones not at all.
    uint32_t maps = 0;
    for (int i = 0; i < key.numTevStages; ++i)
        if (key.tev[i].map != 0xFF)
            maps |= 1u << key.tev[i].map;
    for (int i = 0; i < key.numIndStages; ++i)
        maps |= 1u << (key.indStages[i].map & 7);
    for (int m = 0; m < 8; ++m)
        if (maps & (1u << m))
            s += Format("uniform sampler2D u_Sampler%d;\n", m);
    // Both outputs share location 0 and differ in index, which is how OpenGL declares dual-source
    // blending.
    if (key.dstAlpha)
        s += "layout(location = 0, index = 0) out vec4 o_Color;\nlayout(location = 0, index = 1) out vec4 o_Source;\n";
    else
        s += "out vec4 o_Color;\n";
    // In TevColor, c + (c >> 7) turns 255 into 256, so a full c selects b exactly. With a = 0, b =
    // 200, c = 128, d = 10 and plain addition, c2 is 129, t is (25800 + 128) >> 8 = 101 and the
    // result is 111. Rounding adds 128, or 127 for a subtraction, and nothing when halving.
    // CombineCode repeats this arithmetic, so a change here has to be made there too.
    s += "ivec4 ToInt(vec4 c) { return ivec4(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5)); }\n"
         "int Pack16(ivec3 c) { return (c.g << 8) | c.r; }\n"
         "int Pack24(ivec3 c) { return (c.b << 16) | (c.g << 8) | c.r; }\n"
         // The combiner works on 8-bit inputs with 8 fraction bits, then biases, scales and rounds.
         "ivec3 TevColor(ivec3 a, ivec3 b, ivec3 c, ivec3 d, int op, int bias, int scale, bool clampOn)\n"
         "{\n"
         "  ivec3 c2 = c + (c >> 7);\n"
         "  int shift = (scale == 1) ? 1 : ((scale == 2) ? 2 : 0);\n"
         "  ivec3 t = (a * (256 - c2) + b * c2) << shift;\n"
         "  t = (t + ((scale == 3) ? 0 : ((op == 1) ? 127 : 128))) >> 8;\n"
         "  if (op == 1) t = -t;\n"
         "  int biasValue = (bias == 1) ? 128 : ((bias == 2) ? -128 : 0);\n"
         "  ivec3 v = (((d + biasValue) << shift) + t) >> ((scale == 3) ? 1 : 0);\n"
         "  return clampOn ? clamp(v, 0, 255) : clamp(v, -1024, 1023);\n"
         "}\n"
         "int TevAlpha(int a, int b, int c, int d, int op, int bias, int scale, bool clampOn)\n"
         "{\n"
         "  return TevColor(ivec3(a), ivec3(b), ivec3(c), ivec3(d), op, bias, scale, clampOn).x;\n"
         "}\n"
         "void main()\n{\n"
         "  ivec4 r0 = u_TevReg[0]; ivec4 r1 = u_TevReg[1]; ivec4 r2 = u_TevReg[2]; ivec4 r3 = u_TevReg[3];\n"
         "  ivec4 ras0 = ToInt(v_Color0); ivec4 ras1 = ToInt(v_Color1);\n"
         "  vec2 indPrev = vec2(0.0);\n";
    // The lookups precede the stages because any stage may read any of them. The scale is a power
    // of two that shrinks the coordinate: scaleS 2 divides s by 4.
    for (int i = 0; i < key.numIndStages; ++i)
    {
        const GXIndStage& ind = key.indStages[i];
        if (ind.coord < key.numTexGens)
            s += Format("  vec2 indUv%d = v_Tex%d.xy / (v_Tex%d.z != 0.0 ? v_Tex%d.z : 1.0);\n", i, ind.coord, ind.coord, ind.coord);
        else
            s += Format("  vec2 indUv%d = vec2(0.0);\n", i);
        s += Format("  ivec4 ind%d = ToInt(texture(u_Sampler%d, indUv%d / vec2(%d.0, %d.0)));\n", i, ind.map & 7, i, 1 << ind.scaleS, 1 << ind.scaleT);
    }
    for (int i = 0; i < key.numTevStages; ++i)
        s += StageCode(key, i);
    // The pixel is what the last stage wrote, whichever registers those are, and colour and alpha
    // may come from different ones. At least one stage is required, or the index would be -1.
    const GXTevStageState& last = key.tev[key.numTevStages - 1];
    // The result wraps to eight bits instead of saturating: 256 becomes 0 and -1 becomes 255.
    s += Format("  ivec4 outColor = ivec4(%s.rgb, %s.a) & 255;\n", kRegNames[last.color.reg & 3], kRegNames[last.alpha.reg & 3]);
    // Alpha compare.
    if (!(key.alphaComp0 == GX_ALWAYS && key.alphaComp1 == GX_ALWAYS && key.alphaOp == GX_AOP_AND))
    {
        std::string t0 = Format(CompareCode(key.alphaComp0), "u_AlphaRef.x");
        std::string t1 = Format(CompareCode(key.alphaComp1), "u_AlphaRef.y");
        // Indexed by alphaOp in the order and, or, xor, xnor; on booleans, != and == are the last
        // two.
        const char* ops[4] = {"(%s) && (%s)", "(%s) || (%s)", "(%s) != (%s)", "(%s) == (%s)"};
        s += "  int a = outColor.a;\n";
        s += "  if (!(" + Format(ops[key.alphaOp & 3], t0.c_str(), t1.c_str()) + ")) discard;\n";
    }
    return s + TevOutputTail(key);
}

// ---- The reduced form

// The values an integer expression can take; lo == hi: it is that constant.
struct TevSpan
{
    // Both ends are inclusive. For a colour the span holds for each of its three channels, so
    // equal ends mean the same value in all of them.
    int lo, hi;
};

bool SpanIsConst(TevSpan s) { return s.lo == s.hi; }
bool SpanIsByte(TevSpan s) { return s.lo >= 0 && s.hi <= 255; }

// An operand of a combiner: its code (an ivec3 for colour, an int for alpha) and its values.
struct TevOperand
{
    std::string code;
    TevSpan     span;
};

// Gathers what the stages use while their text is being written, so the declarations can be chosen
// afterwards. It keeps a reference to the key, which must outlive it.
struct ReducedFragment
{
    explicit ReducedFragment(const TevProgramKey& k) : key(k) {}

    const TevProgramKey& key;
    // What each register's colour and alpha may hold as the stages run.
    TevSpan regColor[4] = {{-1024, 1023}, {-1024, 1023}, {-1024, 1023}, {-1024, 1023}};
    // Before a stage writes it, a register holds its uniform, which is taken to lie in the signed
    // 11-bit range. Folding depends on this bound.
    TevSpan regAlpha[4] = {{-1024, 1023}, {-1024, 1023}, {-1024, 1023}, {-1024, 1023}};
    // Colour and alpha are tracked apart because one stage can write them to different registers.
    bool    colorWritten[4] = {};
    bool    alphaWritten[4] = {};
    bool    regUsed[4] = {};
    bool    regFromBlock[4] = {};   // read before a stage wrote it: starts from the register's uniform
    bool    rasUsed[2] = {};
    bool    readsBlock = false;
    bool    usesPack = false;
    bool    usesIndirect = false;
    uint32_t samplers = 0;
    // Per stage: what its combiners read.
    bool    stageTex = false, stageRas = false;
};

std::string Literal(bool alpha, int value) { return alpha ? std::to_string(value) : Format("ivec3(%d)", value); }

TevOperand ConstOperand(bool alpha, int value) { return {Literal(alpha, value), {value, value}}; }

TevOperand RegisterOperand(ReducedFragment& f, int reg, bool alphaPart, bool alphaResult)
{
    // Must run in stage order, before the current stage marks its own writes. If only r1.rgb has
    // been written, a read of r1.a still sets regFromBlock, since that half comes from the
    // uniform. The whole register then starts from the uniform, which does no harm to the half a
    // stage overwrites.
    f.regUsed[reg] = true;
    if (!(alphaPart ? f.alphaWritten[reg] : f.colorWritten[reg]))
        f.regFromBlock[reg] = true;
    TevSpan span = alphaPart ? f.regAlpha[reg] : f.regColor[reg];
    std::string code = Format("%s.%s", kRegNames[reg], alphaResult ? "a" : (alphaPart ? "aaa" : "rgb"));
    return {code, span};
}

TevOperand KonstOperand(ReducedFragment& f, bool alpha, int sel)
{
    if (sel < 8)
        return ConstOperand(alpha, kFractions[sel]);
    std::string code = alpha ? KonstAlpha(sel) : KonstColor(sel);
    // Compares with the exact fallback texts of KonstColor and KonstAlpha. Treating these
    // selectors as a constant lets the zero be folded and avoids declaring the block for it.
    if (code == "0" || code == "ivec3(0)")
        return ConstOperand(alpha, 0);
    f.readsBlock = true;
    return {code, {0, 255}};
}

TevOperand ReducedColorArg(ReducedFragment& f, const GXTevStageState& st, int arg)
{
    switch (arg)
    {
    // The enum alternates colour and alpha for each register, so half the distance from the first
    // entry is the register: GX_CC_C1 is 4 places on and gives register 2.
    case GX_CC_CPREV: case GX_CC_C0: case GX_CC_C1: case GX_CC_C2: return RegisterOperand(f, (arg - GX_CC_CPREV) / 2, false, false);
    case GX_CC_APREV: case GX_CC_A0: case GX_CC_A1: case GX_CC_A2: return RegisterOperand(f, (arg - GX_CC_APREV) / 2, true, false);
    case GX_CC_TEXC: case GX_CC_TEXA:
        // A stage without a texture reads zero, and stageTex stays unset so no sample is written.
        if (st.map == 0xFF)
            return ConstOperand(false, 0);
        f.stageTex = true;
        return {arg == GX_CC_TEXC ? "tex.rgb" : "tex.aaa", {0, 255}};
    case GX_CC_RASC: case GX_CC_RASA:
        f.stageRas = true;
        return {arg == GX_CC_RASC ? "ras.rgb" : "ras.aaa", {0, 255}};
    case GX_CC_ONE: return ConstOperand(false, 255);
    case GX_CC_HALF: return ConstOperand(false, 128);
    case GX_CC_KONST: return KonstOperand(f, false, st.kcsel);
    default: return ConstOperand(false, 0);
    }
}

TevOperand ReducedAlphaArg(ReducedFragment& f, const GXTevStageState& st, int arg)
{
    switch (arg)
    {
    // Here the registers follow one another directly, so the distance is the register number
    // without halving.
    case GX_CA_APREV: case GX_CA_A0: case GX_CA_A1: case GX_CA_A2: return RegisterOperand(f, arg - GX_CA_APREV, true, true);
    case GX_CA_TEXA:
        if (st.map == 0xFF)
            return ConstOperand(true, 0);
        f.stageTex = true;
        return {"tex.a", {0, 255}};
    case GX_CA_RASA:
        f.stageRas = true;
        return {"ras.a", {0, 255}};
    case GX_CA_KONST: return KonstOperand(f, true, st.kasel);
    default: return ConstOperand(true, 0);
    }
}

// The combiner reads the low eight bits of a, b and c.
TevOperand Low8(TevOperand op)
{
    // Masking a value known to be a byte changes nothing. Otherwise even a known value falls back
    // to 0..255: -5 would read as 251.
    if (SpanIsByte(op.span))
        return op;
    return {"((" + op.code + ") & 255)", {0, 255}};
}

// Binds a non-constant operand to a local, so that it is read once.
TevOperand Bind(std::string* pCode, bool alpha, const char* pName, TevOperand op)
{
    // Constants are not bound, since CombineCode folds them from their span. Other operands become
    // a short name that later text can repeat or multiply without brackets.
    if (SpanIsConst(op.span) || op.code.empty())
        return op;
    *pCode += Format("    %s %s = %s;\n", alpha ? "int" : "ivec3", pName, op.code.c_str());
    return {pName, op.span};
}

// Multiplies because spans can be negative, and shifting a negative number left is undefined in
// older C++.
int ShiftLeft(int v, int shift) { return v * (1 << shift); }
// Rounds towards minus infinity as the shader's >> does: -3 by one bit gives -((3 + 1) >> 1) = -2,
// where a plain division would give -1. The spans would be off by one otherwise.
int ShiftRight(int v, int shift) { return v >= 0 ? v >> shift : -((-v + (1 << shift) - 1) >> shift); }

std::string Sum(const std::string& a, const std::string& b)
{
    // An empty string stands for a term that is zero and can be dropped.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + " + " + b;
}

// The combiner, (d + bias +- lerp(a, b, c)) * scale with its rounding, as one expression of the
// operands that are not constant; *pSpan gets its values before the clamp.
std::string CombineCode(bool alpha, const char* pPrefix, std::string* pCode, TevOperand a, TevOperand b, TevOperand c, TevOperand d,
                        const GXTevCombiner& cmb, TevSpan* pSpan)
{
    int shift = cmb.scale == GX_CS_SCALE_2 ? 1 : (cmb.scale == GX_CS_SCALE_4 ? 2 : 0);
    int half = cmb.scale == GX_CS_DIVIDE_2 ? 1 : 0;
    int round = half ? 0 : (cmb.op == GX_TEV_SUB ? 127 : 128);
    int bias = cmb.bias == GX_TB_ADDHALF ? 128 : (cmb.bias == GX_TB_SUBHALF ? -128 : 0);
    const char* pType = alpha ? "int" : "ivec3";

    // lerp = a (256 - c') + b c', c' = c + c / 128, in 1/256 steps.
    std::string lerp;
    TevSpan     lerpSpan;
    std::string whole;   // set when lerp is exactly 256 times this operand
    if (SpanIsConst(c.span))
    {
        // A constant c of 255 gives weight 256 and selects b outright, 0 selects a, and 128 gives
        // 129.
        int w = c.span.lo + (c.span.lo >> 7);
        if (w == 0)
            whole = SpanIsConst(a.span) ? std::to_string(a.span.lo) : a.code;
        else if (w == 256)
            whole = SpanIsConst(b.span) ? std::to_string(b.span.lo) : b.code;
        std::string ta, tb;
        // A term disappears when its weight is zero or its operand can only be zero; a and b are
        // bytes here, so an upper end of 0 proves that.
        if (w != 256 && a.span.hi != 0)
            ta = SpanIsConst(a.span) ? std::to_string(a.span.lo * (256 - w)) : Format("%s * %d", a.code.c_str(), 256 - w);
        if (w != 0 && b.span.hi != 0)
            tb = SpanIsConst(b.span) ? std::to_string(b.span.lo * w) : Format("%s * %d", b.code.c_str(), w);
        lerp = Sum(ta, tb);
        // Both weights are at least zero, so the low ends give the lowest sum and the high ends
        // the highest.
        lerpSpan = {a.span.lo * (256 - w) + b.span.lo * w, a.span.hi * (256 - w) + b.span.hi * w};
    }
    else
    {
        // The weight gets its own local because both terms may need it. The prefix keeps the
        // colour and alpha versions apart within one stage.
        std::string w = Format("%sw", pPrefix);
        *pCode += Format("    %s %s = %s + (%s >> 7);\n", pType, w.c_str(), c.code.c_str(), c.code.c_str());
        std::string ta, tb;
        if (a.span.hi != 0)
            ta = Format("%s * (256 - %s)", SpanIsConst(a.span) ? std::to_string(a.span.lo).c_str() : a.code.c_str(), w.c_str());
        if (b.span.hi != 0)
            tb = Format("%s * %s", SpanIsConst(b.span) ? std::to_string(b.span.lo).c_str() : b.code.c_str(), w.c_str());
        lerp = Sum(ta, tb);
        int lo = a.span.lo < b.span.lo ? a.span.lo : b.span.lo;
        int hi = a.span.hi > b.span.hi ? a.span.hi : b.span.hi;
        // The weights add up to 256, so the blend cannot leave the range spanned by a and b
        // together.
        lerpSpan = {256 * lo, 256 * hi};
    }

    // t = (lerp * scale + rounding) / 256, negated for a subtraction.
    std::string t;
    TevSpan     tSpan;
    // Scaling, rounding and shifting never reverse the order of two values, so applying them to
    // the ends of the span gives the ends of the result.
    auto        scaleRound = [&](int v) { return ShiftRight(ShiftLeft(v, shift) + round, 8); };
    tSpan = {scaleRound(lerpSpan.lo), scaleRound(lerpSpan.hi)};
    if (SpanIsConst(lerpSpan))
        t = tSpan.lo != 0 ? std::to_string(tSpan.lo) : "";
    else if (!whole.empty())
        // 256 x scaled then divided by 256: the rounding below one step drops out.
        t = shift ? Format("(%s << %d)", whole.c_str(), shift) : whole;
    else
    {
        std::string scaled = shift ? Format("((%s) << %d)", lerp.c_str(), shift) : Format("(%s)", lerp.c_str());
        t = round ? Format("((%s + %d) >> 8)", scaled.c_str(), round) : Format("(%s >> 8)", scaled.c_str());
    }
    if (cmb.op == GX_TEV_SUB)
    {
        // Negation swaps the ends: 0..255 becomes -255..0.
        tSpan = {-tSpan.hi, -tSpan.lo};
        if (!t.empty())
            t = "-" + t;
    }

    // ((d + bias) * scale + t) / (2 when halving).
    TevSpan dSpan = {ShiftLeft(d.span.lo + bias, shift), ShiftLeft(d.span.hi + bias, shift)};
    std::string dCode;
    if (SpanIsConst(d.span))
        dCode = dSpan.lo != 0 ? std::to_string(dSpan.lo) : "";
    else
    {
        std::string biased = bias ? Format("(%s %s %d)", d.code.c_str(), bias > 0 ? "+" : "-", bias > 0 ? bias : -bias) : d.code;
        dCode = shift ? Format("(%s << %d)", biased.c_str(), shift) : biased;
    }
    std::string v;
    // A leading minus is turned into a subtraction so that the text does not read as plus followed
    // by minus.
    if (!t.empty() && t[0] == '-' && !dCode.empty())
        v = dCode + " - " + t.substr(1);
    else
        v = Sum(dCode, t);
    // d and t are treated as independent. If they share a source the span may be wider than the
    // truth but not narrower, so a clamp may be kept needlessly but is not dropped wrongly.
    TevSpan vSpan = {dSpan.lo + tSpan.lo, dSpan.hi + tSpan.hi};
    if (half)
    {
        vSpan = {ShiftRight(vSpan.lo, 1), ShiftRight(vSpan.hi, 1)};
        v = v.empty() ? "" : Format("((%s) >> 1)", v.c_str());
    }
    // No text left means each term was zero, but an assignment still needs a value.
    if (v.empty())
        v = "0";
    // A span of one value replaces the expression with that number. For example, a = 0, b =
    // texture, c = 255 and d = 0 is not constant and comes out as just cb with span 0..255.
    if (SpanIsConst(vSpan))
        v = std::to_string(vSpan.lo);
    // A bare number is an int in GLSL and cannot be assigned to .rgb. Text that names an operand
    // is already an ivec3, and scalars mixed into it apply to each channel.
    if (!alpha && v.find_first_not_of("-0123456789") == std::string::npos)
        v = Format("ivec3(%s)", v.c_str());
    *pSpan = vSpan;
    return v;
}

// Clamps only what can leave the range.
std::string ClampCode(const std::string& code, bool clampOn, TevSpan* pSpan)
{
    int lo = clampOn ? 0 : -1024, hi = clampOn ? 255 : 1023;
    // A result of 0..255 passes either clamp setting untouched, which spares most plain modulate
    // stages the call.
    if (pSpan->lo >= lo && pSpan->hi <= hi)
        return code;
    // The span is narrowed for the stages that read this register later: 0..510 becomes 0..255. A
    // span wholly outside, such as 300..400, collapses to 255..255 and counts as constant from
    // then on.
    pSpan->lo = pSpan->lo < lo ? lo : (pSpan->lo > hi ? hi : pSpan->lo);
    pSpan->hi = pSpan->hi > hi ? hi : (pSpan->hi < lo ? lo : pSpan->hi);
    return Format("clamp(%s, %d, %d)", code.c_str(), lo, hi);
}

std::string ReducedStageCode(ReducedFragment& f, int index)
{
    const TevProgramKey&   key = f.key;
    const GXTevStageState& st = key.tev[index];
    f.stageTex = false;
    f.stageRas = false;
    // Looking up the eight inputs first also sets stageTex and stageRas, which decide below
    // whether the texture and the rasterized colour are fetched at all.
    TevOperand ca = ReducedColorArg(f, st, st.color.in[0]), cb = ReducedColorArg(f, st, st.color.in[1]);
    TevOperand cc = ReducedColorArg(f, st, st.color.in[2]), cd = ReducedColorArg(f, st, st.color.in[3]);
    TevOperand aa = ReducedAlphaArg(f, st, st.alpha.in[0]), ab = ReducedAlphaArg(f, st, st.alpha.in[1]);
    TevOperand ac = ReducedAlphaArg(f, st, st.alpha.in[2]), ad = ReducedAlphaArg(f, st, st.alpha.in[3]);

    const char* comps = "rgba";
    std::string s = Format("  // stage %d\n  {\n", index);
    // Needed even if the combiners ignore the texture, because the offset may be passed on to a
    // later stage through indPrev.
    std::string indirect = st.map != 0xFF ? IndirectCode(key, st) : "";
    if (!indirect.empty())
        f.usesIndirect = true;
    if (st.map != 0xFF && (f.stageTex || !indirect.empty()))
    {
        int coord = st.coord < key.numTexGens ? st.coord : 0;
        if (key.numTexGens > 0)
            s += Format("    vec3 uvw = v_Tex%d; vec2 uv = uvw.xy / (uvw.z != 0.0 ? uvw.z : 1.0);\n", coord);
        else
            s += "    vec2 uv = vec2(0.0);\n";
        s += indirect;
        // Marked although the texel may go unread, since the indirect code asks this sampler for
        // its size.
        f.samplers |= 1u << st.map;
        if (f.stageTex)
        {
            const uint8_t* sw = key.swapTable[st.texSwap];
            // The identity order needs no swizzle, so .rgba is left out.
            std::string swizzle = (sw[0] == 0 && sw[1] == 1 && sw[2] == 2 && sw[3] == 3) ? ""
                                  : Format(".%c%c%c%c", comps[sw[0] & 3], comps[sw[1] & 3], comps[sw[2] & 3], comps[sw[3] & 3]);
            s += Format("    ivec4 tex = ToInt(texture(u_Sampler%d, uv))%s;\n", st.map, swizzle.c_str());
        }
    }
    if (f.stageRas)
    {
        int ras = -1;
        if (st.chan == GX_COLOR0A0 || st.chan == GX_COLOR0 || st.chan == GX_ALPHA0)
            ras = 0;
        else if (st.chan == GX_COLOR1A1 || st.chan == GX_COLOR1 || st.chan == GX_ALPHA1)
            ras = 1;
        // The stage names no channel, so its colour is zero; the operand keeps the wider span
        // 0..255, which is still correct.
        if (ras < 0)
            s += "    ivec4 ras = ivec4(0);\n";
        else
        {
            f.rasUsed[ras] = true;
            const uint8_t* sw = key.swapTable[st.rasSwap];
            std::string swizzle = (sw[0] == 0 && sw[1] == 1 && sw[2] == 2 && sw[3] == 3) ? ""
                                  : Format(".%c%c%c%c", comps[sw[0] & 3], comps[sw[1] & 3], comps[sw[2] & 3], comps[sw[3] & 3]);
            s += Format("    ivec4 ras = ras%d%s;\n", ras, swizzle.c_str());
        }
    }

    ca = Bind(&s, false, "ca", Low8(ca));
    cb = Bind(&s, false, "cb", Low8(cb));
    cc = Bind(&s, false, "cc", Low8(cc));
    // d is bound without the mask because it may be negative or above 255, as with the values
    // carried between stages.
    cd = Bind(&s, false, "cd", cd);
    aa = Bind(&s, true, "aa", Low8(aa));
    ab = Bind(&s, true, "ab", Low8(ab));
    ac = Bind(&s, true, "ac", Low8(ac));
    ad = Bind(&s, true, "ad", ad);

    TevSpan colorSpan, alphaSpan;
    std::string cres, ares;
    if (st.color.op <= GX_TEV_SUB)
        cres = CombineCode(false, "c", &s, ca, cb, cc, cd, st.color, &colorSpan);
    else
    {
        // Passing usesPack makes the packing helpers appear in the shader only when a compare
        // calls them.
        std::string compare = CompareTermCode(st.color.op, ca.code.c_str(), cb.code.c_str(), cc.code.c_str(), "ivec3(0)", nullptr, nullptr,
                                              &f.usesPack);
        cres = Format("%s + (%s)", cd.code.c_str(), compare.c_str());
        // The compare adds either c or nothing, so zero has to be part of the range: d of 0..255
        // with c of 100..200 gives 0..455.
        colorSpan = {cd.span.lo + (cc.span.lo < 0 ? cc.span.lo : 0), cd.span.hi + (cc.span.hi > 0 ? cc.span.hi : 0)};
    }
    cres = ClampCode(cres, st.color.clamp != 0, &colorSpan);
    if (st.alpha.op <= GX_TEV_SUB)
        ares = CombineCode(true, "a", &s, aa, ab, ac, ad, st.alpha, &alphaSpan);
    else
    {
        std::string compare = CompareTermCode(st.alpha.op, ca.code.c_str(), cb.code.c_str(), ac.code.c_str(), "0", aa.code.c_str(),
                                              ab.code.c_str(), &f.usesPack);
        ares = Format("%s + (%s)", ad.code.c_str(), compare.c_str());
        alphaSpan = {ad.span.lo + (ac.span.lo < 0 ? ac.span.lo : 0), ad.span.hi + (ac.span.hi > 0 ? ac.span.hi : 0)};
    }
    ares = ClampCode(ares, st.alpha.clamp != 0, &alphaSpan);

    int colorReg = st.color.reg & 3, alphaReg = st.alpha.reg & 3;
    s += Format("    %s.rgb = %s;\n    %s.a = %s;\n  }\n", kRegNames[colorReg], cres.c_str(), kRegNames[alphaReg], ares.c_str());
    f.regUsed[colorReg] = f.regUsed[alphaReg] = true;
    // Recorded after the operands were looked up, so this stage saw the state its predecessors
    // left. The generated stages have no branches, so the spans hold for each pixel that reaches
    // the next one.
    f.colorWritten[colorReg] = true;
    f.alphaWritten[alphaReg] = true;
    f.regColor[colorReg] = colorSpan;
    f.regAlpha[alphaReg] = alphaSpan;
    return s;
}

// GX_NEVER: 0, GX_ALWAYS: 1, otherwise -1 (the reference decides).
int CompareConstant(int comp) { return comp == GX_NEVER ? 0 : (comp == GX_ALWAYS || comp > GX_ALWAYS ? 1 : -1); }

std::string ReducedFragmentSource(const TevProgramKey& key)
{
    ReducedFragment f(key);
    // The stages are generated before the header, because the flags they set decide which blocks,
    // samplers, helpers and registers the header declares.
    std::string     stages;
    for (int i = 0; i < key.numTevStages; ++i)
        stages += ReducedStageCode(f, i);
    const GXTevStageState& last = key.tev[key.numTevStages - 1];
    int     colorReg = last.color.reg & 3, alphaReg = last.alpha.reg & 3;
    // The final wrap to eight bits is dropped when both halves are known to be bytes already.
    bool    outByte = SpanIsByte(f.regColor[colorReg]) && SpanIsByte(f.regAlpha[alphaReg]);
    std::string tail = Format("  ivec4 outColor = ivec4(%s.rgb, %s.a)%s;\n", kRegNames[colorReg], kRegNames[alphaReg], outByte ? "" : " & 255");

    // The alpha test, with the compares the set-up decides folded: a test that always passes
    // discards nothing, so the rasterizer may test depth early.
    int c0 = CompareConstant(key.alphaComp0), c1 = CompareConstant(key.alphaComp1);
    std::string t0 = Format(CompareCode(key.alphaComp0), "u_AlphaRef.x"), t1 = Format(CompareCode(key.alphaComp1), "u_AlphaRef.y");
    std::string pass;   // empty: always passes; "false": never
    switch (key.alphaOp & 3)
    {
    case GX_AOP_AND:
        // A compare that never passes settles the result, and one that always passes leaves the
        // other: always and greater-than reduces to the greater-than test.
        pass = (c0 == 0 || c1 == 0) ? "false" : (c0 == 1 ? (c1 == 1 ? "" : t1) : (c1 == 1 ? t0 : "(" + t0 + ") && (" + t1 + ")"));
        break;
    case GX_AOP_OR:
        pass = (c0 == 1 || c1 == 1) ? "" : (c0 == 0 ? (c1 == 0 ? "false" : t1) : (c1 == 0 ? t0 : "(" + t0 + ") || (" + t1 + ")"));
        break;
    case GX_AOP_XOR:
        // With one side known, xor becomes the other test or its opposite: if the first always
        // passes, the pixel passes where the second fails.
        if (c0 >= 0 && c1 >= 0)
            pass = c0 != c1 ? "" : "false";
        else if (c0 >= 0 || c1 >= 0)
            pass = (c0 >= 0 ? c0 : c1) == 1 ? "!(" + (c0 >= 0 ? t1 : t0) + ")" : (c0 >= 0 ? t1 : t0);
        else
            pass = "(" + t0 + ") != (" + t1 + ")";
        break;
    default:
        // The reverse of the case above: a known pass leaves the other test as it is, and a known
        // failure inverts it.
        if (c0 >= 0 && c1 >= 0)
            pass = c0 == c1 ? "" : "false";
        else if (c0 >= 0 || c1 >= 0)
            pass = (c0 >= 0 ? c0 : c1) == 1 ? (c0 >= 0 ? t1 : t0) : "!(" + (c0 >= 0 ? t1 : t0) + ")";
        else
            pass = "(" + t0 + ") == (" + t1 + ")";
        break;
    }
    // No reference is compared here, so this discard does not need the pixel block. The output
    // code still follows, which keeps the shader complete.
    if (pass == "false")
        tail += "  discard;\n";
    else if (!pass.empty())
    {
        f.readsBlock = true;
        tail += "  int a = outColor.a;\n  if (!(" + pass + ")) discard;\n";
    }
    // Fog and the destination alpha read the pixel block.
    if (key.fogType != GX_FOG_NONE || key.dstAlpha)
        f.readsBlock = true;
    tail += TevOutputTail(key);

    // Indirect lookups, ahead of the stages that use them.
    std::string indirect;
    // The lookups are written for each active indirect stage, whether or not a combiner stage uses
    // the result, so their samplers have to be declared as well.
    for (int i = 0; i < key.numIndStages; ++i)
    {
        const GXIndStage& ind = key.indStages[i];
        if (ind.coord < key.numTexGens)
            indirect += Format("  vec2 indUv%d = v_Tex%d.xy / (v_Tex%d.z != 0.0 ? v_Tex%d.z : 1.0);\n", i, ind.coord, ind.coord, ind.coord);
        else
            indirect += Format("  vec2 indUv%d = vec2(0.0);\n", i);
        indirect += Format("  ivec4 ind%d = ToInt(texture(u_Sampler%d, indUv%d / vec2(%d.0, %d.0)));\n", i, ind.map & 7, i, 1 << ind.scaleS,
                           1 << ind.scaleT);
        f.samplers |= 1u << (ind.map & 7);
    }
    // The indirect offsets read u_IndMtx, which lives in the pixel block.
    if (f.usesIndirect)
        f.readsBlock = true;
    for (int r = 0; r < 4; ++r)
        if (f.regFromBlock[r])
            f.readsBlock = true;

    std::string s = "#version 330 core\n";
    // Left out when nothing refers to it. A caller that binds the block by name must therefore
    // accept that it can be absent.
    if (f.readsBlock)
        s += kPeBlock;
    s += "in vec4 v_Color0;\nin vec4 v_Color1;\nin float v_EyeZ;\nin float v_EyeX;\n";
    for (int i = 0; i < key.numTexGens; ++i)
        s += Format("in vec3 v_Tex%d;\n", i);
    for (int m = 0; m < 8; ++m)
        if (f.samplers & (1u << m))
            s += Format("uniform sampler2D u_Sampler%d;\n", m);
    if (key.dstAlpha)
        s += "layout(location = 0, index = 0) out vec4 o_Color;\nlayout(location = 0, index = 1) out vec4 o_Source;\n";
    else
        s += "out vec4 o_Color;\n";
    // Written as the general form writes it: the compiler may fuse a bare multiply and add, which
    // rounds a value on the half differently.
    s += "ivec4 ToInt(vec4 c) { return ivec4(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5)); }\n";
    if (f.usesPack)
        s += "int Pack16(ivec3 c) { return (c.g << 8) | c.r; }\n"
             "int Pack24(ivec3 c) { return (c.b << 16) | (c.g << 8) | c.r; }\n";
    s += "void main()\n{\n";
    for (int r = 0; r < 4; ++r)
    {
        // A register read before its first write starts from the uniform. One that is only written
        // first starts at zero to satisfy the compiler, and that zero is not read by a stage.
        if (f.regFromBlock[r])
            s += Format("  ivec4 %s = u_TevReg[%d];\n", kRegNames[r], r);
        else if (f.regUsed[r])
            s += Format("  ivec4 %s = ivec4(0);\n", kRegNames[r]);
    }
    for (int c = 0; c < 2; ++c)
        if (f.rasUsed[c])
            s += Format("  ivec4 ras%d = ToInt(v_Color%d);\n", c, c);
    // indPrev is declared just when some stage produced indirect code, the only text that mentions
    // it.
    if (f.usesIndirect)
        s += "  vec2 indPrev = vec2(0.0);\n";
    // The order is fixed by use: stages read the lookup results, and the tail reads the registers
    // the stages leave.
    s += indirect;
    s += stages;
    s += tail;
    return s;
}
} // namespace

std::string TevProgramFragmentSource(const TevProgramKey& key)
{
    // Goes by the form stored in the key and not by the current setting, so a key made before a
    // switch still yields its own source.
    return key.form == TevForm_General ? GeneralFragmentSource(key) : ReducedFragmentSource(key);
}
