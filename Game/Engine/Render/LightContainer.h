// The lights of one renderable this frame: a ring of up to eight lights, and a second ring of the
// lights whose shadow it receives. Lights are not owned.
#pragma once

#include "Engine/Render/Light.h"

#include <stdint.h>

class LightList
{
public:
    enum
    {
        MAX_LIGHTS = 8
    };

    LightList() : m_NumLights(0), m_NextLight(0) {}

    // A ninth light overwrites the oldest slot.
    void AddLight(Light* pLight)
    {
        m_pLights[m_NextLight] = pLight;
        m_NextLight = (m_NextLight + 1) % MAX_LIGHTS;
        if (m_NumLights < MAX_LIGHTS)
            ++m_NumLights;
    }
    // The others keep their order, oldest first.
    void RemoveLight(Light* pLight)
    {
        Light*   kept[MAX_LIGHTS];
        uint32_t numKept = 0;
        uint32_t oldest = m_NumLights < MAX_LIGHTS ? 0 : m_NextLight;
        for (uint32_t i = 0; i < m_NumLights; ++i)
        {
            Light* pOther = m_pLights[(oldest + i) % MAX_LIGHTS];
            if (pOther != pLight)
                kept[numKept++] = pOther;
        }
        Clear();
        for (uint32_t i = 0; i < numKept; ++i)
            AddLight(kept[i]);
    }
    Light*   GetLight(unsigned int index) const { return m_pLights[index]; }
    uint32_t GetNumLights() const { return m_NumLights; }
    void     Clear() { m_NumLights = m_NextLight = 0; }

private:
    Light*   m_pLights[MAX_LIGHTS];
    uint32_t m_NumLights;
    uint32_t m_NextLight;
};

class LightContainer
{
public:
    LightList&       GetLightList() { return m_LightList; }
    const LightList& GetLightList() const { return m_LightList; }
    LightList&       GetLightShadowList() { return m_LightShadowList; }
    void             ClearAll() { m_LightList.Clear(), m_LightShadowList.Clear(); }

private:
    LightList m_LightList;
    LightList m_LightShadowList;
};
