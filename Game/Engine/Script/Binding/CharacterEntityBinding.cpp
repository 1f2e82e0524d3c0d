/*
 * Exposes a game character to Lua as the class CharacterEntity, with a small contact record
 * scripts can create themselves. CharacterEntityBinding_Prepare must run first, since argument
 * checks and pushed results look up vector, matrix and handle types in the shared s_Types. A
 * script turns an entity handle into a character with CastToCharacterEntity, which stores the
 * source handle beside the object; the CE_ functions then go through CharArg, which uses that
 * stored handle to refuse a character that is gone. Most wrappers are stamped out by macros that
 * read arguments from index 2, call the method of the same name and push its result. Functions
 * with optional arguments count the stack and supply defaults.
 */
#include "Engine/Script/Binding/CharacterEntityBinding.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Script/StateMachine.h"
#include "Host/Lua/Lua.h"

#include <new>

using namespace Binding;

namespace
{
// Type records owned by other bindings, null until CharacterEntityBinding_Prepare copies them in.
// The conversion helpers below pass these pointers straight to the runtime, so no wrapper may run
// before that.
CharacterEntityBindingTypes s_Types = {};

// Declared ahead of their definitions because the accept list, the type record and the class refer
// to one another, and GetCollidedEntity needs the record long before the class table is complete.
extern BindType  t_CharacterCollisionData;
extern BindClass c_CharacterCollisionData;
// Null-ended list that starts with the type itself. A handle of some other type is refused where a
// collision record is expected.
const BindType*  a_CharacterCollisionData[] = {&t_CharacterCollisionData, nullptr};

// The entity of argument n, through the handle it was cast from: a character that left its scene is
// refused rather than read through a stale pointer.
CharacterEntity* CharArg(lua_State* L, const char* pFunction)
{
    // CheckObject raises for a wrong type, so the code below sees an argument that converted. The
    // index is fixed at 1, the place where a colon call puts the object.
    CharacterEntity* p = static_cast<CharacterEntity*>(CheckObject(L, 1, &t_CharacterEntity, pFunction));
    BindHandle*      pBind = ToHandle(L, 1);
    // pAux holds the entity handle that CastToCharacterEntity stored. An argument that is not one
    // of the module's handles leaves pHandle null and ends in the error below.
    EntityHandle*    pHandle = pBind != nullptr ? static_cast<EntityHandle*>(pBind->pAux) : nullptr;
    // Compares what the entity handle resolves to now with the pointer taken at cast time. If the
    // entity was unloaded, or the handle now leads to a different one, the pointers differ and the
    // call stops here.
    if (pHandle == nullptr || pHandle->GetEntity() != p)
        luaL_error(L, "%s: the entity is no longer loaded", pFunction);
    // Reached only for a matching character, because luaL_error does not return. Callers can
    // therefore use the result without a test.
    return p;
}

// Gives the address of the script's own vector, not a copy. Wrappers rely on this for output
// arguments, and copy the value first where the script's vector must stay unchanged.
Vector* VecArg(lua_State* L, int n, const char* pFunction)
{
    return static_cast<Vector*>(CheckObject(L, n, s_Types.pVector, pFunction));
}
// Same contract as VecArg: the pointer leads to the matrix the script holds, so writing through it
// is how a wrapper returns a matrix in place.
Matrix* MatArg(lua_State* L, int n, const char* pFunction)
{
    return static_cast<Matrix*>(CheckObject(L, n, s_Types.pMatrix, pFunction));
}
// For an argument that has to be a handle. Where nil or a missing argument is acceptable, use
// OptHandleArg instead.
EntityHandle* HandleArg(lua_State* L, int n, const char* pFunction)
{
    return static_cast<EntityHandle*>(CheckObject(L, n, s_Types.pEntityHandle, pFunction));
}
// An optional handle: nil is taken as none.
EntityHandle* OptHandleArg(lua_State* L, int n, const char* pFunction)
{
    // Both tests are needed: lua_isnil is false for an index past the top of the stack, so the
    // count catches an argument left out and lua_isnil catches an explicit nil. A present argument
    // of the wrong type still raises through HandleArg.
    return lua_isnil(L, n) || lua_gettop(L) < n ? nullptr : HandleArg(L, n, pFunction);
}
// Ownership is 0, so collecting the Lua value leaves the entity handle alone. A null handle
// becomes nil, which is how scripts see "nothing found".
void PushHandle(lua_State* L, EntityHandle* pHandle)
{
    PushObject(L, pHandle, s_Types.pEntityHandle, 0);
}
// Allocates a vector of its own and gives it to Lua with ownership 1. The script can keep or
// change it without touching the source, and the source may be a temporary.
void PushVectorCopy(lua_State* L, const Vector& v)
{
    PushObject(L, new Vector(v), s_Types.pVector, 1);
}
// Matrix counterpart of PushVectorCopy, with the same ownership: the new matrix belongs to the Lua
// handle.
void PushMatrixCopy(lua_State* L, const Matrix& m)
{
    PushObject(L, new Matrix(m), s_Types.pMatrix, 1);
}

// Builds the name shown in argument errors. CE_NAME(StopSounds) becomes
// "CharacterEntity_StopSounds", the Class_Method form the module uses.
#define CE_NAME(Method) "CharacterEntity_" #Method
// The macro names give the result first and the arguments after it: 0 for none, then B, I, F, S
// and H for a flag, integer, float, text and optional handle. The value a wrapper returns is the
// number of results Lua takes from the top of the stack, so surplus arguments below do no harm.
#define CE_VOID0(Method)                                  \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        CharArg(L, CE_NAME(Method))->Method();            \
        return 0;                                         \
    }
// The conditional turns any non-zero result into exactly 1, so methods returning bool or int can
// share the macro.
#define CE_BOOL0(Method)                                  \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushBool(L, CharArg(L, CE_NAME(Method))->Method() ? 1 : 0); \
        return 1;                                         \
    }
// The cast to double lets integer and float methods share one macro, since both reach Lua as a
// number.
#define CE_NUM0(Method)                                   \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushNumber(L, (double)CharArg(L, CE_NAME(Method))->Method()); \
        return 1;                                         \
    }
// A null text arrives in the script as nil rather than as an empty string, so scripts can tell the
// two apart.
#define CE_TEXT0(Method)                                  \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushText(L, CharArg(L, CE_NAME(Method))->Method()); \
        return 1;                                         \
    }
// Pushed without ownership through PushHandle; a method that returns null gives the script nil.
#define CE_HANDLE0(Method)                                \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushHandle(L, CharArg(L, CE_NAME(Method))->Method()); \
        return 1;                                         \
    }
// The setter macros return 0, so the script call yields no value even if the C++ method returns
// one.
#define CE_VOID_B(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        CharArg(L, CE_NAME(Method))->Method(ToBool(L, 2)); \
        return 0;                                         \
    }
#define CE_VOID_I(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        CharArg(L, CE_NAME(Method))->Method(ToInt(L, 2)); \
        return 0;                                         \
    }
#define CE_VOID_F(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        CharArg(L, CE_NAME(Method))->Method(ToFloat(L, 2)); \
        return 0;                                         \
    }
// ToText yields null when the argument is neither a string nor a number, and the method receives
// that null as it is.
#define CE_VOID_S(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        CharArg(L, CE_NAME(Method))->Method(ToText(L, 2)); \
        return 0;                                         \
    }
// Passing nil or nothing hands the method a null handle, which is how a script can pass no entity.
// A value of another type raises an error naming the function and argument 2.
#define CE_VOID_H(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        CharArg(L, CE_NAME(Method))->Method(OptHandleArg(L, 2, CE_NAME(Method))); \
        return 0;                                         \
    }
// The text is argument 2 because the character occupies index 1. The same numbering holds for the
// other text macros below.
#define CE_NUM_S(Method)                                  \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushNumber(L, (double)CharArg(L, CE_NAME(Method))->Method(ToText(L, 2))); \
        return 1;                                         \
    }
#define CE_BOOL_S(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushBool(L, CharArg(L, CE_NAME(Method))->Method(ToText(L, 2)) ? 1 : 0); \
        return 1;                                         \
    }
#define CE_TEXT_S(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushText(L, CharArg(L, CE_NAME(Method))->Method(ToText(L, 2))); \
        return 1;                                         \
    }
// Takes two texts, arguments 2 and 3, in the order the anim-tree setters further down use, so a
// getter and its setter are addressed with the same pair.
#define CE_NUM_SS(Method)                                 \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushNumber(L, (double)CharArg(L, CE_NAME(Method))->Method(ToText(L, 2), ToText(L, 3))); \
        return 1;                                         \
    }
#define CE_BOOL_SS(Method)                                \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushBool(L, CharArg(L, CE_NAME(Method))->Method(ToText(L, 2), ToText(L, 3)) ? 1 : 0); \
        return 1;                                         \
    }
#define CE_TEXT_SS(Method)                                \
    int CE_##Method(lua_State* L)                         \
    {                                                     \
        PushText(L, CharArg(L, CE_NAME(Method))->Method(ToText(L, 2), ToText(L, 3))); \
        return 1;                                         \
    }

// ---- identity, scripting and tuning ----

int CE_GetLuaObjectName(lua_State* L)
{
    // Counts include the character itself: a colon call with no arguments arrives as 1, and one
    // with a text as 2.
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, CE_NAME(GetLuaObjectName));
    CharacterEntity* p = CharArg(L, CE_NAME(GetLuaObjectName));
    PushText(L, p->GetLuaObjectName(count == 2 ? ToText(L, 2) : nullptr));
    return 1;
}
CE_TEXT0(GetCharacterPrefix)
int CE_GetStateMachine(lua_State* L)
{
    // The handle does not own the state machine, so garbage collection in Lua cannot destroy it. A
    // null state machine is pushed as nil.
    PushObject(L, CharArg(L, CE_NAME(GetStateMachine))->GetStateMachine(), s_Types.pStateMachine, 0);
    return 1;
}
// No encounter manager in this build: scripts get nil.
int CE_GetEncounterManager(lua_State* L)
{
    // The result is dropped on purpose: the call still raises for a wrong or unloaded character,
    // so this function rejects bad arguments like its neighbours before it answers nil.
    CharArg(L, CE_NAME(GetEncounterManager));
    lua_pushnil(L);
    return 1;
}
int CE_GetPlayer(lua_State* L)
{
    PushObject(L, CharArg(L, CE_NAME(GetPlayer))->GetPlayer(), s_Types.pPlayer, 0);
    return 1;
}
CE_VOID_B(SetScriptedModeActive)
CE_BOOL0(GetScriptedModeActive)
CE_NUM0(GetLevel)
CE_VOID_I(SetLevel)
CE_NUM0(GetRespawnTime)
CE_BOOL0(GetRespawnEnable)
int CE_GetTuningVarHandle(lua_State* L)
{
    // The registry handle stays with its owner, as ownership is 0, and a null result gives the
    // script nil.
    PushObject(L, CharArg(L, CE_NAME(GetTuningVarHandle))->GetTuningVarHandle(ToText(L, 2)), s_Types.pRegistryHandle, 0);
    return 1;
}
// Argument 2 is the variable's name. The int and float versions both come back as Lua numbers, the
// bool one as a boolean, and the string one as text or nil.
CE_NUM_S(GetTuningVarInt)
CE_NUM_S(GetTuningVarFloat)
CE_BOOL_S(GetTuningVarBool)
CE_TEXT_S(GetTuningVarString)
CE_VOID0(StopSounds)
int CE_GetRigidBodyName(lua_State* L)
{
    // A null name comes back as nil, through PushText.
    PushText(L, CharArg(L, CE_NAME(GetRigidBodyName))->GetRigidBodyName(ToInt(L, 2)));
    return 1;
}

// ---- anim trees ----

int CE_StartAnimTree(lua_State* L)
{
    // Accepts the character and a name, then up to two optional values. With count 2 the call
    // becomes StartAnimTree(name, 0, 0.0f); with count 3 only the last argument falls back to
    // 0.0f.
    const int count = lua_gettop(L);
    if (count < 2 || count > 4)
        return NoOverload(L, CE_NAME(StartAnimTree));
    CharArg(L, CE_NAME(StartAnimTree))
        ->StartAnimTree(ToText(L, 2), count >= 3 ? ToInt(L, 3) : 0, count >= 4 ? ToFloat(L, 4) : 0.0f);
    return 0;
}
int CE_StopAnimTree(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count != 2 && count != 3)
        return NoOverload(L, CE_NAME(StopAnimTree));
    // Without a time the method gets -1.0f, which differs from a script passing 0. The last
    // argument is fixed at false and cannot be set from Lua.
    CharArg(L, CE_NAME(StopAnimTree))->StopAnimTree(ToText(L, 2), count == 3 ? ToFloat(L, 3) : -1.0f, false);
    return 0;
}
CE_VOID0(StopAllAnimTrees)
int CE_SetAnimTreeBlendOutTime(lua_State* L)
{
    CharArg(L, CE_NAME(SetAnimTreeBlendOutTime))->SetAnimTreeBlendOutTime(ToText(L, 2), ToFloat(L, 3));
    return 0;
}
int CE_IsAnimTreePlaying(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, CE_NAME(IsAnimTreePlaying));
    // With the character alone the overload without a name is called; with a second argument that
    // text is passed on, even when it converts to null.
    CharacterEntity* p = CharArg(L, CE_NAME(IsAnimTreePlaying));
    PushBool(L, count == 2 ? p->IsAnimTreePlaying(ToText(L, 2)) : p->IsAnimTreePlaying());
    return 1;
}
CE_VOID0(PrintCurrentAnimTrees)
CE_NUM_S(GetAnimTreeDuration)
CE_NUM_S(GetAnimTreeCurrentTime)
int CE_GetAnimTreeDeltaFrame(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(GetAnimTreeDeltaFrame));
    // Argument 5 is the output. It is checked before the method runs, so a wrong type raises
    // before any work is done, and the matrix is filled in the script's own object while the
    // boolean is the returned value.
    Matrix*          pOut = MatArg(L, 5, CE_NAME(GetAnimTreeDeltaFrame));
    PushBool(L, p->GetAnimTreeDeltaFrame(ToText(L, 2), ToFloat(L, 3), ToFloat(L, 4), *pOut));
    return 1;
}
int CE_IncludeDeltaTransform(lua_State* L)
{
    CharArg(L, CE_NAME(IncludeDeltaTransform))->IncludeDeltaTransform(ToText(L, 2), ToBool(L, 3));
    return 0;
}
int CE_AddBonesToPartialBlend(lua_State* L)
{
    CharArg(L, CE_NAME(AddBonesToPartialBlend))->AddBonesToPartialBlend(ToText(L, 2), ToText(L, 3), ToBool(L, 4));
    return 0;
}
int CE_RemoveBonesFromPartialBlend(lua_State* L)
{
    CharArg(L, CE_NAME(RemoveBonesFromPartialBlend))->RemoveBonesFromPartialBlend(ToText(L, 2), ToText(L, 3), ToBool(L, 4));
    return 0;
}

// ---- anim-tree variables ----

#define CE_SETTER(Method, Convert)                                                                 \
    int CE_##Method(lua_State* L)                                                                  \
    {                                                                                              \
        const int count = lua_gettop(L);                                                           \
        if (count != 4 && count != 5)                                                              \
            return NoOverload(L, CE_NAME(Method));                                                 \
        CharacterEntity* p = CharArg(L, CE_NAME(Method));                                          \
        p->Method(ToText(L, 2), ToText(L, 3), Convert, count == 5 ? ToBool(L, 5) : 0);             \
        return 0;                                                                                  \
    }
// The setters take a character, two texts, a value and an optional flag, so the count is 4 or 5
// and the flag is 0 when left out. Convert is an expression pasted into the call, which is why it
// can use L and runs after the count test. The vector and matrix versions pass the address of the
// script's object.
CE_SETTER(SetAnimTreeInt, ToInt(L, 4))
CE_SETTER(SetAnimTreeFloat, ToFloat(L, 4))
CE_SETTER(SetAnimTreeBool, ToBool(L, 4))
CE_SETTER(SetAnimTreeVector, VecArg(L, 4, CE_NAME(SetAnimTreeVector)))
CE_SETTER(SetAnimTreeMatrix, MatArg(L, 4, CE_NAME(SetAnimTreeMatrix)))
CE_SETTER(SetAnimTreeString, ToText(L, 4))
#undef CE_SETTER
int CE_SetAnimTreeNullMatrix(lua_State* L)
{
    // Carries neither a matrix nor the optional flag of the setters above, just the two texts.
    CharArg(L, CE_NAME(SetAnimTreeNullMatrix))->SetAnimTreeNullMatrix(ToText(L, 2), ToText(L, 3));
    return 0;
}
CE_NUM_SS(GetAnimTreeInt)
CE_NUM_SS(GetAnimTreeFloat)
CE_BOOL_SS(GetAnimTreeBool)
int CE_GetAnimTreeVector(lua_State* L)
{
    // The script gets an independent copy, so changing the returned vector does not change the
    // anim-tree variable; it must be written back with SetAnimTreeVector.
    PushVectorCopy(L, CharArg(L, CE_NAME(GetAnimTreeVector))->GetAnimTreeVector(ToText(L, 2), ToText(L, 3)));
    return 1;
}
int CE_GetAnimTreeMatrix(lua_State* L)
{
    // Also a copy owned by Lua, with the same consequence for edits as in GetAnimTreeVector.
    PushMatrixCopy(L, CharArg(L, CE_NAME(GetAnimTreeMatrix))->GetAnimTreeMatrix(ToText(L, 2), ToText(L, 3)));
    return 1;
}
CE_TEXT_SS(GetAnimTreeString)
CE_BOOL_SS(HasAnimTreeInt)
CE_BOOL_SS(HasAnimTreeFloat)
CE_BOOL_SS(HasAnimTreeBool)
CE_BOOL_SS(HasAnimTreeVector)
CE_BOOL_SS(HasAnimTreeMatrix)
CE_BOOL_SS(HasAnimTreeString)
CE_NUM_SS(GetAnimTreeAssetInt)
CE_NUM_SS(GetAnimTreeAssetFloat)
CE_BOOL_SS(GetAnimTreeAssetBool)
CE_TEXT_SS(GetAnimTreeAssetString)
CE_BOOL_SS(HasAnimTreeAssetInt)
CE_BOOL_SS(HasAnimTreeAssetFloat)
CE_BOOL_SS(HasAnimTreeAssetBool)
CE_BOOL_SS(HasAnimTreeAssetString)

// ---- bones and matrices ----

int CE_GetRootBoneMatrix(lua_State* L)
{
    // Nothing is pushed: the method receives the address of the script's matrix, and a result can
    // reach the script only through that object.
    CharArg(L, CE_NAME(GetRootBoneMatrix))->GetRootBoneMatrix(MatArg(L, 2, CE_NAME(GetRootBoneMatrix)));
    return 0;
}
CE_BOOL0(IsRootBoneUpX)
int CE_GetBoneMatrix(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count != 2 && count != 3)
        return NoOverload(L, CE_NAME(GetBoneMatrix));
    CharacterEntity* p = CharArg(L, CE_NAME(GetBoneMatrix));
    // The second text is optional and becomes null when the count is 2. The matrix is returned as
    // a Lua-owned copy, so it does not follow the bone afterwards.
    PushMatrixCopy(L, p->GetBoneMatrix(ToText(L, 2), count == 3 ? ToText(L, 3) : nullptr));
    return 1;
}
CE_BOOL_S(HasBone)
CE_BOOL_S(HasPhysicsBone)
CE_TEXT_S(GetModelBoneName)
int CE_GetCurrentCameraWorldMatrix(lua_State* L)
{
    PushMatrixCopy(L, CharArg(L, CE_NAME(GetCurrentCameraWorldMatrix))->GetCurrentCameraWorldMatrix(ToFloat(L, 2), ToFloat(L, 3)));
    return 1;
}

// ---- triggers, nearby entities and paths ----

CE_HANDLE0(FindFirstTrigger)
int CE_FindTrigger(lua_State* L)
{
    PushHandle(L, CharArg(L, CE_NAME(FindTrigger))->FindTrigger(ToUnsigned(L, 2)));
    return 1;
}
int CE_FindTriggerDot(lua_State* L)
{
    PushHandle(L, CharArg(L, CE_NAME(FindTriggerDot))->FindTriggerDot(ToUnsigned(L, 2), ToFloat(L, 3)));
    return 1;
}
CE_BOOL_S(InTrigger)
int CE_FindNearbyEntity(lua_State* L)
{
    // All five values are positional with no defaults or count test here: two floats, an unsigned
    // value and two flags at indices 2 to 6. The handle found is not owned by Lua.
    PushHandle(L, CharArg(L, CE_NAME(FindNearbyEntity))
                      ->FindNearbyEntity(ToFloat(L, 2), ToFloat(L, 3), ToUnsigned(L, 4), ToBool(L, 5), ToBool(L, 6)));
    return 1;
}
int CE_IsPointBehindMe(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(IsPointBehindMe));
    // Works on a local copy, so the script's vector keeps its value whatever the method does with
    // its argument.
    Vector           copy = *VecArg(L, 2, CE_NAME(IsPointBehindMe));
    PushBool(L, p->IsPointBehindMe(copy));
    return 1;
}
// The H wrappers in this group take nil as a null handle, so SetUseEntity(nil) reaches the
// character as a call with null.
CE_VOID_H(AlignToEntity)
CE_VOID_H(AlignToEntityLook)
CE_HANDLE0(GetRoamPath)
CE_HANDLE0(GetFleePath)
CE_VOID_H(SetUseEntity)
CE_HANDLE0(GetUseEntity)

// ---- enemies and targeting ----

#define CE_FIND(Method)                                                                             \
    int CE_##Method(lua_State* L)                                                                   \
    {                                                                                               \
        const int count = lua_gettop(L);                                                            \
        if (count < 2 || count > 4)                                                                 \
            return NoOverload(L, CE_NAME(Method));                                                  \
        CharacterEntity* p = CharArg(L, CE_NAME(Method));                                           \
        PushHandle(L, p->Method(ToBool(L, 2), count >= 3 ? ToBool(L, 3) : 1, count >= 4 ? ToBool(L, 4) : 1)); \
        return 1;                                                                                   \
    }
CE_FIND(FindNearestEnemy)
CE_FIND(FindTargetedEnemy)
CE_FIND(GetNextTargetedEnemy)
#undef CE_FIND
CE_HANDLE0(GetTargetedEnemy)
CE_VOID_H(SetTargetedEnemy)
CE_VOID0(ClearTargetedEnemy)
int CE_GetEnemyCollisionDistance(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(GetEnemyCollisionDistance));
    // The handle may be nil or left out, in which case the method is asked with null.
    PushNumber(L, p->GetEnemyCollisionDistance(OptHandleArg(L, 2, CE_NAME(GetEnemyCollisionDistance))));
    return 1;
}
CE_NUM0(GetTargetedEnemyCollisionDistance)
int CE_SetEnemySearchParams(lua_State* L)
{
    CharArg(L, CE_NAME(SetEnemySearchParams))->SetEnemySearchParams(ToFloat(L, 2), ToFloat(L, 3), ToFloat(L, 4));
    return 0;
}
int CE_GetEnemySearchParams(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(GetEnemySearchParams));
    // The three outputs are float objects passed by pointer. All are checked before the method is
    // called, so a wrong type in the last one raises while the first two are still untouched.
    float*           pRange = static_cast<float*>(CheckObject(L, 2, s_Types.pFloat, CE_NAME(GetEnemySearchParams)));
    float*           pOffset = static_cast<float*>(CheckObject(L, 3, s_Types.pFloat, CE_NAME(GetEnemySearchParams)));
    float*           pArc = static_cast<float*>(CheckObject(L, 4, s_Types.pFloat, CE_NAME(GetEnemySearchParams)));
    p->GetEnemySearchParams(pRange, pOffset, pArc);
    return 0;
}
// These return the same three settings as plain numbers, for scripts that have no float objects to
// pass to GetEnemySearchParams.
CE_NUM0(GetEnemySearchParamRange)
CE_NUM0(GetEnemySearchParamOffset)
CE_NUM0(GetEnemySearchParamArcInDegrees)
int CE_SetEnemySearchPosition(lua_State* L)
{
    // Hands over the address of the script's vector, not a copy.
    CharArg(L, CE_NAME(SetEnemySearchPosition))->SetEnemySearchPosition(VecArg(L, 2, CE_NAME(SetEnemySearchPosition)));
    return 0;
}
CE_VOID0(ClearEnemySearchPosition)
CE_VOID0(ResetEnumerationAllEnemies)
CE_HANDLE0(GetNextEnemy)
CE_NUM0(GetLastEnemyDot)
CE_NUM0(GetLastEnemyCollisionDistance)
CE_VOID_B(SetAllowTargeting)
CE_BOOL0(GetAllowTargeting)

// ---- combat ----

CE_HANDLE0(GetAttacker)
CE_VOID_H(SetAttacker)
CE_VOID_B(SetTandemPartner)
CE_BOOL0(GetTandemPartner)
int CE_FaceEnemy(lua_State* L)
{
    // Only the first value after the character is required. FaceEnemy(0.5) arrives with count 2
    // and becomes FaceEnemy(0.5, 1, 0, 0, 15.0, 2.0, null, null). Arguments are positional, so to
    // set the sixth a script must also give the third to fifth.
    const int count = lua_gettop(L);
    if (count < 2 || count > 9)
        return NoOverload(L, CE_NAME(FaceEnemy));
    CharacterEntity* p = CharArg(L, CE_NAME(FaceEnemy));
    // The last argument may also be an explicit nil. The count is tested first, so index 9 is read
    // only when it exists.
    Vector*          pAlign = count >= 9 && !lua_isnil(L, 9) ? VecArg(L, 9, CE_NAME(FaceEnemy)) : nullptr;
    p->FaceEnemy(ToFloat(L, 2), count >= 3 ? ToBool(L, 3) : 1, count >= 4 ? ToBool(L, 4) : 0,
                 count >= 5 ? ToBool(L, 5) : 0, count >= 6 ? ToFloat(L, 6) : 15.0f, count >= 7 ? ToFloat(L, 7) : 2.0f,
                 count >= 8 ? ToText(L, 8) : nullptr, pAlign);
    return 0;
}
CE_VOID_B(SetAttackWindowOpen)
CE_BOOL0(IsAttackWindowOpen)
CE_NUM0(GetRotationTime)
CE_VOID_F(SetRotationTime)

// ---- collision and physics ----

CE_NUM0(GetCollidedEntityCount)
int CE_GetCollidedEntity(lua_State* L)
{
    CharacterEntity*        p = CharArg(L, CE_NAME(GetCollidedEntity));
    // The script supplies the record, usually made with the CharacterCollisionData constructor,
    // and reads it after the call. The type check happens before the character is asked, and
    // argument 3 selects the contact.
    CharacterCollisionData* pData =
        static_cast<CharacterCollisionData*>(CheckObject(L, 2, &t_CharacterCollisionData, CE_NAME(GetCollidedEntity)));
    p->GetCollidedEntity(pData, ToInt(L, 3));
    return 0;
}
CE_VOID_H(DisableCollision)
CE_VOID_H(EnableCollision)
CE_VOID0(ClearDisableCollisionList)
CE_VOID0(DisableProxies)
CE_VOID0(EnableProxies)
CE_VOID0(EnableCombatCollision)
CE_VOID0(DisableCombatCollision)
CE_VOID_B(SetRigidBodyLock)
int CE_GetLinearVelocity(lua_State* L)
{
    // Output by pointer, as in GetRootBoneMatrix: the script passes a vector and looks there for
    // the velocity.
    CharArg(L, CE_NAME(GetLinearVelocity))->GetLinearVelocity(VecArg(L, 2, CE_NAME(GetLinearVelocity)));
    return 0;
}
int CE_ApplyForce(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(ApplyForce));
    // Copied for the same reason as in IsPointBehindMe: the script may reuse its force vector
    // after the call.
    Vector           copy = *VecArg(L, 2, CE_NAME(ApplyForce));
    p->ApplyForce(copy);
    return 0;
}
// With the character alone the reset keeps it where it stands.
int CE_Reset(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 1 || count > 3)
        return NoOverload(L, CE_NAME(Reset));
    CharacterEntity* p = CharArg(L, CE_NAME(Reset));
    // Copied to a local before the reset, so the matrix handed to Reset is not the character's own
    // storage, which the reset may change while still reading its argument.
    const Matrix     here = *p->GetWorldMatrix();
    // With count 1 the local copy is used, with count 2 or 3 the script's matrix. The flag
    // defaults to 1, so Reset() alone becomes Reset(&here, 1).
    const Matrix*    pMatrix = count >= 2 ? MatArg(L, 2, CE_NAME(Reset)) : &here;
    p->Reset(pMatrix, count >= 3 ? ToBool(L, 3) : 1);
    return 0;
}
CE_NUM0(GetRadius)

// ---- surfaces, falling and traversal ----

CE_HANDLE0(GetCurrentSurface)
int CE_GetCurrentSurfaceType(lua_State* L)
{
    // The cast through int makes the surface type a whole number before it becomes a Lua number.
    PushNumber(L, (double)(int)CharArg(L, CE_NAME(GetCurrentSurfaceType))->GetCurrentSurfaceType());
    return 1;
}
CE_NUM0(GetCurrentSurfaceDamage)
int CE_GetCurrentSurfaceDamagePos(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(GetCurrentSurfaceDamagePos));
    // Unlike the getters that copy, this exposes the vector inside the character. The const_cast
    // is needed because handles hold plain pointers, and ownership is 0 because the storage
    // belongs to the character.
    PushObject(L, const_cast<Vector*>(&p->GetCurrentSurfaceDamagePos()), s_Types.pVector, 0);
    // Index -1 is the new vector handle and 1 the character's. The tie keeps the parent handle
    // alive and lets the runtime refuse the vector once that handle no longer holds the same
    // object.
    TieToParent(L, -1, 1);
    return 1;
}
int CE_FindGround(lua_State* L)
{
    CharacterEntity* p = CharArg(L, CE_NAME(FindGround));
    // The start point is copied while both outputs are written in place. A script may therefore
    // pass one vector as start and as hit position: writing the hit cannot disturb the start
    // during the search.
    Vector           from = *VecArg(L, 2, CE_NAME(FindGround));
    Vector*          pHitAt = VecArg(L, 4, CE_NAME(FindGround));
    Vector*          pNormal = VecArg(L, 5, CE_NAME(FindGround));
    PushBool(L, p->FindGround(from, ToFloat(L, 3), pHitAt, pNormal));
    return 1;
}
CE_VOID_B(SetFalling)
CE_BOOL0(IsFalling)
CE_VOID0(CheckFalling)
CE_VOID_B(ToggleGroundAlignment)
CE_VOID_B(ToggleHandleNontraversable)
CE_VOID_B(ToggleGroundTraversable)
CE_VOID_B(ToggleWallTraversable)
CE_VOID_B(ToggleCeilingTraversable)
CE_TEXT0(GetTraversableLayerString)
CE_VOID_S(SetTraversableLayerString)

#define CE_M(Method) {#Method, CE_##Method}
const BindMethod m_CharacterEntity[] = {
    CE_M(GetLuaObjectName), CE_M(GetCharacterPrefix), CE_M(GetStateMachine), CE_M(GetEncounterManager), CE_M(GetPlayer),
    CE_M(SetScriptedModeActive), CE_M(GetScriptedModeActive), CE_M(GetLevel), CE_M(SetLevel), CE_M(GetRespawnTime),
    CE_M(GetRespawnEnable), CE_M(GetTuningVarHandle), CE_M(GetTuningVarInt), CE_M(GetTuningVarFloat),
    CE_M(GetTuningVarBool), CE_M(GetTuningVarString), CE_M(StopSounds), CE_M(GetRigidBodyName),
    CE_M(StartAnimTree), CE_M(StopAnimTree), CE_M(StopAllAnimTrees), CE_M(SetAnimTreeBlendOutTime),
    CE_M(IsAnimTreePlaying), CE_M(PrintCurrentAnimTrees), CE_M(GetAnimTreeDuration), CE_M(GetAnimTreeCurrentTime),
    CE_M(GetAnimTreeDeltaFrame), CE_M(IncludeDeltaTransform), CE_M(AddBonesToPartialBlend),
    CE_M(RemoveBonesFromPartialBlend),
    CE_M(SetAnimTreeInt), CE_M(SetAnimTreeFloat), CE_M(SetAnimTreeBool), CE_M(SetAnimTreeVector),
    CE_M(SetAnimTreeMatrix), CE_M(SetAnimTreeString), CE_M(SetAnimTreeNullMatrix), CE_M(GetAnimTreeInt),
    CE_M(GetAnimTreeFloat), CE_M(GetAnimTreeBool), CE_M(GetAnimTreeVector), CE_M(GetAnimTreeMatrix),
    CE_M(GetAnimTreeString), CE_M(HasAnimTreeInt), CE_M(HasAnimTreeFloat), CE_M(HasAnimTreeBool),
    CE_M(HasAnimTreeVector), CE_M(HasAnimTreeMatrix), CE_M(HasAnimTreeString), CE_M(GetAnimTreeAssetInt),
    CE_M(GetAnimTreeAssetFloat), CE_M(GetAnimTreeAssetBool), CE_M(GetAnimTreeAssetString),
    CE_M(HasAnimTreeAssetInt), CE_M(HasAnimTreeAssetFloat), CE_M(HasAnimTreeAssetBool), CE_M(HasAnimTreeAssetString),
    CE_M(GetRootBoneMatrix), CE_M(IsRootBoneUpX), CE_M(GetBoneMatrix), CE_M(HasBone), CE_M(HasPhysicsBone),
    CE_M(GetModelBoneName), CE_M(GetCurrentCameraWorldMatrix),
    CE_M(FindFirstTrigger), CE_M(FindTrigger), CE_M(FindTriggerDot), CE_M(InTrigger), CE_M(FindNearbyEntity),
    CE_M(IsPointBehindMe), CE_M(AlignToEntity), CE_M(AlignToEntityLook), CE_M(GetRoamPath), CE_M(GetFleePath),
    CE_M(SetUseEntity), CE_M(GetUseEntity),
    CE_M(FindNearestEnemy), CE_M(FindTargetedEnemy), CE_M(GetNextTargetedEnemy), CE_M(GetTargetedEnemy),
    CE_M(SetTargetedEnemy), CE_M(ClearTargetedEnemy), CE_M(GetEnemyCollisionDistance),
    CE_M(GetTargetedEnemyCollisionDistance), CE_M(SetEnemySearchParams), CE_M(GetEnemySearchParams),
    CE_M(GetEnemySearchParamRange), CE_M(GetEnemySearchParamOffset), CE_M(GetEnemySearchParamArcInDegrees),
    CE_M(SetEnemySearchPosition), CE_M(ClearEnemySearchPosition), CE_M(ResetEnumerationAllEnemies),
    CE_M(GetNextEnemy), CE_M(GetLastEnemyDot), CE_M(GetLastEnemyCollisionDistance), CE_M(SetAllowTargeting),
    CE_M(GetAllowTargeting),
    CE_M(GetAttacker), CE_M(SetAttacker), CE_M(SetTandemPartner), CE_M(GetTandemPartner), CE_M(FaceEnemy),
    CE_M(SetAttackWindowOpen), CE_M(IsAttackWindowOpen), CE_M(GetRotationTime), CE_M(SetRotationTime),
    CE_M(GetCollidedEntityCount), CE_M(GetCollidedEntity), CE_M(DisableCollision), CE_M(EnableCollision),
    CE_M(ClearDisableCollisionList), CE_M(DisableProxies), CE_M(EnableProxies), CE_M(EnableCombatCollision),
    CE_M(DisableCombatCollision), CE_M(SetRigidBodyLock), CE_M(GetLinearVelocity), CE_M(ApplyForce), CE_M(Reset),
    CE_M(GetRadius),
    CE_M(GetCurrentSurface), CE_M(GetCurrentSurfaceType), CE_M(GetCurrentSurfaceDamage),
    CE_M(GetCurrentSurfaceDamagePos), CE_M(FindGround), CE_M(SetFalling), CE_M(IsFalling), CE_M(CheckFalling),
    CE_M(ToggleGroundAlignment), CE_M(ToggleHandleNontraversable), CE_M(ToggleGroundTraversable),
    CE_M(ToggleWallTraversable), CE_M(ToggleCeilingTraversable), CE_M(GetTraversableLayerString),
    CE_M(SetTraversableLayerString), {nullptr, nullptr}};
#undef CE_M

// ---- the collision record scripts read a character's contacts into ----

int new_CharacterCollisionData(lua_State* L)
{
    // Both fields are set by hand, so a record read before it is filled gives nil and a zero point
    // instead of leftover memory. Ownership 1 makes Lua responsible for destroying it.
    CharacterCollisionData* pData = new CharacterCollisionData;
    pData->pCollidedWith = nullptr;
    pData->contactPoint.Set(0.0f, 0.0f, 0.0f, 0.0f);
    PushObject(L, pData, &t_CharacterCollisionData, 1);
    return 1;
}
// Runs through the class's destructor slot and matches the new in the constructor above. The cast
// is required because deleting through void* would not run the record's destructor.
void delete_CharacterCollisionData(void* pObject)
{
    delete static_cast<CharacterCollisionData*>(pObject);
}
int CharacterCollisionData_GetCollidedWith(lua_State* L)
{
    auto* pData = static_cast<CharacterCollisionData*>(
        CheckObject(L, 1, &t_CharacterCollisionData, "CharacterCollisionData_GetCollidedWith"));
    PushHandle(L, pData->pCollidedWith);
    return 1;
}
int CharacterCollisionData_GetContactPoint(lua_State* L)
{
    auto* pData = static_cast<CharacterCollisionData*>(
        CheckObject(L, 1, &t_CharacterCollisionData, "CharacterCollisionData_GetContactPoint"));
    // Returns a copy, in contrast to the contactPoint attribute: changing the result of
    // GetContactPoint() leaves the record alone, while changing the vector read from contactPoint
    // edits the record.
    PushVectorCopy(L, pData->contactPoint);
    return 1;
}
// Attribute writes store only into a record that exists; the point is read in place, so the vector
// handle is tied to the record's handle.
int CharacterCollisionData_pCollidedWith_get(lua_State* L)
{
    auto* pData = static_cast<CharacterCollisionData*>(
        CheckObject(L, 1, &t_CharacterCollisionData, "CharacterCollisionData_pCollidedWith_get"));
    PushHandle(L, pData->pCollidedWith);
    return 1;
}
int CharacterCollisionData_pCollidedWith_set(lua_State* L)
{
    auto* pData = static_cast<CharacterCollisionData*>(
        CheckObject(L, 1, &t_CharacterCollisionData, "CharacterCollisionData_pCollidedWith_set"));
    // The record is at index 1 and the assigned value at index 2. What is stored is the pointer to
    // the entity handle, not a copy of it.
    pData->pCollidedWith = HandleArg(L, 2, "CharacterCollisionData_pCollidedWith_set");
    return 0;
}
int CharacterCollisionData_contactPoint_get(lua_State* L)
{
    auto* pData = static_cast<CharacterCollisionData*>(
        CheckObject(L, 1, &t_CharacterCollisionData, "CharacterCollisionData_contactPoint_get"));
    // The address lies inside the record, so the vector handle must not own it: deleting it
    // separately would free memory in the middle of the record.
    PushObject(L, &pData->contactPoint, s_Types.pVector, 0);
    // Without this tie the record could be collected while the script still held the point,
    // leaving the vector handle pointing at freed memory.
    TieToParent(L, -1, 1);
    return 1;
}
int CharacterCollisionData_contactPoint_set(lua_State* L)
{
    auto* pData = static_cast<CharacterCollisionData*>(
        CheckObject(L, 1, &t_CharacterCollisionData, "CharacterCollisionData_contactPoint_set"));
    // Assigns the value into the record's storage, so the script's vector stays separate. Vector
    // handles read earlier from contactPoint refer to that same storage and see the new value.
    pData->contactPoint = *VecArg(L, 2, "CharacterCollisionData_contactPoint_set");
    return 0;
}
// Both entries have a setter, so scripts can read and assign either field.
const BindAttribute r_CharacterCollisionData[] = {
    {"pCollidedWith", CharacterCollisionData_pCollidedWith_get, CharacterCollisionData_pCollidedWith_set},
    {"contactPoint", CharacterCollisionData_contactPoint_get, CharacterCollisionData_contactPoint_set},
    {nullptr, nullptr, nullptr}};

const BindMethod m_CharacterCollisionData[] = {{"GetCollidedWith", CharacterCollisionData_GetCollidedWith},
                                               {"GetContactPoint", CharacterCollisionData_GetContactPoint},
                                               {nullptr, nullptr}};
// Links back to the class so that pushed records get its metatable; without a class a handle would
// have none and its methods could not be called.
BindType  t_CharacterCollisionData = {"_p_CharacterCollisionData", "CharacterCollisionData *", a_CharacterCollisionData,
                                     &c_CharacterCollisionData};
// Has a constructor and a destructor, so scripts can create records and Lua can free them. There
// is no base class, and noDelete keeps its default of 0.
BindClass c_CharacterCollisionData = {"CharacterCollisionData", &t_CharacterCollisionData, new_CharacterCollisionData,
                                      delete_CharacterCollisionData, m_CharacterCollisionData, r_CharacterCollisionData,
                                      nullptr};

// The way scripts obtain a character, since the class has no constructor. The entity is requested
// by type, and a null result is pushed as nil, so a script can test the cast before using it.
int CastToCharacterEntity(lua_State* L)
{
    EntityHandle* pHandle = HandleArg(L, 1, "CastToCharacterEntity");
    Entity*       pEntity = pHandle->GetEntity(CharacterEntity::Type, __FILE__, __LINE__);
    BindHandle*   pBind = PushObject(L, pEntity, &t_CharacterEntity, 0);
    if (pBind != nullptr)
    {
        // CharArg depends on this pointer: without it each character method would report that the
        // entity is no longer loaded. The flag on the next line tells the runtime that pAux is an
        // entity handle, so CheckObject can test it too.
        pBind->pAux = pHandle;
        pBind->auxIsEntityHandle = 1;
    }
    return 1;
}

// Where the character's feet would put the given world placement; the result goes to argument 1.
int GetDesiredIKPlacementMatrix(lua_State* L)
{
    const char* pName = "GetDesiredIKPlacementMatrix";
    // Argument 1 receives the result and argument 2 is the input. The result is assigned after the
    // method returns, so a script may pass the same matrix for both.
    Matrix*     pOut = MatArg(L, 1, pName);
    Matrix*     pWorld = MatArg(L, 2, pName);
    // CharArg reads index 1 only and the character is third here, so this uses CheckObject, which
    // makes its own test of the entity handle stored by the cast.
    auto*       pCharacter = static_cast<CharacterEntity*>(CheckObject(L, 3, &t_CharacterEntity, pName));
    *pOut = pCharacter->GetDesiredIKPlacement(*pWorld);
    return 0;
}
// Vector counterpart of GetDesiredIKPlacementMatrix with the same argument order; the vector in
// argument 1 is overwritten and nothing is returned.
int GetDesiredIKPlacementVector(lua_State* L)
{
    const char* pName = "GetDesiredIKPlacementVector";
    Vector*     pOut = VecArg(L, 1, pName);
    Vector*     pWorld = VecArg(L, 2, pName);
    auto*       pCharacter = static_cast<CharacterEntity*>(CheckObject(L, 3, &t_CharacterEntity, pName));
    *pOut = pCharacter->GetDesiredIKPlacement(*pWorld);
    return 0;
}

// Lists the character type alone. The base class set in CharacterEntityBinding_Prepare does not
// make a model entity's handle acceptable where a character is expected.
const BindType* a_CharacterEntity[] = {&t_CharacterEntity, nullptr};
} // namespace

// Defined outside the unnamed namespace so that it can be used from other files, while the method
// table and accept list it leads to stay local.
BindType  t_CharacterEntity = {"_p_CharacterEntity", "CharacterEntity *", a_CharacterEntity, &c_CharacterEntity};
// The null constructor and destructor mean scripts can neither create a character nor destroy one
// through a handle. The base is null here too and is filled in by CharacterEntityBinding_Prepare.
BindClass c_CharacterEntity = {"CharacterEntity", &t_CharacterEntity, nullptr, nullptr, m_CharacterEntity, nullptr, nullptr};

// Has to run before the class is registered, because the base is set here and methods inherited
// from the model entity class depend on it. The struct is copied, but the records it points to
// must outlive the bindings.
void CharacterEntityBinding_Prepare(const CharacterEntityBindingTypes& types)
{
    s_Types = types;
    c_CharacterEntity.base = types.pModelEntityClass;
}

// Adds the free functions, which are not methods of a class, to the existing table "Engine". The
// table must already have been created; if the global is not a table, nothing is added and no
// error is raised.
void CharacterEntityBinding_Open(lua_State* L)
{
    // Remembered so that the stack can be restored whichever branch is taken.
    const int top = lua_gettop(L);
    lua_getglobal(L, "Engine");
    if (lua_istable(L, -1))
    {
        // Key and value are pushed on top of the table, which puts the table at -3; lua_rawset
        // then pops both, so the same index works for the next two entries. The raw store bypasses
        // any __newindex handler on the module table.
        lua_pushstring(L, "CastToCharacterEntity");
        lua_pushcfunction(L, CastToCharacterEntity);
        lua_rawset(L, -3);
        lua_pushstring(L, "GetDesiredIKPlacementMatrix");
        lua_pushcfunction(L, GetDesiredIKPlacementMatrix);
        lua_rawset(L, -3);
        lua_pushstring(L, "GetDesiredIKPlacementVector");
        lua_pushcfunction(L, GetDesiredIKPlacementVector);
        lua_rawset(L, -3);
    }
    // Drops the value lua_getglobal pushed, table or not, leaving the caller's stack as it was.
    lua_settop(L, top);
}

// The collision record's class is listed with the module's classes through this accessor.
BindClass* CharacterEntityBinding_CollisionDataClass()
{
    // The class object is local to its file, so this pointer is the way for registration code
    // elsewhere to reach it. It has static storage and the caller must not free it.
    return &c_CharacterCollisionData;
}
