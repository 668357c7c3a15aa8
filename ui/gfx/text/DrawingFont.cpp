/*
 * Turns font parameters into the drawing library's shaper, paint, typeface and font, and turns
 * texts into shaping records that hold plain numbers. The constructor scales the size, fixes the
 * cache key and runs Build, which stops at the first object it cannot get. GetTextBlob then
 * answers from its last look-up, from the caches in use, or through MakeTextBlob, which shapes the
 * text and copies glyph positions and widths into arrays indexed by UTF-8 byte. The records belong
 * to the caches, which may be shared by several fonts, so their keys start with the font's own
 * key.
 */
#include "ui/gfx/text/DrawingFont.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char16_t kFontsLogPrefix[] = u"SFonts:";
constexpr int32_t kPercent = 100;
// Edging codes of the library: 1 anti-aliased, 2 subpixel anti-aliased.
constexpr uint8_t kEdgingAntiAlias = 1;
constexpr uint8_t kEdgingSubpixel = 2;
// The shaping width that never wraps.
constexpr float kNoWrapWidth = 2147483648.0f;

int32_t Nearest(float value)
{
    return int32_t(std::lround(value));
}

} // namespace

TDrawingFont::TDrawingFont(TFontsLibrary* library, const TRasterFontParams& params,
                           const TUnicodeStringDynArray& faceList)
    : params_(params), faceList_(faceList), blobCaches_(New<TTextBlobCaches>())
{
    const int32_t percent = library ? library->SizePercent() : 0;
    // The division truncates: size 15 at 125 percent becomes 18, not 19. A percentage of 0 or less
    // leaves the size as given.
    if (percent > 0 && percent != kPercent)
        params_.Size = uint16_t(int32_t(params_.Size) * percent / kPercent);
    // Taken after the scaling, so the key describes the size that is really used.
    key_ = FontSpecToString(params_) + UnicodeString(2, u'\0');
    Build(library);
}

void TDrawingFont::Build(TFontsLibrary* library)
{
    const TCanvoraEntries& lib = CanvoraEntries;
    if (!lib.CanvoraShaperCreate || !(shaper_ = lib.CanvoraShaperCreate())) {
        LogError(GlobalLogger, u"Unable to create shaper", kFontsLogPrefix);
        return;
    }
    if (!(paint_ = lib.CanvoraPaintCreate())) {
        LogError(GlobalLogger, u"Unable to create paint", kFontsLogPrefix);
        return;
    }
    const TFontStyle style = FontStyleOf(params_);
    bool created = false;
    if (library) {
        // Family is tried first only when there are no faces; otherwise the faces are tried in
        // list order up to the first hit. Family with the flag off is the last resort for both.
        if (faceList_.empty())
            typeface_ = library->FindTypeface(style, params_.Family, true, created);
        for (size_t i = 0; !typeface_ && i < faceList_.size(); ++i)
            typeface_ = library->FindTypeface(style, faceList_[i], true, created);
        if (!typeface_)
            typeface_ = library->FindTypeface(style, params_.Family, false, created);
    }
    // Decides whether the destructor destroys the typeface; one that was not created for this font
    // must outlive it.
    ownsTypeface_ = created;
    if (!typeface_) {
        LogError(GlobalLogger, u"Unable to obtain typeface for " + FontSpecToString(params_),
                 kFontsLogPrefix);
        return;
    }
    // Made last, so a non-null font_ also proves that shaper, paint and typeface exist; Usable
    // relies on this order.
    if (!(font_ = lib.CanvoraFontCreate(typeface_, float(params_.Size)))) {
        LogError(GlobalLogger, u"Unable to create font for " + FontSpecToString(params_), kFontsLogPrefix);
        return;
    }
    lib.CanvoraFontSetSubpixel(font_, 1);
    lib.CanvoraFontSetEdging(font_, params_.AltEdging ? kEdgingAntiAlias : kEdgingSubpixel);
    lib.CanvoraPaintSetAntiAlias(paint_, 1);
    lib.CanvoraFontGetFontMetrics(font_, &metrics_);
    // Top and Ascent are negative above the baseline. Top −14.6 and Descent 4.2 give 18.8, so 19;
    // a LineHeightPercent of 120 then gives 22, as the division truncates.
    lineHeight_ = uint16_t(Nearest(metrics_.Descent - metrics_.Top));
    if (params_.LineHeightPercent != 0)
        lineHeight_ = uint16_t(int32_t(lineHeight_) * params_.LineHeightPercent / kPercent);
    textHeight_ = uint16_t(Nearest(metrics_.Descent - metrics_.Ascent));
    topToBaseline_ = Nearest(-metrics_.Top);
}

TDrawingFont::~TDrawingFont()
{
    const TCanvoraEntries& lib = CanvoraEntries;
    // Each handle is tested because Build may have returned with only some of them made.
    if (shaper_)
        lib.CanvoraShaperDestroy(shaper_);
    if (font_)
        lib.CanvoraFontDestroy(font_);
    if (typeface_ && ownsTypeface_)
        lib.CanvoraTypefaceDestroy(typeface_);
    if (paint_)
        lib.CanvoraPaintDestroy(paint_);
}

int32_t TDrawingFont::GetEllipsisWidth()
{
    // 0 means not measured yet; the minimum of 1 keeps a zero width from being measured again at
    // each call.
    if (ellipsisWidth_ == 0) {
        int32_t fitEnd;
        ellipsisWidth_ = std::max(1, MeasureWidth(u"\u2026", INT32_MAX, fitEnd));
    }
    return ellipsisWidth_;
}

void TDrawingFont::RoundDiv(int32_t value, int32_t& quotient, int32_t& remainder) const
{
    // A font that was not built has line height 0, hence the minimum of 1. With height 20, value
    // 45 becomes 55: quotient 2, remainder 15.
    const int32_t height = std::max<int32_t>(1, lineHeight_);
    const int32_t shifted = value + height / 2;
    quotient = shifted / height;
    remainder = shifted % height;
}

CanvoraTextBlob* TDrawingFont::Shape(const RawByteString& utf8, float x, float y)
{
    const CanvoraPoint origin{x, y};
    CanvoraPoint end{0.0f, 0.0f};
    // The caller owns the blob and must destroy it.
    return CanvoraEntries.CanvoraShaperCreateTextBlob(shaper_, utf8.data(), utf8.size(), &origin, font_, 1,
                                                      kNoWrapWidth, &end);
}

TTextBlobCache* TDrawingFont::GetTextBlob(const UnicodeString& text)
{
    if (!Usable())
        return nullptr;
    TTextBlobCaches* caches = ActiveTextBlobCaches();
    if (!caches)
        caches = blobCaches_.get();
    // The units compared as bytes: char16_t's own compare steps one unit at a time.
    if (caches == lastCaches_ && caches->Generation() == lastGeneration_ && text.size() == lastText_.size() &&
        std::memcmp(text.data(), lastText_.data(), text.size() * sizeof(char16_t)) == 0)
        return lastBlob_;
    keyScratch_.assign(key_).append(text);
    TTextBlobCache* found = caches->Find(keyScratch_);
    if (!found)
        found = MakeTextBlob(caches, keyScratch_, text);
    // Only successes are remembered, so a failed text is shaped again next time. The generation is
    // read here, after MakeTextBlob, because its Trim may have changed it.
    if (found) {
        lastCaches_ = caches;
        lastGeneration_ = caches->Generation();
        lastText_ = text;
        lastBlob_ = found;
    }
    return found;
}

TTextBlobCache* TDrawingFont::MakeTextBlob(TTextBlobCaches* caches, const UnicodeString& key,
                                           const UnicodeString& text)
{
    const int64_t now = ReadWallClockMs();
    // Trimming before the insertion keeps the new record from being freed at once, but it can free
    // records that earlier GetTextBlob calls returned.
    caches->Trim(now);
    TOwned<TTextBlobCache> cache = New<TTextBlobCache>();
    cache->Text = StrToUtf8(text);
    cache->Stamp = now;
    const size_t size = cache->Text.size();
    cache->Advances.assign(size, 0.0f);
    cache->Positions.assign(size, 0.0f);
    cache->ClusterLefts.assign(size, 0.0f);
    cache->ClusterRights.assign(size, 0.0f);

    CanvoraTextBlob* blob = Shape(cache->Text, 0.0f, 0.0f);
    if (!blob) {
        LogError(GlobalLogger, u"Unable to create text blob", kFontsLogPrefix);
        return nullptr;
    }
    const TCanvoraEntries& lib = CanvoraEntries;
    // The vectors and the log text may throw, and the blob is a raw handle that nothing else would
    // destroy.
    try {
        lib.CanvoraTextBlobIterReset(blob);
        CanvoraTextRun run{};
        std::vector<float> widths;
        // Marks clusters that already have edges. Without it the initial 0 would win every
        // minimum, and a cluster from 30 to 40 would get left edge 0.
        std::vector<bool> shaped(size, false);
        while (lib.CanvoraTextBlobIterNext(blob, &run)) {
            if (run.GlyphCount <= 0)
                continue;
            widths.assign(size_t(run.GlyphCount), 0.0f);
            lib.CanvoraFontGetWidthsBounds(run.Font, run.Glyphs, run.GlyphCount, widths.data(), nullptr,
                                           paint_);
            for (int32_t g = 0; g < run.GlyphCount; ++g) {
                const uint32_t k = run.Clusters[g];
                // Clusters are byte offsets into the UTF-8 text; one past its end would write
                // outside the arrays.
                if (k >= size) {
                    LogError(GlobalLogger,
                             u"Wrong text idx " + Int64ToStr(k) + u" vs " + Int64ToStr(int64_t(size)),
                             kFontsLogPrefix);
                    continue;
                }
                // Later glyphs of a cluster overwrite these two, while the edges below only widen.
                // A letter at 10 of width 8 with a zero-width mark at 15 leaves position 15,
                // advance 0 and edges 10 and 18.
                cache->Advances[k] = widths[size_t(g)];
                cache->Positions[k] = run.Positions[g].X;
                const float x = run.Positions[g].X, right = x + widths[size_t(g)];
                if (!shaped[k]) {
                    shaped[k] = true;
                    cache->ClusterLefts[k] = x;
                    cache->ClusterRights[k] = right;
                } else {
                    cache->ClusterLefts[k] = std::min(cache->ClusterLefts[k], x);
                    cache->ClusterRights[k] = std::max(cache->ClusterRights[k], right);
                }
            }
        }
        // Both start at 0, so left is never positive. Glyphs reaching from −2 to 50 give TextWidth
        // 50 and FitsWithin 52.
        float width = 0.0f, left = 0.0f;
        for (size_t i = 0; i < size; ++i) {
            width = std::max({width, cache->Positions[i] + cache->Advances[i], cache->ClusterRights[i]});
            left = std::min({left, cache->Positions[i], cache->ClusterLefts[i]});
        }
        cache->TextWidth = width;
        cache->FitsWithin = width - left;
    } catch (...) {
        lib.CanvoraTextBlobDestroy(blob);
        throw;
    }
    lib.CanvoraTextBlobDestroy(blob);
    // Taken before the move, which leaves cache empty.
    TTextBlobCache* result = cache.get();
    caches->AddCache(key, std::move(cache));
    return result;
}
