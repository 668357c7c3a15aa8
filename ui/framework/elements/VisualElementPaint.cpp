// Repaint requests and the paint pass over an element's subtree: full and
// partial passes, clipping, right-to-left mirroring and the overlay of the
// siblings above a redrawn element.
#include "ui/framework/elements/VisualElement.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>

namespace {

// Restores the buffer's clip and mirroring when a paint step ends, also by
// an exception.
class TPaintRestore
{
public:
    TPaintRestore(TElementHost* host, TImage* buffer) : host_(host), buffer_(buffer) {}
    ~TPaintRestore()
    {
        // Undone in the reverse of Paint's order, which clips first and unmirrors second. Setting
        // True is right because Paint calls Unmirror only while the host is right-to-left.
        if (unmirrored_) {
            host_->SetRightToLeft(true);
            buffer_->SetMirrored(true);
        }
        if (clipped_)
            buffer_->SetClipToRect(savedClip_);
    }
    TPaintRestore(const TPaintRestore&) = delete;
    TPaintRestore& operator=(const TPaintRestore&) = delete;

    // Narrows the clip; False when nothing of it is left.
    bool Clip(const TRect& rect)
    {
        // Saved before the test for emptiness, so the old clip comes back even when the caller
        // gives up on False.
        savedClip_ = buffer_->SetClipRect(rect);
        clipped_ = true;
        return !IsRectEmpty(buffer_->ClipRect());
    }
    void Unmirror()
    {
        host_->SetRightToLeft(false);
        buffer_->SetMirrored(false);
        unmirrored_ = true;
    }

private:
    TElementHost* host_;
    TImage* buffer_;
    TRect savedClip_;
    bool clipped_ = false;
    bool unmirrored_ = false;
};

// Switches the form's partial paint flag for a scope.
class TPartialPaintScope
{
public:
    // The old value is read in the initializer list, before the body changes it, so scopes can be
    // nested.
    TPartialPaintScope(TElementHost* host, bool value) : host_(host), previous_(host->GetPartialPaint())
    {
        host_->SetPartialPaint(value);
    }
    ~TPartialPaintScope() { host_->SetPartialPaint(previous_); }
    TPartialPaintScope(const TPartialPaintScope&) = delete;
    TPartialPaintScope& operator=(const TPartialPaintScope&) = delete;

private:
    TElementHost* host_;
    bool previous_;
};

} // namespace
// ---------------------------------------------------------------- repaint

void TVisualElement::CheckMainThread()
{
    if (!AnyThread && host_)
        host_->CheckMainThread();
}

void TVisualElement::Invalidate()
{
    CheckMainThread();
    if (host_)
        host_->SetNeedsFullPaint();
}

void TVisualElement::RequestRepaint(int32_t mode)
{
    CheckMainThread();
    if (host_)
        host_->RequestRepaint(mode);
    // Kept on the element as well as passed to the host: the next partial Paint reads it to decide
    // whether this element draws itself.
    RepaintMode = mode;
}

void TVisualElement::Draw() {}
void TVisualElement::BeforeDrawChildren() {}
void TVisualElement::AfterDrawChildren() {}

void TVisualElement::PaintSelfPartial(TImage* buffer)
{
    if (RepaintMode == kRepaintOverParent && Parent) {
        // The parent redraws only the part behind this element; without the clip it would cover
        // the element's siblings too.
        const TRect saved = buffer->SetClipRect(Bounds);
        try {
            Parent->Draw();
        } catch (...) {
            buffer->SetClipToRect(saved);
            throw;
        }
        buffer->SetClipToRect(saved);
    }
    Draw();
    // Cleared only after Draw succeeded, so an exception leaves the request standing.
    RepaintMode = kRepaintNone;
}

void TVisualElement::Paint()
{
    if (!Visible || !host_)
        return;
    TElementHost* host = host_;
    TImage* buffer = host->GetBuffer();
    if (!buffer)
        return;
    TPaintRestore restore(host, buffer);
    // The clip set here holds for the element's own Draw as well as for its children.
    if (ClipChildren && !restore.Clip(Bounds))
        return;
    if (host->GetRightToLeft() && !IsMirrored())
        restore.Unmirror();

    bool redrewSelf = false;
    // A full pass draws each visible element and drops its pending request. A partial pass draws
    // only elements with a request, but still goes through the children of the others.
    if (!host->GetPartialPaint()) {
        RepaintMode = kRepaintNone;
        Draw();
    } else if (RepaintMode != kRepaintNone) {
        PaintSelfPartial(buffer);
        redrewSelf = true;
    }

    if (!Children.empty()) {
        BeforeDrawChildren();
        try {
            // An element that redrew itself has painted over its children, so they are painted in
            // full whatever their own requests say.
            TPartialPaintScope scope(host, redrewSelf ? false : host->GetPartialPaint());
            for (size_t i = 0; i < Children.size(); ++i)
                Children[i]->Paint();
        } catch (...) {
            // Keeps the pair with BeforeDrawChildren complete when a child raises.
            AfterDrawChildren();
            throw;
        }
        AfterDrawChildren();
    }
    // The siblings above a redrawn element go over it and over its children.
    if (redrewSelf)
        PaintOverlay(ownerRoot_, this, Bounds);
}

// Climbs from the element to the form and, at each level, repaints the later siblings that touch
// the rectangle. With children A, B and C, a redrawn A is followed by B and then C where they
// overlap it. The same rectangle serves at each level, so Bounds must share one coordinate space
// throughout the tree.
void PaintOverlay(TVisualElement* form, TVisualElement* element, const TRect& rect)
{
    while (element && element != form) {
        TVisualElement* parent = element->Parent;
        if (!parent)
            return;
        TElementHost* host = element->Host();
        TImage* buffer = host ? host->GetBuffer() : nullptr;
        if (!buffer)
            return;
        const TVisualElementDynArray& siblings = parent->Children;
        auto it = std::find(siblings.begin(), siblings.end(), element);
        // An element missing from its parent's list starts the loop at the end, so nothing is
        // painted on that level.
        for (size_t i = it == siblings.end() ? siblings.size()
                                             : static_cast<size_t>(it - siblings.begin()) + 1;
             i < siblings.size(); ++i) {
            TVisualElement* sibling = siblings[i];
            TRect common;
            if (!sibling->Visible || !IntersectRect(common, sibling->Bounds, rect))
                continue;
            const TRect saved = buffer->SetClipRect(rect);
            try {
                // Full painting, since the sibling's old pixels were covered. It also keeps the
                // sibling's Paint from starting an overlay of its own.
                TPartialPaintScope scope(host, false);
                sibling->Paint();
            } catch (...) {
                buffer->SetClipToRect(saved);
                throw;
            }
            buffer->SetClipToRect(saved);
        }
        element = parent;
    }
}
