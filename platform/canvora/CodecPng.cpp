// PNG through libpng's simplified reader, after a walk over the chunk list:
// libpng allocates a chunk's declared length before it finds the bytes
// missing, so a chunk that claims more than the data holds is refused here.
#include "platform/canvora/CanvoraCodec.h"

#include <png.h>

#include <cstring>

namespace {

constexpr uint32_t kPngMaxChunkLength = 0x7FFFFFFF;

// What the walk learned: the bit depth, and whether a chunk before the image
// data says how the samples are encoded.
struct TPngChunks
{
    uint8_t BitDepth = 0;
    bool ColourTagged = false;
};

bool IsChunk(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// False when a chunk declares a length above 2^31 - 1, or one other than
// IDAT (whose data libpng reads as it comes) more bytes than remain. Data
// that ends between chunks or inside the image data is left to libpng.
bool WalkPngChunks(const uint8_t* data, size_t size, TPngChunks& chunks)
{
    bool imageData = false;
    for (size_t at = 8; size - at >= 8;) {
        const uint32_t length = ReadBE32(data + at);
        const uint8_t* type = data + at + 4;
        if (length > kPngMaxChunkLength)
            return false;
        if (uint64_t(length) + 12 > size - at)
            return IsChunk(type, "IDAT");
        if (at == 8 && IsChunk(type, "IHDR") && length >= 13)
            chunks.BitDepth = data[at + 16];
        imageData = imageData || IsChunk(type, "IDAT");
        if (!imageData && (IsChunk(type, "gAMA") || IsChunk(type, "sRGB") || IsChunk(type, "iCCP")))
            chunks.ColourTagged = true;
        if (IsChunk(type, "IEND"))
            break;
        at += 12 + size_t(length);
    }
    return true;
}

struct TPngCodec : CanvoraCodec
{
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    // libpng takes untagged 16-bit samples for linear light; they are sRGB
    // values like 8-bit ones, as other decoders read them.
    bool SixteenBitSrgb = false;

    bool DecodeFrame(int32_t, uint8_t* out) override
    {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, Data, Size))
            return false;
        bool ok = false;
        if (int64_t(image.width) == Width && int64_t(image.height) == Height) {
            image.format = PNG_FORMAT_BGRA;
            if (SixteenBitSrgb)
                image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
            ok = png_image_finish_read(&image, nullptr, out, png_int_32(Width) * 4, nullptr) != 0;
        }
        png_image_free(&image);
        return ok;
    }
};

} // namespace

TCodecPtr CreatePngCodec(const uint8_t* data, size_t size)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    TPngChunks chunks;
    if (!WalkPngChunks(data, size, chunks))
        return nullptr;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return nullptr;
    const bool allowed = CanvoraSizeAllowed(image.width, image.height);
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    TCodecPtr result;
    if (allowed) {
        auto codec = std::make_unique<TPngCodec>();
        codec->Data = data;
        codec->Size = size;
        codec->Width = int32_t(image.width);
        codec->Height = int32_t(image.height);
        codec->EncodedFormat = kCanvoraCodecPng;
        codec->AlphaType = alpha ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
        codec->SixteenBitSrgb = chunks.BitDepth == 16 && !chunks.ColourTagged;
        result = std::move(codec);
    }
    png_image_free(&image);
    return result;
}
