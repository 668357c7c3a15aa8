// Debug aids over an element tree: the nearest element edges around a
// point (the distance rulers of the debug overlay) and the hook through
// which a copied element description reaches the clipboard.
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/gfx/canvas/PixelOps.h"

#include <cstdint>

// The limits around a point and the element that set each of them.
struct TDebugEdges
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    TVisualElement* LeftOwner = nullptr;
    TVisualElement* TopOwner = nullptr;
    TVisualElement* RightOwner = nullptr;
    TVisualElement* BottomOwner = nullptr;
};

// Narrows the limits to the nearest edges of the visible elements of the
// subtree (first child first, depth first). An element on the point's row
// whose left edge is at or left of the point raises the left limit to its
// right edge when the point is right of it, else to its left edge; the top,
// right and bottom limits follow the same rule. Each limit that moves
// records the element.
void FindNearestEdges(TVisualElement* root, const TPoint& point, TDebugEdges& edges);

// "first/second", or the one number when both are equal.
UnicodeString FormatDebugSize(double first, double second);

// The clipboard writer of the debug copy. The widgets install theirs; without
// one the text goes straight to the GTK clipboard. Answers the previous one.
using TDebugClipboardSetter = void (*)(const UnicodeString& text);
TDebugClipboardSetter SetDebugClipboardSetter(TDebugClipboardSetter setter);
void DebugClipboardSetText(const UnicodeString& text);

class TDrawingFont;

// The overlays' colours (ARGB) and font (nil without a fonts library).
constexpr TBGRAColor kDebugBlack = 0xFF000000;
constexpr TBGRAColor kDebugWhite = 0xFFFFFFFF;
constexpr TBGRAColor kDebugRed = 0xFFFF0000;
constexpr TBGRAColor kDebugGreen = 0xFF00FF00;
constexpr TBGRAColor kDebugBlue = 0xFF0000FF;
constexpr TBGRAColor kDebugYellow = 0xFFFFFF00;
constexpr TBGRAColor kDebugPurple = 0xFF800080;
constexpr TBGRAColor kDebugGrey = 0xFF808080;
constexpr TBGRAColor kDebugSilver = 0xFFC0C0C0;
constexpr TBGRAColor kDebugOrange = 0xFFF49C20;
TDrawingFont* DebugFont();

// The element's name, class and skin id on silver in the element's place
// (at the form's top-left corner when it would leave the form).
void DrawDebugLabel(TVisualElement* element);
// White text centred in a grey box made from the rect: widened to the text,
// cut to the text's rect and grown by 2 pixels on the left and right.
void DrawDebugText(TVisualElement* element, const UnicodeString& text, const TRect& rect, int32_t format);
// Dotted blue outlines of the visible subtree; with distances, orange rulers
// from the element to the form's four edges.
void DrawDebugBounds(TVisualElement* element, bool withDistances);
