// The video entity on the fixture movie: "Play" and "Stop" with the names they report, the end of a
// movie, a movie that cannot be opened, and the system-message pause.
#include "Tests/Host/Bink/BinkTestDisc.h"

#include "Engine/Audio/VideoEntity.h"
#include "Engine/Data/Registry.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"

#include <string>
#include <vector>

using namespace BinkTest;

namespace
{
// Keeps each event as "Played:name" or "Stopped:name" in arrival order, so one comparison of the
// vector checks the kind, the name, the order and the count together. The text is copied into a
// std::string, so pName need not outlive the call.
struct Listener
{
    std::vector<std::string> heard;
    void OnPlayed(EntityHandle*, char* pName) { heard.push_back(std::string("Played:") + pName); }
    void OnStopped(EntityHandle*, char* pName) { heard.push_back(std::string("Stopped:") + pName); }
};

class VideoEntityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before the clock and the volume handle are set, yet gtest still
        // runs TearDown. That is why m_pVolume starts null and is tested before it is freed.
        if (!m_Disc.HasFixture())
            GTEST_SKIP() << "the fixture movie is not on this machine";
        VideoEntity::Register();
        // With the fake clock installed, movie time passes only as a test adds to
        // FakeClock::Time(). TearDown takes the clock out again so that later tests do not inherit
        // it.
        BinkHostSetClock(&FakeClock::Now);
        m_pVolume = Registry::Instance()->AllocHandle("Shared_Game_Data\\Options", "SoundVolume");
        m_pVolume->SetValue(0.5f);
    }
    void TearDown() override
    {
        BinkHostSetClock(nullptr);
        if (m_pVolume != nullptr)
            Registry::Instance()->FreeHandle(m_pVolume);
    }

    // The entity joins SceneAsset here because HandleOf looks it up there by its ID. The handlers
    // go on after Initialize, so the listener is not told of anything sent before that. The caller
    // must hand the entity to Destroy, as TearDown does not delete it.
    VideoEntity* Make(const char* pName, int dynamic, int looping)
    {
        VideoEntity*    pEntity = new VideoEntity;
        VideoEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, pName);
        desc.m_DynamicPlayback = dynamic;
        desc.m_Looping = looping;
        pEntity->Initialize(&desc);
        SceneAsset::AddEntity(pEntity);
        pEntity->GetChannel()->AddHandler("Played", &m_Listener, &Listener::OnPlayed);
        pEntity->GetChannel()->AddHandler("Stopped", &m_Listener, &Listener::OnStopped);
        return pEntity;
    }
    // Undoes Make: the handlers come off while the entity still has its channel, and the entity
    // leaves SceneAsset before the delete so that no entry for it is left behind.
    void Destroy(VideoEntity* pEntity)
    {
        pEntity->GetChannel()->RemoveHandler("Played", &m_Listener, &Listener::OnPlayed);
        pEntity->GetChannel()->RemoveHandler("Stopped", &m_Listener, &Listener::OnStopped);
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }
    static EntityHandle* HandleOf(Entity* pEntity) { return SceneAsset::GetEntityHandle(pEntity->GetEntityID()); }

    Disc            m_Disc;
    Listener        m_Listener;
    RegistryHandle* m_pVolume = nullptr;
};
} // namespace

TEST_F(VideoEntityTest, PlayWithoutANamePlaysTheLevelsMovieAndItsEndSendsStopped)
{
    VideoEntity* pVideo = Make("Sample.bik", 1, 0);
    EXPECT_FLOAT_EQ(pVideo->GetPlayer().GetVolume(), 0.5f);
    // An empty name selects the descriptor's movie. The player's path gets the "Videos/" prefix
    // while the entity's own config keeps the bare name, which is also the name the events report.
    pVideo->GetChannel()->Send("Play", HandleOf(pVideo), "");
    EXPECT_STREQ(pVideo->GetPlayer().GetConfig().m_Path, "Videos/Sample.bik");
    EXPECT_STREQ(pVideo->GetConfig().m_Path, "Sample.bik");
    EXPECT_EQ(pVideo->IsEnabled(), 1);
    EventSystem::Instance()->Flush();
    EXPECT_EQ(m_Listener.heard, std::vector<std::string>{"Played:Sample.bik"});
    // At most 900 steps of 1/60 s, or 15 seconds of movie time; the loop leaves early once the
    // movie closes, and the limit keeps a movie that never ends from hanging the test. Tick and
    // the clock must advance together.
    for (int i = 0; i < 60 * 15 && pVideo->GetPlayer().IsMovieOpened(); ++i)
    {
        pVideo->Tick(1.0f / 60.0f);
        FakeClock::Time() += 1.0 / 60.0;
    }
    EXPECT_EQ(pVideo->GetPlayer().IsMovieOpened(), 0); // dynamic playback releases the movie
    EXPECT_EQ(pVideo->IsEnabled(), 0);
    EventSystem::Instance()->Flush();
    EXPECT_EQ(m_Listener.heard, (std::vector<std::string>{"Played:Sample.bik", "Stopped:Sample.bik"}));
    Destroy(pVideo);
}

TEST_F(VideoEntityTest, AMovieThatCannotBeOpenedStillEndsWithStopped)
{
    VideoEntity* pVideo = Make("Sample.bik", 1, 0);
    // A given name replaces the descriptor's and is used as it stands, with no extension added.
    // Both events carry the requested name, and they arrive without a single Tick, so a script
    // waiting for "Stopped" is not left hanging.
    pVideo->GetChannel()->Send("Play", HandleOf(pVideo), "Intro");
    EXPECT_STREQ(pVideo->GetPlayer().GetConfig().m_Path, "Videos/Intro");
    EventSystem::Instance()->Flush();
    EXPECT_EQ(m_Listener.heard, (std::vector<std::string>{"Played:Intro", "Stopped:Intro"}));
    Destroy(pVideo);
}

TEST_F(VideoEntityTest, ALoopingMovieRunsUntilStopAndHoldsDuringASystemMessage)
{
    // With dynamic playback off, the movie is already open before Play, unlike in the tests above.
    VideoEntity* pVideo = Make("Sample.bik", 0, 1);
    ASSERT_EQ(pVideo->GetPlayer().IsMovieOpened(), 1); // opened at initialisation
    pVideo->Play("");
    // 780 steps make 13 seconds. PauseTick drives the movie here, and a frame count above kFrames
    // with the movie still open shows that it carried on instead of ending.
    for (int i = 0; i < 60 * 13; ++i)
    {
        pVideo->PauseTick(1.0f / 60.0f);
        FakeClock::Time() += 1.0 / 60.0;
    }
    EXPECT_EQ(pVideo->GetPlayer().IsMovieOpened(), 1);
    unsigned frames = pVideo->GetPlayer().GetNumFramesDecompressed();
    EXPECT_GT(frames, kFrames);

    SceneManager::Instance()->Pause(1, 0, 1);
    EXPECT_EQ(pVideo->GetPlayer().GetBink()->Paused, 1u); // the system pause holds every movie
    // Half a second passes on the clock while the entity is ticked; the frame count must still
    // equal the value saved before the pause.
    for (int i = 0; i < 30; ++i)
    {
        pVideo->Tick(1.0f / 60.0f);
        FakeClock::Time() += 1.0 / 60.0;
    }
    EXPECT_EQ(pVideo->GetPlayer().GetNumFramesDecompressed(), frames);
    SceneManager::Instance()->Pause(0, 0, 1);
    EXPECT_EQ(pVideo->GetPlayer().GetBink()->Paused, 0u);

    // Delivers what Play queued and drops it, so that the last comparison sees the event from
    // "Stop" alone. The entity is disabled at once, before the flush that delivers that event.
    EventSystem::Instance()->Flush();
    m_Listener.heard.clear();
    pVideo->GetChannel()->Send("Stop", HandleOf(pVideo));
    EXPECT_EQ(pVideo->IsEnabled(), 0);
    EventSystem::Instance()->Flush();
    EXPECT_EQ(m_Listener.heard, std::vector<std::string>{"Stopped:Sample.bik"});
    Destroy(pVideo);
}
