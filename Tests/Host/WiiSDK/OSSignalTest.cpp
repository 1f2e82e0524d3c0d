#include "Host/WiiSDK/OSHost.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
// A child process that plays the program: its error output comes back through a pipe.
struct Child
{
    pid_t       pid = -1;
    int         output = -1;   // the child's stdout and stderr
    int         notes = -1;    // single bytes the child sends as it goes
    std::string text;

    template <typename Body>
    void Start(Body body)
    {
        int out[2], note[2];
        ASSERT_EQ(0, pipe(out));
        ASSERT_EQ(0, pipe(note));
        fflush(stdout);
        fflush(stderr);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(note[0]);
            body(note[1]);
            _exit(99);
        }
        close(out[1]);
        close(note[1]);
        output = out[0];
        notes = note[0];
    }

    // The next note, or 0 when none came within the time.
    char NextNote(int milliseconds)
    {
        pollfd wait = {notes, POLLIN, 0};
        char note = 0;
        if (poll(&wait, 1, milliseconds) == 1 && read(notes, &note, 1) == 1)
            return note;
        return 0;
    }

    bool IsRunning()
    {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }

    // The exit status; a child still running after the time is killed and reported as -1.
    int Finish(int milliseconds)
    {
        int status = 0;
        int result = -1;
        for (int waited = 0; result == -1 && waited <= milliseconds; waited += 5)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            else
            {
                struct timespec step = {0, 5 * 1000 * 1000};
                nanosleep(&step, nullptr);
            }
        }
        if (result == -1)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        char chunk[256];
        ssize_t got;
        while ((got = read(output, chunk, sizeof(chunk))) > 0)
            text.append(chunk, (size_t)got);
        close(output);
        close(notes);
        return result;
    }
};
} // namespace

// A first SIGTERM or SIGINT presses the power button; when the program does not stop (here it
// is blocked in a read that never returns), a second one ends it at once.
TEST(OSSignalTest, ASecondPowerSignalEndsTheProgramWhateverItIsDoing)
{
    struct Case { int first, second; const char* pLine; };
    const Case cases[] = {
        {SIGTERM, SIGTERM, "quillmoth: SIGTERM again: stopping at once\n"},
        {SIGINT, SIGINT, "quillmoth: SIGINT again: stopping at once\n"},
        {SIGINT, SIGTERM, "quillmoth: SIGTERM again: stopping at once\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pLine);
        int never[2];
        ASSERT_EQ(0, pipe(never));
        Child child;
        child.Start([&](int notes) {
            OSHostHandleButtonSignals();
            (void)!write(notes, "R", 1);
            while (!OSHostIsPowerButtonPressed())
                usleep(1000);
            (void)!write(notes, "P", 1);
            char byte;
            close(never[1]);
            // A read from a pipe whose writer never writes, like a script from a FIFO.
            while (read(never[0], &byte, 1) != 0)
            {
            }
        });
        close(never[0]);
        ASSERT_EQ('R', child.NextNote(10000));
        kill(child.pid, c.first);
        EXPECT_EQ('P', child.NextNote(10000));
        usleep(50 * 1000);
        EXPECT_TRUE(child.IsRunning());
        kill(child.pid, c.second);
        EXPECT_EQ(128 + c.second, child.Finish(10000));
        EXPECT_EQ(c.pLine, child.text);
        close(never[1]);
    }
}

// A SIGTERM that comes while a reset is being handled powers the console off; the restart does
// not drop it.
TEST(OSSignalTest, APowerRequestIsNotLostToARestart)
{
    Child child;
    child.Start([](int) {
        // Were the program started again, it would run no test and say so.
        static char pProgram[] = "QmTests";
        static char pFilter[] = "--gtest_filter=NoTestIsNamedThis";
        static char* argv[] = {pProgram, pFilter, nullptr};
        OSHostSetCommandLine(2, argv);
        OSHostHandleButtonSignals();
        raise(SIGHUP);
        raise(SIGTERM);
        OSRestart(0);
    });
    EXPECT_EQ(0, child.Finish(20000));
    EXPECT_EQ("quillmoth: power button pressed during a reset: powering off\n", child.text);
}

TEST(OSSignalTest, SIGHUPPressesTheResetButtonOnly)
{
    Child child;
    child.Start([](int notes) {
        OSHostHandleButtonSignals();
        raise(SIGHUP);
        char state = (char)('0' + OSHostIsResetButtonPressed() * 2 + OSHostIsPowerButtonPressed());
        (void)!write(notes, &state, 1);
        _exit(0);
    });
    EXPECT_EQ('2', child.NextNote(10000));
    EXPECT_EQ(0, child.Finish(10000));
}
