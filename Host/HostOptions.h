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
    const char*      pStartupLevel; // null: the settings file's "Startup" "Level"
    int              fixedStep;     // each frame is one video frame of game time, whatever it took
};

// Parses the command line and checks what the options name (folders, the input script, the
// language); on a bad option prints one line naming it (and the usage for an unknown one) and
// returns 0, and the program exits with code 2.
int HostParseOptions(int argc, char** argv, HostOptions* pOptions);
// 1 when the disc folder (given or the default) is there; else 0 after one line saying so.
int HostCheckDisc(const char* pProgram, const HostOptions& options);

// $XDG_DATA_HOME/quillmoth/nand: the one flash folder the program makes itself when missing.
const char* HostDefaultNandDir();

// The options in force (defaults until HostParseOptions runs).
HostOptions* HostGetOptions();

// With --fixed-step, the game time of the frames run so far: the engine adds each frame's step, and
// the remote's script counts its seconds on it, so that a run repeats on a machine of any speed.
void   HostAdvanceFrameClock(double seconds);
double HostFrameClockSeconds();
