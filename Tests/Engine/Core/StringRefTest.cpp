/*
 * Checks the life of a single string record: Init copies the text and starts the reference count
 * at 0, AddRef and RemoveRef move the count, and UnInit gives the text up. Captured asserts pin
 * what happens on a second Init or a removal at 0.
 */
#include "Engine/Core/StringRef.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Engine/Memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(StringRefTest, InitCopiesTheTextIntoTheCurrentHeap)
{
    char text[] = "PlayerSpawn";
    StringRef ref;
    {
        AllocationScope scope("Debug");
        ref.Init(text);
    }
    text[0] = 'X';
    EXPECT_STREQ("PlayerSpawn", ref.GetString());
    EXPECT_EQ(11u, ref.GetLength());
    EXPECT_EQ(0u, ref.GetRefCount());
    EXPECT_STREQ("Debug", MemoryManager::Instance()->GetHeap((void*)ref.GetString())->GetName());

    StringRef copy;
    // Assignment copies the pointer and not the characters, so both objects name one text and only
    // one of them is un-initialised.
    copy = ref;
    EXPECT_EQ(ref.GetString(), copy.GetString());
    EXPECT_EQ(11u, copy.GetLength());
    ref.UnInit();
    EXPECT_EQ(nullptr, ref.GetString());
    EXPECT_EQ(0u, ref.GetLength());
}

// One removal too many asserts and leaves the count at 0: wrapped round, it would hold the text for ever.
TEST(StringRefTest, RemoveRefAtZeroAssertsAndDoesNotWrap)
{
    AssertCapture capture;
    StringRef ref;
    ref.Init("Door");
    // Init leaves the count at 0, so this pair goes 0, 1, 0 without a report.
    ref.AddRef();
    ref.RemoveRef();
    EXPECT_EQ(0u, capture.GetCount());

    ref.RemoveRef();
    EXPECT_EQ(0u, ref.GetRefCount());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("StringRef 'Door' is already at 0 references", capture.GetReports()[0].message);
    EXPECT_EQ("m_RefCount > 0", capture.GetReports()[0].condition);
    ref.UnInit();
}

TEST(StringRefTest, SecondInitAssertsAndKeepsTheFirstText)
{
    AssertCapture capture;
    StringRef ref;
    ref.Init("First");
    ref.Init("Second");
    EXPECT_STREQ("First", ref.GetString());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("StringRef is already initialized", capture.GetReports()[0].message);
    ref.UnInit();
}
