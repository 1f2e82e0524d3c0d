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
    // The remote's motion stream ("InputData") and its notices.
    void SendInputData(const void* pPayload, unsigned int size);
    void SendInputDataStart();
    void SendInputDataPolled();
    void SendInputDataUsed();

private:
    RealtimePreview() {}
};
