// The fog description shared by the renderer's fog stack, per-model override fogs and fog entities.
#pragma once

#include "Engine/Math/Vector.h"

class FogComponent
{
public:
    enum Type
    {
        Type_None = 0,
        Type_Linear = 1,
        Type_Exponential = 2,
        Type_ExponentialSquared = 3,
        Type_InverseExponential = 4,
        Type_InverseExponentialSquared = 5
    };

    struct Desc
    {
        Vector color;           // channels 0..1, alpha in w
        Type   type;
        float  startDistance;   // view distance where the fog begins
        float  endDistance;     // full fog; a pushed fog's end is also the frame camera's far clip
    };

    FogComponent();
    explicit FogComponent(const Desc& desc) : m_Desc(desc) {}

    void        SetDesc(const Desc& desc) { m_Desc = desc; }
    const Desc& GetDesc() const { return m_Desc; }

    // An unknown text is reported and read as Exponential.
    static Type FogTypeFromString(const char* pText);

private:
    Desc m_Desc;
};
