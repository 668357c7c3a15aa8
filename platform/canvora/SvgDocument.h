// SVG documents over librsvg. A document is parsed from memory with no base
// address, so it never reads anything outside its own bytes: references to
// files or network addresses are left out of the picture (only data: URLs
// inside the document are used). Before a document is drawn at a size, it
// passes its trial at that size (PictureTrial.h; the device box of its
// viewport, each side rounded up to a multiple of kSvgTrialSideStep): one
// refused there, or too large to draw, is not drawn.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

#include <librsvg/rsvg.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

constexpr uint32_t kSvgTrialSideStep = 64;

struct CanvoraSVGDOM
{
    explicit CanvoraSVGDOM(RsvgHandle* handle) : Handle(handle) {}
    ~CanvoraSVGDOM();
    CanvoraSVGDOM(const CanvoraSVGDOM&) = delete;
    CanvoraSVGDOM& operator=(const CanvoraSVGDOM&) = delete;

    RsvgHandle* Handle;
    // The viewport the document is drawn into, at (0, 0).
    CanvoraSize ContainerSize{};
    // The document's bytes, for its trials; empty for the program's own.
    std::string Bytes;
    // Whether it passed its trial at each trial size.
    mutable std::mutex TrialsLock;
    mutable std::map<std::pair<uint32_t, uint32_t>, bool> Trials;
};

// Nil for empty or malformed input. The container size is the document's
// width and height in pixels (96 dots per inch), else its viewBox size,
// else 0 × 0.
CanvoraSVGDOM* CreateSvgDocument(const void* data, size_t size);

// Draws the document into its viewport (0, 0, container size) under the
// canvas's transform and clip, blended "over" the pixels.
void RenderSvgDocument(const CanvoraSVGDOM& dom, CanvoraCanvas& canvas);
