// The text identifier of an entity: a GUID from level data, or "DynamicEntity %d" for code-made ones.
#pragma once

class EntityID
{
public:
    enum { GUID_SIZE = 37, GUID_LENGTH = 36 };

    // A copy of the empty identifier, all 37 bytes.
    EntityID();
    // Copies all 37 bytes of the buffer, whatever follows its terminator.
    constexpr explicit EntityID(const char (&guid)[GUID_SIZE]) : m_Guid()
    {
        for (int i = 0; i < GUID_SIZE; ++i)
            m_Guid[i] = guid[i];
    }
    EntityID(const EntityID& other);
    EntityID& operator=(const EntityID& other);
    // Writes the text and its terminator over the start; the bytes after the terminator stay as they
    // were, so identifiers that got one text over the empty identifier keep equal tails. A text longer
    // than a GUID's 36 characters is reported and cut to them.
    EntityID& operator=(const char* pText);

    // "DynamicEntity 1", "DynamicEntity 2", ...: never repeated within a run.
    static EntityID Create();

    // Equality over the first 36 raw bytes, not over the text up to its terminator.
    bool operator==(const EntityID& other) const;
    bool operator!=(const EntityID& other) const { return !(*this == other); }
    int  Compare(const EntityID& rhs) const { return *this == rhs ? 1 : 0; }

    const char* ToString() const { return m_Guid; }
    const char* GetString() const { return m_Guid; }
    int         IsEmpty() const { return *this == m_Empty ? 1 : 0; }

    // "00000000-0000-0000-0000-000000000000": the text the editor writes for an unset reference.
    // Constant-initialised, so identifiers made by other static objects already copy it.
    static const EntityID m_Empty;

    char m_Guid[GUID_SIZE];
};

// Hash policy of tables keyed on identifier pointers: the text's string hash, the 36-byte equality.
template <class T>
class EntityIDHash;

template <>
class EntityIDHash<EntityID>
{
public:
    static unsigned int Hash(const EntityID* pId);
    static int          Compare(const EntityID* pId1, const EntityID* pId2) { return *pId1 == *pId2 ? 1 : 0; }
};
