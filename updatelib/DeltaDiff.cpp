#include "updatelib/DeltaDiff.h"

#include "updatelib/DeltaPatch.h"
#include "updatelib/Error.h"
#include "updatelib/MemoryStreams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
        FI.resize(size_t(oldLength) + 1);
        FV.resize(size_t(oldLength) + 1);
    } catch (const std::bad_alloc&) {
        throw CError("Mem");
    }
}

int64_t CDiff::GetI(int64_t i) const
{
    if (i < 0 || i > FOldLength)
        throw CError("GetI");
    return FI[size_t(i)];
}

void CDiff::SetI(int64_t i, int64_t value)
{
    if (i < 0 || i > FOldLength)
        throw CError("SetI");
    FI[size_t(i)] = value;
}

int64_t CDiff::GetV(int64_t i) const
{
    if (i < 0 || i > FOldLength)
        throw CError("GetV");
    return FV[size_t(i)];
}

void CDiff::SetV(int64_t i, int64_t value)
{
    if (i < 0 || i > FOldLength)
        throw CError("SetV");
    FV[size_t(i)] = value;
}

void CDiff::SplitSmall(int64_t start, int64_t len, int64_t h)
{
    int64_t j;
    for (int64_t k = start; k < start + len; k += j) {
        j = 1;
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
        if (j == 1)
            SetI(k, -1);
    }
}

// Partitions one range into keys below, equal to and above the middle key and
// pushes the follow-up tasks.
void CDiff::SplitRange(int64_t start, int64_t len, int64_t h, std::vector<int64_t>& tasks)
{
    int64_t x = GetV(GetI(start + len / 2) + h);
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
    tasks.insert(tasks.end(), {TaskGroup, jj, kk});
    if (jj > start)
        tasks.insert(tasks.end(), {TaskSplit, start, jj - start});
}

void CDiff::split(int64_t start, int64_t len, int64_t h)
{
    std::vector<int64_t> tasks{TaskSplit, start, len};
    while (!tasks.empty()) {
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
    SetI(0, -1);

    for (int64_t h = 1; GetI(0) != -(FOldLength + 1); h += h) {
        int64_t len = 0;
        int64_t i = 0;
        while (i < FOldLength + 1) {
            if (GetI(i) < 0) {
                len -= GetI(i);
                i -= GetI(i);
            } else {
                if (len)
                    SetI(i - len, -len);
                len = GetV(GetI(i)) + 1 - i;
                split(i, len, h);
                i += len;
                len = 0;
            }
        }
        if (len)
            SetI(i - len, -len);
    }

    for (int64_t i = 0; i < FOldLength + 1; ++i)
        SetI(GetV(i), i);
}

int64_t CDiff::search(const uint8_t* data, int64_t length, int64_t st, int64_t en, int64_t& pos) const
{
    while (en - st >= 2) {
        int64_t x = st + (en - st) / 2;
        int64_t ix = GetI(x);
        int64_t common = std::min(FOldLength - ix, length);
        if (common > 0 && std::memcmp(FOld + ix, data, size_t(common)) < 0)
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

struct CFreeBlock
{
    uint8_t* Block = nullptr;
    ~CFreeBlock() { std::free(Block); }
};

void WriteOut(COutMemoryStream& out, const void* data, uint64_t size)
{
    if (size > UINT32_MAX)
        throw CError("Mem");
    uint32_t written = 0;
    if (out.Write(data, uint32_t(size), &written) != S_OK || written != size)
        throw CError("Mem");
}

void WriteHeader(COutMemoryStream& out, int64_t k, int64_t d, int64_t n)
{
    uint8_t header[DELTA_HEADER_SIZE];
    std::memcpy(header, DELTA_MAGIC, sizeof(DELTA_MAGIC));
    WriteDeltaInt(k, header + 8);
    WriteDeltaInt(d, header + 16);
    WriteDeltaInt(n, header + 24);
    WriteOut(out, header, sizeof(header));
}

// The bsdiff 4 scan; writes the whole delta to `out`.
void BuildDelta(const uint8_t* old, int64_t oldSize, const uint8_t* nw, int64_t newSize,
                COutMemoryStream& out)
{
    NDiff::CDiff diff(old, uint32_t(oldSize));
    diff.qsufsort();

    WriteHeader(out, 0, 0, newSize);
    std::vector<uint8_t> db(size_t(newSize) + 1), eb(size_t(newSize) + 1);
    int64_t dbLength = 0, ebLength = 0, controlLength = 0;

    int64_t scan = 0, len = 0, pos = 0;
    int64_t lastScan = 0, lastPos = 0, lastOffset = 0;
    while (scan < newSize) {
        int64_t oldScore = 0;
        int64_t scsc;
        for (scsc = scan += len; scan < newSize; ++scan) {
            len = diff.search(nw + scan, newSize - scan, 0, oldSize, pos);
            for (; scsc < scan + len; ++scsc)
                if (scsc + lastOffset >= 0 && scsc + lastOffset < oldSize &&
                    old[scsc + lastOffset] == nw[scsc])
                    ++oldScore;
            if ((len == oldScore && len != 0) || len > oldScore + 8)
                break;
            if (scan + lastOffset >= 0 && scan + lastOffset < oldSize && old[scan + lastOffset] == nw[scan])
                --oldScore;
        }
        if (len == oldScore && scan != newSize)
            continue;

        // Extend the previous match forwards ...
        int64_t s = 0, sf = 0, lenf = 0;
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

        for (int64_t i = 0; i < lenf; ++i)
            db[size_t(dbLength + i)] = uint8_t(nw[lastScan + i] - old[lastPos + i]);
        int64_t gap = (scan - lenb) - (lastScan + lenf);
        for (int64_t i = 0; i < gap; ++i)
            eb[size_t(ebLength + i)] = nw[lastScan + lenf + i];
        dbLength += lenf;
        ebLength += gap;

        uint8_t triple[24];
        WriteDeltaInt(lenf, triple);
        WriteDeltaInt(gap, triple + 8);
        WriteDeltaInt((pos - lenb) - (lastPos + lenf), triple + 16);
        WriteOut(out, triple, sizeof(triple));
        controlLength += 24;

        lastScan = scan - lenb;
        lastPos = pos - lenb;
        lastOffset = pos - scan;
    }

    WriteOut(out, db.data(), uint64_t(dbLength));
    WriteOut(out, eb.data(), uint64_t(ebLength));
    uint32_t end = out.Position();
    out.SetPosition(0);
    WriteHeader(out, controlLength, dbLength, newSize);
    out.SetPosition(end);
}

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

    CFreeBlock delta;
    uint32_t capacity = 0;
    uint32_t deltaLength = 0;
    try {
        COutMemoryStream stream(&delta.Block, &capacity);
        BuildDelta(old, oldLength, newData, newLength, stream);
        deltaLength = stream.Position();
    } catch (...) {
        return DELTA_RESULT_BUILD_FAILED;
    }

    uint8_t* rebuilt = nullptr;
    uint32_t rebuiltLength = 0;
    if (Patch(delta.Block, deltaLength, old, oldLength, &rebuilt, &rebuiltLength) != DELTA_RESULT_OK)
        return DELTA_RESULT_APPLY_FAILED;
    bool same =
        rebuiltLength == newLength && (newLength == 0 || std::memcmp(rebuilt, newData, newLength) == 0);
    std::free(rebuilt);
    if (!same)
        return DELTA_RESULT_CHECK_DIFFERS;
    *out = delta.Block;
    *outLength = deltaLength;
    delta.Block = nullptr;
    return DELTA_RESULT_OK;
}
