// Remote scripts given on the command line: any text is understood whole or refused with its line,
// and an understood script only holds readings the remote can make.
#include "Host/WiiSDK/KPADScript.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    if (size > 0x10000)
        return 0;
    std::string text((const char*)pData, size);
    KPADScript  script;
    std::string error;
    if (!script.Parse(text.c_str(), &error))
    {
        if (error.compare(0, 5, "line ") != 0 || script.GetNumLines() != 0)
            abort();
        return 0;
    }
    float last = 0.0f;
    while (const KPADScriptLine* pLine = script.NextDue(2.0e6f))
    {
        if (!(pLine->time >= last) || !isfinite(pLine->time))
            abort();
        last = pLine->time;
        for (float value : pLine->values)
        {
            if (!isfinite(value) || fabsf(value) > 8.0f)
                abort();
        }
        if (pLine->command == KPADScriptCommand_Error && (pLine->number < -4 || pLine->number > 0))
            abort();
    }
    return 0;
}
