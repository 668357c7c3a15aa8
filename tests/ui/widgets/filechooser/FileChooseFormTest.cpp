// The file chooser on a real skin library, over temporary folder fixtures:
// where it starts, navigation and history, filters, the names it hands back
// and every way it closes.
#include "ui/widgets/filechooser/FileChooseForm.h"

#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/widgets/DialogFormFixture.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ComboBox.h"
#include "ui/widgets/controls/PopupMenuButton.h"
#include "ui/widgets/controls/Splitter.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FolderFilesView.h"
#include "ui/widgets/filechooser/FolderTree.h"
#include "ui/widgets/filechooser/FolderTreeComboBox.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/Edit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qs_test {
namespace {

// What the request's events saw, in order.
struct TChooserEvents
{
    // One word per event, "folder" or "result", so a test can check the order of the two callbacks
    // as well as their number.
    std::vector<std::string> Trace;
    int32_t Result = -1;
    TUnicodeStringDynArray Names;
    int32_t FilterIndex = -1;
    // Counted apart from Result, because a second report with the same value would otherwise go
    // unnoticed.
    int32_t ResultCount = 0;
    UnicodeString Folder;
    // The answer OnFileExists gives, and the names it was asked for.
    int32_t ExistsAnswer = mrOk;
    // Names are appended on each question, so the list also shows which files were not asked
    // about.
    TUnicodeStringDynArray Asked;
};

class FileChooseFormTest : public DialogFormFixture
{
protected:
    void SetUp() override
    {
        DialogFormFixture::SetUp();
        dir_ = MakeTempFolder("qs-chooser");
        // Without a folder the test cannot run, so SetUp stops here. folder_ is the same path as
        // dir_, converted for the dialog's string type; the file helpers use dir_.
        ASSERT_FALSE(dir_.empty());
        folder_ = Utf8ToStr(dir_);
    }

    void TearDown() override
    {
        // The base fixture is torn down before the folder is deleted, so its form is dealt with
        // while the files still exist. Passing an error code keeps a failed deletion from
        // throwing.
        DialogFormFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Makes one level only, so a parent has to be made first. A failed assertion leaves this
    // helper but not the calling test.
    void MakeFolder(const std::string& leaf) { ASSERT_EQ(::mkdir((dir_ + "/" + leaf).c_str(), 0755), 0); }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before a dialog lists the folder.
    void MakeFile(const std::string& leaf) { std::ofstream(dir_ + "/" + leaf, std::ios::binary) << "data"; }
    UnicodeString Path(const std::string& leaf) const { return folder_ + u"/" + Utf8ToStr(leaf); }

    // Builds a request whose events all write into events_. They capture the fixture, so a dialog
    // must not outlive it. The default filter is index 2, "All files", so a listing shows
    // everything unless a test picks another filter.
    TFileChooseOptions Request(const UnicodeString& fileName, int32_t flags = 0)
    {
        TFileChooseOptions request;
        request.Caption = u"Pick";
        request.FileName = fileName;
        request.Filters = {u"Pictures|*.png,*.jpg", u"Text|*.txt", u"All files|*"};
        request.FilterIndex = 2;
        request.Flags = flags;
        request.OnResult = [this](int32_t result, const TUnicodeStringDynArray& names, int32_t filterIndex) {
            events_.Trace.push_back("result");
            events_.Result = result;
            events_.Names = names;
            events_.FilterIndex = filterIndex;
            ++events_.ResultCount;
        };
        request.OnFolder = [this](int32_t, const UnicodeString& folder) {
            events_.Trace.push_back("folder");
            events_.Folder = folder;
        };
        request.OnFileExists = [this](TFileChooseForm*, const UnicodeString& name) {
            events_.Asked.push_back(name);
            // The answer is read when the question comes, so a test can change ExistsAnswer
            // between two attempts on the same dialog.
            return events_.ExistsAnswer;
        };
        return request;
    }

    TFileChooseForm* Show(const TFileChooseOptions& request)
    {
        TFileChooseForm* dialog = ShowFileChooseForm(request, form_);
        // Sets the scale to 96 dpi, so the sizes the tests compare do not depend on the screen.
        dialog->ApplyDPI(96, false);
        return dialog;
    }

    // The names the files view lists, in order.
    static std::vector<UnicodeString> Listed(TFileChooseForm* dialog)
    {
        std::vector<UnicodeString> names;
        for (int32_t i = 0; i < dialog->FilesView->Items->Count(); ++i)
            names.push_back(dialog->FilesView->Items->Get(i));
        return names;
    }

    // The open message boxes owned by the form.
    static std::vector<TOkForm*> MessageBoxesOf(TForm* form)
    {
        std::vector<TOkForm*> boxes;
        // A closed box can still be among the child forms, so Closed is checked too. The result is
        // a separate list, which lets callers close the boxes while looping over it.
        for (TForm* child : form->ChildForms)
            if (auto* box = dynamic_cast<TOkForm*>(child); box && !box->Closed)
                boxes.push_back(box);
        return boxes;
    }

    std::string dir_;
    UnicodeString folder_;
    TChooserEvents events_;
};

TEST_F(FileChooseFormTest, StartsInTheFolderOrBesideTheFileItNames)
{
    MakeFolder("inner");
    MakeFile("photo.png");
    MakeFile("notes.txt");
    // A folder path without a trailing "/": the folder, with an empty name.
    TFileChooseForm* dialog = Show(Request(folder_));
    // The current folder keeps the spelling of the request, here without the slash, while the
    // files view has its own copy with one. Tests that open with a trailing slash expect it in
    // CurrentFolder and History as well.
    EXPECT_EQ(dialog->CurrentFolder(), folder_);
    EXPECT_EQ(dialog->NameEdit->GetText(), u"");
    EXPECT_EQ(dialog->FilesView->Folder, folder_ + u"/");
    // photo.png was made before notes.txt, so this order comes from sorting: folders first, then
    // files by name.
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"inner", u"notes.txt", u"photo.png"}));
    EXPECT_EQ(dialog->Caption, u"Pick");
    EXPECT_EQ(dialog->FilterCombo->ItemIndex, 2);
    EXPECT_EQ(dialog->FilterCombo->GetText(), u"All files");
    EXPECT_EQ(dialog->FocusedElement, dialog->NameEdit);
    // The starting folder is already the first history entry, so going back needs at least two.
    EXPECT_EQ(dialog->History, (TUnicodeStringDynArray{folder_}));
    dialog->Close(mrCancel);

    // A file path: its folder, the name in the edit and its item selected.
    dialog = Show(Request(Path("photo.png")));
    EXPECT_EQ(dialog->CurrentFolder(), folder_);
    EXPECT_EQ(dialog->NameEdit->GetText(), u"photo.png");
    EXPECT_EQ(dialog->FilesView->GetSelectedNames(false), u"photo.png");
    dialog->Close(mrCancel);
}

TEST_F(FileChooseFormTest, ABareFileNameListsTheRoot)
{
    TFileChooseForm* dialog = Show(Request(u"report.pdf"));
    // A name without a slash has no folder part, so the current folder stays empty and the view
    // shows "/". Joining the empty folder, a slash and the name gives "/report.pdf" below.
    EXPECT_EQ(dialog->CurrentFolder(), u"");
    EXPECT_EQ(dialog->FilesView->Folder, u"/");
    EXPECT_EQ(dialog->NameEdit->GetText(), u"report.pdf");
    const std::vector<UnicodeString> listed = Listed(dialog);
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"tmp"), listed.end());
    // The name is taken under the root.
    EXPECT_EQ(dialog->GetFileNames(), (TUnicodeStringDynArray{u"/report.pdf"}));
    dialog->Close(mrCancel);
}

// The documents folder comes from the user-dirs file under the user config
// folder, which GLib fixes once per process: each case runs in a child
// started with HOME and XDG_CONFIG_HOME in a fixture. The chooser proposes no
// name: OK with nothing chosen leaves it open without a word, and one where
// the documents folder is missing opens the nearest folder above it.
constexpr char kDocumentsChild[] = "QS_CHOOSER_DOCUMENTS_CHILD";
// The index into kDocumentsCases, passed as text because environment variables hold strings.
constexpr char kDocumentsCase[] = "QS_CHOOSER_DOCUMENTS_CASE";

struct TDocumentsCase
{
    const char* Name;
    // The user-dirs file's documents line; none without one (the home's
    // "Documents").
    const char* UserDirsLine;
    // The folders made under the home, and the folder the chooser opens.
    std::vector<std::string> Folders;
    // Appended to the home path to form the expected folder, so an entry without text means the
    // home itself.
    std::string Opens;
    std::vector<UnicodeString> Listed;
};

// Each case leads to a folder holding one known file, so the listing shows where the chooser
// landed. In the third, both "Papers/Old" and "Papers" are missing, so the search climbs two
// levels and ends in the home with note.txt.
const TDocumentsCase kDocumentsCases[] = {
    {"the named folder", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", {"Papers"}, "/Papers", {u"letter.txt"}},
    {"no Documents in the home", nullptr, {}, "", {u"note.txt"}},
    {"a named folder two levels missing", "XDG_DOCUMENTS_DIR=\"$HOME/Papers/Old\"", {}, "", {u"note.txt"}},
};

TEST_F(FileChooseFormTest, AnEmptyFileNameOpensTheDocumentsFolderOrTheNearestAbove)
{
    // The same test body serves parent and child, and this variable tells them apart. The child
    // has to return at the end of this branch; otherwise it would start children of its own.
    if (const char* marker = std::getenv(kDocumentsChild)) {
        const TDocumentsCase& c = kDocumentsCases[std::atoi(std::getenv(kDocumentsCase))];
        const std::string home = std::getenv("HOME");
        TFileChooseForm* dialog = Show(Request(u""));
        EXPECT_EQ(dialog->CurrentFolder(), Utf8ToStr(home + c.Opens));
        EXPECT_EQ(dialog->NameEdit->GetText(), u"");
        EXPECT_EQ(Listed(dialog), c.Listed);
        // OK with an empty name is refused silently: no box, no result, and the dialog stays open
        // for the Cancel below.
        dialog->Close(mrOk);
        EXPECT_TRUE(MessageBoxesOf(dialog).empty()) << "a must-exist box";
        EXPECT_FALSE(dialog->Closed);
        EXPECT_EQ(events_.ResultCount, 0);
        dialog->Close(mrCancel);
        // The marker is written after all checks, and only if none failed, so its presence vouches
        // for the whole branch.
        if (!HasFailure())
            std::ofstream(marker, std::ios::binary) << "passed";
        return;
    }
    for (size_t i = 0; i < std::size(kDocumentsCases); ++i) {
        const TDocumentsCase& c = kDocumentsCases[i];
        SCOPED_TRACE(c.Name);
        // A separate tree for each case, so the folders and the config file of one cannot
        // influence the next.
        const std::string root = "case" + std::to_string(i);
        MakeFolder(root);
        MakeFolder(root + "/home");
        MakeFolder(root + "/config");
        MakeFile(root + "/home/note.txt");
        for (const std::string& folder : c.Folders) {
            MakeFolder(root + "/home/" + folder);
            MakeFile(root + "/home/" + folder + "/letter.txt");
        }
        // Without a line the file is not created at all, which is a different situation from an
        // empty file.
        if (c.UserDirsLine)
            std::ofstream(dir_ + "/" + root + "/config/user-dirs.dirs", std::ios::binary)
                << c.UserDirsLine << "\n";
        const std::string marker = dir_ + "/" + root + "/child-ran";
        std::vector<std::string> env = {std::string(kDocumentsChild) + "=" + marker,
                                        std::string(kDocumentsCase) + "=" + std::to_string(i),
                                        "HOME=" + dir_ + "/" + root + "/home",
                                        "XDG_CONFIG_HOME=" + dir_ + "/" + root + "/config",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                                        "NO_AT_BRIDGE=1"};
        // Passed on only when the parent has them, so an unset variable stays unset in the child
        // and does not become an empty one.
        for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        // The test program starts itself again, limited to this one test. The filter spells out
        // the test's name, so renaming the test means changing this string too.
        const pid_t pid = SpawnSelf(
            {StrToUtf8(GetExeFileName()),
             "--gtest_filter=FileChooseFormTest.AnEmptyFileNameOpensTheDocumentsFolderOrTheNearestAbove"},
            env);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExitStatus(pid), 0);
        // An exit status of 0 is not proof enough, since a run that never entered the child branch
        // could also end that way. If the marker is missing, the read leaves the text empty and
        // the comparison fails.
        std::ifstream in(marker, std::ios::binary);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "passed");
    }
}

TEST_F(FileChooseFormTest, EnterOnATypedFolderNameNavigates)
{
    MakeFolder("inner");
    MakeFile("inner/deep.txt");
    TFileChooseForm* dialog = Show(Request(folder_ + u"/"));
    ASSERT_EQ(dialog->FocusedElement, dialog->NameEdit);
    // A relative name, looked up in the current folder. It names a folder there, so Enter opens it
    // and the dialog stays.
    dialog->NameEdit->SetText(u"inner");
    dialog->HandleKeyDown(kcEnter);
    EXPECT_FALSE(dialog->Closed);
    EXPECT_EQ(dialog->CurrentFolder(), Path("inner"));
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"deep.txt"}));
    // OnFolder has already run although nothing was chosen: it comes with the attempt to confirm,
    // before it is known whether the dialog closes.
    EXPECT_EQ(events_.Trace, (std::vector<std::string>{"folder"}));
    EXPECT_EQ(events_.ResultCount, 0);
    // A file name confirms.
    dialog->NameEdit->SetText(u"deep.txt");
    dialog->HandleKeyDown(kcEnter);
    EXPECT_TRUE(dialog->Closed);
    EXPECT_EQ(events_.Result, mrOk);
    // The typed name is joined to the folder that was just opened, not to the one in the request.
    EXPECT_EQ(events_.Names, (TUnicodeStringDynArray{Path("inner/deep.txt")}));
}

TEST_F(FileChooseFormTest, BackAfterUpReturnsAndTheHistoryShrinks)
{
    MakeFolder("inner");
    TFileChooseForm* dialog = Show(Request(Path("inner") + u"/"));
    ASSERT_EQ(dialog->History.size(), 1u);
    // Back with a single entry does nothing.
    dialog->BackButton->Click();
    EXPECT_EQ(dialog->CurrentFolder(), Path("inner") + u"/");
    EXPECT_EQ(dialog->History.size(), 1u);

    // Going up is an ordinary move and adds an entry: first the inner folder, then its parent.
    dialog->UpButton->Click();
    EXPECT_EQ(dialog->CurrentFolder(), folder_ + u"/");
    EXPECT_EQ(dialog->History, (TUnicodeStringDynArray{Path("inner") + u"/", folder_ + u"/"}));
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"inner"}));

    // Back drops the last entry and shows the one before it, without adding a new entry. If it
    // added one, repeated Back would swing between the same two folders.
    dialog->BackButton->Click();
    EXPECT_EQ(dialog->CurrentFolder(), Path("inner") + u"/");
    EXPECT_EQ(dialog->History, (TUnicodeStringDynArray{Path("inner") + u"/"}));
    EXPECT_FALSE(dialog->GoingBack);
    // The tree follows the current folder.
    EXPECT_EQ(dialog->Tree->GetSelectedPath(), Path("inner"));
    dialog->Close(mrCancel);
}

TEST_F(FileChooseFormTest, AFilterChangeRelistsKeepsTheMarksAndAddsHistory)
{
    MakeFile("a.png");
    MakeFile("b.txt");
    MakeFile("c.jpg");
    // Opens on a file, so a.png is marked from the start and there is a selection to carry over
    // the filter change.
    TFileChooseForm* dialog = Show(Request(Path("a.png"), fcfMultiSelect));
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"a.png", u"b.txt", u"c.jpg"}));
    ASSERT_EQ(dialog->FilesView->GetSelectedNames(false), u"a.png");

    // The new filter takes effect at once. b.txt drops out, and a.png passes the new masks and
    // stays marked.
    dialog->FilterCombo->SetItemIndex(0, true);
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"a.png", u"c.jpg"}));
    EXPECT_EQ(dialog->FilesView->GetSelectedNames(false), u"a.png");
    // A filter change adds the current folder again, so the same path stands twice. One Back then
    // uses up the second entry without a visible move.
    EXPECT_EQ(dialog->History, (TUnicodeStringDynArray{folder_, folder_}));
    // Back then shows the same folder.
    dialog->BackButton->Click();
    EXPECT_EQ(dialog->CurrentFolder(), folder_);
    EXPECT_EQ(dialog->History, (TUnicodeStringDynArray{folder_}));

    dialog->FilterCombo->SetItemIndex(1, true);
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"b.txt"}));
    dialog->Close(mrCancel);
    // The filter index is reported on Cancel too, so a caller can remember it whatever the
    // outcome.
    EXPECT_EQ(events_.FilterIndex, 1);
}

TEST_F(FileChooseFormTest, MasksMatchTheBareFileName)
{
    MakeFolder("sub");
    MakeFile("photo.png");
    MakeFile("photo.png.bak");
    MakeFile("other.png");
    TFileChooseOptions request = Request(folder_ + u"/");
    // The part after the bar holds the masks. "photo.png" has no wildcard, so photo.png.bak does
    // not match although it begins the same way. The second filter has no bar and therefore no
    // masks.
    request.Filters = {u"One|photo.png", u"Typed"};
    request.FilterIndex = 0;
    TFileChooseForm* dialog = Show(request);
    // The folder is listed although it matches no mask; filters apply to files alone, or the user
    // could not navigate.
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"sub", u"photo.png"}));
    // A filter without masks lists every file; a typed text is taken as
    // masks at the next listing.
    dialog->FilterCombo->SetItemIndex(1, true);
    EXPECT_EQ(Listed(dialog),
              (std::vector<UnicodeString>{u"sub", u"other.png", u"photo.png", u"photo.png.bak"}));
    dialog->FilterCombo->SetText(u"photo*");
    dialog->ReloadFiles();
    EXPECT_EQ(Listed(dialog), (std::vector<UnicodeString>{u"sub", u"photo.png", u"photo.png.bak"}));
    // The comma separates two masks. The upper-case "*.PNG" finds the lower-case names, so
    // matching ignores case.
    dialog->FilterCombo->SetText(u"*.PNG,*.bak");
    dialog->ReloadFiles();
    EXPECT_EQ(Listed(dialog),
              (std::vector<UnicodeString>{u"sub", u"other.png", u"photo.png", u"photo.png.bak"}));
    dialog->Close(mrCancel);
}

TEST_F(FileChooseFormTest, TwoSelectedFilesReachOnResultAsAbsolutePaths)
{
    MakeFile("a.txt");
    MakeFile("b.txt");
    MakeFile("c.txt");
    TFileChooseForm* dialog = Show(Request(folder_ + u"/", fcfMultiSelect));
    TFolderFilesView* view = dialog->FilesView;
    view->SelectByName(u"a.txt");
    // The Ctrl state makes the second selection add to the first where it would otherwise replace
    // it. It is held by the application object, which the tests share, so it is cleared right
    // afterwards.
    Application->SetShiftState(ssCtrl);
    view->SelectByName(u"c.txt");
    Application->SetShiftState(0);
    // Several names are each quoted and separated by a space; a single one stands without quotes,
    // as in the first test.
    EXPECT_EQ(dialog->NameEdit->GetText(), u"\"a.txt\" \"c.txt\"");
    dialog->SetFocusedElement(view);
    dialog->OkButton->Click();
    EXPECT_TRUE(dialog->Closed);
    // The folder event comes before the result, so a caller already knows the folder when the
    // names arrive.
    EXPECT_EQ(events_.Trace, (std::vector<std::string>{"folder", "result"}));
    EXPECT_EQ(events_.Result, mrOk);
    EXPECT_EQ(events_.Names, (TUnicodeStringDynArray{Path("a.txt"), Path("c.txt")}));
    EXPECT_EQ(events_.FilterIndex, 2);
    EXPECT_EQ(events_.Folder, folder_ + u"/");
}

TEST_F(FileChooseFormTest, OkOnAMissingNameShowsTheMessageAndStays)
{
    MakeFile("there.txt");
    TFileChooseForm* dialog = Show(Request(folder_ + u"/"));
    // One existing and one missing name. A single missing file is enough to refuse the whole OK,
    // and the message gives the full path of that file alone.
    dialog->NameEdit->SetText(u"\"there.txt\" \"gone.txt\"");
    dialog->Close(mrOk);
    EXPECT_FALSE(dialog->Closed);
    EXPECT_EQ(events_.Trace, (std::vector<std::string>{"folder"}));
    const std::vector<TOkForm*> boxes = MessageBoxesOf(dialog);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->MessageText, FormatI18NString(iFileMustExist, {Path("gone.txt")}));
    EXPECT_EQ(boxes[0]->MessageCaption, TrimFinalDot(GetI18NString(iAppTitle)));
    // The message locks the chooser itself, and has to be closed before the next attempt.
    EXPECT_EQ(dialog->LockForm, boxes[0]);
    boxes[0]->Close(mrOk);

    // An empty name does nothing at all.
    dialog->NameEdit->SetText(u"");
    dialog->Close(mrOk);
    EXPECT_FALSE(dialog->Closed);
    EXPECT_TRUE(MessageBoxesOf(dialog).empty());
    EXPECT_EQ(events_.ResultCount, 0);
    dialog->Close(mrCancel);
    // Cancel works with an empty name and delivers the first and only result; the refused attempts
    // before it reported nothing.
    EXPECT_EQ(events_.ResultCount, 1);
}

TEST_F(FileChooseFormTest, WithFlagTwoTheExistsAnswerDecides)
{
    MakeFile("old.txt");
    // This flag changes what OK accepts: new.txt does not exist and is allowed, which the plain
    // request in the test before would refuse with a message.
    TFileChooseForm* dialog = Show(Request(folder_ + u"/", fcfConfirmExisting));
    dialog->SetFocusedElement(dialog->FilesView);
    dialog->NameEdit->SetText(u"\"old.txt\" \"new.txt\"");
    events_.ExistsAnswer = mrNo;
    dialog->Close(mrOk);
    EXPECT_FALSE(dialog->Closed);
    // Only the existing file is asked about; a missing one needs no answer.
    EXPECT_EQ(events_.Asked, (TUnicodeStringDynArray{Path("old.txt")}));
    EXPECT_TRUE(MessageBoxesOf(dialog).empty());
    EXPECT_EQ(events_.ResultCount, 0);

    // The name is left as it was and only the answer changes, so the second attempt succeeds
    // because of the answer and nothing else.
    events_.ExistsAnswer = mrOk;
    dialog->Close(mrOk);
    EXPECT_TRUE(dialog->Closed);
    EXPECT_EQ(events_.Names, (TUnicodeStringDynArray{Path("old.txt"), Path("new.txt")}));
    // Two attempts, two folder events: the refused one reports the folder as well, but only the
    // accepted one adds a result.
    EXPECT_EQ(events_.Trace, (std::vector<std::string>{"folder", "folder", "result"}));
}

TEST_F(FileChooseFormTest, CancelAndTheCloseButtonReportTheirResultOnce)
{
    struct TCase
    {
        const char* Name;
        int32_t Result;
    };
    const TCase cases[] = {{"cancel button", mrCancel}, {"escape", mrCancel}, {"close button", mrClose}};
    MakeFile("x.txt");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture's record lasts for the whole test, so it is reset here; otherwise the trace
        // and the count would add up over the cases.
        events_ = TChooserEvents{};
        TFileChooseForm* dialog = Show(Request(Path("x.txt")));
        EXPECT_EQ(form_->LockForm, dialog);
        // Three ways out of the dialog. Escape and the Cancel button share mrCancel, so the case
        // name has to tell them apart; the window's close request gives mrClose.
        if (c.Result == mrClose)
            dialog->HandleCloseRequest();
        else if (std::string(c.Name) == "escape")
            dialog->HandleKeyDown(kcEscape);
        else
            dialog->CancelButton->Click();
        EXPECT_TRUE(dialog->Closed);
        EXPECT_EQ(form_->LockForm, nullptr);
        EXPECT_EQ(events_.Trace, (std::vector<std::string>{"folder", "result"}));
        EXPECT_EQ(events_.Result, c.Result);
        // The edit's names go along; the caller ignores them.
        EXPECT_EQ(events_.Names, (TUnicodeStringDynArray{Path("x.txt")}));
        // Closing again reports nothing more.
        dialog->Close(mrCancel);
        EXPECT_EQ(events_.ResultCount, 1);
    }
}

TEST_F(FileChooseFormTest, AChooserFreedWithItsOwnerStillAnswersOnce)
{
    MakeFile("x.txt");
    // An owner of its own, because this test destroys it and form_ is still needed by the fixture.
    // For the same reason the chooser is shown directly and not through Show, which passes form_.
    TForm* owner = New<TForm>(kDefaultSkinId, nullptr).release();
    owner->SetFormState(fsShadowActVisible);
    TFileChooseForm* dialog = ShowFileChooseForm(Request(Path("x.txt")), owner);
    ASSERT_EQ(owner->LockForm, dialog);
    // Frees the chooser along with its owner, so the dialog pointer must not be used after this
    // line; the checks read the recorded events instead.
    Free(owner);
    EXPECT_EQ(events_.ResultCount, 1);
    EXPECT_EQ(events_.Result, mrCancel);
    // The edit held x.txt, yet no names arrive. An ordinary Cancel does pass them on, so this
    // report can be told apart by its empty list.
    EXPECT_TRUE(events_.Names.empty());
}

TEST_F(FileChooseFormTest, TheParentStaysLockedUntilTheChooserCloses)
{
    MakeFile("x.txt");
    TFileChooseForm* dialog = Show(Request(Path("x.txt")));
    EXPECT_EQ(form_->LockForm, dialog);
    EXPECT_EQ(dialog->ParentForm, form_);
    // A failed OK keeps the lock.
    dialog->NameEdit->SetText(u"missing.txt");
    dialog->Close(mrOk);
    // The message box locks the chooser and the chooser goes on locking form_, so the parent stays
    // blocked during the refused attempt.
    EXPECT_EQ(form_->LockForm, dialog);
    // The chooser is locked by its message, so that is closed first. The loop runs over a copy of
    // the child list, which closing a box cannot disturb.
    for (TOkForm* box : MessageBoxesOf(dialog))
        box->Close(mrOk);
    dialog->NameEdit->SetText(u"x.txt");
    dialog->Close(mrOk);
    EXPECT_EQ(form_->LockForm, nullptr);
    EXPECT_EQ(events_.Result, mrOk);
}

TEST_F(FileChooseFormTest, DoubleClickedFolderOpensAndOkOnASelectedFolderNavigates)
{
    MakeFolder("inner");
    MakeFile("inner/deep.txt");
    TFileChooseForm* dialog = Show(Request(folder_ + u"/"));
    dialog->FilesView->SelectByName(u"inner");
    EXPECT_EQ(dialog->NameEdit->GetText(), u"") << "folders never go into the name";
    // With the focus in the files view, OK acts on the selected folder even though the name is
    // empty, and opens it without closing the dialog.
    dialog->SetFocusedElement(dialog->FilesView);
    dialog->Close(mrOk);
    EXPECT_FALSE(dialog->Closed);
    EXPECT_EQ(dialog->CurrentFolder(), Path("inner"));
    // The folder joins the recent-folder list; choosing an item goes back.
    ASSERT_EQ(dialog->PathCombo->Items->Count(), 2);
    dialog->PathCombo->SetItemIndex(dialog->PathCombo->Items->IndexOf(folder_ + u"/"), true);
    EXPECT_EQ(dialog->CurrentFolder(), folder_ + u"/");
    dialog->Close(mrCancel);
}

TEST_F(FileChooseFormTest, ViewModeMenuChecksTheModeAndTheHintNamesIt)
{
    TFileChooseForm* dialog = Show(Request(folder_ + u"/"));
    EXPECT_EQ(dialog->ViewMode, vmMediumIcons);
    EXPECT_EQ(dialog->ViewModeButton->Hint,
              GetI18NString(iViewMode) + u": " + GetI18NString(iViewModeMedium));
    EXPECT_EQ(dialog->ViewModeButton->PopupMenu, dialog->ViewModeMenu.get());
    TPopupMenu* menu = dialog->ViewModeMenu.get();
    // Calls the popup handler directly, which fills and checks the rows without a menu appearing
    // on the screen.
    dialog->ViewModeMenuPopup(menu);
    ASSERT_EQ(menu->Items->Count(), kViewModeCount);
    // Kept to compare after the second popup: the rows are made once and then reused, so a
    // repeated popup must not add or replace them.
    auto* const firstRow = menu->Items->Get(0);
    // The row index is the view mode itself, so this order has to follow the mode values, with one
    // text for each mode.
    const TI18N texts[] = {iViewModeList, iViewModeMedium, iViewModeLarge};
    for (int32_t mode = 0; mode < kViewModeCount; ++mode) {
        auto* item = static_cast<TMenuItem*>(menu->Items->Get(mode));
        EXPECT_EQ(item->Caption, GetI18NString(texts[mode]));
        EXPECT_EQ(item->Name, u"ItemList" + IntToStr(mode));
        EXPECT_EQ(item->Checked, mode == vmMediumIcons);
    }
    dialog->ViewModeItemClicked(static_cast<TMenuItem*>(menu->Items->Get(vmList)));
    EXPECT_EQ(dialog->ViewMode, vmList);
    EXPECT_EQ(dialog->ViewModeButton->Hint, GetI18NString(iViewMode) + u": " + GetI18NString(iViewModeList));
    EXPECT_EQ(dialog->FilesView->GetViewMode(), vmList);
    // The same rows on the next popup, with the new mode checked.
    dialog->ViewModeMenuPopup(menu);
    ASSERT_EQ(menu->Items->Count(), kViewModeCount);
    EXPECT_EQ(menu->Items->Get(0), firstRow);
    EXPECT_TRUE(static_cast<TMenuItem*>(menu->Items->Get(vmList))->Checked);
    EXPECT_FALSE(static_cast<TMenuItem*>(menu->Items->Get(vmMediumIcons))->Checked);
    // Closing the menu releases the button.
    dialog->ViewModeButton->SetDown(true);
    dialog->ViewModeMenuClosed(menu);
    EXPECT_FALSE(dialog->ViewModeButton->Down);
    dialog->Close(mrCancel);
}

TEST_F(FileChooseFormTest, LayoutFollowsTheDesignAndTheWindowSize)
{
    TFileChooseForm* dialog = Show(Request(folder_ + u"/"));
    const TRectD c = dialog->GetBoundsRect96();
    EXPECT_EQ(dialog->Splitter->Name, u"MainSplitter");
    EXPECT_EQ(dialog->Tree->Name, u"FolderFilesView");
    EXPECT_EQ(dialog->FilesPanel->Name, u"FolderFilesViewBG");
    EXPECT_EQ(dialog->BackButton->GetRect96().Left, c.Left);
    EXPECT_EQ(dialog->CancelButton->GetRect96().Right, c.Right);
    const double panesWidth = dialog->MainPanel->GetWidth96();
    // The splitter stands at 35 percent of the panes' width: 600 units would put it at 210. The
    // tolerance of 1 allows for rounding to whole units.
    EXPECT_NEAR(dialog->Splitter->GetLeft96() - dialog->MainPanel->GetLeft96(), panesWidth * 0.35, 1);
    EXPECT_EQ(dialog->FilesView->GetRect96().Left, dialog->FilesPanel->GetRect96().Left + 3);
    EXPECT_EQ(dialog->OkButton->GetRect96().Top, dialog->FilterCombo->GetRect96().Top);

    // Wider and taller: the panes and the right-hand controls follow.
    const TRect before = dialog->FilesView->Bounds;
    const TRect okBefore = dialog->OkButton->Bounds;
    Resize(dialog, dialog->GetWidth() + 100, dialog->GetHeight() + 50);
    EXPECT_GT(dialog->FilesView->Bounds.Right, before.Right);
    EXPECT_EQ(dialog->FilesView->Bounds.Bottom, before.Bottom + 50);
    // The button moves by the full growth in both directions, so it keeps its distance from the
    // right and bottom edges. The files view takes the added height itself, as its bottom edge
    // shows.
    EXPECT_EQ(dialog->OkButton->Bounds.Left, okBefore.Left + 100);
    EXPECT_EQ(dialog->OkButton->Bounds.Top, okBefore.Top + 50);
    dialog->Close(mrCancel);
}

TEST_F(FileChooseFormTest, TheTitleIsDrawnBesideTheLeftCloseButton)
{
    TFileChooseForm* dialog = Show(Request(folder_ + u"/"));
    // The geometry below assumes the buttons on the left. With them on the right, the title's left
    // edge would not be bounded by the Close button.
    ASSERT_TRUE(dialog->CaptionButtonsOnLeft);
    TDialogFormSkin* skin = SkinOf(dialog);
    const TRect close = dialog->CloseButton->Bounds;
    // The title's pixels in the caption colour, read back from the buffer.
    auto titlePixels = [&](const TRect& rect) {
        dialog->SetActive(true);
        // Marks the window for drawing and then paints it into its buffer at once, so the pixels
        // read below belong to the current size and caption.
        dialog->Invalidate();
        dialog->PaintBuffer();
        int32_t count = 0;
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
            for (int32_t x = rect.Left; x < rect.Right; ++x)
                if ((dialog->Buffer->GetPixel(x, y) & 0x00FFFFFF) == (skin->CaptionTextColor & 0x00FFFFFF))
                    ++count;
        return count;
    };
    // Checked once at the original width and once 120 pixels wider, because the caption area has
    // to be worked out again after a resize.
    for (int32_t grow : {0, 120}) {
        SCOPED_TRACE(grow);
        if (grow)
            Resize(dialog, dialog->GetWidth() + grow, dialog->GetHeight());
        const TRect rect = dialog->GetCaptionRect();
        EXPECT_GT(rect.Right - rect.Left, dialog->GetCaptionTextWidth());
        EXPECT_GE(rect.Left, close.Right) << "clear of the Close button";
        // The right end is set by the skin's indent, scaled to the dialog's dpi and measured from
        // the current width, so it moves along when the window grows.
        EXPECT_EQ(rect.Right, dialog->GetWidth() - dialog->GetScaledSize(skin->CaptionTextIndent));
        EXPECT_GT(titlePixels(rect), 10) << "the title is drawn";
    }
    dialog->Close(mrCancel);
}

} // namespace
} // namespace qs_test
