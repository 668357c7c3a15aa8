// Inputs of the update-library benchmarks, made once and cached on disk:
//   input.bin    libLLVM-14.so.1 when present, else pseudo-binary data
//   input.lzma   its LZMA-alone blob (lzmaCompress)
//   old.bin      the "installed" version the delta applies to
//   delta.dd     "DIFFDIFF" delta from old.bin to input.bin
// MENDRA_BENCH_MIB limits the input size (default: the whole library, or 110).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using CBenchBytes = std::vector<uint8_t>;

struct CBenchData
{
    CBenchBytes Input;
    CBenchBytes Blob;
    CBenchBytes Old;
    CBenchBytes Delta;
};

// Loads the cached inputs, making the missing ones first. Throws on failure.
const CBenchData& BenchData();
std::string BenchCacheDir();
