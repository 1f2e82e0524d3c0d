#include "Engine/Memory/MemoryManager.h"

#include "Engine/Core/Thread.h"
#include "Host/HostLibraryCall.h"
#include "Host/HostMemoryCheck.h"
#include "Host/WiiSDK/OS.h"
#include "Tests/Engine/Core/FunctionThread.h"
#include "Tests/Engine/Memory/MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

namespace
{

void RunOnEngineThread(std::function<void()> function)
{
    FunctionThread thread(std::move(function));
    thread.RunToEnd();
}

// These tests follow blocks through the heaps' own ways of reuse, which the sanitizer build's
// holding of freed blocks would hide.
void ReuseFreedBlocksAtOnce(MemoryManager* pManager, int atOnce = 1)
{
    for (unsigned int i = 0; i < pManager->GetNumHeaps(); ++i)
        pManager->GetHeap((int)i)->SetHoldsFreedBlocks(!atOnce);
}

// A manager of small heaps: Engine 64 KiB (pools of 32 and 64), Debug 256 KiB, and from the heap
// table Overflow 128 KiB and Lua 96 KiB.
struct ManagerFixture : public testing::Test
{
    std::unique_ptr<MemoryManager> pManager;
    Heap* pEngine = nullptr;
    Heap* pDebug = nullptr;
    Heap* pOverflow = nullptr;
    Heap* pLua = nullptr;

    void Make(uint32_t maxSigs = 64)
    {
        const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 64 * 1024, AllocatorType_BestFit, 16, 16),
                                     MakeHeapDesc("Debug", 2, 256 * 1024, AllocatorType_FirstFit)};
        // The arenas take back only their last region: the old manager goes before the new one
        // carves its heaps.
        pManager.reset();
        pManager.reset(new MemoryManager(builtIn, 2, maxSigs));
        const HeapDesc table[2] = {MakeHeapDesc("Overflow", 2, 128 * 1024, AllocatorType_FirstFit),
                                   MakeHeapDesc("Lua", 2, 96 * 1024, AllocatorType_FirstFit)};
        pManager->InitializeFromTable(table, 2);
        pEngine = pManager->GetHeap("Engine");
        pDebug = pManager->GetHeap("Debug");
        pOverflow = pManager->GetHeap("Overflow");
        pLua = pManager->GetHeap("Lua");
        ReuseFreedBlocksAtOnce(pManager.get());
    }
    void SetUp() override { Make(); }

    MemoryManager::AllocSig* Newest()
    {
        pManager->AllocSig_EnumReset();
        return pManager->AllocSig_EnumNext();
    }
    // Blocks of the pool of blockSize that are in use, as the heap's statistics give them.
    unsigned int PoolBlocksInUse(Heap* pHeap, unsigned int blockSize)
    {
        Heap::Stats stats;
        pHeap->GetStats(&stats);
        for (int i = 0; i < stats.m_BlockAllocators_Count; ++i)
            if (stats.m_BlockAllocators[i].m_BlockSize == blockSize)
                return stats.m_BlockAllocators[i].m_BlockAllocCount;
        return ~0u;
    }
    std::vector<void*> LiveBlocks()
    {
        std::vector<void*> blocks;
        pManager->AllocSig_EnumReset();
        while (MemoryManager::AllocSig* pSig = pManager->AllocSig_EnumNext())
            blocks.push_back(pSig->m_pMemory);
        return blocks;
    }
};
} // namespace

TEST_F(ManagerFixture, HeapsAreFoundByNameIndexAndAddress)
{
    EXPECT_EQ(4u, pManager->GetNumHeaps());
    EXPECT_EQ(pEngine, pManager->GetHeap(0));
    EXPECT_EQ(0, pEngine->GetHeapID());
    EXPECT_EQ(3, pLua->GetHeapID());
    EXPECT_EQ(pOverflow, pManager->GetOverflowHeap());
    EXPECT_EQ(nullptr, pManager->GetHeap("engine"));
    void* pMemory = pManager->Malloc(1000, "here", 1, nullptr);
    EXPECT_EQ(pEngine, pManager->GetHeap(pMemory));
    pManager->Free(pMemory);
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

// Names come from callers' buffers as well as literals: a buffer that now holds another name
// finds that heap, and one that holds no heap's name finds none.
TEST_F(ManagerFixture, HeapsAreFoundByTheNameABufferHoldsNow)
{
    char name[16];
    const struct
    {
        const char* pText;
        Heap*       pExpected;
    } cases[] = {{"Engine", pEngine}, {"Engine", pEngine}, {"Lua", pLua}, {"Lu", nullptr}, {"Overflow", pOverflow}, {"Engine", pEngine}};
    for (const auto& c : cases)
    {
        strcpy(name, c.pText);
        EXPECT_EQ(c.pExpected, pManager->GetHeap(name)) << c.pText;
    }
}

// One thread allocates through two managers in turn: each keeps its own current heap, and a scope
// opened in one is not seen by the other.
TEST_F(ManagerFixture, CurrentHeapStaysWithItsManagerWhenAThreadUsesTwo)
{
    MemoryManager* pProgram = MemoryManager::Instance();
    Heap* pProgramCurrent = pProgram->GetCurrentHeap();
    pManager->PushHeap(pLua);
    void* pProgramBlock = pProgram->Malloc(40, "here", 1, nullptr);
    void* pLuaBlock = pManager->Malloc(40, "here", 2, nullptr);
    EXPECT_EQ(pProgramCurrent, pProgram->GetHeap(pProgramBlock));
    EXPECT_EQ(pLua, pManager->GetHeap(pLuaBlock));
    pManager->PopHeap();
    void* pEngineBlock = pManager->Malloc(40, "here", 3, nullptr);
    EXPECT_EQ(pEngine, pManager->GetHeap(pEngineBlock));
    pProgram->Free(pProgramBlock);
    pManager->Free(pLuaBlock);
    pManager->Free(pEngineBlock);
    EXPECT_EQ(nullptr, Newest());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

TEST_F(ManagerFixture, FallbackChainInOrder)
{
    struct Case
    {
        unsigned long size;
        bool          customLua;
        const char*   servedBy;   // null: no heap can serve it
        const char*   reports[3];
    };
    const Case cases[] = {
        {16 * 1024, false, "Engine", {}},
        {80 * 1024, true, "Lua", {}},
        {100 * 1024, false, "Overflow", {"Malloc from 'Engine' heap failed.\nhere:7\nSize Requested=102400"}},
        {100 * 1024, true, "Overflow", {"Malloc from 'Lua' heap failed."}},
        {200 * 1024, false, "Debug",
         {"Malloc from 'Engine' heap failed.", "Malloc from 'Overflow' heap failed.  Size Requested=204800"}},
        {400 * 1024, false, nullptr,
         {"Malloc from 'Engine' heap failed.", "Malloc from 'Overflow' heap failed.",
          "OUT OF MEMORY.\nMalloc from 'Debug' heap failed.  Size Requested=409600"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << (c.customLua ? " with Lua" : ""));
        AssertLog log;
        void* pMemory = pManager->Malloc(c.size, "here", 7, c.customLua ? pLua : nullptr);
        int expectedReports = 0;
        for (const char* pReport : c.reports)
        {
            if (pReport == nullptr)
                continue;
            EXPECT_EQ(pReport, AssertLog::At(expectedReports).substr(0, strlen(pReport)));
            ++expectedReports;
        }
        EXPECT_EQ(expectedReports, AssertLog::Count());
        if (c.servedBy == nullptr)
        {
            EXPECT_EQ(nullptr, pMemory);
            continue;
        }
        ASSERT_NE(nullptr, pMemory);
        EXPECT_STREQ(c.servedBy, pManager->GetHeap(pMemory)->GetName());
        MemoryManager::AllocSig* pSig = Newest();
        ASSERT_NE(nullptr, pSig);
        EXPECT_EQ(pMemory, pSig->m_pMemory);
        EXPECT_EQ(pEngine, pSig->m_pRequestedHeap);
        EXPECT_STREQ(c.servedBy, pSig->m_pActualHeap->GetName());
        pManager->Free(pMemory);
    }
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

TEST_F(ManagerFixture, OutOfMemoryIsReportedEveryTimeEvenAfterSkip)
{
    AssertLog log("OUT OF MEMORY");
    EXPECT_EQ(nullptr, pManager->Malloc(1 << 20, "here", 1, nullptr));
    EXPECT_EQ(nullptr, pManager->Malloc(1 << 20, "here", 2, nullptr));
    EXPECT_EQ(2, AssertLog::Count("OUT OF MEMORY."));
}

TEST_F(ManagerFixture, EngineThreadWithAnEmptyStackAllocatesFromOverflow)
{
    AssertLog log;
    void* pMemory = nullptr;
    RunOnEngineThread([&] { pMemory = pManager->Malloc(256, "here", 1, nullptr); });
    EXPECT_EQ(1, AssertLog::Count("GetCurrentHeap() was called when no valid heap is set."));
    EXPECT_EQ(pOverflow, pManager->GetHeap(pMemory));
    pManager->Free(pMemory);
}

TEST_F(ManagerFixture, ThreadOutsideTheEngineUsesTheCLibraryUntilItOpensAScope)
{
    AssertLog log;
    void* pHostBlock = nullptr;
    void* pScoped = nullptr;
    void* pAfterScope = nullptr;
    Heap* pHostHeap = nullptr;
    std::thread foreign([&] {
        pHostBlock = pManager->Malloc(300, "lib", 1, nullptr);
        pHostHeap = pManager->GetCurrentHeap();
        pManager->PushHeap(pLua);
        pScoped = pManager->Malloc(300, "lib", 2, nullptr);
        pManager->PopHeap();
        pAfterScope = pManager->Malloc(300, "lib", 3, nullptr);
    });
    foreign.join();
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(pManager->GetHostHeap(), pHostHeap);
    EXPECT_EQ(pManager->GetHostHeap(), pManager->GetHeap(pHostBlock));
    EXPECT_EQ(pManager->GetHostHeap(), pManager->GetHeap(pAfterScope));
    EXPECT_EQ(2u, pManager->Counter_GetHostAllocCount());
    EXPECT_EQ(MemoryManager::HOST_HEAP_ID, pHostHeap->GetHeapID());
    EXPECT_EQ(pLua, pManager->GetHeap(pScoped));
    pManager->Free(pHostBlock);   // the C library takes it back
    pManager->Free(pScoped);
    pManager->Free(pAfterScope);
    EXPECT_EQ(0, AssertLog::Count());
}

TEST_F(ManagerFixture, SeventeenthThreadIsReportedAndServedByOverflow)
{
    AssertLog log;
    // The constructing thread holds the first slot; fifteen more fill the table.
    for (int i = 0; i < 15; ++i)
    {
        RunOnEngineThread([&] {
            pManager->PushHeap(pLua);
            pManager->Free(pManager->Malloc(64, "here", 1, nullptr));
            pManager->PopHeap();
        });
    }
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(0u, pManager->Counter_GetRefusedThreadCount());
    void* pMemory = nullptr;
    RunOnEngineThread([&] {
        pManager->PushHeap(pLua);
        pMemory = pManager->Malloc(64, "here", 2, nullptr);
        pManager->PopHeap();
    });
    // The report's site is shared by every manager of the process and may have been switched off.
    EXPECT_LE(1u, pManager->Counter_GetRefusedThreadCount());
    EXPECT_EQ(0, AssertLog::Count("underflow"));
    EXPECT_EQ(pOverflow, pManager->GetHeap(pMemory));
    pManager->Free(pMemory);
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

TEST_F(ManagerFixture, StackOverflowIsRefusedAndThePopsStayPaired)
{
    AssertLog log;
    for (int i = 0; i < 16; ++i)
        pManager->PushHeap(pLua);
    EXPECT_EQ(1, AssertLog::Count("Memory Manager heap stack overflow"));
    EXPECT_EQ(16u, pManager->GetHeapStack()->m_StackDepth);
    for (int i = 0; i < 16; ++i)
        pManager->PopHeap();
    EXPECT_EQ(pEngine, pManager->GetCurrentHeap());
    pManager->PopHeap();
    pManager->PopHeap();
    EXPECT_EQ(1, AssertLog::Count("Memory manager heap stack underflow!"));
}

TEST_F(ManagerFixture, ReallocStaysInTheBlocksHeapOrFallsBack)
{
    AssertLog log;
    void* pMemory = pManager->Malloc(1000, "here", 1, nullptr);
    memset(pMemory, 0x3C, 1000);
    pManager->PushHeap(pLua);
    void* pGrown = pManager->Realloc(pMemory, 4000, "here", 2, nullptr);
    EXPECT_EQ(pEngine, pManager->GetHeap(pGrown));
    EXPECT_EQ(0, AssertLog::Count());

    void* pMoved = pManager->Realloc(pGrown, 100 * 1024, "here", 3, nullptr);
    ASSERT_NE(nullptr, pMoved);
    EXPECT_EQ(pOverflow, pManager->GetHeap(pMoved));
    EXPECT_EQ(1, AssertLog::Count("Realloc from 'Engine' heap failed."));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(0x3C, static_cast<unsigned char*>(pMoved)[i]);
    MemoryManager::AllocSig* pSig = Newest();
    EXPECT_EQ(pEngine, pSig->m_pRequestedHeap);
    EXPECT_EQ(pOverflow, pSig->m_pActualHeap);
    EXPECT_EQ(1u, LiveBlocks().size());
    pManager->PopHeap();
    pManager->Free(pMoved);
    EXPECT_EQ(1, pManager->ValidateHeaps());
    EXPECT_EQ(2u, pManager->Counter_GetReallocCount());
}

TEST_F(ManagerFixture, FailedReallocKeepsTheOldSignature)
{
    AssertLog log;
    void* pMemory = pManager->Malloc(500, "here", 1, nullptr);
    uint32_t id = Newest()->m_AllocID;
    EXPECT_EQ(nullptr, pManager->Realloc(pMemory, 1 << 20, "here", 2, nullptr));
    EXPECT_EQ(1, AssertLog::Count("OUT OF MEMORY.\nRealloc from 'Debug' heap failed."));
    MemoryManager::AllocSig* pSig = Newest();
    ASSERT_NE(nullptr, pSig);
    EXPECT_EQ(pMemory, pSig->m_pMemory);
    EXPECT_EQ(id, pSig->m_AllocID);
    AssertLog::Clear();
    pManager->Free(pMemory);
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_TRUE(LiveBlocks().empty());
}

TEST_F(ManagerFixture, CallocChecksTheProductAndClearsPoolBlocks)
{
    AssertLog log;
    EXPECT_EQ(nullptr, pManager->Calloc(0x100000000ul, 0x100000000ul, "here", 1, nullptr));
    EXPECT_EQ(nullptr, pManager->Calloc(3, 0x7FFFFFFFul, "here", 1, nullptr));
    EXPECT_EQ(2, AssertLog::Count("Calloc of"));

    unsigned char* pOld = static_cast<unsigned char*>(pManager->Malloc(32, "here", 2, nullptr));
    memset(pOld, 0xEE, 32);
    pManager->Free(pOld);
    unsigned char* pCleared = static_cast<unsigned char*>(pManager->Calloc(4, 8, "here", 3, nullptr));
    EXPECT_EQ(pOld, pCleared);   // the pool hands the same block back
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(0, pCleared[i]);
    pManager->Free(pCleared);
}

TEST_F(ManagerFixture, UnknownBlocksAreReportedNotDereferenced)
{
    AssertLog log;
    void* pArenaButNoHeap = OSGetMEM2ArenaLo();
    pManager->Free(pArenaButNoHeap);
    EXPECT_EQ(nullptr, pManager->Realloc(pArenaButNoHeap, 64, "here", 1, nullptr));
    EXPECT_EQ(2, AssertLog::Count("Unable to find heap for memory block"));
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

// A general block's data takes the id byte before the heap's lock: a free of an address that is no
// longer a block (here inside a block allocated since) must write nothing there.
TEST_F(ManagerFixture, StaleFreeOfAGeneralBlockWritesNothing)
{
    AssertLog log;
    pManager->PushHeap(pLua);
    void* pA = pManager->Malloc(500, "a", 1, nullptr);
    void* pB = pManager->Malloc(500, "b", 2, nullptr);
    void* pKeep = pManager->Malloc(500, "keep", 3, nullptr);
    pManager->Free(pA);
    pManager->Free(pB);   // merges into A
    void* pC = pManager->Malloc(1000, "c", 4, nullptr);
    ASSERT_EQ(pA, pC);
    memset(pC, 0x5A, 1000);
    pManager->Free(pB);
    EXPECT_EQ(1, AssertLog::Count("Invalid memory block passed to Free"));
    const unsigned char* pBytes = static_cast<const unsigned char*>(pC);
    int changed = 0;
    for (int i = 0; i < 1000; ++i)
        changed += pBytes[i] != 0x5A;
    EXPECT_EQ(0, changed);
    EXPECT_EQ(1, pManager->ValidateHeaps());
    pManager->Free(pC);
    pManager->Free(pKeep);
    pManager->PopHeap();
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

// The sanitizer marks parts of a live block as unusable (the count word before an array of objects
// with destructors, a container's unused capacity). A free fills the whole block all the same, and
// the block's bytes read as the id byte afterwards.
TEST_F(ManagerFixture, FreeFillsABlockWhoseOwnerMarkedPartsOfIt)
{
    AssertLog log;
    struct MarkCase { unsigned long size; unsigned int markedFrom, markedBytes; };
    const MarkCase kCases[] = {{256, 0, 8}, {500, 256, 244}, {4000, 8, 3992}};
    pManager->PushHeap(pLua);
    for (const MarkCase& c : kCases)
    {
        unsigned char* pBlock = static_cast<unsigned char*>(pManager->Malloc(c.size, "marked", 1, nullptr));
        ASSERT_NE(nullptr, pBlock);
        unsigned int actualSize = pLua->GetAllocSize(pBlock);
        HostMarkMemoryFree(pBlock + c.markedFrom, c.markedBytes);
        pManager->Free(pBlock);
        HostMarkMemoryUsable(pBlock, actualSize);   // reading freed memory on purpose
        int other = 0;
        for (unsigned int i = 0; i < actualSize; ++i)
            other += pBlock[i] != (unsigned char)pLua->GetHeapID();
        HostMarkMemoryFree(pBlock, actualSize);
        EXPECT_EQ(0, other) << c.size;
    }
    pManager->PopHeap();
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

TEST_F(ManagerFixture, SignaturesNumberAndListNewestFirst)
{
    void* pA = pManager->Malloc(20, "a.cpp", 1, nullptr);
    EXPECT_EQ(1u, Newest()->m_AllocID);
    EXPECT_EQ(20u, Newest()->m_RequestedSize);
    EXPECT_EQ(32u, Newest()->m_ActualSize);
    void* pB = pManager->Malloc(300, "b.cpp", 2, nullptr);
    void* pC = pManager->Malloc(40, "c.cpp", 3, nullptr);
    EXPECT_EQ(3u, Newest()->m_AllocID);
    EXPECT_STREQ("c.cpp", Newest()->m_pFile);
    EXPECT_EQ((std::vector<void*>{pC, pB, pA}), LiveBlocks());
    pManager->Free(pB);
    EXPECT_EQ((std::vector<void*>{pC, pA}), LiveBlocks());

    void* pA2 = pManager->Realloc(pA, 24, "a.cpp", 4, nullptr);   // same block, new record
    EXPECT_EQ(pA, pA2);
    EXPECT_EQ(4u, Newest()->m_AllocID);
    EXPECT_EQ((std::vector<void*>{pA, pC}), LiveBlocks());
    pManager->Free(pA2);
    pManager->Free(pC);
    EXPECT_TRUE(LiveBlocks().empty());
}

// The owner frees the record a paused walk would list next: the walk goes on past it, in
// the quick path's pool blocks as in general blocks.
TEST_F(ManagerFixture, AWalkPausedOnARecordThatIsFreedGoesOnPastIt)
{
    for (unsigned long size : {20ul, 300ul})
    {
        SCOPED_TRACE(size);
        void* pA = pManager->Malloc(size, "a.cpp", 1, nullptr);
        void* pB = pManager->Malloc(size, "b.cpp", 2, nullptr);
        void* pC = pManager->Malloc(size, "c.cpp", 3, nullptr);
        pManager->AllocSig_EnumReset();
        ASSERT_EQ(pC, pManager->AllocSig_EnumNext()->m_pMemory);
        pManager->Free(pB);
        MemoryManager::AllocSig* pNext = pManager->AllocSig_EnumNext();
        ASSERT_NE(nullptr, pNext);
        EXPECT_EQ(pA, pNext->m_pMemory);
        EXPECT_EQ(nullptr, pManager->AllocSig_EnumNext());
        pManager->Free(pA);
        pManager->Free(pC);
        EXPECT_TRUE(LiveBlocks().empty());
    }
}

// The newest record, released by its owner, waits at the head of its list for the next
// allocation: a second free of its block is still refused, walks do not list it, and whatever
// comes after it is numbered and listed in order.
TEST_F(ManagerFixture, TheNewestRecordReleasedIsNeitherListedNorReleasedTwice)
{
    AssertLog log;
    void* pA = pManager->Malloc(20, "a", 1, nullptr);
    void* pB = pManager->Malloc(20, "b", 2, nullptr);
    pManager->Free(pB);
    pManager->Free(pB);
    EXPECT_EQ(1, AssertLog::Count("MemoryManager could not find a valid AllocSig for memory"));
    EXPECT_EQ((std::vector<void*>{pA}), LiveBlocks());
    void* pC = pManager->Malloc(300, "c", 3, nullptr);
    void* pD = pManager->Malloc(20, "d", 4, nullptr);
    pManager->Free(pD);
    void* pE = pManager->Malloc(300, "e", 5, nullptr);
    pManager->Free(pA);
    EXPECT_EQ(5u, Newest()->m_AllocID);
    EXPECT_EQ((std::vector<void*>{pE, pC}), LiveBlocks());
    pManager->Free(pE);
    pManager->Free(pC);
    EXPECT_TRUE(LiveBlocks().empty());
    EXPECT_EQ(1, AssertLog::Count());
}

TEST_F(ManagerFixture, SignaturesOfSeveralThreadsListNewestFirst)
{
    AssertLog log;
    void* pA = pManager->Malloc(300, "a.cpp", 1, nullptr);
    void* pB = nullptr;
    void* pD = nullptr;
    RunOnEngineThread([&] {
        pManager->PushHeap(pLua);
        pB = pManager->Malloc(40, "b.cpp", 2, nullptr);
        pD = pManager->Malloc(500, "d.cpp", 3, nullptr);
        pManager->PopHeap();
    });
    void* pC = pManager->Malloc(40, "c.cpp", 4, nullptr);
    EXPECT_EQ((std::vector<void*>{pC, pD, pB, pA}), LiveBlocks());
    EXPECT_EQ(4u, Newest()->m_AllocID);
    pManager->Free(pD);   // a record of the other thread's list, released here
    EXPECT_EQ((std::vector<void*>{pC, pB, pA}), LiveBlocks());

    testing::internal::CaptureStdout();
    pManager->ResetHeap(pLua);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find("File: b.cpp, Line: 2, Size: 64\n"));
    EXPECT_NE(std::string::npos, output.find("   Existing Alloc Count: 1\n"));
    EXPECT_EQ(1, AssertLog::Count("Heap 'Lua' being reset 1 blocks are is still allocated."));
    EXPECT_EQ((std::vector<void*>{pC, pA}), LiveBlocks());
    pManager->Free(pA);
    pManager->Free(pC);
    EXPECT_EQ(1, AssertLog::Count());
}

TEST_F(ManagerFixture, FreeRecordsHeldByAnotherThreadAreUsedBeforeRunningOut)
{
    Make(4);
    AssertLog log;
    // The other thread takes the whole pool into its list and gives the records back there.
    RunOnEngineThread([&] {
        pManager->PushHeap(pLua);
        pManager->Free(pManager->Malloc(200, "there", 1, nullptr));
        pManager->PopHeap();
    });
    void* pBlocks[5];
    for (int i = 0; i < 4; ++i)
        pBlocks[i] = pManager->Malloc(200, "here", i, nullptr);
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(4u, LiveBlocks().size());
    pBlocks[4] = pManager->Malloc(200, "here", 4, nullptr);
    EXPECT_EQ(1, AssertLog::Count("MemoryManager has run out of AllocSigs."));
    for (int i = 0; i < 4; ++i)
        pManager->Free(pBlocks[i]);
    EXPECT_TRUE(LiveBlocks().empty());
    pManager->Free(pBlocks[4]);
    EXPECT_EQ(2, AssertLog::Count());
}

TEST_F(ManagerFixture, SignatureUserDataFollowsTheThread)
{
    int tag = 0;
    pManager->AllocSig_SetUserData(&tag);
    void* pTagged = pManager->Malloc(100, "here", 1, nullptr);
    EXPECT_EQ(&tag, Newest()->m_pUserData);
    pManager->AllocSig_SetUserData(nullptr);
    void* pPlain = pManager->Malloc(100, "here", 2, nullptr);
    EXPECT_EQ(nullptr, Newest()->m_pUserData);
    pManager->Free(pTagged);
    pManager->Free(pPlain);
}

TEST_F(ManagerFixture, ExhaustedSignaturesLeaveBlocksUntracked)
{
    Make(4);
    AssertLog log;
    void* pBlocks[5];
    for (int i = 0; i < 5; ++i)
        pBlocks[i] = pManager->Malloc(200, "here", i, nullptr);
    EXPECT_EQ(1, AssertLog::Count("MemoryManager has run out of AllocSigs."));
    EXPECT_EQ(4u, LiveBlocks().size());
    pManager->Free(pBlocks[4]);
    EXPECT_EQ(1, AssertLog::Count("MemoryManager could not find a valid AllocSig for memory"));
    EXPECT_EQ(1, pManager->ValidateHeaps());
    for (int i = 0; i < 4; ++i)
        pManager->Free(pBlocks[i]);
    EXPECT_EQ(2, AssertLog::Count());
}

TEST_F(ManagerFixture, StalePoolUserDataDoesNotReleaseAnotherBlocksRecord)
{
    Make(2);
    AssertLog log;
    void* pPooled = pManager->Malloc(32, "pool", 1, nullptr);
    pManager->Free(pPooled);   // its pool entry keeps pointing at the released record
    void* pB = pManager->Malloc(500, "b", 2, nullptr);   // takes that record
    void* pC = pManager->Malloc(500, "c", 3, nullptr);
    void* pUntracked = pManager->Malloc(32, "pool", 4, nullptr);
    EXPECT_EQ(pPooled, pUntracked);
    EXPECT_EQ(1, AssertLog::Count("run out of AllocSigs"));
    // The untracked block has no record, and is freed all the same.
    pManager->Free(pUntracked);
    EXPECT_EQ(1, AssertLog::Count("MemoryManager could not find a valid AllocSig for memory"));
    EXPECT_EQ((std::vector<void*>{pC, pB}), LiveBlocks());
    pManager->Free(pB);
    pManager->Free(pC);
    EXPECT_EQ(2, AssertLog::Count());
    EXPECT_TRUE(LiveBlocks().empty());
    EXPECT_EQ(0u, PoolBlocksInUse(pEngine, 32));
}

// A pool block freed a second time is reported and not given back to the pool again: two later
// allocations of its size get two blocks. Its record is still released, or already another
// block's, which keeps it.
TEST_F(ManagerFixture, APoolBlockFreedTwiceIsGivenOutOnce)
{
    const struct
    {
        int         recordReused;
        const char* pMessage;
    } kCases[] = {{0, "MemoryManager could not find a valid AllocSig for memory"},
                  {1, "MemoryManager could not find matching AllocSig for memory"}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pMessage);
        Make();
        AssertLog log;
        void* pKept = pManager->Malloc(32, "kept", 1, nullptr);
        void* pTwice = pManager->Malloc(32, "twice", 2, nullptr);
        pManager->Free(pTwice);
        void* pOther = c.recordReused ? pManager->Malloc(400, "other", 3, nullptr) : nullptr;
        pManager->Free(pTwice);
        EXPECT_EQ(1, AssertLog::Count(c.pMessage));
        EXPECT_EQ(1, AssertLog::Count());
        void* pFirst = pManager->Malloc(32, "first", 4, nullptr);
        void* pSecond = pManager->Malloc(32, "second", 5, nullptr);
        EXPECT_NE(pFirst, pSecond);
        EXPECT_NE(pKept, pFirst);
        EXPECT_NE(pKept, pSecond);
        std::vector<void*> live = {pSecond, pFirst, pKept};
        if (pOther != nullptr)
            live.insert(live.begin() + 2, pOther);
        EXPECT_EQ(live, LiveBlocks());
        for (void* pMemory : live)
            pManager->Free(pMemory);
        EXPECT_EQ(1, AssertLog::Count());
        EXPECT_EQ(0u, PoolBlocksInUse(pEngine, 32));
        EXPECT_EQ(1, pManager->ValidateHeaps());
    }
}

TEST_F(ManagerFixture, BreakpointTablesStopAtTheirAllocation)
{
    AssertLog log;
    pManager->AllocBreakpoint_AddAllocID(2);
    void* pFirst = pManager->Malloc(300, "here", 1, nullptr);
    EXPECT_EQ(0, AssertLog::Count());
    void* pSecond = pManager->Malloc(300, "here", 2, nullptr);
    EXPECT_EQ(1, AssertLog::Count("AllocID Breakpoint Hit (2)"));
    pManager->AllocBreakpoint_AddAddress(pFirst);
    pManager->Free(pFirst);
    void* pAgain = pManager->Malloc(300, "here", 3, nullptr);
    EXPECT_EQ(pFirst, pAgain);
    EXPECT_EQ(1, AssertLog::Count("AllocAddress Breakpoint Hit"));
    EXPECT_EQ(2u, LiveBlocks().size());
    pManager->Free(pSecond);
    pManager->Free(pAgain);
}

// Past its first few dozen allocations a thread owns the running number and records pool blocks
// on its quick path, which skips the stop tables: filling a table takes the counter back, so the
// entries still stop their allocations.
TEST_F(ManagerFixture, BreakpointsAddedWhileAThreadOwnsTheCounterStillStop)
{
    AssertLog log;
    void* pKept = pManager->Malloc(32, "kept", 1, nullptr);
    for (int i = 0; i < 300; ++i)
        pManager->Free(pManager->Malloc(32, "warm", i, nullptr));
    uint32_t next = Newest()->m_AllocID + 301;
    pManager->AllocBreakpoint_AddAllocID(next + 1);
    void* pFirst = pManager->Malloc(32, "here", 1, nullptr);
    EXPECT_EQ(0, AssertLog::Count());
    void* pStopped = pManager->Malloc(32, "here", 2, nullptr);
    EXPECT_EQ(1, AssertLog::Count(("AllocID Breakpoint Hit (" + std::to_string(next + 1) + ")").c_str()));
    EXPECT_EQ(next + 1, Newest()->m_AllocID);
    pManager->AllocBreakpoint_AddAddress(pStopped);
    pManager->Free(pStopped);
    void* pAgain = pManager->Malloc(32, "here", 3, nullptr);
    EXPECT_EQ(pStopped, pAgain);
    EXPECT_EQ(1, AssertLog::Count("AllocAddress Breakpoint Hit"));
    EXPECT_EQ(2, AssertLog::Count());
    pManager->Free(pAgain);
    pManager->Free(pFirst);
    pManager->Free(pKept);
    EXPECT_TRUE(LiveBlocks().empty());
}

TEST_F(ManagerFixture, ResetHeapReportsLiveBlocksAndReleasesTheirRecords)
{
    AssertLog log;
    pManager->PushHeap(pLua);
    void* pKept = nullptr;
    pManager->Malloc(1000, "level.cpp", 12, nullptr);
    pManager->Malloc(2000, "level.cpp", 13, nullptr);
    pManager->PopHeap();
    pKept = pManager->Malloc(1000, "engine.cpp", 5, nullptr);

    testing::internal::CaptureStdout();
    pManager->ResetHeap(pLua);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find("MemoryManager:  Reset Heap 'Lua'\n"));
    EXPECT_NE(std::string::npos, output.find("File: level.cpp, Line: 13, Size: 2016\n"));
    EXPECT_NE(std::string::npos, output.find("   Existing Alloc Count: 2\n"));
    EXPECT_EQ(1, AssertLog::Count("Heap 'Lua' being reset 2 blocks are is still allocated."));
    EXPECT_EQ((std::vector<void*>{pKept}), LiveBlocks());
    EXPECT_EQ(1, pManager->ValidateHeaps());
    EXPECT_EQ(96u * 1024 - pLua->GetSizeHeader(), [&] {
        Heap::Stats stats;
        pLua->GetStats(&stats);
        return stats.m_SizeLargestFreeBlock;
    }());
    pManager->Free(pKept);
}

TEST_F(ManagerFixture, CachedPoolBlocksAreFreeForStatisticsAndReset)
{
    AssertLog log;
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(pManager->Malloc(32, "here", i, nullptr));
    EXPECT_EQ(10u, PoolBlocksInUse(pEngine, 32));
    for (void* pBlock : blocks)
        pManager->Free(pBlock);
    // The freed blocks wait in this thread's cache, with the rest of the batch it took.
    EXPECT_EQ(0u, PoolBlocksInUse(pEngine, 32));
    EXPECT_EQ(16u, pEngine->GetCachedBlockCount(32));
#if defined(QM_HOST_ASAN)
    EXPECT_TRUE(__asan_address_is_poisoned(blocks[0]));
#endif

    testing::internal::CaptureStdout();
    pManager->ResetHeap(pEngine);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(0u, pEngine->GetCachedBlockCount(32));

    // The cache forgot the old pool's blocks: each block is handed out once.
    std::set<void*> handedOut;
    for (int i = 0; i < 16; ++i)
    {
        void* pBlock = pManager->Malloc(32, "here", 100 + i, nullptr);
        EXPECT_TRUE(handedOut.insert(pBlock).second);
        int poolIndex = -1;
        void* pUserData = nullptr;
        EXPECT_EQ(1, pEngine->FindPoolBlock(pBlock, &poolIndex, &pUserData));
    }
    EXPECT_EQ(16u, PoolBlocksInUse(pEngine, 32));
    void* pPastThePool = pManager->Malloc(32, "here", 200, nullptr);
    int poolIndex = -1;
    void* pUserData = nullptr;
    EXPECT_EQ(0, pEngine->FindPoolBlock(pPastThePool, &poolIndex, &pUserData));
    pManager->Free(pPastThePool);
    for (void* pBlock : handedOut)
        pManager->Free(pBlock);
    EXPECT_EQ(0u, PoolBlocksInUse(pEngine, 32));
    EXPECT_TRUE(LiveBlocks().empty());
    EXPECT_EQ(1, pManager->ValidateHeaps());
    EXPECT_EQ(0, AssertLog::Count());
}

// A block freed as its thread's newest is placed by the size in its record: a general block of a
// pooled size (its pool was empty) goes back to the free list, and a pool block of another heap
// goes to that heap, whatever the scope's heap is.
TEST_F(ManagerFixture, NewestBlocksGoBackToTheirOwnHeapAndKind)
{
    AssertLog log;
    std::vector<void*> pooled;
    for (int i = 0; i < 16; ++i)
        pooled.push_back(pManager->Malloc(32, "pool", i, nullptr));
    Heap::Stats before;
    pEngine->GetStats(&before);
    void* pGeneral = pManager->Malloc(32, "general", 1, nullptr);
    int poolIndex = -1;
    void* pUserData = nullptr;
    ASSERT_EQ(0, pEngine->FindPoolBlock(pGeneral, &poolIndex, &pUserData));
    pManager->Free(pGeneral);
    Heap::Stats after;
    pEngine->GetStats(&after);
    EXPECT_EQ(before.m_SizeUsed, after.m_SizeUsed);
    EXPECT_EQ(before.m_NumUsedBlocks, after.m_NumUsedBlocks);
    EXPECT_EQ(0u, pEngine->GetCachedBlockCount(32));
    EXPECT_EQ(16u, PoolBlocksInUse(pEngine, 32));

    // The newest block is Engine's while the scope is on Lua, which has no pools.
    void* pEngineBlock = pManager->Malloc(64, "engine", 2, nullptr);
    pManager->PushHeap(pLua);
    pManager->Free(pEngineBlock);
    void* pLuaBlock = pManager->Malloc(64, "lua", 3, nullptr);
    EXPECT_TRUE(pLua->IsInRange(pLuaBlock));
    pManager->Free(pLuaBlock);
    pManager->PopHeap();
    EXPECT_EQ(0u, PoolBlocksInUse(pEngine, 64));
    EXPECT_EQ(pEngineBlock, pManager->Malloc(64, "engine", 4, nullptr));
    pManager->Free(pEngineBlock);

    for (void* pBlock : pooled)
        pManager->Free(pBlock);
    EXPECT_TRUE(LiveBlocks().empty());
    EXPECT_EQ(1, pManager->ValidateHeaps());
    EXPECT_EQ(0, AssertLog::Count());
}

// A general block is recorded in full and goes back to its own heap, its record released and the
// counters moved once, whichever way its free takes: the newest in its scope, an older one, the
// newest while another heap's scope is open, one asked of the caller's own overflow heap.
TEST_F(ManagerFixture, GeneralBlocksAreRecordedAndFreedInEveryWay)
{
    AssertLog log;
    struct GeneralCase { Heap* mallocScope; Heap* freeScope; bool customOverflow; bool newerBlock; };
    const GeneralCase kCases[] = {
        {pEngine, pEngine, false, false},
        {pEngine, pEngine, false, true},
        {pEngine, pLua, false, false},
        {pLua, pEngine, false, false},
        {pLua, pLua, true, false},
        {pLua, pLua, false, true},
    };
    for (const GeneralCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.mallocScope->GetName() << " then " << c.freeScope->GetName()
                                        << (c.customOverflow ? ", own overflow" : "") << (c.newerBlock ? ", older" : ""));
        Heap::Stats before;
        c.mallocScope->GetStats(&before);
        unsigned int mallocs = pManager->Counter_GetMallocCount();
        unsigned int frees = pManager->Counter_GetFreeCount();
        pManager->PushHeap(c.mallocScope);
        void* pBlock = pManager->Malloc(300, "general", 7, c.customOverflow ? pOverflow : nullptr);
        ASSERT_NE(nullptr, pBlock);
        MemoryManager::AllocSig* pSig = Newest();
        ASSERT_NE(nullptr, pSig);
        EXPECT_EQ(pBlock, pSig->m_pMemory);
        EXPECT_EQ(c.mallocScope, pSig->m_pRequestedHeap);
        EXPECT_EQ(c.mallocScope, pSig->m_pActualHeap);
        EXPECT_STREQ("general", pSig->m_pFile);
        EXPECT_EQ(7, pSig->m_Line);
        EXPECT_EQ(300u, pSig->m_RequestedSize);
        EXPECT_EQ(c.mallocScope->GetAllocSize(pBlock), pSig->m_ActualSize);
        EXPECT_EQ(pSig, c.mallocScope->GetAllocUserData(pBlock));
        void* pNewer = c.newerBlock ? pManager->Malloc(20, "newer", 8, nullptr) : nullptr;
        pManager->PushHeap(c.freeScope);
        pManager->Free(pBlock);
        pManager->PopHeap();
        EXPECT_EQ(c.newerBlock ? std::vector<void*>{pNewer} : std::vector<void*>{}, LiveBlocks());
        pManager->Free(pNewer);
        pManager->PopHeap();
        Heap::Stats after;
        c.mallocScope->GetStats(&after);
        EXPECT_EQ(before.m_SizeUsed, after.m_SizeUsed);
        EXPECT_EQ(before.m_NumUsedBlocks, after.m_NumUsedBlocks);
        EXPECT_EQ(mallocs + 1 + c.newerBlock, pManager->Counter_GetMallocCount());
        EXPECT_EQ(frees + 1 + c.newerBlock, pManager->Counter_GetFreeCount());
    }
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

// The heap refuses the free of the thread's newest block when its header is damaged: the record
// stays live, and the block is freed with its record once the header is whole again.
TEST_F(ManagerFixture, ANewestGeneralBlockTheHeapRefusesKeepsItsRecord)
{
    AssertLog log;
    void* pOlder = pManager->Malloc(20, "older", 1, nullptr);
    unsigned char* pBlock = static_cast<unsigned char*>(pManager->Malloc(300, "victim", 2, nullptr));
    unsigned char guard[4];
    memcpy(guard, pBlock - 32, 4);
    memset(pBlock - 32, 0, 4);   // an overwrite hits the leading guard
    pManager->Free(pBlock);
    EXPECT_EQ(1, AssertLog::Count("Invalid memory block passed to Free"));
    EXPECT_EQ(1, AssertLog::Count("MemoryManager could not find a valid AllocSig for memory"));
    EXPECT_EQ((std::vector<void*>{pBlock, pOlder}), LiveBlocks());
    memcpy(pBlock - 32, guard, 4);
    pManager->Free(pBlock);
    EXPECT_EQ((std::vector<void*>{pOlder}), LiveBlocks());
    pManager->Free(pOlder);
    EXPECT_EQ(2, AssertLog::Count());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

// A pool block freed in any way (newest, older, in another heap's scope) and taken again at once
// gets its new record in its heap's user data, as a walk and a later free find it.
TEST_F(ManagerFixture, ABlockTakenAgainAtOnceIsRecordedInItsHeap)
{
    AssertLog log;
    enum FreeKind { FreeNewest, FreeOlder, FreeInOtherScope };
    for (FreeKind kind : {FreeNewest, FreeOlder, FreeInOtherScope})
    {
        SCOPED_TRACE((int)kind);
        void* pA = pManager->Malloc(40, "a", 1, nullptr);
        void* pB = pManager->Malloc(40, "b", 2, nullptr);
        void* pFreed = kind == FreeNewest ? pB : pA;
        if (kind == FreeInOtherScope)
            pManager->PushHeap(pLua);
        pManager->Free(pFreed);
        if (kind == FreeInOtherScope)
            pManager->PopHeap();
        void* pC = pManager->Malloc(50, "c", 3, nullptr);
        ASSERT_EQ(pFreed, pC);
        MemoryManager::AllocSig* pSig = Newest();
        ASSERT_NE(nullptr, pSig);
        EXPECT_EQ(pC, pSig->m_pMemory);
        EXPECT_EQ(pSig, pEngine->GetAllocUserData(pC));
        EXPECT_EQ(50u, pSig->m_RequestedSize);
        EXPECT_EQ(64u, pSig->m_ActualSize);
        // The older block goes first, so each is found through the table.
        pManager->Free(pFreed == pA ? pB : pA);
        pManager->Free(pC);
        EXPECT_TRUE(LiveBlocks().empty());
    }
    EXPECT_EQ(0, AssertLog::Count());
}

// Each heap's scope uses that heap's cache of pool blocks: a thread that moves between two heaps
// with pools gets and gives back each heap's own blocks.
TEST(MemoryManagerThreadCacheTest, ScopesOnTwoHeapsUseEachHeapsCache)
{
    const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 64 * 1024, AllocatorType_BestFit, 16, 16),
                                 MakeHeapDesc("Debug", 2, 256 * 1024, AllocatorType_FirstFit, 16, 16)};
    AssertLog log;
    std::unique_ptr<MemoryManager> pManager(new MemoryManager(builtIn, 2, 64));
    ReuseFreedBlocksAtOnce(pManager.get());
    Heap* pEngine = pManager->GetHeap("Engine");
    Heap* pDebug = pManager->GetHeap("Debug");
    int poolIndex = -1;
    void* pUserData = nullptr;
    for (int round = 0; round < 3; ++round)
    {
        void* pA = pManager->Malloc(32, "a", round, nullptr);
        pManager->PushHeap(pDebug);
        void* pB = pManager->Malloc(32, "b", round, nullptr);
        void* pC = pManager->Malloc(64, "c", round, nullptr);
        EXPECT_EQ(1, pDebug->FindPoolBlock(pB, &poolIndex, &pUserData));
        EXPECT_EQ(1, pDebug->FindPoolBlock(pC, &poolIndex, &pUserData));
        pManager->Free(pA);   // Engine's, freed in Debug's scope
        pManager->Free(pC);
        pManager->PopHeap();
        void* pD = pManager->Malloc(32, "d", round, nullptr);
        EXPECT_EQ(1, pEngine->FindPoolBlock(pD, &poolIndex, &pUserData));
        EXPECT_EQ(pA, pD);
        pManager->Free(pB);   // Debug's, freed in Engine's scope
        pManager->Free(pD);
    }
    EXPECT_EQ(16u, pEngine->GetCachedBlockCount(32));
    EXPECT_EQ(16u, pDebug->GetCachedBlockCount(32));
    EXPECT_EQ(16u, pDebug->GetCachedBlockCount(64));
    pManager->AllocSig_EnumReset();
    EXPECT_EQ(nullptr, pManager->AllocSig_EnumNext());
    EXPECT_EQ(0, AssertLog::Count());
}

TEST_F(ManagerFixture, PoolBlocksFreedOnAnotherThreadGoBackToThePoolWhenItEnds)
{
    AssertLog log;
    std::vector<void*> blocks;
    blocks.reserve(24);
    RunOnEngineThread([&] {
        pManager->PushHeap(pEngine);
        for (int i = 0; i < 24; ++i)
        {
            blocks.push_back(pManager->Malloc(i % 2 ? 64 : 32, "maker", i, nullptr));
            memset(blocks.back(), 0x5A, i % 2 ? 64 : 32);
        }
        pManager->PopHeap();
    });
    EXPECT_EQ(12u, PoolBlocksInUse(pEngine, 32));
    EXPECT_EQ(12u, PoolBlocksInUse(pEngine, 64));
    EXPECT_EQ(0u, pEngine->GetCachedBlockCount(32));   // the maker's cache went home with it
    EXPECT_EQ(24u, LiveBlocks().size());

    RunOnEngineThread([&] {
        pManager->PushHeap(pLua);
        for (void* pBlock : blocks)
            pManager->Free(pBlock);
        EXPECT_EQ(0u, PoolBlocksInUse(pEngine, 32));
        EXPECT_EQ(12u, pEngine->GetCachedBlockCount(64));
        pManager->PopHeap();
    });
    EXPECT_TRUE(LiveBlocks().empty());
    EXPECT_EQ(0u, pEngine->GetCachedBlockCount(32) + pEngine->GetCachedBlockCount(64));

    // Every block is back in its pool: the heap alone hands all of them out again.
    for (unsigned int size : {32u, 64u})
    {
        std::vector<void*> again;
        for (int i = 0; i < 16; ++i)
        {
            again.push_back(pEngine->Alloc(size));
            int poolIndex = -1;
            void* pUserData = nullptr;
            EXPECT_EQ(1, pEngine->FindPoolBlock(again.back(), &poolIndex, &pUserData)) << size;
        }
        for (void* pBlock : again)
            pEngine->Free(pBlock);
    }
    EXPECT_EQ(1, pManager->ValidateHeaps());
    EXPECT_EQ(0, AssertLog::Count());
}

// One engine thread allocates and fills blocks of every kind while another checks and frees
// them, both at once, and this thread walks the signatures meanwhile: every block reaches the
// other thread intact, every walk lists live records newest first, and every record is released.
TEST(MemoryManagerThreadCacheTest, BlocksFreedByAnotherThreadWhileBothRun)
{
    AssertLog log;
    const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 2 << 20, AllocatorType_BestFit, 300, 300, 300),
                                 MakeHeapDesc("Debug", 2, 2 << 20, AllocatorType_FirstFit)};
    MemoryManager manager(builtIn, 2, 4000);
    const HeapDesc table[1] = {MakeHeapDesc("Overflow", 2, 1 << 20, AllocatorType_FirstFit)};
    manager.InitializeFromTable(table, 1);
    ReuseFreedBlocksAtOnce(&manager);
    Heap* pEngine = manager.GetHeap("Engine");

    struct Passed
    {
        unsigned char* pMemory;
        unsigned long  size;
        unsigned char  fill;
    };
    std::mutex mutex;
    std::vector<Passed> queue;
    const int kBlocks = 6000;
    const int kMaxOutstanding = 1000;
    std::atomic<int> corrupted{0};
    std::atomic<int> freed{0};
    // The threads' own containers allocate through the program's manager.
    FunctionThread maker([&] {
        AllocationScope programScope("Engine", "Test");
        manager.PushHeap(pEngine);
        std::mt19937 random(77);
        for (int i = 0; i < kBlocks; ++i)
        {
            // Stays well inside the 4000 records however the two threads are scheduled.
            while (i - freed.load() >= kMaxOutstanding)
                std::this_thread::yield();
            unsigned long size = random() % 4 != 0 ? 1 + random() % 128 : 129 + random() % 900;
            Passed block = {static_cast<unsigned char*>(manager.Malloc(size, "maker", i, nullptr)), size,
                            (unsigned char)(random() | 1)};
            memset(block.pMemory, block.fill, size);
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(block);
        }
        manager.PopHeap();
    });
    FunctionThread taker([&] {
        AllocationScope programScope("Engine", "Test");
        manager.PushHeap(pEngine);
        while (freed.load() < kBlocks)
        {
            std::vector<Passed> taken;
            {
                std::lock_guard<std::mutex> lock(mutex);
                taken.swap(queue);
            }
            for (const Passed& block : taken)
            {
                for (unsigned long i = 0; i < block.size; ++i)
                    if (block.pMemory[i] != block.fill)
                    {
                        ++corrupted;
                        break;
                    }
                manager.Free(block.pMemory);
                ++freed;
            }
        }
        manager.PopHeap();
    });
    maker.Start(0);
    taker.Start(0);
    int invalid = 0;
    int misordered = 0;
    while (!maker.IsDone() || !taker.IsDone())
    {
        invalid += manager.ValidateHeaps() ? 0 : 1;
        manager.Lock();
        manager.AllocSig_EnumReset();
        uint32_t previous = 0;
        while (MemoryManager::AllocSig* pSig = manager.AllocSig_EnumNext())
        {
            // The taker may release a listed record at any moment: its identifier then reads 0.
            uint32_t allocID = __atomic_load_n(&pSig->m_AllocID, __ATOMIC_ACQUIRE);
            if (allocID == 0)
                continue;
            misordered += previous != 0 && allocID >= previous ? 1 : 0;
            previous = allocID;
        }
        manager.Unlock();
    }
    EXPECT_EQ(0, invalid);
    EXPECT_EQ(0, misordered);
    EXPECT_EQ(0, corrupted.load());
    EXPECT_EQ(0, AssertLog::Count());
    manager.AllocSig_EnumReset();
    EXPECT_EQ(nullptr, manager.AllocSig_EnumNext());
    Heap::Stats stats;
    pEngine->GetStats(&stats);
    for (int i = 0; i < stats.m_BlockAllocators_Count; ++i)
        EXPECT_EQ(0u, stats.m_BlockAllocators[i].m_BlockAllocCount) << stats.m_BlockAllocators[i].m_BlockSize;
    EXPECT_EQ(0u, pEngine->GetCachedBlockCount(32) + pEngine->GetCachedBlockCount(64) + pEngine->GetCachedBlockCount(128));
    EXPECT_EQ(1u, stats.m_NumFreeBlocks);
}

TEST(MemoryManagerIdTest, IdentifiersStayOneRunningNumberWhileThreadsTakeTheCounterInTurn)
{
    AssertLog log;
    const int kThreads = 4;
    const int kBlocksEach = 3000;
    const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 2 << 20, AllocatorType_BestFit, kThreads * kBlocksEach),
                                 MakeHeapDesc("Debug", 2, 4 << 20, AllocatorType_FirstFit)};
    MemoryManager manager(builtIn, 2, kThreads * kBlocksEach + 1000);
    Heap* pEngine = manager.GetHeap("Engine");
    std::vector<std::vector<void*>> blocks(kThreads);
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        blocks[t].reserve(kBlocksEach);
        threads.emplace_back(new FunctionThread([&, t] {
            manager.PushHeap(pEngine);
            // Bursts long and short, so the counter passes between owners and back to sharing.
            for (int i = 0; i < kBlocksEach; ++i)
            {
                blocks[t].push_back(manager.Malloc(32, "burst", i, nullptr));
                if (i % (50 + 150 * t) == 0)
                    std::this_thread::yield();
            }
            manager.PopHeap();
        }));
    }
    for (auto& pThread : threads)
        pThread->Start(0);
    for (auto& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);

    // Newest first, every identifier from the total down to 1 once.
    std::set<void*> listed;
    uint32_t expected = kThreads * kBlocksEach;
    manager.AllocSig_EnumReset();
    while (MemoryManager::AllocSig* pSig = manager.AllocSig_EnumNext())
    {
        ASSERT_EQ(expected, pSig->m_AllocID);
        --expected;
        listed.insert(pSig->m_pMemory);
    }
    EXPECT_EQ(0u, expected);
    EXPECT_EQ((size_t)(kThreads * kBlocksEach), listed.size());
    // Each thread's blocks got rising identifiers.
    for (int t = 0; t < kThreads; ++t)
    {
        uint32_t previous = 0;
        for (void* pBlock : blocks[t])
        {
            MemoryManager::AllocSig* pSig = static_cast<MemoryManager::AllocSig*>(pEngine->GetAllocUserData(pBlock));
            ASSERT_NE(nullptr, pSig);
            EXPECT_LT(previous, pSig->m_AllocID);
            previous = pSig->m_AllocID;
        }
    }
    // The main thread counts on from there, whoever held the counter last.
    manager.PushHeap(pEngine);
    void* pLast = manager.Malloc(32, "main", 1, nullptr);
    manager.AllocSig_EnumReset();
    EXPECT_EQ((uint32_t)(kThreads * kBlocksEach + 1), manager.AllocSig_EnumNext()->m_AllocID);
    manager.Free(pLast);
    for (int t = 0; t < kThreads; ++t)
        for (void* pBlock : blocks[t])
            manager.Free(pBlock);
    manager.PopHeap();
    manager.AllocSig_EnumReset();
    EXPECT_EQ(nullptr, manager.AllocSig_EnumNext());
    EXPECT_EQ(0, AssertLog::Count());
}

TEST_F(ManagerFixture, HeapTableValuesAndPoolOrder)
{
    HeapDesc desc;
    desc.Clear("Sector");
    desc.SetValue("Size", 65536, nullptr);
    desc.SetValue("Alignment", 32, nullptr);
    desc.SetValue("Bank", 2, nullptr);
    desc.SetValue("AllocatorType", 0, "BestFit");
    desc.SetValue("AllocatorType", 0, "FirstFit");   // only ever switches to best-fit
    desc.SetValue("BlockAllocator128", 4, nullptr);
    desc.SetValue("BlockAllocator32", 8, nullptr);
    desc.SetValue("Colour", 3, nullptr);
    {
        AssertLog log;
        desc.SetValue("BlockAllocator12", 4, nullptr);
        desc.SetValue("BlockAllocator", 4, nullptr);
        EXPECT_EQ(2, AssertLog::Count("Invalid blockSize specified for BlockAllocator"));
    }
    EXPECT_EQ(65536ul, desc.m_Size);
    EXPECT_EQ(AllocatorType_BestFit, desc.m_AllocatorType);

    const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 16384, AllocatorType_BestFit),
                                 MakeHeapDesc("Debug", 2, 16384, AllocatorType_FirstFit)};
    MemoryManager manager(builtIn, 2, 4);
    testing::internal::CaptureStdout();
    manager.InitializeFromTable(&desc, 1);
    std::string output = testing::internal::GetCapturedStdout();
    size_t first = output.find("     BlockAllocator Size: 32\tCount: 8\n");
    size_t second = output.find("     BlockAllocator Size: 128\tCount: 4\n");
    EXPECT_NE(std::string::npos, first);
    EXPECT_NE(std::string::npos, second);
    EXPECT_LT(first, second);
    Heap* pSector = manager.GetHeap("Sector");
    ASSERT_NE(nullptr, pSector);
    EXPECT_EQ(AllocatorType_BestFit, pSector->GetAllocatorType());
    EXPECT_EQ(nullptr, manager.GetOverflowHeap());
}

namespace
{
int ReadTwoHeaps(HeapDesc* pHeaps, int maxHeaps)
{
    pHeaps[0] = MakeHeapDesc("Overflow", 2, 32768, AllocatorType_FirstFit);
    pHeaps[1] = MakeHeapDesc("Havok", 2, 32768, AllocatorType_BestFit);
    return 2;
}
} // namespace

TEST(MemoryManagerTest, InitializeReadsTheHeapTableThroughItsReader)
{
    const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 16384, AllocatorType_BestFit),
                                 MakeHeapDesc("Debug", 2, 16384, AllocatorType_FirstFit)};
    MemoryManager manager(builtIn, 2, 4);
    MemoryManager::SetHeapTableReader(&ReadTwoHeaps);
    testing::internal::CaptureStdout();
    manager.Initialize();
    std::string output = testing::internal::GetCapturedStdout();
    MemoryManager::SetHeapTableReader(nullptr);
    EXPECT_NE(std::string::npos, output.find("Total Memory Available:\nMEM1: "));
    EXPECT_NE(std::string::npos, output.find("MEM2 Remaining: "));
    EXPECT_EQ(4u, manager.GetNumHeaps());
    ASSERT_NE(nullptr, manager.GetHeap("Havok"));
    EXPECT_EQ(3, manager.GetHeap("Havok")->GetHeapID());
    EXPECT_STREQ("Overflow", manager.GetOverflowHeap()->GetName());
    manager.Initialize();   // the table is made once
    EXPECT_EQ(4u, manager.GetNumHeaps());
}

TEST(MemoryManagerTest, ScopesPickTheHeapAndNestInTheProgramsManager)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap* pEngine = pManager->GetHeap("Engine");
    Heap* pDebug = pManager->GetHeap("Debug");
    ASSERT_EQ(pEngine, pManager->GetCurrentHeap());
    unsigned int depth = pManager->GetHeapStack()->m_StackDepth;
    void* pInner = nullptr;
    void* pAfter = nullptr;
    {
        AllocationScope outer("Engine", "Test");
        {
            AllocationScope inner((char)1, nullptr);
            pInner = VXmalloc(500, __FILE__, __LINE__);
            {
                AllocationScope byBlock(pInner);
                EXPECT_EQ(pDebug, pManager->GetCurrentHeap());
                AllocationScope byHeap(pEngine);
                EXPECT_EQ(pEngine, pManager->GetCurrentHeap());
            }
        }
        pAfter = VXmalloc(500, __FILE__, __LINE__);
    }
    EXPECT_EQ(pDebug, pManager->GetHeap(pInner));
    EXPECT_EQ(pEngine, pManager->GetHeap(pAfter));
    EXPECT_EQ(depth, pManager->GetHeapStack()->m_StackDepth);
    VXfree(pInner);
    VXfree(pAfter);
}

// A tool or a test builds managers of its own beside the program's: each gives its banks back when
// dropped, so the hundredth is built as whole as the first.
TEST(MemoryManagerTest, DroppedManagersGiveTheirBanksBack)
{
    AssertLog log;
    void* pMem1Lo = OSGetMEM1ArenaLo();
    void* pMem2Lo = OSGetMEM2ArenaLo();
    for (int i = 0; i < 100; ++i)
    {
        const HeapDesc builtIn[2] = {MakeHeapDesc("Engine", 1, 1 << 20, AllocatorType_BestFit),
                                     MakeHeapDesc("Debug", 2, 4 << 20, AllocatorType_FirstFit)};
        MemoryManager manager(builtIn, 2, 100);
        ASSERT_EQ(4u << 20, manager.GetHeap("Debug")->GetSize()) << "manager " << i;
    }
    EXPECT_EQ(pMem1Lo, OSGetMEM1ArenaLo());
    EXPECT_EQ(pMem2Lo, OSGetMEM2ArenaLo());
    EXPECT_EQ(0, AssertLog::Count());
}

TEST(MemoryManagerTest, FinishedThreadsGiveTheirSlotsBackInTheProgramsManager)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap* pEngine = pManager->GetHeap("Engine");
    AssertLog log;
    // Three times as many threads as there are slots, one after another, each with its own scope
    // and a block freed by the thread that outlives it.
    std::vector<void*> blocks;
    for (int i = 0; i < 3 * MemoryManager::MAX_THREAD_STACKS; ++i)
    {
        RunOnEngineThread([&] {
            AllocationScope scope("Engine", "Test");
            blocks.push_back(VXmalloc(48, __FILE__, __LINE__));
            VXfree(VXmalloc(200, __FILE__, __LINE__));
        });
    }
    EXPECT_EQ(0, AssertLog::Count("Too many threads are in use"));
    for (void* pBlock : blocks)
    {
        EXPECT_EQ(pEngine, pManager->GetHeap(pBlock));
        VXfree(pBlock);
    }
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

TEST(MemoryManagerTest, ScopeOnAnUnknownHeapFallsBackAndStaysPaired)
{
    MemoryManager* pManager = MemoryManager::Instance();
    unsigned int depth = pManager->GetHeapStack()->m_StackDepth;
    testing::internal::CaptureStdout();
    {
        AllocationScope missing("NoSuchHeap", nullptr);
        Heap* pHeap = pManager->GetCurrentHeap();
        ASSERT_NE(nullptr, pHeap);
        EXPECT_EQ(pManager->GetOverflowHeap() != nullptr ? pManager->GetOverflowHeap() : pManager->GetHeap("Debug"), pHeap);
        VXfree(VXmalloc(64, __FILE__, __LINE__));
        AllocationScope badId((char)90, nullptr);
        EXPECT_NE(nullptr, pManager->GetCurrentHeap());
    }
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, output.find("AllocationScope: no heap named 'NoSuchHeap'"));
    EXPECT_EQ(depth, pManager->GetHeapStack()->m_StackDepth);
}

TEST(MemoryManagerTest, NewRecordsTheOriginSetBeforeIt)
{
    MemoryManager* pManager = MemoryManager::Instance();
    VXSetMemoryInfo("Spawner.cpp", 10);
    void* pFirst = ::operator new(48);
    pManager->AllocSig_EnumReset();
    MemoryManager::AllocSig* pSig = pManager->AllocSig_EnumNext();
    ASSERT_NE(nullptr, pSig);
    EXPECT_EQ(pFirst, pSig->m_pMemory);
    EXPECT_STREQ("Spawner.cpp", pSig->m_pFile);
    EXPECT_EQ(10, pSig->m_Line);
    void* pSecond = ::operator new[](48);
    pManager->AllocSig_EnumReset();
    pSig = pManager->AllocSig_EnumNext();
    EXPECT_EQ(pSecond, pSig->m_pMemory);
    EXPECT_STREQ("Undefined", pSig->m_pFile);
    EXPECT_EQ(0, pSig->m_Line);
    ::operator delete(pFirst);
    ::operator delete[](pSecond);
}

// The program's manager takes its own quick path: whichever record (the one freed last or a free
// one) and whichever block (the one freed last or one from the cache's stack) it takes, the
// records hold each block's origin, newest first with consecutive identifiers, and a block freed
// out of order is still found through its record.
TEST(MemoryManagerTest, ProgramsQuickPathRecordsEveryWayItTakes)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap* pEngine = pManager->GetHeap("Engine");
    ASSERT_EQ(pEngine, pManager->GetCurrentHeap());
    struct HoldAgain
    {
        Heap* pHeap;
        ~HoldAgain() { pHeap->SetHoldsFreedBlocks(1); }
    } holdAgain{pEngine};
    pEngine->SetHoldsFreedBlocks(0);
    AssertLog log;
    int poolIndex = -1;
    void* pUserData = nullptr;
    // No allocation of any kind between the steps, so the identifiers follow one another.
    VXfree(VXmalloc(48, "quick.cpp", 1));
    void* pA = VXmalloc(48, "quick.cpp", 2);   // the record and the block freed last
    void* pB = VXmalloc(48, "quick.cpp", 3);   // a free record, a block from the stack
    void* pC = VXmalloc(100, "quick.cpp", 4);
    VXfree(pA);                                 // not the newest: its record goes to the free ones
    void* pD = VXmalloc(48, "quick.cpp", 5);   // a free record, the block freed last
    MemoryManager::AllocSig seen[3];
    pManager->AllocSig_EnumReset();
    for (MemoryManager::AllocSig& sig : seen)
    {
        MemoryManager::AllocSig* pSig = pManager->AllocSig_EnumNext();
        ASSERT_NE(nullptr, pSig);
        sig = *pSig;
    }
    while (pManager->AllocSig_EnumNext() != nullptr)
    {
    }
    EXPECT_EQ(pA, pD);
    ASSERT_EQ(1, pEngine->FindPoolBlock(pB, &poolIndex, &pUserData));
    ASSERT_EQ(1, pEngine->FindPoolBlock(pC, &poolIndex, &pUserData));
    const struct
    {
        void*    pMemory;
        int      line;
        uint32_t size;
    } kExpected[3] = {{pD, 5, 48}, {pC, 4, 100}, {pB, 3, 48}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(kExpected[i].pMemory, seen[i].m_pMemory) << i;
        EXPECT_STREQ("quick.cpp", seen[i].m_pFile) << i;
        EXPECT_EQ(kExpected[i].line, seen[i].m_Line) << i;
        EXPECT_EQ(kExpected[i].size, seen[i].m_RequestedSize) << i;
        EXPECT_EQ(pEngine->CachedBlockSize(kExpected[i].size), seen[i].m_ActualSize) << i;
        EXPECT_EQ(pEngine, seen[i].m_pActualHeap) << i;
        EXPECT_EQ(seen[2].m_AllocID + 2 - i, seen[i].m_AllocID) << i;
    }
    VXfree(pB);   // older than pC: found through its pool's user data
    VXfree(pD);
    VXfree(pC);
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

// Threads in scopes on "Engine" share the counter and take their identifiers on the program's
// quick path: pairs and kept blocks of every pooled size, then turns handed from thread to thread.
// Every identifier is taken once with none skipped, each thread's rise, and an allocation made
// after another thread's (its turn came after) has the larger one.
TEST(MemoryManagerTest, ProgramsQuickPathNumbersSeveralThreadsFromOneRunningCount)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap* pEngine = pManager->GetHeap("Engine");
    AssertLog log;
    const int kThreads = 4;
    const int kSteps = 8000;
    const int kTurns = 400;
    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::vector<std::vector<void*>> kept(kThreads);
    std::atomic<int> ready(0), finished(0), turn(0), misordered(0), untracked(0);
    std::atomic<bool> go(false), release(false);
    std::atomic<uint32_t> lastTurnId(0);
    auto idOf = [&](void* pBlock) {
        MemoryManager::AllocSig* pSig = static_cast<MemoryManager::AllocSig*>(pEngine->GetAllocUserData(pBlock));
        if (pSig == nullptr || pSig->m_pMemory != pBlock)
        {
            ++untracked;
            return 0u;
        }
        return pSig->m_AllocID;
    };
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        ids[t].reserve(kSteps + kTurns);
        kept[t].reserve(kSteps / 16 + 1);
        threads.emplace_back(new FunctionThread([&, t] {
            AllocationScope scope("Engine", "Test");
            // Nothing allocates between the gates but these loops: their identifiers are all there are.
            ++ready;
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int i = 0; i < kSteps; ++i)
            {
                void* pBlock = VXmalloc(16 + (i * 7 + t * 13) % 113, "shared.cpp", i);
                ids[t].push_back(idOf(pBlock));
                if (i % 16 == 0)
                    kept[t].push_back(pBlock);
                else
                    VXfree(pBlock);
            }
            for (int i = 0; i < kTurns; ++i)
            {
                while (turn.load(std::memory_order_acquire) % kThreads != t)
                    std::this_thread::yield();
                void* pBlock = VXmalloc(48, "turn.cpp", i);
                uint32_t allocID = idOf(pBlock);
                ids[t].push_back(allocID);
                VXfree(pBlock);
                if (allocID <= lastTurnId.load(std::memory_order_relaxed))
                    ++misordered;
                lastTurnId.store(allocID, std::memory_order_relaxed);
                turn.fetch_add(1, std::memory_order_release);
            }
            ++finished;
            while (!release.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (void* pBlock : kept[t])
                VXfree(pBlock);
        }));
    }
    for (auto& pThread : threads)
        pThread->Start(0);
    while (ready.load() != kThreads)
        std::this_thread::yield();
    go.store(true, std::memory_order_release);
    while (finished.load() != kThreads)
        std::this_thread::yield();
    release.store(true, std::memory_order_release);
    for (auto& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);
    EXPECT_EQ(0, untracked.load());
    EXPECT_EQ(0, misordered.load());
    std::vector<uint32_t> all;
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_TRUE(std::is_sorted(ids[t].begin(), ids[t].end())) << "thread " << t;
        all.insert(all.end(), ids[t].begin(), ids[t].end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ((size_t)kThreads * (kSteps + kTurns), all.size());
    EXPECT_EQ(all.front() + all.size() - 1, all.back()) << "an identifier was skipped or taken twice";
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    EXPECT_EQ(0, AssertLog::Count());
    EXPECT_EQ(1, pManager->ValidateHeaps());
}

TEST(MemoryManagerTest, CountersCountNewAndDelete)
{
    MemoryManager* pManager = MemoryManager::Instance();
    pManager->Counter_Reset();
    void* pA = ::operator new(16);
    void* pB = ::operator new(400);
    ::operator delete(pA);
    EXPECT_EQ(2u, pManager->Counter_GetMallocCount());
    EXPECT_EQ(0u, pManager->Counter_GetReallocCount());
    EXPECT_EQ(1u, pManager->Counter_GetFreeCount());
    ::operator delete(pB);
}

TEST(MemoryManagerTest, OverAlignedNewComesFromTheCLibraryAndIsFreedThere)
{
    struct alignas(64) Wide
    {
        char bytes[64];
    };
    Wide* pWide = new Wide;
    EXPECT_EQ(0u, (uintptr_t)pWide % 64);
    EXPECT_EQ(MemoryManager::Instance()->GetHostHeap(), MemoryManager::Instance()->GetHeap(pWide));
    delete pWide;
}

TEST(MemoryManagerTest, WhatALibraryNewsInsideAHostLibraryCallComesFromTheCLibrary)
{
    // The GL driver's compiler allocates through new on the engine's own threads.
    MemoryManager* pManager = MemoryManager::Instance();
    Heap*          pEngine = pManager->GetHeap("Engine");
    ASSERT_EQ(pEngine, pManager->GetCurrentHeap());
    std::vector<char>* pLibraryData = nullptr;
    {
        HostLibraryCall call;
        {
            HostLibraryCall nested;
        }
        EXPECT_TRUE(HostLibraryCall::IsActive()) << "nested calls end with the outermost";
        pLibraryData = new std::vector<char>(256 * 1024);
    }
    EXPECT_FALSE(HostLibraryCall::IsActive());
    EXPECT_EQ(pManager->GetHostHeap(), pManager->GetHeap(pLibraryData));
    EXPECT_EQ(pManager->GetHostHeap(), pManager->GetHeap(static_cast<void*>(pLibraryData->data())));
    delete pLibraryData;  // freed outside the call: the C library still takes it back

    void* pEngineBlock = ::operator new(512);
    EXPECT_EQ(pEngine, pManager->GetHeap(pEngineBlock));
    ::operator delete(pEngineBlock);
}

// The program's own heaps hold freed blocks back in the sanitizer build, on every way a free
// takes: a pool block freed newest or older, and a general block.
TEST(MemoryManagerTest, TheProgramsHeapsHoldFreedBlocksBackInTheSanitizerBuild)
{
#if !defined(QM_HOST_ASAN)
    GTEST_SKIP() << "only the sanitizer build holds freed blocks";
#else
    const unsigned long kSizes[] = {24, 48, 100, 3000};
    for (unsigned long size : kSizes)
    {
        SCOPED_TRACE(size);
        void* pOlder = VXmalloc(size, "held.cpp", 1);
        void* pNewest = VXmalloc(size, "held.cpp", 2);
        VXfree(pOlder);
        VXfree(pNewest);
        EXPECT_TRUE(__asan_address_is_poisoned(pOlder));
        EXPECT_TRUE(__asan_address_is_poisoned(pNewest));
        void* pAgain = VXmalloc(size, "held.cpp", 3);
        EXPECT_NE(pNewest, pAgain);
        EXPECT_NE(pOlder, pAgain);
        VXfree(pAgain);
    }
#endif
}
