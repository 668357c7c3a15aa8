// The support archive's build: the report thread packing 40 MB of generated
// ".log" files of the log folder (flag 2, gzip level 9) into the creator's
// memory and then onto disk, beside `tar -cf - *.log | gzip -9` on the same
// files in the same run. Reported: wall time and the archive size
// (out_bytes); targets: time ratio at most 1.0, size within 1 %.
#include "BenchSupport.h"
#include "GeneratedLogs.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileReplace.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "bridges/ReportUtil.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 32;
constexpr size_t kFileSize = 1250 * 1024; // 32 files, 40 MB in all

std::string WorkDir()
{
    return "/tmp/qs_support_archive_" + std::to_string(::getpid());
}
std::string LogDir()
{
    return WorkDir() + "/logs";
}

int64_t g_inputBytes = 0;
TOwned<TBaseDebug> g_logger;

void MakeLogs()
{
    if (g_inputBytes > 0)
        return;
    fs::create_directories(LogDir());
    for (int i = 0; i < kFiles; ++i) {
        const std::string text = GeneratedLogText(static_cast<uint32_t>(i), kFileSize);
        std::ofstream(LogDir() + "/part" + std::to_string(i) + ".log", std::ios::binary) << text;
        g_inputBytes += static_cast<int64_t>(text.size());
    }
    // The process log names the log folder; it writes nothing during the run.
    g_logger = New<TBaseDebug>(Utf8ToStr(LogDir() + "/main.log"), true, false);
}

void Report(benchmark::State& state, int64_t outBytes)
{
    state.SetBytesProcessed(state.iterations() * g_inputBytes);
    state.counters["out_bytes"] = static_cast<double>(outBytes);
}

// The creator whose output the thread fills; nothing is sent.
class TBenchReportCreator : public TReportCreator
{
    QS_CLASS(TBenchReportCreator, TReportCreator)

    TBenchReportCreator() : TReportCreator(TReportThreadClass::Of<TReportThread>(), nullptr, nullptr) {}
    int64_t GetLastLogQueryId() override { return 0; }
    void SetLastLogQueryId(int64_t) override {}
};

void BM_ReportThreadLogs(benchmark::State& state)
{
    MakeLogs();
    TOwned<TBenchReportCreator> creator = New<TBenchReportCreator>();
    const std::string archive = WorkDir() + "/ours.tar.gz";
    for (auto _ : state) {
        creator->Output()->SetSize(0);
        TOwned<TBaseReportThread> thread =
            TReportThreadClass::Of<TReportThread>().Create(creator.get(), rfLogFiles, {}, ZeroGameId, {});
        thread->WaitForDone(600000);
        thread.reset();
        // The archive is kept on disk beside the peer's for its size.
        RawByteString bytes;
        creator->Output()->SetPosition(0);
        ReadStreamToRawString(bytes, creator->Output());
        if (ReplaceFileBytes(Utf8ToStr(archive), bytes) != frSaved) {
            state.SkipWithError("the archive could not be saved");
            return;
        }
    }
    Report(state, FileSizeOf(archive));
}
BENCHMARK(BM_ReportThreadLogs)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SystemTarPipeGzip9(benchmark::State& state)
{
    MakeLogs();
    const std::string archive = WorkDir() + "/peer.tar.gz";
    const std::string command = "cd '" + LogDir() + "' && tar -cf - *.log | gzip -9 > '" + archive + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tar | gzip failed");
            return;
        }
    }
    Report(state, FileSizeOf(archive));
}
BENCHMARK(BM_SystemTarPipeGzip9)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every run packs 40 MB twice at level 9.
    BenchRepetitions() = 3;
    const std::string ours = "BM_ReportThreadLogs/iterations:2/real_time";
    const std::string peer = "BM_SystemTarPipeGzip9/iterations:2/real_time";
    AddBenchRatio("support archive level 9", ours, peer, "tar | gzip -9", kRealTime);
    AddBenchRatio("support archive size", ours, peer, "tar | gzip -9", kCounter, "out_bytes");
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        g_logger.reset();
        std::error_code ec;
        fs::remove_all(WorkDir(), ec);
    });
}
