// The element debug drawing that the forms' overlays call.
#include "ui/framework/elements/ElementDebug.h"

#include "base/core/GeometryUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/gfx/text/TextFormat.h"

namespace {

// Width limit for measuring, far above the usual label, so that the result is the text's own width
// and not that of a box.
constexpr int32_t kDebugTextWidthLimit = 10000;

// Answers the buffer of the element itself when it is a form, else that of its owner form. The
// result is nil when there is no form, and the drawing functions below then return without
// painting.
TImage* FormBuffer(TVisualElement* element)
{
    if (!element)
        return nullptr;
    TForm* form = element->AsForm() ? element->AsForm() : element->OwnerForm;
    return form ? form->Buffer.get() : nullptr;
}

int32_t TextWidth(TDrawingFont* font, const UnicodeString& text, int32_t format)
{
    int32_t fitEnd = 0;
    return font->MeasureAny(text, fitEnd, format, kDebugTextWidthLimit, kNoMeasureLimit).X;
}

// A box narrower than the text grows to its width on the side the text is
// aligned away from.
void WidenToText(TRect& box, int32_t width, int32_t format)
{
    const int32_t missing = width - RectWidth(box);
    if (missing <= 0)
        return;
    if (HasTextDrawFlag(format, tdfAlignRight))
        box.Left -= missing;
    else if (HasTextDrawFlag(format, tdfAlignHCenter)) {
        // The odd pixel goes to the right: a box from 10 to 40 with a text width of 51 misses 21,
        // so Left moves by 10 to 0 and Right becomes 51.
        box.Left -= missing / 2;
        box.Right = box.Left + width;
    } else
        box.Right += missing;
}

// A distance in pixels, or in 96-dpi units while Ctrl is held.
double DebugUnits(TForm* form, int32_t pixels)
{
    // At 144 DPI, 30 pixels read as 20 units. The DPI test keeps the division away from a zero
    // divisor.
    if (Application && (Application->GetShiftState() & ssCtrl) && form->Dpi > 0)
        return static_cast<double>(pixels) * kDesignDpi / form->Dpi;
    return pixels;
}

void DrawOutlines(TVisualElement* element, const TRect* clip, TCanvas* canvas)
{
    if (!element->Visible)
        return;
    // An element that does not clip its children hands on the clip it was given unchanged, so a
    // child reaching past its bounds is still outlined there.
    const TRect* childClip = clip;
    TRect ownClip;
    if (element->ClipChildren) {
        ownClip = element->Bounds;
        if (clip)
            IntersectRect(ownClip, ownClip, *clip);
        childClip = &ownClip;
    }
    // Children come first, so an element's own outline is drawn over theirs. They are walked even
    // when the element itself falls outside the clip, since without ClipChildren they may still
    // reach into it.
    for (TVisualElement* child : element->Children)
        DrawOutlines(child, childClip, canvas);
    TRect outline = element->Bounds;
    if (clip && !IntersectRect(outline, outline, *clip))
        return;
    canvas->DrawDottedRect(outline, kDebugBlue);
}

void DrawDistances(TVisualElement* element, TCanvas* canvas)
{
    TForm* form = element->OwnerForm;
    const TRect f = form->Bounds;
    const TRect b = element->Bounds;
    const TPoint c = CenterPoint(b);
    // Shrunk below by the scaled shadow margins; the second number of each label is measured from
    // this rect, the first from the form's bounds. With the form at 0 and a left margin of 8, an
    // element at 50 is labelled 50/42.
    TRect visible = f;
    TFormSkin& values = form->GetFormSkin();
    DeflateRectByMargins(visible, form->GetScaledRect(values.ShadowMargins));
    const int32_t caption = form->GetScaledSize(values.CaptionHeight);
    auto label = [&](int32_t toForm, int32_t toWindow) {
        return FormatDebugSize(DebugUnits(form, toForm), DebugUnits(form, toWindow));
    };
    // Labels of the horizontal rulers stand on the line, bottom aligned; those of the vertical
    // rulers start 4 pixels to the right of it.
    constexpr int32_t kAbove = TextDrawBit(tdfAlignBottom) | TextDrawBit(tdfAlignHCenter);
    constexpr int32_t kBeside = TextDrawBit(tdfAlignVCenter) | TextDrawBit(tdfAlignLeft);
    canvas->DrawHLine(f.Left, c.Y, b.Left - 1, kDebugOrange);
    DrawDebugText(element, label(b.Left - f.Left, b.Left - visible.Left),
                  TRect{f.Left, c.Y - 100, b.Left, c.Y}, kAbove);
    canvas->DrawHLine(b.Right, c.Y, f.Right - 1, kDebugOrange);
    DrawDebugText(element, label(f.Right - b.Right, visible.Right - b.Right),
                  TRect{b.Right, c.Y - 100, f.Right, c.Y}, kAbove);
    canvas->DrawVLine(c.X, f.Top, b.Top - 1, kDebugOrange);
    // Only the top distance also leaves out the caption: form top 0, top margin 8, caption 30 and
    // element top 100 give 100/62.
    DrawDebugText(element, label(b.Top - f.Top, b.Top - visible.Top - caption),
                  TRect{c.X + 4, f.Top, c.X + 100, b.Top}, kBeside);
    canvas->DrawVLine(c.X, b.Bottom, f.Bottom - 1, kDebugOrange);
    DrawDebugText(element, label(f.Bottom - b.Bottom, visible.Bottom - b.Bottom),
                  TRect{c.X + 4, b.Bottom, c.X + 100, f.Bottom}, kBeside);
}

} // namespace

TDrawingFont* DebugFont()
{
    return FontsLibrary ? FontsLibrary->GetFontByText(u"Arial_14") : nullptr;
}

void DrawDebugText(TVisualElement* element, const UnicodeString& text, const TRect& rect, int32_t format)
{
    TImage* buffer = FormBuffer(element);
    TDrawingFont* font = DebugFont();
    if (!buffer || !font)
        return;
    TRect box = rect;
    // Widening comes before GetTextRect so that the rect it works in is at least as wide as the
    // text. The caller's format only places the box, as the text itself is drawn centred in it.
    WidenToText(box, TextWidth(font, text, format), format);
    box = font->GetTextRect(box, text, format | TextDrawBit(tdfSingleLine));
    InflateRect(box, 2, 0);
    buffer->GetCanvas()->FillRect(box, kDebugGrey);
    font->DrawText(buffer, box, kDebugWhite, text,
                   TextDrawBit(tdfAlignVCenter) | TextDrawBit(tdfAlignHCenter) | TextDrawBit(tdfSingleLine));
}

void DrawDebugLabel(TVisualElement* element)
{
    TImage* buffer = FormBuffer(element);
    TDrawingFont* font = DebugFont();
    if (!buffer || !font)
        return;
    const UnicodeString text = element->Name + u" [" + Utf8ToStr(element->ClassName()) + u"] <" +
                               IntToStr(static_cast<int32_t>(element->SkinId)) + u">";
    const int32_t format = TextDrawBit(tdfSingleLine);
    TRect box = element->Bounds;
    WidenToText(box, TextWidth(font, text, format), format);
    box = font->GetTextRect(box, text, format);
    InflateRect(box, 2, 0);
    const TRect formBounds = element->OwnerForm->Bounds;
    TRect inside;
    // The intersection equals the box only when the box lies wholly within the form, so a partial
    // overlap moves the label too.
    if (!IntersectRect(inside, box, formBounds) || !(inside == box))
        MoveRectTo(box, TPoint{formBounds.Left, formBounds.Top});
    buffer->GetCanvas()->FillRect(box, kDebugSilver);
    font->DrawText(buffer, box, kDebugBlack, text, format);
}

void DrawDebugBounds(TVisualElement* element, bool withDistances)
{
    TImage* buffer = FormBuffer(element);
    if (!buffer || !element->Visible)
        return;
    TCanvas* canvas = buffer->GetCanvas();
    const TRect* clip = nullptr;
    TRect parentClip;
    // The walk starts at the element, so its parent's clipping has to be applied here. Only the
    // direct parent is looked at, not the ancestors above it.
    if (element->Parent && element->Parent->ClipChildren) {
        parentClip = element->Parent->Bounds;
        clip = &parentClip;
    }
    DrawOutlines(element, clip, canvas);
    if (withDistances)
        DrawDistances(element, canvas);
}
