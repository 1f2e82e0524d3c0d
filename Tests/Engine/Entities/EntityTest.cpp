#include "Tests/Engine/Entities/SceneTestSupport.h"

#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

using namespace scenetest;

namespace
{
EntityID Id(const char* pText)
{
    EntityID id;
    id = pText;
    return id;
}

class EntityTest : public SceneFixture
{
};

// Records the "CustomEvent" notifications it hears.
struct CustomListener
{
    std::vector<std::string> heard;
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
    c = "Door";
    EXPECT_EQ(0, a.Compare(c)) << "bytes after the terminator count";
    EXPECT_STREQ("Door", c.ToString());
    EXPECT_EQ(EntityIDHash<EntityID>::Hash(&a), EntityIDHash<EntityID>::Hash(&c)) << "the hash takes the text only";
}

TEST(EntityIDTest, CodeMadeIdentifiersCountFromOneAndNeverRepeat)
{
    // The root entity is made before main and took the run's first identifier.
    ASSERT_NE(nullptr, GameEntity::Instance());
    EXPECT_STREQ("DynamicEntity 1", GameEntity::Instance()->GetHandle()->GetEntityID().ToString());
    EntityID first = EntityID::Create();
    EntityID second = EntityID::Create();
    int n1 = atoi(first.ToString() + strlen("DynamicEntity "));
    int n2 = atoi(second.ToString() + strlen("DynamicEntity "));
    EXPECT_EQ(n1 + 1, n2);
    EntityID same = Id(second.ToString());
    EXPECT_TRUE(same == second);
}

TEST(EntityIDTest, ATextLongerThanAGuidIsReportedAndCut)
{
    AssertCapture capture;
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
        bool                            bound;
        const EntityTypeDefinitionBase* pType;
        bool                            found;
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
    desc.m_EntityID = id;
    strcpy(desc.m_Name, "probe");
    entity.Initialize(&desc);
    for (const LookupCase& c : kCases)
    {
        if (c.bound && pHandle->m_pEntity == nullptr)
            EXPECT_EQ(pHandle, SceneAsset::AddEntity(&entity)) << "the handle fetched early is the one bound";
        AssertCapture capture;
        Entity* pFound = pHandle->GetEntity(*c.pType, "Caller.cpp", 12);
        EXPECT_EQ(c.found ? &entity : nullptr, pFound) << c.name;
        ASSERT_EQ(c.report != nullptr ? 1u : 0u, capture.GetCount()) << c.name;
        if (c.report != nullptr)
        {
            EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find(c.report)) << c.name;
            EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("Caller.cpp:12")) << c.name;
        }
    }
    {
        AssertCapture capture;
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
    SceneAsset::GetEntityHandle(unboundId);
    // Other bound handles of the program (the root's, the managers') are put back afterwards.
    std::vector<EntityHandle*> bound;
    SceneAsset::EntityHandleHash* pHash = SceneAsset::GetEntityHandleHash();
    pHash->EnumReset();
    const EntityID* pKey = nullptr;
    EntityHandle*   pValue = nullptr;
    while (pHash->EnumNext(&pKey, &pValue))
        if (pValue->m_pEntity != nullptr && pValue != pBoundHandle)
            bound.push_back(pValue);
    SceneAsset::FlushEntityHandles();
    EXPECT_EQ(0, pHash->GetSize());
    EXPECT_EQ(pBound, pBoundHandle->m_pEntity);
    EntityHandle* pFresh = SceneAsset::GetEntityHandle(pBound->GetEntityID());
    EXPECT_NE(pBoundHandle, pFresh);
    EXPECT_EQ(nullptr, pFresh->m_pEntity);
    // Put the old handle back so the entity leaves the scene and the registry as it came in.
    SceneAsset::GetEntityHandleHash()->Remove(&pFresh->m_EntityId, nullptr, nullptr);
    delete pFresh;
    SceneAsset::GetEntityHandleHash()->Add(&pBoundHandle->m_EntityId, pBoundHandle);
    for (EntityHandle* pHandle : bound)
        pHash->Add(&pHandle->m_EntityId, pHandle);
}

TEST(EntityTypeTest, TypeIdsFollowTheFixedListAndTheFactoryCreatesOnlyRegisteredNames)
{
    EXPECT_EQ(2u, EntityTypeDefinitionBase::GetListedId("BlackWidowEntity"));
    EXPECT_EQ(49u, Entity::Type.Id);
    EXPECT_EQ(51u, MarkerEntity::Type.Id);
    EXPECT_EQ(90u, GameEntity::Type.Id);
    EXPECT_EQ(103u, EntityTypeDefinitionBase::GetListedId("TimeLineEntity"));
    EXPECT_STREQ("MarkerEntity", EntityTypeDefinitionBase::GetClassName(51));
    EXPECT_GT(RecordingEntity::Type.Id, 103u) << "classes outside the list come after it";

    if (!g_EntityTypeRegistrar.IsRegistered(MarkerEntity::Type.Name))
        MarkerEntity::Register();
    struct CreateCase { const char* name; bool creates; };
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
    EXPECT_EQ(GameEntity::Instance()->GetEntityTypeChannel()->GetChannel(),
              EventSystem::Instance()->FindChannel(GameEntity::Instance()->GetEntityTypeChannel()->GetEntityTypeName()));

    // The empty identifier gets no channel, after the report.
    RecordingEntity     nameless;
    RecordingEntityDesc desc;
    {
        AssertCapture capture;
        nameless.Initialize(&desc);
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("EntityId is Empty in Descriptor for Entity: ", capture.GetReports()[0].message);
    }
    EXPECT_EQ(nullptr, nameless.GetChannel());
    nameless.UnInitialize();
    {
        AssertCapture capture;
        nameless.UnInitialize();
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("Uninitialize entity already called", capture.GetReports()[0].message);
    }
}

TEST_F(EntityTest, StateOperationsChangeOnlyTheirFlagsAndTheBaseHandlersDriveThem)
{
    static bool s_Registered = false;
    if (!s_Registered)
    {
        Entity::Register();
        s_Registered = true;
    }
    RecordingEntity* pEntity = Spawn("state", 1.0f);
    EXPECT_EQ(EntityState_CanTick | EntityState_CanPauseTick | 28, pEntity->GetState());

    EventSystem::Channel* pChannel = pEntity->GetChannel();
    EntityHandle*         pMe = HandleOf(pEntity);
    pChannel->Send("Enable", pMe, 0);
    EXPECT_EQ(0, pEntity->IsEnabled());
    EXPECT_EQ(0, pEntity->IsVisible()) << "disabling hides";
    pEntity->Show(0);
    pChannel->Send("ForceActivate", pMe);
    EXPECT_EQ(1, pEntity->IsEnabled());
    EXPECT_EQ(1, pEntity->IsVisible()) << "enabling shows, whatever was hidden before";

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
    pOther->GetChannel()->Send("SendCustomEvent", HandleOf(pOther), "Nope", 1);
    pChannel->Send("SendCustomEvent", pMe, "Opened", 7);
    EXPECT_EQ(std::vector<std::string>{"state:Opened:7"}, listener.heard);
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
    marker.SetDeltaValueMatrix("transform", &delta);
    Vector position;
    marker.GetProposedPosition(&position);
    EXPECT_EQ(0.0f, position.GetY());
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
    delete pEntity;
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("UnInitialize has not been called on this Entity, yet this Entity is being deleted!",
              capture.GetReports()[0].message);
    EXPECT_NE(std::string::npos, capture.GetReports()[1].message.find("is still loaded with an EntityHandle"));
    pHandle->m_pEntity = nullptr;
    Journal().clear();
}
