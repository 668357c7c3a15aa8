// The message boxes on the real skin library at 96 dpi, owned by the
// fixture's shadow form: layout, keys, clipboard, log lines and the style
// record.
#include "ui/widgets/dialogs/MessageForms.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "tests/base/RaisedMessage.h"
#include "tests/ui/widgets/DialogFormFixture.h"
#include "texts/I18N.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/Edit.h"
#include "ui/widgets/text/HtmlLabel.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qs_test {
namespace {

// Collects the logged lines.
class TMessageLogLines : public TBaseDebug
{
    QS_CLASS(TMessageLogLines, TBaseDebug)
    TMessageLogLines() : TBaseDebug(u"", false, false) {}
    // Keeps the message text and drops the type, the second string and the time. The text is
    // stored as UTF-8, so tests can compare lines with plain string literals.
    void DoLog(TLogType, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        Lines.push_back(StrToUtf8(text));
    }
    // Lines in the order they were logged. Nothing here empties the list between boxes, so a test
    // that expects the same line twice has to clear it itself.
    std::vector<std::string> Lines;
};

// Each test runs against process-wide state: the live style record, its saved copy and the global
// logger. SetUp puts all three into a known state and TearDown undoes that, so a test may change
// the style freely without affecting the next one.
class MessageFormsTest : public DialogFormFixture
{
protected:
    void SetUp() override
    {
        DialogFormFixture::SetUp();
        // The defaults are made live first and then saved. In the other order the saved copy would
        // still hold what an earlier test left, and a later restore would bring that back.
        MessageFormStyle = TMessageFormStyle{};
        SaveMessageFormStyle();
        log_ = New<TMessageLogLines>();
        // The exchange installs the collector and returns the logger that was active, in one step.
        // The global holds a bare pointer while log_ keeps the ownership.
        previousLogger_ = GlobalLogger.exchange(log_.get());
    }

    void TearDown() override
    {
        // The old logger goes back first, while the collector is still alive. The fixture destroys
        // log_ afterwards, and a global still pointing at it would then dangle. Lines logged by
        // the base TearDown go to the old logger.
        GlobalLogger.store(previousLogger_);
        MessageFormStyle = TMessageFormStyle{};
        SaveMessageFormStyle();
        DialogFormFixture::TearDown();
    }

    // Matches a whole line exactly; a line that merely contains the text does not count. Order and
    // repetition are not checked.
    bool Logged(const std::string& line) const
    {
        return std::find(log_->Lines.begin(), log_->Lines.end(), line) != log_->Lines.end();
    }

    // A close callback that records the result it got.
    TFormCloseEvent Recorder(int32_t& result)
    {
        // -1 is outside the named results, so a test can tell "not called yet" from mrNone. The
        // callback keeps a reference to the variable, which therefore has to outlive the box.
        result = -1;
        return [&result](TForm*, int32_t& modalResult) { result = modalResult; };
    }

    TOwned<TMessageLogLines> log_;
    TBaseDebug* previousLogger_ = nullptr;
};

TEST(TrimFinalDotTest, RemovesOnlyOneLonelyFinalDot)
{
    struct TCase
    {
        const char16_t* Text;
        const char16_t* Expected;
    };
    // The table pins two limits. "ab." loses its dot but the shorter "a." keeps it, so at least
    // two characters must stand before the dot. "Wait.." and "..." keep theirs because the
    // character before the last dot is a dot too.
    const TCase cases[] = {
        {u"Done.", u"Done"}, {u"a.", u"a."},         {u"ab.", u"ab"}, {u"Wait..", u"Wait.."},
        {u"...", u"..."},    {u"No dot", u"No dot"}, {u"", u""},      {u".", u"."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Text));
        EXPECT_EQ(TrimFinalDot(c.Text), UnicodeString(c.Expected));
    }
}

TEST(ModalResultNameTest, NamesInResultOrder)
{
    // The position is the result value: 0 is None, 2 is Ok, 5 is Timeout. The loop below is
    // bounded by kModalResultNameCount and not by this array, so a new name needs an entry here as
    // well.
    const char16_t* expected[] = {u"None", u"Close", u"Ok", u"Cancel", u"No", u"Timeout"};
    for (int32_t result = 0; result < kModalResultNameCount; ++result)
        EXPECT_EQ(ModalResultName(result), UnicodeString(expected[result]));
    // A value past the last name comes back as its decimal digits.
    EXPECT_EQ(ModalResultName(7), u"7");
}

// Texts that wrap in a 700-wide box.
const char16_t* const kLongText =
    u"The update could not be installed because the disk is full; free some space "
    u"on the drive and start the update again from the library page.";
// The same words as the plain text with one bold run added, so the two cases differ in markup and
// not in what has to wrap.
const char16_t* const kLongHtml =
    u"The update could not be installed because the <b>disk is full</b>; free some "
    u"space on the drive and start the update again from the library page.";

TEST_F(MessageFormsTest, OkBoxTakesTheSingleLineSkinOnlyForOneLine)
{
    struct TCase
    {
        const char16_t* Text;
        bool Html;
        int32_t Skin;
    };
    // Two questions choose among four skins: plain or HTML, one line or several. Several lines can
    // come from wrapping or from an explicit break, which is why the short "First line<br>Second
    // line" still gets the multi-line HTML skin.
    const TCase cases[] = {
        {u"Saved", false, siMessageFormSingleLineText},
        {kLongText, false, siMessageFormText},
        {u"Saved <b>now</b>", true, siMessageFormSingleLineTextHtml},
        {u"First line<br>Second line", true, siMessageFormTextHtml},
        {kLongHtml, true, siMessageFormTextHtml},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Text));
        // release() takes the box out of its owning handle, so the test has to end it with
        // Release() at the bottom of the loop.
        TOkForm* box = New<TOkForm>(u"Note", c.Text, u"", form_, c.Html).release();
        TBaseLabel* label = box->MessageLabel();
        ASSERT_NE(label, nullptr);
        // The name is the same for all four skins, so code that finds the label by name need not
        // know which one was picked.
        EXPECT_EQ(label->Name, u"TextLabel");
        EXPECT_EQ(static_cast<int32_t>(label->SkinId), c.Skin);
        EXPECT_EQ(c.Html, box->HtmlTextLabel != nullptr);
        box->Release();
    }
}

TEST_F(MessageFormsTest, RefusedMarkupIsShownAsPlainText)
{
    // A bare "<": the HTML label would show nothing.
    const UnicodeString markup = u"Free space < 1 GB";
    TOkForm* ok = New<TOkForm>(u"Note", markup, u"", form_, true).release();
    TYesNoForm* question = New<TYesNoForm>(u"Note", markup, u"", u"", 0, 0, form_, true).release();
    // Both classes are checked through their common base, because the fallback to plain text has
    // to hold for the question box as well as for the OK box.
    for (TMessageForm* box : {static_cast<TMessageForm*>(ok), static_cast<TMessageForm*>(question)}) {
        SCOPED_TRACE(box->ClassName());
        EXPECT_EQ(box->HtmlTextLabel, nullptr);
        ASSERT_NE(box->TextLabel, nullptr);
        EXPECT_EQ(box->MessageLabel(), box->TextLabel);
        EXPECT_EQ(box->TextLabel->Text, markup);
        // Comparing the text alone would not be enough, since a label can hold a string and still
        // show nothing. The measured width and the label height prove that it takes up room.
        EXPECT_GT(box->TextLabel->GetTextSize(box->TextLabel->GetWidth96()).X, 0.0);
        EXPECT_GT(box->TextLabel->GetHeight(), 0);
        box->Release();
    }
}

TEST_F(MessageFormsTest, OkBoxWidthFollowsTextAndCaption)
{
    // A short text: narrower than 700, but the text area keeps 300.
    TOkForm* small = New<TOkForm>(u"Note.", u"Hi", u"", form_, false).release();
    // The caption was passed as "Note."; its final dot is trimmed on the way in.
    EXPECT_EQ(small->Caption, u"Note");
    EXPECT_LT(small->GetWidth(), 700);
    EXPECT_EQ(small->TextLabel->GetWidth(), 300);
    // An empty button caption falls back to the translated OK text. The next box passes "Close"
    // and keeps it.
    EXPECT_EQ(small->OkButton->Caption, GetI18NString(iOk));
    EXPECT_EQ(small->OkButton->ModalResult, mrOk);
    EXPECT_EQ(small->FocusedElement, small->OkButton);
    // Right-aligned by default, inside the client margins (22 in this skin).
    EXPECT_EQ(small->OkButton->Bounds.Right, small->GetWidth() - 22);
    small->Release();

    // A long text is capped at 700.
    const UnicodeString longText(400, u'w');
    // 400 letters without a space, far more than one line of the box can hold. The message text
    // stops widening the box at 700; going beyond that takes a long caption, as the last box
    // shows.
    TOkForm* wide = New<TOkForm>(u"Note", longText, u"Close", form_, false).release();
    EXPECT_EQ(wide->GetWidth(), 700);
    EXPECT_EQ(wide->OkButton->Caption, u"Close");
    wide->Release();

    // A caption wider than the caption area widens the box, up to 1200.
    TOkForm* captioned = New<TOkForm>(UnicodeString(40, u'W'), u"Hi", u"", form_, false).release();
    EXPECT_GT(captioned->GetWidth(), 300);
    // The widening is judged by its purpose: once the box has its final width, the whole caption
    // fits the caption area.
    EXPECT_LE(captioned->GetCaptionTextWidth(), RectWidth(captioned->GetCaptionRect()));
    captioned->Release();
    // With 300 wide letters the limit wins over the caption, so only the width is checked here and
    // not whether the caption fits.
    TOkForm* capped = New<TOkForm>(UnicodeString(300, u'W'), u"Hi", u"", form_, false).release();
    EXPECT_EQ(capped->GetWidth(), 1200);
    capped->Release();
}

TEST_F(MessageFormsTest, QuestionBoxButtonRowFollowsTheAlignment)
{
    struct TCase
    {
        int32_t Align;
        const char* Name;
    };
    const TCase cases[] = {
        {kButtonAlignRight, "right"}, {kButtonAlignLeft, "left"}, {kButtonAlignCenter, "centre"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The alignment is read from the global record when the box is built, so it has to be set
        // before New. TearDown puts the default back.
        MessageFormStyle.ButtonAlign = c.Align;
        TYesNoForm* box =
            New<TYesNoForm>(u"Delete", u"Delete the file?", u"", u"", 0, 0, form_, false).release();
        const TRect yes = box->YesButton->Bounds;
        const TRect no = box->NoButton->Bounds;
        const int32_t width = box->GetWidth();
        EXPECT_GE(width, 540);
        EXPECT_EQ(no.Left - yes.Right, 20);
        EXPECT_EQ(yes.Top, no.Top);
        // The row sits above the bottom client margin (22).
        EXPECT_EQ(yes.Bottom, box->GetHeight() - 22);
        // A side-aligned row touches its margin exactly. A centred one may be off by one pixel,
        // because an odd remainder cannot be halved: 101 free pixels give 50 on one side and 51 on
        // the other.
        if (c.Align == kButtonAlignRight)
            EXPECT_EQ(no.Right, width - 22);
        else if (c.Align == kButtonAlignLeft)
            EXPECT_EQ(yes.Left, 22);
        else
            EXPECT_LE(std::abs(yes.Left - (width - no.Right)), 1);
        EXPECT_EQ(box->YesButton->Caption, GetI18NString(iYes));
        EXPECT_EQ(box->NoButton->Caption, GetI18NString(iNo));
        EXPECT_EQ(box->FocusedElement, box->YesButton);
        // The message sits between the caption and the buttons.
        EXPECT_LT(box->TextLabel->Bounds.Bottom, yes.Top);
        box->Release();
    }
}

TEST_F(MessageFormsTest, RequestedSizeWins)
{
    // Both sizes are given, so neither the text nor the caption decides them. The button row still
    // follows the real width: its right edge is at 800 - 22 = 778.
    TYesNoForm* box = New<TYesNoForm>(u"Q", u"Text", u"", u"", 800, 260, form_, false).release();
    EXPECT_EQ(box->GetWidth(), 800);
    EXPECT_EQ(box->GetHeight(), 260);
    EXPECT_EQ(box->NoButton->Bounds.Right, 800 - 22);
    EXPECT_LE(box->TextLabel->Bounds.Right, box->YesButton->Bounds.Left);
    box->Release();
}

TEST_F(MessageFormsTest, EscapeAndEnterCloseAndLogTheResult)
{
    struct TCase
    {
        TKeyCommand Key;
        int32_t Result;
        const char* Line;
        bool Locked;
    };
    // A modal box has no parent here (the fixture's form is a shadow form);
    // a lock form locks the fixture's form.
    const TCase cases[] = {
        {kcEscape, mrCancel, "YesNoForm: Remove Remove the item? -> Cancel", false},
        {kcEnter, mrOk, "YesNoForm: Remove Remove the item? -> Ok", false},
        {kcEscape, mrCancel, "YesNoForm: Remove Remove the item? -> Cancel", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        int32_t result;
        // The caption goes in as "Remove." and is logged as "Remove", which is why the expected
        // lines read "Remove Remove the item?".
        TYesNoForm* box = ShowYesNoQuestion(u"Remove.", u"Remove the item?", Recorder(result),
                                            c.Locked ? form_ : nullptr, c.Locked);
        // A true return means the box used the key; the loose box below returns false for the same
        // Escape.
        EXPECT_TRUE(box->KeyDown(c.Key));
        EXPECT_EQ(result, c.Result);
        EXPECT_TRUE(box->Closed);
        EXPECT_TRUE(Logged(c.Line));
        EXPECT_TRUE(Logged("Closed: TYesNoForm"));
        // The first and third cases expect the same line. Without the clearing, the third would be
        // satisfied by what the first one logged.
        log_->Lines.clear();
    }
    // Not modal, not locked: the keys do nothing.
    TOkForm* loose = New<TOkForm>(u"Note", u"Text", u"", form_, false).release();
    EXPECT_FALSE(loose->KeyDown(kcEscape));
    EXPECT_FALSE(loose->Closed);
    loose->Release();
}

TEST_F(MessageFormsTest, ButtonClickClosesWithItsResultAndReleaseIsReported)
{
    int32_t result;
    TYesNoForm* box = ShowYesNoForm(u"Q", u"Go?", u"Go", u"Stay", Recorder(result), 0, 0, form_, true);
    EXPECT_EQ(form_->LockForm, box);
    // Counts the release notifications. It lives on the stack and is bound by address, so the box
    // has to be released before the test returns.
    struct TReleaseSink
    {
        int32_t Count = 0;
        void Released(TObject*) { ++Count; }
    } sink;
    box->OnReleased = TNotifyEvent(&sink, &TReleaseSink::Released);
    box->NoButton->Click();
    // The result comes from the button's ModalResult, here mrNo; Escape on the same kind of box
    // gives mrCancel.
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(sink.Count, 1);
    EXPECT_EQ(form_->LockForm, nullptr);
    EXPECT_TRUE(Logged("YesNoForm: Q Go? -> No"));
}

// The desktop clipboard hands text back with LF line ends.
UnicodeString WithLfLineEnds(UnicodeString text)
{
    // Removes every CR, not just those before an LF: "a\r\nb" becomes "a\nb". That suffices
    // because the log text has CRs in its line ends alone.
    std::erase(text, u'\r');
    return text;
}

TEST_F(MessageFormsTest, CtrlCCopiesCaptionTextAndButtons)
{
    int32_t result;
    TYesNoForm* box = ShowYesNoQuestion(u"Confirm", u"Proceed now?", Recorder(result), form_, true);
    // Three blocks separated by a line of five dashes: caption, message, then the button captions
    // joined with " / ". The OK box further down has one button and so no slash.
    const UnicodeString question =
        u"Confirm\r\n-----\r\nProceed now?\r\n-----\r\n" + GetI18NString(iYes) + u" / " + GetI18NString(iNo);
    UnicodeString logText;
    box->GetLogText(logText);
    EXPECT_EQ(logText, question);
    // A known text goes in first, so a match afterwards proves that the copy key wrote the
    // clipboard.
    ClipboardSetText(u"before");
    box->KeyDown(kcCopy);
    EXPECT_EQ(ClipboardGetText(), WithLfLineEnds(question));
    EXPECT_FALSE(box->Closed);
    box->KeyDown(kcEscape);

    TOkForm* ok = ShowOkForm(u"Info", u"All set", u"Fine", Recorder(result), nullptr, false);
    ok->KeyDown(kcCopy);
    EXPECT_EQ(ClipboardGetText(), u"Info\n-----\nAll set\n-----\nFine");
    ok->KeyDown(kcEnter);
}

TEST_F(MessageFormsTest, ErrorBoxCaptionAndLogMarker)
{
    int32_t result;
    TOkForm* box = ShowOkMessage(u"Disk full", u"", Recorder(result), form_, true);
    // An empty caption is replaced by " - " and the translated error text. Its leading space adds
    // to the one after "OkForm:", so the logged line has two spaces there.
    const UnicodeString caption = u" - " + GetI18NString(iError);
    EXPECT_EQ(box->MessageCaption, caption);
    box->KeyDown(kcEnter);
    EXPECT_EQ(result, mrOk);
    EXPECT_TRUE(Logged("{error} OkForm: " + StrToUtf8(caption) + " Disk full -> Ok"));
}

TEST_F(MessageFormsTest, EditBoxesStackAndLogOnlyLengths)
{
    TYesNo2EditForm* box = New<TYesNo2EditForm>(u"Sign in", u"User name", u"Password", u"", u"", u"alice",
                                                u"s3cret!", form_, false)
                               .release();
    box->SetEdit2PasswordChar(u'*');
    ASSERT_NE(box->Edit, nullptr);
    ASSERT_NE(box->Edit2, nullptr);
    ASSERT_NE(box->TextLabel2, nullptr);
    EXPECT_EQ(box->TextLabel2->Name, u"TextLabel2");
    // The four parts stack downwards with a gap of 20 between neighbours: first text, first edit,
    // second text, second edit. Each position builds on the bottom of the part above it.
    EXPECT_EQ(box->Edit->Bounds.Top, box->TextLabel->Bounds.Bottom + 20);
    EXPECT_EQ(box->TextLabel2->Bounds.Top, box->Edit->Bounds.Bottom + 20);
    EXPECT_EQ(box->Edit2->Bounds.Top, box->TextLabel2->Bounds.Bottom + 20);
    EXPECT_EQ(box->Edit2->GetHeight(), 30);
    EXPECT_LT(box->Edit2->Bounds.Bottom, box->YesButton->Bounds.Top);
    EXPECT_EQ(box->FocusedElement, box->Edit);
    EXPECT_TRUE(box->Edit2->PasswordMode);

    UnicodeString edit1;
    UnicodeString edit2;
    // The edit texts are read inside the close callback, the point at which a caller would fetch
    // them. The locals are captured by reference and outlive the Close call below.
    box->ShowLocked([&](TForm*, int32_t&) {
        edit1 = box->GetEditText();
        edit2 = box->GetEdit2Text();
    });
    box->Close(mrOk);
    EXPECT_EQ(edit1, u"alice");
    EXPECT_EQ(edit2, u"s3cret!");
    // "alice" is logged as its length, 5. The second edit is in password mode and gives a single
    // "*", so not even its length of 7 shows.
    EXPECT_TRUE(Logged("YesNo2EditForm: Sign in User name -> Ok; EditText=<5 chars>; Edit2Text=*"));
    // Every collected line is searched, not just the result line, so neither text may slip out
    // through another message.
    for (const std::string& line : log_->Lines) {
        EXPECT_EQ(line.find("alice"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }

    TYesNoEditForm* prompt =
        New<TYesNoEditForm>(u"Name", u"Your name", u"", u"", u"", form_, false).release();
    // A box may be shown without a close callback; it still closes and logs. The empty edit is
    // logged as a length of 0.
    prompt->ShowLocked(nullptr);
    prompt->Close(mrCancel);
    EXPECT_TRUE(Logged("YesNoEditForm: Name Your name -> Cancel; EditText=<0 chars>"));
}

TEST_F(MessageFormsTest, StyleSaveAndRestoreBringBackAllFourteenValues)
{
    const TMessageFormStyle initial;
    // The initial values of the record.
    EXPECT_EQ(initial.YesButtonSkin, 164);
    EXPECT_EQ(initial.FormSkin, 163);
    EXPECT_EQ(initial.HtmlTextSkin, 172);
    EXPECT_EQ(initial.SingleLineTextSkin, 168);
    EXPECT_EQ(initial.Reserved2, 540);

    // The call copies the live record into the saved one and returns a reference to the live one.
    // The writes through it below therefore leave the saved defaults alone.
    TMessageFormStyle& live = SaveMessageFormStyle();
    EXPECT_EQ(&live, &MessageFormStyle);
    // Walks the record as an array of integers from its first field. The size check guards this: a
    // new field or one of another size stops the build until the count is adapted. The values 1000
    // to 1013 all differ, so two swapped fields would show.
    int32_t* fields = &live.YesButtonSkin;
    static_assert(sizeof(TMessageFormStyle) == 14 * sizeof(int32_t));
    for (int32_t i = 0; i < 14; ++i)
        fields[i] = 1000 + i;
    // A copy by value, because the reference would show the restored defaults after the next call.
    const TMessageFormStyle changed = live;
    RestoreMessageFormStyle();
    EXPECT_EQ(MessageFormStyle, initial);

    // Saving the changed record and restoring it brings the changes back.
    MessageFormStyle = changed;
    SaveMessageFormStyle();
    MessageFormStyle = initial;
    RestoreMessageFormStyle();
    EXPECT_EQ(MessageFormStyle, changed);
}

TEST_F(MessageFormsTest, FormSkinWithCloseButtonGivesCaptionButtons)
{
    TOkForm* plain = New<TOkForm>(u"Note", u"Text", u"", form_, false).release();
    EXPECT_EQ(plain->GetCaptionButtons(), 0u);
    EXPECT_EQ(plain->CloseButton, nullptr);
    EXPECT_EQ(plain->GetWindowFlags() & (wfEscapeCloses | wfEnterCloses), wfEscapeCloses | wfEnterCloses);
    plain->Release();

    auto* skin = dynamic_cast<TDialogFormSkin*>(SkinLibrary->GetSkin(siMessageForm));
    ASSERT_NE(skin, nullptr);
    auto* chooser = dynamic_cast<TDialogFormSkin*>(SkinLibrary->GetSkin(siFileChoose));
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->CloseButtonSkinId, 0);
    // The message skin borrows the chooser skin's close button. The box built before this line had
    // none; the one built after it gets one, as the skin is consulted when the box is created.
    skin->CloseButtonSkinId = chooser->CloseButtonSkinId;
    TOkForm* closable = New<TOkForm>(u"Note", u"Text", u"", form_, false).release();
    EXPECT_NE(closable->CloseButton, nullptr);
    closable->Release();
}

TEST_F(MessageFormsTest, SecondLockedBoxLocksTheEndOfTheChain)
{
    int32_t first;
    int32_t second;
    TOkForm* held = ShowOkForm(u"First", u"T", u"", Recorder(first), form_, true);
    ASSERT_EQ(form_->LockForm, held);
    // The caller names form_ as parent, but that form is already locked. The new box attaches to
    // the box holding the lock, giving the chain form_, held, stacked.
    TYesNoForm* stacked = ShowYesNoQuestion(u"Second", u"T", Recorder(second), form_, true);
    EXPECT_EQ(stacked->ParentForm, held);
    EXPECT_EQ(held->LockForm, stacked);
    EXPECT_EQ(form_->LockForm, held);
    stacked->KeyDown(kcEscape);
    EXPECT_EQ(second, mrCancel);
    // Closing the upper box answers its own callback alone. The lower one is still open, so its
    // recorder keeps -1, and it takes keys again once its lock is gone.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(held->LockForm, nullptr);
    held->KeyDown(kcEnter);
    EXPECT_EQ(first, mrOk);
    EXPECT_EQ(form_->LockForm, nullptr);
}

TEST_F(MessageFormsTest, LockModeNeedsAParent)
{
    int32_t result;
    // The lock flag without a parent raises an error with exactly this text. A null parent is
    // accepted when the flag is false, as the clipboard test does.
    EXPECT_EQ(RaisedMessage([&] { ShowOkForm(u"C", u"T", u"", Recorder(result), nullptr, true); }),
              "Lock form MUST have parent form");
    EXPECT_EQ(RaisedMessage([&] { ShowYesNoQuestion(u"C", u"T", Recorder(result), nullptr, true); }),
              "Lock form MUST have parent form");
}

} // namespace
} // namespace qs_test
