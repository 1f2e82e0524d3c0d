// The root of a loaded packfile: its top-level objects, each with a name and the kit class name it
// is found by.
#pragma once

#include <string.h>

#include <string>
#include <vector>

class hkRootLevelContainer
{
public:
    struct NamedVariant
    {
        std::string m_name;
        std::string m_className;
        void*       m_object;
    };

    // The first object of the class after prevObject (from the start when null), or null.
    void* findObjectByType(const char* typeName, const void* prevObject = nullptr) const
    {
        bool started = prevObject == nullptr;
        for (const NamedVariant& variant : m_namedVariants)
        {
            if (!started)
            {
                started = variant.m_object == prevObject;
                continue;
            }
            if (typeName != nullptr && strcmp(variant.m_className.c_str(), typeName) == 0)
                return variant.m_object;
        }
        return nullptr;
    }
    void* findObjectByName(const char* name) const
    {
        for (const NamedVariant& variant : m_namedVariants)
            if (name != nullptr && variant.m_name == name)
                return variant.m_object;
        return nullptr;
    }

    std::vector<NamedVariant> m_namedVariants;
};
