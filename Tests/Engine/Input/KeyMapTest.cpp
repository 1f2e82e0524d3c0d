/*
 * Checks what key maps answer when there is nothing to read: no binding, no name or no player. The
 * first two cases run the shared neutral checks on a key map, while the player case binds its map
 * first and then passes a null player. The remaining test looks up a debug action in the
 * program-wide registry, whose expected content depends on the build configuration.
 */
#include "Engine/Input/DebugKeyMap.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/PlayerKeyMap.h"
#include "Tests/Engine/Input/KeyMapNeutral.h"

#include <gtest/gtest.h>

namespace
{
using keymaptest::ExpectNeutral;

KeyMap& Unbound()
{
    static KeyMap s_Map("InputMapsTest_Unbound");
    return s_Map;
}

// An unnamed key map, as the optimised configuration makes every debug action.
class InertKeyMap : public KeyMap
{
public:
    InertKeyMap() : KeyMap() {}
};
} // namespace

TEST(KeyMapTest, AnActionWithoutBindingsAnswersNothing)
{
    // 0 and 3 are the ends of the index range; -1 and 4 lie just outside it and must be answered
    // the same way.
    for (int index : {-1, 0, 3, 4})
        ExpectNeutral(Unbound(), VIDevice_Any, index, "unbound");
}

TEST(KeyMapTest, AnInertKeyMapIsNeitherNamedNorRegistered)
{
    int count = KeyMappings::Instance()->GetNumKeyMaps();
    InertKeyMap inert;
    EXPECT_EQ(nullptr, inert.GetEventName());
    EXPECT_EQ(count, KeyMappings::Instance()->GetNumKeyMaps());
    ExpectNeutral(inert, VIDevice_Any, 0, "inert");
}

TEST(KeyMapTest, DebugKeyMapsAreRegisteredInTheDebugConfiguration)
{
#if defined(QM_OPTIMIZED_BUILD)
    EXPECT_EQ(nullptr, KeyMappings::Instance()->FindKeyMapAction("NextDebugPage"));
#else
    ASSERT_NE(nullptr, KeyMappings::Instance()->FindKeyMapAction("NextDebugPage"));
    // The lookup ignores case, but the key map found keeps the spelling it was registered with.
    EXPECT_STREQ("NextDebugPage", KeyMappings::Instance()->FindKeyMapAction("nextdebugpage")->GetEventName());
#endif
}

// Without a player there is no remote to read.
TEST(KeyMapTest, PlayerQueriesWithoutAPlayerAnswerNothing)
{
    static PlayerKeyMap s_Map("InputMapsTest_PlayerMap");
    // Index -1 binds all indices, so the zeros below come from the null player and not from a lack
    // of bindings.
    ASSERT_EQ(1, s_Map.Bind(VIDevice_Joystick, -1, VIJoystick_Button1, 0));
    Vector2RingBufferItem points[2];
    EXPECT_EQ(0, s_Map.WasKeyPressed(nullptr));
    EXPECT_EQ(0, s_Map.IsKeyDown(nullptr));
    EXPECT_EQ(0.0f, s_Map.GetAnalogValue(VIAxis_X, nullptr));
    EXPECT_EQ(0, s_Map.GetPointerScreenPos(nullptr, points, 2, 1));
}
