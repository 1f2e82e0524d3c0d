/*
 * Plays a movie for a level entity through m_BinkUtil and reports its start and end as "Played"
 * and "Stopped" events. Initialize fills m_BinkConfig and sets up the player, so it has to come
 * before Play. Play replaces only the path in that config, and QueueWithName reads the same path
 * to name the movie in the events. While a movie is open, Tick moves it forward and calls Stop
 * when it is skipped or runs out.
 */
#include "Engine/Audio/VideoEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Memory/AllocationScope.h"

#include <string.h>

DEFINE_ENTITY_TYPE(VideoEntity, "VideoEntity", Entity, "VX.Data.Level.VideoEntityData")

VideoEntityDesc::VideoEntityDesc()
    : m_DynamicPlayback(0), m_LanguageSoundtracks(0), m_Skippable(0), m_Looping(0), m_RenderDepth(0.0f)
{
    m_Name[0] = '\0';
}

int VideoEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    ObjectUtil::GetString(pIXMLReader, "VideoName", m_Name, sizeof(m_Name), "");
    m_DynamicPlayback = ObjectUtil::GetBOOL(pIXMLReader, "DynamicPlayback", 0);
    m_LanguageSoundtracks = ObjectUtil::GetBOOL(pIXMLReader, "LanguageSoundtracks", 0);
    m_Skippable = ObjectUtil::GetBOOL(pIXMLReader, "Skippable", 0);
    m_Looping = ObjectUtil::GetBOOL(pIXMLReader, "Looping", 0);
    ObjectUtil::GetFloat(pIXMLReader, "RenderDepth", &m_RenderDepth, 0.0f);
    return result;
}

VideoEntityChannel::VideoEntityChannel() : TEntityTypeChannel<VideoEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("Play");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    // These two go outwards, queued by QueueWithName with the movie's path; Register adds handlers
    // only for "Play" and "Stop".
    m_pChannel->RegisterEvent<EntityHandle*, char*>("Played");
    m_pChannel->RegisterEvent<EntityHandle*, char*>("Stopped");
}

VideoEntity::VideoEntity() : m_Skippable(0)
{
    m_DefaultMovieName[0] = '\0';
}

VideoEntity::~VideoEntity()
{
}

void VideoEntity::Register()
{
    Type.Register();
    // Guards against adding the handlers twice, and stays false while there is no channel so that
    // a later call can still add them.
    static bool s_Handlers = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<VideoEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Handlers)
        return;
    s_Handlers = true;
    pChannel->AddHandler("Play", &VideoEntity::OnPlay);
    pChannel->AddHandler("Stop", &VideoEntity::OnStop);
}

EntityTypeChannel* VideoEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<VideoEntityChannel>::Instance();
}

void VideoEntity::OnPlay(EntityHandle* pHandle, const char* pName)
{
    VideoEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, VideoEntity);
    if (pEntity != nullptr)
        pEntity->Play(pName);
}

void VideoEntity::OnStop(EntityHandle* pHandle)
{
    VideoEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, VideoEntity);
    if (pEntity != nullptr)
        pEntity->Stop();
}

void VideoEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    // Together with PauseTick this keeps a movie running while the game is paused.
    SetCanPauseTick(1);
    const VideoEntityDesc* pDesc = static_cast<const VideoEntityDesc*>(pEntityDesc);
    VXCopy(m_DefaultMovieName, pDesc->m_Name, sizeof(m_DefaultMovieName));
    m_BinkConfig.m_DynamicPlayback = pDesc->m_DynamicPlayback;
    m_BinkConfig.m_Looping = pDesc->m_Looping;
    m_BinkConfig.m_RenderDepth = pDesc->m_RenderDepth;
    m_BinkConfig.m_LanguageSoundtracks = pDesc->m_LanguageSoundtracks;
    VXCopy(m_BinkConfig.m_Path, m_DefaultMovieName, sizeof(m_BinkConfig.m_Path));
    m_Skippable = pDesc->m_Skippable;

    RegistryHandle* pVolume = Registry::Instance()->GetHandle("Shared_Game_Data\\Options", "SoundVolume", 1);
    // Stays at full volume when the option is missing or isn't stored as a float. The option is
    // read only here, not again in Play.
    float volume = 1.0f;
    if (pVolume != nullptr && pVolume->GetDataType() == RegistryHandle::DataType_Float)
        pVolume->GetValue(&volume);
    m_BinkUtil.SetVolume(volume);
    m_BinkUtil.Initialize(&m_BinkConfig);
}

void VideoEntity::UnInitialize()
{
    m_BinkUtil.UnInitialize();
    Entity::UnInitialize();
}

void VideoEntity::QueueWithName(const char* pEvent)
{
    // Without a channel the movie still plays and stops, but no event is queued.
    if (m_pChannel == nullptr)
        return;
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(GetEntityID());
    // The name must outlive this call: the event is delivered at the next flush.
    char* pName = EventSystem::Instance()->AllocFrameString(m_BinkConfig.m_Path);
    m_pChannel->Queue(pEvent, pHandle, pName);
}

void VideoEntity::Play(const char* pName)
{
    AllocationScope scope(this);
    // A null or empty name selects the movie from level data. Play never overwrites that default,
    // so Play("intro") followed by Play("") shows the default movie, not "intro".
    const char* pMovie = (pName != nullptr && pName[0] != '\0') ? pName : m_DefaultMovieName;
    // The detour through a local buffer keeps the copy correct even if pName points into
    // m_BinkConfig.m_Path itself.
    char movie[sizeof(m_BinkConfig.m_Path)];
    VXCopy(movie, pMovie, sizeof(movie));
    VXCopy(m_BinkConfig.m_Path, movie, sizeof(m_BinkConfig.m_Path));
    int opened = m_BinkUtil.Play(&m_BinkConfig);
    // Advances once right away instead of waiting for the next Tick. The result is ignored here;
    // Tick checks it from then on.
    m_BinkUtil.BinkAdvanceFrame();
    Enable(1);
    // Queued before the check on opened, so a movie that fails to open still yields "Played" and
    // then "Stopped".
    QueueWithName("Played");
    // A movie that could not be opened has ended already: whoever waits for its end hears it.
    if (!opened)
        Stop();
}

// Doesn't check whether a movie is running, so each call queues "Stopped" again. The path stays in
// the config, which lets the event name the movie that ended.
void VideoEntity::Stop()
{
    m_BinkUtil.Stop();
    Enable(0);
    QueueWithName("Stopped");
}

void VideoEntity::Tick(float)
{
    SceneManager* pScene = SceneManager::Instance();
    if ((pScene != nullptr && pScene->IsTRCPaused()) || !m_BinkUtil.IsMovieOpened())
        return;
    // Reacts to the release of the accept key on any device, and comes before the advance so that
    // a skipped movie doesn't move on another frame.
    if (m_Skippable && g_KeyMap_UI_Accept.WasKeyReleased(VIDevice_Any, 0))
    {
        Stop();
        return;
    }
    // The advance must stay on the left of the &&: with the looping test first, a looping movie
    // would never be advanced. A zero result ends only movies that don't loop.
    if (!m_BinkUtil.BinkAdvanceFrame() && !m_BinkConfig.m_Looping)
        Stop();
}

void VideoEntity::PauseTick(float deltaSeconds)
{
    Tick(deltaSeconds);
}

void VideoEntity::Enable(int enable)
{
    Entity::Enable(enable);
    // The player takes the opposite flag: Enable(0) passes 1 and pauses, Enable(1) passes 0 and
    // resumes.
    m_BinkUtil.Pause(enable == 0 ? 1 : 0);
}

void VideoEntity::Pause(int pause)
{
    Entity::Pause(pause);
    m_BinkUtil.Pause(pause);
}

void VideoEntity::GetRenderables(ContainerList<Renderable*>* pList)
{
    // Adds a pointer to a member, so the list must not be used after this entity is gone. It is
    // added whether or not a movie is open.
    if (pList != nullptr)
        pList->Add(&m_BinkUtil);
}

EntityDesc* VideoEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new VideoEntityDesc;
}
