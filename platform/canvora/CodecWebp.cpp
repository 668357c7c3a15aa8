// WebP through libwebp: still images decode straight into the caller's
// pixels, animations through libwebp's frame composer, which goes on from
// the frame it gave last when the next is asked for and starts again only
// for an earlier one. Frame durations below 20 ms are shown as 100 ms.
//
// The size (an animation's canvas) is answered from the header, so a file
// whose image data cannot give that many pixels would cost the caller its
// declared pixels first: it is refused when the codec is made. The data are
// the bytes of the image chunk (VP8 or VP8L: the first, which libwebp
// decodes; an animation's in each of its frames; other chunks, such as
// metadata, do not count), each held to the densest its format can be:
// - A lossless image can code a pixel in no bits at all (a code of one
//   symbol), so its format sets no ratio of bytes to pixels; the densest
//   that libwebp's encoder writes is a picture of one colour, about 25,000
//   pixels a byte at 8192 × 8192: kWebpLosslessPixelsPerByte lies above.
// Above kCanvoraFreeCanvasPixels, an animation frame's image gives the
// canvas no more than the frame's own width × height, however long its chunk.
// A frame's width × height is its image's own, from the header of its
// bitstream (VP8L or VP8); a frame whose header (ANMF) says another size is
// refused: the frames pay for the canvas, which the frame composer allocates
// twice before it reads any frame, and a 1 × 1 image must not pass for a
// frame of the whole canvas.
// - A lossy image codes the modes of each 16 × 16 macroblock with fixed
//   probabilities, at least 3.4 bits (about 600 pixels a byte; libwebp's
//   encoder writes about 560 for a picture of one colour):
//   kWebpLossyPixelsPerByte lies above.
#include "platform/canvora/CanvoraCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Frame durations below this many milliseconds are shown as
// kWebpDefaultDuration, as GIF delays are.
constexpr int32_t kWebpMinDuration = 20;
constexpr int32_t kWebpDefaultDuration = 100;
// Above the densest each format can be, with room.
constexpr uint64_t kWebpLosslessPixelsPerByte = kCanvoraDensePixelsPerByte;
constexpr uint64_t kWebpLossyPixelsPerByte = 1024;
// The RIFF header ("RIFF", size, "WEBP"), a chunk's header (type, size) and
// the frame header that leads an animation frame's (ANMF) own chunks.
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFrameHeaderBytes = 16;
// In that frame header, after its 24-bit offsets: its width and height less
// one, 24 bits each.
constexpr size_t kFrameWidthAt = 6;
constexpr size_t kFrameHeightAt = 9;

// Whether an animation frame's image (the frame's chunks after its header)
// is of width × height by its own bitstream header.
bool FrameImageIs(const uint8_t* chunks, size_t size, uint64_t width, uint64_t height)
{
    WebPBitstreamFeatures features;
    return WebPGetFeatures(chunks, size, &features) == VP8_STATUS_OK && uint64_t(features.width) == width &&
           uint64_t(features.height) == height;
}

// The pixels the first image chunk among the chunks in data can give, and
// with frames those of each animation frame's first image chunk, with
// covered each at most the frame's own width × height; a chunk cut short by
// the end of the data counts the bytes it has. Nothing when a frame's image
// is not of the size its frame header says.
std::optional<uint64_t> PixelsOfChunks(const uint8_t* data, size_t size, bool frames, bool covered = false)
{
    uint64_t pixels = 0;
    bool image = false;
    for (size_t at = 0; size - at >= kChunkHeaderBytes;) {
        const uint8_t* type = data + at;
        const size_t length = std::min<size_t>(ReadLE32(data + at + 4), size - at - kChunkHeaderBytes);
        const uint8_t* body = type + kChunkHeaderBytes;
        const bool lossless = std::memcmp(type, "VP8L", 4) == 0, lossy = std::memcmp(type, "VP8 ", 4) == 0;
        if ((lossless || lossy) && !image) {
            pixels += uint64_t(length) * (lossless ? kWebpLosslessPixelsPerByte : kWebpLossyPixelsPerByte);
            image = true;
        } else if (frames && std::memcmp(type, "ANMF", 4) == 0 && length >= kFrameHeaderBytes) {
            const auto side = [&](size_t offset) {
                return (ReadLE32(body + offset) & 0xFFFFFF) + uint64_t(1);
            };
            const uint8_t* chunks = body + kFrameHeaderBytes;
            const size_t chunkBytes = length - kFrameHeaderBytes;
            const uint64_t width = side(kFrameWidthAt), height = side(kFrameHeightAt);
            if (!FrameImageIs(chunks, chunkBytes, width, height))
                return std::nullopt;
            const uint64_t frame = *PixelsOfChunks(chunks, chunkBytes, false);
            pixels += covered ? std::min(frame, width * height) : frame;
        }
        // Chunks are padded to an even length.
        at += kChunkHeaderBytes + length + (length & 1);
        at = std::min(at, size);
    }
    return pixels;
}

// Whether the file's image data can give width × height pixels; frames
// count each at most its own pixels above kCanvoraFreeCanvasPixels, and a
// frame whose header and image disagree on its size fails the file.
bool DataHoldsPixels(const uint8_t* data, size_t size, uint64_t width, uint64_t height)
{
    const bool covered = width * height > kCanvoraFreeCanvasPixels;
    const std::optional<uint64_t> pixels =
        PixelsOfChunks(data + kRiffHeaderBytes, size - kRiffHeaderBytes, true, covered);
    return pixels && *pixels >= width * height;
}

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

// The frame composer, which holds two pictures of the canvas, is made when
// the first frame is asked for: making the codec takes no memory of the
// canvas's size.
struct TWebpAnimationCodec : CanvoraCodec
{
    WebPData Bytes{};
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
        info.Duration = frame.duration < kWebpMinDuration ? kWebpDefaultDuration : frame.duration;
        info.FullyReceived = frame.complete ? 1 : 0;
        info.AlphaType = kCanvoraAlphaUnpremul;
        info.Disposal = frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? 1 : 0;
        info.Blend = frame.blend_method == WEBP_MUX_NO_BLEND ? 1 : 0;
        WebPDemuxReleaseIterator(&frame);
        return true;
    }

    bool MakeDecoder()
    {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            return false;
        options.color_mode = MODE_BGRA;
        options.use_threads = 0;
        Decoder = WebPAnimDecoderNew(&Bytes, &options);
        return Decoder != nullptr;
    }

    bool DecodeFrame(int32_t index, uint8_t* out) override
    {
        if (!Decoder && !MakeDecoder())
            return false;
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
    codec->Bytes = {data, size};
    codec->Demuxer = WebPDemux(&codec->Bytes);
    if (!codec->Demuxer)
        return nullptr;
    const uint32_t width = WebPDemuxGetI(codec->Demuxer, WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(codec->Demuxer, WEBP_FF_CANVAS_HEIGHT);
    const uint32_t frames = WebPDemuxGetI(codec->Demuxer, WEBP_FF_FRAME_COUNT);
    if (!CanvoraSizeAllowed(width, height) || frames < 1 || !DataHoldsPixels(data, size, width, height))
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
    if (!CanvoraSizeAllowed(features.width, features.height) ||
        !DataHoldsPixels(data, size, uint64_t(features.width), uint64_t(features.height)))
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
