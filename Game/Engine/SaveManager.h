// Writes and reads save objects on the console's flash memory.
#pragma once

class SaveManager
{
public:
    SaveManager();
    ~SaveManager();

    void Initialize();
    void Uninitialize();
};
