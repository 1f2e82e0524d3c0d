// What the typed settings share: one reference on a registry handle for the object's whole life,
// and reads of one value type through it without a lookup.
#pragma once

#include "Engine/Data/Registry.h"

template <typename T>
class RegistrySetting
{
public:
    // Writes the default every time, also over a value the handle already held.
    RegistrySetting(const char* pKeyName, const char* pValueName, T value)
        : m_pRegistryHandle(Registry::Instance()->AllocHandle(pKeyName, pValueName))
    {
        m_pRegistryHandle->SetValue(value);
    }

    // Holds the handle as it is; the value is not touched.
    explicit RegistrySetting(RegistryHandle* pRegistryHandle) : m_pRegistryHandle(pRegistryHandle)
    {
        Registry::Instance()->ReferenceHandle(m_pRegistryHandle);
    }

    ~RegistrySetting() { Registry::Instance()->FreeHandle(m_pRegistryHandle); }

    T GetValue() const
    {
        T value = T();
        m_pRegistryHandle->GetValue(&value);
        return value;
    }

    RegistryHandle* GetHandle() const { return m_pRegistryHandle; }

protected:
    void Set(T value) { m_pRegistryHandle->SetValue(value); }

private:
    RegistrySetting(const RegistrySetting&) = delete;
    RegistrySetting& operator=(const RegistrySetting&) = delete;

    RegistryHandle* m_pRegistryHandle;
};
