// The ping controller (module PingController): one process-wide table of
// ping requests measured by one background thread.
//
// RequestPing (main thread) answers -2 for an invalid request, -1 while the
// request is pending (new, measuring, older than the maximum age, or just
// consumed), else the stored result: the average of four round trips in ms,
// or kPingFailed. Each call that gets that far creates the thread when there
// is none and wakes it. Requests are told apart by ICMP target and gate
// address (exact); the table keeps first-arrival order and never shrinks.
//
// The thread measures the pending entries one after another. A gate request
// handshakes with the first gate (at most once per gate TTL, the proof seeded
// with kGateProofSeed) and sends up to four UDP echoes to the second, 50 ms
// apart; a series with more than three lost echoes stops early, and a series
// without four answers is followed by one more. Any other valid request
// sends ICMP echoes the same way, stopping a series at the first failure. A
// series without four answers gives kPingFailed, as do an unresolvable host
// ("PingController: Unable to resolve " + host, Error) and a gate list that
// does not parse. A measurement cut short by StopThread stores nothing.
//
// Results are stored under the lock with the process clock's Unix time; the
// first result after a drain posts one TPingControllerNotifyThreadEvent to
// the application's event queue, whose Fire calls every listener on the
// main thread (Listeners(): main thread only). The lock is held only while
// the table is read or changed, never while measuring. Times are read from
// the process clock (ProcessClockUnix), so tests step them.
#pragma once

#include "base/core/Methods.h"
#include "base/threads/ThreadEvents.h"
#include "base/threads/Threads.h"
#include "bridges/PingRequest.h"

#include <cstdint>
#include <netinet/in.h>

class TTQXClient;

// The result of a measurement that failed.
constexpr int32_t kPingFailed = 2147483647;
// RequestPing's answers without a result.
constexpr int32_t kPingPending = -1;
constexpr int32_t kPingInvalidRequest = -2;

// The waits of a measurement; tests shorten them so that lost answers do not
// cost seconds.
struct TPingTimings
{
    // Waiting for an echo, an ICMP reply or the gate's handshake answer.
    uint32_t ReplyTimeoutMs = 1000;
    // Between two echoes of a series.
    uint32_t EchoIntervalMs = 50;
};

class TPingController
{
public:
    TPingController() = delete;

    class TInternalPingThread;
    class TPingControllerNotifyThreadEvent;

    // Main thread; maxAge in seconds; consume makes the next call measure
    // again.
    static int32_t RequestPing(const TRequestPingData& request, uint32_t maxAge, bool consume);
    // Copies of the pending requests in table order.
    static TRequestPingDataDynArray GetPendingRequests();
    // Stores the result of the entry of the request (when there is one).
    static void SetResult(const TRequestPingData& request, int32_t result);
    // Makes every entry pending; the next RequestPing wakes the thread.
    static void ResetPingResults();
    // Frees the thread: terminate, wake, wait up to 500 ms, then kill.
    static void StopThread();
    // The handlers called when results changed; main thread only.
    static TEventList& Listeners();

    // The first IPv4 address of the host (network byte order), or 0.
    static in_addr_t ResolveHostIPv4(const UnicodeString& host);
    // Splits the gate address into the handshake gate and the echo gate (the
    // first again when there is one pair). Ports are the low 16 bits of a
    // 32-bit number. False unless both addresses and ports are non-zero.
    static bool ParsePingAddressList(const TRequestPingData& request, in_addr_t& address1,
                                     in_addr_t& address2, uint16_t& port1, uint16_t& port2);

    static TPingTimings Timings();
    static void SetTimings(const TPingTimings& timings);
};

class TPingController::TInternalPingThread : public TThreadEx
{
    QS_CLASS(TInternalPingThread, TThreadEx)

    TInternalPingThread();

protected:
    void Execute() override;

private:
    struct THandshake
    {
        in_addr_t Address = 0;
        uint16_t Port = 0;
        // Unix seconds of the last handshake; 0 none.
        int64_t Time = 0;
    };
    struct TSeries
    {
        int64_t Sum = 0;
        int32_t Count = 0;
    };
    static constexpr int32_t kEchoesPerSeries = 4;
    static constexpr int32_t kGateMaxFailures = 3;
    static constexpr int32_t kIcmpMaxFailures = 0;

    int32_t Measure(const TRequestPingData& request);
    int32_t MeasureGate(const TRequestPingData& request);
    int32_t MeasureIcmp(const TRequestPingData& request);
    TSeries GateSeries(TTQXClient* client, const TRequestPingData& request, in_addr_t address1,
                       uint16_t port1, in_addr_t address2, uint16_t port2);
    THandshake& FindHandshake(in_addr_t address, uint16_t port);
    // Sleeps between echoes; false once terminated.
    bool Pause();

    std::vector<THandshake> handshakes_;
};

class TPingController::TPingControllerNotifyThreadEvent : public TThreadEvent
{
    QS_CLASS(TPingControllerNotifyThreadEvent, TThreadEvent)

    void Fire(int32_t& action) override;
};

// Stops the thread and frees the table, its lock and the listener list (a
// later use starts afresh); the application's shutdown calls it.
void FinalizePingController();
