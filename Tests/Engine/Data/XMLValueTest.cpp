// Vectors, quaternions and matrices through the builder, the writer and the reader.
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Vector3c.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"

#include "Tests/Engine/Data/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace XMLTesting;

namespace
{
void ExpectVector(const Vector& v, float x, float y, float z, float w)
{
    EXPECT_EQ(x, v.GetX());
    EXPECT_EQ(y, v.GetY());
    EXPECT_EQ(z, v.GetZ());
    EXPECT_EQ(w, v.GetW());
}

Bytes Write(XMLBuilder* pBuilder)
{
    ByteOutputStream out;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
    // failure the caller still gets the bytes written so far.
    EXPECT_EQ(1, pBuilder->WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return out.m_Bytes;
}

// The stored floats of a tag's value, in host order.
std::vector<float> StoredFloats(void* hTag)
{
    const XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    // One matrix of 64 bytes gives 16 floats. The cast above holds only for tag handles of an
    // XMLBuilder.
    size_t count = (size_t)BinaryXML::GetElementSize(pTag->m_ValueType) * (size_t)pTag->m_NumValueElements / 4;
    const float* p = static_cast<const float*>(pTag->m_pValue);
    return std::vector<float>(p, p + count);
}
} // namespace

// A Vector set on a tag is stored as three floats, so two take 24 bytes and the fourth component
// is lost; an attribute stores all four.
TEST(XMLValueTest, TagVectorsKeepThreeFloatsAttributesFour)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    const Vector kVectors[2] = {Vector(1, 2, 3, 4), Vector(5, 6, 7, 8)};
    ASSERT_EQ(1, builder.SetTagValue(hRoot, kVectors, 2));
    EXPECT_TRUE(builder.IsVector3cValueType(hRoot));
    EXPECT_EQ(24, builder.GetTagValueSize(hRoot));
    // The 9s show what the getter writes: a w still 9 afterwards was left alone, not set to 0.
    Vector out[2] = {Vector(9, 9, 9, 9), Vector(9, 9, 9, 9)};
    ASSERT_EQ(1, builder.GetTagValue(hRoot, out, 2));
    ExpectVector(out[0], 1, 2, 3, 9);
    ExpectVector(out[1], 5, 6, 7, 9);

    unsigned long hAttrib = builder.AddAttrib(hRoot, "v", kVectors, 2);
    EXPECT_TRUE(builder.IsVector4ValueType(hAttrib));
    ASSERT_EQ(1, builder.GetAttribValue(hAttrib, out, 2));
    ExpectVector(out[0], 1, 2, 3, 4);
    ExpectVector(out[1], 5, 6, 7, 8);

    // The same after a write and a load, in the reader and in a new builder.
    Bytes bytes = Write(&builder);
    XMLReader reader;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    Vector readBack[2] = {Vector(9, 9, 9, 9), Vector(9, 9, 9, 9)};
    ASSERT_EQ(1, reader.GetTagValue(reader.GetRootTag(), readBack, 2));
    ExpectVector(readBack[1], 5, 6, 7, 9);
    ASSERT_EQ(1, reader.GetAttribValue(reader.FindFirstAttrib(reader.GetRootTag(), "v"), readBack, 2));
    ExpectVector(readBack[1], 5, 6, 7, 8);
    // Reading four-float elements into Vector3c drops w but must still step by four floats: the
    // second z is 7, not the 6 that a step of three would give.
    Vector3c narrowed[2];
    ASSERT_EQ(1, reader.GetAttribValue(reader.FindFirstAttrib(reader.GetRootTag(), "v"), narrowed, 2));
    EXPECT_EQ(7.0f, narrowed[1].z);
}

TEST(XMLValueTest, MatricesAreFourRowsOfFour)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    Matrix placement(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(10, 20, 30));
    ASSERT_EQ(1, builder.SetTagValue(hRoot, &placement, 1));
    // The first three rows end in 0 and the translation row in 1, although the matrix was built
    // from three-component vectors.
    const float kRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    std::vector<float> stored = StoredFloats(hRoot);
    ASSERT_EQ(16u, stored.size());
    EXPECT_EQ(0, memcmp(kRows, stored.data(), sizeof(kRows)));

    Matrix out;
    ASSERT_EQ(1, builder.GetTagValue(hRoot, &out, 1));
    EXPECT_TRUE(out == placement);

    Bytes bytes = Write(&builder);
    XMLBuilder loaded;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, loaded.LoadFromBXML(&in));
    Matrix reloaded;
    ASSERT_EQ(1, loaded.GetTagValue(loaded.GetRootTag(), &reloaded, 1));
    EXPECT_TRUE(reloaded == placement);
}

// Puts 5, 6 and 7 into the file where the builder wrote zeros, so a reader that copied them would
// be seen.
TEST(XMLValueTest, ReaderMatrixDropsTheFourthFloatOfEachRow)
{
    // Rows (1,0,0,5), (0,1,0,6), (0,0,1,7), (10,20,30,1) as a file holds them.
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    Matrix identity(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(10, 20, 30));
    builder.SetTagValue(hRoot, &identity, 1);
    Bytes bytes = Write(&builder);
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(bytes.data(), &header);
    // The matrix is the only binary value, so it starts the block after the strings; the fourth
    // floats of its first three rows lie 12, 28 and 44 bytes in.
    size_t value = 36 + (size_t)header.m_StringSize;
    const float kFourth[3] = {5, 6, 7};
    for (int row = 0; row < 3; ++row)
    {
        unsigned int bits;
        // Taken as bits so that WriteU32 can store the float in the file's byte order.
        memcpy(&bits, &kFourth[row], 4);
        BinaryXML::WriteU32(bytes.data() + value + (size_t)row * 16 + 12, bits);
    }
    XMLReader reader;
    ByteInputStream in(bytes);
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    Matrix out;
    ASSERT_EQ(1, reader.GetTagValue(reader.GetRootTag(), &out, 1));
    Vector row;
    out.GetRight(&row);
    ExpectVector(row, 1, 0, 0, 0);
    out.GetLook(&row);
    ExpectVector(row, 0, 0, 1, 0);
    out.GetTranslation(&row);
    // Even the stored 1 of the last row comes back as 0 from here.
    ExpectVector(row, 10, 20, 30, 0);
}

TEST(XMLValueTest, Vector3cTagsWidenIntoVectors)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "Root");
    const Vector3c kValue(1, 2, 3);
    builder.SetTagValue(hRoot, &kValue, 1);
    const Quaternion kRotation(0.5f, -0.5f, 0.25f, 0.75f);
    builder.AddAttrib(hRoot, "q", &kRotation, 1);
    XMLReader reader;
    ByteInputStream in(Write(&builder));
    ASSERT_EQ(1, reader.LoadFromBXML(&in));
    // The three stored floats fill x, y and z only, so w keeps its 9.
    Vector widened(9, 9, 9, 9);
    ASSERT_EQ(1, reader.GetTagValue(reader.GetRootTag(), &widened, 1));
    ExpectVector(widened, 1, 2, 3, 9);
    Quaternion q;
    ASSERT_EQ(1, reader.GetAttribValue(reader.FindFirstAttrib(reader.GetRootTag(), "q"), &q, 1));
    EXPECT_EQ(-0.5f, q.GetY());
    EXPECT_EQ(0.75f, q.GetW());
    // The tag getter for Vector3c takes only its own type.
    AssertLog log;
    // The log starts only now, so the message found below comes from the one call that follows.
    Quaternion wrong;
    // A quaternion is not made from a vector3c as a Vector is: the call returns 0 and raises the
    // assert.
    EXPECT_EQ(0, reader.GetTagValue(reader.GetRootTag(), &wrong, 1));
    EXPECT_TRUE(log.Has("Type mismatch."));
}
