/*
 * Stores an edit's text as a list of lines and does the arithmetic on positions in it. A hard
 * break is a single CR at the end of a stored line, and it becomes CR LF only when GetText or
 * GetRange hands text out. InsertText and DeleteRange both cut the touched lines into the part
 * before and the part behind the change and join what remains. The word moves are built from
 * NextPos, PrevPos and CharBefore, so the rules for surrogate pairs and line ends sit in those.
 * The undo record never looks at the buffer; its caller passes it positions and, for a deletion,
 * the text.
 */
#include "ui/widgets/text/EditChars.h"

#include "base/core/Exceptions.h"
#include "ui/gfx/text/TextFormat.h"

#include <algorithm>

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

int32_t Length(std::u16string_view s)
{
    return static_cast<int32_t>(s.size());
}

// The first n code units of s (none for n <= 0, all for n beyond).
std::u16string_view Head(std::u16string_view s, int32_t n)
{
    return s.substr(0, static_cast<size_t>(std::clamp(n, 0, Length(s))));
}

// s from column n on (all for n <= 0, none for n beyond).
std::u16string_view TailFrom(std::u16string_view s, int32_t n)
{
    return s.substr(static_cast<size_t>(std::clamp(n, 0, Length(s))));
}

bool EndsWithCR(std::u16string_view s)
{
    return !s.empty() && s.back() == kCR;
}

} // namespace

bool IsWordSeparator(char16_t ch)
{
    // LF, CR, blank and the punctuation that ends a word; TAB, comma, colon,
    // underscore and the like belong to words.
    constexpr std::u16string_view kSeparators = u"\n\r !\"'()*+-./;<=>?[\\]{|}";
    return kSeparators.find(ch) != std::u16string_view::npos;
}

void TEditChars::AfterConstruction()
{
    TObject::AfterConstruction();
    Lines = New<TUnicodeStringList>();
    // The empty line behind a final line break has to be kept: the break is stored as the CR of
    // the line before it, and the last line gets no CR.
    Lines->SetKeepTrailingEmptyLine(true);
    Lines->Add(UnicodeString());
}

void TEditChars::BeforeDestruction()
{
    Lines.reset();
    TObject::BeforeDestruction();
}

void TEditChars::SetText(std::u16string_view s)
{
    Lines->SetText(s);
    // Every line but the last is followed by a hard break.
    for (int32_t i = 0; i + 1 < Lines->Count(); ++i)
        Lines->Put(i, Lines->Get(i) + kCR);
}

UnicodeString TEditChars::GetText() const
{
    UnicodeString result;
    for (int32_t i = 0; i < Lines->Count(); ++i) {
        const UnicodeString& line = Lines->Get(i);
        result += line;
        // Only lines with a CR get an LF; a soft-wrapped line runs straight into the next, so
        // wrapping does not alter the text.
        if (::EndsWithCR(line))
            result += kLF;
    }
    return result;
}

int32_t TEditChars::GetTextLength() const
{
    // Builds the whole text to measure it, so the cost grows with the text. A hard break counts as
    // two units: the lines "ab" plus CR and "c" give 5.
    return Length(GetText());
}

int32_t TEditChars::GetLineCount() const
{
    return Lines->Count();
}

UnicodeString TEditChars::GetRawLine(int32_t i) const
{
    if (i < 0 || i >= Lines->Count())
        return UnicodeString();
    return Lines->Get(i);
}

bool TEditChars::GetLine(int32_t i, UnicodeString& line, bool masked) const
{
    line.clear();
    if (i < 0 || i >= Lines->Count())
        return false;
    const UnicodeString& raw = Lines->Get(i);
    const bool hasBreak = ::EndsWithCR(raw);
    line = raw.substr(0, raw.size() - (hasBreak ? 1 : 0));
    // One star per code unit keeps columns in the masked line equal to columns in the stored one;
    // a surrogate pair shows two stars.
    if (masked)
        std::fill(line.begin(), line.end(), u'*');
    return hasBreak;
}

void TEditChars::PutLine(int32_t i, const UnicodeString& s)
{
    Lines->Put(i, s);
}

void TEditChars::InsertLine(int32_t i, const UnicodeString& s)
{
    Lines->InsertObject(i, s, nullptr);
}

void TEditChars::DeleteLine(int32_t i)
{
    Lines->Delete(i);
}

int32_t TEditChars::LineLength(int32_t i) const
{
    return Length(GetRawLine(i));
}

bool TEditChars::EndsWithCR(int32_t i) const
{
    return ::EndsWithCR(GetRawLine(i));
}

void TEditChars::InsertText(TEditPos& p, std::u16string_view text)
{
    if (text.empty())
        return;
    // The control keeps one line at all times; a buffer left empty by
    // SetText gets it back here rather than failing.
    if (Lines->Count() == 0)
        Lines->Add(UnicodeString());
    p.Y = std::clamp(p.Y, 0, Lines->Count() - 1);
    // These are copies because the line is overwritten below while its two parts are still needed.
    const UnicodeString line = Lines->Get(p.Y);
    const UnicodeString head(Head(line, p.X));
    const UnicodeString tail(TailFrom(line, p.X));

    auto pieces = New<TUnicodeStringList>();
    pieces->SetText(text);
    // Text ending in CR LF needs an empty last piece: "ab" with a break gives "ab" and "", so the
    // tail moves to a line of its own.
    if (text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n")
        pieces->Add(UnicodeString());

    const int32_t n = pieces->Count();
    // Without a break the text goes into the line as it is, and the tail brings along the line's
    // CR if it had one.
    if (n < 2) {
        Lines->Put(p.Y, head + UnicodeString(text) + tail);
        p.X += Length(text);
        return;
    }
    // The first piece closes the old line and the last takes its tail. Inserting "A", a break and
    // "B" at column 2 of "hello" gives "heA" plus CR and "Bllo", with p at column 1 of the second
    // line.
    Lines->Put(p.Y, head + pieces->Get(0) + kCR);
    for (int32_t i = 1; i < n - 1; ++i)
        Lines->InsertObject(p.Y + i, pieces->Get(i) + kCR, nullptr);
    const UnicodeString& last = pieces->Get(n - 1);
    Lines->InsertObject(p.Y + n - 1, last + tail, nullptr);
    // Set last, because the inserts above count from the old p.Y.
    p = TEditPos{Length(last), p.Y + n - 1};
}

void TEditChars::DeleteRange(TEditPos a, TEditPos b)
{
    const int32_t count = Lines->Count();
    // A range that ends at a line start ends behind the previous line's CR.
    if (b.X == 0 && b.Y > 0) {
        // Both ends lie at the same line start here, so a moves along with b to keep it from
        // ending up behind b.
        if (a.Y == b.Y)
            a = TEditPos{LineLength(a.Y - 1), a.Y - 1};
        b.Y = std::min(b.Y - 1, count - 1);
        if (b.Y < 0)
            return;
        b.X = LineLength(b.Y);
    }
    if (b.Y >= count)
        b = TEditPos{LineLength(count - 1), count - 1};
    // Reached with a negative line when the buffer has no lines, since the clamp above then yields
    // -1.
    if (b.Y < 0)
        return;
    if (a.Y < 0)
        a = TEditPos{0, 0};
    if (a.Y >= count)
        return;

    // Joins what precedes a with what follows b. This must happen before any line is deleted, as
    // line b.Y is still read here.
    Lines->Put(a.Y,
               UnicodeString(Head(Lines->Get(a.Y), a.X)) + UnicodeString(TailFrom(Lines->Get(b.Y), b.X)));
    if (a.Y < b.Y) {
        Lines->Delete(b.Y);
        // Deletes from the bottom up so that the indexes of the lines still to go stay valid.
        for (int32_t i = b.Y - 1; i > a.Y; --i)
            Lines->Delete(i);
    }
    // A line left without its break takes up the next one.
    if (a.Y < Lines->Count() - 1 && !EndsWithCR(a.Y)) {
        Lines->Put(a.Y, Lines->Get(a.Y) + Lines->Get(a.Y + 1));
        Lines->Delete(a.Y + 1);
    }
    // An empty line without a CR in front of another line stands for no text, so it is removed.
    if (a.Y < Lines->Count() - 1 && Lines->Get(a.Y).empty())
        Lines->Delete(a.Y);
}

UnicodeString TEditChars::GetRange(TEditPos a, TEditPos b) const
{
    const int32_t first = std::max(a.Y, 0);
    const int32_t startColumn = std::max(a.X, 0);
    const int32_t last = std::min(b.Y, Lines->Count() - 1);
    if (last < first)
        return UnicodeString();

    const UnicodeString& lastLine = Lines->Get(last);
    // NextCharIndex counts from 1, so endColumn names the unit just before the end. For a pair in
    // columns 0 and 1 and an end at column 1 it answers 3, and the end moves to 2 to take in the
    // whole pair.
    int32_t endColumn = b.X;
    // Never end between the two halves of a surrogate pair.
    if (endColumn > 0 && NextCharIndex(lastLine, endColumn) == endColumn + 2)
        ++endColumn;

    UnicodeString raw;
    if (first == last) {
        if (endColumn > startColumn)
            raw = Head(TailFrom(lastLine, startColumn), endColumn - startColumn);
    } else {
        raw = TailFrom(Lines->Get(first), startColumn);
        for (int32_t i = first + 1; i < last; ++i)
            raw += Lines->Get(i);
        raw += Head(lastLine, endColumn);
    }

    UnicodeString result;
    result.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        result += raw[i];
        // Stored breaks are a bare CR, so each gets its LF here, also when the range ends right
        // behind the CR.
        if (raw[i] == kCR && (i + 1 == raw.size() || raw[i + 1] != kLF))
            result += kLF;
    }
    return result;
}

char16_t TEditChars::CharBefore(TEditPos p) const
{
    const bool outside = p.X < 0 || p.Y < 0 || IsAtStart(p) || p.Y >= Lines->Count() || p.X > LineLength(p.Y);
    if (!outside) {
        if (p.X > 0)
            return Lines->Get(p.Y)[static_cast<size_t>(p.X - 1)];
        // At column 0 the unit before is the last one of the previous line: its CR after a hard
        // break, or its last character after a soft wrap.
        const UnicodeString& previous = Lines->Get(p.Y - 1);
        if (!previous.empty())
            return previous.back();
    }
    throw Exception(ClassName() + " given Pos is out of bounds");
}

TEditPos TEditChars::NextPos(TEditPos p) const
{
    if (p.Y < 0)
        return TEditPos{0, 0};
    const int32_t lastLine = Lines->Count() - 1;
    if (p.Y <= lastLine) {
        const UnicodeString& s = Lines->Get(p.Y);
        const int32_t n = Length(s);
        // Column p.X is index p.X + 1 here, and the answer is the index behind that character. In
        // "ab" plus CR, column 1 gives 3 and so column 2; column 2 gives 4, beyond the CR, and the
        // move goes on to the next line. A line without a CR also allows the column behind its
        // last character.
        const int32_t behind = NextCharIndex(s, p.X + 1);
        if (behind <= n || (behind == n + 1 && !::EndsWithCR(s)))
            return TEditPos{behind - 1, p.Y};
        if (p.Y < lastLine)
            // The end of a soft-wrapped line is column 0 of the next one.
            return TEditPos{::EndsWithCR(s) ? 0 : 1, p.Y + 1};
    }
    // Nothing lies further right, so the move stops at the end of the text.
    return TEditPos{LineLength(lastLine), lastLine};
}

TEditPos TEditChars::PrevPos(TEditPos p) const
{
    if (p.Y < 0)
        return TEditPos{0, 0};
    if (p.X > 0)
        return TEditPos{PrevCharIndex(GetRawLine(p.Y), p.X + 1) - 1, p.Y};
    if (p.Y == 0)
        return TEditPos{0, 0};
    // Steps over the CR of the line before: from the start of the line after "ab" plus CR, the
    // answer is column 2, in front of the CR.
    return TEditPos{LineLength(p.Y - 1) - 1, p.Y - 1};
}

TEditPos TEditChars::WordLeft(TEditPos p) const
{
    if (p.X <= 0 && p.Y <= 0)
        return p;
    p = PrevPos(p);
    // CharBefore raises at the start of the text, so IsAtStart has to be tested first in both
    // loops.
    while (!IsAtStart(p) && IsWordSeparator(CharBefore(p)))
        p = PrevPos(p);
    while (!IsAtStart(p) && !IsWordSeparator(CharBefore(p)))
        p = PrevPos(p);
    return p;
}

TEditPos TEditChars::WordRight(TEditPos p) const
{
    if (IsAtEnd(p))
        return p;
    // Moves at least once and stops behind the first separator. In "foo bar" from column 0 that is
    // column 4; the next loop runs on to 5, behind the "b", and the step back answers 4, the start
    // of "bar".
    do
        p = NextPos(p);
    while (!IsAtEnd(p) && !IsWordSeparator(CharBefore(p)));
    while (!IsAtEnd(p) && IsWordSeparator(CharBefore(p)))
        p = NextPos(p);
    if (!IsAtEnd(p))
        p = PrevPos(p);
    return p;
}

bool TEditChars::IsAtEnd(TEditPos p) const
{
    const int32_t count = Lines->Count();
    // Also true for a buffer without lines, which keeps the loops of WordRight from running there.
    if (p.Y >= count)
        return true;
    return p.Y == count - 1 && p.X >= LineLength(p.Y);
}

void TEditUndoRecord::RecordInsertion(TEditPos at, TEditPos start, TEditPos end)
{
    // Typing on from where the last insertion ended keeps the old start: units typed at columns 5
    // and 6 form one run from 5 to 7. A caret elsewhere, or a deletion in between, starts a new
    // run.
    if (IsDeletion || at != Anchor)
        InsertStart = start;
    Anchor = end;
    InsertEnd = end;
    IsDeletion = false;
}

void TEditUndoRecord::RecordDeletion(TEditPos a, TEditPos b, const UnicodeString& text)
{
    // The new range joins the run when it touches the place of the last deletion: b meets it when
    // deleting backwards, a when deleting forwards.
    if (IsDeletion && (a == Anchor || b == Anchor)) {
        const bool backwards = a.Y < Anchor.Y || (a.Y == Anchor.Y && a.X < Anchor.X);
        // Keeps the pieces in text order. Deleting "c" and then the "b" before it gives "bc",
        // while deleting forwards adds the new text at the end.
        DeletedText = backwards ? text + DeletedText : DeletedText + text;
    } else {
        DeletedText = text;
    }
    // Set after the comparison above, which needs the place of the previous deletion.
    Anchor = a;
    DeletePos = a;
    IsDeletion = true;
}
