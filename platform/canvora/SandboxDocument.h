// An SVG document from outside the program, parsed and drawn only by a
// worker of the picture sandbox (PictureTrial.h): the worker answers its
// container size, and draws it at the size and container size this process
// draws it (the device box of its viewport under the canvas's transform,
// cut to the canvas's clip) into pixels this process composites. The last
// drawing is kept, so that a document drawn again at the same place is not
// asked for again; a drawing refused by its limits is kept refused by the
// document's SHA-256 and the drawing's size. A session the sandbox ended is
// started afresh with the next drawing. Any thread; one at a time.
#pragma once

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/PictureSession.h"

#include <cairo.h>

#include <array>
#include <mutex>
#include <string>

struct CanvoraSVGDOM;

class TSandboxDocument
{
public:
    TSandboxDocument(const void* data, size_t size);
    ~TSandboxDocument();
    TSandboxDocument(const TSandboxDocument&) = delete;
    TSandboxDocument& operator=(const TSandboxDocument&) = delete;

    // Opens the session; answers the document's container size in size,
    // false when the sandbox refused the document.
    bool Open(CanvoraSize& size);
    // Draws the document into its viewport (0, 0, size) under the canvas's
    // transform and clip.
    void Render(CanvoraSize size, CanvoraCanvas& canvas);

private:
    // The drawing asked for: its device box and what the worker is told.
    struct TDrawing
    {
        TDeviceRect Box;
        std::array<double, 8> Numbers{}; // the matrix moved to the box, the container size
        bool operator==(const TDrawing& other) const
        {
            return Box.Left == other.Box.Left && Box.Top == other.Box.Top && Box.Right == other.Box.Right &&
                   Box.Bottom == other.Box.Bottom && Numbers == other.Numbers;
        }
    };
    bool Draw(const TDrawing& drawing);
    std::string RefusalKey(const TDrawing& drawing) const;

    std::mutex lock_;
    std::string bytes_, digest_;
    TPictureSession session_;
    TDrawing drawn_{};
    cairo_surface_t* picture_ = nullptr;
};

// A document of the sandbox; nil when it refused it.
CanvoraSVGDOM* CreateSandboxDocument(const void* data, size_t size);
