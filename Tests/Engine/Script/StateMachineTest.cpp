/*
 * Runs state machines from document to Lua: a graph written as text XML becomes binary XML, is
 * loaded as an asset and drives class scripts in the fixture's host. The helpers at the top build
 * the document from small elements, with numeric ids that tie states and links together. The state
 * scripts append to the global `log`, which the tests read and empty through Log(), so an
 * expectation covers just what happened since the previous read. A typical test makes a machine,
 * drops the entry into Idle from the log, acts, then checks the log and the current state
 * together. Teardown has to end the machines while the Lua host and the database are still up.
 */
#include "Engine/Data/XMLBuilder.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Host/Lua/Lua.h"
#include "Engine/Script/Link.h"
#include "Engine/Script/LuaObject.h"
#include "Engine/Script/State.h"
#include "Engine/Script/StateMachine.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <list>
#include <memory>

using scripttest::ClassScript;

namespace
{
// The value goes in as it stands, without escaping, so names must not hold characters such as < or
// &.
std::string Text(const char* pName, const std::string& value)
{
    return "<_Object name=\"" + std::string(pName) + "\" type=\"System.String\">" + value + "</_Object>";
}
// Turns a small number into a well-formed id by padding it to twelve digits: 11 gives
// 00000000-0000-4000-8000-000000000011. The same number gives the same id wherever it is used,
// which is how the parts of a document refer to each other.
std::string Guid(const char* pName, int n)
{
    char text[64];
    snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    return "<_Object name=\"" + std::string(pName) + "\" type=\"System.Guid\">" + text + "</_Object>";
}
// The same digits as Guid() but as a string element of a list. The format must stay equal to the
// one in Guid(), or a state's outgoing ids would match no link.
std::string LinkId(int n)
{
    char text[64];
    snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    return "<_Object name=\"Element\" type=\"System.String\">" + std::string(text) + "</_Object>";
}
// The items are finished elements put one after another; an empty string gives an empty list,
// which the test of the Lame script uses for its links.
std::string List(const char* pName, const std::string& items)
{
    return "<_Object name=\"" + std::string(pName) + "\" type=\"System.Collections.IEnumerable\">" + items + "</_Object>";
}
// A state: name, id, entry flag, script (or none) and the ids of its outgoing links.
std::string StateItem(const char* pName, int id, bool entry, const char* pScript, std::vector<int> links)
{
    std::string text = Text("Name", pName) + Guid("Guid", id);
    // The flag is left out rather than written as false, so a document without a second entry
    // holds exactly one bool element. The test of entry states relies on that when it cuts the
    // flag out by text search.
    if (entry)
        text += "<_Object:bool name=\"IsEntryState\" type=\"System.Boolean\">true</_Object:bool>";
    // The reference is the asset's name with its type as the extension: "Idle" becomes "Idle.lua",
    // which leads to the script compiled under the Lua handle "Idle".
    if (pScript != nullptr)
        text += "<_Object name=\"ScriptAsset\" type=\"VX.Utility.IntermediateAsset\">" + std::string(pScript) +
                ".lua</_Object>";
    std::string ids;
    for (int link : links)
        ids += LinkId(link);
    text += List("OutgoingLinks", ids);
    return "<_Object name=\"Element\" type=\"VX.Data.StateData\">" + text + "</_Object>";
}
// The target is given by its id and not checked here, so a link may name a state that the document
// does not hold, as "Broken" does with 99.
std::string LinkItem(const char* pName, int id, int next)
{
    return "<_Object name=\"Element\" type=\"VX.Data.LinkData\">" + Text("Name", pName) + Guid("Guid", id) +
           Guid("NextState", next) + "</_Object>";
}

// Each state script writes what happens to it into the global `log`.
std::string StateScript(const char* pName)
{
    // OnEvent is also called with 'Register', where the script subscribes to 'Test' and returns
    // before it logs; "heard" therefore appears for sent events alone. A heard event follows
    // "Next", so the handler leaves its own state while it is still running. `ticked` is one
    // global shared by all the state scripts, so it sums the time of every scripted state.
    std::string n = pName;
    return ClassScript(n, "function " + n + ":OnEnter() log = (log or '') .. 'enter " + n + ";' end\n"
                          "function " + n + ":OnExit() log = (log or '') .. 'exit " + n + ";' end\n"
                          "function " + n + ":Tick(dt) ticked = (ticked or 0) + dt end\n"
                          "function " + n + ":OnEvent(channel, event)\n"
                          "  if event == 'Register' then Engine.RegisterEventHandler('Script', 'Test') return end\n"
                          "  log = (log or '') .. 'heard " + n + ";'\n"
                          "  local m = Engine.GetCurrentStateMachine()\n"
                          "  if m ~= nil then m:FollowLink(m:GetLink(m:GetCurrentState(), 'Next')) end\n"
                          "end\n");
}

// Idle (entry, scripted) --Next--> Walk (scripted) --Next--> Rest (no script) --Back--> Idle;
// Rest also has "Broken", whose next state does not exist.
std::string MachineText(bool secondEntry = false)
{
    // States use ids 1 to 3 and links 11 to 14, so no state and link share an id, and 99 belongs
    // to neither. With secondEntry, Rest is flagged as an entry state besides Idle.
    return "<?xml version=\"1.0\"?>\n<StateMachine>" +
           List("States", StateItem("Idle", 1, true, "Idle", {11}) + StateItem("Walk", 2, false, "Walk", {12}) +
                              StateItem("Rest", 3, secondEntry, nullptr, {13, 14})) +
           List("Links", LinkItem("Next", 11, 2) + LinkItem("Next", 12, 3) + LinkItem("Back", 13, 1) +
                             LinkItem("Broken", 14, 99)) +
           "</StateMachine>\n";
}

// Owns the assets and machines a test makes until TearDown, so the tests can work with plain
// pointers. The two state scripts are compiled before any machine is made.
class StateMachineTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: Script() needs the database and the Lua host that it sets up.
        ScriptFixture::SetUp();
        Script("Idle", StateScript("Idle"));
        Script("Walk", StateScript("Walk"));
    }
    // The order matters. Machines go first, since ending one can call a state's OnExit and needs
    // the Lua host; then the handle lets go of its asset, as it holds a plain pointer; then the
    // assets are freed; and last the base takes down the host and the database.
    void TearDown() override
    {
        for (auto& pMachine : m_Machines)
        {
            pMachine->UnInitialize();
        }
        m_Machines.clear();
        if (m_pHandle != nullptr)
            m_pHandle->SetAsset(nullptr);
        m_Assets.clear();
        ScriptFixture::TearDown();
    }

    // Takes the text through the binary form, because that is what SMachineAsset::Load reads. The
    // handle is given the asset only after the load. A second call in one test points the handle
    // at the new asset, while the earlier one stays alive in m_Assets for the machine made from
    // it.
    AssetHandle* LoadMachineAsset(const std::string& text)
    {
        XMLBuilder  builder;
        std::string error;
        EXPECT_TRUE(TextXML::Parse(text, "machine", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        EXPECT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        m_Assets.emplace_back(new SMachineAsset);
        XMLTesting::ByteInputStream in(out.m_Bytes);
        EXPECT_EQ(1, m_Assets.back()->Load(&in));
        m_pHandle = m_pDatabase->GetAssetHandle("Machine", SMachineAsset::Type.Id, 0);
        m_pHandle->SetAsset(m_Assets.back().get());
        return m_pHandle;
    }

    // With start 0 the machine is built but has no current state, which suits tests of lookups and
    // of the checks made while reading. The checks are EXPECT and not ASSERT because gtest's
    // ASSERT can't be used in a function that returns a value.
    StateMachine* Make(const std::string& text, int start = 1)
    {
        AssetHandle* pHandle = LoadMachineAsset(text);
        m_Machines.emplace_back(new StateMachine);
        StateMachine* pMachine = m_Machines.back().get();
        EXPECT_EQ(1, pMachine->Initialize(pHandle));
        pMachine->PostInitialize(0);
        if (start)
            pMachine->Start();
        return pMachine;
    }

    // Returns the log and empties it. The text comes over as numbers: first its length, then one
    // call of TestByte for each character, counted from 1 as Lua does. "enter Idle;" takes eleven
    // such calls.
    std::string Log()
    {
        m_pVM->ExecuteString("function TestLog() return string.len(log or '') end");
        int length = 0;
        m_pVM->ExecuteFunction("TestLog", ">i", &length);
        // Read the text through a number-free path: compare piecewise.
        std::string result;
        for (int i = 1; i <= length; ++i)
        {
            std::string text = "function TestByte() return string.byte(log, " + std::to_string(i) + ") end";
            m_pVM->ExecuteString(text.c_str());
            int byte = 0;
            m_pVM->ExecuteFunction("TestByte", ">i", &byte);
            result += (char)byte;
        }
        // Without this, each later expectation would have to repeat everything logged before it.
        m_pVM->ExecuteString("log = ''");
        return result;
    }

    // Comes from the test's database and is not freed here; it stays null in a test that never
    // loads a machine asset through the fixture.
    AssetHandle*                                m_pHandle = nullptr;
    std::list<std::unique_ptr<SMachineAsset>>   m_Assets;
    std::list<std::unique_ptr<StateMachine>>    m_Machines;
};
} // namespace

TEST_F(StateMachineTest, StatesAreFoundIgnoringCaseAndLinksOnlyByTheirExactName)
{
    StateMachine* pMachine = Make(MachineText(), 0);
    struct Case
    {
        const char* state;
        bool        found;
    };
    // "Wal" and "Walking" show that the whole name is compared, not just a common beginning.
    const Case states[] = {{"Walk", true}, {"WALK", true}, {"walk", true}, {"Wal", false}, {"Walking", false}};
    for (const Case& c : states)
        EXPECT_EQ(c.found, pMachine->GetState(c.state) != nullptr) << c.state;

    State* pRest = pMachine->GetState("rest");
    ASSERT_NE(nullptr, pRest);
    // "Next" exists in the document, but on Idle and Walk: the lookup covers only the links of the
    // given state.
    const Case links[] = {{"Back", true}, {"back", false}, {"BACK", false}, {"Next", false}};
    for (const Case& c : links)
        EXPECT_EQ(c.found, pMachine->GetLink(pRest, c.state) != nullptr) << c.state;
    EXPECT_EQ(pMachine->GetState("Idle"), pMachine->GetLinkState(pMachine->GetLink(pRest, "Back")));
    // None of the lookups above has entered a state.
    EXPECT_EQ(nullptr, pMachine->GetCurrentState());
}

TEST_F(StateMachineTest, TransitionsRunTheStateScriptsAndResetTheDuration)
{
    StateMachine* pMachine = Make(MachineText());
    EXPECT_EQ("enter Idle;", Log());
    EXPECT_STREQ("Idle", pMachine->GetCurrentState()->GetName());
    // Halves add up exactly in binary, so the tick total can be compared with 1.0 without a
    // tolerance.
    pMachine->Tick(0.5f);
    pMachine->Tick(0.5f);
    EXPECT_FLOAT_EQ(1.0f, pMachine->GetStateDuration());
    EXPECT_EQ(1.0, Number("ticked"));

    pMachine->FollowLink(pMachine->GetLink(pMachine->GetCurrentState(), "Next"));
    EXPECT_EQ("exit Idle;enter Walk;", Log());
    EXPECT_FLOAT_EQ(0.0f, pMachine->GetStateDuration());

    // Rest has no script: nothing runs in Lua for it.
    pMachine->FollowLink(pMachine->GetLink(pMachine->GetCurrentState(), "Next"));
    EXPECT_EQ("exit Walk;", Log());
    // The total stays at 1.0 and not 1.25, since Rest has no script to receive this tick.
    pMachine->Tick(0.25f);
    EXPECT_EQ(1.0, Number("ticked"));
    // Every script context entered during the transitions and ticks has been left again.
    EXPECT_EQ(0, m_pVM->GetLuaContextDepth());
}

TEST_F(StateMachineTest, StopAndStartLeaveAndEnterOnce)
{
    StateMachine* pMachine = Make(MachineText());
    pMachine->FollowLink(pMachine->GetLink(pMachine->GetCurrentState(), "Next"));
    // Drops the entries up to Walk, so the last check sees only the stop and the start.
    Log();
    pMachine->Stop();
    EXPECT_EQ(0, pMachine->IsStarted());
    pMachine->Start();
    EXPECT_EQ(1, pMachine->IsStarted());
    // Stopping leaves the current state, and starting goes back to the entry state instead of
    // resuming in Walk.
    EXPECT_EQ("exit Walk;enter Idle;", Log());
}

TEST_F(StateMachineTest, AStateReactsToEventsWhileItIsCurrent)
{
    StateMachine* pMachine = Make(MachineText());
    Log();
    EventSystem::BaseChannel* pScript = EventSystem::Instance()->FindChannel("Script");
    ASSERT_NE(nullptr, pScript);
    pScript->Send("Test"); // Idle hears it and follows Next to Walk, which registers in turn
    // Walk subscribes while this very event is being delivered, yet "heard Walk;" is missing: a
    // handler added during a send does not get that send. Otherwise one event would run the
    // machine straight on to Rest.
    EXPECT_EQ("heard Idle;exit Idle;enter Walk;", Log());
    EXPECT_STREQ("Walk", pMachine->GetCurrentState()->GetName());
    // The subscription follows the current state: leaving Idle removed its handler and entering
    // Walk added one.
    EXPECT_EQ(1, m_pVM->GetNumEventHandlers("Walk"));
    EXPECT_EQ(0, m_pVM->GetNumEventHandlers("Idle"));
    pScript->Send("Test");
    EXPECT_EQ("heard Walk;exit Walk;", Log());
    EXPECT_STREQ("Rest", pMachine->GetCurrentState()->GetName());
    EXPECT_EQ(0, m_pVM->GetNumEventHandlers("Walk"));
}

TEST_F(StateMachineTest, ReloadingTheAssetRestartsInTheEntryStateWithFreshObjects)
{
    StateMachine* pMachine = Make(MachineText());
    // Copied into a string, because the reload replaces the state and its Lua object.
    std::string   oldName = pMachine->GetState("Idle")->GetLuaObject()->GetName();
    pMachine->FollowLink(pMachine->GetLink(pMachine->GetCurrentState(), "Next"));
    Log();
    // Only the notice is sent; the handle still holds the same asset, so the machine rebuilds the
    // same graph and any difference comes from the restart itself.
    m_pDatabase->GetChannel()->Send<AssetHandle*>("PostAssetReloaded", m_pHandle);
    EXPECT_STREQ("Idle", pMachine->GetCurrentState()->GetName());
    EXPECT_EQ("exit Walk;enter Idle;", Log());
    EXPECT_NE(oldName, pMachine->GetState("Idle")->GetLuaObject()->GetName());
    // The object's name is also its Lua global. If it were still set the expression would give 1;
    // once it is nil there is no number, and Number() returns its -999.
    EXPECT_EQ(-999.0, Number(("(" + oldName + " and 1)").c_str()));
}

// A script may keep a state or a link past its machine's reload: using it then is a Lua error.
TEST_F(StateMachineTest, AStateOrLinkKeptPastTheReloadIsAnErrorToUse)
{
    StateMachine* pMachine = Make(MachineText());
    // Replaces Tick in the class table after the machine has started. The instance finds its
    // methods through __index, so the next tick already runs this version.
    ASSERT_TRUE(m_pVM->ExecuteString("function Idle:Tick(dt) local m = Engine.GetCurrentStateMachine() "
                                     "keptState = m:GetCurrentState() keptLink = m:GetLink(keptState, 'Next') end"));
    pMachine->Tick(0.1f);
    // Shows that both handles work before the reload, so the failures below can only come from it.
    ASSERT_TRUE(m_pVM->ExecuteString("probe = keptState:GetName() .. keptLink:GetName()"));
    m_pDatabase->GetChannel()->Send<AssetHandle*>("PostAssetReloaded", m_pHandle);
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteString("probe = keptState:GetName()"));
    EXPECT_FALSE(m_pVM->ExecuteString("probe = keptLink:GetName()"));
    ASSERT_EQ(2u, windows.GetCount());
    EXPECT_NE(std::string::npos, windows.GetReports()[0].message.find("is gone"));
}

TEST_F(StateMachineTest, TheEditorForcesAStateByName)
{
    StateMachine* pMachine = Make(MachineText());
    Log();
    struct Case
    {
        const char* asset;
        const char* state;
        const char* expected;
        size_t      asserts;
    };
    // The cases run on one machine and build on each other. The first finds Rest whatever the case
    // of its letters; the second names another asset and is ignored, so Rest stays; the third
    // names an unknown state, which raises one assert and also leaves Rest.
    const Case cases[] = {{"Machine", "rEST", "Rest", 0}, {"Other", "Walk", "Rest", 0}, {"Machine", "Nowhere", "Rest", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        DebugTesting::AssertCapture asserts;
        NetworkMessage              message(128);
        message.SetName("StateMachineStateChanged");
        message.AddString(c.asset);
        message.AddString(c.state);
        // A second message over the same buffer reads it from the start, as a received one would
        // be read. It borrows the buffer, so `message` has to outlive it.
        NetworkMessage reader(const_cast<char*>(message.GetBuffer()));
        pMachine->OnStateMachineStateChanged(&reader);
        EXPECT_STREQ(c.expected, pMachine->GetCurrentState()->GetName());
        EXPECT_EQ(c.asserts, asserts.GetCount());
    }
}

// One message of the editor reaches every machine of the asset: each reads it whole, and the
// message's own read position is left for the link, which would take an overrun for a short message.
TEST_F(StateMachineTest, TheEditorsStateReachesEveryMachineOfTheAsset)
{
    StateMachine* pFirst = Make(MachineText());
    StateMachine* pSecond = Make(MachineText());
    NetworkMessage message(128);
    message.SetName("StateMachineStateChanged");
    message.AddString("Machine");
    message.AddString("Walk");
    // Both machines get this one reader. If the first moved its position, the second would find no
    // strings left and stay in Idle.
    NetworkMessage reader(const_cast<char*>(message.GetBuffer()));
    pFirst->OnStateMachineStateChanged(&reader);
    pSecond->OnStateMachineStateChanged(&reader);
    EXPECT_STREQ("Walk", pFirst->GetCurrentState()->GetName());
    EXPECT_STREQ("Walk", pSecond->GetCurrentState()->GetName());
    EXPECT_FALSE(reader.HasOverrun());
}

TEST_F(StateMachineTest, ABrokenGraphStopsTheTransitionInsteadOfCrashing)
{
    StateMachine* pMachine = Make(MachineText());
    // Two steps, Idle to Walk to Rest, because "Broken" is a link of Rest.
    pMachine->FollowLink(pMachine->GetLink(pMachine->GetCurrentState(), "Next"));
    pMachine->FollowLink(pMachine->GetLink(pMachine->GetCurrentState(), "Next"));
    ASSERT_STREQ("Rest", pMachine->GetCurrentState()->GetName());
    Link* pBroken = pMachine->GetLink(pMachine->GetCurrentState(), "Broken");
    ASSERT_NE(nullptr, pBroken);
    // The link itself is kept although its target 99 matches no state; the hole shows up as a null
    // next state.
    EXPECT_EQ(nullptr, pBroken->GetNextState());
    // A link without a target, no link and no state: each is a transition to nowhere, and each
    // must leave Rest current.
    pMachine->FollowLink(pBroken);
    pMachine->FollowLink(nullptr);
    pMachine->SetState(nullptr);
    EXPECT_STREQ("Rest", pMachine->GetCurrentState()->GetName());

    // A link the current state does not have is reported and followed all the same.
    DebugTesting::AssertCapture asserts;
    // This "Next" belongs to Idle and leads to Walk, while the machine is in Rest.
    Link* pIdleNext = pMachine->GetLink(pMachine->GetState("Idle"), "Next");
    pMachine->FollowLink(pIdleNext);
    EXPECT_EQ(1u, asserts.GetCount());
    EXPECT_STREQ("Walk", pMachine->GetCurrentState()->GetName());
}

TEST_F(StateMachineTest, EntryStatesAreCheckedAsTheDocumentIsRead)
{
    {
        // The capture ends with this block, so its assert is not counted with those of the second
        // half.
        DebugTesting::AssertCapture asserts;
        StateMachine*               pMachine = Make(MachineText(true), 0);
        EXPECT_EQ(1u, asserts.GetCount());
        EXPECT_STREQ("Rest", pMachine->GetEntryState()->GetName()); // the later one wins
    }
    std::string noEntry = MachineText();
    // Cuts out the whole flag element; 15 is the length of the closing tag, so the cut ends right
    // behind it. With one entry state in the document, the first bool found is Idle's.
    noEntry.replace(noEntry.find("<_Object:bool"), noEntry.find("</_Object:bool>") + 15 - noEntry.find("<_Object:bool"), "");
    DebugTesting::AssertCapture asserts;
    StateMachine*               pMachine = Make(noEntry, 1);
    // The single report comes from Start(): reading a document with no entry state raises none of
    // its own.
    EXPECT_EQ(1u, asserts.GetCount());
    EXPECT_EQ("StateMachine::Start - can't start because an entry state has not been set.", asserts.GetReports()[0].message);
    EXPECT_EQ(0, pMachine->IsStarted());
    EXPECT_EQ(nullptr, pMachine->GetCurrentState());
    // A machine that could not start must also bear these calls without a current state.
    pMachine->PostInitialize(1);
    pMachine->Tick(1.0f);
    EXPECT_EQ(nullptr, pMachine->GetCurrentState());
}

// State-machine documents come from packages: whatever they hold, the machine is built or refused
// cleanly, and a graph with holes never crashes a transition.
TEST_F(StateMachineTest, HostileDocumentsBuildOrAreRefusedCleanly)
{
    const std::string valid = MachineText();
    XMLBuilder        builder;
    std::string       error;
    ASSERT_TRUE(TextXML::Parse(valid, "machine", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    // The binary form of a good document, from which the damaged cases are cut: one half of it,
    // and its first 8 bytes.
    const XMLTesting::Bytes whole = out.m_Bytes;

    struct Case
    {
        const char*       name;
        XMLTesting::Bytes bytes;
    };
    // For documents that are sound XML but wrong as a state machine, so that they get past the
    // parser and reach the code that reads the graph.
    auto FromText = [](const std::string& text) {
        XMLBuilder  b;
        std::string e;
        EXPECT_TRUE(TextXML::Parse(text, "machine", &b, &e)) << e;
        XMLTesting::ByteOutputStream o;
        b.WriteBinaryXML(&o, ICompression::COMPLEVEL_NONE);
        return o.m_Bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"truncated", XMLTesting::Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
        {"header only", XMLTesting::Bytes(whole.begin(), whole.begin() + 8)},
        {"states not a list",
         FromText("<?xml version=\"1.0\"?>\n<M><_Object name=\"States\" type=\"System.String\">x</_Object></M>\n")},
        {"links to nowhere and unnamed states",
         FromText("<?xml version=\"1.0\"?>\n<M>" +
                  List("States", "<_Object name=\"Element\" type=\"S\"><_Object name=\"OutgoingLinks\" "
                                 "type=\"System.Collections.IEnumerable\"><_Object name=\"Element\" "
                                 "type=\"System.String\">not-a-guid</_Object><_Object:int name=\"Element\" "
                                 "type=\"System.Int32\">5</_Object:int></_Object><_Object:bool "
                                 "name=\"IsEntryState\" type=\"System.Boolean\">true</_Object:bool></_Object>") +
                  List("Links", LinkItem("Next", 11, 99)) + "</M>\n")},
        {"a script reference without a type",
         FromText("<?xml version=\"1.0\"?>\n<M>" +
                  List("States", "<_Object name=\"Element\" type=\"S\"><_Object name=\"ScriptAsset\" "
                                 "type=\"VX.Utility.IntermediateAsset\">NoDot</_Object></_Object>") +
                  "</M>\n")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DebugTesting::AssertCapture asserts;
        std::unique_ptr<SMachineAsset> pAsset(new SMachineAsset);
        XMLTesting::ByteInputStream    in(c.bytes);
        int                            loaded = pAsset->Load(&in);
        AssetHandle*                   pHandle = m_pDatabase->GetAssetHandle("Hostile", SMachineAsset::Type.Id, 0);
        // A refused document leaves the handle without an asset, so Initialize() is also tried on
        // an empty handle.
        pHandle->SetAsset(loaded ? pAsset.get() : nullptr);
        {
            // The inner block destroys the machine before the handle drops the asset and the asset
            // is freed.
            StateMachine machine;
            if (machine.Initialize(pHandle))
            {
                machine.PostInitialize(1);
                machine.Start();
                machine.Tick(0.1f);
                // Tries "Next" from every state, whichever is current, as many times as there are
                // links. Many of these lookups can find nothing, so FollowLink() is given null as
                // well as links of other states.
                for (int i = 0; i < machine.GetNumStates(); ++i)
                    for (int k = 0; k < machine.GetNumLinks(); ++k)
                        machine.FollowLink(machine.GetLink(machine.GetStateByIndex(i), "Next"));
                machine.Stop();
            }
            // Called after a refused Initialize() too, so it has to cope with a machine that was
            // never built.
            machine.UnInitialize();
        }
        pHandle->SetAsset(nullptr);
        // Checked after each case, so a script context left open is blamed on the document that
        // caused it.
        EXPECT_EQ(0, m_pVM->GetLuaContextDepth());
    }
}

// A new state may be made where a freed one was (outside the sanitizer build, freed blocks are handed
// out again at once): a handle kept past the reload is still gone, not the new state at its address.
TEST_F(StateMachineTest, AKeptStateIsGoneEvenWhereANewStateTookItsPlace)
{
    StateMachine* pMachine = Make(MachineText());
    ASSERT_TRUE(m_pVM->ExecuteString("function Idle:Tick(dt) local m = Engine.GetCurrentStateMachine() "
                                     "keptState = m:GetCurrentState() end"));
    pMachine->Tick(0.1f);
    m_pDatabase->GetChannel()->Send<AssetHandle*>("PostAssetReloaded", m_pHandle);
    // The kept handle's address now names a live state, as the heap's reuse would make it.
    lua_State* L = m_pVM->GetLuaState();
    lua_getglobal(L, "keptState");
    BindHandle* pKept = Binding::ToHandle(L, -1);
    ASSERT_NE(nullptr, pKept);
    // The pointer is now good, so the address alone can't reveal that the handle is old. The call
    // below has to fail on something else the handle carries.
    pKept->ptr = pMachine->GetCurrentState();
    lua_pop(L, 1);
    DebugTesting::AssertCapture windows;
    EXPECT_FALSE(m_pVM->ExecuteString("probe = keptState:GetName()"));
    ASSERT_EQ(1u, windows.GetCount());
    EXPECT_NE(std::string::npos, windows.GetReports()[0].message.find("is gone"));
}

// A state whose script did not load has no instance to call: its ticks pass without a window each,
// and once the script loads again with its class the state runs it.
TEST_F(StateMachineTest, AStateWhoseScriptDidNotLoadRunsWithoutItUntilTheScriptLoads)
{
    // Fetched directly instead of through Script(), which expects the text to compile.
    AssetHandle*      pLame = m_pDatabase->GetAssetHandle("Lame", LuaAsset::Type.Id, 0);
    // The unfinished call is a syntax error, so nothing of the chunk runs and even the table Lame
    // is not created.
    const std::string broken = "Lame = {} function Lame:Tick(dt) oops( end";
    DebugTesting::AssertCapture windows;
    m_pVM->LoadChunk(pLame, broken.data(), (int)broken.size());
    StateMachine* pMachine = Make("<?xml version=\"1.0\"?>\n<StateMachine>" +
                                  List("States", StateItem("Lame", 1, true, "Lame", {})) + List("Links", "") +
                                  "</StateMachine>\n");
    // Taken after the failed load and the start, so reports raised by those are not held against
    // the ticks.
    const size_t afterStart = windows.GetCount();
    for (int tick = 0; tick < 60; ++tick)
        pMachine->Tick(1.0f / 60.0f);
    EXPECT_EQ(afterStart, windows.GetCount()) << "no window a tick";

    // A state's script answers its exit as well: the machine's teardown calls it.
    const std::string fixed = scripttest::ClassScript("Lame", "function Lame:Tick(dt) lameTicks = (lameTicks or 0) + 1 end\n"
                                                              "function Lame:OnExit() end");
    ASSERT_TRUE(m_pVM->LoadChunk(pLame, fixed.data(), (int)fixed.size()));
    // Loading only compiles the text; running the chunk is what defines the class Lame and its
    // methods.
    ASSERT_TRUE(m_pVM->ExecuteLuaAsset(pLame));
    pMachine->Tick(1.0f / 60.0f);
    pMachine->Tick(1.0f / 60.0f);
    // Both ticks count, so the state picks up its script at the first tick after the load, without
    // being entered again.
    EXPECT_EQ(2.0, Number("lameTicks"));
}
