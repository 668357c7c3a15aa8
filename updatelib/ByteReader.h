// Sequential reader over a block of bytes. Every read that would get fewer
// bytes than asked raises "Read error"; nothing is allocated here, so no
// count or length is trusted before its bytes are known to be there.
#pragma once

#include "updatelib/Error.h"

#include <cstdint>

class CByteReader
{
public:
    CByteReader(const uint8_t* data, uint64_t size) noexcept : FData(data), FLeft(size) {}

    const uint8_t* Take(uint64_t count)
    {
        if (count > FLeft)
            throw CError("Read error");
        const uint8_t* at = FData;
        FData += count;
        FLeft -= count;
        return at;
    }

    // Little-endian.
    uint32_t ReadUInt32()
    {
        const uint8_t* p = Take(4);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    uint64_t Left() const noexcept { return FLeft; }

private:
    const uint8_t* FData;
    uint64_t FLeft;
};
