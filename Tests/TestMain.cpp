#include "Engine/Core/Thread.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

// Managers and singletons live until the program ends, as on the console: leak reports would only
// list them.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    testing::InitGoogleTest(&argc, argv);
    // No test reaches the user's own flash folder.
    TestScratch::UseProcessNand();
    return RUN_ALL_TESTS();
}
