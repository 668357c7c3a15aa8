// Images read from resources: rasters with their scale variants, SVG
// documents and Skottie animations.
#include "ui/widgets/skins/SkinLibrary.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "resources/ResourceData.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/canvas/CanvoraOwned.h"
#include "ui/gfx/images/MultiFrameImages.h"
#include "ui/gfx/images/VectorImages.h"

#include <cmath>

namespace {

using TCodecOwned = TCanvoraOwned<CanvoraCodec, &TCanvoraEntries::CanvoraCodecDestroy>;

constexpr std::u16string_view kPrefix = u"SSkins:";

// Resampling mode of a resize for each scale kind.
int32_t ScaleModeOfKind(int32_t kind)
{
    switch (kind) {
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 0;
    // Any kind outside 1 to 3 ends here without an error, so a new kind gets mode 4 until it has a
    // case of its own.
    default:
        return 4;
    }
}

// A new image of the target size resampled from the source; the source is
// freed.
TOwned<TImage> ScaleRasterImage(TOwned<TImage> source, int32_t width, int32_t height, int32_t kind)
{
    // The result takes over the source's name. The callers name their images after the requested
    // text before scaling, so a scaled variant still goes by that text and not by the variant's
    // resource name.
    TOwned<TImage> image = New<TImage>(width, height, source->Name, 0);
    image->ScaleFrom(source.get(), ScaleModeOfKind(kind));
    return image;
}

struct TDecoded
{
    bool Exists = false;  // the resource was there
    TOwned<TImage> Image; // nil when it could not be decoded
};

} // namespace

// Reads the resource called name but gives the image the name text, so the caller can't tell from
// the name which variant was used. A missing or undecodable resource gives nil, which
// LoadRasterImage takes as "try the next one"; a multi-frame one throws instead and ends the whole
// search.
TOwned<TImage> TSkinLibrary::LoadAltRasterImage(const UnicodeString& name, const UnicodeString& text)
{
    TOwned<TResourceData> stream = GetResourceStream(name);
    if (!stream || CanvoraEntries.CanvoraCodecCreate == nullptr)
        return nullptr;
    // Declared after the stream, so it is destroyed before the stream's bytes, which it was
    // created on.
    TCodecOwned codec(
        CanvoraEntries.CanvoraCodecCreate(stream->Memory(), static_cast<size_t>(stream->GetSize())));
    if (!codec)
        return nullptr;
    CanvoraCodecInfo info{};
    CanvoraEntries.CanvoraCodecGetInfo(codec.Get(), &info);
    if (info.FrameCount > 1)
        throw Exception(u"Multi frame raster image can not be used for alt resources");
    TOwned<TImage> image = New<TImage>(0, 0, text, 0);
    if (!image->DecodeFromCodec(codec.Get(), 0, -1))
        return nullptr;
    image->Name = text;
    return image;
}

// Tries the resource named text first, then the variant for the exact percentage, then the postfix
// table. A std::exception thrown on the way, also from LoadAltRasterImage, is logged and becomes a
// nil result.
TOwned<TImage> TSkinLibrary::LoadRasterImage(const UnicodeString& text, int32_t percent, TImageFormat format,
                                             const TSkinImageScale& scale)
{
    try {
        if (scale.Kind == iskMetafile)
            throw Exception(u"Raster image can not have iskMetafile scale");
        // Stays nil only when there is no resource under the plain name. A resource that exists
        // but can't be decoded returns nil at once, without a look at the variants.
        TOwned<TImage> base;
        if (TOwned<TResourceData> stream = GetResourceStream(text)) {
            if (CanvoraEntries.CanvoraCodecCreate == nullptr)
                return nullptr;
            TCodecOwned codec(
                CanvoraEntries.CanvoraCodecCreate(stream->Memory(), static_cast<size_t>(stream->GetSize())));
            if (!codec)
                return nullptr;
            CanvoraCodecInfo info{};
            CanvoraEntries.CanvoraCodecGetInfo(codec.Get(), &info);
            if (info.FrameCount > 1) {
                if (scale.Kind != iskNone)
                    throw Exception(u"Multi frame raster image must have only iskNone scale");
                // The animated image takes the codec and the bytes it reads.
                CanvoraCodec* raw = CanvoraEntries.CanvoraCodecCreate(stream->Memory(),
                                                                      static_cast<size_t>(stream->GetSize()));
                if (raw == nullptr)
                    return nullptr;
                // A second codec is made because the first belongs to this scope and is destroyed
                // on return. The raw codec is created while the stream is still held here;
                // release() then hands over the stream object itself, so the memory the codec was
                // given stays where it is.
                auto animated = New<TMultiFrameRasterImage>(raw, TOwned<TObject>(stream.release()), text);
                if (!animated->DecodeFrame(0))
                    return nullptr;
                return animated;
            }
            base = New<TImage>(0, 0, text, 0);
            if (!base->DecodeFromCodec(codec.Get(), 0, -1))
                return nullptr;
            base->Name = text;
        }
        int32_t targetW = 0, targetH = 0;
        if (base) {
            // With a base image the target size comes from the scale, and variants are fitted to
            // that size. If scaling changes neither side, the base is returned and no variant is
            // read.
            targetW = scale.Apply(base->Width());
            targetH = scale.Apply(base->Height());
            if (targetW == base->Width() && targetH == base->Height())
                return base;
        }
        const size_t dot = text.rfind(u'.');
        // The stem keeps its dot: "icon.png" at 150 percent gives "icon.x150" plus the extension.
        // A text without a dot is used whole.
        const UnicodeString stem = dot == UnicodeString::npos ? text : text.substr(0, dot + 1);
        const UnicodeString& ext = ImageFormatExtensions[format];
        // An exact variant is returned at its own size, with no comparison to the target and no
        // resampling.
        if (percent != 100)
            if (TOwned<TImage> exact = LoadAltRasterImage(stem + u"x" + IntToStr(percent) + ext, text))
                return exact;
        // The first variant that loads decides the result, since both branches below return. The
        // order of the table is therefore the order of preference.
        for (const TImagePostfixDescription& variant : ImagePostfixes) {
            TOwned<TImage> alt = LoadAltRasterImage(stem + UnicodeString(variant.Postfix) + ext, text);
            if (!alt)
                continue;
            if (base) {
                if (alt->Width() == targetW && alt->Height() == targetH)
                    return alt;
                return ScaleRasterImage(std::move(alt), targetW, targetH, scale.Kind);
            }
            // Without a base the size is worked out from the variant itself: 32 pixels wide with
            // Scale 200 at 150 percent gives 32 * 150 / 200 = 24. The division drops any fraction.
            const int32_t w = alt->Width() * percent / variant.Scale,
                          h = alt->Height() * percent / variant.Scale;
            if (w == alt->Width() && h == alt->Height())
                return alt;
            return ScaleRasterImage(std::move(alt), w, h, scale.Kind);
        }
        // No variant loaded, so the base itself is resampled to the target size.
        if (base)
            return ScaleRasterImage(std::move(base), targetW, targetH, scale.Kind);
        return nullptr;
    } catch (const std::exception& e) {
        LogException(GlobalLogger, &e, kPrefix);
        return nullptr;
    }
}

// Gives an image that keeps its document for iskMetafile, and a plain raster for the other kinds.
// Unlike LoadRasterImage it has no catch, so exceptions reach the caller.
TOwned<TImage> TSkinLibrary::LoadSvgImage(const UnicodeString& text, const TSkinImageScale& scale)
{
    TOwned<TResourceData> stream = GetResourceStream(text);
    if (!stream || CanvoraEntries.CanvoraSVGDOMCreateFromMemory == nullptr)
        return nullptr;
    CanvoraSVGDOM* document = CanvoraEntries.CanvoraSVGDOMCreateFromMemory(
        stream->Memory(), static_cast<size_t>(stream->GetSize()));
    if (document == nullptr)
        return nullptr;
    auto svg = New<TImageWithSvg>(0, 0, text, 0);
    svg->SetSvg(document);
    // The document's own size is the basis for scaling, so a document below one unit in either
    // direction is refused.
    const TPoint size = svg->GetSvgSize();
    if (size.X < 1 || size.Y < 1)
        return nullptr;
    const int32_t w = scale.Apply(size.X), h = scale.Apply(size.Y);
    // Here the TImageWithSvg itself is returned, drawn at the scaled size. SvgCWRotate accepts
    // only such an image, so an SVG meant for rotation has to be loaded with this kind.
    if (scale.Kind == iskMetafile) {
        svg->SetSize(w, h);
        svg->RenderSvgDocument(svg->SvgDocument(), svg->SvgWidth, svg->SvgHeight);
        return svg;
    }
    // Only the pixels outlive this call: the SVG object is released on return, after its document
    // has been drawn into the plain image.
    TOwned<TImage> image = New<TImage>(w, h, text, 0);
    image->RenderSvgDocument(svg->SvgDocument(), svg->SvgWidth, svg->SvgHeight);
    return image;
}

TOwned<TImage> TSkinLibrary::LoadLottieImage(const UnicodeString& text, const TSkinImageScale& scale)
{
    TOwned<TResourceData> stream = GetResourceStream(text);
    if (!stream || CanvoraEntries.CanvoraSkottieAnimationCreateFromMemory == nullptr)
        return nullptr;
    CanvoraSkottieAnimation* animation = CanvoraEntries.CanvoraSkottieAnimationCreateFromMemory(
        stream->Memory(), static_cast<size_t>(stream->GetSize()));
    if (animation == nullptr)
        return nullptr;
    CanvoraSize size{};
    CanvoraEntries.CanvoraSkottieAnimationGetSize(animation, &size);
    // Rounds to the nearest whole pixel, halves away from zero: 23.5 becomes 24 and 0.4 becomes 0,
    // which the check below refuses.
    const int32_t w0 = static_cast<int32_t>(std::lround(size.Width)),
                  h0 = static_cast<int32_t>(std::lround(size.Height));
    auto image = New<TImageWithSkottieAnimation>(0, 0, text, 0);
    image->SetAnimation(animation);
    if (w0 < 1 || h0 < 1)
        return nullptr;
    // The scaled size is set before the first frame is asked for.
    image->SetSize(scale.Apply(w0), scale.Apply(h0));
    // A skin's own animation shows frame 0 at once; one from outside the
    // program once its frame 0 comes, on a later tick.
    if (!image->NextFrame() && !image->Animation())
        return nullptr;
    return image;
}
