// Shared set-up of the event system tests: captured asserts, channels unregistered and flushed.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Events/EventSystem.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

class EventTestFixture : public ::testing::Test
{
protected:
    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_Reports;
        return s_Reports;
    }

    // Other threads of a test may report too (a full queue).
    static AssertAction Capture(const AssertReport& report)
    {
        static std::mutex s_Mutex;
        std::lock_guard<std::mutex> lock(s_Mutex);
        Reports().push_back(std::string(report.pCondition) + " | " + report.pMessage);
        return AssertAction_Continue;
    }

    void SetUp() override
    {
        Reports().clear();
        SetAssertCaptureHook(Capture);
        EventSystem::Instance()->Flush();
    }

    void TearDown() override
    {
        // Children first: a channel's events point at its parent's.
        for (size_t i = m_Channels.size(); i-- > 0;)
            EventSystem::Instance()->UnregisterChannel(m_Channels[i]);
        EventSystem::Instance()->Flush();
        EventSystem::Instance()->Flush();
        EndAssertCapture();
    }

    EventSystem::Channel* MakeChannel(const char* pName, EventSystem::BaseChannel* pParent = nullptr)
    {
        EventSystem::Channel* pChannel = EventSystem::Instance()->RegisterChannel(pName, pParent);
        if (pChannel != nullptr)
            m_Channels.push_back(pChannel);
        return pChannel;
    }

    // For a test that unregisters a channel itself.
    void ForgetChannel(EventSystem::BaseChannel* pChannel)
    {
        for (size_t i = 0; i < m_Channels.size(); ++i)
            if (m_Channels[i] == pChannel)
                m_Channels.erase(m_Channels.begin() + (long)i);
    }

    static bool Reported(const char* pText)
    {
        for (const std::string& report : Reports())
            if (report.find(pText) != std::string::npos)
                return true;
        return false;
    }

    std::vector<EventSystem::BaseChannel*> m_Channels;
};
