/*
 * Exercises Player through its human slots, scripted mode, interpreters, command queue and look
 * direction. Scripting is replaced by a table of fake functions installed through a static setter,
 * so no Lua runs: creating an interpreter allocates a named record, and executing a function on it
 * appends an entry to a shared log. The fixture empties the log, zeroes the delete counter and
 * installs the table before a test, then takes the table away afterwards. Human slots are shared
 * by the whole process, so the slot tests rely on earlier players having been destroyed.
 */
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Interpreters stand in as named records; every call is logged as "function@name".
struct FakeInterpreter
{
    // Owns a copy of the text, so the pointer FakeName returns stays valid until FakeDelete frees
    // the record.
    std::string name;
};

std::vector<std::string> g_Calls;
// Counts FakeDelete calls since SetUp, which is how a test sees that Player has released an
// interpreter.
int                      g_Deleted = 0;

// Reads the handle as the C string that Script() disguised and copies it into a new record. A
// handle from elsewhere must not get here, as its bytes would be read as text. The record has to
// come back through FakeDelete.
LuaObject* FakeCreate(AssetHandle* pHandle)
{
    return reinterpret_cast<LuaObject*>(new FakeInterpreter{reinterpret_cast<const char*>(pHandle)});
}
void FakeDelete(LuaObject* pObject)
{
    ++g_Deleted;
    // The cast back to the real type lets the string's destructor run; deleting through the
    // LuaObject pointer would be undefined.
    delete reinterpret_cast<FakeInterpreter*>(pObject);
}
const char* FakeName(LuaObject* pObject)
{
    return reinterpret_cast<FakeInterpreter*>(pObject)->name.c_str();
}
void FakeExecute(LuaContext*, LuaObject* pObject, const char* pFunctionName)
{
    g_Calls.push_back(std::string(pFunctionName) + "@" + FakeName(pObject));
}
// Filled by position, so the order must match the fields of PlayerScriptCalls. The table has
// static lifetime, so its address stays valid for as long as Player may hold it.
const PlayerScriptCalls kFakeCalls = {FakeCreate, FakeDelete, FakeName, FakeExecute};

// The script's "asset handle" is its name, so the interpreter made from it can be told apart.
AssetHandle* Script(const char* pName)
{
    return reinterpret_cast<AssetHandle*>(const_cast<char*>(pName));
}
LuaContext* SomeContext()
{
    // Only the address matters, because FakeExecute ignores its context. It has to be non-null,
    // since InterpretCommands does nothing without a context.
    static int s_Context;
    return reinterpret_cast<LuaContext*>(&s_Context);
}

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_Deleted = 0;
        Player::SetScriptCalls(&kFakeCalls);
    }
    // Runs after the test body's locals are gone, so players destroyed there still find the fake
    // delete function.
    void TearDown() override { Player::SetScriptCalls(nullptr); }
};

// Leaves W out of the comparison. The tolerance absorbs rounding from normalising and from sine
// and cosine.
void ExpectLook(const Vector& expected, const Vector& actual)
{
    EXPECT_NEAR(expected.GetX(), actual.GetX(), 1e-5f);
    EXPECT_NEAR(expected.GetY(), actual.GetY(), 1e-5f);
    EXPECT_NEAR(expected.GetZ(), actual.GetZ(), 1e-5f);
}
} // namespace

TEST_F(PlayerTest, HumanSlotsAreTakenLowestFirstAndFreedByTheDestructor)
{
    std::unique_ptr<Player> pFirst(new Player);
    std::unique_ptr<Player> pSecond(new Player);
    // The constructor is not told the type, so the slot is claimed here, and the order of these
    // two calls decides who gets slot 0.
    pFirst->Initialize(PlayerHuman, nullptr);
    pSecond->Initialize(PlayerHuman, nullptr);
    EXPECT_EQ(0, pFirst->GetJoystickIndex());
    EXPECT_EQ(1, pSecond->GetJoystickIndex());
    EXPECT_EQ(pSecond.get(), Player::GetHumanPlayer(1));
    // Only the difference is checked, so the result does not depend on how many players were
    // created earlier.
    EXPECT_EQ(pSecond->GetPlayerID(), pFirst->GetPlayerID() + 1);

    // Leaves a hole at slot 0 while slot 1 is still taken; the third player must fill it rather
    // than move on to slot 2.
    pFirst.reset();
    EXPECT_EQ(nullptr, Player::GetHumanPlayer(0));
    std::unique_ptr<Player> pThird(new Player);
    pThird->Initialize(PlayerHuman, nullptr);
    EXPECT_EQ(0, pThird->GetJoystickIndex());
    EXPECT_EQ(pThird.get(), Player::GetHumanPlayer(0));
}

TEST_F(PlayerTest, AFifthHumanIsReportedAndPlaysWithoutARemote)
{
    AssertCapture capture;
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 5; ++i)
    {
        players.emplace_back(new Player);
        players.back()->Initialize(PlayerHuman, nullptr);
    }
    // Players 0 to 3 fill the four slots silently, so the single report belongs to the fifth.
    // ASSERT ends the test before GetReports()[0] could be read from an empty list.
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("index < 4", capture.GetReports()[0].condition);
    EXPECT_EQ("All HumanPlayerIndices are currently in use", capture.GetReports()[0].message);
    // Both indices are -1 while the type stays human, so the type alone does not tell whether a
    // player has a remote.
    EXPECT_EQ(-1, players[4]->GetHumanPlayerIndex());
    EXPECT_EQ(-1, players[4]->GetJoystickIndex());
    EXPECT_EQ(PlayerHuman, players[4]->GetPlayerType());

    // The slotless player leaves the others' slots alone when it goes.
    players[4].reset();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(players[i].get(), Player::GetHumanPlayer(i));
}

TEST_F(PlayerTest, HumanSlotLookupOutsideTheTableIsRefused)
{
    AssertCapture capture;
    // 4 is one past the last slot, and -1 is what a player without a slot reports as its index.
    EXPECT_EQ(nullptr, Player::GetHumanPlayer(4));
    EXPECT_EQ(nullptr, Player::GetHumanPlayer(-1));
    ASSERT_GE(capture.GetCount(), 1u);
    EXPECT_EQ("index >= 0 && index < 4", capture.GetReports()[0].condition);
    EXPECT_EQ("Invalid Player index.", capture.GetReports()[0].message);
}

TEST_F(PlayerTest, NonHumanPlayersReadNoRemote)
{
    Player ai;
    ai.Initialize(PlayerAI, nullptr);
    EXPECT_EQ(-1, ai.GetJoystickIndex());
    EXPECT_EQ(-1, ai.GetHumanPlayerIndex());
}

TEST_F(PlayerTest, ScriptedModeKeepsTheTrueType)
{
    Player player;
    player.Initialize(PlayerAI, nullptr);
    player.SetScriptedModeActive(1);
    EXPECT_EQ(PlayerScripted, player.GetPlayerType());
    EXPECT_EQ(PlayerAI, player.GetTruePlayerType());
    EXPECT_STREQ("Scripted", player.GetPlayerTypeString());
    player.SetScriptedModeActive(0);
    EXPECT_EQ(PlayerAI, player.GetPlayerType());
    EXPECT_STREQ("AI", player.GetPlayerTypeString());

    // Indexed by the enum's value, so the order must follow PlayerType. A new type without a name
    // here would make the loop read past the array.
    const char* kNames[] = {"None", "Human", "AI", "Ghost", "Network", "Scripted"};
    for (int type = 0; type < NumPlayerTypes; ++type)
        EXPECT_STREQ(kNames[type], Player::GetPlayerTypeString((PlayerType)type));
}

TEST_F(PlayerTest, CommandsGoToTheInterpreterOfTheCurrentMode)
{
    Player player;
    player.Initialize(PlayerAI, nullptr);
    player.SetCommandInterpreter(Script("Walker"));

    // Scripted without a scripted interpreter: the command interpreter still answers.
    player.SetScriptedModeActive(1);
    player.InterpretCommands(SomeContext(), "Continuous");
    // The name lookup has no such fallback: it gives null here although Walker has just run the
    // command.
    EXPECT_EQ(nullptr, player.GetLuaObjectName(nullptr));

    player.SetScriptedCommandInterpreter(Script("Cutscene"));
    player.InterpretCommands(SomeContext(), "Idle");
    EXPECT_STREQ("Cutscene", player.GetLuaObjectName(nullptr));
    // Walker answers again without being set a second time, so both interpreters are kept side by
    // side.
    player.SetScriptedModeActive(0);
    player.InterpretCommands(SomeContext(), "Run");
    EXPECT_STREQ("Walker", player.GetLuaObjectName(nullptr));

    // Without a context nothing runs.
    player.InterpretCommands(nullptr, "Never");

    const std::vector<std::string> kExpected = {"Continuous@Walker", "Idle@Cutscene", "Run@Walker"};
    EXPECT_EQ(kExpected, g_Calls);
}

TEST_F(PlayerTest, ReplacingAnInterpreterDeletesTheOldOne)
{
    {
        Player player;
        player.SetCommandInterpreter(Script("First"));
        player.SetCommandInterpreter(Script("Second"));
        // The old interpreter goes as soon as its successor is set, not when the player dies.
        EXPECT_EQ(1, g_Deleted);
        player.SetScriptedCommandInterpreter(Script("Scripted"));
    }
    // The closing brace destroyed the player, which released Second and Scripted: 1 + 2 = 3.
    EXPECT_EQ(3, g_Deleted);
}

TEST_F(PlayerTest, WithoutScriptingAPlayerHasNoInterpreter)
{
    // Takes away the table SetUp installed, so there is no create function to make an interpreter
    // with.
    Player::SetScriptCalls(nullptr);
    Player player;
    player.SetCommandInterpreter(Script("Walker"));
    player.InterpretCommands(SomeContext(), "Continuous");
    EXPECT_EQ(nullptr, player.GetLuaObjectName(nullptr));
    EXPECT_TRUE(g_Calls.empty());
}

// Unordered removal: the last entry takes the first place. The queue keeps copies: the caller's
// buffer may change or go before the command is taken.
TEST_F(PlayerTest, CommandQueueHandsOutAThenCThenB)
{
    Player player;
    char text[8] = "A";
    player.EnqueueCommand(text);
    text[0] = 'B';
    player.EnqueueCommand(text);
    text[0] = 'C';
    player.EnqueueCommand(text);
    memset(text, 0, sizeof(text));
    EXPECT_STREQ("A", player.PeekNextCommand());
    EXPECT_STREQ("A", player.GetNextCommand());
    // Taking A from A, B, C moves C to the front and leaves C, B.
    EXPECT_STREQ("C", player.GetNextCommand());
    EXPECT_STREQ("B", player.GetNextCommand());
    EXPECT_EQ(nullptr, player.GetNextCommand());
    EXPECT_EQ(nullptr, player.PeekNextCommand());

    // Past the first capacity of ten and cleared.
    for (int i = 0; i < 25; ++i)
        player.EnqueueCommand("A");
    player.ClearCommandQueue();
    EXPECT_EQ(nullptr, player.GetNextCommand());
    // The player's destructor meets a queue that still holds an entry.
    player.EnqueueCommand("left in the queue at the end");
}

TEST_F(PlayerTest, TurnRateSetsHowFarTheDesiredLookMoves)
{
    Player player;
    Vector ahead(0.0f, 0.0f, 1.0f);
    Vector right(1.0f, 0.0f, 0.0f);
    player.ResetCurrentLook(ahead);

    Vector desired;
    player.SetTurnRate(1.0f);
    player.SetDesiredLook(&right, nullptr);
    player.GetDesiredLook(&desired);
    ExpectLook(right, desired);

    player.SetTurnRate(0.0f);
    player.SetDesiredLook(&right, nullptr);
    player.GetDesiredLook(&desired);
    // Back to ahead, although the previous call had set right: the turn starts from the current
    // look, which has not moved because Tick was not called.
    ExpectLook(ahead, desired);

    // The default fifth of the way: 18 of 90 degrees.
    player.SetTurnRate(0.2f);
    player.SetDesiredLook(&right, nullptr);
    player.GetDesiredLook(&desired);
    // The turn goes by angle: 0.2 of 1.571 radians is 0.314, so x is 0.309 and z 0.951. A straight
    // blend of the two vectors would turn only about 14 degrees.
    float radians = 0.2f * 1.5707964f;
    ExpectLook(Vector(sinf(radians), 0.0f, cosf(radians)), desired);
}

TEST_F(PlayerTest, TickSmoothsTheCurrentLookTowardsTheDesiredOne)
{
    Player player;
    Vector ahead(0.0f, 0.0f, 1.0f);
    player.ResetCurrentLook(ahead);
    // No desired look has been set since the reset, so a tick must not move the current one.
    player.Tick(1.0f / 30.0f);
    Vector current;
    player.GetCurrentLook(&current);
    ExpectLook(ahead, current);

    Vector right(1.0f, 0.0f, 0.0f);
    // At rate 1 the desired look is exactly right, so the result below shows the filter step
    // alone.
    player.SetTurnRate(1.0f);
    player.SetDesiredLook(&right, nullptr);
    player.Tick(1.0f / 30.0f);
    player.GetCurrentLook(&current);
    // About half of the way in one frame with the default 0.065 s, then normalised.
    float k = (1.0f / 30.0f) / 0.065f;
    Vector expected;
    // This step is a straight blend, not a turn by angle: k is 0.513, so (0.513, 0, 0.487)
    // normalises to about (0.725, 0, 0.689).
    Math::Normalize(&expected, Vector(k, 0.0f, 1.0f - k));
    ExpectLook(expected, current);
    EXPECT_FLOAT_EQ(0.065f, player.GetLookFilterConstant());
}
