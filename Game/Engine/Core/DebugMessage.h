// One assert record: where the check failed, what it says, and the action chosen for it.
#pragma once

#include "Engine/Core/Debug.h"

#include <stdarg.h>

// Polled while the window waits; returns true once it has written a decision.
typedef bool (*DebugInputCallback)(AssertAction& returnValue);

class DebugMessage
{
public:
    enum
    {
        TITLE_SIZE = 32,
        MESSAGE_SIZE = 512,
        WRAP_COLUMN = 70
    };

    // The pointers are kept, not copied: sites pass texts that live for the whole run.
    void SetFileInfo(DebugInputCallback callback, int line, const char* pFunction, const char* pFile,
                     const char* pCondition, const char* pTitle);
    void SetMessage(const char* pMessage, ...) __attribute__((format(printf, 2, 3)));
    void SetMessageV(const char* pMessage, va_list args);

    AssertAction       GetAction() const { return m_Action; }
    int                GetLine() const { return m_Line; }
    const char*        GetTitle() const { return m_Title; }
    const char*        GetMessage() const { return m_Message; }
    const char*        GetText() const { return m_Text; }
    const char*        GetFunction() const { return m_pFunction; }
    const char*        GetFile() const { return m_pFile; }
    const char*        GetCondition() const { return m_pCondition; }
    DebugInputCallback GetCallback() const { return m_Callback; }

private:
    friend class DebugMessageWindow;

    int                m_Line;   // -1 free in the window's pool, 0 just handed out
    char               m_Title[TITLE_SIZE];
    char               m_Message[MESSAGE_SIZE];
    const char*        m_pFunction;
    const char*        m_pFile;
    const char*        m_pCondition;
    DebugInputCallback m_Callback;
    AssertAction       m_Action;
    char               m_Text[MESSAGE_SIZE];   // the message before wrapping, for the capture hook
};
