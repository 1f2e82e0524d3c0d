/*
 * Turns lines of binding text into bindings on registered key maps. A document is read as XML, and
 * each line of its sections goes to BindInput, which cuts it into prefix, input and action and
 * picks the keyboard, joystick or mouse path. That path finds the key map by action name, turns
 * the input name into a code through a name table and calls KeyMap::Bind. Key maps must therefore
 * be registered before a document is loaded. A line not treated as an action gets a command key
 * map, which the registry owns.
 */
#include "Engine/Input/KeyMappings.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMapCommand.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Data/XMLReader.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace
{
// Position is meaning: a name's row plus VIKeyboard_StartID is its input code, so "a" is the start
// code and "d" the start code plus 3. Inserting or moving a name shifts the code of each name
// after it.
const char* const kKeyboardNames[KeyMappings::NumKeyboardNames] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v",
    "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "`", "-", "=", "[", "]", "\\", "/", ";",
    "'", ",", ".", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "lalt", "ralt",
    "lctrl", "rctrl", "lshft", "rshft", "backspace", "space", "enter", "esc", "tab", "capslock", "printscreen",
    "scrolllock", "pause", "insert", "delete", "home", "end", "pageup", "pagedown", "numlock", "num0", "num1",
    "num2", "num3", "num4", "num5", "num6", "num7", "num8", "num9", "num/", "num*", "num-", "num+", "num.",
    "numenter", "up", "down", "left", "right",
};

// Rows count from VIJoystick_StartID in the same way. Names such as "a" and "home" are also
// keyboard names; the "joy" prefix of a line decides which table is searched.
const char* const kJoystickNames[KeyMappings::NumJoystickNames] = {
    "n_ls", "cl_ls", "cl_rs", "ms", "n_ms", "ptr", "a", "b", "1", "2", "plus", "minus",
    "home", "dp_up", "dp_down", "dp_left", "dp_right", "n_c", "n_z", "cl_a", "cl_b", "cl_x", "cl_y", "cl_l",
    "cl_r", "cl_lt", "cl_rt", "cl_plus", "cl_minus", "cl_home", "cl_dp_up", "cl_dp_down", "cl_dp_left", "cl_dp_right",
};

// Rows count from VIMouse_StartID: "x" is row 0 and "b1" row 2.
const char* const kMouseNames[KeyMappings::NumMouseNames] = {"x", "y", "b1", "b2", "b3", "b4", "b5", "b6"};

// The side-specific modifier keys in table order, with their one-side and both-sides modifiers.
struct ModifierKey
{
    // Also locates the key's name in the keyboard table, so the modifier names are not spelled out
    // a second time.
    VIInput      key;
    unsigned int sideModifier;
    unsigned int bothModifier;
};
const ModifierKey kModifierKeys[] = {
    {VIKeyboard_AltLeft, VIKeyboardMod_AltLeft, VIKeyboardMod_Alt},
    {VIKeyboard_AltRight, VIKeyboardMod_AltRight, VIKeyboardMod_Alt},
    {VIKeyboard_ControlLeft, VIKeyboardMod_ControlLeft, VIKeyboardMod_Control},
    {VIKeyboard_ControlRight, VIKeyboardMod_ControlRight, VIKeyboardMod_Control},
    {VIKeyboard_ShiftLeft, VIKeyboardMod_ShiftLeft, VIKeyboardMod_Shift},
    {VIKeyboard_ShiftRight, VIKeyboardMod_ShiftRight, VIKeyboardMod_Shift},
};

int AttachedDevices(VIDevice device)
{
    // Without an input manager the count is 0, which makes LoadFromStream skip the keyboard and
    // mouse sections.
    InputManager* pInputManager = Core::GetInputManager();
    return pInputManager != nullptr ? pInputManager->GetNumAttachedDevices(device) : 0;
}
} // namespace

KeyMappings* KeyMappings::Instance()
{
    // Built by the first key map during static initialisation, destroyed after the last one.
    static KeyMappings s_Instance;
    return &s_Instance;
}

KeyMappings::KeyMappings()
    : m_pKeyMaps(100, 100, 2147483647), m_KeyMapsByName(256, -1, 1.0f), m_pKeyMappedCommands(100, 100, 2147483647),
      m_IsEnabled(1)
{
    // The names go through the public assigners, so a name set later with the same calls simply
    // replaces the one copied here.
    for (int row = 0; row < NumKeyboardNames; ++row)
        AssignKeyName((VIInput)(VIKeyboard_StartID + row), kKeyboardNames[row]);
    for (int row = 0; row < NumJoystickNames; ++row)
        AssignJoystickInputName((VIInput)(VIJoystick_StartID + row), kJoystickNames[row]);
    for (int row = 0; row < NumMouseNames; ++row)
        AssignMouseInputName((VIInput)(VIMouse_StartID + row), kMouseNames[row]);
}

// The key maps themselves are global objects; only the command key maps belong to the registry.
KeyMappings::~KeyMappings()
{
    m_pKeyMaps.Clear();
    // The name table goes before the command key maps are deleted, because its keys point at names
    // that the key maps hold.
    m_KeyMapsByName.UnInit();
    for (int i = 0; i < m_pKeyMappedCommands.GetSize(); ++i)
        delete m_pKeyMappedCommands[i];
    m_pKeyMappedCommands.Clear();
    m_pKeyMaps.UnInit();
    m_pKeyMappedCommands.UnInit();
}

void KeyMappings::AssignKeyName(VIInput key, const char* keyString)
{
    // A table row has 16 characters including the terminator, so a name may have 15 at most.
    VX_ASSERT(strlen(keyString) < MaxKeyStringLength, "KeyMappings: key name '%s' is too long.", keyString);
    AssignName(m_KeyboardKeyConversions, NumKeyboardNames, (int)key - VIKeyboard_StartID, keyString);
}

void KeyMappings::AssignJoystickInputName(VIInput input, const char* pInputString)
{
    VX_ASSERT(strlen(pInputString) < MaxKeyStringLength, "KeyMappings: input name '%s' is too long.", pInputString);
    AssignName(m_JoystickKeyConversions, NumJoystickNames, (int)input - VIJoystick_StartID, pInputString);
}

void KeyMappings::AssignMouseInputName(VIInput input, const char* pInputString)
{
    VX_ASSERT(strlen(pInputString) < MaxKeyStringLength, "KeyMappings: input name '%s' is too long.", pInputString);
    AssignName(m_MouseKeyConversions, NumMouseNames, (int)input - VIMouse_StartID, pInputString);
}

void KeyMappings::AssignName(char (*pTable)[MaxKeyStringLength], int numRows, int row, const char* pName)
{
    // The one range check for the three assigners: a code below the device's start gives a
    // negative row and is ignored, like one past the end.
    if (row >= 0 && row < numRows)
        VXCopy(pTable[row], pName, MaxKeyStringLength);
}

void KeyMappings::Register(KeyMap* pKey)
{
    const char* pName = pKey->GetEventName();
    // The first key map keeps the name. A refused one enters neither container, so it can be found
    // neither by name nor by index.
    if (m_KeyMapsByName.Exists(pName))
    {
        VX_ASSERT(0, "MapKey EventName already exists.");
        return;
    }
    m_pKeyMaps.Add(pKey);
    m_KeyMapsByName.Add(pName, pKey);
}

KeyMap* KeyMappings::FindKeyMapAction(const char* pActionName)
{
    KeyMap* pKeyMap = nullptr;
    // A null name is answered before the table is asked, since the table hashes the text.
    if (pActionName == nullptr || !m_KeyMapsByName.Get(pActionName, &pKeyMap))
        return nullptr;
    return pKeyMap;
}

KeyMap* KeyMappings::GetKeyMap(int index)
{
    if (index < 0 || index >= m_pKeyMaps.GetSize())
        return nullptr;
    return m_pKeyMaps[index];
}

int KeyMappings::LoadFromFile(const char* pFileName)
{
    FileInputStream stream;
    if (!stream.Open(pFileName))
        return 0;
    // The result is held back so that the stream is closed whether or not the document could be
    // read.
    int loaded = LoadFromStream(&stream);
    stream.Close();
    return loaded;
}

int KeyMappings::LoadFromStream(IInputStream* pStream)
{
    XMLReader reader;
    {
        // The inner block ends the allocation scope once the document is read; the binding below
        // runs outside it.
        AllocationScope scope("Overflow");
        if (!reader.LoadFromBXML(pStream))
            return 0;
    }

    void* hRoot = reader.GetRootTag();
    void* hActions = hRoot != nullptr ? reader.FindFirstChild(hRoot, "Actions") : nullptr;
    // A document without actions counts as read, so success does not mean that anything was bound.
    if (hActions == nullptr)
        return 1;

    // Attachment is tested at load time only. A keyboard or mouse connected later gets no bindings
    // from this document until it is loaded again.
    if (AttachedDevices(VIDevice_Keyboard) > 0)
        BindSection(&reader, hActions, "keyboard");
    if (AttachedDevices(VIDevice_Mouse) > 0)
        BindSection(&reader, hActions, "mouse");
    // Bound without an attachment test and after the others. Keep the order: keyboard lines and
    // lines for joystick 1 both address index 0 of a key map.
    BindSection(&reader, hActions, "wii");
    return 1;
}

void KeyMappings::BindSection(IXMLReader* pReader, void* hActions, const char* pSectionName)
{
    void* hSection = pReader->FindFirstChild(hActions, pSectionName);
    if (hSection == nullptr)
        return;
    // Filled in by OpenChildSearch and needed by the calls that continue and close the search.
    int searchID = -1;
    for (void* hLine = pReader->OpenChildSearch(hSection, nullptr, &searchID); hLine != nullptr;
         hLine = pReader->GetNextChild(searchID))
    {
        const char* pText = pReader->GetTagValueString(hLine);
        if (pText == nullptr)
            pText = "";
        char line[MaxBindingLineLength];
        // BindInput cuts its line by writing terminators into it, so it works on this copy and the
        // reader's text stays whole for the message below.
        VXCopy(line, pText, sizeof(line));
        // The 1 makes the line an action with or without a "+", so documents never create command
        // key maps. A line that fails is reported and the loop goes on with the next.
        int ret_ok = BindInput(line, 1);
        VX_ASSERT(ret_ok, "bind %s failed.", pText);
    }
    // Reached also when the section has no lines. An early return from the loop would leave the
    // search open.
    pReader->CloseChildSearch(searchID);
}

// Splits "prefix-input=action" in place, where one space may stand instead of "=". For example,
// "joy2-cl_a=Jump" gives prefix "joy2", input "cl_a" and action "Jump", and ends in a joystick
// binding at index 1. Returns 1 when a key map stored the binding and 0 otherwise.
int KeyMappings::BindInput(char* pLine, int forceAsActionMap)
{
    char* pStart = pLine;
    while (*pStart == ' ')
        ++pStart;

    // Every "-" ends a piece: the first piece is the prefix, the text after the last one the input.
    char* pPrefix = nullptr;
    char* pInput = pStart;
    char* pScan = pStart;
    // Scanning stops at the first space or "=", so a "-" inside the action text is left alone.
    while (*pScan != '\0' && *pScan != ' ' && *pScan != '=')
    {
        if (*pScan == '-')
        {
            *pScan = '\0';
            // Set once, so only the first prefix counts: "lctrl-lalt-a" keeps "lctrl" and "a", and
            // "lalt" is dropped.
            if (pPrefix == nullptr)
                pPrefix = pStart;
            pInput = pScan + 1;
        }
        ++pScan;
    }

    char* pAction = pScan;
    // With no separator the action stays at the terminator and is empty text, not null.
    if (*pScan != '\0')
    {
        *pScan = '\0';
        pAction = pScan + 1;
    }
    while (*pAction == ' ')
        ++pAction;

    int   isJoystick = pPrefix != nullptr && strstr(pPrefix, "joy") != nullptr;
    // The number is what follows the first three characters: "joy2" gives "2". A bare "joy" gives
    // null, which later becomes index -1 and binds every index.
    char* pJoyNum = isJoystick && strlen(pPrefix) > 3 ? pPrefix + 3 : nullptr;

    // A leading "+" marks an action and is not part of its name. Without it, and unless forced,
    // the rest of the line is a command.
    if (*pAction == '+' || forceAsActionMap == 1)
    {
        if (*pAction == '+')
            ++pAction;
        if (isJoystick)
            return BindJoystickInput(pJoyNum, pInput, pAction);
        if (pPrefix != nullptr && strstr(pPrefix, "mouse") != nullptr)
            return BindMouseInput(pInput, pAction);
        return BindKeyboardInput(pPrefix, pInput, pAction);
    }

    KeyMapCommand* pCommand = MapCommandToKey(pInput, pPrefix, pAction);
    if (pCommand == nullptr)
        return 0;
    // The command key map is then bound like an action, found by its own name. The cast is only
    // for the parameter type; the binding methods read the text without writing to it.
    char* pCommandName = const_cast<char*>(pCommand->GetEventName());
    if (isJoystick)
        return BindJoystickInput(pJoyNum, pInput, pCommandName);
    return BindKeyboardInput(pPrefix, pInput, pCommandName);
}

int KeyMappings::BindKeyboardInput(char* pModifier, char* pKey, char* pFunction)
{
    KeyMap* pKeyMap = FindKeyMapAction(pFunction);
    if (pKeyMap == nullptr)
        return 0;
    // An unknown key becomes VIInput_Unused, which Bind refuses with 0. An unknown modifier
    // becomes no modifier, and the key is still bound.
    return pKeyMap->Bind(VIDevice_Keyboard, 0, MapTextToVIInput(pKey), MapTextToVIMod(pModifier));
}

// An unknown input name binds nothing and an index outside 1..4 stores nothing: both are failures.
int KeyMappings::BindJoystickInput(char* pJoyNum, char* pInputName, char* pFunction)
{
    return BindNamedInput(m_JoystickKeyConversions, NumJoystickNames, VIJoystick_StartID, VIDevice_Joystick,
                          MapTextToIndexNum(pJoyNum), pInputName, pFunction);
}

int KeyMappings::BindMouseInput(char* pInputName, char* pFunction)
{
    return BindNamedInput(m_MouseKeyConversions, NumMouseNames, VIMouse_StartID, VIDevice_Mouse, 0, pInputName,
                          pFunction);
}

int KeyMappings::BindNamedInput(const char (*pTable)[MaxKeyStringLength], int numRows, int startID, VIDevice device,
                                int deviceIndex, const char* pInputName, const char* pFunction)
{
    // The action is looked up first, so an unknown action returns 0 before the input name can
    // raise an assert.
    KeyMap* pKeyMap = FindKeyMapAction(pFunction);
    if (pKeyMap == nullptr)
        return 0;
    int row = FindInputRow(pTable, numRows, pInputName);
    if (row < 0)
        return 0;
    return pKeyMap->Bind(device, deviceIndex, (VIInput)(startID + row), 0);
}

int KeyMappings::FindName(const char (*pTable)[MaxKeyStringLength], int numRows, const char* pName)
{
    if (pName == nullptr)
        return -1;
    // The first match wins and letter case is ignored. With a hundred names or fewer to go through
    // per line, a plain scan is enough at load time.
    for (int row = 0; row < numRows; ++row)
    {
        if (strcasecmp(pTable[row], pName) == 0)
            return row;
    }
    return -1;
}

VIInput KeyMappings::MapTextToVIInput(const char* pKeyString)
{
    // Uses the silent lookup: an unknown key name is reported only through the returned value,
    // whereas joystick and mouse names also assert.
    int row = FindName(m_KeyboardKeyConversions, NumKeyboardNames, pKeyString);
    return row >= 0 ? (VIInput)(VIKeyboard_StartID + row) : VIInput_Unused;
}

// An unknown name gives the first input of the device, as callers of these have it.
VIInput KeyMappings::MapJoystickTextToVIInput(const char* pKeyString)
{
    int row = FindInputRow(m_JoystickKeyConversions, NumJoystickNames, pKeyString);
    return (VIInput)(VIJoystick_StartID + (row >= 0 ? row : 0));
}

VIInput KeyMappings::MapMouseTextToVIInput(const char* pKeyString)
{
    int row = FindInputRow(m_MouseKeyConversions, NumMouseNames, pKeyString);
    return (VIInput)(VIMouse_StartID + (row >= 0 ? row : 0));
}

int KeyMappings::FindInputRow(const char (*pTable)[MaxKeyStringLength], int numRows, const char* pName)
{
    int row = FindName(pTable, numRows, pName);
    if (row < 0)
        VX_ASSERT(0, "VIInput code not found for %s.", pName);
    return row;
}

unsigned int KeyMappings::MapTextToVIMod(const char* pModString)
{
    if (pModString == nullptr)
        return VIKeyboardMod_None;
    for (const ModifierKey& modifier : kModifierKeys)
    {
        // Read from the live table, so renaming a modifier key with AssignKeyName also changes the
        // modifier text accepted here.
        const char* pName = m_KeyboardKeyConversions[modifier.key - VIKeyboard_StartID];
        if (strcasecmp(pName, pModString) == 0)
            return modifier.sideModifier;
        // Skipping the side letter gives the name for both sides: "lalt" becomes "alt", which
        // matches at the left key and returns the modifier for either Alt key.
        if (strcasecmp(pName + 1, pModString) == 0)
            return modifier.bothModifier;
    }
    return VIKeyboardMod_None;
}

int KeyMappings::MapTextToIndexNum(const char* pNumString)
{
    // Files count joysticks from 1 and key maps from 0: "1" gives 0 and "4" gives 3, while "5"
    // gives 4, which Bind refuses. Null gives -1, meaning every index, and so does "0".
    if (pNumString == nullptr)
        return -1;
    // Clamped, so that an absurd number stays absurd instead of wrapping into range.
    long value = strtol(pNumString, nullptr, 10);
    if (value > INT_MAX)
        value = INT_MAX;
    // One above the smallest int, because the subtraction below would overflow from INT_MIN
    // itself.
    if (value < INT_MIN + 1)
        value = INT_MIN + 1;
    return (int)value - 1;
}

KeyMapCommand* KeyMappings::MapCommandToKey(const char* pKeyName, const char* pModifierName, const char* pCommandLine)
{
    char name[MaxCommandNameLength];
    // The name is built from prefix and key alone, as in ":lctrl:f1:" or "::f1:" without a prefix,
    // so the command text plays no part in the search.
    VXFormat(name, sizeof(name), ":%s:%s:", pModifierName != nullptr ? pModifierName : "",
             pKeyName != nullptr ? pKeyName : "");
    // A key that already has a command gets the same object back, and the new command line is not
    // stored.
    for (int i = 0; i < m_pKeyMappedCommands.GetSize(); ++i)
    {
        if (strcmp(m_pKeyMappedCommands[i]->GetEventName(), name) == 0)
            return m_pKeyMappedCommands[i];
    }
    AllocationScope scope("Engine");
    VXSetMemoryInfo(__FILE__, __LINE__);
    KeyMapCommand* pCommand = new KeyMapCommand(name, pCommandLine != nullptr ? pCommandLine : "");
    // The list takes ownership; the destructor of the registry deletes what is in it.
    m_pKeyMappedCommands.Add(pCommand);
    return pCommand;
}
