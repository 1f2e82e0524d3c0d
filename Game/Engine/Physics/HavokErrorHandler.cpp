/*
 * Filters the physics kit's messages by id and severity before they reach the engine's assertion.
 */
#include "Engine/Physics/HavokErrorHandler.h"

#include "Engine/Core/Debug.h"

#include <string.h>

int HavokErrorHandler::message(hkError::Message type, int id, const char* description, const char* file, int line)
{
    // An id of -1 takes the id of the innermost open section, so that disabling that id silences
    // it too.
    if (id == -1 && getSectionDepth() > 0)
        id = getCurrentSectionId();
    if (!isEnabled(id))
        return 0;
    const char* pTypeName = "";
    switch (type)
    {
    case MESSAGE_REPORT: pTypeName = "Report"; break;
    case MESSAGE_WARNING: pTypeName = "Warning"; break;
    case MESSAGE_ASSERT: pTypeName = "Assert"; break;
    case MESSAGE_ERROR: pTypeName = "Error"; break;
    }
    showMessage(pTypeName, id, description, file, line, false);
    return 0;
}

void HavokErrorHandler::HavokError(const char* pText, void* pObject)
{
    // The severity survives only inside the formatted text, so reports are recognised by their
    // label.
    if (pText == nullptr || strstr(pText, "] Report : ") != nullptr)
        return;
    VX_ASSERT(0, "%s", pText);
}
