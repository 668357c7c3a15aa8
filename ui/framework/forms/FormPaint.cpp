// The paint cycle of a form: repaint requests, the per-tick buffer repaint,
// the form's own paint order with its frame and outline, the border ring and
// the blit into the window.
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FrameBorder.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"

#include <gtk/gtk.h>

void TForm::UpdateWindow()
{
    if (!NeedsFullPaint && FormRepaintMode == kRepaintNone)
        return;
    if (!IsPaintedFormState(FormState))
        return;
    PaintBuffer();
    if (Window)
        gtk_widget_queue_draw(GTK_WIDGET(Window));
}

void TForm::PaintBuffer()
{
    if (!IsPaintedFormState(FormState) || !Buffer)
        return;
    bool fullPass = false;
    try {
        if (!PendingEffects.empty())
            FormRepaintMode = kRepaintNone;
        PartialPaint = !NeedsFullPaint && FormRepaintMode != kRepaintNone;
        fullPass = !PartialPaint;
        NeedsFullPaint = false;
        FormRepaintMode = kRepaintNone;
        Buffer->SetClipToRect(Buffer->Bounds());
        if (!PartialPaint)
            Buffer->Fill(kColorTransparent);
        if (!PendingEffects.empty())
            PaintVisualEffects();
        Paint();
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), U(ClassName()));
    }
    PartialPaint = false;
    // Only a full pass (which a resize and a skin change cause too) can
    // change the outline; partial passes leave the shape as it is.
    if (fullPass)
        shape_.BufferPainted();
}

void TForm::Paint()
{
    const TBGRAColor border = Skin ? GetFormSkin().OuterBorderColor : kColorTransparent;
    if (border != kColorTransparent)
        ClearFrameBorder();
    if (!PartialPaint) {
        RepaintMode = kRepaintNone;
        Draw();
    }
    // A child or an overlay that raises still leaves the outline, the border
    // ring and the counters drawn; the first exception goes on afterwards.
    std::exception_ptr error;
    const auto step = [&error](auto&& work) {
        try {
            work();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    };
    step([this] {
        BeforeDrawChildren();
        for (size_t i = 0; i < Children.size(); ++i)
            Children[i]->Paint();
        PaintDebugOverlays();
    });
    step([this] { AfterDrawChildren(); });
    if (border != kColorTransparent)
        DrawFrameBorder(border);
    step([this] { PaintDebugCounters(); });
    if (error)
        std::rethrow_exception(error);
}

void TForm::Draw()
{
    if (!Buffer || !Skin)
        return;
    if (TImage* frame = GetFrameImage()) {
        const TRect margins = GetScaledRect(GetFormSkin().FrameImageMargins);
        Buffer->DrawScaledRows(frame, TPoint{margins.Left, margins.Top},
                               TPoint{margins.Right, margins.Bottom});
        return;
    }
    TFormSkin& values = GetFormSkin();
    TBGRAColor color = Active ? values.BackgroundColor : values.InactiveBackgroundColor;
    if (color == kColorTransparent)
        color = values.BackgroundColor;
    if (color != kColorTransparent)
        Buffer->Fill(color);
}

void TForm::AfterDrawChildren()
{
    if (FormState == fsExpanded || PartialPaint || !Buffer || !Skin)
        return;
    TFormSkin& values = GetFormSkin();
    const TBGRAColor color = Active ? values.ActiveBorderColor : values.InactiveBorderColor;
    if (color == kColorTransparent)
        return;
    const float w = static_cast<float>(GetScaledSize(values.BorderWidth));
    const TRect radii = GetScaledRect(values.CornerRadii);
    const float width = static_cast<float>(GetWidth());
    const float height = static_cast<float>(GetHeight());
    TCanvas* canvas = Buffer->GetCanvas();
    canvas->SetStrokeWidth(w);
    canvas->SetColor(color);
    canvas->SetAntiAlias(true);
    if (radii.Top == radii.Bottom) {
        canvas->StrokeRoundRect(w / 2, w / 2, width - w / 2, height - w / 2, static_cast<float>(radii.Top));
        return;
    }
    const TRect saved = Buffer->ClipRect();
    Buffer->SetClipRect(TRect{0, 0, GetWidth(), radii.Top + 1});
    canvas->StrokeRoundRect(0, 0, width, height, static_cast<float>(radii.Top));
    Buffer->SetClipToRect(saved);
    Buffer->SetClipRect(TRect{0, radii.Top + 1, GetWidth(), GetHeight()});
    canvas->StrokeRoundRect(0, 0, width, height, static_cast<float>(radii.Bottom));
    Buffer->SetClipToRect(saved);
}

void TForm::ClearFrameBorder()
{
    if (Buffer)
        ClearFrameBorderRing(Buffer.get());
}

void TForm::DrawFrameBorder(TBGRAColor color)
{
    if (Buffer)
        DrawFrameBorderRing(Buffer.get(), color);
}

void TForm::Blit(cairo_t* cr)
{
    try {
        const TImage* source = Buffer.get();
        if (source && GetFrameMode() == 0)
            TFormBlitCache::PaintPremultiplied(cr, source);
        else
            blit_.Paint(cr, source);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), U(ClassName()));
    }
}

void TForm::TickEffects()
{
    for (size_t i = TickElements.size(); i-- > 0;) {
        if (i < TickElements.size())
            TickElements[i]->Tick();
    }
    if (FocusedElement)
        FocusedElement->Tick();
    UpdateWindow();
    // Elements that moved, appeared or hid under a resting pointer: the
    // hover, the cursor and the hint follow them.
    if (NeedsHoverUpdate) {
        NeedsHoverUpdate = false;
        UpdateHover(true);
    }
}
