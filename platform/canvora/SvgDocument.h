// SVG documents over librsvg. A document is parsed from memory with no base
// address, so it never reads anything outside its own bytes: references to
// files or network addresses are left out of the picture (only data: URLs
// inside the document are used). A document from outside the program is
// parsed and drawn only by the picture sandbox (SandboxDocument.h); the
// program's own is parsed and drawn here.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

#include <librsvg/rsvg.h>

#include <cstdint>
#include <memory>

class TSandboxDocument;

struct CanvoraSVGDOM
{
    CanvoraSVGDOM();
    ~CanvoraSVGDOM();
    CanvoraSVGDOM(const CanvoraSVGDOM&) = delete;
    CanvoraSVGDOM& operator=(const CanvoraSVGDOM&) = delete;

    // The document parsed here (the program's own), or nil.
    RsvgHandle* Handle = nullptr;
    // The document the sandbox holds (one from outside), or nil.
    std::unique_ptr<TSandboxDocument> Sandboxed;
    // The viewport the document is drawn into, at (0, 0).
    CanvoraSize ContainerSize{};
};

// Whether a document of that intrinsic size may be drawn at it: its callers
// make a picture of that size, held to the limits of a decoded one. A
// document without a size is drawn at the size its caller chooses.
bool SvgSizeAllowed(CanvoraSize size);

// Nil for empty or malformed input, or one whose intrinsic size is not
// allowed. The container size is the document's
// width and height in pixels (96 dots per inch), else its viewBox size,
// else 0 × 0.
CanvoraSVGDOM* CreateSvgDocument(const void* data, size_t size);

// Draws the document into its viewport (0, 0, container size) under the
// canvas's transform and clip, blended "over" the pixels.
void RenderSvgDocument(const CanvoraSVGDOM& dom, CanvoraCanvas& canvas);

// As CreateSvgDocument, parsed here whatever its origin: the sandbox's own.
CanvoraSVGDOM* CreateLocalSvgDocument(const void* data, size_t size);
