#include "ui/gfx/images/ImageFileDecoder.h"

#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/images/MultiFrameImages.h"

#include <exception>
#include <utility>

namespace {

constexpr char16_t kLogPrefix[] = u"FileCache:";
// A decodable file holds at least this many bytes.
constexpr int64_t kMinImageBytes = 4;

// Decodes the codec's picture: one frame as a TImage (the codec is freed),
// more as an animation that takes the codec and the bytes over. nil when it
// cannot be made.
TImage* DecodeFrames(CanvoraCodec*& codec, TOwned<TMemoryStream>& data, const UnicodeString& name)
{
    const TCanvoraEntries& canvora = CanvoraEntries;
    CanvoraCodecInfo info{};
    canvora.CanvoraCodecGetInfo(codec, &info);
    const int32_t frameCount = info.FrameCount;
    if (frameCount < 2) {
        // The record is packed: its fields are copied before binding.
        const int32_t width = info.Width;
        const int32_t height = info.Height;
        TOwned<TImage> still = New<TImage>(width, height, name, 0);
        const bool decoded = still->DecodeFromCodec(codec, 0, -1);
        canvora.CanvoraCodecDestroy(std::exchange(codec, nullptr));
        return decoded ? still.release() : nullptr;
    }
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

TImage* GetImage(const TIntf<IInterface>& decoded)
{
    const TIntf<IImageWrap> wrap = decoded.Query<IImageWrap>();
    return wrap ? wrap->GetImage() : nullptr;
}
