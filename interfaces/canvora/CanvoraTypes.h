// The types of the drawing library's C interface without its entry points:
// the limits and codes, the opaque objects and the records, laid out as the
// library passes them. A header that only holds or passes drawing objects
// includes this one; code that calls the library includes CanvoraLibrary.h
// (the binding) or CanvoraApi.h, whose first comment states the contract.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Limits and codes

constexpr int32_t kCanvoraMaxSide = 32767;
constexpr uint64_t kCanvoraMaxPixelBytes = 256ull << 20;

constexpr uint8_t kCanvoraFormatOpaque = 0;
constexpr uint8_t kCanvoraFormatBGRA = 2;

// Codec ids, as reported in CanvoraCodecInfo.EncodedFormat.
constexpr int32_t kCanvoraCodecBmp = 0;
constexpr int32_t kCanvoraCodecGif = 1;
constexpr int32_t kCanvoraCodecIco = 2;
constexpr int32_t kCanvoraCodecJpeg = 3;
constexpr int32_t kCanvoraCodecPng = 4;
constexpr int32_t kCanvoraCodecWbmp = 5;
constexpr int32_t kCanvoraCodecWebp = 6;
constexpr int32_t kCanvoraCodecAvif = 12;
constexpr int32_t kCanvoraCodecJxl = 13;

// Alpha types of CanvoraCodecInfo and CanvoraFrameInfo.
constexpr uint8_t kCanvoraAlphaOpaque = 1;
constexpr uint8_t kCanvoraAlphaUnpremul = 3;

// ---------------------------------------------------------------------------
// Opaque objects

struct CanvoraCodec;
struct CanvoraPath;
struct CanvoraPaint;
struct CanvoraCanvas;
struct CanvoraBitmap;
struct CanvoraTypeface;
struct CanvoraFont;
struct CanvoraTextBlob;
struct CanvoraShaper;
struct CanvoraSamplingOptions;
struct CanvoraSVGDOM;
struct CanvoraSkottieAnimation;
struct CanvoraData;
struct CanvoraMaskFilter;
struct CanvoraImageFilter;
struct CanvoraSurfaceProps;

// ---------------------------------------------------------------------------
// Records

struct CanvoraPoint
{
    float X;
    float Y;
};

struct CanvoraSize
{
    float Width;
    float Height;
};

struct CanvoraRect
{
    float Left;
    float Top;
    float Right;
    float Bottom;
};

// The nine-patch centre rectangle.
struct CanvoraIRect
{
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};

struct CanvoraPixmap
{
    void* Pixels;
    int32_t Width;
    int32_t Height;
    uint8_t Format;
};

struct CanvoraFontStyle
{
    int32_t Weight; // 100..900, 400 regular, 700 bold
    int32_t Width;  // 1..9, 5 normal
    uint8_t Slant;  // 0 upright, 1 italic, 2 oblique
};

#pragma pack(push, 1)

struct CanvoraCodecInfo
{
    uint8_t AlphaType;     // 0: kCanvoraAlphaOpaque or kCanvoraAlphaUnpremul
    int32_t Width;         // 1
    int32_t Height;        // 5
    int32_t FrameCount;    // 9
    int32_t RepeatCount;   // 13: -1 forever, 0 once
    int32_t EncodedFormat; // 17: one of the codec ids
    uint8_t Reserved[11];  // 21
};

struct CanvoraEncodeDesc;
// Grows the output to Size bytes in all and answers the address of its first
// byte (the encoder writes there), or nil when it cannot.
typedef void* (*CanvoraResizeProc)(CanvoraEncodeDesc* desc, int64_t size);

struct CanvoraEncodeDesc
{
    void* Pixels;             // 0
    int32_t Width;            // 8
    int32_t Height;           // 12
    uint8_t Format;           // 16
    CanvoraResizeProc Resize; // 17
    uint8_t Unused[7];        // 25
    void* Stream;             // 32: the caller's, for its resize routine
};

// One run of glyphs of a text blob, as CanvoraTextBlobIterNext fills it.
struct CanvoraTextRun
{
    CanvoraFont* Font;             // 0
    int32_t GlyphCount;            // 8
    const uint16_t* Glyphs;        // 12
    const CanvoraPoint* Positions; // 20
    const uint32_t* Clusters;      // 28: byte offsets into the UTF-8 text
};

#pragma pack(pop)

struct CanvoraFrameInfo
{
    int32_t RequiredFrame; // 0: the frame this one is drawn over, -1 none
    int32_t Duration;      // 4: milliseconds
    uint8_t FullyReceived; // 8
    uint8_t AlphaType;     // 9
    uint8_t Disposal;      // 10: 0 keep, 1 background, 2 previous
    uint8_t Blend;         // 11: 0 over, 1 source
    int32_t Reserved;      // 12
};

// Font metrics in pixels, y growing downwards with the baseline at 0.
struct CanvoraFontMetrics
{
    float Flags;
    float Top;
    float Ascent;
    float Descent;
    float Bottom;
    float Leading;
    float AvgCharWidth;
    float MaxCharWidth;
    float XMin;
    float XMax;
    float XHeight;
    float CapHeight;
    float UnderlineThickness;
    float UnderlinePosition;
    float StrikeoutThickness;
    float StrikeoutPosition;
};

static_assert(sizeof(CanvoraCodecInfo) == 32);
static_assert(offsetof(CanvoraCodecInfo, Width) == 1);
static_assert(offsetof(CanvoraCodecInfo, Height) == 5);
static_assert(offsetof(CanvoraCodecInfo, FrameCount) == 9);
static_assert(sizeof(CanvoraFrameInfo) == 16);
static_assert(offsetof(CanvoraFrameInfo, Duration) == 4);
static_assert(sizeof(CanvoraEncodeDesc) == 40);
static_assert(offsetof(CanvoraEncodeDesc, Width) == 8);
static_assert(offsetof(CanvoraEncodeDesc, Height) == 12);
static_assert(offsetof(CanvoraEncodeDesc, Format) == 16);
static_assert(offsetof(CanvoraEncodeDesc, Resize) == 17);
static_assert(offsetof(CanvoraEncodeDesc, Stream) == 32);
static_assert(sizeof(CanvoraFontMetrics) == 64);
static_assert(offsetof(CanvoraFontMetrics, Top) == 4);
static_assert(offsetof(CanvoraFontMetrics, Ascent) == 8);
static_assert(offsetof(CanvoraFontMetrics, Descent) == 12);
static_assert(offsetof(CanvoraFontMetrics, Bottom) == 16);
static_assert(offsetof(CanvoraFontMetrics, UnderlineThickness) == 48);
static_assert(offsetof(CanvoraFontMetrics, UnderlinePosition) == 52);
static_assert(offsetof(CanvoraFontMetrics, StrikeoutThickness) == 56);
static_assert(offsetof(CanvoraFontMetrics, StrikeoutPosition) == 60);
static_assert(sizeof(CanvoraTextRun) == 36);
static_assert(offsetof(CanvoraTextRun, GlyphCount) == 8);
static_assert(offsetof(CanvoraTextRun, Glyphs) == 12);
static_assert(offsetof(CanvoraTextRun, Positions) == 20);
static_assert(offsetof(CanvoraTextRun, Clusters) == 28);
static_assert(sizeof(CanvoraPoint) == 8 && sizeof(CanvoraRect) == 16 && sizeof(CanvoraIRect) == 16);
