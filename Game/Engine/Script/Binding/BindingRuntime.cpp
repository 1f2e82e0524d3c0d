/*
 * Exposes engine classes, functions, variables and constants to Lua through the global table
 * Engine, and checks objects on their way back into native code. OpenModule links the type
 * records, builds the module table and gives each class a metatable kept in the registry under its
 * name; the other registration calls extend that module, so it must be open first. Objects travel
 * as BindHandle userdata made by PushObject. CheckObject and TestObject verify the handle, its
 * type and its chain of parents before they give out the pointer. Owned objects are destroyed by
 * garbage collection or by their delete command, whichever comes first.
 */
#include "Engine/Script/Binding/BindingRuntime.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Host/Lua/Lua.h"

#include <math.h>
#include <string.h>

namespace
{
const unsigned int kHandleMagic = 0x4C424E44; // "LBND"

// Keys of the module's and classes' metatables.
const char* const kGet = ".get";
const char* const kSet = ".set";
const char* const kFn = ".fn";

// The registry table of class metatables, keyed by class name.
const char* const kClassTables = "SWIG";

// Pushes t[key] for the metatable of the value at index, raw; nil when anything is missing.
void PushMetaField(lua_State* L, int index, const char* pTable)
{
    // lua_getmetatable pushes nothing when it fails, so nil is pushed to keep the rule of exactly
    // one result on the stack.
    if (!lua_getmetatable(L, index))
    {
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, pTable);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// Pushes the native function stored under the key (at keyIndex) in the metatable's sub-table, or
// returns 0 with nothing pushed.
int PushNativeEntry(lua_State* L, int objectIndex, const char* pTable, int keyIndex)
{
    PushMetaField(L, objectIndex, pTable);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    // The sub-table now lies on top, so keyIndex must be a positive index; a negative one would
    // name another slot.
    lua_pushvalue(L, keyIndex);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_iscfunction(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    return 1;
}

// Lua consults __index only when the raw lookup fails. Commands and constants are stored in the
// module itself and never get here, while a variable calls its getter on each read and so gives
// the current value.
int ModuleGet(lua_State* L)
{
    if (PushNativeEntry(L, 1, kGet, 2))
    {
        lua_call(L, 0, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Handles assignments to keys the module does not hold yet. Without a setter the value is dropped
// with no error, so plain assignment cannot add names to the module; a key already present is
// overwritten directly, without this call.
int ModuleSet(lua_State* L)
{
    if (PushNativeEntry(L, 1, kSet, 2))
    {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
    }
    return 0;
}

// Upvalues 1 and 2 are the class's ".get" and ".fn" tables: a member lookup is two raw reads. An
// attribute getter is called in place (it reads the object at index 1 and pushes one result).
int ClassGet(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    // lua_tocfunction gives null for nil and for anything that is not a C function, so it fetches
    // the getter and tests it in one step.
    lua_CFunction getter = lua_tocfunction(L, -1);
    if (getter != nullptr)
    {
        // Clears the key and the looked-up function, leaving the object as the only argument.
        lua_settop(L, 1);
        return getter(L) > 0 ? 1 : 0;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_iscfunction(L, -1))
        return 1;
    lua_pop(L, 1);
    // Last resort: the class's own __getitem, called with the object and the key, for names that
    // are neither attribute nor method.
    PushMetaField(L, 1, "__getitem");
    if (lua_iscfunction(L, -1))
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    return 0;
}

// Userdata has no raw fields, so every assignment to an object arrives here. An attribute's setter
// is tried first and gets the object and the value; then __setitem gets the object, the key and
// the value. With neither, the assignment is ignored.
int ClassSet(lua_State* L)
{
    if (PushNativeEntry(L, 1, kSet, 2))
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    PushMetaField(L, 1, "__setitem");
    if (lua_iscfunction(L, -1))
    {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_call(L, 3, 0);
    }
    return 0;
}

// Runs the destructor but leaves the handle as it is. Callers must clear ptr afterwards, as the
// null test here is what stops a second destruction.
void Destroy(BindHandle* pHandle)
{
    if (pHandle->ptr == nullptr || pHandle->type == nullptr || pHandle->type->pClass == nullptr)
        return;
    if (pHandle->type->pClass->destructor != nullptr)
        pHandle->type->pClass->destructor(pHandle->ptr);
}

// The __gc handler. If a delete command already ran, ptr is null and Destroy returns at once, so
// the two ways of ending an owned object do not collide.
int Collect(lua_State* L)
{
    BindHandle* pHandle = Binding::ToHandle(L, 1);
    if (pHandle != nullptr && pHandle->own)
    {
        Destroy(pHandle);
        pHandle->ptr = nullptr;
    }
    return 0;
}

// delete_<Class>: upvalue 1 is the class.
int DeleteObject(lua_State* L)
{
    BindClass* pClass = static_cast<BindClass*>(lua_touserdata(L, lua_upvalueindex(1)));
    char       name[160];
    snprintf(name, sizeof(name), "delete_%s", pClass->name);
    // Raises a Lua error for a wrong, deleted or stale object and does not return then, so the
    // handle fetched next is not null.
    Binding::CheckObject(L, 1, pClass->type, name);
    BindHandle* pHandle = Binding::ToHandle(L, 1);
    // The engine's own objects (unowned handles) are not destroyed behind its back, and an owned one
    // is destroyed once: the handle forgets it, and later uses of it get an error that says so.
    if (!pHandle->own)
    {
        StatusPrintf(SU_Engine, SI_Warning, "%s: the %s belongs to the engine and is not destroyed\n", name,
                     pHandle->type->str != nullptr ? pHandle->type->str : "object");
        return 0;
    }
    // Destroy goes by the handle's own class and not by the upvalue's: a derived object given to
    // the base's delete command runs the derived class's destructor.
    Destroy(pHandle);
    pHandle->ptr = nullptr;
    return 0;
}

// What a handle's object is: usable, deleted through delete_<Class>, or gone with the engine object
// that held it.
enum HandleState
{
    HandleState_Usable,
    HandleState_Deleted,
    HandleState_EntityGone, // the entity left its scene
    HandleState_HolderGone, // the object that held this one went
};

// Walks from the handle up through its parents and stops at the first link that fails. A failure
// at depth 0 is the object's own; one further up is the holder's. For a child tied to an entity
// that left its scene, depth 0 passes, depth 1 finds the entity gone, and the child reports
// HolderGone.
HandleState StateOf(const BindHandle* pHandle)
{
    // The bound ends the walk even if handles were tied in a loop; a chain that passes 16 links
    // without a failure counts as usable.
    for (int depth = 0; pHandle != nullptr && depth < 16; ++depth)
    {
        if (pHandle->ptr == nullptr)
            return depth == 0 ? HandleState_Deleted : HandleState_HolderGone;
        // An entity is live only while its EntityHandle still returns this very pointer; null or a
        // different entity both count as gone.
        if (pHandle->auxIsEntityHandle &&
            (pHandle->pAux == nullptr || static_cast<const EntityHandle*>(pHandle->pAux)->GetEntity() != pHandle->ptr))
            return depth == 0 ? HandleState_EntityGone : HandleState_HolderGone;
        // Optional check, left null by PushObject; it gets the object and the key stored beside
        // it.
        if (pHandle->pIsLive != nullptr && !pHandle->pIsLive(pHandle->ptr, pHandle->liveKey))
            return HandleState_HolderGone;
        if (pHandle->pParent == nullptr)
            return HandleState_Usable;
        // Compares with the pointer TieToParent recorded. Deleting the parent sets its ptr to
        // null, which invalidates the child here.
        if (pHandle->pParent->ptr != pHandle->pParentPtr)
            return HandleState_HolderGone;
        pHandle = pHandle->pParent;
    }
    return HandleState_Usable;
}

// The expected type takes the handle's: its own list first, then the handle's class and its bases
// (a derived class's object starts with its base).
int Accepts(const BindHandle* pHandle, const BindType* pType)
{
    for (const BindType** pp = pType->accepts; pp != nullptr && *pp != nullptr; ++pp)
        if (*pp == pHandle->type)
            return 1;
    if (pHandle->type == pType)
        return 1;
    // Going up from the handle's class lets a derived object fill a base parameter, while a base
    // object is refused where the derived type is expected.
    for (const BindClass* pClass = pHandle->type != nullptr ? pHandle->type->pClass : nullptr; pClass != nullptr;
         pClass = pClass->base)
        if (pClass->type == pType)
            return 1;
    return 0;
}

// The module record of this program: its types are linked once per run, whatever number of states
// open the module.
BindModuleRecord s_ModuleRecord;
const char* const kModuleRecordKey = "swig_runtime_data_type_pointer2";

// Keeps the record sorted by name. With A, C, D present and B new, the search stops at index 1,
// two pointers move up and the size becomes 4. Only pointers are stored, so the types must live as
// long as the record. Types without a name are turned away first, which the strcmp calls rely on.
void AddModuleType(BindModuleRecord* pRecord, BindType* pType)
{
    if (pType == nullptr || pType->name == nullptr)
        return;
    int at = 0;
    while (at < pRecord->size && strcmp(pRecord->types[at]->name, pType->name) < 0)
        ++at;
    // Records of equal name are one type.
    if (at < pRecord->size && strcmp(pRecord->types[at]->name, pType->name) == 0)
        return;
    // Tested after the search for duplicates, so a type already recorded is not reported even when
    // the record is full.
    if (pRecord->size >= BindModuleRecord::kMaxTypes)
    {
        VX_ASSERT(false, "The module record holds %d types; '%s' is left out", (int)BindModuleRecord::kMaxTypes,
                  pType->name);
        return;
    }
    // The ranges overlap, hence memmove. When the new name sorts last, zero bytes move and the
    // type is appended.
    memmove(&pRecord->types[at + 1], &pRecord->types[at], sizeof(BindType*) * (size_t)(pRecord->size - at));
    pRecord->types[at] = pType;
    ++pRecord->size;
}

// Stores this program's record in the state's registry, or chains it behind one already there.
void InstallModuleRecord(lua_State* L)
{
    lua_pushstring(L, kModuleRecordKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    BindModuleRecord* pFound = static_cast<BindModuleRecord*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // A missing key reads as nil, for which lua_touserdata gives null: this is the first record in
    // the state.
    if (pFound == nullptr)
    {
        lua_pushstring(L, kModuleRecordKey);
        lua_pushlightuserdata(L, &s_ModuleRecord);
        lua_rawset(L, LUA_REGISTRYINDEX);
        return;
    }
    BindModuleRecord* pLast = pFound;
    // Stops at this program's record if the chain already holds it, so opening the module again
    // does not link it twice. The guard ends the walk in a chain that loops.
    for (int guard = 0; pLast != &s_ModuleRecord && pLast->next != nullptr && guard < 64; ++guard)
        pLast = pLast->next;
    if (pLast != &s_ModuleRecord && pFound != &s_ModuleRecord)
        pLast->next = &s_ModuleRecord;
}

void AddClassTypes(BindClass* const* ppClasses)
{
    for (BindClass* const* pp = ppClasses; pp != nullptr && *pp != nullptr; ++pp)
        AddModuleType(&s_ModuleRecord, (*pp)->type);
}

// Gives scripts the record name of an object's type; for any other value it returns no result.
int SwigType(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return 0;
    BindHandle* pHandle = Binding::ToHandle(L, 1);
    if (pHandle == nullptr || pHandle->type == nullptr)
        return 0;
    lua_pushstring(L, pHandle->type->name);
    return 1;
}

// Compares object and type, because each PushObject makes a new userdata even for the same object.
// One object pushed under a base type and under a derived type compares unequal.
int SwigEquals(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_type(L, 2) != LUA_TUSERDATA)
        return 0;
    BindHandle* pA = Binding::ToHandle(L, 1);
    BindHandle* pB = Binding::ToHandle(L, 2);
    lua_pushboolean(L, pA != nullptr && pB != nullptr && pA->ptr == pB->ptr && pA->type == pB->type);
    return 1;
}

// Pops the value on top of the stack and stores it as table[pName]. The table index must be
// absolute, since the pushed key would shift a negative one. The raw write matters for the module
// table, where a plain write of a new name would end in ModuleSet and be dropped.
void SetRaw(lua_State* L, int table, const char* pName)
{
    lua_pushstring(L, pName);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// Copies a class's members, its bases' first, into the metatable on top of the stack.
void FillClass(lua_State* L, const BindClass* pClass)
{
    // Bases go in first so that a derived member of the same name overwrites the inherited one,
    // and a lookup needs no walk up the classes. The base's own tables are read, so the base need
    // not be registered.
    if (pClass->base != nullptr)
        FillClass(L, pClass->base);
    // The recursive call leaves the stack as it found it, so the top is the same metatable at each
    // level.
    const int meta = lua_gettop(L);
    for (const BindAttribute* p = pClass->attributes; p != nullptr && p->name != nullptr; ++p)
    {
        lua_pushstring(L, kGet);
        lua_rawget(L, meta);
        lua_pushcfunction(L, p->get);
        lua_setfield(L, -2, p->name);
        lua_pop(L, 1);
        // A read-only attribute gets no entry of its own in the setter table.
        if (p->set != nullptr)
        {
            lua_pushstring(L, kSet);
            lua_rawget(L, meta);
            lua_pushcfunction(L, p->set);
            lua_setfield(L, -2, p->name);
            lua_pop(L, 1);
        }
    }
    for (const BindMethod* p = pClass->methods; p != nullptr && p->name != nullptr; ++p)
    {
        lua_pushstring(L, kFn);
        lua_rawget(L, meta);
        lua_pushcfunction(L, p->func);
        lua_setfield(L, -2, p->name);
        lua_pop(L, 1);
        // Names with two leading underscores also go into the metatable itself, where Lua looks
        // for metamethods such as __eq, and where ClassGet and ClassSet look for __getitem and
        // __setitem.
        if (p->name[0] == '_' && p->name[1] == '_')
        {
            lua_pushcfunction(L, p->func);
            SetRaw(L, meta, p->name);
        }
    }
}

// Builds the class's metatable and files it in the registry under the class name, where PushObject
// finds it. Registering a class again puts a new metatable in its place; objects pushed earlier
// keep the old one. The stack is left as it was.
void RegisterClass(lua_State* L, int module, BindClass* pClass)
{
    if (pClass->constructor != nullptr)
    {
        lua_pushcfunction(L, pClass->constructor);
        SetRaw(L, module, pClass->name);
    }
    lua_pushstring(L, kClassTables);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // The first class registered in a state creates the shared table; a copy stays on the stack
    // for use below.
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, kClassTables);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    const int classes = lua_gettop(L);
    lua_newtable(L);
    const int meta = lua_gettop(L);
    lua_pushstring(L, pClass->name);
    SetRaw(L, meta, ".type");
    lua_newtable(L);
    SetRaw(L, meta, kGet);
    lua_newtable(L);
    SetRaw(L, meta, kSet);
    lua_newtable(L);
    SetRaw(L, meta, kFn);
    // The closure captures the two tables themselves. Methods added to them later are found, but
    // putting a different table into the metatable would not reach ClassGet.
    lua_pushstring(L, kGet);
    lua_rawget(L, meta);
    lua_pushstring(L, kFn);
    lua_rawget(L, meta);
    lua_pushcclosure(L, ClassGet, 2);
    SetRaw(L, meta, "__index");
    lua_pushcfunction(L, ClassSet);
    SetRaw(L, meta, "__newindex");
    lua_pushcfunction(L, Collect);
    SetRaw(L, meta, "__gc");
    // Runs after the default handlers are stored, so a class method named __index, __newindex or
    // __gc replaces the one set above.
    FillClass(L, pClass);
    lua_pushstring(L, pClass->name);
    lua_pushvalue(L, meta);
    lua_rawset(L, classes);
    lua_settop(L, classes - 1);
}

// The Class_Method, Class_attribute_get/_set, new_Class and delete_Class functions of one class.
void RegisterClassCommands(lua_State* L, int module, BindClass* pClass)
{
    char name[160];
    // Only the class's own members get these flat names; inherited ones are reached through the
    // object or under the base's name. Lua copies each string, so one buffer serves them all.
    for (const BindMethod* p = pClass->methods; p != nullptr && p->name != nullptr; ++p)
    {
        snprintf(name, sizeof(name), "%s_%s", pClass->name, p->name);
        lua_pushcfunction(L, p->func);
        SetRaw(L, module, name);
    }
    for (const BindAttribute* p = pClass->attributes; p != nullptr && p->name != nullptr; ++p)
    {
        snprintf(name, sizeof(name), "%s_%s_get", pClass->name, p->name);
        lua_pushcfunction(L, p->get);
        SetRaw(L, module, name);
        if (p->set != nullptr)
        {
            snprintf(name, sizeof(name), "%s_%s_set", pClass->name, p->name);
            lua_pushcfunction(L, p->set);
            SetRaw(L, module, name);
        }
    }
    if (pClass->constructor != nullptr)
    {
        snprintf(name, sizeof(name), "new_%s", pClass->name);
        lua_pushcfunction(L, pClass->constructor);
        SetRaw(L, module, name);
    }
    if (!pClass->noDelete)
    {
        snprintf(name, sizeof(name), "delete_%s", pClass->name);
        // The class record is passed by address and read by DeleteObject at call time, so it must
        // outlive the Lua state.
        lua_pushlightuserdata(L, pClass);
        lua_pushcclosure(L, DeleteObject, 1);
        SetRaw(L, module, name);
    }
}
} // namespace

namespace Binding
{
// Leaves exactly one value on the stack: nil for a null object, else a new userdata. The returned
// handle lies inside that userdata and is valid only as long as Lua keeps it. A nonzero own hands
// the object's destruction to the script side.
BindHandle* PushObject(lua_State* L, void* pObject, BindType* pType, int own)
{
    if (pObject == nullptr)
    {
        lua_pushnil(L);
        return nullptr;
    }
    BindHandle* pHandle = static_cast<BindHandle*>(lua_newuserdata(L, sizeof(BindHandle)));
    // Lua does not clear new userdata, so every field that ToHandle and StateOf read is set here.
    pHandle->magic = kHandleMagic;
    pHandle->own = own;
    pHandle->type = pType;
    pHandle->ptr = pObject;
    pHandle->pAux = nullptr;
    pHandle->auxIsEntityHandle = 0;
    pHandle->pParent = nullptr;
    pHandle->pParentPtr = nullptr;
    pHandle->pIsLive = nullptr;
    pHandle->liveKey = 0;
    if (pType->pClass != nullptr)
    {
        lua_pushstring(L, kClassTables);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, pType->pClass->name);
            lua_rawget(L, -2);
            // The userdata lies at -3, below the table of classes and the metatable. A class not
            // registered in this state leaves the object without members and without __gc, though
            // it can still be passed as an argument.
            if (lua_istable(L, -1))
                lua_setmetatable(L, -3);
            else
                lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return pHandle;
}

// Pushes an entity the script does not own, watched through its EntityHandle: StateOf asks that
// handle at each use. With a null pEntityHandle the object counts as gone from the start.
BindHandle* PushEntityObject(lua_State* L, void* pEntity, BindType* pType, void* pEntityHandle)
{
    BindHandle* pHandle = PushObject(L, pEntity, pType, 0);
    if (pHandle != nullptr)
    {
        pHandle->pAux = pEntityHandle;
        pHandle->auxIsEntityHandle = 1;
    }
    return pHandle;
}

void TieToParent(lua_State* L, int childIndex, int parentIndex)
{
    // Made absolute before anything is pushed, since the pushes below would shift negative
    // indices: with five values on the stack, -1 becomes 5.
    childIndex = childIndex < 0 ? lua_gettop(L) + childIndex + 1 : childIndex;
    parentIndex = parentIndex < 0 ? lua_gettop(L) + parentIndex + 1 : parentIndex;
    BindHandle* pChild = ToHandle(L, childIndex);
    BindHandle* pParent = ToHandle(L, parentIndex);
    // Tying a handle to itself would make StateOf walk in a circle.
    if (pChild == nullptr || pParent == nullptr || pChild == pParent)
        return;
    // A child has one parent; tying it again replaces the earlier one.
    pChild->pParent = pParent;
    pChild->pParentPtr = pParent->ptr;
    // The child's environment holds the parent's userdata, so the parent outlives every child.
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, parentIndex);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, childIndex);
}

// Gives the head of the chain, which may belong to another module, or null when no record was
// installed.
BindModuleRecord* GetModuleRecord(lua_State* L)
{
    lua_pushstring(L, kModuleRecordKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    BindModuleRecord* pRecord = static_cast<BindModuleRecord*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return pRecord;
}

// Matches the record name and not the readable str used in messages. The first match along the
// chain wins, so a module installed earlier takes precedence for an equal name.
BindType* FindModuleType(lua_State* L, const char* pRecordName)
{
    if (pRecordName == nullptr)
        return nullptr;
    int guard = 0;
    for (BindModuleRecord* pRecord = GetModuleRecord(L); pRecord != nullptr && guard < 64;
         pRecord = pRecord->next, ++guard)
        for (int i = 0; i < pRecord->size; ++i)
            if (strcmp(pRecord->types[i]->name, pRecordName) == 0)
                return pRecord->types[i];
    return nullptr;
}

// Returns null for anything that is not a BindHandle. The exact size is compared before the magic
// is read, so the read stays inside the block; light userdata has a type of its own and fails the
// first test.
BindHandle* ToHandle(lua_State* L, int n)
{
    if (lua_type(L, n) != LUA_TUSERDATA || lua_objlen(L, n) != sizeof(BindHandle))
        return nullptr;
    BindHandle* pHandle = static_cast<BindHandle*>(lua_touserdata(L, n));
    return pHandle->magic == kHandleMagic ? pHandle : nullptr;
}

// Answers 0 where CheckObject raises an error. pOut is written only on success and may be null.
int TestObject(lua_State* L, int n, BindType* pType, void** pOut)
{
    BindHandle* pHandle = ToHandle(L, n);
    if (pHandle == nullptr || pHandle->ptr == nullptr || !Accepts(pHandle, pType))
        return 0;
    // A handle with none of these three links depends on nothing but its own ptr, already tested,
    // so the walk is skipped.
    if ((pHandle->auxIsEntityHandle || pHandle->pParent != nullptr || pHandle->pIsLive != nullptr) &&
        StateOf(pHandle) != HandleState_Usable)
        return 0;
    if (pOut != nullptr)
        *pOut = pHandle->ptr;
    return 1;
}

void* CheckObject(lua_State* L, int n, BindType* pType, const char* pFunction)
{
    void* pObject = nullptr;
    if (!TestObject(L, n, pType, &pObject))
    {
        BindHandle* pHandle = ToHandle(L, n);
        // The type fits, so the object itself is what was lost, and the message tells the script
        // how. The default wording covers an entity that left its scene.
        if (pHandle != nullptr && Accepts(pHandle, pType))
        {
            const HandleState state = StateOf(pHandle);
            const char* pWhat = "is no longer loaded";
            if (state == HandleState_Deleted)
                pWhat = "has been deleted";
            else if (state == HandleState_HolderGone)
                pWhat = "went with the object that held it";
            lua_pushfstring(L, "Error in %s, the %s at argument number %d %s\n", pFunction,
                            pType->str != nullptr ? pType->str : "void*", n, pWhat);
            lua_error(L);
        }
        // Reached only for a value of the wrong kind, nil included, because lua_error does not
        // return.
        lua_pushfstring(L, "Error in %s, expected a %s at argument number %d\n", pFunction,
                        pType->str != nullptr ? pType->str : "void*", n);
        lua_error(L);
    }
    return pObject;
}

// Numeric strings are converted; anything else that is not a number reads as 0.
float ToFloat(lua_State* L, int n)
{
    return (float)lua_tonumber(L, n);
}

// Examples: 3.9 gives 3, -3.9 gives -3, 1e10 gives 2147483647 and NaN gives 0.
int ToInt(lua_State* L, int n)
{
    double value = lua_tonumber(L, n);
    // Truncation toward zero; out-of-range values are clamped rather than left to the hardware.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    // The result is written as a subtraction because 2147483648 does not fit an int and so cannot
    // simply be negated.
    if (value <= -2147483648.0)
        return (int)-2147483647 - 1;
    return (int)value;
}

unsigned int ToUnsigned(lua_State* L, int n)
{
    double value = lua_tonumber(L, n);
    // The negated comparison catches NaN along with zero and negatives, so -1 gives 0 and does not
    // wrap to a huge value.
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return (unsigned int)value;
}

// Follows Lua's idea of truth: only nil and false are 0, so the number 0 and an empty string count
// as true.
int ToBool(lua_State* L, int n)
{
    return lua_toboolean(L, n);
}

// Null for anything but a string or number. lua_tolstring turns a number into a string in its
// stack slot, so the argument changes type. The text belongs to Lua and must not be kept past the
// life of that value.
const char* ToText(lua_State* L, int n)
{
    int type = lua_type(L, n);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return nullptr;
    return lua_tolstring(L, n, nullptr);
}

void PushText(lua_State* L, const char* pText)
{
    if (pText == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, pText);
}

void PushNumber(lua_State* L, double value)
{
    lua_pushnumber(L, value);
}

void PushBool(lua_State* L, int value)
{
    lua_pushboolean(L, value != 0);
}

// Raises the error and does not return; the int result only lets a binding function end with a
// return of this call.
int NoOverload(lua_State* L, const char* pName)
{
    lua_pushfstring(L, "No matching function for overloaded '%s'", pName);
    return lua_error(L);
}

void AddToModule(lua_State* L, const BindMethod* pCommands, BindClass* const* ppClasses)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "Engine");
    // No Engine table means the module is not open: nothing is registered and no error is raised.
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    const int module = lua_gettop(L);
    AddClassTypes(ppClasses);
    for (const BindMethod* p = pCommands; p != nullptr && p->name != nullptr; ++p)
    {
        lua_pushcfunction(L, p->func);
        SetRaw(L, module, p->name);
    }
    for (BindClass* const* pp = ppClasses; pp != nullptr && *pp != nullptr; ++pp)
    {
        RegisterClassCommands(L, module, *pp);
        RegisterClass(L, module, *pp);
    }
    lua_settop(L, top);
}

// Works in two independent steps: the methods go into the class's function table for calls on
// objects, then into the module under flat names. A class that is not registered gets only the
// flat names. Derived classes registered earlier do not see the additions, because FillClass
// copied their members at that time.
void AddMethodsToClass(lua_State* L, const char* pClassName, const BindMethod* pMethods)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, kClassTables);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushstring(L, pClassName);
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, kFn);
            lua_rawget(L, -2);
            for (const BindMethod* p = pMethods; lua_istable(L, -1) && p != nullptr && p->name != nullptr; ++p)
            {
                lua_pushcfunction(L, p->func);
                lua_setfield(L, -2, p->name);
            }
        }
    }
    lua_settop(L, top);
    lua_getglobal(L, "Engine");
    if (lua_istable(L, -1))
    {
        char name[160];
        for (const BindMethod* p = pMethods; p != nullptr && p->name != nullptr; ++p)
        {
            snprintf(name, sizeof(name), "%s_%s", pClassName, p->name);
            lua_pushcfunction(L, p->func);
            // The function is on top and the Engine table just below it: with the table at 3 and
            // the function at 4, this gives 3.
            SetRaw(L, lua_gettop(L) - 1, name);
        }
    }
    lua_settop(L, top);
}

void OpenModule(lua_State* L, const ModuleTables& tables)
{
    const int top = lua_gettop(L);
    AddClassTypes(tables.classes);
    for (BindType* const* pp = tables.classlessTypes; pp != nullptr && *pp != nullptr; ++pp)
        AddModuleType(&s_ModuleRecord, *pp);
    InstallModuleRecord(L);
    lua_pushcfunction(L, SwigType);
    lua_setfield(L, LUA_GLOBALSINDEX, "swig_type");
    lua_pushcfunction(L, SwigEquals);
    lua_setfield(L, LUA_GLOBALSINDEX, "swig_equals");

    lua_newtable(L);
    const int module = lua_gettop(L);
    lua_newtable(L);
    const int meta = lua_gettop(L);
    lua_pushcfunction(L, ModuleGet);
    SetRaw(L, meta, "__index");
    lua_pushcfunction(L, ModuleSet);
    SetRaw(L, meta, "__newindex");
    lua_newtable(L);
    SetRaw(L, meta, kGet);
    lua_newtable(L);
    SetRaw(L, meta, kSet);
    // The metatable is active from here on, so the entries below need SetRaw's raw writes.
    lua_pushvalue(L, meta);
    lua_setmetatable(L, module);
    // Replaces an Engine table from an earlier call, along with whatever was added to it.
    lua_pushstring(L, "Engine");
    lua_pushvalue(L, module);
    lua_rawset(L, LUA_GLOBALSINDEX);

    for (const BindMethod* p = tables.commands; p != nullptr && p->name != nullptr; ++p)
    {
        lua_pushcfunction(L, p->func);
        SetRaw(L, module, p->name);
    }
    lua_pushstring(L, kGet);
    lua_rawget(L, meta);
    const int getters = lua_gettop(L);
    char name[160];
    for (const BindVariable* p = tables.variables; p != nullptr && p->name != nullptr; ++p)
    {
        // One getter, two routes: reading the name goes through ModuleGet, and the _get function
        // can be called directly. No setter is stored, so ModuleSet drops an assignment to a
        // variable.
        lua_pushcfunction(L, p->get);
        SetRaw(L, getters, p->name);
        snprintf(name, sizeof(name), "%s_get", p->name);
        lua_pushcfunction(L, p->get);
        SetRaw(L, module, name);
    }
    for (BindClass* const* pp = tables.classes; pp != nullptr && *pp != nullptr; ++pp)
    {
        RegisterClassCommands(L, module, *pp);
        RegisterClass(L, module, *pp);
    }
    // Constants are plain values written last, so one that shares its name with a command or class
    // takes its place.
    for (const BindConstant* p = tables.constants; p != nullptr && p->name != nullptr; ++p)
    {
        lua_pushnumber(L, p->value);
        SetRaw(L, module, p->name);
    }
    lua_settop(L, top);
}

// Adds further classes and commands to an open module and does nothing without one. A base may
// come from another table, since FillClass follows the base pointers and not the registry.
void AddClasses(lua_State* L, BindClass* const* classes, const BindMethod* commands)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "Engine");
    if (lua_istable(L, -1))
    {
        const int module = lua_gettop(L);
        AddClassTypes(classes);
        for (const BindMethod* p = commands; p != nullptr && p->name != nullptr; ++p)
        {
            lua_pushcfunction(L, p->func);
            SetRaw(L, module, p->name);
        }
        for (BindClass* const* pp = classes; pp != nullptr && *pp != nullptr; ++pp)
        {
            RegisterClassCommands(L, module, *pp);
            RegisterClass(L, module, *pp);
        }
    }
    lua_settop(L, top);
}

// Needs both the module and the registry's class tables; with either absent nothing is added. If
// only the named class is unknown, the flat names are still set.
void AddMethods(lua_State* L, const char* pClassName, const BindMethod* methods)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "Engine");
    const int module = lua_gettop(L);
    lua_pushstring(L, kClassTables);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, module) && lua_istable(L, -1))
    {
        lua_getfield(L, -1, pClassName);
        lua_pushstring(L, kFn);
        // Either branch leaves one value above the class entry, so the index taken next is right
        // whether or not the class was found.
        if (lua_istable(L, -2))
            lua_rawget(L, -2);
        else
            lua_pushnil(L);
        const int functions = lua_gettop(L);
        char      name[160];
        for (const BindMethod* p = methods; p != nullptr && p->name != nullptr; ++p)
        {
            if (lua_istable(L, functions))
            {
                lua_pushcfunction(L, p->func);
                lua_setfield(L, functions, p->name);
            }
            snprintf(name, sizeof(name), "%s_%s", pClassName, p->name);
            lua_pushcfunction(L, p->func);
            SetRaw(L, module, name);
        }
    }
    lua_settop(L, top);
}
} // namespace Binding
