// Helpers of the loopback server benchmarks (header-only: every bench/*.cpp
// is a program of its own): a blocking client socket, a raw TCP server that
// answers each request of a fixed size with a reply of a fixed size (the
// floor any server on 127.0.0.1 can reach), and round-trip statistics.
#pragma once
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qs_bench {

using TClock = std::chrono::steady_clock;

// Gives a benchmark the client end of a TCP connection, a minimal server to compare with, and the
// arithmetic for the results. A client connects, sends a request with SendAll and waits for the
// reply with ReceiveExactly; TRawEchoServer makes the same two calls in the opposite order on its
// own thread. MeasureRoundTrips times such an exchange into a TRoundTrips, and PrintRatioTable
// sets two of those side by side per size. The caller closes the socket it gets here; -1 means the
// connection failed.
inline int ConnectLoopback(uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return -1;
    }
    int on = 1;
    // Without this, Nagle's algorithm could hold a small write back until an earlier one is
    // acknowledged, and that wait would be measured too.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return s;
}

inline bool SendAll(int s, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL makes a
        // closed peer an error return instead of a SIGPIPE that would end the process.
        ssize_t n = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline bool ReceiveExactly(int s, std::string& buffer, size_t count)
{
    buffer.resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = recv(s, buffer.data() + done, count - done, 0);
        // Zero means the peer closed, a negative value an error; the buffer then has its full
        // size, but only the first done bytes were received.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Answers every requestSize bytes received with replySize bytes.
class TRawEchoServer
{
public:
    TRawEchoServer(size_t requestSize, size_t replySize) : requestSize_(requestSize), reply_(replySize, 'r')
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the kernel picks a free one, which getsockname reads
        // back.
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listen_, 16);
        socklen_t size = sizeof(address);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size);
        Port = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TRawEchoServer()
    {
        // Wakes a thread still waiting in accept4. A thread serving a client ends when that
        // connection does, so close the client's socket before this object goes, or join keeps
        // waiting.
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
    }

    uint16_t Port = 0;

private:
    void Run()
    {
        int s = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            return;
        int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::string buffer;
        while (ReceiveExactly(s, buffer, requestSize_) && SendAll(s, reply_)) {
        }
        close(s);
    }

    int listen_ = -1;
    size_t requestSize_;
    std::string reply_;
    std::thread thread_;
};

struct TRoundTrips
{
    std::vector<double> Micros;
    double Seconds = 0;
    int64_t Bytes = 0;

    double Percentile(double p)
    {
        if (Micros.empty())
            return 0;
        std::sort(Micros.begin(), Micros.end());
        // With 100 samples p = 0.5 gives index 50; p = 1 would give 100, one past the end, and is
        // held at 99.
        size_t index =
            std::min(Micros.size() - 1, static_cast<size_t>(p * static_cast<double>(Micros.size())));
        return Micros[index];
    }
};

// Runs the round trip once per iteration (it answers the bytes moved) and
// reports p50/p99 in microseconds and MB/s.
template <class F> void MeasureRoundTrips(benchmark::State& state, TRoundTrips& trips, F roundTrip)
{
    // The library may call a benchmark several times with growing iteration counts; the reset
    // leaves just the last run's samples.
    trips = {};
    auto begin = TClock::now();
    for (auto _ : state) {
        auto start = TClock::now();
        int64_t bytes = roundTrip();
        trips.Micros.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
        trips.Bytes += bytes;
    }
    trips.Seconds = std::chrono::duration<double>(TClock::now() - begin).count();
    state.counters["p50_us"] = trips.Percentile(0.5);
    state.counters["p99_us"] = trips.Percentile(0.99);
    state.counters["MB/s"] = static_cast<double>(trips.Bytes) / trips.Seconds / 1e6;
}

// Ours and the floor for each size.
using TResultTable = std::map<int64_t, std::pair<TRoundTrips, TRoundTrips>>;

// A ratio above 1 means ours is slower: 30 us against 20 us prints 1.50. The table is not const
// because Percentile sorts the samples in place.
inline void PrintRatioTable(const char* sizeLabel, TResultTable& results)
{
    std::printf("\n%-10s %12s %12s %12s %12s\n", sizeLabel, "p50 ratio", "p99 ratio", "MB/s ours",
                "MB/s floor");
    for (auto& [size, pair] : results) {
        auto& [ours, floor] = pair;
        if (ours.Micros.empty() || floor.Micros.empty())
            continue;
        std::printf("%-10lld %12.2f %12.2f %12.1f %12.1f\n", static_cast<long long>(size),
                    ours.Percentile(0.5) / floor.Percentile(0.5),
                    ours.Percentile(0.99) / floor.Percentile(0.99),
                    static_cast<double>(ours.Bytes) / ours.Seconds / 1e6,
                    static_cast<double>(floor.Bytes) / floor.Seconds / 1e6);
    }
}

} // namespace qs_bench
