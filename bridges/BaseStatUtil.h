// The launcher's statistics protocol (module BaseStatUtil):
// TBaseQWStatRootSender turns the sender core into the client of the
// statistics server.
//
// Batch request: POST of the batch body to GetSendUrl's URL (completed by
// the core with "&chksum=" and "&ord=") on GetHttpService, with the header
// lines GetUserAgent, "Connection: close", "Content-Type:
// application/octet-stream" and "Expect:", the curl trace collected,
// priority 1 when forced. Only https URLs are requested: any other batch is
// answered at once as status 0 with the error "Insecure URL" (one Error line
// per sender).
//
// Answer (OnSendDone): accepted when the status is 200..399 and the first
// "DL-Server: " header (name without case) starts with "QWStat/". A
// 200..399 answer without it queues event 997 (tag1 status, tag2 the
// remote IPv4 address as a number, text the header's value) at most once an
// hour of application time, logs "Unexpected stat server response header"
// and the answer. A status other than 200 logs "Unable to send <class>
// LinesCount=<n> ResponseCode=<status>" (with the first lines of the batch
// unless the answer was just logged). An accepted 200 resets the exception
// policy to 0 and the identity refresh period to 1,800,000 ms, then reads
// "ClientAddr: ", "DL-GPRS: ", "CCURefresh: " (1..86399 s) and
// "ExceptPolicy: " ("main;beta", the second part when GetConfigFlag); a
// body of 1 to 39 bytes is logged and handed to CheckLogHandler. Status 0
// gives the core the tail of the trace (its last three lines of two or more
// characters) as the error text. Then the core's OnSendResult (success only
// for an accepted answer: one from another server is re-queued and backs
// off like a failure) and CountSendResult. Logged answers and header lines pass through
// MaskSecretHeaders.
//
// SendEvent: ids 2000..2999 raise "Reserved event <id> for calculated stat
// monitoring."; once event 906 was sent every later event but 907 is
// followed by 907 with tag1 = its id, and CheckCcuRefresh is no longer
// called. CheckCcuRefresh queues the identity item while the application
// runs (ApplicationStateHook gives 1), the period is set and it has passed
// since the last batch (or no batch was sent).
//
// Batches, answers and CheckCcuRefresh run on the main thread; SendEvent on
// any thread.
//
// Uploads (the same HTTP service; every answer on the main thread). Only
// https URLs are requested; the first other URL of a run logs one Error line
// with its scheme and host (never its query, which names the user).
//
// Pixels: SendPic (any thread that may post thread events; nothing without
// an application) queues a TPicThreadEvent that fires on the main thread once
// the application's monotonic milliseconds pass its due time (setting the
// local clock does not move it). Each attempt is a GET
// without redirects, with GetUserAgent, "Cookie: VID=<visitor id>" (only with
// a visitor id of GetUserIds(zero game)), "Connection: close" and "Expect:".
// A status 200..499, the fourth attempt or a gone application ends the
// pixel; otherwise the next attempt is due attempts x 200 ms after the
// answer. An insecure URL ends it unrequested.
//
// Log upload: StartLogUpload takes the archive over and POSTs it in chunks
// of at most kLogChunkSize bytes to GetLogUploadUrl + "?user_id=...&user_id2=
// ...&device_id=..." [+ "&date=" date token] [+ "&ip_long=" address token]
// [+ "&query_id=" query id when not 0] (tokens percent-encoded), headers
// GetUserAgent, "Connection: close", "Content-Type: application/octet-stream",
// "Expect:". A chunk is accepted by a 200 whose body begins with "OK": the
// first answer's "IPLong: " header fills the address token, the body from
// its fourth byte the date token (each only while empty). A chunk fails five
// times (an insecure URL counts as a failure) → state lusFailed; every byte
// accepted → lusDone; an empty archive → lusFailed and the Debug line "Wrong
// log size". A start while sending logs "Already sending" and frees the new
// archive. The sender frees the archive when the upload ends.
//
// Exception upload (SendExceptionFiles, the application's 2000 ms tick):
// runs when the pending-since time (services/QuarrowDebugUtil.h) is set and
// 120 s old (a time ahead of the clock, which was set back since, becomes
// now: the wait starts again), the exception policy is not 0 and no upload
// is in flight. It sends the process logger's oldest unwritten report (kind
// "txt", source 0),
// else the first report file of the exception folder: ".xpt" and ".fmm" as
// "txt" (".fmm" with "FastMM"), ".dmp" as "dmp"; empty files and names
// without build and revision numbers above 0 are deleted unsent, other
// extensions left alone. Policy 2 posts the bytes as one gzip member (level
// 9), policy 1 sends no body. A report is removed (the file deleted, the
// text dropped) only when its answer is 2xx or 4xx: after no answer, a 3xx,
// a 5xx or a request cancelled at shutdown it goes again at a later step (a
// text first, before any other); a file is tried kExceptionFileMaxAttempts
// times a run at most, and one the server has answered for but that cannot
// be deleted is not sent again in the run ("Unable to delete " + its path,
// an Error line). When nothing is left the pending-since time becomes
// 0. A non-2xx answer sends event 931 (tag1 the status) and makes the next
// step wait 120 s; so does an insecure GetDumpUploadUrl, which leaves
// everything in place.
#pragma once

#include "base/core/Methods.h"
#include "base/io/Streams.h"
#include "base/system/CpuInfo.h"
#include "base/threads/ThreadEvents.h"
#include "bridges/StatRootUtil.h"
#include "services/QuarrowDebugUtil.h"

#include <string_view>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class THttpService;
struct THttpReceiveContext;

// The build constants sent with statistics and reports.
inline constexpr int32_t kStatBuildId = kLauncherBuildId;
inline constexpr int32_t kStatRevisionId = kLauncherRevision;
inline constexpr int32_t kStatChannelId = 20;

// Events of the protocol.
inline constexpr int32_t kStatEventFollowUpStart = 906;
inline constexpr int32_t kStatEventFollowUp = 907;
inline constexpr int32_t kStatEventUnexpectedServer = 997;
inline constexpr int32_t kStatEventSystemInfo = 1124;
inline constexpr int32_t kStatEventCpuFeatures = 1214;
inline constexpr int32_t kStatFirstReservedEvent = 2000;
inline constexpr int32_t kStatLastReservedEvent = 2999;
// The identity refresh period after an accepted answer, in ms.
inline constexpr int64_t kStatDefaultCcuRefresh = 1800000;
// An unexpected answer is reported at most this often (ms).
inline constexpr int64_t kStatUnexpectedReportPeriod = 3600000;
// A refused exception upload.
inline constexpr int32_t kStatEventExceptionSendError = 931;
// Uploads.
inline constexpr int32_t kPicMaxAttempts = 4;
inline constexpr int64_t kPicRetryStepMs = 200;
inline constexpr int32_t kLogChunkSize = 100000;
inline constexpr int32_t kLogChunkMaxFailures = 5;
inline constexpr int64_t kExceptionUploadDelaySeconds = 120;
inline constexpr int32_t kExceptionFileMaxAttempts = 3;
// ReadExceptionHeader reads no more than this many bytes.
inline constexpr int32_t kExceptionHeaderBytes = 1800;

// The states of a log upload.
enum TLogUploadState : int32_t {
    lusReady = 0,
    lusSending = 1,
    lusDone = 2,
    lusFailed = 3,
};

// What events 1124 and 1214 report.
struct TStatSystemInfo
{
    int32_t KernelMajor = 0;
    int32_t KernelMinor = 0;
    int32_t KernelPatch = 0;
    int32_t OSKind = 0;
    int32_t LanguageIndex = 0;
    int32_t Microarchitecture = 0;
    // Leaf 1 and leaf 0 of the processor identification.
    TCPUIdRegs Leaf1;
    TCPUIdRegs Leaf0;
    std::array<uint64_t, 4> Features{};
};
// The running machine's values.
TStatSystemInfo ReadStatSystemInfo();

// The trace's tail that holds its last three lines of at least two
// characters; the whole text when it has fewer.
RawByteString StatTraceTail(const RawByteString& trace);

class TBaseQWStatRootSender : public TStatRootSender
{
    QS_CLASS(TBaseQWStatRootSender, TStatRootSender)

    using TCheckLogEvent = TMethodPtr<void(const UnicodeString& Query)>;

    // One pixel request.
    class TPicData : public TObject
    {
        QS_CLASS(TPicData, TObject)

        explicit TPicData(const UnicodeString& url) : Url(url) {}

        UnicodeString Url;
        int32_t Attempts = 0;
    };

    // The next attempt of a pixel, due at a monotonic millisecond
    // (ProcessMonotonicMs).
    class TPicThreadEvent : public TThreadEvent
    {
        QS_CLASS(TPicThreadEvent, TThreadEvent)

        TPicThreadEvent(TBaseQWStatRootSender* sender, TOwned<TPicData> data, int64_t dueTime);

        bool CanFire() override;
        void Fire(int32_t& action) override;

        TBaseQWStatRootSender* Sender() const { return sender_; }
        int64_t DueTime() const { return dueTime_; }

    private:
        TBaseQWStatRootSender* sender_;
        TOwned<TPicData> data_;
        int64_t dueTime_;
    };

    TBaseQWStatRootSender();
    ~TBaseQWStatRootSender() override;
    // Withdraws its requests from the HTTP service and its pixel events from
    // the application's queue; the items of batches still unanswered go back
    // to the queue (and so to the spool: nobody knows whether they arrived).
    // Whoever wants the last batch delivered runs the service until
    // IsSending is false first.
    void BeforeDestruction() override;

    // "TheEvent {error} <name> {<id>}" for a named error event, else
    // "TheEvent: {<id>}".
    UnicodeString EventToStr(int32_t eventId) override;
    bool IsSending() override { return requestsInFlight_ > 0; }
    void SendBatch(const UnicodeString& url, TOwned<TStatRootSendingInfo> batch) override;

    // ---- the concrete sender's operations ----

    virtual THttpService* GetHttpService() = 0;
    // The whole "User-Agent: " header line.
    virtual RawByteString GetUserAgent() = 0;
    virtual void CountSendResult(bool accepted) = 0;
    virtual void SetClientAddr(const UnicodeString& addr) = 0;
    virtual void SetGprs(bool gprs) = 0;
    // The second "ExceptPolicy" part applies (not the main update line).
    virtual bool GetConfigFlag() = 0;
    virtual void GetLineAndChannel(int32_t& line, int32_t& channel) = 0;
    virtual UnicodeString GetDumpUploadUrl() = 0;
    virtual UnicodeString GetLogUploadUrl() = 0;

    // ---- entry points ----

    void SendEvent(int32_t eventId, const TGameId& game, uint64_t tag1, uint64_t tag2, uint64_t tag3,
                   uint64_t tag4, uint64_t tag5, const UnicodeString& text);
    // Events 1124 and 1214 of this machine.
    void SendSystemInfoStat(const TGameId& game);
    void SendSystemInfoStatFrom(const TGameId& game, const TStatSystemInfo& info);
    void CheckCcuRefresh();
    // "user_id=" ... "&channel_id=" of this machine and build.
    UnicodeString BuildQuery();
    void OnSendDone(THttpReceiveContext& answer);

    // ---- uploads ----

    void SendPic(const UnicodeString& url);
    void SendPicRequest(TOwned<TPicData> data);
    void OnPicDone(THttpReceiveContext& answer);

    void StartLogUpload(TOwned<TStream> archive, int64_t queryId);
    void UploadLog();
    void OnLogUploadDone(THttpReceiveContext& answer);
    TLogUploadState LogUploadState() const { return logUploadState_; }
    const UnicodeString& LogDateToken() const { return logDateToken_; }
    const UnicodeString& LogAddressToken() const { return logAddressToken_; }

    void SendExceptionFiles();
    void UploadException(const UnicodeString& kind, int32_t build, int32_t revision, int32_t source,
                         const UnicodeString& extInfo, int32_t tag, int32_t tag2, TOwned<TStream> body,
                         const UnicodeString& path);
    void OnExceptionUploadDone(THttpReceiveContext& answer);
    bool ExceptionUploadInFlight() const { return exceptionUploadInFlight_; }
    // The message of a report: the first non-blank line of the first 1,800
    // bytes (UTF-8, trimmed), without what precedes its first ": " and
    // without up to three leading blank-ended words (date, time, thread
    // tag; a bracketed thread name after the tag goes with it).
    static UnicodeString ReadExceptionHeader(std::string_view text);
    // The same of a stream's first bytes, read from its beginning.
    static UnicodeString ReadExceptionHeader(TStream* stream);

    bool FollowUp() const { return followUp_.load(); }
    int32_t ExceptPolicy() const { return exceptPolicy_; }
    int64_t CcuRefreshPeriod() const { return ccuRefreshPeriod_; }
    int32_t RequestsInFlight() const { return requestsInFlight_; }

    // Receives an answer body that asks for the user's logs.
    TCheckLogEvent CheckLogHandler;

private:
    void ReportUnexpectedServer(const THttpReceiveContext& answer, const RawByteString& server);
    void LogSendFailure(const THttpReceiveContext& answer, TStatRootSendingInfo* batch, bool answerLogged);
    void ReadCheckLogHeaders(const THttpReceiveContext& answer);
    // False, with one Error line per run, for a URL that is not https.
    bool CheckUploadUrl(const UnicodeString& url);
    void LogChunkFailed();
    void EndLogUpload(TLogUploadState state);
    // One report file of the exception folder; false when it was not sent.
    bool SendExceptionFile(const UnicodeString& folder, const UnicodeString& name, int32_t count,
                           int32_t index);

    int32_t requestsInFlight_ = 0;
    // The batches handed to the HTTP service and not yet answered (owned by
    // their requests).
    std::vector<TStatRootSendingInfo*> batchesInFlight_;
    int64_t lastUnexpectedAt_ = 0;
    std::atomic<bool> followUp_{false};
    int32_t exceptPolicy_ = 0;
    int64_t ccuRefreshPeriod_ = 0;
    bool insecureUrlLogged_ = false;
    bool insecureUploadLogged_ = false;
    // Uploads.
    bool exceptionUploadInFlight_ = false;
    // The logger's report text until the server has taken it.
    RawByteString exceptionText_;
    // Tries of each report file in this run.
    std::map<UnicodeString, int32_t> exceptionFileAttempts_;
    TLogUploadState logUploadState_ = lusReady;
    UnicodeString logDateToken_;
    UnicodeString logAddressToken_;
    int64_t logQueryId_ = 0;
    TOwned<TStream> logArchive_;
    int64_t logOffset_ = 0;
    int32_t logChunkSize_ = 0;
    int32_t logRetries_ = 0;
};

// Writes the answer to the log as raw text: the URL, the header lines, a
// Message line "Body:" with the body, the trace; secret header values
// masked.
void LogStatResponse(const THttpReceiveContext& answer);
// With debug logging always; otherwise at most once an hour (process-wide):
// then the answer is logged and the result is true.
bool ShouldLogStatResponse(const THttpReceiveContext& answer);
