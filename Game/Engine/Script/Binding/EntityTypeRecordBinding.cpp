/*
 * Gives scripts a Lua class and a module variable for the type record of every entity class in one
 * list. The list's number is the index into all the parallel arrays, so the handwritten slot table
 * must keep the same order. Reading a variable such as ModelEntity_Type pushes a handle to the
 * record now in its slot, and reading Id on that handle checks its type and returns the record's
 * number. Slots that start null are filled through EntityTypeRecordBinding_SetRecord, and the two
 * accessors at the end hand out the finished tables.
 */
#include "Engine/Script/Binding/EntityTypeRecordBinding.h"

#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Entities/EntityTypeDefinition.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Render/ModelEntity.h"
#include "Host/Lua/Lua.h"

#include <stdio.h>
#include <string.h>

// Entity class, Lua class of its record, in the variables' order. One record class keeps the
// misspelling scripts and tools know it by.
#define ENTITY_TYPE_RECORDS(X)                                                    \
    X(0, CollisionEntity, "CollisionEntityTypeDefinition")                         \
    X(1, ModelEntity, "ModelEntityTypeDefinition")                                 \
    X(2, AnimatedModelEntity, "AnimatedModelEntityTypeDefinition")                 \
    X(3, AIPathEntity, "AIPathEntityTypeDefinition")                               \
    X(4, MarkerEntity, "MarkerEntityTypeDefinition")                               \
    X(5, CollectibleEntity, "CollectibleEntityTypeDefinition")                     \
    X(6, MiteEntity, "MiteEntityTypeDefinition")                                   \
    X(7, ChopSpotEntity, "ChopSpotEntityTypeDefinition")                           \
    X(8, DigSpotEntity, "DigSpotEntityTypeDefinition")                             \
    X(9, FinishingMoveSpotEntity, "FinishingMoveSpotEntityTypeDefinition")         \
    X(10, HideSpotEntity, "HideSpotEntityTypeDefinition")                          \
    X(11, JumpSpotEntity, "JumpSpotEntityTypeDefinition")                          \
    X(12, WebSpotEntity, "WebSpotEntityTypeDefinition")                            \
    X(13, WidowWebSpotEntity, "WidowWebSpotEntityTypeDefinition")                  \
    X(14, SilkLineEntity, "SilkLineEntityTypeDefinition")                          \
    X(15, ProjectileManagerEntity, "ProjectileManagerEntityTypeDefintion")         \
    X(16, CharacterEntity, "CharacterEntityTypeDefinition")                        \
    X(17, GilaMonsterEntity, "GilaMonsterEntityTypeDefinition")                    \
    X(18, RattlesnakeEntity, "RattlesnakeEntityTypeDefinition")                    \
    X(19, BrannickEntity, "BrannickEntityTypeDefinition")                          \
    X(20, BombardierBeetleEntity, "BombardierBeetleEntityTypeDefinition")

namespace
{
// Must equal the number of rows in the list, 0 to 20. If it were larger, the tables would end in
// zeroed entries.
const int kTypeRecordCount = 21;

// Pairs the name that SetRecord searches for with the record that the variable's getter pushes.
struct TypeRecordSlot
{
    const char*                     pEntityClass;
    const EntityTypeDefinitionBase* pRecord;
};

// Declared ahead because the tables form a ring: a type points to its class and its accepted
// types, and both point back to the type.
extern BindClass c_TypeRecord[kTypeRecordCount];
extern const BindType* a_TypeRecord[kTypeRecordCount][2];

// Row 1 yields "_p_EntityTypeDefinitionTModelEntity_t" and "EntityTypeDefinition<ModelEntity > *".
#define TYPE_RECORD_TYPE(N, Class, LuaName)                                                              \
    {"_p_EntityTypeDefinitionT" #Class "_t", "EntityTypeDefinition<" #Class " > *", a_TypeRecord[N], &c_TypeRecord[N]},
BindType t_TypeRecord[kTypeRecordCount] = {ENTITY_TYPE_RECORDS(TYPE_RECORD_TYPE)};
#undef TYPE_RECORD_TYPE

// A row names just its own type and then null, so no record type lists another one.
#define TYPE_RECORD_ACCEPTS(N, Class, LuaName) {&t_TypeRecord[N], nullptr},
const BindType* a_TypeRecord[kTypeRecordCount][2] = {ENTITY_TYPE_RECORDS(TYPE_RECORD_ACCEPTS)};
#undef TYPE_RECORD_ACCEPTS

// The engine layer's own classes are known here; the game gives the others.
TypeRecordSlot s_TypeRecords[kTypeRecordCount] = {
    {"CollisionEntity", &CollisionEntity::Type},
    {"ModelEntity", &ModelEntity::Type},
    {"AnimatedModelEntity", &AnimatedModelEntity::Type},
    {"AIPathEntity", nullptr},
    {"MarkerEntity", &MarkerEntity::Type},
    {"CollectibleEntity", nullptr},
    {"MiteEntity", nullptr},
    {"ChopSpotEntity", nullptr},
    {"DigSpotEntity", nullptr},
    {"FinishingMoveSpotEntity", nullptr},
    {"HideSpotEntity", nullptr},
    {"JumpSpotEntity", nullptr},
    {"WebSpotEntity", nullptr},
    {"WidowWebSpotEntity", nullptr},
    {"SilkLineEntity", nullptr},
    {"ProjectileManagerEntity", nullptr},
    {"CharacterEntity", &CharacterEntity::Type},
    {"GilaMonsterEntity", nullptr},
    {"RattlesnakeEntity", nullptr},
    {"BrannickEntity", nullptr},
    {"BombardierBeetleEntity", nullptr},
};

// Reads "Id" of record class N; the function name in its argument error is the module function's.
template <int N>
int TypeRecordIdGet(lua_State* L)
{
    // Each N has its own buffer, filled on the first read and kept afterwards. Row 1 gives
    // "ModelEntityTypeDefinition_Id_get"; the longest name, row 9's, takes 44 characters.
    static char s_Name[96];
    if (s_Name[0] == '\0')
        snprintf(s_Name, sizeof(s_Name), "%s_Id_get", c_TypeRecord[N].name);
    const EntityTypeDefinitionBase* pRecord =
        static_cast<const EntityTypeDefinitionBase*>(Binding::CheckObject(L, 1, &t_TypeRecord[N], s_Name));
    Binding::PushNumber(L, pRecord->Id);
    return 1;
}

// The records are the engine's statics: their handles never own them.
template <int N>
int TypeRecordVariableGet(lua_State* L)
{
    // The slot is read on every call, so a record set after the tables were built is still found.
    // The cast only drops const for PushObject.
    Binding::PushObject(L, const_cast<EntityTypeDefinitionBase*>(s_TypeRecords[N].pRecord), &t_TypeRecord[N], 0);
    return 1;
}

// N must be a constant here because it selects the getter's template instance, which is why the
// list spells out its numbers.
#define TYPE_RECORD_ATTRIBUTES(N, Class, LuaName) \
    {{"Id", TypeRecordIdGet<N>, nullptr}, {nullptr, nullptr, nullptr}},
const BindAttribute r_TypeRecord[kTypeRecordCount][2] = {ENTITY_TYPE_RECORDS(TYPE_RECORD_ATTRIBUTES)};
#undef TYPE_RECORD_ATTRIBUTES

// Holds only the end marker and is shared by all the record classes, which have no methods.
const BindMethod kNoTypeRecordMethods[] = {{nullptr, nullptr}};

// The records are destroyed with the program, never by a script: delete_ refuses them.
#define TYPE_RECORD_CLASS(N, Class, LuaName) \
    {LuaName, &t_TypeRecord[N], nullptr, nullptr, kNoTypeRecordMethods, r_TypeRecord[N], nullptr, 0},
BindClass c_TypeRecord[kTypeRecordCount] = {ENTITY_TYPE_RECORDS(TYPE_RECORD_CLASS)};
#undef TYPE_RECORD_CLASS

#define TYPE_RECORD_CLASS_POINTER(N, Class, LuaName) &c_TypeRecord[N],
// The extra element is the null that ends the array; the macro already leaves a comma before it.
BindClass* const kTypeRecordClasses[kTypeRecordCount + 1] = {ENTITY_TYPE_RECORDS(TYPE_RECORD_CLASS_POINTER) nullptr};
#undef TYPE_RECORD_CLASS_POINTER

// Row 4 becomes "MarkerEntity_Type", read through TypeRecordVariableGet<4>.
#define TYPE_RECORD_VARIABLE(N, Class, LuaName) {#Class "_Type", TypeRecordVariableGet<N>},
const BindVariable kTypeRecordVariables[kTypeRecordCount + 1] = {ENTITY_TYPE_RECORDS(TYPE_RECORD_VARIABLE){nullptr, nullptr}};
#undef TYPE_RECORD_VARIABLE
} // namespace

// Matches the entity class name exactly, including case; an unknown name changes nothing and is
// not reported. A later call replaces the earlier record, even one set here at start. Only the
// pointer is kept, so the record must outlive its use by scripts.
void EntityTypeRecordBinding_SetRecord(const char* pEntityClass, const EntityTypeDefinitionBase* pRecord)
{
    if (pEntityClass == nullptr)
        return;
    for (TypeRecordSlot& slot : s_TypeRecords)
        if (strcmp(slot.pEntityClass, pEntityClass) == 0)
            slot.pRecord = pRecord;
}

// The array is static and ends in null, so callers can walk it without a count and must not free
// it.
BindClass* const* EntityTypeRecordBinding_Classes()
{
    return kTypeRecordClasses;
}

// Ends with a row of nulls, in the same order as the classes.
const BindVariable* EntityTypeRecordBinding_Variables()
{
    return kTypeRecordVariables;
}
