// One phantom built from an engine volume: volume-only collision of collision entities. The root
// object is the phantom; there is no system.
#pragma once

#include "Engine/Physics/PhysicsComponent.h"

class Volume;

class ShapePhantomComponent : public PhysicsComponent
{
public:
    // A volume of an unknown shape gives no phantom.
    void Initialize(const Volume* pVolume, const Matrix* pMatrix, CollisionLayer layer, Entity* pEntity);

    void Uninitialize() override;
    void GetPhysicsMatrix(Matrix* pOut) override;
    void AddPhysicsSystemToWorld() override;
    void RemovePhysicsSystemFromWorld() override;
    int  GetMappedBoneIndex(const char* pBoneName) override { return -1; }
    void SnapRootToMatrix(const Matrix& matrix) override;
    void InitializePhysics() override {}
    void CustomRender() override;

private:
    using PhysicsComponent::Initialize;
};
