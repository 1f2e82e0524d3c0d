/*
 * Turns vector shapes, lines and glyph quads into immediate-mode GX batches, with masks.
 * BeginDisplay puts GX and the cached copies of its state into a known start; after that a draw
 * call applies its style, loads its matrix, picks a vertex format and sends the vertices one by
 * one. A mask is opened with BeginSubmitMask, shaped by ordinary draw calls, closed with
 * EndSubmitMask, and later dropped with DisableMask. The flags that remember what GX holds let
 * repeated loads be skipped, so code that changes GX directly must also clear the matching flag.
 */
#include "Engine/UI/PlatformGFXRenderer.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/GpuValidateScope.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/MTX.h"

#include <math.h>
#include <new>
#include <string.h>

// Indexed by blend type, so the order of the rows matters. GX ignores both factors for GX_BM_NONE
// and GX_BM_SUBTRACT: the first overwrites the pixel, the second takes the source from it. The
// last row is reached through kGFXMaskClearMode.
const PlatformGFXRenderer::BlendEntry PlatformGFXRenderer::s_BlendTable[16] = {
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // None
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // Normal
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // Layer
    {GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_INVSRCALPHA},      // Multiply
    {GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},     // Screen
    {GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},     // Lighten
    {GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},     // Darken
    {GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},     // Difference
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE},            // Add
    {GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE},              // Subtract
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // Invert
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // Alpha
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // Erase
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // Overlay
    {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},    // HardLight
    {GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO},                 // mask clearing
};

namespace
{
// Row of s_BlendTable used while a fresh mask is drawn: the mask shapes replace the alpha in the
// frame buffer and do not mix with it.
const int kGFXMaskClearMode = 15;

// A mask of one level keeps its level in the frame buffer's depth as well as in its alpha: the
// clearing quad lies at one depth, the mask shapes at another, and masked drawing passes where the
// depth is the shapes'. Such a mask needs no copy of the frame buffer and no wait for the GPU.
const float kGFXMaskOutsideZ = -64.0f;
// GX looks along negative z, so -64 and -128 both fall inside the 0 to 255 depth range that
// BeginDisplay gives the projection. The two values must stay different, or the depth test could
// not tell inside from outside.
const float kGFXMaskInsideZ = -128.0f;

// The rectangle is filled with 640 by 480 first, so the callers still get a usable size when there
// is no renderer yet.
void GFXBackBufferSize(int* pWidth, int* pHeight)
{
    ShortRect rect;
    rect.m_Left = rect.m_Top = 0;
    rect.m_Right = 640;
    rect.m_Bottom = 480;
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer != nullptr)
        pRenderer->GetBackBufferRect(&rect);
    *pWidth = rect.m_Right - rect.m_Left;
    *pHeight = rect.m_Bottom - rect.m_Top;
}

// descSize is in bytes, the sizeof of the whole descriptor array with its GX_VA_NULL terminator.
// Callers hand *pFormat to GXBegin, so this has to run before the batch is opened.
void GFXSelectFormat(PlatformGFXRendererBase::VertexList list, const GXVtxDescList* pDesc, unsigned int descSize,
                     GXVtxFmt* pFormat)
{
    unsigned int size = 0;
    const GXVtxAttrFmtList* pList = PlatformGFXRendererBase::GetVertexList(list, &size);
    WiiVertexManager::Instance()->SetVertexDesc(pDesc, descSize);
    *pFormat = GX_VTXFMT0;
    WiiVertexManager::Instance()->SetVertexFormat(pList, size, pFormat);
}

// Colour words hold alpha, blue, green, red from the most significant byte.
void GFXSendColorWord(uint32_t word)
{
    // GX takes red first, so the word is sent from its lowest byte up: 0x80FF0000 goes out as red
    // 0, green 0, blue 255, alpha 128.
    GXColor4u8((uint8_t)(word & 0xFF), (uint8_t)((word >> 8) & 0xFF), (uint8_t)((word >> 16) & 0xFF), (uint8_t)(word >> 24));
}
} // namespace

PlatformGFXRenderer* PlatformGFXRenderer::CreateRenderer()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new PlatformGFXRenderer();
}

// m_ModeSet starts at 1, so drawing works before SetDependentVideoMode is called. Until then there
// is no mode and no alpha buffer, and the code that copies or shows that buffer skips itself.
PlatformGFXRenderer::PlatformGFXRenderer()
    : m_ModeSet(1), m_pIndexData(nullptr), m_pVertexData(nullptr), m_VertexFmt(Vertex_None), m_IndexFmt(Index_None),
      m_StencilCounter(0), m_DrawingMasks(0), m_BlendMode(Blend_None), m_pRmode(nullptr), m_AlphaBuffer(nullptr),
      m_AlphaTexWidth(0), m_AlphaTexHeight(0), m_NumBatches(0), m_MaskInDepth(0), m_AlphaTestSet(0), m_MatrixLoaded(0),
      m_ColorStagesSet(0), m_ChanFromRegister(0), m_MatColorKnown(0), m_MatColor(),
      m_MaskAreaKnown(0), m_MaskArea()
{
    // The head is a sentinel of a circular list: the list is empty when its next node is the head
    // itself, which is the end condition in the destructor.
    m_Textures.InitHead();
    memset(&m_RenderStats, 0, sizeof(m_RenderStats));
    memset(&m_AlphaTexture, 0, sizeof(m_AlphaTexture));
    m_BlendModeStack.reserve(16);
}

// Frees the alpha buffer through ResetVideoMode, which has already happened if the mode was reset
// earlier. The textures themselves are not deleted here, only cut loose.
PlatformGFXRenderer::~PlatformGFXRenderer()
{
    if (m_ModeSet)
        ResetVideoMode();
    // Textures still alive lose their renderer.
    while (m_Textures.m_pNext != &m_Textures && m_Textures.m_pNext != nullptr)
    {
        PlatformGFXTexture* pTexture = static_cast<PlatformGFXTexture*>(m_Textures.m_pNext);
        // The back pointer is cleared so that a texture outliving the renderer does not reach into
        // freed memory. Unlinking the node then moves the head on to the next one, which is what
        // lets the loop end.
        pTexture->m_pRenderer = nullptr;
        pTexture->RemoveNode();
    }
    m_Textures.m_pPrev = m_Textures.m_pNext = nullptr;
}

// Without a video mode, or with a null pointer, it returns false and leaves the structure
// untouched.
bool PlatformGFXRenderer::GetRenderCaps(RenderCaps* pCaps)
{
    if (!m_ModeSet || pCaps == nullptr)
        return false;
    pCaps->CapBits = 0x330D;
    pCaps->VertexFormats = 0x1B;
    pCaps->BlendModes = 0x30B;
    pCaps->MaxTextureSize = 1024;
    return true;
}

GTexture* PlatformGFXRenderer::CreateTexture()
{
    return new PlatformGFXTexture(this);
}

// Widens the 2D matrix to the 3 by 4 form GX wants, with the translation in the last column.
// Vertices have z 0, so the last entry of the third row becomes the depth of the whole shape.
void PlatformGFXRenderer::ApplyMatrix(const GMatrix2D& shape)
{
    GMatrix2D m = m_ViewportMatrix * shape;
    // Mask shapes and the shapes drawn under the mask must get exactly the same depth, since
    // EndSubmitMask sets the test to GX_EQUAL. Outside a depth mask the test is off and 0 will do.
    float     z = m_MaskInDepth && (m_DrawingMasks || m_StencilCounter > 0) ? kGFXMaskInsideZ : 0.0f;
    Mtx mtx = {{m.M_[0][0], m.M_[0][1], 0.0f, m.M_[0][2]}, {m.M_[1][0], m.M_[1][1], 0.0f, m.M_[1][2]}, {0.0f, 0.0f, 1.0f, z}};
    // Shapes placed alike share one matrix: loading it again would only make GX take it in anew.
    if (m_MatrixLoaded && memcmp(mtx, m_LoadedMatrix, sizeof(mtx)) == 0)
        return;
    // The copy stands for what GX_PNMTX0 holds and for its being the current matrix. Whoever loads
    // that slot or selects another one has to clear m_MatrixLoaded, or the early return above
    // would leave the wrong matrix in use.
    memcpy(m_LoadedMatrix, mtx, sizeof(mtx));
    m_MatrixLoaded = 1;
    GXLoadPosMtxImm(mtx, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

// Grows the box of what has been drawn as mask since the last clear, so that the next clear can be
// limited to it. The box holds least x, least y, greatest x, greatest y in the projection's -1 to
// 1 space. The four corners are transformed one by one because a rotation can make any of them the
// outermost.
void PlatformGFXRenderer::NoteMaskArea(const GMatrix2D& shape, float x0, float y0, float x1, float y1)
{
    GMatrix2D m = m_ViewportMatrix * shape;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& corner : corners)
    {
        GPointF p = m.Transform(corner[0], corner[1]);
        // Least x above greatest x marks an empty box; the first point then replaces all four
        // values, so stale y values do no harm.
        if (m_MaskArea[0] > m_MaskArea[2])
        {
            m_MaskArea[0] = m_MaskArea[2] = p.x;
            m_MaskArea[1] = m_MaskArea[3] = p.y;
            continue;
        }
        m_MaskArea[0] = p.x < m_MaskArea[0] ? p.x : m_MaskArea[0];
        m_MaskArea[1] = p.y < m_MaskArea[1] ? p.y : m_MaskArea[1];
        m_MaskArea[2] = p.x > m_MaskArea[2] ? p.x : m_MaskArea[2];
        m_MaskArea[3] = p.y > m_MaskArea[3] ? p.y : m_MaskArea[3];
    }
}

// A mode outside the table falls back to row 0. The unsigned cast turns a negative value into a
// large one, so a single comparison covers both ends.
void PlatformGFXRenderer::ApplyBlendMode(BlendType mode)
{
    const BlendEntry& e = s_BlendTable[(unsigned)mode < 16 ? (unsigned)mode : 0];
    GXSetBlendMode(e.mode, e.src, e.dst, GX_LO_COPY);
}

// Sets up the whole GX state the draw calls rely on and brings the cached flags in line with it.
// It has to run before the first draw of a display, and again after other code has used GX.
void PlatformGFXRenderer::BeginDisplay(GColor, const GViewport&, float x0, float x1, float y0, float y1)
{
    if (!m_ModeSet)
        return;
    int w = 0, h = 0;
    GFXBackBufferSize(&w, &h);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);
    float dx = x1 - x0, dy = y1 - y0;
    // An empty or reversed range would otherwise divide by zero or mirror the picture.
    if (dx < 1.0f)
        dx = 1.0f;
    if (dy < 1.0f)
        dy = 1.0f;
    GMatrix2D v;
    // Scales and shifts a range of dx units onto -1 to 1: with dx 640, x 0 lands on -1, 320 on 0
    // and 640 on 1. The user matrix is applied to the point before this.
    v.M_[0][0] = 2.0f / dx;
    v.M_[1][1] = 2.0f / dy;
    v.M_[0][2] = -1.0f;
    v.M_[1][2] = -1.0f;
    m_ViewportMatrix = v * m_UserMatrix;
    m_ViewportMatrix2.SetIdentity();
    // Same sizes mapped onto 0 to 1, with no shift and without the user matrix.
    m_ViewportMatrix2.M_[0][0] = 1.0f / dx;
    m_ViewportMatrix2.M_[1][1] = 1.0f / dy;

    Mtx44 projection;
    // C_MTXOrtho takes top before bottom, so top is -1 and bottom is 1: y grows downwards, as the
    // rows of the screen do. BeginSubmitMask counts on this when it turns the mask box into
    // pixels.
    C_MTXOrtho(projection, -1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 255.0f);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    GXSetViewport(0.0f, 0.0f, (float)w, (float)h, 0.0f, 1.0f);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX6);
    GXSetCurrentMtx(GX_PNMTX6);

    // Pushes left over from an earlier display are dropped, so they cannot bring back their modes
    // here.
    m_BlendModeStack.clear();
    m_BlendMode = Blend_None;
    ApplyBlendMode(m_BlendMode);
    GXSetClipMode(GX_CLIP_DISABLE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetCullMode(GX_CULL_NONE);
    // Depth is neither tested nor written until a mask is opened.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    m_StencilCounter = 0;
    m_DrawingMasks = 0;
    m_MaskInDepth = 0;
    m_AlphaTestSet = 0;
    // The current matrix is now GX_PNMTX6, so the first ApplyMatrix must not trust its copy even
    // if the values match.
    m_MatrixLoaded = 0;
    m_ColorStagesSet = 0;
    // Nothing is known about the frame buffer's alpha and depth at this point, so the first mask
    // clear of the display covers the full screen.
    m_MaskAreaKnown = 0;

    GXSetNumChans(1);
    GXColor white = {255, 255, 255, 255};
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, white);
    GXSetChanMatColor(GX_COLOR0A0, white);
    GXSetChanAmbColor(GX_COLOR1A1, white);
    GXSetChanMatColor(GX_COLOR1A1, white);
    // These three record the channel setup made just above, so that ApplyColor can skip a first
    // colour that is already opaque white.
    m_ChanFromRegister = 1;
    m_MatColor = white;
    m_MatColorKnown = 1;
    GXSetNumTexGens(0);
    GXSetNumIndStages(0);
    for (int i = 0; i < 8; ++i)
    {
        GXSetTevDirect((GXTevStageID)i);
        GXSetTevSwapMode((GXTevStageID)i, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXEnableTexOffsets((GXTexCoordID)i, GX_FALSE, GX_FALSE);
        GXSetTexCoordGen2((GXTexCoordID)i, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
        GXSetTexCoordScaleManual((GXTexCoordID)i, GX_FALSE, 1, 1);
        GXSetTexCoordCylWrap((GXTexCoordID)i, GX_FALSE, GX_FALSE);
    }
    GXSetColorUpdate(GX_TRUE);
    // The frame buffer's alpha holds the mask levels, so only mask drawing may write it; ordinary
    // shapes would destroy them.
    GXSetAlphaUpdate(GX_FALSE);
    // Other drawing may have set descriptors and formats behind the vertex manager's back.
    WiiVertexManager::Instance()->InvalidateVertexFormats();
}

void PlatformGFXRenderer::EndDisplay()
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer != nullptr)
        pRenderer->RestoreViewport();
}

// Modes up to Blend_Layer do not change the blending but inherit the one in force. The stack
// always gets an entry, even then, so that each push can be matched by one pop.
void PlatformGFXRenderer::PushBlendMode(BlendType mode)
{
    m_BlendModeStack.push_back(m_BlendMode);
    if (mode > Blend_Layer && mode != m_BlendMode)
    {
        m_BlendMode = mode;
        ApplyBlendMode(m_BlendMode);
    }
}

void PlatformGFXRenderer::PopBlendMode()
{
    if (m_BlendModeStack.empty())
        return;
    BlendType mode = Blend_None;
    // Looks for the nearest real mode from the top down, including the entry about to be removed.
    // With None current, pushing Multiply and then Normal leaves None, Multiply on the stack; the
    // first pop finds Multiply and changes nothing, the second finds only None and goes back to
    // it. Entries of None can lie above a real mode because EndSubmitMask resets the current mode
    // without touching the stack.
    for (size_t i = m_BlendModeStack.size(); i-- > 0;)
        if (m_BlendModeStack[i] > Blend_Layer)
        {
            mode = m_BlendModeStack[i];
            break;
        }
    m_BlendModeStack.pop_back();
    if (mode != m_BlendMode)
    {
        m_BlendMode = mode;
        ApplyBlendMode(m_BlendMode);
    }
}

// Only the pointer is kept, so the vertices must stay valid until the draw calls that use them are
// done. The format decides how those calls read the memory.
void PlatformGFXRenderer::SetVertexData(const void* pVertices, int, VertexFormat vf, CacheProvider*)
{
    m_pVertexData = pVertices;
    m_VertexFmt = vf;
}

// Here too just the pointer and format are stored. The count is not, so startIndex and
// triangleCount of a later draw must stay within the array.
void PlatformGFXRenderer::SetIndexData(const void* pIndices, int, IndexFormat idxf, CacheProvider*)
{
    m_pIndexData = pIndices;
    m_IndexFmt = idxf;
}

// Draws filled triangles from the arrays set before, expanding the indices into direct vertices.
// Calls with a missing array, another index format, an unknown vertex format or counts out of
// range draw nothing.
void PlatformGFXRenderer::DrawIndexedTriList(int baseVertexIndex, int numVertices, int startIndex, int triangleCount)
{
    // Such a mask is read back as a texture from the alpha buffer, and GX must not use texels
    // cached before the last copy. A mask held in depth needs no texture.
    if (m_DrawingMasks == 0 && m_StencilCounter > 0 && !m_MaskInDepth)
        GXInvalidateTexAll();
    if (!m_ModeSet || m_pVertexData == nullptr || m_pIndexData == nullptr || m_IndexFmt != Index_16)
        return;
    if (m_VertexFmt != Vertex_XY16i && m_VertexFmt != Vertex_XY16iC32 && m_VertexFmt != Vertex_XY16iCF32)
        return;
    // One GX batch counts its vertices in 16 bits.
    if (triangleCount <= 0 || triangleCount > 21845 || numVertices <= 0 || baseVertexIndex < 0 || startIndex < 0)
        return;
    CurrentStyles[0].Apply(this, m_CurrentMatrix);
    ApplyMatrix(m_CurrentMatrix);
    GXInvalidateVtxCache();

    GXVtxFmt format = GX_VTXFMT0;
    // The descriptor has to name exactly the attributes that the loop below sends, in GX's order
    // of position, first colour, second colour. A mismatch would make GX read the stream out of
    // step.
    if (m_VertexFmt == Vertex_XY16i)
    {
        const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
        GFXSelectFormat(VertexList_XY16i, desc, sizeof(desc), &format);
    }
    else if (m_VertexFmt == Vertex_XY16iC32)
    {
        const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
        GFXSelectFormat(VertexList_XY16iC32, desc, sizeof(desc), &format);
    }
    else
    {
        const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_CLR1, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
        GFXSelectFormat(VertexList_XY16iCF32, desc, sizeof(desc), &format);
    }
    const uint16_t* pIndices = static_cast<const uint16_t*>(m_pIndexData) + startIndex;
    // The box is gathered in shape coordinates and transformed once at the end. That is enough
    // because an affine matrix keeps every point inside the transformed corners.
    if (m_DrawingMasks)
    {
        size_t stride = m_VertexFmt == Vertex_XY16i ? sizeof(VertexXY16i)
                        : (m_VertexFmt == Vertex_XY16iC32 ? sizeof(VertexXY16iC32) : sizeof(VertexXY16iCF32));
        const unsigned char* pBytes = static_cast<const unsigned char*>(m_pVertexData);
        // Starts inside out at the limits of 16 bits, so the first vertex sets all four sides.
        int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
        for (int i = 0; i < 3 * triangleCount; ++i)
        {
            // Uses the same replacement for a bad index as the drawing loop, so the box covers
            // what is really drawn.
            int k = pIndices[i] < numVertices ? pIndices[i] : 0;
            // Every format starts with the position.
            const VertexXY16i* pV = reinterpret_cast<const VertexXY16i*>(pBytes + (size_t)(baseVertexIndex + k) * stride);
            x0 = pV->x < x0 ? pV->x : x0;
            y0 = pV->y < y0 ? pV->y : y0;
            x1 = pV->x > x1 ? pV->x : x1;
            y1 = pV->y > y1 ? pV->y : y1;
        }
        NoteMaskArea(m_CurrentMatrix, (float)x0, (float)y0, (float)x1, (float)y1);
    }
    {
        GpuValidateScope scope("DrawIndexedTriList");
        // GX waits for exactly this many vertices, so a bad index must be replaced and cannot be
        // skipped. The largest batch, 21845 triangles, makes 65535 vertices, the most a 16-bit
        // count can hold.
        GXBegin(GX_TRIANGLES, format, (uint16_t)(3 * triangleCount));
        for (int i = 0; i < 3 * triangleCount; ++i)
        {
            int k = pIndices[i];
            // An index past the vertices the kit declared is drawn as the first one.
            if (k >= numVertices)
                k = 0;
            int vertex = baseVertexIndex + k;
            if (m_VertexFmt == Vertex_XY16i)
            {
                const VertexXY16i& v = static_cast<const VertexXY16i*>(m_pVertexData)[vertex];
                GXPosition2s16(v.x, v.y);
            }
            else if (m_VertexFmt == Vertex_XY16iC32)
            {
                const VertexXY16iC32& v = static_cast<const VertexXY16iC32*>(m_pVertexData)[vertex];
                GXPosition2s16(v.x, v.y);
                GFXSendColorWord(v.color);
            }
            else
            {
                const VertexXY16iCF32& v = static_cast<const VertexXY16iCF32*>(m_pVertexData)[vertex];
                GXPosition2s16(v.x, v.y);
                GFXSendColorWord(v.color);
                GFXSendColorWord(v.factors);
            }
        }
        GXEnd();
    }
    ++m_NumBatches;
    m_RenderStats.Triangles += (unsigned)triangleCount;
    m_RenderStats.Primitives += 1;
    ResetAlphaTest();
}

// Draws a connected strip straight from the vertex array, without indices. A strip of lineCount
// segments needs one vertex more, so 65534 segments are the most that fit the 16-bit count, and
// the array must hold lineCount + 1 vertices from baseVertexIndex on.
void PlatformGFXRenderer::DrawLineStrip(int baseVertexIndex, int lineCount)
{
    if (!m_ModeSet || m_pVertexData == nullptr)
        return;
    CurrentStyles[1].Apply(this, m_CurrentMatrix);
    ApplyMatrix(m_CurrentMatrix);
    if (m_VertexFmt != Vertex_XY16i || lineCount <= 0 || lineCount >= 65535 || baseVertexIndex < 0)
        return;
    GXVtxFmt format = GX_VTXFMT0;
    const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    GFXSelectFormat(VertexList_XYZ16, desc, sizeof(desc), &format);
    const VertexXY16i* pVertices = static_cast<const VertexXY16i*>(m_pVertexData) + baseVertexIndex;
    // Each point is noted as a box of no size; the margin in BeginSubmitMask makes up for the
    // width of the line.
    if (m_DrawingMasks)
        for (int i = 0; i <= lineCount; ++i)
            NoteMaskArea(m_CurrentMatrix, pVertices[i].x, pVertices[i].y, pVertices[i].x, pVertices[i].y);
    {
        GpuValidateScope scope("DrawLineStrip");
        GXBegin(GX_LINESTRIP, format, (uint16_t)(lineCount + 1));
        for (int i = 0; i <= lineCount; ++i)
            GXPosition3s16(pVertices[i].x, pVertices[i].y, 0);
        GXEnd();
    }
    ++m_NumBatches;
    m_RenderStats.Lines += (unsigned)lineCount;
    m_RenderStats.Primitives += 1;
}

// Draws textured rectangles, each as its own quad, placed by the matrix passed in and not by
// m_CurrentMatrix.
void PlatformGFXRenderer::DrawBitmaps(BitmapDesc* pBitmapList, int listSize, int startIndex, int count,
                                      const GTexture* pTexture, const GMatrix2D& m, CacheProvider*)
{
    if (!m_ModeSet || pBitmapList == nullptr || pTexture == nullptr)
        return;
    if (m_DrawingMasks == 0 && m_StencilCounter > 0 && !m_MaskInDepth)
        GXInvalidateTexAll();
    CurrentStyles[2].SetBitmapText(const_cast<GTexture*>(pTexture), m_CurrentCxform);
    CurrentStyles[2].Apply(this, m);
    ApplyMatrix(m);
    GXVtxFmt format = GX_VTXFMT0;
    const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    GFXSelectFormat(VertexList_Glyph, desc, sizeof(desc), &format);
    for (int i = 0; i < count; ++i)
    {
        // Entries past the list the kit gave are not read.
        if (startIndex < 0 || startIndex + i >= listSize)
            break;
        const BitmapDesc& e = pBitmapList[startIndex + i];
        if (m_DrawingMasks)
            NoteMaskArea(m, e.Coords.Left, e.Coords.Top, e.Coords.Right, e.Coords.Bottom);
        // The colour sits in a GX register and not in the vertices, so it has to be set between
        // batches. This is why the quads are not joined into one GXBegin.
        ApplyColor(e.Color);
        GpuValidateScope scope("DrawBitmaps");
        GXBegin(GX_QUADS, format, 4);
        GXPosition2f32(e.Coords.Left, e.Coords.Top);
        GXTexCoord2f32(e.TextureCoords.Left, e.TextureCoords.Top);
        GXPosition2f32(e.Coords.Right, e.Coords.Top);
        GXTexCoord2f32(e.TextureCoords.Right, e.TextureCoords.Top);
        GXPosition2f32(e.Coords.Right, e.Coords.Bottom);
        GXTexCoord2f32(e.TextureCoords.Right, e.TextureCoords.Bottom);
        GXPosition2f32(e.Coords.Left, e.Coords.Bottom);
        GXTexCoord2f32(e.TextureCoords.Left, e.TextureCoords.Bottom);
        GXEnd();
        ++m_NumBatches;
    }
    m_RenderStats.Primitives += 1;
    m_RenderStats.Triangles += 2u * (unsigned)(count > 0 ? count : 0);
    ResetAlphaTest();
}

// Opens mask drawing: colour writes go off and alpha writes go on, so the following draw calls
// shape the mask without being seen. Mask_Clear starts a new mask of level 1; the other modes
// raise or lower the level of the present one. EndSubmitMask must follow before visible drawing
// goes on.
void PlatformGFXRenderer::BeginSubmitMask(SubmitMaskMode maskMode)
{
    if (!m_ModeSet)
        return;
    GXSetColorUpdate(GX_FALSE);
    GXSetAlphaUpdate(GX_TRUE);
    if (maskMode == Mask_Clear)
    {
        int w = 0, h = 0;
        GFXBackBufferSize(&w, &h);
        // The clearing quad writes a constant alpha of 0, whatever the TEV stage below yields.
        GXSetDstAlpha(GX_TRUE, 0);
        // Depth is written without being tested, first by the quad and then by the mask shapes,
        // which overwrite the outside depth with the inside one.
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, kGFXMaskOutsideZ}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        // The matrix slot and the TEV stage are set here by hand, so both flags are cleared and
        // the next draw sets up its own.
        m_MatrixLoaded = 0;
        m_ColorStagesSet = 0;
        GXSetNumTevStages(1);
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ONE);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_1);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
        GXVtxFmt format = GX_VTXFMT0;
        const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
        // No clear has been made since BeginDisplay, so the whole screen has to be reset.
        if (!m_MaskAreaKnown)
        {
            GFXSelectFormat(VertexList_XYZ16, desc, sizeof(desc), &format);
            // The projection maps -1..1; the quad covers it whatever the back buffer is.
            int16_t hw = (int16_t)(w / 2), hh = (int16_t)(h / 2);
            GpuValidateScope scope("BeginSubmitMask");
            GXBegin(GX_QUADS, format, 4);
            GXPosition3s16((int16_t)-hw, (int16_t)-hh, 0);
            GXPosition3s16(hw, (int16_t)-hh, 0);
            GXPosition3s16(hw, hh, 0);
            GXPosition3s16((int16_t)-hw, hh, 0);
            GXEnd();
            ++m_NumBatches;
        }
        else if (m_MaskArea[0] <= m_MaskArea[2] && w > 0 && h > 0)
        {
            // Elsewhere the last clear still holds: only the earlier masks' area is reset, in whole
            // pixels (rows from the top) with a margin of a few for the rasterizer's rounding and
            // line widths, and never past the screen by more than a screen.
            auto toPixels = [](float clip, int size, float margin) {
                // Clip space to pixels: with a width of 640, -0.5 becomes 160 and, with the
                // margin, 156, while 0.5 becomes 480 and then 484. The sign of the margin tells
                // the low side, rounded down, from the high side, rounded up. The limits keep a
                // huge shape from overflowing the 16-bit vertex.
                float p = (clip + 1.0f) * 0.5f * (float)size + margin;
                p = p < -(float)size ? -(float)size : (p > 2.0f * (float)size ? 2.0f * (float)size : p);
                return margin < 0.0f ? (int16_t)floorf(p) : (int16_t)ceilf(p);
            };
            int16_t x0 = toPixels(m_MaskArea[0], w, -4.0f), y0 = toPixels(m_MaskArea[1], h, -4.0f);
            int16_t x1 = toPixels(m_MaskArea[2], w, 4.0f), y1 = toPixels(m_MaskArea[3], h, 4.0f);
            // Takes pixels back to -1 to 1, so that the box's whole numbers can be sent as they
            // are; pixel 156 of 640 lands on -0.5125.
            Mtx pixels = {{2.0f / (float)w, 0, 0, -1.0f}, {0, 2.0f / (float)h, 0, -1.0f}, {0, 0, 1, kGFXMaskOutsideZ}};
            GXLoadPosMtxImm(pixels, GX_PNMTX0);
            GFXSelectFormat(VertexList_XYZ16, desc, sizeof(desc), &format);
            GpuValidateScope scope("BeginSubmitMask");
            GXBegin(GX_QUADS, format, 4);
            GXPosition3s16(x0, y0, 0);
            GXPosition3s16(x1, y0, 0);
            GXPosition3s16(x1, y1, 0);
            GXPosition3s16(x0, y1, 0);
            GXEnd();
            ++m_NumBatches;
        }
        // From here on the area outside the noted box is known to be clear. Setting least x above
        // greatest x empties the box; if no mask shape is drawn before the next clear, that clear
        // sends no quad.
        m_MaskAreaKnown = 1;
        m_MaskArea[0] = 1.0f;
        m_MaskArea[2] = -1.0f;
        // Must be undone before the mask shapes come, or they too would write alpha 0.
        GXSetDstAlpha(GX_FALSE, 0);
        m_BlendMode = (BlendType)kGFXMaskClearMode;
        m_StencilCounter = 1;
        m_MaskInDepth = 1;
    }
    else
    {
        // Levels that count up and down are told apart by the alpha alone, read back through the
        // mask buffer.
        if (m_MaskInDepth)
            GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        // With the flag down, ApplyMatrix places shapes at depth 0 again and EndSubmitMask takes
        // the path that copies the alpha. The alpha written by the first level is still in the
        // frame buffer, and the new level builds on it.
        m_MaskInDepth = 0;
        if (maskMode == Mask_Increment)
        {
            m_BlendMode = Blend_Add;
            m_StencilCounter += 1;
        }
        else
        {
            m_BlendMode = Blend_Subtract;
            m_StencilCounter -= 1;
        }
    }
    ApplyBlendMode(m_BlendMode);
    // The table's add weighs the source by its own alpha, which turns the mask step of 4 into 0 and
    // leaves a nested mask's level unreachable: mask shapes add their alpha whole.
    if (maskMode == Mask_Increment)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    // Set last, after the clearing quad. From now on the draw calls note their area, and in a
    // depth mask they take the inside depth.
    m_DrawingMasks = 1;
}

// Closes the mask and makes it take effect on the shapes that follow. A mask in depth needs just a
// change of the depth test; a counted one is copied to the alpha buffer first.
void PlatformGFXRenderer::EndSubmitMask()
{
    if (!m_ModeSet)
        return;
    m_DrawingMasks = 0;
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    m_BlendMode = Blend_None;
    ApplyBlendMode(m_BlendMode);
    if (m_MaskInDepth)
    {
        // Shapes now pass only where a mask shape left the inside depth. Writing stays off, so
        // they cannot alter the mask and many can be drawn under it.
        GXSetZMode(GX_TRUE, GX_EQUAL, GX_FALSE);
        return;
    }
    if (m_AlphaBuffer != nullptr && m_pRmode != nullptr)
    {
        // The copy does not clear the frame buffer, so its alpha remains for a further level to
        // add to or take from.
        GXSetTexCopySrc(0, 0, m_pRmode->fbWidth, m_pRmode->efbHeight);
        GXSetTexCopyDst((uint16_t)m_AlphaTexWidth, (uint16_t)m_AlphaTexHeight, GX_TF_IA8, GX_FALSE);
        GXCopyTex(m_AlphaBuffer, GX_FALSE);
    }
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer != nullptr)
    {
        // The copy must be finished before a shape samples the buffer, and the texture cache is
        // emptied after it, because the memory behind the texture has changed.
        pRenderer->WaitForGX();
        pRenderer->PixModeSync();
    }
    GXInvalidateTexAll();
}

// Ends masking without clearing the mask from the frame buffer; the noted area stays, and the next
// Mask_Clear resets it. With the counter at 0 the depth in ApplyMatrix changes back to 0, so the
// matrix is loaded anew even for a shape placed as before.
void PlatformGFXRenderer::DisableMask()
{
    if (!m_ModeSet)
        return;
    m_StencilCounter = 0;
    if (m_MaskInDepth)
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    m_MaskInDepth = 0;
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
}

// The copy is taken before the reset, so one call can read the counts and start them over.
// m_NumBatches is left alone.
void PlatformGFXRenderer::GetRenderStats(Stats* pStats, bool resetStats)
{
    if (pStats != nullptr)
        *pStats = m_RenderStats;
    if (resetStats)
        memset(&m_RenderStats, 0, sizeof(m_RenderStats));
}

void PlatformGFXRenderer::ApplyColor(GColor color)
{
    GXColor c = {(uint8_t)color.GetRed(), (uint8_t)color.GetGreen(), (uint8_t)color.GetBlue(), (uint8_t)color.GetAlpha()};
    // Either call makes GX take in anew what it already holds: its program for the control, its
    // whole matrix block for the colour.
    if (!m_MatColorKnown || memcmp(&c, &m_MatColor, sizeof(c)) != 0)
    {
        GXSetChanMatColor(GX_COLOR0A0, c);
        m_MatColor = c;
        m_MatColorKnown = 1;
    }
    if (!m_ChanFromRegister)
    {
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        m_ChanFromRegister = 1;
    }
}

// Takes on the video mode and makes the buffer that counted masks are copied into. A limit of 0
// means the size from the mode. The mode is kept by pointer and must outlive its use here; a null
// mode leaves the present buffer and its size as they are.
bool PlatformGFXRenderer::SetDependentVideoMode(const GXRenderModeObj* pMode, int maxw, int maxh)
{
    m_pRmode = pMode;
    m_ModeSet = 1;
    if (pMode == nullptr)
        return true;
    int w = maxw != 0 ? maxw : pMode->fbWidth;
    int h = maxh != 0 ? maxh : pMode->efbHeight;
    if (m_AlphaBuffer != nullptr)
        VXfree(m_AlphaBuffer);
    m_AlphaTexWidth = w;
    m_AlphaTexHeight = h;
    uint32_t size = GXGetTexBufferSize((uint16_t)w, (uint16_t)h, GX_TF_IA8, GX_FALSE, 0);
    // If this fails, the function still returns true, and EndSubmitMask and DrawAlphaBuffer do
    // without the buffer.
    m_AlphaBuffer = static_cast<unsigned char*>(VXmalloc(size, "WiiGFXRenderer", __LINE__));
    if (m_AlphaBuffer != nullptr)
    {
        // Before the first copy the mask reads as level 0 everywhere.
        memset(m_AlphaBuffer, 0, size);
        GXInitTexObj(&m_AlphaTexture, m_AlphaBuffer, (uint16_t)w, (uint16_t)h, GX_TF_IA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        // Nearest sampling keeps the levels exact; filtering would blend neighbouring ones into
        // values that stand for no level.
        GXInitTexObjLOD(&m_AlphaTexture, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    }
    return true;
}

// Shows the alpha buffer as a grey picture in a rectangle given in frame buffer pixels. It sets
// its own projection, channel count and clip mode and leaves them so; BeginDisplay sets them for
// normal drawing.
void PlatformGFXRenderer::DrawAlphaBuffer(int x, int y, int width, int height)
{
    if (!m_ModeSet || m_AlphaBuffer == nullptr || m_pRmode == nullptr)
        return;
    Mtx44 projection;
    // Top is 1 here, so y grows upwards, unlike in BeginDisplay. The corners below allow for it by
    // counting y down from 1.
    C_MTXOrtho(projection, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, 1000.0f);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    GXSetNumTexGens(1);
    GXSetNumTevStages(1);
    GXSetNumChans(0);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXLoadTexObj(&m_AlphaTexture, GX_TEXMAP0);
    // Alpha is routed into red, green and blue, which turns a mask level into a shade of grey. The
    // normal table is put back after the quad, since other stages use the same one.
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_1);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetColorUpdate(GX_TRUE);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    float fbw = (float)m_pRmode->fbWidth, efbh = (float)m_pRmode->efbHeight;
    // Pixels to -1 to 1: in a frame buffer 640 wide, x 0 with width 320 spans -1 to 0.
    float l = 2.0f * (float)x / fbw - 1.0f, r = 2.0f * (float)(x + width) / fbw - 1.0f;
    float t = 1.0f - 2.0f * (float)y / efbh, b = 1.0f - 2.0f * (float)(y + height) / efbh;
    GXVtxFmt format = GX_VTXFMT0;
    const GXVtxDescList desc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    GFXSelectFormat(VertexList_Glyph, desc, sizeof(desc), &format);
    {
        GpuValidateScope scope("DrawAlphaBuffer");
        GXBegin(GX_QUADS, format, 4);
        GXPosition2f32(l, t);
        GXTexCoord2f32(0, 0);
        GXPosition2f32(r, t);
        GXTexCoord2f32(1, 0);
        GXPosition2f32(r, b);
        GXTexCoord2f32(1, 1);
        GXPosition2f32(l, b);
        GXTexCoord2f32(0, 1);
        GXEnd();
    }
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    // The quad used GX_PNMTX0 and TEV stage 0, so what the flags recorded no longer holds.
    m_MatrixLoaded = 0;
    m_ColorStagesSet = 0;
}

void PlatformGFXRenderer::ResetAlphaTest()
{
    // Only a masked fill sets a test; a draw after one undoes it.
    if (!m_AlphaTestSet)
        return;
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    m_AlphaTestSet = 0;
}

// Drops the mode and the buffer. Drawing and mask calls then return at once until
// SetDependentVideoMode is called again; a second reset does nothing.
void PlatformGFXRenderer::ResetVideoMode()
{
    if (!m_ModeSet)
        return;
    m_ModeSet = 0;
    if (m_AlphaBuffer != nullptr)
    {
        VXfree(m_AlphaBuffer);
        m_AlphaBuffer = nullptr;
    }
}

// Makes GX compute texture coordinates from the vertex position, so fills need no coordinates in
// their vertices. The matrix takes a position to texels, and dividing by the texture's size brings
// that to the 0 to 1 range: texel 128 of 256 becomes 0.5. Without a texture, or with a size of 0,
// the divisor is 1.
void PlatformGFXRenderer::SetTexgenState(const PlatformGFXTexture* pTexture, const GMatrix2D& m, int coordinate, int matrix)
{
    float w = pTexture != nullptr && pTexture->m_Width > 0 ? (float)pTexture->m_Width : 1.0f;
    float h = pTexture != nullptr && pTexture->m_Height > 0 ? (float)pTexture->m_Height : 1.0f;
    float mtx[2][4] = {{m.M_[0][0] / w, m.M_[0][1] / w, 0.0f, m.M_[0][2] / w}, {m.M_[1][0] / h, m.M_[1][1] / h, 0.0f, m.M_[1][2] / h}};
    // Matrix ids are row numbers and a texture matrix takes three rows, so matrix 2 is GX_TEXMTX0
    // + 6, which is GX_TEXMTX2.
    GXLoadTexMtxImm(mtx, (uint32_t)(GX_TEXMTX0 + 3 * matrix), GX_MTX2x4);
    GXSetTexCoordGen((GXTexCoordID)coordinate, GX_TG_MTX2x4, GX_TG_POS, (uint32_t)(GX_TEXMTX0 + 3 * matrix));
}
