// Where the console's screens (the HOME-button menu, the disc-error screen) pause, reset and resume
// every playing movie. The movie player registers its calls here; until it does, these do nothing.
#pragma once

class MoviePause
{
public:
    typedef void (*PauseAllFunc)(int pause);
    typedef void (*ResetAllFunc)();

    static void SetHooks(PauseAllFunc pauseAll, ResetAllFunc resetAll);
    static void PauseAll(int pause);
    static void ResetAll();
};
