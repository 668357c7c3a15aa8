/*
 * Pins down how TEditChars stores, edits and walks text, which characters separate words, and when
 * TEditUndoRecord joins edits into one. A stored line ending in \r closes with a hard break; a
 * line without it is soft-wrapped into the next or is the last one. Positions are {column, line},
 * with columns counted in UTF-16 units, and a range leaves out the unit at its end. The buffer
 * tests mostly fill lines directly through MakeBuffer and compare them through StoredLines, so the
 * break marks are part of what is checked.
 */
#include "ui/widgets/text/EditChars.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lines = std::vector<UnicodeString>;

// Stores the lines exactly as given, without SetText's splitting, which is the way to get
// soft-wrapped lines into a buffer. The Clear is needed because a new buffer already holds one
// empty line, which would otherwise come first.
TOwned<TEditChars> MakeBuffer(const Lines& lines)
{
    auto chars = New<TEditChars>();
    chars->Lines->Clear();
    for (const auto& line : lines)
        chars->Lines->Add(line);
    return chars;
}

// Reads raw lines, because GetLine would strip the \r that tells a hard break from a soft wrap.
Lines StoredLines(const TEditChars& chars)
{
    Lines result;
    for (int32_t i = 0; i < chars.GetLineCount(); ++i)
        result.push_back(chars.GetRawLine(i));
    return result;
}

// U+1F600 as a surrogate pair.
const UnicodeString kSmiley = u"\U0001F600";

TEST(EditCharsTest, ANewBufferHoldsOneEmptyLine)
{
    auto chars = New<TEditChars>();
    EXPECT_EQ(StoredLines(*chars), Lines{u""});
    EXPECT_TRUE(chars->IsAtStart({0, 0}));
    EXPECT_TRUE(chars->IsAtEnd({0, 0}));
}

// CR, LF, CR LF and U+2028 are all stored as one \r and come back as CR LF, so "a\nb" is stored in
// 3 units but has a text length of 4. An empty text leaves no lines at all, unlike a new buffer,
// while a trailing break leaves an empty last line.
TEST(EditCharsTest, SetTextSplitsAndMarksHardBreaks)
{
    struct Case
    {
        UnicodeString text;
        Lines lines;
        // What GetText answers once the breaks are normalised; its size is also the expected
        // GetTextLength.
        UnicodeString back;
    };
    const Case cases[] = {
        {u"", {}, u""},
        {u"a", {u"a"}, u"a"},
        {u"a\r\nb", {u"a\r", u"b"}, u"a\r\nb"},
        {u"a\r\n", {u"a\r", u""}, u"a\r\n"},
        {u"a\nb", {u"a\r", u"b"}, u"a\r\nb"},
        {u"a\rb\u2028c", {u"a\r", u"b\r", u"c"}, u"a\r\nb\r\nc"},
    };
    for (const auto& c : cases) {
        auto chars = New<TEditChars>();
        chars->SetText(c.text);
        EXPECT_EQ(StoredLines(*chars), c.lines) << StrToUtf8(c.text);
        EXPECT_EQ(chars->GetText(), c.back);
        EXPECT_EQ(chars->GetTextLength(), static_cast<int32_t>(c.back.size()));
    }
}

// The result tells whether the line ends in a hard break, so it is false for the last line and for
// an index past the end, which also empties the output. Masking counts units rather than
// characters: "c" and a surrogate pair give three asterisks.
TEST(EditCharsTest, GetLineDropsTheBreakAndMasksEveryCodeUnit)
{
    auto chars = MakeBuffer({u"ab\r", u"c" + kSmiley});
    UnicodeString line;
    EXPECT_TRUE(chars->GetLine(0, line));
    EXPECT_EQ(line, u"ab");
    EXPECT_FALSE(chars->GetLine(1, line, true));
    EXPECT_EQ(line, u"***");
    EXPECT_FALSE(chars->GetLine(2, line));
    EXPECT_EQ(line, u"");
    EXPECT_EQ(chars->GetRawLine(-1), u"");
}

// The text is split at its breaks: the first piece joins what stands before the position, the last
// one what stands after it. Inserting "X\r\nY" at column 1 of "ab" gives "aX\r" and "Yb".
TEST(EditCharsTest, InsertText)
{
    struct Case
    {
        Lines before;
        TEditPos at;
        UnicodeString text;
        Lines after;
        // InsertText moves the position it is given; this is where it must end up, just behind the
        // inserted text when the start lies inside the buffer, as {1, 0} plus "xy" gives {3, 0}.
        TEditPos caret;
    };
    const Case cases[] = {
        {{u"ab"}, {1, 0}, u"X\r\nY", {u"aX\r", u"Yb"}, {1, 1}},
        {{u""}, {0, 0}, u"abc\r\n", {u"abc\r", u""}, {0, 1}},
        {{u"ab"}, {1, 0}, u"", {u"ab"}, {1, 0}},
        {{u"ab"}, {1, 0}, u"xy", {u"axyb"}, {3, 0}},
        // Columns and lines outside the text are clamped.
        {{u"ab"}, {9, 5}, u"z", {u"abz"}, {10, 0}},
        {{u"ab"}, {-1, -3}, u"z", {u"zab"}, {0, 0}},
        // Three pieces: the middle one becomes a line of its own; the
        // original break stays behind the tail.
        {{u"ab\r", u"c"}, {1, 0}, u"1\r\n2\r\n3", {u"a1\r", u"2\r", u"3b\r", u"c"}, {1, 2}},
        // A text ending in a bare LF is one piece and goes in unchanged.
        {{u"ab"}, {1, 0}, u"x\n", {u"ax\nb"}, {3, 0}},
    };
    for (const auto& c : cases) {
        auto chars = MakeBuffer(c.before);
        TEditPos p = c.at;
        chars->InsertText(p, c.text);
        EXPECT_EQ(StoredLines(*chars), c.after) << StrToUtf8(c.text);
        EXPECT_EQ(p, c.caret) << StrToUtf8(c.text) << " " << p.X << "," << p.Y;
    }
}

// The \r occupies a column of its own, so deleting from {2, 0} to {0, 1} in "ab\r", "cd" removes
// just the break and joins the lines to "abcd". Over several lines, the head of the first and the
// tail of the last are joined and the lines between them go.
TEST(EditCharsTest, DeleteRange)
{
    struct Case
    {
        Lines before;
        TEditPos a, b;
        Lines after;
    };
    const Case cases[] = {
        {{u"ab\r", u"cd"}, {2, 0}, {0, 1}, {u"abcd"}},
        {{u"abc"}, {1, 0}, {2, 0}, {u"ac"}},
        {{u"ab\r", u"cd\r", u"ef"}, {1, 0}, {1, 2}, {u"af"}},
        // B past the last line ends at the end of the text.
        {{u"ab\r", u"cd"}, {1, 0}, {0, 9}, {u"a"}},
        // A above the text starts at its beginning; A below it deletes nothing.
        {{u"ab\r", u"cd"}, {5, -2}, {1, 1}, {u"d"}},
        {{u"ab\r", u"cd"}, {0, 2}, {1, 2}, {u"ab\r", u"cd"}},
        // A whole line with its break.
        {{u"ab\r", u"cd\r", u"ef"}, {0, 1}, {0, 2}, {u"ab\r", u"ef"}},
        // A line whose break is deleted takes up the next one.
        {{u"ab\r", u"cd\r", u"ef"}, {2, 0}, {3, 0}, {u"abcd\r", u"ef"}},
    };
    for (const auto& c : cases) {
        auto chars = MakeBuffer(c.before);
        chars->DeleteRange(c.a, c.b);
        EXPECT_EQ(StoredLines(*chars), c.after) << c.a.X << "," << c.a.Y << " " << c.b.X << "," << c.b.Y;
    }
}

// A stored \r is copied out as CR LF, ends outside the text are clamped to it, and a reversed
// range gives an empty text instead of being swapped.
TEST(EditCharsTest, GetRange)
{
    auto chars = MakeBuffer({u"ab\r", u"cd"});
    EXPECT_EQ(chars->GetRange({1, 0}, {1, 1}), u"b\r\nc");
    EXPECT_EQ(chars->GetRange({1, 0}, {0, 1}), u"b\r\n");
    EXPECT_EQ(chars->GetRange({-4, -1}, {9, 9}), u"ab\r\ncd");
    EXPECT_EQ(chars->GetRange({1, 1}, {1, 0}), u"");
    EXPECT_EQ(chars->GetRange({1, 0}, {1, 0}), u"");

    // An end between the halves of a surrogate pair takes the whole pair.
    auto pair = MakeBuffer({u"a" + kSmiley + u"b"});
    // The pair fills columns 1 and 2, so the end at 2 falls between its halves and is moved on to
    // 3.
    EXPECT_EQ(pair->GetRange({0, 0}, {2, 0}), u"a" + kSmiley);
    EXPECT_EQ(pair->GetRange({1, 0}, {3, 0}), kSmiley);
}

// A start position and where one step forwards and one backwards lead.
struct TStepCase
{
    Lines lines;
    TEditPos from, forward, backward;
};

using TStep = TEditPos (TEditChars::*)(TEditPos) const;

// Takes the two steps as member pointers so that character and word steps share one check. Both
// steps start from the same position; the backward one does not undo the forward one.
void CheckSteps(const std::vector<TStepCase>& cases, TStep forward, TStep backward)
{
    for (const auto& c : cases) {
        auto chars = MakeBuffer(c.lines);
        const TEditPos ahead = (chars.get()->*forward)(c.from);
        const TEditPos back = (chars.get()->*backward)(c.from);
        EXPECT_EQ(ahead, c.forward) << c.from.X << "," << c.from.Y << " -> " << ahead.X << "," << ahead.Y;
        EXPECT_EQ(back, c.backward) << c.from.X << "," << c.from.Y << " <- " << back.X << "," << back.Y;
    }
}

// With a hard break, the end of a line and the start of the next are two stops. With a soft wrap
// they are the same place: {2, 0} and {0, 1} both step on to {1, 1} and back to {1, 0}.
TEST(EditCharsTest, CharacterSteps)
{
    CheckSteps(
        {
            {{u"ab\r", u"cd"}, {2, 0}, {0, 1}, {1, 0}},
            {{u"ab\r", u"cd"}, {0, 1}, {1, 1}, {2, 0}},
            {{u"ab\r", u"cd"}, {2, 1}, {2, 1}, {1, 1}},
            {{u"ab\r", u"cd"}, {0, 0}, {1, 0}, {0, 0}},
            {{u"ab\r", u"cd"}, {3, -1}, {0, 0}, {0, 0}},
            // A soft-wrapped line: its end is column 0 of the next line.
            {{u"ab", u"cd"}, {2, 0}, {1, 1}, {1, 0}},
            {{u"ab", u"cd"}, {0, 1}, {1, 1}, {1, 0}},
            {{u"ab", u"cd"}, {1, 0}, {2, 0}, {0, 0}},
            // Surrogate pairs are stepped over as one character.
            {{u"a" + kSmiley + u"\r", kSmiley}, {1, 0}, {3, 0}, {0, 0}},
            {{u"a" + kSmiley + u"\r", kSmiley}, {3, 0}, {0, 1}, {1, 0}},
            {{u"a" + kSmiley + u"\r", kSmiley}, {0, 1}, {2, 1}, {3, 0}},
            {{u"a" + kSmiley + u"\r", kSmiley}, {2, 1}, {2, 1}, {0, 1}},
        },
        &TEditChars::NextPos, &TEditChars::PrevPos);
}

// A step right lands behind the separators that follow the word: in "a, b.(c)" it goes from 3 over
// ".(" to 6. A step left from one unit past a word's start goes to the word before it, as from 5
// to 0 in "foo bar".
TEST(EditCharsTest, WordSteps)
{
    CheckSteps(
        {
            {{u"foo bar"}, {0, 0}, {4, 0}, {0, 0}},
            {{u"foo bar"}, {4, 0}, {7, 0}, {0, 0}},
            {{u"foo bar"}, {7, 0}, {7, 0}, {4, 0}},
            {{u"foo bar"}, {5, 0}, {7, 0}, {0, 0}},
            // Punctuation runs and line breaks separate words; commas do not.
            {{u"a, b.(c)"}, {0, 0}, {3, 0}, {0, 0}},
            {{u"a, b.(c)"}, {3, 0}, {6, 0}, {0, 0}},
            {{u"a, b.(c)"}, {7, 0}, {8, 0}, {3, 0}},
            {{u"ab\r", u"cd"}, {1, 0}, {0, 1}, {0, 0}},
            {{u"ab\r", u"cd"}, {1, 1}, {2, 1}, {0, 0}},
        },
        &TEditChars::WordRight, &TEditChars::WordLeft);
}

TEST(EditCharsTest, WordSeparatorsAreExactlyTheListedCharacters)
{
    const UnicodeString separators = u"\n\r !\"'()*+-./;<=>?[\\]{|}";
    int32_t count = 0;
    // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and never end the
    // loop.
    for (char32_t ch = 0; ch < 0x10000; ++ch)
        if (IsWordSeparator(static_cast<char16_t>(ch))) {
            ++count;
            EXPECT_NE(separators.find(static_cast<char16_t>(ch)), UnicodeString::npos) << int(ch);
        }
    // The list holds 24 different characters, so 24 hits that are all in the list prove that none
    // is missing.
    EXPECT_EQ(count, 24);
    for (char16_t ch : UnicodeString(u"\t,:#$%&@^_`~0aZ\u00e9\u0436"))
        EXPECT_FALSE(IsWordSeparator(ch)) << int(ch);
}

TEST(EditCharsTest, CharBeforeAnswersTheUnitBeforeOrRaises)
{
    auto chars = MakeBuffer({u"ab\r", u"cd", u"ef"});
    EXPECT_EQ(chars->CharBefore({1, 0}), u'a');
    EXPECT_EQ(chars->CharBefore({0, 1}), u'\r');
    // Line 1 is soft-wrapped: the unit before line 2 is its last character.
    EXPECT_EQ(chars->CharBefore({0, 2}), u'd');

    const std::string expected = "TEditChars given Pos is out of bounds";
    // In turn: nothing stands before the start, a negative column, a negative line, a line past
    // the last, and a column beyond the three units of "ab\r".
    for (TEditPos p : {TEditPos{0, 0}, TEditPos{-1, 1}, TEditPos{1, -1}, TEditPos{0, 3}, TEditPos{4, 0}}) {
        try {
            chars->CharBefore(p);
            ADD_FAILURE() << "no exception for " << p.X << "," << p.Y;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), expected);
            EXPECT_EQ(e.ClassName(), "Exception");
        }
    }
}

// InsertLine accepts the index just past the last line and appends there, whereas PutLine needs an
// existing line. With two lines, 2 is therefore already too high for PutLine, and 3 is too high
// for InsertLine.
TEST(EditCharsTest, LineOperationsRaiseTheListIndexError)
{
    auto chars = MakeBuffer({u"a"});
    chars->InsertLine(1, u"b");
    chars->PutLine(0, u"a\r");
    EXPECT_EQ(chars->GetText(), u"a\r\nb");
    EXPECT_THROW(chars->PutLine(2, u"x"), Exception);
    EXPECT_THROW(chars->InsertLine(3, u"x"), Exception);
    EXPECT_THROW(chars->DeleteLine(-1), Exception);
    chars->DeleteLine(1);
    EXPECT_EQ(StoredLines(*chars), Lines{u"a\r"});
}

// A deletion that ends at DeletePos puts its text in front of the recorded one, as Backspace does;
// one that starts there adds its text behind, as Delete does. Since the second Backspace ends at
// {2, 0}, where the first began, "b" goes before "c".
TEST(EditUndoRecordTest, AdjacentDeletionsJoinBackwardsAndForwards)
{
    // Backspace at (3, 0) and then at (2, 0) of "abc".
    TEditUndoRecord back;
    back.RecordDeletion({2, 0}, {3, 0}, u"c");
    back.RecordDeletion({1, 0}, {2, 0}, u"b");
    EXPECT_EQ(back.DeletedText, u"bc");
    EXPECT_EQ(back.DeletePos, (TEditPos{1, 0}));
    EXPECT_TRUE(back.IsDeletion);

    // Delete twice at (1, 0) of "abc".
    TEditUndoRecord forward;
    forward.RecordDeletion({1, 0}, {2, 0}, u"b");
    forward.RecordDeletion({1, 0}, {2, 0}, u"c");
    EXPECT_EQ(forward.DeletedText, u"bc");

    // A deletion elsewhere starts again.
    forward.RecordDeletion({0, 1}, {1, 1}, u"x");
    EXPECT_EQ(forward.DeletedText, u"x");
}

// An insertion extends the run if it starts at InsertEnd: the second starts at {1, 0}, where the
// first ended, so the run spans {0, 0} to {2, 0}. The one at {5, 0} does not touch {2, 0} and
// opens a new run.
TEST(EditUndoRecordTest, TypingFormsOneRunUntilTheCaretMovesOrADeletionComes)
{
    TEditUndoRecord undo;
    EXPECT_EQ(undo.Anchor, (TEditPos{0, 0}));
    EXPECT_FALSE(undo.IsDeletion);
    undo.RecordInsertion({0, 0}, {0, 0}, {1, 0});
    undo.RecordInsertion({1, 0}, {1, 0}, {2, 0});
    EXPECT_EQ(undo.InsertStart, (TEditPos{0, 0}));
    EXPECT_EQ(undo.InsertEnd, (TEditPos{2, 0}));

    undo.RecordInsertion({5, 0}, {5, 0}, {6, 0});
    EXPECT_EQ(undo.InsertStart, (TEditPos{5, 0}));

    undo.RecordDeletion({5, 0}, {6, 0}, u"z");
    // Typing after a deletion turns the record back into an insertion, so IsDeletion must be
    // cleared.
    undo.RecordInsertion({5, 0}, {5, 0}, {6, 0});
    EXPECT_EQ(undo.InsertStart, (TEditPos{5, 0}));
    EXPECT_FALSE(undo.IsDeletion);
    EXPECT_EQ(undo.Anchor, (TEditPos{6, 0}));
}

} // namespace
