// The one object through which the game plays sound: a fixed pool of channels known by handles, six
// stream slots, mix groups, two alternating reverb instances, fades and a depth-counted global pause,
// all advanced by its tick. Main thread only; the sound kit calls back on the calling thread.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Math/Vector.h"
#include "Host/FMOD/Fmod.h"
#include "Host/FMOD/FmodEvent.h"

// These types appear below just as pointers or references, so declaring the names is enough. A
// file that dereferences one needs the header of that type as well.
class AssetHandle;
class Matrix;
class RegistryBool;
class WavAssetData;
class DesignerAsset;

extern RegistryBool g_Audio_SkipWalkAudio;
extern RegistryBool g_Audio_ShowDiagnostics;
extern RegistryBool g_Audio_ShowStreamDiagnostics;
extern RegistryBool g_Audio_ShowTickStreamData;
extern RegistryBool g_Audio_ShowTickStreamDataOnce;

// A plain function pointer carries no state, so callbackParam brings the context. unsigned long
// has 32 bits on 64-bit Windows, where a pointer put through it would be cut short.
typedef void (*SoundCallbackFn)(unsigned int soundHandle, unsigned long callbackParam);

// The parameters of one play.
struct SoundParams
{
    SoundParams();

    int             designerEventIndex;
    // Copying the struct copies this pointer, not the characters. The string must therefore live
    // as long as any copy that is still read, including those in Channel and LoadingStream.
    const char*     designerEventName;
    float           volume;
    float           pan;
    // Indexed by reverb instance, 0 or 1, like m_ReverbParams in the manager.
    float           effectLevel[2];
    int             priority;
    int             is3D;
    Vector          pos;
    int             loopCount;   // 0 = until stopped
    // Example: with radius 10 and outerRadius 40, a sound 8 units away is at full volume and one
    // 45 units away is silent. Only the stretch from 10 to 40 fades.
    float           radius;      // full volume up to here
    float           outerRadius; // silent from here
    float           dopplerLevel;
    SoundCallbackFn callbackFn;  // once, when the sound ends by itself
    unsigned long   callbackParam;
    // A bit mask, so several can be named at once: 5 is binary 101 and sets bits 0 and 2.
    unsigned int    wiimoteMask;
    EntityID        entityID;
};

// One reverb set-up.
struct ReverbParams
{
    ReverbParams();

    unsigned char enabled;
    float         envDiffusion;
    int           room;
    float         decayTime;
    int           reflections;
    float         reverbDelay;
    float         modulationDepth;
};

DECLARE_ENTITY_CHANNEL(SoundManagerChannel)

class SoundManager : public Entity
{
    DECLARE_ENTITY_TYPE(SoundManager)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;

    struct Stream;

    // One slot of the pool. It can sit in two doubly linked lists at once, the manager's active
    // channels and its client's channels, and it heads a third list of its own streams. The links
    // live in the slot itself, so joining or leaving a list allocates nothing and leaving needs no
    // search, but a channel can be in each list only once.
    struct Channel
    {
        Channel*      pNextActiveChannel;
        Channel*      pPrevActiveChannel;
        // Goes into the handle beside the slot's index, so that a handle kept from an earlier use
        // of the slot no longer matches once the slot is used again.
        unsigned int  useCount;
        // FMOD may call back from inside a stop, on the same thread, and so reach a channel whose
        // closing has already begun. The flag lets such a nested call tell.
        unsigned char bIsClosing;
        unsigned char bFModPlaybackStopped;
        AssetHandle*  pAssetHandle;
        long long     assetType;
        Channel*      pNextClientChannel;
        Channel*      pPrevClientChannel;
        Stream*       pHeadChannelStream;
        Stream*       pTailChannelStream;
        // FMOD counts repeats after the first play: 0 plays once, 2 plays three times and -1 never
        // ends. SoundParams::loopCount uses 0 for endless, so the two values must not be copied
        // across unconverted.
        int           fmodLoopCount;
        int           softIterations; // plays the manager restarts itself; negative = endless
        unsigned int  fmodMode;
        SoundParams   soundParams;
        // wavData and designerData lie side by side, not in a union, so writing one leaves the
        // other as it was. Check assetType before relying on either.
        struct
        {
            WavAssetData*  pWavAssetData;
            FMOD::Channel* pFModChannel;
        } wavData;
        struct
        {
            DesignerAsset* pDesignerAsset;
            int            eventIndex;
            FMOD::Event*   pFModEvent;
            unsigned char  bHasPlayedASound_Hack;
            AssetHandle*   m_pLastWavAsset;
        } designerData;
    };

    // One stream slot, linked into the manager's active list and into the list of the channel it
    // plays for. Unlike a channel it has no use count, so a raw pointer to a slot that was closed
    // and opened again looks just like the old one.
    struct Stream
    {
        Stream*       pNextActiveStream;
        Stream*       pPrevActiveStream;
        Stream*       pNextChannelStream;
        Stream*       pPrevChannelStream;
        Channel*      pClientChannel; // null once abandoned
        WavAssetData* pWavAssetData;
        // An FMOD stream has a single decode buffer and file position, so one such object cannot
        // sound on two channels at once. Overlapping plays of the same wave need a stream each.
        FMOD::Sound*  pFModStream;
    };

    // A play that waits for its stream to open. The parameters are held by value because the
    // caller's own struct may be gone by the time the sound can start.
    struct LoadingStream
    {
        SoundParams m_SoundParams;
        Stream*     m_pStream;
    };

    // A fade under way, known by sound handle. Neither the start volume nor the time left is kept,
    // so the end has to be recognised by comparing the current volume with m_TargetVolume.
    struct FadeSound
    {
        unsigned int  m_SoundHandle;
        float         m_TargetVolume;
        float         m_DeltaVolume;
        unsigned char m_WaitingForStream;
    };

    // A fade-in whose sound has not started yet. There is no handle to name it by, so the asset is
    // the key, and the loop count is kept for the later start. m_TimeLeft belongs to the wait,
    // m_Duration to the fade that follows it.
    struct DelayedFadeInData
    {
        AssetHandle* m_pAssetHandle;
        float        m_TargetVolume;
        int          m_LoopCount;
        float        m_Duration;
        float        m_TimeLeft;
    };

    // There is no value for ordinary play. Pausing is 0, so a record filled with zeros reads as a
    // sound on its way into the pause.
    enum PauseState
    {
        Pausing = 0,
        Paused = 1,
        UnPausing = 2
    };

    // The pause has a volume factor of its own, so that fading in and out of it leaves the
    // caller's volume untouched. Example: call volume 0.8, group factor 0.5 and pause factor 0.25
    // multiply to 0.1; with the pause factor back at 1 the result is 0.4 again.
    struct PausedSound
    {
        PausedSound();

        PauseState   m_PauseState;
        unsigned int m_SoundHandle;
        AssetHandle* m_pAssetHandle;
        float        m_DeltaVolume;
        float        m_CurrentVolume; // the pause factor
        int          m_WaitingForStream;
    };

    // A node in a tree of groups. Parent and child links describe the same edge from both ends and
    // must change together, and a group must never become its own ancestor, or a walk up to the
    // root would not end.
    struct SoundMixGroup
    {
        SoundMixGroup();
        ~SoundMixGroup();

        // Keyed by address, so a lookup matches the same object, not equal content. Two separate
        // objects for one wave would count as two assets.
        ContainerHashTable<void*, void*, PointerHash<void*>>     m_AssetHash;
        float                                m_GlobalVolume;
        float                                m_Volume;
        float                                m_Reverb;
        EntityID                             m_ID;
        // Holds 47 characters and the terminating zero. Names that differ only beyond that length
        // cannot be told apart here.
        char                                 m_GroupName[48];
        SoundMixGroup*                       m_pParent;
        ContainerList<SoundMixGroup*>        m_Children;
        // Volume and reverb each have their own time, step and target, so one can finish while the
        // other still moves. Example: going from 1.0 to 0.4 in 2 seconds is a change of -0.3 per
        // second.
        float                                m_BlendTimeVolume;
        float                                m_DeltaVolume;
        float                                m_NewVolume;
        float                                m_BlendTimeReverb;
        float                                m_DeltaReverb;
        float                                m_NewReverb;
    };

    SoundManager();
    ~SoundManager() override;

    void Initialize(unsigned int maxVirtualChannels, unsigned int maxStreams, unsigned int maxDsps);
    void Uninitialize();
    // The time step is in seconds, and the fade, blend and delay steps below take the same unit.
    void Tick(float deltaSeconds) override;
    void PauseTick(float deltaSeconds) override;
    void WorkerTick(float deltaSeconds);
    void UpdateListener(const Matrix* pWorldMatrix);
    // Moves the manager after "MainCamera" in the scene's tick order, so that the listener stands
    // where this frame's camera stands.
    void TickAfterMainCamera();
    // The world matrix of viewport 0's camera; 0 while there is no viewport or camera.
    static int GetMainCameraMatrix(Matrix* pOut);
    // Where the listener was placed last: the main camera's position. The origin before any placing.
    const Vector& GetListenerPosition() const { return m_ListenerPosition; }

    FMOD::System*      GetSystem() const { return m_pSystem; }
    FMOD::EventSystem* GetEventSystem() const { return m_pEventSystem; }

    // The channels a wave or a sound project plays on, in the order they were opened.
    static void AddClientChannel(Channel** ppHead, Channel** ppTail, Channel* pChannel);
    // Takes the addresses of the client's head and tail because removing the first or last channel
    // moves them, and removing the sole channel leaves both null.
    static void RemoveClientChannel(Channel** ppHead, Channel** ppTail, Channel* pChannel);
    void RegisterWavAssetData(WavAssetData* pData);
    void UnregisterWavAsset(WavAssetData* pData);
    void RegisterDesignerAsset(DesignerAsset* pAsset);
    void UnregisterDesignerAsset(DesignerAsset* pAsset);

    // FMOD takes its memory hooks as plain function pointers, hence static. They have to be
    // installed before the first FMOD object is created, so that no block is allocated by one
    // allocator and freed by another.
    static void* FModAlloc(unsigned int size, unsigned int type);
    static void* FModRealloc(void* ptr, unsigned int size, unsigned int type);
    static void  FModFree(void* ptr, unsigned int type);
    void         UpdateStreamCounters();

    // Playback
    unsigned int PlaySound(AssetHandle* pAssetHandle, const SoundParams* pParams);
    unsigned int PlaySound(const char* pAssetName, const SoundParams* pParams);
    bool         IsSoundPlaying(unsigned int hSound);
    void         StopSound(unsigned int hSound);
    void         StopSound(AssetHandle* pAssetHandle, int single);
    void         StopSoundEvent(AssetHandle* pAssetHandle, const char* pEventName);
    void         StopAllSounds();
    unsigned int FindFirstActiveSound(AssetHandle* pAssetHandle);
    void         SetSoundPos(unsigned int hSound, const Vector* pPos);
    void         SetSoundVolume(unsigned int hSound, float volume);
    float        GetSoundVolume(unsigned int hSound);
    // A handle packs a slot index and a use count into one unsigned int. Example: 6 index bits
    // tell 64 slots apart and leave at most 26 of 32 bits for the count. Look the channel up again
    // for each use instead of storing the pointer, since the slot may by then belong to another
    // sound.
    Channel*     HandleToChannel(unsigned int hSound) const;
    unsigned int ChannelToHandle(const Channel* pChannel) const;
    bool         IsChannelOpen(const Channel* pChannel) const;
    Channel*     OpenChannel(AssetHandle* pAssetHandle, const SoundParams& soundParams);
    void         StartChannel(Channel* pChannel);
    void         CloseChannel(Channel* pChannel);
    unsigned int GetNumFreeChannels() const { return m_numFreeChannels; }
    unsigned int GetNumChannelIndexBits() const { return m_numChannelIndexBits; }
    // The caller's volume of an open sound, before mix-group factors.
    float        GetCallVolume(unsigned int hSound) const;

    // Inside this class plain Channel means the nested struct, so FMOD's own type needs its FMOD::
    // prefix here and in the definitions.
    static FMOD_RESULT FModChannelCallback(FMOD::Channel* pChannel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*);
    // FMOD passes the distance from the listener and uses the returned value as the volume factor,
    // 0 for silent and 1 for full.
    static float       FModRolloffCallback(FMOD::Channel* pChannel, float distance);
    static FMOD_RESULT FModEventCallback(FMOD::Event* pEvent, FMOD_EVENT_CALLBACKTYPE type, void* pParam1,
                                         void* pParam2, void* pUserData);

    // Streams
    Stream*      OpenStream(WavAssetData* pWavAssetData, Channel* pClientChannel);
    void         CloseStream(Stream* pStream);
    void         FlushAbandonedStreams();
    // Releasing a sound that FMOD is still opening in the background blocks until the opening is
    // done, so an early release can stall the frame.
    static void  ReleaseStream(FMOD::Sound* pFModStream);
    bool         IsStreamActive(const Stream* pStream) const;
    void         PrimeStream(WavAssetData* pWavAssetData);
    void         UnprimeStream(WavAssetData* pWavAssetData);
    void         ProcessLoadingStreams();
    unsigned int PlayStream(Channel* pChannel, const SoundParams* pParams);
    bool         IsLoading(unsigned int soundHandle);
    void         RemoveLoadingStream(unsigned int soundHandle);
    void         PauseAllStreams(int pause, float fadeTime);
    void         AddNoPauseAsset(AssetHandle* pAssetHandle);
    void         RemoveNoPauseAsset(AssetHandle* pAssetHandle);
    static bool  IsStreaming(AssetHandle* pAssetHandle);
    void         DisplayStreams();
    unsigned int GetNumFreeStreams() const { return m_numFreeStreams; }
    int          GetNumLoadingStreams() const { return m_LoadingStreams.GetSize(); }

    // Mix groups and reverb
    void           AddSoundMixGroup(const EntityID& id, const char* pGroupName);
    void           RemoveSoundMixGroup(const EntityID& id);
    void           AddSoundMixGroupAsset(AssetHandle* pAssetHandle, const EntityID& id);
    void           SetDefaultSoundMixGroup(const EntityID& id);
    void           SetParentSoundMixGroup(const EntityID& mixGroup, const EntityID& parentMixGroup);
    SoundMixGroup* FindSoundMixGroup(const EntityID& id);
    SoundMixGroup* FindSoundMixGroup(AssetHandle* pAssetHandle);
    SoundMixGroup* FindRootSoundMixGroup(SoundMixGroup* pGroup);
    bool           GetSoundModifiers(AssetHandle* pAssetHandle, float* pVolume, float* pReverb);
    void           SetMixGroupVolume(const char* pMixGroupName, float newVolume);
    void           ForceUpdateMixGroupVolume(const char* pGroupName);
    void           SetSoundMixGroupVolume(const char* pGroupName, float volume);
    void           BlendSoundMixGroupParams(const EntityID& id, float volume, float reverb, float blendTime);
    void           ProcessBlending(float deltaSeconds);
    int            GetNumBlendingGroups() const { return m_BlendingGroups.GetSize(); }

    // Taken by value, so the values can be adjusted, as MakeReverbSafe does through its reference,
    // without changing the caller's copy.
    void         SetCurrentReverb(ReverbParams params);
    void         SetReverb(const ReverbParams& params, unsigned int instance);
    void         SetSoundEffectLevel(unsigned int hSound, float level, unsigned int instance);
    static bool  CompareReverb(ReverbParams a, ReverbParams b);
    static void  MakeReverbSafe(ReverbParams& params);
    static void  PrepareFModReverbProperties(unsigned int instance, const ReverbParams& params,
                                             FMOD_REVERB_PROPERTIES* pProps);
    static void  PrepareFModReverbChannelProperties(unsigned int instance, float level,
                                                    FMOD_REVERB_CHANNELPROPERTIES* pProps);
    unsigned int GetCurrentReverbIndex() const { return m_CurrentReverbIndex; }
    // The mask keeps the index inside the two-element array: 2 reads entry 0 and 3 reads entry 1.
    // The reference points at live data, so copy it if the values must outlast a later change.
    const ReverbParams& GetReverbParams(unsigned int instance) const { return m_ReverbParams[instance & 1]; }

    // Fades and pausing
    void FadeIn(unsigned int soundHandle, float targetVolume, float duration);
    void FadeOut(unsigned int soundHandle, float targetVolume, float duration);
    // Needs a loop count, which the handle version lacks, because it names an asset to be played
    // and not a sound already running.
    void FadeIn(AssetHandle* pAssetHandle, float targetVolume, int loopCount, float duration);
    void FadeOut(AssetHandle* pAssetHandle, float targetVolume, float duration);
    void DelayedFadeIn(AssetHandle* pAssetHandle, float targetVolume, int loopCount, float durationIn, float delayTime);
    void RemoveFade(unsigned int soundHandle);
    // The index goes with the returned entry and is what AddDelayedFadeIn takes. It holds only
    // until the list changes.
    DelayedFadeInData* GetDelayedFadeSound(AssetHandle* pAssetHandle, int& index);
    void RemoveDelayedFadeSound(AssetHandle* pAssetHandle);
    void AddDelayedFadeIn(int index);
    void ProcessFadeSounds(float deltaSeconds);
    void ProcessDelayedFadeIns(float deltaSeconds);
    void ProcessPauseSounds(float deltaSeconds);
    // Pauses nest: after two pauses and one release the count is 1 and the sounds stay paused, so
    // each pause needs its own release. pauseState is an int, not the PauseState enum, whose
    // Pausing is 0 and would read as false.
    void PauseAllSounds(int pauseState, float fadeTime, int allowNewSounds);
    void PauseSound(unsigned int soundHandle, float fadeTime);
    void UnpauseSound(unsigned int soundHandle, float fadeTime);
    // The type of the second argument picks the overload: PauseSound(h, 1) sets a flag,
    // PauseSound(h, 1.0f) fades over one second. A double such as 0.5 fits both equally and does
    // not compile.
    void PauseSound(unsigned int hSound, int pause);
    void PauseSound(AssetHandle* pAssetHandle, int pause, float fadeTime);
    void HoldSounds(const EntityID& groupID, float fadeTime);
    void ResumeSounds(const EntityID& groupID, float fadeTime);
    void AddToPauseIfNeeded(unsigned int soundHandle, AssetHandle* pAssetHandle);
    bool ShouldPause(AssetHandle* pAssetHandle);
    bool IsPaused(unsigned int soundHandle);
    void AddPausedSound(unsigned int soundHandle, PausedSound* pPausedSound);
    void RemovePausedSound(unsigned int soundHandle);
    // The table stores its records by value, so use the pointer at once and do not keep it across
    // adding or removing paused sounds.
    const PausedSound* GetPausedSound(unsigned int soundHandle) const;

    int GetPauseCount() const { return m_AllSoundsPaused; }
    int GetNoNewSounds() const { return m_NoNewSounds; }
    float GetUnpausedTimer() const { return m_UnpausedTimer; }
    int GetMuteCount() const { return m_MuteCount; }

private:
    // For callers that already hold the record. Overloads are chosen before access is checked, so
    // this private version still competes in outside calls, and a literal 0 as first argument is
    // ambiguous.
    void  UnpauseSound(PausedSound* pRecord, float fadeTime);
    void  ApplyCallVolume(unsigned int hSound, Channel* pChannel, float callVolume);
    float GetVolumeFactor(AssetHandle* pAssetHandle);
    void  RemoveFades(unsigned int soundHandle);
    bool  StreamReadyOrStreaming(const Channel* pChannel) const;
    void  EndOfPlay(Channel* pChannel);
    bool  FindGroupDepthFirst(SoundMixGroup* pGroup, AssetHandle* pAssetHandle, float* pVolume, float* pReverb);
    SoundMixGroup* FindGroupById(SoundMixGroup* pGroup, const EntityID& id);
    SoundMixGroup* FindGroupByAsset(SoundMixGroup* pGroup, AssetHandle* pAssetHandle);
    void  StreamWatch();
    bool  IsInPool(const void* p) const;
    void  OpenEventChannel(Channel* pChannel, DesignerAsset* pProject, int eventIndex);
    void  StartEventChannel(Channel* pChannel);
    void  SoundDefCreate(Channel* pChannel, const char* pPath, FMOD::Sound** ppSound, FMOD_RESULT* pResult);

    FMOD::System*      m_pSystem;
    FMOD::EventSystem* m_pEventSystem;
    WavAssetData*      m_pHeadWavAssetData;
    WavAssetData*      m_pTailWavAssetData;
    DesignerAsset*     m_pHeadDesignerAsset;
    DesignerAsset*     m_pTailDesignerAsset;
    SoundParams        m_defaultSoundParams;
    unsigned int       m_numChannelIndexBits;
    unsigned int       m_numChannelUseCountBits;
    unsigned int       m_maxChannels;
    Channel*           m_pChannels;
    unsigned int       m_numFreeChannels;
    // An array of pointers to unused slots, with m_numFreeChannels as its fill count, so taking or
    // returning a slot needs no search. A slot must not be entered twice, or two sounds would
    // share it.
    Channel**          m_pFreeChannels;
    Channel*           m_pHeadActiveChannel;
    Channel*           m_pTailActiveChannel;
    unsigned int       m_maxStreams;
    Stream*            m_pStreams;
    unsigned int       m_numFreeStreams;
    Stream**           m_pFreeStreams;
    Stream*            m_pHeadActiveStream;
    Stream*            m_pTailActiveStream;
    // A count and not a flag, because callbacks can nest: leaving the inner one must not look like
    // leaving the outer one.
    int                m_inFModCallbackCount;
    Vector             m_ListenerPosition;

    ContainerList<SoundMixGroup*> m_SoundMixGroups;
    SoundMixGroup*                m_DefaultSoundMixGroup;
    // Groups are also reachable through the default pointer, the blending list and the parent and
    // child links. Deleting a group means clearing it from all of these, or a later lookup would
    // use freed memory.
    SoundMixGroup*                m_pFindCache;
    ContainerList<SoundMixGroup*> m_BlendingGroups;
    ReverbParams                  m_ReverbParams[2];
    unsigned int                  m_CurrentReverbIndex;

    ContainerHashTable<void*, float, PointerHash<void*>>             m_VolumesHash;
    ContainerList<FadeSound>                     m_FadeOutSounds;
    ContainerList<FadeSound>                     m_FadeInSounds;
    int                                          m_AllSoundsPaused;
    int                                          m_NoNewSounds;
    float                                        m_UnpausedTimer;
    int                                          m_MuteCount;
    ContainerHashTable<unsigned int, PausedSound, StandardHash<unsigned int>> m_PausedSounds;
    ContainerHashTable<void*, void*, PointerHash<void*>>             m_PausedAssetsHash;
    ContainerHashTable<void*, void*, PointerHash<void*>>             m_NOTPausedStreamedAssetsHash;
    ContainerList<DelayedFadeInData>             m_DelayedFadeIn;
    ContainerList<LoadingStream>                 m_LoadingStreams;
    // Holds one FMOD sound per key, so a second entry for the same key would replace the first,
    // which must be released before its pointer is lost.
    ContainerHashTable<void*, FMOD::Sound*, PointerHash<void*>>      m_PrimedStreamsHash;

    // Gives that struct access to the private members, and also introduces its name, so no earlier
    // declaration is needed.
    friend struct SoundCallbackScope;
};
