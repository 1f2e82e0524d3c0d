/*
 * Checks how wave records load, how equal names share one set of data, how the language picks a
 * voice, and how malformed records are turned away. MakeRecord wraps a body in a record,
 * LoadedWave loads it under a name, and its asset and handle are then queried or played through a
 * LoopbackManager. Shared data is counted by name, so the order in which waves are created and
 * released matters, and the tests read the count between steps.
 */
#include "Engine/Audio/WavAsset.h"

#include "Tests/Engine/Audio/SoundTestKit.h"
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

using namespace SoundTest;

namespace
{
// Restores English whatever a test sets.
// The game root's language decides which voice variants load.
struct LanguageScope : LanguageGameEntity
{
    explicit LanguageScope(int language) : LanguageGameEntity((Language)language) {}
};
}

TEST(WavAssetTest, PrefixPicksTheLanguagesThatLoad)
{
    struct PrefixCase { const char* name; int language; bool loads; };
    // FR_, DE_, ES_ and IT_ load in their own language, 1 to 4. EN_ loads in 0 and also in 5, but
    // not in 1 or 4. The match is exact: "en_X" and "EN" without its underscore count as names
    // with no prefix and load in language 1, as "Boom" does in 2.
    const PrefixCase kCases[] = {
        {"FR_X", 1, true},  {"FR_X", 0, false}, {"DE_X", 2, true},  {"DE_X", 1, false}, {"ES_X", 3, true},
        {"IT_X", 4, true},  {"IT_X", 3, false}, {"EN_X", 0, true},  {"EN_X", 1, false}, {"EN_X", 4, false},
        {"EN_X", 5, true},  {"FR_X", 5, false}, {"en_X", 1, true},  {"Boom", 2, true},  {"EN", 1, true}};
    for (const PrefixCase& c : kCases)
        EXPECT_EQ(c.loads, WavAsset::ShouldLoadBasedOnLanguage(c.name, c.language)) << c.name << " " << c.language;
}

TEST(WavAssetTest, SameNameSharesOneDataUntilTheLastUnload)
{
    LoopbackManager m;
    std::vector<unsigned char> record = MakeRecord(MakeWav(0.1f), 0);
    // Three spellings, "Boom", "BOOM" and "boom", reach the same entry, so the lookup ignores
    // case. The count goes 2, 1, then -1: a name with no entry reports -1, not 0.
    auto first = std::make_unique<LoadedWave>("Boom", record);
    auto second = std::make_unique<LoadedWave>("BOOM", record);
    ASSERT_NE(nullptr, first->asset.GetWavData());
    EXPECT_EQ(first->asset.GetWavData(), second->asset.GetWavData());
    EXPECT_EQ(2, WavAsset::GetSharedRefCount("boom"));
    // Played through the second wave's handle, so the sound must survive the release of the first.
    unsigned int h = m->PlaySound(&second->handle, nullptr);
    first.reset();
    EXPECT_EQ(1, WavAsset::GetSharedRefCount("Boom"));
    EXPECT_TRUE(m->IsSoundPlaying(h));
    second.reset();
    EXPECT_EQ(-1, WavAsset::GetSharedRefCount("Boom"));
    EXPECT_FALSE(m->IsSoundPlaying(h)); // the last unload closes the channels that play it
}

TEST(WavAssetTest, EnglishVoiceTakesOverTheCurrentLanguage)
{
    LoopbackManager m;
    // The language must be set before the waves load, since it decides at load time that FR_Hello
    // gets data and EN_Hello does not.
    LanguageScope   french(WavAsset::Language_French);
    std::vector<unsigned char> record = MakeRecord(MakeWav(0.1f), 0);
    auto fr = std::make_unique<LoadedWave>("FR_Hello", record);
    auto en = std::make_unique<LoadedWave>("EN_Hello", record);
    auto enOnly = std::make_unique<LoadedWave>("EN_Bye", record);
    ASSERT_NE(nullptr, fr->asset.GetWavData());
    EXPECT_EQ(nullptr, en->asset.GetWavData());
    // Bind runs after all three waves are loaded, so FR_Hello can be found. EN_Hello takes its
    // data and raises the count from 1 to 2; EN_Bye has no French counterpart, stays without data,
    // and PlaySound returns 0 for it.
    en->asset.Bind();
    enOnly->asset.Bind();
    EXPECT_EQ(fr->asset.GetWavData(), en->asset.GetWavData());
    EXPECT_EQ(2, WavAsset::GetSharedRefCount("FR_Hello"));
    EXPECT_EQ(nullptr, enOnly->asset.GetWavData());
    EXPECT_EQ(0u, m->PlaySound(&enOnly->handle, nullptr));
    EXPECT_NE(0u, m->PlaySound(&en->handle, nullptr));
    // The bound English wave holds a reference of its own, so the entry goes only when both waves
    // are released.
    fr.reset();
    en.reset();
    EXPECT_EQ(-1, WavAsset::GetSharedRefCount("FR_Hello"));
}

TEST(WavAssetTest, HostileRecordsAreRefused)
{
    LoopbackManager m;
    AssertCapture   capture;
    std::vector<unsigned char> wav = MakeWav(0.1f);
    // Six bytes are too few for the header. The next two records have a real body but declare a
    // wrong size: one byte more than there is, and, for a stream, 0x7FFFFFFF, the largest signed
    // 32-bit value.
    std::vector<unsigned char> truncatedHeader = {0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> oversize = MakeRecord(wav, 0, 0, (long)wav.size() + 1);
    std::vector<unsigned char> streamOversize = MakeRecord(wav, WavAssetHeader::Flag_Stream, 0, 0x7FFFFFFF);
    std::vector<unsigned char> notAudio = MakeRecord(std::vector<unsigned char>(64, 7), 0);
    LoadedWave a("A", truncatedHeader), b("B", oversize), c("C", streamOversize), d("D", notAudio);
    EXPECT_EQ(0, a.loaded);
    EXPECT_EQ(0, b.loaded);
    EXPECT_EQ(0, c.loaded);
    EXPECT_EQ(nullptr, b.asset.GetWavData());
    EXPECT_EQ(nullptr, c.asset.GetWavData());
    // A body the kit cannot read loads as data without sound: it plays nothing.
    EXPECT_EQ(0u, m->PlaySound(&d.handle, nullptr));
    // None of the refused waves, nor the failed play, may hold on to a channel.
    EXPECT_EQ(128u, m->GetNumFreeChannels());

    // A wrong version is reported but does not stop the load, so loaded is 1 here. All reports are
    // searched because the records above may have added their own.
    LoadedWave wrongVersion("V", MakeRecord(wav, 0, 3));
    EXPECT_EQ(1, wrongVersion.loaded);
    ASSERT_GE(capture.GetCount(), 1u);
    bool found = false;
    for (const CapturedAssert& r : capture.GetReports())
        found = found || r.message == "Invalid wav asset version 3, was expecting version 0";
    EXPECT_TRUE(found);
}

// The database unloads its packages after the sound manager has shut the kit down.
TEST(WavAssetTest, AWaveUnloadedAfterTheSoundManagerWentTouchesNoFreedSound)
{
    // Held by pointer so that the manager can go before the wave; as a plain local declared first
    // it would be destroyed after it.
    std::unique_ptr<LoopbackManager> m(new LoopbackManager);
    LoadedWave                       wave("Late", MakeRecord(MakeWav(0.1f), 0));
    ASSERT_EQ(1, wave.loaded);
    SoundParams params;
    EXPECT_NE(0u, (*m)->PlaySound(&wave.handle, &params));
    m.reset();
    // Shutting down the manager clears the sound pointer in the shared data. The wave's own
    // unload, at the end of the scope, then finds null instead of a released sound.
    EXPECT_EQ(nullptr, wave.asset.GetWavData()->m_pFModSound);
}
