/*
 * Runs the game's link to the editor against a LoopbackEditor in the same process. Fixtures put
 * the editor's port into the registry, start Network and then RealtimePreview, and drive the link
 * by calling Tick, because messages are handled in frames. Tests either send messages over the
 * socket and tick until an effect shows, or call the link's handlers directly when no frame may
 * come between two steps. The link, registry, profiler and scene are singletons shared by the
 * tests, so what a test changes there has to be undone at its end.
 */
#include "Engine/DevTools/RealtimePreview.h"

#include "Engine/Core/Profiler.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/Network.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/AssetTestSupport.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"
#include "Tests/Support/LoopbackEditor.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Render/RendererSettings.h"
#include "Host/HostOptions.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Entities/EntityTypeRegistrar.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Writes through the handle without testing it, so the key must be one that GetHandle finds.
void SetSetting(const char* pKey, const char* pValue, int value)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pValue, 1);
    pHandle->SetValue(value);
}

class RealtimePreviewTest : public ::testing::Test
{
protected:
    // The switch and the port must be in the registry before the link is initialized, and Network
    // must run before the link that uses it.
    void SetUp() override
    {
        Registry::Instance()->GetHandle("Debug", "EnableRealtimePreview", 1)->SetValue(true);
        SetSetting("Debug", "ToolsPort", m_Editor.GetPort());
        Network::Instance()->Initialize();
        RealtimePreview::Instance()->Initialize();
        ProfilerFramesDue();
    }
    // Undoes SetUp in reverse order: the link stops before the network under it. The byte limit is
    // put back because one test lowers it on the shared link, and the switch and port are cleared
    // so that later tests start without one.
    void TearDown() override
    {
        ProfilerFramesDue();
        RealtimePreview::Instance()->SetMaxOutgoingBytes(RealtimePreview::kMaxOutgoingBytes);
        RealtimePreview::Instance()->Uninitialize();
        Network::Instance()->Uninitialize();
        Registry::Instance()->GetHandle("Debug", "EnableRealtimePreview", 1)->SetValue(false);
        SetSetting("Debug", "ToolsPort", 0);
    }

    // The profiler sends its frames every 5 seconds of frame time, counted across tests: a frame end
    // while it is off puts the next ones due at the next enabled frame end, whatever a test sent.
    static void ProfilerFramesDue()
    {
        Profiler::Instance()->Enable(false);
        Profiler::Instance()->EndFrame();
    }

    // Frames of the game until the condition holds, at most a few seconds.
    template <typename F>
    bool TickUntil(F condition)
    {
        // The sleep gives the sockets and the network thread real time, since frames alone would
        // run through at once: 400 frames take at least 2 seconds. Events are flushed before the
        // condition is tested, so it sees what this frame's messages caused. The condition may
        // have effects of its own, as those that call Poll or Accept do.
        for (int frame = 0; frame < 400; ++frame)
        {
            RealtimePreview::Instance()->Tick(0.016f);
            EventSystem::Instance()->Flush();
            if (condition())
                return true;
            usleep(5000);
        }
        return false;
    }

    // Connects and returns every message the game sent up to that point.
    std::vector<std::vector<char>> Connect()
    {
        std::vector<std::vector<char>> received;
        // Accept is tried only once the game's side reports a connection, because && stops at the
        // first false.
        bool accepted = TickUntil([&] { return RealtimePreview::Instance()->IsConnected() && m_Editor.Accept(); });
        EXPECT_TRUE(accepted);
        // Collecting ends with the first poll that brings a message. A caller that needs a later
        // message has to go on polling itself.
        TickUntil([&] {
            for (auto& m : m_Editor.Poll())
                received.push_back(m);
            return !received.empty();
        });
        return received;
    }

    // Runs a fixed number of frames without waiting for a condition. It suits tests in which
    // nothing should happen, where there is no effect to wait for.
    std::vector<std::vector<char>> TickAndCollect(int frames)
    {
        std::vector<std::vector<char>> received;
        for (int i = 0; i < frames; ++i)
        {
            RealtimePreview::Instance()->Tick(0.016f);
            usleep(3000);
            for (auto& m : m_Editor.Poll())
                received.push_back(m);
        }
        return received;
    }

    LoopbackEditor m_Editor;
};
}  // namespace

// Does not use the fixture, which would switch the link on. Send and Tick are still called,
// because game code may do so without asking whether the link runs.
TEST(RealtimePreviewOffTest, WithoutTheSettingNothingRunsOrQueues)
{
    Network::Instance()->Initialize();
    RealtimePreview::Instance()->Initialize();
    EXPECT_FALSE(RealtimePreview::Instance()->IsRunning());
    EXPECT_FALSE(RealtimePreview::Instance()->IsConnected());
    NetworkMessage message(0u);
    message.SetName("Nothing");
    RealtimePreview::Instance()->Send(&message);
    RealtimePreview::Instance()->Tick(1.0f);
    RealtimePreview::Instance()->Uninitialize();
    Network::Instance()->Uninitialize();
}

TEST_F(RealtimePreviewTest, ConnectsAndSaysHelloFirst)
{
    std::vector<std::vector<char>> received = Connect();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ("Hello", LoopbackEditor::NameOf(received[0]));
    // The greeting is the 40-byte header and "Wii" with its terminator, 44 bytes in all, and it
    // has to come before anything else the game sends.
    ASSERT_EQ(44u, received[0].size());
    EXPECT_STREQ("Wii", received[0].data() + 40);
}

TEST_F(RealtimePreviewTest, RegistryUpdateAndProfilerSetupChangeTheGame)
{
    AssertCapture capture;
    Connect();
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("TestLink", "Value", 0);
    if (pHandle == nullptr)
        pHandle = Registry::Instance()->AllocHandle("TestLink", "Value");
    // A starting value other than the one sent, so that 4.5 can only come from the message.
    pHandle->SetValue(1.0f);

    NetworkMessage update(0u);
    update.SetName("RegistryUpdate");
    // The payload is the path with a backslash between key and name, then the type as a number,
    // then a value of that type.
    update.AddString("TestLink\\Value");
    update.Add((int)RegistryHandle::DataType_Float);
    update.Add(4.5f);
    m_Editor.Send(update);

    NetworkMessage setup(0u);
    setup.SetName("Profiler_Setup");
    setup.Add(1);
    m_Editor.Send(setup);

    // The profiler message was sent second and messages are handled in order. Once the profiler is
    // on, the registry update before it has been dealt with too.
    EXPECT_TRUE(TickUntil([&] { return Profiler::Instance()->IsEnabled(); }));
    float value = 0.0f;
    pHandle->GetValue(&value);
    EXPECT_EQ(4.5f, value);
    // The profiler is shared, so it must not stay on for the next test.
    Profiler::Instance()->Enable(false);
}

// However the editor spells the path, the registry's own reading of it decides: the link's settings
// stay as they are and the link stays up. Every value sent is a loopback one.
TEST_F(RealtimePreviewTest, RegistryUpdateCannotRedirectTheLink)
{
    struct SpellingCase
    {
        const char* path;
        int         type;
    };
    // The same settings written with a leading backslash, with two, and in other letter case. A
    // comparison of the raw text with one spelling would let the others through.
    const SpellingCase kSpellings[] = {
        {"Debug\\ToolsHostname", RegistryHandle::DataType_String},
        {"\\Debug\\ToolsHostname", RegistryHandle::DataType_String},
        {"\\\\Debug\\ToolsHostname", RegistryHandle::DataType_String},
        {"debug\\TOOLSHOSTNAME", RegistryHandle::DataType_String},
        {"\\Debug\\ToolsPort", RegistryHandle::DataType_Int},
        {"\\\\Debug\\ToolsPort", RegistryHandle::DataType_Int},
        {"\\Debug\\EnableRealtimePreview", RegistryHandle::DataType_Bool},
    };
    AssertCapture capture;
    Connect();
    const int port = (int)m_Editor.GetPort();
    for (const SpellingCase& c : kSpellings)
    {
        // Adds the path to the message of any check that fails below, since the loop uses the same
        // checks for every spelling.
        SCOPED_TRACE(c.path);
        NetworkMessage update(0u);
        update.SetName("RegistryUpdate");
        update.AddString(c.path);
        update.Add(c.type);
        // The value must match the announced type, so that the update is refused for its path and
        // not for a malformed payload. The port sent is one higher than the real one, which makes
        // a change visible.
        if (c.type == RegistryHandle::DataType_String)
            update.AddString("::1");
        else if (c.type == RegistryHandle::DataType_Int)
            update.Add(port + 1);
        else
            update.Add(0);
        m_Editor.Send(update);
        // There is no reply to wait for. Twenty frames give the update time to arrive and, if it
        // were accepted, to show in the settings or the connection.
        TickAndCollect(20);
        const char* pHost = nullptr;
        Registry::Instance()->GetHandle("Debug", "ToolsHostname", 1)->GetValue(&pHost);
        EXPECT_STREQ("127.0.0.1", pHost);
        int portNow = 0;
        Registry::Instance()->GetHandle("Debug", "ToolsPort", 1)->GetValue(&portNow);
        EXPECT_EQ(port, portNow);
        // The settings alone are not enough: the link must also still be up after the update.
        EXPECT_TRUE(RealtimePreview::Instance()->IsConnected());
    }
}

TEST_F(RealtimePreviewTest, RegistrySyncRepliesWithEveryValue)
{
    Connect();
    // The request is a name without payload; the reply comes back under the same name.
    NetworkMessage sync(0u);
    sync.SetName("RegistrySync");
    m_Editor.Send(sync);
    std::vector<char> reply;
    // Polls may also bring other messages, which are passed over here.
    TickUntil([&] {
        for (auto& m : m_Editor.Poll())
            if (LoopbackEditor::NameOf(m) == "RegistrySync")
                reply = m;
        return !reply.empty();
    });
    ASSERT_FALSE(reply.empty());
    NetworkMessage view(reply.data());
    int            count = 0;
    view.Get(&count, 1);
    // The reply starts with the number of values, which must equal the registry's own count.
    EXPECT_EQ(Registry::Instance()->GetNumRegistryHandles(), count);
    EXPECT_FALSE(view.HasOverrun());
}

// A flood of requests from the peer is answered a bounded share a frame: the frames go on, the
// replies that cannot be queued are dropped with a line, and a request sent after the flood is still
// answered while the link stays up.
TEST_F(RealtimePreviewTest, AFloodOfRequestsTakesFramesAndNeverWedgesTheLink)
{
    AssertCapture capture;
    Connect();
    const int kRequests = 3000;
    NetworkMessage sync(0u);
    sync.SetName("RegistrySync");
    // The requests go out as one block of 3000 x 40 = 120000 bytes, so that many are waiting when
    // a frame looks at its input.
    std::string flood;
    for (int i = 0; i < kRequests; ++i)
        flood.append(sync.GetBuffer(), sync.GetSize());
    m_Editor.SendBytes(flood.data(), flood.size());
    // Marks the end of the flood: messages are handled in order, so the profiler goes on only
    // after the requests before it were taken.
    NetworkMessage setup(0u);
    setup.SetName("Profiler_Setup");
    setup.Add(1);
    m_Editor.Send(setup);
    int  frames = 0;
    bool answered = false;
    // Not TickUntil, because the frames have to be counted and more of them allowed. The replies
    // are polled and thrown away, which keeps the editor's side reading while the game sends.
    for (; frames < 2000 && !answered; ++frames)
    {
        RealtimePreview::Instance()->Tick(0.016f);
        EventSystem::Instance()->Flush();
        m_Editor.Poll();
        usleep(1000);
        answered = Profiler::Instance()->IsEnabled();
    }
    EXPECT_TRUE(answered);
    // 3000 / 64 is 46 in whole numbers. Fewer frames would mean that more than about 64 requests
    // were handled in one frame, and that frame would have stalled the game.
    EXPECT_GE(frames, kRequests / 64);
    EXPECT_TRUE(RealtimePreview::Instance()->IsConnected());
    Profiler::Instance()->Enable(false);
}

TEST_F(RealtimePreviewTest, ProfilerFramesReachTheEditor)
{
    Connect();
    // SetUp has made the profiler's frames due, so this single pair of BeginFrame and EndFrame is
    // enough to send them.
    Profiler::Instance()->Enable(true);
    Profiler::Instance()->BeginFrame();
    Profiler::Instance()->EndFrame();
    std::vector<std::string> names;
    TickUntil([&] {
        // Comparing the first nine characters picks out the profiler's messages, whatever else the
        // game sends meanwhile. The check below also fixes the order of the three.
        for (auto& m : m_Editor.Poll())
            if (LoopbackEditor::NameOf(m).compare(0, 9, "Profiler_") == 0)
                names.push_back(LoopbackEditor::NameOf(m));
        return names.size() >= 3;
    });
    Profiler::Instance()->Enable(false);
    EXPECT_EQ((std::vector<std::string>{"Profiler_CounterFrame", "Profiler_AllocTrackerFrame", "Profiler_TimerFrame"}),
              names);
}

namespace
{
// The editor's side of a message: big-endian words, NUL-terminated texts, single bytes; a read past
// the end marks the reader spent.
struct PeerReader
{
    // Only a reference: the message must outlive the reader. Reading starts at 40, just behind the
    // header.
    const std::vector<char>& bytes;
    size_t                   at = 40;
    bool                     overrun = false;

    // Puts four bytes together with the high one first, independent of the host's byte order. Past
    // the end it returns 0, sets the mark and does not move.
    unsigned int Word()
    {
        if (at + 4 > bytes.size())
        {
            overrun = true;
            return 0;
        }
        const unsigned char* p = (const unsigned char*)&bytes[at];
        at += 4;
        return ((unsigned int)p[0] << 24) | ((unsigned int)p[1] << 16) | ((unsigned int)p[2] << 8) | p[3];
    }
    char Byte()
    {
        if (at + 1 > bytes.size())
        {
            overrun = true;
            return 0;
        }
        return bytes[at++];
    }
    // Reads up to the terminator and steps over it. Without a terminator the position ends up
    // beyond the last byte, so any later read fails as well.
    std::string Text()
    {
        std::string text;
        while (at < bytes.size() && bytes[at] != '\0')
            text += bytes[at++];
        if (at >= bytes.size())
            overrun = true;
        ++at;
        return text;
    }
};
} // namespace

// The allocation frame the editor receives, read field by field as the editor reads it: the
// trackers, the heaps, the files of the live allocations and their packed signatures with counts.
TEST_F(RealtimePreviewTest, TheAllocationFrameNamesTheLiveAllocationsFilesAndSignatures)
{
    Connect();
    Profiler::Instance()->Enable(true);
    Profiler::Instance()->BeginFrame();
    Profiler::Instance()->EndFrame();
    std::vector<char> frame;
    TickUntil([&] {
        for (auto& m : m_Editor.Poll())
            if (LoopbackEditor::NameOf(m) == "Profiler_AllocTrackerFrame")
                frame = m;
        return !frame.empty();
    });
    Profiler::Instance()->Enable(false);
    ASSERT_FALSE(frame.empty());
    PeerReader in{frame};
    in.Word();   // frame number
    // A count leads each of the four lists. The loops also stop at an overrun, so a wrong count
    // cannot keep them running over data that is not there.
    int trackers = (int)in.Word();
    EXPECT_GE(trackers, 2);
    std::set<int> trackerIDs;
    for (int i = 0; i < trackers && !in.overrun; ++i)
    {
        // The identifiers are kept, because the signatures further down refer to trackers by them.
        trackerIDs.insert((int)in.Word());
        in.Word();
        in.Text();
    }
    int heaps = (int)in.Word();
    EXPECT_GE(heaps, 2);
    for (int i = 0; i < heaps && !in.overrun; ++i)
    {
        // A heap is one byte, its name and seven words. Their values are passed over, but reading
        // them keeps the reader in step for the lists that follow.
        in.Byte();
        EXPECT_FALSE(in.Text().empty());
        for (int k = 0; k < 7; ++k)
            in.Word();
    }
    int files = (int)in.Word();
    EXPECT_GT(files, 0);
    for (int i = 0; i < files && !in.overrun; ++i)
    {
        // A file's number equals its place in the list; signatures name their file by it.
        EXPECT_EQ(i, (int)in.Word());
        EXPECT_FALSE(in.Text().empty());
    }
    int sigs = (int)in.Word();
    EXPECT_GT(sigs, 0);
    long live = 0;
    for (int i = 0; i < sigs && !in.overrun; ++i)
    {
        int tracker = (int)in.Word();
        in.Byte();
        in.Byte();
        int file = (int)in.Word();
        in.Word();
        // Two declarations in one statement run from left to right, so requested is read before
        // actual, as they stand in the message.
        unsigned int requested = in.Word(), actual = in.Word();
        int          count = (int)in.Word();
        EXPECT_TRUE(trackerIDs.count(tracker)) << tracker;
        EXPECT_LT(file, files);
        EXPECT_LE(requested, actual);
        EXPECT_GE(count, 1);
        live += count;
    }
    EXPECT_FALSE(in.overrun);
    // Nothing may be left over. A field read too short or a list read too early would leave the
    // position off the end, even without an overrun.
    EXPECT_EQ(frame.size(), in.at);
    // Each signature counts at least one live allocation, so the total cannot be below the number
    // of signatures.
    EXPECT_GE(live, sigs);
}

// More kinds of live allocation than the link could queue in one frame: the frame still reaches the
// editor, within the link's bound, the biggest kinds in it and the cut reported.
TEST_F(RealtimePreviewTest, AnAllocationFrameOfMoreKindsThanTheLinkHoldsStillArrives)
{
    Connect();
    // A smaller bound than the game's keeps the test's own allocations few.
    const unsigned int kBound = 1024 * 1024;
    RealtimePreview::Instance()->SetMaxOutgoingBytes(kBound);
    const int          kSigBytes = 26;
    // 1048576 / 26 is 40329, plus 1000 makes 41329 kinds. At 26 bytes each the signatures alone
    // need 1074554 bytes and cannot fit under the limit.
    const int          kKinds = (int)(kBound / kSigBytes) + 1000;
    const int          kBigLine = 7;   // no line of this file allocates
    std::vector<void*> blocks;
    // Room for all the pointers at once, so that push_back does not have to allocate inside the
    // scope below and add to the allocations being counted.
    blocks.reserve(kKinds + 1);
    {
        AllocationScope heap("Debug");
        for (int i = 0; i < kKinds; ++i)
            blocks.push_back(VXmalloc(16, __FILE__, 1000000 + i));   // a kind of its own each
        // One block of 65536 bytes among blocks of 16. It is made last, so it is found in the
        // frame only if the kinds are chosen by size and not in order of allocation.
        blocks.push_back(VXmalloc(0x10000, __FILE__, kBigLine));
    }
    Profiler::Instance()->Enable(true);
    Profiler::Instance()->BeginFrame();
    Profiler::Instance()->EndFrame();
    // Freed only after EndFrame, because the frame lists what is live at that time.
    for (void* p : blocks)
        VXfree(p);
    std::vector<char> frame;
    bool              reported = false;
    TickUntil([&] {
        for (auto& m : m_Editor.Poll())
        {
            if (LoopbackEditor::NameOf(m) == "Profiler_AllocTrackerFrame")
                frame = m;
            // The report arrives as a console message. The loop ends with the poll that brings the
            // frame, so the report has to come before it or in the same poll.
            if (LoopbackEditor::NameOf(m) == "ConsoleMessage" &&
                std::string(m.data() + 40, m.size() - 40).find("allocation frame leaves out") != std::string::npos)
                reported = true;
        }
        return !frame.empty();
    });
    Profiler::Instance()->Enable(false);
    ASSERT_FALSE(frame.empty());
    EXPECT_LE(frame.size(), kBound);
    EXPECT_TRUE(reported);
    PeerReader in{frame};
    in.Word();
    int trackers = (int)in.Word();
    for (int i = 0; i < trackers && !in.overrun; ++i)
    {
        in.Word();
        in.Word();
        in.Text();
    }
    int heaps = (int)in.Word();
    for (int i = 0; i < heaps && !in.overrun; ++i)
    {
        in.Byte();
        in.Text();
        for (int k = 0; k < 7; ++k)
            in.Word();
    }
    int files = (int)in.Word();
    int thisFile = -1;
    // The number stands before the name, and && reads them in that order. The file's number is
    // needed to recognise the big block's signature below.
    for (int i = 0; i < files && !in.overrun; ++i)
        if (in.Word() == (unsigned int)i && in.Text() == __FILE__)
            thisFile = i;
    ASSERT_GE(thisFile, 0);
    int  sigs = (int)in.Word();
    bool big = false;
    for (int i = 0; i < sigs && !in.overrun; ++i)
    {
        in.Word();
        in.Byte();
        in.Byte();
        // A signature is the tracker, two bytes, the file, the line and three more words: 4 + 2 +
        // 4 + 4 + 12 = 26 bytes, the figure used for kSigBytes.
        int file = (int)in.Word();
        int line = (int)in.Word();
        in.Word();
        in.Word();
        in.Word();
        big = big || (file == thisFile && line == kBigLine);
    }
    // Fewer signatures than kinds shows that the frame was cut, and the big block shows that the
    // cut spared the largest.
    EXPECT_LT(sigs, kKinds);
    EXPECT_TRUE(big);
    EXPECT_FALSE(in.overrun);
    EXPECT_EQ(frame.size(), in.at);
}

TEST_F(RealtimePreviewTest, HostileMessagesDropTheConnectionAndTheGameGoesOn)
{
    struct Case
    {
        const char*       pWhat;
        std::vector<char> bytes;
    };
    // A bare header with any size field. The copy stops at 31 characters in a zeroed field, so the
    // name stays terminated.
    auto header = [](unsigned int size, const char* pName) {
        std::vector<char> bytes(40, 0);
        bytes[0] = (char)(size >> 24);
        bytes[1] = (char)(size >> 16);
        bytes[2] = (char)(size >> 8);
        bytes[3] = (char)size;
        strncpy(&bytes[8], pName, 31);
        return bytes;
    };
    // The size field is right here and the fault lies in the payload: two characters with no
    // terminator. Only the handler that reads the text can notice it.
    auto truncated = [&](const char* pName) {
        NetworkMessage message(0u);
        message.SetName(pName);
        message.Add('x');
        message.Add('y');   // a string without its terminator
        return std::vector<char>(message.GetBuffer(), message.GetBuffer() + message.GetSize());
    };
    // Name and type are proper texts, and then the length of the data is given as -100.
    auto negativeSize = [] {
        NetworkMessage message(0u);
        message.SetName("AssetPush");
        message.AddString("name");
        message.AddString("lua");
        message.Add(-100);
        return std::vector<char>(message.GetBuffer(), message.GetBuffer() + message.GetSize());
    };
    std::vector<char> unterminatedName = header(40, "");
    // Fills all 32 bytes of the name field, so that no terminator is left inside the header. The
    // size of 40 is correct.
    memset(&unterminatedName[8], 'N', 32);
    const Case kCases[] = {{"size zero", header(0, "Zero")},
                           {"size below the header", header(12, "Short")},
                           {"huge size", header(0xFFFFFF00u, "Huge")},
                           {"truncated string", truncated("RegistryUpdate")},
                           {"negative payload size", negativeSize()},
                           {"unterminated name", unterminatedName}};
    for (const Case& c : kCases)
    {
        AssertCapture capture;
        Connect();
        m_Editor.SendBytes(c.bytes.data(), c.bytes.size());
        // The condition is the editor's view: the game has closed its end of the socket.
        bool dropped = TickUntil([&] { return m_Editor.PeerClosed(); });
        if (std::string(c.pWhat) == "unterminated name")
        {
            // A well-formed message with an unknown name is only reported.
            EXPECT_FALSE(dropped) << c.pWhat;
            // The game keeps this connection, so the editor closes it. The game then has to notice
            // the loss, or the next case could not connect afresh.
            m_Editor.CloseClient();
            TickUntil([] { return !RealtimePreview::Instance()->IsConnected(); });
        }
        else
        {
            EXPECT_TRUE(dropped) << c.pWhat;
            EXPECT_FALSE(RealtimePreview::Instance()->IsConnected()) << c.pWhat;
        }
        m_Editor.CloseClient();
        // The reconnection waits 10 seconds of frames (at most 100 frames).
        for (int i = 0; i < 101; ++i)
            RealtimePreview::Instance()->Tick(0.1f);
    }
}

TEST_F(RealtimePreviewTest, ReconnectsTenSecondsAfterThePeerCloses)
{
    Connect();
    m_Editor.CloseClient();
    EXPECT_TRUE(TickUntil([] { return !RealtimePreview::Instance()->IsConnected(); }));
    // The lost socket is recreated with a 10-second wait, counted in frames of at least 0.1 s.
    int frames = 0;
    // Accept is tried before each frame, so frames holds the number of ticks that passed until the
    // new connection. Ten seconds in steps of 0.1 are 100 frames.
    while (!m_Editor.Accept() && frames < 150)
    {
        RealtimePreview::Instance()->Tick(0.1f);
        usleep(2000);
        ++frames;
    }
    // The lower bound shows that the link really waits, with a few frames of leeway. The upper
    // bound tells a late connection from none, since the loop gives up at 150.
    EXPECT_GE(frames, 95);
    EXPECT_LT(frames, 150);
    std::vector<std::vector<char>> received;
    TickUntil([&] {
        for (auto& m : m_Editor.Poll())
            received.push_back(m);
        return !received.empty();
    });
    ASSERT_FALSE(received.empty());
    // A new connection is greeted like the first one.
    EXPECT_EQ("Hello", LoopbackEditor::NameOf(received[0]));
}

TEST_F(RealtimePreviewTest, MissingAssetIsAskedForInsteadOfReported)
{
    AssertCapture capture;
    Connect();
    assettest::AssetA::Type.Register();
    Database     database;
    AssetHandle* pHandle = database.GetAssetHandle("LinkGhost", assettest::AssetA::Type.Id, 1);
    // The handle exists although there is no asset behind it, so a caller can hold it until the
    // editor delivers the data.
    ASSERT_NE(nullptr, pHandle);
    // With an editor connected the missing asset is no error: nothing is reported, and one request
    // is noted instead.
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_EQ(1, RealtimePreview::Instance()->GetNumRequestedAssets());
    std::vector<char> request;
    TickUntil([&] {
        for (auto& m : m_Editor.Poll())
            if (LoopbackEditor::NameOf(m) == "AssetRequest")
                request = m;
        return !request.empty();
    });
    ASSERT_FALSE(request.empty());
    NetworkMessage view(request.data());
    // The request carries two texts, the asset's name and the name of its type.
    EXPECT_STREQ("LinkGhost", view.GetString());
    EXPECT_STREQ(AssetTypeName(assettest::AssetA::Type.Id).Get(), view.GetString());
    // The type table is shared, and the type was registered for this test only.
    g_AssetTypeRegistrar.Unregister(assettest::AssetA::Type.Id);
}

namespace
{
// One entity element as the editor sends it: a recording entity with its base block.
std::vector<char> EntityDocument(const std::string& guid, const char* pName, int enabled = 1)
{
    XMLBuilder builder;
    void*      hElement = scenetest::AddObject(&builder, nullptr, "Element", "VX.Data.Level.RecordingEntityData");
    void*      hInterval = scenetest::AddObject(&builder, hElement, "TickInterval", "System.Single");
    float      interval = 0.0f;
    builder.SetTagValue(hInterval, &interval, 1);
    void*           hBase = scenetest::AddObject(&builder, hElement, "BaseClass", "VX.Data.Level.EntityData");
    scenetest::Bytes block = scenetest::BaseBlock(guid, enabled, 1.0f, pName, 0);
    void*           hData = scenetest::AddObject(&builder, hBase, "Data", "System.Byte[]");
    builder.SetTagValue(hData, static_cast<const void*>(block.data()), (int)block.size());
    XMLTesting::ByteOutputStream out;
    EXPECT_EQ(1, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return std::vector<char>(out.m_Bytes.begin(), out.m_Bytes.end());
}

// Writes the identifier as a field of fixed size. At most 36 characters are copied into zeroed
// memory, so a shorter text is padded and the terminator is there in either case.
void AddEntityID(NetworkMessage* pMessage, const std::string& guid)
{
    char text[EntityID::GUID_SIZE] = {};
    memcpy(text, guid.data(), guid.size() < 36 ? guid.size() : 36);
    pMessage->Add((const void*)text, (unsigned long)sizeof(text));
}

// The payload is the identifier, the length of the document and the document itself. The caller
// owns the message that is returned.
NetworkMessage* EntityMessage(const char* pName, const std::string& guid, const std::vector<char>& document)
{
    NetworkMessage* pMessage = new NetworkMessage(0u);
    pMessage->SetName(pName);
    AddEntityID(pMessage, guid);
    pMessage->Add((int)document.size());
    pMessage->Add((const void*)document.data(), (unsigned long)document.size());
    return pMessage;
}

// Copies 36 characters unconditionally, so the guid must have its full length. The result is null
// both when the scene has no handle for it and when the handle has no entity.
Entity* SceneEntity(const std::string& guid)
{
    char text[EntityID::GUID_SIZE] = {};
    memcpy(text, guid.data(), 36);
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(EntityID(text));
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

// An entity the engine makes by code, without a type record, as the overlay is.
class CodeMadeEntity : public Entity
{
public:
    // Type 0 and a plain no to every type question: code that asks whether this is a certain kind
    // of entity gets a refusal.
    unsigned int GetEntityType() override { return 0; }
    int          IsTypeOf(unsigned int) override { return 0; }
};

// Takes an entity the link put in the scene out again.
void RemoveFromScene(Entity* pEntity)
{
    // The order matters: the handle is looked up through the entity's id, so that has to happen
    // before SceneAsset forgets the entity. Deleting comes last, when neither the scene nor
    // SceneAsset still refers to it.
    SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(pEntity->GetEntityID()));
    pEntity->UnInitialize();
    SceneAsset::RemoveEntity(pEntity);
    delete pEntity;
}

// The link with a database of the test's own in the core and the recording entity type.
class EditorLinkTest : public RealtimePreviewTest
{
protected:
    void SetUp() override
    {
        // Before the link's network thread starts, which asks whether it is the main thread.
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        RealtimePreviewTest::SetUp();
        // The journal is shared between tests and is compared as a whole, so entries of earlier
        // tests must go.
        scenetest::Journal().clear();
        if (!g_EntityTypeRegistrar.IsRegistered(scenetest::RecordingEntity::Type.Name))
            scenetest::RecordingEntity::Type.Register();
        assettest::AssetA::Type.Register();
        // Assets pushed by the editor are to land in the test's own database. The one in use
        // before is kept for TearDown.
        m_pSavedDatabase = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
    }
    void TearDown() override
    {
        // m_Database goes away with the fixture, so Core must stop pointing to it first.
        Core::SetDatabase(m_pSavedDatabase);
        g_AssetTypeRegistrar.Unregister(assettest::AssetA::Type.Id);
        g_EntityTypeRegistrar.Unregister(scenetest::RecordingEntity::Type.Name);
        RealtimePreviewTest::TearDown();
    }

    // Returns the first message of that name and passes over the others. An empty result means
    // that it did not come in time.
    std::vector<char> WaitFor(const char* pName)
    {
        std::vector<char> found;
        TickUntil([&] {
            for (auto& m : m_Editor.Poll())
                if (LoopbackEditor::NameOf(m) == pName && found.empty())
                    found = m;
            return !found.empty();
        });
        return found;
    }

    Database  m_Database;
    Database* m_pSavedDatabase = nullptr;
};
}  // namespace

TEST_F(EditorLinkTest, TheEditorCreatesAnEntityOnlyOnceTheAssetItAsksForIsPushedThenModifiesIt)
{
    AssertCapture capture;
    Connect();
    const std::string guid = scenetest::Guid(3301);

    // An asset the game lacks is asked for; the entity created meanwhile waits for it.
    AssetHandle* pAsset = m_Database.GetAssetHandle("LinkPushed", assettest::AssetA::Type.Id, 1);
    ASSERT_FALSE(WaitFor("AssetRequest").empty());
    std::unique_ptr<NetworkMessage> create(EntityMessage("CreateEntity", guid, EntityDocument(guid, "linked")));
    m_Editor.Send(*create);
    // Ten frames for the message to arrive. The entity must then be in the queue and not in the
    // scene, because the asset request is still open.
    TickAndCollect(10);
    EXPECT_EQ(1, RealtimePreview::Instance()->GetNumQueuedEntities());
    EXPECT_EQ(nullptr, SceneEntity(guid));

    NetworkMessage push(0u);
    push.SetName("AssetPush");
    push.AddString("LinkPushed");
    push.AddString(AssetTypeName(assettest::AssetA::Type.Id).Get());
    // Seven is the number of bytes that follow; the text is sent without its terminator.
    push.Add(7);
    push.Add((const void*)"payload", 7ul);
    m_Editor.Send(push);
    // The push fulfils the last open request, and with that the waiting entity is built without
    // any further message.
    ASSERT_TRUE(TickUntil([&] { return SceneEntity(guid) != nullptr; }));
    ASSERT_TRUE(pAsset->IsAssetLoaded());
    EXPECT_EQ("payload", static_cast<assettest::AssetA*>(pAsset->GetAssetPointer())->m_Data);
    Entity* pEntity = SceneEntity(guid);
    EXPECT_STREQ("linked", pEntity->GetName());
    // Exactly one initialization and then one post-initialization: the entity was not built once
    // before the asset came and again after it.
    EXPECT_EQ((std::vector<std::string>{"init linked", "post linked"}), scenetest::Journal());

    // The same entity replaced in place; its reload is announced on the link's channel.
    struct Listener
    {
        EntityHandle* pReloaded = nullptr;
        void          OnReloaded(EntityHandle* pHandle) { pReloaded = pHandle; }
    } listener;
    // Another name for the listener's field, through which the condition below sees the handler's
    // result.
    EntityHandle*& s_pReloaded = listener.pReloaded;
    RealtimePreview::Instance()->GetChannel()->AddHandler("EntityReloaded", &listener, &Listener::OnReloaded);
    std::unique_ptr<NetworkMessage> modify(EntityMessage("ModifyEntity", guid, EntityDocument(guid, "renamed", 0)));
    m_Editor.Send(*modify);
    EXPECT_TRUE(TickUntil([&] { return s_pReloaded != nullptr; }));
    // The listener is a local object, so the channel must let go of it before the test ends.
    RealtimePreview::Instance()->GetChannel()->RemoveHandler("EntityReloaded", &listener, &Listener::OnReloaded);
    // The same address as before: the modification changed the existing entity, so pointers held
    // elsewhere stay valid.
    EXPECT_EQ(pEntity, SceneEntity(guid));
    EXPECT_STREQ("renamed", pEntity->GetName());
    EXPECT_FALSE(pEntity->IsEnabled());
    EXPECT_EQ(SceneAsset::GetEntityHandle(pEntity->GetEntityID()), s_pReloaded);

    // Deleted in the frame that also queued a replacement for it: the replacement goes with it.
    std::unique_ptr<NetworkMessage> late(EntityMessage("ModifyEntity", guid, EntityDocument(guid, "late")));
    NetworkMessage                  remove(0u);
    remove.SetName("DeleteEntity");
    AddEntityID(&remove, guid);
    // Both messages are joined into one block so that they arrive together and no frame runs the
    // queue between them.
    std::vector<char> both(late->GetBuffer(), late->GetBuffer() + late->GetSize());
    both.insert(both.end(), remove.GetBuffer(), remove.GetBuffer() + remove.GetSize());
    m_Editor.SendBytes(both.data(), both.size());
    EXPECT_TRUE(TickUntil([&] { return SceneEntity(guid) == nullptr; }));
    // The entity went under its old name. Had the replacement been applied first, this entry would
    // read "~late".
    EXPECT_EQ("~renamed", scenetest::Journal().back());
    EXPECT_EQ(0, RealtimePreview::Instance()->GetNumQueuedEntities());
    // Unloaded here, while its type is still registered; TearDown removes the type.
    m_Database.UnloadDynamicAsset(pAsset);
}

TEST_F(EditorLinkTest, TwoModificationsBeforeTheQueueRunsLeaveOneEntryBuiltFromTheSecond)
{
    AssertCapture capture;
    // Connected: a link that waits to reconnect drops what it queued.
    Connect();
    const std::string guid = scenetest::Guid(3302);
    // Made by the test itself, neither loaded with a scene nor created by the link. The deletion
    // further down depends on this.
    scenetest::RecordingEntity* pEntity = new scenetest::RecordingEntity;
    scenetest::RecordingEntityDesc desc;
    char text[EntityID::GUID_SIZE] = {};
    memcpy(text, guid.data(), 36);
    desc.m_EntityID = EntityID(text);
    snprintf(desc.m_Name, sizeof(desc.m_Name), "first");
    pEntity->Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pEntity));

    // Straight into the handlers, so that no tick runs the queue between them.
    RealtimePreview* pLink = RealtimePreview::Instance();
    for (const char* pName : {"second", "third"})
    {
        std::unique_ptr<NetworkMessage> built(EntityMessage("ModifyEntity", guid, EntityDocument(guid, pName)));
        NetworkMessage                  view(const_cast<char*>(built->GetBuffer()));
        pLink->OnModifyEntity(&view);
        EXPECT_FALSE(view.HasOverrun());
    }
    // The second message took the place of the first in the queue instead of adding an entry, so
    // one tick is enough and the name is "third".
    EXPECT_EQ(1, pLink->GetNumQueuedEntities());
    pLink->Tick(0.016f);
    EXPECT_EQ(0, pLink->GetNumQueuedEntities());
    EXPECT_STREQ("third", pEntity->GetName());

    // No scene asset made it and the link did not: the editor may not free it.
    NetworkMessage remove(0u);
    remove.SetName("DeleteEntity");
    AddEntityID(&remove, guid);
    NetworkMessage removeView(const_cast<char*>(remove.GetBuffer()));
    // The request is refused because the link cannot tell who owns the memory. The entity stays in
    // the scene, and the test has to take it out itself.
    pLink->OnDeleteEntity(&removeView);
    EXPECT_EQ(pEntity, SceneEntity(guid));
    RemoveFromScene(pEntity);
}

TEST_F(EditorLinkTest, HostileEntityMessagesAreRefusedAndEngineEntitiesAreKept)
{
    AssertCapture   capture;
    // Stands for something the engine owns. A deletion sent by the editor must leave it in the
    // scene.
    CodeMadeEntity* pRoot = new CodeMadeEntity;
    EntityDesc      desc;
    desc.m_EntityID = EntityID::Create();
    pRoot->Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pRoot));
    RealtimePreview* pLink = RealtimePreview::Instance();

    NetworkMessage remove(0u);
    remove.SetName("DeleteEntity");
    remove.Add(pRoot->GetEntityID());
    NetworkMessage removeView(const_cast<char*>(remove.GetBuffer()));
    pLink->OnDeleteEntity(&removeView);
    EXPECT_EQ(pRoot, SceneManager::Instance()->GetEntity(pRoot->GetEntityID())->GetEntity());

    // Separates the size a message claims from the bytes it really carries. A claim that cannot be
    // met marks the message as overrun; junk of the right length does not, since only the document
    // in it is unusable.
    struct Case
    {
        const char* pWhat;
        int         size;         // the size field
        int         bytes;        // bytes that follow
        bool        overrun;      // the message is broken
    };
    const Case kCases[] = {{"negative size", -5, 0, true},
                           {"size beyond the message", 1000, 10, true},
                           {"garbage document", 10, 10, false}};
    for (const Case& c : kCases)
    {
        NetworkMessage message(0u);
        message.SetName("CreateEntity");
        AddEntityID(&message, scenetest::Guid(3303));
        message.Add(c.size);
        std::vector<char> junk(c.bytes, 'j');
        message.Add((const void*)junk.data(), (unsigned long)junk.size());
        NetworkMessage view(const_cast<char*>(message.GetBuffer()));
        pLink->OnCreateEntity(&view);
        EXPECT_EQ(c.overrun, view.HasOverrun() != 0) << c.pWhat;
        // In none of the cases may a half-read entity be left in the queue, where a later tick
        // would try to build it.
        EXPECT_EQ(0, pLink->GetNumQueuedEntities()) << c.pWhat;
    }
    // An identifier without its terminator.
    NetworkMessage unterminated(0u);
    unterminated.SetName("DeleteEntity");
    // Fills the whole identifier field with characters and leaves no terminator. The handler must
    // treat that as a broken message instead of reading on past the field.
    std::vector<char> id(EntityID::GUID_SIZE, 'g');
    unterminated.Add((const void*)id.data(), (unsigned long)id.size());
    NetworkMessage unterminatedView(const_cast<char*>(unterminated.GetBuffer()));
    pLink->OnDeleteEntity(&unterminatedView);
    EXPECT_TRUE(unterminatedView.HasOverrun());

    RemoveFromScene(pRoot);
}

// A level's entity is deleted at the editor's word and its scene no longer frees it.
TEST_F(EditorLinkTest, DeleteEntityTakesALevelEntityOutOfItsSceneAndDeletesIt)
{
    AssertCapture    capture;
    RealtimePreview* pLink = RealtimePreview::Instance();
    const std::string kept = scenetest::Guid(3311), gone = scenetest::Guid(3312);
    // Two entities in one scene, one to be deleted and one to show that its neighbour is
    // untouched.
    scenetest::Bytes document = scenetest::SceneDocument(
        {{scenetest::RecordingEntity::Type.Name, scenetest::BaseBlock(kept, 1, 1.0f, "Kept", 0)},
         {scenetest::RecordingEntity::Type.Name, scenetest::BaseBlock(gone, 1, 1.0f, "Gone", 0)}});
    XMLTesting::ByteInputStream in(document);
    SceneAsset                  scene;
    scene.SetName("Level");
    ASSERT_EQ(1, scene.Load(&in));
    // The usual way of a loaded scene: initialize the entities, put them into the scene, then
    // post-initialize them.
    scene.InitializeEntities();
    scene.AddEntitiesToScene();
    scene.PostInitializeEntities();
    ASSERT_NE(nullptr, SceneEntity(gone));

    auto send = [pLink](const std::string& guid) {
        NetworkMessage remove(0u);
        remove.SetName("DeleteEntity");
        AddEntityID(&remove, guid);
        NetworkMessage view(const_cast<char*>(remove.GetBuffer()));
        pLink->OnDeleteEntity(&view);
    };
    // Picks the entries starting with '~', which the recording entity writes when it is destroyed,
    // and leaves out the rest of the journal.
    auto deleted = []() {
        std::vector<std::string> lines;
        for (const std::string& line : scenetest::Journal())
            if (line[0] == '~')
                lines.push_back(line);
        return lines;
    };
    scenetest::Journal().clear();
    send(gone);
    EXPECT_EQ(nullptr, SceneEntity(gone));
    EXPECT_EQ(std::vector<std::string>{"~Gone"}, deleted());
    EXPECT_EQ(0u, capture.GetCount());
    EXPECT_NE(nullptr, SceneEntity(kept));
    scene.Unload(); // frees what is left, each once
    // "~Gone" stands there only once. Had the scene kept its reference, Unload would have freed
    // the entity a second time.
    EXPECT_EQ((std::vector<std::string>{"~Gone", "~Kept"}), deleted());
}

// Messages for an asset type nobody registered are dropped quietly; a modification for an unknown
// entity is still parsed, so a broken document is reported.
TEST_F(EditorLinkTest, UnknownTypesAndUnknownEntitiesAreDroppedAfterTheirDataIsRead)
{
    AssertCapture    capture;
    RealtimePreview* pLink = RealtimePreview::Instance();
    for (const char* pMessage : {"AssetModified", "AssetPush"})
    {
        NetworkMessage message(0u);
        message.SetName(pMessage);
        char name[64] = "Nobody";
        char type[16] = "nosuch";
        message.Add((const void*)name, (unsigned long)sizeof(name));
        message.Add((const void*)type, (unsigned long)sizeof(type));
        message.Add((int)4);
        message.Add((const void*)"data", 4ul);
        NetworkMessage view(const_cast<char*>(message.GetBuffer()));
        if (strcmp(pMessage, "AssetPush") == 0)
            pLink->OnAssetPush(&view);
        else
            pLink->OnAssetModified(&view);
        // The message was read without passing its end, nothing was reported, and no request was
        // made for an asset whose type is unknown.
        EXPECT_FALSE(view.HasOverrun()) << pMessage;
        EXPECT_EQ(0u, capture.GetCount()) << pMessage;
        EXPECT_EQ(0, pLink->GetNumRequestedAssets()) << pMessage;
    }

    std::vector<char> junk(12, 'j');
    // The identifier belongs to no entity and the document is junk. The report shows that the
    // document is parsed before the message is dropped.
    std::unique_ptr<NetworkMessage> modify(EntityMessage("ModifyEntity", scenetest::Guid(3321), junk));
    NetworkMessage                  view(const_cast<char*>(modify->GetBuffer()));
    pLink->OnModifyEntity(&view);
    bool reported = false;
    for (const auto& report : capture.GetReports())
        reported = reported || report.message.find("Unable to load bxml stream for entity") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(0, pLink->GetNumQueuedEntities());
}

namespace
{
// The link beside the engine's renderer on the headless frame buffer.
class EditorScreenshotTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        // The host's options are saved as a whole before anything changes them. The test then
        // fixes the picture format, so that the expected size does not depend on how the host was
        // set up.
        m_Options = *HostGetOptions();
        GXPictureTest::SetUp();
        HostGetOptions()->pal = 0;
        HostGetOptions()->wideAspect = 0;
        g_Renderer_DebugGpuHangs = false;
        g_Renderer_Multithreaded = false;
        Registry::Instance()->GetHandle("Debug", "EnableRealtimePreview", 1)->SetValue(true);
        SetSetting("Debug", "ToolsPort", m_Editor.GetPort());
        Network::Instance()->Initialize();
        RealtimePreview::Instance()->Initialize();
    }
    void TearDown() override
    {
        // The link stops before the network, then the registry and the host options go back. The
        // two renderer switches are set to true and not to a saved value.
        RealtimePreview::Instance()->Uninitialize();
        Network::Instance()->Uninitialize();
        Registry::Instance()->GetHandle("Debug", "EnableRealtimePreview", 1)->SetValue(false);
        SetSetting("Debug", "ToolsPort", 0);
        *HostGetOptions() = m_Options;
        g_Renderer_DebugGpuHangs = true;
        g_Renderer_Multithreaded = true;
    }

    template <typename F>
    bool TickUntil(F condition)
    {
        // Like the loop of the other fixture but without flushing the event system; the conditions
        // here look only at the link, the registry and the editor's socket.
        for (int frame = 0; frame < 400; ++frame)
        {
            RealtimePreview::Instance()->Tick(0.016f);
            if (condition())
                return true;
            usleep(5000);
        }
        return false;
    }

    LoopbackEditor m_Editor;
    HostOptions    m_Options;
};

// Reads byte by byte, so neither the host's byte order nor the alignment of p matters. The top
// byte is made unsigned first, because shifting it as an int could run into the sign bit.
unsigned int LittleWord(const char* p)
{
    const unsigned char* u = (const unsigned char*)p;
    return u[0] | (u[1] << 8) | (u[2] << 16) | ((unsigned int)u[3] << 24);
}
}  // namespace

TEST_F(EditorScreenshotTest, AScreenshotRequestIsAnsweredWithTheNextFrameAsABitmap)
{
    ASSERT_TRUE(TickUntil([&] { return RealtimePreview::Instance()->IsConnected() && m_Editor.Accept(); }));
    NetworkMessage request(0u);
    request.SetName("Screenshot");
    m_Editor.Send(request);
    RegistryHandle* pShot = Registry::Instance()->GetHandle("Renderer", "ScreenShot", 1);
    // The request itself takes no picture. It only sets a registry flag, which the renderer looks
    // at when it draws its next frame.
    ASSERT_TRUE(TickUntil([&] {
        bool shot = false;
        pShot->GetValue(&shot);
        return shot;
    }));

    Renderer renderer;
    renderer.Initialize();
    // One complete frame by hand, in the order the renderer needs. The picture is taken along the
    // way, and the flag is cleared so that one request gives one picture.
    renderer.InitializeFrame(nullptr);
    renderer.SetupFrame();
    renderer.StartFrame();
    renderer.FinishFrame();
    // Starts as true, so the false expected below must really come from the registry.
    bool shot = true;
    pShot->GetValue(&shot);
    EXPECT_FALSE(shot);

    std::vector<char> reply;
    TickUntil([&] {
        // The editor's side of the link keeps its copies of the megabyte reply off the engine's heaps.
        AllocationScope host(MemoryManager::Instance()->GetHostHeap());
        for (auto& m : m_Editor.Poll())
            if (LoopbackEditor::NameOf(m) == "ScreenShot")
                reply = m;
        return !reply.empty();
    });
    ASSERT_FALSE(reply.empty());
    NetworkMessage view(reply.data());
    int            size = 0;
    view.Get(&size, 1);
    // 640 x 456 x 4 = 1167360 bytes of pixels, and with the 54 bytes of headers the file has
    // 1167414.
    const unsigned int kPixelBytes = 640u * 456u * 4u;
    ASSERT_EQ((int)(kPixelBytes + 54), size);
    ASSERT_EQ(size, (int)view.GetBytesLeft());
    // The file starts after the 40-byte header and the 4-byte length. Unlike that length, the
    // numbers inside the file have their low byte first.
    const char* pFile = reply.data() + 44;
    EXPECT_EQ('B', pFile[0]);
    EXPECT_EQ('M', pFile[1]);
    EXPECT_EQ(kPixelBytes + 54, LittleWord(pFile + 2));
    EXPECT_EQ(54u, LittleWord(pFile + 10));
    EXPECT_EQ(40u, LittleWord(pFile + 14));
    EXPECT_EQ(640u, LittleWord(pFile + 18));
    // In a bitmap a negative height means that the rows are stored from top to bottom.
    EXPECT_EQ((unsigned int)-456, LittleWord(pFile + 22));
    // The bits per pixel are a 16-bit field, so the upper half of the word, which belongs to the
    // next field, is masked off.
    EXPECT_EQ(32u, LittleWord(pFile + 28) & 0xFFFF);
    EXPECT_EQ(kPixelBytes, LittleWord(pFile + 34));
}

namespace
{
// The main camera as far as the editor drives it.
class RecordingCamera : public CameraBehaviorEntity
{
public:
    CameraType GetCurrentBehavior() const override { return m_Current; }
    // Remembers one earlier behaviour, which is all that RestorePreviousBehavior needs here. The
    // blend settings are kept for the checks.
    int        SetCurrentBehavior(int type, int, CameraBlendType blend, float blendTime) override
    {
        m_Previous = m_Current;
        m_Current = (CameraType)type;
        m_Blend = blend;
        m_BlendTime = blendTime;
        return 1;
    }
    int RestorePreviousBehavior(int, CameraBlendType, float) override
    {
        m_Current = m_Previous;
        return 1;
    }
    // Keeps the first and last vector; the one between them is not checked.
    void UpdateEditorBehavior(const Vector& position, const Vector&, const Vector& up) override
    {
        m_Position = position;
        m_Up = up;
    }

    CameraType      m_Current = (CameraType)1;
    CameraType      m_Previous = (CameraType)1;
    // A start value that is not a blend type to be used, so that BlendType_None can only come from
    // the link's call.
    CameraBlendType m_Blend = NumBlendTypes;
    float           m_BlendTime = 0.0f;
    Vector          m_Position;
    Vector          m_Up;
};
}  // namespace

TEST_F(EditorLinkTest, TheEditorFliesTheMainCameraAndDrivesTheScriptDebugger)
{
    AssertCapture   capture;
    RecordingCamera camera;
    EntityDesc      desc;
    desc.m_EntityID = EntityID::Create();
    snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
    camera.Initialize(&desc);
    // The camera is entered in the scene and in the lookup under the name MainCamera. It is a
    // local object, so both entries must be taken out again before the test returns.
    EntityHandle* pHandle = SceneAsset::AddEntity(&camera);
    SceneManager::Instance()->AddEntity(pHandle);
    SceneManager::Instance()->AddEntityToLookup(pHandle);
    // The interpreter listens to the link's channel once both run.
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->UnInitialize();
    pVM->Initialize();
    Connect();

    NetworkMessage enable(0u);
    enable.SetName("EnableCamera");
    enable.Add(1);
    m_Editor.Send(enable);
    NetworkMessage update(0u);
    update.SetName("UpdateCamera");
    // Nine numbers for three vectors: position (1, 2, 3), then (0, 0, 1), then up (0, 1, 0).
    const float kValues[9] = {1, 2, 3, 0, 0, 1, 0, 1, 0};
    update.Add(kValues, 9);
    m_Editor.Send(update);
    NetworkMessage breakpoint(0u);
    breakpoint.SetName("Lua_UpdateBreakpoint");
    breakpoint.AddString("Linked.lua");
    breakpoint.Add(12);
    breakpoint.Add(2);   // any non-zero value enables
    m_Editor.Send(breakpoint);
    NetworkMessage step(0u);
    step.SetName("Lua_StepInto");
    m_Editor.Send(step);
    // The step was sent last. When it has taken effect, the camera messages and the breakpoint
    // before it have been handled, so the checks below need no waiting of their own.
    EXPECT_TRUE(TickUntil([&] { return pVM->Debug_GetStepMode() == LuaVM::StepMode_Into; }));
    EXPECT_EQ(CameraType_Editor, camera.GetCurrentBehavior());
    EXPECT_EQ(BlendType_None, camera.m_Blend);
    EXPECT_FLOAT_EQ(0.3f, camera.m_BlendTime);
    EXPECT_EQ(2.0f, camera.m_Position.GetY());
    EXPECT_EQ(1.0f, camera.m_Up.GetY());
    EXPECT_EQ(1, pVM->Debug_GetNumBreakpoints());

    NetworkMessage disable(0u);
    disable.SetName("EnableCamera");
    disable.Add(0);
    m_Editor.Send(disable);
    // Switching the editor camera off brings back the behaviour that was active before, which is
    // the 1 the camera started with.
    EXPECT_TRUE(TickUntil([&] { return camera.GetCurrentBehavior() == (CameraType)1; }));

    pVM->UnInitialize();
    SceneManager::Instance()->RemoveEntityFromLookup(pHandle);
    SceneManager::Instance()->RemoveEntity(pHandle);
    // Uninitialized and removed but not deleted, as the camera lives on the stack.
    camera.UnInitialize();
    SceneAsset::RemoveEntity(&camera);
}

TEST_F(EditorLinkTest, SectorMessagesNamingNoSectorAreReportedAndIgnored)
{
    // An entity that is not a sector, under the id the editor names.
    CodeMadeEntity* pOther = new CodeMadeEntity;
    EntityDesc      desc;
    desc.m_EntityID = EntityID::Create();
    pOther->Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pOther));
    RealtimePreview* pLink = RealtimePreview::Instance();
    const char* kMessages[] = {"LoadSector", "UnloadSector", "ShowSector", "HideSector"};
    for (const char* pName : kMessages)
    {
        // First an identifier that is in no scene, then one of an entity that is not a sector.
        // Both must end in the same report, since a match by identifier alone is not enough.
        for (int known = 0; known < 2; ++known)
        {
            // A new capture for each message, so the expected count is one every time.
            AssertCapture  capture;
            NetworkMessage message(0u);
            message.SetName(pName);
            if (known)
                message.Add(pOther->GetEntityID());
            else
                AddEntityID(&message, scenetest::Guid(3304));
            NetworkMessage view(const_cast<char*>(message.GetBuffer()));
            EventSystem::Channel* pChannel = pLink->GetChannel();
            // Sent straight on the link's channel under the message's name, which reaches the
            // handler without a socket. The report is there when Send returns.
            pChannel->Send<NetworkMessage*>(pName, &view);
            ASSERT_EQ(1u, capture.GetCount()) << pName;
            EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("could not be found in the scene"))
                << pName;
        }
    }
    // None of the messages may act on the entity they named: after HideSector it is still enabled.
    EXPECT_TRUE(pOther->IsEnabled());
    RemoveFromScene(pOther);
}
