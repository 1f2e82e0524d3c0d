// Feeds arbitrary bytes to the compressed stream reader: the first byte picks the refill buffer
// size, the rest is the stream. Every outcome must be a clean result, never an overrun.
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/IO/ZLibCompression.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    if (size < 1)
        return 0;
    const int kBufferSizes[] = {1, 7, 64, 1000, 32768};
    int bufferSize = kBufferSizes[data[0] % 5];
    int readSize = 1 + (data[0] >> 3) * 97;
    ++data;
    --size;

    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    ZLibCompression compression;
    CompressedInputStream stream;
    if (!stream.Open(&source, &compression, bufferSize))
        return 0;
    static unsigned char s_Out[4096];
    // Enough to cover any input of the corpus without letting a small bomb run for long.
    long budget = 4l << 20;
    for (int turn = 0; budget > 0; ++turn)
    {
        int want = readSize < (int)sizeof(s_Out) ? readSize : (int)sizeof(s_Out);
        int got = (turn % 3 == 2) ? (stream.Skip(want) ? want : 0) : stream.Read(s_Out, want);
        if (got == 0)
            break;
        budget -= got;
    }
    stream.Close();
    return 0;
}
