// Popup menus on the real skin library: the menu form's rows sit in a
// TPanel, and a menu taller than the room gets a vertical TScrollBar that
// stays shown, with the form widened by the panel's reserve for it.
#include "tests/ui/framework/FormTestEnvironment.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/popups/MenuItemElement.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

class TMenuSkinsApplication : public TApplication
{
    QS_CLASS(TMenuSkinsApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"MenuTests"; }
};

class PopupMenuPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
        environment_.Start(TFormTestEnvironment::TLogging::Keep);
        app_ = CreateApplication<TMenuSkinsApplication>();
        owner_ = New<TForm>(kDefaultSkinId, nullptr).release();
        owner_->ShowNormal();
        owner_->WindowMoved(TPoint{100, 50}, TPoint{500, 350});
        owner_->SetActive(true);
    }

    void TearDown() override { environment_.Stop(); }

    // Opens a menu of the items at (20, 20) of the owner form and answers
    // its rows panel.
    TPanel* OpenMenu(int items, TPopupMenuForm*& form)
    {
        TPopupMenu* menu = MakeMenu(items);
        app_->PopupMenuAt(owner_, menu, TRect{20, 20, 20, 20}, 0);
        form = menu->OpenForm;
        return form ? dynamic_cast<TPanel*>(form->RowsPanel) : nullptr;
    }

    TPopupMenu* MakeMenu(int items)
    {
        TPopupMenu* menu = New<TPopupMenu>().release();
        for (int i = 0; i < items; ++i)
            New<TMenuItem>(menu, u"Item", TMenuItemEvent()).release();
        return menu;
    }

    TFormTestEnvironment environment_;
    TMenuSkinsApplication* app_ = nullptr;
    TForm* owner_ = nullptr;
};

} // namespace

TEST_F(PopupMenuPanelTest, RowsThatDoNotFitGetAShownVerticalBarAndTheFormGrowsByThePanelsReserve)
{
    // The default menu skin's rows panel, given room for a bar: 12 pixels
    // and a 2 pixel margin at 96 dpi.
    auto* menuSkin = dynamic_cast<TPopupMenuFormSkin*>(SkinLibrary->GetSkin(siPopupMenuForm));
    ASSERT_NE(menuSkin, nullptr);
    auto* panelSkin = dynamic_cast<TPanelSkin*>(SkinLibrary->GetSkin(siAuthIconPanel));
    ASSERT_NE(panelSkin, nullptr);
    menuSkin->RowsPanelSkinId = siAuthIconPanel;
    panelSkin->VScrollBarGap.Value = 12;
    panelSkin->VScrollBarMargins.Rect = TRectD{2, 0, 0, 0};

    // Three rows fit; the width without a bar.
    TPopupMenuForm* smallForm = nullptr;
    TPanel* smallPanel = OpenMenu(3, smallForm);
    ASSERT_NE(smallPanel, nullptr);
    EXPECT_EQ(smallPanel->SkinId, siAuthIconPanel);
    EXPECT_EQ(smallPanel->VScrollBar, nullptr);
    const int32_t narrow = smallForm->GetWidth();

    // Forty rows of 30 pixels do not fit the 1000 pixel work area.
    TPopupMenuForm* form = nullptr;
    TPanel* panel = OpenMenu(40, form);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->VScrollBar, nullptr);
    EXPECT_EQ(panel->VScrollBar->Name, u"VerticalScroller");
    EXPECT_EQ(panel->VScrollBar->Parent, form);
    EXPECT_TRUE(panel->AlwaysShowScrollBars);
    EXPECT_TRUE(panel->VScrollBar->GetVisible());
    EXPECT_EQ(panel->GetVScrollBarReserve(), 14);
    EXPECT_EQ(form->GetWidth(), narrow + 14);
    EXPECT_LE(form->GetHeight(), 1000);
    EXPECT_LT(panel->GetHeight(), 40 * 30);
    // The rows' scroll range covers them all.
    EXPECT_GT(panel->VScrollBar->Max, 0);
}

TEST_F(PopupMenuPanelTest, ItemsTakeSharedItemSkinsAndRowsReadTheMenuSkin)
{
    TPopupMenu* menu = New<TPopupMenu>().release();
    TMenuItem* profile =
        New<TMenuItem>(menu, u"Profile", TMenuItemEvent(), siMenuUserProfileMenuItem, u"Ctrl+P").release();
    TMenuItem* plain = New<TMenuItem>(menu, u"Plain", TMenuItemEvent()).release();
    EXPECT_EQ(profile->Skin, SkinLibrary->GetSkin(siMenuUserProfileMenuItem));
    EXPECT_TRUE(profile->Skin->Shared());
    EXPECT_TRUE(dynamic_cast<TMenuItemSkin*>(plain->Skin) != nullptr);
    EXPECT_FALSE(plain->Skin->Shared());
    // A skin of another kind is refused.
    EXPECT_THROW(New<TMenuItem>(menu, u"Wrong", TMenuItemEvent(), siAuthIconPanel), Exception);
    EXPECT_EQ(menu->GetItemCount(), 2);

    app_->PopupMenuAt(owner_, menu, TRect{20, 20, 20, 20}, 0);
    TPopupMenuForm* form = menu->OpenForm;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->SkinId, siPopupMenuForm);
    std::vector<TMenuItemElement*> rows;
    for (TVisualElement* child : form->RowsPanel->Children)
        if (auto* row = dynamic_cast<TMenuItemElement*>(child)) {
            rows.push_back(row);
            // The skin's row height and the caption, shortcut and margins.
            EXPECT_EQ(row->RowHeight, 30);
            EXPECT_GT(row->MeasuredWidth, 2 * 18);
        }
    ASSERT_EQ(rows.size(), 2u);
    // The focused row gets the skin's hover background.
    const TPoint probe{rows[1]->Bounds.Left + 4, CenterPoint(rows[1]->Bounds).Y};
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    const TBGRAColor plainPixel = form->Buffer->GetPixel(probe.X, probe.Y);
    form->SetFocusedElement(rows[1]);
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    EXPECT_NE(form->Buffer->GetPixel(probe.X, probe.Y), plainPixel);
}
