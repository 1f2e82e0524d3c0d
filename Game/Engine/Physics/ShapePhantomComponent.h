// One phantom made from an engine volume: collision that detects overlaps without pushing anything.
#pragma once

#include "Engine/Physics/PhysicsComponent.h"

class Volume;

class ShapePhantomComponent : public PhysicsComponent
{
public:
    // No phantom (asserting) for a volume shape the kit has no shape for.
    void Initialize(const Volume* pVolume, const Matrix* pMatrix, CollisionLayer layer, Entity* pEntity);

    void Uninitialize() override { PhysicsComponent::Uninitialize(); }
    void GetPhysicsMatrix(Matrix* pOut) override;
    void AddPhysicsSystemToWorld() override;
    void RemovePhysicsSystemFromWorld() override;
    int  GetMappedBoneIndex(const char*) override { return -1; }
    void SnapRootToMatrix(const Matrix& matrix) override;
    void InitializePhysics() override {}
    void CustomRender() override;
};
