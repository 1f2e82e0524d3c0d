/*
 * Exercises the identifier list by building small lists from short texts, changing them, and
 * comparing the result as one space-joined string, so that a single expectation covers content and
 * order together. Removing does not keep the order, while copying does.
 */
#include "Engine/Entities/EntityIDList.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
EntityID Id(const char* pText)
{
    EntityID id;
    id = pText;
    return id;
}

std::string Texts(const EntityIDList& list)
{
    std::string texts;
    for (int i = 0; i < list.GetSize(); ++i)
        texts += std::string(i > 0 ? " " : "") + list.Get(i).GetString();
    return texts;
}
} // namespace

TEST(EntityIDListTest, RemoveMovesTheLastIntoTheGap)
{
    EntityIDList list(2);
    EXPECT_EQ(-1, list.GetIndex(Id("A")));
    list.Add(Id("A"));
    list.Add(Id("B"));
    list.Add(Id("C"));   // grows past its first size
    // C, the last of A B C, drops into slot 0, so a loop that removes as it walks must look at the
    // same index again.
    EXPECT_EQ(1, list.Remove(Id("A")));
    EXPECT_EQ("C B", Texts(list));
    EXPECT_EQ(0, list.Remove(Id("A")));
    EXPECT_EQ("C B", Texts(list));
}

TEST(EntityIDListTest, AddKeepsDuplicatesAndAddUniqueRefusesThem)
{
    EntityIDList list(4);
    list.Add(Id("A"));
    EXPECT_EQ(0, list.AddUnique(Id("A")));
    EXPECT_EQ(1, list.AddUnique(Id("B")));
    list.Add(Id("A"));
    EXPECT_EQ("A B A", Texts(list));
    EXPECT_EQ(0, list.GetIndex(Id("A")));
    EXPECT_EQ(1, list.Contains(Id("B")));
    EXPECT_EQ(0, list.Contains(Id("C")));

    EntityID copied;
    list.Get(1, &copied);
    EXPECT_STREQ("B", copied.GetString());
}

TEST(EntityIDListTest, CopyTakesTheOtherListsIdentifiersInOrder)
{
    EntityIDList source(4);
    source.Add(Id("A"));
    source.Add(Id("B"));
    source.Add(Id("C"));
    EntityIDList copy(1);
    copy.Add(Id("Z"));
    copy.Copy(&source);
    EXPECT_EQ("A B C", Texts(copy));
    // Copying a list onto itself must leave it whole; clearing the target before reading the
    // source would lose all three entries.
    copy.Copy(&copy);
    EXPECT_EQ("A B C", Texts(copy));
    copy.Clear();
    EXPECT_EQ(0, copy.GetSize());
    EXPECT_EQ(3, source.GetSize());
}
