// AVIF through libavif, opened on the first data that starts with a file
// type box: the container is parsed when the codec is made, each frame
// decoded and converted to B, G, R, A on request. AV1 has no floor of bits a
// pixel (a picture of one colour takes a few hundred bytes at 8192 × 8192),
// so the size is held to the rule of such codings over the bytes of the first
// frame's samples (CanvoraDenseDataAllowed). What decoding costs follows from
// the coding (a decoder per tile of a grid, reference pictures at the sample
// depth in a sequence), so a picture from outside the program is decoded
// only in the picture sandbox (PictureTrial.h). A sequence whose reference
// pictures alone would go past a frame's memory there is refused when the
// codec is made.
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/LazyLibrary.h"
#include "platform/canvora/PictureTrial.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The libavif entries the codec calls.
struct TAvifEntries
{
    decltype(&avifPeekCompatibleFileType) PeekCompatibleFileType = nullptr;
    decltype(&avifDecoderCreate) DecoderCreate = nullptr;
    decltype(&avifDecoderDestroy) DecoderDestroy = nullptr;
    decltype(&avifDecoderSetIOMemory) DecoderSetIOMemory = nullptr;
    decltype(&avifDecoderParse) DecoderParse = nullptr;
    decltype(&avifDecoderNthImage) DecoderNthImage = nullptr;
    decltype(&avifDecoderNthImageTiming) DecoderNthImageTiming = nullptr;
    decltype(&avifDecoderNthImageMaxExtent) DecoderNthImageMaxExtent = nullptr;
    decltype(&avifRGBImageSetDefaults) RGBImageSetDefaults = nullptr;
    decltype(&avifImageYUVToRGB) ImageYUVToRGB = nullptr;

    bool Bind(void* library, const char* soname)
    {
        return LazyEntry(library, soname, "avifPeekCompatibleFileType", PeekCompatibleFileType) &&
               LazyEntry(library, soname, "avifDecoderCreate", DecoderCreate) &&
               LazyEntry(library, soname, "avifDecoderDestroy", DecoderDestroy) &&
               LazyEntry(library, soname, "avifDecoderSetIOMemory", DecoderSetIOMemory) &&
               LazyEntry(library, soname, "avifDecoderParse", DecoderParse) &&
               LazyEntry(library, soname, "avifDecoderNthImage", DecoderNthImage) &&
               LazyEntry(library, soname, "avifDecoderNthImageTiming", DecoderNthImageTiming) &&
               LazyEntry(library, soname, "avifDecoderNthImageMaxExtent", DecoderNthImageMaxExtent) &&
               LazyEntry(library, soname, "avifRGBImageSetDefaults", RGBImageSetDefaults) &&
               LazyEntry(library, soname, "avifImageYUVToRGB", ImageYUVToRGB);
    }
};

// libavif's entries, the library opened on the first call; nullptr when it
// or an entry is missing.
const TAvifEntries* Avif()
{
    return LazyTable<TAvifEntries>(CANVORA_AVIF_LIBRARY, "AVIF pictures");
}

struct TAvifCodec : CanvoraCodec
{
    const TAvifEntries* Entries = nullptr;
    avifDecoder* Decoder = nullptr;
    // The first frame as its trial decoded it, until it is asked for.

    ~TAvifCodec() override
    {
        if (Decoder)
            Entries->DecoderDestroy(Decoder);
    }

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        avifImageTiming timing;
        if (Entries->DecoderNthImageTiming(Decoder, uint32_t(index), &timing) != AVIF_RESULT_OK)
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
        if (Entries->DecoderNthImage(Decoder, uint32_t(index)) != AVIF_RESULT_OK)
            return false;
        const avifImage* image = Decoder->image;
        if (int64_t(image->width) != Width || int64_t(image->height) != Height)
            return false;
        avifRGBImage rgb;
        Entries->RGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.pixels = out;
        rgb.rowBytes = uint32_t(Width) * 4;
        return Entries->ImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK;
    }
};

// The bytes of the pictures an AV1 decoder holds while it plays a sequence
// of frames: up to eight reference pictures and the one it decodes, in the
// sample format (two bytes a sample above 8 bits), colour and alpha (whose
// decoder holds its own, of one plane).
constexpr uint64_t kAv1ReferencePictures = 8;
uint64_t SequencePictureBytes(const avifImage& image, uint32_t frames, bool alpha)
{
    const uint64_t pixels = uint64_t(image.width) * image.height;
    const uint64_t sample = image.depth > 8 ? 2 : 1;
    // Samples a pixel, in quarters: 4:4:4 twelve, 4:2:2 eight, 4:2:0 six,
    // 4:0:0 four.
    uint64_t quarters = 6;
    switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444:
        quarters = 12;
        break;
    case AVIF_PIXEL_FORMAT_YUV422:
        quarters = 8;
        break;
    case AVIF_PIXEL_FORMAT_YUV400:
        quarters = 4;
        break;
    default:
        break;
    }
    if (alpha)
        quarters += 4;
    const uint64_t held = std::min<uint64_t>(frames, kAv1ReferencePictures) + 1;
    return held * pixels * sample * quarters / 4;
}

} // namespace

TCodecPtr CreateAvifCodec(const uint8_t* data, size_t size)
{
    // libavif reads only files whose first box is the file type box.
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return nullptr;
    const TAvifEntries* avif = Avif();
    const avifROData bytes{data, size};
    if (!avif || !avif->PeekCompatibleFileType(&bytes))
        return nullptr;
    auto codec = std::make_unique<TAvifCodec>();
    codec->Entries = avif;
    codec->Decoder = avif->DecoderCreate();
    if (!codec->Decoder)
        return nullptr;
    avifDecoder* decoder = codec->Decoder;
    decoder->maxThreads = 1;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    decoder->imageDimensionLimit = uint32_t(kCanvoraMaxSide);
    decoder->imageSizeLimit = uint32_t(kCanvoraMaxPixelBytes / 4);
    if (avif->DecoderSetIOMemory(decoder, data, size) != AVIF_RESULT_OK ||
        avif->DecoderParse(decoder) != AVIF_RESULT_OK)
        return nullptr;
    const avifImage* image = decoder->image;
    // Samples read with the container (size 0) lie within the file.
    avifExtent extent{};
    if (!CanvoraSizeAllowed(image->width, image->height) || decoder->imageCount < 1 ||
        avif->DecoderNthImageMaxExtent(decoder, 0, &extent) != AVIF_RESULT_OK ||
        !CanvoraDenseDataAllowed(image->width, image->height, extent.size ? extent.size : size))
        return nullptr;
    codec->Width = int32_t(image->width);
    codec->Height = int32_t(image->height);
    codec->FrameCount = decoder->imageCount;
    codec->RepeatCount = decoder->imageCount > 1 ? -1 : 0;
    codec->EncodedFormat = kCanvoraCodecAvif;
    codec->AlphaType = decoder->alphaPresent ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
    // A sequence's reference pictures are weighed before any frame.
    const uint64_t held = SequencePictureBytes(*image, decoder->imageCount, decoder->alphaPresent);
    if (decoder->imageCount > 1 && held > SandboxMemory(image->width, image->height)) {
        SayPictureRefused("an AVIF picture", image->width, image->height,
                          "its reference pictures would take " + std::to_string(held >> 20) +
                              " MiB, above its trial's " +
                              std::to_string(SandboxMemory(image->width, image->height) >> 20) + " MiB");
        return nullptr;
    }
    return codec;
}
