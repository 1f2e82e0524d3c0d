/*
 * Gives the creature kinds their type identity, walking surfaces, registration and a few special
 * behaviours. Macros expanded over CREATURE_KINDS write the parts that are alike, and the rest is
 * spelled out per kind. Creatures::RegisterAll is the entry point: it registers the kinds, then
 * their tunings, then fetches the managers. At run time an EndEncounter event reaches a static
 * handler, which looks up the entity and answers on that entity's own channel. The scorpion and
 * the tarantula also build a box phantom that detects non-traversable surfaces.
 */
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeDefinition.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/Model.h"
#include "Engine/Render/ModelAsset.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"
#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/Creatures/AIRespawnManager.h"
#include "Quillmoth/Creatures/CreatureTuningEntities.h"
#include "Quillmoth/Creatures/EncounterManager.h"

#include <stdio.h>
#include <string.h>

// The adjacent strings join into the name of the level data type: Scorpion gives
// VX.Data.Level.ScorpionEntityData. The default tuning is read from the tuning class at each call,
// not stored here, so a caller gets whatever s_DefaultTunings holds at that moment.
#define DEFINE_CREATURE_COMMON(Kind, Prefix, Walls, Ceilings, RootUpX)                                    \
    DEFINE_ENTITY_TYPE(Kind##Entity, #Kind "Entity", CharacterEntity, "VX.Data.Level." #Kind "EntityData") \
    EntityTypeChannel* Kind##Entity::GetEntityTypeChannel()                                                \
    {                                                                                                      \
        return TEntityTypeChannel<Kind##EntityChannel>::Instance();                                        \
    }                                                                                                      \
    EntityHandle* Kind##Entity::GetDefaultTuningObject()                                                   \
    {                                                                                                      \
        return Kind##TuningEntity::s_DefaultTunings;                                                       \
    }

CREATURE_KINDS(DEFINE_CREATURE_COMMON)

#undef DEFINE_CREATURE_COMMON

// The surfaces of the kind's table row; the base's Initialize has set ground and diggable.
#define CREATURE_TRAVERSAL(Walls, Ceilings, RootUpX) \
    if (Walls)                                       \
        ToggleWallTraversable(1);                    \
    if (Ceilings)                                    \
        ToggleCeilingTraversable(1);                 \
    m_RootBoneUpIsX = RootUpX;

#define DEFINE_PLAIN_INITIALIZE(Kind, Walls, Ceilings, RootUpX)      \
    void Kind##Entity::Initialize(const EntityDesc* pEntityDesc)     \
    {                                                                \
        CharacterEntity::Initialize(pEntityDesc);                    \
        CREATURE_TRAVERSAL(Walls, Ceilings, RootUpX)                 \
    }

DEFINE_PLAIN_INITIALIZE(BombardierBeetle, 1, 0, 1)
DEFINE_PLAIN_INITIALIZE(Cricket1, 1, 0, 1)
DEFINE_PLAIN_INITIALIZE(Cricket2, 1, 0, 1)
DEFINE_PLAIN_INITIALIZE(Cricket3, 1, 0, 1)
DEFINE_PLAIN_INITIALIZE(HornedLizard, 0, 0, 0)
DEFINE_PLAIN_INITIALIZE(LeopardLizard, 1, 1, 0)
DEFINE_PLAIN_INITIALIZE(PrayingMantis, 0, 0, 1)
DEFINE_PLAIN_INITIALIZE(SoldierBeetle, 1, 0, 1)
DEFINE_PLAIN_INITIALIZE(TarantulaHawkWasp, 0, 0, 1)
DEFINE_PLAIN_INITIALIZE(WolfSpider, 1, 0, 1)
DEFINE_PLAIN_INITIALIZE(Tarantula, 1, 1, 1)

#undef DEFINE_PLAIN_INITIALIZE

// ---- registration ----

#define DEFINE_PLAIN_REGISTER(Kind)                           \
    void Kind##Entity::Register()                             \
    {                                                         \
        Type.Register();                                      \
        TEntityTypeChannel<Kind##EntityChannel>::Instance();  \
    }

DEFINE_PLAIN_REGISTER(BombardierBeetle)
DEFINE_PLAIN_REGISTER(Cricket1)
DEFINE_PLAIN_REGISTER(Cricket2)
DEFINE_PLAIN_REGISTER(Cricket3)
DEFINE_PLAIN_REGISTER(HornedLizard)
DEFINE_PLAIN_REGISTER(LeopardLizard)
DEFINE_PLAIN_REGISTER(PrayingMantis)
DEFINE_PLAIN_REGISTER(SoldierBeetle)
DEFINE_PLAIN_REGISTER(TarantulaHawkWasp)
DEFINE_PLAIN_REGISTER(WolfSpider)

#undef DEFINE_PLAIN_REGISTER

namespace
{
// Static handlers are added once per process: the factory and the channels outlive an engine.
template <class C, class F>
void AddCreatureHandlerOnce(const char* pEvent, F pFunc, int* pAdded)
{
    // Fetched before the guard, so the kinds that register through this helper need no Instance()
    // call of their own.
    EventSystem::Channel* pChannel = TEntityTypeChannel<C>::Instance()->GetChannel();
    // The flag is set only once a channel is there, so a registration that found none can be
    // repeated later. After a success, further calls return here; otherwise the same handler would
    // be added again and run twice per event.
    if (*pAdded || pChannel == nullptr)
        return;
    *pAdded = 1;
    pChannel->AddHandler(pEvent, pFunc);
}
} // namespace

void BlackWidowEntity::Register()
{
    Type.Register();
    // One flag per event: with a shared flag the first call would set it and the second handler
    // would never be added. Being static, the flags keep their value when Register runs again.
    static int s_Lay = 0, s_Kill = 0;
    AddCreatureHandlerOnce<BlackWidowEntityChannel>("LayWebTrap", &BlackWidowEntity::OnLayWebTrap, &s_Lay);
    AddCreatureHandlerOnce<BlackWidowEntityChannel>("KillCurrentWebTrap", &BlackWidowEntity::OnKillCurrentWebTrap, &s_Kill);
}

// The two kinds the player steers tell the level's checkpoints which kind of character passes.
void ScorpionEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<ScorpionEntityChannel>::Instance();
    // Both player kinds hand over the same function, which tells the kinds apart by the entity's
    // type.
    CheckpointEntity::SetCharacterPrefixOf(&Creatures::GetKindPrefix);
}

void TarantulaEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<TarantulaEntityChannel>::Instance();
    CheckpointEntity::SetCharacterPrefixOf(&Creatures::GetKindPrefix);
}

void BrannickEntity::Register()
{
    Type.Register();
    static int s_End = 0;
    // OnEndEncounter is static and finds its entity from the event's handle, so one handler serves
    // all entities of the kind.
    AddCreatureHandlerOnce<BrannickEntityChannel>("EndEncounter", &BrannickEntity::OnEndEncounter, &s_End);
}


void GilaMonsterEntity::Register()
{
    Type.Register();
    static int s_End = 0;
    AddCreatureHandlerOnce<GilaMonsterEntityChannel>("EndEncounter", &GilaMonsterEntity::OnEndEncounter, &s_End);
}

void Creatures::RegisterAll()
{
// The rows are expanded in table order, so moving a row of CREATURE_KINDS also changes the order
// in which the kinds are registered.
#define REGISTER_CREATURE_KIND(Kind, Prefix, Walls, Ceilings, RootUpX) Kind##Entity::Register();
    CREATURE_KINDS(REGISTER_CREATURE_KIND)
#undef REGISTER_CREATURE_KIND
    CreatureTuning::RegisterAll();
    // The two Instance() calls are made for their side effect, and their results are dropped. They
    // come last, after the kinds and tunings are registered.
    EncounterManager::Instance();
    AIRespawnManager::Instance();
}

// Compares the entity's type id with each kind in table order and returns at the first match. A
// row with a prefix yields that literal, such as SCO; a row whose prefix is empty asks the entity
// itself. An entity that matches no row falls through to null.
const char* Creatures::GetKindPrefix(Entity* pEntity)
{
    if (pEntity == nullptr)
        return nullptr;
// The cast is reached only after the type id matched, and each kind derives from CharacterEntity,
// so it needs no further check.
#define CREATURE_KIND_PREFIX(Kind, Prefix, Walls, Ceilings, RootUpX)                    \
    if (pEntity->GetEntityType() == Kind##Entity::Type.Id)                              \
        return Prefix[0] != '\0' ? Prefix : static_cast<CharacterEntity*>(pEntity)->GetCharacterPrefix();
    CREATURE_KINDS(CREATURE_KIND_PREFIX)
#undef CREATURE_KIND_PREFIX
    return nullptr;
}

// ---- Initialize of the kinds with steps of their own ----

void ScorpionEntity::Initialize(const EntityDesc* pEntityDesc)
{
    // The base has to run first: the lines below add to the surfaces it has set up.
    CharacterEntity::Initialize(pEntityDesc);
    // Walls on, ceilings left alone, root bone's up axis on X. A 0 does not switch a surface off,
    // it only leaves the base's setting. The values are literals, so an edit of the kind's row in
    // CREATURE_KINDS does not reach this call.
    CREATURE_TRAVERSAL(1, 0, 1)
    // A player's scorpion also walks the surfaces kept for the player.
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerHuman)
        SetTraversableLayerString("EnvironmentFixed,Aux1");
}





// ---- falling and scripted encounters ----

// These three never fall through the base: only switching the fall off reaches it.
void GilaMonsterEntity::SetFalling(int enabled)
{
    // A non-zero request is dropped without a sign to the caller, so code that calls SetFalling(1)
    // must not assume that the character now falls.
    if (enabled == 0)
        CharacterEntity::SetFalling(0);
}
void RattlesnakeEntity::SetFalling(int enabled)
{
    if (enabled == 0)
        CharacterEntity::SetFalling(0);
}
void BrannickEntity::SetFalling(int enabled)
{
    if (enabled == 0)
        CharacterEntity::SetFalling(0);
}

namespace
{
// K supplies both the type checked by the lookup and the class cast to, so the two cannot drift
// apart. The answer goes out on the entity's own channel, with the handle that came in.
template <class K>
void SendEncounterEnded(EntityHandle* pHandle)
{
    // A null handle skips the lookup. A lookup that finds nothing also ends in null, and then no
    // event is sent.
    K* p = pHandle != nullptr ? static_cast<K*>(EntityHandle::Lookup(pHandle, K::Type, __FILE__, __LINE__)) : nullptr;
    if (p != nullptr && p->GetChannel() != nullptr)
        p->GetChannel()->Send("EncounterEnded", pHandle);
}
} // namespace

void GilaMonsterEntity::OnEndEncounter(EntityHandle* pHandle)
{
    SendEncounterEnded<GilaMonsterEntity>(pHandle);
}
void RattlesnakeEntity::OnEndEncounter(EntityHandle* pHandle)
{
    SendEncounterEnded<RattlesnakeEntity>(pHandle);
}
void BrannickEntity::OnEndEncounter(EntityHandle* pHandle)
{
    SendEncounterEnded<BrannickEntity>(pHandle);
}

// ---- non-traversable check shapes of the two player kinds ----

namespace
{
// Narrower than the body and below it: a box of half the model's width, 2 under the origin.
void CreateCreatureCheckBox(CharacterEntity* pCharacter, const Vector& half, Vector* pBoxOffset,
                            hkpSimpleShapePhantom** ppPhantom, EntityHandle* pOwner)
{
    // Only the X extent is halved. Half extents of 0.8, 0.3 and 1.2 give a box of 0.4, 0.3 and
    // 1.2; an X of 0.06 would give 0.03 and is raised to 0.05. The lower limit keeps a flat or
    // empty bounding box from producing a box without volume.
    hkVector4 halfExtents(Math::Max(0.5f * half.GetX(), 0.05f), Math::Max(half.GetY(), 0.05f),
                          Math::Max(half.GetZ(), 0.05f), 0.0f);
    VXSetMemoryInfo(__FILE__, __LINE__);
    hkpBoxShape* pBox = new hkpBoxShape(halfExtents, 0.05f);
    // This offset and the translation below have to agree: the phantom starts at the offset from
    // the world's origin, since the character's own position plays no part here. The offset is a
    // direction with w 0, the translation a point with w 1.
    pBoxOffset->Set(0.0f, -2.0f, 0.0f, 0.0f);
    Matrix placement;
    placement.SetIdentity();
    placement.SetTranslation(Vector(0.0f, -2.0f, 0.0f, 1.0f));
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, placement);
    VXSetMemoryInfo(__FILE__, __LINE__);
    *ppPhantom = new hkpSimpleShapePhantom(pBox, transform,
                                           hkpGroupFilter::calcFilterInfo(CollisionLayer_NontraversableCheck, 0, 0, 0));
    (*ppPhantom)->addProperty(EntityHandleProperty, hkpPropertyValue((void*)pOwner));
    // The phantom took its own reference to the shape when it was built, so the creator's is given
    // up here. Done before that, the shape would be deleted while still needed.
    pBox->removeReference();
    // Held until the function returns, so it covers the change to the world; the shape and phantom
    // are built before it to keep the locked part short.
    HavokWorldScopedWriteLock lock;
    // Without a world the phantom still exists and the caller's pointer is set, but it is in no
    // simulation. The creator's reference is not released here; it stays with that pointer.
    if (hkpWorld* pWorld = HavokManager::Instance()->GetWorld())
        pWorld->addPhantom(*ppPhantom);
    (void)pCharacter;
}
} // namespace

// The box and its offset go into the character's proxy data. The phantom carries the character's
// own handle as a property, so whoever meets the phantom can find its character.
void ScorpionEntity::CreateNontraversables()
{
    Vector center, half;
    GetBoundingBox(&center, &half);
    CreateCreatureCheckBox(this, half, &m_Proxy.boxOffset, &m_Proxy.pBoxPhantom, GetOwnHandle());
}

// Same helper as the scorpion, so a change to the box's shape or offset affects both player kinds;
// only the model's bounds make the two boxes differ.
void TarantulaEntity::CreateNontraversables()
{
    Vector center, half;
    GetBoundingBox(&center, &half);
    CreateCreatureCheckBox(this, half, &m_Proxy.boxOffset, &m_Proxy.pBoxPhantom, GetOwnHandle());
}
