// The codecs of the drawing library: a codec reads one encoded image in
// place, knows its size and frames from the header, and decodes any frame
// into 32-bit B, G, R, A pixels with straight alpha.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct CanvoraCodec
{
    virtual ~CanvoraCodec() = default;

    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FrameCount = 1;
    int32_t RepeatCount = 0;
    int32_t EncodedFormat = -1;
    uint8_t AlphaType = kCanvoraAlphaUnpremul;

    // Frame index is within 0 .. FrameCount - 1. The default describes a
    // single still frame.
    virtual bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info);
    // Writes frame index, Width × Height pixels, into out.
    virtual bool DecodeFrame(int32_t index, uint8_t* out) = 0;
    // Whether DecodeFrame(index) would answer without waiting for the
    // sandbox; when not, the frame is asked for, so that a later call finds
    // it. Codecs in the process always have their frames at hand.
    virtual bool FrameReady(int32_t) { return true; }
    // Writes frame 0 scaled into dst with the sampling (PixelScaler.h).
    virtual bool DecodeScaled(const CanvoraPixmap& dst, const CanvoraSamplingOptions& sampling);
};

using TCodecPtr = std::unique_ptr<CanvoraCodec>;

// Whether a header's size may be decoded: both sides 1 .. kCanvoraMaxSide
// and at most kCanvoraMaxPixelBytes of 32-bit pixels.
bool CanvoraSizeAllowed(int64_t width, int64_t height);

// Whether data of that many bytes may declare width × height pixels in a
// coding that has no floor of bits a pixel (AVIF, JPEG XL: a picture of one
// colour takes a few hundred bytes at any size; an arithmetic-coded JPEG is
// held to kCanvoraFreePixels alone, CodecJpeg.cpp): a
// picture up to kCanvoraFreePixels at any length, a larger one only at up to
// kCanvoraDensePixelsPerByte, the ratio lossless WebP images are held to
// (above the densest their encoder writes). Other formats hold the header to
// the floor of their own coding.
constexpr uint64_t kCanvoraFreePixels = 4096ull * 4096ull;
constexpr uint64_t kCanvoraDensePixelsPerByte = 65536;
bool CanvoraDenseDataAllowed(int64_t width, int64_t height, uint64_t bytes);

// An animation's canvas (a GIF's screen) of up to this many pixels is held
// to the bytes of its frames' data alone; a larger one, besides, to what its
// frames cover: each frame gives it at most its own pixels on it, so that a
// small frame in a long chunk does not pay for a large canvas. Encoders
// crop frames to what changes (libwebp's even the first, to what is not
// transparent), so a small canvas need not be covered.
constexpr uint64_t kCanvoraFreeCanvasPixels = 1024ull * 1024ull;

// The codec for data, chosen by its first bytes; nil when no format matches
// or the header is unreadable or too large. Data from outside the program
// gets a codec of the picture sandbox (PictureTrial.h), which answers the
// header and the frames a worker decoded; the program's own data, and all
// data with the sandbox off, a codec of this process (CreateLocalCodec).
TCodecPtr CreateCodec(const uint8_t* data, size_t size);
TCodecPtr CreateLocalCodec(const uint8_t* data, size_t size);
TCodecPtr CreateSandboxCodec(const uint8_t* data, size_t size);

// Each format's recogniser and codec maker: nil when the bytes are not that
// format or the header is refused.
TCodecPtr CreatePngCodec(const uint8_t* data, size_t size);
TCodecPtr CreateJpegCodec(const uint8_t* data, size_t size);
TCodecPtr CreateGifCodec(const uint8_t* data, size_t size);
TCodecPtr CreateWebpCodec(const uint8_t* data, size_t size);
TCodecPtr CreateBmpCodec(const uint8_t* data, size_t size);
TCodecPtr CreateIcoCodec(const uint8_t* data, size_t size);
TCodecPtr CreateWbmpCodec(const uint8_t* data, size_t size);
TCodecPtr CreateAvifCodec(const uint8_t* data, size_t size);
TCodecPtr CreateJxlCodec(const uint8_t* data, size_t size);

// Little helpers shared by the codecs.
inline uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// Swaps bytes 0 and 2 of count 4-byte pixels (RGBA ↔ BGRA).
void SwapRedBlue(uint8_t* pixels, size_t count);
