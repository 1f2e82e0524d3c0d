/*
 * Reads typed values in sequence from a memory block through one shared cursor, m_CurrentPos.
 * Numbers, vectors, matrices and identifiers end up in Take, which checks the bytes left, copies
 * them out and moves the cursor; GetWords then puts the bytes into the machine's order. Strings do
 * not pass through Take: GetString moves the cursor itself and returns a pointer into the block,
 * so the block must outlive that pointer. Values carry no type marks, so the calls must follow the
 * order in which the data was laid out.
 */
#include "Engine/IO/PlatformStream.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Math/Vector.h"

#include <string.h>

PlatformStream::PlatformStream(const void* pData, unsigned long size)
    : m_pData(static_cast<char*>(const_cast<void*>(pData))), m_Capacity((unsigned int)size), m_CurrentPos(0),
      m_LittleEndian(1), m_SelfAllocated(0)
{
    VX_ASSERT(size > 0, "The PlatformStream must have capacity > 0.");
    // A null block or a size beyond 32 bits gets capacity 0, so later non-empty reads fail. Where
    // long has 64 bits, the cast alone would turn 0x100000010 into 16.
    if (pData == nullptr || size > 0xFFFFFFFFul)
        m_Capacity = 0;
}

PlatformStream::~PlatformStream()
{
    if (m_SelfAllocated)
        VXfree(m_pData);
}

int PlatformStream::Take(void* pDest, unsigned long size)
{
    // Comparing with the bytes left avoids the overflow that adding size to the position could
    // cause; the position never exceeds the capacity. At position 8 of 10, a read of 4 fails
    // because 4 > 2, and the position becomes 10.
    if (size > (unsigned long)(m_Capacity - m_CurrentPos))
    {
        VX_ASSERT(0, "PlatformStream: read of %lu bytes at %u passes the end of its %u bytes.", size, m_CurrentPos,
                  m_Capacity);
        memset(pDest, 0, size);
        m_CurrentPos = m_Capacity;
        return 0;
    }
    memcpy(pDest, m_pData + m_CurrentPos, size);
    m_CurrentPos += (unsigned int)size;
    return 1;
}

void PlatformStream::Get(void* pData, unsigned long size)
{
    Take(pData, size);
}

// Words are stored little-endian whatever the reading machine's order.
void PlatformStream::GetWords(unsigned int* pValues, unsigned int numValues)
{
    // After a failed read the values are already zero, which needs no conversion.
    if (!Take(pValues, 4ul * numValues))
        return;
    for (unsigned int i = 0; i < numValues; ++i)
    {
        // The bytes must be unsigned, or values from 0x80 up would be sign-extended. Bytes 78 56
        // 34 12 give 0x12345678 on either kind of machine.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&pValues[i]);
        pValues[i] = (unsigned int)b[0] | (unsigned int)b[1] << 8 | (unsigned int)b[2] << 16 | (unsigned int)b[3] << 24;
    }
}

void PlatformStream::Get(int* pValues, unsigned int numValues)
{
    GetWords(reinterpret_cast<unsigned int*>(pValues), numValues);
}

void PlatformStream::Get(unsigned int* pValues, unsigned int numValues)
{
    GetWords(pValues, numValues);
}

void PlatformStream::Get(float* pValues, unsigned int numValues)
{
    static_assert(sizeof(float) == sizeof(unsigned int), "float must be 32-bit");
    GetWords(reinterpret_cast<unsigned int*>(pValues), numValues);
}

void PlatformStream::Get(Vector* pValues, unsigned int numValues)
{
    for (unsigned int i = 0; i < numValues; ++i)
    {
        float xyzw[4];
        // The four components are taken as one read: with 12 of the 16 bytes left, the whole
        // vector is zero.
        Get(xyzw, 4);
        pValues[i].Set(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
    }
}

void PlatformStream::Get(Matrix* pValues, unsigned int numValues)
{
    for (unsigned int i = 0; i < numValues; ++i)
        for (unsigned int row = 0; row < 4; ++row)
        {
            Vector vector;
            Get(&vector, 1);
            pValues[i].SetRow(row, vector);
        }
}

void PlatformStream::Get(EntityID* pValues, unsigned int numValues)
{
    for (unsigned int i = 0; i < numValues; ++i)
    {
        Take(pValues[i].m_Guid, (unsigned long)sizeof(pValues[i].m_Guid));
        pValues[i].m_Guid[(unsigned long)sizeof(pValues[i].m_Guid) - 1] = '\0';
    }
}

const char* PlatformStream::GetString()
{
    const char* pStart = m_pData + m_CurrentPos;
    const void* pEnd = m_CurrentPos < m_Capacity ? memchr(pStart, '\0', m_Capacity - m_CurrentPos) : nullptr;
    if (pEnd == nullptr)
    {
        VX_ASSERT(0, "PlatformStream: no string terminator in the %u bytes left.", m_Capacity - m_CurrentPos);
        m_CurrentPos = m_Capacity;
        return "";
    }
    // The extra 1 steps over the terminator: "ab" at position 5 leaves the position at 8.
    m_CurrentPos += (unsigned int)(static_cast<const char*>(pEnd) - pStart) + 1;
    return pStart;
}

void PlatformStream::GetString(char* pString, unsigned long size)
{
    const char* pSource = GetString();
    if (size == 0)
        return;
    size_t length = strlen(pSource);
    // A long string is cut to fit, "hello" in 4 bytes becoming "hel", but the stream has already
    // moved past all of it.
    if (length > size - 1)
        length = size - 1;
    memcpy(pString, pSource, length);
    pString[length] = '\0';
}
