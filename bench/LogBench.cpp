// Process log throughput and latency: lines per second (items/s) and the time
// per line from 1 and 4 threads, next to a plain fprintf + fflush baseline
// that writes a line of the same shape to its own file.
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

// The launcher's process logger: file kept open, restarted above 9,000,000
// bytes.
class TBenchDebug : public TBaseDebug
{
    QS_CLASS(TBenchDebug, TBaseDebug)
    using TBaseDebug::TBaseDebug;
    int64_t GetMaxFileSize() override { return 9000000; }
};

std::string BenchPath(const char* name)
{
    return "/tmp/qs_logbench_" + std::to_string(::getpid()) + "_" + name;
}

TOwned<TBaseDebug> g_logger;
std::once_flag g_loggerOnce;

TBaseDebug* SharedLogger()
{
    std::call_once(g_loggerOnce,
                   [] { g_logger = New<TBenchDebug>(Utf8ToStr(BenchPath("main.log")), false, true); });
    return g_logger.get();
}

FILE* SharedFile()
{
    static FILE* file = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { file = std::fopen(BenchPath("baseline.log").c_str(), "abe"); });
    return file;
}

const char16_t kText[] = u"Request finished: 200 OK, 18342 bytes in 41 ms";

void BM_LogMessage(benchmark::State& state)
{
    TBaseDebug* logger = SharedLogger();
    for (auto _ : state)
        LogMessage(logger, kText, u"HttpClient:");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogMessage)->Threads(1)->Threads(4)->UseRealTime();

// A Debug line while debug logging is off: dropped before any formatting.
void BM_LogDebugOff(benchmark::State& state)
{
    TBaseDebug* logger = SharedLogger();
    for (auto _ : state)
        LogDebug(logger, kText, u"HttpClient:");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugOff)->Threads(1)->UseRealTime();

void BM_FprintfFlushBaseline(benchmark::State& state)
{
    FILE* file = SharedFile();
    if (!file) {
        state.SkipWithError("cannot open the baseline file");
        return;
    }
    const std::string text = StrToUtf8(kText);
    const int pid = static_cast<int>(::getpid());
    for (auto _ : state) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        std::fprintf(file, "Message: %02d.%02d.%04d %02d:%02d:%02d.%03d %d HttpClient: %s\r\n", local.tm_mday,
                     local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000), pid, text.c_str());
        std::fflush(file);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfFlushBaseline)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        g_logger.reset();
        if (FILE* file = SharedFile())
            std::fclose(file);
        ::unlink(BenchPath("main.log").c_str());
        ::unlink(BenchPath("baseline.log").c_str());
    });
}
