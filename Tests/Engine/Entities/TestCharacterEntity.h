// A character for the volume tests: a keyframed box on the movement proxy's layer carrying its handle,
// moved by the test. Its previous world matrix is where it stood before the last move.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"

class hkpRigidBody;

class TestCharacterEntity : public Entity
{
    DECLARE_ENTITY_TYPE(TestCharacterEntity)

public:
    void Initialize(const EntityDesc* pDesc) override
    {
        Entity::Initialize(pDesc);
        m_World = pDesc->m_WorldMatrix;
        m_Previous = m_World;
    }
    const Matrix* GetWorldMatrix() override { return &m_World; }
    const Matrix* GetProposedWorldMatrix() override { return &m_World; }
    // Its proxy body touches others: it hears the contacts as a character would, and does nothing.
    void FireCollisionTestEvent(EntityHandle*, hkpContactPointAddedEvent*) override {}
    void FireCollisionDetectedEvent(EntityHandle*, hkpContactPointConfirmedEvent*) override {}
    const Matrix* GetPreviousWorldMatrix() override { return &m_Previous; }
    void          SetProposedWorldMatrix(const Matrix* pMatrix) override { m_World = *pMatrix; }
    EntityDesc*   GetLoadingDesc() override { return new EntityDesc; }

    void MoveTo(float x, float y, float z);
    // Puts a 40-unit box for it in the physics world, at x on the x axis; the caller releases the body.
    hkpRigidBody* AddProxyBody(float x);

    Matrix        m_World;
    Matrix        m_Previous;
    hkpRigidBody* m_pBody = nullptr;
    // Answers as a character only when asked to: the same class stands for a crate otherwise.
    int m_IsCharacter = 1;
};
