// The map from remote input to the key events that Flash movies receive.
#pragma once

class SWFInputMap
{
public:
    static SWFInputMap* Instance();
    ~SWFInputMap();

private:
    SWFInputMap() {}

    static SWFInputMap* s_pInstance;
};
