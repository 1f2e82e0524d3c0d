// Asset databases: indexes of handles and packages, loaded and bound on the main thread.
#pragma once

class Database
{
public:
    Database();
    ~Database();

    int  LoadDB(const char* pPath, const char* pDBName);
    int  LoadPackage(const char* pDBName, const char* pPackageName, const char* pHeapName, int blockUntilComplete,
                     float maxTimePerTick);
    void Tick();
};
