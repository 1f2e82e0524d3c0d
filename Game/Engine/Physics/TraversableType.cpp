/*
 * Turns the name of a surface kind into its TraversableType by comparing it with a fixed table,
 * case included.
 */
#include "Engine/Physics/TraversableType.h"

#include "Engine/Core/Debug.h"

#include <string.h>

TraversableType TraversableTypeFromString(const char* pName)
{
    struct Name
    {
        const char*     m_pText;
        TraversableType m_Type;
    };
    static const Name kNames[] = {
        {"None", TraversableType_None},         {"Ground", TraversableType_Ground},
        {"Wall", TraversableType_Wall},         {"Ceiling", TraversableType_Ceiling},
        {"Diggable", TraversableType_Diggable}, {"AIOnly", TraversableType_AIOnly},
    };
    // strcmp must not be given null, so a null name skips the search and ends like an unknown one.
    if (pName != nullptr)
    {
        for (const Name& name : kNames)
            if (strcmp(pName, name.m_pText) == 0)
                return name.m_Type;
    }
    VX_ASSERT(FALSE, "No traversable type enum for %s", pName != nullptr ? pName : "(null)");
    return TraversableType_Ground;
}
