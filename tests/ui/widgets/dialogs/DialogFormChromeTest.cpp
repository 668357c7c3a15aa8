// The chrome of TDialogForm: the application icon, caption-button enabling
// by style, and the resize handles a resizable dialog makes of the
// transparent corners of its frame image.
#include "tests/ui/widgets/DialogFormFixture.h"
#include "ui/framework/forms/FormHitTest.h"
#include "ui/gfx/images/Images.h"

#include <gtest/gtest.h>

#include <vector>

namespace qs_test {
namespace {

class DialogFormChromeTest : public DialogFormFixture
{
};

TEST_F(DialogFormChromeTest, PlainDialogHasIconOneEnabledCloseAndNoResizing)
{
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    EXPECT_NE(dialog->Icon, nullptr);
    EXPECT_FALSE(dialog->IsResizable());
    // The close button is the only child, so a plain dialog makes no disabled or hidden buttons
    // for the other caption actions.
    ASSERT_EQ(dialog->Children.size(), 1u);
    ASSERT_NE(dialog->CloseButton, nullptr);
    EXPECT_EQ(dialog->Children[0], dialog->CloseButton);
    EXPECT_TRUE(dialog->CloseButton->GetEnabled());
    EXPECT_EQ(dialog->MaximizeButton, nullptr);
    EXPECT_EQ(dialog->MinimizeButton, nullptr);
    EXPECT_EQ(dialog->GetWindowFlags(), 0u);
    EXPECT_FALSE(IsMacOsPlatform());
}

TEST_F(DialogFormChromeTest, StyleEnablesTheButtons)
{
    struct TCase
    {
        uint32_t Style;
        bool Close;
        bool Maximize;
        bool Minimize;
    };
    const TCase cases[] = {
        {cbClose, true, false, false},
        {cbClose | cbMaximize | cbMinimize, true, true, true},
        {cbMinimize, false, false, true},
        {cbMaximize, false, true, false},
    };
    // Buttons stays the same for all cases and names the buttons that exist, while Style changes
    // and decides which are enabled. With all three in Buttons, the pointers checked below can be
    // followed even when Style leaves a button out.
    TButtonsDialog* dialog = MakeDialog<TButtonsDialog>();
    dialog->Buttons = cbClose | cbMaximize | cbMinimize;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Style);
        dialog->Style = c.Style;
        // The buttons take up a new Style in this call, so it comes after the assignment in every
        // pass.
        dialog->CreateCaptionButtons();
        EXPECT_EQ(dialog->CloseButton->GetEnabled(), c.Close);
        EXPECT_EQ(dialog->MaximizeButton->GetEnabled(), c.Maximize);
        // Restore has no style bit of its own here and follows cbMaximize, as the two stand for
        // the same ability.
        EXPECT_EQ(dialog->RestoreButton->GetEnabled(), c.Maximize);
        EXPECT_EQ(dialog->MinimizeButton->GetEnabled(), c.Minimize);
    }
}

TEST_F(DialogFormChromeTest, ResizeSizesFollowTheDpiOnAStateChange)
{
    TDialogForm* dialog = MakeDialog<TDialogForm>();
    dialog->SetFormState(fsVisible);
    EXPECT_EQ(dialog->ResizeCornerSize, 13);
    EXPECT_EQ(dialog->ResizeEdgeSize, 4);
    dialog->ApplyDPI(192, false);
    // The new sizes are checked after a state change that follows ApplyDPI. From 96 to 192 dpi
    // both double: 13 becomes 26 and 4 becomes 8.
    dialog->SetFormState(fsHidden);
    EXPECT_EQ(dialog->ResizeCornerSize, 26);
    EXPECT_EQ(dialog->ResizeEdgeSize, 8);
}

// A resizable dialog whose frame image is a 100 x 100 opaque image with the
// transparent pixels a test sets.
class TResizableDialog : public TDialogForm
{
    QS_CLASS(TResizableDialog, TDialogForm)
    using TDialogForm::TDialogForm;

    // Each dialog builds its own frame, so pixels cleared for one case do not show up in the next.
    TOwned<TImage> Frame = MakeOpaqueFrame();
    bool IsResizable() override { return true; }
    // The caller gets a plain pointer, and the image stays owned by the dialog.
    TImage* GetFrameImage() override { return Frame.get(); }

    static TOwned<TImage> MakeOpaqueFrame()
    {
        TOwned<TImage> image = New<TImage>(100, 100, u"TestFrame", 0);
        // The top byte is the alpha, here 255, so the only transparent pixels are those a test
        // writes afterwards.
        image->Fill(0xFF336699);
        return image;
    }
};

TEST_F(DialogFormChromeTest, CornerPixelsDecideTheResizeCorner)
{
    struct TPixel
    {
        int32_t X;
        int32_t Y;
        TBGRAColor Colour;
    };
    struct TCase
    {
        const char* Name;
        // Pixels are in the coordinates of the 100 x 100 frame image, while Point is in those of
        // the 400 x 300 dialog. In the right and bottom corners the two differ: x 395 is 5 from
        // the dialog's right side and so falls on frame column 95.
        std::vector<TPixel> Pixels;
        TPoint Point;
        int32_t Code;
    };
    // 96 dpi: edges 4, corners 13, the corner test looks 6 pixels away. The
    // dialogs stay hidden (not expanded, so the corners count).
    const TCase cases[] = {
        {"transparent corner pixel", {{0, 0, 0}}, {0, 0}, hcNowhere},
        {"alpha 10 counts as transparent", {{2, 2, 0x0A000000}}, {2, 2}, hcNowhere},
        {"transparent 6 to the left", {{2, 8, 0}}, {8, 8}, hcTopLeft},
        {"transparent 7 to the left", {{1, 8, 0}}, {8, 8}, hcNowhere},
        {"transparent 6 above", {{8, 2, 0}}, {8, 8}, hcTopLeft},
        {"alpha 11 is opaque", {{8, 2, 0x0B000000}}, {8, 8}, hcNowhere},
        {"transparent to the right is not looked at", {{9, 8, 0}}, {8, 8}, hcNowhere},
        {"opaque farther inside", {}, {10, 10}, hcNowhere},
        {"outside the frame above the top row", {}, {8, 0}, hcTopLeft},
        {"bottom right maps to the frame's corner", {{97, 95, 0}}, {395, 295}, hcBottomRight},
        {"bottom left", {{95 - 93, 95, 0}}, {5, 295}, hcBottomLeft},
        {"top right", {{95, 2, 0}}, {395, 8}, hcTopRight},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new dialog per case starts again from a fully opaque frame.
        TResizableDialog* dialog = MakeDialog<TResizableDialog>();
        for (const TPixel& p : c.Pixels)
            *dialog->Frame->PixelAddress(p.X, p.Y) = p.Colour;
        EXPECT_EQ(dialog->GetHitCode(c.Point), c.Code);
    }
}

TEST_F(DialogFormChromeTest, EdgesOutsideTheCornersGiveEdgeCodes)
{
    TResizableDialog* dialog = MakeDialog<TResizableDialog>();
    struct TCase
    {
        TPoint Point;
        int32_t Code;
    };
    // An edge is 4 pixels deep, so x 0 to 3 is left and 396 to 399 is right, and y 0 to 3 is top
    // and 296 to 299 is bottom. Both the outermost and the innermost pixel of each edge are tried,
    // at places well clear of the 13 pixel corners.
    const TCase cases[] = {
        {{0, 150}, hcLeft}, {{399, 150}, hcRight}, {{200, 0}, hcTop}, {{200, 299}, hcBottom},
        {{3, 150}, hcLeft}, {{396, 150}, hcRight}, {{200, 3}, hcTop}, {{200, 296}, hcBottom},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Point.X << "," << c.Point.Y);
        EXPECT_EQ(dialog->GetHitCode(c.Point), c.Code);
    }
    // Inside the edges the inherited code stays.
    EXPECT_EQ(dialog->GetHitCode(TPoint{4, 150}), dialog->TForm::GetHitCode(TPoint{4, 150}));
}

TEST_F(DialogFormChromeTest, ExpandedOrNotResizableKeepsTheInheritedCode)
{
    // The pixel cleared at (2, 8) would make (8, 8) a top left resize corner in another state, so
    // the comparison below would fail if the expanded state were not taken into account.
    TResizableDialog* expanded = MakeDialog<TResizableDialog>();
    *expanded->Frame->PixelAddress(2, 8) = 0;
    expanded->SetFormState(fsExpanded);
    TDialogForm* plain = MakeDialog<TDialogForm>();
    plain->SetFormState(fsVisible);
    for (TPoint p : {TPoint{0, 0}, TPoint{8, 8}, TPoint{0, 150}, TPoint{395, 295}}) {
        SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
        // The call qualified with TForm skips the overrides and gives the inherited code to
        // compare with.
        EXPECT_EQ(expanded->GetHitCode(p), expanded->TForm::GetHitCode(p));
        EXPECT_EQ(plain->GetHitCode(p), plain->TForm::GetHitCode(p));
    }
    // The same point of a resizable dialog in another state is a resize
    // corner.
    expanded->SetFormState(fsHidden);
    // The size is set again after the state change, so the last check runs on a dialog of known
    // size.
    Resize(expanded, kDialogWidth, kDialogHeight);
    EXPECT_EQ(expanded->GetHitCode(TPoint{8, 8}), hcTopLeft);
}

} // namespace
} // namespace qs_test
