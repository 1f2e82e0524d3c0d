// A key map of a debug-only action. In the optimised configuration it is inert: unnamed, not
// registered, never bound, so it never reports anything whatever the binding files say.
#pragma once

#include "Engine/Input/KeyMap.h"

class DebugKeyMap : public KeyMap
{
public:
#if defined(QM_OPTIMIZED_BUILD)
    explicit DebugKeyMap(const char*) : KeyMap() {}
#else
    explicit DebugKeyMap(const char* pEventName) : KeyMap(pEventName) {}
#endif
    ~DebugKeyMap() override {}
};
