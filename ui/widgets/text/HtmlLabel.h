// THtmlLabel: rich text in the label markup (see HtmlMarkup.h) wrapped into
// rows inside the label's bounds: styled runs, links with their titles as
// hints, boxed runs, copy-to-clipboard runs, line breaks and embedded
// elements, optionally scrolled by a vertical scroll bar the owner attaches.
//
// The rows are a cache: a new markup, bounds, scale or skin clears them and
// the next size query, hit test or paint lays them out again.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/text/HtmlMarkup.h"
#include "ui/widgets/text/Label.h"

#include <cstdint>
#include <vector>

class TDrawingFont;
class THtmlLabelSkin;
class TImage;
class TScrollBar;

// Answers True when it handled the link (the label then opens nothing).
using TLinkClickEvent = TMethodPtr<bool(TObject* Sender, const UnicodeString& Href)>;

// HTML label auto-size modes.
constexpr int32_t kHtmlAutoSizeNone = 0;
constexpr int32_t kHtmlAutoSizeWidth = 1;
constexpr int32_t kHtmlAutoSizeHeight = 2;

// One placed piece of an item in a row.
struct THtmlFragment
{
    int32_t Width = 0;
    // Down from the row's top, so that all fragments share one baseline.
    int32_t Offset = 0;
    UnicodeString Text;
    // Single-line mode: the text did not fit.
    bool Cut = false;
    int32_t Height = 0;
    // From the top to the baseline (an element's height).
    int32_t Ascent = 0;
};

struct THtmlRow
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    // The item of the first fragment; the others follow one item each.
    int32_t FirstItem = 0;
    std::vector<THtmlFragment> Fragments;
};

class THtmlLabel : public TBaseLabel
{
    QS_CLASS(THtmlLabel, TBaseLabel)
    using TBaseLabel::TBaseLabel;
    ~THtmlLabel() override;

    // The markup as set.
    UnicodeString Markup;
    THtmlItemList Items;
    // Elements named by externalelem items by index, in attach order. They
    // are the label's children, so they are freed with it.
    std::vector<TVisualElement*> EmbeddedElements;
    // The layout; empty means to be computed.
    std::vector<THtmlRow> Rows;
    int32_t HoveredItem = -1;
    TLinkClickEvent OnLinkClick;
    TNotifyEvent OnAfterLinkClick;
    bool LenientEntities = false;
    int32_t AutoSizeMode = kHtmlAutoSizeNone;
    // Vertical scroll position in pixels.
    int32_t ScrollOffset = 0;
    // Attached by the owner; not owned.
    TScrollBar* ScrollBar = nullptr;
    // The one-item copy menu while it is open; freed by its item's action,
    // by the next copy menu and with the label.
    TOwned<TPopupMenu> CopyMenu;
    // What the copy menu puts on the clipboard.
    UnicodeString CopyText;
    // The cursor GetCursor answers, updated by the hit test.
    TCursor HitCursor = crDefault;

    // Opens the item's link unless OnLinkClick handled it, then raises
    // OnAfterLinkClick.
    virtual void LinkClicked(int32_t item);

    void SetMarkup(const UnicodeString& markup);
    // Makes the element the label's child and the next embedded element;
    // it is hidden until a row shows it.
    void AttachEmbeddedElement(TVisualElement* element);
    // The size of the first lines rows (all rows when lines <= 0) in pixels.
    TPoint GetTextSize(int32_t lines);
    // GetTextSize(0) in 96-dpi units.
    TPointD GetContentSize();
    // The item under a form point, -1 for none.
    int32_t GetItemAt(const TPoint& point);
    // Lays the rows out when they are empty.
    void EnsureLayout();
    // The run of copy items around item joined, with CR LF after line
    // breaks.
    UnicodeString GetCopyBlockText(int32_t item);
    // Offers the copy menu for the copy run around item at the form point;
    // False when the run holds no text.
    bool PopupCopyMenu(int32_t item, const TPoint& point);
    // The copy menu's action: CopyText to the clipboard, then the menu goes.
    void CopyMenuClick(TMenuItem* item);
    // The font an item is drawn with; nil without one.
    TDrawingFont* GetItemFont(const TSimpleHtmlItem& item);
    THtmlLabelSkin* HtmlSkin();

    void AfterConstruction() override;
    void BeforeDestruction() override;
    void ChangeScale(int32_t oldDpi) override;
    void Draw() override;
    void HoverChanged() override;
    void SkinChanged() override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    TSkinClass GetSkinClass() override;
    UnicodeString GetHint() override;
    bool HitTest(const TPoint& point) override;
    bool ContainsPoint(const TPoint& point) override;
    void SetBounds(const TRect& rect) override;
    bool HasHint() override;
    TCursor GetCursor() override;
    void SetText(const UnicodeString& text) override;
    UnicodeString GetText() override { return Markup; }
    UnicodeString GetDisplayText() override;

protected:
    // Draws one text fragment; the paint pass calls it for every visible one.
    virtual void DrawFragmentText(TDrawingFont* font, const TRect& rect, TBGRAColor colour,
                                  const UnicodeString& text, TTextDrawFormat format);

private:
    friend class THtmlRowBuilder;
    void ApplyAutoSize();
    void Layout();
    void BuildRows(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void ValidateEmbeddedElements();
    void UpdateScrollBar(bool needed);
    void ScrollBarChanged(TObject* sender);
    bool IsScrollBarInUse();
    const TSimpleHtmlItem* ItemAt(int32_t index) const;
    // The item under the pointer's position in the form.
    int32_t ItemUnderPointer();
    void DrawRow(TImage* buffer, THtmlRow& row, const THtmlRow* nextRow);
};
