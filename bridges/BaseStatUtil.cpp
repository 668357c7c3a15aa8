// The launcher's statistics protocol.
#include "bridges/BaseStatUtil.h"

#include "base/core/Exceptions.h"
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "base/system/MachineIdentity.h"
#include "base/system/SystemInfo.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "net/curl/HeaderLines.h"
#include "net/http/HttpService.h"
#include "net/http/TrafficLog.h"
#include "services/Config.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"

#include <algorithm>
#include <string_view>

namespace {

// The error events named in the log (never sent), sorted by id.
struct TStatEventName
{
    int32_t Id;
    const char16_t* Name;
};
constexpr TStatEventName kErrorEventNames[] = {
    {57, u"DroskErrorInstall"},
    {58, u"DroskErrorUpdate"},
    {60, u"DroskUninstallError"},
    {70, u"InstallerLoadError"},
    {72, u"InstallerSignatureError"},
    {117, u"DroskErrorUpdateAndGoLoadInst"},
    {131, u"DroskVerifyErrorDetected"},
    {193, u"KespUpdateFatalError"},
    {194, u"KespPatchingError"},
    {608, u"RBXMLError"},
    {625, u"DiagWizardNoErrors"},
    {626, u"DiagWizardError"},
    {632, u"QWTerminatedByNewInstanceError"},
    {633, u"QWTerminatedByNewInstanceError2"},
    {634, u"QWTerminatedByNewInstanceError3"},
    {640, u"DiagWizardErrorAutoFix"},
    {659, u"ResourcesPackageUncompressCrcError"},
    {672, u"DiagWizardErrorUserFix"},
    {673, u"HardwareError"},
    {690, u"DiagWizardUserErrorFixed"},
    {691, u"DiagWizardUserErrorStayed"},
    {715, u"QuibFileErrorGeneralOnSeeding"},
    {716, u"QuibFileErrorGeneralOnLeeching"},
    {735, u"QWLayError"},
    {863, u"AUDErrorAndGameRun"},
    {864, u"AUDErrorAndGameAbort"},
    {865, u"AUDErrorConntent"},
    {894, u"VideoStreamErrorUrlWatch"},
    {913, u"DynLibLoadError"},
    {931, u"ExceptionSendError"},
    {935, u"SteamLoginNetworkError"},
    {943, u"BigdroskErrorProcessMessagesFatal"},
    {944, u"BigdroskErrorProcessMessagesAlert"},
    {1037, u"StreamingFormLoadError"},
    {1089, u"EGSLoginNetworkError"},
    {1090, u"OtherPlatformLoginNetworkError"},
    {1112, u"SmartSaveToFileError"},
    {1143, u"SteamTicketError"},
    {1149, u"StateBlockErrorDetected"},
    {1152, u"APISSLError"},
    {1190, u"CAInfoError"},
    {1192, u"GameXmlEndElementMismatchError"},
    {1246, u"AuthNetworkError"},
    {1250, u"ForeignFnkDownloadError"},
    {1252, u"ForeignFnkLaunchError"},
    {1274, u"ErrorMarketNoPrice"},
    {1309, u"UninstallError"},
    {1345, u"ProgressErrorDetailsClick"},
    {2012, u"CalcQWLayGeneralError"},
    {2013, u"CalcQWLayGeneralErrorPercent"},
};

// The application's Unix seconds of the last answer logged without debug
// logging (process-wide).
std::atomic<int64_t> g_lastResponseLogUnix{0};
// Counted in seconds, because it is compared with ProcessClockUnix.
constexpr int64_t kResponseLogPeriod = 3600;
// The batch lines quoted in a failure line stop after this many characters.
constexpr size_t kBodyPartLimit = 100;
// A check-log query body is shorter than this.
constexpr size_t kCheckLogBodyLimit = 40;
constexpr int64_t kMsPerSecond = 1000;
// One second short of a day. Together with the nine-digit limit of IsDecimal it keeps the period
// at 86,399,000 ms or less.
constexpr int64_t kMaxCcuRefreshSeconds = 86399;

// Accepts one to nine digits and nothing else, so a sign, a blank or an empty text is refused.
// Nine digits give at most 999,999,999, which is why the callers can cast DecimalValue to int32_t
// without a range check.
bool IsDecimal(std::string_view text)
{
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Does no checking of its own: call it only with text that IsDecimal has accepted. "407" builds up
// as 4, 40, 407.
int64_t DecimalValue(std::string_view text)
{
    int64_t value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// a.b.c.d as a * 2^24 + b * 2^16 + c * 2^8 + d; 0 for anything else.
uint64_t IPv4Number(const RawByteString& ip)
{
    uint64_t value = 0;
    int parts = 0;
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing dot yields one more, empty
    // part, which IsDecimal refuses. With "<" the text "1.2.3.4." would pass as a valid address.
    while (start <= ip.size()) {
        size_t end = ip.find('.', start);
        if (end == RawByteString::npos)
            end = ip.size();
        const std::string_view part(ip.data() + start, end - start);
        if (!IsDecimal(part) || part.size() > 3 || DecimalValue(part) > 255)
            return 0;
        value = value * 256 + static_cast<uint64_t>(DecimalValue(part));
        ++parts;
        start = end + 1;
    }
    return parts == 4 ? value : 0;
}

// Copies by pointer and length, so zero bytes inside the body are kept; an answer without a body
// gives an empty string.
RawByteString BodyBytes(const THttpReceiveContext& answer)
{
    if (!answer.Body)
        return {};
    return RawByteString(static_cast<const char*>(answer.Body->Memory()),
                         static_cast<size_t>(answer.Body->GetSize()));
}

// The first matching line wins. The name must include its colon and blank, as in "DL-Server: ",
// and the value is to be used only when the result is true.
bool FindHeader(const THttpReceiveContext& answer, const char* name, RawByteString& value)
{
    for (const RawByteString& line : answer.Headers)
        if (TryGetHeaderValue(line, name, value))
            return true;
    return false;
}

} // namespace

// Walks back from the end and returns everything from the third-last line that has at least two
// characters. Shorter lines are not counted but stay in the returned text, as do the line breaks.
// "a1\nb2\nc3\nd4\n" gives "b2\nc3\nd4\n"; a trace with fewer than three such lines comes back
// whole.
RawByteString StatTraceTail(const RawByteString& trace)
{
    int lines = 0;
    size_t end = trace.size();
    while (end > 0) {
        size_t start = end;
        while (start > 0 && trace[start - 1] != '\r' && trace[start - 1] != '\n')
            --start;
        // The length test must stay first: it keeps the increment from running for blank and
        // one-character lines.
        if (end - start >= 2 && ++lines == 3)
            return trace.substr(start);
        end = start;
        while (end > 0 && (trace[end - 1] == '\r' || trace[end - 1] == '\n'))
            --end;
    }
    return trace;
}

TStatSystemInfo ReadStatSystemInfo()
{
    TStatSystemInfo info;
    GetKernelVersion(info.KernelMajor, info.KernelMinor, info.KernelPatch);
    info.OSKind = GetOSKind();
    info.LanguageIndex = static_cast<int32_t>(CurrentI18NLanguage);
    info.Microarchitecture = static_cast<int32_t>(GetCPUMicroarchitecture());
    info.Leaf1 = GetCPUIdLeaf(cil1);
    info.Leaf0 = GetCPUIdLeaf(cil0);
    info.Features = GetCPUFeatures().Bits;
    return info;
}

// Headers and trace pass through MaskSecretHeaders before they reach the log; anything added here
// that can carry headers needs the same step.
void LogStatResponse(const THttpReceiveContext& answer)
{
    TBaseDebug* logger = GlobalLogger.load();
    LogRaw(logger, StrToUtf8(AddressLogText(answer.Url)) + "\n");
    for (const RawByteString& line : answer.Headers)
        LogRaw(logger, MaskSecretHeaders(line) + "\n");
    LogMessage(logger, u"Body:");
    LogRaw(logger, BodyBytes(answer) + "\n");
    LogRaw(logger, MaskSecretHeaders(answer.Trace) + "\n");
}

// Does the logging itself and answers whether it did, so a call is more than a question. With
// debug logging on, each answer is logged and the stored time is left alone. Otherwise a full
// answer is logged at most once per period: after one at second 1000, an answer at 4599 is skipped
// and one at 4600 is logged. A stored 0 means none was logged yet.
bool ShouldLogStatResponse(const THttpReceiveContext& answer)
{
    TBaseDebug* logger = GlobalLogger.load();
    bool log = logger && logger->Debug();
    if (!log) {
        const int64_t now = ProcessClockUnix();
        const int64_t last = g_lastResponseLogUnix.load();
        log = last == 0 || now - last >= kResponseLogPeriod;
        if (log)
            g_lastResponseLogUnix = now;
    }
    if (log)
        LogStatResponse(answer);
    return log;
}

// ---------------------------------------------------------------------------

TBaseQWStatRootSender::TBaseQWStatRootSender() = default;
TBaseQWStatRootSender::~TBaseQWStatRootSender() = default;

// Detaches the sender from all that could still call it or point to it. The order matters: the
// requests own the batches in flight, so their items are taken back into the queue before
// CancelRequests, after which the plain pointers in the list can no longer be relied on. The
// inherited step comes last.
void TBaseQWStatRootSender::BeforeDestruction()
{
    if (Application && Application->HasThreadEventManager())
        Application->ThreadEventManager()->ForEachEvent([this](TThreadEvent* event, bool&, bool& freeEvent) {
            // The cast gives nil for other kinds of event, so only picture events of this very
            // sender are freed and the rest stay queued.
            auto* pic = dynamic_cast<TPicThreadEvent*>(event);
            freeEvent = pic && pic->Sender() == this;
        });
    for (TStatRootSendingInfo* batch : batchesInFlight_)
        RequeueItems(*batch);
    batchesInFlight_.clear();
    if (THttpService* service = GetHttpService())
        service->CancelRequests(this);
    requestsInFlight_ = 0;
    TStatRootSender::BeforeDestruction();
}

// Searches the table from the start, so the result does not depend on its sorting. 57 gives
// "TheEvent {error} DroskErrorInstall {57}", an id without an entry such as 1 gives "TheEvent:
// {1}".
UnicodeString TBaseQWStatRootSender::EventToStr(int32_t eventId)
{
    for (const TStatEventName& entry : kErrorEventNames)
        if (entry.Id == eventId)
            return u"TheEvent {error} " + UnicodeString(entry.Name) + u" {" + IntToStr(eventId) + u"}";
    return u"TheEvent: {" + IntToStr(eventId) + u"}";
}

// The text starts directly with its first pair, so whoever appends it to an address has to supply
// the separator.
UnicodeString TBaseQWStatRootSender::BuildQuery()
{
    int32_t line = 0;
    int32_t channel = 0;
    GetLineAndChannel(line, channel);
    return u"user_id=" + GetUserIdStr() + u"&user_id2=" + GetUserId2Str() + u"&device_id=" +
           GetDeviceIdStr() + u"&build_id=" + IntToStr(kStatBuildId) + u"&revision_id=" +
           IntToStr(kStatRevisionId) + u"&line=" + IntToStr(line) + u"&stand=1&os=" + IntToStr(GetOsCode()) +
           u"&channel_id=" + IntToStr(channel);
}

// Takes over the batch. A refused address is reported to OnSendResult at once with code 0, the
// code OnSendDone also treats as having no HTTP status; otherwise the batch travels as the
// request's Data and OnSendDone takes it back.
void TBaseQWStatRootSender::SendBatch(const UnicodeString& url, TOwned<TStatRootSendingInfo> batch)
{
    if (!StrStartsWith(u"https://", url)) {
        // The flag limits the log line to one per sender, while each refused batch is still
        // reported as a failure.
        if (!insecureUrlLogged_) {
            insecureUrlLogged_ = true;
            LogError(GlobalLogger, u"Insecure statistics URL not requested", Utf8ToStr(ClassName()));
        }
        OnSendResult(0, "Insecure URL", std::move(batch));
        CountSendResult(false);
        return;
    }
    THttpRequestContext request;
    InitHttpRequestContext(request);
    request.Url = url;
    request.Body = batch->Body();
    request.Priority = batch->Forced() ? 1 : 0;
    // OnSendDone takes the error text of a code 0 answer from this trace.
    request.Trace = true;
    request.OnDone = THttpDoneEvent(this, &TBaseQWStatRootSender::OnSendDone);
    request.Headers = {GetUserAgent(), "Connection: close", "Content-Type: application/octet-stream",
                       "Expect:"};
    request.Data = batch.get();
    request.OwnsData = true;
    // The request copies the body when queued and owns the batch from here.
    THttpService* service = GetHttpService();
    // The list holds plain pointers beside the owning request, so that BeforeDestruction can still
    // reach the items. The entry is made before AddRequest, so it exists by the time OnSendDone
    // looks for it.
    batchesInFlight_.push_back(batch.release());
    service->AddRequest(request);
    ++requestsInFlight_;
}

// Judges an answer by both status and server header. 200 with a "QWStat/" server is accepted and
// its headers are read; 302 with that server is accepted too, but still logged as a failure to
// send; 200 from another server is reported and not accepted; 404 is logged and not accepted.
void TBaseQWStatRootSender::OnSendDone(THttpReceiveContext& answer)
{
    --requestsInFlight_;
    TOwned<TStatRootSendingInfo> batch(dynamic_cast<TStatRootSendingInfo*>(answer.Data));
    // The batch now belongs to the local owner; clearing Data keeps the answer from holding a
    // second owning pointer to it.
    answer.Data = nullptr;
    if (!batch)
        return;
    // Must happen before the batch is handed on, or BeforeDestruction would later requeue items
    // through a stale pointer.
    std::erase(batchesInFlight_, batch.get());
    const int32_t code = answer.Code;
    RawByteString server;
    const bool hasServer = FindHeader(answer, "DL-Server: ", server);
    const bool inRange = code >= 200 && code <= 399;
    const bool accepted = inRange && hasServer && StrStartsWithRaw("QWStat/", server);
    if (inRange && !accepted)
        ReportUnexpectedServer(answer, server);
    // ShouldLogStatResponse runs first and may write the whole answer; its result then decides
    // whether the failure line quotes the batch.
    if (code != 200)
        LogSendFailure(answer, batch.get(), ShouldLogStatResponse(answer));
    if (accepted && code == 200)
        ReadCheckLogHeaders(answer);
    // The tail goes back to the server in the next batch: secret header values
    // stay masked there too.
    const RawByteString error = code == 0 ? StatTraceTail(MaskSecretHeaders(answer.Trace)) : RawByteString();
    // An answer from something else (a proxy page, a captive portal) must
    // not cost the queue: it is a failure whatever its status.
    OnSendResult(code, error, std::move(batch), accepted);
    CountSendResult(accepted);
}

// The report is itself an event in the same queue, so the period keeps a wrong server from adding
// one with each attempt. A stored time of 0 means nothing was reported yet.
void TBaseQWStatRootSender::ReportUnexpectedServer(const THttpReceiveContext& answer,
                                                   const RawByteString& server)
{
    const int64_t now = ProcessMonotonicMs();
    if (lastUnexpectedAt_ != 0 && now - lastUnexpectedAt_ < kStatUnexpectedReportPeriod)
        return;
    lastUnexpectedAt_ = now;
    // Goes to AddEvent directly, so the reserved-id check and the follow-up event of SendEvent do
    // not apply. The tags carry the status and the IPv4 number, which is 0 for an IPv6 address;
    // the text is empty when the header was missing.
    AddEvent(kStatEventUnexpectedServer, ZeroGameId, static_cast<uint64_t>(answer.Code),
             IPv4Number(answer.PrimaryIp), 0, 0, 0, Utf8ToStr(server));
    LogError(GlobalLogger, u"Unexpected stat server response header");
    LogStatResponse(answer);
}

void TBaseQWStatRootSender::LogSendFailure(const THttpReceiveContext& answer, TStatRootSendingInfo* batch,
                                           bool answerLogged)
{
    UnicodeString line = u"Unable to send " + Utf8ToStr(ClassName()) + u" LinesCount=" +
                         IntToStr(static_cast<int32_t>(batch->Items().size())) + u" ResponseCode=" +
                         IntToStr(answer.Code);
    if (!answerLogged) {
        UnicodeString part;
        for (auto& item : batch->Items()) {
            // Checked before an item is added, so items are quoted whole and the text can pass the
            // limit: at 90 characters a 200-character item still goes in, and the next one is
            // replaced by "and more".
            if (part.size() >= kBodyPartLimit) {
                part += u"\r\nand more";
                break;
            }
            part += u"\r\n" + item->ToText();
        }
        line += u" Body part:" + part;
    }
    LogError(GlobalLogger, line);
}

void TBaseQWStatRootSender::ReadCheckLogHeaders(const THttpReceiveContext& answer)
{
    // Policy and refresh period fall back to their defaults with each answer read here, so a
    // header the server stops sending loses its effect. The client address and the GPRS flag
    // instead keep their last values.
    exceptPolicy_ = 0;
    ccuRefreshPeriod_ = kStatDefaultCcuRefresh;
    for (const RawByteString& line : answer.Headers) {
        RawByteString value;
        if (TryGetHeaderValue(line, "ClientAddr: ", value))
            SetClientAddr(Utf8ToStr(value));
        else if (TryGetHeaderValue(line, "DL-GPRS: ", value))
            SetGprs(value != "0");
        else if (TryGetHeaderValue(line, "CCURefresh: ", value)) {
            // "300" sets 300,000 ms; "0", "86400" or text that is not a number leaves the default
            // set above.
            if (IsDecimal(value) && DecimalValue(value) >= 1 && DecimalValue(value) <= kMaxCcuRefreshSeconds)
                ccuRefreshPeriod_ = DecimalValue(value) * kMsPerSecond;
        } else if (TryGetHeaderValue(line, "ExceptPolicy: ", value)) {
            // The value is one number or several split by ";". "2;5" gives 2, or 5 when
            // GetConfigFlag answers true; of "2;5;9" the third part is ignored. A part that is not
            // decimal leaves the policy as it was.
            const size_t split = value.find(';');
            const std::string_view first = std::string_view(value).substr(0, split);
            if (IsDecimal(first))
                exceptPolicy_ = static_cast<int32_t>(DecimalValue(first));
            if (split != RawByteString::npos) {
                std::string_view second = std::string_view(value).substr(split + 1);
                second = second.substr(0, second.find(';'));
                if (IsDecimal(second) && GetConfigFlag())
                    exceptPolicy_ = static_cast<int32_t>(DecimalValue(second));
            }
        }
    }
    const RawByteString body = BodyBytes(answer);
    // Only a body of 1 to 39 bytes counts as a check-log query; for others neither the log lines
    // below nor the handler run.
    if (body.empty() || body.size() >= kCheckLogBodyLimit)
        return;
    TBaseDebug* logger = GlobalLogger.load();
    LogMessage(logger, u"Check log Headers:");
    for (const RawByteString& line : answer.Headers)
        LogRaw(logger, MaskSecretHeaders(line) + "\r\n");
    LogMessage(logger, u"Check log Body:");
    LogRaw(logger, body + "\r\n");
    if (CheckLogHandler)
        CheckLogHandler(Utf8ToStr(body));
}

// Adds a uid item only while the hook is set, succeeds and reports state 1; a period of 0 turns
// the refresh off.
void TBaseQWStatRootSender::CheckCcuRefresh()
{
    int32_t state = 0;
    if (!ApplicationStateHook || !ApplicationStateHook(state) || state != 1 || ccuRefreshPeriod_ == 0)
        return;
    // The elapsed time counts only once BatchSent is true. With a period of 300,000 ms and a last
    // send at 1,000,000, a call at 1,299,999 does nothing and one at 1,300,000 adds the item.
    if (BatchSent() && ProcessMonotonicMs() - LastSendTime() < ccuRefreshPeriod_)
        return;
    AddUidItem();
}

void TBaseQWStatRootSender::SendEvent(int32_t eventId, const TGameId& game, uint64_t tag1, uint64_t tag2,
                                      uint64_t tag3, uint64_t tag4, uint64_t tag5, const UnicodeString& text)
{
    // Thrown before anything is queued, so a reserved id leaves no trace in the queue.
    if (eventId >= kStatFirstReservedEvent && eventId <= kStatLastReservedEvent)
        throw Exception(u"Reserved event " + IntToStr(eventId) + u" for calculated stat monitoring.");
    AddEvent(eventId, game, tag1, tag2, tag3, tag4, tag5, text);
    // The follow-up carries the id of the event before it as its first tag. The cast through
    // uint32_t keeps a negative id within 32 bits: -1 becomes 4294967295.
    if (followUp_.load() && eventId != kStatEventFollowUp)
        AddEvent(kStatEventFollowUp, game, static_cast<uint64_t>(static_cast<uint32_t>(eventId)), 0, 0, 0, 0,
                 {});
    // Set only after the check above, so the first start event gets no follow-up itself; the
    // events after it do.
    if (eventId == kStatEventFollowUpStart)
        followUp_ = true;
}

void TBaseQWStatRootSender::SendSystemInfoStat(const TGameId& game)
{
    SendSystemInfoStatFrom(game, ReadStatSystemInfo());
}

void TBaseQWStatRootSender::SendSystemInfoStatFrom(const TGameId& game, const TStatSystemInfo& info)
{
    // Major version in the high half, minor in the low half: 6.1 gives 6 * 2^32 + 1 = 25769803777.
    // The uint32_t casts stop a negative part from spreading its sign into the other half.
    const uint64_t kernel = (static_cast<uint64_t>(static_cast<uint32_t>(info.KernelMajor)) << 32) +
                            static_cast<uint32_t>(info.KernelMinor);
    UnicodeString text;
    // Raw CPUID words are sent only when the microarchitecture code is 0. The registers of leaf 0
    // are written as EBX, ECX, EDX, while the CPU vendor text reads in the order EBX, EDX, ECX, so
    // a reader of this text has to swap the last two.
    if (info.Microarchitecture == 0)
        text = IntToHex(info.Leaf1.EAX, 8) + IntToHex(info.Leaf0.EBX, 8) + IntToHex(info.Leaf0.ECX, 8) +
               IntToHex(info.Leaf0.EDX, 8);
    SendEvent(kStatEventSystemInfo, game, kernel, static_cast<uint64_t>(info.KernelPatch),
              static_cast<uint64_t>(info.OSKind), static_cast<uint64_t>(info.LanguageIndex),
              static_cast<uint64_t>(info.Microarchitecture), text);
    // The first event already uses all five tags, so the four feature words need a second one;
    // both pass through SendEvent and can each bring a follow-up.
    SendEvent(kStatEventCpuFeatures, game, info.Features[0], info.Features[1], info.Features[2],
              info.Features[3], 0, {});
}
