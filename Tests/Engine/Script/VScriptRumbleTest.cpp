// The visual scripts' rumble through a live input manager: two parameters give intensity and
// duration, any other count rumbles at full strength for a second.
#include "Engine/Core/Core.h"
#include "Engine/Script/VScript.h"
#include "Tests/Engine/Input/InputTestFixture.h"

#include "../../../Tools/bxml/VScriptText.h"

#include <string>
#include <vector>

namespace
{
// Compiles one-element scripts that call ControllerRumble, runs them against the input fixture's
// manager and asks that manager whether the small shaker is still going. SetUp hands the manager
// to Core before the script system starts, and TearDown undoes the steps in reverse, so Core is
// not left pointing at a manager the base fixture has finished with. Rumble starts the effect,
// Frame moves time on and Shaking reads the outcome.
class VScriptRumbleTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Core::SetInputManager(m_pManager);
        VScript::VScript::InitializeSystem();
    }
    void TearDown() override
    {
        m_Script.UnInitialize();
        VScript::VScript::UnInitializeSystem();
        Core::SetInputManager(nullptr);
        InputTest::TearDown();
    }

    void Rumble(const std::string& vars)
    {
        std::vector<unsigned char> blob;
        std::string                error;
        ASSERT_TRUE(vscripttext::Compile("global 1 ControllerRumble\n" + vars, &blob, &error)) << error;
        ASSERT_EQ(1, m_Script.Initialize(blob.data(), blob.size()));
        m_Script.GetElement(1)->Execute();
        // The script is gone before any frame passes, so the effect's end rests with the input
        // manager, not with the script.
        m_Script.UnInitialize();
    }

    bool Shaking() { return m_pManager->IsForceEffectRunning(VIDevice_Joystick, 0, VIForceEffect_SmallShaker) != 0; }

    VScript::VScript m_Script;
};

TEST_F(VScriptRumbleTest, TwoParametersSetTheTimeOtherCountsRumbleForASecond)
{
    struct Case
    {
        const char* pVars;
        bool        shakingAfterHalfASecond;
    };
    const Case kCases[] = {
        {"var 1 float local 0.5\nvar 2 float local 0.2\n", false},
        {"var 1 float local 0.5\nvar 2 float local 3\n", true},
        // Three parameters: the defaults, 1.0 for 1.0 s, whatever they say.
        {"var 1 float local 0.5\nvar 2 float local 0.2\nvar 3 float local 0\n", true},
        {"", true},
    };
    for (const Case& c : kCases)
    {
        Rumble(c.pVars);
        EXPECT_TRUE(Shaking()) << c.pVars;
        // Fifteen frames make the half second: the 0.2 s rumble is over by then, the 3 s one and
        // the 1.0 s default are not.
        for (int i = 0; i < 15; ++i)
            Frame(Sample());
        EXPECT_EQ(c.shakingAfterHalfASecond, Shaking()) << c.pVars;
        m_pManager->StopAllForceEffects();
    }
    // The default second runs out.
    Rumble("");
    for (int i = 0; i < 40; ++i)
        Frame(Sample());
    EXPECT_FALSE(Shaking());
}
} // namespace
