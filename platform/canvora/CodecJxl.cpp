// JPEG XL through libjxl, opened on the first data that starts with a JPEG
// XL signature: the basic information and the frame durations are read
// when the codec is made; a frame is decoded by skipping the ones before.
// A picture is taken only when the data holds its first frame's header
// too, so that a bare size header is refused before any pixels are asked
// for. JPEG XL has no floor of bits a pixel (a picture of one colour takes a
// few dozen bytes at any size), so the size is held to the rule of such
// codings over the bytes of the codestream (CanvoraDenseDataAllowed): the
// whole data, or in a container the codestream boxes' contents, metadata
// boxes left out. Decoding is held to a budget of libjxl's memory
// (DecodingBudget): libjxl takes its memory through a manager of ours that
// refuses what goes past it, and, since libjxl 0.7 takes its pixel planes
// from malloc instead (and stops the process when one cannot be had), the
// memory the first frame's coding needs is weighed against the same budget
// when the codec is made, from the basic information and the first byte of
// that frame's header (an animation, or a picture with a preview, at the
// costliest coding).
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/LazyLibrary.h"

#include <jxl/decode.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    decltype(&JxlDecoderReleaseInput) ReleaseInput = nullptr;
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
               LazyEntry(library, soname, "JxlDecoderReleaseInput", ReleaseInput) &&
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

// The memory libjxl takes through its memory manager, held to a budget: an
// allocation past it is refused, and the decoding that asked for it fails.
// Each allocation is led by a header that keeps its size, so that a free
// counts it back.
struct TJxlMemory
{
    explicit TJxlMemory(uint64_t budget) : Budget(budget) {}

    uint64_t Budget;
    uint64_t Used = 0;
    bool RanOut = false;

    // The header keeps the block after it aligned as malloc's own.
    static constexpr size_t kHeader = alignof(std::max_align_t);
    static_assert(kHeader >= sizeof(size_t));

    static void* Allocate(void* opaque, size_t size)
    {
        auto* memory = static_cast<TJxlMemory*>(opaque);
        if (size > memory->Budget - memory->Used || size > SIZE_MAX - kHeader) {
            memory->RanOut = true;
            return nullptr;
        }
        auto* block = static_cast<uint8_t*>(std::malloc(kHeader + size));
        if (!block)
            return nullptr;
        std::memcpy(block, &size, sizeof size);
        memory->Used += size;
        return block + kHeader;
    }

    static void Free(void* opaque, void* address)
    {
        if (!address)
            return;
        uint8_t* block = static_cast<uint8_t*>(address) - kHeader;
        size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        static_cast<TJxlMemory*>(opaque)->Used -= size;
        std::free(block);
    }
};

struct TJxlDecoder
{
    TJxlDecoder(const TJxlEntries& jxl, uint64_t budget) : Jxl(jxl), Memory(budget)
    {
        const JxlMemoryManager manager{&Memory, TJxlMemory::Allocate, TJxlMemory::Free};
        Decoder = jxl.DecoderCreate(&manager);
    }
    ~TJxlDecoder()
    {
        if (Decoder)
            Jxl.DecoderDestroy(Decoder);
    }
    TJxlDecoder(const TJxlDecoder&) = delete;
    TJxlDecoder& operator=(const TJxlDecoder&) = delete;

    const TJxlEntries& Jxl;
    TJxlMemory Memory;
    JxlDecoder* Decoder = nullptr;
};

// What decoding a picture may take of libjxl's memory: four times its
// pixels' bytes and a floor for the decoder's own state, and never less
// than kJxlBudgetLeast, so that a picture of an ordinary size decodes
// whatever its coding costs a pixel (lossy with alpha costs ten times its
// pixels' bytes in libjxl 0.7).
constexpr uint64_t kJxlBudgetPerPixelByte = 4;
constexpr uint64_t kJxlBudgetFloor = 8ull << 20;
constexpr uint64_t kJxlBudgetLeast = 64ull << 20;
uint64_t DecodingBudget(uint64_t pixels)
{
    return std::max(pixels * 4 * kJxlBudgetPerPixelByte + kJxlBudgetFloor, kJxlBudgetLeast);
}

// How the first frame is coded, when the data tell.
enum class TJxlCoding {
    Unknown,
    VarDct,
    Modular,
};

// The bytes a pixel of libjxl's memory a frame takes to decode, as Debian's
// libjxl 0.7 takes it (independent of the pixels' values): a modular frame in
// the picture's own colours holds each channel in 32-bit samples, and a
// little more; VarDCT without extra channels keeps less than one such
// channel; XYB samples in a modular frame, or beside extra channels, take up
// to 10 bytes a channel. Without a known coding, the most of these.
constexpr uint64_t kJxlSampleBytes = 4;
constexpr uint64_t kJxlModularSlackBytes = 1;
constexpr uint64_t kJxlVarDctBytes = 4;
constexpr uint64_t kJxlXybChannelBytes = 10;
constexpr uint64_t kJxlXybChannels = 3;

uint64_t BytesPerPixel(const JxlBasicInfo& info, TJxlCoding coding)
{
    const bool xyb = !info.uses_original_profile;
    const uint64_t extra = info.num_extra_channels;
    if (coding == TJxlCoding::VarDct && extra == 0)
        return kJxlVarDctBytes;
    if (coding == TJxlCoding::Modular && !xyb)
        return (info.num_color_channels + extra) * kJxlSampleBytes + kJxlModularSlackBytes;
    return (std::max<uint64_t>(info.num_color_channels, kJxlXybChannels) + extra) * kJxlXybChannelBytes;
}

// A frame header (the first field: all default, then frame type and
// coding, each a 2-bit selector of a U32 whose first values are 0 and 1)
// read from its first byte. The first frame counts only when it is the
// picture's own, a regular frame; a preview or another kind leaves the
// coding unknown.
TJxlCoding CodingOf(uint8_t first)
{
    if (first & 1)
        return TJxlCoding::VarDct; // all default: a regular VarDCT frame
    if ((first >> 1 & 3) != 0)
        return TJxlCoding::Unknown;
    const uint8_t coding = first >> 3 & 3;
    return coding == 0 ? TJxlCoding::VarDct : coding == 1 ? TJxlCoding::Modular : TJxlCoding::Unknown;
}

// Whether offset in data lies within the codestream's bytes: any of a bare
// codestream, in a container the contents of a jxlc box or of a jxlp box
// after its index.
bool InCodestream(const uint8_t* data, size_t size, size_t offset)
{
    if (offset >= size)
        return false;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A)
        return true;
    for (size_t at = 0; size - at >= kBoxHeaderBytes;) {
        uint64_t length = ReadBE32(data + at);
        size_t header = kBoxHeaderBytes;
        if (length == 1) {
            if (size - at < kLargeBoxHeaderBytes)
                return false;
            length = uint64_t(ReadBE32(data + at + 8)) << 32 | ReadBE32(data + at + 12);
            header = kLargeBoxHeaderBytes;
        }
        if (length == 0 || length > size - at)
            length = size - at;
        if (length < header)
            return false;
        const uint8_t* type = data + at + 4;
        if (offset < at + length) {
            const size_t start = at + header + (std::memcmp(type, "jxlp", 4) == 0 ? kPartialIndexBytes : 0);
            return (std::memcmp(type, "jxlc", 4) == 0 || std::memcmp(type, "jxlp", 4) == 0) &&
                   offset >= start;
        }
        at += size_t(length);
    }
    return false;
}

struct TJxlCodec : CanvoraCodec
{
    const TJxlEntries* Entries = nullptr;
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
        const TJxlEntries& jxl = *Entries;
        TJxlDecoder decoder(jxl, DecodingBudget(uint64_t(Width) * uint64_t(Height)));
        JxlDecoder* d = decoder.Decoder;
        if (!d || jxl.SubscribeEvents(d, JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
            jxl.SetInput(d, Data, Size) != JXL_DEC_SUCCESS)
            return false;
        jxl.CloseInput(d);
        jxl.SetUnpremultiplyAlpha(d, JXL_TRUE);
        jxl.SkipFrames(d, size_t(index));
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        const size_t bytes = size_t(Width) * size_t(Height) * 4;
        for (;;) {
            const JxlDecoderStatus status = jxl.ProcessInput(d);
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                size_t needed = 0;
                if (jxl.ImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS || needed != bytes ||
                    jxl.SetImageOutBuffer(d, &format, out, bytes) != JXL_DEC_SUCCESS)
                    return false;
            } else if (status == JXL_DEC_FULL_IMAGE) {
                SwapRedBlue(out, size_t(Width) * size_t(Height));
                return true;
            } else
                return false;
        }
    }
};

// Reads the basic information and the frame headers into codec; false when
// decoding the picture would take libjxl more than its budget.
bool ReadJxlHeader(TJxlCodec& codec)
{
    const TJxlEntries& jxl = *codec.Entries;
    TJxlDecoder decoder(jxl, kJxlBudgetFloor);
    JxlDecoder* d = decoder.Decoder;
    if (!d ||
        jxl.SubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME) !=
            JXL_DEC_SUCCESS ||
        jxl.SetInput(d, codec.Data, codec.Size) != JXL_DEC_SUCCESS)
        return false;
    // The input is closed once it has been given again after the header.
    JxlBasicInfo info{};
    bool weighed = false;
    for (;;) {
        const JxlDecoderStatus status = jxl.ProcessInput(d);
        if (status == JXL_DEC_COLOR_ENCODING) {
            // The rest of the data starts with the first frame's header.
            const size_t rest = std::min(jxl.ReleaseInput(d), codec.Size);
            const size_t first = codec.Size - rest;
            TJxlCoding coding = TJxlCoding::Unknown;
            if (!info.have_preview && !info.have_animation && InCodestream(codec.Data, codec.Size, first))
                coding = CodingOf(codec.Data[first]);
            const uint64_t pixels = uint64_t(codec.Width) * uint64_t(codec.Height);
            if (pixels * BytesPerPixel(info, coding) > DecodingBudget(pixels) ||
                jxl.SetInput(d, codec.Data + first, rest) != JXL_DEC_SUCCESS)
                return false;
            jxl.CloseInput(d);
            weighed = true;
        } else if (status == JXL_DEC_BASIC_INFO) {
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
            if (jxl.GetFrameHeader(d, &header) != JXL_DEC_SUCCESS || codec.Width == 0 || !weighed)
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
