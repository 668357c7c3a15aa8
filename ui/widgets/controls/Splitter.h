// TSplitter: the dragging bar between two sibling elements. A left press
// grabs it and captures the mouse; every move drags it within the minimum
// sizes of its neighbours, which are resized up to it.
#pragma once

#include "ui/widgets/panels/Panel.h"

// Splitter orientations.
constexpr int32_t kSplitLeftRight = 0; // a vertical bar between left and right neighbours
constexpr int32_t kSplitTopBottom = 1; // any other value: a horizontal bar between upper and lower

// The dragging bar between two sibling elements: ControlA on its left (or
// above), ControlB on its right (or below).
class TSplitter : public TPanel
{
    QS_CLASS(TSplitter, TPanel)

    using TPanel::TPanel;

    int32_t Orientation = kSplitLeftRight;
    bool Dragging = false;
    // Where the drag grabbed the splitter; the moving axis follows the
    // splitter as it moves.
    TPoint DragStart;
    int32_t MinSizeA = 0;
    int32_t MinSizeB = 0;
    // The neighbours; not owned.
    TVisualElement* ControlA = nullptr;
    TVisualElement* ControlB = nullptr;
    // After every drag step.
    TNotifyEvent OnMoved;

    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    TIntf<IElementAutomation> GetAutomation() override;
    // Outside a realign pass the neighbours follow the new bounds.
    void SetBounds(const TRect& rect) override;
    bool ApplyAnchors() override;

    // Both controls must be siblings of the splitter, else nothing is stored
    // and an Exception names the one that is not.
    void SetControls(TVisualElement* controlA, TVisualElement* controlB, int32_t orientation,
                     int32_t minSizeA, int32_t minSizeB);
    // Moves the splitter so that the grab point follows the pointer, within
    // both minimum sizes (ControlB's wins).
    void DragTo(const TPoint& point);
    // The rect to use for the splitter within the minimum sizes; the
    // neighbours are resized up to it.
    TRect AdjustNeighbours(const TRect& rect);

private:
    // AdjustNeighbours' work, inside the pushed realign state.
    TRect PlaceNeighbours(const TRect& rect);
};

class TSplitterAutomation : public TVisualElementAutomation
{
    QS_CLASS(TSplitterAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
