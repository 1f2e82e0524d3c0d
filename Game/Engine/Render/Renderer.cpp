/*
 * Draws a frame in two steps: the game thread gathers render events, then the render thread
 * replays them through GX and hands the image to the display. The calls run InitializeFrame,
 * SetupFrame, StartFrame, FinishFrame; the first takes the render lock and the last returns it.
 * Set-up prepares lights and fills one event list per stage; RenderFrame draws shadow maps, scene,
 * optional depth of field and overlays. Two semaphores pass the frame between the threads, and two
 * frame buffers alternate under flags that the retrace callback clears. The passes share the frame
 * camera, viewport and fog stack.
 */
#include "Engine/Render/Renderer.h"
#include "Engine/Framework/WiiHBMManager.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/WiiCamera.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/FogComponent.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/Light.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/GpuValidateScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiBaseShader.h"
#include "Engine/Render/WiiShadowCasterShader.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/HostScratch.h"
#include "Host/WiiSDK/GX/TexturePredecode.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/SC.h"
#include "Host/WiiSDK/VI.h"

#include <math.h>
#include <string.h>

// These are static because the retrace callbacks receive no renderer pointer. The pre-retrace
// callback stores the buffer here and the post-retrace callback reads it.
Renderer::FrameData* Renderer::m_pRetraceData = nullptr;
Renderer*            Renderer::s_pRetraceRenderer = nullptr;
// Lets GetCoreRenderer tell whether the pointer held by Core still belongs to an existing
// renderer. There is room for four at a time.
Renderer*            Renderer::s_pLiveRenderers[4] = {};

namespace
{
const int      kListNoMaximum = 2147483647;
// Starting capacities, one per stage in the order of the names in DrawStage. The Opaque stage,
// second in the row, gets by far the most room.
const int      kStageCapacity[Renderer::RenderStage_Count] = {64, 512, 64, 64, 64, 64, 16, 16, 64, 64, 64, 16};
// 128 KiB, a multiple of 32, so the memory right after an aligned FIFO is aligned too.
const uint32_t kFifoSize = 131072;
// The second single-precision value below 1: behind everything drawn, in front of the cleared depth.
const float    kBackColorDepth = 0.99999988f;

// No fog, yet the end distance still counts: SetFog uses it as the far clip, so this entry means a
// far clip of 1000.
const Renderer::GXFogDesc kDefaultFog = {GX_FOG_NONE, {0, 0, 0, 0}, 0.0f, 1000.0f};

// The console's saturating float-to-u8 conversion.
unsigned char ToU8(float value)
{
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return (unsigned char)value;
}

GXColor ColorFromVector(const Vector& color)
{
    // Alpha comes from the vector's fourth component. Fractions are cut off: 0.5 gives 127.5 and
    // is stored as 127.
    return GXColor{ToU8(color.vector.x * 255.0f), ToU8(color.vector.y * 255.0f), ToU8(color.vector.z * 255.0f),
                   ToU8(color.constant * 255.0f)};
}

// The SDK's orthographic form: view z from -near to -far lands on depth 0..1.
void MakeOrtho(Mtx44 m, float top, float bottom, float left, float right, float nearZ, float farZ)
{
    memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2.0f / (right - left);
    m[0][3] = -(right + left) / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[1][3] = -(top + bottom) / (top - bottom);
    // With near 0.1 and far 1, z = -0.1 gives (0.1 - 1) / 0.9 = -1 and z = -1 gives 0. That is the
    // clip range GX expects, which the viewport then maps to depth 0 to 1.
    m[2][2] = -1.0f / (farZ - nearZ);
    m[2][3] = -farZ / (farZ - nearZ);
    m[3][3] = 1.0f;
}

unsigned char* Align32(unsigned char* p)
{
    // Rounds up: 32 stays 32 and 33 becomes 64. A buffer aligned this way needs up to 31 spare
    // bytes.
    return (unsigned char*)(((uintptr_t)p + 31) & ~(uintptr_t)31);
}

void LoadIdentityPositionMatrix()
{
    Mtx identity;
    C_MTXIdentity(identity);
    // With an identity matrix the vertices are taken as view-space positions, so the projection
    // alone decides where they land.
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

// A flat colour from konstant colour 0 through one stage, positions only; returns the vertex format.
GXVtxFmt SetupFlatColorState(const GXColor& color)
{
    static const GXVtxDescList    kDesc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    static const GXVtxAttrFmtList kFormat[] = {{GX_VA_POS, GX_POS_XYZ, GX_F32, 0}, {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0}};
    Mtx identity;
    C_MTXIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXVtxFmt format = GX_VTXFMT0;
    WiiVertexManager::Instance()->SetVertexFormat(kFormat, sizeof(kFormat), &format);
    WiiVertexManager::Instance()->SetVertexDesc(kDesc, sizeof(kDesc));
    GXSetNumTexGens(0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTevStages(1);
    // The colour is a constant, so the stage is given no texture, coordinate or rasterised colour.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColor(GX_KCOLOR0, color);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    // A stage computes d + (1 - c) * a + c * b. With a, b and c at zero the result is d, here the
    // konstant colour.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetCullMode(GX_CULL_NONE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetColorUpdate(GX_TRUE);
    // The projection and the depth mode are not set here; each caller picks its own.
    return format;
}

void DrawQuad(GXVtxFmt format, float left, float top, float right, float bottom, float z)
{
    // The corners run round the edge of the rectangle, as GX_QUADS needs; in zigzag order the quad
    // would fold over itself. The count of 4 must match the positions sent before GXEnd.
    GXBegin(GX_QUADS, format, 4);
    GXPosition3f32(left, top, z);
    GXPosition3f32(right, top, z);
    GXPosition3f32(right, bottom, z);
    GXPosition3f32(left, bottom, z);
    GXEnd();
}
} // namespace

// ---- Stage lists

int SortRenderList(const void* a, const void* b)
{
    const Renderer::RenderEventDesc* pA = static_cast<const Renderer::RenderEventDesc*>(a);
    const Renderer::RenderEventDesc* pB = static_cast<const Renderer::RenderEventDesc*>(b);
    // Smallest depth first. The factor 1000 keeps fractions alive in the integer result: 2.5
    // against 2.25 gives 250, where the bare difference of 0.25 would be lost.
    return Math::FloatToInt(1000.0f * (pA->depth - pB->depth));
}

int SortTransparentRenderList(const void* a, const void* b)
{
    const Renderer::RenderEventDesc* pA = static_cast<const Renderer::RenderEventDesc*>(a);
    const Renderer::RenderEventDesc* pB = static_cast<const Renderer::RenderEventDesc*>(b);
    // The operands are swapped against SortRenderList, so the largest depth comes first and nearer
    // transparent surfaces blend over farther ones.
    return Math::FloatToInt(1000.0f * (pB->depth - pA->depth));
}

// Stages may come from material files: one outside the lists is refused, not written past them.
void Renderer::Insert(RenderStage stage, const RenderEventDesc& desc)
{
    // The unsigned comparison catches negative stages as well: -1 turns into 4294967295.
    if ((unsigned int)stage >= (unsigned int)RenderStage_Count)
    {
        VX_ASSERT(FALSE, "Renderer::Insert - render stage %d is not a stage", (int)stage);
        return;
    }
    // The render thread reads the lists without a lock while a frame is in flight, so the thread
    // that started the frame must not add to them. With multithreading off the flag is not set and
    // inserts pass.
    if (m_FrameInFlight && Thread::GetCurrentThreadId() == m_FrameStarterThread)
    {
        VX_ASSERT(FALSE, "Multithreaded Rendering Bug: Render event inserted while the frame is being drawn");
        return;
    }
    m_RenderList[stage].Add(desc);
}

void Renderer::ClearRenderLists()
{
    for (int stage = 0; stage < RenderStage_Count; ++stage)
        m_RenderList[stage].Clear();
}

void Renderer::ProcessRenderList(const ContainerList<RenderEventDesc>& list)
{
    // Other passes set GX state directly, so the remembered material may no longer match the
    // hardware. Forgetting it makes the first event set its material again.
    WiiVertexManager::Instance()->InvalidateMaterial();
    int count = list.GetSize();
    for (int i = 0; i < count; ++i)
    {
        const RenderEventDesc& desc = list[i];
        desc.pRenderable->PerformRenderEvent(desc.pMaterial);
    }
}

void Renderer::DrawStage(RenderStage stage)
{
    // Indexed by stage, so the names must stay in the order of the enum.
    static const char* const kTimerNames[RenderStage_Count] = {
        "Custom1", "Opaque", "Custom2", "ShadowReceiver", "Transparency", "Custom3", "PostScreenEffects",
        "Custom4", "Bink",  "Scaleform", "UI", "Custom5"};
    ProfilerTimer_Scope timer(kTimerNames[stage]);
    // The list is sorted in place just before drawing. Transparency goes back to front; the other
    // stages go by rising depth.
    m_RenderList[stage].Sort(stage == RenderStage_Transparency ? SortTransparentRenderList : SortRenderList);
    ProcessRenderList(m_RenderList[stage]);
}

Renderer::FrameShadowLight::FrameShadowLight() : casters(8, 8, kListNoMaximum), pShadowDesc(nullptr)
{
}

Renderer::ShadowCasterSearch::ShadowCasterSearch() : list(8, 8, kListNoMaximum)
{
}

void Renderer::ShadowCasterSearch::ProcessResult(Renderable* pRenderable, int)
{
    // A caster can lie outside the camera's view, where the visibility search would not freeze its
    // matrix, so it is frozen here.
    pRenderable->CopyToRenderMatrix();
    list.Add(pRenderable);
}

Renderer::ShadowReceiverSearch::ShadowReceiverSearch() : list(64, 64, kListNoMaximum)
{
}

void Renderer::ShadowReceiverSearch::ProcessResult(Renderable* pRenderable, int)
{
    // Dropping renderables without a light container lets CollectShadowLights use the container of
    // each receiver without a null test.
    if (pRenderable->GetLightContainer() == nullptr)
        return;
    pRenderable->CopyToRenderMatrix();
    list.Add(pRenderable);
}

void Renderer::AddResultsToRenderer::ProcessResult(Renderable* pRenderable, int)
{
    // The matrix is frozen before the event is set up, so the render thread draws this frame's
    // position even if the object moves afterwards.
    pRenderable->CopyToRenderMatrix();
    pRenderable->SetupRenderEvent();
    if (g_Renderer_DrawBoundingBox)
        pRenderable->DrawBoundingBoxes();
}

// ---- Threads

Renderer::RenderThread::RenderThread(Renderer* pRenderer) : m_pRenderer(pRenderer)
{
}

Renderer::RenderThread::~RenderThread()
{
    Shutdown();
}

// The loop sleeps on the render semaphore; a plain Stop would wait for it forever.
void Renderer::RenderThread::Shutdown()
{
    // Covers a thread that has already ended, so the destructor may call Shutdown after an
    // explicit call.
    if (IsDone())
        return;
    // The flag must be set before the signal. The other way round, the loop could wake, find no
    // request and draw a frame instead of ending.
    m_Shutdown.store(1);
    m_RenderSemaphore.Signal();
    // Yields until the loop has left, which includes finishing a frame that is being drawn.
    while (!IsDone())
        Thread::Sleep(0);
}

void Renderer::RenderThread::OnThreadRun()
{
    while (!m_Shutdown.load())
    {
        m_RenderSemaphore.Wait();
        // The wake-up may come from Shutdown rather than StartFrame, so the flag is checked again
        // before drawing.
        if (m_Shutdown.load())
            break;
        m_pRenderer->RenderFrame();
        // Pairs with the wait in FinishFrame: one signal for each drawn frame.
        m_MainSemaphore.Signal();
    }
}

// ---- Life

Renderer::Renderer()
    : m_GpuValidateThread(), m_RenderThread(this), m_FogStack(8, -1, kListNoMaximum),
      m_LineList(16, -1, kListNoMaximum), m_DrawnLineList(16, -1, kListNoMaximum), m_CurrentFrameNumber(0),
      m_AspectRatio(4.0f / 3.0f), m_pZTarget(nullptr), m_pRGBTarget(nullptr), m_pShadowCasterMaterial(nullptr),
      m_pShadowReceiverMaterial(nullptr), m_pShadowDepthFalloffTexture(nullptr),
      m_pShadowRadialFalloffTexture(nullptr), m_LevelEditorMode(0), m_ShowLoading(0), m_TargetCopiesPrimed(0), m_pFrameCamera(nullptr),
      m_IsRendering(0), m_FrameLocked(0), m_FrameInFlight(0), m_FrameStarterThread(0), m_FrameRefused(0), m_NumFrameShadowLights(0), m_LastGamma(10), m_NearClip(1.0f),
      m_FarClip(kDefaultFog.endDistance), m_pGXBuffer(nullptr)
{
    // Every mode ends up with this back buffer; code that lays out before Initialize sees its size.
    m_RenderMode = GXNtsc480IntDf;
    m_RenderMode.fbWidth = 640;
    m_RenderMode.efbHeight = 456;
    for (int i = 0; i < 2; ++i)
    {
        m_FrameData[i].inUse = 0;
        m_FrameData[i].pBuffer = nullptr;
        m_FrameData[i].waiting = 0;
    }
    for (int stage = 0; stage < RenderStage_Count; ++stage)
        m_RenderList[stage].Init(kStageCapacity[stage], -1, kListNoMaximum);
    memset(&m_DepthOfFieldDesc, 0, sizeof(m_DepthOfFieldDesc));
    memset(m_QuadPositions, 0, sizeof(m_QuadPositions));
    memset(m_QuadUVs, 0, sizeof(m_QuadUVs));
    m_BackColor.gxColor = GXColor{0, 0, 0, 255};
    m_BackColor.enable = 0;
    m_CurrentViewport = RenderRect{0, 0, 0, 0};
    m_ZeroFog = kDefaultFog;
    // Takes the first empty slot. The loop variable is a reference, so the assignment changes the
    // table itself.
    for (Renderer*& pLive : s_pLiveRenderers)
        if (pLive == nullptr)
        {
            pLive = this;
            break;
        }
}

Renderer* Renderer::GetCoreRenderer()
{
    Renderer* pRenderer = Core::GetRenderer();
    // Only addresses are compared, so a pointer left over from a destroyed renderer is rejected
    // without being followed.
    for (Renderer* pLive : s_pLiveRenderers)
        if (pRenderer != nullptr && pLive == pRenderer)
            return pRenderer;
    return nullptr;
}

Renderer::~Renderer()
{
    for (Renderer*& pLive : s_pLiveRenderers)
        if (pLive == this)
            pLive = nullptr;
    // The render thread ends first, after any frame it is drawing: its hand-off needs the retraces.
    m_RenderThread.Shutdown();
    m_GpuValidateThread.Stop();
    // A renderer destroyed between InitializeFrame and FinishFrame still holds the lock and gives
    // it back here.
    if (m_FrameLocked)
    {
        m_FrameLocked = 0;
        Unlock();
    }
    // Nothing may call back into a renderer that is gone.
    if (s_pRetraceRenderer == this)
    {
        VISetPreRetraceCallback(nullptr);
        VISetPostRetraceCallback(nullptr);
        s_pRetraceRenderer = nullptr;
        m_pRetraceData = nullptr;
    }
    // Puts back the value that m_LastGamma starts from. Without the buffer, Initialize did not
    // complete and the display is left alone.
    if (m_pGXBuffer != nullptr)
        VISetGamma(10);
    // The engine deletes its database before its renderer: the targets' textures are theirs again.
    if (Core::GetDatabase() == nullptr)
        for (RenderTarget* pTarget : {m_pZTarget, m_pRGBTarget})
            if (pTarget != nullptr)
                pTarget->TakeBackTexture();
    delete m_pZTarget;
    delete m_pRGBTarget;
    delete m_pFrameCamera;
    if (m_pGXBuffer != nullptr)
    {
        // The display must let go of the frame buffers before their memory is freed, or it would
        // go on scanning out freed memory.
        VISetNextFrameBuffer(nullptr);
        VIFlush();
        VXfree(m_pGXBuffer);
    }
}

void Renderer::ChooseVideoMode()
{
    uint32_t tvFormat = VIGetTvFormat();
    // Progressive output needs both a component cable, reported by the DTV status, and the
    // console's scan setting.
    int      progressive = VIGetDTVStatus() != 0 && VIGetScanMode() == VI_PROGRESSIVE;
    int      pal = 0;
    uint16_t maxHeight = 480;
    switch (tvFormat)
    {
    case VI_NTSC:
        m_RenderMode = progressive ? GXNtsc480Prog : GXNtsc480IntDf;
        break;
    case VI_PAL:
        if (progressive)
            OSPanic(__FILE__, __LINE__, "VIGetTvFormat() - Invalid TV format!\n");
        m_RenderMode = GXPal528IntDf;
        pal = 1;
        maxHeight = 574;
        {
            // Tells the rest of the engine, through the registry, that the television is PAL.
            RegistryHandle* pTVisPAL = Registry::Instance()->GetHandle("\\Renderer\\TVisPAL", 0);
            if (pTVisPAL != nullptr)
                pTVisPAL->SetValue(true);
        }
        break;
    case VI_MPAL:
        m_RenderMode = progressive ? GXMpal480Prog : GXMpal480IntDf;
        break;
    case VI_EURGB60:
        m_RenderMode = progressive ? GXEurgb60Hz480Prog : GXEurgb60Hz480IntDf;
        break;
    default:
        OSPanic(__FILE__, __LINE__, "VIGetTvFormat() - Invalid TV format!\n");
        m_RenderMode = GXNtsc480IntDf;
        break;
    }

    int wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    StatusPrintf(SU_Engine, SI_Info, wide ? "\n\nVideo Mode: Wide Screen\n\n" : "\n\nVideo Mode: Standard\n\n");
    // The visible width depends on both the aspect ratio and the standard; the height depends on
    // the standard alone.
    m_RenderMode.viWidth = wide ? (pal ? 682 : 686) : (pal ? 666 : 670);
    m_RenderMode.viHeight = pal ? 542 : 456;
    m_RenderMode.xfbHeight = pal ? 542 : 456;
    // The back buffer is 640 x 456 in each mode. PAL's 542 output lines come from the vertical
    // scaling in SetDisplayCopy.
    m_RenderMode.fbWidth = 640;
    m_RenderMode.efbHeight = 456;
    // Centres the picture: a width of 670 gives (720 - 670) / 2 = 25, and a height of 456 out of
    // 480 gives 12. For PAL the vertical offset is (574 - 542) / 2 = 16.
    m_RenderMode.viXOrigin = (uint16_t)((720 - m_RenderMode.viWidth) / 2);
    m_RenderMode.viYOrigin = (uint16_t)((maxHeight - m_RenderMode.viHeight) / 2);
    // This is the shape of the television picture, not 640 / 456: the screen stretches the same
    // back buffer to either shape.
    m_AspectRatio = wide ? 16.0f / 9.0f : 4.0f / 3.0f;
}

void Renderer::SetCopyFilter()
{
    GXSetCopyFilter(m_RenderMode.aa, m_RenderMode.sample_pattern, GX_TRUE, m_RenderMode.vfilter);
}

void Renderer::SetDisplayCopy()
{
    // With 456 lines on both sides the scale is 1; PAL stretches 456 lines to 542, about 1.19.
    float    yScale = GXGetYScaleFactor(m_RenderMode.efbHeight, m_RenderMode.xfbHeight);
    // The call returns the number of lines the copy really produces, and the destination is set
    // from that.
    uint32_t lines = GXSetDispCopyYScale(yScale);
    GXSetDispCopyDst(m_RenderMode.fbWidth, (uint16_t)lines);
}

void Renderer::Initialize()
{
    AllocationScope scope("Engine", "Renderer::Initialize");
    m_LevelEditorMode = 0;
    m_IsRendering = 0;
    // The video interface must be initialised before its format is queried and its mode
    // configured.
    VIInit();
    ChooseVideoMode();
    VIConfigure(&m_RenderMode);

    // One block: the FIFO, then each frame buffer on the next 32-byte boundary.
    uint32_t frameBufferSize = (uint32_t)((m_RenderMode.fbWidth + 15) & ~15) * m_RenderMode.xfbHeight * 2;
    // A frame buffer takes 640 x 456 x 2 = 583680 bytes, or 693760 with 542 lines. The two
    // alignment steps need at most 62 of the 128 extra bytes. A block that already exists is kept
    // when Initialize runs again.
    if (m_pGXBuffer == nullptr)
        m_pGXBuffer = VXmalloc(2 * frameBufferSize + kFifoSize + 128, __FILE__, __LINE__);
    VX_ASSERT(m_pGXBuffer != nullptr, "Could not allocate GXInit buffer");
    VX_ASSERT(((uintptr_t)m_pGXBuffer & 31) == 0, "Gfx fifo buffer must be allocated on a 32 byte boundary");
    // CopyDisplay and HBMEndScene test the same pointer and do nothing while it is null.
    if (m_pGXBuffer == nullptr)
        return;
    unsigned char* pFifo = static_cast<unsigned char*>(m_pGXBuffer);
    m_FrameData[0].pBuffer = Align32(pFifo + kFifoSize);
    m_FrameData[1].pBuffer = Align32(m_FrameData[0].pBuffer + frameBufferSize);
    // Buffer 0 is handed to the display below, so it starts as the one in use and the first
    // CopyDisplay writes to buffer 1. Its waiting flag clears at a retrace once the callbacks are
    // installed.
    m_FrameData[0].inUse = 1;
    m_FrameData[0].waiting = 1;
    m_FrameData[1].inUse = 0;
    m_FrameData[1].waiting = 0;

    GXInit(pFifo, kFifoSize);
    // GXInit resets the vertex formats; the vertex manager outlives a renderer and must not trust
    // the formats it set through the last one.
    WiiVertexManager::Instance()->InvalidateVertexFormats();
    GXSetViewport(0.0f, 0.0f, m_RenderMode.fbWidth, m_RenderMode.efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    GXSetDispCopySrc(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    SetDisplayCopy();
    SetCopyFilter();
    GXSetDispCopyGamma(GX_GM_1_0);
    SetPixelFormatAndClear();
    GXSetFieldMode(m_RenderMode.field_rendering, m_RenderMode.xfbHeight < m_RenderMode.viHeight);

    // The copy also clears the back buffer, so the first frame starts from the clear colour and
    // depth. The display is kept black while this first buffer goes out.
    GXCopyDisp(m_FrameData[0].pBuffer, GX_TRUE);
    VISetNextFrameBuffer(m_FrameData[0].pBuffer);
    VISetBlack(1);
    VIFlush();
    int retraces = (m_RenderMode.viTVmode & 1) ? 3 : 2;
    // Gives the black setting and the new mode time to reach the screen.
    for (int i = 0; i < retraces; ++i)
        VIWaitForRetrace();
    // Video settings take effect with the next VIFlush, such as the one in CopyDisplay, so the
    // black ends when there is a picture to show.
    VISetBlack(0);

    // The shader manager starts here once it exists.
    m_QuadPositions[0] = Vector2{-1.0f, 1.0f};
    m_QuadPositions[1] = Vector2{1.0f, 1.0f};
    m_QuadPositions[2] = Vector2{-1.0f, -1.0f};
    m_QuadPositions[3] = Vector2{1.0f, -1.0f};
    // Both arrays run top left, top right, bottom left, bottom right. The index lists 0 1 2 and 2
    // 1 3 depend on that order, and v grows downwards while y grows upwards.
    m_QuadUVs[0] = Vector2{0.0f, 0.0f};
    m_QuadUVs[1] = Vector2{1.0f, 0.0f};
    m_QuadUVs[2] = Vector2{0.0f, 1.0f};
    m_QuadUVs[3] = Vector2{1.0f, 1.0f};

    DCFlushRange(m_QuadPositions, sizeof(m_QuadPositions));
    DCFlushRange(m_QuadUVs, sizeof(m_QuadUVs));

    CreateDepthOfFieldTargets();
    // The targets now exist but have no texels. EnableDepthOfField sizes them and switches the
    // pass on.
    m_DepthOfFieldDesc.enable = 0;

    m_FogStack.Clear();
    // The entry at the bottom of the stack gives SetFog something to read before any frame has
    // begun.
    m_FogStack.Add(kDefaultFog);
    m_BackColor.enable = 0;
    m_BackColor.gxColor = GXColor{0, 0, 0, 255};

    if (m_RenderThread.IsDone())
        m_RenderThread.Start(0);
    if (m_pFrameCamera == nullptr)
        m_pFrameCamera = Core::CreateCamera();
    // Set before the callbacks are installed, because PreRetraceCallback reads it on the next
    // retrace.
    s_pRetraceRenderer = this;
    VISetPreRetraceCallback(PreRetraceCallback);
    VISetPostRetraceCallback(PostRetraceCallback);
    m_LastGamma = 10;
    m_ShowLoading = 0;
}

// The engine package provides these; a disc without them draws no shadows.
void Renderer::LoadMaterials()
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase == nullptr)
        return;
    m_pShadowCasterMaterial = pDatabase->GetAssetHandle("ShadowCaster", MaterialAsset::Type.Id, 1);
    m_pShadowReceiverMaterial = pDatabase->GetAssetHandle("ShadowReceiver", MaterialAsset::Type.Id, 1);
    m_pShadowDepthFalloffTexture = pDatabase->GetAssetHandle("Falloff2x2", TextureAsset::Type.Id, 1);
    m_pShadowRadialFalloffTexture = pDatabase->GetAssetHandle("RadialFalloff", TextureAsset::Type.Id, 1);
}

// ---- The frame

int Renderer::TryLock()
{
    // While a frame is under way the lock is refused without being tried. A caller that gets a
    // non-zero result must call Unlock.
    if (m_IsRendering)
        return 0;
    return m_RenderLock.TryAcquire();
}

void Renderer::Unlock()
{
    m_RenderLock.Release();
}

void Renderer::InitializeFrame(IViewport* pViewport)
{
    if (!TryLock())
    {
        VX_ASSERT(FALSE, "Multithreaded Rendering Bug: Something locked the renderer - but the renderer needs to render");
        // The earlier frame is still being drawn. The mark makes SetupFrame and StartFrame do
        // nothing, so the following FinishFrame waits for the frame in flight.
        if (m_FrameInFlight)
            m_FrameRefused = 1;
        return;
    }
    m_FrameRefused = 0;
    // Records that this frame owns the lock, so FinishFrame and the destructor release it once and
    // no more.
    m_FrameLocked = 1;
    m_IsRendering = 1;
    m_FrameHasViewport = pViewport != nullptr ? 1 : 0;
    RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
    if (pSearch != nullptr)
    {
        // All registered renderables are cleared, not just those in view: lights are collected
        // before the visibility search, and CollectShadowLights counts on finding the shadow lists
        // empty.
        pSearch->ResetRenderableEnum();
        Renderable* pRenderable = nullptr;
        while (pSearch->EnumNextRenderable(&pRenderable))
        {
            LightContainer* pContainer = pRenderable->GetLightContainer();
            if (pContainer != nullptr)
                pContainer->ClearAll();
        }
    }
    // Starting again from one entry discards fog left on the stack by the last frame.
    m_FogStack.Clear();
    m_FogStack.Add(kDefaultFog);
    ClearRenderLists();

    ShortRect rect;
    Camera*   pViewCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pViewport != nullptr)
    {
        // The frame draws from this copy, so the viewport's own camera may move while the render
        // thread works. Without a viewport or camera the previous copy stays in place.
        if (m_pFrameCamera != nullptr && pViewCamera != nullptr)
            m_pFrameCamera->Copy(pViewCamera);
        pViewport->GetRect(&rect);
        // A viewport whose rectangle is not set or lies off the back buffer draws the whole of it.
        if (rect.m_Left < 0 || rect.m_Top < 0 || rect.m_Left >= rect.m_Right || rect.m_Top >= rect.m_Bottom ||
            rect.m_Right > (short)m_RenderMode.fbWidth || rect.m_Bottom > (short)m_RenderMode.efbHeight)
            GetBackBufferRect(&rect);
    }
    else
        GetBackBufferRect(&rect);
    // The rectangle lies within the back buffer by now, so the casts lose nothing. Right and
    // bottom are exclusive: 0 to 640 gives a width of 640.
    m_CurrentViewport.x = (unsigned short)rect.m_Left;
    m_CurrentViewport.y = (unsigned short)rect.m_Top;
    m_CurrentViewport.width = (unsigned short)(rect.m_Right - rect.m_Left);
    m_CurrentViewport.height = (unsigned short)(rect.m_Bottom - rect.m_Top);
}

// Every light is prepared, shadowing or not: preparing also does its ordinary lighting. The
// casters' events go through the Custom1 list before the visibility search fills it.
void Renderer::CollectShadowLights()
{
    ProfilerTimer_Scope timer("Lights");
    // Created once and reused for each light and frame, so the two lists do not have to be built
    // again; hence the Clear calls in the loop.
    static ShadowCasterSearch&   s_Casters = *NewResident<ShadowCasterSearch>(__FILE__, __LINE__);
    static ShadowReceiverSearch& s_Receivers = *NewResident<ShadowReceiverSearch>(__FILE__, __LINE__);
    m_NumFrameShadowLights = 0;
    SceneRenderLists* pLists = SceneRenderLists::Instance();
    for (int i = 0; i < pLists->GetNumLights(); ++i)
    {
        Light* pLight = pLists->GetLight(i);
        s_Casters.list.Clear();
        s_Receivers.list.Clear();
        pLight->Prepare(&s_Casters, &s_Receivers);
        // Eight shadow lights fit in a frame. A ninth is still prepared, so it lights the scene
        // but casts no shadow.
        if (s_Casters.list.GetSize() == 0 || s_Receivers.list.GetSize() == 0 || m_NumFrameShadowLights >= 8)
            continue;
        FrameShadowLight& shadowLight = m_FrameShadowLights[m_NumFrameShadowLights++];
        shadowLight.casters.Clear();
        // The description is writable because RenderFrameShadowLight stores the minimum depth in
        // it after drawing the map.
        shadowLight.pShadowDesc = pLight->GetWritableShadowDesc();
        for (int c = 0; c < s_Casters.list.GetSize(); ++c)
            s_Casters.list[c]->SetupShadowMapRenderEvent();
        // Custom1 only serves as scratch space here. It is copied out and emptied before the next
        // light, or these casters would turn up in that light's map and in the scene's own Custom1
        // stage.
        shadowLight.casters.Copy(&m_RenderList[RenderStage_Custom1]);
        m_RenderList[RenderStage_Custom1].Clear();
        for (int r = 0; r < s_Receivers.list.GetSize(); ++r)
        {
            LightList& shadowList = s_Receivers.list[r]->GetLightContainer()->GetLightShadowList();
            // One receiver event a frame, however many lights shadow it.
            if (shadowList.GetNumLights() == 0)
                s_Receivers.list[r]->SetupShadowReceiverRenderEvent();
            // The light is added after the count was tested. In the other order the list would
            // never be empty and no receiver would get its event.
            shadowList.AddLight(pLight);
        }
    }
}

void Renderer::SetupFrame()
{
    if (m_FrameRefused)
        return;
    CollectShadowLights();
    {
        ProfilerTimer_Scope  timer("Scene");
        AddResultsToRenderer result;
        if (m_pFrameCamera != nullptr)
            SceneRenderLists::Instance()->RunVisibilitySearch(m_pFrameCamera, &result);
        // Debug graphics add their events after the scene's, and RenderScene draws them on its own
        // after Custom3.
        if (Core::GetDebugGraphics() != nullptr)
            Core::GetDebugGraphics()->SetupRenderEvent();
    }

    if (g_Renderer_ReportErrors)
    {
        GXSetVerifyCallback(VerifyCallback);
        GXSetVerifyLevel(GX_WARN_ALL);
    }
    else
        GXSetVerifyLevel(GX_WARN_NONE);

    if (g_Renderer_DebugGpuHangs)
    {
        // The thread that watches for graphics hangs follows the setting: it starts when the
        // setting is on and stops once it is off.
        if (m_GpuValidateThread.IsDone())
        {
            m_GpuValidateThread.Start(0);
            m_GpuValidateThread.SetPriority(VXTHREAD_PRIORITY_LOW);
        }
    }
    else if (!m_GpuValidateThread.IsDone())
        m_GpuValidateThread.Stop();

    int gamma = g_Renderer_GammaCorrection;
    // The display is touched only when the setting has changed since the last frame.
    if (gamma != m_LastGamma)
    {
        m_LastGamma = gamma;
        VISetGamma(gamma);
    }
}

void Renderer::StartFrame()
{
    // The frame being drawn stands for a refused one: the next FinishFrame ends it.
    if (m_FrameRefused)
    {
        // No semaphore is signalled here: a second signal would make the render thread draw again,
        // with no FinishFrame to match it.
        m_FrameRefused = 0;
        return;
    }
    // Lines queued up to now belong to this frame; later ones wait for the next.
    {
        std::lock_guard<std::mutex> guard(m_LineLock);
        // Copying and clearing under one lock means a line queued from another thread lands in
        // this frame or the next, but is not lost between the two steps.
        m_DrawnLineList.Copy(&m_LineList);
        m_LineList.Clear();
    }

    if (g_Renderer_Multithreaded)
    {
        // Both fields are set before the signal, so Insert already refuses this thread when the
        // render thread starts to read the lists.
        m_FrameStarterThread = Thread::GetCurrentThreadId();
        m_FrameInFlight = 1;
        m_RenderThread.m_RenderSemaphore.Signal();
        return;
    }
    m_GpuValidateThread.SetMainThreadWaiting(true);
    // Signalled in advance, so that the wait in FinishFrame returns at once. Both modes then share
    // the same FinishFrame.
    m_RenderThread.m_MainSemaphore.Signal();
    RenderFrame();
}

void Renderer::FinishFrame()
{
    m_GpuValidateThread.SetMainThreadWaiting(true);
    // Blocks until RenderFrame is done. The steps below rely on it: until then the lists, the
    // camera and the GX counters belong to the frame being drawn.
    m_RenderThread.m_MainSemaphore.Wait();
    m_GpuValidateThread.SetMainThreadWaiting(false);
    m_FrameInFlight = 0;
    ++m_CurrentFrameNumber;
    m_IsRendering = 0;
    PublishMetrics();
    // A frame whose start could not take the lock has none to give back.
    if (m_FrameLocked)
    {
        m_FrameLocked = 0;
        Unlock();
    }
}

void Renderer::PushZeroFog()
{
    // The end distance is the camera's own far clip, because SetFog makes the top entry's end
    // distance the far clip. A fixed value would move the clip plane whenever fog is switched off.
    m_ZeroFog = GXFogDesc{GX_FOG_NONE, {0, 0, 0, 0}, 0.0f, GetFrameFarClip()};
    PushFog(m_ZeroFog);
}

// The depth-of-field path draws the scene into the colour target, resolves it and the depth, and
// composites the blurred copy over the sharp one before the overlays.
void Renderer::RenderScene(int postEffects)
{
    // From here the stages draw for the colour target, whose Resolve below takes the finished
    // image.
    if (postEffects)
        m_pRGBTarget->SetRenderTarget();
    DrawStage(RenderStage_Custom1);
    DrawStage(RenderStage_Opaque);
    DrawStage(RenderStage_Custom2);
    // Drawn after the opaque stages, so it fills just the pixels they left empty, and before
    // transparency, so transparent surfaces blend over it. Fog is off, or the colour would be
    // fogged as the farthest thing in view.
    if (m_BackColor.enable == 1)
    {
        PushFog(m_ZeroFog);
        ProfilerTimer_Scope timer("BackColor");
        RenderBackColor(m_BackColor.gxColor);
        PopFog();
    }
    PushFog(m_ZeroFog);
    {
        ProfilerTimer_Scope timer("ShadowReceiver");
        PixModeSync();
        DrawStage(RenderStage_ShadowReceiver);
    }
    PopFog();
    // The scene's own fog is back on top, so transparent surfaces are fogged like the opaque ones.
    DrawStage(RenderStage_Transparency);
    {
        ProfilerTimer_Scope timer("RenderLines");
        RenderLines();
    }
    DrawStage(RenderStage_Custom3);
    if (Core::GetDebugGraphics() != nullptr)
    {
        ProfilerTimer_Scope timer("DebugGraphics");
        Core::GetDebugGraphics()->PerformRenderEvent();
    }
    if (postEffects)
    {
        {
            ProfilerTimer_Scope timer("ResolveForPostEffect");
            // Both copies are taken after Custom3 and the debug graphics, so these are blurred
            // along with the world; the stages from Custom4 on are drawn later and stay sharp.
            m_pRGBTarget->Resolve(0, 0);
            m_pZTarget->Resolve(0, 0);
        }
        PushFog(m_ZeroFog);
        {
            ProfilerTimer_Scope timer("DepthOfField");
            PixModeSync();
            SetupDepthOfField();
            RenderTevStagesToQuad(&m_CurrentViewport);
        }
    }
    else
        PushFog(m_ZeroFog);
    DrawStage(RenderStage_Custom4);
    DrawStage(RenderStage_Bink);
    DrawStage(RenderStage_Scaleform);
    // Earlier stages may leave another viewport or scissor behind; the UI starts from the frame's
    // own.
    RestoreViewport();
    DrawStage(RenderStage_UI);
    DrawStage(RenderStage_Custom5);
    // Matches the zero fog pushed by either branch of the post-effect test.
    PopFog();
}

void Renderer::RenderFrameShadowLight(FrameShadowLight* pShadowLight)
{
    ProfilerTimer_Scope timer("ShadowLights");
    ShadowDesc*         pDesc = pShadowLight->pShadowDesc;
    // A light without a target or a camera is skipped and its shadow map stays as it was.
    if (pDesc == nullptr || pDesc->pRenderTarget == nullptr || pDesc->pCamera == nullptr)
        return;
    WiiShadowCasterShader* pCaster = WiiShadowCasterShader::Instance();
    pCaster->SetIntensity(pDesc->shadowIntensity);
    // The shader gathers depths while the casters draw. It is reset before the first and read
    // after the last, so the minimum covers this light alone.
    pCaster->ClearDepthInformation();
    // Drawing takes its view from the frame camera, so the light's camera is put in its place.
    // RenderFrame saved the real one and restores it after the last light.
    if (m_pFrameCamera != nullptr)
        m_pFrameCamera->Copy(pDesc->pCamera);
    SetFrameCameraForDrawing();
    pDesc->pRenderTarget->SetRenderTarget();
    pShadowLight->casters.Sort(SortRenderList);
    ProcessRenderList(pShadowLight->casters);
    // The map must be resolved while its target is still set; restoring the normal target comes
    // after.
    pDesc->pRenderTarget->Resolve(1, 0);
    pDesc->pRenderTarget->RestoreRenderTarget();
    pDesc->minimumShadowDepth = pCaster->GetMinimumDepth();
}

// Render thread, or the game thread with Multithreaded off.
void Renderer::RenderFrame()
{
    ProfilerTimer_Scope timer("RenderFrame");
    AllocationScope     scope("Engine", "Renderer::RenderFrame");
    // GX takes commands from one current thread. The frame may be drawn by either thread, so
    // whichever runs this claims it first.
    GXSetCurrentGXThread();
    // Textures a load decoded are made now, in the frames its loading screen still shows, rather
    // than by the draw that first needs them.
    GXHostUploadPredecoded();

    // RenderFrameShadowLight overwrites the frame camera, so the scene's camera is kept on the
    // stack meanwhile.
    WiiCamera savedCamera;
    if (m_pFrameCamera != nullptr)
        savedCamera.Copy(m_pFrameCamera);
    PushZeroFog();
    for (unsigned int i = 0; i < m_NumFrameShadowLights; ++i)
        RenderFrameShadowLight(&m_FrameShadowLights[i]);
    // Restored before PopFog, whose SetFog writes the far clip into the frame camera and builds
    // the fog table from its projection.
    if (m_pFrameCamera != nullptr)
        m_pFrameCamera->Copy(&savedCamera);
    PopFog();
    // The shadow targets may have changed the viewport and pixel format, and the vertex manager
    // still holds the last light's camera; both are set again for the scene.
    RestoreViewport();
    SetFrameCameraForDrawing();

    // The vertex and texture caches may hold data from before this frame's changes, including the
    // shadow maps just resolved. Without this, stale contents could be drawn.
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    GXSetAlphaUpdate(GX_FALSE);

    // Without both targets there is nothing to blur from; a frame set up without a viewport (behind
    // the loading screen) draws no world, and blurring an empty frame is only waste.
    int postEffects = m_FrameHasViewport && m_DepthOfFieldDesc.enable && m_pRGBTarget != nullptr && m_pZTarget != nullptr &&
                      m_pRGBTarget->GetTexture() != nullptr && m_pZTarget->GetTexture() != nullptr;
    RenderScene(postEffects);

    RenderLoadingIndicator();
    PrimeTargetCopies();
    WiiHBMManager::Instance.TickBanIcon();

    // Taken before CopyDisplay, which clears the back buffer. The setting is reset, so one request
    // gives one picture.
    if (g_Renderer_ScreenShot)
    {
        TakeScreenShot();
        g_Renderer_ScreenShot = false;
    }
    CopyDisplay();
}

int Renderer::LoadingImagesToShow(float seconds)
{
    // Counts down in half-second steps: 0 s gives 3, 0.5 s gives 2, 1 s gives 1, 1.5 s gives 0,
    // and at 2 s it starts again with 3.
    int n = (int)floorf(2.0f * seconds) % 4;
    return 3 - n;
}

void Renderer::RenderLoadingIndicator()
{
    if (!m_ShowLoading)
    {
        // The timer restarts on each frame without the indicator, so the pattern begins with three
        // squares when it appears.
        m_LoadingTimer.StartSample();
        return;
    }
    int           imagesToShow = LoadingImagesToShow(m_LoadingTimer.TestSample());
    const GXColor color = {73, 74, 67, 255};
    // The squares disappear from the left: with 2 to show, the ones at x = 573 and 581 remain.
    if (imagesToShow > 2)
        RenderQuad(565, 50, 4, 4, color);
    if (imagesToShow > 1)
        RenderQuad(573, 50, 4, 4, color);
    if (imagesToShow > 0)
        RenderQuad(581, 50, 4, 4, color);
}

// The first copy of each kind costs the graphics stand-in a program and its compilation; made once
// into a few texels while a loading screen shows, the level's first frame finds them made. Only
// texture copies are made: the frame buffer is neither cleared nor changed.
void Renderer::PrimeTargetCopies()
{
    if (!m_ShowLoading || m_TargetCopiesPrimed)
        return;
    m_TargetCopiesPrimed = 1;
    // A level's first draws and uploads take tens of megabytes of this thread's heap: made resident
    // now, they are not faulted in page by page in that frame.
    HostTouchThreadHeap((size_t)64 << 20);
    // The shadow maps' intensity, the depth-of-field mask's depth and its colour copy.
    static const struct
    {
        GXTexFmt format;
        int      boxFilter;
    } kCopies[] = {{GX_CTF_R8, 1}, {GX_TF_Z24X8, 1}, {GX_TF_RGBA8, 0}};
    const int kTexels = 8;
    // Each copy has 8 x 8 x 4 = 256 bytes, enough at four bytes a texel without the box filter. GX
    // writes texture copies to addresses aligned to 32 bytes.
    alignas(32) static uint8_t s_PrimedTexels[3][kTexels * kTexels * 4];
    // Turns the copy filter off; CopyDisplay sets the display's filter again before the frame goes
    // out.
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, kTexels, kTexels);
    for (int i = 0; i < 3; ++i)
    {
        // The box filter halves each side, so an 8 x 8 source becomes 4 x 4.
        int size = kCopies[i].boxFilter ? kTexels / 2 : kTexels;
        GXSetTexCopyDst((uint16_t)size, (uint16_t)size, kCopies[i].format, kCopies[i].boxFilter ? GX_TRUE : GX_FALSE);
        GXCopyTex(s_PrimedTexels[i], GX_FALSE);
    }
}

void Renderer::CopyDisplay()
{
    ProfilerTimer_Scope timer("CopyDisplay");
    if (m_pGXBuffer == nullptr)
        return;
    SetCopyFilter();
    GXSetDispCopySrc(m_CurrentViewport.x, m_CurrentViewport.y, m_CurrentViewport.width, m_CurrentViewport.height);
    SetDisplayCopy();
    // The clear that goes with the copy obeys the write masks. Depth writes and alpha updates must
    // be on here, or the next frame would begin with this frame's depth and alpha.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);

    FrameData* pInUse = GetInUseFrameData();
    FrameData* pFree = GetFreeFrameData();
    GXCopyDisp(pFree->pBuffer, GX_TRUE);
    // The copy must have finished before the display is pointed at the buffer, or a half-written
    // picture could be shown.
    WaitForGX();
    // At most one new buffer per retrace, and never the one still on screen. Waiting for the
    // retrace is the host's form of the spin: the flag clears in the retrace callback.
    while (pInUse->waiting.load())
        VIWaitForRetrace();
    VISetNextFrameBuffer(pFree->pBuffer);
    VIFlush();
    // The buffers change roles: if 0 was on screen, 1 is now in use and waiting for its retrace,
    // and 0 is free for the next frame.
    pFree->inUse = 1;
    pInUse->inUse = 0;
    pFree->waiting = 1;
}

void Renderer::WaitForGX()
{
    // The flag brackets the wait, so the validation thread knows when the renderer is blocked on
    // the graphics processor.
    m_GpuValidateThread.SetMainThreadWaiting(true);
    GXDrawDone();
    m_GpuValidateThread.SetMainThreadWaiting(false);
}

void Renderer::PixModeSync()
{
    GXPixModeSync();
}

void Renderer::GetBackBufferRect(ShortRect* pRect) const
{
    pRect->m_Top = 0;
    pRect->m_Left = 0;
    pRect->m_Bottom = (short)m_RenderMode.efbHeight;
    pRect->m_Right = (short)m_RenderMode.fbWidth;
}

Renderer::FrameData* Renderer::GetInUseFrameData()
{
    // After a completed hand-off one buffer is in use and the other free, so looking at buffer 0
    // settles both this and GetFreeFrameData.
    return m_FrameData[0].inUse ? &m_FrameData[0] : &m_FrameData[1];
}

Renderer::FrameData* Renderer::GetFreeFrameData()
{
    return m_FrameData[0].inUse ? &m_FrameData[1] : &m_FrameData[0];
}

void Renderer::EnableScreenSaver(int enable)
{
    VIEnableDimming(enable);
}

void Renderer::PreRetraceCallback(uint32_t)
{
    // Notes which buffer is in use as the retrace begins. The post-retrace callback then clears
    // the flag of that buffer, even if the roles change in between.
    Renderer* pRenderer = s_pRetraceRenderer;
    m_pRetraceData = pRenderer != nullptr ? pRenderer->GetInUseFrameData() : nullptr;
}

void Renderer::PostRetraceCallback(uint32_t)
{
    // Clearing the flag is what ends the wait loop in CopyDisplay.
    if (m_pRetraceData != nullptr)
        m_pRetraceData->waiting = 0;
}

// ---- Fog stack

GXFogType Renderer::FogTypeToGX(int type)
{
    static const GXFogType kTypes[] = {GX_FOG_NONE, GX_FOG_PERSP_LIN, GX_FOG_PERSP_EXP, GX_FOG_PERSP_EXP2,
                                       GX_FOG_PERSP_REVEXP, GX_FOG_PERSP_REVEXP2};
    // Types come from level data: one outside the table is no fog.
    return type >= 0 && type < (int)(sizeof(kTypes) / sizeof(kTypes[0])) ? kTypes[type] : GX_FOG_NONE;
}

void Renderer::PushFog(const FogComponent* pFog)
{
    ProfilerTimer_Scope timer("PushFog");
    // A null component pushes nothing, so its caller must not pop an entry for it.
    if (pFog == nullptr)
        return;
    const FogComponent::Desc& d = pFog->GetDesc();
    GXFogDesc                 desc;
    desc.gxColor = ColorFromVector(d.color);
    desc.startDistance = d.startDistance;
    desc.endDistance = d.endDistance;
    desc.gxFogType = FogTypeToGX(d.type);
    PushFog(desc);
}

void Renderer::PushFog(const GXFogDesc& desc)
{
    m_FogStack.Add(desc);
    SetFog();
}

// The frame's first entry stays: SetFog always needs a top entry.
void Renderer::PopFog()
{
    if (m_FogStack.GetSize() > 1)
        m_FogStack.Remove(m_FogStack.GetSize() - 1);
    // The entry below becomes active again at once, together with its far clip.
    SetFog();
}

void Renderer::SetFog()
{
    // With fog disabled nothing below runs, so the far clip no longer follows the stack either.
    if (g_Renderer_DisableFog || m_FogStack.GetSize() == 0)
        return;
    const GXFogDesc& top = m_FogStack[m_FogStack.GetSize() - 1];
    m_FarClip = top.endDistance;
    // In the level editor the far clip is at least 10000, so a fog end of 500 does not cut off the
    // level. The fog itself keeps its own distances.
    if (m_LevelEditorMode && m_FarClip < 10000.0f)
        m_FarClip = 10000.0f;
    float nearZ = m_NearClip;
    if (m_pFrameCamera != nullptr)
    {
        // The far clip goes into the camera first, since the projection fetched next is built from
        // it and feeds the adjustment table.
        m_pFrameCamera->SetFarClipPlane(m_FarClip);
        nearZ = m_pFrameCamera->GetNearClipPlane();
        Matrix4x4 projection;
        static_cast<WiiCamera*>(m_pFrameCamera)->GetWiiGPUProjectionMatrix(&projection);
        GXFogAdjTable table;
        // Fog works on depth, which falls short of the true distance towards the sides of the
        // screen. The table corrects this for each column, measured from the viewport's centre.
        GXInitFogAdjTable(&table, m_CurrentViewport.width, projection.matrix);
        GXSetFogRangeAdj(GX_TRUE, (uint16_t)(m_CurrentViewport.width / 2), &table);
    }
    // Keeps the range from collapsing: with near 1 and a fog end of 0.5, far becomes 1.1.
    float farZ = m_FarClip > nearZ ? m_FarClip : nearZ + 0.1f;
    GXSetFog(top.gxFogType, top.startDistance, top.endDistance, nearZ, farZ, top.gxColor);
}

// ---- Full-screen passes

void Renderer::SetBackColor(const Vector& color, int enable)
{
    m_BackColor.gxColor = ColorFromVector(color);
    m_BackColor.enable = enable;
}

// Anti-aliased modes give up depth and colour bits for the samples.
void Renderer::SetPixelFormatAndClear()
{
    if (m_RenderMode.aa)
        GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    else
    {
        GXSetDither(GX_TRUE);
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    }
    // 0xFFFFFF is the largest 24-bit depth, the far end of the range. RenderBackColor finds
    // untouched pixels by that value.
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
}

void Renderer::RestoreViewport()
{
    ProfilerTimer_Scope timer("RestoreViewport");
    // Shadow maps and other targets may have used another pixel format, so it is set along with
    // the viewport.
    SetPixelFormatAndClear();
    const RenderRect& v = m_CurrentViewport;
    // With field rendering each field holds alternate lines, so the viewport is shifted to suit
    // the field that comes next.
    if (m_RenderMode.field_rendering)
        GXSetViewportJitter(v.x, v.y, v.width, v.height, 0.0f, 1.0f, VIGetNextField());
    else
        GXSetViewport(v.x, v.y, v.width, v.height, 0.0f, 1.0f);
    GXSetScissor(v.x, v.y, v.width, v.height);
    GXSetScissorBoxOffset(0, 0);
    GXSetFieldMode(m_RenderMode.field_rendering, m_RenderMode.xfbHeight < m_RenderMode.viHeight);
}

// Depth writes off and the test "less": the colour lands only where the clear depth remains.
void Renderer::RenderBackColor(GXColor color)
{
    GpuValidateScope validate("RenderBackColor");
    Mtx44 ortho;
    // With a far plane at 1, the quad's z of -0.99999988 lands a hair in front of the cleared
    // depth. At exactly 1 the test for less would reject it everywhere.
    MakeOrtho(ortho, 1.0f, -1.0f, -1.0f, 1.0f, 0.1f, 1.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    GXVtxFmt format = SetupFlatColorState(color);
    GXSetZMode(GX_TRUE, GX_LESS, GX_FALSE);
    GXSetClipMode(GX_CLIP_DISABLE);
    // The view looks down -z.
    DrawQuad(format, -1.0f, 1.0f, 1.0f, -1.0f, -kBackColorDepth);
    GXSetClipMode(GX_CLIP_ENABLE);
}

void Renderer::RenderQuad(int x, int y, int width, int height, const GXColor& color)
{
    GpuValidateScope validate("RenderQuad");
    Mtx44 ortho;
    // Top is 0 and bottom is the buffer height, so coordinates are back-buffer pixels with y
    // downwards. A 4 x 4 square at (565, 50) ends at (569, 54).
    MakeOrtho(ortho, 0.0f, (float)m_RenderMode.efbHeight, 0.0f, (float)m_RenderMode.fbWidth, 0.0f, 1.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    GXVtxFmt format = SetupFlatColorState(color);
    // The quad neither tests nor writes depth, so it covers whatever is there.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    DrawQuad(format, (float)x, (float)y, (float)(x + width), (float)(y + height), 0.0f);
    // The flat colour replaced the last material's state, so the next material must be set in
    // full.
    WiiVertexManager::Instance()->InvalidateMaterial();
}

// Screen quads: corners in clip space from -1 to 1 with one texture coordinate, drawn direct.
static GXVtxFmt SetScreenQuad(float farClip)
{
    static const GXVtxDescList    kDesc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    static const GXVtxAttrFmtList kFormat[] = {{GX_VA_POS, GX_POS_XY, GX_F32, 0},
                                               {GX_VA_TEX0, GX_TEX_ST, GX_F32, 0},
                                               {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0}};
    Mtx44 ortho;
    // The positions have no z and lie at 0, which is the near plane, so any positive far clip
    // gives the same picture.
    MakeOrtho(ortho, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, farClip);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    LoadIdentityPositionMatrix();
    GXVtxFmt format = GX_VTXFMT0;
    WiiVertexManager::Instance()->SetVertexFormat(kFormat, sizeof(kFormat), &format);
    WiiVertexManager::Instance()->SetVertexDesc(kDesc, sizeof(kDesc));
    return format;
}

void Renderer::RenderTexture(int x, int y, int width, int height, AssetHandle* pTextureHandle)
{
    // Nothing is drawn until the handle's asset is loaded.
    if (pTextureHandle == nullptr || pTextureHandle->GetAssetPointer() == nullptr)
        return;
    GpuValidateScope validate("RenderTexture");
    GXVtxFmt format = SetScreenQuad(1.0f);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumChans(0);
    GXSetNumTevStages(1);
    WiiBaseShader::LoadTexture(pTextureHandle, GX_TEXMAP0, GX_TLUT0, 0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_1);
    // The texture's colour goes straight through, and alpha is the constant 1 instead of the
    // texture's own.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetClipMode(GX_CLIP_DISABLE);
    GXSetColorUpdate(GX_TRUE);
    float w = (float)m_RenderMode.fbWidth, h = (float)m_RenderMode.efbHeight;
    // Maps pixels to clip space: for a width of 640, x = 0, 320 and 640 give -1, 0 and 1. The sign
    // of y is turned, so pixel row 0 lands on 1, the top.
    float x0 = 2.0f * (float)x / w - 1.0f, x1 = 2.0f * (float)(x + width) / w - 1.0f;
    float y0 = -(2.0f * (float)y / h - 1.0f), y1 = -(2.0f * (float)(y + height) / h - 1.0f);
    GXBegin(GX_QUADS, format, 4);
    GXPosition2f32(x0, y0);
    GXTexCoord2f32(0.0f, 0.0f);
    GXPosition2f32(x1, y0);
    GXTexCoord2f32(1.0f, 0.0f);
    GXPosition2f32(x1, y1);
    GXTexCoord2f32(1.0f, 1.0f);
    GXPosition2f32(x0, y1);
    GXTexCoord2f32(0.0f, 1.0f);
    GXEnd();
    // Clipping was off for this quad; geometry drawn later needs it on again.
    GXSetClipMode(GX_CLIP_ENABLE);
    WiiVertexManager::Instance()->InvalidateMaterial();
}

// Game code may queue from any update; the list is swapped for the render thread at StartFrame.
void Renderer::DrawLine(const Line& line)
{
    // Shares its lock with StartFrame, which moves the queued lines over to the render thread's
    // list.
    std::lock_guard<std::mutex> guard(m_LineLock);
    m_LineList.Add(line);
}

void Renderer::RenderLines()
{
    if (m_DrawnLineList.GetSize() == 0)
        return;
    GpuValidateScope validate("RenderLines");
    if (m_pFrameCamera != nullptr)
    {
        WiiCamera* pCamera = static_cast<WiiCamera*>(m_pFrameCamera);
        Matrix     modelView;
        pCamera->GetViewMatrix(&modelView);
        // GX looks down the negative z axis, so the view matrix has its z turned before it is
        // loaded.
        modelView.NegateZ();
        GXLoadPosMtxImm(modelView.matrix, GX_PNMTX0);
        GXLoadNrmMtxImm(modelView.matrix, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        Matrix4x4 projection;
        pCamera->GetWiiGPUProjectionMatrix(&projection);
        // Projection type 0 is the perspective one; GX must be told which form the matrix has.
        GXSetProjection(projection.matrix, pCamera->GetProjectionType() == 0 ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
    }
    static const GXVtxDescList    kDesc[] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    static const GXVtxAttrFmtList kFormat[] = {{GX_VA_POS, GX_POS_XYZ, GX_F32, 0},
                                               {GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0},
                                               {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0}};
    GXVtxFmt format = GX_VTXFMT0;
    WiiVertexManager::Instance()->SetVertexFormat(kFormat, sizeof(kFormat), &format);
    WiiVertexManager::Instance()->SetVertexDesc(kDesc, sizeof(kDesc));
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetCullMode(GX_CULL_NONE);
    // Lines are depth-tested against the scene and write depth, so nearer geometry hides them.
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    // The vertex alpha blends each line with the picture behind it: at alpha 0 a line leaves the
    // colour unchanged.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetColorUpdate(GX_TRUE);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    // The stage passes on the rasterised vertex colour, so a line fades from its start colour to
    // its end colour.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    for (int i = 0; i < m_DrawnLineList.GetSize(); ++i)
    {
        const Line& line = m_DrawnLineList[i];
        GXColor     start = ColorFromVector(line.startColor), end = ColorFromVector(line.endColor);
        GXBegin(GX_LINES, format, 2);
        GXPosition3f32(line.startPos.vector.x, line.startPos.vector.y, line.startPos.vector.z);
        GXColor4u8(start.r, start.g, start.b, start.a);
        GXPosition3f32(line.endPos.vector.x, line.endPos.vector.y, line.endPos.vector.z);
        GXColor4u8(end.r, end.g, end.b, end.a);
        GXEnd();
    }
    // A line lives for one frame; to stay visible it must be queued again.
    m_DrawnLineList.Clear();
}

// ---- Depth of field

namespace
{
// The full-screen quad's texture coordinates, corners in the order of the quad's positions.
const float kFullScreenUVs[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
// The shift of each of the eight jittered quads, in units of (jx, jy).
const float kJitterShift[8][2] = {{0.5f, 1.0f},   {1.0f, 0.5f},   {1.0f, -0.5f},  {0.5f, -1.0f},
                                  {-0.5f, 1.0f},  {-1.0f, 0.5f},  {-1.0f, -0.5f}, {-0.5f, -1.0f}};
} // namespace

// What every depth-of-field pass draws with: no culling, depth or alpha test, colour only, no
// clipping, and the two swap tables that read a depth copy's high (red) and middle (green) bytes.
static void SetScreenPassState()
{
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetClipMode(GX_CLIP_DISABLE);
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
    GXSetColorUpdate(GX_TRUE);
}

int Renderer::GetJitterQuads(unsigned char numJitters, const unsigned char** ppQuads)
{
    // The numbers index kJitterShift. In each set the shifts add up to zero, so the blur does not
    // move the picture: quads 1, 2, 5 and 6 have x shifts 1, 1, -1, -1 and y shifts 0.5, -0.5,
    // 0.5, -0.5.
    static const unsigned char kFour[] = {1, 2, 5, 6};
    static const unsigned char kSix[] = {0, 1, 2, 5, 6, 7};
    static const unsigned char kEight[] = {0, 1, 2, 3, 4, 5, 6, 7};
    switch (numJitters)
    {
    case 4: *ppQuads = kFour; return 4;
    case 6: *ppQuads = kSix; return 6;
    case 8: *ppQuads = kEight; return 8;
    // Any other count returns 0, which the caller reports before drawing nothing.
    default: *ppQuads = nullptr; return 0;
    }
}

void Renderer::EnableDepthOfField(int enable, unsigned char jitterCount, float jitterPixelAmount)
{
    // Switching off only clears the flag: the targets keep their texels and the offsets remain.
    m_DepthOfFieldDesc.enable = enable ? 1 : 0;
    if (!enable)
        return;
    SizeDepthOfFieldTargets();
    // The count must be 4, 6 or 8. It is stored unchecked and tested when the pass draws.
    m_DepthOfFieldDesc.jitterCount = jitterCount;
    // Turns an amount in pixels into texture coordinates: 2 pixels of 640 is 0.003125. Quad 0
    // shifts u by half of that, so its left edge reads from 0.0015625.
    float jx = jitterPixelAmount / (float)m_RenderMode.fbWidth;
    float jy = jitterPixelAmount / (float)m_RenderMode.efbHeight;
    for (int q = 0; q < 8; ++q)
        for (int v = 0; v < 4; ++v)
        {
            m_DepthOfFieldDesc.jitter[q].jitter[v].x = kFullScreenUVs[v][0] + kJitterShift[q][0] * jx;
            m_DepthOfFieldDesc.jitter[q].jitter[v].y = kFullScreenUVs[v][1] + kJitterShift[q][1] * jy;
        }
    DCFlushRange(m_DepthOfFieldDesc.jitter, sizeof(m_DepthOfFieldDesc.jitter));
}

int Renderer::RenderTextureJitterToFrameBuffer(AssetHandle* pTextureHandle, const QuadJitter* pQuadJitter,
                                               unsigned char numJitters)
{
    GpuValidateScope     validate("RenderTextureJitterToFrameBuffer");
    const unsigned char* pQuads = nullptr;
    int                  count = GetJitterQuads(numJitters, &pQuads);
    if (count == 0)
    {
        VX_ASSERT(FALSE, "unsupported number of texture jitters");
        return 0;
    }
    Mtx44 ortho;
    MakeOrtho(ortho, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, 1000.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    LoadIdentityPositionMatrix();
    // Each sample has its own coordinate generator and stage, so one pass averages them all.
    GXSetNumTexGens((uint8_t)count);
    GXSetNumTevStages((uint8_t)count);
    GXSetNumChans(0);
    SetScreenPassState();
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    WiiBaseShader::LoadTexture(pTextureHandle, GX_TEXMAP0, GX_TLUT0, 0);

    // The weights should add up to 1. There is no built-in sixth, so six samples use the constant
    // 42 / 255, about 0.165, which adds up to 252 / 255.
    GXTevKColorSel weight = count == 4 ? GX_TEV_KCSEL_1_4 : (count == 8 ? GX_TEV_KCSEL_1_8 : GX_TEV_KCSEL_K0);
    if (count == 6)
        GXSetTevKColor(GX_KCOLOR0, GXColor{42, 42, 42, 42});
    // Ten entries hold the position, up to eight texture coordinates and the terminator.
    GXVtxDescList    desc[10];
    GXVtxAttrFmtList format[10];
    desc[0] = {GX_VA_POS, GX_DIRECT};
    format[0] = {GX_VA_POS, GX_POS_XY, GX_F32, 0};
    for (int i = 0; i < count; ++i)
    {
        GXTevStageID stage = (GXTevStageID)(GX_TEVSTAGE0 + i);
        GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevOrder(stage, (GXTexCoordID)(GX_TEXCOORD0 + i), GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevKColorSel(stage, weight);
        GXSetTevKAlphaSel(stage, GX_TEV_KASEL_1);
        // With a at zero the stage gives d + weight * texture. The first stage starts from zero
        // and each later one adds to the previous result, so the last holds the average.
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, i == 0 ? GX_CC_ZERO : GX_CC_CPREV);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTexCoordGen((GXTexCoordID)(GX_TEXCOORD0 + i), GX_TG_MTX2x4, (GXTexGenSrc)(GX_TG_TEX0 + i), GX_IDENTITY);
        GXAttr attr = (GXAttr)(GX_VA_TEX0 + i);
        desc[1 + i] = {attr, GX_DIRECT};
        format[1 + i] = {attr, GX_TEX_ST, GX_F32, 0};
    }
    // GX reads these lists up to GX_VA_NULL; the sizes passed below count it as well, hence 2 +
    // count entries.
    desc[1 + count] = {GX_VA_NULL, GX_NONE};
    format[1 + count] = {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0};
    GXVtxFmt vtxFormat = GX_VTXFMT0;
    WiiVertexManager::Instance()->SetVertexFormat(format, (unsigned int)((2 + count) * sizeof(GXVtxAttrFmtList)), &vtxFormat);
    WiiVertexManager::Instance()->SetVertexDesc(desc, (unsigned int)((2 + count) * sizeof(GXVtxDescList)));

    // Two triangles that share the edge from top right to bottom left.
    static const unsigned char kIndices[6] = {0, 1, 2, 2, 1, 3};
    GXBegin(GX_TRIANGLES, vtxFormat, 6);
    for (unsigned char v : kIndices)
    {
        // Each vertex must send its position and then one coordinate per sample, in the order of
        // the vertex description, or GX would misread the data that follows.
        GXPosition2f32(m_QuadPositions[v].x, m_QuadPositions[v].y);
        for (int i = 0; i < count; ++i)
            GXTexCoord2f32(pQuadJitter[pQuads[i]].jitter[v].x, pQuadJitter[pQuads[i]].jitter[v].y);
    }
    GXEnd();
    GXSetClipMode(GX_CLIP_ENABLE);
    return count;
}

namespace
{
// One stage of the renderer's own screen passes: what it reads and how it combines it, always into
// the previous register, clamped, unbiased and unscaled. A pass is a short table of these.
struct ScreenTevStage
{
    // Used for both the rasterised colour and the texture, so a stage can read a single byte of a
    // depth copy in all channels.
    GXTevSwapSel  swap;
    GXTexCoordID  texCoord;
    GXTexMapID    texMap;
    int           kColorSel;   // kLeaveAsItIs keeps the stage's selection
    int           kAlphaSel;
    GXTevColorArg color[4];
    GXTevAlphaArg alpha[4];
    GXTevOp       colorOp, alphaOp;
};
const int kLeaveAsItIs = -1;

void SetScreenTevStages(const ScreenTevStage* pStages, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const ScreenTevStage& s = pStages[i];
        GXTevStageID stage = (GXTevStageID)(GX_TEVSTAGE0 + i);
        // The selections are stored as int so that -1 can stand for no change; the test must come
        // before the cast to the GX type.
        if (s.kColorSel != kLeaveAsItIs)
            GXSetTevKColorSel(stage, (GXTevKColorSel)s.kColorSel);
        if (s.kAlphaSel != kLeaveAsItIs)
            GXSetTevKAlphaSel(stage, (GXTevKAlphaSel)s.kAlphaSel);
        GXSetTevSwapMode(stage, s.swap, s.swap);
        GXSetTevOrder(stage, s.texCoord, s.texMap, GX_COLOR_NULL);
        GXSetTevColorIn(stage, s.color[0], s.color[1], s.color[2], s.color[3]);
        GXSetTevAlphaIn(stage, s.alpha[0], s.alpha[1], s.alpha[2], s.alpha[3]);
        GXSetTevColorOp(stage, s.colorOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(stage, s.alphaOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    }
    // Set from the table's length, so stages left on by a longer pass, such as eight jitter
    // samples, no longer run.
    GXSetNumTevStages((uint8_t)count);
}

// The blended frame: where the depth's high byte (red) is at its top, its middle byte (green) is
// the blur's alpha; the sharp colour target goes over the blurred copy by one minus that alpha.
const ScreenTevStage kBlendStages[3] = {
    {GX_TEV_SWAP1, GX_TEXCOORD0, GX_TEXMAP1, kLeaveAsItIs, kLeaveAsItIs,
     {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA},
     GX_TEV_ADD, GX_TEV_ADD},
    {GX_TEV_SWAP2, GX_TEXCOORD0, GX_TEXMAP1, kLeaveAsItIs, GX_TEV_KASEL_K0_R,
     {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO}, {GX_CA_APREV, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO},
     GX_TEV_ADD, GX_TEV_COMP_A8_GT},
    {GX_TEV_SWAP0, GX_TEXCOORD1, GX_TEXMAP0, kLeaveAsItIs, kLeaveAsItIs,
     {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV},
     GX_TEV_ADD, GX_TEV_ADD},
};

// The mask alone: the middle byte where the high byte is at its top, else black.
const ScreenTevStage kMaskStages[2] = {
    {GX_TEV_SWAP1, GX_TEXCOORD0, GX_TEXMAP1, kLeaveAsItIs, GX_TEV_KASEL_1,
     {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST},
     GX_TEV_ADD, GX_TEV_ADD},
    {GX_TEV_SWAP2, GX_TEXCOORD0, GX_TEXMAP1, GX_TEV_KCSEL_K0, GX_TEV_KASEL_1,
     {GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST},
     GX_TEV_COMP_R8_GT, GX_TEV_ADD},
};
} // namespace

// Only the far end of the depth range is blurred: pixels whose depth's high byte is 0xFF, more
// strongly the larger its middle byte.
void Renderer::SetupDepthOfField()
{
    // The targets' own textures: their database handles are filled only when the database next
    // binds its dynamic assets.
    AssetHandle colorHandle, depthHandle;
    AssetHandle* pColor = nullptr;
    AssetHandle* pDepth = nullptr;
    // RenderScene is called for this effect only when both textures exist; the tests here keep a
    // null texture out of the handles.
    if (m_pRGBTarget != nullptr && m_pRGBTarget->GetTexture() != nullptr)
    {
        colorHandle.SetType(TextureAsset::Type.Id);
        colorHandle.SetAsset(m_pRGBTarget->GetTexture());
        pColor = &colorHandle;
    }
    if (m_pZTarget != nullptr && m_pZTarget->GetTexture() != nullptr)
    {
        depthHandle.SetType(TextureAsset::Type.Id);
        depthHandle.SetAsset(m_pZTarget->GetTexture());
        pDepth = &depthHandle;
    }
    {
        ProfilerTimer_Scope timer("JitterCopies");
        // The averaged copy overwrites the scene in the frame buffer. The sharp image survives in
        // the colour target and is blended back over it by the stages set below.
        RenderTextureJitterToFrameBuffer(pColor, m_DepthOfFieldDesc.jitter, m_DepthOfFieldDesc.jitterCount);
    }

    // The jitter pass left its own stages, generators and texture behind, so the state is set
    // again for the composite.
    SetScreenPassState();
    WiiBaseShader::LoadTexture(pColor, GX_TEXMAP0, GX_TLUT0, 0);
    WiiBaseShader::LoadTexture(pDepth, GX_TEXMAP1, GX_TLUT1, 0);
    // Both generators read the quad's one coordinate set: the colour and depth copies cover the
    // same screen.
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    // The compare is strictly greater than 0xFE, so a high byte of 255 passes and 254 does not.
    GXSetTevKColor(GX_KCOLOR0, GXColor{0xFE, 0, 0, 0});

    if (!g_Renderer_RenderDOFMask)
    {
        // The sharp source counts by one minus alpha and the blurred frame by alpha. A middle byte
        // of 0 keeps the pixel sharp, 255 shows only the blur, and 64 mixes in about a quarter of
        // it.
        GXSetBlendMode(GX_BM_BLEND, GX_BL_INVSRCALPHA, GX_BL_SRCALPHA, GX_LO_CLEAR);
        GXSetNumTexGens(2);
        SetScreenTevStages(kBlendStages, 3);
    }
    else
    {
        // The mask replaces the picture instead of blending, to show where the blur would apply.
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        GXSetNumTexGens(1);
        SetScreenTevStages(kMaskStages, 2);
    }
    GXSetNumChans(0);
}

// Draws with whatever TEV state is set; the viewport decides the area.
void Renderer::RenderTevStagesToQuad(const RenderRect*)
{
    GpuValidateScope validate("RenderTevStagesToQuad");
    // Sets the projection, matrix and vertex format but no TEV stage, so the caller's combination
    // stays in force.
    GXVtxFmt format = SetScreenQuad(1000.0f);
    static const unsigned char kIndices[6] = {0, 1, 2, 2, 1, 3};
    GXBegin(GX_TRIANGLES, format, 6);
    for (unsigned char v : kIndices)
    {
        GXPosition2f32(m_QuadPositions[v].x, m_QuadPositions[v].y);
        GXTexCoord2f32(m_QuadUVs[v].x, m_QuadUVs[v].y);
    }
    GXEnd();
    // Ends the unclipped state that SetScreenPassState began.
    GXSetClipMode(GX_CLIP_ENABLE);
}

// The targets exist from start-up; their 1.4 MB of texels are taken when a level first wants the
// pass, so levels without depth of field keep that much of the engine heap.
void Renderer::CreateDepthOfFieldTargets()
{
    // Existing targets are kept, so a second Initialize does not replace them.
    if (m_pZTarget == nullptr)
        m_pZTarget = Core::CreateRenderTarget();
    if (m_pRGBTarget == nullptr)
        m_pRGBTarget = Core::CreateRenderTarget();
}

void Renderer::SizeDepthOfFieldTargets()
{
    if (m_pZTarget == nullptr || m_pRGBTarget == nullptr)
        return;
    AllocationScope scope("Engine", "Renderer::SizeDepthOfFieldTargets");
    int width = m_RenderMode.fbWidth, height = m_RenderMode.efbHeight;
    // A texture is created once; later calls find it and leave it as it is.
    if (m_pZTarget->GetTexture() == nullptr)
    {
        // The smaller mask is 320 x 228, a quarter of the texels: 291840 bytes at four bytes each,
        // next to 1167360 for the colour target.
        if (g_Renderer_UseHiResDOFMask)
            m_pZTarget->Create(width, height, width, height, 0, 0, RenderTarget::Depth24Bit, 0, "ZTarget");
        else
            m_pZTarget->Create(width, height, width / 2, height / 2, 0, 0, RenderTarget::Depth24Bit, 1, "ZTarget");
    }
    if (m_pRGBTarget->GetTexture() == nullptr)
        m_pRGBTarget->Create(width, height, width, height, 0, 0, RenderTarget::Rgba32Bit, 0, "RGBTarget");
}

// ---- HOME-button menu scenes

void Renderer::HBMBeginScene()
{
    // The menu draws outside RenderFrame, so the calling thread must claim GX for itself.
    GXSetCurrentGXThread();
    RestoreViewport();
    GXSetColorUpdate(GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    // RestoreViewport has set the pixel format and field mode, but for the game's viewport. The
    // menu covers the whole back buffer.
    GXSetScissor(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    GXSetViewport(0.0f, 0.0f, m_RenderMode.fbWidth, m_RenderMode.efbHeight, 0.0f, 1.0f);
    // The ratio 16:9 is about 1.78 and gives a width of 832 units; 4:3 is about 1.33 and gives
    // 608. The height is 456 in both cases, with the origin at the centre.
    float halfWidth = m_AspectRatio > 1.5f ? 416.0f : 304.0f;
    Mtx44 ortho;
    MakeOrtho(ortho, 228.0f, -228.0f, -halfWidth, halfWidth, 0.0f, 500.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    SetCopyFilter();
    // Fog is switched off directly in GX, leaving the fog stack as it was.
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, GXColor{0, 0, 0, 255});
    GXSetDispCopySrc(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    SetDisplayCopy();
    GXSetZCompLoc(GX_FALSE);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXClearVtxDesc();
    GXInvalidateTexAll();
}

// The menu always draws into frame buffer 0, outside the in-use/waiting hand-off.
void Renderer::HBMEndScene()
{
    if (m_pGXBuffer == nullptr)
        return;
    // The clear that goes with the copy needs alpha updates on, as in CopyDisplay.
    GXSetAlphaUpdate(GX_TRUE);
    GXCopyDisp(m_FrameData[0].pBuffer, GX_TRUE);
    WaitForGX();
    VISetNextFrameBuffer(m_FrameData[0].pBuffer);
    VIFlush();
    // Waiting for the retrace limits the menu to one picture per retrace.
    VIWaitForRetrace();
    // The menu has changed GX state directly, so the game's next material must be set in full.
    WiiVertexManager::Instance()->InvalidateMaterial();
}

// ---- Diagnostics

void Renderer::VerifyCallback(GXWarningLevel, unsigned long id, const char* pMessage)
{
    StatusPrintf(SU_Engine, SI_Warning, "id: %d, %s\n", (int)id, pMessage != nullptr ? pMessage : "");
}

void Renderer::PublishMetrics()
{
    if (g_Profiler_Enabled)
        ProfilerCounter_Scope("Renderer\\FIFO Overflow").GetCounter()->SetValue(GXGetOverflowCount());
    // Reset even with the profiler off, so that each published value covers the time since the
    // last call.
    GXResetOverflowCount();
    // While hang debugging is on, the metrics below are neither read nor reprogrammed.
    if (g_Renderer_DebugGpuHangs)
        return;

    uint32_t counter0 = 0, counter1 = 0;
    GXReadGPMetric(&counter0, &counter1);
    uint32_t vc[3] = {};
    GXReadVCacheMetric(&vc[0], &vc[1], &vc[2]);
    uint32_t pix[6] = {};
    GXReadPixMetric(&pix[0], &pix[1], &pix[2], &pix[3], &pix[4], &pix[5]);
    uint32_t mem[10] = {};
    GXReadMemMetric(&mem[0], &mem[1], &mem[2], &mem[3], &mem[4], &mem[5], &mem[6], &mem[7], &mem[8], &mem[9]);
    if (g_Profiler_Enabled)
    {
        // The names in these tables must follow the order in which the read calls above fill their
        // arrays.
        static const char* const kVCache[] = {"WiiMetrics\\VertexCache_Check", "WiiMetrics\\VertexCache_Miss",
                                              "WiiMetrics\\VertexCache_Stall"};
        static const char* const kPixel[] = {"WiiMetrics\\Pixel_TopPixelsIn",    "WiiMetrics\\Pixel_TopPixelsOut",
                                             "WiiMetrics\\Pixel_BottomPixelsIn", "WiiMetrics\\Pixel_BottomPixelsOut",
                                             "WiiMetrics\\Pixel_ClrPixelsIn",    "WiiMetrics\\Pixel_CopyClks"};
        static const char* const kMemory[] = {
            "WiiMetrics\\Memory_CP_Req",     "WiiMetrics\\Memory_TC_Req",     "WiiMetrics\\Memory_CPU_Rd_Req",
            "WiiMetrics\\Memory_CPU_Wr_Req", "WiiMetrics\\Memory_DSP_Req",    "WiiMetrics\\Memory_IO_Req",
            "WiiMetrics\\Memory_VI_Req",     "WiiMetrics\\Memory_PE_Req",     "WiiMetrics\\Memory_RF_Req",
            "WiiMetrics\\Memory_FI_Req"};
        ProfilerCounter_Scope("WiiMetrics\\GP_Counter0").GetCounter()->SetValue(counter0);
        ProfilerCounter_Scope("WiiMetrics\\GP_Counter1").GetCounter()->SetValue(counter1);
        for (int i = 0; i < 3; ++i)
            ProfilerCounter_Scope(kVCache[i]).GetCounter()->SetValue(vc[i]);
        for (int i = 0; i < 6; ++i)
            ProfilerCounter_Scope(kPixel[i]).GetCounter()->SetValue(pix[i]);
        for (int i = 0; i < 10; ++i)
            ProfilerCounter_Scope(kMemory[i]).GetCounter()->SetValue(mem[i]);
    }
    // The chosen metrics are programmed after the old values were read and cleared straight after,
    // so the next frame counts from zero.
    GXSetGPMetric((GXPerf0)(int)g_Renderer_Metric_Counter0, (GXPerf1)(int)g_Renderer_Metric_Counter1);
    GXSetVCacheMetric((GXVCachePerf)(int)g_Renderer_Metric_VCache);
    GXClearGPMetric();
    GXClearVCacheMetric();
    GXClearPixMetric();
    GXClearMemMetric();
}

namespace
{
void PutU16(unsigned char* p, unsigned int v)
{
    // Writes the low byte first whatever the processor's own order, as the bitmap format requires:
    // 0x1234 becomes 34 12.
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
void PutU32(unsigned char* p, unsigned int v)
{
    PutU16(p, v & 0xFFFF);
    PutU16(p + 2, v >> 16);
}
} // namespace

unsigned char* Renderer::BuildScreenShotBitmap(const unsigned char* pTiled, int width, int height,
                                               unsigned int* pSize)
{
    unsigned int pixelBytes = (unsigned int)width * (unsigned int)height * 4;
    // The 54 bytes are a 14-byte file header and a 40-byte info header. At 640 x 456 the pixels
    // take 1167360 bytes and the file 1167414.
    unsigned int fileSize = pixelBytes + 54;
    *pSize = fileSize;
    VXSetMemoryInfo(__FILE__, __LINE__);
    // The caller owns the returned array and must free it with delete[].
    unsigned char* pFile = new unsigned char[fileSize];
    // Header fields not written below stay zero, among them the compression field, which marks
    // plain pixels.
    memset(pFile, 0, 54);
    pFile[0] = 'B';
    pFile[1] = 'M';
    PutU32(pFile + 2, fileSize);
    PutU32(pFile + 10, 54);
    unsigned char* pInfo = pFile + 14;
    PutU32(pInfo, 40);
    PutU32(pInfo + 4, (unsigned int)width);
    PutU32(pInfo + 8, (unsigned int)-height);   // rows top-down
    PutU16(pInfo + 12, 1);
    PutU16(pInfo + 14, 32);
    PutU32(pInfo + 20, pixelBytes);

    // Tiles of 4 x 4 pixels, row-major; each holds 16 (alpha, red) pairs then 16 (green, blue).
    unsigned char* pPixels = pFile + 54;
    int            tilesAcross = (width + 3) / 4;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Pixel (5, 6) at width 640 lies in tile 1 * 160 + 1 = 161, at byte 10304. Its index
            // there is 2 * 4 + 1 = 9, so alpha and red are at 18 and 19, green and blue at 50 and
            // 51.
            const unsigned char* pTile = pTiled + ((y / 4) * tilesAcross + x / 4) * 64;
            int                  index = (y % 4) * 4 + x % 4;
            unsigned char*       pOut = pPixels + (y * width + x) * 4;
            pOut[0] = pTile[32 + index * 2 + 1];   // blue
            pOut[1] = pTile[32 + index * 2];       // green
            pOut[2] = pTile[index * 2 + 1];        // red
            pOut[3] = pTile[index * 2];            // alpha
        }
    }
    return pFile;
}

// The editor link sends the file, after its size, once it takes screenshots; it is built either
// way so the copy and conversion run as they will then.
void Renderer::TakeScreenShot()
{
    AllocationScope scope("Debug", "Renderer::TakeScreenShot");
    int            width = m_RenderMode.fbWidth;
    int            height = m_RenderMode.efbHeight;
    // Both sides are rounded up to whole tiles of 4; 640 and 456 already fit, giving 1167360
    // bytes.
    unsigned int   tiledBytes = (unsigned int)(((width + 3) & ~3) * ((height + 3) & ~3) * 4);
    unsigned char* pTiled = static_cast<unsigned char*>(VXmalloc(tiledBytes, __FILE__, __LINE__));
    if (pTiled == nullptr)
        return;
    GXSetTexCopySrc(0, 0, (uint16_t)width, (uint16_t)height);
    GXSetTexCopyDst((uint16_t)width, (uint16_t)height, GX_TF_RGBA8, GX_FALSE);
    // Copied without clearing, since CopyDisplay still has to show this picture.
    GXCopyTex(pTiled, GX_FALSE);
    // The copy must be complete before the processor reads the texels.
    WaitForGX();
    PixModeSync();
    // The processor reads what the graphics processor wrote: past its cache.
    DCInvalidateRange(pTiled, tiledBytes);
    unsigned int   size = 0;
    unsigned char* pBitmap = BuildScreenShotBitmap(pTiled, width, height, &size);
    if (RealtimePreview::Instance()->IsConnected())
    {
        // Four extra bytes hold the size, which goes ahead of the file.
        NetworkMessage message(size + 4);
        message.Add((int)size);
        message.Add((const void*)pBitmap, (unsigned long)size);
        RealtimePreview::Instance()->SendScreenShot(&message);
    }
    // Each buffer goes back the way it came: the bitmap was made with new[], the tiled copy with
    // VXmalloc.
    delete[] pBitmap;
    VXfree(pTiled);
}

// The render thread draws from the frozen frame camera: the processor's view and projection.
void Renderer::SetFrameCameraForDrawing()
{
    if (m_pFrameCamera == nullptr)
        return;
    // The cast relies on the frame camera being a WiiCamera, as Initialize gets it from
    // Core::CreateCamera.
    WiiCamera* pCamera = static_cast<WiiCamera*>(m_pFrameCamera);
    Matrix4x4  projection;
    pCamera->GetWiiGPUProjectionMatrix(&projection);
    // The vertex manager is given the camera's state at this moment, so this must run again after
    // the frame camera changes, as RenderFrame does after the shadow maps.
    WiiVertexManager::Instance()->SetFrameCamera(pCamera->GetWorldMatrix(), projection,
                                                 pCamera->GetProjectionType() == 0 ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
}

float Renderer::GetFrameFarClip() const
{
    // Without a frame camera this is the far clip that SetFog last stored, or 1000 before any fog
    // was set.
    return m_pFrameCamera != nullptr ? m_pFrameCamera->GetFarClipPlane() : m_FarClip;
}
