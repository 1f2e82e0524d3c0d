/*
 * Gives the snake two physics bodies that follow its head bone and a smoothed copy of the player's
 * placement to aim by. Initialize makes the bodies and the filter; the ground-hit body enters the
 * world at once, the other only through EnableHeadSphere. Each Tick runs the base character first,
 * then feeds the filter, then moves both bodies to the head. UnInitialize releases all three, and
 * the methods between them allow for any being null.
 */
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Volume.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

namespace
{
// A keyframed body of the snake's head: it follows the head bone, it is never pushed.
hkpRigidBody* MakeSnakeHeadBody(ShapeType shape, const Vector& dimensions, CollisionLayer layer, const char* pName,
                                EntityHandle* pOwner)
{
    Volume volume;
    volume.SetShape(shape);
    volume.SetDimensions(dimensions);
    hkpShape* pShape = HavokManager::GetShapeFromVolume(&volume);
    // With no shape there is no body: the caller's member stays null, and the methods that use it
    // test for that.
    if (pShape == nullptr)
        return nullptr;
    hkpRigidBodyCinfo info;
    info.m_shape = pShape;
    info.m_mass = 1.0f;
    // A keyframed body acts as if its mass were infinite, so contacts and forces do not move it
    // and the mass above has no effect on its motion.
    info.m_motionType = hkpMotion::MOTION_KEYFRAMED;
    info.m_linearDamping = 0.0f;
    info.m_angularDamping = 0.0f;
    info.m_friction = 0.3f;
    info.m_restitution = 0.3f;
    info.m_qualityType = HK_COLLIDABLE_QUALITY_CRITICAL;
    info.m_maxLinearVelocity = 2000.0f;
    info.m_maxAngularVelocity = 7.5f;
    info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(layer, 0, 0, 0);
    VXSetMemoryInfo(__FILE__, __LINE__);
    hkpRigidBody* pBody = new hkpRigidBody(info);
    pBody->setName(pName);
    pBody->addProperty(EntityHandleProperty, hkpPropertyValue((void*)pOwner));
    // The body now holds its own reference to the shape, so the one held here is given up.
    pShape->removeReference();
    return pBody;
}

// Takes the address of the member so that it can be set to null, which lets a later Initialize
// make a new body. It takes no lock itself: the caller must hold the Havok write lock.
void ReleaseSnakeBody(hkpRigidBody** ppBody)
{
    if (*ppBody == nullptr)
        return;
    if ((*ppBody)->getWorld() != nullptr)
        (*ppBody)->getWorld()->removeEntity(*ppBody);
    (*ppBody)->removeReference();
    *ppBody = nullptr;
}
} // namespace

RattlesnakeEntity::RattlesnakeEntity() : m_pHeadSphere(nullptr), m_pGroundHitHeadSphere(nullptr), m_pEnemyFilter(nullptr) {}

void RattlesnakeEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    m_HandleNontraversable = 0;
    EntityHandle* pMe = GetOwnHandle();
    // Made once: a second Initialize keeps the bodies it has.
    if (m_pHeadSphere == nullptr)
        m_pHeadSphere = MakeSnakeHeadBody(ShapeType_Box, Vector(7.5f, 15.0f, 7.5f, 0.0f), CollisionLayer_CharacterProxy,
                                          "RTL_HeadCol", pMe);
    if (m_pGroundHitHeadSphere == nullptr)
        m_pGroundHitHeadSphere =
            MakeSnakeHeadBody(ShapeType_Sphere, Vector(9.0f, 9.0f, 9.0f, 0.0f), CollisionLayer_Aux1, "RTL_GroundHitHeadCol", pMe);
    if (m_pEnemyFilter == nullptr)
    {
        // The filter starts from the identity, so until Tick has found a player the filtered enemy
        // is at the world's origin and not at the snake.
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pEnemyFilter = new MatrixFilter(Math::IdentityMatrix, 0.3f, 0.3f);
        m_pEnemyFilter->Reset(Math::IdentityMatrix, 0.3f, 0.3f);
    }
    {
        HavokWorldScopedWriteLock lock;
        hkpWorld* pWorld = HavokManager::Instance()->GetWorld();
        // A body that already has a world is passed over, so a repeated Initialize does not add it
        // twice.
        if (pWorld != nullptr && m_pGroundHitHeadSphere != nullptr && m_pGroundHitHeadSphere->getWorld() == nullptr)
            pWorld->addEntity(m_pGroundHitHeadSphere);
    }
    m_RootBoneUpIsX = 1;
}

void RattlesnakeEntity::UnInitialize()
{
    // The state machine is stopped first, so that it no longer runs when the bodies and the filter
    // go.
    StopStateMachine();
    {
        HavokWorldScopedWriteLock lock;
        ReleaseSnakeBody(&m_pGroundHitHeadSphere);
        ReleaseSnakeBody(&m_pHeadSphere);
    }
    delete m_pEnemyFilter;
    m_pEnemyFilter = nullptr;
    CharacterEntity::UnInitialize();
}

// Puts the head body into the world (1) or takes it out (0); other values are ignored. Asking for
// the state it already has changes nothing. The ground-hit body is not touched.
void RattlesnakeEntity::EnableHeadSphere(int enable)
{
    if (m_pHeadSphere == nullptr || (enable != 0 && enable != 1))
        return;
    HavokWorldScopedWriteLock lock;
    hkpWorld* pWorld = HavokManager::Instance()->GetWorld();
    if (enable == 0 && m_pHeadSphere->getWorld() != nullptr)
        m_pHeadSphere->getWorld()->removeEntity(m_pHeadSphere);
    else if (enable == 1 && m_pHeadSphere->getWorld() == nullptr && pWorld != nullptr)
        pWorld->addEntity(m_pHeadSphere, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
}

// Without a filter the answer is the snake's own position, while GetFilteredEnemyMatrix falls back
// to the identity, so the two do not agree in that case.
Vector RattlesnakeEntity::GetFilteredEnemyPosition()
{
    Vector at;
    if (m_pEnemyFilter == nullptr)
    {
        GetPosition(&at);
        return at;
    }
    m_pEnemyFilter->GetLastValue().GetTranslation(&at);
    return at;
}

Matrix RattlesnakeEntity::GetFilteredEnemyMatrix()
{
    return m_pEnemyFilter != nullptr ? m_pEnemyFilter->GetLastValue() : Math::IdentityMatrix;
}

void RattlesnakeEntity::FollowHead()
{
    if (m_pHeadSphere == nullptr && m_pGroundHitHeadSphere == nullptr)
        return;
    Matrix head = GetBoneMatrix("RTL_Head", nullptr);
    Vector origin, along;
    head.GetTranslation(&origin);
    head.GetRight(&along);
    // Four units along the bone's first axis, whatever the bone's scale.
    Math::Normalize(&along, along);
    // With the bone at (10, 2, 0) and its axis (0, 0, 2), normalizing gives (0, 0, 1) and the
    // bodies are centred at (10, 2, 4).
    head.SetTranslation(Vector(origin.GetX() + 4.0f * along.GetX(), origin.GetY() + 4.0f * along.GetY(),
                               origin.GetZ() + 4.0f * along.GetZ(), 1.0f));
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, head);
    hkVector4 zero;
    zero.setZero4();
    for (hkpRigidBody* pBody : {m_pHeadSphere, m_pGroundHitHeadSphere})
    {
        if (pBody == nullptr)
            continue;
        // A keyframed body moves by its velocity, so any left over would carry it away from the
        // head during the physics step.
        pBody->setLinearVelocity(zero);
        pBody->setAngularVelocity(zero);
        pBody->setTransform(transform);
    }
}

void RattlesnakeEntity::Tick(float deltaSeconds)
{
    CharacterEntity::Tick(deltaSeconds);
    EntityHandle* pPlayer = SceneManager::Instance()->GetEntityFromLookup("Player1");
    Entity*       pEntity = pPlayer != nullptr ? pPlayer->GetEntity() : nullptr;
    // The type is tested before the static_cast. With no player, or one that is not a character,
    // the filter is not updated and keeps its last value.
    if (pEntity != nullptr && pEntity->IsTypeOf(CharacterEntity::Type.Id) && m_pEnemyFilter != nullptr)
    {
        CharacterEntity* pCharacter = static_cast<CharacterEntity*>(pEntity);
        m_pEnemyFilter->Update(pCharacter->GetDesiredIKPlacement(*pCharacter->GetWorldMatrix()), deltaSeconds);
    }
    FollowHead();
}

void RattlesnakeEntity::Register()
{
    Type.Register();
    static int s_End = 0;
    EventSystem::Channel* pChannel = TEntityTypeChannel<RattlesnakeEntityChannel>::Instance()->GetChannel();
    // The flag is set only once a channel exists, so an early call without one does not stop a
    // later call from adding the handler.
    if (!s_End && pChannel != nullptr)
    {
        s_End = 1;
        pChannel->AddHandler("EndEncounter", &RattlesnakeEntity::OnEndEncounter);
    }
}
