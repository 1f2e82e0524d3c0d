// The renderer: video mode, the two external frame buffers, the render-stage lists and the render
// thread that draws frame N while the game thread builds frame N+1.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Lock.h"
#include "Engine/Render/RenderableSearchResult.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Core/Thread.h"
#include "Engine/Core/Timer.h"
#include "Engine/Math/Vector.h"
#include "Host/WiiSDK/GX.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class AssetHandle;
class Camera;
class FogComponent;
class IViewport;
class Light;
class Renderable;
class RenderTarget;
struct ShadowDesc;

struct Vector2
{
    float x, y;
};

class Renderer
{
public:
    // Stages come from callers unchecked: every int is a value, refused where it names no stage.
    enum RenderStage : int
    {
        RenderStage_Invalid = -1,
        RenderStage_Custom1 = 0,
        RenderStage_Opaque = 1,
        RenderStage_Custom2 = 2,
        RenderStage_ShadowReceiver = 3,
        RenderStage_Transparency = 4,
        RenderStage_Custom3 = 5,
        RenderStage_PostScreenEffects = 6,   // listed and cleared, never drawn
        RenderStage_Custom4 = 7,
        RenderStage_Bink = 8,
        RenderStage_Scaleform = 9,
        RenderStage_UI = 10,
        RenderStage_Custom5 = 11,
        RenderStage_Count = 12
    };

    // One draw request: who draws, with which material, and the sort key (distance along the
    // frame camera's look, or 0 when order does not matter).
    struct RenderEventDesc
    {
        RenderEventDesc() : depth(0.0f), pRenderable(nullptr), pMaterial(nullptr) {}
        RenderEventDesc(Renderable* pRenderableIn, AssetHandle* pMaterialIn, float depthIn)
            : depth(depthIn), pRenderable(pRenderableIn), pMaterial(pMaterialIn)
        {
        }
        bool operator==(const RenderEventDesc& other) const
        {
            return depth == other.depth && pRenderable == other.pRenderable && pMaterial == other.pMaterial;
        }

        float        depth;
        Renderable*  pRenderable;
        AssetHandle* pMaterial;
    };

    // One external frame buffer.
    struct FrameData
    {
        std::atomic<int> inUse;     // the one most recently handed to the video interface
        unsigned char*   pBuffer;   // 32-byte aligned
        std::atomic<int> waiting;   // handed over and not yet latched by a retrace
    };

    struct RenderRect
    {
        unsigned short x, y, width, height;
    };

    struct GXFogDesc
    {
        GXFogType gxFogType;
        GXColor   gxColor;
        float     startDistance;
        float     endDistance;
        bool      operator==(const GXFogDesc& other) const
        {
            return gxFogType == other.gxFogType && startDistance == other.startDistance &&
                   endDistance == other.endDistance && gxColor.r == other.gxColor.r && gxColor.g == other.gxColor.g &&
                   gxColor.b == other.gxColor.b && gxColor.a == other.gxColor.a;
        }
    };

    struct Line
    {
        Line() {}

        Vector startPos;
        Vector endPos;
        Vector startColor;
        Vector endColor;
    };

    struct BackColor
    {
        GXColor gxColor;
        int     enable;
    };

    struct QuadJitter
    {
        Vector2 jitter[4];
    };

    struct DepthOfFieldDesc
    {
        QuadJitter    jitter[8];
        unsigned char enable;
        unsigned char jitterCount;
    };

    class RenderThread : public Thread
    {
    public:
        explicit RenderThread(Renderer* pRenderer);
        ~RenderThread() override;

        // Wakes the loop so that it can see the shutdown flag, then waits for it to end.
        void Shutdown();

        Semaphore m_RenderSemaphore;
        Semaphore m_MainSemaphore;

    protected:
        void OnThreadRun() override;

    private:
        Renderer* m_pRenderer;
    };

    // Written by the submitting thread as the watchdog thread reads the ones still in flight.
    struct GpuValidate
    {
        std::atomic<const char*> pName;
        std::atomic<float>       time;
    };

    // Reports scopes of graphics work the GPU has not finished after five seconds while the main
    // thread waits for it.
    class GpuValidateThread : public Thread
    {
    public:
        GpuValidateThread();
        ~GpuValidateThread() override;

        // Wakes the thread from its wait, then waits until it has ended.
        void Stop();

        unsigned char BeginValidateGpu(const char* pName);
        void          EndValidateGpu(unsigned char token);
        void          SetMainThreadWaiting(bool waiting) { m_MainThreadWaiting.store(waiting ? 1 : 0); }

        // One look at the GPU's progress; returns 1 when a hang was reported.
        int          Check();
        // The records exist only while the thread runs; tests may make them without the thread.
        void         AllocateRecords();
        void         FreeRecords();
        const Timer& GetTimer() const { return m_Timer; }

        static const char* DiagnoseHang();
        static void        SetGPHangMetric(bool enable);

        // How many times the running thread has woken to look at the GPU.
        unsigned int  GetNumChecks() const { return m_NumChecks.load(); }
        unsigned char GetNextToken() const { return m_NextToken; }
        unsigned char GetLastSubmittedToken() const { return m_LastSubmittedToken.load(); }
        const GpuValidate* GetRecord(unsigned char token) const
        {
            GpuValidate* pRecords = m_pGpuValidate.load();
            return pRecords != nullptr ? &pRecords[token] : nullptr;
        }

    protected:
        void OnThreadRun() override;

    private:
        Timer                      m_Timer;
        std::atomic<GpuValidate*>  m_pGpuValidate;
        unsigned char              m_NextToken;
        std::atomic<unsigned char> m_LastSubmittedToken;
        std::atomic<unsigned char> m_MainThreadWaiting;
        // The thread sleeps here between checks; Stop wakes it.
        std::mutex                 m_WaitLock;
        std::condition_variable    m_Wake;
        std::atomic<unsigned int>  m_NumChecks;
    };

    // One shadow map of the frame: the light's casters' events, drawn from the light's camera.
    struct FrameShadowLight
    {
        FrameShadowLight();

        ContainerList<RenderEventDesc> casters;
        ShadowDesc*                    pShadowDesc;   // the light's; not owned
    };

    // What a light reports casting its shadow; each is frozen where it stands this frame.
    class ShadowCasterSearch : public RenderableSearchResult
    {
    public:
        ShadowCasterSearch();
        void ProcessResult(Renderable* pRenderable, int fullyVisible) override;

        ContainerList<Renderable*> list;
    };

    // What a light reports receiving its shadow: only renderables that can hold lights.
    class ShadowReceiverSearch : public RenderableSearchResult
    {
    public:
        ShadowReceiverSearch();
        void ProcessResult(Renderable* pRenderable, int fullyVisible) override;

        ContainerList<Renderable*> list;
    };

    // The visibility search's result for the frame camera: freezes each visible renderable's
    // matrix and lets it insert its events.
    class AddResultsToRenderer : public RenderableSearchResult
    {
    public:
        void ProcessResult(Renderable* pRenderable, int fullyVisible) override;
    };

    Renderer();
    ~Renderer();

    // The core's renderer while it exists: the core keeps its pointer after the engine deletes it.
    static Renderer* GetCoreRenderer();

    void Initialize();
    void LoadMaterials();

    // The frame, all on the game thread: InitializeFrame, PushFog/SetBackColor, SetupFrame,
    // StartFrame; FinishFrame in the next tick.
    void InitializeFrame(IViewport* pIViewport);
    void SetupFrame();
    void StartFrame();
    void FinishFrame();
    void RenderFrame();

    // Render stages.
    void Insert(RenderStage stage, const RenderEventDesc& desc);
    void ClearRenderLists();
    void ProcessRenderList(const ContainerList<RenderEventDesc>& list);
    // Render thread: sorts one stage's list and replays it.
    void DrawStage(RenderStage stage);
    const ContainerList<RenderEventDesc>& GetRenderList(RenderStage stage) const { return m_RenderList[stage]; }

    // 0 while a frame is being drawn; else whether the lock was taken without waiting.
    int  TryLock();
    void Unlock();

    void WaitForGX();
    void PixModeSync();

    void             GetBackBufferRect(ShortRect* pRect) const;
    _GXRenderModeObj* GetRenderMode() { return &m_RenderMode; }
    float            GetAspectRatio() const { return m_AspectRatio; }
    Camera*          GetFrameCamera() { return m_pFrameCamera; }
    AssetHandle*     GetShadowCasterMaterial() const { return m_pShadowCasterMaterial; }
    AssetHandle*     GetShadowReceiverMaterial() const { return m_pShadowReceiverMaterial; }
    AssetHandle*     GetShadowDepthFalloffTexture() const { return m_pShadowDepthFalloffTexture; }
    AssetHandle*     GetShadowRadialFalloffTexture() const { return m_pShadowRadialFalloffTexture; }
    int              GetCurrentFrameNumber() const { return m_CurrentFrameNumber; }
    FrameData*       GetInUseFrameData();
    FrameData*       GetFreeFrameData();
    const RenderRect& GetCurrentViewport() const { return m_CurrentViewport; }
    int              IsRendering() const { return m_IsRendering; }
    GpuValidateThread* GetGpuValidateThread() { return &m_GpuValidateThread; }

    void ShowLoading(int show) { m_ShowLoading = show; }
    void SetLevelEditorMode(int mode) { m_LevelEditorMode = mode; }
    int  GetLevelEditorMode() const { return m_LevelEditorMode; }
    void EnableScreenSaver(int enable);

    // Fog stack: the top entry is the fog in force.
    void PushFog(const FogComponent* pFog);
    void PushFog(const GXFogDesc& desc);
    void PopFog();
    void SetFog();
    const ContainerList<GXFogDesc>& GetFogStack() const { return m_FogStack; }
    float GetFrameFarClip() const;
    // A fog component's type as the hardware's fog function; unknown types are no fog.
    static GXFogType FogTypeToGX(int type);
    unsigned int GetNumFrameShadowLights() const { return m_NumFrameShadowLights; }
    // Null past the frame's count.
    const FrameShadowLight* GetFrameShadowLight(unsigned int index) const
    {
        return index < m_NumFrameShadowLights ? &m_FrameShadowLights[index] : nullptr;
    }
    // Render thread: one light's casters into its shadow map.
    void RenderFrameShadowLight(FrameShadowLight* pShadowLight);

    // Full-screen passes and screen rectangles.
    void SetBackColor(const Vector& color, int enable);
    const BackColor& GetBackColor() const { return m_BackColor; }
    void RenderBackColor(GXColor color);
    void RestoreViewport();
    void RenderQuad(int x, int y, int width, int height, const GXColor& color);
    void RenderTexture(int x, int y, int width, int height, AssetHandle* pTextureHandle);
    void DrawLine(const Line& line);
    void RenderLines();
    // Lines queued for the next frame, and those of the frame being drawn.
    int  GetNumQueuedLines() const { return m_LineList.GetSize(); }
    int  GetNumDrawnLines() const { return m_DrawnLineList.GetSize(); }

    // Depth of field: the far end of the depth range blurred by averaged shifted copies.
    void EnableDepthOfField(int enable, unsigned char jitterCount, float jitterPixelAmount);
    const DepthOfFieldDesc& GetDepthOfFieldDesc() const { return m_DepthOfFieldDesc; }
    void SetupDepthOfField();
    // Returns the number of copies drawn: 0 for a count other than 4, 6 or 8.
    int  RenderTextureJitterToFrameBuffer(AssetHandle* pTextureHandle, const QuadJitter* pQuadJitter,
                                          unsigned char numJitters);
    void RenderTevStagesToQuad(const RenderRect* pRect);
    // The jittered quads a count of copies averages, in stage order; 0 for a count not drawn.
    static int GetJitterQuads(unsigned char numJitters, const unsigned char** ppQuads);
    RenderTarget* GetDepthTarget() const { return m_pZTarget; }
    RenderTarget* GetColorTarget() const { return m_pRGBTarget; }

    void HBMBeginScene();
    void HBMEndScene();

    static void VerifyCallback(GXWarningLevel level, unsigned long id, const char* pMessage);
    void        TakeScreenShot();
    // The screenshot as a BMP file (file and information headers, then the pixels), from the
    // frame copied out as RGBA8 in the GPU's 4 x 4 tiles. The caller deletes it with delete[].
    static unsigned char* BuildScreenShotBitmap(const unsigned char* pTiledRgba, int width, int height,
                                                unsigned int* pSize);

    static void PreRetraceCallback(uint32_t retraceCount);
    static void PostRetraceCallback(uint32_t retraceCount);

    // Loading indicator squares for a given time since it appeared: 3, 2, 1, 0, repeating.
    static int LoadingImagesToShow(float seconds);

private:
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void ChooseVideoMode();
    void SetCopyFilter();
    void SetPixelFormatAndClear();
    void SetDisplayCopy();
    void RenderScene(int postEffects);
    void RenderLoadingIndicator();
    void PrimeTargetCopies();
    void CopyDisplay();
    void PublishMetrics();
    void PushZeroFog();
    void SetFrameCameraForDrawing();
    void CreateDepthOfFieldTargets();
    void SizeDepthOfFieldTargets();
    void CollectShadowLights();

    _GXRenderModeObj  m_RenderMode;
    GpuValidateThread m_GpuValidateThread;
    RenderThread      m_RenderThread;
    FrameData         m_FrameData[2];
    ContainerList<RenderEventDesc> m_RenderList[RenderStage_Count];
    ContainerList<GXFogDesc>       m_FogStack;
    ContainerList<Line>            m_LineList;
    ContainerList<Line>            m_DrawnLineList;   // the lines of the frame being drawn
    DepthOfFieldDesc  m_DepthOfFieldDesc;
    Vector2           m_QuadPositions[4];
    Vector2           m_QuadUVs[4];
    std::mutex        m_LineLock;   // DrawLine may come from any game-side thread
    BackColor         m_BackColor;
    RenderRect        m_CurrentViewport;
    int               m_CurrentFrameNumber;
    float             m_AspectRatio;
    RenderTarget*     m_pZTarget;
    RenderTarget*     m_pRGBTarget;
    AssetHandle*      m_pShadowCasterMaterial;
    AssetHandle*      m_pShadowReceiverMaterial;
    AssetHandle*      m_pShadowDepthFalloffTexture;
    AssetHandle*      m_pShadowRadialFalloffTexture;
    int               m_LevelEditorMode;
    int               m_ShowLoading;
    int               m_TargetCopiesPrimed; // the copies a level's targets make have been made once
    int               m_FrameHasViewport = 1; // the frame draws a world: depth of field applies
    Camera*           m_pFrameCamera;
    int               m_IsRendering;
    int               m_FrameLocked;   // this frame's start took the lock
    // From a threaded StartFrame to its FinishFrame the lists belong to the render thread; a frame
    // begun meanwhile is refused whole, so its set-up neither edits nor hands on the drawn one.
    int               m_FrameInFlight;
    unsigned int      m_FrameStarterThread;
    int               m_FrameRefused;
    Lock              m_RenderLock;
    unsigned int      m_NumFrameShadowLights;
    FrameShadowLight  m_FrameShadowLights[8];
    int               m_LastGamma;
    // The frame camera's clip distances as the fog sets them, until cameras carry their own.
    float             m_NearClip;
    float             m_FarClip;
    GXFogDesc         m_ZeroFog;
    Timer             m_LoadingTimer;
    void*             m_pGXBuffer;   // the FIFO and both frame buffers, one allocation

    static FrameData* m_pRetraceData;
    static Renderer*  s_pLiveRenderers[4];   // constructed and not yet destroyed
    static Renderer*  s_pRetraceRenderer;
};

int SortRenderList(const void* a, const void* b);
int SortTransparentRenderList(const void* a, const void* b);
