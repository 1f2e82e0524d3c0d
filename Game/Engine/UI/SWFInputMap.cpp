/*
 * Builds the fixed table that pairs engine keys with Flash key codes and characters. The single
 * instance is made on first use, and SWFPlayer walks it by index to turn key presses and releases
 * into movie events.
 */
#include "Engine/UI/SWFInputMap.h"

#include "Engine/Core/Debug.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Memory/MemoryManager.h"

SWFInputMap* SWFInputMap::m_pInstance = nullptr;

SWFInputMap* SWFInputMap::Instance()
{
    if (m_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pInstance = new SWFInputMap;
    }
    return m_pInstance;
}

SWFInputMap::SWFInputMap()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pKeyMap = new SWFKeyMap[m_NumEntries];
    // The row count must agree with m_NumEntries. An extra row does not compile, while a missing
    // one leaves a zeroed entry whose null engine key the player skips.
    const SWFKeyMap table[m_NumEntries] = {
        {'w', &g_KeyMap_UI_Up, GFxKey::W},     {'s', &g_KeyMap_UI_Down, GFxKey::S},
        {'a', &g_KeyMap_UI_Left, GFxKey::A},   {'d', &g_KeyMap_UI_Right, GFxKey::D},
        {'v', &g_KeyMap_UI_Accept, GFxKey::V}, {'g', &g_KeyMap_UI_Back, GFxKey::G},
        {'x', &g_KeyMap_UI_Start, GFxKey::X},  {'z', &g_KeyMap_UI_Select, GFxKey::Z},
        {'q', &g_KeyMap_UI_LB, GFxKey::Q},     {'e', &g_KeyMap_UI_RB, GFxKey::E},
        {'r', &g_KeyMap_UI_LT, GFxKey::R},     {'t', &g_KeyMap_UI_RT, GFxKey::T},
        {'h', &g_KeyMap_TestButton_Home_Button, GFxKey::H},
    };
    for (int i = 0; i < m_NumEntries; ++i)
        m_pKeyMap[i] = table[i];
}

SWFInputMap::~SWFInputMap()
{
    delete[] m_pKeyMap;
    // Lets the next Instance() call build a new map instead of returning a deleted one.
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

const SWFKeyMap* SWFInputMap::GetKeyMap(int index) const
{
    VX_ASSERT(index >= 0 && index < m_NumEntries, "SWFInputMap - Attempt to index outside of map array");
    if (index < 0 || index >= m_NumEntries)
        return nullptr;
    return &m_pKeyMap[index];
}
