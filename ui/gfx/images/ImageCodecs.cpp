// The image-format table, decoding and encoding of TImage, and the drawing
// library's objects shared by every image.
#include "ui/gfx/images/Images.h"

#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

// clang-format off
const TImageDefaultDescription ImageDefaultDescriptions[10] = {
    {u"", nullptr, nullptr, "", -1},
    {u"png", u".png", u"", "image/png", kCanvoraCodecPng},
    {u"gif", u".gif", u"", "image/gif", kCanvoraCodecGif},
    {u"jpg", u".jpg", u".jpeg", "image/jpeg", kCanvoraCodecJpeg},
    {u"ico", u".ico", u"", "image/vnd.microsoft.icon", kCanvoraCodecIco},
    {u"bmp", u".bmp", u"", "image/bmp", kCanvoraCodecBmp},
    {u"webp", u".webp", u"", "image/webp", kCanvoraCodecWebp},
    {u"avif", u".avif", u"", "image/avif", kCanvoraCodecAvif},
    {u"jxl", u".jxl", u"", "image/jxl", kCanvoraCodecJxl},
    {u"wbmp", u".wbmp", u"", "image/vnd.wap.wbmp", kCanvoraCodecWbmp},
};
// clang-format on

namespace {

// Put in front of the log messages that the load and save methods of this unit write.
constexpr char16_t kPrefix[] = u"SImage:";
constexpr int kSamplingCount = 6; // modes 0..4 and the downscale object

// State shared by all images: the extension table and the drawing library's sampling and surface
// objects. InitImageFormats fills it, FreeImageFormats empties it, and in between it is only read.
struct TImageFormats
{
    bool Initialised = false;
    // The transparent comparison lets find take a string view without building a UnicodeString
    // first.
    std::map<UnicodeString, TImageFormat, std::less<>> ByExt;
    CanvoraSamplingOptions* Sampling[kSamplingCount] = {};
    CanvoraSurfaceProps* SurfaceProps = nullptr;
};

TImageFormats& Formats()
{
    // A function-local static is built at its first use, so the table does not depend on the order
    // in which global objects are constructed.
    static TImageFormats formats;
    return formats;
}

// Held only while the table is filled or emptied. The lookups read without it, so InitImageFormats
// must have returned before they start and FreeImageFormats must wait until they have ended.
std::mutex formatsLock;

// The encoder's resize routine: the stream grows to size bytes, its position
// moves to the end, and the encoder writes at its memory.
void* ResizeEncodeStream(CanvoraEncodeDesc* desc, int64_t size)
{
    // Called back by the encoder during SaveToStream. Memory is asked for only after SetSize,
    // since growing may move the block, and a null result reports that the size was not reached.
    auto* stream = static_cast<TCustomMemoryStream*>(desc->Stream);
    try {
        stream->SetSize(size);
        if (stream->GetSize() != size)
            return nullptr;
        stream->Seek(0, soFromEnd);
        return stream->Memory();
    } catch (...) { // no exception may cross the library's call
        return nullptr;
    }
}

void PutLE32(uint8_t* p, uint32_t v)
{
    // Shifting out one byte at a time gives little-endian order on any processor: 0x01020304 is
    // stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void InitImageSaveOptions(TImageSaveOptions& options)
{
    options = TImageSaveOptions{};
}

void InitImageFormats()
{
    // The library's entries have to be bound before the first call. Without them only the
    // extension table is filled, and later calls return at the flag until FreeImageFormats clears
    // it.
    std::lock_guard<std::mutex> guard(formatsLock);
    TImageFormats& f = Formats();
    if (f.Initialised)
        return;
    f.Initialised = true;
    // A row's index is its TImageFormat value, so the table and the enumeration must keep the same
    // order. Row 0 has null extensions and is left out; the jpg row yields two keys, .jpg and
    // .jpeg.
    for (int i = 1; i < 10; ++i) {
        const TImageDefaultDescription& d = ImageDefaultDescriptions[i];
        f.ByExt[d.Ext1] = static_cast<TImageFormat>(i);
        if (d.Ext2 && *d.Ext2)
            f.ByExt[d.Ext2] = static_cast<TImageFormat>(i);
    }
    const TCanvoraEntries& e = CanvoraEntries;
    if (!e.CanvoraSamplingOptionsNormalCreate)
        return;
    f.Sampling[0] = e.CanvoraSamplingOptionsNormalCreate(0, 0);
    f.Sampling[1] = e.CanvoraSamplingOptionsNormalCreate(1, 0);
    f.Sampling[2] = e.CanvoraSamplingOptionsNormalCreate(1, 1);
    f.Sampling[3] = e.CanvoraSamplingOptionsCubicCreate(0);
    f.Sampling[4] = e.CanvoraSamplingOptionsCubicCreate(0);
    f.Sampling[5] = e.CanvoraSamplingOptionsNormalCreate(1, 2);
    f.SurfaceProps = e.CanvoraSurfacePropsCreate(0, 1);
}

void FreeImageFormats()
{
    // Must run while the library's entries are still bound, because the objects are destroyed
    // through them. Pointers obtained from ImageSampling or ImageSurfaceProps are dead afterwards.
    // Each pointer is cleared, so a second call destroys nothing, and InitImageFormats can build
    // everything anew.
    std::lock_guard<std::mutex> guard(formatsLock);
    TImageFormats& f = Formats();
    f.ByExt.clear();
    for (CanvoraSamplingOptions*& s : f.Sampling)
        if (s) {
            CanvoraEntries.CanvoraSamplingOptionsDestroy(s);
            s = nullptr;
        }
    if (f.SurfaceProps) {
        CanvoraEntries.CanvoraSurfacePropsDestroy(f.SurfaceProps);
        f.SurfaceProps = nullptr;
    }
    f.Initialised = false;
}

CanvoraSamplingOptions* ImageSampling(int index)
{
    // The result is null for an index outside 0..5, and also when the table has not been filled or
    // the library was absent at that time. The table keeps ownership.
    return index >= 0 && index < kSamplingCount ? Formats().Sampling[index] : nullptr;
}

CanvoraSurfaceProps* ImageSurfaceProps()
{
    return Formats().SurfaceProps;
}

TImageFormat FindImageFormatByExt(std::u16string_view ext)
{
    // The match is exact and the keys are lower case with their leading dot, so callers lower the
    // case first, as GetImageFormatOfFile does.
    const auto& byExt = Formats().ByExt;
    auto it = byExt.find(ext);
    return it == byExt.end() ? ifUnknown : it->second;
}

TImageFormat GetImageFormatOfFile(std::u16string_view fileName)
{
    return FindImageFormatByExt(AsciiLowerCase(ExtractFileExt(fileName)));
}

bool TImage::LoadFromFile(const UnicodeString& fileName)
{
    TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, 1);
    if (!stream) {
        // As with a failed decode, the image is left empty, so no earlier picture stays behind a
        // False result.
        LogError(GlobalLogger, u"Unable to open " + fileName, kPrefix);
        SetSize(0, 0);
        return false;
    }
    return LoadFromStream(stream.get());
}

bool TImage::LoadFromStream(TStream* stream)
{
    // A memory stream at position 0 is decoded in place without a copy. Its position is moved to
    // the end, as if it had been read. Any other stream has its remaining bytes copied first.
    auto* memory = dynamic_cast<TCustomMemoryStream*>(stream);
    if (memory && memory->GetPosition() == 0) {
        const int64_t size = memory->GetSize();
        memory->Seek(0, soFromEnd);
        return LoadFromMemory(memory->Memory(), size);
    }
    const int64_t expected = stream->GetSize() - stream->GetPosition();
    TOwned<TMemoryStream> temp = New<TMemoryStream>();
    // With nothing left, expected and got are both 0, no read error is logged, and LoadFromMemory
    // answers False for the empty block. A position beyond the end makes expected negative and
    // takes the error path.
    const int64_t got = expected > 0 ? temp->CopyFrom(stream, expected) : 0;
    if (got != expected) {
        LogOSError(GlobalLogger, u"Read error " + Int64ToStr(got) + u" vs " + Int64ToStr(expected), kPrefix);
        SetSize(0, 0);
        return false;
    }
    return LoadFromMemory(temp->Memory(), temp->GetSize());
}

bool TImage::LoadFromMemory(const void* data, int64_t size)
{
    bool ok = false;
    if (size > 0 && data && CanvoraEntries.CanvoraCodecCreate) {
        // The codec is destroyed on each way out, the exception path included, and any failure
        // leaves an image of size 0 × 0. The format is recognised from the data, not from a file
        // extension.
        if (CanvoraCodec* codec = CanvoraEntries.CanvoraCodecCreate(data, static_cast<size_t>(size))) {
            try {
                ok = DecodeFromCodec(codec, 0, -1);
            } catch (...) {
                CanvoraEntries.CanvoraCodecDestroy(codec);
                SetSize(0, 0);
                throw;
            }
            CanvoraEntries.CanvoraCodecDestroy(codec);
        }
    }
    if (!ok)
        SetSize(0, 0);
    return ok;
}

bool TImage::DecodeFromCodec(CanvoraCodec* codec, int32_t frameIndex, int32_t priorFrame)
{
    // On False the image may already have its new size without a decoded picture in it;
    // LoadFromMemory therefore empties it, and other callers have to discard it.
    CanvoraCodecInfo info{};
    CanvoraEntries.CanvoraCodecGetInfo(codec, &info);
    SetSize(info.Width, info.Height, 0);
    // The library writes info.Width × info.Height pixels: only into a block of
    // exactly that size.
    if (!pixels_ || width_ != info.Width || height_ != info.Height)
        return false;
    return CanvoraEntries.CanvoraCodecGetPixels(codec, pixels_, 0, frameIndex, priorFrame) != 0;
}

bool TImage::WriteBmp(TCustomMemoryStream* stream)
{
    // The file is a 14-byte file header, a 40-byte info header and the pixels, which makes the 54.
    // Four bytes a pixel need no row padding, so a 10 × 10 image takes 54 + 400 = 454 bytes.
    const int64_t rowBytes = static_cast<int64_t>(width_) * 4;
    const int64_t size = 54 + rowBytes * height_;
    stream->SetSize(size);
    if (stream->GetSize() < size)
        return false;
    auto* out = static_cast<uint8_t*>(stream->Memory());
    // Header fields not set below have to be zero; among them is the compression field, where zero
    // means plain uncompressed pixels.
    std::memset(out, 0, 54);
    out[0] = 'B';
    out[1] = 'M';
    PutLE32(out + 2, static_cast<uint32_t>(size));
    PutLE32(out + 10, 54);
    PutLE32(out + 14, 40);
    PutLE32(out + 18, static_cast<uint32_t>(width_));
    // A positive height declares the rows bottom-up, which is why the loop below starts with the
    // image's last row.
    PutLE32(out + 22, static_cast<uint32_t>(height_));
    out[26] = 1;  // planes
    out[28] = 32; // bits per pixel
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(out + 54 + rowBytes * y, RowAddress(height_ - 1 - y), static_cast<size_t>(rowBytes));
    stream->Seek(0, soFromEnd);
    return true;
}

bool TImage::SaveToStream(TStream* stream, TImageFormat format, const TImageSaveOptions& options)
{
    // The table knows nine formats for loading, but only these four can be written; the others
    // answer False before the stream is touched.
    if (format != ifPng && format != ifJpg && format != ifWebp && format != ifBmp)
        return false;
    auto* memory = dynamic_cast<TCustomMemoryStream*>(stream);
    TOwned<TMemoryStream> temp;
    // A memory stream at position 0 is written directly and resized to exactly the encoded
    // picture. Anything else gets the picture through a temporary stream, so bytes before the
    // current position are kept.
    if (!memory || memory->GetPosition() != 0) {
        temp = New<TMemoryStream>();
        memory = temp.get();
    }
    bool ok = false;
    // BMP is written by this unit's own code and so works without the drawing library.
    if (format == ifBmp) {
        ok = WriteBmp(memory);
    } else if (CanvoraEntries.CanvoraEncodePNG) {
        CanvoraEncodeDesc desc{};
        desc.Pixels = pixels_;
        desc.Width = width_;
        desc.Height = height_;
        desc.Format = kCanvoraFormatBGRA;
        desc.Resize = ResizeEncodeStream;
        desc.Stream = memory;
        if (format == ifPng)
            ok = CanvoraEntries.CanvoraEncodePNG(&desc, options.PngLevel) != 0;
        else if (format == ifJpg)
            ok = CanvoraEntries.CanvoraEncodeJPEG(&desc, options.JpegQuality, options.JpegMode) != 0;
        else
            ok = CanvoraEntries.CanvoraEncodeWEBP(&desc, options.WebpQuality, options.WebpLossless ? 1 : 0) !=
                 0;
    }
    if (ok && temp) {
        const int64_t size = temp->GetSize();
        int64_t written = 0;
        const auto* bytes = static_cast<const uint8_t*>(temp->Memory());
        while (written < size) {
            // Write takes a 32-bit count, so large pictures go out in pieces of at most 1 GiB: 2.5
            // GiB takes pieces of 1, 1 and 0.5. A short write is continued from where it stopped,
            // and a result of zero or less ends the loop.
            const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(size - written, 1 << 30));
            const int32_t n = stream->Write(bytes + written, chunk);
            if (n <= 0)
                break;
            written += n;
        }
        if (written != size) {
            LogOSError(GlobalLogger, u"Write error " + Int64ToStr(written) + u" vs " + Int64ToStr(size),
                       kPrefix);
            // A truncated picture is no success.
            ok = false;
        }
    }
    return ok;
}
