/*
 * Answers ping requests from a table of measured round trips and lets one background thread fill
 * it. RequestPing returns a stored result that is fresh enough, or marks the entry pending and
 * wakes the thread. The thread copies the pending entries, measures each by gate echoes or ICMP,
 * stores the result and posts an event that makes the listeners ask again. The main thread must
 * make the shared state before the thread starts, and FinalizePingController stops the thread
 * before freeing that state.
 */
#include "bridges/PingController.h"

#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/threads/SyncObjs.h"
#include "base/time/ProcessClock.h"
#include "net/ping/Pings.h"
#include "services/PlatformSettings.h"
#include "ui/framework/app/Application.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace {

// Host names come from web pages: the log holds at most 256 bytes of one (a
// DNS name has 253 at most).
UnicodeString LoggedHost(const UnicodeString& host)
{
    return CutToUtf8Bytes(host, 256);
}

constexpr char16_t kLogTag[] = u"PingController:";
// How long freeing the thread waits for it before killing it.
constexpr uint32_t kThreadDestroyTimeoutMs = 500;
// Thread names are cut to this many bytes by the system.
constexpr size_t kThreadNameLength = 15;

// One table row. The request's ICMP target and gate address identify it, and Result means
// something only while Time is not 0.
struct TPingData
{
    TRequestPingData Request;
    int32_t Result = 0;
    // Unix seconds when the result was stored; 0 pending.
    int64_t Time = 0;
};

// The process-wide state, made on first use (by the main thread, before the
// thread that reads it exists) and freed by FinalizePingController. The
// table is guarded by Lock; the thread pointer and the listeners belong to
// the main thread.
struct TPingState
{
    TCriticalSection Lock;
    std::vector<TPingData> Table;
    TPingController::TInternalPingThread* Thread = nullptr;
    TEventList Listeners;
};

std::atomic<TPingState*> pingState{nullptr};

// The test and the store are separate steps, so two threads making the first call together could
// each build a state. RequestPing avoids this by calling State before it creates the thread.
TPingState& State()
{
    TPingState* state = pingState.load();
    if (state == nullptr) {
        state = new TPingState;
        pingState.store(state);
    }
    return *state;
}

// Kept apart from TPingState, so the timings can be read or set without creating that state, and
// they outlive FinalizePingController.
std::mutex timingsLock;
TPingTimings timings;

// The caller must hold Lock and drop the pointer before releasing it, since a push_back on the
// table can move the rows. TTL and challenge data are left out of the match, so a request that
// differs only in those reuses its row.
TPingData* FindRequest(const TRequestPingData& request)
{
    for (TPingData& entry : State().Table)
        if (entry.Request.IcmpTarget == request.IcmpTarget &&
            entry.Request.GateAddress == request.GateAddress)
            return &entry;
    return nullptr;
}

// The process clock's Unix time; never 0, which marks a pending entry.
int64_t UnixNow()
{
    return std::max<int64_t>(ProcessClockUnix(), 1);
}

UnicodeString AddressText(in_addr_t address, uint16_t port)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{address};
    inet_ntop(AF_INET, &value, text, sizeof(text));
    return Utf8ToStr(text) + u":" + IntToStr(port);
}

// "host:port": the resolved host and the port's low 16 bits; false when a
// piece is missing.
bool ParseGate(const UnicodeString& part, in_addr_t& address, uint16_t& port)
{
    size_t colon = part.find(u':');
    if (colon == UnicodeString::npos)
        return false;
    // Text after a second colon is ignored, so "host:443:x" yields port 443.
    size_t end = part.find(u':', colon + 1);
    UnicodeString portText = part.substr(colon + 1, end == UnicodeString::npos ? end : end - colon - 1);
    address = TPingController::ResolveHostIPv4(part.substr(0, colon));
    // Text that is no number becomes 0, and so does 65536 after the mask, while 65537 becomes 1.
    // ParsePingAddressList refuses a port of 0.
    port = static_cast<uint16_t>(StrToIntDef(portText, 0) & 0xFFFF);
    return true;
}

} // namespace

// TPingController

int32_t TPingController::RequestPing(const TRequestPingData& request, uint32_t maxAge, bool consume)
{
    if (!request.IsValid())
        return kPingInvalidRequest;
    TPingState& state = State();
    int32_t answer = kPingPending;
    {
        TCriticalSectionGuard guard(&state.Lock);
        TPingData* entry = FindRequest(request);
        if (entry == nullptr)
            state.Table.push_back(TPingData{request, 0, 0});
        else {
            // The thread measures with the row's copy of the request, so the newest TTL and
            // challenge data must be written there even when the stored result is still fresh.
            entry->Request.GateTTL = request.GateTTL;
            entry->Request.ChallengeData = request.ChallengeData;
            // With maxAge 60, a result stored at 1000 is returned at 1059 and goes back to pending
            // at 1060. The signed comparison keeps a clock that was set back, which gives a
            // negative age, from looking like a huge one.
            if (entry->Time == 0 || UnixNow() - entry->Time >= static_cast<int64_t>(maxAge))
                entry->Time = 0;
            else {
                answer = entry->Result;
                // A consumed result can be returned once: the row is pending again, and the
                // wake-up below starts a new measurement.
                if (consume)
                    entry->Time = 0;
            }
        }
    }
    // The thread pointer is not guarded by Lock, which is why this must run on the main thread.
    // The wake-up comes after the row is written, so the woken thread finds it.
    if (state.Thread == nullptr)
        state.Thread = New<TInternalPingThread>().release();
    state.Thread->WakeUp();
    return answer;
}

TRequestPingDataDynArray TPingController::GetPendingRequests()
{
    TPingState& state = State();
    // Copies are returned so that the lock is not held during the slow measuring, and RequestPing
    // can add or change rows meanwhile.
    TRequestPingDataDynArray pending;
    TCriticalSectionGuard guard(&state.Lock);
    for (const TPingData& entry : state.Table)
        if (entry.Time == 0)
            pending.push_back(entry.Request);
    return pending;
}

void TPingController::SetResult(const TRequestPingData& request, int32_t result)
{
    TPingState& state = State();
    {
        TCriticalSectionGuard guard(&state.Lock);
        TPingData* entry = FindRequest(request);
        if (entry == nullptr)
            return;
        entry->Result = result;
        // Setting Time is what publishes the result, and it happens before the event is posted, so
        // a listener that asks again finds it.
        entry->Time = UnixNow();
    }
    // Only this thread posts the event, so the test and the post do not race.
    if (Application && Application->HasThreadEventManager()) {
        TThreadEventManager* events = Application->ThreadEventManager();
        // Results that arrive while an event is still waiting share that one event.
        if (!events->HasEventOfClass<TPingControllerNotifyThreadEvent>())
            events->Post(New<TPingControllerNotifyThreadEvent>());
    }
}

// Makes every row pending without waking the thread; the next RequestPing does that.
void TPingController::ResetPingResults()
{
    TPingState& state = State();
    TCriticalSectionGuard guard(&state.Lock);
    for (TPingData& entry : state.Table)
        entry.Time = 0;
}

// The table survives, so a later RequestPing starts a new thread that picks up the rows still
// pending.
void TPingController::StopThread()
{
    TPingState& state = State();
    TInternalPingThread* thread = state.Thread;
    state.Thread = nullptr;
    Free(thread);
}

TEventList& TPingController::Listeners()
{
    return State().Listeners;
}

TPingTimings TPingController::Timings()
{
    const std::lock_guard<std::mutex> guard(timingsLock);
    return timings;
}

void TPingController::SetTimings(const TPingTimings& value)
{
    const std::lock_guard<std::mutex> guard(timingsLock);
    timings = value;
}

in_addr_t TPingController::ResolveHostIPv4(const UnicodeString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    in_addr_t address = 0;
    if (!host.empty() && getaddrinfo(StrToUtf8(host).c_str(), nullptr, &hints, &found) == 0) {
        for (addrinfo* item = found; item != nullptr && address == 0; item = item->ai_next)
            if (item->ai_family == AF_INET)
                address = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
    }
    if (address == 0)
        LogError(GlobalLogger, u"Unable to resolve " + LoggedHost(host), kLogTag);
    return address;
}

bool TPingController::ParsePingAddressList(const TRequestPingData& request, in_addr_t& address1,
                                           in_addr_t& address2, uint16_t& port1, uint16_t& port2)
{
    address1 = address2 = 0;
    port1 = port2 = 0;
    const UnicodeString& list = request.GateAddress;
    size_t semicolon = list.find(u';');
    UnicodeString first = list.substr(0, semicolon);
    // The first gate takes the handshake and the second the echoes. Without a semicolon one gate
    // serves for both; "a:1;b:2;c:3" gives a:1 and b:2.
    UnicodeString second = semicolon == UnicodeString::npos ? first : list.substr(semicolon + 1);
    if (second.find(u';') != UnicodeString::npos)
        second.resize(second.find(u';'));
    if (!ParseGate(first, address1, port1) || !ParseGate(second, address2, port2))
        return false;
    return address1 != 0 && address2 != 0 && port1 != 0 && port2 != 0;
}

// TInternalPingThread

TPingController::TInternalPingThread::TInternalPingThread() : TThreadEx(false, kThreadDestroyTimeoutMs) {}

void TPingController::TInternalPingThread::Execute()
{
    SetCurrentThreadName(RawByteString(ClassName()).substr(0, kThreadNameLength));
    while (Sleep(INFINITE)) {
        for (const TRequestPingData& request : GetPendingRequests()) {
            if (Terminated())
                return;
            int32_t result = Measure(request);
            // Termination cuts a series short and makes it look failed, so the result is dropped
            // here instead of being stored.
            if (Terminated())
                return;
            SetResult(request, result);
        }
    }
}

int32_t TPingController::TInternalPingThread::Measure(const TRequestPingData& request)
{
    return request.IsGateRequest() ? MeasureGate(request) : MeasureIcmp(request);
}

bool TPingController::TInternalPingThread::Pause()
{
    // A plain sleep: the wake-up event must stay set for requests that
    // arrive while measuring.
    uint32_t left = Timings().EchoIntervalMs;
    // Short slices let termination be noticed within about 10 ms: an interval of 25 is slept as
    // 10, 10 and 5.
    constexpr uint32_t kSlice = 10;
    while (left > 0 && !Terminated()) {
        uint32_t step = std::min(left, kSlice);
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        left -= step;
    }
    return !Terminated();
}

// Handshake times are kept per address and port across measurements, and a new item starts at 0,
// meaning none was made. Only the ping thread's measuring uses the list, hence no lock.
TPingController::TInternalPingThread::THandshake&
TPingController::TInternalPingThread::FindHandshake(in_addr_t address, uint16_t port)
{
    for (THandshake& item : handshakes_)
        if (item.Address == address && item.Port == port)
            return item;
    handshakes_.push_back(THandshake{address, port, 0});
    return handshakes_.back();
}

int32_t TPingController::TInternalPingThread::MeasureGate(const TRequestPingData& request)
{
    in_addr_t address1 = 0, address2 = 0;
    uint16_t port1 = 0, port2 = 0;
    if (!ParsePingAddressList(request, address1, address2, port1, port2))
        return kPingFailed;
    TOwned<TTQXClient> client = New<TTQXClient>();
    TSeries series = GateSeries(client.get(), request, address1, port1, address2, port2);
    // One lost echo spoils a series, so a second full one is tried. It replaces the first, whose
    // partial sum is discarded.
    if (series.Count < kEchoesPerSeries && !Terminated())
        series = GateSeries(client.get(), request, address1, port1, address2, port2);
    return series.Count == kEchoesPerSeries ? static_cast<int32_t>(series.Sum / kEchoesPerSeries)
                                            : kPingFailed;
}

TPingController::TInternalPingThread::TSeries
TPingController::TInternalPingThread::GateSeries(TTQXClient* client, const TRequestPingData& request,
                                                 in_addr_t address1, uint16_t port1, in_addr_t address2,
                                                 uint16_t port2)
{
    THandshake& handshake = FindHandshake(address1, port1);
    const uint32_t timeout = Timings().ReplyTimeoutMs;
    TSeries series;
    for (int32_t attempt = 1; attempt <= kEchoesPerSeries && !Terminated(); ++attempt) {
        const UnicodeString tag = u"PingController: #" + IntToStr(attempt);
        // With a GateTTL of 30, a handshake made at 1000 is renewed from 1030 on. Time is cleared
        // first, so after a failure the next attempt tries again; the echo is sent either way.
        if (UnixNow() >= handshake.Time + request.GateTTL) {
            handshake.Time = 0;
            if (client->Handshake(address1, port1, request.ChallengeData, kGateProofSeed, timeout))
                handshake.Time = UnixNow();
            else
                LogDebug(GlobalLogger, u"Failed to handshake with gate " + AddressText(address1, port1), tag);
        }
        int32_t roundTrip = client->EchoPing(address2, port2, timeout);
        if (roundTrip < 0)
            LogDebug(GlobalLogger, u"Failed to send echo to " + AddressText(address2, port2), tag);
        else {
            LogDebug(GlobalLogger, u"Echo " + AddressText(address2, port2) + u" diff=" + IntToStr(roundTrip),
                     tag);
            series.Sum += roundTrip;
            ++series.Count;
        }
        // attempt minus Count is the number of failures so far: 2 after four attempts with two
        // replies. Too many end the series early, and no pause follows the last attempt.
        if (attempt - series.Count > kGateMaxFailures || attempt == kEchoesPerSeries || !Pause())
            break;
    }
    return series;
}

int32_t TPingController::TInternalPingThread::MeasureIcmp(const TRequestPingData& request)
{
    // The name is resolved once, so both series ping the same address.
    in_addr_t address = ResolveHostIPv4(request.IcmpTarget);
    if (address == 0)
        return kPingFailed;
    TOwned<TICMP> icmp = New<TICMP>();
    icmp->SetAddress(address);
    icmp->SetTimeout(Timings().ReplyTimeoutMs);
    auto runSeries = [&] {
        TSeries series;
        for (int32_t attempt = 1; attempt <= kEchoesPerSeries && !Terminated(); ++attempt) {
            TPingReply reply = icmp->Ping();
            if (reply.Status != kPingSuccess)
                LogError(GlobalLogger,
                         u"Failed to ping " + LoggedHost(request.IcmpTarget) + u" ReplyStatus=" +
                             IntToStr(reply.Status) + u" RTT=" + IntToStr(reply.RoundTripTime),
                         kLogTag);
            else {
                series.Sum += reply.RoundTripTime;
                ++series.Count;
            }
            if (attempt - series.Count > kIcmpMaxFailures || attempt == kEchoesPerSeries || !Pause())
                break;
        }
        return series;
    };
    TSeries series = runSeries();
    if (series.Count < kEchoesPerSeries && !Terminated())
        series = runSeries();
    return series.Count == kEchoesPerSeries ? static_cast<int32_t>(series.Sum / kEchoesPerSeries)
                                            : kPingFailed;
}

// TPingControllerNotifyThreadEvent

void TPingController::TPingControllerNotifyThreadEvent::Fire(int32_t&)
{
    // Passes no details, so listeners must call RequestPing again to learn which results changed.
    Listeners().Notify(nullptr);
}

void FinalizePingController()
{
    // Tests the pointer directly because StopThread goes through State, which would create a state
    // just to free it.
    if (pingState.load() == nullptr)
        return;
    // The thread uses the table and its lock, so it must be gone before they are deleted.
    TPingController::StopThread();
    delete pingState.exchange(nullptr);
}
