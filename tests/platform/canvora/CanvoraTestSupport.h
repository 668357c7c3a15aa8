// Calls libcanvora the way the program does: loaded once per test process
// through the binding and called through its entry table.
#pragma once

#include "FixtureImages.h"
#include "ui/framework/CanvoraLibrary.h"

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
