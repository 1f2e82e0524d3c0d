// Runs a little program of typed reads over an arbitrary blob: the first byte gives the program's
// length, the program's bytes pick the reads, the rest is the blob. No read may leave the blob.
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/IO/PlatformStream.h"
#include "Engine/Math/Vector.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    if (size < 1)
        return 0;
    size_t programSize = data[0] % 32;
    if (programSize > size - 1)
        programSize = size - 1;
    const uint8_t* pProgram = data + 1;
    size_t blobSize = size - 1 - programSize;
    // An exact-size copy, so the sanitizer sees any byte read past the blob.
    char* pBlob = static_cast<char*>(malloc(blobSize != 0 ? blobSize : 1));
    memcpy(pBlob, data + 1 + programSize, blobSize);
    {
        PlatformStream stream(pBlob, blobSize);
        for (size_t i = 0; i < programSize; ++i)
        {
            unsigned int count = 1 + (pProgram[i] >> 4) % 4;
            int ints[4];
            unsigned int words[4];
            float floats[4];
            EntityID ids[4];
            char text[64];
            unsigned char bytes[64];
            switch (pProgram[i] & 7)
            {
            case 0: stream.Get(ints, count); break;
            case 1: stream.Get(words, count); break;
            case 2: stream.Get(floats, count); break;
            case 3:
                stream.Get(ids, count);
                for (unsigned int n = 0; n < count; ++n)
                    if (strlen(ids[n].m_Guid) >= sizeof(ids[n].m_Guid))
                        abort();
                break;
            case 4:
            {
                const char* pString = stream.GetString();
                if (strlen(pString) > blobSize)
                    abort();
                break;
            }
            case 5: stream.GetString(text, 1 + (pProgram[i] >> 3) % sizeof(text)); break;
            case 6: stream.Get(bytes, (unsigned long)(pProgram[i] >> 2)); break;
            default:
                if (pProgram[i] & 8)
                {
                    Vector vectors[4];
                    stream.Get(vectors, count);
                }
                else
                {
                    Matrix matrices[2];
                    stream.Get(matrices, 1 + count % 2);
                }
                break;
            }
        }
    }
    free(pBlob);
    return 0;
}
