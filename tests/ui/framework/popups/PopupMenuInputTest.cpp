// Popup-menu forms and input: the keys an open menu takes from its owner
// form, clicks outside it, and submenus that open and close with the focus
// of their row.
#include "tests/ui/framework/PopupMenuFixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

class PopupMenuInputTest : public PopupMenuFixture
{
protected:
    // Opens the menu, chooses its first row (which has no OnClick) from the
    // keyboard and answers the form of the submenu that opened.
    TPopupMenuForm* OpenSubmenuByKeys(TPopupMenu* menu, TPopupMenu* submenu)
    {
        menu->GetItem(0)->OnClick = TMenuItemEvent();
        Open(menu);
        Key(GDK_KEY_Down);
        Key(GDK_KEY_Return, "\r");
        return FindPopupMenuForm(submenu);
    }
};

// A menu "File", "Edit", "View"; File has the submenu "Open", "Save".
struct TMenuWithSubmenu
{
    TPopupMenu* Menu = nullptr;
    TPopupMenu* Submenu = nullptr;
};

} // namespace

TEST_F(PopupMenuInputTest, UpAndDownStepThroughEnabledRowsAndWrap)
{
    // "*" marks a disabled item. Each key is followed by the focused row
    // (empty: none).
    struct TCase
    {
        std::vector<std::u16string> Captions;
        bool RowSeparators;
        std::vector<std::pair<guint, std::string>> Steps;
    };
    const TCase cases[] = {
        {{u"A", u"*B", u"-", u"C"},
         false,
         {{GDK_KEY_Down, "A"},
          {GDK_KEY_Down, "C"},
          {GDK_KEY_Down, "A"},
          {GDK_KEY_Up, "C"},
          {GDK_KEY_Up, "A"}}},
        {{u"A", u"B"},
         true,
         {{GDK_KEY_Down, "A"}, {GDK_KEY_Down, "B"}, {GDK_KEY_Down, "A"}, {GDK_KEY_Up, "B"}}},
        {{u"A"}, false, {{GDK_KEY_Up, "A"}, {GDK_KEY_Down, "A"}, {GDK_KEY_Up, "A"}}},
        // No enabled row: one full turn, then the focus stays as it was.
        {{u"*A", u"-", u"*B"}, false, {{GDK_KEY_Down, ""}, {GDK_KEY_Up, ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Captions.size());
        menuSkin_->InsertedSeparatorImage.Value = c.RowSeparators ? u"rowsep" : u"";
        TPopupMenu* menu = MakeMenu({});
        for (const std::u16string& caption : c.Captions) {
            const bool disabled = caption[0] == u'*';
            New<TMenuItem>(menu, disabled ? caption.substr(1) : caption, TMenuItemEvent())
                .release()
                ->Enabled = !disabled;
        }
        TPopupMenuForm* form = Open(menu);
        ASSERT_NE(form, nullptr);
        for (const auto& [key, focused] : c.Steps) {
            Key(key);
            EXPECT_EQ(FocusedCaption(form), focused) << "after key " << key;
        }
        EXPECT_TRUE(target_->Log.empty());
        Free(menu);
    }
}

TEST_F(PopupMenuInputTest, TheOwnerGetsNoKeysWhileAMenuIsOpenAndAClickOutsideClosesItAndGoesThrough)
{
    TPopupMenu* menu = MakeMenu({u"A", u"B"});
    TPopupMenuForm* form = Open(menu);
    Key(GDK_KEY_a, "a");
    Key(GDK_KEY_Tab, "\t");
    Key(GDK_KEY_Left);
    EXPECT_TRUE(target_->Log.empty());
    EXPECT_FALSE(form->Closed);

    // A press in the owner form closes the menu and still reaches the
    // element under it.
    Button(owner_, TPoint{20, 20}, true);
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(target_->Log, std::vector<std::string>{"down"});

    // Once the forms pass has freed the menu form, keys reach the owner.
    TickAt(20);
    EXPECT_FALSE(menu->HasPopupForm());
    Key(GDK_KEY_Escape, "\x1B");
    EXPECT_EQ(target_->Log, (std::vector<std::string>{"down", "key 24"}));
}

TEST_F(PopupMenuInputTest, PointingAtASubmenuRowOpensItAfter300MsAndLeavingClosesIt650MsLater)
{
    TPopupMenu* menu = MakeMenu({u"File", u"Edit", u"View"});
    TPopupMenu* submenu = MakeMenu({u"Open", u"Save"}, menu->GetItem(0));
    TPopupMenuForm* form = Open(menu);
    TMenuItemElement* file = Row(form, "File");
    TMenuItemElement* edit = Row(form, "Edit");

    TickAt(0);
    Motion(form, CentreOf(file));
    EXPECT_EQ(FocusedCaption(form), "File");
    TickAt(299);
    EXPECT_EQ(FindPopupMenuForm(submenu), nullptr);
    TickAt(300);
    TPopupMenuForm* subForm = FindPopupMenuForm(submenu);
    ASSERT_NE(subForm, nullptr);
    EXPECT_EQ(form->ChildMenuForm, subForm);
    EXPECT_EQ(subForm->ParentMenuForm, form);
    EXPECT_EQ(subForm->FormState, fsVisible);

    // Another row: the submenu goes 650 ms later.
    TickAt(400);
    Motion(form, CentreOf(edit));
    EXPECT_EQ(FocusedCaption(form), "Edit");
    TickAt(1049);
    EXPECT_FALSE(subForm->Closed);
    TickAt(1050);
    EXPECT_TRUE(subForm->Closed);
    EXPECT_FALSE(form->Closed);
    TickAt(1060);
    EXPECT_FALSE(submenu->HasPopupForm());
    EXPECT_EQ(form->ChildMenuForm, nullptr);

    // Back on File it opens again; leaving and coming back in time keeps it.
    Motion(form, CentreOf(file));
    TickAt(1360);
    subForm = FindPopupMenuForm(submenu);
    ASSERT_NE(subForm, nullptr);
    Motion(form, CentreOf(edit));
    TickAt(1600);
    Motion(form, CentreOf(file));
    TickAt(2400);
    EXPECT_FALSE(subForm->Closed);
    EXPECT_EQ(FindPopupMenuForm(submenu), subForm);

    // The pointer over the submenu form keeps it too.
    Motion(form, CentreOf(edit));
    TickAt(2600);
    Motion(subForm, CentreOf(Row(subForm, "Open")));
    TickAt(3400);
    EXPECT_FALSE(subForm->Closed);
}

TEST_F(PopupMenuInputTest, EscapeInASubmenuClosesOnlyThatSubmenu)
{
    TPopupMenu* menu = MakeMenu({u"File", u"Edit"});
    TPopupMenu* submenu = MakeMenu({u"Open", u"Save"}, menu->GetItem(0));
    // An item without OnClick but with a submenu opens it when chosen.
    TPopupMenuForm* subForm = OpenSubmenuByKeys(menu, submenu);
    ASSERT_NE(subForm, nullptr);
    TPopupMenuForm* form = menu->OpenForm;

    // The submenu form takes the keys first.
    Key(GDK_KEY_Down);
    EXPECT_EQ(FocusedCaption(subForm), "Open");
    EXPECT_EQ(FocusedCaption(form), "File");
    Key(GDK_KEY_Escape, "\x1B");
    EXPECT_TRUE(subForm->Closed);
    EXPECT_FALSE(form->Closed);
    TickAt(20);
    EXPECT_EQ(form->ChildMenuForm, nullptr);
    Key(GDK_KEY_Escape, "\x1B");
    EXPECT_TRUE(form->Closed);
    EXPECT_TRUE(target_->Log.empty());
    EXPECT_TRUE(menuLog_.Lines.empty());
}

namespace {

// Its popup fails: opening it from a row's tick raises there.
struct TFailingPopup
{
    void Popup(TPopupMenu*) { throw Exception("popup failed"); }
};

} // namespace

TEST_F(PopupMenuInputTest, APressAndReleaseOnDifferentRowsChoosesNothing)
{
    TPopupMenu* menu = MakeMenu({u"A", u"B"});
    TPopupMenuForm* form = Open(menu);
    Motion(form, CentreOf(Row(form, "A")));
    Button(form, CentreOf(Row(form, "A")), true);
    Motion(form, CentreOf(Row(form, "B")));
    Button(form, CentreOf(Row(form, "B")), false);
    EXPECT_FALSE(form->Closed);
    EXPECT_EQ(menu->DeferredItem, nullptr);
    EXPECT_EQ(FocusedCaption(form), "B");
}

TEST_F(PopupMenuInputTest, AFailureInTheFormsTickIsLoggedWithTheFirstCaption)
{
    TFailingPopup failing;
    TPopupMenu* menu = MakeMenu({u"File", u"Edit"});
    TPopupMenu* submenu = MakeMenu({u"Open"}, menu->GetItem(0));
    submenu->OnPopup = TPopupMenuEvent(&failing, &TFailingPopup::Popup);
    TPopupMenuForm* form = Open(menu);
    TickAt(0);
    Motion(form, CentreOf(Row(form, "File")));
    EXPECT_NO_THROW(TickAt(300));
    EXPECT_EQ(LoggedCount(ltException, " TPopupMenuForm.OnFormRefresh File"), 1);
    EXPECT_EQ(LoggedCount(ltException, "popup failed"), 1);
    EXPECT_FALSE(submenu->HasPopupForm());
    EXPECT_FALSE(submenu->PoppingUp);
    EXPECT_FALSE(form->Closed);
}

TEST_F(PopupMenuInputTest, LosingActivationClosesTheChainUnlessAFormOfItStaysActive)
{
    // Which form of a menu with an open submenu stays active when the
    // submenu form is deactivated, and which forms close.
    struct TCase
    {
        bool TopActive;
        bool TopClosed, SubClosed;
    };
    const TCase cases[] = {
        {false, true, false}, // the chain goes from its top
        {true, false, true},  // the active parent keeps itself
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.TopActive);
        TPopupMenu* menu = MakeMenu({u"File", u"Edit"});
        TPopupMenu* submenu = MakeMenu({u"Open"}, menu->GetItem(0));
        TPopupMenuForm* subForm = OpenSubmenuByKeys(menu, submenu);
        ASSERT_NE(subForm, nullptr);
        TPopupMenuForm* form = menu->OpenForm;
        form->Active = c.TopActive;
        subForm->SetActive(true);
        subForm->SetActive(false);
        EXPECT_EQ(form->Closed, c.TopClosed);
        EXPECT_EQ(subForm->Closed, c.SubClosed);
        form->Active = false;
        Free(menu);
        TickAt(20);
    }
}
