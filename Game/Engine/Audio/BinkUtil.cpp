/*
 * Drives Bink movies from opening to drawing. Initialize or Play stores the configuration and
 * opens the file, and InitTextureSet hands Bink the buffers it decodes into. BinkAdvanceFrame then
 * decodes frames as they fall due, and its first completed advance sets m_CanRender, which lets
 * PerformRenderEvent draw. The movie handle and texture set are shared with drawing, so they are
 * replaced under m_Lock. Players sit in a static list that is created with the first one and torn
 * down with the last.
 */
#include "Engine/Audio/BinkUtil.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"

#include <string.h>

ContainerList<BinkUtil*> BinkUtil::s_BinkList;

namespace
{
// Allocations of a player go to the heap that holds it; a player outside every heap (on a stack)
// leaves the current heap in force.
class PlayerHeapScope
{
public:
    explicit PlayerHeapScope(void* pPlayer) : m_Pushed(false)
    {
        MemoryManager* pManager = MemoryManager::Instance();
        Heap*          pHeap = pManager->GetHeap(pPlayer);
        if (pHeap != nullptr)
        {
            pManager->PushHeap(pHeap);
            m_Pushed = true;
        }
    }
    ~PlayerHeapScope()
    {
        if (m_Pushed)
            MemoryManager::Instance()->PopHeap();
    }

private:
    // Remembers whether the constructor pushed, so the destructor never pops a heap that someone
    // else put in force.
    bool m_Pushed;
};

int CurrentLanguage()
{
    GameEntity* pGame = GameEntity::Instance();
    return pGame != nullptr ? (int)pGame->GetLanguage() : (int)Language_English;
}

bool IsPAL()
{
    // A missing entry, or one that is not a bool, counts as not PAL.
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("\\Renderer\\TVisPAL", 0);
    bool pal = false;
    if (pHandle != nullptr && pHandle->GetDataType() == RegistryHandle::DataType_Bool)
        pHandle->GetValue(&pal);
    return pal;
}

// Compares offsets, pitches and sizes. When all agree, InitTextureSet can keep the buffers it
// already has for the next movie.
bool SameLayout(const WiiBinkUtil::Layout& a, const WiiBinkUtil::Layout& b)
{
    return a.cRoffset == b.cRoffset && a.cBoffset == b.cBoffset && a.Aoffset == b.Aoffset && a.YApitch == b.YApitch &&
           a.cRcBpitch == b.cRcBpitch && a.dataSize == b.dataSize && a.framesize == b.framesize &&
           a.swizzlesize == b.swizzlesize;
}
} // namespace

BinkUtil::BinkUtil()
    : m_CanRender(0), m_NumFramesDecompressed(0), m_Bink(nullptr), m_AlphaPreMult(1), m_Volume(1.0f), m_AlphaValue(1.0f),
      m_WidthScale(1.0f), m_HeightScale(1.0f), m_ScreenPosX(0), m_ScreenPosY(0), m_SoundtrackID(0)
{
    memset(&m_Texture, 0, sizeof(m_Texture));
    SetRenderType(RenderType_AlwaysVisible);
}

BinkUtil::~BinkUtil()
{
    UnInitialize();
}

// Bink passes only a size and no player, so the heap has to be chosen by PlayerHeapScope before
// Bink is called.
void* BinkUtil::WiiBinkAlloc(unsigned int bytes)
{
    return VXmalloc(bytes, __FILE__, __LINE__);
}

void BinkUtil::WiiBinkFree(void* pMemory)
{
    VXfree(pMemory);
}

unsigned int BinkUtil::SoundtrackForLanguage(int language)
{
    switch (language)
    {
    case Language_French: return 1;
    case Language_Italian: return 2;
    case Language_German: return 3;
    case Language_Spanish: return 4;
    default: return 0;
    }
}

void BinkUtil::StoreConfig(const BinkUtilConfig* pConfig)
{
    VX_ASSERT(NULL != pConfig, "BinkUtil::StoreConfig - NULL Config sent to BinkUtil");
    // Without a new configuration the previous one stays in force, and Play goes on to open the
    // movie it names.
    if (pConfig == nullptr)
        return;
    m_Config.m_Looping = pConfig->m_Looping;
    m_Config.m_RenderDepth = pConfig->m_RenderDepth;
    m_Config.m_DynamicPlayback = pConfig->m_DynamicPlayback;
    m_Config.m_LanguageSoundtracks = pConfig->m_LanguageSoundtracks;
    char name[sizeof(pConfig->m_Path)];
    // The local copy lets pConfig be the player's own m_Config: otherwise the format would read
    // the text it is overwriting. A name "intro.bik" becomes "Videos/intro.bik". The prefix takes
    // 7 of the 64 bytes and the terminator one, which leaves 56 for the name.
    VXCopy(name, pConfig->m_Path, sizeof(name));
    VXFormat(m_Config.m_Path, sizeof(m_Config.m_Path), "Videos/%s", name);
}

void BinkUtil::JoinList()
{
    // Zero capacity means the list does not exist yet, or was torn down when its last player left.
    if (s_BinkList.m_Capacity == 0)
        s_BinkList.Init(4, 4, 2147483647);
    // Initialize and Play both come here, so a player may already be listed. A second entry would
    // make PauseAll and the others reach it twice.
    if (!s_BinkList.Contains(this))
        s_BinkList.Add(this);
}

void BinkUtil::Initialize(BinkUtilConfig* pConfig)
{
    PlayerHeapScope heap(this);
    VX_ASSERT(NULL != pConfig, "BinkUtil::Initialize - NULL Config sent to BinkUtil");
    StoreConfig(pConfig);
    BINKAXCALLBACKS callbacks = {WiiBinkAlloc, WiiBinkFree};
    // The sound system and the allocators are set before InitBink because opening a movie uses
    // them.
    BinkSetSoundSystem(BinkOpenAX, &callbacks);
    BinkSetMemory(WiiBinkAlloc, WiiBinkFree);
    if (!m_Config.m_DynamicPlayback)
    {
        ScopeLock lock(m_Lock);
        InitBink();
    }
    JoinList();
}

void BinkUtil::CloseBink()
{
    // The render thread draws from the texture set under the same lock.
    ScopeLock lock(m_Lock);
    WiiBinkUtil::Free_Bink_textures(&m_Texture.m_TextureSet);
    memset(&m_Texture, 0, sizeof(m_Texture));
    if (m_Bink != nullptr)
    {
        BinkClose(m_Bink);
        m_Bink = nullptr;
    }
    m_CanRender = 0;
}

// Runs from Stop for a dynamic player and again from the destructor, so it has to accept a player
// that is already closed and off the list.
void BinkUtil::UnInitialize()
{
    if (s_BinkList.m_Capacity != 0)
    {
        s_BinkList.RemoveItem(this);
        if (s_BinkList.m_Size == 0)
            s_BinkList.UnInit();
    }
    CloseBink();
}

// Callers hold m_Lock. A result of 1 means the movie is open, not that it can be drawn:
// InitTextureSet may end without buffers, which leaves base_ptr null for PerformRenderEvent to
// notice.
int BinkUtil::InitBink()
{
    if (m_Bink != nullptr)
    {
        BinkClose(m_Bink);
        m_Bink = nullptr;
    }
    OpenBink();
    if (m_Bink == nullptr)
        return 0;
    // Follows OpenBink because the volume is set on m_SoundtrackID, which SetSoundtrack chooses
    // during the open.
    SetVolume(m_Volume);
    InitTextureSet();
    return 1;
}

void BinkUtil::SetSoundtrack(unsigned int* pFlags)
{
    if (!m_Config.m_LanguageSoundtracks)
        return;
    *pFlags |= BINKSNDTRACK;
    m_SoundtrackID = SoundtrackForLanguage(CurrentLanguage());
    // The track choice applies to the next BinkOpen made with BINKSNDTRACK, so it has to come
    // before that call.
    BinkSetSoundTrack(1, &m_SoundtrackID);
}

void BinkUtil::OpenBink()
{
    // Sets playback to 25 frames per second for PAL and 30000 / 1001, about 29.97, otherwise.
    // BINKFRAMERATE in OpenFlags makes BinkOpen use this instead of the rate stored in the movie.
    if (IsPAL())
        BinkSetFrameRate(25, 1);
    else
        BinkSetFrameRate(30000, 1001);
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt)
    {
        // One byte through the engine's own reader first: a disc problem is met, and waited out,
        // by the disc-error screen before the kit sees it.
        FileInputStream file;
        // A file that cannot be opened at all ends the attempts at once, with m_Bink still null.
        if (!file.Open(m_Config.m_Path))
            return;
        unsigned char first = 0;
        file.Read(&first, 1);
        file.Close();
        unsigned int flags = OpenFlags;
        SetSoundtrack(&flags);
        m_Bink = BinkOpen(m_Config.m_Path, flags);
        if (m_Bink != nullptr)
            return;
        // Only a failure that comes with an error text is tried again, up to MaxOpenAttempts opens
        // in total.
        const char* pError = BinkGetError();
        if (pError == nullptr || pError[0] == '\0')
            return;
    }
}

void BinkUtil::InitTextureSet()
{
    if (m_Bink == nullptr)
        return;
    // The new layout is worked out in a local, so the current one survives for comparison and its
    // buffers can be reused when nothing differs.
    BinkUtilTextures fresh;
    memset(&fresh, 0, sizeof(fresh));
    BinkGetFrameBuffersInfo(m_Bink, &fresh.m_TextureSet.bink_buffers);
    WiiBinkUtil::calc_layout(fresh.m_TextureSet.bink_buffers, &fresh);
    VX_ASSERT(fresh.YApitch <= 1024, "BinkUtil - movie buffers too large for Wii.  Can't have pitch larger than 1024");
    if (fresh.YApitch > WiiBinkUtil::MaxPitch)
    {
        // No buffers to decode into: nothing is registered and nothing is drawn.
        WiiBinkUtil::Free_Bink_textures(&m_Texture.m_TextureSet);
        memset(&m_Texture, 0, sizeof(m_Texture));
        BinkRegisterFrameBuffers(m_Bink, nullptr);
        return;
    }
    if (m_Texture.m_TextureSet.base_ptr == nullptr || !SameLayout(fresh, m_Texture))
    {
        WiiBinkUtil::Free_Bink_textures(&m_Texture.m_TextureSet);
        // The layout is stored first because Create_Bink_textures builds the buffers from it.
        m_Texture = fresh;
        if (!WiiBinkUtil::Create_Bink_textures(&m_Texture.m_TextureSet, m_Texture))
        {
            // Clearing everything leaves base_ptr null, which stops drawing and makes the next
            // InitTextureSet try the creation again.
            memset(&m_Texture, 0, sizeof(m_Texture));
            BinkRegisterFrameBuffers(m_Bink, nullptr);
            return;
        }
    }
    BinkRegisterFrameBuffers(m_Bink, &m_Texture.m_TextureSet.bink_buffers);
}

// Holds the lock from the new configuration to the reset counters, so drawing never meets a
// half-replaced movie. Returns 0 if the movie cannot be opened.
int BinkUtil::Play(BinkUtilConfig* pConfig)
{
    PlayerHeapScope heap(this);
    ScopeLock       lock(m_Lock);
    StoreConfig(pConfig);
    // A dynamic player left the list at its last Stop; playing again brings it back.
    JoinList();
    if (!InitBink())
    {
        StatusPrintf(SU_Engine, SI_Warning, "BinkOpen() failed:  %s\n", BinkGetError());
        return 0;
    }
    // The buffers hold no frame of this movie yet, so drawing waits for BinkAdvanceFrame.
    m_CanRender = 0;
    m_NumFramesDecompressed = 0;
    return 1;
}

// Meant to be called repeatedly. It returns 1 while the movie runs, also when the next frame is
// not due yet, and 0 when there is no movie, it has ended or it cannot be recovered.
int BinkUtil::BinkAdvanceFrame()
{
    if (m_Bink == nullptr)
        return 0;
    if (BinkWait(m_Bink))
        return 1;
    BinkDoFrame(m_Bink);
    // Late frames are still decoded, not jumped over, because a Bink frame builds on the ones
    // before it.
    while (BinkShouldSkip(m_Bink))
    {
        BinkNextFrame(m_Bink);
        BinkDoFrame(m_Bink);
        StatusPrintf(SU_Engine, SI_Info, " Movie %s - Skipping frame\n", m_Config.m_Path);
    }
    // FrameNum counts from 1, so it equals Frames on the last frame. The test precedes
    // BinkNextFrame, which would wrap to the start.
    if (!m_Config.m_Looping && m_Bink->FrameNum == m_Bink->Frames)
        return 0;
    for (int attempt = 0;; ++attempt)
    {
        BinkNextFrame(m_Bink);
        if (strcmp(BinkGetError(), "ReadError") != 0)
            break;
        // The wait happens before the lock is taken, so drawing is not blocked while the drive
        // recovers. InitBink then reopens the movie from its start. Three reopenings are allowed;
        // a fourth read error in a row returns 0.
        WiiDVDReader::Instance()->WaitForDVDReady();
        // A disc that keeps failing under the same movie ends the movie instead of the game.
        ScopeLock lock(m_Lock);
        if (attempt >= MaxOpenAttempts || !InitBink())
            return 0;
    }
    m_CanRender = 1;
    ++m_NumFramesDecompressed;
    return 1;
}

// Has no effect until a frame has been completed by BinkAdvanceFrame.
void BinkUtil::Pause(int pause)
{
    if (m_Bink != nullptr && m_NumFramesDecompressed > 0)
        BinkPause(m_Bink, pause);
}

void BinkUtil::Stop()
{
    // Pause comes before the counter is cleared, since it ignores a player with no decoded frames.
    // A player that is not dynamic keeps its movie open but paused.
    Pause(1);
    if (m_Config.m_DynamicPlayback)
        UnInitialize();
    m_NumFramesDecompressed = 0;
}

void BinkUtil::SetVolume(float volume)
{
    m_Volume = volume;
    // Bink takes 32768 as full volume, so 0.5 becomes 16384. With no movie open the value is only
    // kept, and InitBink applies it later.
    if (m_Bink != nullptr)
        BinkSetVolume(m_Bink, m_SoundtrackID, (int)(32768.0f * volume));
}

// Reopens the same file and returns to the frame it was on, unlike InitBink, which starts over.
int BinkUtil::ResetBink()
{
    if (m_Bink == nullptr)
        return 0;
    PlayerHeapScope heap(this);
    ScopeLock       lock(m_Lock);
    // Position and pause state live in the handle, so they are read before BinkClose destroys it.
    unsigned int    frame = m_Bink->FrameNum;
    int             wasPaused = m_Bink->Paused ? 1 : 0;
    BinkClose(m_Bink);
    m_Bink = nullptr;
    OpenBink();
    if (m_Bink == nullptr || m_NumFramesDecompressed == 0)
        return 0;
    InitTextureSet();
    BinkGoto(m_Bink, frame, m_NumFramesDecompressed > 1 ? (BINKGOTOQUICK | BINKGOTOQUICKSOUND) : BINKGOTOQUICKSOUND);
    // The new handle starts loud and running: it takes the player's volume and pause back.
    SetVolume(m_Volume);
    if (wasPaused)
        BinkPause(m_Bink, 1);
    return 1;
}

void BinkUtil::PauseAll(int pause)
{
    for (int i = 0; i < s_BinkList.m_Size; ++i)
        s_BinkList[i]->Pause(pause);
}

void BinkUtil::ResetAll()
{
    // ResetBink does not touch the list, so the index stays valid while movies close and reopen.
    for (int i = 0; i < s_BinkList.m_Size; ++i)
        s_BinkList[i]->ResetBink();
}

void BinkUtil::SetAllVolumes(float volume)
{
    for (int i = 0; i < s_BinkList.m_Size; ++i)
        s_BinkList[i]->SetVolume(volume);
}

void BinkUtil::SetupRenderEvent()
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (m_Bink != nullptr && pRenderer != nullptr)
        pRenderer->Insert(Renderer::RenderStage_UI, Renderer::RenderEventDesc(this, nullptr, m_Config.m_RenderDepth));
}

// Scales each axis on its own, so the movie fills the back buffer whatever its proportions. A 320
// by 240 movie on a 640 by 480 buffer gets 2.0 on both axes, which leaves no margin and puts it at
// 0, 0.
void BinkUtil::CalcScreenPos()
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (m_Bink == nullptr || pRenderer == nullptr)
        return;
    ShortRect rect;
    pRenderer->GetBackBufferRect(&rect);
    float w = (float)(rect.m_Right - rect.m_Left);
    float h = (float)(rect.m_Bottom - rect.m_Top);
    m_WidthScale = w / (float)m_Bink->Width;
    m_HeightScale = h / (float)m_Bink->Height;
    m_ScreenPosX = (int)((w - m_WidthScale * (float)m_Bink->Width) * 0.5f);
    m_ScreenPosY = (int)((h - m_HeightScale * (float)m_Bink->Height) * 0.5f);
}

void BinkUtil::PerformRenderEvent(AssetHandle*)
{
    ScopeLock lock(m_Lock);
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (m_Bink == nullptr || !m_CanRender || pRenderer == nullptr || m_Texture.m_TextureSet.base_ptr == nullptr)
        return;
    // Decoding rewrites the texture memory in place, so without these calls the graphics chip
    // could draw stale cached data.
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    CalcScreenPos();
    ShortRect rect;
    pRenderer->GetBackBufferRect(&rect);
    WiiBinkUtil::Draw_Bink_textures(&m_Texture.m_TextureSet, m_Bink->Width, m_Bink->Height, m_ScreenPosX, m_ScreenPosY,
                                    m_WidthScale, m_HeightScale, m_AlphaValue, m_AlphaPreMult, rect);
}
