// The Lua host.
#pragma once

class LuaVM
{
public:
    static LuaVM* GetInstance();

    // One incremental collection step a frame.
    void GarbageCollect();

private:
    LuaVM() {}
};
