// Menu buttons: TPopupMenuButton opens its popup menu below itself and
// closes it again on the next click; TViewModeButton is the file chooser's
// view-mode button, which also draws the icon of the chooser's current view
// mode. The view-mode table (menu texts and item skins per mode) lives here
// for the chooser's menu. Main thread only.
#pragma once

#include "ui/widgets/Button.h"
#include "ui/widgets/I18N.h"

#include <cstdint>

class TFileChooseForm;
class TPopupMenu;

// View modes of the file chooser.
constexpr int32_t kViewModeList = 0;
constexpr int32_t kViewModeMedium = 1;
constexpr int32_t kViewModeLarge = 2;
constexpr int32_t kViewModeCount = 3;

// Placement of a menu button's menu: below the anchor, left edges aligned
// first.
constexpr int32_t kMenuButtonPlacement = 11;

struct TViewModeInfo
{
    // The menu text.
    TI18N TextId;
    // The menu item skin; its Image is the mode's icon.
    TSkinId ItemSkinId;
};

// Indexed by the view mode.
extern const TViewModeInfo ViewModeTable[kViewModeCount];
// The row of the mode, nil for a mode outside the table.
const TViewModeInfo* FindViewMode(int32_t viewMode);

class TPopupMenuButton : public TButton
{
    QS_CLASS(TPopupMenuButton, TButton)

    using TButton::TButton;

    // Set by the host, not owned; nil: the button ignores clicks.
    TPopupMenu* PopupMenu = nullptr;

    // The skin's DownImage while the button is down or its menu is open.
    TImage* GetStateImage(int32_t kind) override;
    // Toggles the menu; never OnClick nor a modal result.
    void Click() override;

    // Opens (closing every other popup menu first) or closes the menu.
    void SetMenuShown(bool show);
    bool IsMenuShown() const;
};

class TViewModeButton : public TPopupMenuButton
{
    QS_CLASS(TViewModeButton, TPopupMenuButton)

    using TPopupMenuButton::TPopupMenuButton;

    // The button, then the icon of the chooser's view mode centred in the
    // text rect. Without a chooser above it only the button is drawn.
    void Draw() override;

    // The nearest ancestor element that is a file chooser, or nil.
    TFileChooseForm* GetChooseForm();
    // The view mode to show: the chooser's, or -1 without one.
    virtual int32_t GetViewMode();
};
