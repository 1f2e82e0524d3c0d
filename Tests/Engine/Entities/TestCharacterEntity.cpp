/*
 * Gives the volume tests an entity they can place and move by hand, with a keyframed Havok box
 * that follows it. MoveTo updates the matrices and then the body, so the two agree when it
 * returns; until AddProxyBody has stored a body, it moves the matrices alone.
 */
#include "Tests/Engine/Entities/TestCharacterEntity.h"

#include "Engine/Entities/SceneAsset.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/EntityBodyPairCollector.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

namespace
{
const unsigned int kCharacterType = EntityTypeDefinitionBase::GetListedId("CharacterEntity");
}

const EntityTypeDefinition<TestCharacterEntity> TestCharacterEntity::Type("TestCharacterEntity",
                                                                          "VX.Data.Level.TestCharacterEntityData");
unsigned int TestCharacterEntity::GetEntityType()
{
    return Type.Id;
}

int TestCharacterEntity::IsTypeOf(unsigned int type)
{
    // With m_IsCharacter at 0 the entity still answers to its own type but not to CharacterEntity.
    return type == Type.Id || (m_IsCharacter && type == kCharacterType) ? 1 : 0;
}

void TestCharacterEntity::MoveTo(float x, float y, float z)
{
    // Has to be saved before the translation changes, or both matrices would show the same place
    // and the crossing direction would be lost.
    m_Previous = m_World;
    m_World.SetTranslation(Vector(x, y, z, 1.0f));
    if (m_pBody != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        m_pBody->setPosition(hkVector4(x, y, z));
    }
}

hkpRigidBody* TestCharacterEntity::AddProxyBody(float x)
{
    HavokWorldScopedWriteLock lock;
    hkpBoxShape*      pShape = new hkpBoxShape(hkVector4(20.0f, 20.0f, 20.0f));
    hkpRigidBodyCinfo info;
    info.m_shape = pShape;
    info.m_mass = 10.0f;
    info.m_motionType = hkpMotion::MOTION_KEYFRAMED;
    info.m_position = hkVector4(x, 0.0f, 0.0f);
    info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_CharacterProxy);
    hkpRigidBody* pBody = new hkpRigidBody(info);
    // The body holds its own reference to the shape, so dropping the creator's here leaves the
    // shape to die with the body.
    pShape->removeReference();
    // Attached before addEntity, so the body already carries its handle when the world first sees
    // it.
    pBody->addProperty(EntityHandleProperty, SceneAsset::GetEntityHandle(GetEntityID()));
    lock.GetWorld()->addEntity(pBody);
    m_pBody = pBody;
    return pBody;
}
