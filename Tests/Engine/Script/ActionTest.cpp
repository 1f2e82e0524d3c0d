/*
 * Checks that script actions are created by type name, read from XML lists, copied and executed.
 * ReadActions turns XML text into actions through the engine's own list reader, which depends on
 * the types the fixture has registered. The camera shake tests then compare a copy's values with
 * the data, while the Lua test runs a copied action and looks at global variables that its script
 * leaves in the VM. Unknown types are expected to be reported by an assert and passed over.
 */
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Script/ActionTypeRegistrar.h"
#include "Engine/Script/LuaAction.h"
#include "Engine/Script/PerlinCameraShakeAction.h"
#include "Engine/Script/ScreenCameraShakeAction.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <memory>

namespace
{
// An action list as the animation trees carry it, read with the engine's list reader.
std::vector<std::unique_ptr<Action>> ReadActions(const std::string& items)
{
    // The reader looks for a list object by name, so the items are wrapped in one called Actions
    // below the root tag.
    std::string text = "<?xml version=\"1.0\"?>\n<Doc><_Object name=\"Actions\" "
                       "type=\"System.Collections.IEnumerable\">" +
                       items + "</_Object></Doc>\n";
    XMLBuilder  builder;
    std::string error;
    // An ASSERT macro returns without a value, which a function returning a vector does not allow,
    // so a parse error is recorded and reading goes on.
    EXPECT_TRUE(TextXML::Parse(text, "actions", &builder, &error)) << error;
    builder.SetCurrentTag(builder.GetRootTag());
    ContainerList<Action*> list(4, -1, 2147483647);
    ObjectUtil::GetActionList(&builder, "Actions", &list);
    std::vector<std::unique_ptr<Action>> actions;
    // The actions move into unique_ptrs, so the caller of ReadActions owns them.
    for (int i = 0; i < list.GetSize(); ++i)
        actions.emplace_back(list.Get(i));
    return actions;
}

// The values all differ from one another, apart from the unused fourth vector components, so a
// field read into the wrong place shows.
const char kPerlin[] = "<_Object name=\"Element\" type=\"VX.Data.PerlinCameraShakeActionData\">"
                       "<_Object:vector name=\"LookScale\" type=\"Microsoft.DirectX.Vector3\">1 2 3 0</_Object:vector>"
                       "<_Object:vector name=\"PosScale\" type=\"Microsoft.DirectX.Vector3\">4 5 6 0</_Object:vector>"
                       "<_Object:float name=\"Speed\" type=\"System.Single\">2.5</_Object:float>"
                       "<_Object:float name=\"Time\" type=\"System.Single\">0.75</_Object:float>"
                       "<_Object:int name=\"Viewport\" type=\"System.Int32\">3</_Object:int></_Object>";
const char kScreen[] = "<_Object name=\"Element\" type=\"VX.Data.ScreenCameraShakeActionData\">"
                       "<_Object:float name=\"Time\" type=\"System.Single\">1.5</_Object:float></_Object>";
const char kUnknown[] = "<_Object name=\"Element\" type=\"VX.Data.NoSuchActionData\"/>";

class ActionTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, so the script environment is there before the types are
        // registered.
        ScriptFixture::SetUp();
        RegisterActionTypes();
        RegisterActionTypes(); // a second start-up registers nothing twice
    }
};
} // namespace

TEST_F(ActionTest, TheKindsCarryTheirIdsInOrderAndAreMadeByName)
{
    // Ids run from 1 to 3, and an action made by name reports the same number through GetType.
    EXPECT_EQ(1u, PerlinCameraShakeAction::Type.Id);
    EXPECT_EQ(2u, ScreenCameraShakeAction::Type.Id);
    EXPECT_EQ(3u, LuaAction::Type.Id);
    struct Case
    {
        const char*  name;
        unsigned int type;
    };
    const Case cases[] = {{"VX.Data.PerlinCameraShakeActionData", 1},
                          {"VX.Data.ScreenCameraShakeActionData", 2},
                          {"VX.Data.LuaActionData", 3}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Action> pAction(CreateAction(c.name));
        ASSERT_NE(nullptr, pAction) << c.name;
        EXPECT_EQ(c.type, pAction->GetType());
    }
    // The capture starts after the known names have been made, so its single report belongs to the
    // unknown one.
    DebugTesting::AssertCapture asserts;
    EXPECT_EQ(nullptr, CreateAction("VX.Data.NoSuchActionData"));
    ASSERT_EQ(1u, asserts.GetCount());
    EXPECT_EQ("Unknown object type passed to action factory (VX.Data.NoSuchActionData).", asserts.GetReports()[0].message);
}

TEST_F(ActionTest, AListSkipsKindsNobodyKnowsAndCopiesKeepEveryValue)
{
    DebugTesting::AssertCapture          asserts;
    std::vector<std::unique_ptr<Action>> actions = ReadActions(std::string(kPerlin) + kUnknown + kScreen);
    // Three elements go in with the unknown one in the middle: it costs one report, and the
    // element behind it is still read.
    ASSERT_EQ(2u, actions.size());
    EXPECT_EQ(1u, asserts.GetCount());

    PerlinCameraShakeAction* pPerlin = static_cast<PerlinCameraShakeAction*>(actions[0].get());
    std::unique_ptr<Action>  copy(pPerlin->Copy());
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(pPerlin, copy.get());
    EXPECT_EQ(1u, copy->GetType());
    PerlinCameraShakeAction* pCopy = static_cast<PerlinCameraShakeAction*>(copy.get());
    EXPECT_EQ(3, pCopy->GetViewport());
    EXPECT_FLOAT_EQ(2.0f, pCopy->GetLookScale().GetY());
    EXPECT_FLOAT_EQ(6.0f, pCopy->GetPosScale().GetZ());
    EXPECT_FLOAT_EQ(2.5f, pCopy->GetSpeed());
    EXPECT_FLOAT_EQ(0.75f, pCopy->GetTime());

    ScreenCameraShakeAction* pScreen = static_cast<ScreenCameraShakeAction*>(actions[1].get());
    EXPECT_EQ(0, pScreen->GetViewport()); // absent in the data: the reader's default
    EXPECT_FLOAT_EQ(1.5f, pScreen->GetTime());
    EXPECT_EQ(-1, ScreenCameraShakeAction().GetViewport()); // until read
    // No main camera in this scene: the shake is reported and nothing else happens.
    pScreen->Execute();
}

TEST_F(ActionTest, ALuaActionRunsItsFunctionForTheEntityAndItsChunkWithout)
{
    // pcall yields false when GetCurrentEntity fails, so the flags become 1 with a current entity
    // and 0 without. Hit does not exist until the chunk has run once.
    Script("ActionScript", "chunkSawContext = pcall(Engine.GetCurrentEntity) and 1 or 0\n"
                           "runs = (runs or 0) + 1\n"
                           "function Hit() functionSawContext = pcall(Engine.GetCurrentEntity) and 1 or 0 end\n");
    struct Case
    {
        const char* function;
        double      chunkSawContext;
        double      functionSawContext;
    };
    // With no function name the chunk itself runs with the entity, and the function's flag stays
    // nil, which Number returns as -999. With Hit, the chunk runs without an entity to define the
    // function, and then Hit runs with one.
    const Case cases[] = {{"", 1, -999}, {"Hit", 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        // Both flags are cleared so that a result of the previous case cannot pass for one of this
        // case.
        m_pVM->ExecuteString("chunkSawContext = nil functionSawContext = nil");
        std::string item = "<_Object name=\"Element\" type=\"VX.Data.LuaActionData\">"
                           "<_Object name=\"LuaAsset\" type=\"VX.Utility.IntermediateAsset\">ActionScript.lua</_Object>"
                           "<_Object name=\"FunctionName\" type=\"System.String\">" +
                           std::string(c.function) + "</_Object></_Object>";
        std::vector<std::unique_ptr<Action>> actions = ReadActions(item);
        ASSERT_EQ(1u, actions.size());
        // Running the copy shows that the asset and the function name were copied along.
        std::unique_ptr<Action> copy(actions[0]->Copy());
        copy->Execute();
        EXPECT_EQ(c.chunkSawContext, Number("chunkSawContext"));
        EXPECT_EQ(c.functionSawContext, Number("functionSawContext"));
        // The context pushed for the run has to be popped again, or later scripts would see a
        // stale entity.
        EXPECT_EQ(0, m_pVM->GetLuaContextDepth());
    }
    // Without an asset nothing runs.
    LuaAction empty;
    empty.Execute();
    // runs is not cleared between the cases: one chunk run in each makes 2, and the empty action
    // adds nothing.
    EXPECT_EQ(2.0, Number("runs"));
}
