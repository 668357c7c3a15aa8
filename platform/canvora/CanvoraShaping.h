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
// keyed by the font's id, the options and the text, up to
// kShapeCacheBytes; when full it is emptied in one sweep.
constexpr size_t kShapeCacheBytes = 256u << 10;

struct CanvoraShaper
{
    CanvoraShaper();
    ~CanvoraShaper();
    CanvoraShaper(const CanvoraShaper&) = delete;
    CanvoraShaper& operator=(const CanvoraShaper&) = delete;

    hb_buffer_t* Buffer = nullptr; // reused from call to call
    std::unordered_map<std::string, std::shared_ptr<const CanvoraTextBlob>> Shaped;
    size_t ShapedBytes = 0;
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
