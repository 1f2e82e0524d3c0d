// Settings documents from outside (registry assets in packages): a merge must refuse or take them
// cleanly, whatever their structure, and the registry must stay usable afterwards.
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Data/Registry.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    if (size == 0 || size > 0x100000)
        return 0;
    MemoryInputStream input;
    if (!FuzzFillStream(input, pData, size))
        return 0;
    Registry::Instance()->Load(&input);

    // Every handle the merge made answers its type and path.
    Registry* pRegistry = Registry::Instance();
    char      path[300];
    pRegistry->Lock();
    pRegistry->EnumReset();
    while (RegistryHandle* pHandle = pRegistry->EnumNext())
    {
        pHandle->GetPath(path, sizeof(path));
        if (pHandle->GetDataType() == RegistryHandle::DataType_String)
        {
            const char* pText = nullptr;
            pHandle->GetValue(&pText);
            if (pText != nullptr)
                (void)strlen(pText);
        }
    }
    pRegistry->Unlock();
    return 0;
}
