// Reads a model file front to back: big-endian fields, and blocks bounded by what the stream still
// holds, so no size in the file can make the loader allocate or read more than the file has.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdint.h>
#include <string.h>

class ModelFileReader
{
public:
    explicit ModelFileReader(IInputStream* pStream)
        : m_pStream(pStream), m_Remaining(0), m_Failed(0)
    {
        int length = pStream->GetLength();
        m_Remaining = length > 0 ? (uint32_t)length : 0;
    }

    uint32_t Remaining() const { return m_Remaining; }
    int      Failed() const { return m_Failed; }

    // Exactly numBytes into pOut; 0 (and failed from then on) when the file ends first.
    int Read(void* pOut, uint32_t numBytes)
    {
        if (m_Failed || numBytes > m_Remaining)
        {
            m_Failed = 1;
            return 0;
        }
        if (numBytes == 0)
            return 1;
        if (m_pStream->Read(pOut, (int)numBytes) != (int)numBytes)
        {
            m_Failed = 1;
            return 0;
        }
        m_Remaining -= numBytes;
        return 1;
    }

    // A 32-byte aligned block of numBytes read from the file, or null (nothing read past the file).
    uint8_t* ReadBlock(uint32_t numBytes)
    {
        if (m_Failed || numBytes > m_Remaining)
        {
            m_Failed = 1;
            return nullptr;
        }
        uint8_t* pBlock = static_cast<uint8_t*>(VXmalloc(numBytes == 0 ? 32 : numBytes, __FILE__, __LINE__));
        if (pBlock == nullptr || !Read(pBlock, numBytes))
        {
            if (pBlock != nullptr)
                VXfree(pBlock);
            m_Failed = 1;
            return nullptr;
        }
        return pBlock;
    }

    static uint32_t U32(const uint8_t* p) { return BinaryXML::ReadU32(p); }
    static uint16_t U16(const uint8_t* p) { return BinaryXML::ReadU16(p); }
    static int16_t  S16(const uint8_t* p) { return (int16_t)BinaryXML::ReadU16(p); }
    static float    F32(const uint8_t* p)
    {
        uint32_t bits = BinaryXML::ReadU32(p);
        float value;
        memcpy(&value, &bits, 4);
        return value;
    }
    // Twelve floats in the SDK's 3x4 row order.
    static void Matrix3x4(const uint8_t* p, float (*pOut)[4])
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                pOut[r][c] = F32(p + 4 * (r * 4 + c));
    }

private:
    IInputStream* m_pStream;
    uint32_t      m_Remaining;
    int           m_Failed;
};
