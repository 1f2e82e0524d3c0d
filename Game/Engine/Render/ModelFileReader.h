// Reads a model file front to back: big-endian fields, and blocks bounded by the bytes that actually
// arrive, so no size in the file can make the loader allocate much more than the file holds. The
// stream's length is no bound: an inflating stream reports its refill buffer's size, not the data's.
#pragma once

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdint.h>
#include <string.h>

#include <vector>

class ModelFileReader
{
public:
    enum
    {
        // Blocks up to this size are read straight into their allocation; larger ones are staged.
        DIRECT_BLOCK_SIZE = 0x10000
    };

    explicit ModelFileReader(IInputStream* pStream) : m_pStream(pStream), m_Failed(0) {}

    int Failed() const { return m_Failed; }

    // Exactly numBytes into pOut; 0 (and failed from then on) when the file ends first.
    int Read(void* pOut, uint32_t numBytes)
    {
        if (m_Failed || numBytes > 0x7FFFFFFFu)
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
        return 1;
    }

    // A 32-byte aligned block of numBytes read from the file, or null (nothing read past the file).
    uint8_t* ReadBlock(uint32_t numBytes)
    {
        if (m_Failed || numBytes > 0x7FFFFFFFu)
        {
            m_Failed = 1;
            return nullptr;
        }
        if (numBytes <= DIRECT_BLOCK_SIZE)
            return ReadInto(numBytes, nullptr);
        // A large size must be backed by bytes before it is allocated whole: stage them piece by piece.
        std::vector<uint8_t> staged;
        uint32_t             done = 0;
        while (done < numBytes)
        {
            uint32_t piece = numBytes - done < (uint32_t)DIRECT_BLOCK_SIZE ? numBytes - done : (uint32_t)DIRECT_BLOCK_SIZE;
            staged.resize((size_t)done + piece);
            if (!Read(staged.data() + done, piece))
                return nullptr;
            done += piece;
        }
        return ReadInto(numBytes, staged.data());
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
    // The block, filled from pStaged or, without it, from the stream.
    uint8_t* ReadInto(uint32_t numBytes, const uint8_t* pStaged)
    {
        uint8_t* pBlock = static_cast<uint8_t*>(VXmalloc(numBytes == 0 ? 32 : numBytes, __FILE__, __LINE__));
        if (pBlock == nullptr)
        {
            m_Failed = 1;
            return nullptr;
        }
        if (pStaged != nullptr)
            memcpy(pBlock, pStaged, numBytes);
        else if (!Read(pBlock, numBytes))
        {
            VXfree(pBlock);
            return nullptr;
        }
        return pBlock;
    }

    IInputStream* m_pStream;
    int           m_Failed;
};
