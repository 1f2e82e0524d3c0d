// The settings store addressed by a backslash key path and a value name.
#pragma once

class Registry
{
public:
    static Registry* Instance();

    int  Load(const char* pPath);
    void ClearModified();

private:
    Registry() {}
};
