// How popup menus make what lives with the widgets, above the framework: the
// rows panel and its vertical scroll bar. The widgets install the binding at
// start (the skin library does it when it is made).
#pragma once

#include <cstdint>

class TForm;
class TVisualElement;
enum TSkinId : int32_t;

struct TPopupMenuBinding
{
    // Makes the rows panel, a child of the form, with the skin id.
    TVisualElement* (*CreateRowsPanel)(TForm* form, TSkinId skinId) = nullptr;
    // Attaches a vertical scroll bar to the rows panel that stays shown, and
    // answers the width the panel keeps free for it.
    int32_t (*AttachVScrollBar)(TVisualElement* panel) = nullptr;
};

// Installs the binding and answers the previous one.
TPopupMenuBinding SetPopupMenuBinding(const TPopupMenuBinding& binding);
const TPopupMenuBinding& PopupMenuBinding();
