#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"

#include <gtest/gtest.h>

namespace
{
Heap* HeapOf(void* pMemory)
{
    return MemoryManager::Instance()->GetHeap(pMemory);
}
} // namespace

// The heap table gives the run's objects a heap of their own, which the scope selects.
TEST(ResidentScopeTest, TheScopeSelectsTheTablesResidentHeap)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap*          pResident = pManager->GetHeap("Resident");
    ASSERT_NE(nullptr, pResident);
    EXPECT_EQ(pResident, pManager->GetResidentHeap());
    AllocationScope level("SectorA");
    void* pBlock = nullptr;
    {
        ResidentScope resident;
        EXPECT_EQ(pResident, pManager->GetCurrentHeap());
        pBlock = VXmalloc(300, __FILE__, __LINE__);
    }
    EXPECT_EQ(pManager->GetHeap("SectorA"), pManager->GetCurrentHeap());
    EXPECT_EQ(pResident, HeapOf(pBlock));
    VXfree(pBlock);
}

// A container made for the run grows there, whatever heap is current when it grows: a level's, or
// "Engine" as during an engine start.
TEST(ResidentScopeTest, AContainerMadeInsideGrowsInTheResidentHeapFromAnyScope)
{
    MemoryManager* pManager = MemoryManager::Instance();
    for (const char* pGrowIn : {"SectorA", "Engine", "LevelShared"})
    {
        SCOPED_TRACE(pGrowIn);
        ContainerList<int>* pList = nullptr;
        {
            ResidentScope resident;
            VXSetMemoryInfo(__FILE__, __LINE__);
            pList = new ContainerList<int>(4, 4, 2147483647);
        }
        {
            AllocationScope grow(pGrowIn);
            for (int i = 0; i < 64; ++i)
                pList->Add(i);
        }
        EXPECT_EQ(pManager->GetResidentHeap(), HeapOf(pList->GetAsPointer(0)));
        EXPECT_EQ(pManager->GetResidentHeap(), HeapOf(pList));
        delete pList;
    }
}

// What such a container makes inside its own growth (a table's node pool) remembers the same.
TEST(ResidentScopeTest, ATablesNodesGrowInTheResidentHeapToo)
{
    MemoryManager* pManager = MemoryManager::Instance();
    ContainerHashTable<const char*, int, StandardHash<const char*>>* pTable =
        NewResident<ContainerHashTable<const char*, int, StandardHash<const char*>>>(__FILE__, __LINE__, 8, 8, 1.0f);
    static const char* kKeys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                                  "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5"};
    AllocationScope level("SectorA");
    for (const char* pKey : kKeys)
    {
        int* pValue = nullptr;
        pTable->Add(pKey, &pValue);
        ASSERT_NE(nullptr, pValue);
        EXPECT_EQ(pManager->GetResidentHeap(), HeapOf(pValue)) << pKey;
    }
    delete pTable;
}

// An ordinary scope opened where a resident one had been is not taken for it.
TEST(ResidentScopeTest, AnEndedScopeLeavesNoMarkOnTheNextAtItsDepth)
{
    {
        ResidentScope resident;
    }
    AllocationScope engine("Engine");
    ContainerList<int> list(4, 4, 2147483647);
    {
        ResidentScope resident;
        for (int i = 0; i < 64; ++i)
            list.Add(i);
    }
    EXPECT_EQ(MemoryManager::Instance()->GetHeap("Engine"), HeapOf(list.GetAsPointer(0)));
}
