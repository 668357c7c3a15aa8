/*
 * Builds a delta that turns the old bytes into the new ones and checks it by applying it. Diff
 * drives the steps: CDiff sorts the suffixes of the old bytes, Scan uses search to find matches
 * for the new bytes and fills the three blocks of CDeltaParts, Assemble packs them behind a
 * header, and ApplyDelta replays the result into a CCompareSink. The sort must be complete before
 * the first search, because until its last step FI holds run markers among the suffix positions.
 * Failures while building or applying travel as exceptions, which Diff turns into result codes.
 */
#include "updatelib/DeltaDiff.h"

#include "updatelib/ByteBuffer.h"
#include "updatelib/DeltaPatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace NDiff {

namespace {

// Tasks of the explicit split stack: a range to split, or a finished group of
// equal keys whose rank is to be set. The stack keeps the order of the
// recursive form (lower part, equal group, upper part) without its depth.
enum : int64_t { TaskSplit = 0, TaskGroup = 1 };

int64_t MatchLength(const uint8_t* a, int64_t aLength, const uint8_t* b, int64_t bLength)
{
    int64_t i = 0;
    while (i < aLength && i < bLength && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

CDiff::CDiff(const uint8_t* old, uint32_t oldLength) : FOld(old), FOldLength(oldLength)
{
    try {
        // The largest magnitude stored is FOldLength + 1, in the final run marker, and an int32_t
        // holds that up to an old length of INT32_MAX - 2. The extra entry in each array is for
        // the empty suffix.
        bool wide = oldLength >= uint32_t(INT32_MAX) - 1;
        FI.Allocate(size_t(oldLength) + 1, wide);
        FV.Allocate(size_t(oldLength) + 1, wide);
    } catch (const std::bad_alloc&) {
        throw CError("Mem");
    }
}

// Selection sort for short ranges: each round gathers the suffixes with the smallest remaining key
// at k, and j counts them. With keys 5, 3, 3 at k = 0, the first 3 resets j and is swapped to the
// front and the second raises j to 2, so positions 0 and 1 share rank 1 and the next round starts
// at 2.
void CDiff::SplitSmall(int64_t start, int64_t len, int64_t h)
{
    int64_t j;
    for (int64_t k = start; k < start + len; k += j) {
        j = 1;
        // The suffixes of a range agree in their first h bytes, so each is at least h long and
        // GetI(k) + h stays within FOldLength.
        int64_t x = GetV(GetI(k) + h);
        for (int64_t i = 1; k + i < start + len; ++i) {
            int64_t key = GetV(GetI(k + i) + h);
            if (key < x) {
                x = key;
                j = 0;
            }
            if (key == x) {
                int64_t tmp = GetI(k + j);
                SetI(k + j, GetI(k + i));
                SetI(k + i, tmp);
                ++j;
            }
        }
        for (int64_t i = 0; i < j; ++i)
            SetV(GetI(k + i), k + j - 1);
        // A group of one has its final place and becomes a sorted run of length 1. The marker
        // overwrites the suffix position, so the rank has to be stored first.
        if (j == 1)
            SetI(k, -1);
    }
}

// Partitions one range into keys below, equal to and above the middle key and
// pushes the follow-up tasks.
void CDiff::SplitRange(int64_t start, int64_t len, int64_t h, std::vector<int64_t>& tasks)
{
    int64_t x = GetV(GetI(start + len / 2) + h);
    // Counting first fixes the borders: [start, jj) will hold the keys below x, [jj, kk) the equal
    // ones and the rest those above.
    int64_t jj = 0, kk = 0;
    for (int64_t i = start; i < start + len; ++i) {
        int64_t key = GetV(GetI(i) + h);
        if (key < x)
            ++jj;
        if (key == x)
            ++kk;
    }
    jj += start;
    kk += jj;

    int64_t i = start, j = 0, k = 0;
    // An entry swapped in is still unclassified, so i advances only once the key at i is below x.
    while (i < jj) {
        int64_t key = GetV(GetI(i) + h);
        if (key < x) {
            ++i;
        } else if (key == x) {
            int64_t tmp = GetI(i);
            SetI(i, GetI(jj + j));
            SetI(jj + j, tmp);
            ++j;
        } else {
            int64_t tmp = GetI(i);
            SetI(i, GetI(kk + k));
            SetI(kk + k, tmp);
            ++k;
        }
    }
    // The lower part is complete here, so an entry in the middle that is not equal to x must
    // belong above it.
    while (jj + j < kk) {
        if (GetV(GetI(jj + j) + h) == x) {
            ++j;
        } else {
            int64_t tmp = GetI(jj + j);
            SetI(jj + j, GetI(kk + k));
            SetI(kk + k, tmp);
            ++k;
        }
    }

    // Pushed in reverse: the lower part runs first, then the group, then the upper part.
    if (start + len > kk)
        tasks.insert(tasks.end(), {TaskSplit, kk, start + len - kk});
    // The order matters because ranks change while later parts still read them. A part not yet
    // handled keeps the old rank, the last position of the whole range, which is no lower than any
    // new rank, so comparisons stay consistent from low to high.
    tasks.insert(tasks.end(), {TaskGroup, jj, kk});
    if (jj > start)
        tasks.insert(tasks.end(), {TaskSplit, start, jj - start});
}

void CDiff::split(int64_t start, int64_t len, int64_t h)
{
    std::vector<int64_t> tasks{TaskSplit, start, len};
    while (!tasks.empty()) {
        // Fields come off in reverse of the push. For TaskSplit b is a length, for TaskGroup it is
        // the end position.
        int64_t b = tasks.back();
        tasks.pop_back();
        int64_t a = tasks.back();
        tasks.pop_back();
        int64_t kind = tasks.back();
        tasks.pop_back();
        if (kind == TaskGroup) {
            for (int64_t i = 0; i < b - a; ++i)
                SetV(GetI(a + i), b - 1);
            if (a == b - 1)
                SetI(a, -1);
        } else if (b < 16) {
            SplitSmall(a, b, h);
        } else {
            SplitRange(a, b, h, tasks);
        }
    }
}

void CDiff::qsufsort()
{
    int64_t buckets[256] = {};
    for (int64_t i = 0; i < FOldLength; ++i)
        ++buckets[FOld[i]];
    for (int i = 1; i < 256; ++i)
        buckets[i] += buckets[i - 1];
    for (int i = 255; i > 0; --i)
        buckets[i] = buckets[i - 1];
    buckets[0] = 0;

    for (int64_t i = 0; i < FOldLength; ++i)
        SetI(++buckets[FOld[i]], i);
    SetI(0, FOldLength);
    for (int64_t i = 0; i < FOldLength; ++i)
        SetV(i, buckets[FOld[i]]);
    SetV(FOldLength, 0);
    for (int i = 1; i < 256; ++i)
        if (buckets[i] == buckets[i - 1] + 1)
            SetI(buckets[i], -1);
    // The empty suffix is in place from the start. With empty old data this marker already equals
    // -(FOldLength + 1), so the loop below does not run.
    SetI(0, -1);

    // Each pass doubles the sorted prefix: suffixes equal over h bytes are split by the rank of
    // the suffix h further on, which itself covers h bytes. An entry -n marks n sorted positions,
    // and the sort ends when one run spans the whole array.
    for (int64_t h = 1; GetI(0) != -(FOldLength + 1); h += h) {
        int64_t len = 0;
        int64_t i = 0;
        while (i < FOldLength + 1) {
            if (GetI(i) < 0) {
                len -= GetI(i);
                i -= GetI(i);
            } else {
                // Merges the sorted runs just passed into one entry, so that the next pass skips
                // them in a single step.
                if (len)
                    SetI(i - len, -len);
                // The rank is the group's last position: rank 2 at i = 1 means a length of 2.
                len = GetV(GetI(i)) + 1 - i;
                split(i, len, h);
                i += len;
                len = 0;
            }
        }
        if (len)
            SetI(i - len, -len);
    }

    // The markers have overwritten I, but the ranks are now distinct, so inverting V restores it.
    // For "aba", V = 2, 3, 1, 0 gives I = 3, 2, 0, 1.
    for (int64_t i = 0; i < FOldLength + 1; ++i)
        SetI(GetV(i), i);
}

void CDiff::FreeRanks()
{
    FV.Free();
}

int64_t CDiff::search(const uint8_t* data, int64_t length, int64_t st, int64_t en, int64_t& pos) const
{
    // Narrows the range to the two neighbours between which the data would sort. The longest match
    // is next to that place, so measuring these two is enough.
    while (en - st >= 2) {
        int64_t x = st + (en - st) / 2;
        int64_t ix = GetI(x);
        int64_t left = FOldLength - ix;
        int64_t common = std::min(left, length);
        int order = common > 0 ? std::memcmp(FOld + ix, data, size_t(common)) : 0;
        if (order == 0 && left >= length) {
            // The whole of the data matches: no suffix can do better.
            pos = ix;
            return length;
        }
        // An old suffix that is a prefix of the data sorts before it.
        if (order <= 0)
            st = x;
        else
            en = x;
    }
    int64_t ist = GetI(st), ien = GetI(en);
    int64_t x = MatchLength(FOld + ist, FOldLength - ist, data, length);
    int64_t y = MatchLength(FOld + ien, FOldLength - ien, data, length);
    if (x > y) {
        pos = ist;
        return x;
    }
    pos = ien;
    return y;
}

} // namespace NDiff

namespace {

using TBlock = std::unique_ptr<uint8_t, CFreeDeleter>;

TBlock Allocate(uint64_t size)
{
    // Left unfilled: pages the scan never writes are never touched.
    TBlock block(static_cast<uint8_t*>(std::malloc(size_t(size))));
    if (!block)
        throw CError("Mem");
    return block;
}

// The three blocks of a delta as the scan produces them.
struct CDeltaParts
{
    std::vector<uint8_t> Control;
    TBlock Diff;
    int64_t DiffLength = 0;
    TBlock Extra;
    int64_t ExtraLength = 0;
};

// Matches shorter than this are stepped over byte by byte as bsdiff 4 does.
constexpr int64_t SkipMinLength = 32;

// The bsdiff 4 scan over sorted old suffixes.
void Scan(const NDiff::CDiff& diff, const uint8_t* old, int64_t oldSize, const uint8_t* nw, int64_t newSize,
          CDeltaParts& parts)
{
    // Each new byte goes to one of the two blocks, so newSize bounds both. The extra byte keeps
    // the request above zero, where malloc may return null and look like a failure.
    parts.Diff = Allocate(uint64_t(newSize) + 1);
    parts.Extra = Allocate(uint64_t(newSize) + 1);
    uint8_t* db = parts.Diff.get();
    uint8_t* eb = parts.Extra.get();
    int64_t dbLength = 0, ebLength = 0;
    auto same = [&](int64_t at, int64_t offset) {
        return at + offset >= 0 && at + offset < oldSize && old[at + offset] == nw[at];
    };

    int64_t scan = 0, len = 0, pos = 0;
    int64_t lastScan = 0, lastPos = 0, lastOffset = 0;
    while (scan < newSize) {
        int64_t oldScore = 0;
        int64_t scsc;
        // Steps past the previous match first. scsc is the end of the bytes already scored, so
        // oldScore counts those in [scan, scsc) that the previous alignment also matches, without
        // rescanning them.
        for (scsc = scan += len; scan < newSize; ++scan) {
            len = diff.search(nw + scan, newSize - scan, 0, oldSize, pos);
            for (; scsc < scan + len; ++scsc)
                if (same(scsc, lastOffset))
                    ++oldScore;
            // Stops either when the previous alignment explains the match completely or when the
            // new match beats it by more than 8 bytes, enough to start a new segment.
            if ((len == oldScore && len != 0) || len > oldScore + 8)
                break;
            if (len >= SkipMinLength && len > oldScore && scsc == scan + len) {
                // The running offset explains the match but for a few bytes.
                // Until the last of them the scan would find this same match,
                // shortened, again and again: go straight to that byte.
                int64_t last = scan + len - 1;
                // Ends inside the match, because len > oldScore means at least one byte of it
                // differs. With scan = 100, len = 40 and the last difference at 120, oldScore
                // becomes 19 for bytes 121 to 139 and the loop goes on at 121.
                while (same(last, lastOffset))
                    --last;
                oldScore = scsc - last - 1;
                scan = last;
            }
            // The byte at scan leaves the window when scan advances, so its point is taken back.
            if (same(scan, lastOffset))
                --oldScore;
        }
        // The previous alignment continues, so no control triple is written and the next round
        // steps over the match.
        if (len == oldScore && scan != newSize)
            continue;

        // Extend the previous match forwards ...
        int64_t s = 0, sf = 0, lenf = 0;
        // Picks the length with the most matches minus mismatches. For match, match, mismatch,
        // match the scores are 1, 2, 1, 2, and the shorter length 2 is kept.
        for (int64_t i = 0; lastScan + i < scan && lastPos + i < oldSize;) {
            if (old[lastPos + i] == nw[lastScan + i])
                ++s;
            ++i;
            if (s * 2 - i > sf * 2 - lenf) {
                sf = s;
                lenf = i;
            }
        }
        // ... and the current one backwards.
        int64_t lenb = 0;
        // At the end of the new data there is no current match to extend, and lenb stays 0.
        if (scan < newSize) {
            int64_t sb = 0;
            s = 0;
            for (int64_t i = 1; scan >= lastScan + i && pos >= i; ++i) {
                if (old[pos - i] == nw[scan - i])
                    ++s;
                if (s * 2 - i > sb * 2 - lenb) {
                    sb = s;
                    lenb = i;
                }
            }
        }
        // Resolve an overlap by the best split.
        if (lastScan + lenf > scan - lenb) {
            // Both extensions claim these bytes. s rises where the previous alignment fits and
            // falls where the current one does, and the cut goes where it peaks. With an overlap
            // of 4 and lens = 1, lenf shrinks by 3 and lenb by 1, so the two meet exactly.
            int64_t overlap = (lastScan + lenf) - (scan - lenb);
            int64_t ss = 0, lens = 0;
            s = 0;
            for (int64_t i = 0; i < overlap; ++i) {
                if (nw[lastScan + lenf - overlap + i] == old[lastPos + lenf - overlap + i])
                    ++s;
                if (nw[scan - lenb + i] == old[pos - lenb + i])
                    --s;
                if (s > ss) {
                    ss = s;
                    lens = i + 1;
                }
            }
            lenf += lens - overlap;
            lenb -= lens;
        }

        // Differences wrap modulo 256: new 3 over old 5 is stored as 254.
        for (int64_t i = 0; i < lenf; ++i)
            db[dbLength + i] = uint8_t(nw[lastScan + i] - old[lastPos + i]);
        int64_t gap = (scan - lenb) - (lastScan + lenf);
        if (gap > 0)
            std::memcpy(eb + ebLength, nw + lastScan + lenf, size_t(gap));
        dbLength += lenf;
        ebLength += gap;

        // One control entry: bytes to take from the diff block, bytes to take from the extra
        // block, and the move in the old data to the next segment, which may be negative.
        uint8_t triple[24];
        WriteDeltaInt(lenf, triple);
        WriteDeltaInt(gap, triple + 8);
        WriteDeltaInt((pos - lenb) - (lastPos + lenf), triple + 16);
        parts.Control.insert(parts.Control.end(), triple, triple + sizeof(triple));

        // The next segment begins where the current match was extended back to. Extending moves
        // both sides equally, so the offset can be taken from pos and scan directly.
        lastScan = scan - lenb;
        lastPos = pos - lenb;
        lastOffset = pos - scan;
    }
    parts.DiffLength = dbLength;
    parts.ExtraLength = ebLength;
}

// Header, control, diff and extra block in one block of the exact size.
TBlock Assemble(CDeltaParts& parts, int64_t newSize, uint32_t& length)
{
    uint64_t total =
        DELTA_HEADER_SIZE + parts.Control.size() + uint64_t(parts.DiffLength) + uint64_t(parts.ExtraLength);
    // The length is returned in 32 bits, so a larger delta is refused before anything is
    // allocated.
    if (total > UINT32_MAX)
        throw CError("Mem");
    TBlock block = Allocate(total);
    uint8_t* p = block.get();
    std::memcpy(p, DELTA_MAGIC, sizeof(DELTA_MAGIC));
    WriteDeltaInt(int64_t(parts.Control.size()), p + 8);
    WriteDeltaInt(parts.DiffLength, p + 16);
    WriteDeltaInt(newSize, p + 24);
    p += DELTA_HEADER_SIZE;
    if (!parts.Control.empty())
        std::memcpy(p, parts.Control.data(), parts.Control.size());
    p += parts.Control.size();
    // Swapping with an empty vector gives the memory back, which clear() need not do. Each part is
    // released once copied to keep the peak low.
    std::vector<uint8_t>().swap(parts.Control);
    std::memcpy(p, parts.Diff.get(), size_t(parts.DiffLength));
    p += parts.DiffLength;
    parts.Diff.reset();
    std::memcpy(p, parts.Extra.get(), size_t(parts.ExtraLength));
    parts.Extra.reset();
    length = uint32_t(total);
    return block;
}

// Compares the applied delta with the expected bytes piece by piece.
class CCompareSink final : public CDeltaSink
{
public:
    CCompareSink(const uint8_t* expected, uint32_t length) : FExpected(expected), FLength(length) {}

    void Begin(uint32_t newLength) override
    {
        if (newLength != FLength)
            Fail();
    }
    uint8_t* Room(uint32_t) override { return FPiece; }
    void Put(uint32_t count) override
    {
        // FPiece is reused, so each piece is compared before the next one is written over it.
        if (std::memcmp(FPiece, FExpected + FPos, count) != 0)
            Fail();
        FPos += count;
    }

    bool Differs = false;

private:
    [[noreturn]] void Fail()
    {
        // Set before the throw, so that Diff can tell wrong output from a delta that failed to
        // apply.
        Differs = true;
        throw CError("Differs");
    }

    const uint8_t* FExpected;
    uint32_t FLength;
    uint32_t FPos = 0;
    uint8_t FPiece[PieceSize];
};

} // namespace

int32_t Diff(const uint8_t* old, uint32_t oldLength, const uint8_t* newData, uint32_t newLength,
             uint8_t** out, uint32_t* outLength) noexcept
{
    if (!out || !outLength)
        return DELTA_RESULT_BUILD_FAILED;
    *out = nullptr;
    *outLength = 0;
    if ((!old && oldLength != 0) || (!newData && newLength != 0))
        return DELTA_RESULT_BUILD_FAILED;

    TBlock delta;
    uint32_t deltaLength = 0;
    try {
        CDeltaParts parts;
        {
            // The sorted suffixes live only for the scan; the ranks only for the sort.
            NDiff::CDiff diff(old, oldLength);
            diff.qsufsort();
            diff.FreeRanks();
            Scan(diff, old, oldLength, newData, newLength, parts);
        }
        delta = Assemble(parts, newLength, deltaLength);
    } catch (...) {
        // Diff is noexcept, so errors from the sort, the scan and the assembly have to end here as
        // a result code.
        return DELTA_RESULT_BUILD_FAILED;
    }

    auto check = std::make_unique<CCompareSink>(newData, newLength);
    try {
        ApplyDelta(delta.get(), deltaLength, old, oldLength, *check);
    } catch (...) {
        return check->Differs ? DELTA_RESULT_CHECK_DIFFERS : DELTA_RESULT_APPLY_FAILED;
    }
    *out = delta.release();
    *outLength = deltaLength;
    return DELTA_RESULT_OK;
}
