// A form's back-buffer repaint beside cairo and Pango drawing the same
// picture: a nine-patch frame over the whole form, 30 nine-patch buttons
// with a caption, 10 text labels and 5 icons, at 1280 x 800 and 2560 x 1440.
// "Full" repaints everything; "Partial" repaints one button (ours: the
// element's own repaint request; cairo: the same drawing clipped to the
// button). Text is DejaVu Sans 16 px from fonts-dejavu-core on both sides.
// The peer does the same work as ours: each caption and label keeps its
// laid-out Pango layout, and nine-patches are stretched with cairo's FAST
// (nearest) filter, as ours stretches them unfiltered.
// Run under a display (xvfb-run): the form has a window.
#include "BenchFont.h"
#include "CanvoraBenchMain.h"
#include "tests/ui/framework/FormTestSupport.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Pixel size of the peer's text, which MakeLayout hands to Pango; our side takes its font from
// BenchOurFont.
constexpr int32_t kPixelSize = 16;
// Six to a row, 30 buttons fill five rows and end at y = 360, above the labels at 420. Both
// Partial cases repaint button 7, so the count must stay above that.
constexpr int32_t kButtons = 30;
constexpr int32_t kLabels = 10;
constexpr int32_t kIcons = 5;
constexpr int32_t kButtonWidth = 160;
constexpr int32_t kButtonHeight = 40;
constexpr int32_t kFrameSize = 48;
// A nine-patch size must stay larger than twice its margin: 48 - 2 * 12 leaves a 24-pixel middle.
// CairoNine divides by the width of that middle.
constexpr int32_t kFrameMargin = 12;
constexpr int32_t kButtonImageSize = 24;
constexpr int32_t kButtonMargin = 8;
constexpr int32_t kIconSize = 32;
constexpr TBGRAColor kTextColor = 0xFF203040;

// An opaque rounded panel: the body colour inside a darker one-pixel edge,
// transparent corners.
TOwned<TImage> NinePatchImage(int32_t size, int32_t corner, TBGRAColor body, TBGRAColor edge)
{
    TOwned<TImage> image = New<TImage>(size, size, u"nine", 0);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            // Steps into the corner zone, counted from the inside, and 0 between the corners. With
            // size 24 and corner 8, x = 0 gives 8, x = 7 gives 1, x = 8 to 15 give 0, x = 16 gives
            // 1 and x = 23 gives 8, so both sides mirror each other.
            const int32_t dx = x < corner ? corner - x : (x >= size - corner ? x - (size - corner - 1) : 0);
            const int32_t dy = y < corner ? corner - y : (y >= size - corner ? y - (size - corner - 1) : 0);
            const int32_t d2 = dx * dx + dy * dy;
            TBGRAColor c = body;
            // The squared distance cuts the corner round. For corner 8, pixel (0, 0) has 64 + 64 =
            // 128 > 64 and stays transparent; (3, 3) has 50, within 64 but above 49, and takes the
            // edge colour; (4, 3) has 41 and takes the body.
            if (d2 > corner * corner)
                c = 0;
            else if (x == 0 || y == 0 || x == size - 1 || y == size - 1 || d2 > (corner - 1) * (corner - 1))
                c = edge;
            *image->PixelAddress(x, y) = c;
        }
    return image;
}

struct TArt
{
    // The library is loaded by the time the first benchmark asks.
    TArt() { InitImageFormats(); }
    TOwned<TImage> Frame = NinePatchImage(kFrameSize, kFrameMargin, 0xFFF4F4F4, 0xFF8090A0);
    TOwned<TImage> Button = NinePatchImage(kButtonImageSize, kButtonMargin, 0xFF3070C0, 0xFF204080);
    TOwned<TImage> Icon = NinePatchImage(kIconSize, 6, 0xFFE08020, 0xFF804010);
};

TArt& Art()
{
    // Built on the first call and kept until exit, so both sides draw from the same three images
    // and none is made before main has started the libraries.
    static TArt art;
    return art;
}

// The layout shared by both sides.
TRect ButtonRect(int32_t i)
{
    // Button 7 is column 1, row 1: left 40 + 180 = 220, top 80 + 60 = 140, so the rectangle is
    // 220, 140, 380, 180. The positions don't depend on the form's size; at 2560 x 1440 only the
    // frame grows.
    const int32_t column = i % 6;
    const int32_t row = i / 6;
    const int32_t left = 40 + column * (kButtonWidth + 20);
    const int32_t top = 80 + row * (kButtonHeight + 20);
    return TRect{left, top, left + kButtonWidth, top + kButtonHeight};
}

TRect LabelRect(int32_t i)
{
    return TRect{40, 420 + i * 30, 640, 420 + i * 30 + 24};
}

TRect IconRect(int32_t i)
{
    // The icons stand to the right of the labels, which end at x = 640. Each rectangle has the
    // icon's own size, so neither side scales it.
    return TRect{700 + i * 48, 420, 700 + i * 48 + kIconSize, 420 + kIconSize};
}

std::string ButtonText(int32_t i)
{
    return "Button " + std::to_string(i + 1);
}

std::string LabelText(int32_t i)
{
    return "Label number " + std::to_string(i + 1) + ": the quick brown fox jumps over the lazy dog";
}

// ---------------------------------------------------------------- ours

class TBenchSkin : public TSkin
{
    QS_CLASS(TBenchSkin, TSkin)
    using TSkin::TSkin;
};

// One class plays all three kinds of element. It paints straight into the host form's buffer, with
// Bounds as buffer coordinates, and reads no skin values while drawing.
class TBenchElement : public TVisualElement
{
    QS_CLASS(TBenchElement, TVisualElement)
public:
    enum TKind { ekButton, ekLabel, ekIcon };
    TBenchElement(TVisualElement* parent, TKind kind, const std::string& text)
        : TVisualElement(parent), kind_(kind), text_(Utf8ToStr(text))
    {
    }
    TSkinClass GetSkinClass() override { return TSkinClass::Of<TBenchSkin>(); }
    void Draw() override
    {
        TImage* buffer = Host()->GetBuffer();
        switch (kind_) {
        case ekButton:
            // The plate goes first, since its opaque body would cover the caption.
            buffer->DrawNineAt(Bounds, TPoint{kButtonMargin, kButtonMargin},
                               TPoint{kButtonMargin, kButtonMargin}, Art().Button.get(), false);
            BenchOurFont()->DrawText(buffer, Bounds, 0xFFFFFFFF, text_, 0);
            break;
        case ekLabel:
            BenchOurFont()->DrawText(buffer, Bounds, kTextColor, text_, 0);
            break;
        case ekIcon:
            buffer->DrawImage(TPoint{Bounds.Left, Bounds.Top}, Art().Icon.get());
            break;
        }
    }

private:
    TKind kind_;
    UnicodeString text_;
};

class TBenchForm : public TForm
{
    QS_CLASS(TBenchForm, TForm)
public:
    using TForm::TForm;
    // Supplies the shared frame picture in place of one from a skin; TOurForm sets the margins
    // that go with it.
    TImage* GetFrameImage() override { return Art().Frame.get(); }
};

struct TOurForm
{
    explicit TOurForm(TPoint size)
    {
        Form = New<TBenchForm>(TSkinId{}, nullptr);
        TSkinRect& margins = Form->GetFormSkin().FrameImageMargins;
        // Must equal the margin that the peer passes to CairoNine for the frame, or the two sides
        // would cut and stretch the picture differently.
        margins.Rect = TRectD{kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin};
        Form->SetWindowPlacement(nullptr, &size);
        for (int32_t i = 0; i < kButtons; ++i)
            Buttons.push_back(
                New<TBenchElement>(Form.get(), TBenchElement::ekButton, ButtonText(i)).release());
        for (int32_t i = 0; i < kLabels; ++i)
            New<TBenchElement>(Form.get(), TBenchElement::ekLabel, LabelText(i))
                .release()
                ->SetBounds(LabelRect(i));
        for (int32_t i = 0; i < kIcons; ++i)
            New<TBenchElement>(Form.get(), TBenchElement::ekIcon, "").release()->SetBounds(IconRect(i));
        for (int32_t i = 0; i < kButtons; ++i)
            Buttons[i]->SetBounds(ButtonRect(i));
        // Painted without mapping the window: the buffer is what is measured.
        Form->FormState = fsVisible;
    }
    TOwned<TBenchForm> Form;
    // Plain pointers into the form's elements for BM_Ours_Partial; this vector deletes nothing.
    std::vector<TBenchElement*> Buttons;
};

void BM_Ours_Full(benchmark::State& state)
{
    TOurForm ours(TPoint{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))});
    for (auto _ : state) {
        // Each round marks the whole form as due again, so that PaintBuffer has the full picture
        // to paint.
        ours.Form->Invalidate();
        ours.Form->PaintBuffer();
    }
}

void BM_Ours_Partial(benchmark::State& state)
{
    TOurForm ours(TPoint{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))});
    // The first full paint happens before the timed loop; otherwise the first round would carry it
    // as well as the button.
    ours.Form->Invalidate();
    ours.Form->PaintBuffer();
    for (auto _ : state) {
        ours.Buttons[7]->RequestRepaint(kRepaintElement);
        ours.Form->PaintBuffer();
    }
}

// ---------------------------------------------------------------- cairo and Pango

cairo_surface_t* SurfaceOf(const TImage* image)
{
    // Premultiplied copy for cairo's ARGB32.
    TImage* copy = New<TImage>(image->Width(), image->Height(), u"", 0).release();
    // Cairo's ARGB32 expects colours already multiplied by alpha. The copy also leaves the shared
    // image as our side needs it.
    copy->PremultiplyFrom(image);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(copy->GetPixels()), CAIRO_FORMAT_ARGB32, copy->Width(),
        copy->Height(), copy->Width() * 4);
    static cairo_user_data_key_t key;
    // Cairo uses the pixels in place and doesn't copy them, so the image must live as long as the
    // surface. The callback frees it when the last reference to the surface goes. The key is
    // static because cairo tells user data apart by the key's address.
    cairo_surface_set_user_data(surface, &key, copy, [](void* data) { Free(static_cast<TImage*>(data)); });
    return surface;
}

// A nine-patch of source (margins m) stretched over the rect.
void CairoNine(cairo_t* cr, cairo_surface_t* source, int32_t size, int32_t m, const TRect& r)
{
    // One set of source cuts serves both axes, as the source is square. For a button they are 0,
    // 8, 16, 24, while dx runs 0, 8, 152, 160 from its left edge.
    const double sx[4] = {0, double(m), double(size - m), double(size)};
    const double dx[4] = {double(r.Left), double(r.Left + m), double(r.Right - m), double(r.Right)};
    const double dy[4] = {double(r.Top), double(r.Top + m), double(r.Bottom - m), double(r.Bottom)};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const double w = dx[col + 1] - dx[col];
            const double h = dy[row + 1] - dy[row];
            // A rectangle no wider or taller than two margins has no middle to paint.
            if (w <= 0 || h <= 0)
                continue;
            // Each patch sets its own clip and transform; without the restore they would pile up
            // on the next patch.
            cairo_save(cr);
            cairo_rectangle(cr, dx[col], dy[row], w, h);
            cairo_clip(cr);
            cairo_translate(cr, dx[col], dy[row]);
            // Corners keep scale 1. A button's middle patch is 144 / 8 = 18 times as wide and 24 /
            // 8 = 3 times as high. The source offset below then brings the patch's own corner to
            // the translated origin, and the clip hides the neighbouring patches.
            cairo_scale(cr, w / (sx[col + 1] - sx[col]), h / (sx[row + 1] - sx[row]));
            cairo_set_source_surface(cr, source, -sx[col], -sx[row]);
            // Nearest pixels, as ours stretches nine-patches without filtering.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
            cairo_paint(cr);
            cairo_restore(cr);
        }
}

struct TPeerForm
{
    explicit TPeerForm(TPoint size) : Size(size)
    {
        // Registers the font file before any layout is made, so that the family name in MakeLayout
        // can resolve to it.
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(kBenchFontPath));
        Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.X, size.Y);
        Cr = cairo_create(Surface);
        // One layout per caption and label, laid out once, as ours keeps
        // its elements' texts.
        for (int32_t i = 0; i < kButtons; ++i)
            ButtonLayouts.push_back(MakeLayout(ButtonText(i), ButtonRect(i)));
        for (int32_t i = 0; i < kLabels; ++i)
            LabelLayouts.push_back(MakeLayout(LabelText(i), LabelRect(i)));
        Frame = SurfaceOf(Art().Frame.get());
        Button = SurfaceOf(Art().Button.get());
        Icon = SurfaceOf(Art().Icon.get());
    }
    ~TPeerForm()
    {
        for (PangoLayout* layout : ButtonLayouts)
            g_object_unref(layout);
        for (PangoLayout* layout : LabelLayouts)
            g_object_unref(layout);
        // The context may still hold the icon as its source. Once it is gone, the calls below drop
        // the last references, which also frees the image copies behind the three art surfaces.
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
        cairo_surface_destroy(Frame);
        cairo_surface_destroy(Button);
        cairo_surface_destroy(Icon);
    }
    PangoLayout* MakeLayout(const std::string& text, const TRect& r)
    {
        PangoLayout* layout = pango_cairo_create_layout(Cr);
        PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
        // An absolute size is in device units and ignores the font map's resolution: 16 * 1024 =
        // 16384 Pango units for 16 pixels.
        pango_font_description_set_absolute_size(description, kPixelSize * PANGO_SCALE);
        pango_layout_set_font_description(layout, description);
        // The layout keeps its own copy of the description.
        pango_font_description_free(description);
        pango_layout_set_width(layout, RectWidth(r) * PANGO_SCALE);
        pango_layout_set_text(layout, text.c_str(), -1);
        return layout;
    }
    void Text(PangoLayout* layout, const TRect& r, double red, double green, double blue)
    {
        cairo_set_source_rgb(Cr, red, green, blue);
        // Pango puts the layout's top left corner at the current point, not its baseline.
        cairo_move_to(Cr, r.Left, r.Top);
        pango_cairo_show_layout(Cr, layout);
    }
    void DrawButton(int32_t i)
    {
        CairoNine(Cr, Button, kButtonImageSize, kButtonMargin, ButtonRect(i));
        Text(ButtonLayouts[size_t(i)], ButtonRect(i), 1, 1, 1);
    }
    void DrawAll()
    {
        // Empties the surface so that the frame's transparent corners don't keep the last round's
        // pixels. The restore brings back the normal operator; under CLEAR all later drawing would
        // erase.
        cairo_save(Cr);
        cairo_set_operator(Cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(Cr);
        cairo_restore(Cr);
        CairoNine(Cr, Frame, kFrameSize, kFrameMargin, TRect{0, 0, Size.X, Size.Y});
        for (int32_t i = 0; i < kButtons; ++i)
            DrawButton(i);
        // The colour is kTextColor as fractions: 0x20 / 255 is about 0.125, 0x30 / 255 about 0.19
        // and 0x40 / 255 about 0.25.
        for (int32_t i = 0; i < kLabels; ++i)
            Text(LabelLayouts[size_t(i)], LabelRect(i), 0.125, 0.19, 0.25);
        for (int32_t i = 0; i < kIcons; ++i) {
            cairo_set_source_surface(Cr, Icon, IconRect(i).Left, IconRect(i).Top);
            cairo_paint(Cr);
        }
        cairo_surface_flush(Surface);
    }
    TPoint Size;
    cairo_surface_t* Surface;
    cairo_t* Cr;
    std::vector<PangoLayout*> ButtonLayouts, LabelLayouts;
    cairo_surface_t* Frame;
    cairo_surface_t* Button;
    cairo_surface_t* Icon;
};

void BM_Peer_Full(benchmark::State& state)
{
    TPeerForm peer(TPoint{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))});
    for (auto _ : state)
        peer.DrawAll();
}

void BM_Peer_Partial(benchmark::State& state)
{
    TPeerForm peer(TPoint{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))});
    // Paints the whole picture once outside the timing, so the loop repaints a button within a
    // finished form, as on our side.
    peer.DrawAll();
    const TRect r = ButtonRect(7);
    for (auto _ : state) {
        // Clips only ever shrink, so each round sets its own and drops it again. CairoNine's patch
        // clips intersect with this one.
        cairo_save(peer.Cr);
        cairo_rectangle(peer.Cr, r.Left, r.Top, RectWidth(r), RectHeight(r));
        cairo_clip(peer.Cr);
        peer.DrawButton(7);
        cairo_restore(peer.Cr);
        cairo_surface_flush(peer.Surface);
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    // The two values reach the benchmarks as range(0), the width, and range(1), the height.
    b->Args({1280, 800})->Args({2560, 1440});
}

BENCHMARK(BM_Ours_Full)->Apply(Sizes);
BENCHMARK(BM_Peer_Full)->Apply(Sizes);
BENCHMARK(BM_Ours_Partial)->Apply(Sizes);
BENCHMARK(BM_Peer_Partial)->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    // The check returns false without a display, where gtk_init would end the program, so a plain
    // message can be printed first.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RunCanvoraBenchmarks(argc, argv, "cairo+Pango");
}
