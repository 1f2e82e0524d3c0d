/*
 * Fills buffers from streams that may deliver in pieces and converts big-endian words to the
 * host's order; ReadFully keeps asking until it has the full count or a read yields nothing.
 */
#include "Engine/Animation/AnimStreamUtil.h"

#include "Engine/IO/IInputStream.h"

int AnimStreamUtil::ReadFully(IInputStream* pStream, void* pBuffer, int numBytes)
{
    unsigned char* p = static_cast<unsigned char*>(pBuffer);
    int            got = 0;
    while (got < numBytes)
    {
        int n = pStream->Read(p + got, numBytes - got);
        // A compressed stream hands over its last short piece with a result of 0.
        if (n <= 0)
            n = pStream->GetLastNumBytesRead();
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

void AnimStreamUtil::SwapWords(void* pBlock, unsigned int numWords)
{
    unsigned char* p = static_cast<unsigned char*>(pBlock);
    for (unsigned int i = 0; i < numWords; ++i, p += 4)
    {
        // Shifts and memcpy work for any host byte order and block alignment.
        unsigned int v = BigU32(p);
        __builtin_memcpy(p, &v, 4);
    }
}
