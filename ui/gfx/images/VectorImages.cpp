#include "ui/gfx/images/VectorImages.h"

#include <algorithm>
#include <cmath>
#include <limits>

void TImage::RenderSvgDocument(CanvoraSVGDOM* document, float docWidth, float docHeight)
{
    if (!document || docWidth == 0.0f || docHeight == 0.0f)
        return;
    CanvoraCanvas* canvas = GetNativeCanvas(kCanvoraFormatBGRA);
    if (!canvas)
        return;
    // Stretched to the whole image, each direction on its own.
    if (docWidth != float(Width()) || docHeight != float(Height()))
        CanvoraEntries.CanvoraCanvasScale(canvas, float(Width()) / docWidth, float(Height()) / docHeight);
    CanvoraEntries.CanvoraSVGDOMRender(document, canvas);
    // The next user of the canvas starts without this transform.
    FreeNativeCanvas();
}

void TImageWithSvg::BeforeDestruction()
{
    FreeSvg();
    TImage::BeforeDestruction();
}

void TImageWithSvg::SetSvg(CanvoraSVGDOM* document)
{
    FreeSvg();
    document_.Reset(document);
    if (!document)
        return;
    CanvoraSize size{};
    CanvoraEntries.CanvoraSVGDOMGetContainerSize(document, &size);
    SvgWidth = size.Width;
    SvgHeight = size.Height;
}

void TImageWithSvg::FreeSvg()
{
    document_.Reset();
    SvgWidth = 0.0f;
    SvgHeight = 0.0f;
}

namespace {

// A declared side as whole pixels, cut to the 32-bit range (a side that is
// not a number counts as 0).
int32_t SvgSide(float value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = std::numeric_limits<int32_t>::max();
    return int32_t(std::lround(std::clamp(double(value), -kLimit, kLimit)));
}

} // namespace

TPoint TImageWithSvg::GetSvgSize() const
{
    return TPoint{SvgSide(SvgWidth), SvgSide(SvgHeight)};
}

void TImageWithSvg::RenderSvg(TImage* target, TPointD offset, float scaleX, float scaleY)
{
    if (!document_ || !target)
        return;
    CanvoraCanvas* canvas = target->GetNativeCanvas(kCanvoraFormatBGRA);
    if (!canvas)
        return;
    CanvoraEntries.CanvoraCanvasScale(canvas, scaleX, scaleY);
    CanvoraEntries.CanvoraCanvasTranslate(canvas, float(offset.X), float(offset.Y));
    CanvoraEntries.CanvoraSVGDOMRender(document_.Get(), canvas);
    target->FreeNativeCanvas();
}
