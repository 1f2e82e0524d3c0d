/*
 * Makes the encounter manager and four creature classes known to Lua. Install registers
 * OpenCreatureFamilies as an engine extension; when that runs, it looks up the shared handle,
 * vector and matrix types, adds the classes and the cast command to the module, and then puts type
 * IDs and type records in place. The script functions check their arguments against those types,
 * call the C++ object and push the result. A rattlesnake carries the handle it was cast from, so
 * that its methods can tell whether it is still loaded.
 */
#include "Quillmoth/Creatures/CreatureBindings.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/CharacterEntityBinding.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Engine/Script/Binding/EntityTypeRecordBinding.h"
#include "Host/Lua/Lua.h"
#include "Quillmoth/Creatures/CreatureEntities.h"
#include "Quillmoth/Creatures/EncounterManager.h"

namespace
{
using namespace Binding;

// Null until OpenCreatureFamilies has looked them up; the argument helpers and the functions that
// push vectors or matrices depend on them.
BindType* s_pHandleType = nullptr;
BindType* s_pVectorType = nullptr;
BindType* s_pMatrixType = nullptr;

// Type, class and type list point at one another, so the first two are declared here and defined
// after the method table.
extern BindType  t_EncounterManager;
extern BindClass c_EncounterManager;
const BindType*  a_EncounterManager[] = {&t_EncounterManager, nullptr};

// Argument 1 is the object the method was called on, so the script's own arguments start at 2.
EncounterManager* ManagerArg(lua_State* L, const char* pFunction)
{
    return static_cast<EncounterManager*>(CheckObject(L, 1, &t_EncounterManager, pFunction));
}
EntityHandle* CreatureHandleArg(lua_State* L, int n, const char* pFunction)
{
    return static_cast<EntityHandle*>(CheckObject(L, n, s_pHandleType, pFunction));
}
Vector* CreatureVectorArg(lua_State* L, int n, const char* pFunction)
{
    return static_cast<Vector*>(CheckObject(L, n, s_pVectorType, pFunction));
}

int EncounterManager_RequestPosition(lua_State* L)
{
    const char* pName = "EncounterManager_RequestPosition";
    EncounterManager* p = ManagerArg(L, pName);
    // The vectors are passed on as pointers to the script's own objects, so the manager works on
    // those and not on copies.
    PushBool(L, p->RequestPosition(CreatureHandleArg(L, 2, pName), CreatureVectorArg(L, 3, pName),
                                   CreatureVectorArg(L, 4, pName)));
    return 1;
}

int EncounterManager_RequestAttack(lua_State* L)
{
    const char* pName = "EncounterManager_RequestAttack";
    EncounterManager* p = ManagerArg(L, pName);
    PushBool(L, p->RequestAttack(CreatureHandleArg(L, 2, pName), ToFloat(L, 3)));
    return 1;
}

int EncounterManager_GetCurrentPositionSlot(lua_State* L)
{
    const char* pName = "EncounterManager_GetCurrentPositionSlot";
    EncounterManager* p = ManagerArg(L, pName);
    p->GetCurrentPositionSlot(CreatureVectorArg(L, 2, pName), CreatureVectorArg(L, 3, pName),
                              CreatureVectorArg(L, 4, pName));
    // No value goes back on the Lua stack; the three vectors are handed over by pointer instead.
    return 0;
}

int EncounterManager_AlignToPlayerOrientation(lua_State* L)
{
    const char* pName = "EncounterManager_AlignToPlayerOrientation";
    EncounterManager* p = ManagerArg(L, pName);
    const Vector result = p->AlignToPlayerOrientation(*CreatureVectorArg(L, 2, pName), *CreatureVectorArg(L, 3, pName));
    // The result is a local value, so the script gets a heap copy. The final 1 makes Lua its
    // owner, to be freed when it is collected.
    PushObject(L, new Vector(result), s_pVectorType, 1);
    return 1;
}

int EncounterManager_CanLayWidowWebTrapHere(lua_State* L)
{
    const char* pName = "EncounterManager_CanLayWidowWebTrapHere";
    EncounterManager* p = ManagerArg(L, pName);
    PushBool(L, p->CanLayWidowWebTrapHere(*CreatureVectorArg(L, 2, pName), ToFloat(L, 3)));
    return 1;
}

// The pair of nulls ends the table; new methods go before it.
const BindMethod m_EncounterManager[] = {{"RequestPosition", EncounterManager_RequestPosition},
                                         {"RequestAttack", EncounterManager_RequestAttack},
                                         {"GetCurrentPositionSlot", EncounterManager_GetCurrentPositionSlot},
                                         {"AlignToPlayerOrientation", EncounterManager_AlignToPlayerOrientation},
                                         {"CanLayWidowWebTrapHere", EncounterManager_CanLayWidowWebTrapHere},
                                         {nullptr, nullptr}};

BindType  t_EncounterManager = {"_p_EncounterManager", "EncounterManager *", a_EncounterManager, &c_EncounterManager};
BindClass c_EncounterManager = {"EncounterManager", &t_EncounterManager, nullptr, nullptr, m_EncounterManager, nullptr, nullptr};

// The character's way to the manager: every character, of every kind, shares the one manager.
int CharacterEntity_GetEncounterManager(lua_State* L)
{
    // The character is checked only for its type, since the answer does not depend on which one
    // asked.
    CheckObject(L, 1, &t_CharacterEntity, "CharacterEntity_GetEncounterManager");
    // Pushed with 0, so Lua does not own the shared manager and collecting the script's reference
    // leaves it alone.
    PushObject(L, EncounterManager::Instance(), &t_EncounterManager, 0);
    return 1;
}
const BindMethod m_CharacterEncounter[] = {{"GetEncounterManager", CharacterEntity_GetEncounterManager}, {nullptr, nullptr}};

// ---- the four creature classes ----

extern BindType t_GilaMonsterEntity, t_RattlesnakeEntity, t_BrannickEntity, t_BombardierBeetleEntity;
extern BindClass c_GilaMonsterEntity, c_RattlesnakeEntity, c_BrannickEntity, c_BombardierBeetleEntity;
const BindType*  a_GilaMonsterEntity[] = {&t_GilaMonsterEntity, nullptr};
const BindType*  a_RattlesnakeEntity[] = {&t_RattlesnakeEntity, nullptr};
const BindType*  a_BrannickEntity[] = {&t_BrannickEntity, nullptr};
const BindType*  a_BombardierBeetleEntity[] = {&t_BombardierBeetleEntity, nullptr};

// Holds nothing but the end mark, for the kinds that have no methods beyond those of the character
// class.
const BindMethod m_NoCreatureMethods[] = {{nullptr, nullptr}};

// The rattlesnake of argument 1, through the handle it was cast from.
RattlesnakeEntity* SnakeArg(lua_State* L, const char* pFunction)
{
    RattlesnakeEntity* p = static_cast<RattlesnakeEntity*>(CheckObject(L, 1, &t_RattlesnakeEntity, pFunction));
    BindHandle*        pBind = ToHandle(L, 1);
    // CastToRattlesnakeEntity stores the handle here. An object without one is refused below.
    EntityHandle*      pHandle = pBind != nullptr ? static_cast<EntityHandle*>(pBind->pAux) : nullptr;
    // The handle gives null or another entity once the snake has been unloaded. The old pointer is
    // only compared, not followed, so a stale one does no harm here. luaL_error does not return,
    // so callers get a snake that is still loaded.
    if (pHandle == nullptr || pHandle->GetEntity() != p)
        luaL_error(L, "%s: the entity is no longer loaded", pFunction);
    return p;
}

int RattlesnakeEntity_EnableHeadSphere(lua_State* L)
{
    // Any Lua truth value is brought down to the 1 or 0 that the method takes.
    SnakeArg(L, "RattlesnakeEntity_EnableHeadSphere")->EnableHeadSphere(ToBool(L, 2) ? 1 : 0);
    return 0;
}

int RattlesnakeEntity_GetFilteredEnemyPosition(lua_State* L)
{
    const Vector at = SnakeArg(L, "RattlesnakeEntity_GetFilteredEnemyPosition")->GetFilteredEnemyPosition();
    // As with AlignToPlayerOrientation, Lua owns the copy, so a script may keep it after the snake
    // is gone.
    PushObject(L, new Vector(at), s_pVectorType, 1);
    return 1;
}

int RattlesnakeEntity_GetFilteredEnemyMatrix(lua_State* L)
{
    const Matrix m = SnakeArg(L, "RattlesnakeEntity_GetFilteredEnemyMatrix")->GetFilteredEnemyMatrix();
    PushObject(L, new Matrix(m), s_pMatrixType, 1);
    return 1;
}

const BindMethod m_RattlesnakeEntity[] = {{"EnableHeadSphere", RattlesnakeEntity_EnableHeadSphere},
                                          {"GetFilteredEnemyPosition", RattlesnakeEntity_GetFilteredEnemyPosition},
                                          {"GetFilteredEnemyMatrix", RattlesnakeEntity_GetFilteredEnemyMatrix},
                                          {nullptr, nullptr}};

BindType t_GilaMonsterEntity = {"_p_GilaMonsterEntity", "GilaMonsterEntity *", a_GilaMonsterEntity, &c_GilaMonsterEntity};
BindType t_RattlesnakeEntity = {"_p_RattlesnakeEntity", "RattlesnakeEntity *", a_RattlesnakeEntity, &c_RattlesnakeEntity};
BindType t_BrannickEntity = {"_p_BrannickEntity", "BrannickEntity *", a_BrannickEntity, &c_BrannickEntity};
BindType t_BombardierBeetleEntity = {"_p_BombardierBeetleEntity", "BombardierBeetleEntity *", a_BombardierBeetleEntity,
                                     &c_BombardierBeetleEntity};
// The last field names the base class, which is how the character methods are reached from a
// creature object.
BindClass c_GilaMonsterEntity = {"GilaMonsterEntity", &t_GilaMonsterEntity, nullptr, nullptr, m_NoCreatureMethods, nullptr,
                                 &c_CharacterEntity};
BindClass c_RattlesnakeEntity = {"RattlesnakeEntity", &t_RattlesnakeEntity, nullptr, nullptr, m_RattlesnakeEntity, nullptr,
                                 &c_CharacterEntity};
BindClass c_BrannickEntity = {"BrannickEntity", &t_BrannickEntity, nullptr, nullptr, m_NoCreatureMethods, nullptr,
                              &c_CharacterEntity};
BindClass c_BombardierBeetleEntity = {"BombardierBeetleEntity", &t_BombardierBeetleEntity, nullptr, nullptr,
                                      m_NoCreatureMethods, nullptr, &c_CharacterEntity};

int CastToRattlesnakeEntity(lua_State* L)
{
    EntityHandle* pHandle = CreatureHandleArg(L, 1, "CastToRattlesnakeEntity");
    Entity*       pEntity = pHandle->GetEntity(RattlesnakeEntity::Type, __FILE__, __LINE__);
    // Pushed with 0 because the entity belongs to the scene; Lua must not delete it.
    BindHandle*   pBind = PushObject(L, pEntity, &t_RattlesnakeEntity, 0);
    if (pBind != nullptr)
    {
        // Without this handle SnakeArg would reject the object on its first method call.
        pBind->pAux = pHandle;
        pBind->auxIsEntityHandle = 1;
    }
    return 1;
}

// The kinds' type ids, for IsTypeOf and the searches that take an entity type.
int PushKindIds(lua_State* L)
{
    // The stack height is noted first and restored at the end, so the function leaves nothing
    // behind whether or not "Engine" turns out to be a table.
    const int top = lua_gettop(L);
    lua_getglobal(L, "Engine");
    if (lua_istable(L, -1))
    {
// Expands once for each kind in the list and uses only its name: Rattlesnake would give the key
// "RattlesnakeEntity_TypeId" with that class's type ID. With key and value pushed, the table lies
// at -3.
#define CREATURE_KIND_ID(Kind, Prefix, Walls, Ceilings, RootUpX) \
    lua_pushstring(L, #Kind "Entity_TypeId");                      \
    lua_pushnumber(L, Kind##Entity::Type.Id);                      \
    lua_rawset(L, -3);
        CREATURE_KINDS(CREATURE_KIND_ID)
#undef CREATURE_KIND_ID
    }
    lua_settop(L, top);
    return 0;
}

const BindMethod m_CreatureCommands[] = {{"CastToRattlesnakeEntity", CastToRattlesnakeEntity}, {nullptr, nullptr}};
// Ends with null like the method tables; a class left out of this list is not added to the module.
BindClass* const kCreatureClasses[] = {&c_EncounterManager,  &c_GilaMonsterEntity,      &c_RattlesnakeEntity,
                                       &c_BrannickEntity,    &c_BombardierBeetleEntity, nullptr};

void OpenCreatureFamilies(lua_State* L)
{
    // These come first, since the functions added below check and push their objects with them.
    s_pHandleType = Engine_FindClassType("EntityHandle");
    s_pVectorType = Engine_FindClassType("Vector");
    s_pMatrixType = Engine_FindClassType("Matrix");
    AddMethodsToClass(L, "CharacterEntity", m_CharacterEncounter);
    AddToModule(L, m_CreatureCommands, kCreatureClasses);
    // The classes have just been added to the module, so their names can be found now. Each of the
    // four gets GetEncounterManager directly, besides the one on the character class.
    for (BindClass* pClass : {&c_GilaMonsterEntity, &c_RattlesnakeEntity, &c_BrannickEntity, &c_BombardierBeetleEntity})
        AddMethodsToClass(L, pClass->name, m_CharacterEncounter);
    PushKindIds(L);
    // Ties each class name to its C++ type record, so a new creature class needs a line here as
    // well as its entry in kCreatureClasses.
    EntityTypeRecordBinding_SetRecord("GilaMonsterEntity", &GilaMonsterEntity::Type);
    EntityTypeRecordBinding_SetRecord("RattlesnakeEntity", &RattlesnakeEntity::Type);
    EntityTypeRecordBinding_SetRecord("BrannickEntity", &BrannickEntity::Type);
    EntityTypeRecordBinding_SetRecord("BombardierBeetleEntity", &BombardierBeetleEntity::Type);
}
} // namespace

void CreatureBindings::Install()
{
    // Only hands over the function; the types and classes are set up when the engine runs its
    // extensions.
    Engine_AddExtension(&OpenCreatureFamilies);
}
