// One shape phantom per body of the ragdoll in the entity's physics asset, moved after the entity's
// animated pose: a character's combat collision. While an attack window is open the pre-tick asks
// which entities the striking limbs touch; the hot bones (bodies named with "HB_") sweep from last
// frame's position to this frame's in several steps so that a fast swing does not pass through a
// target. The root object is phantom 0 (offset identity); phantom i is ragdoll body i and carries
// its name.
#pragma once

#include "Engine/Physics/PhysicsComponent.h"

class EntityHandle;
class Vector;
class hkaPose;
class hkaSkeleton;
class hkaSkeletonMapper;
class hkpShapePhantom;

class HotBoneSetup
{
public:
    HotBoneSetup() : m_pHotBones(nullptr), m_pEnabledHotBones(nullptr), m_NumHotBones(0), m_IterationSteps(3) {}

    void Initialize();
    void Uninitialize();
    // The position of the phantom among the hot bones, or -1.
    int  GetArrayIndex(int phantomIndex) const;

    int* m_pHotBones;        // phantom index of each hot bone
    int* m_pEnabledHotBones; // 1 or 0 per hot bone
    int  m_NumHotBones;
    int  m_IterationSteps;
};

class PhantomHierarchyComponent : public PhysicsComponent
{
public:
    PhantomHierarchyComponent();
    ~PhantomHierarchyComponent() override;

    void GetPhysicsMatrix(Matrix* pOut) override;
    void AddPhysicsSystemToWorld() override;
    void RemovePhysicsSystemFromWorld() override;
    int  GetWorldObjectIndex(hkpWorldObject* pObject) override;
    int  GetWorldObjectIndex(const char* pName) override;
    int  GetMappedBoneIndex(const char* pBoneName) override;
    void SnapRootToMatrix(const Matrix& matrix) override;
    void ChangeCollisionLayer(CollisionLayer layer) override;
    void InitializePhysics() override;
    void UninitializePhysics() override;

    void UpdatePose(float deltaSeconds, hkaPose* pPose, const hkQsTransform& worldFromModel);
    // Sends "OnPhantomHierarchyCollisionDetected" once for each entity a tested phantom touches.
    void OnPreTickPhysics(float deltaSeconds);

    // A phantom that is not a hot bone is ignored by the setter and reads 0.
    void SetHotBoneEnabled(int phantomIndex, int enabled);
    int  GetHotBoneEnabled(int phantomIndex);
    int  HasHotBones() { return m_HotBoneSetup.m_NumHotBones > 0 ? 1 : 0; }
    void EnableAllHotBones(int enabled);
    void SetIterationSteps(int steps) { m_HotBoneSetup.m_IterationSteps = steps > 0 ? steps : 1; }
    int  GetIterationSteps() const { return m_HotBoneSetup.m_IterationSteps; }

    const HotBoneSetup& GetHotBoneSetup() const { return m_HotBoneSetup; }
    const Vector*       GetLastFramePositions() const { return m_pLastFramePos; }

private:
    hkpShapePhantom* GetPhantom(int index) const;

    HotBoneSetup       m_HotBoneSetup;
    Vector*            m_pLastFramePos;
    hkaSkeletonMapper* m_pHighToLowMapper;
    hkaSkeletonMapper* m_pLowToHighMapper;
    const hkaSkeleton* m_pSkeleton;
    char*              m_pPoseMemory;
};
