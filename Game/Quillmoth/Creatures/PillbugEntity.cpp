/*
 * Swaps a pill bug between walking on its character proxies and rolling as one physics sphere. The
 * ball settings go from the desc through Initialize to PostInitialize, which builds the sphere but
 * leaves it out of the world. "EnableBall" takes the proxies out and puts the sphere in at the
 * character's place, and "DisableBall" does the reverse. From then on m_IsRBActive decides whether
 * the physics tick, Update and GetLinearVelocity work from the ball or fall through to
 * CharacterEntity.
 */
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/Model.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

namespace
{
PillbugEntity* PillbugOf(EntityHandle* pHandle)
{
    return pHandle != nullptr ? ENTITY_FROM_HANDLE(pHandle, PillbugEntity) : nullptr;
}

// Turns a direction by the matrix's axes. The translation is left out and W comes back 0, so this
// suits offsets and not points; a scaled matrix scales the result too. With right (0, 0, -1), up
// (0, 1, 0) and look (1, 0, 0), the vector (2, 3, 0) becomes (0, 3, -2).
Vector PillbugRotate(const Vector& v, const Matrix& m)
{
    Vector right, up, look;
    m.GetRight(&right);
    m.GetUp(&up);
    m.GetLook(&look);
    return Vector(right.GetX() * v.GetX() + up.GetX() * v.GetY() + look.GetX() * v.GetZ(),
                  right.GetY() * v.GetX() + up.GetY() * v.GetY() + look.GetY() * v.GetZ(),
                  right.GetZ() * v.GetX() + up.GetZ() * v.GetY() + look.GetZ() * v.GetZ(), 0.0f);
}
} // namespace

// The same defaults stand in Populate and in the entity's constructor. A change has to be made in
// all three, or a bug set up without this desc rolls differently from one whose XML leaves the
// values out.
PillbugEntityDesc::PillbugEntityDesc()
    : m_BallPivotOffset(0.0f, 0.0f, 0.0f, 0.0f), m_BallRadius(1.5f), m_BallMass(0.025f), m_BallLinearDamping(0.01f),
      m_BallAngularDamping(0.05f), m_BallFriction(0.99f), m_BallRestitution(0.4f), m_BallMaxLinearVelocity(50.0f),
      m_BallMaxAngularVelocity(5.0f)
{
}

int PillbugEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CharacterEntityDesc::Populate(pIXMLReader);
    // The caller goes on using this reader, so its current tag is remembered and put back at the
    // end; otherwise the next read would start from the pill bug's tag.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    pIXMLReader->SetCurrentTag(ObjectUtil::GetBaseTag(pIXMLReader, PillbugEntity::Type.Name));
    ObjectUtil::GetVector(pIXMLReader, "BallPivotOffset", &m_BallPivotOffset, Vector(0.0f, 0.0f, 0.0f, 0.0f));
    ObjectUtil::GetFloat(pIXMLReader, "BallRadius", &m_BallRadius, 1.5f);
    ObjectUtil::GetFloat(pIXMLReader, "BallMass", &m_BallMass, 0.025f);
    ObjectUtil::GetFloat(pIXMLReader, "BallLinearDamping", &m_BallLinearDamping, 0.01f);
    ObjectUtil::GetFloat(pIXMLReader, "BallAngularDamping", &m_BallAngularDamping, 0.05f);
    ObjectUtil::GetFloat(pIXMLReader, "BallFriction", &m_BallFriction, 0.99f);
    ObjectUtil::GetFloat(pIXMLReader, "BallRestitution", &m_BallRestitution, 0.4f);
    ObjectUtil::GetFloat(pIXMLReader, "BallMaxLinearVelocity", &m_BallMaxLinearVelocity, 50.0f);
    ObjectUtil::GetFloat(pIXMLReader, "BallMaxAngularVelocity", &m_BallMaxAngularVelocity, 5.0f);
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

PillbugEntity::PillbugEntity()
    : m_pRigidBody(nullptr), m_IsRBActive(0), m_BallPivotOffset(0.0f, 0.0f, 0.0f, 0.0f), m_BallRadius(1.5f),
      m_BallMass(0.025f), m_BallLinearDamping(0.01f), m_BallAngularDamping(0.05f), m_BallFriction(0.99f),
      m_BallRestitution(0.4f), m_BallMaxLinearVelocity(50.0f), m_BallMaxAngularVelocity(5.0f)
{
}

void PillbugEntity::Register()
{
    Type.Register();
    static int s_Added = 0;
    EventSystem::Channel* pChannel = TEntityTypeChannel<PillbugEntityChannel>::Instance()->GetChannel();
    // Handlers are added once, however often Register runs. While there is no channel the flag
    // stays 0, so a later call can still add them.
    if (s_Added || pChannel == nullptr)
        return;
    s_Added = 1;
    pChannel->AddHandler("DisableBall", &PillbugEntity::OnDisableBall);
    pChannel->AddHandler("EnableBall", &PillbugEntity::OnEnableBall);
    if (Registry::Instance()->GetHandle("Character", "RenderPillbugSphere", 0) == nullptr)
        new RegistryBool("Character", "RenderPillbugSphere", false);
}

EntityDesc* PillbugEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new PillbugEntityDesc;
}

void PillbugEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    // The pointer is cleared without a release, so UnInitialize has to come before a second
    // Initialize or the old body's reference is lost.
    m_pRigidBody = nullptr;
    m_IsRBActive = 0;
    // A desc of another type leaves the ball settings alone, which on a fresh entity means the
    // constructor's values.
    if (const PillbugEntityDesc* pDesc = dynamic_cast<const PillbugEntityDesc*>(pEntityDesc))
    {
        m_BallPivotOffset = pDesc->m_BallPivotOffset;
        m_BallRadius = pDesc->m_BallRadius;
        m_BallMass = pDesc->m_BallMass;
        m_BallLinearDamping = pDesc->m_BallLinearDamping;
        m_BallAngularDamping = pDesc->m_BallAngularDamping;
        m_BallFriction = pDesc->m_BallFriction;
        m_BallRestitution = pDesc->m_BallRestitution;
        m_BallMaxLinearVelocity = pDesc->m_BallMaxLinearVelocity;
        m_BallMaxAngularVelocity = pDesc->m_BallMaxAngularVelocity;
    }
    m_RootBoneUpIsX = 1;
}

// Gives the sphere's transform for a character at the given world matrix: the same rotation, with
// the centre moved by the turned pivot offset. For an offset of (0, 1.5, 0) and an unturned
// character at (10, 0, 5) the centre is (10, 1.5, 5). Update undoes this sum, so the two must
// change together.
void PillbugEntity::GetBallPlacement(const Matrix& world, hkTransform* pOut) const
{
    Matrix placed = world;
    Vector at;
    world.GetTranslation(&at);
    const Vector offset = PillbugRotate(m_BallPivotOffset, world);
    placed.SetTranslation(Vector(at.GetX() + offset.GetX(), at.GetY() + offset.GetY(), at.GetZ() + offset.GetZ(), 1.0f));
    Math::MatrixToHkTransform(pOut, placed);
}

void PillbugEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::PostInitialize(pEntityDesc);
    if (m_pRigidBody != nullptr)
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    // A radius of zero or less falls back to 1.5, so the shape has a real size.
    hkpSphereShape*   pShape = new hkpSphereShape(m_BallRadius > 0.0f ? m_BallRadius : 1.5f);
    hkpRigidBodyCinfo info;
    info.m_shape = pShape;
    info.m_mass = m_BallMass;
    info.m_linearDamping = m_BallLinearDamping;
    info.m_angularDamping = m_BallAngularDamping;
    info.m_friction = m_BallFriction;
    info.m_restitution = m_BallRestitution;
    info.m_maxLinearVelocity = m_BallMaxLinearVelocity;
    info.m_maxAngularVelocity = m_BallMaxAngularVelocity;
    info.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
    info.m_qualityType = HK_COLLIDABLE_QUALITY_MOVING;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pRigidBody = new hkpRigidBody(info);
    // The body holds its own reference to the shape, so the one that came with new is given up
    // here.
    pShape->removeReference();
    // Keeps the entity's handle on the body, so that code holding only the body can get back to
    // its entity.
    m_pRigidBody->addProperty(EntityHandleProperty, hkpPropertyValue((void*)GetOwnHandle()));
    hkTransform placement;
    GetBallPlacement(*GetWorldMatrix(), &placement);
    m_pRigidBody->setTransform(placement);
    m_IsRBActive = 0;
}

void PillbugEntity::UnInitialize()
{
    StopStateMachine();
    // The body leaves the world before the entity drops its reference, and the pointer is cleared
    // so that PostInitialize can build a new one.
    if (m_pRigidBody != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        if (m_pRigidBody->getWorld() != nullptr)
            m_pRigidBody->getWorld()->removeEntity(m_pRigidBody);
        m_pRigidBody->removeReference();
        m_pRigidBody = nullptr;
    }
    m_IsRBActive = 0;
    CharacterEntity::UnInitialize();
}

// Only a walking pill bug changes bodies: a second "EnableBall" finds its proxy already out.
void PillbugEntity::OnEnableBall(EntityHandle* pHandle)
{
    PillbugEntity* p = PillbugOf(pHandle);
    if (p == nullptr)
        return;
    // The phantom's world tells whether the character is walking. The lock covers only this look
    // and is let go before DisableProxies, then taken again for the ball.
    int proxyInWorld = 0;
    {
        HavokWorldScopedWriteLock lock;
        proxyInWorld = p->m_Proxy.pProxy != nullptr && p->m_Proxy.pProxy->getShapePhantom() != nullptr &&
                       p->m_Proxy.pProxy->getShapePhantom()->getWorld() != nullptr;
    }
    if (proxyInWorld && p->m_pRigidBody != nullptr)
    {
        p->DisableProxies();
        HavokWorldScopedWriteLock lock;
        hkTransform placement;
        p->GetBallPlacement(*p->GetWorldMatrix(), &placement);
        p->m_pRigidBody->setTransform(placement);
        // Each roll starts without spin and at 9.81 units a second downward, which replaces any
        // speed the body kept from an earlier roll.
        hkVector4 zero, fall(0.0f, -9.81f, 0.0f, 0.0f);
        zero.setZero4();
        p->m_pRigidBody->setAngularVelocity(zero);
        p->m_pRigidBody->setLinearVelocity(fall);
        if (hkpWorld* pWorld = HavokManager::Instance()->GetWorld())
            pWorld->addEntity(p->m_pRigidBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    }
    p->m_IsRBActive = 1;
}

void PillbugEntity::OnDisableBall(EntityHandle* pHandle)
{
    PillbugEntity* p = PillbugOf(pHandle);
    if (p == nullptr)
        return;
    int ballInWorld = 0;
    {
        HavokWorldScopedWriteLock lock;
        ballInWorld = p->m_pRigidBody != nullptr && p->m_pRigidBody->getWorld() != nullptr;
        // The world gives up only its own reference; the entity keeps another, so the same body
        // serves the next roll.
        if (ballInWorld)
            p->m_pRigidBody->getWorld()->removeEntity(p->m_pRigidBody);
    }
    // Proxies come back only if the ball was in the world, so "DisableBall" sent to a walking bug
    // does not enable them again.
    if (ballInWorld)
        p->EnableProxies();
    p->m_IsRBActive = 0;
}

void PillbugEntity::OnPreTickPhysics(float deltaSeconds)
{
    // With an AI player whose AI is not active the whole step is skipped, and m_Forces keeps what
    // it holds.
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI && !IsAIActive())
        return;
    if (!m_IsRBActive)
    {
        CharacterEntity::OnPreTickPhysics(deltaSeconds);
        return;
    }
    HavokWorldScopedWriteLock lock;
    // An impulse changes speed by its size over the mass: 0.05 on the default mass of 0.025 adds 2
    // units a second, up to the body's maximum.
    if (m_pRigidBody != nullptr)
        m_pRigidBody->applyLinearImpulse(hkVector4(m_Forces.GetX(), m_Forces.GetY(), m_Forces.GetZ(), 0.0f));
    // Cleared once used, or the same push would be given again on the next physics tick.
    m_Forces.Set(0.0f, 0.0f, 0.0f, 0.0f);
    RegistryHandle* pRender = Registry::Instance()->GetHandle("Character", "RenderPillbugSphere", 0);
    if (m_pRigidBody != nullptr && pRender != nullptr && RegistryBool(pRender).GetValue() && Core::GetDebugGraphics() != nullptr)
    {
        const hkVector4 centre = m_pRigidBody->getPosition();
        const Vector    at(centre(0), centre(1), centre(2), 1.0f);
        Core::GetDebugGraphics()->SetColor(0xFFFFFFFFu);
        Core::GetDebugGraphics()->RenderSphere(&at, m_BallRadius, 8);
    }
}

void PillbugEntity::Update()
{
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI && !IsAIActive())
        return;
    if (!m_IsRBActive || m_pRigidBody == nullptr)
    {
        CharacterEntity::Update();
        return;
    }
    // The transform is copied under the lock, and the rest works on the copy after the lock is
    // released.
    Matrix ball;
    {
        HavokWorldScopedWriteLock lock;
        ball = m_pRigidBody->getTransform();
    }
    // The character's origin is the ball's centre less the offset turned with the ball.
    Vector centre;
    ball.GetTranslation(&centre);
    const Vector offset = PillbugRotate(m_BallPivotOffset, ball);
    // The offset turns with the ball, so the origin circles the centre as it rolls. With an offset
    // of (0, 1.5, 0) and the centre at height 1.5, the origin is at height 0 when upright and at 3
    // after half a turn about X.
    ball.SetTranslation(Vector(centre.GetX() - offset.GetX(), centre.GetY() - offset.GetY(), centre.GetZ() - offset.GetZ(), 1.0f));
    m_ProposedWorldMatrix = ball;
    if (m_pModel != nullptr)
        m_pModel->SetWorldMatrix(ball);
    // CharacterEntity::Update is not run while rolling, so the poses are swapped here.
    if (m_pAnimTreeComposite != nullptr)
        m_pAnimTreeComposite->SwapPoses();
}

void PillbugEntity::GetLinearVelocity(Vector* pOut)
{
    // While rolling the speed is the ball's own, with W set to 0 as for a direction.
    if (m_IsRBActive && m_pRigidBody != nullptr)
    {
        const hkVector4 v = m_pRigidBody->getLinearVelocity();
        pOut->Set(v(0), v(1), v(2), 0.0f);
        return;
    }
    CharacterEntity::GetLinearVelocity(pOut);
}
