/*
 * Checks the facts that differ from one creature kind to the next: type identity, event channels,
 * walkable surfaces, prefixes, proxy boxes and falling. The identity and channel tests build their
 * cases from the CREATURE_KINDS table, while the others spell out expected values by hand. Event
 * tests add plain function handlers to a kind's shared channel, send through a creature, and read
 * what the handlers left in file-level variables. Those variables and the channels outlive a
 * single test, so each test resets its counters and removes its handlers.
 */
#include "Engine/Entities/EntityTypeRegistrar.h"
#include "Engine/Events/EventSystem.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Quillmoth/Creatures/CreatureEntities.h"
#include "Tests/Quillmoth/Creatures/CreatureTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using creaturetest::CreatureWorld;

namespace
{
// One row of the kinds' table, reduced to what the identity and channel tests compare. The type
// and channel pointers refer to shared objects that the row does not own, and they are compared by
// address.
struct KindCase
{
    const EntityTypeDefinitionBase* pType;
    const char*                     pDataType;
    const char*                     pPrefix;
    EntityTypeChannel*              pChannel;
    const char*                     pChannelName;
};

std::vector<KindCase> AllKinds()
{
    std::vector<KindCase> kinds;
// The macro turns a table row into a KindCase by pasting and quoting the kind's name. Cricket1
// gives &Cricket1Entity::Type, "VX.Data.Level.Cricket1EntityData" and "Cricket1EntityChannel". The
// surface and root bone columns are accepted but not used here.
#define CREATURE_KIND_CASE(Kind, Prefix, Walls, Ceilings, RootUpX)                                              \
    kinds.push_back({&Kind##Entity::Type, "VX.Data.Level." #Kind "EntityData", Prefix,                            \
                     TEntityTypeChannel<Kind##EntityChannel>::Instance(), #Kind "EntityChannel"});
    CREATURE_KINDS(CREATURE_KIND_CASE)
#undef CREATURE_KIND_CASE
    return kinds;
}

// A creature made by the factory from its level-data type string, without initialising it.
Entity* CreateFromTypeString(const char* pDataType)
{
    return CreateEntity(pDataType);
}
} // namespace

TEST(CreatureKinds, EachKindIsMadeFromItsTypeStringAndIsItselfAndACharacterButNoOtherKind)
{
    CreatureWorld               world;
    const std::vector<KindCase> kinds = AllKinds();
    // The count is written out so that a kind added to or dropped from the table has to be
    // acknowledged here.
    ASSERT_EQ(18u, kinds.size());
    for (const KindCase& c : kinds)
    {
        // The type's Name is the same string that the factory is given on the next line, so a
        // mismatch shows up here first.
        EXPECT_STREQ(c.pDataType, c.pType->Name);
        Entity* pEntity = CreateFromTypeString(c.pDataType);
        ASSERT_NE(nullptr, pEntity) << c.pDataType;
        EXPECT_EQ(c.pType->Id, pEntity->GetEntityType()) << c.pDataType;
        EXPECT_EQ(1, pEntity->IsTypeOf(c.pType->Id));
        EXPECT_EQ(1, pEntity->IsTypeOf(CharacterEntity::Type.Id));
        // Each kind is tested against the 17 others. A kind derived from another kind would answer
        // 1 for its base and fail here.
        for (const KindCase& other : kinds)
            if (other.pType != c.pType)
                EXPECT_EQ(0, pEntity->IsTypeOf(other.pType->Id)) << c.pDataType << " is not " << other.pDataType;
        EXPECT_EQ(c.pChannel, static_cast<CharacterEntity*>(pEntity)->GetEntityTypeChannel());
        // The factory made this entity outside the CreatureWorld helper, so the test deletes it
        // itself.
        delete pEntity;
    }
}

TEST(CreatureKinds, EachChannelIsNamedAfterItsClassAndHangsBelowTheCharacterChannel)
{
    CreatureWorld world;
    for (const KindCase& c : AllKinds())
    {
        ASSERT_NE(nullptr, c.pChannel->GetChannel());
        EXPECT_STREQ(c.pChannelName, c.pChannel->GetChannel()->GetChannelName());
        // Parents are compared by address: each kind's channel must hang below the one shared
        // character channel, not below another with the same name.
        EXPECT_EQ(TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel(), c.pChannel->GetChannel()->GetParent());
        // The character channel's events are reached through the parent.
        EXPECT_NE(nullptr, c.pChannel->GetChannel()->FindEventInHeirarchy("FollowPathCompleted"));
    }
    // Three cricket kinds, three channels with the same events.
    EXPECT_NE(TEntityTypeChannel<Cricket1EntityChannel>::Instance()->GetChannel(),
              TEntityTypeChannel<Cricket2EntityChannel>::Instance()->GetChannel());
}

TEST(CreatureKinds, ChannelsDeclareTheKindsOwnEventsAndNoOtherKinds)
{
    CreatureWorld world;
    struct EventCase
    {
        EntityTypeChannel* pChannel;
        const char*        pEvent;
        bool               declared;
    };
    const EventCase kCases[] = {
        {TEntityTypeChannel<BlackWidowEntityChannel>::Instance(), "LayWebTrapFailed", true},
        {TEntityTypeChannel<BlackWidowEntityChannel>::Instance(), "TailWhip", false},
        {TEntityTypeChannel<ScorpionEntityChannel>::Instance(), "FinishingMoveEnded", true},
        {TEntityTypeChannel<ScorpionEntityChannel>::Instance(), "EmergeCompleted", true},
        {TEntityTypeChannel<TarantulaEntityChannel>::Instance(), "AmbushUnavailable", true},
        {TEntityTypeChannel<TarantulaEntityChannel>::Instance(), "Sting", false},
        {TEntityTypeChannel<WoodRatEntityChannel>::Instance(), "HowlCompleted", true},
        {TEntityTypeChannel<BrannickEntityChannel>::Instance(), "ChangeDir", true},
        {TEntityTypeChannel<Cricket3EntityChannel>::Instance(), "FleeCancel", true},
        {TEntityTypeChannel<PillbugEntityChannel>::Instance(), "EnableBall", true},
        {TEntityTypeChannel<TarantulaHawkWaspEntityChannel>::Instance(), "LandCompleted", true},
    };
    // An event counts as declared when GetEvent finds it on the kind's channel. The false rows
    // matter as much as the true ones: "TailWhip" must not turn up on the black widow, nor "Sting"
    // on the tarantula.
    for (const EventCase& c : kCases)
        EXPECT_EQ(c.declared, c.pChannel->GetChannel()->GetEvent(c.pEvent, 0) != nullptr)
            << c.pChannel->GetEntityTypeName() << " " << c.pEvent;
}

namespace
{
// What the last call of OnTestTurn received, and how many calls there were. Handlers are plain
// functions without a context argument, so they report through a file-level variable.
struct TurnRecord
{
    EntityHandle* pHandle = nullptr;
    float         angle = 0.0f;
    int           flag = 0;
    int           heard = 0;
};
TurnRecord s_Turn;
void OnTestTurn(EntityHandle* pHandle, float angle, int flag)
{
    s_Turn.pHandle = pHandle;
    s_Turn.angle = angle;
    s_Turn.flag = flag;
    ++s_Turn.heard;
}
// The count and the handle are kept apart so that a test can tell one event from two as well as
// see whose event it was.
int s_EncounterEnded = 0;
EntityHandle* s_EndedHandle = nullptr;
void OnTestEncounterEnded(EntityHandle* pHandle)
{
    ++s_EncounterEnded;
    s_EndedHandle = pHandle;
}
int  s_TarantulaStrikes = 0;
void OnTestTarantulaStrike(EntityHandle*)
{
    ++s_TarantulaStrikes;
}
} // namespace

TEST(CreatureKinds, ArgumentsArriveInTheirOrderAndATypeHandlerHearsOnlyItsKind)
{
    CreatureWorld world;
    auto*         pGila = world.Make<GilaMonsterEntity>(0.0f, 0.0f);
    auto*         pTarantula = world.Make<TarantulaEntity>(200.0f, 0.0f, 0, "TAR");
    auto*         pScorpion = world.Make<ScorpionEntity>(400.0f, 0.0f);
    EventSystem::Channel* pGilas = TEntityTypeChannel<GilaMonsterEntityChannel>::Instance()->GetChannel();
    // The handler sits on the channel shared by the kind, while the event is sent through the
    // creature's own GetChannel().
    pGilas->AddHandler("Turn", &OnTestTurn);
    s_Turn = TurnRecord();
    pGila->GetChannel()->Send("Turn", CreatureWorld::HandleOf(pGila), 1.25f, 7);
    EXPECT_EQ(1, s_Turn.heard);
    EXPECT_EQ(CreatureWorld::HandleOf(pGila), s_Turn.pHandle);
    // 1.25 has an exact float value, so plain equality is enough. The float and the int differ in
    // value too, so swapped arguments would be noticed.
    EXPECT_EQ(1.25f, s_Turn.angle);
    EXPECT_EQ(7, s_Turn.flag);
    // The kind's channel is shared and outlives this test's world, so a handler left on it could
    // be called by events of later tests.
    pGilas->RemoveHandler("Turn", &OnTestTurn);

    EventSystem::Channel* pTarantulas = TEntityTypeChannel<TarantulaEntityChannel>::Instance()->GetChannel();
    pTarantulas->AddHandler("Strike", &OnTestTarantulaStrike);
    s_TarantulaStrikes = 0;
    // Both creatures send an event of the same name. The count of 1 shows that the tarantula's
    // arrived and the scorpion's did not reach the tarantula channel.
    pTarantula->GetChannel()->Send("Strike", CreatureWorld::HandleOf(pTarantula));
    pScorpion->GetChannel()->Send("Strike", CreatureWorld::HandleOf(pScorpion));
    EXPECT_EQ(1, s_TarantulaStrikes);
    pTarantulas->RemoveHandler("Strike", &OnTestTarantulaStrike);
}

TEST(CreatureKinds, EndEncounterOnARattlesnakeGivesOneEncounterEndedWithItsHandle)
{
    CreatureWorld world;
    auto*         pSnake = world.Make<RattlesnakeEntity>(0.0f, 0.0f);
    EventSystem::Channel* pSnakes = TEntityTypeChannel<RattlesnakeEntityChannel>::Instance()->GetChannel();
    pSnakes->AddHandler("EncounterEnded", &OnTestEncounterEnded);
    s_EncounterEnded = 0;
    // The test sends "EndEncounter" but listens for "EncounterEnded", so the count rises only if
    // the creature answers the first with the second. Exactly one answer is expected.
    pSnake->GetChannel()->Send("EndEncounter", CreatureWorld::HandleOf(pSnake));
    EXPECT_EQ(1, s_EncounterEnded);
    EXPECT_EQ(CreatureWorld::HandleOf(pSnake), s_EndedHandle);
    pSnakes->RemoveHandler("EncounterEnded", &OnTestEncounterEnded);
}

namespace
{
// What the kinds' table gives each kind once initialised.
struct SurfaceCase
{
    const char*  pName;
    unsigned int flags;
    int          rootUpX;
};

// Makes a creature of the kind, reads its values and destroys it, so the next kind can stand at
// the same origin. The mask keeps the wall and ceiling bits alone, so other traversable bits
// cannot disturb the comparison: a kind that walks walls but not ceilings yields just
// TraversableType_Wall.
template <class Kind>
SurfaceCase SurfacesOf(CreatureWorld& world, const char* pName)
{
    auto* p = world.Make<Kind>(0.0f, 0.0f);
    SurfaceCase result = {pName, p->GetTraversableFlags() & (TraversableType_Wall | TraversableType_Ceiling),
                          p->IsRootBoneUpX()};
    world.Destroy(p);
    return result;
}
} // namespace

TEST(CreatureKinds, EachKindWalksTheSurfacesOfItsRowAndKnowsItsRootBoneAxis)
{
    CreatureWorld world;
    const unsigned W = TraversableType_Wall, C = TraversableType_Ceiling;
    // Rows are matched with kSeen by index, not by name, so both arrays must list the kinds in the
    // same order and a new row belongs in both. Flags of 0 mean neither walls nor ceilings.
    // Cricket1 is the one cricket listed.
    const SurfaceCase kExpected[] = {
        {"BlackWidow", W | C, 1}, {"BombardierBeetle", W, 1}, {"Cricket1", W, 1},     {"GilaMonster", 0, 0},
        {"HornedLizard", 0, 0},   {"LeopardLizard", W | C, 0}, {"Pillbug", 0, 1},     {"PrayingMantis", 0, 1},
        {"Rattlesnake", 0, 1},    {"Brannick", 0, 1},          {"Scorpion", W, 1},    {"SoldierBeetle", W, 1},
        {"Tarantula", W | C, 1},  {"TarantulaHawkWasp", 0, 1}, {"WolfSpider", W, 1},  {"WoodRat", 0, 0},
    };
    const SurfaceCase kSeen[] = {
        SurfacesOf<BlackWidowEntity>(world, "BlackWidow"),       SurfacesOf<BombardierBeetleEntity>(world, "BombardierBeetle"),
        SurfacesOf<Cricket1Entity>(world, "Cricket1"),           SurfacesOf<GilaMonsterEntity>(world, "GilaMonster"),
        SurfacesOf<HornedLizardEntity>(world, "HornedLizard"),   SurfacesOf<LeopardLizardEntity>(world, "LeopardLizard"),
        SurfacesOf<PillbugEntity>(world, "Pillbug"),             SurfacesOf<PrayingMantisEntity>(world, "PrayingMantis"),
        SurfacesOf<RattlesnakeEntity>(world, "Rattlesnake"),     SurfacesOf<BrannickEntity>(world, "Brannick"),
        SurfacesOf<ScorpionEntity>(world, "Scorpion"),           SurfacesOf<SoldierBeetleEntity>(world, "SoldierBeetle"),
        SurfacesOf<TarantulaEntity>(world, "Tarantula"),         SurfacesOf<TarantulaHawkWaspEntity>(world, "TarantulaHawkWasp"),
        SurfacesOf<WolfSpiderEntity>(world, "WolfSpider"),       SurfacesOf<WoodRatEntity>(world, "WoodRat"),
    };
    // The loop bound comes from kExpected, and each message prints the expected row's name.
    for (size_t i = 0; i < sizeof(kExpected) / sizeof(kExpected[0]); ++i)
    {
        EXPECT_EQ(kExpected[i].flags, kSeen[i].flags) << kExpected[i].pName;
        EXPECT_EQ(kExpected[i].rootUpX, kSeen[i].rootUpX) << kExpected[i].pName;
    }
}

TEST(CreatureKinds, APlayersScorpionAlsoWalksTheAuxiliaryLayerAndAnAIScorpionDoesNot)
{
    CreatureWorld world;
    // The third argument of Make separates the two: 0 gives the AI's scorpion, 1 a player's. The
    // layer string is a comma-separated list, so the player's version is the same list with one
    // more entry.
    EXPECT_STREQ("EnvironmentFixed", world.Make<ScorpionEntity>(0.0f, 0.0f, 0)->GetTraversableLayerString());
    EXPECT_STREQ("EnvironmentFixed,Aux1", world.Make<ScorpionEntity>(300.0f, 0.0f, 1)->GetTraversableLayerString());
}

TEST(CreatureKinds, KindPrefixesComeFromTheTableOrFromLevelData)
{
    CreatureWorld world;
    EXPECT_STREQ("SCO", Creatures::GetKindPrefix(world.Make<ScorpionEntity>(0.0f, 0.0f)));
    // Two beetle kinds share "TB1", so a prefix does not identify a kind.
    EXPECT_STREQ("TB1", Creatures::GetKindPrefix(world.Make<SoldierBeetleEntity>(100.0f, 0.0f)));
    EXPECT_STREQ("TB1", Creatures::GetKindPrefix(world.Make<BombardierBeetleEntity>(200.0f, 0.0f)));
    // This creature is handed its prefix through Make, as level data would supply it, unlike the
    // three above.
    EXPECT_STREQ("CR2", Creatures::GetKindPrefix(world.Make<Cricket2Entity>(300.0f, 0.0f, 0, "CR2")));
}

TEST(CreatureKinds, TheTwoPlayerKindsCheckANarrowerBoxTwoBelowTheirOrigin)
{
    CreatureWorld world;
    auto*         pTarantula = world.Make<TarantulaEntity>(0.0f, 0.0f, 0, "TAR");
    auto*         pScorpion = world.Make<ScorpionEntity>(300.0f, 0.0f);
    for (hkpSimpleShapePhantom* pPhantom : {pTarantula->m_Proxy.pBoxPhantom, pScorpion->m_Proxy.pBoxPhantom})
    {
        ASSERT_NE(nullptr, pPhantom);
        // The cast is unchecked and relies on the phantom's shape being a box. Half extents of 5,
        // 4 and 12 mean a box measuring 10 by 8 by 24.
        const hkpBoxShape* pBox = static_cast<const hkpBoxShape*>(pPhantom->getCollidable()->getShape());
        EXPECT_FLOAT_EQ(5.0f, pBox->getHalfExtents()(0));
        EXPECT_FLOAT_EQ(4.0f, pBox->getHalfExtents()(1));
        EXPECT_FLOAT_EQ(12.0f, pBox->getHalfExtents()(2));
    }
    // The box is moved down by 2 along y and not sideways.
    EXPECT_EQ(-2.0f, pTarantula->m_Proxy.boxOffset.GetY());
    EXPECT_EQ(0.0f, pTarantula->m_Proxy.boxOffset.GetX());
}

TEST(CreatureKinds, TheRattlesnakeAndTheHumanNeverStartAFallThemselves)
{
    CreatureWorld world;
    auto*         pSnake = world.Make<RattlesnakeEntity>(0.0f, 0.0f);
    auto*         pHuman = world.Make<BrannickEntity>(300.0f, 0.0f);
    // SetFalling is asked for a fall outright, and both kinds must still report 0 afterwards.
    pSnake->SetFalling(1);
    pHuman->SetFalling(1);
    EXPECT_EQ(0, pSnake->IsFalling());
    EXPECT_EQ(0, pHuman->IsFalling());
}
