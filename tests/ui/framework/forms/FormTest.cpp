// The form window against the test application on the test display:
// creation, geometry, the paint cycle, DPI, frames and hit codes, states,
// destruction and the application's forms and modal stack.
#include "base/time/ProcessClock.h"
#include "tests/base/RaisedMessage.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/forms/FormHitTest.h"
#include "ui/gfx/images/IconImage.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>
#include <vector>

using namespace qs_test;

namespace {

class FormTest : public FormFixture
{
protected:
    void SetUp() override
    {
        Trace.clear();
        FormFixture::SetUp();
        // Read after the base set-up, which has to have put a TFormTestSkinLibrary there:
        // static_cast does not check the type.
        library_ = static_cast<TFormTestSkinLibrary*>(SkinLibrary);
    }

    // A form of the given skin, owned by the application's forms list.
    TForm* MakeForm(TForm* owner = nullptr, TSkinId skin = kSharedFormSkin)
    {
        // release() gives up the local ownership, so the form outlives this call; a test that
        // wants it gone earlier calls Free itself.
        return New<TForm>(skin, owner).release();
    }

    // A line at the level containing the text (exception lines carry the
    // class name before it).
    bool Logged(TLogType level, const std::string& text) { return LoggedCount(level, text) > 0; }

    // A second pointer to the global SkinLibrary, giving tests its Requests and Images; the
    // fixture does not free it through this field.
    TFormTestSkinLibrary* library_ = nullptr;
};

} // namespace

TEST_F(FormTest, CreationRegistersAWindowAndPlacesAChildAtItsOwnersCentre)
{
    TForm* owner = MakeForm();
    EXPECT_NE(owner->Window, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(owner->Window)));
    EXPECT_EQ(owner->FormState, fsHidden);
    EXPECT_FALSE(owner->Visible);
    EXPECT_FALSE(owner->Creating);
    EXPECT_TRUE(owner->Built);
    // Compared with the form's own scaling of 30 units, as the DPI depends on the display.
    EXPECT_EQ(owner->ScrollStep, owner->ScaleValue(0, 30));
    ASSERT_NE(owner->Buffer, nullptr);
    EXPECT_EQ(StrToUtf8(owner->Buffer->Name), "TForm");

    // Every event from exposure through touch, and smooth scrolling.
    const gint events = gtk_widget_get_events(GTK_WIDGET(owner->Window));
    // The mask covers bits 1 to 22; smooth scrolling is bit 23 and so needs its own check.
    EXPECT_EQ(events & 0x7FFFFE, 0x7FFFFE);
    EXPECT_NE(events & GDK_SMOOTH_SCROLL_MASK, 0);
    EXPECT_FALSE(gtk_window_get_decorated(owner->Window));

    const TPoint position{100, 60};
    const TPoint size{200, 100};
    owner->SetWindowPlacement(&position, &size);
    EXPECT_EQ(owner->GetWindowRect(), (TRect{100, 60, 300, 160}));
    EXPECT_EQ(owner->Buffer->Width(), 200);
    // Children lie inside the client margins.
    shared_->ClientMargins.Rect = TRectD{5, 6, 7, 8};
    // Scaled margins are cached by DPI. No form has the DPI -1, so this forces the new margins to
    // be read.
    shared_->ClientMargins.CachedDpi = -1;
    // The right and bottom edges are the size less the margins: 200 - 7 = 193 and 100 - 8 = 92.
    EXPECT_EQ(owner->GetBoundsRect(), (TRect{5, 6, 193, 92}));

    TForm* child = MakeForm(owner);
    // The child's top-left corner goes to the owner's centre: 100 + 200 / 2 = 200 and 60 + 100 / 2
    // = 110.
    EXPECT_EQ(child->Left, 200);
    EXPECT_EQ(child->Top, 110);
    EXPECT_EQ(child->ParentForm, owner);
    EXPECT_EQ(owner->ChildForms, (TFormDynArray{child}));
    EXPECT_EQ(app_->Forms, (std::vector<TForm*>{owner, child}));

    // Freeing the owner frees its child forms first.
    owner->Destroying = true;
    // Destroying is set first because a form freed without it can be logged as destroyed from an
    // unknown location, as DestructionLogsItsMisusesAndCompletes shows.
    Free(owner);
    EXPECT_TRUE(app_->Forms.empty());
}

TEST_F(FormTest, ChildOfAShadowOwnerStartsInTheHiddenStateOfItsFamily)
{
    TForm* owner = MakeForm();
    struct TCase
    {
        TFormState Owner, Child;
    };
    const TCase cases[] = {
        {fsShadowIcoVisible, fsShadowIcoHidden},
        {fsShadowActVisible, fsShadowActHidden},
        {fsShadowSelfDraw, fsHidden},
    };
    for (const TCase& c : cases) {
        // The owner's state has to be set before the child is made, since the child takes its
        // starting state from it.
        owner->SetFormState(c.Owner);
        TForm* child = MakeForm(owner);
        EXPECT_EQ(child->FormState, c.Child) << c.Owner;
        // Showing the child leads to the same state from each of the three starts, even from
        // fsHidden.
        child->ShowNormal();
        EXPECT_EQ(child->FormState, fsShadowActVisible) << c.Owner;
    }
}

TEST_F(FormTest, SizeConstraintsAndClamping)
{
    TForm* form = MakeForm();
    // The minimum comes first. A maximum below it is raised to it, so the width limit 100 becomes
    // 300, while a maximum of 0 stays 0 and means no limit.
    form->SetSizeConstraints(TPoint{300, 200}, TPoint{100, 0});
    EXPECT_EQ(form->MaxWidth, 300);
    EXPECT_EQ(form->MaxHeight, 0);
    // The width is now fixed at 300, but the height can still grow, which is enough to count as
    // resizable.
    EXPECT_TRUE(form->IsResizable());

    const TPoint small{50, 50};
    form->SetWindowPlacement(nullptr, &small);
    EXPECT_EQ(form->GetSize(), (TPoint{300, 200}));
    // 900 is accepted because MaxHeight is 0; the width is not touched.
    form->SetHeight(900);
    EXPECT_EQ(form->GetSize(), (TPoint{300, 900}));

    form->SetSizeConstraints(TPoint{300, 200}, TPoint{300, 200});
    EXPECT_FALSE(form->IsResizable());
}

TEST_F(FormTest, AHiddenFormPaintsNothingUntilShown)
{
    shared_->BackgroundColor = 0xFF336699;
    TForm* form = MakeForm();
    const TPoint size{40, 30};
    form->SetWindowPlacement(nullptr, &size);
    form->Invalidate();
    form->UpdateWindow();
    EXPECT_EQ(form->Buffer->GetPixel(20, 15), 0u);
    // The request is not dropped while the form is hidden: it stays pending, so the picture is
    // made once the form is visible.
    EXPECT_TRUE(form->NeedsFullPaint);

    form->ShowNormal();
    EXPECT_TRUE(form->Visible);
    form->UpdateWindow();
    EXPECT_FALSE(form->NeedsFullPaint);
    EXPECT_EQ(form->Buffer->GetPixel(20, 15), 0xFF336699u);
}

TEST_F(FormTest, APartialRequestKeepsBufferAndBackground)
{
    shared_->BackgroundColor = 0xFF336699;
    TForm* form = MakeForm();
    const TPoint size{40, 30};
    form->SetWindowPlacement(nullptr, &size);
    form->ShowNormal();
    form->UpdateWindow();
    *form->Buffer->PixelAddress(1, 1) = 0xFF000000;

    // The black pixel written above serves as a marker: a pass that cleared the buffer or drew the
    // background would overwrite it.
    form->RequestRepaint(kRepaintOverParent);
    form->UpdateWindow();
    EXPECT_EQ(form->Buffer->GetPixel(1, 1), 0xFF000000u) << "a partial pass neither clears nor redraws";
    EXPECT_EQ(form->FormRepaintMode, kRepaintNone);

    // A full request does redraw the background, so the marker disappears.
    form->Invalidate();
    form->UpdateWindow();
    EXPECT_EQ(form->Buffer->GetPixel(1, 1), 0xFF336699u);
}

TEST_F(FormTest, BorderRingKeepsUnpaintedPixelsAndBlendsRepaintedOnes)
{
    shared_->OuterBorderColor = 0x80FFFFFF;
    shared_->BackgroundColor = 0xFF000000;
    TForm* form = MakeForm();
    const TPoint size{10, 10};
    form->SetWindowPlacement(nullptr, &size);
    form->ShowNormal();
    form->UpdateWindow();
    const TBGRAColor ring = form->Buffer->GetPixel(0, 0);
    EXPECT_EQ(ring, 0xFF818181u);
    EXPECT_EQ(form->Buffer->GetPixel(5, 5), 0xFF000000u);

    // A partial pass repaints nothing of the ring: it keeps its colour.
    form->RequestRepaint(kRepaintElement);
    // Blending the ring a second time would show: half-transparent white over 0x81 gives about
    // 0xC0, so an unchanged pixel means it was blended once.
    form->UpdateWindow();
    EXPECT_EQ(form->Buffer->GetPixel(0, 0), ring);
}

TEST_F(FormTest, AChildThatRaisesStillLeavesTheOutlineTheBorderRingAndTheFormInfo)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TScopedFontsLibrary fonts;
    shared_->OuterBorderColor = 0x80FFFFFF;
    shared_->BackgroundColor = 0xFF000000;
    shared_->InactiveBorderColor = 0xFFFF0000;
    shared_->BorderWidth.Value = 4;
    // The form's name and the pointer position are drawn last.
    app_->SetDebugMode(true);
    app_->DebugOverlayMode = 3;
    TForm* form = MakeForm();
    // Fixed at 96 so that the border width of 4 is 4 pixels and the sampled column 2 lies within
    // the outline.
    form->Dpi = 96;
    const TPoint size{200, 60};
    form->SetWindowPlacement(nullptr, &size);
    TTestElement* child = AddElement(form);
    child->SetBounds(TRect{10, 10, 20, 20});
    form->ShowNormal();
    form->UpdateWindow();
    // A copy is needed because the next pass paints into the same buffer.
    const TOwned<TImage> clean = TImage::CreateCopy(form->Buffer.get(), u"clean");
    EXPECT_EQ(clean->GetPixel(2, 30), 0xFFFF0000u) << "the outline";
    bool text = false;
    // The ring only blends half-transparent white over black or red, so it cannot yield the fully
    // white pixel searched for here.
    for (int32_t y = 0; y < size.Y && !text; ++y)
        for (int32_t x = 0; x < size.X && !text; ++x)
            text = clean->GetPixel(x, y) == 0xFFFFFFFFu;
    EXPECT_TRUE(text) << "the form info's white text";

    // A full pass again, now with a child that raises: the same picture,
    // and the exception logged once.
    child->ThrowInDraw = true;
    // Emptied so that pixels left from the first pass cannot pass for ones painted again.
    form->Buffer->Fill(0);
    form->Invalidate();
    form->UpdateWindow();
    // The overlay includes the pointer position, so this comparison relies on the pointer staying
    // where it is between the two passes. ASSERT stops at the first difference instead of
    // reporting up to 12000 pixels.
    for (int32_t y = 0; y < size.Y; ++y)
        for (int32_t x = 0; x < size.X; ++x)
            ASSERT_EQ(form->Buffer->GetPixel(x, y), clean->GetPixel(x, y)) << x << "," << y;
    for (int32_t x = 0; x < size.X; ++x)
        EXPECT_EQ(form->Buffer->GetPixel(x, 0) >> 24, 0xFFu) << "ring pixel " << x << " is opaque";
    EXPECT_EQ(LoggedCount(ltException, "draw failed"), 1);
}

TEST_F(FormTest, BlitPremultipliesInFrameModeZeroWithinThePaintsClip)
{
    shared_->BackgroundColor = 0x80FF0000;
    TForm* form = MakeForm();
    const TPoint size{8, 6};
    form->SetWindowPlacement(nullptr, &size);
    form->ShowNormal();
    form->UpdateWindow();

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 6);
    cairo_t* cr = cairo_create(target);
    form->Blit(cr);
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(target);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target));
    // Row 3, column 4 of an 8-pixel-wide surface. Cairo wants colours multiplied by alpha, so red
    // 0xFF at alpha 0x80 becomes 0x80.
    EXPECT_EQ(pixels[3 * 8 + 4], 0x80800000u);
    // Copied, because pixels points into the live surface, which the next calls change.
    const std::vector<uint32_t> whole(pixels, pixels + 8 * 6);
    // A paint of part of the window changes that part only.
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_paint(cr);
    cairo_rectangle(cr, 2, 1, 3, 2);
    cairo_clip(cr);
    form->Blit(cr);
    cairo_surface_flush(target);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // The clip starts at (2, 1) and is 3 x 2, so it covers x 2 to 4 and y 1 to 2. Inside
            // it the pixels must equal those of the first blit, with no blue mixed in: Blit
            // replaces what is there instead of blending over it.
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(pixels[y * 8 + x], inside ? whole[y * 8 + x] : 0xFF0000FFu) << x << "," << y;
        }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

TEST_F(FormTest, ScaleOperationsFollowTheFormsDpi)
{
    TForm* form = MakeForm();
    form->Dpi = 144;
    EXPECT_EQ(form->ScaleValue(0, 30), 45);
    form->Dpi = 120;
    EXPECT_EQ(form->ScaleValue(0, 30), 38);
    // 30 units at 120 DPI are 37.5 pixels: mode 0 goes to the even 38, mode 1 down to 37.
    EXPECT_EQ(form->ScaleValue(1, 30), 37);
    form->Dpi = 0;
    // A DPI of 0 does not scale, but the rounding mode still applies, here taking 10.7 down to 10.
    EXPECT_EQ(form->ScaleValue(3, 10.7), 10);

    // Skin values are cached per DPI and recomputed after a change.
    TSkinSize size;
    size.Value = 10;
    form->Dpi = 96;
    EXPECT_EQ(form->GetScaledSize(size), 10);
    form->Dpi = 192;
    EXPECT_EQ(form->GetScaledSize(size), 20);
    // The cached value carries the DPI it was made for; a mismatch with the form's DPI is what
    // causes it to be computed again.
    EXPECT_EQ(size.CachedDpi, 192);
}

TEST_F(FormTest, ApplyDpiDoublesTheFormAndKeepsTheDesignPointUnderThePointer)
{
    TForm* form = MakeForm();
    form->Dpi = 96;
    const TPoint position{400, 300};
    const TPoint size{300, 200};
    form->SetSizeConstraints(TPoint{150, 100}, TPoint{600, 400});
    form->SetWindowPlacement(&position, &size);
    // Without a screen DPI, ApplyDPI refuses to work and the sizes below would not change.
    if (app_->ScreenDpi() == 0)
        GTEST_SKIP() << "the display reports no DPI";

    form->ApplyDPI(72, false);
    form->ApplyDPI(96, false);
    EXPECT_EQ(form->Dpi, 96);
    EXPECT_EQ(form->GetSize(), size);

    // In a shadow state the pointer is the application's shadow pointer and
    // the DPI is not adjusted for a monitor.
    form->SetFormState(fsShadowActVisible);
    app_->ShadowPointerPosition = TPoint{500, 350};
    // The pointer is (100, 50) from the form's corner at (400, 300). Doubled, that offset is (200,
    // 100), so the corner has to move to (500 - 200, 350 - 100) = (300, 250) to keep the same
    // design point under the pointer.
    form->ApplyDPI(192, true);
    EXPECT_EQ(form->Dpi, 192);
    EXPECT_EQ(form->GetSize(), (TPoint{600, 400}));
    EXPECT_EQ(form->Buffer->Width(), 600);
    // The size limits scale along with the form; otherwise the old maximum of 600 x 400 would
    // leave it no room to grow at the new DPI.
    EXPECT_EQ(form->MaxWidth, 1200);
    EXPECT_EQ(form->MinHeight, 200);
    EXPECT_EQ(form->Left, 300);
    EXPECT_EQ(form->Top, 250);
    EXPECT_EQ(form->ScrollStep, 60);
}

TEST_F(FormTest, CenterOnAboveThePutsTheBottomEdgeOnTheParentsTopEdge)
{
    TForm* parent = MakeForm();
    const TPoint position{200, 300};
    const TPoint size{200, 100};
    parent->SetWindowPlacement(&position, &size);
    parent->ShowNormal();
    TForm* form = MakeForm(parent);
    // Horizontally the form is centred on the parent: 200 + (200 - 100) / 2 = 250. Its bottom is
    // the parent's top, 300, so its own top is 300 - 50 = 250.
    form->CenterOn(TPoint{100, 50}, parent, cmAbove, 1);
    EXPECT_EQ(form->GetWindowRect(), (TRect{250, 250, 350, 300}));
    // Centred both ways: the top is now 300 + (100 - 50) / 2 = 325.
    form->CenterOn(TPoint{100, 50}, parent, cmParent, 1);
    EXPECT_EQ(form->GetWindowRect(), (TRect{250, 325, 350, 375}));
}

TEST_F(FormTest, FrameImageBuiltFromColoursRecordsItsMargins)
{
    shared_->FrameCaptionColor = 0xFF101010;
    shared_->FrameBodyColor = 0xFF202020;
    shared_->CornerRadii.Rect = TRectD{5, 5, 5, 5};
    shared_->CaptionHeight.Value = 30;
    TForm* form = MakeForm();
    form->Dpi = 96;
    // Cleared so that only the requests made from here on are compared.
    library_->Requests.clear();
    ASSERT_NE(form->GetFrameImage(), nullptr);
    EXPECT_EQ(
        library_->Requests,
        (std::vector<std::string>{"IMAGE:00000000,38,38;UPRRECT:30,5,FF101010;BOTTOMRRECT:30,5,FF202020"}));
    // Each margin is one more than what it has to protect from stretching: 5 + 1 for the corner
    // radius and 30 + 1 for the caption.
    EXPECT_EQ(StrToUtf8(RectDToText(shared_->FrameImageMargins.Rect)), "6,31,6,6");
    // The margins are already pixels of the built image, so they must not be scaled by the DPI
    // again.
    EXPECT_TRUE(shared_->FrameImageMargins.Unscaled);
    // Cached for the DPI: no second request.
    form->GetFrameImage();
    EXPECT_EQ(library_->Requests.size(), 1u);
}

TEST_F(FormTest, AnActiveFormBuildsItsFrameFromTheActiveColours)
{
    shared_->FrameCaptionColor = 0xFF101010;
    shared_->FrameBodyColor = 0xFF202020;
    shared_->ActiveFrameCaptionColor = 0xFF303030;
    shared_->ActiveFrameBodyColor = 0xFF404040;
    shared_->CornerRadii.Rect = TRectD{5, 5, 5, 5};
    shared_->CaptionHeight.Value = 30;
    TForm* form = MakeForm();
    form->Dpi = 96;
    form->Active = true;
    library_->Requests.clear();
    ASSERT_NE(form->GetFrameImage(), nullptr);
    EXPECT_EQ(
        library_->Requests,
        (std::vector<std::string>{"IMAGE:00000000,38,38;UPRRECT:30,5,FF303030;BOTTOMRRECT:30,5,FF404040"}));
    // The inactive look is built when the form loses the focus.
    form->Active = false;
    ASSERT_NE(form->GetFrameImage(), nullptr);
    // The second request shows that the active and inactive images are cached apart; sharing one
    // slot would leave the form in its active colours.
    ASSERT_EQ(library_->Requests.size(), 2u);
    EXPECT_EQ(library_->Requests[1], "IMAGE:00000000,38,38;UPRRECT:30,5,FF101010;BOTTOMRRECT:30,5,FF202020");
}

TEST_F(FormTest, AFormWhoseSkinIsNoFormSkinRaisesWhenItsSkinIsRead)
{
    TForm* form = MakeForm();
    TOwned<TControlSkin> control = New<TControlSkin>(false);
    TSkin* own = form->Skin;
    form->Skin = control.get();
    EXPECT_EQ(RaisedMessage([&] { form->GetFormSkin(); }), "TForm has no form skin");
    // Put back before control goes out of scope: the form lives on and would be left with a
    // pointer to a destroyed skin.
    form->Skin = own;
}

TEST_F(FormTest, MixedRadiiRaiseOnceAndThenAnswerNoImage)
{
    shared_->FrameCaptionColor = 0xFF101010;
    shared_->CornerRadii.Rect = TRectD{3, 5, 0, 5};
    TForm* form = MakeForm();
    EXPECT_EQ(RaisedMessage([&] { form->GetFrameImage(); }), "Skin parameter is not valid, 3,5,0,5");
    // The failure is remembered, so a form that asks again gets null instead of raising the same
    // error a second time.
    EXPECT_EQ(form->GetFrameImage(), nullptr);
}

TEST_F(FormTest, SkinPreparationRunsOncePerSkin)
{
    shared_->FrameMode = 2;
    shared_->FrameImage.Value = u"frame.png";
    shared_->CaptionTextColor = 0xFF0000FF;
    shared_->FrameImageMargins.Rect = TRectD{4, 5, 6, 7};
    shared_->FrameImageMargins.RoundMode = 2;
    // Both forms use the shared skin. Preparing it for each of them would append the suffix to the
    // image name twice.
    MakeForm();
    MakeForm();
    EXPECT_EQ(StrToUtf8(shared_->FrameImage.Value), "frame.png|WINDOWSBITSTRANSFORMER");
    // An empty image name stays empty; a suffix alone would look like the name of an image.
    EXPECT_TRUE(shared_->ActiveFrameImage.Value.empty());
    // The inactive caption colour and the resize corners were left unset, so they are filled in
    // from the caption text colour and the frame image margins, rounding mode included.
    EXPECT_EQ(shared_->CaptionTextColorInactive, 0xFF0000FFu);
    EXPECT_EQ(StrToUtf8(RectDToText(shared_->ResizeCornerSizes.Rect)), "4,5,6,7");
    EXPECT_EQ(shared_->ResizeCornerSizes.RoundMode, 2);
}

TEST_F(FormTest, HitMapColoursAndEdgesAgainstTheFrame)
{
    // A 3 x 3 hit map of yellow (any alpha) with margins 1 over the form.
    TOwned<TImage> map = New<TImage>(3, 3, u"map", 0);
    map->Fill(0x20FFFF00);
    library_->Images["hitmap"] = std::move(map);
    shared_->HitTestImage.Value = u"hitmap";
    shared_->ResizeCornerSizes.Rect = TRectD{1, 1, 1, 1};
    TForm* form = MakeForm();
    const TPoint size{100, 80};
    form->SetWindowPlacement(nullptr, &size);
    // The map is the same yellow throughout, yet x = 10 answers left and x = 90 right: the colour
    // alone does not decide the side, the point's position does too.
    EXPECT_EQ(form->GetHitCode(TPoint{10, 40}), hcLeft);
    EXPECT_EQ(form->GetHitCode(TPoint{90, 40}), hcRight);
    // An expanded form has no edges to drag, so the same point now belongs to the client area.
    form->FormState = fsExpanded;
    EXPECT_EQ(form->GetHitCode(TPoint{10, 40}), hcClient);
}

TEST_F(FormTest, WithoutHitMapShadowIsNowhereAndCornersNeedTransparency)
{
    // A 40 x 40 frame whose outer 11 pixels are transparent (alpha 10).
    TOwned<TImage> frame = New<TImage>(40, 40, u"frame", 0);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            *frame->PixelAddress(x, y) = (x > 10 && y > 10 && x < 29 && y < 29) ? kColorGrey : 0x0A808080;
    *frame->PixelAddress(10, 11) = kColorGrey; // opaque, with transparency to its left
    library_->Images["frame"] = std::move(frame);
    shared_->FrameImage.Value = u"frame";
    shared_->ShadowMargins.Rect = TRectD{10, 10, 10, 10};
    shared_->ResizeBorderWidth.Value = 3;
    TForm* form = MakeForm();
    const TPoint size{100, 80};
    form->SetWindowPlacement(nullptr, &size);
    // The point lies within the shadow margin of 10, which does not belong to the form for the
    // mouse.
    EXPECT_EQ(form->GetHitCode(TPoint{5, 5}), hcNowhere);
    // Just past the left shadow margin. The frame pixel here is opaque while its left neighbour is
    // not, and that is what marks the point as part of a rounded corner.
    EXPECT_EQ(form->GetHitCode(TPoint{10, 11}), hcTopLeft);
    EXPECT_EQ(form->GetHitCode(TPoint{11, 10}), hcNowhere) << "the frame pixel there has alpha 10";
    EXPECT_EQ(form->GetHitCode(TPoint{50, 40}), hcClient);
}

TEST_F(FormTest, StatesFollowTheWindowAndRememberTheRestoreState)
{
    TForm* form = MakeForm();
    form->ShowNormal();
    EXPECT_EQ(form->FormState, fsVisible);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(form->Window)));
    form->Maximize();
    form->Hide();
    // Hide keeps the state the form had, so that Activate brings it back expanded rather than in
    // its normal size.
    EXPECT_EQ(form->RestoreState, fsExpanded);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(form->Window)));
    EXPECT_FALSE(form->Visible);
    form->Activate();
    EXPECT_EQ(form->FormState, fsExpanded);
}

TEST_F(FormTest, ADisallowedMaximizeIsUndoneFromOneIdleCallback)
{
    TForm* form = MakeForm();
    form->ShowNormal();
    // Called directly, as if the window manager had maximized the window. The form does not allow
    // it, so FormState stays as it was.
    EXPECT_TRUE(form->HandleWindowState(GDK_WINDOW_STATE_MAXIMIZED, GDK_WINDOW_STATE_MAXIMIZED));
    EXPECT_EQ(form->FormState, fsVisible);
    // The window is not changed from within the handler; the reversal waits for the main loop.
    EXPECT_TRUE(form->HasPendingUnmaximize());
    // A further report can arrive before that callback has run, so the handler has to cope with
    // one already pending.
    EXPECT_TRUE(form->HandleWindowState(GDK_WINDOW_STATE_MAXIMIZED, GDK_WINDOW_STATE_MAXIMIZED));
    // Runs what is ready in the main loop without blocking, which includes the idle callback.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(form->HasPendingUnmaximize());
}

TEST_F(FormTest, DestructionLogsItsMisusesAndCompletes)
{
    app_->SetRunState(TApplication::rsServicesStarted);
    TForm* form = MakeForm();
    // There was no matching begin, so the count would fall below zero; this is logged, not raised.
    form->EndMoveBoundsRel();
    EXPECT_TRUE(Logged(ltError, "InMoveBoundsRel count error"));
    ++form->InUseCount;
    // Destroying is not set and the form is still in use, so each gets its own log line. Neither
    // stops the destruction: the form must still leave the application's list.
    Free(form);
    EXPECT_TRUE(Logged(ltException, "Form was destroyed from unknown location"));
    EXPECT_TRUE(Logged(ltException, "Form InUse=1"));
    EXPECT_TRUE(app_->Forms.empty());
}

TEST_F(FormTest, FormsPassFreesClosedFormsOnlyWhenUnused)
{
    TForm* form = MakeForm();
    form->ShowNormal();
    // Release only marks the form as closed. It stays in the list until a forms pass finds it
    // unused, so code still working with it keeps a valid pointer.
    form->Release();
    EXPECT_TRUE(form->Closed);
    ++form->InUseCount;
    app_->FormsPass();
    ASSERT_EQ(app_->Forms.size(), 1u);
    --form->InUseCount;
    app_->FormsPass();
    EXPECT_TRUE(app_->Forms.empty());

    // With Alive false the pass keeps even an unused closed form, which is left hidden in the
    // list.
    app_->Alive = false;
    TForm* kept = MakeForm();
    kept->ShowNormal();
    kept->Release();
    app_->FormsPass();
    ASSERT_EQ(app_->Forms.size(), 1u);
    EXPECT_EQ(kept->FormState, fsHidden);
}

TEST_F(FormTest, ModalStack)
{
    TForm* first = MakeForm();
    TForm* second = MakeForm();
    app_->PushModal(second);
    // A form that is already on the stack is refused by name.
    EXPECT_EQ(RaisedMessage([&] { app_->PushModal(second); }), "Form is already modal: TForm");
    // Null levels are exempt from that check and can be stacked. While one is on top, no form
    // counts as modal, though second is still underneath.
    app_->PushModal(nullptr);
    app_->PushModal(nullptr);
    EXPECT_EQ(app_->GetModalForm(), nullptr);
    app_->PopModal();
    app_->PopModal();
    app_->PushModal(first);
    // Each level holds one use of its form. A count of 1 here also shows that the refused push
    // left no extra use behind.
    EXPECT_EQ(second->InUseCount, 1);

    // The second form from the top is destroyed out of order.
    second->Destroying = true;
    second->InUseCount = 1; // held by the stack; the stack repairs itself
    // The second form lies below the first, so its destruction is logged as out of order and its
    // level is taken out. The level above must survive that.
    Free(second);
    EXPECT_TRUE(Logged(ltException, "Wrong modal form destruction: TForm[TForm] TForm[TForm]*"));
    EXPECT_EQ(app_->GetModalForm(), first);
    // One pop is enough now, and it gives back the use the stack held on the first form.
    app_->PopModal();
    EXPECT_EQ(first->InUseCount, 0);
}

TEST_F(FormTest, DestroyingTheMainFormTerminates)
{
    TForm* form = MakeForm();
    app_->SetMainForm(form);
    form->Destroying = true;
    Free(form);
    EXPECT_TRUE(app_->Terminated());
    // The application must drop its pointer to the main form, which would otherwise refer to a
    // freed object.
    EXPECT_EQ(app_->MainForm(), nullptr);
}

TEST_F(FormTest, ElementAndFormArrays)
{
    TForm* a = MakeForm();
    TForm* b = MakeForm();
    TFormDynArray forms;
    EXPECT_EQ(AppendForm(forms, a, false), 0);
    EXPECT_EQ(AppendForm(forms, b, false), 1);
    // With false, a form already in the array is not added again and its existing index comes
    // back; with true it is added regardless, giving the array a, b, a.
    EXPECT_EQ(AppendForm(forms, a, false), 0);
    EXPECT_EQ(AppendForm(forms, a, true), 2);
    // Both entries of the form are removed, not just the first one found.
    EXPECT_TRUE(RemoveForm(forms, a));
    EXPECT_EQ(forms, (TFormDynArray{b}));
    EXPECT_FALSE(RemoveForm(forms, a));

    TVisualElementDynArray elements;
    EXPECT_EQ(AppendElement(elements, a, false), 0);
    EXPECT_EQ(InsertElementFirst(elements, b, false), 0);
    // An element already present is not moved to the front: the answer is its current index, 1,
    // after b was put before it.
    EXPECT_EQ(InsertElementFirst(elements, a, false), 1);
    EXPECT_EQ(IndexOfElement(elements, a), 1);
    RemoveElement(elements, a);
    EXPECT_EQ(IndexOfElement(elements, a), -1);
}

TEST_F(FormTest, IconGoesOnTheWindowAndLeavesWithIt)
{
    // The window icon is made from a copy of the set's widest frame.
    TOwned<TImage> small = New<TImage>(8, 8, u"small", 0);
    TOwned<TImage> frame = New<TImage>(16, 16, u"icon", 0);
    frame->Fill(0xFF0000FF);
    TOwned<TIconImage> iconSet = New<TIconImage>();
    ASSERT_TRUE(iconSet->SetImages(TImageDynArray{small.get(), frame.get()}));
    TIconImage* icon = iconSet.get();

    TForm* form = MakeForm();
    EXPECT_EQ(gtk_window_get_icon(form->Window), nullptr);
    // The form existed before the icon was set, so the application has to pass it on to forms
    // already open.
    app_->SetIconImage(icon);
    GdkPixbuf* pixbuf = gtk_window_get_icon(form->Window);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 16);
    // Red and blue swapped into the pixbuf's R, G, B order: blue stays blue.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);

    form->SetIcon(nullptr); // back to the application's icon
    EXPECT_NE(gtk_window_get_icon(form->Window), nullptr);
    // The form has no icon of its own, so once the application's is gone nothing is left to fall
    // back to.
    app_->SetIconImage(nullptr);
    EXPECT_EQ(gtk_window_get_icon(form->Window), nullptr);
    app_->SetIconImage(icon);
    // Here the form is freed with the application's icon still on its window.
    form->Destroying = true;
    Free(form);
    app_->SetIconImage(nullptr); // the set goes with the test
}

// An element that can say whether it is a dialog control and whether it can
// take the focus, and counts its focus changes.
class TFocusTestElement : public TTestElement
{
    QS_CLASS(TFocusTestElement, TTestElement)

    using TTestElement::TTestElement;
    bool IsDialogControl() override { return DialogControl; }
    bool CanFocus() override { return Focusable; }
    void FocusChanged() override { ++FocusChanges; }

    bool DialogControl = false;
    bool Focusable = true;
    int FocusChanges = 0;
};

TEST_F(FormTest, FocusIsRefusedToHiddenDisabledAndUnfocusableDialogControls)
{
    struct TCase
    {
        const char* Name;
        bool Visible, Enabled, DialogControl, Focusable, Takes;
    };
    // CanFocus matters only for dialog controls: a plain element that answers false still takes
    // the focus. Being hidden or disabled rules out both kinds.
    const TCase cases[] = {
        {"plain element", true, true, false, true, true},
        {"plain element that cannot focus", true, true, false, false, true},
        {"dialog control", true, true, true, true, true},
        {"dialog control that cannot focus", true, true, true, false, false},
        {"hidden", false, true, false, true, false},
        {"disabled", true, false, false, true, false},
    };
    TForm* form = MakeForm();
    for (const TCase& c : cases) {
        auto* holder = New<TFocusTestElement>(form).release();
        auto* element = New<TFocusTestElement>(form).release();
        // The focus starts on another element, so a refusal can be told from a loss of focus: the
        // holder has to keep it.
        form->SetFocusedElement(holder);
        ASSERT_EQ(form->FocusedElement, holder) << c.Name;
        element->DialogControl = c.DialogControl;
        element->Focusable = c.Focusable;
        element->SetVisible(c.Visible);
        element->SetEnabled(c.Enabled);
        // Taking the focus has already counted once for the holder, and the changes to the new
        // element may have asked for a paint. Both are reset so that only the next call is
        // measured.
        holder->FocusChanges = 0;
        form->NeedsFullPaint = false;
        form->SetFocusedElement(element);
        EXPECT_EQ(form->FocusedElement, c.Takes ? element : holder) << c.Name;
        EXPECT_EQ(form->NeedsFullPaint, c.Takes) << c.Name;
        // The old element hears of the change, then the new one.
        EXPECT_EQ(holder->FocusChanges, c.Takes ? 1 : 0) << c.Name;
        EXPECT_EQ(element->FocusChanges, c.Takes ? 1 : 0) << c.Name;
        // Null clears the focus without the checks an element has to pass, so the next case starts
        // with no element focused.
        form->SetFocusedElement(nullptr);
        EXPECT_EQ(form->FocusedElement, nullptr) << c.Name;
    }
}

TEST_F(FormTest, RealignStatesSaveAndRestoreThePendingElements)
{
    TForm* form = MakeForm();
    TTestElement* a = New<TTestElement>(form).release();
    // This element sits two levels below the form, so saving must search the whole tree and not
    // only the form's direct children.
    TTestElement* b = New<TTestElement>(a).release();
    form->RealignLevel = 2;
    b->RealignPending = true;
    form->RealignPending = true;
    // Saves the level and the pending elements, then clears both, so that a nested realign starts
    // from nothing.
    form->PushRealignState();
    EXPECT_EQ(form->RealignLevel, 0);
    EXPECT_FALSE(b->RealignPending);
    ASSERT_EQ(form->RealignStack.size(), 1u);
    // The form comes before its descendants, and a is absent because it was not pending.
    EXPECT_EQ(form->RealignStack[0].Elements, (TVisualElementDynArray{form, b}));

    // A saved element that goes away leaves the saved state with it.
    Free(b);
    // Without this removal, restoring the state would write to a freed element.
    EXPECT_EQ(form->RealignStack[0].Elements, (TVisualElementDynArray{form}));
    form->PopRealignState();
    EXPECT_EQ(form->RealignLevel, 2);
    EXPECT_TRUE(form->RealignPending);
    EXPECT_FALSE(a->RealignPending);
    // The single saved state is used up, so another pop has no push to match.
    EXPECT_EQ(RaisedMessage([&] { form->PopRealignState(); }), "Unexpected Pop realign state");
}

TEST_F(FormTest, OutlineIsInsetByHalfItsWidthUnlessTheRadiiDiffer)
{
    ASSERT_TRUE(EnsureImageLibrary());
    shared_->BackgroundColor = 0xFF000000;
    shared_->InactiveBorderColor = 0xFFFF0000;
    shared_->BorderWidth.Value = 4;
    TForm* form = MakeForm();
    form->Dpi = 96;
    const TPoint size{60, 40};
    form->SetWindowPlacement(nullptr, &size);
    form->ShowNormal();
    form->UpdateWindow();
    // Equal radii (0): the 4-pixel stroke lies inside the buffer.
    EXPECT_EQ(form->Buffer->GetPixel(0, 20), 0xFFFF0000u);
    // The stroke's centre line is moved in by 4 / 2 = 2, so the stroke covers columns 0 to 3 and
    // column 4 is background.
    EXPECT_EQ(form->Buffer->GetPixel(3, 20), 0xFFFF0000u);
    EXPECT_EQ(form->Buffer->GetPixel(4, 20), 0xFF000000u);

    // Different radii: stroked along the buffer edge, half of it outside.
    shared_->CornerRadii.Rect = TRectD{0, 0, 0, 6};
    // The radii may already be cached for this DPI from the first paint, so the cached value has
    // to be made invalid.
    shared_->CornerRadii.CachedDpi = -1;
    form->Invalidate();
    form->UpdateWindow();
    // Centred on the edge, the stroke reaches from -2 to 2, which leaves only columns 0 and 1
    // within the buffer.
    EXPECT_EQ(form->Buffer->GetPixel(1, 20), 0xFFFF0000u);
    EXPECT_EQ(form->Buffer->GetPixel(2, 20), 0xFF000000u);

    // A maximized form has no outline.
    form->FormState = fsExpanded;
    form->Invalidate();
    form->UpdateWindow();
    EXPECT_EQ(form->Buffer->GetPixel(0, 20), 0xFF000000u);
}

namespace {

// Filled in by the timer callback while the message box blocks the test, and read once the box has
// returned.
struct TBoxSeen
{
    bool Answered = false;
    bool EmptyLevelOnTop = false;
    TForm* ModalForm = nullptr;
};

// Answers the message box once it is up, noting the modal stack meanwhile.
gboolean AnswerBoxNotingModalStack(gpointer data)
{
    auto* seen = static_cast<TBoxSeen*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* box = nullptr;
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            box = GTK_WIDGET(item->data);
    // The list belongs to the caller, but the windows in it do not, so only the list is freed.
    g_list_free(windows);
    // The box is not up yet: keep the timer and look again at its next tick.
    if (!box)
        return G_SOURCE_CONTINUE;
    // GetModalForm answers null both for an empty stack and for an empty level, so the top level
    // itself has to be looked at.
    seen->EmptyLevelOnTop = Application->ModalTop() && Application->ModalTop()->Form == nullptr;
    seen->ModalForm = Application->GetModalForm();
    seen->Answered = true;
    // Recorded before answering, because the response closes the box and with it the modal level.
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    // The timer must not fire again: its data is a local variable of the test.
    return G_SOURCE_REMOVE;
}

} // namespace

TEST_F(FormTest, MessageBoxPushesAnEmptyModalLevelWhileItIsUp)
{
    TForm* form = MakeForm();
    app_->PushModal(form);
    TBoxSeen seen;
    // Started before the box, as ShowMessageBox does not return until something answers it.
    g_timeout_add(20, &AnswerBoxNotingModalStack, &seen);
    EXPECT_EQ(ShowMessageBox(u"Text", u"Caption", mbInformation, mbButtonsOk), mbrOk);
    ASSERT_TRUE(seen.Answered);
    EXPECT_TRUE(seen.EmptyLevelOnTop);
    EXPECT_EQ(seen.ModalForm, nullptr) << "no form counts as modal while the box is up";
    // The empty level went away with the box, so the form below is modal again.
    EXPECT_EQ(app_->GetModalForm(), form);
    app_->PopModal();
}

TEST_F(FormTest, OffTheMainThreadIsLoggedSixTimesAtMost)
{
    std::thread worker([] {
        for (int i = 0; i < 10; ++i)
            TForm::CheckMainThreadStatic();
    });
    // Joined before the log is read, so that the worker's ten calls are complete.
    worker.join();
    TForm::CheckMainThreadStatic(); // the main thread is never reported
    int lines = 0;
    // The limit of six applies to both log levels together, so lines from the two are added up.
    for (const std::string& line : log_->TextsAt(ltException))
        lines += line.find("Not main thread") != std::string::npos ? 1 : 0;
    for (const std::string& line : log_->TextsAt(ltError))
        lines += line.find("Not main thread") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 6);
}

TEST_F(FormTest, FormSizeForClientAddsTheShadow)
{
    shared_->ShadowMargins.Rect = TRectD{10, 10, 10, 20};
    TForm* form = MakeForm();
    form->Dpi = 144;
    // Client size and shadow are both scaled by 1.5: 300 becomes 450 and 200 becomes 300, with (10
    // + 10) * 1.5 = 30 added to the width and (10 + 20) * 1.5 = 45 to the height.
    EXPECT_EQ(form->FormSizeForClient(300, 200), (TPoint{450 + 30, 300 + 45}));
}

namespace {

class TFlagsForm : public TForm
{
    QS_CLASS(TFlagsForm, TForm)
public:
    TFlagsForm(TSkinId skin, TForm* owner, uint32_t flags) : TForm(skin, owner), flags_(flags) {}
    // A virtual call from TForm's constructor would not reach this override, and flags_ is not set
    // until that constructor is done. The window can follow these flags only if it is made after
    // construction.
    uint32_t GetWindowFlags() override { return flags_; }

private:
    uint32_t flags_;
};

} // namespace

TEST_F(FormTest, WindowFlagsShapeTheWindow)
{
    TForm* owner = MakeForm();
    struct TCase
    {
        uint32_t Flags;
        GtkWindowType Type;
        GdkWindowTypeHint Hint;
        bool SkipTaskbar, Transient;
    };
    // wfTaskbar wins over wfPopup and keeps the window a toplevel. With wfNoActivate the hint
    // depends on the type: tooltip for a popup, utility for a toplevel.
    const TCase cases[] = {
        {wfTaskbar, GTK_WINDOW_TOPLEVEL, GDK_WINDOW_TYPE_HINT_NORMAL, false, true},
        {wfPopup, GTK_WINDOW_POPUP, GDK_WINDOW_TYPE_HINT_NORMAL, true, true},
        {wfPopup | wfTaskbar, GTK_WINDOW_TOPLEVEL, GDK_WINDOW_TYPE_HINT_NORMAL, false, true},
        {wfPopup | wfNoActivate, GTK_WINDOW_POPUP, GDK_WINDOW_TYPE_HINT_TOOLTIP, true, true},
        {wfNoActivate | wfNoTransient, GTK_WINDOW_TOPLEVEL, GDK_WINDOW_TYPE_HINT_UTILITY, true, false},
    };
    for (const TCase& c : cases) {
        TForm* form = New<TFlagsForm>(kSharedFormSkin, owner, c.Flags).release();
        GtkWindow* w = form->Window;
        EXPECT_EQ(gtk_window_get_window_type(w), c.Type) << c.Flags;
        EXPECT_EQ(gtk_window_get_type_hint(w), c.Hint) << c.Flags;
        EXPECT_EQ(gtk_window_get_skip_taskbar_hint(w) != FALSE, c.SkipTaskbar) << c.Flags;
        EXPECT_EQ(gtk_window_get_transient_for(w) == owner->Window, c.Transient) << c.Flags;
        // A window that must not activate may not take the focus when it appears or later.
        if (c.Flags & wfNoActivate) {
            EXPECT_FALSE(gtk_window_get_focus_on_map(w)) << c.Flags;
            EXPECT_FALSE(gtk_widget_get_can_focus(GTK_WIDGET(w))) << c.Flags;
        }
    }
}

TEST_F(FormTest, WindowMovesFromTheWindowManagerUpdateGeometryAndBuffer)
{
    TForm* form = MakeForm();
    const TPoint size{100, 50};
    form->SetWindowPlacement(nullptr, &size);
    // Placing the form asked for a paint; the flag is cleared so that the next check sees only
    // what WindowMoved does.
    form->NeedsFullPaint = false;
    form->WindowMoved(TPoint{form->Left, form->Top}, TPoint{form->Left + 100, form->Top + 50});
    EXPECT_FALSE(form->NeedsFullPaint) << "an unchanged rect does nothing";

    // The arguments are the top-left and bottom-right corners, so the new size is 120 x 60.
    form->WindowMoved(TPoint{30, 40}, TPoint{150, 100});
    EXPECT_EQ(form->GetWindowRect(), (TRect{30, 40, 150, 100}));
    // Bounds are the form's own coordinates and start at (0, 0) wherever the window lies on the
    // screen.
    EXPECT_EQ(form->Bounds, (TRect{0, 0, 120, 60}));
    EXPECT_EQ(form->Buffer->Width(), 120);
    EXPECT_TRUE(form->NeedsFullPaint);
    EXPECT_EQ(form->ScreenToForm(TPoint{35, 50}), (TPoint{5, 10}));
    EXPECT_EQ(form->FormRectToScreen(TRect{1, 2, 3, 4}), (TRect{31, 42, 33, 44}));

    form->SetRightToLeft(true);
    EXPECT_TRUE(form->Buffer->Mirrored());
    // Mirrored within the width of 120: the left edge is 120 - 30 = 90 and the right 120 - 10 =
    // 110, so the rectangle keeps its width and its edges stay in order.
    EXPECT_EQ(form->MirrorRect(TRect{10, 0, 30, 20}), (TRect{90, 0, 110, 20}));
}
