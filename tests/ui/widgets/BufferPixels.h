// The pixels of a rect of an image, row by row, for comparing drawn areas.
#pragma once

#include "ui/gfx/images/Images.h"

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

} // namespace qs_test
