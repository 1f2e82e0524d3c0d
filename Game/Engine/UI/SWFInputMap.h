// The map from the engine's user-interface key maps to the key events Flash movies receive.
#pragma once

#include "Host/GFx/GFxPlayer.h"

class KeyMap;

struct SWFKeyMap
{
    unsigned char m_AsciiCode;
    KeyMap*       m_pEngineKey;   // null entries are skipped
    GFxKey::Code  m_ScaleformKey;
};

class SWFInputMap
{
public:
    static SWFInputMap* Instance();
    ~SWFInputMap();

    static int       GetNumEntries() { return m_NumEntries; }
    const SWFKeyMap* GetKeyMap(int index) const;

private:
    SWFInputMap();

    SWFKeyMap* m_pKeyMap;

    static const int    m_NumEntries = 13;
    static SWFInputMap* m_pInstance;
};
