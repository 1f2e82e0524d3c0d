// The level entities' Lua classes in the module "Engine": spots, webs, collectibles, mites, AI paths,
// silk lines and the projectile manager with its projectiles and types, their casts, and the event
// arguments' projectile readers and writers.
#pragma once

struct lua_State;

// Runs when the module opens (an extension of it); adds the classes and functions.
void LevelEntityBinding_Open(lua_State* L);
