/*
 * Checks the immediate half of the event system: typed events on a tree of named channels, the
 * handlers bound to them and the registry that holds the channels. A typical test registers an
 * event, binds handlers, sends, and compares the shared log g_Calls, emptied by SetUp, with the
 * expected order; Reports holds the error texts that refused calls leave. Signatures are compared
 * as text, so the first tests pin down their spelling. Several tests change the handler list or
 * the channel from inside a handler, and the last one unregisters a channel from a second thread
 * while a handler runs.
 */
#include "Tests/Engine/Events/EventTestFixture.h"
#include "Tests/Engine/Core/FunctionThread.h"

#include <string.h>
#include <unistd.h>

#include <atomic>

namespace
{
std::vector<std::string> g_Calls;

EntityHandle* Handle(long id)
{
    return reinterpret_cast<EntityHandle*>(id);
}

// OnHitTypeA and OnHitTypeB share one signature and differ only in their log prefix, so a test can
// see which of the two ran or was removed.
void OnHitTypeA(EntityHandle*, int damage)
{
    g_Calls.push_back("TypeA:" + std::to_string(damage));
}

void OnHitTypeB(EntityHandle*, int damage)
{
    g_Calls.push_back("TypeB:" + std::to_string(damage));
}

void OnNothing()
{
    g_Calls.push_back("Nothing");
}

// Takes char* where the Say event declares const char*. The two must count as different
// signatures, so adding const here would defeat the mismatch test.
void OnText(EntityHandle*, char*)
{
    g_Calls.push_back("Text");
}

struct Listener
{
    explicit Listener(const char* pName) : m_Name(pName) {}

    void OnHit(EntityHandle*, int damage) { g_Calls.push_back(m_Name + ":" + std::to_string(damage)); }
    void OnHandle(EntityHandle*) { g_Calls.push_back(m_Name); }
    // Keeps the pointer besides logging the text, so a test can tell a frame copy from the
    // caller's buffer by its address and read it again later.
    void OnText(EntityHandle*, const char* pText)
    {
        m_pLastText = pText;
        g_Calls.push_back(m_Name + ":" + pText);
    }

    std::string m_Name;
    const char* m_pLastText = nullptr;
};

// Removes the listed listeners' OnHandle from its channel when called.
struct Remover
{
    Remover(const char* pName, EventSystem::BaseChannel* pChannel) : m_Name(pName), m_pChannel(pChannel) {}

    // Logs first, then does its one-time work, with the unregistering last because the channel
    // must not be used after it. The Remover belongs to the test and not to the channel, so its
    // own fields stay valid when the channel goes.
    void OnHandle(EntityHandle* pHandle)
    {
        g_Calls.push_back(m_Name);
        for (Remover* pVictim : m_Victims)
            m_pChannel->RemoveHandler("Ping", pVictim, &Remover::OnHandle);
        // Emptied so that a later call does not remove the same handlers again, which would be
        // reported as no handler found.
        m_Victims.clear();
        if (m_ResendOnce)
        {
            m_ResendOnce = false;
            m_pChannel->Send("Ping", pHandle);
        }
        if (m_pUnregister != nullptr)
        {
            EventSystem::Instance()->UnregisterChannel(m_pUnregister);
            m_pUnregister = nullptr;
        }
    }

    std::string               m_Name;
    EventSystem::BaseChannel* m_pChannel;
    std::vector<Remover*>     m_Victims;
    bool                      m_ResendOnce = false;
    EventSystem::BaseChannel* m_pUnregister = nullptr;
};

class EventSystemTest : public EventTestFixture
{
protected:
    void SetUp() override
    {
        EventTestFixture::SetUp();
        g_Calls.clear();
    }
};
} // namespace

// Spacing counts: EntityHandle* has to come out with a space before the star, and one follows each
// comma. The last two rows show that a member function pointer loses its class name and that a
// proxy reports the text of its function type. This lets free and member functions bind to the
// same event.
TEST(EventSignatureTest, TextsSpellTheFunctionPointerType)
{
    struct Case
    {
        const char* pActual;
        const char* pExpected;
    };
    const Case cases[] = {
        {EventSignature<void (*)()>::Get(), "void (*)()"},
        {EventSignature<void (*)(AssetHandle*)>::Get(), "void (*)(AssetHandle *)"},
        {EventSignature<void (*)(EntityHandle*, float)>::Get(), "void (*)(EntityHandle *, float)"},
        {EventSignature<void (*)(EntityHandle*, const char*, int)>::Get(), "void (*)(EntityHandle *, const char *, int)"},
        {EventSignature<void (*)(EntityHandle*, char*)>::Get(), "void (*)(EntityHandle *, char *)"},
        {EventSignature<void (*)(CameraBehavior*, int, int, float)>::Get(), "void (*)(CameraBehavior *, int, int, float)"},
        {EventSignature<void (*)(unsigned long)>::Get(), "void (*)(unsigned long)"},
        {EventSignature<void (*)(EntityHandle*, Vector, float)>::Get(), "void (*)(EntityHandle *, Vector, float)"},
        {EventSignature<void (*)(EntityHandle*, Matrix*)>::Get(), "void (*)(EntityHandle *, Matrix *)"},
        {EventSignature<void (*)(AssetDesc)>::Get(), "void (*)(AssetDesc)"},
        {EventSignature<void (*)(EntityHandle*, EntityHandle*, bool, int)>::Get(),
         "void (*)(EntityHandle *, EntityHandle *, bool, int)"},
        {EventSignature<void (Listener::*)(EntityHandle*, int)>::Get(), "void (*)(EntityHandle *, int)"},
        {EventHandlerProxy<void (*)(EntityHandle*, int)>(&OnHitTypeA).GetSignature(), "void (*)(EntityHandle *, int)"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.pExpected, c.pActual);
}

// The payload vocabulary of the engine and the game: each type, written as C++, spells itself.
#define SIGNATURE_CASE(...) {EventSignature<__VA_ARGS__>::Get(), #__VA_ARGS__}

// The macro is variadic because the commas of a parameter list would otherwise split the type into
// several arguments. Each row is both the type and, through #, its expected text, so it has to be
// typed in the signature's exact layout: EntityHandle* without the space names the right type but
// fails the comparison.
TEST(EventSignatureTest, EveryDeclaredSignatureSpellsItsType)
{
    struct Case
    {
        const char* pActual;
        const char* pExpected;
    };
    const Case cases[] = {
        SIGNATURE_CASE(void (*)()),
        SIGNATURE_CASE(void (*)(AssetDesc)),
        SIGNATURE_CASE(void (*)(AssetHandle *)),
        SIGNATURE_CASE(void (*)(EntityHandle *)),
        SIGNATURE_CASE(void (*)(NetworkMessage *)),
        SIGNATURE_CASE(void (*)(const char *)),
        SIGNATURE_CASE(void (*)(float)),
        SIGNATURE_CASE(void (*)(int)),
        SIGNATURE_CASE(void (*)(unsigned long)),
        SIGNATURE_CASE(void (*)(EntityHandle *, Entity *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, Matrix *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, Vector)),
        SIGNATURE_CASE(void (*)(EntityHandle *, char *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int)),
        SIGNATURE_CASE(void (*)(int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, EntityHandle *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, Vector, Vector)),
        SIGNATURE_CASE(void (*)(EntityHandle *, Vector, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, const char *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int, AssetHandle *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int, const char *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int, float)),
        SIGNATURE_CASE(void (*)(RegionCamera *, EntityHandle *, EntityHandle *)),
        SIGNATURE_CASE(void (*)(CameraBehavior *, int, int, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, bool, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, float, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, const char *, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, float, const char *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, float, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int, const char *, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int, int, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, int, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, int, int, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, int, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, int, int, float, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, Projectile *, Vector, Vector, float, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, int, float, int, EntityHandle *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, const char *, int, int, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, EntityHandle *, const char *, EntityHandle *, const char *)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, int, int, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, Vector, Vector, float, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, float, int, int, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, float, int, int, int, float, float)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, Vector, Vector, float, float, int, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, EntityHandle *, int, float, const char *, int, const char *, int)),
        SIGNATURE_CASE(void (*)(EntityHandle *, int, int, const char *, float, EntityHandle *, const char *, const char *)),
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.pExpected, c.pActual);
}

// Hit is registered on the root only, yet handlers can be added on the channels below it. A send
// starts at its own channel and climbs: first the entity's handlers, then the type's. Within one
// channel the last added runs first, hence Entity2 before Entity1 and TypeB before TypeA. The
// later send on the type does not go down to the entity.
TEST_F(EventSystemTest, EntityHandlersRunBeforeTypeHandlersNewestFirst)
{
    // Names of the test's own: the engine's "EntityChannel" lives as long as the process once a type is registered.
    EventSystem::Channel* pRoot = MakeChannel("TestEntityChannel");
    EventSystem::Channel* pType = MakeChannel("TestScorpionEntityChannel", pRoot);
    EventSystem::Channel* pEntity = MakeChannel("TestScorpionEntityChannel_1", pType);
    ASSERT_NE(nullptr, pEntity);
    pRoot->RegisterEvent<EntityHandle*, int>("Hit");

    Listener first("Entity1"), second("Entity2");
    pType->AddHandler("Hit", &OnHitTypeA);
    pType->AddHandler("Hit", &OnHitTypeB);
    pEntity->AddHandler("Hit", &first, &Listener::OnHit);
    pEntity->AddHandler("Hit", &second, &Listener::OnHit);

    EXPECT_EQ(1, pEntity->Send("Hit", Handle(1), 7));
    EXPECT_EQ((std::vector<std::string>{"Entity2:7", "Entity1:7", "TypeB:7", "TypeA:7"}), g_Calls);

    g_Calls.clear();
    pType->Send("Hit", Handle(1), 3);
    EXPECT_EQ((std::vector<std::string>{"TypeB:3", "TypeA:3"}), g_Calls);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(EventSystemTest, ChildChannelSpawnsItsEventOnceAndFindNeverAdds)
{
    EventSystem::Channel* pRoot = MakeChannel("Root");
    EventSystem::Channel* pChild = MakeChannel("Root_Child", pRoot);
    pRoot->RegisterEvent<EntityHandle*>("Show");

    EventSystem::Event* pDeclared = pRoot->GetEvent("Show", 1);
    // Has to come before the child's GetEvent: until then the lookup climbs to the root's event
    // and adds none. Afterwards the same call finds the child's own event first.
    EXPECT_EQ(pDeclared, pChild->FindEventInHeirarchy("Show"));
    // Unlike the lookup, GetEvent does add: the child gets its own event with the declared
    // signature and the root's event as parent. Asking again returns the same object, so handlers
    // are not spread over two events.
    EventSystem::Event* pSpawned = pChild->GetEvent("Show", 1);
    ASSERT_NE(nullptr, pSpawned);
    EXPECT_NE(pDeclared, pSpawned);
    EXPECT_EQ(pDeclared, pSpawned->GetParentEvent());
    EXPECT_STREQ("void (*)(EntityHandle *)", pSpawned->GetSignature());
    EXPECT_EQ(pSpawned, pChild->GetEvent("Show", 1));
    EXPECT_EQ(pSpawned, pChild->FindEventInHeirarchy("Show"));

    // The second argument decides whether a missing event is reported; the result is null either
    // way.
    EXPECT_EQ(nullptr, pChild->GetEvent("Nope", 0));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(nullptr, pChild->GetEvent("Nope", 1));
    EXPECT_TRUE(Reported("Attempt to retrieve undefined event: \"Nope\""));
}

TEST_F(EventSystemTest, HandlerRemovingItselfAndTheNextOneMidDispatch)
{
    EventSystem::Channel* pChannel = MakeChannel("Removal");
    pChannel->RegisterEvent<EntityHandle*>("Ping");
    Remover c("C", pChannel), b("B", pChannel), a("A", pChannel);
    pChannel->AddHandler("Ping", &c, &Remover::OnHandle);
    pChannel->AddHandler("Ping", &b, &Remover::OnHandle);
    pChannel->AddHandler("Ping", &a, &Remover::OnHandle);
    // Handlers run newest first, so the order is A, B, C. A removes itself and B, the one due
    // next, while the dispatch stands on A. The dispatch has to go on with C, neither ending at
    // the removed entry nor calling B.
    a.m_Victims = {&a, &b};

    pChannel->Send("Ping", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"A", "C"}), g_Calls);

    g_Calls.clear();
    pChannel->Send("Ping", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"C"}), g_Calls);
    EXPECT_TRUE(Reports().empty());
}

// The nested send's removal must also move the outer dispatch past the removed handler.
TEST_F(EventSystemTest, NestedDispatchRemovingTheOuterNextHandler)
{
    struct Resender
    {
        EventSystem::BaseChannel* pChannel;
        Remover*                  pVictim;
        int                       calls;

        // The first call sends again from inside the handler and the second, nested one removes B.
        // Traced: outer A, nested A removes B, nested C, then the outer dispatch, which had B
        // next, goes to C. The log is A, A, C, C; an outer dispatch that still held B would call a
        // removed handler.
        void OnHandle(EntityHandle* pHandle)
        {
            g_Calls.push_back("A");
            if (++calls == 1)
                pChannel->Send("Ping", pHandle);
            else
                pChannel->RemoveHandler("Ping", pVictim, &Remover::OnHandle);
        }
    };
    EventSystem::Channel* pChannel = MakeChannel("Nested");
    pChannel->RegisterEvent<EntityHandle*>("Ping");
    Remover  c("C", pChannel), b("B", pChannel);
    Resender a = {pChannel, &b, 0};
    pChannel->AddHandler("Ping", &c, &Remover::OnHandle);
    pChannel->AddHandler("Ping", &b, &Remover::OnHandle);
    pChannel->AddHandler("Ping", &a, &Resender::OnHandle);

    pChannel->Send("Ping", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"A", "A", "C", "C"}), g_Calls);
    EXPECT_TRUE(Reports().empty());
}

// A handler kind that uses itself after its callback returns, as script handlers do.
class SelfUsingHandler : public EventHandler
{
public:
    typedef void (*Callback)(SelfUsingHandler* pSelf);

    SelfUsingHandler(Callback callback, bool* pDeleted) : m_Callback(callback), m_pDeleted(pDeleted), m_Calls(0)
    {
        // The event checks this text, so a handler written by hand has to set it; this one fits
        // events without arguments, such as Tick.
        m_pSig = EventSignature<void (*)()>::Get();
    }
    // The flag lies outside the handler, so it can still be read once the object is gone.
    ~SelfUsingHandler() override { *m_pDeleted = true; }

    // Counts after the callback on purpose: if removal freed the handler at once, m_Calls would be
    // written in freed memory.
    void Dispatch(ArgumentContainer_t*) override
    {
        m_Callback(this);
        ++m_Calls;
    }
    bool IsEqual(EventHandler* pHandler) const override { return pHandler == this; }

    Callback m_Callback;
    bool*    m_pDeleted;
    int      m_Calls;
};

TEST_F(EventSystemTest, HandlerRemovedDuringItsOwnCallIsFreedAfterTheDispatch)
{
    static EventSystem::Channel* s_pChannel;
    static bool                  s_DeletedDuringCall;
    static bool                  s_Deleted;
    s_pChannel = MakeChannel("SelfUse");
    s_pChannel->RegisterEvent("Tick");
    s_Deleted = false;
    // The lambda captures nothing, which lets it convert to the plain Callback pointer, and so the
    // channel and the flags are static. It removes the handler from within that handler's own
    // Dispatch and notes whether the destructor has run by then.
    SelfUsingHandler* pHandler = new SelfUsingHandler(
        [](SelfUsingHandler* pSelf) {
            s_pChannel->GetEvent("Tick", 1)->RemoveHandler(*pSelf, "Tick");
            s_DeletedDuringCall = s_Deleted;
        },
        &s_Deleted);
    // The event owns the handler from here on, so the test does not delete it. The destructor runs
    // once the dispatch in which it was removed has finished.
    s_pChannel->GetEvent("Tick", 1)->AddHandler(pHandler, "Tick");

    s_pChannel->Send("Tick");
    EXPECT_FALSE(s_DeletedDuringCall);
    EXPECT_TRUE(s_Deleted);
    // Returns 1 although no handler is left: the result says that the event accepted the send, not
    // that somebody received it.
    EXPECT_EQ(1, s_pChannel->Send("Tick"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(EventSystemTest, HandlerUnregisteringItsOwnChannelStopsTheDispatch)
{
    EventSystem::Channel* pChannel = MakeChannel("Doomed");
    pChannel->RegisterEvent<EntityHandle*>("Ping");
    Remover b("B", pChannel), a("A", pChannel);
    pChannel->AddHandler("Ping", &b, &Remover::OnHandle);
    pChannel->AddHandler("Ping", &a, &Remover::OnHandle);
    // A runs first and takes away the channel it is being called from. B was due next and was not
    // removed on its own, but must not run any more.
    a.m_pUnregister = pChannel;
    // Comes before the send, because the channel is gone once that returns. From then on the test
    // looks it up by name and leaves pChannel alone.
    ForgetChannel(pChannel);

    pChannel->Send("Ping", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"A"}), g_Calls);
    EXPECT_EQ(nullptr, EventSystem::Instance()->FindChannel("Doomed"));
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(Reports().empty());
}

// A second binding of the same object and method is reported but kept, so One is called twice per
// send. Each removal takes off one binding; the third finds none and is reported.
TEST_F(EventSystemTest, DuplicateHandlersAreReportedKeptAndRemovedNewestFirst)
{
    EventSystem::Channel* pChannel = MakeChannel("Dup");
    pChannel->RegisterEvent<EntityHandle*, int>("Hit");
    Listener one("One"), two("Two");
    pChannel->AddHandler("Hit", &one, &Listener::OnHit);
    pChannel->AddHandler("Hit", &one, &Listener::OnHit);
    EXPECT_TRUE(Reported("Duplicate handler added for event: \"Hit\"\nSignature: void (*)(EntityHandle *, int)"));
    pChannel->AddHandler("Hit", &two, &Listener::OnHit);

    pChannel->Send("Hit", Handle(1), 1);
    EXPECT_EQ((std::vector<std::string>{"Two:1", "One:1", "One:1"}), g_Calls);

    g_Calls.clear();
    pChannel->RemoveHandler("Hit", &one, &Listener::OnHit);
    pChannel->Send("Hit", Handle(1), 2);
    EXPECT_EQ((std::vector<std::string>{"Two:2", "One:2"}), g_Calls);

    g_Calls.clear();
    pChannel->RemoveHandler("Hit", &one, &Listener::OnHit);
    pChannel->Send("Hit", Handle(1), 3);
    EXPECT_EQ((std::vector<std::string>{"Two:3"}), g_Calls);

    Reports().clear();
    pChannel->RemoveHandler("Hit", &one, &Listener::OnHit);
    EXPECT_TRUE(Reported("Event::RemoveHandler\nNo handler found for event: \"Hit\""));
}

// A type-wide static handler can be taken off again, leaving the event's other handlers bound.
TEST_F(EventSystemTest, StaticHandlersAreRemovedByTheirFunction)
{
    EventSystem::Channel* pChannel = MakeChannel("Statics");
    pChannel->RegisterEvent<EntityHandle*, int>("Hit");
    Listener one("One");
    // Bound first, so it is last in the run order TypeB, One, TypeA. OnHitTypeB has the same
    // signature but another function, so the removal cannot match by signature alone.
    pChannel->AddHandler("Hit", &OnHitTypeA);
    pChannel->AddHandler("Hit", &one, &Listener::OnHit);
    pChannel->AddHandler("Hit", &OnHitTypeB);

    pChannel->RemoveHandler("Hit", &OnHitTypeA);
    pChannel->Send("Hit", Handle(1), 1);
    EXPECT_EQ((std::vector<std::string>{"TypeB:1", "One:1"}), g_Calls);
    EXPECT_TRUE(Reports().empty());

    pChannel->RemoveHandler("Hit", &OnHitTypeA);
    EXPECT_TRUE(Reported("Event::RemoveHandler\nNo handler found for event: \"Hit\""));
}

// The proxies a and m1 have the same signature text, so comparing texts is not enough. Free
// functions must be the same function; members need the same object and method. That makes m1
// equal to m1b, while m2 differs by its object and other by its method.
TEST_F(EventSystemTest, StaticAndMemberHandlersAreNeverEqual)
{
    typedef void (*Static)(EntityHandle*, int);
    typedef void (Listener::*Member)(EntityHandle*, int);
    Listener one("One"), two("Two");
    EventHandlerProxy<Static> a(&OnHitTypeA), a2(&OnHitTypeA), b(&OnHitTypeB);
    EventHandlerProxy<Member> m1(&one, &Listener::OnHit), m1b(&one, &Listener::OnHit), m2(&two, &Listener::OnHit);
    EventHandlerProxy<void (Listener::*)(EntityHandle*)> other(&one, &Listener::OnHandle);

    EXPECT_TRUE(a.IsEqual(&a2));
    EXPECT_FALSE(a.IsEqual(&b));
    EXPECT_FALSE(a.IsEqual(&m1));
    EXPECT_TRUE(m1.IsEqual(&m1b));
    EXPECT_FALSE(m1.IsEqual(&m2));
    EXPECT_FALSE(m1.IsEqual(&other));
}

TEST_F(EventSystemTest, CharPointerAgainstConstCharPointerIsAMismatch)
{
    EventSystem::Channel* pChannel = MakeChannel("Texts");
    pChannel->RegisterEvent<EntityHandle*, const char*>("Say");
    Listener listener("L");
    pChannel->AddHandler("Say", &listener, &Listener::OnText);

    pChannel->AddHandler("Say", &OnText);
    EXPECT_TRUE(Reported("BaseChannel::AddHandler (func)\nInvalid handler signature for event: \"Say\"\n"
                         "Event Sig: void (*)(EntityHandle *, const char *)\n"
                         "Function Sig: void (*)(EntityHandle *, char *)\nChannel: Texts"));

    Reports().clear();
    char text[] = "hello";
    // The signature is built from the types of the arguments, so the cast decides the match. C++
    // would convert char* to const char*, but the two texts differ and the send is refused with 0.
    EXPECT_EQ(0, pChannel->Send("Say", Handle(1), static_cast<char*>(text)));
    EXPECT_TRUE(Reported("strcmp( pEvent->GetSignature(), pSig ) == 0 | BaseChannel::Broadcast\n"
                         "Invalid handler signature for event: \"Say\"\nReceived Sig: void (*)(EntityHandle *, char *)\n"
                         "Expected Sig: void (*)(EntityHandle *, const char *)"));
    // Queue checks the signature when it is called, not at the flush, so nothing is stored and the
    // flush below has nothing to deliver.
    EXPECT_EQ(0, pChannel->Queue("Say", Handle(1), static_cast<char*>(text)));
    EXPECT_TRUE(Reported("Channel::QueuePendingEvent\nInvalid handler signature for event: \"Say\""));
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(g_Calls.empty());

    EXPECT_EQ(1, pChannel->Send("Say", Handle(1), "hello"));
    EXPECT_EQ((std::vector<std::string>{"L:hello"}), g_Calls);
}

TEST_F(EventSystemTest, WrongSignaturesAreReportedAndNotDelivered)
{
    EventSystem::Channel* pChannel = MakeChannel("Numbers");
    pChannel->RegisterEvent<EntityHandle*, int>("Hit");
    pChannel->AddHandler("Hit", &OnHitTypeA);

    // Numbers are not converted: 1.5f yields a float signature, which does not match the declared
    // int. A send without arguments yields void (*)() and is refused in the same way.
    EXPECT_EQ(0, pChannel->Send("Hit", Handle(1), 1.5f));
    EXPECT_TRUE(Reported("Received Sig: void (*)(EntityHandle *, float)"));
    EXPECT_EQ(0, pChannel->Send("Hit"));
    EXPECT_TRUE(Reported("Received Sig: void (*)()"));
    EXPECT_TRUE(g_Calls.empty());

    // The flush path checks each event it passes through as well.
    Reports().clear();
    // Calls the event directly, past the channel's own check, with null pointers in place of data.
    // The mismatch has to stop the dispatch before a handler reads an argument.
    EventSystem::Event::Broadcast(pChannel->GetEvent("Hit", 1), "void (*)(int)", nullptr, 0, nullptr);
    EXPECT_TRUE(Reported("!strcmp(pSig, m_pSig) | Event::Dispatch\nInvalid signature for event: \"Unknown\""));
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(EventSystemTest, UndefinedEventsAreReported)
{
    EventSystem::Channel* pChannel = MakeChannel("Empty");
    EXPECT_EQ(0, pChannel->Send("Missing", Handle(1)));
    EXPECT_TRUE(Reported("FALSE | BaseChannel::GetEvent\nAttempt to retrieve undefined event: \"Missing\""));

    Reports().clear();
    Listener listener("L");
    pChannel->AddHandler("Missing", &listener, &Listener::OnHandle);
    pChannel->AddHandler("Missing", &OnNothing);
    pChannel->RemoveHandler("Missing", &listener, &Listener::OnHandle);
    pChannel->RemoveHandler("Missing", &OnNothing);
    // Four calls leave two reports each: one from looking the event up and one from the add or
    // remove itself. The clear above keeps the report of the failed Send out of the count.
    ASSERT_EQ(8u, Reports().size());
    EXPECT_TRUE(Reported("BaseChannel::AddHandler (obj, func)\nAttempt to add handler for undefined event: \"Missing\""));
    EXPECT_TRUE(Reported("BaseChannel::AddHandler (func)\nAttempt to add handler for undefined event: \"Missing\""));
    EXPECT_TRUE(Reported("BaseChannel::RemoveHandler (obj, func)\nAttempt to remove handler for undefined event: \"Missing\""));
    EXPECT_TRUE(Reported("BaseChannel::RemoveHandler (func)\nAttempt to remove handler for undefined event: \"Missing\""));
}

TEST_F(EventSystemTest, RegisteringAnEventTwiceKeepsOneEvent)
{
    EventSystem::Channel* pRoot = MakeChannel("Twice");
    EventSystem::Channel* pChild = MakeChannel("Twice_Child", pRoot);
    pRoot->RegisterEvent<EntityHandle*>("Show");
    Listener listener("L");
    pRoot->AddHandler("Show", &listener, &Listener::OnHandle);
    EventSystem::Event* pFirst = pRoot->GetEvent("Show", 1);
    EventSystem::Event* pSpawned = pChild->GetEvent("Show", 1);

    // The first repeat has the same signature, the second another one; both leave the first event
    // in place. The child depends on that: its event points to the root's event as parent, and
    // replacing that object would leave the pointer dangling.
    pRoot->RegisterEvent<EntityHandle*>("Show");
    pRoot->RegisterEvent<int>("Show");
    EXPECT_TRUE(Reported("!m_Events.Exists( pName ) | BaseChannel::RegisterEventSig\nEvent already registered: \"Show\""));
    EXPECT_EQ(pFirst, pRoot->GetEvent("Show", 1));
    EXPECT_STREQ("void (*)(EntityHandle *)", pFirst->GetSignature());
    EXPECT_EQ(pFirst, pSpawned->GetParentEvent());

    // The child has no handler of its own, so the call can reach the root's listener only through
    // that parent link.
    pChild->Send("Show", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"L"}), g_Calls);
}

TEST_F(EventSystemTest, RegistryNamesAreUniqueAndFreedOnUnregister)
{
    EventSystem* pSystem = EventSystem::Instance();
    EventSystem::Channel* pFirst = MakeChannel("Unique");
    EXPECT_EQ(nullptr, pSystem->RegisterChannel("Unique", nullptr));
    EXPECT_TRUE(Reported("NULL | EventSystem::RegisterChannel\nEvent channel \"Unique\" already exists"));
    EXPECT_EQ(pFirst, pSystem->FindChannel("Unique"));
    EXPECT_EQ(pFirst, pSystem->GetChannel("Unique"));
    EXPECT_STREQ("Unique", pFirst->GetChannelName());

    pSystem->UnregisterChannel(pFirst);
    ForgetChannel(pFirst);
    EXPECT_EQ(nullptr, pSystem->FindChannel("Unique"));
    EventSystem::Channel* pSecond = MakeChannel("Unique");
    ASSERT_NE(nullptr, pSecond);

    // The old object is not the registered one any more: unregistering it again touches nothing.
    Reports().clear();
    // Both channels are named Unique, so the registry has to compare the object and not just the
    // name, or this call would take off pSecond.
    pSystem->UnregisterChannel(pFirst);
    EXPECT_TRUE(Reported("EventSystem::UnregisterChannel\nEvent channel \"Unique\" is not registered"));
    EXPECT_EQ(pSecond, pSystem->FindChannel("Unique"));
    pSystem->Flush();

    // GetChannel reports a name it cannot find, whereas FindChannel returns null without a report.
    EXPECT_EQ(nullptr, pSystem->GetChannel("Nowhere"));
    EXPECT_TRUE(Reported("EventSystem::GetChannel\nUnable to find event channel: \"Nowhere\""));
}

TEST_F(EventSystemTest, ArgumentlessEventsAndStringsAsFrameCopies)
{
    EventSystem::Channel* pChannel = MakeChannel("Plain");
    pChannel->RegisterEvent("Tick");
    pChannel->RegisterEvent<EntityHandle*, const char*>("Say");
    pChannel->AddHandler("Tick", &OnNothing);
    Listener listener("L");
    pChannel->AddHandler("Say", &listener, &Listener::OnText);

    EXPECT_STREQ("void (*)()", pChannel->GetEvent("Tick", 1)->GetSignature());
    EXPECT_EQ(1, pChannel->Send("Tick"));
    char text[] = "words";
    pChannel->Send("Say", Handle(2), static_cast<const char*>(text));
    EXPECT_EQ((std::vector<std::string>{"Nothing", "L:words"}), g_Calls);
    // The handler was given another address than the caller's buffer, so changing the buffer
    // leaves the text as it was. The kept pointer may still be read because no flush has run since
    // the send.
    EXPECT_NE(static_cast<const char*>(text), listener.m_pLastText);
    strcpy(text, "other");
    EXPECT_STREQ("words", listener.m_pLastText);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(EventSystemTest, HandlerAddedDuringDispatchWaitsForTheNextSend)
{
    static EventSystem::Channel* s_pChannel;
    static Listener              s_Late("Late");
    s_pChannel = MakeChannel("Growing");
    s_pChannel->RegisterEvent<EntityHandle*>("Ping");
    struct Adder
    {
        void OnHandle(EntityHandle*)
        {
            g_Calls.push_back("Adder");
            // New handlers run before older ones, so Late's turn is already over when Adder binds
            // it, and it is first called by the next send. m_Added keeps that send from binding it
            // twice.
            if (!m_Added)
                s_pChannel->AddHandler("Ping", &s_Late, &Listener::OnHandle);
            m_Added = true;
        }
        bool m_Added = false;
    } adder;
    s_pChannel->AddHandler("Ping", &adder, &Adder::OnHandle);

    s_pChannel->Send("Ping", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"Adder"}), g_Calls);
    g_Calls.clear();
    s_pChannel->Send("Ping", Handle(1));
    EXPECT_EQ((std::vector<std::string>{"Late", "Adder"}), g_Calls);
}

TEST_F(EventSystemTest, HandlersRunWithTheEngineHeapSelected)
{
    static Heap* s_pSeen;
    EventSystem::Channel* pChannel = MakeChannel("Heaps");
    pChannel->RegisterEvent("Tick");
    struct Probe
    {
        static void OnTick() { s_pSeen = MemoryManager::Instance()->GetCurrentHeap(); }
    };
    pChannel->AddHandler("Tick", &Probe::OnTick);
    Heap* pEngine = MemoryManager::Instance()->GetHeap("Engine");
    Heap* pOther = MemoryManager::Instance()->GetHeap("Debug");
    ASSERT_NE(nullptr, pOther);

    // Selected after the setup, so the other heap is current only around the send. The dispatch
    // has to switch to Engine for the handler and put the caller's heap back afterwards; the two
    // checks below cover one half each.
    AllocationScope scope(pOther);
    s_pSeen = nullptr;
    pChannel->Send("Tick");
    EXPECT_EQ(pEngine, s_pSeen);
    EXPECT_EQ(pOther, MemoryManager::Instance()->GetCurrentHeap());
}

namespace
{
// A handler that, while its event's lock is held, waits until another thread is inside the
// unregistration of the handler's own channel and then looks a channel or an event up.
std::atomic<int>          s_InHandler{0};
std::atomic<int>          s_UnregisterStarted{0};
EventSystem::BaseChannel* s_pRaceChannel = nullptr;
// 0 makes the handler look up a channel, which needs the registry's lock; another value makes it
// look up an event on the channel being unregistered, which needs that channel's lock.
int                       s_RaceLookup = 0;
void OnRaceStep()
{
    s_InHandler = 1;
    while (!s_UnregisterStarted)
        Thread::Sleep(1);
    // Long enough for the other thread to block on this event's lock inside the unregistration.
    Thread::Sleep(100);
    // The results are ignored, and no RaceBystander channel is registered here: the lookup is made
    // for the lock it takes.
    if (s_RaceLookup == 0)
        EventSystem::Instance()->FindChannel("RaceBystander");
    else
        s_pRaceChannel->GetEvent("Other", 0);
}
} // namespace

// Unregistering a channel takes the registry's and the channel's locks and then each event's lock;
// a running handler holds its event's lock and may look channels and events up. Neither waits for
// the other for good.
TEST_F(EventSystemTest, UnregisteringWhileAHandlerLooksUpDoesNotDeadlock)
{
    struct Case
    {
        const char* pLookup;
        int         lookup;
    };
    const Case cases[] = {{"a channel", 0}, {"an event of the channel", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pLookup);
        // Registered directly rather than through MakeChannel, because the second thread
        // unregisters it and each case needs a new one.
        EventSystem::Channel* pChannel = EventSystem::Instance()->RegisterChannel("Race", nullptr);
        ASSERT_NE(nullptr, pChannel);
        pChannel->RegisterEvent<>("Step");
        pChannel->RegisterEvent<>("Other");
        pChannel->AddHandler("Step", &OnRaceStep);
        s_pRaceChannel = pChannel;
        s_RaceLookup = c.lookup;
        // A flag left at 1 by the first case would let both waits pass at once, and the threads
        // might no longer overlap.
        s_InHandler = 0;
        s_UnregisterStarted = 0;

        // Engine threads allocate inside a scope of their own.
        FunctionThread sender([&] {
            AllocationScope scope("Engine", "Test");
            pChannel->Send("Step");
        });
        FunctionThread unregisterer([&] {
            AllocationScope scope("Engine", "Test");
            // Holds the unregistration back until the handler runs. Traced: the sender sets
            // s_InHandler and waits, this thread sets s_UnregisterStarted and enters
            // UnregisterChannel, and the handler sleeps 100 ms before its lookup.
            while (!s_InHandler)
                Thread::Sleep(1);
            s_UnregisterStarted = 1;
            EventSystem::Instance()->UnregisterChannel(pChannel);
        });
        sender.Start(0);
        unregisterer.Start(0);
        // Allows at least ten seconds, 10,000 waits of 1 ms, against the handler's pause of 100
        // ms. Waiting without a limit would hang the whole run on a deadlock instead of failing
        // the test.
        for (int waited = 0; waited < 10000 && !(sender.IsDone() && unregisterer.IsDone()); ++waited)
            Thread::Sleep(1);
        if (!sender.IsDone() || !unregisterer.IsDone())
        {
            // Both threads hold a lock the other waits for: nothing after this could run.
            ADD_FAILURE() << "the sender and the unregistering thread deadlocked";
            // _exit does not flush stdio buffers, so the failure text has to be written out first.
            // An ordinary return would destroy the two thread objects while their threads are
            // still blocked.
            fflush(stdout);
            _exit(1);
        }
        EventSystem::Instance()->Flush();
        EXPECT_EQ(nullptr, EventSystem::Instance()->FindChannel("Race"));
        EXPECT_TRUE(Reports().empty());
    }
}
