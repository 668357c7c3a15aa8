// TDrawingFont: a typeface of the drawing library at a pixel size and
// style, with its shaper, paint, metrics and shaping cache; and the text
// operations on it: measuring, fitting, line breaking and drawing.
//
// Text is UTF-16 with 1-based character indices (a surrogate pair is one
// character); the drawing library gets UTF-8. Every text is shaped once per
// cache; measuring reads the x position and advance of each character from
// the cached record. A font whose construction failed (Font() is nil) is
// unusable: it measures 1000 pixels and draws nothing.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/GeometryUtil.h"
#include "base/core/RootObject.h"
#include "interfaces/canvora/CanvoraTypes.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/text/FontSpec.h"
#include "ui/gfx/text/TextFormat.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

class TImage;
class TFontsLibrary;

// One broken line: its first character, the index just after its last one,
// and its width in pixels.
struct TLineCharIndsRec
{
    int32_t FirstChar = 0;
    int32_t EndChar = 0;
    int32_t LineWidth = 0;
};

struct TLineCharInds
{
    // Grown to the next multiple of 10 entries that holds the index written.
    std::vector<TLineCharIndsRec> Items;
    int32_t Count = 0;

    void Add(int32_t index, int32_t first, int32_t end, int32_t width);
    void Clear() { Count = 0; }
};

// What measuring by prefixes learned of a text's memory, kept by a caller
// that measures the rests of one text in turn (the lines or rows of a
// paragraph) so that each part is read once; it refers to the text's
// memory, so keep one only while the text stays as it is.
struct TPrefixScan
{
    // Units from From up to To found to be of one kind (the first unit
    // after them being of another, or the end), with or without a carriage
    // return ending the segments read.
    struct TUnits
    {
        const char16_t* From = nullptr;
        const char16_t* To = nullptr;
        bool CrEnds = false;
    };
    // Units that leave the script of the digits and punctuation before
    // them open.
    TUnits Neutral;
    // Right-to-left letters, digits and punctuation only.
    TUnits RightToLeft;
};

// The shaping result of one text.
class TTextBlobCache : public TObject
{
    QS_CLASS(TTextBlobCache, TObject)

    RawByteString Text; // UTF-8
    // Wall-clock milliseconds when it was made (never 0).
    int64_t Stamp = 0;
    // One entry per byte of Text; at the byte where a character starts, its
    // glyph's advance and x position, 0 elsewhere.
    // A cluster of several glyphs (a letter and its marks, a ligature, an
    // emoji sequence) has its last glyph's there, and the bytes of its
    // other characters 0.
    std::vector<float> Advances;
    std::vector<float> Positions;
    // One entry per byte of Text; at the byte where a cluster starts, the
    // left and right edges of all its glyphs, 0 elsewhere.
    std::vector<float> ClusterLefts;
    std::vector<float> ClusterRights;
    // The largest right edge of a glyph.
    float TextWidth = 0.0f;
    // A limit at or above this fits the whole text (measuring answers
    // without walking the characters).
    float FitsWithin = 0.0f;

    // The first character's entry does not start at the left: right-to-left
    // text, or a first letter with marks (its entry is its last mark's).
    // The paths that read Positions as pen places refuse both.
    bool IsRightToLeft() const { return !Positions.empty() && Positions[0] > 0.0f; }
    // The first cluster does not start at the left: right-to-left text.
    bool RunsRightToLeft() const { return !ClusterLefts.empty() && ClusterLefts[0] > 0.0f; }
};

// Shaping records by the font's Key followed by the text; owns them.
class TTextBlobCaches : public TUnicodeStringList
{
    QS_CLASS(TTextBlobCaches, TUnicodeStringList)

    // Entries older than this are dropped first when the cache is full.
    static constexpr int64_t MaxAgeMs = 10000;

    TTextBlobCaches();
    void BeforeDestruction() override;

    // Changes whenever a record is freed; unique across all caches objects
    // of the process, so a remembered look-up stays valid while it holds.
    uint64_t Generation() const { return generation_; }

    int32_t Limit = 100;

    // Empties the list (records are not freed, as for any string list).
    void Clear() override;
    TTextBlobCache* Find(const UnicodeString& key) const;
    // Takes the record.
    void AddCache(const UnicodeString& key, TOwned<TTextBlobCache> cache);
    // When Limit or more entries are held: frees those stamped more than
    // MaxAgeMs before now; when still Limit or more, frees all.
    void Trim(int64_t now);
    void FreeAll();

private:
    void NextGeneration();
    uint64_t generation_ = 0;
};

// The process-wide active caches (nil: each font uses its own). Begin makes
// caches active when none is; End clears the reference when caches is the
// active one.
void BeginTextBlobCaches(TTextBlobCaches* caches);
void EndTextBlobCaches(TTextBlobCaches* caches);
TTextBlobCaches* ActiveTextBlobCaches();

// A width or height limit that never cuts: measuring with it takes the
// whole text.
constexpr int32_t kNoMeasureLimit = std::numeric_limits<int32_t>::max();

class TDrawingFont : public TObject
{
    QS_CLASS(TDrawingFont, TObject)

    // Builds the font; failures are logged (prefix "SFonts:") and leave the
    // font unusable, never raise. The library gives the size percentage and
    // the typeface search.
    TDrawingFont(TFontsLibrary* library, const TRasterFontParams& params,
                 const TUnicodeStringDynArray& faceList);
    ~TDrawingFont() override;
    TDrawingFont(const TDrawingFont&) = delete;
    TDrawingFont& operator=(const TDrawingFont&) = delete;

    const TRasterFontParams& Params() const { return params_; }
    uint16_t LineHeight() const { return lineHeight_; }
    uint16_t TextHeight() const { return textHeight_; }
    int32_t TopToBaseline() const { return topToBaseline_; }
    const TUnicodeStringDynArray& FaceList() const { return faceList_; }
    CanvoraFont* Font() const { return font_; }
    CanvoraTypeface* Typeface() const { return typeface_; }
    CanvoraPaint* Paint() const { return paint_; }
    bool OwnsTypeface() const { return ownsTypeface_; }
    const CanvoraFontMetrics& Metrics() const { return metrics_; }
    TLineCharInds& Lines() { return lines_; }
    TTextBlobCaches* BlobCaches() const { return blobCaches_.get(); }
    // The font text followed by two U+0000.
    const UnicodeString& Key() const { return key_; }
    bool Usable() const { return font_ != nullptr; }

    // Width of "…", measured on first use, at least 1.
    int32_t GetEllipsisWidth();
    // (Value + LineHeight div 2) divided by LineHeight: quotient and
    // remainder.
    void RoundDiv(int32_t value, int32_t& quotient, int32_t& remainder) const;

    // The cached shaping record of the text, made when missing; nil for an
    // unusable font or a shaping failure.
    TTextBlobCache* GetTextBlob(const UnicodeString& text);
    // The width of the text's characters that fit in limit pixels. fitEnd:
    // the index just after the last character that fits (1 when none,
    // length + 1 when all; 0 for an empty text or an unusable font).
    int32_t MeasureWidth(const UnicodeString& text, int32_t limit, int32_t& fitEnd);
    // MeasureWidth of a long segment from a prefix that its cut falls in (a
    // line's worth of characters instead of the whole segment); False when
    // there is none, and then only MeasureWidth answers. Reads the segment
    // only as far as the prefixes it measures, and with a scan kept for the
    // rests of one text, the part of each rest after them once.
    bool MeasurePrefix(std::u16string_view segment, int32_t maxWidth, int32_t& width, int32_t& fit,
                       TPrefixScan* scan = nullptr);
    // One line from start to before stop: cut at the first carriage return
    // (CR LF counts as one break) and where it stops fitting. Reads the text
    // only as far as MeasurePrefix does when a prefix serves.
    void FitLine(const UnicodeString& text, int32_t start, int32_t stop, int32_t maxWidth, int32_t& nextStart,
                 int32_t& width, int32_t& lineEnd, TPrefixScan* scan = nullptr);
    // One word-wrapped line from pos; pos moves to the next line's start.
    // A line FitLine fits nothing of (one that starts right to left before
    // a rest of its hard line wider than maxWidth) fits its own text
    // (FitOwnLine).
    int32_t BreakWords(const UnicodeString& text, int32_t maxWidth, int32_t& pos, int32_t stop,
                       int32_t& lineEnd, TPrefixScan* scan = nullptr);
    // The line from start to before stop (or a carriage return) fitted on
    // its own text, as it is drawn: the end of the longest prefix whose
    // width, measured alone, fits in maxWidth (start when not even the first
    // character does); width gets that prefix's width. Its words are tried
    // growing in number, then halved, then the characters after the last
    // word that fits; only prefixes of a few lines' worth are shaped,
    // whatever follows them.
    int32_t FitOwnLine(const UnicodeString& text, int32_t start, int32_t stop, int32_t maxWidth,
                       int32_t& width);
    // All lines within maxWidth x maxHeight (the first line is always
    // taken): the widest line's width, and the height (computeHeight) or
    // the line count. lines, when given, gets the lines; wordSplit tells
    // whether a line ends inside a word (word characters on both sides of
    // its end; a line keeps the spaces that fit after its last word, and
    // then ends at the next word's first character). The lines and
    // widths are those of BreakWords line by line (breaking stops only
    // where a line's first character alone is wider than maxWidth); a hard line of
    // left-to-right Latin, Cyrillic and common characters is shaped once
    // and its lines measured from that shaping.
    TPoint BreakLines(const UnicodeString& text, int32_t maxWidth, int32_t maxHeight, int32_t& fitEnd,
                      bool& wordSplit, bool computeHeight, TLineCharInds* lines);
    // The size of the text drawn with the format.
    TPoint MeasureAny(const UnicodeString& text, int32_t& fitEnd, TTextDrawFormat format, int32_t maxWidth,
                      int32_t maxHeight);
    // The rectangle the text occupies in rect.
    TRect GetTextRect(const TRect& rect, const UnicodeString& text, TTextDrawFormat format);
    void DrawText(TImage* image, const TRect& rect, TBGRAColor colour, const UnicodeString& text,
                  TTextDrawFormat format);
    // Draws the characters first .. end − 1 with the line's top at (x, y),
    // followed by "…" when withEllipsis.
    void DrawTextLine(const UnicodeString& text, int32_t first, int32_t end, int32_t x, int32_t y,
                      CanvoraCanvas* canvas, bool withEllipsis);

private:
    void Build(TFontsLibrary* library);
    // MeasurePrefix; with crEnds the segment ends at its first carriage
    // return, and crFree tells how many of its units were read without
    // meeting one.
    bool MeasurePrefixes(std::u16string_view segment, bool crEnds, int32_t maxWidth, int32_t& width,
                         int32_t& fit, size_t& crFree, TPrefixScan* scan);
    // MeasurePrefixes of a segment of right-to-left words from lead on,
    // after digits and punctuation; plainRun tells whether nothing runs
    // left to right after lead.
    bool MeasureRightToLeftPrefixes(std::u16string_view segment, size_t lead, bool crEnds, int32_t maxWidth,
                                    int32_t& width, int32_t& fit, size_t& crFree, bool& plainRun,
                                    TPrefixScan* scan);
    // Whether the left-to-right text after a right-to-left run (from a
    // plain letter on) is wider than maxWidth, told from a prefix of it.
    bool WiderAfterRun(std::u16string_view after, int32_t maxWidth);
    TTextBlobCache* MakeTextBlob(TTextBlobCaches* caches, const UnicodeString& key,
                                 const UnicodeString& text);
    // Shapes UTF-8 text at (x, y) (not cached); nil on failure.
    CanvoraTextBlob* Shape(const RawByteString& utf8, float x, float y);
    void DrawTextUnmirrored(TImage* image, const TRect& rect, TBGRAColor colour, const UnicodeString& text,
                            TTextDrawFormat format);
    void DrawDecorations(TImage* image, int32_t x, int32_t y, int32_t width, TBGRAColor colour,
                         TTextDrawFormat format);

    TRasterFontParams params_;
    uint16_t lineHeight_ = 0;
    uint16_t textHeight_ = 0;
    int32_t topToBaseline_ = 0;
    TUnicodeStringDynArray faceList_;
    CanvoraPaint* paint_ = nullptr;
    CanvoraShaper* shaper_ = nullptr;
    CanvoraFont* font_ = nullptr;
    CanvoraTypeface* typeface_ = nullptr;
    bool ownsTypeface_ = false;
    CanvoraFontMetrics metrics_{};
    TLineCharInds lines_;
    int32_t ellipsisWidth_ = 0;
    TOwned<TTextBlobCaches> blobCaches_;
    UnicodeString key_;
    // The last look-up of GetTextBlob, answered again while its caches
    // object has freed nothing.
    TTextBlobCaches* lastCaches_ = nullptr;
    uint64_t lastGeneration_ = 0;
    UnicodeString lastText_;
    TTextBlobCache* lastBlob_ = nullptr;
    UnicodeString keyScratch_;
};

// TDrawingFont::MeasureAny; a nil font raises Exception ("MeasureAny() is
// called for NIL TDrawingFont").
TPoint MeasureAny(TDrawingFont* font, const UnicodeString& text, int32_t& fitEnd, TTextDrawFormat format,
                  int32_t maxWidth, int32_t maxHeight);
