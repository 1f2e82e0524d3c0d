/*
 * Feeds small byte blobs to a stream that turns them into numbers, vectors, matrices, strings and
 * entity identifiers, and checks the values together with the position reached. Words are taken
 * lowest byte first, and strings can be handed out as pointers into the blob, which must therefore
 * outlive them. A read that does not fit yields zeros or an empty string and raises an assert.
 */
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/IO/PlatformStream.h"
#include "Engine/Math/Vector.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
TEST(PlatformStreamTest, WordsAreLittleEndian)
{
    const unsigned char kBytes[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF,
                                    0x78, 0x56, 0x34, 0x12};
    PlatformStream stream(kBytes, sizeof(kBytes));
    int one = 0;
    float oneFloat = 0.0f;
    int minusTwo = 0;
    unsigned int word = 0;
    stream.Get(&one, 1);
    stream.Get(&oneFloat, 1);
    stream.Get(&minusTwo, 1);
    stream.Get(&word, 1);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(oneFloat, 1.0f);
    EXPECT_EQ(minusTwo, -2);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(stream.GetPosition(), 16u);

    // The same bytes read as integers show the bit pattern of the float: 1.0f comes out as
    // 0x3F800000.
    PlatformStream again(kBytes, 12);
    int values[3];
    again.Get(values, 3);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 0x3F800000);
    EXPECT_EQ(values[2], -2);
}

// Shifting the bit pattern gives the same byte order on any host. 0.5f is 0x3F000000 and becomes
// 00 00 00 3F.
std::vector<unsigned char> LittleEndianFloats(const std::vector<float>& values)
{
    std::vector<unsigned char> bytes;
    for (float value : values)
    {
        unsigned int bits;
        memcpy(&bits, &value, 4);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back((unsigned char)(bits >> shift));
    }
    return bytes;
}

TEST(PlatformStreamTest, VectorsAndMatricesAreFourFloatsPerRow)
{
    // The vector takes the first four floats, 16 bytes, and the matrix the other sixteen, 64
    // bytes, which makes the final position 80.
    std::vector<float> floats;
    for (int i = 0; i < 20; ++i)
        floats.push_back(0.5f + (float)i);
    std::vector<unsigned char> bytes = LittleEndianFloats(floats);
    PlatformStream stream(bytes.data(), bytes.size());
    Vector vector;
    stream.Get(&vector, 1);
    EXPECT_EQ(vector.GetX(), 0.5f);
    EXPECT_EQ(vector.GetW(), 3.5f);
    Matrix matrix;
    stream.Get(&matrix, 1);
    EXPECT_EQ(stream.GetPosition(), 80u);
    for (unsigned int row = 0; row < 4; ++row)
    {
        // The expected row goes through SetRow and GetRow of a second matrix, so the comparison
        // does not depend on how a matrix stores its rows. Row 1 uses floats 8 to 11.
        Vector expected;
        expected.Set(floats[4 + row * 4], floats[5 + row * 4], floats[6 + row * 4], floats[7 + row * 4]);
        Matrix reference;
        reference.SetRow(row, expected);
        Vector got;
        Vector want;
        matrix.GetRow(row, &got);
        reference.GetRow(row, &want);
        EXPECT_EQ(got.GetX(), want.GetX()) << row;
        EXPECT_EQ(got.GetY(), want.GetY()) << row;
        EXPECT_EQ(got.GetZ(), want.GetZ()) << row;
        EXPECT_EQ(got.GetW(), want.GetW()) << row;
    }
}

TEST(PlatformStreamTest, StringsAreTakenInPlace)
{
    const char kTwo[] = {'a', 'b', 0, 'c', 0};
    PlatformStream stream(kTwo, sizeof(kTwo));
    const char* pFirst = stream.GetString();
    EXPECT_STREQ(pFirst, "ab");
    EXPECT_EQ(pFirst, kTwo);
    EXPECT_EQ(stream.GetPosition(), 3u);
    EXPECT_STREQ(stream.GetString(), "c");
    EXPECT_EQ(stream.GetPosition(), 5u);

    const char kLong[] = "0123456789";
    PlatformStream cut(kLong, sizeof(kLong));
    char buffer[4];
    // The copy is cut to three characters and a terminator, yet the stream moves past the whole
    // string: ten digits and the zero, 11 bytes.
    cut.GetString(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(cut.GetPosition(), 11u);
}

TEST(PlatformStreamTest, ReadsNeverPassTheBlob)
{
    AssertCapture asserts;
    const unsigned char kSix[] = {1, 0, 0, 0, 'x', 'y'};
    PlatformStream stream(kSix, sizeof(kSix));
    // The sevens show that the output is overwritten. Two integers need eight bytes and only six
    // are there, so not even the first, which would fit, is delivered, and the position goes to
    // the end.
    int values[2] = {7, 7};
    stream.Get(values, 2);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(stream.GetPosition(), 6u);
    EXPECT_STREQ(stream.GetString(), "");
    unsigned char byte = 9;
    stream.Get(&byte, 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(asserts.Get().size(), 3u);

    // Neither of these two bytes is a zero, so there is no string to hand out in place.
    PlatformStream unterminated(kSix + 4, 2);
    EXPECT_STREQ(unterminated.GetString(), "");
    EXPECT_EQ(unterminated.GetPosition(), 2u);

    PlatformStream empty(kSix, 0);
    EXPECT_EQ(asserts.Count("The PlatformStream must have capacity > 0."), 1);
    EXPECT_STREQ(empty.GetString(), "");
}

TEST(PlatformStreamTest, EntityIdentifiersAreAlwaysTerminated)
{
    // An identifier takes 37 bytes, so two take 74. The second is filled with q to its last byte,
    // which must be replaced by the terminator, leaving 36 characters.
    std::vector<unsigned char> bytes(74, 'q');
    memcpy(bytes.data(), "DynamicEntity 12", 17);
    PlatformStream stream(bytes.data(), bytes.size());
    EntityID ids[2];
    stream.Get(ids, 2);
    EXPECT_STREQ(ids[0].m_Guid, "DynamicEntity 12");
    EXPECT_EQ(strlen(ids[1].m_Guid), 36u);
    EXPECT_EQ(stream.GetPosition(), 74u);
}
} // namespace
