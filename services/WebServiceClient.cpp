#include "services/WebServiceClient.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/io/Streams.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "net/curl/CurlAPI.h"
#include "net/http/HttpService.h"
#include "services/WebServiceAnswers.h"
#include "services/WebServiceUtil.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

// An idle state is freed this long after its last call started.
constexpr int64_t kStaleStateMs = 50000;
// Connections kept by one call's multi handle.
constexpr int32_t kMaxConnects = 30;
// The server clock counts as different beyond this many seconds.
constexpr int64_t kServerTimeSlack = 30;
// curl's TLS connect error and invalid certificate status.
constexpr int32_t kCurlSslConnectError = 35;
constexpr int32_t kCurlSslInvalidCertStatus = 91;
// The failed-call dump holds at most this much of the trace.
constexpr size_t kMaxTraceDump = 16384;

// The names whose values answers carry as secrets; ActCookie is the login's
// session cookie handed to the cookie chain.
constexpr std::string_view kSecretNames[] = {
    "SessionKey", "RefreshToken", "EGSRefreshToken", "CSRFToken",     "Password",     "Key",      "Code",
    "Ticket",     "VelkanToken",  "ATToken",         "refresh_token", "access_token", "ActCookie"};

UnicodeString Prefix(const TObject* object)
{
    return Utf8ToStr(object->ClassName());
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t SkipBlanks(std::string_view text, size_t i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i;
}

// Unquoted values shorter than this (error codes, counts) are no secrets.
constexpr size_t kMinBareSecret = 4;

// What follows a secret name in a text.
enum class TSecretValue { None, Found, Unmaskable };

// The value that follows the name ending at `at`: after an optional closing
// quote of a JSON member name, blanks (line breaks too), "=" or ":" and
// blanks, a quoted text (up to its unescaped closing quote, escapes kept as
// written) or a bare token (a form or query value, up to "&", a blank or a
// delimiter). None when no "=" or ":" follows: the name is a word of the
// text. Unmaskable for a nested object or array, a quote never closed, or
// nothing after the sign.
TSecretValue ValueAfterName(std::string_view text, size_t at, RawByteString& value)
{
    size_t i = at;
    if (i < text.size() && (text[i] == '"' || text[i] == '\''))
        ++i;
    i = SkipBlanks(text, i);
    if (i >= text.size() || (text[i] != '=' && text[i] != ':'))
        return TSecretValue::None;
    i = SkipBlanks(text, i + 1);
    if (i >= text.size() || text[i] == '{' || text[i] == '[')
        return TSecretValue::Unmaskable;
    if (text[i] == '"' || text[i] == '\'') {
        const char quote = text[i];
        size_t end = i + 1;
        while (end < text.size() && text[end] != quote)
            end += text[end] == '\\' ? 2 : 1;
        if (end >= text.size())
            return TSecretValue::Unmaskable;
        value = RawByteString(text.substr(i + 1, end - i - 1));
        return TSecretValue::Found;
    }
    const size_t end = text.find_first_of("&;,}]<>\"' \t\r\n", i);
    value = RawByteString(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (value.size() < kMinBareSecret || value == "null" || value == "true" || value == "false")
        value.clear();
    return TSecretValue::Found;
}

} // namespace

RawByteString BodyText(TEasyCurl* easy)
{
    auto* body = dynamic_cast<TCustomMemoryStream*>(easy->BodyStream());
    if (!body || body->GetSize() <= 0)
        return {};
    return RawByteString(static_cast<const char*>(body->Memory()), static_cast<size_t>(body->GetSize()));
}

size_t CollectSecretValues(std::string_view text, TRawByteStringDynArray& masks)
{
    size_t cut = std::string_view::npos;
    for (std::string_view name : kSecretNames) {
        for (size_t at = text.find(name); at != std::string_view::npos && at < cut;
             at = text.find(name, at + 1)) {
            // Whole names only: "Key" is not the end of "SessionKey".
            if (at > 0 && IsNameChar(text[at - 1]))
                continue;
            const size_t end = at + name.size();
            if (end < text.size() && IsNameChar(text[end]))
                continue;
            RawByteString value;
            const TSecretValue found = ValueAfterName(text, end, value);
            if (found == TSecretValue::Unmaskable) {
                // A quote or a name just before belongs to the cut part.
                cut = at > 0 && (text[at - 1] == '"' || text[at - 1] == '\'') ? at - 1 : at;
                break;
            }
            if (!value.empty())
                masks.push_back(std::move(value));
        }
    }
    return cut;
}

RawByteString DumpText(std::string_view text, const TRawByteStringDynArray& masks, size_t maxBytes)
{
    TRawByteStringDynArray all = masks;
    const size_t cut = CollectSecretValues(text, all);
    std::string_view kept = text.substr(0, std::min(cut, text.size()));
    const bool secretCut = kept.size() < text.size();
    const bool sizeCut = kept.size() > maxBytes;
    if (sizeCut)
        kept = kept.substr(0, maxBytes);
    RawByteString result = MaskSecretHeaders(MaskValues(kept, all));
    if (sizeCut)
        result += "[" + UInt64ToStrRaw(text.size() - kept.size()) + " more bytes]";
    else if (secretCut)
        result += kSecretCutNote;
    return result;
}

// ---- TMethodState ----

TMethodState::TMethodState(TMethodKey key, TWebServiceClient* owner) : owner_(owner), key_(key)
{
    owner_->Changed();
}

void TMethodState::BeforeDestruction()
{
    ReleaseTransfer();
    userData_.reset();
    owner_->Changed();
}

TEasyCurl* TMethodState::Easy() const
{
    return easy_.get();
}

void TMethodState::ReleaseTransfer()
{
    if (easy_) {
        if (driver_)
            driver_->Remove(easy_.get());
        easy_->SetShare(nullptr);
        easy_.reset();
    }
    driver_.reset();
}

void TMethodState::SetUserData(TOwned<TObject> data)
{
    userData_ = std::move(data);
}

TEasyCurl* TMethodState::PrepareRequest(bool logCall, const TRawByteStringDynArray& masks)
{
    if (driver_ && IsStale())
        ReleaseTransfer();
    if (!driver_) {
        driver_ = New<TCurlMultiDriver>(owner_->WatchesSockets(), kMaxConnects);
        driver_->OnAction = TMethodPtr<void()>(this, &TMethodState::AfterAction);
        easy_ = New<TMethodEasyCurl>();
        if (!easy_->Handle())
            easy_.reset();
        else if (owner_->CurlShare())
            easy_->SetShare(owner_->CurlShare());
    }
    TEasyCurl* easy = easy_.get();
    if (!easy)
        return nullptr;
    logCall_ = logCall;
    masks_ = masks;
    static_cast<TMethodEasyCurl*>(easy)->Key = key_;
    if (HttpTrafficLogLevel == 2 || logCall) {
        easy->OnTrace = TCurlTraceEvent(this, &TMethodState::OnCurlDebug);
        easy->SetTrace(true);
    } else {
        easy->OnTrace = nullptr;
        easy->SetTrace(false);
    }
    easy->Reset();
    return easy;
}

bool TMethodState::StartRequest()
{
    startTime_ = ProcessClockMs();
    TEasyCurl* easy = Easy();
    THttpServiceSingleton* singleton = GetHttpServiceSingleton();
    if (!easy || !singleton) {
        LogError(GlobalLogger, u"Error state", Prefix(this));
        return false;
    }
    singleton->PrepareEasyCurl(easy, owner_->UseProxy());
    // A peer that never answers, or trickles, ends the call with a failure
    // instead of keeping the method in call.
    easy->SetConnectTimeout(owner_->StallTime());
    easy->SetLowSpeedTime(owner_->StallTime());
    easy->SetLowSpeedLimit(1);
    easy->SetMaxBodySize(owner_->MaxAnswerSize());
    return driver_->Add(easy);
}

void TMethodState::MarkInCall()
{
    inCall_ = true;
    owner_->Changed();
}

void TMethodState::Abort()
{
    if (!inCall_)
        return;
    ReleaseTransfer();
    inCall_ = false;
    owner_->Changed();
}

bool TMethodState::IsInCall(bool countBusy) const
{
    return inCall_ || (countBusy && busyCount_ > 0);
}

bool TMethodState::IsStale() const
{
    return busyCount_ == 0 && (startTime_ == 0 || ProcessClockMs() - startTime_ >= kStaleStateMs);
}

void TMethodState::Process()
{
    if (busyCount_ > 0) {
        LogDebug(GlobalLogger, u"Reentry", Prefix(this));
        return;
    }
    ++busyCount_;
    owner_->Changed();
    struct TBusyGuard
    {
        TMethodState* State;
        ~TBusyGuard()
        {
            --State->busyCount_;
            State->owner_->Changed();
        }
    } guard{this};

    TEasyCurl* easy = Easy();
    if (!easy) {
        LogError(GlobalLogger, u"Error state", Prefix(this));
        return;
    }
    if (easy->Running())
        driver_->Drive();
    if (!easy->Running())
        Finish();
}

void TMethodState::AfterAction()
{
    // Last thing the driver does: the answer's handlers may free this state.
    if (inCall_ && busyCount_ == 0 && easy_ && !easy_->Running())
        Process();
}

void TMethodState::Finish()
{
    TEasyCurl* easy = easy_.get();
    driver_->Remove(easy);
    inCall_ = false;
    owner_->Changed();

    // The call's own secrets and those the answer brought.
    TRawByteStringDynArray masks = masks_;
    owner_->CollectAnswerMasks(easy, masks);
    CollectSecretValues(trace_, masks);
    const UnicodeString methodName = owner_->GetMethodName(key_);
    if (owner_->UpdateTrafficLog()) {
        TTrafficLog* log = owner_->TrafficLog();
        log->Masks = masks;
        log->LogRequest(StrToUtf8(methodName), easy, static_cast<uint64_t>(ProcessClockMs() - startTime_));
        log->Masks.clear();
    }
    // The trace belongs to this call alone, whether it is logged or not.
    RawByteString trace = std::move(trace_);
    trace_.clear();
    lastTraceKind_.clear();
    if (logCall_ && owner_->IsFailedResponse(key_, easy)) {
        LogError(GlobalLogger, u"Method=" + methodName + u" Url=" +
                                   AddressLogText(Utf8ToStr(MaskValues(easy->GetUrl(), masks))));
        LogRaw(GlobalLogger, DumpText(trace, masks, kMaxTraceDump) + "\r\n");
    }
    if (!logCall_)
        trace.clear();
    if (easy->Result() == kCurlSslConnectError || easy->Result() == kCurlSslInvalidCertStatus)
        owner_->ReportTlsError(easy, trace);
    if (THttpServiceSingleton* singleton = GetHttpServiceSingleton())
        singleton->OnRequestDone(easy);
    if (TMemoryStream* header = easy->HeaderStream())
        header->SetPosition(0);
    if (TStream* body = easy->BodyStream())
        body->SetPosition(0);
    owner_->OnReceive(key_, easy, userData_.get());
}

void TMethodState::OnCurlDebug(CURL*, int32_t kind, const RawByteString& data)
{
    const RawByteString kindName = CurlInfoTypeName(kind);
    if (!kindName.empty()) {
        if (kindName != lastTraceKind_) {
            trace_ += "CURL: " + kindName + "\r\n";
            lastTraceKind_ = kindName;
        }
        trace_ += data;
    }
    if (owner_->UpdateTrafficLog()) {
        TRawByteStringDynArray masks = masks_;
        CollectSecretValues(data, masks);
        owner_->TrafficLog()->LogCurlTrace(StrToUtf8(owner_->GetMethodName(key_)), kind,
                                           MaskValues(data, masks));
    }
}

// ---- TMethodKeyOrderedList ----

void TMethodKeyOrderedList::BeforeDestruction()
{
    ClearAndFreeObjects();
}

int TMethodKeyOrderedList::Compare(const TMethodKey& a, const TMethodKey& b) const
{
    const int32_t idA = MethodKeyId(a);
    const int32_t idB = MethodKeyId(b);
    if (idA != idB)
        return idA < idB ? -1 : 1;
    const int32_t seqA = MethodKeySequence(a);
    const int32_t seqB = MethodKeySequence(b);
    return seqA < seqB ? -1 : (seqA > seqB ? 1 : 0);
}

// ---- TWebServiceClient ----

TWebServiceClient::TWebServiceClient()
{
    states_ = New<TMethodKeyOrderedList>();
    curlShare_ = GetGlobalCurlShare();
    pool_ = GetTimerPool45();
    if (pool_)
        pool_->Subscribe(this, TTimerPoolCallback(this, &TWebServiceClient::OnTimer));
}

void TWebServiceClient::BeforeDestruction()
{
    if (pool_ && GetTimerPool45() == pool_)
        pool_->Unsubscribe(this);
    pool_ = nullptr;
    states_.reset();
    trafficLog_.reset();
}

bool TWebServiceClient::IsFailedResponse(TMethodKey, TEasyCurl* easy)
{
    const int32_t kind = easy->GetResponseCode() / 100;
    return kind < 2 || kind > 4;
}

UnicodeString TWebServiceClient::GetMethodName(TMethodKey key)
{
    return IntToStr(MethodKeyId(key)) + u"_" + IntToStr(MethodKeySequence(key));
}

TMethodState* TWebServiceClient::GetMethodState(TMethodKey key, bool create)
{
    int32_t index;
    if (states_->Find(key, index))
        return states_->GetValue(index);
    if (!create)
        return nullptr;
    TOwned<TMethodState> state = New<TMethodState>(key, this);
    states_->Add(key, state.get());
    return state.release();
}

void TWebServiceClient::AbortMethod(TMethodKey key)
{
    if (TMethodState* state = GetMethodState(key, false))
        state->Abort();
}

bool TWebServiceClient::IsMethodInCall(TMethodKey key, bool log, bool countBusy)
{
    TMethodState* state = GetMethodState(key, false);
    const bool inCall = state && state->IsInCall(countBusy);
    if (inCall && log)
        LogError(GlobalLogger, u"InCall class=" + Prefix(this) + u" method=" + GetMethodName(key));
    return inCall;
}

bool TWebServiceClient::AnyMethodInCall(bool countBusy)
{
    for (int32_t i = 0; i < states_->Count(); ++i)
        if (states_->GetValue(i)->IsInCall(countBusy))
            return true;
    return false;
}

bool TWebServiceClient::HasMethodInCall(bool countBusy)
{
    TInCallCache& cache = inCallCache_[countBusy ? 1 : 0];
    if (cache.Counter != changeCounter_) {
        cache.Answer = AnyMethodInCall(countBusy);
        cache.Counter = changeCounter_;
    }
    return cache.Answer;
}

int32_t TWebServiceClient::GetResponseCode(TEasyCurl* easy)
{
    if (easy->Result() == 0)
        return easy->GetResponseCode();
    if (TStream* body = easy->BodyStream())
        body->SetSize(0);
    return 0;
}

bool TWebServiceClient::UpdateTrafficLog()
{
    if (HttpTrafficLogLevel == 0) {
        trafficLog_.reset();
        return false;
    }
    if (!trafficLog_) {
        // Beside the program while no folder is configured.
        const UnicodeString folder = WebServiceLogDir.empty() ? GetExeDir() : WebServiceLogDir;
        trafficLog_ = New<TTrafficLog>(folder + u"WebService" + Prefix(this) + u".log");
        trafficLog_->Scanner = &CollectSecretValues;
    }
    return true;
}

void TWebServiceClient::ReadMinVersionAndTimestamp(TNOMNode* root)
{
    const int32_t version = NodeAttr(root, u"MinVersion")->AsInteger();
    LastMinVersion = version;
    if (version > 0)
        MinVersion = version;
    const int64_t stamp = NodeAttr(root, u"Timestamp")->AsInt64();
    if (stamp > 0) {
        ServerTimeOffset = 0;
        const int64_t difference = stamp - ProcessClockUnix();
        if (std::llabs(difference) > kServerTimeSlack)
            ServerTimeOffset = difference;
    }
}

void TWebServiceClient::ReportTlsError(TEasyCurl* easy, const RawByteString& trace)
{
    if (!OnTlsError)
        return;
    TUrlData url;
    ParseUrlRaw(easy->GetUrl(), url);
    OnTlsError(easy->Result(), trace.find("SEC_E_SECPKG_NOT_FOUND") != RawByteString::npos,
               Utf8ToStr(url.Host));
}

void TWebServiceClient::CollectAnswerMasks(TEasyCurl* easy, TRawByteStringDynArray& masks)
{
    if (auto* body = dynamic_cast<TCustomMemoryStream*>(easy->BodyStream()))
        CollectSecretValues(
            std::string_view(static_cast<const char*>(body->Memory()), static_cast<size_t>(body->GetSize())),
            masks);
}

bool TWebServiceClient::WatchesSockets() const
{
    return pool_ != nullptr && CurrentThreadId() == MainThreadId();
}

void TWebServiceClient::OnTimer(TTimerPool*)
{
    ++timerNesting_;
    struct TNestingGuard
    {
        int32_t& Count;
        ~TNestingGuard() { --Count; }
    } outer{timerNesting_};
    int32_t index = 0;
    while (index < states_->Count()) {
        TMethodState* state = states_->GetValue(index);
        if (state->IsInCall(false)) {
            ++timerNesting_;
            TNestingGuard inner{timerNesting_};
            state->Process();
            ++index;
        } else if (state->IsStale() && timerNesting_ <= 1) {
            states_->Delete(index);
            Free(state);
        } else {
            ++index;
        }
    }
}
