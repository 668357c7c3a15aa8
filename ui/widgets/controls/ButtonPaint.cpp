// TButton drawing: the state background, the icon beside (or above) the
// caption, the caption's glow and the caption.
#include "ui/widgets/controls/Button.h"

#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/ImageEffects.h"
#include "ui/gfx/images/VectorImages.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"

namespace {

// Icon placements beside a caption.
constexpr int32_t kIconLeftEdge = 0;
// On a single line this takes the icon's height from the text's baseline, where
// kIconBeforeTextCentred uses the middle of the rect.
constexpr int32_t kIconBeforeText = 1;
constexpr int32_t kIconRightEdge = 2;
constexpr int32_t kIconAfterText = 3;
// This and kIconBoundsRight measure from Bounds, not from the text rect, and leave the caption
// rect unchanged.
constexpr int32_t kIconBoundsLeft = 4;
constexpr int32_t kIconBoundsRight = 5;
constexpr int32_t kIconBeforeTextCentred = 6;

// No height limit for a measure.
constexpr int32_t kUnlimitedTextHeight = 2147483647;

// A format without a horizontal flag aligns left.
bool AlignsLeft(TTextDrawFormat format)
{
    return !HasTextDrawFlag(format, tdfAlignRight) && !HasTextDrawFlag(format, tdfAlignHCenter);
}

int32_t CentreX(const TRect& r)
{
    return r.Left + (r.Right - r.Left) / 2;
}

int32_t CentreY(const TRect& r)
{
    return r.Top + (r.Bottom - r.Top) / 2;
}

TPoint MeasureCaption(TDrawingFont* font, const UnicodeString& caption, TTextDrawFormat format,
                      int32_t maxWidth, int32_t maxHeight)
{
    int32_t fitEnd = 0;
    return font->MeasureAny(caption, fitEnd, format, maxWidth, maxHeight);
}

} // namespace

void TButton::AfterDrawCaption(const TRect&) {}

// Also draws the icon, so Host() and OwnerForm must exist, as Draw has checked. rect is a copy;
// the caption has to go into the returned rect, or it can overlap the icon.
TRect TButton::PlaceIcon(TImage* icon, TDrawingFont* font, const UnicodeString& caption, TRect rect)
{
    TButtonSkin* s = ButtonSkin();
    const TTextDrawFormat format = s->TextFormat;
    const int32_t w = icon->Width();
    const int32_t h = icon->Height();
    const int32_t spacing = OwnerForm->GetScaledSize(s->IconSpacing);
    const int32_t centreY = CentreY(rect);
    TPoint at;
    if (s->IconAboveCaption) {
        const int32_t textHeight =
            MeasureCaption(font, caption, format, RectWidth(rect), kUnlimitedTextHeight).Y;
        // Centres icon, spacing and text as one group. In a rect from 0 to 100, an icon of 32, a
        // spacing of 4 and text of 20 take 56, so the icon starts at 22 and the caption at 58.
        const int32_t groupTop = rect.Top + (RectHeight(rect) - (h + spacing + textHeight)) / 2;
        at = TPoint{CentreX(rect) - w / 2, groupTop};
        rect.Top = groupTop + h + spacing;
        rect.Bottom = rect.Top + textHeight;
    } else {
        const bool singleLine = HasTextDrawFlag(format, tdfSingleLine);
        switch (s->IconPlacement) {
        case kIconLeftEdge:
            at = TPoint{rect.Left, centreY - h / 2};
            rect.Left += w + spacing;
            break;
        case kIconBeforeText:
        case kIconBeforeTextCentred:
            if (singleLine) {
                // Room for the icon is taken first, then the aligned text rect decides where both
                // go. In a rect of 0..200, with an icon of 16 and a spacing of 4, centred text of
                // 60 lands at 80..140 and the icon at 60, so the group as a whole is centred.
                rect.Left += spacing + w;
                rect = font->GetTextRect(rect, caption, format);
                const int32_t y = s->IconPlacement == kIconBeforeText
                                      ? rect.Top + font->TopToBaseline() / 2 - h / 2
                                      : centreY - h / 2;
                at = TPoint{rect.Left - (spacing + w), y};
            } else {
                const int32_t textWidth =
                    MeasureCaption(font, caption, format, RectWidth(rect), RectHeight(rect)).X;
                // A format that does not align left is centred here, right-aligned ones included.
                const int32_t x =
                    AlignsLeft(format) ? rect.Left : CentreX(rect) - (w + spacing + textWidth) / 2;
                at = TPoint{x, centreY - h / 2};
                rect.Left = x + w + spacing;
                rect.Right = rect.Left + textWidth + 1;
            }
            break;
        case kIconRightEdge:
            at = TPoint{rect.Right - w, centreY - h / 2};
            rect.Right -= w + spacing;
            break;
        case kIconAfterText: {
            const int32_t right = rect.Right;
            const int32_t limit = RectWidth(rect) - w - spacing;
            rect.Right -= spacing + w;
            const TRect aligned = font->GetTextRect(rect, caption, format);
            const int32_t textWidth = MeasureCaption(font, caption, format, limit, RectHeight(rect)).X;
            // The cap keeps the icon inside the rect's old right edge. With that edge at 100, an
            // icon of 16 and a spacing of 4, text of 50 from 0 puts the icon at 54, while text of
            // 90 would give 94 and is held at 84.
            at = TPoint{std::min(aligned.Left + textWidth + spacing, right - w), centreY - h / 2};
            break;
        }
        case kIconBoundsLeft:
            at = TPoint{Bounds.Left + spacing, CentreY(Bounds) - h / 2};
            break;
        case kIconBoundsRight:
            at = TPoint{Bounds.Right - spacing - w, CentreY(Bounds) - h / 2};
            break;
        default:
            // An unknown placement draws no icon, and IconRect stays empty as Draw left it.
            return rect;
        }
    }
    Host()->GetBuffer()->DrawImageOp(at, icon, BlendPixel);
    IconPos = at;
    IconRect = TRect{at.X, at.Y, at.X + w, at.Y + h};
    return rect;
}

void TButton::DrawCaptionGlow(TDrawingFont* font, const UnicodeString& caption, const TRect& rect)
{
    TButtonSkin* s = ButtonSkin();
    const int32_t width = RectWidth(rect);
    const int32_t height = RectHeight(rect);
    if (width <= 0 || height <= 0)
        return;
    if (CaptionGlowImage && (CaptionGlowImage->Width() != width || CaptionGlowImage->Height() != height))
        CaptionGlowImage.reset();
    if (!CaptionGlowImage) {
        // A mask that is opaque where the caption's ink is.
        TOwned<TImage> mask = New<TImage>(width, height, u"CaptionMask", 0);
        // Black ink has a green value of 0, so the mask must be inverted before green becomes
        // alpha; ink then gets 255 and a grey edge of 128 gets 127. Desaturating first removes any
        // colour from the glyph edges.
        mask->Fill(kColorWhite);
        font->DrawText(mask.get(), mask->Bounds(), kColorBlack, caption, s->TextFormat);
        mask->ReplaceColor(kColorWhite, kColorTransparent);
        mask->Desaturate(1.0);
        mask->Invert();
        mask->GreenToAlpha();
        TOwned<TImage> glow = New<TImage>(width, height, u"CaptionGlow", 0);
        CreateGlowImage(mask.get(), glow.get(), TPoint{0, 0}, s->GlowRadius, s->GlowColor);
        // Stored only when finished, so an exception while drawing leaves no half-made glow in the
        // cache.
        CaptionGlowImage = std::move(glow);
    }
    Host()->GetBuffer()->DrawImageOp(TPoint{rect.Left, rect.Top}, CaptionGlowImage.get(), BlendPixel);
}

void TButton::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!buffer || !OwnerForm)
        return;
    TButtonSkin* s = ButtonSkin();
    if (TImage* background = GetStateImage(kStateImageCurrent)) {
        // An SVG background is rendered from the button's top left corner without the image
        // margins; other images are drawn in nine parts that use them.
        auto* svg = dynamic_cast<TImageWithSvg*>(background);
        if (svg && svg->SvgDocument()) {
            svg->RenderSvg(buffer, TPointD{double(Bounds.Left), double(Bounds.Top)}, 1.0f, 1.0f);
        } else {
            const TRect margins = OwnerForm->GetScaledRect(s->ImageMargins);
            buffer->DrawNineAt(Bounds, TPoint{margins.Left, margins.Top},
                               TPoint{margins.Right, margins.Bottom}, background, false);
        }
    }
    // Cleared first, since the paths below may draw no icon and the old place would remain.
    IconPos = TPoint{0, 0};
    IconRect = TRect{};
    TImage* icon = GetIcon();
    TRect rect = Bounds;
    DeflateRectByMargins(rect, OwnerForm->GetScaledRect(s->TextMargins));
    // The clip narrowed to the text rect comes back also when drawing raises.
    struct TClipScope
    {
        TImage* Buffer;
        // Copied at the start, so that the restore matches the narrowing even if ClipChildren
        // changes while drawing.
        bool Active;
        TRect Saved;
        ~TClipScope()
        {
            if (Active)
                Buffer->SetClipToRect(Saved);
        }
    } clipScope{buffer, ClipChildren, ClipChildren ? buffer->SetClipRect(rect) : TRect{}};
    TDrawingFont* font = GetFont();
    UnicodeString caption = GetCaption();
    if (font && !caption.empty()) {
        if (icon) {
            // Instead of a caption cut by an ellipsis, the icon is drawn alone further down.
            // CaptionFits measures against the whole text rect, without taking off the icon's
            // share.
            if (s->HideCutCaption && HasTextDrawFlag(s->TextFormat, tdfEndEllipsis) && !CaptionFits())
                caption.clear();
            else
                rect = PlaceIcon(icon, font, caption, rect);
        }
        if (!caption.empty()) {
            // The glow is drawn first, so that the text lies on top of it.
            if (s->GlowRadius > 0 && IsMouseOver())
                DrawCaptionGlow(font, caption, rect);
            font->DrawText(buffer, rect, GetTextColor(), caption, s->TextFormat);
            AfterDrawCaption(rect);
        }
    }
    // Also reached when the caption was cleared above. IconPos stays at 0, 0 here; IconRect alone
    // tells where a lone icon is.
    if ((!font || caption.empty()) && icon) {
        const int32_t w = icon->Width();
        const int32_t h = icon->Height();
        TPoint at;
        switch (s->IconPlacement) {
        case kIconRightEdge:
        case kIconAfterText:
        case kIconBoundsRight:
            at = TPoint{rect.Right - w, CentreY(rect) - h / 2};
            break;
        default:
            // Right-aligned formats are centred as well: in a rect of 0..100 an icon of 16 starts
            // at 42.
            at = TPoint{AlignsLeft(s->TextFormat) ? rect.Left : rect.Left + (RectWidth(rect) - w) / 2,
                        rect.Top + (RectHeight(rect) - h) / 2};
            break;
        }
        buffer->DrawImageOp(at, icon, BlendPixel);
        IconRect = TRect{at.X, at.Y, at.X + w, at.Y + h};
    }
}
