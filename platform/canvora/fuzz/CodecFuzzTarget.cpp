// Fuzz target over the codecs and the animation loader, through the
// library's own C entries: codec creation, its information, and every
// frame's information and pixels, in order and then out of order, a scaled
// first frame; then the same bytes as a Skottie animation, drawn at its
// first and last frames. The entries hand the bytes to the picture sandbox
// (they are not the program's own); the codecs but AVIF's and JPEG XL's,
// which cost what their coding makes of them, also decode them here, so
// that the sanitizers watch them as they do the sandbox's conversation.
#include "interfaces/canvora/CanvoraApi.h"
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/PixelScaler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Frames beyond this many are not decoded, to keep one input quick.
constexpr int32_t kMaxFuzzFrames = 16;
// Pictures of more pixel bytes than this are made but not decoded, so that
// the target runs within libFuzzer's 256 MiB limits (-rss_limit_mb,
// -malloc_limit_mb): the library takes pictures of up to 256 MiB, and a
// decoder may hold another of the picture's size. What a picture's size
// costs is tested with the limits probe, under an address-space limit.
constexpr uint64_t kMaxFuzzPixelBytes = 64ull << 20;

constexpr int32_t kFuzzCanvasSide = 32;

void FuzzAnimation(const uint8_t* data, size_t size)
{
    CanvoraSkottieAnimation* animation = CanvoraSkottieAnimationCreateFromMemory(data, size);
    if (!animation)
        return;
    std::vector<uint32_t> pixels(size_t(kFuzzCanvasSide) * size_t(kFuzzCanvasSide));
    const CanvoraPixmap pixmap{pixels.data(), kFuzzCanvasSide, kFuzzCanvasSide, kCanvoraFormatBGRA};
    CanvoraCanvas* canvas = CanvoraCanvasCreate(&pixmap, nullptr);
    const CanvoraRect whole{0, 0, float(kFuzzCanvasSide), float(kFuzzCanvasSide)};
    for (double frame :
         {CanvoraSkottieAnimationInPoint(animation), CanvoraSkottieAnimationOutPoint(animation)}) {
        CanvoraSkottieAnimationSeekFrame(animation, frame);
        CanvoraSkottieAnimationRender(animation, canvas, &whole);
    }
    CanvoraCanvasDestroy(canvas);
    CanvoraSkottieAnimationDestroy(animation);
}

// The same codec's work in this process.
void FuzzLocalCodec(const uint8_t* data, size_t size)
{
    const TCodecPtr codec = CreateLocalCodec(data, size);
    if (!codec || uint64_t(codec->Width) * uint64_t(codec->Height) * 4 > kMaxFuzzPixelBytes)
        return;
    std::vector<uint8_t> pixels(size_t(codec->Width) * size_t(codec->Height) * 4);
    const int32_t frames = codec->FrameCount < kMaxFuzzFrames ? codec->FrameCount : kMaxFuzzFrames;
    for (int32_t i = 0; i < frames; ++i) {
        CanvoraFrameInfo frame;
        codec->GetFrameInfo(i, frame);
        codec->DecodeFrame(i, pixels.data());
    }
    if (frames > 1)
        codec->DecodeFrame(0, pixels.data());
}

void FuzzCodec(const uint8_t* data, size_t size)
{
    CanvoraCodec* codec = CanvoraCodecCreate(data, size);
    if (!codec)
        return;
    CanvoraCodecInfo info;
    CanvoraCodecGetInfo(codec, &info);
    // The record is packed: its fields are copied before use.
    const int32_t width = info.Width, height = info.Height, frameCount = info.FrameCount;
    if (uint64_t(width) * uint64_t(height) * 4 > kMaxFuzzPixelBytes) {
        CanvoraCodecDestroy(codec);
        return;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const int32_t frames = frameCount < kMaxFuzzFrames ? frameCount : kMaxFuzzFrames;
    CanvoraFrameInfo frame;
    for (int32_t i = 0; i < frames; ++i) {
        CanvoraCodecGetFrameInfo(codec, i, &frame);
        CanvoraCodecGetPixels(codec, pixels.data(), 0, i, i - 1);
    }
    if (frames > 1) {
        CanvoraCodecGetPixels(codec, pixels.data(), 1, frames - 1, -1);
        CanvoraCodecGetPixels(codec, pixels.data(), 0, 0, frames - 1);
    }
    // Frames outside the codec are refused.
    CanvoraCodecGetPixels(codec, pixels.data(), 0, frameCount, -1);
    std::vector<uint8_t> small(8 * 8 * 4);
    const CanvoraPixmap scaled{small.data(), 8, 8, kCanvoraFormatBGRA};
    const CanvoraSamplingOptions linear{CanvoraSamplingOptions::skLinear, true};
    CanvoraCodecGetScaledPixels(codec, &scaled, &linear);
    const bool costly = info.EncodedFormat == kCanvoraCodecAvif || info.EncodedFormat == kCanvoraCodecJxl;
    CanvoraCodecDestroy(codec);
    if (!costly)
        FuzzLocalCodec(data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCodec(data, size);
    FuzzAnimation(data, size);
    return 0;
}
