// Two comparisons over names: matching a name against a wildcard mask with
// "*", "?" and "**", and the natural order in which embedded numbers sort by
// value (file2 before file10). Both are pure functions of their arguments.
// Positions are 1-based.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <limits>
#include <string_view>

// One element of a parsed mask: a run of wildcards and the literal after it.
struct TPatternElem
{
    // Number of "?" in the wildcard run: characters that must be skipped.
    int32_t MinChars = 0;
    // Most characters that may be skipped before the literal; the largest
    // value after any "*".
    int32_t MaxChars = 0;
    // The text that follows the wildcard run (may be empty).
    UnicodeString Literal;
    // Where the current match starts (0 before the first try) and its length
    // (skipped characters plus literal).
    int32_t MatchStart = 0;
    int32_t MatchLength = 0;
    // Characters currently skipped before the literal.
    int32_t Skip = 0;
    // The element began with "**": its skipped characters may be "/" or "\".
    bool AnyDepth = false;
};

constexpr int32_t kAnyChars = std::numeric_limits<int32_t>::max();

// Reads the element that starts at Pos and advances Pos past it.
void ParsePatternElem(TPatternElem& elem, std::u16string_view mask, int32_t& pos);
// Matches the element at Pos: a fresh start at a new position, or one more
// skipped character when tried again at the same position. On success Pos
// moves past the match.
bool MatchPatternElem(std::u16string_view name, TPatternElem& elem, int32_t& pos, bool noSlash);

// True when the whole name matches the mask. A name without extension is
// matched with a "." appended, so "*.*" takes it. With noSlash, characters
// skipped by "*" and "?" may not be "/" or "\" unless their element began
// with "**". Without caseSensitive both texts are compared in locale lower
// case. An empty mask matches nothing.
bool MatchesFileMask(std::u16string_view mask, std::u16string_view name, bool noSlash, bool caseSensitive);

// Negative, 0 or positive as A sorts before, equal to or after B. Digit runs
// compare by value (padded with zeros, locale collation); of equal values
// the shorter run comes first (x1 before x01). Other runs use the locale
// collation.
int CompareNatural(std::u16string_view a, std::u16string_view b);

// The maximal run from Start whose characters are all decimal digits or all
// not; False when Start is past the end. Next is the position after the run.
bool NextNaturalRun(std::u16string_view s, int32_t start, bool& isDigits, int32_t& next, UnicodeString& run);
// S left-padded with "0" to Width characters (unchanged when as long).
UnicodeString PadLeftWithZeros(std::u16string_view s, int32_t width);
