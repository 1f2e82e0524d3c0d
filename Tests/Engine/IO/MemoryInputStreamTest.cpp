/*
 * Takes a memory stream from Initialize through Lock, filling and Unlock to Read, Seek, Skip and
 * Close. Reads are cut to what is left, refused moves leave the position where it was, and misuse
 * raises asserts whose number is compared. These counts add up within a test, so its steps cannot
 * be reordered freely.
 */
#include "Engine/IO/MemoryInputStream.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
// Initialize only sizes the buffer; the bytes go in through the pointer that Lock hands out.
// Unlock has to follow, because a later Close does not free a locked buffer.
void Fill(MemoryInputStream* pStream, int size)
{
    pStream->Initialize(size);
    void* pData = nullptr;
    int dataLen = 0;
    ASSERT_TRUE(pStream->Lock(&pData, &dataLen));
    ASSERT_EQ(dataLen, size);
    std::vector<unsigned char> bytes = Pattern(size);
    memcpy(pData, bytes.data(), size);
    pStream->Unlock();
}

TEST(MemoryInputStreamTest, ReadsDeliverWhatIsLeft)
{
    MemoryInputStream stream;
    Fill(&stream, 100);
    unsigned char buffer[20];
    ASSERT_TRUE(stream.Seek(Start, 90));
    EXPECT_EQ(stream.Read(buffer, 20), 10);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 10), Pattern(10, 90));
    EXPECT_EQ(stream.GetLastNumBytesRead(), 10);
    EXPECT_EQ(stream.Read(buffer, 20), 0);
    EXPECT_EQ(stream.GetLastNumBytesRead(), 0);
    ASSERT_TRUE(stream.Seek(Start, 0));
    EXPECT_EQ(stream.Read(buffer, 0), 0);
    EXPECT_EQ(stream.Read(buffer, -1), 0);
    EXPECT_EQ(stream.Tell(), 0u);
}

TEST(MemoryInputStreamTest, PositioningStaysInsideTheData)
{
    AssertCapture asserts;
    MemoryInputStream stream;
    Fill(&stream, 100);
    // Each row starts at from and must end at to, which equals from when the seek is refused. With
    // 100 bytes, End and -10 land on 90; position 100 is still valid, 101 and -1 are not.
    struct SeekCase { unsigned int from; Origin origin; int numBytes; int result; unsigned int to; };
    const SeekCase kSeeks[] = {
        {0, End, -10, 1, 90},    {0, End, 0, 1, 100},      {0, End, -100, 1, 0},  {0, End, 1, 0, 0},
        {0, End, -101, 0, 0},    {50, Current, -50, 1, 0}, {50, Current, 50, 1, 100},
        {50, Current, -51, 0, 50}, {50, Current, 51, 0, 50}, {0, Start, 100, 1, 100}, {0, Start, 101, 0, 0},
        {0, Start, -1, 0, 0},    {20, (Origin)3, 0, 0, 20},
    };
    for (const SeekCase& c : kSeeks)
    {
        ASSERT_TRUE(stream.Seek(Start, (int)c.from));
        EXPECT_EQ(stream.Seek(c.origin, c.numBytes), c.result) << c.origin << " " << c.numBytes;
        EXPECT_EQ(stream.Tell(), c.to) << c.origin << " " << c.numBytes;
    }
    EXPECT_EQ(asserts.Count("Seeking out of range."), 6);
    EXPECT_EQ(asserts.Count("Unknown SeekOrigin."), 1);

    ASSERT_TRUE(stream.Seek(Start, 95));
    EXPECT_FALSE(stream.Skip(6));
    EXPECT_EQ(asserts.Count("Indexing past the end of memory."), 1);
    EXPECT_FALSE(stream.Skip(-10));
    EXPECT_EQ(stream.Tell(), 95u);
    EXPECT_TRUE(stream.Skip(5));
    EXPECT_EQ(stream.Tell(), 100u);
}

TEST(MemoryInputStreamTest, LockingAndInitialisingAreChecked)
{
    AssertCapture asserts;
    MemoryInputStream stream;
    unsigned char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_EQ(asserts.Count("Not initialized."), 1);

    Fill(&stream, 16);
    void* pData = nullptr;
    int dataLen = 0;
    EXPECT_FALSE(stream.Lock(nullptr, &dataLen));
    EXPECT_EQ(asserts.Count("Invalid parameters."), 1);
    ASSERT_TRUE(stream.Lock(&pData, &dataLen));
    stream.Lock(&pData, &dataLen);
    EXPECT_EQ(asserts.Count("Data is already locked."), 1);
    // Reading under a lock asserts but still delivers the bytes. Close then raises the same
    // assert, hence the count of two.
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    stream.Close();
    EXPECT_EQ(asserts.Count("Data is locked."), 2);
    EXPECT_EQ(stream.GetLength(), 16);   // a locked buffer is not freed under its holder
    // Locks do not nest: after two Lock calls the first Unlock already releases the buffer, and
    // the second one asserts.
    stream.Unlock();
    stream.Unlock();
    EXPECT_EQ(asserts.Count("Data is not locked."), 1);

    // The assert does not keep the new size from being taken: the stream is 32 bytes long
    // afterwards.
    stream.Initialize(32);
    EXPECT_EQ(asserts.Count("Already initialized, must close before calling Initialize() again."), 1);
    EXPECT_EQ(stream.GetLength(), 32);
    stream.Close();
    stream.Close();
    EXPECT_EQ(stream.GetLength(), 0);
    stream.Initialize(0);
    EXPECT_EQ(asserts.Count("Cannot initialize to 0."), 1);
    EXPECT_EQ(stream.Read(buffer, 4), 0);
}
} // namespace
