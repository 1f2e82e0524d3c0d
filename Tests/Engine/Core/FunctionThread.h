// Runs a function on a thread of the engine's own kind and waits for it.
#pragma once

#include "Engine/Core/Thread.h"

#include <functional>
#include <utility>

class FunctionThread : public Thread
{
public:
    explicit FunctionThread(std::function<void()> function) : m_Function(std::move(function)) {}
    void RunToEnd()
    {
        Start(0);
        while (!IsDone())
            Thread::Sleep(1);
    }

protected:
    void OnThreadRun() override { m_Function(); }

private:
    std::function<void()> m_Function;
};
