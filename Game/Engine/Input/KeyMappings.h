// Every action by name, the names of the inputs that binding files may use, and the reader of the
// binding files that tie those inputs to the actions.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Input/VIInput.h"

class IInputStream;
class KeyMap;
class KeyMapCommand;

class KeyMappings
{
public:
    enum
    {
        MaxKeyStringLength = 16,
        NumKeyboardNames = 101,
        NumJoystickNames = 34,
        NumMouseNames = 8,
        MaxBindingLineLength = 256,
        MaxCommandNameLength = 128
    };

    static KeyMappings* Instance();

    int IsEnabled() const { return m_IsEnabled; }

    // A name already registered (letter case aside) is refused with an assert.
    void    Register(KeyMap* pKey);
    KeyMap* FindKeyMapAction(const char* pActionName);
    int     GetNumKeyMaps() const { return m_pKeyMaps.GetSize(); }
    KeyMap* GetKeyMap(int index);

    // 1 when the document was read (also without an "Actions" element), 0 when it could not be
    // opened or is not a binding document.
    int LoadFromFile(const char* pFileName);
    int LoadFromStream(IInputStream* pStream);

    // Modifies the line it is given.
    int BindInput(char* pLine, int forceAsActionMap);
    int BindKeyboardInput(char* pModifier, char* pKey, char* pFunction);
    int BindJoystickInput(char* pJoyNum, char* pInputName, char* pFunction);
    int BindMouseInput(char* pInputName, char* pFunction);

    VIInput      MapTextToVIInput(const char* pKeyString);
    VIInput      MapJoystickTextToVIInput(const char* pKeyString);
    VIInput      MapMouseTextToVIInput(const char* pKeyString);
    unsigned int MapTextToVIMod(const char* pModString);
    static int   MapTextToIndexNum(const char* pNumString);

    KeyMapCommand* MapCommandToKey(const char* pKeyName, const char* pModifierName, const char* pCommandLine);

    void AssignKeyName(VIInput key, const char* keyString);
    void AssignJoystickInputName(VIInput input, const char* pInputString);
    void AssignMouseInputName(VIInput input, const char* pInputString);

private:
    KeyMappings();
    ~KeyMappings();
    KeyMappings(const KeyMappings&) = delete;
    KeyMappings& operator=(const KeyMappings&) = delete;

    void BindSection(class IXMLReader* pReader, void* hActions, const char* pSectionName);
    int  BindNamedInput(const char (*pTable)[MaxKeyStringLength], int numRows, int startID, VIDevice device,
                        int deviceIndex, const char* pInputName, const char* pFunction);
    // Names a row of a table; a row outside it is left alone.
    static void AssignName(char (*pTable)[MaxKeyStringLength], int numRows, int row, const char* pName);
    // The row of a name in a table, or -1; the second form reports a name that is not there.
    static int FindName(const char (*pTable)[MaxKeyStringLength], int numRows, const char* pName);
    static int FindInputRow(const char (*pTable)[MaxKeyStringLength], int numRows, const char* pName);

    ContainerList<KeyMap*>        m_pKeyMaps;
    // The same key maps by name, letter case aside; scripts look actions up every frame.
    ContainerHashTable<const char*, KeyMap*, NoCaseHash<const char*>> m_KeyMapsByName;
    ContainerList<KeyMapCommand*> m_pKeyMappedCommands;
    int                           m_IsEnabled;
    char                          m_KeyboardKeyConversions[NumKeyboardNames][MaxKeyStringLength];
    char                          m_JoystickKeyConversions[NumJoystickNames][MaxKeyStringLength];
    char                          m_MouseKeyConversions[NumMouseNames][MaxKeyStringLength];
};
