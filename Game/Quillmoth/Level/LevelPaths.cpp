/*
 * Moves three kinds of level entity along: a spline path that follows its matrix, a line drawn
 * from one attach point to another over time, and mites that chase a player or roam such a path.
 * Each one's Populate reads its own XML tag into a desc, and Initialize copies that desc into the
 * entity. Paths and mites write movement to a proposed matrix, which Update then copies to the
 * world matrix. Mites take their numbers from a separate tuning entity in PostInitialize, since it
 * has to be looked up in the scene. Events drive the rest: "Fire" starts a line, and a character's
 * "Attack" can wound a mite.
 */
#include "Quillmoth/Level/LevelPaths.h"

#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/Renderer.h"

#include <stdio.h>
#include <string.h>

DEFINE_ENTITY_TYPE(AIPathEntity, "AIPathEntity", Entity, "VX.Data.Level.AIPathEntityData")
DEFINE_ENTITY_TYPE(SilkLineEntity, "SilkLineEntity", Entity, "VX.Data.Level.SilkLineEntityData")
DEFINE_ENTITY_TYPE(MiteTuningEntity, "MiteTuningEntity", Entity, "VX.Data.Level.MiteTuningEntityData")
DEFINE_ENTITY_TYPE(MiteEntity, "MiteEntity", Entity, "VX.Data.Level.MiteEntityData")

MiteEntity::PlayerFunction MiteEntity::s_pPlayerOf = nullptr;

namespace
{
// Off by default; AIPathEntity::Tick reads it on each call, so path drawing follows the setting's
// current value.
RegistryBool g_AIPathRenderHelpers("Entity\\AI Path", "RenderHelpers", false);

// Runs read with the reader standing on the tag that belongs to pClassName. If that tag is not
// found, read is skipped entirely and the desc's fields keep the values they already had.
template <typename Read>
void PathReadOwn(IXMLReader* pIXMLReader, const char* pClassName, Read read)
{
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, pClassName);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        read();
    }
    // Restored on both routes, so a caller that goes on reading finds the reader on the tag where
    // it left it. A read callback must therefore not return out of this function's flow by other
    // means.
    pIXMLReader->SetCurrentTag(hRemembered);
}

// Gives the matrix's position, or the origin with w = 1 for a null matrix, so callers can pass an
// entity's matrix pointer without testing it first.
Vector PathTranslation(const Matrix* pMatrix)
{
    Vector at(0.0f, 0.0f, 0.0f, 1.0f);
    if (pMatrix != nullptr)
        pMatrix->GetTranslation(&at);
    return at;
}

// Fallback source of the player for MiteEntity::Tick, used only while s_pPlayerOf is not set.
EntityHandle* MitePlayerFromLookup()
{
    return SceneManager::Instance()->GetEntityFromLookup("Player1");
}
} // namespace

// ---- AI paths ----

AIPathEntityChannel::AIPathEntityChannel()
    : TEntityTypeChannel<AIPathEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

// Returns 0 as soon as the base desc fails, before any path field is read; the 0.0f and 0
// arguments are the defaults handed to the getters.
int AIPathEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    PathReadOwn(pIXMLReader, AIPathEntity::Type.Name, [&] {
        ObjectUtil::GetSpline(pIXMLReader, "Path", &m_Path);
        ObjectUtil::GetFloat(pIXMLReader, "DeviateDistance", &m_DeviateDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "TetherDistance", &m_TetherDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "EngageDistance", &m_EngageDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "EngageTimer", &m_EngageTimer, 0.0f);
        ObjectUtil::GetColorInt(pIXMLReader, "EditorColor", &m_EditorColor, 0);
    });
    return 1;
}

void AIPathEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<AIPathEntityChannel>::Instance();
}

EntityTypeChannel* AIPathEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<AIPathEntityChannel>::Instance();
}

EntityDesc* AIPathEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new AIPathEntityDesc;
}

void AIPathEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const AIPathEntityDesc* pDesc = static_cast<const AIPathEntityDesc*>(pEntityDesc);
    m_MatrixContainer.m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    m_MatrixContainer.m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
    m_MatrixModified = 0;
    // Two copies are kept: m_OriginalPath stays as authored, while m_Path is the one carried
    // through the world matrix. Update needs the untouched copy to start from.
    m_OriginalPath = pDesc->m_Path;
    m_Path = pDesc->m_Path;
    m_Path.Transform(m_MatrixContainer.m_WorldMatrix);
    m_DeviateDistance = pDesc->m_DeviateDistance;
    m_TetherDistance = pDesc->m_TetherDistance;
    m_EngageDistance = pDesc->m_EngageDistance;
    m_EngageTimer = pDesc->m_EngageTimer;
    m_EditorColor = pDesc->m_EditorColor;
    SetCanTick(1);
}

// Only records the request. The path's vertices stay where they are until the next Update, however
// often this is called in between; a null matrix is ignored and does not set the flag.
void AIPathEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix == nullptr)
        return;
    m_MatrixContainer.m_ProposedMatrix = *pWorldMatrix;
    m_MatrixModified = 1;
}

void AIPathEntity::Update()
{
    m_MatrixContainer.m_WorldMatrix = m_MatrixContainer.m_ProposedMatrix;
    if (!m_MatrixModified)
        return;
    // Starts again from the authored path so that moves do not add up. With a vertex at x = 1 and
    // the entity moved from x = 10 to x = 12, this gives 13; transforming the old result of 11
    // again would give 23.
    m_Path = m_OriginalPath;
    m_Path.Transform(m_MatrixContainer.m_WorldMatrix);
    m_MatrixModified = 0;
}

void AIPathEntity::Tick(float)
{
    if (!g_AIPathRenderHelpers)
        return;
    if (DebugGraphics* pDebug = Core::GetDebugGraphics())
    {
        pDebug->SetColor(m_EditorColor);
        // m_Path has already been through the world matrix, so it is drawn with identity; passing
        // the world matrix here would apply it twice.
        DebugGraphics::RenderSpline(m_Path, Math::IdentityMatrix);
    }
}

// ---- silk line ----

SilkLineEntityChannel::SilkLineEntityChannel()
    : TEntityTypeChannel<SilkLineEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // The argument types must stay in step with the parameters of SilkLineEntity::OnFire, which
    // Register attaches to this event.
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, float, EntityHandle*, const char*, EntityHandle*, const char*>("Fire");
}

int SilkLineEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    PathReadOwn(pIXMLReader, SilkLineEntity::Type.Name, [&] {
        m_pEffectHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "EffectAsset", 1);
        ObjectUtil::GetFloat(pIXMLReader, "SilkAlpha", &m_SilkAlpha, 0.0f);
    });
    return 1;
}

void SilkLineEntity::Register()
{
    static int s_Registered = 0;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<SilkLineEntityChannel>::Instance()->GetChannel();
    // The flag makes repeated Register calls add the handler once, so one "Fire" does not shoot
    // twice. It is set only after a channel was found, which lets a later call still attach the
    // handler.
    if (pChannel != nullptr && !s_Registered)
    {
        pChannel->AddHandler("Fire", &SilkLineEntity::OnFire);
        s_Registered = 1;
    }
}

EntityTypeChannel* SilkLineEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SilkLineEntityChannel>::Instance();
}

EntityDesc* SilkLineEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new SilkLineEntityDesc;
}

void SilkLineEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    const SilkLineEntityDesc* pDesc = static_cast<const SilkLineEntityDesc*>(pEntityDesc);
    m_pEffectHandle = pDesc->m_pEffectHandle;
    m_SilkAlpha = pDesc->m_SilkAlpha;
    memset(&m_StartPoint, 0, sizeof(m_StartPoint));
    memset(&m_EndPoint, 0, sizeof(m_EndPoint));
    m_CurrentTime = 0.0f;
    m_EffectId = 0;
    m_CurrentMatrix = Math::IdentityMatrix;
    m_InterpolateTime = 0.0f;
    // The line can tick but starts paused; Start lifts the pause when it is fired.
    Pause(1);
}

void SilkLineEntity::UnInitialize()
{
    if (m_EffectId != 0)
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pEffects->TurnOff(m_EffectId, 0.0f);
    m_EffectId = 0;
    Entity::UnInitialize();
}

// Disabling ends the running effect and forgets its id. Enabling does not bring the effect back:
// only Fire plays it.
void SilkLineEntity::Enable(int enable)
{
    Entity::Enable(enable);
    if (!enable && m_EffectId != 0)
    {
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pEffects->TurnOff(m_EffectId, 0.0f);
        m_EffectId = 0;
    }
}

void SilkLineEntity::OnFire(EntityHandle* pSilkLine, float time, EntityHandle* pStart, const char* pStartBone,
                            EntityHandle* pEnd, const char* pEndBone)
{
    SilkLineEntity* pLine = ENTITY_FROM_HANDLE(pSilkLine, SilkLineEntity);
    VX_ASSERT(pLine != nullptr, "Fire: the handle is not a silk line");
    // Tested again after the assert, so a handle of another type is dropped rather than
    // dereferenced if execution continues past the assert.
    if (pLine != nullptr)
        pLine->Fire(time, pStart, pStartBone, pEnd, pEndBone);
}

void SilkLineEntity::Fire(float time, EntityHandle* pStart, const char* pStartBone, EntityHandle* pEnd,
                          const char* pEndBone)
{
    // Clears whatever the previous shot left behind. The stored point becomes zero as well, and
    // that is the position GetPosition gives for an end without a loaded entity.
    memset(&m_StartPoint, 0, sizeof(m_StartPoint));
    memset(&m_EndPoint, 0, sizeof(m_EndPoint));
    m_StartPoint.pEntityHandle = pStart;
    // snprintf cuts a name that is too long for the buffer and still terminates it. A cut name
    // will probably match no bone, in which case GetPosition uses the entity's own position.
    snprintf(m_StartPoint.boneName, sizeof(m_StartPoint.boneName), "%s", pStartBone != nullptr ? pStartBone : "");
    m_EndPoint.pEntityHandle = pEnd;
    snprintf(m_EndPoint.boneName, sizeof(m_EndPoint.boneName), "%s", pEndBone != nullptr ? pEndBone : "");
    // Must come after both attach points are filled in, because Start already evaluates and draws
    // the line once at fraction 0. It also sets the matrix that the effect is given below.
    Start(time);
    Vector end;
    GetPosition(&end, m_EndPoint);
    end.SetW(1.0f);
    m_CurrentMatrix.SetTranslation(end);
    StatusPrintf(SU_Engine, SI_Info, "SilkLineEntity %s: Fire %.2f s\n", GetName(), time);
    if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
        m_EffectId = pEffects->Play(m_pEffectHandle, &m_CurrentMatrix);
}

void SilkLineEntity::Start(float time)
{
    Pause(0);
    Enable(1);
    m_CurrentTime = 0.0f;
    // A time that is not a number or negative shoots the whole strand at once.
    m_InterpolateTime = time > 0.0f ? time : 0.0f;
    LerpSilkLine(0.0f);
}

void SilkLineEntity::Tick(float deltaSeconds)
{
    // The end test comes before drawing and the time is advanced after it, so the full line is
    // drawn once before the pause takes hold. For a 0.5 s shot with 0.2 s ticks the fractions are
    // 0, 0.4, 0.8 and then, with 0.6 clamped to 0.5, exactly 1.
    if (m_CurrentTime >= m_InterpolateTime)
    {
        m_CurrentTime = m_InterpolateTime;
        Pause(1);
    }
    // The fraction of the whole time, for long shots as for short: the head stops at the end.
    float t = m_InterpolateTime == 0.0f ? 1.0f : m_CurrentTime / m_InterpolateTime;
    LerpSilkLine(t);
    m_CurrentTime += deltaSeconds;
}

// Places the head at fraction t between the ends, turns the effect matrix along the remaining
// stretch and draws the line from the start to the head. Both ends are looked up again on each
// call, so the line follows entities that move during the shot.
void SilkLineEntity::LerpSilkLine(float t)
{
    Vector a, b;
    GetPosition(&a, m_StartPoint);
    GetPosition(&b, m_EndPoint);
    Vector p = a + (b - a) * t;
    // The direction still to travel shrinks to nothing as the head arrives. Below a squared length
    // of 0.01, that is 0.1 units, the look already in the matrix is reused, which keeps a
    // near-zero vector out of Normalize.
    Vector d = b - p;
    d.SetW(0.0f);
    if (Math::DotProduct(d, d) < 0.01f)
        m_CurrentMatrix.GetLook(&d);
    Vector look;
    Math::Normalize(&look, d);
    // An up vector nearly parallel to the look gives no usable side axis. Once the look is within
    // about 11 degrees of +Y (cosine 0.98), X takes over as up.
    Vector up = Math::DotProduct(look, Math::YVector) >= 0.98f ? Math::XVector : Math::YVector;
    b.SetW(1.0f);
    m_CurrentMatrix.Set(b, look, up);
    m_CurrentMatrix.SetOrthonormalize();
    // The matrix sits on the end point, not on the moving head. The position is written again
    // after orthonormalising, so it holds whatever that step does to the translation.
    m_CurrentMatrix.SetTranslation(b);
    m_Head = p;
    m_LastFraction = t;
    if (Renderer* pRenderer = Core::GetRenderer())
    {
        Renderer::Line line;
        line.startPos = a;
        line.endPos = p;
        line.startColor = Vector(1.0f, 1.0f, 1.0f, m_SilkAlpha);
        line.endColor = line.startColor;
        pRenderer->DrawLine(line);
    }
}

// Resolves an attach point in order of preference: the named bone, then the entity's own position,
// then the stored point when there is no handle or its entity is not loaded.
void SilkLineEntity::GetPosition(Vector* pOut, const AttachPoint& point)
{
    *pOut = point.point;
    if (point.pEntityHandle == nullptr || !EntityHandle::IsEntityLoaded(point.pEntityHandle, __FILE__, __LINE__))
        return;
    Entity* pEntity = point.pEntityHandle->GetEntity();
    // Only characters and animated models are asked for bones, and HasBone comes before the matrix
    // is fetched. An empty name, an unknown bone or another type of entity falls through to the
    // entity's position below.
    if (point.boneName[0] != '\0')
    {
        if (pEntity->IsTypeOf(CharacterEntity::Type.Id))
        {
            CharacterEntity* pCharacter = static_cast<CharacterEntity*>(pEntity);
            if (pCharacter->HasBone(point.boneName))
            {
                pCharacter->GetBoneMatrixNoAnimtree(point.boneName).GetTranslation(pOut);
                return;
            }
        }
        else if (pEntity->IsTypeOf(AnimatedModelEntity::Type.Id))
        {
            AnimatedModelEntity* pModel = static_cast<AnimatedModelEntity*>(pEntity);
            if (pModel->HasBone(point.boneName))
            {
                pModel->GetBoneMatrix(point.boneName).GetTranslation(pOut);
                return;
            }
        }
    }
    pEntity->GetPosition(pOut);
}

// ---- mites ----

int MiteTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    PathReadOwn(pIXMLReader, MiteTuningEntity::Type.Name, [&] {
        ObjectUtil::GetFloat(pIXMLReader, "HP", &m_HP, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "Damage", &m_Damage, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "DamageWaitTime", &m_DamageWaitTime, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "SlowDownDistance", &m_SlowDownDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "AttackDistance", &m_AttackDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ActivationDistance", &m_ActivationDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "TravelSpeed", &m_TravelSpeed, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "WaitTimeModifierPercentage", &m_WaitTimeModifierPercentage, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "SlowDownPercentage", &m_SlowDownPercentage, 0.0f);
    });
    return 1;
}

EntityDesc* MiteTuningEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new MiteTuningEntityDesc;
}

// Nothing here acts on these numbers. Mites copy them in PostInitialize, so changing them later
// does not reach a mite that is already set up, apart from the percentage read by
// MiteEntity::GetSlowDownPercentage.
void MiteTuningEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const MiteTuningEntityDesc* pDesc = static_cast<const MiteTuningEntityDesc*>(pEntityDesc);
    m_HP = pDesc->m_HP;
    m_Damage = pDesc->m_Damage;
    m_DamageWaitTime = pDesc->m_DamageWaitTime;
    m_SlowDownDistance = pDesc->m_SlowDownDistance;
    m_AttackDistance = pDesc->m_AttackDistance;
    m_ActivationDistance = pDesc->m_ActivationDistance;
    m_TravelSpeed = pDesc->m_TravelSpeed;
    m_SlowDownPercentage = pDesc->m_SlowDownPercentage;
    m_WaitTimeModifierPercentage = pDesc->m_WaitTimeModifierPercentage;
}

void MiteTuningEntity::UnInitialize()
{
    m_HP = m_Damage = m_DamageWaitTime = m_SlowDownDistance = m_AttackDistance = m_ActivationDistance = 0.0f;
    m_TravelSpeed = m_SlowDownPercentage = m_WaitTimeModifierPercentage = 0.0f;
    Entity::UnInitialize();
}

MiteEntityChannel::MiteEntityChannel()
    : TEntityTypeChannel<MiteEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*>("MitesSound");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("Entered");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("Exited");
}

int MiteEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    PathReadOwn(pIXMLReader, MiteEntity::Type.Name, [&] {
        ObjectUtil::GetVolume(pIXMLReader, "EffectVolume", &m_EffectVolume);
        ObjectUtil::GetEntityID(pIXMLReader, "RoamPath", &m_RoamPath);
        m_pEffectAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "EffectAsset", 1);
        m_pDamageEffectAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "DamageEffectAsset", 1);
        m_pSoundAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "SoundAsset", 1);
        ObjectUtil::GetEntityID(pIXMLReader, "TuningObject", &m_TuningObject);
    });
    return 1;
}

void MiteEntity::Register()
{
    static int s_Registered = 0;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<MiteEntityChannel>::Instance()->GetChannel();
    EventSystem::Channel* pCharacters = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
    // Both channels have to exist before either handler is added. They share one flag, so
    // attaching just one would either lose the other for good or add the first a second time on a
    // later call.
    if (pChannel != nullptr && pCharacters != nullptr && !s_Registered)
    {
        pChannel->AddHandler("MitesSound", &MiteEntity::OnMitesSound);
        pCharacters->AddHandler("Attack", &MiteEntity::OnAttack);
        s_Registered = 1;
    }
}

EntityTypeChannel* MiteEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<MiteEntityChannel>::Instance();
}

EntityDesc* MiteEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new MiteEntityDesc;
}

// Stores only the ids of the tuning object and the roam path. The tuning is looked up in
// PostInitialize and the path in Tick.
void MiteEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const MiteEntityDesc* pDesc = static_cast<const MiteEntityDesc*>(pEntityDesc);
    m_MatrixContainer.m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    m_MatrixContainer.m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
    // m_EffectVolume is shrunk while the mite attacks; m_InitialEffectVolume keeps the authored
    // size so that Tick can restore it exactly.
    m_EffectVolume = pDesc->m_EffectVolume;
    m_InitialEffectVolume = pDesc->m_EffectVolume;
    m_pEffectAsset = pDesc->m_pEffectAsset;
    m_pDamageEffectAsset = pDesc->m_pDamageEffectAsset;
    m_pSoundAsset = pDesc->m_pSoundAsset;
    m_EffectID = 0;
    m_DamageEffectID = 0;
    // Set from the start, so the first Tick finds no effect running and starts it.
    m_IsPlaying = 1;
    m_pTarget = nullptr;
    m_EffectVolumeChanged = 0;
    m_Entered = 0;
    m_MiteSoundEventTimer = 3.0f;
    m_pRoamPath = nullptr;
    m_TuningObject = pDesc->m_TuningObject;
    m_RoamID = pDesc->m_RoamPath;
    SetCanTick(1);
}

void MiteEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    // The default tuning object stands in only for an empty id. An id that is set but leads to no
    // tuning entity ends in the assert below, without trying the default.
    m_pTuningObject = m_TuningObject.IsEmpty() ? GetDefaultTuningObject()
                                               : SceneManager::Instance()->GetEntity(m_TuningObject);
    MiteTuningEntity* pTuning =
        m_pTuningObject != nullptr ? ENTITY_FROM_HANDLE(m_pTuningObject, MiteTuningEntity) : nullptr;
    if (pTuning == nullptr)
    {
        VX_ASSERT(FALSE, "No tuning object set and no default set for %s.", GetName());
        m_pTuningObject = nullptr;
        return;
    }
    // Each mite gets its own copy because some values change during play: attacks lower m_HP, and
    // each bite shortens the wait until the next.
    m_HP = pTuning->m_HP;
    m_Damage = pTuning->m_Damage;
    m_DamageWaitTime = pTuning->m_DamageWaitTime;
    m_DamageWaitTimeInitial = pTuning->m_DamageWaitTime;
    m_SlowDownDistance = pTuning->m_SlowDownDistance;
    m_AttackDistance = pTuning->m_AttackDistance;
    m_ActivationDistance = pTuning->m_ActivationDistance;
    m_TravelSpeed = pTuning->m_TravelSpeed;
    m_WaitTimeModifierPercentage = pTuning->m_WaitTimeModifierPercentage;
    m_SlowDownPercentage = pTuning->m_SlowDownPercentage;
    // Squares are kept so that distance tests need no square root: a distance of 5 is compared as
    // 25 with the dot product. Code that changes a distance later must update its square too.
    m_SlowDownDistanceSquared = m_SlowDownDistance * m_SlowDownDistance;
    m_AttackDistanceSquared = m_AttackDistance * m_AttackDistance;
    m_ActivationDistanceSquared = m_ActivationDistance * m_ActivationDistance;
    m_DestinationAIPathIndex = 0;
}

// Lets go of the target and sends "Exited" once; without a target it does nothing. It leaves
// m_Entered alone, so a caller that wants "Entered" to be sent again has to clear that flag
// itself, as Tick and OnAttack do.
void MiteEntity::Release()
{
    if (m_pTarget == nullptr)
        return;
    EntityHandle* pTarget = m_pTarget;
    // Cleared before the event is sent, so a handler that leads back here finds no target and
    // cannot send a second "Exited".
    m_pTarget = nullptr;
    StatusPrintf(SU_Engine, SI_Info, "MiteEntity %s: Exited\n", GetName());
    if (m_pChannel != nullptr)
        m_pChannel->Send("Exited", SceneAsset::GetEntityHandle(m_EntityID), pTarget);
}

void MiteEntity::UnInitialize()
{
    Release();
    EnableEffect(0);
    Entity::UnInitialize();
}

void MiteEntity::Enable(int enable)
{
    Entity::Enable(enable);
    // No matching start is needed for enabling: m_IsPlaying is untouched, so the next Tick sees
    // the missing effect and plays it again.
    if (!enable)
        EnableEffect(0);
}

void MiteEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix != nullptr)
        m_MatrixContainer.m_ProposedMatrix = *pWorldMatrix;
}

// Tick moves only the proposed matrix; this step makes the move take effect and carries the
// running effect along with it.
void MiteEntity::Update()
{
    m_MatrixContainer.m_WorldMatrix = m_MatrixContainer.m_ProposedMatrix;
    if (m_EffectID != 0)
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pEffects->UpdateMatrix(m_EffectID, &m_MatrixContainer.m_WorldMatrix);
}

// An id of 0 means no effect is running, so asking for the state it is already in does nothing. If
// Play gives back 0, the id stays 0 and the next Tick tries again.
void MiteEntity::EnableEffect(int on)
{
    Effects::EffectsManager* pEffects = Core::GetEffectsManager();
    if (on && m_EffectID == 0)
    {
        if (pEffects != nullptr && m_pEffectAsset != nullptr)
        {
            m_EffectID = pEffects->Play(m_pEffectAsset, &m_MatrixContainer.m_WorldMatrix);
            if (m_EffectID != 0)
                pEffects->SetEmitterVolume(m_EffectID, m_EffectVolume);
        }
    }
    else if (!on && m_EffectID != 0)
    {
        if (pEffects != nullptr)
            pEffects->TurnOff(m_EffectID, 1.0f);
        m_EffectID = 0;
    }
}

// Reads the tuning entity on each call instead of the mite's copy in m_SlowDownPercentage, and
// gives 0 when there is no tuning entity.
float MiteEntity::GetSlowDownPercentage()
{
    MiteTuningEntity* pTuning =
        m_pTuningObject != nullptr ? ENTITY_FROM_HANDLE(m_pTuningObject, MiteTuningEntity) : nullptr;
    return pTuning != nullptr ? pTuning->m_SlowDownPercentage : 0.0f;
}

// Works in three stages: keep the effect running, choose or drop the target by the player's
// distance, then either chase and bite that target or walk the roam path. A mite with a loaded
// target returns before the roaming part.
void MiteEntity::Tick(float dt)
{
    if (m_IsPlaying && m_EffectID == 0)
        EnableEffect(1);
    else if (!m_IsPlaying && m_EffectID != 0)
        EnableEffect(0);

    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    Vector        m = PathTranslation(&m_MatrixContainer.m_ProposedMatrix);
    // No human player's character in the scene: the swarm only roams.
    EntityHandle* pPlayer = s_pPlayerOf != nullptr ? s_pPlayerOf() : MitePlayerFromLookup();
    Entity*       pCharacter = pPlayer != nullptr ? TriggerEntity::CountedCharacter(pPlayer, PlayerHuman) : nullptr;
    if (pCharacter != nullptr)
    {
        Vector p;
        pCharacter->GetProposedPosition(&p);
        Vector d = p - m;
        d.SetW(0.0f);
        float s = Math::DotProduct(d, d);
        // "Entered" goes by the slow-down distance, while the target is won and lost by the
        // activation distance. With 5 and 10, a player at 4 units triggers it, moving to 8 changes
        // nothing, and at 11 the target is dropped and the flag cleared, so a return to 4 triggers
        // it again.
        if (s <= m_SlowDownDistanceSquared && !m_Entered)
        {
            StatusPrintf(SU_Engine, SI_Info, "MiteEntity %s: Entered\n", GetName());
            if (m_pChannel != nullptr)
            {
                m_pChannel->Send("Entered", pMe, pPlayer);
                m_pChannel->Send("MitesSound", pMe);
            }
            m_Entered = 1;
        }
        if (s <= m_ActivationDistanceSquared)
        {
            m_pTarget = pPlayer;
        }
        else if (m_pTarget != nullptr)
        {
            Release();
            m_Entered = 0;
        }
    }

    Entity* pTarget = m_pTarget != nullptr ? m_pTarget->GetEntity() : nullptr;
    if (pTarget != nullptr)
    {
        Vector t = PathTranslation(pTarget->GetProposedWorldMatrix());
        Vector d = t - m;
        d.SetW(0.0f);
        float s = Math::DotProduct(d, d);
        // Standing exactly on the target leaves no direction to normalise for the chase step
        // below.
        if (s == 0.0f)
            return;
        Effects::EffectsManager* pEffects = Core::GetEffectsManager();
        if (s <= m_AttackDistanceSquared)
        {
            // The flag makes the shrink happen once per approach. A width of 10 becomes 2 and
            // stays there; without the flag the next tick would make it 0.4.
            if (!m_EffectVolumeChanged)
            {
                m_EffectVolume.SetDepth(m_EffectVolume.GetDepth() * 0.2f);
                m_EffectVolume.SetHeight(m_EffectVolume.GetHeight() * 0.2f);
                m_EffectVolume.SetWidth(m_EffectVolume.GetWidth() * 0.2f);
                if (pEffects != nullptr && m_EffectID != 0)
                    pEffects->SetEmitterVolume(m_EffectID, m_EffectVolume);
                m_EffectVolumeChanged = 1;
            }
            // This timer runs only within attack distance and keeps its remainder when the target
            // steps out, so the sound does not restart its three seconds on re-entry.
            if (m_MiteSoundEventTimer <= 0.0f)
            {
                if (m_pChannel != nullptr)
                    m_pChannel->Send("MitesSound", pMe);
                m_MiteSoundEventTimer = 3.0f;
            }
            else
            {
                m_MiteSoundEventTimer -= dt;
            }
            if (m_DamageWaitTime <= 0.0f)
            {
                StatusPrintf(SU_Engine, SI_Info, "MiteEntity %s: bite %s for %.1f, next in %.2f s\n", GetName(),
                             pTarget->GetName(), m_Damage,
                             Math::Max(m_DamageWaitTimeInitial - m_DamageWaitTimeInitial * m_WaitTimeModifierPercentage,
                                       0.5f));
                if (pTarget->GetChannel() != nullptr)
                    pTarget->GetChannel()->Send("ApplyDamage", m_pTarget, m_Damage);
                if (InputManager* pInput = Core::GetInputManager())
                    pInput->StartForceEffect(VIDevice_Joystick, 0, VIForceEffect_SmallShaker, 1.0f, 0.3f);
                // Each bite shortens the next wait by a fraction, so 0.25 means a quarter. From 2
                // s the waits become 1.5, 1.125, 0.84 and 0.63, then 0.47, which is raised to 0.5.
                // The floor applies only to the wait itself; m_DamageWaitTimeInitial goes on
                // shrinking and is not reset when the target leaves.
                float w = m_DamageWaitTimeInitial - m_DamageWaitTimeInitial * m_WaitTimeModifierPercentage;
                m_DamageWaitTimeInitial = w;
                m_DamageWaitTime = Math::Max(w, 0.5f);
            }
            else
            {
                m_DamageWaitTime -= dt;
            }
        }
        else if (m_EffectVolumeChanged)
        {
            // Restored from the saved copy rather than scaled back up, so repeated approaches
            // cannot let rounding errors build up.
            m_EffectVolume = m_InitialEffectVolume;
            if (pEffects != nullptr && m_EffectID != 0)
                pEffects->SetEmitterVolume(m_EffectID, m_EffectVolume);
            m_EffectVolumeChanged = 0;
        }
        if (s <= m_ActivationDistanceSquared)
        {
            Vector n;
            Math::Normalize(&n, d);
            Vector at = m + n * (m_TravelSpeed * dt);
            at.SetW(1.0f);
            m_MatrixContainer.m_ProposedMatrix.SetTranslation(at);
        }
        return;
    }

    // Looked up here until it is found, so a path that enters the scene after the mite is still
    // picked up.
    if (m_pRoamPath == nullptr && !m_RoamID.IsEmpty())
        m_pRoamPath = SceneManager::Instance()->GetEntity(m_RoamID);
    AIPathEntity* pPath = m_pRoamPath != nullptr ? ENTITY_FROM_HANDLE(m_pRoamPath, AIPathEntity) : nullptr;
    if (pPath == nullptr || pPath->GetPath()->GetNumVertices() <= 0)
        return;
    int vertices = pPath->GetPath()->GetNumVertices();
    // The index outlives single ticks, so it is checked against the current vertex count before it
    // is used.
    if (m_DestinationAIPathIndex >= vertices)
        m_DestinationAIPathIndex = 0;
    Vector v = pPath->GetPath()->GetVertex(m_DestinationAIPathIndex);
    Vector d = v - m;
    d.SetW(0.0f);
    // Squared distance again: a vertex counts as reached within about 2.24 units. The index then
    // moves on and wraps, so with four vertices 3 is followed by 0 and the path is walked as a
    // loop. The mite stands still for this one tick.
    if (Math::DotProduct(d, d) <= 5.0f)
    {
        m_DestinationAIPathIndex = (m_DestinationAIPathIndex + 1) % vertices;
        return;
    }
    Vector n;
    Math::Normalize(&n, d);
    float step = m_TravelSpeed * dt;
    // The last step lands on the vertex rather than past it.
    Vector at = step * step >= Math::DotProduct(d, d) ? v : m + n * step;
    at.SetW(1.0f);
    m_MatrixContainer.m_ProposedMatrix.SetTranslation(at);
}

// Handles a character's "Attack" for all mites at once; attackers that are not a human player's
// character are ignored. Range is measured with each mite's own attack distance, from proposed
// positions as in Tick.
void MiteEntity::OnAttack(EntityHandle* pAttacker, int, const char*, int)
{
    Entity* pCharacter = pAttacker != nullptr ? TriggerEntity::CountedCharacter(pAttacker, PlayerHuman) : nullptr;
    if (pCharacter == nullptr)
        return;
    Vector a = PathTranslation(pCharacter->GetProposedWorldMatrix());
    ContainerList<EntityHandle*> mites(16, 16, 2147483647);
    SceneManager::Instance()->GetEntityByType(Type.Id, &mites);
    for (int i = 0; i < mites.GetSize(); ++i)
    {
        MiteEntity* pMite = ENTITY_FROM_HANDLE(mites[i], MiteEntity);
        if (pMite == nullptr || pMite->m_HP <= 0.0f || !pMite->IsEnabled())
            continue;
        Vector d = a - PathTranslation(&pMite->m_MatrixContainer.m_ProposedMatrix);
        d.SetW(0.0f);
        if (Math::DotProduct(d, d) > pMite->m_AttackDistanceSquared)
            continue;
        // Health counts hits, not damage: an m_HP of 2.5 lasts three attacks, going to 1.5, 0.5
        // and -0.5.
        pMite->m_HP -= 1.0f;
        if (pMite->m_pDamageEffectAsset != nullptr)
            if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
                pMite->m_DamageEffectID = pEffects->Play(pMite->m_pDamageEffectAsset, &pMite->m_MatrixContainer.m_WorldMatrix);
        if (pMite->m_HP <= 0.0f)
        {
            // Release goes first so that "Exited" is sent for a target it was chasing. Disabling
            // then ends the effect, and together with the spent m_HP it keeps later attacks from
            // picking this mite.
            pMite->Release();
            pMite->Enable(0);
            pMite->m_Entered = 0;
            StatusPrintf(SU_Engine, SI_Info, "MiteEntity %s: died\n", pMite->GetName());
            if (pMite->m_pChannel != nullptr)
                pMite->m_pChannel->Send("SetCollectionFlags", mites[i]);
        }
        // One attack wounds one mite at most: the first in list order that is alive, enabled and
        // in range, which need not be the nearest.
        return;
    }
}
