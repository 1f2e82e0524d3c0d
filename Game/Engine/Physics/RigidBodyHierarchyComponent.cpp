/*
 * Gives one entity a keyframed ragdoll that follows its animation. InitializePhysics clones the
 * asset's ragdoll, then clones each of its bodies again into m_pSystem. The second set is the one
 * that moves, while the ragdoll instance supplies the skeleton and the parents. UpdatePose maps
 * the animated pose onto that skeleton and passes it to ApplyKeyFrame, which either drives the
 * system's bodies or places them outright. m_InitController decides whether an update primes or
 * drives. Body i stands for bone i throughout, so the order of the bodies must not change.
 * Operations on the root alone are forwarded to the static helpers of RigidBodyComponent.
 */
#include "Engine/Physics/RigidBodyHierarchyComponent.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaRagdollInstance.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/InertiaTensorComputer.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

#include <math.h>

namespace
{
// Every hierarchy of the run gets its own collision system group.
int s_NextRagdollLayer = 1;

RegistryBool s_DrawHierarchyPose("Entity\\PhysicsComponent\\RigidBodyHierarchy", "HierarchyPose", false);

// UpdatePose can draw three stages of one update: the pose as it arrives, the same pose mapped to
// the ragdoll skeleton, and the bodies themselves. Comparing them shows at which stage a limb goes
// astray.
const unsigned int kAnimationPoseColor = 0xFFFF0000;
const unsigned int kMappedPoseColor = 0xFF0000FF;
const unsigned int kBodyPoseColor = 0xFF00FF00;
const float        kPoseAxisSize = 0.25f;
} // namespace

// Hard tracking: the bodies follow the animation exactly, whatever the gains of a character.
const hkaKeyFrameHierarchyUtility::ControlData& RigidBodyHierarchyComponent::GetControlData()
{
    // Built once, on the first call, and shared by all hierarchies. ApplyKeyFrame passes its
    // address on, so it has to be a lasting object and not a temporary.
    static const hkaKeyFrameHierarchyUtility::ControlData s_Control = [] {
        hkaKeyFrameHierarchyUtility::ControlData c;
        c.m_hierarchyGain = 0.0f;
        c.m_velocityDamping = 0.0f;
        c.m_accelerationGain = 1.0f;
        c.m_velocityGain = 1.0f;
        c.m_positionGain = 1.0f;
        c.m_positionMaxLinearVelocity = 10000.0f;
        c.m_positionMaxAngularVelocity = 10000.0f;
        c.m_snapGain = 1.0f;
        c.m_snapMaxLinearVelocity = 10000.0f;
        c.m_snapMaxAngularVelocity = 10000.0f;
        c.m_snapMaxLinearDistance = 10000.0f;
        c.m_snapMaxAngularDistance = 10000.0f;
        return c;
    }();
    return s_Control;
}

// A zero m_InitController makes the first UpdatePose prime. The body data and work elements stay
// empty until InitializeKeyFrameUtilities fills them.
RigidBodyHierarchyComponent::RigidBodyHierarchyComponent()
    : m_pRagdollInstance(nullptr), m_pHighToLowMapper(nullptr), m_pLowToHighMapper(nullptr), m_InitController(0),
      m_RagdollLayer(0)
{
}

RigidBodyHierarchyComponent::~RigidBodyHierarchyComponent() {}

hkpRigidBody* RigidBodyHierarchyComponent::GetRootBody() const
{
    // Null both when there is no root object and when the root is not a rigid body. Callers hand
    // the result straight to the shared helpers, which accept null.
    return dynamic_cast<hkpRigidBody*>(m_pRootWorldObject);
}

void RigidBodyHierarchyComponent::GetPhysicsMatrix(Matrix* pOut)
{
    // Without a root body the entity's own matrix stands in, so the caller gets a usable result
    // before the ragdoll exists.
    if (GetRootBody() == nullptr)
        GetOwnerMatrix(pOut);
    else
        RigidBodyComponent::GetRootMatrix(GetRootBody(), m_RootWorldObjectOffset, pOut);
}

void RigidBodyHierarchyComponent::AddPhysicsSystemToWorld()
{
    PhysicsComponent::AddPhysicsSystemToWorld();
    RigidBodyComponent::AddFilterUpdates(m_pSystem);
}

int RigidBodyHierarchyComponent::GetWorldObjectIndex(hkpWorldObject* pObject)
{
    return RigidBodyComponent::IndexOfBody(m_pSystem, pObject);
}

int RigidBodyHierarchyComponent::GetWorldObjectIndex(const char* pName)
{
    return RigidBodyComponent::IndexOfBody(m_pSystem, pName);
}

int RigidBodyHierarchyComponent::GetMappedBoneIndex(const char* pBoneName)
{
    // The name is looked up among the bodies, and the index found is then used as a ragdoll bone
    // index for the mapper. This works only because the bodies were added in bone order.
    return MapToAnimationBone(m_pLowToHighMapper, GetWorldObjectIndex(pBoneName));
}

void RigidBodyHierarchyComponent::SnapRootToMatrix(const Matrix& matrix)
{
    RigidBodyComponent::SnapRoot(GetRootBody(), m_RootWorldObjectOffset, matrix);
}

float RigidBodyHierarchyComponent::GetMass()
{
    HavokWorldScopedWriteLock lock;
    return RigidBodyComponent::GetBodyMass(GetRootBody());
}

void RigidBodyHierarchyComponent::CopyVelocity(PhysicsComponent* pOther)
{
    RigidBodyComponent::CopyRootVelocity(GetRootBody(), pOther);
}

void RigidBodyHierarchyComponent::GetLinearVelocity(Vector* pOut)
{
    RigidBodyComponent::GetRootLinearVelocity(GetRootBody(), pOut);
}

void RigidBodyHierarchyComponent::ApplyForce(const Vector& force, float timeStep)
{
    RigidBodyComponent::ApplyRootForce(GetRootBody(), force, timeStep);
}

void RigidBodyHierarchyComponent::SetLinearVelocity(const Vector& velocity)
{
    RigidBodyComponent::SetRootLinearVelocity(GetRootBody(), velocity);
}

void RigidBodyHierarchyComponent::SetAngularVelocity(const Vector& velocity)
{
    RigidBodyComponent::SetRootAngularVelocity(GetRootBody(), velocity);
}

// Reads m_pRagdollInstance and m_RagdollLayer, so both must be set before the first call. Without
// the instance each bone counts as having no parent.
unsigned int RigidBodyHierarchyComponent::CalcBodyFilterInfo(CollisionLayer layer, int bone, int numBones) const
{
    // Sub-system ids have five bits: past 30 bodies the ragdoll gives up colliding with itself.
    if (numBones > MAX_SELF_COLLIDING_BODIES)
        return hkpGroupFilter::calcFilterInfo(layer, m_RagdollLayer, 0, 0);
    // Both ids are shifted by one so that 0 can mean "none". Bone 0 with parent -1 gets ids 1 and
    // 0, and bone 5 with parent 3 gets 6 and 4, which keeps a limb from colliding with the one it
    // hangs on. With 30 bodies the highest id is 30, which still fits in five bits.
    int parent = m_pRagdollInstance != nullptr ? m_pRagdollInstance->getParentOfBone(bone) : -1;
    return hkpGroupFilter::calcFilterInfo(layer, m_RagdollLayer, bone + 1, parent + 1);
}

void RigidBodyHierarchyComponent::ChangeCollisionLayer(CollisionLayer layer)
{
    if (m_pSystem != nullptr)
    {
        HavokWorldScopedWriteLock         lock;
        const std::vector<hkpRigidBody*>& bodies = m_pSystem->getRigidBodies();
        // The info is worked out per body, because a single value for all would wipe out the
        // parent ids that keep joined limbs from colliding.
        for (size_t i = 0; i < bodies.size(); ++i)
            bodies[i]->setCollisionFilterInfo(CalcBodyFilterInfo(layer, (int)i, (int)bodies.size()));
    }
    PhysicsComponent::ChangeCollisionLayer(layer);
}

void RigidBodyHierarchyComponent::InitializePhysics()
{
    // The physics data is only checked for, as the bodies come from the ragdoll instance. If
    // either is missing the method returns before a system is made.
    hkRootLevelContainer* pContainer = GetRootContainer();
    hkpPhysicsData*       pData = pContainer != nullptr ? static_cast<hkpPhysicsData*>(pContainer->findObjectByType("hkpPhysicsData")) : nullptr;
    hkaRagdollInstance*   pRagdoll = pContainer != nullptr ? static_cast<hkaRagdollInstance*>(pContainer->findObjectByType("hkaRagdollInstance")) : nullptr;
    if (pData == nullptr || pRagdoll == nullptr)
        return;

    HavokWorldScopedWriteLock lock;
    hkTransform               world;
    GetOwnerTransform(&world);
    m_pSystem = new hkpPhysicsSystem;

    hkaRagdollInstance* pClone = pRagdoll->clone(hkaRagdollInstance::CLONE_INSTANCES_ONLY);
    // Set before the loop below, since CalcBodyFilterInfo asks this instance for the parent of
    // each bone. The reference is held until UninitializePhysics.
    m_pRagdollInstance = pClone;
    // System groups have sixteen bits, and group 0 is no group at all: the count starts again at 1.
    m_RagdollLayer = s_NextRagdollLayer++;
    // Group 65535 is still handed out; the count then reaches 65536 and goes back to 1.
    if (s_NextRagdollLayer > 0xFFFF)
        s_NextRagdollLayer = 1;

    EntityHandle*                     pOwner = GetOwnerHandle();
    const std::vector<hkpRigidBody*>& bodies = pClone->getRigidBodyArray();
    const int                         n = (int)bodies.size();
    hkTransform                       inverseRoot;
    // Taken before the loop, because its first pass moves bodies[0] and the other parts still need
    // the root's transform from the asset. With no bodies it stays unset, but then the loop does
    // not run either.
    if (n > 0)
        InvertTransform(&inverseRoot, bodies[0]->getTransform());
    for (int i = 0; i < n; ++i)
    {
        hkpRigidBody* pBody = bodies[i];
        pBody->setCollisionFilterInfo(CalcBodyFilterInfo(CollisionLayer_CharacterRagdoll, i, n));
        // A keyframed body moves by the velocity it is given and is not pushed by what it hits, so
        // contacts cannot pull the limbs off the animation.
        pBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                             HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
        hkTransform placed;
        PlaceHierarchyPart(&placed, world, inverseRoot, pBody->getTransform(), i);
        pBody->setTransform(placed);
        if (pOwner != nullptr)
            pBody->addProperty(EntityHandleProperty, pOwner);
        pBody->setQualityType(HK_COLLIDABLE_QUALITY_CRITICAL);
        // The copy is made last, after layer, motion type, place, owner and quality are set,
        // because nothing of this is set on the copy itself.
        hkpRigidBody* pSystemBody = pBody->clone();
        m_pSystem->addRigidBody(pSystemBody);
        // The system holds its own reference to each body. The one that came from clone() is left
        // with the root object for body 0 and dropped for the others.
        if (i == 0)
            SetRootWorldObject(pSystemBody);
        else
            pSystemBody->removeReference();
    }

    FindSkeletonMappers(pContainer, pClone->getSkeleton(), &m_pHighToLowMapper, &m_pLowToHighMapper);

    // Needs the finished body list and the ragdoll instance, so it can't move above the loop.
    InitializeKeyFrameUtilities();
    VX_ASSERT(GetRootWorldObject(), "Unable to find root rigid body for ragdoll \"%s\"", GetOwnerName());
    if (!m_pSystem->getRigidBodies().empty())
        hkpInertiaTensorComputer::optimizeInertiasOfConstraintTree(pClone->getConstraintArray(),
                                                                   m_pSystem->getRigidBodies()[0], 1.5f);
}

void RigidBodyHierarchyComponent::InitializeKeyFrameUtilities()
{
    const std::vector<hkpRigidBody*>& bodies = m_pSystem->getRigidBodies();
    m_BodyData.m_numRigidBodies = (int)bodies.size();
    // This points into the system's own array and is not a copy. Adding or removing a body may
    // move that array, so this method has to run again after any such change.
    m_BodyData.m_rigidBodies = bodies.data();
    const hkaSkeleton* pSkeleton = m_pRagdollInstance != nullptr ? m_pRagdollInstance->getSkeleton() : nullptr;
    // Borrowed from the ragdoll's skeleton and valid only as long as the instance lives.
    m_BodyData.m_parentIndices = pSkeleton != nullptr ? pSkeleton->m_parentIndices.data() : nullptr;
    // With no index table, all bodies use the single entry that GetControlData gives.
    m_BodyData.m_controlDataIndices = nullptr;
    m_WorkElem.resize(bodies.size());
    hkaKeyFrameHierarchyUtility::initialize(m_BodyData, m_WorkElem.data());
    // A buffer kept for the ragdoll pose, so that UpdatePose need not allocate one each frame. It
    // stays empty when there is no skeleton, and UpdatePose checks for that.
    if (pSkeleton != nullptr)
        m_PoseMemory.assign((size_t)hkaPose::getRequiredMemorySize(pSkeleton), 0);
}

void RigidBodyHierarchyComponent::ResetVelocity()
{
    HavokWorldScopedWriteLock lock;
    hkVector4                 zero(0.0f, 0.0f, 0.0f);
    if (m_pRagdollInstance != nullptr)
        for (hkpRigidBody* pBody : m_pRagdollInstance->getRigidBodyArray())
            pBody->setLinearVelocity(zero), pBody->setAngularVelocity(zero);
    // The bodies in the world are the ones that would move.
    if (m_pSystem != nullptr)
        for (hkpRigidBody* pBody : m_pSystem->getRigidBodies())
            pBody->setLinearVelocity(zero), pBody->setAngularVelocity(zero);
}

// An update either primes and returns, or maps the pose and drives the bodies. The snap argument
// has no effect on a priming update, which returns before ApplyKeyFrame.
void RigidBodyHierarchyComponent::UpdatePose(float deltaSeconds, hkaPose* pPose, const hkQsTransform& worldFromModel,
                                             int snap)
{
    if (m_pRagdollInstance == nullptr || m_pSystem == nullptr || pPose == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    const int                 drawPoses = s_DrawHierarchyPose;
    if (drawPoses)
        HavokManager::DrawPose(*pPose, worldFromModel, kAnimationPoseColor, kPoseAxisSize);

    if (m_InitController)
    {
        Matrix model, owner;
        model = worldFromModel;
        GetOwnerMatrix(&owner);
        Vector modelLook, ownerLook;
        model.GetLook(&modelLook);
        owner.GetLook(&ownerLook);
        float lengths = Math::Magnitude(modelLook) * Math::Magnitude(ownerLook);
        // Dividing by both lengths compares directions only, so scale in either matrix does not
        // matter. A look vector of zero length counts as no turn.
        float cosine = lengths > 0.0f ? Math::DotProduct(modelLook, ownerLook) / lengths : 1.0f;
        // The limit is the cosine of 45 degrees, about 0.707. A turn of 60 degrees gives 0.5 and
        // primes again, while 30 degrees gives 0.866 and drives on. Driving through a large turn
        // would fling the limbs across it in one step.
        if (cosine < cosf(0.25f * 3.14159265f))
            m_InitController = 0;
    }
    if (!m_InitController)
    {
        // The velocities go first, as a body left with its old one would drift on through a frame
        // that has no drive. The work elements are then started afresh for the next update.
        ResetVelocity();
        hkaKeyFrameHierarchyUtility::initialize(m_BodyData, m_WorkElem.data());
        m_InitController = 1;
        return;
    }

    const hkaSkeleton* pSkeleton = m_pRagdollInstance->getSkeleton();
    if (pSkeleton == nullptr || m_pHighToLowMapper == nullptr || m_PoseMemory.empty())
        return;
    // The pose lives in m_PoseMemory, and the key frame data below points into it. It must
    // therefore stay alive until ApplyKeyFrame returns.
    hkaPose ragdollPose(pSkeleton, m_PoseMemory.data());
    MapToRagdollPose(m_pHighToLowMapper, *pPose, &ragdollPose);
    if (drawPoses)
        HavokManager::DrawPose(ragdollPose, worldFromModel, kMappedPoseColor, kPoseAxisSize);

    hkaKeyFrameHierarchyUtility::KeyFrameData data;
    data.m_worldFromRoot = worldFromModel;
    data.m_desiredPoseLocalSpace = ragdollPose.getPoseLocalSpace();
    data.m_internalReferencePose = m_WorkElem.data();
    ApplyKeyFrame(&data, deltaSeconds, snap);
    // A plain drive only sets velocities, so this shows the bodies where they stood before the
    // world steps. After a snap it shows their new places.
    if (drawPoses)
        DrawBodyPose();
}

void RigidBodyHierarchyComponent::DrawBodyPose()
{
    // The bodies in the world stand for the ragdoll's: its own never enter the world.
    const hkaSkeleton* pSkeleton = m_pRagdollInstance != nullptr ? m_pRagdollInstance->getSkeleton() : nullptr;
    if (pSkeleton == nullptr || m_pSystem == nullptr)
        return;
    const std::vector<hkpRigidBody*>& bodies = m_pSystem->getRigidBodies();
    std::vector<hkQsTransform>        transforms((size_t)pSkeleton->m_numBones);
    for (size_t i = 0; i < transforms.size(); ++i)
    {
        // A bone without a body keeps the identity and is drawn at the world's origin.
        transforms[i].setIdentity();
        if (i < bodies.size())
        {
            Matrix m;
            m = bodies[i]->getTransform();
            Math::MatrixToHkTransform(&transforms[i], m);
        }
    }
    // The body transforms are already in world space, so no model transform may be added.
    hkQsTransform identity;
    identity.setIdentity();
    HavokManager::DrawPose(transforms.data(), pSkeleton, identity, kBodyPoseColor, kPoseAxisSize);
}

void RigidBodyHierarchyComponent::ApplyKeyFrame(hkaKeyFrameHierarchyUtility::KeyFrameData* pData, float deltaSeconds,
                                                int snap)
{
    // Callers may come here directly, so the lock is taken even though UpdatePose already holds
    // it. The lock has to allow this nesting.
    HavokWorldScopedWriteLock lock;
    if (m_pSystem == nullptr || pData == nullptr)
        return;
    if (!snap)
    {
        hkaKeyFrameHierarchyUtility::applyKeyFrame(deltaSeconds, *pData, m_BodyData, &GetControlData());
        return;
    }
    // The count comes from m_BodyData but indexes the system's bodies, so
    // InitializeKeyFrameUtilities must have run on the present system.
    const int                  n = m_BodyData.m_numRigidBodies;
    std::vector<hkQsTransform> world((size_t)n);
    // The desired pose is relative to each bone's parent; walking the parent indices from the root
    // turns it into one world transform per body.
    hkaKeyFrameHierarchyUtility::computeWorldPose(n, m_BodyData.m_parentIndices, pData->m_worldFromRoot,
                                                  pData->m_desiredPoseLocalSpace, world.data());
    hkVector4 zero(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        hkpRigidBody* pBody = m_pSystem->getRigidBodies()[i];
        pBody->setLinearVelocity(zero);
        pBody->setAngularVelocity(zero);
        hkTransform placed;
        QsToTransform(&placed, world[i]);
        pBody->setTransform(placed);
        // The snapped place is recorded as the last target. Otherwise the next drive would measure
        // from the target before the snap and take the jump for motion.
        pData->m_internalReferencePose[i].m_lastDesiredPosition = world[i].m_translation;
        pData->m_internalReferencePose[i].m_lastDesiredRotation = world[i].m_rotation;
    }
}

void RigidBodyHierarchyComponent::UninitializePhysics()
{
    if (m_pRagdollInstance != nullptr)
        m_pRagdollInstance->removeReference();
    m_pRagdollInstance = nullptr;
    ReleaseSkeletonMappers(&m_pHighToLowMapper, &m_pLowToHighMapper);
    m_InitController = 0;
    // The old data points into the skeleton and the system's body array, so it is cleared before
    // the base class takes its turn.
    m_BodyData = hkaKeyFrameHierarchyUtility::BodyData();
    m_WorkElem.clear();
    PhysicsComponent::UninitializePhysics();
}
