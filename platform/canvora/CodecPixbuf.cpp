// BMP and ICO through GdkPixbuf's loaders. The header is checked here first
// (its own size, the picture's size, where the pixels start, the colours
// and that the data can hold the pixels it declares), so that the loader
// never allocates what the data cannot hold; an ICO gives its largest
// entry. The codec answers the size from the header and runs the loader
// only when pixels are asked for.
#include "platform/canvora/CanvoraCodec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>

namespace {

// Decodes data with the GdkPixbuf loader of the type into out, Width ×
// Height pixels; the picture must have the size the header announced.
bool LoadWithPixbuf(const char* type, const uint8_t* data, size_t size, int32_t width, int32_t height,
                    uint8_t* out)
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
    if (pixbuf && gdk_pixbuf_get_width(pixbuf) == width && gdk_pixbuf_get_height(pixbuf) == height &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const uint8_t* source = gdk_pixbuf_read_pixels(pixbuf);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = source + size_t(y) * size_t(stride);
            for (int32_t x = 0; x < width; ++x, row += channels, out += 4) {
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
                out[3] = channels == 4 ? row[3] : 255;
            }
        }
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

// The depths a BMP or an ICO entry may have: any other (0 among them) would
// let rows of no bytes declare any size.
bool KnownBmpDepth(uint32_t depth)
{
    for (uint32_t known : {1u, 4u, 8u, 16u, 24u, 32u})
        if (depth == known)
            return true;
    return false;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Bytes of rows of width pixels of depth bits, each padded to 4 bytes.
uint64_t RowBytes(int64_t width, uint64_t depth)
{
    return (uint64_t(width) * depth + 31) / 32 * 4;
}

// Whether a palette of colours fits the depth: at most 2^depth entries up
// to 8 bits, at most 256 above (a palette there is only a hint).
bool ColoursFit(uint32_t colours, uint32_t depth)
{
    return colours <= (depth >= 1 && depth <= 8 ? 1u << depth : 256u);
}

// An RLE run gives at most 255 pixels for two bytes, and row ends and
// skips cost bytes too; run-length pixels need at least one byte for this
// many declared pixels.
constexpr uint64_t kRlePixelsPerByte = 512;

// A codec over encoded bytes that the GdkPixbuf loader of Type decodes when
// pixels are asked for; Bytes holds them when they are not the caller's.
struct TPixbufCodec : CanvoraCodec
{
    const char* Type = nullptr;
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::vector<uint8_t> Bytes;

    bool DecodeFrame(int32_t, uint8_t* out) override
    {
        return LoadWithPixbuf(Type, Data, Size, Width, Height, out);
    }
};

// An ICO entry that is a PNG, decoded by the PNG codec.
struct TIcoPngCodec : CanvoraCodec
{
    TCodecPtr Png;

    bool DecodeFrame(int32_t index, uint8_t* out) override { return Png->DecodeFrame(index, out); }
};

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
    // Uncompressed rows must all be there (the loader would pad them); run
    // lengths must have bytes enough for their pixels; the palette must suit
    // the depth. Other compressions the loader does not read.
    const uint32_t compression = header >= 40 ? ReadLE32(data + 30) : 0;
    const uint32_t depth = header >= 16 ? ReadLE16(data + 28) : ReadLE16(data + 24);
    if (!KnownBmpDepth(depth))
        return nullptr;
    const uint64_t offset = ReadLE32(data + 10);
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (compression == 0 || compression == 3 || compression == 6) {
        if (offset + RowBytes(width, depth) * uint64_t(height) > size)
            return nullptr;
    } else if (compression == 1 || compression == 2) {
        if (offset >= size || (size - offset) * kRlePixelsPerByte < pixels)
            return nullptr;
    } else
        return nullptr;
    if (header >= 40 && !ColoursFit(ReadLE32(data + 46), depth))
        return nullptr;
    auto codec = std::make_unique<TPixbufCodec>();
    codec->Width = int32_t(width);
    codec->Height = int32_t(height);
    codec->EncodedFormat = kCanvoraCodecBmp;
    codec->AlphaType = depth == 32 ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
    codec->Type = "bmp";
    codec->Data = data;
    codec->Size = size;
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
        if (!png) {
            if (!KnownBmpDepth(uint32_t(depth)))
                return nullptr;
            // The palette, the colour rows and the one-bit mask rows (which
            // some writers leave out of 32-bit entries) must be within the
            // entry.
            const uint32_t colours = ReadLE32(image + 32);
            if (!ColoursFit(colours, uint32_t(depth)))
                return nullptr;
            const uint64_t palette = uint64_t(colours ? colours : depth <= 8 ? 1u << depth : 0u) * 4;
            const uint64_t mask = depth == 32 ? 0 : RowBytes(width, 1);
            if (40 + palette + (RowBytes(width, uint64_t(depth)) + mask) * uint64_t(height) > length)
                return nullptr;
        }
        const int64_t area = width * height, bestArea = bestWidth * bestHeight;
        if (area > bestArea || (area == bestArea && depth > bestDepth)) {
            bestWidth = width, bestHeight = height, bestDepth = depth;
            best = image, bestEntry = entry, bestSize = length, bestIsPng = png;
        }
    }
    if (!best)
        return nullptr;
    if (bestIsPng) {
        auto codec = std::make_unique<TIcoPngCodec>();
        codec->Png = CreatePngCodec(best, bestSize);
        if (!codec->Png || codec->Png->Width != bestWidth || codec->Png->Height != bestHeight)
            return nullptr;
        codec->Width = int32_t(bestWidth);
        codec->Height = int32_t(bestHeight);
        codec->EncodedFormat = kCanvoraCodecIco;
        codec->AlphaType = codec->Png->AlphaType;
        return codec;
    }
    // An icon of that one entry, so that the loader cannot pick another.
    auto codec = std::make_unique<TPixbufCodec>();
    codec->Width = int32_t(bestWidth);
    codec->Height = int32_t(bestHeight);
    codec->EncodedFormat = kCanvoraCodecIco;
    codec->Type = "ico";
    std::vector<uint8_t>& single = codec->Bytes;
    single.resize(22 + bestSize);
    std::memcpy(single.data(), data, 6);
    single[4] = 1, single[5] = 0;
    std::memcpy(single.data() + 6, bestEntry, 16);
    single[18] = 22, single[19] = single[20] = single[21] = 0;
    std::memcpy(single.data() + 22, best, bestSize);
    codec->Data = single.data();
    codec->Size = single.size();
    return codec;
}
