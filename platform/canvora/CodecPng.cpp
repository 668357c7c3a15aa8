// PNG through libpng's simplified reader, after a walk over the chunk list:
// libpng allocates a chunk's declared length before it finds the bytes
// missing, so a chunk that claims more than the data holds is refused here.
// So is an image whose data cannot hold its rows: deflate gives at most
// kDeflateMaxRatio bytes a byte, and the size is answered from the header
// before anything is decompressed, so such a file would otherwise cost the
// caller its declared pixels first.
//
// libpng reads through a stream over the data that leaves out the text
// chunks (tEXt, zTXt, iTXt): its reader would otherwise inflate and keep
// every compressed one before the image data, up to 8 MB each, each time the
// header is read, and the codec never uses the text.
#include "platform/canvora/CanvoraCodec.h"

#include <png.h>

#include <stdio.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPngMaxChunkLength = 0x7FFFFFFF;
// Deflate's best: a 258-byte match in under two bits, zlib's figure.
constexpr uint64_t kDeflateMaxRatio = 1032;

// What the walk learned: the header's size and sample layout, whether a
// chunk before the image data says how the samples are encoded, and the
// bytes of image data the file holds.
struct TPngChunks
{
    uint32_t Width = 0, Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColourType = 0;
    bool ColourTagged = false;
    uint64_t ImageBytes = 0;

    // The filtered rows of the image without interlacing (which only adds
    // filter bytes): a filter byte and the packed samples of each row.
    uint64_t RowBytes() const
    {
        static constexpr uint8_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};
        const uint64_t channels = ColourType < sizeof kChannels ? kChannels[ColourType] : 0;
        return uint64_t(Height) * (1 + (uint64_t(Width) * channels * BitDepth + 7) / 8);
    }
};

bool IsChunk(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// False when a chunk declares a length above 2^31 - 1, or one other than
// IDAT (whose data libpng reads as it comes) more bytes than remain, or when
// the image data, inflated at deflate's best, falls short of the rows. Data
// that ends between chunks or inside the image data is otherwise left to
// libpng.
bool WalkPngChunks(const uint8_t* data, size_t size, TPngChunks& chunks)
{
    bool imageData = false;
    for (size_t at = 8; size - at >= 8;) {
        const uint32_t length = ReadBE32(data + at);
        const uint8_t* type = data + at + 4;
        if (length > kPngMaxChunkLength)
            return false;
        if (uint64_t(length) + 12 > size - at) {
            if (!IsChunk(type, "IDAT"))
                return false;
            chunks.ImageBytes += size - at - 8;
            break;
        }
        if (at == 8 && IsChunk(type, "IHDR") && length >= 13) {
            chunks.Width = ReadBE32(data + at + 8);
            chunks.Height = ReadBE32(data + at + 12);
            chunks.BitDepth = data[at + 16];
            chunks.ColourType = data[at + 17];
        }
        if (IsChunk(type, "IDAT"))
            chunks.ImageBytes += length;
        imageData = imageData || IsChunk(type, "IDAT");
        if (!imageData && (IsChunk(type, "gAMA") || IsChunk(type, "sRGB") || IsChunk(type, "iCCP")))
            chunks.ColourTagged = true;
        if (IsChunk(type, "IEND"))
            break;
        at += 12 + size_t(length);
    }
    return chunks.ImageBytes * kDeflateMaxRatio >= chunks.RowBytes();
}

// The PNG in data without its text chunks, as a stream for libpng's
// reader: the signature, then each chunk whole but those of text. A chunk
// cut short by the end of the data, or bytes too few for a chunk's header,
// pass on as they are (libpng finds them wanting).
class TTextlessPng
{
public:
    TTextlessPng(const uint8_t* data, size_t size) : data_(data), size_(size)
    {
        const cookie_io_functions_t io{Read, nullptr, nullptr, nullptr};
        file_ = fopencookie(this, "rb", io);
    }
    ~TTextlessPng()
    {
        if (file_)
            fclose(file_);
    }
    TTextlessPng(const TTextlessPng&) = delete;
    TTextlessPng& operator=(const TTextlessPng&) = delete;

    // Nil when the stream could not be made.
    FILE* File() const { return file_; }

private:
    static constexpr size_t kSignatureBytes = 8;
    // A chunk's length and type before its body, its check sum after.
    static constexpr size_t kChunkHeadBytes = 8;
    static constexpr size_t kChunkFrameBytes = 12;

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;                   // the next byte of data to pass on
    size_t passOn_ = kSignatureBytes; // of the signature or the chunk at at_
    FILE* file_ = nullptr;

    // Skips the text chunks at at_; answers the bytes of the chunk there
    // (1 at least while data remain).
    size_t NextChunk()
    {
        while (size_ - at_ >= kChunkHeadBytes) {
            const uint64_t whole = kChunkFrameBytes + uint64_t(ReadBE32(data_ + at_));
            const uint8_t* type = data_ + at_ + 4;
            const bool text = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                              std::memcmp(type, "iTXt", 4) == 0;
            if (!text || whole > size_ - at_)
                return size_t(std::min<uint64_t>(whole, size_ - at_));
            at_ += size_t(whole);
        }
        return size_ - at_;
    }

    static ssize_t Read(void* cookie, char* out, size_t count)
    {
        auto& png = *static_cast<TTextlessPng*>(cookie);
        size_t given = 0;
        while (given < count && png.at_ < png.size_) {
            if (png.passOn_ == 0)
                png.passOn_ = png.NextChunk();
            const size_t n = std::min({count - given, png.passOn_, png.size_ - png.at_});
            std::memcpy(out + given, png.data_ + png.at_, n);
            given += n, png.at_ += n, png.passOn_ -= n;
        }
        return ssize_t(given);
    }
};

// Reads the header of the PNG in data, without its text, into image; false
// when it cannot be read. The stream must outlive the reading.
bool BeginRead(const TTextlessPng& png, png_image& image)
{
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return png.File() && png_image_begin_read_from_stdio(&image, png.File());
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
        const TTextlessPng png(Data, Size);
        png_image image;
        if (!BeginRead(png, image))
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
    const TTextlessPng png(data, size);
    png_image image;
    if (!BeginRead(png, image))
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
