/*
 * Connects the framework's popup menus to the generated menu skins and to the panel and scroll bar
 * classes. The skin functions hand out pointers into the skin object, so the skin must outlive
 * their use. The other two build the menu's rows panel and attach a vertical scroll bar to it, and
 * InstallPopupMenuBinding registers them all together.
 */
#include "ui/widgets/MenuSkinValues.h"

#include "ui/framework/Form.h"
#include "ui/framework/PopupMenuForm.h"
#include "ui/widgets/Panel.h"
#include "ui/widgets/ScrollBar.h"
#include "ui/widgets/SkinGen.h"

// The framework names the default menu form skin by its number.
static_assert(kPopupMenuFormSkinId == siPopupMenuForm);

namespace {

TSkinImage* MenuItemImage(TSkin* skin)
{
    // Null, or a skin of another class, gives no image; otherwise the pointer refers to a field of
    // the skin and must not be freed.
    auto* s = dynamic_cast<TMenuItemSkin*>(skin);
    return s ? &s->Image : nullptr;
}

TVisualElement* CreateRowsPanel(TForm* form, TSkinId skinId)
{
    // The local owner lets go of the panel, which was made with the form as its parent.
    return New<TPanel>(form, skinId).release();
}

// The bar is the form's child beside the panel, so scrolling the rows does
// not move it; it takes the panel skin's scroll-bar skin.
int32_t AttachVScrollBar(TVisualElement* element)
{
    // The framework passes a plain element; one that is no TPanel gets no bar and needs no
    // reserve.
    auto* panel = dynamic_cast<TPanel*>(element);
    if (!panel)
        return 0;
    TPanelSkin* skin = panel->PanelSkin();
    const TSkinId barSkin = skin ? skin->ScrollBarSkinId : siNull;
    // A panel without a parent becomes the bar's parent itself, and then scrolling does move the
    // bar along with the rows.
    TScrollBar* bar = New<TScrollBar>(panel->Parent ? panel->Parent : panel, barSkin).release();
    // The null first argument also clears a horizontal bar set earlier.
    panel->SetScrollBars(nullptr, bar, true);
    // The result is the width in pixels that the rows lose on the right. It comes from the panel
    // skin, not from the bar's own thickness, and is the same amount by which GetBoundsRect now
    // narrows.
    return panel->GetVScrollBarReserve();
}

} // namespace

bool GetPopupMenuSkinValues(TSkin* skin, TPopupMenuSkinValues& v)
{
    // On a null skin or another class v stays untouched and the result is false.
    auto* s = dynamic_cast<TPopupMenuFormSkin*>(skin);
    if (!s)
        return false;
    v.ItemFont = &s->ItemFont;
    v.ShortcutFont = &s->ShortcutFont;
    v.ShortcutWidth = &s->ShortcutWidth;
    v.ItemHeight = &s->ItemHeight;
    v.ItemTextIndent = &s->ItemTextIndent;
    v.ItemIconWidth = &s->ItemIconWidth;
    v.IconIndent = &s->IconIndent;
    v.IconAlign = &s->IconAlign;
    v.CheckMarkImage = &s->CheckMarkImage;
    v.CheckedImage = &s->CheckedImage;
    v.CheckMarkIndent = &s->CheckMarkIndent;
    v.SubmenuArrowImage = &s->SubmenuArrowImage;
    v.DisabledSubmenuArrowImage = &s->DisabledSubmenuArrowImage;
    v.SubmenuArrowMargin = &s->SubmenuArrowMargin;
    v.HoverItemImage = &s->HoverItemImage;
    v.HoverItemImageMargins = &s->HoverItemImageMargins;
    v.SeparatorImage = &s->SeparatorImage;
    v.InsertedSeparatorImage = &s->InsertedSeparatorImage;
    v.SeparatorImageMargins = &s->SeparatorImageMargins;
    v.SeparatorLeftIndent = &s->SeparatorLeftIndent;
    v.SeparatorRightIndent = &s->SeparatorRightIndent;
    v.ItemTextFormat = &s->ItemTextFormat;
    v.ItemTextColor = &s->ItemTextColor;
    v.DisabledItemTextColor = &s->DisabledItemTextColor;
    v.DisabledItemBackColor = &s->DisabledItemBackColor;
    v.HoverItemTextColor = &s->HoverItemTextColor;
    v.ShortcutTextColor = &s->ShortcutTextColor;
    v.RowsPanelSkinId = &s->RowsPanelSkinId;
    v.SubmenuAnchorMargins = &s->SubmenuAnchorMargins;
    v.LeftArrowImage = &s->LeftArrowImage;
    v.RightArrowImage = &s->RightArrowImage;
    v.TopArrowImage = &s->TopArrowImage;
    v.BottomArrowImage = &s->BottomArrowImage;
    return true;
}

void InstallPopupMenuBinding()
{
    TPopupMenuBinding binding;
    binding.FormSkinClass = TSkinClass::Of<TPopupMenuFormSkin>();
    binding.GetValues = GetPopupMenuSkinValues;
    binding.ItemSkinClass = TSkinClass::Of<TMenuItemSkin>();
    binding.ItemImage = MenuItemImage;
    binding.CreateRowsPanel = CreateRowsPanel;
    binding.AttachVScrollBar = AttachVScrollBar;
    // The binding is handed over last, when its members are all set.
    SetPopupMenuBinding(binding);
}
