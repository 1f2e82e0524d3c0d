#include "Engine/Thread.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
