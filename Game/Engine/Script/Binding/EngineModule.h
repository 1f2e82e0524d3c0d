// The Lua module "Engine": the engine's functions, classes, read-only variables and constants as
// scripts see them. Engine objects travel as handles that name their type and whether Lua owns them;
// every function checks its objects before use and raises a Lua error otherwise.
#pragma once

struct lua_State;

int Engine_Init(lua_State* pState);
int luaopen_Engine(lua_State* pState);
