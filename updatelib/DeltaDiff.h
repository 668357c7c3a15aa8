// The producer of "DIFFDIFF" deltas: bsdiff 4 over a Larsson-Sadakane suffix
// sort of the old bytes. Nothing on the update path calls it.
#pragma once

#include "updatelib/Error.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NDiff {

class CDiff
{
public:
    // Raises "Mem" when the suffix arrays cannot be had.
    CDiff(const uint8_t* old, uint32_t oldLength);

    // Sorts the suffixes of the old bytes into I.
    void qsufsort();
    // Releases V, which only the sort needs.
    void FreeRanks();
    // One partition step of the sort on I[start, start + len) by the rank of
    // the suffix h bytes further on.
    void split(int64_t start, int64_t len, int64_t h);
    // Longest match of `data` among the sorted suffixes I[st..en]. A suffix
    // that is a prefix of the data sorts before it, a match over the whole
    // data ends the search at once; otherwise the later of the two last
    // candidates wins on equal lengths.
    int64_t search(const uint8_t* data, int64_t length, int64_t st, int64_t en, int64_t& pos) const;

    // Every access of the arrays is tested against their bounds. Inlined even
    // in unoptimised builds: the sort spends most of its time here.
    [[gnu::always_inline]] int64_t GetI(int64_t i) const
    {
        if (__builtin_expect(uint64_t(i) >= FI.Size(), 0))
            throw CError("GetI");
        return FI.Get(size_t(i));
    }
    [[gnu::always_inline]] void SetI(int64_t i, int64_t value)
    {
        if (__builtin_expect(uint64_t(i) >= FI.Size(), 0))
            throw CError("SetI");
        FI.Set(size_t(i), value);
    }
    [[gnu::always_inline]] int64_t GetV(int64_t i) const
    {
        if (__builtin_expect(uint64_t(i) >= FV.Size(), 0))
            throw CError("GetV");
        return FV.Get(size_t(i));
    }
    [[gnu::always_inline]] void SetV(int64_t i, int64_t value)
    {
        if (__builtin_expect(uint64_t(i) >= FV.Size(), 0))
            throw CError("SetV");
        FV.Set(size_t(i), value);
    }

private:
    void SplitRange(int64_t start, int64_t len, int64_t h, std::vector<int64_t>& tasks);
    void SplitSmall(int64_t start, int64_t len, int64_t h);

    const uint8_t* FOld;
    int64_t FOldLength;
    // I or V: 4 bytes an entry while every value (at most the old length + 1
    // either way) fits, 8 bytes for old data of 2 GiB and more.
    class CIndexArray
    {
    public:
        void Allocate(size_t count, bool wide)
        {
            // Left unfilled: the sort writes every entry before reading it.
            if (wide)
                FWideData.reset(new int64_t[count]);
            else
                FNarrow.reset(new int32_t[count]);
            FSize = count;
            FWide = wide;
        }
        void Free() noexcept
        {
            FNarrow.reset();
            FWideData.reset();
            FSize = 0;
        }
        size_t Size() const noexcept { return FSize; }
        [[gnu::always_inline]] int64_t Get(size_t i) const { return FWide ? FWideData[i] : FNarrow[i]; }
        [[gnu::always_inline]] void Set(size_t i, int64_t value)
        {
            if (FWide)
                FWideData[i] = value;
            else
                FNarrow[i] = int32_t(value);
        }

    private:
        std::unique_ptr<int32_t[]> FNarrow;
        std::unique_ptr<int64_t[]> FWideData;
        size_t FSize = 0;
        bool FWide = false;
    };

    CIndexArray FI;
    CIndexArray FV;
};

} // namespace NDiff

// Builds a delta from the old to the new bytes into a block allocated with
// malloc (freed by the caller) and checks it by applying it piece by piece
// against the new bytes. 0 done, 12 failed
// while building, 13 the delta did not apply, 14 it rebuilt other bytes.
int32_t Diff(const uint8_t* old, uint32_t oldLength, const uint8_t* newData, uint32_t newLength,
             uint8_t** out, uint32_t* outLength) noexcept;
