// What a script's delete_<Class> does to objects it owns and to the engine's own, and what a handle
// does once its object is gone: a clear error each time, never a read of freed memory.
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Host/Lua/Lua.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"

#include <string>

namespace
{
class BindingRuntimeTest : public scripttest::ScriptFixture
{
};

struct DeleteCase
{
    const char* setup;
    const char* expression;
    const char* expected;
};
} // namespace

TEST_F(BindingRuntimeTest, DeleteDestroysWhatTheScriptOwnsAndRefusesTheEnginesOwn)
{
    MarkerEntity marker;
    EntityHandle handle(EntityID::m_Empty);
    handle.m_pEntity = &marker;
    ActionLuaContext context;
    context.SetEntityHandle(&handle);
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));

    const DeleteCase kCases[] = {
        // Script-owned objects go at once, and their handles say so afterwards, a second delete too.
        {"v = Engine.Vector(1, 2, 3) Engine.delete_Vector(v)", "select(2, pcall(v.GetX, v))",
         "Error in Vector_GetX, the Vector * at argument number 1 has been deleted\n"},
        {"", "select(2, pcall(Engine.delete_Vector, v))",
         "Error in delete_Vector, the Vector * at argument number 1 has been deleted\n"},
        {"d = Engine.CharacterCollisionData() Engine.delete_CharacterCollisionData(d)",
         "select(2, pcall(Engine.CharacterCollisionData_contactPoint_get, d))",
         "Error in CharacterCollisionData_contactPoint_get, the CharacterCollisionData * at argument number 1 has "
         "been deleted\n"},
        {"m = Engine.Matrix() Engine.delete_Matrix(m) collectgarbage('collect')", "swig_type(m)", "_p_Matrix"},
        // The engine's objects refuse: delete returns nothing and they go on working.
        {"s = Engine.GetSceneManager()", "select('#', Engine.delete_SceneManager(s))", "0"},
        {"", "type(s:IsPaused())", "boolean"},
        {"a = Engine.GetSendEventArgs() Engine.delete_LuaEventArgs(a) a:ClearArgs() a:AddInt(3)", "a:GetArgsSize()",
         "16"},
        {"e = Engine.CastToEntity(Engine.GetCurrentEntity()) Engine.delete_Entity(e)", "type(e:GetName())", "string"},
        {"mk = Engine.CastToMarkerEntity(Engine.GetCurrentEntity()) Engine.delete_Entity(mk)",
         "mk:IsTypeOf(Engine.MarkerEntity_Type.Id)", "true"},
        {"t = Engine.MarkerEntity_Type Engine.delete_MarkerEntityTypeDefinition(t)", "t.Id == Engine.MarkerEntity_Type.Id",
         "true"},
        // A delete function takes only its own class (and derived ones).
        {"", "select(2, pcall(Engine.delete_Entity, Engine.Vector()))",
         "Error in delete_Entity, expected a Entity * at argument number 1\n"},
        {"", "select(2, pcall(Engine.delete_MarkerEntity, e))",
         "Error in delete_MarkerEntity, expected a MarkerEntity * at argument number 1\n"},
        {"", "Engine.delete_Registry == nil and Engine.delete_RegistryHandle == nil", "true"},
    };
    for (const DeleteCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.setup << " | " << c.expression;
    m_pVM->PopLuaContext();
}

TEST_F(BindingRuntimeTest, ObjectsInsideOthersGoWithThem)
{
    MarkerEntity marker;
    EntityHandle handle(EntityID::m_Empty);
    handle.m_pEntity = &marker;
    ActionLuaContext context;
    context.SetEntityHandle(&handle);
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));

    // The point is the record's own: written through either side, seen on the other.
    EXPECT_EQ("4", Eval("d = Engine.CharacterCollisionData() p = d.contactPoint p:SetX(4)", "d.contactPoint:GetX()"));
    EXPECT_EQ("5", Eval("d.contactPoint = Engine.Vector(5, 0, 0)", "p:GetX()"));
    // The point keeps its record alive while the script holds it, and is refused once the record is deleted.
    EXPECT_EQ("5", Eval("d = nil collectgarbage('collect')", "p:GetX()"));
    EXPECT_EQ("Error in Vector_GetX, the Vector * at argument number 1 went with the object that held it\n",
              Eval("d2 = Engine.CharacterCollisionData() q = d2.contactPoint Engine.delete_CharacterCollisionData(d2)",
                   "select(2, pcall(q.GetX, q))"));
    // An entity that leaves its handle takes its objects with it.
    EXPECT_EQ("_p_MarkerEntity", Eval("mk = Engine.CastToMarkerEntity(Engine.GetCurrentEntity())", "swig_type(mk)"));
    handle.m_pEntity = nullptr;
    EXPECT_EQ("Error in Entity_GetName, the Entity * at argument number 1 is no longer loaded\n",
              Eval("", "select(2, pcall(Engine.Entity_GetName, mk))"));
    EXPECT_EQ("Error in delete_Entity, the Entity * at argument number 1 is no longer loaded\n",
              Eval("", "select(2, pcall(Engine.delete_Entity, mk))"));
    m_pVM->PopLuaContext();
}

// A function of one signature reads the arguments it has and ignores the rest, texts and tables
// included; only overloaded names count their arguments.
TEST_F(BindingRuntimeTest, SingleSignatureFunctionsIgnoreExtraArguments)
{
    const DeleteCase kCases[] = {
        {"", "Engine.MakeARGB(255, 255, 0, 0, 'extra', {})", "-65536"},
        {"v = Engine.Vector(1, 2, 3)", "v:GetX('extra', {}, 4)", "1"},
        {"", "Engine.Vector_GetY(v, v, v)", "2"},
        {"", "swig_type(Engine.EntityID('text', 2))", "_p_EntityID"},
        {"", "Engine.Spline('text'):GetNumVertices(9)", "0"},
        {"", "swig_type(Engine.new_CharacterCollisionData('text'))", "_p_CharacterCollisionData"},
        {"d = Engine.VIImpulseData({}, 'text')", "d.m_ImpulseDetected", "0"},
        {"", "Engine.DotProduct(v, v, 'extra')", "14"},
        // Overloaded names still refuse counts they do not have.
        {"", "select(2, pcall(Engine.Vector, 1, 2))", "No matching function for overloaded 'new_Vector'"},
    };
    for (const DeleteCase& c : kCases)
        EXPECT_EQ(c.expected, Eval(c.setup, c.expression)) << c.setup << " | " << c.expression;
}
