/*
 * Holds the one thread memory object and the initialized flag of the process behind a mutex, and
 * swaps the global error handler. A start-up stores the new pair before it installs the handler,
 * and a shut-down clears them in the same order. The lock covers only the pointer and the flag,
 * never the release of an old object.
 */
#include "Host/Havok/hkBaseSystem.h"

#include <mutex>

static std::mutex      s_BaseLock;
static int             s_Initialized = 0;
static hkThreadMemory* s_pThreadMemory = nullptr;

int hkBaseSystem::init(hkMemory* memory, hkThreadMemory* threadMemory, hkErrorReportFunction errorReportFunction,
                       void* errorReportObject)
{
    hkThreadMemory* pOld;
    // Taken before the old reference is dropped, so a second init with the same object cannot
    // destroy it in between.
    threadMemory->addReference();
    {
        std::lock_guard<std::mutex> guard(s_BaseLock);
        pOld = s_pThreadMemory;
        s_pThreadMemory = threadMemory;
        s_Initialized = 1;
    }
    // Released outside the lock: s_BaseLock is not recursive, so a destructor that called back
    // into this class would deadlock.
    if (pOld != nullptr)
        pOld->removeReference();

    hkDefaultError* pError = new hkDefaultError(errorReportFunction, errorReportObject);
    hkSingleton<hkError>::replaceInstance(pError);
    pError->removeReference();
    return 0;
}

void hkBaseSystem::quit()
{
    hkThreadMemory* pOld;
    {
        std::lock_guard<std::mutex> guard(s_BaseLock);
        pOld = s_pThreadMemory;
        s_pThreadMemory = nullptr;
        s_Initialized = 0;
    }
    if (pOld != nullptr)
        pOld->removeReference();
    hkSingleton<hkError>::replaceInstance(nullptr);
}

int hkBaseSystem::isInitialized()
{
    std::lock_guard<std::mutex> guard(s_BaseLock);
    return s_Initialized;
}

hkThreadMemory* hkBaseSystem::getThreadMemory()
{
    std::lock_guard<std::mutex> guard(s_BaseLock);
    // No reference is added for the caller; a later init or quit drops the one held here.
    return s_pThreadMemory;
}
