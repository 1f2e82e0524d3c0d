#include "Host/HostOptions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
char s_DefaultNand[4096];

HostOptions MakeDefaults()
{
    HostOptions options;
    options.pDiscDir = "build/release/disc";
    const char* pDataHome = getenv("XDG_DATA_HOME");
    const char* pHome = getenv("HOME");
    if (pDataHome != nullptr && pDataHome[0] != '\0')
        snprintf(s_DefaultNand, sizeof(s_DefaultNand), "%s/quillmoth/nand", pDataHome);
    else
        snprintf(s_DefaultNand, sizeof(s_DefaultNand), "%s/.local/share/quillmoth/nand", pHome != nullptr ? pHome : ".");
    options.pNandDir = s_DefaultNand;
    const char* pDisplay = getenv("DISPLAY");
    const char* pWayland = getenv("WAYLAND_DISPLAY");
    options.headless = (pDisplay == nullptr || pDisplay[0] == '\0') && (pWayland == nullptr || pWayland[0] == '\0');
    options.frames = -1;
    options.pScreenshot = nullptr;
    options.pInputScript = nullptr;
    options.pRecordScript = nullptr;
    options.pLanguage = "English";
    options.wideAspect = 0;
    options.pal = 0;
    // Nobody answers a window during a headless run or a test run.
    const char* pTest = getenv("QM_TEST");
    int unattended = options.headless || (pTest != nullptr && pTest[0] != '\0');
    options.assertPolicy = unattended ? HostAssertPolicy_Continue : HostAssertPolicy_Ask;
    return options;
}

HostOptions s_Options = MakeDefaults();

void PrintUsage(const char* pProgram)
{
    fprintf(stderr,
            "usage: %s [--disc DIR] [--nand DIR] [--headless] [--frames N] [--screenshot FILE]\n"
            "          [--input FILE] [--record FILE] [--language L] [--aspect 4:3|16:9] [--pal]\n"
            "          [--assert continue|skip|abort|ask]\n",
            pProgram);
}
} // namespace

HostOptions* HostGetOptions()
{
    return &s_Options;
}

int HostParseOptions(int argc, char** argv, HostOptions* pOptions)
{
    HostOptions options = MakeDefaults();
    int assertGiven = 0;
    for (int i = 1; i < argc; ++i)
    {
        const char* pArg = argv[i];
        const char* pValue = (i + 1 < argc) ? argv[i + 1] : nullptr;
        int takesValue = 1;
        if (strcmp(pArg, "--headless") == 0)
        {
            options.headless = 1;
            takesValue = 0;
        }
        else if (strcmp(pArg, "--pal") == 0)
        {
            options.pal = 1;
            takesValue = 0;
        }
        else if (pValue == nullptr)
        {
            PrintUsage(argv[0]);
            return 0;
        }
        else if (strcmp(pArg, "--disc") == 0)
            options.pDiscDir = pValue;
        else if (strcmp(pArg, "--nand") == 0)
            options.pNandDir = pValue;
        else if (strcmp(pArg, "--frames") == 0)
        {
            char* pEnd = nullptr;
            long frames = strtol(pValue, &pEnd, 10);
            if (pEnd == pValue || *pEnd != '\0' || frames < 0)
            {
                PrintUsage(argv[0]);
                return 0;
            }
            options.frames = frames;
        }
        else if (strcmp(pArg, "--screenshot") == 0)
            options.pScreenshot = pValue;
        else if (strcmp(pArg, "--input") == 0)
            options.pInputScript = pValue;
        else if (strcmp(pArg, "--record") == 0)
            options.pRecordScript = pValue;
        else if (strcmp(pArg, "--language") == 0)
            options.pLanguage = pValue;
        else if (strcmp(pArg, "--aspect") == 0)
        {
            if (strcmp(pValue, "16:9") == 0)
                options.wideAspect = 1;
            else if (strcmp(pValue, "4:3") == 0)
                options.wideAspect = 0;
            else
            {
                PrintUsage(argv[0]);
                return 0;
            }
        }
        else if (strcmp(pArg, "--assert") == 0)
        {
            assertGiven = 1;
            if (strcmp(pValue, "continue") == 0)
                options.assertPolicy = HostAssertPolicy_Continue;
            else if (strcmp(pValue, "skip") == 0)
                options.assertPolicy = HostAssertPolicy_Skip;
            else if (strcmp(pValue, "abort") == 0)
                options.assertPolicy = HostAssertPolicy_Abort;
            else if (strcmp(pValue, "ask") == 0)
                options.assertPolicy = HostAssertPolicy_Ask;
            else
            {
                PrintUsage(argv[0]);
                return 0;
            }
        }
        else
        {
            PrintUsage(argv[0]);
            return 0;
        }
        i += takesValue;
    }
    // Nobody can answer a window that does not exist.
    if (!assertGiven && options.headless)
        options.assertPolicy = HostAssertPolicy_Continue;
    *pOptions = options;
    s_Options = options;
    return 1;
}
