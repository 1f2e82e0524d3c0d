/*
 * Puts entities, identifiers, handles, the type registry and scene loading through their rules
 * against the live engine singletons. Most scene tests spawn recording entities, drive them by
 * channel events or scene ticks, and read back a journal of the calls those entities received.
 * Expected engine reports are caught by an AssertCapture whose block encloses the calls that
 * should report. The handle hash, the type registrar and the root entity belong to the whole
 * program, so a test that empties or adds to them has to think of the tests that run after it.
 */
#include "Tests/Engine/Entities/SceneTestSupport.h"

#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/LevelInfoEntity.h"
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

using namespace scenetest;

namespace
{
// The text is assigned over a default-made identifier, so whatever follows a short text's
// terminator comes from the zero guid. The raw-byte comparisons below depend on that.
EntityID Id(const char* pText)
{
    EntityID id;
    id = pText;
    return id;
}

class EntityTest : public SceneFixture
{
};

// A root made and destroyed inside a test; the program's own root stays the instance.
class TestGameEntityForLifetime : public TestGameEntity
{
};

// Records the "CustomEvent" notifications it hears.
struct CustomListener
{
    // One entry for each notification: entity name, event name and user data joined by colons, as
    // in "state:Opened:7".
    std::vector<std::string> heard;
    // The name is read through the handle, so the sending entity must still be bound when the
    // event is delivered.
    void OnCustomEvent(EntityHandle* pHandle, const char* pName, int userData)
    {
        heard.push_back(std::string(pHandle->m_pEntity->GetName()) + ":" + pName + ":" + std::to_string(userData));
    }
};
} // namespace

TEST(EntityIDTest, TheEmptyIdentifierIsTheZeroGuidAndEqualityTakesTheRawBytes)
{
    EntityID id;
    EXPECT_STREQ("00000000-0000-0000-0000-000000000000", id.ToString());
    EXPECT_TRUE(id == EntityID::m_Empty);
    EXPECT_EQ(1, id.IsEmpty());
    // An identifier read as an empty text is not the empty identifier.
    EXPECT_FALSE(Id("") == EntityID::m_Empty);

    // Short texts over the empty identifier keep equal tails: equal; over different tails: not.
    EntityID a = Id("Door"), b = Id("Door");
    EXPECT_EQ(1, a.Compare(b));
    EntityID c = Id("DoorFrame");
    // Writes "Door" and its terminator over the first five bytes and leaves "rame" behind them,
    // where a still holds characters of the zero guid.
    c = "Door";
    EXPECT_EQ(0, a.Compare(c)) << "bytes after the terminator count";
    EXPECT_STREQ("Door", c.ToString());
    // Unequal identifiers may share a hash. The reverse, equal identifiers with different hashes,
    // would break lookups.
    EXPECT_EQ(EntityIDHash<EntityID>::Hash(&a), EntityIDHash<EntityID>::Hash(&c)) << "the hash takes the text only";
}

TEST(EntityIDTest, CodeMadeIdentifiersCountFromOneAndNeverRepeat)
{
    // The root entity is made before main and took the run's first identifier.
    ASSERT_NE(nullptr, GameEntity::Instance());
    EXPECT_STREQ("DynamicEntity 1", GameEntity::Instance()->GetHandle()->GetEntityID().ToString());
    EntityID first = EntityID::Create();
    EntityID second = EntityID::Create();
    // Skips the prefix to reach the counter, so the test depends on code-made identifiers
    // beginning with exactly this text.
    int n1 = atoi(first.ToString() + strlen("DynamicEntity "));
    int n2 = atoi(second.ToString() + strlen("DynamicEntity "));
    EXPECT_EQ(n1 + 1, n2);
    // Rebuilding an identifier from its text must give the same raw bytes, so Create has to leave
    // the same tail behind the terminator as an assignment over a fresh identifier.
    EntityID same = Id(second.ToString());
    EXPECT_TRUE(same == second);
}

TEST(EntityIDTest, ATextLongerThanAGuidIsReportedAndCut)
{
    AssertCapture capture;
    // Forty characters go in and the first 36, the length of a guid text, are kept. The report
    // does not stop the assignment.
    EntityID id = Id("0123456789012345678901234567890123456789");
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Guid string is too long", capture.GetReports()[0].message);
    EXPECT_STREQ("012345678901234567890123456789012345", id.ToString());
}

TEST_F(EntityTest, HandlesExistBeforeTheirEntityAndTypedLookupsReportWhatIsWrong)
{
    EntityID      id = EntityID::Create();
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(id);
    EXPECT_EQ(pHandle, SceneAsset::GetEntityHandle(id));

    struct LookupCase
    {
        const char*                     name;
        // Asks for the entity to be bound before the lookup. No row unbinds it again, so rows that
        // need an unbound handle must come before the bound ones.
        bool                            bound;
        const EntityTypeDefinitionBase* pType;
        bool                            found;
        // Text that the single report must contain, or null when the lookup must stay silent.
        const char*                     report;
    };
    const LookupCase kCases[] = {
        {"unbound", false, &Entity::Type, false, "is not loaded. Caller: "},
        {"any entity", true, &Entity::Type, true, nullptr},
        {"own class", true, &RecordingEntity::Type, true, nullptr},
        {"wrong class", true, &MarkerEntity::Type, false, "Expected entity type of VX.Data.Level.MarkerEntityData"},
    };
    RecordingEntity entity;
    RecordingEntityDesc desc;
    // The entity takes the identifier whose handle was fetched above, so binding has to find that
    // handle again instead of making another.
    desc.m_EntityID = id;
    strcpy(desc.m_Name, "probe");
    entity.Initialize(&desc);
    for (const LookupCase& c : kCases)
    {
        if (c.bound && pHandle->m_pEntity == nullptr)
            EXPECT_EQ(pHandle, SceneAsset::AddEntity(&entity)) << "the handle fetched early is the one bound";
        // Capturing starts after the binding, so the count covers the reports of the lookup alone.
        AssertCapture capture;
        Entity* pFound = pHandle->GetEntity(*c.pType, "Caller.cpp", 12);
        EXPECT_EQ(c.found ? &entity : nullptr, pFound) << c.name;
        // Ends the test when the count is wrong, because the lines below read the first report by
        // index.
        ASSERT_EQ(c.report != nullptr ? 1u : 0u, capture.GetCount()) << c.name;
        if (c.report != nullptr)
        {
            EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find(c.report)) << c.name;
            EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("Caller.cpp:12")) << c.name;
        }
    }
    {
        AssertCapture capture;
        // A null handle is answered with null or 0 after a report, and the report carries the
        // caller's file and line just as for a real handle.
        EXPECT_EQ(nullptr, EntityHandle::Lookup(nullptr, Entity::Type, "Caller.cpp", 3));
        EXPECT_EQ(0, EntityHandle::IsEntityLoaded(nullptr, "Caller.cpp", 4));
        ASSERT_EQ(2u, capture.GetCount());
        EXPECT_EQ("Entity Handle is NULL. Caller: Caller.cpp:3", capture.GetReports()[0].message);
        EXPECT_EQ("IsEntityLoaded called on a NULL entity handle. Caller: Caller.cpp:4", capture.GetReports()[1].message);
    }
    entity.UnInitialize();
    SceneAsset::RemoveEntity(&entity);
    EXPECT_EQ(pHandle, SceneAsset::GetEntityHandle(id)) << "unbound, the handle stays";
}

TEST_F(EntityTest, FlushingFreesUnboundHandlesAndForgetsBoundOnes)
{
    RecordingEntity* pBound = Spawn("bound", 1.0f);
    EntityHandle*    pBoundHandle = HandleOf(pBound);
    EntityID         unboundId = EntityID::Create();
    // Leaves an unbound handle in the hash for the flush to free. Its pointer is not kept, since
    // it would dangle afterwards.
    SceneAsset::GetEntityHandle(unboundId);
    // Other bound handles of the program (the root's, the managers') are put back afterwards.
    std::vector<EntityHandle*> bound;
    SceneAsset::EntityHandleHash* pHash = SceneAsset::GetEntityHandleHash();
    // The walk has to come before the flush: afterwards the hash is empty and these handles could
    // no longer be reached through it.
    pHash->EnumReset();
    const EntityID* pKey = nullptr;
    EntityHandle*   pValue = nullptr;
    while (pHash->EnumNext(&pKey, &pValue))
        if (pValue->m_pEntity != nullptr && pValue != pBoundHandle)
            bound.push_back(pValue);
    // From here until the handles are added back, looking up one of these identifiers makes a new,
    // unbound handle instead of finding the old one.
    SceneAsset::FlushEntityHandles();
    EXPECT_EQ(0, pHash->GetSize());
    EXPECT_EQ(pBound, pBoundHandle->m_pEntity);
    EntityHandle* pFresh = SceneAsset::GetEntityHandle(pBound->GetEntityID());
    EXPECT_NE(pBoundHandle, pFresh);
    EXPECT_EQ(nullptr, pFresh->m_pEntity);
    // Put the old handle back so the entity leaves the scene and the registry as it came in.
    SceneAsset::GetEntityHandleHash()->Remove(&pFresh->m_EntityId, nullptr, nullptr);
    // Deleted only after it has left the hash, since the key given to the hash is a field inside
    // the handle.
    delete pFresh;
    SceneAsset::GetEntityHandleHash()->Add(&pBoundHandle->m_EntityId, pBoundHandle);
    for (EntityHandle* pHandle : bound)
        pHash->Add(&pHandle->m_EntityId, pHandle);
}

TEST(EntityTypeTest, TypeIdsFollowTheFixedListAndTheFactoryCreatesOnlyRegisteredNames)
{
    // The numbers are literal, so an entry inserted in the middle of the fixed list shifts the
    // later ids and fails here.
    EXPECT_EQ(2u, EntityTypeDefinitionBase::GetListedId("BlackWidowEntity"));
    EXPECT_EQ(49u, Entity::Type.Id);
    EXPECT_EQ(51u, MarkerEntity::Type.Id);
    EXPECT_EQ(90u, GameEntity::Type.Id);
    EXPECT_EQ(103u, EntityTypeDefinitionBase::GetListedId("TimeLineEntity"));
    EXPECT_STREQ("MarkerEntity", EntityTypeDefinitionBase::GetClassName(51));
    EXPECT_GT(RecordingEntity::Type.Id, 103u) << "classes outside the list come after it";

    // A registration outlasts the test that made it, so another test may already have registered
    // this class.
    if (!g_EntityTypeRegistrar.IsRegistered(MarkerEntity::Type.Name))
        MarkerEntity::Register();
    struct CreateCase { const char* name; bool creates; };
    // The refused names differ from the accepted one by the case of a letter, by being the base
    // entity's own data name, or by naming no type. A refusal gives null and exactly one report.
    const CreateCase kCases[] = {{"VX.Data.Level.MarkerEntityData", true},
                                 {"VX.Data.Level.markerEntityData", false},
                                 {"VX.Data.Level.EntityData", false},
                                 {"None", false}};
    for (const CreateCase& c : kCases)
    {
        AssertCapture capture;
        Entity* pEntity = CreateEntity(c.name);
        EXPECT_EQ(c.creates, pEntity != nullptr) << c.name;
        EXPECT_EQ(c.creates ? 0u : 1u, capture.GetCount()) << c.name;
        if (pEntity != nullptr)
        {
            EXPECT_EQ(1, pEntity->IsTypeOf(MarkerEntity::Type.Id));
            EXPECT_EQ(0, pEntity->IsTypeOf(Entity::Type.Id)) << "the base's id is answered by the lookup, not the class";
            EXPECT_STREQ("MarkerEntity", pEntity->GetTypeName());
        }
        // Deleting null does nothing, which covers the refused names. The created marker was never
        // initialised, so it needs no UnInitialize first.
        delete pEntity;
    }
    EXPECT_EQ(0, GameEntity::Instance()->IsTypeOf(Entity::Type.Id));
    EXPECT_EQ(1, GameEntity::Instance()->IsTypeOf(GameEntity::Type.Id));
}

TEST_F(EntityTest, TheFirstEntityOfATypeRegistersItsChannelUnderTheTypeChain)
{
    RecordingEntity* pEntity = Spawn("chan", 1.0f);
    std::string expected = std::string("EntityChannel_") + pEntity->GetEntityID().ToString();
    EXPECT_STREQ(expected.c_str(), pEntity->GetChannelName());
    EXPECT_EQ(pEntity->GetChannel(), EventSystem::Instance()->FindChannel(expected.c_str()));

    // The root's class channel hangs under the game entity's, which hangs under the root channel.
    GameEntity::Register();
    EXPECT_NE(nullptr, EventSystem::Instance()->FindChannel("GameEntityChannel"));
    // Compared by pointer: the channel found by its registered name must be the very one the root
    // holds, not a second channel of that name.
    EXPECT_EQ(GameEntity::Instance()->GetEntityTypeChannel()->GetChannel(),
              EventSystem::Instance()->FindChannel(GameEntity::Instance()->GetEntityTypeChannel()->GetEntityTypeName()));

    // The empty identifier gets no channel, after the report.
    RecordingEntity     nameless;
    RecordingEntityDesc desc;
    {
        AssertCapture capture;
        // The default descriptor has the empty identifier. Initialize reports it once and still
        // goes on, so the entity counts as initialised and UnInitialize is due afterwards.
        nameless.Initialize(&desc);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("EntityId is Empty in Descriptor for Entity: ", capture.GetReports()[0].message);
    }
    EXPECT_EQ(nullptr, nameless.GetChannel());
    nameless.UnInitialize();
    {
        AssertCapture capture;
        // The second call in a row is reported and does nothing worse, so the capture surrounds
        // this call and not the rightful one before it.
        nameless.UnInitialize();
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("Uninitialize entity already called", capture.GetReports()[0].message);
    }
}

TEST_F(EntityTest, StateOperationsChangeOnlyTheirFlagsAndTheBaseHandlersDriveThem)
{
    Entity::Register();
    // Registering again must not add a second set of base handlers; otherwise the one
    // SendCustomEvent below would be heard twice.
    Entity::Register();
    RecordingEntity* pEntity = Spawn("state", 1.0f);
    // Compares the whole state word, so a flag newly set or dropped at spawning fails here.
    EXPECT_EQ(EntityState_CanTick | EntityState_CanPauseTick | 28, pEntity->GetState());

    EventSystem::Channel* pChannel = pEntity->GetChannel();
    EntityHandle*         pMe = HandleOf(pEntity);
    // The event carries the wanted state as its argument, so "Enable" with 0 disables.
    pChannel->Send("Enable", pMe, 0);
    EXPECT_EQ(0, pEntity->IsEnabled());
    EXPECT_EQ(0, pEntity->IsVisible()) << "disabling hides";
    // Hidden explicitly, so the visibility expected after ForceActivate has to come from the
    // enabling itself.
    pEntity->Show(0);
    pChannel->Send("ForceActivate", pMe);
    EXPECT_EQ(1, pEntity->IsEnabled());
    EXPECT_EQ(1, pEntity->IsVisible()) << "enabling shows, whatever was hidden before";

    // Forced hiding is a flag of its own beside the visible state. Lifting it therefore needs no
    // memory of whether the entity was visible before.
    pEntity->ForceHide(1);
    EXPECT_EQ(1, pEntity->IsVisible());
    EXPECT_NE(0, pEntity->GetState() & EntityState_ForceHidden);
    pEntity->ForceHide(0);
    EXPECT_EQ(0, pEntity->GetState() & EntityState_ForceHidden);

    pEntity->Pause(1);
    EXPECT_EQ(0, pEntity->GetState() & EntityState_Running);
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_TRUE(Lines("tick").empty()) << "a paused entity is not ticked";
    pEntity->Pause(0);

    CustomListener listener;
    pChannel->AddHandler("CustomEvent", &listener, &CustomListener::OnCustomEvent);
    RecordingEntity* pOther = Spawn("other", 2.0f);
    // Sent on the other entity's channel, so the listener on this one must not hear "Nope".
    pOther->GetChannel()->Send("SendCustomEvent", HandleOf(pOther), "Nope", 1);
    // The base handler turns this into a "CustomEvent" on the same channel. Delivery is immediate:
    // the list is checked without a flush.
    pChannel->Send("SendCustomEvent", pMe, "Opened", 7);
    EXPECT_EQ(std::vector<std::string>{"state:Opened:7"}, listener.heard);
    // The listener is a local, so the channel must forget it before the test returns.
    pChannel->RemoveHandler("CustomEvent", &listener, &CustomListener::OnCustomEvent);
}

TEST_F(EntityTest, DeltaTransformIsAppliedInTheEntitysOwnFrameForTheExactKeyOnly)
{
    MarkerEntity marker;
    EntityDesc   desc;
    desc.m_EntityID = EntityID::Create();
    desc.m_WorldMatrix.SetTranslation(Vector(10.0f, 0.0f, 0.0f, 1.0f));
    marker.Initialize(&desc);
    Matrix delta(Math::IdentityMatrix);
    delta.SetTranslation(Vector(0.0f, 5.0f, 0.0f, 1.0f));
    // The lower-case key matches nothing and leaves y at 0; keys are compared with case.
    marker.SetDeltaValueMatrix("transform", &delta);
    Vector position;
    marker.GetProposedPosition(&position);
    EXPECT_EQ(0.0f, position.GetY());
    // With the exact key the delta (0, 5, 0) is added to the place (10, 0, 0), giving (10, 5, 0).
    marker.SetDeltaValueMatrix("Transform", &delta);
    marker.GetProposedPosition(&position);
    EXPECT_EQ(10.0f, position.GetX());
    EXPECT_EQ(5.0f, position.GetY());
    marker.UnInitialize();
}

TEST(EntityLifetimeTest, DeletingAnEntityStillBoundOrInitialisedIsReported)
{
    AssertCapture    capture;
    RecordingEntity* pEntity = new RecordingEntity;
    RecordingEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    pEntity->Initialize(&desc);
    EntityHandle* pHandle = SceneAsset::AddEntity(pEntity);
    // Deleted while both initialised and bound, which gives two reports: the missing UnInitialize
    // first, then the handle still bound.
    delete pEntity;
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("UnInitialize has not been called on this Entity, yet this Entity is being deleted!",
              capture.GetReports()[0].message);
    EXPECT_NE(std::string::npos, capture.GetReports()[1].message.find("is still loaded with an EntityHandle"));
    // The handle outlives the entity. It is cleared by hand so that no later lookup reaches the
    // deleted object.
    pHandle->m_pEntity = nullptr;
    // This test runs without the scene fixture, so it has to empty the journal its entity wrote
    // to.
    Journal().clear();
}

namespace
{
// An entity class whose level data nobody can describe: it gives no description.
class NoDescEntity : public Entity
{
    DECLARE_ENTITY_TYPE(NoDescEntity)
};
// The data type name given last is the one a scene document must carry for the factory to pick
// this class.
DEFINE_ENTITY_TYPE(NoDescEntity, "NoDescEntity", Entity, "VX.Data.Level.NoDescEntityData")
} // namespace

TEST_F(EntityTest, AnEntityWithoutADescriptionIsLeftOutOfItsScene)
{
    NoDescEntity::Type.Register();
    SceneAsset scene;
    Bytes      document = SceneDocument({{NoDescEntity::Type.Name, BaseBlock(Guid(201), 1, 1.0f, "mute", 0)},
                                    {"VX.Data.Level.RecordingEntityData", BaseBlock(Guid(202), 1, 1.0f, "heard", 0)}});
    XMLTesting::ByteInputStream in(document);
    {
        AssertCapture capture;
        // The element without a description is reported and leaves its slot null, and loading goes
        // on. The second element still lands in slot 1, so slots keep matching the order of the
        // document.
        scene.Load(&in);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("This function should be implemented in the derived class", capture.GetReports()[0].message);
    }
    EXPECT_EQ(nullptr, scene.GetEntity(0));
    ASSERT_NE(nullptr, scene.GetEntity(1));
    // The three steps that bring a loaded scene to life must all pass over the null slot. The
    // journal then shows the remaining entity initialised first and post-initialised after it was
    // added.
    scene.InitializeEntities();
    scene.AddEntitiesToScene();
    scene.PostInitializeEntities();
    EXPECT_EQ((std::vector<std::string>{"init heard", "post heard"}), Journal());
    scene.Unload();
    // The registrar is shared by the program, so the class defined for this test is taken out
    // again.
    g_EntityTypeRegistrar.Unregister(NoDescEntity::Type.Name);
}

TEST_F(EntityTest, UnbindingAnEntityStillInTheSceneTakesItOutOfTheScene)
{
    RecordingEntity* pEntity = Spawn("stray", 1.0f);
    EntityHandle*    pHandle = HandleOf(pEntity);
    {
        AssertCapture capture;
        // An entity should leave the scene before it is unbound. In the wrong order the call
        // reports it once and then does both, so the scene keeps no way to the entity.
        SceneAsset::RemoveEntity(pEntity);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("is still in the scene"));
    }
    EXPECT_EQ(nullptr, pHandle->m_pEntity);
    EXPECT_EQ(nullptr, SceneManager::Instance()->GetEntity(pEntity->GetEntityID()));
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_TRUE(Lines("tick").empty()) << "nothing is ticked through the unbound entity";
    pEntity->UnInitialize();
    delete pEntity;
    // The entity is already deleted, so the fixture must not find it in its list and take it down
    // again.
    m_Spawned.clear();
}

TEST_F(EntityTest, ThePausePassSkipsAnEntityRemovedEarlierInTheFrame)
{
    // Takes another entity out of the scene from inside its own pause tick, so the scene's
    // entities change while the pause pass is walking them.
    class Remover : public RecordingEntity
    {
    public:
        void PauseTick(float delta) override
        {
            RecordingEntity::PauseTick(delta);
            SceneManager::Instance()->RemoveEntity(m_pRemoveOnTick);
        }
    };
    Remover*            pRemover = new Remover;
    RecordingEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strcpy(desc.m_Name, "remover");
    // Order 1 comes before the victim's 2, so the removal happens in the same pass but ahead of
    // the victim's turn.
    desc.m_TickOrder = 1.0f;
    pRemover->Initialize(&desc);
    // The inner call binds the entity and returns its handle, which is what the scene manager
    // takes.
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pRemover));
    m_Spawned.push_back(pRemover);
    RecordingEntity* pVictim = Spawn("victim", 2.0f);
    pRemover->m_pRemoveOnTick = HandleOf(pVictim);

    // While the scene is paused, Tick calls PauseTick on the entities, which is the pass under
    // test.
    SceneManager::Instance()->Pause(1, 0, 0);
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_EQ(std::vector<std::string>{"pause remover"}, Lines("pause"));
    // Cleared so that no later tick removes anything through this handle.
    pRemover->m_pRemoveOnTick = nullptr;
}

TEST(GameEntityTest, TheRootUnbindsTheHandleOfItsConstructionAndItsLaterIdentifier)
{
    // Declared outside the block so that both handles can be examined once the root is gone;
    // handles outlive the entities bound to them.
    EntityHandle* pFirst = nullptr;
    EntityHandle* pLater = nullptr;
    {
        TestGameEntityForLifetime root;
        pFirst = root.GetHandle();
        EXPECT_EQ(&root, pFirst->m_pEntity);
        EntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        // The qualified call runs the base class's Initialize and gives the root a second
        // identifier, while the handle from its construction still points at it. The destructor
        // then has two handles to unbind.
        root.Entity::Initialize(&desc);
        pLater = SceneAsset::AddEntity(&root);
        EXPECT_NE(pFirst, pLater);
        root.Entity::UnInitialize();
    }
    EXPECT_EQ(nullptr, pFirst->m_pEntity) << "no handle is left bound to the destroyed root";
    EXPECT_EQ(nullptr, pLater->m_pEntity);
}

// The level info initialised last becomes the current one. Taking one down clears the current
// pointer only when it is the one going down, so first may leave after second has replaced it.
TEST(LevelInfoEntityTest, TakingDownAnOlderLevelInfoLeavesTheNewerCurrent)
{
    LevelInfoEntity first, second;
    EntityDesc      desc;
    desc.m_EntityID = EntityID::Create();
    first.Initialize(&desc);
    desc.m_EntityID = EntityID::Create();
    second.Initialize(&desc);
    EXPECT_EQ(&second, LevelInfoEntity::GetInstance());
    first.UnInitialize();
    EXPECT_EQ(&second, LevelInfoEntity::GetInstance());
    second.UnInitialize();
    EXPECT_EQ(nullptr, LevelInfoEntity::GetInstance());
}
