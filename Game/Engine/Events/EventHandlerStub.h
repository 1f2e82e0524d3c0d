// Packs a sender's arguments for one handler type into a buffer of exactly Size bytes.
#pragma once

#include "Engine/Events/EventArgs.h"
#include "Engine/Events/EventSignature.h"

template <typename F>
class EventHandlerStub;

template <typename... A>
class EventHandlerStub<void (*)(A...)>
{
public:
    enum { Size = EventArgLayout<A...>::Size };

    static const char* GetSignature() { return EventSignature<void (*)(A...)>::Get(); }

    static void Pack(char* pBuffer, const A&... args)
    {
        char* pCursor = pBuffer;
        (insert<A>(pCursor, args), ...);
        (void)pCursor;
    }
};
