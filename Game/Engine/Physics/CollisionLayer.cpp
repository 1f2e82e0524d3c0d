/*
 * Translates collision layers to and from the spellings in level data and holds the table of layer
 * pairs that must not touch. One name array, indexed by layer value, serves both lookups and,
 * through CollisionLayerToString, the layer-list test, so its order must follow the enum.
 * Everything here is constant data, so the functions need no setup and no order of calls.
 */
#include "Engine/Physics/CollisionLayer.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"

#include <string.h>
#include <strings.h>

// Slot 0 stays null because layers start at 1; the search and the range check below also start at
// 1, so the null never reaches strcmp or the copy. Layer 8 is spelt EnvironmentFoliage here
// although its enumerator is Foliage, and data must use the longer spelling.
static const char* const kLayerNames[CollisionLayer_NumLayers] = {
    nullptr,
    "EnvironmentFixed",
    "EnvironmentMovable",
    "EnvironmentDebris",
    "Trigger",
    "CharacterRagdoll",
    "CharacterProxy",
    "EnvironmentRaycast",
    "EnvironmentFoliage",
    "UserRaycast",
    "SearchPhantoms",
    "Projectiles",
    "CameraProxy",
    "CameraOnly",
    "AnimatedHierarchy",
    "NontraversableCheck",
    "Aux1",
    "Aux2",
};

// Pastes the enum prefix onto both names: P(EnvironmentFixed, Foliage) becomes the pair {1, 8}.
#define P(a, b) {CollisionLayer_##a, CollisionLayer_##b}
// Each unordered pair once, listed under its lower layer.
static const CollisionLayerPair kDisabledPairs[] = {
    P(EnvironmentFixed, Trigger), P(EnvironmentFixed, CharacterRagdoll), P(EnvironmentFixed, Foliage),
    P(EnvironmentFixed, CameraOnly), P(EnvironmentFixed, AnimatedHierarchy), P(EnvironmentFixed, Aux1),

    P(EnvironmentMovable, Trigger), P(EnvironmentMovable, CharacterRagdoll), P(EnvironmentMovable, EnvironmentRaycast),
    P(EnvironmentMovable, CameraOnly), P(EnvironmentMovable, NontraversableCheck),

    P(EnvironmentDebris, Trigger), P(EnvironmentDebris, CharacterProxy), P(EnvironmentDebris, EnvironmentRaycast),
    P(EnvironmentDebris, Projectiles), P(EnvironmentDebris, CameraProxy), P(EnvironmentDebris, CameraOnly),
    P(EnvironmentDebris, AnimatedHierarchy), P(EnvironmentDebris, NontraversableCheck), P(EnvironmentDebris, Aux1),
    P(EnvironmentDebris, Aux2),

    P(Trigger, Trigger), P(Trigger, CharacterRagdoll), P(Trigger, EnvironmentRaycast), P(Trigger, Foliage),
    P(Trigger, UserRaycast), P(Trigger, Projectiles), P(Trigger, CameraOnly), P(Trigger, NontraversableCheck),

    P(CharacterRagdoll, EnvironmentRaycast), P(CharacterRagdoll, CameraProxy), P(CharacterRagdoll, CameraOnly),
    P(CharacterRagdoll, AnimatedHierarchy), P(CharacterRagdoll, NontraversableCheck), P(CharacterRagdoll, Aux1),
    P(CharacterRagdoll, Aux2),

    P(CharacterProxy, EnvironmentRaycast), P(CharacterProxy, CameraOnly), P(CharacterProxy, NontraversableCheck),

    P(EnvironmentRaycast, EnvironmentRaycast), P(EnvironmentRaycast, Foliage), P(EnvironmentRaycast, SearchPhantoms),
    P(EnvironmentRaycast, Projectiles), P(EnvironmentRaycast, CameraProxy), P(EnvironmentRaycast, CameraOnly),
    P(EnvironmentRaycast, AnimatedHierarchy), P(EnvironmentRaycast, NontraversableCheck), P(EnvironmentRaycast, Aux1),
    P(EnvironmentRaycast, Aux2),

    P(Foliage, Foliage), P(Foliage, CameraOnly),

    P(UserRaycast, CameraOnly),

    P(SearchPhantoms, Projectiles), P(SearchPhantoms, CameraProxy), P(SearchPhantoms, CameraOnly),
    P(SearchPhantoms, NontraversableCheck),

    P(Projectiles, CameraOnly), P(Projectiles, NontraversableCheck),

    P(CameraProxy, NontraversableCheck),

    P(CameraOnly, AnimatedHierarchy), P(CameraOnly, NontraversableCheck), P(CameraOnly, Aux1), P(CameraOnly, Aux2),

    P(AnimatedHierarchy, NontraversableCheck),

    P(NontraversableCheck, NontraversableCheck), P(NontraversableCheck, Aux1), P(NontraversableCheck, Aux2),

    P(Aux1, Aux2),
};
#undef P

// Adding or dropping a pair has to change this number too, so an accidental edit of the table
// stops the build.
static_assert(sizeof(kDisabledPairs) / sizeof(kDisabledPairs[0]) == 68, "68 disabled pairs");

CollisionLayer CollisionLayerFromString(const char* pName)
{
    if (pName != nullptr)
    {
        for (int layer = CollisionLayer_EnvironmentFixed; layer < CollisionLayer_NumLayers; ++layer)
            if (strcmp(pName, kLayerNames[layer]) == 0)
                return (CollisionLayer)layer;
    }
    // Null and unknown names both end here; null is replaced because formatting it with %s is
    // undefined.
    VX_ASSERT(FALSE, "No matching enum found for %s", pName != nullptr ? pName : "(null)");
    return CollisionLayer_EnvironmentFixed;
}

char* CollisionLayerToString(CollisionLayer layer, char* pBuffer, unsigned int bufferSize)
{
    // Emptied first so that a refused layer still leaves a terminated string, which
    // LayerListIncludes tests for.
    if (bufferSize > 0)
        pBuffer[0] = '\0';
    if (layer < CollisionLayer_EnvironmentFixed || layer >= CollisionLayer_NumLayers)
    {
        VX_ASSERT(FALSE, "No matching string found for %d", (int)layer);
        return pBuffer;
    }
    VXCopy(pBuffer, kLayerNames[layer], bufferSize);
    return pBuffer;
}

const CollisionLayerPair* GetDisabledCollisionLayerPairs(int* pCountOut)
{
    *pCountOut = (int)(sizeof(kDisabledPairs) / sizeof(kDisabledPairs[0]));
    return kDisabledPairs;
}

int LayerListIncludes(const char* pLayers, CollisionLayer layer)
{
    // "All" counts only as the whole list; an empty list, unlike null, names no layer.
    if (pLayers == nullptr || strcasecmp(pLayers, "All") == 0)
        return 1;
    char name[32];
    CollisionLayerToString(layer, name, sizeof(name));
    // strstr finds an empty string in any list, so the empty name of a refused layer is ruled out
    // first. No layer name occurs inside another, so a plain substring search cannot mix them up:
    // "Trigger,Aux1" includes layers 4 and 16 only.
    return name[0] != '\0' && strstr(pLayers, name) != nullptr;
}
