// Menu buttons on a form of the real skin library: opening and closing the
// menu by clicks, the menus of the application closed on opening, the down
// image while the menu is open, the popping-up mark on a failing popup, and
// the view-mode icon that the view-mode button draws.
#include "ui/widgets/controls/PopupMenuButton.h"

#include "base/text/Utf.h"
#include "tests/base/RaisedMessage.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/MenuTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "texts/I18N.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FileChooseForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include <stdlib.h>

using namespace qs_test;

namespace {

constexpr TRect kButtonBounds{300, 20, 354, 60};
constexpr TPoint kButtonCentre{327, 40};
// The menu item skins whose images show the list, medium and large modes.
constexpr TSkinId kModeItemSkins[] = {siFileListListMenuItem, siFileListMediumMenuItem,
                                      siFileListLargeMenuItem};

class TClickCounter
{
public:
    void Click(TObject*) { ++Count; }
    void FailPopup(TPopupMenu*) { throw Exception("no rows today"); }
    int Count = 0;
};

// A view-mode button that shows a given mode, standing in for the chooser
// ancestor.
class TFixedModeButton : public TViewModeButton
{
    QS_CLASS(TFixedModeButton, TViewModeButton)
    using TViewModeButton::TViewModeButton;
    int32_t GetViewMode() override { return Mode; }
    int32_t Mode = -1;
};

class PopupMenuButtonTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        // Menus of a shadow form are placed in the shadow host's area.
        app_->ShadowHostSize = TPoint{1280, 1000};
    }

    TPopupMenu* MakeMenu(int items)
    {
        TPopupMenu* menu = New<TPopupMenu>().release();
        for (int i = 0; i < items; ++i)
            New<TMenuItem>(menu, u"Item " + UnicodeString(1, char16_t(u'A' + i)), TMenuItemEvent()).release();
        return menu;
    }

    template <class T = TPopupMenuButton> T* MakeButton(TPopupMenu* menu, TSkinId skin = siDialogButton)
    {
        T* button = AddElement<T>(form_, skin);
        button->SetBounds(kButtonBounds);
        button->PopupMenu = menu;
        button->OnClick = TNotifyEvent(&clicks_, &TClickCounter::Click);
        return button;
    }

    void TearDown() override
    {
        if (!chooserDir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(chooserDir_, ec);
        }
        SkinnedFormFixture::TearDown();
    }

    // A file chooser on an empty temporary folder, a shadow form at 96 DPI
    // that finds the pointer where the test puts it.
    TFileChooseForm* ShowChooser()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qs-viewmode-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw Exception("no temporary folder");
        chooserDir_ = pattern;
        TFileChooseOptions request;
        request.FileName = Utf8ToStr(chooserDir_ + "/");
        TFileChooseForm* dialog = ShowFileChooseForm(request, form_);
        dialog->ApplyDPI(96, false);
        dialog->SetFormState(fsShadowActVisible);
        return dialog;
    }

    // A press and release of the first button at the view-mode button's
    // centre. The button clicks on press; the press opens or closes the menu.
    void PressViewModeButton(TFileChooseForm* dialog)
    {
        const TPoint centre = CenterPoint(dialog->ViewModeButton->Bounds);
        app_->ShadowPointerPosition = dialog->FormToScreen(centre);
        TGdkEventOwned e(gdk_event_new(GDK_BUTTON_PRESS));
        e->button.button = 1;
        e->button.x_root = centre.X + dialog->Left;
        e->button.y_root = centre.Y + dialog->Top;
        dialog->HandleButton(&e->button, true);
        TGdkEventOwned r(gdk_event_new(GDK_BUTTON_RELEASE));
        r->button.button = 1;
        r->button.x_root = centre.X + dialog->Left;
        r->button.y_root = centre.Y + dialog->Top;
        dialog->HandleButton(&r->button, false);
    }

    // Clicks a row of the open menu and waits for its action; the forms
    // pass of the application's loop then frees the closed menu form.
    void ChooseRow(TPopupMenu* menu, int32_t row)
    {
        ClickMenuRow(menu->OpenForm, menu->GetItem(row));
        RunMainLoopUntil([&] { return menu->DeferredItem == nullptr; });
        app_->FormsPass();
    }

    // The form shows the menu and has not been marked closed.
    static bool ShowsMenu(TPopupMenu* menu) { return menu->HasPopupForm() && !menu->OpenForm->Closed; }

    TClickCounter clicks_;
    std::string chooserDir_;
};

TEST_F(PopupMenuButtonTest, ClicksOpenAndCloseTheMenuBelowTheButton)
{
    TPopupMenu* menu = MakeMenu(3);
    TPopupMenuButton* button = MakeButton(menu);
    button->ModalResult = 2;
    Click(kButtonCentre);
    ASSERT_TRUE(ShowsMenu(menu));
    TPopupMenuForm* open = menu->OpenForm;
    EXPECT_EQ(open->SkinId, siPopupMenuForm);
    EXPECT_EQ(open->ParentForm, form_);
    // Below the button, left edges aligned (screen pixels; the menu's
    // frame may reach out by its shadow).
    EXPECT_GE(open->Top + open->GetBoundsRect().Top, form_->Top + kButtonBounds.Bottom);
    EXPECT_LE(std::abs(open->Left + open->GetBoundsRect().Left - (form_->Left + kButtonBounds.Left)), 8);
    EXPECT_TRUE(button->IsMenuShown());
    // The next click closes it: the menu form lets the press through to the
    // button, which closes its menu.
    Click(kButtonCentre);
    EXPECT_FALSE(menu->HasPopupForm());
    EXPECT_FALSE(button->IsMenuShown());
    // Neither OnClick nor the modal result ever ran.
    EXPECT_EQ(clicks_.Count, 0);
    EXPECT_FALSE(form_->Closed);
    EXPECT_EQ(form_->ModalResult, 0);
}

TEST_F(PopupMenuButtonTest, AButtonWithoutAMenuIgnoresClicks)
{
    TPopupMenuButton* button = MakeButton(nullptr);
    button->ModalResult = 2;
    Click(kButtonCentre);
    button->Click();
    button->SetMenuShown(true);
    EXPECT_EQ(clicks_.Count, 0);
    EXPECT_FALSE(form_->Closed);
    EXPECT_EQ(form_->ModalResult, 0);
    EXPECT_FALSE(button->IsMenuShown());
}

TEST_F(PopupMenuButtonTest, OpeningClosesTheOtherMenusAndTagsSubmenus)
{
    TPopupMenu* other = MakeMenu(2);
    app_->PopupMenuAt(form_, other, TRect{20, 20, 20, 20}, 0);
    ASSERT_TRUE(ShowsMenu(other));
    TPopupMenu* menu = MakeMenu(2);
    TPopupMenu* submenu = New<TPopupMenu>(menu->GetItem(1)).release();
    New<TMenuItem>(submenu, u"Deeper", TMenuItemEvent()).release();
    ASSERT_EQ(submenu->FormSkinId, 0);
    TPopupMenuButton* button = MakeButton(menu);
    button->SetMenuShown(true);
    EXPECT_FALSE(other->HasPopupForm());
    EXPECT_TRUE(ShowsMenu(menu));
    EXPECT_EQ(submenu->FormSkinId, siPopupMenuForm);
    // Asking for the state it is in does nothing.
    TPopupMenuForm* open = menu->OpenForm;
    button->SetMenuShown(true);
    EXPECT_EQ(menu->OpenForm, open);
    button->SetMenuShown(false);
    EXPECT_FALSE(menu->HasPopupForm());
    button->SetMenuShown(false);
    EXPECT_FALSE(menu->HasPopupForm());
}

TEST_F(PopupMenuButtonTest, AMenuPoppingUpAlreadyIsNotOpenedAgainAndAFailureClearsTheMark)
{
    TPopupMenu* menu = MakeMenu(2);
    TPopupMenuButton* button = MakeButton(menu);
    ASSERT_TRUE(menu->BeginPopup());
    button->SetMenuShown(true);
    EXPECT_FALSE(menu->HasPopupForm());
    EXPECT_TRUE(menu->PoppingUp) << "the mark stays with whoever set it";
    menu->EndPopup();

    menu->OnPopup = TPopupMenuEvent(&clicks_, &TClickCounter::FailPopup);
    EXPECT_EQ(RaisedMessage([&] { button->SetMenuShown(true); }), "no rows today");
    EXPECT_FALSE(menu->PoppingUp);
    EXPECT_FALSE(menu->HasPopupForm());
    // It opens once the menu behaves.
    menu->OnPopup = TPopupMenuEvent();
    button->SetMenuShown(true);
    EXPECT_TRUE(ShowsMenu(menu));
}

TEST_F(PopupMenuButtonTest, TheDownImageShowsWhileTheMenuIsOpenOrTheButtonIsDown)
{
    TPopupMenu* menu = MakeMenu(1);
    TPopupMenuButton* button = MakeButton(menu);
    TButtonSkin* s = button->ButtonSkin();
    TImage* down = button->GetSkinImage(s->DownImage, s->DownFillColor, s->DownEdgeColor);
    TImage* normal = button->GetSkinImage(s->Image, s->FillColor, s->EdgeColor);
    ASSERT_NE(down, nullptr);
    ASSERT_NE(down, normal);
    EXPECT_EQ(button->GetStateImage(kStateImageCurrent), normal);
    EXPECT_EQ(button->GetStateImage(kStateImageNormal), normal);
    button->SetMenuShown(true);
    for (int32_t kind : {kStateImageCurrent, kStateImageNormal, kStateImageHover})
        EXPECT_EQ(button->GetStateImage(kind), down) << kind;
    button->SetMenuShown(false);
    EXPECT_EQ(button->GetStateImage(kStateImageCurrent), normal);
    button->SetDown(true);
    EXPECT_EQ(button->GetStateImage(kStateImageNormal), down);
}

// The rect of the pixels that differ between two drawings of the form.
TRect DifferingRect(const std::vector<TBGRAColor>& a, const std::vector<TBGRAColor>& b, int32_t width)
{
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            const int32_t x = int32_t(i) % width, y = int32_t(i) / width;
            r = TRect{std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1),
                      std::max(r.Bottom, y + 1)};
        }
    return r;
}

TEST_F(PopupMenuButtonTest, TheViewModeIconIsCentredInTheTextRect)
{
    const TRect all{0, 0, kFormWidth, kFormHeight};
    auto drawn = [&](TButton* button) {
        form_->Buffer->Fill(0);
        button->Draw();
        return RectPixels(form_->Buffer.get(), all);
    };
    TPopupMenuButton* plain = MakeButton(nullptr, siViewModeButton);
    const std::vector<TBGRAColor> reference = drawn(plain);
    plain->SetVisible(false);

    TFixedModeButton* button = MakeButton<TFixedModeButton>(nullptr, siViewModeButton);
    // No chooser above it: just the button.
    EXPECT_EQ(button->GetChooseForm(), nullptr);
    EXPECT_EQ(drawn(button), reference);

    TButtonSkin* s = button->ButtonSkin();
    const TRect m = form_->GetScaledRect(s->TextMargins);
    const TRect text{kButtonBounds.Left + m.Left, kButtonBounds.Top + m.Top, kButtonBounds.Right - m.Right,
                     kButtonBounds.Bottom - m.Bottom};
    for (int32_t mode = 0; mode < kViewModeCount; ++mode) {
        SCOPED_TRACE(mode);
        button->Mode = mode;
        auto* itemSkin = dynamic_cast<TMenuItemSkin*>(SkinLibrary->GetSkin(kModeItemSkins[mode]));
        ASSERT_NE(itemSkin, nullptr);
        TImage* icon = form_->GetScaledImage(itemSkin->Image);
        ASSERT_NE(icon, nullptr);
        const int32_t x = text.Left + (text.Right - text.Left) / 2 - icon->Width() / 2;
        const int32_t y = text.Top + (text.Bottom - text.Top) / 2 - icon->Height() / 2;
        const TRect changed = DifferingRect(reference, drawn(button), kFormWidth);
        ASSERT_LT(changed.Left, changed.Right) << "the icon was drawn";
        EXPECT_GE(changed.Left, x);
        EXPECT_GE(changed.Top, y);
        EXPECT_LE(changed.Right, x + icon->Width());
        EXPECT_LE(changed.Bottom, y + icon->Height());
    }
}

// The chooser's own view-mode button: the menu opens from a press with the
// current mode checked, a chosen row changes the mode and the hint, the
// button draws the new mode's icon and comes up when the menu closes.
TEST_F(PopupMenuButtonTest, TheChoosersViewModeMenuChecksAndChangesTheMode)
{
    TFileChooseForm* dialog = ShowChooser();
    TViewModeButton* button = dialog->ViewModeButton;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetChooseForm(), dialog);
    EXPECT_EQ(button->GetViewMode(), vmMediumIcons);

    PressViewModeButton(dialog);
    TPopupMenu* menu = button->PopupMenu;
    ASSERT_TRUE(ShowsMenu(menu));
    ASSERT_EQ(menu->GetItemCount(), kViewModeCount);
    for (int32_t mode = 0; mode < kViewModeCount; ++mode) {
        EXPECT_EQ(menu->GetItem(mode)->Checked, mode == vmMediumIcons) << mode;
        EXPECT_EQ(menu->GetItem(mode)->Caption, GetI18NString(ViewModeTextId(mode)));
    }

    // The large-icons row, chosen with the pointer; its action waits for the
    // 45 ms pool.
    ClickMenuRow(menu->OpenForm, menu->GetItem(vmLargeIcons));
    RunMainLoopUntil([&] { return dialog->ViewMode == vmLargeIcons; });
    EXPECT_EQ(button->Hint, GetI18NString(iViewMode) + u": " + GetI18NString(iViewModeLarge));
    EXPECT_EQ(button->GetViewMode(), vmLargeIcons);
    EXPECT_FALSE(button->IsMenuShown());
    EXPECT_FALSE(button->Down) << "closing the menu let the button up";

    // It draws the large-icons image inside its bounds.
    auto* itemSkin = dynamic_cast<TMenuItemSkin*>(SkinLibrary->GetSkin(siFileListLargeMenuItem));
    ASSERT_NE(itemSkin, nullptr);
    TImage* icon = dialog->GetScaledImage(itemSkin->Image);
    ASSERT_NE(icon, nullptr);
    dialog->Buffer->Fill(0);
    button->Draw();
    const std::vector<TBGRAColor> withIcon = RectPixels(dialog->Buffer.get(), button->Bounds);
    dialog->Buffer->Fill(0);
    button->TPopupMenuButton::Draw();
    EXPECT_NE(RectPixels(dialog->Buffer.get(), button->Bounds), withIcon);

    dialog->Close(mrCancel);
}

// The menu is the same every time it opens: later presses open it again
// with the current mode checked, and a press while it shows closes it.
TEST_F(PopupMenuButtonTest, TheChoosersViewModeMenuOpensEveryTime)
{
    TFileChooseForm* dialog = ShowChooser();
    TViewModeButton* button = dialog->ViewModeButton;
    TPopupMenu* menu = button->PopupMenu;
    ASSERT_NE(menu, nullptr);
    PressViewModeButton(dialog);
    ASSERT_TRUE(ShowsMenu(menu));
    ChooseRow(menu, vmList);
    EXPECT_EQ(dialog->ViewMode, vmList);

    for (int32_t chosen : {vmLargeIcons, vmMediumIcons}) {
        const int32_t current = dialog->ViewMode;
        // Opened, then closed by the next press.
        PressViewModeButton(dialog);
        ASSERT_TRUE(ShowsMenu(menu)) << "opened again in mode " << current;
        ASSERT_EQ(menu->GetItemCount(), kViewModeCount);
        for (int32_t mode = 0; mode < kViewModeCount; ++mode)
            EXPECT_EQ(menu->GetItem(mode)->Checked, mode == current) << mode;
        PressViewModeButton(dialog);
        EXPECT_FALSE(menu->HasPopupForm());
        EXPECT_FALSE(button->IsMenuShown());
        EXPECT_FALSE(button->Down);
        // Opened once more and a row chosen.
        PressViewModeButton(dialog);
        ASSERT_TRUE(ShowsMenu(menu));
        ChooseRow(menu, chosen);
        EXPECT_EQ(dialog->ViewMode, chosen);
        EXPECT_FALSE(button->Down);
    }
    dialog->Close(mrCancel);
}

} // namespace
