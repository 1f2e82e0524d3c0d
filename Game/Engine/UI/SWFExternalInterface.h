// The table of commands that Flash movies call.
#pragma once

class SWFExternalInterface
{
public:
    static SWFExternalInterface* Instance();

private:
    SWFExternalInterface() {}
};
