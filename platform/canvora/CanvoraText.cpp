/*
 * Turns a file path, bytes in memory, a family name or a missing character into a face source, and
 * a source into a font at one size. The fontconfig look-ups yield a path and face index and hand
 * them to FaceSourceFromFile; Complete then reads the names through a short-lived FreeType face
 * and builds the HarfBuzz face that the source's fonts share. MakeFont opens a FreeType face for
 * each font, and FallbackFor returns to the fontconfig look-up for characters the font lacks. The
 * library, the configuration and the tables of sources and fallback answers last for the process.
 */
#include "platform/canvora/CanvoraText.h"

#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

namespace {

// Both counters start at 1, leaving 0 for a source or font not yet numbered. They are atomic
// because ids are taken without a common lock.
std::atomic<uint32_t> NextSourceId{1};
std::atomic<uint64_t> NextFontId{1};

// fontconfig's width values for the style widths 1 (ultra-condensed) .. 9
// (ultra-expanded).
constexpr int kFcWidths[9] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED,
                              FC_WIDTH_SEMICONDENSED,  FC_WIDTH_NORMAL,         FC_WIDTH_SEMIEXPANDED,
                              FC_WIDTH_EXPANDED,       FC_WIDTH_EXTRAEXPANDED,  FC_WIDTH_ULTRAEXPANDED};

// Guards the fontconfig calls and also the table of known answers in FallbackFaceSource.
std::mutex& FontconfigLock()
{
    static std::mutex lock;
    return lock;
}

// Initialises fontconfig on the first call and keeps that configuration; both callers hold
// FontconfigLock.
FcConfig* Fontconfig()
{
    static FcConfig* config = [] {
        FcInit();
        return FcConfigGetCurrent();
    }();
    return config;
}

// Fills the family and style fields from the FreeType face.
bool Describe(TFaceSource& source, FT_Face face)
{
    // FreeType gives a null name for a face without one; the empty family then adds no family to a
    // fallback search.
    source.Family = face->family_name ? face->family_name : "";
    source.Bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    source.Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    return true;
}

// Opens a new face on each call, which the caller gives back through CloseFace. FreeType does not
// copy memory bytes, so source.Data must outlive the face.
FT_Face OpenFace(const TFaceSource& source)
{
    std::lock_guard<std::mutex> guard(FreeTypeLock());
    FT_Face face = nullptr;
    FT_Error error;
    if (source.FilePath.empty())
        error = FT_New_Memory_Face(FreeTypeLibrary(), static_cast<const FT_Byte*>(source.Data),
                                   FT_Long(source.Size), source.FaceIndex, &face);
    else
        error = FT_New_Face(FreeTypeLibrary(), source.FilePath.c_str(), source.FaceIndex, &face);
    if (error)
        return nullptr;
    // Faces with bitmaps only cannot be set to any size. FT_Done_Face is called directly here
    // because CloseFace would take the lock this function already holds, and the mutex is not
    // recursive.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

// Accepts nil, which ~CanvoraFont passes when MakeFont could not open the face.
void CloseFace(FT_Face face)
{
    if (!face)
        return;
    std::lock_guard<std::mutex> guard(FreeTypeLock());
    FT_Done_Face(face);
}

// Finishes a source: family from the face, the HarfBuzz face over the same
// bytes.
bool Complete(TFaceSource& source)
{
    FT_Face face = OpenFace(source);
    if (!face)
        return false;
    Describe(source, face);
    CloseFace(face);
    // The read-only blob borrows the caller's bytes, with no callback to free them; they must last
    // as long as the HarfBuzz face.
    hb_blob_t* blob = source.FilePath.empty() ? hb_blob_create(static_cast<const char*>(source.Data),
                                                               static_cast<unsigned>(source.Size),
                                                               HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                                              : hb_blob_create_from_file_or_fail(source.FilePath.c_str());
    if (!blob)
        return false;
    source.HbFace = hb_face_create(blob, static_cast<unsigned>(source.FaceIndex));
    // The face holds its own reference to the blob, so this drops only ours.
    hb_blob_destroy(blob);
    source.Id = NextSourceId++;
    return true;
}

// Returns a copy of the path, since the string fontconfig gives belongs to the pattern, which the
// callers destroy soon after. A pattern without an index leaves it at 0.
std::string PatternFile(FcPattern* pattern, int& index)
{
    FcChar8* file = nullptr;
    index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file)
        return {};
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return reinterpret_cast<const char*>(file);
}

void AddStyle(FcPattern* pattern, const CanvoraFontStyle& style)
{
    // Converts from the OpenType scale to fontconfig's own: 400 becomes FC_WEIGHT_REGULAR, 700
    // FC_WEIGHT_BOLD.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(style.Weight, 1, 1000)));
    // Width 5 picks entry 4, FC_WIDTH_NORMAL; 0 is held to 1 and 12 to 9, which keeps the index
    // inside the table.
    FcPatternAddInteger(pattern, FC_WIDTH, kFcWidths[std::clamp(style.Width, 1, 9) - 1]);
    FcPatternAddInteger(pattern, FC_SLANT,
                        style.Slant == 0   ? FC_SLANT_ROMAN
                        : style.Slant == 1 ? FC_SLANT_ITALIC
                                           : FC_SLANT_OBLIQUE);
}

} // namespace

FT_Library FreeTypeLibrary()
{
    // A failed start leaves nil for the rest of the process, and both FaceSourceFrom functions
    // then answer nil.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        FT_Init_FreeType(&made);
        return made;
    }();
    return library;
}

std::mutex& FreeTypeLock()
{
    static std::mutex lock;
    return lock;
}

// HbFace is nil when Complete failed. Fonts made from the face keep their own reference to it.
TFaceSource::~TFaceSource()
{
    if (HbFace)
        hb_face_destroy(HbFace);
}

std::shared_ptr<TFaceSource> FaceSourceFromFile(const std::string& path, int32_t index)
{
    // One source per file and face index for the process: fallback faces and
    // fontconfig matches are asked for again and again.
    static std::mutex lock;
    static std::map<std::pair<std::string, int32_t>, std::shared_ptr<TFaceSource>> sources;
    // Held while the file is opened too, so two threads asking for the same face get one source.
    // FreeTypeLock is taken inside it, so code holding FreeTypeLock must not call this function.
    std::lock_guard<std::mutex> guard(lock);
    // A failed open leaves the slot empty, and the next request tries the file again.
    auto& slot = sources[{path, index}];
    if (!slot) {
        auto source = std::make_shared<TFaceSource>();
        source->FilePath = path;
        source->FaceIndex = index;
        if (!FreeTypeLibrary() || !Complete(*source))
            return nullptr;
        slot = source;
    }
    return slot;
}

// Keeps no table: the same bytes given twice make two sources with different ids.
std::shared_ptr<TFaceSource> FaceSourceFromMemory(const void* data, size_t size)
{
    if (!data || size == 0 || !FreeTypeLibrary())
        return nullptr;
    auto source = std::make_shared<TFaceSource>();
    source->Data = data;
    source->Size = size;
    if (!Complete(*source))
        return nullptr;
    return source;
}

std::shared_ptr<TFaceSource> MatchFaceSource(const char* family, const CanvoraFontStyle& style)
{
    // Path and index are copied out of the block so that the fontconfig lock is released before
    // the file is opened.
    std::string path;
    int index = 0;
    {
        std::lock_guard<std::mutex> guard(FontconfigLock());
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return nullptr;
        if (family && *family)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        AddStyle(pattern, style);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // fontconfig expects both substitutions before a match: first the configured aliases and
        // rules, then defaults for what is still unset.
        FcConfigSubstitute(Fontconfig(), pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(Fontconfig(), pattern, &result);
        FcPatternDestroy(pattern);
        // The match is the nearest face, not necessarily one of the family asked for.
        if (!match)
            return nullptr;
        path = PatternFile(match, index);
        FcPatternDestroy(match);
    }
    if (path.empty())
        return nullptr;
    return FaceSourceFromFile(path, index);
}

std::shared_ptr<TFaceSource> FallbackFaceSource(const std::string& family, bool bold, bool italic,
                                                char32_t ch)
{
    // fontconfig's sort is slow; the answer per family, style and character
    // is kept for the process (an empty path: no face has it).
    static std::map<std::tuple<std::string, bool, bool, char32_t>, std::pair<std::string, int>> known;
    std::string path;
    int index = 0;
    {
        std::lock_guard<std::mutex> guard(FontconfigLock());
        const auto key = std::make_tuple(family, bold, italic, ch);
        auto found = known.find(key);
        if (found != known.end()) {
            path = found->second.first;
            index = found->second.second;
        } else {
            FcPattern* pattern = FcPatternCreate();
            FcCharSet* chars = FcCharSetCreate();
            // Frees whichever of the two was made. Nothing is stored in the table, so a later call
            // searches again.
            if (!pattern || !chars) {
                if (pattern)
                    FcPatternDestroy(pattern);
                if (chars)
                    FcCharSetDestroy(chars);
                return nullptr;
            }
            FcCharSetAddChar(chars, ch);
            if (!family.empty())
                FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            FcPatternAddCharSet(pattern, FC_CHARSET, chars);
            AddStyle(pattern, {bold ? 700 : 400, 5, uint8_t(italic ? 1 : 0)});
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(Fontconfig(), pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcFontSet* set = FcFontSort(Fontconfig(), pattern, FcTrue, nullptr, &result);
            if (set) {
                // The set is sorted best first, but the character set in the pattern only
                // influences that order, so each face is checked for the character. A face without
                // a file path is passed over.
                for (int i = 0; i < set->nfont && path.empty(); ++i) {
                    FcCharSet* has = nullptr;
                    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch &&
                        FcCharSetHasChar(has, ch))
                        path = PatternFile(set->fonts[i], index);
                }
                FcFontSetDestroy(set);
            }
            FcPatternDestroy(pattern);
            FcCharSetDestroy(chars);
            // Stored when nothing was found as well, so a character no face has costs one sort for
            // its family and style, not one each time.
            known[key] = {path, index};
        }
    }
    if (path.empty())
        return nullptr;
    return FaceSourceFromFile(path, index);
}

std::unique_ptr<CanvoraFont> MakeFont(const std::shared_ptr<TFaceSource>& source, float size)
{
    // NaN passes the comparison with 0, so the finite check is what stops it.
    if (!source || !std::isfinite(size) || size < 0.0f)
        return nullptr;
    auto font = std::make_unique<CanvoraFont>();
    font->Id = NextFontId++;
    font->Source = source;
    font->Size = size;
    // Each font needs its own face because FT_Set_Char_Size changes the face itself. A return from
    // here on destroys the half-made font, whose destructor accepts nil handles.
    font->Face = OpenFace(*source);
    if (!font->Face)
        return nullptr;
    // A size of 0 draws nothing; FreeType needs at least 1/64 pixel.
    const FT_F26Dot6 size64 = std::max<FT_F26Dot6>(1, FT_F26Dot6(std::lround(size * 64.0f)));
    // At 72 dots an inch a point is a pixel, so 12.5 pixels are passed as 800 sixty-fourths; the
    // width 0 means the same as the height.
    if (FT_Set_Char_Size(font->Face, 0, size64, 72, 72))
        return nullptr;
    font->HbFont = hb_font_create(source->HbFace);
    // HarfBuzz gets the same sixty-fourths, which Advance divides out again. Here a size of 0
    // stays 0, so its advances are 0.
    const int scale = int(std::lround(size * 64.0f));
    hb_font_set_scale(font->HbFont, scale, scale);
    return font;
}

// The body runs before the members are released, so both handles go while Source is still held.
CanvoraFont::~CanvoraFont()
{
    if (HbFont)
        hb_font_destroy(HbFont);
    CloseFace(Face);
}

bool CanvoraFont::HasGlyph(char32_t ch) const
{
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the missing-glyph box, so a character mapped to it counts as lacking.
    return hb_font_get_nominal_glyph(HbFont, ch, &glyph) && glyph != 0;
}

float CanvoraFont::Advance(uint16_t glyph) const
{
    if (glyph == kCanvoraInvisibleGlyph)
        return 0.0f;
    // An advance of 480 units is 7.5 pixels, rounded to 8 without subpixel positioning.
    const float advance = float(hb_font_get_glyph_h_advance(HbFont, glyph)) / 64.0f;
    return Subpixel ? advance : std::round(advance);
}

// Tries the fallbacks already made before asking fontconfig. It changes Fallbacks without a lock
// although const, so callers must not use one font from two threads at once. The result belongs to
// this font and stays at its address when the list grows.
const CanvoraFont* CanvoraFont::FallbackFor(char32_t ch) const
{
    for (const auto& fallback : Fallbacks)
        if (fallback->HasGlyph(ch))
            return fallback.get();
    auto source = FallbackFaceSource(Source->Family, Source->Bold, Source->Italic, ch);
    // File sources are shared, so comparing pointers shows when fontconfig picked this font's own
    // face, which lacks the character.
    if (!source || source == Source)
        return nullptr;
    auto font = MakeFont(source, Size);
    // The font's own character map has the last word over fontconfig's record of its coverage.
    if (!font || !font->HasGlyph(ch))
        return nullptr;
    // Copied so that the fallback's advances round the same way as this font's.
    font->Edging = Edging;
    font->Subpixel = Subpixel;
    Fallbacks.push_back(std::move(font));
    return Fallbacks.back().get();
}

void CanvoraFont::GetMetrics(CanvoraFontMetrics& m) const
{
    // Flag bits: which of the underline and strikeout values the face gave.
    constexpr float kUnderlineValid = 1.0f + 2.0f, kStrikeoutValid = 4.0f + 8.0f;
    m = {};
    const FT_Face face = Face;
    // Font units to pixels: at size 20 with 1000 units per em the scale is 0.02. Font y points up
    // and the metrics' y down, hence the minus signs: an ascender of 800 gives -16, a descender of
    // -200 gives 4.
    const float scale = face->units_per_EM ? Size / float(face->units_per_EM) : 0.0f;
    m.Top = -float(face->bbox.yMax) * scale;
    m.Bottom = -float(face->bbox.yMin) * scale;
    m.Ascent = -float(face->ascender) * scale;
    m.Descent = -float(face->descender) * scale;
    // What the line height has beyond ascent and descent: 1200 - (800 + 200) leaves 200 units, 4
    // pixels at that scale.
    m.Leading = float(face->height - (face->ascender - face->descender)) * scale;
    m.XMin = float(face->bbox.xMin) * scale;
    m.XMax = float(face->bbox.xMax) * scale;
    m.MaxCharWidth = m.XMax - m.XMin;
    m.UnderlineThickness = float(face->underline_thickness) * scale;
    m.UnderlinePosition = -float(face->underline_position) * scale;
    // Bits held in a float: 3 for the underline, 12 for the strikeout, 15 for both.
    float flags = face->underline_thickness > 0 ? kUnderlineValid : 0.0f;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF. The fields read from it then keep
    // the 0 set at the top.
    if (os2 && os2->version != 0xFFFF) {
        m.AvgCharWidth = float(os2->xAvgCharWidth) * scale;
        m.XHeight = float(os2->sxHeight) * scale;
        m.CapHeight = float(os2->sCapHeight) * scale;
        m.StrikeoutThickness = float(os2->yStrikeoutSize) * scale;
        m.StrikeoutPosition = -float(os2->yStrikeoutPosition) * scale;
        if (os2->yStrikeoutSize > 0)
            flags += kStrikeoutValid;
    }
    if (m.StrikeoutThickness <= 0.0f) {
        // No strikeout in the face: the underline's stroke at a third of the
        // ascent.
        m.StrikeoutThickness = m.UnderlineThickness;
        // An ascent of -18 puts the line at -6, above the baseline. The substitute adds no
        // strikeout bits to the flags.
        m.StrikeoutPosition = m.Ascent / 3.0f;
    }
    m.Flags = flags;
}
