/*
 * Collects the material, matrices and skin of one draw, turns them into GX state and runs the
 * display lists of the surface's sub-surfaces. A shader sets the matrices, calls SubmitMaterial,
 * may then override parts of that state, and calls Draw and finally Done, which clears what the
 * draw left behind. Vertex formats and the vertex descriptor are cached to save GX calls, so the
 * cached copies must keep matching what GX holds. The frame camera is kept apart from the matrices
 * of a draw and serves to cull the sub-surfaces of rigid surfaces.
 */
#include "Engine/Render/WiiVertexManager.h"

#include "Engine/Memory/AllocationScope.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/GpuValidateScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Render/ShaderSubSurface.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiBaseShader.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

namespace
{
WiiVertexManager s_VertexManager;

// Mtx has three rows, but the load as a 2x4 matrix takes only the first two.
const Mtx kIdentity2x4 = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};

// Entries are compared field by field: lists built on the stack carry undefined padding bytes.
bool SameFormatList(const GXVtxAttrFmtList* pA, const GXVtxAttrFmtList* pB, unsigned int count)
{
    // Both lists must hold count entries; the caller compares the sizes first.
    for (unsigned int i = 0; i < count; ++i)
        if (pA[i].attr != pB[i].attr || pA[i].cnt != pB[i].cnt || pA[i].compType != pB[i].compType ||
            pA[i].frac != pB[i].frac)
            return false;
    return true;
}

bool SameDescList(const GXVtxDescList* pA, const GXVtxDescList* pB, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        if (pA[i].attr != pB[i].attr || pA[i].type != pB[i].type)
            return false;
    return true;
}

// Frustum planes of GX clip space (-w <= x, y <= w, -w <= z <= 0) for points of the space that
// clipFromLocal maps; a plane (a, b, c, d) keeps the points where a x + b y + c z + d >= 0.
void ClipPlanes(const Matrix4x4& clipFromLocal, float planes[6][4])
{
    const Mtx44& m = clipFromLocal.matrix;
    for (int c = 0; c < 4; ++c)
    {
        // Each plane is a sum or difference of matrix rows: row 3 yields w and row 0 yields x, so
        // w + x >= 0 becomes row 3 plus row 0. The planes are not normalized, which is enough for
        // a test that only looks at signs.
        planes[0][c] = m[3][c] + m[0][c];
        planes[1][c] = m[3][c] - m[0][c];
        planes[2][c] = m[3][c] + m[1][c];
        planes[3][c] = m[3][c] - m[1][c];
        planes[4][c] = m[3][c] + m[2][c];
        planes[5][c] = -m[2][c];
    }
}

// 0 when the box lies wholly outside one plane; *pCompletely = 1 when it lies inside all six.
int BoxInPlanes(const Vector& center, const Vector& half, const float planes[6][4], int* pCompletely)
{
    // d is the centre's signed distance and r the box's reach along the plane's normal, both in
    // the plane's own scale. For the plane (1, 0, 0, 5) and a half size of 1, a centre at x = -7
    // gives d = -2 and r = 1: d + r is -1, so the box is out. At x = -5, d = 0 and the box
    // straddles the plane. A box near a frustum corner can pass all six tests while outside, which
    // costs a draw but loses nothing visible.
    int completely = 1;
    for (int i = 0; i < 6; ++i)
    {
        const float* p = planes[i];
        float d = p[0] * center.vector.x + p[1] * center.vector.y + p[2] * center.vector.z + p[3];
        float r = fabsf(p[0]) * half.vector.x + fabsf(p[1]) * half.vector.y + fabsf(p[2]) * half.vector.z;
        if (d + r < 0.0f)
        {
            *pCompletely = 0;
            return 0;
        }
        if (d - r < 0.0f)
            completely = 0;
    }
    *pCompletely = completely;
    return 1;
}
} // namespace

WiiVertexManager* WiiVertexManager::Instance()
{
    return &s_VertexManager;
}

WiiVertexManager::WiiVertexManager()
    : m_CurrentVertexDescSize(0), m_ProjectionType(GX_PERSPECTIVE), m_pMaterialHandle(nullptr),
      m_pModelHandle(nullptr), m_pGpuSurfaceSkin(nullptr), m_NeedsSync(0), m_MaxVisible(0), m_pVisible(nullptr),
      m_FormatChangeFrame(~0u), m_FormatChanges(0), m_FrameProjectionType(GX_PERSPECTIVE)
{
    // Done supplies the starting matrices and null pointers, but it leaves the projection matrix
    // alone, so that one is zeroed here. The format frame starts at ~0u so that the first frame
    // number differs from it and resets the change counter.
    InvalidateVertexFormats();
    memset(m_ProjectionMatrix.matrix, 0, sizeof(m_ProjectionMatrix.matrix));
    Done();
    m_FrameCameraWorld.SetIdentity();
    m_FrameView.SetIdentity();
    memset(m_FrameProjection.matrix, 0, sizeof(m_FrameProjection.matrix));
}

WiiVertexManager::~WiiVertexManager()
{
    // Static: the memory manager may already be gone; the process takes the list with it.
    m_pVisible = nullptr;
}

void WiiVertexManager::SetMaterial(AssetHandle* pModel, AssetHandle* pMaterial)
{
    m_pModelHandle = pModel;
    m_pMaterialHandle = pMaterial;
}

void WiiVertexManager::SetMatrices(const Matrix& worldMatrix, const Matrix& positionViewMatrix,
                                   const Matrix& normalViewMatrix, const Matrix4x4& projectionMatrix,
                                   GXProjectionType projectionType)
{
    // This only selects the matrix slot. The matrices are stored here and reach GX in
    // SubmitMaterial, so SetMatrices has to come first.
    GXSetCurrentMtx(GX_PNMTX0);
    m_WorldMatrix = worldMatrix;
    m_PositionViewMatrix = positionViewMatrix;
    m_NormalViewMatrix = normalViewMatrix;
    m_ProjectionMatrix = projectionMatrix;
    m_ProjectionType = projectionType;
}

void WiiVertexManager::Done()
{
    // A skin pointer left set would send the next rigid surface down the skinned path. The
    // projection matrix keeps its last value.
    m_NormalViewMatrix.SetIdentity();
    m_WorldMatrix.SetIdentity();
    m_PositionViewMatrix.SetIdentity();
    m_ProjectionType = GX_PERSPECTIVE;
    m_pGpuSurfaceSkin = nullptr;
    m_pMaterialHandle = nullptr;
    m_pModelHandle = nullptr;
}

const char* WiiVertexManager::GetMaterialName() const
{
    // An empty string instead of null lets callers pass the name straight to a %s format.
    return m_pMaterialHandle != nullptr ? m_pMaterialHandle->GetName() : "";
}

MaterialAsset* WiiVertexManager::GetMaterial() const
{
    // The type is checked before the cast. The result can still be null when the handle has no
    // asset behind it, so callers have to test it.
    if (m_pMaterialHandle == nullptr || m_pMaterialHandle->GetType() != MaterialAsset::Type.Id)
        return nullptr;
    return static_cast<MaterialAsset*>(m_pMaterialHandle->GetAssetPointer());
}

void WiiVertexManager::SetFrameCamera(const Matrix& cameraWorld, const Matrix4x4& gxProjection,
                                      GXProjectionType projectionType)
{
    m_FrameCameraWorld = cameraWorld;
    // The view is the inverse of the camera's world matrix. The z flip comes after the inversion
    // because it belongs to GX eye space, where the camera looks down negative z.
    Math::Inverse(&m_FrameView, cameraWorld);
    m_FrameView.NegateZ();
    m_FrameProjection = gxProjection;
    m_FrameProjectionType = projectionType;
}

void WiiVertexManager::SetVertexDesc(const GXVtxDescList* pList, unsigned int listSize)
{
    // The division drops a trailing partial entry. The size has to take in the GX_VA_NULL entry
    // that ends the list, because GX reads the stored copy up to it.
    unsigned int count = listSize / sizeof(GXVtxDescList);
    // An overlong list is refused before it can overrun the fixed array; the previous descriptor
    // stays in force.
    if (count > MAX_LIST_ENTRIES)
    {
        VX_ASSERT(count <= MAX_LIST_ENTRIES, "Vertex descriptor list of %u bytes is longer than %u entries",
                  listSize, (unsigned int)MAX_LIST_ENTRIES);
        return;
    }
    if (count == m_CurrentVertexDescSize / sizeof(GXVtxDescList) && SameDescList(m_CurrentVertexDesc, pList, count))
        return;
    memcpy(m_CurrentVertexDesc, pList, count * sizeof(GXVtxDescList));
    m_CurrentVertexDescSize = count * sizeof(GXVtxDescList);
    // GXSetVtxDescv touches only the attributes in its list, so without the clear those of the
    // previous surface would stay enabled.
    GXClearVtxDesc();
    GXSetVtxDescv(m_CurrentVertexDesc);
}

void WiiVertexManager::SetVertexFormat(const GXVtxAttrFmtList* pList, unsigned int listSize, GXVtxFmt* pOutVtxFormat)
{
    // The change counter covers one frame: the first call with a new frame number sets it back to
    // zero. Without an engine the frame counts as 0.
    unsigned int frame = Core::GetEngine() != nullptr ? Core::GetEngine()->GetCurrentFrame() : 0;
    if (frame != m_FormatChangeFrame)
    {
        m_FormatChangeFrame = frame;
        m_FormatChanges = 0;
        if (g_Profiler_Enabled)
            ProfilerCounter_Scope("Renderer\\VertexFormatChangePerFrame").GetCounter()->SetValue(m_FormatChanges);
    }

    unsigned int count = listSize / sizeof(GXVtxAttrFmtList);
    if (count > MAX_LIST_ENTRIES)
    {
        VX_ASSERT(count <= MAX_LIST_ENTRIES, "Vertex format list of %u bytes is longer than %u entries", listSize,
                  (unsigned int)MAX_LIST_ENTRIES);
        *pOutVtxFormat = GX_VTXFMT0;
        return;
    }
    // Rounded down to whole entries, so that it compares equal to the sizes stored in the slots.
    listSize = count * sizeof(GXVtxAttrFmtList);

    // Looks for a slot that already holds this list and notes the least used one on the way. The
    // strict comparison lets the lowest slot win a tie: with uses of 5, 2 and 2 the second slot is
    // replaced. A slot not used yet counts 0 and goes before those in use.
    unsigned int leastUsed = 0;
    for (unsigned int slot = 0; slot < NUM_VERTEX_FORMATS; ++slot)
    {
        VertexFormat& format = m_VertexFormat[slot];
        if (format.listSize == listSize && SameFormatList(format.list, pList, count))
        {
            ++format.usageCount;
            *pOutVtxFormat = (GXVtxFmt)slot;
            return;
        }
        if (format.usageCount < m_VertexFormat[leastUsed].usageCount)
            leastUsed = slot;
    }

    VertexFormat& format = m_VertexFormat[leastUsed];
    memcpy(format.list, pList, listSize);
    format.listSize = listSize;
    // The count starts over at 1, so a new list does not inherit the popularity of the one it
    // replaced.
    format.usageCount = 1;
    GXSetVtxAttrFmtv((GXVtxFmt)leastUsed, format.list);
    *pOutVtxFormat = (GXVtxFmt)leastUsed;
    ++m_FormatChanges;
    if (g_Profiler_Enabled)
        ProfilerCounter_Scope("Renderer\\VertexFormatChangePerFrame").GetCounter()->SetValue(m_FormatChanges);
}

void WiiVertexManager::InvalidateVertexFormats()
{
    // Clears the cached copies without touching GX. With the sizes at zero the next non-empty
    // lists match nothing and are sent again, which is needed whenever other code has changed the
    // GX vertex state.
    memset(m_VertexFormat, 0, sizeof(m_VertexFormat));
    memset(m_CurrentVertexDesc, 0, sizeof(m_CurrentVertexDesc));
    m_CurrentVertexDescSize = 0;
}

void WiiVertexManager::DoPPCSync()
{
    // The flag is cleared so that one request costs one sync. The draw paths call this after
    // giving the display lists their format and before the GPU is sent to read them.
    if (m_NeedsSync == 1)
    {
        m_NeedsSync = 0;
        PPCSync();
    }
}

void WiiVertexManager::SubmitMaterial(WiiBaseShader* pShader)
{
    // Without a loaded material the whole block is skipped, and only the projection and the two
    // view matrices are sent.
    MaterialAsset* pMaterial = GetMaterial();
    if (pMaterial != nullptr && pMaterial->GetMaterialBlend() != nullptr)
    {
        const MaterialAsset::MaterialBlend& blend = *pMaterial->GetMaterialBlend();

        // A scale of one changes nothing but the sign of zeros.
        if (blend.normalScale != 1.0f)
        {
            Matrix scale;
            Math::Scale(&scale, Vector(blend.normalScale, blend.normalScale, blend.normalScale));
            // The stored matrix itself is scaled, so a second SubmitMaterial without a new
            // SetMatrices would scale again: a scale of 2 would become 4.
            Math::Multiply(&m_NormalViewMatrix, m_NormalViewMatrix, scale);
        }

        GXSetColorUpdate(GX_TRUE);
        for (int k = 0; k < 4; ++k)
            GXSetTevKColor((GXTevKColorID)k, blend.kColor[k]);
        GXSetNumTexGens(blend.numTexGens);
        GXSetNumTevStages(blend.numBlends);
        GXSetNumChans(blend.numChans);

        SetRenderStates(&blend.renderStates);

        for (uint32_t i = 0; i < blend.numUVModifiers; ++i)
        {
            Matrix uvMatrix;
            GXPTTexMtx slot;
            pMaterial->GetUVModifier(&uvMatrix, &slot, i);
            // Post-transform slots take 3x4 matrices only.
            GXLoadTexMtxImm(uvMatrix.matrix, slot, GX_MTX3x4);
        }

        for (uint32_t i = 0; i < blend.numTexGens; ++i)
        {
            const MaterialAsset::TexCoordGen& gen = blend.texCoordGen[i];
            GXSetTexCoordGen2((GXTexCoordID)gen.texCoord, (GXTexGenType)gen.texGenType,
                              (GXTexGenSrc)gen.sourceTexCoord, gen.texMatrix, GX_FALSE, gen.texPtMatrix);
        }

        SetSamplerStates(blend.pSamplerStates, blend.numSamplers);

        for (uint32_t i = 0; i < blend.numBlends; ++i)
            AddBlend(&blend.pBlends[i]);

        // Each value is handed over as 16 bytes, whatever the parameter.
        for (uint32_t i = 0; i < blend.numParameterDescs; ++i)
            pShader->SetParameter(blend.pParameterDescs[i].name, blend.pParameterDescs[i].value, 16);
    }

    // Sent last, because the normal matrix may have been scaled above. They go to the slot that
    // SetMatrices selected.
    GXSetProjection(m_ProjectionMatrix.matrix, m_ProjectionType);
    GXLoadPosMtxImm(m_PositionViewMatrix.matrix, GX_PNMTX0);
    GXLoadNrmMtxImm(m_NormalViewMatrix.matrix, GX_PNMTX0);
}

void WiiVertexManager::SetRenderStates(const MaterialAsset::RenderStates* pStates)
{
    const MaterialAsset::RenderStates& rs = *pStates;
    GXSetBlendMode((GXBlendMode)rs.alphaBlend, (GXBlendFactor)rs.sourceBlend, (GXBlendFactor)rs.destinationBlend,
                   GX_LO_CLEAR);
    // The second comparison always passes and is joined with AND, so the first alone decides.
    GXSetAlphaCompare((GXCompare)rs.alphaTest, rs.alphaRef, GX_AOP_AND, GX_ALWAYS, 0);
    // Depth may be tested before texturing only when no pixel can fail the alpha test. Otherwise a
    // rejected pixel would already have written its depth.
    GXSetZCompLoc(rs.alphaTest == GX_ALWAYS ? GX_TRUE : GX_FALSE);
    GXSetCullMode((GXCullMode)rs.cullMode);
    GXSetZMode(rs.zEnable, (GXCompare)rs.zFunction, rs.zWriteEnable);
    GXSetAlphaUpdate(GX_FALSE);
    // DrawRigid may have left clipping disabled after its last sub-surface; this turns it on
    // again.
    GXSetClipMode(GX_CLIP_ENABLE);
    // Table 0 passes the channels through, while tables 1 to 3 spread red, green or blue over all
    // four. Blends pick them by number, so a stage can read a single channel as grey or as alpha.
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE);
}

void WiiVertexManager::SetSamplerStates(const MaterialAsset::SamplerStates* pSamplers, unsigned int numSamplers)
{
    // Counts paletted textures only: if the first and third samplers have palettes, they get TLUT
    // 0 and TLUT 1.
    uint32_t nextTlut = GX_TLUT0;
    for (unsigned int i = 0; i < numSamplers; ++i)
    {
        const MaterialAsset::SamplerStates& sampler = pSamplers[i];
        AssetHandle* pHandle = sampler.pTextureHandle;
        // A texture whose package is not loaded yet leaves its map as it is.
        if (pHandle == nullptr || pHandle->GetAssetPointer() == nullptr || pHandle->GetType() != TextureAsset::Type.Id)
            continue;
        TextureAsset* pTexture = static_cast<TextureAsset*>(pHandle->GetAssetPointer());
        GXTexObj* pObj = pTexture->GetTexture();
        // The sampler settings are written into the texture's own object, which other materials
        // may share, so they are set again for each submit. GXLoadTexObj has to come last, as it
        // sends the object as it stands at that moment.
        GXInitTexObjWrapMode(pObj, (GXTexWrapMode)sampler.addressU, (GXTexWrapMode)sampler.addressV);
        // Only the LOD bias comes from the sampler; the other values are the object's own, passed
        // back unchanged.
        GXInitTexObjLOD(pObj, (GXTexFilter)pObj->minFilter, (GXTexFilter)pObj->magFilter, pObj->minLod, pObj->maxLod,
                        sampler.mipMapLodBias, GX_FALSE, pObj->edgeLod, (GXAnisotropy)pObj->maxAniso);
        uint32_t minFilter = sampler.minFilter;
        if (pTexture->GetPalette() != nullptr)
        {
            GXLoadTlut(pTexture->GetTlut(), nextTlut);
            GXInitTexObjTlut(pObj, nextTlut);
            ++nextTlut;
            // Colour-indexed textures cannot blend between mip levels.
            if (minFilter == GX_LIN_MIP_LIN)
                minFilter = GX_LIN_MIP_NEAR;
            else if (minFilter == GX_NEAR_MIP_LIN)
                minFilter = GX_NEAR_MIP_NEAR;
        }
        GXInitTexObjFilter(pObj, (GXTexFilter)minFilter, (GXTexFilter)sampler.magFilter);
        GXLoadTexObj(pObj, (GXTexMapID)sampler.texMap);
    }
}

void WiiVertexManager::AddBlend(const MaterialAsset::Blend* pBlend)
{
    const MaterialAsset::Blend& b = *pBlend;
    // The stage number comes from the blend, not from its place in the array. The numbers have to
    // cover 0 to numBlends - 1, since that many stages are enabled.
    GXTevStageID stage = (GXTevStageID)b.tevStage;
    GXSetTevKColorSel(stage, (GXTevKColorSel)b.kColor);
    GXSetTevKAlphaSel(stage, (GXTevKAlphaSel)b.kAlpha);
    GXSetTevSwapMode(stage, (GXTevSwapSel)b.rasterSwap, (GXTevSwapSel)b.textureSwap);
    GXSetTevOrder(stage, (GXTexCoordID)b.texCoord, b.texMap, (GXChannelID)b.channel);
    GXSetTevColorIn(stage, (GXTevColorArg)b.color[0], (GXTevColorArg)b.color[1], (GXTevColorArg)b.color[2],
                    (GXTevColorArg)b.color[3]);
    GXSetTevColorOp(stage, (GXTevOp)b.colorOp, (GXTevBias)b.colorTevBias, (GXTevScale)b.colorTevScale, b.colorClamp,
                    (GXTevRegID)b.outputReg);
    GXSetTevAlphaIn(stage, (GXTevAlphaArg)b.alpha[0], (GXTevAlphaArg)b.alpha[1], (GXTevAlphaArg)b.alpha[2],
                    (GXTevAlphaArg)b.alpha[3]);
    GXSetTevAlphaOp(stage, (GXTevOp)b.alphaOp, (GXTevBias)b.alphaTevBias, (GXTevScale)b.alphaTevScale, b.alphaClamp,
                    (GXTevRegID)b.alphaOutputReg);
}

int WiiVertexManager::GrowVisible(uint32_t count)
{
    if (count <= m_MaxVisible)
        return 1;
    // The list starts at its initial size and then holds exactly the largest count drawn.
    uint32_t size = count < INITIAL_VISIBLE ? (uint32_t)INITIAL_VISIBLE : count;
    // The manager lasts the run: its list lives with what lasts the run, not in the heap the
    // drawing thread has current, which a level or an engine shutdown gives back around it.
    ResidentScope resident;
    // The new list is allocated before the old one is freed, so a failure leaves the old list and
    // its size valid. Nothing is copied over, because CollectVisible refills the list on each
    // culled draw.
    Visible* pGrown = static_cast<Visible*>(VXmalloc(size * sizeof(Visible), __FILE__, __LINE__));
    if (pGrown == nullptr)
        return 0;
    if (m_pVisible != nullptr)
        VXfree(m_pVisible);
    m_pVisible = pGrown;
    m_MaxVisible = size;
    return 1;
}

void WiiVertexManager::Draw(ShaderSurface* pSurface, GXAttr skinnedTextureMatrix, int cullSubsurfaces)
{
    GpuValidateScope scope(GetMaterialName());
    GXVtxFmt format = GX_VTXFMT0;
    // The chosen slot may differ from the one this surface had in its last draw, so both draw
    // paths pass it on to the display lists before calling them.
    SetVertexFormat(static_cast<const GXVtxAttrFmtList*>(pSurface->GetVertexFormat()), pSurface->GetVertexFormatSize(),
                    &format);
    SetVertexDesc(static_cast<const GXVtxDescList*>(pSurface->GetVertexDesc()), pSurface->GetVertexDescSize());

    // A skin takes precedence, and the culling flag is then ignored.
    if (m_pGpuSurfaceSkin != nullptr)
        DrawSkinned(pSurface, format, skinnedTextureMatrix);
    else
        DrawRigid(pSurface, format, cullSubsurfaces);

    // Skinned draws may have overwritten it.
    GXLoadTexMtxImm(kIdentity2x4, GX_TEXMTX9, GX_MTX2x4);
}

void WiiVertexManager::DrawSkinned(ShaderSurface* pSurface, GXVtxFmt format, GXAttr skinnedTextureMatrix)
{
    const GpuSurfaceSkin& skin = *m_pGpuSurfaceSkin;
    // Adds a per-vertex texture matrix index to the surface's own descriptor. The attribute has to
    // fit the display lists, which carry that index directly in their vertices.
    GXSetVtxDesc(skinnedTextureMatrix, GX_DIRECT);
    uint32_t numSubSurfaces = pSurface->GetNumSubSurfaces();
    for (uint32_t i = 0; i < numSubSurfaces; ++i)
        pSurface->GetWriteableSubSurface(i)->SetDisplayListFormat(format);
    DoPPCSync();
    // These set base and stride for matrices loaded by index. Normal matrices are packed 3x3
    // floats, 36 bytes each.
    GXSetArray(GX_POS_MTX_ARRAY, skin.pGpuPosMatrices, sizeof(Matrix));
    GXSetArray(GX_NRM_MTX_ARRAY, skin.pGpuNrmMatrices, sizeof(float[3][3]));
    GXSetArray(GX_TEX_MTX_ARRAY, skin.pGpuTexMatrices, sizeof(Matrix));
    GXFlush();

    // Start of the current sub-surface's matrices in the skin's arrays, which the sub-surfaces use
    // up in order. Counts of 4, 10 and 3 start at 0, 4 and 14 and need 17 bones.
    uint32_t s = 0;
    for (uint32_t i = 0; i < numSubSurfaces; ++i)
    {
        uint32_t numMatrices = skin.pGpuSubSurfaces[i];
        // Matrix memory holds ten sets; the bones must exist in the skin's arrays.
        if (numMatrices > MAX_SKIN_MATRICES || s + numMatrices > skin.numGpuBones)
        {
            VX_ASSERT(numMatrices <= MAX_SKIN_MATRICES && s + numMatrices <= skin.numGpuBones,
                      "Sub-surface %u uses %u skinning matrices from %u of %u", i, numMatrices, s,
                      (unsigned int)skin.numGpuBones);
            // The remaining sub-surfaces are given up too. Leaving the loop rather than the method
            // still lets the descriptor be restored below.
            break;
        }
        for (uint32_t c = 0; c < numMatrices; ++c)
        {
            // Matrix memory is addressed by rows, three to a matrix, so the tenth set (c = 9)
            // starts at row 27. Its texture matrix lands in GX_TEXMTX9, the slot Draw reloads
            // afterwards.
            GXLoadPosMtxImm(skin.pGpuPosMatrices[s + c].matrix, 3 * c);
            // GXLoadNrmMtxImm takes a 3x4 matrix, so the 3x3 is widened with a zero last column.
            Mtx normal = {};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    normal[r][k] = skin.pGpuNrmMatrices[s + c][r][k];
            GXLoadNrmMtxImm(normal, 3 * c);
            GXLoadTexMtxImm(skin.pGpuTexMatrices[s + c].matrix, GX_TEXMTX0 + 3 * c, GX_MTX3x4);
        }
        s += numMatrices;
        ShaderSubSurface* pSub = pSurface->GetWriteableSubSurface(i);
        GXFastCallDisplayList(pSub->GetDisplayList(), pSub->GetDisplayListSize());
    }
    // The cached descriptor does not know about this attribute. Left on, it would stay enabled for
    // a next surface whose list matches the cache.
    GXSetVtxDesc(skinnedTextureMatrix, GX_NONE);
}

void WiiVertexManager::CollectVisible(ShaderSurface* pSurface, uint32_t numSubSurfaces, uint32_t* pNumVisible)
{
    // The frustum taken into the surface's space through its whole world matrix: a camera moved
    // there by the rigid inverse would cull a scaled model's sub-surfaces where they are not.
    Matrix localToView;
    Math::Multiply(&localToView, m_WorldMatrix, m_FrameView);
    Matrix4x4 clipFromLocal;
    Math::Multiply(&clipFromLocal, localToView, m_FrameProjection);
    float planes[6][4];
    ClipPlanes(clipFromLocal, planes);

    // Sub-surface hierarchies are not built on this host; every surface is tested box by box.
    uint32_t count = 0;
    for (uint32_t i = 0; i < numSubSurfaces; ++i)
    {
        ShaderSubSurface* pSub = pSurface->GetWriteableSubSurface(i);
        int completely = 0;
        if (BoxInPlanes(pSub->m_Center, pSub->m_Extents, planes, &completely))
        {
            m_pVisible[count].pSubSurface = pSub;
            // Nothing in a box inside all six planes can cross the frustum's edge, so its clipping
            // is switched off.
            m_pVisible[count].clipMode = completely ? GX_CLIP_DISABLE : GX_CLIP_ENABLE;
            ++count;
        }
    }
    *pNumVisible = count;
}

void WiiVertexManager::DrawRigid(ShaderSurface* pSurface, GXVtxFmt format, int cullSubsurfaces)
{
    uint32_t numSubSurfaces = pSurface->GetNumSubSurfaces();
    // Any value but 1 draws every sub-surface untested.
    if (cullSubsurfaces != 1)
    {
        // All formats are set before the first list is called, so a single sync covers them all.
        // GX also holds back some state, such as the vertex descriptor, and GXFlush sends it ahead
        // of the fast calls.
        for (uint32_t i = 0; i < numSubSurfaces; ++i)
            pSurface->GetWriteableSubSurface(i)->SetDisplayListFormat(format);
        DoPPCSync();
        GXFlush();
        for (uint32_t i = 0; i < numSubSurfaces; ++i)
        {
            ShaderSubSurface* pSub = pSurface->GetWriteableSubSurface(i);
            GXFastCallDisplayList(pSub->GetDisplayList(), pSub->GetDisplayListSize());
        }
        return;
    }

    // A surface without sub-surfaces passes here without an allocation, and the loops below do
    // nothing.
    if (!GrowVisible(numSubSurfaces))
    {
        VX_ASSERT(FALSE, "No memory for a visible list of %u sub-surfaces", numSubSurfaces);
        return;
    }
    uint32_t numVisible = 0;
    CollectVisible(pSurface, numSubSurfaces, &numVisible);
    // Culled sub-surfaces keep their old format; they get a current one when they are next drawn.
    for (uint32_t i = 0; i < numVisible; ++i)
        m_pVisible[i].pSubSurface->SetDisplayListFormat(format);
    DoPPCSync();
    GXFlush();
    for (uint32_t i = 0; i < numVisible; ++i)
    {
        GXSetClipMode(m_pVisible[i].clipMode);
        GXFastCallDisplayList(m_pVisible[i].pSubSurface->GetDisplayList(),
                              m_pVisible[i].pSubSurface->GetDisplayListSize());
    }
}
