// A whole update through the library's exported C functions on real
// folders: about 200 small files replaced, edited, deleted and added, and
// one big file given whole (see FullUpdateData.h). Reported per update:
//   time      the final DownloadCallback: the apply and swap, the time the
//             launcher's window would be frozen
//   peak_rss_MiB / rss_before_MiB
//             the process's peak resident memory after the updates, and
//             before the first (the host's copy of the downloads included)
//   calls:*   host calls of the last update, by kind
// Set the time beside compare-tools.sh's xz figure for the same big blob
// (input.lzma) and its bspatch figure.
#include "FullUpdateData.h"
#include "FullUpdateHost.h"

#include "updatelib/generator/FileIO.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace full_update;

namespace {

using Bytes = std::vector<uint8_t>;

struct Library
{
    Library()
    {
        Handle = dlopen(LIBMENDRA_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!Handle)
            throw std::runtime_error(dlerror());
        Start = reinterpret_cast<TStart>(dlsym(Handle, "Start"));
        GetAPIVer = reinterpret_cast<TGetAPIVer>(dlsym(Handle, "GetAPIVer"));
        CheckVersion = reinterpret_cast<TCheckVersion>(dlsym(Handle, "CheckVersion"));
        Update = reinterpret_cast<TUpdate>(dlsym(Handle, "Update"));
        DownloadCallback = reinterpret_cast<TDownloadCallback>(dlsym(Handle, "DownloadCallback"));
        if (!Start || !GetAPIVer || !CheckVersion || !Update || !DownloadCallback || GetAPIVer() != 2)
            throw std::runtime_error("libmendra does not bind");
    }
    ~Library() { dlclose(Handle); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* Handle;
    TStart Start;
    TGetAPIVer GetAPIVer;
    TCheckVersion CheckVersion;
    TUpdate Update;
    TDownloadCallback DownloadCallback;
};

double PeakRssMiB()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The inputs are made in a child process, so that the core benchmarks'
// inputs never count in this process's peak memory.
void MakeDataInChild()
{
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        int rc = 0;
        try {
            MakeData();
        } catch (const std::exception& e) {
            std::cerr << "full_update: " << e.what() << "\n";
            rc = 1;
        }
        _exit(rc);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("making the inputs failed");
}

// A fresh installed tree: the small files and the big one.
void Install(const SiteInfo& info, const fs::path& root)
{
    fs::remove_all(root);
    fs::copy(info.OldSmall, root, fs::copy_options::recursive);
    fs::create_directories(root / "data");
    fs::copy_file(info.OldBig, root / "data" / "big.bin");
}

void BM_FullUpdate(benchmark::State& state)
{
    const SiteInfo info = DataPaths();
    std::map<std::string, Bytes> answers;
    answers["desc"] = ReadWholeFile((fs::path(info.Folder) / "description.txt").string());
    for (const char* name : {"update1.bpa", "update2.bpa", "update3.bpa"})
        answers[std::string("bench/") + name] = ReadWholeFile((fs::path(info.Folder) / name).string());
    Library lib;
    const fs::path root = fs::path(info.Folder).parent_path() / "installed";
    const std::string rootText = root.string() + "/";
    const double rssBefore = PeakRssMiB();

    for (auto _ : state) {
        Install(info, root);
        Host() = HostState();
        SStartParams params = StartParams(rootText);
        if (lib.Start(&params) != 1 || lib.Update("desc") != MENDRA_REQUEST_ACCEPTED) {
            state.SkipWithError("the update did not start");
            break;
        }
        double finalSeconds = 0;
        while (!Host().Pending.empty()) {
            std::string address = Host().Pending.front();
            Host().Pending.pop_front();
            const Bytes& answer = answers.at(address);
            auto begin = std::chrono::steady_clock::now();
            lib.DownloadCallback(answer.data(), int32_t(answer.size()));
            auto end = std::chrono::steady_clock::now();
            if (Host().Finished >= 0)
                finalSeconds = std::chrono::duration<double>(end - begin).count();
        }
        std::error_code ec;
        if (Host().Finished != UPD_OK || Host().Updated != 1 ||
            fs::file_size(root / "data" / "big.bin", ec) != info.NewBigSize) {
            state.SkipWithError("the update failed");
            break;
        }
        state.SetIterationTime(finalSeconds);
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["rss_before_MiB"] = rssBefore;
    for (int kind = 0; kind < kCallKinds; ++kind)
        state.counters[std::string("calls:") + CallKindNames[kind]] = double(Host().Calls[size_t(kind)]);
    fs::remove_all(root);
}

BENCHMARK(BM_FullUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One delta update in this fresh process, for bench_updatelib_peers: the
// installed big file is patched by one container. Prints the seconds of the
// final DownloadCallback; the caller takes the process's peak memory.
int DeltaUpdateOnce()
{
    MakeDeltaData();
    const DeltaSiteInfo info = DeltaDataPaths();
    const fs::path root = info.Install;
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::copy_file(info.OldBig, root / "data" / "big.bin");
    std::map<std::string, Bytes> answers;
    answers["desc"] = ReadWholeFile((fs::path(info.Folder) / "description.txt").string());
    answers["bench/delta.bpa"] = ReadWholeFile((fs::path(info.Folder) / "delta.bpa").string());

    Library lib;
    const std::string rootText = root.string() + "/"; // the start record points into it
    SStartParams params = StartParams(rootText);
    if (lib.Start(&params) != 1 || lib.Update("desc") != MENDRA_REQUEST_ACCEPTED) {
        std::cerr << "full_update: the delta update did not start\n";
        return 1;
    }
    double finalSeconds = 0;
    while (!Host().Pending.empty()) {
        std::string address = Host().Pending.front();
        Host().Pending.pop_front();
        const Bytes& answer = answers.at(address);
        auto begin = std::chrono::steady_clock::now();
        lib.DownloadCallback(answer.data(), int32_t(answer.size()));
        auto end = std::chrono::steady_clock::now();
        if (Host().Finished >= 0)
            finalSeconds = std::chrono::duration<double>(end - begin).count();
    }
    std::error_code ec;
    bool done = Host().Finished == UPD_OK && fs::file_size(root / "data" / "big.bin", ec) == info.NewBigSize;
    fs::remove_all(root);
    if (!done) {
        std::cerr << "full_update: the delta update ended with " << Host().Finished << "\n";
        return 1;
    }
    std::cout << finalSeconds << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--delta-update-once") {
        try {
            return DeltaUpdateOnce();
        } catch (const std::exception& e) {
            std::cerr << "full_update: " << e.what() << "\n";
            return 1;
        }
    }
    try {
        MakeDataInChild();
    } catch (const std::exception& e) {
        std::cerr << "full_update: " << e.what() << "\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
