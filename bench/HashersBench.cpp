// Digest throughput of the five hasher families, beside zlib's crc32 and,
// when built with QS_BENCH_OPENSSL, OpenSSL's MD5 and SHA-1.
#include "BenchSupport.h"
#include "base/hash/Hashers.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#ifdef QS_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

#include <cstdint>
#include <vector>

namespace {

// Measures how fast the library's hashers digest one buffer in memory, with zlib and optionally
// OpenSSL as peers on the same bytes. Data fills the buffer with a fixed pattern (7, 138, 13 and
// so on, repeating every 256 bytes), RunHasher and RunEvp time one whole digest per iteration, and
// main pairs the results at the largest size.
std::vector<uint8_t> Data(int64_t size)
{
    std::vector<uint8_t> v(static_cast<size_t>(size));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

// The hasher is created once by the caller and reused, so its creation stays outside the timing.
// The length is passed as 32 bits, which limits the buffer to below 4 GiB.
template <class H> void RunHasher(benchmark::State& state, H hasher)
{
    const auto data = Data(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher->CalcBuffer(data.data(), static_cast<uint32_t>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CRC32(benchmark::State& s)
{
    RunHasher(s, CreateCRC32Hasher());
}
void BM_CRC32C(benchmark::State& s)
{
    RunHasher(s, CreateCRC32CHasher());
}
void BM_CRC64(benchmark::State& s)
{
    RunHasher(s, CreateCRC64Hasher());
}
void BM_MD5(benchmark::State& s)
{
    RunHasher(s, CreateMD5Hasher());
}
void BM_SHA1(benchmark::State& s)
{
    RunHasher(s, CreateSHA1Hasher());
}

// Also the peer of CRC-32C and CRC-64, which are different checksums: those ratios compare speed
// only.
void BM_ZlibCrc32(benchmark::State& state)
{
    const auto data = Data(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

#ifdef QS_BENCH_OPENSSL
// EVP_Digest does set-up, hashing and finish in one call, so its fixed cost weighs most at 64
// bytes. The output buffer has room for the longest digest OpenSSL makes.
void RunEvp(benchmark::State& state, const EVP_MD* md)
{
    const auto data = Data(state.range(0));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_OpenSslMD5(benchmark::State& s)
{
    RunEvp(s, EVP_md5());
}
void BM_OpenSslSHA1(benchmark::State& s)
{
    RunEvp(s, EVP_sha1());
}
BENCHMARK(BM_OpenSslMD5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSHA1)->Arg(64)->Arg(4096)->Arg(1 << 20);
#endif

} // namespace

// The last size, 1 << 20, is the 1048576 in the run names that main pairs; changing it here means
// changing it there.
BENCHMARK(BM_CRC32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CRC32C)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CRC64)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_MD5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_SHA1)->Arg(64)->Arg(4096)->Arg(1 << 20);

int main(int argc, char** argv)
{
    AddBenchRatio("CRC-32 1 MB", "BM_CRC32/1048576", "BM_ZlibCrc32/1048576", "zlib crc32");
    AddBenchRatio("CRC-32C 1 MB", "BM_CRC32C/1048576", "BM_ZlibCrc32/1048576", "zlib crc32");
    AddBenchRatio("CRC-64 1 MB", "BM_CRC64/1048576", "BM_ZlibCrc32/1048576", "zlib crc32");
    // Without QS_BENCH_OPENSSL the peers of this pair and the next are not registered, and both
    // print as not run.
    AddBenchRatio("MD5 1 MB", "BM_MD5/1048576", "BM_OpenSslMD5/1048576", "OpenSSL MD5");
    AddBenchRatio("SHA-1 1 MB", "BM_SHA1/1048576", "BM_OpenSslSHA1/1048576", "OpenSSL SHA-1");
    // The hashers are freed as the tear-down step, after the last benchmark and before the base
    // library is finalised.
    return RunBenchmarksWithBaseLibrary(argc, argv, {}, [] { FreeThreadHashers(); });
}
