// Owner of the physics world and the physics kit's memory hooks.
#pragma once

class HavokManager
{
public:
    static HavokManager* Instance();
    void Initialize();

private:
    HavokManager() {}
};
