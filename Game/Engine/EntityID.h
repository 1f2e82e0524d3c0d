// The text identifier of an entity: its text and zero terminator in 37 characters.
#pragma once

class EntityID
{
public:
    enum { GUID_SIZE = 37 };

    char m_Guid[GUID_SIZE];
};
