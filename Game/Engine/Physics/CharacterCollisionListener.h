// The one listener every character proxy shares: it turns the kit's proxy-on-proxy and proxy-on-body
// contacts into the touched character's collision events, and lets projectiles through unpushed.
#pragma once

#include "Host/Havok/Dynamics/CharacterProxy.h"

class CharacterCollisionListener : public hkpCharacterProxyListener
{
public:
    void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                      const hkContactPoint& contact) override;
    void objectInteractionCallback(hkpCharacterProxy* proxy, const hkpCharacterObjectInteractionEvent& input,
                                   hkpCharacterObjectInteractionResult& output) override;
};

class EntityHandle;
class Projectile;
class hkVector4;

// What the listener needs of a projectile (the game flow's class): who fired it, and its hit. Until
// that class installs these, a projectile body has no owner and its hit does nothing.
struct CharacterProjectileCalls
{
    EntityHandle* (*pGetOwner)(Projectile* pProjectile);
    void (*pHit)(Projectile* pProjectile, EntityHandle* pCharacter, const hkVector4& position, const hkVector4& normal);
};
void SetCharacterProjectileCalls(const CharacterProjectileCalls* pCalls);
