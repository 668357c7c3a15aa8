// JPEG XL through libjxl: the basic information and the frame durations are
// read when the codec is made; a frame is decoded by skipping the ones before.
#include "platform/canvora/CanvoraCodec.h"

#include <jxl/decode.h>

#include <algorithm>
#include <cmath>

namespace {

struct TJxlDecoder
{
    JxlDecoder* Decoder = JxlDecoderCreate(nullptr);
    ~TJxlDecoder() { JxlDecoderDestroy(Decoder); }
};

struct TJxlCodec : CanvoraCodec
{
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::vector<int32_t> Durations;

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        CanvoraCodec::GetFrameInfo(index, info);
        info.RequiredFrame = index > 0 ? index - 1 : -1;
        info.Duration = Durations[size_t(index)];
        return true;
    }

    bool DecodeFrame(int32_t index, uint8_t* out) override
    {
        TJxlDecoder jxl;
        JxlDecoder* d = jxl.Decoder;
        if (!d || JxlDecoderSubscribeEvents(d, JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetInput(d, Data, Size) != JXL_DEC_SUCCESS)
            return false;
        JxlDecoderCloseInput(d);
        JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE);
        JxlDecoderSkipFrames(d, size_t(index));
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        const size_t bytes = size_t(Width) * size_t(Height) * 4;
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(d);
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t needed = 0;
                if (JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS || needed != bytes ||
                    JxlDecoderSetImageOutBuffer(d, &format, out, bytes) != JXL_DEC_SUCCESS)
                    return false;
            } else if (status == JXL_DEC_FULL_IMAGE) {
                SwapRedBlue(out, size_t(Width) * size_t(Height));
                return true;
            } else
                return false;
        }
    }
};

// Reads the basic information and the frame headers into codec.
bool ReadJxlHeader(TJxlCodec& codec)
{
    TJxlDecoder jxl;
    JxlDecoder* d = jxl.Decoder;
    if (!d || JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, codec.Data, codec.Size) != JXL_DEC_SUCCESS)
        return false;
    JxlDecoderCloseInput(d);
    JxlBasicInfo info{};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS ||
                !CanvoraSizeAllowed(info.xsize, info.ysize))
                return false;
            codec.Width = int32_t(info.xsize);
            codec.Height = int32_t(info.ysize);
            codec.AlphaType = info.alpha_bits > 0 ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
            codec.RepeatCount = info.have_animation ? (info.animation.num_loops == 0 ? -1 : 0) : 0;
            if (!info.have_animation) {
                codec.Durations.push_back(0);
                return true;
            }
        } else if (status == JXL_DEC_FRAME) {
            JxlFrameHeader header;
            if (JxlDecoderGetFrameHeader(d, &header) != JXL_DEC_SUCCESS)
                return false;
            double ms = 0;
            if (info.animation.tps_numerator)
                ms = header.duration * 1000.0 * info.animation.tps_denominator / info.animation.tps_numerator;
            codec.Durations.push_back(int32_t(std::lround(std::min(ms, 2147483647.0))));
        } else if (status == JXL_DEC_SUCCESS)
            return !codec.Durations.empty();
        else
            return false;
    }
}

} // namespace

TCodecPtr CreateJxlCodec(const uint8_t* data, size_t size)
{
    const JxlSignature signature = JxlSignatureCheck(data, size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return nullptr;
    auto codec = std::make_unique<TJxlCodec>();
    codec->Data = data;
    codec->Size = size;
    codec->EncodedFormat = kCanvoraCodecJxl;
    if (!ReadJxlHeader(*codec))
        return nullptr;
    codec->FrameCount = int32_t(codec->Durations.size());
    return codec;
}
