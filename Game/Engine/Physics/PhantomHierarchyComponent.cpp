/*
 * Builds a set of phantoms from the ragdoll's bodies, drives them from the animated pose and asks
 * the world what they overlap. InitializePhysics creates the phantoms and buffers, and
 * AddPhysicsSystemToWorld must follow before queries run. Each frame UpdatePose stores the old
 * positions and then moves the phantoms; OnPreTickPhysics reads both ends to sweep the hot bones
 * and sends the results to the owner's channel. One index serves for ragdoll body, skeleton bone,
 * phantom and stored position, so the order of the phantoms must not change. Code that touches the
 * world or moves a phantom holds the write lock.
 */
#include "Engine/Physics/PhantomHierarchyComponent.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhantomHierarchyPairCollector.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaRagdollInstance.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

#include <string.h>
#include <strings.h>

namespace
{
// Matched anywhere in a body's name and case-sensitively, unlike the lookup of phantoms by name,
// which ignores case.
const char* const kHotBoneMark = "HB_";

// Off by default; when on, UpdatePose draws the animated pose and the ragdoll pose mapped from it
// over each other for comparison.
RegistryBool s_DrawHierarchyPose("Entity\\PhysicsComponent\\PhantomHierarchy", "HierarchyPose", false);
} // namespace

// Overwrites the pointers without freeing them, so arrays already held must go through
// Uninitialize first. It also puts the step count back to 3, which discards an earlier
// SetIterationSteps.
void HotBoneSetup::Initialize()
{
    m_pHotBones = nullptr;
    m_pEnabledHotBones = nullptr;
    m_NumHotBones = 0;
    m_IterationSteps = 3;
}

void HotBoneSetup::Uninitialize()
{
    delete[] m_pHotBones;
    delete[] m_pEnabledHotBones;
    m_pHotBones = nullptr;
    m_pEnabledHotBones = nullptr;
    m_NumHotBones = 0;
}

// With hot bones at phantoms 4 and 9, phantom 9 gives 1 and phantom 5 gives -1. The result indexes
// both arrays, never the phantom list.
int HotBoneSetup::GetArrayIndex(int phantomIndex) const
{
    for (int i = 0; i < m_NumHotBones; ++i)
        if (m_pHotBones[i] == phantomIndex)
            return i;
    return -1;
}

PhantomHierarchyComponent::PhantomHierarchyComponent()
    : m_pLastFramePos(nullptr), m_pHighToLowMapper(nullptr), m_pLowToHighMapper(nullptr), m_pSkeleton(nullptr),
      m_pPoseMemory(nullptr)
{
}

PhantomHierarchyComponent::~PhantomHierarchyComponent()
{
    // UninitializePhysics nulls these pointers after freeing them, so running it before the
    // destructor does not free anything twice.
    m_HotBoneSetup.Uninitialize();
    delete[] m_pLastFramePos;
    delete[] m_pPoseMemory;
}

hkpShapePhantom* PhantomHierarchyComponent::GetPhantom(int index) const
{
    // The negative test comes before the size test, and a phantom of another type also gives null
    // through the cast.
    if (m_pSystem == nullptr || index < 0 || index >= (int)m_pSystem->getPhantoms().size())
        return nullptr;
    return dynamic_cast<hkpShapePhantom*>(m_pSystem->getPhantoms()[index]);
}

void PhantomHierarchyComponent::GetPhysicsMatrix(Matrix* pOut)
{
    hkpShapePhantom* pRoot = dynamic_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (pRoot == nullptr)
    {
        // Without a root phantom the entity's own matrix stands in, so the caller gets a result
        // either way.
        GetOwnerMatrix(pOut);
        return;
    }
    HavokWorldScopedWriteLock lock;
    hkTransform               t;
    MulTransforms(&t, pRoot->getTransform(), m_RootWorldObjectOffset);
    *pOut = t;
}

void PhantomHierarchyComponent::AddPhysicsSystemToWorld()
{
    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = lock.GetWorld();
    if (pWorld == nullptr || m_pSystem == nullptr || m_pRootWorldObject == nullptr)
        return;
    // The root stands for the whole system: if it is in a world, the rest is taken to be there
    // too. A repeated call therefore adds nothing and only refreshes the collision filter below.
    if (m_pRootWorldObject->getWorld() == nullptr)
        pWorld->addPhysicsSystem(m_pSystem);
    for (hkpPhantom* pPhantom : m_pSystem->getPhantoms())
        pWorld->updateCollisionFilterOnPhantom(pPhantom, HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
}

void PhantomHierarchyComponent::RemovePhysicsSystemFromWorld()
{
    HavokWorldScopedWriteLock lock;
    // Removal goes through the world the root is in, and a system that was never added is left
    // alone.
    if (m_pSystem != nullptr && m_pRootWorldObject != nullptr && m_pRootWorldObject->getWorld() != nullptr)
        m_pRootWorldObject->getWorld()->removePhysicsSystem(m_pSystem);
}

int PhantomHierarchyComponent::GetWorldObjectIndex(hkpWorldObject* pObject)
{
    hkpShapePhantom* pPhantom = dynamic_cast<hkpShapePhantom*>(pObject);
    VX_ASSERT(pPhantom, "Couldn't cast pWorldObject to an hkpShapePhantom");
    if (pPhantom == nullptr || m_pSystem == nullptr)
        return -1;
    const std::vector<hkpPhantom*>& phantoms = m_pSystem->getPhantoms();
    for (size_t i = 0; i < phantoms.size(); ++i)
        if (phantoms[i] == pPhantom)
            return (int)i;
    return -1;
}

int PhantomHierarchyComponent::GetWorldObjectIndex(const char* pName)
{
    if (pName == nullptr || m_pSystem == nullptr)
        return -1;
    const std::vector<hkpPhantom*>& phantoms = m_pSystem->getPhantoms();
    // The first match wins, so when two bodies share a name only the lower index can be reached
    // this way.
    for (size_t i = 0; i < phantoms.size(); ++i)
        if (strcasecmp(phantoms[i]->getName(), pName) == 0)
            return (int)i;
    return -1;
}

int PhantomHierarchyComponent::GetMappedBoneIndex(const char* pBoneName)
{
    // Two lookups: the name gives a phantom index, which is also the ragdoll bone, and the mapper
    // turns that into an animation bone. An unknown name passes -1 on to the mapping.
    return MapToAnimationBone(m_pLowToHighMapper, GetWorldObjectIndex(pBoneName));
}

void PhantomHierarchyComponent::SnapRootToMatrix(const Matrix& matrix)
{
    hkpShapePhantom* pRoot = dynamic_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (pRoot == nullptr)
        return;
    hkTransform t, placed;
    Math::MatrixToHkTransform(&t, matrix);
    MulTransforms(&placed, t, m_RootWorldObjectOffset);
    HavokWorldScopedWriteLock lock;
    // Only phantom 0 moves here; the others stay where they are until the next UpdatePose places
    // them from the pose.
    pRoot->setTransform(placed);
}

void PhantomHierarchyComponent::ChangeCollisionLayer(CollisionLayer layer)
{
    if (m_pSystem != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        for (hkpPhantom* pPhantom : m_pSystem->getPhantoms())
            pPhantom->setCollisionFilterInfo(hkpGroupFilter::calcFilterInfo(layer, 0, 0, 0));
    }
    PhysicsComponent::ChangeCollisionLayer(layer);
}

void PhantomHierarchyComponent::InitializePhysics()
{
    hkRootLevelContainer* pContainer = GetRootContainer();
    hkpPhysicsData*       pData = pContainer != nullptr ? static_cast<hkpPhysicsData*>(pContainer->findObjectByType("hkpPhysicsData")) : nullptr;
    hkaRagdollInstance*   pRagdoll = pContainer != nullptr ? static_cast<hkaRagdollInstance*>(pContainer->findObjectByType("hkaRagdollInstance")) : nullptr;
    // Nothing is allocated unless physics data and a ragdoll with a skeleton are both present. The
    // bodies come from the ragdoll; the physics data is only checked for being there.
    if (pData == nullptr || pRagdoll == nullptr || pRagdoll->getSkeleton() == nullptr)
        return;

    HavokWorldScopedWriteLock lock;
    hkTransform               world;
    GetOwnerTransform(&world);
    m_pSystem = new hkpPhysicsSystem;
    m_pSkeleton = pRagdoll->getSkeleton();
    const int numBones = m_pSkeleton->m_numBones;
    m_pLastFramePos = new Vector[numBones > 0 ? numBones : 1];
    // One buffer sized for this skeleton, reused by each UpdatePose so that the ragdoll pose needs
    // no allocation per frame.
    m_pPoseMemory = new char[hkaPose::getRequiredMemorySize(m_pSkeleton)];

    const std::vector<hkpRigidBody*>& bodies = pRagdoll->getRigidBodyArray();
    int                               numHot = 0;
    // Counts over all bodies, while the loop below may stop earlier at the bone count. The arrays
    // can thus be larger than needed but never too small.
    for (hkpRigidBody* pBody : bodies)
        if (strstr(pBody->getName(), kHotBoneMark) != nullptr)
            ++numHot;
    m_HotBoneSetup.Initialize();
    if (numHot > 0)
    {
        m_HotBoneSetup.m_pHotBones = new int[numHot];
        m_HotBoneSetup.m_pEnabledHotBones = new int[numHot];
    }

    EntityHandle* pOwner = GetOwnerHandle();
    hkTransform   inverseRoot;
    // Left unset when there are no bodies, in which case the loop below does not run and nothing
    // reads it.
    if (!bodies.empty())
        InvertTransform(&inverseRoot, bodies[0]->getTransform());
    // The smaller count keeps i valid for bodies and bones alike: 20 bodies on 18 bones make 18
    // phantoms, and the last two bodies get none.
    const int n = (int)bodies.size() < numBones ? (int)bodies.size() : numBones;
    for (int i = 0; i < n; ++i)
    {
        hkTransform identity;
        identity.setIdentity();
        hkpCachingShapePhantom* pPhantom = new hkpCachingShapePhantom(bodies[i]->getShape(), identity,
                                                                      hkpGroupFilter::calcFilterInfo(m_CollisionLayer, 0, 0, 0));
        pPhantom->setName(bodies[i]->getName());
        if (strstr(bodies[i]->getName(), kHotBoneMark) != nullptr)
        {
            m_HotBoneSetup.m_pHotBones[m_HotBoneSetup.m_NumHotBones] = i;
            // Hot bones start enabled, so they are tested from the first tick until someone turns
            // them off.
            m_HotBoneSetup.m_pEnabledHotBones[m_HotBoneSetup.m_NumHotBones] = 1;
            ++m_HotBoneSetup.m_NumHotBones;
        }
        hkTransform placed;
        PlaceHierarchyPart(&placed, world, inverseRoot, bodies[i]->getTransform(), i);
        pPhantom->setTransform(placed);
        // Seeds the sweep with the starting place, so a tick that comes before any UpdatePose
        // sweeps over no distance instead of from an unset position.
        m_pLastFramePos[i].Set(placed.m_translation(0), placed.m_translation(1), placed.m_translation(2), 0.0f);
        if (pOwner != nullptr)
            pPhantom->addProperty(EntityHandleProperty, pOwner);
        m_pSystem->addPhantom(pPhantom);
        // The system holds its own reference to each phantom, so the creation reference is dropped
        // here, except for the first phantom, which becomes the root object.
        if (i == 0)
            SetRootWorldObject(pPhantom);
        else
            pPhantom->removeReference();
    }

    // If no high-to-low mapper is found, UpdatePose returns at once and the phantoms stay where
    // they were placed above.
    FindSkeletonMappers(pContainer, m_pSkeleton, &m_pHighToLowMapper, &m_pLowToHighMapper);
}

void PhantomHierarchyComponent::UninitializePhysics()
{
    m_HotBoneSetup.Uninitialize();
    delete[] m_pLastFramePos;
    m_pLastFramePos = nullptr;
    delete[] m_pPoseMemory;
    m_pPoseMemory = nullptr;
    ReleaseSkeletonMappers(&m_pHighToLowMapper, &m_pLowToHighMapper);
    // Only forgotten, not deleted: the skeleton was borrowed from the ragdoll instance.
    m_pSkeleton = nullptr;
    PhysicsComponent::UninitializePhysics();
}

void PhantomHierarchyComponent::UpdatePose(float deltaSeconds, hkaPose* pPose, const hkQsTransform& worldFromModel)
{
    if (m_pSystem == nullptr || m_pSkeleton == nullptr || m_pHighToLowMapper == nullptr || pPose == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    // The pose works in m_pPoseMemory and is rebuilt on each call, so nothing may keep a pointer
    // into it after this method.
    hkaPose                   ragdollPose(m_pSkeleton, m_pPoseMemory);
    MapToRagdollPose(m_pHighToLowMapper, *pPose, &ragdollPose);
    if (s_DrawHierarchyPose)
    {
        HavokManager::DrawPose(*pPose, worldFromModel, 0xFFFF0000, 0.25f);
        HavokManager::DrawPose(ragdollPose, worldFromModel, 0xFF0000FF, 0.25f);
    }

    const std::vector<hkpPhantom*>& phantoms = m_pSystem->getPhantoms();
    const int n = (int)phantoms.size() < m_pSkeleton->m_numBones ? (int)phantoms.size() : m_pSkeleton->m_numBones;
    for (int i = 0; i < n; ++i)
    {
        hkpShapePhantom* pPhantom = dynamic_cast<hkpShapePhantom*>(phantoms[i]);
        VX_ASSERT(pPhantom, "Couldn't cast a physics system's phantom to an hkpShapePhantom");
        if (pPhantom == nullptr)
            continue;
        hkQsTransform worldBone;
        hkQsTransformOps::setMul(worldBone, worldFromModel, ragdollPose.getBoneModelSpace(i));
        // A reference into the phantom, so the old position has to be copied before setTransform
        // overwrites it. Swapping the two would make both ends of the sweep equal and fast swings
        // would be tested at their end only.
        const hkVector4& t = pPhantom->getTransform().m_translation;
        m_pLastFramePos[i].Set(t(0), t(1), t(2), 0.0f);
        hkTransform placed;
        QsToTransform(&placed, worldBone);
        pPhantom->setTransform(placed);
    }
}

void PhantomHierarchyComponent::OnPreTickPhysics(float deltaSeconds)
{
    if (m_pRootWorldObject == nullptr || m_pRootWorldObject->getWorld() == nullptr || m_pSystem == nullptr)
        return;
    HavokWorldScopedWriteLock     lock;
    EntityHandle*                 pOwner = GetOwnerHandle();
    // One collector serves all phantoms and steps, so an entity touched by several limbs is still
    // reported once, for the first phantom that met it.
    PhantomHierarchyPairCollector collector(pOwner);
    const std::vector<hkpPhantom*>& phantoms = m_pSystem->getPhantoms();
    const bool                      hasHotBones = m_HotBoneSetup.m_NumHotBones > 0;
    // A count of zero or less still gives one test, at the bone's present place.
    const int                       steps = m_HotBoneSetup.m_IterationSteps > 0 ? m_HotBoneSetup.m_IterationSteps : 1;
    for (int i = 0; i < (int)phantoms.size(); ++i)
    {
        hkpShapePhantom* pPhantom = dynamic_cast<hkpShapePhantom*>(phantoms[i]);
        VX_ASSERT(pPhantom, "Couldn't cast a physics system's phantom to an hkpShapePhantom");
        if (pPhantom == nullptr)
            continue;
        if (!hasHotBones)
        {
            // Resets the query state of the base class; the lists of found entities are kept and
            // go on growing.
            collector.reset();
            collector.m_pCurrentPhantom = pPhantom;
            pPhantom->getPenetrations(collector);
            continue;
        }
        int hot = m_HotBoneSetup.GetArrayIndex(i);
        // Once the hierarchy has hot bones, ordinary bones are not tested at all. With every hot
        // bone disabled nothing is queried; there is no fall back to the whole body.
        if (hot < 0 || !m_HotBoneSetup.m_pEnabledHotBones[hot])
            continue;
        // The swing since last frame, in even steps, ending where the bone is now.
        hkTransform current = pPhantom->getTransform();
        // A phantom without a stored position starts from where it is, which makes its sweep zero
        // length.
        Vector      from = m_pLastFramePos != nullptr && i < m_pSkeleton->m_numBones ? m_pLastFramePos[i]
                                                                                  : Vector(current.m_translation(0), current.m_translation(1), current.m_translation(2));
        for (int s = 0; s < steps; ++s)
        {
            // Starts at one step, not zero, since the old place was the end of the previous sweep.
            // With 3 steps from x = 0 to x = 3 the tests are at 1, 2 and 3. Only the translation
            // is blended; the rotation is the current one throughout.
            float       t = (float)(s + 1) / (float)steps;
            hkTransform step = current;
            for (int k = 0; k < 3; ++k)
            {
                float start = k == 0 ? from.GetX() : k == 1 ? from.GetY() : from.GetZ();
                step.m_translation(k) = start + (current.m_translation(k) - start) * t;
            }
            // The phantom itself is moved along the sweep, so the last step uses the saved
            // transform exactly; blending could leave it slightly off through rounding.
            if (s == steps - 1)
                step = current;
            pPhantom->setTransform(step);
            if (CollisionRenderer::RenderLayerEnabled(m_CollisionLayer))
                CollisionRenderer::RenderShapePhantom(pPhantom, 0xFFFF0000u);
            collector.reset();
            collector.m_pCurrentPhantom = pPhantom;
            pPhantom->getPenetrations(collector);
        }
    }

    Entity* pEntity = m_pAttachedEntity;
    if (pEntity == nullptr || pEntity->GetChannel() == nullptr)
        return;
    // Owners that do not take the event (no character) are not told.
    if (pEntity->GetChannel()->GetEvent("OnPhantomHierarchyCollisionDetected", 0) == nullptr)
        return;
    // Sent after all queries are done, but with the write lock still held, so handlers on this
    // thread can take it again while other threads wait.
    for (int k = 0; k < collector.m_Found.GetSize(); ++k)
    {
        int index = GetWorldObjectIndex(collector.m_MyShape.Get(k));
        pEntity->GetChannel()->Send("OnPhantomHierarchyCollisionDetected", pOwner, collector.m_Found.Get(k), index, -1);
    }
}

void PhantomHierarchyComponent::SetHotBoneEnabled(int phantomIndex, int enabled)
{
    int i = m_HotBoneSetup.GetArrayIndex(phantomIndex);
    // Any nonzero value is stored as 1, which keeps the flag readable as a plain yes or no.
    if (i >= 0)
        m_HotBoneSetup.m_pEnabledHotBones[i] = enabled ? 1 : 0;
}

int PhantomHierarchyComponent::GetHotBoneEnabled(int phantomIndex)
{
    int i = m_HotBoneSetup.GetArrayIndex(phantomIndex);
    return i >= 0 ? m_HotBoneSetup.m_pEnabledHotBones[i] : 0;
}

void PhantomHierarchyComponent::EnableAllHotBones(int enabled)
{
    // HasHotBones goes by the count and not by these flags, so it still answers 1 after all have
    // been disabled.
    for (int i = 0; i < m_HotBoneSetup.m_NumHotBones; ++i)
        m_HotBoneSetup.m_pEnabledHotBones[i] = enabled ? 1 : 0;
}
