#include "Engine/Core/Thread.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Memory/MemoryRegistry.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

// Managers and singletons live until the program ends, as on the console: leak reports would only
// list them.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
// QM_HEAP_GROWTH=<bytes> names each test after which the program's "Engine" heap holds that much
// more than before it: what a whole-binary run loses test by test.
class HeapGrowthListener : public testing::EmptyTestEventListener
{
public:
    explicit HeapGrowthListener(long threshold) : m_Threshold(threshold) {}

    void OnTestStart(const testing::TestInfo&) override { m_Before = Used(); }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        long grown = (long)Used() - (long)m_Before;
        if (grown >= m_Threshold)
            printf("heap growth: %s.%s +%ld bytes in \"Engine\" (%u used)\n", info.test_suite_name(), info.name(), grown,
                   Used());
    }

private:
    static unsigned int Used()
    {
        Heap* pEngine = MemoryManager::Instance()->GetHeap("Engine");
        return pEngine != nullptr ? pEngine->GetSizeUsed() : 0;
    }

    long         m_Threshold;
    unsigned int m_Before = 0;
};
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    testing::InitGoogleTest(&argc, argv);
    if (const char* pGrowth = getenv("QM_HEAP_GROWTH"))
        testing::UnitTest::GetInstance()->listeners().Append(new HeapGrowthListener(atol(pGrowth)));
    // No test reaches the user's own flash folder.
    TestScratch::UseProcessNand();
    // The heap table is read once per process: read it from the demo disc, as the program does, so
    // that a test starting an engine without the disc first does not leave every later test without
    // the program's heaps.
    DVDHostSetRoot(QM_DISC_DIR);
    MemoryManager::SetHeapTableReader(ReadMemoryRegistryHeaps);
    MemoryManager::Instance()->Initialize();
    DVDHostSetRoot(nullptr);
    return RUN_ALL_TESTS();
}
