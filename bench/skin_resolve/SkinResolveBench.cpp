// The skin library resolving the image and font texts of every kind default
// and every named skin at 96, 120, 144 and 192 DPI: cold (a new library and
// empty caches) and warm (every answer from the caches). The SVG share, the
// seven embedded SVG images rendered at the four scales, runs beside librsvg
// at the same sizes. Counters "heapGrowth": the heap left taken.
#include "BenchHeldBytes.h"
#include "CanvoraBenchMain.h"

#include "resources/ResourceData.h"
#include "ui/framework/skins/SkinFields.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kDpis[] = {96, 120, 144, 192};
const char16_t* const kSvgs[] = {u"ButtonClose_normal.svg",
                                 u"ButtonMaximize_normal.svg",
                                 u"ButtonMinimize_normal.svg",
                                 u"ButtonRestore_normal.svg",
                                 u"IconTopUpSteam.svg",
                                 u"Logotype40x40.svg",
                                 u"Waiting48.svg"};

// Scales a length given at 96 DPI; `form` must point to an int32_t holding the DPI, since the cast
// is unchecked. Round mode 1 drops the fraction and every other mode rounds to nearest, so 15 at
// 120 DPI is 18.75 and gives 18 or 19. An exact half goes to the even number under the default
// floating-point rounding: 2 at 120 DPI is 2.5 and gives 2.
int32_t ScaleByDpi(void* form, double value, int32_t roundMode)
{
    const double v = value * *static_cast<int32_t*>(form) / 96.0;
    return roundMode == 1 ? int32_t(std::trunc(v)) : int32_t(std::nearbyint(v));
}

struct TValues
{
    // The text with the field value's Number, which ResolveAll passes on as the first member of
    // TSkinImageScale. One text with two numbers is therefore two entries.
    std::vector<std::pair<UnicodeString, int32_t>> Images;
    std::vector<UnicodeString> Fonts;
};

const TValues& AllValues()
{
    // Built once, on the first call, and shared by every later pass. The sets drop duplicates, so
    // a text used by several kinds or skins is resolved once per DPI.
    static const TValues values = [] {
        std::set<std::pair<UnicodeString, int32_t>> images;
        std::set<UnicodeString> fonts;
        auto collect = [&](const TSkinField& f, const TSkinValue& v) {
            // A text whose first character is zero names no image and is left out; the font test
            // below does the same.
            if (f.Type == sftImage && v.Text[0] != 0)
                images.insert({v.Text, int32_t(v.Number)});
            if (f.Type == sftFont && v.Text[0] != 0)
                fonts.insert(v.Text);
        };
        for (const TSkinKindInfo& kind : SkinKinds())
            for (const TSkinField& field : kind.Fields)
                collect(field, field.Default);
        // Starts at 1, so id 0 contributes nothing here; the kind defaults were collected by the
        // loop above.
        for (int id = 1; id < kSkinIdCount; ++id)
            for (const TSkinAssignment& a : NamedSkinAssignments(TSkinId(id)))
                collect(*a.Field, a.Value);
        return TValues{{images.begin(), images.end()}, {fonts.begin(), fonts.end()}};
    }();
    return values;
}

void ResolveAll(TSkinLibrary* library)
{
    // `dpi` is a copy and not a reference because the scale callback takes a plain void pointer,
    // which the address of a const element does not convert to.
    for (int32_t dpi : kDpis) {
        for (const auto& [text, kind] : AllValues().Images)
            benchmark::DoNotOptimize(
                library->FindTransformedImage(text, TSkinImageScale{kind, 0, ScaleByDpi, &dpi}));
        for (const UnicodeString& fontText : AllValues().Fonts)
            benchmark::DoNotOptimize(library->FindFont(fontText, 0, ScaleByDpi, &dpi));
    }
}

// Called ahead of the timing loops, so this set-up is not measured. The null check lets each
// benchmark call it, whichever of them runs first.
void EnsureFonts()
{
    if (FontsLibrary == nullptr) {
        InitImageFormats();
        CreateFontsLibrary();
    }
}

void BM_ColdResolve(benchmark::State& state)
{
    EnsureFonts();
    double growth = 0;
    for (auto _ : state) {
        const double start = double(MallocHeldBytes());
        auto library = New<TMainApplicationSkinLibrary>(UnicodeString());
        ResolveAll(library.get());
        // Read while the library is still alive, so what it holds is counted. Each pass overwrites
        // the value, and the counter reports the last one.
        growth = double(MallocHeldBytes()) - start;
    }
    state.counters["heapGrowth"] = growth;
}
BENCHMARK(BM_ColdResolve)->Unit(benchmark::kMillisecond);

void BM_WarmResolve(benchmark::State& state)
{
    EnsureFonts();
    auto library = New<TMainApplicationSkinLibrary>(UnicodeString());
    // An untimed pass fills the caches; the loop must keep using this same library to find them
    // filled.
    ResolveAll(library.get());
    for (auto _ : state)
        ResolveAll(library.get());
}
BENCHMARK(BM_WarmResolve)->Unit(benchmark::kMicrosecond);

void BM_Ours_SvgAtFourScales(benchmark::State& state)
{
    EnsureFonts();
    double growth = 0;
    for (auto _ : state) {
        // The library's own start-up (font list, registry) is not part of the share.
        state.PauseTiming();
        auto library = New<TMainApplicationSkinLibrary>(UnicodeString());
        state.ResumeTiming();
        const double start = double(MallocHeldBytes());
        for (int32_t dpi : kDpis)
            for (const char16_t* name : kSvgs)
                benchmark::DoNotOptimize(library->FindImage(name, TSkinImageScale{0, 0, ScaleByDpi, &dpi}));
        // Taken before the library goes out of scope, with the results of all 28 lookups (seven
        // images at four scales) behind it.
        growth = double(MallocHeldBytes()) - start;
    }
    state.counters["heapGrowth"] = growth;
}
BENCHMARK(BM_Ours_SvgAtFourScales)->Unit(benchmark::kMicrosecond);

void BM_Peer_SvgAtFourScales(benchmark::State& state)
{
    double growth = 0;
    for (auto _ : state) {
        const double start = double(MallocHeldBytes());
        std::vector<cairo_surface_t*> kept;
        for (int32_t dpi : kDpis)
            for (const char16_t* name : kSvgs) {
                TOwned<TResourceData> data = LoadResourceData(name);
                RsvgHandle* handle = rsvg_handle_new_from_data(static_cast<const guint8*>(data->Memory()),
                                                               gsize(data->GetSize()), nullptr);
                double w = 0, h = 0;
                rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
                // The intrinsic size is rounded to whole pixels before scaling, so a side of 48
                // becomes 48, 60, 72 and 96 across the four DPIs. Mode 0 rounds to nearest.
                const int sw = ScaleByDpi(&dpi, std::lround(w), 0), sh = ScaleByDpi(&dpi, std::lround(h), 0);
                cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
                cairo_t* cr = cairo_create(surface);
                // The viewport covers the whole surface, which makes librsvg scale the document to
                // the target size.
                const RsvgRectangle viewport{0, 0, double(sw), double(sh)};
                rsvg_handle_render_document(handle, cr, &viewport, nullptr);
                cairo_destroy(cr);
                g_object_unref(handle);
                kept.push_back(surface); // the images stay, as in the skin library's cache
            }
        // Must precede the destroy loop, or the kept surfaces would be missing from the growth.
        // The contexts and handles have already been released, one image at a time.
        growth = double(MallocHeldBytes()) - start;
        for (cairo_surface_t* s : kept)
            cairo_surface_destroy(s);
    }
    state.counters["heapGrowth"] = growth;
}
BENCHMARK(BM_Peer_SvgAtFourScales)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunCanvoraBenchmarks(argc, argv, "librsvg");
}
