// The physics kit's messages: plain reports are dropped, warnings, assertions and errors reach the
// engine's assertion window with the kit's own line. The kit is never asked to stop.
#pragma once

#include "Host/Havok/Base/Error.h"

class HavokErrorHandler : public hkDefaultError
{
public:
    HavokErrorHandler() : hkDefaultError(HavokErrorHandler::HavokError, nullptr) {}

    int message(hkError::Message type, int id, const char* description, const char* file, int line) override;

    static void HavokError(const char* pText, void* pObject);
};
