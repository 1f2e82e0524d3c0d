/*
 * Checks the creature bindings by running Lua expressions against live creatures and comparing the
 * text that comes back. The fixture installs the bindings, builds a world and starts the encounter
 * manager, and takes these down in reverse. A test makes creatures in C++, publishes their handles
 * as Lua globals with SetHandle, and passes expressions to Eval, which returns a result or an
 * error as a string. Some checks then look at the C++ object itself, to see that the script call
 * really reached it.
 */
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Lua/Lua.h"
#include "Quillmoth/Creatures/CreatureBindings.h"
#include "Quillmoth/Creatures/EncounterManager.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"
#include "Tests/Quillmoth/Creatures/CreatureTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using creaturetest::CreatureWorld;

namespace
{
class CreatureBindingsTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        // The bindings go in before the base fixture's SetUp runs. The world and the encounter
        // manager follow it, so each test body finds all of them ready.
        CreatureBindings::Install();
        scripttest::ScriptFixture::SetUp();
        m_pWorld = new CreatureWorld;
        EncounterManager::Instance()->Initialize();
    }
    void TearDown() override
    {
        // The manager is shut down while the world and its creatures still exist, and the base
        // fixture goes last.
        EncounterManager::Instance()->Uninitialize();
        delete m_pWorld;
        scripttest::ScriptFixture::TearDown();
    }
    void SetHandle(const char* pName, Entity* p)
    {
        lua_State* L = m_pVM->GetLuaState();
        // The script gets the entity's handle, not the entity, so expressions cast it first.
        // lua_setglobal pops the pushed value, which leaves the Lua stack balanced.
        Binding::PushObject(L, CreatureWorld::HandleOf(p), Engine_FindClassType("EntityHandle"), 0);
        lua_setglobal(L, pName);
    }
    std::string Eval(const std::string& expression)
    {
        // Eval("1 + 1") runs "return tostring(1 + 1)" under pcall and yields "2", while a raised
        // error becomes "error: ..." text. The argument must be a single expression, so tests wrap
        // statements in a function that is called on the spot.
        std::string text = "local ok, result = pcall(function() return tostring(" + expression +
                           ") end)\n__result = ok and result or ('error: ' .. tostring(result))";
        lua_State* L = m_pVM->GetLuaState();
        if (!m_pVM->ExecuteString(text.c_str()))
            return "<script failed>";
        lua_getglobal(L, "__result");
        // The text is copied into a std::string before the pop, because Lua may free its own
        // string once nothing refers to it.
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<no result>";
        lua_pop(L, 1);
        return result;
    }

    CreatureWorld* m_pWorld = nullptr;
};
} // namespace

TEST_F(CreatureBindingsTest, TheRattlesnakeIsACharacterWithItsHeadAndEnemyMethods)
{
    auto* pSnake = m_pWorld->Make<RattlesnakeEntity>(0.0f, 0.0f, 0, "RTL");
    auto* pScorpion = m_pWorld->Make<ScorpionEntity>(200.0f, 0.0f);
    SetHandle("snake", pSnake);
    SetHandle("scorpion", pScorpion);
    EXPECT_EQ("_p_RattlesnakeEntity", Eval("swig_type(Engine.CastToRattlesnakeEntity(snake))"));
    // Every character method works on it through the base class.
    EXPECT_EQ("RTL", Eval("Engine.CastToRattlesnakeEntity(snake):GetCharacterPrefix()"));
    // In Lua 1 == true is false, so both forms are tried and the binding may return a number or a
    // boolean.
    EXPECT_EQ("true", Eval("Engine.CastToRattlesnakeEntity(snake):IsRootBoneUpX() == 1 or "
                           "Engine.CastToRattlesnakeEntity(snake):IsRootBoneUpX() == true"));
    EXPECT_EQ("done", Eval("(function() Engine.CastToRattlesnakeEntity(snake):EnableHeadSphere(true) "
                           "Engine.CastToRattlesnakeEntity(snake):EnableHeadSphere(true) return 'done' end)()"));
    EXPECT_NE(nullptr, pSnake->GetHeadSphere()->getWorld());
    // The flat function takes the object as its first argument and must act on the same body as
    // the method call above.
    EXPECT_EQ("done", Eval("(function() Engine.RattlesnakeEntity_EnableHeadSphere(Engine.CastToRattlesnakeEntity(snake), "
                           "false) return 'done' end)()"));
    EXPECT_EQ(nullptr, pSnake->GetHeadSphere()->getWorld());
    EXPECT_EQ("true", Eval("Engine.CastToRattlesnakeEntity(snake):GetFilteredEnemyPosition():GetX() == "
                           "(function() local t = Engine.Vector(); "
                           "Engine.CastToRattlesnakeEntity(snake):GetFilteredEnemyMatrix():GetTranslation(t); "
                           "return t:GetX() end)()"));
    // A character of another kind is refused by the type test.
    EXPECT_EQ("error: Error in RattlesnakeEntity_EnableHeadSphere, expected a RattlesnakeEntity * at argument number 1\n",
              Eval("Engine.RattlesnakeEntity_EnableHeadSphere(Engine.CastToCharacterEntity(scorpion), true)"));
    EXPECT_EQ(std::to_string(RattlesnakeEntity::Type.Id), Eval("Engine.RattlesnakeEntity_TypeId"));
}

TEST_F(CreatureBindingsTest, EveryCharacterReachesTheOneEncounterManager)
{
    auto* pScorpion = m_pWorld->Make<ScorpionEntity>(0.0f, 0.0f);
    SetHandle("scorpion", pScorpion);
    EXPECT_EQ("_p_EncounterManager", Eval("swig_type(Engine.CastToCharacterEntity(scorpion):GetEncounterManager())"));
    EXPECT_EQ("true", Eval("Engine.CastToCharacterEntity(scorpion):GetEncounterManager():RequestAttack(scorpion, 3)"));
    // Not in the encounter: no slot, and the zero vector.
    EXPECT_EQ("false", Eval("Engine.CastToCharacterEntity(scorpion):GetEncounterManager():RequestPosition(scorpion, "
                            "Engine.Vector(0, 0, 1), Engine.Vector(5, 5, 5))"));
    // The vector starts at 5, so reading 0 proves that the call wrote to it.
    EXPECT_EQ("0", Eval("(function() local v = Engine.Vector(5, 5, 5); "
                        "Engine.CastToCharacterEntity(scorpion):GetEncounterManager():GetCurrentPositionSlot("
                        "Engine.Vector(1, 0, 1), v, Engine.Vector()); return v:GetX() end)()"));
}
