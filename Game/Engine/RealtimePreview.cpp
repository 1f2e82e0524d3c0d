/*
 * Hands out one shared instance whose lifecycle, tick and console message calls do nothing.
 */
#include "Engine/RealtimePreview.h"

RealtimePreview* RealtimePreview::Instance()
{
    static RealtimePreview s_Instance;
    return &s_Instance;
}

void RealtimePreview::Initialize()
{
}

void RealtimePreview::Uninitialize()
{
}

void RealtimePreview::Tick(float)
{
}

void RealtimePreview::SendConsoleMessage(const char*)
{
}
