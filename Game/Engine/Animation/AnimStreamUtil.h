// Whole reads and big-endian fields for the clip readers.
#pragma once

class IInputStream;

class AnimStreamUtil
{
public:
    // Bytes read; fewer than asked only when the stream ended.
    static int ReadFully(IInputStream* pStream, void* pBuffer, int numBytes);

    static unsigned int BigU32(const unsigned char* p)
    {
        return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
    }
    // Every 32-bit word of a block of big-endian words, in place.
    static void SwapWords(void* pBlock, unsigned int numWords);
};
