// Clearing a folder of 100 sub-folders with 100 small files each: ClearFolder
// beside `rm -rf` on the same tree (wall time; the tree is rebuilt outside
// the timing before every run).
#include "BenchSupport.h"
#include "base/core/BaseLibrary.h"
#include "base/io/FolderClear.h"
#include "base/text/Utf.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Times the removal of one generated tree by ClearFolder and by a spawned rm, and compares their
// wall times. The set-up step in main creates the work folder first, because MakeTree uses plain
// mkdir, which makes no parents. Each iteration builds the tree with the timer paused and must
// then remove it whole: a root left behind makes the next MakeTree fail and ends the run with an
// error.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// The process id keeps benchmark programs running at the same time out of each other's trees.
std::string WorkDir()
{
    return "/tmp/qs_clearbench_" + std::to_string(::getpid());
}
std::string TreeDir()
{
    return WorkDir() + "/tree";
}

bool MakeTree()
{
    const std::string root = TreeDir();
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = root + "/Folder" + std::to_string(f);
        if (::mkdir(folder.c_str(), 0755) != 0)
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::string name = folder + "/file" + std::to_string(i) + ".dat";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, "0123456789abcdef", 16) == 16;
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

void BM_ClearFolder(benchmark::State& state)
{
    const UnicodeString tree = Utf8ToStr(TreeDir());
    for (auto _ : state) {
        state.PauseTiming();
        const bool made = MakeTree();
        state.ResumeTiming();
        if (!made || !ClearFolder(tree, {}, false)) {
            state.SkipWithError("building or clearing the tree failed");
            return;
        }
    }
    // Items are removed entries: 100 folders, each with its 100 files, plus the root give 100 *
    // 101 + 1 = 10101 per iteration.
    state.SetItemsProcessed(state.iterations() * (kFolders * (kFilesPerFolder + 1) + 1));
}
BENCHMARK(BM_ClearFolder)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_RmRf(benchmark::State& state)
{
    const std::string command = "rm -rf '" + TreeDir() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        const bool made = MakeTree();
        state.ResumeTiming();
        // The timed part includes starting a shell and rm, whose processor time is not counted as
        // this process's own, hence the wall time.
        if (!made || std::system(command.c_str()) != 0) {
            state.SkipWithError("building or removing the tree failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * (kFolders * (kFilesPerFolder + 1) + 1));
}
BENCHMARK(BM_RmRf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The names must carry the suffixes that Iterations(5) and UseRealTime add, or the pair prints
    // as not run.
    AddBenchRatio("clear folder", "BM_ClearFolder/iterations:5/real_time", "BM_RmRf/iterations:5/real_time",
                  "rm -rf", kRealTime);
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            fs::create_directories(WorkDir());
            // Anything ClearFolder would move aside stays in the benchmark's folder.
            ::setenv("TEMP", WorkDir().c_str(), 1);
        },
        [] {
            std::error_code ec;
            // With the error_code a failed removal does not throw, so the library is still
            // finalised afterwards.
            fs::remove_all(WorkDir(), ec);
        });
}
