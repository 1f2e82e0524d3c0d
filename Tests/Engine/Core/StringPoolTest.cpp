/*
 * Exercises a pool that hands out shared, reference-counted string records. AllocString on a text
 * already held returns the same record and raises its count; FreeString lowers the count, and the
 * record leaves the pool when the last reference goes. The tests keep the two calls balanced,
 * because the pool's string count is checked against the references still out. Tiny bucket counts
 * push many texts into one chain, and captured asserts show that misuse is reported without
 * changing the counts.
 */
#include "Engine/Core/StringPool.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Engine/Memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(StringPoolTest, EqualTextsShareOneRecord)
{
    StringPool pool(64, -1);
    // Two arrays with the same contents have different addresses, so a shared record can only come
    // from comparing characters. Two equal literals might be merged by the compiler and would
    // prove less.
    char first[] = "Hit";
    char second[] = "Hit";
    StringRef* pFirst = pool.AllocString(first);
    StringRef* pSecond = pool.AllocString(second);
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(2u, pFirst->GetRefCount());
    EXPECT_NE(first, pFirst->GetString());   // the pool keeps its own copy
    EXPECT_STREQ("Hit", pFirst->GetString());

    StringRef* pCapitals = pool.AllocString("HIT");
    EXPECT_NE(pFirst, pCapitals);
    EXPECT_EQ(1u, pCapitals->GetRefCount());
    EXPECT_EQ(2, pool.GetNumStrings());

    pool.FreeString(pFirst);
    pool.FreeString(pSecond);
    pool.FreeString(pCapitals);
}

TEST(StringPoolTest, TheLastFreeReleasesTheText)
{
    StringPool pool(16, -1);
    StringRef* pRef = pool.AllocString("Explode");
    // The result is dropped because it is the record pRef already points to; the call only raises
    // its count to 2, which is why two frees follow.
    pool.AllocString("Explode");
    pool.FreeString(pRef);
    EXPECT_EQ(1u, pRef->GetRefCount());
    EXPECT_EQ(1, pool.GetNumStrings());

    pool.FreeString(pRef);
    EXPECT_EQ(0, pool.GetNumStrings());

    StringRef* pAgain = pool.AllocString("Explode");
    EXPECT_EQ(1u, pAgain->GetRefCount());
    EXPECT_EQ(1, pool.GetNumStrings());
    pool.FreeString(pAgain);

    pool.FreeString(nullptr);
    EXPECT_EQ(0, pool.GetNumStrings());
}

TEST(StringPoolTest, TextsOfOneHashStayApart)
{
    // "Aa" and "BQ" hash alike at the same length, "q" and the bytes 01 61 alike at different lengths;
    // "Aa\xff" begins as "Aa" does. One bucket holds them all.
    const char* kTexts[] = {"Aa", "BQ", "q", "\x01" "a", "Aa\xff", ""};
    // The collisions are checked first: with a different hash the texts would no longer meet and
    // the test would show little. A hash that multiplies by 16 before adding each byte gives 65 ×
    // 16 + 97 = 66 × 16 + 81 = 1137 for the first pair.
    ASSERT_EQ(StandardHash<const char*>::Hash("Aa"), StandardHash<const char*>::Hash("BQ"));
    ASSERT_EQ(StandardHash<const char*>::Hash("q"), StandardHash<const char*>::Hash("\x01" "a"));
    StringPool pool(1, -1);
    StringRef* refs[6];
    for (int i = 0; i < 6; ++i)
        refs[i] = pool.AllocString(kTexts[i]);
    EXPECT_EQ(6, pool.GetNumStrings());
    for (int i = 0; i < 6; ++i)
    {
        // The lookup uses a fresh buffer, so a match cannot rest on the address in kTexts. Eight
        // bytes are enough, as the longest text has three characters and a terminator.
        char copy[8];
        strcpy(copy, kTexts[i]);
        EXPECT_EQ(refs[i], pool.AllocString(copy)) << i;
        EXPECT_STREQ(kTexts[i], refs[i]->GetString());
        EXPECT_EQ(2u, refs[i]->GetRefCount());
    }
    for (int i = 0; i < 6; ++i)
    {
        // Each record stands at 2 here, so two frees remove it. Going from the front takes records
        // out of a shared chain while later ones must stay reachable.
        pool.FreeString(refs[i]);
        pool.FreeString(refs[i]);
        EXPECT_EQ(5 - i, pool.GetNumStrings());
        for (int k = i + 1; k < 6; ++k)
            EXPECT_EQ(refs[k], pool.AllocString(kTexts[k])) << i << " " << k;
        // Gives back the reference the lookups above took, so the remaining records are at 2 again
        // when their turn comes.
        for (int k = i + 1; k < 6; ++k)
            pool.FreeString(refs[k]);
    }
}

TEST(StringPoolTest, TextsStayInTheHeapOfInit)
{
    StringPool pool;
    {
        // The scope closes before AllocString runs, so finding the text in "Debug" shows that the
        // pool uses the heap current at Init and not the one current at the call.
        AllocationScope scope("Debug");
        pool.Init(32, 8);
    }
    StringRef* pRef = pool.AllocString("Footstep");
    EXPECT_STREQ("Debug", MemoryManager::Instance()->GetHeap((void*)pRef->GetString())->GetName());
    pool.FreeString(pRef);
}

TEST(StringPoolTest, ManyTextsInFewBucketsKeepTheirRecords)
{
    StringPool pool(8, -1);
    StringRef* refs[500];
    char name[32];
    for (int i = 0; i < 500; ++i)
    {
        snprintf(name, sizeof(name), "Event%d", i);
        refs[i] = pool.AllocString(name);
    }
    // With 500 texts in 8 buckets, chains average over 60 records. This second pass must find the
    // old records and brings each count to 2.
    for (int i = 0; i < 500; ++i)
    {
        snprintf(name, sizeof(name), "Event%d", i);
        EXPECT_EQ(refs[i], pool.AllocString(name));
        EXPECT_STREQ(name, refs[i]->GetString());
    }
    for (int i = 0; i < 500; i += 2)
    {
        pool.FreeString(refs[i]);
        pool.FreeString(refs[i]);
    }
    EXPECT_EQ(250, pool.GetNumStrings());
    for (int i = 1; i < 500; i += 2)
    {
        snprintf(name, sizeof(name), "Event%d", i);
        EXPECT_EQ(refs[i], pool.AllocString(name));
        // The odd records hold two references from the first passes and a third from the lookup
        // just above, hence three frees.
        for (int k = 0; k < 3; ++k)
            pool.FreeString(refs[i]);
    }
    EXPECT_EQ(0, pool.GetNumStrings());
}

TEST(StringPoolTest, MisuseAssertsAndLeavesThePoolIntact)
{
    AssertCapture capture;
    StringPool uninitialised;
    EXPECT_EQ(nullptr, uninitialised.AllocString("Nope"));
    uninitialised.FreeString(nullptr);
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("StringPool is uninitialized", capture.GetReports()[0].message);

    StringPool pool(16, -1);
    StringPool other(16, -1);
    // Equal texts in two pools are two records. Freeing the foreign one must not lower the count
    // of the pool's own "Shared", although a search by text would find it.
    StringRef* pMine = pool.AllocString("Shared");
    StringRef* pTheirs = other.AllocString("Shared");
    pool.FreeString(pTheirs);
    EXPECT_EQ(3u, capture.GetCount());
    EXPECT_EQ("StringRef is being freed from a StringPool that does not own it.", capture.GetReports()[2].message);
    EXPECT_EQ("pStringRef == pTestStringRef", capture.GetReports()[2].condition);
    EXPECT_EQ(1u, pMine->GetRefCount());
    EXPECT_EQ(1u, pTheirs->GetRefCount());

    pool.Init(16, -1);
    EXPECT_EQ("List is already initialized.", capture.GetReports()[3].message);
    EXPECT_EQ(1, pool.GetNumStrings());

    pool.FreeString(pMine);
    other.FreeString(pTheirs);
    // Two reports came from the uninitialised pool, one from the foreign free and one from the
    // second Init; the closing frees add none.
    EXPECT_EQ(4u, capture.GetCount());
}
