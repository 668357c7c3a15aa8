// BMP and ICO through GdkPixbuf's loaders. The header is checked here first
// (its own size, the picture's size, where the pixels start), so that the
// loader never allocates what the data cannot hold; an ICO gives its
// largest entry.
#include "platform/canvora/CanvoraCodec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>

namespace {

// Decodes data with the GdkPixbuf loader of the type into codec's pixels;
// the picture must have the size the header announced.
bool LoadWithPixbuf(const char* type, const uint8_t* data, size_t size, TDecodedCodec& codec)
{
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (!loader) {
        g_clear_error(&error);
        return false;
    }
    bool ok = gdk_pixbuf_loader_write(loader, data, size, &error) != FALSE;
    g_clear_error(&error);
    ok = gdk_pixbuf_loader_close(loader, &error) != FALSE && ok;
    g_clear_error(&error);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && gdk_pixbuf_get_width(pixbuf) == codec.Width &&
        gdk_pixbuf_get_height(pixbuf) == codec.Height && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const uint8_t* source = gdk_pixbuf_read_pixels(pixbuf);
        codec.Pixels.resize(size_t(codec.Width) * size_t(codec.Height) * 4);
        uint8_t* out = codec.Pixels.data();
        bool opaque = true;
        for (int32_t y = 0; y < codec.Height; ++y) {
            const uint8_t* row = source + size_t(y) * size_t(stride);
            for (int32_t x = 0; x < codec.Width; ++x, row += channels, out += 4) {
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
                out[3] = channels == 4 ? row[3] : 255;
                opaque = opaque && out[3] == 255;
            }
        }
        codec.AlphaType = opaque ? kCanvoraAlphaOpaque : kCanvoraAlphaUnpremul;
    } else
        ok = false;
    g_object_unref(loader);
    return ok;
}

// The info-header sizes of the format's versions: OS/2 1.x (12) and 2.x
// (16 and 64), Windows 3 (40), its bit-field variants (52, 56), 4 (108)
// and 5 (124).
bool KnownBmpHeader(uint32_t size)
{
    for (uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (size == known)
            return true;
    return false;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

} // namespace

TCodecPtr CreateBmpCodec(const uint8_t* data, size_t size)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    // The loader reads as many header bytes as the header says it has, and
    // the pixels from the offset: both must lie within the data.
    const uint32_t header = ReadLE32(data + 14);
    if (!KnownBmpHeader(header) || size < 14 + uint64_t(header) || ReadLE32(data + 10) > size)
        return nullptr;
    int64_t width = 0, height = 0;
    if (header == 12) {
        width = ReadLE16(data + 18);
        height = ReadLE16(data + 20);
    } else {
        width = int32_t(ReadLE32(data + 18));
        height = std::llabs(int64_t(int32_t(ReadLE32(data + 22))));
    }
    if (!CanvoraSizeAllowed(width, height))
        return nullptr;
    // Uncompressed rows must all be there (the loader would pad them).
    const uint32_t compression = header >= 40 ? ReadLE32(data + 30) : 0;
    const uint32_t depth = header >= 16 ? ReadLE16(data + 28) : ReadLE16(data + 24);
    if (compression == 0 || compression == 3 || compression == 6) {
        const uint64_t stride = (uint64_t(width) * depth + 31) / 32 * 4;
        if (uint64_t(ReadLE32(data + 10)) + stride * uint64_t(height) > size)
            return nullptr;
    }
    auto codec = std::make_unique<TDecodedCodec>();
    codec->Width = int32_t(width);
    codec->Height = int32_t(height);
    codec->EncodedFormat = kCanvoraCodecBmp;
    if (!LoadWithPixbuf("bmp", data, size, *codec))
        return nullptr;
    return codec;
}

TCodecPtr CreateIcoCodec(const uint8_t* data, size_t size)
{
    if (size < 22 || ReadLE16(data) != 0 || ReadLE16(data + 2) != 1)
        return nullptr;
    const size_t count = ReadLE16(data + 4);
    if (count == 0 || size < 6 + count * 16)
        return nullptr;
    // The largest entry by its own header (the directory's bytes cannot say
    // more than 256), the deeper one on a tie.
    int64_t bestWidth = 0, bestHeight = 0, bestDepth = 0;
    const uint8_t* best = nullptr;
    const uint8_t* bestEntry = nullptr;
    size_t bestSize = 0;
    bool bestIsPng = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + 6 + i * 16;
        const size_t length = ReadLE32(entry + 8), offset = ReadLE32(entry + 12);
        // An entry beyond the data means the file was cut short.
        if (offset > size || length > size - offset || length < 40)
            return nullptr;
        const uint8_t* image = data + offset;
        const bool png = std::memcmp(image, kPngSignature, 8) == 0;
        int64_t width, height, depth;
        if (png) {
            width = ReadBE32(image + 16);
            height = ReadBE32(image + 20);
            depth = 32;
        } else {
            width = int32_t(ReadLE32(image + 4));
            height = int32_t(ReadLE32(image + 8)) / 2;
            depth = ReadLE16(image + 14);
        }
        if (!CanvoraSizeAllowed(width, height))
            return nullptr;
        const int64_t area = width * height, bestArea = bestWidth * bestHeight;
        if (area > bestArea || (area == bestArea && depth > bestDepth)) {
            bestWidth = width, bestHeight = height, bestDepth = depth;
            best = image, bestEntry = entry, bestSize = length, bestIsPng = png;
        }
    }
    if (!best)
        return nullptr;
    auto codec = std::make_unique<TDecodedCodec>();
    codec->Width = int32_t(bestWidth);
    codec->Height = int32_t(bestHeight);
    codec->EncodedFormat = kCanvoraCodecIco;
    if (bestIsPng) {
        TCodecPtr png = CreatePngCodec(best, bestSize);
        if (!png || png->Width != codec->Width || png->Height != codec->Height)
            return nullptr;
        codec->Pixels.resize(size_t(codec->Width) * size_t(codec->Height) * 4);
        if (!png->DecodeFrame(0, codec->Pixels.data()))
            return nullptr;
        codec->AlphaType = png->AlphaType;
        return codec;
    }
    // An icon of that one entry, so that the loader cannot pick another.
    std::vector<uint8_t> single(22 + bestSize);
    std::memcpy(single.data(), data, 6);
    single[4] = 1, single[5] = 0;
    std::memcpy(single.data() + 6, bestEntry, 16);
    single[18] = 22, single[19] = single[20] = single[21] = 0;
    std::memcpy(single.data() + 22, best, bestSize);
    if (!LoadWithPixbuf("ico", single.data(), single.size(), *codec))
        return nullptr;
    return codec;
}
