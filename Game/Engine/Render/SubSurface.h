// A model's sub-surface: a shader sub-surface that also knows how many GPU bones it draws with.
#pragma once

#include "Engine/Render/ShaderSubSurface.h"

class SubSurface : public ShaderSubSurface
{
public:
    SubSurface() : m_NumGpuBones(0) {}

    uint8_t m_NumGpuBones;
};
