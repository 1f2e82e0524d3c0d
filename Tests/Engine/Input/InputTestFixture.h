// A fresh input manager over reset remote stand-ins, a settable engine clock, and the status lines
// written meanwhile.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/WiiJoystickInputDevice.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/WPADHost.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Input/InputClock.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WPADHostReset();
        KPADHostReset();
        Lines().clear();
        SetConsoleMessageSink(&InputTest::Record);
        m_pManager = new InputManager;
        {
            // The notice queue is the program's one: what earlier tests' remotes overflowed into it
            // without a manager ticking is reported here, and belongs to no test.
            AssertCapture earlier;
            m_pManager->Tick(0.0f); // handles the remote's connect notice
        }
    }

    void TearDown() override
    {
        delete m_pManager;
        SetConsoleMessageSink(nullptr);
        WPADHostReset();
        KPADHostReset();
    }

    static KPADStatus Sample(uint32_t hold = 0, uint32_t trig = 0, uint32_t release = 0)
    {
        KPADStatus status;
        memset(&status, 0, sizeof(status));
        status.hold = hold;
        status.trig = trig;
        status.release = release;
        status.acc = {0.0f, -1.0f, 0.0f};
        status.acc_value = 1.0f;
        return status;
    }

    // One frame of 1/30 s: the clock moves on, then the manager reads these samples.
    void Frame(const KPADStatus* pSamples, int count, float deltaSeconds = 1.0f / 30.0f)
    {
        m_Clock.Advance(deltaSeconds);
        KPADHostQueueRead(WPAD_CHAN0, pSamples, count);
        m_pManager->Tick(deltaSeconds);
    }

    void Frame(const KPADStatus& sample, float deltaSeconds = 1.0f / 30.0f) { Frame(&sample, 1, deltaSeconds); }

    void IdleFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame(Sample());
    }

    WiiJoystickInputDevice* Remote() { return m_pManager->GetJoystick(0); }

    static int Logged(const char* pText)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        int count = 0;
        for (const std::string& line : Lines())
            count += line.find(pText) != std::string::npos ? 1 : 0;
        return count;
    }

    InputClock    m_Clock{100.0f};
    InputManager* m_pManager = nullptr;

private:
    static std::mutex&               Mutex() { static std::mutex s_Mutex; return s_Mutex; }
    static std::vector<std::string>& Lines() { static std::vector<std::string> s_Lines; return s_Lines; }
    static void                      Record(const char* pText)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        Lines().push_back(pText);
    }
};
