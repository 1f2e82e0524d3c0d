// Scripts reach the level entities through their casts: webs take damage through their own class,
// the projectile manager fires by name with its defaults, and projectiles and their types read and
// write their fields.
#include "Quillmoth/Level/LevelEntityBinding.h"
#include "Quillmoth/Level/LevelPickups.h"
#include "Quillmoth/Level/ProjectileManagerEntity.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Host/Lua/Lua.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"

#include <string.h>

#include <string>

namespace
{
class LevelEntityBindingTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Here the level family is opened by hand on the state that the base SetUp has just made,
        // so the base call must come first. The creature family is not installed in this fixture.
        LevelEntityBinding_Open(m_pVM->GetLuaState());
    }
};
} // namespace

TEST_F(LevelEntityBindingTest, AWebTakesDamageThroughItsOwnClassAndOtherEntitiesAreRefused)
{
    WidowWebSpotEntity web;
    // The web is a bare local that was never placed in a scene, so the handle carries the empty ID
    // and its pointer is set by hand.
    EntityHandle       handle(EntityID::m_Empty);
    handle.m_pEntity = &web;
    ActionLuaContext context;
    context.SetEntityHandle(&handle);
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    // The object is a WidowWebSpotEntity, but the cast decides the class a script sees. h and w
    // are Lua globals, so the later Eval calls can go on using them.
    EXPECT_EQ("_p_WebSpotEntity", Eval("h = Engine.GetCurrentEntity() w = Engine.CastToWebSpotEntity(h)", "swig_type(w)"));
    EXPECT_EQ("5", Eval("w:SetHealth(5)", "w:GetHealth()"));
    // Nothing here sets the magnitude: 3 is what a new web starts with, and SetHealth leaves it
    // alone.
    EXPECT_EQ("3", Eval("", "w:GetMagnitude()"));
    EXPECT_EQ("true", Eval("", "w:IsEnabled() ~= nil")) << "entity methods reach the derived class";
    EXPECT_EQ("true true", Eval("", "tostring(Engine.IsTypeOf(h, Engine.WidowWebSpotEntity_Type.Id)) .. ' ' .. "
                                    "tostring(w:IsTypeOf(Engine.WebSpotEntity_Type.Id))"));
    {
        DebugTesting::AssertCapture asserts;
        EXPECT_EQ("nil", Eval("", "Engine.CastToJumpSpotEntity(h)"));
    }
    // Calling the module function directly gets past the method lookup on w, so its own argument
    // check has to refuse the web. select(2, ...) drops pcall's false and keeps the message.
    EXPECT_EQ("Error in DigSpotEntity_IsHorizontal, expected a DigSpotEntity * at argument number 1\n",
              Eval("", "select(2, pcall(Engine.DigSpotEntity_IsHorizontal, w))"));
    m_pVM->PopLuaContext();
}

TEST_F(LevelEntityBindingTest, TheManagerFiresByNameWithItsDefaultsAndProjectilesShowTheirFields)
{
    // The physics world must exist before the manager is initialized and go after it, which is why
    // the manager lives in an inner block.
    HavokManager::Instance()->InitWorld();
    {
        ProjectileManagerEntity     manager;
        ProjectileManagerEntityDesc desc;
        ProjectileTypeDesc          type;
        strcpy(type.m_Name, "WebShot");
        type.m_NumInstances = 2;
        type.m_BaseDamage = 4.0f;
        type.m_BaseMuzzleVelocity = 900.0f;
        type.m_CollisionVolume.SetShape(ShapeType_Sphere);
        type.m_CollisionVolume.SetDimensions(Vector(2.0f, 2.0f, 2.0f));
        desc.m_ProjectileTypes.Add(type);
        desc.m_EntityID = EntityID::Create();   // every level entity has one
        manager.Initialize(&desc);
        manager.PostInitialize(&desc);
        EntityHandle handle(desc.m_EntityID);
        handle.m_pEntity = &manager;
        ActionLuaContext context;
        context.SetEntityHandle(&handle);
        ASSERT_TRUE(m_pVM->PushLuaContext(&context));
        // The call is left without its closing parenthesis so that each use can end it or add the
        // optional arguments. The lower-case 'webshot' still has to find the type named WebShot.
        const std::string fire = "pm:FireProjectile('webshot', Engine.Vector(0, 0, 0), Engine.Vector(1, 0, 0), "
                                 "Engine.Vector(0, 1, 0)";
        EXPECT_EQ("true", Eval("pm = Engine.CastToProjectileManagerEntity(Engine.GetCurrentEntity())", fire + ")"));
        // Age 0 is the newest shot: this one has the type's own damage of 4, and after the next
        // shot age 0 reads -0.5. That negative damage must be kept as given, not taken as a
        // request for the default.
        Projectile* pFirst = manager.GetProjectileByAge(0, 0);
        EXPECT_FLOAT_EQ(4.0f, pFirst->m_Damage);
        EXPECT_FLOAT_EQ(900.0f, pFirst->m_MuzzleVelocity);
        EXPECT_EQ("true", Eval("", fire + ", nil, -0.5)"));
        EXPECT_FLOAT_EQ(-0.5f, manager.GetProjectileByAge(0, 0)->m_Damage);
        // Two instances are both in flight, so the third shot reuses the oldest, which is pFirst,
        // and the script is told false. pFirst is thus active again when it is read below.
        EXPECT_EQ("false", Eval("", fire + ")")) << "the oldest shot was taken over";
        EXPECT_EQ("No matching function for overloaded 'ProjectileManagerEntity_FireProjectile'",
                  Eval("", "select(2, pcall(pm.FireProjectile, pm, 'webshot', Engine.Vector(), Engine.Vector()))"));

        LuaEventArgs args(LuaEventArgs::BUFFER_SIZE);
        args.AddProjectile(pFirst);
        Binding::PushObject(m_pVM->GetLuaState(), &args, Engine_FindClassType("LuaEventArgs"), 0);
        lua_setglobal(m_pVM->GetLuaState(), "args");
        EXPECT_EQ("true 900", Eval("args:BeginRead() p = args:GetProjectile()",
                                   "tostring(p:IsActive()) .. ' ' .. tostring(p.m_MuzzleVelocity)"));
        EXPECT_EQ("WebShot", Eval("", "p.m_pProjectileDesc.m_Name"));
        // The script assigns 40 characters and gets the first 31 back: a name that is too long is
        // cut, not refused.
        EXPECT_EQ("1234567890123456789012345678901",
                  Eval("p.m_pProjectileDesc.m_Name = '1234567890123456789012345678901234567890'",
                       "p.m_pProjectileDesc.m_Name"));
        // d was taken before SetWidth(3) and still reads 3 instead of the old 2, so it refers to
        // the volume's own dimensions and is no copy. That is why d is refused further down, once
        // the manager has gone.
        EXPECT_EQ("3 1", Eval("v = p.m_pProjectileDesc.m_CollisionVolume d = v:GetDimensions() v:SetWidth(3)",
                              "tostring(d:GetX()) .. ' ' .. tostring(v:GetBoundingRadius() > 0 and 1 or 0)"));
        EXPECT_EQ("7", Eval("p.m_Damage = 7", "p.m_Damage"));
        EXPECT_FLOAT_EQ(7.0f, pFirst->m_Damage);
        m_pVM->PopLuaContext();
        manager.UnInitialize();
    }
    // The pools went with their manager: what the script kept of them is refused, not read.
    EXPECT_EQ("Error in Projectile_IsActive, the Projectile * at argument number 1 went with the object that held it\n",
              Eval("", "select(2, pcall(p.IsActive, p))"));
    EXPECT_EQ("Error in Vector_GetX, the Vector * at argument number 1 went with the object that held it\n",
              Eval("", "select(2, pcall(Engine.Vector_GetX, d))"));
    HavokManager::Instance()->UnInitWorld();
}

// A kept projectile is checked by the key its record was given, not by a walk of the pools: a new
// pool's record is refused under a key of the pool before it, even at the same address.
TEST_F(LevelEntityBindingTest, AProjectileKeyOfAnEarlierPoolIsRefused)
{
    HavokManager::Instance()->InitWorld();
    ProjectileManagerEntity     manager;
    ProjectileManagerEntityDesc desc;
    ProjectileTypeDesc          type;
    strcpy(type.m_Name, "WebShot");
    type.m_NumInstances = 3;
    type.m_CollisionVolume.SetShape(ShapeType_Sphere);
    type.m_CollisionVolume.SetDimensions(Vector(2.0f, 2.0f, 2.0f));
    desc.m_ProjectileTypes.Add(type);
    desc.m_EntityID = EntityID::Create();
    manager.Initialize(&desc);
    manager.PostInitialize(&desc);
    Projectile*        pOld = manager.GetProjectileByAge(0, 2);
    // The key is copied out now because pOld's record must not be read once its pool has gone;
    // after that, pOld serves only as an address.
    unsigned long long oldKey = pOld->m_LiveKey;
    EXPECT_NE(0u, oldKey);
    EXPECT_EQ(1, ProjectileManagerEntity::IsLiveProjectile(pOld, oldKey));
    // A key belongs to one record: the neighbour in the same pool is refused under it, and so is
    // the right record under key 0.
    EXPECT_EQ(0, ProjectileManagerEntity::IsLiveProjectile(manager.GetProjectileByAge(0, 1), oldKey));
    EXPECT_EQ(0, ProjectileManagerEntity::IsLiveProjectile(pOld, 0));

    manager.UnInitialize();
    EXPECT_EQ(0, ProjectileManagerEntity::IsLiveProjectile(pOld, oldKey));
    manager.Initialize(&desc);
    manager.PostInitialize(&desc);
    // All three new records are tried, since any of them may lie where pOld was.
    for (int age = 0; age < 3; ++age)
    {
        Projectile* pNew = manager.GetProjectileByAge(0, age);
        EXPECT_EQ(1, ProjectileManagerEntity::IsLiveProjectile(pNew, pNew->m_LiveKey));
        EXPECT_EQ(0, ProjectileManagerEntity::IsLiveProjectile(pNew, oldKey));
        EXPECT_NE(oldKey, pNew->m_LiveKey);
    }
    manager.UnInitialize();
    HavokManager::Instance()->UnInitWorld();
}
