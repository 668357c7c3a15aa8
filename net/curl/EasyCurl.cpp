/*
 * Runs HTTP and HTTPS transfers through the bound libcurl table without blocking. One class wraps
 * an easy handle with its options, its upload, body and header streams and the callbacks that fill
 * them; a second drives that handle through a multi handle; a third holds the data that several
 * transfers share and a pool of idle multi handles. CurlGlobalInit must have succeeded before an
 * object is made, or the object stays without a handle. A transfer goes through StartPerform, then
 * Perform until it answers false, then FinishPerform, which stores the result code and takes the
 * easy handle off the multi handle. Reset prepares the same object for the next request.
 */
#include "net/curl/EasyCurl.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/curl/HeaderLines.h"
#include <exception>
#include <utility>

// True while curl_multi_perform is on the stack. The flag is common to all TPerformEasyCurl
// objects, so a Perform entered from a callback is turned away even when it belongs to another
// object.
bool InCurlMultiPerform = false;

namespace {

void LogClassError(const TObject* object, const UnicodeString& text)
{
    LogError(GlobalLogger, text, Utf8ToStr(object->ClassName()));
}

void LogNotInitialized(const TObject* object)
{
    LogClassError(object, u"CURL not initialized");
}

} // namespace

// ---- TCurlSList ----

void TCurlSList::BeforeDestruction()
{
    Clear();
}

// Adds to the list already held; call Clear first to replace it. libcurl copies each line, so the
// array may go away afterwards.
void TCurlSList::Assign(const TRawByteStringDynArray& lines)
{
    for (const RawByteString& line : lines) {
        curl_slist* list = Curl::curl_slist_append(list_, line.c_str());
        // curl_slist_append answers nil when memory runs out and leaves the old list intact.
        // Keeping the old head then loses just this line instead of the whole list.
        if (list)
            list_ = list;
    }
}

// An easy handle keeps a bare pointer to such a list, so no transfer may still be using it here.
// The nil makes a second call do nothing.
void TCurlSList::Clear()
{
    if (list_) {
        Curl::curl_slist_free_all(list_);
        list_ = nullptr;
    }
}

// ---- TEasyCurl ----

TEasyCurl::TEasyCurl() : TEasyCurl(nullptr) {}

// Takes over a recycled handle or makes a new one. All options are set again in either case,
// because DetachHandle hands out handles that were reset. A failure is logged and leaves handle_
// nil instead of throwing, so a creator has to test Handle().
TEasyCurl::TEasyCurl(CURL* recycled)
{
    if (!CurlInitialized()) {
        LogNotInitialized(this);
        return;
    }
    handle_ = recycled ? recycled : Curl::curl_easy_init();
    if (!handle_) {
        LogClassError(this, u"curl_easy_init is nil");
        return;
    }
    struct TCallbackOption
    {
        CURLoption Option;
        const char* Name;
        bool IsFunction;
    };
    // clang-format off
    static const TCallbackOption kOptions[] = {
        {CURLOPT_SEEKFUNCTION, "CURLOPT_SEEKFUNCTION", true},
        {CURLOPT_READFUNCTION, "CURLOPT_READFUNCTION", true},
        {CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", true},
        {CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", true},
        {CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", false},
        {CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", false},
        {CURLOPT_READDATA, "CURLOPT_READDATA", false},
        {CURLOPT_SEEKDATA, "CURLOPT_SEEKDATA", false},
    };
    // clang-format on
    for (const TCallbackOption& o : kOptions) {
        CURLcode code;
        // The callbacks differ in type and so cannot sit in the table. The four data options take
        // the default branch, which passes this object; the static callbacks cast that pointer
        // back, so the object must outlive the handle's use of it.
        switch (o.Option) {
        case CURLOPT_SEEKFUNCTION:
            code = CurlEasySetOptFunc(handle_, o.Option, &SeekCallback);
            break;
        case CURLOPT_READFUNCTION:
            code = CurlEasySetOptFunc(handle_, o.Option, &ReadCallback);
            break;
        case CURLOPT_WRITEFUNCTION:
            code = CurlEasySetOptFunc(handle_, o.Option, &WriteCallback);
            break;
        case CURLOPT_HEADERFUNCTION:
            code = CurlEasySetOptFunc(handle_, o.Option, &HeaderCallback);
            break;
        default:
            code = CurlEasySetOptPtr(handle_, o.Option, this);
            break;
        }
        if (code != CURLE_OK) {
            LogSetoptError(code, o.Name);
            CloseHandle();
            return;
        }
    }
    // A handle that cannot be held to HTTP and HTTPS is given up rather than used without the
    // limit.
    if (!LimitProtocols()) {
        CloseHandle();
        return;
    }
    OmitSignalGuard();
    // The streams come last, so a nil headerStream_ marks an object whose setup failed. Reset and
    // GetResponseHeaders test for that, and Reset can only work once all three exist.
    ownUploadStream_ = New<TMemoryStream>();
    ownBodyStream_ = New<TMemoryStream>();
    headerStream_ = New<TMemoryStream>();
    Reset();
}

void TEasyCurl::OmitSignalGuard()
{
    // Spares libcurl's own SIGPIPE guard where the process ignores it anyway.
    if (!CurlMayOmitSignalGuard())
        return;
    // A refusal is only logged: libcurl then keeps its own SIGPIPE guard and the transfer still
    // works.
    const CURLcode code = CurlEasySetOptLong(handle_, CURLOPT_NOSIGNAL, 1);
    if (code != CURLE_OK)
        LogSetoptError(code, "CURLOPT_NOSIGNAL");
}

// Sets the limit twice, for the first request and for redirects, so that a server cannot redirect
// the transfer to another scheme such as file or ftp. Answers false as soon as one of the two
// cannot be set.
bool TEasyCurl::LimitProtocols()
{
    // The text options came with libcurl 7.85; older ones know the masks
    // (options 181 and 182, deprecated since).
    constexpr long kHttpMask = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    struct TLimit
    {
        CURLoption TextOption;
        CURLoption MaskOption;
        const char* Name;
    };
    // CURLOPTTYPE_LONG is 0, so the mask options come out as plain 181 and 182. Their value is
    // CURLPROTO_HTTP (1) with CURLPROTO_HTTPS (2), which makes 3.
    static const TLimit kLimits[] = {
        {CURLOPT_PROTOCOLS_STR, static_cast<CURLoption>(CURLOPTTYPE_LONG + 181), "CURLOPT_PROTOCOLS_STR"},
        {CURLOPT_REDIR_PROTOCOLS_STR, static_cast<CURLoption>(CURLOPTTYPE_LONG + 182),
         "CURLOPT_REDIR_PROTOCOLS_STR"},
    };
    for (const TLimit& limit : kLimits) {
        CURLcode code = CurlEasySetOptPtr(handle_, limit.TextOption, "http,https");
        // Only an option the library does not know leads to the mask. Any other refusal, for
        // instance from a library built without HTTPS, counts as a failure.
        if (code == CURLE_UNKNOWN_OPTION)
            code = CurlEasySetOptLong(handle_, limit.MaskOption, kHttpMask);
        if (code != CURLE_OK) {
            LogSetoptError(code, limit.Name);
            LogClassError(this, u"refused: no protocol limit");
            return false;
        }
    }
    return true;
}

// The handle goes before the streams, since its callbacks write to and read from them.
void TEasyCurl::BeforeDestruction()
{
    CloseHandle();
    headerStream_.reset();
    ownBodyStream_.reset();
    ownUploadStream_.reset();
}

void TEasyCurl::CloseHandle()
{
    if (handle_) {
        // The reset drops the callbacks and the pointers to this object, so closing the handle's
        // connections cannot call back into it.
        Curl::curl_easy_reset(handle_);
        CleanupHandle(std::exchange(handle_, nullptr));
    }
    // Freed after the reset, because until then the handle still points to this list.
    headerList_.reset();
}

// Hands the easy handle to the caller, who must clean it up or pass it to a new TEasyCurl. Answers
// nil during a transfer, when the multi handle still refers to it. Afterwards this object has no
// handle and its setters fail in CheckHandle.
CURL* TEasyCurl::DetachHandle()
{
    if (!handle_ || running_)
        return nullptr;
    // curl_easy_reset leaves a share attached, so it has to be taken off separately. Otherwise the
    // detached handle would keep the share in use.
    CurlEasySetOptPtr(handle_, CURLOPT_SHARE, nullptr);
    Curl::curl_easy_reset(handle_);
    CURL* handle = handle_;
    handle_ = nullptr;
    headerList_.reset();
    return handle;
}

void TEasyCurl::CleanupHandle(CURL* handle)
{
    if (!handle)
        return;
    // A reset dropped the option; without it the cleanup would guard
    // against SIGPIPE once more where the process ignores the signal.
    if (CurlMayOmitSignalGuard())
        CurlEasySetOptLong(handle, CURLOPT_NOSIGNAL, 1);
    Curl::curl_easy_cleanup(handle);
}

// Goes back to the object's own streams and empties them; a stream given to SetBodyStream is let
// go untouched. Without this call the byte count, the oversize flag and the collected header lines
// would run on into the next transfer. Options on the handle, such as URL, range and time-outs,
// stay set. Does nothing during a transfer.
void TEasyCurl::Reset()
{
    if (running_ || !headerStream_)
        return;
    ownUploadStream_->Clear();
    ownBodyStream_->Clear();
    headerStream_->Clear();
    uploadStream_ = ownUploadStream_.get();
    bodyStream_ = ownBodyStream_.get();
    resetBodyOnHeader_ = true;
    headerLines_.clear();
    result_ = 0;
    bodyReceived_ = 0;
    bodyTooLarge_ = false;
}

// The lines are kept here and reach libcurl in the next BeforePerform. A call during a transfer is
// ignored.
void TEasyCurl::SetHeaders(const TRawByteStringDynArray& lines)
{
    if (!running_)
        headerLines_ = lines;
}

// The stream is borrowed and must live until the transfer has finished; nil asks for no body at
// all. With resetBodyOnHeader false the stream keeps what it already holds and new bytes go in at
// its current position, as a resumed download needs.
void TEasyCurl::SetBodyStream(TStream* stream, bool resetBodyOnHeader)
{
    bodyStream_ = stream;
    resetBodyOnHeader_ = resetBodyOnHeader;
}

// Turns the streams and header lines into options just before the handle joins the multi handle.
// An upload stream with content makes a POST; a missing or empty one makes a GET.
bool TEasyCurl::BeforePerform()
{
    if (!CheckHandle("BeforePerform"))
        return false;
    CURLcode code;
    if (uploadStream_ && uploadStream_->GetSize() > 0) {
        // ReadCallback reads from the current position, so a stream just filled or already sent
        // once has to be rewound.
        uploadStream_->SetPosition(0);
        code = CurlEasySetOptLong(handle_, CURLOPT_POST, 1);
        if (code != CURLE_OK) {
            LogSetoptError(code, "CURLOPT_POST");
            return false;
        }
        // With the size known, libcurl announces a Content-Length instead of sending the body
        // chunked.
        code = CurlEasySetOptOffT(handle_, CURLOPT_POSTFIELDSIZE_LARGE, uploadStream_->GetSize());
        if (code != CURLE_OK) {
            LogSetoptError(code, "CURLOPT_POSTFIELDSIZE_LARGE");
            return false;
        }
    } else {
        code = CurlEasySetOptLong(handle_, CURLOPT_HTTPGET, 1);
        if (code != CURLE_OK) {
            LogSetoptError(code, "CURLOPT_HTTPGET");
            return false;
        }
    }
    // Has to follow the choice of POST or GET, because setting either option to 1 switches
    // CURLOPT_NOBODY off again. For the same reason a reused handle needs no explicit 0 here once
    // it has a body stream. A GET becomes a HEAD this way.
    if (!bodyStream_) {
        code = CurlEasySetOptLong(handle_, CURLOPT_NOBODY, 1);
        if (code != CURLE_OK) {
            LogSetoptError(code, "CURLOPT_NOBODY");
            return false;
        }
    }
    // Makes libcurl record the document's modification time for GetFileTime. The result is not
    // checked, as a transfer works without it.
    CurlEasySetOptLong(handle_, CURLOPT_FILETIME, 1);
    headerList_.reset();
    if (!headerLines_.empty()) {
        headerList_ = New<TCurlSList>();
        // libcurl stores the pointer and does not copy the list, so headerList_ has to stay alive
        // until FinishPerform frees it.
        headerList_->Assign(headerLines_);
        code = CurlEasySetOptPtr(handle_, CURLOPT_HTTPHEADER, headerList_->List());
    } else {
        // Takes out the pointer to the previous transfer's list, which is freed by now.
        code = CurlEasySetOptPtr(handle_, CURLOPT_HTTPHEADER, nullptr);
    }
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_HTTPHEADER");
        return false;
    }
    return true;
}

// Afterwards the handle's option still holds the old address. BeforePerform sets it anew, so a
// handle must pass through there before it runs again.
void TEasyCurl::FreeHeaderSList()
{
    if (!running_)
        headerList_.reset();
}

bool TEasyCurl::CheckHandle(const char* operation)
{
    if (handle_)
        return true;
    LogClassError(this, Utf8ToStr(operation) + u" Handle is nil");
    return false;
}

void TEasyCurl::LogSetoptError(int32_t code, const char* optionName)
{
    LogClassError(this, u"curl_easy_setopt " + Utf8ToStr(optionName) + u" " + IntToStr(code));
}

// The common path of the text options. operation names the calling method when the handle is nil,
// optionName the option libcurl refused. store takes the new value even when libcurl refuses it.
bool TEasyCurl::SetText(const char* operation, CURLoption option, const char* optionName,
                        const RawByteString& value, RawByteString& store)
{
    if (!CheckHandle(operation))
        return false;
    // The stored copy stays alive for as long as libcurl may read it; an
    // empty text goes as an empty string, never as nil.
    RawByteString previous = std::move(store);
    store = value;
    CURLcode code = CurlEasySetOptPtr(handle_, option, store.c_str());
    if (code != CURLE_OK) {
        LogSetoptError(code, optionName);
        return false;
    }
    return true;
}

bool TEasyCurl::SetLong(const char* operation, CURLoption option, const char* optionName, long value)
{
    if (!CheckHandle(operation))
        return false;
    CURLcode code = CurlEasySetOptLong(handle_, option, value);
    if (code != CURLE_OK) {
        LogSetoptError(code, optionName);
        return false;
    }
    return true;
}

bool TEasyCurl::SetUrl(const RawByteString& url)
{
    return SetText("SetUrl", CURLOPT_URL, "CURLOPT_URL", url, url_);
}

bool TEasyCurl::SetCAInfo(const RawByteString& fileName)
{
    return SetText("SetCAInfo", CURLOPT_CAINFO, "CURLOPT_CAINFO", fileName, caFile_);
}

// An empty text switches proxies off, including one named by an environment variable such as
// http_proxy, which nil would let through.
bool TEasyCurl::SetProxy(const RawByteString& proxy)
{
    return SetText("SetProxy", CURLOPT_PROXY, "CURLOPT_PROXY", proxy, proxy_);
}

// libcurl decodes the body before WriteCallback sees it. An empty text offers all encodings the
// library was built with, whereas nil would offer none.
bool TEasyCurl::SetEncoding(const RawByteString& encoding)
{
    return SetText("SetEncoding", CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", encoding, encoding_);
}

bool TEasyCurl::SetGzip()
{
    return SetEncoding("gzip");
}

// Works together with SetLowSpeedTime: a transfer slower than this rate for that many seconds ends
// with CURLE_OPERATION_TIMEDOUT. A zero in either one switches the check off.
bool TEasyCurl::SetLowSpeedLimit(int32_t bytesPerSecond)
{
    return SetLong("SetLowSpeedLimit", CURLOPT_LOW_SPEED_LIMIT, "CURLOPT_LOW_SPEED_LIMIT", bytesPerSecond);
}

bool TEasyCurl::SetLowSpeedTime(int32_t seconds)
{
    return SetLong("SetLowSpeedTime", CURLOPT_LOW_SPEED_TIME, "CURLOPT_LOW_SPEED_TIME", seconds);
}

// Zero selects libcurl's default of 300 seconds; it does not remove the limit.
bool TEasyCurl::SetConnectTimeout(int32_t seconds)
{
    return SetLong("SetConnectTimeout", CURLOPT_CONNECTTIMEOUT, "CURLOPT_CONNECTTIMEOUT", seconds);
}

bool TEasyCurl::SetMaxBodySize(int64_t bytes)
{
    if (!CheckHandle("SetMaxBodySize"))
        return false;
    // Zero or less means no cap. The field is set before the option, so WriteCallback applies the
    // cap even if libcurl refuses the option.
    maxBodySize_ = bytes > 0 ? bytes : 0;
    CURLcode code = CurlEasySetOptOffT(handle_, CURLOPT_MAXFILESIZE_LARGE, maxBodySize_);
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_MAXFILESIZE_LARGE");
        return false;
    }
    return true;
}

// Zero stops at the first response, 5 follows up to five redirects, and -1 follows without a
// limit, since any value but 0 turns following on.
bool TEasyCurl::SetRedirect(int32_t maximum)
{
    return SetLong("SetRedirect", CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", maximum != 0 ? 1 : 0) &&
           SetLong("SetRedirect", CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", maximum);
}

bool TEasyCurl::SetBigBuffer(int32_t bytes)
{
    return SetLong("SetBigBuffer", CURLOPT_BUFFERSIZE, "CURLOPT_BUFFERSIZE", bytes);
}

// Both ends are inclusive: 0 and 499 give "0-499", the first 500 bytes. A negative value at either
// end removes the range, so an open end such as "500-" cannot be asked for here.
bool TEasyCurl::SetRange(int64_t from, int64_t to)
{
    if (!CheckHandle("SetRange"))
        return false;
    CURLcode code;
    if (from < 0 || to < 0) {
        code = CurlEasySetOptPtr(handle_, CURLOPT_RANGE, nullptr);
        range_.clear();
    } else {
        range_ = Int64ToStrRaw(from) + "-" + Int64ToStrRaw(to);
        code = CurlEasySetOptPtr(handle_, CURLOPT_RANGE, range_.c_str());
    }
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_RANGE");
        return false;
    }
    return true;
}

// Nil detaches the handle from its share. A share whose setup failed has a nil handle and
// therefore acts like no share. The handle must be detached before the share is closed.
bool TEasyCurl::SetShare(TCurlShare* share)
{
    if (!CheckHandle("SetShare"))
        return false;
    CURLcode code = CurlEasySetOptPtr(handle_, CURLOPT_SHARE, share ? share->Handle() : nullptr);
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_SHARE");
        return false;
    }
    return true;
}

bool TEasyCurl::SetSSLOptions(int32_t mask)
{
    return SetLong("SetSSLOptions", CURLOPT_SSL_OPTIONS, "CURLOPT_SSL_OPTIONS", mask);
}

bool TEasyCurl::SetSSLVersion(int32_t version)
{
    return SetLong("SetSSLVersion", CURLOPT_SSLVERSION, "CURLOPT_SSLVERSION", version);
}

// When set, a transfer waits for a connection still being opened to see whether it can be
// multiplexed, instead of opening one of its own.
bool TEasyCurl::SetPipeWait(bool value)
{
    return SetLong("SetPipeWait", CURLOPT_PIPEWAIT, "CURLOPT_PIPEWAIT", value ? 1 : 0);
}

bool TEasyCurl::SetTimeCondition(int32_t condition, int64_t time)
{
    if (!SetLong("SetTimeCondition", CURLOPT_TIMECONDITION, "CURLOPT_TIMECONDITION", condition))
        return false;
    timeCondition_ = condition;
    CURLcode code = CurlEasySetOptOffT(handle_, CURLOPT_TIMEVALUE_LARGE, time);
    // An older library lacks the 64-bit option. The plain one gets the low 32 bits: a time up to
    // 2147483647 passes unchanged, while 2147483648 travels as -2147483648.
    if (code == CURLE_UNKNOWN_OPTION) {
        code =
            CurlEasySetOptLong(handle_, CURLOPT_TIMEVALUE, static_cast<int32_t>(static_cast<uint32_t>(time)));
        if (code != CURLE_OK) {
            LogSetoptError(code, "CURLOPT_TIMEVALUE");
            return false;
        }
    } else if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_TIMEVALUE_LARGE");
        return false;
    }
    timeValue_ = time;
    return true;
}

// time counts seconds since 1970; 0 removes the condition. A server whose copy is not newer
// normally answers 304 without a body.
bool TEasyCurl::SetIfModifiedSince(int64_t time)
{
    return SetTimeCondition(time != 0 ? CURL_TIMECOND_IFMODSINCE : CURL_TIMECOND_NONE, time);
}

// libcurl produces trace data only while CURLOPT_VERBOSE is on, and prints it to stderr unless a
// debug function is set, so both are switched together. The data reaches OnTrace through
// DebugCallback.
bool TEasyCurl::SetTrace(bool value)
{
    if (!SetLong("SetTrace", CURLOPT_VERBOSE, "CURLOPT_VERBOSE", value ? 1 : 0))
        return false;
    CURLcode code = value ? CurlEasySetOptFunc(handle_, CURLOPT_DEBUGFUNCTION, &DebugCallback)
                          : CurlEasySetOptPtr(handle_, CURLOPT_DEBUGFUNCTION, nullptr);
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_DEBUGFUNCTION");
        return false;
    }
    code = CurlEasySetOptPtr(handle_, CURLOPT_DEBUGDATA, this);
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLOPT_DEBUGDATA");
        return false;
    }
    return true;
}

int32_t TEasyCurl::GetResponseCode()
{
    if (!CheckHandle("GetResponseCode"))
        return 0;
    // libcurl writes a long here, so the variable must have that type and is narrowed only
    // afterwards. The value stays 0 while no response has arrived.
    long value = 0;
    CURLcode code = CurlEasyGetInfo(handle_, CURLINFO_RESPONSE_CODE, &value);
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLINFO_RESPONSE_CODE");
        return 0;
    }
    return static_cast<int32_t>(value);
}

RawByteString TEasyCurl::GetText(const char* operation, CURLINFO info, const char* infoName)
{
    if (!CheckHandle(operation))
        return {};
    char* value = nullptr;
    CURLcode code = CurlEasyGetInfo(handle_, info, &value);
    if (code != CURLE_OK) {
        LogSetoptError(code, infoName);
        return {};
    }
    // The text belongs to the handle and may vanish with its next use, hence the copy. libcurl
    // gives nil where there is no value, for example for a response without a Content-Type.
    return value ? RawByteString(value) : RawByteString();
}

RawByteString TEasyCurl::GetRedirectUrl()
{
    return GetText("GetRedirectUrl", CURLINFO_REDIRECT_URL, "CURLINFO_REDIRECT_URL");
}

RawByteString TEasyCurl::GetContentType()
{
    return GetText("GetContentType", CURLINFO_CONTENT_TYPE, "CURLINFO_CONTENT_TYPE");
}

RawByteString TEasyCurl::GetPrimaryIp()
{
    return GetText("GetPrimaryIp", CURLINFO_PRIMARY_IP, "CURLINFO_PRIMARY_IP");
}

int64_t TEasyCurl::GetBytesReceived()
{
    if (!CheckHandle("GetBytesReceived"))
        return 0;
    curl_off_t value = 0;
    const CURLcode code = CurlEasyGetInfo(handle_, CURLINFO_SIZE_DOWNLOAD_T, &value);
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLINFO_SIZE_DOWNLOAD_T");
        return 0;
    }
    return static_cast<int64_t>(value);
}

// Seconds since 1970, or libcurl's -1 when the server told no time; 0 stands for an error.
int64_t TEasyCurl::GetFileTime()
{
    if (!CheckHandle("GetFileTime"))
        return 0;
    curl_off_t value = 0;
    CURLcode code = CurlEasyGetInfo(handle_, CURLINFO_FILETIME_T, &value);
    // Libraries without the 64-bit query report it with either of these codes. The older query
    // writes a long, so it needs a variable of its own.
    if (code == CURLE_UNKNOWN_OPTION || code == CURLE_BAD_FUNCTION_ARGUMENT) {
        long shortValue = 0;
        code = CurlEasyGetInfo(handle_, CURLINFO_FILETIME, &shortValue);
        value = shortValue;
    }
    if (code != CURLE_OK) {
        LogSetoptError(code, "CURLINFO_FILETIME*");
        return 0;
    }
    return value;
}

// HeaderCallback appends the lines of each response, so after a redirect the text split here
// starts with the headers of the redirecting response.
TRawByteStringDynArray TEasyCurl::GetResponseHeaders()
{
    if (!headerStream_)
        return {};
    return SplitHeaderLines(static_cast<const char*>(headerStream_->Memory()), headerStream_->GetSize());
}

// The callbacks are called from libcurl's C code, which no exception may cross. An exception
// raised by the logging itself is therefore swallowed as well.
void TEasyCurl::LogCallbackException(const std::exception_ptr& e) noexcept
{
    try {
        LogException(GlobalLogger, e, Utf8ToStr(ClassName()));
    } catch (...) {
    }
}

// Answering 0 tells libcurl that the upload has ended, so an exception must answer
// CURL_READFUNC_ABORT, which makes the transfer fail instead of ending the body early.
size_t TEasyCurl::ReadCallback(char* buffer, size_t size, size_t count, void* data) noexcept
{
    auto* self = static_cast<TEasyCurl*>(data);
    try {
        if (!self->uploadStream_)
            return 0;
        return static_cast<size_t>(self->uploadStream_->Read(buffer, static_cast<int32_t>(size * count)));
    } catch (...) {
        self->LogCallbackException(std::current_exception());
        return CURL_READFUNC_ABORT;
    }
}

// Any answer other than the number of bytes offered makes libcurl stop with CURLE_WRITE_ERROR. The
// size cap, a short write to the stream and an exception all end the transfer that way.
size_t TEasyCurl::WriteCallback(char* buffer, size_t size, size_t count, void* data) noexcept
{
    auto* self = static_cast<TEasyCurl*>(data);
    const size_t total = size * count;
    if (total == 0)
        return 0;
    try {
        // libcurl checks only an announced length; a chunked body is counted
        // here (a redirect's own body included, which is never large).
        self->bodyReceived_ += static_cast<int64_t>(total);
        // With a cap of 1000, a first block of 600 bytes is written; a second one brings the count
        // to 1200 and is refused whole. The flag lets TakeTransferResult tell this stop from a
        // failed write.
        if (self->maxBodySize_ > 0 && self->bodyReceived_ > self->maxBodySize_) {
            self->bodyTooLarge_ = true;
            return 0;
        }
        if (!self->bodyStream_)
            return total;
        return static_cast<size_t>(self->bodyStream_->Write(buffer, static_cast<int32_t>(total)));
    } catch (...) {
        self->LogCallbackException(std::current_exception());
        return 0;
    }
}

// Called once for each header line, the status line included. After a redirect that had a body,
// the status line of the next response already finds the body stream filled and empties it, before
// any byte of the new body arrives.
size_t TEasyCurl::HeaderCallback(char* buffer, size_t size, size_t count, void* data) noexcept
{
    auto* self = static_cast<TEasyCurl*>(data);
    const size_t total = size * count;
    try {
        if (total != 0) {
            self->headerStream_->WriteBuffer(buffer, static_cast<int32_t>(total));
            self->ReserveBody(std::string_view(buffer, total));
        }
        // Only the final response's body survives a redirect: a stream
        // emptied here also starts again at its beginning (a memory stream
        // keeps its block for the body to come).
        if (self->bodyStream_ && self->resetBodyOnHeader_ && self->bodyStream_->GetSize() != 0) {
            if (auto* memory = dynamic_cast<TMemoryStream*>(self->bodyStream_))
                memory->ShrinkKeepingCapacity(0);
            else
                self->bodyStream_->SetSize(0);
            self->bodyStream_->SetPosition(0);
        }
        return total;
    } catch (...) {
        self->LogCallbackException(std::current_exception());
        return 0;
    }
}

void TEasyCurl::ReserveBody(std::string_view headerLine)
{
    // A memory body announced by Content-Length gets its whole block at once
    // instead of growing step by step; a claim above the cap grows as usual.
    constexpr int64_t kMaxReserve = 512 * 1024 * 1024;
    auto* body = dynamic_cast<TMemoryStream*>(bodyStream_);
    RawByteString value;
    if (!body || !TryGetHeaderValue(RawByteString(headerLine), "Content-Length:", value))
        return;
    int64_t length = 0;
    size_t i = value.find_first_not_of(' ');
    // Reading stops at the first character that is no digit, or once the number passes the cap.
    // The largest step is therefore 536870912 * 10 + 9, far within 64 bits however many digits a
    // server sends. A value without digits stays 0 and reserves nothing.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && length <= kMaxReserve; ++i)
        length = length * 10 + (value[i] - '0');
    if (length > body->Capacity() && length <= kMaxReserve)
        body->SetCapacity(length);
}

// libcurl asks for this when it must send the body again, for instance after a redirect that keeps
// the POST or when a reused connection turns out to be dead.
int TEasyCurl::SeekCallback(void* data, curl_off_t offset, int origin) noexcept
{
    auto* self = static_cast<TEasyCurl*>(data);
    try {
        if (!self->uploadStream_)
            return CURL_SEEKFUNC_FAIL;
        self->uploadStream_->Seek(offset, origin);
        return CURL_SEEKFUNC_OK;
    } catch (...) {
        self->LogCallbackException(std::current_exception());
        return CURL_SEEKFUNC_FAIL;
    }
}

int TEasyCurl::DebugCallback(CURL* handle, curl_infotype kind, char* data, size_t size, void* object) noexcept
{
    auto* self = static_cast<TEasyCurl*>(object);
    try {
        if (self->OnTrace) {
            // The data has no terminating zero, so the text is built from its length.
            RawByteString text = data && size ? RawByteString(data, size) : RawByteString();
            self->OnTrace(handle, static_cast<int32_t>(kind), text);
        }
    } catch (...) {
        self->LogCallbackException(std::current_exception());
    }
    return 0;
}

// An oversize stop arrives as CURLE_WRITE_ERROR (23) and is stored as CURLE_FILESIZE_EXCEEDED
// (63). A write that failed for another reason keeps 23, because bodyTooLarge_ is then false.
void TEasyCurl::TakeTransferResult(int32_t code)
{
    // A body stopped by the write callback reads as libcurl's own refusal
    // of an announced oversize length.
    const bool tooLarge = code == CURLE_WRITE_ERROR && bodyTooLarge_;
    result_ = tooLarge ? CURLE_FILESIZE_EXCEEDED : code;
    if (result_ == CURLE_FILESIZE_EXCEEDED)
        LogClassError(this, u"body above " + Int64ToStr(maxBodySize_) + u" bytes refused");
}

// ---- TPerformEasyCurl ----

TPerformEasyCurl::TPerformEasyCurl(TCurlShare* share, TEasyCurlClass easyClass, int32_t maxConnects)
    : share_(share), easyClass_(easyClass ? easyClass : TEasyCurlClass::Of<TEasyCurl>())
{
    if (!CurlInitialized()) {
        LogNotInitialized(this);
        return;
    }
    if (share_)
        multiHandle_ = share_->PopMultiHandle();
    if (!multiHandle_)
        multiHandle_ = Curl::curl_multi_init();
    if (!multiHandle_) {
        LogClassError(this, u"curl_multi_init is nil");
        return;
    }
    // Set each time, because a handle from the pool still carries the value of its former user. A
    // refusal is logged and the handle used all the same.
    CURLMcode mcode = CurlMultiSetOpt(multiHandle_, CURLMOPT_MAXCONNECTS, maxConnects < 0 ? -1 : maxConnects);
    if (mcode != CURLM_OK)
        LogClassError(this, u"curl_multi_setopt_int32 CURLMOPT_MAXCONNECTS " + IntToStr(mcode));
    // An object whose setup failed has no handle and is dropped again; StartPerform then answers
    // false.
    easy_ = easyClass_.Create();
    if (!easy_->Handle())
        easy_.reset();
    else if (share_)
        easy_->SetShare(share_);
}

// The order matters: FinishPerform takes the easy handle off the multi handle, then the share is
// detached, then the easy handle is closed. Only after that may the multi handle go to the pool,
// where another transfer can pick it up.
void TPerformEasyCurl::BeforeDestruction()
{
    if (easy_) {
        FinishPerform();
        if (share_)
            easy_->SetShare(nullptr);
        easy_.reset();
    }
    ReleaseMultiHandle();
}

void TPerformEasyCurl::ReleaseMultiHandle()
{
    if (!multiHandle_)
        return;
    CURLM* handle = multiHandle_;
    multiHandle_ = nullptr;
    if (share_)
        share_->PushMultiHandle(handle);
    else
        Curl::curl_multi_cleanup(handle);
}

// Prepares the transfer and registers it; the transfer itself advances in Perform. False means
// that nothing was started.
bool TPerformEasyCurl::StartPerform()
{
    if (!multiHandle_) {
        LogClassError(this, u"StartPerform Handle is nil");
        return false;
    }
    if (!easy_) {
        LogClassError(this, u"StartPerform EasyCurl is nil");
        return false;
    }
    if (!easy_->BeforePerform()) {
        // The object is not running yet, so this only discards messages still waiting in the multi
        // handle.
        FinishPerform();
        return false;
    }
    CURLMcode code = Curl::curl_multi_add_handle(multiHandle_, easy_->Handle());
    if (code != CURLM_OK) {
        LogClassError(this, u"curl_multi_add_handle " + IntToStr(code));
        FinishPerform();
        return false;
    }
    // Set only after libcurl accepted the handle. The flag blocks Reset, SetHeaders and
    // DetachHandle, and tells FinishPerform that there is a handle to remove.
    easy_->SetRunning(true);
    return true;
}

// Does the work possible at the moment and returns without waiting. True asks for another call;
// false means that the transfer ended or failed, and FinishPerform finds out which.
bool TPerformEasyCurl::Perform()
{
    if (!multiHandle_) {
        LogClassError(this, u"Perform Handle is nil");
        return false;
    }
    // libcurl does not allow curl_multi_perform to be entered from its own callbacks. Answering
    // true makes the caller try again later.
    if (InCurlMultiPerform)
        return true;
    struct TFlagGuard
    {
        TFlagGuard() { InCurlMultiPerform = true; }
        ~TFlagGuard() { InCurlMultiPerform = false; }
    } guard;
    int running = 0;
    CURLMcode code;
    // Older libraries ask with this code to be called again at once; newer ones no longer return
    // it.
    do {
        code = Curl::curl_multi_perform(multiHandle_, &running);
    } while (code == CURLM_CALL_MULTI_PERFORM);
    return code == CURLM_OK && running > 0;
}

// Also ends a transfer before its time: no completion message exists then, and result_ stays
// unchanged. A second call finds the object not running and removes nothing.
void TPerformEasyCurl::FinishPerform()
{
    if (!multiHandle_) {
        LogClassError(this, u"FinishPerform Handle is nil");
        return;
    }
    if (!easy_) {
        LogClassError(this, u"FinishPerform EasyCurl is nil");
        return;
    }
    int left = 0;
    // The result must be read before curl_multi_remove_handle, since a message does not outlive
    // the removal of its handle. Messages that do not belong to the running handle are dropped.
    while (CURLMsg* message = Curl::curl_multi_info_read(multiHandle_, &left)) {
        if (easy_->Running() && message->msg == CURLMSG_DONE && message->easy_handle == easy_->Handle()) {
            easy_->TakeTransferResult(message->data.result);
            break;
        }
    }
    if (easy_->Running()) {
        Curl::curl_multi_remove_handle(multiHandle_, easy_->Handle());
        easy_->SetRunning(false);
        easy_->FreeHeaderSList();
    }
}

// Milliseconds until libcurl wants the next Perform: 0 means at once, -1 that it has set no time
// or that the query failed.
int32_t TPerformEasyCurl::GetTimeout()
{
    if (!multiHandle_) {
        LogClassError(this, u"Perform Handle is nil");
        return -1;
    }
    long timeout = -1;
    if (Curl::curl_multi_timeout(multiHandle_, &timeout) != CURLM_OK)
        return -1;
    return static_cast<int32_t>(timeout);
}

// ---- TCurlShare ----

TCurlShare::TCurlShare() : lock_(New<TCriticalSection>())
{
    // lock_ exists before this test, so the pool methods can be called even when the setup stops
    // here; with pool_ nil they hold nothing.
    if (!CurlInitialized()) {
        LogNotInitialized(this);
        return;
    }
    pool_ = New<TFIFOContainer>(TFIFOItemClass::Of<TFIFOItem>(), 1000);
    handle_ = Curl::curl_share_init();
    if (!handle_) {
        LogClassError(this, u"curl_share_init is nil");
        return;
    }
    if (!Setup()) {
        Curl::curl_share_cleanup(handle_);
        handle_ = nullptr;
    }
}

// The user pointer and lock callbacks are set before any data is shared, since access to shared
// data goes through them. These options can only be changed while no easy handle uses the share.
bool TCurlShare::Setup()
{
    CURLSHcode code = CurlShareSetOptPtr(handle_, CURLSHOPT_USERDATA, this);
    if (code != CURLSHE_OK) {
        LogSetoptError(code, "CURLSHOPT_USERDATA");
        return false;
    }
    code = CurlShareSetOptFunc(handle_, CURLSHOPT_LOCKFUNC, &LockCallback);
    if (code != CURLSHE_OK) {
        LogSetoptError(code, "CURLSHOPT_LOCKFUNC");
        return false;
    }
    code = CurlShareSetOptFunc(handle_, CURLSHOPT_UNLOCKFUNC, &UnlockCallback);
    if (code != CURLSHE_OK) {
        LogSetoptError(code, "CURLSHOPT_UNLOCKFUNC");
        return false;
    }
    struct TShared
    {
        curl_lock_data Data;
        const char* Name;
    };
    static const TShared kShared[] = {
        {CURL_LOCK_DATA_DNS, "CURLSHOPT_SHARE CURL_LOCK_DATA_DNS"},
        {CURL_LOCK_DATA_SSL_SESSION, "CURLSHOPT_SHARE CURL_LOCK_DATA_SSL_SESSION"},
        {CURL_LOCK_DATA_CONNECT, "CURLSHOPT_SHARE CURL_LOCK_DATA_CONNECT"},
        {CURL_LOCK_DATA_PSL, "CURLSHOPT_SHARE CURL_LOCK_DATA_PSL"},
    };
    for (const TShared& s : kShared) {
        code = CurlShareSetOptLong(handle_, CURLSHOPT_SHARE, s.Data);
        // A library built without one of these features still gets a
        // working share.
        if (code != CURLSHE_OK && code != CURLSHE_BAD_OPTION && code != CURLSHE_NOT_BUILT_IN) {
            LogSetoptError(code, s.Name);
            return false;
        }
    }
    return true;
}

// The objects using this share must be gone by now, as they detach their easy handles from it and
// return their multi handles to its pool.
void TCurlShare::BeforeDestruction()
{
    CloseHandle();
    if (pool_) {
        while (CURLM* handle = PopMultiHandle()) {
            try {
                Curl::curl_multi_cleanup(handle);
            } catch (const std::exception& e) {
                LogException(GlobalLogger, &e, Utf8ToStr(ClassName()));
            }
        }
        pool_.reset();
    }
}

// This is the same lock that libcurl takes through LockCallback, so holding it stops other
// threads' transfers at their next access to shared data.
void TCurlShare::Lock()
{
    lock_->Enter();
}

void TCurlShare::Unlock()
{
    lock_->Leave();
}

// Takes over ownership of the handle, which must have no easy handle left in it. Once the pool is
// gone the handle is cleaned up at once.
void TCurlShare::PushMultiHandle(CURLM* handle)
{
    if (!handle)
        return;
    TCriticalSectionGuard guard(lock_.get());
    if (!pool_) {
        Curl::curl_multi_cleanup(handle);
        return;
    }
    // The pool holds the opaque handles as its payloads; it never looks at
    // them.
    pool_->Push(reinterpret_cast<TObject*>(handle));
}

// The caller owns the handle it gets. Nil means that there is none to reuse; the constructor then
// makes a new one and BeforeDestruction ends its loop.
CURLM* TCurlShare::PopMultiHandle()
{
    TCriticalSectionGuard guard(lock_.get());
    if (!pool_)
        return nullptr;
    return reinterpret_cast<CURLM*>(pool_->Pop());
}

int32_t TCurlShare::PooledCount()
{
    TCriticalSectionGuard guard(lock_.get());
    return pool_ ? pool_->Count() : 0;
}

// curl_share_cleanup refuses while an easy handle is still attached, hence the detaching with
// SetShare(nullptr) beforehand.
void TCurlShare::CloseHandle()
{
    if (handle_) {
        Curl::curl_share_cleanup(handle_);
        handle_ = nullptr;
    }
}

void TCurlShare::LogSetoptError(int32_t code, const char* optionName)
{
    LogClassError(this, u"curl_share_setopt " + Utf8ToStr(optionName) + u" " + IntToStr(code));
}

// One lock serves all kinds of shared data, and shared access is treated like exclusive access, so
// readers also wait for each other.
void TCurlShare::LockCallback(CURL*, curl_lock_data, curl_lock_access, void* object) noexcept
{
    static_cast<TCurlShare*>(object)->lock_->Enter();
}

void TCurlShare::UnlockCallback(CURL*, curl_lock_data, void* object) noexcept
{
    static_cast<TCurlShare*>(object)->lock_->Leave();
}
