/*
 * Checks the Lua module `Engine` from both sides: scripts run through Eval as a setup and an
 * expression, the expression's text is compared with the expected one, and where a call changes an
 * engine object the test also reads that object in C++. Entities reach scripts through a pushed
 * context, whose entity handle is what Engine.GetCurrentEntity gives, and the cast functions turn
 * that handle into typed objects. A context has to be pushed before such a script runs and popped
 * while the objects behind it still exist. Script globals stay between Eval calls, so later cases
 * may build on earlier ones. Managers, locks and worlds that a test swaps in are taken out again
 * at its end.
 */
#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Audio/VideoEntity.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Cameras/CutCamera.h"
#include "Engine/Core/Core.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Math/Volume.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/PlayerKeyMap.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/Input/Player.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/LuaContext.h"
#include "Host/Lua/Lua.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/WPADHost.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Input/InputClock.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"
#include "Tests/Engine/UI/IconTestSupport.h"

#include <memory>
#include <string>
#include <utility>
#include <stdio.h>
#include <string.h>

namespace
{
// Adds nothing of its own: the VM pointer m_pVM and Eval come from ScriptFixture, and the derived
// name only gives these tests a suite of their own.
class EngineModuleTest : public scripttest::ScriptFixture
{
};

// One row of a script table. The rows of a table run in order, and unless the loop restarts the VM
// a row sees the globals that earlier rows assigned, so moving a row can change its result.
struct EvalCase
{
    // Lua statements run before the expression, empty when none are needed. Names assigned without
    // `local` are globals, which is how the expression gets at them.
    const char* setup;
    // A single Lua expression. The form select(2, pcall(f, ...)) drops pcall's success flag,
    // leaving the error text when f raises and f's first result when it does not. Extra
    // parentheses, as in (swig_type(1)), cut a call down to one value.
    const char* expression;
    // The expression's value as text, so numbers and booleans are written the way Lua prints them:
    // 2, -65536, true, nil. An error text has to match to its closing newline where it has one.
    const char* expected;
};

// Module and class tables, conversions, ownership and the error texts.
const EvalCase kRules[] = {
    {"", "swig_type(Engine.Vector(1, 2, 3))", "_p_Vector"},
    {"", "swig_type(Engine.new_Vector(1, 2, 3))", "_p_Vector"},
    {"", "Engine.Vector(1, 2, 3):GetY()", "2"},
    {"", "Engine.Vector_GetZ(Engine.Vector(1, 2, 3))", "3"},
    {"", "select(2, pcall(Engine.Vector_GetX, nil))", "Error in Vector_GetX, expected a Vector * at argument number 1\n"},
    {"", "select(2, pcall(Engine.Vector_GetX, Engine.Matrix()))",
     "Error in Vector_GetX, expected a Vector * at argument number 1\n"},
    {"", "select(2, pcall(Engine.Add, Engine.Vector(), Engine.Vector(), {}))",
     "Error in Add, expected a Vector * at argument number 3\n"},
    {"", "select(2, pcall(Engine.new_Vector, 1, 2))", "No matching function for overloaded 'new_Vector'"},
    {"", "select(2, pcall(Engine.new_Matrix, 1, 2, 3, 4, 5))", "No matching function for overloaded 'new_Matrix'"},
    {"", "select(2, pcall(Engine.Rotate, Engine.Vector(), Engine.Vector()))",
     "No matching function for overloaded 'Rotate'"},
    {"", "select(2, pcall(Engine.GetRegistryInt))", "No matching function for overloaded 'GetRegistryInt'"},
    // A script cannot add keys to the module or assign its variables; raw fields are plain fields.
    {"Engine.Foo = 1", "Engine.Foo", "nil"},
    {"Engine.MarkerEntity_Type = 1", "swig_type(Engine.MarkerEntity_Type)", "_p_EntityTypeDefinitionTMarkerEntity_t"},
    {"Engine.GetPlayer = function() return 'mine' end", "Engine.GetPlayer()", "mine"},
    {"", "Engine.MarkerEntity_Type.Id == Engine.MarkerEntity_Type_get().Id", "true"},
    {"local t = Engine.MarkerEntity_Type t.Id = 12345", "Engine.MarkerEntity_Type.Id ~= 12345", "true"},
    {"local v = Engine.Vector() v.Nothing = 3", "Engine.Vector().Nothing", "nil"},
    // Number, int and bool conversions.
    {"v = Engine.Vector(0, 0, 0) v:SetX('2.5')", "v:GetX()", "2.5"},
    {"v = Engine.Vector(1, 1, 1) v:SetX({})", "v:GetX()", "0"},
    {"v = Engine.Vector(1, 1, 1) v:SetX(nil)", "v:GetX()", "0"},
    {"", "Engine.MakeARGB(255, 255, 0, 0)", "-65536"},
    {"", "Engine.MakeARGB(0, 255, 255, 255)", "16777215"},
    {"", "Engine.MakeARGB(256, 1, 0, 0)", "65536"},
    {"", "Engine.MakeARGB(2.9, -2.9, 0, 0)", "50200576"},
    // Constants.
    {"", "Engine.CameraType_Climb", "7"},
    {"", "Engine.BlendType_Linear", "2"},
    {"", "Engine.VIDirection_OutDownRight", "42"},
    {"", "Engine.VIDirection_Invalid", "-1"},
    {"", "Engine.TraversableType_AIOnly", "32"},
    // Handles compare by object and type, not by Lua identity.
    {"v = Engine.Vector()", "swig_equals(v, v)", "true"},
    {"", "swig_equals(Engine.Vector(), Engine.Vector())", "false"},
    {"", "(swig_equals(1, 2))", "nil"},
    {"", "(swig_type(1))", "nil"},
    // Destruction: the handle forgets its object and every later use is refused.
    // A deleted object is not read again: its handle says so.
    {"v = Engine.Vector(1, 2, 3) Engine.delete_Vector(v)", "select(2, pcall(v.GetX, v))",
     "Error in Vector_GetX, the Vector * at argument number 1 has been deleted\n"},
    // Userdata the module did not make is never read as a handle.
    {"", "(swig_type(newproxy()))", "nil"},
    {"", "select(2, pcall(Engine.Vector_GetX, newproxy()))",
     "Error in Vector_GetX, expected a Vector * at argument number 1\n"},
    {"local p = newproxy(true) for k, v in pairs(getmetatable(Engine.Vector())) do getmetatable(p)[k] = v end collectgarbage()",
     "select(2, pcall(function() return p:GetX() end))", "Error in Vector_GetX, expected a Vector * at argument number 1\n"},
    // Value classes and the arithmetic.
    {"m = Engine.Matrix(Engine.Vector(1, 2, 3)) t = Engine.Vector() m:GetTranslation(t)", "t:GetZ()", "3"},
    {"m = Engine.Matrix() t = Engine.Vector(5, 5, 5) m:GetTranslation(t)", "t:GetX()", "0"},
    {"c = Engine.Vector() Engine.CrossProduct(c, Engine.Vector(1, 0, 0), Engine.Vector(0, 1, 0))", "c:GetZ()", "1"},
    {"", "Engine.DotProduct(Engine.Vector(1, 2, 3), Engine.Vector(4, 5, 6))", "32"},
    {"c = Engine.Vector(9, 9, 9) Engine.Normalize(c, Engine.Vector(0, 0, 0))", "c:GetX()", "0"},
    {"c = Engine.Vector(1, 2, 3) Engine.Add(c, c, c)", "c:GetZ()", "6"},
    {"", "Engine.Vector(1, 2, 3):IsApproximatelyEqualTo(Engine.Vector(1, 2, 3), 0)", "true"},
    {"", "Engine.Vector(1, 2, 3):IsApproximatelyEqualTo(Engine.Vector(1, 2, 3.5), 0.4)", "false"},
    {"", "Engine.EntityID():Compare(Engine.EntityID())", "true"},
    // A spline made by a script is empty, and reading past its vertices is refused.
    {"", "Engine.Spline():GetNumVertices()", "0"},
    {"s = Engine.new_Spline()", "s:GetClosestVertexIndex(Engine.Vector(1, 2, 3))", "0"},
    {"s = Engine.Spline()", "select(2, pcall(s.GetVertex, s, 0, Engine.Vector())) ~= nil", "true"},
    {"s = Engine.Spline()", "select(2, pcall(s.InterpolatePoint, s, -1, 0.5, Engine.Vector())) ~= nil", "true"},
    {"s = Engine.Spline() o = Engine.Vector(4, 5, 6) s:GetClosestPoint(Engine.Vector(), o)", "o:GetY()", "5"},
    {"", "select(2, pcall(Engine.DebugGraphics_RenderCircle, nil, Engine.Vector()))",
     "No matching function for overloaded 'DebugGraphics_RenderCircle'"},
    // The registry, read through paths and through handles.
    {"", "Engine.GetRegistryInt('LuaVM\\\\StepSize')", "50"},
    // The editor link's settings and the scripts' own bounds are not the scripts' to change.
    {"Engine.SetRegistryValueString(Engine.GetRegistry():GetHandle('\\\\Debug\\\\ToolsHostname'), '::1')",
     "Engine.GetRegistryHandleString(Engine.GetRegistry():GetHandle('Debug\\\\ToolsHostname'))", "127.0.0.1"},
    {"Engine.SetRegistryValueInt(Engine.GetRegistry():GetHandle('Debug\\\\ToolsPort'), 1)",
     "Engine.GetRegistryInt('Debug\\\\ToolsPort')", "0"},
    {"Engine.SetRegistryValueInt(Engine.GetRegistry():GetHandle('LuaVM\\\\MaxInstructionsPerCall'), 0)",
     "Engine.GetRegistryInt('LuaVM\\\\MaxInstructionsPerCall')", "20000000"},
    {"", "Engine.GetRegistryHandleInt(Engine.GetRegistry():GetHandle('LuaVM\\\\StepSize'))", "50"},
    {"", "Engine.GetRegistryBool('LuaVM\\\\RequestFullCollection', true)", "false"},
    {"", "select(2, pcall(Engine.GetRegistry().GetHandle, Engine.GetRegistry()))",
     "No matching function for overloaded 'Registry_GetHandle'"},
};

// Walks the rule table above with a new VM for each row. The MakeARGB rows show the integer
// conversion: 2.9 and -2.9 lose their fractions to give 2 and -2, each part keeps its low eight
// bits (2 and 254), and 2 * 16777216 + 254 * 65536 is 50200576. The same masking turns an alpha of
// 256 into 0, and a full alpha makes the signed result negative.
TEST_F(EngineModuleTest, ScriptsSeeTheModuleByItsRules)
{
    // The pointers in a row are string literals, so taking each row by reference is enough and
    // nothing needs freeing.
    for (const EvalCase& c : kRules)
    {
        // Restarting the VM keeps the rows apart. One row replaces Engine.GetPlayer with its own
        // function and others leave globals such as v, m and c behind, and a row that passed only
        // because of those would prove nothing.
        m_pVM->UnInitialize();
        m_pVM->Initialize();
        // All rows fail on this one source line, so the message carries the setup and the
        // expression to tell which row it was.
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.setup << " | " << c.expression;
    }
}

// Covers the two ways to ask for a registry value that is not there: by path with or without a
// default, which reports, and by handle with the second argument false, which stays quiet.
TEST_F(EngineModuleTest, MissingRegistryValuesGiveTheDefaultAfterTheReport)
{
    // Collects debug reports while it is in scope, so that the ones expected here can be counted.
    DebugTesting::AssertCapture asserts;
    // The caller's default comes back when one is given; the next call leaves it out and gets 0.
    // Each of the two calls adds one report.
    EXPECT_EQ("7", Eval("", "Engine.GetRegistryInt('No\\\\Such', 7)"));
    EXPECT_EQ("0", Eval("", "Engine.GetRegistryInt('No\\\\Such')"));
    EXPECT_EQ(2u, asserts.GetCount());
    // Passing false asks for a handle without complaint: the answer is nil and the count checked
    // next is still 2.
    EXPECT_EQ("nil", Eval("", "Engine.GetRegistry():GetHandle('No\\\\Such', false)"));
    EXPECT_EQ(2u, asserts.GetCount());
}

// Follows one argument list through its life: cleared, filled, read back in the order of filling,
// then reset to empty.
TEST_F(EngineModuleTest, EventArgumentsAreBuiltAndReadFromScripts)
{
    // A plain context is enough here, since the send arguments do not depend on an entity. One has
    // to be pushed all the same, because without any context GetSendEventArgs raises an error.
    LuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    // ClearArgs comes first so that the size counts just the three values added here. The list is
    // kept in the global a for the next two checks.
    EXPECT_EQ("48", Eval("a = Engine.GetSendEventArgs() a:ClearArgs() a:AddInt(7.9) a:AddString('x') "
                         "a:AddVector(Engine.Vector(1, 2, 3))",
                         "a:GetArgsSize()"));
    // BeginRead puts the reading position at the start, and the getters then have to be called in
    // the order the values were added: int, string, vector. The int went in as 7.9 and comes out
    // as 7, so the fraction is lost on the way.
    EXPECT_EQ("7 x 2", Eval("a:BeginRead()", "a:GetInt() .. ' ' .. a:GetString() .. ' ' .. a:GetVector():GetY()"));
    EXPECT_EQ("0", Eval("a:Reset()", "a:GetArgsSize()"));
    // The context is a local of this test and the VM would otherwise still have it on its stack
    // after the test returns.
    m_pVM->PopLuaContext();
}

// Takes one entity from its handle through the casts to method calls, then empties the handle
// under the script's objects. The globals h, e and m made by the first checks are used to the end,
// so the order of the checks matters.
TEST_F(EngineModuleTest, EntitiesAreCastThroughTheirHandlesAndCheckedOnEveryUse)
{
    MarkerEntity marker;
    // The handle is filled by hand and has no scene behind it. That lets the test empty it later
    // and so play the part of an entity being unloaded.
    EntityHandle handle(EntityID::m_Empty);
    handle.m_pEntity = &marker;
    ActionLuaContext context;
    // GetCurrentEntity reads the handle from the context on top of the VM's stack, so this has to
    // be set before a script asks for it.
    context.SetEntityHandle(&handle);
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));

    // The result of the cast names the class asked for, not the class of the object: the same
    // marker is an Entity through e and a MarkerEntity through m.
    EXPECT_EQ("_p_Entity", Eval("h = Engine.GetCurrentEntity() e = Engine.CastToEntity(h)", "swig_type(e)"));
    EXPECT_EQ("_p_MarkerEntity", Eval("m = Engine.CastToMarkerEntity(h)", "swig_type(m)"));
    EXPECT_EQ("true", Eval("", "m:IsTypeOf(Engine.MarkerEntity_Type.Id)"));
    EXPECT_EQ("true", Eval("", "Engine.IsTypeOf(h, Engine.MarkerEntity_Type.Id)"));
    // The type test looks at the object itself. The entity behind e is a marker, which is no
    // model, so the answer is false even though e is held only as an Entity.
    EXPECT_EQ("false", Eval("", "e:IsTypeOf(Engine.ModelEntity_Type.Id)"));
    // Two handles of one entity: different Lua values, the same entity.
    EXPECT_EQ("false true", Eval("h2 = Engine.GetCurrentEntity()",
                                 "tostring(h == h2) .. ' ' .. tostring(Engine.IsSameEntityHandle(h, h2))"));
    // A marker handle goes where an entity is expected; an entity handle is refused where a marker is.
    EXPECT_EQ("true", Eval("", "Engine.Entity_IsEnabled(m) ~= nil"));
    // Argument numbers in the errors count the object as number 1, so the nil that a script sees
    // as the first argument after the colon is number 2.
    EXPECT_EQ("Error in Entity_GetPosition, expected a Vector * at argument number 2\n",
              Eval("", "select(2, pcall(m.GetPosition, m, nil))"));
    // Writes the proposed position through one vector and reads it into another, so the 3 can only
    // have come by way of the entity.
    EXPECT_EQ("3", Eval("p = Engine.Vector(1, 2, 3) m:SetProposedPosition(p) q = Engine.Vector() "
                        "m:GetProposedPosition(q)",
                        "q:GetZ()"));
    {
        // Both casts below fail and report it. The capture has its own block so that it ends
        // before the handle is emptied.
        DebugTesting::AssertCapture asserts;
        EXPECT_EQ("nil", Eval("", "Engine.CastToModelEntity(h)"));
        EXPECT_EQ("nil", Eval("", "Engine.CastToCameraBehaviorEntity(h)"));
        // The lower bound leaves room for a cast that reports more than once; what counts is that
        // neither failure went by in silence.
        EXPECT_GE(asserts.GetCount(), 2u);
    }
    // The entity leaves its handle: objects reached before are refused, not read.
    handle.m_pEntity = nullptr;
    // Only a part of the text is looked for. The object e was made while the handle was full, so
    // the check has to happen when the method is called and not just when the cast is made.
    EXPECT_NE(std::string::npos, Eval("", "select(2, pcall(e.GetName, e))").find("no longer loaded"));
    // A new cast on the emptied handle gives nil, whereas an object cast earlier raises an error
    // when it is used.
    EXPECT_EQ("nil", Eval("", "Engine.CastToEntity(h)"));
    m_pVM->PopLuaContext();
}

// Queues command names that Lua joins at run time and then forces a collection, so the queue
// cannot lean on the script's strings to stay alive.
TEST_F(EngineModuleTest, ScriptCommandTextsOutliveTheirStringsInThePlayersQueue)
{
    Player player;
    // The player gets its human index here, and the scripts below find it by that number.
    player.Initialize(PlayerHuman, nullptr);
    // A setup prefix that fetches the player again for each Eval, so no check depends on p being
    // left over from another.
    const std::string get = "p = Engine.GetPlayer(" + std::to_string(player.GetHumanPlayerIndex()) + ") ";
    // Two peeks and the first get give the same name, so peeking removes nothing. The next get
    // gives Bx, which shows first in, first out, and a get on the empty queue gives nil, hence the
    // tostring.
    EXPECT_EQ("JumpA JumpA JumpA Bx nil",
              Eval(get + "p:EnqueueCommand('Jump' .. 'A') p:EnqueueCommand('B' .. 'x') collectgarbage()",
                   "p:PeekNextCommand() .. ' ' .. p:PeekNextCommand() .. ' ' .. p:GetNextCommand() .. ' ' .. "
                   "p:GetNextCommand() .. ' ' .. tostring(p:GetNextCommand())"));
    // Clearing drops a command that was never taken, so the get after it finds nothing.
    EXPECT_EQ("nil", Eval(get + "p:EnqueueCommand('Run' .. 1) p:ClearCommandQueue() collectgarbage()",
                          "p:GetNextCommand()"));
    // Only the word Human comes from the player; the text before it is a literal in the
    // expression.
    EXPECT_EQ("Scripted-less Human", Eval(get, "'Scripted-less ' .. p:GetPlayerTypeString()"));
    // A method called through an object is reported under its full name with the class in front,
    // here Player_SetDesiredLook.
    EXPECT_EQ("No matching function for overloaded 'Player_SetDesiredLook'",
              Eval(get, "select(2, pcall(p.SetDesiredLook, p))"));
    // The count of arguments is right here, so the complaint is about the type: a matrix where the
    // vector to be filled should be.
    EXPECT_EQ("Error in Player_GetCurrentLook, expected a Vector * at argument number 2\n",
              Eval(get, "select(2, pcall(p.GetCurrentLook, p, Engine.Matrix()))"));
    // An action that no key map has reads as released.
    EXPECT_EQ("false 0", Eval(get, "tostring(Engine.GetPlayerKeyDown('NoSuchAction', p)) .. ' ' .. "
                                   "Engine.GetPlayerAnalogValueX('NoSuchAction', p)"));
}

// Separates two failures: a context of the wrong kind is reported and gives nil, while no context
// at all raises a Lua error.
TEST_F(EngineModuleTest, ContextFunctionsOutsideTheirContextReportAndGiveNil)
{
    // A base LuaContext, which carries no state machine, character or entity for the three
    // functions to find.
    LuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    DebugTesting::AssertCapture asserts;
    EXPECT_EQ("nil", Eval("", "Engine.GetCurrentStateMachine()"));
    EXPECT_EQ("nil", Eval("", "Engine.GetCurrentCharacterHandle()"));
    EXPECT_EQ("nil", Eval("", "Engine.GetCurrentEntity()"));
    // An ASSERT, not an EXPECT, because the next line reads the first report and must not run when
    // there is none.
    ASSERT_EQ(3u, asserts.GetCount());
    EXPECT_EQ("Invalid lua context cast", asserts.GetReports()[0].message);
    m_pVM->PopLuaContext();
    // The stack is empty after the pop, so pcall catches an error here in place of a nil result.
    EXPECT_NE(std::string::npos, Eval("", "select(2, pcall(Engine.GetSendEventArgs))").find("no script context"));
}

// Runs a table of cases with `entity` as the current entity of an action context; setups see it as h.
class EntityCases
{
public:
    // Fills the handle first, gives it to the context and pushes the context last, so that the VM
    // does not see a context without its entity. The entity stays the caller's: it has to be
    // declared before this object, so that it is destroyed after it.
    EntityCases(EngineModuleTest* pTest, Entity* pEntity) : m_Handle(EntityID::m_Empty)
    {
        m_Handle.m_pEntity = pEntity;
        m_Context.SetEntityHandle(&m_Handle);
        // LuaVM is reached through its singleton here, and the result is kept because both the
        // destructor and IsReady need it.
        m_Pushed = LuaVM::GetInstance()->PushLuaContext(&m_Context);
        (void)pTest;
    }
    // Pops before the members go, since the context on the VM's stack is one of them. A push that
    // failed is not popped, as that would take away somebody else's context.
    ~EntityCases()
    {
        if (m_Pushed)
            LuaVM::GetInstance()->PopLuaContext();
    }
    // Tests assert this before they run a script, because GetCurrentEntity would otherwise fail in
    // ways that have nothing to do with the case at hand.
    bool IsReady() const { return m_Pushed; }

private:
    // Declared before the context that points to it, so it is also destroyed after it.
    EntityHandle     m_Handle;
    ActionLuaContext m_Context;
    bool             m_Pushed;
};

// The handle of a model seen as an animated model, the way the handles of its derived classes are.
int AsAnimated(lua_State* L)
{
    // A value that is not a handle gives null, and the function then returns no results, which a
    // Lua assignment turns into nil.
    BindHandle* pHandle = Binding::ToHandle(L, 1);
    if (pHandle == nullptr)
        return 0;
    // The accepts list of a type names the handle types that may stand in for it and ends with a
    // null pointer. The search starts from the model's type, since AnimatedModelEntity is accepted
    // wherever a ModelEntity is.
    for (const BindType** ppType = pHandle->type->accepts; *ppType != nullptr; ++ppType)
    {
        // Types are matched by their text, so this name has to be the same as the one swig_type
        // prints.
        if (strcmp((*ppType)->name, "_p_AnimatedModelEntity") != 0)
            continue;
        // The new handle points at the same object. The last argument is 0, as for the engine's
        // own volume further down, so the script does not own the entity and cannot destroy it.
        BindHandle* pAnimated = Binding::PushObject(L, pHandle->ptr, const_cast<BindType*>(*ppType), 0);
        // PushObject is given only the object and its type, so the auxiliary pointer of the source
        // handle has to be copied over for the two handles to agree.
        if (pAnimated != nullptr)
            pAnimated->pAux = pHandle->pAux;
        // A Lua C function returns the number of results it leaves on the stack: here the one new
        // handle.
        return 1;
    }
    // The type has no animated entry in its list, so there is nothing to hand back and the script
    // sees nil.
    return 0;
}

// Records the switches a script asks for.
class FakeCamera : public CameraBehaviorEntity
{
public:
    // Answers from the recorded type, so that a script can read back what it has just switched to.
    CameraType GetCurrentBehavior() const override { return (CameraType)m_Current; }
    // Stands in for the real switch: it keeps the arguments as the binding passed them and gives
    // back a prepared answer. Nothing is checked here, so a type the binding should refuse would
    // show up in m_Current.
    int        SetCurrentBehavior(int type, int reset, CameraBlendType blend, float rate) override
    {
        // The old type has to be saved before it is overwritten, or a later restore would return
        // to the type already current.
        m_Previous = m_Current;
        m_Current = type;
        m_Reset = reset;
        m_Blend = blend;
        m_Rate = rate;
        return m_Answer;
    }
    // Restoring is a switch to the previous type, and so it swaps the two: from current 2 and
    // previous 7 it leaves current 7 and previous 2. The type is passed by value, so m_Previous
    // may change during the call.
    int RestorePreviousBehavior(int reset, CameraBlendType blend, float rate) override
    {
        return SetCurrentBehavior(m_Previous, reset, blend, rate);
    }

    int             m_Current = 1;
    int             m_Previous = 1;
    // Starts at -1, as the rate does, since no case expects that: a switch that did not reach the
    // fake cannot pass for one that did.
    int             m_Reset = -1;
    CameraBlendType m_Blend = NumBlendTypes;
    float           m_Rate = -1.0f;
    // Can be set to 0 to show that the script receives this answer and not a comparison of types.
    int             m_Answer = 1;   // what the switched-on behaviour answers
};

// Runs script calls against the fake and compares what arrived. Arguments that are left out come
// through as reset 1, blend 0 and rate 0.3.
TEST_F(EngineModuleTest, CameraControllersSwitchBehavioursWithTheirDefaults)
{
    FakeCamera  camera;
    EntityCases cases(this, &camera);
    ASSERT_TRUE(cases.IsReady());
    // The camera is cast anew in each Eval, and c is then there for the expression and for the
    // error cases.
    const std::string get = "c = Engine.CastToCameraBehaviorEntity(Engine.GetCurrentEntity()) ";
    struct SwitchCase
    {
        // Used as the expression and not as the setup, because the call's own result is compared
        // too.
        const char* call;
        const char* result;
        int         current, reset, blend;
        float       rate;
    };
    // The rows form one history. The types go from 4 to 7 to 2, so the restore in the fourth row
    // returns to 7. The last two rows are refused before they reach the fake, so it still shows 7,
    // 1, 0 and 0.3 from that restore. The fake would have answered 1, so their false is the
    // binding's own.
    const SwitchCase kSwitches[] = {
        {"c:SetCurrentBehavior(Engine.CameraType_Combat)", "true", 4, 1, 0, 0.3f},
        {"c:SetCurrentBehavior(7, false, Engine.BlendType_Linear, 2)", "true", 7, 0, 2, 2.0f},
        {"Engine.CameraBehaviorEntity_SetCurrentBehavior(c, 2, true, 1)", "true", 2, 1, 1, 0.3f},
        {"c:RestorePreviousBehavior()", "true", 7, 1, 0, 0.3f},
        // Only the nine behaviour types switch.
        {"c:SetCurrentBehavior(Engine.CameraType_TotalCameras)", "false", 7, 1, 0, 0.3f},
        {"c:SetCurrentBehavior(-1)", "false", 7, 1, 0, 0.3f},
    };
    for (const SwitchCase& c : kSwitches)
    {
        EXPECT_EQ(c.result, Eval(get, c.call)) << c.call;
        EXPECT_EQ(c.current, camera.m_Current) << c.call;
        EXPECT_EQ(c.reset, camera.m_Reset) << c.call;
        EXPECT_EQ(c.blend, (int)camera.m_Blend) << c.call;
        EXPECT_FLOAT_EQ(c.rate, camera.m_Rate) << c.call;
        // Reads the type once more through the script, so that the getter is tested against the
        // same state.
        EXPECT_EQ(std::to_string(camera.m_Current), Eval(get, "c:GetCurrentBehavior()")) << c.call;
    }
    // The answer is the behaviour's own, not whether the type changed.
    camera.m_Answer = 0;
    // The type does change to 3, yet the result is false, because the fake now answers 0.
    EXPECT_EQ("false", Eval(get, "c:SetCurrentBehavior(3)"));
    EXPECT_EQ(3, camera.m_Current);
    EXPECT_EQ("false", Eval(get, "c:RestorePreviousBehavior()"));
    // Overloads are chosen by the number of arguments, so too few or too many give the overload
    // text, while a vector in place of the controller passes the count and fails on its type.
    const EvalCase kErrors[] = {
        {"", "select(2, pcall(c.SetCurrentBehavior, c))",
         "No matching function for overloaded 'CameraBehaviorEntity_SetCurrentBehavior'"},
        {"", "select(2, pcall(c.SetCurrentBehavior, c, 1, true, 0, 0.3, 9))",
         "No matching function for overloaded 'CameraBehaviorEntity_SetCurrentBehavior'"},
        {"", "select(2, pcall(Engine.CameraBehaviorEntity_RestorePreviousBehavior))",
         "No matching function for overloaded 'CameraBehaviorEntity_RestorePreviousBehavior'"},
        {"", "select(2, pcall(Engine.CameraBehaviorEntity_SetCurrentBehavior, Engine.Vector(), 1))",
         "Error in CameraBehaviorEntity_SetCurrentBehavior, expected a CameraBehaviorEntity * at argument number 1\n"},
        // Entity methods are inherited.
        {"", "swig_type(c) .. ' ' .. tostring(c:IsEnabled() ~= nil)", "_p_CameraBehaviorEntity true"},
    };
    for (const EvalCase& c : kErrors)
        EXPECT_EQ(c.expected, Eval(get + c.setup, c.expression)) << c.expression;
}

// Uses a model and then a collision entity, each as the current entity of its own context.
TEST_F(EngineModuleTest, ModelAndCollisionEntitiesAnswerThroughTheirClasses)
{
    // Built without a description, so its mass and its velocity are expected to be 0.
    ModelEntity model;
    {
        // The inner block ends this context before the collision entity's is pushed, so each part
        // works with a stack of its own.
        EntityCases cases(this, &model);
        ASSERT_TRUE(cases.IsReady());
        const std::string get = "m = Engine.CastToModelEntity(Engine.GetCurrentEntity()) ";
        // Vectors that a call fills start at other values: v is 5, 5, 5, so a sum of 0 shows that
        // GetLinearVelocity wrote all three parts and did not just leave them.
        const EvalCase    kCases[] = {
            {"", "swig_type(m)", "_p_ModelEntity"},
            {"", "m:GetMass()", "0"},
            {"", "m:GetTraversableType() == Engine.ModelEntity_GetTraversableType(m)", "true"},
            {"v = Engine.Vector(5, 5, 5) m:GetLinearVelocity(v)", "v:GetX() + v:GetY() + v:GetZ()", "0"},
            {"", "type(m:GetBoundingBox(Engine.Vector(), Engine.Vector()))", "number"},
            {"", "select(2, pcall(m.GetBoundingBox, m, Engine.Vector(), nil))",
             "Error in ModelEntity_GetBoundingBox, expected a Vector * at argument number 3\n"},
            {"m:ClearModulatedColor() m:SwapMaterial(0, nil)", "m:IsTypeOf(Engine.ModelEntity_Type.Id)", "true"},
            // A model is not an animated model: the class recorded in the handle decides.
            {"", "select(2, pcall(Engine.AnimatedModelEntity_ResetAnimTree, m))",
             "Error in AnimatedModelEntity_ResetAnimTree, expected a AnimatedModelEntity * at argument number 1\n"},
        };
        for (const EvalCase& c : kCases)
            EXPECT_EQ(c.expected, Eval(get + c.setup, c.expression)) << c.expression;
    }
    CollisionEntity collision;
    // The second context. The first was popped at the end of the block above, so GetCurrentEntity
    // now gives the collision entity.
    EntityCases     cases(this, &collision);
    ASSERT_TRUE(cases.IsReady());
    EXPECT_EQ("true", Eval("c = Engine.CastToCollisionEntity(Engine.GetCurrentEntity())",
                           "type(c:GetTraversableType()) == 'number'"));
    // Called with a matrix, the function refuses by the type recorded in the handle, before it
    // could treat the memory as an entity.
    EXPECT_EQ("Error in CollisionEntity_GetTraversableType, expected a CollisionEntity * at argument number 1\n",
              Eval("", "select(2, pcall(Engine.CollisionEntity_GetTraversableType, Engine.Matrix()))"));
}

// Checks an animated model that has no tree, first through the model cast and then through the
// AsAnimated helper, which gives scripts a handle of the animated class.
TEST_F(EngineModuleTest, AnimatedModelsWithoutATreeReportAndGiveNeutralValues)
{
    // Only constructed, not initialised, and so without an animation tree for the methods to work
    // on.
    AnimatedModelEntity animated;
    EntityCases         cases(this, &animated);
    ASSERT_TRUE(cases.IsReady());
    // No cast function: an animated model arrives through the model cast and is held as its own class by
    // the type record's check.
    const std::string get = "h = Engine.GetCurrentEntity() m = Engine.CastToModelEntity(h) ";
    // The type test and the entity's own type both name AnimatedModelEntity although m was made by
    // the model cast, because they ask the object and not the handle.
    EXPECT_EQ("true", Eval(get, "m:IsTypeOf(Engine.AnimatedModelEntity_Type.Id) and "
                                "m:GetEntityType() == Engine.AnimatedModelEntity_Type_get().Id"));
    // GetEntityType gives the exact class, so it differs from the model's Id even though an
    // animated model passes the cast to a model.
    EXPECT_EQ("false", Eval(get, "m:GetEntityType() == Engine.ModelEntity_Type.Id"));
    EXPECT_EQ("_p_EntityTypeDefinitionTAnimatedModelEntity_t", Eval("", "swig_type(Engine.AnimatedModelEntity_Type)"));

    // Reached as an AnimatedModelEntity (as its derived classes are), every method runs against the
    // missing tree without a crash.
    lua_register(m_pVM->GetLuaState(), "AsAnimated", AsAnimated);
    // Neutral values here are -1 for numbers, false for questions and nil for a bone's name, while
    // vectors and matrices still come back as objects. Setting a value without a tree has no
    // effect: Count is set to 2.9 and still reads -1.
    const EvalCase kCases[] = {
        {"", "a:IsAnimTreePlaying()", "false"},
        {"", "a:GetAnimTreeDuration()", "-1"},
        {"", "a:GetAnimTreeCurrentTime()", "-1"},
        {"", "a:HasBone('Root')", "false"},
        {"", "a:HasPhysicsBone('Root')", "false"},
        {"", "a:GetModelBoneName('Root')", "nil"},
        {"", "swig_type(a:GetAnimTreeVector('Speed'))", "_p_Vector"},
        {"", "swig_type(a:GetAnimTreeMatrix('Pose'))", "_p_Matrix"},
        {"", "swig_equals(a:GetBoneMatrix('Root'), a:GetBoneMatrix('Root'))", "false"},
        {"", "a:GetAnimTreeDeltaFrame(0, 1, Engine.Matrix())", "false"},
        {"a:SetAnimTreeInt('Count', 2.9) a:SetAnimTreeFloat('Speed', 1) a:SetAnimTreeBool('On', 0)",
         "a:GetAnimTreeInt('Count')", "-1"},
        // Names are needed; a missing one is the script's error.
        {"", "select(2, pcall(a.GetAnimTreeInt, a)):find('a name is needed') ~= nil", "true"},
        {"", "select(2, pcall(a.SetAnimTreeString, a, 'Name')):find('argument number 3') ~= nil", "true"},
        {"", "select(2, pcall(a.SetAnimTreeVector, a, 'Name', Engine.Matrix()))",
         "Error in AnimatedModelEntity_SetAnimTreeVector, expected a Vector * at argument number 3\n"},
        // Model and entity methods are inherited.
        {"", "a:GetMass() .. ' ' .. tostring(a:IsEnabled() ~= nil)", "0 true"},
    };
    // Calls without a tree report through the debug assert. The capture takes those reports up,
    // and their number is not checked.
    DebugTesting::AssertCapture asserts;
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(get + "a = AsAnimated(m) " + c.setup, c.expression)) << c.expression;
}

// Tries the video cast on an entity of another class and then on a real one.
TEST_F(EngineModuleTest, VideoEntitiesAreCastAndRefuseOtherClasses)
{
    MarkerEntity marker;
    {
        // Limited to the block so that the marker's context is gone before the video entity's is
        // pushed.
        EntityCases cases(this, &marker);
        ASSERT_TRUE(cases.IsReady());
        DebugTesting::AssertCapture asserts;
        EXPECT_EQ("nil", Eval("", "Engine.CastToVideoEntity(Engine.GetCurrentEntity())"));
        // The argument is a proper handle, but one of class Entity. A base class is not accepted
        // where the derived one is needed, so Play refuses it before touching the object.
        EXPECT_EQ("Error in VideoEntity_Play, expected a VideoEntity * at argument number 1\n",
                  Eval("", "select(2, pcall(Engine.VideoEntity_Play, Engine.CastToEntity(Engine.GetCurrentEntity())))"));
    }
    VideoEntity video;
    EntityCases cases(this, &video);
    ASSERT_TRUE(cases.IsReady());
    // Does not play anything: it only looks whether the handle has the class and whether Play is
    // found as a function.
    EXPECT_EQ("_p_VideoEntity true", Eval("v = Engine.CastToVideoEntity(Engine.GetCurrentEntity())",
                                          "swig_type(v) .. ' ' .. tostring(type(v.Play) == 'function')"));
    // A video entity goes where an entity is expected.
    EXPECT_EQ("true", Eval("v = Engine.CastToVideoEntity(Engine.GetCurrentEntity())",
                           "Engine.Entity_GetName(v) == v:GetName()"));
}

// Without a sound manager nothing plays: the handle is 0 and the other calls do nothing.
TEST_F(EngineModuleTest, SoundFunctionsCheckTheirFormsAndArguments)
{
    // FadeIn3DSound takes three to five arguments, so two and six are refused by count, and
    // FadeOutSound needs at least one. Where the expression is just `true`, the row shows that its
    // setup runs through without an error.
    const EvalCase kCases[] = {
        {"", "Engine.FadeIn3DSound('Chime', Engine.Vector(1, 2, 3), 500)", "0"},
        {"", "Engine.FadeIn3DSound('Chime', Engine.Vector(), 500, 2, 1.5)", "0"},
        {"", "select(2, pcall(Engine.FadeIn3DSound, 'Chime', Engine.Vector()))",
         "No matching function for overloaded 'FadeIn3DSound'"},
        {"", "select(2, pcall(Engine.FadeIn3DSound, 'Chime', Engine.Vector(), 1, 1, 1, 1))",
         "No matching function for overloaded 'FadeIn3DSound'"},
        {"", "select(2, pcall(Engine.FadeIn3DSound, 'Chime', Engine.Matrix(), 500))",
         "Error in FadeIn3DSound, expected a Vector * at argument number 2\n"},
        {"Engine.FadeOutSound(12) Engine.FadeOutSound(12, 2)", "true", "true"},
        {"", "select(2, pcall(Engine.FadeOutSound))", "No matching function for overloaded 'FadeOutSound'"},
        {"Engine.SetSoundPosition(12, Engine.Vector())", "true", "true"},
        {"", "select(2, pcall(Engine.SetSoundPosition, 12, nil))",
         "Error in SetSoundPosition, expected a Vector * at argument number 2\n"},
    };
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.expression;
}

// Covers the plain input records first, which need no manager, and then the functions that go
// through an InputManager installed in Core for the purpose.
TEST_F(EngineModuleTest, InputRecordsStatesAndTheManagerAreReachedFromScripts)
{
    // Whole-number fields cut towards zero, so 2.7 is stored as 2 and -1.5 as -1, while m_Speed
    // keeps its 2.5. Texts that hold a number are converted: 2.5 plus '4' plus an untouched
    // magnitude of 0 gives 6.5.
    const EvalCase kRecords[] = {
        {"d = Engine.VIImpulseData()", "d.m_ImpulseDirection .. ' ' .. d.m_ImpulseDetected", "0 0"},
        {"d = Engine.new_VIImpulseData() d.m_ImpulseDirection = 2.7 d.m_ImpulseDetected = -1.5",
         "d.m_ImpulseDirection .. ' ' .. Engine.VIImpulseData_m_ImpulseDetected_get(d)", "2 -1"},
        {"m = Engine.VIMotionSensorData() m.m_Speed = 2.5 Engine.VIMotionSensorData_m_AccVectorZ_set(m, '4')",
         "m.m_Speed + m.m_AccVectorZ + m.m_Magnitude", "6.5"},
        {"", "swig_type(Engine.VIMotionSensorData())", "_p_VIMotionSensorData"},
        // The records' constructors have one signature: extra arguments, texts included, are ignored.
        {"d = Engine.new_VIImpulseData(1, 'text', {})", "swig_type(d) .. ' ' .. d.m_ImpulseDirection",
         "_p_VIImpulseData 0"},
        {"m = Engine.VIMotionSensorData('text', 2)", "swig_type(m) .. ' ' .. m.m_Speed", "_p_VIMotionSensorData 0"},
        {"", "select(2, pcall(Engine.VIImpulseData_m_ImpulseDetected_get, Engine.VIMotionSensorData()))",
         "Error in VIImpulseData_m_ImpulseDetected_get, expected a VIImpulseData * at argument number 1\n"},
        {"", "Engine.VIImpulseData_GetIndex(Engine.VIDirection_Down)", "3"},
        {"", "Engine.VIImpulseData_GetIndex(Engine.VIDirection_Center)", "0"},
        // Scripts cannot make the float handles it needs.
        {"", "select(2, pcall(Engine.VIState_RemoveDeadZone, 1, 2, 0.2))",
         "Error in VIState_RemoveDeadZone, expected a float * at argument number 1\n"},
    };
    for (const EvalCase& c : kRecords)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.expression;

    // Remembered so that the test can put back whatever was installed, null included.
    InputManager* pBefore = Core::GetInputManager();
    // Taken out first to see what scripts get when there is no manager: nil and not an error.
    Core::SetInputManager(nullptr);
    EXPECT_EQ("nil", Eval("", "Engine.GetInputManager()"));
    InputManager input;
    Core::SetInputManager(&input);
    // Fetches the manager and the motion sensor state of joystick 0 before every row, as im and s.
    const std::string get = "im = Engine.GetInputManager() "
                            "s = im:GetMotionSensorState(Engine.VIDevice_Joystick, 0, Engine.VIJoystick_MotionSensor) ";
    // No remote is feeding this manager, so gestures and force effects are expected to answer
    // false. The calls are made mostly to see that their forms and argument types are taken or
    // refused as they should be.
    const EvalCase kManager[] = {
        {"", "swig_type(im) .. ' ' .. swig_type(s)", "_p_InputManager _p_VIMotionSensorState"},
        {"", "s:GetType() == Engine.MotionSensor and Engine.VIState_GetType(s) == 3", "true"},
        {"s:Clear() s:PrepareForTick() s:SetMotionSensorParams() s:SetMotionSensorParams(0.2, 1.5)",
         "s:GetImpulses(0.5, 1.0).m_ImpulseDetected == s:GetImpulses(0.5, 1.0, false, false, false).m_ImpulseDetected",
         "true"},
        {"", "swig_type(s:GetMotionSensorData())", "_p_VIMotionSensorData"},
        {"", "s:RecognizePattern('LR', 0.5, true, 0)", "false"},
        {"", "select(2, pcall(s.RecognizePattern, s, nil, 0.5, true, 0)):find('gesture pattern') ~= nil", "true"},
        {"", "select(2, pcall(s.RecognizePattern, s, string.rep('L', 300), 0.5, true, 0)):find('longer') ~= nil",
         "true"},
        {"", "select(2, pcall(s.GetImpulses, s, 0.5))", "No matching function for overloaded 'VIMotionSensorState_GetImpulses'"},
        {"", "select(2, pcall(s.SetMotionSensorParams, s, 1, 2, 3))",
         "No matching function for overloaded 'VIMotionSensorState_SetMotionSensorParams'"},
        // A motion-sensor state goes where a state is expected, not the other way round.
        {"", "select(2, pcall(Engine.VIMotionSensorState_Clear, Engine.VIImpulseData()))",
         "Error in VIMotionSensorState_Clear, expected a VIMotionSensorState * at argument number 1\n"},
        {"im:StartForceEffect(Engine.VIDevice_Keyboard, 0, Engine.VIForceEffect_SmallShaker, 1, 1)",
         "im:IsForceEffectRunning(Engine.VIDevice_Keyboard, 0, Engine.VIForceEffect_SmallShaker)", "false"},
        {"im:DetectGestures(Engine.VIDevice_Joystick, 0, true) im:StopAllForceEffects() im:InputProcessed(0)",
         "im:WasGesturePerformed(Engine.VIDevice_Joystick, 0, Engine.GestureSource_Wiimote, 'U', 0.5, false, 0)",
         "false"},
        {"", "swig_type(im:GetImpulses(Engine.VIDevice_Joystick, 0, Engine.GestureSource_Wiimote, 0.5))",
         "_p_VIImpulseData"},
        {"", "select(2, pcall(im.GetImpulses, im, 1, 0, 0))", "No matching function for overloaded 'InputManager_GetImpulses'"},
        {"", "select(2, pcall(im.SetMotionSensorParams, im, 1, 0))",
         "No matching function for overloaded 'InputManager_SetMotionSensorParams'"},
        {"", "select(2, pcall(Engine.InputManager_Reset, s))",
         "Error in InputManager_Reset, expected a InputManager * at argument number 1\n"},
    };
    {
        // Keeps any debug reports raised by these calls out of the test's output; their number is
        // not checked.
        DebugTesting::AssertCapture asserts;
        for (const EvalCase& c : kManager)
            EXPECT_EQ(c.expected, Eval(get + c.setup, c.expression)) << c.expression;
    }
    // Has to happen before the function returns, because the manager in Core is a local and is
    // destroyed there.
    Core::SetInputManager(pBefore);
}

// Replaces the step that would set the variable in a movie, so the binding can be tested without
// one.
class FakeFlash : public UIFlashEntity
{
public:
    // Copies the name, so it can still be compared after the script's string is gone. Assigning a
    // null pointer to a std::string is undefined, so the test with a nil name also depends on the
    // binding not calling this at all.
    void SetVariableInt(const char* pVarName, int value) override
    {
        m_Name = pVarName;
        m_Value = value;
    }
    std::string m_Name;
    int         m_Value = 0;
};

TEST_F(EngineModuleTest, FlashEntitiesSetMovieVariables)
{
    FakeFlash   flash;
    EntityCases cases(this, &flash);
    ASSERT_TRUE(cases.IsReady());
    const std::string get = "f = Engine.CastToUIFlashEntity(Engine.GetCurrentEntity()) ";
    // The call sits in the setup and the value 12.9 arrives as the int 12, which the C++ checks
    // below confirm.
    EXPECT_EQ("_p_UIFlashEntity", Eval(get + "f:SetVariableInt('Score', 12.9)", "swig_type(f)"));
    EXPECT_EQ("Score", flash.m_Name);
    EXPECT_EQ(12, flash.m_Value);
    // No name: nothing is set.
    EXPECT_EQ("true", Eval(get + "f:SetVariableInt(nil, 3)", "true"));
    // Still the value of the first call: had the nameless call come through, this would be 3.
    EXPECT_EQ(12, flash.m_Value);
    EXPECT_EQ("Error in UIFlashEntity_SetVariableInt, expected a UIFlashEntity * at argument number 1\n",
              Eval("", "select(2, pcall(Engine.UIFlashEntity_SetVariableInt, Engine.Vector(), 'A', 1))"));
}

// A main camera with its behaviours, a level camera entity "Overlook" in the name look-up and a focal
// marker, all in the scene; scripts see them as the globals ctrl, overlook and focal.
class CameraRig
{
public:
    // Builds three entities, adds each to the scene for its handle, and publishes the handles to
    // Lua. The order matters: types are registered before entities are made, and the context is
    // pushed before the globals are assigned through it.
    explicit CameraRig(EngineModuleTest* pTest)
    {
        // Both entity types have to be known before entities of these classes are initialised
        // below.
        CameraEntity::Register();
        CameraBehaviorEntity::Register();
        // The fly camera looks up the console font an engine run leaves named in the settings: as in
        // the program, the types it asks for are there.
        IconTesting::RegisterIconAssetTypes();
        CameraBehaviorEntityDesc mainDesc;
        mainDesc.m_EntityID = EntityID::Create();
        snprintf(mainDesc.m_Name, sizeof(mainDesc.m_Name), "MainCamera");
        // The entity works on the rig's own camera by pointer, so a test can place m_Camera and
        // see it through the controller.
        mainDesc.m_pCamera = &m_Camera;
        m_pMain = new CameraBehaviorEntity;
        m_pMain->Initialize(&mainDesc);
        // The scene gives back the handle by which the entity is known from here on. The entity
        // itself is still the rig's to delete.
        m_pMainHandle = SceneAsset::AddEntity(m_pMain);
        // GetBehavior returns the base class, and the cast to CutCamera is right only because the
        // type asked for is the cut. A null stays null through the cast and is caught by IsReady.
        m_pCut = static_cast<CutCamera*>(m_pMain->GetBehavior(CameraType_Cut));

        CameraEntityDesc overlookDesc;
        overlookDesc.m_EntityID = EntityID::Create();
        // This is the name that scripts pass to DoCameraCut, so it has to match the tables' text
        // 'Overlook'.
        snprintf(overlookDesc.m_Name, sizeof(overlookDesc.m_Name), "Overlook");
        overlookDesc.m_WorldMatrix = Math::IdentityMatrix;
        m_pOverlook = new CameraEntity;
        m_pOverlook->Initialize(&overlookDesc);
        m_pOverlookHandle = SceneAsset::AddEntity(m_pOverlook);
        // Being in the scene is not the same as being found by name, so the handle is also added
        // to the look-up. The destructor takes it out again.
        SceneManager::Instance()->AddEntityToLookup(m_pOverlookHandle);

        // The focal marker gets no name, as scripts reach it only through its handle.
        EntityDesc focalDesc;
        focalDesc.m_EntityID = EntityID::Create();
        focalDesc.m_WorldMatrix = Math::IdentityMatrix;
        m_pFocal = new MarkerEntity;
        m_pFocal->Initialize(&focalDesc);
        m_pFocalHandle = SceneAsset::AddEntity(m_pFocal);

        // A single context serves for all three globals; only the handle in it changes.
        m_Pushed = LuaVM::GetInstance()->PushLuaContext(&m_Context);
        const std::pair<EntityHandle*, const char*> kGlobals[] = {
            {m_pMainHandle, "ctrl"}, {m_pOverlookHandle, "overlook"}, {m_pFocalHandle, "focal"}};
        for (const auto& global : kGlobals)
        {
            // The context is already on the VM's stack, and changing its handle changes what
            // GetCurrentEntity returns next. Each pass stores that handle in a Lua global. After
            // the loop the focal marker is left as the current entity.
            m_Context.SetEntityHandle(global.first);
            LuaVM::GetInstance()->ExecuteString((std::string(global.second) + " = Engine.GetCurrentEntity()").c_str());
        }
        (void)pTest;
    }
    // Undoes the constructor from the end: first the context, then the name look-up, then the
    // entities, last made first.
    ~CameraRig()
    {
        if (m_Pushed)
            LuaVM::GetInstance()->PopLuaContext();
        // Taken out while the handle is still valid, before the entity behind it is removed.
        SceneManager::Instance()->RemoveEntityFromLookup(m_pOverlookHandle);
        Entity* const kEntities[] = {m_pFocal, m_pOverlook, m_pMain};
        for (Entity* pEntity : kEntities)
        {
            // The order is needed: UnInitialize works on a live entity, RemoveEntity takes it out
            // of the scene, and only then may the memory go. Members are destroyed after this
            // body, so m_Camera still exists while the controller is shut down.
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
    }
    // Both the push and the cut behaviour are needed; tests use m_pCut without looking at it
    // again.
    bool IsReady() const { return m_Pushed && m_pCut != nullptr; }

    // Held by value and pointed to by the controller, which the destructor deletes before this
    // goes.
    Camera                m_Camera;
    CameraBehaviorEntity* m_pMain = nullptr;
    CutCamera*            m_pCut = nullptr;
    CameraEntity*         m_pOverlook = nullptr;
    MarkerEntity*         m_pFocal = nullptr;
    EntityHandle*         m_pMainHandle = nullptr;
    EntityHandle*         m_pOverlookHandle = nullptr;
    EntityHandle*         m_pFocalHandle = nullptr;
    ActionLuaContext      m_Context;
    bool                  m_Pushed = false;
};

// Uses the real controller, in contrast to the fake one above, to read its matrix, set the ignore
// flag on its behaviours and reset it.
TEST_F(EngineModuleTest, CameraControllersResetPlaceAndIgnoreInputsFromScripts)
{
    CameraRig rig(this);
    ASSERT_TRUE(rig.IsReady());
    // Three different numbers, so that mixed-up axes would show.
    Matrix placed = Math::IdentityMatrix;
    placed.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    rig.m_Camera.SetWorldMatrix(&placed);
    const std::string get = "c = Engine.CastToCameraBehaviorEntity(ctrl) ";
    // The controller's GetWorldMatrix gives the camera's place, 1 2 3, while Entity_GetWorldMatrix
    // on the same object gives the entity's own matrix, which is still at the origin. The matrix
    // passed in starts at 9, so the 0 must have been written.
    const EvalCase    kCases[] = {
        {"m = Engine.Matrix() c:GetWorldMatrix(m) t = Engine.Vector() m:GetTranslation(t)",
         "t:GetX() .. ' ' .. t:GetY() .. ' ' .. t:GetZ()", "1 2 3"},
        // The controller's own member hides the entity's: the entity's matrix is reached by its name.
        {"m = Engine.Matrix(Engine.Vector(9, 9, 9)) Engine.Entity_GetWorldMatrix(c, m) t = Engine.Vector() "
         "m:GetTranslation(t)",
         "t:GetZ()", "0"},
        {"", "select(2, pcall(Engine.CameraBehaviorEntity_GetWorldMatrix, c, Engine.Vector()))",
         "Error in CameraBehaviorEntity_GetWorldMatrix, expected a Matrix * at argument number 2\n"},
        {"", "select(2, pcall(Engine.CameraBehaviorEntity_Reset, Engine.CastToEntity(ctrl)))",
         "Error in CameraBehaviorEntity_Reset, expected a CameraBehaviorEntity * at argument number 1\n"},
        {"", "select(2, pcall(Engine.CameraBehaviorEntity_IgnoreInputs, focal, true))",
         "Error in CameraBehaviorEntity_IgnoreInputs, expected a CameraBehaviorEntity * at argument number 1\n"},
    };
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(get + c.setup, c.expression)) << c.setup << " | " << c.expression;

    struct InputCase
    {
        // Run as the setup; the expression that follows is a plain nil, since only the effect on
        // the behaviours counts.
        const char* call;
        int         ignore;
    };
    // The rows alternate between 1 and 0, so each has to change the flag that the one before it
    // left. The number 1 counts as true and nil as false.
    const InputCase kInputs[] = {{"c:IgnoreInputs(true)", 1}, {"c:IgnoreInputs(false)", 0}, {"c:IgnoreInputs(1)", 1},
                                 {"Engine.CameraBehaviorEntity_IgnoreInputs(c, nil)", 0}};
    for (const InputCase& c : kInputs)
    {
        EXPECT_EQ("nil", Eval(get + c.call, "nil")) << c.call;
        // The flag belongs to each behaviour and not to the controller, so all types are gone
        // through and not just the current one.
        for (int type = 0; type < CameraType_TotalCameras; ++type)
        {
            CameraBehavior* pBehavior = rig.m_pMain->GetBehavior((CameraType)type);
            // A type without a behaviour gives null and is passed over.
            if (pBehavior != nullptr)
            {
                EXPECT_EQ(c.ignore, pBehavior->GetIgnoreInputs()) << c.call << " type " << type;
            }
        }
    }

    // Reset re-enters the current behaviour at once, with its defaults.
    rig.m_pMain->SetCurrentBehavior(CameraType_Cut, 0, BlendType_Linear, 2.0f);
    // Makes sure that the blend really is linear before the reset, or the check for BlendType_None
    // below would prove nothing.
    ASSERT_EQ(BlendType_Linear, rig.m_pCut->GetCurrentBlendType());
    // The type stays the cut, which is number 3: resetting enters the same behaviour again and
    // does not go to another one.
    EXPECT_EQ("3", Eval(get + "c:Reset()", "c:GetCurrentBehavior()"));
    EXPECT_EQ(BlendType_None, rig.m_pCut->GetCurrentBlendType());
    // The rate was 2 before, and 0.3 is the same default that a switch without a rate uses.
    EXPECT_FLOAT_EQ(0.3f, rig.m_pCut->GetCurrentBlendRate());
}

// Sends DoCameraCut through its forms and compares every parameter that reaches the cut behaviour,
// along with the views that must not be left.
TEST_F(EngineModuleTest, CameraCutsFromScriptsTakeTheirDefaultsAndRespectTheCurrentView)
{
    CameraRig rig(this);
    ASSERT_TRUE(rig.IsReady());
    struct CutCase
    {
        const char* call;
        int         from;    // the controller's behaviour before the call
        int         current; // and after it
        // When this is false the columns after it are not looked at and hold zeros only to fill
        // the row.
        bool        cut;     // the cut's parameters were set
        float       duration;
        int         reset, blendOutType;
        float       blendOutRate;
        int         blendInType;
        float       blendInRate;
    };
    // The blend into the cut comes before the blend out of it in the script's call, but after it
    // in these columns. In the second row Linear with 0.5 is the way in (2, 0.5), Filtered with
    // 0.25 the way out (1, 0.25), then follow duration 4 and reset false. Left out, they are 0, 0,
    // 0, 0, -1 and true.
    const CutCase kCuts[] = {
        {"Engine.DoCameraCut(ctrl, 'Overlook', focal)", CameraType_Follow3D, CameraType_Cut, true, -1.0f, 1, 0, 0.0f, 0,
         0.0f},
        {"Engine.DoCameraCut(ctrl, 'Overlook', focal, Engine.BlendType_Linear, 0.5, Engine.BlendType_Filtered, 0.25, 4, "
         "false, false)",
         CameraType_Region, CameraType_Cut, true, 4.0f, 0, 1, 0.25f, 2, 0.5f},
        {"Engine.DoCameraCut(ctrl, 'Overlook', focal, 2)", CameraType_Combat, CameraType_Cut, true, -1.0f, 1, 0, 0.0f, 2,
         0.0f},
        // The editor's and the fly camera's views are never cut away from, and an unknown camera cuts nothing.
        {"Engine.DoCameraCut(ctrl, 'Overlook', focal)", CameraType_Editor, CameraType_Editor, false, 0.0f, 0, 0, 0.0f, 0, 0.0f},
        {"Engine.DoCameraCut(ctrl, 'Overlook', focal)", CameraType_Fly, CameraType_Fly, false, 0.0f, 0, 0, 0.0f, 0, 0.0f},
        {"Engine.DoCameraCut(ctrl, 'Nowhere', focal)", CameraType_Follow3D, CameraType_Follow3D, false, 0.0f, 0, 0, 0.0f, 0,
         0.0f},
        {"Engine.DoCameraCut(ctrl, nil, focal)", CameraType_Follow3D, CameraType_Follow3D, false, 0.0f, 0, 0, 0.0f, 0,
         0.0f},
    };
    // The combat view follows a character: it has one before the controller switches to it.
    CombatCamera* pCombat = static_cast<CombatCamera*>(rig.m_pMain->GetBehavior(CameraType_Combat));
    // The next line uses the pointer, so a missing combat behaviour has to end the test here.
    ASSERT_NE(nullptr, pCombat);
    pCombat->SetCharacterEntity(rig.m_pFocalHandle);
    for (const CutCase& c : kCuts)
    {
        // Puts the controller in the row's starting view whatever the row before did.
        rig.m_pMain->ForceSetCurrentBehavior(c.from);
        // Marks the cut with values that a script's call would replace. The reset value 7 is the
        // telling one, as the calls only produce 0 or 1 there.
        rig.m_pCut->SetCutParams((EntityHandle*)nullptr, 0.0f, 7, BlendType_None, 9.0f);
        // Clears the focal entity too, so a handle found later was set by this row's call and is
        // not left from an earlier one.
        rig.m_pCut->SetModelEntity(nullptr);
        EXPECT_EQ("nil", Eval(c.call, "nil")) << c.call;
        EXPECT_EQ(c.current, (int)rig.m_pMain->GetCurrentBehavior()) << c.call;
        if (!c.cut)
        {
            // Still the 7 put in above, so the refused call did not touch the cut's parameters at
            // all.
            EXPECT_EQ(7, rig.m_pCut->GetResetToDefault()) << c.call;
            continue;
        }
        // Compares handles and not entities: the name was resolved to the very handle that was put
        // in the look-up.
        EXPECT_EQ(rig.m_pOverlookHandle, rig.m_pCut->GetCameraHandle()) << c.call;
        EXPECT_EQ(rig.m_pFocalHandle, rig.m_pCut->GetFocalEntity()) << c.call;
        EXPECT_FLOAT_EQ(c.duration, rig.m_pCut->GetCutDuration()) << c.call;
        EXPECT_EQ(c.reset, rig.m_pCut->GetResetToDefault()) << c.call;
        EXPECT_EQ(c.blendOutType, (int)rig.m_pCut->GetBlendOutType()) << c.call;
        EXPECT_FLOAT_EQ(c.blendOutRate, rig.m_pCut->GetBlendOutRate()) << c.call;
        EXPECT_EQ(c.blendInType, (int)rig.m_pCut->GetCurrentBlendType()) << c.call;
        EXPECT_FLOAT_EQ(c.blendInRate, rig.m_pCut->GetCurrentBlendRate()) << c.call;
    }

    // A dynamic cut first places the level camera where it is told.
    rig.m_pMain->ForceSetCurrentBehavior(CameraType_Follow3D);
    // The matrix is the eleventh and last argument, so all the optional ones before it have to be
    // written out.
    EXPECT_EQ("nil", Eval("m = Engine.Matrix(Engine.Vector(10, 20, 30)) "
                          "Engine.DoCameraCut(ctrl, 'Overlook', focal, 0, 0, 0, 0, -1, true, true, m)",
                          "nil"));
    Vector where;
    // Reads the level camera's own matrix, which was the identity until this call, so the position
    // can only have come from the script.
    rig.m_pOverlook->GetWorldMatrix()->GetTranslation(&where);
    EXPECT_EQ(10.0f, where.GetX());
    EXPECT_EQ(20.0f, where.GetY());
    EXPECT_EQ(30.0f, where.GetZ());
    EXPECT_EQ(CameraType_Cut, rig.m_pMain->GetCurrentBehavior());

    // Two arguments are too few and twelve too many, which gives the overload text. With a fitting
    // number the types are checked one by one, and the error gives the place: 1, 3 or 11.
    const EvalCase kErrors[] = {
        {"", "select(2, pcall(Engine.DoCameraCut, ctrl, 'Overlook'))", "No matching function for overloaded 'DoCameraCut'"},
        {"", "select(2, pcall(Engine.DoCameraCut, ctrl, 'Overlook', focal, 0, 0, 0, 0, -1, true, true, Engine.Matrix(), 1))",
         "No matching function for overloaded 'DoCameraCut'"},
        {"", "select(2, pcall(Engine.DoCameraCut, Engine.Vector(), 'Overlook', focal))",
         "Error in DoCameraCut, expected a EntityHandle * at argument number 1\n"},
        {"", "select(2, pcall(Engine.DoCameraCut, ctrl, 'Overlook', nil))",
         "Error in DoCameraCut, expected a EntityHandle * at argument number 3\n"},
        {"", "select(2, pcall(Engine.DoCameraCut, ctrl, 'Overlook', focal, 0, 0, 0, 0, -1, true, true, Engine.Vector()))",
         "Error in DoCameraCut, expected a Matrix * at argument number 11\n"},
    };
    for (const EvalCase& c : kErrors)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.expression;

    // A controller that is not the camera controller is reported and switches nothing.
    rig.m_pMain->ForceSetCurrentBehavior(CameraType_Follow3D);
    // Begins only now, so that the count of 1 below covers just the call with the wrong
    // controller.
    DebugTesting::AssertCapture asserts;
    // The marker is a valid handle, so it passes the argument check and fails only when it is
    // taken for a camera controller. That gives a report and not a Lua error.
    EXPECT_EQ("nil", Eval("Engine.DoCameraCut(focal, 'Overlook', focal)", "nil"));
    EXPECT_EQ(1u, asserts.GetCount());
    EXPECT_EQ(CameraType_Follow3D, rig.m_pMain->GetCurrentBehavior());
}

// A volume as the records that hold one hand it out.
TEST_F(EngineModuleTest, VolumesAreReadAndChangedThroughTheirRecords)
{
    // The volume is a local of the test, which the script works on directly. The rows below are
    // therefore a history, and the C++ checks at the end read what they leave.
    Volume volume;
    volume.SetShape(ShapeType_Sphere);
    // The bounding radius in the table follows from these numbers: the length of (2, 2, 1) is 3
    // and half of it is 1.5.
    volume.SetDimensions(Vector(2.0f, 2.0f, 1.0f));
    // Looks the binding's type record up by class name; an unknown name gives null, as the check
    // after it shows.
    BindType* pType = Engine_FindClassType("Volume");
    ASSERT_NE(nullptr, pType);
    EXPECT_EQ(nullptr, Engine_FindClassType("NoSuchClass"));
    lua_State* L = m_pVM->GetLuaState();
    // The last argument, 0, leaves the object with the engine. It lives on the C++ stack here, so
    // a script's delete must not free it.
    Binding::PushObject(L, &volume, pType, 0);
    // Takes the handle off the Lua stack and gives it the name the rows use.
    lua_setglobal(L, "vol");
    // GetDimensions gives a view of the volume, so d follows when the width becomes 3. GetExtents
    // gives a copy of the halves: e stays at 1.5 after the width goes to 8. Shapes 5 and -1 raise
    // an error and leave the cylinder, 4, in place.
    const EvalCase kCases[] = {
        {"", "swig_type(vol)", "_p_Volume"},
        {"", "vol:GetShape() == Engine.ShapeType_Sphere", "true"},
        {"", "vol:GetBoundingRadius()", "1.5"},
        {"d = vol:GetDimensions() vol:SetWidth(3)", "d:GetX()", "3"},
        {"e = vol:GetExtents() vol:SetWidth(8)", "e:GetX() .. ' ' .. vol:GetWidth()", "1.5 8"},
        {"vol:SetHeight(5) vol:SetDepth(6)", "Engine.Volume_GetHeight(vol) .. ' ' .. vol:GetDepth()", "5 6"},
        {"vol:SetDimensions(Engine.Vector(1, 2, 3))", "vol:GetWidth() .. vol:GetHeight() .. vol:GetDepth()", "123"},
        {"vol:SetShape(Engine.ShapeType_Cylinder)", "vol:GetShape()", "4"},
        {"", "select(2, pcall(vol.SetShape, vol, 5)) ~= nil and vol:GetShape()", "4"},
        {"", "select(2, pcall(vol.SetShape, vol, -1)) ~= nil and vol:GetShape()", "4"},
        {"", "select(2, pcall(vol.SetDimensions, vol, Engine.Matrix()))",
         "Error in Volume_SetDimensions, expected a Vector * at argument number 2\n"},
        {"", "select(2, pcall(Engine.Volume_GetWidth, Engine.Vector()))",
         "Error in Volume_GetWidth, expected a Volume * at argument number 1\n"},
        // The engine's volume is not freed by a script.
        {"Engine.delete_Volume(vol)", "vol:GetWidth()", "1"},
    };
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.setup << " | " << c.expression;
    // The same state seen from C++: the shape and the sizes 1, 2, 3 from the rows above, unharmed
    // by the refused shapes and by the delete.
    EXPECT_EQ(ShapeType_Cylinder, volume.GetShape());
    EXPECT_EQ(1.0f, volume.GetWidth());
    EXPECT_EQ(2.0f, volume.GetHeight());
    EXPECT_EQ(3.0f, volume.GetDepth());
}

// Matrices between two placements and towards an entity, the trigger lock and the world's gravity.
TEST_F(EngineModuleTest, GeometryAndWorldFunctionsReachTheEngine)
{
    // Both entities live on the stack, so they have to be taken out of the scene before the test
    // returns.
    MarkerEntity from, to;
    EntityDesc   desc;
    desc.m_EntityID = EntityID::Create();
    desc.m_WorldMatrix = Math::IdentityMatrix;
    // The second entity uses the same x and y with z at 13, ten units straight ahead, which is why
    // the first row expects unit axes and the first entity's position.
    desc.m_WorldMatrix.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    from.Initialize(&desc);
    from.Update();
    // The description is used again, but the second entity needs an ID of its own.
    desc.m_EntityID = EntityID::Create();
    desc.m_WorldMatrix.SetTranslation(Vector(1.0f, 2.0f, 13.0f));
    to.Initialize(&desc);
    to.Update();
    EntityHandle*    pFrom = SceneAsset::AddEntity(&from);
    EntityHandle*    pTo = SceneAsset::AddEntity(&to);
    ActionLuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    // Switches the handle in the pushed context to hand out first one entity and then the other,
    // as the globals a and b.
    context.SetEntityHandle(pFrom);
    m_pVM->ExecuteString("a = Engine.CastToEntity(Engine.GetCurrentEntity())");
    context.SetEntityHandle(pTo);
    m_pVM->ExecuteString("b = Engine.CastToEntity(Engine.GetCurrentEntity())");
    // The lock is static state that outlives this test, so its value is kept for the end.
    const int lock = TriggerComponent::GetTriggerLock();

    // Halfway between no turn and a quarter turn is 45 degrees, whose cosine 0.7071 gives 707, and
    // halfway from x = 0 to x = 10 is 5. The row after it passes m as input and output at once: at
    // a fraction of 0 it keeps its translation of 4.
    const EvalCase kCases[] = {
        {"m = Engine.Matrix() Engine.GetMatrixPointingAtEntity(m, a, b) l, u, r, t = Engine.Vector(), Engine.Vector(), "
         "Engine.Vector(), Engine.Vector() m:GetLook(l) m:GetUp(u) m:GetRight(r) m:GetTranslation(t)",
         "l:GetZ() .. ' ' .. u:GetY() .. ' ' .. r:GetX() .. ' ' .. t:GetX() .. t:GetY() .. t:GetZ()", "1 1 1 123"},
        {"", "select(2, pcall(Engine.GetMatrixPointingAtEntity, Engine.Matrix(), a, Engine.Vector()))",
         "Error in GetMatrixPointingAtEntity, expected a Entity * at argument number 3\n"},
        // Halfway between no turn at the origin and a quarter turn about y at x = 10.
        {"m0 = Engine.Matrix() m1 = Engine.Matrix() Engine.RotationY(m1, math.pi / 2) "
         "m1:SetTranslation(Engine.Vector(10, 0, 0)) m = Engine.Matrix() Engine.SlerpMatrices(m, m0, m1, 0.5) "
         "t, r = Engine.Vector(), Engine.Vector() m:GetTranslation(t) m:GetRight(r)",
         "t:GetX() .. ' ' .. math.floor(math.abs(r:GetX()) * 1000 + 0.5)", "5 707"},
        {"m = Engine.Matrix(Engine.Vector(4, 4, 4)) Engine.SlerpMatrices(m, m, Engine.Matrix(), 0) t = Engine.Vector() "
         "m:GetTranslation(t)",
         "t:GetY()", "4"},
        {"Engine.SetTriggerLock(true)", "Engine.GetRegistry() ~= nil", "true"},
        // No physics world here: the output keeps its value.
        {"g = Engine.Vector(7, 8, 9) Engine.GetGravity(g)", "g:GetY()", "8"},
        {"", "select(2, pcall(Engine.GetGravity, Engine.Matrix()))",
         "Error in GetGravity, expected a Vector * at argument number 1\n"},
    };
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.setup << " | " << c.expression;
    // A target above and ahead: the frame stays right-handed and of unit axes while the look tilts.
    Matrix above = Math::IdentityMatrix;
    // Seen from (1, 2, 3) the target is now 10 up and 10 ahead, so the look's y is 10 / sqrt(200),
    // about 0.7071 or 707 in thousandths. The right axis stays along x and the up axis keeps its
    // length of 1, giving 1000 twice.
    above.SetTranslation(Vector(1.0f, 12.0f, 13.0f));
    to.SetProposedWorldMatrix(&above);
    // The new matrix is only proposed until the entity is updated, and the script would still see
    // the old place without this.
    to.Update();
    EXPECT_EQ("1000 1000 707",
              Eval("m = Engine.Matrix() Engine.GetMatrixPointingAtEntity(m, a, b) l, u, r = Engine.Vector(), "
                   "Engine.Vector(), Engine.Vector() m:GetLook(l) m:GetUp(u) m:GetRight(r)",
                   "math.floor(r:GetX() * 1000 + 0.5) .. ' ' .. math.floor((u:GetX() ^ 2 + u:GetY() ^ 2 + u:GetZ() ^ 2) * "
                   "1000 + 0.5) .. ' ' .. math.floor(l:GetY() * 1000 + 0.5)"));
    // Set by the SetTriggerLock(true) row in the table, which could only check there that the call
    // returned.
    EXPECT_EQ(1, TriggerComponent::GetTriggerLock());
    EXPECT_EQ("nil", Eval("Engine.SetTriggerLock(false)", "nil"));
    EXPECT_EQ(0, TriggerComponent::GetTriggerLock());
    // Puts back the value found at the start, as the script's false need not be what other tests
    // expect.
    TriggerComponent::SetTriggerLock(lock);

    // The context goes first, while the handles it may still point to are valid. Then both
    // entities are shut down and removed from the scene before their stack memory ends.
    m_pVM->PopLuaContext();
    from.UnInitialize();
    to.UnInitialize();
    SceneAsset::RemoveEntity(&from);
    SceneAsset::RemoveEntity(&to);
}

// Points through viewport 0's camera to the screen and back; other viewports are refused.
TEST_F(EngineModuleTest, ScreenFunctionsGoThroughTheViewportsCamera)
{
    SceneManager* pScenes = SceneManager::Instance();
    // The new viewport has to be number 0, the index that the scripts below use, and this holds
    // only when there are none yet.
    ASSERT_EQ(0u, pScenes->GetNumViewports());
    IViewport* pViewport = pScenes->AddIViewport("ScriptViewport");
    ASSERT_NE(nullptr, pViewport);
    ShortRect rect = {20, 500, 10, 650}; // top, bottom, left, right: 640 x 480 from (10, 20)
    pViewport->SetRect(&rect);
    // The camera belongs to the viewport; the test only borrows it.
    Camera* pCamera = pViewport->GetCamera();
    ASSERT_NE(nullptr, pCamera);
    Matrix place = Math::IdentityMatrix;
    place.SetTranslation(Vector(0.0f, 0.0f, -50.0f));
    pCamera->SetWorldMatrix(&place);
    // The look and the position are read back from the camera and not assumed, so the expected
    // values hold whichever way the camera faces.
    Matrix world;
    pCamera->GetWorldMatrix(&world);
    Vector look, position;
    world.GetLook(&look);
    world.GetTranslation(&position);
    char ahead[128];
    // A point 100 units along the look from the camera, as script text. It must land in the middle
    // of the viewport: 10 + 640 / 2 = 330 across and 260 down.
    snprintf(ahead, sizeof(ahead), "p = Engine.Vector(%g, %g, %g) ", position.GetX() + 100.0f * look.GetX(),
             position.GetY() + 100.0f * look.GetY(), position.GetZ() + 100.0f * look.GetZ());
    // (the direction of an unprojected point from the camera, along its look: 1000 for exactly ahead)
    char along[256];
    // Needs the global u from the row's setup. It takes the direction from the camera to u, gives
    // it unit length and multiplies it with the look: the product is the cosine of the angle
    // between them, so 1000 means straight ahead and less means to the side.
    snprintf(along, sizeof(along),
             "d = Engine.Vector() Engine.Subtract(d, u, Engine.Vector(%g, %g, %g)) Engine.Normalize(d, d) "
             "k = math.floor(Engine.DotProduct(d, Engine.Vector(%g, %g, %g)) * 1000 + 0.5)",
             position.GetX(), position.GetY(), position.GetZ(), look.GetX(), look.GetY(), look.GetZ());
    // Projecting gives 330 260 on the screen, while the unprojection of the same centre is asked
    // with 320 and 240, without the offset of (10, 20). The z of 77 has to survive the projection,
    // and 650, 260 lies off the centre and so gives less than 1000.
    const EvalCase kCases[] = {
        {"s = Engine.Vector(0, 0, 77) Engine.ProjectToScreenCoords(s, p, 0)",
         "math.floor(s:GetX() + 0.5) .. ' ' .. math.floor(s:GetY() + 0.5) .. ' ' .. s:GetZ()", "330 260 77"},
        // Pixels to unproject are counted from the viewport's own corner.
        {"u = Engine.Vector() Engine.UnprojectScreenCoords(u, 320, 240, 0)", "k", "1000"},
        {"u = Engine.Vector() Engine.Unproject(u, Engine.Vector(0, 0, 1), 0)", "k", "1000"},
        {"u = Engine.Vector() Engine.UnprojectScreenCoords(u, 650, 260, 0)", "k < 1000", "true"},
        {"", "select(2, pcall(Engine.ProjectToScreenCoords, Engine.Vector(), p, 1))",
         "ProjectToScreenCoords: no viewport 1 with a camera"},
        {"", "select(2, pcall(Engine.Unproject, Engine.Vector(), p, -1))", "Unproject: no viewport -1 with a camera"},
        {"", "select(2, pcall(Engine.UnprojectScreenCoords, Engine.Matrix(), 1, 1, 0))",
         "Error in UnprojectScreenCoords, expected a Vector * at argument number 1\n"},
    };
    for (const EvalCase& c : kCases)
    {
        // The direction code is added only to rows whose expression begins with k, since the
        // others do not set u and would fail in it.
        std::string setup = std::string(ahead) + c.setup + " " + (c.expression[0] == 'k' ? along : "");
        std::string result = Eval(setup, c.expression);
        // Errors raised with a position carry the chunk's name first.
        size_t found = result.find(c.expected);
        // Looks for the expected text anywhere in the result, which is looser than the comparison
        // in the other tables and allows for the position Lua puts in front of an error.
        EXPECT_NE(std::string::npos, found) << c.setup << " | " << c.expression << " gave " << result;
    }
    // Takes the viewport away again, so that the check for none at the top can hold when the test
    // is repeated.
    pScenes->Uninitialize();
}

// Rays cast by scripts: the entity hit, the point, the normal and the body's name.
TEST_F(EngineModuleTest, ScriptRaysGiveTheEntityHitAndTheBodysName)
{
    // The size has to be set before InitWorld, which builds the world from it.
    physicstest::SetPhysicsWorldSize(10000.0f);
    HavokManager::Instance()->InitWorld();
    MarkerEntity owner;
    EntityDesc   desc;
    desc.m_EntityID = EntityID::Create();
    desc.m_WorldMatrix = Math::IdentityMatrix;
    owner.Initialize(&desc);
    // The body is tied to this handle, and it is the handle that a ray's hit gives back to the
    // script.
    EntityHandle* pOwner = SceneAsset::AddEntity(&owner);
    // The box is centred at z = 100 with a half size of 10, so a ray from the origin along z meets
    // its near face at 90, with a normal of -1 pointing back at the start.
    hkpRigidBody* pBody = physicstest::AddWorldBox(hkVector4(0.0f, 0.0f, 100.0f), 10.0f, hkpMotion::MOTION_FIXED,
                                                   CollisionLayer_EnvironmentFixed, pOwner);
    // The name set on the body is what GetLastCollisionBoneName returns after a hit.
    pBody->setName("Spine");
    // A body that belongs to no entity.
    hkpRigidBody* pLoose = physicstest::AddWorldBox(hkVector4(0.0f, 300.0f, 0.0f), 10.0f, hkpMotion::MOTION_FIXED,
                                                    CollisionLayer_EnvironmentFixed, nullptr);
    pLoose->setName("Loose");
    ActionLuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    context.SetEntityHandle(pOwner);
    // Keeps the owner in a global, to be compared by entity with what the ray returns, since two
    // handles of one entity are different Lua values.
    m_pVM->ExecuteString("owner = Engine.GetCurrentEntity()");

    // Sets both outputs to 7 before each row, so an output that was not written can be told from
    // one that was.
    const std::string fresh = "p, n = Engine.Vector(7, 7, 7), Engine.Vector(7, 7, 7) ";
    // The fourth argument... is the number after the direction: the length, where 200 reaches the
    // face at 90 and 50 does not. In the row with a miss the first ray writes 90 and the second
    // leaves it there, while the name becomes empty.
    const EvalCase    kCases[] = {
        {"h = Engine.CastCollisionRay(Engine.Vector(0, 0, 0), Engine.Vector(0, 0, 1), 200, p, n)",
         "tostring(Engine.IsSameEntityHandle(h, owner)) .. ' ' .. math.floor(p:GetZ() + 0.5) .. ' ' .. n:GetZ() .. "
         "' ' .. Engine.GetLastCollisionBoneName()",
         "true 90 -1 Spine"},
        {"h = Engine.CastCollisionRay(Engine.Vector(0, 0, 0), Engine.Vector(0, 0, 1), 200, p, n, 'All')",
         "Engine.GetLastCollisionBoneName()", "Spine"},
        // A miss leaves the outputs and clears the name.
        {"Engine.CastCollisionRay(Engine.Vector(0, 0, 0), Engine.Vector(0, 0, 1), 200, p, n) "
         "h = Engine.CastCollisionRay(Engine.Vector(0, 0, 0), Engine.Vector(0, 0, -1), 200, p, n)",
         "tostring(h) .. ' ' .. math.floor(p:GetZ() + 0.5) .. ' [' .. Engine.GetLastCollisionBoneName() .. ']'",
         "nil 90 []"},
        {"h = Engine.CastCollisionRay(Engine.Vector(0, 0, 0), Engine.Vector(0, 0, 1), 50, p, n)", "h", "nil"},
        {"", "select(2, pcall(Engine.CastCollisionRay, Engine.Vector(), Engine.Vector(), 1, p))",
         "No matching function for overloaded 'CastCollisionRay'"},
        {"", "select(2, pcall(Engine.CastCollisionRay, Engine.Vector(), Engine.Vector(), 1, p, n, 'All', 1))",
         "No matching function for overloaded 'CastCollisionRay'"},
        {"", "select(2, pcall(Engine.CastCollisionRay, Engine.Vector(), Engine.Vector(), 1, p, Engine.Matrix()))",
         "Error in CastCollisionRay, expected a Vector * at argument number 5\n"},
    };
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(fresh + c.setup, c.expression)) << c.setup << " | " << c.expression;

    // Starts after the table, so only the ray at the loose body is counted.
    DebugTesting::AssertCapture asserts;
    // A hit on a body without an entity is still a hit: the name is recorded although the handle
    // returned is nil, and a report is made.
    EXPECT_EQ("nil Loose", Eval(fresh + "h = Engine.CastCollisionRay(Engine.Vector(0, 0, 0), Engine.Vector(0, 1, 0), "
                                        "500, p, n)",
                                "tostring(h) .. ' ' .. Engine.GetLastCollisionBoneName()"));
    // Stops the test when there is no report, because the next line reads the first one.
    ASSERT_EQ(1u, asserts.GetCount());
    EXPECT_EQ("Collision detected, but no entity returned.", asserts.GetReports()[0].message);

    m_pVM->PopLuaContext();
    // The world goes before the owner is removed, since its body refers to the owner's handle.
    HavokManager::Instance()->UnInitWorld();
    owner.UnInitialize();
    SceneAsset::RemoveEntity(&owner);
}
} // namespace

// Segments against a box of half size (1, 2, 3) at `center`, in the box's space once `toBox` has
// moved them there.
TEST_F(EngineModuleTest, SegmentsMeetABoxUnlessAnAxisSeparatesThem)
{
    // Coordinates are kept as text, because they are pasted into the script between the brackets
    // of Engine.Vector.
    struct Case
    {
        const char* center;
        // Works on the matrix m, which the setup has just made as the identity; empty leaves the
        // segment where it is.
        const char* toBox; // script lines that place the matrix m
        const char* start;
        const char* end;
        bool        meets;
    };
    // Near the corner (1, 2) the sum of x and y decides. The segment with x + y = 3.5 misses
    // although its x and y ranges both overlap the box, while the one with 2.9 cuts the corner,
    // whose sum is 3. In the last row x = 2.5 lies outside the half size of 1 but turns into the
    // box's z, where 3 is the limit.
    const Case kCases[] = {
        {"0, 0, 0", "", "-0.5, 0, 0", "0.5, 1, 2", true},    // wholly inside
        {"0, 0, 0", "", "1.5, -5, 0", "1.5, 5, 0", false},   // beside the x face, along it
        {"0, 0, 0", "", "-5, 0, 0", "5, 0, 0", true},        // through
        {"0, 0, 0", "", "1, -5, 0", "1, 5, 0", true},        // touching the x face
        {"0, 0, 0", "", "0.5, 3, 0", "2, 1.5, 0", false},    // past the corner: only a crossed axis parts them
        {"0, 0, 0", "", "0.4, 2.5, 0", "1.5, 1.4, 0", true}, // across the corner
        {"10, 0, 0", "", "9.5, 0, 0", "10.5, 0, 0", true},   // around a moved centre
        {"0, 0, 0", "m:SetTranslation(Engine.Vector(-10, 0, 0))", "10, 0, 0", "10.5, 0, 0", true},
        {"0, 0, 0", "", "10, 0, 0", "10.5, 0, 0", false},
        {"0, 0, 0", "Engine.RotationY(m, math.pi / 2)", "2.5, 0, 0", "2.5, 0, 0.5", true}, // x in the box's z
    };
    for (const Case& c : kCases)
    {
        std::string setup = std::string("m = Engine.Matrix() ") + c.toBox;
        std::string call = std::string("Engine.RayIntersectsOBB(Engine.Vector(") + c.center +
                           "), Engine.Vector(1, 2, 3), Engine.Vector(" + c.start + "), Engine.Vector(" + c.end + "), m)";
        // The corners and the script lines of the matrix go into the message, since the rows
        // differ only in those.
        EXPECT_EQ(c.meets ? "true" : "false", Eval(setup, call)) << c.start << " - " << c.end << " " << c.toBox;
    }
    // Five arguments are right in number, so the vector in the matrix's place is refused by its
    // type.
    EXPECT_EQ("Error in RayIntersectsOBB, expected a Matrix * at argument number 5\n",
              Eval("", "select(2, pcall(Engine.RayIntersectsOBB, Engine.Vector(), Engine.Vector(), Engine.Vector(), "
                       "Engine.Vector(), Engine.Vector()))"));
}

// The remote's pointer as the action sees it, in back-buffer pixels: true in the frame it was seen.
TEST_F(EngineModuleTest, TheScreenPointerIsInBackBufferPixelsAndCountsInItsOwnFrame)
{
    // Clears what earlier tests may have left queued for the remotes, so that only the samples of
    // this test are read.
    WPADHostReset();
    KPADHostReset();
    InputClock    clock(100.0f);
    InputManager  input;
    InputManager* pBefore = Core::GetInputManager();
    Core::SetInputManager(&input);
    // A first tick with no time passed, before a key map is bound and a sample is queued.
    input.Tick(0.0f);
    // A key map of its own on each run, kept to the end of the run as the registry keeps it.
    static int s_Runs = 0;
    char       action[48];
    // The counter makes the action name differ on every run in one process, because the key map of
    // the run before is still registered under its name.
    snprintf(action, sizeof(action), "EngineModuleTest_Pointer%d", s_Runs++);
    PlayerKeyMap* pPointer = new PlayerKeyMap(action);
    char          line[64];
    snprintf(line, sizeof(line), "joy-ptr=%s", action);
    // Binds the joystick's pointer to the action through the same text form that a settings line
    // uses; 1 means that the line was taken.
    ASSERT_EQ(1, KeyMappings::Instance()->BindInput(line, 1));
    // Filled only when Core has no renderer yet, and so it also tells at the end whether this test
    // installed one.
    std::unique_ptr<Renderer> pOwnRenderer;
    if (Core::GetRenderer() == nullptr)
    {
        pOwnRenderer.reset(new Renderer);
        Core::SetRenderer(pOwnRenderer.get());
    }
    ShortRect backBuffer;
    // The expected pixels are worked out from this size, so the test holds for any back buffer.
    Core::GetRenderer()->GetBackBufferRect(&backBuffer);
    Player player;
    player.Initialize(PlayerHuman, nullptr);

    // Plays one frame of a thirtieth of a second. The sample must be queued before the tick that
    // is to read it, and the clock moves by the same time that the tick is told. With pointed at 0
    // the position is still sent, but marked as not valid.
    auto frame = [&](int pointed) {
        KPADStatus sample;
        memset(&sample, 0, sizeof(sample));
        sample.acc = {0.0f, -1.0f, 0.0f};
        sample.dpd_valid_fg = pointed;
        sample.pos = {0.5f, -0.5f};
        clock.Advance(1.0f / 30.0f);
        KPADHostQueueRead(WPAD_CHAN0, &sample, 1);
        input.Tick(1.0f / 30.0f);
    };
    // Also a format string: the '%s' is filled with an action name by askFor. The vector starts at
    // -1, -1, 7 to show which parts the call writes.
    const std::string ask = "p = Engine.GetPlayer(" + std::to_string(player.GetHumanPlayerIndex()) +
                            ") v = Engine.Vector(-1, -1, 7) seen = Engine.GetScreenPointerPosition('%s', p, v)";
    const char* const kResult = "tostring(seen) .. ' ' .. v:GetX() .. ' ' .. v:GetY() .. ' ' .. v:GetZ()";
    // Runs the question for one action and gives the flag and the three coordinates as one line of
    // text.
    auto askFor = [&](const char* pAction) {
        char setup[256];
        snprintf(setup, sizeof(setup), ask.c_str(), pAction);
        return Eval(setup, kResult);
    };

    frame(1);
    float x = 0.0f, y = 0.0f;
    // The key map gives the position as a fraction of the screen, from which the pixels are worked
    // out next.
    ASSERT_EQ(1, pPointer->GetPointerScreenPos(x, y, VIDevice_Joystick, 0));
    char expected[128];
    // Formatted twice: the doubled percent sign leaves a %s for the flag, filled in below with
    // true and false. The form %.14g is the one Lua 5.1 uses to turn numbers into text, so the two
    // texts can be compared directly. The 7 is the z that the call leaves alone.
    snprintf(expected, sizeof(expected), "%%s %.14g %.14g 7", (double)(x * (float)(backBuffer.m_Right - backBuffer.m_Left)),
             (double)(y * (float)(backBuffer.m_Bottom - backBuffer.m_Top)));
    char seenNow[160], seenBefore[160];
    snprintf(seenNow, sizeof(seenNow), expected, "true");
    snprintf(seenBefore, sizeof(seenBefore), expected, "false");
    EXPECT_EQ(seenNow, askFor(action));
    // The remote points away from the screen: the last position, no longer seen this frame.
    frame(0);
    // The position is the same as before and only the flag has changed, so a script has to look at
    // the flag to know whether the pointer is there now.
    EXPECT_EQ(seenBefore, askFor(action));
    // With no key map for the action the vector keeps its starting values and the answer is false.
    EXPECT_EQ("false -1 -1 7", askFor("NoSuchAction"));

    // A renderer made here has to be out of Core before the unique_ptr destroys it; one that was
    // there before is set again unchanged.
    Core::SetRenderer(pOwnRenderer != nullptr ? nullptr : Core::GetRenderer());
    // The input manager is a local too, so Core gets the earlier one back before this one is
    // destroyed.
    Core::SetInputManager(pBefore);
}
