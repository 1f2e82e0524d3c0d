// The lights of one renderable this frame: a ring of up to eight lights, and a second ring of the
// lights whose shadow it receives. Lights are not owned.
#pragma once

#include <stdint.h>

class Light;

class LightList
{
public:
    enum
    {
        MAX_LIGHTS = 8
    };

    LightList() : m_NumLights(0), m_NextLight(0)
    {
        for (Light*& pLight : m_pLights)
            pLight = nullptr;
    }

    // A light already listed changes nothing; a ninth distinct light overwrites the oldest slot.
    void AddLight(Light* pLight)
    {
        for (uint32_t i = 0; i < m_NumLights; ++i)
            if (m_pLights[i] == pLight)
                return;
        m_pLights[m_NextLight] = pLight;
        m_NextLight = (m_NextLight + 1) % MAX_LIGHTS;
        if (m_NumLights < MAX_LIGHTS)
            ++m_NumLights;
    }
    // The last entry fills the freed slot and the next light goes after the remaining ones.
    void RemoveLight(Light* pLight)
    {
        for (uint32_t i = 0; i < m_NumLights; ++i)
            if (m_pLights[i] == pLight)
            {
                --m_NumLights;
                m_pLights[i] = m_pLights[m_NumLights];
                m_NextLight = m_NumLights;
                return;
            }
    }
    // No range test: callers loop below GetNumLights.
    Light*   GetLight(unsigned int index) const { return m_pLights[index]; }
    uint32_t GetNumLights() const { return m_NumLights; }
    uint32_t GetNextLight() const { return m_NextLight; }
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
    const LightList& GetLightShadowList() const { return m_LightShadowList; }
    void             ClearAll() { m_LightList.Clear(), m_LightShadowList.Clear(); }

private:
    LightList m_LightList;
    LightList m_LightShadowList;
};
