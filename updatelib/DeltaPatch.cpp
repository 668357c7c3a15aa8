#include "updatelib/DeltaPatch.h"

#include "updatelib/ByteReader.h"
#include "updatelib/Error.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct CFreeDeleter
{
    void operator()(uint8_t* p) const noexcept { std::free(p); }
};

uint8_t* Apply(const uint8_t* delta, uint32_t deltaLength, const uint8_t* old, uint32_t oldLength,
               uint32_t& newLength)
{
    if (deltaLength < DELTA_HEADER_SIZE)
        throw CError("Read error");
    if (std::memcmp(delta, DELTA_MAGIC, sizeof(DELTA_MAGIC)) != 0)
        throw CError("Corrupt patch");
    int64_t k = ReadDeltaInt(delta + 8);
    int64_t d = ReadDeltaInt(delta + 16);
    int64_t n = ReadDeltaInt(delta + 24);
    if (k < 0 || d < 0 || n < 0)
        throw CError("Corrupt patch");
    uint64_t body = deltaLength - DELTA_HEADER_SIZE;
    if (uint64_t(k) > body || uint64_t(d) > body - uint64_t(k))
        throw CError("Corrupt patch");
    if (n >= int64_t(UINT32_MAX))
        throw CError("Corrupt patch");

    const uint8_t* blocks = delta + DELTA_HEADER_SIZE;
    CByteReader control(blocks, uint64_t(k));
    CByteReader diff(blocks + k, uint64_t(d));
    CByteReader extra(blocks + k + d, body - uint64_t(k) - uint64_t(d));

    std::unique_ptr<uint8_t, CFreeDeleter> result(static_cast<uint8_t*>(std::malloc(size_t(n) + 1)));
    if (!result)
        throw CError("Mem");
    uint8_t* target = result.get();

    int64_t newPos = 0;
    int64_t oldPos = 0;
    while (newPos < n) {
        const uint8_t* triple = control.Take(24);
        int64_t x = ReadDeltaInt(triple);
        int64_t y = ReadDeltaInt(triple + 8);
        int64_t z = ReadDeltaInt(triple + 16);
        if (x < 0 || y < 0 || x > n - newPos)
            throw CError("Corrupt patch");

        std::memcpy(target + newPos, diff.Take(uint64_t(x)), size_t(x));
        // Old bytes count only inside the old file.
        __int128 from = -__int128(oldPos);
        __int128 to = __int128(oldLength) - oldPos;
        if (from < 0)
            from = 0;
        if (to > x)
            to = x;
        if (from < to) {
            uint8_t* dst = target + newPos + int64_t(from);
            const uint8_t* src = old + (oldPos + int64_t(from));
            for (int64_t i = 0, count = int64_t(to - from); i < count; ++i)
                dst[i] = uint8_t(dst[i] + src[i]);
        }

        if (y > n - newPos - x)
            throw CError("Corrupt patch");
        std::memcpy(target + newPos + x, extra.Take(uint64_t(y)), size_t(y));

        newPos += x + y;
        int64_t moved;
        if (__builtin_add_overflow(oldPos, x, &moved) || __builtin_add_overflow(moved, z, &oldPos))
            throw CError("Corrupt patch");
    }
    newLength = uint32_t(n);
    return result.release();
}

} // namespace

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
        uint32_t newLength = 0;
        *out = Apply(delta, deltaLength, old, oldLength, newLength);
        *outLength = newLength;
        return DELTA_RESULT_OK;
    } catch (...) {
        return DELTA_RESULT_APPLY_FAILED;
    }
}
