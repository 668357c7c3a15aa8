// WebP through libwebp: still images decode straight into the caller's
// pixels, animations through libwebp's frame composer.
//
// A lossless image can code a pixel in no bits at all (a code of one
// symbol), so its format sets no ratio of bytes to pixels; the densest that
// libwebp's encoder writes is a picture of one colour, about 25,000 pixels a
// byte at 8192 × 8192. A still lossless image of more than
// kWebpLosslessPixelsPerByte pixels a byte of its file is refused when the
// codec is made: its size is answered from the header, so such a file would
// otherwise cost the caller its declared pixels first.
#include "platform/canvora/CanvoraCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace {

// Above the encoder's densest, with room.
constexpr uint64_t kWebpLosslessPixelsPerByte = 65536;
// WebPBitstreamFeatures::format of a lossless image.
constexpr int kWebpFormatLossless = 2;

struct TWebpCodec : CanvoraCodec
{
    const uint8_t* Data = nullptr;
    size_t Size = 0;

    bool DecodeFrame(int32_t, uint8_t* out) override
    {
        const size_t stride = size_t(Width) * 4;
        return WebPDecodeBGRAInto(Data, Size, out, stride * size_t(Height), int(stride)) != nullptr;
    }
};

struct TWebpAnimationCodec : CanvoraCodec
{
    WebPDemuxer* Demuxer = nullptr;
    WebPAnimDecoder* Decoder = nullptr;
    int32_t DecodedFrame = -1; // the frame the decoder returned last

    ~TWebpAnimationCodec() override
    {
        WebPAnimDecoderDelete(Decoder);
        WebPDemuxDelete(Demuxer);
    }

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        WebPIterator frame;
        if (!WebPDemuxGetFrame(Demuxer, index + 1, &frame))
            return false;
        info = {};
        info.RequiredFrame = index > 0 ? index - 1 : -1;
        info.Duration = frame.duration;
        info.FullyReceived = frame.complete ? 1 : 0;
        info.AlphaType = kCanvoraAlphaUnpremul;
        info.Disposal = frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? 1 : 0;
        info.Blend = frame.blend_method == WEBP_MUX_NO_BLEND ? 1 : 0;
        WebPDemuxReleaseIterator(&frame);
        return true;
    }

    bool DecodeFrame(int32_t index, uint8_t* out) override
    {
        if (index <= DecodedFrame) {
            WebPAnimDecoderReset(Decoder);
            DecodedFrame = -1;
        }
        uint8_t* picture = nullptr;
        while (DecodedFrame < index) {
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(Decoder, &picture, &timestamp)) {
                WebPAnimDecoderReset(Decoder);
                DecodedFrame = -1;
                return false;
            }
            ++DecodedFrame;
        }
        std::memcpy(out, picture, size_t(Width) * size_t(Height) * 4);
        return true;
    }
};

TCodecPtr CreateAnimation(const uint8_t* data, size_t size)
{
    auto codec = std::make_unique<TWebpAnimationCodec>();
    const WebPData bytes{data, size};
    codec->Demuxer = WebPDemux(&bytes);
    if (!codec->Demuxer)
        return nullptr;
    const uint32_t width = WebPDemuxGetI(codec->Demuxer, WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(codec->Demuxer, WEBP_FF_CANVAS_HEIGHT);
    const uint32_t frames = WebPDemuxGetI(codec->Demuxer, WEBP_FF_FRAME_COUNT);
    if (!CanvoraSizeAllowed(width, height) || frames < 1)
        return nullptr;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return nullptr;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    codec->Decoder = WebPAnimDecoderNew(&bytes, &options);
    if (!codec->Decoder)
        return nullptr;
    const uint32_t loops = WebPDemuxGetI(codec->Demuxer, WEBP_FF_LOOP_COUNT);
    codec->Width = int32_t(width);
    codec->Height = int32_t(height);
    codec->FrameCount = int32_t(frames);
    codec->RepeatCount = loops == 0 ? -1 : int32_t(loops);
    codec->EncodedFormat = kCanvoraCodecWebp;
    codec->AlphaType = kCanvoraAlphaUnpremul;
    return codec;
}

} // namespace

TCodecPtr CreateWebpCodec(const uint8_t* data, size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return nullptr;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        return nullptr;
    if (features.has_animation)
        return CreateAnimation(data, size);
    if (!CanvoraSizeAllowed(features.width, features.height))
        return nullptr;
    if (features.format == kWebpFormatLossless &&
        uint64_t(size) * kWebpLosslessPixelsPerByte < uint64_t(features.width) * uint64_t(features.height))
        return nullptr;
    auto codec = std::make_unique<TWebpCodec>();
    codec->Data = data;
    codec->Size = size;
    codec->Width = features.width;
    codec->Height = features.height;
    codec->EncodedFormat = kCanvoraCodecWebp;
    codec->AlphaType = features.has_alpha ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
    return codec;
}
