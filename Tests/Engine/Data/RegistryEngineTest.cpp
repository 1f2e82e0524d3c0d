#include "Engine/Framework/Engine.h"
#include "Engine/Data/Registry.h"
#include "Host/WiiSDK/OSHost.h"

#include <gtest/gtest.h>

#include "Host/WiiSDK/DVDHost.h"

namespace
{
// Sleeping advances the clock by exactly the time slept, every reading by a microsecond.
OSTime s_Now = 1000000;
OSTime Now() { return s_Now += OS_TIMER_CLOCK / 1000000; }
void   Sleep(OSTime ticks) { s_Now += ticks; }

struct DiscClockAndSettings
{
    DiscClockAndSettings()
    {
        OSHostSetTimeSource(Now);
        OSHostSetSleepHook(Sleep);
        DVDHostSetRoot(QM_SOURCE_DIR "/Tests/Fixtures/Registry/Disc60");
    }
    ~DiscClockAndSettings()
    {
        DVDHostSetRoot(nullptr);
        OSHostSetTimeSource(nullptr);
        OSHostSetSleepHook(nullptr);
        g_FPSLock = 30.0f;
        g_DeltaSecondsClamp = 0.1f;
    }
};
} // namespace

TEST(RegistryEngineTest, TheDiscsFrameLockTakesEffectOnTheNextFrame)
{
    DiscClockAndSettings setup;
    EXPECT_EQ(30.0f, (float)g_FPSLock);   // the code's default until the settings file is read

    Engine engine;
    s_Now += OS_TIMER_CLOCK / 1000;   // 1 ms of work
    engine.UpdateFrameTiming();
    EXPECT_NEAR(30.0f, engine.GetFPS(), 0.3f);

    Registry::Instance()->Load("Engine");   // this disc locks at 60
    EXPECT_EQ(60.0f, (float)g_FPSLock);
    s_Now += OS_TIMER_CLOCK / 1000;
    engine.UpdateFrameTiming();
    EXPECT_NEAR(60.0f, engine.GetFPS(), 0.6f);
    EXPECT_NEAR(1.0f / 60.0f, engine.GetDeltaSeconds(), 2e-4f);
    EXPECT_NEAR(0.1f, engine.GetDeltaSecondsClamp(), 1e-6f);
}
