// Inputs of the full-update benchmark, made once and cached next to the
// core benchmarks' inputs (BenchData.h):
//   full-update/old-small/  about 200 installed files in ten folders
//   full-update/new-small/  the same after replacements, small edits,
//                           deletions and additions
//   full-update/site/       description.txt; update1.bpa and update2.bpa
//                           with the small files (mendra-pack site); and
//                           update3.bpa, which gives data/big.bin whole: the
//                           core benchmarks' input.lzma
// The installed data/big.bin is the core benchmarks' old.bin, so xz and
// bspatch figures of compare-tools.sh cover the same big file.
#pragma once

#include <string>
#include <vector>

namespace full_update {

// The site folder holds one file per address (its last part).
struct SiteInfo
{
    std::string Folder;
    std::string OldSmall;
    std::string NewSmall;
    std::string OldBig; // the installed data/big.bin
    size_t NewBigSize = 0;
};

// The delta update: one container that patches data/big.bin from old.bin to
// input.bin with the core benchmarks' delta.dd, beside its description.
struct DeltaSiteInfo
{
    std::string Folder;  // description.txt and delta.bpa
    std::string Install; // a scratch folder for the installed tree
    std::string OldBig;
    size_t NewBigSize = 0;
};

DeltaSiteInfo DeltaDataPaths();
// Makes the delta site when it is missing; best done in a child process.
void MakeDeltaData();

// Where the inputs are; loads nothing.
SiteInfo DataPaths();
// Makes the inputs when they are missing (loading the core benchmarks'
// inputs, so best done in a child process). Throws on failure.
void MakeData();

} // namespace full_update
