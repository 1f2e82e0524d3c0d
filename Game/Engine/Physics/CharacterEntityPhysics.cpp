// The character's movement: its proxy and the physics pre-tick, surface finding and alignment, and
// its collisions and surface damage.
#include "Engine/Physics/CharacterEntity.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeDefinition.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhantomHierarchyComponent.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/State.h"
#include "Engine/Script/StateMachine.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

#include <string.h>
#include <strings.h>

namespace
{
// Integrate cuts the frame time into slices of at most this many seconds, 1/60 for a human-driven
// character and 1/30 for others. A frame of 0.04 s takes three slices for a human (two full ones
// and about 0.0067 s) and two otherwise.
const float        kCharacterStepHuman = 0.016666668f;
const float        kCharacterStepOther = 0.033333335f;
const float        kCharacterEpsilon = 1.1920929e-07f;
// These ids are looked up by name while this unit's statics are initialised, and the functions
// below compare against the stored numbers.
const unsigned int kCollectibleType = EntityTypeDefinitionBase::GetListedId("CollectibleEntity");
const unsigned int kDigSpotType = EntityTypeDefinitionBase::GetListedId("DigSpotEntity");
const unsigned int kChopSpotType = EntityTypeDefinitionBase::GetListedId("ChopSpotEntity");
const unsigned int kHumanCharacterType = EntityTypeDefinitionBase::GetListedId("BrannickEntity");

// Rows are used as 0 right, 1 up and 2 look. The w is cleared so that an axis can be summed and
// scaled as a pure direction.
Vector CharAxis(const Matrix& m, int row)
{
    Vector v;
    m.GetRow((unsigned int)row, &v);
    v.SetW(0.0f);
    return v;
}

// A zero vector comes back as zero instead of being divided by its length. AlignToGround relies on
// this when it tests a result for zero magnitude to detect a degenerate axis.
Vector CharNormalized(const Vector& v)
{
    Vector out = v;
    if (Math::MagnitudeSquared(v) > 0.0f)
        Math::Normalize(&out, v);
    out.SetW(0.0f);
    return out;
}

Vector CharCross(const Vector& a, const Vector& b)
{
    Vector out;
    Math::CrossProduct(&out, a, b);
    out.SetW(0.0f);
    return out;
}

// Applies only the rotation of the matrix, so it suits offsets and normals; CharTransform below is
// the one for points.
Vector CharRotate(const Vector& v, const Matrix& m)
{
    Vector out;
    Math::Rotate(&out, v, m);
    out.SetW(0.0f);
    return out;
}

Vector CharTransform(const Vector& v, const Matrix& m)
{
    Vector out;
    Math::Transform(&out, v, m);
    out.SetW(0.0f);
    return out;
}

// Both axes given: right = up × look, then the three rows.
void CharSetOrientation(Matrix* pMatrix, const Vector& look, const Vector& up)
{
    const Vector right = CharNormalized(CharCross(up, look));
    pMatrix->SetRight(right);
    pMatrix->SetUp(up);
    pMatrix->SetLook(look);
}

// The matrix supplies only the rotation; its own translation is replaced by the argument. It is
// orthonormalized on a copy first because an hkTransform stands for a rotation and a translation,
// with no scale or skew.
void CharToTransform(hkTransform* pOut, const Matrix& matrix, const Vector& translation)
{
    Matrix copy = matrix;
    copy.SetOrthonormalize();
    copy.SetTranslation(translation);
    Math::MatrixToHkTransform(pOut, copy);
}

// Maps a Havok collidable back to the handle stored on its world object, as CreateProxy does for
// the phantoms here. Bodies without that property give null, so callers must check.
EntityHandle* CharOwnerOfCollidable(const hkpCollidable* pCollidable)
{
    hkpWorldObject* pObject = pCollidable != nullptr ? hkGetWorldObject(pCollidable) : nullptr;
    if (pObject == nullptr || !pObject->hasProperty(EntityHandleProperty))
        return nullptr;
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

bool CharSetting(const char* pName)
{
    // A setting that has no registry handle reads as false.
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("Character", pName, 0);
    bool            value = false;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value;
}

int CharIsCharacter(Entity* pEntity)
{
    return pEntity != nullptr && pEntity->IsTypeOf(CharacterEntity::Type.Id);
}

// Only model and collision entities carry a surface kind; a null or other entity gives
// TraversableType_None.
TraversableType CharSurfaceKind(Entity* pEntity)
{
    if (pEntity == nullptr)
        return TraversableType_None;
    if (pEntity->IsTypeOf(ModelEntity::Type.Id))
        return static_cast<ModelEntity*>(pEntity)->GetTraversableType();
    if (pEntity->IsTypeOf(CollisionEntity::Type.Id))
        return static_cast<CollisionEntity*>(pEntity)->GetTraversableType();
    return TraversableType_None;
}

int CharIsSurfaceEntity(Entity* pEntity)
{
    return pEntity != nullptr &&
           (pEntity->IsTypeOf(ModelEntity::Type.Id) || pEntity->IsTypeOf(CollisionEntity::Type.Id));
}

// A ray of the character's: a hit counts only on an entity, below the scene's no-hit distance.
float CharCastRay(const Vector& from, const Vector& direction, float length, Vector* pHit, Vector* pNormal,
                  EntityHandle** ppEntity, const char* pLayers, hkpRigidBody** ppBody = nullptr)
{
    SceneManager* pScene = Core::GetSceneManager();
    *ppEntity = nullptr;
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones.
    if (pScene == nullptr || !(length > 0.0f))
        return SceneManager::RAYCAST_MISS_DISTANCE;
    const float distance = pScene->CastRay(CollisionLayer_UserRaycast, from, CharNormalized(direction), pHit, pNormal,
                                           length, ppEntity, pLayers, ppBody);
    // A hit without an entity is turned into a miss. Callers can therefore test the distance alone
    // and then dereference the handle, as FindTraversableSurface does.
    if (*ppEntity == nullptr || !(distance < SceneManager::RAYCAST_MISS_DISTANCE))
    {
        *ppEntity = nullptr;
        return SceneManager::RAYCAST_MISS_DISTANCE;
    }
    return distance;
}
} // namespace

// ---- the proxy ----

void CharacterEntity::GetPositionFromProxy(Vector* pOut) const
{
    // Without a proxy there is nothing to read back, so the proposed matrix is taken as the
    // position.
    if (m_Proxy.pProxy == nullptr || m_Proxy.pProxy->getShapePhantom() == nullptr)
    {
        m_ProposedWorldMatrix.GetTranslation(pOut);
        return;
    }
    // This undoes the offset that SnapProxyToMatrix adds. With an offset of (0, 1, 0) and an
    // upright character at (5, 0, 2), the phantom sits at (5, 1, 2) and this returns (5, 0, 2).
    // The offset is turned by the proposed matrix's rotation, not by the phantom's own.
    const hkTransform t = m_Proxy.pProxy->getShapePhantom()->getTransform();
    Vector            p;
    p = t.getTranslation();
    *pOut = p - CharRotate(m_Proxy.proxyOffset, m_ProposedWorldMatrix);
    pOut->SetW(0.0f);
}

void CharacterEntity::CreateProxy(float strength)
{
    // Held to the end of the function. CreateNontraversables takes the same lock again while this
    // one is held, so the lock has to nest on one thread.
    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = HavokManager::Instance()->GetWorld();
    EntityHandle*             pMe = GetOwnHandle();
    hkTransform               transform;
    Matrix                    identity;
    identity.SetIdentity();
    CharToTransform(&transform, identity, m_Proxy.proxyOffset);

    const hkUint32   filter = hkpGroupFilter::calcFilterInfo(CollisionLayer_CharacterProxy, 0, 0, 0);
    hkpShapePhantom* pPhantom = nullptr;
    hkpWorldObject*  pRoot = m_Proxy.pPhysicsComponent != nullptr ? m_Proxy.pPhysicsComponent->GetRootWorldObject() : nullptr;
    // The root body's shape is preferred when the physics component has one. That shape belongs to
    // the body, so no reference is dropped in this branch, unlike the volume's shape below.
    if (pRoot != nullptr && pRoot->getCollidable()->getShape() != nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        pPhantom = new hkpCachingShapePhantom(pRoot->getCollidable()->getShape(), transform, filter);
    }
    else
    {
        hkpShape* pShape = HavokManager::GetShapeFromVolume(&m_Proxy.proxyVolume);
        if (pShape == nullptr)
        {
            // Leaving here also skips CreateNontraversables, so such a character has neither proxy
            // nor box phantom. The other methods test both pointers for null for this reason.
            StatusPrintf(SU_Engine, SI_Error, "CharacterEntity %s: its proxy volume makes no shape; it gets no proxy.\n", m_Name);
            return;
        }
        VXSetMemoryInfo(__FILE__, __LINE__);
        pPhantom = new hkpSimpleShapePhantom(pShape, transform, filter);
        // The phantom holds its own reference by now; this drops the one from creating the shape,
        // which then lives as long as the phantom.
        pShape->removeReference();
    }
    // The handle is attached before the phantom enters the world, so a query that meets the
    // phantom can already find its owner through CharOwnerOfCollidable.
    pPhantom->addProperty(EntityHandleProperty, hkpPropertyValue((void*)pMe));
    if (pWorld != nullptr)
        pWorld->addPhantom(pPhantom);

    hkpCharacterProxyCinfo info;
    Vector                 position;
    GetWorldMatrix()->GetTranslation(&position);
    info.m_position.set(position.GetX(), position.GetY(), position.GetZ(), 0.0f);
    info.m_dynamicFriction = 0.5f;
    info.m_staticFriction = 0.0f;
    Vector up(0.0f, 1.0f, 0.0f, 0.0f);
    // The proxy's up is the opposite of gravity: (0, -9.8, 0) gives (0, 1, 0). World up stays in
    // use when there is no world or gravity is zero, since a zero vector has no direction.
    if (pWorld != nullptr)
    {
        Vector gravity;
        gravity = pWorld->getGravity();
        gravity.SetW(0.0f);
        if (Math::MagnitudeSquared(gravity) > 0.0f)
            up = CharNormalized(-gravity);
    }
    info.m_up.set(up.GetX(), up.GetY(), up.GetZ(), 0.0f);
    // A right angle, so the proxy's own slope limit does not hold the character back on steep
    // surfaces. Which surfaces carry it is decided by IsEntityTraversable.
    info.m_maxSlope = 1.5707964f;
    info.m_characterMass = 0.0f;
    info.m_characterStrength = strength;
    info.m_shapePhantom = pPhantom;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_Proxy.pProxy = new hkpCharacterProxy(info);
    // The proxy keeps its own reference to the phantom.
    pPhantom->removeReference();
    // Comes last because the box phantom is only wanted for a character that did get a proxy.
    CreateNontraversables();
}

// Builds the second phantom, a box the size of the character's bounds on its own collision layer.
// HandleNontraversable moves it to the character and asks what it touches.
void CharacterEntity::CreateNontraversables()
{
    Vector center, half;
    GetBoundingBox(&center, &half);
    m_Proxy.boxOffset = m_Proxy.proxyOffset;
    // Each half extent is raised to at least 0.05, the same value as the convex radius passed
    // below, so a flat bounding box still makes a usable shape. Halves of (0.02, 0.9, 0.3) become
    // (0.05, 0.9, 0.3).
    hkVector4 halfExtents(Math::Max(half.GetX(), 0.05f), Math::Max(half.GetY(), 0.05f), Math::Max(half.GetZ(), 0.05f), 0.0f);
    VXSetMemoryInfo(__FILE__, __LINE__);
    hkpBoxShape* pBox = new hkpBoxShape(halfExtents, 0.05f);
    hkTransform  transform;
    Matrix       identity;
    identity.SetIdentity();
    CharToTransform(&transform, identity, m_Proxy.boxOffset);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_Proxy.pBoxPhantom =
        new hkpSimpleShapePhantom(pBox, transform, hkpGroupFilter::calcFilterInfo(CollisionLayer_NontraversableCheck, 0, 0, 0));
    // The owner's handle lets HandleNontraversable recognise and skip contacts that belong to the
    // character itself.
    m_Proxy.pBoxPhantom->addProperty(EntityHandleProperty, hkpPropertyValue((void*)GetOwnHandle()));
    pBox->removeReference();
    HavokWorldScopedWriteLock lock;
    if (hkpWorld* pWorld = HavokManager::Instance()->GetWorld())
        pWorld->addPhantom(m_Proxy.pBoxPhantom);
}

// Teleports the phantom to the matrix plus the rotated offset, without sweeping for collisions on
// the way. The box phantom is not moved here, as HandleNontraversable places it before each query.
void CharacterEntity::SnapProxyToMatrix(const Matrix& matrix)
{
    if (m_Proxy.pProxy == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    Vector                    translation;
    matrix.GetTranslation(&translation);
    translation = translation + CharRotate(m_Proxy.proxyOffset, matrix);
    hkTransform transform;
    CharToTransform(&transform, matrix, translation);
    m_Proxy.pProxy->getShapePhantom()->setTransform(transform);
    // The velocity from before the jump would otherwise still be on the proxy at its new place.
    hkVector4 zero;
    zero.setZero4();
    m_Proxy.pProxy->setLinearVelocity(zero);
}

void CharacterEntity::Reset(const Matrix* pMatrix, int restart)
{
    if (pMatrix == nullptr)
        return;
    // Copied first because the caller may pass a pointer to one of the matrices that are
    // overwritten below.
    const Matrix matrix = *pMatrix;
    if (m_pModel != nullptr)
        m_pModel->SetWorldMatrix(matrix);
    m_ProposedWorldMatrix = matrix;
    // Model, proposed matrix and proxy are brought to the same place together. If the proxy stayed
    // behind, the next Integrate would see the gap as movement and sweep the character across it.
    SnapProxyToMatrix(m_ProposedWorldMatrix);
    if (m_pPlayer != nullptr)
        m_pPlayer->ResetCurrentLook(CharAxis(m_ProposedWorldMatrix, 2));
    // The state machine restarts only after the move, so its first state already sees the new
    // position.
    if (restart)
        StartStateMachine(1);
}

void CharacterEntity::EnableProxies()
{
    EnableProxy(m_Proxy.pProxy);
}

void CharacterEntity::DisableProxies()
{
    DisableProxy(m_Proxy.pProxy);
}

void CharacterEntity::EnableProxy(hkpCharacterProxy* pProxy)
{
    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = HavokManager::Instance()->GetWorld();
    if (pWorld == nullptr)
        return;
    // A phantom that already has a world is left alone, so enabling twice does not add it twice.
    if (pProxy != nullptr && pProxy->getShapePhantom()->getWorld() == nullptr)
    {
        // The character may have moved while its phantom was out of the world, so the proxy is
        // brought to the current world matrix before it can collide again.
        SnapProxyToMatrix(*GetWorldMatrix());
        pWorld->addPhantom(pProxy->getShapePhantom());
    }
    if (m_Proxy.pBoxPhantom != nullptr && m_Proxy.pBoxPhantom->getWorld() == nullptr)
        pWorld->addPhantom(m_Proxy.pBoxPhantom);
}

// Removes the proxy's phantom and the box phantom together, but destroys neither; EnableProxy can
// put them back. Each is removed from the world it reports, and one without a world is skipped.
void CharacterEntity::DisableProxy(hkpCharacterProxy* pProxy)
{
    HavokWorldScopedWriteLock lock;
    if (pProxy != nullptr && pProxy->getShapePhantom()->getWorld() != nullptr)
        pProxy->getShapePhantom()->getWorld()->removePhantom(pProxy->getShapePhantom());
    if (m_Proxy.pBoxPhantom != nullptr && m_Proxy.pBoxPhantom->getWorld() != nullptr)
        m_Proxy.pBoxPhantom->getWorld()->removePhantom(m_Proxy.pBoxPhantom);
}

void CharacterEntity::RenderProxy(hkpCharacterProxy* pProxy, PhysicsComponent*)
{
    if (pProxy == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    hkpShapePhantom*          pPhantom = pProxy->getShapePhantom();
    // The brighter colour marks a phantom that is in the world, the darker one a disabled phantom.
    CollisionRenderer::RenderShapePhantom(pPhantom, pPhantom->getWorld() != nullptr ? 0xFF009BFFu : 0xFF004E80u);
}

// ---- falling ----

void CharacterEntity::SetFalling(int enabled)
{
    const int newValue = enabled == 1 ? 1 : 0;
    State*    pState = m_pCombatStateMachine != nullptr ? m_pCombatStateMachine->GetCurrentState() : nullptr;
    // The scripts hear only about a change. Setting the flag to the value it already has, or
    // having no current combat state, goes straight to storing it.
    if (pState != nullptr && (enabled != 0) != (m_Falling != 0))
    {
        if (enabled != 0)
        {
            // A state that is already Fall or Die must not be sent down the fall link again. On
            // landing, in the branch below, only the Fall state gets HitGround.
            if (strcmp(pState->GetName(), "Fall") != 0 && strcmp(pState->GetName(), "Die") != 0)
            {
                LuaVM* pVM = LuaVM::GetInstance();
                // The state machine's Lua context must be current for the call. It is popped only
                // if the push succeeded, which keeps the context stack balanced.
                if (pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext()))
                {
                    pVM->ExecuteFunction("FollowLink_Engine", "s", "fall");
                    pVM->PopLuaContext();
                }
            }
        }
        else if (strcmp(pState->GetName(), "Fall") == 0)
            pState->ExecuteLuaFunction("HitGround", "");
    }
    // Stored after the script calls, so while those run m_Falling still has its old value.
    m_Falling = (unsigned char)newValue;
}

void CharacterEntity::CheckFalling()
{
    if (m_Proxy.pProxy == nullptr || m_Proxy.pProxy->getShapePhantom()->getWorld() == nullptr)
        return;
    // A supported character probes along its own down, so one standing on a wall with up (1, 0, 0)
    // looks along (-1, 0, 0) and stays attached. Once falling it probes along world down, where
    // gravity takes it.
    if (!m_Falling)
    {
        if (!FindTraversableSurface(nullptr, nullptr, -CharAxis(m_ProposedWorldMatrix, 1), nullptr))
            SetFalling(1);
    }
    else if (FindTraversableSurface(nullptr, nullptr, Vector(0.0f, -1.0f, 0.0f, 0.0f), nullptr))
        SetFalling(0);
}

// ---- the pre-tick ----

void CharacterEntity::OnPreTickPhysics(float deltaSeconds)
{
    // A computer-driven character that is not active skips the whole tick; its collision list and
    // its accumulated forces stay as they were.
    if (m_pPlayer == nullptr || (m_pPlayer->GetTruePlayerType() == PlayerAI && m_AIActive == 0))
        return;
    char timerName[128];
    snprintf(timerName, sizeof(timerName), "Entity\\%s::OnPretickPhysics", GetTypeName());
    ProfilerTimer_Scope timer(timerName);
    VX_ASSERT(IsEnabled(), "Inactive chararacter is calling OnPreTickPhysics");
    // Allocations made during the tick, such as a growing collision list, are charged to the
    // character's own heap.
    AllocationScope scope(m_HeapID);
    // The list covers a single tick. Feelers, box contacts and collision callbacks refill it, and
    // GetCollidedEntity reads it until the next pre-tick.
    m_CollidedEntities.Clear();

    const int inWorld = m_Proxy.pProxy != nullptr && m_Proxy.pProxy->getShapePhantom()->getWorld() != nullptr;
    // Runs first so that the falling test and the alignment start from a pose that has already
    // been carried along by the body underfoot.
    OnPreTickPhysics_KeepOnRigidBody(inWorld);
    if (inWorld)
    {
        // While locked to a rigid body the character keeps the pose the body gives it, so neither
        // gravity nor ground alignment may change it.
        if (!m_RigidBodyLock)
        {
            OnPreTickPhysics_Falling(1);
            OnPreTickPhysics_AlignToGround();
        }
        // The steps above only edit the proposed matrix. Integrate sweeps the proxy toward it and
        // writes back where it got to, and the reorientation then turns the phantom at that final
        // place.
        OnPreTickPhysics_Integrate(deltaSeconds);
        OnPreTickPhysics_ReorientProxy();
    }
    else
        SnapProxyToMatrix(m_ProposedWorldMatrix);

    if (m_pEntitySearchPhantom != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        Vector                    position;
        m_ProposedWorldMatrix.GetTranslation(&position);
        position.SetW(0.0f);
        m_pEntitySearchPhantom->setPosition(position);
    }
    if (m_pCombatCollision != nullptr && m_AttackWindowOpen)
        m_pCombatCollision->OnPreTickPhysics(deltaSeconds);
    // Forces last one tick, so a lasting one has to be added again each time, as the falling step
    // does with gravity.
    m_Forces.Set(0.0f, 0.0f, 0.0f, 0.0f);

    // A release asked for while the proxy was in use is carried out here, after the last step that
    // touches the proxy.
    if (m_ProxyReleasePending)
    {
        m_ProxyReleasePending = 0;
        ReleaseProxy();
    }
}

// Carries the character along with the body it stands on. It measures the character's pose
// relative to the body's previous transform and applies that same relative pose to the current
// one, so turns are followed as well as shifts.
void CharacterEntity::OnPreTickPhysics_KeepOnRigidBody(int findSurface)
{
    // Remembered because the surface search below clears m_pCurrentRigidBody and sets it anew.
    hkpRigidBody* pPrevious = m_pCurrentRigidBody;
    if (findSurface == 1)
        FindTraversableSurface(nullptr, nullptr, -CharAxis(m_ProposedWorldMatrix, 1), &m_pCurrentRigidBody);
    Matrix body;
    body.SetIdentity();
    if (m_pCurrentRigidBody != nullptr)
        body = m_pCurrentRigidBody->getTransform();
    // Only a body that was also the current one last tick has a matching stored matrix; for a new
    // body there is nothing to measure the motion against. Under the rigid body lock the old body
    // is followed even when no search was made.
    if ((findSurface == 1 || m_RigidBodyLock == 1) && m_pCurrentRigidBody != nullptr && m_pCurrentRigidBody == pPrevious)
    {
        Matrix inverse, relative, moved;
        // For a body that moved from x = 10 to x = 12 with the character at x = 11, the relative x
        // is 1 and the character ends at 13.
        Math::Inverse(&inverse, m_RigidBodyMatrix);
        Math::Multiply(&relative, m_ProposedWorldMatrix, inverse);
        Math::Multiply(&moved, relative, body);
        m_ProposedWorldMatrix = moved;
    }
    // Saved even on first contact, which gives the next tick its starting point. With no body it
    // becomes identity.
    m_RigidBodyMatrix = body;
}

void CharacterEntity::OnPreTickPhysics_Falling(int)
{
    Vector gravity(0.0f, 0.0f, 0.0f, 0.0f);
    {
        // The lock is scoped to the gravity read, so it is not held here while CheckFalling runs
        // scripts.
        HavokWorldScopedWriteLock lock;
        if (hkpWorld* pWorld = HavokManager::Instance()->GetWorld())
            gravity = pWorld->getGravity();
        gravity.SetW(0.0f);
    }
    // Missing or negative mass counts as 1. Integrate uses the same rule, so the mass multiplied
    // in here cancels there and gravity acts alike on heavy and light characters.
    const float mass = m_Mass > 0.0f ? m_Mass : 1.0f;
    if (m_Falling == 1)
    {
        m_Forces += gravity * mass;
        const Vector worldUp(0.0f, 1.0f, 0.0f, 0.0f);
        Vector       up = CharAxis(m_ProposedWorldMatrix, 1);
        Vector       look = CharAxis(m_ProposedWorldMatrix, 2);
        // A look more than 0.9 along the vertical, about 26 degrees from it or closer, cannot
        // serve as a heading once up is vertical too. It is blended toward the old up instead;
        // otherwise look is blended with itself and stays put.
        const Vector alt = Math::Abs(Math::DotProduct(worldUp, look)) > 0.9f ? up : look;
        // Exactly upside down the blend toward world up stays on one line and never turns; such a
        // character first turns toward its look, then on up as any other.
        const Vector target = Math::DotProduct(up, worldUp) < -0.999f ? look : worldUp;
        Vector       lerped;
        // Each call covers 0.4 of the way, whatever the frame time. An up of (1, 0, 0) becomes
        // (0.6, 0.4, 0), which is about (0.83, 0.55, 0) once normalized, so the character rights
        // itself over several ticks.
        Math::Lerp(&lerped, up, target, 0.4f);
        up = CharNormalized(lerped);
        Math::Lerp(&lerped, look, alt, 0.4f);
        look = CharNormalized(lerped);
        // This cross product is the reverse of the right row that gets stored. It serves only to
        // rebuild look perpendicular to the new up; CharSetOrientation derives the real right from
        // the result.
        const Vector right = CharNormalized(CharCross(look, up));
        look = CharNormalized(CharCross(up, right));
        CharSetOrientation(&m_ProposedWorldMatrix, look, up);
        // Checked after gravity was added, so the tick in which the character lands still carries
        // one share of it.
        CheckFalling();
    }
    else if (m_AlignToGround == 1)
    {
        // Support can be lost here, in which case gravity starts in the same tick. With
        // m_AlignToGround off, this step does not begin a fall.
        CheckFalling();
        if (m_Falling)
            m_Forces += gravity * mass;
    }
}

void CharacterEntity::OnPreTickPhysics_AlignToGround()
{
    if (m_AlignToGround == 1 && !m_Falling)
        AlignToGround();
}

void CharacterEntity::OnPreTickPhysics_Integrate(float deltaSeconds)
{
    // A zero or broken frame time would make the velocity infinite; nothing moves then.
    if (!(deltaSeconds > 0.0f) || m_Proxy.pProxy == nullptr)
        return;
    // m_pPlayer is not tested here; the pre-tick returns before this point when there is no
    // player.
    const float step = m_pPlayer->GetPlayerType() == PlayerHuman ? kCharacterStepHuman : kCharacterStepOther;
    const float mass = m_Mass > 0.0f ? m_Mass : 1.0f;
    Vector      current, target;
    GetPositionFromProxy(&current);
    m_ProposedWorldMatrix.GetTranslation(&target);
    target.SetW(0.0f);
    // This works out as force / mass + (target - current) / time, the velocity that reaches the
    // target within the frame plus the force's share. With 0.1 s, a target 0.2 ahead and gravity
    // of -9.8, it is 2 forward and 9.8 down, so the frame covers 0.2 ahead and 0.98 down.
    Vector velocity = ((m_Forces * (1.0f / mass)) * deltaSeconds + (target - current)) * (1.0f / deltaSeconds);
    velocity.SetW(0.0f);
    m_Proxy.pProxy->setLinearVelocity(velocity);

    EntityHandle*             pMe = GetOwnHandle();
    ProxyPointCollector       startCollector(pMe);
    ProxyPointCollector       castCollector(pMe);
    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = HavokManager::Instance()->GetWorld();
    hkVector4                 gravity;
    gravity.setZero4();
    if (pWorld != nullptr)
        gravity = pWorld->getGravity();
    Vector    correction(0.0f, 0.0f, 0.0f, 0.0f);
    int       pushedOut = 0;
    // Keeps the proposed rotation; its translation is replaced after each slice by where the proxy
    // really is.
    Matrix    copy = m_ProposedWorldMatrix;

    // The flag is up only around the loops below. If a release becomes pending meanwhile, both
    // loops end and the proxy itself stays alive until the end of the pre-tick.
    m_InProxyIntegration = 1;
    // Pass 0 makes the intended move. Pass 1 runs only if the box was pushed out of something, and
    // spends the frame time again on that correction, so the push is swept and collides like
    // ordinary movement.
    for (int pass = 0; pass < 2; ++pass)
    {
        float remaining = deltaSeconds;
        while (remaining > 0.0f && !m_ProxyReleasePending)
        {
            hkStepInfo info;
            info.m_startTime = 0.0f;
            // Full slices first, then one short slice with the rest. The loop condition guarantees
            // that the rest is above zero, so its inverse below is finite.
            if (remaining >= step)
            {
                info.m_deltaTime = step;
                info.m_invDeltaTime = 1.0f / step;
                remaining -= step;
            }
            else
            {
                info.m_deltaTime = remaining;
                info.m_invDeltaTime = 1.0f / remaining;
                remaining = 0.0f;
            }
            info.m_endTime = info.m_deltaTime;
            m_Proxy.pProxy->integrateWithCollectors(info, gravity, startCollector, castCollector);
            if (pass == 0 && m_HandleNontraversable)
            {
                Vector p;
                GetPositionFromProxy(&p);
                copy.SetTranslation(p);
                // The same matrix is input and output, which works because the callee reads the
                // translation before it writes the result.
                if (HandleNontraversable(&copy, copy) == 1)
                {
                    Vector moved;
                    copy.GetTranslation(&moved);
                    correction = moved - p;
                    correction.SetW(0.0f);
                    pushedOut = 1;
                    // The break skips the resets at the end of the loop, and without these pass 1
                    // would start with contacts from the old position.
                    startCollector.reset();
                    castCollector.reset();
                    break;
                }
            }
            // The collectors add up hits, so they are emptied between slices; contacts of an
            // earlier slice would otherwise act as obstacles in the next.
            startCollector.reset();
            castCollector.reset();
        }
        if (!pushedOut || pass == 1 || m_ProxyReleasePending)
            break;
        // Dividing by the whole frame time makes pass 1 cover exactly the correction if nothing
        // blocks it: 0.3 over 0.1 s is a speed of 3.
        m_Proxy.pProxy->setLinearVelocity(correction * (1.0f / deltaSeconds));
    }
    m_InProxyIntegration = 0;
    // The proposed position is then left as planned and is not replaced by a half-finished sweep.
    if (m_ProxyReleasePending)
        return;
    Vector position;
    // The position is read back from the phantom, so whatever stopped or deflected the sweep shows
    // up in the proposed matrix.
    GetPositionFromProxy(&position);
    m_ProposedWorldMatrix.SetTranslation(position);
}

int CharacterEntity::HandleNontraversable(Matrix* pResult, const Matrix& matrix)
{
    *pResult = matrix;
    if (m_Proxy.pBoxPhantom == nullptr)
        return 0;
    const char* pState = GetCurrentStateName();
    // In these states the character may pass through the box's contacts without being pushed. The
    // comparison ignores case.
    const int   ignore = pState != nullptr && (strcasecmp(pState, "WebShot") == 0 || strcasecmp(pState, "fall") == 0 ||
                                             strcasecmp(pState, "jump") == 0);
    HavokWorldScopedWriteLock lock;
    Vector                    translation;
    matrix.GetTranslation(&translation);
    hkTransform transform;
    CharToTransform(&transform, matrix, translation + CharRotate(m_Proxy.boxOffset, matrix));
    m_Proxy.pBoxPhantom->setTransform(transform);
    hkpAllCdPointCollector collector;
    m_Proxy.pBoxPhantom->getClosestPoints(collector);
    // Tested only after the phantom was moved and queried, so the box keeps up with the character
    // in these states too.
    if (ignore)
        return 0;
    EntityHandle* pMe = GetOwnHandle();
    const Vector  look = CharAxis(matrix, 2);
    Vector        maxV(0.0f, 0.0f, 0.0f, 0.0f), minV(0.0f, 0.0f, 0.0f, 0.0f);
    int           handled = 0;
    for (const hkpCdPoint& point : collector.getHits())
    {
        EntityHandle* pOwner = CharOwnerOfCollidable(point.m_cdBodyB.getRootCollidable());
        // Contacts without an owner, the character's own phantoms and surfaces it may walk on do
        // not push it.
        if (pOwner == nullptr || pOwner == pMe || IsEntityTraversable(pOwner))
            continue;
        Entity* pEntity = pOwner->GetEntity();
        Vector  position;
        position = point.getContact().getPosition();
        position.SetW(0.0f);
        const float ahead = Math::DotProduct(position - translation, look);
        // A collectible in front is noted as touched and lets the character through. The sign of
        // the distance along look decides what counts as in front; one behind or exactly beside is
        // treated as an obstacle.
        if (ahead > 0.0f && pEntity != nullptr && pEntity->IsTypeOf(kCollectibleType))
        {
            hkContactPoint contact;
            contact.setPosition(point.getContact().getPosition());
            contact.setSeparatingNormal(point.getContact().getPosition());
            AddToCollisionList(pOwner, &contact);
            continue;
        }
        // Dig and chop spots in front neither push nor enter the collision list, so the character
        // can step onto them.
        if (ahead > 0.0f && pEntity != nullptr && (pEntity->IsTypeOf(kDigSpotType) || pEntity->IsTypeOf(kChopSpotType)))
            continue;
        CheckForSurfaceDamage(pOwner, position);
        Vector normal;
        normal = point.getContact().getSeparatingNormal();
        // The w of the separating normal is the contact distance, negative when penetrating. A
        // normal of (1, 0, 0) at -0.2 gives (-0.2, 0, 0), and subtracting that below moves the
        // character 0.2 out along the normal.
        const Vector s(normal.GetX() * normal.GetW(), normal.GetY() * normal.GetW(), normal.GetZ() * normal.GetW(), 0.0f);
        // Extremes are kept per axis instead of summing, so contacts on the same side count once
        // with the deepest: -0.2 and -0.1 on x give -0.2. Pushes from opposite sides partly cancel
        // when the two extremes are added.
        Math::Max(&maxV, maxV, s);
        Math::Min(&minV, minV, s);
        handled = 1;
    }
    Vector result = translation - (maxV + minV);
    result.SetW(0.0f);
    pResult->SetTranslation(result);
    return handled;
}

void CharacterEntity::OnPreTickPhysics_ReorientProxy()
{
    if (m_Proxy.pProxy == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    hkpShapePhantom*          pPhantom = m_Proxy.pProxy->getShapePhantom();
    // Kept so that the turn can be taken back below.
    const hkTransform         old = pPhantom->getTransform();
    Vector                    translation;
    translation = old.getTranslation();
    translation.SetW(0.0f);
    hkTransform turned;
    // Only the rotation is new; the place the integration reached is kept.
    CharToTransform(&turned, m_ProposedWorldMatrix, translation);
    pPhantom->setTransform(turned);
    ProxyPointCollector collector(GetOwnHandle());
    pPhantom->getClosestPoints(collector);
    for (const hkpCdPoint& point : collector.getHits())
    {
        EntityHandle* pOwner = CharOwnerOfCollidable(point.m_cdBodyB.getRootCollidable());
        // If the turned shape meets another character, the phantom goes back to its old
        // orientation, so turning does not wedge two characters into each other. The proposed
        // matrix keeps its rotation and the turn is tried again next tick.
        if (pOwner != nullptr && CharIsCharacter(pOwner->GetEntity()))
        {
            pPhantom->setTransform(old);
            break;
        }
    }
}

// Filters contacts before the base class stores them. Whatever is not passed on at the end does
// not appear in getHits, and so does not act as an obstacle for the integration or as a surface in
// the searches.
void ProxyPointCollector::addCdPoint(const hkpCdPoint& point)
{
    const hkpCollidable* pRoot = point.m_cdBodyB.getRootCollidable();
    hkpWorldObject*      pObject = pRoot != nullptr ? hkGetWorldObject(pRoot) : nullptr;
    if (pObject == nullptr)
        return;
    // Triggers get the character queued as intersecting and are then dropped, so they are noticed
    // without blocking.
    if (pObject->hasProperty(TriggerComponentProperty))
    {
        TriggerComponent* pTrigger = static_cast<TriggerComponent*>(pObject->getProperty(TriggerComponentProperty).getPtr());
        if (pTrigger != nullptr && m_pCharacterEntityHandle != nullptr)
            pTrigger->AddToIntersectingQueue(m_pCharacterEntityHandle);
        return;
    }
    if (!pObject->hasProperty(EntityHandleProperty) || m_pCharacterEntityHandle == nullptr)
        return;
    EntityHandle*    pEntity = static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
    Entity*          pOwnerEntity = m_pCharacterEntityHandle->GetEntity();
    CharacterEntity* pOwner = CharIsCharacter(pOwnerEntity) ? static_cast<CharacterEntity*>(pOwnerEntity) : nullptr;
    if (pOwner == nullptr)
        return;
    // The disabled list also contains the character's own handle once ClearDisableCollisionList
    // has run, so this is where contacts with itself drop out.
    if (pOwner->GetDisabledCollisions()->GetIndex(0, pEntity) != -1)
        return;
    Vector position;
    position = point.getContact().getPosition();
    position.SetW(0.0f);
    // Damage is checked as a side effect of collecting. Any query that uses this collector, even
    // just a search for ground, can therefore set the current surface damage.
    pOwner->CheckForSurfaceDamage(pEntity, position);
    hkpAllCdPointCollector::addCdPoint(point);
}

// ---- surface finding ----

int CharacterEntity::IsEntityTraversable(EntityHandle* pEntityHandle)
{
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    // Characters cannot be stood on, with the exception of the kHumanCharacterType kind, which
    // goes on to the surface tests below.
    if (CharIsCharacter(pEntity) && !pEntity->IsTypeOf(kHumanCharacterType))
        return 0;
    const TraversableType kind = CharSurfaceKind(pEntity);
    const char*           pState = GetCurrentStateName();
    // While stunned, or in a heavy reaction that began on the ground, only ground and diggable
    // surfaces hold the character. It therefore lets go of other kinds that its flags would
    // normally allow.
    if (m_Stunned || (pState != nullptr && strcmp(pState, "HeavyReact") == 0 && m_HeavyReactStartedOnGround))
    {
        if (kind != TraversableType_Ground && kind != TraversableType_Diggable)
            return 0;
    }
    // The kind is used as a bit mask, and one shared bit with the character's flags is enough.
    return (m_TraversableFlags & (unsigned int)kind) != 0 ? 1 : 0;
}

// Tries a ray from the centre of the bounding box and then from its four corners, and falls back
// on the proxy's contacts. Besides the return value it updates m_CurrentSurfaceType and
// m_pCurrentSurface. Hit point, normal and body are optional outputs.
int CharacterEntity::FindTraversableSurface(Vector* pHitAt, Vector* pHitNormal, const Vector& down, hkpRigidBody** ppRigidBody)
{
    Vector center, half;
    GetBoundingBox(&center, &half);
    // The corners lie at the height of the box's centre. A centre of (0, 1, 0) with halves of
    // (0.5, 1, 0.5) puts the second origin at (0.5, 1, 0.5).
    const Vector origins[5] = {
        Vector(center.GetX(), center.GetY(), center.GetZ(), 1.0f),
        Vector(center.GetX() + half.GetX(), center.GetY(), center.GetZ() + half.GetZ(), 1.0f),
        Vector(center.GetX() - half.GetX(), center.GetY(), center.GetZ() + half.GetZ(), 1.0f),
        Vector(center.GetX() - half.GetX(), center.GetY(), center.GetZ() - half.GetZ(), 1.0f),
        Vector(center.GetX() + half.GetX(), center.GetY(), center.GetZ() - half.GetZ(), 1.0f)};
    // While falling the ray only spans from the centre to the bottom of an upright box, so landing
    // is not reported early. A supported character uses the configured length.
    const float length = m_Falling ? half.GetY() : m_IKSetup.groundNodeRayLength;
    for (const Vector& local : origins)
    {
        const Vector origin = CharTransform(local, m_ProposedWorldMatrix);
        // Cleared for each ray, so after the call these fields describe the last ray tried and not
        // some earlier corner.
        m_CurrentSurfaceType = TraversableType_None;
        m_pCurrentSurface = nullptr;
        if (ppRigidBody != nullptr)
            *ppRigidBody = nullptr;
        Vector        hit, normal;
        EntityHandle* pHit = nullptr;
        hkpRigidBody* pBody = nullptr;
        if (CharCastRay(origin, down, length, &hit, &normal, &pHit, m_TraversableLayerString, &pBody) >=
            SceneManager::RAYCAST_MISS_DISTANCE)
            continue;
        if (m_DisableCollision.GetIndex(0, pHit) != -1)
            continue;
        Entity* pEntity = pHit->GetEntity();
        // Recorded before the traversable test, so the current surface can be one the character is
        // not able to stand on.
        if (CharIsSurfaceEntity(pEntity))
        {
            m_CurrentSurfaceType = CharSurfaceKind(pEntity);
            m_pCurrentSurface = pHit;
        }
        if (pBody != nullptr && ppRigidBody != nullptr)
            *ppRigidBody = pBody;
        if (IsEntityTraversable(pHit))
        {
            if (pHitAt != nullptr)
                *pHitAt = hit;
            if (pHitNormal != nullptr)
                *pHitNormal = normal;
            return 1;
        }
    }
    // The rays can pass beside a narrow support that the shape still rests on, so the phantom's
    // contacts get the last word. Without a phantom in the world there are none to ask.
    if (m_Proxy.pProxy == nullptr || m_Proxy.pProxy->getShapePhantom()->getWorld() == nullptr)
        return 0;
    HavokWorldScopedWriteLock lock;
    ProxyPointCollector       collector(GetOwnHandle());
    m_Proxy.pProxy->getShapePhantom()->getClosestPoints(collector);
    for (const hkpCdPoint& point : collector.getHits())
    {
        EntityHandle* pOwner = CharOwnerOfCollidable(point.m_cdBodyB.getRootCollidable());
        if (pOwner == nullptr || !IsEntityTraversable(pOwner))
            continue;
        // This path fills only the point and the normal; the body and the current surface stay as
        // the last ray left them. The normal's w is the contact distance, which
        // CalculateExactTransform clears before using it.
        if (pHitAt != nullptr)
            *pHitAt = point.getContact().getPosition();
        if (pHitNormal != nullptr)
            *pHitNormal = point.getContact().getSeparatingNormal();
        return 1;
    }
    return 0;
}

// Probes along world down, whatever the character's orientation. The outputs are written only on
// success, so the caller must check the result before reading them.
int CharacterEntity::FindGround(const Vector& from, float length, Vector* pHitAt, Vector* pHitNormal)
{
    if (pHitAt == nullptr || pHitNormal == nullptr)
    {
        VX_ASSERT(pHitAt && pHitNormal, "Can't call FindGround() without return params for hit point and normal.");
        return 0;
    }
    EntityHandle* pHit = nullptr;
    Vector        hit, normal;
    if (CharCastRay(from, Vector(0.0f, -1.0f, 0.0f, 0.0f), length, &hit, &normal, &pHit, m_TraversableLayerString) >=
        SceneManager::RAYCAST_MISS_DISTANCE)
        return 0;
    if (!IsEntityTraversable(pHit))
        return 0;
    *pHitAt = hit;
    *pHitNormal = normal;
    return 1;
}

void CharacterEntity::AlignToGround()
{
    // The methods below read bones from the proposed pose, and without a playing tree the
    // character keeps its place and rotation.
    if (!IsAnimTreePlaying() || m_pAnimTreeComposite == nullptr)
        return;
    const hkaPose* pPose = m_pAnimTreeComposite->GetProposedPose();
    Matrix&        P = m_ProposedWorldMatrix;
    Vector         translation;
    P.GetTranslation(&translation);
    translation.SetW(0.0f);
    // A kind with no method and no ground node keeps where it stands.
    Vector position = translation;
    // World up is the default, so a character without any alignment method is turned upright.
    Vector up(0.0f, 1.0f, 0.0f, 0.0f);
    // A ground node in the animation takes precedence over the configured type. Of the types, the
    // exact one wins when both bits are set.
    if (!CalculateGroundNodeTransform(pPose, P, &position, &up))
    {
        if (m_IKSetup.alignment.type & Alignment::Alignment_Exact)
            CalculateExactTransform(pPose, P, &position, &up);
        else if (m_IKSetup.alignment.type & Alignment::Alignment_Basic)
            CalculateBasicTransform(pPose, P, &position, &up);
    }
    const char* pState = GetCurrentStateName();
    if (pState != nullptr && strcmp(pState, "Locomotion") == 0)
    {
        Vector feelerNormal, feelerPosition;
        CheckFeelers(pPose, P, &feelerNormal, &feelerPosition);
        // CheckFeelers leaves the position at zero when nothing was hit, and this test filters
        // that out. The character is otherwise drawn one unit toward the average hit point, and
        // the interpolation below softens it.
        if (Math::MagnitudeSquared(feelerPosition) > 0.01f)
            position = position + CharNormalized(feelerPosition - position);
        // Adding the weighted wall normal tilts up away from the wall, which is how a walking
        // character starts to climb onto it.
        up = up + feelerNormal;
    }
    up = CharNormalized(up);
    // Ground and wall normals can cancel each other out; the present up is then kept, as a zero
    // axis would ruin the matrix.
    if (Math::MagnitudeSquared(up) == 0.0f)
        up = CharAxis(P, 1);
    Vector lerped;
    // The share is applied once per call regardless of frame time. With 0.25 and a gap of 0.4, the
    // character moves 0.1.
    Math::Lerp(&lerped, translation, position, m_PositionInterpolation);
    lerped.SetW(0.0f);
    P.SetTranslation(lerped);
    // Look is rebuilt from the old right axis, which keeps the heading while up changes.
    Vector look = CharNormalized(CharCross(CharAxis(P, 0), up));
    // Happens when the new up lies along the old right, leaving no heading to derive; the world x
    // axis stands in for it.
    if (Math::MagnitudeSquared(look) == 0.0f)
        look = CharNormalized(CharCross(up, Vector(1.0f, 0.0f, 0.0f, 0.0f)));
    const Vector right = CharNormalized(CharCross(up, look));
    P.SetRight(right);
    P.SetUp(up);
    P.SetLook(look);
}

namespace
{
// Keeps the position's height along the frame's up but takes the frame translation's side and forward.
Vector CharKeepLocalHeight(const Vector& position, const Matrix& matrix)
{
    // In the frame's own space the height is simply y. For an upright frame at (5, 0, 2), a
    // position of (5.3, 0.4, 1.9) becomes (5, 0.4, 2). Alignment can thus lift or lower the
    // character but not slide it sideways.
    Matrix inverse;
    Math::Inverse(&inverse, matrix);
    Vector local = CharTransform(position, inverse);
    Vector translation;
    matrix.GetTranslation(&translation);
    Vector localT = CharTransform(translation, inverse);
    local.SetX(localT.GetX());
    local.SetZ(localT.GetZ());
    local.SetW(1.0f);
    return CharTransform(local, matrix);
}
} // namespace

// Lets the playing animations place the character through a ground bone. It returns 0 only when no
// playing tree has such a bone, and the caller then goes on to its other methods.
int CharacterEntity::CalculateGroundNodeTransform(const hkaPose* pPose, const Matrix& matrix, Vector* pPosition, Vector* pUp)
{
    const int isAI = m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI;
    int       count = 0;
    m_AnimTrees_Playing.EnumReset();
    const char* pKey = nullptr;
    AnimTree*   pTree = nullptr;
    while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
        if (pTree->GetBoneIndex("znull_ground") >= 0 || (isAI && pTree->GetBoneIndex("znull_aionlyground") >= 0))
            ++count;
    if (count == 0)
        return 0;
    // The weight counts the trees that have the bone, not those whose ray hits, and so must be
    // known before the second pass.
    const float weight = 1.0f / (float)count;
    Vector      translation;
    matrix.GetTranslation(&translation);
    translation.SetW(0.0f);
    Vector position(0.0f, 0.0f, 0.0f, 0.0f), normalSum(0.0f, 0.0f, 0.0f, 0.0f), lastHit(0.0f, 0.0f, 0.0f, 0.0f);
    int    found = 0;
    const bool renderIK = CharSetting("RenderIKInfo");
    m_AnimTrees_Playing.EnumReset();
    while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
    {
        // The common ground bone is preferred; the AI-only one is a substitute for computer-driven
        // characters.
        int bone = pTree->GetBoneIndex("znull_ground");
        if (bone < 0 && isAI)
            bone = pTree->GetBoneIndex("znull_aionlyground");
        if (bone < 0)
            continue;
        Matrix boneLocal, boneWorld;
        boneLocal = pTree->GetBoneModelSpace(bone);
        Math::Multiply(&boneWorld, boneLocal, matrix);
        Vector bonePosition;
        boneWorld.GetTranslation(&bonePosition);
        bonePosition.SetW(0.0f);
        if (renderIK && Core::GetDebugGraphics() != nullptr)
        {
            const Vector halfBox(0.5f, 0.5f, 0.5f, 0.0f);
            Core::GetDebugGraphics()->SetColor(0xFF0000FFu);
            Core::GetDebugGraphics()->RenderBox(&bonePosition, &halfBox);
        }
        EntityHandle* pHit = nullptr;
        Vector        hit, normal;
        // The ray starts at the character's position. The bone supplies only the direction, its
        // own down, which lets an animation point at a wall or a ledge.
        if (CharCastRay(translation, -CharAxis(boneWorld, 1), m_IKSetup.groundNodeRayLength, &hit, &normal, &pHit,
                        m_TraversableLayerString) >= SceneManager::RAYCAST_MISS_DISTANCE)
            continue;
        CheckForSurfaceDamage(pHit, hit);
        lastHit = hit;
        if (IsEntityTraversable(pHit))
        {
            found = 1;
            // Adds the offset from the bone to the character. With one tree, a character 0.3 above
            // its ground bone and a hit at height 2, it ends at 2.3, which puts the bone on the
            // surface.
            position = position + (translation - bonePosition) * weight;
            normalSum = normalSum + normal;
            if (renderIK && Core::GetDebugGraphics() != nullptr)
            {
                const Vector halfBox(0.5f, 0.5f, 0.5f, 0.0f);
                Core::GetDebugGraphics()->SetColor(0xFFFFFFFFu);
                Core::GetDebugGraphics()->RenderBox(&hit, &halfBox);
            }
        }
    }
    // The bone exists but found no footing. Returning 1 with the present pose keeps the caller
    // from trying another method against the animation's intent to use the ground bone.
    if (!found)
    {
        *pPosition = translation;
        *pUp = CharAxis(matrix, 1);
        return 1;
    }
    *pUp = CharNormalized(normalSum);
    position = position + lastHit;
    *pPosition = CharKeepLocalHeight(position, matrix);
    return 1;
}

void CharacterEntity::CalculateBasicTransform(const hkaPose*, const Matrix& matrix, Vector* pPosition, Vector* pUp)
{
    const Vector up = CharAxis(matrix, 1);
    Vector       translation;
    matrix.GetTranslation(&translation);
    translation.SetW(0.0f);
    // The ray starts yIKBoneOffset above the character and is longer by the same amount, so it
    // still ends rayIKDistance below. With 0.5 and 1 it starts 0.5 above, has a length of 1.5 and
    // ends 1 below. The raised start finds ground that has risen past the character's origin.
    const Vector  origin = translation + up * m_IKSetup.yIKBoneOffset;
    const float   length = m_IKSetup.rayIKDistance + m_IKSetup.yIKBoneOffset;
    EntityHandle* pHit = nullptr;
    Vector        hit, normal;
    const bool    renderIK = CharSetting("RenderIKInfo");
    if (renderIK && Core::GetDebugGraphics() != nullptr)
    {
        const Vector end = origin - up * length;
        Core::GetDebugGraphics()->SetColor(0xFFFFFFFFu);
        Core::GetDebugGraphics()->RenderVector(&origin, &end);
    }
    if (CharCastRay(origin, -up, length, &hit, &normal, &pHit, m_TraversableLayerString) < SceneManager::RAYCAST_MISS_DISTANCE)
    {
        CheckForSurfaceDamage(pHit, hit);
        normal.SetW(0.0f);
        *pPosition = hit + normal * m_IKSetup.yPivotOffset;
        *pUp = normal;
        if (renderIK && Core::GetDebugGraphics() != nullptr && IsEntityTraversable(pHit))
        {
            const Vector halfBox(0.5f, 0.5f, 0.5f, 0.0f);
            Core::GetDebugGraphics()->SetColor(0xFF0000FFu);
            Core::GetDebugGraphics()->RenderBox(&hit, &halfBox);
        }
        pPosition->SetW(0.0f);
        return;
    }
    Vector ground, groundNormal;
    // The character's own down met nothing, so world down is tried, for example at an edge it
    // leans over. If that fails too, the present position and up are returned.
    if (FindGround(translation, m_IKSetup.groundNodeRayLength, &ground, &groundNormal))
    {
        groundNormal.SetW(0.0f);
        *pPosition = ground + groundNormal * m_IKSetup.yPivotOffset;
        pPosition->SetW(0.0f);
        *pUp = groundNormal;
        return;
    }
    *pPosition = translation;
    *pUp = up;
}

// Casts one ray per foot. The average of the hits gives the height, and the triangles spanned by
// the foot points give the up axis.
void CharacterEntity::CalculateExactTransform(const hkaPose* pPose, const Matrix& matrix, Vector* pPosition, Vector* pUp)
{
    const Vector up = CharAxis(matrix, 1);
    const Vector down = -up;
    Vector       translation;
    matrix.GetTranslation(&translation);
    translation.SetW(0.0f);
    Vector       sum(0.0f, 0.0f, 0.0f, 0.0f);
    int          n = 0;
    const float  length = m_IKSetup.rayIKDistance + m_IKSetup.yIKBoneOffset;
    for (int i = 0; i < m_IKSetup.numLegs && m_IKSetup.pFootIKSetup != nullptr; ++i)
    {
        FootIKSetup& leg = m_IKSetup.pFootIKSetup[i];
        // A leg without a usable bone in the pose casts from the character's origin.
        Vector       foot = translation;
        if (pPose != nullptr && leg.m_LastBone >= 0 && leg.m_LastBone < (int)pPose->getSkeleton()->m_bones.size())
        {
            Matrix boneLocal;
            boneLocal = pPose->getBoneModelSpace(leg.m_LastBone);
            Vector local;
            boneLocal.GetTranslation(&local);
            local.SetW(1.0f);
            foot = CharTransform(local, matrix);
        }
        const Vector  origin = foot + up * m_IKSetup.yIKBoneOffset;
        EntityHandle* pHit = nullptr;
        Vector        hit, normal;
        SceneManager* pScene = Core::GetSceneManager();
        const float   distance = pScene != nullptr ? pScene->CastRay(CollisionLayer_UserRaycast, origin, down, &hit, &normal,
                                                                     length, &pHit, m_TraversableLayerString)
                                                   : SceneManager::RAYCAST_MISS_DISTANCE;
        if (pHit != nullptr && distance < SceneManager::RAYCAST_MISS_DISTANCE)
        {
            CheckForSurfaceDamage(pHit, hit);
            if (!IsEntityTraversable(pHit))
            {
                // One foot on a surface that cannot be walked on discards the hits of the other
                // feet too, and the whole character then uses the single search below.
                n = 0;
                break;
            }
            hit.SetW(0.0f);
            // A foot that hits counts toward the average. One that misses, in the branch below,
            // only gets the end of its ray as its point, so the triangles have a corner for it and
            // tilt toward the drop.
            leg.m_OrientationPoint = hit;
            sum = sum + hit;
            ++n;
        }
        else
            leg.m_OrientationPoint = origin + down * length;
    }
    Vector newUp = up;
    if (n == 0)
    {
        Vector point, normal;
        if (FindTraversableSurface(&point, &normal, down, nullptr))
        {
            normal.SetW(0.0f);
            Vector lerped;
            // Only a tenth of the way per call, to avoid a snap onto a surface found by a
            // fallback. From (0, 1, 0) toward (1, 0, 0) this turns up by about 6 degrees.
            Math::Lerp(&lerped, up, normal, 0.1f);
            newUp = CharNormalized(lerped);
            sum = point;
            sum.SetW(0.0f);
        }
        else
            sum = translation;
    }
    else
        sum = sum * (1.0f / (float)n);
    sum = sum + up * m_IKSetup.yPivotOffset;
    *pPosition = CharKeepLocalHeight(sum, matrix);
    if (n > 0)
    {
        Vector total(0.0f, 0.0f, 0.0f, 0.0f);
        for (const OrientationTriangle& tri : m_IKSetup.orientationTriangle)
        {
            // Skips triangles that name a leg this character does not have; numLegs also bounds
            // the array indexed below.
            if (tri.indices[0] >= (unsigned int)m_IKSetup.numLegs || tri.indices[1] >= (unsigned int)m_IKSetup.numLegs ||
                tri.indices[2] >= (unsigned int)m_IKSetup.numLegs)
                continue;
            const Vector& a = m_IKSetup.pFootIKSetup[tri.indices[0]].m_OrientationPoint;
            const Vector& b = m_IKSetup.pFootIKSetup[tri.indices[1]].m_OrientationPoint;
            const Vector& c = m_IKSetup.pFootIKSetup[tri.indices[2]].m_OrientationPoint;
            const Vector  e1 = a - b;
            const Vector  e2 = a - c;
            // Two corners that nearly coincide make a triangle without a dependable normal. The
            // difference of the two edges is the third edge, so the three sides are covered.
            if (Math::MagnitudeSquared(e1) < kCharacterEpsilon || Math::MagnitudeSquared(e2) < kCharacterEpsilon ||
                Math::MagnitudeSquared(e1 - e2) < kCharacterEpsilon)
                continue;
            // The order of the corners decides which way the normal points. With a = (0, 0, 0), b
            // = (1, 0, 0) and c = (0, 0, 1) it is (0, 1, 0); swapping b and c would turn it
            // downward.
            total = total + CharNormalized(CharCross(CharNormalized(e2), CharNormalized(e1)));
        }
        // No usable triangles, or normals that cancel out, leave up as it was. The sum is not
        // normalized here; AlignToGround does that after adding the feelers' normal.
        newUp = Math::MagnitudeSquared(total) < 0.001f ? up : total;
    }
    newUp.SetW(0.0f);
    *pUp = newUp;
}

// Casts up to two rays along look to find walls ahead. Zero outputs mean that nothing walkable was
// hit. It also notes collectibles and other characters in the collision list.
void CharacterEntity::CheckFeelers(const hkaPose* pPose, const Matrix& matrix, Vector* pHitNormal, Vector* pHitPosition)
{
    pHitNormal->Set(0.0f, 0.0f, 0.0f, 0.0f);
    pHitPosition->Set(0.0f, 0.0f, 0.0f, 0.0f);
    int          count = 0;
    const Vector look = CharAxis(matrix, 2);
    EntityHandle* pMe = GetOwnHandle();
    const bool   renderIK = CharSetting("RenderIKInfo");
    // Clamped to 0 through 2, whatever the setup asks for, to bound the index into the feeler
    // arrays.
    const int    numFeelers = Math::Min(Math::Max(m_IKSetup.numFeelers, 0), 2);
    for (int i = 0; i < numFeelers; ++i)
    {
        // The character's own origin, used when the feeler names no valid bone.
        Vector boneLocal(0.0f, 0.0f, 0.0f, 1.0f);
        const int bone = m_IKSetup.wallFeeler[i];
        if (pPose != nullptr && bone >= 0 && bone < (int)pPose->getSkeleton()->m_bones.size())
        {
            Matrix boneMatrix;
            boneMatrix = pPose->getBoneModelSpace(bone);
            boneMatrix.GetTranslation(&boneLocal);
            boneLocal.SetW(1.0f);
        }
        const Vector origin = CharTransform(boneLocal, matrix) + CharRotate(m_IKSetup.feelerOffset[i], matrix);
        if (renderIK && Core::GetDebugGraphics() != nullptr)
        {
            const Vector end = origin + look * m_IKSetup.feelerDistance;
            const Vector halfBox(0.5f, 0.5f, 0.5f, 0.0f);
            Core::GetDebugGraphics()->SetColor(0xFFFF0000u);
            Core::GetDebugGraphics()->RenderVector(&origin, &end);
            Core::GetDebugGraphics()->RenderBox(&end, &halfBox);
        }
        EntityHandle* pHit = nullptr;
        Vector        hit, normal;
        if (CharCastRay(origin, look, m_IKSetup.feelerDistance, &hit, &normal, &pHit, m_TraversableLayerString) <
            SceneManager::RAYCAST_MISS_DISTANCE)
        {
            CheckForSurfaceDamage(pHit, hit);
            Entity* pEntity = pHit->GetEntity();
            // Noted whether or not it can be walked on, since touching a collectible is separate
            // from climbing.
            if (pEntity != nullptr && pEntity->IsTypeOf(kCollectibleType) && pHit != pMe)
            {
                hkContactPoint contact;
                contact.setPosition(hit);
                contact.setSeparatingNormal(normal);
                AddToCollisionList(pHit, &contact);
            }
            if (IsEntityTraversable(pHit))
            {
                // Normals are summed but positions are averaged after the loop, so two feelers on
                // the same wall tilt the character twice as much as one.
                normal.SetW(0.0f);
                hit.SetW(0.0f);
                *pHitNormal = *pHitNormal + normal * m_IKSetup.feelerWeight;
                *pHitPosition = *pHitPosition + hit;
                ++count;
            }
        }
        // A second ray looks on the proxy layer, since other characters are searched for there and
        // not with the traversable layers above.
        if (CharCastRay(origin, look, m_IKSetup.feelerDistance, &hit, &normal, &pHit, "CharacterProxy") <
                SceneManager::RAYCAST_MISS_DISTANCE &&
            pHit != pMe && CharIsCharacter(pHit->GetEntity()))
        {
            hkContactPoint contact;
            contact.setPosition(hit);
            contact.setSeparatingNormal(normal);
            AddToCollisionList(pHit, &contact);
        }
    }
    if (count > 0)
        *pHitPosition = *pHitPosition * (1.0f / (float)count);
    pHitPosition->SetW(0.0f);
    pHitNormal->SetW(0.0f);
}

// ---- collisions and damage ----

void CharacterEntity::AddToCollisionList(EntityHandle* pCollidedWith, hkContactPoint* pContactPoint)
{
    if (pCollidedWith == nullptr || pContactPoint == nullptr)
        return;
    // The character does not belong in its own list; it is refused after the assert, which reports
    // the caller's mistake.
    if (pCollidedWith->GetEntity() == this)
    {
        VX_ASSERT(this != pCollidedWith->GetEntity(),
                  "CharacterEntity::AddToCollisionList\nAttempted to add collision with self!\nCharacter: %s", m_Name);
        return;
    }
    // One entry per entity and tick: the first contact is kept and later ones are ignored.
    for (int i = 0; i < m_CollidedEntities.GetSize(); ++i)
        if (m_CollidedEntities[i].pCollidedWith == pCollidedWith)
            return;
    AllocationScope        scope(m_HeapID);
    CharacterCollisionData data;
    data.pCollidedWith = pCollidedWith;
    data.contactPoint = pContactPoint->getSeparatingNormal();
    m_CollidedEntities.Add(data);
}

void CharacterEntity::GetCollidedEntity(CharacterCollisionData* pData, int index)
{
    // The output is left untouched for a bad index, so callers should stay below the size of the
    // list.
    if (!(index >= 0 && index < m_CollidedEntities.GetSize()))
    {
        VX_ASSERT((index >= 0 && index < m_CollidedEntities.GetSize()),
                  "Index (%d) is out of bounds referencing Collided Entities for %s!", index, m_Name);
        return;
    }
    *pData = m_CollidedEntities[index];
}

void CharacterEntity::FireCharacterCollisionDetected(EntityHandle* pCollidedWith, hkContactPoint* pContactPoint)
{
    // The contact must not be null. AddToCollisionList tolerates that, but the lines after it read
    // the contact directly.
    AddToCollisionList(pCollidedWith, pContactPoint);
    Vector position, normal;
    position = pContactPoint->getPosition();
    normal = pContactPoint->getSeparatingNormal();
    if (m_pChannel != nullptr)
        m_pChannel->Send("OnCharacterCollisionDetected", GetOwnHandle(), pCollidedWith, position, normal,
                         (float)pContactPoint->getDistance(), -1, -1);
    // Push apart in the character's own plane; a push straight along its up goes backward instead.
    Matrix rotation = m_ProposedWorldMatrix;
    // Without the translation, the inverse takes world directions into the character's own axes
    // and nothing else.
    rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    Matrix inverse;
    Math::Inverse(&inverse, rotation);
    normal.SetW(0.0f);
    Vector      local = CharRotate(normal, inverse);
    const float length = Math::Magnitude(local);
    Vector      direction;
    // All of the length lies in y when the push is vertical for the character, and flattening
    // would leave nothing. A zero normal also lands here, but its length of 0 means no movement.
    if (Math::Abs(length - Math::Abs(local.GetY())) < 0.0005f)
        direction.Set(0.0f, 0.0f, -1.0f, 0.0f);
    else
        direction.Set(local.GetX(), 0.0f, local.GetZ(), 0.0f);
    // The flattened direction gets the full length back. A local normal of (0.6, 0.8, 0) has
    // length 1 and becomes (1, 0, 0), not (0.6, 0, 0).
    direction = CharNormalized(direction) * length;
    Vector translation;
    m_ProposedWorldMatrix.GetTranslation(&translation);
    translation = translation + CharRotate(direction, rotation);
    translation.SetW(0.0f);
    m_ProposedWorldMatrix.SetTranslation(translation);
}

void CharacterEntity::FireModelCollisionDetected(EntityHandle* pCollidedWith, hkpCharacterObjectInteractionEvent* pInput,
                                                 hkpCharacterObjectInteractionResult*)
{
    if (pInput == nullptr)
        return;
    // Stays at -1 when the other side has no physics component; otherwise it tells which of its
    // bodies was hit.
    int     bodyIndex = -1;
    Entity* pOther = pCollidedWith != nullptr ? pCollidedWith->GetEntity() : nullptr;
    if (pOther != nullptr && pOther->GetPhysicsComponent() != nullptr)
        bodyIndex = pOther->GetPhysicsComponent()->GetWorldObjectIndex(pInput->m_body);
    Vector position, normal;
    position = pInput->m_position;
    normal = pInput->m_normal;
    // The w of the normal is sent in the place where OnCollisionDetected sends the contact
    // distance.
    if (m_pChannel != nullptr)
        m_pChannel->Send("OnModelCollisionDetected", GetOwnHandle(), pCollidedWith, position, normal, normal.GetW(),
                         (float)pInput->m_projectedVelocity, -1, bodyIndex);
}

void CharacterEntity::FireProjectileCollisionDetected(EntityHandle*, hkpCharacterObjectInteractionEvent* pInput,
                                                      hkpCharacterObjectInteractionResult*)
{
    if (pInput == nullptr || pInput->m_body == nullptr)
        return;
    // A body without the projectile property still sends the message, with a null projectile, so
    // receivers must allow for that.
    Projectile* pProjectile = pInput->m_body->hasProperty(ProjectileProperty)
                                  ? static_cast<Projectile*>(pInput->m_body->getProperty(ProjectileProperty).getPtr())
                                  : nullptr;
    Vector      position, normal;
    position = pInput->m_position;
    normal = pInput->m_normal;
    if (m_pChannel != nullptr)
        m_pChannel->Send("OnProjectileCollisionDetected", GetOwnHandle(), pProjectile, position, normal, normal.GetW(),
                         (float)pInput->m_projectedVelocity);
}

void CharacterEntity::OnCollisionDetected(EntityHandle* pMe, EntityHandle* pCollidedWith, Vector contactPosition,
                                          Vector contactNormal, float contactDistance, float projectedVelocity, int meIdx,
                                          int collidedIdx)
{
    Entity* pOther = pCollidedWith != nullptr ? pCollidedWith->GetEntity() : nullptr;
    // Without an entity there is no way to choose a message, and without a channel nobody to send
    // it to.
    if (pOther == nullptr || m_pChannel == nullptr)
        return;
    // Characters are tested first, so they get the character message even if they have a mass.
    // Anything else is reported only with a mass above zero, which keeps fixed scenery quiet.
    if (CharIsCharacter(pOther))
        m_pChannel->Send("OnCharacterCollisionDetected", pMe, pCollidedWith, contactPosition, contactNormal,
                         contactDistance, meIdx, collidedIdx);
    else if (pOther->GetPhysicsComponent() != nullptr && pOther->GetPhysicsComponent()->GetMass() > 0.0f)
        m_pChannel->Send("OnModelCollisionDetected", pMe, pCollidedWith, contactPosition, contactNormal, contactDistance,
                         projectedVelocity, meIdx, collidedIdx);
}

void CharacterEntity::FireCollisionTestEvent(EntityHandle* pObjToTest, hkpContactPointAddedEvent* pAddedEvent)
{
    if (pAddedEvent == nullptr)
        return;
    // Rejecting the point as it is added stops Havok from responding to it, so the character
    // passes through itself and through entities on the disabled list.
    if ((pObjToTest != nullptr && pObjToTest->GetEntity() == this) || m_DisableCollision.GetIndex(0, pObjToTest) != -1)
        pAddedEvent->m_status = HK_CONTACT_POINT_REJECT;
}

void CharacterEntity::EnableCollision(EntityHandle* pEntity)
{
    const int index = m_DisableCollision.GetIndex(0, pEntity);
    // The list is kept in order, so it is removed with the call that preserves the order. An
    // entity that is not on it is ignored.
    if (index != -1)
        m_DisableCollision.RemoveSorted(index);
}

void CharacterEntity::DisableCollision(EntityHandle* pEntity)
{
    AllocationScope scope(m_HeapID);
    // An entity is held only once, so a single EnableCollision undoes any number of calls here.
    m_DisableCollision.AddUnique(pEntity);
}

void CharacterEntity::ClearDisableCollisionList()
{
    m_DisableCollision.Clear();
    // The character's own handle goes straight back in, because the contact filter and the surface
    // rays use this list to ignore the character itself.
    m_DisableCollision.Add(GetOwnHandle());
}

// The sign of an entity's damage selects the rule. Positive damage hurts only when the contact is
// underfoot, negative damage hurts from any side with its absolute value, and zero does nothing.
void CharacterEntity::CheckForSurfaceDamage(EntityHandle* pEntityHandle, const Vector& hitPos)
{
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return;
    float damage = 0.0f;
    if (pEntity->IsTypeOf(ModelEntity::Type.Id))
        damage = static_cast<ModelEntity*>(pEntity)->GetCharacterDamage();
    else if (pEntity->IsTypeOf(CollisionEntity::Type.Id))
        damage = static_cast<CollisionEntity*>(pEntity)->GetCharacterDamage();
    if (damage == 0.0f)
        return;
    if (damage > 0.0f)
    {
        Vector position;
        GetPosition(&position);
        position.SetW(0.0f);
        Vector hit = hitPos;
        hit.SetW(0.0f);
        const Vector direction = CharNormalized(hit - position);
        // The hit must lie within about 37 degrees of straight below. A hit offset of (0.2, -1, 0)
        // gives about -0.98 and counts; (1, -1, 0) gives about -0.71 and does not. A hit exactly
        // at the position gives 0 and is ignored.
        if (Math::DotProduct(direction, CharAxis(*GetWorldMatrix(), 1)) > -0.8f)
            return;
    }
    else
        damage = -damage;
    SetCurrentSurfaceDamage(damage);
    SetCurrentSurfaceDamagePos(hitPos);
}

void CharacterEntity::EnableCombatCollision()
{
    if (m_pCombatCollision == nullptr || m_CombatCollisionInWorld)
        return;
    m_pCombatCollision->AddPhysicsSystemToWorld();
    m_CombatCollisionInWorld = 1;
    // The bodies take the current pose at once, with no time step. Until the next update they
    // would otherwise sit in the world wherever they were last placed.
    if (m_pAnimTreeComposite != nullptr && m_pAnimTreeComposite->AccessCurrentPose() != nullptr)
    {
        hkQsTransform world;
        Math::MatrixToHkTransform(&world, *GetWorldMatrix());
        m_pCombatCollision->UpdatePose(0.0f, m_pAnimTreeComposite->AccessCurrentPose(), world);
    }
}

void CharacterEntity::DisableCombatCollision()
{
    // The flag pairs each removal with an earlier addition, so calling this twice does nothing
    // more.
    if (m_pCombatCollision != nullptr && m_CombatCollisionInWorld)
    {
        m_pCombatCollision->RemovePhysicsSystemFromWorld();
        m_CombatCollisionInWorld = 0;
    }
}

void CharacterEntity::SetHotBoneInfo(int numIterations, int* pEnabledBoneIndices, unsigned int numBoneIndices)
{
    if (m_pCombatCollision == nullptr)
        return;
    // Switching everything off first makes the given list the complete set; a null or empty one
    // leaves no hot bones on.
    m_pCombatCollision->EnableAllHotBones(0);
    for (unsigned int i = 0; i < numBoneIndices && pEnabledBoneIndices != nullptr; ++i)
        m_pCombatCollision->SetHotBoneEnabled(pEnabledBoneIndices[i], 1);
    m_pCombatCollision->SetIterationSteps(numIterations);
}
