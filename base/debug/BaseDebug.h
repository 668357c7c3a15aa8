// The process log: TBaseDebug writes text lines to one UTF-8 log file.
//
// One instance, made with the global flag, is the process logger
// (GlobalLogger): every module writes to it through the free routines below,
// and while it exists it is the process's unhandled-exception hook. Other
// instances write their own files with the same machinery.
//
// A line reads: level name, ": ", local time "dd.MM.yyyy hh:mm:ss.zzz", a
// blank, the thread tag, a blank, the text, then CR LF. An empty file gets
// the byte-order mark EF BB BF before its first line. Any thread may log
// through any logger; the logger never raises because of its file.
//
// Each append tries up to four times to open the file, 10 ms apart (see
// SetSleepProc); when all four fail the data is dropped silently. After such
// a failure, appends within the following second still make their four
// tries but skip the 10 ms waits, so that a log file that cannot be opened
// does not slow every logging thread by 40 ms per line. The first append
// that succeeds, or the first one after that second, waits again.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/debug/LogUtil.h"
#include "base/io/Streams.h"
#include "base/threads/SyncObjs.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string_view>

// Where a logger takes the time of its lines (the local wall clock unless
// replaced).
using TLogTimeSource = TDateTime (*)();
// How a logger waits between tries to open its file (milliseconds).
using TLogSleepProc = void (*)(uint32_t milliseconds);

class TBaseDebug : public TObject
{
    QS_CLASS(TBaseDebug, TObject)

    // An empty file name makes a logger that never writes. With `global` the
    // new logger becomes GlobalLogger (in AfterConstruction, once the object
    // is complete); with `keepOpen` the file handle stays open between lines.
    TBaseDebug(const UnicodeString& fileName, bool global, bool keepOpen);
    ~TBaseDebug() override;
    TBaseDebug(const TBaseDebug&) = delete;
    TBaseDebug& operator=(const TBaseDebug&) = delete;

    // Descendants that override these call the parent's version.
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Called under the lock after each line was appended: the level, the text
    // as handed to WriteLog, the full line without its end, and its time.
    virtual void DoLog(TLogType level, const UnicodeString& text, const UnicodeString& line, TDateTime time);
    // Called under the lock after an exception stack was logged.
    virtual void ExceptionLogged(bool noReport, bool memoryError);
    // Formats and appends one line. An exception of DoLog passes to the
    // caller (the lock is left).
    virtual void WriteLog(TLogType level, const UnicodeString& text);
    // Above this size the file is deleted and started again at an append.
    virtual int64_t GetMaxFileSize();

    // Appends the whole stream as raw bytes (no header line, no byte-order
    // mark) in chunks of at most 512 KiB, reading from its beginning; the
    // stream position is put back afterwards.
    void AppendStream(TStream* stream);
    // Appends bytes as they are, without a byte-order mark.
    void AppendRaw(std::string_view bytes);

    // Adds the memory report (four lines) to the list.
    static void AddMemoryReport(TUnicodeStringList* list);

    // The logger's recursive lock.
    void Lock();
    void Unlock();
    // Closes a kept file handle.
    void CloseFile();

    const UnicodeString& FileName() const { return fileName_; }
    bool KeepOpen() const { return keepOpen_; }
    bool Global() const { return global_; }
    // The file size found at the first append; -1 before it and after each
    // restart of the file.
    int64_t FirstSize();
    // The kept file handle; -1 when none.
    int Handle();
    // The text of the last Error line.
    UnicodeString LastError();
    // Lines written at the levels Error, Exception and Unhandled Exception.
    int32_t ErrorCount();

    // Copy every line to standard error.
    bool Console() const { return console_.load(std::memory_order_relaxed); }
    void SetConsole(bool value) { console_.store(value, std::memory_order_relaxed); }
    // Write Debug lines. Callers that build costly debug text check it first.
    bool Debug() const { return debug_.load(std::memory_order_relaxed); }
    void SetDebug(bool value) { debug_.store(value, std::memory_order_relaxed); }

    // Replaces the clock of the line time (nil: the local wall clock).
    void SetTimeSource(TLogTimeSource source) { timeSource_.store(source); }
    // Replaces the wait between open tries (nil: a real sleep).
    void SetSleepProc(TLogSleepProc proc) { sleepProc_.store(proc); }

protected:
    // Appends data, preceded by `header` when the file is empty.
    void AppendBytes(std::string_view data, std::string_view header);

private:
    class TLockGuard;

    void RegisterGlobal();
    void UnregisterGlobal() noexcept;
    void Sleep(uint32_t milliseconds);

    TOwned<TCriticalSection> lock_;
    UnicodeString fileName_;
    bool registeredGlobal_ = false;
    std::terminate_handler savedExceptionHook_ = nullptr;
    TSwallowedExceptionHandler savedSwallowedHandler_ = nullptr;
    int64_t firstSize_ = -1;
    UnicodeString lastError_;
    int handle_ = -1;
    // The file's size as this logger knows it while handle_ is kept: the
    // handle appends, so a kept file needs no seek per line.
    int64_t handleSize_ = 0;
    int32_t errorCount_ = 0;
    bool keepOpen_;
    bool global_;
    std::atomic<bool> console_{false};
    std::atomic<bool> debug_{false};
    std::atomic<TLogTimeSource> timeSource_{nullptr};
    std::atomic<TLogSleepProc> sleepProc_{nullptr};
    // When every try of an append failed last; zero while the file works.
    std::chrono::steady_clock::time_point lastFailure_{};
};

// The process logger; nil when none.
extern std::atomic<TBaseDebug*> GlobalLogger;

// A text for one log line: CR, LF and TAB as "\r", "\n" and "\t", every
// other C0 control as "\x" and two lower-case hexadecimal digits, U+0085,
// U+2028 and U+2029 as "\u" and four such digits, the rest as it is. The free routines below pass their texts
// through it, so that a text from outside (a link, a parameter, a page's message) cannot end its line and
// forge the next ones; the logger's own records of several lines (stack dumps, traffic entries) are written
// through WriteLog as they are.
void AppendLogText(UnicodeString& out, std::u16string_view text);
UnicodeString EscapeLogText(std::u16string_view text);

// The free routines accept a nil logger and then do nothing; any thread may
// call them. The prefix (a module tag such as "Hasher:"), a blank and the
// text are joined, the blank only when both are non-empty; both are escaped
// (EscapeLogText).
void LogDebug(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix = {});
void LogMessage(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix = {});
void LogError(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix = {});
// LogError with " ErrorCode=" and the current errno appended.
void LogOSError(TBaseDebug* logger, std::u16string_view text, std::u16string_view prefix = {});

// Writes an Exception line with the prefix and the exception's message
// ("Exception = nil" without an object), then the stack dump: for the
// program's exceptions the stack where they were raised, for others the
// stack of the calling point. Meant for exception handlers.
void LogException(TBaseDebug* logger, const std::exception* e, std::u16string_view prefix = {},
                  bool noReport = false);
void LogException(TBaseDebug* logger, const std::exception_ptr& e, std::u16string_view prefix = {},
                  bool noReport = false);
void LogException(TBaseDebug* logger, std::nullptr_t, std::u16string_view prefix = {}, bool noReport = false);
// LogException of the exception being handled through the global logger,
// for handlers that must not raise: never raises.
void LogCaughtException(std::u16string_view prefix) noexcept;
// Raises an Exception with the text and logs it at once through the global
// logger, with a stack dump of the calling point.
void LogErrorWithStack(std::u16string_view text, std::u16string_view prefix = {});
// Writes the address and frames as one "Exception Stack" line between "Start
// stack HInstance=..." and "Finish stack", adds the memory report for an
// out-of-memory exception, then calls ExceptionLogged.
void LogExceptionStack(TBaseDebug* logger, bool noReport, const std::exception* e, void* address,
                       int32_t frameCount, void* const* frames);
// Writes the "Unhandled Exception" line for the exception raised at address.
void LogUnhandledException(TBaseDebug* logger, const std::exception_ptr& e, void* address);
// Appends the bytes as they are (no header line, no byte-order mark).
void LogRaw(TBaseDebug* logger, std::string_view utf8);

// The unhandled-exception hook of the global logger: logs the exception and
// its stack through GlobalLogger, when set. Never raises.
void DebugExceptProc(const std::exception_ptr& e, void* address, int32_t frameCount,
                     void* const* frames) noexcept;
// The exit code of a process ended by an unhandled exception.
constexpr int kUnhandledExceptionExitCode = 217;
