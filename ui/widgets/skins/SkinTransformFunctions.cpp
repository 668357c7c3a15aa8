/*
 * Builds derived skin images, such as inactive, pressed, mirrored or faded ones, from a source
 * image, and registers the functions that do it with a skin library. The functions share one
 * signature, so the library can hold them side by side: owner, source, name for the result, and
 * parameters that many of them ignore. Those that alter pixels in place work on a copy, while the
 * others draw or convert into a new image. Colour shifts and the inactive factor are read from the
 * owner during the call, so images made earlier don't follow a later change.
 */
#include "ui/widgets/skins/SkinTransformFunctions.h"

#include "ui/gfx/images/MultiFrameImages.h"
#include "ui/gfx/images/VectorImages.h"
#include "ui/widgets/skins/SkinLibrary.h"

namespace {

using TParams = TTransformerParams;

// The in-place operations below run on this copy, which leaves the source as it was for its other
// users.
TOwned<TImage> Copy(const TImage* source, const UnicodeString& text)
{
    return TImage::CreateCopy(source, text);
}

// The shift is signed. The active and pressed transformers, light and dark, differ only in which
// of the owner's shifts they pass here.
TOwned<TImage> Brightness(TImage* source, const UnicodeString& text, int32_t shift)
{
    TOwned<TImage> image = Copy(source, text);
    image->AddBrightness(shift);
    return image;
}

TOwned<TImage> ActiveToInactive(TSkinLibrary* owner, TImage* source, const UnicodeString& text,
                                const TParams&)
{
    TOwned<TImage> image = Copy(source, text);
    // The strength comes from the owner, whereas the disabled transformers below use a fixed 1.
    image->Desaturate(owner->InactiveImageFactor);
    return image;
}

TOwned<TImage> NormalToActive(TSkinLibrary* owner, TImage* source, const UnicodeString& text, const TParams&)
{
    return Brightness(source, text, owner->ActiveColorShift());
}

TOwned<TImage> NormalToPressed(TSkinLibrary* owner, TImage* source, const UnicodeString& text, const TParams&)
{
    return Brightness(source, text, owner->PressedColorShift());
}

TOwned<TImage> NormalToActiveDark(TSkinLibrary* owner, TImage* source, const UnicodeString& text,
                                  const TParams&)
{
    return Brightness(source, text, owner->ActiveDarkColorShift());
}

TOwned<TImage> NormalToPressedDark(TSkinLibrary* owner, TImage* source, const UnicodeString& text,
                                   const TParams&)
{
    return Brightness(source, text, owner->PressedDarkColorShift());
}

TOwned<TImage> DisabledDesaturateInv(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams&)
{
    TOwned<TImage> image = Copy(source, text);
    // The order matters: the shift has to follow the inversion, because darkening applied first
    // would be inverted into lightening.
    image->Invert();
    image->Desaturate(1);
    image->AddBrightness(-50);
    return image;
}

TOwned<TImage> DisabledDesaturate(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams&)
{
    // The same steps as DisabledDesaturateInv without the inversion, and with the opposite shift:
    // lighter by 50 instead of darker.
    TOwned<TImage> image = Copy(source, text);
    image->Desaturate(1);
    image->AddBrightness(50);
    return image;
}

TOwned<TImage> Inversion(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams&)
{
    TOwned<TImage> image = Copy(source, text);
    image->Invert();
    return image;
}

// The "From" copies make the target of the right size themselves.
template <void (TImage::*Make)(const TImage*)>
TOwned<TImage> MadeFrom(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams&)
{
    // Starts at 0 by 0 because Make sizes the target. Make is a template argument, so a TImage
    // method with this signature can be registered without a wrapper of its own.
    TOwned<TImage> image = New<TImage>(0, 0, text, 0);
    (image.get()->*Make)(source);
    // Set again after Make, so the result is called text whatever Make did to the name.
    image->Name = text;
    return image;
}

// Straight-alpha "over" with the source's alpha scaled by the opacity, so an
// opaque pixel at opacity 127 lands with alpha 127 on a transparent one.
void BlendWithOpacity(TBGRAColor* destination, TBGRAColor source, void* user)
{
    // The user pointer has to point at a single opacity byte, as NormalToOpacity passes it. Only
    // the alpha is scaled; the colour goes to BlendPixel as it is, since the pixels are straight
    // alpha.
    const uint32_t alpha = DivBy255(uint32_t{ColorAlpha(source)} * *static_cast<uint8_t*>(user));
    BlendPixel(destination, WithAlpha(source, alpha));
}

TOwned<TImage> NormalToOpacity(TSkinLibrary*, TImage* source, const UnicodeString& text,
                               const TParams& params)
{
    TOwned<TImage> image = New<TImage>(source->Width(), source->Height(), text, 0);
    // In 64 bits: any 32-bit percentage times 255 fits. The low byte of the
    // truncated quotient also for percentages above 100 or below 0.
    uint8_t opacity = static_cast<uint8_t>((int64_t{params.IntParam1} * 255 / 100) % 256);
    // An IntParam1 of 50 gives 12750 / 100 = 127 and 100 gives 255, while 110 gives 280, whose low
    // byte is 24. The callback reads the opacity through this pointer, so the local has to live
    // until the drawing is done.
    image->DrawImageOpUser(TPoint{0, 0}, source, BlendWithOpacity, &opacity);
    return image;
}

TOwned<TImage> DoubleOpacity(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams&)
{
    TOwned<TImage> image = New<TImage>(source->Width(), source->Height(), text, 0);
    // The first pass puts the source on an empty image, the second blends it over itself. An alpha
    // of 128 ends near 192, as 1 - (1 - 0.502)² is about 0.752; alphas 0 and 255 stay as they are.
    image->DrawImageOp(TPoint{0, 0}, source, BlendPixel);
    image->DrawImageOp(TPoint{0, 0}, source, BlendPixel);
    return image;
}

TOwned<TImage> MultiplyAlpha(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams& params)
{
    TOwned<TImage> image = Copy(source, text);
    // The factor is a fraction and not a percentage: WhiteAlpha passes 0.4 to the same method for
    // 40 percent.
    image->MultiplyAlpha(params.DoubleParam);
    return image;
}

TOwned<TImage> SvgCWRotate(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams& params)
{
    // A plain TImage fails here even if it was drawn from an SVG, because the rotation needs the
    // document. LoadSvgImage returns a fitting image only for iskMetafile.
    auto* svg = dynamic_cast<TImageWithSvg*>(source);
    if (svg == nullptr)
        throw Exception(u"Image must be SVG");
    // Zero and negative values are refused before the multi-frame image is built from them.
    if (params.IntParam1 < 1 || params.IntParam2 < 1)
        throw Exception(u"Wrong argument");
    return New<TMultiFrameSvgCCWRotateImage>(svg, false, params.IntParam1, params.IntParam2, text);
}

template <int Percent>
TOwned<TImage> WhiteAlpha(TSkinLibrary*, TImage* source, const UnicodeString& text, const TParams&)
{
    TOwned<TImage> image = Copy(source, text);
    // At 100 percent the pixels stay unchanged, but the caller still gets an image of its own and
    // not the source.
    if (Percent != 100)
        image->MultiplyAlpha(Percent / 100.0);
    return image;
}

} // namespace

void RegisterStandardSkinTransformers(TSkinLibrary* library)
{
    library->RegisterStandardTransformer(itActiveToInactive, ActiveToInactive, library);
    library->RegisterStandardTransformer(itNormalToActive, NormalToActive, library);
    library->RegisterStandardTransformer(itNormalToPressed, NormalToPressed, library);
    library->RegisterStandardTransformer(itNormalToActiveDark, NormalToActiveDark, library);
    library->RegisterStandardTransformer(itNormalToPressedDark, NormalToPressedDark, library);
    library->RegisterStandardTransformer(itNormalToDisabledDesaturateInv, DisabledDesaturateInv, library);
    library->RegisterStandardTransformer(itNormalToDisabledDesaturate, DisabledDesaturate, library);
    library->RegisterStandardTransformer(itInversion, Inversion, library);
    // For the MadeFrom rows the key and the method don't always share a name: itWindowsBits
    // premultiplies, and itMirrorBoth uses FlipFrom. Check the pairing here before changing one of
    // those methods.
    library->RegisterStandardTransformer(itWindowsBits, MadeFrom<&TImage::PremultiplyFrom>, library);
    library->RegisterStandardTransformer(itMirrorBoth, MadeFrom<&TImage::FlipFrom>, library);
    library->RegisterStandardTransformer(itRotate90CW, MadeFrom<&TImage::RotateFrom>, library);
    library->RegisterStandardTransformer(itNormalToOpacity, NormalToOpacity, library);
    library->RegisterStandardTransformer(itDoubleOpacity, DoubleOpacity, library);
    library->RegisterStandardTransformer(itMirrorX, MadeFrom<&TImage::MirrorHorizontalFrom>, library);
    library->RegisterStandardTransformer(itMirrorY, MadeFrom<&TImage::MirrorVerticalFrom>, library);
    library->RegisterStandardTransformer(itMultiplyAlpha, MultiplyAlpha, library);
    library->RegisterStandardTransformer(itSVGCWRotate, SvgCWRotate, library);
}

// These are registered by name and not by a standard key. They take tpkNone because WhiteAlpha
// ignores its parameters: the percentage is fixed in each instantiation, from 40 for disabled to
// 100 for pressed.
void RegisterWhiteTransformers(TSkinLibrary* library)
{
    library->RegisterTransformer(u"TrWhiteToDisabled", tpkNone, WhiteAlpha<40>, library);
    library->RegisterTransformer(u"TrWhiteToHover", tpkNone, WhiteAlpha<80>, library);
    library->RegisterTransformer(u"TrWhiteToNormal", tpkNone, WhiteAlpha<60>, library);
    library->RegisterTransformer(u"TrWhiteToPressed", tpkNone, WhiteAlpha<100>, library);
}
