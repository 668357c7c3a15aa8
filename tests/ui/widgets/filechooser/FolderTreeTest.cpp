// The folder tree on temporary folder fixtures, on a shown form with the
// generated skins, fed with synthesized events: navigation and its made-up
// rows, refreshes, names that differ only in case, display names, link
// loops, the expand boxes, the wheel, the "Open in explorer" menu (the
// opened folder recorded by the application) and the in-place edit.
#include "ui/widgets/filechooser/FolderTree.h"

#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/BalloonLook.h"
#include "tests/ui/widgets/MenuTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "texts/I18N.h"
#include "ui/framework/app/FileDisplayName.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qs_test;

namespace {

// Stands in for the desktop's opener: each URL handed to OpenUrlNow is kept as UTF-8 in call order
// and reported as opened, so no file manager starts during a test run.
class TFolderOpeningApplication : public TSkinnedTestApplication
{
    QS_CLASS(TFolderOpeningApplication, TSkinnedTestApplication)

    bool OpenUrlNow(const UnicodeString& url) override
    {
        Opened.push_back(StrToUtf8(url));
        return true;
    }

    std::vector<std::string> Opened;
};

// Counts the ends of in-place edits.
struct TEditEnds
{
    // Goes up for a cancelled edit as well as for an accepted one; a refused commit leaves it as
    // it is.
    int Count = 0;
    void Ended(TObject*) { ++Count; }
};

constexpr TRect kTreeBounds{10, 10, 390, 290};
// A navigated row's colour that no other row has.
constexpr TBGRAColor kNavigatedColor = 0xFF00A000u;

// Holds one tree on the shown form and one temporary folder per test. The helpers take paths
// relative to that folder and turn them into rows and mouse points. Rows shift whenever a folder
// opens or closes, so tests ask RowOf again instead of keeping a number.
class FolderTreeTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        // Set by CreateTestApplication, which has to have run during the base SetUp; the menu test
        // reads its recorded URLs through this pointer.
        ASSERT_NE(openingApp_, nullptr);
        dir_ = MakeTempFolder("qs-folder-tree");
        ASSERT_FALSE(dir_.empty());
        base_ = Utf8ToStr(dir_);
        // release() gives the tree away: tree_ is a plain pointer from here on, and TearDown does
        // not delete it.
        tree_ = New<TFolderTreeView>(form_, siFolderTree).release();
        tree_->SetBounds(kTreeBounds);
        skin_ = tree_->FolderTreeSkin();
        ASSERT_NE(skin_, nullptr);
        // The skin object is changed in place, so its own colour is kept here and put back in
        // TearDown.
        savedNavigatedColor_ = skin_->NavigatedItemTextColor;
        skin_->NavigatedItemTextColor = kNavigatedColor;
    }

    TSkinnedTestApplication* CreateTestApplication() override
    {
        openingApp_ = CreateApplication<TFolderOpeningApplication>();
        return openingApp_;
    }

    void TearDown() override
    {
        // TearDown also runs after an ASSERT in SetUp has failed, when skin_ may still be null.
        // The colour goes back before the base TearDown, while the form the skin was fetched for
        // is still there.
        if (skin_)
            skin_->NavigatedItemTextColor = savedNavigatedColor_;
        SkinnedFormFixture::TearDown();
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Parents are made along the way, so "a/b/c" gives three folders. Folders that exist already
    // are no error, which lets a test call this again to add to its tree.
    void MakeDirs(std::initializer_list<const char*> leaves)
    {
        for (const char* leaf : leaves)
            std::filesystem::create_directories(dir_ + "/" + leaf);
    }

    UnicodeString PathOf(const char* leaf) const { return base_ + u"/" + Utf8ToStr(leaf); }

    // The row of the folder, -1 when it has none.
    int32_t RowOf(const UnicodeString& path)
    {
        // Goes from path to item to row: the rows in Items carry their tree item as attached
        // object. A folder inside a collapsed parent has no row and gives -1.
        TTreeItem* item = tree_->FindRowItem(path);
        return item ? tree_->Items->IndexOfObject(item) : -1;
    }

    // A point on the row's text, and one in its expand-box cell.
    TPoint TextPoint(int32_t row)
    {
        // The scroll position counts in pixels and is taken off the row's offset. With rows 20
        // high and a position of 10, row 2 gives 40 - 10 + 10 = 40 below the top of the items.
        // Nothing is clipped, so a row scrolled out of view gives a point outside the tree.
        const TRect r = tree_->GetItemsRect(false);
        const int32_t h = tree_->GetItemHeight();
        return TPoint{r.Left + tree_->GetItemIndent(row) + 4,
                      r.Top + h * row - tree_->ScrollBar->Position + h / 2};
    }
    TPoint BoxPoint(int32_t row)
    {
        // Takes back the 4 pixels TextPoint added, then goes half a level to the left. With a
        // scaled LevelIndent of 20 this is 10 pixels left of the row's indent, the middle of the
        // expand-box cell.
        const TPoint p = TextPoint(row);
        return TPoint{p.X - 4 - form_->GetScaledSize(skin_->LevelIndent) / 2, p.Y};
    }

    // The direct children in the tree's own order, as UTF-8 so that they compare with plain string
    // literals. It reads the items and not the rows, so it works for a collapsed folder too.
    std::vector<std::string> ChildNames(TTreeItem* item)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < item->GetChildCount(); ++i)
            names.push_back(StrToUtf8(item->GetChild(i)->Name));
        return names;
    }

    TFolderOpeningApplication* openingApp_ = nullptr;
    std::string dir_;
    UnicodeString base_;
    TFolderTreeView* tree_ = nullptr;
    TFolderTreeViewSkin* skin_ = nullptr;
    TBGRAColor savedNavigatedColor_ = 0;
};

TEST_F(FolderTreeTest, TheEmptyPathAndTheRootSelectTheRootsFirstChild)
{
    for (const char16_t* path : {u"", u"/"}) {
        SCOPED_TRACE(StrToUtf8(path));
        tree_->Init(u"", path, 0);
        ASSERT_NE(tree_->Root, nullptr);
        EXPECT_TRUE(tree_->Root->Expanded);
        // Fatal, because the next checks take child 0.
        ASSERT_GT(tree_->Root->GetChildCount(), 0);
        EXPECT_EQ(tree_->ItemIndex, 0);
        EXPECT_EQ(tree_->GetItem(0), tree_->Root->GetChild(0));
        // The root's path already ends in the delimiter, so a first-level folder is "/" plus its
        // name with no second slash.
        EXPECT_EQ(tree_->GetSelectedPath(), u"/" + tree_->Root->GetChild(0)->Name);
        EXPECT_EQ(tree_->Root->GetPath(), u"/");
    }
    // The root has no row: the rows are exactly its children.
    EXPECT_EQ(tree_->GetCount(), tree_->Root->GetChildCount());
}

TEST_F(FolderTreeTest, NavigationStopsAtAnEmptyPartAndSelectsTheFolder)
{
    MakeDirs({"a/b/c"});
    // The empty part between the two slashes ends the walk, so "a" is selected and "b" is not
    // reached. The trailing slash further down leaves an empty part too, but only after "b" has
    // been reached.
    tree_->Init(u"", base_ + u"/a//b", 0);
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a"));
    tree_->NavigateTo(base_ + u"/a/b/");
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a/b"));
    TTreeItem* b = tree_->FindRowItem(PathOf("a/b"));
    ASSERT_NE(b, nullptr);
    // The mark is for folders that navigation had to make up; "b" is on the disk, so being
    // navigated to does not set it.
    EXPECT_FALSE(b->AddedByNavigation);
    EXPECT_FALSE(b->Expanded) << "without the flag the folder reached stays closed";
    EXPECT_TRUE(b->HasChildren()) << "the probe saw c";
    EXPECT_EQ(b->GetLevel(), b->Parent->GetLevel() + 1);

    // With the flag the folder reached is expanded.
    TRootItem* root = tree_->Root.get();
    // The flags are read from the root at each navigation, so changing them here affects the next
    // NavigateTo without another Init. The item b stays valid because NavigateTo reuses the items
    // it finds.
    root->Flags = kTreeExpandNavigated;
    tree_->NavigateTo(base_ + u"/a/b");
    EXPECT_TRUE(b->Expanded);
    EXPECT_GE(RowOf(PathOf("a/b/c")), 0);
}

TEST_F(FolderTreeTest, MissingFoldersGetNavigatedRowsThatSurviveARefresh)
{
    MakeDirs({"a/real"});
    // Neither of the last two parts exists, so navigation makes a row for each and still selects
    // the full path.
    tree_->Init(u"", base_ + u"/a/missing/deeper", 0);
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a/missing/deeper"));
    const int32_t missing = RowOf(PathOf("a/missing"));
    const int32_t deeper = RowOf(PathOf("a/missing/deeper"));
    const int32_t real = RowOf(PathOf("a/real"));
    ASSERT_GE(missing, 0);
    ASSERT_GE(deeper, 0);
    ASSERT_GE(real, 0);
    EXPECT_TRUE(tree_->GetItem(missing)->AddedByNavigation);
    EXPECT_EQ(tree_->GetItemTextColor(missing), kNavigatedColor);
    // "deeper" is both made up by navigation and selected, and the selected colour wins. Only an
    // unselected navigated row, such as "missing", shows the navigated colour.
    EXPECT_EQ(tree_->GetItemTextColor(deeper), skin_->SelectedItemTextColor) << "the selected row";
    EXPECT_EQ(tree_->GetItemTextColor(real), skin_->ItemTextColor);
    EXPECT_FALSE(tree_->GetItem(real)->AddedByNavigation);

    // A refresh of the parent keeps them; a folder that went is dropped.
    std::filesystem::remove(dir_ + "/a/real");
    TTreeItem* a = tree_->FindRowItem(PathOf("a"));
    // Expand reads the folder again even though "a" is already open. Rebuild then brings the rows
    // in line with the items; without it "real" could still have a row.
    a->Expand();
    tree_->Rebuild();
    EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"missing"}));
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a/missing/deeper"));
    EXPECT_LT(RowOf(PathOf("a/real")), 0);
}

TEST_F(FolderTreeTest, NamesDifferingInCaseAreTwoFoldersSortedTogether)
{
    MakeDirs({"Beta", "alpha", "beta", "Gamma"});
    tree_->Init(u"", base_, kTreeExpandNavigated);
    TTreeItem* folder = tree_->FindRowItem(base_);
    ASSERT_NE(folder, nullptr);
    const std::vector<std::string> names = ChildNames(folder);
    ASSERT_EQ(names.size(), 4u);
    // Letter case does not count in the order: sorted by character code, "Beta" and "Gamma" would
    // come before "alpha". The order within the pair that differs in case only is left open, so
    // the test accepts both.
    EXPECT_EQ(names[0], "alpha");
    EXPECT_EQ(names[3], "Gamma");
    EXPECT_TRUE((names[1] == "Beta" && names[2] == "beta") || (names[1] == "beta" && names[2] == "Beta"));
    TTreeItem* upper = folder->FindChild(u"Beta");
    TTreeItem* lower = folder->FindChild(u"beta");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(upper->Name, u"Beta");
    EXPECT_EQ(lower->Name, u"beta");
    // Sorting ignores case but lookup does not: a spelling that matches neither folder finds
    // nothing.
    EXPECT_EQ(folder->FindChild(u"BETA"), nullptr);
    EXPECT_NE(tree_->FindRowItem(PathOf("Beta")), tree_->FindRowItem(PathOf("beta")));

    // Navigation too takes the folder of exactly that name.
    tree_->NavigateTo(PathOf("beta"));
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("beta"));
    // A lookup that missed the folder on the disk would have made up a second "beta" with the same
    // path; the mark tells the two apart.
    EXPECT_FALSE(tree_->GetItem(tree_->ItemIndex)->AddedByNavigation);
}

TEST_F(FolderTreeTest, ADifferingDisplayNameDecoratesTheCaption)
{
    MakeDirs({"plain"});
    // A name that is not valid UTF-8 has a display name of its own.
    const std::string raw = dir_ + "/bad\xff"
                                   "name";
    ASSERT_EQ(::mkdir(raw.c_str(), 0700), 0);
    tree_->Init(u"", base_, kTreeExpandNavigated);
    TTreeItem* folder = tree_->FindRowItem(base_);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->GetChildCount(), 2);
    TTreeItem* bad = folder->FindChild(Utf8ToStr("bad\xff"
                                                 "name"));
    ASSERT_NE(bad, nullptr);
    const UnicodeString display = GetFileDisplayName(bad->GetPath());
    ASSERT_FALSE(display.empty());
    // Both names must differ for this test to mean anything, since with equal names the caption is
    // the bare name, as it is for "plain".
    ASSERT_NE(display, bad->Name);
    // The real name stays in brackets behind the display name, so folders with equal display names
    // can still be told apart.
    EXPECT_EQ(bad->Caption, display + u" (" + bad->Name + u")");
    EXPECT_EQ(folder->FindChild(u"plain")->Caption, u"plain");
    EXPECT_EQ(tree_->Items->Get(RowOf(bad->GetPath())), bad->Caption);
}

TEST_F(FolderTreeTest, AFolderRemovedAfterListingShowsNoChildrenOnTheNextExpand)
{
    MakeDirs({"a/b"});
    tree_->Init(u"", PathOf("a/b"), 0);
    TTreeItem* a = tree_->FindRowItem(PathOf("a"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetChildCount(), 1);
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a/b"));

    std::filesystem::remove(dir_ + "/a/b");
    a->Collapse();
    // Collapsing "a" takes away the row of the selected "b", and the rebuild moves the selection
    // up to "a". The item of the removed folder goes only when the next Expand reads the disk.
    tree_->Rebuild();
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a")) << "the nearest shown ancestor";
    a->Expand();
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_FALSE(a->HasChildren());
    tree_->Rebuild();
    EXPECT_LT(RowOf(PathOf("a/b")), 0);

    // The selected item going clears the selection.
    MakeDirs({"a/c"});
    tree_->NavigateTo(PathOf("a/c"));
    ASSERT_EQ(tree_->GetSelectedPath(), PathOf("a/c"));
    std::filesystem::remove(dir_ + "/a/c");
    // Here the parent is open and the selected item itself is dropped by the new reading. The
    // selection is cleared at once, without a Rebuild, and does not move to the parent as it did
    // after the collapse. "a/c" was on the disk when it was navigated to, so it has no navigation
    // mark that would keep it.
    a->Expand();
    EXPECT_EQ(tree_->ItemIndex, -1);
}

TEST_F(FolderTreeTest, SymbolicLinkLoopsDoNotLoop)
{
    MakeDirs({"loop"});
    // The target is relative to the link's own folder, so "loop/self" is "loop" again and every
    // further "/self" leads back to the same place. The second link points at itself and resolves
    // to nothing.
    ASSERT_EQ(::symlink(".", (dir_ + "/loop/self").c_str()), 0);
    ASSERT_EQ(::symlink("spin", (dir_ + "/loop/spin").c_str()), 0);
    const UnicodeString deep = PathOf("loop/self/self/self/self");
    tree_->Init(u"", deep, kTreeExpandNavigated);
    // The path is kept as it was typed: resolving the links would shorten it to "loop".
    EXPECT_EQ(tree_->GetSelectedPath(), deep);
    TTreeItem* selected = tree_->GetItem(tree_->ItemIndex);
    ASSERT_NE(selected, nullptr);
    EXPECT_FALSE(selected->AddedByNavigation);
    // The link to itself cannot be examined and is no folder.
    EXPECT_EQ(ChildNames(selected), (std::vector<std::string>{"self"}));
    // Only the selected folder was expanded. The "self" inside it is known to have children
    // without being opened, so the endless chain grows by one level per expand.
    EXPECT_TRUE(selected->GetChild(0)->HasChildren());
}

TEST_F(FolderTreeTest, OpenInExplorerShowsTheFolderThatHoldsTheRow)
{
    tree_->Init(u"", u"/home/qs-no-such-user", 0);
    struct TCase
    {
        const char16_t* Row;
        std::string Opened;
    };
    // The first row is made up by navigation, which does not matter as its parent is what gets
    // opened. The second shows that a first-level folder opens the root.
    for (const TCase& c : {TCase{u"/home/qs-no-such-user", "/home"}, TCase{u"/home", "/"}}) {
        SCOPED_TRACE(StrToUtf8(c.Row));
        const int32_t row = RowOf(c.Row);
        ASSERT_GE(row, 0);
        // Both cases share one application, so the URL of the first would otherwise still be in
        // the list.
        openingApp_->Opened.clear();
        // Button 3 is the right one. The press and release select the row and bring up the menu.
        Button(TextPoint(row), true, 3);
        Button(TextPoint(row), false, 3);
        EXPECT_EQ(tree_->ItemIndex, row) << "the row is selected";
        ASSERT_NE(tree_->PopupMenu, nullptr);
        EXPECT_EQ(tree_->PopupMenu->Name, u"DirPopupMenu");
        ASSERT_EQ(tree_->PopupMenu->GetItemCount(), 1);
        TMenuItem* item = tree_->PopupMenu->GetItem(0);
        EXPECT_EQ(item->Caption, GetI18NString(iOpenInExplorer));
        ASSERT_NE(tree_->PopupMenu->OpenForm, nullptr);
        ClickMenuRow(tree_->PopupMenu->OpenForm, item);
        // The click only stores the chosen item, and the main loop runs it later. Checking before
        // both this wait and the event round below would find no URL recorded.
        RunMainLoopUntil([&] { return tree_->PopupMenu->DeferredItem == nullptr; });
        // The opening is posted to the main loop.
        app_->ProcessThreadEvents();
        EXPECT_EQ(openingApp_->Opened, std::vector<std::string>{c.Opened});
    }
}

TEST_F(FolderTreeTest, ClicksToggleOnADoubleClickAndInTheExpandBoxCell)
{
    MakeDirs({"a/x", "b/y"});
    tree_->Init(u"", PathOf("a"), 0);
    TTreeItem* a = tree_->FindRowItem(PathOf("a"));
    TTreeItem* b = tree_->FindRowItem(PathOf("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_FALSE(b->Expanded);

    // The expand-box cell of b: b opens, a stays selected.
    Press(BoxPoint(RowOf(PathOf("b"))));
    Release(BoxPoint(RowOf(PathOf("b"))));
    EXPECT_TRUE(b->Expanded);
    EXPECT_GE(RowOf(PathOf("b/y")), 0);
    // A click in the box cell toggles without selecting, so the selection stays on "a" through
    // both clicks.
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a"));
    Press(BoxPoint(RowOf(PathOf("b"))));
    Release(BoxPoint(RowOf(PathOf("b"))));
    EXPECT_FALSE(b->Expanded);
    EXPECT_LT(RowOf(PathOf("b/y")), 0);
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("a"));

    // A press on the text selects; the double-click press toggles.
    const TPoint onA = TextPoint(RowOf(PathOf("a")));
    Press(onA);
    Release(onA);
    EXPECT_FALSE(a->Expanded);
    // Calls MouseDown directly with the double-click argument set. The plain press and release
    // before it left the folder closed, so the change comes from the double click alone.
    tree_->MouseDown(onA, mbLeft, true);
    EXPECT_TRUE(a->Expanded);
    EXPECT_GE(RowOf(PathOf("a/x")), 0);
    tree_->MouseDown(onA, mbLeft, true);
    EXPECT_FALSE(a->Expanded);

    // Left of the text and outside the box cell nothing is a row.
    int32_t index = 0;
    const TPoint box = BoxPoint(RowOf(PathOf("a")));
    // The box cell belongs to the row for toggling but not for hit testing. The index starts at 0
    // so that -1 shows the call wrote it.
    EXPECT_FALSE(tree_->ItemAtPoint(box, index));
    EXPECT_EQ(index, -1);
}

TEST_F(FolderTreeTest, TypedCharactersToggleExpandAndCollapse)
{
    MakeDirs({"a/x"});
    tree_->Init(u"", PathOf("a"), 0);
    TTreeItem* a = tree_->FindRowItem(PathOf("a"));
    ASSERT_NE(a, nullptr);
    // Plus only opens, minus only closes and a space does whichever applies. Rows follow at once,
    // with no Rebuild by the caller.
    tree_->KeyChar(u'+');
    EXPECT_TRUE(a->Expanded);
    EXPECT_GE(RowOf(PathOf("a/x")), 0);
    tree_->KeyChar(u'-');
    EXPECT_FALSE(a->Expanded);
    EXPECT_LT(RowOf(PathOf("a/x")), 0);
    tree_->KeyChar(u' ');
    EXPECT_TRUE(a->Expanded);
    tree_->KeyChar(u' ');
    EXPECT_FALSE(a->Expanded);
    // Nothing without a selection.
    tree_->SelectItem(nullptr, false);
    tree_->KeyChar(u'+');
    EXPECT_FALSE(a->Expanded);
}

TEST_F(FolderTreeTest, TheWheelIsIgnoredWhileTheEditShows)
{
    for (int i = 0; i < 40; ++i)
        std::filesystem::create_directories(dir_ + "/many/f" + std::to_string(100 + i));
    // The 40 folders need more than the 280 pixels of the tree, so the bar shows. Selecting the
    // first of them leaves 39 rows below it, and with them room to scroll down.
    tree_->Init(u"", PathOf("many/f100"), 0);
    ASSERT_TRUE(tree_->ScrollBar->Visible);
    const int32_t before = tree_->ScrollBar->Position;
    tree_->Edit->SetVisible(true);
    Wheel(CenterPoint(kTreeBounds), GDK_SCROLL_DOWN);
    EXPECT_EQ(tree_->ScrollBar->Position, before);
    tree_->Edit->SetVisible(false);
    Wheel(CenterPoint(kTreeBounds), GDK_SCROLL_DOWN);
    // The same wheel event now scrolls, which proves that the first one reached the tree and was
    // ignored because of the edit.
    EXPECT_GT(tree_->ScrollBar->Position, before);
}

TEST_F(FolderTreeTest, TheInPlaceEditRefusesForbiddenNamesAndEnds)
{
    MakeDirs({"parent/old"});
    TEditEnds ends;
    tree_->OnEditEnded = TNotifyEvent(&ends, &TEditEnds::Ended);
    tree_->Init(u"", PathOf("parent/old"), 0);
    // Nothing showing: nothing to end.
    EXPECT_TRUE(tree_->EndEdit(true));
    EXPECT_EQ(ends.Count, 0);

    // The edit is set up by hand here: parent path and text first, then the edit is shown and
    // placed. EndEdit judges the text as a folder name under EditParentPath.
    tree_->EditParentPath = PathOf("parent");
    tree_->Edit->SetText(u"a*b");
    tree_->Edit->SetVisible(true);
    tree_->MoveEditToSelection();
    // Enter goes through the same commit as EndEdit(true). A refused name leaves the edit visible
    // and focused with a balloon giving the reason, and no end is reported.
    tree_->Edit->KeyDown(kcEnter);
    EXPECT_TRUE(tree_->Edit->Visible) << "the edit stays";
    ASSERT_NE(tree_->Edit->Advice, nullptr);
    EXPECT_EQ(tree_->Edit->Advice->Text, GetI18NString(iForbiddenFolderChars));
    ExpectVisibleBalloon(tree_->Edit->Advice);
    EXPECT_EQ(form_->FocusedElement, tree_->Edit);
    EXPECT_EQ(ends.Count, 0);
    // A press in the tree commits first and is refused with it.
    const int32_t selected = tree_->ItemIndex;
    // Row 0 lies directly under the root and the selected folder lies deeper, so a selection made
    // by this press would show in ItemIndex.
    Press(TextPoint(0));
    Release(TextPoint(0));
    EXPECT_EQ(tree_->ItemIndex, selected);

    // A good name (made for the check, removed again) ends the edit.
    tree_->CreateMissing = true;
    tree_->Edit->SetText(u"fresh");
    // Success passes the text on to EditName, hides the edit, takes the balloon down and reports
    // one end. It also leaves the parent expanded.
    EXPECT_TRUE(tree_->EndEdit(true));
    EXPECT_EQ(tree_->EditName, u"fresh");
    EXPECT_FALSE(tree_->Edit->Visible);
    EXPECT_EQ(tree_->Edit->Advice, nullptr);
    EXPECT_EQ(ends.Count, 1);
    EXPECT_TRUE(tree_->FindRowItem(PathOf("parent"))->Expanded);

    // Escape cancels: the parent is selected.
    tree_->Edit->SetText(u"other");
    tree_->Edit->SetVisible(true);
    tree_->Edit->KeyDown(kcEscape);
    EXPECT_FALSE(tree_->Edit->Visible);
    // Cancelling empties EditName, so a handler of OnEditEnded can tell it from an accepted name,
    // and "fresh" from the edit before does not linger.
    EXPECT_EQ(tree_->EditName, u"");
    EXPECT_EQ(tree_->GetSelectedPath(), PathOf("parent"));
    EXPECT_EQ(ends.Count, 2);

    // A parent without a row: the selection is cleared.
    tree_->EditParentPath = PathOf("gone");
    tree_->Edit->SetVisible(true);
    EXPECT_TRUE(tree_->EndEdit(true));
    EXPECT_EQ(tree_->ItemIndex, -1);
    EXPECT_EQ(ends.Count, 3);
}

// Records where the rows' texts are drawn.
struct TTextLefts
{
    // Pairs of row index and left edge of the rectangle handed to the draw event, in painting
    // order.
    std::vector<std::pair<int32_t, int32_t>> Rows;
    bool Draw(TObject*, int32_t index, const TRect& rect)
    {
        Rows.emplace_back(index, rect.Left);
        return true;
    }
};

TEST_F(FolderTreeTest, RowTextsAreIndentedByLevelBesideTheExpandBoxCell)
{
    MakeDirs({"a/x"});
    tree_->Init(u"", PathOf("a/x"), 0);
    TTextLefts lefts;
    tree_->OnDrawItem = TDrawItemEvent(&lefts, &TTextLefts::Draw);
    form_->NeedsFullPaint = true;
    // Paints at once and in full, so the rows are recorded by the time the call returns. The check
    // after it keeps the loop below from passing with nothing to compare.
    form_->PaintBuffer();
    ASSERT_FALSE(lefts.Rows.empty());
    const int32_t itemsLeft = tree_->GetItemsRect(false).Left;
    const int32_t textMargin = form_->GetScaledSize(skin_->TextLeftMargin);
    const int32_t rootIndent = form_->GetScaledSize(skin_->RootIndent);
    const int32_t levelIndent = form_->GetScaledSize(skin_->LevelIndent);
    ASSERT_GT(levelIndent, 0);
    for (const auto& [row, left] : lefts.Rows) {
        const int32_t level = tree_->GetItem(row)->GetLevel();
        // Each measure is scaled on its own before it is multiplied. With a margin of 2, a root
        // indent of 4 and a level indent of 16, level 2 starts 2 + 4 + 32 = 38 pixels right of the
        // items. GetItemIndent leaves the text margin out and gives 36.
        EXPECT_EQ(left, itemsLeft + textMargin + rootIndent + level * levelIndent) << "row " << row;
        EXPECT_EQ(tree_->GetItemIndent(row), rootIndent + level * levelIndent);
    }
}

// Items work without a tree or a form, so this test needs no fixture.
TEST(FolderTreeItemTest, PathsOfItems)
{
    struct TCase
    {
        const char16_t* Path;
        // Keeps its closing delimiter, so parent path plus name gives the full path. The root is
        // the exception: both parts are empty and the path is still "/".
        const char16_t* ParentPath;
        const char16_t* Name;
        const char16_t* Full;
    };
    // clang-format off
    const TCase cases[] = {
        {u"/home", u"/", u"home", u"/home"},
        {u"/home/u/", u"/home/", u"u", u"/home/u"},
        {u"rel", u"", u"rel", u"rel"},
        {u"/", u"", u"", u"/"},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // With caption and name left empty both come from the last part of the path. A slash at
        // the end is dropped first, so "/home/u/" is named "u".
        TOwned<TTreeItem> item = New<TTreeItem>(nullptr, c.Path, false, u"", u"", false, false);
        EXPECT_EQ(item->ParentPath, c.ParentPath) << StrToUtf8(c.Path);
        EXPECT_EQ(item->Name, c.Name) << StrToUtf8(c.Path);
        EXPECT_EQ(item->Caption, c.Name) << StrToUtf8(c.Path);
        EXPECT_EQ(item->GetPath(), c.Full) << StrToUtf8(c.Path);
    }
    // A caption and a name that are given are taken as they are, here with no path to derive them
    // from.
    TOwned<TTreeItem> named = New<TTreeItem>(nullptr, u"", false, u"Cap", u"nm", true, false);
    EXPECT_EQ(named->Caption, u"Cap");
    EXPECT_EQ(named->Name, u"nm");
    EXPECT_FALSE(named->HasChildren()) << "not known";
    // Drive-like names sort by name, others by caption.
    TTreeItem* z = TTreeItem::CreateChild(named.get(), u"", false, u"a", u"Z:");
    TTreeItem* c = TTreeItem::CreateChild(named.get(), u"", false, u"B", u"c");
    TTreeItem* a = TTreeItem::CreateChild(named.get(), u"", false, u"c", u"a");
    EXPECT_TRUE(named->HasChildren());
    // The sort keys are "B" for c, "c" for a and "Z:" for z, compared without regard to case. By
    // caption alone z, captioned "a", would come first; by name alone a would come before c.
    named->SortChildren();
    EXPECT_EQ(named->GetChild(0), c);
    EXPECT_EQ(named->GetChild(1), a);
    EXPECT_EQ(named->GetChild(2), z);
}

} // namespace
