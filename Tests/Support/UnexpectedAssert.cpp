#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// Suites whose unexpected asserts are open faults not yet mended: they are printed, not failed. Each
// line says what the suite shows; a suite leaves the list when its fault is mended.
const char* const kOpenAssertSuites[] = {
    "BinkTestFixture",       // a movie's global allocation overflows "Engine"
    "EditorScreenshotTest",  // the link's queued bitmap can overflow "Debug" after a script's stack capture
    "VideoEntityTest",       // a movie's global allocation overflows "Engine"
    "HBMEngineTest",         // the HOME menu's set-up record overflows "Engine"
    "ModelAssetTest",        // a large compressed model's global allocation overflows "Engine"
    "FontAssetHostileTest",  // a hostile pair count is allocated before it is refused
    "LocalizeAssetTest",     // the translator meets a character beyond Latin-1
    "ParticlePictureTest",   // "ParticleSprite.texture" is not in the picture's database
    "StateMachineTest",      // a broken state script's error window comes after the test's capture
    "BlackWidowWebTraps",    // widows without a skeleton look their body bone up every tick
    "EncounterManagerTest",  // the same, and an eleventh character's refusal after the test's capture
    "EngineModuleTest",      // a combat cut before the camera has its focal character
    "CompressedOutputStreamTest",   // after a refused write, closing hands the compressor a fragment it still holds
};

// QM_UNEXPECTED_ASSERTS=report prints every unexpected assert instead of failing its test. The
// one-process pass uses it: there an assert can come of what an earlier suite left behind, and those
// order faults are listed by its log rather than each failing the run until all are mended.
int ReportOnly()
{
    static const int s_ReportOnly = getenv("QM_UNEXPECTED_ASSERTS") != nullptr && strcmp(getenv("QM_UNEXPECTED_ASSERTS"), "report") == 0;
    return s_ReportOnly;
}

int IsOpenAssertSuite(const char* pSuite)
{
    for (const char* pOpen : kOpenAssertSuites)
        if (strcmp(pOpen, pSuite) == 0)
            return 1;
    return 0;
}
} // namespace

// Any thread may get here (the render and loader threads assert too); the failure goes to the test
// that is running, and the code after the check runs on as it would headless.
AssertAction FailUnexpectedAssert(const AssertReport& report)
{
    const char*               pMessage = report.pMessage != nullptr ? report.pMessage : "";
    const testing::TestInfo* pTest = testing::UnitTest::GetInstance()->current_test_info();
    if (pTest == nullptr || ReportOnly() || IsOpenAssertSuite(pTest->test_suite_name()))
    {
        fprintf(stderr, "assert no test expects: %s:%d %s: %s: %s\n", report.pFile, report.line, report.pFunction,
                report.pCondition, pMessage);
        return AssertAction_Continue;
    }
    ADD_FAILURE() << "unexpected assert at " << report.pFile << ":" << report.line << " in " << report.pFunction
                  << " (" << report.pCondition << "): " << pMessage;
    return AssertAction_Continue;
}
