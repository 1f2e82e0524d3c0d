/*
 * Turns a text script of timed controller commands into records and hands them out one by one as
 * their time comes. Load fetches the whole file through ReadFile and gives the text to Parse,
 * which cuts it into lines and lets ParseLine append one KPADScriptLine to m_Lines for each
 * command. NextDue then walks that list with m_Next and looks only at the next entry, which works
 * because ParseLine refuses a time earlier than the one before. Errors travel back as a 0 result
 * with a message in the caller's string.
 */
#include "Host/WiiSDK/KPADScript.h"

#include "Host/WiiSDK/KPAD.h"
#include "Host/WiiSDK/WPAD.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Each row of the table fills one of the two masks and leaves the other zero, so a lookup can OR
// in both without asking which controller the button belongs to.
struct ButtonName
{
    const char* pName;
    uint32_t    buttons;
    uint32_t    classicButtons;
};

const ButtonName kButtonNames[] = {
    {"a", KPAD_BUTTON_A, 0},
    {"b", KPAD_BUTTON_B, 0},
    {"1", KPAD_BUTTON_1, 0},
    {"2", KPAD_BUTTON_2, 0},
    {"plus", KPAD_BUTTON_PLUS, 0},
    {"minus", KPAD_BUTTON_MINUS, 0},
    {"home", KPAD_BUTTON_HOME, 0},
    {"dp_up", KPAD_BUTTON_UP, 0},
    {"dp_down", KPAD_BUTTON_DOWN, 0},
    {"dp_left", KPAD_BUTTON_LEFT, 0},
    {"dp_right", KPAD_BUTTON_RIGHT, 0},
    {"n_c", KPAD_BUTTON_C, 0},
    {"n_z", KPAD_BUTTON_Z, 0},
    {"cl_a", 0, KPAD_CL_BUTTON_A},
    {"cl_b", 0, KPAD_CL_BUTTON_B},
    {"cl_x", 0, KPAD_CL_BUTTON_X},
    {"cl_y", 0, KPAD_CL_BUTTON_Y},
    {"cl_l", 0, KPAD_CL_BUTTON_L},
    {"cl_r", 0, KPAD_CL_BUTTON_R},
    {"cl_plus", 0, KPAD_CL_BUTTON_PLUS},
    {"cl_minus", 0, KPAD_CL_BUTTON_MINUS},
    {"cl_home", 0, KPAD_CL_BUTTON_HOME},
    {"cl_dp_up", 0, KPAD_CL_BUTTON_UP},
    {"cl_dp_down", 0, KPAD_CL_BUTTON_DOWN},
    {"cl_dp_left", 0, KPAD_CL_BUTTON_LEFT},
    {"cl_dp_right", 0, KPAD_CL_BUTTON_RIGHT},
};

const size_t kMaxScriptBytes = 4u << 20;
const float  kMaxTime = 1.0e6f;
const float  kMaxAccel = 8.0f;

int Fail(std::string* pError, int lineNumber, const char* pWhat, const char* pWord)
{
    char text[200];
    snprintf(text, sizeof(text), "line %d: %s%s%.40s%s", lineNumber, pWhat, pWord != nullptr ? " \"" : "",
             pWord != nullptr ? pWord : "", pWord != nullptr ? "\"" : "");
    if (pError != nullptr)
        *pError = text;
    return 0;
}

// A finite number, the whole word, within [lo, hi].
int ParseNumber(const char* pWord, float lo, float hi, float* pValue)
{
    if (pWord == nullptr)
        return 0;
    char* pEnd = nullptr;
    // strtof reports a range error only through errno and does not clear it on success, so an old
    // value would reject a good number.
    errno = 0;
    float value = strtof(pWord, &pEnd);
    // Both bounds are inclusive. "12x" fails because parsing stops at the x, and "nan" or "inf"
    // fails the isfinite test. *pValue is written only on success.
    if (pEnd == pWord || *pEnd != '\0' || errno != 0 || !isfinite(value) || value < lo || value > hi)
        return 0;
    *pValue = value;
    return 1;
}
} // namespace

int KPADScript::ButtonFromName(const char* pName, uint32_t* pButtons, uint32_t* pClassicButtons)
{
    // The bits are added to what the masks already hold, so a caller can collect several names by
    // repeated calls but must zero the masks first. Names are case-sensitive.
    for (const ButtonName& name : kButtonNames)
    {
        if (strcmp(name.pName, pName) == 0)
        {
            *pButtons |= name.buttons;
            *pClassicButtons |= name.classicButtons;
            return 1;
        }
    }
    return 0;
}

const char* KPADScript::NameOfButton(uint32_t button)
{
    for (const ButtonName& name : kButtonNames)
    {
        // The whole value is compared rather than tested bit by bit, and the first matching row
        // wins.
        if (name.buttons == button)
            return name.pName;
    }
    return nullptr;
}

// The checks use fstat on the open descriptor, so type and size describe the very file that is
// read, even if the path is replaced meanwhile. *pText changes only on success and *pError only on
// failure; either pointer may be null.
int KPADScript::ReadFile(const char* pPath, std::string* pText, std::string* pError)
{
    std::string error;
    // Non-blocking, so that naming a pipe cannot hang the program in open before the check.
    int fd = pPath != nullptr ? open(pPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    struct stat info;
    if (fd < 0)
        error = std::string("cannot open: ") + strerror(errno);
    else if (fstat(fd, &info) != 0)
        error = std::string("cannot read: ") + strerror(errno);
    else if (S_ISDIR(info.st_mode))
        error = "is a folder, not a script";
    else if (!S_ISREG(info.st_mode))
        error = "is not a plain file (a pipe or a device cannot be replayed)";
    else if ((unsigned long long)info.st_size > kMaxScriptBytes)
        error = "script is larger than 4 MiB";
    else
    {
        // One byte more than the limit shows a file that grew after the check.
        std::string text((size_t)info.st_size + 1, '\0');
        size_t      done = 0;
        while (done < text.size())
        {
            // read may deliver less than asked for, so the loop continues at offset done until the
            // buffer is full or the file ends. A call interrupted by a signal is simply repeated.
            ssize_t got = read(fd, &text[done], text.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                error = std::string("cannot read: ") + strerror(errno);
                break;
            }
            if (got == 0)
                break;
            done += (size_t)got;
            // A file of exactly 4194304 bytes gets a buffer of 4194305, so the limit is passed
            // only if that extra byte really arrives.
            if (done > kMaxScriptBytes)
            {
                error = "script is larger than 4 MiB";
                break;
            }
        }
        // This must come before the NUL search: a 10-byte file has an 11-byte buffer whose unused
        // last byte is zero and would be reported as a NUL. It also trims the text of a file that
        // shrank.
        text.resize(done);
        // A NUL would end the text early and silently drop the lines after it.
        if (error.empty() && text.find('\0') != std::string::npos)
        {
            int line = 1;
            // The line number is one plus the newlines in front of the NUL, which matches the
            // counting in Parse.
            for (size_t i = 0; i < text.find('\0'); ++i)
                line += text[i] == '\n';
            error = "line " + std::to_string(line) + ": a NUL byte";
        }
        if (error.empty() && pText != nullptr)
            pText->swap(text);
    }
    if (fd >= 0)
        close(fd);
    if (!error.empty() && pError != nullptr)
        *pError = error;
    return error.empty() ? 1 : 0;
}

int KPADScript::Load(const char* pPath, std::string* pError)
{
    std::string text;
    // An unreadable file leaves the lines already held in place, whereas text that fails to parse
    // leaves the script empty.
    if (!ReadFile(pPath, &text, pError))
        return 0;
    return Parse(text.c_str(), pError);
}

int KPADScript::Parse(const char* pText, std::string* pError)
{
    // The old script goes before anything is parsed, and the error paths below clear again, so a
    // failure never leaves half a script. Null text counts as a valid empty script.
    m_Lines.clear();
    m_Next = 0;
    if (pText == nullptr)
        return 1;

    int         lineNumber = 0;
    const char* p = pText;
    while (*p != '\0')
    {
        ++lineNumber;
        const char* pEnd = strchr(p, '\n');
        size_t      length = pEnd != nullptr ? (size_t)(pEnd - p) : strlen(p);
        // The limit leaves room for the terminator in the 256-byte buffer below. Comments count
        // towards the length, since they are cut off later.
        if (length > 255)
        {
            m_Lines.clear();
            return Fail(pError, lineNumber, "line longer than 255 characters", nullptr);
        }
        char line[256];
        memcpy(line, p, length);
        line[length] = '\0';
        // Blank and comment lines store nothing, so the time order is checked against the last
        // real command, or against 0 for the first.
        float lastTime = m_Lines.empty() ? 0.0f : m_Lines.back().time;
        if (!ParseLine(line, lineNumber, lastTime, pError))
        {
            m_Lines.clear();
            return 0;
        }
        p += length;
        if (*p == '\n')
            ++p;
    }
    return 1;
}

int KPADScript::ParseLine(char* pLine, int lineNumber, float lastTime, std::string* pError)
{
    char* pComment = strchr(pLine, '#');
    if (pComment != nullptr)
        *pComment = '\0';

    // A line of 255 characters holds at most 128 words, so every button fits on one press line.
    char* words[128];
    int   numWords = 0;
    char* pSave = nullptr;
    // strtok_r writes terminators into the line, so the words point into the caller's buffer and
    // live only as long as it does. Splitting at \r as well accepts files with Windows line
    // endings.
    for (char* pWord = strtok_r(pLine, " \t\r", &pSave); pWord != nullptr; pWord = strtok_r(nullptr, " \t\r", &pSave))
    {
        if (numWords == (int)(sizeof(words) / sizeof(words[0])))
            return Fail(pError, lineNumber, "too many words", nullptr);
        words[numWords++] = pWord;
    }
    if (numWords == 0)
        return 1;
    if (numWords < 2)
        return Fail(pError, lineNumber, "a time and a command are needed", nullptr);

    KPADScriptLine line;
    // Zeroing matters beyond tidiness: the button masks are built up by OR, and an optional value
    // that is left out must read as 0.
    memset(&line, 0, sizeof(line));
    if (!ParseNumber(words[0], 0.0f, kMaxTime, &line.time))
        return Fail(pError, lineNumber, "bad time", words[0]);
    // Equal times are allowed, so several commands can fall due together and keep their order in
    // the text.
    if (line.time < lastTime)
        return Fail(pError, lineNumber, "time goes backwards", words[0]);

    const char* pCommand = words[1];
    char**      args = words + 2;
    int         numArgs = numWords - 2;

    // The captures are by reference, so the lambda sees args and numArgs as they are at the call.
    // It fails on a wrong count before reading any word.
    auto numbers = [&](int count, float lo, float hi) {
        if (numArgs != count)
            return 0;
        for (int i = 0; i < count; ++i)
        {
            if (!ParseNumber(args[i], lo, hi, &line.values[i]))
                return 0;
        }
        return 1;
    };

    if (strcmp(pCommand, "press") == 0 || strcmp(pCommand, "release") == 0 || strcmp(pCommand, "tap") == 0)
    {
        // The first letter is enough here because the strcmp tests above have already limited the
        // word to three commands.
        line.command = pCommand[0] == 'p' ? KPADScriptCommand_Press
                       : pCommand[0] == 'r' ? KPADScriptCommand_Release
                                            : KPADScriptCommand_Tap;
        if (numArgs == 0)
            return Fail(pError, lineNumber, "no button named", nullptr);
        for (int i = 0; i < numArgs; ++i)
        {
            if (!ButtonFromName(args[i], &line.buttons, &line.classicButtons))
                return Fail(pError, lineNumber, "unknown button", args[i]);
        }
    }
    else if (strcmp(pCommand, "stick") == 0)
    {
        line.command = KPADScriptCommand_Stick;
        if (!numbers(2, -1.0f, 1.0f))
            return Fail(pError, lineNumber, "stick needs X Y within -1..1", nullptr);
    }
    else if (strcmp(pCommand, "clstick") == 0)
    {
        if (numArgs != 3 || (strcmp(args[0], "left") != 0 && strcmp(args[0], "right") != 0))
            return Fail(pError, lineNumber, "clstick needs left|right X Y", nullptr);
        line.command = args[0][0] == 'l' ? KPADScriptCommand_ClassicStickLeft : KPADScriptCommand_ClassicStickRight;
        // Steps past left or right so that the two numbers land in values[0] and values[1], as for
        // the other stick.
        ++args;
        --numArgs;
        if (!numbers(2, -1.0f, 1.0f))
            return Fail(pError, lineNumber, "clstick needs X Y within -1..1", nullptr);
    }
    else if (strcmp(pCommand, "trigger") == 0)
    {
        line.command = KPADScriptCommand_Trigger;
        if (!numbers(2, 0.0f, 1.0f))
            return Fail(pError, lineNumber, "trigger needs L R within 0..1", nullptr);
    }
    else if (strcmp(pCommand, "pointer") == 0)
    {
        if (numArgs == 1 && strcmp(args[0], "off") == 0)
            line.command = KPADScriptCommand_PointerOff;
        else if (numbers(2, -1.0f, 1.0f))
            line.command = KPADScriptCommand_Pointer;
        else
            return Fail(pError, lineNumber, "pointer needs X Y within -1..1, or off", nullptr);
    }
    else if (strcmp(pCommand, "accel") == 0 || strcmp(pCommand, "naccel") == 0)
    {
        line.command = pCommand[0] == 'a' ? KPADScriptCommand_Accel : KPADScriptCommand_NunchukAccel;
        // The count decides which call can succeed. With three numbers the speed in values[3]
        // stays 0; a given speed has the same -8..8 range as the axes.
        if (!numbers(3, -kMaxAccel, kMaxAccel) && !numbers(4, -kMaxAccel, kMaxAccel))
            return Fail(pError, lineNumber, "accel needs X Y Z [SPEED] within -8..8", nullptr);
    }
    else if (strcmp(pCommand, "extension") == 0)
    {
        line.command = KPADScriptCommand_Extension;
        if (numArgs == 1 && strcmp(args[0], "none") == 0)
            line.number = WPAD_DEV_CORE;
        else if (numArgs == 1 && strcmp(args[0], "nunchuk") == 0)
            line.number = WPAD_DEV_NUNCHUK;
        else if (numArgs == 1 && strcmp(args[0], "classic") == 0)
            line.number = WPAD_DEV_CLASSIC;
        else
            return Fail(pError, lineNumber, "extension needs none, nunchuk or classic", nullptr);
    }
    else if (strcmp(pCommand, "connect") == 0 || strcmp(pCommand, "disconnect") == 0)
    {
        line.command = pCommand[0] == 'c' ? KPADScriptCommand_Connect : KPADScriptCommand_Disconnect;
        if (numArgs != 0)
            return Fail(pError, lineNumber, "unexpected argument", args[0]);
    }
    else if (strcmp(pCommand, "error") == 0)
    {
        line.command = KPADScriptCommand_Error;
        float code = 0.0f;
        // The floorf comparison keeps whole codes only: -1.5 rounds down to -2, differs, and is
        // refused.
        if (numArgs != 1 || !ParseNumber(args[0], -4.0f, 0.0f, &code) || code != floorf(code))
            return Fail(pError, lineNumber, "error needs 0, -1, -2, -3 or -4", nullptr);
        line.number = (int)code;
    }
    else
    {
        return Fail(pError, lineNumber, "unknown command", pCommand);
    }
    m_Lines.push_back(line);
    return 1;
}

const KPADScriptLine* KPADScript::NextDue(float seconds)
{
    // Each call gives out at most one line, so a caller repeats it until null. With lines at 1.0,
    // 1.0 and 2.0, calls at 1.5 seconds return the first two and then null. The pointer refers
    // into m_Lines and is valid until the next Parse.
    if (m_Next >= m_Lines.size() || m_Lines[m_Next].time > seconds)
        return nullptr;
    return &m_Lines[m_Next++];
}
