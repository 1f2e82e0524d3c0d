#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Audio/VideoEntity.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/Input/Player.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/LuaContext.h"
#include "Host/Lua/Lua.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"

#include <string>
#include <string.h>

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

// Runs a table of cases with `entity` as the current entity of an action context; setups see it as h.
class EntityCases
{
public:
    EntityCases(EngineModuleTest* pTest, Entity* pEntity) : m_Handle(EntityID::m_Empty)
    {
        m_Handle.m_pEntity = pEntity;
        m_Context.SetEntityHandle(&m_Handle);
        m_Pushed = LuaVM::GetInstance()->PushLuaContext(&m_Context);
        (void)pTest;
    }
    ~EntityCases()
    {
        if (m_Pushed)
            LuaVM::GetInstance()->PopLuaContext();
    }
    bool IsReady() const { return m_Pushed; }

private:
    EntityHandle     m_Handle;
    ActionLuaContext m_Context;
    bool             m_Pushed;
};

// The handle of a model seen as an animated model, the way the handles of its derived classes are.
int AsAnimated(lua_State* L)
{
    BindHandle* pHandle = Binding::ToHandle(L, 1);
    if (pHandle == nullptr)
        return 0;
    for (const BindType** ppType = pHandle->type->accepts; *ppType != nullptr; ++ppType)
    {
        if (strcmp((*ppType)->name, "_p_AnimatedModelEntity") != 0)
            continue;
        BindHandle* pAnimated = Binding::PushObject(L, pHandle->ptr, const_cast<BindType*>(*ppType), 0);
        if (pAnimated != nullptr)
            pAnimated->pAux = pHandle->pAux;
        return 1;
    }
    return 0;
}

// Records the switches a script asks for.
class FakeCamera : public CameraBehaviorEntity
{
public:
    CameraType GetCurrentBehavior() const override { return (CameraType)m_Current; }
    int        SetCurrentBehavior(int type, int reset, CameraBlendType blend, float rate) override
    {
        m_Previous = m_Current;
        m_Current = type;
        m_Reset = reset;
        m_Blend = blend;
        m_Rate = rate;
        return 1;
    }
    int RestorePreviousBehavior(int reset, CameraBlendType blend, float rate) override
    {
        return SetCurrentBehavior(m_Previous, reset, blend, rate);
    }

    int             m_Current = 1;
    int             m_Previous = 1;
    int             m_Reset = -1;
    CameraBlendType m_Blend = NumBlendTypes;
    float           m_Rate = -1.0f;
};

TEST_F(EngineModuleTest, CameraControllersSwitchBehavioursWithTheirDefaults)
{
    FakeCamera  camera;
    EntityCases cases(this, &camera);
    ASSERT_TRUE(cases.IsReady());
    const std::string get = "c = Engine.CastToCameraBehaviorEntity(Engine.GetCurrentEntity()) ";
    struct SwitchCase
    {
        const char* call;
        const char* result;
        int         current, reset, blend;
        float       rate;
    };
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
        EXPECT_EQ(std::to_string(camera.m_Current), Eval(get, "c:GetCurrentBehavior()")) << c.call;
    }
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

TEST_F(EngineModuleTest, ModelAndCollisionEntitiesAnswerThroughTheirClasses)
{
    ModelEntity model;
    {
        EntityCases cases(this, &model);
        ASSERT_TRUE(cases.IsReady());
        const std::string get = "m = Engine.CastToModelEntity(Engine.GetCurrentEntity()) ";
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
    EntityCases     cases(this, &collision);
    ASSERT_TRUE(cases.IsReady());
    EXPECT_EQ("true", Eval("c = Engine.CastToCollisionEntity(Engine.GetCurrentEntity())",
                           "type(c:GetTraversableType()) == 'number'"));
    EXPECT_EQ("Error in CollisionEntity_GetTraversableType, expected a CollisionEntity * at argument number 1\n",
              Eval("", "select(2, pcall(Engine.CollisionEntity_GetTraversableType, Engine.Matrix()))"));
}

TEST_F(EngineModuleTest, AnimatedModelsWithoutATreeReportAndGiveNeutralValues)
{
    AnimatedModelEntity animated;
    EntityCases         cases(this, &animated);
    ASSERT_TRUE(cases.IsReady());
    // No cast function: an animated model arrives through the model cast and is held as its own class by
    // the type record's check.
    const std::string get = "h = Engine.GetCurrentEntity() m = Engine.CastToModelEntity(h) ";
    EXPECT_EQ("true", Eval(get, "m:IsTypeOf(Engine.AnimatedModelEntity_Type.Id) and "
                                "m:GetEntityType() == Engine.AnimatedModelEntity_Type_get().Id"));
    EXPECT_EQ("false", Eval(get, "m:GetEntityType() == Engine.ModelEntity_Type.Id"));
    EXPECT_EQ("_p_EntityTypeDefinitionTAnimatedModelEntity_t", Eval("", "swig_type(Engine.AnimatedModelEntity_Type)"));

    // Reached as an AnimatedModelEntity (as its derived classes are), every method runs against the
    // missing tree without a crash.
    lua_register(m_pVM->GetLuaState(), "AsAnimated", AsAnimated);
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
    DebugTesting::AssertCapture asserts;
    for (const EvalCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(get + "a = AsAnimated(m) " + c.setup, c.expression)) << c.expression;
}

TEST_F(EngineModuleTest, VideoEntitiesAreCastAndRefuseOtherClasses)
{
    MarkerEntity marker;
    {
        EntityCases cases(this, &marker);
        ASSERT_TRUE(cases.IsReady());
        DebugTesting::AssertCapture asserts;
        EXPECT_EQ("nil", Eval("", "Engine.CastToVideoEntity(Engine.GetCurrentEntity())"));
        EXPECT_EQ("Error in VideoEntity_Play, expected a VideoEntity * at argument number 1\n",
                  Eval("", "select(2, pcall(Engine.VideoEntity_Play, Engine.CastToEntity(Engine.GetCurrentEntity())))"));
    }
    VideoEntity video;
    EntityCases cases(this, &video);
    ASSERT_TRUE(cases.IsReady());
    EXPECT_EQ("_p_VideoEntity true", Eval("v = Engine.CastToVideoEntity(Engine.GetCurrentEntity())",
                                          "swig_type(v) .. ' ' .. tostring(type(v.Play) == 'function')"));
    // A video entity goes where an entity is expected.
    EXPECT_EQ("true", Eval("v = Engine.CastToVideoEntity(Engine.GetCurrentEntity())",
                           "Engine.Entity_GetName(v) == v:GetName()"));
}

// Without a sound manager nothing plays: the handle is 0 and the other calls do nothing.
TEST_F(EngineModuleTest, SoundFunctionsCheckTheirFormsAndArguments)
{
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

TEST_F(EngineModuleTest, InputRecordsStatesAndTheManagerAreReachedFromScripts)
{
    const EvalCase kRecords[] = {
        {"d = Engine.VIImpulseData()", "d.m_ImpulseDirection .. ' ' .. d.m_ImpulseDetected", "0 0"},
        {"d = Engine.new_VIImpulseData() d.m_ImpulseDirection = 2.7 d.m_ImpulseDetected = -1.5",
         "d.m_ImpulseDirection .. ' ' .. Engine.VIImpulseData_m_ImpulseDetected_get(d)", "2 -1"},
        {"m = Engine.VIMotionSensorData() m.m_Speed = 2.5 Engine.VIMotionSensorData_m_AccVectorZ_set(m, '4')",
         "m.m_Speed + m.m_AccVectorZ + m.m_Magnitude", "6.5"},
        {"", "swig_type(Engine.VIMotionSensorData())", "_p_VIMotionSensorData"},
        {"", "select(2, pcall(Engine.new_VIImpulseData, 1))", "No matching function for overloaded 'new_VIImpulseData'"},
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

    InputManager* pBefore = Core::GetInputManager();
    Core::SetInputManager(nullptr);
    EXPECT_EQ("nil", Eval("", "Engine.GetInputManager()"));
    InputManager input;
    Core::SetInputManager(&input);
    const std::string get = "im = Engine.GetInputManager() "
                            "s = im:GetMotionSensorState(Engine.VIDevice_Joystick, 0, Engine.VIJoystick_MotionSensor) ";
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
        DebugTesting::AssertCapture asserts;
        for (const EvalCase& c : kManager)
            EXPECT_EQ(c.expected, Eval(get + c.setup, c.expression)) << c.expression;
    }
    Core::SetInputManager(pBefore);
}

class FakeFlash : public UIFlashEntity
{
public:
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
    EXPECT_EQ("_p_UIFlashEntity", Eval(get + "f:SetVariableInt('Score', 12.9)", "swig_type(f)"));
    EXPECT_EQ("Score", flash.m_Name);
    EXPECT_EQ(12, flash.m_Value);
    // No name: nothing is set.
    EXPECT_EQ("true", Eval(get + "f:SetVariableInt(nil, 3)", "true"));
    EXPECT_EQ(12, flash.m_Value);
    EXPECT_EQ("Error in UIFlashEntity_SetVariableInt, expected a UIFlashEntity * at argument number 1\n",
              Eval("", "select(2, pcall(Engine.UIFlashEntity_SetVariableInt, Engine.Vector(), 'A', 1))"));
}
} // namespace
