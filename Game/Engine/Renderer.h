// The renderer with its stages and the hand-off of frames to the render thread.
#pragma once

class FogComponent;
class IViewport;

class Renderer
{
public:
    Renderer();
    ~Renderer();

    void Initialize();
    void LoadMaterials();

    void InitializeFrame(IViewport* pIViewport);
    void SetupFrame();
    void StartFrame();
    void FinishFrame();

    void PushFog(const FogComponent* pFog);
    void SetLevelEditorMode(int enable) { m_LevelEditorMode = enable; }
    int  GetLevelEditorMode() const { return m_LevelEditorMode; }

    unsigned int GetFramesStarted() const { return m_FramesStarted; }
    unsigned int GetFramesFinished() const { return m_FramesFinished; }

private:
    int          m_LevelEditorMode;
    int          m_FrameInFlight;
    unsigned int m_FramesStarted;
    unsigned int m_FramesFinished;
};
