/*
 * Lets the user drag a bar between two siblings and keeps the siblings' facing edges joined to it.
 * A left press stores the grab point, and each move then runs through DragTo and SetBounds into
 * AdjustNeighbours, where PlaceNeighbours corrects the rect by the minimum sizes and resizes both
 * siblings. SetControls and ApplyAnchors lead to the same placing. During a realign pass SetBounds
 * just takes the rect it is given.
 */
#include "ui/widgets/controls/Splitter.h"

#include "base/core/Exceptions.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/Form.h"

namespace {

// The moving axis of a splitter: x for left/right, y for top/bottom.
struct TAxis
{
    bool X;
    int32_t Start(const TRect& r) const { return X ? r.Left : r.Top; }
    int32_t End(const TRect& r) const { return X ? r.Right : r.Bottom; }
    int32_t Of(const TPoint& p) const { return X ? p.X : p.Y; }
    // Both edges move, so the rect keeps its thickness.
    void Shift(TRect& r, int32_t d) const { OffsetRect(r, X ? d : 0, X ? 0 : d); }
    void SetStart(TRect& r, int32_t v) const { (X ? r.Left : r.Top) = v; }
    void SetEnd(TRect& r, int32_t v) const { (X ? r.Right : r.Bottom) = v; }
    void Add(TPoint& p, int32_t d) const { (X ? p.X : p.Y) += d; }
};

} // namespace

TIntf<IElementAutomation> TSplitter::GetAutomation()
{
    return NewIntf<TSplitterAutomation>(this);
}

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
    // The neighbours are joined here even during a realign pass, and the base SetBounds is used
    // because the rect is already adjusted.
    TPanel::SetBounds(AdjustNeighbours(Bounds));
}

TRect TSplitter::AdjustNeighbours(const TRect& rect)
{
    if (!ControlA && !ControlB)
        return rect;
    // The neighbours are resized as outside a realign pass.
    if (!OwnerForm)
        return PlaceNeighbours(rect);
    // The push needs its pop even when a neighbour's SetBounds throws, hence the catch and
    // rethrow.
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

TRect TSplitter::PlaceNeighbours(const TRect& rect)
{
    const TAxis axis{Orientation == kSplitLeftRight};
    TRect r = rect;
    if (ControlA && axis.Start(r) - axis.Start(ControlA->Bounds) < MinSizeA)
        axis.Shift(r, axis.Start(ControlA->Bounds) + MinSizeA - axis.Start(r));
    // Runs second, so ControlB's minimum wins. With ControlA starting at 0, ControlB ending at
    // 100, both minimums 60 and the splitter at 30..34, the first step gives 60..64 and this one
    // 36..40, which leaves ControlA only 36.
    if (ControlB && axis.End(ControlB->Bounds) - axis.End(r) < MinSizeB)
        axis.Shift(r, axis.End(ControlB->Bounds) - MinSizeB - axis.End(r));
    if (ControlA) {
        TRect a = ControlA->Bounds;
        axis.SetEnd(a, axis.Start(r));
        ControlA->SetBounds(a);
    }
    if (ControlB) {
        TRect b = ControlB->Bounds;
        axis.SetStart(b, axis.End(r));
        ControlB->SetBounds(b);
    }
    return r;
}

void TSplitter::SetBounds(const TRect& rect)
{
    // In a realign pass the minimum sizes are not applied and the neighbours keep their bounds.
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
    const TAxis axis{Orientation == kSplitLeftRight};
    const int32_t before = axis.Start(Bounds);
    TRect r = Bounds;
    axis.Shift(r, axis.Of(point) - axis.Of(DragStart));
    if (ControlA && axis.Start(r) < axis.Start(ControlA->Bounds) + MinSizeA)
        axis.Shift(r, axis.Start(ControlA->Bounds) + MinSizeA - axis.Start(r));
    // Applied last: ControlB's minimum wins when both cannot hold.
    if (ControlB && axis.End(ControlB->Bounds) - MinSizeB < axis.End(r))
        axis.Shift(r, axis.End(ControlB->Bounds) - MinSizeB - axis.End(r));
    SetBounds(r);
    // The grab point stays under the pointer.
    axis.Add(DragStart, axis.Start(Bounds) - before);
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
    // The release point counts as a last drag step, so OnMoved fires here too.
    DragTo(point);
    Dragging = false;
}
