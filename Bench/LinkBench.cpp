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

// A listening socket on the loopback address with a port of the system's choosing.
int Listen(int* pPort)
{
    int         fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&addr, sizeof(addr));
    listen(fd, 4);
    socklen_t length = sizeof(addr);
    getsockname(fd, (sockaddr*)&addr, &length);
    *pPort = ntohs(addr.sin_port);
    return fd;
}

bool SendAll(int fd, const char* p, size_t size)
{
    while (size > 0)
    {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool ReceiveAll(int fd, char* p, size_t size)
{
    while (size > 0)
    {
        ssize_t n = recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// 10,000 messages of one small payload, back to back.
std::vector<char> MessageBytes(const char* pName)
{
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
    g_EchoesReceived.fetch_add(1, std::memory_order_relaxed);
}

void Link_TenThousandEachWay(benchmark::State& state)
{
    int listenFd = -1, port = 0;
    listenFd = Listen(&port);
    Registry::Instance()->GetHandle("Debug", "EnableRealtimePreview", 1)->SetValue(true);
    Registry::Instance()->GetHandle("Debug", "ToolsPort", 1)->SetValue(port);
    Network::Instance()->Initialize();
    RealtimePreview* pLink = RealtimePreview::Instance();
    pLink->Initialize();
    pLink->GetChannel()->RegisterEvent<NetworkMessage*>("BenchEcho");
    pLink->GetChannel()->AddHandler("BenchEcho", &OnBenchEcho);

    int editorFd = -1;
    for (int frame = 0; frame < 1000 && editorFd < 0; ++frame)
    {
        pLink->Tick(0.016f);
        pollfd p = {listenFd, POLLIN, 0};
        if (poll(&p, 1, 2) > 0)
            editorFd = accept(listenFd, nullptr, nullptr);
    }
    if (editorFd < 0)
    {
        state.SkipWithError("the link did not connect");
        return;
    }
    while (!pLink->IsConnected())
        pLink->Tick(0.016f);
    // The greeting.
    char hello[44];
    ReceiveAll(editorFd, hello, sizeof(hello));

    const std::vector<char> toGame = MessageBytes("BenchEcho");
    NetworkMessage          message(64);
    message.SetName("BenchToEditor");
    message.Add(12345);
    message.AddString("a small payload");
    const size_t       toEditorBytes = (size_t)message.GetSize() * kMessages;
    std::vector<char>  received(toEditorBytes);
    std::atomic<int>   round{0}, done{0};
    std::atomic<bool>  quit{false};
    std::thread editor([&] {
        int seen = 0;
        while (!quit.load())
        {
            if (round.load() == seen)
            {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            SendAll(editorFd, toGame.data(), toGame.size());
            ReceiveAll(editorFd, received.data(), received.size());
            done.store(seen);
        }
    });

    int    rounds = 0;
    double ticks = 0.0;
    for (auto _ : state)
    {
        g_EchoesReceived.store(0);
        round.store(++rounds);
        for (int i = 0; i < kMessages; ++i)
            pLink->Send(&message);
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
    quit.store(true);
    editor.join();
    state.SetItemsProcessed(state.iterations() * 2 * kMessages);

    pLink->Uninitialize();
    Network::Instance()->Uninitialize();
    close(editorFd);
    close(listenFd);
}
BENCHMARK(Link_TenThousandEachWay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- the peer: a blocking client and an echo server over the same loopback

void BlockingTcp_EchoSameBytes(benchmark::State& state)
{
    int port = 0;
    int listenFd = Listen(&port);
    int clientFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((unsigned short)port);
    connect(clientFd, (sockaddr*)&addr, sizeof(addr));
    int serverFd = accept(listenFd, nullptr, nullptr);

    const std::vector<char> bytes = MessageBytes("BenchEcho");
    std::atomic<bool>       quit{false};
    std::thread server([&] {
        std::vector<char> buffer(65536);
        for (;;)
        {
            ssize_t n = recv(serverFd, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !SendAll(serverFd, buffer.data(), (size_t)n))
                break;
        }
    });
    std::vector<char> back(bytes.size());
    for (auto _ : state)
    {
        // Written by a second thread so that neither side's buffer stops the other.
        std::thread writer([&] { SendAll(clientFd, bytes.data(), bytes.size()); });
        ReceiveAll(clientFd, back.data(), back.size());
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessages);
    shutdown(clientFd, SHUT_RDWR);
    server.join();
    close(clientFd);
    close(serverFd);
    close(listenFd);
    (void)quit;
}
BENCHMARK(BlockingTcp_EchoSameBytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PrintRatio(RatioReporter& reporter, const char* pEngine, const char* pPeer)
{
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
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Link_TenThousandEachWay", "BlockingTcp_EchoSameBytes");
    return 0;
}
