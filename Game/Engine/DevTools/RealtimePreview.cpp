#include "Engine/DevTools/RealtimePreview.h"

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

void RealtimePreview::SendInputData(const void*, unsigned int)
{
}

void RealtimePreview::SendInputDataStart()
{
}

void RealtimePreview::SendInputDataPolled()
{
}

void RealtimePreview::SendInputDataUsed()
{
}
