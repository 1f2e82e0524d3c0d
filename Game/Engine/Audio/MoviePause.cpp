/*
 * Passes pause and reset requests on to two registered functions. Each call loads its pointer once
 * into a local, so another thread's SetHooks cannot null it between test and call.
 */
#include "Engine/Audio/MoviePause.h"

#include <atomic>

namespace
{
std::atomic<MoviePause::PauseAllFunc> s_PauseAll{nullptr};
std::atomic<MoviePause::ResetAllFunc> s_ResetAll{nullptr};
} // namespace

void MoviePause::SetHooks(PauseAllFunc pauseAll, ResetAllFunc resetAll)
{
    s_PauseAll.store(pauseAll);
    s_ResetAll.store(resetAll);
}

void MoviePause::PauseAll(int pause)
{
    PauseAllFunc pauseAll = s_PauseAll.load();
    if (pauseAll != nullptr)
        pauseAll(pause);
}

void MoviePause::ResetAll()
{
    ResetAllFunc resetAll = s_ResetAll.load();
    if (resetAll != nullptr)
        resetAll();
}
