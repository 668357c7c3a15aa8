/*
 * Carries out the edit's changes of state: replacing and inserting text, holding it to a length
 * limit, placing the caret and selection, and testing whether a point hits the control. InsertText
 * and DeleteRange respect ReadOnly and record undo, while SetText replaces everything without
 * either. InsertText and SetText finish in DoChange, which requests a rewrap and notifies the
 * owner; DeleteRange does not notify by itself. InsertText answers the position behind the new
 * text and leaves placing the caret there to its caller. The selection keeps its two ends in the
 * order they were made, so code that needs text order asks GetSelStart and GetSelEnd.
 */
#include "ui/widgets/text/Edit.h"

#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"

#include <algorithm>

namespace {

// The caret is repainted at most this often.
constexpr int64_t kCaretFrameMs = 50;

// True when a is before b (line first, then column).
bool PosBefore(TEditPos a, TEditPos b)
{
    return a.Y < b.Y || (a.Y == b.Y && a.X < b.X);
}

// Stored length of line i, CR included.
int32_t StoredLength(const TEditChars& chars, int32_t i)
{
    return static_cast<int32_t>(chars.GetRawLine(i).size());
}

} // namespace

uint8_t GetCaretAlpha()
{
    // Half the milliseconds within a 1024 ms cycle gives 0 to 511, and the fold below turns the
    // second half into a descent.
    int32_t a = static_cast<int32_t>((ProcessClockMs() % 1024) / 2);
    if (a >= 256)
        a = 512 - a;
    // Scaling by 4/3 and capping produces the opaque stretch: at 384 ms a is 192 and 192 + 64 =
    // 256 is capped to 255; at 640 ms a is 512 - 320 = 192 again, and after that the caret fades.
    const int32_t opacity = a + a / 3;
    return static_cast<uint8_t>(opacity > 255 ? 255 : opacity);
}

// ---------------------------------------------------------------- life cycle

void TCustomEdit::AfterConstruction()
{
    TDialogControl::AfterConstruction();
    CaretBitmap = New<TImage>(0, 0, Utf8ToStr(ClassName()), 0);
    Chars = New<TEditChars>();
}

void TCustomEdit::BeforeDestruction()
{
    // The owned parts go before the base class's own teardown, so no method that uses Chars may be
    // called from here on.
    Chars.reset();
    BackgroundImage.reset();
    CaretBitmap.reset();
    ContextMenu.reset();
    TDialogControl::BeforeDestruction();
}

TSkinClass TCustomEdit::GetSkinClass()
{
    return TSkinClass::Of<TEditSkin>();
}

TEditSkin* TCustomEdit::EditSkin()
{
    return dynamic_cast<TEditSkin*>(Skin);
}

TDrawingFont* TCustomEdit::GetFont()
{
    TEditSkin* skin = EditSkin();
    // Null without a skin or an owner form; LineHeight then answers 0, so callers must expect
    // both.
    return skin && OwnerForm ? OwnerForm->GetScaledFont(skin->Font) : nullptr;
}

int32_t TCustomEdit::LineHeight()
{
    TDrawingFont* font = GetFont();
    return font ? font->LineHeight() : 0;
}

TIntf<IElementAutomation> TCustomEdit::GetAutomation()
{
    TIntf<TCustomEditAutomation> automation = NewIntf<TCustomEditAutomation>(this);
    return TIntf<IElementAutomation>(static_cast<IElementAutomation*>(automation.Get()));
}

// ---------------------------------------------------------------- settings answered

bool TCustomEdit::ShowsCaret()
{
    // Follows AllowsTextActions, so an override that forbids text actions also hides the caret,
    // its repainting in Tick and the I-beam cursor.
    return AllowsTextActions();
}

bool TCustomEdit::CanScrollHorizontally()
{
    return true;
}

bool TCustomEdit::AllowsTextActions()
{
    return true;
}

bool TCustomEdit::IsMultiLine()
{
    return false;
}

TImage* TCustomEdit::GetTargetImage()
{
    return Host() ? Host()->GetBuffer() : nullptr;
}

TPoint TCustomEdit::GetBackgroundOrigin()
{
    return GetPosition();
}

bool TCustomEdit::UnmirrorsWhenFocused()
{
    return true;
}

bool TCustomEdit::DrawsUnmirrored()
{
    return Host() && Host()->GetRightToLeft() && IsMirrored() && IsFocused() && ShowsCaret() &&
           UnmirrorsWhenFocused();
}

// ---------------------------------------------------------------- text

UnicodeString TCustomEdit::GetText() const
{
    return Chars->GetText();
}

UnicodeString TCustomEdit::GetLine(int32_t index)
{
    UnicodeString line;
    // Masking touches only the copy handed out; the stored text keeps its characters.
    Chars->GetLine(index, line, PasswordMode);
    return line;
}

TEditPos TCustomEdit::GetSelStart() const
{
    // A selection extended backwards has SelTo before SelFrom, so the two ends are ordered here.
    return PosBefore(SelTo, SelFrom) ? SelTo : SelFrom;
}

TEditPos TCustomEdit::GetSelEnd() const
{
    return PosBefore(SelTo, SelFrom) ? SelFrom : SelTo;
}

UnicodeString TCustomEdit::GetSelectedText() const
{
    if (!HasSelection())
        return UnicodeString();
    return Chars->GetRange(GetSelStart(), GetSelEnd());
}

int32_t TCustomEdit::EffectiveMaxLength()
{
    if (IsMultiLine())
        return MaxLength;
    // A single-line edit therefore has a limit at all times, even with MaxLength 0; a multi-line
    // edit with 0 has none.
    return MaxLength > 0 ? std::min(MaxLength, kSingleLineMaxLength) : kSingleLineMaxLength;
}

TEditPos TCustomEdit::InsertText(const UnicodeString& text)
{
    if (ReadOnly)
        return CaretPos;
    const bool multiLine = IsMultiLine();
    UnicodeString t;
    t.reserve(text.size());
    // Control characters below 32, TAB included, are dropped; only a multi-line edit lets CR and
    // LF through.
    for (char16_t ch : text)
        if (ch >= 32 || (multiLine && (ch == u'\r' || ch == u'\n')))
            t.push_back(ch);
    // The filter runs after the control characters are gone and before the length cut, so text it
    // adds is not filtered again but still counts against the limit.
    if (OnFilterText)
        OnFilterText(this, t);
    if (HasSelection()) {
        // The caret must leave the selection before the text under it is deleted; the insertion
        // below then starts where the selection began.
        CaretPos = GetSelStart();
        CaretMoved = true;
        DeleteRange(GetSelStart(), GetSelEnd());
        SelFrom = SelTo = kNoEditPos;
    }
    TEditPos p = CaretPos;
    const int32_t maxLength = EffectiveMaxLength();
    if (maxLength > 0) {
        // Measured after the selection is deleted, so replaced text frees its room. With a limit
        // of 10 and 8 units stored, room is 2 and "abc" is cut to "ab". Room is negative when
        // SetText stored more than the limit, and then nothing is inserted.
        const int64_t room = static_cast<int64_t>(maxLength) - Chars->GetTextLength();
        if (static_cast<int64_t>(t.size()) > room) {
            t.resize(room > 0 ? static_cast<size_t>(room) : 0);
            // Never leave half of a surrogate pair behind.
            if (!t.empty() && t.back() >= 0xD800 && t.back() <= 0xDBFF)
                t.pop_back();
            if (!t.empty() && t.back() == u'\r')
                t.push_back(u'\n');
        }
    }
    if (!t.empty()) {
        // Moves p behind the inserted text while CaretPos stays, which gives the undo record both
        // ends of the insertion.
        Chars->InsertText(p, t);
        Undo.RecordInsertion(CaretPos, CaretPos, p);
    }
    DoChange(true);
    return p;
}

void TCustomEdit::DeleteRange(TEditPos a, TEditPos b)
{
    if (ReadOnly)
        return;
    // The text has to be read for the undo record before it is deleted.
    Undo.RecordDeletion(a, b, Chars->GetRange(a, b));
    Chars->DeleteRange(a, b);
}

void TCustomEdit::SetText(const UnicodeString& text)
{
    Chars->SetText(text);
    // An empty text leaves the buffer without lines; one empty line is put back so that the caret
    // has a line to stand in.
    if (Chars->GetLineCount() == 0)
        Chars->InsertLine(0, UnicodeString());
    SelFrom = SelTo = kNoEditPos;
    ScrollX = 0;
    const int32_t last = Chars->GetLineCount() - 1;
    SetCaretPos(TEditPos{StoredLength(*Chars, last), last}, false);
    DoChange(false);
}

void TCustomEdit::DoChange(bool userChange)
{
    NeedsRewrap = true;
    HideAdvice();
    // Changes made by the program stay silent when NotifyUserChangesOnly is set; user changes are
    // reported either way.
    if (OnChange && (userChange || !NotifyUserChangesOnly))
        OnChange(this);
}

void TCustomEdit::ChangeScale(int32_t oldDpi)
{
    TDialogControl::ChangeScale(oldDpi);
    NeedsRewrap = true;
    HideAdvice();
}

// ---------------------------------------------------------------- caret and selection

void TCustomEdit::SetCaretPos(TEditPos p, bool extend)
{
    const int32_t lines = Chars->GetLineCount();
    p.Y = std::clamp(p.Y, 0, lines > 0 ? lines - 1 : 0);
    // Runs after Y is clamped because the limit is the length of that line. In an empty buffer the
    // length is 0, which also keeps CharBefore from being called.
    p.X = std::clamp(p.X, 0, StoredLength(*Chars, p.Y));
    // The caret may not stand behind a line's CR: in the stored line "ab" plus CR, column 3
    // becomes column 2.
    if (p.X > 0 && Chars->CharBefore(p) == u'\r')
        p = Chars->PrevPos(p);
    if (extend && !MouseSelecting) {
        if (!KeySelecting) {
            // The first extending move anchors the selection at the old caret, so this must come
            // before CaretPos is changed. Later moves shift only SelTo until a move without extend
            // ends the run.
            SelFrom = CaretPos;
            KeySelecting = true;
        }
        SelTo = p;
    } else {
        KeySelecting = false;
        // During a mouse selection both ends are left as they are, and only the caret moves.
        if (!MouseSelecting)
            SelFrom = SelTo = kNoEditPos;
    }
    CaretPos = p;
    CaretMoved = true;
    Invalidate();
}

void TCustomEdit::ResetSelection()
{
    SelFrom = SelTo = kNoEditPos;
    KeySelecting = false;
    CaretMoved = true;
    Invalidate();
}

// ---------------------------------------------------------------- focus, hover, cursor, tick

void TCustomEdit::FocusChanged()
{
    TDialogControl::FocusChanged();
    if (Host() && Host()->GetFocusedElement() == this && !IsMultiLine() && !KeepCaretPosition)
        SelectAll();
}

void TCustomEdit::HoverChanged()
{
    TDialogControl::HoverChanged();
    Invalidate();
}

TCursor TCustomEdit::GetCursor()
{
    if (ShowsCaret() && Host() && Host()->GetFocusedElement() == this)
        return crIBeam;
    return TDialogControl::GetCursor();
}

void TCustomEdit::Tick()
{
    if (!IsFocused() || !IsShowing() || !ShowsCaret())
        return;
    // Keeps the fade moving without a repaint on every tick: after a paint at 1000 ms, a tick at
    // 1040 does nothing and one at 1050 repaints. A LastPaintTime of 0 repaints at once.
    if (LastPaintTime == 0 || ProcessClockMs() - LastPaintTime >= kCaretFrameMs)
        Invalidate();
}

void TCustomEdit::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (VScrollBar)
        VScrollBar->MouseWheel(point, horizontal, delta);
    else
        TDialogControl::MouseWheel(point, horizontal, delta);
}

bool TCustomEdit::ContainsPoint(const TPoint& point)
{
    if (!BackgroundImage)
        return TDialogControl::ContainsPoint(point);
    int32_t left = Bounds.Left;
    // In a mirrored form the left edge is counted from the other side: with a form width of 400
    // and Right 299, it is 400 - 299 - 1 = 100.
    if (Host() && Host()->GetRightToLeft() && IsMirrored())
        left = Host()->GetFormWidth() - Bounds.Right - 1;
    const int32_t x = point.X - left;
    const int32_t y = point.Y - Bounds.Top;
    if (x < 0 || y < 0 || x >= BackgroundImage->Width() || y >= BackgroundImage->Height())
        return false;
    TEditSkin* skin = EditSkin();
    const int32_t threshold = skin ? skin->HitAlphaThreshold : 0;
    // The top byte of the pixel decides, so parts of the image below the threshold do not take the
    // mouse. With a threshold of 0, every point within the image hits.
    return static_cast<int32_t>(BackgroundImage->GetPixel(x, y) >> 24) >= threshold;
}

// ---------------------------------------------------------------- TEdit

void TEdit::FocusChanged()
{
    TCustomEdit::FocusChanged();
    // On losing focus the text returns to its start, and moving the caret without extending also
    // drops a keyboard selection.
    if (!IsMultiLine() && !(Host() && Host()->GetFocusedElement() == this))
        SetCaretPos(TEditPos{0, 0}, false);
}

TRect TEdit::GetBoundsRect()
{
    return GetTextAreaRect();
}

void TEdit::SetText(const UnicodeString& text)
{
    // The base version puts the caret at the end and calls OnChange before returning, so a handler
    // runs before the caret is moved to the start below.
    TCustomEdit::SetText(text);
    if (!KeepCaretPosition)
        SetCaretPos(TEditPos{0, 0}, false);
}
