// The anchoring operations of an element and the realign pass over its
// subtree.
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/elements/VisualElement.h"

#include "base/core/Exceptions.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

namespace {

TAnchors& EnsureAnchors(TVisualElement* element)
{
    if (!element->Anchors)
        element->Anchors = New<TAnchors>().release();
    return *element->Anchors;
}

// Class name and element name, joined with "." only when both are there.
UnicodeString ElementTitle(const TVisualElement* element)
{
    const UnicodeString className = Utf8ToStr(element->ClassName());
    if (className.empty() || element->Name.empty())
        return className + element->Name;
    return className + u"." + element->Name;
}

// Marks the subtree for the pass.
void CollectRealign(TVisualElement* element)
{
    if (element->RealignPending)
        throw Exception(u"Element was processed in another realign " + ElementTitle(element));
    element->RealignPending = true;
    // Indexed: an element placed by the pass may change its children.
    for (size_t i = 0; i < element->Children.size(); ++i)
        CollectRealign(element->Children[i]);
}

// One pass in tree order: counts the elements it placed and those still
// waiting for a source. A source placed earlier in the same pass already
// counts.
void RealignPass(TVisualElement* element, int32_t& placed, int32_t& waiting)
{
    if (element->RealignPending) {
        if (element->ApplyAnchors()) {
            element->RealignPending = false;
            ++placed;
        } else {
            ++waiting;
        }
    }
    for (size_t i = 0; i < element->Children.size(); ++i)
        RealignPass(element->Children[i], placed, waiting);
}

// Raises the error naming the path to the first element still pending and
// its sides whose sources are pending too.
void RaiseRealignError(TVisualElement* element, const UnicodeString& received)
{
    const UnicodeString text = received + u"->" + Utf8ToStr(element->ClassName()) + u"." + element->Name;
    if (element->RealignPending) {
        UnicodeString message = text;
        if (element->Anchors) {
            for (int32_t i = 0; i < kAnchorSideCount; ++i) {
                const TAnchor& side = element->Anchors->Sides[i];
                if (side.Source && side.Source->RealignPending)
                    message += u"\r\nBase: (" + IntToStr(i) + u")" + side.Source->Name + u" " +
                               IntToStr(side.Offset);
            }
        }
        throw Exception(message);
    }
    for (size_t i = 0; i < element->Children.size(); ++i)
        RaiseRealignError(element->Children[i], text);
}

} // namespace

void TVisualElement::SetAnchor(TVisualElement* source, uint32_t sides, float fraction)
{
    TAnchors& anchors = EnsureAnchors(this);
    for (int32_t i = 0; i < kAnchorSideCount; ++i) {
        if ((sides & (1u << i)) == 0)
            continue;
        anchors.Sides[i].Source = source;
        anchors.Sides[i].Fraction = fraction;
    }
    if (source) {
        source->IsAnchorSource = true;
        source->RealignPending = false;
    }
    UpdateAnchors();
}

void TVisualElement::AnchorToParent(uint32_t sides, float fraction)
{
    SetAnchor(Parent, sides, fraction);
}

void TVisualElement::AnchorSides(TVisualElement* source, float left, float top, float right, float bottom)
{
    if (!source)
        source = Parent;
    SetAnchor(source, kAnchorLeft, left);
    SetAnchor(source, kAnchorTop, top);
    SetAnchor(source, kAnchorRight, right);
    SetAnchor(source, kAnchorBottom, bottom);
}

void TVisualElement::CopyAnchors(TVisualElement* other)
{
    TAnchors& from = EnsureAnchors(other);
    TAnchors& to = EnsureAnchors(this);
    for (int32_t i = 0; i < kAnchorSideCount; ++i) {
        if (!from.Sides[i].Source)
            continue;
        to.Sides[i].Source = from.Sides[i].Source;
        to.Sides[i].Fraction = from.Sides[i].Fraction;
    }
    UpdateAnchors();
}

void TVisualElement::UpdateAnchors()
{
    if (Anchors)
        Anchors->Update(this);
}

bool TVisualElement::ApplyAnchors()
{
    if (!Anchors)
        return true;
    TRect rect;
    const bool done = Anchors->ComputeRect(this, rect, false);
    if (done && rect != Bounds)
        SetBounds(rect);
    return done;
}

void TVisualElement::Realign()
{
    // A detached tree has no form to count the pass on; it is placed by the
    // first realign after it was attached.
    TElementHost* host = host_;
    if (!host)
        return;
    host->BeginRealign();
    try {
        CollectRealign(this);
        // Until nothing waits. Counting what is left rather than what was
        // collected keeps an element detached by the pass from failing it.
        for (;;) {
            int32_t placed = 0, waiting = 0;
            RealignPass(this, placed, waiting);
            if (waiting == 0)
                break;
            if (placed == 0) {
                RaiseRealignError(this, u"ProcessRealigining error");
                // Only when the subtree changed under the pass.
                throw Exception(u"ProcessRealigining error");
            }
        }
    } catch (...) {
        host->EndRealign();
        throw;
    }
    host->EndRealign();
}
