// The Lua module "Engine": the engine's functions, classes, read-only variables and constants as
// scripts see them. Engine objects travel as handles that name their type and whether Lua owns them;
// every function checks its objects before use and raises a Lua error otherwise.
#pragma once

struct BindType;
struct lua_State;

int Engine_Init(lua_State* pState);
// The type record of a class by its Lua name, for engine code that hands its objects to scripts
// (Binding::PushObject); null for a name the module does not have.
BindType* Engine_FindClassType(const char* pClassName);
int luaopen_Engine(lua_State* pState);
// A family of functions and classes the game adds to the module, opened after the engine's own each
// time the module is opened; the same function is added once.
void Engine_AddExtension(void (*pOpen)(lua_State* pState));
