/*
 * Gives a fog description its empty starting state and turns the name of a fog type into its enum
 * value.
 */
#include "Engine/Render/FogComponent.h"

#include "Engine/Core/Debug.h"

#include <string.h>

// Cleared rather than left unset: a fog pushed before SetDesc is no fog.
FogComponent::FogComponent()
{
    m_Desc.color = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    m_Desc.type = Type_None;
    m_Desc.startDistance = 0.0f;
    m_Desc.endDistance = 0.0f;
}

FogComponent::Type FogComponent::FogTypeFromString(const char* pText)
{
    static const char* const kNames[] = {"None", "Linear", "Exponential", "ExponentialSquared", "InverseExponential",
                                         "InverseExponentialSquared"};
    // The index is cast straight to Type, so kNames must keep the enum's order: "Linear" at index
    // 1 becomes Type_Linear.
    for (int i = 0; i < (int)(sizeof(kNames) / sizeof(kNames[0])); ++i)
        if (pText != nullptr && strcmp(pText, kNames[i]) == 0)
            return (Type)i;
    VX_ASSERT(FALSE, "%s is not a recognized fog type, defaulting to Exponential", pText != nullptr ? pText : "(null)");
    return Type_Exponential;
}
