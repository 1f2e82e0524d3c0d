// Start-up and shut-down of the physics kit stand-in. Both may come twice; a second init replaces
// the memory of the first, a quit without init does nothing.
#pragma once

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/Base/Memory.h"

class hkBaseSystem
{
public:
    // Keeps its own references on both memories; installs a default error handler that reports
    // through errorReportFunction (none when it is null).
    static int  init(hkMemory* memory, hkThreadMemory* threadMemory, hkErrorReportFunction errorReportFunction,
                     void* errorReportObject);
    static void quit();
    static int  isInitialized();

    static hkThreadMemory* getThreadMemory();
};
