// Runs the program as a player starts it, in a process of its own, and hands back what it printed,
// so a test can ask the running engine what happened.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct ProgramRun
{
    int         exitCode = -1;   // -1 when killed by a signal
    std::string output;          // stdout and stderr together

    // How many times text appears in the output.
    size_t Count(const std::string& text) const;
    bool   Has(const std::string& text) const { return output.find(text) != std::string::npos; }
    // The number of frames of the run's "Ran N frames" line, or -1 when there is none.
    long   FramesRun() const;
};

// The program the tests start and the disc it plays: this build's own, unless QM_TEST_PROGRAM and
// QM_TEST_DISC name another build's (the sanitizer tests run the optimised program, which keeps its
// asserts, so that demo runs take seconds rather than minutes).
const char* ProgramPath();
const char* ProgramDisc();

// Runs the program with the given arguments; fileLimit caps the size of every file it writes.
// Only tests of a suite whose name holds "Program" may start it: they run apart from the one-process
// shuffled pass, since all they do in the test's process is wait for the program's.
ProgramRun RunProgram(std::vector<std::string> args, long fileLimit = -1);

// The usual headless run on the demo disc: a flash folder of its own, the asserts continued, the
// power button after the frames given, and the remote played by the script text (none when empty).
// Frames take fixed steps of game time, on which the script counts its seconds too, so that a run
// plays the same on a loaded machine. Extra arguments follow.
ProgramRun RunDemo(unsigned frames, const std::string& inputScript = std::string(),
                   std::vector<std::string> extraArgs = {});

// A headless run from the front end on the flash folder nand, kept by the caller across runs: the
// asserts continued, fixed steps, the power button after the frames given, the remote played by the
// script text (written into dir).
ProgramRun RunOnFlash(const std::string& nand, unsigned frames, const std::string& script, const std::string& dir);

// Each text appears, in this order, in the run's output; a failure names the first one missing.
void ExpectInOrder(const ProgramRun& run, std::initializer_list<const char*> texts);

// The whole text of a file, or "<missing>" (also for tests that check what a program wrote).
std::string ReadText(const std::string& path);
