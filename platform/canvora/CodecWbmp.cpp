// WBMP type 0: two zero bytes, width and height as 7-bit groups (high bit:
// more follow), then rows of one bit per pixel, most significant bit first,
// 1 white and 0 black.
#include "platform/canvora/CanvoraCodec.h"

namespace {

bool ReadMultiByte(const uint8_t* data, size_t size, size_t& position, int64_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (position >= size)
            return false;
        const uint8_t b = data[position++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// Rows are read from the caller's bytes when pixels are asked for.
struct TWbmpCodec : CanvoraCodec
{
    const uint8_t* Rows = nullptr;

    bool DecodeFrame(int32_t, uint8_t* out) override
    {
        const size_t stride = size_t(Width + 7) / 8;
        uint32_t* pixel = reinterpret_cast<uint32_t*>(out);
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* row = Rows + size_t(y) * stride;
            for (int32_t x = 0; x < Width; ++x)
                *pixel++ = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
        }
        return true;
    }
};

} // namespace

TCodecPtr CreateWbmpCodec(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0 || data[1] != 0)
        return nullptr;
    size_t position = 2;
    int64_t width = 0, height = 0;
    if (!ReadMultiByte(data, size, position, width) || !ReadMultiByte(data, size, position, height) ||
        !CanvoraSizeAllowed(width, height))
        return nullptr;
    const size_t stride = size_t(width + 7) / 8;
    if ((size - position) / stride < size_t(height))
        return nullptr;
    auto codec = std::make_unique<TWbmpCodec>();
    codec->Width = int32_t(width);
    codec->Height = int32_t(height);
    codec->EncodedFormat = kCanvoraCodecWbmp;
    codec->AlphaType = kCanvoraAlphaOpaque;
    codec->Rows = data + position;
    return codec;
}
