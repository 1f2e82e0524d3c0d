#include "Engine/Core/Thread.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Memory/MemoryRegistry.h"
#include "Host/WiiSDK/DVDHost.h"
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
    if (const char* pGrowth = getenv("QM_HEAP_GROWTH"))
        testing::UnitTest::GetInstance()->listeners().Append(new HeapGrowthListener(atol(pGrowth)));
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
    return RUN_ALL_TESTS();
}
