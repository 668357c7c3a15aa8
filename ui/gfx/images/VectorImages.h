// TImageWithSvg: a raster rendered from an SVG document that it keeps, so
// that the picture can be rendered again at another place or scale.
// TImage::RenderSvgDocument (declared in Images.h) is defined beside it.
#pragma once

#include "ui/gfx/canvas/CanvoraOwned.h"
#include "ui/gfx/canvas/DesignGeometry.h"
#include "ui/gfx/images/Images.h"

class TImageWithSvg : public TImage
{
    QS_CLASS(TImageWithSvg, TImage)

    using TImage::TImage;
    void BeforeDestruction() override;

    // Takes over document (nil clears) and reads its container size.
    void SetSvg(CanvoraSVGDOM* document);
    // Destroys the document; the size becomes 0 × 0.
    void FreeSvg();
    // The container size, each side to the nearest integer.
    TPoint GetSvgSize() const;
    // Renders the document into target: scaled by (scaleX, scaleY), then
    // moved by offset in the scaled units. Nothing without a document or a
    // canvas of the target; the target's canvas is freed afterwards.
    void RenderSvg(TImage* target, TPointD offset, float scaleX, float scaleY);

    CanvoraSVGDOM* SvgDocument() const { return document_.Get(); }
    float SvgWidth = 0.0f;
    float SvgHeight = 0.0f;

private:
    TCanvoraOwned<CanvoraSVGDOM, &TCanvoraEntries::CanvoraSVGDOMDestroy> document_;
};
