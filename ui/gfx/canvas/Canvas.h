// TCanvas: lines, rectangles and shapes on one TImage. Pixel operations are
// the program's own loops (blended with BlendPixel, or alpha only); shape
// operations go through the drawing library's canvas over the image with the
// canvas's paint, whose settings persist between calls.
#pragma once

#include "base/core/GeometryUtil.h"
#include "base/core/RootObject.h"
#include "interfaces/canvora/CanvoraTypes.h"
#include "ui/gfx/canvas/PixelOps.h"

class TImage;

using TLinePlotProc = void (*)(void* user, int32_t x, int32_t y);

// Walks the pixels of a line, both ends included, and calls plot for each.
// The minor axis steps by the nearest integer (ties to even) of u × slope in
// 32-bit floats.
void RasterizeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TLinePlotProc plot, void* user);

class TCanvas : public TObject
{
    QS_CLASS(TCanvas, TObject)

    explicit TCanvas(TImage* image) : image_(image) {}
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TImage* Image() const { return image_; }

    // Paint settings (the paint is made on first use; nil without library).
    CanvoraPaint* GetPaint();
    void FreePaint();
    bool SetAntiAlias(bool value);
    void SetColor(TBGRAColor colour);
    void SetStrokeWidth(float width);
    void SetStrokeCap(uint8_t cap);
    void SetStrokeJoin(uint8_t join);

    // Pixel operations, clipped to the image's clip rectangle.
    void PlotPixel(int32_t x, int32_t y, TBGRAColor colour);
    void DrawHLine(int32_t x1, int32_t y, int32_t x2, TBGRAColor colour);
    void DrawVLine(int32_t x, int32_t y1, int32_t y2, TBGRAColor colour);
    void FillRect(const TRect& rect, TBGRAColor colour, bool replace = false, bool alphaOnlyFill = false);
    void DrawRectOutline(const TRect& rect, TBGRAColor colour);
    void DrawDottedRect(const TRect& rect, TBGRAColor colour);
    void DrawLineRaw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, TBGRAColor colour,
                     bool alphaOnlyLine = false);

    // Shape operations through the library; nothing without a native canvas.
    void DrawLine(float x1, float y1, float x2, float y2);
    void Ellipse(bool fill, float left, float top, float right, float bottom);
    void RoundRect(bool fill, float left, float top, float right, float bottom, float radius);
    void StrokeRoundRect(float left, float top, float right, float bottom, float radius);
    void FillRoundRect(TBGRAColor colour, float left, float top, float right, float bottom, float radius,
                       float inset);
    void StrokeRoundRectWidth(TBGRAColor colour, float left, float top, float right, float bottom,
                              float radius, float width);
    void DrawRoundRectFillEdge(TBGRAColor fillColour, TBGRAColor edgeColour, float left, float top,
                               float right, float bottom, float radius, float edgeWidth);
    void DrawEllipseFillEdge(TBGRAColor fillColour, TBGRAColor edgeColour, float left, float top, float right,
                             float bottom, float edgeWidth);
    void DrawTriangle(TBGRAColor fillColour, TBGRAColor edgeColour, float left, float top, float right,
                      float bottom, float edgeWidth);

private:
    enum class TShape { RoundRect, Oval, Triangle };
    // Draws the shape's rectangle inset by d with the given style and colour.
    void DrawPart(CanvoraCanvas* canvas, TShape shape, uint8_t style, TBGRAColor colour, CanvoraRect r,
                  float d, float radius);
    CanvoraCanvas* NativeCanvas();
    float StrokeInset();
    void DrawLineRawUnmirrored(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width);
    static void PlotOnce(void* self, int32_t x, int32_t y);
    static void PlotWide(void* self, int32_t x, int32_t y);

    CanvoraPaint* paint_ = nullptr;
    TImage* image_;
    TRect penRect_;
    TBGRAColor lineColour_ = 0;
    bool alphaOnly_ = false;
    int32_t lastX_ = -1;
    int32_t lastY_ = -1;
};
