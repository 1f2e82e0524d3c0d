// The text identifier of an entity: a GUID from level data, or "DynamicEntity %d" for code-made ones.
#pragma once

class EntityID
{
public:
    enum { GUID_SIZE = 37 };

    EntityID();
    EntityID(const EntityID& other);
    EntityID& operator=(const EntityID& other);
    // A text longer than a GUID's 36 characters is reported and cut to them.
    EntityID& operator=(const char* pText);

    static EntityID Create();

    const char* GetString() const { return m_Guid; }
    int         IsEmpty() const { return m_Guid[0] == '\0'; }
    bool        operator==(const EntityID& other) const;

    char m_Guid[GUID_SIZE];
};
