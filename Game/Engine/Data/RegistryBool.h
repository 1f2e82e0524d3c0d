// A registry value read and written as a bool.
#pragma once

#include "Engine/Data/RegistrySetting.h"

// Keeps no copy of the value: each read and assignment goes to the shared handle, so a later load
// shows at the next read.
class RegistryBool : public RegistrySetting<bool>
{
public:
    RegistryBool(const char* pKeyName, const char* pValueName, bool value) : RegistrySetting(pKeyName, pValueName, value) {}
    explicit RegistryBool(RegistryHandle* pRegistryHandle) : RegistrySetting(pRegistryHandle) {}

    operator bool() const { return GetValue(); }
    RegistryBool& operator=(const bool& value)
    {
        Set(value);
        return *this;
    }
    // An int is reduced to zero or nonzero, so assigning 2 stores true.
    RegistryBool& operator=(const int& value)
    {
        Set(value != 0);
        return *this;
    }
};
