#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Input/Player.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/LuaContext.h"
#include "Host/Lua/Lua.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"

#include <string>

namespace
{
class EngineModuleTest : public scripttest::ScriptFixture
{
protected:
    // Runs the setup, then gives back tostring(expression), or "error: <message>" when either fails.
    std::string Eval(const std::string& setup, const std::string& expression)
    {
        std::string text = "local ok, result = pcall(function()\n" + setup + "\nreturn tostring(" + expression +
                           ")\nend)\n__result = ok and result or ('error: ' .. tostring(result))";
        lua_State* L = m_pVM->GetLuaState();
        lua_pushnil(L);
        lua_setglobal(L, "__result");
        if (!m_pVM->ExecuteString(text.c_str()))
            return "<script failed>";
        lua_getglobal(L, "__result");
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<no result>";
        lua_pop(L, 1);
        return result;
    }
};

struct EvalCase
{
    const char* setup;
    const char* expression;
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
    {"v = Engine.Vector(1, 2, 3) Engine.delete_Vector(v)", "select(2, pcall(v.GetX, v))",
     "Error in Vector_GetX, expected a Vector * at argument number 1\n"},
    // Userdata the module did not make is never read as a handle.
    {"", "(swig_type(newproxy()))", "nil"},
    {"", "select(2, pcall(Engine.Vector_GetX, newproxy()))",
     "Error in Vector_GetX, expected a Vector * at argument number 1\n"},
    {"local p = newproxy() debug.setmetatable(p, getmetatable(Engine.Vector())) collectgarbage()",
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
    {"", "Engine.GetRegistryHandleInt(Engine.GetRegistry():GetHandle('LuaVM\\\\StepSize'))", "50"},
    {"", "Engine.GetRegistryBool('LuaVM\\\\RequestFullCollection', true)", "false"},
    {"", "select(2, pcall(Engine.GetRegistry().GetHandle, Engine.GetRegistry()))",
     "No matching function for overloaded 'Registry_GetHandle'"},
};

TEST_F(EngineModuleTest, ScriptsSeeTheModuleByItsRules)
{
    for (const EvalCase& c : kRules)
    {
        m_pVM->UnInitialize();
        m_pVM->Initialize();
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.setup << " | " << c.expression;
    }
}

TEST_F(EngineModuleTest, MissingRegistryValuesGiveTheDefaultAfterTheReport)
{
    DebugTesting::AssertCapture asserts;
    EXPECT_EQ("7", Eval("", "Engine.GetRegistryInt('No\\\\Such', 7)"));
    EXPECT_EQ("0", Eval("", "Engine.GetRegistryInt('No\\\\Such')"));
    EXPECT_EQ(2u, asserts.GetCount());
    EXPECT_EQ("nil", Eval("", "Engine.GetRegistry():GetHandle('No\\\\Such', false)"));
    EXPECT_EQ(2u, asserts.GetCount());
}

TEST_F(EngineModuleTest, EventArgumentsAreBuiltAndReadFromScripts)
{
    LuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    EXPECT_EQ("48", Eval("a = Engine.GetSendEventArgs() a:ClearArgs() a:AddInt(7.9) a:AddString('x') "
                         "a:AddVector(Engine.Vector(1, 2, 3))",
                         "a:GetArgsSize()"));
    EXPECT_EQ("7 x 2", Eval("a:BeginRead()", "a:GetInt() .. ' ' .. a:GetString() .. ' ' .. a:GetVector():GetY()"));
    EXPECT_EQ("0", Eval("a:Reset()", "a:GetArgsSize()"));
    m_pVM->PopLuaContext();
}

TEST_F(EngineModuleTest, EntitiesAreCastThroughTheirHandlesAndCheckedOnEveryUse)
{
    MarkerEntity marker;
    EntityHandle handle(EntityID::m_Empty);
    handle.m_pEntity = &marker;
    ActionLuaContext context;
    context.SetEntityHandle(&handle);
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));

    EXPECT_EQ("_p_Entity", Eval("h = Engine.GetCurrentEntity() e = Engine.CastToEntity(h)", "swig_type(e)"));
    EXPECT_EQ("_p_MarkerEntity", Eval("m = Engine.CastToMarkerEntity(h)", "swig_type(m)"));
    EXPECT_EQ("true", Eval("", "m:IsTypeOf(Engine.MarkerEntity_Type.Id)"));
    EXPECT_EQ("true", Eval("", "Engine.IsTypeOf(h, Engine.MarkerEntity_Type.Id)"));
    EXPECT_EQ("false", Eval("", "e:IsTypeOf(Engine.ModelEntity_Type.Id)"));
    // Two handles of one entity: different Lua values, the same entity.
    EXPECT_EQ("false true", Eval("h2 = Engine.GetCurrentEntity()",
                                 "tostring(h == h2) .. ' ' .. tostring(Engine.IsSameEntityHandle(h, h2))"));
    // A marker handle goes where an entity is expected; an entity handle is refused where a marker is.
    EXPECT_EQ("true", Eval("", "Engine.Entity_IsEnabled(m) ~= nil"));
    EXPECT_EQ("Error in Entity_GetPosition, expected a Vector * at argument number 2\n",
              Eval("", "select(2, pcall(m.GetPosition, m, nil))"));
    EXPECT_EQ("3", Eval("p = Engine.Vector(1, 2, 3) m:SetProposedPosition(p) q = Engine.Vector() "
                        "m:GetProposedPosition(q)",
                        "q:GetZ()"));
    {
        DebugTesting::AssertCapture asserts;
        EXPECT_EQ("nil", Eval("", "Engine.CastToModelEntity(h)"));
        EXPECT_EQ("nil", Eval("", "Engine.CastToCameraBehaviorEntity(h)"));
        EXPECT_GE(asserts.GetCount(), 2u);
    }
    // The entity leaves its handle: objects reached before are refused, not read.
    handle.m_pEntity = nullptr;
    EXPECT_NE(std::string::npos, Eval("", "select(2, pcall(e.GetName, e))").find("no longer loaded"));
    EXPECT_EQ("nil", Eval("", "Engine.CastToEntity(h)"));
    m_pVM->PopLuaContext();
}

TEST_F(EngineModuleTest, ScriptCommandTextsOutliveTheirStringsInThePlayersQueue)
{
    Player player;
    player.Initialize(PlayerHuman, nullptr);
    const std::string get = "p = Engine.GetPlayer(" + std::to_string(player.GetHumanPlayerIndex()) + ") ";
    EXPECT_EQ("JumpA JumpA JumpA Bx nil",
              Eval(get + "p:EnqueueCommand('Jump' .. 'A') p:EnqueueCommand('B' .. 'x') collectgarbage()",
                   "p:PeekNextCommand() .. ' ' .. p:PeekNextCommand() .. ' ' .. p:GetNextCommand() .. ' ' .. "
                   "p:GetNextCommand() .. ' ' .. tostring(p:GetNextCommand())"));
    EXPECT_EQ("nil", Eval(get + "p:EnqueueCommand('Run' .. 1) p:ClearCommandQueue() collectgarbage()",
                          "p:GetNextCommand()"));
    EXPECT_EQ("Scripted-less Human", Eval(get, "'Scripted-less ' .. p:GetPlayerTypeString()"));
    EXPECT_EQ("No matching function for overloaded 'Player_SetDesiredLook'",
              Eval(get, "select(2, pcall(p.SetDesiredLook, p))"));
    EXPECT_EQ("Error in Player_GetCurrentLook, expected a Vector * at argument number 2\n",
              Eval(get, "select(2, pcall(p.GetCurrentLook, p, Engine.Matrix()))"));
    // An action that no key map has reads as released.
    EXPECT_EQ("false 0", Eval(get, "tostring(Engine.GetPlayerKeyDown('NoSuchAction', p)) .. ' ' .. "
                                   "Engine.GetPlayerAnalogValueX('NoSuchAction', p)"));
}

TEST_F(EngineModuleTest, ContextFunctionsOutsideTheirContextReportAndGiveNil)
{
    LuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    DebugTesting::AssertCapture asserts;
    EXPECT_EQ("nil", Eval("", "Engine.GetCurrentStateMachine()"));
    EXPECT_EQ("nil", Eval("", "Engine.GetCurrentCharacterHandle()"));
    EXPECT_EQ("nil", Eval("", "Engine.GetCurrentEntity()"));
    ASSERT_EQ(3u, asserts.GetCount());
    EXPECT_EQ("Invalid lua context cast", asserts.GetReports()[0].message);
    m_pVM->PopLuaContext();
    EXPECT_NE(std::string::npos, Eval("", "select(2, pcall(Engine.GetSendEventArgs))").find("no script context"));
}
} // namespace
