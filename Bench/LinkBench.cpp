// The editor link's throughput: 10,000 small messages each way between the game and an editor on
// this machine, the game's side through its queues, I/O thread and event dispatch, beside a plain
// blocking TCP client that writes the same bytes to an echo server and reads them back. Ratio is
// engine time / peer time from one run.
#include "Engine/Core/Thread.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/Network.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Events/EventSystem.h"
#include "Tests/Support/LoopbackEditor.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
const int kMessages = 10000;

// 10,000 messages of one small payload, back to back.
std::vector<char> MessageBytes(const char* pName)
{
    // The message is built once and its finished buffer is copied kMessages times, so the result
    // is exactly GetSize() * 10,000 bytes with nothing between messages.
    NetworkMessage message(64);
    message.SetName(pName);
    message.Add(12345);
    message.AddString("a small payload");
    std::vector<char> bytes;
    for (int i = 0; i < kMessages; ++i)
        bytes.insert(bytes.end(), message.GetBuffer(), message.GetBuffer() + message.GetSize());
    return bytes;
}

// ---- the game's side of the link

std::atomic<int> g_EchoesReceived{0};
void             OnBenchEcho(NetworkMessage*)
{
    // Relaxed order is enough because the count publishes no other data; the benchmark loop only
    // compares it with kMessages.
    g_EchoesReceived.fetch_add(1, std::memory_order_relaxed);
}

void Link_TenThousandEachWay(benchmark::State& state)
{
    LoopbackEditor editor;
    Registry::Instance()->GetHandle("Debug", "EnableRealtimePreview", 1)->SetValue(true);
    Registry::Instance()->GetHandle("Debug", "ToolsPort", 1)->SetValue(editor.GetPort());
    Network::Instance()->Initialize();
    RealtimePreview* pLink = RealtimePreview::Instance();
    pLink->Initialize();
    // The handler goes in before any echo can be sent: the wait loop below ends on its count, and
    // an uncounted echo would keep it spinning.
    pLink->GetChannel()->RegisterEvent<NetworkMessage*>("BenchEcho");
    pLink->GetChannel()->AddHandler("BenchEcho", &OnBenchEcho);

    bool connected = false;
    // One thread plays both ends here, so ticking the link and accepting on the editor's side must
    // alternate; after 1,000 failed tries the benchmark gives up.
    for (int frame = 0; frame < 1000 && !connected; ++frame)
    {
        pLink->Tick(0.016f);
        connected = editor.Accept(2);
    }
    if (!connected)
    {
        state.SkipWithError("the link did not connect");
        return;
    }
    while (!pLink->IsConnected())
        pLink->Tick(0.016f);
    // The greeting.
    char hello[44];
    // These 44 bytes must be read before the first round. Left in the stream, they would count
    // towards that round's toEditorBytes, and done would be raised 44 bytes early.
    editor.ReceiveAll(hello, sizeof(hello));

    const std::vector<char> toGame = MessageBytes("BenchEcho");
    NetworkMessage          message(64);
    message.SetName("BenchToEditor");
    message.Add(12345);
    message.AddString("a small payload");
    const size_t       toEditorBytes = (size_t)message.GetSize() * kMessages;
    std::vector<char>  received(toEditorBytes);
    // The main thread raises round to start a round, and the editor thread stores the same number
    // in done once it has sent and received everything.
    std::atomic<int>   round{0}, done{0};
    std::atomic<bool>  quit{false};
    std::thread editorSide([&] {
        int seen = 0;
        while (!quit.load())
        {
            if (round.load() == seen)
            {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            // The whole batch goes out before the editor reads anything, so the game's outgoing
            // messages wait in its queues and socket buffers until this returns.
            editor.SendAll(toGame.data(), toGame.size());
            editor.ReceiveAll(received.data(), received.size());
            done.store(seen);
        }
    });

    int    rounds = 0;
    double ticks = 0.0;
    for (auto _ : state)
    {
        // The reset must come before round is raised; afterwards it could wipe out echoes already
        // counted, and the loop would never reach kMessages.
        g_EchoesReceived.store(0);
        round.store(++rounds);
        for (int i = 0; i < kMessages; ++i)
            pLink->Send(&message);
        // Both directions must finish: all echoes handled here and all outgoing bytes read by the
        // editor. In the third round, done has to go from 2 to 3.
        while (g_EchoesReceived.load() < kMessages || done.load() != rounds)
        {
            pLink->Tick(0.016f);
            EventSystem::Instance()->Flush();
            // The rest of a frame: the I/O thread runs while the game does other work.
            std::this_thread::yield();
            ++ticks;
        }
    }
    state.counters["ticks_per_round"] = ticks / (double)rounds;
    // The thread looks at quit only between rounds and uses this function's locals by reference,
    // so it is joined before they go away.
    quit.store(true);
    editorSide.join();
    state.SetItemsProcessed(state.iterations() * 2 * kMessages);

    pLink->Uninitialize();
    Network::Instance()->Uninitialize();
}
// The repetition count becomes part of the reported name, "/repeats:5", which PrintRatio looks up;
// change both together.
BENCHMARK(Link_TenThousandEachWay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- the peer: a blocking client and an echo server over the same loopback

void BlockingTcp_EchoSameBytes(benchmark::State& state)
{
    LoopbackEditor server;
    int            clientFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in    addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((unsigned short)server.GetPort());
    // The kernel completes the handshake for a listening socket, so this blocking call can return
    // before the same thread reaches Accept.
    connect(clientFd, (sockaddr*)&addr, sizeof(addr));
    if (!server.Accept(5000))
    {
        state.SkipWithError("the echo server did not connect");
        close(clientFd);
        return;
    }

    const std::vector<char> bytes = MessageBytes("BenchEcho");
    std::atomic<bool>       quit{false};
    std::thread echo([&] {
        std::vector<char> buffer(65536);
        for (;;)
        {
            // Chunks are echoed as they arrive, up to 65,536 bytes, without regard to message
            // boundaries; zero (the client has shut down) or an error ends the thread.
            ssize_t n = server.ReceiveSome(buffer.data(), buffer.size());
            if (n <= 0 || !server.SendAll(buffer.data(), (size_t)n))
                break;
        }
    });
    std::vector<char> back(bytes.size());
    for (auto _ : state)
    {
        // Written by a second thread so that neither side's buffer stops the other.
        std::thread writer([&] { LoopbackEditor::SendAllOn(clientFd, bytes.data(), bytes.size()); });
        LoopbackEditor::ReceiveAllOn(clientFd, back.data(), back.size());
        // Joined within the iteration, so two writers never mix their bytes on one socket;
        // starting and joining the thread is part of the measured time.
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessages);
    // The shutdown makes the echo thread's pending receive return, which lets the join finish; the
    // descriptor is closed only after that.
    shutdown(clientFd, SHUT_RDWR);
    echo.join();
    close(clientFd);
    (void)quit;
}
BENCHMARK(BlockingTcp_EchoSameBytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PrintRatio(RatioReporter& reporter, const char* pEngine, const char* pPeer)
{
    // These are times, so a ratio above 1 means the engine is slower: 30 ms against 20 ms prints
    // 1.500. A median of zero or less counts as no result.
    double engine = reporter.MedianRealTime(std::string(pEngine) + "/repeats:5");
    double peer = reporter.MedianRealTime(std::string(pPeer) + "/repeats:5");
    if (engine > 0 && peer > 0)
        printf("time ratio %s / %s = %.3f (%.2f ms vs %.2f ms)\n", pEngine, pPeer, engine / peer, engine, peer);
    else
        printf("no result for %s or %s\n", pEngine, pPeer);
}
}  // namespace

int main(int argc, char** argv)
{
    // The benchmark bodies run on this thread, so the one recorded here is also the one that ticks
    // the link.
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Link_TenThousandEachWay", "BlockingTcp_EchoSameBytes");
    return 0;
}
