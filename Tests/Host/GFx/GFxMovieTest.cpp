// The Flash stand-in's movies: SWF files from the movie writer read back, hostile files refused,
// actions run in their sandbox and bounded, and drawing handed to the renderer interface.
#include "Host/GFx/GFxMovieWriter.h"
#include "Host/GFx/GFxPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// Records what a movie asks of the renderer, one word a call.
class RecordingRenderer : public GRenderer
{
public:
    // Only calls whose order a test compares get a word here. Fill colours and the triangle count
    // are kept apart so that they do not clutter that sequence.
    std::vector<std::string> calls;
    std::vector<GColor>      fills;
    // A running total over all displays; a test that wants the count of one display sets it to
    // zero first.
    int                      triangles = 0;

    bool      GetRenderCaps(RenderCaps*) override { return true; }
    GTexture* CreateTexture() override { return nullptr; }
    void      BeginDisplay(GColor, const GViewport&, float, float, float, float) override { calls.push_back("begin"); }
    void      EndDisplay() override { calls.push_back("end"); }
    void      SetMatrix(const GMatrix2D&) override {}
    void      SetUserMatrix(const GMatrix2D&) override {}
    void      SetCxform(const Cxform&) override {}
    void      PushBlendMode(BlendType) override {}
    void      PopBlendMode() override {}
    void      SetVertexData(const void*, int, VertexFormat, CacheProvider*) override {}
    void      SetIndexData(const void*, int, IndexFormat, CacheProvider*) override {}
    void      ReleaseCachedData(CachedData*, CachedDataType) override {}
    void      DrawIndexedTriList(int, int, int, int triangleCount) override
    {
        calls.push_back("tris");
        triangles += triangleCount;
    }
    void DrawLineStrip(int, int) override {}
    void LineStyleDisable() override {}
    void LineStyleColor(GColor) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(GColor color) override { fills.push_back(color); }
    void FillStyleBitmap(const FillTexture*) override { calls.push_back("bitmap"); }
    void FillStyleGouraud(GouraudFillType, const FillTexture*, const FillTexture*, const FillTexture*) override {}
    void DrawBitmaps(BitmapDesc*, int, int, int, const GTexture*, const GMatrix2D&, CacheProvider*) override {}
    void BeginSubmitMask(SubmitMaskMode mode) override
    {
        calls.push_back(mode == Mask_Clear ? "mask-clear" : mode == Mask_Increment ? "mask-inc" : "mask-dec");
    }
    void EndSubmitMask() override { calls.push_back("mask-end"); }
    void DisableMask() override { calls.push_back("mask-off"); }
    void GetRenderStats(Stats*, bool) override {}
    void ReleaseResources() override {}
};

class RecordingInterface : public GFxExternalInterface
{
public:
    std::vector<std::string> calls;
    // Flattens a call into one line, the name and then each argument after a space, so tests can
    // compare plain strings. Numbers lose their fraction, so 2.0 reads as "2", and types other
    // than string, number and boolean read as "?".
    void Callback(GFxMovieView* pView, const char* pName, const GFxValue* pArgs, unsigned n) override
    {
        std::string call = pName;
        for (unsigned i = 0; i < n; ++i)
            call += std::string(" ") + (pArgs[i].GetType() == GFxValue::VT_String ? pArgs[i].GetString()
                                        : pArgs[i].GetType() == GFxValue::VT_Number ? std::to_string((int)pArgs[i].GetNumber())
                                        : pArgs[i].GetType() == GFxValue::VT_Boolean ? (pArgs[i].GetBool() ? "true" : "false")
                                                                                      : "?");
        calls.push_back(call);
        // The one query that gets an answer. The value goes back through the view and becomes the
        // result of ExternalInterface.call in the movie's script.
        if (call == "GetRegistryData Game Lives")
            pView->SetExternalInterfaceRetVal(GFxValue(3.0));
    }
};

class RecordingLog : public GFxLog
{
public:
    std::vector<std::string> lines;
    // Formats at once, because the argument list is only valid during the call. Lines longer than
    // 511 characters are cut.
    void LogMessageVarg(GFxLogConstants::LogMessageType, const char* pFmt, va_list args) override
    {
        char buffer[512];
        vsnprintf(buffer, sizeof(buffer), pFmt, args);
        lines.push_back(buffer);
    }
};

// A loader state that serves one file image.
class MemoryFile : public GFile
{
public:
    // Takes its own copy of the image, so the opener's bytes can change or go away while the file
    // is open.
    explicit MemoryFile(const std::vector<unsigned char>& data) : m_Data(data) {}
    const char* GetFilePath() override { return "memory"; }
    bool        IsValid() override { return true; }
    bool        IsWritable() override { return false; }
    int         Tell() override { return (int)m_Pos; }
    long long   LTell() override { return (long long)m_Pos; }
    int         GetLength() override { return (int)m_Data.size(); }
    long long   LGetLength() override { return (long long)m_Data.size(); }
    int         GetErrorCode() override { return 0; }
    int         Write(const unsigned char*, int) override { return 0; }
    int         Read(unsigned char* p, int n) override
    {
        size_t left = m_Data.size() - m_Pos;
        // A read past the end is shortened to what is left and the count returned says so: with 3
        // bytes left, a request for 8 gives 3.
        size_t count = (size_t)n < left ? (size_t)n : left;
        memcpy(p, m_Data.data() + m_Pos, count);
        m_Pos += count;
        return (int)count;
    }
    int  SkipBytes(int n) override { m_Pos += (size_t)n; return n; }
    int  BytesAvailable() override { return (int)(m_Data.size() - m_Pos); }
    bool Flush() override { return false; }
    int  Seek(int offset, int) override
    {
        m_Pos = (size_t)offset;
        return offset;
    }
    long long LSeek(long long offset, int origin) override { return Seek((int)offset, origin); }
    bool      ChangeSize(int) override { return false; }
    int       CopyFromStream(GFile*, int) override { return 0; }
    bool      Close() override { return true; }

private:
    std::vector<unsigned char> m_Data;
    size_t                     m_Pos = 0;
};

class MemoryOpener : public GFxFileOpener
{
public:
    std::vector<unsigned char> data;
    // Serves the same image for any path, each time as a new file positioned at its start.
    GFile* OpenFile(const char*) override { return new MemoryFile(data); }
};

// Takes a movie description the whole way: written to SWF bytes in the opener, read back by the
// loader through that opener, and instanced as a view. The recording objects stay reachable, so a
// test can drive the view and then look at what it asked for.
struct MovieFixture
{
    GFxLoader                loader;
    GPtr<RecordingRenderer>  pRenderer = new RecordingRenderer;
    GPtr<RecordingInterface> pInterface = new RecordingInterface;
    GPtr<RecordingLog>       pLog = new RecordingLog;
    GPtr<MemoryOpener>       pOpener = new MemoryOpener;
    GPtr<GFxMovieDef>        pDef;
    GPtr<GFxMovieView>       pView;

    explicit MovieFixture(const std::string& description)
    {
        std::string error;
        // The fatal ASSERT macros cannot be used in a constructor, so a failure here is only
        // recorded. That is why the tests check pView before they use it.
        EXPECT_TRUE(GFxWriteMovie(description, true, &pOpener->data, &error)) << error;
        loader.SetFileOpener(pOpener);
        GFxRenderConfig* pConfig = new GFxRenderConfig(pRenderer);
        loader.SetRenderConfig(pConfig);
        // Gives up the reference from new; the config lives on through the loader, which was
        // handed it just before.
        pConfig->Release();
        loader.SetExternalInterface(pInterface);
        loader.SetLog(pLog);
        // The name has no effect on what is loaded, as the opener ignores it.
        pDef = loader.CreateMovie("test.swf", 0x10);
        // When the definition fails to load the view stays null instead of being made from
        // nothing.
        if (pDef != nullptr)
            pView = pDef->CreateInstance(true);
    }
};

// Two frames at 10 a second. The first shows a bar and a label bound to the variable score, and
// installs a key listener: code 83, the S key, raises selected, and code 86, the V key, calls out
// with the item number. The second is labelled, sets reached and stops the movie.
const char* const kMenu = R"(
stage 320 240
rate 10
rect 1 0 0 100 20 FF0000
text 2 0 0 100 20 12 FFFFFF left score 0
place 1 1 10 10 name=bar
place 2 2 10 40 name=label
action
selected = 1
Key.addListener({onKeyDown = function(code, ascii)
  if code == 83 then selected = selected + 1 end
  if code == 86 then ExternalInterface.call("PlayMovie", "Item" .. selected) end
end})
function Show() lives = ExternalInterface.call("GetRegistryData", "Game", "Lives") end
endaction
frame
label second
action
reached = true
stop()
endaction
frame
)";
} // namespace

TEST(GFxMovie, WrittenMovieReadsBackWithFramesLabelsAndTexts)
{
    MovieFixture m(kMenu);
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    EXPECT_EQ(m.pDef->GetFrameCount(), 2u);
    EXPECT_FLOAT_EQ(m.pDef->GetWidth(), 320.0f);
    EXPECT_FLOAT_EQ(m.pDef->GetFrameRate(), 10.0f);
    EXPECT_STREQ(m.pView->GetText("label"), "0");
    // The label is bound to this variable, so setting it must change the text without any script
    // running. The number 42.0 shows as "42", with no fraction.
    m.pView->SetVariable("score", GFxValue(42.0));
    EXPECT_STREQ(m.pView->GetText("label"), "42");
    // Going to the frame must also run its action, which is what sets the variable read below.
    EXPECT_TRUE(m.pView->GotoLabeledFrame("second"));
    GFxValue reached;
    EXPECT_TRUE(m.pView->GetVariable(&reached, "reached"));
    EXPECT_TRUE(reached.GetBool());
}

TEST(GFxMovie, KeysAndInvokeReachTheExternalInterface)
{
    MovieFixture m(kMenu);
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    // The listener was installed by the first frame's action, which has run by the time the view
    // exists. S raises selected from 1 to 2 and makes no outside call, so V produces the only one,
    // with "Item2".
    m.pView->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::S, 's'));
    m.pView->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::V, 'v'));
    ASSERT_EQ(m.pInterface->calls.size(), 1u);
    EXPECT_EQ(m.pInterface->calls[0], "PlayMovie Item2");
    // Show asks the interface for the lives, is answered 3.0 and keeps it in a global, so a value
    // makes the round trip through script.
    EXPECT_TRUE(m.pView->Invoke("Show", nullptr, nullptr, 0));
    GFxValue lives;
    EXPECT_TRUE(m.pView->GetVariable(&lives, "lives"));
    EXPECT_EQ(lives.GetNumber(), 3.0);
    // A name the script does not define is reported by the result.
    EXPECT_FALSE(m.pView->Invoke("NoSuchFunction", nullptr, nullptr, 0));
}

TEST(GFxMovie, AdvanceStepsFramesAtTheMovieRate)
{
    MovieFixture m(kMenu);
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    // A frame lasts 0.1 seconds. After 0.05 nothing moves; another 0.06 makes 0.11 and one step,
    // so the time of short advances has to add up.
    m.pView->Advance(0.05f, 0);
    EXPECT_EQ(m.pView->GetCurrentFrame(), 0u);
    m.pView->Advance(0.06f, 0);
    EXPECT_EQ(m.pView->GetCurrentFrame(), 1u);
    // The second frame stops the movie.
    m.pView->Advance(1.0f, 5);
    EXPECT_EQ(m.pView->GetCurrentFrame(), 1u);
}

TEST(GFxMovie, ActionsPastTheirBoundsAreRefusedAndTheMovieGoesOn)
{
    struct Case
    {
        const char* pSource;
        // Only labels the case in failure messages; it is not compared with the logged text.
        const char* pReason;
    };
    // The first two cases run into limits on work and memory, most of the others reach for
    // functions outside the sandbox. The pcall case wraps an endless loop in a protected call,
    // which must not let the script swallow the refusal and carry on.
    const Case cases[] = {
        {"while true do end", "instruction bound"},
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i end", "memory"},
        {"io.open('/etc/passwd')", "io"},
        {"os.execute('true')", "os"},
        {"loadstring('return 1')()", "loadstring"},
        {"dofile('/etc/passwd')", "dofile"},
        {"pcall(function() while true do end end)", "pcall"},
        {"require('io')", "require"},
    };
    for (const Case& c : cases)
    {
        // The case's source is the first action of the frame and a harmless assignment is the
        // second, so one movie shows both the refusal and that later actions still run.
        std::string description = std::string("rect 1 0 0 10 10 00FF00\nplace 1 1\naction\n") + c.pSource +
                                  "\nendaction\naction\nafter = 1\nendaction\nframe\n";
        MovieFixture m(description);
        ASSERT_NE(m.pView.GetPtr(), nullptr) << c.pReason;
        // Exactly one: the bad action is counted and the one after it is not.
        EXPECT_EQ(m.pView->GetNumRefusedActions(), 1u) << c.pReason;
        ASSERT_FALSE(m.pLog->lines.empty()) << c.pReason;
        EXPECT_NE(m.pLog->lines.back().find("SWF action refused"), std::string::npos) << c.pReason;
        GFxValue after;
        // The variable exists only if the second action ran after the first was refused.
        EXPECT_TRUE(m.pView->GetVariable(&after, "after")) << c.pReason;
    }
}

TEST(GFxMovie, PrecompiledActionIsRefused)
{
    // The same source loaded untouched, to show that the movie is good before its bytes are
    // changed.
    MovieFixture m("action\nx = 1\nendaction\nframe\n");
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    // Swap the action's first byte for the chunk signature's escape.
    std::vector<unsigned char> file;
    std::string                error;
    ASSERT_TRUE(GFxWriteMovie("action\nx = 1\nendaction\nframe\n", false, &file, &error));
    // The action's place in the file is not known, so the whole file is searched for the "x " that
    // begins its source. Testing i + 1 against the size keeps the look ahead inside the file, and
    // an empty file gives no rounds.
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 'x' && file[i + 1] == ' ')
            file[i] = 0x1B;
    GPtr<GFxMovieDef> pDef = GFxParseMovie(file.data(), file.size(), "bytecode", nullptr, nullptr, &error);
    // The file still has to parse, because only the action is bad. It is refused when the instance
    // runs it.
    ASSERT_NE(pDef.GetPtr(), nullptr) << error;
    GPtr<GFxMovieView> pView = pDef->CreateInstance(true);
    EXPECT_EQ(pView->GetNumRefusedActions(), 1u);
}

TEST(GFxMovie, HostileFilesAreRefusedWithAReason)
{
    // The intact movie that every case copies and then damages in one way, so a refusal can be put
    // down to that damage.
    std::vector<unsigned char> good;
    std::string                error;
    ASSERT_TRUE(GFxWriteMovie("rect 1 0 0 10 10 FF0000\nplace 1 1\nframe\n", false, &good, &error));
    struct Case
    {
        const char*                              pName;
        std::function<void(std::vector<unsigned char>&)> mutate;
    };
    // An SWF file starts with its signature, and bytes 4 to 7 hold its length, lowest byte first,
    // so 0x7F in byte 7 claims over two billion bytes. The truncated case also rewrites the length
    // to match, leaving the lost tail as the fault. A leading 'C' announces a compressed body
    // where there is a plain one. In the last case the final tag header becomes 0x0FFF, whose low
    // six bits are all set; that means a 32-bit length follows, but the file ends there.
    const Case cases[] = {
        {"empty", [](std::vector<unsigned char>& f) { f.clear(); }},
        {"not an SWF", [](std::vector<unsigned char>& f) { f[0] = 'X'; }},
        {"length larger than the file", [](std::vector<unsigned char>& f) { f[4] = (unsigned char)(f[4] + 10); }},
        {"length huge", [](std::vector<unsigned char>& f) { f[7] = 0x7F; }},
        {"truncated", [](std::vector<unsigned char>& f) { f.resize(f.size() - 6); f[4] = (unsigned char)f.size(); }},
        {"compressed body garbage", [](std::vector<unsigned char>& f) { f[0] = 'C'; }},
        {"tag length past the file", [](std::vector<unsigned char>& f) { f[f.size() - 2] = 0xFF; f[f.size() - 1] = 0x0F; }},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> file = good;
        c.mutate(file);
        GPtr<GFxMovieDef> pDef = GFxParseMovie(file.data(), file.size(), "hostile", nullptr, nullptr, &error);
        EXPECT_EQ(pDef.GetPtr(), nullptr) << c.pName;
        EXPECT_FALSE(error.empty()) << c.pName;
    }
}

TEST(GFxMovie, PlacingAnUndefinedCharacterIsRefused)
{
    std::vector<unsigned char> file;
    std::string                error;
    // Nothing defines character 7, yet the writer accepts the description, so the refusal has to
    // come from the parser.
    EXPECT_TRUE(GFxWriteMovie("place 1 7\nframe\n", false, &file, &error));
    GPtr<GFxMovieDef> pDef = GFxParseMovie(file.data(), file.size(), "undefined", nullptr, nullptr, &error);
    EXPECT_EQ(pDef.GetPtr(), nullptr);
    EXPECT_NE(error.find("undefined character"), std::string::npos);
}

TEST(GFxMovie, MasksNestAndEndInOrder)
{
    // The mask at depth 1 covers depths up to 5 and the one at depth 2 covers depths up to 4, so
    // the second is nested in the first. Depths 3 and 4 are drawn inside both, depth 6 outside
    // either.
    MovieFixture m(R"(
rect 1 0 0 100 100 FFFFFF
rect 2 10 10 50 50 00FF00
rect 3 0 0 20 20 0000FF
place 1 1 clip=5
place 2 2 clip=4
place 3 3
place 4 3 40 40
place 6 3 80 80
frame
)");
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    m.pView->Display();
    // Each mask is drawn as triangles between its begin and its end. After the two shapes at
    // depths 3 and 4, the inner mask is drawn once more to take it back, then the outer one is
    // switched off, and only then comes the shape at depth 6.
    const std::vector<std::string> expected = {"begin", "mask-clear", "tris", "mask-end", "mask-inc", "tris", "mask-end", "tris",
                                               "tris", "mask-dec", "tris", "mask-end", "mask-off", "tris", "end"};
    EXPECT_EQ(m.pRenderer->calls, expected);
}

TEST(GFxMovie, ShapesBecomeTrianglesWithTheirFillColour)
{
    MovieFixture m("rect 1 0 0 10 10 11223344\npoly 2 FFFFFF 0 0 10 0 10 10 5 4 0 10\nplace 1 1\nplace 2 2\nframe\n");
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    m.pView->Display();
    // The rectangle makes two triangles. The polygon has five corners, one of them pushed inwards
    // at (5, 4), and any simple polygon of n corners splits into n - 2 triangles, here three.
    EXPECT_EQ(m.pRenderer->triangles, 2 + 3);
    // Fatal, so that the element read on the next line is known to exist.
    ASSERT_GE(m.pRenderer->fills.size(), 2u);
    EXPECT_EQ(m.pRenderer->fills[0].ToColor32(), GColor(0x11, 0x22, 0x33, 0x44).ToColor32());
}

// A text's cells follow what it shows at each display: its variable's new value, a text an action
// sets, and the earlier value again (a '1' is 4 rectangles of cells, an '8' 7, two triangles each).
TEST(GFxMovie, ATextIsDrawnFromWhatItShowsNow)
{
    // The first text is bound to score, while the second has no variable and can only be changed
    // by the script function, through its name.
    MovieFixture m("text 1 0 0 100 20 10 FFFFFFFF left score 1\ntext 2 0 0 100 20 10 FFFFFFFF left - 1\n"
                   "place 1 1\nplace 2 2 0 30 name=plain\naction\nfunction Retext() setText(\"plain\", \"888\") end\n"
                   "endaction\nframe\n");
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    struct Step
    {
        const char* name;
        const char* score;    // set before the display, null for none
        bool        retext;
        int         triangles;
    };
    // The steps build on one another, so their order matters: the last one puts score back to "1"
    // while the other text keeps its "888". Three eights are 3 x 7 x 2 = 42 triangles and a "1" is
    // 4 x 2 = 8. The repeated display guards against cells piling up from one display to the next.
    const Step kSteps[] = {
        {"as loaded", nullptr, false, 8 + 8},
        {"again", nullptr, false, 8 + 8},
        {"a new value", "888", false, 42 + 8},
        {"a text set by an action", nullptr, true, 42 + 42},
        {"the first value again", "1", false, 8 + 42},
    };
    for (const Step& step : kSteps)
    {
        SCOPED_TRACE(step.name);
        if (step.score != nullptr)
            m.pView->SetVariable("score", GFxValue(step.score));
        if (step.retext)
            EXPECT_TRUE(m.pView->Invoke("Retext", nullptr, nullptr, 0));
        // The renderer adds up over displays, so the count is cleared to hold this step's display
        // alone.
        m.pRenderer->triangles = 0;
        m.pView->Display();
        EXPECT_EQ(m.pRenderer->triangles, step.triangles);
    }
}

TEST(GFxMovie, EditTextsDrawTheirCharactersAsBlocks)
{
    MovieFixture m("text 1 0 0 100 20 12 FFFFFFFF left - MOVES 0\nplace 1 1 18 34\nframe\n");
    ASSERT_NE(m.pView.GetPtr(), nullptr);
    // The text was placed without a name, and an empty name must not find it.
    EXPECT_STREQ(m.pView->GetText(""), nullptr);
    m.pView->Display();
    // Only a lower bound, so the shapes of the characters may change; it is still far above the
    // two triangles of a single rectangle.
    EXPECT_GT(m.pRenderer->triangles, 20);
}
