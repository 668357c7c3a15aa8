// TCustomEdit: the toolkit's skinned single-line text edit (a multi-line
// mode exists in the class but no edit kind switches it on). It keeps its
// text in a TEditChars, has a caret, a selection, a placeholder and a faded
// side text, password masking, a length limit, a read-only mode and one
// level of undo. TEdit is the edit that forms create.
//
// Text operations live in Edit.cpp, painting and geometry in EditPaint.cpp,
// keys, mouse, clipboard and undo in EditInput.cpp.
#pragma once

#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/dialogs/DialogControl.h"
#include "ui/widgets/text/EditChars.h"
#include "ui/widgets/text/EditLineMeasure.h"
#include "ui/widgets/text/EditWrap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TDrawingFont;
class TEditSkin;
class TMenuItem;
class TScrollBar;
class TCustomEdit;

// The longest text user input (typing, pasting) gives a single-line edit
// when MaxLength allows more or is 0: a pasted file of megabytes is cut here
// instead of freezing every paint and caret move.
constexpr int32_t kSingleLineMaxLength = 262144;

// Called with the edit and the text about to be inserted; may change it.
using TEditFilterTextProc = void (*)(TCustomEdit* edit, UnicodeString& text);

// No position.
inline constexpr TEditPos kNoEditPos{-1, -1};

// The caret's opacity (0..255) at the application clock: it fades in over
// the first 384 ms of every 1024 ms, stays opaque and fades out again.
uint8_t GetCaretAlpha();

class TCustomEdit : public TDialogControl
{
    QS_CLASS(TCustomEdit, TDialogControl)

    using TDialogControl::TDialogControl;

    // Fields.
    TOwned<TEditChars> Chars;
    TEditUndoRecord Undo;
    TEditPos CaretPos;
    // Where the selection began and where it extends to; both kNoEditPos
    // without a selection.
    TEditPos SelFrom = kNoEditPos;
    TEditPos SelTo = kNoEditPos;
    // The vertical bar of a multi-line edit (not owned: a child), or nil.
    TScrollBar* VScrollBar = nullptr;
    // The skin image BackgroundImage was last built from (not owned).
    TImage* BackgroundSource = nullptr;
    TOwned<TImage> BackgroundImage;
    TOwned<TImage> CaretBitmap;
    bool NeedsRewrap = false;
    int32_t ScrollY = 0;
    // Horizontal offset of the text, 0 or negative.
    int32_t ScrollX = 0;
    // Pixel x of the caret in its line, computed by Draw.
    int32_t CaretX = 0;
    bool CaretMoved = false;
    bool MouseSelecting = false;
    bool KeySelecting = false;
    TNotifyEvent OnChange;
    TEditFilterTextProc OnFilterText = nullptr;
    // Above 0: user input may not make the text longer than this. A
    // single-line edit also stops at kSingleLineMaxLength.
    int32_t MaxLength = 0;
    bool PasswordMode = false;
    // The last context menu (owned).
    TOwned<TObject> ContextMenu;
    UnicodeString Placeholder;
    bool HidePlaceholderOnFocus = false;
    UnicodeString SideText;
    bool ReadOnly = false;
    int64_t LastPaintTime = 0;
    TNotifyEvent OnEnter;
    bool NotifyUserChangesOnly = false;
    bool NoMouseSelection = false;
    bool DrawingUnmirrored = false;
    bool KeepCaretPosition = false;

    // Virtual operations.
    virtual bool ShowsCaret();
    virtual void PopupContextMenu(const TPoint& point);
    virtual bool CanScrollHorizontally();
    virtual TRect GetTextAreaRect();
    virtual void DeleteRange(TEditPos a, TEditPos b);
    virtual bool AllowsTextActions();
    virtual void SetText(const UnicodeString& text);
    // Inserts at the caret, replacing the selection, cut to what
    // EffectiveMaxLength leaves room for; answers where the caret belongs
    // (the caret itself does not move).
    virtual TEditPos InsertText(const UnicodeString& text);
    // The length limit of user input: MaxLength, and for a single-line edit
    // at most kSingleLineMaxLength.
    int32_t EffectiveMaxLength();
    virtual void DoChange(bool userChange);
    virtual bool IsMultiLine();
    virtual TImage* GetTargetImage();
    virtual TPoint GetBackgroundOrigin();
    virtual void ResetSelection();
    // The line without its CR, one "*" per code unit in password mode.
    virtual UnicodeString GetLine(int32_t index);
    virtual TTextDrawFormat GetPlaceholderFormat();
    virtual bool UnmirrorsWhenFocused();
    virtual bool DrawsUnmirrored();
    virtual void SetCaretPos(TEditPos p, bool extend);
    virtual TEditPos PosFromPoint(const TPoint& point);

    // Overrides.
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void ChangeScale(int32_t oldDpi) override;
    void Draw() override;
    void FocusChanged() override;
    void HoverChanged() override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool KeyDown(TKeyCommand command) override;
    void KeyChar(char16_t character) override;
    void Tick() override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    bool ContainsPoint(const TPoint& point) override;
    TCursor GetCursor() override;

    // Text.
    UnicodeString GetText() const;
    bool HasSelection() const { return !(SelFrom == SelTo); }
    TEditPos GetSelStart() const;
    TEditPos GetSelEnd() const;
    UnicodeString GetSelectedText() const;

    // Commands (EditInput.cpp).
    void SelectAll();
    void SelectWord();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void DeleteSelectionItem();
    // Runs the edit command of a context menu row.
    void ContextMenuItemClick(TMenuItem* item);
    // Toggles the last change; answers where the caret goes.
    TEditPos UndoLast();

    // Multi-line mode (EditMultiLine.cpp): rewraps the lines to the text
    // area (clears NeedsRewrap; nothing more in a single-line edit).
    void Rewrap(const TRect& textArea);
    void ScrollCaretLineIntoView(const TRect& textArea);
    void UpdateScrollBar();
    void ScrollBarChanged(TObject* sender);

    // Geometry (EditPaint.cpp).
    int32_t CaretPixelX(TEditPos p);
    TPoint CaretToPixel(TEditPos p);
    // The column of s whose prefix width is nearest to x.
    int32_t ColumnAtX(const UnicodeString& s, int32_t x);
    TRect GetLineTextRect(const TRect& textRect, const UnicodeString& s);
    TPoint GetTextSize(int32_t limit);
    int32_t GetTextVerticalOffset();

    TEditSkin* EditSkin();
    TDrawingFont* GetFont();
    int32_t LineHeight();

protected:
    // The caret, selection and undo positions that follow a rewrap.
    void ForEachTrackedPos(const std::function<void(TEditPos&)>& shift);
    // Stores the paragraph text from line first, held in lines of the
    // lengths given (without its CR), as the pieces given; the tracked
    // positions follow.
    void RewrapParagraph(int32_t first, const std::vector<int32_t>& lengths,
                         const std::vector<int32_t>& pieces, const UnicodeString& text, bool hadCR);
    // Up, Down, PageUp and PageDown of a multi-line edit.
    std::optional<TEditPos> MultiLineKey(TKeyCommand command);

    void DrawSelectionPart(const TRect& area, TRect part, int32_t line);
    void DrawCaret();
    // The background step of Draw.
    void DrawBackground();
    void DrawLinesAndSelection(const TRect& area);
    void ScrollCaretIntoView(const TRect& area);
    // The width of the first units code units of s.
    int32_t MeasurePrefix(TDrawingFont* font, const UnicodeString& s, int32_t units);

    // Prefix widths of the line last measured.
    TEditLineMeasure LineMeasure;
    // The multi-line wrap's pieces of the paragraphs wrapped last.
    TEditWrap Wrap;
};

class TEdit : public TCustomEdit
{
    QS_CLASS(TEdit, TCustomEdit)

    using TCustomEdit::TCustomEdit;

    void FocusChanged() override;
    TRect GetBoundsRect() override;
    void SetText(const UnicodeString& text) override;
};

class TCustomEditAutomation : public TVisualElementAutomation
{
    QS_CLASS(TCustomEditAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
