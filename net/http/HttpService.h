// The TransportUtil unit: the asynchronous HTTP(S) client of the program.
//
// A caller fills a THttpRequestContext and queues it on a THttpService; the
// service runs every transfer on one multi handle (net/curl/MultiDriver.h)
// and reports each result through the request's OnDone on the main thread,
// in the order the transfers end. A service on the 45 ms timer pool is run
// by its sockets: a queued request starts on the next turn of the main loop
// and its answer is read as soon as it arrives; the pool's tick calls the
// OnPerform handlers and completes what is left. Without the pool nothing
// moves until someone calls ProcessRequests. One registered THttpServiceSingleton prepares every
// easy handle and sees every successful transfer. The traffic log is in
// TrafficLog.h, multipart bodies in MultipartForm.h, the CA bundle in
// CABundle.h.
#pragma once
#include "base/containers/Lists.h"
#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "base/threads/ThreadEvents.h"
#include "net/curl/EasyCurl.h"
#include "net/curl/EasyHandlePool.h"
#include "net/curl/MultiDriver.h"
#include "net/http/TrafficLog.h"
#include <cstdint>
#include <string_view>

class THttpService;
class TTimerPool;

struct THttpReceiveContext;
using THttpDoneEvent = TMethodPtr<void(THttpReceiveContext& Context)>;
using THttpPerformEvent = TMethodPtr<bool(TEasyCurl* Easy)>;
using THttpPrepareUrlEvent = TMethodPtr<void(UnicodeString& Url, THttpService* Service)>;

// One request.
struct THttpRequestContext
{
    UnicodeString Url;
    // Copied whole when queued; one byte or more makes a POST.
    TStream* Body = nullptr;
    bool HeadOnly = false;
    int64_t RangeFrom = 0;
    int64_t RangeTo = 0;
    // If-Modified-Since (Unix seconds); 0 none; ignored with NoCache.
    int64_t ModifiedSince = 0;
    THttpDoneEvent OnDone;
    // Called after every step; false stops the transfer.
    THttpPerformEvent OnPerform;
    THttpPrepareUrlEvent OnPrepareUrl;
    TObject* Data = nullptr;
    // Data is freed when the request ends without OnDone being called.
    bool OwnsData = false;
    // 1 performs the running transfer ahead of the others.
    int32_t Priority = 0;
    TRawByteStringDynArray Headers;
    bool NoCache = false;
    bool Gzip = true;
    int32_t MaxRedirects = 1;
    // Below LowSpeedLimit bytes/s for LowSpeedTime seconds ends the transfer
    // with CURLE_OPERATION_TIMEDOUT; 0 leaves libcurl's default (none).
    int32_t LowSpeedTime = 0;
    int32_t LowSpeedLimit = 0;
    // Seconds for the connection; 0 leaves libcurl's default.
    int32_t ConnectTimeout = 0;
    // The most body bytes accepted (0: no limit): a longer body ends with
    // CURLE_FILESIZE_EXCEEDED and no Body.
    int64_t MaxBodySize = 0;
    // The caller's stream that receives the body in place of the transfer's
    // own and is the result's Body: emptied when the transfer is prepared,
    // its block kept, so that a caller reusing it for one request after
    // another allocates it once. Not owned; it must outlive the request
    // (until OnDone, or until the caller withdraws the request).
    TMemoryStream* ResponseBody = nullptr;
    bool Trace = false;
    int32_t SSLVersion = 0;
    // Group of a per-host limit; empty means none.
    RawByteString HostKey;
    int32_t HostLimit = 0;
    bool PipeWait = false;
};

// One result.
struct THttpReceiveContext
{
    int32_t Code = 0;
    int32_t CurlResult = 0;
    // Only for 200 and 206, positioned at 0; freed after OnDone returns.
    TMemoryStream* Body = nullptr;
    TObject* Data = nullptr;
    int64_t FileTime = 0;
    RawByteString ContentType;
    // The URL as queued.
    UnicodeString Url;
    TRawByteStringDynArray Headers;
    RawByteString Trace;
    RawByteString PrimaryIp;
};

void InitHttpRequestContext(THttpRequestContext& context);
void InitHttpReceiveContext(THttpReceiveContext& context);

// One queued or running request.
class THttpChannel : public TObject
{
    QS_CLASS(THttpChannel, TObject)

    THttpChannel(THttpService* service, const THttpRequestContext& request, const RawByteString& url,
                 const TRawByteStringDynArray& headers, bool noProxy);
    THttpChannel(const THttpChannel&) = delete;
    THttpChannel& operator=(const THttpChannel&) = delete;
    // Frees an owned Data that no OnDone took over; the easy's handle goes
    // back to the service's pool.
    void BeforeDestruction() override;

    bool Prepare(TCurlShare* share);
    // Adds the transfer to the service's multi handle.
    bool Start();
    // The OnPerform handler's answer; true without one while it runs.
    bool Perform();
    // Detaches a transfer still running and notes the finish time.
    void Finish();
    // The easy with tracing switched on when the service or the request asks
    // for it; nil without one.
    TEasyCurl* GetEasyCurl();

    const THttpRequestContext& Request() const { return request_; }
    const RawByteString& Url() const { return url_; }
    const TRawByteStringDynArray& Headers() const { return headers_; }
    TMemoryStream* BodyCopy() const { return bodyCopy_.get(); }
    // The transfer's easy; nil before Prepare or when it failed.
    TEasyCurl* Easy() const { return easy_.get(); }
    const RawByteString& TraceText() const { return trace_; }
    int64_t StartTime() const { return startTime_; }
    int64_t FinishTime() const { return finishTime_; }
    bool Started() const { return startTime_ != 0; }
    bool InPerform() const { return inPerform_; }
    // After OnDone the handler has taken Data over.
    void DropData() { request_.OwnsData = false; }
    // True when OnDone, OnPerform or OnPrepareUrl is a method of the object.
    bool BelongsTo(const TObject* owner) const;
    // Forgets the callbacks: the transfer runs on and ends unreported.
    void DropCallbacks();

private:
    void CollectTrace(CURL* handle, int32_t kind, const RawByteString& data);

    THttpService* service_;
    THttpRequestContext request_;
    RawByteString url_;
    TRawByteStringDynArray headers_;
    TOwned<TMemoryStream> bodyCopy_;
    TOwned<TEasyCurl> easy_;
    RawByteString trace_;
    RawByteString lastTraceKind_;
    int64_t startTime_ = 0;
    int64_t finishTime_ = 0;
    bool noProxy_;
    bool inPerform_ = false;
};

class THttpService : public TObject
{
    QS_CLASS(THttpService, TObject)

    // The traffic log defaults to "HttpTraffic.log" in the program folder;
    // with subscribe the service runs from the 45 ms timer pool.
    THttpService(bool subscribeTimer, const UnicodeString& trafficLogName, bool nameIsFullPath);
    THttpService(const THttpService&) = delete;
    THttpService& operator=(const THttpService&) = delete;
    void AfterConstruction() override;
    // Drops every request without calling its OnDone.
    void BeforeDestruction() override;

    // 0 no traffic log, 1 requests and responses, 2 also the libcurl trace.
    virtual int32_t GetTrafficLogLevel() = 0;
    // One header line for requests that bring none; empty by default.
    virtual RawByteString GetExtraHeaders();
    virtual void AdjustRequest(UnicodeString& url, bool& noProxy);
    // CURLMOPT_MAXCONNECTS of every transfer; -1 by default.
    virtual int32_t GetMaxConnects();
    virtual void InitRequest(THttpRequestContext& request);

    void AddRequest(const THttpRequestContext& request);
    // Withdraws every queued, running and finished-but-undelivered request
    // whose OnDone, OnPerform or OnPrepareUrl is a method of the owner,
    // without calling OnDone (owned Data is freed). A request inside its own
    // step (the owner withdraws from its OnPerform) keeps running without
    // callbacks and is dropped unreported when it ends. Owners call it before
    // they go away.
    void CancelRequests(const TObject* owner);
    void Get(const UnicodeString& url, int64_t modifiedSince, const THttpDoneEvent& onDone, TObject* data,
             bool ownsData, int32_t priority, bool noCache);
    void Head(const UnicodeString& url, bool gzip, const THttpDoneEvent& onDone);
    void GetRange(const UnicodeString& url, bool gzip, int64_t from, int64_t to,
                  const THttpDoneEvent& onDone);
    // One pass: start queued requests, act on the sockets that are ready,
    // call the OnPerform handlers, complete the finished ones.
    void ProcessRequests();
    // Blocks up to ms until a transfer's socket is ready or libcurl's next
    // timeout falls due (for loops that call ProcessRequests).
    void WaitForActivity(int32_t ms);
    // Opens or closes the traffic log after the level; true while it is open.
    bool UpdateTrafficLog();

    void AcquireHostSlot(const RawByteString& key);
    void ReleaseHostSlot(const RawByteString& key);
    int32_t GetHostSlots(const RawByteString& key);

    bool Offline() const { return offline_; }
    TEventList& NetworkStateListeners() { return listeners_; }
    bool CacheBuster() const { return cacheBuster_; }
    void SetCacheBuster(bool value) { cacheBuster_ = value; }
    TCurlShare* Share() const { return share_; }
    const UnicodeString& TrafficLogFileName() const { return trafficLogFileName_; }
    TTrafficLog* TrafficLog() const { return trafficLog_.get(); }
    int32_t QueuedCount() const { return queue_->Count(); }
    int32_t RunningCount() const { return running_->Count(); }
    int32_t DoneCount() const { return done_->Count(); }
    THttpChannel* RunningAt(int32_t index) const { return static_cast<THttpChannel*>(running_->Get(index)); }
    TCurlMultiDriver* Driver() const { return driver_.get(); }
    // The easy handles of finished transfers, reused by the next ones while
    // requests wait or run (up to kMaxRunning); a service with nothing left
    // to do cleans them up, so that an idle one keeps no receive buffer.
    TEasyHandlePool* HandlePool() const { return handlePool_.get(); }

    static constexpr int32_t kMaxRunning = 50;

private:
    void OnTimer(TTimerPool* pool);
    void StartQueued();
    void PerformRunning();
    // The driver's reports: a transfer ended; it acted from the main loop.
    void TransferDone(TEasyCurl* easy);
    // The pass of the main loop: start queued requests, step and complete.
    void AfterAction();
    void CompleteDone();
    void Complete(THttpChannel* channel);
    void SetOffline(bool value);
    void FreeChannels(TList* list);

    TOwned<TList> running_;
    TOwned<TList> queue_;
    TCurlShare* share_ = nullptr;
    TOwned<TList> done_;
    UnicodeString trafficLogFileName_;
    TEventList listeners_;
    TOwned<TRawByteStringList> hostCounters_;
    TOwned<TTrafficLog> trafficLog_;
    TOwned<TCurlShare> ownShare_;
    TOwned<TCurlMultiDriver> driver_;
    TOwned<TEasyHandlePool> handlePool_;
    bool cacheBuster_ = false;
    bool offline_ = false;
    bool subscribeTimer_;
    bool subscribed_ = false;
};

// The process-wide hook that prepares every easy handle of every service.
class THttpServiceSingleton : public TObject
{
    QS_CLASS(THttpServiceSingleton, TObject)

    // Seeds the process's random generator when nobody has.
    THttpServiceSingleton();
    // Frees the process-wide share and cleans the library up.
    void BeforeDestruction() override;

    virtual void PrepareEasyCurl(TEasyCurl* easy, bool useProxy) = 0;
    virtual void OnRequestDone(TEasyCurl* easy);
};

// Registers the singleton and takes it over; a second one raises
// "HttpServiceSingleton already assigned".
void SetHttpServiceSingleton(TOwned<THttpServiceSingleton> singleton);
THttpServiceSingleton* GetHttpServiceSingleton();
void FreeHttpServiceSingleton();
// The process-wide share, made on first use.
TCurlShare* GetGlobalCurlShare();
// A random number 0..2147483646 from the process's generator.
int32_t HttpRandom();
