// The rules every function of the module "Engine" follows: type records with the types each one
// accepts, object handles that say what they hold and whether Lua owns it, argument conversions,
// the module and class tables with their lookups, overload errors and argument errors.
#pragma once

#include <stddef.h>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

struct BindClass;

// One native type that crosses into Lua. `accepts` lists the types whose handles are taken where this
// one is expected (the type itself first); every conversion is the identity, all bound classes having
// single inheritance with the base at the start of the object.
struct BindType
{
    const char*      name; // "_p_Vector"
    const char*      str;  // "Vector *", used in argument errors
    const BindType** accepts;
    BindClass*       pClass;
};

struct BindAttribute
{
    const char*   name;
    lua_CFunction get;
    lua_CFunction set; // null: read only
};

struct BindMethod
{
    const char*   name;
    lua_CFunction func;
};

struct BindClass
{
    const char*          name;
    BindType*            type;
    lua_CFunction        constructor; // null: scripts cannot make one
    void (*destructor)(void* pObject); // null: the class has none
    const BindMethod*    methods;    // ended by a null name
    const BindAttribute* attributes; // ended by a null name
    BindClass*           base;
    int                  noDelete = 0; // 1: the module has no delete_<Class> for it
};

struct BindVariable
{
    const char*   name;
    lua_CFunction get;
};

struct BindConstant
{
    const char* name;
    int         value;
};

// What a Lua handle holds: the object, the type the script sees it as, and whether collecting the
// handle destroys the object. The magic word tells the module's handles from any other userdata.
struct BindHandle
{
    unsigned int magic;
    int          own;
    BindType*    type;
    void*        ptr;
    void*        pAux; // for an entity: the handle it was reached through, checked on every use
    int          auxIsEntityHandle; // 1: pAux is that handle, and the runtime checks it before any use
    // An object inside another handle's object (a path inside an entity, a point inside a record):
    // usable while that handle still holds the same object. The parent is kept alive by this handle.
    const BindHandle* pParent;
    const void*       pParentPtr;
    // For an object that belongs to an owner scripts do not see: whether the owner still holds it,
    // asked with the key the owner gave the object when the handle was made (0: none).
    int (*pIsLive)(const void* pObject, unsigned long long liveKey);
    unsigned long long liveKey;
};

// The record of every native type that crosses into Lua, shared by every binding module of a state
// through the Lua registry (a light userdata under "swig_runtime_data_type_pointer2"), sorted by name.
struct BindModuleRecord
{
    enum { kMaxTypes = 128 };
    BindType*         types[kMaxTypes];
    int               size;
    BindModuleRecord* next;
};

namespace Binding
{
// Pushes nil for a null object. A type without a class gets a handle with no metatable.
BindHandle* PushObject(lua_State* L, void* pObject, BindType* pType, int own);

// An entity handle: the object is refused once pEntityHandle no longer holds it.
BindHandle* PushEntityObject(lua_State* L, void* pEntity, BindType* pType, void* pEntityHandle);
// Ties the handle at childIndex to the handle at parentIndex (see BindHandle::pParent).
void TieToParent(lua_State* L, int childIndex, int parentIndex);

// The object of argument n, or a Lua error naming the function, the expected type and n. A handle
// whose object was deleted, or whose entity or parent is gone, gets an error that says so.
void* CheckObject(lua_State* L, int n, BindType* pType, const char* pFunction);
// The same test without raising: the object through pOut, 1 when the argument converts.
int   TestObject(lua_State* L, int n, BindType* pType, void** pOut);
// The handle of a userdata made by this module, or null.
BindHandle* ToHandle(lua_State* L, int n);

float        ToFloat(lua_State* L, int n);
int          ToInt(lua_State* L, int n);
unsigned int ToUnsigned(lua_State* L, int n);
int          ToBool(lua_State* L, int n);
// A string or a number's text; null for anything else.
const char*  ToText(lua_State* L, int n);

void PushText(lua_State* L, const char* pText); // nil for null
void PushNumber(lua_State* L, double value);
void PushBool(lua_State* L, int value);

// Raises "No matching function for overloaded '<name>'".
int NoOverload(lua_State* L, const char* pName);

struct ModuleTables
{
    const BindMethod*   commands;   // free functions, methods as Class_Method, constructors, ...
    const BindVariable* variables;
    BindClass* const*   classes;
    const BindConstant* constants;
    BindType* const*    classlessTypes; // records without a class (handles, values, pointers), null-ended
};

// The state's module record (null before OpenModule), and a type of it by record name.
BindModuleRecord* GetModuleRecord(lua_State* L);
BindType*         FindModuleType(lua_State* L, const char* pRecordName);

// Adds functions and classes to the opened table "Engine" (the game's own families); leaves the
// stack as it found it.
void AddToModule(lua_State* L, const BindMethod* pCommands, BindClass* const* ppClasses);

// Adds methods to a registered class, and their Class_Method module functions; its objects made
// before keep their metatable, which now holds them too.
void AddMethodsToClass(lua_State* L, const char* pClassName, const BindMethod* pMethods);

// Builds the table "Engine", the class metatables and the globals swig_type and swig_equals; leaves
// the Lua stack as it found it.
void OpenModule(lua_State* L, const ModuleTables& tables);
// After OpenModule: a family's own classes (null-ended) and free functions join the table "Engine",
// and methods join a class already there (its table and its Class_Method functions). Bases must be
// registered first.
void AddClasses(lua_State* L, BindClass* const* classes, const BindMethod* commands);
void AddMethods(lua_State* L, const char* pClassName, const BindMethod* methods);
} // namespace Binding
