#include "Engine/Core/Profiler.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/Registry.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Memory/MemoryRegistry.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/Support/UnexpectedAssert.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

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
// what a whole-binary run loses test by test, and what parts the heap's free space. With
// QM_HEAP_GROWTH_SITES set it lists, for each, where the blocks it left were allocated (it walks
// every signature twice a test: for a few suites, not a whole run).
class HeapGrowthListener : public testing::EmptyTestEventListener
{
public:
    HeapGrowthListener(long threshold, const char* pHeap, int sites) : m_Threshold(threshold), m_Heap(pHeap), m_Sites(sites) {}

    void OnTestStart(const testing::TestInfo&) override
    {
        Measure(&m_Before, &m_LargestBefore);
        if (m_Sites)
            LiveBlocks(&m_BlocksBefore);
    }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        unsigned int used = 0, largest = 0;
        Measure(&used, &largest);
        long grown = (long)used - (long)m_Before;
        if (grown >= m_Threshold || largest < m_LargestBefore)
        {
            printf("heap growth: %s.%s +%ld bytes in \"%s\" (%u used, largest free block %u, was %u)\n",
                   info.test_suite_name(), info.name(), grown, m_Heap.c_str(), used, largest, m_LargestBefore);
            if (m_Sites)
                PrintNewSites();
        }
    }

private:
    struct Block
    {
        uint32_t    m_AllocID;
        uintptr_t   m_Offset;
        uint32_t    m_Size;
        const char* m_pFile;
        int         m_Line;
    };

    // The heap's live blocks, by identifier. Walked with the signatures held still, into room taken
    // before, off the engine's heaps.
    void LiveBlocks(std::vector<Block>* pBlocks) const
    {
        MemoryManager* pManager = MemoryManager::Instance();
        Heap* pHeap = pManager->GetHeap(m_Heap.c_str());
        AllocationScope host(pManager->GetHostHeap());
        pBlocks->clear();
        pBlocks->reserve(MemoryManager::AllocSig_GetMaxSigs());
        if (pHeap == nullptr)
            return;
        pManager->Lock();
        pManager->AllocSig_EnumReset();
        while (MemoryManager::AllocSig* pSig = pManager->AllocSig_EnumNext())
            if (pSig->m_pActualHeap == pHeap && pBlocks->size() < pBlocks->capacity())
                pBlocks->push_back({pSig->m_AllocID, (uintptr_t)pSig->m_pMemory - pHeap->GetRangeStart(), pSig->m_ActualSize,
                                    pSig->m_pFile, pSig->m_Line});
        pManager->Unlock();
        std::sort(pBlocks->begin(), pBlocks->end(), [](const Block& a, const Block& b) { return a.m_AllocID < b.m_AllocID; });
    }

    // What the test left live in the heap, by the place that allocated it: bytes, blocks and the
    // lowest and highest offset in the heap (a block left in the middle parts the free space).
    void PrintNewSites() const
    {
        AllocationScope host(MemoryManager::Instance()->GetHostHeap());
        std::vector<Block> after;
        LiveBlocks(&after);
        struct Site
        {
            uint64_t  m_Bytes = 0;
            uint32_t  m_Blocks = 0;
            uintptr_t m_Lowest = ~(uintptr_t)0, m_Highest = 0;
        };
        std::map<std::string, Site> sites;
        for (const Block& block : after)
        {
            if (std::binary_search(m_BlocksBefore.begin(), m_BlocksBefore.end(), block,
                                   [](const Block& a, const Block& b) { return a.m_AllocID < b.m_AllocID; }))
                continue;
            Site& site = sites[std::string(block.m_pFile != nullptr ? block.m_pFile : "(null)") + ":" + std::to_string(block.m_Line)];
            site.m_Bytes += block.m_Size;
            ++site.m_Blocks;
            site.m_Lowest = std::min(site.m_Lowest, block.m_Offset);
            site.m_Highest = std::max(site.m_Highest, block.m_Offset);
        }
        std::vector<std::pair<std::string, Site>> sorted(sites.begin(), sites.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.m_Bytes > b.second.m_Bytes; });
        for (size_t i = 0; i < sorted.size() && i < 25; ++i)
            printf("    left: %8llu bytes %6u blocks at 0x%06lx..0x%06lx  %s\n", (unsigned long long)sorted[i].second.m_Bytes,
                   sorted[i].second.m_Blocks, (unsigned long)sorted[i].second.m_Lowest, (unsigned long)sorted[i].second.m_Highest,
                   sorted[i].first.c_str());
    }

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
    int          m_Sites;
    std::vector<Block> m_BlocksBefore;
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
            new HeapGrowthListener(atol(pGrowth), getenv("QM_HEAP_GROWTH_HEAP") != nullptr ? getenv("QM_HEAP_GROWTH_HEAP") : "Engine",
                                   getenv("QM_HEAP_GROWTH_SITES") != nullptr));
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
    // The profiler comes next, as at the program's start: its buffers last the run, at the start of
    // "Debug", rather than wherever the first engine start of a run finds room.
    Profiler::Instance()->Initialize();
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
