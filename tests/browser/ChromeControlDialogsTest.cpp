// The page dialogs of the browser element: the pure steps (the message as
// HTML, the masks and filters of a file request, the credentials caption),
// then JavaScript, file and credentials requests of the stand-in's pages
// shown as the real message forms and file chooser in a form of the real
// skin library.
#include "browser/ChromeControlDialogs.h"

#include "StandInPageFixture.h"
#include "texts/I18N.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FileChooseForm.h"
#include "ui/widgets/filechooser/FolderFilesView.h"
#include "ui/widgets/text/Edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace qs_test;

namespace {

// Each line becomes a paragraph and the paragraphs are joined by a break, while an empty line is
// written as the short form <p/>. CR and LF each end a line, so "one\r\ntwo" gives the three parts
// "one", "" and "two".
TEST(JSDialogMessageHtmlTest, LinesBecomeParagraphsAndTheTextStaysText)
{
    struct TCase
    {
        UnicodeString Message;
        UnicodeString Html;
    };
    const TCase cases[] = {
        {u"one", u"<html><p>one</p></html>"},
        {u"one\ntwo", u"<html><p>one</p><br/><p>two</p></html>"},
        // CR LF: an empty paragraph stands between the lines.
        {u"one\r\ntwo", u"<html><p>one</p><br/><p/><br/><p>two</p></html>"},
        // Page text never becomes markup of the form.
        {u"<b>x</b> & \"y\"", u"<html><p>&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</p></html>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(JSDialogMessageHtml(c.Message), c.Html) << StrToUtf8(c.Message);
}

// An entry is the caption with its masks in brackets, then a bar and the same masks for matching.
// Without masks the first entry would match nothing, so only the one for all files remains.
TEST(FileDialogFilterListTest, UserFilesOnlyWithMasksThenAllFiles)
{
    EXPECT_EQ(FileDialogFilterList({}, u"User files", u"All files"),
              TUnicodeStringDynArray{u"All files (*.*)|*"});
    EXPECT_EQ(FileDialogFilterList({u"*.png", u"*.txt"}, u"User files", u"All files"),
              (TUnicodeStringDynArray{u"User files (*.png,*.txt)|*.png,*.txt", u"All files (*.*)|*"}));
}

// The realm follows the host after a comma without a space. An empty realm also drops the comma.
TEST(AuthDialogCaptionTest, HostAndRealmOrTheHostAlone)
{
    EXPECT_EQ(AuthDialogCaption(u"proxy.test", u"Office"), u"proxy.test,Office");
    EXPECT_EQ(AuthDialogCaption(u"proxy.test", u""), u"proxy.test");
}

// Gives each test an element with a running browser in a real form. The pages are scripts for the
// test library, whose event log shows how it saw a dialog end.
class ChromeControlDialogsTest : public StandInPageFixture
{
protected:
    void SetUp() override
    {
        StandInPageFixture::SetUp();
        element_ = New<TChromeControl>(form_).release();
        element_->SetBounds(TRect{10, 10, 210, 110});
        ASSERT_TRUE(element_->CreateBrowser());
        // The browser is not there yet when CreateBrowser() returns, so events have to run until
        // it arrives. The identifier below can be read only after that.
        ASSERT_TRUE(RunUntil([&] { return element_->ChromiumClient->Browser != nullptr; }));
        // The library's test hooks address a browser by this number.
        browserId_ = element_->ChromiumClient->Browser->GetIdentifier();
    }
    void TearDown() override
    {
        // The element closes its browser before the library ends.
        if (element_)
            Free(element_);
        StandInPageFixture::TearDown();
    }

    // Loads a page whose script is the lines.
    void RunPage(const std::string& script)
    {
        // Each page gets its own number, so the first one of a test is always /1. The log
        // expectations that name an address depend on this.
        const std::string url = "https://page.test/" + std::to_string(++pages_);
        // The hook is found by name, so the function type given here has to match the library's
        // function exactly; the compiler cannot check it.
        Hook<void (*)(const char*, const char*)>("cefstub_add_page")(
            url.c_str(), ("<html>\n<script>\n" + script + "\n</script>\n</html>").c_str());
        element_->ChromiumClient->LoadURL(Utf8ToStr(url));
    }
    // Waits for the JavaScript dialog form.
    template <class T> T* WaitForDialog()
    {
        // Ends as soon as some dialog form exists. After a timeout, or when the form has another
        // type, the result is null, so callers must check it before use.
        EXPECT_TRUE(RunUntil([&] { return element_->DialogForm != nullptr; }));
        return dynamic_cast<T*>(element_->DialogForm);
    }
    template <class T> T* WaitForLockForm()
    {
        T* found = nullptr;
        // The assignment inside the condition is intended: the wait goes on until the locking form
        // has the wanted type. File choosers and credentials forms are looked up this way, since
        // they are not the element's DialogForm.
        EXPECT_TRUE(RunUntil([&] { return (found = dynamic_cast<T*>(form_->LockForm)) != nullptr; }));
        return found;
    }

    TChromeControl* element_ = nullptr;
    int browserId_ = 0;
    int pages_ = 0;
};

TEST_F(ChromeControlDialogsTest, APromptPassesTheEditOnlyWhenAnsweredOk)
{
    struct TCase
    {
        const char* Name;
        // How the user ends the prompt in this case.
        std::function<void(TYesNoEditForm*)> Close;
        // The part of the library's event that shows the success flag and the text it received.
        const char* Answer;
    };
    const TCase cases[] = {
        {"Enter", [](TYesNoEditForm* box) { box->KeyDown(kcEnter); }, "\"success\":1,\"input\":\"typed\""},
        {"Escape", [](TYesNoEditForm* box) { box->KeyDown(kcEscape); }, "\"success\":0,\"input\":\"\""},
        {"No button", [](TYesNoEditForm* box) { box->NoButton->Click(); }, "\"success\":0,\"input\":\"\""},
        // The window manager's close is a close with the result "Close".
        {"window close", [](TYesNoEditForm* box) { box->HandleCloseRequest(); },
         "\"success\":0,\"input\":\"\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each round expects counts of one, so the events of the previous round have to go first.
        Hook<void (*)()>("cefstub_clear_event_log")();
        // The script stops at the prompt until it is answered. The title changes only afterwards,
        // which makes it the sign that the answer has reached the page.
        RunPage("prompt(\"Your name?\", \"guest\")\ndocument.title = \"done\"");
        auto* box = WaitForDialog<TYesNoEditForm>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->EditText, u"guest");
        EXPECT_EQ(form_->LockForm, box);
        EXPECT_TRUE(box->IsHtml);
        // Typed in all cases, also those that cancel, so an empty input there shows that the text
        // was withheld.
        box->Edit->SetText(u"typed");
        c.Close(box);
        // Cleared as part of closing, without waiting for events, so that the next dialog can
        // open.
        EXPECT_EQ(element_->DialogForm, nullptr);
        ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"done\"") == 1; }));
        EXPECT_EQ(1, CountInLog(c.Answer));
        EXPECT_EQ(0, CountInLog("jsdialog_unanswered"));
    }
    // The log is kept over all four rounds. The count is still one because every round loads a
    // page with another number.
    EXPECT_EQ(1, LoggedCount(ltMessage, "JSDialog: OriginUrl=https://page.test/1 Type=2 Text=Your name?"));
}

TEST_F(ChromeControlDialogsTest, ADismissedDialogReleasesTheCallbackUnanswered)
{
    RunPage("alert(\"Hello\")\ndocument.title = \"done\"");
    auto* box = WaitForDialog<TOkForm>();
    ASSERT_NE(box, nullptr);
    // Gone without a button result (its owner closing, for one).
    box->Release();
    EXPECT_EQ(element_->DialogForm, nullptr);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"done\"") == 1; }));
    EXPECT_EQ(1, CountInLog("jsdialog_unanswered"));
    EXPECT_EQ(0, CountInLog("jsdialog_answer"));
    // The next dialog is shown again.
    RunPage("confirm(\"Sure?\")");
    // A new form proves that the element no longer counts the dismissed one as open.
    auto* confirm = WaitForDialog<TYesNoForm>();
    ASSERT_NE(confirm, nullptr);
    confirm->YesButton->Click();
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"success\":1") == 1; }));
}

TEST_F(ChromeControlDialogsTest, ADialogWhileOneIsOpenIsSuppressedAndTheTextIsShownAsParagraphs)
{
    // The doubled backslash sends the two characters \n to the page, where the script turns them
    // into a line break. A real one would split the statement over two script lines.
    RunPage("alert(\"first\\nsecond <b>x</b>\")");
    auto* box = WaitForDialog<TOkForm>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->MessageText, u"<html><p>first</p><br/><p>second &lt;b&gt;x&lt;/b&gt;</p></html>");
    EXPECT_EQ(box->MessageCaption, Application->GetLocalizedText(0));
    // The page's script is still waiting at its alert, so the second dialog has to be requested
    // through the hook.
    ASSERT_EQ(1, Hook<int (*)(int, int, const char*, const char*)>("cefstub_js_dialog")(browserId_, 1,
                                                                                        "again?", ""));
    ASSERT_TRUE(RunUntil([] { return CountInLog("jsdialog_suppressed") == 1; }));
    EXPECT_EQ(1, LoggedCount(ltDebug, "JSDialog: Form already exists, text: again?"));
    EXPECT_EQ(element_->DialogForm, box);
    // The refused request must not have disturbed the first dialog, which can still be answered
    // normally.
    box->KeyDown(kcEnter);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"success\":1") == 1; }));
}

TEST_F(ChromeControlDialogsTest, AResetClosesTheFormWithoutItsCloseHandler)
{
    RunPage("confirm(\"Leave?\")\ndocument.title = \"done\"");
    auto* box = WaitForDialog<TYesNoForm>();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(1, Hook<int (*)(int)>("cefstub_reset_dialog_state")(browserId_));
    // The request to reset arrives through the event loop, so the form does not disappear at once.
    ASSERT_TRUE(RunUntil([&] { return element_->DialogForm == nullptr; }));
    EXPECT_TRUE(box->Closed);
    EXPECT_EQ(form_->LockForm, nullptr);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"done\"") == 1; }));
    // The page goes on, but a reset counts neither as yes nor as no, so there is no answer event.
    EXPECT_EQ(1, CountInLog("jsdialog_unanswered"));
    EXPECT_EQ(0, CountInLog("jsdialog_answer"));
    // A reset without a dialog does nothing.
    ASSERT_EQ(1, Hook<int (*)(int)>("cefstub_reset_dialog_state")(browserId_));
    // The second event is the reset that found no dialog; waiting for it makes sure that the call
    // was really handled.
    ASSERT_TRUE(RunUntil([] { return CountInLog("on_reset_dialog_state") == 2; }));
}

TEST_F(ChromeControlDialogsTest, TheElementEndingWithADialogOpenReleasesItsForms)
{
    RunPage("prompt(\"Name?\", \"\")");
    auto* box = WaitForDialog<TYesNoEditForm>();
    ASSERT_NE(box, nullptr);
    // Credentials use a form of their own, so this request is accepted although the prompt is
    // still open.
    ASSERT_EQ(1, Hook<int (*)(int, const char*, int, const char*, const char*, int)>("cefstub_request_auth")(
                     browserId_, "host.test", 80, "", "basic", 0));
    ASSERT_TRUE(RunUntil([&] { return element_->AuthForm != nullptr; }));
    // Kept before the element goes, because its AuthForm can no longer be read after that.
    TForm* auth = element_->AuthForm;
    Free(element_);
    // Keeps TearDown from freeing the element a second time.
    element_ = nullptr;
    // Neither form reaches the freed element any more.
    EXPECT_TRUE(box->Closed);
    EXPECT_TRUE(auth->Closed);
    EXPECT_EQ(form_->LockForm, nullptr);
}

// Adds a temporary folder with three small files, two of them matching *.png, for the chooser to
// list.
class ChromeControlFileDialogTest : public ChromeControlDialogsTest
{
protected:
    void SetUp() override
    {
        ChromeControlDialogsTest::SetUp();
        dir_ = MakeTempFolder("qs-page-files");
        ASSERT_FALSE(dir_.empty());
        for (const char* leaf : {"a.png", "b.txt", "c.png"})
            std::ofstream(dir_ + "/" + leaf, std::ios::binary) << "data";
    }
    void TearDown() override
    {
        // The browser and its forms end first, so the folder is not removed while a chooser may
        // still show it.
        ChromeControlDialogsTest::TearDown();
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(dir_, ec);
    }

    std::string dir_;
};

TEST_F(ChromeControlFileDialogTest, AcceptFiltersGiveTheMasksInOrderAndOkAnswersTheFiles)
{
    RunPage("showFileChooser(1, \"\", \"" + dir_ +
            "/\", \".png\", \"\", \"IMAGE/JPEG\", \"Text|.txt;.log\")");
    auto* dialog = WaitForLockForm<TFileChooseForm>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Caption, GetI18NString(iTitle_Open));
    // Traced from the request: ".png" gives *.png, the empty filter is skipped, "IMAGE/JPEG" is
    // matched regardless of case and gives the four JPEG masks, and "Text|.txt;.log" loses its
    // description and gives two masks. The order of the request is kept.
    const UnicodeString masks = u"*.png,*.jpg,*.jpeg,*.jpe,*.jfif,*.txt,*.log";
    EXPECT_EQ(dialog->FilterNames,
              (TUnicodeStringDynArray{GetI18NString(iCustomizedFilesFilter) + u" (" + masks + u")",
                                      GetI18NString(iAllFilesFilter) + u" (*.*)"}));
    // Stops the test here if an entry is missing, because the next line reads the second one.
    ASSERT_EQ(dialog->FilterMasks.size(), 2u);
    EXPECT_EQ(dialog->FilterMasks[1], TUnicodeStringDynArray{u"*"});
    EXPECT_EQ(0, CountInLog("file_dialog_answer"));
    dialog->FilesView->SelectByName(u"a.png");
    // With Ctrl held the second file is added to the selection instead of replacing the first. The
    // state belongs to the whole application, so it is set back right afterwards.
    Application->SetShiftState(ssCtrl);
    dialog->FilesView->SelectByName(u"c.png");
    Application->SetShiftState(0);
    dialog->SetFocusedElement(dialog->FilesView);
    dialog->OkButton->Click();
    ASSERT_TRUE(RunUntil([] { return CountInLog("file_dialog_answer") == 1; }));
    EXPECT_EQ(1, CountInLog("\"files\":[\"" + dir_ + "/a.png\",\"" + dir_ + "/c.png\"]"));
    // The log line names only the first chosen file, while the answer above contains both.
    EXPECT_EQ(1, LoggedCount(ltDebug,
                             "OnFileChooseDialogFinished ModalResult=2 FileNameChoosed=" + dir_ + "/a.png"));
    EXPECT_EQ(element_->FileDialogCallback, nullptr);
}

TEST_F(ChromeControlFileDialogTest, AChooserClosedOtherwiseAnswersNoFilesAndNoFiltersGiveAllFilesOnly)
{
    RunPage("showFileChooser(0, \"Upload\", \"" + dir_ + "/\")");
    auto* dialog = WaitForLockForm<TFileChooseForm>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Caption, u"Upload");
    EXPECT_EQ(dialog->FilterNames, TUnicodeStringDynArray{GetI18NString(iAllFilesFilter) + u" (*.*)"});
    // A file is selected before cancelling to show that the selection is not handed over.
    dialog->FilesView->SelectByName(u"b.txt");
    dialog->CancelButton->Click();
    ASSERT_TRUE(RunUntil([] { return CountInLog("file_dialog_answer") == 1; }));
    EXPECT_EQ(1, CountInLog("\"files\":[]"));
}

TEST_F(ChromeControlFileDialogTest, FolderSaveAndLockedRequestsAreDismissedWithNoFiles)
{
    // Neither mode opens a form. Each request is answered at once with an empty list, so the page
    // does not wait for ever.
    RunPage("showFileChooser(2, \"\", \"\")\nshowFileChooser(3, \"\", \"\")");
    ASSERT_TRUE(RunUntil([] { return CountInLog("file_dialog_answer") == 2; }));
    EXPECT_EQ(2, CountInLog("\"files\":[]"));
    EXPECT_EQ(1, LoggedCount(ltError, "Dismiss file dialog mode=00000002"));
    EXPECT_EQ(1, LoggedCount(ltError, "Dismiss file dialog mode=00000003"));
    EXPECT_EQ(form_->LockForm, nullptr);

    // Takes the form's lock before the next request. Plain file opening is otherwise supported, so
    // the refusal below comes from this lock alone.
    TForm* lock = New<TForm>(kDefaultSkinId, form_).release();
    lock->ShowLocked(nullptr);
    RunPage("showFileChooser(0, \"\", \"" + dir_ + "/\", \".png\")");
    // Three in total, since the event log still holds the two answers from above.
    ASSERT_TRUE(RunUntil([] { return CountInLog("file_dialog_answer") == 3; }));
    EXPECT_EQ(1, LoggedCount(ltError, "Form already has lock form"));
    EXPECT_EQ(1, LoggedCount(ltError, "Dismiss file dialog mode=00000000"));
    // The refused request must leave the form that holds the lock in place.
    EXPECT_EQ(form_->LockForm, lock);
    lock->Release();
}

TEST_F(ChromeControlDialogsTest, CredentialsAnswerBothEditsOnOkAndCancelOtherwise)
{
    RunPage("requestAuth(\"proxy.test\", 3128, \"Office\", \"basic\", 1)\ndocument.title = \"done\"");
    auto* box = WaitForLockForm<TYesNo2EditForm>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(element_->AuthForm, box);
    EXPECT_EQ(box->MessageCaption, u"proxy.test,Office");
    EXPECT_EQ(box->MessageText, GetI18NString(iUsername));
    EXPECT_EQ(box->Text2, GetI18NString(iPassword));
    EXPECT_TRUE(box->Edit2->PasswordMode);
    EXPECT_EQ(1, LoggedCount(ltMessage,
                             "GetAuthCredentials: OriginUrl=https://page.test/1 IsProxy=True Host=proxy.test "
                             "Port=3128 Realm=Office Scheme=basic"));
    // A second request while the form is open is declined.
    ASSERT_EQ(1, Hook<int (*)(int, const char*, int, const char*, const char*, int)>("cefstub_request_auth")(
                     browserId_, "other.test", 80, "", "basic", 0));
    // The second request is turned down without a form and without touching the first, whose edits
    // are filled in only afterwards.
    ASSERT_TRUE(RunUntil([] { return CountInLog("auth_unhandled") == 1; }));
    EXPECT_EQ(1, LoggedCount(ltDebug, "GetAuthCredentials: Form already exists"));
    box->Edit->SetText(u"alice");
    box->Edit2->SetText(u"s3cret");
    box->KeyDown(kcEnter);
    EXPECT_EQ(element_->AuthForm, nullptr);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"done\"") == 1; }));
    EXPECT_EQ(1, CountInLog("\"user\":\"alice\",\"password\":\"s3cret\""));

    RunPage("requestAuth(\"host.test\", 80, \"\", \"basic\", 0)");
    auto* second = WaitForLockForm<TYesNo2EditForm>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->MessageCaption, u"host.test");
    // A name is typed before Escape to show that a cancelled form passes nothing on.
    second->Edit->SetText(u"bob");
    second->KeyDown(kcEscape);
    ASSERT_TRUE(RunUntil([] { return CountInLog("auth_cancel") == 1; }));
    // Still the one answer from the first form; cancelling the second adds a cancel event but no
    // answer.
    EXPECT_EQ(1, CountInLog("auth_answer"));
}

} // namespace
