/*
 * Chooses a popup's window rectangle by trying candidate positions in the order the placement
 * value gives and taking the first that fits. A candidate is a range of top-left corners along one
 * side of the anchor, or one point; PopupFitsAt tests it against the area and picks the corner.
 * PlacePopup first widens the area by the shadow margins, then runs the candidates, and last reads
 * from the resulting position which side of the anchor the popup is on, to make room for the
 * arrow.
 */
#include "ui/framework/popups/PopupPlacement.h"

#include <algorithm>

namespace {

// A candidate: a range of top-left corners on one side, or a single point.
struct TAttempt
{
    int32_t X1, X2, Y1, Y2;
    bool Force;
};

// The X range lets the popup slide sideways while it still shares at least the arrow's width with
// the anchor. For an anchor from 100 to 200, a popup 80 wide and an arrow 10 wide it runs from 30
// to 190, and its middle, 110, centres the popup.
TAttempt Below(const TRect& a, TPoint size, const TPopupPlacementSkin& skin, bool force)
{
    int32_t aw = skin.TopArrow.Width;
    return {a.Left - size.X + aw, a.Right - aw, a.Bottom, a.Bottom, force};
}

TAttempt Above(const TRect& a, TPoint size, const TPopupPlacementSkin& skin, bool force)
{
    int32_t aw = skin.BottomArrow.Width;
    int32_t y = a.Top - size.Y;
    return {a.Left - size.X + aw, a.Right - aw, y, y, force};
}

TAttempt RightOf(const TRect& a, TPoint size, const TPopupPlacementSkin& skin, bool force)
{
    int32_t ah = skin.LeftArrow.Height;
    return {a.Right, a.Right, a.Top - size.Y + ah, a.Bottom - ah, force};
}

TAttempt LeftOf(const TRect& a, TPoint size, const TPopupPlacementSkin& skin, bool force)
{
    int32_t ah = skin.RightArrow.Height;
    int32_t x = a.Left - size.X;
    return {x, x, a.Top - size.Y + ah, a.Bottom - ah, force};
}

TAttempt Point(int32_t x, int32_t y, bool force)
{
    return {x, x, y, y, force};
}

// A forced candidate that does not fit sets the position but still answers False, so the loop
// would go on to the next one; the calls here pass a forced candidate alone in its list.
bool TryAttempts(std::initializer_list<TAttempt> attempts, const TRect& area, TPoint size, TPoint& position)
{
    for (const TAttempt& t : attempts)
        if (PopupFitsAt(area, size, t.X1, t.X2, t.Y1, t.Y2, position, t.Force))
            return true;
    return false;
}

// Clamps an arrow position to [minimum, maximum], the maximum winning.
int32_t ClampArrow(int32_t value, int32_t minimum, int32_t maximum)
{
    return std::min(std::max(value, minimum), maximum);
}

} // namespace

bool PopupFitsAt(const TRect& area, TPoint size, int32_t x1, int32_t x2, int32_t y1, int32_t y2,
                 TPoint& position, bool force)
{
    // Asks whether some position of the range lies inside, not whether its middle does. In an area
    // from 0 to 300 with width 80, a range of 210 to 370 fits, and its middle, 290, is pulled back
    // to 220.
    bool fits = x2 >= area.Left && x1 + size.X <= area.Right && y2 >= area.Top && y1 + size.Y <= area.Bottom;
    if (!fits && !force)
        return false;
    TPoint p{(x1 + x2) / 2, (y1 + y2) / 2};
    if (p.X < area.Left)
        p.X = area.Left;
    if (p.X + size.X > area.Right)
        p.X = area.Right - size.X;
    if (p.Y < area.Top)
        p.Y = area.Top;
    if (p.Y + size.Y > area.Bottom)
        p.Y = area.Bottom - size.Y;
    position = p;
    return fits;
}

bool PopupFitsAtSide(const TRect& area, TPoint size, int32_t x, int32_t y, TPoint& position, bool force)
{
    return PopupFitsAt(area, size, x, x, y, y, position, force);
}

TPopupPlacementResult PlacePopup(const TRect& anchor, int32_t placement, TPoint size, int32_t& arrowPosition,
                                 const TRect& workArea, const TPopupPlacementSkin& skin,
                                 const std::function<TRect(TPoint)>& monitorWorkArea)
{
    TPopupPlacementResult result;
    TRect area = workArea;
    if (area == TRect{} && monitorWorkArea)
        area = monitorWorkArea(CenterPoint(anchor));
    // The transparent shadow may leave the work area.
    InflateRectByMargins(area, skin.OuterMargins);

    const TRect& a = anchor;
    const TRect& o = skin.OuterMargins;
    int32_t w = size.X;
    int32_t h = size.Y;
    // Stays the answer when no candidate fits and none is forced; the popup then starts at the
    // anchor's own top-left corner.
    TPoint pos{a.Left, a.Top};
    int32_t centredX = (a.Left + a.Right) / 2 - w / 2;

    switch (placement) {
    case ppBelowThenAbove:
        TryAttempts({Below(a, size, skin, false), Above(a, size, skin, false), RightOf(a, size, skin, false),
                     LeftOf(a, size, skin, false)},
                    area, size, pos);
        break;
    case ppAboveThenBelow:
        TryAttempts({Above(a, size, skin, false), Below(a, size, skin, false), RightOf(a, size, skin, false),
                     LeftOf(a, size, skin, false)},
                    area, size, pos);
        break;
    case ppBelowCentred:
    case ppBelowCentredFit:
        TryAttempts({Point(centredX, a.Bottom, placement == ppBelowCentred)}, area, size, pos);
        break;
    case ppAbove:
    case ppAboveFit:
        TryAttempts({Above(a, size, skin, placement == ppAbove)}, area, size, pos);
        break;
    case ppLeft:
    case ppLeftFit:
        TryAttempts({LeftOf(a, size, skin, placement == ppLeft)}, area, size, pos);
        break;
    case ppRight:
    case ppRightFit:
        TryAttempts({RightOf(a, size, skin, placement == ppRight)}, area, size, pos);
        break;
    case ppAtPoint:
        // The offsets put the visible frame's corner, not the shadow's, at the point: with margins
        // of 8 and a point at 500, 300 the window starts at 492, 292. When no corner fits, the
        // first is forced and pulled into the area.
        if (!TryAttempts({Point(a.Left - o.Left, a.Bottom - o.Top, false),
                          Point(a.Left - o.Left, a.Top - h + o.Bottom, false),
                          Point(a.Right - w + o.Right, a.Bottom - o.Top, false),
                          Point(a.Right - w + o.Right, a.Top - h + o.Bottom, false)},
                         area, size, pos))
            PopupFitsAtSide(area, size, a.Left - o.Left, a.Bottom - o.Top, pos, true);
        break;
    case ppBelowAligned:
        TryAttempts({Point(a.Left, a.Bottom, false), Point(a.Right - w, a.Bottom, false),
                     Above(a, size, skin, false)},
                    area, size, pos);
        break;
    case ppBelowRightFit:
        TryAttempts({Point(a.Right - w, a.Bottom, false)}, area, size, pos);
        break;
    case ppBelowRightFree:
        // Taken without a fit test, so the popup may reach outside the area.
        pos = {a.Right - w, a.Bottom};
        break;
    default:
        TryAttempts({RightOf(a, size, skin, false), LeftOf(a, size, skin, false), Below(a, size, skin, false),
                     Above(a, size, skin, false)},
                    area, size, pos);
        break;
    }

    TRect r{pos.X, pos.Y, pos.X + w, pos.Y + h};
    TRect& m = result.BalloonMargins;
    // The side comes from where the popup ended up, not from the placement asked for, since a
    // fallback or the pull into the area may have moved it. A popup that overlaps the anchor
    // matches no side and gets no arrow room.
    if (placement == ppAtPoint) {
        arrowPosition = 0;
    } else if (r.Top >= a.Bottom) {
        if (skin.TopArrow.Present) {
            // The arrow may cover the transparent shadow, so just the excess needs room: height 12
            // over a shadow of 5 gives d = 7 and a margin of 6.
            int32_t d = skin.TopArrow.Height - o.Top;
            // The arrow's room does not push the popup out of the area, but
            // never makes it smaller than asked either.
            r.Bottom = std::max(r.Bottom, std::min(r.Bottom + d, area.Bottom));
            m.Top = d - 1;
            // Relative to the window and one arrow width from either end: anchor centre 150 and
            // window left 145 give 5, raised to 10 for an arrow 10 wide.
            arrowPosition =
                ClampArrow(CenterPoint(a).X - r.Left, skin.TopArrow.Width, w - skin.TopArrow.Width);
        }
    } else if (r.Bottom <= a.Top) {
        if (skin.BottomArrow.Present) {
            int32_t d = skin.BottomArrow.Height - o.Bottom;
            // The top edge moves, so the bottom stays against the anchor.
            r.Top = std::min(r.Top, std::max(r.Top - d, area.Top));
            m.Bottom = d - 1;
            arrowPosition =
                ClampArrow(CenterPoint(a).X - r.Left, skin.BottomArrow.Width, w - skin.BottomArrow.Width);
        }
    } else if (r.Left >= a.Right) {
        if (skin.LeftArrow.Present) {
            int32_t d = skin.LeftArrow.Width - o.Left;
            // Sideways the window grows by the full d, without the limit to the area used above
            // and below.
            r.Right += d;
            m.Left = d - 1;
            arrowPosition =
                ClampArrow(CenterPoint(a).Y - r.Top, skin.LeftArrow.Height, h - skin.LeftArrow.Height);
        }
    } else if (r.Right <= a.Left) {
        if (skin.RightArrow.Present) {
            int32_t d = skin.RightArrow.Width - o.Right;
            r.Left -= d;
            m.Right = d - 1;
            arrowPosition =
                ClampArrow(CenterPoint(a).Y - r.Top, skin.RightArrow.Height, h - skin.RightArrow.Height);
        }
    }
    result.WindowRect = r;
    return result;
}
