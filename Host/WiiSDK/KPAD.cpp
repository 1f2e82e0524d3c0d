/*
 * Builds the samples a game reads from its remotes. KPADRead answers from queued reads first; on
 * channel 0 it then applies the script lines that are due to s_Live, and BuildLiveSample turns
 * s_Live, or the window's input when no script is installed, into one sample, with trig and
 * release taken against the previous one. Other channels lie at rest. A detached thread keeps the
 * --input script moving between reads. One lock guards the shared state; functions ending in
 * Locked expect it to be held, and EnsureStarted sets the defaults on first use.
 */
#include "Host/WiiSDK/KPAD.h"

#include "Host/HostOptions.h"
#include "Host/Video/GLDevice.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/KPADScript.h"
#include "Host/WiiSDK/KPADSdl.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/WPAD.h"
#include "Host/WiiSDK/WPADHost.h"

#include <deque>
#include <errno.h>
#include <math.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// What the remote on channel 0 does now, as the script or the window makes it.
struct LiveRemote
{
    uint32_t hold;
    // Kept apart from hold because the bits differ: 0x0001 is left on the remote but up on the
    // classic controller.
    uint32_t classicHold;
    uint32_t tapHold;        // pressed for the next read only
    uint32_t tapClassicHold;
    KPADVec2 stick;
    KPADVec2 lstick, rstick;
    float    ltrigger, rtrigger;
    Vec      acc;
    float    accSpeed;       // < 0: from the change of acc
    Vec      nunchukAcc;
    float    nunchukAccSpeed;
    int      pointerValid;
    KPADVec2 pointer;
    int      err;
};

// What one channel carries from read to read. The prev fields describe the last sample
// BuildLiveSample made; queued reads pass by without touching them.
struct Channel
{
    float                                 posParam[2];
    float                                 horiParam[2];
    float                                 distParam[2];
    int                                   dpdEnabled;
    // Holds no storage once drained: reads are queued from whichever of the game's heaps is current,
    // and what a queue kept would stay there, in the middle of a heap the next engine start needs.
    std::vector<std::vector<KPADStatus>>  queued;
    uint32_t                              prevHold;
    uint32_t                              prevClassicHold;
    Vec                                   prevAcc;
    Vec                                   prevNunchukAcc;
};

// Never destroyed: the script's runner thread may still look at them while the program exits.
std::recursive_mutex& LockOf()
{
    static std::recursive_mutex* s_pLock = new std::recursive_mutex;
    return *s_pLock;
}
KPADScript& ScriptOf()
{
    static KPADScript* s_pScript = new KPADScript;
    return *s_pScript;
}

Channel              s_Channels[WPAD_MAX_CONTROLLERS];
LiveRemote           s_Live;
// Taps wait their turn: each is pressed for one read and released in the next, so taps that fall
// due in one slow frame still reach the game one after another, as the script orders them.
struct PendingTap
{
    uint32_t buttons;
    uint32_t classicButtons;
};
std::deque<PendingTap> s_PendingTaps;
// 1 after a read that pressed a tap: the next read presses none, so the release is seen. Without
// that gap two taps of one button would merge into a single long press with one trig.
int                    s_TapReleaseRead = 0;
int                  s_HasScript = 0;
FILE*                s_pRecord = nullptr;
int                  s_RecordFailed = 0;   // reported once; nothing more is written
KPADSdlState         s_Recorded;
int                  s_RecordedPointer = 0;
int                  s_RunnerStarted = 0;
int                  s_OptionsScriptTried = 0;
OSTime               s_StartTime = 0;
double               s_StartFrameSeconds = 0.0;
int                  s_Started = 0;

// Notes both clocks, since ScriptSecondsLocked picks one of them by the fixedStep option.
void MarkScriptStart()
{
    s_StartTime = OSGetTime();
    s_StartFrameSeconds = HostFrameClockSeconds();
}

// A remote lying still feels one unit of gravity along negative y, so its length is 1.
const Vec kRestAcc = {0.0f, -1.0f, 0.0f};

// The channels' prevHold is left alone, so buttons that were held show up as released in the next
// live sample.
void ResetLive()
{
    memset(&s_Live, 0, sizeof(s_Live));
    s_PendingTaps.clear();
    s_TapReleaseRead = 0;
    s_Live.acc = kRestAcc;
    s_Live.accSpeed = -1.0f;
    s_Live.nunchukAcc = kRestAcc;
    s_Live.nunchukAccSpeed = -1.0f;
}

// The caller holds the lock. A running script thread needs no stopping: it finds s_HasScript at 0
// on its next turn and ends itself. s_OptionsScriptTried is kept, so a reset does not bring the
// --input script back.
void ResetLocked()
{
    for (Channel& channel : s_Channels)
    {
        channel.posParam[0] = channel.horiParam[0] = channel.distParam[0] = 0.0f;
        channel.posParam[1] = channel.horiParam[1] = channel.distParam[1] = 1.0f;
        channel.dpdEnabled = 1;
        std::vector<std::vector<KPADStatus>>().swap(channel.queued);
        channel.prevHold = channel.prevClassicHold = 0;
        channel.prevAcc = kRestAcc;
        channel.prevNunchukAcc = kRestAcc;
    }
    ResetLive();
    ScriptOf() = KPADScript();
    s_HasScript = 0;
    MarkScriptStart();
    s_Started = 1;
}

void EnsureStarted()
{
    if (!s_Started)
        ResetLocked();
}

int ValidChannel(long chan)
{
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS;
}

float Length(const Vec& v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Distance(const Vec& a, const Vec& b)
{
    Vec d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return Length(d);
}

// A pointer smoothing pair of a channel: play radius, then sensitivity.
typedef float (Channel::*ParamPair)[2];

void SetParam(long chan, ParamPair param, float playRadius, float sensitivity)
{
    if (!ValidChannel(chan))
        return;
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    (s_Channels[chan].*param)[0] = playRadius;
    (s_Channels[chan].*param)[1] = sensitivity;
}

// An unknown channel answers with channel 0's pair.
void GetParam(long chan, ParamPair param, float* pPlayRadius, float* pSensitivity)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    const Channel& channel = s_Channels[ValidChannel(chan) ? chan : 0];
    *pPlayRadius = (channel.*param)[0];
    *pSensitivity = (channel.*param)[1];
}

// With a fixed step, script time follows the frame clock, so lines fall due by frames and not by
// how fast the machine runs. The subtraction is done at full precision before narrowing to float.
float ScriptSecondsLocked()
{
    if (HostGetOptions()->fixedStep)
        return (float)(HostFrameClockSeconds() - s_StartFrameSeconds);
    return (float)((double)(OSGetTime() - s_StartTime) / OS_TIMER_CLOCK);
}

void ApplyLine(const KPADScriptLine& line)
{
    switch (line.command)
    {
    case KPADScriptCommand_Press:
        s_Live.hold |= line.buttons;
        s_Live.classicHold |= line.classicButtons;
        break;
    case KPADScriptCommand_Release:
        s_Live.hold &= ~line.buttons;
        s_Live.classicHold &= ~line.classicButtons;
        break;
    // Only queued here; BuildLiveSample hands out one tap at a time.
    case KPADScriptCommand_Tap:
        s_PendingTaps.push_back({line.buttons, line.classicButtons});
        break;
    case KPADScriptCommand_Stick:
        s_Live.stick = {line.values[0], line.values[1]};
        break;
    case KPADScriptCommand_ClassicStickLeft:
        s_Live.lstick = {line.values[0], line.values[1]};
        break;
    case KPADScriptCommand_ClassicStickRight:
        s_Live.rstick = {line.values[0], line.values[1]};
        break;
    case KPADScriptCommand_Trigger:
        s_Live.ltrigger = line.values[0];
        s_Live.rtrigger = line.values[1];
        break;
    case KPADScriptCommand_Pointer:
        s_Live.pointerValid = 1;
        s_Live.pointer = {line.values[0], line.values[1]};
        break;
    case KPADScriptCommand_PointerOff:
        s_Live.pointerValid = 0;
        break;
    case KPADScriptCommand_Accel:
        s_Live.acc = {line.values[0], line.values[1], line.values[2]};
        // A count of 4 means the line gave the speed itself; otherwise -1 has BuildLiveSample work
        // it out from the previous sample.
        s_Live.accSpeed = line.number == 4 ? line.values[3] : -1.0f;
        break;
    case KPADScriptCommand_NunchukAccel:
        s_Live.nunchukAcc = {line.values[0], line.values[1], line.values[2]};
        s_Live.nunchukAccSpeed = line.number == 4 ? line.values[3] : -1.0f;
        break;
    case KPADScriptCommand_Extension:
        WPADHostConnect(WPAD_CHAN0, (unsigned long)line.number);
        break;
    case KPADScriptCommand_Connect:
        // A remote that is already there keeps its extension; connecting it again as a bare core
        // would take it away.
        if (!WPADHostIsPresent(WPAD_CHAN0))
            WPADHostConnect(WPAD_CHAN0, WPAD_DEV_CORE);
        break;
    case KPADScriptCommand_Disconnect:
        WPADHostDisconnect(WPAD_CHAN0);
        break;
    case KPADScriptCommand_Error:
        s_Live.err = line.number;
        break;
    }
}

// Catches up in one go: after a slow frame each line that has fallen due is applied, in the order
// NextDue gives them.
void RunScriptLocked()
{
    if (!s_HasScript)
        return;
    float now = ScriptSecondsLocked();
    while (const KPADScriptLine* pLine = ScriptOf().NextDue(now))
        ApplyLine(*pLine);
}

// Plays the script's connection lines while nothing reads the remote (a disconnected remote is
// not read), as the library's own context would.
void* ScriptRunner(void*)
{
    for (;;)
    {
        {
            // The guard ends with this inner block, so the lock is free during the sleep and
            // readers are not held up for 5 ms.
            std::lock_guard<std::recursive_mutex> guard(LockOf());
            RunScriptLocked();
            if (!s_HasScript || ScriptOf().IsFinished())
            {
                // Cleared under the lock, so a later StartScriptRunner sees that a new thread is
                // needed.
                s_RunnerStarted = 0;
                return nullptr;
            }
        }
        usleep(5000);
    }
}

void StartScriptRunner()
{
    if (s_RunnerStarted)
        return;
    pthread_t thread;
    // KPADInit calls this with the lock held, so the new thread waits at its first guard and
    // cannot clear s_RunnerStarted before it is set here. It is detached because nothing joins it.
    if (pthread_create(&thread, nullptr, ScriptRunner, nullptr) == 0)
    {
        s_RunnerStarted = 1;
        pthread_detach(thread);
    }
}

// Puts a parsed script in force and starts its clock at 0. On failure the message is printed, no
// script is in force and the result is 0.
int InstallScript(KPADScript& script, int ok, const std::string& error, const char* pWhat)
{
    if (!ok)
    {
        fprintf(stderr, "input script %s: %s; the remote lies still\n", pWhat, error.c_str());
        s_HasScript = 0;
        return 0;
    }
    ScriptOf() = script;
    s_HasScript = 1;
    MarkScriptStart();
    // Lines at time 0 hold before the program first looks at the remote.
    RunScriptLocked();
    return 1;
}

// Writes what changed on the window's remote since the last read as script lines, for --input.
void RecordChanges(const KPADSdlState& sdl)
{
    // The record file is made at the first line to write: a run that plays nothing leaves an old
    // record as it was.
    if (s_pRecord == nullptr)
    {
        const char* pRecordPath = HostGetOptions()->pRecordScript;
        // A valid pointer counts as a change by itself, even if it has not moved.
        bool changed = sdl.hold != s_Recorded.hold || sdl.stickX != s_Recorded.stickX || sdl.stickY != s_Recorded.stickY ||
                       sdl.pointerValid || s_RecordedPointer || memcmp(sdl.swing, s_Recorded.swing, sizeof(sdl.swing)) != 0;
        if (pRecordPath == nullptr || s_RecordFailed || !changed)
            return;
        s_pRecord = fopen(pRecordPath, "w");
        if (s_pRecord == nullptr)
        {
            fprintf(stderr, "--record %s: cannot write the remote record: %s\n", pRecordPath, strerror(errno));
            s_RecordFailed = 1;
            return;
        }
        // The nunchuk line comes first because on playback BuildLiveSample drops C, Z and the
        // stick unless a nunchuk is attached.
        fprintf(s_pRecord, "# remote played in a window; give to --input to play it again\n0 extension nunchuk\n");
    }
    float now = ScriptSecondsLocked();
    // The XOR leaves just the buttons that differ. Going from hold 0x0800 to 0x0C00 gives 0x0400,
    // so one press line is written, for KPAD_BUTTON_B.
    for (uint32_t bit = 1; bit != 0 && bit <= 0x8000; bit <<= 1)
    {
        const char* pName = KPADScript::NameOfButton(bit);
        if (pName == nullptr || ((sdl.hold ^ s_Recorded.hold) & bit) == 0)
            continue;
        fprintf(s_pRecord, "%.3f %s %s\n", now, (sdl.hold & bit) ? "press" : "release", pName);
    }
    if (sdl.stickX != s_Recorded.stickX || sdl.stickY != s_Recorded.stickY)
        fprintf(s_pRecord, "%.3f stick %g %g\n", now, sdl.stickX, sdl.stickY);
    // Written when the pointer appears or when an axis differs by more than 0.01 from the last
    // read: 0.10 to 0.12 is written, 0.100 to 0.105 is not.
    if (sdl.pointerValid && (!s_RecordedPointer || fabsf(sdl.pointerX - s_Recorded.pointerX) > 0.01f ||
                             fabsf(sdl.pointerY - s_Recorded.pointerY) > 0.01f))
        fprintf(s_pRecord, "%.3f pointer %.3f %.3f\n", now, sdl.pointerX, sdl.pointerY);
    else if (!sdl.pointerValid && s_RecordedPointer)
        fprintf(s_pRecord, "%.3f pointer off\n", now);
    // The swing is an offset from rest, while an accel line takes the full vector: a swing of 0,
    // 0.5, 0 is written as 0 -0.5 0. No fourth value is given, so playback derives the speed.
    if (memcmp(sdl.swing, s_Recorded.swing, sizeof(sdl.swing)) != 0)
        fprintf(s_pRecord, "%.3f accel %g %g %g\n", now, kRestAcc.x + sdl.swing[0], kRestAcc.y + sdl.swing[1],
                kRestAcc.z + sdl.swing[2]);
    // Flushed at each read that gets here, so the lines are out even if the program ends without
    // closing the file. After a failure s_RecordFailed stops any reopening, which with mode "w"
    // would empty what was already written.
    if (fflush(s_pRecord) != 0 || ferror(s_pRecord))
    {
        fprintf(stderr, "--record %s: cannot write the remote record: %s\n", HostGetOptions()->pRecordScript,
                strerror(errno));
        fclose(s_pRecord);
        s_pRecord = nullptr;
        s_RecordFailed = 1;
        return;
    }
    if (sdl.pointerValid || s_RecordedPointer)
    {
        s_RecordedPointer = sdl.pointerValid;
        if (sdl.pointerValid)
        {
            s_Recorded.pointerX = sdl.pointerX;
            s_Recorded.pointerY = sdl.pointerY;
        }
    }
    // Saved only after all comparisons above, which need the previous values.
    s_Recorded.hold = sdl.hold;
    s_Recorded.stickX = sdl.stickX;
    s_Recorded.stickY = sdl.stickY;
    memcpy(s_Recorded.swing, sdl.swing, sizeof(sdl.swing));
}

// The sample of this read on channel 0 from the script's or the window's live state.
void BuildLiveSample(Channel& channel, KPADStatus* pStatus)
{
    // Fields not set below stay 0: dpd_valid_fg 0 means no pointer, and the part of an extension
    // that is not attached reads as idle.
    memset(pStatus, 0, sizeof(*pStatus));
    unsigned long devType = WPADHostGetDevType(WPAD_CHAN0);

    // Two queued taps of A take four reads: the first has A in hold and trig, the second has it in
    // release, the third presses it again and the fourth releases it.
    if (s_TapReleaseRead)
        s_TapReleaseRead = 0;
    else if (!s_PendingTaps.empty())
    {
        s_Live.tapHold = s_PendingTaps.front().buttons;
        s_Live.tapClassicHold = s_PendingTaps.front().classicButtons;
        s_PendingTaps.pop_front();
        s_TapReleaseRead = 1;
    }
    // A copy, so that the window's input can be laid over it without changing the state the script
    // builds up. It also keeps the tap bits that are cleared from s_Live further down.
    LiveRemote   live = s_Live;
    KPADSdlState sdl;
    // The script test comes first, so an installed script shuts the window's input out entirely,
    // even once it has finished.
    if (!s_HasScript && KPADSdlRead(&sdl))
    {
        live.hold = sdl.hold;
        live.stick = {sdl.stickX, sdl.stickY};
        live.pointerValid = sdl.pointerValid;
        live.pointer = {sdl.pointerX, sdl.pointerY};
        live.acc = {kRestAcc.x + sdl.swing[0], kRestAcc.y + sdl.swing[1], kRestAcc.z + sdl.swing[2]};
        RecordChanges(sdl);
    }

    uint32_t hold = live.hold | live.tapHold;
    // These two buttons sit on the nunchuk, so they cannot be held without it.
    if (devType != WPAD_DEV_NUNCHUK)
        hold &= ~(uint32_t)(KPAD_BUTTON_C | KPAD_BUTTON_Z);
    uint32_t classicHold = devType == WPAD_DEV_CLASSIC ? live.classicHold | live.tapClassicHold : 0u;
    s_Live.tapHold = 0;
    s_Live.tapClassicHold = 0;

    pStatus->hold = hold;
    // With prevHold 0x0800 and hold 0x0C00, trig is 0x0400 and release is 0. Because the masked
    // word is what is remembered, pulling out the nunchuk while C is held reports C as released.
    pStatus->trig = hold & ~channel.prevHold;
    pStatus->release = channel.prevHold & ~hold;
    channel.prevHold = hold;

    pStatus->acc = live.acc;
    pStatus->acc_value = Length(live.acc);
    // A speed given by the script wins; otherwise it is the length of the change since the last
    // sample. Moving from rest (0, -1, 0) to (1, -1, 0) gives 1.
    pStatus->acc_speed = live.accSpeed >= 0.0f ? live.accSpeed : Distance(live.acc, channel.prevAcc);
    channel.prevAcc = live.acc;

    // The live state, the channel's own switch and WPAD must all agree; otherwise the sample has
    // no pointer. A pointer that is shown always has a level horizon and a distance of 1.5 m.
    if (live.pointerValid && channel.dpdEnabled && WPADIsDpdEnabled(WPAD_CHAN0))
    {
        pStatus->dpd_valid_fg = 2;
        pStatus->pos = live.pointer;
        pStatus->horizon = {1.0f, 0.0f};
        pStatus->dist = 1.5f;
    }
    pStatus->err = (int8_t)live.err;
    pStatus->dev_type = (uint8_t)devType;

    if (devType == WPAD_DEV_NUNCHUK)
    {
        pStatus->nunchuk.stick = live.stick;
        pStatus->nunchuk.acc = live.nunchukAcc;
        pStatus->nunchuk.acc_value = Length(live.nunchukAcc);
        pStatus->nunchuk.acc_speed =
            live.nunchukAccSpeed >= 0.0f ? live.nunchukAccSpeed : Distance(live.nunchukAcc, channel.prevNunchukAcc);
        channel.prevNunchukAcc = live.nunchukAcc;
    }
    else if (devType == WPAD_DEV_CLASSIC)
    {
        pStatus->classic.hold = classicHold;
        pStatus->classic.trig = classicHold & ~channel.prevClassicHold;
        pStatus->classic.release = channel.prevClassicHold & ~classicHold;
        pStatus->classic.lstick = live.lstick;
        pStatus->classic.rstick = live.rstick;
        pStatus->classic.ltrigger = live.ltrigger;
        pStatus->classic.rtrigger = live.rtrigger;
    }
    // Updated for every device type. Without a classic controller classicHold is 0, so a button
    // still held when one is attached counts as newly pressed.
    channel.prevClassicHold = classicHold;
}
} // namespace

// Safe to call again: the state is kept and only the script clock restarts, so remaining lines
// count their time from the latest call.
void KPADInit(void)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    MarkScriptStart();
    // The --input script is read once per run; a test's own script stays in place.
    const char* pPath = HostGetOptions()->pInputScript;
    if (!s_OptionsScriptTried && !s_HasScript && pPath != nullptr)
    {
        // Set before loading, so a script that fails to load is not tried again by a later call.
        s_OptionsScriptTried = 1;
        KPADScript  script;
        std::string error;
        int         ok = script.Load(pPath, &error);
        if (InstallScript(script, ok, error, pPath))
            StartScriptRunner();
    }
    // What the window's keyboard and mouse play is written as a script that --input plays back
    // (RecordChanges makes the file).
}

// Returns the number of samples written. Queued reads come first and are given out even if no
// remote is present; without any, the answer is always a single sample.
int32_t KPADRead(long chan, KPADStatus* samplingBufs, uint32_t length)
{
    if (!ValidChannel(chan) || samplingBufs == nullptr || length == 0)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    Channel& channel = s_Channels[chan];

    if (!channel.queued.empty())
    {
        // Copied out before the erase, which destroys the queue's own element.
        std::vector<KPADStatus> read = channel.queued.front();
        channel.queued.erase(channel.queued.begin());
        if (channel.queued.empty())
            std::vector<std::vector<KPADStatus>>().swap(channel.queued);
        // One queued read serves one call: with 5 samples queued and length 3, the first 3 are
        // copied and the other 2 are dropped.
        uint32_t count = read.size() < length ? (uint32_t)read.size() : length;
        if (count > 0)
            memcpy(samplingBufs, read.data(), count * sizeof(KPADStatus));
        return (int32_t)count;
    }

    // Before the presence check, so a connect or disconnect line that is due now already counts
    // for this read.
    if (chan == WPAD_CHAN0)
        RunScriptLocked();
    if (!WPADHostIsPresent(chan))
    {
        memset(samplingBufs, 0, sizeof(KPADStatus));
        samplingBufs[0].err = WPAD_ERR_NO_CONTROLLER;
        return 1;
    }
    // Script and window play channel 0 only; any other remote that is present lies still, with no
    // buttons and no pointer.
    if (chan != WPAD_CHAN0)
    {
        memset(samplingBufs, 0, sizeof(KPADStatus));
        samplingBufs[0].acc = kRestAcc;
        samplingBufs[0].acc_value = 1.0f;
        return 1;
    }
    BuildLiveSample(channel, samplingBufs);
    return 1;
}

void KPADSetPosParam(long chan, float playRadius, float sensitivity)
{
    SetParam(chan, &Channel::posParam, playRadius, sensitivity);
}

void KPADSetHoriParam(long chan, float playRadius, float sensitivity)
{
    SetParam(chan, &Channel::horiParam, playRadius, sensitivity);
}

void KPADSetDistParam(long chan, float playRadius, float sensitivity)
{
    SetParam(chan, &Channel::distParam, playRadius, sensitivity);
}

void KPADEnableDPD(long chan)
{
    if (!ValidChannel(chan))
        return;
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    s_Channels[chan].dpdEnabled = 1;
}

// Hides the pointer for this channel only; BuildLiveSample also asks WPAD, so either switch is
// enough to turn it off.
void KPADDisableDPD(long chan)
{
    if (!ValidChannel(chan))
        return;
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    s_Channels[chan].dpdEnabled = 0;
}

void KPADHostReset(void)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    ResetLocked();
}

// Each call queues the answer to one later KPADRead. A count of 0 queues an empty read, for which
// KPADRead returns 0.
void KPADHostQueueRead(long chan, const KPADStatus* pSamples, int count)
{
    if (!ValidChannel(chan) || count < 0)
        return;
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    s_Channels[chan].queued.emplace_back(pSamples, pSamples + count);
}

int KPADHostSetScriptText(const char* pText)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    // Null takes the script away and lets go of everything it held, after which the window's input
    // is read again.
    if (pText == nullptr)
    {
        s_HasScript = 0;
        ResetLive();
        return 1;
    }
    KPADScript  script;
    std::string error;
    int         ok = script.Parse(pText, &error);
    return InstallScript(script, ok, error, "text");
}

// Unlike the --input script, this starts no thread: the lines move on with KPADRead on channel 0
// or KPADHostRunScript.
int KPADHostLoadScript(const char* pPath)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    KPADScript  script;
    std::string error;
    int         ok = script.Load(pPath, &error);
    return InstallScript(script, ok, error, pPath);
}

void KPADHostRunScript(void)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    RunScriptLocked();
}

// Tells whether input can still arrive: a queued read on any channel, else an unfinished script,
// else a visible window.
int KPADHostHasLiveInput(void)
{
    {
        std::lock_guard<std::recursive_mutex> guard(LockOf());
        EnsureStarted();
        for (const Channel& channel : s_Channels)
        {
            if (!channel.queued.empty())
                return 1;
        }
        // An installed script decides alone. Its last line may be a tap, so the taps still waiting
        // and the read that shows the release count as well.
        if (s_HasScript)
            return !ScriptOf().IsFinished() || !s_PendingTaps.empty() || s_TapReleaseRead;
    }
    // Asked after the lock has been let go, as the device's state is not guarded by it.
    GLDevice* pDevice = GLDevice::Instance();
    return pDevice->IsStarted() && !pDevice->IsHeadless();
}

float KPADHostGetScriptSeconds(void)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    return ScriptSecondsLocked();
}

// An unknown channel answers 0, unlike GetParam, which falls back to channel 0.
int KPADHostIsDPDEnabled(long chan)
{
    std::lock_guard<std::recursive_mutex> guard(LockOf());
    EnsureStarted();
    return ValidChannel(chan) && s_Channels[chan].dpdEnabled;
}

void KPADHostGetPosParam(long chan, float* pPlayRadius, float* pSensitivity)
{
    GetParam(chan, &Channel::posParam, pPlayRadius, pSensitivity);
}

void KPADHostGetHoriParam(long chan, float* pPlayRadius, float* pSensitivity)
{
    GetParam(chan, &Channel::horiParam, pPlayRadius, pSensitivity);
}

void KPADHostGetDistParam(long chan, float* pPlayRadius, float* pSensitivity)
{
    GetParam(chan, &Channel::distParam, pPlayRadius, pSensitivity);
}
