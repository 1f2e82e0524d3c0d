// Options that stand for the console's own state: the disc, the flash memory, the display, the
// power button after a number of frames, and the headless answer of the assert window.
#pragma once

enum HostAssertPolicy
{
    HostAssertPolicy_Ask,
    HostAssertPolicy_Continue,
    HostAssertPolicy_Skip,
    HostAssertPolicy_Abort
};

struct HostOptions
{
    const char*      pDiscDir;
    const char*      pNandDir;
    int              headless;
    long             frames;        // < 0: run until the power button
    const char*      pScreenshot;
    const char*      pInputScript;
    const char*      pRecordScript;
    const char*      pLanguage;
    int              wideAspect;    // 16:9
    int              pal;
    HostAssertPolicy assertPolicy;
};

// Parses the command line; prints usage and returns 0 on a bad option.
int HostParseOptions(int argc, char** argv, HostOptions* pOptions);

// The options in force (defaults until HostParseOptions runs).
HostOptions* HostGetOptions();
