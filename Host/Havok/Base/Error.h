// Messages of the physics kit: reports, warnings, assertions and errors go to one replaceable
// handler, which may silence single message ids.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"

typedef void (*hkErrorReportFunction)(const char* text, void* errorReportObject);

class hkError : public hkReferencedObject
{
public:
    enum Message
    {
        MESSAGE_REPORT = 0,
        MESSAGE_WARNING = 1,
        MESSAGE_ASSERT = 2,
        MESSAGE_ERROR = 3
    };

    hkError();
    virtual ~hkError() {}

    // Nonzero asks the kit to stop; this kit never stops.
    virtual int  message(Message type, int id, const char* description, const char* file, int line) = 0;
    virtual void setEnabled(int id, bool enabled);
    virtual bool isEnabled(int id);

    // Messages whose id is -1 take the id of the innermost open section.
    void sectionBegin(int id, const char* sectionName);
    void sectionEnd();
    int  getCurrentSectionId() const;
    int  getSectionDepth() const { return m_sectionDepth; }

    // The installed handler, or null.
    static hkError* getInstancePtr();

private:
    enum { MAX_DISABLED = 32, MAX_SECTIONS = 16 };
    int m_disabledIds[MAX_DISABLED];
    int m_numDisabled;
    int m_sections[MAX_SECTIONS];
    int m_sectionDepth;
};

// Formats each message as one line and hands it to the report function.
class hkDefaultError : public hkError
{
public:
    hkDefaultError(hkErrorReportFunction errorReportFunction, void* errorReportObject);

    int message(Message type, int id, const char* description, const char* file, int line) override;

    // "<file>(<line>): [0x<id>] <typeName> : <description>"
    void showMessage(const char* typeName, int id, const char* description, const char* file, int line,
                     bool withCallstack);

protected:
    hkErrorReportFunction m_errorFunction;
    void*                 m_errorObject;
};

template <typename T>
class hkSingleton;

template <>
class hkSingleton<hkError>
{
public:
    // Takes a reference on the new handler and releases the old one; null leaves none.
    static void     replaceInstance(hkError* instance);
    static hkError& getInstance() { return *hkError::getInstancePtr(); }
};

// How the stand-in itself reports: through the installed handler, else to stderr.
void hkRaiseMessage(hkError::Message type, int id, const char* description, const char* file, int line);
#define HK_WARN(id, text) hkRaiseMessage(hkError::MESSAGE_WARNING, (id), (text), __FILE__, __LINE__)
#define HK_REPORT(id, text) hkRaiseMessage(hkError::MESSAGE_REPORT, (id), (text), __FILE__, __LINE__)
