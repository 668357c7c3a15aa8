/*
 * Hands the update-library benchmarks one set of matching buffers, read from a cache folder or
 * made when a file is missing. The first BenchData call runs LoadOrMake, which settles the input
 * first, since the blob, the old version and the delta all derive from it. Only a file's presence
 * is tested, so cached files have to be removed together when the input is to change.
 */
#include "BenchData.h"

#include "updatelib/DeltaPatch.h"
#include "updatelib/LzmaBlob.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t Segment = 1u << 16;
constexpr uint32_t Inserted = 16;

CBenchBytes Load(const fs::path& path, size_t limit = SIZE_MAX)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    CBenchBytes data;
    char chunk[1 << 16];
    while (data.size() < limit && in.read(chunk, sizeof(chunk)), in.gcount() > 0) {
        data.insert(data.end(), chunk, chunk + in.gcount());
        // The last read usually comes up short and fails the stream, but its bytes still count, so
        // they are appended before this test.
        if (!in)
            break;
    }
    if (data.size() > limit)
        data.resize(limit);
    return data;
}

void Store(const fs::path& path, const CBenchBytes& data)
{
    // Written under a temporary name and renamed once the stream is closed, so an interrupted
    // write is not taken for a cached file.
    fs::path tmp = path.string() + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

// Executable-like data: runs of small integers, repeated strings and noise.
CBenchBytes PseudoBinary(size_t size)
{
    CBenchBytes out(size);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Blocks of 4 KiB take four kinds in turn: noise, values 0 to 3, then two blocks copied
        // from 4089 to 4096 bytes back. Copying starts at i = 8192, so the source is already
        // written.
        size_t kind = (i >> 12) % 4;
        if (kind == 0)
            out[i] = uint8_t(state >> 56);
        else if (kind == 1)
            out[i] = uint8_t((state >> 60) & 3);
        else
            out[i] = i >= 4096 ? out[i - 4096 + (state & 7)] : uint8_t(i);
    }
    return out;
}

CBenchBytes MakeInput()
{
    size_t limit = 110u << 20;
    if (const char* mib = std::getenv("MENDRA_BENCH_MIB"))
        limit = size_t(std::atoi(mib)) << 20;
    const fs::path llvm = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";
    if (fs::exists(llvm))
        return Load(llvm, limit);
    return PseudoBinary(limit);
}

// The installed version differs from the new one by one byte in every 4 KiB
// and lacks 16 bytes after every 64 KiB; the delta says so directly, the way
// bsdiff describes such a change.
void MakeOldAndDelta(const CBenchBytes& input, CBenchBytes& old, CBenchBytes& delta)
{
    CBenchBytes control, diff, extra;
    size_t pos = 0;
    while (pos < input.size()) {
        // x bytes exist in both versions, y only in the new one. An input of 65544 bytes gives x =
        // 65536 and y = 8.
        size_t x = std::min<size_t>(Segment, input.size() - pos);
        size_t y = std::min<size_t>(Inserted, input.size() - pos - x);
        size_t base = old.size();
        old.insert(old.end(), input.begin() + long(pos), input.begin() + long(pos + x));
        for (size_t i = 0; i < x; i += 4096)
            old[base + i] = uint8_t(old[base + i] ^ 0x5A);
        // The difference wraps modulo 256: new 0x10 against old 0x4A gives 0xC6, and adding that
        // to 0x4A gives 0x10 again in eight bits.
        for (size_t i = 0; i < x; ++i)
            diff.push_back(uint8_t(input[pos + i] - old[base + i]));
        extra.insert(extra.end(), input.begin() + long(pos + x), input.begin() + long(pos + x + y));
        uint8_t triple[24];
        WriteDeltaInt(int64_t(x), triple);
        WriteDeltaInt(int64_t(y), triple + 8);
        // No seek in the old data: it lacks the inserted bytes, so its next segment starts where
        // this one ended.
        WriteDeltaInt(0, triple + 16);
        control.insert(control.end(), triple, triple + 24);
        pos += x + y;
    }
    uint8_t header[DELTA_HEADER_SIZE];
    std::memcpy(header, DELTA_MAGIC, 8);
    // The extra block's size is not recorded; it is whatever follows control and diff, so the
    // blocks must keep this order.
    WriteDeltaInt(int64_t(control.size()), header + 8);
    WriteDeltaInt(int64_t(diff.size()), header + 16);
    WriteDeltaInt(int64_t(input.size()), header + 24);
    delta.assign(header, header + sizeof(header));
    delta.insert(delta.end(), control.begin(), control.end());
    delta.insert(delta.end(), diff.begin(), diff.end());
    delta.insert(delta.end(), extra.begin(), extra.end());
}

CBenchData LoadOrMake()
{
    fs::path dir = BenchCacheDir();
    fs::create_directories(dir);
    CBenchData data;
    if (fs::exists(dir / "input.bin")) {
        data.Input = Load(dir / "input.bin");
    } else {
        std::cerr << "Making benchmark input in " << dir << "\n";
        data.Input = MakeInput();
        Store(dir / "input.bin", data.Input);
    }
    if (fs::exists(dir / "input.lzma")) {
        data.Blob = Load(dir / "input.lzma");
    } else {
        std::cerr << "Compressing " << data.Input.size() << " bytes once (this takes a while)\n";
        uint8_t* blob = nullptr;
        uint32_t length = 0;
        // The length is passed as 32 bits, so the input has to stay below 4 GiB.
        if (lzmaCompress(data.Input.data(), uint32_t(data.Input.size()), &blob, &length) != LZMA_RESULT_OK)
            throw std::runtime_error("lzmaCompress failed");
        data.Blob.assign(blob, blob + length);
        std::free(blob);
        Store(dir / "input.lzma", data.Blob);
    }
    // These two describe each other, so if either is missing both are made again.
    if (fs::exists(dir / "old.bin") && fs::exists(dir / "delta.dd")) {
        data.Old = Load(dir / "old.bin");
        data.Delta = Load(dir / "delta.dd");
    } else {
        MakeOldAndDelta(data.Input, data.Old, data.Delta);
        Store(dir / "old.bin", data.Old);
        Store(dir / "delta.dd", data.Delta);
    }
    return data;
}

} // namespace

std::string BenchCacheDir()
{
    return MENDRA_BENCH_CACHE;
}

const CBenchData& BenchData()
{
    // Made on the first call and shared afterwards; if LoadOrMake throws, the next call tries
    // again.
    static const CBenchData data = LoadOrMake();
    return data;
}
