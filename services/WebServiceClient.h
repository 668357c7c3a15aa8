// The base of the platform web-service clients: one call state per method
// key, each call one curl transfer on a pooled multi handle of its own, all
// running calls pumped from the 45 ms timer pool on the main thread, every
// finished call handed once to the derived client's OnReceive, and a
// per-client traffic log ("WebService<class>.log" in WebServiceLogDir, else
// beside the program) and failed-call dump with the secret values of the
// call masked in every form. Every call fails (and frees its method) when
// the peer stalls for StallTime seconds or answers more than MaxAnswerSize
// bytes; its trace is its own, whether logged or not. There is no retry and
// no queue.
#pragma once

#include "base/containers/GameId.h"
#include "base/containers/OrderedLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/formats/NodeModel.h"
#include "net/curl/EasyCurl.h"
#include "net/curl/MultiDriver.h"
#include "net/http/TrafficLog.h"

#include <array>
#include <cstdint>
#include <string_view>

class TCurlShare;
class TTimerPool;
class TWebServiceClient;

// Low 32 bits: the method id of the derived client; high 32 bits: the call's
// sequence number, 0 for a method with at most one call at a time.
using TMethodKey = uint64_t;

constexpr TMethodKey MakeMethodKey(int32_t methodId, int32_t sequence)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(sequence)) << 32) | static_cast<uint32_t>(methodId);
}
constexpr int32_t MethodKeyId(TMethodKey key)
{
    return static_cast<int32_t>(static_cast<uint32_t>(key & 0xFFFFFFFFu));
}
constexpr int32_t MethodKeySequence(TMethodKey key)
{
    return static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
}

// The values of the secret attributes (Name="value"), JSON members
// ("name": "value") and form or query fields (name=value) that texts carry:
// SessionKey, RefreshToken, EGSRefreshToken, CSRFToken, Password, Key, Code,
// Ticket, VelkanToken, ATToken, refresh_token, access_token, ActCookie.
// Blanks and line breaks may stand around the "=" or ":"; a quoted value
// ends at its first unescaped quote and is taken as written; a bare value
// of fewer than 4 bytes, true, false or null is none. Added to the masks.
// Answers the position of the first such name whose value cannot be masked
// (a nested object or array, an unclosed quote, nothing after the sign), or
// npos: a dump stops there. A TSecretScanner.
size_t CollectSecretValues(std::string_view text, TRawByteStringDynArray& masks);

// The text as a dump writes it: cut before the first secret it cannot mask
// (kSecretCutNote), at most maxBytes kept ("[N more bytes]" follows), every
// mask and found secret in every form and every secret header masked.
RawByteString DumpText(std::string_view text, const TRawByteStringDynArray& masks, size_t maxBytes);

// The received body of the call, or "".
RawByteString BodyText(TEasyCurl* easy);

// The easy handle of one call; knows the key of the call it serves.
class TMethodEasyCurl : public TEasyCurl
{
    QS_CLASS(TMethodEasyCurl, TEasyCurl)

    TMethodKey Key = 0;
};

// The root element of an XML request with the key of its call.
class TMethodNode : public TNOMNode
{
    QS_CLASS(TMethodNode, TNOMNode)

    TMethodNode(const TNOMName& name, TMethodKey key) : TNOMNode(name), Key(key) {}

    TMethodKey Key;
};

// One method key of a client: the transfer (kept between calls), the trace
// and masks of the current call and the user data attached to it.
class TMethodState : public TObject
{
    QS_CLASS(TMethodState, TObject)

    TMethodState(TMethodKey key, TWebServiceClient* owner);
    void BeforeDestruction() override;

    // The easy handle to fill for a new call, or nil when curl made none.
    TEasyCurl* PrepareRequest(bool logCall, const TRawByteStringDynArray& masks);
    // False without an easy handle or when the transfer does not start.
    bool StartRequest();
    void MarkInCall();
    // Ends a call in flight without delivering it.
    void Abort();
    bool IsInCall(bool countBusy) const;
    // Never started, or started 50,000 ms ago or more, and not being
    // processed.
    bool IsStale() const;
    // One timer tick of the call.
    void Process();
    void OnCurlDebug(CURL* handle, int32_t kind, const RawByteString& data);

    // Frees the previous user data and takes the new one.
    void SetUserData(TOwned<TObject> data);
    TObject* UserData() const { return userData_.get(); }
    TMethodKey Key() const { return key_; }
    // The multi handle of the state's calls (kept between them).
    TCurlMultiDriver* Driver() const { return driver_.get(); }
    TEasyCurl* Easy() const;
    const TRawByteStringDynArray& Masks() const { return masks_; }
    int64_t StartTime() const { return startTime_; }
    void SetStartTime(int64_t value) { startTime_ = value; }
    int32_t BusyCount() const { return busyCount_; }

private:
    void Finish();
    // Watched driver: a call that ended is finished at once.
    void AfterAction();
    void ReleaseTransfer();

    TWebServiceClient* owner_;
    TOwned<TCurlMultiDriver> driver_;
    TOwned<TEasyCurl> easy_;
    int64_t startTime_ = 0;
    RawByteString trace_;
    RawByteString lastTraceKind_;
    TRawByteStringDynArray masks_;
    TOwned<TObject> userData_;
    int32_t busyCount_ = 0;
    TMethodKey key_;
    bool inCall_ = false;
    bool logCall_ = false;
};

// Method key → state, ordered by method id, then sequence (both signed); owns
// its states.
class TMethodKeyOrderedList : public TOrderedListGen<TMethodKey, TMethodState*>
{
    QS_CLASS(TMethodKeyOrderedList, TOrderedListGen)

    void BeforeDestruction() override;
    int Compare(const TMethodKey& a, const TMethodKey& b) const override;
};

// (curl result, security-package flag, host)
using TTlsErrorEvent = TMethodPtr<void(int32_t CurlResult, bool SecurityPackage, const UnicodeString& Host)>;

class TWebServiceClient : public TObject
{
    QS_CLASS(TWebServiceClient, TObject)

    // User data holding the game of a call.
    class TLastGame : public TObject
    {
        QS_CLASS(TLastGame, TObject)

        explicit TLastGame(const TGameId& gameId) : GameId(gameId) {}
        TGameId GameId;
    };

    TWebServiceClient();
    TWebServiceClient(const TWebServiceClient&) = delete;
    TWebServiceClient& operator=(const TWebServiceClient&) = delete;
    void BeforeDestruction() override;

    // A call has finished; the user data is the state's.
    virtual void OnReceive(TMethodKey key, TEasyCurl* easy, TObject* userData) = 0;
    virtual bool UseProxy() { return true; }
    // No response, 1xx, or 5xx and above.
    virtual bool IsFailedResponse(TMethodKey key, TEasyCurl* easy);
    // "<id>_<sequence>", both signed decimals.
    virtual UnicodeString GetMethodName(TMethodKey key);

    TMethodState* GetMethodState(TMethodKey key, bool create);
    void AbortMethod(TMethodKey key);
    // Logs "InCall class=... method=..." when asked and in call.
    bool IsMethodInCall(TMethodKey key, bool log, bool countBusy);
    bool AnyMethodInCall(bool countBusy);
    // AnyMethodInCall answered from a cache kept until a state changes.
    bool HasMethodInCall(bool countBusy);
    // The HTTP status when curl succeeded; otherwise the body is emptied and
    // the answer is 0.
    int32_t GetResponseCode(TEasyCurl* easy);
    // Opens or closes the traffic log after HttpTrafficLogLevel; answers
    // whether it is open.
    bool UpdateTrafficLog();
    void ReadMinVersionAndTimestamp(TNOMNode* root);
    void ReportTlsError(TEasyCurl* easy, const RawByteString& trace);
    void OnTimer(TTimerPool* pool);
    // Whether calls run by their sockets from the main loop (a client on
    // the timer pool) rather than only on its ticks.
    bool WatchesSockets() const;
    // The next sequence number of a method whose calls run side by side.
    int32_t NextSequence() { return ++callSequence_; }

    // Moves the change counter (every change of a call state).
    void Changed() { ++changeCounter_; }

    // Seconds a call may take to connect, and may move less than 1 byte per
    // second, before it fails with CURLE_OPERATION_TIMEDOUT.
    static constexpr int32_t DefaultStallTime = 30;
    // The most answer bytes a call receives; a longer answer fails with
    // CURLE_FILESIZE_EXCEEDED.
    static constexpr int64_t DefaultMaxAnswerSize = 8 * 1024 * 1024;
    int32_t StallTime() const { return stallTime_; }
    void SetStallTime(int32_t seconds) { stallTime_ = seconds; }
    int64_t MaxAnswerSize() const { return maxAnswerSize_; }
    void SetMaxAnswerSize(int64_t bytes) { maxAnswerSize_ = bytes; }
    // The secret values of an answer that the call's masks cannot know.
    virtual void CollectAnswerMasks(TEasyCurl* easy, TRawByteStringDynArray& masks);

    int64_t ServerTimeOffset = 0;
    int32_t MinVersion = 0;
    int32_t LastMinVersion = 0;
    TTlsErrorEvent OnTlsError;

    TCurlShare* CurlShare() const { return curlShare_; }
    TTrafficLog* TrafficLog() const { return trafficLog_.get(); }
    TMethodKeyOrderedList* States() const { return states_.get(); }
    int32_t TimerNesting() const { return timerNesting_; }

private:
    struct TInCallCache
    {
        bool Answer = false;
        int32_t Counter = -1;
    };

    TOwned<TMethodKeyOrderedList> states_;
    TCurlShare* curlShare_ = nullptr;
    TOwned<TTrafficLog> trafficLog_;
    int32_t timerNesting_ = 0;
    int32_t changeCounter_ = 0;
    std::array<TInCallCache, 2> inCallCache_{};
    int32_t callSequence_ = 0;
    int32_t stallTime_ = DefaultStallTime;
    int64_t maxAnswerSize_ = DefaultMaxAnswerSize;
    TTimerPool* pool_ = nullptr;
};
