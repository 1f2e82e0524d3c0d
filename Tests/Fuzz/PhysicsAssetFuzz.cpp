// Arbitrary bytes as a "physics" packfile. A file that loads is built into every kind of component
// (rigid bodies, ragdoll hierarchy, phantom hierarchy), put into a world, driven by a pose and
// stepped.
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/PhantomHierarchyComponent.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace
{
RegistryFloat s_PhysicsWorldSize("Game", "PhysicsWorldSize", 10000.0f);

// A pose of the skeleton the ragdoll's high-to-low mapper reads, at its reference, raised a little.
void Drive(RigidBodyHierarchyComponent& hierarchy, PhantomHierarchyComponent& phantoms)
{
    hkaSkeletonMapper* pMapper = hierarchy.GetHighToLowMapper();
    if (pMapper == nullptr || pMapper->m_mapping.m_skeletonA == nullptr)
        return;
    const hkaSkeleton* pSkeleton = pMapper->m_mapping.m_skeletonA;
    std::vector<char>  memory((size_t)hkaPose::getRequiredMemorySize(pSkeleton));
    hkaPose            pose(pSkeleton, memory.data());
    pose.setToReferencePose();
    hkQsTransform at;
    at.setIdentity();
    for (int frame = 0; frame < 3; ++frame)
    {
        at.m_translation.set(0.0f, 10.0f * frame, 0.0f);
        hierarchy.UpdatePose(1.0f / 30.0f, &pose, at, frame == 2);
        phantoms.UpdatePose(1.0f / 30.0f, &pose, at);
        phantoms.OnPreTickPhysics(1.0f / 30.0f);
        if (HavokManager::Instance()->GetWorld() != nullptr)
            HavokManager::Instance()->GetWorld()->stepDeltaTime(1.0f / 30.0f);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    // One world for every run: each run takes out what it put in.
    HavokManager::Instance()->InitWorld();
    AssetHandle handle;
    handle.SetName("Fuzz");
    handle.SetType(PhysicsAsset::Type.Id);
    PhysicsAsset asset;
    asset.SetName(handle.GetName());
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    if (asset.Load(&source))
    {
        handle.SetAsset(&asset);
        RigidBodyComponent          bodies;
        RigidBodyHierarchyComponent hierarchy;
        PhantomHierarchyComponent   phantoms;
        bodies.Initialize(&handle, CollisionLayer_EnvironmentMovable, nullptr);
        hierarchy.Initialize(&handle, CollisionLayer_CharacterRagdoll, nullptr);
        phantoms.Initialize(&handle, CollisionLayer_CharacterRagdoll, nullptr);
        bodies.AddPhysicsSystemToWorld();
        hierarchy.AddPhysicsSystemToWorld();
        phantoms.AddPhysicsSystemToWorld();
        Matrix m;
        m.SetIdentity();
        m.SetTranslation(Vector(10.0f, 20.0f, 30.0f));
        bodies.SnapRootToMatrix(m);
        bodies.GetPhysicsMatrix(&m);
        bodies.ApplyForce(Vector(0.0f, 100.0f, 0.0f), 0.1f);
        Drive(hierarchy, phantoms);
        phantoms.Uninitialize();
        hierarchy.Uninitialize();
        bodies.Uninitialize();
        handle.SetAsset(nullptr);
    }
    asset.Unload();
    return 0;
}
