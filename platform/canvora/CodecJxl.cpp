// JPEG XL through libjxl, opened on the first data that starts with a JPEG
// XL signature: the basic information and the frame durations are read
// when the codec is made. An animation is played by one decoder kept
// between frames: the frame after the one it gave last continues it, a
// frame further on skips the ones between (JxlDecoderSkipFrames), and only
// an earlier frame (the loop's start among them) starts a new decoder, so
// that showing the frames in turn costs one pass of libjxl over the data.
// A picture is taken only when the data holds its first frame's header
// too, so that a bare size header is refused before any pixels are asked
// for. JPEG XL has no floor of bits a pixel (a picture of one colour takes a
// few dozen bytes at any size), so the size is held to the rule of such
// codings over the bytes of the codestream (CanvoraDenseDataAllowed): the
// whole data, or in a container the codestream boxes' contents, metadata
// boxes left out. What decoding costs libjxl follows from the frames' coding
// (layers kept as references, extra channels, sample formats), which no
// header tells, so a picture from outside the program is decoded only in
// the picture sandbox (PictureTrial.h).
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/LazyLibrary.h"
#include "platform/canvora/PictureTrial.h"

#include <jxl/decode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The libjxl entries the codec calls.
struct TJxlEntries
{
    decltype(&JxlSignatureCheck) SignatureCheck = nullptr;
    decltype(&JxlDecoderCreate) DecoderCreate = nullptr;
    decltype(&JxlDecoderDestroy) DecoderDestroy = nullptr;
    decltype(&JxlDecoderSubscribeEvents) SubscribeEvents = nullptr;
    decltype(&JxlDecoderSetInput) SetInput = nullptr;
    decltype(&JxlDecoderCloseInput) CloseInput = nullptr;
    decltype(&JxlDecoderSetUnpremultiplyAlpha) SetUnpremultiplyAlpha = nullptr;
    decltype(&JxlDecoderSkipFrames) SkipFrames = nullptr;
    decltype(&JxlDecoderProcessInput) ProcessInput = nullptr;
    decltype(&JxlDecoderImageOutBufferSize) ImageOutBufferSize = nullptr;
    decltype(&JxlDecoderSetImageOutBuffer) SetImageOutBuffer = nullptr;
    decltype(&JxlDecoderGetBasicInfo) GetBasicInfo = nullptr;
    decltype(&JxlDecoderGetFrameHeader) GetFrameHeader = nullptr;

    bool Bind(void* library, const char* soname)
    {
        return LazyEntry(library, soname, "JxlSignatureCheck", SignatureCheck) &&
               LazyEntry(library, soname, "JxlDecoderCreate", DecoderCreate) &&
               LazyEntry(library, soname, "JxlDecoderDestroy", DecoderDestroy) &&
               LazyEntry(library, soname, "JxlDecoderSubscribeEvents", SubscribeEvents) &&
               LazyEntry(library, soname, "JxlDecoderSetInput", SetInput) &&
               LazyEntry(library, soname, "JxlDecoderCloseInput", CloseInput) &&
               LazyEntry(library, soname, "JxlDecoderSetUnpremultiplyAlpha", SetUnpremultiplyAlpha) &&
               LazyEntry(library, soname, "JxlDecoderSkipFrames", SkipFrames) &&
               LazyEntry(library, soname, "JxlDecoderProcessInput", ProcessInput) &&
               LazyEntry(library, soname, "JxlDecoderImageOutBufferSize", ImageOutBufferSize) &&
               LazyEntry(library, soname, "JxlDecoderSetImageOutBuffer", SetImageOutBuffer) &&
               LazyEntry(library, soname, "JxlDecoderGetBasicInfo", GetBasicInfo) &&
               LazyEntry(library, soname, "JxlDecoderGetFrameHeader", GetFrameHeader);
    }
};

// libjxl's entries, the library opened on the first call; nullptr when it
// or an entry is missing.
const TJxlEntries* Jxl()
{
    return LazyTable<TJxlEntries>(CANVORA_JXL_LIBRARY, "JPEG XL pictures");
}

// The two signatures JxlSignatureCheck accepts: a bare codestream and the
// container's signature box.
bool StartsLikeJxl(const uint8_t* data, size_t size)
{
    static constexpr uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A)
        return true;
    return size >= sizeof kContainer && std::memcmp(data, kContainer, sizeof kContainer) == 0;
}

// A box's header: its size (32 bits, 1 when a 64-bit size follows the
// type, 0 for a box up to the end), its type; the partial codestream box
// (jxlp) starts with a 4-byte index.
constexpr size_t kBoxHeaderBytes = 8;
constexpr size_t kLargeBoxHeaderBytes = 16;
constexpr size_t kPartialIndexBytes = 4;

// The bytes of the codestream in data: a bare codestream is the whole data,
// a container holds it in jxlc and jxlp boxes. A box cut short by the end
// of the data counts the bytes it has.
uint64_t CodestreamBytes(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A)
        return size;
    uint64_t bytes = 0;
    for (size_t at = 0; size - at >= kBoxHeaderBytes;) {
        uint64_t length = ReadBE32(data + at);
        size_t header = kBoxHeaderBytes;
        if (length == 1) {
            if (size - at < kLargeBoxHeaderBytes)
                break;
            length = uint64_t(ReadBE32(data + at + 8)) << 32 | ReadBE32(data + at + 12);
            header = kLargeBoxHeaderBytes;
        }
        if (length == 0 || length > size - at)
            length = size - at;
        if (length < header)
            break;
        const uint8_t* type = data + at + 4;
        const uint64_t content = length - header;
        if (std::memcmp(type, "jxlc", 4) == 0)
            bytes += content;
        else if (std::memcmp(type, "jxlp", 4) == 0 && content >= kPartialIndexBytes)
            bytes += content - kPartialIndexBytes;
        at += size_t(length);
    }
    return bytes;
}

// The decoders the codec has made to give frames (ReadJxlHeader's are not
// counted), for the tests of its playing.
std::atomic<uint64_t> JxlFrameDecodersMade{0};

struct TJxlDecoder
{
    explicit TJxlDecoder(const TJxlEntries& jxl) : Jxl(jxl), Decoder(jxl.DecoderCreate(nullptr)) {}
    ~TJxlDecoder()
    {
        if (Decoder)
            Jxl.DecoderDestroy(Decoder);
    }
    TJxlDecoder(const TJxlDecoder&) = delete;
    TJxlDecoder& operator=(const TJxlDecoder&) = delete;

    const TJxlEntries& Jxl;
    JxlDecoder* Decoder = nullptr;
};

// A decoder over the whole data that gives its frames in turn, each as
// libjxl composes it onto the frames before (it keeps the reference frames
// that takes).
class TJxlFrameStream
{
public:
    TJxlFrameStream(const TJxlEntries& jxl, const uint8_t* data, size_t size) : Decoder(jxl)
    {
        ++JxlFrameDecodersMade;
        JxlDecoder* d = Decoder.Decoder;
        Usable = d && jxl.SubscribeEvents(d, JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS &&
                 jxl.SetInput(d, data, size) == JXL_DEC_SUCCESS;
        if (!Usable)
            return;
        jxl.CloseInput(d);
        jxl.SetUnpremultiplyAlpha(d, JXL_TRUE);
    }

    // The frame the next call of Next gives.
    int32_t NextFrame() const { return Upcoming; }

    // Writes frame index (not before NextFrame), R, G, B, A, into out of
    // bytes bytes, passing over the frames before it; false when libjxl
    // fails, has no such frame or would write another length. The decoder
    // is of no more use after a failure.
    bool Decode(int32_t index, uint8_t* out, size_t bytes)
    {
        if (!Usable || index < Upcoming)
            return false;
        if (index > Upcoming)
            Decoder.Jxl.SkipFrames(Decoder.Decoder, size_t(index - Upcoming));
        Upcoming = index;
        Usable = Next(out, bytes);
        return Usable;
    }

private:
    TJxlDecoder Decoder;
    bool Usable = false;
    int32_t Upcoming = 0;

    bool Next(uint8_t* out, size_t bytes)
    {
        const TJxlEntries& jxl = Decoder.Jxl;
        JxlDecoder* d = Decoder.Decoder;
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        for (;;) {
            const JxlDecoderStatus status = jxl.ProcessInput(d);
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t needed = 0;
                if (jxl.ImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS || needed != bytes ||
                    jxl.SetImageOutBuffer(d, &format, out, bytes) != JXL_DEC_SUCCESS)
                    return false;
            } else if (status == JXL_DEC_FULL_IMAGE) {
                ++Upcoming;
                return true;
            } else
                return false;
        }
    }
};

struct TJxlCodec : CanvoraCodec
{
    const TJxlEntries* Entries = nullptr;
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::vector<int32_t> Durations;
    // The decoder that gave the last frame asked for; none before the
    // first frame it decodes, after the last frame (whatever follows starts
    // again, and a still picture's decoder need not hold its buffers) and
    // after a failure.
    std::unique_ptr<TJxlFrameStream> Stream;

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        CanvoraCodec::GetFrameInfo(index, info);
        info.RequiredFrame = index > 0 ? index - 1 : -1;
        info.Duration = Durations[size_t(index)];
        return true;
    }

    bool DecodeFrame(int32_t index, uint8_t* out) override
    {
        const size_t bytes = size_t(Width) * size_t(Height) * 4;
        if (!Stream || index < Stream->NextFrame())
            Stream = std::make_unique<TJxlFrameStream>(*Entries, Data, Size);
        const bool decoded = Stream->Decode(index, out, bytes);
        if (!decoded || Stream->NextFrame() >= FrameCount)
            Stream.reset();
        if (decoded)
            SwapRedBlue(out, size_t(Width) * size_t(Height));
        return decoded;
    }
};

// Reads the basic information and the frame headers into codec.
bool ReadJxlHeader(TJxlCodec& codec)
{
    const TJxlEntries& jxl = *codec.Entries;
    TJxlDecoder decoder(jxl);
    JxlDecoder* d = decoder.Decoder;
    if (!d || jxl.SubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        jxl.SetInput(d, codec.Data, codec.Size) != JXL_DEC_SUCCESS)
        return false;
    jxl.CloseInput(d);
    JxlBasicInfo info{};
    for (;;) {
        const JxlDecoderStatus status = jxl.ProcessInput(d);
        if (status == JXL_DEC_BASIC_INFO) {
            if (jxl.GetBasicInfo(d, &info) != JXL_DEC_SUCCESS ||
                !CanvoraSizeAllowed(info.xsize, info.ysize) ||
                !CanvoraDenseDataAllowed(info.xsize, info.ysize, CodestreamBytes(codec.Data, codec.Size)))
                return false;
            codec.Width = int32_t(info.xsize);
            codec.Height = int32_t(info.ysize);
            codec.AlphaType = info.alpha_bits > 0 ? kCanvoraAlphaUnpremul : kCanvoraAlphaOpaque;
            codec.RepeatCount = info.have_animation ? (info.animation.num_loops == 0 ? -1 : 0) : 0;
        } else if (status == JXL_DEC_FRAME) {
            JxlFrameHeader header;
            if (jxl.GetFrameHeader(d, &header) != JXL_DEC_SUCCESS || codec.Width == 0)
                return false;
            if (!info.have_animation) {
                codec.Durations.push_back(0);
                return true;
            }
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
    if (!StartsLikeJxl(data, size))
        return nullptr;
    const TJxlEntries* jxl = Jxl();
    if (!jxl)
        return nullptr;
    const JxlSignature signature = jxl->SignatureCheck(data, size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return nullptr;
    auto codec = std::make_unique<TJxlCodec>();
    codec->Entries = jxl;
    codec->Data = data;
    codec->Size = size;
    codec->EncodedFormat = kCanvoraCodecJxl;
    if (!ReadJxlHeader(*codec))
        return nullptr;
    codec->FrameCount = int32_t(codec->Durations.size());
    return codec;
}

// How many decoders the JPEG XL codecs of this copy of the code have made
// to give frames, so that a test can tell one pass over an animation from a
// decoder a frame; any thread.
uint64_t CanvoraJxlFrameDecodersMade();
uint64_t CanvoraJxlFrameDecodersMade()
{
    return JxlFrameDecodersMade.load();
}
