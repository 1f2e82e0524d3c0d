// A remote script for headless runs: timed presses and readings, one per line,
//   <seconds> <command> [arguments]     # comment
// with seconds counted from the remote library's start and lines in time order. Commands:
//   press|release|tap NAME...    buttons by their binding names (a, b, 1, 2, plus, minus, home,
//                                dp_up, dp_down, dp_left, dp_right, n_c, n_z, cl_a ... cl_dp_right);
//                                tap presses for exactly one read
//   stick X Y                    nunchuk stick, -1..1
//   clstick left|right X Y       classic controller sticks, -1..1
//   trigger L R                  classic analog triggers, 0..1
//   pointer X Y | pointer off    pointer on the screen, -1..1 (left/top is -1)
//   accel X Y Z [SPEED]          remote acceleration in units of gravity, each within -8..8
//   naccel X Y Z [SPEED]         nunchuk acceleration
//   extension none|nunchuk|classic
//   connect | disconnect
//   error CODE                   error code of the samples from now on (0, -1, -2, -3 or -4)
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

enum KPADScriptCommand
{
    KPADScriptCommand_Press,
    KPADScriptCommand_Release,
    KPADScriptCommand_Tap,
    KPADScriptCommand_Stick,
    KPADScriptCommand_ClassicStickLeft,
    KPADScriptCommand_ClassicStickRight,
    KPADScriptCommand_Trigger,
    KPADScriptCommand_Pointer,
    KPADScriptCommand_PointerOff,
    KPADScriptCommand_Accel,
    KPADScriptCommand_NunchukAccel,
    KPADScriptCommand_Extension,
    KPADScriptCommand_Connect,
    KPADScriptCommand_Disconnect,
    KPADScriptCommand_Error
};

struct KPADScriptLine
{
    float             time;
    KPADScriptCommand command;
    uint32_t          buttons;        // remote and nunchuk bits
    uint32_t          classicButtons; // classic controller bits
    float             values[4];
    int               number;         // extension type or error code
};

class KPADScript
{
public:
    KPADScript() : m_Next(0) {}

    // 1 when every line is understood; otherwise 0 and pError names the first bad line.
    int Parse(const char* pText, std::string* pError);
    int Load(const char* pPath, std::string* pError);
    // The text of a script file: a plain file of at most 4 MiB without NUL bytes, checked before
    // anything is read. 1 on success; otherwise 0 and pError says why.
    static int ReadFile(const char* pPath, std::string* pText, std::string* pError);

    // The next line whose time has come, or null.
    const KPADScriptLine* NextDue(float seconds);
    int  IsFinished() const { return m_Next >= m_Lines.size(); }
    int  GetNumLines() const { return (int)m_Lines.size(); }
    void Rewind() { m_Next = 0; }

    // Binding name of a button to its bits; 1 when known.
    static int ButtonFromName(const char* pName, uint32_t* pButtons, uint32_t* pClassicButtons);
    // The binding name of one remote or nunchuk bit; null for none.
    static const char* NameOfButton(uint32_t button);

private:
    int ParseLine(char* pLine, int lineNumber, float lastTime, std::string* pError);

    std::vector<KPADScriptLine> m_Lines;
    size_t                      m_Next;
};
