// The position rules shared by the two flash file streams: both work inside one fixed buffer.
#pragma once

// Moves *pOffset to base + numBytes (base 0: start, 1: current, 2: end) when that stays inside
// the buffer; 1 when it moved.
inline int WiiNandBufferSeek(int origin, int numBytes, const void* pBuffer, unsigned int bufferSize,
                             unsigned int* pOffset)
{
    long long base = origin == 0 ? 0 : origin == 1 ? (long long)*pOffset : (long long)bufferSize;
    long long position = base + numBytes;
    if (pBuffer == nullptr || position < 0 || position > (long long)bufferSize)
        return 0;
    *pOffset = (unsigned int)position;
    return 1;
}
