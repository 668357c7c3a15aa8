// The support archive's ".tar.gz": a folder of about 50 MB of log-like files
// packed by TTarCreator into a TGZIPCompressionStream, beside
// `tar -cf - | gzip -N` at the same level. Reported: wall time, input
// throughput and the archive size (out_bytes, ratio = out / in).
#include "BenchSupport.h"
#include "base/containers/StringLists.h"
#include "base/core/BaseLibrary.h"
#include "base/formats/TarArchive.h"
#include "base/io/CompressionStreams.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/text/Utf.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 10;
constexpr size_t kFileSize = 1300 * 1024; // 40 files, about 50 MB in all

std::string WorkDir()
{
    return "/tmp/qs_tarbench_" + std::to_string(::getpid());
}
std::string SourceDir()
{
    return WorkDir() + "/logs";
}
std::string ArchiveName()
{
    return WorkDir() + "/out.tar.gz";
}

void AppendNumber(std::string& s, uint64_t value, int width = 0)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    for (int pad = width - static_cast<int>(res.ptr - buf); pad > 0; --pad)
        s += '0';
    s.append(buf, res.ptr);
}

// Lines in the shape of the process log: time stamp, level, source, message
// with varying numbers and ids.
std::string LogText(uint32_t seed, size_t size)
{
    static const char* const kLevels[] = {"Info", "Info", "Info", "Debug", "Warning", "Error"};
    static const char* const kSources[] = {
        "HttpClient:", "Updater:", "GameLibrary:", "Browser:", "Telemetry:", "Downloader:", "Settings:"};
    static const char* const kMessages[] = {"Request finished: 200 OK, bytes ",
                                            "Chunk verified, offset ",
                                            "Retrying after time-out, attempt ",
                                            "Cache hit for item ",
                                            "Frame time above budget, ms ",
                                            "Queue length ",
                                            "Saved settings, keys "};
    uint64_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    std::string text;
    text.reserve(size + 200);
    uint64_t ms = 15 * 3600000ull + seed * 1000;
    while (text.size() < size) {
        ms += next() % 2000;
        text += "2026-12-14 ";
        AppendNumber(text, ms / 3600000 % 24, 2);
        text += ':';
        AppendNumber(text, ms / 60000 % 60, 2);
        text += ':';
        AppendNumber(text, ms / 1000 % 60, 2);
        text += '.';
        AppendNumber(text, ms % 1000, 3);
        text += " [";
        text += kLevels[next() % std::size(kLevels)];
        text += "] ";
        text += kSources[next() % std::size(kSources)];
        text += ' ';
        text += kMessages[next() % std::size(kMessages)];
        AppendNumber(text, next() % 100000);
        text += ", id=";
        AppendNumber(text, next(), 10);
        text += "\r\n";
    }
    return text;
}

int64_t g_inputBytes = 0;

void MakeSource()
{
    if (g_inputBytes > 0)
        return;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = SourceDir() + "/dir" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::string text = LogText(static_cast<uint32_t>(f * 100 + i), kFileSize);
            std::ofstream(folder + "/log" + std::to_string(i) + ".txt", std::ios::binary) << text;
            g_inputBytes += static_cast<int64_t>(text.size());
        }
    }
}

int64_t FileSize(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void Report(benchmark::State& state, int64_t outBytes)
{
    state.SetBytesProcessed(state.iterations() * g_inputBytes);
    state.counters["out_bytes"] = static_cast<double>(outBytes);
    state.counters["ratio"] = static_cast<double>(outBytes) / static_cast<double>(g_inputBytes);
}

void BM_TarCreatorGzip(benchmark::State& state)
{
    MakeSource();
    const UnicodeString source = Utf8ToStr(SourceDir() + "/");
    const int32_t level = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        TOwned<TUnicodeStringList> files = New<TUnicodeStringList>();
        EnumFolderEntries(source, files.get(), efFiles | efRecursive);
        TOwned<TUnicodeFileStream> target = OpenFileStream(Utf8ToStr(ArchiveName()), fomCreate);
        if (!target) {
            state.SkipWithError("cannot create the archive");
            return;
        }
        TOwned<TGZIPCompressionStream> gzip = New<TGZIPCompressionStream>(target.get(), level);
        TOwned<TTarCreator> tar = New<TTarCreator>(gzip.get());
        for (int32_t i = 0; i < files->Count(); ++i)
            tar->AddFile(files->Get(i), files->Get(i).substr(source.size()));
        Free(tar);  // the archive end
        Free(gzip); // the gzip trailer
        Free(target);
    }
    Report(state, FileSize(ArchiveName()));
}
BENCHMARK(BM_TarCreatorGzip)->Arg(9)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SystemTarPipeGzip(benchmark::State& state)
{
    MakeSource();
    const std::string command = "tar -cf - -C '" + SourceDir() + "' . | gzip -" +
                                std::to_string(state.range(0)) + " > '" + ArchiveName() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tar | gzip failed");
            return;
        }
    }
    Report(state, FileSize(ArchiveName()));
}
BENCHMARK(BM_SystemTarPipeGzip)->Arg(9)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every run packs 50 MB three times.
    BenchRepetitions() = 3;
    for (const char* level : {"9", "6"}) {
        const std::string ours = std::string("BM_TarCreatorGzip/") + level + "/iterations:3/real_time";
        const std::string peer = std::string("BM_SystemTarPipeGzip/") + level + "/iterations:3/real_time";
        AddBenchRatio(std::string("tar.gz level ") + level, ours, peer, "tar | gzip", kRealTime);
        AddBenchRatio(std::string("tar.gz level ") + level + " size", ours, peer, "tar | gzip", kCounter,
                      "out_bytes");
    }
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        std::error_code ec;
        fs::remove_all(WorkDir(), ec);
    });
}
