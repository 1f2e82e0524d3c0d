// The renderer with its stages and the hand-off of frames to the render thread.
#pragma once

class FogComponent;
class IViewport;
class AssetHandle;
class Renderable;
class Vector;

// A screen rectangle in pixels.
struct ShortRect
{
    short m_Top, m_Bottom, m_Left, m_Right;
};

class Renderer
{
public:
    enum RenderStage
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

    // One draw request of a stage: the renderable, the material handed back to it, the sort key.
    struct RenderEventDesc
    {
        RenderEventDesc(Renderable* pRenderable_, AssetHandle* pMaterial_, float depth_)
            : depth(depth_), pRenderable(pRenderable_), pMaterial(pMaterial_)
        {
        }
        float        depth;
        Renderable*  pRenderable;
        AssetHandle* pMaterial;
    };

    // One external frame buffer.
    struct FrameData
    {
        int            inUse;
        unsigned char* pBuffer;
        int            waiting;
    };

    Renderer();
    ~Renderer();

    void Initialize();
    void LoadMaterials();

    void InitializeFrame(IViewport* pIViewport);
    void SetupFrame();
    void StartFrame();
    void FinishFrame();

    void PushFog(const FogComponent* pFog);
    void SetBackColor(const Vector& color, int enable);
    void SetLevelEditorMode(int enable) { m_LevelEditorMode = enable; }
    int  GetLevelEditorMode() const { return m_LevelEditorMode; }

    // Until the render stages exist an inserted event is only counted.
    void         Insert(RenderStage stage, const RenderEventDesc& desc);
    unsigned int GetNumInsertedEvents() const { return m_NumInsertedEvents; }
    void         GetBackBufferRect(ShortRect* pRect) const;
    FrameData*   GetInUseFrameData();
    void         WaitForGX();
    void         PixModeSync();

    unsigned int GetFramesStarted() const { return m_FramesStarted; }
    unsigned int GetFramesFinished() const { return m_FramesFinished; }

private:
    void CopyToDisplay();

    int          m_LevelEditorMode;
    unsigned char* m_pFrameBuffers[2];   // the external frame buffers the display shows
    int            m_NextFrameBuffer;
    unsigned char  m_BackColor[4];
    int            m_UseBackColor;
    int          m_FrameInFlight;
    unsigned int m_FramesStarted;
    unsigned int m_FramesFinished;
    unsigned int m_NumInsertedEvents;
    FrameData    m_InUseFrameData;
};
