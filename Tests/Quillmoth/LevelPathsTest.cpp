// AI paths follow their entity, the silk line shoots over its time and stops there, and mite swarms
// bite ever faster down to half a second and die on their last hit point.
#include "Quillmoth/Level/LevelPaths.h"

#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/IO/ICompression.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Entities/VolumeSceneFixture.h"
#include "Tools/bxml/TextXML.h"

#include <string.h>

#include <string>
#include <vector>

namespace
{
// Index 0 holds the AI player and index 1 the human one. PathPlayerOf creates each on first
// request and TearDown deletes both, so no player outlives its test.
Player*       s_pPathPlayers[2] = {};
EntityHandle* s_pMitePlayer = nullptr;

Player* PathPlayerOf(Entity* pCharacter)
{
    // Only the first four characters count: "hero" gives 1, while "ai", "from" and "to" give 0. A
    // test therefore picks the kind of player through the name it gives its character.
    int human = strncmp(pCharacter->GetName(), "hero", 4) == 0 ? 1 : 0;
    if (s_pPathPlayers[human] == nullptr)
    {
        s_pPathPlayers[human] = new Player;
        char name[] = "p";
        s_pPathPlayers[human]->Initialize(human ? PlayerHuman : PlayerAI, name);
    }
    return s_pPathPlayers[human];
}

EntityHandle* MitePlayer()
{
    return s_pMitePlayer;
}

class LevelPathsTest : public VolumeSceneFixture
{
protected:
    void SetUp() override
    {
        VolumeSceneFixture::SetUp();
        // SetUp runs before each test, but the static flag lasts for the whole process, so the
        // four entity types are registered a single time.
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            AIPathEntity::Register();
            SilkLineEntity::Register();
            MiteTuningEntity::Register();
            MiteEntity::Register();
        }
        TriggerEntity::SetPlayerOfCharacter(&PathPlayerOf);
        // The hook reads s_pMitePlayer when it is called, so a test can place its hero after SetUp
        // and assign the handle then.
        MiteEntity::SetPlayerOf(&MitePlayer);
    }
    void TearDown() override
    {
        MiteEntity::SetPlayerOf(nullptr);
        s_pMitePlayer = nullptr;
        VolumeSceneFixture::TearDown();
        for (Player*& pPlayer : s_pPathPlayers)
        {
            // Players are deleted only after the base fixture has torn down, and the slots are set
            // back to null so that PathPlayerOf creates new ones instead of returning a dangling
            // pointer.
            delete pPlayer;
            pPlayer = nullptr;
        }
    }
    // Places a tuning entity and then a mite that refers to it by entity ID, so the tuning has to
    // come first. Each mite gets its own tuning, and PostInitialize is called by hand once the
    // mite is placed.
    MiteEntity* Mite(const char* pName, float hp, float x = 0.0f)
    {
        MiteTuningEntityDesc tuning;
        tuning.m_HP = hp;
        tuning.m_Damage = 1.0f;
        tuning.m_DamageWaitTime = 2.0f;
        // Each bite shortens the wait by this fraction: 2.0 becomes 1.5, then 1.125.
        tuning.m_WaitTimeModifierPercentage = 0.25f;
        tuning.m_AttackDistance = 100.0f;
        tuning.m_ActivationDistance = 500.0f;
        tuning.m_SlowDownDistance = 500.0f;
        MiteTuningEntity* pTuning = Place(new MiteTuningEntity, &tuning, "MiteTuning");
        MiteEntityDesc    desc;
        desc.m_TuningObject = pTuning->GetEntityID();
        desc.m_WorldMatrix.SetTranslation(Vector(x, 0.0f, 0.0f, 1.0f));
        MiteEntity* pMite = Place(new MiteEntity, &desc, pName);
        pMite->PostInitialize(&desc);
        return pMite;
    }
};
} // namespace

TEST_F(LevelPathsTest, APathMovesWithItsEntityAndReadsZeroForMissingValues)
{
    AIPathEntityDesc desc;
    desc.m_Path.Initialize(6);
    // Integer division puts entries 0 to 2 at x 0 and entries 3 to 5 at x 100. Three entries make
    // up one path vertex, so GetVertex(1) reads 100.
    for (int i = 0; i < 6; ++i)
        desc.m_Path.GetVertexData()[i] = Vector((float)(i / 3) * 100.0f, 0.0f, 0.0f, 1.0f);
    AIPathEntity* pPath = Place(new AIPathEntity, &desc, "path");
    EXPECT_FLOAT_EQ(100.0f, pPath->GetPath()->GetVertex(1).GetX());
    EXPECT_FLOAT_EQ(0.0f, pPath->GetTetherDistance());
    pPath->Update();
    EXPECT_FLOAT_EQ(100.0f, pPath->GetPath()->GetVertex(1).GetX()) << "an update without a move keeps the path";
    Matrix moved = Math::IdentityMatrix;
    moved.SetTranslation(Vector(0.0f, 0.0f, 50.0f, 1.0f));
    pPath->SetProposedWorldMatrix(&moved);
    // Proposing a matrix alone leaves the path where it was; the vertices move by the 50 units in
    // z at the next Update.
    EXPECT_FLOAT_EQ(0.0f, pPath->GetPath()->GetVertex(1).GetZ());
    pPath->Update();
    EXPECT_FLOAT_EQ(50.0f, pPath->GetPath()->GetVertex(1).GetZ());
    EXPECT_FLOAT_EQ(100.0f, pPath->GetPath()->GetVertex(1).GetX());
}

TEST_F(LevelPathsTest, ASilkLineFiredForHalfASecondIsHalfwayAtAQuarterAndStopsAtTheEnd)
{
    DebugTesting::AssertCapture capture;
    SilkLineEntityDesc          desc;
    SilkLineEntity*             pLine = Place(new SilkLineEntity, &desc, "silk");
    TestCharacterEntity*        pFrom = Character("from", 0.0f, 0);
    TestCharacterEntity*        pTo = Character("to", 200.0f, 0);
    pLine->GetChannel()->Send("Fire", HandleOf(pLine), 0.5f, HandleOf(pFrom), (const char*)nullptr, HandleOf(pTo),
                              "NoSuchBone");
    // The first tick after firing does not advance the shot. After two ticks 0.25 of 0.5 seconds
    // has passed, which is fraction 0.5 and x 100 of 200; the third tick reaches the end.
    pLine->Tick(0.25f);
    pLine->Tick(0.25f);
    EXPECT_FLOAT_EQ(0.5f, pLine->GetLastFraction());
    EXPECT_NEAR(100.0f, pLine->GetHead().GetX(), 0.01f) << "a bone the end lacks uses the entity's position";
    pLine->Tick(0.25f);
    EXPECT_FLOAT_EQ(1.0f, pLine->GetLastFraction());
    EXPECT_EQ(0, pLine->GetState() & EntityState_Running) << "the shot's last tick pauses the line";

    // A long shot is never carried past its end.
    pLine->Fire(2.0f, HandleOf(pFrom), nullptr, HandleOf(pTo), nullptr);
    // Twelve ticks come to 3 seconds against a 2 second shot, so without a limit the fraction
    // would pass 1 and the head would overshoot x 200.
    for (int i = 0; i < 12; ++i)
        pLine->Tick(0.25f);
    EXPECT_FLOAT_EQ(1.0f, pLine->GetLastFraction());
    EXPECT_NEAR(200.0f, pLine->GetHead().GetX(), 0.01f);
}

TEST_F(LevelPathsTest, AMiteBitesAfterTwoSecondsAndThenEverQuickerDownToHalfASecond)
{
    // The stand-in hero's channel has no "ApplyDamage": each bite's event is reported, and the
    // bites are counted by the mite's own wait instead.
    DebugTesting::AssertCapture capture;
    // At 50 units the hero is already inside the attack distance of 100, so the timing measured is
    // that of the bites and not of an approach.
    TestCharacterEntity* pHero = Character("hero", 50.0f);
    s_pMitePlayer = HandleOf(pHero);
    MiteEntity* pMite = Mite("mites", 3.0f);
    std::vector<float> waits;
    float              firstBite = -1.0f;
    const float        dt = 0.01f;
    // 1200 ticks cover 12 seconds. The first six bites need about 6.6 (2 + 1.5 + 1.125 + 0.84 +
    // 0.63 + 0.5), which leaves ample room.
    for (int i = 0; i < 1200; ++i)
    {
        float before = pMite->GetDamageWaitTime();
        pMite->Tick(dt);
        // The wait counts down between bites, so a rise means that a bite has just reset it. The
        // value stored is the wait for the following bite, which is why the list starts at 1.5 and
        // not at 2.0.
        if (pMite->GetDamageWaitTime() > before)
        {
            if (firstBite < 0.0f)
                firstBite = (i + 1) * dt;
            waits.push_back(pMite->GetDamageWaitTime());
        }
    }
    EXPECT_EQ(HandleOf(pHero), pMite->GetTarget());
    EXPECT_NEAR(2.0f, firstBite, 0.02f);
    // Each value is three quarters of the one before, until 0.6328125 * 0.75 = 0.4746 falls below
    // the floor and 0.5 is used from then on.
    const float kExpected[] = {1.5f, 1.125f, 0.84375f, 0.6328125f, 0.5f, 0.5f};
    // This has to be fatal, because the loop below indexes the first six entries.
    ASSERT_GE(waits.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(kExpected[i], waits[i], 1e-4f) << "bite " << i + 1;
}

TEST_F(LevelPathsTest, EachAttackHitsOneMiteAndAMiteWithThreeHitPointsDiesOnTheThird)
{
    DebugTesting::AssertCapture capture;
    TestCharacterEntity*        pHero = Character("hero", 50.0f);
    TestCharacterEntity*        pAI = Character("ai", 50.0f);
    MiteEntity*                 pFirst = Mite("first", 3.0f);
    MiteEntity*                 pSecond = Mite("second", 3.0f);
    MiteEntity::OnAttack(HandleOf(pAI), 0, "", 0);
    EXPECT_FLOAT_EQ(3.0f, pFirst->GetHP()) << "only the human player's attacks count";
    for (int i = 0; i < 3; ++i)
        MiteEntity::OnAttack(HandleOf(pHero), 0, "", 0);
    EXPECT_FLOAT_EQ(0.0f, pFirst->GetHP());
    EXPECT_EQ(0, pFirst->IsEnabled());
    EXPECT_FLOAT_EQ(3.0f, pSecond->GetHP());
    // With the first mite disabled, the next attack passes to the second and takes one point, from
    // 3 to 2.
    MiteEntity::OnAttack(HandleOf(pHero), 0, "", 0);
    EXPECT_FLOAT_EQ(2.0f, pSecond->GetHP());
}

TEST_F(LevelPathsTest, AMiteWithoutTuningAssertsAndNeverMoves)
{
    DebugTesting::AssertCapture capture;
    TestCharacterEntity*        pHero = Character("hero", 50.0f);
    s_pMitePlayer = HandleOf(pHero);
    // The description names no tuning object, which PostInitialize reports with a single assert.
    MiteEntityDesc desc;
    MiteEntity*    pMite = Place(new MiteEntity, &desc, "lost");
    pMite->PostInitialize(&desc);
    EXPECT_EQ(1u, capture.GetCount());
    // Three seconds with a hero 50 units away would give a working mite time to set off.
    for (int i = 0; i < 30; ++i)
        pMite->Tick(0.1f);
    Vector at;
    pMite->GetProposedWorldMatrix()->GetTranslation(&at);
    EXPECT_FLOAT_EQ(0.0f, at.GetX());
}

TEST_F(LevelPathsTest, ABlockWithoutItsEntityPartIsRefusedByEveryPathAndMiteReader)
{
    DebugTesting::AssertCapture capture;
    XMLBuilder                  builder;
    std::string                 error;
    ASSERT_TRUE(TextXML::Parse("<_Object name=\"Element\" type=\"VX.Data.Level.MiteEntityData\">"
                               "<_Object:float name=\"HP\" type=\"System.Single\">3</_Object:float></_Object>",
                               "Mites", &builder, &error))
        << error;
    // The text is written out as binary XML and loaded again, since the reader takes its input in
    // that form.
    XMLTesting::ByteOutputStream out;
    ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    XMLTesting::ByteInputStream in(out.m_Bytes);
    XMLReader                   reader;
    ASSERT_TRUE(reader.LoadFromBXML(&in));
    AIPathEntityDesc     path;
    SilkLineEntityDesc   silk;
    MiteTuningEntityDesc tuning;
    MiteEntityDesc       mite;
    EntityDesc* const    kDescs[] = {&path, &silk, &tuning, &mite};
    for (EntityDesc* pDesc : kDescs)
    {
        // All four descriptions share one reader, so it is put back on the root tag to give each
        // the same starting point.
        reader.SetCurrentTag(reader.GetRootTag());
        EXPECT_EQ(0, pDesc->Populate(&reader));
    }
    // The block does carry an HP of 3, so a zero here shows that Populate gave up before storing
    // any field.
    EXPECT_FLOAT_EQ(0.0f, tuning.m_HP) << "nothing is taken from a refused block";
}
