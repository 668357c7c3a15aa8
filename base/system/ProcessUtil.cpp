#include "base/system/ProcessUtil.h"

#include "base/io/SystemCalls.h"
#include "base/system/CpuInfo.h"
#include "base/text/Format.h"
#include "base/text/Utf.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// ---------------------------------------------------------------------------
// Program starts

void InitExecParams(TExecParams& params)
{
    params = TExecParams();
}

namespace {

// NULL-terminated pointer vector over strings that outlive it.
std::vector<char*> MakeCStringVector(TRawByteStringDynArray& items)
{
    std::vector<char*> result;
    result.reserve(items.size() + 1);
    for (RawByteString& s : items)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

void SleepMilliseconds(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
}

} // namespace

bool ExecProcess(TExecParams& params)
{
    params.ExitCode = 0;
    const RawByteString fileName = StrToUtf8(params.FileName);
    if (fileName.empty())
        return false;

    // Everything the child needs is built before the fork: the child only
    // calls execve and _exit.
    TRawByteStringDynArray args = SplitExecArguments(StrToUtf8(params.Params));
    args.insert(args.begin(), fileName);
    std::vector<char*> argv = MakeCStringVector(args);
    TRawByteStringDynArray env;
    for (const UnicodeString& e : params.Environment)
        env.push_back(StrToUtf8(e));
    std::vector<char*> envVector = MakeCStringVector(env);
    char* const* envp = params.Environment.empty() ? environ : envVector.data();

    const pid_t pid = ::fork();
    if (pid < 0) {
        params.ExitCode = -2;
        return false;
    }
    if (pid == 0) {
        ::execve(fileName.c_str(), argv.data(), envp);
        ::_exit(127);
    }

    int status = 0;
    pid_t r;
    if (params.Timeout == -1) {
        r = RetryIfInterrupted([&] { return ::waitpid(pid, &status, 0); });
    } else {
        const uint64_t start = GetMillisecondStamp();
        const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(params.Timeout));
        for (;;) {
            r = ::waitpid(pid, &status, WNOHANG);
            if (r < 0 && errno == EINTR)
                r = 0; // an interrupted poll: still running
            if (r != 0)
                break; // ended (or the wait failed): never reported as running
            if (GetMillisecondStamp() - start > limit) {
                params.ProcessId = pid;
                return true;
            }
            SleepMilliseconds(1);
        }
    }
    if (r < 0) {
        params.ExitCode = -2;
        return false;
    }
    if (WIFEXITED(status)) {
        params.ExitCode = WEXITSTATUS(status);
        return params.ExitCode < 127;
    }
    params.ExitCode = -3;
    return false;
}

// ---------------------------------------------------------------------------
// Processes and threads

namespace {
// Static initialisation runs on the main thread before main().
const TThreadID g_mainThreadId = static_cast<TThreadID>(::pthread_self());

// The process id, asked of the system once per process: the log writes it on
// every line. 0 until known; a forked child learns its own id in the fork
// handler, before any code of the child runs.
std::atomic<int32_t> g_processId{0};

void RememberProcessId() noexcept
{
    g_processId.store(static_cast<int32_t>(::getpid()), std::memory_order_relaxed);
}

// The handler is in place before the id is first stored, so no fork can
// copy a stored id into a child that would keep it.
[[maybe_unused]] const bool g_processIdForkHandler = [] {
    ::pthread_atfork(nullptr, nullptr, &RememberProcessId);
    RememberProcessId();
    return true;
}();
} // namespace

int32_t CurrentProcessId()
{
    // Asked again when called before this file's static initialisation.
    const int32_t id = g_processId.load(std::memory_order_relaxed);
    return id != 0 ? id : static_cast<int32_t>(::getpid());
}

TThreadID CurrentThreadId()
{
    return static_cast<TThreadID>(::pthread_self());
}

TThreadID MainThreadId()
{
    return g_mainThreadId;
}

UnicodeString GetCurrentThreadName()
{
    return Utf8ToStr(GetCurrentThreadNameBytes());
}

RawByteString GetCurrentThreadNameBytes()
{
    char buf[64] = {};
    if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) != 0)
        return RawByteString();
    buf[sizeof buf - 1] = 0;
    return RawByteString(buf);
}

void SetCurrentThreadName(const RawByteString& name)
{
    if (name.empty())
        return;
    RawByteString cut = name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

// ---------------------------------------------------------------------------
// Console

namespace {

class TConsoleBuffer
{
public:
    static constexpr size_t kSize = 4096;

    void Write(const RawByteString& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (data_.size() + bytes.size() > kSize)
            FlushLocked();
        if (bytes.size() >= kSize)
            WriteAll(bytes.data(), bytes.size());
        else
            data_ += bytes;
        if (::isatty(STDERR_FILENO))
            FlushLocked();
    }

    void Flush()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        FlushLocked();
    }

private:
    void FlushLocked()
    {
        RawByteString pending;
        pending.swap(data_); // dropped even when the write fails
        WriteAll(pending.data(), pending.size());
    }

    static void WriteAll(const char* p, size_t n)
    {
        if (!WriteAllToHandle(STDERR_FILENO, p, n))
            throw EInOutError(Format("I/O error %d", {errno}));
    }

    std::mutex mutex_;
    RawByteString data_;
};

void FlushConsoleAtExit();

// Never destroyed, so that writes from other exit handlers stay valid.
TConsoleBuffer& Console()
{
    static TConsoleBuffer* console = [] {
        auto* c = new TConsoleBuffer;
        std::atexit(FlushConsoleAtExit);
        return c;
    }();
    return *console;
}

void FlushConsoleAtExit()
{
    try {
        Console().Flush();
    } catch (...) {
        // Nothing is left to report a failed write to at exit.
    }
}

} // namespace

void WriteConsoleLine(const UnicodeString& text, bool newLine)
{
    RawByteString bytes = StrToUtf8(text);
    if (newLine)
        bytes += '\n';
    Console().Write(bytes);
}

void FlushConsole()
{
    Console().Flush();
}

// ---------------------------------------------------------------------------
// Shared libraries

TLibHandle LoadSharedLibrary(const TUnicodeFileName& name, uint32_t flags)
{
    const RawByteString path = StrToUtf8(name);
    if (flags & slfKeepFPUState) {
        // Put back when the load returns or raises.
        TFPUStateGuard guard;
        return ::dlopen(path.c_str(), RTLD_LAZY);
    }
    return ::dlopen(path.c_str(), RTLD_LAZY);
}

void* GetLibProc(TLibHandle handle, const char* name)
{
    if (!handle || !name)
        return nullptr;
    return ::dlsym(handle, name);
}

void UnloadSharedLibrary(TLibHandle handle)
{
    if (handle)
        ::dlclose(handle);
}

// ---------------------------------------------------------------------------
// Time stamps

int64_t MonotonicMilliseconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint64_t GetMillisecondStamp()
{
    // Days from 1899-12-30 to 1970-01-01.
    constexpr int64_t kUnixEpochMs = 25569LL * 86400000LL;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm local{};
    ::localtime_r(&secs, &local);
    int64_t ms =
        (static_cast<int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000 + kUnixEpochMs;
    return ms == 0 ? 1 : static_cast<uint64_t>(ms);
}

int64_t MillisecondsSince(uint64_t stamp)
{
    return static_cast<int64_t>(GetMillisecondStamp() - stamp);
}

bool IsTimeoutElapsed(uint64_t stamp, int64_t timeout)
{
    return stamp == 0 || MillisecondsSince(stamp) >= timeout;
}

// ---------------------------------------------------------------------------
// Memory

void* MultiHeapGetMem(TMultiHeapPurpose, size_t size)
{
    if (size == 0)
        return nullptr;
    void* p = std::malloc(size);
    if (!p)
        throw EOutOfMemory("Out of memory");
    return p;
}

void MultiHeapReallocMem(TMultiHeapPurpose, void*& p, size_t size)
{
    if (size == 0) {
        std::free(p);
        p = nullptr;
        return;
    }
    void* q = std::realloc(p, size);
    if (!q)
        throw EOutOfMemory("Out of memory");
    p = q;
}

void MultiHeapFreeMem(TMultiHeapPurpose, void* p)
{
    std::free(p);
}

bool IsMultiHeapActive(TMultiHeapPurpose)
{
    return false;
}
