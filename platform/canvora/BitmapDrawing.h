// Drawing bitmaps on a canvas: a source rectangle scaled into a destination
// rectangle through a sampling object, and nine-patch drawing.
#pragma once

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/PixelScaler.h"

// Scales src (bitmap pixels) into dst (user coordinates) and draws it over
// the canvas. A nil sampling object samples the nearest pixel; strict keeps
// filters from reading pixels outside src. The paint's alpha fades the
// bitmap and its anti-aliasing smooths the edges of dst.
void DrawBitmapRect(CanvoraCanvas& canvas, const CanvoraBitmap& bitmap, const CanvoraRect& src,
                    const CanvoraRect& dst, const CanvoraSamplingOptions* sampling, const CanvoraPaint* paint,
                    bool strict);

// Draws the bitmap in nine parts cut by the centre rectangle: corners keep
// their size, edges stretch along themselves, the centre both ways. When dst
// is smaller than the fixed parts of an axis they shrink in proportion and
// the centre vanishes. Filter chooses linear over nearest sampling.
void DrawBitmapNine(CanvoraCanvas& canvas, const CanvoraBitmap& bitmap, const CanvoraIRect& centre,
                    const CanvoraRect& dst, bool filter, const CanvoraPaint* paint);
