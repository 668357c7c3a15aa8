// Hit tests, the routing of mouse events down the tree, window hit codes,
// keys and focus.
#include "ui/framework/elements/VisualElement.h"

#include "ui/framework/elements/ElementHost.h"

// ---------------------------------------------------------------- input

bool TVisualElement::ContainsPoint(const TPoint& point)
{
    return PtInRect(GetHitRect(), point);
}

bool TVisualElement::HitTest(const TPoint& point)
{
    return !HitTransparent && ContainsPoint(point);
}

bool TVisualElement::DispatchMouseEvent(const TDispatchRecord& record)
{
    // A hidden element, or a disabled one unless the record includes those, ends the search here,
    // so its whole subtree is skipped with it.
    if (!Visible || (!record.IncludeDisabled && !GetEnabled()))
        return false;
    const bool inside = PtInRect(GetHitRect(), record.Point);
    if (inside) {
        // Later children are painted over earlier ones, so the last is asked first. The index is
        // checked again because a delivered event may have changed the list.
        for (size_t i = Children.size(); i-- > 0;)
            if (i < Children.size() && Children[i]->DispatchMouseEvent(record))
                return true;
    }
    // BoundsOnly takes the rectangle alone; otherwise HitTest also rules out a HitTransparent
    // element, whose children were offered the point all the same.
    const bool candidate = record.BoundsOnly ? inside : HitTest(record.Point);
    // The callback's answer is the result: False sends the search on to the siblings below and
    // then to the parent.
    if (candidate && record.Deliver)
        return record.Deliver(record.Data, record.Point, this, record.Extra);
    return false;
}

bool TVisualElement::DispatchAt(const TPoint& point, bool includeDisabled, TDeliverProc callback, void* data,
                                void* extra)
{
    TDispatchRecord record;
    record.Point = point;
    record.IncludeDisabled = includeDisabled;
    record.Deliver = callback;
    record.Data = data;
    record.Extra = extra;
    record.BoundsOnly = false;
    return DispatchMouseEvent(record);
}

bool TVisualElement::TryGetHitCode(const TPoint& point, int32_t& code)
{
    // False means that the element takes no part. With kHitCodeNone the result is still True, and
    // the caller's code keeps its value.
    if (HitMode == kHitNever || (HitMode == kHitWhileEnabled && !GetEnabled()))
        return false;
    const int32_t answer = GetHitCode(point);
    if (answer != kHitCodeNone)
        code = answer;
    return true;
}

int32_t TVisualElement::GetHitCode(const TPoint&)
{
    return kHitCodeClient;
}

void TVisualElement::MouseMove(const TPoint&, TMouseButton) {}

void TVisualElement::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    // Passed up the tree until an override handles it; at the root it ends without effect.
    if (Parent)
        Parent->MouseWheel(point, horizontal, delta);
}

void TVisualElement::MouseUp(const TPoint&, TMouseButton) {}
void TVisualElement::MouseDown(const TPoint&, TMouseButton, bool) {}

bool TVisualElement::KeyDown(TKeyCommand command)
{
    return host_ && host_->FormKeyDown(command);
}

void TVisualElement::KeyChar(char16_t) {}
void TVisualElement::KeyEvent(GdkEventKey*) {}

bool TVisualElement::IsTabStop()
{
    return false;
}

bool TVisualElement::CanFocus()
{
    return false;
}

bool TVisualElement::WantsCtrlTab()
{
    return false;
}

bool TVisualElement::IsDialogControl()
{
    return false;
}

void TVisualElement::Tick() {}
void TVisualElement::FocusChanged() {}

bool TVisualElement::ReleasesFocusOnOutsideClick()
{
    return true;
}

// Children are tried before the element itself, so the first tab stop in depth-first order wins.
bool TVisualElement::FocusFirst()
{
    if (!Visible || !GetEnabled())
        return false;
    for (size_t i = 0; i < Children.size(); ++i)
        if (Children[i]->FocusFirst())
            return true;
    if (!host_)
        return false;
    if (IsTabStop())
        host_->SetFocusedElement(this);
    // The host may refuse the focus, so the result is read back from it rather than assumed.
    return host_->GetFocusedElement() == this;
}
