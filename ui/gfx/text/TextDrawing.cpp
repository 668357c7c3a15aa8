/*
 * Draws text into an image: DrawText undoes mirroring, then DrawTextUnmirrored measures or breaks
 * the text, places it in the rectangle and draws it line by line, each line followed by its
 * underline and strikethrough. Character positions are 1-based and an end is the index just after
 * the last character. The breaking result is kept in the member lines_ and the colour in the
 * member paint_, so both must be set before the lines are drawn.
 */
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"

#include "base/text/Utf.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr char16_t kEllipsis[] = u"\u2026";
// Moves the underline's first row down by a fraction before rounding.
constexpr float kUnderlineNudge = 0.2f;

int32_t Nearest(float value)
{
    return int32_t(std::lround(value));
}

// Text wider than the rectangle is not held inside it: right-aligned in 0 to 100, a width of 120
// starts at -20. Right alignment wins when both flags are set.
int32_t AlignedX(const TRect& rect, int32_t width, TTextDrawFormat format)
{
    if (HasTextDrawFlag(format, tdfAlignRight))
        return rect.Right - width;
    if (HasTextDrawFlag(format, tdfAlignHCenter))
        return (rect.Left + rect.Right) / 2 - width / 2;
    return rect.Left;
}

} // namespace

void TDrawingFont::DrawText(TImage* image, const TRect& rect, TBGRAColor colour, const UnicodeString& text,
                            TTextDrawFormat format)
{
    if (!image->Mirrored()) {
        DrawTextUnmirrored(image, rect, colour, text, format);
        return;
    }
    const int32_t w = image->Width();
    // Mirroring is off for the call and back on afterwards, also when
    // drawing raises.
    TMirrorScope scope(image);
    // The edges swap as they are reflected, which keeps Left below Right: in an image 200 wide, 10
    // to 60 becomes 140 to 190.
    DrawTextUnmirrored(image, TRect{w - rect.Right, rect.Top, w - rect.Left, rect.Bottom}, colour, text,
                       MirrorTextFlags(format));
}

void TDrawingFont::DrawTextUnmirrored(TImage* image, const TRect& rect, TBGRAColor colour,
                                      const UnicodeString& text, TTextDrawFormat format)
{
    if (text.empty() || !Usable())
        return;
    const int32_t length = int32_t(text.size());
    const int32_t rectWidth = rect.Right - rect.Left;
    const bool ellipsis = HasTextDrawFlag(format, tdfEndEllipsis);
    const bool singleLine = HasTextDrawFlag(format, tdfSingleLine);
    bool truncated = false;
    int32_t fitEnd = 0, width = 0, height = 0;
    if (singleLine) {
        width = MeasureWidth(text, rectWidth, fitEnd);
        // When all of the text fits, fitEnd is length + 1, so a value up to length means that
        // characters were cut off.
        if (ellipsis && fitEnd > 0 && fitEnd <= length) {
            truncated = true;
            // Measured again with room kept for the ellipsis: of 100 pixels with an ellipsis of
            // 12, the text gets 88. This width leaves the ellipsis out; it is added back below for
            // alignment and decorations.
            width = MeasureWidth(text, rectWidth - GetEllipsisWidth(), fitEnd);
        }
        height =
            HasTextDrawFlag(format, tdfAlignVCenter) ? textHeight_ : Nearest(metrics_.Bottom - metrics_.Top);
    } else {
        bool wordSplit;
        // Fills lines_, which the drawing loop below walks through.
        const TPoint size =
            BreakLines(text, rectWidth, rect.Bottom - rect.Top, fitEnd, wordSplit, true, &lines_);
        width = size.X;
        height = size.Y;
        truncated = ellipsis && fitEnd <= length;
    }

    // Bottom alignment wins over vertical centring. When centring, half the height is rounded up:
    // a height of 15 in 0 to 20 gives 10 - 8 = 2. Text taller than the rectangle starts above its
    // top.
    int32_t y = rect.Top;
    if (HasTextDrawFlag(format, tdfAlignBottom))
        y = rect.Bottom - height;
    else if (HasTextDrawFlag(format, tdfAlignVCenter))
        y = (rect.Top + rect.Bottom) / 2 - (height + 1) / 2;

    CanvoraCanvas* canvas = image->GetNativeCanvas(kCanvoraFormatBGRA);
    if (!canvas)
        return;
    // DrawTextLine draws with this shared paint and does not set a colour itself.
    CanvoraEntries.CanvoraPaintSetColor(paint_, colour);

    if (singleLine) {
        const int32_t lineWidth = truncated ? width + GetEllipsisWidth() : width;
        const int32_t x = AlignedX(rect, lineWidth, format);
        DrawTextLine(text, 1, fitEnd, x, y, canvas, truncated);
        DrawDecorations(image, x, y, lineWidth, colour, format);
        return;
    }
    for (int32_t i = 0; i < lines_.Count; ++i) {
        TLineCharIndsRec& line = lines_.Items[size_t(i)];
        const int32_t x = AlignedX(rect, line.LineWidth, format);
        const bool cut = truncated && i == lines_.Count - 1;
        int32_t decorated = line.LineWidth;
        // Only the last line can carry the ellipsis, so it is measured again in the smaller width.
        // The fit counts from the line's own start: with FirstChar 11 and a fit of 6, EndChar
        // becomes 16 and characters 11 to 15 remain. A fit of 0 leaves the ellipsis alone.
        if (cut) {
            const UnicodeString own =
                text.substr(size_t(line.FirstChar - 1), size_t(line.EndChar - line.FirstChar));
            int32_t fit;
            line.LineWidth = MeasureWidth(own, rectWidth - GetEllipsisWidth(), fit);
            line.EndChar = line.FirstChar + std::max(0, fit - 1);
            decorated = line.LineWidth + GetEllipsisWidth();
        }
        DrawTextLine(text, line.FirstChar, line.EndChar, x, y, canvas, cut);
        DrawDecorations(image, x, y, decorated, colour, format);
        y += lineHeight_;
    }
}

void TDrawingFont::DrawTextLine(const UnicodeString& text, int32_t first, int32_t end, int32_t x, int32_t y,
                                CanvoraCanvas* canvas, bool withEllipsis)
{
    if (!Usable() || !canvas)
        return;
    const int32_t length = int32_t(text.size());
    // Keeps the substring inside the text: an end of 0 is raised to first and gives an empty
    // piece. The clamp needs its bounds in order, so callers must pass a first of at most length +
    // 1.
    first = std::max(first, 1);
    end = std::clamp(end, first, length + 1);
    // Converted from a view of the text: a long line is not copied first.
    RawByteString utf8 = StrToUtf8(std::u16string_view(text).substr(size_t(first - 1), size_t(end - first)));
    // Appended before shaping, so the ellipsis is shaped in one run with the text and needs no
    // position of its own.
    if (withEllipsis)
        AppendUtf8(utf8, kEllipsis);
    if (utf8.empty())
        return;
    CanvoraTextBlob* blob = Shape(utf8, 0.0f, 0.0f);
    if (!blob)
        return;
    const CanvoraPoint origin{float(x), float(y)};
    CanvoraEntries.CanvoraCanvasDrawTextBlob(canvas, blob, &origin, paint_);
    // The blob is made for this one draw and belongs to this method, so it is destroyed at once.
    CanvoraEntries.CanvoraTextBlobDestroy(blob);
}

void TDrawingFont::DrawDecorations(TImage* image, int32_t x, int32_t y, int32_t width, TBGRAColor colour,
                                   TTextDrawFormat format)
{
    TCanvas* canvas = image->GetCanvas();
    if (HasTextDrawFlag(format, tdfUnderlined)) {
        const int32_t thickness = Nearest(metrics_.UnderlineThickness);
        // Subtracting Top turns the font's offset into a distance from y, the top of the line.
        // With Top -14 and a position of 1.4, the sum 15.6 rounds to 16; without the nudge, 15.4
        // would give 15.
        const int32_t y0 = y + Nearest(metrics_.UnderlinePosition - metrics_.Top + kUnderlineNudge);
        // A thickness that rounds to 0 still draws one row.
        for (int32_t row = 0; row < std::max(1, thickness); ++row)
            canvas->DrawHLine(x, y0 + row, x + width - 2, colour);
    }
    if (HasTextDrawFlag(format, tdfStrikethrough)) {
        const int32_t thickness = Nearest(metrics_.StrikeoutThickness);
        // Moved up by half the thickness to centre the bar: with Ascent -12, a position of -4 and
        // a thickness of 3, the start is 7 - 1 = 6 and rows 6 to 8 are drawn.
        const int32_t y0 = y + Nearest(metrics_.StrikeoutPosition - metrics_.Ascent - 1.0f) - thickness / 2;
        for (int32_t row = 0; row < std::max(1, thickness); ++row)
            canvas->DrawHLine(x, y0 + row, x + width - 1, colour);
    }
}
