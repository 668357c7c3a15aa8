// The forms' debug overlays: element outlines and rulers, labels, the frame
// counter and the form's name with the pointer position.
#include "ui/framework/forms/Form.h"

#include "base/core/GeometryUtil.h"
#include "base/text/NumberUtil.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/ElementDebug.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"

namespace {

constexpr int32_t kTopLeft = TextDrawBit(tdfAlignTop) | TextDrawBit(tdfAlignLeft);
constexpr int64_t kFpsWindowMs = 1000;

int32_t DebugOverlayMode()
{
    // Without debug mode the stored overlay mode is ignored and 0, meaning no overlay, is
    // returned.
    return Application && Application->DebugMode ? Application->DebugOverlayMode : 0;
}

} // namespace

void TForm::PaintDebugOverlays()
{
    const int32_t mode = DebugOverlayMode();
    if (mode <= 0 || !Buffer)
        return;
    // The modes add up: from 1 on the focused and hovered elements are outlined, from 3 on they
    // are labelled too, and only 4 outlines the whole form's bounds.
    if (mode == 4)
        DrawDebugBounds(this, false);
    if (FocusedElement) {
        DrawDebugBounds(FocusedElement, true);
        if (mode >= 3)
            DrawDebugLabel(FocusedElement);
    }
    if (HoveredElement) {
        Buffer->GetCanvas()->DrawRectOutline(HoveredElement->GetOutlineRect(), kDebugRed);
        DrawDebugElementRects(LastPointerPos);
        if (mode >= 3)
            DrawDebugLabel(HoveredElement);
    }
}

void TForm::PaintDebugCounters()
{
    const int32_t mode = DebugOverlayMode();
    if (mode <= 0 || !Buffer)
        return;
    // Mode 1 shows neither counter; modes 3 and 4 share the form's name and pointer position.
    if (mode == 2)
        DrawDebugFps();
    else if (mode >= 3)
        DrawDebugFormInfo();
}

void TForm::DrawDebugFps()
{
    const int64_t now = ProcessClockMs();
    // The first paint at least 1000 ms after the stamp publishes the count gathered since then and
    // starts a new window.
    if (FpsStamp == 0 || now - FpsStamp >= kFpsWindowMs) {
        FpsStamp = now;
        FpsShown = FpsCount;
        FpsCount = 0;
    }
    // Counting after the reset puts the current paint into the new window.
    ++FpsCount;
    if (!Buffer)
        return;
    const TRect box{0, 0, 30, 18};
    Buffer->GetCanvas()->FillRect(box, kDebugBlack);
    if (TDrawingFont* font = DebugFont())
        font->DrawText(Buffer.get(), box, kDebugWhite, IntToStr(FpsShown), kTopLeft);
}

void TForm::DrawDebugFormInfo()
{
    TDrawingFont* font = DebugFont();
    if (!Buffer || !font)
        return;
    const UnicodeString text = Name + u" [" + PointToStr(LastPointerPos, 0) + u"]";
    int32_t fitEnd = 0;
    const TPoint size =
        font->MeasureAny(text, fitEnd, TextDrawBit(tdfSingleLine), kNoMeasureLimit, kNoMeasureLimit);
    // The box sits in the bottom right corner: a text of 120 by 16 in bounds ending at 800, 600
    // fills 680, 584 to 800, 600.
    const TRect box{Bounds.Right - size.X, Bounds.Bottom - size.Y, Bounds.Right, Bounds.Bottom};
    Buffer->GetCanvas()->FillRect(box, kDebugBlack);
    font->DrawText(Buffer.get(), box, kDebugWhite, text, kTopLeft);
}

void TForm::DrawDebugElementRects(const TPoint& pointer)
{
    if (!Buffer)
        return;
    TCanvas* canvas = Buffer->GetCanvas();
    // The search starts from the form's own bounds with the form as owner of the four edges, so
    // the owners go in non-null.
    TDebugEdges e{Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Bottom, this, this, this, this};
    FindNearestEdges(this, pointer, e);

    canvas->DrawRectOutline(e.TopOwner->GetOutlineRect(), kDebugPurple);
    // Different owners mean the pointer may lie past one of them, and the ruler then measures from
    // that one's far side. With a top owner at 10 to 50 and a bottom owner at 80 to 120, a pointer
    // at 60 moves Top to 50, and one at 90 also sets Bottom to 120.
    if (e.BottomOwner != e.TopOwner) {
        if (pointer.Y >= e.TopOwner->Bounds.Bottom)
            e.Top = e.TopOwner->Bounds.Bottom;
        if (pointer.Y >= e.BottomOwner->Bounds.Top)
            e.Bottom = e.BottomOwner->Bounds.Bottom;
        canvas->DrawRectOutline(e.BottomOwner->GetOutlineRect(), kDebugRed);
    }
    // An element that owns several edges keeps the colour of its first outline.
    if (e.LeftOwner != e.TopOwner && e.LeftOwner != e.BottomOwner)
        canvas->DrawRectOutline(e.LeftOwner->GetOutlineRect(), kDebugBlue);
    if (e.RightOwner != e.TopOwner && e.RightOwner != e.BottomOwner && e.RightOwner != e.LeftOwner)
        canvas->DrawRectOutline(e.RightOwner->GetOutlineRect(), kDebugYellow);
    // The same correction as for top and bottom, along the X axis.
    if (e.RightOwner != e.LeftOwner) {
        if (pointer.X >= e.LeftOwner->Bounds.Right)
            e.Left = e.LeftOwner->Bounds.Right;
        if (pointer.X >= e.RightOwner->Bounds.Left)
            e.Right = e.RightOwner->Bounds.Right;
    }

    canvas->DrawVLine(pointer.X, e.Top, e.Bottom - 1, kDebugGreen);
    // Passing the top owner lets the height also be printed less the caption when that owner is a
    // form.
    DrawDebugText(this, FormatDebugLength(e.Bottom - e.Top, e.TopOwner),
                  TRect{pointer.X - 100, e.Top, pointer.X - 4, e.Bottom},
                  TextDrawBit(tdfAlignVCenter) | TextDrawBit(tdfAlignRight));
    canvas->DrawHLine(e.Left, pointer.Y, e.Right - 1, kDebugGreen);
    // A null owner keeps the width a plain number, as a caption takes nothing from it.
    DrawDebugText(this, FormatDebugLength(e.Right - e.Left, nullptr),
                  TRect{e.Left, pointer.Y - 100, e.Right, pointer.Y},
                  TextDrawBit(tdfAlignBottom) | TextDrawBit(tdfAlignHCenter));
}
