// AVIF through libavif: the container is parsed when the codec is made, each
// frame decoded and converted to B, G, R, A on request.
#include "platform/canvora/CanvoraCodec.h"

#include <avif/avif.h>

#include <cmath>

namespace {

struct TAvifCodec : CanvoraCodec
{
    avifDecoder* Decoder = nullptr;

    ~TAvifCodec() override { avifDecoderDestroy(Decoder); }

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        avifImageTiming timing;
        if (avifDecoderNthImageTiming(Decoder, uint32_t(index), &timing) != AVIF_RESULT_OK)
            return false;
        info = {};
        info.RequiredFrame = index > 0 ? index - 1 : -1;
        info.Duration = FrameCount > 1 ? int32_t(std::lround(timing.duration * 1000.0)) : 0;
        info.FullyReceived = 1;
        info.AlphaType = AlphaType;
        return true;
    }

    bool DecodeFrame(int32_t index, uint8_t* out) override
    {
        if (avifDecoderNthImage(Decoder, uint32_t(index)) != AVIF_RESULT_OK)
            return false;
        const avifImage* image = Decoder->image;
        if (int64_t(image->width) != Width || int64_t(image->height) != Height)
            return false;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.pixels = out;
        rgb.rowBytes = uint32_t(Width) * 4;
        return avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
    }
};

} // namespace

TCodecPtr CreateAvifCodec(const uint8_t* data, size_t size)
{
    const avifROData bytes{data, size};
    if (size < 12 || !avifPeekCompatibleFileType(&bytes))
        return nullptr;
    auto codec = std::make_unique<TAvifCodec>();
    codec->Decoder = avifDecoderCreate();
    if (!codec->Decoder)
        return nullptr;
    avifDecoder* decoder = codec->Decoder;
    decoder->maxThreads = 1;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    decoder->imageDimensionLimit = uint32_t(kCanvoraMaxSide);
    decoder->imageSizeLimit = uint32_t(kCanvoraMaxPixelBytes / 4);
    if (avifDecoderSetIOMemory(decoder, data, size) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder) != AVIF_RESULT_OK)
        return nullptr;
    const avifImage* image = decoder->image;
    if (!CanvoraSizeAllowed(image->width, image->height) || decoder->imageCount < 1)
        return nullptr;
    codec->Width = int32_t(image->width);
    codec->Height = int32_t(image->height);
    codec->FrameCount = decoder->imageCount;
    codec->RepeatCount = decoder->imageCount > 1 ? -1 : 0;
    codec->EncodedFormat = kCanvoraCodecAvif;
    codec->AlphaType = decoder->alphaPresent ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
    return codec;
}
