/*
 * Picks the codec for encoded data and supplies what codecs share. CreateCodec sends the data to
 * the sandbox or to CreateLocalCodec, which returns the first codec that accepts it. The size
 * checks work on declared dimensions, before pixels are allocated, and the default DecodeScaled
 * passes a decoded frame to ScalePixels.
 */
#include "platform/canvora/CanvoraCodec.h"

#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/PixelScaler.h"

#include <cstring>
#include <utility>
#include <vector>

bool CanvoraCodec::GetFrameInfo(int32_t, CanvoraFrameInfo& info)
{
    info = {};
    info.RequiredFrame = -1;
    info.Duration = 0;
    info.FullyReceived = 1;
    info.AlphaType = AlphaType;
    return true;
}

bool CanvoraCodec::DecodeScaled(const CanvoraPixmap& dst, const CanvoraSamplingOptions& sampling)
{
    std::vector<uint8_t> frame(size_t(Width) * size_t(Height) * 4);
    // A failed decode returns before dst is touched.
    if (!DecodeFrame(0, frame.data()))
        return false;
    const CanvoraPixmap src{frame.data(), Width, Height, kCanvoraFormatBGRA};
    return ScalePixels(&src, &dst, &sampling);
}

bool CanvoraSizeAllowed(int64_t width, int64_t height)
{
    // The sides are tested first, because a negative one cast to uint64_t would become huge.
    if (width < 1 || height < 1 || width > kCanvoraMaxSide || height > kCanvoraMaxSide)
        return false;
    return uint64_t(width) * uint64_t(height) * 4 <= kCanvoraMaxPixelBytes;
}

bool CanvoraDenseDataAllowed(int64_t width, int64_t height, uint64_t bytes)
{
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // The division rounds up: 8192 × 8192 pixels need 1024 bytes, and one more row of 8192 needs
    // 1025.
    return pixels <= kCanvoraFreePixels ||
           bytes >= (pixels + kCanvoraDensePixelsPerByte - 1) / kCanvoraDensePixelsPerByte;
}

TCodecPtr CreateCodec(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    return PictureSandboxed(data, size) ? CreateSandboxCodec(data, size) : CreateLocalCodec(data, size);
}

TCodecPtr CreateLocalCodec(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    // WBMP has no signature, so it is tried last.
    for (TCodecPtr (*make)(const uint8_t*, size_t) :
         {CreatePngCodec, CreateJpegCodec, CreateGifCodec, CreateWebpCodec, CreateBmpCodec, CreateIcoCodec,
          CreateAvifCodec, CreateJxlCodec, CreateWbmpCodec})
        if (TCodecPtr codec = make(data, size))
            return codec;
    return nullptr;
}

void SwapRedBlue(uint8_t* pixels, size_t count)
{
    // Running it twice restores the original order.
    for (size_t i = 0; i < count; ++i, pixels += 4)
        std::swap(pixels[0], pixels[2]);
}
