/*
 * Copies, numbers, compares and hashes identifiers held in a fixed 37-byte buffer. Copies take the
 * whole buffer because equality compares 36 raw bytes, past the end of a short text such as
 * "DynamicEntity 1".
 */
#include "Engine/Entities/EntityID.h"

#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"

#include <string.h>

const EntityID EntityID::m_Empty("00000000-0000-0000-0000-000000000000");

EntityID::EntityID()
{
    memcpy(m_Guid, m_Empty.m_Guid, sizeof(m_Guid));
}

EntityID::EntityID(const EntityID& other)
{
    memcpy(m_Guid, other.m_Guid, sizeof(m_Guid));
}

EntityID& EntityID::operator=(const EntityID& other)
{
    memmove(m_Guid, other.m_Guid, sizeof(m_Guid));
    return *this;
}

EntityID& EntityID::operator=(const char* pText)
{
    size_t length = strlen(pText);
    if (length > GUID_LENGTH)
    {
        VX_ASSERT(FALSE, "Guid string is too long");
        length = GUID_LENGTH;
    }
    // memmove, as pText may point into this same buffer.
    memmove(m_Guid, pText, length);
    m_Guid[length] = '\0';
    return *this;
}

EntityID EntityID::Create()
{
    static int s_NextDynamicEntity = 1;
    EntityID id;
    VXFormat(id.m_Guid, sizeof(id.m_Guid), "DynamicEntity %d", s_NextDynamicEntity++);
    return id;
}

bool EntityID::operator==(const EntityID& other) const
{
    return memcmp(m_Guid, other.m_Guid, GUID_LENGTH) == 0;
}

// Equal identifiers share all 36 bytes, hence the same text and hash; one text with different
// tails hashes alike yet compares unequal.
unsigned int EntityIDHash<EntityID>::Hash(const EntityID* pId)
{
    return StandardHash<const char*>::Hash(pId->m_Guid);
}
