/*
 * Runs one Flash movie as a scene entity and connects it to the event system. Requests arrive on
 * the entity type's channel, where small handlers turn the entity handle into an object and call
 * the matching method; the entity reports back by queueing events such as Played and Stopped with
 * its own handle. Initialize copies the level data, PostInitialize registers the entity and may
 * start it, and UnInitialize takes all of that back. The dynamic playback flag decides how long
 * the player holds its movie: from PostInitialize to UnInitialize, or only from Play to Stop.
 */
#include "Engine/UI/UIFlashEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/SWFExternalInterface.h"
#include "Engine/UI/UIManager.h"

#include <string.h>

DEFINE_ENTITY_TYPE(UIFlashEntity, "UIFlashEntity", Entity, "VX.Data.Level.UIFlashEntityData")

UIFlashEntityDesc::UIFlashEntityDesc()
    : m_pSWFAsset(nullptr), m_Width(0), m_Height(0), m_Top(0), m_Left(0), m_MovieSendsShowEvent(0), m_MovieSendsHideEvent(0),
      m_DynamicPlayback(0), m_WantsCursor(0), m_RenderDepth(0.0f)
{
}

// The properties do not affect the result, which is the base class's alone; a level that leaves
// them out gets zeros.
int UIFlashEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    m_pSWFAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "SWFAsset", 1);
    ObjectUtil::GetInt(pIXMLReader, "Width", &m_Width, 0);
    ObjectUtil::GetInt(pIXMLReader, "Height", &m_Height, 0);
    ObjectUtil::GetInt(pIXMLReader, "Top", &m_Top, 0);
    ObjectUtil::GetInt(pIXMLReader, "Left", &m_Left, 0);
    m_MovieSendsShowEvent = ObjectUtil::GetBOOL(pIXMLReader, "MovieSendsShowEvent", 0);
    m_MovieSendsHideEvent = ObjectUtil::GetBOOL(pIXMLReader, "MovieSendsHideEvent", 0);
    m_DynamicPlayback = ObjectUtil::GetBOOL(pIXMLReader, "DynamicPlayback", 0);
    m_WantsCursor = ObjectUtil::GetBOOL(pIXMLReader, "WantsCursor", 0);
    ObjectUtil::GetFloat(pIXMLReader, "RenderDepth", &m_RenderDepth, 0.0f);
    return result;
}

// The argument types given here must agree with the handlers added in UIFlashEntity::Register and
// with the arguments passed to Queue and Send. The names up to SetVariable_Float are requests to
// the entity; the later ones are raised by the entity itself.
UIFlashEntityChannel::UIFlashEntityChannel()
    : TEntityTypeChannel<UIFlashEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*>("Play");
    m_pChannel->RegisterEvent<EntityHandle*>("Pause");
    m_pChannel->RegisterEvent<EntityHandle*>("Reset");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("Invoke");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, const char*>("SetVariable_String");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("SetVariable_Int");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("SetVariable_Bool");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, float>("SetVariable_Float");
    m_pChannel->RegisterEvent<EntityHandle*>("MovieReset");
    m_pChannel->RegisterEvent<EntityHandle*>("Played");
    m_pChannel->RegisterEvent<EntityHandle*>("Paused");
    m_pChannel->RegisterEvent<EntityHandle*>("Stopped");
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("UIEvent");
    m_pChannel->RegisterEvent<EntityHandle*>("RegisterTRC");
    m_pChannel->RegisterEvent<EntityHandle*>("UnregisterTRC");
}

namespace
{
// Each handler below tests the result, so an event whose handle gives no UIFlashEntity is dropped.
UIFlashEntity* FlashFromHandle(EntityHandle* pHandle)
{
    return ENTITY_FROM_HANDLE(pHandle, UIFlashEntity);
}

void OnFlashPlay(EntityHandle* h) { if (UIFlashEntity* p = FlashFromHandle(h)) p->Play(); }
void OnFlashPause(EntityHandle* h) { if (UIFlashEntity* p = FlashFromHandle(h)) p->Pause(); }
void OnFlashReset(EntityHandle* h) { if (UIFlashEntity* p = FlashFromHandle(h)) p->Reset(); }
void OnFlashStop(EntityHandle* h) { if (UIFlashEntity* p = FlashFromHandle(h)) p->Stop(); }
void OnFlashInvoke(EntityHandle* h, const char* n) { if (UIFlashEntity* p = FlashFromHandle(h)) p->Invoke(n); }
void OnFlashSetString(EntityHandle* h, const char* n, const char* v) { if (UIFlashEntity* p = FlashFromHandle(h)) p->SetVariableString(n, v); }
void OnFlashSetInt(EntityHandle* h, const char* n, int v) { if (UIFlashEntity* p = FlashFromHandle(h)) p->SetVariableInt(n, v); }
void OnFlashSetBool(EntityHandle* h, const char* n, int v) { if (UIFlashEntity* p = FlashFromHandle(h)) p->SetVariableBOOL(n, v); }
void OnFlashSetFloat(EntityHandle* h, const char* n, float v) { if (UIFlashEntity* p = FlashFromHandle(h)) p->SetVariableFloat(n, v); }
} // namespace

UIFlashEntity::UIFlashEntity()
    : m_Width(0), m_Height(0), m_Top(0), m_Left(0), m_RenderDepth(0.0f), m_MovieSendsShowEvent(0), m_MovieSendsHideEvent(0),
      m_WantsCursor(0), m_DynamicPlayback(0), m_AllowTRCPauseTick(0), m_pSWFAsset(nullptr), m_CanChangeSWFAsset(0)
{
}

UIFlashEntity::~UIFlashEntity()
{
}

void UIFlashEntity::Register()
{
    Type.Register();
    // Guards against adding the handlers twice, which would run each request twice. It is set only
    // once a channel exists, so a call that finds none can be repeated later.
    static bool s_Handlers = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Handlers)
        return;
    s_Handlers = true;
    pChannel->AddHandler("Play", &OnFlashPlay);
    pChannel->AddHandler("Pause", &OnFlashPause);
    pChannel->AddHandler("Reset", &OnFlashReset);
    pChannel->AddHandler("Stop", &OnFlashStop);
    pChannel->AddHandler("Invoke", &OnFlashInvoke);
    pChannel->AddHandler("SetVariable_String", &OnFlashSetString);
    pChannel->AddHandler("SetVariable_Int", &OnFlashSetInt);
    pChannel->AddHandler("SetVariable_Bool", &OnFlashSetBool);
    pChannel->AddHandler("SetVariable_Float", &OnFlashSetFloat);
}

EntityTypeChannel* UIFlashEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<UIFlashEntityChannel>::Instance();
}

EntityHandle* UIFlashEntity::GetOwnHandle() const
{
    return SceneAsset::GetEntityHandle(GetEntityID());
}

void UIFlashEntity::QueueOwn(const char* pEvent)
{
    if (m_pChannel != nullptr)
        m_pChannel->Queue(pEvent, GetOwnHandle());
}

// pEntityDesc must be a UIFlashEntityDesc and not null, since its fields are read without a test.
// The asset handle is copied as a pointer; the player is not touched until PostInitialize.
void UIFlashEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    SetCanPauseTick(1);
    const UIFlashEntityDesc* pDesc = static_cast<const UIFlashEntityDesc*>(pEntityDesc);
    m_pSWFAsset = pDesc->m_pSWFAsset;
    m_Width = pDesc->m_Width;
    m_Height = pDesc->m_Height;
    m_Top = pDesc->m_Top;
    m_Left = pDesc->m_Left;
    m_MovieSendsShowEvent = pDesc->m_MovieSendsShowEvent;
    m_MovieSendsHideEvent = pDesc->m_MovieSendsHideEvent;
    m_DynamicPlayback = pDesc->m_DynamicPlayback;
    m_WantsCursor = pDesc->m_WantsCursor;
    m_RenderDepth = pDesc->m_RenderDepth;
    // Only dynamic movies start unlocked. For the others the flag is 0 here and stays 0, because
    // Stop sets it only under dynamic playback.
    m_CanChangeSWFAsset = m_DynamicPlayback;
    // Only the first three characters are compared, case included. The fixed depth replaces the
    // level's value, and has to be in place before PostInitialize or Play hands m_RenderDepth to
    // the player.
    if (strncmp(GetName(), "TRC", 3) == 0)
    {
        StatusPrintf(SU_Engine, SI_Info, "TRC Movie found: %s\n", GetName());
        m_AllowTRCPauseTick = 1;
        m_RenderDepth = 5000.0f;
    }
    else
        m_AllowTRCPauseTick = 0;
}

// A movie without dynamic playback gets its player set up here, once, so Play only has to show and
// unpause it. A dynamic one waits for Play. That is why the player is initialised before the
// m_Enabled test, and mouse support is set after both paths have had their turn.
void UIFlashEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SWFExternalInterface::RegisterFlashEntity(this);
    if (!m_DynamicPlayback && m_pSWFAsset != nullptr)
        m_Player.Initialize(m_pSWFAsset, m_RenderDepth);
    if (pEntityDesc != nullptr && pEntityDesc->m_Enabled)
        Play();
    m_Player.EnableMouseSupport(m_WantsCursor);
    if (m_AllowTRCPauseTick && m_pChannel != nullptr)
        m_pChannel->Send("RegisterTRC", GetOwnHandle());
}

// The base class goes last, because the steps before it still use this entity's ID and handle. The
// UI manager is told to drop the entity even if Stop was never called, so that it does not keep a
// pointer to an entity that is going away.
void UIFlashEntity::UnInitialize()
{
    if (m_AllowTRCPauseTick && m_pChannel != nullptr)
        m_pChannel->Send("UnregisterTRC", GetOwnHandle());
    m_Player.UnInitialize();
    SWFExternalInterface::UnregisterFlashEntity(this);
    if (Core::GetUIManager() != nullptr)
        Core::GetUIManager()->RemoveActiveUIFlashEntity(this);
    Entity::UnInitialize();
}

// Locks the asset first, since the player is about to use it. Show(1) and Entity::Pause(0) undo
// what Stop and Pause set, so this is also the way to resume after Pause. Played is queued even
// when no asset is set.
void UIFlashEntity::Play()
{
    AllocationScope scope(this);
    m_CanChangeSWFAsset = 0;
    Show(1);
    Entity::Pause(0);
    if (Core::GetUIManager() != nullptr)
        Core::GetUIManager()->AddActiveUIFlashEntity(this);
    if (m_DynamicPlayback && m_pSWFAsset != nullptr)
        m_Player.Initialize(m_pSWFAsset, m_RenderDepth);
    StatusPrintf(SU_Engine, SI_Info, "Flash movie %s plays\n", GetName());
    QueueOwn("Played");
}

void UIFlashEntity::Stop()
{
    AllocationScope scope(this);
    Show(0);
    Entity::Pause(1);
    if (Core::GetUIManager() != nullptr)
        Core::GetUIManager()->RemoveActiveUIFlashEntity(this);
    // Without dynamic playback the player keeps its movie, ready for the next Play. With it the
    // player is released first, and only then may the asset be exchanged: the lock goes from 1
    // after Initialize to 0 in Play and back to 1 here.
    if (m_DynamicPlayback)
    {
        m_Player.UnInitialize();
        m_CanChangeSWFAsset = 1;
    }
    StatusPrintf(SU_Engine, SI_Info, "Flash movie %s stops\n", GetName());
    QueueOwn("Stopped");
}

// Unlike Stop, this leaves the movie shown, its player loaded and the entity in the UI manager's
// active list.
void UIFlashEntity::Pause()
{
    Entity::Pause(1);
    QueueOwn("Paused");
}

void UIFlashEntity::Reset()
{
    AllocationScope scope(this);
    m_Player.ResetMovie(m_pSWFAsset);
    QueueOwn("MovieReset");
}

// Does not call Entity::Enable; showing, pausing and the active list are all handled by Play and
// Stop.
void UIFlashEntity::Enable(int enable)
{
    if (enable)
        Play();
    else
        Stop();
}

// Stores the handle and leaves the player alone, so a new asset takes effect at the next Play. If
// the assert is continued past while the asset is locked, the call changes nothing.
void UIFlashEntity::SetSWFAsset(AssetHandle* pAsset)
{
    VX_ASSERT(m_CanChangeSWFAsset == 1,
              "UIFlashEntity::SetSWFAsset - Please make sure the Entity is not Enabled / Playing and set Dynamic Playback to true before attempting to set the SWF Asset in a Flash Entity.");
    if (m_CanChangeSWFAsset == 1)
        m_pSWFAsset = pAsset;
}

void UIFlashEntity::Invoke(const char* pFuncName)
{
    AllocationScope scope(this);
    m_Player.Invoke(pFuncName);
}

void UIFlashEntity::SetVariableString(const char* pVarName, const char* pValue)
{
    AllocationScope scope(this);
    GFxValue value(pValue);
    m_Player.SetVariable(pVarName, value);
}

void UIFlashEntity::SetVariableInt(const char* pVarName, int value)
{
    AllocationScope scope(this);
    // ActionScript numbers are doubles, and a double holds a 32-bit int exactly.
    GFxValue v((double)value);
    m_Player.SetVariable(pVarName, v);
}

void UIFlashEntity::SetVariableBOOL(const char* pVarName, int value)
{
    AllocationScope scope(this);
    // The comparison selects GFxValue's boolean form and folds other non-zero values, such as 2,
    // into true.
    GFxValue v(value != 0);
    m_Player.SetVariable(pVarName, v);
}

void UIFlashEntity::SetVariableFloat(const char* pVarName, float value)
{
    AllocationScope scope(this);
    // Widening is exact but keeps the float's rounding: 0.1f reaches the movie as about
    // 0.1000000015.
    GFxValue v((double)value);
    m_Player.SetVariable(pVarName, v);
}

void UIFlashEntity::SendUIEvent(const char* pEventName)
{
    // The event carries the string returned by AllocFrameString instead of the caller's pointer,
    // because it is queued and not sent at once.
    if (m_pChannel != nullptr)
        m_pChannel->Queue("UIEvent", GetOwnHandle(), (const char*)EventSystem::Instance()->AllocFrameString(pEventName));
}

GFxMovieView* UIFlashEntity::GetGFxMovieView()
{
    return m_Player.GetGFxMovieView();
}

void UIFlashEntity::Tick(float deltaSeconds)
{
    Entity::Tick(deltaSeconds);
    m_Player.Tick(deltaSeconds);
}

// During an ordinary pause every Flash movie keeps advancing. Once the scene reports a TRC pause,
// only movies with m_AllowTRCPauseTick do; without a scene manager there is no such pause to
// respect.
void UIFlashEntity::PauseTick(float deltaSeconds)
{
    Entity::PauseTick(deltaSeconds);
    SceneManager* pScene = SceneManager::Instance();
    if (m_AllowTRCPauseTick || pScene == nullptr || !pScene->IsTRCPaused())
        m_Player.Tick(deltaSeconds);
}

void UIFlashEntity::GetRenderables(ContainerList<Renderable*>* pList)
{
    // The player is a member, so the pointer in the list is good only as long as this entity
    // lives.
    if (pList != nullptr)
        pList->Add(&m_Player);
}

EntityDesc* UIFlashEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new UIFlashEntityDesc;
}
