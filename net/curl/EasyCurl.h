// The CurlUtil unit: wrappers of the three libcurl handle kinds, so that no
// other code calls libcurl directly: TEasyCurl (one easy handle with its own streams),
// TPerformEasyCurl (one easy run step by step on a multi handle), TCurlShare
// (a share handle and the pool of idle multi handles) and TCurlSList (an
// owned header list), and the process-wide flag InCurlMultiPerform. The
// reading of response header lines is in HeaderLines.h, the query parameters
// in net/http/QueryParams.h.
//
// Every failing libcurl call is logged at Error level with the class name as
// prefix and becomes a false, nil, 0 or empty answer. All objects are used on
// the main thread; only the share is safe from two threads.
#pragma once
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/io/Streams.h"
#include "base/threads/SyncObjs.h"
#include "net/curl/CurlAPI.h"
#include <cstdint>
#include <string_view>
#include <vector>

// True exactly while a TPerformEasyCurl::Perform is inside curl_multi_perform.
extern bool InCurlMultiPerform;

class TCurlShare;

// An owned libcurl string list.
class TCurlSList : public TObject
{
    QS_CLASS(TCurlSList, TObject)

    TCurlSList() = default;
    TCurlSList(const TCurlSList&) = delete;
    TCurlSList& operator=(const TCurlSList&) = delete;
    void BeforeDestruction() override;

    // Appends each line (an empty one as an empty string).
    void Assign(const TRawByteStringDynArray& lines);
    void Clear();
    curl_slist* List() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// (libcurl handle, debug kind, data) of one piece of libcurl's debug output.
using TCurlTraceEvent = TMethodPtr<void(CURL* Handle, int32_t Kind, const RawByteString& Data)>;

class TEasyCurl : public TObject
{
    QS_CLASS(TEasyCurl, TObject)

    // Creates the handle, installs the callbacks and the owned streams and
    // limits the handle (and the redirects it follows) to http and https;
    // only while the library is initialised. Without a handle the object has
    // no streams and every setter fails; a library that refuses the protocol
    // limit gets no handle either (logged). Where CurlMayOmitSignalGuard
    // answers true the handle gets CURLOPT_NOSIGNAL (again after the reset
    // that precedes its cleanup).
    TEasyCurl();
    // The same with a handle that DetachHandle gave up (a fresh one when
    // nil): it gets every creation option again, as a new handle would.
    explicit TEasyCurl(CURL* recycled);
    TEasyCurl(const TEasyCurl&) = delete;
    TEasyCurl& operator=(const TEasyCurl&) = delete;
    void BeforeDestruction() override;

    // curl_easy_reset and curl_easy_cleanup; frees the header list.
    void CloseHandle();
    // Gives the handle up for another TEasyCurl: it leaves its share and
    // curl_easy_reset drops every option (callbacks and their data, URL,
    // headers, body, range, conditions, limits, trace, private pointer);
    // libcurl keeps its receive buffer for the next transfer. The object is
    // left without a handle and frees the header list. Nil when there is no
    // handle or it is running.
    CURL* DetachHandle();
    // curl_easy_cleanup of a handle no object owns (a detached one).
    static void CleanupHandle(CURL* handle);
    // Empties the owned streams and points the transfer at them, clears the
    // header lines and the result; options on the handle stay. Not while
    // running.
    void Reset();
    void SetHeaders(const TRawByteStringDynArray& lines);
    // Nil makes the next transfer a HEAD.
    void SetBodyStream(TStream* stream, bool resetBodyOnHeader);
    void SetUploadStream(TStream* stream) { uploadStream_ = stream; }
    // The per-transfer options: POST or GET, NOBODY, FILETIME, the header
    // list.
    bool BeforePerform();
    void FreeHeaderSList();

    bool SetUrl(const RawByteString& url);
    bool SetCAInfo(const RawByteString& fileName);
    bool SetProxy(const RawByteString& proxy);
    bool SetEncoding(const RawByteString& encoding);
    bool SetGzip();
    bool SetLowSpeedLimit(int32_t bytesPerSecond);
    bool SetLowSpeedTime(int32_t seconds);
    // The most seconds the connection (TCP and TLS) may take; 0 is libcurl's
    // default.
    bool SetConnectTimeout(int32_t seconds);
    // The most body bytes a transfer may receive (0: no limit). A longer
    // body ends the transfer with CURLE_FILESIZE_EXCEEDED (whether the
    // server announced its length or not); kept until changed.
    bool SetMaxBodySize(int64_t bytes);
    // 0 turns redirects off; -1 follows them without limit.
    bool SetRedirect(int32_t maximum);
    bool SetBigBuffer(int32_t bytes);
    // Bytes from..to; a negative bound clears the range.
    bool SetRange(int64_t from, int64_t to);
    bool SetShare(TCurlShare* share);
    bool SetSSLOptions(int32_t mask);
    bool SetSSLVersion(int32_t version);
    bool SetPipeWait(bool value);
    // The condition, then the 64-bit time (the 32-bit form when the library
    // does not know the 64-bit option).
    bool SetTimeCondition(int32_t condition, int64_t time);
    // Condition 1 with the time, or condition 0 for time 0.
    bool SetIfModifiedSince(int64_t time);
    bool SetTrace(bool value);

    int32_t GetResponseCode();
    RawByteString GetRedirectUrl();
    RawByteString GetContentType();
    RawByteString GetPrimaryIp();
    // Unix seconds of the server's Last-Modified; -1 when it sent none, 0
    // when the library could not tell.
    int64_t GetFileTime();
    // The body bytes the running (or last) transfer has received so far, as
    // they came over the wire; 0 when the library cannot tell.
    int64_t GetBytesReceived();
    const RawByteString& GetUrl() const { return url_; }
    // The lines of the final response header block.
    TRawByteStringDynArray GetResponseHeaders();

    // Error "curl_easy_setopt <option> <code>".
    void LogSetoptError(int32_t code, const char* optionName);

    CURL* Handle() const { return handle_; }
    TMemoryStream* OwnUploadStream() const { return ownUploadStream_.get(); }
    TMemoryStream* OwnBodyStream() const { return ownBodyStream_.get(); }
    TStream* UploadStream() const { return uploadStream_; }
    TStream* BodyStream() const { return bodyStream_; }
    TMemoryStream* HeaderStream() const { return headerStream_.get(); }
    const TRawByteStringDynArray& HeaderLines() const { return headerLines_; }
    const RawByteString& CAFile() const { return caFile_; }
    const RawByteString& Proxy() const { return proxy_; }
    const RawByteString& Encoding() const { return encoding_; }
    int64_t TimeValue() const { return timeValue_; }
    int32_t TimeCondition() const { return timeCondition_; }
    int32_t Result() const { return result_; }
    void SetResult(int32_t value) { result_ = value; }
    // Stores libcurl's result of a finished transfer (a body refused for
    // its size reads as CURLE_FILESIZE_EXCEEDED, logged).
    void TakeTransferResult(int32_t code);
    bool ResetBodyOnHeader() const { return resetBodyOnHeader_; }
    int64_t MaxBodySize() const { return maxBodySize_; }
    // The last transfer was stopped for a body above MaxBodySize.
    bool BodyTooLarge() const { return bodyTooLarge_; }
    bool Running() const { return running_; }
    void SetRunning(bool value) { running_ = value; }
    TCurlTraceEvent OnTrace;

private:
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* data) noexcept;
    static size_t WriteCallback(char* buffer, size_t size, size_t count, void* data) noexcept;
    static size_t HeaderCallback(char* buffer, size_t size, size_t count, void* data) noexcept;
    static int SeekCallback(void* data, curl_off_t offset, int origin) noexcept;
    static int DebugCallback(CURL* handle, curl_infotype kind, char* data, size_t size,
                             void* object) noexcept;
    // False with "<name> Handle is nil" when there is no handle.
    bool CheckHandle(const char* operation);
    bool SetText(const char* operation, CURLoption option, const char* optionName, const RawByteString& value,
                 RawByteString& store);
    bool SetLong(const char* operation, CURLoption option, const char* optionName, long value);
    RawByteString GetText(const char* operation, CURLINFO info, const char* infoName);
    void LogCallbackException(const std::exception_ptr& e) noexcept;
    // Sizes a memory body stream after a Content-Length header line.
    void ReserveBody(std::string_view headerLine);
    // Restricts the handle and its redirects to http and https.
    bool LimitProtocols();
    // CURLOPT_NOSIGNAL where CurlMayOmitSignalGuard answers true; noted for
    // the cleanup.
    void OmitSignalGuard();

    CURL* handle_ = nullptr;
    TOwned<TMemoryStream> ownUploadStream_;
    TOwned<TMemoryStream> ownBodyStream_;
    TStream* uploadStream_ = nullptr;
    TStream* bodyStream_ = nullptr;
    TOwned<TMemoryStream> headerStream_;
    TRawByteStringDynArray headerLines_;
    TOwned<TCurlSList> headerList_;
    RawByteString url_;
    RawByteString caFile_;
    RawByteString proxy_;
    RawByteString encoding_;
    RawByteString range_;
    int64_t timeValue_ = 0;
    int64_t maxBodySize_ = 0;
    int64_t bodyReceived_ = 0;
    int32_t timeCondition_ = 0;
    int32_t result_ = 0;
    bool resetBodyOnHeader_ = true;
    bool running_ = false;
    bool bodyTooLarge_ = false;
};

using TEasyCurlClass = TClassOf<TEasyCurl>;

// One easy transfer on a multi handle of its own, advanced step by step.
class TPerformEasyCurl : public TObject
{
    QS_CLASS(TPerformEasyCurl, TObject)

    // Takes a multi handle from the share's pool (or makes one) and creates
    // the easy as an instance of easyClass (TEasyCurl when empty).
    TPerformEasyCurl(TCurlShare* share, TEasyCurlClass easyClass, int32_t maxConnects);
    TPerformEasyCurl(const TPerformEasyCurl&) = delete;
    TPerformEasyCurl& operator=(const TPerformEasyCurl&) = delete;
    void BeforeDestruction() override;

    bool StartPerform();
    // One non-blocking step; true while the transfer runs. A re-entry from a
    // libcurl callback answers true without touching libcurl.
    bool Perform();
    // Reads the result of the transfer and detaches the easy.
    void FinishPerform();
    // curl_multi_timeout in ms; -1 when unknown.
    int32_t GetTimeout();
    void ReleaseMultiHandle();

    CURLM* MultiHandle() const { return multiHandle_; }
    TEasyCurl* Easy() const { return easy_.get(); }
    TCurlShare* Share() const { return share_; }

private:
    CURLM* multiHandle_ = nullptr;
    TCurlShare* share_;
    TEasyCurlClass easyClass_;
    TOwned<TEasyCurl> easy_;
};

// A libcurl share handle (DNS, TLS sessions, connections, public suffixes)
// behind a recursive lock, and the pool of idle multi handles.
class TCurlShare : public TObject
{
    QS_CLASS(TCurlShare, TObject)

    TCurlShare();
    TCurlShare(const TCurlShare&) = delete;
    TCurlShare& operator=(const TCurlShare&) = delete;
    void BeforeDestruction() override;

    void Lock();
    void Unlock();
    void PushMultiHandle(CURLM* handle);
    // The oldest pooled handle, or nil.
    CURLM* PopMultiHandle();
    void CloseHandle();
    void LogSetoptError(int32_t code, const char* optionName);

    CURLSH* Handle() const { return handle_; }
    int32_t PooledCount();

private:
    static void LockCallback(CURL* handle, curl_lock_data data, curl_lock_access access,
                             void* object) noexcept;
    static void UnlockCallback(CURL* handle, curl_lock_data data, void* object) noexcept;
    bool Setup();

    CURLSH* handle_ = nullptr;
    TOwned<TCriticalSection> lock_;
    TOwned<TFIFOContainer> pool_;
};
