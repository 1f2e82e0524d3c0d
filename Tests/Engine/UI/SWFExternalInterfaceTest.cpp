// The movie asset read through the engine's file opener and reader, and the commands movies call:
// names in any case, their argument checks, registry values both ways and the counted lists.
#include "Engine/Core/Debug.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/SWFExternalInterface.h"
#include "Engine/UI/SWFInputMap.h"
#include "Engine/UI/SWFTranslator.h"
#include "Engine/UI/ScaleformManager.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Host/GFx/GFxMovieWriter.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <string.h>
#include <string>
#include <vector>

namespace
{
// The two hooks below are free functions, so what they catch goes into these globals and stays
// there from test to test. A test that counts or searches the entries has to clear the vector
// first, as SetUp and the case loops do.
std::vector<std::string> g_SWFAsserts;
std::vector<std::string> g_SWFLines;

// Returns Continue so that the code after a failed assert still runs, which is what these tests
// look at: GetKeyMap(13), for one, must report and then return null. A report without a message is
// stored as an empty string, because a std::string can't be built from a null pointer.
AssertAction SWFTestRecordAssert(const AssertReport& report)
{
    g_SWFAsserts.push_back(report.pMessage != nullptr ? report.pMessage : "");
    return AssertAction_Continue;
}

void SWFTestRecordLine(const char* pText)
{
    g_SWFLines.push_back(pText);
}

// Loads an asset record from memory through the window the database would give it.
struct LoadedMovie
{
    // The window reads from source, and the asset loads through the window. Members are destroyed
    // in reverse order, so the stream outlives the window over it.
    MemoryInputStream  source;
    BoundedInputStream window;
    SWFAsset           asset;
    // What Load returned; nonzero means the record was accepted. That alone doesn't promise a
    // movie: a record with sound lengths around a broken movie still leaves GetMovieDef null.
    int                loaded = 0;

    // Copies the record into the stream's own buffer between Lock and Unlock, then opens a window
    // from offset 0 over its full length. The name is set before Load because the lines that Load
    // prints carry it, and the refused records are recognised by "SWFAsset::Load - Test".
    explicit LoadedMovie(const std::vector<unsigned char>& record)
    {
        source.Initialize((int)record.size());
        void* pData = nullptr;
        int   length = 0;
        source.Lock(&pData, &length);
        memcpy(pData, record.data(), record.size());
        source.Unlock();
        window.Initialize(&source, 0, (int)record.size());
        asset.SetName("Test");
        loaded = asset.Load(&window);
    }
    // Unloads whether or not Load succeeded, while the window and source members are still alive.
    ~LoadedMovie() { asset.Unload(); }
};

// Turns a text description into a movie and wraps it as a one-item asset record with no textures.
// It uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and don't
// compile in a function that returns one; a failed build shows up with the writer's error text.
std::vector<unsigned char> MovieRecord(const std::string& description)
{
    std::vector<unsigned char> swf;
    std::string                error;
    EXPECT_TRUE(GFxWriteMovie(description, true, &swf, &error)) << error;
    return GFxWriteAssetRecord("Test.swf", swf, {});
}

// A script function that passes its arguments unchanged to ExternalInterface.call and keeps the
// answer in the movie's variable "result". The fixture's Ask invokes it by this name and reads
// that variable, so the names here and there must agree.
const char* const kAskMovie = "action\nfunction Ask(...) result = ExternalInterface.call(...) end\nendaction\nframe\n";

// A movie entity whose view the test makes; the interface finds it by that view.
class TestFlashEntity : public UIFlashEntity
{
public:
    // Not owned: the fixture's m_pView holds the reference. SetUp fills this in once the instance
    // exists, and TearDown clears it before that reference is dropped.
    GFxMovieView* pView = nullptr;
    GFxMovieView* GetGFxMovieView() override { return pView; }
};

// Gives each test a live movie, an entity registered as its owner and three registry values of
// different types under one key. The hooks go in at the end of SetUp and come out first in
// TearDown, so the tests see what their own calls raise and not what building or taking down the
// fixture does.
class SWFExternalInterfaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ScaleformManager::Initialize();
        UIFlashEntity::Register();
        g_SWFAsserts.clear();
        g_SWFLines.clear();
        m_pMovie.reset(new LoadedMovie(MovieRecord(kAskMovie)));
        // Leaves SetUp here on failure, before CreateInstance would be called through a null
        // definition.
        ASSERT_NE(m_pMovie->asset.GetMovieDef(), nullptr);
        m_pView = m_pMovie->asset.GetMovieDef()->CreateInstance(true);
        UIFlashEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        // This name comes back in the assert for an unknown command, "called by entity TestMovie".
        strcpy(desc.m_Name, "TestMovie");
        m_Entity.Initialize(&desc);
        SceneAsset::AddEntity(&m_Entity);
        m_Entity.pView = m_pView;
        SWFExternalInterface::RegisterFlashEntity(&m_Entity);
        // The type of the argument to SetValue decides the type stored: int, float and bool in
        // turn. The tests rely on these starting values, and the key listing expects exactly these
        // three entries under Test\Flash.
        m_pInt = Registry::Instance()->AllocHandle("Test\\Flash", "Lives");
        m_pInt->SetValue(7);
        m_pFloat = Registry::Instance()->AllocHandle("Test\\Flash", "Volume");
        m_pFloat->SetValue(0.5f);
        m_pBool = Registry::Instance()->AllocHandle("Test\\Flash", "Subtitles");
        m_pBool->SetValue(true);
        // Kept so that TearDown can put back whatever hook was installed before the test.
        m_pPreviousHook = GetAssertCaptureHook();
        SetAssertCaptureHook(SWFTestRecordAssert);
        SetConsoleMessageSink(SWFTestRecordLine);
    }
    void TearDown() override
    {
        SetAssertCaptureHook(m_pPreviousHook);
        SetConsoleMessageSink(nullptr);
        // The entity leaves the interface and the scene before its view pointer is cleared, so
        // neither still lists it once it has no movie.
        SWFExternalInterface::UnregisterFlashEntity(&m_Entity);
        SceneAsset::RemoveEntity(&m_Entity);
        m_Entity.pView = nullptr;
        m_Entity.UnInitialize();   // the member entity is deleted with the fixture
        // Drops the instance before the next line unloads the asset whose definition created it.
        m_pView = nullptr;
        m_pMovie.reset();
        Registry::Instance()->FreeHandle(m_pInt);
        Registry::Instance()->FreeHandle(m_pFloat);
        Registry::Instance()->FreeHandle(m_pBool);
        ScaleformManager::Release();
    }

    // Calls the command as the movie does; the call's result (undefined when none).
    GFxValue Ask(const std::vector<GFxValue>& args)
    {
        // Resets the variable first; otherwise a command that returns nothing would seem to give
        // the answer of the call before it.
        m_pView->SetVariable("result", GFxValue());
        m_pView->Invoke("Ask", nullptr, args.data(), (unsigned)args.size());
        GFxValue result;
        m_pView->GetVariable(&result, "result");
        return result;
    }
    // Looks for the text anywhere in the recorded messages, so a test can name just the telling
    // part of one.
    bool Asserted(const char* pText) const
    {
        for (const std::string& a : g_SWFAsserts)
            if (a.find(pText) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<LoadedMovie> m_pMovie;
    GPtr<GFxMovieView>           m_pView;
    TestFlashEntity              m_Entity;
    RegistryHandle*              m_pInt = nullptr;
    RegistryHandle*              m_pFloat = nullptr;
    RegistryHandle*              m_pBool = nullptr;
    AssertCaptureHook            m_pPreviousHook = nullptr;
};

// Short makers for argument lists. The parameter type fixes the kind of GFxValue: N(1) turns its
// int into a double and so makes a number, never a boolean, and it is this kind that the commands'
// argument checks look at.
GFxValue S(const char* p) { return GFxValue(p); }
GFxValue N(double n) { return GFxValue(n); }
GFxValue B(bool b) { return GFxValue(b); }
} // namespace

// The Flash manager starts in the "UI" heap, which a level's end resets: the command table it may be
// the first to ask for must not lie in that heap, or every later movie's call reads freed memory.
TEST(SWFExternalInterfaceHeapTest, TheCommandTableOutlivesTheUIHeapsReset)
{
    // Starting and stopping the manager once gives the command table its chance to be built while
    // the UI heap is in use. This test has a suite name of its own because gtest doesn't allow
    // TEST and TEST_F to share one.
    ScaleformManager::Initialize();
    ScaleformManager::Release();
    AssertCapture capture;
    MemoryManager::Instance()->ResetHeap(MemoryManager::Instance()->GetHeap("UI"));
    // An assert raised by the reset fails the test with its own message.
    for (const CapturedAssert& report : capture.GetReports())
        ADD_FAILURE() << report.message;
    // Asked after the reset, so the count is read from a table that has to have survived it.
    EXPECT_EQ(SWFExternalInterface::GetNumCommands(), 28);
}

TEST_F(SWFExternalInterfaceTest, TheTableHoldsTwentyEightCommandsFoundInAnyCase)
{
    EXPECT_EQ(SWFExternalInterface::GetNumCommands(), 28);
    for (const char* pName : {"GetRegistryData", "getregistrydata", "GETREGISTRYDATA", "gEtReGiStRyDaTa"})
    {
        // Cleared for each spelling, so that a failure is blamed on the right one.
        g_SWFAsserts.clear();
        GFxValue result = Ask({S(pName), S("Test\\Flash"), S("Lives")});
        EXPECT_TRUE(g_SWFAsserts.empty()) << pName;
        EXPECT_EQ(result.GetType(), GFxValue::VT_Number) << pName;
        // Lives was stored as the int 7 in SetUp; the movie gets it back as a number, which
        // GFxValue holds as a double.
        EXPECT_EQ(result.GetNumber(), 7.0) << pName;
    }
    Ask({S("NoSuchCommand")});
    EXPECT_TRUE(Asserted("No function mapping found for method NoSuchCommand called by entity TestMovie"));
}

TEST_F(SWFExternalInterfaceTest, ArgumentChecksAssertAndNeverReadWhatIsNotThere)
{
    struct Case
    {
        // The first element is the command's name and isn't counted by the checks.
        // {"GetRegistryData", "Test\\Flash"} therefore passes one argument where two are expected.
        std::vector<GFxValue> args;
        const char*           pAssert;   // null: none
    };
    // The rows cover too few arguments, too many, and the right number with a wrong type. The last
    // two must stay silent; asking for a registry value that doesn't exist is not an assert.
    const Case cases[] = {
        {{S("GetRegistryData"), S("Test\\Flash")}, "Callback_GetRegistryData - Expected 2 arguments"},
        {{S("GetRegistryData"), N(1), S("Lives")}, "Expected a string for the first argument"},
        {{S("SetRegistryData"), S("Test\\Flash"), S("Lives")}, "Callback_SetRegistryData - Expected 3 arguments"},
        {{S("PauseScene"), N(1)}, "Callback_PauseScene - Expected a boolean for the first argument"},
        {{S("PauseScene")}, "Callback_PauseScene - Expected 1 argument"},
        {{S("TRCPauseScene"), S("yes")}, "Callback_TRCPauseScene - Expected a boolean"},
        {{S("LoadChapter"), S("two")}, "Callback_LoadChapter - Expected a number for the first argument"},
        {{S("PlayMovie")}, "Callback_PlayMovie - Expected 1 argument"},
        {{S("StopMovie"), N(3)}, "Callback_StopMovie - Expected a string for the first argument"},
        {{S("UIEvent"), B(true)}, "Callback_UIEvent - Expected a string for the first argument"},
        {{S("GetCheckpoints"), N(1)}, "Callback_GetCheckpoints - Expected no arguments"},
        {{S("CreateGame")}, "Callback_CreateGame - Expected 1 argument\nArg1: slotNumber"},
        {{S("ReloadLevel"), N(1)}, "Callback_ReloadLevel - Expected zero arguments"},
        {{S("GetRegistryKeys")}, "Callback_GetRegistryKeys - Expected 1 argument"},
        {{S("Echo"), S("hello")}, nullptr},
        {{S("GetRegistryData"), S("Test\\Flash"), S("Missing")}, nullptr},
    };
    for (const Case& c : cases)
    {
        // Without this an assert left by an earlier row could satisfy a later one, or fail a row
        // that expects none.
        g_SWFAsserts.clear();
        Ask(c.args);
        if (c.pAssert == nullptr)
            EXPECT_TRUE(g_SWFAsserts.empty()) << c.args[0].GetString() << ": " << (g_SWFAsserts.empty() ? "" : g_SWFAsserts[0]);
        else
            EXPECT_TRUE(Asserted(c.pAssert)) << c.args[0].GetString() << " wanted " << c.pAssert;
    }
}

TEST_F(SWFExternalInterfaceTest, SetRegistryDataConvertsByTheValuesType)
{
    struct Case
    {
        // Address of the fixture's handle member, used after the command to read the value back
        // directly rather than through the movie.
        RegistryHandle** ppHandle;
        const char*      pValueName;
        GFxValue         value;
        bool             asserts;
        int              expectType;
        // Holds the expected value for all three types: cast to int or float, or compared with 0
        // for a bool.
        double           expect;
    };
    // A number is converted to the type the value already has: 2.9 becomes 2 and -2.9 becomes -2,
    // cut towards zero rather than rounded down to -3. A number for a bool value asserts, and
    // Subtitles still reads true. A boolean instead changes the stored type, so Lives ends as a
    // bool. That row must come last: a number sent to Lives after it would meet a bool and assert.
    const Case cases[] = {
        {&m_pInt, "Lives", N(2.9), false, RegistryHandle::DataType_Int, 2},
        {&m_pInt, "Lives", N(-2.9), false, RegistryHandle::DataType_Int, -2},
        {&m_pFloat, "Volume", N(0.25), false, RegistryHandle::DataType_Float, 0.25},
        {&m_pBool, "Subtitles", N(1), true, RegistryHandle::DataType_Bool, 1},
        {&m_pInt, "Lives", B(false), false, RegistryHandle::DataType_Bool, 0},
    };
    for (const Case& c : cases)
    {
        g_SWFAsserts.clear();
        Ask({S("SetRegistryData"), S("Test\\Flash"), S(c.pValueName), c.value});
        EXPECT_EQ(!g_SWFAsserts.empty(), c.asserts) << c.pValueName;
        if (c.asserts)
            EXPECT_TRUE(Asserted("SWFPlayer::GFxValueToRegistry - Unsupported GFxValue type")) << c.pValueName;
        RegistryHandle* pHandle = *c.ppHandle;
        EXPECT_EQ((int)pHandle->GetDataType(), c.expectType) << c.pValueName;
        // GetValue is overloaded on the pointer it is given, so each branch reads into a variable
        // of the type just checked.
        if (c.expectType == RegistryHandle::DataType_Int)
        {
            int v = 0;
            pHandle->GetValue(&v);
            EXPECT_EQ(v, (int)c.expect);
        }
        else if (c.expectType == RegistryHandle::DataType_Float)
        {
            float v = 0;
            pHandle->GetValue(&v);
            EXPECT_FLOAT_EQ(v, (float)c.expect);
        }
        else
        {
            bool v = false;
            pHandle->GetValue(&v);
            EXPECT_EQ(v, c.expect != 0);
        }
    }
}

TEST_F(SWFExternalInterfaceTest, RegistryKeysComeAsACountedListWhateverLeadingBackslashes)
{
    GFxValue plain = Ask({S("GetRegistryKeys"), S("Test\\Flash")});
    // After C++ escaping this path starts with two backslashes, and it must give the same list as
    // the path with none.
    GFxValue slashed = Ask({S("GetRegistryKeys"), S("\\\\Test\\Flash")});
    ASSERT_EQ(plain.GetType(), GFxValue::VT_String);
    EXPECT_STREQ(plain.GetString(), slashed.GetString());
    std::string list = plain.GetString();
    ASSERT_FALSE(list.empty());
    // The first byte is the number of entries: Lives, Volume and Subtitles from SetUp. The cast
    // matters because char may be signed, and a byte of 128 or more would otherwise turn negative.
    EXPECT_EQ((unsigned char)list[0], 3u);
    // Walk the entries by their length bytes.
    std::vector<std::string> entries;
    // After the count, each entry is one length byte followed by that many characters. The Volume
    // entry below is 41 characters long, so its length byte is 41 and the walk moves on by 42. A
    // wrong length byte would throw off the later entries and show up in the count or the search.
    size_t at = 1;
    while (at < list.size())
    {
        size_t length = (unsigned char)list[at];
        entries.push_back(list.substr(at + 1, length));
        at += 1 + length;
    }
    // The number of entries walked has to agree with the count byte checked above.
    ASSERT_EQ(entries.size(), 3u);
    // Searched for rather than indexed, since the test doesn't fix the order of the entries. The
    // text is path, type name and value, with the float 0.5 written to six decimals.
    bool sawFloat = false;
    for (const std::string& e : entries)
        if (e == "Test\\Flash\\Volume|DataType_Float|0.500000")
            sawFloat = true;
    EXPECT_TRUE(sawFloat) << list;
}

TEST_F(SWFExternalInterfaceTest, ACallFromAMovieOfNoEntityRunsNothing)
{
    // A second instance of the same definition. It has the same script, but no registered entity
    // returns this view.
    GPtr<GFxMovieView> pStranger = m_pMovie->asset.GetMovieDef()->CreateInstance(true);
    int before = 0;
    m_pInt->GetValue(&before);
    // Invoked directly because the fixture's Ask always goes through m_pView. The command is a
    // valid one that would set Lives to 99, so an unchanged value shows that it didn't run.
    GFxValue args[] = {S("SetRegistryData"), S("Test\\Flash"), S("Lives"), N(99)};
    pStranger->Invoke("Ask", nullptr, args, 4);
    int after = 0;
    m_pInt->GetValue(&after);
    EXPECT_EQ(before, after);
    bool warned = false;
    // The refusal is a console line, not an assert, so it is looked for in g_SWFLines.
    for (const std::string& line : g_SWFLines)
        if (line.find("No UIFlashEntity found that is using the movie") != std::string::npos)
            warned = true;
    EXPECT_TRUE(warned);
}

TEST(SWFAssetRecord, HostileRecordsAreRefusedWithALine)
{
    ScaleformManager::Initialize();
    std::vector<unsigned char> good = MovieRecord("rect 1 0 0 10 10 FF0000\nplace 1 1\nframe\n");
    // Overwrites four bytes in place, highest byte first: 300 is written as 00 00 01 2C. The
    // record keeps its size, so a changed length no longer agrees with the data behind it.
    auto u32 = [](std::vector<unsigned char>& r, size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i)
            r[at + i] = (unsigned char)(v >> (24 - 8 * i));
    };
    struct Case
    {
        const char*                                      pName;
        std::function<void(std::vector<unsigned char>&)> mutate;
        bool                                             loads;
    };
    // Offsets into the good record: item count at 0, name length at 4, the eight characters of
    // "Test.swf" at 8, movie length at 16 and the movie itself from 20. A count of 2 promises a
    // texture that was never written. 0x7FFFFFFF is the largest signed 32-bit value, so adding a
    // position to it would overflow. Cutting the record to 6 bytes ends it in the middle of the
    // name length.
    const Case cases[] = {
        {"the record as written", [](std::vector<unsigned char>&) {}, true},
        {"item count 0", [&](std::vector<unsigned char>& r) { u32(r, 0, 0); }, false},
        {"item count huge", [&](std::vector<unsigned char>& r) { u32(r, 0, 0xFFFFFFFFu); }, false},
        {"a texture past the data", [&](std::vector<unsigned char>& r) { u32(r, 0, 2); }, false},
        {"name past the data", [&](std::vector<unsigned char>& r) { u32(r, 4, 100000); }, false},
        {"name longer than 259", [&](std::vector<unsigned char>& r) { u32(r, 4, 300); }, false},
        {"swf past the data", [&](std::vector<unsigned char>& r) { u32(r, 16, 0x7FFFFFFFu); }, false},
        {"swf of no bytes", [&](std::vector<unsigned char>& r) { u32(r, 16, 0); }, false},
        {"truncated", [](std::vector<unsigned char>& r) { r.resize(6); }, false},
    };
    SetConsoleMessageSink(SWFTestRecordLine);
    // This test has no fixture, so it saves the hook here and puts it back itself at the end.
    AssertCaptureHook pPrevious = GetAssertCaptureHook();
    SetAssertCaptureHook(SWFTestRecordAssert);
    for (const Case& c : cases)
    {
        // Each case changes a fresh copy, so the changes don't add up.
        std::vector<unsigned char> record = good;
        c.mutate(record);
        g_SWFLines.clear();
        LoadedMovie movie(record);
        EXPECT_EQ(movie.loaded != 0, c.loads) << c.pName;
        if (!c.loads)
        {
            // A refusal must leave a line that names the asset; a zero result alone isn't enough.
            bool lined = false;
            for (const std::string& line : g_SWFLines)
                if (line.find("SWFAsset::Load - Test") != std::string::npos)
                    lined = true;
            EXPECT_TRUE(lined) << c.pName;
        }
        else
            EXPECT_NE(movie.asset.GetMovieDef(), nullptr) << c.pName;
    }
    // A window that holds a broken movie loads the record but no movie, and says so.
    std::vector<unsigned char> broken = good;
    // Byte 20 is the first byte of the movie's signature. The lengths around it stay right, so the
    // record can be walked but its movie can't be read.
    broken[20] = 'X';
    g_SWFLines.clear();
    LoadedMovie movie(broken);
    EXPECT_EQ(movie.asset.GetMovieDef(), nullptr);
    SetAssertCaptureHook(pPrevious);
    SetConsoleMessageSink(nullptr);
    ScaleformManager::Release();
}

TEST(SWFTranslatorRules, DollarTildeAndTheDebugMarker)
{
    SWFTranslator* pTranslator = new SWFTranslator();
    // Widens the key to 16-bit characters, runs Translate and copies the buffer back without its
    // zero characters. The cast through unsigned char keeps characters above 127 from being
    // sign-extended. The return value tells whether the translator supplied a text: 1 if it did, 0
    // if not.
    auto translate = [&](const char* pKey, std::string* pOut) {
        std::u16string key;
        for (const char* p = pKey; *p != 0; ++p)
            key.push_back((char16_t)(unsigned char)*p);
        GFxWStringBuffer buffer;
        int result = pTranslator->Translate(&buffer, reinterpret_cast<const unsigned short*>(key.c_str()));
        pOut->clear();
        for (char16_t c : buffer.Get())
            if (c != 0)
                pOut->push_back((char)c);
        return result;
    };
    std::string out;
    // A leading tilde means the rest is shown as it stands, without the tilde. A $ key that isn't
    // found and a plain text both give 0.
    EXPECT_EQ(translate("~Press A", &out), 1);
    EXPECT_EQ(out, "Press A");
    EXPECT_EQ(translate("$NO_TABLE_HAS_IT", &out), 0);
    EXPECT_EQ(translate("plain", &out), 0);
    RegistryHandle* pDebug = Registry::Instance()->GetHandle("SWF", "DebugLocalizedText", 0);
    ASSERT_NE(pDebug, nullptr);
    // With this value on, a plain text is replaced by a marker, so the same call that gave 0 now
    // gives 1. It is switched off again below because the registry is shared with other tests.
    pDebug->SetValue(true);
    EXPECT_EQ(translate("plain", &out), 1);
    EXPECT_EQ(out, "NOT LOCALIZED");
    pDebug->SetValue(false);
    // A key longer than the 512-byte buffer is cut, never overrun.
    AssertCaptureHook pPrevious = GetAssertCaptureHook();
    SetAssertCaptureHook(SWFTestRecordAssert);
    g_SWFAsserts.clear();
    // 700 characters follow the tilde. 511 of them are kept, which leaves room for the terminator
    // in 512, and the cut is reported by an assert.
    std::string longKey = "~" + std::string(700, 'k');
    EXPECT_EQ(translate(longKey.c_str(), &out), 1);
    EXPECT_EQ(out.size(), 511u);
    EXPECT_FALSE(g_SWFAsserts.empty());
    SetAssertCaptureHook(pPrevious);
    // Given back with Release, not delete.
    pTranslator->Release();
}

TEST(SWFInputMapTable, ThirteenEntriesAndTheOutOfRangeAssert)
{
    SWFInputMap* pMap = SWFInputMap::Instance();
    EXPECT_EQ(SWFInputMap::GetNumEntries(), 13);
    // The table's own order, so entry i must match character i. The array has a 14th element, the
    // terminator, which the loop doesn't reach.
    const char kAscii[] = "wsadvgxzqerth";
    for (int i = 0; i < 13; ++i)
    {
        const SWFKeyMap* pEntry = pMap->GetKeyMap(i);
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->m_AsciiCode, (unsigned char)kAscii[i]);
        // The key code is the capital letter: for 'w', 119 - 97 + 65 = 87, which is 'W'.
        EXPECT_EQ((int)pEntry->m_ScaleformKey, kAscii[i] - 'a' + 'A');
        EXPECT_NE(pEntry->m_pEngineKey, nullptr);
    }
    AssertCaptureHook pPrevious = GetAssertCaptureHook();
    SetAssertCaptureHook(SWFTestRecordAssert);
    g_SWFAsserts.clear();
    // 13 is the first index past the end and -1 the last one before the start; both must return
    // null and raise one assert each.
    EXPECT_EQ(pMap->GetKeyMap(13), nullptr);
    EXPECT_EQ(pMap->GetKeyMap(-1), nullptr);
    SetAssertCaptureHook(pPrevious);
    // Fatal on purpose, since the next line indexes the vector.
    ASSERT_EQ(g_SWFAsserts.size(), 2u);
    EXPECT_EQ(g_SWFAsserts[0], "SWFInputMap - Attempt to index outside of map array");
}
