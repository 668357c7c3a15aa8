/*
 * Moves a splitter bar between two neighbouring elements and resizes both so that they keep
 * touching it. The mouse methods feed the pointer to DragTo, whose new rectangle passes through
 * SetBounds to AdjustNeighbours and PlaceNeighbours, where the minimum sizes are enforced and the
 * neighbours get their new edges. SetControls supplies the neighbours; with neither set, a
 * rectangle passes through unchanged.
 */
#include "ui/widgets/Splitter.h"

#include "base/core/Exceptions.h"
#include "ui/framework/Anchors.h"
#include "ui/framework/Form.h"

TIntf<IElementAutomation> TSplitter::GetAutomation()
{
    return NewIntf<TSplitterAutomation>(this);
}

// Both neighbours must share the splitter's parent, because their Bounds are compared with the
// splitter's in one coordinate space. The checks come before the first assignment, so a rejected
// call leaves the old setup intact.
void TSplitter::SetControls(TVisualElement* controlA, TVisualElement* controlB, int32_t orientation,
                            int32_t minSizeA, int32_t minSizeB)
{
    if (!controlA || controlA->Parent != Parent)
        throw Exception("ControlA.Parent and Splitter.Parent should be the same.");
    if (!controlB || controlB->Parent != Parent)
        throw Exception("ControlB.Parent and Splitter.Parent should be the same.");
    ControlA = controlA;
    ControlB = controlB;
    Orientation = orientation;
    MinSizeA = minSizeA;
    MinSizeB = minSizeB;
    Cursor = orientation == kSplitLeftRight ? crHSplit : crVSplit;
    // Runs after the fields are stored, because AdjustNeighbours reads them. The base SetBounds is
    // used, so the neighbours are fitted at once even while the host is realigning.
    TPanel::SetBounds(AdjustNeighbours(Bounds));
}

TRect TSplitter::AdjustNeighbours(const TRect& rect)
{
    if (!ControlA && !ControlB)
        return rect;
    // The neighbours are resized as outside a realign pass.
    if (!OwnerForm)
        return PlaceNeighbours(rect);
    OwnerForm->PushRealignState();
    TRect r;
    try {
        r = PlaceNeighbours(rect);
    } catch (...) {
        OwnerForm->PopRealignState();
        throw;
    }
    OwnerForm->PopRealignState();
    return r;
}

// Slides the rectangle without resizing it until the minimums hold, then moves only the
// neighbours' facing edges. ControlB is checked second and so wins a conflict: with A starting at
// 0, B ending at 120, minimums of 80 and 60 and a bar at 50..54, the first check gives 80..84 and
// the second 56..60.
TRect TSplitter::PlaceNeighbours(const TRect& rect)
{
    TRect r = rect;
    if (Orientation == kSplitLeftRight) {
        if (ControlA && r.Left - ControlA->Bounds.Left < MinSizeA)
            OffsetRect(r, ControlA->Bounds.Left + MinSizeA - r.Left, 0);
        if (ControlB && ControlB->Bounds.Right - r.Right < MinSizeB)
            OffsetRect(r, ControlB->Bounds.Right - MinSizeB - r.Right, 0);
        if (ControlA) {
            const TRect a = ControlA->Bounds;
            ControlA->SetBounds(TRect{a.Left, a.Top, r.Left, a.Bottom});
        }
        if (ControlB) {
            const TRect b = ControlB->Bounds;
            ControlB->SetBounds(TRect{r.Right, b.Top, b.Right, b.Bottom});
        }
    } else {
        if (ControlA && r.Top - ControlA->Bounds.Top < MinSizeA)
            OffsetRect(r, 0, ControlA->Bounds.Top + MinSizeA - r.Top);
        if (ControlB && ControlB->Bounds.Bottom - r.Bottom < MinSizeB)
            OffsetRect(r, 0, ControlB->Bounds.Bottom - MinSizeB - r.Bottom);
        if (ControlA) {
            const TRect a = ControlA->Bounds;
            ControlA->SetBounds(TRect{a.Left, a.Top, a.Right, r.Top});
        }
        if (ControlB) {
            const TRect b = ControlB->Bounds;
            ControlB->SetBounds(TRect{b.Left, r.Bottom, b.Right, b.Bottom});
        }
    }
    return r;
}

// During a realign of the host only the splitter's own bounds change; at other times the
// neighbours are refitted and the splitter takes the corrected rectangle.
void TSplitter::SetBounds(const TRect& rect)
{
    if (Host() && Host()->InRealign())
        TPanel::SetBounds(rect);
    else
        TPanel::SetBounds(AdjustNeighbours(rect));
}

bool TSplitter::ApplyAnchors()
{
    if (!Anchors)
        return true;
    // Applied every time, even unchanged or unresolved, so that the
    // neighbours follow.
    TRect rect;
    const bool done = Anchors->ComputeRect(this, rect, false);
    SetBounds(rect);
    return done;
}

void TSplitter::DragTo(const TPoint& point)
{
    TRect r = Bounds;
    const int32_t before = Orientation == kSplitLeftRight ? Bounds.Left : Bounds.Top;
    if (Orientation == kSplitLeftRight) {
        OffsetRect(r, point.X - DragStart.X, 0);
        if (ControlA && r.Left < ControlA->Bounds.Left + MinSizeA)
            OffsetRect(r, ControlA->Bounds.Left + MinSizeA - r.Left, 0);
        // Applied last: ControlB's minimum wins when both cannot hold.
        if (ControlB && ControlB->Bounds.Right - MinSizeB < r.Right)
            OffsetRect(r, ControlB->Bounds.Right - MinSizeB - r.Right, 0);
    } else {
        OffsetRect(r, 0, point.Y - DragStart.Y);
        if (ControlA && r.Top < ControlA->Bounds.Top + MinSizeA)
            OffsetRect(r, 0, ControlA->Bounds.Top + MinSizeA - r.Top);
        if (ControlB && ControlB->Bounds.Bottom - MinSizeB < r.Bottom)
            OffsetRect(r, 0, ControlB->Bounds.Bottom - MinSizeB - r.Bottom);
    }
    // SetBounds can correct the rectangle again, so the movement is read back from Bounds. With
    // Left 100, a grab at 102 and the pointer at 130, a free bar moves 28 and DragStart becomes
    // 130; a bar stopped at 120 gives 122 and stays put until the pointer comes back past 122.
    SetBounds(r);
    // The grab point stays under the pointer.
    if (Orientation == kSplitLeftRight)
        DragStart.X += Bounds.Left - before;
    else
        DragStart.Y += Bounds.Top - before;
    if (OnMoved)
        OnMoved(this);
}

void TSplitter::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TPanel::MouseDown(point, button, doubleClick);
    if (button != mbLeft)
        return;
    Dragging = true;
    DragStart = point;
    if (OwnerForm)
        OwnerForm->SetMouseCapture(this);
}

void TSplitter::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TPanel::MouseMove(point, buttons);
    if (Dragging)
        DragTo(point);
}

void TSplitter::MouseUp(const TPoint& point, TMouseButton button)
{
    TPanel::MouseUp(point, button);
    if (button != mbLeft || !Dragging)
        return;
    if (OwnerForm)
        OwnerForm->SetMouseCapture(nullptr);
    // The release point counts as a last move, so OnMoved fires even for a press without movement,
    // and while Dragging is still true.
    DragTo(point);
    Dragging = false;
}
