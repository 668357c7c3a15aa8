// What a button looks like: state images, text colours, the icon layout
// beside the caption, the caption glow's cache, and the measures that fit a
// button to its content.
#include "tests/ui/widgets/ButtonTestForm.h"
#include "ui/gfx/text/DrawingFont.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// 200 x 40 with its centre at (110, 25); the expected icon positions below are worked out from
// these edges.
constexpr TRect kButtonRect{10, 5, 210, 45};
constexpr TPoint kInside{100, 25};
constexpr char16_t kFontText[] = u"DejaVu Sans_14";
constexpr TBGRAColor kIconColour = 0xFFFF0000;

using ButtonLookTest = ButtonFormFixture;

} // namespace

TEST_F(ButtonLookTest, StateImagesFollowHoverDownAndDisabled)
{
    // The test compares pointers, so a row's expected value names exactly the image the button
    // picked.
    TImage* normal = AddImage("normal", 4, 4, 0xFF101010);
    TImage* hover = AddImage("hover", 4, 4, 0xFF202020);
    TImage* down = AddImage("down", 4, 4, 0xFF303030);
    TImage* downHover = AddImage("downhover", 4, 4, 0xFF404040);
    TImage* disabled = AddImage("disabled", 4, 4, 0xFF505050);
    TButton* button = AddButton(kButtonRect);
    TButtonSkin* skin = SkinOf(button);
    skin->Image.Value = u"normal";
    skin->HoverImage.Value = u"hover";
    skin->DownImage.Value = u"down";
    skin->DownHoverImage.Value = u"downhover";
    skin->DisabledImage.Value = u"disabled";

    struct TCase
    {
        const char* Name;
        bool Over, Down, Enabled;
        int32_t Kind;
        TImage* Expected;
    };
    // Disabled is decided first and beats down and the requested kind, even the unknown kind 9,
    // which gives an enabled button no image. The current kind follows Down and the pointer
    // together and has an image of its own for both at once. The normal and hover kinds answer
    // their image whether or not the pointer agrees.
    const TCase cases[] = {
        {"current, idle", false, false, true, kStateImageCurrent, normal},
        {"current, hovered", true, false, true, kStateImageCurrent, hover},
        {"current, down", false, true, true, kStateImageCurrent, down},
        {"current, down and hovered", true, true, true, kStateImageCurrent, downHover},
        {"normal kind while hovered", true, false, true, kStateImageNormal, normal},
        {"hover kind while idle", false, false, true, kStateImageHover, hover},
        {"unknown kind", false, false, true, 9, nullptr},
        {"disabled, current", false, false, false, kStateImageCurrent, disabled},
        {"disabled, down", false, true, false, kStateImageCurrent, disabled},
        {"disabled, normal kind", false, false, false, kStateImageNormal, disabled},
        {"disabled, hover kind", false, false, false, kStateImageHover, disabled},
        {"disabled, unknown kind", false, false, false, 9, disabled},
    };
    // The rows share one button, so each sets all three states before asking; a state left from
    // the row before would change the answer.
    for (const TCase& c : cases) {
        button->SetEnabled(c.Enabled);
        button->Down = c.Down;
        form_->SetHoveredElement(c.Over ? button : nullptr);
        EXPECT_EQ(button->GetStateImage(c.Kind), c.Expected) << c.Name;
    }

    // Without a down-hover image the down image serves; without a hover
    // image the normal one.
    skin->DownHoverImage.Value.clear();
    // The loop has already resolved this image. The result is kept per DPI and -1 matches no real
    // DPI, so the cleared value is read anew instead of the cached image being answered.
    skin->DownHoverImage.CachedDpi = -1;
    skin->HoverImage.Value.clear();
    skin->HoverImage.CachedDpi = -1;
    button->SetEnabled(true);
    form_->SetHoveredElement(button);
    button->Down = true;
    EXPECT_EQ(button->GetStateImage(kStateImageCurrent), down);
    // The pointer is still over the button here, so this is the hover image's fallback and not the
    // idle case.
    button->Down = false;
    EXPECT_EQ(button->GetStateImage(kStateImageCurrent), normal);
}

TEST_F(ButtonLookTest, EmptyImageValuesWithColoursGiveAGeneratedFrame)
{
    TButton* button = AddButton(kButtonRect);
    EXPECT_EQ(button->GetStateImage(kStateImageCurrent), nullptr) << "no value, no colours: no image";
    EXPECT_TRUE(button->ContainsPoint(kInside)) << "without an image the rectangle decides";

    // A second button beside the plain one, because the request count below covers both: a button
    // with neither value nor colours must not reach the library.
    TButton* framed = AddButton(kButtonRect);
    SkinOf(framed)->FillColor = 0xFF336699;
    SkinOf(framed)->EdgeColor = 0xFF000000;
    TImage* image = framed->GetStateImage(kStateImageNormal);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->Width(), 0);
    EXPECT_EQ(framed->GetStateImage(kStateImageNormal), image) << "kept for the form's DPI";
    // The library is asked once, for the generated frame's description.
    ASSERT_EQ(Library().Requests.size(), 1u);
    // The size assertion above ends the test before this index if nothing was recorded.
    EXPECT_FALSE(Library().Requests[0].empty());
}

TEST_F(ButtonLookTest, TextColourRules)
{
    constexpr TBGRAColor kText = 0xFF000001, kDown = 0xFF000002, kHover = 0xFF000003, kDisabled = 0xFF000004;
    TButton* button = AddButton(kButtonRect);
    TButtonSkin* skin = SkinOf(button);
    skin->TextColor = kText;
    skin->DownTextColor = kDown;
    skin->HoverTextColor = kHover;
    struct TCase
    {
        const char* Name;
        TBGRAColor DisabledColour;
        bool Enabled, Down, Over;
        TBGRAColor Expected;
    };
    // Down beats hover. A disabled button takes the disabled colour only if that colour has some
    // alpha: 0x00FF0000 has alpha 0, so it counts as not set and the choice falls to the other
    // colours, which gives kDown for a disabled button that is down.
    const TCase cases[] = {
        {"idle", kDisabled, true, false, false, kText},
        {"hovered", kDisabled, true, false, true, kHover},
        {"down and hovered", kDisabled, true, true, true, kDown},
        {"disabled", kDisabled, false, false, false, kDisabled},
        {"disabled, colour with alpha 0", 0x00FF0000, false, false, false, kText},
        {"disabled and down, colour with alpha 0", 0x00FF0000, false, true, false, kDown},
    };
    for (const TCase& c : cases) {
        skin->DisabledTextColor = c.DisabledColour;
        button->SetEnabled(c.Enabled);
        button->Down = c.Down;
        form_->SetHoveredElement(c.Over ? button : nullptr);
        EXPECT_EQ(button->GetTextColor(), c.Expected) << c.Name;
    }
}

TEST_F(ButtonLookTest, MeasuringWithoutANormalFontRaisesTheDrawingFontsError)
{
    TButton* button = AddButton(kButtonRect);
    button->SetCaption(u"Play");
    // A try block instead of EXPECT_THROW, because the message is checked too. FAIL reports a call
    // that returns normally.
    try {
        button->GetTextWidth();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "MeasureAny() is called for NIL TDrawingFont");
    }
    // Fitting has to measure the caption as well, so it ends in the same type of exception.
    EXPECT_THROW(button->GetFitBounds(true, 0), Exception);
}

TEST_F(ButtonLookTest, FitBoundsAddMarginsExtraAndIconAndKeepTheChosenEdge)
{
    UseEmbeddedFont();
    AddImage("icon", 12, 8, kIconColour);
    TButton* button = AddButton(TRect{100, 10, 200, 30});
    TButtonSkin* skin = SkinOf(button);
    skin->Font.Spec = kFontText;
    // Left 4 and right 6 add 10 to the caption's width in the sums below; top and bottom add
    // nothing.
    skin->TextMargins.Rect = TRectD{4, 0, 6, 0};
    button->SetCaption(u"Install");
    int32_t fitEnd = 0;
    // The expected width is measured with the same font text instead of being a fixed number, so
    // the sums do not depend on the font's exact glyph widths. fitEnd is only an output that the
    // call requires.
    const int32_t text = FontByText(kFontText)->MeasureAny(u"Install", fitEnd, 0, kUnlimitedTextWidth, 20).X;
    ASSERT_GT(text, 0);
    EXPECT_EQ(button->GetTextWidth(), text);

    struct TCase
    {
        const char* Name;
        bool KeepRight, Icon;
        double Extra;
        TRect Expected;
    };
    // Worked with a caption 50 wide: keeping the right edge gives a new left of 200 - 60 = 140.
    // Keeping the left edge with 5 extra gives a new right of 100 + 65 = 165. The icon adds its
    // width of 12 and a gap of 6, so the total is 78 and the left becomes 122. Top and bottom stay
    // at 10 and 30.
    const TCase cases[] = {
        {"keep right", true, false, 0, {200 - (text + 10), 10, 200, 30}},
        {"keep left with extra", false, false, 5, {100, 10, 100 + text + 15, 30}},
        {"with an icon", true, true, 0, {200 - (text + 10 + 6 + 12), 10, 200, 30}},
    };
    for (const TCase& c : cases) {
        skin->Icon.Value = c.Icon ? u"icon" : u"";
        // Makes the button look the icon up again; the image cached for the row before would
        // otherwise hide the new value.
        skin->Icon.CachedDpi = -1;
        // GetFitBounds only answers a rectangle and leaves the bounds alone, so each row starts
        // again from 100 to 200.
        EXPECT_EQ(button->GetFitBounds(c.KeepRight, c.Extra), c.Expected) << c.Name;
    }
    // This call does change the bounds. The table's last row left the icon in the skin, so the
    // width includes it; a row without an icon added at the end of the table would change the
    // result expected here.
    button->FitWidthToContent(false, 0);
    EXPECT_EQ(button->Bounds, (TRect{100, 10, 100 + text + 10 + 6 + 12, 30}));
}

TEST_F(ButtonLookTest, CaptionFitsOnlyWhenNothingIsCut)
{
    UseEmbeddedFont();
    TButton* button = AddButton(TRect{0, 0, 300, 30});
    SkinOf(button)->Font.Spec = kFontText;
    SkinOf(button)->TextFormat = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis);
    button->SetCaption(u"Check files");
    EXPECT_TRUE(button->CaptionFits());
    // The caption and format stay the same; only the width drops from 300 to 30, which is too
    // narrow for the text.
    button->SetBounds(TRect{0, 0, 30, 30});
    EXPECT_FALSE(button->CaptionFits());
}

TEST_F(ButtonLookTest, IconPositionsBesideTheCaption)
{
    UseEmbeddedFont();
    AddImage("icon", 10, 8, kIconColour);
    TDrawingFont* font = FontByText(kFontText);
    const UnicodeString caption = u"Hi";
    // The format matters as much as the placement: placement 1 follows the aligned text on a
    // single line, but in a multi-line format it centres icon and text as one group.
    const TTextDrawFormat singleCentred =
        TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignHCenter) | TextDrawBit(tdfAlignVCenter);
    const TTextDrawFormat singleLeft = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignVCenter);
    const TTextDrawFormat multiCentred = TextDrawBit(tdfAlignHCenter);
    int32_t fitEnd = 0;
    const TPoint text = font->MeasureAny(caption, fitEnd, multiCentred, 200, 40);
    // The caption's aligned rect once the icon and spacing (16) are taken
    // from the left of the text rect (the bounds).
    const TRect aligned = font->GetTextRect(TRect{26, 5, 210, 45}, caption, singleCentred);
    // The largest int32_t as the height limit keeps the button's height of 40 from capping the
    // result. Only the row with the icon above the caption uses it.
    const int32_t textHeight = font->MeasureAny(caption, fitEnd, multiCentred, 200, 2147483647).Y;

    struct TCase
    {
        const char* Name;
        int32_t Placement;
        bool Above;
        TTextDrawFormat Format;
        // The icon's top left corner, for an icon of 10 x 8 and a gap of 6. At the right that is
        // 210 - 10 = 200, or 194 with the gap. In the multi-line row a text 20 wide makes a group
        // of 36, so the icon starts at 110 - 18 = 92. Above a caption 16 high the group is 30
        // high, which leaves 10 of the 40, so the icon's top is 5 + 5 = 10.
        TPoint Expected;
    };
    // Bounds (10, 5, 210, 45): centre y 25, so a vertically centred icon's
    // top is 21.
    const TCase cases[] = {
        {"0: at the text rect's left", 0, false, singleLeft, {10, 21}},
        {"1: before the aligned text, by the ascent",
         1,
         false,
         singleCentred,
         {aligned.Left - 16, aligned.Top + font->TopToBaseline() / 2 - 4}},
        {"6: before the aligned text, centred", 6, false, singleCentred, {aligned.Left - 16, 21}},
        {"1, multi-line: the group centred", 1, false, multiCentred, {110 - (16 + text.X) / 2, 21}},
        {"2: at the right", 2, false, singleLeft, {200, 21}},
        {"3: after the text", 3, false, singleLeft, {10 + text.X + 6, 21}},
        {"4: spacing in from the left", 4, false, singleLeft, {16, 21}},
        {"5: spacing in from the right", 5, false, singleLeft, {194, 21}},
        {"above the caption", 1, true, multiCentred, {105, 5 + (40 - (8 + 6 + textHeight)) / 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new button for each row, so that no recorded position or cached image carries over.
        TButton* button = AddButton(kButtonRect);
        TButtonSkin* skin = SkinOf(button);
        skin->Font.Spec = kFontText;
        skin->Icon.Value = u"icon";
        skin->IconPlacement = c.Placement;
        skin->IconAboveCaption = c.Above;
        skin->TextFormat = c.Format;
        // Black, so that a caption pixel cannot pass for the icon's colour.
        skin->TextColor = 0xFF000000;
        button->SetCaption(caption);
        // Cleared so that an icon pixel found below was drawn in this row and not in an earlier
        // one.
        form_->Buffer->Fill(0);
        button->Draw();
        EXPECT_EQ(button->IconPos, c.Expected);
        EXPECT_EQ(form_->Buffer->GetPixel(c.Expected.X + 1, c.Expected.Y + 1), kIconColour) << "drawn there";
        Free(button);
    }

    // An unknown placement draws no icon and records nothing.
    TButton* button = AddButton(kButtonRect);
    SkinOf(button)->Font.Spec = kFontText;
    SkinOf(button)->Icon.Value = u"icon";
    SkinOf(button)->IconPlacement = 9;
    button->SetCaption(caption);
    // Set to something other than zero, so that the zero found after Draw shows that drawing reset
    // it.
    button->IconPos = TPoint{-1, -1};
    form_->Buffer->Fill(0);
    button->Draw();
    EXPECT_EQ(button->IconPos, (TPoint{0, 0}));
    // One pixel inside the spots that placements 0, 2 and 4 would use: (10, 21), (200, 21) and
    // (16, 21).
    for (TPoint p : {TPoint{11, 22}, TPoint{201, 22}, TPoint{17, 22}})
        EXPECT_NE(form_->Buffer->GetPixel(p.X, p.Y), kIconColour);
}

TEST_F(ButtonLookTest, AnIconWithoutACaptionIsCentredOrPutAtTheRight)
{
    AddImage("icon", 10, 8, kIconColour);
    struct TCase
    {
        const char* Name;
        int32_t Placement;
        TTextDrawFormat Format;
        TPoint At;
    };
    // With no caption to stand beside, placement 1 follows the text format's alignment: centred
    // gives 10 + (200 - 10) / 2 = 105, left aligned gives 10. Placement 2 still means the right
    // edge, 210 - 10 = 200, although the format says centred. The top is 5 + (40 - 8) / 2 = 21
    // throughout.
    const TCase cases[] = {
        {"centred", 1, TextDrawBit(tdfAlignHCenter), {105, 21}},
        {"left aligned", 1, TextDrawBit(tdfAlignLeft), {10, 21}},
        {"right placement", 2, TextDrawBit(tdfAlignHCenter), {200, 21}},
    };
    for (const TCase& c : cases) {
        TButton* button = AddButton(kButtonRect);
        SkinOf(button)->Icon.Value = u"icon";
        SkinOf(button)->IconPlacement = c.Placement;
        SkinOf(button)->TextFormat = c.Format;
        form_->Buffer->Fill(0);
        button->Draw();
        // The icon's first pixel, its last one and the one diagonally past it pin down both
        // position and size. For the centred row these are (105, 21), (114, 28) and (115, 29).
        EXPECT_EQ(form_->Buffer->GetPixel(c.At.X, c.At.Y), kIconColour) << c.Name;
        EXPECT_EQ(form_->Buffer->GetPixel(c.At.X + 9, c.At.Y + 7), kIconColour) << c.Name;
        EXPECT_NE(form_->Buffer->GetPixel(c.At.X + 10, c.At.Y + 8), kIconColour) << c.Name;
        Free(button);
    }
}

TEST_F(ButtonLookTest, TheCaptionGlowIsBuiltOncePerTextRectSize)
{
    UseEmbeddedFont();
    TButton* button = AddButton(kButtonRect);
    TButtonSkin* skin = SkinOf(button);
    skin->Font.Spec = kFontText;
    skin->TextFormat =
        TextDrawBit(tdfSingleLine) | TextDrawBit(tdfAlignHCenter) | TextDrawBit(tdfAlignVCenter);
    skin->TextColor = 0xFF000000;
    skin->GlowRadius = 3;
    skin->GlowColor = 0xFFFFFF00;
    button->SetCaption(u"Play");

    button->Draw();
    EXPECT_FALSE(button->CaptionGlowImage) << "no glow without the pointer";

    Move(kInside.X, kInside.Y);
    ASSERT_TRUE(button->IsMouseOver());
    button->Draw();
    ASSERT_TRUE(button->CaptionGlowImage);
    // No text margins are set, so the text rect is the whole 200 x 40 of the bounds, and the glow
    // takes that size.
    EXPECT_EQ(button->CaptionGlowImage->Width(), 200);
    EXPECT_EQ(button->CaptionGlowImage->Height(), 40);
    bool glows = false;
    // Both loops test the flag, so the scan ends at the first pixel that is not fully transparent.
    for (int32_t y = 0; y < 40 && !glows; ++y)
        for (int32_t x = 0; x < 200 && !glows; ++x)
            glows = ColorAlpha(button->CaptionGlowImage->GetPixel(x, y)) != 0;
    EXPECT_TRUE(glows) << "the glow follows the caption's ink";

    // The name serves as a mark: a rebuilt image would not carry it, so finding it after two more
    // draws and a new caption shows that the same object was kept.
    button->CaptionGlowImage->Name = u"first";
    button->Draw();
    button->SetCaption(u"Stop");
    button->Draw();
    EXPECT_EQ(button->CaptionGlowImage->Name, u"first") << "the same size keeps the cached glow";

    // The text rect is now 190 - 10 = 180 wide. The size no longer matches the cached glow, so the
    // next draw has to build a new one.
    button->SetBounds(TRect{10, 5, 190, 45});
    button->Draw();
    ASSERT_TRUE(button->CaptionGlowImage);
    EXPECT_NE(button->CaptionGlowImage->Name, u"first");
    EXPECT_EQ(button->CaptionGlowImage->Width(), 180);
}

TEST_F(ButtonLookTest, TheHoverIconGlowsOnlyUnderThePointerAndIsMadeOnce)
{
    TImage* icon = AddImage("icon", 6, 6, kIconColour);
    TButton* button = AddButton(kButtonRect);
    SkinOf(button)->Icon.Value = u"icon";
    SkinOf(button)->GlowRadius = 2;
    SkinOf(button)->GlowColor = 0xFFFFFFFF;
    EXPECT_EQ(button->GetIcon(), icon);
    SkinOf(button)->Focusable = true;
    // The button is made focusable, focused and part of an active form, and IsFocused is asserted,
    // so that the next check really sees a focused button without the pointer over it.
    form_->SetFocusedElement(button);
    form_->Active = true;
    ASSERT_TRUE(button->IsFocused());
    EXPECT_EQ(button->GetIcon(), icon) << "focused only: no glow";
    Move(kInside.X, kInside.Y);
    TImage* glow = button->GetIcon();
    ASSERT_NE(glow, icon);
    // The button owns the glowing image and hands out a plain pointer to it. The next call has to
    // answer this same object instead of building another.
    EXPECT_EQ(glow, button->IconGlowImage.get());
    EXPECT_EQ(button->GetIcon(), glow);
    // The pointer is still over the button, so ShowIcon wins over both the glow and the plain
    // icon.
    button->ShowIcon = false;
    EXPECT_EQ(button->GetIcon(), nullptr);
}

TEST_F(ButtonLookTest, OwnerIconsWinOverSkinIcons)
{
    // The icons share a size, and the test tells them apart by pointer, not by pixels.
    TImage* skinIcon = AddImage("icon", 4, 4, kIconColour);
    TImage* skinDown = AddImage("downicon", 4, 4, kIconColour);
    TImage* skinDisabled = AddImage("disabledicon", 4, 4, kIconColour);
    TOwned<TImage> normal = New<TImage>(4, 4, u"normal", 0);
    TOwned<TImage> down = New<TImage>(4, 4, u"down", 0);
    TButton* button = AddButton(kButtonRect);
    TButtonSkin* skin = SkinOf(button);
    skin->Icon.Value = u"icon";
    skin->DownIcon.Value = u"downicon";
    skin->DisabledIcon.Value = u"disabledicon";

    struct TCase
    {
        const char* Name;
        TImage *Normal, *Down;
        bool IsDown, Enabled;
        TImage* Expected;
    };
    // A button that is down tries the owner's down icon, then the owner's normal icon, and only
    // then the skin's down icon. The last row is the exception to the test's name: on a disabled
    // button the skin's disabled icon beats the owner's normal one.
    const TCase cases[] = {
        {"skin icon", nullptr, nullptr, false, true, skinIcon},
        {"owner's normal icon", normal.get(), nullptr, false, true, normal.get()},
        {"down: owner's down icon", normal.get(), down.get(), true, true, down.get()},
        {"down: owner's normal icon before the skin's down icon", normal.get(), nullptr, true, true,
         normal.get()},
        {"down: skin's down icon", nullptr, nullptr, true, true, skinDown},
        {"disabled: skin's disabled icon", normal.get(), nullptr, false, false, skinDisabled},
    };
    for (const TCase& c : cases) {
        button->NormalIcon = c.Normal;
        button->DownIcon = c.Down;
        button->Down = c.IsDown;
        button->SetEnabled(c.Enabled);
        EXPECT_EQ(button->GetIcon(), c.Expected) << c.Name;
    }
}

TEST_F(ButtonLookTest, FontsFollowDownAndHoverAndTheWidestMeasureCounts)
{
    UseEmbeddedFont();
    TButton* button = AddButton(kButtonRect);
    TButtonSkin* skin = SkinOf(button);
    // Three different sizes, so that each state has a font object of its own; the down font is the
    // largest and therefore sets the measured width.
    skin->Font.Spec = u"DejaVu Sans_12";
    skin->DownFont.Spec = u"DejaVu Sans_20";
    skin->HoverFont.Spec = u"DejaVu Sans_16";
    // The comparison by pointer relies on FontByText answering the same object that the button
    // finds for the same text.
    TDrawingFont* normal = FontByText(u"DejaVu Sans_12");
    TDrawingFont* down = FontByText(u"DejaVu Sans_20");
    TDrawingFont* hover = FontByText(u"DejaVu Sans_16");
    ASSERT_TRUE(normal && down && hover);
    struct TCase
    {
        const char* Name;
        bool Down, Over;
        TDrawingFont* Expected;
    };
    const TCase cases[] = {
        {"idle", false, false, normal},
        {"hovered", false, true, hover},
        {"down", true, false, down},
        {"down and hovered", true, true, down},
    };
    for (const TCase& c : cases) {
        button->Down = c.Down;
        form_->SetHoveredElement(c.Over ? button : nullptr);
        EXPECT_EQ(button->GetFont(), c.Expected) << c.Name;
    }
    int32_t fitEnd = 0;
    const int32_t widest = down->MeasureAny(u"Update", fitEnd, 0, kUnlimitedTextWidth, 40).X;
    // Makes sure that the two sizes really differ in width, since the check below would otherwise
    // say nothing about which font was measured.
    ASSERT_GT(widest, normal->MeasureAny(u"Update", fitEnd, 0, kUnlimitedTextWidth, 40).X);
    EXPECT_EQ(button->MeasureText(u"Update"), widest) << "the down font is the widest";
}

TEST_F(ButtonLookTest, ACutCaptionIsDroppedBesideAnIconWhenTheSkinSaysSo)
{
    UseEmbeddedFont();
    AddImage("icon", 10, 8, kIconColour);
    struct TCase
    {
        const char* Name;
        bool Hide;
        TTextDrawFormat Format;
        bool Dropped;
    };
    const TTextDrawFormat ellipsis = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis);
    // The caption is dropped only when the skin's flag and the ellipsis flag are both set; the
    // other two rows take away one of them each.
    const TCase cases[] = {
        {"hidden when cut", true, ellipsis, true},
        {"kept without the skin flag", false, ellipsis, false},
        {"kept without the ellipsis flag", true, TextDrawBit(tdfSingleLine), false},
    };
    for (const TCase& c : cases) {
        // Too narrow for the caption; placement 2 puts the icon at the
        // right either way, but only a drawn caption moves IconPos there.
        TButton* button = AddButton(TRect{10, 5, 50, 45});
        TButtonSkin* skin = SkinOf(button);
        skin->Font.Spec = kFontText;
        skin->Icon.Value = u"icon";
        skin->IconPlacement = 2;
        skin->HideCutCaption = c.Hide;
        skin->TextFormat = c.Format;
        skin->TextColor = 0xFF000000;
        button->SetCaption(u"A long caption");
        // A precondition: if the caption fitted in the 40 pixels, there would be nothing to drop
        // and the rows would not test the rule.
        ASSERT_FALSE(button->CaptionFits());
        form_->Buffer->Fill(0);
        button->Draw();
        EXPECT_EQ(button->IconPos == (TPoint{0, 0}), c.Dropped) << c.Name;
        // The icon's corner is at (50 - 10, 21) = (40, 21), so this point is one pixel inside it,
        // with or without the caption.
        EXPECT_EQ(form_->Buffer->GetPixel(41, 22), kIconColour) << c.Name;
        // IconRect follows the icon drawn alone as well.
        EXPECT_TRUE(PtInRect(button->IconRect, TPoint{41, 22})) << c.Name;
        Free(button);
    }
}

TEST_F(ButtonLookTest, ANewButtonTakesItsSkinsCursorAndShowsIcons)
{
    // Nothing is set after creation, so the checks see the values that a new button starts with.
    TButton* button = AddButton(kButtonRect);
    EXPECT_EQ(button->Cursor, SkinOf(button)->Cursor);
    EXPECT_EQ(static_cast<int32_t>(button->Cursor), 22) << "the kind's default";
    EXPECT_TRUE(button->ShowIcon);
    // Taking focus has to be asked for: the hover glow test above turns Focusable on before it
    // focuses its button.
    EXPECT_FALSE(button->IsTabStop());
}
