/*
 * Builds and caches two update sites for the full-update benchmark, both around the same big file
 * from BenchData. MakeData generates two small-file trees, has BuildSite pack their changes, then
 * adds a container holding the big file whole. MakeDeltaData makes a single container that patches
 * the big file instead. Each writes an empty "ready" file last; without it the next run discards
 * the folder and starts again. The path functions only name the places, so the matching Make
 * function has to run first.
 */
#include "FullUpdateData.h"

#include "BenchData.h"

#include "updatelib/LzmaBlob.h"
#include "updatelib/MD5.h"
#include "updatelib/generator/BpaFile.h"
#include "updatelib/generator/FileIO.h"
#include "updatelib/generator/SiteBuild.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace full_update {

namespace {

constexpr int SmallFiles = 200;

// A xorshift generator: the same seed gives the same bytes in every run. The + 1 keeps the state
// nonzero for seed 0, as a zero state would stay zero forever.
CBytes Noise(size_t size, uint64_t seed)
{
    CBytes out(size);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    // The first 64 bytes are values 0 to 15, and the rest of that 512-byte block repeats them;
    // later even blocks repeat the last 64 bytes of the noise block before them.
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Half noise, half repeats, so that blobs and deltas stay small.
        out[i] = (i / 512) % 2 ? uint8_t(state >> 56) : uint8_t(i >= 64 ? out[i - 64] : state >> 60);
    }
    return out;
}

void Put(const fs::path& path, const CBytes& data)
{
    fs::create_directories(path.parent_path());
    WriteWholeFile(path.string(), data.data(), data.size());
}

// Files by kind of change: i % 8 is 0-1 replaced, 2-4 edited, 5 deleted,
// 6-7 unchanged; 20 more files are new.
void MakeSmallTrees(const fs::path& oldDir, const fs::path& newDir)
{
    for (int i = 0; i < SmallFiles + 20; ++i) {
        std::string name = "mod" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".bin";
        // The remainder is taken before the addition, so sizes run from 1024 to 66559 bytes: i =
        // 100 gives 99700 % 65536 + 1024 = 35188.
        size_t size = 1024 + size_t(i) * 997 % 65536;
        CBytes content = Noise(size, uint64_t(i));
        if (i >= SmallFiles) {
            Put(newDir / name, content);
            continue;
        }
        Put(oldDir / name, content);
        // Of the 200 old files, 50 are replaced, 75 edited, 25 deleted and 50 left alone.
        switch (i % 8) {
        case 0:
        case 1:
            // The offset keeps this seed clear of those used for the original files, so the
            // content differs while the size stays.
            Put(newDir / name, Noise(size, uint64_t(i) + 100000));
            break;
        case 2:
        case 3:
        case 4:
            // Scattered byte changes plus an insertion that shifts the second half. File 2 has
            // 3018 bytes: five are changed, 16 go in at 1509, and the result has 3034.
            for (size_t k = 0; k < content.size(); k += 700)
                content[k] ^= 0x5A;
            content.insert(content.begin() + long(content.size() / 2), 16, 0x33);
            Put(newDir / name, content);
            break;
        case 5:
            break;
        default:
            Put(newDir / name, content);
        }
    }
}

} // namespace

SiteInfo DataPaths()
{
    fs::path dir = fs::path(BenchCacheDir()) / "full-update";
    SiteInfo info;
    info.Folder = (dir / "site").string();
    info.OldSmall = (dir / "old-small").string();
    info.NewSmall = (dir / "new-small").string();
    info.OldBig = (fs::path(BenchCacheDir()) / "old.bin").string();
    std::error_code ec;
    // With the error code a missing input.bin does not throw; the size then comes out as the
    // largest value, not zero.
    info.NewBigSize = size_t(fs::file_size(fs::path(BenchCacheDir()) / "input.bin", ec));
    return info;
}

void MakeData()
{
    fs::path dir = fs::path(BenchCacheDir()) / "full-update";
    if (fs::exists(dir / "ready"))
        return;
    // Comes before DataPaths because it creates the input.bin whose size DataPaths reads.
    const CBenchData& core = BenchData();
    SiteInfo info = DataPaths();
    std::cerr << "Making the full-update trees and containers in " << dir << "\n";
    fs::remove_all(dir);
    MakeSmallTrees(info.OldSmall, info.NewSmall);
    SSiteOptions options;
    options.BaseUrl = "bench/";
    options.Split = 2;
    options.Major = 20;
    options.Minor = 1;
    BuildSite(info.OldSmall, info.NewSmall, info.Folder, options);

    SBpaContents big;
    SBpaEntry entry;
    entry.Name = "data/big.bin";
    // Size and MD5 are those of the unpacked new file, not of the compressed blob.
    entry.Word = uint32_t(core.Input.size());
    CMD5::Digest(core.Input.data(), uint32_t(core.Input.size()), entry.Md5.data());
    entry.Blob = core.Blob;
    big.Added.push_back(std::move(entry));
    CBytes container = WriteBpa(big);
    Put(dir / "site" / "update3.bpa", container);
    // BuildSite knows nothing of update3.bpa, so the list is written here. The addresses must
    // equal the keys under which the benchmark stores its answers, or its lookup throws.
    std::string text =
        FormatDescription(20, 1, {"bench/update1.bpa", "bench/update2.bpa", "bench/update3.bpa"});
    Put(dir / "site" / SITE_DESCRIPTION_NAME, CBytes(text.begin(), text.end()));
    Put(dir / "ready", {});
}

DeltaSiteInfo DeltaDataPaths()
{
    fs::path dir = fs::path(BenchCacheDir()) / "delta-update";
    DeltaSiteInfo info;
    info.Folder = (dir / "site").string();
    info.Install = (dir / "installed").string();
    info.OldBig = (fs::path(BenchCacheDir()) / "old.bin").string();
    std::error_code ec;
    info.NewBigSize = size_t(fs::file_size(fs::path(BenchCacheDir()) / "input.bin", ec));
    return info;
}

void MakeDeltaData()
{
    fs::path dir = fs::path(BenchCacheDir()) / "delta-update";
    if (fs::exists(dir / "ready"))
        return;
    const CBenchData& core = BenchData();
    std::cerr << "Making the delta-update container in " << dir << " (compressing the delta once)\n";
    fs::remove_all(dir);
    SBpaContents contents;
    SBpaEntry entry;
    entry.Name = "data/big.bin";
    entry.Word = uint32_t(core.Input.size());
    CMD5::Digest(core.Input.data(), uint32_t(core.Input.size()), entry.Md5.data());
    uint8_t* blob = nullptr;
    uint32_t blobLength = 0;
    // The blob is allocated by lzmaCompress and released with free once copied into the entry.
    if (lzmaCompress(core.Delta.data(), uint32_t(core.Delta.size()), &blob, &blobLength) != LZMA_RESULT_OK)
        throw std::runtime_error("compressing the delta failed");
    entry.Blob.assign(blob, blob + blobLength);
    std::free(blob);
    // Goes into Patched, not Added: the blob is a compressed delta, while size and MD5 still
    // describe the finished file.
    contents.Patched.push_back(std::move(entry));
    Put(dir / "site" / "delta.bpa", WriteBpa(contents));
    std::string text = FormatDescription(20, 1, {"bench/delta.bpa"});
    Put(dir / "site" / SITE_DESCRIPTION_NAME, CBytes(text.begin(), text.end()));
    Put(dir / "ready", {});
}

} // namespace full_update
