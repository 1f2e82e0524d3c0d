/*
 * Builds the one Lua host on the first GetInstance call.
 */
#include "Engine/LuaVM.h"

LuaVM* LuaVM::GetInstance()
{
    static LuaVM s_LuaVM;
    return &s_LuaVM;
}

void LuaVM::GarbageCollect()
{
}
