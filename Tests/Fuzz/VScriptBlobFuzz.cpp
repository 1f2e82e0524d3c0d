// Feeds arbitrary bytes to the visual script reader as a "Data" blob; a blob it takes is enabled, every
// element is run once and the script is torn down. Every outcome must be a clean refusal or a run,
// never an overrun.
#include "Engine/Script/VScript.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    VScript::VScript::InitializeSystem();
    {
        VScript::VScript script;
        if (script.Initialize(data, size))
        {
            script.Enable(true);
            for (int i = 0; i < script.GetNumElements(); ++i)
                script.GetElements()[i]->Execute();
            script.Enable(false);
        }
        script.UnInitialize();
    }
    VScript::VScript::UnInitializeSystem();
    return 0;
}
