/*
 * Shows one text in a skin's font and fits the label's bounds, or the font size, to that text.
 * GetFont fills FontCache on demand, and new bounds, a new skin or an auto-size pass empty it, so
 * the next measure chooses the font afresh. A changed text runs through ApplyAutoSize, then
 * UpdateCutHint, then Invalidate. Draw records in TextRect where the text landed, and
 * ContainsPoint answers from that rectangle.
 */
#include "ui/widgets/text/Label.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>

namespace {

// The smallest font size the shrinking tries.
constexpr uint16_t kSmallestFontSize = 1;
// The text whose width is a label's minimum text width, and the width
// without a font.
constexpr char16_t kMinWidthText[] = u"MM";
constexpr int32_t kMinWidthWithoutFont = 2;

// Makes the label's shaped-text cache the active one for a measure or draw.
class TBlobCachesScope
{
public:
    // Scopes on one cache can nest: MeasureText opens one, and its GetFont call may shrink the
    // font, which measures again inside it.
    explicit TBlobCachesScope(TTextBlobCaches* caches) : caches_(caches) { BeginTextBlobCaches(caches_); }
    ~TBlobCachesScope() { EndTextBlobCaches(caches_); }
    // A copy would end the same cache a second time in its destructor.
    TBlobCachesScope(const TBlobCachesScope&) = delete;
    TBlobCachesScope& operator=(const TBlobCachesScope&) = delete;

private:
    TTextBlobCaches* caches_;
};

} // namespace

// ---------------------------------------------------------------- TBaseLabel

void TBaseLabel::DoMouseDown()
{
    if (OnMouseDown)
        OnMouseDown(this);
}

UnicodeString TBaseLabel::GetDisplayText()
{
    return GetText();
}

void TBaseLabel::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TDialogControl::MouseDown(point, button, doubleClick);
    if (button == mbLeft && HitTest(point))
        DoMouseDown();
}

void TBaseLabel::MouseUp(const TPoint& point, TMouseButton button)
{
    if (button == mbLeft) {
        // Only the release of a press that began on the label clicks it.
        if (!OwnerForm || OwnerForm->MouseDownTarget != this)
            return;
        if (OnClick)
            OnClick(this);
        if (ClickAtOnLeft && OnClickAt)
            OnClickAt(this, point);
    } else if (button == mbRight) {
        // Unlike the left button, a right release is not compared with the form's MouseDownTarget.
        if (OnClickAt)
            OnClickAt(this, point);
    }
}

TIntf<IElementAutomation> TBaseLabel::GetAutomation()
{
    return NewIntf<TBaseLabelAutomation>(this);
}

// ---------------------------------------------------------------- TLabel

TLabel::~TLabel() = default;

void TLabel::AfterConstruction()
{
    // The skin is applied during the inherited construction, and SkinChanged
    // may already measure.
    TextBlobCaches = New<TTextBlobCaches>();
    TBaseLabel::AfterConstruction();
}

void TLabel::BeforeDestruction()
{
    TBaseLabel::BeforeDestruction();
    FontCache = nullptr;
    TextBlobCaches.reset();
}

TSkinClass TLabel::GetSkinClass()
{
    return TSkinClass::Of<TLabelSkin>();
}

TLabelSkin* TLabel::LabelSkin()
{
    return static_cast<TLabelSkin*>(Skin);
}

TDrawingFont* TLabel::GetFont()
{
    if (FontCache)
        return FontCache;
    if (!OwnerForm || !Skin)
        return nullptr;
    // The cache is set before ShrinkFont runs, because ShrinkFont measures through MeasureText,
    // which calls GetFont again. Finding the cache filled, that inner call returns at once instead
    // of recursing.
    FontCache = OwnerForm->GetScaledFont(LabelSkin()->Font);
    if (FontCache && ShrinkFontToFit)
        ShrinkFont();
    return FontCache;
}

void TLabel::ShrinkFont()
{
    const auto fits = [this] {
        // Width 0 selects the label's own limit: wrapping text is laid out in the current width
        // and mostly fails by height, while single-line text is measured without a limit and can
        // fail by width.
        const TPoint size = MeasureText(0);
        return size.X <= GetWidth() && size.Y <= GetHeight();
    };
    if (fits() || !FontsLibrary)
        return;
    TRasterFontParams params = FontCache->Params();
    // From size 12 the sizes 11, 10 and so on down to 1 are tried, and the first that fits stays
    // in FontCache. When none fits, size 1 stays.
    while (params.Size > kSmallestFontSize) {
        --params.Size;
        TDrawingFont* smaller = FontsLibrary->GetFont(params);
        // A size the library cannot make leaves the last font it made.
        if (!smaller)
            return;
        FontCache = smaller;
        if (fits())
            return;
    }
}

TPoint TLabel::MeasureText(int32_t width)
{
    TBlobCachesScope scope(TextBlobCaches.get());
    TLabelSkin* skin = LabelSkin();
    const TTextDrawFormat format = skin ? skin->TextFormat : 0;
    int32_t limit = width;
    if (limit <= 0)
        limit = HasTextDrawFlag(format, tdfSingleLine) ? kNoMeasureLimit : GetWidth();
    TDrawingFont* font = GetFont();
    // Without a font the text counts as 0 wide and 1 high, so auto-sizing by height leaves a label
    // one pixel high.
    if (!font)
        return TPoint{0, 1};
    int32_t fitEnd = 0;
    return font->MeasureAny(GetText(), fitEnd, format, limit, kNoMeasureLimit);
}

int32_t TLabel::GetMinTextWidth()
{
    if (MinTextWidthCache > 0)
        return MinTextWidthCache;
    int32_t width = kMinWidthWithoutFont;
    if (TDrawingFont* font = GetFont()) {
        TBlobCachesScope scope(TextBlobCaches.get());
        int32_t fitEnd = 0;
        width = font->MeasureWidth(kMinWidthText, kNoMeasureLimit, fitEnd);
    }
    MinTextWidthCache = width;
    return width;
}

TRect TLabel::GetTextRect()
{
    return Bounds;
}

void TLabel::ApplyAutoSize()
{
    // Dropped even when auto-sizing is off: a font shrunk for the previous text must not be the
    // starting point for the new one, which may fit at the skin's full size.
    FontCache = nullptr;
    if (AutoSizeMode == kLabelAutoSizeNone)
        return;
    const TPoint size = MeasureText(0);
    TRect r = Bounds;
    if (AutoSizeMode == kLabelAutoSizeBoth || AutoSizeMode == kLabelAutoSizeWidth ||
        AutoSizeMode == kLabelAutoSizeWidthHysteresis) {
        int32_t width = size.X;
        if (AutoSizeMode == kLabelAutoSizeWidthHysteresis) {
            // With a width of 100 and a minimum text width of 20, a text of 105 widens the label
            // to max(105, 120) = 120. A text of 70 keeps it at 100, since 70 is above 100 - 40 =
            // 60, and a text of 60 shrinks it to 60. Small changes of the text therefore do not
            // move the edge each time.
            const int32_t current = GetWidth();
            const int32_t minWidth = GetMinTextWidth();
            if (current < size.X)
                width = std::max(size.X, current + minWidth);
            else if (current > size.X)
                width = size.X > current - 2 * minWidth ? current : size.X;
            else
                width = current;
        }
        const TLabelSkin* skin = LabelSkin();
        // Right-aligned text keeps its right edge in place and grows to the left.
        if (skin && HasTextDrawFlag(skin->TextFormat, tdfAlignRight))
            r.Left = r.Right - width;
        else
            r.Right = r.Left + width;
    }
    if (AutoSizeMode == kLabelAutoSizeBoth || AutoSizeMode == kLabelAutoSizeHeight)
        r.Bottom = r.Top + size.Y;
    SetBounds(r);
}

void TLabel::SetText(const UnicodeString& text)
{
    if (text == Text)
        return;
    Text = text;
    ApplyAutoSize();
    // With auto-sizing off, ApplyAutoSize returns before SetBounds, so the hint has to be brought
    // up to date here for the new text.
    UpdateCutHint();
    Invalidate();
}

void TLabel::SetAutoSizeMode(int32_t mode)
{
    AutoSizeMode = mode;
    ApplyAutoSize();
}

void TLabel::FitWidthToText(const UnicodeString& text)
{
    SetText(text);
    SetWidth(MeasureText(kNoMeasureLimit).X + 1);
}

TPointD TLabel::GetTextSize(double width)
{
    TElementHost* host = Host();
    if (!OwnerForm || !host)
        return TPointD{0, 0};
    // A width that scales to 0 or less makes MeasureText use the label's own limit.
    const TPoint size = MeasureText(host->ScaleValue(0, width));
    return OwnerForm->UnscalePoint(size);
}

void TLabel::UpdateCutHint()
{
    if (!HintWhenCut)
        return;
    TDrawingFont* font = GetFont();
    // Without a font nothing is drawn, so there is nothing to tell apart.
    if (!font)
        return;
    TBlobCachesScope scope(TextBlobCaches.get());
    const TRect r = GetTextRect();
    const UnicodeString text = GetText();
    int32_t fitEnd = 0;
    // The height limits this measure too, unlike in MeasureText, so lines cut off at the bottom
    // also count as cut.
    font->MeasureAny(text, fitEnd, LabelSkin()->TextFormat, r.Right - r.Left, r.Bottom - r.Top);
    // fitEnd is 1-based and one past the last unit that fits: for a text of 5 units, 6 clears the
    // hint, and 5 or less puts the whole text there.
    Hint = fitEnd > static_cast<int32_t>(text.size()) ? UnicodeString() : text;
}

void TLabel::SetBounds(const TRect& rect)
{
    TBaseLabel::SetBounds(rect);
    // A shrunk size holds only for the bounds it was found in, so it is dropped once the new
    // bounds are set and before the hint measures again.
    FontCache = nullptr;
    UpdateCutHint();
}

void TLabel::SkinChanged()
{
    TBaseLabel::SkinChanged();
    FontCache = nullptr;
    MinTextWidthCache = 0;
    UpdateCutHint();
}

void TLabel::ChangeScale(int32_t oldDpi)
{
    TBaseLabel::ChangeScale(oldDpi);
    // FontCache needs no reset here, because ApplyAutoSize clears it first in every mode.
    MinTextWidthCache = 0;
    ApplyAutoSize();
}

void TLabel::HoverChanged()
{
    TBaseLabel::HoverChanged();
    // The underline follows the pointer, so the label is drawn again.
    if (UnderlineOnHover)
        Invalidate();
}

bool TLabel::ContainsPoint(const TPoint& point)
{
    TRect r = TextRect;
    TElementHost* host = Host();
    // TextRect is kept in unmirrored coordinates. In a mirrored form 800 wide, a text drawn from
    // 100 to 160 is hit from 640 to 700.
    if (host && host->GetRightToLeft() && IsMirrored()) {
        const int32_t formWidth = host->GetFormWidth();
        r = TRect{formWidth - TextRect.Right, TextRect.Top, formWidth - TextRect.Left, TextRect.Bottom};
    }
    return PtInRect(r, point);
}

void TLabel::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TLabelSkin* skin = LabelSkin();
    if (!buffer || !skin)
        return;
    TBlobCachesScope scope(TextBlobCaches.get());
    TBGRAColor colour = skin->TextColor;
    // A disabled colour with zero alpha counts as not set, and the normal text colour stays.
    if (!GetEnabled() && ColorAlpha(skin->DisabledTextColor) != 0)
        colour = skin->DisabledTextColor;
    const TRect r = GetTextRect();
    if (ColorAlpha(skin->BackgroundColor) != 0)
        buffer->GetCanvas()->FillRect(r, skin->BackgroundColor);
    TTextDrawFormat format = skin->TextFormat;
    if (UnderlineOnHover && IsMouseOver())
        format |= TextDrawBit(tdfUnderlined);
    TDrawingFont* font = GetFont();
    if (!font)
        return;
    const UnicodeString text = GetText();
    font->DrawText(buffer, r, colour, text, format);
    // Taken with the same text and format as the drawing, so the hit area matches what was
    // painted.
    TextRect = font->GetTextRect(r, text, format);
}
