// One frame of input: the input manager's tick over the remote stand-in and a frame's worth of
// queries (40 key queries, 10 analog reads), beside a plain array-of-bools key state that reads the
// same sample and answers the same queries.
#include "ThroughputRatio.h"

#include "Engine/Core/Debug.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/VIAnalogStickState.h"
#include "Engine/Input/VIKeyState.h"
#include "Host/WiiSDK/KPAD.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/WPADHost.h"

#include <stdio.h>
#include <string.h>

namespace
{
// Both sides advance by this step: it is passed to the manager's Tick and added to the plain
// array's down times, so the two accumulate the same time per frame.
const float kFrame = 1.0f / 30.0f;
const int   kKeyQueries = 40;
const int   kAnalogQueries = 10;

// The buttons a frame's game code asks about, in the order it asks.
VIInput QueryInput(int i)
{
    // The modulo wraps the query number round the button list, so any count of queries stays
    // within the arrays that PlainKeys holds.
    return (VIInput)(VIJoystick_Button1 + i % (VIJoystick_NumWMButtons + VIJoystick_NumNButtons));
}

InputManager* Manager()
{
    static InputManager* s_pManager = nullptr;
    if (s_pManager == nullptr)
    {
        WPADHostReset();
        KPADHostReset();
        s_pManager = new InputManager;
        s_pManager->Tick(0.0f);
    }
    return s_pManager;
}

void BM_Frame_InputManager(benchmark::State& state)
{
    InputManager* pManager = Manager();
    int           answers = 0;
    for (auto _ : state)
    {
        pManager->Tick(kFrame);
        for (int i = 0; i < kKeyQueries; ++i)
        {
            VIInput input = QueryInput(i);
            // Odd queries ask for a press and even ones for a held key, 20 of each in a frame.
            answers += (i & 1) ? pManager->WasKeyPressed(VIDevice_Joystick, 0, input, VIJoystickMod_None, 1)
                               : pManager->IsKeyDown(VIDevice_Joystick, 0, input, VIJoystickMod_None, 1);
        }
        float analog = 0.0f;
        for (int i = 0; i < kAnalogQueries; ++i)
        {
            // Odd i reads the stick, with bit 1 choosing the axis: 1, 5 and 9 read axis 0, 3 and 7
            // read axis 1. The five even ones ask for down times.
            if (i & 1)
                analog += pManager->GetAnalogStickState(VIDevice_Joystick, 0, VIJoystick_LeftStick_N)
                              ->GetAnalogValue((VIAxis)(i & 2 ? 1 : 0));
            else
                analog += pManager->GetKeyDownTime(VIDevice_Joystick, 0, QueryInput(i), VIJoystickMod_None, 1);
        }
        benchmark::DoNotOptimize(answers);
        benchmark::DoNotOptimize(analog);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame_InputManager);

// The peer: one sample read the same way, then bools and times in flat arrays.
struct PlainKeys
{
    bool  down[VIJoystick_NumWMButtons + VIJoystick_NumNButtons] = {};
    bool  pressed[VIJoystick_NumWMButtons + VIJoystick_NumNButtons] = {};
    float downTime[VIJoystick_NumWMButtons + VIJoystick_NumNButtons] = {};
    float stick[2] = {};
};

// Indexed by input minus VIJoystick_Button1, so the order here has to follow the VIInput order or
// the queries would read another button's state.
const uint32_t kBits[VIJoystick_NumWMButtons + VIJoystick_NumNButtons] = {
    KPAD_BUTTON_A,    KPAD_BUTTON_B,  KPAD_BUTTON_1,    KPAD_BUTTON_2,    KPAD_BUTTON_PLUS,  KPAD_BUTTON_MINUS,
    KPAD_BUTTON_HOME, KPAD_BUTTON_UP, KPAD_BUTTON_DOWN, KPAD_BUTTON_LEFT, KPAD_BUTTON_RIGHT, KPAD_BUTTON_C,
    KPAD_BUTTON_Z,
};

void BM_Frame_PlainBools(benchmark::State& state)
{
    Manager(); // the same remote stand-in, read the same way
    PlainKeys  keys;
    KPADStatus samples[KPAD_MAX_READ_BUFS];
    int        answers = 0;
    for (auto _ : state)
    {
        int count = KPADRead(WPAD_CHAN0, samples, KPAD_MAX_READ_BUFS);
        // With no sample the arrays keep the last frame's state, and the queries below are
        // answered from that.
        if (count > 0)
        {
            // A button reported in trig but not in hold still counts as down for this frame.
            uint32_t hold = samples[0].hold | samples[0].trig;
            for (int k = 0; k < VIJoystick_NumWMButtons + VIJoystick_NumNButtons; ++k)
            {
                bool now = (hold & kBits[k]) != 0;
                // Must come before down[k] is overwritten, as it needs the last frame's state: a
                // button held for two frames gives true, then false.
                keys.pressed[k] = now && !keys.down[k];
                keys.down[k] = now;
                // A held button reads 1/30 s on its first frame and 2/30 s on its second; a
                // release puts it back to 0.
                keys.downTime[k] = now ? keys.downTime[k] + kFrame : 0.0f;
            }
            keys.stick[0] = samples[0].nunchuk.stick.x;
            keys.stick[1] = samples[0].nunchuk.stick.y;
        }
        for (int i = 0; i < kKeyQueries; ++i)
        {
            int k = QueryInput(i) - VIJoystick_Button1;
            answers += (i & 1) ? keys.pressed[k] : keys.down[k];
        }
        float analog = 0.0f;
        for (int i = 0; i < kAnalogQueries; ++i)
            analog += (i & 1) ? keys.stick[i & 2 ? 1 : 0] : keys.downTime[QueryInput(i) - VIJoystick_Button1];
        // Without these the compiler could drop the queries, since nothing else uses their sums.
        benchmark::DoNotOptimize(answers);
        benchmark::DoNotOptimize(analog);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame_PlainBools);

AssertAction ContinueQuietly(const AssertReport&)
{
    return AssertAction_Continue;
}
} // namespace

int main(int argc, char** argv)
{
    // Installed before the benchmarks run, because the manager is first built inside them.
    SetAssertCaptureHook(ContinueQuietly);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("BM_Frame_InputManager");
    double peer = reporter.MedianRealTime("BM_Frame_PlainBools");
    // Both medians must be positive, which also keeps the division from having a zero divisor.
    if (engine > 0 && peer > 0)
        printf("ratio BM_Frame_InputManager / BM_Frame_PlainBools = %.3f in time per frame\n", engine / peer);
    return 0;
}
