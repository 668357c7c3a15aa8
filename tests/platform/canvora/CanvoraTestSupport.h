// Calls libcanvora the way the program does: loaded once per test process
// through the binding and called through its entry table.
#pragma once

#include "FixtureImages.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <memory>

// The bound table; the library is loaded from the test program's folder on
// first use. Fails the calling test when it cannot be loaded.
const TCanvoraEntries& Canvora();

struct TDecoded
{
    bool Created = false; // a codec was made
    bool Decoded = false; // the frame's pixels were written
    CanvoraCodecInfo Info{};
    TPicture Picture;
};

// Creates a codec over data and decodes frame (prior frame -1).
TDecoded DecodeThroughLibrary(const TBytes& data, int32_t frame = 0);

// The output of an encoder: what the resize routine was asked for, and the
// bytes.
struct TEncodeSink
{
    TBytes Bytes;
    std::vector<int64_t> Totals;
    bool Refuse = false; // the resize routine answers nil
};

// A descriptor over picture whose resize routine grows sink.
CanvoraEncodeDesc MakeEncodeDesc(TPicture& picture, TEncodeSink& sink, uint8_t format = kCanvoraFormatBGRA);

CanvoraPixmap MakePixmap(TPicture& picture, uint8_t format = kCanvoraFormatBGRA);

// Owners of the library's objects, destroyed through the entry table.
template <class T, void (*Destroy)(T*)> struct TCanvoraDeleter
{
    void operator()(T* object) const { Destroy(object); }
};
void DestroyCanvas(CanvoraCanvas* canvas);
void DestroyPaint(CanvoraPaint* paint);
void DestroyBitmap(CanvoraBitmap* bitmap);
void DestroySampling(CanvoraSamplingOptions* sampling);
using TCanvasPtr = std::unique_ptr<CanvoraCanvas, TCanvoraDeleter<CanvoraCanvas, DestroyCanvas>>;
using TPaintPtr = std::unique_ptr<CanvoraPaint, TCanvoraDeleter<CanvoraPaint, DestroyPaint>>;
using TBitmapPtr = std::unique_ptr<CanvoraBitmap, TCanvoraDeleter<CanvoraBitmap, DestroyBitmap>>;
using TSamplingPtr =
    std::unique_ptr<CanvoraSamplingOptions, TCanvoraDeleter<CanvoraSamplingOptions, DestroySampling>>;

TCanvasPtr MakeCanvas(TPicture& picture, uint8_t format = kCanvoraFormatBGRA);
// A paint with colour, style and anti-aliasing set.
TPaintPtr MakePaint(uint32_t colour, uint8_t style = 0, bool antiAlias = false);

// A picture of one colour.
TPicture Filled(int32_t width, int32_t height, uint32_t colour);
