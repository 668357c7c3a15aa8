// Shaping UTF-8 text into a text blob: the text is split into runs by bidi
// level (fribidi), script and font coverage (faces that lack a character
// are replaced by a fallback face from fontconfig), each run is shaped by
// HarfBuzz, and the runs are laid out left to right in visual order on one
// line.
#pragma once

#include "platform/canvora/CanvoraText.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct TBlobRun
{
    const CanvoraFont* Font = nullptr; // the caller's font or one of its fallbacks
    std::vector<uint16_t> Glyphs;
    std::vector<CanvoraPoint> Positions;
    std::vector<uint32_t> Clusters; // byte offsets into the whole text
};

struct CanvoraTextBlob
{
    std::vector<TBlobRun> Runs;
    size_t Next = 0; // the iterator
    float Advance = 0.0f;
};

// A shaper keeps the texts it shaped last (laid out at the origin 0, 0),
// keyed by the font's id, the options and the text. Shapings of up to
// kShapeCacheBytes each (key and glyph arrays) share kShapeCacheBytes; when
// a new one would take them above it they are emptied in one sweep. A
// larger one (a long pasted line: the 262,144 letters a single-line edit
// keeps take 256 KiB of key and 3.5 MiB of glyphs, 14 bytes a glyph) goes
// to one of kLongShapings slots of its own instead, replacing the one used
// least recently, and leaves the small ones in place: a paint that draws
// and measures the same long line shapes it once, not on every paint. Up to
// kLongShapingBytes each, enough for that line at four bytes a character
// and more than three glyphs a character; a larger one is not kept. So a
// shaper holds at most kShapeCacheBytes + kLongShapings × kLongShapingBytes
// (32.25 MiB), and only a font that shaped long texts holds more than the
// first.
constexpr size_t kShapeCacheBytes = 256u << 10;
constexpr size_t kLongShapings = 2;
constexpr size_t kLongShapingBytes = 16u << 20;

// One long shaping kept by a shaper.
struct TLongShaping
{
    std::string Key;
    std::shared_ptr<const CanvoraTextBlob> Blob;
    uint64_t Used = 0; // the shaper's look-up count at its last use
};

struct CanvoraShaper
{
    CanvoraShaper();
    ~CanvoraShaper();
    CanvoraShaper(const CanvoraShaper&) = delete;
    CanvoraShaper& operator=(const CanvoraShaper&) = delete;

    hb_buffer_t* Buffer = nullptr; // reused from call to call
    std::unordered_map<std::string, std::shared_ptr<const CanvoraTextBlob>> Shaped;
    size_t ShapedBytes = 0;
    TLongShaping Long[kLongShapings];
    uint64_t LookUps = 0;
    // How many texts ShapeText shaped with this shaper (for tests).
    uint64_t Shapings = 0;
};

// ShapeText through the shaper's cache.
std::unique_ptr<CanvoraTextBlob> ShapeTextCached(CanvoraShaper& shaper, const char* utf8, size_t size,
                                                 const CanvoraPoint& origin, const CanvoraFont& font,
                                                 bool leftToRight, bool bidi);

// Shapes the text with its first baseline at origin.Y − top of the font's
// metrics (the line's top at the origin); the first glyph starts at
// origin.X. bidi off lays the text out as one left-to-right paragraph
// without reordering.
std::unique_ptr<CanvoraTextBlob> ShapeText(CanvoraShaper& shaper, const char* utf8, size_t size,
                                           const CanvoraPoint& origin, const CanvoraFont& font,
                                           bool leftToRight, bool bidi);
