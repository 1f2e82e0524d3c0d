/*
 * Checks the deferred half of the event system: events queued on a channel become records in a
 * fixed-size buffer, and Flush delivers them. A typical test makes channels through the fixture,
 * registers events, binds handlers that note what they receive, queues, flushes and compares the
 * notes with the expected order. The tests share g_Delivered, which SetUp empties, and the one
 * EventSystem instance with its queue. Local handler structs reach their channel through function
 * statics, because their methods cannot use a test's automatic variables.
 */
#include "Tests/Engine/Events/EventTestFixture.h"

#include "Engine/Core/Profiler.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
std::vector<std::string> g_Delivered;

EntityHandle* Handle(long id)
{
    return reinterpret_cast<EntityHandle*>(id);
}

struct Recorder
{
    explicit Recorder(const char* pName) : m_Name(pName) {}

    void OnHandle(EntityHandle* pHandle) { g_Delivered.push_back(m_Name + ":" + std::to_string((long)pHandle)); }
    void OnValue(int value) { g_Delivered.push_back(m_Name + ":" + std::to_string(value)); }
    void OnText(EntityHandle*, const char* pText) { g_Delivered.push_back(m_Name + ":" + pText); }

    std::string m_Name;
};

class EventQueueTest : public EventTestFixture
{
protected:
    void SetUp() override
    {
        EventTestFixture::SetUp();
        g_Delivered.clear();
    }

    // Another thread takes and releases the queue lock; a lock left held by this thread hangs here.
    static bool QueueLockIsFree()
    {
        // The static's own address serves as an event pointer that no queued record holds, so the
        // removal matches nothing and the queue keeps its records. Static storage also lets the
        // lambda use it without a capture.
        static EventSystem::Event* s_pNeverQueued = reinterpret_cast<EventSystem::Event*>(&s_pNeverQueued);
        std::thread other([] { EventSystem::Instance()->RemoveEventFromQueue(s_pNeverQueued); });
        // There is no false result: with the lock still held the other thread blocks and join does
        // not return, so a failure shows as a hung test. A second thread is needed because a
        // recursive lock would let its owner in again.
        other.join();
        return true;
    }
};
} // namespace

// A record takes 12 bytes more than the requested size and must end below 10,240: 0 + 10,228 + 12
// is refused, while 10,227 ends at 10,239 and fits. With one 28-byte record queued first, 28 +
// 10,200 + 12 is again 10,240.
TEST_F(EventQueueTest, CapacityRefusesARecordEndingAtTheLastByte)
{
    EventSystem* pSystem = EventSystem::Instance();
    EventSystem::Channel* pChannel = MakeChannel("Capacity");
    pChannel->RegisterEvent<int>("Fill");
    EventSystem::Event* pEvent = pChannel->GetEvent("Fill", 1);

    struct Case
    {
        unsigned long usedBefore, bufSize;
        bool          accepted;
    };
    // The last size is 0x10000000F where unsigned long has 64 bits. Cut to 32 bits it would be 15
    // and seem to fit, so it has to be compared at full width.
    const Case cases[] = {
        {0, 10228, false}, // ends at 10,240
        {0, 10227, true},  // ends at 10,239
        {28, 10200, false},
        {28, 10199, true},
        {0, 0xFFFFFFFFul + 16, false},
    };
    for (const Case& c : cases)
    {
        pSystem->Flush();
        if (c.usedBefore != 0)
        {
            ASSERT_EQ(1, pChannel->Queue("Fill", 1));
        }
        char* pArea = pSystem->AddPendingEvent(pEvent, c.bufSize);
        EXPECT_EQ(c.accepted, pArea != nullptr) << c.usedBefore << " + " << c.bufSize;
        // A granted area comes back with the queue lock held, and the caller has to release it;
        // after a refusal there is nothing to release. The check below would otherwise wait for
        // this thread.
        if (pArea != nullptr)
            pSystem->ReleasePendingEventsLock();
        EXPECT_TRUE(QueueLockIsFree());
    }
    pSystem->Flush();
}

TEST_F(EventQueueTest, FullQueueDropsTheEventAndKeepsTheRest)
{
    EventSystem::Channel* pChannel = MakeChannel("Full");
    pChannel->RegisterEvent<int>("Count");
    Recorder recorder("R");
    pChannel->AddHandler("Count", &recorder, &Recorder::OnValue);

    // 28-byte records: 365 fit below 10,240 bytes.
    int accepted = 0;
    // The counter is also the payload, so the delivered values show which records were kept: 0 to
    // 364. They use 10,220 bytes; one more would end at 10,248, so Queue returns 0 and the loop
    // stops.
    while (pChannel->Queue("Count", accepted) == 1)
        ++accepted;
    EXPECT_EQ(365, accepted);
    EXPECT_TRUE(Reported("pBuffer | Channel::QueuePendingEvent\nEventSystem queue overflow, ignoring event: Count on channel: Full!"));
    EXPECT_TRUE(QueueLockIsFree());

    EventSystem::Instance()->Flush();
    ASSERT_EQ(365u, g_Delivered.size());
    EXPECT_EQ("R:0", g_Delivered.front());
    EXPECT_EQ("R:364", g_Delivered.back());

    g_Delivered.clear();
    EXPECT_EQ(1, pChannel->Queue("Count", 7));
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"R:7"}), g_Delivered);
}

TEST_F(EventQueueTest, UndefinedOrMismatchedQueueLeavesNoLockHeld)
{
    EventSystem::Channel* pChannel = MakeChannel("Strict");
    pChannel->RegisterEvent<int>("Count");

    EXPECT_EQ(0, pChannel->Queue("Missing", 1));
    EXPECT_TRUE(QueueLockIsFree());
    EXPECT_EQ(0, pChannel->Queue("Count", 1.0f));
    EXPECT_TRUE(QueueLockIsFree());

    EventArgs args(512);
    EXPECT_EQ(0, pChannel->QueuePendingEvent("Missing", &args, 0));
    EXPECT_TRUE(QueueLockIsFree());
}

// The channels are made as A, B, C but queued as B, A, C. Delivery channel by channel would start
// with A:2, so the expected log shows one order for the whole queue.
TEST_F(EventQueueTest, DeliveredInQueueOrderAcrossChannels)
{
    EventSystem::Channel* pA = MakeChannel("A");
    EventSystem::Channel* pB = MakeChannel("B");
    EventSystem::Channel* pC = MakeChannel("C");
    Recorder a("A"), b("B"), c("C");
    for (auto pair : {std::make_pair(pA, &a), std::make_pair(pB, &b), std::make_pair(pC, &c)})
    {
        pair.first->RegisterEvent<EntityHandle*>("Ping");
        pair.first->AddHandler("Ping", pair.second, &Recorder::OnHandle);
    }

    pB->Queue("Ping", Handle(1));
    pA->Queue("Ping", Handle(2));
    pC->Queue("Ping", Handle(3));
    EXPECT_TRUE(g_Delivered.empty());
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"B:1", "A:2", "C:3"}), g_Delivered);

    g_Delivered.clear();
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(g_Delivered.empty());
}

TEST_F(EventQueueTest, QueuedDuringFlushArrivesNextFrameWithItsString)
{
    static EventSystem::Channel* s_pChannel;
    s_pChannel = MakeChannel("Relay");
    s_pChannel->RegisterEvent<EntityHandle*>("Ping");
    s_pChannel->RegisterEvent<EntityHandle*, const char*>("Pong");
    struct Relay
    {
        void OnPing(EntityHandle* pHandle)
        {
            char text[16];
            strcpy(text, "reply");
            s_pChannel->Queue("Pong", pHandle, static_cast<const char*>(text));
            // Overwriting the buffer right after Queue shows that the event carries its own copy;
            // a stored pointer would not deliver "reply".
            strcpy(text, "gone!");
        }
    } relay;
    Recorder recorder("R");
    s_pChannel->AddHandler("Ping", &relay, &Relay::OnPing);
    s_pChannel->AddHandler("Pong", &recorder, &Recorder::OnText);

    s_pChannel->Queue("Ping", Handle(1));
    // Runs OnPing, which queues Pong while the flush is under way. Pong waits for the following
    // flush, so handlers that requeue cannot keep one flush going without end.
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(g_Delivered.empty());
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"R:reply"}), g_Delivered);
}

TEST_F(EventQueueTest, FrameStringsLiveUntilTheEndOfTheNextFlush)
{
    static const char* s_pKept;
    static std::string s_SeenInFlush;
    EventSystem::Channel* pChannel = MakeChannel("Strings");
    pChannel->RegisterEvent<EntityHandle*, const char*>("Say");
    pChannel->RegisterEvent<EntityHandle*>("Check");
    struct Keeper
    {
        void OnSay(EntityHandle*, const char* pText) { s_pKept = pText; }
        // Copies the text while the flush is still running, because the frame copy may be gone
        // once it ends. The final comparison then reads this string and not the old pointer.
        void OnCheck(EntityHandle*) { s_SeenInFlush = s_pKept; }
    } keeper;
    pChannel->AddHandler("Say", &keeper, &Keeper::OnSay);
    pChannel->AddHandler("Check", &keeper, &Keeper::OnCheck);

    std::string text = "kept until flush";
    pChannel->Send("Say", Handle(1), text.c_str());
    text.assign(text.size(), 'x');
    EXPECT_STREQ("kept until flush", s_pKept);

    // Same text twice: one shared copy, referenced once per allocation.
    char* pFirst = EventSystem::Instance()->AllocFrameString("shared");
    EXPECT_EQ(pFirst, EventSystem::Instance()->AllocFrameString("shared"));
    EXPECT_EQ(nullptr, EventSystem::Instance()->AllocFrameString(nullptr));

    pChannel->Queue("Check", Handle(1));
    EventSystem::Instance()->Flush();
    EXPECT_EQ("kept until flush", s_SeenInFlush);
}

// Threads may interleave freely, so only the order within each thread is checked. The handler runs
// inside Flush on the main thread, after the joins, and can fill s_Seen without a lock.
TEST_F(EventQueueTest, FourThreadsKeepTheirOwnOrder)
{
    static EventSystem::Channel* s_pChannel;
    s_pChannel = MakeChannel("Threads");
    s_pChannel->RegisterEvent<int, int>("Step");
    static std::vector<int> s_Seen[4];
    struct Collector
    {
        void OnStep(int thread, int step) { s_Seen[thread].push_back(step); }
    } collector;
    s_pChannel->AddHandler("Step", &collector, &Collector::OnStep);
    for (std::vector<int>& seen : s_Seen)
        seen.clear();

    const int kSteps = 50; // 4 x 50 records of 44 bytes fit in one frame
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int step = 0; step < kSteps; ++step)
                EXPECT_EQ(1, s_pChannel->Queue("Step", t, step));
        });
    for (std::thread& thread : threads)
        thread.join();
    EventSystem::Instance()->Flush();

    for (int t = 0; t < 4; ++t)
    {
        // Has to stop the test on a short list, or the loop below would index past its end.
        ASSERT_EQ((size_t)kSteps, s_Seen[t].size()) << t;
        for (int step = 0; step < kSteps; ++step)
            EXPECT_EQ(step, s_Seen[t][step]);
    }
}

TEST_F(EventQueueTest, UnregisteredChannelsLoseTheirQueuedEvents)
{
    EventSystem::Channel* pKeep = MakeChannel("Keep");
    EventSystem::Channel* pDrop = MakeChannel("Drop");
    Recorder keep("Keep"), drop("Drop");
    pKeep->RegisterEvent<EntityHandle*>("Ping");
    pDrop->RegisterEvent<EntityHandle*>("Ping");
    pKeep->AddHandler("Ping", &keep, &Recorder::OnHandle);
    pDrop->AddHandler("Ping", &drop, &Recorder::OnHandle);

    pDrop->Queue("Ping", Handle(1));
    pKeep->Queue("Ping", Handle(2));
    pDrop->Queue("Ping", Handle(3));
    // Drop's records lie on both sides of Keep's, so unregistering has to take out the first and
    // the last and leave the middle one deliverable.
    EventSystem::Instance()->UnregisterChannel(pDrop);
    ForgetChannel(pDrop);
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"Keep:2"}), g_Delivered);
    EXPECT_TRUE(Reports().empty());
}

// The entity channel goes mid-flush: its later record still reaches the type's handlers.
TEST_F(EventQueueTest, ChannelUnregisteredByAHandlerDuringFlush)
{
    static EventSystem::Channel* s_pEntity;
    EventSystem::Channel* pType = MakeChannel("TypeChannel");
    s_pEntity = EventSystem::Instance()->RegisterChannel("TypeChannel_1", pType);
    pType->RegisterEvent<EntityHandle*>("Ping");
    pType->RegisterEvent<EntityHandle*>("Kill");
    struct Killer
    {
        void OnKill(EntityHandle*) { EventSystem::Instance()->UnregisterChannel(s_pEntity); }
    } killer;
    Recorder type("Type"), entity("Entity");
    pType->AddHandler("Ping", &type, &Recorder::OnHandle);
    pType->AddHandler("Kill", &killer, &Killer::OnKill);
    s_pEntity->AddHandler("Ping", &entity, &Recorder::OnHandle);

    // The first Ping reaches the entity's handler and then the type's. Kill is handled on the type
    // only and unregisters the entity channel within the flush. The second Ping is already queued
    // behind it, has lost the entity's handler and arrives as Type:2 alone.
    s_pEntity->Queue("Ping", Handle(1));
    s_pEntity->Queue("Kill", Handle(1));
    s_pEntity->Queue("Ping", Handle(2));
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"Entity:1", "Type:1", "Type:2"}), g_Delivered);
    EXPECT_EQ(nullptr, EventSystem::Instance()->FindChannel("TypeChannel_1"));
}

TEST_F(EventQueueTest, ScriptFormsSendAndQueueEventArgs)
{
    EventSystem::Channel* pChannel = MakeChannel("Script");
    pChannel->RegisterEvent<EntityHandle*, const char*>("Say");
    Recorder recorder("R");
    pChannel->AddHandler("Say", &recorder, &Recorder::OnText);

    EventArgs args(512);
    args.AddEntityHandle(Handle(5));
    args.AddString("from script");
    // Broadcast delivers at once and makes the first log entry; the queued form adds the second at
    // the flush. One args object serves both calls.
    EXPECT_EQ(1, pChannel->Broadcast("Say", &args, 1));
    EXPECT_EQ(1, pChannel->QueuePendingEvent("Say", &args, 1));
    EXPECT_EQ((std::vector<std::string>{"R:from script"}), g_Delivered);
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"R:from script", "R:from script"}), g_Delivered);

    // With 0 as the last argument an undefined event is refused without a report.
    EXPECT_EQ(0, pChannel->Broadcast("Missing", &args, 0));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(EventQueueTest, ProfilerCounterReadsQueueBytes)
{
    EventSystem::Channel* pChannel = MakeChannel("Counted");
    pChannel->RegisterEvent<int>("Count");
    g_Profiler_Enabled = true;
    pChannel->Queue("Count", 1);
    pChannel->Queue("Count", 2);
    EventSystem::Instance()->Flush();
    ProfilerCounter_Scope counter("EventSystem\\QueuedEvents");
    // Two int records of 28 bytes make 56. The counter is read after the flush and holds what that
    // flush found queued; the next flush finds nothing and brings it to 0.
    EXPECT_EQ(56.0f, counter.GetCounter()->GetValue());

    EventSystem::Instance()->Flush();
    EXPECT_EQ(0.0f, counter.GetCounter()->GetValue());
    g_Profiler_Enabled = false;
}

// Another thread queues string events while the main thread flushes frame after frame.
TEST_F(EventQueueTest, StringsQueuedWhileFlushingArriveIntact)
{
    static EventSystem::Channel* s_pChannel;
    static std::atomic<int>      s_Bad;
    s_pChannel = MakeChannel("Chatter");
    s_pChannel->RegisterEvent<EntityHandle*, const char*>("Say");
    s_Bad = 0;
    struct Checker
    {
        void OnSay(EntityHandle* pHandle, const char* pText)
        {
            // Each text is the decimal form of its handle, so handle 12 comes with "12", and a
            // freed or mixed-up string shows as a number that does not match.
            if (strtol(pText, nullptr, 10) != (long)pHandle)
                ++s_Bad;
        }
    } checker;
    s_pChannel->AddHandler("Say", &checker, &Checker::OnSay);

    std::atomic<bool> done(false);
    // Every text is distinct, so no later copy keeps an early one alive.
    std::thread sender([&done] {
        char text[32];
        // A refused line is skipped, not retried. Gaps do no harm, since the check compares a text
        // with its own handle and does not count deliveries.
        for (long line = 1; !done; ++line)
        {
            snprintf(text, sizeof(text), "%ld", line);
            if (!s_pChannel->Queue("Say", Handle(line), static_cast<const char*>(text)))
                std::this_thread::yield(); // full until the next flush
        }
    });
    for (int frame = 0; frame < 2000; ++frame)
        EventSystem::Instance()->Flush();
    done = true;
    sender.join();
    // Delivers what was queued after the last frame while checker is still in scope, so those
    // strings are checked too.
    EventSystem::Instance()->Flush();
    EXPECT_EQ(0, s_Bad.load());
}
