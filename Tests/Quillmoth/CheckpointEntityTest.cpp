// Checkpoints count the human player's character of their own kind, send at once with their chapter-end
// flag, and read their level data.
#include "Quillmoth/CheckpointEntity.h"

#include "Engine/Data/RegistryFloat.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/IO/ICompression.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"
#include "Tests/Engine/Entities/VolumeSceneFixture.h"
#include "Tools/bxml/TextXML.h"

#include <string.h>

#include <string>
#include <vector>

using namespace scenetest;

namespace
{
// The event handlers are plain functions with no access to the fixture, so they record here and
// the tests compare the list with what they expect. SetUp empties it.
std::vector<std::string>& Heard()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

// N tells the two events apart, giving each a handler function of its own. A line reads "Entered
// spot 1": event, checkpoint name, chapter-end flag. A handle that no longer leads to an entity is
// recorded as "?" instead of being followed.
template <int N>
void OnCheckpointEvent(EntityHandle* pCheckpoint, int chapterEnd)
{
    Entity* pEntity = pCheckpoint != nullptr ? pCheckpoint->GetEntity() : nullptr;
    Heard().push_back(std::string(N == 0 ? "Entered " : "Exited ") + (pEntity != nullptr ? pEntity->GetName() : "?") +
                      " " + std::to_string(chapterEnd));
}

// Names say who plays: "hero..." is the human, "ai..." the computer; "...tar..." is the tarantula.
Player* PlayerOf(Entity* pCharacter)
{
    // One player of each kind, made on first use and kept for the rest of the process, so all
    // characters of a kind share the same player across tests. Whatever doesn't begin with "hero"
    // belongs to the computer.
    static Player* s_pPlayers[2] = {};
    int            human = strncmp(pCharacter->GetName(), "hero", 4) == 0 ? 1 : 0;
    if (s_pPlayers[human] == nullptr)
    {
        s_pPlayers[human] = new Player;
        char name[] = "p";
        s_pPlayers[human]->Initialize(human ? PlayerHuman : PlayerAI, name);
    }
    return s_pPlayers[human];
}

// The result is compared with a checkpoint's character type, so it uses the same codes: "herotar"
// gives TAR, while "hero" and "ai" give SCO. "tar" counts anywhere in the name, which matters when
// naming new test characters.
const char* PrefixOf(Entity* pCharacter)
{
    return strstr(pCharacter->GetName(), "tar") != nullptr ? "TAR" : "SCO";
}

// A scene with checkpoints whose events end up in Heard(). The two static hooks stand in for the
// game's own lookup of a character's player and kind, and they work from the entity's name alone.
class CheckpointEntityTest : public VolumeSceneFixture
{
protected:
    void SetUp() override
    {
        VolumeSceneFixture::SetUp();
        Heard().clear();
        CheckpointEntity::Register();
        // SetUp runs once for each test and again inside one test's loop, but TearDown leaves the
        // handlers in place. Adding them a second time would record each event twice.
        static bool s_Listening = false;
        if (!s_Listening)
        {
            s_Listening = true;
            EventSystem::Channel* pType = TEntityTypeChannel<CheckpointEntityChannel>::Instance()->GetChannel();
            pType->AddHandler("Entered", &OnCheckpointEvent<0>);
            pType->AddHandler("Exited", &OnCheckpointEvent<1>);
        }
        TriggerEntity::SetPlayerOfCharacter(&PlayerOf);
        CheckpointEntity::SetCharacterPrefixOf(&PrefixOf);
    }
    void TearDown() override
    {
        // The hook is static and would otherwise outlast this fixture and reach later tests.
        CheckpointEntity::SetCharacterPrefixOf(nullptr);
        VolumeSceneFixture::TearDown();
    }

    // Makes a checkpoint with a volume of 200 units along each axis. The tests count on a
    // character at 0 being inside it and one at -400 or 400 being outside. pType is copied without
    // a length check, so it must fit the descriptor's array; the tests pass three-letter codes.
    CheckpointEntity* Checkpoint(const char* pName, const char* pType, int chapterEnd)
    {
        CheckpointEntityDesc desc;
        desc.m_Volume.SetDimensions(Vector(200.0f, 200.0f, 200.0f));
        strcpy(desc.m_CharacterType, pType);
        desc.m_ChapterEnd = chapterEnd;
        return Place(new CheckpointEntity, &desc, pName);
    }
    // One step of a thirtieth of a second. Checkpoints alone are ticked, since the characters are
    // moved by hand with MoveTo, and the flush delivers any events still queued before the test
    // looks at Heard().
    void Frame()
    {
        for (Entity* pEntity : m_Entities)
            if (pEntity->IsTypeOf(CheckpointEntity::Type.Id))
                pEntity->Tick(1.0f / 30.0f);
        EventSystem::Instance()->Flush();
    }

};
} // namespace

TEST_F(CheckpointEntityTest, OnlyTheHumanPlayersCharacterOfItsKindIsCountedWithTheChapterEndFlag)
{
    // Collects the engine's asserts during the test; the count of 0 at the end shows that none of
    // the cases set one off.
    DebugTesting::AssertCapture capture;
    struct Case
    {
        const char* pCharacter;
        int         isCharacter;
        const char* pCheckpointType;
        int         chapterEnd;
        bool        counted;
    };
    // The uncounted cases each break one condition: the wrong kind of character in both
    // directions, a character of the right kind played by the computer, and an entity at the right
    // place that isn't marked as a character.
    const Case kCases[] = {
        {"hero", 1, "SCO", 0, true},     {"hero", 1, "SCO", 1, true},   {"herotar", 1, "TAR", 1, true},
        {"herotar", 1, "SCO", 0, false}, {"hero", 1, "TAR", 0, false},  {"ai", 1, "SCO", 0, false},
        {"hero", 0, "SCO", 0, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pCharacter) + " at a " + c.pCheckpointType + " checkpoint");
        Heard().clear();
        Checkpoint("spot", c.pCheckpointType, c.chapterEnd);
        TestCharacterEntity* pWho = Character(c.pCharacter, -400.0f, c.isCharacter);
        // The first frame sees the character outside, the second inside and the third outside
        // again, so a counted case gives exactly one entry and one exit.
        Frame();
        pWho->MoveTo(0.0f, 0.0f, 0.0f);
        Frame();
        pWho->MoveTo(400.0f, 0.0f, 0.0f);
        Frame();
        std::vector<std::string> expected;
        // For an uncounted case the list stays empty, so even a lone exit event would fail.
        if (c.counted)
            expected = {"Entered spot " + std::to_string(c.chapterEnd), "Exited spot " + std::to_string(c.chapterEnd)};
        EXPECT_EQ(expected, Heard());
        // Gives the next case a fresh scene, without the old checkpoint and character. SetUp must
        // follow, because the framework calls TearDown once more when the test ends.
        TearDown();
        SetUp();
    }
    EXPECT_EQ(0u, capture.GetCount());
}

// The hero walks in while the checkpoint is disabled and stays there. Nothing may be heard until
// it is enabled; the next frame then reports the entry, although the character hasn't moved since.
TEST_F(CheckpointEntityTest, ADisabledCheckpointDoesNotTestItsVolumeUntilEnabledAgain)
{
    CheckpointEntity*    pSpot = Checkpoint("spot", "SCO", 0);
    TestCharacterEntity* pHero = Character("hero", -400.0f);
    Frame();
    pSpot->Enable(0);
    pHero->MoveTo(0.0f, 0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(0, pSpot->IsEffectPlaying()) << "no effect shows while disabled";
    pSpot->Enable(1);
    Frame();
    EXPECT_EQ(std::vector<std::string>{"Entered spot 0"}, Heard());
}

// Takes level data the whole way: text is parsed into a builder, written as binary XML, read back
// from those bytes and handed to Populate. A fault in any of these steps can therefore fail the
// test, not just one in the descriptor.
TEST_F(CheckpointEntityTest, LevelDataNamesTheSectorsTheCharacterAndTheChapterEnd)
{
    DebugTesting::AssertCapture capture;
    struct Case
    {
        const char* pMembers;
        const char* pType;
        int         chapterEnd;
    };
    // "Tarantula" gives TAR and "Scorpion" gives SCO. The name is matched with its case, so
    // "tarantula" falls back to SCO, as does data without the member; a missing ChapterEnd reads
    // as 0.
    const Case kCases[] = {
        {"<_Object name=\"CharacterType\" type=\"System.Enum\"><Value>Tarantula</Value></_Object>"
         "<_Object:bool name=\"ChapterEnd\" type=\"System.Boolean\">1</_Object:bool>",
         "TAR", 1},
        {"<_Object name=\"CharacterType\" type=\"System.Enum\"><Value>Scorpion</Value></_Object>", "SCO", 0},
        {"<_Object name=\"CharacterType\" type=\"System.Enum\"><Value>tarantula</Value></_Object>", "SCO", 0},
        {"", "SCO", 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pMembers);
        // The case's members go between the sectors and the base class, and the sectors, volume
        // and name stay the same in all cases.
        std::string text =
            std::string("<_Object name=\"Element\" type=\"VX.Data.Level.CheckpointEntityData\">"
                        "<_Object name=\"Volume\" type=\"VX.Data.Common.Volume\">"
                        "<_Object:vector3c name=\"Dimensions\" type=\"Microsoft.DirectX.Vector3\">300 200 100</_Object:vector3c>"
                        "</_Object>"
                        "<_Object name=\"Sector1\" type=\"System.Guid\">6f1c2a10-0004-4c6e-9d00-000000000010</_Object>"
                        "<_Object name=\"Sector2\" type=\"System.Guid\">6f1c2a10-0004-4c6e-9d00-000000000011</_Object>") +
            c.pMembers +
            "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
            "<_Object:entity name=\"Data\" type=\"System.Byte[]\">6f1c2a10-0009-4c6e-9d00-000000000001 1 5 "
            "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 Spot</_Object:entity></_Object></_Object>";
        XMLBuilder  builder;
        std::string error;
        ASSERT_TRUE(TextXML::Parse(text, "Checkpoint", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        XMLTesting::ByteInputStream in(out.m_Bytes);
        XMLReader                   reader;
        ASSERT_TRUE(reader.LoadFromBXML(&in));
        // Populate reads from the reader's current tag, so the reader is put on the root element
        // first.
        reader.SetCurrentTag(reader.GetRootTag());
        CheckpointEntityDesc desc;
        ASSERT_EQ(1, desc.Populate(&reader));
        EXPECT_STREQ(c.pType, desc.m_CharacterType);
        EXPECT_EQ(c.chapterEnd, desc.m_ChapterEnd);
        EXPECT_TRUE(desc.m_Sector1 == EntityID("6f1c2a10-0004-4c6e-9d00-000000000010"));
        EXPECT_TRUE(desc.m_Sector2 == EntityID("6f1c2a10-0004-4c6e-9d00-000000000011"));
        // The first of the three dimensions, 300 200 100, is X. They all differ, so a mixed-up
        // order would show.
        EXPECT_FLOAT_EQ(300.0f, desc.m_Volume.GetDimensions().GetX());
        EXPECT_STREQ("Spot", desc.m_Name);
        // The data names no effect, so the pointer must be null and not left unset.
        EXPECT_EQ(nullptr, desc.m_pEffectAsset);
    }
    EXPECT_EQ(0u, capture.GetCount());
}
