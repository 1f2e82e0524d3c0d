#include "Engine/Core/DebugMessage.h"

#include "Engine/Core/StringUtil.h"

void DebugMessage::SetFileInfo(DebugInputCallback callback, int line, const char* pFunction, const char* pFile,
                               const char* pCondition, const char* pTitle)
{
    m_Callback = callback;
    __atomic_store_n(&m_Line, line, __ATOMIC_RELEASE);   // the pool scans lines under its lock
    m_pFunction = pFunction;
    m_pFile = pFile;
    m_pCondition = pCondition;
    VXCopy(m_Title, pTitle != NULL ? pTitle : "NULL", sizeof(m_Title));
    m_Action = AssertAction_Invalid;
}

void DebugMessage::SetMessage(const char* pMessage, ...)
{
    va_list args;
    va_start(args, pMessage);
    SetMessageV(pMessage, args);
    va_end(args);
}

void DebugMessage::SetMessageV(const char* pMessage, va_list args)
{
    VXVFormat(m_Text, sizeof(m_Text), pMessage, args);

    // Lines hold at most 70 characters: break at the line's last space, else after the 70th
    // character. A space that opens a line is no break point (its position is 0, meaning none).
    const unsigned int last = sizeof(m_Message) - 1;
    unsigned int out = 0;
    int thisLine = 0;
    int lastSpace = 0;
    for (const char* p = m_Text; *p != '\0' && out < last; ++p)
    {
        m_Message[out++] = *p;
        if (*p == '\n')
        {
            thisLine = 0;
            lastSpace = 0;
            continue;
        }
        if (*p == ' ')
            lastSpace = thisLine;
        ++thisLine;
        if (thisLine < WRAP_COLUMN)
            continue;
        if (lastSpace != 0)
        {
            m_Message[out - thisLine + lastSpace] = '\n';
            thisLine = thisLine - lastSpace - 1;
            lastSpace = 0;
        }
        else
        {
            if (out >= last)
                break;
            m_Message[out++] = '\n';
            thisLine = 0;
        }
    }
    m_Message[out] = '\0';
}
