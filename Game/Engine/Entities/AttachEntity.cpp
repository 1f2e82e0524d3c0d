/*
 * Turns a list of entity IDs from level data into live handles with measured offsets, then
 * proposes new placements for those entities on each tick. The desc reads the XML, PostInitialize
 * copies it and calls RebuildList, and RebuildList fills m_AttachList, which Tick walks. Package
 * events and SetSource lead back to RebuildList, so the IDs are the lasting record and
 * m_AttachList holds just what could be resolved. PostInitialize has to come first, because
 * RebuildList and Tick do nothing while that list has no capacity.
 */
#include "Engine/Entities/AttachEntity.h"
#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Cameras/Camera.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/IViewport.h"

#include <math.h>
#include <string.h>

DEFINE_ENTITY_TYPE(AttachEntity, "AttachEntity", Entity, "VX.Data.Level.AttachEntityData")


AttachEntityChannel::AttachEntityChannel()
    : TEntityTypeChannel<AttachEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // The argument order is the one OnSetSource takes: the attach entity's own handle, then the
    // new source.
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("SetSource");
}

AttachEntityDesc::AttachEntityDesc()
    : m_AttachType(AttachType_FullTransform), m_AttachList(25), m_SourceEntity(), m_BoneName()
{
}

int AttachEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    // The caller's tag is put back before returning, so the reads in between cannot leave the
    // reader somewhere else.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    ObjectUtil::GetEntityIDList(pIXMLReader, "AttachedEntities", &m_AttachList);
    ObjectUtil::GetEntityID(pIXMLReader, "SourceEntity", &m_SourceEntity);
    ObjectUtil::GetString(pIXMLReader, "BoneName", m_BoneName, sizeof(m_BoneName), "");
    const char* pAttachType = ObjectUtil::GetEnum(pIXMLReader, "AttachType", nullptr);
    VX_ASSERT(pAttachType, "An entity has no attach type, the level must be reexported");
    // A missing type trips the assert but still loads, as FullTransform. Only a failure in the
    // base desc makes Populate return 0.
    m_AttachType = pAttachType != nullptr ? AttachEntity::AttachTypeFromString(pAttachType) : AttachType_FullTransform;
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

// The match is exact and case-sensitive: "PointAt" is accepted, while "pointat" or null asserts
// and yields FullTransform.
AttachType AttachEntity::AttachTypeFromString(const char* pString)
{
    if (pString != nullptr && strcmp(pString, "PositionOnly") == 0)
        return AttachType_PositionOnly;
    if (pString != nullptr && strcmp(pString, "FullTransform") == 0)
        return AttachType_FullTransform;
    if (pString != nullptr && strcmp(pString, "PointAt") == 0)
        return AttachType_PointAt;
    VX_ASSERT(FALSE, "Invalid attach type %s, defaulting to FullTransform", pString != nullptr ? pString : "");
    return AttachType_FullTransform;
}

AttachEntity::AttachEntity()
    : m_AttachIdList(25), m_SourceEntityId(), m_AttachType(AttachType_FullTransform), m_pSourceEntityHandle(nullptr),
      m_pBoneName(nullptr), m_Listening(0)
{
}

AttachEntity::~AttachEntity()
{
    VXfree(m_pBoneName);
}

void AttachEntity::Register()
{
    Type.Register();
    static bool           s_Bound = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<AttachEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Bound)
        return;
    // Set only once a channel exists, so a call made too early can be repeated, while later calls
    // do not add the static handler a second time.
    s_Bound = true;
    pChannel->AddHandler("SetSource", &AttachEntity::OnSetSource);
}

EntityTypeChannel* AttachEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<AttachEntityChannel>::Instance();
}

EntityDesc* AttachEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new AttachEntityDesc;
}

void AttachEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SetCanTick(1);
    // Stands in when the desc is null or of another type. It must outlive every use of pDesc,
    // which may point to it.
    const AttachEntityDesc  defaults;
    const AttachEntityDesc* pDesc = dynamic_cast<const AttachEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        pDesc = &defaults;
    // At least 1 even with nothing to attach, since a capacity of 0 is what RebuildList and Tick
    // take to mean "not set up".
    int capacity = pDesc->m_AttachList.GetSize() > 1 ? pDesc->m_AttachList.GetSize() : 1;
    m_AttachList.Init(capacity, -1, 2147483647);
    m_AttachIdList.Copy(&pDesc->m_AttachList);
    m_SourceEntityId = pDesc->m_SourceEntity;
    m_AttachType = pDesc->m_AttachType;
    m_pSourceEntityHandle = nullptr;
    VXfree(m_pBoneName);
    m_pBoneName = nullptr;
    // The search stops at 63 characters, so a completely filled buffer cannot be overrun. "Head"
    // gives length 4 and a 5-byte copy; an empty name leaves the pointer null, which
    // GetSourceMatrix takes as "no bone".
    size_t length = strnlen(pDesc->m_BoneName, sizeof(pDesc->m_BoneName) - 1);
    if (length != 0)
    {
        m_pBoneName = static_cast<char*>(VXmalloc(length + 1, __FILE__, __LINE__));
        memcpy(m_pBoneName, pDesc->m_BoneName, length);
        m_pBoneName[length] = '\0';
    }
    // Needs the ID list, source ID and bone name set above, because offsets are measured against
    // the source matrix straight away.
    RebuildList();
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->AddHandler("PackageLoaded", this, &AttachEntity::OnPackageLoaded);
        pDatabase->GetChannel()->AddHandler("PackageUnloaded", this, &AttachEntity::OnPackageUnloaded);
        // Remembers that the handlers were really added, so that UnInitialize removes them only in
        // that case.
        m_Listening = 1;
    }
}

// Stops listening before the lists are emptied, so no package event can rebuild them halfway
// through. The bone name is nulled after being freed because the destructor frees it too.
void AttachEntity::UnInitialize()
{
    Database* pDatabase = Core::GetDatabase();
    if (m_Listening && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->RemoveHandler("PackageLoaded", this, &AttachEntity::OnPackageLoaded);
        pDatabase->GetChannel()->RemoveHandler("PackageUnloaded", this, &AttachEntity::OnPackageUnloaded);
    }
    m_Listening = 0;
    m_pSourceEntityHandle = nullptr;
    m_AttachIdList.Clear();
    m_AttachList.UnInit();
    VXfree(m_pBoneName);
    m_pBoneName = nullptr;
    Entity::UnInitialize();
}

Matrix AttachEntity::GetSourceMatrix()
{
    Entity* pSource = m_pSourceEntityHandle != nullptr ? m_pSourceEntityHandle->GetEntity() : nullptr;
    // With no source the identity is returned, so an offset measured now is simply the entity's
    // own world matrix.
    if (pSource == nullptr)
        return Math::IdentityMatrix;
    Matrix matrix;
    // The type check is what makes the static_cast valid. A bone name on any other kind of source
    // is ignored and the entity's world matrix is used.
    if (m_pBoneName != nullptr && pSource->IsTypeOf(AnimatedModelEntity::Type.Id))
        return static_cast<AnimatedModelEntity*>(pSource)->GetBoneMatrix(m_pBoneName);
    pSource->GetWorldMatrix(&matrix);
    return matrix;
}

void AttachEntity::RebuildList()
{
    if (m_AttachList.m_Capacity == 0)
        return;
    // The index moves on only when nothing was removed, because after a removal position i holds
    // an entry not yet checked. Dropped entities keep their ID in m_AttachIdList, so a later
    // rebuild can attach them again with a new offset.
    for (int i = 0; i < m_AttachList.GetSize();)
    {
        EntityHandle* pHandle = m_AttachList.Get(i).pEntityHandle;
        if (pHandle == nullptr || pHandle->GetEntity() == nullptr)
            m_AttachList.Remove(i);
        else
            ++i;
    }
    SceneManager* pScene = SceneManager::Instance();
    if (!m_SourceEntityId.IsEmpty())
    {
        m_pSourceEntityHandle = pScene->GetEntity(m_SourceEntityId);
        // Without the source there is nothing to measure against; the next package event tries
        // again.
        if (m_pSourceEntityHandle == nullptr)
            return;
        pScene->CreateDependency(m_pSourceEntityHandle, SceneAsset::GetEntityHandle(m_EntityID));
    }
    Matrix source = GetSourceMatrix();
    Matrix inverse;
    // The offset is world * inverse(source), so offset * source gives back the world matrix.
    // Unrotated, a source at x = 10 and an entity at x = 13 give an offset of 3; when the source
    // moves to 20, Tick puts the entity at 23.
    Math::Inverse(&inverse, source);
    for (int i = 0; i < m_AttachIdList.GetSize(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntity(m_AttachIdList.Get(i));
        if (pHandle == nullptr || pHandle->GetEntity() == nullptr)
            continue;
        // An entity already in the list keeps the offset first measured for it, so a rebuild does
        // not absorb its movement since. This also keeps an ID listed twice from being attached
        // twice.
        int held = 0;
        for (int j = 0; j < m_AttachList.GetSize(); ++j)
            if (m_AttachList.Get(j).pEntityHandle == pHandle)
            {
                held = 1;
                break;
            }
        if (held)
            continue;
        // Measured from where the entity is placed: a level's entities have no world matrix of their
        // own until their first update, which comes after this list is built at load.
        AttachPoint point;
        Matrix      world;
        pHandle->GetEntity()->GetProposedWorldMatrix(&world);
        Math::Multiply(&point.offsetMatrix, world, inverse);
        point.pEntityHandle = pHandle;
        m_AttachList.Add(point);
    }
}

void AttachEntity::Tick(float)
{
    if (m_AttachList.m_Capacity == 0)
        return;
    Matrix source = GetSourceMatrix();
    Vector sourcePosition;
    source.GetTranslation(&sourcePosition);
    if (m_AttachType == AttachType_FullTransform)
    {
        for (int i = 0; i < m_AttachList.GetSize(); ++i)
        {
            const AttachPoint& point = m_AttachList.Get(i);
            Entity*            pEntity = point.pEntityHandle->GetEntity();
            // The entity can vanish between rebuilds while its handle stays in the list, hence the
            // test on every tick. The handle itself is non-null, since RebuildList adds no others.
            if (pEntity == nullptr)
                continue;
            Matrix placed;
            Math::Multiply(&placed, point.offsetMatrix, source);
            pEntity->SetProposedWorldMatrix(&placed);
        }
        return;
    }
    if (m_AttachType == AttachType_PositionOnly)
    {
        for (int i = 0; i < m_AttachList.GetSize(); ++i)
        {
            const AttachPoint& point = m_AttachList.Get(i);
            Entity*            pEntity = point.pEntityHandle->GetEntity();
            if (pEntity == nullptr)
                continue;
            Vector offset;
            point.offsetMatrix.GetTranslation(&offset);
            // The offset is added along the world axes, so turning the source does not swing the
            // entity around it: a source at x = 10 with an offset of 3 gives 13 whichever way it
            // faces.
            Vector position(sourcePosition.GetX() + offset.GetX(), sourcePosition.GetY() + offset.GetY(),
                            sourcePosition.GetZ() + offset.GetZ(), 1.0f);
            pEntity->SetProposedPosition(&position);
        }
        return;
    }

    // Remains the identity when there is no viewport or the viewport has no camera.
    Matrix        camera(Math::IdentityMatrix);
    SceneManager* pScene = SceneManager::Instance();
    IViewport*    pViewport = pScene->GetNumViewports() != 0 ? pScene->GetIViewport(0u) : nullptr;
    if (pViewport != nullptr && pViewport->GetCamera() != nullptr)
        camera = pViewport->GetCamera()->GetWorldMatrix();
    for (int i = 0; i < m_AttachList.GetSize(); ++i)
    {
        const AttachPoint& point = m_AttachList.Get(i);
        Entity*            pEntity = point.pEntityHandle->GetEntity();
        if (pEntity == nullptr)
            continue;
        Matrix attachMatrix;
        Math::Multiply(&attachMatrix, point.offsetMatrix, camera);
        Vector position;
        pEntity->GetPosition(&position);
        Vector look(sourcePosition.GetX() - position.GetX(), sourcePosition.GetY() - position.GetY(),
                    sourcePosition.GetZ() - position.GetZ(), 0.0f);
        // Compares squared length, so the limit is a distance of 0.1. At 0.05 the square is
        // 0.0025, too short to give a dependable direction, and the entity just keeps its
        // position.
        if (Math::DotProduct(look, look) > 0.01f)
        {
            Math::Normalize(&look, look);
            // Looking nearly straight up or down, the world up would be parallel to the look.
            Vector up(0.0f, 1.0f, 0.0f, 0.0f);
            // 0.975 is reached within about 13 degrees of vertical. The substitute up leans 45
            // degrees towards -Z, so it cannot be parallel to such a look. For look (0,1,0) it
            // gives right (1,0,0) and a final up of (0,0,-1).
            if (fabsf(look.GetY()) >= 0.975f)
                Math::Normalize(&up, Vector(0.0f, 1.0f, -1.0f, 0.0f));
            Vector right;
            Math::CrossProduct(&right, up, look);
            // The first up is generally not perpendicular to look, so the product is shorter than
            // 1 and needs normalizing. The second cross product then replaces up with one at right
            // angles to both.
            Math::Normalize(&right, right);
            Math::CrossProduct(&up, look, right);
            Math::Normalize(&up, up);
            attachMatrix.SetRow(0, right);
            attachMatrix.SetRow(1, up);
            attachMatrix.SetRow(2, look);
            pEntity->SetProposedWorldMatrix(&attachMatrix);
            pEntity->Update();
        }
        else
        {
            pEntity->SetProposedPosition(&position);
            pEntity->Update();
        }
    }
}

void AttachEntity::OnSetSource(EntityHandle* pMyHandle, EntityHandle* pSourceEntity)
{
    // The handler is static and shared by the whole type, so the first handle tells which instance
    // is meant; a handle that yields no AttachEntity is ignored.
    AttachEntity* pAttach = ENTITY_FROM_HANDLE(pMyHandle, AttachEntity);
    if (pAttach == nullptr)
        return;
    if (pSourceEntity == nullptr)
    {
        VX_ASSERT(FALSE, "New sourceEntity is null for attach entity %s", pAttach->GetName());
        pAttach->m_SourceEntityId = EntityID::m_Empty;
    }
    else
    {
        pAttach->m_SourceEntityId = pSourceEntity->GetEntityID();
    }
    pAttach->RebuildList();
}

void AttachEntity::OnPackageLoaded(unsigned int)
{
    // The package ID is not needed: RebuildList looks up every listed ID again and skips those
    // already attached.
    RebuildList();
}

void AttachEntity::OnPackageUnloaded(unsigned int)
{
    RebuildList();
}
