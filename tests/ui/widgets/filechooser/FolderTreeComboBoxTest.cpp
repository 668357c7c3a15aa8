// The path combo on a shown form with the generated skins: the list of
// folders visited, the text shown per path, the event, and the two
// drop-downs (plain list, folder tree) with the tree's size limits.
#include "ui/widgets/filechooser/FolderTreeComboBox.h"

#include "base/text/Utf.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/widgets/filechooser/FolderTree.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

constexpr TRect kBoxBounds{10, 10, 210, 40};

class TFolderEvents
{
public:
    void Changed(TObject* sender) { Folders.push_back(static_cast<TFolderTreeComboBox*>(sender)->Folder); }
    std::vector<UnicodeString> Folders;
};

class FolderTreeComboBoxTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "qs-combo-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/Alpha/Inner");
        std::filesystem::create_directories(dir_ + "/Beta");
    }

    void TearDown() override
    {
        SkinnedFormFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    TFolderTreeComboBox* MakeBox(TRect bounds = kBoxBounds)
    {
        TFolderTreeComboBox* box = AddElement<TFolderTreeComboBox>(form_, siComboBox);
        box->SetBounds(bounds);
        box->OnFolderChanged = TNotifyEvent(&events_, &TFolderEvents::Changed);
        form_->SetFocusedElement(box);
        return box;
    }

    static std::vector<UnicodeString> ItemsOf(TFolderTreeComboBox* box)
    {
        std::vector<UnicodeString> items;
        for (int32_t i = 0; i < box->Items->Count(); ++i)
            items.push_back(box->Items->Get(i));
        return items;
    }

    UnicodeString Path(const std::string& leaf) const { return Utf8ToStr(dir_ + leaf); }

    std::string dir_;
    TFolderEvents events_;
};

TEST_F(FolderTreeComboBoxTest, AKnownFolderTradesPlacesWithTheFirstOnly)
{
    TFolderTreeComboBox* box = MakeBox();
    for (const char16_t* f : {u"Alpha", u"Beta", u"Gamma", u"Alpha"})
        box->SetFolder(f);
    EXPECT_EQ(ItemsOf(box), (std::vector<UnicodeString>{u"Alpha", u"Beta", u"Gamma"}));
    box->SetFolder(u"Gamma");
    EXPECT_EQ(ItemsOf(box), (std::vector<UnicodeString>{u"Gamma", u"Beta", u"Alpha"}));
    EXPECT_EQ(box->Folder, u"Gamma");
    // Every call fires, also the one for the folder that was already first.
    EXPECT_EQ(events_.Folders, (std::vector<UnicodeString>{u"Alpha", u"Beta", u"Gamma", u"Alpha", u"Gamma"}));
    // Nothing is attached to the items and no item is chosen.
    for (const auto& item : box->Items->Items())
        EXPECT_EQ(item.Obj, nullptr);
    EXPECT_EQ(box->ItemIndex, -1);
}

TEST_F(FolderTreeComboBoxTest, TheSameFolderAgainStillFires)
{
    TFolderTreeComboBox* box = MakeBox();
    box->SetFolder(u"/tmp");
    box->SetFolder(u"/tmp");
    EXPECT_EQ(events_.Folders.size(), 2u);
    EXPECT_EQ(ItemsOf(box), (std::vector<UnicodeString>{u"/tmp"}));
}

TEST_F(FolderTreeComboBoxTest, ShowsTheLastFolderNameAndKeepsPathsExactly)
{
    struct TCase
    {
        const char16_t* Path;
        const char16_t* Text;
    };
    const TCase cases[] = {
        {u"/", u""},
        {u"/tmp", u"tmp"},
        {u"/tmp/", u"tmp"},
        {u"/home/u/Docs", u"Docs"},
        {u"relative", u"relative"},
        {u"", u""},
        {u"//", u"/"},
    };
    TFolderTreeComboBox* box = MakeBox();
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Path));
        EXPECT_EQ(FolderComboText(c.Path), UnicodeString(c.Text));
        box->SetFolder(c.Path);
        EXPECT_EQ(box->GetText(), UnicodeString(c.Text));
        EXPECT_EQ(box->Folder, UnicodeString(c.Path));
    }
    // "/tmp" and "/tmp/" are two entries.
    EXPECT_EQ(box->Items->IndexOf(u"/tmp"), 1);
    EXPECT_EQ(box->Items->IndexOf(u"/tmp/"), 2);
    EXPECT_EQ(box->Items->Count(), 7);
}

TEST_F(FolderTreeComboBoxTest, ListDropDownIsThePlainList)
{
    TFolderTreeComboBox* box = MakeBox();
    box->ListDropDown = true;
    box->SetFolder(Path("/Alpha"));
    box->SetFolder(Path("/Beta"));
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    auto* list = dynamic_cast<TComboBoxPopupFormListBox*>(box->PopupForm);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ListBox->GetCount(), 2);
    // Choosing an item goes through the combo's selection, not SetFolder.
    box->OnSelect = TNotifyEvent();
    list->ListBox->SetItemIndex(1, false);
    list->AcceptSelection();
    EXPECT_EQ(box->ItemIndex, 1);
    EXPECT_EQ(events_.Folders.size(), 2u);
}

TEST_F(FolderTreeComboBoxTest, TreeDropDownIsAtLeast400WideAndAtMost500High)
{
    struct TCase
    {
        int32_t BoxWidth;
        int32_t ClientWidth;
    };
    // A narrow box gets 400; a wider one its own width. The monitor offers
    // some 900 pixels below the box, the tree stops at 500.
    int32_t top = 10;
    for (const TCase c : {TCase{200, 400}, TCase{450, 450}}) {
        SCOPED_TRACE(c.BoxWidth);
        TFolderTreeComboBox* box = MakeBox(TRect{10, top, 10 + c.BoxWidth, top + 30});
        top += 40;
        box->SetFolder(Path("/Alpha/Inner"));
        box->DropDown();
        auto* popup = dynamic_cast<TFolderTreePopupForm*>(box->PopupForm);
        ASSERT_NE(popup, nullptr);
        const TRect shadow = popup->ShadowMargins();
        EXPECT_EQ(popup->GetWidth() - shadow.Left - shadow.Right, c.ClientWidth);
        EXPECT_EQ(popup->GetHeight(), kFolderTreePopupMaxHeight);
        EXPECT_EQ(popup->CalcHeight(900), 500);
        EXPECT_EQ(popup->CalcHeight(120), 120);
        EXPECT_EQ(popup->CalcHeight(-5), -5);
        // The tree fills the window, has the focus and shows the folder.
        ASSERT_NE(popup->Tree, nullptr);
        EXPECT_EQ(popup->Tree->Bounds, popup->GetBoundsRect());
        EXPECT_EQ(popup->FocusedElement, popup->Tree);
        EXPECT_EQ(popup->StartPath, Path("/Alpha/Inner"));
        EXPECT_EQ(ExcludeTrailingPathDelimiter(popup->Tree->GetSelectedPath()), Path("/Alpha/Inner"));
        popup->Release();
    }
}

TEST_F(FolderTreeComboBoxTest, TreeChoiceBecomesTheFolderAndClosesTheWindow)
{
    TFolderTreeComboBox* box = MakeBox();
    box->SetFolder(Path("/Alpha"));
    // The start path is cut before the first part that is not a valid name.
    box->Folder = Path("/Beta/bad*name/x");
    box->DropDown();
    auto* popup = dynamic_cast<TFolderTreePopupForm*>(box->PopupForm);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ExcludeTrailingPathDelimiter(popup->StartPath), Path("/Beta"));
    const UnicodeString selected = popup->Tree->GetSelectedPath();
    EXPECT_EQ(ExcludeTrailingPathDelimiter(selected), Path("/Beta"));
    // Enter in the drop-down accepts the tree's row.
    EXPECT_TRUE(popup->PopupKeyDown(kcEnter));
    EXPECT_TRUE(popup->Closed);
    EXPECT_EQ(box->Folder, selected);
    EXPECT_EQ(events_.Folders.back(), selected);
    EXPECT_EQ(box->ItemIndex, -1);
    EXPECT_EQ(box->Items->Count(), 2);
}

} // namespace
