#include "updatelib/DeltaPatch.h"

#include "updatelib/ByteBuffer.h"
#include "updatelib/ByteReader.h"
#include "updatelib/Error.h"
#include "updatelib/LzmaBlob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Collects the new bytes in one block of the announced size.
class CBlockSink final : public CDeltaSink
{
public:
    void Begin(uint32_t newLength) override
    {
        Block.reset(static_cast<uint8_t*>(std::malloc(size_t(newLength) + 1)));
        if (!Block)
            throw CError("Mem");
        Length = newLength;
    }
    uint8_t* Room(uint32_t) override { return Block.get() + Pos; }
    void Put(uint32_t count) override { Pos += count; }

    std::unique_ptr<uint8_t, CFreeDeleter> Block;
    uint32_t Length = 0;
    uint32_t Pos = 0;
};

// Adds the old bytes at `oldPos` .. `oldPos` + count to `dst`; old bytes count
// only inside the old file.
void AddOld(uint8_t* dst, uint32_t count, __int128 oldPos, const uint8_t* old, uint32_t oldLength)
{
    __int128 from = oldPos < 0 ? -oldPos : 0;
    __int128 to = std::min<__int128>(count, __int128(oldLength) - oldPos);
    if (from >= to)
        return;
    const uint8_t* src = old + int64_t(oldPos + from);
    dst += int64_t(from);
    for (int64_t i = 0, n = int64_t(to - from); i < n; ++i)
        dst[i] = uint8_t(dst[i] + src[i]);
}

} // namespace

namespace {

struct SDeltaHeader
{
    int64_t K, D, N;
};

// Checks the header against the delta's length.
SDeltaHeader ReadHeader(const uint8_t* header, uint64_t deltaLength)
{
    if (deltaLength < DELTA_HEADER_SIZE)
        throw CError("Read error");
    if (std::memcmp(header, DELTA_MAGIC, sizeof(DELTA_MAGIC)) != 0)
        throw CError("Corrupt patch");
    SDeltaHeader h{ReadDeltaInt(header + 8), ReadDeltaInt(header + 16), ReadDeltaInt(header + 24)};
    if (h.K < 0 || h.D < 0 || h.N < 0)
        throw CError("Corrupt patch");
    uint64_t body = deltaLength - DELTA_HEADER_SIZE;
    if (uint64_t(h.K) > body || uint64_t(h.D) > body - uint64_t(h.K))
        throw CError("Corrupt patch");
    // Every new byte comes from the diff or the extra block.
    if (h.N >= int64_t(UINT32_MAX) || uint64_t(h.N) > body - uint64_t(h.K))
        throw CError("Corrupt patch");
    return h;
}

// The diff block of a streamed delta: the stream read no further than the
// block's length, so that a triple asking for more diff bytes fails as it
// does on a whole delta instead of reading on into the extra block.
class CStreamBlock
{
public:
    CStreamBlock(CLzmaBlobStream& stream, uint64_t length) noexcept : FStream(stream), FLeft(length) {}

    const uint8_t* Take(uint32_t count)
    {
        if (count > FLeft)
            throw CError("Read error");
        FLeft -= count;
        return FStream.Take(count);
    }

private:
    CLzmaBlobStream& FStream;
    uint64_t FLeft;
};

// The triples, over readers that hand out pieces of at most PieceSize bytes.
template <class TControl, class TDiff, class TExtra>
void ApplyBlocks(TControl& control, TDiff& diff, TExtra& extra, int64_t n, const uint8_t* old,
                 uint32_t oldLength, CDeltaSink& sink)
{
    sink.Begin(uint32_t(n));
    int64_t newPos = 0;
    int64_t oldPos = 0;
    while (newPos < n) {
        const uint8_t* triple = control.Take(24);
        int64_t x = ReadDeltaInt(triple);
        int64_t y = ReadDeltaInt(triple + 8);
        int64_t z = ReadDeltaInt(triple + 16);
        if (x < 0 || y < 0 || x > n - newPos)
            throw CError("Corrupt patch");

        for (int64_t done = 0; done < x;) {
            auto count = uint32_t(std::min<int64_t>(x - done, CDeltaSink::PieceSize));
            uint8_t* dst = sink.Room(count);
            std::memcpy(dst, diff.Take(count), count);
            AddOld(dst, count, __int128(oldPos) + done, old, oldLength);
            sink.Put(count);
            done += count;
        }

        if (y > n - newPos - x)
            throw CError("Corrupt patch");
        for (int64_t done = 0; done < y;) {
            auto count = uint32_t(std::min<int64_t>(y - done, CDeltaSink::PieceSize));
            std::memcpy(sink.Room(count), extra.Take(count), count);
            sink.Put(count);
            done += count;
        }

        newPos += x + y;
        int64_t moved;
        if (__builtin_add_overflow(oldPos, x, &moved) || __builtin_add_overflow(moved, z, &oldPos))
            throw CError("Corrupt patch");
    }
}

} // namespace

void ApplyDelta(const uint8_t* delta, uint32_t deltaLength, const uint8_t* old, uint32_t oldLength,
                CDeltaSink& sink)
{
    SDeltaHeader h = ReadHeader(delta, deltaLength);
    uint64_t body = deltaLength - DELTA_HEADER_SIZE;
    const uint8_t* blocks = delta + DELTA_HEADER_SIZE;
    CByteReader control(blocks, uint64_t(h.K));
    CByteReader diff(blocks + h.K, uint64_t(h.D));
    CByteReader extra(blocks + h.K + h.D, body - uint64_t(h.K) - uint64_t(h.D));
    ApplyBlocks(control, diff, extra, h.N, old, oldLength, sink);
}

bool ApplyDeltaBlob(const uint8_t* blob, uint32_t blobLength, const uint8_t* old, uint32_t oldLength,
                    CDeltaSink& sink)
{
    // One stream reads the header, the control block and then the diff block;
    // the other skips to the extra block and reads on to the end.
    CLzmaBlobStream front, back;
    if (!front.Open(blob, blobLength, MaxStreamDictionary) ||
        !back.Open(blob, blobLength, MaxStreamDictionary))
        return false;
    uint64_t length = front.Size();
    uint8_t header[DELTA_HEADER_SIZE];
    if (length >= DELTA_HEADER_SIZE)
        std::memcpy(header, front.Take(DELTA_HEADER_SIZE), DELTA_HEADER_SIZE);
    SDeltaHeader h = ReadHeader(header, length);

    // The control block is small (24 bytes a triple) and read whole; it grows
    // as it decodes, so its declared length reserves nothing.
    std::vector<uint8_t> control;
    while (control.size() < uint64_t(h.K)) {
        auto step = uint32_t(std::min<uint64_t>(uint64_t(h.K) - control.size(), CLzmaBlobStream::PieceSize));
        const uint8_t* piece = front.Take(step);
        control.insert(control.end(), piece, piece + step);
    }
    back.Skip(DELTA_HEADER_SIZE + uint64_t(h.K) + uint64_t(h.D));
    CByteReader controlReader(control.data(), control.size());
    CStreamBlock diff(front, uint64_t(h.D));
    ApplyBlocks(controlReader, diff, back, h.N, old, oldLength, sink);
    back.Finish();
    return true;
}

int64_t ReadDeltaInt(const uint8_t* p) noexcept
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    auto magnitude = int64_t(v & 0x7FFFFFFFFFFFFFFFull);
    return (v >> 63) ? -magnitude : magnitude;
}

void WriteDeltaInt(int64_t value, uint8_t* p) noexcept
{
    uint64_t v = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
    if (value < 0)
        p[7] |= 0x80;
}

int32_t Patch(const uint8_t* delta, uint32_t deltaLength, const uint8_t* old, uint32_t oldLength,
              uint8_t** out, uint32_t* outLength) noexcept
{
    if (!out || !outLength)
        return DELTA_RESULT_APPLY_FAILED;
    *out = nullptr;
    *outLength = 0;
    if ((!delta && deltaLength != 0) || (!old && oldLength != 0))
        return DELTA_RESULT_APPLY_FAILED;
    try {
        CBlockSink sink;
        ApplyDelta(delta, deltaLength, old, oldLength, sink);
        *outLength = sink.Length;
        *out = sink.Block.release();
        return DELTA_RESULT_OK;
    } catch (...) {
        return DELTA_RESULT_APPLY_FAILED;
    }
}
