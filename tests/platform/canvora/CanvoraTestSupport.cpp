/*
 * Binds the tests to the loaded library and wraps its entries in helpers that build pictures,
 * canvases, paints and encoder descriptors. Helpers that call the library go through Canvora(), so
 * the first call loads it and later ones reuse the same table. Decoding copies its results into a
 * TDecoded and destroys the codec before returning, while canvases and paints come back in owning
 * pointers whose deleters use the table again. Pixmaps and encoder descriptors only borrow the
 * caller's picture and sink, which must outlive them.
 */
#include "CanvoraTestSupport.h"

#include "base/io/PathUtil.h"

#include <gtest/gtest.h>

const TCanvoraEntries& Canvora()
{
    // The static makes one load attempt per process; its result is kept, so after a failure each
    // later call reports it again.
    static const bool loaded = LoadCanvoraLibrary(GetExeDir(), true);
    EXPECT_TRUE(loaded) << "libcanvora.so did not load from the test program's folder";
    return CanvoraEntries;
}

TDecoded DecodeThroughLibrary(const TBytes& data, int32_t frame)
{
    const TCanvoraEntries& c = Canvora();
    TDecoded result;
    CanvoraCodec* codec = c.CanvoraCodecCreate(data.data(), data.size());
    if (!codec)
        return result;
    result.Created = true;
    c.CanvoraCodecGetInfo(codec, &result.Info);
    result.Picture.Width = result.Info.Width;
    result.Picture.Height = result.Info.Height;
    // Widening to size_t before multiplying keeps large sizes from overflowing int32_t.
    result.Picture.Pixels.assign(size_t(result.Info.Width) * size_t(result.Info.Height) * 4, 0);
    result.Decoded = c.CanvoraCodecGetPixels(codec, result.Picture.Pixels.data(), 0, frame, -1) != 0;
    c.CanvoraCodecDestroy(codec);
    return result;
}

namespace {

void* GrowSink(CanvoraEncodeDesc* desc, int64_t size)
{
    auto* sink = static_cast<TEncodeSink*>(desc->Stream);
    // Recorded before the refusal, so a refused request still shows in Totals.
    sink->Totals.push_back(size);
    if (sink->Refuse)
        return nullptr;
    // size is the whole length wanted, not an increment. Growing may move the buffer, so pointers
    // from earlier calls go stale.
    sink->Bytes.resize(size_t(size));
    return sink->Bytes.data();
}

} // namespace

CanvoraEncodeDesc MakeEncodeDesc(TPicture& picture, TEncodeSink& sink, uint8_t format)
{
    CanvoraEncodeDesc desc{};
    desc.Pixels = picture.Pixels.data();
    desc.Width = picture.Width;
    desc.Height = picture.Height;
    desc.Format = format;
    desc.Resize = GrowSink;
    desc.Stream = &sink;
    return desc;
}

CanvoraPixmap MakePixmap(TPicture& picture, uint8_t format)
{
    return CanvoraPixmap{picture.Pixels.data(), picture.Width, picture.Height, format};
}

void DestroyCanvas(CanvoraCanvas* canvas)
{
    Canvora().CanvoraCanvasDestroy(canvas);
}

void DestroyPaint(CanvoraPaint* paint)
{
    Canvora().CanvoraPaintDestroy(paint);
}

void DestroyBitmap(CanvoraBitmap* bitmap)
{
    Canvora().CanvoraBitmapDestroy(bitmap);
}

void DestroySampling(CanvoraSamplingOptions* sampling)
{
    Canvora().CanvoraSamplingOptionsDestroy(sampling);
}

TCanvasPtr MakeCanvas(TPicture& picture, uint8_t format)
{
    const CanvoraPixmap pixmap = MakePixmap(picture, format);
    return TCanvasPtr(Canvora().CanvoraCanvasCreate(&pixmap, nullptr));
}

TPaintPtr MakePaint(uint32_t colour, uint8_t style, bool antiAlias)
{
    const TCanvoraEntries& c = Canvora();
    TPaintPtr paint(c.CanvoraPaintCreate());
    c.CanvoraPaintSetColor(paint.get(), colour);
    c.CanvoraPaintSetStyle(paint.get(), style);
    c.CanvoraPaintSetAntiAlias(paint.get(), antiAlias ? 1 : 0);
    return paint;
}

TPicture Filled(int32_t width, int32_t height, uint32_t colour)
{
    TPicture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.Set(x, y, colour);
    return p;
}
