// The digest of a cached 256 MiB file (TCacheFileDesc::CalcMD5 in 4 KiB
// chunks as the HTTP cache reads it, and in 1 MiB chunks) beside the
// md5sum program on the same file.
#include "BenchSupport.h"

#include "base/hash/Digests.h"
#include "base/text/Utf.h"
#include "net/cache/FileCache.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// 268,435,456 bytes, a whole multiple of the 1 MiB block that main writes, so 256 writes give
// exactly this size.
constexpr int64_t kFileSize = 256LL << 20;

std::string folder;
// Keyed "ours/4096", "ours/1048576" and "md5sum"; each iteration overwrites its entry, so the
// closing table sees the last one.
std::map<std::string, double> lastSeconds;
std::string oursHex;
std::string peerHex;

void Report(benchmark::State& state, const std::string& key, double seconds)
{
    // Both benchmarks are registered with UseManualTime, so the library counts only the seconds
    // handed over here.
    state.SetIterationTime(seconds);
    state.counters["MB/s"] = static_cast<double>(kFileSize) / seconds / 1e6;
    lastSeconds[key] = seconds;
}

void BM_Ours(benchmark::State& state)
{
    TOwned<TFileCache> cache = New<TFileCache>(Utf8ToStr(folder), true, nullptr, 0, 0);
    TCacheFileDesc* item = cache->GetFileDesc(u"https://example.net/big.bin", true);
    // The data file is moved to the cache entry's own name instead of being copied. It has to go
    // back after the loop, because the next chunk size and md5sum look for data.bin again.
    std::filesystem::rename(folder + "/data.bin", StrToUtf8(item->GetFileName()));
    item->FileSize = kFileSize;
    const int32_t chunk = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        TMD5Digest digest{};
        const auto start = TClock::now();
        if (!item->CalcMD5(digest, chunk))
            state.SkipWithError("no digest");
        Report(state, "ours/" + std::to_string(chunk),
               std::chrono::duration<double>(TClock::now() - start).count());
        oursHex = StrToUtf8(MD5ToHex(digest));
    }
    std::filesystem::rename(StrToUtf8(item->GetFileName()), folder + "/data.bin");
}

void BM_Md5sum(benchmark::State& state)
{
    const std::string command = "md5sum '" + folder + "/data.bin'";
    for (auto _ : state) {
        // The measured span covers starting the shell and md5sum, the hashing, and the wait in
        // pclose for the exit.
        const auto start = TClock::now();
        FILE* pipe = popen(command.c_str(), "r");
        // md5sum prints the 32 hex digits first; the 33rd byte stays zero and ends the string.
        char hex[33] = {};
        if (!pipe || std::fread(hex, 1, 32, pipe) != 32)
            state.SkipWithError("md5sum failed");
        if (pipe)
            pclose(pipe);
        Report(state, "md5sum", std::chrono::duration<double>(TClock::now() - start).count());
        peerHex = hex;
    }
}

} // namespace

BENCHMARK(BM_Ours)->Arg(4096)->Arg(1 << 20)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/qs-bench-md5-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    folder = pattern;
    {
        // The inner scope closes the stream, which flushes the file before a benchmark reads it.
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 % 251);
        std::ofstream out(folder + "/data.bin", std::ios::binary);
        for (int64_t written = 0; written < kFileSize; written += int64_t(block.size()))
            out.write(block.data(), std::streamsize(block.size()));
    }
    const int result = RunBenchmarksWithBaseLibrary(argc, argv, {}, [] {
        std::printf("\nTime of a 256 MiB digest against md5sum (last run; 1.00 = as fast):\n");
        // Seconds over seconds: 0.6 s against 0.5 s prints 1.20x, so more is slower. A row is left
        // out when a filter skipped either side.
        for (const char* chunk : {"4096", "1048576"})
            if (lastSeconds.count(std::string("ours/") + chunk) && lastSeconds.count("md5sum"))
                std::printf("  chunk %-8s %6.2fx\n", chunk,
                            lastSeconds[std::string("ours/") + chunk] / lastSeconds["md5sum"]);
        // md5sum writes lower-case digits and the comparison below is case-sensitive.
        for (char& c : oursHex)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::printf("  digests %s\n", oursHex == peerHex ? "agree" : "DIFFER");
    });
    std::filesystem::remove_all(folder);
    return result;
}
