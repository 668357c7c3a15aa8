// Menu buttons: TPopupMenuButton opens its popup menu below itself and
// closes it again on the next click; TViewModeButton is the file chooser's
// view-mode button, which also draws the icon of the chooser's current view
// mode (the view-mode table of FileChooseForm.h). Main thread only.
#pragma once

#include "ui/widgets/controls/Button.h"

#include <cstdint>

class TFileChooseForm;
class TPopupMenu;

// Placement of a menu button's menu: below the anchor, left edges aligned
// first.
constexpr int32_t kMenuButtonPlacement = 11;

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
    // The view mode whose icon is drawn: the chooser's, or -1 (no icon)
    // without one.
    virtual int32_t GetViewMode();
};
