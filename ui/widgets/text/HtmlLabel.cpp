/*
 * Keeps a label's markup parsed into Items and placed as Rows, and answers sizes, hits, hints and
 * clicks from them. SetMarkup parses; a change of markup, bounds, scale or skin empties Rows, and
 * Layout fills them only while they are empty. Rows lie in form coordinates without the scroll
 * offset, so GetItemAt adds it before looking a point up, and the cursor, hint, link and copy code
 * work from the item index it returns. UpdateScrollBar fits the bar and the offset to the new
 * rows.
 */
#include "ui/widgets/text/HtmlLabel.h"

#include "base/debug/BaseDebug.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/LinkCheck.h"

#include <algorithm>

namespace {

// Both auto-size modes first lay the text out in this extent.
constexpr int32_t kAutoSizeExtent = 16384;

} // namespace

THtmlLabel::~THtmlLabel() = default;

void THtmlLabel::AfterConstruction()
{
    LenientEntities = true;
    TBaseLabel::AfterConstruction();
}

void THtmlLabel::BeforeDestruction()
{
    // The bar belongs to the owner and may outlive the label.
    TScrollBar::Unbind(OwnerRoot(), ScrollBar, TNotifyEvent(this, &THtmlLabel::ScrollBarChanged), nullptr);
    ScrollBar = nullptr;
    CopyMenu.reset();
    TBaseLabel::BeforeDestruction();
    // The elements are children, freed with the label's tree.
    EmbeddedElements.clear();
    Rows.clear();
    Items.clear();
}

TSkinClass THtmlLabel::GetSkinClass()
{
    return TSkinClass::Of<THtmlLabelSkin>();
}

THtmlLabelSkin* THtmlLabel::HtmlSkin()
{
    // The cast is unchecked and relies on GetSkinClass naming this skin class; without a skin it
    // still gives nil.
    return static_cast<THtmlLabelSkin*>(Skin);
}

// ---------------------------------------------------------------- text

void THtmlLabel::SetMarkup(const UnicodeString& markup)
{
    if (markup == Markup)
        return;
    Markup = markup;
    ParseHtmlMarkup(markup, Items, LenientEntities);
    // The old rows and the hovered index refer to the items just replaced, so both are reset
    // before the new layout.
    Rows.clear();
    HoveredItem = -1;
    Invalidate();
    ApplyAutoSize();
    Layout();
}

void THtmlLabel::SetText(const UnicodeString& text)
{
    SetMarkup(text);
}

void THtmlLabel::AttachEmbeddedElement(TVisualElement* element)
{
    // An element must be attached before the markup that names it is set: layout turns an item
    // whose index has no element into an error text, and attaching later does not bring the item
    // back.
    element->SetParent(this);
    element->SetVisible(false);
    EmbeddedElements.push_back(element);
    Rows.clear();
}

UnicodeString THtmlLabel::GetDisplayText()
{
    UnicodeString text;
    for (const auto& item : Items) {
        text += item->Text;
        if (item->Flags & kHtmlLineBreak)
            text += u"\r\n";
    }
    return text;
}

UnicodeString THtmlLabel::GetCopyBlockText(int32_t item)
{
    const auto isCopy = [this](int32_t i) { return (Items[i]->Flags & kHtmlCopyToClipboard) != 0; };
    if (!ItemAt(item) || !isCopy(item))
        return {};
    // Grows from the item both ways while the neighbours are copy items: with 3 to 5 flagged, a
    // click on 4 joins 3, 4 and 5.
    int32_t first = item;
    while (first > 0 && isCopy(first - 1))
        --first;
    int32_t last = item;
    while (last + 1 < static_cast<int32_t>(Items.size()) && isCopy(last + 1))
        ++last;
    UnicodeString text;
    for (int32_t i = first; i <= last; ++i) {
        text += Items[i]->Text;
        if (Items[i]->Flags & kHtmlLineBreak)
            text += u"\r\n";
    }
    return text;
}

const TSimpleHtmlItem* THtmlLabel::ItemAt(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(Items.size()))
        return nullptr;
    return Items[index].get();
}

// ---------------------------------------------------------------- sizes

void THtmlLabel::EnsureLayout()
{
    if (Rows.empty())
        Layout();
}

TPoint THtmlLabel::GetTextSize(int32_t lines)
{
    EnsureLayout();
    // Layout leaves no rows without markup, width, form or skin.
    if (Rows.empty())
        return TPoint{0, 0};
    int32_t width = 0;
    for (const THtmlRow& row : Rows)
        width = std::max(width, row.Right - row.Left);
    const int32_t count = static_cast<int32_t>(Rows.size());
    const int32_t last = lines <= 0 ? count - 1 : std::min(lines, count) - 1;
    return TPoint{width, Rows[last].Bottom - Rows.front().Top};
}

TPointD THtmlLabel::GetContentSize()
{
    const TPoint size = GetTextSize(0);
    return OwnerForm ? OwnerForm->UnscalePoint(size) : TPointD{0, 0};
}

// Lays the text out in a huge extent, measures it and shrinks the bounds to it: in width mode a
// text 120 wide first gets Right at Left + 16384, then at Left + 120. The second SetBounds lays
// out again, because aligned rows depend on the edges. SetBounds must not call this method, or the
// two would recurse.
void THtmlLabel::ApplyAutoSize()
{
    if (AutoSizeMode != kHtmlAutoSizeWidth && AutoSizeMode != kHtmlAutoSizeHeight)
        return;
    // SetBounds returns early for equal bounds and would keep stale rows; emptied here, they are
    // laid out by GetTextSize at the latest.
    Rows.clear();
    TRect r = Bounds;
    if (AutoSizeMode == kHtmlAutoSizeWidth)
        r.Right = r.Left + kAutoSizeExtent;
    else
        r.Bottom = r.Top + kAutoSizeExtent;
    SetBounds(r);
    const TPoint size = GetTextSize(0);
    r = Bounds;
    if (AutoSizeMode == kHtmlAutoSizeWidth)
        r.Right = r.Left + size.X;
    else
        r.Bottom = r.Top + size.Y;
    SetBounds(r);
}

void THtmlLabel::SetBounds(const TRect& rect)
{
    if (rect == Bounds)
        return;
    TBaseLabel::SetBounds(rect);
    // Rows hold form coordinates, so even a move without a change of size makes them stale.
    Rows.clear();
    Layout();
}

void THtmlLabel::ChangeScale(int32_t oldDpi)
{
    TBaseLabel::ChangeScale(oldDpi);
    Rows.clear();
    ApplyAutoSize();
    Layout();
}

void THtmlLabel::SkinChanged()
{
    TBaseLabel::SkinChanged();
    Rows.clear();
    Layout();
}

// ---------------------------------------------------------------- hits

int32_t THtmlLabel::GetItemAt(const TPoint& point)
{
    EnsureLayout();
    const TPoint p{point.X, point.Y + ScrollOffset};
    for (const THtmlRow& row : Rows) {
        if (p.X < row.Left || p.X >= row.Right || p.Y < row.Top || p.Y >= row.Bottom)
            continue;
        // Walks the widths until the point falls inside one: with fragments 40 and 60 wide, a
        // point 70 in leaves 30, then -30, so walked is 2 and the answer is FirstItem + 1. This
        // needs one fragment for each consecutive item; fragments of zero width are passed over.
        int32_t remaining = p.X - row.Left;
        int32_t walked = 0;
        for (const THtmlFragment& fragment : row.Fragments) {
            remaining -= fragment.Width;
            ++walked;
            if (remaining < 0)
                break;
        }
        return row.FirstItem + walked - 1;
    }
    return -1;
}

int32_t THtmlLabel::ItemUnderPointer()
{
    return OwnerForm ? GetItemAt(OwnerForm->GetPointerPos()) : -1;
}

bool THtmlLabel::IsScrollBarInUse()
{
    return ScrollBar && ScrollBar->Visible;
}

bool THtmlLabel::ContainsPoint(const TPoint& point)
{
    // Besides answering, this sets the cursor that GetCursor returns; off the items the last
    // cursor stays.
    const int32_t index = GetItemAt(point);
    if (const TSimpleHtmlItem* item = ItemAt(index)) {
        if (item->Flags & (kHtmlLink | kHtmlCopyToClipboard))
            HitCursor = crHandPoint;
        else
            HitCursor = TVisualElement::GetCursor();
    }
    // While the bar shows, the gaps beside and between the rows count as the label too.
    if (IsScrollBarInUse())
        return PtInRect(Bounds, point);
    return index >= 0;
}

bool THtmlLabel::HitTest(const TPoint& point)
{
    if (!HitTransparent)
        return TBaseLabel::HitTest(point);
    // Called only to update HitCursor; in this mode just links are hit, and copy items let the
    // pointer through.
    ContainsPoint(point);
    const TSimpleHtmlItem* item = ItemAt(GetItemAt(point));
    return item && (item->Flags & kHtmlLink);
}

TCursor THtmlLabel::GetCursor()
{
    return HitCursor;
}

UnicodeString THtmlLabel::GetHint()
{
    if (const TSimpleHtmlItem* item = ItemAt(ItemUnderPointer()))
        if (!item->Title.empty())
            return item->Title;
    return TBaseLabel::GetHint();
}

bool THtmlLabel::HasHint()
{
    if (TBaseLabel::HasHint())
        return true;
    const TSimpleHtmlItem* item = ItemAt(ItemUnderPointer());
    return item && !item->Title.empty();
}

// ---------------------------------------------------------------- mouse

void THtmlLabel::HoverChanged()
{
    TBaseLabel::HoverChanged();
    Invalidate();
}

void THtmlLabel::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TBaseLabel::MouseMove(point, buttons);
    const int32_t item = GetItemAt(point);
    if (item != HoveredItem) {
        HoveredItem = item;
        Invalidate();
    }
}

void THtmlLabel::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (ScrollBar)
        TScrollBar::ForwardWheel(ScrollBar, point, horizontal, delta);
    else
        TBaseLabel::MouseWheel(point, horizontal, delta);
}

void THtmlLabel::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    if (button == mbLeft) {
        const int32_t index = GetItemAt(point);
        if (const TSimpleHtmlItem* item = ItemAt(index)) {
            if (item->Flags & kHtmlLink) {
                LinkClicked(index);
                return;
            }
            if ((item->Flags & kHtmlCopyToClipboard) && PopupCopyMenu(index, point))
                return;
        }
    }
    TBaseLabel::MouseDown(point, button, doubleClick);
}

bool THtmlLabel::PopupCopyMenu(int32_t item, const TPoint& point)
{
    // Taken when the menu opens, so the menu's action copies this text even if the markup changes
    // meanwhile.
    CopyText = GetCopyBlockText(item);
    if (CopyText.empty() || !OwnerForm || !Application)
        return false;
    CopyMenu.reset();
    CopyMenu = New<TPopupMenu>();
    New<TMenuItem>(CopyMenu.get(), GetI18NString(iCopy), TMenuItemEvent(this, &THtmlLabel::CopyMenuClick))
        .release();
    Application->PopupMenuAt(OwnerForm, CopyMenu.get(), TRect{point.X, point.Y, point.X + 1, point.Y + 1}, 0);
    return true;
}

void THtmlLabel::CopyMenuClick(TMenuItem*)
{
    ClipboardSetText(CopyText);
    // The item being run goes with its menu; nothing of it is used after.
    CopyMenu.reset();
}

void THtmlLabel::LinkClicked(int32_t index)
{
    const TSimpleHtmlItem* item = ItemAt(index);
    if (!item)
        return;
    // Copied because a handler may set new markup, which would free the item while its link is
    // still needed.
    const UnicodeString href = item->Href;
    const bool handled = OnLinkClick && OnLinkClick(this, href);
    if (!handled) {
        if (!IsLinkAllowed(href))
            LogError(GlobalLogger.load(), u"Link not opened, scheme \"" + LinkScheme(href) + u"\" refused",
                     u"THtmlLabel");
        else if (Application)
            Application->OpenUrl(href, true);
    }
    if (OnAfterLinkClick)
        OnAfterLinkClick(this);
}

// ---------------------------------------------------------------- scroll bar

void THtmlLabel::UpdateScrollBar(bool needed)
{
    // Layout passes needed only when there are rows, which the use of Rows.back() below relies on.
    // Without a usable bar the offset returns to 0, so that hits match unscrolled rows.
    if (!ScrollBar || !needed || !OwnerForm || !HtmlSkin()) {
        ScrollOffset = 0;
        if (ScrollBar)
            ScrollBar->SetVisible(false);
        return;
    }
    THtmlLabelSkin* skin = HtmlSkin();
    const TRect margins = OwnerForm->GetScaledRect(skin->ScrollMargins);
    const int32_t barWidth = OwnerForm->GetScaledSize(skin->ScrollBarWidth);
    ScrollBar->SetBounds(TRect{Bounds.Right - margins.Right - barWidth, Bounds.Top + margins.Top,
                               Bounds.Right - margins.Right, Bounds.Bottom - margins.Bottom});
    ScrollBar->SetVisible(true);
    ScrollBar->OnChange = TNotifyEvent(this, &THtmlLabel::ScrollBarChanged);
    const int32_t height = GetHeight();
    const int32_t total = Rows.back().Bottom - Rows.front().Top;
    ScrollBar->SetMin(0);
    ScrollBar->SetPageSize(height);
    // The position is the number of pixels scrolled off the top: rows 500 high in a label of 200
    // give a maximum of 300. A page step of height - 1 keeps one pixel line in view.
    ScrollBar->SetMax(std::max(0, total - height));
    ScrollBar->SetSmallChange(1);
    ScrollBar->SetLargeChange(height - 1);
    ScrollBar->SetPosition(ScrollOffset);
    // Read back because the bar has the last word on the position, as when the new rows are
    // shorter than the old offset.
    ScrollOffset = ScrollBar->Position;
}

void THtmlLabel::ScrollBarChanged(TObject*)
{
    if (!ScrollBar)
        return;
    // The rows stay as placed; only the offset changes, so a repaint is enough.
    ScrollOffset = ScrollBar->Position;
    Invalidate();
}
