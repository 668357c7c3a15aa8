// How popup menus reach what lives with the widgets, above the framework:
// the generated menu form and menu item skin kinds, and the rows panel with
// its vertical scroll bar. The widgets install the binding at start.
#pragma once

#include "ui/framework/PixelOps.h"
#include "ui/framework/SkinBase.h"
#include "ui/framework/TextFormat.h"

#include <cstdint>

class TForm;
class TVisualElement;
enum TSkinId : int32_t;

// Addresses of the values of one popup-menu form skin (all set, or the
// routine answers False).
struct TPopupMenuSkinValues
{
    TSkinFont* ItemFont = nullptr;
    // The row font when empty.
    TSkinFont* ShortcutFont = nullptr;
    TSkinSize* ShortcutWidth = nullptr;
    TSkinSize* ItemHeight = nullptr;
    TSkinSize* ItemTextIndent = nullptr;
    TSkinSize* ItemIconWidth = nullptr;
    TSkinSize* IconIndent = nullptr;
    // 0 left, 1 or 2 right.
    int32_t* IconAlign = nullptr;
    TSkinImage* CheckMarkImage = nullptr;
    // Used when the check-mark image is empty.
    TSkinImage* CheckedImage = nullptr;
    TSkinSize* CheckMarkIndent = nullptr;
    TSkinImage* SubmenuArrowImage = nullptr;
    TSkinImage* DisabledSubmenuArrowImage = nullptr;
    TSkinSize* SubmenuArrowMargin = nullptr;
    TSkinImage* HoverItemImage = nullptr;
    TSkinRect* HoverItemImageMargins = nullptr;
    // Separator items, and the rows put between two adjacent items.
    TSkinImage* SeparatorImage = nullptr;
    TSkinImage* InsertedSeparatorImage = nullptr;
    TSkinRect* SeparatorImageMargins = nullptr;
    TSkinSize* SeparatorLeftIndent = nullptr;
    TSkinSize* SeparatorRightIndent = nullptr;
    TTextDrawFormat* ItemTextFormat = nullptr;
    TBGRAColor* ItemTextColor = nullptr;
    TBGRAColor* DisabledItemTextColor = nullptr;
    TBGRAColor* DisabledItemBackColor = nullptr;
    TBGRAColor* HoverItemTextColor = nullptr;
    TBGRAColor* ShortcutTextColor = nullptr;
    TSkinId* RowsPanelSkinId = nullptr;
    // A row's bounds grow by these to anchor its submenu.
    TSkinRect* SubmenuAnchorMargins = nullptr;
    // Balloon arrows: left (popup right of its anchor), right, top (popup
    // below) and bottom (popup above).
    TSkinImage* LeftArrowImage = nullptr;
    TSkinImage* RightArrowImage = nullptr;
    TSkinImage* TopArrowImage = nullptr;
    TSkinImage* BottomArrowImage = nullptr;
};

struct TPopupMenuBinding
{
    // The skin kind of popup-menu forms (a form skin kind); menu rows use it
    // too.
    TSkinClass FormSkinClass;
    // False when the skin is not a popup-menu form skin.
    bool (*GetValues)(TSkin* skin, TPopupMenuSkinValues& values) = nullptr;
    // The skin kind of menu items and the address of an item skin's icon
    // (nil when the skin is not an item skin).
    TSkinClass ItemSkinClass;
    TSkinImage* (*ItemImage)(TSkin* skin) = nullptr;
    // Makes the rows panel, a child of the form, with the skin id.
    TVisualElement* (*CreateRowsPanel)(TForm* form, TSkinId skinId) = nullptr;
    // Attaches a vertical scroll bar to the rows panel that stays shown, and
    // answers the width the panel keeps free for it.
    int32_t (*AttachVScrollBar)(TVisualElement* panel) = nullptr;
};

// Installs the binding and answers the previous one.
TPopupMenuBinding SetPopupMenuBinding(const TPopupMenuBinding& binding);
const TPopupMenuBinding& PopupMenuBinding();
