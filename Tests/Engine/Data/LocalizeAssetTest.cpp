/*
 * Builds localisation tables byte by byte in memory, loads them through LocalizeAsset and checks
 * lookups, refusals, memory use and translation. Entry makes one key and its text, Table puts the
 * count in front, and a stream over those bytes goes to Load. A table that loads registers with
 * ScaleformManager and Unload takes it out again, so the manager must be up before a load and the
 * counts of registered tables depend on each test's unloads.
 */
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/LocalizeAsset.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/ScaleformManager.h"

#include "Tests/Engine/Data/LocalizeTestTables.h"
#include "Tests/Engine/IO/StreamTestUtil.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
// key\0 then the text as big-endian units and 0x0000.
std::string Entry(const std::string& key, const std::u16string& text)
{
    // Adding the character '\0' appends a real zero byte; the literal "\0" would append nothing,
    // as it reads as an empty C string.
    std::string bytes = key + '\0';
    for (char16_t unit : text)
    {
        // High byte first whatever the host's order: 'k' is 0x006B and becomes 00 6B.
        bytes += (char)(unit >> 8);
        bytes += (char)(unit & 0xFF);
    }
    return bytes + std::string(2, '\0');
}

std::string Table(const std::string& entries)
{
    // The count is in bytes, not entries, and leaves out its own four: "OK" with "Ok" gives 3 + 4
    // + 2 = 9.
    unsigned int n = (unsigned int)entries.size();
    return std::string{(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n} + entries;
}

typedef localizetest::BytesStream StringStream;
using localizetest::Text;

// Notes how much the engine's heaps hold at each read: what the loader has taken so far.
class HeapWatchingStream : public StringStream
{
public:
    // The base class is built first, so whatever its buffer takes from the heaps is already in
    // m_Start and is not charged to the loader.
    explicit HeapWatchingStream(const std::string& bytes) : StringStream(bytes), m_Start(HeapsUsed()), m_MostTaken(0) {}
    int Read(void* pBuffer, int numBytes) override
    {
        // Sampled before the read, so a buffer taken for this read is counted; what is taken after
        // the last read is not seen.
        unsigned long long used = HeapsUsed();
        // The first comparison keeps the unsigned subtraction from wrapping when use has fallen
        // below the start.
        if (used > m_Start && used - m_Start > m_MostTaken)
            m_MostTaken = used - m_Start;
        return StringStream::Read(pBuffer, numBytes);
    }
    unsigned long long GetMostTaken() const { return m_MostTaken; }

private:
    static unsigned long long HeapsUsed()
    {
        unsigned long long used = 0;
        MemoryManager* pManager = MemoryManager::Instance();
        for (unsigned int i = 0; i < pManager->GetNumHeaps(); ++i)
            used += pManager->GetHeap((int)i)->GetSizeUsed();
        return used;
    }

    unsigned long long m_Start;
    // A peak: memory given back between reads does not lower it.
    unsigned long long m_MostTaken;
};

class LocalizeAssetTest : public localizetest::TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        m_Handle.SetName("Strings");
        m_Asset.SetName(m_Handle.GetName());
    }

    AssetHandle   m_Handle;
    LocalizeAsset m_Asset;
};
} // namespace

TEST_F(LocalizeAssetTest, TheOneEntryExampleIsThirteenBytes)
{
    std::string bytes = Table(Entry("OK", u"Ok"));
    // The length is passed because the literal holds zeros. The escape \x09 ends at the O, which
    // is no hex digit.
    EXPECT_EQ(std::string("\0\0\0\x09OK\0\0O\0k\0\0", 13), bytes);
    StringStream stream(bytes);
    ASSERT_EQ(1, m_Asset.Load(&stream));
    EXPECT_EQ(u"Ok", Text(m_Asset.GetString("OK")));
    m_Asset.Unload();
}

TEST_F(LocalizeAssetTest, KeysMatchExactlyAndTheLaterDuplicateWins)
{
    // "Ky\0" puts its text at offset 3 of the table.
    std::string entries = Entry("Ky", u"K\u4F4Fy") + Entry("A", u"first") + Entry("Key", u"K\u4F4Fy") + Entry("key", u"lower") +
                          Entry("A", u"second") + Entry("Empty", u"") + Entry("", u"no key");
    StringStream stream(Table(entries));
    ASSERT_EQ(1, m_Asset.Load(&stream));
    EXPECT_EQ(u"second", Text(m_Asset.GetString("A")));
    EXPECT_EQ(u"K\u4F4Fy", Text(m_Asset.GetString("Key")));
    EXPECT_EQ(u"K\u4F4Fy", Text(m_Asset.GetString("Ky")));
    // Units can therefore lie across even addresses, and a reader has to put them together from
    // bytes, as Text does.
    EXPECT_EQ(1u, (uintptr_t)m_Asset.GetString("Ky") & 1u) << "the text starts at an odd address";
    EXPECT_EQ(u"lower", Text(m_Asset.GetString("key")));
    // A key with an empty text is found; only an unknown key gives null.
    EXPECT_NE(nullptr, m_Asset.GetString("Empty"));
    EXPECT_EQ(u"", Text(m_Asset.GetString("Empty")));
    EXPECT_EQ(u"no key", Text(m_Asset.GetString("")));
    EXPECT_EQ(nullptr, m_Asset.GetString("KEY"));
    m_Asset.Unload();
    EXPECT_EQ(0, m_Asset.GetNumStrings());
}

TEST_F(LocalizeAssetTest, TheTranslatorAsksTheTablesInOrderOfRegistration)
{
    AssetHandle   otherHandle;
    LocalizeAsset other;
    otherHandle.SetName("Other");
    other.SetName(otherHandle.GetName());
    StringStream first(Table(Entry("Title", u"Quill") + Entry("Only", u"one")));
    StringStream second(Table(Entry("Title", u"Moth") + Entry("Late", u"two")));
    ASSERT_EQ(1, m_Asset.Load(&first));
    // This order of loading is the order in which the tables are asked.
    ASSERT_EQ(1, other.Load(&second));

    ScaleformManager* pManager = ScaleformManager::Instance();
    unsigned short    result[16];
    auto              translate = [&](const std::u16string& text) -> std::u16string {
        std::vector<unsigned short> units(text.begin(), text.end());
        units.push_back(0);
        if (!pManager->Translate(units.data(), result, 16))
            return u"<none>";
        return std::u16string(result, result + std::char_traits<char16_t>::length((const char16_t*)result));
    };
    EXPECT_EQ(u"Quill", translate(u"$Title"));
    EXPECT_EQ(u"two", translate(u"$Late"));
    // Without the leading $ the text is not taken as a key, though "Title" is in both tables.
    EXPECT_EQ(u"<none>", translate(u"Title"));
    EXPECT_EQ(u"<none>", translate(u"$Missing"));
    {
        // A key unit above 255 is reported and kept as its low 8 bits, here a 0 that ends the key at "Tit".
        streamtest::AssertCapture asserts;
        EXPECT_EQ(u"<none>", translate(u"$Tit\u0100le"));
        EXPECT_EQ(1, asserts.Count("Can't translate wide character to character.  Overflow."));
        EXPECT_EQ(1u, asserts.Get().size());
    }

    m_Asset.Unload();
    // With the first table gone the second one's "Title" is no longer hidden.
    EXPECT_EQ(u"Moth", translate(u"$Title"));
    EXPECT_EQ(1, pManager->GetNumLocalizeAssets());
    other.Unload();
    EXPECT_EQ(0, pManager->GetNumLocalizeAssets());
}

TEST_F(LocalizeAssetTest, BrokenTablesAreRefusedBeforeTheyRegister)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The cut table has 4 + 6 = 10 bytes and keeps 8, so 4 of the 6 announced entry bytes are
    // there. The added "Z" starts a key that never ends.
    const Case cases[] = {
        {"a key without its zero", Table("Key")},
        {"a text without its zero unit", Table(std::string("K\0\0A\0B", 6))},
        {"an odd last byte", Table(Entry("K", u"x") + "Z")},
        {"fewer bytes than announced", Table(Entry("K", u"x")).substr(0, 8)},
        {"a count beyond any table", std::string("\x7F\xFF\xFF\xFF", 4)},
        {"no count", std::string("\0", 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StringStream stream(c.bytes);
        EXPECT_EQ(0, m_Asset.Load(&stream));
        EXPECT_EQ(0, ScaleformManager::Instance()->GetNumLocalizeAssets());
        EXPECT_EQ(0, m_Asset.GetNumStrings());
        // Unload also follows a refused load, and the same asset then takes the next case.
        m_Asset.Unload();
    }
}

TEST_F(LocalizeAssetTest, AnEmptyTableRegistersAndFindsNothing)
{
    StringStream stream(Table(""));
    ASSERT_EQ(1, m_Asset.Load(&stream));
    EXPECT_EQ(1, ScaleformManager::Instance()->GetNumLocalizeAssets());
    // Even the empty key is unknown here; it is found only when an entry carries it.
    EXPECT_EQ(nullptr, m_Asset.GetString(""));
    m_Asset.Unload();
    EXPECT_EQ(0, ScaleformManager::Instance()->GetNumLocalizeAssets());
}

TEST_F(LocalizeAssetTest, ACountTheDataDoesNotHoldTakesNoMoreMemoryThanTheData)
{
    AllocationScope scope("Engine");
    // Sixteen megabytes announced, ten bytes given: more than the console's "Engine" heap holds.
    unsigned int claimed = LocalizeAsset::MAX_TABLE_SIZE;
    std::string  cut = std::string{(char)(claimed >> 24), (char)(claimed >> 16), (char)(claimed >> 8), (char)claimed} +
                      Entry("K", u"cut");
    HeapWatchingStream stream(cut);
    EXPECT_EQ(0, m_Asset.Load(&stream));
    // Shows that the watch saw the loader take memory; without this the upper bound below could
    // hold for a measurement of nothing.
    EXPECT_GT(stream.GetMostTaken(), 0u);
    EXPECT_LE(stream.GetMostTaken(), 2ull * LocalizeAsset::FIRST_READ_SIZE);
    EXPECT_EQ(0, m_Asset.GetNumStrings());
    m_Asset.Unload();
}

TEST_F(LocalizeAssetTest, ATableLargerThanTheFirstReadGrowsToItsWholeCount)
{
    // Entries of 8 + 2 × 100 + 2 bytes until the table passes four first reads.
    std::string    entries;
    std::u16string text(100, u'q');
    // Counting up from 1000000 keeps every key at eight characters and makes each one different,
    // so the number of strings must equal count.
    int            count = 0;
    while (entries.size() < 4 * LocalizeAsset::FIRST_READ_SIZE + 5)
        entries += Entry("k" + std::to_string(1000000 + count++), text);
    StringStream stream(Table(entries));
    ASSERT_EQ(1, m_Asset.Load(&stream));
    EXPECT_EQ(count, m_Asset.GetNumStrings());
    EXPECT_EQ(text, Text(m_Asset.GetString("k1000000")));
    // The last key is found only if the tail of the table arrived too.
    EXPECT_EQ(text, Text(m_Asset.GetString(("k" + std::to_string(1000000 + count - 1)).c_str())));
    m_Asset.Unload();
}
