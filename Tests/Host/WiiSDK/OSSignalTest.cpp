#include "Host/WiiSDK/OSHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

    // The test binary started afresh to run the test pTest alone, with env pVariable holding its
    // ends of the output and note pipes and the descriptor `more`. A plain fork will not do where
    // the test process has other threads (the one-process pass): the thread sanitizer then ignores
    // most of the child's calls and ends a child that starts a thread, as the button watch does.
    void StartFresh(const char* pTest, const char* pVariable, int more)
    {
        int out[2], note[2];
        ASSERT_EQ(0, pipe(out));
        ASSERT_EQ(0, pipe(note));
        // Everything the child needs is made before the fork: after it, only calls that are safe
        // in a forked copy of a threaded process.
        std::string filter = std::string("--gtest_filter=") + pTest;
        std::string value = std::string(pVariable) + "=" + std::to_string(out[1]) + " " + std::to_string(note[1]) +
                            " " + std::to_string(more);
        std::vector<char*> env;
        for (char** p = environ; *p != nullptr; ++p)
            if (strncmp(*p, pVariable, strlen(pVariable)) != 0 || (*p)[strlen(pVariable)] != '=')
                env.push_back(*p);
        env.push_back(&value[0]);
        env.push_back(nullptr);
        char  program[] = "/proc/self/exe";
        char* argv[] = {program, &filter[0], nullptr};
        fflush(stdout);
        fflush(stderr);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            // Until the child takes its pipe, its start-up says nothing the test reads.
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(out[0]);
            close(note[0]);
            execve(program, argv, env.data());
            _exit(97);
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

const char kBlockedProgramVariable[] = "QM_OS_SIGNAL_BLOCKED_CHILD";

} // namespace

// A first SIGTERM or SIGINT presses the power button; when the program does not stop (here it
// is blocked in a read that never returns), a second one ends it at once.
TEST(OSSignalTest, ASecondPowerSignalEndsTheProgramWhateverItIsDoing)
{
    // Started afresh by the test (below) to play the program, with the ends of its pipes.
    if (const char* pChild = getenv(kBlockedProgramVariable))
    {
        int output = -1, notes = -1, never = -1;
        if (sscanf(pChild, "%d %d %d", &output, &notes, &never) != 3)
            _exit(96);
        fflush(stdout);
        fflush(stderr);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        close(output);
        OSHostHandleButtonSignals();
        (void)!write(notes, "R", 1);
        while (!OSHostIsPowerButtonPressed())
            usleep(1000);
        (void)!write(notes, "P", 1);
        char byte;
        // A read from a pipe whose writer never writes, like a script from a FIFO.
        while (read(never, &byte, 1) != 0)
        {
        }
        _exit(99);
    }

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
        child.StartFresh("OSSignalTest.ASecondPowerSignalEndsTheProgramWhateverItIsDoing", kBlockedProgramVariable,
                         never[0]);
        close(never[0]);
        // The child's start-up under a sanitizer on a busy machine can take seconds.
        ASSERT_EQ('R', child.NextNote(60000));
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
        kill(getpid(), SIGHUP);
        kill(getpid(), SIGTERM);
        for (int waited = 0; !OSHostIsPowerButtonPressed() && waited < 10000; ++waited)
            usleep(1000);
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
        kill(getpid(), SIGHUP);
        for (int waited = 0; !OSHostIsResetButtonPressed() && waited < 10000; ++waited)
            usleep(1000);
        char state = (char)('0' + OSHostIsResetButtonPressed() * 2 + OSHostIsPowerButtonPressed());
        (void)!write(notes, &state, 1);
        _exit(0);
    });
    EXPECT_EQ('2', child.NextNote(10000));
    EXPECT_EQ(0, child.Finish(10000));
}
