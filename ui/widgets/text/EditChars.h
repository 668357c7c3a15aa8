// The text of one edit control as a list of lines, with all of the edit's
// text arithmetic (positions, moving by character and by word, inserting,
// deleting and extracting text), and the edit's single-level undo record.
//
// A stored line is its characters followed by one CR when a hard line break
// follows it; the last line never ends with a CR, and a line other than the
// last without a CR is soft-wrapped (the text goes on in the next line with
// no break). The buffer's text joins the stored lines with every line-final
// CR written as CR LF.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <string_view>

// A position in an edit's text: X is the column in UTF-16 code units within
// line Y. (0, 0) is the start of the text; (-1, -1) means no position.
struct TEditPos
{
    int32_t X = 0;
    int32_t Y = 0;

    friend bool operator==(const TEditPos&, const TEditPos&) = default;
};

// True for the characters that separate words: LF, CR, blank and the
// punctuation ! " ' ( ) * + - . / ; < = > ? [ \ ] { | }.
bool IsWordSeparator(char16_t ch);

class TEditChars : public TObject
{
    QS_CLASS(TEditChars, TObject)

    // Makes Lines with one empty line.
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Replaces all lines; every line but the last gets its CR. An empty text
    // leaves no line at all.
    void SetText(std::u16string_view s);
    // The whole text with CR LF line breaks.
    UnicodeString GetText() const;
    int32_t GetTextLength() const;
    int32_t GetLineCount() const;
    // Stored line i with its CR; empty outside the lines.
    UnicodeString GetRawLine(int32_t i) const;
    // Whether line i ends with a CR; `line` gets it without the CR (every
    // code unit "*" when masked). Outside the lines: false and empty.
    bool GetLine(int32_t i, UnicodeString& line, bool masked = false) const;
    // The list's own operations; a bad index raises the list's index error.
    void PutLine(int32_t i, const UnicodeString& s);
    void InsertLine(int32_t i, const UnicodeString& s);
    void DeleteLine(int32_t i);

    // Inserts text at p and moves p behind it.
    void InsertText(TEditPos& p, std::u16string_view text);
    // Deletes the text from a to b (a not behind b); positions are clamped.
    void DeleteRange(TEditPos a, TEditPos b);
    // The text from a to b, with CR LF line breaks.
    UnicodeString GetRange(TEditPos a, TEditPos b) const;
    // The code unit just before p; raises for (0, 0) and positions outside
    // the text.
    char16_t CharBefore(TEditPos p) const;
    // One character to the right or left (a surrogate pair is one).
    TEditPos NextPos(TEditPos p) const;
    TEditPos PrevPos(TEditPos p) const;
    // To the start of the previous or next word.
    TEditPos WordLeft(TEditPos p) const;
    TEditPos WordRight(TEditPos p) const;
    bool IsAtStart(TEditPos p) const { return p.X == 0 && p.Y == 0; }
    // At or behind the end of the text.
    bool IsAtEnd(TEditPos p) const;

    TOwned<TUnicodeStringList> Lines;

private:
    // Stored length of line i (with its CR).
    int32_t LineLength(int32_t i) const;
    bool EndsWithCR(int32_t i) const;
};

// The edit's single level of undo: the last run of insertions or the last
// run of deletions.
struct TEditUndoRecord
{
    // Where the last recorded insertion ended, or where the last recorded
    // deletion started.
    TEditPos Anchor;
    bool IsDeletion = false;
    TEditPos InsertStart;
    TEditPos InsertEnd;
    TEditPos DeletePos;
    // The deleted text, with CR LF line breaks.
    UnicodeString DeletedText;

    // An insertion from start to end was made with the caret at `at`;
    // consecutive typing forms one run.
    void RecordInsertion(TEditPos at, TEditPos start, TEditPos end);
    // The range a to b holding text was deleted; deletions next to the last
    // one join it, backwards or forwards.
    void RecordDeletion(TEditPos a, TEditPos b, const UnicodeString& text);
};
