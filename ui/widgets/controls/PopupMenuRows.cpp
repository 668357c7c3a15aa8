#include "ui/widgets/controls/PopupMenuRows.h"

#include "ui/framework/popups/PopupMenuBinding.h"

#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/panels/Panel.h"

// The framework names the default menu form skin by its number.
static_assert(kPopupMenuFormSkinId == siPopupMenuForm);

namespace {

TVisualElement* CreateRowsPanel(TForm* form, TSkinId skinId)
{
    return New<TPanel>(form, skinId).release();
}

// The bar is the form's child beside the panel, so scrolling the rows does
// not move it; it takes the panel skin's scroll-bar skin.
int32_t AttachVScrollBar(TVisualElement* element)
{
    auto* panel = dynamic_cast<TPanel*>(element);
    if (!panel)
        return 0;
    TPanelSkin* skin = panel->PanelSkin();
    const TSkinId barSkin = skin ? skin->ScrollBarSkinId : siNull;
    TScrollBar* bar = New<TScrollBar>(panel->Parent ? panel->Parent : panel, barSkin).release();
    panel->SetScrollBars(nullptr, bar, true);
    return panel->GetVScrollBarReserve();
}

} // namespace

void InstallPopupMenuBinding()
{
    TPopupMenuBinding binding;
    binding.CreateRowsPanel = CreateRowsPanel;
    binding.AttachVScrollBar = AttachVScrollBar;
    SetPopupMenuBinding(binding);
}
