// The ping controller from RequestPing to its notify event: one ICMP target
// on loopback beside iputils `ping -c 4 -i 0.05 -q 127.0.0.1` (four echoes
// 50 ms apart, the same series), with the ratio printed at the end (target
// at most 1.2). Absolute times follow for 1 and 10 loopback gates (UDP
// handshake and echoes) and for one silent gate (every wait runs out).
// Without ICMP sockets (no CAP_NET_RAW, ping_group_range excluding us) the
// ICMP pair is skipped with a message. Needs a display (the application's
// event queue): run under xvfb-run.
#include "BenchSupport.h"
#include "ChildProcess.h"
#include "base/text/NumberUtil.h"
#include "bridges/PingController.h"
#include "tests/net/FakeGate.h"
#include "tests/ui/framework/TestApplication.h"
#include "ui/framework/app/Application.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
using qs_test::TFakeGate;

// Every run's seconds per key, for the medians of the ratio.
std::map<std::string, std::vector<double>> samples;

class TNotified : public TObject
{
    QS_CLASS(TNotified, TObject)
    void OnNotify(TObject*) { ++Calls; }
    int Calls = 0;
};

TNotified* notified = nullptr;

bool IcmpAllowed()
{
    for (int type : {SOCK_RAW, SOCK_DGRAM}) {
        int s = socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (s >= 0) {
            close(s);
            return true;
        }
    }
    return false;
}

// Requests every one, then drains the event queue until each has a result;
// the results are consumed so that the next run measures again.
double MeasureAll(const std::vector<TRequestPingData>& requests)
{
    const auto start = TClock::now();
    for (const TRequestPingData& request : requests)
        TPingController::RequestPing(request, 1800, true);
    size_t done = 0;
    while (done < requests.size()) {
        const int calls = notified->Calls;
        Application->ThreadEventManager()->ProcessEvents();
        if (notified->Calls == calls) {
            usleep(200);
            continue;
        }
        done = 0;
        for (const TRequestPingData& request : requests)
            done += TPingController::RequestPing(request, 1800, false) != kPingPending ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    for (const TRequestPingData& request : requests)
        TPingController::RequestPing(request, 1800, true);
    return seconds;
}

void Record(benchmark::State& state, const std::string& key, double seconds)
{
    state.SetIterationTime(seconds);
    samples[key].push_back(seconds);
}

TRequestPingData GateRequest(const TFakeGate& gate)
{
    TRequestPingData request;
    request.GateAddress = u"127.0.0.1:" + IntToStr(gate.Port);
    request.GateTTL = 300;
    request.ChallengeData = "bench";
    return request;
}

void BM_OursIcmp(benchmark::State& state)
{
    if (!IcmpAllowed()) {
        state.SkipWithError("ICMP sockets are not permitted to this process");
        return;
    }
    TRequestPingData request;
    request.IcmpTarget = u"127.0.0.1";
    for (auto _ : state) {
        Record(state, "ours_icmp", MeasureAll({request}));
    }
}

void BM_PingProgram(benchmark::State& state)
{
    if (!IcmpAllowed()) {
        state.SkipWithError("ICMP sockets are not permitted to this process");
        return;
    }
    for (auto _ : state) {
        Record(state, "ping_program",
               RunChildProcess({"ping", "-c", "4", "-i", "0.05", "-q", "127.0.0.1"}, "/dev/null").Seconds);
    }
}

void BM_Gates(benchmark::State& state)
{
    std::vector<std::unique_ptr<TFakeGate>> gates;
    std::vector<TRequestPingData> requests;
    for (int64_t i = 0; i < state.range(0); ++i) {
        gates.push_back(std::make_unique<TFakeGate>(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho()));
        requests.push_back(GateRequest(*gates.back()));
    }
    for (auto _ : state) {
        Record(state, "gates_" + std::to_string(state.range(0)), MeasureAll(requests));
    }
}

void BM_SilentGate(benchmark::State& state)
{
    TFakeGate gate(TFakeGate::kUnlimited, [](const std::string&) { return std::string(); });
    for (auto _ : state) {
        Record(state, "silent_gate", MeasureAll({GateRequest(gate)}));
    }
}

BENCHMARK(BM_OursIcmp)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingProgram)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gates)->Arg(1)->Arg(10)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SilentGate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    TOwned<TNotified> listener;
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [&] {
            CreateApplication<qs_test::TTestApplication>();
            listener = New<TNotified>();
            notified = listener.get();
            TPingController::Listeners().Add(TNotifyEvent(notified, &TNotified::OnNotify));
        },
        [&] {
            FinalizePingController();
            FinalizeApplication();
            listener.reset();
            if (samples.count("ours_icmp") && samples.count("ping_program")) {
                double ours = 0, peer = 0, p99 = 0;
                MedianAndP99(samples["ours_icmp"], ours, p99);
                MedianAndP99(samples["ping_program"], peer, p99);
                std::printf("median RequestPing to notify / ping -c 4 -i 0.05: %.1f ms / %.1f ms = %.2fx "
                            "(target <= 1.2x)\n",
                            ours * 1000, peer * 1000, ours / peer);
            } else
                std::printf("ICMP comparison not run (ICMP sockets not permitted)\n");
        });
}
