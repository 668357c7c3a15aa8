/*
 * Measures, paints and handles the mouse for one row of a popup menu. InitForItem or InitSeparator
 * sets up the row's size, and Draw lays out the same parts again from the same skin values, so a
 * change to one side needs its match in the other. The form's focused element doubles as the
 * highlighted row: mouse moves set it, Draw shows it, and FocusChanged and Tick time the opening
 * and closing of submenus from it.
 */
#include "ui/framework/popups/MenuItemElement.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"

#include <algorithm>
#include <climits>

namespace {

// Extra room after a caption for the submenu arrow and around a shortcut
// text, at 96 dpi.
constexpr double kArrowGap = 10.0;
constexpr double kShortcutGap = 28.0;
// A submenu opens once its row has held the focus this long (ms).
constexpr int64_t kSubmenuOpenDelay = 300;

// Text format bits: left, right and centred alignment.
constexpr TTextDrawFormat kAlignLeft = 8;
constexpr TTextDrawFormat kAlignRight = 16;
constexpr TTextDrawFormat kAlignHCenter = 32;

// Centres an image in the row: 16 pixels in a row of 24 start 4 below its top. The image must not
// be nil.
int32_t CentredTop(const TRect& row, const TImage* image)
{
    return row.Top + (row.Bottom - row.Top - image->Height()) / 2;
}

// Nil when the item has no menu item skin or that skin names no image; callers take nil as a row
// without an icon.
TImage* ItemIcon(TForm* form, TMenuItem* item)
{
    auto* skin = item ? dynamic_cast<TMenuItemSkin*>(item->Skin) : nullptr;
    if (!form || !skin)
        return nullptr;
    return !skin->Image.Value.empty() ? form->GetScaledImage(skin->Image) : nullptr;
}

TImage* ScaledImage(TForm* form, TSkinImage* value)
{
    return value && !value->Value.empty() ? form->GetScaledImage(*value) : nullptr;
}

// CheckedImage is the fallback when CheckMarkImage yields nothing.
TImage* CheckImage(TForm* form, TPopupMenuFormSkin& v)
{
    TImage* check = ScaledImage(form, &v.CheckMarkImage);
    return check ? check : ScaledImage(form, &v.CheckedImage);
}

// A menu with a ticked visible row keeps a check column at the left of
// every row, so that the captions start in one column clear of the check
// mark: as wide as the icon column, and at least as far as the mark's right
// edge (the caption then keeps the text indent from it).
int32_t CheckColumnWidth(TForm* form, TMenuItem* item, TPopupMenuFormSkin& v)
{
    TPopupMenu* menu = item ? item->Menu : nullptr;
    if (!menu)
        return 0;
    bool ticked = false;
    for (int32_t i = 0; i < menu->GetItemCount() && !ticked; ++i)
        ticked = menu->GetItem(i)->Checked && menu->GetItem(i)->Visible;
    const TImage* check = ticked ? CheckImage(form, v) : nullptr;
    if (!check)
        return 0;
    // With an icon column of 24, an indent of 6 and a mark 12 wide this is max(24, 18) = 24; a
    // mark 30 wide gives 36.
    return std::max(form->GetScaledSize(v.ItemIconWidth),
                    form->GetScaledSize(v.CheckMarkIndent) + check->Width());
}

} // namespace

TMenuItemElement::TMenuItemElement(TVisualElement* parent, TSkinId skinId) : TVisualElement(parent, skinId) {}

void TMenuItemElement::BeforeDestruction()
{
    if (RowImage) {
        TImage* image = RowImage;
        // RowImage is a raw pointer owned by this element. It is cleared before the image is
        // freed, so the element does not keep a dangling pointer.
        RowImage = nullptr;
        Free(image);
    }
    TVisualElement::BeforeDestruction();
}

TSkinClass TMenuItemElement::GetSkinClass()
{
    return TSkinClass::Of<TPopupMenuFormSkin>();
}

// Throws instead of returning nil, so callers can use the reference without a test.
TPopupMenuFormSkin& TMenuItemElement::MenuSkin()
{
    auto* skin = dynamic_cast<TPopupMenuFormSkin*>(Skin);
    if (!skin)
        throw Exception(Utf8ToStr(ClassName()) + u" needs a popup menu skin");
    return *skin;
}

// A row without an item counts as a separator. Once this returns false, Item is known not to be
// nil, which Draw and GetCursor rely on.
bool TMenuItemElement::IsSeparatorRow() const
{
    return !Item || Item->IsSeparator();
}

TPopupMenuForm* TMenuItemElement::MenuForm() const
{
    return dynamic_cast<TPopupMenuForm*>(OwnerForm);
}

bool TMenuItemElement::HasFormFocus() const
{
    return OwnerForm && OwnerForm->FocusedElement == this;
}

// Adds up the width the row needs. With an indent of 8, a caption of 100, an arrow of 6 and an
// icon column of 24 at 96 dpi, that is 16 + 100 + (10 + 6) + 24 = 156. The item must not be nil,
// and OwnerForm must be set.
void TMenuItemElement::InitForItem(TMenuItem* item)
{
    Item = item;
    TPopupMenuFormSkin& v = MenuSkin();
    TForm* form = OwnerForm;
    if (item->IsSeparator()) {
        MeasuredWidth = 0;
        const TImage* image = ScaledImage(form, &v.SeparatorImage);
        RowHeight = image ? image->Height() : 0;
        return;
    }
    const int32_t indent = form->GetScaledSize(v.ItemTextIndent);
    int32_t width = 2 * indent;
    if (TDrawingFont* font = form->GetScaledFont(v.ItemFont)) {
        int32_t fitEnd = 0;
        // INT_MAX as the limit measures the whole caption; fitEnd is required by the call but not
        // used.
        width += font->MeasureWidth(item->GetCaption(), INT_MAX, fitEnd);
    }
    if (item->Submenu)
        if (const TImage* arrow = ScaledImage(form, &v.SubmenuArrowImage))
            width += form->ScaleValue(0, kArrowGap) + arrow->Width();
    const bool icon = ItemIcon(form, item) != nullptr;
    if (icon)
        width += form->GetScaledSize(v.ItemIconWidth);
    // An icon at the left (IconAlign 0) already takes up the room of the check column, so the
    // column is added only for the other rows. Draw makes the same test.
    if (!icon || v.IconAlign != 0)
        width += CheckColumnWidth(form, item, v);
    if (!item->ShortcutText.empty()) {
        // A positive ShortcutWidth gives the shortcuts a fixed column whatever their text;
        // otherwise the text is measured, in the item font if there is no shortcut font.
        const int32_t column = form->GetScaledSize(v.ShortcutWidth);
        if (column > 0) {
            width += column + form->ScaleValue(0, kShortcutGap);
        } else {
            TDrawingFont* font = form->GetScaledFont(v.ShortcutFont);
            if (!font)
                font = form->GetScaledFont(v.ItemFont);
            int32_t fitEnd = 0;
            width += (font ? font->MeasureWidth(item->ShortcutText, INT_MAX, fitEnd) : 0) +
                     form->ScaleValue(0, kShortcutGap);
        }
    }
    MeasuredWidth = width;
    RowHeight = form->GetScaledSize(v.ItemHeight);
}

// Prepares a separator that has no menu item behind it. SeparatorRow makes DrawSeparator pick
// InsertedSeparatorImage, the image the height is taken from here.
void TMenuItemElement::InitSeparator()
{
    TPopupMenuFormSkin& v = MenuSkin();
    SeparatorRow = true;
    MeasuredWidth = 0;
    const TImage* image = ScaledImage(OwnerForm, &v.InsertedSeparatorImage);
    RowHeight = image ? image->Height() : 0;
}

void TMenuItemElement::DrawSeparator(TImage* buffer, TPopupMenuFormSkin& v)
{
    TForm* form = OwnerForm;
    TImage* source = ScaledImage(form, SeparatorRow ? &v.InsertedSeparatorImage : &v.SeparatorImage);
    const int32_t left = form->GetScaledSize(v.SeparatorLeftIndent);
    const int32_t right = form->GetScaledSize(v.SeparatorRightIndent);
    const int32_t width = GetWidth() - left - right;
    if (!source || width <= 0 || GetHeight() <= 0)
        return;
    // RowImage is a scratch image kept between paints and shared with the hover background. It is
    // resized and cleared on each use, since leftovers would otherwise be blended into the buffer.
    if (!RowImage)
        RowImage = New<TImage>(0, 0, u"row", 0).release();
    RowImage->SetSize(width, GetHeight());
    RowImage->Fill(0);
    const TRect m = form->GetScaledRect(v.SeparatorImageMargins);
    // The margins stay unstretched at the corners; the finished strip is then blended at the left
    // indent.
    RowImage->DrawBitmapNine(source, TPoint{m.Left, m.Top}, TPoint{m.Right, m.Bottom}, RowImage->Bounds(),
                             false, false);
    buffer->DrawImageOp(TPoint{Bounds.Left + left, Bounds.Top}, RowImage, BlendPixel);
}

// Paints from back to front: the hover or disabled background, the check mark, the caption, the
// shortcut, the submenu arrow and the icon. A separator takes its own path and returns early.
void TMenuItemElement::Draw()
{
    TVisualElement::Draw();
    TForm* form = OwnerForm;
    TImage* buffer = form ? form->Buffer.get() : nullptr;
    if (!buffer)
        return;
    TPopupMenuFormSkin& v = MenuSkin();
    if (IsSeparatorRow()) {
        DrawSeparator(buffer, v);
        return;
    }
    const TRect row = Bounds;
    const bool enabled = Item->IsEnabled();
    TBGRAColor textColor = v.ItemTextColor;
    // A disabled row gets no highlight even when it holds the focus. The hover text colour applies
    // even if the skin has no hover image.
    if (enabled && HasFormFocus()) {
        if (TImage* hover = ScaledImage(form, &v.HoverItemImage)) {
            if (!RowImage)
                RowImage = New<TImage>(0, 0, u"row", 0).release();
            RowImage->SetSize(GetWidth(), GetHeight());
            RowImage->Fill(0);
            const TRect m = form->GetScaledRect(v.HoverItemImageMargins);
            RowImage->DrawBitmapNine(hover, TPoint{m.Left, m.Top}, TPoint{m.Right, m.Bottom},
                                     RowImage->Bounds(), false, false);
            buffer->DrawImageOp(TPoint{row.Left, row.Top}, RowImage, BlendPixel);
        }
        textColor = v.HoverItemTextColor;
    } else if (!enabled) {
        buffer->GetCanvas()->FillRect(row, v.DisabledItemBackColor);
        textColor = v.DisabledItemTextColor;
    }

    if (Item->Checked) {
        if (TImage* check = CheckImage(form, v))
            buffer->DrawImageOp(
                TPoint{row.Left + form->GetScaledSize(v.CheckMarkIndent), CentredTop(row, check)}, check,
                BlendPixel);
    }

    const int32_t indent = form->GetScaledSize(v.ItemTextIndent);
    // The 2 pixels above and below are not scaled with the dpi. A row from 0 to 200 with an indent
    // of 8 gives text from 8 to 192 before the icon and check columns are taken off.
    TRect text{row.Left + indent, row.Top + 2, row.Right - indent, row.Bottom - 2};
    TImage* icon = ItemIcon(form, Item);
    const int32_t iconAlign = v.IconAlign;
    if (icon) {
        if (iconAlign == 0)
            text.Left += form->GetScaledSize(v.ItemIconWidth);
        else if (iconAlign == 1)
            text.Right -= form->GetScaledSize(v.ItemIconWidth);
    }
    // Shifts the caption by the column InitForItem reserved under the same condition, so ticked
    // and unticked captions line up.
    if (!icon || iconAlign != 0)
        text.Left += CheckColumnWidth(form, Item, v);
    const TTextDrawFormat format = v.ItemTextFormat;
    TDrawingFont* font = form->GetScaledFont(v.ItemFont);
    if (font)
        font->DrawText(buffer, text, textColor, Item->GetCaption(), format);

    if (!Item->ShortcutText.empty()) {
        TDrawingFont* shortcutFont = form->GetScaledFont(v.ShortcutFont);
        if (!shortcutFont)
            shortcutFont = font;
        // A shortcut colour with alpha 0 means the row's own text colour, so the shortcut follows
        // the hover and disabled colours.
        const TBGRAColor shortcutColor = (v.ShortcutTextColor >> 24) == 0 ? textColor : v.ShortcutTextColor;
        const int32_t column = form->GetScaledSize(v.ShortcutWidth);
        if (shortcutFont) {
            // A fixed column starts ShortcutWidth before the right end of the text and runs to the
            // row's edge, in the item's own format. Without one, the shortcut shares the caption's
            // rectangle, and the left and centre bits are cleared so that only right alignment
            // remains.
            if (column > 0)
                shortcutFont->DrawText(buffer, TRect{text.Right - column, text.Top, row.Right, text.Bottom},
                                       shortcutColor, Item->ShortcutText, format);
            else
                shortcutFont->DrawText(buffer, text, shortcutColor, Item->ShortcutText,
                                       (format & ~(kAlignLeft | kAlignHCenter)) | kAlignRight);
        }
    }

    if (Item->Submenu) {
        TImage* arrow = nullptr;
        if (!enabled)
            arrow = ScaledImage(form, &v.DisabledSubmenuArrowImage);
        // A disabled row falls back to the normal arrow when the skin has no disabled one.
        if (!arrow)
            arrow = ScaledImage(form, &v.SubmenuArrowImage);
        if (arrow)
            buffer->DrawImageOp(TPoint{row.Right - form->GetScaledSize(v.SubmenuArrowMargin) - arrow->Width(),
                                       CentredTop(row, arrow)},
                                arrow, BlendPixel);
    }

    if (icon) {
        const int32_t margin = form->GetScaledSize(v.IconIndent);
        // Any IconAlign but 0 puts the icon at the right edge.
        const int32_t x = iconAlign == 0 ? row.Left + margin : row.Right - margin - icon->Width();
        buffer->DrawImageOp(TPoint{x, CentredTop(row, icon)}, icon, BlendPixel);
    }
}

TCursor TMenuItemElement::GetCursor()
{
    if (!IsSeparatorRow() && Item->IsEnabled())
        return crHandPoint;
    return TVisualElement::GetCursor();
}

void TMenuItemElement::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TVisualElement::MouseMove(point, buttons);
    if (!OwnerForm || !IsMouseOver())
        return;
    // The highlight follows the pointer; a separator or disabled row under it clears the highlight
    // instead of leaving it on the previous row.
    if (Item && Item->IsEnabled())
        OwnerForm->SetFocusedElement(this);
    else
        OwnerForm->SetFocusedElement(nullptr);
}

void TMenuItemElement::MouseUp(const TPoint& point, TMouseButton button)
{
    TVisualElement::MouseUp(point, button);
    if (!OwnerForm || !IsMouseOver() || !Item || !Item->IsEnabled())
        return;
    OwnerForm->SetFocusedElement(this);
    // The row is activated only if the button also went down on it. Pressing on one row and
    // releasing on another just moves the focus.
    if (OwnerForm->MouseDownTarget == this)
        if (TPopupMenuForm* form = MenuForm())
            form->ActivateRow(this);
}

void TMenuItemElement::FocusChanged()
{
    TVisualElement::FocusChanged();
    const bool focused = HasFormFocus();
    if (focused)
        FocusTime = ProcessClockMs();
    // An open submenu form gets the moment the focus left this row as its CloseTime, and 0 again
    // when the focus returns.
    if (Item && Item->Submenu)
        if (TPopupMenuForm* submenuForm = FindPopupMenuForm(Item->Submenu))
            submenuForm->CloseTime = focused ? 0 : ProcessClockMs();
}

void TMenuItemElement::Tick()
{
    TVisualElement::Tick();
    if (!Item || !Item->Submenu)
        return;
    const int64_t now = ProcessClockMs();
    // A row focused at 1000 ms asks for its submenu at the first tick from 1300 on. Setting
    // FocusTime to now restarts the delay, so the next request comes no sooner than 300 ms later
    // instead of on every tick.
    if (FocusTime == 0 || now - FocusTime >= kSubmenuOpenDelay) {
        if (TPopupMenuForm* form = MenuForm())
            form->OpenSubmenu(this);
        FocusTime = now;
    }
}

TIntf<IElementAutomation> TMenuItemElement::GetAutomation()
{
    // A new automation object is made on each call; the element keeps no reference to it.
    TIntf<TMenuItemElementAutomation> automation = NewIntf<TMenuItemElementAutomation>(this);
    return TIntf<IElementAutomation>(static_cast<IElementAutomation*>(automation.Get()));
}
