// Key-binding files from the disc: any document is read or refused whole, every line is bound or
// refused, and the registry stays searchable afterwards.
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    if (size == 0 || size > 0x100000)
        return 0;
    MemoryInputStream input;
    FuzzFillStream(input, pData, size);
    KeyMappings* pMappings = KeyMappings::Instance();
    pMappings->LoadFromStream(&input);

    for (int i = 0; i < pMappings->GetNumKeyMaps(); ++i)
    {
        KeyMap* pKeyMap = pMappings->GetKeyMap(i);
        if (pMappings->FindKeyMapAction(pKeyMap->GetEventName()) == nullptr)
            __builtin_trap();
        for (int index = 0; index < KeyMap::NumDevicesSupported; ++index)
        {
            const KeyMap::DeviceData* pBinding = pKeyMap->GetDeviceData(index);
            if (pBinding->m_IsMapped && pBinding->m_Input == VIInput_Unused)
                __builtin_trap();
        }
    }
    return 0;
}
