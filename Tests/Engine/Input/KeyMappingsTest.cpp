/*
 * Exercises the registry that finds key maps by name and turns text lines into bindings. A test
 * typically makes a key map under an unused name, feeds a line through BindInput or a binary XML
 * document through LoadFromStream, then reads the device slots back and counts the captured
 * asserts. The registry is one object for the whole program, and key maps and bindings outlive the
 * test that made them. Tests therefore use names of their own and compare counts only with a count
 * taken shortly before.
 */
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/KeyMapCommand.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Data/XMLBuilder.h"
#include "Quillmoth/AppActionMaps.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"

#include "Host/WiiSDK/DVDHost.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace
{
KeyMappings* Mappings()
{
    return KeyMappings::Instance();
}

// Key maps live for the whole run, as the registry keeps them; the tests' own are built on first use.
KeyMap& Action()
{
    static KeyMap s_Action("InputMapsTest_Action");
    return s_Action;
}


// A flat copy of one device slot, so that a test can compare an unbound slot without handling a
// null pointer.
struct Binding
{
    int          mapped;
    VIDevice     device;
    VIInput      input;
    unsigned int modifiers;
};

// A null or unmapped slot comes back as mapped 0 with VIInput_Unused, so whatever an unmapped slot
// still holds never reaches a comparison.
Binding BindingOf(KeyMap& keyMap, int index)
{
    const KeyMap::DeviceData* pData = keyMap.GetDeviceData(index);
    if (pData == nullptr || !pData->m_IsMapped)
        return {0, (VIDevice)0, VIInput_Unused, 0};
    return {1, pData->m_Device, pData->m_Input, pData->m_Modifiers};
}

// Binds a line to a key map that starts out unbound: each call gets a fresh key map of its own name.
KeyMap* FreshAction()
{
    // The counter is shared by all tests and never reset, because the registry refuses a name it
    // already holds. The number depends on which tests ran before, so callers take the name from
    // GetEventName.
    static int s_Count = 0;
    static std::vector<KeyMap*> s_Maps;
    char name[64];
    snprintf(name, sizeof(name), "InputMapsTest_Fresh%d", s_Count++);
    // Deliberately kept to the end of the run: the registry holds them.
    s_Maps.push_back(new KeyMap(name));
    return s_Maps.back();
}

// Copies the line into a writable, zero-terminated buffer for BindInput. With forceAsActionMap at
// 1 the text after the separator names an action even without a "+"; with 0 such text becomes a
// command.
int BindLine(const std::string& line, int forceAsActionMap = 1)
{
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    return Mappings()->BindInput(text.data(), forceAsActionMap);
}

// Builds a binding file in memory: a KeyBindings root, an Actions tag, and one section each for
// keyboard and wii with a child tag per line. Without withActions only the root is written and
// both line lists are ignored.
XMLTesting::Bytes BindingDocument(const std::vector<std::string>& wiiLines,
                                  const std::vector<std::string>& keyboardLines = {}, bool withActions = true)
{
    XMLBuilder builder;
    void* hRoot = builder.AddTag(nullptr, "KeyBindings");
    if (withActions)
    {
        void* hActions = builder.AddTag(hRoot, "Actions");
        void* hKeyboard = builder.AddTag(hActions, "keyboard");
        for (const std::string& line : keyboardLines)
            builder.SetTagValue(builder.AddTag(hKeyboard, "Bind"), line.c_str());
        void* hWii = builder.AddTag(hActions, "wii");
        for (size_t i = 0; i < wiiLines.size(); ++i)
            builder.SetTagValue(builder.AddTag(hWii, i % 2 ? "Line" : "Bind"), wiiLines[i].c_str());
    }
    XMLTesting::ByteOutputStream out;
    builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
    return out.m_Bytes;
}

int Load(const XMLTesting::Bytes& bytes)
{
    XMLTesting::ByteInputStream stream(bytes);
    return Mappings()->LoadFromStream(&stream);
}
} // namespace

// The game's eight first, then the engine's 65, each under its action name.
TEST(KeyMappingsTest, TheActionTablesRegisterInTheirOrder)
{
    // This has to stop the test on failure, because the loops below dereference a key map at each
    // of these positions. More key maps may follow the tables, hence "at least".
    ASSERT_GE(Mappings()->GetNumKeyMaps(), NumAppActions + NumCoreActions);
    for (int i = 0; i < NumAppActions; ++i)
        EXPECT_STREQ(g_AppActionNames[i], Mappings()->GetKeyMap(i)->GetEventName());
    for (int i = 0; i < NumCoreActions; ++i)
        EXPECT_STREQ(g_CoreActionNames[i], Mappings()->GetKeyMap(NumAppActions + i)->GetEventName());
    if (Mappings()->GetNumKeyMaps() > NumAppActions + NumCoreActions)
    {
        EXPECT_STRNE("Freeze", Mappings()->GetKeyMap(NumAppActions + NumCoreActions)->GetEventName());
    }

    // Lookups go by the registered event name, ignoring case, and not by the variable's name:
    // g_KeyMap_Player_PinchR is found as Player_VenomCharge.
    EXPECT_EQ(&g_KeyMap_Player_Jump, Mappings()->FindKeyMapAction("pLAYER_jUMP"));
    EXPECT_EQ(&g_KeyMap_Player_PinchR, Mappings()->FindKeyMapAction("Player_VenomCharge"));
    EXPECT_EQ(&g_KeyMap_UI_Accept, Mappings()->FindKeyMapAction("MapKey_UI_Accept"));
    EXPECT_EQ(&g_KeyMap_NextDebugPage, Mappings()->FindKeyMapAction("NextDebugPage"));
    // The whole name has to match. UI_Accept is only the tail of MapKey_UI_Accept and finds
    // nothing.
    EXPECT_EQ(nullptr, Mappings()->FindKeyMapAction("UI_Accept"));
    EXPECT_EQ(nullptr, Mappings()->FindKeyMapAction(nullptr));
}

TEST(KeyMappingsTest, ASecondActionOfTheSameNameIsRefused)
{
    // The first action must exist before the twin is built, or the twin would take the name itself
    // and nothing would be refused.
    KeyMap& first = Action();
    AssertCapture capture;
    // Refused, so never registered: it may go at the end of the test, and the next run refuses anew.
    KeyMap twin("INPUTMAPSTEST_ACTION");
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("0", capture.GetReports()[0].condition);
    EXPECT_EQ("MapKey EventName already exists.", capture.GetReports()[0].message);
    // The refused twin must not replace the first holder of the name, even though their names
    // differ only in case.
    EXPECT_EQ(&first, Mappings()->FindKeyMapAction("InputMapsTest_Action"));
}

// Every index, one index, every index again, then an index that does not exist.
TEST(KeyMappingsTest, BindFillsOneOrEveryIndexAndRefusesUnusedInputs)
{
    KeyMap* pMap = FreshAction();
    EXPECT_EQ(1, pMap->Bind(VIDevice_Joystick, -1, VIJoystick_Button1, 0));
    for (int i = 0; i < KeyMap::NumDevicesSupported; ++i)
        EXPECT_EQ(VIJoystick_Button1, BindingOf(*pMap, i).input) << i;

    EXPECT_EQ(1, pMap->Bind(VIDevice_Joystick, 2, VIJoystick_Button2, 0));
    EXPECT_EQ(VIJoystick_Button2, BindingOf(*pMap, 2).input);
    // Binding index 2 leaves its neighbours with the input that the call for all indices gave
    // them.
    EXPECT_EQ(VIJoystick_Button1, BindingOf(*pMap, 1).input);
    EXPECT_EQ(VIJoystick_Button1, BindingOf(*pMap, 3).input);

    // An unused input is refused without clearing the slot, so this call cannot serve to unbind an
    // index.
    EXPECT_EQ(0, pMap->Bind(VIDevice_Joystick, 2, VIInput_Unused, 0));
    EXPECT_EQ(VIJoystick_Button2, BindingOf(*pMap, 2).input);

    AssertCapture capture;
    EXPECT_EQ(0, pMap->Bind(VIDevice_Joystick, 4, VIJoystick_Button3, 0));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("deviceIndex < NumDevicesSupported", capture.GetReports()[0].condition);
    EXPECT_EQ("", capture.GetReports()[0].message);
    // Only -1 stands for all indices; other negative values are refused.
    EXPECT_EQ(0, pMap->Bind(VIDevice_Joystick, -2, VIJoystick_Button3, 0));
    // Button3 appears only in the refused calls, so finding it in a slot would mean that a refused
    // call had written something.
    for (int i = 0; i < KeyMap::NumDevicesSupported; ++i)
        EXPECT_NE(VIJoystick_Button3, BindingOf(*pMap, i).input) << i;
}

TEST(KeyMappingsTest, BindingLinesAsTheyAreRead)
{
    struct Case
    {
        const char*  pLine;        // %s stands for the action's name
        int          result;
        int          asserts;
        unsigned int indexMask;    // the indices that end up bound
        // The device, input and modifiers are compared only for indices in the mask. In rows with
        // an empty mask they are mere fillers.
        VIDevice     device;
        VIInput      input;
        unsigned int modifiers;
    };
    // One bit per device index: 0xF is 1 + 2 + 4 + 8, indices 0 to 3.
    const unsigned int kAll = 0xF;
    // A remote line without a number, or with 0, binds all four indices; joyN binds index N - 1,
    // so joy4 gives mask 0x8. Mouse and keyboard lines bind index 0 only. An unknown remote or
    // mouse input is reported with an assert, while an unknown key just returns 0. An unknown
    // keyboard modifier is ignored and the key is still bound.
    const Case kCases[] = {
        {"joy-a=%s", 1, 0, kAll, VIDevice_Joystick, VIJoystick_Button1, 0},
        {"joy1-b=%s", 1, 0, 0x1, VIDevice_Joystick, VIJoystick_Button2, 0},
        {"joy4-home=%s", 1, 0, 0x8, VIDevice_Joystick, VIJoystick_Button7, 0},
        {"joy0-n_ls=%s", 1, 0, kAll, VIDevice_Joystick, VIJoystick_LeftStick_N, 0},
        // The remote prefix is found with its case; this is a keyboard line with an unknown key.
        {"   JOY-Dp_Up=+%s", 0, 0, 0, VIDevice_Joystick, VIInput_Unused, 0},
        {"  joy-Dp_Up=+%s", 1, 0, kAll, VIDevice_Joystick, VIJoystick_Button8, 0},
        {"joy2-ptr %s", 1, 0, 0x2, VIDevice_Joystick, VIJoystick_Pointer, 0},
        {"joy-cl_dp_right=   %s", 1, 0, kAll, VIDevice_Joystick, VIJoystick_Button28, 0},
        // A number above four stores nothing and is reported.
        {"joy5-a=%s", 0, 1, 0, VIDevice_Joystick, VIInput_Unused, 0},
        // An unknown remote input binds nothing (not the first input of the remote).
        {"joy-zz=%s", 0, 1, 0, VIDevice_Joystick, VIInput_Unused, 0},
        {"mouse-b2=%s", 1, 0, 0x1, VIDevice_Mouse, VIMouse_Button2, 0},
        {"mouse-q=%s", 0, 1, 0, VIDevice_Mouse, VIInput_Unused, 0},
        {"k=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_K, VIKeyboardMod_None},
        {"lctrl-k=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_K, VIKeyboardMod_ControlLeft},
        {"CTRL-k=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_K, VIKeyboardMod_Control},
        {"rShft-f12=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_F12, VIKeyboardMod_ShiftRight},
        {"alt-space=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_Space, VIKeyboardMod_Alt},
        {"bogus-numenter=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_NumPadEnter, VIKeyboardMod_None},
        {"\\=%s", 1, 0, 0x1, VIDevice_Keyboard, VIKeyboard_BackSlash, VIKeyboardMod_None},
        // "-" separates the prefix, so these keys cannot be named.
        {"-=%s", 0, 0, 0, VIDevice_Keyboard, VIInput_Unused, 0},
        {"num-=%s", 0, 0, 0, VIDevice_Keyboard, VIInput_Unused, 0},
        // A space before "=", after the action, or no action at all.
        {"joy-a =%s", 0, 0, 0, VIDevice_Joystick, VIInput_Unused, 0},
        {"joy-a=%s ", 0, 0, 0, VIDevice_Joystick, VIInput_Unused, 0},
        {"joy-a", 0, 0, 0, VIDevice_Joystick, VIInput_Unused, 0},
        {"", 0, 0, 0, VIDevice_Joystick, VIInput_Unused, 0},
        {"joy-a=Nobody_Has_This_Action", 0, 0, 0, VIDevice_Joystick, VIInput_Unused, 0},
    };
    for (const Case& c : kCases)
    {
        // A new key map per row keeps the bindings of earlier rows out of the slot checks.
        KeyMap* pMap = FreshAction();
        char line[128];
        // The row's text is the format string. Rows without %s leave the name argument unused,
        // which snprintf permits.
        snprintf(line, sizeof(line), c.pLine, pMap->GetEventName());
        // Created inside the loop, so that the count covers this row alone.
        AssertCapture capture;
        EXPECT_EQ(c.result, BindLine(line)) << line;
        EXPECT_EQ((size_t)c.asserts, capture.GetCount()) << line;
        for (int i = 0; i < KeyMap::NumDevicesSupported; ++i)
        {
            Binding binding = BindingOf(*pMap, i);
            // For joy2 the mask is 0x2: shifted right by index 1 it gives 1, and by 0, 2 or 3 it
            // gives an even number or 0, so only index 1 is expected.
            bool    expected = (c.indexMask >> i) & 1;
            EXPECT_EQ(expected ? 1 : 0, binding.mapped) << line << " index " << i;
            // Testing mapped as well avoids three more failures for a slot already reported as
            // unbound.
            if (expected && binding.mapped)
            {
                EXPECT_EQ(c.device, binding.device) << line;
                EXPECT_EQ(c.input, binding.input) << line;
                EXPECT_EQ(c.modifiers, binding.modifiers) << line;
            }
        }
    }
}

TEST(KeyMappingsTest, ActionNamesMatchWithoutCase)
{
    KeyMap* pMap = FreshAction();
    std::string upper(pMap->GetEventName());
    for (char& ch : upper)
        ch = (char)toupper(ch);
    // The input name is in upper case too, but the prefix stays "joy", since the remote prefix is
    // matched with its case.
    EXPECT_EQ(1, BindLine("joy-A=" + upper));
    EXPECT_EQ(VIJoystick_Button1, BindingOf(*pMap, 0).input);
}

// Without "+" and outside the file loader, a line names a command: ":modifier:key:".
TEST(KeyMappingsTest, CommandLinesMakeOneCommandKeyMapPerKey)
{
    // The spaces after "=" are not part of the command: the stored line is "say hello".
    EXPECT_EQ(1, BindLine("lctrl-j=  say hello", 0));
    KeyMap* pCommand = Mappings()->FindKeyMapAction(":lctrl:j:");
    ASSERT_NE(nullptr, pCommand);
    // The cast is unchecked. It holds because names of the ":modifier:key:" form belong to key
    // maps made for commands.
    EXPECT_STREQ("say hello", static_cast<KeyMapCommand*>(pCommand)->GetCommandLine());
    EXPECT_EQ(VIKeyboard_J, BindingOf(*pCommand, 0).input);
    EXPECT_EQ((unsigned int)VIKeyboardMod_ControlLeft, BindingOf(*pCommand, 0).modifiers);

    int count = Mappings()->GetNumKeyMaps();
    // The same key and modifier give back the existing key map, and the registry does not grow.
    EXPECT_EQ(pCommand, Mappings()->MapCommandToKey("j", "lctrl", "say goodbye"));
    EXPECT_EQ(count, Mappings()->GetNumKeyMaps());

    // The remote's prefix stands in the modifier's place; no prefix leaves it empty.
    EXPECT_EQ(1, BindLine("joy1-2=quit", 0));
    KeyMap* pQuit = Mappings()->FindKeyMapAction(":joy1:2:");
    ASSERT_NE(nullptr, pQuit);
    // Behind a joy prefix "2" is the remote's button, not the keyboard's digit key, and joy1
    // leaves index 1 unbound.
    EXPECT_EQ(VIJoystick_Button4, BindingOf(*pQuit, 0).input);
    EXPECT_EQ(0, BindingOf(*pQuit, 1).mapped);
    EXPECT_EQ(1, BindLine("f5=reload", 0));
    ASSERT_NE(nullptr, Mappings()->FindKeyMapAction("::f5:"));

    // A "+" still names an action.
    KeyMap* pMap = FreshAction();
    EXPECT_EQ(1, BindLine(std::string("joy-1=+") + pMap->GetEventName(), 0));
    EXPECT_EQ(VIJoystick_Button3, BindingOf(*pMap, 3).input);
}

TEST(KeyMappingsTest, NameConversions)
{
    struct IndexCase { const char* pText; int index; };
    // The text counts from one and the result from zero. Zero and non-numbers give -1, the value
    // that Bind takes for all indices. There is no upper limit here, so "12" gives 11. The huge
    // number ends at 2147483646, which is the largest 32-bit int, 2147483647, less one.
    const IndexCase kIndices[] = {{nullptr, -1}, {"1", 0}, {"4", 3}, {"0", -1}, {"x", -1}, {"12", 11},
                                  {"99999999999999", 2147483646}};
    for (const IndexCase& c : kIndices)
        EXPECT_EQ(c.index, KeyMappings::MapTextToIndexNum(c.pText)) << (c.pText ? c.pText : "null");

    struct ModCase { const char* pText; unsigned int modifiers; };
    // Names match without case. Unknown text gives no modifier instead of an error, and "shift" is
    // such a text because the known spelling is "shft".
    const ModCase kMods[] = {
        {nullptr, VIKeyboardMod_None},   {"lalt", VIKeyboardMod_AltLeft},     {"RALT", VIKeyboardMod_AltRight},
        {"alt", VIKeyboardMod_Alt},      {"lctrl", VIKeyboardMod_ControlLeft}, {"rctrl", VIKeyboardMod_ControlRight},
        {"Ctrl", VIKeyboardMod_Control}, {"lshft", VIKeyboardMod_ShiftLeft},   {"rshft", VIKeyboardMod_ShiftRight},
        {"shft", VIKeyboardMod_Shift},   {"shift", VIKeyboardMod_None},       {"", VIKeyboardMod_None},
    };
    for (const ModCase& c : kMods)
        EXPECT_EQ(c.modifiers, Mappings()->MapTextToVIMod(c.pText)) << (c.pText ? c.pText : "null");

    EXPECT_EQ(VIKeyboard_A, Mappings()->MapTextToVIInput("A"));
    EXPECT_EQ(VIKeyboard_BackQuote, Mappings()->MapTextToVIInput("`"));
    EXPECT_EQ(VIKeyboard_PrintScreen, Mappings()->MapTextToVIInput("printscreen"));
    EXPECT_EQ(VIKeyboard_Right, Mappings()->MapTextToVIInput("right"));
    EXPECT_EQ(VIInput_Unused, Mappings()->MapTextToVIInput("nokey"));
    EXPECT_EQ(VIJoystick_Button28, Mappings()->MapJoystickTextToVIInput("cl_dp_right"));
    EXPECT_EQ(VIMouse_YAxis, Mappings()->MapMouseTextToVIInput("Y"));

    // Unlike the keyboard lookup, which answers VIInput_Unused, these two report an unknown name
    // and return the StartID of their device. A caller cannot recognise the failure by comparing
    // with VIInput_Unused.
    AssertCapture capture;
    EXPECT_EQ(VIJoystick_StartID, Mappings()->MapJoystickTextToVIInput("nothing"));
    EXPECT_EQ(VIMouse_StartID, Mappings()->MapMouseTextToVIInput("nothing"));
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("0", capture.GetReports()[0].condition);
    EXPECT_EQ("VIInput code not found for nothing.", capture.GetReports()[0].message);
}

TEST(KeyMappingsTest, TheFileBindsTheRemoteSectionAndGoesOnAfterABadLine)
{
    KeyMap* pJump = FreshAction();
    KeyMap* pLook = FreshAction();
    KeyMap* pTyped = FreshAction();
    std::string jump = pJump->GetEventName();
    AssertCapture capture;
    // The bad line stands between two good ones, so the pointer binding is made only if loading
    // continues after the failure.
    int loaded = Load(BindingDocument({"joy-a=" + jump, "joy-nothing=" + jump, "joy2-ptr=" + std::string(pLook->GetEventName())},
                                      {"k=" + std::string(pTyped->GetEventName())}));
    // A line that fails to bind does not make the load fail; the result still says 1.
    EXPECT_EQ(1, loaded);
    EXPECT_EQ(VIJoystick_Button1, BindingOf(*pJump, 3).input);
    EXPECT_EQ(VIJoystick_Pointer, BindingOf(*pLook, 1).input);
    EXPECT_EQ(0, BindingOf(*pLook, 0).mapped);
    // No keyboard is attached, so its section is not read.
    EXPECT_EQ(0, BindingOf(*pTyped, 0).mapped);

    std::vector<CapturedAssert> reports = capture.GetReports();
    // One bad line gives two reports: first the name lookup, then the loader, which quotes the
    // whole line.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("VIInput code not found for nothing.", reports[0].message);
    EXPECT_EQ("ret_ok", reports[1].condition);
    EXPECT_EQ("bind joy-nothing=" + jump + " failed.", reports[1].message);
}

TEST(KeyMappingsTest, TheFileReadLastWins)
{
    KeyMap* pMap = FreshAction();
    std::string name = pMap->GetEventName();
    XMLTesting::Bytes core = BindingDocument({"joy-a=" + name});
    XMLTesting::Bytes app = BindingDocument({"joy1-b=" + name});
    Load(core);
    Load(app);
    // Loading adds to what is bound and clears nothing first. The second file replaces index 0
    // only, so index 1 keeps button 1 from the first; loading the first again takes index 0 back.
    EXPECT_EQ(VIJoystick_Button2, BindingOf(*pMap, 0).input);
    EXPECT_EQ(VIJoystick_Button1, BindingOf(*pMap, 1).input);
    Load(core);
    EXPECT_EQ(VIJoystick_Button1, BindingOf(*pMap, 0).input);
}

TEST(KeyMappingsTest, DocumentsThatAreNotBindingFiles)
{
    AssertCapture capture;
    // A well-formed document without an Actions tag is a success that binds nothing.
    EXPECT_EQ(1, Load(BindingDocument({}, {}, false)));

    XMLTesting::Bytes garbage = {'n', 'o', 't', ' ', 'x', 'm', 'l'};
    EXPECT_EQ(0, Load(garbage));

    XMLTesting::Bytes document = BindingDocument({"joy-a=" + std::string(FreshAction()->GetEventName())});
    // Cuts at 0, 7, 14 and so on, always short of the full size. The first is an empty stream, and
    // each of them has to be refused.
    for (size_t cut = 0; cut < document.size(); cut += 7)
    {
        XMLTesting::Bytes truncated(document.begin(), document.begin() + cut);
        EXPECT_EQ(0, Load(truncated)) << cut;
    }
    EXPECT_EQ(0, Mappings()->LoadFromFile("NoSuchBindings.bxml"));
}

// A line longer than the loader's buffer is cut, never written past it.
TEST(KeyMappingsTest, AnOverlongLineIsCutToTheBuffer)
{
    KeyMap* pMap = FreshAction();
    AssertCapture capture;
    // The 400 extra characters run on from the action's name, so the cut line names no known
    // action. That line fails with one report while the load itself returns 1.
    std::string line = "joy-a=" + std::string(pMap->GetEventName()) + std::string(400, 'x');
    EXPECT_EQ(1, Load(BindingDocument({line})));
    EXPECT_EQ(0, BindingOf(*pMap, 0).mapped);
    EXPECT_EQ(1u, capture.GetCount());
}

TEST(KeyMappingsTest, TheDiscBindsTheHomeButtonOfEveryRemote)
{
    // The disc root is shared host state, so it is set just for the two loads and cleared again
    // before the checks.
    DVDHostSetRoot(QM_DISC_DIR);
    AssertCapture capture;
    EXPECT_EQ(1, Mappings()->LoadFromFile("KeyBind_Core.bxml"));
    EXPECT_EQ(1, Mappings()->LoadFromFile("KeyBind_App.bxml"));
    DVDHostSetRoot(nullptr);
    // The loader reports each line that fails to bind, so a count of zero means that all the lines
    // it read from both files were bound.
    EXPECT_EQ(0u, capture.GetCount());
    // Checked after both loads, so the Home binding must also survive the second file.
    for (int i = 0; i < KeyMap::NumDevicesSupported; ++i)
    {
        EXPECT_EQ(VIJoystick_Button7, BindingOf(g_KeyMap_TestButton_Home_Button, i).input) << i;
        EXPECT_EQ(VIDevice_Joystick, BindingOf(g_KeyMap_TestButton_Home_Button, i).device) << i;
        EXPECT_EQ(VIJoystick_Button1, BindingOf(g_KeyMap_Player_Jump, i).input) << i;
    }
}
