// CopyFolderTree (the self-update's folder copy: data, permission bits,
// owner, times, links recreated) of a 200 MB tree beside "cp -a" of the
// same tree, into the same temporary folder, in the same run.
#include "BenchSupport.h"

#include "games/FolderUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 20 folders of 10 files of 1 MB, and a link in each folder.
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 10;
constexpr size_t kFileSize = 1000 * 1000;

// Set by main's setup step before a path is built from it. While it is empty, Target() is /target,
// which both benchmarks remove with everything in it.
std::string& WorkDir()
{
    static std::string dir;
    return dir;
}
std::string Source()
{
    return WorkDir() + "/source";
}
std::string Target()
{
    return WorkDir() + "/target";
}

bool MakeSource()
{
    const std::string data(kFileSize, 'q');
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = Source() + "/folder" + std::to_string(f);
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const int fd = ::open((folder + "/file" + std::to_string(i)).c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            // A short write counts as a failure, and the result is kept so that the descriptor is
            // closed either way.
            const bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
            ::close(fd);
            if (!written)
                return false;
        }
        // The link's target is relative, so in the copy it leads to the copied file0, not back to
        // the source.
        fs::create_symlink("file0", folder + "/link");
    }
    return true;
}

void BM_CopyFolderTree(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(Target());
        state.ResumeTiming();
        if (!CopyFolderTree(Source(), Target())) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    // Counts file data only, without the links: 3 iterations give 3 * 20 * 10 * 1,000,000 =
    // 600,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder *
                            static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_CopyFolderTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpA(benchmark::State& state)
{
    const std::string command = "cp -a '" + Source() + "' '" + Target() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        // If the target existed, cp -a would put the tree in target/source instead, so it must be
        // gone before each pass. The clock is stopped meanwhile.
        fs::remove_all(Target());
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder *
                            static_cast<int64_t>(kFileSize));
}
// Wall time, because cp runs as a child process whose CPU time is not counted in this one.
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // These names must match the registered ones exactly: Iterations(3) and UseRealTime() add the
    // "/iterations:3/real_time" suffix.
    AddBenchRatio("copy tree", "BM_CopyFolderTree/iterations:3/real_time", "BM_CpA/iterations:3/real_time",
                  "cp -a", kRealTime);
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            // mkdtemp writes the chosen name over the X's, so the pattern must be a writable
            // array; WorkDir() then takes a copy of it.
            char pattern[] = "/tmp/qs-bench-copy-XXXXXX";
            WorkDir() = ::mkdtemp(pattern) ? pattern : "/tmp/qs-bench-copy";
            if (!MakeSource())
                std::exit(1);
        },
        [] {
            std::error_code ec;
            fs::remove_all(WorkDir(), ec);
        });
}
