#include "Engine/Entities/EntityID.h"

#include "Engine/Core/Debug.h"

#include <stdio.h>
#include <string.h>

static int s_DynamicEntityCounter = 0;

EntityID::EntityID()
{
    m_Guid[0] = '\0';
}

EntityID::EntityID(const EntityID& other)
{
    memcpy(m_Guid, other.m_Guid, sizeof(m_Guid));
    m_Guid[sizeof(m_Guid) - 1] = '\0';
}

EntityID& EntityID::operator=(const EntityID& other)
{
    memcpy(m_Guid, other.m_Guid, sizeof(m_Guid));
    m_Guid[sizeof(m_Guid) - 1] = '\0';
    return *this;
}

EntityID& EntityID::operator=(const char* pText)
{
    size_t length = strlen(pText);
    if (length > GUID_SIZE - 1)
    {
        VX_ASSERT(FALSE, "Guid string is too long");
        length = GUID_SIZE - 1;
    }
    memset(m_Guid, 0, sizeof(m_Guid));
    memcpy(m_Guid, pText, length);
    return *this;
}

EntityID EntityID::Create()
{
    EntityID id;
    snprintf(id.m_Guid, sizeof(id.m_Guid), "DynamicEntity %d", s_DynamicEntityCounter++);
    return id;
}

bool EntityID::operator==(const EntityID& other) const
{
    return strcmp(m_Guid, other.m_Guid) == 0;
}
