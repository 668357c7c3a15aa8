// The folder chooser on the real skin library at 96 dpi, owned by the
// fixture's form: its sub-elements, the path checks with their balloons,
// the result reported once per close, and the path taken from the tree.
#include "ui/widgets/filechooser/FolderChooseForm.h"

#include "base/io/PathUtil.h"
#include "base/text/Format.h"
#include "base/text/Utf.h"
#include "tests/ui/widgets/BalloonLook.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/DialogFormFixture.h"
#include "texts/I18N.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FolderTree.h"
#include "ui/widgets/text/Edit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qs_test {
namespace {

// Drives a folder chooser as its user and its host would: put a text in the path edit, close with
// a result code, then look at what the host was told. A recording host object receives the
// dialog's events, so a test sees both how often it was called and with which path. A refused OK
// shows as a balloon, no recorded result and a dialog still open; an accepted one as a single
// result and a closed dialog. The fixture gives each test a fresh dialog and a temporary folder
// holding a subfolder "a". The tests of the tree check how a selection reaches the edit, and how
// the edit's path becomes the selection when the dialog is shown.
struct TResult
{
    int32_t ModalResult;
    UnicodeString Path;
    bool operator==(const TResult&) const = default;
};

class THost
{
public:
    void Result(int32_t modalResult, const UnicodeString& path) { Results.push_back({modalResult, path}); }
    // Answers with the preset Accept and Message whatever the path is; the message is filled in
    // even when the path is accepted.
    bool Check(const UnicodeString& path, UnicodeString& message)
    {
        Checked.push_back(path);
        message = Message;
        return Accept;
    }
    std::vector<TResult> Results;
    std::vector<UnicodeString> Checked;
    bool Accept = true;
    UnicodeString Message;
};

class FolderChooseFormTest : public DialogFormFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, because the dialog made below takes form_ as its owner.
        DialogFormFixture::SetUp();
        // Under /tmp itself: the path texts of the tests name it.
        char pattern[] = "/tmp/qs-fchoose-XXXXXX";
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and is copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/a");
        // The form takes over the dialog, hence the release(); dialog_ is a plain pointer that
        // must not be deleted here.
        dialog_ = New<TFolderChooseForm>(siFileChoose, form_).release();
        // The event keeps a pointer to host_, which as a member of the fixture is still there
        // while TearDown runs.
        dialog_->OnResult = TFolderResultEvent(&host_, &THost::Result);
    }

    void TearDown() override
    {
        DialogFormFixture::TearDown();
        // Errors land in ec instead of being thrown, so a path that does not exist cannot break
        // off the cleanup.
        std::error_code ec;
        std::filesystem::permissions(dir_ + "/locked", std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    // The leaf has to bring its own leading "/", as nothing is put between it and the folder's
    // name.
    UnicodeString Path(const std::string& leaf) const { return Utf8ToStr(dir_ + leaf); }

    // The balloon's text beside the path edit, "" when none shows.
    UnicodeString Advice() const
    {
        return dialog_->PathEdit->Advice ? dialog_->PathEdit->Advice->Text : UnicodeString();
    }

    // Close(mrOk) runs the path checks and may be refused. The dialog then stays open, so a test
    // can call this again with another text.
    void Ok(const UnicodeString& text)
    {
        dialog_->PathEdit->SetText(text);
        dialog_->Close(mrOk);
    }

    std::string dir_;
    THost host_;
    TFolderChooseForm* dialog_ = nullptr;
};

TEST_F(FolderChooseFormTest, PathEditTreeAndFourButtonsFromTheFormSkin)
{
    TFileChooseFormSkin* skin = dialog_->ChooseSkin();
    ASSERT_NE(skin, nullptr);
    // The sizes expected below, such as 40 and 112, are pixels at this scale, so the test stops
    // here at any other.
    ASSERT_EQ(dialog_->Dpi, 96);
    EXPECT_EQ(dialog_->PathEdit->SkinId, skin->FileNameEditSkinId);
    EXPECT_EQ(dialog_->Tree->SkinId, skin->FolderTreeSkinId);
    EXPECT_EQ(dialog_->PathEdit->GetHeight(), 40);
    const TRect client = dialog_->GetBoundsRect();
    EXPECT_EQ(dialog_->PathEdit->Bounds.Left, client.Left);
    EXPECT_EQ(dialog_->PathEdit->Bounds.Right, client.Right);
    EXPECT_GT(dialog_->Tree->Bounds.Top, dialog_->PathEdit->Bounds.Bottom);
    EXPECT_LT(dialog_->Tree->Bounds.Bottom, dialog_->OkButton->Bounds.Top);

    struct TCase
    {
        TButton* Button;
        TSkinId Skin;
        bool Visible;
        int32_t Result;
        UnicodeString Caption;
    };
    // The extra and left buttons borrow the OK button's skin but start hidden, without a caption
    // and with mrNone as their result.
    const TCase cases[] = {
        {dialog_->OkButton, skin->OkButtonSkinId, true, mrOk, GetI18NString(iOk)},
        {dialog_->CancelButton, skin->CancelButtonSkinId, true, mrCancel, GetI18NString(iCancel)},
        {dialog_->ExtraButton, skin->OkButtonSkinId, false, mrNone, u""},
        {dialog_->LeftButton, skin->OkButtonSkinId, false, mrNone, u""},
    };
    for (const TCase& c : cases) {
        ASSERT_NE(c.Button, nullptr);
        SCOPED_TRACE(StrToUtf8(c.Button->Name));
        EXPECT_EQ(c.Button->SkinId, c.Skin);
        EXPECT_EQ(c.Button->GetVisible(), c.Visible);
        EXPECT_EQ(c.Button->ModalResult, c.Result);
        EXPECT_EQ(c.Button->Caption, c.Caption);
        EXPECT_EQ(c.Button->GetWidth(), 112);
        EXPECT_EQ(c.Button->GetHeight(), 40);
        EXPECT_EQ(c.Button->Bounds.Bottom, client.Bottom);
    }
    EXPECT_EQ(dialog_->CancelButton->Bounds.Right, client.Right);
    // Hidden buttons are laid out as well: the extra one already has its place left of OK, and the
    // left one starts where the tree does.
    EXPECT_LT(dialog_->ExtraButton->Bounds.Right, dialog_->OkButton->Bounds.Left);
    EXPECT_EQ(dialog_->LeftButton->Bounds.Left, dialog_->Tree->Bounds.Left);

    // Masking leaves just the two flags of interest, so both must be set while other window flags
    // may vary.
    EXPECT_EQ(dialog_->GetWindowFlags() & (wfEscapeCloses | wfEnterCloses), wfEscapeCloses | wfEnterCloses);
    EXPECT_TRUE(dialog_->IsResizable());
    EXPECT_EQ(dialog_->GetCaptionButtons(), cbClose);
    EXPECT_EQ(dialog_->MinWidth, 500);
    EXPECT_EQ(dialog_->MinHeight, 300);
    EXPECT_EQ(dialog_->FocusedElement, dialog_->PathEdit);

    // The row follows a resize; the fourth button stays at the tree's left.
    Resize(dialog_, dialog_->GetWidth() + 100, dialog_->GetHeight() + 60);
    EXPECT_EQ(dialog_->CancelButton->Bounds.Right, dialog_->GetBoundsRect().Right);
    EXPECT_EQ(dialog_->LeftButton->Bounds.Left, dialog_->Tree->Bounds.Left);
    EXPECT_EQ(dialog_->Tree->Bounds.Right, dialog_->GetBoundsRect().Right);
}

TEST_F(FolderChooseFormTest, AnEmptyOrBlankPathAsksToFillTheFieldAndStays)
{
    // One dialog serves all three texts, which works only because each refusal leaves it open. A
    // tab counts as blank too.
    for (const char16_t* text : {u"", u"   ", u" \t "}) {
        SCOPED_TRACE(StrToUtf8(text));
        Ok(text);
        EXPECT_EQ(Advice(), GetI18NString(iNeedFillThisField));
        ExpectVisibleBalloon(dialog_->PathEdit->Advice);
        // The trimmed text is written back to the edit even though the path is refused, so three
        // spaces read as empty afterwards.
        EXPECT_EQ(dialog_->PathEdit->GetText(), u"");
        EXPECT_TRUE(host_.Results.empty());
        EXPECT_FALSE(dialog_->Closed);
    }
}

TEST_F(FolderChooseFormTest, ABlankPaddedDoubledPathIsNormalizedAndReported)
{
    // " /tmp//qs-fchoose-XXXXXX/a " names an existing, writable folder.
    const std::string tail = dir_.substr(std::string("/tmp/").size());
    Ok(Utf8ToStr(" /tmp//" + tail + "/a "));
    EXPECT_EQ(Advice(), u"");
    ASSERT_EQ(host_.Results.size(), 1u);
    EXPECT_EQ(host_.Results[0], (TResult{mrOk, Path("/a/")}));
    // The edit may show the path with or without its last "/"; adding one first makes both
    // spellings equal. The reported path above must have it.
    EXPECT_EQ(IncludeTrailingPathDelimiter(dialog_->PathEdit->GetText()), Path("/a/"));
    EXPECT_TRUE(dialog_->Closed);
}

TEST_F(FolderChooseFormTest, TheHostsCheckComesFirstAndItsMessageShows)
{
    dialog_->OnCheckPath = TCheckPathEvent(&host_, &THost::Check);
    host_.Accept = false;
    host_.Message = u"Not on this drive";
    // The folder does not exist either: the host's answer is what shows.
    Ok(u"  " + Path("/missing"));
    // The host is handed the normalized path: the leading blanks are gone and a "/" has been added
    // at the end.
    EXPECT_EQ(host_.Checked, (std::vector<UnicodeString>{Path("/missing/")}));
    EXPECT_EQ(Advice(), u"Not on this drive");
    EXPECT_TRUE(host_.Results.empty());
    EXPECT_FALSE(dialog_->Closed);

    // The same dialog is used after the refusal. Now the host agrees and "a" exists, so the
    // dialog's own check passes as well.
    host_.Accept = true;
    Ok(Path("/a"));
    ASSERT_EQ(host_.Results.size(), 1u);
    EXPECT_EQ(host_.Results[0], (TResult{mrOk, Path("/a/")}));
}

TEST_F(FolderChooseFormTest, TheInstallFolderCheckRejectsWithItsMessage)
{
    // The "*" is refused for itself, with its own message, before the missing folder is mentioned.
    Ok(Path("/a*b"));
    EXPECT_EQ(Advice(), GetI18NString(iForbiddenPathChars));
    ExpectVisibleBalloon(dialog_->PathEdit->Advice);
    // The message names the normalized path (with or without its "/").
    Ok(u" " + Path("//missing"));
    const UnicodeString missing = Path("/missing");
    const UnicodeString format = GetI18NString(iSpecifiedFolderNotFound);
    EXPECT_TRUE(Advice() == Format(format, {missing}) || Advice() == Format(format, {missing + u"/"}))
        << StrToUtf8(Advice());
    EXPECT_TRUE(host_.Results.empty());
    EXPECT_FALSE(dialog_->Closed);

    // Allowed to create it, the missing folder passes and is not left
    // behind by the check.
    dialog_->CreateMissing = true;
    Ok(Path("/missing/deeper"));
    ASSERT_EQ(host_.Results.size(), 1u);
    EXPECT_EQ(host_.Results[0], (TResult{mrOk, Path("/missing/deeper/")}));
    // Looking at the upper level covers both new folders, since "deeper" cannot exist without
    // "missing".
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));
}

TEST_F(FolderChooseFormTest, CancelAndTheCloseButtonReportAnEmptyPathOnce)
{
    // Hooked up only to prove that it is not called: any check made on Cancel would be recorded in
    // Checked.
    dialog_->OnCheckPath = TCheckPathEvent(&host_, &THost::Check);
    dialog_->ShowLocked(nullptr);
    // A good path stands in the edit, so the empty path reported below comes from cancelling and
    // not from an empty field.
    dialog_->PathEdit->SetText(Path("/a"));
    dialog_->CancelButton->Click();
    EXPECT_TRUE(host_.Checked.empty()) << "no checks for Cancel";
    ASSERT_EQ(host_.Results.size(), 1u);
    EXPECT_EQ(host_.Results[0], (TResult{mrCancel, u""}));
    EXPECT_TRUE(dialog_->Closed);
    // A later close is not reported again.
    dialog_->Close(mrOk);
    dialog_->HandleCloseRequest();
    EXPECT_EQ(host_.Results.size(), 1u);

    // The close button of a dialog that is neither modal nor locked.
    TFolderChooseForm* other = New<TFolderChooseForm>(siFileChoose, form_).release();
    // A host of its own keeps this dialog's result apart from the one counted above.
    THost otherHost;
    other->OnResult = TFolderResultEvent(&otherHost, &THost::Result);
    other->HandleCloseRequest();
    // The close button reports mrClose, which lets a host tell it from Cancel and its mrCancel.
    EXPECT_EQ(otherHost.Results, (std::vector<TResult>{{mrClose, u""}}));
    EXPECT_TRUE(other->Closed);
}

TEST_F(FolderChooseFormTest, EscapeAndEnterOfALockedChooser)
{
    dialog_->ShowLocked(nullptr);
    // While shown locked, the chooser is the form's LockForm. The steps below use that to tell a
    // refused close, which keeps the lock, from a real one, which clears it.
    ASSERT_EQ(form_->LockForm, dialog_);
    // Enter checks the (empty) path and stays.
    EXPECT_TRUE(dialog_->KeyDown(kcEnter));
    EXPECT_EQ(Advice(), GetI18NString(iNeedFillThisField));
    EXPECT_TRUE(host_.Results.empty());
    EXPECT_EQ(form_->LockForm, dialog_);
    EXPECT_TRUE(dialog_->KeyDown(kcEscape));
    EXPECT_EQ(host_.Results, (std::vector<TResult>{{mrCancel, u""}}));
    EXPECT_EQ(form_->LockForm, nullptr);
}

TEST_F(FolderChooseFormTest, TheEndedTreeEditCopiesTheSelectedPathWithTheSuffix)
{
    dialog_->Tree->Init(UnicodeString(), Path("/a"), 0);
    const UnicodeString selected = dialog_->Tree->GetSelectedPath();
    // Whether the tree ends its path with "/" is left open, so the delimiter is taken off before
    // comparing.
    ASSERT_EQ(ExcludeTrailingPathDelimiter(selected), Path("/a"));
    dialog_->PathSuffix = u"/Game";
    // The test sets no handler itself, so one found here was put there by the dialog. Calling it
    // directly stands in for the end of an edit in the tree.
    ASSERT_TRUE(dialog_->Tree->OnEditEnded);
    dialog_->Tree->OnEditEnded(dialog_->Tree);
    // The suffix is appended as it is and brings its own "/": a selected ".../a" becomes
    // ".../a/Game".
    EXPECT_EQ(dialog_->PathEdit->GetText(), selected + u"/Game");
    // Without a pending edit, OK checks the edit's path (a product folder
    // still to be made).
    dialog_->CreateMissing = true;
    dialog_->Close(mrOk);
    ASSERT_EQ(host_.Results.size(), 1u);
    EXPECT_EQ(host_.Results[0].ModalResult, mrOk);
    // Built from the path without its delimiter, because normalizing leaves a single "/" before
    // "Game" in either case and adds one at the end.
    EXPECT_EQ(host_.Results[0].Path, ExcludeTrailingPathDelimiter(selected) + u"/Game/");
}

TEST_F(FolderChooseFormTest, ItOpensAtTheEditsFolderSelectedInTheTree)
{
    // Built with an empty edit: the tree shows the root's folders.
    EXPECT_TRUE(dialog_->Tree->Initialized);
    EXPECT_GT(dialog_->Tree->GetCount(), 1) << "not empty";

    struct TCase
    {
        UnicodeString Edit;
        UnicodeString Selected;
    };
    // Blanks and doubled slashes are cleaned up before the tree looks for the folder. In the last
    // case neither "sub" nor "NewGame" exists, so the search climbs two levels to "a".
    const TCase cases[] = {
        {u"/usr/share", u"/usr/share"},
        {u"  /usr//share/ ", u"/usr/share"},
        // A folder still to be made: its nearest folder there is.
        {Path("/a/NewGame/sub"), Path("/a")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Edit));
        TFolderChooseForm* dialog = New<TFolderChooseForm>(siFileChoose, form_).release();
        // The text must be in the edit before ShowNormal, as the tree's selection is expected to
        // follow from it once the dialog is shown.
        dialog->PathEdit->SetText(c.Edit);
        dialog->ShowNormal();
        TFolderTreeView* tree = dialog->Tree;
        EXPECT_EQ(ExcludeTrailingPathDelimiter(tree->GetSelectedPath()), c.Selected);

        // On screen: the selected row lies in the tree's rows area and is
        // drawn apart from the others (its look moves with the selection).
        auto rowPixels = [&](const TRect& row) {
            dialog->Invalidate();
            dialog->PaintBuffer();
            return RectPixels(dialog->Buffer.get(), row);
        };
        const TRect rows = tree->GetItemsRect(false);
        const int32_t h = tree->GetItemHeight();
        const int32_t index = tree->ItemIndex;
        // A row's top is the area's top plus the heights of the rows above it, less the scroll
        // position. With an area top of 8, rows of 20, index 12 and a position of 100, that is 8 +
        // 240 - 100 = 148.
        const int32_t top = rows.Top + h * index - tree->ScrollBar->Position;
        EXPECT_GE(top, rows.Top);
        EXPECT_LE(top + h, rows.Bottom);
        const TRect row{rows.Left, top, rows.Right, top + h};
        const std::vector<TBGRAColor> selected = rowPixels(row);
        // The row above is selected next, so there has to be one.
        ASSERT_GT(index, 0);
        tree->SetItemIndex(index - 1);
        // Solves the formula for the scroll position again: 8 + 240 - 148 = 100 in the same
        // numbers. Had the tree scrolled, the rectangle would now cover a different row and the
        // comparison would mean nothing.
        ASSERT_EQ(tree->ScrollBar->Position, rows.Top + h * index - top) << "no scrolling";
        const std::vector<TBGRAColor> unselected = rowPixels(row);
        size_t differ = 0;
        for (size_t i = 0; i < selected.size(); ++i)
            differ += selected[i] != unselected[i];
        // More than half of the pixels must change, so a different text colour or a thin frame
        // alone would not count as a visible selection.
        EXPECT_GT(differ, selected.size() / 2);
        dialog->Close(mrCancel);
    }
}

TEST_F(FolderChooseFormTest, TheChosenPathIsAbsoluteWithATrailingSlash)
{
    dialog_->PathEdit->SetText(u"");
    // An empty edit stays empty; it must not turn into "/", which would name the root.
    EXPECT_EQ(dialog_->GetChosenPath(), u"");
    dialog_->PathEdit->SetText(Path("/a"));
    EXPECT_EQ(dialog_->GetChosenPath(), Path("/a/"));
    dialog_->PathEdit->SetText(u"rel/x");
    const UnicodeString chosen = dialog_->GetChosenPath();
    // The folder a relative path is resolved against depends on where the test runs, so only the
    // leading slash and the last six characters, "rel/x/", are compared.
    EXPECT_EQ(chosen.front(), u'/');
    EXPECT_EQ(chosen.substr(chosen.size() - 6), u"rel/x/");
}

} // namespace
} // namespace qs_test
