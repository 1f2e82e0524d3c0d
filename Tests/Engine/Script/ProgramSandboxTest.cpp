#include "Tests/ProgramRun.h"

#include "Engine/DevTools/NetworkMessage.h"
#include "Tests/Support/DiscCopy.h"
#include "Tests/Support/LoopbackEditor.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The demo's scripts run under the sandbox's bounds: the interpreter the game makes says so at start,
// and the demo machine's scripts go on moving the marker on the pulse.
TEST(ProgramSandboxTest, TheDemoScriptsRunWithinTheBounds)
{
    ProgramRun run = RunDemo(150);
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("LuaVM: each call from the engine runs on at most 20000000 instructions; scripts hold at most "
                        "3072 KiB"))
        << run.output;
    EXPECT_GE(run.Count("DemoPatrol: Test moved CameraTarget"), 1u) << run.output;
    EXPECT_EQ(0u, run.Count("script stopped")) << run.output;
    EXPECT_EQ(0u, run.Count("pattern too costly")) << run.output;
}

namespace
{
// A "lua" asset as the editor pushes it: the text after its length.
void PushScript(LoopbackEditor* pEditor, const char* pName, const std::string& text)
{
    std::string asset(4, '\0');
    asset[0] = (char)(text.size() >> 24), asset[1] = (char)(text.size() >> 16);
    asset[2] = (char)(text.size() >> 8), asset[3] = (char)text.size();
    asset += text;
    NetworkMessage push((unsigned int)asset.size() + 128);
    push.SetName("AssetPush");
    push.AddString(pName);
    push.AddString("lua");
    push.Add((int)asset.size());
    push.Add((const void*)asset.data(), (unsigned long)asset.size());
    pEditor->Send(push);
}

// The disc's settings with the editor link turned on towards the port.
std::string SettingsWithTheLink(int port)
{
    std::string dir = TestScratch::MakeDir("sandbox-settings");
    std::string text;
    std::string tool = std::string(QM_DISC_DIR) + "/../bxml";
    std::string command = tool + " -d " + ProgramDisc() + "/Engine.registry " + dir + "/Engine.xml >/dev/null 2>&1";
    if (system(command.c_str()) != 0)
        return std::string();
    text = ReadText(dir + "/Engine.xml");
    const std::string key = ">Debug</_Object>";
    const std::string values = "<_Object name=\"Values\" type=\"System.Collections.IEnumerable\"/>";
    size_t at = text.find(key);
    size_t valuesAt = at == std::string::npos ? at : text.find(values, at);
    if (valuesAt == std::string::npos)
        return std::string();
    auto value = [](const char* pName, int id, const char* pKind, const char* pType, const std::string& data) {
        return std::string("<_Object name=\"Element\" type=\"VX.Data.Registry.RegistryValue\"><_Object name=\"Name\" "
                           "type=\"System.String\">") + pName + "</_Object><_Object:int name=\"ID\" type=\"System.Int32\">" +
               std::to_string(id) + "</_Object:int><_Object:" + pKind + " name=\"Data\" type=\"" + pType + "\">" + data +
               "</_Object:" + pKind + "></_Object>";
    };
    text.replace(valuesAt, values.size(),
                 "<_Object name=\"Values\" type=\"System.Collections.IEnumerable\">" +
                     value("EnableRealtimePreview", 1, "bool", "System.Boolean", "1") +
                     value("ToolsPort", 2, "int", "System.Int32", std::to_string(port)) + "</_Object>");
    if (!disccopy::WriteFile(dir + "/Engine.xml", text))
        return std::string();
    command = tool + " " + dir + "/Engine.xml " + dir + "/Engine.registry >/dev/null 2>&1";
    return system(command.c_str()) == 0 ? ReadText(dir + "/Engine.registry") : std::string();
}
} // namespace

// Hostile scripts pushed into the running game over the editor link, one after another, each the
// level's global script: every escape is refused and every bomb stopped with a line that names the
// script, and the game goes on ticking its scripts afterwards.
TEST(ProgramSandboxTest, HostileScriptsAreRefusedOrStoppedAndTheGameGoesOn)
{
    struct HostileCase
    {
        const char* pName;
        const char* pText;
        const char* pAnswer;   // in the game's line about it
    };
    const HostileCase kCases[] = {
        {"an endless loop", "while true do end", "script stopped: more than"},
        {"a loop that catches its stop", "while true do pcall(function() while true do end end) end",
         "script stopped: more than"},
        {"a loop of xpcalls", "while true do xpcall(function() while true do end end, function(e) return e end) end",
         "script stopped: more than"},
        {"a loop inside a coroutine", "coroutine.wrap(function() while true do end end)()", "script stopped: more than"},
        {"endless recursion", "local function f() return 1 + f() end f()", "stack overflow"},
        {"a doubling string", "local s = 'x' while true do s = s .. s end", "not enough memory"},
        {"a growing table", "local t = {} for i = 1, 1e9 do t[i] = i end", "not enough memory"},
        {"one huge string", "local s = string.rep('x', 2^30)", "not enough memory"},
        {"a catastrophic pattern", "string.find(string.rep('a', 5000), '.-.-.-.-b')", "pattern too costly"},
        {"a catastrophic substitution", "string.gsub(string.rep('a', 3000), 'a*a*a*b', '')", "pattern too costly"},
        {"a local written into a C frame", "string.gsub('abc', '%w', function() debug.setlocal(2, 1, 0) end)",
         "field 'setlocal' (a nil value)"},
        {"an upvalue written into a closure", "debug.setupvalue(print, 1, nil)", "field 'setupvalue' (a nil value)"},
        {"the registry", "debug.getregistry()[1] = nil", "field 'getregistry' (a nil value)"},
        {"a type's metatable", "debug.setmetatable(1, {})", "field 'setmetatable' (a nil value)"},
        {"a hook of its own", "debug.sethook()", "field 'sethook' (a nil value)"},
        {"a host function's environment", "setfenv(print, {})", "'setfenv' cannot change the environment of a host function"},
        {"the files", "io.open('/etc/passwd')", "global 'io' (a nil value)"},
        {"the shell", "os.execute('true')", "global 'os' (a nil value)"},
        {"a precompiled chunk", "assert(loadstring('\\27Lua'))", "precompiled chunks are not accepted"},
        // Refused with a line and no error: the script's own error afterwards tells the editor it ran.
        {"the editor link's port", "Engine.SetRegistryValueInt(Engine.GetRegistry():GetHandle('Debug\\\\ToolsPort'), 1) "
                                   "error('after the refusal')", "scripts may not change 'Debug\\ToolsPort'"},
    };

    LoopbackEditor editor;
    std::string   settings = SettingsWithTheLink(editor.GetPort());
    ASSERT_FALSE(settings.empty()) << "the disc's settings could not be rewritten";
    std::string disc = disccopy::MakeDiscCopy("sandbox-disc", {"Engine.registry"});
    ASSERT_TRUE(disccopy::WriteFile(disc + "/Engine.registry", settings));

    ProgramRun        run;
    std::atomic<bool> over{false};
    std::thread       game([&] {
        run = RunDemo(1500, std::string(), {"--disc", disc});
        over = true;
    });

    // The game answers "AssetModified" with a request for the script once it has one, and in the
    // order of the messages: after the level has loaded, and after each push has run.
    auto askForTheScript = [&](int tries) {
        for (int attempt = 0; attempt < tries && !over; ++attempt)
        {
            NetworkMessage modified(128);
            modified.SetName("AssetModified");
            modified.AddString("GlobalVars");
            modified.AddString("lua");
            editor.Send(modified);
            for (std::vector<char> message = editor.Next(250); !message.empty(); message = editor.Next(0))
                if (LoopbackEditor::NameOf(message) == "AssetRequest")
                    return true;
        }
        return false;
    };
    size_t pushed = 0;
    bool   ready = editor.Accept(120000) && askForTheScript(480);
    for (const HostileCase& c : kCases)
    {
        if (!ready || over)
            break;
        // Each script runs at the frame after its push; the next is pushed once it has stopped,
        // and whatever else the game said of it is read before then.
        PushScript(&editor, "GlobalVars", c.pText);
        bool answered = false;
        for (std::vector<char> message = editor.Next(120000); !message.empty() && !answered && !over;
             message = answered ? message : editor.Next(120000))
            answered = LoopbackEditor::NameOf(message) == "Lua_Error" || LoopbackEditor::NameOf(message) == "Lua_BreakpointHit";
        ready = answered && askForTheScript(480);
        pushed += ready ? 1 : 0;
    }
    // The demo's own global script again, with a mark after every hostile one.
    if (ready)
        PushScript(&editor, "GlobalVars", ReadText(std::string(QM_SOURCE_DIR) + "/Data/Database/GlobalVars.lua") +
                                              "\nprint('hostile scripts over')\n");
    game.join();
    // The output of a run of errors is long: a failure shows its end, from the C library's heap.
    std::string tail = run.output.size() > 8000 ? run.output.substr(run.output.size() - 8000) : run.output;

    EXPECT_EQ(0, run.exitCode) << tail;
    EXPECT_EQ(1500, run.FramesRun()) << tail;
    ASSERT_EQ(sizeof(kCases) / sizeof(kCases[0]), pushed) << tail;
    // What the game printed between one push and the next.
    const std::string pushLine = "GlobalVars.lua loaded from network";
    size_t            at = run.output.find(pushLine);
    for (const HostileCase& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        ASSERT_NE(std::string::npos, at) << tail;
        size_t      next = run.output.find(pushLine, at + pushLine.size());
        std::string said = run.output.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::string shown = said.substr(0, 2000);
        EXPECT_NE(std::string::npos, said.find(c.pAnswer)) << shown;
        EXPECT_NE(std::string::npos, said.find("GlobalVars_Chunk")) << shown;
        EXPECT_LT(said.size(), 100000u) << "a hostile script floods the log";
        at = next;
    }
    size_t overAt = run.output.find("hostile scripts over");
    ASSERT_NE(std::string::npos, overAt) << tail;
    EXPECT_NE(std::string::npos, run.output.find("DemoPatrol: Test moved CameraTarget", overAt)) << tail;
    EXPECT_EQ(0u, run.Count("ERROR: AddressSanitizer"));
}
