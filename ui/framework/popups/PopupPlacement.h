// Where a popup of a given size goes beside an anchor rectangle inside a
// monitor's work area, and the room it keeps for a balloon arrow that points
// at the anchor. Pure arithmetic: the popup forms feed it their skin's
// metrics and the work area they found.
#pragma once

#include "base/core/GeometryUtil.h"

#include <cstdint>
#include <functional>

// Placement values of a popup.
enum : int32_t {
    ppAuto = 0,            // right, left, below, above (also every value above 14)
    ppBelowThenAbove = 1,  // below, above, right, left
    ppAboveThenBelow = 2,  // above, below, right, left
    ppBelowCentred = 3,    // below, centred, always placed
    ppBelowCentredFit = 4, // below, centred, only when it fits
    ppAbove = 5,           // above, always placed
    ppAboveFit = 6,        // above, only when it fits
    ppLeft = 7,            // left, always placed
    ppLeftFit = 8,         // left, only when it fits
    ppRight = 9,           // right, always placed
    ppRightFit = 10,       // right, only when it fits
    ppAtPoint = 11,        // context menu: corners around a point, no arrow
    ppBelowAligned = 12,   // below at the anchor's left edge, at its right edge, then above
    ppBelowRightFit = 13,  // below at the anchor's right edge, only when it fits
    ppBelowRightFree = 14, // below at the anchor's right edge, not fitted
};

// One balloon arrow image's size; Present is False when the skin has none.
struct TPopupArrow
{
    bool Present = false;
    int32_t Width = 0;
    int32_t Height = 0;
};

// The skin values the placement reads, already at the popup's DPI.
struct TPopupPlacementSkin
{
    // The transparent shadow border around the visible frame, per side.
    TRect OuterMargins;
    // Top: the popup lies below its anchor; Bottom: above; Left: to the
    // right; Right: to the left.
    TPopupArrow TopArrow, BottomArrow, LeftArrow, RightArrow;
};

struct TPopupPlacementResult
{
    TRect WindowRect;
    // Room kept inside the window for the arrow on one side; all 0 without.
    TRect BalloonMargins;
};

// When forced, or when the ranges allow a position inside the area, the
// position becomes the middle of each range pulled into the area (the right
// and bottom edges win) and the answer says whether it fitted; otherwise the
// position is left alone.
bool PopupFitsAt(const TRect& area, TPoint size, int32_t x1, int32_t x2, int32_t y1, int32_t y2,
                 TPoint& position, bool force);
// PopupFitsAt with one-point ranges.
bool PopupFitsAtSide(const TRect& area, TPoint size, int32_t x, int32_t y, TPoint& position, bool force);

// Places a popup of the given size (X width, Y height) for the anchor.
// arrowPosition is in-out: the arrow's centre along its edge, left as given
// when no arrow is reserved (0 for ppAtPoint). A work area of all zeros is
// replaced by monitorWorkArea(anchor centre).
TPopupPlacementResult PlacePopup(const TRect& anchor, int32_t placement, TPoint size, int32_t& arrowPosition,
                                 const TRect& workArea, const TPopupPlacementSkin& skin,
                                 const std::function<TRect(TPoint)>& monitorWorkArea);
