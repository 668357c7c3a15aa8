// Proportional anchors: each side of an element may follow a point at a
// fraction of another element's extent (usually its parent's), less a fixed
// pixel offset. The anchored element owns its TAnchors; the sources are not
// owned and are not watched (elements anchor to their parent or siblings,
// which live at least as long).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/RootObject.h"
#include "ui/framework/forms/FormScaling.h"

#include <array>
#include <cstdint>

class TElementHost;
class TVisualElement;

// Side sets of the anchoring operations: bit i for side i.
constexpr uint32_t kAnchorLeft = 1u << asLeft;
constexpr uint32_t kAnchorRight = 1u << asRight;
constexpr uint32_t kAnchorTop = 1u << asTop;
constexpr uint32_t kAnchorBottom = 1u << asBottom;
constexpr uint32_t kAnchorAll = kAnchorLeft | kAnchorRight | kAnchorTop | kAnchorBottom;
constexpr int kAnchorSideCount = 4;

struct TAnchor
{
    // The element the side follows; nil when the side is free.
    TVisualElement* Source = nullptr;
    // Where along the source's extent the anchor point lies (0 its left or
    // top edge, 1 its right or bottom edge).
    float Fraction = 0.0f;
    // The side sits this many pixels before the anchor point.
    int32_t Offset = 0;
};

class TAnchors : public TObject
{
    QS_CLASS(TAnchors, TObject)

    // Indexed by TAnchorSide.
    std::array<TAnchor, kAnchorSideCount> Sides{};

    // The element's rect from its anchored sides. Unless forced, a source
    // whose realign is still pending makes the answer False and the rect
    // stays the element's bounds.
    bool ComputeRect(TVisualElement* element, TRect& rect, bool forced);
    // Derives the offsets from the element's current bounds, so that it
    // stays where it is.
    void Update(TVisualElement* element);
    // Converts the offsets from the old DPI to the host's current one.
    void Rescale(int32_t oldDpi, TElementHost* host);
};
