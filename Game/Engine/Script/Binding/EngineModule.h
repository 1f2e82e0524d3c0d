// The Lua module "Engine": the engine functions scripts call, published as globals of their own
// names and as fields of the table "Engine". Engine objects travel as userdata that name what they
// hold; every call checks its object before using it and raises a Lua error otherwise.
#pragma once

struct lua_State;

int luaopen_Engine(lua_State* pState);
