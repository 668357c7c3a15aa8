#include "base/debug/BaseDebug.h"

#include "base/core/Exceptions.h"
#include "base/core/ThreadKill.h"
#include "base/io/FileUtil.h"
#include "base/io/SystemCalls.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

std::atomic<TBaseDebug*> GlobalLogger{nullptr};

namespace {

constexpr int kOpenTries = 4;
constexpr uint32_t kRetryDelayMs = 10;
constexpr int32_t kStreamChunk = 524288;
// The base logger's size cap: about a terabyte, so in practice it never
// restarts its file; loggers that must stay small answer their own cap.
constexpr int64_t kUnlimitedLogSize = 1111120000000LL;
// After every try of an append failed, appends in this time do not wait
// between their tries.
constexpr std::chrono::seconds kNoRetryDelayWindow{1};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Becomes true once a thread other than the main thread wrote a line.
std::atomic<bool> g_workerHasLogged{false};

// A kept buffer above this capacity is given back after its line, so one
// long line does not hold its memory for the thread's lifetime.
constexpr size_t kKeptBufferCapacity = 16384;

// Each thread composes its lines in kept buffers, so a line costs no heap
// block once they have grown. A line logged while the buffer is in use (from
// DoLog, or from what the console writing calls) gets a buffer of its own.
template <class TString> class TKeptBuffer
{
public:
    TKeptBuffer(TString& kept, bool& inUse) : inUse_(inUse ? nullptr : &inUse), text_(inUse ? own_ : kept)
    {
        if (inUse_)
            *inUse_ = true;
        text_.clear();
    }
    ~TKeptBuffer()
    {
        if (text_.capacity() > kKeptBufferCapacity)
            TString().swap(text_);
        if (inUse_)
            *inUse_ = false;
    }
    TKeptBuffer(const TKeptBuffer&) = delete;
    TKeptBuffer& operator=(const TKeptBuffer&) = delete;

    TString& Text() { return text_; }

private:
    bool* inUse_; // nil when this is a buffer of its own
    TString own_;
    TString& text_;
};

struct TThreadLogBuffers
{
    UnicodeString Text;
    bool TextInUse = false;
    UnicodeString Line;
    bool LineInUse = false;
    RawByteString Bytes;
    bool BytesInUse = false;
};
thread_local TThreadLogBuffers tLogBuffers;

// Logs "prefix text" (or whichever is not empty) composed in the thread's
// kept text buffer, each with its controls escaped.
void WriteLogParts(TBaseDebug* logger, TLogType level, std::u16string_view prefix, std::u16string_view text)
{
    TKeptBuffer<UnicodeString> full(tLogBuffers.Text, tLogBuffers.TextInUse);
    AppendLogText(full.Text(), prefix);
    if (!prefix.empty() && !text.empty())
        full.Text() += u' ';
    AppendLogText(full.Text(), text);
    logger->WriteLog(level, full.Text());
}

void CloseHandle(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Runs f with the exception object held by e (nil when e is empty or holds
// something that is no std::exception).
template <class F> void WithExceptionObject(const std::exception_ptr& e, F f)
{
    if (!e)
        return f(static_cast<const std::exception*>(nullptr));
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        f(&ex);
    } catch (...) {
        f(static_cast<const std::exception*>(nullptr));
    }
}

// The stack of an exception: where it was raised for the program's
// exceptions, otherwise the stack of the calling point.
std::vector<void*> ExceptionFrames(const std::exception* e)
{
    if (auto* ours = dynamic_cast<const Exception*>(e))
        return ours->StackFrames();
    return CaptureStack(2);
}

void LogExceptionWithFrames(TBaseDebug* logger, const std::exception* e, std::u16string_view message,
                            std::u16string_view prefix, bool noReport, const std::vector<void*>& frames)
{
    logger->WriteLog(ltException, ConcatNonEmpty(EscapeLogText(prefix), EscapeLogText(message), u" "));
    void* address = frames.empty() ? nullptr : frames[0];
    const int32_t count = frames.empty() ? 0 : static_cast<int32_t>(frames.size() - 1);
    LogExceptionStack(logger, noReport, e, address, count, frames.empty() ? nullptr : frames.data() + 1);
}

// Reports exceptions swallowed by owning pointers through the global logger.
void LogSwallowedException(const char* where, std::exception_ptr e) noexcept
{
    try {
        LogException(GlobalLogger.load(), e, Utf8ToStr(where ? where : ""));
    } catch (...) {
        // Nothing is left to report a failing log to.
    }
}

// The process's terminate handler while a global logger exists.
[[noreturn]] void DebugTerminateHandler() noexcept
{
    const std::exception_ptr e = std::current_exception();
    std::vector<void*> frames;
    WithExceptionObject(e, [&](const std::exception* ex) {
        if (auto* ours = dynamic_cast<const Exception*>(ex))
            frames = ours->StackFrames();
    });
    // Without a captured stack, the stack of the throw point is still here:
    // the run-time calls the handler before unwinding anything.
    if (frames.empty())
        frames = CaptureStack(0);
    void* address = frames.empty() ? nullptr : frames[0];
    const int32_t count = frames.empty() ? 0 : static_cast<int32_t>(frames.size() - 1);
    DebugExceptProc(e, address, count, frames.empty() ? nullptr : frames.data() + 1);
    try {
        FlushConsole();
    } catch (...) {
    }
    std::_Exit(kUnhandledExceptionExitCode);
}

} // namespace

// Enters the logger's lock and leaves it on every way out.
class TBaseDebug::TLockGuard
{
public:
    explicit TLockGuard(TBaseDebug& owner) : owner_(owner) { owner_.Lock(); }
    ~TLockGuard() { owner_.Unlock(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    TBaseDebug& owner_;
};

TBaseDebug::TBaseDebug(const UnicodeString& fileName, bool global, bool keepOpen)
    : lock_(New<TCriticalSection>()), fileName_(fileName), keepOpen_(keepOpen), global_(global)
{
}

TBaseDebug::~TBaseDebug()
{
    // Normally done in BeforeDestruction; here for an object whose
    // construction failed after it was registered.
    UnregisterGlobal();
    CloseHandle(handle_);
}

void TBaseDebug::AfterConstruction()
{
    TObject::AfterConstruction();
    if (global_)
        RegisterGlobal();
}

void TBaseDebug::BeforeDestruction()
{
    UnregisterGlobal();
    CloseFile();
    TObject::BeforeDestruction();
}

void TBaseDebug::RegisterGlobal()
{
    GlobalLogger.store(this);
    savedExceptionHook_ = std::set_terminate(&DebugTerminateHandler);
    savedSwallowedHandler_ = SetSwallowedExceptionHandler(&LogSwallowedException);
    registeredGlobal_ = true;
}

void TBaseDebug::UnregisterGlobal() noexcept
{
    if (!registeredGlobal_)
        return;
    registeredGlobal_ = false;
    TBaseDebug* self = this;
    // A newer global logger keeps its place.
    if (GlobalLogger.compare_exchange_strong(self, nullptr)) {
        std::set_terminate(savedExceptionHook_);
        SetSwallowedExceptionHandler(savedSwallowedHandler_);
    }
}

void TBaseDebug::DoLog(TLogType, const UnicodeString&, const UnicodeString&, TDateTime) {}

void TBaseDebug::ExceptionLogged(bool, bool)
{
    ResetMemoryErrorSize();
}

int64_t TBaseDebug::GetMaxFileSize()
{
    return kUnlimitedLogSize;
}

void TBaseDebug::WriteLog(TLogType level, const UnicodeString& text)
{
    if (level == ltDebug && !Debug())
        return;
    // A line is never cut by a kill of the worker writing it: the lock stays
    // free for the others, and callers may log from where no unwind may pass.
    TKillDeferral deferral;

    const TLogTimeSource source = timeSource_.load();
    const TDateTime time = source ? source() : Now();
    if (!g_workerHasLogged.load(std::memory_order_relaxed) && CurrentThreadId() != MainThreadId())
        g_workerHasLogged.store(true);

    // The line is composed once in UTF-8; the UTF-16 copy that DoLog and the
    // console take is decoded from its header (ASCII but for a thread name).
    TKeptBuffer<RawByteString> keptBytes(tLogBuffers.Bytes, tLogBuffers.BytesInUse);
    RawByteString& bytes = keptBytes.Text();
    bytes += LogTypeName(level);
    bytes += ": ";
    AppendLogTime(bytes, time);
    bytes += ' ';
    AppendLogThreadTag(bytes, g_workerHasLogged.load());
    bytes += ' ';

    TKeptBuffer<UnicodeString> kept(tLogBuffers.Line, tLogBuffers.LineInUse);
    UnicodeString& line = kept.Text();
    AppendUtf16(line, bytes);
    line += text;
    AppendUtf8(bytes, text);
    bytes += "\r\n";

    if (Console()) {
        try {
            WriteConsoleLine(line);
            FlushConsole();
        } catch (...) {
            // Standard error may be closed; the file still gets the line.
        }
    }

    TLockGuard guard(*this);
    if (level == ltError)
        lastError_ = text;
    if (level == ltError || level == ltException || level == ltUnhandledException)
        ++errorCount_;
    AppendBytes(bytes, kUtf8Bom);
    DoLog(level, text, line, time);
}

void TBaseDebug::Sleep(uint32_t milliseconds)
{
    if (const TLogSleepProc proc = sleepProc_.load())
        proc(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TBaseDebug::AppendBytes(std::string_view data, std::string_view header)
{
    TKillDeferral deferral;
    TLockGuard guard(*this);
    if (fileName_.empty())
        return;
    const int64_t maxSize = GetMaxFileSize();
    // The clock is read only while a failure is recent or at the first failed
    // try, so that a working file costs no clock read per line.
    std::chrono::steady_clock::time_point now{};
    const bool failedRecently = lastFailure_ != std::chrono::steady_clock::time_point{} &&
                                (now = std::chrono::steady_clock::now()) - lastFailure_ < kNoRetryDelayWindow;

    for (int tries = 0; tries < kOpenTries;) {
        int fd = handle_;
        handle_ = -1;
        int64_t size = -1;
        if (fd >= 0) {
            size = handleSize_;
        } else {
            // Opened for appending: each write lands at the end in one call,
            // also when another writer has added to the file meanwhile.
            fd = FileOpenMode(fileName_, fomOpenOrCreate | fomShareDenyNone);
            if (fd >= 0 && ::fcntl(fd, F_SETFL, O_APPEND) == 0)
                size = ::lseek(fd, 0, SEEK_END);
        }
        if (size < 0) {
            CloseHandle(fd);
            if (now == std::chrono::steady_clock::time_point{})
                now = std::chrono::steady_clock::now();
            ++tries;
            if (!failedRecently)
                Sleep(kRetryDelayMs);
            continue;
        }
        if (firstSize_ == -1)
            firstSize_ = size;
        if (size > maxSize) {
            // Start the file again; when it cannot be deleted, the next open
            // finds it again, so that restart counts as a try.
            firstSize_ = -1;
            CloseHandle(fd);
            if (!UnicodeDeleteFile(fileName_))
                ++tries;
            continue;
        }
        if (size == 0 && !header.empty()) {
            RawByteString first;
            first.reserve(header.size() + data.size());
            first.append(header).append(data);
            WriteAllToHandle(fd, first.data(), first.size()); // a failed write is given up
            size += static_cast<int64_t>(header.size());
        } else {
            WriteAllToHandle(fd, data.data(), data.size());
        }
        handleSize_ = size + static_cast<int64_t>(data.size());
        if (keepOpen_)
            handle_ = fd;
        else
            CloseHandle(fd);
        lastFailure_ = {};
        return;
    }
    // Every try failed: the data is dropped without a report.
    lastFailure_ = now;
}

void TBaseDebug::AppendRaw(std::string_view bytes)
{
    AppendBytes(bytes, {});
}

void TBaseDebug::AppendStream(TStream* stream)
{
    if (!stream)
        return;
    TLockGuard guard(*this);
    const int64_t saved = stream->GetPosition();
    try {
        int64_t remaining = stream->GetSize();
        stream->SetPosition(0);
        RawByteString chunk(static_cast<size_t>(std::min<int64_t>(remaining, kStreamChunk)), '\0');
        while (remaining > 0) {
            const auto want = static_cast<int32_t>(std::min<int64_t>(remaining, kStreamChunk));
            const int32_t n = stream->Read(chunk.data(), want);
            if (n <= 0)
                break;
            AppendBytes(std::string_view(chunk.data(), static_cast<size_t>(n)), {});
            remaining -= n;
        }
    } catch (...) {
        stream->SetPosition(saved);
        throw;
    }
    stream->SetPosition(saved);
}

void TBaseDebug::AddMemoryReport(TUnicodeStringList* list)
{
    FillMemoryReport(list);
}

void TBaseDebug::Lock()
{
    lock_->Enter();
}

void TBaseDebug::Unlock()
{
    lock_->Leave();
}

void TBaseDebug::CloseFile()
{
    TLockGuard guard(*this);
    CloseHandle(handle_);
    handle_ = -1;
}

int64_t TBaseDebug::FirstSize()
{
    TLockGuard guard(*this);
    return firstSize_;
}

int TBaseDebug::Handle()
{
    TLockGuard guard(*this);
    return handle_;
}

UnicodeString TBaseDebug::LastError()
{
    TLockGuard guard(*this);
    return lastError_;
}

int32_t TBaseDebug::ErrorCount()
{
    TLockGuard guard(*this);
    return errorCount_;
}

// ---- Free routines ----

void AppendLogText(UnicodeString& out, std::u16string_view text)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (const char16_t c : text) {
        if (c == 0x85 || c == 0x2028 || c == 0x2029) {
            // Line ends to some readers of the file.
            out += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 0xF];
            continue;
        }
        if (c >= 0x20) {
            out += c;
            continue;
        }
        out += u'\\';
        switch (c) {
        case u'\r':
            out += u'r';
            break;
        case u'\n':
            out += u'n';
            break;
        case u'\t':
            out += u't';
            break;
        default:
            out += u'x';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

UnicodeString EscapeLogText(std::u16string_view text)
{
    UnicodeString out;
    out.reserve(text.size());
    AppendLogText(out, text);
    return out;
}

void LogDebug(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix)
{
    // Dropped before any text is built.
    if (logger && logger->Debug())
        WriteLogParts(logger, ltDebug, prefix, text);
}

void LogMessage(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix)
{
    if (logger)
        WriteLogParts(logger, ltMessage, prefix, text);
}

void LogError(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix)
{
    if (logger)
        WriteLogParts(logger, ltError, prefix, text);
}

void LogOSError(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix)
{
    const int code = errno;
    if (!logger)
        return;
    UnicodeString full(text);
    full += u" ErrorCode=";
    full += IntToStr(code);
    LogError(logger, full, prefix);
}

void LogException(TBaseDebug* logger, const std::exception* e, std::u16string_view prefix, bool noReport)
{
    if (!logger)
        return;
    if (!e) {
        logger->WriteLog(ltException, ConcatNonEmpty(EscapeLogText(prefix), u"Exception = nil", u" "));
        return;
    }
    LogExceptionWithFrames(logger, e, Utf8ToStr(e->what()), prefix, noReport, ExceptionFrames(e));
}

void LogException(TBaseDebug* logger, const std::exception_ptr& e, std::u16string_view prefix, bool noReport)
{
    if (!logger)
        return;
    if (!e) {
        LogException(logger, nullptr, prefix, noReport);
        return;
    }
    WithExceptionObject(e, [&](const std::exception* ex) {
        if (ex)
            LogException(logger, ex, prefix, noReport);
        else // not derived from std::exception: only its kind is known
            LogExceptionWithFrames(logger, nullptr, Utf8ToStr(ExceptionClassName(e)), prefix, noReport,
                                   CaptureStack(1));
    });
}

void LogException(TBaseDebug* logger, std::nullptr_t, std::u16string_view prefix, bool noReport)
{
    LogException(logger, static_cast<const std::exception*>(nullptr), prefix, noReport);
}

void LogCaughtException(std::u16string_view prefix) noexcept
{
    try {
        LogException(GlobalLogger.load(), std::current_exception(), prefix);
    } catch (...) {
    }
}

void LogErrorWithStack(std::u16string_view text, std::u16string_view prefix)
{
    try {
        throw Exception(UnicodeString(text));
    } catch (const Exception& e) {
        LogException(GlobalLogger.load(), &e, prefix, false);
    }
}

void LogExceptionStack(TBaseDebug* logger, bool noReport, const std::exception* e, void* address,
                       int32_t frameCount, void* const* frames)
{
    if (!logger)
        return;
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    if (address)
        list->Add(Utf8ToStr(DescribeCodeAddress(address)));
    for (int32_t i = 0; frames && i < frameCount; ++i)
        list->Add(Utf8ToStr(DescribeCodeAddress(frames[i])));
    if (list->Count() > 0) {
        list->InsertObject(0, u"Start stack HInstance=" + UInt64ToHex(ProgramInstanceHandle(), 16), nullptr);
        list->Add(u"Finish stack");
        logger->WriteLog(ltExceptionStack, list->GetText());
    }
    const bool memoryError = IsMemoryException(e);
    if (memoryError) {
        list->Clear();
        TBaseDebug::AddMemoryReport(list.get());
        logger->WriteLog(ltException, u"OOM:\r\n" + list->GetText());
    }
    logger->Lock();
    try {
        logger->ExceptionLogged(noReport, memoryError);
    } catch (...) {
        logger->Unlock();
        throw;
    }
    logger->Unlock();
}

void LogUnhandledException(TBaseDebug* logger, const std::exception_ptr& e, void* address)
{
    if (!logger)
        return;
    RawByteString text;
    if (!e) {
        text = FormatUnhandledExceptionText(address, "terminate called without an active exception", nullptr);
    } else {
        WithExceptionObject(e, [&](const std::exception* ex) {
            std::string message;
            if (ex)
                message = ex->what();
            text = FormatUnhandledExceptionText(address, ExceptionClassName(e), ex ? &message : nullptr);
        });
    }
    logger->WriteLog(ltUnhandledException, Utf8ToStr(text));
}

void LogRaw(TBaseDebug* logger, std::string_view utf8)
{
    if (logger)
        logger->AppendRaw(utf8);
}

void DebugExceptProc(const std::exception_ptr& e, void* address, int32_t frameCount,
                     void* const* frames) noexcept
{
    TBaseDebug* logger = GlobalLogger.load();
    if (!logger)
        return;
    try {
        LogUnhandledException(logger, e, address);
        WithExceptionObject(e, [&](const std::exception* ex) {
            LogExceptionStack(logger, false, ex, address, frameCount, frames);
        });
    } catch (...) {
        // The process ends anyway; a failing hook must not hide that.
    }
}
