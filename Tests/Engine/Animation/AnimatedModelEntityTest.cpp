// Animated model entities from level data: playing a tree on a skinned model, pausing from the tree's
// events, ending and stopping with their notices, and the fallbacks without a tree.
#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Skeleton.h"

#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/ModelWriter.h"

using namespace treetest;

namespace
{
// Builds the smallest model that can be skinned: one triangle and a chain of three bones, named
// Bone00 to Bone02. The clip and the ragdoll tests rely on these names.
std::vector<uint8_t> SkinnedChain()
{
    ModelWriter::Model   model;
    ModelWriter::Surface s;
    s.vertices.resize(3);
    s.vertices[1].position[0] = 1.0f;
    s.vertices[2].position[1] = 1.0f;
    // Each vertex hangs on bone 0 with full weight, so the weights sum to one; bones 1 and 2 are
    // there for the skeleton and move no vertex.
    for (ModelWriter::Vertex& v : s.vertices)
        v.bones[0] = 0, v.weights[0] = 1.0f;
    s.indices = {0, 1, 2};
    model.surfaces.push_back(s);
    model.bones.resize(3);
    for (int b = 0; b < 3; ++b)
    {
        model.bones[b].name = "Bone0" + std::to_string(b);
        // Bone 0 gets parent -1, which makes it the root; bone 1 hangs on 0 and bone 2 on 1.
        model.bones[b].parent = b - 1;
    }
    std::string file, error;
    EXPECT_EQ(1, ModelWriter::Write(model, &file, &error)) << error;
    return std::vector<uint8_t>(file.begin(), file.end());
}

std::string Enum(const char* pName, const char* pValue)
{
    return std::string("<_Object name=\"") + pName + "\" type=\"System.Enum\"><Value>" + pValue + "</Value></_Object>";
}

std::string AssetRef(const char* pName, const char* pReference)
{
    return std::string("<_Object name=\"") + pName + "\" type=\"VX.Utility.IntermediateAsset\">" + pReference + "</_Object>";
}

// The entity's own keys, then its model part and its entity part.
XMLTesting::Bytes EntityDocument(const std::string& keys, const char* pId, const std::string& modelKeys = "")
{
    // Each base class is an object nested inside its derived class, so the place of a key matters:
    // keys lands in the animated model part and modelKeys in the model part, where a PhysicsAsset
    // belongs. The entity part carries the id, an identity matrix and the name Wuson, which the
    // report texts quote later.
    std::string text =
        std::string("<?xml version=\"1.0\"?>\n<Scene><_Object name=\"Element\" type=\"VX.Data.Level.AnimatedModelEntityData\">") +
        keys + "<_Object name=\"BaseClass\" type=\"VX.Data.Level.ModelEntityData\">" + AssetRef("ModelAsset", "Chain.model") +
        modelKeys + Enum("CameraFacing", "None") + Enum("CollisionLayer", "EnvironmentFixed") + Enum("RenderType", "Dynamic") +
        Enum("TraversableType", "Ground") +
        "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\"><_Object:entity name=\"Data\" type=\"System.Byte[]\">" +
        pId + " 1 10  1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1  0 Wuson</_Object:entity></_Object></_Object></_Object></Scene>\n";
    // The document is written as text for reading ease, then turned into binary XML because Spawn
    // loads it through LoadFromBXML.
    XMLBuilder  builder;
    std::string error;
    EXPECT_TRUE(TextXML::Parse(text, "level", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    EXPECT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return out.m_Bytes;
}

// What the channel handlers heard, in order of arrival. An event adds to events and
// playingWhenHeard, an ending adds to ends and events, so the lists do not share indices once a
// tree has ended.
struct Heard
{
    std::vector<std::string> events;
    std::vector<int>         ends;
    std::vector<int>         playingWhenHeard;
};
// Points to the running test's record between SetUp and TearDown, and is null outside them.
Heard* s_pHeard = nullptr;

// Counts the ends it is told of, as a game entity would.
class CountingEntity : public AnimatedModelEntity
{
public:
    // This virtual is called straight from the entity, while the AnimTreeEnded notice goes through
    // the event queue. Recording both lets a test tell the two moments apart.
    void ProcessAnimTreeEnded(int playedToEnd) override { m_Ends.push_back(playedToEnd); }
    std::vector<int> m_Ends;
};

// Sets up the model, a one-second clip and two trees, and listens on the channel of the entity
// type. Tests get entities from Spawn, which TearDown later destroys unless the test has taken
// them out of m_Live.
class AnimatedModelEntityTest : public TreeFixture
{
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        // The registrar is global and keeps its types from one test to the next, so a type is
        // registered just when it is not there yet.
        if (!g_AssetTypeRegistrar.IsRegistered(ModelAsset::Type.Id))
            ModelAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        ModelEntity::Register();
        AnimatedModelEntity::Register();
        // The model must sit in its handle before Spawn runs, since the level documents name
        // Chain.model.
        ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Model, SkinnedChain(), "Chain"));
        m_pModelHandle = m_pDatabase->GetAssetHandle("Chain", ModelAsset::Type.Id, 0);
        m_pModelHandle->SetAsset(&m_Model);
        AddClip("One", SkeletalClip(1.0f, 3, "Bone02"));
        AddTree("Once", Output(1) + Record("AnimNodeData", Clip("Animation", "One") + Int("LoopCount", 1)));
        // Same records as Once under another name, so that a test can tell by the handle alone
        // which tree an entity plays.
        AddTree("Other", Output(1) + Record("AnimNodeData", Clip("Animation", "One") + Int("LoopCount", 1)));
        s_pHeard = &m_Heard;
        EventSystem::Channel* pChannel = TEntityTypeChannel<AnimatedModelEntityChannel>::Instance()->GetChannel();
        pChannel->AddHandler("AnimTreeEvent", this, &AnimatedModelEntityTest::OnTreeEvent);
        pChannel->AddHandler("AnimTreeEnded", this, &AnimatedModelEntityTest::OnTreeEnded);
    }
    void TearDown() override
    {
        EventSystem::Channel* pChannel = TEntityTypeChannel<AnimatedModelEntityChannel>::Instance()->GetChannel();
        pChannel->RemoveHandler("AnimTreeEvent", this, &AnimatedModelEntityTest::OnTreeEvent);
        pChannel->RemoveHandler("AnimTreeEnded", this, &AnimatedModelEntityTest::OnTreeEnded);
        // Handlers are removed first, then the queue is emptied while the entities still exist, so
        // no queued notice is left that refers to a deleted entity or reaches a finished fixture.
        EventSystem::Instance()->Flush();
        for (Entity* pEntity : m_Live)
        {
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        // The assets are members of this fixture while the handles belong to the database, so the
        // handles are emptied before the database is torn down.
        for (AssetHandle* pHandle : m_TreeHandles)
            pHandle->SetAsset(nullptr);
        m_pModelHandle->SetAsset(nullptr);
        s_pHeard = nullptr;
        TreeFixture::TearDown();
    }
    void AddTree(const char* pName, const std::string& records)
    {
        // The asset is held by pointer so that its address, which the handle keeps, stays the same
        // when the vector grows.
        m_Trees.emplace_back(new AnimTreeAsset);
        ASSERT_TRUE(LoadTree(*m_Trees.back(), records));
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle(pName, AnimTreeAsset::Type.Id, 0);
        pHandle->SetAsset(m_Trees.back().get());
        m_TreeHandles.push_back(pHandle);
    }
    // Takes an entity the whole way from level data to life: document, binary reader, description,
    // then Initialize, entry in the scene and PostInitialize, in that order. The same description
    // serves both initialising calls.
    CountingEntity* Spawn(const std::string& keys, const std::string& modelKeys = "")
    {
        char id[40];
        // The id ends in the number of live entities plus 300, padded to twelve digits: the first
        // one ends in 000000000300. It stays unique as long as no entity is spawned after another
        // was taken out of m_Live. With its terminator it needs 37 of the 40 bytes.
        snprintf(id, sizeof(id), "0f8fad5b-d9cb-469f-a165-%012d", (int)m_Live.size() + 300);
        XMLTesting::ByteInputStream stream(EntityDocument(keys, id, modelKeys));
        EXPECT_TRUE(m_Reader.LoadFromBXML(&stream));
        m_Reader.SetCurrentTag(m_Reader.FindFirstChild(m_Reader.GetRootTag(), "_Object"));
        AnimatedModelEntityDesc desc;
        EXPECT_EQ(1, desc.Populate(&m_Reader));
        CountingEntity* pEntity = new CountingEntity;
        pEntity->Initialize(&desc);
        SceneAsset::AddEntity(pEntity);
        pEntity->PostInitialize(&desc);
        // From here m_Live owns the entity. A test that deletes one itself must take it out of the
        // list, or TearDown would delete it again.
        m_Live.push_back(pEntity);
        return pEntity;
    }
    // Gives the same handle that AddTree filled, so tests may compare it by address with the
    // entity's own.
    AssetHandle* Tree(const char* pName) { return m_pDatabase->GetAssetHandle(pName, AnimTreeAsset::Type.Id, 0); }

    void OnTreeEvent(EntityHandle* pHandle, const char* pName)
    {
        AnimatedModelEntity* pEntity = static_cast<AnimatedModelEntity*>(pHandle->GetEntity());
        s_pHeard->events.push_back(pName);
        // The state is read during delivery, not after the tick, which is what shows whether the
        // pause came before the event.
        s_pHeard->playingWhenHeard.push_back(pEntity->IsAnimTreePlaying());
    }
    void OnTreeEnded(EntityHandle*, const char* pName, int playedToEnd)
    {
        s_pHeard->ends.push_back(playedToEnd);
        s_pHeard->events.push_back(std::string("ended ") + pName);
    }

    Heard                                       m_Heard;
    ModelAsset                                  m_Model;
    AssetHandle*                                m_pModelHandle = nullptr;
    std::vector<std::unique_ptr<AnimTreeAsset>> m_Trees;
    std::vector<AssetHandle*>                   m_TreeHandles;
    std::vector<Entity*>                        m_Live;
    XMLReader                                   m_Reader;
};
} // namespace

TEST_F(AnimatedModelEntityTest, LevelDataStartsTheTreeWhenAskedTo)
{
    CountingEntity* pIdle = Spawn(AssetRef("AnimTreeAsset", "Once.animtree"));
    EXPECT_EQ(0, pIdle->IsAnimTreePlaying());
    EXPECT_EQ(Tree("Once"), pIdle->GetAnimTreeHandle());
    CountingEntity* pStarted = Spawn(AssetRef("AnimTreeAsset", "Once.animtree") +
                                     "<_Object:bool name=\"BeginAnimated\" type=\"System.Boolean\">true</_Object:bool>");
    EXPECT_EQ(1, pStarted->IsAnimTreePlaying());
    // The capture starts after the first two entities, so its count covers just the one that is
    // asked to begin animated without a tree.
    DebugTesting::AssertCapture capture;
    CountingEntity* pNoTree = Spawn("<_Object:bool name=\"BeginAnimated\" type=\"System.Boolean\">true</_Object:bool>");
    EXPECT_EQ(0, pNoTree->IsAnimTreePlaying());
    EXPECT_EQ(0u, capture.GetCount()) << "no tree named: idle without a report";
}

TEST_F(AnimatedModelEntityTest, TreeEventsNamedPausePauseTheEntityFirst)
{
    struct Case { const char* name; int pauses; };
    // The cases mark out the match: a longer name that begins with Pause counts, lower case
    // counts, and Paus is one letter short and lets the tree run on.
    const Case cases[] = {{"PauseForDialogue", 1}, {"pause", 1}, {"Paus", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears what the last case heard, so that index 0 is this case's event. Assigning in
        // place keeps s_pHeard valid.
        m_Heard = Heard();
        std::string tree = std::string("Events") + c.name;
        // The event node sits between the output and the clip: the output reads node 1, and the
        // event node reads node 2. The tick of 0.2 s below must be long enough to pass frame 3, or
        // no event arrives.
        AddTree(tree.c_str(), Output(1) + Record("EventNodeData", Int("EventFrame", 3) + Str("EventName", c.name) +
                                                                       Int("InputFrom", 2)) +
                                  Record("AnimNodeData", Clip("Animation", "One") + Int("LoopCount", 1)));
        CountingEntity* pEntity = Spawn("");
        pEntity->Play(Tree(tree.c_str()));
        pEntity->Tick(0.2f);
        ASSERT_EQ(1u, m_Heard.events.size());
        EXPECT_EQ(c.name, m_Heard.events[0]);
        EXPECT_EQ(c.pauses ? 0 : 1, m_Heard.playingWhenHeard[0]) << "paused before the event is sent";
        EXPECT_EQ(c.pauses ? 0 : 1, pEntity->IsAnimTreePlaying());
    }
}

TEST_F(AnimatedModelEntityTest, PlayResumesAPausedTreeWhateverItIsGiven)
{
    CountingEntity* pEntity = Spawn("");
    pEntity->Play(Tree("Once"));
    pEntity->Tick(0.25f);
    pEntity->Pause();
    // On a paused tree Play means resume and the handle passed in is ignored: Once goes on from
    // 0.25 s and Other does not start.
    pEntity->Play(Tree("Other"));
    EXPECT_EQ(1, pEntity->IsAnimTreePlaying());
    EXPECT_EQ(Tree("Once"), pEntity->GetAnimTreeHandle());
    EXPECT_NEAR(0.25f, pEntity->GetAnimTreeCurrentTime(), 1e-5f) << "the same tree, where it was";
}

TEST_F(AnimatedModelEntityTest, ATreeThatEndsInATickIsStoppedThereAndTheEndArrivesLater)
{
    CountingEntity* pEntity = Spawn("");
    pEntity->Play(Tree("Once"));
    pEntity->Tick(0.6f);
    pEntity->Update();
    // 0.6 + 0.6 = 1.2 s runs past the one-second clip, whose loop count of 1 lets it play once, so
    // the tree ends inside this second tick.
    pEntity->Tick(0.6f);
    EXPECT_EQ(std::vector<int>{1}, pEntity->m_Ends) << "told at once";
    EXPECT_EQ(nullptr, pEntity->GetAnimTree());
    EXPECT_TRUE(m_Heard.ends.empty()) << "the notice is queued";
    EventSystem::Instance()->Flush();
    EXPECT_EQ(std::vector<int>{1}, m_Heard.ends);
    EXPECT_EQ("ended Once", m_Heard.events.back());

    pEntity->Play(Tree("Once"));
    // Stops the entity by message instead of a direct call. The ending is told with 0 instead of
    // 1, and both the virtual and the queued notice must carry that value.
    EXPECT_EQ(1, pEntity->GetChannel()->Send("Stop", SceneAsset::GetEntityHandle(pEntity->GetEntityID())));
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<int>{1, 0}), m_Heard.ends) << "a stop did not play to the end";
    EXPECT_EQ((std::vector<int>{1, 0}), pEntity->m_Ends);
}

TEST_F(AnimatedModelEntityTest, ThePlayedPoseReachesTheModelsSkeleton)
{
    CountingEntity* pEntity = Spawn("");
    pEntity->Play(Tree("Once"));
    pEntity->Tick(0.5f);
    pEntity->Update();   // the pose is accepted
    // The first tick computes the pose and Update accepts it; this tick of zero length brings it
    // to the skeleton without moving the time, so the values still belong to 0.5 s.
    pEntity->Tick(0.0f);
    Vector root;
    pEntity->GetModel()->GetSkeleton()->GetBones()[0].GetTranslation(&root);
    EXPECT_NEAR(0.5f, root.vector.x, 1e-5f) << "the root half way along its one-second move";
    Matrix head = pEntity->GetBoneMatrix("Bone02");
    Vector at;
    head.GetTranslation(&at);
    // The root's 0.5 plus one unit for each of the two links down to Bone02 gives 2.5.
    EXPECT_NEAR(2.5f, at.vector.x, 1e-5f);
}

TEST_F(AnimatedModelEntityTest, QueriesWithoutATreeReportAndGiveTheirFallbacks)
{
    CountingEntity*             pEntity = Spawn("");
    // Opened after Spawn so that the reports counted below come from the queries alone.
    DebugTesting::AssertCapture capture;
    EXPECT_EQ(-1.0f, pEntity->GetAnimTreeDuration());
    EXPECT_EQ(-1.0f, pEntity->GetAnimTreeCurrentTime());
    Matrix delta;
    EXPECT_EQ(0, pEntity->GetAnimTreeDeltaFrame(0.0f, 1.0f, delta));
    EXPECT_EQ(-1, pEntity->GetAnimTreeInt("Speed"));
    EXPECT_EQ(nullptr, pEntity->GetAnimTreeString("Mood"));
    // A copy in call order: duration, time, delta frame, int, string. Entry 3 is thus the int
    // query, whose wording differs from that of the duration query.
    auto reports = capture.GetReports();
    ASSERT_EQ(5u, reports.size());
    EXPECT_EQ("AnimatedModelEntity::GetAnimTreeDuration - No AnimTree playing in : 'Wuson'", reports[0].message);
    EXPECT_EQ("No AnimTree playing in : Wuson", reports[3].message);
    // With a tree playing, a missing variable still gives -1, but the report now names the
    // variable and the tree.
    pEntity->Play(Tree("Once"));
    EXPECT_EQ(-1.0f, pEntity->GetAnimTreeFloat("Speed"));
    EXPECT_EQ("Could not find Float Variable: Speed\nIn AnimTree Once", capture.GetReports().back().message);
}

// The entity's body goes where the entity goes each tick, playing or idle (the entity is dynamic), so
// that what it stands in is where it is drawn; a plain body maps no bone of the model.
TEST_F(AnimatedModelEntityTest, ItsBodyFollowsTheEntityEveryTick)
{
    physicstest::SetPhysicsWorldSize(10000.0f);
    HavokManager::Instance()->InitWorld();
    if (!g_AssetTypeRegistrar.IsRegistered(PhysicsAsset::Type.Id))
        PhysicsAsset::Type.Register();
    {
        // The inner block makes the loaded physics go away before the world is shut down at the
        // end of the test.
        physicstest::LoadedPhysics physics(
            physicstest::Write(physicstest::OneBox("Block", 5.0f, hkpMotion::MOTION_KEYFRAMED, 1.0f)), "Block");
        ASSERT_TRUE(physics.loaded);
        AssetHandle* pPhysicsHandle = m_pDatabase->GetAssetHandle("Block", PhysicsAsset::Type.Id, 0);
        pPhysicsHandle->SetAsset(&physics.asset);
        CountingEntity* pEntity = Spawn("", AssetRef("PhysicsAsset", "Block.physics"));
        ASSERT_NE(nullptr, pEntity->GetPhysicsComponent());

        struct Case { float x; int play; };
        // Two places 65 units apart, so a body left where the first case put it fails the second.
        const Case kCases[] = {{40.0f, 0}, {-25.0f, 1}};
        for (const Case& c : kCases)
        {
            if (c.play)
            {
                Matrix there = physicstest::Translation(c.x, 0.0f, 0.0f);
                pEntity->GetModel()->SetWorldMatrix(there);
                pEntity->Play(Tree("Other"));
            }
            else
            {
                // The idle entity is moved by proposing a matrix, which the tick has to take up
                // before the body can follow; the playing case sets the model's matrix directly.
                Matrix there = physicstest::Translation(c.x, 0.0f, 0.0f);
                pEntity->SetProposedWorldMatrix(&there);
            }
            pEntity->Tick(0.1f);
            Matrix body;
            pEntity->GetPhysicsComponent()->GetPhysicsMatrix(&body);
            Vector at;
            body.GetTranslation(&at);
            EXPECT_NEAR(c.x, at.GetX(), 1e-3f) << (c.play ? "playing" : "idle");
        }
        // The asset and its body go by the name Block, yet the answer is no: a single rigid body
        // is not a bone.
        EXPECT_EQ(0, pEntity->HasPhysicsBone("Block"));
        EXPECT_EQ(nullptr, pEntity->GetModelBoneName("Block"));
        EXPECT_EQ(0, pEntity->HasPhysicsBone("Nothing"));

        // The entity has to die here, while its physics asset and the world still exist, so it
        // leaves m_Live first and TearDown does not touch it again.
        for (size_t i = 0; i < m_Live.size(); ++i)
            if (m_Live[i] == pEntity)
                m_Live.erase(m_Live.begin() + (long)i);
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
        // The asset lives inside the local physics object, so the handle is emptied before the
        // block ends.
        pPhysicsHandle->SetAsset(nullptr);
    }
    HavokManager::Instance()->UnInitWorld();
}

// A ragdoll of the entity's physics asset is driven after the played pose: it snaps when the tree
// starts and primes on the next tick; its bodies name the model bones they map to.
TEST_F(AnimatedModelEntityTest, ItsRagdollFollowsThePlayedPoseAndNamesItsBones)
{
    physicstest::SetPhysicsWorldSize(10000.0f);
    HavokManager::Instance()->InitWorld();
    if (!g_AssetTypeRegistrar.IsRegistered(PhysicsAsset::Type.Id))
        PhysicsAsset::Type.Register();
    {
        physicstest::LoadedPhysics physics(physicstest::Write(physicstest::Ragdoll(3)), "Chain3");
        ASSERT_TRUE(physics.loaded);
        AssetHandle* pPhysicsHandle = m_pDatabase->GetAssetHandle("Chain3", PhysicsAsset::Type.Id, 0);
        pPhysicsHandle->SetAsset(&physics.asset);
        CountingEntity* pEntity = Spawn("", AssetRef("PhysicsAsset", "Chain3.physics"));
        // A ragdoll asset must give the hierarchy component and not the plain one; the cast yields
        // null if it does not.
        RigidBodyHierarchyComponent* pRagdoll = dynamic_cast<RigidBodyHierarchyComponent*>(pEntity->GetPhysicsComponent());
        ASSERT_NE(nullptr, pRagdoll);

        EXPECT_EQ(1, pEntity->HasPhysicsBone("Bone1"));
        ASSERT_NE(nullptr, pEntity->GetModelBoneName("Bone1"));
        // Physics bodies and model bones are named differently, so the lookup has to go through
        // the mapping: Bone1 of the ragdoll drives Bone01 of the model.
        EXPECT_STREQ("Bone01", pEntity->GetModelBoneName("Bone1"));
        EXPECT_EQ(0, pEntity->HasPhysicsBone("Bone7"));

        pEntity->Play(Tree("Once"));
        EXPECT_EQ(0, pRagdoll->IsPrimed()) << "a new tree snaps the ragdoll";
        pEntity->Tick(0.1f);
        EXPECT_EQ(1, pRagdoll->IsPrimed()) << "the tick's pose reached the ragdoll";
        // Stopping clears the primed state as starting does, so the next pose is taken as a fresh
        // start and not as a movement from the last one.
        pEntity->Stop();
        EXPECT_EQ(0, pRagdoll->IsPrimed()) << "a stop snaps it again";

        for (size_t i = 0; i < m_Live.size(); ++i)
            if (m_Live[i] == pEntity)
                m_Live.erase(m_Live.begin() + (long)i);
        // As in the body test, the entity goes before the asset and the world it uses.
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
        pPhysicsHandle->SetAsset(nullptr);
    }
    HavokManager::Instance()->UnInitWorld();
}
