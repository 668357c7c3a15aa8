// The support archive's ".tar.gz": a folder of about 50 MB of log-like files
// packed by TTarCreator into a TGZIPCompressionStream, beside
// `tar -cf - | gzip -N` at the same level. Reported: wall time, input
// throughput and the archive size (out_bytes, ratio = out / in).
#include "BenchSupport.h"
#include "GeneratedLogs.h"
#include "base/containers/StringLists.h"
#include "base/core/BaseLibrary.h"
#include "base/formats/TarArchive.h"
#include "base/io/CompressionStreams.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/text/Utf.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Packs one generated folder tree in two ways, through our own stream classes and through a shell
// pipeline, and reports speed and archive size for both. Whichever benchmark runs first creates
// the tree, and g_inputBytes records its size for both. The two write to the same archive path,
// each iteration replacing the last archive, so a size is read right after its own loop. main
// pairs the results by name and passes on a function that removes the work folder.
constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 10;
constexpr size_t kFileSize = 1300 * 1024; // 40 files, about 50 MB in all

// The process id keeps programs running at the same time out of each other's files.
std::string WorkDir()
{
    return "/tmp/qs_tarbench_" + std::to_string(::getpid());
}
std::string SourceDir()
{
    return WorkDir() + "/logs";
}
// Beside the logs folder, not inside it, so that the archive is never packed into itself.
std::string ArchiveName()
{
    return WorkDir() + "/out.tar.gz";
}

// Zero until the files are written; MakeSource uses it as its "already done" mark and Report
// divides by it.
int64_t g_inputBytes = 0;

void MakeSource()
{
    if (g_inputBytes > 0)
        return;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = SourceDir() + "/dir" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            // The first argument differs for each file, for example 207 for file 7 of folder 2, as
            // long as a folder has at most 100 files.
            const std::string text = GeneratedLogText(static_cast<uint32_t>(f * 100 + i), kFileSize);
            std::ofstream(folder + "/log" + std::to_string(i) + ".txt", std::ios::binary) << text;
            g_inputBytes += static_cast<int64_t>(text.size());
        }
    }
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
    // The closing slash counts in source.size(), so cutting that many characters off a path leaves
    // a relative name such as "dir0/log1.txt".
    const UnicodeString source = Utf8ToStr(SourceDir() + "/");
    const int32_t level = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        TOwned<TUnicodeStringList> files = New<TUnicodeStringList>();
        // Listing the files is timed on purpose fairness: tar has to walk the folder as well.
        EnumFolderEntries(source, files.get(), efFiles | efRecursive);
        TOwned<TUnicodeFileStream> target = OpenFileStream(Utf8ToStr(ArchiveName()), fomCreate);
        if (!target) {
            state.SkipWithError("cannot create the archive");
            return;
        }
        // The tar writer feeds gzip and gzip feeds the file through plain pointers. They are freed
        // in that order, because each still writes its ending into the next.
        TOwned<TGZIPCompressionStream> gzip = New<TGZIPCompressionStream>(target.get(), level);
        TOwned<TTarCreator> tar = New<TTarCreator>(gzip.get());
        for (int32_t i = 0; i < files->Count(); ++i)
            tar->AddFile(files->Get(i), files->Get(i).substr(source.size()));
        Free(tar);  // the archive end
        Free(gzip); // the gzip trailer
        Free(target);
    }
    Report(state, FileSizeOf(ArchiveName()));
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
    Report(state, FileSizeOf(ArchiveName()));
}
// Real time matters here: tar and gzip run in child processes, whose work does not show in this
// process's CPU time.
BENCHMARK(BM_SystemTarPipeGzip)->Arg(9)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Every run packs 50 MB three times.
    BenchRepetitions() = 3;
    for (const char* level : {"9", "6"}) {
        // Must equal the name the library builds from the registration, such as
        // "BM_TarCreatorGzip/9/iterations:3/real_time"; changing Arg, Iterations or UseRealTime
        // above changes it.
        const std::string ours = std::string("BM_TarCreatorGzip/") + level + "/iterations:3/real_time";
        const std::string peer = std::string("BM_SystemTarPipeGzip/") + level + "/iterations:3/real_time";
        AddBenchRatio(std::string("tar.gz level ") + level, ours, peer, "tar | gzip", kRealTime);
        AddBenchRatio(std::string("tar.gz level ") + level + " size", ours, peer, "tar | gzip", kCounter,
                      "out_bytes");
    }
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        std::error_code ec;
        // With an error code the call does not throw if the folder cannot be removed.
        fs::remove_all(WorkDir(), ec);
    });
}
