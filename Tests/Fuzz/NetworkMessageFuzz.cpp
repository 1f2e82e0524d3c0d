// Bytes from an editor-link peer: the queue finds whole messages or calls the stream corrupt, and
// reading any message with the handlers' shapes never passes its end.
#include "Engine/DevTools/NetworkMessageQueue.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// The payload shapes the handlers read: strings, words, sized blobs.
void ReadLikeAHandler(NetworkMessage* pMessage, uint8_t shape)
{
    char text[260];
    int  words[16];
    for (int step = 0; step < 8 && !pMessage->HasOverrun(); ++step)
    {
        // Two bits of the shape pick each read, low bits first, and the pattern repeats after four
        // steps: 0x1B gives cases 3, 2, 1, 0, then 3 again.
        switch ((shape >> (step % 4 * 2)) & 3)
        {
        case 0: pMessage->GetString(text, sizeof(text)); break;
        case 1: pMessage->Get(words, 1 + step % 16); break;
        case 2:
        {
            int size = 0;
            pMessage->Get(&size, 1);
            // The length comes from the message itself, so one that is negative or beyond the
            // remaining bytes marks an overrun, which ends the loop.
            if (size >= 0 && (unsigned int)size <= pMessage->GetBytesLeft())
                pMessage->Skip((unsigned long)size);
            else
                pMessage->SetOverrun();
            break;
        }
        default:
        {
            char id[37];
            pMessage->Get(id, 37);
            break;
        }
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    if (size < 2 || size > 0x40000)
        return 0;
    // Setting the low bit keeps the chunk from being zero, which would leave offset where it is
    // and loop for ever; 16 becomes 17.
    uint8_t             chunk = pData[0] | 1;
    uint8_t             shape = pData[1];
    NetworkMessageQueue queue;
    queue.Initialize(256);
    size_t offset = 2;
    while (offset < size)
    {
        unsigned int amount = (unsigned int)(size - offset < chunk ? size - offset : chunk);
        int          sane = queue.Append(pData + offset, amount);
        offset += amount;
        unsigned int count = 0;
        queue.EnumReset();
        while (const NetworkMessage::Stream* pStream = queue.EnumNext())
        {
            unsigned int packetSize = NetworkMessage::Stream::PacketSizeAt(pStream);
            const char*  pStart = (const char*)pStream;
            if (packetSize < NetworkMessage::HEADER_SIZE || pStart < queue.GetBuffer() ||
                pStart + packetSize > queue.GetBuffer() + queue.GetCurrentSize())
                abort();
            // Whole messages take at least a header each, so a higher count means the enumeration
            // repeats or overlaps itself.
            if (++count > queue.GetCurrentSize() / NetworkMessage::HEADER_SIZE)
                abort();
            NetworkMessage message((void*)pStream);
            ReadLikeAHandler(&message, shape);
        }
        // Streams point into the queue's buffer, so they are read before the flush; a corrupt
        // append ends the run only after that.
        queue.Flush();
        if (!sane)
            break;
    }
    return 0;
}
