// The caption-button row of dialog forms: which buttons a bit set gives,
// where they sit on either side, how the row follows a resize, the state
// that shows Maximize or Restore, Alt+F4 and the after-move cycle.
#include "tests/ui/widgets/DialogFormFixture.h"
#include "ui/framework/app/KeyCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qs_test {
namespace {

// The skin these dialogs get has its row on the left. MakeRightRow changes it for the tests that
// need the other side.
class BaseDialogFormTest : public DialogFormFixture
{
protected:
    // A dialog with bits 7 and the row on the right: 8 from the edge,
    // 12-pixel buttons 6 apart (96 dpi).
    TButtonsDialog* MakeRightRow()
    {
        TButtonsDialog* dialog = MakeDialog<TButtonsDialog>();
        dialog->Buttons = cbClose | cbMaximize | cbMinimize;
        dialog->Style = dialog->Buttons;
        TDialogFormSkin* skin = SkinOf(dialog);
        SetSize(skin->CaptionButtonsRight, 8);
        SetSize(skin->CaptionButtonWidth, 12);
        SetSize(skin->CaptionButtonSpacing, 6);
        // The places are worked out while the row is built, so the skin's sizes have to be set
        // before this call.
        dialog->CreateCaptionButtons();
        return dialog;
    }

    // Keeps the order of the children, which is the order in which the buttons were made, so a
    // comparison checks the sequence too.
    static std::vector<std::string> ChildNames(TVisualElement* parent)
    {
        std::vector<std::string> names;
        for (TVisualElement* child : parent->Children)
            names.push_back(StrToUtf8(child->Name));
        return names;
    }
};

TEST_F(BaseDialogFormTest, BitsChooseTheButtons)
{
    TButtonsDialog* dialog = MakeDialog<TButtonsDialog>();
    struct TCase
    {
        uint32_t Bits;
        std::vector<std::string> Names;
        // Maximize gives 0x40 and Minimize 0x80, together 0xC0. Close adds no flag.
        uint32_t WindowFlags;
    };
    const TCase cases[] = {
        {cbClose, {"Close"}, 0},
        {cbClose | cbMaximize | cbMinimize, {"Close", "Minimize", "Maximize", "Restore"}, 0xC0},
        {cbMaximize, {"Maximize", "Restore"}, 0x40},
        {cbMinimize, {"Minimize"}, 0x80},
        {0, {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bits);
        dialog->Buttons = c.Bits;
        // The same dialog is built again for each case, so the old buttons must go; otherwise the
        // names would pile up.
        dialog->CreateCaptionButtons();
        // FileChoose has its row on the left: Minimize comes before
        // Maximize and Restore there.
        EXPECT_EQ(ChildNames(dialog), c.Names);
        EXPECT_EQ(dialog->GetWindowFlags(), c.WindowFlags);
        // The free function has to agree with the dialog's own answer for the same bits.
        EXPECT_EQ(GetWindowFlagsFromButtons(c.Bits), c.WindowFlags);
    }
    // Maximize and Restore share one place; the left row grows rightwards
    // from CaptionButtonsLeft (20), 12 wide and 6 apart.
    dialog->Buttons = cbClose | cbMaximize | cbMinimize;
    dialog->CreateCaptionButtons();
    EXPECT_TRUE(dialog->CaptionButtonsOnLeft);
    EXPECT_EQ(BoundsOf(dialog->CloseButton), (TRect{20, 20, 32, 32}));
    EXPECT_EQ(BoundsOf(dialog->MinimizeButton), (TRect{38, 20, 50, 32}));
    EXPECT_EQ(BoundsOf(dialog->MaximizeButton), (TRect{56, 20, 68, 32}));
    EXPECT_EQ(BoundsOf(dialog->RestoreButton), BoundsOf(dialog->MaximizeButton));
    // The next free place: Maximize ends at 68, and the gap of 6 follows. Restore takes no place
    // of its own.
    EXPECT_EQ(dialog->CaptionButtonsX, 74);
}

TEST_F(BaseDialogFormTest, FormStateShowsMaximizeOrRestore)
{
    TButtonsDialog* dialog = MakeRightRow();
    struct TCase
    {
        TFormState State;
        bool Maximize;
        bool Restore;
    };
    // A dialog that is minimized or hidden shows neither button. The last case repeats the first
    // to show that Maximize comes back afterwards.
    const TCase cases[] = {
        {fsVisible, true, false}, {fsExpanded, false, true}, {fsMinimized, false, false},
        {fsHidden, false, false}, {fsVisible, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.State));
        dialog->SetFormState(c.State);
        EXPECT_EQ(dialog->MaximizeButton->GetVisible(), c.Maximize);
        EXPECT_EQ(dialog->RestoreButton->GetVisible(), c.Restore);
    }
}

TEST_F(BaseDialogFormTest, RightRowFromTheEdgeInwards)
{
    TButtonsDialog* dialog = MakeRightRow();
    // Makes Maximize visible and hides Restore, which matters below, where the row is measured by
    // its visible buttons.
    dialog->SetFormState(fsVisible);
    EXPECT_FALSE(dialog->CaptionButtonsOnLeft);
    // The dialog is 400 wide: 400 - 8 = 392 is the right edge of Close and 392 - 12 = 380 its
    // left. Going on inwards, 380 - 6 = 374 ends Maximize and 362 - 6 = 356 ends Minimize.
    EXPECT_EQ(BoundsOf(dialog->CloseButton).Left, 380);
    EXPECT_EQ(BoundsOf(dialog->CloseButton).Right, 392);
    EXPECT_EQ(BoundsOf(dialog->MaximizeButton).Left, 362);
    EXPECT_EQ(BoundsOf(dialog->MaximizeButton).Right, 374);
    EXPECT_EQ(BoundsOf(dialog->RestoreButton), BoundsOf(dialog->MaximizeButton));
    EXPECT_EQ(BoundsOf(dialog->MinimizeButton).Left, 344);
    EXPECT_EQ(BoundsOf(dialog->MinimizeButton).Right, 356);
    // Right after the build the next place is left of Minimize.
    EXPECT_EQ(dialog->CaptionButtonsX, 338);
    // One more gap of 6 is kept between the caption and the stored place, 338 - 6 = 332.
    EXPECT_EQ(dialog->GetCaptionButtonsLeft(), 332);
    EXPECT_EQ(dialog->GetCaptionRect().Right, 332);

    // After a resize the row's left edge is the leftmost visible button.
    Resize(dialog, 500, 300);
    EXPECT_EQ(BoundsOf(dialog->CloseButton).Left, 480);
    EXPECT_EQ(BoundsOf(dialog->MaximizeButton).Left, 462);
    EXPECT_EQ(BoundsOf(dialog->MinimizeButton).Left, 444);
    // The buttons moved by 100 with the edge, but the stored value is now the edge of Minimize
    // itself, without the gap that the build had taken off. So it is 444 and not 438.
    EXPECT_EQ(dialog->CaptionButtonsX, 444);
    EXPECT_EQ(dialog->GetCaptionButtonsLeft(), 438);

    // Back to 400: the first-resize figures of the build size.
    Resize(dialog, 400, 300);
    // The same width gave 338 after the build. The value therefore depends on whether a resize has
    // happened, not just on the size.
    EXPECT_EQ(dialog->CaptionButtonsX, 344);
    EXPECT_EQ(dialog->GetCaptionRect().Right, 338);

    // A hidden Minimize no longer counts.
    dialog->MinimizeButton->SetVisible(false);
    Resize(dialog, 420, 300);
    // Maximize is now the leftmost visible button: 362 at a width of 400, so 382 at 420.
    EXPECT_EQ(dialog->CaptionButtonsX, 382);
    EXPECT_EQ(dialog->GetCaptionButtonsLeft(), 376);
}

TEST_F(BaseDialogFormTest, BesideALeftRowTheCaptionRunsFromTheRowToTheIndent)
{
    // FileChoose: the row from 20, 12-pixel buttons 6 apart, indent 20;
    // Close 20..32, Minimize 38..50, Maximize 56..68.
    TButtonsDialog* dialog = MakeDialog<TButtonsDialog>();
    dialog->Buttons = cbClose | cbMaximize | cbMinimize;
    dialog->CreateCaptionButtons();
    dialog->SetFormState(fsVisible);
    ASSERT_TRUE(dialog->CaptionButtonsOnLeft);
    // Maximize ends at 68 and the gap of 6 follows, giving 74. On the other side the indent is
    // taken off the width, 400 - 20 = 380.
    EXPECT_EQ(dialog->GetCaptionRect().Left, 74) << "after the build";
    EXPECT_EQ(dialog->GetCaptionRect().Right, 380);

    struct TCase
    {
        const char* Name;
        int32_t Width;
        std::vector<TCaptionButton*> Hidden;
        int32_t Left;
    };
    // The left edge is the end of the last visible button plus 6: 50 + 6 = 56 without Maximize, 32
    // + 6 = 38 with Close alone. Each width differs from the one before it, so each case is a real
    // resize.
    const TCase cases[] = {
        {"wider", 500, {}, 74},
        {"narrower", 300, {}, 74},
        {"Maximize hidden", 400, {dialog->MaximizeButton}, 56},
        {"Close only", 410, {dialog->MaximizeButton, dialog->MinimizeButton}, 38},
        {"no button: the indent",
         420,
         {dialog->MaximizeButton, dialog->MinimizeButton, dialog->CloseButton},
         20},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Sets the visibility of the three buttons anew, so a case does not depend on what the
        // previous one hid. Restore is left out because it is hidden in this form state.
        for (TCaptionButton* button : {dialog->CloseButton, dialog->MinimizeButton, dialog->MaximizeButton})
            button->SetVisible(std::find(c.Hidden.begin(), c.Hidden.end(), button) == c.Hidden.end());
        Resize(dialog, c.Width, 300);
        EXPECT_TRUE(dialog->CaptionButtonsOnLeft) << "the row keeps its side";
        // Holds for a hidden Close as well: hiding buttons does not move the ones in a left row.
        EXPECT_EQ(BoundsOf(dialog->CloseButton), (TRect{20, 20, 32, 32}));
        const TRect rect = dialog->GetCaptionRect();
        EXPECT_EQ(rect.Left, c.Left);
        EXPECT_EQ(rect.Right, c.Width - 20);
        // With the row on the left nothing limits the caption on the right but the indent.
        EXPECT_EQ(dialog->GetCaptionButtonsLeft(), c.Width - 20);
    }
    // The larger of the indent and the row's end.
    SetSize(SkinOf(dialog)->CaptionTextIndent, 30);
    // The last case left the buttons hidden at a width of 420, so the row ends at 20 and the
    // indent of 30 wins. The right side gives 420 - 30 = 390.
    EXPECT_EQ(dialog->GetCaptionRect().Left, 30);
    EXPECT_EQ(dialog->GetCaptionRect().Right, 390);

    // Right to left the rect is mirrored.
    dialog->CloseButton->SetVisible(true);
    Resize(dialog, 400, 300);
    dialog->SetRightToLeft(true);
    // With Close visible the row ends at 38, past the indent of 30, so the rect before mirroring
    // is 38..370. Its edges change places and become 29 and 361.
    EXPECT_EQ(dialog->GetCaptionRect().Left, 400 - 1 - 370);
    EXPECT_EQ(dialog->GetCaptionRect().Right, 400 - 1 - 38);
}

TEST_F(BaseDialogFormTest, CaptionRectMirrorsInRightToLeft)
{
    TButtonsDialog* dialog = MakeRightRow();
    TDialogFormSkin* skin = SkinOf(dialog);
    const int32_t indent = dialog->GetScaledSize(skin->CaptionTextIndent);
    const TRect ltr = dialog->GetCaptionRect();
    EXPECT_EQ(ltr.Left, indent);
    EXPECT_EQ(ltr.Top, dialog->GetScaledSize(skin->CaptionTextTop));
    EXPECT_GT(ltr.Bottom, ltr.Top) << "FileChoose has a caption font";
    dialog->SetRightToLeft(true);
    const TRect rtl = dialog->GetCaptionRect();
    // 332 is the right edge of the unmirrored caption, next to the row. Mirrored it becomes the
    // left edge, 400 - 1 - 332 = 67.
    EXPECT_EQ(rtl.Left, kDialogWidth - 1 - 332);
    EXPECT_EQ(rtl.Right, kDialogWidth - 1 - indent);
    EXPECT_EQ(rtl.Top, ltr.Top);
    EXPECT_EQ(rtl.Bottom, ltr.Bottom);
}

TEST_F(BaseDialogFormTest, AltF4ClosesUnlessModalWithoutCloseButton)
{
    struct TCase
    {
        const char* Name;
        uint32_t Buttons;
        bool Modal;
        bool Closes;
    };
    const TCase cases[] = {
        {"modeless without a close button", 0, false, true},
        {"modeless with a close button", cbClose, false, true},
        {"modal without a close button", 0, true, false},
        {"modal with a close button", cbClose, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TButtonsDialog* dialog = MakeDialog<TButtonsDialog>();
        dialog->Buttons = c.Buttons;
        dialog->CreateCaptionButtons();
        bool callbackRan = false;
        if (c.Modal)
            dialog->ShowModal([&](TForm*, int32_t&) { callbackRan = true; });
        // The answer tells whether the key was used, so a modal dialog without a close button has
        // to return false and stay open.
        const bool handled = dialog->KeyDown(kcCloseWindow);
        EXPECT_EQ(handled, c.Closes);
        // Closing shows in different ways for modeless and modal dialogs, so any one of the three
        // signs is accepted.
        EXPECT_EQ(dialog->Closed || callbackRan || dialog->ModalResult != 0, c.Closes);
        // Ends a modal dialog that is still up before the next case makes its own, and before
        // callbackRan, which the callback holds by reference, goes out of scope.
        if (dialog->IsModalForm())
            dialog->Close(2);
    }
}

// Counts the calls and answers True from the given call on.
class TSettlingDialog : public TDialogForm
{
    QS_CLASS(TSettlingDialog, TDialogForm)
    using TDialogForm::TDialogForm;

    int32_t Calls = 0;
    // With 2 the first call answers false and the second true, which is the shortest run that
    // shows a repeat.
    int32_t SettlesAt = 2;
    // Counts before comparing, so the number of the current call is what is tested.
    bool AfterFirstShow() override { return ++Calls >= SettlesAt; }
};

TEST_F(BaseDialogFormTest, AfterFirstShowRunsAfterAMoveUntilItAnswersTrue)
{
    TSettlingDialog* dialog = MakeDialog<TSettlingDialog>();
    // The moves while the form was made do not count; the one of the
    // fixture after it does.
    dialog->AfterFirstShowPending = false;
    dialog->TickEffects();
    EXPECT_EQ(dialog->Calls, 0);

    // The window keeps its size of 400 x 300; the change of place alone sets the flag.
    dialog->WindowMoved(TPoint{120, 60}, TPoint{520, 360});
    EXPECT_TRUE(dialog->AfterFirstShowPending);
    dialog->TickEffects();
    EXPECT_EQ(dialog->Calls, 1);
    // The first call answered false, so the flag stays and the next tick calls again.
    EXPECT_TRUE(dialog->AfterFirstShowPending);
    dialog->TickEffects();
    EXPECT_EQ(dialog->Calls, 2);
    EXPECT_FALSE(dialog->AfterFirstShowPending);
    // A further tick must not call once the answer was true.
    dialog->TickEffects();
    EXPECT_EQ(dialog->Calls, 2);
}

TEST_F(BaseDialogFormTest, CreatingDoesNotSetTheAfterMoveFlag)
{
    // A form placed while it is being made.
    class TPlacedDialog : public TDialogForm
    {
        QS_CLASS(TPlacedDialog, TDialogForm)
        using TDialogForm::TDialogForm;
        // The base part is built first, then the form is moved while it is still being made, which
        // is the situation under test.
        void Build() override
        {
            TDialogForm::Build();
            WindowMoved(TPoint{10, 10}, TPoint{210, 110});
        }
    };
    // Made directly and not through MakeDialog, whose own move after the making would set the
    // flag.
    TPlacedDialog* dialog = New<TPlacedDialog>(siFileChoose, nullptr).release();
    // 210 - 10 = 200 proves that the move took effect; without it the check of the flag would mean
    // nothing.
    EXPECT_EQ(dialog->GetWidth(), 200);
    EXPECT_FALSE(dialog->AfterFirstShowPending);
}

} // namespace
} // namespace qs_test

namespace qs_test {
namespace {

class DialogCaptionTextTest : public DialogFormFixture
{
protected:
    // The brightest pixel of the rect in the painted buffer (sum of the
    // colour bytes).
    static TBGRAColor Brightest(TForm* form, const TRect& rect)
    {
        TBGRAColor best = 0;
        // Below any possible sum, so a rect of black pixels still yields its first pixel. An empty
        // rect returns 0.
        int32_t bestSum = -1;
        for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
            for (int32_t x = rect.Left; x < rect.Right; ++x) {
                const TBGRAColor p = form->Buffer->GetPixel(x, y);
                const int32_t sum = ColorByte(p, 0) + ColorByte(p, 1) + ColorByte(p, 2);
                if (sum > bestSum) {
                    bestSum = sum;
                    best = p;
                }
            }
        }
        return best;
    }
};

TEST_F(DialogCaptionTextTest, CaptionIsDrawnInTheCaptionRectInTheActivityColour)
{
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    dialog->SetFormState(fsShadowActVisible);
    Resize(dialog, kDialogWidth, kDialogHeight);
    TDialogFormSkin* skin = SkinOf(dialog);
    // The row on the right, so that the caption has the width up to it.
    SetSize(skin->CaptionButtonsRight, 8);
    dialog->CreateCaptionButtons();
    const TRect rect = dialog->GetCaptionRect();
    ASSERT_GT(rect.Bottom, rect.Top);
    // The row starts at 400 - 8 = 392. One 12-pixel button and a gap of 6 lead to 374, and the
    // caption stops 6 before that, at 368.
    ASSERT_EQ(rect.Right, 368);

    dialog->SetActive(true);
    dialog->Invalidate();
    dialog->PaintBuffer();
    // A copy is needed because the next PaintBuffer draws into the same buffer.
    TOwned<TImage> empty = TImage::CreateCopy(dialog->Buffer.get(), u"Empty");
    EXPECT_EQ(dialog->GetCaptionTextWidth(), 0);

    dialog->SetCaption(u"Settings");
    EXPECT_GT(dialog->GetCaptionTextWidth(), 20);
    dialog->Invalidate();
    dialog->PaintBuffer();
    int32_t changedInside = 0;
    int32_t changedOutside = 0;
    for (int32_t y = 0; y < kDialogHeight; ++y) {
        for (int32_t x = 0; x < kDialogWidth; ++x) {
            if (dialog->Buffer->GetPixel(x, y) == empty->GetPixel(x, y))
                continue;
            // Glyph edges may spill a pixel or two past the line box.
            if (x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom)
                ++changedInside;
            else if (x < rect.Left - 2 || x >= rect.Right + 2 || y < rect.Top - 2 || y >= rect.Bottom + 2)
                ++changedOutside;
        }
    }
    EXPECT_GT(changedInside, 20);
    // The caption must change pixels in its own rect and nowhere else, apart from the two-pixel
    // border left uncounted above.
    EXPECT_EQ(changedOutside, 0);
    // The mask drops the alpha byte, so just the colours are compared.
    EXPECT_EQ(Brightest(dialog, rect) & 0x00FFFFFF, skin->CaptionTextColor & 0x00FFFFFF);

    dialog->SetActive(false);
    dialog->Invalidate();
    dialog->PaintBuffer();
    EXPECT_EQ(Brightest(dialog, rect) & 0x00FFFFFF, skin->CaptionTextColorInactive & 0x00FFFFFF);

    // Without a caption font nothing is drawn or measured.
    skin->CaptionFont.Spec.clear();
    // Clearing the text is not enough: the cached font and its dpi are reset too, so that the font
    // is looked up again.
    skin->CaptionFont.CachedDpi = -1;
    skin->CaptionFont.CachedFont = nullptr;
    EXPECT_EQ(dialog->GetCaptionTextWidth(), 0);
    // Without a font the caption has no line height, so the rect is empty.
    EXPECT_EQ(dialog->GetCaptionRect().Bottom, dialog->GetCaptionRect().Top);
}

TEST_F(DialogCaptionTextTest, ClientRectIsBelowTheCaptionInsideTheShadow)
{
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    TDialogFormSkin* skin = SkinOf(dialog);
    EXPECT_EQ(dialog->GetClientRect(), (TRect{0, 50, 400, 300}));
    skin->ShadowMargins.Rect = TRectD{5, 6, 7, 8};
    // Drops the values scaled for the old margins, so the new ones are used.
    skin->ShadowMargins.CachedDpi = -1;
    // The sides and the bottom move in by the shadow, to 5, 400 - 7 = 393 and 300 - 8 = 292. The
    // top stays at 50, where the caption ends, and the shadow's 6 is not added.
    EXPECT_EQ(dialog->GetClientRect(), (TRect{5, 50, 393, 292}));
}

} // namespace
} // namespace qs_test
