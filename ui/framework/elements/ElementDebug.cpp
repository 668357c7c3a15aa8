/*
 * Finds the element edges nearest to a point and passes debug text to the clipboard.
 * FindNearestEdges walks the visible tree and only tightens the limits the caller supplies, so
 * these must start at the outer bounds: a right limit left at 0 could only move to a negative
 * value.
 */
#include "ui/framework/elements/ElementDebug.h"

#include "base/text/FloatText.h"
#include "base/text/Utf.h"

#include <gtk/gtk.h>

#include <atomic>
#include <string>

namespace {

std::atomic<TDebugClipboardSetter> clipboardSetter{nullptr};

void RaiseTo(int32_t& limit, TVisualElement*& owner, int32_t value, TVisualElement* element)
{
    // The comparison is strict, so when a parent and its child share an edge the parent, visited
    // first, stays the owner.
    if (value > limit) {
        limit = value;
        owner = element;
    }
}

void LowerTo(int32_t& limit, TVisualElement*& owner, int32_t value, TVisualElement* element)
{
    if (value < limit) {
        limit = value;
        owner = element;
    }
}

void NarrowBy(TVisualElement* element, const TPoint& p, TDebugEdges& edges)
{
    const TRect& b = element->Bounds;
    // Pixel extents are half open: the point is right of an element when
    // its x is at or beyond the right edge.
    if (p.Y >= b.Top && p.Y < b.Bottom) {
        // With wide starting limits and an element from 10 to 50, a point at x 70 raises the left
        // limit to 50; a point at x 30 gives 10 on the left and, just below, 50 on the right.
        if (b.Left <= p.X)
            RaiseTo(edges.Left, edges.LeftOwner, p.X >= b.Right ? b.Right : b.Left, element);
        if (b.Right > p.X)
            LowerTo(edges.Right, edges.RightOwner, p.X < b.Left ? b.Left : b.Right, element);
    }
    if (p.X >= b.Left && p.X < b.Right) {
        if (b.Top <= p.Y)
            RaiseTo(edges.Top, edges.TopOwner, p.Y >= b.Bottom ? b.Bottom : b.Top, element);
        if (b.Bottom > p.Y)
            LowerTo(edges.Bottom, edges.BottomOwner, p.Y < b.Top ? b.Top : b.Bottom, element);
    }
}

void Walk(TVisualElement* element, const TPoint& point, TDebugEdges& edges)
{
    // A hidden element takes its whole subtree out of the search, whatever the children's own
    // Visible says.
    if (!element->Visible)
        return;
    NarrowBy(element, point, edges);
    for (TVisualElement* child : element->Children)
        Walk(child, point, edges);
}

} // namespace

void FindNearestEdges(TVisualElement* root, const TPoint& point, TDebugEdges& edges)
{
    if (root)
        Walk(root, point, edges);
}

UnicodeString FormatDebugSize(double first, double second)
{
    if (first == second)
        return FloatToStr(first);
    return FloatToStr(first) + u"/" + FloatToStr(second);
}

TDebugClipboardSetter SetDebugClipboardSetter(TDebugClipboardSetter setter)
{
    return clipboardSetter.exchange(setter);
}

void DebugClipboardSetText(const UnicodeString& text)
{
    // Loaded once, so the setter tested is the one called even if another thread exchanges it
    // meanwhile.
    if (TDebugClipboardSetter setter = clipboardSetter.load()) {
        setter(text);
        return;
    }
    const std::string utf8 = StrToUtf8(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(),
                           static_cast<gint>(utf8.size()));
}
