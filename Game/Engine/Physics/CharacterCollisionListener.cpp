/*
 * Translates contacts reported by the physics kit into collision events on the character whose
 * proxy was touched. Both callbacks find the entity handle stored as a property on the physics
 * object, check that it belongs to a character, and then fire the event that fits the contact.
 * Projectiles take a separate path through a small table of functions that the game installs. The
 * class has no fields, so the only state is the pointer to that table.
 */
#include "Engine/Physics/CharacterCollisionListener.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"

namespace
{
const CharacterProjectileCalls* s_pProjectileCalls = nullptr;

EntityHandle* CharacterListenerOwnerOf(const hkpWorldObject* pObject)
{
    // An object without the property belongs to no entity; asking first keeps getProperty from
    // being used on a missing key.
    if (pObject == nullptr || !pObject->hasProperty(EntityHandleProperty))
        return nullptr;
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

CharacterEntity* CharacterListenerCharacterOf(EntityHandle* pHandle)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(CharacterEntity::Type.Id))
        return nullptr;
    return static_cast<CharacterEntity*>(pEntity);
}
} // namespace

void SetCharacterProjectileCalls(const CharacterProjectileCalls* pCalls)
{
    // Only the pointer is kept, so the table must outlive its use here.
    s_pProjectileCalls = pCalls;
}

void CharacterCollisionListener::characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                                              const hkContactPoint& contact)
{
    if (proxy == nullptr || otherProxy == nullptr)
        return;
    EntityHandle*    pMeHandle = CharacterListenerOwnerOf(proxy->getShapePhantom());
    CharacterEntity* pMe = CharacterListenerCharacterOf(pMeHandle);
    EntityHandle*    pOther = CharacterListenerOwnerOf(otherProxy->getShapePhantom());
    if (pMe == nullptr || pOther == nullptr || pOther == pMeHandle)
        return;
    // The event gets a copy, so a handler that changes the contact does not change the kit's own.
    hkContactPoint copy = contact;
    pMe->FireCharacterCollisionDetected(pOther, &copy);
}

void CharacterCollisionListener::objectInteractionCallback(hkpCharacterProxy* proxy,
                                                           const hkpCharacterObjectInteractionEvent& input,
                                                           hkpCharacterObjectInteractionResult& output)
{
    if (input.m_body == nullptr || proxy == nullptr)
        return;
    EntityHandle*    pMeHandle = CharacterListenerOwnerOf(proxy->getShapePhantom());
    CharacterEntity* pMe = CharacterListenerCharacterOf(pMeHandle);
    if (pMe == nullptr)
        return;
    EntityHandle* pOther = CharacterListenerOwnerOf(input.m_body);
    // The event is a copy, but output is passed on directly: what a handler writes there goes back
    // to the kit.
    hkpCharacterObjectInteractionEvent event = input;
    if (input.m_body->hasProperty(ProjectileProperty))
    {
        // A character never pushes a projectile, its own or another's.
        output.m_objectImpulse.setZero4();
        Projectile*   pProjectile = static_cast<Projectile*>(input.m_body->getProperty(ProjectileProperty).getPtr());
        EntityHandle* pShooter = (s_pProjectileCalls != nullptr && s_pProjectileCalls->pGetOwner != nullptr)
                                     ? s_pProjectileCalls->pGetOwner(pProjectile)
                                     : nullptr;
        // The impulse is already zero at this point, so the character's own shot passes without an
        // event or a push. Without an installed table the shooter is null, which never equals
        // pMeHandle, and the event is fired for each projectile.
        if (pShooter == pMeHandle)
            return;
        pMe->FireProjectileCollisionDetected(pOther, &event, &output);
        if (s_pProjectileCalls != nullptr && s_pProjectileCalls->pHit != nullptr)
            s_pProjectileCalls->pHit(pProjectile, pMeHandle, input.m_position, input.m_normal);
        // Leaving here keeps a projectile from being reported a second time as an ordinary model
        // collision.
        return;
    }
    pMe->FireModelCollisionDetected(pOther, &event, &output);
}
