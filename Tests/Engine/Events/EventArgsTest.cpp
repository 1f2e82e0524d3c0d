/*
 * Checks how event arguments are laid out in memory and read back. EventHandlerStub packs typed
 * arguments into 16-byte slots, EventHandlerProxy unpacks them to call a handler, and EventArgs
 * adds and reads the same kinds of value one at a time through a cursor. The tests also pin down
 * what happens at the edges: reading past the end, adding without room, and copying more than
 * fits. Failures are observed through the reports the fixture collects.
 */
#include "Tests/Engine/Events/EventTestFixture.h"

#include "Engine/Events/EventHandlerStub.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

#include <string.h>


namespace
{
// Turns a number into a recognisable pointer value. It points at nothing, so the tests compare it
// and do not dereference it.
EntityHandle* Handle(long id)
{
    return reinterpret_cast<EntityHandle*>(id);
}

// Copies with memcpy because a char buffer promises no alignment for T.
template <typename T>
T At(const char* pBuffer, unsigned offset)
{
    T value;
    memcpy(&value, pBuffer + offset, sizeof(T));
    return value;
}

// Checks the half-open range from..to for the 0xCD fill. The cast matters: where char is signed,
// the byte would read as -51 and not match.
bool Untouched(const char* pBuffer, unsigned from, unsigned to)
{
    for (unsigned i = from; i < to; ++i)
        if ((unsigned char)pBuffer[i] != 0xCD)
            return false;
    return true;
}

class EventArgsTest : public EventTestFixture
{
};
} // namespace

TEST_F(EventArgsTest, SlotsAreSixteenBytesAndAMatrixFortyEight)
{
    typedef EventHandlerStub<void (*)(EntityHandle*, Vector, float)> VectorStub;
    static_assert(VectorStub::Size == 48, "three slots");
    char buffer[64];
    memset(buffer, 0xCD, sizeof(buffer));
    VectorStub::Pack(buffer, Handle(0x1234), Vector(1, 2, 3, 4), 2.5f);
    EXPECT_EQ(Handle(0x1234), At<EntityHandle*>(buffer, 0));
    // The pointer fills the start of its slot and Pack leaves the padding up to 16 as it was.
    EXPECT_TRUE(Untouched(buffer, sizeof(void*), 16));
    EXPECT_EQ(3.0f, At<Vector>(buffer, 16).vector.z);
    EXPECT_EQ(2.5f, At<float>(buffer, 32));
    // The float sits at 32 to 35, so the rest of its slot and the bytes beyond the 48 packed ones
    // must still hold the fill.
    EXPECT_TRUE(Untouched(buffer, 36, 64));

    typedef EventHandlerStub<void (*)(Matrix, int)> MatrixStub;
    static_assert(MatrixStub::Size == 64, "a matrix slot and an int slot");
    Matrix matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(0, 0, 9));
    MatrixStub::Pack(buffer, matrix, 77);
    // The 9 is the z of the fourth constructor vector and lands in the last column of row 2. Three
    // rows of four floats take 48 bytes, which puts the int at offset 48.
    EXPECT_EQ(9.0f, At<Matrix>(buffer, 0).matrix[2][3]);
    EXPECT_EQ(77, At<int>(buffer, 48));

    static_assert(EventHandlerStub<void (*)()>::Size == 0, "no arguments");
    static_assert(EventHandlerStub<void (*)(EntityHandle*, EntityHandle*, Vector, Vector, float, float, int,
                                            int)>::Size == 128,
                  "eight slots");
}

TEST_F(EventArgsTest, ProxyReadsWhatTheStubPacked)
{
    // Static because On belongs to a local struct, which cannot use the automatic variables of the
    // enclosing function.
    static EntityHandle* s_pHandle;
    static Vector    s_Vector;
    static const char*   s_pText;
    static int           s_Count;
    struct Target
    {
        static void On(EntityHandle* pHandle, Vector vector, const char* pText, int count)
        {
            s_pHandle = pHandle;
            s_Vector = vector;
            s_pText = pText;
            s_Count = count;
        }
    };
    typedef void (*F)(EntityHandle*, Vector, const char*, int);
    char buffer[EventHandlerStub<F>::Size + 4];
    // Queue records are only 4-byte aligned: read from an odd place.
    char* pArgs = buffer + 4;
    EventHandlerStub<F>::Pack(pArgs, Handle(3), Vector(5, 6, 7, 8), "text", -4);
    EventHandlerProxy<F> proxy(&Target::On);
    ArgumentContainer_t args(pArgs, EventHandlerStub<F>::Size);
    proxy.Dispatch(&args);
    EXPECT_EQ(Handle(3), s_pHandle);
    EXPECT_EQ(8.0f, s_Vector.constant);
    EXPECT_STREQ("text", s_pText);
    EXPECT_EQ(-4, s_Count);
}

TEST_F(EventArgsTest, GetsReadInOrderAndStopAtTheEnd)
{
    EventArgs args(512);
    args.AddEntityHandle(Handle(9));
    args.AddInt(-3);
    args.AddFloat(1.5f);
    args.AddString("name");
    args.AddBOOL(1);
    args.AddUnsignedInt(7u);
    args.AddVoid(Handle(11));
    args.AddAssetHandle(reinterpret_cast<AssetHandle*>(12));
    args.AddVector(Vector(1, 2, 3, 4));
    EXPECT_EQ(9u * 16, args.GetArgsSize());

    // The second pass shows that reading does not consume the arguments: BeginRead just moves the
    // cursor back to the start.
    for (int pass = 0; pass < 2; ++pass)
    {
        args.BeginRead();
        EXPECT_EQ(Handle(9), args.GetEntityHandle());
        EXPECT_EQ(-3, args.GetInt());
        EXPECT_EQ(1.5f, args.GetFloat());
        EXPECT_STREQ("name", args.GetString());
        EXPECT_EQ(1, args.GetBOOL());
        EXPECT_EQ(7u, args.GetUnsignedInt());
        EXPECT_EQ(Handle(11), args.GetVoid());
        EXPECT_EQ(reinterpret_cast<AssetHandle*>(12), args.GetAssetHandle());
        EXPECT_EQ(4.0f, args.GetVector().constant);
    }
    EXPECT_TRUE(Reports().empty());

    // The ninth read ended exactly at the end without a report; the tenth reports and returns 0,
    // and a pointer read returns null.
    EXPECT_EQ(0, args.GetInt());
    EXPECT_TRUE(Reported("(unsigned int)(m_pArgPointer - m_pData) < m_ArgsSize | EventArgs::GetInt() - Attempting to get "
                         "a value, but all arguments have already been read."));
    EXPECT_EQ(nullptr, args.GetAssetHandle());
    EXPECT_TRUE(Reported("EventArgs::GetAssetHandle() - Attempting to get a value"));

    args.Reset();
    EXPECT_EQ(0u, args.GetArgsSize());
}

TEST_F(EventArgsTest, NoKindIsChecked)
{
    EventArgs args(64);
    args.AddFloat(1.0f);
    args.BeginRead();
    // The slot stores no type, so reading 1.0f as an int yields its IEEE 754 bits.
    EXPECT_EQ(0x3F800000, args.GetInt());

    args.Reset();
    args.AddBOOL(1);
    args.BeginRead();
    EXPECT_EQ(1, args.GetInt());
}

TEST_F(EventArgsTest, SetArgsCopiesAtMostTheCapacity)
{
    char source[64];
    for (int i = 0; i < 64; ++i)
        source[i] = (char)i;

    EventArgs args(32);
    ArgumentContainer_t empty(source, 0);
    args.SetArgs(&empty);
    EXPECT_EQ(0u, args.GetArgsSize());
    EXPECT_TRUE(Reports().empty());

    ArgumentContainer_t tooMany(source, 48);
    // 48 bytes do not fit in 32, so the copy is reported and cut to the first 32 instead of being
    // refused.
    args.SetArgs(&tooMany);
    EXPECT_TRUE(Reported("pArgs->second <= m_DataSize | EventArgs::SetArgs() - attempting to copy 48 bytes into a 32 byte buffer"));
    EXPECT_EQ(32u, args.GetArgsSize());
    EXPECT_EQ(0, memcmp(source, args.GetArgs(), 32));
    // Bytes 0, 1, 2, 3 read as a little-endian int. No BeginRead is needed, as the cursor already
    // stands at the start after SetArgs.
    EXPECT_EQ(0x03020100, args.GetInt());
}

TEST_F(EventArgsTest, AddsAndGetsStayInsideTheBuffer)
{
    // A matrix whose slot starts inside the arguments is read; one that would end past the buffer is not.
    EventArgs wide(512);
    wide.AddInt(5);
    wide.BeginRead();
    // The cursor at 0 is inside the 16 bytes of arguments and 48 bytes fit in the 512-byte buffer,
    // so the read goes ahead although most of the matrix was not added. That is why the check
    // covers just the leading int.
    Matrix fromInt = wide.GetMatrix();
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(5, At<int>(reinterpret_cast<const char*>(&fromInt), 0));
    EXPECT_EQ(0, wide.GetInt()); // the cursor moved 48 bytes on, past the one argument
    EXPECT_TRUE(Reported("EventArgs::GetInt() - Attempting"));
    Reports().clear();

    // Room for exactly two slots: the third int is reported and dropped, and the size stays at 32.
    EventArgs narrow(32);
    narrow.AddInt(1);
    narrow.AddInt(2);
    narrow.AddInt(3);
    EXPECT_TRUE(Reported("EventArgs::AddInt() - no room"));
    EXPECT_EQ(32u, narrow.GetArgsSize());
    narrow.AddVector(Vector(0, 0, 0, 0));
    EXPECT_EQ(32u, narrow.GetArgsSize());

    Reports().clear();
    narrow.BeginRead();
    EXPECT_EQ(1, narrow.GetInt());
    // The cursor is at 16, and 16 + 48 = 64 runs past 32, so the read is refused and the
    // translation comes back as zero.
    Matrix matrix = narrow.GetMatrix();
    EXPECT_TRUE(Reported("runs past the 32 byte buffer"));
    EXPECT_EQ(0.0f, matrix.matrix[2][3]);
    // The refused read left the cursor at 16, so the second int is still next.
    EXPECT_EQ(2, narrow.GetInt());
}
