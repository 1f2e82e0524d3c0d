// The Lua module "Engine": the engine's functions, classes, read-only variables and constants as
// scripts see them. Engine objects travel as handles that name their type and whether Lua owns them;
// every function checks its objects before use and raises a Lua error otherwise.
#pragma once

struct BindType;
struct lua_State;

int Engine_Init(lua_State* pState);
// The type record of a class by its Lua name, for engine code that hands its objects to scripts
// (Binding::PushObject); null for a name the module does not have. "EntityHandle" gives the handles'
// record, which has no class.
BindType* Engine_FindClassType(const char* pClassName);
int luaopen_Engine(lua_State* pState);

// The game's own families of classes join the module when it opens: each extension runs at the end of
// Engine_Init (Binding::AddClasses, Binding::AddMethods). Added once each, up to eight.
typedef void (*EngineModuleExtension)(lua_State* pState);
void Engine_AddExtension(EngineModuleExtension pExtension);
// How many have been added: a module opened with fewer lacks the later ones.
int  Engine_GetNumExtensions();
