// libcanvora beside GdkPixbuf on the same data: decoding 1024² PNG, JPEG and
// WebP and a 40-frame GIF, PNG encoding of a 1 MP picture and 1024² → 256²
// scaling. Each pair prints the time ratio ours / GdkPixbuf at the end.
#include "BenchHeldBytes.h"
#include "CanvoraBenchMain.h"
#include "FixtureImages.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>

namespace {

// A photograph-like picture: smooth gradients with a little noise.
TPicture Photo(int32_t width, int32_t height, bool alpha)
{
    TPicture p = MakeGradient(width, height);
    uint32_t state = 1;
    for (size_t i = 0; i < p.Pixels.size(); ++i) {
        // The fixed seed and unsigned wrap-around give the same noise on each run. The state also
        // steps on alpha bytes, and its top three bits add 0 to 7 to a colour byte; the minimum
        // stops a bright one from wrapping, so 252 + 7 gives 255, not 3.
        state = state * 1664525u + 1013904223u;
        // Every fourth byte is alpha. With alpha on it rises along the row: at width 1024, column
        // 0 gets 128 and column 1023 gets 128 + 1023 * 127 / 1024 = 254, so no pixel is fully
        // opaque or fully clear.
        if (i % 4 == 3)
            p.Pixels[i] = alpha ? uint8_t(128 + (i / 4 % uint32_t(width)) * 127 / uint32_t(width)) : 255;
        else
            p.Pixels[i] = uint8_t(std::min(255, int(p.Pixels[i]) + int(state >> 29)));
    }
    return p;
}

struct TInputs
{
    TBytes Png, Jpeg, Webp, Gif;
    TPicture Picture;
};

// Built once, on the first call, and shared read-only afterwards. The benchmarks call it before
// their timed loops, so encoding the fixtures is not measured.
const TInputs& Inputs()
{
    static const TInputs inputs = [] {
        TInputs in;
        in.Picture = Photo(1024, 1024, true);
        in.Png = EncodePngFixture(in.Picture);
        in.Jpeg = EncodeJpegFixture(Photo(1024, 1024, false), 90);
        in.Webp = EncodeWebpLosslessFixture(in.Picture);
        // 40 frames of 256 × 256, each a moving block over the last.
        std::vector<TGifFrameSpec> frames;
        for (int f = 0; f < 40; ++f) {
            TGifFrameSpec spec{0, 0, 256, 256, std::vector<uint8_t>(256 * 256), DISPOSE_DO_NOT, 4};
            // Diagonal stripes that shift by 7 per frame: pixel (3, 2) of frame 1 has index 3 + 2
            // + 7 = 12. The remainder keeps indexes within 0 to 254, so 255, handed to
            // EncodeGifFixture on its own below, does not occur in a frame.
            for (size_t i = 0; i < spec.Indexes.size(); ++i)
                spec.Indexes[i] = uint8_t((i % 256 + i / 256 + size_t(f) * 7) % 255);
            frames.push_back(std::move(spec));
        }
        std::vector<uint32_t> palette;
        // Packs three bytes per entry: 100 gives 0x64, 255 - 100 = 0x9B and 300 & 0xFF = 0x2C, so
        // 0x649B2C. The mask keeps the lowest byte from spilling into the one above.
        for (uint32_t i = 0; i < 256; ++i)
            palette.push_back(i << 16 | (255 - i) << 8 | (i * 3 & 0xFF));
        in.Gif = EncodeGifFixture(256, 256, palette, 255, frames);
        return in;
    }();
    return inputs;
}

const TCanvoraEntries& C()
{
    return CanvoraEntries;
}

void ReportHeap(benchmark::State& state, double before, double holding)
{
    state.counters["heap_MB"] = (holding - before) / 1048576.0;
}

void OursDecode(benchmark::State& state, const TBytes& bytes)
{
    std::vector<uint8_t> pixels;
    // Taken after the encoded input exists, so the input does not count as decoding memory.
    const double before = double(MallocHeldBytes());
    double holding = before;
    for (auto _ : state) {
        CanvoraCodec* codec = C().CanvoraCodecCreate(bytes.data(), bytes.size());
        CanvoraCodecInfo info;
        C().CanvoraCodecGetInfo(codec, &info);
        const int32_t frames = info.FrameCount;
        pixels.resize(size_t(info.Width) * size_t(info.Height) * 4);
        // Frames go in order into one buffer, which still holds frame f - 1 when frame f is
        // decoded; the last argument carries that number, -1 for the first frame.
        for (int32_t f = 0; f < frames; ++f)
            if (!C().CanvoraCodecGetPixels(codec, pixels.data(), 0, f, f - 1))
                state.SkipWithError("decoding failed");
        // Sampled before the codec is destroyed, while it and the pixel buffer are both held.
        holding = double(MallocHeldBytes());
        C().CanvoraCodecDestroy(codec);
        benchmark::DoNotOptimize(pixels.data());
        pixels = {};
    }
    ReportHeap(state, before, holding);
}

void PixbufDecode(benchmark::State& state, const TBytes& bytes, bool animation)
{
    const double before = double(MallocHeldBytes());
    double holding = before;
    for (auto _ : state) {
        // The whole input goes in with one write, and close ends it before a result is asked for.
        // The pixbuf or animation is borrowed from the loader, so it gets no unref of its own.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
        gdk_pixbuf_loader_close(loader, nullptr);
        if (!animation) {
            GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            if (!pixbuf)
                state.SkipWithError("GdkPixbuf could not decode");
            else
                benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(pixbuf));
        } else {
            // GdkPixbuf steps an animation only by GTimeVal times, which GLib
            // has deprecated without a replacement in this interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            GdkPixbufAnimation* anim = gdk_pixbuf_loader_get_animation(loader);
            // A made-up clock starting at zero: the loop adds each frame's delay to it, so the
            // animation advances without waiting.
            GTimeVal time{0, 0};
            GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(anim, &time);
            // Must match the number of frames built in Inputs(); OursDecode reads its count from
            // the codec instead.
            for (int f = 0; f < 40; ++f) {
                benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(gdk_pixbuf_animation_iter_get_pixbuf(iter)));
                // The delay is in milliseconds and g_time_val_add takes microseconds: 40 ms adds
                // 40000.
                g_time_val_add(&time, gdk_pixbuf_animation_iter_get_delay_time(iter) * 1000);
                gdk_pixbuf_animation_iter_advance(iter, &time);
            }
#pragma GCC diagnostic pop
            g_object_unref(iter);
        }
        holding = double(MallocHeldBytes());
        g_object_unref(loader);
    }
    ReportHeap(state, before, holding);
}

void BM_Ours_DecodePng(benchmark::State& s)
{
    OursDecode(s, Inputs().Png);
}
void BM_Peer_DecodePng(benchmark::State& s)
{
    PixbufDecode(s, Inputs().Png, false);
}
void BM_Ours_DecodeJpeg(benchmark::State& s)
{
    OursDecode(s, Inputs().Jpeg);
}
void BM_Peer_DecodeJpeg(benchmark::State& s)
{
    PixbufDecode(s, Inputs().Jpeg, false);
}
void BM_Ours_DecodeWebp(benchmark::State& s)
{
    OursDecode(s, Inputs().Webp);
}
void BM_Peer_DecodeWebp(benchmark::State& s)
{
    PixbufDecode(s, Inputs().Webp, false);
}
void BM_Ours_DecodeGif40(benchmark::State& s)
{
    OursDecode(s, Inputs().Gif);
}
void BM_Peer_DecodeGif40(benchmark::State& s)
{
    PixbufDecode(s, Inputs().Gif, true);
}

// Output callback of the encoder: Stream carries the TBytes to fill. The returned pointer holds
// only until a later resize moves the storage.
void* Grow(CanvoraEncodeDesc* desc, int64_t size)
{
    auto* out = static_cast<TBytes*>(desc->Stream);
    out->resize(size_t(size));
    return out->data();
}

void BM_Ours_EncodePng(benchmark::State& state)
{
    TPicture picture = Inputs().Picture;
    TBytes out;
    // 8 MiB is twice the raw 1024 * 1024 * 4 bytes, and clear() keeps the capacity, so Grow does
    // not allocate in the loop while the output fits.
    out.reserve(8 << 20);
    for (auto _ : state) {
        out.clear();
        CanvoraEncodeDesc desc{};
        desc.Pixels = picture.Pixels.data();
        desc.Width = picture.Width;
        desc.Height = picture.Height;
        desc.Format = kCanvoraFormatBGRA;
        desc.Resize = Grow;
        desc.Stream = &out;
        if (!C().CanvoraEncodePNG(&desc, 6))
            state.SkipWithError("encoding failed");
    }
    state.counters["bytes"] = double(out.size());
}

void BM_Peer_EncodePng(benchmark::State& state)
{
    const TPicture& p = Inputs().Picture;
    // GdkPixbuf takes R, G, B, A.
    std::vector<uint8_t> rgba = p.Pixels;
    for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    // Wraps rgba without copying it and with no destroy callback, so the vector must outlive the
    // pixbuf.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, p.Width, p.Height,
                                                 p.Width * 4, nullptr, nullptr);
    gsize size = 0;
    for (auto _ : state) {
        gchar* buffer = nullptr;
        // Uses the same 6 as our encoder. Each pass allocates a new buffer that the caller must
        // free, whereas ours refills one vector.
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, "compression", "6", nullptr);
        g_free(buffer);
    }
    state.counters["bytes"] = double(size);
    g_object_unref(pixbuf);
}

void BM_Ours_Scale1024To256(benchmark::State& state)
{
    TPicture src = Inputs().Picture;
    std::vector<uint8_t> dst(256 * 256 * 4);
    CanvoraSamplingOptions* sampling = C().CanvoraSamplingOptionsNormalCreate(1, 2);
    const CanvoraPixmap s{src.Pixels.data(), 1024, 1024, kCanvoraFormatBGRA};
    const CanvoraPixmap d{dst.data(), 256, 256, kCanvoraFormatBGRA};
    for (auto _ : state)
        if (!C().CanvoraPixmapScalePixels(&s, &d, sampling))
            state.SkipWithError("scaling failed");
    C().CanvoraSamplingOptionsDestroy(sampling);
}

void BM_Peer_Scale1024To256(benchmark::State& state)
{
    TPicture src = Inputs().Picture;
    // The bytes stay in B, G, R, A order: scaling treats the three colours alike, so the swap that
    // BM_Peer_EncodePng makes is not needed here.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(src.Pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 1024, 1024,
                                                 1024 * 4, nullptr, nullptr);
    for (auto _ : state) {
        // Returns a new pixbuf on each pass, so its allocation and release are part of the time;
        // ours writes into one dst.
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 256, 256, GDK_INTERP_BILINEAR);
        benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(scaled));
        g_object_unref(scaled);
    }
    g_object_unref(pixbuf);
}

BENCHMARK(BM_Ours_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DecodeWebp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_DecodeWebp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DecodeGif40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_DecodeGif40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Scale1024To256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Scale1024To256)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "GdkPixbuf");
}
