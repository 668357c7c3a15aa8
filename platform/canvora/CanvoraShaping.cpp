/*
 * Turns UTF-8 text into a blob of positioned glyph runs. ShapeText decodes the text, drops excess
 * marks, gives each character a bidi level, script and font, groups equal neighbours into items,
 * and shapes the items with HarfBuzz in visual order while a pen moves along the baseline.
 * ShapeTextCached puts a cache in front of it, keeping shapings made at the origin and handing out
 * shifted copies. The HarfBuzz buffer, the cache and the counters live in the caller's
 * CanvoraShaper, which nothing here locks, so calls sharing one must not overlap.
 */
#include "platform/canvora/CanvoraShaping.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps byte offsets beside the code because vector indices stop matching the text once a
// character takes several bytes or marks are dropped.
struct TChar
{
    char32_t Code;
    uint32_t Byte; // where it starts in the text
    uint32_t End;  // the byte after it
};

// The most marks (characters of a combining class other than 0) in a row
// that are shaped: the limit of Unicode's stream-safe text format (UAX #15).
// Marks beyond it are dropped, so that a letter followed by a million marks
// costs no more than one followed by thirty.
constexpr size_t kMaxMarksInARow = 30;

bool Continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The text's characters; a byte that does not start a well-formed sequence
// is one U+FFFD, as HarfBuzz reads it.
std::vector<TChar> DecodeUtf8(const uint8_t* s, size_t size)
{
    std::vector<TChar> chars;
    chars.reserve(size);
    size_t i = 0;
    while (i < size) {
        const uint8_t b = s[i];
        char32_t code = 0xFFFD;
        size_t length = 1;
        // Tests the index before reading, so a sequence cut off by the end of the text counts as
        // malformed.
        const auto cont = [&](size_t k, uint8_t low, uint8_t high) {
            return i + k < size && s[i + k] >= low && s[i + k] <= high;
        };
        // The ranges for the second byte refuse overlong forms (below A0 after E0, below 90 after
        // F0), surrogates (above 9F after ED) and codes past U+10FFFF (above 8F after F4).
        if (b < 0x80) {
            code = b;
        } else if (b >= 0xC2 && b <= 0xDF && cont(1, 0x80, 0xBF)) {
            code = char32_t(b & 0x1F) << 6 | (s[i + 1] & 0x3F);
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
                   cont(2, 0x80, 0xBF)) {
            // For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
            code = char32_t(b & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            length = 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
                   Continuation(i + 2 < size ? s[i + 2] : 0) && Continuation(i + 3 < size ? s[i + 3] : 0)) {
            code = char32_t(b & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 |
                   char32_t(s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
            length = 4;
        }
        chars.push_back({code, uint32_t(i), uint32_t(i + length)});
        // A malformed byte advances by one, so decoding resumes at the very next byte: a final E2
        // 82 without its third byte yields two U+FFFD.
        i += length;
    }
    return chars;
}

// Leaves out each mark beyond kMaxMarksInARow in a row.
void DropExcessMarks(std::vector<TChar>& chars)
{
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    // The survivors are moved down in place; kept never passes the character being read, so
    // nothing unread is overwritten. Their byte offsets stay as they were, leaving gaps that
    // ShapeText looks for.
    size_t marks = 0, kept = 0;
    for (const TChar& c : chars) {
        const bool mark =
            hb_unicode_combining_class(funcs, c.Code) != HB_UNICODE_COMBINING_CLASS_NOT_REORDERED;
        // The count goes on rising through dropped marks, so in a row of 32 the last two go; any
        // other character resets it.
        marks = mark ? marks + 1 : 0;
        if (marks <= kMaxMarksInARow)
            chars[kept++] = c;
    }
    chars.resize(kept);
}

bool NeutralScript(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Each character's script; common and inherited characters take the script
// of the text before them (at the start, of the first one after them).
std::vector<hb_script_t> ResolveScripts(const std::vector<TChar>& chars)
{
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(chars.size());
    // Text with no script of its own, such as digits alone, stays common throughout, and ShapeText
    // then leaves the script to HarfBuzz.
    hb_script_t last = HB_SCRIPT_COMMON;
    size_t firstReal = chars.size();
    for (size_t i = 0; i < chars.size(); ++i) {
        const hb_script_t script = hb_unicode_script(funcs, chars[i].Code);
        if (!NeutralScript(script)) {
            last = script;
            firstReal = std::min(firstReal, i);
        }
        scripts[i] = last;
    }
    // In "12 ab" the first real script is at index 3, so the two digits and the space before it
    // become Latin as well.
    if (firstReal < chars.size())
        std::fill(scripts.begin(), scripts.begin() + std::ptrdiff_t(firstReal), scripts[firstReal]);
    return scripts;
}

std::vector<FriBidiLevel> BidiLevels(const std::vector<TChar>& chars, bool leftToRight, bool bidi)
{
    const FriBidiStrIndex n = FriBidiStrIndex(chars.size());
    // The base level, 0 or 1, stands for all characters when bidi is off and also when FriBidi
    // fails. Odd levels run right to left.
    std::vector<FriBidiLevel> levels(chars.size(), leftToRight ? 0 : 1);
    if (!bidi || n == 0)
        return levels;
    std::vector<FriBidiChar> codes(chars.size());
    for (size_t i = 0; i < chars.size(); ++i)
        codes[i] = chars[i].Code;
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    fribidi_get_bidi_types(codes.data(), n, types.data());
    fribidi_get_bracket_types(codes.data(), n, types.data(), brackets.data());
    FriBidiParType direction = leftToRight ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_RTL;
    std::vector<FriBidiLevel> found(chars.size());
    // FriBidi returns the highest level plus one, so 0 means failure, and the base levels are
    // kept.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, found.data()) != 0)
        levels = std::move(found);
    return levels;
}

// A stretch of neighbouring characters that HarfBuzz can shape in one call, since direction,
// script and font are the same throughout. End is exclusive.
struct TItem
{
    size_t First, End; // characters
    FriBidiLevel Level;
    hb_script_t Script;
    const CanvoraFont* Font;
};

// The font each character is drawn with: the caller's when it has the
// character; a fallback face otherwise. Controls, format characters and
// marks stay with the font of the character before them.
std::vector<const CanvoraFont*> PickFonts(const std::vector<TChar>& chars, const CanvoraFont& font)
{
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    std::vector<const CanvoraFont*> fonts(chars.size(), &font);
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t code = chars[i].Code;
        // The caller's font comes first for each character, even just after one that needed a
        // fallback.
        if (font.HasGlyph(code))
            continue;
        const hb_unicode_general_category_t category = hb_unicode_general_category(funcs, code);
        const bool follows = category == HB_UNICODE_GENERAL_CATEGORY_CONTROL ||
                             category == HB_UNICODE_GENERAL_CATEGORY_FORMAT ||
                             category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                             category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
                             category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
        // Staying with the previous font keeps a mark in the same run as its letter where level
        // and script agree, so the two can be shaped together. At the start of the text there is
        // none, and the caller's font stays.
        if (follows) {
            if (i > 0)
                fonts[i] = fonts[i - 1];
            continue;
        }
        // Without a fallback the caller's font stays, and its missing glyph is shown.
        if (const CanvoraFont* fallback = font.FallbackFor(code))
            fonts[i] = fallback;
    }
    return fonts;
}

// The vectors are parallel, one entry per character. Only neighbours are joined, so a font or
// script that returns later starts a new item.
std::vector<TItem> Itemize(const std::vector<TChar>& chars, const std::vector<FriBidiLevel>& levels,
                           const std::vector<hb_script_t>& scripts,
                           const std::vector<const CanvoraFont*>& fonts)
{
    std::vector<TItem> items;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (!items.empty()) {
            TItem& last = items.back();
            if (last.Level == levels[i] && last.Script == scripts[i] && last.Font == fonts[i]) {
                last.End = i + 1;
                continue;
            }
        }
        items.push_back({i, i + 1, levels[i], scripts[i], fonts[i]});
    }
    return items;
}

// The items in visual order (rule L2: from the highest level down to the
// lowest odd one, every sequence at that level or above is reversed).
std::vector<size_t> VisualOrder(const std::vector<TItem>& items)
{
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    FriBidiLevel highest = 0, lowestOdd = 255;
    for (const TItem& item : items) {
        highest = std::max(highest, item.Level);
        if (item.Level % 2)
            lowestOdd = std::min(lowestOdd, item.Level);
    }
    // With levels 0 1 2 1 0 for items A to E, level 2 reverses C alone and level 1 reverses B C D,
    // giving A D C B E.
    for (int level = highest; level >= int(lowestOdd) && level > 0; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (items[order[i]].Level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && items[order[j]].Level >= level)
                ++j;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    return order;
}

bool IsControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// What keeping a shaping costs: its key and glyph arrays.
size_t ShapingBytes(const std::string& key, const CanvoraTextBlob& blob)
{
    size_t bytes = key.size() + sizeof(CanvoraTextBlob);
    for (const TBlobRun& run : blob.Runs)
        bytes += sizeof(TBlobRun) +
                 run.Glyphs.size() * (sizeof(uint16_t) + sizeof(CanvoraPoint) + sizeof(uint32_t));
    return bytes;
}

// The kept shaping of the key, or nil. A key too long for the small
// shapings is looked for among the long ones alone, without hashing it.
std::shared_ptr<const CanvoraTextBlob> FindShaping(CanvoraShaper& shaper, const std::string& key)
{
    ++shaper.LookUps;
    // ShapingBytes is never less than this sum, so a key failing the test cannot be in the map.
    // One that passes may still be among the long shapings, because its glyph arrays count too.
    if (key.size() + sizeof(CanvoraTextBlob) <= kShapeCacheBytes) {
        const auto found = shaper.Shaped.find(key);
        if (found != shaper.Shaped.end())
            return found->second;
    }
    for (TLongShaping& slot : shaper.Long)
        if (slot.Blob && slot.Key == key) {
            // The look-up count serves as a clock: the slot with the smallest Used is the one
            // KeepShaping replaces.
            slot.Used = shaper.LookUps;
            return slot.Blob;
        }
    return nullptr;
}

// Call only after FindShaping has missed: for a key already in the map, emplace would keep the old
// entry while its bytes were counted again.
void KeepShaping(CanvoraShaper& shaper, std::string key, const std::shared_ptr<const CanvoraTextBlob>& shaped)
{
    const size_t bytes = ShapingBytes(key, *shaped);
    if (bytes > kShapeCacheBytes) {
        if (bytes > kLongShapingBytes)
            return;
        TLongShaping* oldest = &shaper.Long[0];
        for (TLongShaping& slot : shaper.Long)
            if (slot.Used < oldest->Used)
                oldest = &slot;
        *oldest = {std::move(key), shaped, shaper.LookUps};
        return;
    }
    // Larger shapings have left above, so one shaping always fits after the map is emptied and
    // ShapedBytes stays within the limit.
    if (shaper.ShapedBytes + bytes > kShapeCacheBytes) {
        shaper.Shaped.clear();
        shaper.ShapedBytes = 0;
    }
    shaper.Shaped.emplace(std::move(key), shaped);
    shaper.ShapedBytes += bytes;
}

} // namespace

// One buffer serves all shapings of this shaper; ShapeText clears it before each item.
CanvoraShaper::CanvoraShaper() : Buffer(hb_buffer_create()) {}

CanvoraShaper::~CanvoraShaper()
{
    hb_buffer_destroy(Buffer);
}

std::unique_ptr<CanvoraTextBlob> ShapeText(CanvoraShaper& shaper, const char* utf8, size_t size,
                                           const CanvoraPoint& origin, const CanvoraFont& font,
                                           bool leftToRight, bool bidi)
{
    ++shaper.Shapings;
    auto blob = std::make_unique<CanvoraTextBlob>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8);
    std::vector<TChar> chars = DecodeUtf8(bytes, size);
    DropExcessMarks(chars);
    // The marks must be dropped before this point, since levels, scripts and fonts are matched to
    // the characters by index.
    const std::vector<TItem> items =
        Itemize(chars, BidiLevels(chars, leftToRight, bidi), ResolveScripts(chars), PickFonts(chars, font));

    CanvoraFontMetrics metrics;
    font.GetMetrics(metrics);
    // The origin is the top of the line, not the baseline: with Top at -15 and the origin at 10,
    // the baseline is 25. Fallback runs use the same baseline, so mixed fonts stay aligned.
    const float baseline = origin.Y - metrics.Top;
    float pen = origin.X;
    hb_buffer_t* buffer = shaper.Buffer;
    for (size_t index : VisualOrder(items)) {
        const TItem& item = items[index];
        hb_buffer_clear_contents(buffer);
        // The item's characters in stretches of adjacent bytes (dropped
        // marks leave gaps); clusters stay byte offsets into the whole text.
        for (size_t k = item.First; k < item.End;) {
            // Characters at bytes 0-1, 1-3 and 5-7 give two stretches, 0 to 3 and 5 to 7, so the
            // dropped bytes between them never reach the item.
            size_t last = k;
            while (last + 1 < item.End && chars[last + 1].Byte == chars[last].End)
                ++last;
            // Passing the whole text with an offset lets HarfBuzz see the context around the item,
            // which matters for joining scripts.
            hb_buffer_add_utf8(buffer, utf8, int(size), chars[k].Byte, int(chars[last].End - chars[k].Byte));
            k = last + 1;
        }
        hb_buffer_set_direction(buffer, item.Level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (!NeutralScript(item.Script))
            hb_buffer_set_script(buffer, item.Script);
        // Fills in only what is still unset, so the direction and any script set above hold.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(item.Font->HbFont, buffer, nullptr, 0);

        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        TBlobRun run;
        run.Font = item.Font;
        run.Glyphs.reserve(count);
        run.Positions.reserve(count);
        run.Clusters.reserve(count);
        for (unsigned g = 0; g < count; ++g) {
            const uint32_t cluster = infos[g].cluster;
            // Controls such as tab and newline take no width and get the invisible marker, but
            // keep their entry so that the clusters still cover them.
            const bool control = cluster < size && IsControl(bytes[cluster]);
            const uint16_t glyph = control ? kCanvoraInvisibleGlyph : uint16_t(infos[g].codepoint);
            float advance = control ? 0.0f : float(positions[g].x_advance) / 64.0f;
            // Rounding each advance keeps the pen on whole pixels from the origin: 650/64 = 10.16
            // becomes 10.
            if (!item.Font->Subpixel)
                advance = std::round(advance);
            run.Glyphs.push_back(glyph);
            // Offsets move this glyph alone, not the pen. HarfBuzz's y grows upwards, hence the
            // subtraction.
            run.Positions.push_back({pen + float(positions[g].x_offset) / 64.0f,
                                     baseline - float(positions[g].y_offset) / 64.0f});
            run.Clusters.push_back(cluster);
            pen += advance;
        }
        if (!run.Glyphs.empty())
            blob->Runs.push_back(std::move(run));
    }
    blob->Advance = pen - origin.X;
    return blob;
}

std::unique_ptr<CanvoraTextBlob> ShapeTextCached(CanvoraShaper& shaper, const char* utf8, size_t size,
                                                 const CanvoraPoint& origin, const CanvoraFont& font,
                                                 bool leftToRight, bool bidi)
{
    // The font's id and three flags form a prefix of fixed length, so the text after it may hold
    // any bytes, zeros included, without two different requests sharing a key.
    std::string key(sizeof font.Id + 3, '\0');
    std::memcpy(key.data(), &font.Id, sizeof font.Id);
    key[sizeof font.Id] = char(font.Subpixel);
    key[sizeof font.Id + 1] = char(leftToRight);
    key[sizeof font.Id + 2] = char(bidi);
    key.append(utf8, size);
    std::shared_ptr<const CanvoraTextBlob> shaped = FindShaping(shaper, key);
    if (!shaped) {
        // Shaped at zero so that one entry serves any position; the origin is therefore left out
        // of the key.
        shaped = ShapeText(shaper, utf8, size, {0.0f, 0.0f}, font, leftToRight, bidi);
        KeepShaping(shaper, std::move(key), shaped);
    }
    // The kept shaping may be handed out again, so the caller gets a copy to own and the shift
    // below touches only that copy. Advance is a width and needs no shift.
    auto blob = std::make_unique<CanvoraTextBlob>(*shaped);
    blob->Next = 0;
    if (origin.X != 0.0f || origin.Y != 0.0f)
        for (TBlobRun& run : blob->Runs)
            for (CanvoraPoint& p : run.Positions)
                p = {p.X + origin.X, p.Y + origin.Y};
    return blob;
}
