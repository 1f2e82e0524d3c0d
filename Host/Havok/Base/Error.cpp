/*
 * Routes raised messages to one process-wide handler held in s_pError. hkRaiseMessage takes a
 * reference on the handler and calls its message(), where the default handler settles the id,
 * drops disabled ids, formats a line and calls the report function. s_ErrorLock guards the handler
 * pointer alone and is not held while a handler runs.
 */
#include "Host/Havok/Base/Error.h"

#include <mutex>
#include <stdio.h>

static std::mutex s_ErrorLock;
static hkError*   s_pError = nullptr;

hkError::hkError() : m_numDisabled(0), m_sectionDepth(0) {}

void hkError::setEnabled(int id, bool enabled)
{
    for (int i = 0; i < m_numDisabled; ++i)
    {
        if (m_disabledIds[i] == id)
        {
            // The last entry fills the freed slot, so order is not kept: enabling 5 in {5, 7, 9}
            // leaves {9, 7}. Disabling a listed id changes nothing, which keeps the list free of
            // duplicates.
            if (enabled)
                m_disabledIds[i] = m_disabledIds[--m_numDisabled];
            return;
        }
    }
    if (!enabled && m_numDisabled < MAX_DISABLED)
        m_disabledIds[m_numDisabled++] = id;
}

bool hkError::isEnabled(int id)
{
    for (int i = 0; i < m_numDisabled; ++i)
        if (m_disabledIds[i] == id)
            return false;
    return true;
}

void hkError::sectionBegin(int id, const char* sectionName)
{
    if (m_sectionDepth < MAX_SECTIONS)
        m_sections[m_sectionDepth] = id;
    // The depth counts on past MAX_SECTIONS, where ids are no longer stored, so that each
    // sectionEnd still pairs with its own sectionBegin. At depth 18 the current id is the one in
    // slot 15.
    ++m_sectionDepth;
}

void hkError::sectionEnd()
{
    if (m_sectionDepth > 0)
        --m_sectionDepth;
}

int hkError::getCurrentSectionId() const
{
    if (m_sectionDepth == 0)
        return -1;
    int top = m_sectionDepth <= MAX_SECTIONS ? m_sectionDepth - 1 : MAX_SECTIONS - 1;
    return m_sections[top];
}

hkError* hkError::getInstancePtr()
{
    std::lock_guard<std::mutex> guard(s_ErrorLock);
    return s_pError;
}

hkDefaultError::hkDefaultError(hkErrorReportFunction errorReportFunction, void* errorReportObject)
    : m_errorFunction(errorReportFunction), m_errorObject(errorReportObject)
{
}

int hkDefaultError::message(Message type, int id, const char* description, const char* file, int line)
{
    if (id == -1 && getSectionDepth() > 0)
        id = getCurrentSectionId();
    if (!isEnabled(id))
        return 0;
    static const char* const kNames[] = {"Report", "Warning", "Assert", "Error"};
    const char* typeName = (type >= MESSAGE_REPORT && type <= MESSAGE_ERROR) ? kNames[type] : "";
    showMessage(typeName, id, description, file, line, false);
    return 0;
}

void hkDefaultError::showMessage(const char* typeName, int id, const char* description, const char* file, int line,
                                 bool withCallstack)
{
    char text[2048];
    snprintf(text, sizeof(text), "%s(%d): [0x%08X] %s : %s\n", file != nullptr ? file : "", line, (unsigned)id,
             typeName, description != nullptr ? description : "");
    if (m_errorFunction != nullptr)
        m_errorFunction(text, m_errorObject);
}

void hkSingleton<hkError>::replaceInstance(hkError* instance)
{
    // Taking the new reference before releasing the old one lets the installed handler be
    // installed again without its count reaching zero. The release waits until the lock is gone,
    // because it may run a destructor.
    if (instance != nullptr)
        instance->addReference();
    hkError* pOld;
    {
        std::lock_guard<std::mutex> guard(s_ErrorLock);
        pOld = s_pError;
        s_pError = instance;
    }
    if (pOld != nullptr)
        pOld->removeReference();
}

void hkRaiseMessage(hkError::Message type, int id, const char* description, const char* file, int line)
{
    hkError* pError;
    {
        std::lock_guard<std::mutex> guard(s_ErrorLock);
        pError = s_pError;
        // This reference keeps the handler alive through message() even if another thread replaces
        // it meanwhile.
        if (pError != nullptr)
            pError->addReference();
    }
    if (pError == nullptr)
    {
        if (type != hkError::MESSAGE_REPORT)
            fprintf(stderr, "%s(%d): [0x%08X] %s\n", file, line, (unsigned)id, description);
        return;
    }
    pError->message(type, id, description, file, line);
    pError->removeReference();
}
