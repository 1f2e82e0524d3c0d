// Visual scripts written in the tool's text form, read, bound and run; broken blobs refused.
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Events/EventArgs.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Script/VScript.h"

#include "../Events/EventTestFixture.h"
#include "../../../Tools/bxml/VScriptText.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
// Turns script text into the binary blob the engine reads, loads it into a script and checks what
// the script then holds, does and reports. Most tests go through the fixture: Load compiles and
// initializes, Enable binds events to their channels, Execute or a channel Send starts a chain,
// and Var reads the values left behind. Problems show up as report lines, which the tests count or
// expect to be absent. The script system has to be running before a script is loaded and must
// outlive it. The last test hands a script to an entity instead and drives it from there.
std::vector<unsigned char> VsBlob(const std::string& text)
{
    std::vector<unsigned char> blob;
    std::string                error;
    EXPECT_TRUE(vscripttext::Compile(text, &blob, &error)) << error;
    return blob;
}

// The script system comes up after the event fixture and goes down before it, because scripts bind
// to that fixture's channels.
class VScriptTest : public EventTestFixture
{
protected:
    void SetUp() override
    {
        EventTestFixture::SetUp();
        VScript::VScript::InitializeSystem();
    }
    void TearDown() override
    {
        // Also reached when an ASSERT ends a test early, so a script that is still loaded or
        // enabled is released while the system it depends on exists. A test may have uninitialized
        // the script already, so a second call has to be harmless.
        m_Script.UnInitialize();
        VScript::VScript::UnInitializeSystem();
        EventTestFixture::TearDown();
    }

    int Load(const std::string& text)
    {
        std::vector<unsigned char> blob = VsBlob(text);
        // The blob is freed on return while the tests go on reading strings and values from the
        // script, so Initialize must copy what it needs instead of pointing into the blob.
        return m_Script.Initialize(blob.data(), blob.size());
    }

    // Both numbers are the ids written in the text, not positions. An unknown element gives null,
    // and most callers use the result unchecked, so a wrong id crashes the test.
    VScript::Variable* Var(unsigned element, unsigned id)
    {
        VScript::Element* pElement = m_Script.GetElement(element);
        return pElement != nullptr ? pElement->GetVariable(id) : nullptr;
    }

    // Counts the reports that contain the text; a report holding it twice still counts once.
    int CountReports(const char* pText)
    {
        int n = 0;
        for (const std::string& r : Reports())
            n += r.find(pText) != std::string::npos ? 1 : 0;
        return n;
    }

    VScript::VScript m_Script;
};

TEST_F(VScriptTest, ThirtyTwoZeroBytesAreAnEmptyGraph)
{
    // 32 bytes is the smallest full blob: 4 for the string count, 24 for the six element counts
    // and 4 for the link count, each of them zero here.
    unsigned char zeros[32] = {0};
    ASSERT_EQ(1, m_Script.Initialize(zeros, sizeof(zeros)));
    EXPECT_EQ(0, m_Script.GetNumElements());
    EXPECT_EQ(0, m_Script.GetNumLinks());
    m_Script.Enable(true);
    EXPECT_TRUE(Reports().empty());
    // An empty value is a script without elements, too.
    EXPECT_EQ(1, m_Script.Initialize(nullptr, 0));
}

TEST_F(VScriptTest, ByteLayoutOfAFormulaAndALink)
{
    std::vector<unsigned char> blob = VsBlob("formula 9 Plus\n"
                                             "var 1 int local 5\n"
                                             "var 2 float local 2.5\n"
                                             "var 3 int ref 9 1\n"
                                             "link 9 Done 9 In\n");
    // Numbers are stored low byte first, so 2.5f, 0x40200000, appears as 0, 0, 0x20, 0x40. String
    // ids start at 1 in table order. The first of the six counts is the total and the last is the
    // formulas. A formula has no variable count: its three variables follow the operation
    // directly. A local variable ends in its value, a reference in an element id and a variable
    // id.
    const unsigned char expected[] = {
        2, 0, 0, 0, 'D', 'o', 'n', 'e', 0, 'I', 'n', 0,            // strings: id 1 "Done", id 2 "In"
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, // counts
        4, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0,                         // kind 4, id 9, Plus
        1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0,             // A: id 1, Int, local, 5
        2, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x20, 0x40,       // B: id 2, Float, local, 2.5
        3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, // C: id 3, Int, reference to 9/1
        1, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, // one link 9 "Done" -> 9 "In"
    };
    ASSERT_EQ(sizeof(expected), blob.size());
    EXPECT_EQ(0, memcmp(expected, blob.data(), blob.size()));
    ASSERT_EQ(1, m_Script.Initialize(blob.data(), blob.size()));
    ASSERT_EQ(1, m_Script.GetNumLinks());
    EXPECT_STREQ("Done", m_Script.GetLinks()[0].GetFromOutput());
    // Variable 3 holds no number of its own; the 5 is read through its reference to variable 1.
    EXPECT_EQ(5, Var(9, 3)->GetInt());
}

TEST_F(VScriptTest, EveryKindStorageAndTypeIsRead)
{
    // Element ids run from 1 to 5, one for each kind. Variable 11 refers to an element that comes
    // later in the blob, so references cannot be settled while their own element is being read.
    ASSERT_EQ(1, Load("global 1 DebugPrintInt\n"
                      "var 10 string local \"count: \"\n"
                      "var 11 int ref 5 50\n"                    // a forward reference
                      "var 12 bool local 7\n"                    // any non-zero is true
                      "var 13 vector local 1 2 3 4\n"
                      "var 14 matrix local 1 0 0 9 0 1 0 9 0 0 1 9 5 6 7 9\n"
                      "var 15 entity local 11111111-2222-3333-4444-555555555555\n"
                      "var 16 float registry \\NoSuchKey\\NoSuchValue\n"
                      "var 17 invalid local\n"
                      "var 18 12 local\n"                        // codes above 8 carry no payload
                      "entityaction 2 - Hit\n"
                      "event 3 - - Entered\n"
                      "var 30 int local 0\n"
                      "if 4 Equal\n"
                      "var 40 int local 1\n"
                      "var 41 int local 1\n"
                      "formula 5 Copy\n"
                      "var 50 int local 42\n"
                      "var 51 int local 0\n"
                      "var 52 int local 0\n"));
    EXPECT_EQ(5, m_Script.GetNumElements());
    EXPECT_STREQ("count: ", Var(1, 10)->GetString());
    EXPECT_EQ(VScript::Scope_Reference, Var(1, 11)->GetScope());
    EXPECT_EQ(42, Var(1, 11)->GetInt());
    EXPECT_TRUE(Var(1, 12)->GetBool());
    // A vector keeps its fourth component, unlike the matrix below, where the 9s written in the w
    // places are dropped.
    Vector v = Var(1, 13)->GetVector();
    EXPECT_EQ(4.0f, v.GetW());
    Matrix  m = Var(1, 14)->GetMatrix();
    Vector  t;
    m.GetTranslation(&t);
    EXPECT_EQ(5.0f, t.GetX());
    EXPECT_EQ(7.0f, t.GetZ());
    Vector right;
    m.GetRight(&right);
    EXPECT_EQ(1.0f, right.GetX());
    EXPECT_EQ(0.0f, right.GetW()); // the blob's w values never reach the matrix
    EXPECT_STREQ("11111111-2222-3333-4444-555555555555", Var(1, 15)->GetEntityID().ToString());
    EXPECT_EQ(VScript::Scope_Registry, Var(1, 16)->GetScope());
    // A registry path that does not exist is no error: the variable has no handle, reads 0.0 and
    // adds nothing to the reports checked at the end.
    EXPECT_EQ(nullptr, Var(1, 16)->GetRegistryHandle());
    EXPECT_EQ(0.0f, Var(1, 16)->GetFloat());
    EXPECT_EQ(VScript::DataType_Invalid, Var(1, 18)->GetDataType());
    // The cast is valid because element 3 was written as an event; the element's base type does
    // not offer GetEvent.
    const VScript::EntityEventElement* pEvent =
        static_cast<const VScript::EntityEventElement*>(m_Script.GetElement(3));
    // A dash in the text stands for an empty name, so the channel reads back as "" and not as "-".
    EXPECT_STREQ("", pEvent->GetEvent().GetChannelName());
    EXPECT_STREQ("Entered", pEvent->GetEvent().GetEventName());
    EXPECT_EQ(nullptr, m_Script.GetElement(4)->GetVariable(40)); // conditionals expose no variables
    EXPECT_EQ(42, Var(5, 50)->GetInt());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VScriptTest, UnresolvedAndUnsupportedVariablesReport)
{
    ASSERT_EQ(1, Load("formula 1 Copy\n"
                      "var 1 bool ref 77 1\n"
                      "var 2 bool ref 2 5\n"   // a conditional: no variables, reads the default
                      "var 3 int storage 3\n"
                      "if 2 Always\n"
                      "var 1 int local 0\n"
                      "var 2 int local 0\n"));
    // Just the reference to the absent element 77 gives this line. The one to element 2 finds its
    // element but no variable in it, and adds no second line.
    EXPECT_EQ(1, CountReports("Failed to resolve VariableRef."));
    EXPECT_EQ(1, CountReports("unsupported variable type (3)"));
    // The default of a bool that cannot be resolved is true, not false, so a script whose
    // reference is broken takes the true side.
    EXPECT_TRUE(Var(1, 1)->GetBool());
    EXPECT_TRUE(Var(1, 2)->GetBool());
}

// A broken blob is refused with a line and leaves no elements; nothing is read past its end.
TEST_F(VScriptTest, HostileBlobsAreRefused)
{
    std::vector<unsigned char> good = VsBlob("event 1 - Trigger Entered\n"
                                             "var 1 string local hello\n"
                                             "global 2 DebugPrintString\n"
                                             "var 1 string local world\n"
                                             "link 1 Out 2 In\n");
    // The undamaged blob has to load first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_EQ(1, m_Script.Initialize(good.data(), good.size()));
    // Every cut of the blob short of its end.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        std::vector<unsigned char> part(good.begin(), good.begin() + cut);
        // Cut 0 is the exception: no bytes at all is an empty script and is accepted. From 1 byte
        // on, the blob is incomplete and must be refused.
        EXPECT_EQ(cut == 0 ? 1 : 0, m_Script.Initialize(part.data(), part.size())) << "cut at " << cut;
        EXPECT_EQ(0, m_Script.GetNumElements());
    }

    struct Patch
    {
        const char*  name;
        // Adding this to the counts' start gives the place to patch. The string count lies before
        // that point, so its entry uses 0 - counts, which wraps as unsigned and brings the sum
        // back to byte 0.
        size_t       offset;   // from the element counts' start
        unsigned int value;
    };
    // The string table here is "Trigger" "Entered" "hello" "DebugPrintString" "world" "Out" "In".
    size_t counts = 4 + strlen("Trigger") + 1 + strlen("Entered") + 1 + strlen("hello") + 1 +
                    strlen("DebugPrintString") + 1 + strlen("world") + 1 + strlen("Out") + 1 + strlen("In") + 1;
    size_t firstElement = counts + 24;
    // The counts take 24 bytes, so the event element begins at 24 with its kind and id, 8 bytes
    // together. Another 37 bytes lead to the channel's string id, 4 more to the event's, and the
    // variable count follows at + 8. The table has seven strings, so 0 and 8 are the nearest ids
    // outside it. The variable count 0x40000000 times 4 is 0 in 32 bits, so a size check that
    // multiplies without care would let it pass.
    const Patch kPatches[] = {
        {"a huge string count", 0 - counts, 0x7FFFFFFF},
        {"a negative element count", 0, 0xFFFFFFFF},
        {"an element count past the end", 0, 100000},
        {"more event elements than declared", 12, 0},
        {"an unknown element kind", 24, 9},
        {"a channel string id of 0", 24 + 8 + 37, 0},
        {"a channel string id past the table", 24 + 8 + 37, 8},
        {"a huge variable count", 24 + 8 + 37 + 8, 0x40000000},
    };
    for (const Patch& p : kPatches)
    {
        // A fresh copy for each patch, so a refusal comes from that one change and not from an
        // earlier one.
        std::vector<unsigned char> bad = good;
        size_t                     at = counts + p.offset;
        // Written low byte first, as the blob stores it: 100000 is 0x000186A0 and becomes A0 86 01
        // 00.
        for (int i = 0; i < 4; ++i)
            bad[at + i] = (unsigned char)(p.value >> (8 * i));
        Reports().clear();
        EXPECT_EQ(0, m_Script.Initialize(bad.data(), bad.size())) << p.name;
        EXPECT_EQ(0, m_Script.GetNumElements()) << p.name;
    }
    (void)firstElement;
    // A string without its terminator.
    std::vector<unsigned char> open = {1, 0, 0, 0, 'a', 'b'};
    // The table announces one string, but its characters run to the end of the data without a
    // zero, so the search for the terminator has to stop there.
    EXPECT_EQ(0, m_Script.Initialize(open.data(), open.size()));
}

// The operands are the tail of a "var" line: type, storage and value, pasted in after the
// variable's id.
struct CompareCase
{
    const char* a;
    const char* b;
    const char* op;
    bool        result;
};

TEST_F(VScriptTest, CompareTable)
{
    // Numbers of different types compare by value, strings ignore case, and vectors count the
    // fourth component, as 4 against 5 shows. A vector against a string still gives true for
    // Greater. Operation "42" is accepted by the compiler and is simply false when run.
    const CompareCase kCases[] = {
        {"int local 3", "float local 3.0", "Equal", true},
        {"bool local 1", "int local 1", "Equal", true},
        {"string local Gate", "string local gATE", "Equal", true},
        {"string local a", "string local b", "Less", true},
        {"vector local 1 2 3 4", "vector local 1 2 3 5", "Less", true},
        {"vector local 1 2 3 4", "vector local 1 2 3 4", "LessEqual", true},
        {"vector local 1 2 3 4", "string local x", "Greater", true},
        {"int local 2", "int local 3", "Less", true},
        {"int local 2", "int local 3", "GreaterEqual", false},
        {"float local 5", "int local 4", "Greater", true},
        {"int local 1", "int local 1", "Invalid", false},
        {"int local 1", "int local 2", "Always", true},
        {"int local 1", "int local 1", "Never", false},
        {"int local 1", "int local 1", "42", false},
        {"int local 0", "string local x", "Equal", true},   // a non-numeric B counts as 0.0
        {"invalid local", "invalid local", "Equal", false},
        {"float local nan", "float local 1", "Greater", true}, // unordered gives 1
    };
    for (const CompareCase& c : kCases)
    {
        // Output names match without regard to case: "true" is followed on a true result.
        std::string text = std::string("if 1 ") + c.op + "\nvar 1 " + c.a + "\nvar 2 " + c.b +
                           "\nformula 2 Copy\nvar 1 int local 0\nvar 2 int local 1\nvar 3 int local 0\n"
                           "link 1 true 2 In\n";
        ASSERT_EQ(1, Load(text)) << text;
        // The result is seen through the link: on true, formula 2 copies its variable 2, a 1, over
        // its variable 1, a 0. On false nothing follows and the 0 stays.
        m_Script.GetElement(1)->Execute();
        EXPECT_EQ(c.result ? 1 : 0, Var(2, 1)->GetInt()) << c.a << " " << c.op << " " << c.b;
    }
}

// A is the target, B and C are the operands. The operands' types choose the arithmetic and A's
// type only the storage: 7 / 2 as ints stores 3 even in a float A, while 7.0 / 2 gives 3.5, cut to
// 3 in an int A.
struct FormulaCase
{
    const char* formula;
    const char* a;
    const char* b;
    const char* c;
    const char* expectA;   // "int N", "float F" or "bool 0/1"
    const char* report;    // a text among the reports, or ""
};

TEST_F(VScriptTest, FormulaTable)
{
    // Int arithmetic wraps: 2147483647 + 1 becomes -2147483648 and 65536 * 65536 becomes 0. The
    // lowest int divided by -1 must give itself, since a plain C++ division there is undefined. A
    // float result too large for an int is clamped instead. Dividing by zero stores 0 with a
    // report. A Copy between different types, or a Plus with a bool operand, leaves A as it was
    // and reports nothing.
    const FormulaCase kCases[] = {
        {"Div", "int local 0", "int local 7", "int local 2", "int 3", ""},
        {"Div", "float local 0", "int local 7", "int local 2", "float 3", ""},
        {"Div", "float local 0", "float local 7", "int local 2", "float 3.5", ""},
        {"Div", "int local 0", "float local 7", "int local 2", "int 3", ""},
        {"Div", "int local 9", "int local 7", "int local 0", "int 0", "divide by zero"},
        {"Div", "float local 9", "float local 7", "float local 0", "float 0", "divide by zero"},
        {"Plus", "int local 0", "int local 2147483647", "int local 1", "int -2147483648", ""},
        {"Mult", "int local 0", "int local 65536", "int local 65536", "int 0", ""},
        {"Div", "int local 0", "int local -2147483648", "int local -1", "int -2147483648", ""},
        {"Minus", "int local 0", "int local 1", "int local 3", "int -2", ""},
        {"Mult", "int local 0", "float local 1e30", "float local 1e30", "int 2147483647", ""},
        {"Plus", "bool local 1", "int local 1", "int local 2", "bool 1", "cannot store the result"},
        {"Copy", "int local 5", "float local 2", "int local 0", "int 5", ""},
        {"Copy", "string local a", "string local b", "int local 0", "string b", ""},
        {"Equiv", "bool local 0", "int local 3", "float local 3", "bool 1", ""},
        {"NotEquiv", "bool local 1", "int local 3", "float local 3", "bool 0", ""},
        {"Invalid", "int local 5", "int local 1", "int local 1", "int 0", ""},
        {"Plus", "int local 5", "bool local 1", "int local 1", "int 5", ""},
    };
    for (const FormulaCase& c : kCases)
    {
        std::string text = std::string("formula 1 ") + c.formula + "\nvar 1 " + c.a + "\nvar 2 " + c.b + "\nvar 3 " +
                           c.c + "\nif 2 Always\nvar 1 int local 0\nvar 2 int local 0\nlink 1 Done 2 In\n";
        ASSERT_EQ(1, Load(text)) << text;
        // Lines from loading are dropped, so the checks below see only what running the formula
        // reports.
        Reports().clear();
        m_Script.GetElement(1)->Execute();
        VScript::Variable* pA = Var(1, 1);
        std::string        expect = c.expectA;
        std::string        got;
        switch (pA->GetDataType())
        {
        case VScript::DataType_Int: got = "int " + std::to_string(pA->GetInt()); break;
        case VScript::DataType_Bool: got = std::string("bool ") + (pA->GetBool() ? "1" : "0"); break;
        case VScript::DataType_String: got = std::string("string ") + pA->GetString(); break;
        // Any other type is printed as a float. %g leaves out trailing zeros, so 3.0 matches
        // "float 3" in the table.
        default:
        {
            char text2[64];
            snprintf(text2, sizeof(text2), "float %g", pA->GetFloat());
            got = text2;
        }
        }
        EXPECT_EQ(expect, got) << c.formula << " " << c.a << " " << c.b << " " << c.c;
        if (c.report[0] != '\0')
            EXPECT_EQ(1, CountReports(c.report)) << c.formula << " " << c.b << " " << c.c;
        else
            EXPECT_TRUE(Reports().empty()) << c.formula << " " << c.b << " " << c.c;
    }
}

TEST_F(VScriptTest, LinkCycleIsStoppedAtTheChainLimit)
{
    // 1 adds one to itself and loops back through its own "Done" forever.
    ASSERT_EQ(1, Load("formula 1 Plus\n"
                      "var 1 int local 0\n"
                      "var 2 int ref 1 1\n"
                      "var 3 int local 1\n"
                      "link 1 Done 1 In\n"));
    m_Script.GetElement(1)->Execute();
    // Variable 1 counts the runs: one from the direct Execute and MAX_CHAIN_DEPTH more through the
    // link before the chain is cut.
    EXPECT_EQ(VScript::VScript::MAX_CHAIN_DEPTH + 1, Var(1, 1)->GetInt());
    // The depth is shared by all scripts, so a value left above zero would shorten every later
    // chain.
    EXPECT_EQ(0, VScript::VScript::s_ChainDepth);
    // A cycle of references reads the default instead of recursing.
    ASSERT_EQ(1, Load("formula 1 Copy\n"
                      "var 1 int ref 1 2\n"
                      "var 2 int ref 1 1\n"
                      "var 3 int local 0\n"));
    EXPECT_EQ(0, Var(1, 1)->GetInt());
}

TEST_F(VScriptTest, EventRunsItsChainAndRebindKeepsOneHandler)
{
    // The script says "VsTrigger"; the engine adds "Channel" to that name when it looks the
    // channel up.
    EventSystem::Channel* pChannel = MakeChannel("VsTriggerChannel");
    pChannel->RegisterEvent<int>("Entered");
    RegistryHandle* pCount = Registry::Instance()->AllocHandle("VScriptTest", "Entries");
    // The registry is a single shared instance, so the entry is set to a known start instead of
    // relying on what it held.
    pCount->SetValue(0);
    ASSERT_EQ(1, Load("event 1 - VsTrigger Entered\n"
                      "var 1 int local 0\n"
                      "formula 2 Plus\n"
                      "var 1 int registry \\VScriptTest\\Entries\n"
                      "var 2 int registry \\VScriptTest\\Entries\n"
                      "var 3 int ref 1 1\n"
                      "link 1 Any 2 In\n"));
    m_Script.Enable(true);
    m_Script.Enable(false);
    m_Script.Enable(true);
    m_Script.Enable(true);
    // Taken once the script is bound and compared after the sends: the same number means that no
    // event arguments stayed out or piled up.
    int pooled = VScript::VScript::GetNumPooledEventArgs();
    pChannel->Send("Entered", 2);
    pChannel->Send("Entered", 3);
    int value = 0;
    pCount->GetValue(&value);
    // Each send puts its argument in variable 1 of the event, and the formula adds that to the
    // registry entry: 0 + 2 + 3 = 5. A second handler left by the repeated Enable would make it
    // 10.
    EXPECT_EQ(5, value);   // one handler: each send adds once
    EXPECT_EQ(3, Var(1, 1)->GetInt());
    EXPECT_EQ(pooled, VScript::VScript::GetNumPooledEventArgs());
    m_Script.Enable(false);
    pChannel->Send("Entered", 10);
    pCount->GetValue(&value);
    EXPECT_EQ(5, value);
    EXPECT_TRUE(Reports().empty());
    // The script's own variables use the same registry entry, so they are released before the test
    // frees its handle.
    m_Script.UnInitialize();
    Registry::Instance()->FreeHandle(pCount);
}

TEST_F(VScriptTest, MissingChannelReportsAndBindsNothing)
{
    // A missing channel does not make the load fail; the script is valid and merely stays unbound.
    ASSERT_EQ(1, Load("event 1 - NoSuchThing Entered\n"));
    m_Script.Enable(true);
    EXPECT_EQ(1, CountReports("Unable to find channel NoSuchThingChannel"));
}

TEST_F(VScriptTest, CompilerRefusesBrokenText)
{
    // Besides syntax, the compiler checks what an element needs: a comparison takes two variables,
    // a vector four numbers, and a link both a target element and an input name.
    const char* const kBad[] = {
        "var 1 int local 1\n",          // before any element
        "if 1 Sideways\n",
        "if 1 Equal\nvar 1 int local 1\n",
        "global x Name\n",
        "event 1 - \"open\n",
        "global 1 A\nvar 1 vector local 1 2\n",
        "link 1 Done\n",
    };
    for (const char* pText : kBad)
    {
        std::vector<unsigned char> blob;
        std::string                error;
        EXPECT_FALSE(vscripttext::Compile(pText, &blob, &error)) << pText;
        EXPECT_FALSE(error.empty());
    }
}
} // namespace

namespace
{
// The tool's own fixtures (also the fuzz seeds) read, bind and run.
TEST_F(VScriptTest, ToolFixturesParseBindAndRun)
{
    const char* const kFixtures[] = {"counter", "branches", "cycle", "actions"};
    for (const char* pName : kFixtures)
    {
        std::string path = std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/VScript/" + pName + ".vs";
        FILE*       pFile = fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, pFile) << path;
        std::string text;
        char        chunk[1024];
        size_t      got = 0;
        while ((got = fread(chunk, 1, sizeof(chunk), pFile)) > 0)
            text.append(chunk, got);
        fclose(pFile);
        ASSERT_EQ(1, Load(text)) << pName;
        EXPECT_GT(m_Script.GetNumElements(), 0) << pName;
        m_Script.Enable(true);
        // GetElements is indexed by position, while GetElement takes an id. Running each element
        // directly also starts events without a send, so every chain is tried from each of its
        // points.
        for (int i = 0; i < m_Script.GetNumElements(); ++i)
            m_Script.GetElements()[i]->Execute();
        m_Script.Enable(false);
        // The fixtures include a cycle, so the depth has to return to zero even after a chain that
        // was cut short.
        EXPECT_EQ(0, VScript::VScript::s_ChainDepth);
    }
}
} // namespace

#include "Engine/Script/VScriptEntity.h"

namespace
{
// Only an enabled state of exactly 1 enables the script; values survive disabling.
TEST_F(VScriptTest, EntityEnablesItsScriptOnlyOnOne)
{
    // The channel and its event exist before the script is enabled, as binding looks them up at
    // that moment.
    EventSystem::Channel* pChannel = MakeChannel("VsDoorChannel");
    pChannel->RegisterEvent<int>("Knock");
    std::vector<unsigned char> blob = VsBlob("event 1 - VsDoor Knock\n"
                                             "var 1 int local 0\n"
                                             "formula 2 Plus\n"
                                             "var 1 int local 0\n"
                                             "var 2 int ref 2 1\n"
                                             "var 3 int ref 1 1\n"
                                             "link 1 Out 2 In\n");
    VScriptEntityDesc desc;
    desc.m_pVScript = new VScript::VScript();
    ASSERT_EQ(1, desc.m_pVScript->Initialize(blob.data(), blob.size()));
    desc.m_EntityID = "6f1c2a10-0054-4c6e-9d00-0000000000aa";
    VXCopy(desc.m_Name, "VsDoorScript", sizeof(desc.m_Name));
    desc.m_Enabled = 0;

    VScriptEntity entity;
    entity.Initialize(&desc);
    // Ownership moves to the entity, and the cleared pointer keeps the description from being
    // taken for a second owner.
    EXPECT_EQ(nullptr, desc.m_pVScript); // the entity took it
    entity.PostInitialize(&desc);
    VScript::VScript* pScript = entity.GetVScript();
    ASSERT_NE(nullptr, pScript);
    EXPECT_FALSE(pScript->IsEnabled());
    pChannel->Send("Knock", 4);
    // The script was loaded but left disabled, so the 4 sent above never reached it and the sum is
    // still 0.
    EXPECT_EQ(0, pScript->GetElement(2)->GetVariable(1)->GetInt());

    entity.Enable(1);
    EXPECT_TRUE(pScript->IsEnabled());
    pChannel->Send("Knock", 4);
    EXPECT_EQ(4, pScript->GetElement(2)->GetVariable(1)->GetInt());
    // 2 is not treated as "on": it even switches off a script that was running.
    entity.Enable(2);
    EXPECT_FALSE(pScript->IsEnabled());
    entity.Enable(0);
    entity.Enable(1);
    pChannel->Send("Knock", 3);
    // 4 from before the script was disabled plus the 3 just sent. A reset on enabling would give
    // 3, and a doubled handler 10.
    EXPECT_EQ(7, pScript->GetElement(2)->GetVariable(1)->GetInt());
    EXPECT_EQ(VScriptEntity::Type.Id, entity.GetEntityType());
    EXPECT_EQ(0, entity.IsTypeOf(Entity::Type.Id));
    // The entity lets go of the script here, so pScript must not be used after this line.
    entity.UnInitialize();
    EXPECT_EQ(nullptr, entity.GetVScript());
}
} // namespace
