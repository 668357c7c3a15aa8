// The library's plain objects: paints, paths and bitmaps hold their settings
// for the drawing entries; data blobs own a copy of their bytes; surface
// properties hold the canvas text settings.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

#include <vector>

struct CanvoraPaint
{
    uint32_t Color = 0xFF000000u;
    uint8_t Style = 0; // 0 fill, 1 stroke
    float StrokeWidth = 0.0f;
    uint8_t StrokeCap = 0;
    uint8_t StrokeJoin = 0;
    float StrokeMiter = 4.0f;
    uint8_t AntiAlias = 0;
};

struct CanvoraPath
{
    std::vector<CanvoraPoint> Points;
    bool Closed = false;
};

// Refers to the caller's pixels; the caller keeps them while it lives.
struct CanvoraBitmap
{
    CanvoraPixmap Pixmap;
};

struct CanvoraData
{
    std::vector<uint8_t> Bytes;
};

struct CanvoraSurfaceProps
{
    uint32_t Flags = 0;
    uint8_t PixelGeometry = 0;
};
