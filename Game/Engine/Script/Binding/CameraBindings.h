// The camera switches scripts call through the module "Engine": the behaviours that follow a
// character or a fight, turned on and off around the camera triggers' last choice.
#pragma once

struct BindType;
struct lua_State;

// Adds the functions to the table "Engine", whose record of "EntityHandle *" is given; leaves the
// stack as it found it.
void OpenCameraBindings(lua_State* L, BindType* pEntityHandleType);
