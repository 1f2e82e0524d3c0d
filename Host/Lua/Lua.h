// The Lua 5.1 C API for the engine's Lua host: the one place where the language's headers enter.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
