// THtmlRunMeasure: the rows of one long styled run of an HTML label
// (THtmlLabel), measured from shapings of long chunks of the run instead of
// a shaping per row. Used for runs that mix both directions and for runs
// that offer no blank to break at; the label measures other runs by
// prefixes (TDrawingFont::MeasurePrefix).
//
// A chunk of about kChunkUnits units from a row's start, ending at a blank
// or between characters, is shaped once (bidi levels, runs and glyphs) and
// its levels are taken once from fribidi as the shaper takes them. A row
// holds the characters whose width, when they are laid out on their own,
// fits: the sum over its runs of one level of each run's extent in the
// chunk (a row laid out alone has the same runs, and shaping never joins
// across them). The rows after it are measured from the same chunk until
// one reaches its end; a new chunk then starts at that row. A row that no
// chunk of kChunkUnits holds (characters without width) breaks where the
// chunk ends, between characters; a single character (a letter and its
// marks) longer than a chunk is never cut, and is measured from its first
// chunk's worth of units (its further marks add no width, and shaping
// them all costs more with each one).
//
// Each row that ends before the run does is checked by measuring its own
// text (as the label measures it anyway for its width); when that is wider
// than the row (an Arabic word cut between letters takes other forms at
// its ends), the row is walked again within the width it lacked and at
// least a character shorter, a few times, and Measure answers False when none fits: the label then measures
// the row otherwise.
// The run's text and the font outlive the measure; main thread only.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TDrawingFont;

// Whether the unit at continues the character before it: the second unit
// of a surrogate pair, combining marks, joiners, variation selectors, and
// (as the first unit of a pair) emoji modifiers, tags and supplementary
// variation selectors.
bool ContinuesCharacter(std::u16string_view text, size_t at);

class THtmlRunMeasure
{
public:
    // Units of a chunk: many rows' worth of any script.
    static constexpr size_t kChunkUnits = 4096;
    // A chunk (and a window of the label's measuring by prefixes) ends at a
    // blank within this many units after its length, else between two
    // characters.
    static constexpr size_t kBlankSearchUnits = 256;
    // Between characters, a row must end this many units before the end of
    // the shaped text: shaping joins and kerns only neighbouring characters.
    static constexpr size_t kCharacterMargin = 16;

    THtmlRunMeasure(TDrawingFont& font, std::u16string_view text);

    // Whether the run holds both right-to-left characters and
    // left-to-right letters: all its rows are measured so.
    static bool MixesDirections(std::u16string_view text);
    // Whether the first units of a row's text hold no blank and characters
    // that measuring by prefixes cannot tell (from U+0590 on, or combining
    // marks): that row and the rest of the run are measured so.
    static bool OffersNoBreak(std::u16string_view text);

    // The row from the unit start (0-based) in limit pixels, as
    // TDrawingFont::MeasureWidth of the text from start answers after the
    // label's choice of a break: fitEnd is one past the blank that ends the
    // last word that fits (1-based, from start), else one past the last
    // character that fits, else 1; the text's length + 1 when all of it
    // fits, and then width is its width. False when the row is not measured
    // so.
    bool Measure(size_t start, int32_t limit, int32_t& width, int32_t& fitEnd);

private:
    // One character of the chunk: its first unit in the text, its bidi
    // level, and at the first character of a glyph cluster the cluster's
    // left and right edges in the chunk's layout.
    struct TChar
    {
        size_t Unit = 0;
        float Left = 0.0f, Right = 0.0f;
        uint8_t Level = 0;
        bool ClusterStart = false;
        bool Blank = false;
    };

    // What a walk over the chunk from a row's start found: nothing to
    // measure, the whole rest of the run fitting, a row that may go on
    // after the chunk, or a cut.
    enum TWalk { wkNone, wkAll, wkBeyond, wkCut };
    // Tries of a row whose own text is wider than its sum.
    static constexpr int32_t kAttempts = 8;

    bool Shape(size_t start);
    void TakeLevels(std::u16string_view chunk);
    // The row from start within limit; units: where it is cut.
    TWalk Walk(size_t start, int32_t limit, size_t& units);
    // Whether the units from start laid out on their own fit in limit (as
    // MeasureWidth tells); width gets their width.
    bool OwnFits(size_t start, size_t units, int32_t limit, int32_t& width);

    TDrawingFont& font_;
    const std::u16string_view text_;
    std::vector<TChar> chars_;
    // The chunk holds the units from first_ on; rows are measured up to
    // usable_ (before a margin where it ends inside a word).
    size_t first_ = 0, usable_ = 0;
    bool shaped_ = false;
    // The width of the row up to the last boundary the walk found fitting.
    float walkWidth_ = 0.0f;
    // The width of the row up to the cut the walk chose (the whole rest
    // when it fits).
    float cutWidth_ = 0.0f;
    // The chunk's code points and levels, kept for the next chunk.
    std::vector<uint32_t> codes_;
    std::vector<uint8_t> levels_;
};
