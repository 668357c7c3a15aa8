// The uploads of the launcher's statistics sender: pixel requests, the
// chunked log upload and the exception upload (see BaseStatUtil.h).
#include "bridges/BaseStatUtil.h"

#include "base/debug/BaseDebug.h"
#include "base/io/CompressionStreams.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/system/MachineIdentity.h"
#include "base/text/EncodingUtil.h"
#include "base/text/Format.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "net/curl/HeaderLines.h"
#include "net/http/HttpService.h"
#include "services/QuarrowDebugUtil.h"
#include "ui/framework/app/Application.h"

#include <algorithm>

namespace {

// Builds HTTP requests for three kinds of upload and drives each one on from its completion
// handler. A pixel passes through the application's event manager, and a failed one is posted
// again with a later due time. The log archive goes one chunk at a time: an accepted answer moves
// the offset and starts the next chunk. Exception reports go at most one per SendExceptionFiles
// call, with the pending time and the in-flight flag deciding when the next may start. What a
// request needs to stay alive travels in its Data pointer, which the handler takes back and sets
// to null.
constexpr int32_t kGzipLevel = 9;
constexpr int32_t kCopyBlock = 65536;

// Null when there is no application or it has no event manager; SendPic and OnPicDone then drop
// the pixel.
TThreadEventManager* ApplicationEvents()
{
    return Application && Application->HasThreadEventManager() ? Application->ThreadEventManager() : nullptr;
}

// "scheme://host" of a URL, without port-less guessing, path or query.
UnicodeString SchemeAndHost(const UnicodeString& url)
{
    // Without "://" the text is kept up to the first "?" or "#", so a malformed URL still loses
    // its query before it reaches the log.
    const size_t scheme = url.find(u"://");
    if (scheme == UnicodeString::npos)
        return url.substr(0, std::min<size_t>(url.find_first_of(u"?#"), url.size()));
    const size_t end = url.find_first_of(u"/?#", scheme + 3);
    return url.substr(0, end);
}

// Header values must not break the header block.
RawByteString HeaderSafe(const RawByteString& value)
{
    // Drops the bytes below 0x20 and 0x7F, so a CR or LF in the value cannot start a new header
    // line. Bytes from 0x80 up stay, which keeps UTF-8 sequences whole.
    RawByteString safe;
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            safe += c;
    return safe;
}

// Compresses the source from its position to its end as one gzip member.
TOwned<TStream> GzipStream(TStream* source)
{
    // The inner block ends the compressor's life before the rewind, so anything it still writes
    // while closing lands behind the packed data and not at position 0.
    TOwned<TMemoryStream> packed = New<TMemoryStream>();
    {
        const TOwned<TGZIPCompressionStream> gzip = New<TGZIPCompressionStream>(packed.get(), kGzipLevel);
        RawByteString block(static_cast<size_t>(kCopyBlock), '\0');
        for (;;) {
            const int32_t n = source->Read(block.data(), kCopyBlock);
            if (n <= 0)
                break;
            gzip->WriteBuffer(block.data(), n);
        }
        gzip->Flush();
    }
    packed->SetPosition(0);
    return TOwned<TStream>(packed.release());
}

TOwned<TStream> GzipBytes(std::string_view bytes)
{
    TOwned<TMemoryStream> source = New<TMemoryStream>();
    if (!bytes.empty())
        source->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // GzipStream reads from the current position, which is at the end after the write; without the
    // rewind it would pack nothing.
    source->SetPosition(0);
    return GzipStream(source.get());
}

// Accepts status 200 with a body that starts with "OK". The body is handed out as well, because
// OnLogUploadDone reads a token from the text behind that prefix.
bool AnswerIsOk(const THttpReceiveContext& answer, RawByteString& body)
{
    if (answer.Code != 200 || !answer.Body)
        return false;
    body.assign(static_cast<const char*>(answer.Body->Memory()), static_cast<size_t>(answer.Body->GetSize()));
    return StrStartsWithRaw("OK", body);
}

} // namespace

// ---- pixels ----

TBaseQWStatRootSender::TPicThreadEvent::TPicThreadEvent(TBaseQWStatRootSender* sender, TOwned<TPicData> data,
                                                        int64_t dueTime)
    : sender_(sender), data_(std::move(data)), dueTime_(dueTime)
{
}

bool TBaseQWStatRootSender::TPicThreadEvent::CanFire()
{
    // A due time of 0, as SendPic passes it, lies before any positive clock reading, so such an
    // event is ready at once.
    return dueTime_ < ProcessMonotonicMs();
}

void TBaseQWStatRootSender::TPicThreadEvent::Fire(int32_t&)
{
    // The data moves out of the event, so one event makes one request; the retry gets a new event
    // from OnPicDone.
    sender_->SendPicRequest(std::move(data_));
}

void TBaseQWStatRootSender::SendPic(const UnicodeString& url)
{
    if (TThreadEventManager* events = ApplicationEvents())
        events->Post(New<TPicThreadEvent>(this, New<TPicData>(url), 0));
}

void TBaseQWStatRootSender::SendPicRequest(TOwned<TPicData> data)
{
    if (!data)
        return;
    // Counted before the request goes out, so OnPicDone sees 1 after the first try and can use the
    // count for both the limit and the delay.
    ++data->Attempts;
    if (!CheckUploadUrl(data->Url))
        return; // finished unrequested
    const TStatUserIds ids = GetUserIds(ZeroGameId);
    THttpRequestContext request;
    InitHttpRequestContext(request);
    request.Url = data->Url;
    // A redirect is not followed; OnPicDone treats a 3xx as a finished pixel.
    request.MaxRedirects = 0;
    request.Trace = true;
    request.OnDone = THttpDoneEvent(this, &TBaseQWStatRootSender::OnPicDone);
    request.Headers.push_back(GetUserAgent());
    if (!ids.Vid.empty())
        request.Headers.push_back("Cookie: VID=" + HeaderSafe(StrToUtf8(ids.Vid)));
    request.Headers.push_back("Connection: close");
    request.Headers.push_back("Expect:");
    // Ownership passes to the request here. OnPicDone takes the object back and clears the
    // pointer, so it is not freed twice.
    request.Data = data.release();
    request.OwnsData = true;
    GetHttpService()->AddRequest(request);
}

void TBaseQWStatRootSender::OnPicDone(THttpReceiveContext& answer)
{
    TOwned<TPicData> data(dynamic_cast<TPicData*>(answer.Data));
    answer.Data = nullptr;
    if (!data) {
        LogError(GlobalLogger, u"Empty pic data", Utf8ToStr(ClassName()));
        return;
    }
    TThreadEventManager* events = ApplicationEvents();
    // Any status from 200 to 499 ends the pixel, a 404 included; a 5xx or a code outside that
    // range, as after a network error, is tried again until the attempts are used up.
    if ((answer.Code >= 200 && answer.Code <= 499) || data->Attempts >= kPicMaxAttempts || !events)
        return;
    // The wait grows linearly: one step after the first failure, two steps after the second.
    const int64_t due = ProcessMonotonicMs() + data->Attempts * kPicRetryStepMs;
    events->Post(New<TPicThreadEvent>(this, std::move(data), due));
}

bool TBaseQWStatRootSender::CheckUploadUrl(const UnicodeString& url)
{
    // Gate for the three uploads. They share one logged flag, so a sender writes the error line
    // once however many URLs are refused. The line names scheme and host alone, since the query
    // can hold user and device ids.
    if (StrStartsWith(u"https://", url))
        return true;
    if (!insecureUploadLogged_) {
        insecureUploadLogged_ = true;
        LogError(GlobalLogger, u"Insecure upload URL not requested: " + SchemeAndHost(url),
                 Utf8ToStr(ClassName()));
    }
    return false;
}

// ---- log upload ----

void TBaseQWStatRootSender::StartLogUpload(TOwned<TStream> archive, int64_t queryId)
{
    // A second archive is refused while one is under way. Otherwise the offset, retry count and
    // tokens start afresh, so nothing from the previous upload's answers reaches the new one's
    // URLs.
    if (logUploadState_ == lusSending) {
        LogDebug(GlobalLogger, u"Already sending", Utf8ToStr(ClassName()));
        return; // the new archive is freed here
    }
    logUploadState_ = lusReady;
    logDateToken_.clear();
    logAddressToken_.clear();
    logQueryId_ = queryId;
    logArchive_ = std::move(archive);
    logOffset_ = 0;
    logRetries_ = 0;
    UploadLog();
}

void TBaseQWStatRootSender::UploadLog()
{
    const int64_t size = logArchive_ ? logArchive_->GetSize() : 0;
    // The size is kept in a member because OnLogUploadDone advances the offset by it. With a chunk
    // size of C, an archive of 2.5 C goes as C, C and 0.5 C; the fourth call finds nothing left.
    logChunkSize_ = static_cast<int32_t>(std::min<int64_t>(size - logOffset_, kLogChunkSize));
    // Nothing left after some progress means the archive is complete; nothing at offset 0 means it
    // was missing or empty, which counts as a failure.
    if (logChunkSize_ <= 0) {
        if (logOffset_ > 0) {
            EndLogUpload(lusDone);
        } else {
            LogDebug(GlobalLogger, u"Wrong log size", Utf8ToStr(ClassName()));
            EndLogUpload(lusFailed);
        }
        return;
    }
    logUploadState_ = lusSending;
    UnicodeString url = GetLogUploadUrl() + u"?user_id=" + GetUserIdStr() + u"&user_id2=" + GetUserId2Str() +
                        u"&device_id=" + GetDeviceIdStr();
    // Both tokens come from the server's earlier answers and are sent back with the later chunks;
    // the first chunk usually goes without them.
    if (!logDateToken_.empty())
        url += u"&date=" + UrlEncodeW(logDateToken_);
    if (!logAddressToken_.empty())
        url += u"&ip_long=" + UrlEncodeW(logAddressToken_);
    if (logQueryId_ != 0)
        url += u"&query_id=" + Int64ToStr(logQueryId_);
    if (!CheckUploadUrl(url)) {
        LogChunkFailed();
        return;
    }
    TOwned<TMemoryStream> chunk = New<TMemoryStream>();
    // Positioned anew for each call, because a repeated chunk must be read from the same offset
    // although the previous copy moved the stream on.
    logArchive_->SetPosition(logOffset_);
    chunk->CopyFrom(logArchive_.get(), logChunkSize_);
    chunk->SetPosition(0);

    THttpRequestContext request;
    InitHttpRequestContext(request);
    request.Url = url;
    // Body and Data point to the same stream: Body is what is sent, Data carries the ownership.
    // Body must be set first, since release() empties the local pointer.
    request.Body = chunk.get();
    request.Trace = true;
    request.OnDone = THttpDoneEvent(this, &TBaseQWStatRootSender::OnLogUploadDone);
    request.Headers = {GetUserAgent(), "Connection: close", "Content-Type: application/octet-stream",
                       "Expect:"};
    request.Data = chunk.release();
    request.OwnsData = true;
    GetHttpService()->AddRequest(request);
}

void TBaseQWStatRootSender::OnLogUploadDone(THttpReceiveContext& answer)
{
    TOwned<TObject> chunk(answer.Data);
    answer.Data = nullptr;
    chunk.reset();
    RawByteString body;
    if (!AnswerIsOk(answer, body)) {
        LogChunkFailed();
        return;
    }
    // The first address token found is kept for the rest of the upload; later answers do not
    // replace it.
    if (logAddressToken_.empty())
        for (const RawByteString& line : answer.Headers) {
            RawByteString value;
            if (TryGetHeaderValue(line, "IPLong: ", value)) {
                logAddressToken_ = Utf8ToStr(Trim(value));
                break;
            }
        }
    // The token starts at the fourth byte, behind "OK" and one separator: "OK 77" gives "77",
    // while a bare "OK" leaves the token empty for a later answer to fill.
    if (logDateToken_.empty() && body.size() > 3)
        logDateToken_ = Utf8ToStr(body.substr(3));
    // Clearing the count makes the failure limit apply to each chunk and not to the whole archive.
    logRetries_ = 0;
    logOffset_ += logChunkSize_;
    UploadLog();
}

void TBaseQWStatRootSender::LogChunkFailed()
{
    // Counts failures in a row for the current chunk; the one that reaches the limit ends the
    // upload.
    if (++logRetries_ >= kLogChunkMaxFailures) {
        EndLogUpload(lusFailed);
        return;
    }
    // The same chunk again at once; an insecure URL fails again through
    // here, at most kLogChunkMaxFailures calls deep.
    UploadLog();
}

void TBaseQWStatRootSender::EndLogUpload(TLogUploadState state)
{
    // Leaving lusSending lets StartLogUpload accept an archive again, and the finished one is
    // freed at once.
    logUploadState_ = state;
    logArchive_.reset();
}

// ---- exception upload ----

namespace {

// What an exception upload sends: the body and where it came from (a file,
// or the logger's unwritten text when Path is empty).
class TExceptionUploadData : public TObject
{
    QS_CLASS(TExceptionUploadData, TObject)

    UnicodeString Path;
    // Kept here because the request's Body is a plain pointer to it. Null when the report goes
    // with its URL fields alone.
    TOwned<TStream> Body;
};

// The server has taken the report (2xx) or will never take it (4xx).
bool ExceptionAnswerIsFinal(int32_t code)
{
    return code >= 200 && code <= 499 && !(code >= 300 && code <= 399);
}

} // namespace

// Starts at most one upload per call, so it has to be called repeatedly to empty the backlog. A
// pending time of 0 means nothing waits, and policy 0 switches the upload off. The pending text
// goes before the files.
void TBaseQWStatRootSender::SendExceptionFiles()
{
    const int64_t since = GetExceptionPendingSince();
    const int32_t policy = ExceptPolicy();
    const int64_t now = ProcessClockUnix();
    // A time still to come: the local clock was set back since. The wait
    // starts again rather than lasting as long as the clock went back.
    if (since > now)
        SetExceptionPendingSince(now);
    if (since == 0 || since > now || now - since < kExceptionUploadDelaySeconds || policy == 0 ||
        exceptionUploadInFlight_)
        return;
    auto* debug = dynamic_cast<TQuarrowDebug*>(GlobalLogger.load());
    if (!debug)
        return;
    if (!CheckUploadUrl(GetDumpUploadUrl())) {
        SetExceptionPendingSince(ProcessClockUnix());
        return;
    }
    // A text goes again until the server has taken it.
    if (exceptionText_.empty())
        exceptionText_ = debug->PopPendingException();
    if (!exceptionText_.empty()) {
        // Policy 2 sends the packed report as the body; with another non-zero policy the server
        // gets only the header line and numbers in the URL.
        TOwned<TStream> body = policy == 2 ? GzipBytes(exceptionText_) : TOwned<TStream>();
        // The empty path at the end marks the report as the text, so that OnExceptionUploadDone
        // clears exceptionText_ and does not delete a file.
        UploadException(u"txt", kStatBuildId, kStatRevisionId, 0, ReadExceptionHeader(exceptionText_), 0, 0,
                        std::move(body), {});
        return;
    }
    const UnicodeString folder = debug->GetExceptDir();
    const TOwned<TUnicodeStringList> names = New<TUnicodeStringList>();
    EnumFolderEntries(folder, names.get(), efFiles | efBareNames);
    // Files that are skipped or deleted let the loop go on; the first one handed to
    // UploadException ends it for this call.
    for (int32_t i = 0; i < names->Count(); ++i)
        if (SendExceptionFile(folder, names->Get(i), names->Count(), i))
            return;
    // Reached when no file was left to send. It stops further scans of the folder until a new
    // pending time is set.
    SetExceptionPendingSince(0);
}

bool TBaseQWStatRootSender::SendExceptionFile(const UnicodeString& folder, const UnicodeString& name,
                                              int32_t count, int32_t index)
{
    const UnicodeString ext = AsciiLowerCase(ExtractFileExt(name));
    UnicodeString kind, info;
    if (ext == u".dmp")
        kind = u"dmp";
    else if (ext == u".xpt")
        kind = u"txt";
    else if (ext == u".fmm") {
        kind = u"txt";
        info = u"FastMM";
    } else
        return false;
    // Joined without a separator, so the folder has to end with one.
    const UnicodeString path = folder + name;
    // A file that can be neither sent nor deleted is left alone after a
    // few tries.
    int32_t& attempts = exceptionFileAttempts_[path];
    // OnExceptionUploadDone sets the count to this limit for a delivered file it could not delete,
    // so the same check keeps that file from going twice.
    if (attempts >= kExceptionFileMaxAttempts)
        return false;
    uint32_t build = 0, revision = 0, source = 0;
    // A file whose size cannot be read is not known to be empty: it goes
    // with "[Internal] Failed to open file" below.
    int64_t size = -1;
    TryGetFileSize(path, size);
    // Only files with one of the three extensions get this far; an empty one, or one whose name
    // does not parse, is deleted without an upload.
    if (size == 0 || !TQuarrowDebug::ParseDumpName(name, build, revision, source)) {
        UnicodeDeleteFile(path);
        return false;
    }
    TOwned<TStream> body;
    const TOwned<TUnicodeFileStream> file = OpenFileStream(path, fomRead);
    if (!file) {
        info = u"[Internal] Failed to open file";
    } else {
        // Packing comes before the header is read: GzipStream starts at the current position, and
        // ReadExceptionHeader would leave that behind the bytes it read. The header reader rewinds
        // by itself, so this order works for both.
        if (ExceptPolicy() == 2 && file->GetSize() > 0)
            body = GzipStream(file.get());
        if (kind == u"txt" && info.empty())
            info = ReadExceptionHeader(file.get());
    }
    // Counted before the hand-over, because the answer's handler may erase or overwrite this
    // entry.
    ++attempts;
    UploadException(kind, static_cast<int32_t>(build), static_cast<int32_t>(revision),
                    static_cast<int32_t>(source), info, count, index, std::move(body), path);
    return true;
}

void TBaseQWStatRootSender::UploadException(const UnicodeString& kind, int32_t build, int32_t revision,
                                            int32_t source, const UnicodeString& extInfo, int32_t tag,
                                            int32_t tag2, TOwned<TStream> body, const UnicodeString& path)
{
    int32_t line = 0;
    int32_t channel = 0;
    GetLineAndChannel(line, channel);
    // The fields are appended with "&", so the dump URL must already contain its "?". For a file,
    // tag and tag2 are the number of names in the folder and this file's index among them; for the
    // text both are 0.
    const UnicodeString url = GetDumpUploadUrl() + u"&xpt=" + kind + u"&src=" + IntToStr(source) +
                              u"&xbuild_id=" + IntToStr(build) + u"&xrevision_id=" + IntToStr(revision) +
                              u"&line=" + IntToStr(line) + u"&ext_info=" + UrlEncodeW(extInfo) + u"&tag=" +
                              IntToStr(tag) + u"&tag2=" + IntToStr(tag2) + u"&tag3=" + IntToStr(source);
    if (!CheckUploadUrl(url)) {
        SetExceptionPendingSince(ProcessClockUnix());
        return;
    }
    THttpRequestContext request;
    InitHttpRequestContext(request);
    request.Url = url;
    TOwned<TExceptionUploadData> data = New<TExceptionUploadData>();
    data->Path = path;
    if (body) {
        body->SetPosition(0);
        request.Body = body.get();
        data->Body = std::move(body);
    }
    request.Data = data.release();
    request.OwnsData = true;
    request.OnDone = THttpDoneEvent(this, &TBaseQWStatRootSender::OnExceptionUploadDone);
    // Set before the request is queued; SendExceptionFiles does nothing until the handler clears
    // it, so two reports never overlap.
    exceptionUploadInFlight_ = true;
    GetHttpService()->AddRequest(request);
}

void TBaseQWStatRootSender::OnExceptionUploadDone(THttpReceiveContext& answer)
{
    TOwned<TExceptionUploadData> data(dynamic_cast<TExceptionUploadData*>(answer.Data));
    answer.Data = nullptr;
    exceptionUploadInFlight_ = false;
    // The report goes once the server has answered for it; after a network
    // error, a 3xx or a 5xx it waits for the next step.
    if (data && ExceptionAnswerIsFinal(answer.Code)) {
        if (data->Path.empty())
            exceptionText_.clear();
        else if (UnicodeDeleteFile(data->Path))
            exceptionFileAttempts_.erase(data->Path);
        else {
            // The server has it: a file that stays is not sent again.
            LogError(GlobalLogger, u"Unable to delete " + data->Path, Utf8ToStr(ClassName()));
            exceptionFileAttempts_[data->Path] = kExceptionFileMaxAttempts;
        }
    }
    // After a 2xx the old pending time stays, so the next SendExceptionFiles call goes on with the
    // next report without a new wait.
    if (answer.Code >= 200 && answer.Code <= 299)
        return;
    // Other answers restart the delay, a 4xx included, although its report has just been removed
    // above.
    SetExceptionPendingSince(ProcessClockUnix());
    // The cast through 32 bits keeps a negative code short: -1 is sent as 4294967295, not as a
    // 64-bit value.
    SendEvent(kStatEventExceptionSendError, ZeroGameId,
              static_cast<uint64_t>(static_cast<uint32_t>(answer.Code)), 0, 0, 0, 0, {});
}

// Cuts the message out of the first non-blank line: it drops the text up to the first ": ", then
// three words, then a bracketed thread name. "Error: a b c [net] Disk full" becomes "a b c [net]
// Disk full", then "[net] Disk full", then "Disk full".
UnicodeString TBaseQWStatRootSender::ReadExceptionHeader(std::string_view text)
{
    const UnicodeString all = Trim(Utf8ToStr(text.substr(0, kExceptionHeaderBytes)));
    // The views point into the local string, so it must stay unchanged until the result is copied
    // out at the end.
    std::u16string_view rest(all);
    std::u16string_view line;
    while (!rest.empty()) {
        const size_t end = rest.find(u'\n');
        line = rest.substr(0, end);
        rest = end == rest.npos ? std::u16string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        if (!Trim(line).empty())
            break;
        // Cleared so that a text without a non-blank line gives an empty result.
        line = {};
    }
    const size_t colon = line.find(u": ");
    if (colon != line.npos)
        line.remove_prefix(colon + 2);
    // A line with fewer than three blanks loses what it can and keeps its last word: "a b" gives
    // "b".
    int removed = 0;
    for (; removed < 3; ++removed) {
        const size_t blank = line.find(u' ');
        if (blank == line.npos)
            break;
        line.remove_prefix(blank + 1);
    }
    // The log's thread tag carries the thread's name in brackets once a
    // worker has logged ("pid.tid [name]"): it belongs to the third word.
    const size_t close = line.find(u"] ");
    // A bracket that holds a blank, as in "[a b] text", is taken as part of the message and stays.
    if (removed == 3 && !line.empty() && line.front() == u'[' && close != line.npos &&
        line.substr(0, close).find(u' ') == line.npos)
        line.remove_prefix(close + 2);
    return UnicodeString(line);
}

UnicodeString TBaseQWStatRootSender::ReadExceptionHeader(TStream* stream)
{
    RawByteString head(static_cast<size_t>(kExceptionHeaderBytes), '\0');
    stream->SetPosition(0);
    int32_t filled = 0;
    // One Read may return less than asked for, so it repeats until the buffer is full or the
    // stream ends; a shorter file then shrinks the buffer to the bytes really read.
    while (filled < kExceptionHeaderBytes) {
        const int32_t n = stream->Read(head.data() + filled, kExceptionHeaderBytes - filled);
        if (n <= 0)
            break;
        filled += n;
    }
    head.resize(static_cast<size_t>(filled));
    return ReadExceptionHeader(head);
}
