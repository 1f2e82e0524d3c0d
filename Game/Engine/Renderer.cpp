/*
 * Starts the video interface and GX, then shows each frame by copying the embedded frame buffer
 * into one of two external buffers that take turns on the display. StartFrame does the whole copy
 * and flip on the calling thread; FinishFrame only closes the frame and counts it. Initialize has
 * to run first: until the external buffers exist the copy returns without touching the hardware.
 * Inserted render events are counted and not drawn.
 */
#include "Engine/Renderer.h"

#include "Engine/Debug.h"
#include "Engine/MemoryManager.h"
#include "Engine/Vector.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/VI.h"

#include <string.h>

namespace
{
const unsigned int kFifoSize = 256 * 1024;
unsigned char* s_pFifo = nullptr;

const GXRenderModeObj& RenderMode()
{
    return HostGetOptions()->pal ? GXPal528IntDf : GXNtsc480IntDf;
}

// Adds 0.5 to round to nearest and clamps before the cast, since converting an out-of-range float
// to unsigned char is undefined: 0.5 becomes 128, while 1.2 scales to 306.5 and becomes 255.
unsigned char ToByte(float value)
{
    float scaled = value * 255.0f + 0.5f;
    return (unsigned char)(scaled < 0.0f ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
}
} // namespace

Renderer::Renderer()
    : m_LevelEditorMode(0), m_NextFrameBuffer(0), m_UseBackColor(0), m_FrameInFlight(0), m_FramesStarted(0),
      m_FramesFinished(0), m_NumInsertedEvents(0)
{
    m_InUseFrameData.inUse = 1;
    m_InUseFrameData.pBuffer = nullptr;
    m_InUseFrameData.waiting = 0;
    m_pFrameBuffers[0] = m_pFrameBuffers[1] = nullptr;
    memset(m_BackColor, 0, sizeof(m_BackColor));
    m_BackColor[3] = 255;
}

Renderer::~Renderer()
{
}

// Video mode, graphics FIFO and the two external frame buffers. The render stages and the render
// thread come with the renderer itself; until then a frame is the cleared back colour.
void Renderer::Initialize()
{
    const GXRenderModeObj& mode = RenderMode();
    VIInit();
    VIConfigure(&mode);
    // Allocated once and kept in a static, so a later Initialize hands GX the same block.
    if (s_pFifo == nullptr)
        s_pFifo = static_cast<unsigned char*>(VXmalloc(kFifoSize, __FILE__, __LINE__));
    GXInit(s_pFifo, kFifoSize);
    // Two bytes per pixel: 640 by 480 would take 614400 bytes.
    unsigned int frameBufferSize = (unsigned int)mode.fbWidth * mode.xfbHeight * 2;
    for (int i = 0; i < 2; ++i)
        m_pFrameBuffers[i] = static_cast<unsigned char*>(VXmalloc(frameBufferSize, __FILE__, __LINE__));
    GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
    GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
    GXSetDispCopyYScale(GXGetYScaleFactor(mode.efbHeight, mode.xfbHeight));
    GXSetViewport(0.0f, 0.0f, mode.fbWidth, mode.efbHeight, 0.0f, 1.0f);
    VISetBlack(0);
}

void Renderer::CopyToDisplay()
{
    unsigned char* pFrameBuffer = m_pFrameBuffers[m_NextFrameBuffer];
    if (pFrameBuffer == nullptr)
        return;
    GXColor clear = {m_BackColor[0], m_BackColor[1], m_BackColor[2], m_BackColor[3]};
    // The copy also clears the embedded buffer, so the colour and depth set here are what the next
    // frame starts from.
    GXSetCopyClear(clear, 0x00FFFFFF);
    GXCopyDisp(pFrameBuffer, GX_TRUE);
    // Waits until the copy is complete, so the display is not pointed at a buffer still being
    // written.
    GXDrawDone();
    VISetNextFrameBuffer(pFrameBuffer);
    VIFlush();
    m_NextFrameBuffer ^= 1;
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
    // Drawn at once on the calling thread: the single-threaded form of the hand-over.
    CopyToDisplay();
}

void Renderer::FinishFrame()
{
    // Without a started frame this does nothing, so the finished count cannot pass the started
    // count.
    if (m_FrameInFlight)
    {
        m_FrameInFlight = 0;
        ++m_FramesFinished;
    }
}

void Renderer::PushFog(const FogComponent*)
{
}

void Renderer::SetBackColor(const Vector& color, int enable)
{
    m_UseBackColor = enable;
    if (enable)
    {
        m_BackColor[0] = ToByte(color.vector.x);
        m_BackColor[1] = ToByte(color.vector.y);
        m_BackColor[2] = ToByte(color.vector.z);
        m_BackColor[3] = 255;
    }
}

void Renderer::Insert(RenderStage, const RenderEventDesc&)
{
    ++m_NumInsertedEvents;
}

void Renderer::GetBackBufferRect(ShortRect* pRect) const
{
    const GXRenderModeObj& mode = RenderMode();
    pRect->m_Top = 0;
    pRect->m_Bottom = (short)mode.efbHeight;
    pRect->m_Left = 0;
    pRect->m_Right = (short)mode.fbWidth;
}

// The buffer the display shows: the one the last copy went to.
Renderer::FrameData* Renderer::GetInUseFrameData()
{
    // One record serves all callers and is refreshed on each call; its buffer is null before
    // Initialize.
    m_InUseFrameData.pBuffer = m_pFrameBuffers[m_NextFrameBuffer ^ 1];
    return &m_InUseFrameData;
}

void Renderer::WaitForGX()
{
    GXDrawDone();
}

void Renderer::PixModeSync()
{
    GXPixModeSync();
}
