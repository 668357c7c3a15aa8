/*
 * Drives TPingController against fake gates on loopback and checks its answers, the packets that
 * reach the gates, its log lines and its notifications. A first request answers pending while the
 * measuring goes on in the background; the notification then waits in the application's thread
 * event queue until a test drains it with ProcessEvents. Process time stands still unless
 * StepClock moves it, so result ages and handshake TTLs can be hit to the second. The controller's
 * listeners, timings and results are static, so the fixture sets them up and takes them down
 * around each test.
 */
#include "bridges/PingController.h"

#include "TestSupport.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "tests/net/FakeGate.h"
#include "tests/ui/framework/TestApplication.h"
#include "ui/framework/app/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using qs_test::TCapturingLog;
using qs_test::TFakeGate;
using qs_test::WaitUntil;

namespace {

// The stepped clock's Unix seconds.
std::atomic<int64_t> steppedUnix{0};

// Both fields come from one load, so they describe the same instant even if another thread steps
// the clock meanwhile. Unix second 0 gives day 25569.0, and the fixture's start, 1700000000, gives
// about 45244.926.
TClockReading SteppedSource()
{
    const int64_t unix = steppedUnix.load();
    return TClockReading{static_cast<TDateTime>(unix) / 86400.0 + 25569.0, unix};
}

// Adding to the counter alone is not enough: the process clock takes a new reading from its source
// when UpdateProcessClock runs.
void StepClock(int64_t seconds)
{
    steppedUnix += seconds;
    UpdateProcessClock();
}

class TListener : public TObject
{
    QS_CLASS(TListener, TObject)

    void OnNotify(TObject* sender)
    {
        ++Calls;
        Sender = sender;
    }
    // Each call builds a new event over the same object and method. Removing a listener with a
    // second Handler() call therefore relies on events being compared by value, not by identity.
    TNotifyEvent Handler() { return TNotifyEvent(this, &TListener::OnNotify); }

    int Calls = 0;
    // Starts as the listener itself, so a null Sender later proves that OnNotify ran and was
    // handed null.
    TObject* Sender = this;
};

TRequestPingData GateRequest(const TFakeGate& first, const TFakeGate* second = nullptr, int32_t ttl = 300)
{
    TRequestPingData request;
    request.GateAddress = u"127.0.0.1:" + Utf8ToStr(std::to_string(first.Port));
    if (second)
        request.GateAddress += u";127.0.0.1:" + Utf8ToStr(std::to_string(second->Port));
    request.GateTTL = ttl;
    request.ChallengeData = "challenge";
    return request;
}

class PingControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        // Some tests count ltDebug lines, which need debug logging on.
        log_->SetDebug(true);
        // The counter outlives a test, so steps made by an earlier one are undone here, before the
        // source is installed and read.
        steppedUnix = 1700000000;
        SetProcessClockSource(&SteppedSource);
        UpdateProcessClock();
        // Lost answers cost 200 ms instead of a second; echoes 5 ms apart.
        TPingController::SetTimings(TPingTimings{200, 5});
        app_ = CreateApplication<qs_test::TTestApplication>();
        TPingController::Listeners().Add(listener_->Handler());
    }

    void TearDown() override
    {
        // The controller is shut down first, while the application whose event queue it posts to
        // and the log still exist.
        FinalizePingController();
        if (Application)
            FinalizeApplication();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        TPingController::SetTimings(TPingTimings{});
        log_.reset();
    }

    // Drains the application's events until the listener has been called
    // `calls` times in all.
    bool PumpUntilNotified(int calls)
    {
        return WaitUntil([&] {
            Application->ThreadEventManager()->ProcessEvents();
            return listener_->Calls >= calls;
        });
    }

    // Asks until the answer is not pending, draining events in between.
    int32_t AwaitResult(const TRequestPingData& request, uint32_t maxAge = 30)
    {
        // Holds pending between polls, so a wait that runs out hands kPingPending back to the
        // caller. The polls do not consume, which leaves the result stored for later requests.
        int32_t answer = kPingPending;
        WaitUntil([&] {
            Application->ThreadEventManager()->ProcessEvents();
            answer = TPingController::RequestPing(request, maxAge, false);
            return answer != kPingPending;
        });
        return answer;
    }

    // Looks at the queue without dispatching, so a test can count waiting notifications and still
    // drain them afterwards.
    int QueuedNotifyEvents()
    {
        int n = 0;
        Application->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
            n += event->Is<TPingController::TPingControllerNotifyThreadEvent>() ? 1 : 0;
        });
        return n;
    }

    TOwned<TCapturingLog> log_;
    TOwned<TListener> listener_ = New<TListener>();
    qs_test::TTestApplication* app_ = nullptr;
};

TEST_F(PingControllerTest, RequestAnswersPendingThenTheAverageAndConsumes)
{
    EXPECT_EQ(TPingController::RequestPing(TRequestPingData{}, 30, false), kPingInvalidRequest);
    // Address and challenge are filled in, so the TTL left at its default is what makes this
    // request invalid. Neither invalid request may enter the pending list.
    TRequestPingData noTtl;
    noTtl.GateAddress = u"127.0.0.1:1";
    noTtl.ChallengeData = "c";
    EXPECT_EQ(TPingController::RequestPing(noTtl, 30, false), kPingInvalidRequest);
    EXPECT_TRUE(TPingController::GetPendingRequests().empty());

    // Every echo is answered 20 ms late.
    TFakeGate gate(TFakeGate::kUnlimited, [inner = TFakeGate::HandshakeAndEcho()](const std::string& p) {
        if (p.starts_with(TFakeGate::kEchoPrefix))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return inner(p);
    });
    const TRequestPingData request = GateRequest(gate);
    EXPECT_EQ(TPingController::RequestPing(request, 30, false), kPingPending);
    ASSERT_TRUE(PumpUntilNotified(1));
    EXPECT_EQ(listener_->Sender, nullptr);
    const int32_t result = TPingController::RequestPing(request, 30, false);
    // The lower bound comes from the gate's 20 ms delay, the upper one from the 200 ms wait set in
    // SetUp.
    EXPECT_GE(result, 20);
    EXPECT_LT(result, 200);
    // One gate served the handshake (hello and proof) and the four echoes.
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kHelloPrefix), 1);
    EXPECT_EQ(gate.CountStartingWith("TQXR"), 1);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kEchoPrefix), 4);

    // Consumed: answered once, then pending and measured again.
    EXPECT_EQ(TPingController::RequestPing(request, 30, true), result);
    EXPECT_EQ(TPingController::RequestPing(request, 30, false), kPingPending);
    ASSERT_TRUE(PumpUntilNotified(2));
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kEchoPrefix), 8);

    // An age at the maximum is stale.
    ASSERT_GE(TPingController::RequestPing(request, 30, false), 0);
    // The result was stored at the current stepped second, so its age goes from 0 to exactly 30.
    // That no longer satisfies a maximum of 30, and a third series brings the echoes to 12.
    StepClock(30);
    EXPECT_EQ(TPingController::RequestPing(request, 30, false), kPingPending);
    ASSERT_TRUE(PumpUntilNotified(3));
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kEchoPrefix), 12);
    EXPECT_EQ(TPingController::GetPendingRequests().size(), 0u);
}

TEST_F(PingControllerTest, GatePairsAndBadLists)
{
    TFakeGate handshakeGate(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho());
    TFakeGate echoGate(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho());
    const TRequestPingData pair = GateRequest(handshakeGate, &echoGate);
    EXPECT_GE(AwaitResult(pair), 0);
    EXPECT_EQ(handshakeGate.CountStartingWith(TFakeGate::kHelloPrefix), 1);
    EXPECT_EQ(handshakeGate.CountStartingWith(TFakeGate::kEchoPrefix), 0);
    EXPECT_EQ(echoGate.CountStartingWith(TFakeGate::kHelloPrefix), 0);
    EXPECT_EQ(echoGate.CountStartingWith(TFakeGate::kEchoPrefix), 4);

    // A port that is no number: not valid, nothing sent.
    TRequestPingData bad = pair;
    bad.GateAddress = u"127.0.0.1:x";
    EXPECT_EQ(AwaitResult(bad), kPingFailed);
    TRequestPingData missingPort = pair;
    missingPort.GateAddress = u"127.0.0.1";
    EXPECT_EQ(AwaitResult(missingPort), kPingFailed);
    // The totals are still those of the good pair, hello and proof at one gate and four echoes at
    // the other, so the bad lists caused no traffic.
    EXPECT_EQ(handshakeGate.Packets().size(), 2u);
    EXPECT_EQ(echoGate.Packets().size(), 4u);
    // The other entry keeps its result.
    EXPECT_GE(TPingController::RequestPing(pair, 30, false), 0);

    in_addr_t a1 = 0, a2 = 0;
    uint16_t p1 = 0, p2 = 0;
    TRequestPingData wide = pair;
    // Ports are reduced to 16 bits: 65537 becomes 1 and 70000 becomes 4464. Below, 65536 becomes 0
    // and the list is refused. Addresses come back in network byte order, ports in host order.
    wide.GateAddress = u"127.0.0.1:65537;localhost:70000";
    EXPECT_TRUE(TPingController::ParsePingAddressList(wide, a1, a2, p1, p2));
    EXPECT_EQ(a1, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(a2, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(p2, 70000 - 65536);
    wide.GateAddress = u"127.0.0.1:65536";
    EXPECT_FALSE(TPingController::ParsePingAddressList(wide, a1, a2, p1, p2));
}

TEST_F(PingControllerTest, HandshakeOncePerTtl)
{
    TFakeGate gate(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho());
    const TRequestPingData request = GateRequest(gate, nullptr, 60);
    EXPECT_GE(AwaitResult(request), 0);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kHelloPrefix), 1);

    // Within the TTL: echoes only.
    StepClock(59);
    // The wide maximum age accepts the 59-second-old result, and consuming it forces the next
    // request to measure again.
    EXPECT_GE(TPingController::RequestPing(request, 3600, true), 0);
    EXPECT_GE(AwaitResult(request), 0);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kHelloPrefix), 1);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kEchoPrefix), 8);

    // At the TTL: one handshake before the echoes.
    StepClock(1);
    // The last result is only one second old and would still be served, so it is dropped to force
    // a measurement. The handshake is now 59 + 1 = 60 seconds old, equal to the TTL.
    TPingController::ResetPingResults();
    EXPECT_GE(AwaitResult(request), 0);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kHelloPrefix), 2);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kEchoPrefix), 12);
}

// Echoes 4 and 8 are answered, one in each series of four. One answer in four is not enough for a
// result, so a second series runs and then the request fails, after eight echoes.
TEST_F(PingControllerTest, LostEchoesFailAfterTwoSeries)
{
    // Only every fourth echo is answered.
    TFakeGate gate(TFakeGate::kUnlimited,
                   TFakeGate::HandshakeAndEcho([](int echo) { return echo % 4 == 0; }));
    const TRequestPingData request = GateRequest(gate);
    EXPECT_EQ(AwaitResult(request), kPingFailed);
    EXPECT_EQ(gate.CountStartingWith(TFakeGate::kEchoPrefix), 8);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "PingController: #1 Echo 127.0.0.1:"), 0);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "PingController: #4 Echo 127.0.0.1:"), 2);
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "PingController: #2 Failed to send echo to 127.0.0.1:"), 2);
}

TEST_F(PingControllerTest, IcmpTargets)
{
    TRequestPingData unresolvable;
    // The .invalid top-level domain is reserved and never resolves, so this part needs no ICMP
    // permission and runs before the possible skip.
    unresolvable.IcmpTarget = u"nonexistent.invalid";
    EXPECT_EQ(AwaitResult(unresolvable), kPingFailed);
    EXPECT_EQ(log_->CountStartingWith(ltError, "PingController: Unable to resolve nonexistent.invalid"), 1);

    // Probes whether the process may open either kind of ICMP socket; one is enough. The sockets
    // are closed before the skip so that neither path leaks them.
    int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    const bool allowed = raw >= 0 || datagram >= 0;
    for (int s : {raw, datagram})
        if (s >= 0)
            close(s);
    if (!allowed)
        GTEST_SKIP() << "ICMP sockets are not permitted to this process (no CAP_NET_RAW, and "
                        "net.ipv4.ping_group_range excludes its group)";
    TRequestPingData loopback;
    loopback.IcmpTarget = u"127.0.0.1";
    const int32_t result = AwaitResult(loopback);
    EXPECT_GE(result, 0);
    // A measured time lies below kPingFailed, so this bound is what rules out a failure.
    EXPECT_LT(result, kPingFailed);
}

TEST_F(PingControllerTest, ResultsBetweenDrainsQueueOneNotify)
{
    TOwned<TListener> second = New<TListener>();
    TPingController::Listeners().Add(second->Handler());
    // Registered twice on purpose: the single call expected below shows that a duplicate handler
    // is not called twice.
    TPingController::Listeners().Add(second->Handler());
    TFakeGate gate1(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho());
    TFakeGate gate2(TFakeGate::kUnlimited, TFakeGate::HandshakeAndEcho());
    const TRequestPingData request1 = GateRequest(gate1);
    const TRequestPingData request2 = GateRequest(gate2);
    EXPECT_EQ(TPingController::RequestPing(request1, 30, false), kPingPending);
    EXPECT_EQ(TPingController::RequestPing(request2, 30, false), kPingPending);
    // Waits without draining, unlike PumpUntilNotified and AwaitResult, so both results land while
    // the first notification is still queued and must share it.
    ASSERT_TRUE(WaitUntil([] { return TPingController::GetPendingRequests().empty(); }));
    EXPECT_EQ(QueuedNotifyEvents(), 1);
    Application->ThreadEventManager()->ProcessEvents();
    EXPECT_EQ(listener_->Calls, 1);
    EXPECT_EQ(second->Calls, 1);
    EXPECT_EQ(QueuedNotifyEvents(), 0);

    TPingController::ResetPingResults();
    // Both requests turn pending again through the reset itself, before anyone asks for them.
    EXPECT_EQ(TPingController::GetPendingRequests().size(), 2u);
    EXPECT_EQ(TPingController::RequestPing(request1, 30, false), kPingPending);
    EXPECT_EQ(TPingController::RequestPing(request2, 30, false), kPingPending);
    ASSERT_TRUE(PumpUntilNotified(2));
    // The second listener dies with this test, before TearDown shuts the controller down, so its
    // handler must leave the static list here.
    TPingController::Listeners().Remove(second->Handler());
}

TEST_F(PingControllerTest, StopThreadWhileAGateIsSilent)
{
    // Waits well inside the 500 ms that freeing the thread allows before a
    // kill, so the thread ends by itself.
    TPingController::SetTimings(TPingTimings{100, 5});
    TFakeGate silent(TFakeGate::kUnlimited, [](const std::string&) { return std::string(); });
    const TRequestPingData request = GateRequest(silent);
    EXPECT_EQ(TPingController::RequestPing(request, 30, false), kPingPending);
    // Once the hello has arrived, the worker is waiting for an answer that will not come, so the
    // stop hits it in the middle of a handshake.
    ASSERT_TRUE(WaitUntil([&] { return silent.CountStartingWith(TFakeGate::kHelloPrefix) == 1; }));
    // Real time is needed here, since the process clock does not move by itself.
    const auto start = std::chrono::steady_clock::now();
    TPingController::StopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Nothing stored: still pending, no event.
    EXPECT_EQ(TPingController::GetPendingRequests().size(), 1u);
    EXPECT_EQ(QueuedNotifyEvents(), 0);
    EXPECT_EQ(listener_->Calls, 0);
}

} // namespace
