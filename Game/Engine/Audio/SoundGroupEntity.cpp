/*
 * Carries out play, stop, pause and volume requests on a list of sound assets. Register ties
 * channel events to static handlers, which look the entity up from its handle and call the
 * matching method; those methods act through the sound manager in Core and start or change no
 * sound without one. The three choosing methods share PlayOne, which marks m_Played and sets
 * m_LastPlayed, so a sound picked by one counts as heard for the others. Initialize sizes m_Played
 * to the list, and PlayRandomNoRepeat does nothing without it.
 */
#include "Engine/Audio/SoundGroupEntity.h"

#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

DEFINE_ENTITY_TYPE(SoundGroupEntity, "SoundGroupEntity", Entity, "VX.Data.Level.SoundGroupEntityData")

unsigned int SoundGroupEntity::m_GBrannickLastPlayed = 0;

namespace
{
bool IsVoiceLine(AssetHandle* pHandle)
{
    // Compares the first 9 characters, the whole prefix, so any name that continues after it
    // matches too.
    return pHandle != nullptr && strncmp(pHandle->GetName(), "EN_BRN_BB", 9) == 0;
}
} // namespace

int SoundGroupEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    ObjectUtil::GetAssetHandleList(pIXMLReader, "SoundAssets", &m_SoundHandleList, 1);
    return result;
}

SoundGroupEntityChannel::SoundGroupEntityChannel()
    : TEntityTypeChannel<SoundGroupEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // The names and argument types registered here have to agree with the handlers that Register
    // adds for them.
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*>("Play");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    m_pChannel->RegisterEvent<EntityHandle*, float>("SetVolume");
    m_pChannel->RegisterEvent<EntityHandle*, int, float>("Pause");
    m_pChannel->RegisterEvent<EntityHandle*, int, float>("PauseOtherStreams");
    m_pChannel->RegisterEvent<EntityHandle*>("PlayRandom");
    m_pChannel->RegisterEvent<EntityHandle*>("PlayRandomNoRepeat");
    m_pChannel->RegisterEvent<EntityHandle*>("PlaySequential");
    m_pChannel->RegisterEvent<EntityHandle*>("Played");
    m_pChannel->RegisterEvent<EntityHandle*>("Stopped");
}

SoundGroupEntity::SoundGroupEntity() : m_SoundAssetHandleList(25), m_Played(nullptr), m_LastPlayed(-1)
{
}

SoundGroupEntity::~SoundGroupEntity()
{
    if (m_Played != nullptr)
        VXfree(m_Played);
}

void SoundGroupEntity::Register()
{
    Type.Register();
    // The flag keeps a second Register from adding the handlers twice; it is set after the null
    // test, so a call without a channel can be repeated later.
    static bool s_Handlers = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<SoundGroupEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Handlers)
        return;
    s_Handlers = true;
    pChannel->AddHandler("Play", &SoundGroupEntity::OnStart);
    pChannel->AddHandler("Stop", &SoundGroupEntity::OnStop);
    pChannel->AddHandler("SetVolume", &SoundGroupEntity::OnSetVolume);
    pChannel->AddHandler("Pause", &SoundGroupEntity::OnPause);
    pChannel->AddHandler("PauseOtherStreams", &SoundGroupEntity::OnPauseOtherStreams);
    pChannel->AddHandler("PlayRandom", &SoundGroupEntity::OnPlayRandom);
    pChannel->AddHandler("PlayRandomNoRepeat", &SoundGroupEntity::OnPlayRandomNoRepeat);
    pChannel->AddHandler("PlaySequential", &SoundGroupEntity::OnPlaySequential);
}

EntityTypeChannel* SoundGroupEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SoundGroupEntityChannel>::Instance();
}

// Defines one static handler: the entity handle is resolved first, and an event for an entity that
// does not resolve is dropped.
#define SOUND_GROUP_HANDLER(Handler, Call, ...)                                 \
    void SoundGroupEntity::Handler                                              \
    {                                                                           \
        SoundGroupEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, SoundGroupEntity); \
        if (pEntity != nullptr)                                                 \
            pEntity->Call;                                                      \
    }
SOUND_GROUP_HANDLER(OnStart(EntityHandle* pHandle), Start())
SOUND_GROUP_HANDLER(OnStop(EntityHandle* pHandle), Stop())
SOUND_GROUP_HANDLER(OnSetVolume(EntityHandle* pHandle, float volume), SetVolume(volume))
SOUND_GROUP_HANDLER(OnPause(EntityHandle* pHandle, int pause, float fadeTime), Pause(pause, fadeTime))
SOUND_GROUP_HANDLER(OnPauseOtherStreams(EntityHandle* pHandle, int pause, float fadeTime), PauseOtherStreams(pause, fadeTime))
SOUND_GROUP_HANDLER(OnPlayRandom(EntityHandle* pHandle), PlayRandom())
SOUND_GROUP_HANDLER(OnPlayRandomNoRepeat(EntityHandle* pHandle), PlayRandomNoRepeat())
SOUND_GROUP_HANDLER(OnPlaySequential(EntityHandle* pHandle), PlaySequential())
#undef SOUND_GROUP_HANDLER

void SoundGroupEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const SoundGroupEntityDesc* pDesc = static_cast<const SoundGroupEntityDesc*>(pEntityDesc);
    m_SoundAssetHandleList.Copy(pDesc->m_SoundHandleList);
    int count = m_SoundAssetHandleList.GetSize();
    // A repeated Initialize would lose the old array without this.
    if (m_Played != nullptr)
        VXfree(m_Played);
    // At least one element is asked for, so an empty list does not lead to a zero-byte request.
    m_Played = static_cast<int*>(VXmalloc(sizeof(int) * (unsigned long)(count > 0 ? count : 1), __FILE__, __LINE__));
    if (m_Played != nullptr)
        memset(m_Played, 0, sizeof(int) * (size_t)(count > 0 ? count : 1));
    m_LastPlayed = -1;
}

void SoundGroupEntity::UnInitialize()
{
    if (m_Played != nullptr)
    {
        VXfree(m_Played);
        m_Played = nullptr;
    }
    Entity::UnInitialize();
}

void SoundGroupEntity::Start()
{
    // Sounds of the group still playing are stopped first, so a second Start does not layer them.
    Stop();
    SoundManager* pManager = Core::GetSoundManager();
    SoundParams   params;
    for (int i = 0; pManager != nullptr && i < m_SoundAssetHandleList.GetSize(); ++i)
        pManager->PlaySound(m_SoundAssetHandleList.Get(i), &params);
    if (m_pChannel != nullptr)
        m_pChannel->Queue("Played", SceneAsset::GetEntityHandle(GetEntityID()));
}

void SoundGroupEntity::Stop()
{
    SoundManager* pManager = Core::GetSoundManager();
    // The 0 stops every active sound of the asset, also one that something else started, because
    // the manager matches by asset and not by owner.
    for (int i = 0; pManager != nullptr && i < m_SoundAssetHandleList.GetSize(); ++i)
        pManager->StopSound(m_SoundAssetHandleList.Get(i), 0);
}

void SoundGroupEntity::Pause(int pause, float fadeTime)
{
    SoundManager* pManager = Core::GetSoundManager();
    for (int i = 0; pManager != nullptr && i < m_SoundAssetHandleList.GetSize(); ++i)
    {
        AssetHandle* pAsset = m_SoundAssetHandleList.Get(i);
        // The manager's PauseSound also remembers the asset as paused and would hold its later
        // sounds; an asset with nothing playing is therefore left out.
        if (pManager->FindFirstActiveSound(pAsset) != 0)
            pManager->PauseSound(pAsset, pause, fadeTime);
    }
}

void SoundGroupEntity::SetVolume(float volume)
{
    SoundManager* pManager = Core::GetSoundManager();
    // With nothing playing the handle is 0, which SetSoundVolume ignores.
    for (int i = 0; pManager != nullptr && i < m_SoundAssetHandleList.GetSize(); ++i)
        pManager->SetSoundVolume(pManager->FindFirstActiveSound(m_SoundAssetHandleList.Get(i)), volume);
}

void SoundGroupEntity::PauseOtherStreams(int pause, float fadeTime)
{
    SoundManager* pManager = Core::GetSoundManager();
    if (pManager == nullptr)
        return;
    for (int i = 0; i < m_SoundAssetHandleList.GetSize(); ++i)
    {
        // The exemption list is brought up to date before PauseAllStreams reads it: the group's
        // own assets go on it for a pause and come off it for a resume.
        if (pause == 1)
            pManager->AddNoPauseAsset(m_SoundAssetHandleList.Get(i));
        else if (pause == 0)
            pManager->RemoveNoPauseAsset(m_SoundAssetHandleList.Get(i));
    }
    pManager->PauseAllStreams(pause, fadeTime);
}

unsigned int SoundGroupEntity::PlayOne(int index)
{
    SoundManager* pManager = Core::GetSoundManager();
    unsigned int  hSound = pManager != nullptr ? pManager->PlaySound(m_SoundAssetHandleList.Get(index), nullptr) : 0;
    // Marked as heard even when the sound could not start and hSound is 0, so a failing sound does
    // not hold up the round.
    if (m_Played != nullptr)
        m_Played[index] = 1;
    m_LastPlayed = index;
    return hSound;
}

// Every sound of the group can be chosen: the draw covers the whole list.
void SoundGroupEntity::PlayRandom()
{
    int count = m_SoundAssetHandleList.GetSize();
    if (count == 0)
        return;
    PlayOne(count == 1 ? 0 : Math::GetRandomNumber(0, count));
}

void SoundGroupEntity::PlaySequential()
{
    int count = m_SoundAssetHandleList.GetSize();
    if (count == 0)
        return;
    // From the initial -1 this gives 0; in a group of 3 with sound 2 played last, 3 is past the
    // end and wraps to 0.
    int index = m_LastPlayed + 1;
    if (index >= count || index < 0)
        index = 0;
    PlayOne(index);
}

// One of the sounds not heard in this round, each as likely as another; the sound heard last is
// never the first of a new round (unless it is the group's only sound, which then plays again).
void SoundGroupEntity::PlayRandomNoRepeat()
{
    int count = m_SoundAssetHandleList.GetSize();
    if (count == 0 || m_Played == nullptr)
        return;
    int played = 0;
    for (int i = 0; i < count; ++i)
        played += m_Played[i] ? 1 : 0;
    if (played == count)
        memset(m_Played, 0, sizeof(int) * (size_t)count);
    int candidates = 0;
    // For m_Played {1, 0, 0, 1} and last sound 3 there are two candidates, 1 and 2. If r is 1, the
    // loop below passes sound 1 while r drops to 0 and then picks sound 2. The test against
    // m_LastPlayed matters right after a reset, when the last sound is unmarked again.
    for (int i = 0; i < count; ++i)
        if (!m_Played[i] && (i != m_LastPlayed || count == 1))
            ++candidates;
    if (candidates == 0)
        return;
    int r = candidates == 1 ? 0 : Math::GetRandomNumber(0, candidates);
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i)
        if (!m_Played[i] && (i != m_LastPlayed || count == 1) && r-- == 0)
            chosen = i;
    AssetHandle* pAsset = m_SoundAssetHandleList.Get(chosen);
    SoundManager* pManager = Core::GetSoundManager();
    // Returns before PlayOne, so a line held back is not marked and stays a candidate for the next
    // request.
    if (IsVoiceLine(pAsset) && pManager != nullptr && pManager->IsSoundPlaying(m_GBrannickLastPlayed))
        return;
    unsigned int hSound = PlayOne(chosen);
    if (IsVoiceLine(pAsset))
        m_GBrannickLastPlayed = hSound;
}

EntityDesc* SoundGroupEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new SoundGroupEntityDesc;
}
