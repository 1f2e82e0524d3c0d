#include "Engine/Render/Renderer.h"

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
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/SC.h"
#include "Host/WiiSDK/VI.h"

#include <math.h>
#include <string.h>

Renderer::FrameData* Renderer::m_pRetraceData = nullptr;
Renderer*            Renderer::s_pRetraceRenderer = nullptr;
Renderer*            Renderer::s_pLiveRenderers[4] = {};

namespace
{
const int      kListNoMaximum = 2147483647;
const int      kStageCapacity[Renderer::RenderStage_Count] = {64, 512, 64, 64, 64, 64, 16, 16, 64, 64, 64, 16};
const uint32_t kFifoSize = 131072;
// The second single-precision value below 1: behind everything drawn, in front of the cleared depth.
const float    kBackColorDepth = 0.99999988f;

const Renderer::GXFogDesc kDefaultFog = {GX_FOG_NONE, {0, 0, 0, 0}, 0.0f, 1000.0f};

// The console's saturating float-to-u8 conversion.
unsigned char ToU8(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return (unsigned char)value;
}

GXColor ColorFromVector(const Vector& color)
{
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
    m[2][2] = -1.0f / (farZ - nearZ);
    m[2][3] = -farZ / (farZ - nearZ);
    m[3][3] = 1.0f;
}

unsigned char* Align32(unsigned char* p)
{
    return (unsigned char*)(((uintptr_t)p + 31) & ~(uintptr_t)31);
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
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColor(GX_KCOLOR0, color);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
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
    return format;
}

void DrawQuad(GXVtxFmt format, float left, float top, float right, float bottom, float z)
{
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
    return Math::FloatToInt(1000.0f * (pA->depth - pB->depth));
}

int SortTransparentRenderList(const void* a, const void* b)
{
    const Renderer::RenderEventDesc* pA = static_cast<const Renderer::RenderEventDesc*>(a);
    const Renderer::RenderEventDesc* pB = static_cast<const Renderer::RenderEventDesc*>(b);
    return Math::FloatToInt(1000.0f * (pB->depth - pA->depth));
}

// Stages may come from material files: one outside the lists is refused, not written past them.
void Renderer::Insert(RenderStage stage, const RenderEventDesc& desc)
{
    if ((unsigned int)stage >= (unsigned int)RenderStage_Count)
    {
        VX_ASSERT(FALSE, "Renderer::Insert - render stage %d is not a stage", (int)stage);
        return;
    }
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
    static const char* const kTimerNames[RenderStage_Count] = {
        "Custom1", "Opaque", "Custom2", "ShadowReceiver", "Transparency", "Custom3", "PostScreenEffects",
        "Custom4", "Bink",  "Scaleform", "UI", "Custom5"};
    ProfilerTimer_Scope timer(kTimerNames[stage]);
    m_RenderList[stage].Sort(stage == RenderStage_Transparency ? SortTransparentRenderList : SortRenderList);
    ProcessRenderList(m_RenderList[stage]);
}

// Collects what a light's shadow search reports: every caster, and every receiver that takes lights.
class Renderer::ShadowSearchResult : public RenderableSearchResult
{
public:
    explicit ShadowSearchResult(int receivers) : m_Receivers(receivers), m_List(16, -1, kListNoMaximum) {}
    void ProcessResult(Renderable* pRenderable, int) override
    {
        if (!m_Receivers || pRenderable->GetLightContainer() != nullptr)
            m_List.Add(pRenderable);
    }
    int                               m_Receivers;
    ContainerList<Renderable*>        m_List;
};

void Renderer::AddResultsToRenderer::ProcessResult(Renderable* pRenderable, int)
{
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
    if (IsDone())
        return;
    m_Shutdown.store(1);
    m_RenderSemaphore.Signal();
    while (!IsDone())
        Thread::Sleep(0);
}

void Renderer::RenderThread::OnThreadRun()
{
    while (!m_Shutdown.load())
    {
        m_RenderSemaphore.Wait();
        if (m_Shutdown.load())
            break;
        m_pRenderer->RenderFrame();
        m_MainSemaphore.Signal();
    }
}

// ---- Life

Renderer::Renderer()
    : m_GpuValidateThread(), m_RenderThread(this), m_FogStack(8, -1, kListNoMaximum),
      m_LineList(16, -1, kListNoMaximum), m_DrawnLineList(16, -1, kListNoMaximum), m_CurrentFrameNumber(0),
      m_AspectRatio(4.0f / 3.0f), m_pZTarget(nullptr), m_pRGBTarget(nullptr), m_pShadowCasterMaterial(nullptr),
      m_pShadowReceiverMaterial(nullptr), m_pShadowDepthFalloffTexture(nullptr),
      m_pShadowRadialFalloffTexture(nullptr), m_LevelEditorMode(0), m_ShowLoading(0), m_pFrameCamera(nullptr),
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
    memset(m_pFrameShadowLights, 0, sizeof(m_pFrameShadowLights));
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
    if (m_pGXBuffer != nullptr)
        VISetGamma(10);
    delete m_pZTarget;
    delete m_pRGBTarget;
    delete m_pFrameCamera;
    if (m_pGXBuffer != nullptr)
    {
        VISetNextFrameBuffer(nullptr);
        VIFlush();
        VXfree(m_pGXBuffer);
    }
}

void Renderer::ChooseVideoMode()
{
    uint32_t tvFormat = VIGetTvFormat();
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
    m_RenderMode.viWidth = wide ? (pal ? 682 : 686) : (pal ? 666 : 670);
    m_RenderMode.viHeight = pal ? 542 : 456;
    m_RenderMode.xfbHeight = pal ? 542 : 456;
    m_RenderMode.fbWidth = 640;
    m_RenderMode.efbHeight = 456;
    m_RenderMode.viXOrigin = (uint16_t)((720 - m_RenderMode.viWidth) / 2);
    m_RenderMode.viYOrigin = (uint16_t)((maxHeight - m_RenderMode.viHeight) / 2);
    m_AspectRatio = wide ? 16.0f / 9.0f : 4.0f / 3.0f;
}

void Renderer::SetCopyFilter()
{
    GXSetCopyFilter(m_RenderMode.aa, m_RenderMode.sample_pattern, GX_TRUE, m_RenderMode.vfilter);
}

void Renderer::SetDisplayCopy()
{
    float    yScale = GXGetYScaleFactor(m_RenderMode.efbHeight, m_RenderMode.xfbHeight);
    uint32_t lines = GXSetDispCopyYScale(yScale);
    GXSetDispCopyDst(m_RenderMode.fbWidth, (uint16_t)lines);
}

void Renderer::Initialize()
{
    AllocationScope scope("Engine", "Renderer::Initialize");
    m_LevelEditorMode = 0;
    m_IsRendering = 0;
    VIInit();
    ChooseVideoMode();
    VIConfigure(&m_RenderMode);

    // One block: the FIFO, then each frame buffer on the next 32-byte boundary.
    uint32_t frameBufferSize = (uint32_t)((m_RenderMode.fbWidth + 15) & ~15) * m_RenderMode.xfbHeight * 2;
    if (m_pGXBuffer == nullptr)
        m_pGXBuffer = VXmalloc(2 * frameBufferSize + kFifoSize + 128, __FILE__, __LINE__);
    VX_ASSERT(m_pGXBuffer != nullptr, "Could not allocate GXInit buffer");
    VX_ASSERT(((uintptr_t)m_pGXBuffer & 31) == 0, "Gfx fifo buffer must be allocated on a 32 byte boundary");
    if (m_pGXBuffer == nullptr)
        return;
    unsigned char* pFifo = static_cast<unsigned char*>(m_pGXBuffer);
    m_FrameData[0].pBuffer = Align32(pFifo + kFifoSize);
    m_FrameData[1].pBuffer = Align32(m_FrameData[0].pBuffer + frameBufferSize);
    m_FrameData[0].inUse = 1;
    m_FrameData[0].waiting = 1;
    m_FrameData[1].inUse = 0;
    m_FrameData[1].waiting = 0;

    GXInit(pFifo, kFifoSize);
    GXSetViewport(0.0f, 0.0f, m_RenderMode.fbWidth, m_RenderMode.efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    GXSetDispCopySrc(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    SetDisplayCopy();
    SetCopyFilter();
    GXSetDispCopyGamma(GX_GM_1_0);
    SetPixelFormatAndClear();
    GXSetFieldMode(m_RenderMode.field_rendering, m_RenderMode.xfbHeight < m_RenderMode.viHeight);

    GXCopyDisp(m_FrameData[0].pBuffer, GX_TRUE);
    VISetNextFrameBuffer(m_FrameData[0].pBuffer);
    VISetBlack(1);
    VIFlush();
    int retraces = (m_RenderMode.viTVmode & 1) ? 3 : 2;
    for (int i = 0; i < retraces; ++i)
        VIWaitForRetrace();
    VISetBlack(0);

    // The shader manager starts here once it exists.
    m_QuadPositions[0] = Vector2{-1.0f, 1.0f};
    m_QuadPositions[1] = Vector2{1.0f, 1.0f};
    m_QuadPositions[2] = Vector2{-1.0f, -1.0f};
    m_QuadPositions[3] = Vector2{1.0f, -1.0f};
    m_QuadUVs[0] = Vector2{0.0f, 0.0f};
    m_QuadUVs[1] = Vector2{1.0f, 0.0f};
    m_QuadUVs[2] = Vector2{0.0f, 1.0f};
    m_QuadUVs[3] = Vector2{1.0f, 1.0f};

    // Sized by the depth-of-field pass when it lands: their 1.4 MB would come out of the engine heap
    // for a pass that nothing draws yet.
    if (m_pZTarget == nullptr)
        m_pZTarget = Core::CreateRenderTarget();
    if (m_pRGBTarget == nullptr)
        m_pRGBTarget = Core::CreateRenderTarget();
    m_DepthOfFieldDesc.enable = 0;

    m_FogStack.Clear();
    m_FogStack.Add(kDefaultFog);
    m_BackColor.enable = 0;
    m_BackColor.gxColor = GXColor{0, 0, 0, 255};

    if (m_RenderThread.IsDone())
        m_RenderThread.Start(0);
    if (m_pFrameCamera == nullptr)
        m_pFrameCamera = Core::CreateCamera();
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
        if (m_FrameInFlight)
            m_FrameRefused = 1;
        return;
    }
    m_FrameRefused = 0;
    m_FrameLocked = 1;
    m_IsRendering = 1;
    RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
    if (pSearch != nullptr)
    {
        pSearch->ResetRenderableEnum();
        Renderable* pRenderable = nullptr;
        while (pSearch->EnumNextRenderable(&pRenderable))
        {
            LightContainer* pContainer = pRenderable->GetLightContainer();
            if (pContainer != nullptr)
                pContainer->ClearAll();
        }
    }
    m_FogStack.Clear();
    m_FogStack.Add(kDefaultFog);
    ClearRenderLists();

    ShortRect rect;
    Camera*   pViewCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pViewport != nullptr)
    {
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
    m_CurrentViewport.x = (unsigned short)rect.m_Left;
    m_CurrentViewport.y = (unsigned short)rect.m_Top;
    m_CurrentViewport.width = (unsigned short)(rect.m_Right - rect.m_Left);
    m_CurrentViewport.height = (unsigned short)(rect.m_Bottom - rect.m_Top);
}

void Renderer::SetupFrame()
{
    if (m_FrameRefused)
        return;
    {
        ProfilerTimer_Scope timer("Lights");
        m_NumFrameShadowLights = 0;
        SceneRenderLists* pLists = SceneRenderLists::Instance();
        for (int i = 0; i < pLists->GetNumLights(); ++i)
        {
            Light*             pLight = pLists->GetLight(i);
            ShadowSearchResult casters(0), receivers(1);
            pLight->Prepare(&casters, &receivers);
            if (casters.m_List.GetSize() == 0 || receivers.m_List.GetSize() == 0 || m_NumFrameShadowLights >= 8)
                continue;
            m_pFrameShadowLights[m_NumFrameShadowLights++] = pLight;
            for (int r = 0; r < receivers.m_List.GetSize(); ++r)
                receivers.m_List[r]->GetLightContainer()->GetLightShadowList().AddLight(pLight);
        }
    }
    {
        ProfilerTimer_Scope  timer("Scene");
        AddResultsToRenderer result;
        if (m_pFrameCamera != nullptr)
            SceneRenderLists::Instance()->RunVisibilitySearch(m_pFrameCamera, &result);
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
        if (m_GpuValidateThread.IsDone())
        {
            m_GpuValidateThread.Start(0);
            m_GpuValidateThread.SetPriority(VXTHREAD_PRIORITY_LOW);
        }
    }
    else if (!m_GpuValidateThread.IsDone())
        m_GpuValidateThread.Stop();

    int gamma = g_Renderer_GammaCorrection;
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
        m_FrameRefused = 0;
        return;
    }
    // Lines queued up to now belong to this frame; later ones wait for the next.
    m_DrawnLineList.Copy(&m_LineList);
    m_LineList.Clear();

    if (g_Renderer_Multithreaded)
    {
        m_FrameStarterThread = Thread::GetCurrentThreadId();
        m_FrameInFlight = 1;
        m_RenderThread.m_RenderSemaphore.Signal();
        return;
    }
    m_GpuValidateThread.SetMainThreadWaiting(true);
    m_RenderThread.m_MainSemaphore.Signal();
    RenderFrame();
}

void Renderer::FinishFrame()
{
    m_GpuValidateThread.SetMainThreadWaiting(true);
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
    m_ZeroFog = GXFogDesc{GX_FOG_NONE, {0, 0, 0, 0}, 0.0f, GetFrameFarClip()};
    PushFog(m_ZeroFog);
}

void Renderer::RenderScene(int)
{
    DrawStage(RenderStage_Custom1);
    DrawStage(RenderStage_Opaque);
    DrawStage(RenderStage_Custom2);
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
    DrawStage(RenderStage_Transparency);
    {
        ProfilerTimer_Scope timer("RenderLines");
        RenderLines();
    }
    DrawStage(RenderStage_Custom3);
    // The debug graphics draw their buffer here once they queue primitives.
    PushFog(m_ZeroFog);
    DrawStage(RenderStage_Custom4);
    DrawStage(RenderStage_Bink);
    DrawStage(RenderStage_Scaleform);
    RestoreViewport();
    DrawStage(RenderStage_UI);
    DrawStage(RenderStage_Custom5);
    PopFog();
}

// Render thread, or the game thread with Multithreaded off.
void Renderer::RenderFrame()
{
    ProfilerTimer_Scope timer("RenderFrame");
    AllocationScope     scope("Engine", "Renderer::RenderFrame");
    GXSetCurrentGXThread();

    WiiCamera savedCamera;
    if (m_pFrameCamera != nullptr)
        savedCamera.Copy(m_pFrameCamera);
    // Shadow maps render between this push and pop; the frame camera comes back as it was.
    PushZeroFog();
    if (m_pFrameCamera != nullptr)
        m_pFrameCamera->Copy(&savedCamera);
    PopFog();
    RestoreViewport();
    SetFrameCameraForDrawing();

    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    GXSetAlphaUpdate(GX_FALSE);

    // The depth-of-field path needs the render targets' copies; until then every frame takes the
    // path without post effects.
    RenderScene(0);

    RenderLoadingIndicator();
    // The HOME-button manager draws its ban icon here once it has one.

    if (g_Renderer_ScreenShot)
    {
        TakeScreenShot();
        g_Renderer_ScreenShot = false;
    }
    CopyDisplay();
}

int Renderer::LoadingImagesToShow(float seconds)
{
    int n = (int)floorf(2.0f * seconds) % 4;
    return 3 - n;
}

void Renderer::RenderLoadingIndicator()
{
    if (!m_ShowLoading)
    {
        m_LoadingTimer.StartSample();
        return;
    }
    int           imagesToShow = LoadingImagesToShow(m_LoadingTimer.TestSample());
    const GXColor color = {73, 74, 67, 255};
    if (imagesToShow > 2)
        RenderQuad(565, 50, 4, 4, color);
    if (imagesToShow > 1)
        RenderQuad(573, 50, 4, 4, color);
    if (imagesToShow > 0)
        RenderQuad(581, 50, 4, 4, color);
}

void Renderer::CopyDisplay()
{
    ProfilerTimer_Scope timer("CopyDisplay");
    if (m_pGXBuffer == nullptr)
        return;
    SetCopyFilter();
    GXSetDispCopySrc(m_CurrentViewport.x, m_CurrentViewport.y, m_CurrentViewport.width, m_CurrentViewport.height);
    SetDisplayCopy();
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);

    FrameData* pInUse = GetInUseFrameData();
    FrameData* pFree = GetFreeFrameData();
    GXCopyDisp(pFree->pBuffer, GX_TRUE);
    WaitForGX();
    // At most one new buffer per retrace, and never the one still on screen. Waiting for the
    // retrace is the host's form of the spin: the flag clears in the retrace callback.
    while (pInUse->waiting.load())
        VIWaitForRetrace();
    VISetNextFrameBuffer(pFree->pBuffer);
    VIFlush();
    pFree->inUse = 1;
    pInUse->inUse = 0;
    pFree->waiting = 1;
}

void Renderer::WaitForGX()
{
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
    Renderer* pRenderer = s_pRetraceRenderer;
    m_pRetraceData = pRenderer != nullptr ? pRenderer->GetInUseFrameData() : nullptr;
}

void Renderer::PostRetraceCallback(uint32_t)
{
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
    SetFog();
}

void Renderer::SetFog()
{
    if (g_Renderer_DisableFog || m_FogStack.GetSize() == 0)
        return;
    const GXFogDesc& top = m_FogStack[m_FogStack.GetSize() - 1];
    m_FarClip = top.endDistance;
    if (m_LevelEditorMode && m_FarClip < 10000.0f)
        m_FarClip = 10000.0f;
    float nearZ = m_NearClip;
    if (m_pFrameCamera != nullptr)
    {
        m_pFrameCamera->SetFarClipPlane(m_FarClip);
        nearZ = m_pFrameCamera->GetNearClipPlane();
        Matrix4x4 projection;
        static_cast<WiiCamera*>(m_pFrameCamera)->GetWiiGPUProjectionMatrix(&projection);
        GXFogAdjTable table;
        GXInitFogAdjTable(&table, m_CurrentViewport.width, projection.matrix);
        GXSetFogRangeAdj(GX_TRUE, (uint16_t)(m_CurrentViewport.width / 2), &table);
    }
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
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
}

void Renderer::RestoreViewport()
{
    ProfilerTimer_Scope timer("RestoreViewport");
    SetPixelFormatAndClear();
    const RenderRect& v = m_CurrentViewport;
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
    MakeOrtho(ortho, 0.0f, (float)m_RenderMode.efbHeight, 0.0f, (float)m_RenderMode.fbWidth, 0.0f, 1.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    GXVtxFmt format = SetupFlatColorState(color);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    DrawQuad(format, (float)x, (float)y, (float)(x + width), (float)(y + height), 0.0f);
}

void Renderer::DrawLine(const Line& line)
{
    m_LineList.Add(line);
}

// The lines are drawn from the frame camera's view once cameras carry one; they are discarded
// after their frame either way.
void Renderer::RenderLines()
{
    if (m_DrawnLineList.GetSize() == 0)
        return;
    GpuValidateScope validate("RenderLines");
    m_DrawnLineList.Clear();
}

// ---- HOME-button menu scenes

void Renderer::HBMBeginScene()
{
    GXSetCurrentGXThread();
    RestoreViewport();
    GXSetColorUpdate(GX_TRUE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetScissor(0, 0, m_RenderMode.fbWidth, m_RenderMode.efbHeight);
    GXSetViewport(0.0f, 0.0f, m_RenderMode.fbWidth, m_RenderMode.efbHeight, 0.0f, 1.0f);
    float halfWidth = m_AspectRatio > 1.5f ? 416.0f : 304.0f;
    Mtx44 ortho;
    MakeOrtho(ortho, 228.0f, -228.0f, -halfWidth, halfWidth, 0.0f, 500.0f);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    SetCopyFilter();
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
    GXSetAlphaUpdate(GX_TRUE);
    GXCopyDisp(m_FrameData[0].pBuffer, GX_TRUE);
    WaitForGX();
    VISetNextFrameBuffer(m_FrameData[0].pBuffer);
    VIFlush();
    VIWaitForRetrace();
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
    GXResetOverflowCount();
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
    unsigned int fileSize = pixelBytes + 54;
    *pSize = fileSize;
    VXSetMemoryInfo(__FILE__, __LINE__);
    unsigned char* pFile = new unsigned char[fileSize];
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
    unsigned int   tiledBytes = (unsigned int)(((width + 3) & ~3) * ((height + 3) & ~3) * 4);
    unsigned char* pTiled = static_cast<unsigned char*>(VXmalloc(tiledBytes, __FILE__, __LINE__));
    if (pTiled == nullptr)
        return;
    GXSetTexCopySrc(0, 0, (uint16_t)width, (uint16_t)height);
    GXSetTexCopyDst((uint16_t)width, (uint16_t)height, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(pTiled, GX_FALSE);
    WaitForGX();
    PixModeSync();
    unsigned int   size = 0;
    unsigned char* pBitmap = BuildScreenShotBitmap(pTiled, width, height, &size);
    if (RealtimePreview::Instance()->IsConnected())
    {
        NetworkMessage message(size + 4);
        message.Add((int)size);
        message.Add((const void*)pBitmap, (unsigned long)size);
        RealtimePreview::Instance()->SendScreenShot(&message);
    }
    delete[] pBitmap;
    VXfree(pTiled);
}

// The render thread draws from the frozen frame camera: the processor's view and projection.
void Renderer::SetFrameCameraForDrawing()
{
    if (m_pFrameCamera == nullptr)
        return;
    WiiCamera* pCamera = static_cast<WiiCamera*>(m_pFrameCamera);
    Matrix4x4  projection;
    pCamera->GetWiiGPUProjectionMatrix(&projection);
    WiiVertexManager::Instance()->SetFrameCamera(pCamera->GetWorldMatrix(), projection,
                                                 pCamera->GetProjectionType() == 0 ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
}

float Renderer::GetFrameFarClip() const
{
    return m_pFrameCamera != nullptr ? m_pFrameCamera->GetFarClipPlane() : m_FarClip;
}
