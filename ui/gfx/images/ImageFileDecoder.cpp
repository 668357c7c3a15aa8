/*
 * Turns the bytes of a picture file into an image, either whole for a cache or as frame 0 at a
 * wanted size. DecodeImageFile opens a codec, lets DecodeFrames choose between a still image and
 * an animation, and wraps the result; GetImage takes the picture out of that wrapper again.
 * DecodeScaledImage lets the library scale while decoding where it can, and otherwise decodes
 * fully and scales here. Both check the declared size before making an image, and their handlers
 * call RethrowIfThreadKill before logging an exception and answering with nothing.
 */
#include "ui/gfx/images/ImageFileDecoder.h"

#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/canvas/CanvoraOwned.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/images/MultiFrameImages.h"

#include <exception>
#include <utility>

namespace {

// Marks the exceptions logged by both decoding functions.
constexpr char16_t kLogPrefix[] = u"FileCache:";
// A decodable file holds at least this many bytes.
constexpr int64_t kMinImageBytes = 4;

// Whether a codec's picture may be decoded.
bool WithinPixels(const CanvoraCodecInfo& info)
{
    // The product needs 64 bits: 65536 × 65536 would wrap to 0 in 32 bits and pass the test. A
    // picture of 4096 × 4096 is just accepted.
    const int64_t width = info.Width, height = info.Height;
    return width > 0 && height > 0 && width * height <= kMaxCachedImagePixels;
}

// Decodes the codec's picture: one frame as a TImage (the codec is freed),
// more as an animation that takes the codec and the bytes over. nil when it
// cannot be made.
TImage* DecodeFrames(CanvoraCodec*& codec, TOwned<TMemoryStream>& data, const UnicodeString& name)
{
    // The codec comes by reference and is set to null as soon as it is destroyed or handed over,
    // so the handler in DecodeImageFile frees it only if it is still the caller's.
    const TCanvoraEntries& canvora = CanvoraEntries;
    CanvoraCodecInfo info{};
    canvora.CanvoraCodecGetInfo(codec, &info);
    const int32_t frameCount = info.FrameCount;
    if (!WithinPixels(info)) {
        canvora.CanvoraCodecDestroy(std::exchange(codec, nullptr));
        return nullptr;
    }
    // A count of 0 is treated as a still picture too. The bytes stay with the caller in this
    // branch, since the codec is finished with them before returning.
    if (frameCount < 2) {
        // The record is packed: its fields are copied before binding.
        const int32_t width = info.Width;
        const int32_t height = info.Height;
        TOwned<TImage> still = New<TImage>(width, height, name, 0);
        const bool decoded = still->DecodeFromCodec(codec, 0, -1);
        canvora.CanvoraCodecDestroy(std::exchange(codec, nullptr));
        return decoded ? still.release() : nullptr;
    }
    // Cleared before the animation is built, so that an exception from its constructor does not
    // make the caller destroy a codec already passed on.
    CanvoraCodec* taken = std::exchange(codec, nullptr);
    TOwned<TMultiFrameRasterImage> animated =
        New<TMultiFrameRasterImage>(taken, TOwned<TObject>(data.release()), name);
    if (animated->Width() <= 0 || animated->Height() <= 0)
        return nullptr;
    return animated.release();
}

} // namespace

TIntf<IInterface> DecodeImageFile(TOwned<TMemoryStream> data, const UnicodeString& name)
{
    const TCanvoraEntries& canvora = CanvoraEntries;
    // The entries used from here on are tested first, so a missing library gives an empty result
    // and not a call through a null pointer.
    if (!data || data->GetSize() < kMinImageBytes || !canvora.CanvoraCodecCreate ||
        !canvora.CanvoraCodecGetInfo || !canvora.CanvoraCodecDestroy)
        return {};
    CanvoraCodec* codec = canvora.CanvoraCodecCreate(data->Memory(), static_cast<size_t>(data->GetSize()));
    if (!codec)
        return {};
    TImage* image = nullptr;
    try {
        image = DecodeFrames(codec, data, name);
    } catch (...) {
        RethrowIfThreadKill();
        // Still set only when the exception came before DecodeFrames had destroyed the codec or
        // passed it on.
        if (codec)
            canvora.CanvoraCodecDestroy(codec);
        LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix);
        return {};
    }
    if (!image)
        return {};
    TIntf<IImageWrap> holder;
    WrapImage(image, holder);
    return holder;
}

TOwned<TImage> DecodeScaledImage(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                 int32_t sampling)
{
    const TCanvoraEntries& canvora = CanvoraEntries;
    if (!data || size < size_t(kMinImageBytes) || width < 1 || height < 1 || !canvora.CanvoraCodecCreate ||
        !canvora.CanvoraCodecGetInfo || !canvora.CanvoraCodecDestroy)
        return nullptr;
    // Declared outside the try block, the owner destroys the codec on each return below and after
    // an exception as well.
    TCanvoraOwned<CanvoraCodec, &TCanvoraEntries::CanvoraCodecDestroy> codec{
        canvora.CanvoraCodecCreate(data, size)};
    if (!codec)
        return nullptr;
    try {
        CanvoraCodecInfo info{};
        canvora.CanvoraCodecGetInfo(codec.Get(), &info);
        if (!WithinPixels(info))
            return nullptr;
        // Scaled where it is decoded (for a picture from outside, in the
        // picture sandbox), so that only the scaled pixels come here; mode
        // 4 evens out the colour under clear pixels first, done here.
        if (sampling != 4 && (info.Width != width || info.Height != height) &&
            canvora.CanvoraCodecGetScaledPixels) {
            TOwned<TImage> scaled = New<TImage>(width, height, UnicodeString(), 0);
            const CanvoraPixmap dst{scaled->GetPixels(), width, height, kCanvoraFormatBGRA};
            // A failure here ends the call; there is no second attempt through the full decode.
            if (!scaled->GetPixels() || !canvora.CanvoraCodecGetScaledPixels(
                                            codec.Get(), &dst, ScalingSampling(sampling, info.Width, width)))
                return nullptr;
            return scaled;
        }
        // Starts empty because DecodeFromCodec gives the image the size the codec declares.
        TOwned<TImage> picture = New<TImage>(0, 0, UnicodeString(), 0);
        if (!picture->DecodeFromCodec(codec.Get(), 0, -1))
            return nullptr;
        // A picture that already has the wanted size is handed on as decoded, without a second
        // image.
        if (picture->Width() == width && picture->Height() == height)
            return picture;
        TOwned<TImage> scaled = New<TImage>(width, height, UnicodeString(), 0);
        if (!scaled->ScaleFrom(picture.get(), sampling))
            return nullptr;
        return scaled;
    } catch (...) {
        RethrowIfThreadKill();
        LogException(GlobalLogger.load(), std::current_exception(), kLogPrefix);
        return nullptr;
    }
}

TImage* GetImage(const TIntf<IInterface>& decoded)
{
    // The caller gets a bare pointer while the wrapper keeps the picture, so decoded must be held
    // for as long as the image is used.
    const TIntf<IImageWrap> wrap = decoded.Query<IImageWrap>();
    return wrap ? wrap->GetImage() : nullptr;
}
