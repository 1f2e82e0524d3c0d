// Physics packfiles built in the tests with the kit's own writer, loaded into a handle without a
// database, and a small entity that stands where a test puts it.
#pragma once

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeDefinition.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkPackfile.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"
#include "Tests/Engine/Data/LoadedAsset.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace physicstest
{
typedef std::vector<unsigned char> Bytes;

// A box of the given half size added to the world at centre, owned by pOwner when it is given; the
// world holds the only reference.
inline hkpRigidBody* AddWorldBox(const hkVector4& centre, float half, hkpMotion::MotionType motion, CollisionLayer layer,
                                 EntityHandle* pOwner)
{
    HavokWorldScopedWriteLock lock;
    hkpBoxShape*              pShape = new hkpBoxShape(hkVector4(half, half, half));
    hkpRigidBodyCinfo         info;
    info.m_shape = pShape;
    info.m_mass = motion == hkpMotion::MOTION_FIXED ? 0.0f : 10.0f;
    info.m_motionType = motion;
    info.m_position = centre;
    info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(layer);
    hkpRigidBody* pBody = new hkpRigidBody(info);
    pShape->removeReference();
    if (pOwner != nullptr)
        pBody->addProperty(EntityHandleProperty, pOwner);
    lock.GetWorld()->addEntity(pBody);
    pBody->removeReference();
    return pBody;
}

// The world's required size setting, declared once for the whole test program.
inline void SetPhysicsWorldSize(float size)
{
    static RegistryFloat s_PhysicsWorldSize("Game", "PhysicsWorldSize", size);
    s_PhysicsWorldSize = size;
}

inline Bytes Write(const hkPackfile::Description& d)
{
    Bytes       bytes;
    std::string error;
    EXPECT_TRUE(hkPackfile::Write(d, &bytes, &error)) << error;
    return bytes;
}

inline unsigned int AddBox(hkPackfile::Description& d, float hx, float hy, float hz)
{
    hkPackfile::Shape s;
    s.kind = 4;
    s.halfExtents.set(hx, hy, hz);
    d.shapes.push_back(s);
    return (unsigned int)d.shapes.size() - 1;
}

inline unsigned int AddBody(hkPackfile::Description& d, const char* pName, unsigned int shape, float mass,
                            const hkVector4& position, unsigned int motion = hkpMotion::MOTION_DYNAMIC)
{
    hkPackfile::Body b;
    b.name = pName;
    b.shape = shape;
    b.mass = mass;
    b.motion = motion;
    b.position = position;
    d.bodies.push_back(b);
    return (unsigned int)d.bodies.size() - 1;
}

// One box body of the given half size on the asset's origin, alone in its system.
inline hkPackfile::Description OneBox(const char* pName, float half, unsigned int motion, float mass)
{
    hkPackfile::Description d;
    unsigned int            box = AddBox(d, half, half, half);
    AddBody(d, pName, box, mass, hkVector4(0.0f, 0.0f, 0.0f), motion);
    d.systems.push_back({pName, {0}, {}, {}});
    d.hasPhysicsData = 1;
    d.physicsData = {0};
    return d;
}

// A door of 100 × 200 × 10 standing on the origin, hinged to the world along its left edge.
inline hkPackfile::Description Door()
{
    hkPackfile::Description d;
    unsigned int            box = AddBox(d, 50.0f, 100.0f, 5.0f);
    AddBody(d, "Door", box, 20.0f, hkVector4(0.0f, 100.0f, 0.0f));
    hkPackfile::ConstraintData hinge;
    hinge.type = hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE;
    hinge.pivotA.set(-50.0f, 0.0f, 0.0f);
    hinge.pivotB = hinge.pivotA;
    hinge.axisA.set(0.0f, 1.0f, 0.0f);
    hinge.axisB = hinge.axisA;
    hinge.min = -1.5f;
    hinge.max = 1.5f;
    d.constraintDatas.push_back(hinge);
    d.constraints.push_back({0, 0, -1, 1});
    d.systems.push_back({"Door", {0}, {}, {0}});
    d.hasPhysicsData = 1;
    d.physicsData = {0};
    return d;
}

// A chain ragdoll of n bones, 20 units apart along x, each body a box named "Bone<i>" (hot bones
// named "HB_Bone<i>"), with mappers both ways to an animation skeleton of the same shape.
inline hkPackfile::Description Ragdoll(int n, const std::vector<int>& hotBones = {})
{
    hkPackfile::Description d;
    unsigned int            box = AddBox(d, 5.0f, 5.0f, 5.0f);
    hkPackfile::Skeleton    ragdoll, animation;
    ragdoll.name = "RagdollSkeleton";
    animation.name = "AnimationSkeleton";
    d.constraintDatas.push_back(hkPackfile::ConstraintData());
    d.constraintDatas[0].type = hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET;
    d.constraintDatas[0].pivotA.set(-10.0f, 0.0f, 0.0f);
    d.constraintDatas[0].pivotB.set(10.0f, 0.0f, 0.0f);
    hkPackfile::System system;
    system.name = "Ragdoll";
    hkPackfile::Ragdoll r;
    for (int i = 0; i < n; ++i)
    {
        bool hot = false;
        for (int h : hotBones)
            hot = hot || h == i;
        char name[32];
        snprintf(name, sizeof(name), "%sBone%d", hot ? "HB_" : "", i);
        unsigned int body = AddBody(d, name, box, 1.0f, hkVector4(20.0f * i, 0.0f, 0.0f));
        system.bodies.push_back(body);
        r.bodies.push_back(body);
        hkPackfile::Bone bone;
        bone.name = name;
        bone.parent = i - 1;
        bone.transform.setIdentity();
        if (i > 0)
            bone.transform.m_translation.set(20.0f, 0.0f, 0.0f);
        ragdoll.bones.push_back(bone);
        animation.bones.push_back(bone);
        if (i > 0)
        {
            d.constraints.push_back({0, body, (int)body - 1, 1});
            r.constraints.push_back((unsigned int)d.constraints.size() - 1);
            system.constraints.push_back((unsigned int)d.constraints.size() - 1);
        }
    }
    d.systems.push_back(system);
    d.hasPhysicsData = 1;
    d.physicsData = {0};
    d.skeletons = {ragdoll, animation};
    r.skeleton = 0;
    d.ragdolls.push_back(r);
    hkPackfile::Mapper toAnimation, toRagdoll;
    toAnimation.skeletonA = 0, toAnimation.skeletonB = 1;
    toRagdoll.skeletonA = 1, toRagdoll.skeletonB = 0;
    for (int i = 0; i < n; ++i)
    {
        hkPackfile::Mapping m;
        m.boneA = m.boneB = i;
        m.aFromB.setIdentity();
        toAnimation.mappings.push_back(m);
        toRagdoll.mappings.push_back(m);
    }
    d.mappers = {toAnimation, toRagdoll};
    return d;
}

// A physics asset loaded from bytes into its own handle, as the database would.
struct LoadedPhysics : LoadedAsset<PhysicsAsset>
{
    LoadedPhysics(const Bytes& bytes, const char* pName, unsigned int packageId = 1) : LoadedAsset(bytes, pName, packageId) {}
};

// An entity that stands on a matrix the test sets; registered with the scenes' handle registry.
class PhysicsTestEntity : public Entity
{
    DECLARE_ENTITY_TYPE(PhysicsTestEntity)

public:
    static PhysicsTestEntity* Create(const char* pName, const Matrix& matrix)
    {
        if (!g_EntityTypeRegistrar.IsRegistered(Type.Name))
            Type.Register();
        PhysicsTestEntity* pEntity = new PhysicsTestEntity;
        EntityDesc         desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "%s", pName);
        pEntity->Initialize(&desc);
        pEntity->m_Matrix = matrix;
        pEntity->m_pHandle = SceneAsset::AddEntity(pEntity);
        return pEntity;
    }
    static void Destroy(PhysicsTestEntity* pEntity)
    {
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }

    const Matrix* GetWorldMatrix() override { return &m_Matrix; }

    Matrix        m_Matrix;
    EntityHandle* m_pHandle = nullptr;
};

// A pose of the animation skeleton of a Ragdoll() asset, held with its memory.
struct AnimationPose
{
    explicit AnimationPose(const LoadedPhysics& physics)
    {
        pSkeleton = static_cast<const hkaSkeleton*>(physics.asset.GetRootContainer()->findObjectByName("AnimationSkeleton"));
        memory.resize((size_t)hkaPose::getRequiredMemorySize(pSkeleton));
        pPose = new hkaPose(pSkeleton, memory.data());
        pPose->setToReferencePose();
    }
    ~AnimationPose() { delete pPose; }
    AnimationPose(const AnimationPose&) = delete;
    AnimationPose& operator=(const AnimationPose&) = delete;

    const hkaSkeleton* pSkeleton;
    std::vector<char>  memory;
    hkaPose*           pPose;
};

inline hkQsTransform At(float x, float y, float z)
{
    hkQsTransform t;
    t.setIdentity();
    t.m_translation.set(x, y, z);
    return t;
}

inline Matrix Translation(float x, float y, float z)
{
    Matrix m;
    m.SetIdentity();
    m.SetTranslation(Vector(x, y, z));
    return m;
}

// Debug lines drawn while it lives, with a setting turned on for the same time.
struct DrawnLines
{
    DrawnLines(const char* pKey, const char* pValue)
        : pPrevious(Core::GetDebugGraphics()), pHandle(Registry::Instance()->GetHandle(pKey, pValue, 0))
    {
        Core::SetDebugGraphics(&graphics);
        if (pHandle != nullptr)
            pHandle->SetValue(true);
    }
    ~DrawnLines()
    {
        if (pHandle != nullptr)
            pHandle->SetValue(false);
        Core::SetDebugGraphics(pPrevious);
    }
    int          Count() const { return graphics.GetCurrentGraphics().m_CurrentVertexIndex / 2; }
    unsigned int ColorOf(int line) const { return graphics.GetCurrentGraphics().m_pVertices[2 * line].color; }

    DebugGraphics   graphics;
    DebugGraphics*  pPrevious;
    RegistryHandle* pHandle;
};

// The physics world for one test.
class PhysicsWorldFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPhysicsWorldSize(10000.0f);
        HavokManager::Instance()->InitWorld();
    }
    void TearDown() override { HavokManager::Instance()->UnInitWorld(); }

    static hkpWorld* World() { return HavokManager::Instance()->GetWorld(); }
    static bool      Collide(unsigned int a, unsigned int b) { return World()->isCollisionEnabled(a, b); }
};
} // namespace physicstest
