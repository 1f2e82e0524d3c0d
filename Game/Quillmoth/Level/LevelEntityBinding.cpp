/*
 * Opens the level's entities, spots and projectiles to Lua scripts. LevelEntityBinding_Open looks
 * up the engine's types, links the class tables below to their engine base classes and registers
 * them, so it must run before a script calls any wrapper here. A script turns an EntityHandle into
 * a typed object with a CastTo function, which stores the handle beside the entity pointer. Entity
 * methods then fetch their object through LevelEntityArg, which compares the two and raises a Lua
 * error when the entity is gone. Projectiles are no entities and get a liveness function instead.
 */
#include "Quillmoth/Level/LevelEntityBinding.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/Binding/EntityTypeRecordBinding.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Host/Lua/Lua.h"
#include "Quillmoth/Level/InteractionSpots.h"
#include "Quillmoth/Level/LevelPaths.h"
#include "Quillmoth/Level/LevelPickups.h"
#include "Quillmoth/Level/ProjectileManagerEntity.h"

#include <stdio.h>
#include <string.h>

namespace
{
// Types that belong to the engine's own module and are needed here to check or push values.
struct LevelBindTypes
{
    BindType* pEntityHandle = nullptr;
    BindType* pVector = nullptr;
    BindType* pSpline = nullptr;
    BindType* pVolume = nullptr;
    BindType* pLuaEventArgs = nullptr;
};
// The pointers are null until LevelEntityBinding_Open fills them, and the wrappers read them
// without a test.
LevelBindTypes s_LevelTypes;

// Types, type lists and classes point at one another in a circle, so the classes and lists are
// declared here before the types take their addresses.
extern BindClass c_LvAIPath, c_LvCollectible, c_LvMite, c_LvChop, c_LvDig, c_LvFinishing, c_LvHide, c_LvJump,
    c_LvWeb, c_LvWidowWeb, c_LvSilk, c_LvTypeDesc, c_LvProjectile, c_LvManager;
extern const BindType* a_LvAIPath[];
extern const BindType* a_LvCollectible[];
extern const BindType* a_LvMite[];
extern const BindType* a_LvChop[];
extern const BindType* a_LvDig[];
extern const BindType* a_LvFinishing[];
extern const BindType* a_LvHide[];
extern const BindType* a_LvJump[];
extern const BindType* a_LvWeb[];
extern const BindType* a_LvWidowWeb[];
extern const BindType* a_LvSilk[];
extern const BindType* a_LvTypeDesc[];
extern const BindType* a_LvProjectile[];
extern const BindType* a_LvManager[];

// Each row ties a type to its list of accepted types and to its class table. LevelClassOf follows
// the same class pointer for engine types.
BindType t_LvAIPath = {"_p_AIPathEntity", "AIPathEntity *", a_LvAIPath, &c_LvAIPath};
BindType t_LvCollectible = {"_p_CollectibleEntity", "CollectibleEntity *", a_LvCollectible, &c_LvCollectible};
BindType t_LvMite = {"_p_MiteEntity", "MiteEntity *", a_LvMite, &c_LvMite};
BindType t_LvChop = {"_p_ChopSpotEntity", "ChopSpotEntity *", a_LvChop, &c_LvChop};
BindType t_LvDig = {"_p_DigSpotEntity", "DigSpotEntity *", a_LvDig, &c_LvDig};
BindType t_LvFinishing = {"_p_FinishingMoveSpotEntity", "FinishingMoveSpotEntity *", a_LvFinishing, &c_LvFinishing};
BindType t_LvHide = {"_p_HideSpotEntity", "HideSpotEntity *", a_LvHide, &c_LvHide};
BindType t_LvJump = {"_p_JumpSpotEntity", "JumpSpotEntity *", a_LvJump, &c_LvJump};
BindType t_LvWeb = {"_p_WebSpotEntity", "WebSpotEntity *", a_LvWeb, &c_LvWeb};
BindType t_LvWidowWeb = {"_p_WidowWebSpotEntity", "WidowWebSpotEntity *", a_LvWidowWeb, &c_LvWidowWeb};
BindType t_LvSilk = {"_p_SilkLineEntity", "SilkLineEntity *", a_LvSilk, &c_LvSilk};
BindType t_LvTypeDesc = {"_p_ProjectileTypeDesc", "ProjectileTypeDesc *", a_LvTypeDesc, &c_LvTypeDesc};
BindType t_LvProjectile = {"_p_Projectile", "Projectile *", a_LvProjectile, &c_LvProjectile};
BindType t_LvManager = {"_p_ProjectileManagerEntity", "ProjectileManagerEntity *", a_LvManager, &c_LvManager};

const BindType* a_LvAIPath[] = {&t_LvAIPath, nullptr};
const BindType* a_LvCollectible[] = {&t_LvCollectible, nullptr};
const BindType* a_LvMite[] = {&t_LvMite, nullptr};
const BindType* a_LvChop[] = {&t_LvChop, nullptr};
const BindType* a_LvDig[] = {&t_LvDig, nullptr};
const BindType* a_LvFinishing[] = {&t_LvFinishing, nullptr};
const BindType* a_LvHide[] = {&t_LvHide, nullptr};
const BindType* a_LvJump[] = {&t_LvJump, nullptr};
// The web list also names the widow type, so that a widow web is accepted where a web is asked
// for. The widow's own list holds just itself, so the reverse does not work.
const BindType* a_LvWeb[] = {&t_LvWeb, &t_LvWidowWeb, nullptr};
const BindType* a_LvWidowWeb[] = {&t_LvWidowWeb, nullptr};
const BindType* a_LvSilk[] = {&t_LvSilk, nullptr};
const BindType* a_LvTypeDesc[] = {&t_LvTypeDesc, nullptr};
const BindType* a_LvProjectile[] = {&t_LvProjectile, nullptr};
const BindType* a_LvManager[] = {&t_LvManager, nullptr};

// The entity of argument 1, checked against the handle it was cast from: a stale object is an error.
template <class T>
T* LevelEntityArg(lua_State* L, BindType& type, const char* pFunction)
{
    // The stored pointer is read back as Entity*, the type LevelCastTo pushed it as. Going
    // straight from the untyped pointer to T* would be wrong if T's Entity part did not sit at its
    // start.
    Entity*       pEntity = static_cast<Entity*>(Binding::CheckObject(L, 1, &type, pFunction));
    BindHandle*   pBind = Binding::ToHandle(L, 1);
    EntityHandle* pHandle = pBind != nullptr ? static_cast<EntityHandle*>(pBind->pAux) : nullptr;
    // After an unload the handle yields null or a different entity, and neither equals the
    // remembered pointer. An object that carries no handle is refused too. luaL_error does not
    // return, so the cast below is reached with a matching entity.
    if (pHandle == nullptr || pHandle->GetEntity() != pEntity)
        luaL_error(L, "%s: the entity is no longer loaded", pFunction);
    return static_cast<T*>(pEntity);
}

// Shared body of the CastTo functions: takes an EntityHandle as argument 1 and returns one value,
// the entity as an object of the wanted type.
template <class T>
int LevelCastTo(lua_State* L, BindType& type, const char* pFunction)
{
    EntityHandle* pHandle = static_cast<EntityHandle*>(Binding::CheckObject(L, 1, s_LevelTypes.pEntityHandle, pFunction));
    // T::Type goes along with the request, so the handle is asked for an entity of that type and
    // not just for whatever it holds.
    Entity*       pEntity = pHandle->GetEntity(T::Type, __FILE__, __LINE__);
    BindHandle*   pBind = Binding::PushObject(L, pEntity, &type, 0);
    // PushObject can return null, and then there is no object to attach the handle to. The
    // function still returns 1, so one value has to be on the stack in that case as well.
    if (pBind != nullptr)
    {
        // This is the handle LevelEntityArg compares against. Without it each method call on the
        // object would end in the error for an unloaded entity.
        pBind->pAux = pHandle;
        pBind->auxIsEntityHandle = 1;
    }
    return 1;
}

// Lua needs a plain function for each cast, so the macro makes one per class and uses its name in
// error messages.
#define LEVEL_CAST(Class, Type)                                          \
    int CastTo##Class(lua_State* L)                                       \
    {                                                                     \
        return LevelCastTo<Class>(L, Type, "CastTo" #Class);              \
    }
// Each function made here has a row in kLvCasts. A new cast needs both, or scripts cannot find it.
LEVEL_CAST(CollectibleEntity, t_LvCollectible)
LEVEL_CAST(MiteEntity, t_LvMite)
LEVEL_CAST(ChopSpotEntity, t_LvChop)
LEVEL_CAST(DigSpotEntity, t_LvDig)
LEVEL_CAST(HideSpotEntity, t_LvHide)
LEVEL_CAST(JumpSpotEntity, t_LvJump)
LEVEL_CAST(WebSpotEntity, t_LvWeb)
LEVEL_CAST(SilkLineEntity, t_LvSilk)
LEVEL_CAST(AIPathEntity, t_LvAIPath)
LEVEL_CAST(ProjectileManagerEntity, t_LvManager)
#undef LEVEL_CAST

// ---- AI paths, mites, spots, webs ----

int AIPath_GetPath(lua_State* L)
{
    AIPathEntity* p = LevelEntityArg<AIPathEntity>(L, t_LvAIPath, "AIPathEntity_GetPath");
    // The script gets the entity's own spline, not a copy. The const is dropped because PushObject
    // takes a plain pointer.
    Binding::PushObject(L, const_cast<Spline*>(p->GetPath()), s_LevelTypes.pSpline, 0);
    // Index -1 is the spline just pushed and 1 the path entity. The tie is needed because the
    // spline belongs to that entity, so it has to follow the push directly.
    Binding::TieToParent(L, -1, 1);
    return 1;
}
// Makes a getter named Class_Method, for example AIPathEntity_GetEngageTimer. The same text names
// the function in errors, and the method tables refer to it.
#define LEVEL_FLOAT_GETTER(Class, Type, Method)                                        \
    int Class##_##Method(lua_State* L)                                                 \
    {                                                                                  \
        Binding::PushNumber(L, LevelEntityArg<Class>(L, Type, #Class "_" #Method)->Method()); \
        return 1;                                                                      \
    }
// The class must match the type object beside it, since the entity is checked against the type but
// cast to the class.
LEVEL_FLOAT_GETTER(AIPathEntity, t_LvAIPath, GetDeviateDistance)
LEVEL_FLOAT_GETTER(AIPathEntity, t_LvAIPath, GetTetherDistance)
LEVEL_FLOAT_GETTER(AIPathEntity, t_LvAIPath, GetEngageDistance)
LEVEL_FLOAT_GETTER(AIPathEntity, t_LvAIPath, GetEngageTimer)
LEVEL_FLOAT_GETTER(MiteEntity, t_LvMite, GetSlowDownPercentage)
#undef LEVEL_FLOAT_GETTER

int Dig_IsHorizontal(lua_State* L)
{
    Binding::PushBool(L, LevelEntityArg<DigSpotEntity>(L, t_LvDig, "DigSpotEntity_IsHorizontal")->IsHorizontal());
    return 1;
}
int Jump_IsInRange(lua_State* L)
{
    // Returns what the spot's last Tick found, not a fresh cone test, so it can lag behind a
    // player who moved since.
    Binding::PushBool(L, LevelEntityArg<JumpSpotEntity>(L, t_LvJump, "JumpSpotEntity_IsInRange")->IsInRange());
    return 1;
}

// The Widow parameter picks the type to check and the name shown in errors. Both variants work
// through WebSpotEntity, so the widow class has to derive from it.
template <int Widow>
int Web_SetHealth(lua_State* L)
{
    WebSpotEntity* p = LevelEntityArg<WebSpotEntity>(L, Widow ? t_LvWidowWeb : t_LvWeb,
                                                     Widow ? "WidowWebSpotEntity_SetHealth" : "WebSpotEntity_SetHealth");
    p->SetHealth(Binding::ToFloat(L, 2));
    return 0;
}
template <int Widow>
int Web_GetHealth(lua_State* L)
{
    // With Widow set to 1 a plain web is refused, because the widow's type list does not name it.
    Binding::PushNumber(L, LevelEntityArg<WebSpotEntity>(L, Widow ? t_LvWidowWeb : t_LvWeb,
                                                         Widow ? "WidowWebSpotEntity_GetHealth" : "WebSpotEntity_GetHealth")
                               ->GetHealth());
    return 1;
}
template <int Widow>
int Web_GetMagnitude(lua_State* L)
{
    // Follows the same pattern as the health getter, with the type and the error name chosen when
    // the template is compiled.
    Binding::PushNumber(L, LevelEntityArg<WebSpotEntity>(L, Widow ? t_LvWidowWeb : t_LvWeb,
                                                         Widow ? "WidowWebSpotEntity_GetMagnitude"
                                                               : "WebSpotEntity_GetMagnitude")
                               ->GetMagnitude());
    return 1;
}

// ---- projectiles ----

ProjectileTypeDesc* TypeDescArg(lua_State* L, const char* pFunction)
{
    // Type descs are not entities and have no handle to compare, so the type check in CheckObject
    // is the whole test made here.
    return static_cast<ProjectileTypeDesc*>(Binding::CheckObject(L, 1, &t_LvTypeDesc, pFunction));
}
Projectile* ProjectileArg(lua_State* L, const char* pFunction)
{
    // Objects from LevelArgs_GetProjectile carry a liveness function and a key, set at the moment
    // they were pushed.
    return static_cast<Projectile*>(Binding::CheckObject(L, 1, &t_LvProjectile, pFunction));
}

int TypeDesc_Name_get(lua_State* L)
{
    Binding::PushText(L, TypeDescArg(L, "ProjectileTypeDesc_m_Name_get")->m_Name);
    return 1;
}
int TypeDesc_Name_set(lua_State* L)
{
    ProjectileTypeDesc* p = TypeDescArg(L, "ProjectileTypeDesc_m_Name_set");
    const char*         pText = Binding::ToText(L, 2);
    // The name is copied into a fixed array: longer text is cut to the array's size less one, and
    // missing text gives an empty name. Going through "%s" keeps percent signs in the name
    // literal.
    snprintf(p->m_Name, sizeof(p->m_Name), "%s", pText != nullptr ? pText : "");
    return 0;
}
int TypeDesc_Volume_get(lua_State* L)
{
    // Pushes the address of the member itself, so a script that changes the volume changes the
    // desc.
    Binding::PushObject(L, &TypeDescArg(L, "ProjectileTypeDesc_m_CollisionVolume_get")->m_CollisionVolume,
                        s_LevelTypes.pVolume, 0);
    // The volume lives inside the desc, so its object is tied to the desc in argument 1.
    Binding::TieToParent(L, -1, 1);
    return 1;
}
int TypeDesc_Volume_set(lua_State* L)
{
    ProjectileTypeDesc* p = TypeDescArg(L, "ProjectileTypeDesc_m_CollisionVolume_set");
    // Assigns into the desc's own volume, so the pointer the script passed is not kept.
    p->m_CollisionVolume =
        *static_cast<Volume*>(Binding::CheckObject(L, 2, s_LevelTypes.pVolume, "ProjectileTypeDesc_m_CollisionVolume_set"));
    return 0;
}
// Makes the get and set pair for one float member. The field's name is pasted into both function
// names and error texts, so renaming a member also changes the rows needed in
// kLvTypeDescAttributes.
#define LEVEL_TYPE_FLOAT(Field)                                                              \
    int TypeDesc_##Field##_get(lua_State* L)                                                 \
    {                                                                                        \
        Binding::PushNumber(L, TypeDescArg(L, "ProjectileTypeDesc_" #Field "_get")->Field);  \
        return 1;                                                                            \
    }                                                                                        \
    int TypeDesc_##Field##_set(lua_State* L)                                                 \
    {                                                                                        \
        TypeDescArg(L, "ProjectileTypeDesc_" #Field "_set")->Field = Binding::ToFloat(L, 2); \
        return 0;                                                                            \
    }
LEVEL_TYPE_FLOAT(m_Mass)
LEVEL_TYPE_FLOAT(m_BaseDamage)
LEVEL_TYPE_FLOAT(m_PoisonDamage)
LEVEL_TYPE_FLOAT(m_PoisonDuration)
#undef LEVEL_TYPE_FLOAT

int Projectile_IsActive(lua_State* L)
{
    Binding::PushBool(L, ProjectileArg(L, "Projectile_IsActive")->IsActive());
    return 1;
}
int Projectile_Desc_get(lua_State* L)
{
    BindHandle* pBind =
        Binding::PushObject(L, ProjectileArg(L, "Projectile_m_pProjectileDesc_get")->m_pProjectileDesc, &t_LvTypeDesc, 0);
    // A projectile may have no desc, and then no object is pushed. Otherwise the manager's
    // function is attached so that the desc can be checked later, as it may disappear before the
    // script lets go of it.
    if (pBind != nullptr)
        pBind->pIsLive = &ProjectileManagerEntity::IsLiveProjectileType;
    return 1;
}
int Projectile_Desc_set(lua_State* L)
{
    Projectile* p = ProjectileArg(L, "Projectile_m_pProjectileDesc_set");
    // Stores the pointer, not a copy: the projectile shares the desc with the script, and later
    // changes to it show up in both.
    p->m_pProjectileDesc =
        static_cast<ProjectileTypeDesc*>(Binding::CheckObject(L, 2, &t_LvTypeDesc, "Projectile_m_pProjectileDesc_set"));
    return 0;
}
int Projectile_Owner_get(lua_State* L)
{
    // The owner comes out as an EntityHandle, so a script has to cast it before it can call
    // methods of a level entity.
    Binding::PushObject(L, ProjectileArg(L, "Projectile_m_pOwner_get")->m_pOwner, s_LevelTypes.pEntityHandle, 0);
    return 1;
}
int Projectile_Owner_set(lua_State* L)
{
    Projectile* p = ProjectileArg(L, "Projectile_m_pOwner_set");
    // Nil clears the owner. A missing argument is not nil to Lua, so it goes on to CheckObject
    // like any other value.
    p->m_pOwner = lua_isnil(L, 2) ? nullptr
                                  : static_cast<EntityHandle*>(Binding::CheckObject(L, 2, s_LevelTypes.pEntityHandle,
                                                                                    "Projectile_m_pOwner_set"));
    return 0;
}
int Projectile_Damage_get(lua_State* L)
{
    Binding::PushNumber(L, ProjectileArg(L, "Projectile_m_Damage_get")->m_Damage);
    return 1;
}
int Projectile_Damage_set(lua_State* L)
{
    ProjectileArg(L, "Projectile_m_Damage_set")->m_Damage = Binding::ToFloat(L, 2);
    return 0;
}
int Projectile_Velocity_get(lua_State* L)
{
    Binding::PushNumber(L, ProjectileArg(L, "Projectile_m_MuzzleVelocity_get")->m_MuzzleVelocity);
    return 1;
}
int Projectile_Velocity_set(lua_State* L)
{
    // The velocity is a single number. The direction of a shot is given separately, as the look
    // vector of FireProjectile.
    ProjectileArg(L, "Projectile_m_MuzzleVelocity_set")->m_MuzzleVelocity = Binding::ToFloat(L, 2);
    return 0;
}

// Arguments are the manager, type name, position, look and up, then optionally shooter, damage and
// velocity. A call with seven values passes a shooter and a damage, and the velocity goes on as
// -1.
int Manager_FireProjectile(lua_State* L)
{
    const char* kName = "ProjectileManagerEntity_FireProjectile";
    // Counted before anything is pushed, so it is the number of arguments. The manager itself is
    // one of them, which is why the limits are 5 and 8 and not 4 and 7.
    int         count = lua_gettop(L);
    if (count < 5 || count > 8)
        return Binding::NoOverload(L, kName);
    ProjectileManagerEntity* p = LevelEntityArg<ProjectileManagerEntity>(L, t_LvManager, kName);
    const char*              pType = Binding::ToText(L, 2);
    // A type that cannot be read as text is reported like a wrong argument count, before the
    // vectors are looked at.
    if (pType == nullptr)
        return Binding::NoOverload(L, kName);
    Vector*       pPosition = static_cast<Vector*>(Binding::CheckObject(L, 3, s_LevelTypes.pVector, kName));
    Vector*       pLook = static_cast<Vector*>(Binding::CheckObject(L, 4, s_LevelTypes.pVector, kName));
    Vector*       pUp = static_cast<Vector*>(Binding::CheckObject(L, 5, s_LevelTypes.pVector, kName));
    // Nil is accepted here so that a script can give a damage or velocity without naming a
    // shooter.
    EntityHandle* pShooter = count >= 6 && !lua_isnil(L, 6) ? static_cast<EntityHandle*>(Binding::CheckObject(
                                                                  L, 6, s_LevelTypes.pEntityHandle, kName))
                                                            : nullptr;
    // -1 stands for a value the script left out, and FireProjectile receives it as it is.
    float damage = count >= 7 ? Binding::ToFloat(L, 7) : -1.0f;
    float velocity = count >= 8 ? Binding::ToFloat(L, 8) : -1.0f;
    // The script gets the manager's answer as a boolean and can tell whether the call succeeded.
    Binding::PushBool(L, p->FireProjectile(pType, pPosition, pLook, pUp, pShooter, damage, velocity));
    return 1;
}

// ---- event arguments ----

LuaEventArgs* LevelArgs(lua_State* L, const char* pFunction)
{
    return static_cast<LuaEventArgs*>(Binding::CheckObject(L, 1, s_LevelTypes.pLuaEventArgs, pFunction));
}
int LevelArgs_GetProjectile(lua_State* L)
{
    // Projectiles are pool entries of their manager: a handle kept past the manager is refused.
    Projectile* pProjectile = LevelArgs(L, "LuaEventArgs_GetProjectile")->GetProjectile();
    BindHandle* pBind = Binding::PushObject(L, pProjectile, &t_LvProjectile, 0);
    // The test also covers event arguments without a projectile: pProjectile is read below, which
    // is valid just when an object was made from it.
    if (pBind != nullptr)
    {
        pBind->pIsLive = &ProjectileManagerEntity::IsLiveProjectile;
        // The key is copied at this moment, so the object keeps the old one if the projectile's
        // own key changes later.
        pBind->liveKey = pProjectile->m_LiveKey;
    }
    return 1;
}
int LevelArgs_AddProjectile(lua_State* L)
{
    LuaEventArgs* pArgs = LevelArgs(L, "LuaEventArgs_AddProjectile");
    // Argument 2 must be a projectile object. Its pointer is handed to the event arguments, and
    // nothing is returned to the script.
    pArgs->AddProjectile(static_cast<Projectile*>(Binding::CheckObject(L, 2, &t_LvProjectile, "LuaEventArgs_AddProjectile")));
    return 0;
}

// For classes with no methods of their own: a table with just the end row, so the class still has
// a valid list to walk.
const BindMethod kLvNone[] = {{nullptr, nullptr}};
// Method, attribute and cast tables end with a row of nulls. Add new rows above it, because rows
// after it are not reached.
const BindMethod kLvAIPathMethods[] = {{"GetPath", AIPath_GetPath},
                                       {"GetDeviateDistance", AIPathEntity_GetDeviateDistance},
                                       {"GetTetherDistance", AIPathEntity_GetTetherDistance},
                                       {"GetEngageDistance", AIPathEntity_GetEngageDistance},
                                       {"GetEngageTimer", AIPathEntity_GetEngageTimer},
                                       {nullptr, nullptr}};
const BindMethod kLvMiteMethods[] = {{"GetSlowDownPercentage", MiteEntity_GetSlowDownPercentage}, {nullptr, nullptr}};
const BindMethod kLvDigMethods[] = {{"IsHorizontal", Dig_IsHorizontal}, {nullptr, nullptr}};
const BindMethod kLvJumpMethods[] = {{"IsInRange", Jump_IsInRange}, {nullptr, nullptr}};
// The web and widow tables offer the same names. The template argument differs so that type checks
// and error texts fit the class.
const BindMethod kLvWebMethods[] = {{"SetHealth", Web_SetHealth<0>},
                                    {"GetHealth", Web_GetHealth<0>},
                                    {"GetMagnitude", Web_GetMagnitude<0>},
                                    {nullptr, nullptr}};
const BindMethod kLvWidowWebMethods[] = {{"SetHealth", Web_SetHealth<1>},
                                         {"GetHealth", Web_GetHealth<1>},
                                         {"GetMagnitude", Web_GetMagnitude<1>},
                                         {nullptr, nullptr}};
// Each row holds the name scripts use, then the getter and the setter.
const BindAttribute kLvTypeDescAttributes[] = {{"m_Name", TypeDesc_Name_get, TypeDesc_Name_set},
                                               {"m_CollisionVolume", TypeDesc_Volume_get, TypeDesc_Volume_set},
                                               {"m_Mass", TypeDesc_m_Mass_get, TypeDesc_m_Mass_set},
                                               {"m_BaseDamage", TypeDesc_m_BaseDamage_get, TypeDesc_m_BaseDamage_set},
                                               {"m_PoisonDamage", TypeDesc_m_PoisonDamage_get, TypeDesc_m_PoisonDamage_set},
                                               {"m_PoisonDuration", TypeDesc_m_PoisonDuration_get,
                                                TypeDesc_m_PoisonDuration_set},
                                               {nullptr, nullptr, nullptr}};
const BindMethod    kLvProjectileMethods[] = {{"IsActive", Projectile_IsActive}, {nullptr, nullptr}};
const BindAttribute kLvProjectileAttributes[] = {{"m_pProjectileDesc", Projectile_Desc_get, Projectile_Desc_set},
                                                 {"m_pOwner", Projectile_Owner_get, Projectile_Owner_set},
                                                 {"m_Damage", Projectile_Damage_get, Projectile_Damage_set},
                                                 {"m_MuzzleVelocity", Projectile_Velocity_get, Projectile_Velocity_set},
                                                 {nullptr, nullptr, nullptr}};
const BindMethod kLvManagerMethods[] = {{"FireProjectile", Manager_FireProjectile}, {nullptr, nullptr}};
// These belong to the engine's LuaEventArgs class, so they are in no class table here and are
// added by AddMethods.
const BindMethod kLvArgsMethods[] = {{"GetProjectile", LevelArgs_GetProjectile},
                                     {"AddProjectile", LevelArgs_AddProjectile},
                                     {nullptr, nullptr}};
const BindMethod kLvCasts[] = {{"CastToCollectibleEntity", CastToCollectibleEntity},
                               {"CastToMiteEntity", CastToMiteEntity},
                               {"CastToChopSpotEntity", CastToChopSpotEntity},
                               {"CastToDigSpotEntity", CastToDigSpotEntity},
                               {"CastToHideSpotEntity", CastToHideSpotEntity},
                               {"CastToJumpSpotEntity", CastToJumpSpotEntity},
                               {"CastToWebSpotEntity", CastToWebSpotEntity},
                               {"CastToSilkLineEntity", CastToSilkLineEntity},
                               {"CastToAIPathEntity", CastToAIPathEntity},
                               {"CastToProjectileManagerEntity", CastToProjectileManagerEntity},
                               {nullptr, nullptr}};

// The binding holds objects as untyped pointers, and deleting one of those would skip the
// destructor. The template restores the type first, so T must be the type the object was created
// as.
template <class T>
void LevelDelete(void* pObject)
{
    delete static_cast<T*>(pObject);
}

// The last column is the base class. It is null for entity classes whose base belongs to the
// engine, and LevelEntityBinding_Open fills it in.
BindClass c_LvAIPath = {"AIPathEntity", &t_LvAIPath, nullptr, nullptr, kLvAIPathMethods, nullptr, nullptr};
BindClass c_LvCollectible = {"CollectibleEntity", &t_LvCollectible, nullptr, nullptr, kLvNone, nullptr, nullptr};
BindClass c_LvMite = {"MiteEntity", &t_LvMite, nullptr, nullptr, kLvMiteMethods, nullptr, nullptr};
BindClass c_LvChop = {"ChopSpotEntity", &t_LvChop, nullptr, nullptr, kLvNone, nullptr, nullptr};
BindClass c_LvDig = {"DigSpotEntity", &t_LvDig, nullptr, nullptr, kLvDigMethods, nullptr, nullptr};
BindClass c_LvFinishing = {"FinishingMoveSpotEntity", &t_LvFinishing, nullptr, nullptr, kLvNone, nullptr, nullptr};
BindClass c_LvHide = {"HideSpotEntity", &t_LvHide, nullptr, nullptr, kLvNone, nullptr, nullptr};
BindClass c_LvJump = {"JumpSpotEntity", &t_LvJump, nullptr, nullptr, kLvJumpMethods, nullptr, nullptr};
BindClass c_LvWeb = {"WebSpotEntity", &t_LvWeb, nullptr, nullptr, kLvWebMethods, nullptr, nullptr};
// The widow's base is in this same set, so it can be named here and needs no lookup at start.
BindClass c_LvWidowWeb = {"WidowWebSpotEntity", &t_LvWidowWeb, nullptr, nullptr, kLvWidowWebMethods, nullptr, &c_LvWeb};
BindClass c_LvSilk = {"SilkLineEntity", &t_LvSilk, nullptr, nullptr, kLvNone, nullptr, nullptr};
// The two projectile classes have a delete function. Entity classes leave that column null, since
// scripts do not own the entities they cast to.
BindClass c_LvTypeDesc = {"ProjectileTypeDesc", &t_LvTypeDesc, nullptr, LevelDelete<ProjectileTypeDesc>, kLvNone,
                          kLvTypeDescAttributes, nullptr};
BindClass c_LvProjectile = {"Projectile", &t_LvProjectile, nullptr, LevelDelete<Projectile>, kLvProjectileMethods,
                            kLvProjectileAttributes, nullptr};
BindClass c_LvManager = {"ProjectileManagerEntity", &t_LvManager, nullptr, nullptr, kLvManagerMethods, nullptr, nullptr};

// A class missing from this list is not registered, even if its tables are complete. The null
// marks the end.
BindClass* const kLvClasses[] = {&c_LvAIPath, &c_LvCollectible, &c_LvMite,   &c_LvChop,      &c_LvDig,
                                 &c_LvFinishing, &c_LvHide,     &c_LvJump,   &c_LvWeb,       &c_LvWidowWeb,
                                 &c_LvSilk,   &c_LvTypeDesc,    &c_LvProjectile, &c_LvManager, nullptr};

// Gives null for a name the engine does not know, so the class concerned is left without a base.
BindClass* LevelClassOf(const char* pName)
{
    BindType* pType = Engine_FindClassType(pName);
    return pType != nullptr ? pType->pClass : nullptr;
}
} // namespace

void LevelEntityBinding_Open(lua_State* L)
{
    // The lookups go by name, so the engine's own classes have to be registered before this
    // function runs.
    s_LevelTypes.pEntityHandle = Engine_FindClassType("EntityHandle");
    s_LevelTypes.pVector = Engine_FindClassType("Vector");
    s_LevelTypes.pSpline = Engine_FindClassType("Spline");
    s_LevelTypes.pVolume = Engine_FindClassType("Volume");
    s_LevelTypes.pLuaEventArgs = Engine_FindClassType("LuaEventArgs");
    BindClass* pEntity = LevelClassOf("Entity");
    BindClass* pAnimated = LevelClassOf("AnimatedModelEntity");
    BindClass* pMarker = LevelClassOf("MarkerEntity");
    // Bases are set before AddClasses, so that the classes are complete when they are handed over.
    // The grouping has to follow the C++ inheritance.
    for (BindClass* pClass : {&c_LvAIPath, &c_LvMite, &c_LvHide, &c_LvSilk, &c_LvManager})
        pClass->base = pEntity;
    for (BindClass* pClass : {&c_LvCollectible, &c_LvChop, &c_LvDig, &c_LvJump, &c_LvWeb})
        pClass->base = pAnimated;
    c_LvFinishing.base = pMarker;
    Binding::AddClasses(L, kLvClasses, kLvCasts);
    // Extends a class that already exists, so LuaEventArgs must have been registered by the engine
    // before this call.
    Binding::AddMethods(L, "LuaEventArgs", kLvArgsMethods);

    // The types' records as scripts read them: Engine.WebSpotEntity_Type.Id, for IsTypeOf.
    EntityTypeRecordBinding_SetRecord("AIPathEntity", &AIPathEntity::Type);
    EntityTypeRecordBinding_SetRecord("CollectibleEntity", &CollectibleEntity::Type);
    EntityTypeRecordBinding_SetRecord("MiteEntity", &MiteEntity::Type);
    EntityTypeRecordBinding_SetRecord("ChopSpotEntity", &ChopSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("DigSpotEntity", &DigSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("FinishingMoveSpotEntity", &FinishingMoveSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("HideSpotEntity", &HideSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("JumpSpotEntity", &JumpSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("WebSpotEntity", &WebSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("WidowWebSpotEntity", &WidowWebSpotEntity::Type);
    EntityTypeRecordBinding_SetRecord("SilkLineEntity", &SilkLineEntity::Type);
    // Projectile and ProjectileTypeDesc get no record, because they are not entities and have no
    // entity type.
    EntityTypeRecordBinding_SetRecord("ProjectileManagerEntity", &ProjectileManagerEntity::Type);
}
