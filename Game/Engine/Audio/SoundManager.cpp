/*
 * Plays wave and event assets through FMOD with fixed pools of channels and streams. PlaySound
 * opens a channel, records the caller's volume and starts it, or queues it until its stream is
 * open; the returned handle stops resolving once the channel is closed. WorkerTick moves the
 * listener, runs the kit's update and callbacks, then advances fades, pauses, blends and loading
 * streams. Ends of play come back through the callbacks to EndOfPlay and CloseChannel. Initialize
 * must run before a sound can play, and Uninitialize before the manager is destroyed.
 */
#include "Engine/Audio/SoundManager.h"

#include "Engine/Entities/EntityChannel.h"
#include "Engine/Audio/DesignerAsset.h"
#include "Engine/Audio/WavAsset.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/MemoryManager.h"

DEFINE_ENTITY_TYPE(SoundManager, "SoundManager", Entity, "SoundManager")

SoundManagerChannel::SoundManagerChannel()
    : TEntityTypeChannel<SoundManagerChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

void SoundManager::Register()
{
    Type.Register();
    TEntityTypeChannel<SoundManagerChannel>::Instance();
}

EntityTypeChannel* SoundManager::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SoundManagerChannel>::Instance();
}

#include <cstring>
#include <strings.h>

RegistryBool g_Audio_SkipWalkAudio("Audio", "Skip Walk Audio", false);
RegistryBool g_Audio_ShowDiagnostics("Audio", "Show Diagnostics", false);
RegistryBool g_Audio_ShowStreamDiagnostics("Audio", "Show Stream Diagnostics", false);
RegistryBool g_Audio_ShowTickStreamData("Audio", "Show Tick Stream Data", false);
// StreamWatch switches this off again after one listing, so setting it prints a single tick's
// stream states.
RegistryBool g_Audio_ShowTickStreamDataOnce("Audio", "Show Tick Stream Data Once", false);

namespace
{
// The kit calls back with no context of its own: the manager is the one in Core.
SoundManager* Manager() { return Core::GetSoundManager(); }

// How long after the last pause ends StreamWatch looks for starving streams; PauseAllSounds loads
// it into m_UnpausedTimer.
const float kUnpausedWatchSeconds = 15.0f;
}

// Counts the kit's callbacks in progress: no stream may be released while one runs.
struct SoundCallbackScope
{
    // Callbacks can nest, for instance when closing a channel inside one makes the kit report
    // another end, so this is a count and not a flag. CloseStream reads it to put off the release,
    // and FlushAbandonedStreams asserts that it is back at 0.
    explicit SoundCallbackScope(SoundManager* pManager) : m_pManager(pManager)
    {
        if (m_pManager != nullptr)
            ++m_pManager->m_inFModCallbackCount;
    }
    ~SoundCallbackScope()
    {
        if (m_pManager != nullptr)
            --m_pManager->m_inFModCallbackCount;
    }
    SoundManager* m_pManager;
};

// The defaults describe one play at full volume with no reverb. loopCount is a number of plays,
// and 0 would loop without end. is3D is filled in by PlaySound from the asset, so a caller's value
// for it does not last. effectLevel has one entry for each of the two reverb instances.
SoundParams::SoundParams()
    : designerEventIndex(0), designerEventName(nullptr), volume(1.0f), pan(0.0f), effectLevel{0.0f, 0.0f},
      priority(128), is3D(0), pos(0.0f, 0.0f, 0.0f, 0.0f), loopCount(1), radius(10.0f), outerRadius(100.0f),
      dopplerLevel(0.0f), callbackFn(nullptr), callbackParam(0), wiimoteMask(0), entityID()
{
}

// These values lie inside the ranges MakeReverbSafe enforces; Initialize hands them to the kit
// without clamping.
ReverbParams::ReverbParams()
    : enabled(0), envDiffusion(1.0f), room(-1000), decayTime(1.49f), reflections(-2602), reverbDelay(0.011f),
      modulationDepth(0.0f)
{
}

// m_CurrentVolume is a factor on the sound's full volume, not a volume. Resuming drives it upward,
// and a value above 1 marks the record as finished for ProcessPauseSounds. m_DeltaVolume is the
// factor's change per second.
SoundManager::PausedSound::PausedSound()
    : m_PauseState(Pausing), m_SoundHandle(0), m_pAssetHandle(nullptr), m_DeltaVolume(0.0f), m_CurrentVolume(1.0f),
      m_WaitingForStream(0)
{
}

// Nothing of the kit exists yet and both pools are null until Initialize. HandleToChannel answers
// null without a pool, so calls by handle do nothing before then.
SoundManager::SoundManager()
    : m_pSystem(nullptr), m_pEventSystem(nullptr), m_pHeadWavAssetData(nullptr), m_pTailWavAssetData(nullptr),
      m_pHeadDesignerAsset(nullptr), m_pTailDesignerAsset(nullptr),
      m_numChannelIndexBits(0), m_numChannelUseCountBits(0), m_maxChannels(0), m_pChannels(nullptr),
      m_numFreeChannels(0), m_pFreeChannels(nullptr), m_pHeadActiveChannel(nullptr), m_pTailActiveChannel(nullptr),
      m_maxStreams(0), m_pStreams(nullptr), m_numFreeStreams(0), m_pFreeStreams(nullptr),
      m_pHeadActiveStream(nullptr), m_pTailActiveStream(nullptr), m_inFModCallbackCount(0), m_ListenerPosition(0.0f, 0.0f, 0.0f),
      m_SoundMixGroups(8, -1, 2147483647), m_DefaultSoundMixGroup(nullptr), m_pFindCache(nullptr), m_BlendingGroups(4, -1, 2147483647),
      m_CurrentReverbIndex(0), m_VolumesHash(128, 0, 1.0f), m_FadeOutSounds(8, -1, 2147483647), m_FadeInSounds(8, -1, 2147483647),
      m_AllSoundsPaused(0), m_NoNewSounds(0), m_UnpausedTimer(0.0f), m_MuteCount(0), m_PausedSounds(128, 0, 1.0f),
      m_PausedAssetsHash(128, 0, 1.0f), m_NOTPausedStreamedAssetsHash(128, 0, 1.0f), m_DelayedFadeIn(8, -1, 2147483647),
      m_LoadingStreams(8, -1, 2147483647), m_PrimedStreamsHash(10, 0, 1.0f)
{
}

// Gives back no kit object, pool or mix group; Uninitialize releases those and therefore has to
// come first.
SoundManager::~SoundManager()
{
}

namespace
{
// The sound kit's own traffic on its heap, counted per frame while profiling. Made once by the first
// manager; counters are never destroyed.
ProfilerCounter* s_pFModMallocCount = nullptr;
ProfilerCounter* s_pFModReallocCount = nullptr;
ProfilerCounter* s_pFModFreeCount = nullptr;

ProfilerCounter* SoundFrameCounter(const char* pName)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter(pName);
    if (pCounter != nullptr)
    {
        pCounter->SetDefaultValue(0);
        pCounter->SetFrameReset(true);
    }
    return pCounter;
}

void SoundCount(ProfilerCounter* pCounter)
{
    if (pCounter != nullptr && g_Profiler_Enabled.GetValue())
        pCounter->IncrementValue();
}
} // namespace

// One of three functions handed to FMOD as a set in Initialize: what this or FModRealloc returns
// comes back through FModFree, so the three must go on using the same heap.
void* SoundManager::FModAlloc(unsigned int size, unsigned int)
{
    AllocationScope scope("FMOD");
    SoundCount(s_pFModMallocCount);
    return VXmalloc(size, __FILE__, __LINE__);
}

void* SoundManager::FModRealloc(void* ptr, unsigned int size, unsigned int)
{
    AllocationScope scope("FMOD");
    SoundCount(s_pFModReallocCount);
    return VXrealloc(ptr, size, __FILE__, __LINE__);
}

void SoundManager::FModFree(void* ptr, unsigned int)
{
    SoundCount(s_pFModFreeCount);
    VXfree(ptr);
}

// "Audio\ActiveStreamCount" holds the slots; "Audio\Streams\Stream_%02d" the wave of each active
// stream, oldest first, and "" for the slots beyond them.
void SoundManager::UpdateStreamCounters()
{
    if (!g_Profiler_Enabled.GetValue())
        return;
    if (ProfilerCounter* pCount = ProfilerCounter::GetCounter("Audio\\ActiveStreamCount"))
        pCount->SetValue((int)m_maxStreams);
    // The stream list and the slot numbers advance together. With 4 slots and 2 active streams,
    // Stream_00 and Stream_01 get wave names, and the other two are set to an empty name so that
    // no old one stays on show.
    const Stream* pStream = m_pHeadActiveStream;
    for (unsigned int i = 0; i < m_maxStreams; ++i)
    {
        char name[40];
        VXFormat(name, sizeof(name), "Audio\\Streams\\Stream_%02d", (int)i);
        ProfilerCounter* pCounter = ProfilerCounter::GetCounter(name);
        const char*      pWave = pStream != nullptr && pStream->pWavAssetData != nullptr ? pStream->pWavAssetData->GetName() : "";
        if (pCounter != nullptr)
            pCounter->SetValue(pWave);
        if (pStream != nullptr)
            pStream = pStream->pNextActiveStream;
    }
}

void SoundManager::Initialize(unsigned int maxVirtualChannels, unsigned int maxStreams, unsigned int)
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    VXCopy(desc.m_Name, "SoundManager", sizeof(desc.m_Name));
    Entity::Initialize(&desc);
    SetCanTick(1);
    // PauseTick has to run while the game is paused, because pause fades, stream checks and the
    // kit's own update go on then.
    SetCanPauseTick(1);
    SetTickOrder(1000.0f);

    if (s_pFModMallocCount == nullptr)
    {
        s_pFModMallocCount = SoundFrameCounter("FMOD\\MallocCount");
        s_pFModReallocCount = SoundFrameCounter("FMOD\\ReallocCount");
        s_pFModFreeCount = SoundFrameCounter("FMOD\\FreeCount");
    }
    // FMOD accepts its memory functions only before any of its objects exist, so this precedes
    // EventSystem_Create.
    FMOD::Memory_Initialize(nullptr, 0, FModAlloc, FModRealloc, FModFree);
    FMOD_RESULT result = FMOD::EventSystem_Create(&m_pEventSystem);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem_Create() failed");
    FMOD::Debug_SetLevel(0);
    if (m_pEventSystem != nullptr)
    {
        FMOD_WII_INFO info = {1, 1};
        result = m_pEventSystem->init((int)maxVirtualChannels, 0, &info, 1);
        // A machine without an output device still has the kit's null mixer: only a missing system stops sound.
        VX_ASSERT(result == FMOD_OK || result == FMOD_ERR_OUTPUT_INIT, "FMOD::EventSystem::init() failed");
        result = m_pEventSystem->getSystemObject(&m_pSystem);
        VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::getSystemObject() failed");
    }
    if (m_pSystem != nullptr)
    {
        unsigned int v = 0;
        result = m_pSystem->getVersion(&v);
        VX_ASSERT(result == FMOD_OK, "FMOD::System::getVersion() failed");
        StatusPrintf(SU_Engine, SI_Info, "FMOD Version %x.%02x.%02x\n", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
        result = m_pEventSystem->getVersion(&v);
        VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::getVersion() failed");
        StatusPrintf(SU_Engine, SI_Info, "FMOD Event Version %x.%02x.%02x\n", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
    }

    // Finds the fewest low bits that can hold a channel index; the rest of the 32 hold the use
    // count. For 100 channels the loop ends at 7, since 64 is too few and 128 is enough, which
    // leaves 25 bits for the count.
    m_numChannelIndexBits = 0;
    while (m_numChannelIndexBits < 31 && (1u << m_numChannelIndexBits) < maxVirtualChannels)
        ++m_numChannelIndexBits;
    m_numChannelUseCountBits = 32 - m_numChannelIndexBits;
    m_maxChannels = maxVirtualChannels;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pChannels = new Channel[m_maxChannels];
    // Zeroed links make each channel count as closed, and use counts start at 0, which OpenChannel
    // raises before a first handle is made.
    memset((void*)m_pChannels, 0, sizeof(Channel) * m_maxChannels);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pFreeChannels = new Channel*[m_maxChannels];
    // The free list is a stack taken from its end. Filling it in reverse puts channel 0 on top, so
    // the slots are handed out in ascending order at first.
    for (unsigned int i = 0; i < m_maxChannels; ++i)
        m_pFreeChannels[i] = &m_pChannels[m_maxChannels - 1 - i];
    m_numFreeChannels = m_maxChannels;

    m_maxStreams = maxStreams;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pStreams = new Stream[m_maxStreams];
    memset((void*)m_pStreams, 0, sizeof(Stream) * m_maxStreams);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pFreeStreams = new Stream*[m_maxStreams];
    for (unsigned int i = 0; i < m_maxStreams; ++i)
        m_pFreeStreams[i] = &m_pStreams[m_maxStreams - 1 - i];
    m_numFreeStreams = m_maxStreams;

    if (m_pSystem != nullptr)
    {
        // 3D sounds are opened with FMOD_3D_CUSTOMROLLOFF, so their volume over distance comes
        // from this callback instead of the kit's own curve.
        result = m_pSystem->set3DRolloffCallback(FModRolloffCallback);
        VX_ASSERT(result == FMOD_OK, "FMOD::System::set3DRolloffCallback() failed");
        m_pSystem->setSpeakerMode(7);
    }
    m_DefaultSoundMixGroup = nullptr;
    // Both reverb instances are written out at once. SetCurrentReverb skips the kit when
    // m_ReverbParams already matches the request, which holds good only if the kit really has
    // those defaults.
    ReverbParams defaults;
    SetReverb(defaults, 0);
    SetReverb(defaults, 1);
}

// Takes everything down in dependency order: channels first, then primed streams, wave sounds and
// event projects, then the event system, and the pools and mix groups last. Closing a channel
// needs both its pool and the kit, so neither may go earlier.
void SoundManager::Uninitialize()
{
    if (m_RequiresUnInitialize)
        Entity::UnInitialize();
    if (m_pChannels != nullptr)
        StopAllSounds();
    // Primed streams outlive no system.
    void*        key;
    FMOD::Sound* pStream;
    // Primed streams have no channel or slot, so StopAllSounds does not reach them.
    m_PrimedStreamsHash.EnumReset();
    while (m_PrimedStreamsHash.EnumNext(&key, &pStream))
        ReleaseStream(pStream);
    m_PrimedStreamsHash.Clear();
    // Wave assets may unload after the kit is gone (the database goes last): the kit frees its
    // sounds with itself, so their data lets go of them now. The loader may be making one meanwhile.
    ScopeLock dataLock(WavAsset::GetDataLock());
    for (WavAssetData* pData = m_pHeadWavAssetData; pData != nullptr; pData = pData->m_pNextWavAssetData)
    {
        // The sub-sound belongs to the sound that holds it, so it is released first and its parent
        // after it.
        if (pData->m_pFModSubSound != nullptr)
            pData->m_pFModSubSound->release();
        if (pData->m_pFModSound != nullptr)
            pData->m_pFModSound->release();
        pData->m_pFModSubSound = nullptr;
        pData->m_pFModSound = nullptr;
    }
    // Event projects go with the kit as well: their assets forget them.
    for (DesignerAsset* pAsset = m_pHeadDesignerAsset; pAsset != nullptr; pAsset = pAsset->m_pNextDesignerAsset)
        pAsset->DropProject();
    // Releasing the event system takes the FMOD system under it along, so m_pSystem is merely
    // cleared.
    if (m_pEventSystem != nullptr)
        m_pEventSystem->release();
    m_pEventSystem = nullptr;
    m_pSystem = nullptr;
    delete[] m_pChannels;
    delete[] m_pFreeChannels;
    delete[] m_pStreams;
    delete[] m_pFreeStreams;
    m_pChannels = nullptr;
    m_pFreeChannels = nullptr;
    m_pStreams = nullptr;
    m_pFreeStreams = nullptr;
    m_numFreeChannels = 0;
    m_numFreeStreams = 0;
    m_maxChannels = 0;
    m_maxStreams = 0;
    // The list holds root groups; deleting a root deletes its children through the destructor.
    for (int i = m_SoundMixGroups.GetSize() - 1; i >= 0; --i)
        delete m_SoundMixGroups.Remove(i);
    m_BlendingGroups.Clear();
    m_DefaultSoundMixGroup = nullptr;
    m_pFindCache = nullptr;
}

void SoundManager::Tick(float deltaSeconds)
{
    // A pause still in force when the normal tick runs is undone here, whatever its depth;
    // PauseTick leaves it alone. Each call lowers the depth by one, which ends the loop, and the
    // last one also starts the resumes and the starvation watch.
    while (m_AllSoundsPaused > 0)
        PauseAllSounds(0, 0.0f, 0);
    WorkerTick(deltaSeconds);
}

void SoundManager::PauseTick(float deltaSeconds) { WorkerTick(deltaSeconds); }

void SoundManager::WorkerTick(float deltaSeconds)
{
    ProfilerTimer_Scope timer("SoundManager\\Tick");
    // The order counts. The listener is placed before the kit's update so that distances use this
    // frame's camera, and the update comes before the steps below because its callbacks close
    // channels and leave streams behind for FlushAbandonedStreams.
    TickAfterMainCamera();
    Matrix              cameraMatrix;
    if (GetMainCameraMatrix(&cameraMatrix))
        UpdateListener(&cameraMatrix);
    if (m_pEventSystem != nullptr)
        m_pEventSystem->update();
    FlushAbandonedStreams();
    ProcessDelayedFadeIns(deltaSeconds);
    ProcessFadeSounds(deltaSeconds);
    ProcessPauseSounds(deltaSeconds);
    ProcessBlending(deltaSeconds);
    ProcessLoadingStreams();
    StreamWatch();
    // Runs on below zero; StreamWatch asks just whether it is positive.
    m_UnpausedTimer -= deltaSeconds;
    UpdateStreamCounters();
}

// "MainCamera" places viewport 0's camera in its own tick; a manager ticked before it would hear from
// where the camera stood a frame ago. Each level brings a new camera entity, so this is asked every
// frame; once the manager ticks after it, the dependency costs one look-up.
void SoundManager::TickAfterMainCamera()
{
    SceneManager* pScene = SceneManager::Instance();
    EntityHandle* pCamera = pScene->GetEntityFromLookup("MainCamera");
    if (pCamera == nullptr || pCamera->m_pEntity == nullptr || pCamera->m_pEntity == this)
        return;
    if (pCamera->m_pEntity->GetTickOrder() < GetTickOrder())
        return;
    // The dependency is made between handles, so the manager must find itself through its own id
    // first; if the handle does not lead back here, nothing is linked.
    EntityHandle* pOwn = SceneAsset::GetEntityHandle(GetEntityID());
    if (pOwn != nullptr && pOwn->m_pEntity == this)
        pScene->CreateDependency(pCamera, pOwn);
}

// Returns 1 and fills pOut, or returns 0 and leaves it as it was when there is no viewport or no
// camera. Callers must test the result, since their matrix has no meaning otherwise.
int SoundManager::GetMainCameraMatrix(Matrix* pOut)
{
    // Before the game root makes its viewport there is no camera to hear from.
    SceneManager* pScene = SceneManager::Instance();
    if (pScene->GetNumViewports() == 0)
        return 0;
    IViewport* pViewport = pScene->GetIViewport(0u);
    Camera*    pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pCamera == nullptr)
        return 0;
    *pOut = pCamera->GetWorldMatrix();
    return 1;
}

void SoundManager::UpdateListener(const Matrix* pWorldMatrix)
{
    Vector up, forward, pos;
    // Row 1 of the world matrix is the up axis, row 2 the forward axis and row 3 the position. The
    // position is kept even without a kit; the velocity is passed as null.
    pWorldMatrix->GetRow(1, &up);
    pWorldMatrix->GetRow(2, &forward);
    pWorldMatrix->GetRow(3, &pos);
    m_ListenerPosition = pos;
    if (m_pEventSystem == nullptr)
        return;
    FMOD_VECTOR fPos = {pos.GetX(), pos.GetY(), pos.GetZ()};
    FMOD_VECTOR fForward = {forward.GetX(), forward.GetY(), forward.GetZ()};
    FMOD_VECTOR fUp = {up.GetX(), up.GetY(), up.GetZ()};
    FMOD_RESULT result = m_pEventSystem->set3DListenerAttributes(0, &fPos, nullptr, &fForward, &fUp);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::set3DListenerAttributes() failed");
}

// Appends a channel to a list whose head and tail belong to the caller. The links sit in the
// channel itself, so a channel can be on one such list at a time, that of the asset it plays.
void SoundManager::AddClientChannel(Channel** ppHead, Channel** ppTail, Channel* pChannel)
{
    pChannel->pNextClientChannel = nullptr;
    pChannel->pPrevClientChannel = *ppTail;
    if (*ppTail != nullptr)
        (*ppTail)->pNextClientChannel = pChannel;
    else
        *ppHead = pChannel;
    *ppTail = pChannel;
}

void SoundManager::RemoveClientChannel(Channel** ppHead, Channel** ppTail, Channel* pChannel)
{
    // The comparison with the head, and with the tail below, covers a channel that is not on this
    // list: its links are null, but the list's ends must stay as they are.
    if (pChannel->pPrevClientChannel != nullptr)
        pChannel->pPrevClientChannel->pNextClientChannel = pChannel->pNextClientChannel;
    else if (*ppHead == pChannel)
        *ppHead = pChannel->pNextClientChannel;
    if (pChannel->pNextClientChannel != nullptr)
        pChannel->pNextClientChannel->pPrevClientChannel = pChannel->pPrevClientChannel;
    else if (*ppTail == pChannel)
        *ppTail = pChannel->pPrevClientChannel;
    pChannel->pNextClientChannel = nullptr;
    pChannel->pPrevClientChannel = nullptr;
}

// Appends the data to the list that Uninitialize walks to release the sounds of waves still
// loaded. The list does not own the data; UnregisterWavAsset has to take it off before it is
// freed.
void SoundManager::RegisterWavAssetData(WavAssetData* pData)
{
    pData->m_pNextWavAssetData = nullptr;
    pData->m_pPrevWavAssetData = m_pTailWavAssetData;
    if (m_pTailWavAssetData != nullptr)
        m_pTailWavAssetData->m_pNextWavAssetData = pData;
    else
        m_pHeadWavAssetData = pData;
    m_pTailWavAssetData = pData;
}

// Registered projects are told through DropProject when the kit goes, so an asset must be
// unregistered before it is destroyed.
void SoundManager::RegisterDesignerAsset(DesignerAsset* pAsset)
{
    pAsset->m_pNextDesignerAsset = nullptr;
    pAsset->m_pPrevDesignerAsset = m_pTailDesignerAsset;
    if (m_pTailDesignerAsset != nullptr)
        m_pTailDesignerAsset->m_pNextDesignerAsset = pAsset;
    else
        m_pHeadDesignerAsset = pAsset;
    m_pTailDesignerAsset = pAsset;
}

void SoundManager::UnregisterDesignerAsset(DesignerAsset* pAsset)
{
    // A second call for the same asset changes nothing: its links are null by then and the ends no
    // longer point to it.
    if (pAsset->m_pPrevDesignerAsset != nullptr)
        pAsset->m_pPrevDesignerAsset->m_pNextDesignerAsset = pAsset->m_pNextDesignerAsset;
    else if (m_pHeadDesignerAsset == pAsset)
        m_pHeadDesignerAsset = pAsset->m_pNextDesignerAsset;
    if (pAsset->m_pNextDesignerAsset != nullptr)
        pAsset->m_pNextDesignerAsset->m_pPrevDesignerAsset = pAsset->m_pPrevDesignerAsset;
    else if (m_pTailDesignerAsset == pAsset)
        m_pTailDesignerAsset = pAsset->m_pPrevDesignerAsset;
    pAsset->m_pNextDesignerAsset = nullptr;
    pAsset->m_pPrevDesignerAsset = nullptr;
}

void SoundManager::UnregisterWavAsset(WavAssetData* pData)
{
    if (pData->m_pPrevWavAssetData != nullptr)
        pData->m_pPrevWavAssetData->m_pNextWavAssetData = pData->m_pNextWavAssetData;
    else if (m_pHeadWavAssetData == pData)
        m_pHeadWavAssetData = pData->m_pNextWavAssetData;
    if (pData->m_pNextWavAssetData != nullptr)
        pData->m_pNextWavAssetData->m_pPrevWavAssetData = pData->m_pPrevWavAssetData;
    else if (m_pTailWavAssetData == pData)
        m_pTailWavAssetData = pData->m_pPrevWavAssetData;
    pData->m_pNextWavAssetData = nullptr;
    pData->m_pPrevWavAssetData = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Channels and handles

bool SoundManager::IsChannelOpen(const Channel* pChannel) const
{
    // A channel is open while it is on the active list. A channel that is alone on the list has
    // two null links, so the head has to be compared as well.
    return pChannel->pNextActiveChannel != nullptr || pChannel->pPrevActiveChannel != nullptr ||
           m_pHeadActiveChannel == pChannel;
}

// Turns a handle back into its channel, or null when the sound is gone. With 7 index bits, handle
// 389 gives index 389 & 127 = 5 and use count 389 >> 7 = 3; channel 5 must be open and still at
// count 3. A slot that has been reused has another count, so an old handle does not reach the new
// sound until the count wraps round.
SoundManager::Channel* SoundManager::HandleToChannel(unsigned int hSound) const
{
    if (hSound == 0 || m_pChannels == nullptr)
        return nullptr;
    unsigned int index = hSound & ((1u << m_numChannelIndexBits) - 1);
    // The bits can express more than the pool has: with 100 channels, 7 bits reach 127.
    if (index >= m_maxChannels)
        return nullptr;
    Channel* pChannel = &m_pChannels[index];
    if (!IsChannelOpen(pChannel) || pChannel->useCount != (hSound >> m_numChannelIndexBits))
        return nullptr;
    return pChannel;
}

unsigned int SoundManager::ChannelToHandle(const Channel* pChannel) const
{
    // Channel 5 at use count 3 with 7 index bits gives 5 | 3 << 7 = 389. The count is at least 1
    // once a channel has been opened, so the handle of channel 0 is not 0, the value for no sound.
    return (unsigned int)(pChannel - m_pChannels) | (pChannel->useCount << m_numChannelIndexBits);
}

// The volume the caller asked for, before mix group factors; 0 for a handle that no longer
// resolves. Fades work on this value so that group factors do not pile up.
float SoundManager::GetCallVolume(unsigned int hSound) const
{
    Channel* pChannel = HandleToChannel(hSound);
    float    volume = 0.0f;
    if (pChannel != nullptr)
        m_VolumesHash.Get(pChannel, &volume);
    return volume;
}

unsigned int SoundManager::PlaySound(const char* pAssetName, const SoundParams* pParams)
{
    Database* pDatabase = Core::GetDatabase();
    AssetHandle* pHandle = nullptr;
    // A wave is looked for first, so it wins over an event project of the same name.
    if (pDatabase != nullptr && pDatabase->DoesHandleExist(pAssetName, WavAsset::Type.Id))
        pHandle = pDatabase->GetAssetHandle(pAssetName, WavAsset::Type.Id, 1);
    else if (pDatabase != nullptr && pDatabase->DoesHandleExist(pAssetName, DesignerAsset::Type.Id))
        pHandle = pDatabase->GetAssetHandle(pAssetName, DesignerAsset::Type.Id, 1);
    VX_ASSERT(pHandle != nullptr, "Sound asset (%s) not available", pAssetName);
    if (pHandle == nullptr)
        return 0;
    return PlaySound(pHandle, pParams);
}

unsigned int SoundManager::PlaySound(AssetHandle* pAssetHandle, const SoundParams* pParams)
{
    ProfilerTimer_Scope timer("SoundManager\\PlaySound");
    // Without a sound system (no kit at all) nothing plays.
    if (pAssetHandle == nullptr || m_pSystem == nullptr)
        return 0;
    if (g_Audio_SkipWalkAudio.GetValue() && strcmp(pAssetHandle->GetName(), "CRE_WALK") == 0)
        return 0;
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "PlaySound: %s --Open Channels: %i\n", pAssetHandle->GetName(),
                     (int)m_numFreeChannels);
    // A private copy, since is3D and volume are changed below. Null parameters mean the manager's
    // defaults.
    SoundParams params = pParams != nullptr ? *pParams : m_defaultSoundParams;
    WavAssetData* pData = nullptr;
    if (pAssetHandle->GetType() == WavAsset::Type.Id && pAssetHandle->GetAssetPointer() != nullptr)
    {
        pData = static_cast<WavAsset*>(pAssetHandle->GetAssetPointer())->GetWavData();
        // Whether a sound is 3D is decided by the asset and overrides the caller's is3D.
        params.is3D = pData != nullptr ? pData->Is3D() : 0;
    }
    else if (pAssetHandle->GetType() == DesignerAsset::Type.Id && pAssetHandle->GetAssetPointer() != nullptr)
    {
        DesignerAsset* pProject = static_cast<DesignerAsset*>(pAssetHandle->GetAssetPointer());
        int            index = params.designerEventName != nullptr && params.designerEventName[0] != '\0'
                                   ? pProject->GetEventIndex(params.designerEventName)
                                   : params.designerEventIndex;
        if (index >= 0 && index < pProject->GetNumEvents())
            params.is3D = pProject->Is3D(index);
    }
    else
        params.is3D = 0;

    // Two volumes are kept apart: the caller's goes into m_VolumesHash, the product with the mix
    // group factors into the channel. A call volume of 0.8 in a group at 0.5 plays at 0.4 and can
    // be worked out anew when the group changes.
    float callVolume = params.volume;
    float volumeFactor = 1.0f, reverbLevel = 0.0f;
    GetSoundModifiers(pAssetHandle, &volumeFactor, &reverbLevel);
    params.volume = callVolume * volumeFactor;

    Channel* pChannel = OpenChannel(pAssetHandle, params);
    if (pChannel == nullptr)
        return 0;
    m_VolumesHash.Add(pChannel, callVolume);
    unsigned int handle = ChannelToHandle(pChannel);
    // A stream that opens in the background has no sound to play yet. The channel is already open
    // and has its handle, so the caller can stop or pause it; ProcessLoadingStreams starts it when
    // the kit reports the stream ready. Streams with m_SyncPrime are opened blocking and start at
    // once below.
    if (pData != nullptr && pData->IsStreaming() && !pData->m_SyncPrime)
    {
        LoadingStream loading;
        loading.m_SoundParams = params;
        loading.m_pStream = pChannel->pHeadChannelStream;
        VX_ASSERT(loading.m_pStream != nullptr && loading.m_pStream->pClientChannel == pChannel,
                  "WhoA! data not set up right for stream");
        m_LoadingStreams.Add(loading);
        AddToPauseIfNeeded(handle, pAssetHandle);
        return handle;
    }
    // Started before the pause check, because pausing acts on the kit's channel or event, and a
    // wave's channel exists only from here on.
    StartChannel(pChannel);
    AddToPauseIfNeeded(handle, pAssetHandle);
    SetSoundEffectLevel(handle, reverbLevel, m_CurrentReverbIndex);
    return handle;
}

// Reserves a channel and fills it in without starting it. The checks of asset, event index and
// pool come before a slot is taken, so those early returns change nothing; a stream that then
// cannot be opened is undone by hand.
SoundManager::Channel* SoundManager::OpenChannel(AssetHandle* pAssetHandle, const SoundParams& soundParams)
{
    if (pAssetHandle == nullptr || pAssetHandle->GetAssetPointer() == nullptr)
        return nullptr;
    WavAssetData*  pData = nullptr;
    DesignerAsset* pProject = nullptr;
    int            eventIndex = -1;
    if (pAssetHandle->GetType() == WavAsset::Type.Id)
    {
        pData = static_cast<WavAsset*>(pAssetHandle->GetAssetPointer())->GetWavData();
        if (pData == nullptr)
            return nullptr;
    }
    else if (pAssetHandle->GetType() == DesignerAsset::Type.Id)
    {
        pProject = static_cast<DesignerAsset*>(pAssetHandle->GetAssetPointer());
        eventIndex = soundParams.designerEventName != nullptr && soundParams.designerEventName[0] != '\0'
                         ? pProject->GetEventIndex(soundParams.designerEventName)
                         : soundParams.designerEventIndex;
        if (eventIndex < 0 || eventIndex >= pProject->GetNumEvents())
            return nullptr;
    }
    else
        return nullptr;
    // No playing sound is given up for a new one: with the pool empty the request fails, and
    // PlaySound returns 0.
    if (m_numFreeChannels == 0)
        return nullptr;

    Channel* pChannel = m_pFreeChannels[--m_numFreeChannels];
    pChannel->pNextActiveChannel = nullptr;
    pChannel->pPrevActiveChannel = m_pTailActiveChannel;
    if (m_pTailActiveChannel != nullptr)
        m_pTailActiveChannel->pNextActiveChannel = pChannel;
    else
        m_pHeadActiveChannel = pChannel;
    m_pTailActiveChannel = pChannel;
    // The mask cuts the count to the bits a handle has for it. With a single channel there are 0
    // index bits and 32 count bits, and shifting a 32-bit one by 32 is undefined, hence the
    // special case.
    unsigned int useCountMask = m_numChannelUseCountBits >= 32 ? 0xFFFFFFFFu : (1u << m_numChannelUseCountBits) - 1;
    // Each opening raises the count, which makes handles from the slot's earlier sounds fail. On
    // wrapping to 0 it skips to 1, since channel 0 with count 0 would make the handle 0.
    pChannel->useCount = (pChannel->useCount + 1) & useCountMask;
    if (pChannel->useCount == 0)
        pChannel->useCount = 1;
    pChannel->bIsClosing = 0;
    pChannel->bFModPlaybackStopped = 0;
    pChannel->pAssetHandle = pAssetHandle;
    pChannel->assetType = pAssetHandle->GetType();
    pChannel->pHeadChannelStream = nullptr;
    pChannel->pTailChannelStream = nullptr;
    pChannel->soundParams = soundParams;
    pChannel->fmodMode = soundParams.is3D ? (FMOD_3D | FMOD_3D_CUSTOMROLLOFF) : FMOD_2D;
    pChannel->fmodLoopCount = 0;
    pChannel->softIterations = 1;
    pChannel->wavData.pWavAssetData = nullptr;
    pChannel->wavData.pFModChannel = nullptr;
    memset(&pChannel->designerData, 0, sizeof(pChannel->designerData));
    pChannel->designerData.eventIndex = -1;
    if (pProject != nullptr)
    {
        // An event chooses its waves while playing, through SoundDefCreate, so no wave or stream
        // is attached here.
        OpenEventChannel(pChannel, pProject, eventIndex);
        return pChannel;
    }

    pChannel->wavData.pWavAssetData = pData;
    pChannel->wavData.pFModChannel = nullptr;
    pData->AddClientChannel(pChannel);
    if (pData->IsStreaming())
    {
        if (OpenStream(pData, pChannel) == nullptr)
        {
            // The channel was appended a moment ago and is the tail, so taking it off means
            // clearing its predecessor's link, or the head when it was alone. The slot then goes
            // back on the stack and the play fails.
            if (pChannel->pPrevActiveChannel != nullptr)
                pChannel->pPrevActiveChannel->pNextActiveChannel = nullptr;
            else
                m_pHeadActiveChannel = nullptr;
            m_pTailActiveChannel = pChannel->pPrevActiveChannel;
            pChannel->pPrevActiveChannel = nullptr;
            pData->RemoveClientChannel(pChannel);
            m_pFreeChannels[m_numFreeChannels++] = pChannel;
            return nullptr;
        }
    }
    // loopCount counts plays, 0 meaning without end. A non-streamed hardware wave either loops in
    // the kit or is played once and restarted by EndOfPlay while softIterations lasts. Other waves
    // loop in the kit, whose count is of repeats: 3 plays become a loop count of 2, and 0 becomes
    // -1, endless.
    if (pData->IsHardware() && !pData->IsStreaming())
    {
        if (soundParams.loopCount == 0)
            pChannel->fmodMode |= FMOD_LOOP_NORMAL;
        else
        {
            pChannel->fmodMode |= FMOD_LOOP_OFF;
            pChannel->softIterations = soundParams.loopCount;
        }
    }
    else
    {
        pChannel->fmodMode |= FMOD_LOOP_NORMAL;
        pChannel->fmodLoopCount = soundParams.loopCount > 0 ? soundParams.loopCount - 1 : -1;
    }
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "fmodChannelCleared\n");
    return pChannel;
}

// Starts a channel that OpenChannel filled in, and is called again by EndOfPlay for each software
// repeat. It reads its settings from soundParams, so a volume or position changed there before the
// start takes effect now.
void SoundManager::StartChannel(Channel* pChannel)
{
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "STARTCHANNEL\n");
    if (pChannel->assetType == DesignerAsset::Type.Id)
    {
        StartEventChannel(pChannel);
        return;
    }
    // EndOfPlay clears the pointer before a repeat, so a kit channel still set here would mean
    // starting on top of a playing one.
    VX_ASSERT(pChannel->wavData.pFModChannel == nullptr, "SoundManager::StartChannel() - attempt to restart channel");
    WavAssetData* pData = pChannel->wavData.pWavAssetData;
    // A streamed wave plays from the channel's own stream, other waves from the sub-sound that
    // channels of the same wave share.
    FMOD::Sound*  pSound =
        pChannel->pHeadChannelStream != nullptr ? pChannel->pHeadChannelStream->pFModStream : pData->m_pFModSubSound;
    if (pSound == nullptr || m_pSystem == nullptr)
        return;
    pSound->setMode(pChannel->fmodMode);
    FMOD::Channel* pFModChannel = nullptr;
    // Started paused, so that callback, loop count, position, volume and reverb are in place
    // before the first sample is heard; setPaused(false) at the end lets it go.
    FMOD_RESULT    result = m_pSystem->playSound(FMOD_CHANNEL_FREE, pSound, true, &pFModChannel);
    VX_ASSERT(result == FMOD_OK, "FMOD::System::playSound() failed\n");
    if (result != FMOD_OK || pFModChannel == nullptr)
        return;
    pChannel->wavData.pFModChannel = pFModChannel;
    const SoundParams& p = pChannel->soundParams;
    // The end callback gets the kit's channel; this user data is its way back to ours.
    result = pFModChannel->setUserData(pChannel);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setUserData() failed\n");
    result = pFModChannel->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, FModChannelCallback, 0);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setCallback() failed\n");
    // The mask routes the sound to the speakers of the chosen remotes; CloseChannel sets it back
    // to 0, as the kit reuses its channels.
    if (p.wiimoteMask != 0)
    {
        result = FMOD_Channel_SetControllerSpeaker(pFModChannel, p.wiimoteMask);
        VX_ASSERT(result == FMOD_OK, "FMOD_Channel_SetControllerSPeaker() failed\n");
    }
    result = pFModChannel->setMode(pChannel->fmodMode);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setMode() failed");
    result = pFModChannel->setLoopCount(pChannel->fmodLoopCount);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setLoopCount() failed");
    result = pFModChannel->setPriority(p.priority);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setPriority() failed");
    if (p.is3D)
    {
        FMOD_VECTOR pos = {p.pos.GetX(), p.pos.GetY(), p.pos.GetZ()};
        pFModChannel->set3DAttributes(&pos, nullptr);
        pFModChannel->set3DDopplerLevel(p.dopplerLevel);
    }
    else
    {
        result = pFModChannel->setPan(p.pan);
        VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setPan() failed");
    }
    result = pFModChannel->setVolume(p.volume);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setVolume() failed");
    for (unsigned int i = 0; i < 2; ++i)
    {
        FMOD_REVERB_CHANNELPROPERTIES props;
        PrepareFModReverbChannelProperties(i, p.effectLevel[i], &props);
        pFModChannel->setReverbProperties(&props);
    }
    result = pFModChannel->setPaused(false);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setPaused() failed");
}

// Tells by address whether a pointer is one of the manager's channels. The callbacks use it
// because a kit channel's user data can also be an event.
bool SoundManager::IsInPool(const void* p) const
{
    return m_pChannels != nullptr && p >= (const void*)m_pChannels && p < (const void*)(m_pChannels + m_maxChannels);
}

// Gives an event asset's channel its own event instance, wires the callback to the channel and
// copies the parameters over. The event is left unstarted for StartEventChannel.
void SoundManager::OpenEventChannel(Channel* pChannel, DesignerAsset* pProject, int eventIndex)
{
    const SoundParams& p = pChannel->soundParams;
    pChannel->designerData.pDesignerAsset = pProject->GetMyPtr();
    pChannel->designerData.eventIndex = eventIndex;
    pChannel->designerData.m_pLastWavAsset = nullptr;
    pProject->AddClientChannel(pChannel);
    // Repeats of an event are done by EndOfPlay restarting it: loopCount 3 gives 3 plays, 0 gives
    // -1, which does not run out.
    pChannel->softIterations = p.loopCount > 0 ? p.loopCount : -1;
    FMOD::Event* pEvent = pProject->MakeEventInstance(eventIndex);
    pChannel->designerData.pFModEvent = pEvent;
    pChannel->designerData.bHasPlayedASound_Hack = 0;
    if (pEvent == nullptr)
        return;
    // Both FModEventCallback and the rolloff callback come from the event to the channel through
    // this user data.
    FMOD_RESULT result = pEvent->setUserData(pChannel);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setUserData() failed\n");
    result = pEvent->setCallback(FModEventCallback, pChannel);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setCallback() failed\n");
    unsigned int mode = pChannel->fmodMode;
    int          oneShot = 1;
    int          priority = p.priority;
    result = pEvent->setPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setPropertyByIndex() failed\n");
    result = pEvent->setPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setPropertyByIndex() failed\n");
    result = pEvent->setPropertyByIndex(FMOD_EVENTPROPERTY_PRIORITY, &priority);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setPropertyByIndex() failed\n");
    if (p.is3D)
    {
        FMOD_VECTOR pos = {p.pos.GetX(), p.pos.GetY(), p.pos.GetZ()};
        result = pEvent->set3DAttributes(&pos, nullptr, nullptr);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::set3DAttributes() failed");
        float doppler = p.dopplerLevel;
        result = pEvent->setPropertyByIndex(FMOD_EVENTPROPERTY_3D_DOPPLERSCALE, &doppler);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::setPropertyByIndex() failed\n");
    }
    result = pEvent->setVolume(p.volume);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setVolume() failed");
}

void SoundManager::StartEventChannel(Channel* pChannel)
{
    FMOD::Event* pEvent = pChannel->designerData.pFModEvent;
    if (pEvent == nullptr || pEvent->start() != FMOD_OK)
        return;
    // Starting may have ended the sound already (a callback closed it): nothing more to set then.
    if (!IsChannelOpen(pChannel) || pChannel->designerData.pFModEvent != pEvent)
        return;
    for (unsigned int i = 0; i < 2; ++i)
    {
        FMOD_REVERB_CHANNELPROPERTIES props;
        PrepareFModReverbChannelProperties(i, pChannel->soundParams.effectLevel[i], &props);
        FMOD_RESULT result = pEvent->setReverbProperties(&props);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::setReverbProperties() failed");
    }
    int         oneShot = 1;
    FMOD_RESULT result = pEvent->setPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::setPropertyByIndex() failed\n");
}

// Ends a sound and returns its slot. The handle must still resolve while RemoveLoadingStream runs,
// and the streams must still know the channel, so that call comes before the streams are closed
// and the channel unlinked. Tables keyed by handle or channel are cleaned afterwards, because the
// slot will serve another sound.
void SoundManager::CloseChannel(Channel* pChannel)
{
    static int s_Entered = 0;
    VX_ASSERT(s_Entered == 0, "SoundManager::CloseChannel() reentered");
    if (!IsChannelOpen(pChannel))
        return;
    ++s_Entered;
    // Stopping can bring an end callback in the middle of this function. The flag keeps EndOfPlay
    // and FModEventCallback from closing the channel a second time, and it stays set until
    // OpenChannel reuses the slot.
    pChannel->bIsClosing = 1;
    // A local copy, since EndOfPlay clears the member when that callback arrives.
    FMOD::Channel* pFModChannel = pChannel->wavData.pFModChannel;
    if (pChannel->soundParams.wiimoteMask != 0 && pFModChannel != nullptr)
    {
        FMOD_RESULT result = FMOD_Channel_SetControllerSpeaker(pFModChannel, 0);
        VX_ASSERT(result == FMOD_OK || pChannel->bFModPlaybackStopped, "FMOD_Channel_SetControllerSPeaker() failed\n");
    }
    bool isEvent = pChannel->assetType == DesignerAsset::Type.Id;
    // bFModPlaybackStopped is already set when the kit reported the end itself; the kit channel
    // may then belong to another sound and must not be stopped.
    if (!pChannel->bFModPlaybackStopped)
    {
        pChannel->bFModPlaybackStopped = 1;
        if (!isEvent && pFModChannel != nullptr)
        {
            FMOD_RESULT result = pFModChannel->stop();
            VX_ASSERT(result == FMOD_OK, "FMOD::Channel::stop() failed");
        }
    }
    // An event is stopped even when it ended by itself: stopping gives its sounds back and frees it.
    if (isEvent && pChannel->designerData.pFModEvent != nullptr)
    {
        AssetHandle* pLastWav = pChannel->designerData.m_pLastWavAsset;
        // The event may still be using its last wave while it stops, so that asset has to stay
        // loaded until after the stop.
        VX_ASSERT(pLastWav == nullptr || pLastWav->GetAssetPointer() != nullptr,
                  "Designer stopping and trying to close wav that is already unloaded %s:%s",
                  pChannel->pAssetHandle->GetName(), pLastWav != nullptr ? pLastWav->GetName() : "");
        FMOD::Event* pEvent = pChannel->designerData.pFModEvent;
        FMOD_RESULT  result = pEvent->stop(true);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::stop() failed");
        pChannel->designerData.pFModEvent = nullptr;
    }
    unsigned int handle = ChannelToHandle(pChannel);
    RemoveLoadingStream(handle);
    // CloseStream takes the stream off the front of this list, so the loop moves on by itself.
    // Inside a kit callback it merely detaches the stream, and FlushAbandonedStreams frees the
    // slot.
    while (pChannel->pHeadChannelStream != nullptr)
        CloseStream(pChannel->pHeadChannelStream);

    if (pChannel->pPrevActiveChannel != nullptr)
        pChannel->pPrevActiveChannel->pNextActiveChannel = pChannel->pNextActiveChannel;
    else
        m_pHeadActiveChannel = pChannel->pNextActiveChannel;
    if (pChannel->pNextActiveChannel != nullptr)
        pChannel->pNextActiveChannel->pPrevActiveChannel = pChannel->pPrevActiveChannel;
    else
        m_pTailActiveChannel = pChannel->pPrevActiveChannel;
    pChannel->pNextActiveChannel = nullptr;
    pChannel->pPrevActiveChannel = nullptr;
    // useCount is kept as it is; the next opening raises it, and until then the closed channel
    // fails HandleToChannel's test.
    m_pFreeChannels[m_numFreeChannels++] = pChannel;

    if (pChannel->wavData.pWavAssetData != nullptr)
        pChannel->wavData.pWavAssetData->RemoveClientChannel(pChannel);
    if (pChannel->designerData.pDesignerAsset != nullptr)
        pChannel->designerData.pDesignerAsset->RemoveClientChannel(pChannel);
    pChannel->wavData.pWavAssetData = nullptr;
    pChannel->designerData.pDesignerAsset = nullptr;
    pChannel->designerData.m_pLastWavAsset = nullptr;
    pChannel->wavData.pFModChannel = nullptr;
    // Keyed by the channel's address, so a leftover entry could be taken for the volume of the
    // next sound in this slot.
    m_VolumesHash.Remove(pChannel, nullptr, nullptr);
    if (m_PausedSounds.GetSize() > 0)
        RemovePausedSound(handle);
    RemoveFades(handle);
    --s_Entered;
}

bool SoundManager::IsSoundPlaying(unsigned int hSound) { return HandleToChannel(hSound) != nullptr; }

void SoundManager::StopSound(unsigned int hSound)
{
    Channel* pChannel = HandleToChannel(hSound);
    if (pChannel == nullptr)
        return;
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "StopSound called: %s\n", pChannel->pAssetHandle->GetName());
    CloseChannel(pChannel);
}

void SoundManager::StopSound(AssetHandle* pAssetHandle, int single)
{
    if (pAssetHandle == nullptr ||
        (pAssetHandle->GetType() != WavAsset::Type.Id && pAssetHandle->GetType() != DesignerAsset::Type.Id))
        return;
    // A delayed fade-in still waiting for this asset would otherwise start the sound after it was
    // stopped.
    RemoveDelayedFadeSound(pAssetHandle);
    Channel* pChannel = m_pHeadActiveChannel;
    while (pChannel != nullptr)
    {
        // Read before closing, which clears the channel's links.
        Channel* pNext = pChannel->pNextActiveChannel;
        if (pChannel->pAssetHandle == pAssetHandle)
        {
            unsigned int handle = ChannelToHandle(pChannel);
            RemoveFades(handle);
            RemovePausedSound(handle);
            CloseChannel(pChannel);
            // With single set, the oldest sound of the asset is the one that stops, as the active
            // list is in order of opening.
            if (single)
                break;
        }
        pChannel = pNext;
    }
}

// Stops the sounds of one event and leaves the project's other events playing. Wave channels have
// no pDesignerAsset and are passed over; the name has to equal GetEventName's exactly, letter case
// included.
void SoundManager::StopSoundEvent(AssetHandle* pAssetHandle, const char* pEventName)
{
    if (pAssetHandle == nullptr || pAssetHandle->GetType() != DesignerAsset::Type.Id || pEventName == nullptr)
        return;
    Channel* pChannel = m_pHeadActiveChannel;
    while (pChannel != nullptr)
    {
        Channel*       pNext = pChannel->pNextActiveChannel;
        DesignerAsset* pProject = pChannel->designerData.pDesignerAsset;
        if (pChannel->pAssetHandle == pAssetHandle && pProject != nullptr &&
            strcmp(pProject->GetEventName(pChannel->designerData.eventIndex), pEventName) == 0)
            CloseChannel(pChannel);
        pChannel = pNext;
    }
}

void SoundManager::StopAllSounds()
{
    // Closing takes the channel off the list, so the head is another channel each time until none
    // is left.
    while (m_pHeadActiveChannel != nullptr)
        CloseChannel(m_pHeadActiveChannel);
    FlushAbandonedStreams();
    // Closing the channels has already removed their own fades and pause records. What is kept by
    // asset, and the pause depth, has no channel to go with and is cleared here.
    m_PausedAssetsHash.Clear();
    m_NOTPausedStreamedAssetsHash.Clear();
    m_AllSoundsPaused = 0;
    m_NoNewSounds = 0;
    m_DelayedFadeIn.Clear();
    m_LoadingStreams.Clear();
}

// The oldest sound of the asset that is still open, or 0. A stream that is still loading counts as
// well.
unsigned int SoundManager::FindFirstActiveSound(AssetHandle* pAssetHandle)
{
    for (Channel* pChannel = m_pHeadActiveChannel; pChannel != nullptr; pChannel = pChannel->pNextActiveChannel)
        if (pChannel->pAssetHandle == pAssetHandle)
            return ChannelToHandle(pChannel);
    return 0;
}

void SoundManager::SetSoundPos(unsigned int hSound, const Vector* pPos)
{
    Channel* pChannel = HandleToChannel(hSound);
    if (pChannel == nullptr)
        return;
    // Stored even when nothing is playing yet, so that a stream still loading starts at the latest
    // position.
    pChannel->soundParams.pos = *pPos;
    FMOD_VECTOR pos = {pPos->GetX(), pPos->GetY(), pPos->GetZ()};
    if (pChannel->soundParams.is3D && pChannel->designerData.pFModEvent != nullptr)
    {
        FMOD_RESULT result = pChannel->designerData.pFModEvent->set3DAttributes(&pos, nullptr, nullptr);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::set3DAttributes() failed");
    }
    else if (pChannel->soundParams.is3D && pChannel->wavData.pFModChannel != nullptr)
        pChannel->wavData.pFModChannel->set3DAttributes(&pos, nullptr);
}

// The value goes to the kit as given, so multiplying in the mix group factors is left to the
// caller, and the entry in m_VolumesHash is not changed. Keeping it in soundParams lets a channel
// without a kit object yet start at this volume.
void SoundManager::SetSoundVolume(unsigned int hSound, float volume)
{
    Channel* pChannel = HandleToChannel(hSound);
    if (pChannel == nullptr)
        return;
    pChannel->soundParams.volume = volume;
    if (pChannel->designerData.pFModEvent != nullptr)
    {
        FMOD_RESULT result = pChannel->designerData.pFModEvent->setVolume(volume);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::setVolume() failed");
    }
    else if (pChannel->wavData.pFModChannel != nullptr)
    {
        FMOD_RESULT result = pChannel->wavData.pFModChannel->setVolume(volume);
        VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setVolume() failed");
    }
}

float SoundManager::GetSoundVolume(unsigned int hSound)
{
    Channel* pChannel = HandleToChannel(hSound);
    if (pChannel == nullptr)
        return 0.0f;
    if (pChannel->designerData.pFModEvent != nullptr)
    {
        float       volume = 0.0f;
        FMOD_RESULT result = pChannel->designerData.pFModEvent->getVolume(&volume);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::getVolume() failed");
        return volume;
    }
    // Not started yet: the volume it will start with.
    if (pChannel->wavData.pFModChannel == nullptr)
        return pChannel->soundParams.volume;
    float       volume = 0.0f;
    FMOD_RESULT result = pChannel->wavData.pFModChannel->getVolume(&volume);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::getVolume() failed");
    return volume;
}

// Decides at the end of a play whether to repeat. With softIterations 3 the first end leaves 2 and
// restarts, the second leaves 1 and restarts, the third leaves 0 and closes, which makes 3 plays.
// A negative count is not touched and repeats until the sound is stopped.
void SoundManager::EndOfPlay(Channel* pChannel)
{
    if (pChannel->softIterations < 0 || (pChannel->softIterations > 0 && --pChannel->softIterations > 0))
    {
        pChannel->wavData.pFModChannel = nullptr;
        StartChannel(pChannel);
        return;
    }
    pChannel->bFModPlaybackStopped = 1;
    pChannel->wavData.pFModChannel = nullptr;
    // The callback comes before the close, so the handle it receives still resolves. If it stops
    // the sound itself, bIsClosing is set by then and the channel is not closed again.
    if (pChannel->soundParams.callbackFn != nullptr)
        pChannel->soundParams.callbackFn(ChannelToHandle(pChannel), pChannel->soundParams.callbackParam);
    if (!pChannel->bIsClosing)
        CloseChannel(pChannel);
}

FMOD_RESULT SoundManager::FModChannelCallback(FMOD::Channel* pFModChannel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
{
    SoundManager*      pManager = Manager();
    SoundCallbackScope scope(pManager);
    if (type != FMOD_CHANNEL_CALLBACKTYPE_END || pManager == nullptr)
        return FMOD_OK;
    void*       pUserData = nullptr;
    FMOD_RESULT result = pFModChannel->getUserData(&pUserData);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::getUserData() failed\n");
    Channel* pChannel = (Channel*)pUserData;
    // A kit channel playing for an event may carry other user data, so the pointer has to lie in
    // the pool and its channel has to be open before it is used.
    if (pChannel == nullptr || pChannel < pManager->m_pChannels || pChannel >= pManager->m_pChannels + pManager->m_maxChannels ||
        !pManager->IsChannelOpen(pChannel))
        return FMOD_OK;
    pManager->EndOfPlay(pChannel);
    return FMOD_OK;
}

float SoundManager::FModRolloffCallback(FMOD::Channel* pFModChannel, float distance)
{
    SoundManager*      pManager = Manager();
    SoundCallbackScope scope(pManager);
    void*              pUserData = nullptr;
    FMOD_RESULT        result = pFModChannel->getUserData(&pUserData);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::getUserData() failed\n");
    if (pManager == nullptr)
        return 1.0f;
    // A channel that plays for an event carries the event; the event carries the manager's channel.
    if (!pManager->IsInPool(pUserData) && FMOD::Event::Host_IsEvent(pUserData))
    {
        void* pEventData = nullptr;
        if (((FMOD::Event*)pUserData)->getUserData(&pEventData) == FMOD_OK)
            pUserData = pEventData;
    }
    // A sound that cannot be traced to a channel has no radii to go by and keeps full volume.
    if (!pManager->IsInPool(pUserData))
        return 1.0f;
    Channel* pChannel = (Channel*)pUserData;
    float radius = pChannel->soundParams.radius;
    float outer = pChannel->soundParams.outerRadius;
    // Equal or inverted radii have no slope: full volume up to the radius, silence beyond it.
    if (!(outer > radius))
        return distance <= radius ? 1.0f : 0.0f;
    // The factor is 1 up to the radius, 0 from the outer radius on, and a straight line between.
    // With radii 10 and 100, a distance of 55 gives t = 45 / 90 = 0.5 and a factor of 0.5.
    float t = (distance - radius) / (outer - radius);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return 1.0f - t;
}

FMOD_RESULT SoundManager::FModEventCallback(FMOD::Event* pEvent, FMOD_EVENT_CALLBACKTYPE type, void* pParam1,
                                            void* pParam2, void*)
{
    SoundManager*      pManager = Manager();
    SoundCallbackScope scope(pManager);
    if (pManager == nullptr || pEvent == nullptr)
        return FMOD_OK;
    void*       pUserData = nullptr;
    FMOD_RESULT result = pEvent->getUserData(&pUserData);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::getUserData() failed\n");
    if (!pManager->IsInPool(pUserData))
        return FMOD_OK;
    Channel* pChannel = (Channel*)pUserData;
    // CloseChannel clears pFModEvent, so a late message from an event the slot has given up is
    // dropped and does not touch the slot's next sound.
    if (!pManager->IsChannelOpen(pChannel) || pChannel->designerData.pFModEvent != pEvent)
        return FMOD_OK;
    switch (type)
    {
    case FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START:
        pChannel->designerData.bHasPlayedASound_Hack = 1;
        break;
    case FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED:
        // A stopped event is no end of the sound: no replay and no call back.
        if (pChannel->bIsClosing)
            pChannel->bFModPlaybackStopped = 1;
        else
            pManager->EndOfPlay(pChannel);
        break;
    case FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_CREATE:
    {
        FMOD_RESULT answer = FMOD_OK;
        // pParam1 is the sound definition's name and pParam2 the place for the sound. The answer
        // goes back to the kit, as FMOD_ERR_NOTREADY makes it ask again later.
        if (pParam2 != nullptr)
            pManager->SoundDefCreate(pChannel, (const char*)pParam1, (FMOD::Sound**)pParam2, &answer);
        return answer;
    }
    case FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_RELEASE:
        // A callback is running, so CloseStream detaches the stream here and leaves the release to
        // FlushAbandonedStreams. The loop has to end at once, since the stream's links are
        // cleared.
        for (Stream* pStream = pChannel->pHeadChannelStream; pStream != nullptr; pStream = pStream->pNextChannelStream)
            if (pStream->pFModStream == (FMOD::Sound*)pParam2)
            {
                pManager->CloseStream(pStream);
                break;
            }
        pChannel->designerData.m_pLastWavAsset = nullptr;
        // The event has let go of its sound, so the channel is closed too, unless CloseChannel
        // itself caused this message by stopping the event.
        if (!pChannel->bIsClosing)
            pManager->CloseChannel(pChannel);
        break;
    default:
        break;
    }
    return FMOD_OK;
}

// Finds the sound an event wants to play. The wave asset is looked up by file name without path or
// extension; the sound comes from the loaded wave or from a stream opened for this channel. A null
// sound with FMOD_OK means silence, and FMOD_ERR_NOTREADY means ask again.
void SoundManager::SoundDefCreate(Channel* pChannel, const char* pPath, FMOD::Sound** ppSound, FMOD_RESULT* pResult)
{
    *ppSound = nullptr;
    *pResult = FMOD_OK;
    // The wave's name: after the last separator, up to the first dot.
    const char* pStart = pPath != nullptr ? pPath : "";
    // A path such as music/level1/theme.wav leaves theme in name. Names longer than 63 characters
    // are cut.
    for (const char* p = pStart; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            pStart = p + 1;
    char   name[64];
    size_t length = 0;
    while (pStart[length] != '\0' && pStart[length] != '.' && length < sizeof(name) - 1)
    {
        name[length] = pStart[length];
        ++length;
    }
    name[length] = '\0';

    Database*     pDatabase = Core::GetDatabase();
    AssetHandle*  pHandle = nullptr;
    WavAssetData* pData = nullptr;
    if (pDatabase != nullptr && pDatabase->DoesHandleExist(name, WavAsset::Type.Id))
        pHandle = pDatabase->GetAssetHandle(name, WavAsset::Type.Id, 1);
    if (pHandle != nullptr)
    {
        pChannel->designerData.m_pLastWavAsset = pHandle;
        if (pHandle->GetAssetPointer() != nullptr)
            pData = static_cast<WavAsset*>(pHandle->GetAssetPointer())->GetWavData();
    }
    if (pData == nullptr)
    {
        VX_ASSERT(false, "Designer sound could not bind to wav asset \"%s\" (not loaded)", name);
        return;
    }
    if (!pData->IsStreaming())
    {
        *ppSound = pData->m_pFModSubSound;
        return;
    }
    // When the kit asks again after FMOD_ERR_NOTREADY, the stream opened for the first question is
    // found here, so the repeat does not take a second slot.
    for (Stream* pStream = pChannel->pHeadChannelStream; pStream != nullptr; pStream = pStream->pNextChannelStream)
        if (pStream->pWavAssetData == pData)
        {
            FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
            pStream->pFModStream->getOpenState(&state, nullptr, nullptr);
            if (state == FMOD_OPENSTATE_READY)
                *ppSound = pStream->pFModStream;
            else
                *pResult = FMOD_ERR_NOTREADY;
            return;
        }
    // No free slot has asserted already; the definition then stays silent rather than asking for ever.
    Stream* pStream = OpenStream(pData, pChannel);
    if (pStream == nullptr)
        return;
    *ppSound = pStream->pFModStream;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    pStream->pFModStream->getOpenState(&state, nullptr, nullptr);
    if (state != FMOD_OPENSTATE_READY)
        *pResult = FMOD_ERR_NOTREADY;
}

// ---------------------------------------------------------------------------------------------------
// Streams

bool SoundManager::IsStreamActive(const Stream* pStream) const
{
    return pStream->pNextActiveStream != nullptr || pStream->pPrevActiveStream != nullptr ||
           m_pHeadActiveStream == pStream;
}

bool SoundManager::IsStreaming(AssetHandle* pAssetHandle)
{
    if (pAssetHandle == nullptr || pAssetHandle->GetType() != WavAsset::Type.Id ||
        pAssetHandle->GetAssetPointer() == nullptr)
        return false;
    WavAssetData* pData = static_cast<WavAsset*>(pAssetHandle->GetAssetPointer())->GetWavData();
    return pData != nullptr && pData->IsStreaming();
}

// Gives a channel a stream on a wave's file and puts it on two lists, the manager's active streams
// and the channel's own. A slot is taken after the kit's stream exists, so the failures above it
// leave the pool as it was.
SoundManager::Stream* SoundManager::OpenStream(WavAssetData* pData, Channel* pClientChannel)
{
    if (g_Audio_ShowStreamDiagnostics.GetValue())
    {
        StatusPrintf(SU_Engine, SI_Info, "OpenStream(%s)\n", pData->GetName());
        DisplayStreams();
    }
    if (m_numFreeStreams == 0)
    {
        VX_ASSERT(false, "Attempting to play %s - all %d streaming channels are currently in use.", pData->GetName(),
                  (int)m_maxStreams);
        return nullptr;
    }
    if (!pData->IsStreaming() || pData->m_pStreamFilename == nullptr)
    {
        VX_ASSERT(false, "Attempting to play %s - wav asset is non-streaming", pData->GetName());
        return nullptr;
    }
    FMOD::Sound* pFModStream = nullptr;
    // A stream primed for this wave is used up: taking it out of the table makes the slot its
    // owner, and the next play has to open its own unless the wave is primed again.
    if (!m_PrimedStreamsHash.Remove(pData, nullptr, &pFModStream))
    {
        FMOD_CREATESOUNDEXINFO info;
        memset(&info, 0, sizeof(info));
        info.cbsize = 108;
        // The wave can be a piece of a larger file, so its offset and length go along with the
        // file name.
        info.length = pData->m_streamFileSize;
        info.fileoffset = pData->m_streamFileOffset;
        // With m_SyncPrime the call waits until the stream is open, and PlaySound starts it
        // straight away. Otherwise FMOD_NONBLOCKING returns at once and the open state has to be
        // polled.
        FMOD_MODE   mode = pData->m_SyncPrime ? FMOD_LOWMEM : (FMOD_LOWMEM | FMOD_NONBLOCKING);
        FMOD_RESULT result = m_pSystem != nullptr ? m_pSystem->createStream(pData->m_pStreamFilename, mode, &info, &pFModStream)
                                                  : FMOD_ERR_INVALID_HANDLE;
        if (result == FMOD_ERR_FORMAT)
        {
            VX_ASSERT(false, "Unstreamable audio format for WavAsset %s", pData->GetName());
            return nullptr;
        }
        if (result != FMOD_OK)
        {
            VX_ASSERT(result == FMOD_OK, "FMOD::System::createStream() failed\n");
            return nullptr;
        }
    }
    Stream* pStream = m_pFreeStreams[--m_numFreeStreams];
    pStream->pNextActiveStream = nullptr;
    pStream->pPrevActiveStream = m_pTailActiveStream;
    if (m_pTailActiveStream != nullptr)
        m_pTailActiveStream->pNextActiveStream = pStream;
    else
        m_pHeadActiveStream = pStream;
    m_pTailActiveStream = pStream;
    pStream->pNextChannelStream = nullptr;
    pStream->pPrevChannelStream = pClientChannel->pTailChannelStream;
    if (pClientChannel->pTailChannelStream != nullptr)
        pClientChannel->pTailChannelStream->pNextChannelStream = pStream;
    else
        pClientChannel->pHeadChannelStream = pStream;
    pClientChannel->pTailChannelStream = pStream;
    pStream->pClientChannel = pClientChannel;
    pStream->pWavAssetData = pData;
    pStream->pFModStream = pFModStream;
    return pStream;
}

// Detaches a stream from its channel and, if no kit callback is running, releases it. During a
// callback the release has to wait, so the slot stays on the active list with a null
// pClientChannel until FlushAbandonedStreams collects it.
void SoundManager::CloseStream(Stream* pStream)
{
    if (g_Audio_ShowStreamDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "CloseStream(%s)\n", pStream->pWavAssetData->GetName());
    VX_ASSERT(IsStreamActive(pStream), "Attempt to close a stream that is not active");
    VX_ASSERT(pStream->pNextChannelStream != pStream, "Stream links to self (channel)");
    Channel* pChannel = pStream->pClientChannel;
    if (pChannel != nullptr)
    {
        if (pStream->pPrevChannelStream != nullptr)
            pStream->pPrevChannelStream->pNextChannelStream = pStream->pNextChannelStream;
        else
            pChannel->pHeadChannelStream = pStream->pNextChannelStream;
        if (pStream->pNextChannelStream != nullptr)
            pStream->pNextChannelStream->pPrevChannelStream = pStream->pPrevChannelStream;
        else
            pChannel->pTailChannelStream = pStream->pPrevChannelStream;
    }
    pStream->pNextChannelStream = nullptr;
    pStream->pPrevChannelStream = nullptr;
    pStream->pClientChannel = nullptr;
    if (m_inFModCallbackCount == 0)
    {
        VX_ASSERT(pStream->pNextActiveStream != pStream, "Stream links to self (active)");
        if (pStream->pPrevActiveStream != nullptr)
            pStream->pPrevActiveStream->pNextActiveStream = pStream->pNextActiveStream;
        else
            m_pHeadActiveStream = pStream->pNextActiveStream;
        if (pStream->pNextActiveStream != nullptr)
            pStream->pNextActiveStream->pPrevActiveStream = pStream->pPrevActiveStream;
        else
            m_pTailActiveStream = pStream->pPrevActiveStream;
        pStream->pNextActiveStream = nullptr;
        pStream->pPrevActiveStream = nullptr;
        ReleaseStream(pStream->pFModStream);
        pStream->pFModStream = nullptr;
        pStream->pWavAssetData = nullptr;
        m_pFreeStreams[m_numFreeStreams++] = pStream;
    }
    if (g_Audio_ShowStreamDiagnostics.GetValue())
        DisplayStreams();
}

void SoundManager::FlushAbandonedStreams()
{
    VX_ASSERT(m_inFModCallbackCount == 0,
              "SoundManager::FlushAbandonedStreams() - cannot call this function during fmod callback");
    Stream* pStream = m_pHeadActiveStream;
    while (pStream != nullptr)
    {
        // Read first: a slot that is given back is zeroed, links included.
        Stream* pNext = pStream->pNextActiveStream;
        // A stream without a channel was closed during a callback; one with a channel is still in
        // use.
        if (pStream->pClientChannel == nullptr)
        {
            if (pStream->pPrevActiveStream != nullptr)
                pStream->pPrevActiveStream->pNextActiveStream = pStream->pNextActiveStream;
            else
                m_pHeadActiveStream = pStream->pNextActiveStream;
            if (pStream->pNextActiveStream != nullptr)
                pStream->pNextActiveStream->pPrevActiveStream = pStream->pPrevActiveStream;
            else
                m_pTailActiveStream = pStream->pPrevActiveStream;
            ReleaseStream(pStream->pFModStream);
            memset((void*)pStream, 0, sizeof(Stream));
            m_pFreeStreams[m_numFreeStreams++] = pStream;
        }
        pStream = pNext;
    }
}

void SoundManager::ReleaseStream(FMOD::Sound* pFModStream)
{
    if (pFModStream == nullptr)
        return;
    // The kit may still be opening or seeking the stream: it is released once it lets go, or after a
    // bounded wait (the kit can release a stream in any state), so a stuck drive cannot hang the game.
    const int kMaxWaitMs = 5000;
    // waited counts rounds and not measured time. Each round sleeps about 1 ms or longer, so the
    // limit of 5000 rounds is reached after some 5 seconds or more.
    for (int waited = 0;; ++waited)
    {
        FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
        pFModStream->getOpenState(&state, nullptr, nullptr);
        if (state == FMOD_OPENSTATE_READY || state == FMOD_OPENSTATE_ERROR)
            break;
        if (waited >= kMaxWaitMs)
        {
            StatusPrintf(SU_Engine, SI_Warning, "SoundManager: a stream still opening after %d ms is released\n",
                         kMaxWaitMs);
            break;
        }
        FileInputStream::HandleErrors();
        Thread::YieldCurrentThread();
        Thread::Sleep(1);
    }
    pFModStream->release();
}

// Opens a wave's stream ahead of time, so that a later OpenStream gets it ready to play. The call
// waits for the file, since FMOD_NONBLOCKING is left out. A primed stream takes no slot; it is
// owned by m_PrimedStreamsHash until OpenStream, UnprimeStream or Uninitialize takes it out.
void SoundManager::PrimeStream(WavAssetData* pData)
{
    if (pData == nullptr)
        return;
    if (g_Audio_ShowStreamDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "PrimeStream(%s) stream #%i\n", pData->GetName(),
                     m_PrimedStreamsHash.GetSize() + 1);
    if (!pData->IsStreaming() || pData->m_pStreamFilename == nullptr)
    {
        VX_ASSERT(false, "Attempting to prime %s - wav asset is non-streaming", pData->GetName());
        return;
    }
    // One primed stream per wave: priming again while the first is unused does nothing.
    if (m_PrimedStreamsHash.Exists(pData) || m_pSystem == nullptr)
        return;
    FMOD_CREATESOUNDEXINFO info;
    memset(&info, 0, sizeof(info));
    info.cbsize = 108;
    info.length = pData->m_streamFileSize;
    info.fileoffset = pData->m_streamFileOffset;
    FMOD::Sound* pStream = nullptr;
    FMOD_RESULT  result = m_pSystem->createStream(pData->m_pStreamFilename, FMOD_LOWMEM, &info, &pStream);
    if (result == FMOD_ERR_FORMAT)
    {
        VX_ASSERT(false, "Unstreamable audio format for WavAsset %s", pData->GetName());
        return;
    }
    if (result != FMOD_OK)
    {
        VX_ASSERT(result == FMOD_OK, "FMOD::System::createStream() failed\n");
        return;
    }
    m_PrimedStreamsHash.Add(pData, pStream);
}

// Releases the stream if no play has taken it yet. Once OpenStream has, it belongs to a slot and
// is not touched here.
void SoundManager::UnprimeStream(WavAssetData* pData)
{
    FMOD::Sound* pStream = nullptr;
    if (m_PrimedStreamsHash.Remove(pData, nullptr, &pStream))
    {
        ReleaseStream(pStream);
        if (g_Audio_ShowStreamDiagnostics.GetValue())
            StatusPrintf(SU_Engine, SI_Info, "UnPrime %s (Released)\n", pData->GetName());
    }
    else if (g_Audio_ShowStreamDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "UnPrime %s\n", pData->GetName());
}

void SoundManager::ProcessLoadingStreams()
{
    // Starting or closing a sound can remove entries, so the walk goes backwards, checks the index
    // again and works on a copy of the entry.
    for (int i = m_LoadingStreams.GetSize() - 1; i >= 0; --i)
    {
        if (i >= m_LoadingStreams.GetSize())
            continue;
        LoadingStream  entry = m_LoadingStreams[i];
        FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
        entry.m_pStream->pFModStream->getOpenState(&state, nullptr, nullptr);
        if (g_Audio_ShowStreamDiagnostics.GetValue())
            StatusPrintf(SU_Engine, SI_Info, "Processing Loadstream %s\n", entry.m_pStream->pWavAssetData->GetName());
        if (state == FMOD_OPENSTATE_READY)
        {
            // Taken off the list before PlayStream, which pauses the sound again if it was paused
            // while loading; with the entry still there IsLoading would be true and that pause
            // would keep waiting.
            m_LoadingStreams.Remove(i);
            if (entry.m_pStream->pClientChannel != nullptr)
                PlayStream(entry.m_pStream->pClientChannel, &entry.m_SoundParams);
            else
                VX_ASSERT(false, "ClientChannel broken for stream");
            if (g_Audio_ShowDiagnostics.GetValue())
                StatusPrintf(SU_Engine, SI_Info, "Removed Loadstream\n");
        }
        else if (state == FMOD_OPENSTATE_ERROR)
        {
            // A stream that failed to open never plays: its channel and slot go back to the pools.
            m_LoadingStreams.Remove(i);
            if (entry.m_pStream->pClientChannel != nullptr)
                CloseChannel(entry.m_pStream->pClientChannel);
        }
    }
}

// Second half of PlaySound for a stream that opened in the background. The reverb level is fetched
// anew, as the mix may have changed while it loaded.
unsigned int SoundManager::PlayStream(Channel* pChannel, const SoundParams* pParams)
{
    ProfilerTimer_Scope timer("SoundManager\\PlaySound");
    if (g_Audio_ShowStreamDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "PlayStream: %s\n", pChannel->pAssetHandle->GetName());
    const SoundParams& params = pParams != nullptr ? *pParams : m_defaultSoundParams;
    float volumeFactor = 1.0f, reverbLevel = 0.0f;
    GetSoundModifiers(pChannel->pAssetHandle, &volumeFactor, &reverbLevel);
    StartChannel(pChannel);
    void* key = pChannel;
    m_VolumesHash.Remove(key, nullptr, nullptr);
    m_VolumesHash.Add(key, params.volume);
    unsigned int handle = ChannelToHandle(pChannel);
    SetSoundEffectLevel(handle, reverbLevel, m_CurrentReverbIndex);
    PausedSound record;
    // The sound was paused while loading, when there was no kit channel to pause. The record is
    // dropped and, unless a resume had begun, made again: PauseSound with 0.0f adds a record and
    // pauses now, while the int overload with 0 just makes sure that the sound runs.
    if (m_PausedSounds.Get(handle, &record))
    {
        RemovePausedSound(handle);
        if (record.m_PauseState == UnPausing)
            PauseSound(handle, 0);
        else
            PauseSound(handle, 0.0f);
    }
    return handle;
}

// True from PlaySound until the stream is ready. The entry is found by channel, so a handle that
// no longer resolves gives false.
bool SoundManager::IsLoading(unsigned int soundHandle)
{
    Channel* pChannel = HandleToChannel(soundHandle);
    if (pChannel == nullptr)
        return false;
    for (int i = 0; i < m_LoadingStreams.GetSize(); ++i)
        if (m_LoadingStreams[i].m_pStream->pClientChannel == pChannel)
            return true;
    return false;
}

void SoundManager::RemoveLoadingStream(unsigned int soundHandle)
{
    Channel* pChannel = HandleToChannel(soundHandle);
    if (pChannel == nullptr)
        return;
    // Compares the stream's client channel, so it has to run before CloseStream clears that link.
    for (int i = m_LoadingStreams.GetSize() - 1; i >= 0; --i)
        if (m_LoadingStreams[i].m_pStream->pClientChannel == pChannel)
            m_LoadingStreams.Remove(i);
}

// Pauses or resumes the streamed sounds, leaving out assets on the exemption list that
// AddNoPauseAsset fills. It does nothing under PauseAllSounds, whose own pauses could otherwise be
// resumed too early.
void SoundManager::PauseAllStreams(int pause, float fadeTime)
{
    if (m_AllSoundsPaused > 0)
        return;
    for (Stream* pStream = m_pHeadActiveStream; pStream != nullptr; pStream = pStream->pNextActiveStream)
    {
        Channel* pChannel = pStream->pClientChannel;
        if (pChannel == nullptr)
            continue;
        unsigned int handle = ChannelToHandle(pChannel);
        AssetHandle* pAsset = pChannel->pAssetHandle;
        if (!m_NOTPausedStreamedAssetsHash.Exists(pAsset))
        {
            if (pause)
                PauseSound(handle, fadeTime);
            else
                UnpauseSound(handle, fadeTime);
        }
        else if (m_PausedAssetsHash.Exists(pAsset))
        {
            // An exempt asset that was also paused on its own still follows, and a resume clears
            // that mark so that its next sound does not start paused.
            if (pause)
                PauseSound(handle, fadeTime);
            else
            {
                UnpauseSound(handle, fadeTime);
                m_PausedAssetsHash.Remove(pAsset, nullptr, nullptr);
            }
        }
    }
}

void SoundManager::AddNoPauseAsset(AssetHandle* pAssetHandle)
{
    if (!m_NOTPausedStreamedAssetsHash.Exists(pAssetHandle))
        m_NOTPausedStreamedAssetsHash.Add(pAssetHandle, pAssetHandle);
}

void SoundManager::RemoveNoPauseAsset(AssetHandle* pAssetHandle)
{
    m_NOTPausedStreamedAssetsHash.Remove(pAssetHandle, nullptr, nullptr);
}

void SoundManager::DisplayStreams()
{
    int counter = 0;
    for (Stream* pStream = m_pHeadActiveStream; pStream != nullptr; pStream = pStream->pNextActiveStream)
        if (pStream->pClientChannel != nullptr)
            StatusPrintf(SU_Engine, SI_Info, "   Existing Stream %d:  %s\n", counter++, pStream->pWavAssetData->GetName());
}

// Mutes streams the kit cannot feed at the moment and unmutes them when it can. A stream is judged
// by its own open state, and for a while after a pause ends also by whether streams have been
// starving for several ticks.
void SoundManager::StreamWatch()
{
    static const char* const kStateNames[] = {"Rdy", "Load", "Err", "Cnct", "Buff", "Seek", "STRM"};
    bool starved = false;
    if (m_UnpausedTimer > 0.0f)
    {
        bool anyStarving = false;
        for (Stream* pStream = m_pHeadActiveStream; pStream != nullptr; pStream = pStream->pNextActiveStream)
        {
            bool starving = false;
            pStream->pFModStream->getOpenState(nullptr, nullptr, &starving);
            anyStarving = anyStarving || starving;
        }
        // One starving stream counts for all. The count must pass 3, so the fourth starving tick
        // in a row mutes and a single good tick starts again from 0.
        if (anyStarving)
            starved = ++m_MuteCount > 3;
        else
            m_MuteCount = 0;
    }
    bool showOnce = g_Audio_ShowTickStreamDataOnce.GetValue();
    bool show = g_Audio_ShowTickStreamData.GetValue() || showOnce;
    if (showOnce)
        g_Audio_ShowTickStreamDataOnce = false;
    for (Stream* pStream = m_pHeadActiveStream; pStream != nullptr; pStream = pStream->pNextActiveStream)
    {
        FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
        bool           starving = false;
        pStream->pFModStream->getOpenState(&state, nullptr, &starving);
        // The names follow the order of FMOD_OPENSTATE; a value outside the table prints as a
        // question mark.
        if (show)
            StatusPrintf(SU_Engine, SI_CriticalInfo, starving ? "STV %s(%s)\n" : "    %s(%s)\n",
                         (unsigned)state < 7 ? kStateNames[state] : "?", pStream->pWavAssetData->GetName());
        Channel* pChannel = pStream->pClientChannel;
        if (pChannel == nullptr)
            continue;
        bool mute = starved || (state != FMOD_OPENSTATE_READY && state != FMOD_OPENSTATE_STREAMING);
        bool muted = false;
        if (pChannel->designerData.pFModEvent != nullptr)
        {
            if (state != FMOD_OPENSTATE_READY && state != FMOD_OPENSTATE_LOADING)
            {
                pChannel->designerData.pFModEvent->getMute(&muted);
                if (muted != mute)
                    pChannel->designerData.pFModEvent->setMute(mute);
            }
            continue;
        }
        if (pChannel->wavData.pFModChannel == nullptr)
            continue;
        // Asked first, so that setMute is called on a change and not on every tick.
        pChannel->wavData.pFModChannel->getMute(&muted);
        if (muted != mute)
            pChannel->wavData.pFModChannel->setMute(mute);
    }
}

// ---------------------------------------------------------------------------------------------------
// Mix groups and reverb

SoundManager::SoundMixGroup::SoundMixGroup()
    : m_AssetHash(16, 0, 1.0f), m_GlobalVolume(1.0f), m_Volume(1.0f), m_Reverb(0.0f), m_ID(), m_GroupName{0},
      m_pParent(nullptr), m_Children(4, -1, 2147483647), m_BlendTimeVolume(-1.0f), m_DeltaVolume(0.0f), m_NewVolume(0.0f),
      m_BlendTimeReverb(-1.0f), m_DeltaReverb(0.0f), m_NewReverb(0.0f)
{
}

SoundManager::SoundMixGroup::~SoundMixGroup()
{
    // A group owns its children, so deleting one deletes the whole tree below it.
    // RemoveSoundMixGroup moves the children away first for that reason.
    for (int i = m_Children.GetSize() - 1; i >= 0; --i)
        delete m_Children.Remove(i);
}

// A new group starts as a root; SetParentSoundMixGroup hangs it under another group later.
void SoundManager::AddSoundMixGroup(const EntityID& id, const char* pGroupName)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    SoundMixGroup* pGroup = new SoundMixGroup();
    pGroup->m_ID = id;
    size_t length = strlen(pGroupName);
    VX_ASSERT(length < sizeof(pGroup->m_GroupName),
              "SoundManager:AddSoundMixGroup: Group name too long for storage - %s (Max = %i)", pGroupName,
              (int)sizeof(pGroup->m_GroupName));
    VXCopy(pGroup->m_GroupName, pGroupName, sizeof(pGroup->m_GroupName));
    m_SoundMixGroups.Add(pGroup);
}

void SoundManager::RemoveSoundMixGroup(const EntityID& id)
{
    SoundMixGroup* pGroup = FindSoundMixGroup(id);
    VX_ASSERT(pGroup != nullptr, "SoundManager:RemoveSoundMixGroup: SoundMixGroup not found.");
    if (pGroup == nullptr)
        return;
    // The children move up to the removed group's parent, or become roots when there is none. They
    // must have left before the delete below, or the destructor would take them along.
    SoundMixGroup* pParent = pGroup->m_pParent;
    if (pParent != nullptr)
    {
        for (int i = pParent->m_Children.GetSize() - 1; i >= 0; --i)
            if (pParent->m_Children[i] == pGroup)
                pParent->m_Children.Remove(i);
        for (int i = pGroup->m_Children.GetSize() - 1; i >= 0; --i)
        {
            SoundMixGroup* pChild = pGroup->m_Children.Remove(i);
            pChild->m_pParent = pParent;
            pParent->m_Children.Add(pChild);
        }
    }
    else
    {
        m_SoundMixGroups.RemoveItem(pGroup);
        for (int i = pGroup->m_Children.GetSize() - 1; i >= 0; --i)
        {
            SoundMixGroup* pChild = pGroup->m_Children.Remove(i);
            pChild->m_pParent = nullptr;
            m_SoundMixGroups.Add(pChild);
        }
    }
    // Three more places may hold the pointer: the default group, the look-up cache and the
    // blending list.
    if (m_DefaultSoundMixGroup == pGroup)
        m_DefaultSoundMixGroup = nullptr;
    if (m_pFindCache == pGroup)
        m_pFindCache = nullptr;
    m_BlendingGroups.RemoveItem(pGroup);
    delete pGroup;
}

void SoundManager::AddSoundMixGroupAsset(AssetHandle* pAssetHandle, const EntityID& id)
{
    SoundMixGroup* pGroup = FindSoundMixGroup(id);
    VX_ASSERT(pGroup != nullptr, "SoundManager:AddSoundMixGroupAsset: SoundMixGroup not found.");
    if (pGroup != nullptr && !pGroup->m_AssetHash.Exists(pAssetHandle))
        pGroup->m_AssetHash.Add(pAssetHandle, pAssetHandle);
}

void SoundManager::SetDefaultSoundMixGroup(const EntityID& id)
{
    m_DefaultSoundMixGroup = FindSoundMixGroup(id);
    VX_ASSERT(m_DefaultSoundMixGroup != nullptr, "SoundManager:SetDefaultSoundMixGroup: SoundMixGroup not found.");
}

void SoundManager::SetParentSoundMixGroup(const EntityID& mixGroup, const EntityID& parentMixGroup)
{
    SoundMixGroup* pChild = FindSoundMixGroup(mixGroup);
    SoundMixGroup* pParent = FindSoundMixGroup(parentMixGroup);
    if (pChild == nullptr || pParent == nullptr || pChild == pParent)
        return;
    // From here on the parent owns the child, which leaves the list of roots so that searches and
    // Uninitialize do not meet it there as well.
    pChild->m_pParent = pParent;
    pParent->m_Children.Add(pChild);
    m_SoundMixGroups.RemoveItem(pChild);
}

SoundManager::SoundMixGroup* SoundManager::FindGroupById(SoundMixGroup* pGroup, const EntityID& id)
{
    if (pGroup->m_ID == id)
        return pGroup;
    for (int i = pGroup->m_Children.GetSize() - 1; i >= 0; --i)
        if (SoundMixGroup* pFound = FindGroupById(pGroup->m_Children[i], id))
            return pFound;
    return nullptr;
}

SoundManager::SoundMixGroup* SoundManager::FindGroupByAsset(SoundMixGroup* pGroup, AssetHandle* pAssetHandle)
{
    if (pGroup->m_AssetHash.Exists(pAssetHandle))
        return pGroup;
    for (int i = pGroup->m_Children.GetSize() - 1; i >= 0; --i)
        if (SoundMixGroup* pFound = FindGroupByAsset(pGroup->m_Children[i], pAssetHandle))
            return pFound;
    return nullptr;
}

SoundManager::SoundMixGroup* SoundManager::FindSoundMixGroup(const EntityID& id)
{
    // Repeated calls for the same group skip the tree. RemoveSoundMixGroup and Uninitialize clear
    // the cache, as it would point to a deleted group otherwise.
    if (m_pFindCache != nullptr && m_pFindCache->m_ID == id)
        return m_pFindCache;
    for (int i = 0; i < m_SoundMixGroups.GetSize(); ++i)
        if (SoundMixGroup* pFound = FindGroupById(m_SoundMixGroups[i], id))
        {
            m_pFindCache = pFound;
            return pFound;
        }
    return nullptr;
}

// An asset that is in no group belongs to the default group, which may be null.
SoundManager::SoundMixGroup* SoundManager::FindSoundMixGroup(AssetHandle* pAssetHandle)
{
    for (int i = 0; i < m_SoundMixGroups.GetSize(); ++i)
        if (SoundMixGroup* pFound = FindGroupByAsset(m_SoundMixGroups[i], pAssetHandle))
            return pFound;
    return m_DefaultSoundMixGroup;
}

SoundManager::SoundMixGroup* SoundManager::FindRootSoundMixGroup(SoundMixGroup* pGroup)
{
    while (pGroup != nullptr && pGroup->m_pParent != nullptr)
        pGroup = pGroup->m_pParent;
    return pGroup;
}

// Works out what the mix does to an asset. Volume and reverb are multiplied from the asset's group
// up to the root: a group at 0.5 under a parent at 0.8 gives 0.4. A reverb of 0 anywhere on the
// way gives 0. Returns false, with 1 and 0, when neither a group nor a default applies.
bool SoundManager::GetSoundModifiers(AssetHandle* pAssetHandle, float* pVolume, float* pReverb)
{
    SoundMixGroup* pGroup = nullptr;
    for (int i = 0; i < m_SoundMixGroups.GetSize() && pGroup == nullptr; ++i)
        pGroup = FindGroupByAsset(m_SoundMixGroups[i], pAssetHandle);
    if (pGroup == nullptr)
    {
        if (m_DefaultSoundMixGroup == nullptr)
        {
            *pVolume = 1.0f;
            *pReverb = 0.0f;
            return false;
        }
        *pVolume = m_DefaultSoundMixGroup->m_Volume * m_DefaultSoundMixGroup->m_GlobalVolume;
        *pReverb = m_DefaultSoundMixGroup->m_Reverb;
        return true;
    }
    float volume = pGroup->m_Volume * pGroup->m_GlobalVolume;
    float reverb = pGroup->m_Reverb;
    for (SoundMixGroup* pUp = pGroup->m_pParent; pUp != nullptr; pUp = pUp->m_pParent)
    {
        volume *= pUp->m_Volume * pUp->m_GlobalVolume;
        reverb *= pUp->m_Reverb;
    }
    *pVolume = volume;
    *pReverb = reverb;
    return true;
}

float SoundManager::GetVolumeFactor(AssetHandle* pAssetHandle)
{
    float volume = 1.0f, reverb = 0.0f;
    GetSoundModifiers(pAssetHandle, &volume, &reverb);
    return volume;
}

// Looks at root groups alone, ignoring letter case, and takes the first match. It sets
// m_GlobalVolume, which is multiplied with the m_Volume that blends change, so neither setting
// overwrites the other.
void SoundManager::SetMixGroupVolume(const char* pMixGroupName, float newVolume)
{
    VX_ASSERT(newVolume >= 0.0 && newVolume <= 1.0f,
              "SoundManager::SetMixGroupVolume - volume [%f] is outside of acceptable range of 0.0 - 1.0",
              (double)newVolume);
    for (int i = 0; i < m_SoundMixGroups.GetSize(); ++i)
        if (strcasecmp(m_SoundMixGroups[i]->m_GroupName, pMixGroupName) == 0)
        {
            m_SoundMixGroups[i]->m_GlobalVolume = newVolume;
            return;
        }
}

// SetMixGroupVolume alone does not reach sounds already playing. This works out their volume again
// from the caller's volume and the current factors, so calling it twice gives the same result.
void SoundManager::ForceUpdateMixGroupVolume(const char* pGroupName)
{
    SoundMixGroup* pRoot = nullptr;
    for (int i = 0; i < m_SoundMixGroups.GetSize() && pRoot == nullptr; ++i)
        if (strcasecmp(m_SoundMixGroups[i]->m_GroupName, pGroupName) == 0)
            pRoot = m_SoundMixGroups[i];
    if (pRoot == nullptr)
        return;
    for (Channel* pChannel = m_pHeadActiveChannel; pChannel != nullptr; pChannel = pChannel->pNextActiveChannel)
    {
        SoundMixGroup* pGroup = FindSoundMixGroup(pChannel->pAssetHandle);
        // Belonging is judged by the root, so sounds of groups nested below the named one are
        // updated too.
        if (pGroup == nullptr || FindRootSoundMixGroup(pGroup) != pRoot)
            continue;
        float callVolume = 0.0f;
        m_VolumesHash.Get(pChannel, &callVolume);
        SetSoundVolume(ChannelToHandle(pChannel), GetVolumeFactor(pChannel->pAssetHandle) * callVolume);
    }
}

void SoundManager::SetSoundMixGroupVolume(const char* pGroupName, float volume)
{
    SetMixGroupVolume(pGroupName, volume);
    ForceUpdateMixGroupVolume(pGroupName);
}

// Sends volume and reverb to new values over blendTime seconds, or at once when it is 0 or less. A
// negative volume or reverb starts no blend of that value; values above 1 are cut to 1.
void SoundManager::BlendSoundMixGroupParams(const EntityID& id, float volume, float reverb, float blendTime)
{
    SoundMixGroup* pGroup = FindSoundMixGroup(id);
    VX_ASSERT(pGroup != nullptr, "SoundManager:BlendMixGroupParams: SoundMixGroup not found");
    if (pGroup == nullptr)
        return;
    bool blending = false;
    float time = blendTime < 0.001f ? 0.001f : blendTime;
    if (volume >= 0.0f)
    {
        volume = volume > 1.0f ? 1.0f : volume;
        if (blendTime <= 0.0f)
        {
            pGroup->m_Volume = pGroup->m_NewVolume = volume;
            pGroup->m_BlendTimeVolume = -1.0f;
        }
        else
        {
            pGroup->m_BlendTimeVolume = time;
            // Change per second: from 1.0 to 0.5 in 2 seconds is -0.25.
            pGroup->m_DeltaVolume = (volume - pGroup->m_Volume) / time;
            pGroup->m_NewVolume = volume;
            blending = true;
        }
    }
    if (reverb >= 0.0f)
    {
        reverb = reverb > 1.0f ? 1.0f : reverb;
        if (blendTime <= 0.0f)
        {
            pGroup->m_Reverb = pGroup->m_NewReverb = reverb;
            pGroup->m_BlendTimeReverb = -1.0f;
        }
        else
        {
            pGroup->m_BlendTimeReverb = time;
            pGroup->m_DeltaReverb = (reverb - pGroup->m_Reverb) / time;
            pGroup->m_NewReverb = reverb;
            blending = true;
        }
    }
    if (blending)
        m_BlendingGroups.AddUnique(pGroup);
    // A time of -1 means no blend in progress. An immediate change can end the last blend the
    // group had, and it then leaves the list.
    if (pGroup->m_BlendTimeVolume < 0.0f && pGroup->m_BlendTimeReverb < 0.0f)
        m_BlendingGroups.RemoveItem(pGroup);
}

void SoundManager::ProcessBlending(float dt)
{
    for (int i = m_BlendingGroups.GetSize() - 1; i >= 0; --i)
    {
        SoundMixGroup* g = m_BlendingGroups[i];
        // A step longer than the time left lands on the target and does not overshoot: with 0.01 s
        // left and dt 0.03 the volume becomes m_NewVolume.
        if (dt > g->m_BlendTimeVolume)
            g->m_Volume = g->m_NewVolume;
        else
            g->m_Volume += g->m_DeltaVolume * dt;
        if (dt > g->m_BlendTimeReverb)
            g->m_Reverb = g->m_NewReverb;
        else
            g->m_Reverb += g->m_DeltaReverb * dt;
        g->m_BlendTimeVolume -= dt;
        g->m_BlendTimeReverb -= dt;
        // Volume and reverb may run for different times; the group stays listed until both have
        // run out.
        if (g->m_BlendTimeVolume < 0.0f && g->m_BlendTimeReverb < 0.0f)
        {
            m_BlendingGroups.Remove(i);
            if (g_Audio_ShowDiagnostics.GetValue())
                StatusPrintf(SU_Engine, SI_Info, "Removed Blend\n");
        }
    }
}

bool SoundManager::CompareReverb(ReverbParams a, ReverbParams b)
{
    return a.envDiffusion == b.envDiffusion && a.room == b.room && a.decayTime == b.decayTime &&
           a.reflections == b.reflections && a.reverbDelay == b.reverbDelay && a.modulationDepth == b.modulationDepth;
}

// Clamps the parameters in place to ranges the kit takes; a decay time of 25 becomes 20, for
// example.
void SoundManager::MakeReverbSafe(ReverbParams& p)
{
    auto clampF = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
    auto clampI = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    p.envDiffusion = clampF(p.envDiffusion, 0.0f, 1.0f);
    p.room = clampI(p.room, -10000, 0);
    p.decayTime = clampF(p.decayTime, 0.1f, 20.0f);
    p.reflections = clampI(p.reflections, -10000, 1000);
    p.reverbDelay = clampF(p.reverbDelay, 0.0f, 0.1f);
    p.modulationDepth = clampF(p.modulationDepth, 0.0f, 1.0f);
}

// Two reverb instances take turns. New settings go to the one not in use, so sounds that began on
// the other keep the reverb they have, and PlaySound sends new sounds to the current one.
void SoundManager::SetCurrentReverb(ReverbParams params)
{
    if (CompareReverb(params, m_ReverbParams[m_CurrentReverbIndex]))
        return;
    m_CurrentReverbIndex ^= 1;
    // The other instance may still hold these settings from before; switching back to it is enough
    // then.
    if (CompareReverb(params, m_ReverbParams[m_CurrentReverbIndex]))
        return;
    MakeReverbSafe(params);
    m_ReverbParams[m_CurrentReverbIndex] = params;
    SetReverb(params, m_CurrentReverbIndex);
}

void SoundManager::SetReverb(const ReverbParams& params, unsigned int instance)
{
    if (m_pEventSystem == nullptr)
        return;
    FMOD_REVERB_PROPERTIES props;
    PrepareFModReverbProperties(instance, params, &props);
    FMOD_RESULT result = m_pEventSystem->setReverbProperties(&props);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::setReverbProperties() failed\n");
}

void SoundManager::PrepareFModReverbProperties(unsigned int instance, const ReverbParams& params,
                                               FMOD_REVERB_PROPERTIES* p)
{
    // Six fields come from params: diffusion, room, decay time, reflections, reverb delay and
    // modulation depth. The rest are fixed and alike for both instances.
    memset(p, 0, sizeof(*p));
    p->Instance = (int)instance;
    p->Environment = -1;
    p->EnvSize = 7.5f;
    p->EnvDiffusion = params.envDiffusion;
    p->Room = params.room;
    p->RoomHF = -100;
    p->RoomLF = 0;
    p->DecayTime = params.decayTime;
    p->DecayHFRatio = 0.83f;
    p->DecayLFRatio = 1.0f;
    p->Reflections = params.reflections;
    p->ReflectionsDelay = 0.007f;
    p->Reverb = 200;
    p->ReverbDelay = params.reverbDelay;
    p->EchoTime = 0.25f;
    p->EchoDepth = 0.0f;
    p->ModulationTime = 0.25f;
    p->ModulationDepth = params.modulationDepth;
    p->AirAbsorptionHF = -5.0f;
    p->HFReference = 5000.0f;
    p->LFReference = 250.0f;
    p->RoomRolloffFactor = 0.0f;
    p->Diffusion = 100.0f;
    p->Density = 100.0f;
    p->Flags = 0x33F;
}

void SoundManager::PrepareFModReverbChannelProperties(unsigned int instance, float level,
                                                      FMOD_REVERB_CHANNELPROPERTIES* p)
{
    memset(p, 0, sizeof(*p));
    // Room is in hundredths of a decibel, so the level maps in a straight line onto -10000 to 0: 0
    // gives -10000, which is silence, 0.75 gives -2500 and 1 gives 0.
    p->Room = (int)(10000.0f * level) - 10000;
    p->OcclusionLFRatio = 0.25f;
    p->OcclusionRoomRatio = 1.5f;
    p->OcclusionDirectRatio = 1.0f;
    p->ExclusionLFRatio = 1.0f;
    p->AirAbsorptionFactor = 1.0f;
    // The instance flag tells the kit which reverb the level is for. An instance of 4 or more gets
    // no flag.
    p->Flags = 7 | (instance < 4 ? (FMOD_REVERB_CHANNELFLAGS_INSTANCE0 << instance) : 0u);
}

void SoundManager::SetSoundEffectLevel(unsigned int hSound, float level, unsigned int instance)
{
    Channel* pChannel = HandleToChannel(hSound);
    if (pChannel == nullptr)
        return;
    // Remembered for StartChannel, which sets both levels each time a channel starts or repeats.
    if (instance < 2)
        pChannel->soundParams.effectLevel[instance] = level;
    FMOD_REVERB_CHANNELPROPERTIES props;
    PrepareFModReverbChannelProperties(instance, level, &props);
    if (pChannel->designerData.pFModEvent != nullptr)
    {
        FMOD_RESULT result = pChannel->designerData.pFModEvent->setReverbProperties(&props);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::setReverbProperties() failed");
    }
    else if (pChannel->wavData.pFModChannel != nullptr)
        pChannel->wavData.pFModChannel->setReverbProperties(&props);
}

// ---------------------------------------------------------------------------------------------------
// Fades

void SoundManager::ApplyCallVolume(unsigned int hSound, Channel* pChannel, float callVolume)
{
    // The caller's volume is recorded and the kit gets it times the group factors: 0.6 in a group
    // at 0.5 is heard at 0.3.
    m_VolumesHash.Add(pChannel, callVolume);
    SetSoundVolume(hSound, callVolume * GetVolumeFactor(pChannel->pAssetHandle));
}

void SoundManager::RemoveFades(unsigned int soundHandle)
{
    for (int i = m_FadeOutSounds.GetSize() - 1; i >= 0; --i)
        if (m_FadeOutSounds[i].m_SoundHandle == soundHandle)
            m_FadeOutSounds.Remove(i);
    for (int i = m_FadeInSounds.GetSize() - 1; i >= 0; --i)
        if (m_FadeInSounds[i].m_SoundHandle == soundHandle)
            m_FadeInSounds.Remove(i);
}

void SoundManager::RemoveFade(unsigned int soundHandle)
{
    for (int i = 0; i < m_FadeOutSounds.GetSize(); ++i)
        if (m_FadeOutSounds[i].m_SoundHandle == soundHandle)
        {
            m_FadeOutSounds.Remove(i);
            return;
        }
    for (int i = 0; i < m_FadeInSounds.GetSize(); ++i)
        if (m_FadeInSounds[i].m_SoundHandle == soundHandle)
        {
            m_FadeInSounds.Remove(i);
            return;
        }
}

// Starts a rise of the caller's volume toward the target; ProcessFadeSounds carries it out. The
// rate is per second: from 0 to 0.8 in 2 seconds is 0.4. An earlier fade of the sound is dropped,
// so the two do not work against each other.
void SoundManager::FadeIn(unsigned int soundHandle, float targetVolume, float duration)
{
    Channel* pChannel = HandleToChannel(soundHandle);
    if (pChannel == nullptr)
        return;
    RemoveFades(soundHandle);
    FadeSound fade;
    fade.m_SoundHandle = soundHandle;
    fade.m_TargetVolume = targetVolume;
    // A streamed sound may not be audible yet; its fade waits so that the time is not spent in
    // silence.
    fade.m_WaitingForStream = pChannel->pHeadChannelStream != nullptr ? 1 : 0;
    float callVolume = GetCallVolume(soundHandle);
    fade.m_DeltaVolume = duration > 0.0f ? (targetVolume - callVolume) / duration : 1.0f;
    m_FadeInSounds.Add(fade);
}

void SoundManager::FadeOut(unsigned int soundHandle, float targetVolume, float duration)
{
    RemoveFades(soundHandle);
    Channel* pChannel = HandleToChannel(soundHandle);
    if (pChannel == nullptr)
        return;
    FadeSound fade;
    fade.m_SoundHandle = soundHandle;
    fade.m_TargetVolume = targetVolume;
    fade.m_WaitingForStream = pChannel->pHeadChannelStream != nullptr ? 1 : 0;
    float callVolume = GetCallVolume(soundHandle);
    // A sound already quieter than the target is lifted to it in the table, which keeps the rate
    // from turning positive.
    if (callVolume < targetVolume)
    {
        callVolume = targetVolume;
        m_VolumesHash.Remove(pChannel, nullptr, nullptr);
        m_VolumesHash.Add(pChannel, callVolume);
    }
    // From 1.0 to 0 in 4 seconds is -0.25 per second. Without a duration the rate is so steep that
    // one normal tick passes the target.
    fade.m_DeltaVolume = duration > 0.0f ? (targetVolume - callVolume) / duration : -1000.0f;
    m_FadeOutSounds.Add(fade);
}

void SoundManager::FadeIn(AssetHandle* pAssetHandle, float targetVolume, int loopCount, float duration)
{
    if (pAssetHandle == nullptr)
        return;
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "FadeIn(%s)\n", pAssetHandle->GetName());
    RemoveDelayedFadeSound(pAssetHandle);
    unsigned int handle = FindFirstActiveSound(pAssetHandle);
    // Not playing yet: it is started at volume 0 and raised from there. A sound already playing
    // rises from its present volume, and loopCount is not applied to it.
    if (handle == 0)
    {
        SoundParams params;
        params.volume = 0.0f;
        params.loopCount = loopCount;
        handle = PlaySound(pAssetHandle, &params);
    }
    if (handle != 0)
        FadeIn(handle, targetVolume, duration);
}

void SoundManager::FadeOut(AssetHandle* pAssetHandle, float targetVolume, float duration)
{
    if (pAssetHandle == nullptr)
        return;
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "FadeOut(%s)\n", pAssetHandle->GetName());
    // Also cancels a fade-in that has yet to start, even if nothing is playing.
    RemoveDelayedFadeSound(pAssetHandle);
    unsigned int handle = FindFirstActiveSound(pAssetHandle);
    if (handle != 0)
        FadeOut(handle, targetVolume, duration);
}

void SoundManager::DelayedFadeIn(AssetHandle* pAssetHandle, float targetVolume, int loopCount, float durationIn,
                                 float delayTime)
{
    // One waiting fade-in per asset: a new request replaces the old one along with its delay.
    RemoveDelayedFadeSound(pAssetHandle);
    DelayedFadeInData data = {pAssetHandle, targetVolume, loopCount, durationIn, delayTime};
    m_DelayedFadeIn.Add(data);
}

SoundManager::DelayedFadeInData* SoundManager::GetDelayedFadeSound(AssetHandle* pAssetHandle, int& index)
{
    for (int i = 0; i < m_DelayedFadeIn.GetSize(); ++i)
        if (m_DelayedFadeIn[i].m_pAssetHandle == pAssetHandle)
        {
            index = i;
            return m_DelayedFadeIn.GetAsPointer(i);
        }
    index = -1;
    return nullptr;
}

void SoundManager::RemoveDelayedFadeSound(AssetHandle* pAssetHandle)
{
    int index;
    if (GetDelayedFadeSound(pAssetHandle, index) != nullptr)
        m_DelayedFadeIn.Remove(index);
}

void SoundManager::AddDelayedFadeIn(int index)
{
    if (index < 0 || index >= m_DelayedFadeIn.GetSize())
        return;
    // Removed first and used as a copy: FadeIn drops waiting entries of the same asset itself.
    DelayedFadeInData data = m_DelayedFadeIn.Remove(index);
    FadeIn(data.m_pAssetHandle, data.m_TargetVolume, data.m_LoopCount, data.m_Duration);
}

void SoundManager::ProcessDelayedFadeIns(float dt)
{
    for (int i = m_DelayedFadeIn.GetSize() - 1; i >= 0; --i)
    {
        if (i >= m_DelayedFadeIn.GetSize())
            continue;
        DelayedFadeInData& data = m_DelayedFadeIn[i];
        AssetHandle* pAsset = data.m_pAssetHandle;
        // The delay stands still while the asset could not be heard: under PauseAllSounds for
        // streams that are not exempt, and while the asset itself is paused.
        if (m_AllSoundsPaused > 0 && IsStreaming(pAsset) && !m_NOTPausedStreamedAssetsHash.Exists(pAsset))
            continue;
        if (m_PausedAssetsHash.Exists(pAsset))
            continue;
        data.m_TimeLeft -= dt;
        if (data.m_TimeLeft <= 0.0f)
            AddDelayedFadeIn(i);
    }
}

// A channel without a stream has nothing to wait for. Otherwise its first stream must be open and
// a kit channel or event must exist, since a fade needs something to set the volume on.
bool SoundManager::StreamReadyOrStreaming(const Channel* pChannel) const
{
    if (pChannel->pHeadChannelStream == nullptr)
        return true;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    pChannel->pHeadChannelStream->pFModStream->getOpenState(&state, nullptr, nullptr);
    return (state == FMOD_OPENSTATE_READY || state == FMOD_OPENSTATE_STREAMING) &&
           (pChannel->wavData.pFModChannel != nullptr || pChannel->designerData.pFModEvent != nullptr);
}

void SoundManager::ProcessFadeSounds(float dt)
{
    for (int i = m_FadeOutSounds.GetSize() - 1; i >= 0; --i)
    {
        if (i >= m_FadeOutSounds.GetSize())
            continue;
        FadeSound& fade = m_FadeOutSounds[i];
        Channel*   pChannel = HandleToChannel(fade.m_SoundHandle);
        if (pChannel == nullptr)
        {
            m_FadeOutSounds.Remove(i);
            continue;
        }
        if (fade.m_WaitingForStream)
        {
            // The tick that finds the stream ready only clears the flag; the fade's first step
            // comes with the next tick.
            if (StreamReadyOrStreaming(pChannel))
                fade.m_WaitingForStream = 0;
            continue;
        }
        // A sound that is fully paused keeps its fade where it is, so it does not die away
        // unheard.
        const PausedSound* pRecord = GetPausedSound(fade.m_SoundHandle);
        if (pRecord != nullptr && pRecord->m_PauseState == Paused)
            continue;
        // Copied out of the entry, as stopping the sound or removing the fade makes the reference
        // useless.
        unsigned int handle = fade.m_SoundHandle;
        float        target = fade.m_TargetVolume;
        float        callVolume = GetCallVolume(handle) + fade.m_DeltaVolume * dt;
        if (callVolume < target)
        {
            // A fade to silence ends the sound, and CloseChannel removes the fade entry with it.
            // Any other target is set exactly and the sound plays on.
            if (target <= 0.0f)
                StopSound(handle);
            else
            {
                ApplyCallVolume(handle, pChannel, target);
                m_FadeOutSounds.Remove(i);
            }
        }
        else
            ApplyCallVolume(handle, pChannel, callVolume);
    }
    // The index moves on when the entry stays; after a removal the same index is looked at again.
    for (int i = 0; i < m_FadeInSounds.GetSize();)
    {
        FadeSound& fade = m_FadeInSounds[i];
        Channel*   pChannel = HandleToChannel(fade.m_SoundHandle);
        if (pChannel == nullptr)
        {
            m_FadeInSounds.Remove(i);
            continue;
        }
        if (fade.m_WaitingForStream)
        {
            if (StreamReadyOrStreaming(pChannel))
                fade.m_WaitingForStream = 0;
            ++i;
            continue;
        }
        float callVolume = GetCallVolume(fade.m_SoundHandle) + fade.m_DeltaVolume * dt;
        if (callVolume >= fade.m_TargetVolume)
        {
            ApplyCallVolume(fade.m_SoundHandle, pChannel, fade.m_TargetVolume);
            m_FadeInSounds.Remove(i);
            continue;
        }
        ApplyCallVolume(fade.m_SoundHandle, pChannel, callVolume);
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------------
// Pausing

bool SoundManager::IsPaused(unsigned int soundHandle) { return m_PausedSounds.Exists(soundHandle); }

const SoundManager::PausedSound* SoundManager::GetPausedSound(unsigned int soundHandle) const
{
    // Points into the table, so it must not be kept across a change to it.
    PausedSound* pRecord = nullptr;
    return m_PausedSounds.GetAsPointer(soundHandle, &pRecord) ? pRecord : nullptr;
}

void SoundManager::AddPausedSound(unsigned int soundHandle, PausedSound* pPausedSound)
{
    // No fade and nothing to wait for: the kit is paused now, and the state becomes Paused before
    // the record goes into the table.
    if (pPausedSound->m_DeltaVolume == 0.0f && !pPausedSound->m_WaitingForStream)
    {
        PauseSound(soundHandle, 1);
        pPausedSound->m_PauseState = Paused;
    }
    m_PausedSounds.Add(soundHandle, *pPausedSound);
}

void SoundManager::RemovePausedSound(unsigned int soundHandle) { m_PausedSounds.Remove(soundHandle, nullptr, nullptr); }

// The float overload keeps a record that the ticks work on; the int overload further down switches
// the kit's pause flag and nothing else. The literal decides which one runs: 0.0f means pause
// without a fade, 0 means unpause.
void SoundManager::PauseSound(unsigned int soundHandle, float fadeTime)
{
    if (soundHandle == 0)
        return;
    Channel* pChannel = HandleToChannel(soundHandle);
    PausedSound record;
    record.m_SoundHandle = soundHandle;
    record.m_pAssetHandle = pChannel != nullptr ? pChannel->pAssetHandle : nullptr;
    record.m_PauseState = Pausing;
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "PauseSound(%s)\n",
                     record.m_pAssetHandle != nullptr ? record.m_pAssetHandle->GetName() : "");
    if (g_Audio_ShowStreamDiagnostics.GetValue())
        DisplayStreams();
    PausedSound existing;
    // A sound already paused or on its way there keeps its record, so a second pause has no
    // effect.
    if (!m_PausedSounds.Get(soundHandle, &existing))
    {
        record.m_DeltaVolume = fadeTime > 0.0f ? -1.0f / fadeTime : 0.0f;
        record.m_WaitingForStream = IsLoading(soundHandle) ? 1 : 0;
        record.m_CurrentVolume = 0.0f;
        AddPausedSound(soundHandle, &record);
    }
    else if (existing.m_PauseState == UnPausing)
    {
        // The new pause carries on from where the resume had got to. At a factor of 0.4 with a
        // fadeTime of 2 seconds the rate is -0.5, and silence comes after 0.8 seconds.
        record.m_CurrentVolume = existing.m_CurrentVolume;
        record.m_DeltaVolume = fadeTime > 0.0f ? -1.0f / fadeTime : 0.0f;
        record.m_WaitingForStream = IsLoading(soundHandle) ? 1 : 0;
        RemovePausedSound(soundHandle);
        AddPausedSound(soundHandle, &record);
    }
}

void SoundManager::UnpauseSound(PausedSound* pRecord, float fadeTime)
{
    // A resume under way is not started again from 0.
    if (pRecord->m_PauseState == UnPausing)
        return;
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "UnpauseSound(%s)\n",
                     pRecord->m_pAssetHandle != nullptr ? pRecord->m_pAssetHandle->GetName() : "");
    if (g_Audio_ShowStreamDiagnostics.GetValue())
        DisplayStreams();
    // The kit's flag goes first, as the rising volume would not be heard on a paused channel. The
    // record stays in the table until ProcessPauseSounds sees the factor pass 1.
    PauseSound(pRecord->m_SoundHandle, 0);
    pRecord->m_PauseState = UnPausing;
    pRecord->m_CurrentVolume = 0.0f;
    // Without a fade the rate is 10000 per second, so any tick longer than 0.1 ms finishes the
    // resume.
    pRecord->m_DeltaVolume = fadeTime > 0.0f ? 1.0f / fadeTime : 10000.0f;
}

void SoundManager::UnpauseSound(unsigned int soundHandle, float fadeTime)
{
    PausedSound* pRecord = nullptr;
    if (m_PausedSounds.GetAsPointer(soundHandle, &pRecord))
        UnpauseSound(pRecord, fadeTime);
}

void SoundManager::PauseSound(unsigned int hSound, int pause)
{
    Channel* pChannel = HandleToChannel(hSound);
    // Events are tested first; a wave has no pFModEvent. A sound without a kit object yet is left
    // as it is.
    if (pChannel != nullptr && pChannel->designerData.pFModEvent != nullptr)
    {
        FMOD_RESULT result = pChannel->designerData.pFModEvent->setPaused(pause != 0);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::setPaused() failed");
        return;
    }
    if (pChannel == nullptr || pChannel->wavData.pFModChannel == nullptr)
        return;
    FMOD_RESULT result = pChannel->wavData.pFModChannel->setPaused(pause != 0);
    VX_ASSERT(result == FMOD_OK, "FMOD::Channel::setPause() failed");
}

// Pauses by asset in two ways: the oldest open sound is paused, and the asset is put in
// m_PausedAssetsHash, so that sounds of it started later can begin paused until the asset is
// resumed.
void SoundManager::PauseSound(AssetHandle* pAssetHandle, int pause, float fadeTime)
{
    unsigned int handle = FindFirstActiveSound(pAssetHandle);
    if (handle != 0)
    {
        if (pause)
            PauseSound(handle, fadeTime);
        else
            UnpauseSound(handle, fadeTime);
    }
    if (pause)
    {
        if (!m_PausedAssetsHash.Exists(pAssetHandle))
            m_PausedAssetsHash.Add(pAssetHandle, pAssetHandle);
    }
    else
        m_PausedAssetsHash.Remove(pAssetHandle, nullptr, nullptr);
}

void SoundManager::HoldSounds(const EntityID& groupID, float fadeTime)
{
    for (Channel* pChannel = m_pHeadActiveChannel; pChannel != nullptr;)
    {
        Channel* pNext = pChannel->pNextActiveChannel;
        // Walks from the asset's group up to the root, so holding a group also holds the sounds of
        // groups nested in it.
        for (SoundMixGroup* pGroup = FindSoundMixGroup(pChannel->pAssetHandle); pGroup != nullptr;
             pGroup = pGroup->m_pParent)
            if (pGroup->m_ID == groupID)
            {
                PauseSound(pChannel->pAssetHandle, 1, fadeTime);
                break;
            }
        pChannel = pNext;
    }
}

void SoundManager::ResumeSounds(const EntityID& groupID, float fadeTime)
{
    // Under PauseAllSounds the sounds stay paused; its last release resumes them.
    if (m_AllSoundsPaused > 0)
        return;
    unsigned int key;
    PausedSound* pRecord;
    m_PausedSounds.EnumReset();
    while (m_PausedSounds.EnumNextAsPointer(&key, &pRecord))
    {
        if (pRecord->m_PauseState == UnPausing)
            continue;
        SoundMixGroup* pGroup = FindSoundMixGroup(pRecord->m_pAssetHandle);
        if (pGroup != nullptr && pGroup->m_ID == groupID)
            UnpauseSound(pRecord, fadeTime);
    }
}

bool SoundManager::ShouldPause(AssetHandle* pAssetHandle)
{
    // While the exemption list has entries, a streamed asset is judged by that list alone and
    // starts paused unless it is on it. In other cases the asset's own pause mark decides.
    if (m_NOTPausedStreamedAssetsHash.GetSize() > 0 && IsStreaming(pAssetHandle))
        return !m_NOTPausedStreamedAssetsHash.Exists(pAssetHandle);
    return m_PausedAssetsHash.Exists(pAssetHandle);
}

void SoundManager::AddToPauseIfNeeded(unsigned int soundHandle, AssetHandle* pAssetHandle)
{
    if (ShouldPause(pAssetHandle))
        PauseSound(soundHandle, 0.0f);
}

void SoundManager::ProcessPauseSounds(float dt)
{
    unsigned int key;
    PausedSound* pRecord;
    m_PausedSounds.EnumReset();
    while (m_PausedSounds.EnumNextAsPointer(&key, &pRecord))
    {
        // No kit channel exists to act on, so the record waits. When loading ends, PlayStream
        // drops or replaces the record and this flag with it.
        if (pRecord->m_WaitingForStream)
        {
            pRecord->m_WaitingForStream = IsLoading(pRecord->m_SoundHandle) ? 1 : 0;
            continue;
        }
        Channel* pChannel = HandleToChannel(pRecord->m_SoundHandle);
        // What the sound would have without a pause: the caller's volume times the group factors.
        float    full = pChannel != nullptr
                            ? GetCallVolume(pRecord->m_SoundHandle) * GetVolumeFactor(pChannel->pAssetHandle)
                            : 0.0f;
        if (pRecord->m_PauseState == Pausing)
        {
            pRecord->m_CurrentVolume += pRecord->m_DeltaVolume * dt;
            if (pRecord->m_CurrentVolume <= 0.0f || pRecord->m_DeltaVolume == 0.0f)
            {
                pRecord->m_PauseState = Paused;
                PauseSound(pRecord->m_SoundHandle, 1);
            }
            else if (pRecord->m_CurrentVolume <= 1.0f)
                // The pause factor scales the sound's full volume, never the volume of the last step.
                SetSoundVolume(pRecord->m_SoundHandle, pRecord->m_CurrentVolume * full);
        }
        else if (pRecord->m_PauseState == UnPausing)
        {
            // The factor climbs by rate times dt: with a fade of 2 seconds it gains 0.5 per
            // second. It has to pass 1 to count as finished, so the volume has reached full by the
            // time the record is removed.
            pRecord->m_CurrentVolume += pRecord->m_DeltaVolume * dt;
            // A resume brings the sound back to its full volume, whatever a fading pause had left.
            float factor = pRecord->m_CurrentVolume > 1.0f ? 1.0f : pRecord->m_CurrentVolume;
            // Raises the volume and does not lower it, so a sound paused without a fade comes back
            // at the volume it still has.
            if (pChannel != nullptr && GetSoundVolume(pRecord->m_SoundHandle) < factor * full)
                SetSoundVolume(pRecord->m_SoundHandle, factor * full);
        }
    }
    // Finished resumes leave the table; removal restarts the walk.
    bool removed = true;
    while (removed)
    {
        removed = false;
        m_PausedSounds.EnumReset();
        while (m_PausedSounds.EnumNextAsPointer(&key, &pRecord))
            if (pRecord->m_CurrentVolume > 1.0f)
            {
                RemovePausedSound(key);
                removed = true;
                break;
            }
    }
}

// Pauses nest: each pause adds to m_AllSoundsPaused and each resume takes one off, and the paused
// sounds are resumed when it is back at 0. After two pauses the first resume leaves 1 and their
// records untouched.
void SoundManager::PauseAllSounds(int pauseState, float fadeTime, int allowNewSounds)
{
    if (pauseState)
    {
        for (int remote = 0; remote < 4; ++remote)
            FMOD_Wii_Controller_Command(remote, 1);
        // Sounds on the remotes' own speakers are closed and not paused. The next channel is read
        // first, since closing clears the links.
        for (Channel* pChannel = m_pHeadActiveChannel; pChannel != nullptr;)
        {
            Channel* pNext = pChannel->pNextActiveChannel;
            if (pChannel->soundParams.wiimoteMask != 0)
                CloseChannel(pChannel);
            pChannel = pNext;
        }
        for (Channel* pChannel = m_pHeadActiveChannel; pChannel != nullptr; pChannel = pChannel->pNextActiveChannel)
            PauseSound(ChannelToHandle(pChannel), fadeTime);
        // Pausing the master channel group silences whatever starts from now on as well.
        // m_NoNewSounds notes that this was done, so a nested pause does not repeat it.
        if (!allowNewSounds && m_NoNewSounds <= 0 && m_pSystem != nullptr)
        {
            FMOD::ChannelGroup* pMaster = nullptr;
            m_pSystem->getMasterChannelGroup(&pMaster);
            pMaster->setPaused(true);
            m_NoNewSounds = 1;
        }
        ++m_AllSoundsPaused;
        if (g_Audio_ShowDiagnostics.GetValue())
            StatusPrintf(SU_Engine, SI_Info, "PAUSEALLSOUNDS (depth = %i)\n", m_AllSoundsPaused);
        return;
    }
    // A resume without a pause is ignored, so the depth does not go below 0.
    if (m_AllSoundsPaused == 0)
        return;
    if (--m_AllSoundsPaused == 0)
    {
        // Opens the period in which StreamWatch looks for starving streams, with a fresh count.
        m_UnpausedTimer = kUnpausedWatchSeconds;
        m_MuteCount = 0;
        unsigned int key;
        PausedSound* pRecord;
        m_PausedSounds.EnumReset();
        while (m_PausedSounds.EnumNextAsPointer(&key, &pRecord))
            if (pRecord->m_PauseState != UnPausing)
                UnpauseSound(pRecord, fadeTime);
        // Assets paused one by one are released too: a global resume wipes their marks.
        m_PausedAssetsHash.Clear();
    }
    // Undone at whatever depth the call comes, provided allowNewSounds is 0; a resume therefore
    // has to pass the same value as the pause that set the block.
    if (!allowNewSounds && m_NoNewSounds > 0)
    {
        m_NoNewSounds = 0;
        if (m_pSystem != nullptr)
        {
            FMOD::ChannelGroup* pMaster = nullptr;
            m_pSystem->getMasterChannelGroup(&pMaster);
            bool paused = false;
            pMaster->getPaused(&paused);
            if (paused)
                pMaster->setPaused(false);
        }
    }
    if (g_Audio_ShowDiagnostics.GetValue())
        StatusPrintf(SU_Engine, SI_Info, "END_PAUSEALLSOUNDS (depth = %i)\n", m_AllSoundsPaused);
}
