// The burrow's scorpion on the demo disc, driven by its state machine and scripts in the running
// engine: the log names each step of its encounter with the player's character.
#include "Tests/ProgramRun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

namespace
{
// The position of text in the output at or after from, or npos.
size_t After(const ProgramRun& run, const std::string& text, size_t from)
{
    return from == std::string::npos ? std::string::npos : run.output.find(text, from);
}
} // namespace

// The scorpion patrols, notices the character standing in the meadow, joins the encounter, takes a
// slot around it and strikes with the attack token; stung back with the venom key it is defeated, and
// the respawn manager brings it back once it lies behind the main camera.
TEST(ProgramCreatureTest, TheScorpionTakesASlotStrikesIsDefeatedAndRespawnsBehindTheCamera)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/ScorpionFight.input");
    ASSERT_NE("<missing>", script);
    // The encounter, the defeat and the respawn take about 250 frames of the level.
    const int kFrames = 450;
    ProgramRun run = RunDemo(kFrames, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(kFrames, run.FramesRun()) << run.output;
    EXPECT_TRUE(run.Has("Scorpion: BurrowScorpion patrols the burrow, 100 hit points, notices at 330 cm")) << run.output;
    EXPECT_TRUE(run.Has("in Patrol")) << run.output;
    const size_t player = After(run, "Encounter: player Player1 registered", 0);
    const size_t notice = After(run, "Scorpion: notices Player1", player);
    const size_t joined = After(run, "Encounter: BurrowScorpion joined (1 in the encounter, weight 2)", notice);
    const size_t slot = After(run, "Encounter: BurrowScorpion takes Slot ", joined);
    const size_t token = After(run, "Encounter: BurrowScorpion holds the attack token", slot);
    const size_t strike = After(run, "Encounter: BurrowScorpion attacks with Strike", token);
    const size_t defeated = After(run, "Scorpion: defeated", strike);
    const size_t left = After(run, "Encounter: BurrowScorpion left (0 in the encounter)", defeated);
    const size_t queued = After(run, "Respawn: BurrowScorpion queued, back in 2.0 s", left);
    const size_t respawn = After(run, "Respawn: BurrowScorpion respawns behind the camera", queued);
    const size_t back = After(run, "Scorpion: respawned at ", respawn);
    for (size_t step : {player, notice, joined, slot, token, strike, defeated, left, queued, respawn, back})
        ASSERT_NE(std::string::npos, step) << run.output;
    // Stung three times, by 40 of its 100 hit points each, and only once it had come to strike.
    EXPECT_EQ(std::string::npos, run.output.substr(0, strike).find("stung by Player1")) << run.output;
    EXPECT_NE(std::string::npos, After(run, "Scorpion: stung by Player1, 0 hit points left", strike)) << run.output;
    // Back in the patrol after its respawn.
    EXPECT_NE(std::string::npos, After(run, "in Patrol", back)) << run.output;
}

// The horned lizard by the meadow's edge spurts blood at the scorpion standing in its slot: its kind's
// "BloodSpurt" fires the projectile manager's blood spurt, the arc's ray finds the scorpion's body, and
// the scorpion's own script hears "OnProjectileCollisionDetected" with the projectile. In the same run
// the widow lays its three web traps, widow web spots of the scene, and is refused a fourth.
TEST(ProgramCreatureTest, TheHornedLizardsBloodSpurtHitsTheScorpionAndTheWidowLaysItsThreeWebs)
{
    const std::string script = ReadText(QM_SOURCE_DIR "/Data/Input/ScorpionFight.input");
    ASSERT_NE("<missing>", script);
    ProgramRun run = RunDemo(600, script);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("Lizard: BurrowLizard guards the burrow, spurts blood up to 250 cm")) << run.output;
    const size_t fired = After(run, "Lizard: spurts blood at BurrowScorpion from -100 20 -560", 0);
    const size_t heard = After(run, "Scorpion: hit by a BloodSpurt", fired);
    const size_t hit = After(run, "Projectile BloodSpurt hit BurrowScorpion at ", fired);
    ASSERT_NE(std::string::npos, heard) << run.output;
    ASSERT_NE(std::string::npos, hit) << run.output;
    // Where the scorpion stands in its slot beside the player's character, 70 cm from it.
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(3, sscanf(run.output.c_str() + hit + 44, "%d %d %d", &x, &y, &z)) << run.output.substr(hit, 80);
    EXPECT_NEAR(130, x, 25);
    EXPECT_NEAR(-610, z, 25);
    // Never its shooter. The player's character, which the input walks about beside the scorpion, may
    // step into an arc and take a spurt: that is the game's own physics, not a fault.
    EXPECT_EQ(0u, run.Count("Projectile BloodSpurt hit BurrowLizard")) << run.output;

    // Three webs made by the widow stand in the scene from the start, stored until laid.
    EXPECT_NE(std::string::npos, run.output.find("WidowWebSpotEntity 3")) << run.output;
    size_t laid = 0;
    for (int web = 0; web < 3; ++web)
    {
        SCOPED_TRACE(web);
        laid = After(run, "BlackWidowEntity BurrowWidow: lays web trap " + std::to_string(web) + " at ", laid);
        ASSERT_NE(std::string::npos, laid) << run.output;
        int x = 0, y = 0, z = 0, standing = 0;
        ASSERT_EQ(4, sscanf(run.output.c_str() + laid + 49, "%d %d %d, %d standing", &x, &y, &z, &standing))
            << run.output.substr(laid, 80);
        // Where the widow stands, not at the level's origin.
        EXPECT_NEAR(-350, x, 5);
        EXPECT_NEAR(-400, z, 5);
        EXPECT_EQ(web + 1, standing);
    }
    const size_t refused = After(run, "BlackWidowEntity BurrowWidow: LayWebTrapFailed", laid);
    EXPECT_NE(std::string::npos, After(run, "Widow: no web left to lay", refused)) << run.output;
    EXPECT_EQ(1u, run.Count("BlackWidowEntity BurrowWidow: LayWebTrapFailed")) << run.output;
}
