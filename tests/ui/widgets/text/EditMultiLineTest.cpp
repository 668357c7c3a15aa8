// The multi-line mode, which no edit kind of the program switches on: a test
// edit answers True to IsMultiLine and makes its own vertical bar.
#include "tests/ui/widgets/EditTestForm.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/text/EditWrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

class TMultiLineEdit : public TEdit
{
    QS_CLASS(TMultiLineEdit, TEdit)
    using TEdit::TEdit;

    bool IsMultiLine() override { return true; }
    void AfterConstruction() override
    {
        TEdit::AfterConstruction();
        VScrollBar = New<TScrollBar>(this).release();
    }
};

class EditMultiLineTest : public EditFormFixture
{
protected:
    // A top-aligned multi-line edit whose text area is width wide and
    // lines lines high.
    TMultiLineEdit* AddMultiLine(int32_t width, int32_t lines = 5)
    {
        auto* edit = AddEdit<TMultiLineEdit>();
        edit->EditSkin()->TextFormat = TextDrawBit(tdfAlignTop) | TextDrawBit(tdfAlignLeft);
        edit->SetBounds(TRect{20, 20, 20 + width, 20 + lines * edit->LineHeight()});
        edit->KeepCaretPosition = true;
        form_->SetFocusedElement(edit);
        return edit;
    }

    static std::vector<std::string> Lines(TCustomEdit* edit)
    {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < edit->Chars->GetLineCount(); ++i)
            lines.push_back(StrToUtf8(edit->Chars->GetRawLine(i)));
        return lines;
    }

    bool OneLine(const UnicodeString& text, int32_t width)
    {
        int32_t fitEnd = 0;
        bool split = false;
        return FontByText(kEditFontText)->BreakLines(text, width, 1 << 29, fitEnd, split, false, nullptr).Y <=
               1;
    }
};

using Lines_t = std::vector<std::string>;

// The wrap of one paragraph as its rule reads: from the whole rest, step
// down through the blanks (then one unit at a time once none is left)
// until the text before the cut makes one line; at least 2 units a piece.
Lines_t RuleWrap(TDrawingFont* font, const UnicodeString& paragraph, int32_t width)
{
    const auto oneLine = [&](const UnicodeString& text) {
        int32_t fitEnd = 0;
        bool split = false;
        return font->BreakLines(text, width, 1 << 29, fitEnd, split, false, nullptr).Y <= 1;
    };
    Lines_t lines;
    UnicodeString rest = paragraph;
    for (;;) {
        int32_t m = int32_t(rest.size()) + 1;
        bool noBlank = false;
        while (m >= 2 && !oneLine(rest.substr(0, size_t(m - 1)))) {
            int32_t blank = m - 1;
            while (!noBlank && blank >= 1 && rest[size_t(blank - 1)] != u' ' &&
                   rest[size_t(blank - 1)] != u'\t')
                --blank;
            noBlank = noBlank || blank < 1;
            m = noBlank ? m - 1 : blank;
        }
        if (m > int32_t(rest.size()))
            break;
        m = std::max(m, 2);
        lines.push_back(StrToUtf8(rest.substr(0, size_t(m))));
        rest = rest.substr(size_t(m));
    }
    lines.push_back(StrToUtf8(rest));
    return lines;
}

// The wrap of a long paragraph window by window: each window of a few
// hundred units wrapped as a paragraph of its own, its lines kept up to a
// margin before its end (a cut there may depend on the text after it).
Lines_t WindowWrap(TDrawingFont* font, const UnicodeString& paragraph, int32_t width)
{
    constexpr size_t kWindow = 400, kMargin = 150;
    Lines_t lines;
    for (size_t start = 0; start < paragraph.size();) {
        const UnicodeString window = paragraph.substr(start, kWindow);
        const bool last = start + window.size() == paragraph.size();
        TEditWrap wrap;
        wrap.BeginRewrap(font, width);
        size_t used = 0;
        for (const int32_t piece : wrap.Pieces(window)) {
            if (!last && used > 0 && used + size_t(piece) > kWindow - kMargin)
                break;
            lines.push_back(StrToUtf8(window.substr(used, size_t(piece))));
            used += size_t(piece);
        }
        start += used;
    }
    return lines;
}

} // namespace

TEST_F(EditMultiLineTest, LinesWrapAfterTheLastFittingBlank)
{
    struct TCase
    {
        const char* Name;
        UnicodeString Text;
        UnicodeString FitsExactly;
        Lines_t Expected;
    };
    const TCase cases[] = {
        {"after the blank", u"hello world foo", u"hello world", {"hello world ", "foo"}},
        {"hard breaks kept", u"hello world foo\r\nbar", u"hello world", {"hello world ", "foo\r", "bar"}},
        {"fits", u"short", u"hello world", {"short"}},
        {"two wraps", u"aa bb cc dd", u"aa bb", {"aa bb ", "cc dd"}},
    };
    for (const TCase& c : cases) {
        TMultiLineEdit* edit = AddMultiLine(TextWidth(c.FitsExactly) + 1);
        edit->SetText(c.Text);
        edit->Draw();
        EXPECT_EQ(Lines(edit), c.Expected) << c.Name;
        EXPECT_EQ(edit->GetText(), c.Text) << c.Name << ": the wrap points are not part of the text";
        // A rewrap at another width joins and wraps again.
        edit->SetBounds(TRect{20, 20, 420, edit->Bounds.Bottom});
        edit->NeedsRewrap = true;
        edit->Draw();
        EXPECT_EQ(edit->GetText(), c.Text) << c.Name;
        EXPECT_EQ(edit->Chars->GetLineCount(), c.Text.find(u'\r') == UnicodeString::npos ? 1 : 2) << c.Name;
        edit->SetVisible(false);
    }
}

TEST_F(EditMultiLineTest, ALongWordIsCutCharacterByCharacter)
{
    const int32_t width = TextWidth(u"abcd") + 1;
    TMultiLineEdit* edit = AddMultiLine(width);
    const UnicodeString word = u"abcdefghijklmnopqrstuvwxyz";
    edit->SetText(word);
    edit->Draw();
    ASSERT_GT(edit->Chars->GetLineCount(), 2);
    UnicodeString joined;
    for (int32_t i = 0; i < edit->Chars->GetLineCount(); ++i) {
        const UnicodeString piece = edit->Chars->GetRawLine(i);
        joined += piece;
        if (i + 1 == edit->Chars->GetLineCount())
            break;
        // One character more than the part that fits.
        EXPECT_TRUE(OneLine(piece.substr(0, piece.size() - 1), width)) << StrToUtf8(piece);
        EXPECT_FALSE(OneLine(piece, width)) << StrToUtf8(piece);
    }
    EXPECT_EQ(joined, word);
}

TEST_F(EditMultiLineTest, ALongParagraphWrapsEveryLineAtItsLastFittingBlank)
{
    // Hundreds of words and one long word: each line ends after the last
    // blank that lets the text before it fit, and the long word is cut one
    // unit after the most that fits.
    UnicodeString text;
    for (int k = 0; k < 400; ++k)
        text += (k % 7 == 3 ? u"lazy " : u"fox jumps ");
    text += u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz end";
    const int32_t width = TextWidth(u"fox jumps fox jumps fox") + 1;
    TMultiLineEdit* edit = AddMultiLine(width);
    edit->SetText(text);
    edit->Draw();
    ASSERT_GT(edit->Chars->GetLineCount(), 100);
    UnicodeString joined;
    for (int32_t i = 0; i + 1 < edit->Chars->GetLineCount(); ++i) {
        const UnicodeString line = edit->Chars->GetRawLine(i);
        const UnicodeString next = edit->Chars->GetRawLine(i + 1);
        joined += line;
        const std::string name = StrToUtf8(line);
        if (line.back() == u' ') {
            // Before the blank it fits; the next word would not.
            EXPECT_TRUE(OneLine(line.substr(0, line.size() - 1), width)) << name;
            const size_t nextWord = next.find(u' ');
            EXPECT_FALSE(OneLine(line + next.substr(0, nextWord), width)) << name;
        } else {
            EXPECT_TRUE(OneLine(line.substr(0, line.size() - 1), width)) << name;
            EXPECT_FALSE(OneLine(line, width)) << name;
        }
    }
    joined += edit->Chars->GetRawLine(edit->Chars->GetLineCount() - 1);
    EXPECT_EQ(joined, text);
}

TEST_F(EditMultiLineTest, TrackedPositionsFollowTheWrap)
{
    TMultiLineEdit* edit = AddMultiLine(TextWidth(u"hello world") + 1);
    // The caret behind the wrapped blank stays on the upper line.
    edit->SetText(u"hello world foo");
    edit->SetCaretPos(TEditPos{12, 0}, false);
    edit->Draw();
    EXPECT_EQ(edit->CaretPos, (TEditPos{12, 0}));
    // A rewrap joins and wraps again: a caret in the lower piece comes back
    // to where it was.
    edit->SetCaretPos(TEditPos{2, 1}, false);
    edit->NeedsRewrap = true;
    edit->Draw();
    EXPECT_EQ(edit->CaretPos, (TEditPos{2, 1}));

    // Typing past the edge wraps; undo still takes exactly the typed text.
    TMultiLineEdit* typed = AddMultiLine(TextWidth(u"hello world") + 1);
    typed->SetText(u"hello world");
    typed->SetCaretPos(TEditPos{11, 0}, false);
    Type(" foo");
    typed->Draw();
    EXPECT_EQ(Lines(typed), (Lines_t{"hello world ", "foo"}));
    EXPECT_EQ(typed->CaretPos, (TEditPos{3, 1}));
    EXPECT_EQ(typed->Undo.InsertEnd, (TEditPos{3, 1}));
    KeyWith(GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_EQ(typed->GetText(), u"hello world");
    EXPECT_EQ(Show(typed), "hello world|");
}

TEST_F(EditMultiLineTest, PagesStayWithinTheText)
{
    TMultiLineEdit* edit = AddMultiLine(200, 3);
    UnicodeString text;
    for (int i = 0; i < 12; ++i)
        text += (i ? u"\r\n" : u"") + Utf8ToStr(std::to_string(i));
    edit->SetText(text);
    edit->SetCaretPos(TEditPos{0, 0}, false);
    edit->Draw();
    const int32_t lh = edit->LineHeight();
    const int32_t count = edit->Chars->GetLineCount();
    for (int i = 0; i < 6; ++i) {
        KeyWith(GDK_KEY_Page_Down, 0);
        EXPECT_LE(edit->ScrollY, lh * (count - 1)) << i;
        edit->Draw();
    }
    EXPECT_EQ(edit->CaretPos.Y, count - 1);
    for (int i = 0; i < 6; ++i) {
        KeyWith(GDK_KEY_Page_Up, 0);
        EXPECT_GE(edit->ScrollY, 0) << i;
        edit->Draw();
    }
    EXPECT_EQ(edit->CaretPos.Y, 0);
    EXPECT_EQ(edit->ScrollY, 0);
}

TEST_F(EditMultiLineTest, EnterUpAndDownMoveBetweenLines)
{
    TMultiLineEdit* edit = AddMultiLine(200);
    edit->SetText(u"abc");
    edit->SetCaretPos(TEditPos{1, 0}, false);
    KeyWith(GDK_KEY_Return, 0);
    EXPECT_EQ(edit->GetText(), u"a\r\nbc");
    EXPECT_EQ(edit->CaretPos, (TEditPos{0, 1}));
    edit->Draw();
    KeyWith(GDK_KEY_End, 0);
    KeyWith(GDK_KEY_Up, GDK_SHIFT_MASK);
    EXPECT_EQ(edit->CaretPos.Y, 0);
    EXPECT_TRUE(edit->HasSelection()) << "Shift extends";
    KeyWith(GDK_KEY_Down, 0);
    EXPECT_EQ(edit->CaretPos.Y, 1);
    EXPECT_FALSE(edit->HasSelection());
}

TEST_F(EditMultiLineTest, TheBarFollowsTheLines)
{
    TMultiLineEdit* edit = AddMultiLine(200, 3);
    const int32_t lh = edit->LineHeight();
    const int32_t height = 3 * lh;
    struct TCase
    {
        int Lines;
        bool Visible;
        int32_t Max;
    };
    const TCase cases[] = {
        {10, true, 10 * lh - height}, {2, false, 0}, {5, true, 5 * lh - height}, {3, false, 0}};
    for (const TCase& c : cases) {
        UnicodeString text;
        for (int i = 0; i < c.Lines; ++i)
            text += i ? u"\r\nx" : u"x";
        edit->SetText(text);
        edit->Draw();
        EXPECT_EQ(edit->VScrollBar->GetVisible(), c.Visible) << c.Lines;
        EXPECT_EQ(edit->VScrollBar->Max, c.Max) << c.Lines;
        if (c.Visible) {
            EXPECT_EQ(edit->VScrollBar->PageSize, height) << c.Lines;
        }
    }
    // Moving the bar scrolls the text.
    edit->SetText(u"1\r\n2\r\n3\r\n4\r\n5\r\n6");
    edit->Draw();
    edit->VScrollBar->SetPosition(lh);
    EXPECT_EQ(edit->ScrollY, lh);
}

TEST_F(EditMultiLineTest, ParagraphsWrapAsTheRuleCutsThem)
{
    // Each paragraph is broken once by the line breaker where its lines end
    // where the rule cuts (plain words), and measured piece by piece where
    // they do not (long words, TABs, runs of blanks, a blank first, other
    // scripts); the lines are the rule's either way, at several widths.
    UnicodeString words;
    for (int k = 0; k < 60; ++k)
        words += (k % 9 == 4 ? u"jumped over  " : k % 13 == 7 ? u"Antidisestablishmentarianism " : u"fox ");
    const UnicodeString paragraphs[] = {
        words,
        u" leading blank then averyveryverylongwordthatnevercanfit and more",
        u"tabs\tbetween\twords\tand\tspaces mixed\t in one paragraph",
        u"many      blanks      between      words      here",
        u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3068 \u6F22\u5B57\u304C\u4E26\u3076\u884C",
        u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD and Latin words \u05D1\u05E8\u05DB\u05D4",
        u"office affine fluffy waffle",
    };
    const int32_t widths[] = {TextWidth(u"fox fox fox") + 1, TextWidth(u"jumped over fox fox fox fox") + 3,
                              5};
    for (const int32_t width : widths)
        for (const UnicodeString& paragraph : paragraphs) {
            TMultiLineEdit* edit = AddMultiLine(width);
            edit->SetText(paragraph);
            edit->Draw();
            EXPECT_EQ(Lines(edit), RuleWrap(FontByText(kEditFontText), paragraph, width))
                << StrToUtf8(paragraph) << " at " << width;
            EXPECT_EQ(edit->GetText(), paragraph);
            edit->SetVisible(false);
        }
}

TEST_F(EditMultiLineTest, OnlyTheChangedParagraphIsWrappedAgain)
{
    // Two hundred wrapped paragraphs; typing in one measures that one: the
    // others keep their lines without being shaped again, and the lines are
    // those of a fresh wrap of the new text.
    UnicodeString text;
    for (int k = 0; k < 200; ++k)
        text +=
            (k ? u"\r\n" : u"") + Utf8ToStr("paragraph " + std::to_string(k) + " with a few words to wrap");
    const int32_t width = TextWidth(u"paragraph 000 with") + 1;
    TMultiLineEdit* edit = AddMultiLine(width);
    edit->SetText(text);
    edit->Draw();
    ASSERT_GT(edit->Chars->GetLineCount(), 400);
    const TEditPos caret{3, 4};
    edit->SetCaretPos(caret, false);
    const int32_t shapings = ShapingsDuring(edit->GetFont(), [&] {
        Type("xyz ");
        edit->Draw();
    });
    EXPECT_LT(shapings, 40);
    EXPECT_EQ(edit->CaretPos, (TEditPos{7, 4}));

    TMultiLineEdit* fresh = AddMultiLine(width);
    fresh->SetText(edit->GetText());
    fresh->Draw();
    EXPECT_EQ(Lines(edit), Lines(fresh));
}

TEST_F(EditMultiLineTest, ALongParagraphWrapsAsItsWindowsDo)
{
    // A paragraph far wider than a float holds exact pen positions is broken
    // through long stretches of it, each shaped once; its lines are those
    // of its windows wrapped one by one, at several widths: plain words, and
    // words longer than a line, runs of blanks, digits between scripts.
    const UnicodeString paragraphs[] = {
        PickedWords({u"the ", u"quick ", u"brown ", u"fox ", u"jumps ", u"over ", u"lazy ", u"dogs, ", u"To ",
                     u"AVATAR. "},
                    20000),
        PickedWords({u"Wave after wave, fjord To; ", u"Съешь же ещё этих мягких булок, ",
                     u"12:30 - 45.6 (789) 1,234; ", u"Сверхдлинноесловобезпробелов and ",
                     u"two  spaces   three    four "},
                    20000),
    };
    const int32_t widths[] = {TextWidth(u"fox fox fox") + 1, TextWidth(u"jumped over fox fox fox fox") + 3};
    for (const int32_t width : widths)
        for (const UnicodeString& paragraph : paragraphs) {
            ASSERT_GT(TextWidth(paragraph), 131072);
            TMultiLineEdit* edit = AddMultiLine(width);
            edit->SetText(paragraph);
            edit->Draw();
            EXPECT_EQ(Lines(edit), WindowWrap(FontByText(kEditFontText), paragraph, width))
                << StrToUtf8(paragraph.substr(0, 20)) << " at " << width;
            edit->SetVisible(false);
        }
}
