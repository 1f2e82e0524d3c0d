/*
 * Holds the level-authored settings of the follow camera and serves them through GetFollowTunings.
 * The description classes read a Near block, a Far block and the shared values from XML;
 * Initialize copies them into start, end and current versions. Near or Far can be borrowed from
 * another tuning entity, which is resolved on request and written into the current version. An
 * "Interpolate" event unpauses the entity, and Tick then moves the current Far field of view to
 * its target before pausing again. Encounter events, bound between Initialize and UnInitialize,
 * keep the list of tracked NPCs.
 */
#include "Engine/Cameras/FollowCamera3DTuningEntity.h"

#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/FollowCamera3D.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/MemoryManager.h"

DEFINE_ENTITY_TYPE(FollowCamera3DTuningEntity, "FollowCamera3DTuningEntity", CameraTuningEntity,
                   "VX.Data.Level.FollowCamera3DTuningEntityData")

namespace
{
// The plus sign is the .NET notation for a nested type. GetObjectTag is given this string for Near
// and Far alike, so the two differ by name alone.
const char kFollowSettingsType[] = "VX.Data.Level.FollowCamera3DTuningEntityData+FollowCamera3DSettings";
// Longer chains of borrowed blocks than this are taken for a cycle.
const int kMaxTuningReferenceDepth = 16;
} // namespace

// The argument types registered here have to agree with the parameters of OnInterpolate, which
// Register attaches to the same event.
FollowCamera3DTuningEntityChannel::FollowCamera3DTuningEntityChannel()
    : TEntityTypeChannel<FollowCamera3DTuningEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, float, float, const char*>("Interpolate");
}

// These values stand when a block is absent from the XML. The fallbacks in Populate repeat them, 5
// for the phantom radius and 0 elsewhere, so a missing block and a missing value give the same
// result; change both together.
FollowCamera3DTuningEntityDesc::FollowCamera3DSettingsDesc::FollowCamera3DSettingsDesc()
    : m_CameraOffset(0.0f, 0.0f, 0.0f), m_LookPointOffset(0.0f, 0.0f, 0.0f), m_MaxDeadSpace(0.0f), m_MinDeadSpace(0.0f),
      m_FOV(0.0f), m_CameraCorrect(0.0f), m_LookFilter(0.0f), m_PositionFilter(0.0f), m_BlendInTime(0.0f),
      m_PhantomRadius(5.0f)
{
}

// Moves the reader to the named block and back again. Restoring the tag lets the caller go on to
// the next block from the same place; without it "Far" would be looked up inside "Near".
void FollowCamera3DTuningEntityDesc::FollowCamera3DSettingsDesc::Populate(const char* pName, IXMLReader* pIXMLReader)
{
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBlock = ObjectUtil::GetObjectTag(pIXMLReader, pName, kFollowSettingsType, 0);
    if (hBlock != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBlock);
        ObjectUtil::GetVector(pIXMLReader, "CameraOffset", &m_CameraOffset, Vector(0.0f, 0.0f, 0.0f));
        ObjectUtil::GetVector(pIXMLReader, "LookPointOffset", &m_LookPointOffset, Vector(0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "MaxDeadSpace", &m_MaxDeadSpace, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MinDeadSpace", &m_MinDeadSpace, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "CameraCorrect", &m_CameraCorrect, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "LookFilter", &m_LookFilter, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "PositionFilter", &m_PositionFilter, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "BlendInTime", &m_BlendInTime, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "PhantomRadius", &m_PhantomRadius, 5.0f);
        ObjectUtil::GetFloat(pIXMLReader, "FOV", &m_FOV, 0.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
}

FollowCamera3DTuningEntityDesc::FollowCamera3DTuningEntityDesc()
    : m_CollisionFilter(0.0f), m_NearFarTime(0.0f), m_NearFarRadius(15.0f), m_CombatCamera(0), m_Debug(0)
{
}

// The returned result is that of the base class alone. If there is no current tag or no base tag
// for this type, the constructor's values remain and no error is added.
int FollowCamera3DTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CameraTuningEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase =
        hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, FollowCamera3DTuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        m_Near.Populate("Near", pIXMLReader);
        m_Far.Populate("Far", pIXMLReader);
        ObjectUtil::GetFloat(pIXMLReader, "NearFarTime", &m_NearFarTime, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "CollisionFilter", &m_CollisionFilter, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "NearFarRadius", &m_NearFarRadius, 15.0f);
        ObjectUtil::GetBOOL(pIXMLReader, "Debug", &m_Debug, 0);
        ObjectUtil::GetBOOL(pIXMLReader, "CombatCamera", &m_CombatCamera, 0);
        ObjectUtil::GetEntityID(pIXMLReader, "FarTuningRef", &m_FarRefId);
        ObjectUtil::GetEntityID(pIXMLReader, "NearTuningRef", &m_NearRefId);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// The two times start at the largest finite float, which stands for "no interpolation". Being
// equal, they make Tick take its finished branch, and the comparison there then leaves the field
// of view untouched.
FollowCamera3DTuningEntity::FollowCamera3DTuningEntity()
    : m_TrackedEntities(8, 8, 2147483647), m_CurrentTime(3.4028235e38f), m_InterpolateTime(3.4028235e38f),
      m_EncounterHandlersBound(0)
{
}

FollowCamera3DTuningEntity::~FollowCamera3DTuningEntity()
{
    // Covers an entity destroyed without UnInitialize, whose handlers would still point at this
    // object. After a normal UnInitialize the flag is already 0 and the call does nothing.
    BindEncounterHandlers(0);
}

// The handler belongs to the type, not to one entity, so it is added once however often this runs.
// The flag is set after the channel test, so a call that finds no channel leaves the next one free
// to try again.
void FollowCamera3DTuningEntity::Register()
{
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<FollowCamera3DTuningEntityChannel>::Instance()->GetChannel();
    static bool s_Registered = false;
    if (pChannel == nullptr || s_Registered)
        return;
    s_Registered = true;
    pChannel->AddHandler("Interpolate", &FollowCamera3DTuningEntity::OnInterpolate);
}

EntityTypeChannel* FollowCamera3DTuningEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<FollowCamera3DTuningEntityChannel>::Instance();
}

EntityDesc* FollowCamera3DTuningEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new FollowCamera3DTuningEntityDesc;
}

void FollowCamera3DTuningEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CameraTuningEntity::Initialize(pEntityDesc);
    FollowCamera3DTuningEntityDesc                  defaults;
    const FollowCamera3DTuningEntityDesc*           pDesc = dynamic_cast<const FollowCamera3DTuningEntityDesc*>(pEntityDesc);
    // A null description or one of another type falls back to the constructor's defaults, so the
    // code below can use pDesc without a test.
    if (pDesc == nullptr)
        pDesc = &defaults;
    // All three versions start equal. Interpolate later changes just the field of view in the end
    // version and takes its start from the current one.
    m_StartTuningDesc = m_EndTuningDesc = m_CurrentTuningDesc = *pDesc;
    VX_ASSERT(!(m_CurrentTuningDesc.m_FarRefId == GetEntityID()),
              "FollowCamera3DTuning %s FarRefId references itself - this will cause a crash and must be fixed immediately",
              GetName());
    VX_ASSERT(!(m_CurrentTuningDesc.m_NearRefId == GetEntityID()),
              "FollowCamera3DTuning %s NearRefId references itself - this will cause a crash and must be fixed immediately",
              GetName());
    m_InterpolateTime = m_CurrentTime = 3.4028235e38f;
    SetCanTick(1);
    // Outside debug mode the entity starts paused, since there is nothing to advance until
    // Interpolate unpauses it.
    Pause(m_CurrentTuningDesc.m_Debug == 1 ? 0 : 1);
    m_TrackedEntities.Clear();
    BindEncounterHandlers(1);
}

// Expects 0 or 1, because the argument is compared with the stored flag and then kept in it.
// Repeating a successful bind adds no second set of handlers, and a bind that finds no channel
// leaves the flag at 0 for a later attempt.
void FollowCamera3DTuningEntity::BindEncounterHandlers(int bind)
{
    if (m_EncounterHandlersBound == bind)
        return;
    // Without an encounter manager nobody joins a fight; the list stays empty.
    EventSystem::BaseChannel* pChannel = EventSystem::Instance()->FindChannel("EncounterManager");
    if (pChannel == nullptr)
        return;
    m_EncounterHandlersBound = bind;
    if (bind)
    {
        pChannel->AddHandler("NPCJoinedEncounter", this, &FollowCamera3DTuningEntity::OnNPCJoinedEncounter);
        pChannel->AddHandler("NPCLeftEncounter", this, &FollowCamera3DTuningEntity::OnNPCLeftEncounter);
    }
    else
    {
        pChannel->RemoveHandler("NPCJoinedEncounter", this, &FollowCamera3DTuningEntity::OnNPCJoinedEncounter);
        pChannel->RemoveHandler("NPCLeftEncounter", this, &FollowCamera3DTuningEntity::OnNPCLeftEncounter);
    }
}

void FollowCamera3DTuningEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    PostInitializeTuning(pEntityDesc, CameraType_Follow3D);
}

void FollowCamera3DTuningEntity::Enable(int enable)
{
    EnableTuning(enable, CameraType_Follow3D, 0);
}

void FollowCamera3DTuningEntity::UnInitialize()
{
    BindEncounterHandlers(0);
    m_TrackedEntities.Clear();
    CameraTuningEntity::UnInitialize();
}

const FollowCamera3DTuningEntityDesc* FollowCamera3DTuningEntity::GetFollowTunings()
{
    return ResolveTunings(0);
}

// Follows the references depth first and copies the borrowed blocks into m_CurrentTuningDesc, so
// they stay there after the call. If A borrows Near from B and B borrows Near from C, B first
// takes C's block and A then copies it from B. The returned pointer refers to this entity's own
// member; the caller must not delete it.
const FollowCamera3DTuningEntityDesc* FollowCamera3DTuningEntity::ResolveTunings(int depth)
{
    // Depths 0 to 15 are resolved. At 16 the block is returned as it stands, which ends the
    // recursion even where two entities refer to each other.
    if (depth >= kMaxTuningReferenceDepth)
    {
        VX_ASSERT(FALSE, "FollowCamera3DTuning %s: the tuning references form a cycle", GetName());
        return &m_CurrentTuningDesc;
    }
    SceneManager* pScene = SceneManager::Instance();
    const EntityID* pRefs[2] = {&m_CurrentTuningDesc.m_NearRefId, &m_CurrentTuningDesc.m_FarRefId};
    for (int i = 0; i < 2; ++i)
    {
        // An empty reference, one to this entity or to nothing loaded keeps the own block.
        if (pRefs[i]->IsEmpty() || *pRefs[i] == GetEntityID())
            continue;
        EntityHandle* pHandle = pScene->GetEntity(*pRefs[i]);
        Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
        // The type test is what makes the static_cast below valid, as a reference may name an
        // entity of another type.
        if (pEntity == nullptr || !pEntity->IsTypeOf(FollowCamera3DTuningEntity::Type.Id))
            continue;
        const FollowCamera3DTuningEntityDesc* pOther = static_cast<FollowCamera3DTuningEntity*>(pEntity)->ResolveTunings(depth + 1);
        if (i == 0)
            m_CurrentTuningDesc.m_Near = pOther->m_Near;
        else
            m_CurrentTuningDesc.m_Far = pOther->m_Far;
    }
    return &m_CurrentTuningDesc;
}

void FollowCamera3DTuningEntity::OnNPCJoinedEncounter(EntityHandle* pNPC, int, float)
{
    m_TrackedEntities.Add(pNPC);
}

void FollowCamera3DTuningEntity::OnNPCLeftEncounter(EntityHandle* pNPC)
{
    int index = m_TrackedEntities.GetIndex(pNPC);
    // An NPC that is not in the list, for instance one that joined before the handlers were bound,
    // is ignored.
    if (index != -1)
        m_TrackedEntities.RemoveSorted(index);
}

// Starts from the current values, so a call during a running interpolation continues from the
// field of view reached so far. Just the Far field of view is changed.
void FollowCamera3DTuningEntity::Interpolate(float interpolateTime, float fov, const char*)
{
    m_StartTuningDesc = m_CurrentTuningDesc;
    m_EndTuningDesc.m_Far.m_FOV = fov;
    m_InterpolateTime = interpolateTime;
    m_CurrentTime = 0.0f;
    Pause(0);
}

// The event carries its target as a handle. A target that is not loaded, or yields no entity of
// this type, drops the event.
void FollowCamera3DTuningEntity::OnInterpolate(EntityHandle* pMe, float interpolateTime, float fov, const char* pText)
{
    if (!EntityHandle::IsEntityLoaded(pMe, __FILE__, __LINE__))
        return;
    FollowCamera3DTuningEntity* pEntity = ENTITY_FROM_HANDLE(pMe, FollowCamera3DTuningEntity);
    if (pEntity != nullptr)
        pEntity->Interpolate(interpolateTime, fov, pText);
}

void FollowCamera3DTuningEntity::Tick(float deltaSeconds)
{
    // Debug mode keeps the follow camera running while another behaviour is current, and returns
    // before the interpolation below, which therefore does not advance.
    if (m_CurrentTuningDesc.m_Debug == 1)
    {
        CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
        if (pMain != nullptr && pMain->GetCurrentBehavior() != CameraType_Follow3D && FollowCamera3D::Instance() != nullptr)
            FollowCamera3D::Instance()->Tick(deltaSeconds);
        return;
    }
    // Testing before dividing also covers a time of 0: the first tick sets the end value and never
    // reaches the division.
    if (m_CurrentTime >= m_InterpolateTime)
    {
        // The interpolation is over: the end value is reached exactly, not the one of the tick before.
        if (m_InterpolateTime < 3.4028235e38f)
            m_CurrentTuningDesc.m_Far.m_FOV = m_EndTuningDesc.m_Far.m_FOV;
        Pause(1);
        return;
    }
    float start = m_StartTuningDesc.m_Far.m_FOV, end = m_EndTuningDesc.m_Far.m_FOV;
    // The value is set before the time advances, so the first tick still gives the start value.
    // From 60 to 40 over 2 seconds with ticks of 0.5, the results are 60, 55, 50 and 45; the fifth
    // tick finds the time at 2, sets 40 and pauses.
    m_CurrentTuningDesc.m_Far.m_FOV = start + (end - start) * (m_CurrentTime / m_InterpolateTime);
    m_CurrentTime += deltaSeconds;
}
