// The live link to the level editor.
#pragma once

class RealtimePreview
{
public:
    static RealtimePreview* Instance();
    void Initialize();
    void Uninitialize();
    void Tick(float deltaSeconds);
    void SendConsoleMessage(const char* pMessage);

private:
    RealtimePreview() {}
};
