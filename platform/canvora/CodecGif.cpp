// GIF through giflib, with the frames of an animation composed here: each
// frame is drawn over the picture the previous frame's disposal left.
//
// Making the codec walks the file once without decompressing: each frame
// keeps its rectangle, palette and where its compressed data lies. A frame is
// decompressed when it is drawn, from a one-image GIF made of its bytes, so
// the codec holds no more than the file, the composed picture, a row of the
// frame and about a kilobyte per frame; a file of more than kGifMaxFrames
// frames is refused. So are a screen of more pixels than the frames' data
// together can give, and a frame of more than its own bytes can give: the
// size is answered from the header and nothing is decompressed when the codec
// is made, so such a file would otherwise cost its declared pixels first. A
// frame's data give at most kGifPixelsPerByte pixels a byte (comments and
// application blocks do not count, nor a frame's bytes beyond what its own
// rectangle can use: data after its end code or its last pixel is skipped
// unread); above a small screen (kCanvoraFreeCanvasPixels), besides, at most
// the pixels of its own rectangle on the screen and what its codes can stand
// for (a clear code none), so that neither a run of clear codes nor a small
// frame pays for a large screen. A frame whose codes cannot stand for its own
// pixels is damage: it could not be drawn.
//
// A frame may extend past the screen, as some encoders write it: only what
// falls on the screen is kept, a frame being decompressed row by row onto
// the picture and no further than its last row on the screen. The rows read
// cost their whole width, so a frame whose rows read exceed
// kGifWorkPerScreenPixel pixels for each of the screen's, beyond
// kGifFreeWorkPixels, is damage too: reading it would cost many times the
// pixels it shows.
#include "platform/canvora/CanvoraCodec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace {

// Delays below this many milliseconds are shown as kGifDefaultDelay.
constexpr int32_t kGifMinDelay = 20;
constexpr int32_t kGifDefaultDelay = 100;
constexpr size_t kGifMaxFrames = 10000;
// A code is at most 12 bits and stands for at most the 4,096 entries of the
// code table: 8 × 4096 / 12 pixels a byte.
constexpr uint64_t kGifPixelsPerByte = 2731;
// The most a frame's codes can take for each of its pixels: a code of at
// most 12 bits, and a clear code before it.
constexpr uint64_t kGifMostBytesPerPixel = 3;
// Besides: the first clear code and the end code, ...
constexpr uint64_t kGifCodeOverhead = 3;
// ... and around the codes, the code-size byte and the block terminator.
constexpr uint64_t kGifDataOverhead = 2;
constexpr uint64_t kGifSubBlockBytes = 255;
// giflib's code table: codes of up to 12 bits, its count stopping at 4097.
constexpr uint32_t kGifMaxCodeBits = 12;
constexpr uint32_t kGifMaxCodes = 4097;
// The pixels of its rows read that a frame may cost for each pixel of its
// screen, and besides whatever its screen (a few milliseconds of work).
constexpr uint64_t kGifWorkPerScreenPixel = 4;
constexpr uint64_t kGifFreeWorkPixels = 1024 * 1024;

// What a frame's data give the screen (FrameYield): bytes, and the most
// pixels their codes can stand for.
struct TFrameYield
{
    uint64_t Bytes = 0;
    uint64_t CodedPixels = 0;
};

struct TGifFrame
{
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    int32_t Delay = 0;
    int Disposal = DISPOSAL_UNSPECIFIED;
    bool Interlaced = false;
    uint32_t Palette[256] = {}; // B, G, R, A as 0xAARRGGBB; transparent index has alpha 0
    size_t DataStart = 0;       // the code-size byte, then the data sub-blocks
    size_t DataEnd = 0;         // after the block terminator
    TFrameYield Yield;
};

struct TMemoryReader
{
    const uint8_t* Data;
    size_t Size;
    size_t Position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* reader = static_cast<TMemoryReader*>(gif->UserData);
    const size_t n = std::min(size_t(count < 0 ? 0 : count), reader->Size - reader->Position);
    std::memcpy(buffer, reader->Data + reader->Position, n);
    reader->Position += n;
    return int(n);
}

// Interlaced rows are stored in four passes: rows 0, 8, 16, ...; 4, 12,
// ...; 2, 6, ...; 1, 3, ...
constexpr int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};
constexpr int kPasses = 4;

// The rows of a pass above row limit.
uint64_t PassRowsAbove(int pass, uint64_t limit)
{
    const uint64_t start = uint64_t(kPassStart[pass]), step = uint64_t(kPassStep[pass]);
    return limit > start ? (limit - start + step - 1) / step : 0;
}

// The rows of a frame that are decompressed to draw it on a screen of width
// × height: in the order they are stored, up to the last that falls on the
// screen (none when none does). The rows after it are never read.
uint64_t RowsRead(const TGifFrame& f, int32_t width, int32_t height)
{
    if (f.Left >= width || f.Top >= height)
        return 0;
    const uint64_t rows = uint64_t(f.Height), visible = std::min<uint64_t>(uint64_t(height - f.Top), rows);
    if (!f.Interlaced || visible == rows)
        return visible;
    int last = 0;
    for (int pass = 0; pass < kPasses; ++pass)
        if (PassRowsAbove(pass, visible) > 0)
            last = pass;
    uint64_t read = PassRowsAbove(last, visible);
    for (int pass = 0; pass < last; ++pass)
        read += PassRowsAbove(pass, rows);
    return read;
}

// Opens a decoder over one frame's bytes in the file, wrapped as a
// one-image GIF of the frame's size, with its image descriptor read; nil
// when they cannot be read. The caller closes it (DGifCloseFile).
GifFileType* OpenFrame(const uint8_t* file, const TGifFrame& f, std::vector<uint8_t>& gif,
                       TMemoryReader& reader)
{
    gif = {'G',
           'I',
           'F',
           '8',
           '9',
           'a',
           uint8_t(f.Width),
           uint8_t(f.Width >> 8),
           uint8_t(f.Height),
           uint8_t(f.Height >> 8),
           0,
           0,
           0,
           0x2C,
           0,
           0,
           0,
           0,
           uint8_t(f.Width),
           uint8_t(f.Width >> 8),
           uint8_t(f.Height),
           uint8_t(f.Height >> 8),
           uint8_t(f.Interlaced ? 0x40 : 0)};
    gif.insert(gif.end(), file + f.DataStart, file + f.DataEnd);
    gif.push_back(0x3B);
    reader = {gif.data(), gif.size(), 0};
    int error = 0;
    GifFileType* decoder = DGifOpen(&reader, ReadFromMemory, &error);
    if (!decoder)
        return nullptr;
    GifRecordType type;
    if (DGifGetRecordType(decoder, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE ||
        DGifGetImageDesc(decoder) != GIF_OK) {
        DGifCloseFile(decoder, &error);
        return nullptr;
    }
    return decoder;
}

struct TGifCodec : CanvoraCodec
{
    const uint8_t* Data = nullptr;
    std::vector<TGifFrame> Frames;
    std::vector<uint32_t> Canvas;   // the composed picture of frame CanvasFrame
    std::vector<uint32_t> Previous; // the picture to restore for "previous" disposal
    std::vector<uint8_t> Row;       // a row of the frame being drawn
    int32_t CanvasFrame = -1;

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        const TGifFrame& f = Frames[size_t(index)];
        info = {};
        info.RequiredFrame = index > 0 ? index - 1 : -1;
        info.Duration = f.Delay;
        info.FullyReceived = 1;
        info.AlphaType = kCanvoraAlphaUnpremul;
        info.Disposal = f.Disposal == DISPOSE_BACKGROUND ? 1 : f.Disposal == DISPOSE_PREVIOUS ? 2 : 0;
        return true;
    }

    void ClearRect(const TGifFrame& f)
    {
        const int32_t x0 = std::max(f.Left, 0), y0 = std::max(f.Top, 0);
        const int32_t x1 = std::min(f.Left + f.Width, Width), y1 = std::min(f.Top + f.Height, Height);
        for (int32_t y = y0; y < y1; ++y)
            std::fill_n(&Canvas[size_t(y) * size_t(Width) + size_t(x0)], std::max(x1 - x0, 0), 0u);
    }

    // Draws row y of frame f, its palette indexes in Row, where it falls on
    // the screen; transparent pixels leave the picture.
    void DrawRow(const TGifFrame& f, int32_t y)
    {
        const int32_t cy = f.Top + y;
        if (cy >= Height)
            return;
        uint32_t* target = &Canvas[size_t(cy) * size_t(Width)];
        for (int32_t x = 0; x < f.Width && f.Left + x < Width; ++x) {
            const uint32_t colour = f.Palette[Row[size_t(x)]];
            if ((colour >> 24) != 0)
                target[f.Left + x] = colour;
        }
    }

    // Decompresses frame f row by row onto the picture, up to its last row
    // on the screen (RowsRead).
    bool Draw(const TGifFrame& f)
    {
        const uint64_t rows = RowsRead(f, Width, Height);
        if (rows == 0)
            return true;
        std::vector<uint8_t> gif;
        TMemoryReader reader{};
        GifFileType* decoder = OpenFrame(Data, f, gif, reader);
        if (!decoder)
            return false;
        Row.resize(size_t(f.Width));
        bool ok = true;
        uint64_t read = 0;
        for (int pass = 0; ok && read < rows && pass < (f.Interlaced ? kPasses : 1); ++pass)
            for (int32_t y = f.Interlaced ? kPassStart[pass] : 0; ok && read < rows && y < f.Height;
                 y += f.Interlaced ? kPassStep[pass] : 1, ++read) {
                ok = DGifGetLine(decoder, Row.data(), f.Width) == GIF_OK;
                if (ok)
                    DrawRow(f, y);
            }
        int error = 0;
        DGifCloseFile(decoder, &error);
        return ok;
    }

    // Brings Canvas to frame index, continuing from the frame it holds when
    // that is the one before, else starting again from frame 0. A frame that
    // cannot be decompressed leaves the composition to be started again.
    bool ComposeTo(int32_t index)
    {
        if (CanvasFrame == index)
            return true;
        if (CanvasFrame < 0 || CanvasFrame > index) {
            Canvas.assign(size_t(Width) * size_t(Height), 0u);
            CanvasFrame = -1;
        }
        while (CanvasFrame < index) {
            if (CanvasFrame >= 0) {
                const TGifFrame& last = Frames[size_t(CanvasFrame)];
                if (last.Disposal == DISPOSE_BACKGROUND)
                    ClearRect(last);
                else if (last.Disposal == DISPOSE_PREVIOUS && Previous.size() == Canvas.size())
                    Canvas = Previous;
            }
            const TGifFrame& next = Frames[size_t(CanvasFrame + 1)];
            if (next.Disposal == DISPOSE_PREVIOUS)
                Previous = Canvas;
            if (!Draw(next)) {
                CanvasFrame = -1;
                return false;
            }
            ++CanvasFrame;
        }
        return true;
    }

    bool DecodeFrame(int32_t index, uint8_t* out) override
    {
        if (!ComposeTo(index))
            return false;
        std::memcpy(out, Canvas.data(), Canvas.size() * 4);
        return true;
    }
};

// What a frame's data give the screen: the bytes of its data (code size,
// sub-blocks, terminator) that its decoder reads, at most what codes for its
// pixels can fill, and the most pixels the codes read can stand for. giflib
// reads codes up to the end code, or until it has the frame's pixels (each
// code but a clear code gives one at least), then skips the rest of that
// sub-block and the others unread; the code width follows its count. A code
// stands for an entry of the code table, which grows by one entry of one
// more pixel with each code: the nth code after a clear code stands for n
// pixels at most, a clear code for none.
TFrameYield FrameYield(const uint8_t* file, const TGifFrame& f)
{
    const uint8_t* at = file + f.DataStart;
    const uint8_t* const end = file + f.DataEnd;
    const uint32_t minBits = *at++;
    if (minBits < 1 || minBits > 8) // refused when the frame is read
        return {};
    const uint32_t clear = 1u << minBits, stop = clear + 1;
    uint32_t bits = minBits + 1, widen = 1u << bits, running = stop + 1;
    const uint64_t area = uint64_t(f.Width) * uint64_t(f.Height);
    uint64_t pixels = area, held = 0, read = 0, coded = 0, sinceClear = 0;
    uint32_t heldBits = 0;
    size_t blockLeft = 0;
    for (bool more = true; more;) {
        while (more && heldBits < bits) {
            if (blockLeft == 0 && (at >= end || (blockLeft = *at++) == 0))
                more = false;
            else if (at >= end)
                more = false;
            else {
                held |= uint64_t(*at++) << heldBits;
                heldBits += 8, --blockLeft, ++read;
            }
        }
        if (!more)
            break;
        const uint32_t code = uint32_t(held & ((1u << bits) - 1));
        held >>= bits, heldBits -= bits;
        if (running < kGifMaxCodes && ++running > widen && bits < kGifMaxCodeBits)
            widen <<= 1, ++bits;
        if (code == clear) {
            bits = minBits + 1, widen = 1u << bits, running = stop + 1;
            sinceClear = 0;
        } else if (code != stop) {
            sinceClear = std::min<uint64_t>(sinceClear + 1, kGifMaxCodes);
            coded = std::min(coded + sinceClear, area);
            more = --pixels > 0;
        } else
            more = false;
    }
    read += std::min<uint64_t>(blockLeft, uint64_t(end - at));
    const uint64_t codes = area * kGifMostBytesPerPixel + kGifCodeOverhead;
    read = std::min(read, codes);
    return {read + (read + kGifSubBlockBytes - 1) / kGifSubBlockBytes + kGifDataOverhead, coded};
}

// The pixels of a frame's rectangle within a screen of width × height.
uint64_t AreaOnScreen(const TGifFrame& f, int32_t width, int32_t height)
{
    const int64_t x0 = std::max<int64_t>(f.Left, 0), y0 = std::max<int64_t>(f.Top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(f.Left) + f.Width, width),
                  y1 = std::min<int64_t>(int64_t(f.Top) + f.Height, height);
    return x1 > x0 && y1 > y0 ? uint64_t(x1 - x0) * uint64_t(y1 - y0) : 0;
}

// Reads a frame's descriptor and palette and skips its compressed data,
// noting where it lies.
bool ReadImage(GifFileType* gif, const TMemoryReader& reader, TGifFrame& frame)
{
    const GifImageDesc& d = gif->Image;
    if (!CanvoraSizeAllowed(d.Width, d.Height))
        return false;
    frame.Left = d.Left;
    frame.Top = d.Top;
    frame.Width = d.Width;
    frame.Height = d.Height;
    frame.Interlaced = d.Interlace;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map)
        for (int i = 0; i < map->ColorCount && i < 256; ++i) {
            const GifColorType& c = map->Colors[i];
            frame.Palette[i] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        }
    // Reading the descriptor took the code-size byte too.
    frame.DataStart = reader.Position - 1;
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) != GIF_OK)
            return false;
    frame.DataEnd = reader.Position;
    if (uint64_t(frame.DataEnd - frame.DataStart) * kGifPixelsPerByte <
        uint64_t(d.Width) * uint64_t(d.Height))
        return false;
    // The code size must suit the one-image GIF it is decompressed from.
    const uint8_t bits = reader.Data[frame.DataStart];
    return bits >= 1 && bits <= 8;
}

void ReadExtension(GifFileType* gif, int code, GifByteType* block, GraphicsControlBlock& control,
                   int32_t& repeat)
{
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        DGifExtensionToGCB(block[0], block + 1, &control);
    bool netscape = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                    std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return;
        if (netscape && block && block[0] >= 3 && block[1] == 1) {
            const int loops = block[2] | block[3] << 8;
            repeat = loops == 0 ? -1 : loops;
            netscape = false;
        }
    }
}

// Reads frames until the end or the first damage; false when there are too
// many.
bool ReadFrames(GifFileType* gif, const TMemoryReader& reader, TGifCodec& codec)
{
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (codec.Frames.size() == kGifMaxFrames)
                return false;
            if (DGifGetImageDesc(gif) != GIF_OK)
                return true;
            TGifFrame frame;
            if (!ReadImage(gif, reader, frame))
                return true;
            // A frame whose codes cannot stand for its pixels fails when it
            // is drawn: damage, which would cost its rectangle first.
            frame.Yield = FrameYield(reader.Data, frame);
            if (frame.Yield.CodedPixels < uint64_t(frame.Width) * uint64_t(frame.Height))
                return true;
            // So does one whose rows read cost many times its screen.
            const uint64_t screen = uint64_t(codec.Width) * uint64_t(codec.Height);
            if (RowsRead(frame, codec.Width, codec.Height) * uint64_t(frame.Width) >
                screen * kGifWorkPerScreenPixel + kGifFreeWorkPixels)
                return true;
            frame.Disposal = control.DisposalMode;
            frame.Delay = control.DelayTime * 10 < kGifMinDelay ? kGifDefaultDelay : control.DelayTime * 10;
            if (control.TransparentColor >= 0 && control.TransparentColor < 256)
                frame.Palette[control.TransparentColor] = 0;
            codec.Frames.push_back(std::move(frame));
            control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return true;
            ReadExtension(gif, code, block, control, codec.RepeatCount);
        }
    }
    return true;
}

} // namespace

TCodecPtr CreateGifCodec(const uint8_t* data, size_t size)
{
    if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return nullptr;
    TMemoryReader reader{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (!gif)
        return nullptr;
    auto codec = std::make_unique<TGifCodec>();
    codec->Data = data;
    codec->Width = gif->SWidth;
    codec->Height = gif->SHeight;
    codec->EncodedFormat = kCanvoraCodecGif;
    codec->AlphaType = kCanvoraAlphaUnpremul;
    const uint64_t screen = uint64_t(codec->Width) * uint64_t(codec->Height);
    try {
        if (CanvoraSizeAllowed(codec->Width, codec->Height) && uint64_t(size) * kGifPixelsPerByte >= screen &&
            !ReadFrames(gif, reader, *codec))
            codec->Frames.clear();
    } catch (...) {
        DGifCloseFile(gif, &error);
        throw;
    }
    DGifCloseFile(gif, &error);
    // Each frame gives the screen what its bytes can fill; above
    // kCanvoraFreeCanvasPixels, at most its own pixels on the screen and
    // what its codes stand for.
    const bool small = screen <= kCanvoraFreeCanvasPixels;
    uint64_t given = 0;
    for (const TGifFrame& frame : codec->Frames) {
        uint64_t pixels = frame.Yield.Bytes * kGifPixelsPerByte;
        if (!small)
            pixels =
                std::min({pixels, frame.Yield.CodedPixels, AreaOnScreen(frame, codec->Width, codec->Height)});
        given += pixels;
    }
    if (codec->Frames.empty() || given < screen)
        return nullptr;
    codec->FrameCount = int32_t(codec->Frames.size());
    return codec;
}
