// TPanel: the general container of the widgets, a skinned rectangle
// (background colour, a state image drawn as a nine-patch or placed
// unscaled, inner margins of the content area) whose children scroll with
// one or two attached scroll bars. The panel neither creates nor owns its
// bars: the owner makes them (outside the panel, so that scrolling does not
// move them) and hands them over with SetScrollBars; the panel then places,
// sizes, ranges and shows or hides them.
//
// TImagePanel shows its skin image centred.
#pragma once

#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/VisualElement.h"

#include <cstdint>

class TScrollBar;
class TPanelSkin;

class TPanel : public TVisualElement
{
    QS_CLASS(TPanel, TVisualElement)

    using TVisualElement::TVisualElement;
    void BeforeDestruction() override;

    // Fields. The bars are not owned.
    TScrollBar* VScrollBar = nullptr;
    TScrollBar* HScrollBar = nullptr;
    // The content's scroll position in the bars' position units (pixels).
    TPoint ScrollOffset;
    // Attached bars stay visible even when the content fits.
    bool AlwaysShowScrollBars = false;
    TNotifyEvent OnDraw;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnScrollBarsVisibilityChanged;

    // Overrides of the element.
    void ChangeScale(int32_t oldDpi) override;
    void VisibleChanged() override;
    void Draw() override;
    void BeforeDrawChildren() override;
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    void DestroyChildren() override;
    bool ContainsPoint(const TPoint& point) override;
    void SetBounds(const TRect& rect) override;
    // The rect the children may use: the inner rect, less the vertical bar's
    // reserve while that bar is attached and visible.
    TRect GetBoundsRect() override;
    // The visible children's union widened by the skin's content margins.
    TRect GetChildrenBoundsRect() override;

    // Operations of the panel.
    // OnChange of both bars.
    virtual void ScrollBarsChanged(TObject* sender);
    // OnChangeEnd of both bars; nothing to do in the panel.
    virtual void ScrollBarsChangeEnd(TObject* sender);
    // Fires OnScrollBarsVisibilityChanged.
    virtual void ScrollBarsVisibilityChanged();
    // Moves every child by the change of the offset and keeps the bars in step.
    virtual void SetScrollOffset(const TPoint& offset);
    // Ranges, places and shows or hides the attached bars from the children.
    virtual void UpdateScrollBars();
    virtual TRect GetVScrollBarRect();

    // Attaches the bars (either may be nil) and lays them out.
    void SetScrollBars(TScrollBar* hScrollBar, TScrollBar* vScrollBar, bool alwaysShow);
    // The bounds moved inward by the inner margins.
    TRect GetInnerRect();
    // The width kept free at the right edge for the vertical bar.
    int32_t GetVScrollBarReserve();
    TRect GetInnerRectLessVScrollBar();
    TRect GetHScrollBarRect();
    // The panel skin, or nil when the element carries another kind.
    TPanelSkin* PanelSkin();

private:
    // Names the bar, sets its steps and page for the panel's extent along
    // it and binds its change events.
    void AttachBar(TScrollBar* bar, const UnicodeString& name, int32_t extent);
    // The bar's change events stop calling this panel (nothing for nil or
    // a bar that is gone).
    void UnbindBar(TScrollBar* bar);
};

// A panel that shows its skin image unscaled in its middle.
class TImagePanel : public TPanel
{
    QS_CLASS(TImagePanel, TPanel)

    using TPanel::TPanel;
    void Draw() override;
};

class TPanelAutomation : public TVisualElementAutomation
{
    QS_CLASS(TPanelAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
