#include "Engine/Renderer.h"

#include "Engine/Debug.h"

Renderer::Renderer() : m_LevelEditorMode(0), m_FrameInFlight(0), m_FramesStarted(0), m_FramesFinished(0)
{
}

Renderer::~Renderer()
{
}

void Renderer::Initialize()
{
}

void Renderer::LoadMaterials()
{
}

void Renderer::InitializeFrame(IViewport*)
{
}

void Renderer::SetupFrame()
{
}

void Renderer::StartFrame()
{
    VX_ASSERT(!m_FrameInFlight, "Renderer::StartFrame - the previous frame was not finished");
    m_FrameInFlight = 1;
    ++m_FramesStarted;
}

void Renderer::FinishFrame()
{
    if (m_FrameInFlight)
    {
        m_FrameInFlight = 0;
        ++m_FramesFinished;
    }
}

void Renderer::PushFog(const FogComponent*)
{
}
