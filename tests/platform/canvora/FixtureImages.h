// Test pictures and their encodings, made by Debian's image libraries (not
// by libcanvora), so that the library's decoders and encoders are checked
// against independent code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

// A picture of B, G, R, A bytes with straight alpha.
struct TPicture
{
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels;

    uint32_t At(int32_t x, int32_t y) const; // 0xAARRGGBB
    void Set(int32_t x, int32_t y, uint32_t colour);
};

// Varied colours; with alpha, the pixels carry alpha 0, 255 and values
// between (and colours under alpha 0).
TPicture MakePattern(int32_t width, int32_t height, bool alpha);
// A smooth gradient for lossy codecs.
TPicture MakeGradient(int32_t width, int32_t height);

TBytes EncodePngFixture(const TPicture& picture);
// Appends one PNG chunk (length, type, body, check sum) to png.
void AppendPngChunk(TBytes& png, const char* type, const TBytes& body);
// A PNG built chunk by chunk: the signature, IHDR of the given fields, the
// chunks of before, one IDAT of rows (each led by its filter byte), IEND.
struct TPngChunkSpec
{
    std::string Type;
    TBytes Body;
};
TBytes BuildPngFixture(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const TBytes& rows,
                       const std::vector<TPngChunkSpec>& before = {});
// A valid 8-bit PNG of zero samples (black, transparent with alpha), its
// rows deflated at zlib's best as they are made: tens of kilobytes for
// 8192 × 8192.
TBytes BuildBlankPngFixture(uint32_t width, uint32_t height, uint8_t colourType);
// 4:4:4 sampling; progressive scans when asked, with scanPerCoefficient
// one scan for the DC coefficients and one per AC coefficient and component
// (190 for colour).
TBytes EncodeJpegFixture(const TPicture& picture, int quality, bool progressive = false,
                         bool scanPerCoefficient = false);
// Colour layouts of EncodeJpegCodingFixture: 4:4:4, 4:2:0 and grey.
enum class TJpegLayout {
    jlFull,
    jlSubsampled,
    jlGrey,
};
// Arithmetic- or Huffman-coded, progressive (libjpeg's simple progression)
// or sequential, in the layout.
TBytes EncodeJpegCodingFixture(const TPicture& picture, bool arithmetic, bool progressive,
                               TJpegLayout layout);
// The JPEG with its frame header (any of the Huffman- and arithmetic-coded
// ones) claiming another size, its data unchanged.
TBytes WithJpegFrameSize(TBytes jpeg, uint16_t width, uint16_t height);
TBytes EncodeWebpLosslessFixture(const TPicture& picture);
// A lossless WebP of opaque black written by hand: no transform and a code
// of one symbol for each of its five alphabets, so that its pixels take no
// bits at all (a few dozen bytes whatever the size).
TBytes SolidWebpLosslessFixture(uint32_t width, uint32_t height);
// Lossy, at libwebp's default settings of that quality.
TBytes EncodeWebpLossyFixture(const TPicture& picture, float quality);
// Two frames of 40 ms and 70 ms.
TBytes EncodeWebpAnimationFixture(const TPicture& first, const TPicture& second, bool lossless = true);
// Opaque 24-bit BMP through GdkPixbuf's saver.
TBytes EncodeBmpFixture(const TPicture& picture);
// An 8-bit run-length BMP (bottom row first) of width × height whose
// palette is black (0), red (1) and blue (2), with the given run-length data.
TBytes BuildRleBmpFixture(int32_t width, int32_t height, const TBytes& runs);
// An icon whose entries are the pictures, in order, through GdkPixbuf's saver.
TBytes EncodeIcoFixture(const std::vector<TPicture>& entries);
// A 16 × 16 icon (one 32-bit entry) whose entry header claims colours
// palette colours.
TBytes IconWithColoursFixture(uint32_t colours);
// Black and white only: pixels brighter than grey become white.
TBytes EncodeWbmpFixture(const TPicture& picture);
// Empty when this system's libavif has no encoder.
TBytes EncodeAvifLosslessFixture(const TPicture& picture);
TBytes EncodeJxlLosslessFixture(const TPicture& picture);
// The whole output of a libjxl encoder whose input is closed; empty on
// failure.
struct JxlEncoderStruct;
TBytes JxlEncoderOutputFixture(JxlEncoderStruct* encoder);
// At the given effort of libjxl's encoder (1, the fastest, .. 9; 0 for its
// default).
TBytes EncodeJxlLosslessAtEffortFixture(const TPicture& picture, int effort);
// Lossy (VarDCT at distance 1), with alpha, at the given effort.
TBytes EncodeJxlLossyFixture(const TPicture& picture, int effort);

// A GIF frame: its rectangle, its palette indexes (row by row), disposal
// (giflib's DISPOSE_* code), delay in hundredths of a second.
struct TGifFrameSpec
{
    int Left, Top, Width, Height;
    std::vector<uint8_t> Indexes;
    int Disposal;
    int Delay;
};
// Palette colours are 0xRRGGBB; transparentIndex applies to every frame.
TBytes EncodeGifFixture(int width, int height, const std::vector<uint32_t>& palette, int transparentIndex,
                        const std::vector<TGifFrameSpec>& frames);

// Pictures whose header declares more than their data can give, and their
// valid twins.
// A GIF of a screen of width × height with ten frames of frameSide ×
// frameSide of one colour, made by giflib's encoder, each of whose data then
// runs on for padding bytes (sub-blocks of zeros) after its end code.
TBytes PaddedGifFixture(uint16_t width, uint16_t height, int frameSide, size_t padding);
// An animated WebP of a canvas of width × height whose one frame is a
// lossless 1 × 1 picture at its top left, its image chunk zero-padded to
// imageBytes when it is shorter.
TBytes WebpAnimationOfOnePixelFixture(uint32_t width, uint32_t height, size_t imageBytes = 0);
// A GIF of a width × height screen whose one frame is frameWidth × 1, its
// data clears clear codes and then literal codes of its pixels.
TBytes GifOfClearCodesFixture(uint16_t width, uint16_t height, uint16_t frameWidth, size_t clears);
// A still WebP of width × height in the extended form, its image followed
// by a metadata chunk of bytes bytes.
TBytes WebpWithMetadataFixture(const TBytes& webp, uint32_t width, uint32_t height, size_t bytes);
// A lossy WebP of 16 × 16 whose frame header then claims width × height.
TBytes LossyWebpClaimingFixture(uint16_t width, uint16_t height);
// The AVIF with its image spatial extents box claiming width × height;
// empty when it has none.
TBytes AvifClaimingFixture(TBytes avif, uint32_t width, uint32_t height);

// A Skottie (Lottie JSON) animation of 80 × 4 pixels: a one-pixel red bar,
// full height, whose left edge stands at x = frame for frames 0 to 60 (and
// at 60 after), with the given in point, out point and frame rate.
std::string LottieBarFixture(double in, double out, double fps);

// A side × side Skottie document of fps frames a second and 60 frames: levels
// precompositions nested at 90 % opacity, each holding a full-size blue
// square at 50 %. rlottie draws every level into a layer of the full size
// and blends it: about 65 ms a frame at 1024 × 1024 for three levels, and
// 2 s at 4096 × 4096 for four.
std::string NestedSquaresFixture(int side, int levels, int fps);

// Independent decoders for the encoders' output.
bool DecodePngIndependently(const TBytes& png, TPicture& picture);
bool DecodeJpegIndependently(const TBytes& jpeg, TPicture& picture);
bool DecodeWebpIndependently(const TBytes& webp, TPicture& picture);

// Pictures whose decoders' own buffers would exceed what they hold.
// An animated WebP of a side × side canvas whose one frame header (ANMF)
// says side × side while its lossless image is 1 × 1, the image chunk
// zero-padded to imageBytes.
TBytes WebpFrameClaimingCanvasFixture(uint32_t side, size_t imageBytes);
// A GIF of a screenWidth × screenHeight screen whose one frame of
// frameSide × frameSide at the top left is all of index 1, coded by
// giflib's encoder row by row (interlaced when asked).
TBytes GifOfOneColourFrameFixture(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameSide,
                                  bool interlaced);
// As EncodeGifFixture, on a screen large enough for every frame while
// encoding, then declaring width × height (frames may extend past it), the
// frames interlaced when asked.
TBytes EncodeGifPastScreenFixture(int width, int height, const std::vector<uint32_t>& palette,
                                  int transparentIndex, const std::vector<TGifFrameSpec>& frames,
                                  bool interlaced);
// A 1 × 1 grey PNG whose image data are led by count compressed text
// chunks, zTXt and iTXt in turn, each inflating to textBytes.
TBytes PngWithCompressedTextFixture(int count, size_t textBytes);
// An icon whose one entry is the PNG.
TBytes IcoOfPngFixture(const TBytes& png, uint8_t side);
