// The main window's decoration elements on a form of the application's skin
// library, read from the back buffer: probes placed just before and just
// after the element under test copy the buffer during the paint pass, so the
// element's effect is seen without the frame the form draws over its edges.
// The menu buttons are tried on a real main window.
#include "AppFixture.h"

#include "app/Decoration.h"
#include "app/MainForm.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/DialogForm.h"
#include "ui/widgets/panels/Panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qs_test;

namespace {

using TPixels = std::vector<TBGRAColor>;

// The size asked of the window. Pixel indexing uses the buffer's own width and height instead,
// read once the form is shown.
constexpr int32_t kFormWidth = 400;
constexpr int32_t kFormHeight = 300;

// Copies its pixels into the buffer over its bounds, alpha and all.
class TPatternElement : public TVisualElement
{
    QS_CLASS(TPatternElement, TVisualElement)
    using TVisualElement::TVisualElement;
    TSkinClass GetSkinClass() override { return TSkinClass::Of<TSkin>(); }
    void Draw() override
    {
        TImage* buffer = Host()->GetBuffer();
        // Bounds are not clipped here, so a test must keep the element inside the buffer. The
        // plain store, rather than a blend, is what lets pixels with alpha 0 keep their colour
        // bytes in the buffer.
        for (int32_t y = Bounds.Top; y < Bounds.Bottom; ++y)
            for (int32_t x = Bounds.Left; x < Bounds.Right; ++x)
                *buffer->PixelAddress(x, y) = Pixels[static_cast<size_t>(y * buffer->Width() + x)];
    }
    // Laid out for the whole buffer, row by row, and indexed by buffer position. It needs width
    // times height entries even when Bounds cover only a small square, as with the 50 by 50 spot
    // in the shadow test.
    TPixels Pixels;
};

// Keeps a copy of the whole buffer as it is when its turn in the pass comes.
class TProbe : public TVisualElement
{
    QS_CLASS(TProbe, TVisualElement)
    using TVisualElement::TVisualElement;
    TSkinClass GetSkinClass() override { return TSkinClass::Of<TSkin>(); }
    void Draw() override
    {
        TImage* buffer = Host()->GetBuffer();
        // A real copy, since elements drawn later in the pass change the same buffer. Each pass
        // replaces the last copy, and bounds play no part.
        Seen.assign(buffer->GetPixels(), buffer->GetPixels() + buffer->Width() * buffer->Height());
    }
    TPixels Seen;
};

// Colours of every kind, every eighth pixel transparent (with colour bytes
// that must not count), the others of varied alpha.
TPixels NoisePixels(int32_t w, int32_t h, uint32_t seed)
{
    // The seed is fixed by the caller, so each run paints the same pixels and a failure can be
    // repeated.
    TPixels pixels(static_cast<size_t>(w * h));
    uint32_t state = seed;
    for (TBGRAColor& p : pixels) {
        state = state * 1664525u + 1013904223u;
        // The top three bits are zero for about one state in eight, which gives the transparent
        // pixels. Otherwise alpha lies in 40 to 255: a top byte of 215 gives 40 + 215 = 255, and
        // 216 wraps round to 40.
        const uint32_t alpha = (state >> 29) == 0 ? 0 : 40 + (state >> 24) % 216;
        p = ((state >> 4) & 0x00FFFFFF) | (alpha << 24);
    }
    return pixels;
}

// The plain (2R + 1)² mean of the non-transparent pixels, rect only.
TPixels ReferenceBlur(const TPixels& source, int32_t w, int32_t h, const TRect& rect, int32_t radius)
{
    // Starting from a copy leaves the pixels outside the rect as they were. The sums read from
    // source and never from out, so a pixel already averaged cannot feed into its neighbours.
    TPixels out = source;
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
        for (int32_t x = rect.Left; x < rect.Right; ++x) {
            uint32_t b = 0, g = 0, r = 0, n = 0;
            // The window is cut at the buffer's edges, not at the rect's, so pixels outside the
            // rect count too. At radius 6 a full window has 13 × 13 = 169 pixels; at the left edge
            // only columns 0 to 6 remain for x = 0.
            for (int32_t v = std::max(y - radius, 0); v <= std::min(y + radius, h - 1); ++v)
                for (int32_t u = std::max(x - radius, 0); u <= std::min(x + radius, w - 1); ++u) {
                    const TBGRAColor c = source[static_cast<size_t>(v * w + u)];
                    if (ColorAlpha(c) == 0)
                        continue;
                    b += ColorByte(c, 0);
                    g += ColorByte(c, 1);
                    r += ColorByte(c, 2);
                    ++n;
                }
            TBGRAColor& p = out[static_cast<size_t>(y * w + x)];
            // With no visible pixel in the window the old colour stays, which also avoids dividing
            // by zero. The division truncates, and the pixel keeps its own alpha: only colours are
            // averaged.
            if (n > 0)
                p = MakeColor(b / n, g / n, r / n, ColorAlpha(p));
        }
    return out;
}

// The first pixel where the two differ, as text; empty when equal.
std::string FirstDifference(const TPixels& actual, const TPixels& expected, int32_t w)
{
    // Checked first because the loop indexes both vectors by the size of actual.
    if (actual.size() != expected.size())
        return "sizes differ";
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) {
            char text[96];
            // The index is turned back into a position: at width 400, index 1003 is column 203 of
            // row 2.
            std::snprintf(text, sizeof text, "at %d,%d: %08X, expected %08X", static_cast<int>(i % w),
                          static_cast<int>(i / w), actual[i], expected[i]);
            return text;
        }
    return {};
}

bool Near(uint32_t actual, double expected, double tolerance)
{
    return std::abs(static_cast<double>(actual) - expected) <= tolerance;
}

// Elements are painted in the order they are made, and the tests depend on it: pattern, first
// probe, the element under test, then the probe from AddAfterProbe. Making that last probe too
// early would leave the element's effect out of its copy.
class DecorationTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        StartApplication();
        form_ = New<TDialogForm>(siMainFormLinux, nullptr).release();
        const TPoint size{kFormWidth, kFormHeight};
        form_->SetWindowPlacement(nullptr, &size);
        // Fixed at 96 DPI so that the coordinates in the tests stand for buffer pixels without
        // scaling.
        form_->ApplyDPI(96, false);
        form_->ShowNormal();
        width_ = form_->Buffer->Width();
        height_ = form_->Buffer->Height();
        pattern_ = New<TPatternElement>(form_).release();
        pattern_->SetBounds(TRect{0, 0, width_, height_});
        // Needs the buffer size read above, as the pattern is indexed by the buffer's real width.
        pattern_->Pixels = NoisePixels(width_, height_, 7);
        before_ = New<TProbe>(form_).release();
    }
    void TearDown() override
    {
        StopApplication();
        AppFixture::TearDown();
    }
    // The probe after the element under test (made after it).
    void AddAfterProbe() { after_ = New<TProbe>(form_).release(); }
    void Paint()
    {
        // Invalidating the whole form makes every element take part, the pattern included, so each
        // pass starts from fresh pixels instead of the last pass's result. UpdateWindow then
        // paints before returning, and the probes can be read at once.
        form_->Invalidate();
        form_->UpdateWindow();
    }
    TBGRAColor After(int32_t x, int32_t y) const
    {
        // Valid only after AddAfterProbe and a Paint; until then there is no probe or its copy is
        // empty.
        return after_->Seen.at(static_cast<size_t>(y * width_ + x));
    }
    TBGRAColor Before(int32_t x, int32_t y) const
    {
        return before_->Seen.at(static_cast<size_t>(y * width_ + x));
    }

    TDialogForm* form_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    TPatternElement* pattern_ = nullptr;
    TProbe* before_ = nullptr;
    TProbe* after_ = nullptr;
};

} // namespace

TEST_F(DecorationTest, ShadowHalvesTheColoursUnderItAndKeepsAlpha)
{
    auto* shadow = New<TDarkShadowPanel>(form_).release();
    const TRect rect{30, 20, 230, 120};
    shadow->SetBounds(rect);
    AddAfterProbe();
    Paint();
    // Expected starts as the whole buffer before the shadow, so the comparison also proves that
    // nothing outside the rect changed.
    TPixels expected = before_->Seen;
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
        for (int32_t x = rect.Left; x < rect.Right; ++x) {
            TBGRAColor& p = expected[static_cast<size_t>(y * width_ + x)];
            p = MakeColor(ColorByte(p, 0) >> 1, ColorByte(p, 1) >> 1, ColorByte(p, 2) >> 1, ColorAlpha(p));
        }
    EXPECT_EQ(FirstDifference(after_->Seen, expected, width_), "");
    // The same halving on the packed pixel. The mask drops the bit each byte receives from its
    // neighbour: 0xC8030201 shifted is 0x64018100, masked 0x00010100, and with the old alpha
    // 0xC8010100.
    EXPECT_EQ(After(100, 50), (Before(100, 50) >> 1 & 0x007F7F7F) | (Before(100, 50) & 0xFF000000));
}

TEST_F(DecorationTest, ShadowOverARepaintedElementDarkensOnlyThatElement)
{
    // An element under the shadow that repaints alone: the shadow goes over
    // it again, and only over it.
    auto* spot = New<TPatternElement>(form_).release();
    spot->SetBounds(TRect{150, 150, 200, 200});
    spot->Pixels.assign(static_cast<size_t>(width_ * height_), 0xFF80C040);
    New<TDarkShadowPanel>(form_).release()->SetBounds(TRect{50, 50, 350, 250});
    AddAfterProbe();
    Paint();
    // This point lies under the shadow but outside the spot, so it has been darkened once by now.
    const TBGRAColor outside = After(100, 100);
    EXPECT_EQ(After(170, 170), HalveColour(0xFF80C040));

    spot->Pixels.assign(spot->Pixels.size(), 0xFF2060A0);
    // Only the spot is asked to repaint and the form is not invalidated. The pixels around it
    // therefore still hold the darkened result of the first pass, and a shadow drawn over its full
    // bounds would halve them again.
    spot->RequestRepaint(kRepaintElement);
    form_->UpdateWindow();
    // Read from the form's buffer directly, so the check does not depend on a probe taking part in
    // the partial pass.
    EXPECT_EQ(form_->Buffer->GetPixel(170, 170), HalveColour(0xFF2060A0));
    EXPECT_EQ(form_->Buffer->GetPixel(100, 100), outside) << "darkened twice outside the repainted element";
}

TEST_F(DecorationTest, BlurIsTheMeanOfTheNonTransparentPixelsAround)
{
    auto* blur = New<TBlurBackground>(form_).release();
    AddAfterProbe();
    // One blur element serves all the cases, so each also checks that new bounds and a new radius
    // take effect. In the R 40 case the 81-pixel window is larger than the 40 by 20 rect, so most
    // of what it averages lies outside.
    const struct
    {
        const char* Name;
        int32_t Radius;
        TRect Rect;
    } cases[] = {
        {"inside, R 6", 6, {60, 40, 260, 130}},
        {"inside, R 12", 12, {60, 40, 260, 130}},
        // Beyond R 31 the quotients are divided rather than multiplied.
        {"inside, R 40", 40, {150, 100, 190, 120}},
        // Rows below the buffer do not exist: nothing is read there.
        {"on the bottom edge, R 6", 6, {100, height_ - 50, 300, height_}},
        {"in the corner, R 12", 12, {0, height_ - 40, 150, height_ + 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        blur->SetBounds(c.Rect);
        blur->SetBlurRadius(c.Radius);
        Paint();
        TRect cut;
        // The last case reaches 30 rows below the buffer. The reference indexes its pixels by the
        // rect, so it must be given only the part that exists.
        IntersectRect(cut, c.Rect, TRect{0, 0, width_, height_});
        const TPixels expected = ReferenceBlur(before_->Seen, width_, height_, cut, c.Radius);
        EXPECT_EQ(FirstDifference(after_->Seen, expected, width_), "");
        // Guards against a pattern so even that an element doing nothing would match the reference
        // as well.
        EXPECT_NE(After(cut.Left + 5, cut.Top + 5), Before(cut.Left + 5, cut.Top + 5))
            << "the blur changed nothing";
    }
}

TEST_F(DecorationTest, BlurLeavesAFullyTransparentAreaAlone)
{
    // Transparent pixels with colour bytes: nothing to average.
    for (TBGRAColor& p : pattern_->Pixels)
        p &= 0x00FFFFFF;
    auto* blur = New<TBlurBackground>(form_).release();
    blur->SetBounds(TRect{50, 50, 250, 150});
    blur->SetBlurRadius(6);
    AddAfterProbe();
    Paint();
    EXPECT_EQ(FirstDifference(after_->Seen, before_->Seen, width_), "");
    // The pass counts as a blur even though no pixel had a colour to give.
    EXPECT_EQ(blur->BlurCount(), 1);
}

// The game panel over its backdrop: a translucent ground shows the blurred
// page through; an opaque one hides it, and then no blur is made at all.
TEST_F(DecorationTest, TheBackdropIsBlurredOnlyWhereItsCoverLetsItShow)
{
    const TRect rect{80, 60, 280, 150};
    // The blur is skipped only when the cover is visible, opaque and over the whole rect. Each of
    // the other rows breaks one of these three conditions.
    const struct
    {
        const char* Name;
        TBGRAColor Ground;
        bool CoverShown;
        TRect CoverRect;
        bool Blurred;
    } cases[] = {
        {"opaque ground", 0xFF242427, true, rect, false},
        {"translucent ground", 0x80242427, true, rect, true},
        {"opaque ground, hidden", 0xFF242427, false, rect, true},
        {"opaque ground over a part", 0xFF242427, true, TRect{80, 60, 180, 150}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new blur for each case starts its count at zero. It is made before the cover so that
        // the cover is painted over it.
        auto* blur = New<TBlurBackground>(form_).release();
        blur->SetBounds(rect);
        blur->SetBlurRadius(6);
        TPanel* cover = New<TPanel>(form_).release();
        cover->PanelSkin()->Color = c.Ground;
        cover->SetBounds(c.CoverRect);
        cover->SetVisible(c.CoverShown);
        blur->SetCover(cover);
        AddAfterProbe();
        Paint();
        EXPECT_EQ(blur->BlurCount(), c.Blurred ? 1 : 0);
        // What the user sees in the middle of the cover.
        const TPixels blurred = ReferenceBlur(before_->Seen, width_, height_, rect, 6);
        // The middle of the cover, not of the blur: for the half-width cover this is x = (80 +
        // 180) / 2 = 130, where both elements lie.
        const int32_t x = (c.CoverRect.Left + c.CoverRect.Right) / 2;
        const int32_t y = (rect.Top + rect.Bottom) / 2;
        // Without a blur the ground under the cover is the untouched page. The opaque cover then
        // hides it, so the expected colour is the cover's own.
        TBGRAColor expected = c.Blurred ? blurred.at(static_cast<size_t>(y * width_ + x)) : Before(x, y);
        if (c.CoverShown)
            BlendPixel(&expected, c.Ground);
        EXPECT_EQ(After(x, y), expected);
        // This round's elements are freed so that they are not painted in the next one, where a
        // leftover cover or blur would change the pixels being compared.
        Free(after_);
        after_ = nullptr;
        Free(cover);
        Free(blur);
    }
}

TEST_F(DecorationTest, BlurReusesItsResultUntilAPixelItReadsChanges)
{
    auto* blur = New<TBlurBackground>(form_).release();
    const TRect rect{80, 60, 280, 150};
    blur->SetBounds(rect);
    blur->SetBlurRadius(6);
    AddAfterProbe();
    Paint();
    ASSERT_EQ(blur->BlurCount(), 1);
    ASSERT_NE(blur->SourceCopy(), nullptr);
    ASSERT_NE(blur->BlurredCopy(), nullptr);
    const TPixels first = after_->Seen;

    // The pattern is painted afresh in this pass, so the blur finds the same source pixels again
    // and not its own earlier output.
    Paint();
    EXPECT_EQ(blur->BlurCount(), 1) << "the same pixels: the cached result";
    EXPECT_EQ(FirstDifference(after_->Seen, first, width_), "") << "the cached result is drawn";

    // The changes add up and Blurs is the running total, starting from the one blur already made.
    // The rect's last column is 279, so at radius 6 column 283 is still read, being 4 away, while
    // column 290 is 11 away and leaves the total at 3.
    const struct
    {
        const char* Name;
        TPoint Pixel;
        int32_t Blurs;
    } changes[] = {
        {"inside", {150, 100}, 2},
        {"within the radius outside", {rect.Right + 3, rect.Top - 2}, 3},
        {"beyond the radius", {rect.Right + 10, rect.Top}, 3},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Name);
        // Flipping all bits of the blue and red bytes is certain to change the pixel, and its
        // alpha stays as it was.
        pattern_->Pixels[static_cast<size_t>(c.Pixel.Y * width_ + c.Pixel.X)] ^= 0xFF00FF;
        Paint();
        EXPECT_EQ(blur->BlurCount(), c.Blurs);
        // Checked after every change, so neither a stale cached result nor a partly updated one
        // would pass.
        EXPECT_EQ(
            FirstDifference(after_->Seen, ReferenceBlur(before_->Seen, width_, height_, rect, 6), width_),
            "");
    }
}

TEST_F(DecorationTest, GaugeDrawsTheArcOfTheBalance)
{
    auto* gauge = New<TCircleGauge>(form_).release();
    gauge->SetBounds(TRect{100, 50, 200, 150});
    AddAfterProbe();
    // The arc's middle line, 44 from the centre: top, right, bottom, left.
    const TPoint top{150, 6 + 50}, right{194, 100}, bottom{150, 144}, left{106, 100};
    // Any change against the first probe counts as drawn. The arc's exact colour is checked
    // separately below.
    const auto drawn = [this](TPoint p) { return After(p.X, p.Y) != Before(p.X, p.Y); };

    gauge->SetTotal(600);
    gauge->SetBalance(0);
    Paint();
    EXPECT_EQ(FirstDifference(after_->Seen, before_->Seen, width_), "") << "no balance, no arc";

    // 300 of 600 is half a turn, so the arc starts at the top, passes the right and ends at the
    // bottom.
    gauge->SetBalance(300);
    Paint();
    EXPECT_TRUE(drawn(top) && drawn(right) && drawn(bottom));
    EXPECT_FALSE(drawn(left)) << "half the circle, clockwise from the top";

    gauge->SetBalance(900);
    Paint();
    EXPECT_TRUE(drawn(top) && drawn(right) && drawn(bottom) && drawn(left))
        << "more than the total: all of it";
    EXPECT_FALSE(drawn(TPoint{150, 100})) << "the middle stays free";
    // The colour runs from (144, 150, 214) to (112, 144, 246): a quarter and
    // three quarters of the way round.
    const TBGRAColor atRight = After(right.X, right.Y);
    const TBGRAColor atLeft = After(left.X, left.Y);
    EXPECT_EQ(ColorAlpha(atRight), 255);
    EXPECT_TRUE(Near(ColorByte(atRight, 2), 136, 2) && Near(ColorByte(atRight, 1), 148.5, 2) &&
                Near(ColorByte(atRight, 0), 222, 2))
        << std::hex << atRight;
    EXPECT_TRUE(Near(ColorByte(atLeft, 2), 120, 2) && Near(ColorByte(atLeft, 1), 145.5, 2) &&
                Near(ColorByte(atLeft, 0), 238, 2))
        << std::hex << atLeft;
    // MakeColor takes blue, green, red and alpha, so the order here is the reverse of the colours
    // named above.
    EXPECT_EQ(GaugeColour(0), MakeColor(214, 150, 144, 255));
    EXPECT_EQ(GaugeColour(1), MakeColor(246, 144, 112, 255));
}

TEST_F(DecorationTest, RoundPanelFillsItsOvalUnlessTheColourIsTransparent)
{
    auto* round = New<TRoundPanel>(form_, siAvatarBack).release();
    round->SetBounds(TRect{100, 100, 142, 142});
    // A private skin whose colours have alpha 0 (and colour bytes).
    auto* clear = New<TRoundPanel>(form_).release();
    clear->SetBounds(TRect{200, 100, 242, 142});
    // Both colours get alpha 0, so the result does not depend on which of them the panel picks.
    clear->PanelSkin()->Color = 0x00FF8040;
    clear->PanelSkin()->InactiveColor = 0x00FF8040;
    AddAfterProbe();
    Paint();
    EXPECT_EQ(ColorAlpha(round->FillColour()), 255);
    EXPECT_EQ(After(121, 121), round->FillColour());
    // The oval has radius 21 about (121, 121). This point is 19 away both across and down, about
    // 27 in all, but still inside the panel's bounds.
    EXPECT_EQ(After(102, 102), Before(102, 102)) << "the corner is outside the oval";
    // The whole square is compared, as even one filled pixel would show. ASSERT ends the test at
    // the first difference instead of reporting up to 1764 of them.
    for (int32_t y = 100; y < 142; ++y)
        for (int32_t x = 200; x < 242; ++x)
            ASSERT_EQ(After(x, y), Before(x, y)) << x << "," << y;
}

TEST_F(DecorationTest, MenuPanelIsClientAreaEverywhere)
{
    auto* panel = New<TMainMenuPanel>(form_).release();
    panel->SetBounds(TRect{0, 0, 100, 200});
    EXPECT_EQ(panel->GetHitCode(TPoint{5, 5}), kHitCodeClient);
    EXPECT_EQ(panel->GetHitCode(TPoint{50, 150}), kHitCodeClient);
}

namespace {

// Uses a real main form because the releasing of menu buttons is the form's work, through
// ReleaseMenuButtons.
class MainMenuButtonTest : public AppFixture
{
public:
    // Public because the test body, which belongs to a derived class, takes this method's address
    // through the base class name; a protected member would not allow that.
    void Clicked(TObject* sender) { clicks_.push_back(sender); }

protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        StartApplication();
        StartServices();
        form_ = New<TMainForm>(siMainFormLinux, nullptr).release();
        app_->SetMainForm(form_);
    }
    TMainForm* form_ = nullptr;
    std::vector<TObject*> clicks_;
};

} // namespace

TEST_F(MainMenuButtonTest, AClickReleasesTheOtherMenuButtons)
{
    auto* blur = New<TMainFormBlurControl>(form_).release();
    EXPECT_EQ(blur->SkinId, siMainBlurControl);
    auto* panel = New<TMainMenuPanel>(form_).release();
    // This button sits on the form and the other three on the panel, so the test shows that a
    // release reaches across parents.
    auto* settings = New<TMainMenuButton>(form_, siCaptionButtonSettingsLinux).release();
    auto* home = New<TMainMenuButton>(panel, siHomeButton).release();
    auto* catalog = New<TMainMenuButton>(panel, siCatalogButton).release();
    auto* topup = New<TMainMenuButton>(panel, siTopupSteamButton).release();
    // A tab button that is no menu button keeps its state.
    auto* other = New<TTabButton>(panel).release();
    TMainMenuButton* buttons[] = {settings, home, catalog, topup};
    const TRect places[] = {
        {1100, 10, 1132, 42}, {12, 117, 232, 155}, {12, 159, 232, 197}, {12, 201, 232, 239}};
    for (size_t i = 0; i < 4; ++i)
        buttons[i]->SetBounds(places[i]);
    other->SetBounds(TRect{12, 300, 232, 330});
    other->SetDown(true);
    // Inside the test body, this has the type of the generated test class. The cast gives the
    // object the same class as the method it is paired with.
    catalog->OnClick = TNotifyEvent(static_cast<MainMenuButtonTest*>(this), &MainMenuButtonTest::Clicked);

    // Three buttons are put down together without a click, so that the click below has something
    // to release.
    for (TMainMenuButton* b : {settings, home, topup})
        b->SetDown(true);
    const TPoint middle{(places[2].Left + places[2].Right) / 2, (places[2].Top + places[2].Bottom) / 2};
    // Pressing is enough: no mouse-up is sent, yet the button must go down, release the others and
    // report one click.
    catalog->MouseDown(middle, mbLeft, false);
    EXPECT_TRUE(catalog->IsDown());
    EXPECT_FALSE(settings->IsDown());
    EXPECT_FALSE(home->IsDown());
    EXPECT_FALSE(topup->IsDown());
    EXPECT_TRUE(other->IsDown());
    EXPECT_EQ(clicks_, std::vector<TObject*>{catalog}) << "the button's own click follows";

    // With null no button is spared, so catalog, which the click had left down, comes up as well.
    form_->ReleaseMenuButtons(nullptr);
    for (TMainMenuButton* b : buttons)
        EXPECT_FALSE(b->IsDown());
}
