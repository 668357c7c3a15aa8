// The image side of the skin library: transformer chains, generated images,
// raster resources with their scale variants, SVG and Skottie resources.
#include "ui/widgets/skins/SkinLibrary.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "resources/ResourceData.h"
#include "texts/I18N.h"
#include "ui/framework/skins/SkinValues.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/canvas/CanvoraOwned.h"
#include "ui/gfx/images/MultiFrameImages.h"
#include "ui/gfx/images/VectorImages.h"

#include <algorithm>
#include <cmath>

// Without a scaling kind or a scale function the value passes through unchanged.
int32_t TSkinImageScale::Apply(int32_t value) const
{
    return Kind == iskNone || Scale == nullptr ? value : Scale(Form, value, RoundMode);
}

// Scaling 100 turns the scale function into a plain percentage, for example 150 at one and a half
// times.
int32_t TSkinImageScale::Percent() const
{
    return Apply(100);
}

// Builds the cache key from the upper-cased text, which makes look-ups ignore ASCII case, and two
// extra characters holding the scale. Percent 150, a scaling kind of value 2 and round mode 1 pack
// to 0x01020096, appended as 0x0096 and 0x0102. The scale function and form enter only through the
// percentage they yield, so forms with equal scaling share images.
UnicodeString SkinImageKey(std::u16string_view text, const TSkinImageScale& scale)
{
    UnicodeString key = AsciiUpperCase(text);
    uint32_t packed = static_cast<uint32_t>(scale.Percent()) & 0xFFFF;
    if (scale.Kind != iskNone)
        packed |= (static_cast<uint32_t>(scale.Kind) & 0xFF) << 16 |
                  (static_cast<uint32_t>(scale.RoundMode) & 0xFF) << 24;
    key.push_back(static_cast<char16_t>(packed & 0xFFFF));
    key.push_back(static_cast<char16_t>(packed >> 16));
    return key;
}

// Differs from FindTransformedImage in throwing where that one answers null.
TImage* TSkinLibrary::GetTransformedImage(const UnicodeString& text, int32_t kind, int32_t roundMode,
                                          TSkinScaleFunction scale, void* form)
{
    const TSkinImageScale s{kind, roundMode, scale, form};
    TImage* image = FindTransformedImage(text, s);
    if (image == nullptr)
        throw Exception(U(ClassName()) + u" unable to find transformed image " + text);
    return image;
}

// Resolves a chain from its right end: the last transformer is split off and the rest is resolved
// by recursion, so transformers apply from left to right. For "a.png|X:1|Y:2" the base is
// "a.png|X:1", the name Y and the parameters "2". Each stage is cached under its own text. A
// missing source image gives null, whereas an unknown transformer or bad parameters throw.
TImage* TSkinLibrary::FindTransformedImage(const UnicodeString& text, const TSkinImageScale& scale)
{
    if (text.empty())
        return nullptr;
    const size_t bar = text.rfind(u'|');
    if (bar == UnicodeString::npos)
        return FindImage(text, scale);
    const UnicodeString key = SkinImageKey(text, scale);
    if (auto* hit = static_cast<TImage*>(transformedImages_->FindObject(key)))
        return hit;
    // The search starts after the bar, so a colon in the base text is not mistaken for the start
    // of the parameters.
    const size_t colon = text.find(u':', bar + 1);
    const UnicodeString base = text.substr(0, bar);
    const UnicodeString name = AsciiUpperCase(std::u16string_view(text).substr(
        bar + 1, colon == UnicodeString::npos ? UnicodeString::npos : colon - bar - 1));
    const UnicodeString paramText = colon == UnicodeString::npos ? UnicodeString() : text.substr(colon + 1);
    TImageTransformerItem* item = FindTransformer(name);
    if (item == nullptr)
        throw Exception(u"Unknown transformer " + name + u": " + text);
    TTransformerParams params;
    InitTransformerParams(params);
    if (!ParseTransformerParams(params, item->ParamsKind, paramText))
        throw Exception(u"Wrong transformer " + name + u" params : " + text);
    TImage* source = FindTransformedImage(base, scale);
    if (source == nullptr)
        return nullptr;
    TOwned<TImage> image = item->Transform(item->Owner, source, text, params);
    if (!image)
        return nullptr;
    // Ownership is given up only after the image is in the table, so it is still freed if adding
    // throws. Callers get a pointer they must not free.
    transformedImages_->AddObject(key, image.get());
    return image.release();
}

// Tries the cache, then the text as a drawing specification, then as a file chosen by its
// extension. A failure is not cached, so a missing image is looked for again on each call.
TImage* TSkinLibrary::FindImage(const UnicodeString& text, const TSkinImageScale& scale)
{
    if (text.empty())
        return nullptr;
    const int32_t percent = scale.Percent();
    const UnicodeString key = SkinImageKey(text, scale);
    if (auto* hit = static_cast<TImage*>(images_->FindObject(key)))
        return hit;
    if (TImage* generated = CreateImageFromSpec(text, scale)) {
        images_->AddObject(key, generated);
        return generated;
    }
    const size_t slash = text.rfind(u'/');
    const size_t dot = text.rfind(u'.');
    // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
    if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash))
        return nullptr;
    const UnicodeString ext = AsciiLowerCase(std::u16string_view(text).substr(dot));
    TOwned<TImage> image;
    if (ext == u".svg") {
        image = LoadSvgImage(text, scale);
    } else if (ext == u".lottie") {
        image = LoadLottieImage(text, scale);
    } else {
        const TImageFormat format = FindImageFormatByExt(ext);
        if (format == ifUnknown)
            return nullptr;
        image = LoadRasterImage(text, percent, format, scale);
    }
    if (!image)
        return nullptr;
    images_->AddObject(key, image.get());
    return image.release();
}

// Generated images.

TImage* TSkinLibrary::CreateImageFromSpec(const UnicodeString& text, const TSkinImageScale& scale)
{
    UnicodeString main;
    TUnicodeStringDynArray parts;
    SplitSkinValue(text, main, parts);
    TOwned<TImage> image;
    TSkinColor fill, edge;
    TPoint size{};
    int32_t radius = 0;
    int32_t edgeWidth = 0;
    if (TryParseCreateImage(main, fill, size, radius)) {
        // The radius is tested after scaling, so a small one that scales to 0 takes the plain fill
        // below.
        const int32_t w = scale.Apply(size.X), h = scale.Apply(size.Y), r = scale.Apply(radius);
        image = New<TImage>(w, h, text, 0);
        if (r == 0) {
            image->Fill(fill.Color1);
        } else {
            TCanvas* canvas = image->GetCanvas();
            canvas->SetAntiAlias(true);
            canvas->DrawRoundRectFillEdge(fill.Color1, 0, 0, 0, float(w), float(h), float(r), 0);
        }
    } else if (TryParseRoundRect(main, size, radius, edgeWidth, fill, edge)) {
        const int32_t w = scale.Apply(size.X), h = scale.Apply(size.Y);
        image = New<TImage>(w, h, text, 0);
        TCanvas* canvas = image->GetCanvas();
        canvas->SetAntiAlias(true);
        canvas->DrawRoundRectFillEdge(fill.Color1, edge.Color1, 0, 0, float(w), float(h),
                                      float(scale.Apply(radius)), float(scale.Apply(edgeWidth)));
    } else {
        // Null tells FindImage that the text is no specification and may be a file name.
        return nullptr;
    }
    // The parts are painted over the finished base shape, in the order they are written.
    if (!parts.empty())
        ProcessSubResources(image.get(), parts, scale);
    return image.release();
}

namespace {

// The top byte is alpha; a colour with alpha 0 draws nothing.
bool Visible(uint32_t colour)
{
    return (colour >> 24) != 0;
}

// The second colour counts only for a gradient, which is visible if either end is.
bool EdgeVisible(const TSkinColor& edge)
{
    return Visible(edge.Color1) || (edge.Kind != kSkinColorPlain && Visible(edge.Color2));
}

// A ramp entry: each channel interpolated, rounded half to even.
TBGRAColor RampColor(uint32_t from, uint32_t to, double t)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        // For a channel going from 0 to 5, the halfway value 2.5 becomes 2.
        result |= static_cast<uint32_t>(std::nearbyint(a + (b - a) * t)) << shift;
    }
    return result;
}

// Fills the round rect with a gradient through a coverage mask; an empty
// span (one row or one column) takes the first colour.
void FillGradientRoundRect(TImage* target, const TSkinColor& colour, float l, float t, float r, float b,
                           float radius, float inset)
{
    // The mask has the target's size and clip, so a pixel has the same coordinates in both.
    TOwned<TImage> mask = New<TImage>(target->Width(), target->Height(), u"mask", 0);
    mask->SetClipToRect(target->ClipRect());
    TCanvas* canvas = mask->GetCanvas();
    canvas->SetAntiAlias(true);
    canvas->FillRoundRect(0xFF000000u, l, t, r, b, radius, inset);
    canvas->FillRoundRect(0xFF000000u, l, t, r, b, radius, inset);
    const TRect clip = target->ClipRect();
    const bool vertical = colour.Kind == kSkinColorVerticalGradient;
    const int32_t start = vertical ? clip.Top : clip.Left;
    // The ramp runs over the clip rectangle, not the shape, and ends on its last pixel. For a clip
    // from 0 to 10, end is 9, so pixel 0 gets the first colour and pixel 9 exactly the second.
    const int32_t end = (vertical ? clip.Bottom : clip.Right) - 1;
    for (int32_t y = clip.Top; y < clip.Bottom; ++y)
        for (int32_t x = clip.Left; x < clip.Right; ++x) {
            const uint8_t coverage = ColorAlpha(mask->GetPixel(x, y));
            if (coverage == 0)
                continue;
            const int32_t i = vertical ? y : x;
            const double span = end - start;
            const double f = span <= 0 ? 0.0 : std::clamp((i - start) / span, 0.0, 1.0);
            const TBGRAColor c = RampColor(colour.Color1, colour.Color2, f);
            // Coverage serves as opacity, which keeps the anti-aliased rim of the mask in the
            // result.
            BlendPixelOpacity(target->PixelAddress(x, y), c, coverage);
        }
}

void FillRoundRect(TImage* image, const TSkinColor& colour, float l, float t, float r, float b, float radius,
                   float inset)
{
    if (colour.Kind == kSkinColorPlain) {
        if (Visible(colour.Color1))
            image->GetCanvas()->FillRoundRect(colour.Color1, l, t, r, b, radius, inset);
        return;
    }
    FillGradientRoundRect(image, colour, l, t, r, b, radius, inset);
}

void DrawShape(TImage* image, const TSkinColor& fill, const TSkinColor& edge, int32_t e, float l, float t,
               float r, float b, float radius)
{
    // A visible edge given with width 0 is drawn one pixel wide.
    const float e1 = float(e == 0 ? 1 : e);
    if (EdgeVisible(edge) && Visible(fill.Color1)) {
        // The edge colour fills the whole shape and the fill goes over it, inset by the edge
        // width, so a ring of that width remains.
        FillRoundRect(image, edge, l, t, r, b, radius, 0);
        FillRoundRect(image, fill, l, t, r, b, radius, e1);
    } else if (EdgeVisible(edge)) {
        // With no fill to cover the middle, the edge has to be stroked, or its colour would flood
        // the shape.
        image->GetCanvas()->StrokeRoundRectWidth(edge.Color1, l, t, r, b, radius, e1);
    } else {
        FillRoundRect(image, fill, l, t, r, b, radius, 0);
    }
}

// The prefix must be given in upper case, since only the text is converted.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && AsciiUpperCase(text.substr(0, prefix.size())) == prefix;
}

} // namespace

void TSkinLibrary::ProcessSubResources(TImage* image, const TUnicodeStringDynArray& parts,
                                       const TSkinImageScale& scale)
{
    if (image == nullptr)
        throw Exception(u"ProcessSubResources has empty image");
    image->GetCanvas()->SetAntiAlias(true);
    const int32_t w = image->Width(), h = image->Height();
    // A position in this table is the shape number used below: the triangle test, the mirroring
    // and the switch all depend on the order.
    static constexpr std::u16string_view kShapes[] = {u"UPRRECT:",    u"BOTTOMRRECT:", u"LEFTRRECT:",
                                                      u"RIGHTRRECT:", u"FULLRRECT:",   u"TRIANGLEUP:"};
    for (const UnicodeString& part : parts) {
        int shape = -1;
        for (int i = 0; i < 6; ++i)
            if (StartsWithNoCase(part, kShapes[i]))
                shape = i;
        if (shape >= 0) {
            TUnicodeStringDynArray params;
            SplitSkinParams(part, kShapes[shape], params);
            int32_t size = 0, r = 0, e = 0;
            TSkinColor fill, edge;
            ParseSubResourceParams(part, u"size", params, size, r, fill, edge, e);
            size = scale.Apply(size);
            r = scale.Apply(r);
            e = scale.Apply(e);
            if (shape == 5) {
                const float e1 = float(e == 0 ? 1 : e);
                if (EdgeVisible(edge))
                    image->GetCanvas()->DrawTriangle(fill.Color1, edge.Color1, -e1, 0, float(w) + e1,
                                                     float(h), e1);
                else
                    image->GetCanvas()->DrawTriangle(fill.Color1, 0, -1, 0, float(w + 1), float(h), 0);
                continue;
            }
            // Mirrors left and right bands. A left band of 30 in a width of 100 becomes a right
            // band starting at 70, because for the right shape size is the start coordinate, not
            // the width.
            if (RightToLeftLayout && (shape == 2 || shape == 3)) {
                shape = shape == 2 ? 3 : 2;
                size = w - size;
            }
            // The rounded rectangle reaches this far past the band, so its inner corners and edge
            // fall outside the clip and the band ends in a straight cut. With radius 4 and edge 1,
            // d is 10: a top band of 20 uses a shape 30 high, whose lower corners begin at 26.
            const int32_t d = 2 * r + e + 1;
            TRect band;
            TRect rr;
            // For the top and left shapes size is the band's extent; for the bottom and right ones
            // it is where the band starts.
            switch (shape) {
            case 0:
                band = {0, 0, w, size}, rr = {0, 0, w, size + d};
                break;
            case 1:
                band = {0, size, w, h}, rr = {0, size - d, w, h};
                break;
            case 2:
                band = {0, 0, size, h}, rr = {0, 0, size + d, h};
                break;
            case 3:
                band = {size, 0, w, h}, rr = {size - d, 0, w, h};
                break;
            default:
                // Here size is an inset on all four sides, and the shape equals the band, so all
                // its corners show.
                band = {size, size, w - size, h - size}, rr = band;
                break;
            }
            image->SetClipToRect(band);
            DrawShape(image, fill, edge, e, float(rr.Left), float(rr.Top), float(rr.Right), float(rr.Bottom),
                      float(r));
        } else if (StartsWithNoCase(part, u"FILE:")) {
            TUnicodeStringDynArray params;
            SplitSkinParams(part, u"FILE:", params);
            TPoint origin{};
            UnicodeString name;
            ParseImageFile(part, params, origin, name);
            // The nested image uses the same scale and cache, and it stays owned by the cache. A
            // file that cannot be found is skipped without an error.
            if (TImage* file = FindImage(name, scale))
                image->DrawImageOp(TPoint{scale.Apply(origin.X), scale.Apply(origin.Y)}, file, BlendPixel);
        }
    }
    // Otherwise the last band's clip would stay on the image and limit later drawing on it.
    image->SetClipToRect(image->Bounds());
}
