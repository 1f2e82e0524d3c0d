#include "Engine/Core/Thread.h"
#include "Engine/Data/Registry.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Memory/MemoryRegistry.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/Support/UnexpectedAssert.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

// Managers and singletons live until the program ends, as on the console: leak reports would only
// list them.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
// QM_HEAP_GROWTH=<bytes> names each test after which the program's "Engine" heap (or the heap named
// by QM_HEAP_GROWTH_HEAP) holds that much more than before it, or has a smaller largest free block:
// what a whole-binary run loses test by test, and what parts the heap's free space.
class HeapGrowthListener : public testing::EmptyTestEventListener
{
public:
    HeapGrowthListener(long threshold, const char* pHeap) : m_Threshold(threshold), m_Heap(pHeap) {}

    void OnTestStart(const testing::TestInfo&) override { Measure(&m_Before, &m_LargestBefore); }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        unsigned int used = 0, largest = 0;
        Measure(&used, &largest);
        long grown = (long)used - (long)m_Before;
        if (grown >= m_Threshold || largest < m_LargestBefore)
            printf("heap growth: %s.%s +%ld bytes in \"%s\" (%u used, largest free block %u, was %u)\n",
                   info.test_suite_name(), info.name(), grown, m_Heap.c_str(), used, largest, m_LargestBefore);
    }

private:
    void Measure(unsigned int* pUsed, unsigned int* pLargest) const
    {
        *pUsed = *pLargest = 0;
        Heap* pHeap = MemoryManager::Instance()->GetHeap(m_Heap.c_str());
        if (pHeap == nullptr)
            return;
        Heap::Stats stats;
        pHeap->GetStats(&stats);
        *pUsed = pHeap->GetSizeUsed();
        *pLargest = stats.m_SizeLargestFreeBlock;
    }

    long         m_Threshold;
    std::string  m_Heap;
    unsigned int m_Before = 0;
    unsigned int m_LargestBefore = 0;
};

// Each test starts under the hook that fails it on an unexpected assert, whatever the last one left.
class UnexpectedAssertListener : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo&) override { EndAssertCapture(); }
};

// QM_THREADED_SUITES=<file>, with the thread counter preloaded: each suite that started a thread is
// added to the file, a line each, for the thread-sanitizer step to run.
class ThreadedSuiteListener : public testing::EmptyTestEventListener
{
public:
    ThreadedSuiteListener(const char* pPath, unsigned long (*pStarted)()) : m_Path(pPath), m_pStarted(pStarted) {}

    void OnTestSuiteStart(const testing::TestSuite&) override { m_Before = m_pStarted(); }

    void OnTestSuiteEnd(const testing::TestSuite& suite) override
    {
        if (m_pStarted() == m_Before)
            return;
        std::string line = std::string(suite.name()) + "\n";
        int file = open(m_Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (file < 0 || write(file, line.data(), line.size()) != (ssize_t)line.size())
            fprintf(stderr, "cannot record threaded suite %s in %s\n", suite.name(), m_Path.c_str());
        if (file >= 0)
            close(file);
    }

private:
    std::string   m_Path;
    unsigned long (*m_pStarted)();
    unsigned long m_Before = 0;
};
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new UnexpectedAssertListener);
    if (const char* pGrowth = getenv("QM_HEAP_GROWTH"))
        testing::UnitTest::GetInstance()->listeners().Append(
            new HeapGrowthListener(atol(pGrowth), getenv("QM_HEAP_GROWTH_HEAP") != nullptr ? getenv("QM_HEAP_GROWTH_HEAP") : "Engine"));
    if (const char* pThreaded = getenv("QM_THREADED_SUITES"))
    {
        auto pStarted = (unsigned long (*)())dlsym(RTLD_DEFAULT, "QmThreadsStarted");
        if (pStarted == nullptr)
        {
            fprintf(stderr, "QM_THREADED_SUITES needs the thread counter preloaded\n");
            return 2;
        }
        testing::UnitTest::GetInstance()->listeners().Append(new ThreadedSuiteListener(pThreaded, pStarted));
    }
    // No test reaches the user's own flash folder.
    TestScratch::UseProcessNand();
    // The heap table is read once per process: read it from the demo disc, as the program does, so
    // that a test starting an engine without the disc first does not leave every later test without
    // the program's heaps.
    DVDHostSetRoot(QM_DISC_DIR);
    MemoryManager::SetHeapTableReader(ReadMemoryRegistryHeaps);
    MemoryManager::Instance()->Initialize();
    DVDHostSetRoot(nullptr);
    // The program's settings file names the font of the text the engine draws itself. Suites that
    // build debug pages without an engine find the setting without a value, so the pages have no
    // text; an engine started later reads the file and gives it one.
    Registry::Instance()->AllocHandle("Debug\\Console", "Font");
    // From here a failed check that no test captures fails the test that raised it.
    EndAssertCapture();
    int result = RUN_ALL_TESTS();
    SetAssertCaptureHook(nullptr);
    return result;
}
