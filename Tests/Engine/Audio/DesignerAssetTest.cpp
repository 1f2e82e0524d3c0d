/*
 * Builds Designer projects as bytes in memory, then loads, queries and plays them through a
 * loopback sound manager. Image writes the groups and events, MakeDesignerRecord puts a record
 * header in front, and LoadedProject loads the result and ties it to an asset handle. Tests that
 * play sound also open a DatabaseScope, because an event finds its wave by name in the current
 * database. There the manager is declared first and the project last, so the project is unloaded
 * while the manager and the database still exist.
 */
#include "Engine/Audio/DesignerAsset.h"

#include "Engine/Core/Thread.h"
#include "Engine/Data/Database.h"
#include "Tests/Engine/Audio/SoundTestKit.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace SoundTest;

namespace
{
bool HasAssert(const AssertCapture& capture, const std::string& text)
{
    for (const CapturedAssert& a : capture.GetReports())
        if (a.message.find(text) != std::string::npos)
            return true;
    return false;
}

// A project image written item by item, in the kit's form.
struct Image
{
    std::vector<unsigned char> bytes;

    Image(unsigned int topGroups, unsigned int magic = 0x51455650, unsigned int version = 1)
    {
        Put32BE(bytes, magic);
        Put32BE(bytes, version);
        U16(topGroups);
    }
    Image& U16(unsigned int v)
    {
        bytes.push_back((unsigned char)(v >> 8));
        bytes.push_back((unsigned char)v);
        return *this;
    }
    // One length byte, then the characters with no terminator, so a name must not exceed 255
    // bytes.
    Image& Name(const std::string& name)
    {
        bytes.push_back((unsigned char)name.size());
        bytes.insert(bytes.end(), name.begin(), name.end());
        return *this;
    }
    // The counts are not checked here. The caller must follow with numEvents calls to Event, then
    // one SubGroups, then that many nested groups.
    Image& Group(const std::string& name, unsigned int numEvents)
    {
        Name(name);
        return U16(numEvents);
    }
    // After the name come a four-byte mode, a one-byte parameter count, a one-byte sound count and
    // the sound names. In these tests mode 8 gives a 2D event and 0x10 a 3D one.
    Image& Event(const std::string& name, unsigned int mode, unsigned int params,
                 const std::vector<std::string>& sounds = {})
    {
        Name(name);
        Put32BE(bytes, mode);
        bytes.push_back((unsigned char)params);
        bytes.push_back((unsigned char)sounds.size());
        for (const std::string& s : sounds)
            Name(s);
        return *this;
    }
    Image& SubGroups(unsigned int n) { return U16(n); }
};

// Puts four big-endian words (id, version, image size, zero) before the image. A sizeOverride of
// zero or more declares a size that may differ from the bytes that follow; a negative one means
// the true size.
std::vector<unsigned char> MakeDesignerRecord(const std::vector<unsigned char>& image, unsigned int id = 0x44455349,
                                              unsigned int version = 0, long sizeOverride = -1)
{
    std::vector<unsigned char> v;
    Put32BE(v, id);
    Put32BE(v, version);
    Put32BE(v, sizeOverride >= 0 ? (unsigned)sizeOverride : (unsigned)image.size());
    Put32BE(v, 0);
    v.insert(v.end(), image.begin(), image.end());
    return v;
}

// Groups A (events e1, e2; sub-group B with e3) and C (no events).
std::vector<unsigned char> TreeImage()
{
    // A sub-group is written straight after its parent's count, so B's bytes sit between A and C.
    // The flat event order is therefore e1, e2, e3.
    Image i(2);
    i.Group("A", 2).Event("e1", 8, 0).Event("e2", 0x10, 3).SubGroups(1);
    i.Group("B", 1).Event("e3", 8, 1).SubGroups(0);
    i.Group("C", 0).SubGroups(0);
    return i.bytes;
}

// Keeps the result of the load in loaded, so a refused record can be inspected too. The handle
// gets the address of the asset member even when the load failed, so the object has to stay in
// place while it is used.
struct LoadedProject
{
    AssetHandle   handle;
    DesignerAsset asset;
    int           loaded = 0;

    LoadedProject(const char* pName, const std::vector<unsigned char>& record)
    {
        handle.SetName(pName);
        handle.SetType(DesignerAsset::Type.Id);
        asset.SetName(handle.GetName());
        BytesStream bytes(record.data(), (int)record.size());
        loaded = asset.Load(&bytes);
        handle.SetAsset(&asset);
    }
    ~LoadedProject()
    {
        // Unload runs while the handle still points at the asset; the link is cut afterwards,
        // before the member is destroyed.
        asset.Unload();
        handle.SetAsset(nullptr);
    }
};

// A database whose handles the event callbacks find waves through.
class DatabaseScope
{
public:
    DatabaseScope()
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        // Taken out again with the scope: a later test in the process may register its own "wav".
        m_RegisteredWav = !g_AssetTypeRegistrar.IsRegistered(WavAsset::Type.Id);
        if (m_RegisteredWav)
            WavAsset::Type.Register();
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
    }
    ~DatabaseScope()
    {
        for (AssetHandle* pHandle : m_Handles)
            pHandle->SetAsset(nullptr);
        Core::SetDatabase(m_pPrevious);
        if (m_RegisteredWav)
            g_AssetTypeRegistrar.Unregister(WavAsset::Type.Id);
    }
    // Stores the bare pointer and takes no ownership. An event's sound name is matched without
    // folder and extension: "Sounds\Chime.wav" finds "Chime".
    void Publish(const char* pName, Asset* pAsset, long long type)
    {
        AssetHandle* pHandle = m_Database.GetAssetHandle(pName, type, 0);
        pHandle->SetAsset(pAsset);
        m_Handles.push_back(pHandle);
    }

private:
    Database                  m_Database;
    Database*                 m_pPrevious = nullptr;
    std::vector<AssetHandle*> m_Handles;
    int                       m_RegisteredWav = 0;
};

SoundParams EventParams(const char* pEventName, int loopCount = 1)
{
    SoundParams p;
    p.designerEventName = pEventName;
    p.loopCount = loopCount;
    return p;
}
}

TEST(DesignerAssetTest, TheTreeIsFlattenedDepthFirstWithFullPaths)
{
    LoopbackManager m;
    LoadedProject   project("Tree", MakeDesignerRecord(TreeImage()));
    ASSERT_EQ(1, project.loaded);
    DesignerAsset& a = project.asset;
    ASSERT_EQ(3, a.GetNumGroups());
    ASSERT_EQ(3, a.GetNumEvents());
    struct GroupCase { const char* path; int base; };
    // The base index counts the events of the groups before it. A has two, so A/B starts at 2; A/B
    // adds one, so the empty C starts at 3, equal to the event count.
    const GroupCase kGroups[] = {{"A", 0}, {"A/B", 2}, {"C", 3}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(kGroups[i].path, a.GetGroup(i)->name);
        EXPECT_EQ(kGroups[i].base, a.GetGroup(i)->baseEventIndex) << kGroups[i].path;
        void* pUserData = nullptr;
        a.GetGroup(i)->pGroup->getUserData(&pUserData);
        EXPECT_EQ((const void*)a.GetGroup(i), pUserData);
    }
    struct EventCase { const char* path; int groupIndex, params, is3D; };
    // The index restarts in each group: e3 is entry 2 of the flat table and A/B starts at 2, so
    // its groupIndex is 2 - 2 = 0.
    const EventCase kEvents[] = {{"A/e1", 0, 0, 0}, {"A/e2", 1, 3, 1}, {"A/B/e3", 0, 1, 0}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(kEvents[i].path, a.GetEventName(i));
        EXPECT_EQ(kEvents[i].groupIndex, a.GetEvent(i)->groupEventIndex);
        EXPECT_EQ(kEvents[i].params, a.GetEvent(i)->numParams);
        EXPECT_EQ(kEvents[i].is3D, a.Is3D(i));
        EXPECT_EQ(i, a.GetEventIndex(kEvents[i].path));
    }
    EXPECT_EQ(2, a.GetEventIndex("a/b/E3"));
    EXPECT_EQ(-1, a.GetEventIndex("A/B"));
    EXPECT_EQ(&a, a.GetMyPtr());
}

TEST(DesignerAssetTest, IndicesOutsideTheTableAnswerNothing)
{
    LoopbackManager m;
    LoadedProject   project("Tree", MakeDesignerRecord(TreeImage()));
    ASSERT_EQ(1, project.loaded);
    for (int index : {-1, 3})
    {
        // A fresh capture for each index, so that a report for -1 cannot satisfy the check for 3.
        AssertCapture capture;
        EXPECT_STREQ("", project.asset.GetEventName(index));
        EXPECT_EQ(0, project.asset.Is3D(index));
        EXPECT_EQ(nullptr, project.asset.MakeEventInstance(index));
        EXPECT_TRUE(HasAssert(capture, "Illegal event index")) << index;
    }
    FMOD::Event* pEvent = project.asset.MakeEventInstance(1);
    ASSERT_NE(nullptr, pEvent);
    EXPECT_NE(project.asset.GetEvent(1)->pEventInfo, pEvent);
}

TEST(DesignerAssetTest, HostileRecordsAreRefusedOrReported)
{
    LoopbackManager            m;
    std::vector<unsigned char> image = TreeImage();
    std::vector<unsigned char> good = MakeDesignerRecord(image);
    std::vector<unsigned char> corrupt = image;
    // The image header takes 4 + 4 + 2 = 10 bytes, so offset 10 is the length byte of "A". It now
    // claims 255 bytes while 44 of the 55 remain.
    corrupt[10] = 0xFF; // the first group's name claims more bytes than follow
    std::vector<unsigned char> trailing = image;
    trailing.push_back(0);
    struct RecordCase
    {
        const char*                name;
        std::vector<unsigned char> record;
        int                        loaded;
        const char*                assertText;
    };
    // A size or image that cannot be used gives loaded 0. A wrong id or version in the record
    // header is reported, yet the load still returns 1. A null assertText means that the reports
    // are not checked.
    const RecordCase kCases[] = {
        {"truncated header", std::vector<unsigned char>(good.begin(), good.begin() + 10), 0, nullptr},
        {"image beyond the record", MakeDesignerRecord(image, 0x44455349, 0, (long)image.size() + 1), 0, nullptr},
        {"huge size", MakeDesignerRecord(image, 0x44455349, 0, 0xFFFFFFF0L), 0, nullptr},
        {"empty image", MakeDesignerRecord({}), 0, nullptr},
        {"corrupt image", MakeDesignerRecord(corrupt), 0, "load_mem() failed"},
        {"bytes after the last group", MakeDesignerRecord(trailing), 0, "load_mem() failed"},
        {"wrong id", MakeDesignerRecord(image, 0x57415620), 1, "Invalid Designer Asset"},
        {"wrong version", MakeDesignerRecord(image, 0x44455349, 3), 1, "Invalid designer asset version 3"},
        {"not our image", MakeDesignerRecord(Image(0, 0x12345678).bytes), 0, "load_mem() failed"},
    };
    for (const RecordCase& c : kCases)
    {
        AssertCapture capture;
        LoadedProject project("Bad", c.record);
        EXPECT_EQ(c.loaded, project.loaded) << c.name;
        if (c.assertText != nullptr)
            EXPECT_TRUE(HasAssert(capture, c.assertText)) << c.name;
        if (!c.loaded)
            EXPECT_EQ(0, project.asset.GetNumEvents()) << c.name;
    }
}

TEST(DesignerAssetTest, AnEventPlaysItsWaveThenCallsBackOnceAndCloses)
{
    LoopbackManager m;
    DatabaseScope   database;
    LoadedWave      chime("Chime", MakeRecord(MakeWav(0.1f), 0));
    database.Publish("Chime", &chime.asset, WavAsset::Type.Id);
    Image i(1);
    i.Group("fx", 1).Event("chime", 8, 0, {"Sounds\\Chime.wav"}).SubGroups(0);
    LoadedProject project("Fx", MakeDesignerRecord(i.bytes));
    ASSERT_EQ(1, project.loaded);

    // Static, so the lambda can reach it without a capture. It is reset by hand because its value
    // would carry over if the test ran again in the same process.
    static int s_Calls;
    s_Calls = 0;
    SoundParams params = EventParams("FX/Chime", 2);
    params.callbackFn = [](unsigned int, unsigned long) { ++s_Calls; };
    unsigned int h = m->PlaySound(&project.handle, &params);
    ASSERT_NE(0u, h);
    EXPECT_EQ(&m.Get(), Core::GetSoundManager());
    // The asset lists the channels that play its events. With one sound playing the head is that
    // channel, and it must be null again once the event has closed.
    EXPECT_EQ(project.asset.m_pHeadClientChannel, m->HandleToChannel(h));
    m.Render(2400);
    EXPECT_GT(m.Render(2400), 0.1f);
    // Two plays of 0.1 s each, then silence and the handle gone.
    for (int f = 0; f < 40 && m->IsSoundPlaying(h); ++f)
        m.Frame(0.01f);
    // The loop gives up after 40 steps of 0.01 s, twice the 0.2 s of sound, so an event that does
    // not end fails here instead of hanging the test.
    EXPECT_FALSE(m->IsSoundPlaying(h));
    EXPECT_EQ(1, s_Calls);
    EXPECT_EQ(nullptr, project.asset.m_pHeadClientChannel);
    EXPECT_LT(m.Render(2400), 0.001f);
}

TEST(DesignerAssetTest, StoppingByNameAndUnloadingCloseTheEventsChannels)
{
    LoopbackManager m;
    DatabaseScope   database;
    LoadedWave      hum("Hum", MakeRecord(MakeWav(0.2f), 0));
    database.Publish("Hum", &hum.asset, WavAsset::Type.Id);
    Image i(1);
    i.Group("amb", 2).Event("hum", 8, 0, {"Hum.wav"}).Event("buzz", 8, 0, {"Hum"}).SubGroups(0);
    std::unique_ptr<LoadedProject> project(new LoadedProject("Amb", MakeDesignerRecord(i.bytes)));
    ASSERT_EQ(1, project->loaded);
    SoundParams  hum1 = EventParams("amb/hum", 0), buzz = EventParams("amb/buzz", 0);
    unsigned int a = m->PlaySound(&project->handle, &hum1);
    unsigned int b = m->PlaySound(&project->handle, &hum1);
    unsigned int c = m->PlaySound(&project->handle, &buzz);
    ASSERT_TRUE(a != 0 && b != 0 && c != 0);
    m.Frame(0.05f);
    m->StopSoundEvent(&project->handle, "AMB/HUM"); // names compare with case
    EXPECT_TRUE(m->IsSoundPlaying(a));
    // One call must stop both instances of amb/hum, while buzz goes on although it plays the same
    // wave.
    m->StopSoundEvent(&project->handle, "amb/hum");
    EXPECT_FALSE(m->IsSoundPlaying(a));
    EXPECT_FALSE(m->IsSoundPlaying(b));
    EXPECT_TRUE(m->IsSoundPlaying(c));
    // Destroys the project while c is still playing. Its channel must be closed too: 128 free
    // channels means that none was kept.
    project.reset();
    EXPECT_FALSE(m->IsSoundPlaying(c));
    EXPECT_EQ(128u, m->GetNumFreeChannels());
    m.Frame(0.05f);
    EXPECT_LT(m.Render(2400), 0.001f);
}

TEST(DesignerAssetTest, AnEventStreamsItsWaveThroughASlotItGivesBack)
{
    LoopbackManager m;
    DatabaseScope   database;
    StreamedWave    music("Music", MakeWav(1.0f), 0);
    database.Publish("Music", &music.wave->asset, WavAsset::Type.Id);
    Image i(1);
    i.Group("music", 1).Event("theme", 8, 0, {"Music.ogg"}).SubGroups(0);
    LoadedProject project("Score", MakeDesignerRecord(i.bytes));
    SoundParams   params = EventParams("music/theme", 0);
    unsigned int  h = m->PlaySound(&project.handle, &params);
    ASSERT_NE(0u, h);
    // Six stream slots are free at rest, and the playing event holds one: 6 - 1 = 5.
    EXPECT_EQ(5u, m->GetNumFreeStreams());
    // The event asks again until the decoder thread has opened the stream.
    EXPECT_TRUE(m.TickUntil([&]() { return m->HandleToChannel(h)->designerData.bHasPlayedASound_Hack != 0; }));
    m.Render(2400);
    EXPECT_GT(m.Render(4800), 0.1f);
    // Stopping the event gives its sound back inside the kit's callback: the slot is abandoned
    // there and freed by the next tick.
    m->StopSound(h);
    EXPECT_LT(m.Render(4800), 0.001f);
    m->Tick(0.01f);
    EXPECT_EQ(6u, m->GetNumFreeStreams());
}

TEST(DesignerAssetTest, AnEventWhoseWaveIsMissingEndsSilently)
{
    LoopbackManager m;
    DatabaseScope   database;
    AssertCapture   capture;
    Image i(1);
    i.Group("fx", 1).Event("ghost", 8, 0, {"Sounds/Nowhere.wav"}).SubGroups(0);
    LoadedProject project("Fx", MakeDesignerRecord(i.bytes));
    SoundParams   params = EventParams("fx/ghost");
    unsigned int  h = m->PlaySound(&project.handle, &params);
    // A missing wave does not make PlaySound fail. The assert is raised during that call, and the
    // event then ends on the next frame and returns its channel.
    ASSERT_NE(0u, h);
    EXPECT_TRUE(HasAssert(capture, "Designer sound could not bind to wav asset \"Nowhere\" (not loaded)"));
    m.Frame(0.01f);
    EXPECT_FALSE(m->IsSoundPlaying(h));
    EXPECT_EQ(128u, m->GetNumFreeChannels());
}

TEST(DesignerAssetTest, ThreeDEventsFallOffThroughTheirEventsChannels)
{
    LoopbackManager m;
    DatabaseScope   database;
    LoadedWave      hum("Hum", MakeRecord(MakeWav(0.2f), 0));
    database.Publish("Hum", &hum.asset, WavAsset::Type.Id);
    Image i(1);
    i.Group("amb", 1).Event("hum", 0x10, 0, {"Hum.wav"}).SubGroups(0);
    LoadedProject project("Amb", MakeDesignerRecord(i.bytes));
    struct DistanceCase { float x; float factor; };
    // The near case must come first, because it records the level the others are scaled against.
    // The factors fit a straight fall from full at 10 to silence at 100: (100 - 55) / 90 = 0.5.
    const DistanceCase kCases[] = {{5.0f, 1.0f}, {55.0f, 0.5f}, {150.0f, 0.0f}};
    float full = 0.0f;
    for (const DistanceCase& c : kCases)
    {
        SoundParams params = EventParams("amb/hum", 0);
        params.pos = Vector(0.0f, 0.0f, -c.x, 1.0f); // straight ahead: both ears alike
        unsigned int h = m->PlaySound(&project.handle, &params);
        ASSERT_NE(0u, h);
        // EventParams sets no 3D flag, so it has to come from the event's mode 0x10.
        EXPECT_EQ(1, m->HandleToChannel(h)->soundParams.is3D);
        m.Frame(0.02f);
        float level = m.Render(4800);
        if (c.factor == 1.0f)
            full = level;
        else
            EXPECT_NEAR(c.factor * full, level, 0.02f) << c.x;
        m->StopSound(h);
    }
    // Without this check a silent device would pass, since 0.5 * 0 equals the measured 0.
    EXPECT_GT(full, 0.1f);
}
