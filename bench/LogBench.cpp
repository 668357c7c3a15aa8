// Process log throughput and latency: lines per second (items/s) and the time
// per line from 1 and 4 threads, next to a plain fprintf + fflush baseline
// that writes a line of the same shape to its own file and, when the build
// defines QS_BENCH_SPDLOG and links it, spdlog's thread-safe file sink
// flushed after every line (the durability of ours: each line reaches the
// system before the call returns) and spdlog as it comes (flushed when its
// stdio buffer fills).
#include "BenchHeapCount.h"
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <benchmark/benchmark.h>

#ifdef QS_BENCH_SPDLOG
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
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
    if (state.thread_index() == 0 && state.threads() == 1) {
        constexpr int kCountedLines = 1000;
        gHeapBlocks = 0;
        gCounting = true;
        for (int i = 0; i < kCountedLines; ++i)
            LogMessage(logger, kText, u"HttpClient:");
        gCounting = false;
        state.counters["heap blocks/line"] = double(gHeapBlocks.load()) / kCountedLines;
    }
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

#ifdef QS_BENCH_SPDLOG
// A file logger of the line shape of ours ("Message: dd.mm.yyyy
// hh:mm:ss.zzz pid text" and CR LF); `flushEachLine` flushes after every line.
std::shared_ptr<spdlog::logger> MakeSpdLogger(const char* name, bool flushEachLine)
{
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(BenchPath(name));
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%l: %d.%m.%Y %H:%M:%S.%e %P %v", spdlog::pattern_time_type::local, "\r\n"));
    if (flushEachLine)
        logger->flush_on(spdlog::level::trace);
    return logger;
}

spdlog::logger* SpdLogger(bool flushEachLine)
{
    static const std::shared_ptr<spdlog::logger> flushing = MakeSpdLogger("spdlog_flush.log", true);
    static const std::shared_ptr<spdlog::logger> buffered = MakeSpdLogger("spdlog_default.log", false);
    return flushEachLine ? flushing.get() : buffered.get();
}

// Arg 1: flushed after every line; arg 0: spdlog's default buffering.
void BM_SpdlogFileSink(benchmark::State& state)
{
    spdlog::logger* logger = SpdLogger(state.range(0) != 0);
    const std::string text = StrToUtf8(kText);
    for (auto _ : state)
        logger->info("HttpClient: {}", text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFileSink)->Arg(1)->Arg(0)->Threads(1)->Threads(4)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
    for (const char* threads : {"1", "4"}) {
        const std::string suffix = std::string("/real_time/threads:") + threads;
        AddBenchRatio(std::string("log line, ") + threads + " thread(s)", "BM_LogMessage" + suffix,
                      "BM_SpdlogFileSink/1" + suffix, "spdlog file sink flushed per line", kRealTime);
        AddBenchRatio(std::string("log line against fprintf, ") + threads + " thread(s)",
                      "BM_LogMessage" + suffix, "BM_FprintfFlushBaseline" + suffix, "fprintf + fflush",
                      kRealTime);
    }
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        g_logger.reset();
        if (FILE* file = SharedFile())
            std::fclose(file);
        ::unlink(BenchPath("main.log").c_str());
        ::unlink(BenchPath("baseline.log").c_str());
        ::unlink(BenchPath("spdlog_flush.log").c_str());
        ::unlink(BenchPath("spdlog_default.log").c_str());
    });
}
