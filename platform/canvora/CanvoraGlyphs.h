// Drawing shaped text on a canvas. Under a transform that only moves,
// glyphs are coverage masks rendered by FreeType at a quarter-pixel
// horizontal phase and kept in a process-wide cache bounded in bytes;
// under any other transform their outlines are filled as paths. Either way
// the text is composited in straight alpha like the other shapes, inside
// the canvas's clip.
#pragma once

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/CanvoraShaping.h"

// The glyph cache's bound: when adding a mask would take it above this many
// bytes, the cache is emptied first.
constexpr size_t kGlyphCacheBytes = 8u << 20;

void DrawTextBlob(CanvoraCanvas& canvas, const CanvoraTextBlob& blob, const CanvoraPoint& origin,
                  const CanvoraPaint& paint);

// The bytes the glyph cache holds now (for tests and benchmarks).
size_t GlyphCacheBytes();
