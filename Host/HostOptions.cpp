/*
 * Turns the environment and the command line into one set of run options, and keeps the frame
 * clock. Defaults are built during static initialization; parsing starts from fresh defaults,
 * checks values as it meets them and publishes the result only when the whole command line was
 * accepted. Paths and names are stored as plain pointers into argv or static storage, so argv must
 * outlive the options. The default disc folder is not checked by the parser, which is why
 * HostCheckDisc exists as a separate step.
 */
#include "Host/HostOptions.h"

#include "Host/WiiSDK/KPADScript.h"
#include "Host/WiiSDK/NAND.h"
#include "Host/WiiSDK/SC.h"

#include <atomic>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Static because the options keep only a pointer to the path. It is all zero until MakeDefaults
// first runs, which HostDefaultNandDir relies on.
char s_DefaultNand[4096];
// The frame counter is 32 bits wide.
const long kMaxFrames = 0xFFFFFFFFl;

// Reads the environment anew on each call and rewrites s_DefaultNand with the result.
HostOptions MakeDefaults()
{
    HostOptions options;
    options.pDiscDir = "build/release/disc";
    const char* pDataHome = getenv("XDG_DATA_HOME");
    const char* pHome = getenv("HOME");
    // A variable set to an empty string counts as unset. XDG_DATA_HOME=/data gives
    // /data/quillmoth/nand; with neither variable set the path starts at the working directory,
    // ./.local/share/quillmoth/nand.
    if (pDataHome != nullptr && pDataHome[0] != '\0')
        snprintf(s_DefaultNand, sizeof(s_DefaultNand), "%s/quillmoth/nand", pDataHome);
    else
        snprintf(s_DefaultNand, sizeof(s_DefaultNand), "%s/.local/share/quillmoth/nand", pHome != nullptr ? pHome : ".");
    options.pNandDir = s_DefaultNand;
    const char* pDisplay = getenv("DISPLAY");
    const char* pWayland = getenv("WAYLAND_DISPLAY");
    // Headless only when both display variables are unset or empty; one of them is enough for a
    // window.
    options.headless = (pDisplay == nullptr || pDisplay[0] == '\0') && (pWayland == nullptr || pWayland[0] == '\0');
    // Means no count was given: the parser refuses negative numbers, so -1 cannot come from the
    // command line.
    options.frames = -1;
    options.pScreenshot = nullptr;
    options.pInputScript = nullptr;
    options.pRecordScript = nullptr;
    options.pLanguage = "English";
    options.wideAspect = 0;
    options.pal = 0;
    options.pStartupLevel = nullptr;
    options.fixedStep = 0;
    // Nobody answers a window during a headless run or a test run.
    const char* pTest = getenv("QM_TEST");
    // Only emptiness is tested, so QM_TEST=0 also counts as a test run.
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
            "          [--assert continue|skip|abort|ask] [--fixed-step] [--startup LEVEL]\n",
            pProgram);
}

// One line naming what was refused and why; the usage follows when the option itself is wrong.
int Refuse(const char* pProgram, const char* pArg, const char* pValue, const char* pWhy, int withUsage)
{
    if (pValue != nullptr)
        fprintf(stderr, "%s: %s \"%s\": %s\n", pProgram, pArg, pValue, pWhy);
    else
        fprintf(stderr, "%s: %s: %s\n", pProgram, pArg, pWhy);
    if (withUsage)
        PrintUsage(pProgram);
    // Zero is also the failure result of HostParseOptions, which lets it return this call
    // directly.
    return 0;
}

// Null when pPath is an existing directory, else why not.
const char* DirectoryProblem(const char* pPath)
{
    struct stat info;
    if (pPath[0] == '\0')
        return "no folder given";
    // stat follows symbolic links, so a link to a folder is accepted as a folder.
    if (stat(pPath, &info) != 0)
        return errno == ENOENT ? "no such folder" : strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "not a folder";
    return nullptr;
}

// A file the run writes (a screenshot at exit, the remote's record) is checked at start: a plain file
// or none yet, in a folder that exists and may be written, so the run does not end in a failure it
// could have named at once, nor block on a pipe or a device.
const char* OutputFileProblem(const char* pPath)
{
    struct stat info;
    if (pPath[0] == '\0')
        return "no file given";
    // An existing file is judged by its own type and permission; its folder matters only when the
    // file has yet to be created.
    if (stat(pPath, &info) == 0)
    {
        if (!S_ISREG(info.st_mode))
            return "not a plain file";
        return access(pPath, W_OK) == 0 ? nullptr : strerror(errno);
    }
    // Only ENOENT means the file may still be created. Other errors, such as a path component that
    // is not a folder, are reported as they are.
    if (errno != ENOENT)
        return strerror(errno);
    std::string folder(pPath);
    size_t slash = folder.find_last_of('/');
    // "shot.png" gives ".", "/shot.png" gives "/" and "out/shot.png" gives "out". The slash at
    // position 0 needs its own case, since substr(0, 0) would be empty.
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0)
        return "its folder does not exist";
    if (!S_ISDIR(info.st_mode))
        return "its folder is not a folder";
    // Creating a file changes its folder, so the folder needs write permission.
    if (access(folder.c_str(), W_OK) != 0)
        return "its folder cannot be written";
    return nullptr;
}

const char* ScreenshotProblem(const char* pPath)
{
    return OutputFileProblem(pPath);
}
} // namespace

// The address stays the same for the whole run; a successful parse overwrites what it points to.
HostOptions* HostGetOptions()
{
    return &s_Options;
}

const char* HostDefaultNandDir()
{
    // A static initializer of another source file can call this before s_Options is built; the
    // buffer is then still empty and is filled here.
    if (s_DefaultNand[0] == '\0')
        MakeDefaults();
    return s_DefaultNand;
}

// Works on a local copy, so a refusal returns 0 with both *pOptions and the shared options
// untouched. When an option is repeated, the last one wins.
int HostParseOptions(int argc, char** argv, HostOptions* pOptions)
{
    HostOptions options = MakeDefaults();
    const char* pProgram = argc > 0 && argv[0] != nullptr ? argv[0] : "quillmoth";
    int assertGiven = 0;
    for (int i = 1; i < argc; ++i)
    {
        const char* pArg = argv[i];
        const char* pValue = (i + 1 < argc) ? argv[i + 1] : nullptr;
        // Cleared by the flags that stand alone and added to i at the end of the pass: "--frames
        // 10" moves on by two arguments, "--pal" by one. Unknown names are sorted out before the
        // missing value test, so a mistyped last option is called unknown rather than short of a
        // value.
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
        else if (strcmp(pArg, "--fixed-step") == 0)
        {
            options.fixedStep = 1;
            takesValue = 0;
        }
        else if (strcmp(pArg, "--disc") != 0 && strcmp(pArg, "--nand") != 0 && strcmp(pArg, "--frames") != 0 &&
                 strcmp(pArg, "--screenshot") != 0 && strcmp(pArg, "--input") != 0 &&
                 strcmp(pArg, "--record") != 0 && strcmp(pArg, "--language") != 0 &&
                 strcmp(pArg, "--aspect") != 0 && strcmp(pArg, "--assert") != 0 && strcmp(pArg, "--startup") != 0)
            return Refuse(pProgram, pArg, nullptr, "unknown option", 1);
        else if (pValue == nullptr)
            return Refuse(pProgram, pArg, nullptr, "needs a value", 1);
        else if (strcmp(pArg, "--disc") == 0)
        {
            if (const char* pWhy = DirectoryProblem(pValue))
                return Refuse(pProgram, pArg, pValue, pWhy, 0);
            options.pDiscDir = pValue;
        }
        else if (strcmp(pArg, "--nand") == 0)
        {
            // The folder must exist before the NAND code is asked about it; the first problem
            // found is the one reported.
            const char* pWhy = DirectoryProblem(pValue);
            if (pWhy == nullptr)
                pWhy = NANDHostRootProblem(pValue);
            if (pWhy != nullptr)
                return Refuse(pProgram, pArg, pValue, pWhy, 0);
            options.pNandDir = pValue;
        }
        else if (strcmp(pArg, "--frames") == 0)
        {
            char* pEnd = nullptr;
            // strtol sets errno on overflow but never clears it, so an older ERANGE would refuse a
            // good number.
            errno = 0;
            long frames = strtol(pValue, &pEnd, 10);
            // Refuses text without digits, trailing characters ("10x"), negatives and overflow. 0
            // and 4294967295 pass, 4294967296 does not.
            if (pEnd == pValue || *pEnd != '\0' || frames < 0 || errno == ERANGE || frames > kMaxFrames)
                return Refuse(pProgram, pArg, pValue, "not a number of frames from 0 to 4294967295", 0);
            options.frames = frames;
        }
        else if (strcmp(pArg, "--screenshot") == 0)
        {
            if (const char* pWhy = ScreenshotProblem(pValue))
                return Refuse(pProgram, pArg, pValue, pWhy, 0);
            options.pScreenshot = pValue;
        }
        else if (strcmp(pArg, "--input") == 0)
        {
            std::string why;
            // Read here only to find errors before the run starts; just the path is kept in the
            // options.
            if (!KPADScript::ReadFile(pValue, nullptr, &why))
                return Refuse(pProgram, pArg, pValue, why.c_str(), 0);
            options.pInputScript = pValue;
        }
        else if (strcmp(pArg, "--record") == 0)
        {
            if (const char* pWhy = OutputFileProblem(pValue))
                return Refuse(pProgram, pArg, pValue, pWhy, 0);
            options.pRecordScript = pValue;
        }
        else if (strcmp(pArg, "--startup") == 0)
        {
            size_t length = strlen(pValue);
            int    printable = length >= 1 && length <= 63;
            // Space (0x20) passes, control characters and DEL do not. Bytes of 0x80 and above fail
            // whether char is signed or not, so UTF-8 letters are refused.
            for (size_t c = 0; printable && c < length; ++c)
                printable = pValue[c] >= 0x20 && pValue[c] < 0x7F;
            if (!printable)
                return Refuse(pProgram, pArg, pValue, "not a level or interface name of 1 to 63 printable characters", 0);
            options.pStartupLevel = pValue;
        }
        else if (strcmp(pArg, "--language") == 0)
        {
            // The code only receives the lookup's result and is then dropped; the options keep the
            // text as given.
            uint8_t language = 0;
            if (!SCHostLanguageOf(pValue, &language))
                return Refuse(pProgram, pArg, pValue,
                              "unknown language (Japanese, English, German, French, Spanish, Italian, Dutch, "
                              "SimplifiedChinese, TraditionalChinese, Korean or their codes)", 0);
            options.pLanguage = pValue;
        }
        else if (strcmp(pArg, "--aspect") == 0)
        {
            if (strcmp(pValue, "16:9") == 0)
                options.wideAspect = 1;
            else if (strcmp(pValue, "4:3") == 0)
                options.wideAspect = 0;
            else
                return Refuse(pProgram, pArg, pValue, "not 4:3 or 16:9", 0);
        }
        else if (strcmp(pArg, "--assert") == 0)
        {
            // Tells an explicit choice from the default. "--headless" on a machine with a display
            // would otherwise keep the Ask default, while "--headless --assert ask" keeps Ask in
            // either order.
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
                return Refuse(pProgram, pArg, pValue, "not continue, skip, abort or ask", 0);
        }
        i += takesValue;
    }
    // Nobody can answer a window that does not exist.
    if (!assertGiven && options.headless)
        options.assertPolicy = HostAssertPolicy_Continue;
    *pOptions = options;
    // Reached only after the last argument was accepted, so HostGetOptions shows either the
    // defaults or a complete parse, never half of one.
    s_Options = options;
    return 1;
}

// Run on the final options, so it covers the default folder too, which is relative to the working
// directory.
int HostCheckDisc(const char* pProgram, const HostOptions& options)
{
    if (const char* pWhy = DirectoryProblem(options.pDiscDir))
    {
        fprintf(stderr, "%s: no disc: \"%s\": %s (give --disc DIR)\n", pProgram, options.pDiscDir, pWhy);
        return 0;
    }
    return 1;
}

namespace
{
// Atomic so that other threads can read the clock without a lock or a torn value.
std::atomic<double> s_FrameClockSeconds{0.0};
} // namespace

void HostAdvanceFrameClock(double seconds)
{
    // The load and the store are two steps, so the sum is exact only while a single thread
    // advances the clock. Relaxed order publishes the number alone, not other data written before
    // it.
    s_FrameClockSeconds.store(s_FrameClockSeconds.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
}

double HostFrameClockSeconds()
{
    return s_FrameClockSeconds.load(std::memory_order_relaxed);
}
