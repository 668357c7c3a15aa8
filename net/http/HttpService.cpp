/*
 * Carries each HTTP request as a channel that moves from the waiting list to the running list to
 * the finished list and is then reported and freed. A pass starts what fits under the overall and
 * per-host limits, lets the driver move the sockets, steps the running channels and delivers the
 * finished ones. The lists hold plain pointers yet own their channels, so code that takes a
 * channel off a list must put it on the next one or free it. Handlers may queue, cancel or run
 * another pass, so list positions are not trusted across a callback. Process-wide state (the hook,
 * the curl share and the random generator) sits beside the service.
 */
#include "net/http/HttpService.h"

#include "base/core/Exceptions.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>

namespace {

TOwned<THttpServiceSingleton> singleton;
TOwned<TCurlShare> globalShare;

std::mutex randomLock;
// Null until the first SeedRandom, then points at that function's static generator; read and
// written under randomLock.
std::mt19937* randomGenerator = nullptr;

void SeedRandom()
{
    std::lock_guard<std::mutex> guard(randomLock);
    if (!randomGenerator) {
        static std::mt19937 generator;
        generator.seed(std::random_device{}());
        randomGenerator = &generator;
    }
}

// Frees a singleton still registered at process end, before the library
// binding unloads libcurl: made on the first registration, after the
// binding's own finaliser, so it runs before it.
struct TSingletonFinalizer
{
    ~TSingletonFinalizer()
    {
        // An exception leaving a destructor would terminate the process, so failures during this
        // late cleanup are swallowed.
        try {
            FreeHttpServiceSingleton();
            globalShare.reset();
        } catch (...) {
        }
    }
};

void EnsureFinalizer()
{
    static TSingletonFinalizer finalizer;
}

} // namespace

// ---- request records ----

void InitHttpRequestContext(THttpRequestContext& context)
{
    // Assigning a fresh record also restores the defaults that are not zero, such as Gzip on and
    // one redirect.
    context = THttpRequestContext{};
}

void InitHttpReceiveContext(THttpReceiveContext& context)
{
    context = THttpReceiveContext{};
}

// ---- THttpChannel ----

THttpChannel::THttpChannel(THttpService* service, const THttpRequestContext& request,
                           const RawByteString& url, const TRawByteStringDynArray& headers, bool noProxy)
    : service_(service), request_(request), url_(url), headers_(headers), noProxy_(noProxy)
{
    // request_ is the channel's own copy of the record, so clearing Body here leaves the caller's
    // record as it was.
    if (request_.Body) {
        bodyCopy_ = New<TMemoryStream>();
        bodyCopy_->CopyFrom(request_.Body, 0);
        // The caller may free its stream once the request is queued.
        request_.Body = nullptr;
    }
}

void THttpChannel::BeforeDestruction()
{
    // The order matters: the handle leaves the multi handle first, then the share, and only then
    // goes to the pool for another request. libcurl does not allow a share to be cleaned up while
    // an easy handle still uses it.
    if (easy_) {
        if (easy_->Running())
            service_->Driver()->Remove(easy_.get());
        if (service_->Share())
            easy_->SetShare(nullptr);
        if (TEasyHandlePool* pool = service_->HandlePool())
            pool->Keep(easy_.get());
        easy_.reset();
    }
    // OwnsData is still set when no OnDone ran to its end: the request was withdrawn, had no
    // handler, or the service was destroyed first. The field is cleared before the object is
    // freed, so it never points at a dead object.
    if (request_.OwnsData && request_.Data) {
        TObject* data = request_.Data;
        request_.Data = nullptr;
        Free(data);
    }
}

// Builds the easy handle from the request, once: a second call returns false. It also returns
// false when no handle could be had; the channel then has no start time, and Complete reports it
// as CURLE_FAILED_INIT.
bool THttpChannel::Prepare(TCurlShare* share)
{
    if (easy_)
        return false;
    TEasyHandlePool* pool = service_->HandlePool();
    easy_ = New<TEasyCurl>(pool ? pool->Take() : nullptr);
    if (!easy_->Handle()) {
        easy_.reset();
        return false;
    }
    TEasyCurl* easy = easy_.get();
    if (share)
        easy->SetShare(share);
    easy->SetHeaders(headers_);
    easy->SetUrl(url_);
    easy->SetBigBuffer(1048576);
    if (request_.PipeWait)
        easy->SetPipeWait(true);
    if (!request_.NoCache)
        easy->SetIfModifiedSince(request_.ModifiedSince);
    if (request_.Gzip)
        easy->SetGzip();
    easy->SetRedirect(request_.MaxRedirects);
    // The hook runs after the general options and before the request's own body, range, limits and
    // SSL version, so those later settings are applied on top of what the hook chose. noProxy_ is
    // turned round because the hook expects "use the proxy".
    if (THttpServiceSingleton* hook = GetHttpServiceSingleton())
        hook->PrepareEasyCurl(easy, !noProxy_);
    if (bodyCopy_)
        easy->OwnUploadStream()->CopyFrom(bodyCopy_.get(), 0);
    // Done only when the request leaves the queue, so a reused stream keeps its earlier content
    // while the request waits.
    if (request_.ResponseBody) {
        request_.ResponseBody->ShrinkKeepingCapacity(0);
        request_.ResponseBody->SetPosition(0);
        easy->SetBodyStream(request_.ResponseBody, easy->ResetBodyOnHeader());
    }
    // Comes after the ResponseBody step so that a HEAD wins over a caller's stream. The null
    // stream is the only way HeadOnly reaches the transfer.
    if (request_.HeadOnly)
        easy->SetBodyStream(nullptr, easy->ResetBodyOnHeader());
    // A range of 0 to 0 counts as no range. A first block of 1000 bytes, 0 to 999, passes the test
    // through its end.
    if (request_.RangeFrom != 0 || request_.RangeTo != 0)
        easy->SetRange(request_.RangeFrom, request_.RangeTo);
    if (request_.LowSpeedTime != 0)
        easy->SetLowSpeedTime(request_.LowSpeedTime);
    if (request_.LowSpeedLimit != 0)
        easy->SetLowSpeedLimit(request_.LowSpeedLimit);
    if (request_.ConnectTimeout != 0)
        easy->SetConnectTimeout(request_.ConnectTimeout);
    if (request_.MaxBodySize != 0)
        easy->SetMaxBodySize(request_.MaxBodySize);
    if (request_.SSLVersion != 0)
        easy->SetSSLVersion(request_.SSLVersion);
    // Called for its side effect: tracing has to be switched on before the transfer starts.
    GetEasyCurl();
    return true;
}

// Perform comes through here on every step that has a handler, so raising the log level to 2
// during such a transfer starts its trace midway. Once on, the trace stays on for that transfer.
TEasyCurl* THttpChannel::GetEasyCurl()
{
    TEasyCurl* easy = easy_.get();
    if (easy && !easy->OnTrace && (request_.Trace || service_->GetTrafficLogLevel() == 2)) {
        easy->OnTrace = TCurlTraceEvent(this, &THttpChannel::CollectTrace);
        easy->SetTrace(true);
    }
    return easy;
}

// Writes a heading only when the kind changes: pieces of kinds A, A, B give one heading for A, two
// pieces of data, then a heading for B and its data. Pieces whose kind has no name are dropped.
void THttpChannel::CollectTrace(CURL*, int32_t kind, const RawByteString& data)
{
    const RawByteString kindName = CurlInfoTypeName(kind);
    if (kindName.empty())
        return;
    if (kindName != lastTraceKind_) {
        trace_ += "CURL: " + kindName + "\r\n";
        lastTraceKind_ = kindName;
    }
    trace_ += data;
    // With the log level at 0, a request that asked for Trace still collects its text for the
    // result, but nothing goes to the log.
    if (service_->UpdateTrafficLog())
        service_->TrafficLog()->LogCurlTrace("", kind, data);
}

bool THttpChannel::BelongsTo(const TObject* owner) const
{
    return request_.OnDone.Data() == owner || request_.OnPerform.Data() == owner ||
           request_.OnPrepareUrl.Data() == owner;
}

// Without OnPerform the channel just runs until its transfer ends, and without OnDone Complete
// reports nothing, so owned Data is freed with the channel.
void THttpChannel::DropCallbacks()
{
    request_.OnDone = nullptr;
    request_.OnPerform = nullptr;
    request_.OnPrepareUrl = nullptr;
}

bool THttpChannel::Start()
{
    if (!easy_ || !service_->Driver()->Add(easy_.get()))
        return false;
    // Zero means "never started" to Started(), so a clock that happens to read 0 is stored as 1.
    startTime_ = static_cast<int64_t>(GetMillisecondStamp());
    if (startTime_ == 0)
        startTime_ = 1;
    return true;
}

// False means the channel is over, either because its transfer no longer runs or because the
// handler asked to stop; PerformRunning then moves it to the finished list.
bool THttpChannel::Perform()
{
    if (!easy_ || !easy_->Running())
        return false;
    if (!request_.OnPerform)
        return true;
    // While the flag is set, nested passes, TransferDone and CancelRequests leave this channel
    // alone, since it is still on the call stack. The guard clears the flag even when the handler
    // throws.
    struct TBusyGuard
    {
        bool& Flag;
        explicit TBusyGuard(bool& flag) : Flag(flag) { Flag = true; }
        ~TBusyGuard() { Flag = false; }
    } busy(inPerform_);
    return request_.OnPerform(GetEasyCurl());
}

// A transfer stopped by its handler is still attached to the driver and is removed here; one that
// has already ended only gets its time stamp.
void THttpChannel::Finish()
{
    if (easy_ && easy_->Running())
        service_->Driver()->Remove(easy_.get());
    finishTime_ = static_cast<int64_t>(GetMillisecondStamp());
    if (finishTime_ == 0)
        finishTime_ = 1;
}

// ---- THttpService ----

THttpService::THttpService(bool subscribeTimer, const UnicodeString& trafficLogName, bool nameIsFullPath)
    : running_(New<TList>()), queue_(New<TList>()), done_(New<TList>()),
      hostCounters_(New<TRawByteStringList>()), handlePool_(New<TEasyHandlePool>(kMaxRunning)),
      subscribeTimer_(subscribeTimer)
{
    const UnicodeString name = trafficLogName.empty() ? UnicodeString(u"HttpTraffic.log") : trafficLogName;
    trafficLogFileName_ = nameIsFullPath ? name : GetExeDir() + name;
    hostCounters_->SetSorted(true);
}

// A service made off the main thread gets a share of its own, so its transfers do not use the
// process-wide one. Without a timer pool subscribed_ stays false and the driver does not watch the
// sockets. The driver is made here because GetMaxConnects is virtual, and a call from the
// constructor would not reach an override.
void THttpService::AfterConstruction()
{
    TObject::AfterConstruction();
    if (CurrentThreadId() == MainThreadId()) {
        share_ = GetGlobalCurlShare();
    } else {
        ownShare_ = New<TCurlShare>();
        share_ = ownShare_.get();
    }
    if (subscribeTimer_) {
        if (TTimerPool* pool = GetTimerPool45()) {
            pool->Subscribe(this, TTimerPoolCallback(this, &THttpService::OnTimer));
            subscribed_ = true;
        }
    }
    // Run by the sockets only where the main loop runs: the pool's thread.
    driver_ = New<TCurlMultiDriver>(subscribed_ && CurrentThreadId() == MainThreadId(), GetMaxConnects());
    // OnDone moves an ended transfer to the finished list; OnAction then runs the rest of the
    // pass, which delivers it.
    driver_->OnDone = TMethodPtr<void(TEasyCurl*)>(this, &THttpService::TransferDone);
    driver_->OnAction = TMethodPtr<void()>(this, &THttpService::AfterAction);
}

// Unsubscribes first so that no tick arrives during teardown. The channels go before the handle
// pool, the driver and the service's own share, because each channel uses all three while it is
// being freed.
void THttpService::BeforeDestruction()
{
    if (subscribed_) {
        if (TTimerPool* pool = GetTimerPool45())
            pool->Unsubscribe(this);
        subscribed_ = false;
    }
    FreeChannels(done_.get());
    FreeChannels(running_.get());
    FreeChannels(queue_.get());
    handlePool_.reset();
    driver_.reset();
    ownShare_.reset();
    trafficLog_.reset();
    hostCounters_.reset();
    TObject::BeforeDestruction();
}

void THttpService::FreeChannels(TList* list)
{
    while (list->Count() > 0) {
        auto* channel = static_cast<THttpChannel*>(list->Last());
        // Taken off the list before it is freed, so the list never holds a dead pointer.
        list->Delete(list->Count() - 1);
        TOwned<THttpChannel> owned(channel);
    }
}

RawByteString THttpService::GetExtraHeaders()
{
    return {};
}

void THttpService::AdjustRequest(UnicodeString&, bool&) {}

int32_t THttpService::GetMaxConnects()
{
    return -1;
}

void THttpService::InitRequest(THttpRequestContext& request)
{
    InitHttpRequestContext(request);
}

void THttpService::OnTimer(TTimerPool*)
{
    ProcessRequests();
}

// The final URL is built in steps, each seeing the one before: cache buster, then OnPrepareUrl,
// then AdjustRequest. The request's own Url stays unchanged and is what the result reports.
void THttpService::AddRequest(const THttpRequestContext& request)
{
    TRawByteStringDynArray headers = request.Headers;
    if (headers.empty()) {
        RawByteString extra = GetExtraHeaders();
        if (!extra.empty())
            headers.push_back(extra);
    }
    UnicodeString url = request.Url;
    if (request.NoCache) {
        headers.push_back("Pragma: no-cache");
        if (cacheBuster_) {
            // For example "/a" becomes "/a?_c_123" and "/a?x=1" becomes "/a?x=1&_c_123", a
            // different URL for each request so that caches do not answer it.
            url += url.find(u'?') == UnicodeString::npos ? u"?_c_" : u"&_c_";
            url += IntToStr(HttpRandom());
        }
    }
    bool noProxy = false;
    if (request.OnPrepareUrl)
        request.OnPrepareUrl(url, this);
    AdjustRequest(url, noProxy);
    TOwned<THttpChannel> channel = New<THttpChannel>(this, request, StrToUtf8(url), headers, noProxy);
    // Released only after the list has taken the pointer: if Add throws, the channel is still
    // freed.
    queue_->Add(channel.get());
    channel.release();
    // A watched service starts it on the next turn of the main loop.
    if (driver_)
        driver_->Kick();
}

void THttpService::TransferDone(TEasyCurl* easy)
{
    for (int32_t i = 0; i < running_->Count(); ++i) {
        auto* channel = static_cast<THttpChannel*>(running_->Get(i));
        if (channel->Easy() != easy)
            continue;
        // A channel inside its own OnPerform is finished by that step, which
        // sees its transfer no longer running.
        if (channel->InPerform())
            return;
        running_->Delete(i);
        if (!channel->Request().HostKey.empty())
            ReleaseHostSlot(channel->Request().HostKey);
        channel->Finish();
        done_->Add(channel);
        return;
    }
}

// The same pass as ProcessRequests without Drive, because the driver has just acted on the sockets
// itself.
void THttpService::AfterAction()
{
    StartQueued();
    PerformRunning();
    CompleteDone();
}

void THttpService::WaitForActivity(int32_t ms)
{
    if (driver_)
        driver_->Wait(ms);
}

void THttpService::CancelRequests(const TObject* owner)
{
    if (!owner)
        return;
    for (TList* list : {queue_.get(), running_.get(), done_.get()}) {
        // Walks backwards so that deleting an entry does not shift the ones still to be visited.
        for (int32_t i = list->Count() - 1; i >= 0; --i) {
            auto* channel = static_cast<THttpChannel*>(list->Get(i));
            if (!channel->BelongsTo(owner))
                continue;
            if (channel->InPerform()) {
                channel->DropCallbacks();
                continue;
            }
            list->Delete(i);
            // Only running channels hold a host slot; a queued one has not taken it yet and a
            // finished one has given it back.
            if (list == running_.get() && !channel->Request().HostKey.empty())
                ReleaseHostSlot(channel->Request().HostKey);
            TOwned<THttpChannel> freed(channel);
        }
    }
}

void THttpService::Get(const UnicodeString& url, int64_t modifiedSince, const THttpDoneEvent& onDone,
                       TObject* data, bool ownsData, int32_t priority, bool noCache)
{
    THttpRequestContext request;
    // InitRequest is virtual, so a derived service can change the defaults; the fields assigned
    // after it override its choice.
    InitRequest(request);
    request.Url = url;
    request.ModifiedSince = modifiedSince;
    request.OnDone = onDone;
    request.Data = data;
    request.OwnsData = ownsData;
    request.Priority = priority;
    request.NoCache = noCache;
    AddRequest(request);
}

void THttpService::Head(const UnicodeString& url, bool gzip, const THttpDoneEvent& onDone)
{
    THttpRequestContext request;
    InitRequest(request);
    request.Url = url;
    request.Gzip = gzip;
    request.OnDone = onDone;
    request.HeadOnly = true;
    request.NoCache = true;
    request.OwnsData = true;
    request.Priority = 0;
    request.ModifiedSince = 0;
    AddRequest(request);
}

void THttpService::GetRange(const UnicodeString& url, bool gzip, int64_t from, int64_t to,
                            const THttpDoneEvent& onDone)
{
    THttpRequestContext request;
    InitRequest(request);
    request.Url = url;
    request.Gzip = gzip;
    request.OnDone = onDone;
    request.RangeFrom = from;
    request.RangeTo = to;
    request.NoCache = true;
    request.OwnsData = true;
    request.Priority = 0;
    AddRequest(request);
}

// The level is read again on every call, so a change takes effect at the next logged request or
// trace piece. A false result has just freed the log, so use the log pointer only after a true
// one.
bool THttpService::UpdateTrafficLog()
{
    if (GetTrafficLogLevel() != 0) {
        if (!trafficLog_)
            trafficLog_ = New<TTrafficLog>(trafficLogFileName_);
        return true;
    }
    trafficLog_.reset();
    return false;
}

// The list's pointer field holds the count itself, not an address. The entry is deleted and added
// again to change it: a new key goes from 0 to 1, the next acquire makes it 2.
void THttpService::AcquireHostSlot(const RawByteString& key)
{
    int32_t index;
    intptr_t count = 0;
    if (hostCounters_->Find(key, index)) {
        count = reinterpret_cast<intptr_t>(hostCounters_->GetPointer(index));
        hostCounters_->Delete(index);
    }
    hostCounters_->AddPointer(key, reinterpret_cast<void*>(count + 1));
}

// A count that falls to 0 stays in the list as an entry with 0, which GetHostSlots reports just
// like a missing key. Every start that acquired a slot must be matched by one release.
void THttpService::ReleaseHostSlot(const RawByteString& key)
{
    int32_t index;
    if (!hostCounters_->Find(key, index))
        return;
    intptr_t count = reinterpret_cast<intptr_t>(hostCounters_->GetPointer(index));
    hostCounters_->Delete(index);
    hostCounters_->AddPointer(key, reinterpret_cast<void*>(count - 1));
}

int32_t THttpService::GetHostSlots(const RawByteString& key)
{
    int32_t index;
    if (!hostCounters_->Find(key, index))
        return 0;
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(hostCounters_->GetPointer(index)));
}

// Starting comes first so that new requests are driven in this same pass, and completing comes
// last so that whatever ended in the pass is reported in it.
void THttpService::ProcessRequests()
{
    StartQueued();
    if (driver_)
        driver_->Drive();
    PerformRunning();
    CompleteDone();
}

void THttpService::StartQueued()
{
    int32_t i = 0;
    while (running_->Count() < kMaxRunning && i < queue_->Count()) {
        auto* channel = static_cast<THttpChannel*>(queue_->Get(i));
        const THttpRequestContext& request = channel->Request();
        // A group of limit N runs up to N + 1 transfers at once.
        if (!request.HostKey.empty() && GetHostSlots(request.HostKey) > request.HostLimit) {
            // A blocked request is stepped over, not waited for, so requests for other hosts
            // behind it can start. With HostLimit 2, the third starts at a count of 2 and the
            // fourth waits at 3.
            ++i;
            continue;
        }
        queue_->Delete(i);
        // A channel that cannot start still goes through the finished list, so its OnDone hears of
        // the failure. It never took a host slot, so none is released.
        if (!driver_ || !channel->Prepare(share_) || !channel->Start()) {
            done_->Add(channel);
            continue;
        }
        // Priority affects only the order of stepping, not the order of leaving the queue; a later
        // priority request goes ahead of an earlier one.
        if (request.Priority == 1)
            running_->Insert(0, channel);
        else
            running_->Add(channel);
        if (!request.HostKey.empty())
            AcquireHostSlot(request.HostKey);
    }
}

void THttpService::PerformRunning()
{
    // Walked by index and looked up again after each step: a pass nested in
    // a handler may have changed the list meanwhile.
    int32_t i = 0;
    while (i < running_->Count()) {
        auto* channel = static_cast<THttpChannel*>(running_->Get(i));
        if (channel->InPerform()) {
            ++i;
            continue;
        }
        const bool running = channel->Perform() && channel->Easy() && channel->Easy()->Running();
        // Searched only when the step changed the list: a pass walks up to
        // 50 channels after every turn the sockets moved.
        const int32_t index =
            i < running_->Count() && running_->Get(i) == channel ? i : running_->IndexOf(channel);
        // The channel has left the list, so position i may now hold one that has not been stepped
        // and is looked at again.
        if (index < 0)
            continue;
        if (running) {
            // Continues from where the channel is now. If its handler caused a priority transfer
            // to be inserted at 0, a channel that was at 0 is found at 1 and the walk goes on at
            // 2.
            i = index + 1;
            continue;
        }
        running_->Delete(index);
        if (!channel->Request().HostKey.empty())
            ReleaseHostSlot(channel->Request().HostKey);
        channel->Finish();
        done_->Add(channel);
        // The next channel has slid into the freed position: when B of A, B, C ends at 1, C is now
        // at 1.
        i = index;
    }
}

void THttpService::CompleteDone()
{
    while (done_->Count() > 0) {
        auto* channel = static_cast<THttpChannel*>(done_->Get(0));
        // Removed before its handler runs, so a pass nested in that handler cannot report it a
        // second time. The owner below frees the channel, and the transfer's own body stream with
        // it, once the handler returns or throws.
        done_->Delete(0);
        TOwned<THttpChannel> owned(channel);
        Complete(channel);
    }
    // A request queued by a handler finds its predecessor's handle.
    if (queue_->Count() == 0 && running_->Count() == 0)
        handlePool_->Clear();
}

void THttpService::Complete(THttpChannel* channel)
{
    const THttpRequestContext& request = channel->Request();
    THttpReceiveContext result;
    InitHttpReceiveContext(result);
    result.Data = request.Data;
    result.Url = request.Url;
    TEasyCurl* easy = channel->Easy();
    if (!easy || !channel->Started()) {
        result.CurlResult = CURLE_FAILED_INIT;
    } else {
        if (UpdateTrafficLog())
            trafficLog_->LogRequest("", easy,
                                    static_cast<uint64_t>(channel->FinishTime() - channel->StartTime()));
        result.CurlResult = easy->Result();
        result.PrimaryIp = easy->GetPrimaryIp();
        // Code is filled in only for a completed transfer; after a curl error it stays 0 and
        // CurlResult tells the reason. Any HTTP answer, even a 404, proves the network works and
        // ends the offline state.
        if (result.CurlResult == CURLE_OK) {
            if (offline_)
                SetOffline(false);
            if (THttpServiceSingleton* hook = GetHttpServiceSingleton())
                hook->OnRequestDone(easy);
            result.Code = easy->GetResponseCode();
            if (result.Code == 200 || result.Code == 206) {
                // A HEAD has no body stream, so the cast gives null and Body stays null.
                if (auto* body = dynamic_cast<TMemoryStream*>(easy->BodyStream())) {
                    body->SetPosition(0);
                    result.Body = body;
                }
                if (easy->TimeCondition() == CURL_TIMECOND_IFMODSINCE) {
                    const int64_t fileTime = easy->GetFileTime();
                    // A server may ignore If-Modified-Since and send the file anyway. With a
                    // condition time of 2000, a file time of 1000 is turned into a 304 without a
                    // body, while 2000 itself stays a 200. A file time of 0 or less is not
                    // compared.
                    if (fileTime > 0 && fileTime < easy->TimeValue()) {
                        result.Body = nullptr;
                        result.Code = 304;
                    }
                }
            }
        } else if ((result.CurlResult == CURLE_COULDNT_RESOLVE_PROXY ||
                    result.CurlResult == CURLE_COULDNT_RESOLVE_HOST ||
                    result.CurlResult == CURLE_COULDNT_CONNECT) &&
                   !offline_) {
            // Only failures to resolve or connect count as offline, not timeouts, for example. The
            // test of offline_ means listeners hear of changes, not of every failed request.
            SetOffline(true);
        }
        result.Headers = easy->GetResponseHeaders();
        result.FileTime = easy->GetFileTime();
        result.ContentType = easy->GetContentType();
        result.Trace = channel->TraceText();
    }
    if (request.OnDone) {
        request.OnDone(result);
        // Cleared only after the handler has returned: if it throws, the channel still owns Data
        // and frees it.
        channel->DropData();
    }
}

void THttpService::SetOffline(bool value)
{
    // Set before the listeners are told, so that one asking Offline() already sees the new state.
    offline_ = value;
    listeners_.Notify(this);
}

// ---- singleton ----

THttpServiceSingleton::THttpServiceSingleton()
{
    SeedRandom();
}

void THttpServiceSingleton::BeforeDestruction()
{
    // The share is a libcurl object and has to go before the library is cleaned up. Services made
    // on the main thread hold it by plain pointer, so they must be gone by now.
    globalShare.reset();
    CurlGlobalCleanup();
    TObject::BeforeDestruction();
}

void THttpServiceSingleton::OnRequestDone(TEasyCurl*) {}

void SetHttpServiceSingleton(TOwned<THttpServiceSingleton> value)
{
    if (singleton)
        throw Exception("HttpServiceSingleton already assigned");
    EnsureFinalizer();
    singleton = std::move(value);
}

THttpServiceSingleton* GetHttpServiceSingleton()
{
    return singleton.get();
}

void FreeHttpServiceSingleton()
{
    FreeAndNil(singleton);
}

// Takes no lock; services call it only when they are made on the main thread.
TCurlShare* GetGlobalCurlShare()
{
    EnsureFinalizer();
    if (!globalShare)
        globalShare = New<TCurlShare>();
    return globalShare.get();
}

int32_t HttpRandom()
{
    // Must return before the lock below is taken: it locks the same mutex, which is not recursive.
    SeedRandom();
    std::lock_guard<std::mutex> guard(randomLock);
    // Both bounds are inclusive, so the number is never negative and adds no minus sign to a
    // cache-busting URL.
    return std::uniform_int_distribution<int32_t>(0, 2147483646)(*randomGenerator);
}
