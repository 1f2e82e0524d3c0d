// The collision layers every physics object belongs to, their text names as level data spells
// them, the layer pairs that never collide, and the property keys that lead from a physics object
// back to its owner.
#pragma once

// Layers come from level data and physics assets: every int is a value, refused where out of range.
enum CollisionLayer : int
{
    CollisionLayer_EnvironmentFixed = 1,
    CollisionLayer_EnvironmentMovable = 2,
    CollisionLayer_EnvironmentDebris = 3,
    CollisionLayer_Trigger = 4,
    CollisionLayer_CharacterRagdoll = 5,
    CollisionLayer_CharacterProxy = 6,
    CollisionLayer_EnvironmentRaycast = 7,
    CollisionLayer_Foliage = 8,
    CollisionLayer_UserRaycast = 9,
    CollisionLayer_SearchPhantoms = 10,
    CollisionLayer_Projectiles = 11,
    CollisionLayer_CameraProxy = 12,
    CollisionLayer_CameraOnly = 13,
    CollisionLayer_AnimatedHierarchy = 14,
    CollisionLayer_NontraversableCheck = 15,
    CollisionLayer_Aux1 = 16,
    CollisionLayer_Aux2 = 17,
    CollisionLayer_NumLayers = 18
};

// Keys of the world-object properties; an object without EntityHandleProperty belongs to no entity.
enum
{
    EntityHandleProperty = 6000,      // EntityHandle* of the owner
    TriggerComponentProperty = 6001,  // TriggerComponent*
    ProjectileProperty = 6002         // Projectile*
};

struct CollisionLayerPair
{
    CollisionLayer m_A;
    CollisionLayer m_B;
};

// Exact, case-sensitive; an unknown name asserts and gives EnvironmentFixed.
CollisionLayer CollisionLayerFromString(const char* pName);
// Empties the buffer, then copies the name; a value outside 1-17 asserts and leaves it empty.
char* CollisionLayerToString(CollisionLayer layer, char* pBuffer, unsigned int bufferSize);

// Every pair that never collides, each once; the world's filter disables them after creation.
const CollisionLayerPair* GetDisabledCollisionLayerPairs(int* pCountOut);

// True when the layer list names the layer: no list or "All" in any case names every layer,
// otherwise the layer's name must occur in the list.
int LayerListIncludes(const char* pLayers, CollisionLayer layer);
