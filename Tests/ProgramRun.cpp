/*
 * Starts the program in a child process, gathers what it prints through a pipe and offers helpers
 * to search that text. RunProgram does the process work; RunDemo and RunOnFlash write the input
 * script, build the argument list and pass it on. RunDemo deletes its folder once the program has
 * ended, while RunOnFlash leaves everything in the caller's folders for the next run.
 */
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Matches don't overlap: "aa" is found twice in "aaaa". An empty text counts as 0; without that
// check the search would stay at the same offset forever.
size_t ProgramRun::Count(const std::string& text) const
{
    size_t count = 0;
    for (size_t at = output.find(text); !text.empty() && at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

// Takes the last "Ran " in the output and reads the digits after it, so "Ran 120 frames" gives 120
// and earlier lines with the same word don't matter.
long ProgramRun::FramesRun() const
{
    size_t at = output.rfind("Ran ");
    if (at == std::string::npos)
        return -1;
    return strtol(output.c_str() + at + 4, nullptr, 10);
}

// A variable that is set but empty counts as not set. The pointer may lead into the environment,
// so callers must not free it.
const char* ProgramPath()
{
    const char* pProgram = getenv("QM_TEST_PROGRAM");
    return pProgram != nullptr && pProgram[0] != '\0' ? pProgram : QM_PROGRAM;
}

const char* ProgramDisc()
{
    const char* pDisc = getenv("QM_TEST_DISC");
    return pDisc != nullptr && pDisc[0] != '\0' ? pDisc : QM_DISC_DIR;
}

ProgramRun RunProgram(std::vector<std::string> args, long fileLimit)
{
    // The one-process shuffled pass leaves these suites to processes of their own, by their name:
    // a demo run from any other suite would hold that pass up for its whole length.
    const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no suite to check. The failure is not fatal, so the program
    // still runs.
    if (pTest != nullptr && strstr(pTest->test_suite_name(), "Program") == nullptr)
        ADD_FAILURE() << "a test that starts the program belongs in a suite whose name holds \"Program\"";
    const std::string program = ProgramPath();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change from here until execv; the
    // closing null is what execv stops at.
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    ProgramRun run;
    int out[2];
    // Without a pipe the caller gets the default result: exit code -1 and no output.
    if (pipe(out) != 0)
        return run;
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0)
    {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        // Runs are bounded by their frames; this only keeps a hung program from holding the test
        // run, far beyond what a loaded machine needs.
        alarm(900);
        if (fileLimit >= 0)
        {
            // An ignored signal stays ignored across execv, so a write past the limit fails with
            // an error the program can handle instead of killing it. The limit doesn't touch the
            // pipe.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {(rlim_t)fileLimit, (rlim_t)fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        // Reached when execv fails. _exit leaves out the exit handlers inherited from the test
        // process.
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // output.
    close(out[1]);
    char chunk[4096];
    ssize_t got;
    // The output is drained before the wait: a program blocked on a full pipe would never exit,
    // and both sides would hang.
    while ((got = read(out[0], chunk, sizeof(chunk))) > 0)
        run.output.append(chunk, (size_t)got);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The folder is gone on return, so a test can judge the run by its output but not by files written
// there.
ProgramRun RunDemo(unsigned frames, const std::string& inputScript, std::vector<std::string> extraArgs)
{
    std::string dir = TestScratch::MakeDir("demo-");
    std::string nand = dir + "/nand";
    mkdir(nand.c_str(), 0700);
    std::vector<std::string> args = {"--disc", ProgramDisc(), "--nand", nand, "--headless", "--assert", "continue", "--fixed-step",
                                     "--frames", std::to_string(frames)};
    if (!inputScript.empty())
    {
        std::string script = dir + "/input.txt";
        FILE* pFile = fopen(script.c_str(), "w");
        if (pFile != nullptr)
        {
            fputs(inputScript.c_str(), pFile);
            fclose(pFile);
        }
        args.push_back("--input");
        args.push_back(script);
    }
    for (std::string& arg : extraArgs)
        args.push_back(arg);
    ProgramRun run = RunProgram(args);
    TestScratch::RemoveTree(dir);
    return run;
}

ProgramRun RunOnFlash(const std::string& nand, unsigned frames, const std::string& script, const std::string& dir)
{
    // The name holds the frame count, so a second run of the same length in the same folder
    // overwrites the first one's script.
    std::string input = dir + "/input-" + std::to_string(frames) + ".txt";
    FILE*       pFile = fopen(input.c_str(), "w");
    if (pFile != nullptr)
    {
        fputs(script.c_str(), pFile);
        fclose(pFile);
    }
    return RunProgram({"--disc", ProgramDisc(), "--nand", nand, "--headless", "--assert", "continue", "--fixed-step", "--frames",
                       std::to_string(frames), "--startup", "UI_FrontEnd", "--input", input});
}

// The search resumes one character after the start of the last match, so a text listed twice must
// appear twice, while neighbours may overlap: "ab" then "b" passes on "ab". A failure ends this
// helper but not the calling test.
void ExpectInOrder(const ProgramRun& run, std::initializer_list<const char*> texts)
{
    size_t at = 0;
    for (const char* pText : texts)
    {
        size_t found = run.output.find(pText, at);
        ASSERT_NE(std::string::npos, found) << "missing after offset " << at << ": " << pText << "\n" << run.output;
        at = found + 1;
    }
}

// An empty file gives an empty string, which keeps it apart from a missing one.
std::string ReadText(const std::string& path)
{
    std::string text;
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return "<missing>";
    char chunk[256];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        text.append(chunk, got);
    fclose(pFile);
    return text;
}
