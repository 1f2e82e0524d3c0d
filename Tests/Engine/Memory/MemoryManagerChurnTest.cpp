/*
 * Stresses two heaps of one memory manager from four threads while the test thread keeps
 * validating all of them. Each worker fills its blocks with a known byte and checks those bytes
 * before every resize and free and after each successful resize, so a block overwritten by another
 * shows up as a mismatch. Workers report only through two atomic counters, which the test reads
 * once every thread is done. By then each worker has freed all it held, so the closing checks can
 * expect heaps with nothing left in them.
 */
#include "Engine/Memory/MemoryManager.h"

#include "Engine/Core/Thread.h"
#include "Tests/Engine/Memory/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string.h>
#include <vector>

namespace
{
struct Live
{
    unsigned char* pMemory;
    unsigned long  size;
    unsigned char  fill;
};

// Allocates, grows, shrinks and frees blocks of many sizes in its own heap, checking that every
// block keeps the bytes it was given.
class ChurnThread : public Thread
{
public:
    ChurnThread(MemoryManager* pManager, Heap* pHeap, unsigned seed, int operations)
        : m_pManager(pManager), m_pHeap(pHeap), m_Random(seed), m_Operations(operations)
    {
    }
    std::atomic<int> corrupted{0};
    std::atomic<int> failed{0};

protected:
    void OnThreadRun() override
    {
        // Malloc below names no heap, so the push has to come first; the pop at the end balances
        // it on the same thread.
        m_pManager->PushHeap(m_pHeap);
        Live live[128];
        int count = 0;
        for (int i = 0; i < m_Operations; ++i)
        {
            unsigned choice = m_Random() % 10;
            // An empty table forces an allocation, which also keeps the modulo by count below from
            // dividing by zero. With a full table, choices 0 to 4 fall through to the resize
            // branch.
            if (count < 128 && (choice < 5 || count == 0))
            {
                Live& block = live[count];
                block.size = RandomSize();
                // Setting the low bit keeps the fill from being 0, so zeroed memory counts as
                // damage.
                block.fill = (unsigned char)(m_Random() | 1);
                block.pMemory = static_cast<unsigned char*>(m_pManager->Malloc(block.size, __FILE__, __LINE__, nullptr));
                if (block.pMemory == nullptr)
                {
                    ++failed;
                    continue;
                }
                memset(block.pMemory, block.fill, block.size);
                ++count;
            }
            else if (choice < 7)
            {
                Live& block = live[m_Random() % count];
                Check(block, block.size);
                unsigned long size = RandomSize();
                unsigned char* pNew = static_cast<unsigned char*>(m_pManager->Realloc(block.pMemory, size, __FILE__, __LINE__, nullptr));
                if (pNew == nullptr)
                {
                    // The entry keeps its old pointer and size, so the old block is still checked
                    // and freed later.
                    ++failed;
                    continue;
                }
                // Only the bytes common to both sizes must survive: 100 grown to 300, or 300 cut
                // to 100, checks 100. Check ignores the size member, hence the 0.
                Check({pNew, 0, block.fill}, size < block.size ? size : block.size);
                block.pMemory = pNew;
                block.size = size;
                memset(block.pMemory, block.fill, block.size);
            }
            else
            {
                int index = (int)(m_Random() % count);
                Check(live[index], live[index].size);
                m_pManager->Free(live[index].pMemory);
                // The last entry fills the hole, so the live blocks stay in the first count slots.
                live[index] = live[--count];
            }
        }
        while (count > 0)
        {
            Check(live[count - 1], live[count - 1].size);
            m_pManager->Free(live[--count].pMemory);
        }
        m_pManager->PopHeap();
    }

private:
    unsigned long RandomSize()
    {
        // Of 20 kinds, 12 give 1 to 128 bytes, 7 give 129 to 4128 and one gives 4096 to 32095;
        // never zero.
        unsigned kind = m_Random() % 20;
        if (kind < 12)
            return 1 + m_Random() % 128;
        if (kind < 19)
            return 129 + m_Random() % 4000;
        return 4096 + m_Random() % 28000;
    }
    void Check(const Live& block, unsigned long size)
    {
        for (unsigned long i = 0; i < size; ++i)
        {
            if (block.pMemory[i] != block.fill)
            {
                // Counts once per failed check, not per bad byte.
                ++corrupted;
                return;
            }
        }
    }

    MemoryManager* m_pManager;
    Heap*          m_pHeap;
    std::mt19937   m_Random;
    int            m_Operations;
};
} // namespace

TEST(MemoryManagerChurnTest, HeapsStayValidUnderSeededChurnOnSeveralThreads)
{
    AssertLog log;
    const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 4 << 20, AllocatorType_BestFit, 2000, 2000, 500),
                                 MakeHeapDesc("Debug", 2, 4 << 20, AllocatorType_FirstFit)};
    MemoryManager manager(builtIn, 2, 20000);
    const HeapDesc table[2] = {MakeHeapDesc("Overflow", 2, 2 << 20, AllocatorType_FirstFit, 500, 500),
                               MakeHeapDesc("Lua", 2, 2 << 20, AllocatorType_FirstFit, 300, 0, 300)};
    manager.InitializeFromTable(table, 2);
    // Threads 0 and 2 share one heap, 1 and 3 the other, so each heap sees two threads at once.
    Heap* pHeaps[4] = {manager.GetHeap("Engine"), manager.GetHeap("Lua"), manager.GetHeap("Engine"), manager.GetHeap("Lua")};

    std::vector<std::unique_ptr<ChurnThread>> threads;
    for (unsigned i = 0; i < 4; ++i)
        threads.emplace_back(new ChurnThread(&manager, pHeaps[i], 1234 + i, 6000));
    for (auto& pThread : threads)
        pThread->Start(0);
    int validations = 0;
    int invalid = 0;
    bool running = true;
    while (running)
    {
        invalid += manager.ValidateHeaps() ? 0 : 1;
        ++validations;
        running = false;
        for (auto& pThread : threads)
            running = running || !pThread->IsDone();
    }
    EXPECT_EQ(0, invalid) << "of " << validations << " validations";
    for (auto& pThread : threads)
    {
        EXPECT_EQ(0, pThread->corrupted.load());
        EXPECT_EQ(0, pThread->failed.load());
    }
    // The last pass in the loop may have run before the final thread ended, so the settled heaps
    // are validated again.
    EXPECT_EQ(1, manager.ValidateHeaps());
    EXPECT_EQ(0, AssertLog::Count());
    manager.AllocSig_EnumReset();
    EXPECT_EQ(nullptr, manager.AllocSig_EnumNext());
    for (unsigned i = 0; i < manager.GetNumHeaps(); ++i)
    {
        Heap* pHeap = manager.GetHeap((int)i);
        Heap::Stats stats;
        pHeap->Lock();
        pHeap->GetStats(&stats);
        pHeap->Unlock();
        EXPECT_EQ(1u, stats.m_NumFreeBlocks) << pHeap->GetName();   // everything merged back
    }
}
