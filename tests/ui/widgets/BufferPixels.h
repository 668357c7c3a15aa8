// The pixels of a rect of an image, row by row, for comparing drawn areas,
// and whether an element of a form is drawn at given points.
#pragma once

#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"

#include <initializer_list>
#include <vector>

namespace qs_test {

inline std::vector<TBGRAColor> RectPixels(const TImage* image, const TRect& r)
{
    std::vector<TBGRAColor> pixels;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
            pixels.push_back(image->GetPixel(x, y));
    return pixels;
}

// For each point of the form's back buffer, whether the element is drawn
// there: its colour with the element shown differs from its colour with the
// element hidden, the form painted whole each time. The element ends shown.
inline std::vector<bool> DrawnAt(TForm* form, TVisualElement* element, std::initializer_list<TPoint> points)
{
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    std::vector<TBGRAColor> shown;
    for (const TPoint& p : points)
        shown.push_back(form->GetBuffer()->GetPixel(p.X, p.Y));
    element->SetVisible(false);
    form->NeedsFullPaint = true;
    form->PaintBuffer();
    std::vector<bool> drawn;
    for (const TPoint& p : points)
        drawn.push_back(form->GetBuffer()->GetPixel(p.X, p.Y) != shown[drawn.size()]);
    element->SetVisible(true);
    return drawn;
}

} // namespace qs_test
