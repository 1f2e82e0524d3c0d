/*
 * Holds the graphics settings made through the GX calls in one global record, g_GXState; nothing
 * is drawn here. A typical setter checks or limits its arguments, stores them as small numbers and
 * then signals which group has changed: pipeline, transform, pixel engine values or vertex set-up.
 * Values stored without a signal, such as the copy set-up, are simply there for whoever reads them
 * next. Light objects are filled in the caller's memory and reach the record when
 * GXLoadLightObjImm copies them. GXStateSetDefaults gives a record its starting values.
 */
#include "Host/WiiSDK/GX/GXState.h"

#include "Host/WiiSDK/GXEnumChecks.h"

#include <math.h>
#include <string.h>

// The setters below write to this one record, while GXStateSetDefaults works on whichever record
// it is given.
GXState g_GXState;

namespace
{
// Row r gets its one in column r, so a count of 3 gives a 3x4 identity and 4 a full 4x4 one. The
// caller makes sure that count rows exist from pRows on.
void SetIdentityRows(float (*pRows)[4], int count)
{
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < 4; ++c)
            pRows[r][c] = (r == c) ? 1.0f : 0.0f;
}

// Arguments are checked as the numbers they hold: a call with a value that is none of its
// enumeration's leaves the state as it was.
int IsValidStage(const GXTevStageID& stage) { return GXIsTevStageID(GXRawValue(stage)); }
} // namespace

// Wipes the whole record and then writes the defaults that are not zero, so a field not named
// below starts at zero. The serials are the exception: they go on counting across the reset.
void GXStateSetDefaults(GXState* pState)
{
    // The order here must match the indices used after the memset, which clears the serials along
    // with everything else.
    uint32_t serials[7] = {pState->pipelineSerial, pState->xfSerial, pState->peSerial, pState->vtxCacheSerial,
                           pState->texCacheSerial, pState->vtxSetupSerial, pState->tlutSerial};
    memset(pState, 0, sizeof(*pState));
    // Each serial moves one past its old value, for example from 41 to 42. Starting again at zero
    // could bring back a number that a reader of the state still remembers, and the reset would
    // then look like no change.
    pState->pipelineSerial = serials[0] + 1;
    pState->xfSerial = serials[1] + 1;
    pState->peSerial = serials[2] + 1;
    pState->vtxCacheSerial = serials[3] + 1;
    pState->texCacheSerial = serials[4] + 1;
    pState->vtxSetupSerial = serials[5] + 1;
    pState->tlutSerial = serials[6] + 1;

    // 64 is not a multiple of 3, so the last slot starts at row 63 and has room for one row only:
    // the count becomes 64 - 63 = 1. Asking for three there would write past the array.
    for (int slot = 0; slot < 64; slot += 3)
        SetIdentityRows(&pState->posMem[slot], slot + 3 <= 64 ? 3 : 64 - slot);
    // Normal matrices have three columns, so SetIdentityRows does not fit them. The last whole
    // slot starts at row 27, and rows 30 and 31 stay zero.
    for (int slot = 0; slot + 3 <= 32; slot += 3)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                pState->nrmMem[slot + r][c] = (r == c) ? 1.0f : 0.0f;
    // Whole slots only: the last one covers rows 60 to 62, and row 63 stays zero.
    for (int slot = 0; slot + 3 <= 64; slot += 3)
        SetIdentityRows(&pState->postMem[slot], 3);
    SetIdentityRows(pState->proj, 4);
    pState->projType = GX_ORTHOGRAPHIC;
    pState->currentMtx = GX_PNMTX0;
    // GX_IDENTITY is row 60 of the matrix memory, one of the slots filled with an identity above.
    for (int i = 0; i < 8; ++i)
        pState->texMtxIdx[i] = GX_IDENTITY;

    // The order is left, top, width, height, near, far, as in GXSetViewport; left, top and near
    // keep the zero from the memset.
    pState->viewport[2] = 640.0f;
    pState->viewport[3] = 456.0f;
    pState->viewport[5] = 1.0f;
    pState->scissor[2] = 640;
    pState->scissor[3] = 456;

    pState->numTexGens = 1;
    // Generator i takes texture coordinate i through two identity matrices, so coordinates pass
    // through unchanged.
    for (int i = 0; i < 8; ++i)
        pState->texGens[i] = {GX_TG_MTX2x4, (uint8_t)(GX_TG_TEX0 + i), 0, GX_IDENTITY, GX_PTIDENTITY};
    pState->numChans = 0;
    // The fields stand in the order GXSetChanCtrl uses: enable, ambient source, material source,
    // light mask, diffuse function, attenuation function.
    for (int c = 0; c < 4; ++c)
        pState->chans[c] = {0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE};
    for (int c = 0; c < 2; ++c)
    {
        pState->ambColor[c] = {0, 0, 0, 0};
        pState->matColor[c] = {255, 255, 255, 255};
    }

    pState->numTevStages = 1;
    for (int s = 0; s < 16; ++s)
    {
        GXTevStageState& stage = pState->tev[s];
        // Stages 0 to 7 use the coordinate and the map of their own number. There are only eight
        // of each, so stages 8 to 15 start without a texture.
        stage.coord = (uint8_t)(s < 8 ? s : GX_TEXCOORD_NULL);
        stage.map = (uint8_t)(s < 8 ? s : GX_TEXMAP_NULL);
        stage.chan = GX_COLOR0A0;
        // With a, b and c at zero, the blend of the first three inputs adds nothing and the stage
        // hands on d, the rasterised colour. The alpha inputs below do the same.
        const uint8_t colorIn[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
        const uint8_t alphaIn[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
        memcpy(stage.color.in, colorIn, 4);
        memcpy(stage.alpha.in, alphaIn, 4);
        stage.color.op = stage.alpha.op = GX_TEV_ADD;
        stage.color.clamp = stage.alpha.clamp = 1;
        stage.color.reg = stage.alpha.reg = GX_TEVPREV;
        stage.kcsel = GX_TEV_KCSEL_1;
        stage.kasel = GX_TEV_KASEL_1;
    }
    // Table 0 leaves the channels in place; tables 1, 2 and 3 spread red, green or blue over all
    // three colour channels. Alpha stays alpha in each of them.
    const uint8_t swaps[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
    memcpy(pState->swapTable, swaps, sizeof(swaps));
    for (int i = 0; i < 4; ++i)
        pState->kColors[i] = {255, 255, 255, 255};

    pState->blendMode = GX_BM_NONE;
    pState->blendSrc = GX_BL_ONE;
    pState->blendDst = GX_BL_ZERO;
    pState->logicOp = GX_LO_COPY;
    pState->colorUpdate = 1;
    pState->alphaUpdate = 1;
    pState->zEnable = 1;
    pState->zFunc = GX_LEQUAL;
    pState->zUpdate = 1;
    pState->zBeforeTex = 1;
    pState->alphaComp0 = GX_ALWAYS;
    pState->alphaComp1 = GX_ALWAYS;
    pState->alphaOp = GX_AOP_AND;
    pState->cullMode = GX_CULL_BACK;
    pState->fogType = GX_FOG_NONE;
    pState->fogEnd = 1.0f;
    pState->fogFar = 1.0f;
    pState->pixelFmt = GX_PF_RGB8_Z24;
    pState->copyClearColor = {0, 0, 0, 255};
    // Depth has 24 bits, so this is the largest value, the far end of the range.
    pState->copyClearZ = 0x00FFFFFF;
    pState->dispSrc[2] = 640;
    pState->dispSrc[3] = 456;
    pState->dispDstWidth = 640;
    pState->dispDstHeight = 456;
    pState->dispYScale = 1.0f;
    pState->texSrc[2] = 640;
    pState->texSrc[3] = 456;
    pState->texDstWidth = 640;
    pState->texDstHeight = 456;
    pState->texDstFormat = GX_TF_RGBA8;
}

// ---- Vertex descriptors and formats

void GXClearVtxDesc(void)
{
    memset(g_GXState.vtxDesc, 0, sizeof(g_GXState.vtxDesc));
    GXStatePipelineChanged();
    GXStateVtxSetupChanged();
}

// An attribute or type out of range leaves the state as it was. The casts to unsigned turn
// negative numbers into large ones, so one comparison covers both ends.
void GXSetVtxDesc(GXAttr attr, GXAttrType type)
{
    if ((unsigned)attr < GX_VA_MAX_ATTR && (unsigned)type <= GX_INDEX16)
    {
        // This has to be compared before the store below, or the old and new type would always be
        // equal. The vertex set-up is signalled for a real change only, the pipeline for every
        // accepted call.
        if (g_GXState.vtxDesc[attr] != (uint8_t)type)
            GXStateVtxSetupChanged();
        g_GXState.vtxDesc[attr] = (uint8_t)type;
        GXStatePipelineChanged();
    }
}

// Applies entries until one holds GX_VA_NULL or GX_VA_MAX_ATTR of them are done; a null list sets
// nothing. Attributes not in the list keep their type, so a caller who wants a fresh start calls
// GXClearVtxDesc first.
void GXSetVtxDescv(const GXVtxDescList* pList)
{
    for (int i = 0; pList != nullptr && pList[i].attr != GX_VA_NULL && i < GX_VA_MAX_ATTR; ++i)
        GXSetVtxDesc(pList[i].attr, pList[i].type);
}

void GXSetVtxAttrFmt(GXVtxFmt vtxFmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac)
{
    if ((unsigned)vtxFmt < GX_MAX_VTXFMT && (unsigned)attr < GX_VA_MAX_ATTR)
    {
        GXAttrFormat& format = g_GXState.vtxFmt[vtxFmt][attr];
        // The fraction count keeps its low five bits, so 33 is stored as 1. Building the wanted
        // entry first lets it be compared whole with the old one, and setting the same format
        // again signals nothing.
        GXAttrFormat  wanted = {(uint8_t)cnt, (uint8_t)type, (uint8_t)(frac & 31)};
        if (memcmp(&format, &wanted, sizeof(format)) != 0)
            GXStateVtxSetupChanged();
        format = wanted;
    }
}

void GXSetVtxAttrFmtv(GXVtxFmt vtxFmt, const GXVtxAttrFmtList* pList)
{
    for (int i = 0; pList != nullptr && pList[i].attr != GX_VA_NULL && i < GX_VA_MAX_ATTR; ++i)
        GXSetVtxAttrFmt(vtxFmt, pList[i].attr, pList[i].cnt, pList[i].compType, pList[i].frac);
}

void GXSetArray(GXAttr attr, const void* pData, uint8_t stride)
{
    // The indexed matrix and light arrays come after the vertex attributes in the array table.
    if ((unsigned)attr < GX_VA_MAX_ATTR)
    {
        // Only the address and the stride are kept, not the data, so the array must stay in place
        // for as long as it is used. New contents at the same address with the same stride are not
        // noticed here.
        GXArray& array = g_GXState.arrays[attr];
        if (array.pData != (const uint8_t*)pData || array.stride != stride)
            GXStateVtxSetupChanged();
        array = {(const uint8_t*)pData, stride};
    }
}

// ---- Transforms

void GXSetProjection(const Mtx44 mtx, GXProjectionType type)
{
    // All sixteen values are copied first and the bottom row is then overwritten, so whatever the
    // caller has in that row has no effect.
    memcpy(g_GXState.proj, mtx, sizeof(g_GXState.proj));
    // The projection unit knows only six terms; the bottom row follows from the type.
    if (type == GX_PERSPECTIVE)
    {
        g_GXState.proj[3][0] = 0.0f; g_GXState.proj[3][1] = 0.0f; g_GXState.proj[3][2] = -1.0f; g_GXState.proj[3][3] = 0.0f;
    }
    else
    {
        g_GXState.proj[3][0] = 0.0f; g_GXState.proj[3][1] = 0.0f; g_GXState.proj[3][2] = 0.0f; g_GXState.proj[3][3] = 1.0f;
    }
    g_GXState.projType = (uint8_t)type;
    GXStateXfChanged();
}

// The id is a row number, not a matrix number. Row 61 is still accepted, as 61 + 3 = 64, while 62
// is refused because its third row would lie past the end.
void GXLoadPosMtxImm(const Mtx mtx, uint32_t id)
{
    if (id + 3 > 64)
        return;
    memcpy(g_GXState.posMem[id], mtx, sizeof(float) * 12);
    GXStateXfRowsChanged(&g_GXState.xfDirtyPosRows, id, 3);
}

void GXLoadNrmMtxImm(const Mtx mtx, uint32_t id)
{
    if (id + 3 > 32)
        return;
    // The rows are copied one by one because the source has four columns and the normal memory
    // three; the fourth column, the translation, is dropped.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g_GXState.nrmMem[id + r][c] = mtx[r][c];
    // The serial says that something changed and the mask says which rows. An id of 3 gives 7 << 3
    // = 0x38, which is rows 3 to 5; an id of 29 just fits with bits 29 to 31.
    ++g_GXState.xfSerial;
    g_GXState.xfDirtyNrmRows |= 7u << id;
}

// One id range serves two memories: ids from GX_PTTEXMTX0 up go to the post-transform matrices,
// lower ones share the rows of the position matrices. Loading a texture matrix can therefore
// overwrite a position matrix kept in the same rows.
void GXLoadTexMtxImm(const float mtx[][4], uint32_t id, GXTexMtxType type)
{
    // Any type other than GX_MTX2x4 counts as three rows.
    int rows = (type == GX_MTX2x4) ? 2 : 3;
    if (id >= GX_PTTEXMTX0)
    {
        uint32_t row = id - GX_PTTEXMTX0;
        if (row + 3 > 64)
            return;
        // Sizes the compiler knows: a copy of a length known only at run time is a slow string move.
        if (rows == 3)
            memcpy(g_GXState.postMem[row], mtx, sizeof(float) * 12);
        else
            memcpy(g_GXState.postMem[row], mtx, sizeof(float) * 8);
        // A 2x4 matrix brings two rows only, so the third is filled with that of an identity.
        // Otherwise the slot would keep a row of the matrix loaded there before.
        if (rows == 2)
            g_GXState.postMem[row + 2][0] = 0.0f, g_GXState.postMem[row + 2][1] = 0.0f,
            g_GXState.postMem[row + 2][2] = 1.0f, g_GXState.postMem[row + 2][3] = 0.0f;
        // Three rows are marked for a 2x4 matrix too, since its third row was written as well.
        GXStateXfRowsChanged(&g_GXState.xfDirtyPostRows, row, 3);
    }
    else
    {
        if (id + 3 > 64)
            return;
        if (rows == 3)
            memcpy(g_GXState.posMem[id], mtx, sizeof(float) * 12);
        else
            memcpy(g_GXState.posMem[id], mtx, sizeof(float) * 8);
        if (rows == 2)
            g_GXState.posMem[id + 2][0] = 0.0f, g_GXState.posMem[id + 2][1] = 0.0f,
            g_GXState.posMem[id + 2][2] = 1.0f, g_GXState.posMem[id + 2][3] = 0.0f;
        GXStateXfRowsChanged(&g_GXState.xfDirtyPosRows, id, 3);
    }
}

// Takes a first row like the matrix loads and applies the same limit, because three rows are read
// from there on.
void GXSetCurrentMtx(uint32_t id)
{
    if (id + 3 <= 64)
    {
        g_GXState.currentMtx = id;
        GXStateXfChanged();
    }
}

void GXSetNumTexGens(uint8_t count)
{
    g_GXState.numTexGens = count > 8 ? 8 : count;
    GXStatePipelineChanged();
}

// A coordinate, type or source that is not valid drops the whole call. The matrix indices are not
// checked and keep their low eight bits.
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, uint32_t mtx, GXBool normalize, uint32_t postMtx)
{
    if (GXRawValue(dst) >= GX_MAX_TEXCOORD || !GXIsTexGenType(GXRawValue(type)) || !GXIsTexGenSrc(GXRawValue(src)))
        return;
    g_GXState.texGens[dst] = {(uint8_t)type, (uint8_t)src, (uint8_t)(normalize ? 1 : 0), (uint8_t)mtx, (uint8_t)postMtx};
    // The matrix index is held twice, in the generator and in the transform state, so both groups
    // are signalled below. The two copies must be changed together.
    g_GXState.texMtxIdx[dst] = (uint8_t)mtx;
    GXStatePipelineChanged();
    GXStateXfChanged();
}

void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType type, GXTexGenSrc src, uint32_t mtx)
{
    // The short form is the long one without normalising and with the identity as second matrix,
    // so it also resets what an earlier long call chose for this coordinate.
    GXSetTexCoordGen2(dst, type, src, mtx, GX_FALSE, GX_PTIDENTITY);
}

void GXSetTexCoordScaleManual(GXTexCoordID coord, GXBool enable, uint16_t scaleS, uint16_t scaleT) {}
void GXSetTexCoordCylWrap(GXTexCoordID coord, GXBool cylWrapS, GXBool cylWrapT) {}
void GXEnableTexOffsets(GXTexCoordID coord, GXBool lineEnable, GXBool pointEnable) {}

// ---- Lighting

void GXSetNumChans(uint8_t count)
{
    g_GXState.numChans = count > 2 ? 2 : count;
    GXStatePipelineChanged();
}

// All four enumerations are checked before anything is written, so a bad call cannot leave a
// channel half changed.
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, uint32_t lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn)
{
    if (!GXIsColorSrc(GXRawValue(ambSrc)) || !GXIsColorSrc(GXRawValue(matSrc)) || !GXIsDiffuseFn(GXRawValue(diffFn)) ||
        !GXIsAttnFn(GXRawValue(attnFn)))
        return;
    GXChanCtrl ctrl = {(uint8_t)(enable ? 1 : 0), (uint8_t)GXRawValue(ambSrc), (uint8_t)GXRawValue(matSrc),
                       (uint8_t)lightMask, (uint8_t)GXRawValue(diffFn), (uint8_t)GXRawValue(attnFn)};
    // Slots 0 and 1 hold the colour channels, 2 and 3 the matching alpha channels; a combined
    // channel writes the same settings to both of its slots. Any other channel returns before the
    // pipeline is signalled.
    switch (GXRawValue(chan))
    {
    case GX_COLOR0: g_GXState.chans[0] = ctrl; break;
    case GX_COLOR1: g_GXState.chans[1] = ctrl; break;
    case GX_ALPHA0: g_GXState.chans[2] = ctrl; break;
    case GX_ALPHA1: g_GXState.chans[3] = ctrl; break;
    case GX_COLOR0A0: g_GXState.chans[0] = ctrl; g_GXState.chans[2] = ctrl; break;
    case GX_COLOR1A1: g_GXState.chans[1] = ctrl; g_GXState.chans[3] = ctrl; break;
    default: return;
    }
    GXStatePipelineChanged();
}

namespace
{
// Colour and alpha of a channel share one GXColor. A colour-only channel keeps the stored alpha
// and an alpha-only channel the stored colour; only the combined ones replace all four. It serves
// both the ambient and the material colours, chosen by pColors.
void SetChanColor(GXColor* pColors, const GXChannelID& chan, GXColor color)
{
    switch (GXRawValue(chan))
    {
    case GX_COLOR0: pColors[0].r = color.r; pColors[0].g = color.g; pColors[0].b = color.b; break;
    case GX_COLOR1: pColors[1].r = color.r; pColors[1].g = color.g; pColors[1].b = color.b; break;
    case GX_ALPHA0: pColors[0].a = color.a; break;
    case GX_ALPHA1: pColors[1].a = color.a; break;
    case GX_COLOR0A0: pColors[0] = color; break;
    case GX_COLOR1A1: pColors[1] = color; break;
    default: return;
    }
    GXStateXfChanged();
}
} // namespace

void GXSetChanAmbColor(GXChannelID chan, GXColor color) { SetChanColor(g_GXState.ambColor, chan, color); }
void GXSetChanMatColor(GXChannelID chan, GXColor color) { SetChanColor(g_GXState.matColor, chan, color); }

void GXInitLightPos(GXLightObj* pLight, float x, float y, float z)
{
    pLight->pos[0] = x; pLight->pos[1] = y; pLight->pos[2] = z;
}

void GXInitLightDir(GXLightObj* pLight, float nx, float ny, float nz)
{
    pLight->dir[0] = nx; pLight->dir[1] = ny; pLight->dir[2] = nz;
}

void GXInitLightColor(GXLightObj* pLight, GXColor color) { pLight->color = color; }

void GXInitLightAttn(GXLightObj* pLight, float a0, float a1, float a2, float k0, float k1, float k2)
{
    GXInitLightAttnA(pLight, a0, a1, a2);
    GXInitLightAttnK(pLight, k0, k1, k2);
}

void GXInitLightAttnA(GXLightObj* pLight, float a0, float a1, float a2)
{
    pLight->a[0] = a0; pLight->a[1] = a1; pLight->a[2] = a2;
}

void GXInitLightAttnK(GXLightObj* pLight, float k0, float k1, float k2)
{
    pLight->k[0] = k0; pLight->k[1] = k1; pLight->k[2] = k2;
}

// Turns a cone angle in degrees into the three factors of a0 + a1 * c + a2 * c * c, where c is the
// cosine of the angle off the light's axis. It overwrites factors set earlier with
// GXInitLightAttnA.
void GXInitLightSpot(GXLightObj* pLight, float cutoff, GXSpotFn spotFn)
{
    // A cutoff of zero would give a cosine of one and make 1 - cr a division by zero below.
    // Switched off, the factors stay 1, 0, 0 and the light is the same in every direction.
    if (cutoff <= 0.0f || cutoff > 90.0f)
        spotFn = GX_SP_OFF;
    float cr = cosf(cutoff * 3.14159265f / 180.0f);
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    switch (spotFn)
    {
    // The slope is so steep that the edge is nearly hard: at 60 degrees cr is 0.5, the sum is 0 at
    // the edge and has reached 1 when the cosine is 0.501.
    case GX_SP_FLAT: a0 = -1000.0f * cr; a1 = 1000.0f; a2 = 0.0f; break;
    // At 60 degrees this gives a0 = -1 and a1 = 2: 0 at the edge, where the cosine is 0.5, and 1
    // on the axis.
    case GX_SP_COS: a0 = -cr / (1.0f - cr); a1 = 1.0f / (1.0f - cr); a2 = 0.0f; break;
    case GX_SP_COS2: a0 = 0.0f; a1 = -cr / (1.0f - cr); a2 = 1.0f / (1.0f - cr); break;
    case GX_SP_SHARP:
    {
        float d = (1.0f - cr) * (1.0f - cr);
        // At 60 degrees d is 0.25 and the factors are -3, 8 and -4, which again gives 0 at the
        // edge and 1 on the axis, but rises faster just inside the edge.
        a0 = cr * (cr - 2.0f) / d; a1 = 2.0f / d; a2 = -1.0f / d;
        break;
    }
    case GX_SP_RING1:
    {
        float d = (1.0f - cr) * (1.0f - cr);
        // At 60 degrees the factors are -8, 24 and -16: 0 on the axis and at the edge, and 1
        // halfway between at a cosine of 0.75, hence a ring.
        a0 = -4.0f * cr / d; a1 = 4.0f * (1.0f + cr) / d; a2 = -4.0f / d;
        break;
    }
    case GX_SP_RING2:
    {
        float d = (1.0f - cr) * (1.0f - cr);
        a0 = 1.0f - 2.0f * cr * cr / d; a1 = 4.0f * cr / d; a2 = -2.0f / d;
        break;
    }
    default: break;
    }
    GXInitLightAttnA(pLight, a0, a1, a2);
}

// Picks k0, k1 and k2 so that 1 / (k0 + k1 * d + k2 * d * d) equals refBrightness at the distance
// refDistance.
void GXInitLightDistAttn(GXLightObj* pLight, float refDistance, float refBrightness, GXDistAttnFn distFn)
{
    // A brightness of zero would be a division by zero, and one above 1 would need negative
    // factors. Switched off, 1, 0, 0 means no loss with distance.
    if (refDistance < 0.0f || refBrightness <= 0.0f || refBrightness >= 1.0f)
        distFn = GX_DA_OFF;
    float k0 = 1.0f, k1 = 0.0f, k2 = 0.0f;
    switch (distFn)
    {
    // With a distance of 100 and a brightness of 0.5, k1 is 0.5 / 50 = 0.01, and 1 / (1 + 0.01 *
    // 100) is 0.5 again.
    case GX_DA_GENTLE: k1 = (1.0f - refBrightness) / (refBrightness * refDistance); break;
    case GX_DA_MEDIUM:
        // Half of the loss comes from the linear and half from the square term. For 100 and 0.5
        // they are 0.005 and 0.00005, each adding 0.5 at that distance: 1 / 2 = 0.5.
        k1 = 0.5f * (1.0f - refBrightness) / (refBrightness * refDistance);
        k2 = 0.5f * (1.0f - refBrightness) / (refBrightness * refDistance * refDistance);
        break;
    case GX_DA_STEEP: k2 = (1.0f - refBrightness) / (refBrightness * refDistance * refDistance); break;
    default: break;
    }
    GXInitLightAttnK(pLight, k0, k1, k2);
}

void GXInitSpecularDir(GXLightObj* pLight, float nx, float ny, float nz)
{
    // The light sits far away against its direction; the direction slot holds the half angle
    // between the light and a viewer looking down -z.
    float hx = -nx, hy = -ny, hz = 1.0f - nz;
    float length = sqrtf(hx * hx + hy * hy + hz * hz);
    // A light that shines along +z makes the half angle a zero vector; it is then left at zero
    // instead of being divided by zero.
    if (length > 0.0f)
        hx /= length, hy /= length, hz /= length;
    const float kFar = 1048576.0f;
    GXInitLightPos(pLight, -nx * kFar, -ny * kFar, -nz * kFar);
    GXInitLightDir(pLight, hx, hy, hz);
}

// The light id is a single bit, so 4 selects slot 2. Zero or several bits together match no slot
// and change nothing. The values are copied, so later changes to the object take effect only when
// it is loaded again.
void GXLoadLightObjImm(const GXLightObj* pLight, GXLightID light)
{
    for (int i = 0; i < 8; ++i)
    {
        if ((unsigned)light == (1u << i))
        {
            GXLightState& state = g_GXState.lights[i];
            memcpy(state.pos, pLight->pos, sizeof(state.pos));
            memcpy(state.dir, pLight->dir, sizeof(state.dir));
            memcpy(state.a, pLight->a, sizeof(state.a));
            memcpy(state.k, pLight->k, sizeof(state.k));
            state.color = pLight->color;
            GXStateXfChanged();
            return;
        }
    }
}

// ---- Texture environment

void GXSetNumTevStages(uint8_t count)
{
    // At least one stage always runs, so 0 becomes 1, and anything above 16 becomes 16.
    g_GXState.numTevStages = count < 1 ? 1 : (count > 16 ? 16 : count);
    GXStatePipelineChanged();
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, uint32_t map, GXChannelID color)
{
    if (!IsValidStage(stage) || !GXIsTexCoordID(GXRawValue(coord)) || !GXIsChannelID(GXRawValue(color)))
        return;
    GXTevStageState& s = g_GXState.tev[stage];
    s.coord = (uint8_t)GXRawValue(coord);
    // What is stored is a map number from 0 to 7 or 0xFF for no texture. The disable flag lies
    // above the low byte, so it must be tested before the value is cut to eight bits.
    s.map = (map == GX_TEXMAP_NULL || (map & GX_TEX_DISABLE) || (map & 0xFF) >= 8) ? 0xFF : (uint8_t)map;
    s.chan = (uint8_t)GXRawValue(color);
    GXStatePipelineChanged();
}

namespace
{
// Shared by the colour and alpha inputs; the member pointer picks the half of the stage to write.
// The zero input has the highest number in both enumerations, so it is passed as last, the upper
// limit. One bad input refuses all four.
void SetCombinerIn(const GXTevStageID& stage, GXTevCombiner GXTevStageState::*combiner, uint32_t a, uint32_t b, uint32_t c,
                   uint32_t d, uint32_t last)
{
    if (!IsValidStage(stage) || a > last || b > last || c > last || d > last)
        return;
    uint8_t* pIn = (g_GXState.tev[stage].*combiner).in;
    pIn[0] = (uint8_t)a; pIn[1] = (uint8_t)b; pIn[2] = (uint8_t)c; pIn[3] = (uint8_t)d;
    GXStatePipelineChanged();
}

// The output side of SetCombinerIn, with the same rule: every value is checked before the first
// one is stored.
void SetCombinerOp(const GXTevStageID& stage, GXTevCombiner GXTevStageState::*combiner, const GXTevOp& op,
                   const GXTevBias& bias, const GXTevScale& scale, GXBool clamp, const GXTevRegID& outReg)
{
    uint32_t rawOp = GXRawValue(op), rawBias = GXRawValue(bias), rawScale = GXRawValue(scale), rawReg = GXRawValue(outReg);
    if (!IsValidStage(stage) || !GXIsTevOp(rawOp) || !GXIsTevBias(rawBias) || !GXIsTevScale(rawScale) ||
        !GXIsTevRegID(rawReg))
        return;
    GXTevCombiner& s = g_GXState.tev[stage].*combiner;
    s.op = (uint8_t)rawOp; s.bias = (uint8_t)rawBias; s.scale = (uint8_t)rawScale;
    s.clamp = clamp ? 1 : 0; s.reg = (uint8_t)rawReg;
    GXStatePipelineChanged();
}
} // namespace

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d)
{
    SetCombinerIn(stage, &GXTevStageState::color, GXRawValue(a), GXRawValue(b), GXRawValue(c), GXRawValue(d), GX_CC_ZERO);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d)
{
    SetCombinerIn(stage, &GXTevStageState::alpha, GXRawValue(a), GXRawValue(b), GXRawValue(c), GXRawValue(d), GX_CA_ZERO);
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID outReg)
{
    SetCombinerOp(stage, &GXTevStageState::color, op, bias, scale, clamp, outReg);
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID outReg)
{
    SetCombinerOp(stage, &GXTevStageState::alpha, op, bias, scale, clamp, outReg);
}

// Sets a whole stage to a ready-made mode. The combiner works out d + (1 - c) * a + c * b, which
// is the key to the input lists below.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode)
{
    // The first stage has no earlier result to build on, so it takes the rasterised colour; later
    // stages take the output of the one before.
    GXTevColorArg carg = (stage == GX_TEVSTAGE0) ? GX_CC_RASC : GX_CC_CPREV;
    GXTevAlphaArg aarg = (stage == GX_TEVSTAGE0) ? GX_CA_RASA : GX_CA_APREV;
    switch (mode)
    {
    case GX_MODULATE:
        // Only b and c are in use, which leaves texture times incoming colour.
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, carg, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aarg, GX_CA_ZERO);
        break;
    case GX_DECAL:
        // The texture's alpha mixes from the incoming colour at 0 to the texture colour at 1,
        // while the incoming alpha passes through.
        GXSetTevColorIn(stage, carg, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aarg);
        break;
    case GX_BLEND:
        // The texture colour mixes from the incoming colour towards white: 0.5 in and 0.5 from the
        // texture give 0.5 * 0.5 + 0.5 * 1 = 0.75.
        GXSetTevColorIn(stage, carg, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aarg, GX_CA_ZERO);
        break;
    case GX_REPLACE:
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        break;
    default:
        // Every mode not named above also ends here and passes the incoming colour and alpha on
        // unchanged.
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, carg);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aarg);
        break;
    }
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void GXSetTevColor(GXTevRegID reg, GXColor color)
{
    // Widened to signed 16 bits so that both register setters share one path; values from 0 to 255
    // pass the limits there unchanged.
    GXColorS10 wide = {color.r, color.g, color.b, color.a};
    GXSetTevColorS10(reg, wide);
}

void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color)
{
    if ((unsigned)reg >= 4)
        return;
    // The registers hold signed ten-bit... values from -1024 to 1023, and anything outside is held
    // at the nearer end: 2000 becomes 1023.
    int16_t values[4] = {color.r, color.g, color.b, color.a};
    for (int i = 0; i < 4; ++i)
        g_GXState.tevRegs[reg][i] = (int16_t)(values[i] < -1024 ? -1024 : (values[i] > 1023 ? 1023 : values[i]));
    GXStatePeChanged();
}

void GXSetTevKColor(GXTevKColorID id, GXColor color)
{
    if (GXRawValue(id) >= GX_MAX_KCOLOR)
        return;
    g_GXState.kColors[id] = color;
    // Constant colours are plain values, so the pixel engine group is signalled; choosing which
    // constant a stage reads, in GXSetTevKColorSel, signals the pipeline.
    GXStatePeChanged();
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel)
{
    if (!IsValidStage(stage) || !GXIsTevKColorSel(GXRawValue(sel)))
        return;
    g_GXState.tev[stage].kcsel = (uint8_t)GXRawValue(sel);
    GXStatePipelineChanged();
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel)
{
    if (!IsValidStage(stage) || !GXIsTevKAlphaSel(GXRawValue(sel)))
        return;
    g_GXState.tev[stage].kasel = (uint8_t)GXRawValue(sel);
    GXStatePipelineChanged();
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel)
{
    if (!IsValidStage(stage) || !GXIsTevSwapSel(GXRawValue(rasSel)) || !GXIsTevSwapSel(GXRawValue(texSel)))
        return;
    g_GXState.tev[stage].rasSwap = (uint8_t)GXRawValue(rasSel);
    g_GXState.tev[stage].texSwap = (uint8_t)GXRawValue(texSel);
    GXStatePipelineChanged();
}

void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue, GXTevColorChan alpha)
{
    if ((unsigned)table >= 4)
        return;
    // Each entry names the source channel for one output channel. Masking with 3 keeps the number
    // within the four channels.
    uint8_t* pTable = g_GXState.swapTable[table];
    pTable[0] = (uint8_t)(red & 3); pTable[1] = (uint8_t)(green & 3);
    pTable[2] = (uint8_t)(blue & 3); pTable[3] = (uint8_t)(alpha & 3);
    GXStatePipelineChanged();
}

// ---- Indirect texturing

void GXSetTevDirect(GXTevStageID stage)
{
    if (!IsValidStage(stage))
        return;
    // An all-zero record is also what GXStateSetDefaults leaves, so this puts the stage back to
    // its starting state without indirect texturing.
    memset(&g_GXState.tev[stage].ind, 0, sizeof(g_GXState.tev[stage].ind));
    GXStatePipelineChanged();
}

void GXSetNumIndStages(uint8_t count)
{
    g_GXState.numIndStages = count > 4 ? 4 : count;
    GXStatePipelineChanged();
}

void GXSetIndTexOrder(GXIndTexStageID indStage, GXTexCoordID coord, GXTexMapID map)
{
    if ((unsigned)indStage >= 4)
        return;
    // Both numbers are cut to three bits, not refused, so 0xFF is stored as 7.
    g_GXState.indStages[indStage].coord = (uint8_t)(coord & 7);
    g_GXState.indStages[indStage].map = (uint8_t)(map & 7);
    GXStatePipelineChanged();
}

void GXSetIndTexCoordScale(GXIndTexStageID indStage, GXIndTexScale scaleS, GXIndTexScale scaleT)
{
    if ((unsigned)indStage >= 4)
        return;
    // A scale beyond GX_ITS_256 falls back to GX_ITS_1, each direction on its own.
    g_GXState.indStages[indStage].scaleS = (uint8_t)(scaleS <= GX_ITS_256 ? scaleS : GX_ITS_1);
    g_GXState.indStages[indStage].scaleT = (uint8_t)(scaleT <= GX_ITS_256 ? scaleT : GX_ITS_1);
    GXStatePipelineChanged();
}

void GXSetIndTexMtx(GXIndTexMtxID mtx, const float offset[2][3], int8_t scaleExp)
{
    // The three matrix ids map to slots 0 to 2; any other id, such as those for the dynamic S and
    // T matrices, is ignored.
    int index = (mtx >= GX_ITM_0 && mtx <= GX_ITM_2) ? mtx - GX_ITM_0 : -1;
    if (index < 0)
        return;
    // The exponent is worked into the matrix, so it need not be stored: an entry of 0.5 with an
    // exponent of 1 is kept as 1.0, with -1 as 0.25.
    float scale = ldexpf(1.0f, scaleExp);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            g_GXState.indMtx[index][r][c] = offset[r][c] * scale;
    GXStatePeChanged();
}

void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, GXIndTexFormat format, GXIndTexBiasSel biasSel,
                      GXIndTexMtxID mtxSel, GXIndTexWrap wrapS, GXIndTexWrap wrapT, GXBool addPrev, GXBool utcLod,
                      GXIndTexAlphaSel alphaSel)
{
    if (!IsValidStage(stage))
        return;
    g_GXState.tev[stage].ind = {(uint8_t)(indStage & 3), (uint8_t)(format & 3), (uint8_t)(biasSel & 7), (uint8_t)mtxSel,
                                (uint8_t)wrapS, (uint8_t)wrapT, (uint8_t)(addPrev ? 1 : 0), (uint8_t)(alphaSel & 3)};
    GXStatePipelineChanged();
}

// ---- Pixel engine

void GXSetBlendMode(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op)
{
    // All four arguments must be valid, even those the chosen mode does not use; otherwise the old
    // blend state stays whole.
    if (!GXIsBlendMode(GXRawValue(mode)) || !GXIsBlendFactor(GXRawValue(src)) || !GXIsBlendFactor(GXRawValue(dst)) ||
        !GXIsLogicOp(GXRawValue(op)))
        return;
    g_GXState.blendMode = (uint8_t)GXRawValue(mode);
    g_GXState.blendSrc = (uint8_t)GXRawValue(src);
    g_GXState.blendDst = (uint8_t)GXRawValue(dst);
    g_GXState.logicOp = (uint8_t)GXRawValue(op);
    GXStatePipelineChanged();
}

void GXSetAlphaCompare(GXCompare comp0, uint8_t ref0, GXAlphaOp op, GXCompare comp1, uint8_t ref1)
{
    if (!GXIsCompare(GXRawValue(comp0)) || !GXIsCompare(GXRawValue(comp1)) || !GXIsAlphaOp(GXRawValue(op)))
        return;
    g_GXState.alphaComp0 = (uint8_t)GXRawValue(comp0);
    g_GXState.alphaComp1 = (uint8_t)GXRawValue(comp1);
    g_GXState.alphaOp = (uint8_t)GXRawValue(op);
    g_GXState.alphaRef0 = ref0;
    g_GXState.alphaRef1 = ref1;
    // The comparisons belong to the pipeline and the two reference values to the pixel engine
    // values, so both groups are signalled.
    GXStatePipelineChanged();
    GXStatePeChanged();
}

void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable)
{
    if (!GXIsCompare(GXRawValue(func)))
        return;
    g_GXState.zEnable = compareEnable ? 1 : 0;
    g_GXState.zFunc = (uint8_t)GXRawValue(func);
    g_GXState.zUpdate = updateEnable ? 1 : 0;
    GXStatePipelineChanged();
}

void GXSetZCompLoc(GXBool beforeTex) { g_GXState.zBeforeTex = beforeTex ? 1 : 0; }

void GXSetCullMode(GXCullMode mode)
{
    if (!GXIsCullMode(GXRawValue(mode)))
        return;
    g_GXState.cullMode = (uint8_t)GXRawValue(mode);
    GXStatePipelineChanged();
}

void GXSetColorUpdate(GXBool update)
{
    g_GXState.colorUpdate = update ? 1 : 0;
    GXStatePipelineChanged();
}

void GXSetAlphaUpdate(GXBool update)
{
    g_GXState.alphaUpdate = update ? 1 : 0;
    GXStatePipelineChanged();
}

void GXSetDstAlpha(GXBool enable, uint8_t alpha)
{
    g_GXState.dstAlphaEnable = enable ? 1 : 0;
    g_GXState.dstAlpha = alpha;
    GXStatePipelineChanged();
    GXStatePeChanged();
}

void GXSetDither(GXBool dither) { g_GXState.dither = dither ? 1 : 0; }

void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor color)
{
    g_GXState.fogType = (uint8_t)type;
    g_GXState.fogStart = startZ;
    g_GXState.fogEnd = endZ;
    g_GXState.fogNear = nearZ;
    g_GXState.fogFar = farZ;
    g_GXState.fogColor = color;
    // The type shapes the pipeline while the distances and the colour are values, hence both
    // signals; GXSetFogColor changes a value only and needs just the second.
    GXStatePipelineChanged();
    GXStatePeChanged();
}

void GXSetFogColor(GXColor color)
{
    g_GXState.fogColor = color;
    GXStatePeChanged();
}

void GXInitFogAdjTable(GXFogAdjTable* pTable, uint16_t width, const float projMtx[4][4])
{
    // Each entry is the factor that turns eye depth into distance at one tenth of the half width.
    float xi = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        float x = ((float)i + 0.5f) * (float)width / 20.0f;
        // The width cancels out, leaving (i + 0.5) / 10 divided by the horizontal projection term.
        // With a term of 1 the last entry has 0.95, a root of about 1.379 and a stored value of
        // 185. A term of zero counts as no sideways offset and gives 256.
        float xEye = (projMtx[0][0] != 0.0f) ? (x * 2.0f / (float)width) / projMtx[0][0] : 0.0f;
        xi = sqrtf(1.0f + xEye * xEye);
        // The test below is a negated less-or-equal because a NaN fails every comparison and so
        // ends up at 4095; turning a NaN into an integer is undefined. A width of zero leads
        // there, through 0 / 0.
        float value = 256.0f / xi;
        // A degenerate projection gives no number: the table saturates as it does for huge factors.
        pTable->r[i] = (uint16_t)(!(value <= 4095.0f) ? 4095.0f : value);
    }
}

void GXSetFogRangeAdj(GXBool enable, uint16_t center, const GXFogAdjTable* pTable)
{
    g_GXState.fogRangeAdj = enable ? 1 : 0;
    g_GXState.fogRangeCenter = center;
    GXStatePipelineChanged();
    GXStatePeChanged();
}

void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt)
{
    g_GXState.pixelFmt = (uint8_t)pixelFmt;
    g_GXState.zFmt = (uint8_t)zFmt;
    GXStatePipelineChanged();
}

// ---- Viewport

void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ, uint32_t field)
{
    // The lower field of an interlaced frame samples half a line lower.
    if (field == 0)
        top -= 0.5f;
    GXSetViewport(left, top, width, height, nearZ, farZ);
}

void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ)
{
    // The order must match the viewport array: near and far go to 4 and 5, the places that
    // GXStateSetDefaults also relies on.
    float values[6] = {left, top, width, height, nearZ, farZ};
    memcpy(g_GXState.viewport, values, sizeof(values));
    GXStateXfChanged();
}

void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    g_GXState.scissor[0] = left; g_GXState.scissor[1] = top;
    g_GXState.scissor[2] = width; g_GXState.scissor[3] = height;
    GXStatePipelineChanged();
}

void GXSetScissorBoxOffset(int32_t xOffset, int32_t yOffset)
{
    g_GXState.scissorOffset[0] = xOffset;
    g_GXState.scissorOffset[1] = yOffset;
}

void GXSetClipMode(GXClipMode mode) {}
void GXSetLineWidth(uint8_t width, uint32_t texOffsets) {}
void GXSetPointSize(uint8_t size, uint32_t texOffsets) {}
void GXSetFieldMode(GXBool fieldMode, GXBool halfAspectRatio) {}

// ---- Copy set-up

void GXSetCopyClear(GXColor clearColor, uint32_t clearZ)
{
    g_GXState.copyClearColor = clearColor;
    // Depth has 24 bits, so the top byte is dropped: 0xFF123456 is kept as 0x123456.
    g_GXState.copyClearZ = clearZ & 0x00FFFFFF;
}

void GXSetCopyFilter(GXBool aa, const uint8_t samplePattern[12][2], GXBool vf, const uint8_t vfilter[7]) {}

void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height)
{
    g_GXState.dispSrc[0] = left; g_GXState.dispSrc[1] = top;
    g_GXState.dispSrc[2] = width; g_GXState.dispSrc[3] = height;
}

void GXSetDispCopyDst(uint16_t width, uint16_t height)
{
    g_GXState.dispDstWidth = width;
    g_GXState.dispDstHeight = height;
}

float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight)
{
    // A source without height gives a scale of 1 instead of a division by zero. Otherwise 456
    // lines shown on 480 give about 1.053.
    if (efbHeight == 0)
        return 1.0f;
    return (float)xfbHeight / (float)efbHeight;
}

// Returns the number of output lines, worked out from the source height at the time of the call.
// GXSetDispCopySrc has to come first, and a later change of source does not correct a count
// already returned.
uint32_t GXSetDispCopyYScale(float yScale)
{
    // Written as a negation so that a NaN is caught too; it and anything below 1/256, zero and
    // negative scales included, become 1.
    if (!(yScale >= 1.0f / 256.0f))
        yScale = 1.0f;
    g_GXState.dispYScale = yScale;
    // Adding a half before the cut rounds to the nearest line: 456 lines at a scale of 1.25 give
    // 570.
    uint32_t lines = (uint32_t)((float)g_GXState.dispSrc[3] * yScale + 0.5f);
    return lines;
}

void GXSetDispCopyGamma(GXGamma gamma) { g_GXState.dispGamma = (uint8_t)gamma; }
void GXSetDispCopyFrame2Field(uint32_t mode) {}

void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height)
{
    g_GXState.texSrc[0] = left; g_GXState.texSrc[1] = top;
    g_GXState.texSrc[2] = width; g_GXState.texSrc[3] = height;
}

void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, GXBool mipmap)
{
    g_GXState.texDstWidth = width;
    g_GXState.texDstHeight = height;
    g_GXState.texDstFormat = (uint32_t)format;
    g_GXState.texDstMipmap = mipmap ? 1 : 0;
}
