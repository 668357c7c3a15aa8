// Popup-menu forms: which rows a menu gets, how the form is sized against
// the room around its anchor, what it draws, and when no window opens.
#include "tests/ui/framework/PopupMenuFixture.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/elements/ElementAutomation.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

class PopupMenuFormTest : public PopupMenuFixture
{
protected:
    void SetUp() override
    {
        PopupMenuFixture::SetUp();
        menuSkin_->ClientMargins.Rect = TRectD{2, 3, 2, 5};
    }

    // Visible popup-menu forms of the application.
    int VisibleMenuForms() const
    {
        int count = 0;
        for (TForm* form : app_->Forms)
            if (dynamic_cast<TPopupMenuForm*>(form) && form->Visible && !form->Closed)
                ++count;
        return count;
    }
};

// Opens the menu again from its own OnPopup.
struct TReopener
{
    void Popup(TPopupMenu* menu)
    {
        ++Calls;
        Application->PopupMenuAt(Owner, menu, TRect{5, 5, 5, 5}, 0);
    }
    TForm* Owner = nullptr;
    int Calls = 0;
};

} // namespace

TEST_F(PopupMenuFormTest, SeparatorsAreFoldedAndAdjacentItemsGetRowSeparators)
{
    // A caption starting with "~" is a hidden item. Rows are 20 high,
    // separator items 4 and automatic separator rows 6; the client margins
    // add 3 above and 5 below.
    struct TCase
    {
        std::vector<std::u16string> Captions;
        bool RowSeparators;
        std::vector<std::string> Rows;
        int32_t Height;
    };
    const TCase cases[] = {
        {{u"-", u"A", u"-", u"-", u"B", u"-"}, false, {"A", "-", "B"}, 52},
        {{u"-", u"A", u"-", u"-", u"B", u"-"}, true, {"A", "-", "B"}, 52},
        {{u"A", u"B", u"-", u"C"}, true, {"A", "|", "B", "-", "C"}, 78},
        {{u"A", u"B"}, false, {"A", "B"}, 48},
        {{u"A", u"-", u"~B"}, false, {"A"}, 28},
        {{u"~A", u"-", u"B", u"~C", u"D"}, true, {"B", "|", "D"}, 54},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Rows));
        menuSkin_->InsertedSeparatorImage.Value = c.RowSeparators ? u"rowsep" : u"";
        TPopupMenu* menu = MakeMenu({});
        for (const std::u16string& caption : c.Captions) {
            const bool hidden = caption[0] == u'~';
            TMenuItem* item =
                New<TMenuItem>(menu, hidden ? caption.substr(1) : caption, TMenuItemEvent()).release();
            item->Visible = !hidden;
        }
        TPopupMenuForm* form = Open(menu);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(RowTexts(form), c.Rows);
        EXPECT_EQ(form->GetHeight(), c.Height);
        EXPECT_EQ(form->FormState, fsVisible);
        EXPECT_EQ(form->FocusedElement, nullptr);
        // Rows stack from the top margin, named after their items, and span
        // the form's client width.
        auto* first = dynamic_cast<TMenuItemElement*>(form->RowsPanel->Children.front());
        EXPECT_EQ(first->Bounds.Top, 3);
        EXPECT_EQ(first->Name, first->Item->Name);
        EXPECT_EQ(first->Bounds.Left, form->GetBoundsRect().Left);
        EXPECT_EQ(first->Bounds.Right, form->GetBoundsRect().Right);
        Free(menu);
    }
}

TEST_F(PopupMenuFormTest, ItemsAreNamedAfterTheirClassAndTheMenusCounter)
{
    TPopupMenu* menu = MakeMenu({u"A", u"B"});
    TMenuItem* inserted = New<TMenuItem>(menu, u"C", TMenuItemEvent(), kDefaultSkinId, u"", 0).release();
    EXPECT_EQ(inserted->Name, u"TMenuItem3");
    EXPECT_EQ(menu->GetItem(0), inserted);
    EXPECT_EQ(menu->GetItem(1)->Name, u"TMenuItem1");
    // Every item without a skin id has a private item skin.
    ASSERT_NE(inserted->Skin, nullptr);
    EXPECT_FALSE(inserted->Skin->Shared());
    EXPECT_TRUE(inserted->Skin->InheritsFrom(TMenuItemSkin::StaticClass()));
}

TEST_F(PopupMenuFormTest, TallMenusAreLimitedToTheRoomAroundTheAnchorAndGetAScrollBar)
{
    // One row 900 high; content 908. The owner form is at (100, 50) and the
    // work area ends at y 1000.
    menuSkin_->ItemHeight.Value = 900;
    struct TCase
    {
        int32_t AnchorTop, AnchorBottom; // screen y
        int32_t Height;
        bool ScrollBar;
    };
    const TCase cases[] = {
        {400, 990, 400, true}, // 400 above, 10 below
        {150, 950, 300, true}, // 150 above, 50 below: never less than 300
        {20, 60, 908, false},  // 940 below: it fits
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.AnchorTop);
        TTestRowsPanel::BarsAttached = 0;
        TPopupMenu* menu = MakeMenu({u"Only"});
        TPopupMenuForm* form = Open(menu, TRect{150, c.AnchorTop - 50, 300, c.AnchorBottom - 50});
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->GetHeight(), c.Height);
        EXPECT_EQ(TTestRowsPanel::BarsAttached, c.ScrollBar ? 1 : 0);
        // 60 for the text margins, 4 for the client margins, the reserve
        // when a bar came.
        EXPECT_EQ(form->GetWidth(), 64 + (c.ScrollBar ? TTestRowsPanel::BarReserve : 0));
        EXPECT_EQ(form->RowsPanel->Bounds, form->GetBoundsRect());
        Free(menu);
    }
}

TEST_F(PopupMenuFormTest, MenusWithoutVisibleItemsOpenNoWindow)
{
    const std::vector<std::vector<std::u16string>> menus = {{}, {u"-", u"-"}, {u"~A", u"-"}};
    for (const auto& captions : menus) {
        TPopupMenu* menu = MakeMenu({});
        for (const std::u16string& caption : captions) {
            const bool hidden = caption[0] == u'~';
            New<TMenuItem>(menu, hidden ? caption.substr(1) : caption, TMenuItemEvent()).release()->Visible =
                !hidden;
        }
        Open(menu);
        EXPECT_EQ(VisibleMenuForms(), 0);
        Free(menu);
    }
}

TEST_F(PopupMenuFormTest, ARequestWhileTheMenuIsPoppingUpIsIgnored)
{
    TPopupMenu* menu = MakeMenu({u"A"});
    TReopener reopener{owner_};
    menu->OnPopup = TPopupMenuEvent(&reopener, &TReopener::Popup);
    TPopupMenuForm* form = Open(menu);
    EXPECT_EQ(reopener.Calls, 1);
    EXPECT_EQ(VisibleMenuForms(), 1);
    EXPECT_FALSE(menu->PoppingUp);
    // Opening it again afterwards replaces the open form.
    menu->OnPopup = TPopupMenuEvent();
    TPopupMenuForm* again = Open(menu);
    EXPECT_NE(again, form);
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(menu->OpenForm, again);
    EXPECT_EQ(FindPopupMenuForm(menu), again);
}

TEST_F(PopupMenuFormTest, RowsDrawHoverAndDisabledBackgroundsAndAnswerTheirAutomation)
{
    ASSERT_TRUE(EnsureImageLibrary());
    menuSkin_->HoverItemImage.Value = u"hover";
    menuSkin_->DisabledItemBackColor = 0xFFFF0000;
    TPopupMenu* menu = MakeMenu({u"A", u"B"});
    menu->GetItem(1)->Enabled = false;
    TPopupMenuForm* form = Open(menu);
    TMenuItemElement* a = Row(form, "A");
    TMenuItemElement* b = Row(form, "B");
    form->SetFocusedElement(a);
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    const TPoint pa = CentreOf(a);
    const TPoint pb = CentreOf(b);
    EXPECT_EQ(form->Buffer->GetPixel(pa.X, pa.Y), 0xFF00FF00u);
    EXPECT_EQ(form->Buffer->GetPixel(pb.X, pb.Y), 0xFFFF0000u);
    ASSERT_NE(a->RowImage, nullptr);
    // Only enabled rows show the hand.
    EXPECT_EQ(a->GetCursor(), crHandPoint);
    EXPECT_NE(b->GetCursor(), crHandPoint);

    TIntf<IElementAutomation> automation = a->GetAutomation();
    auto* object = dynamic_cast<TMenuItemElementAutomation*>(automation.Get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), a->Name);
}

TEST_F(PopupMenuFormTest, ClosePopupMenusClosesEveryOpenMenuInListOrder)
{
    TPopupMenu* first = MakeMenu({u"A"});
    TPopupMenu* closedOne = MakeMenu({u"B"});
    TPopupMenu* second = MakeMenu({u"C"});
    first->Name = u"First";
    second->Name = u"Second";
    for (TPopupMenu* menu : {first, closedOne, second})
        menu->OnClose = TPopupMenuEvent(&menuLog_, &TMenuLog::Close);
    TPopupMenuForm* firstForm = Open(first);
    TPopupMenuForm* secondForm = Open(second);
    app_->ClosePopupMenus();
    EXPECT_EQ(menuLog_.Lines, (std::vector<std::string>{"close First", "close Second"}));
    EXPECT_TRUE(firstForm->Closed);
    EXPECT_TRUE(secondForm->Closed);
    EXPECT_FALSE(first->HasPopupForm());
    EXPECT_FALSE(second->HasPopupForm());
}
