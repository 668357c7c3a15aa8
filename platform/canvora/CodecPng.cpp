// PNG through libpng's simplified reader.
#include "platform/canvora/CanvoraCodec.h"

#include <png.h>

#include <cstring>

namespace {

struct TPngCodec : CanvoraCodec
{
    const uint8_t* Data = nullptr;
    size_t Size = 0;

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
        result = std::move(codec);
    }
    png_image_free(&image);
    return result;
}
