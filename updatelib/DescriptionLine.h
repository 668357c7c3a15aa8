// One line of a version description: a number line, a patch name, or a
// name that makes the description unusable.
#pragma once

#include <cstdint>
#include <string_view>

enum class EDescriptionLine {
    Empty,    // skipped
    Number,   // its leading decimal integer is not 0
    Name,     // the whole line names a patch
    Unusable, // a name holding NUL or another control byte
};

struct SDescriptionLine
{
    EDescriptionLine Kind = EDescriptionLine::Empty;
    int32_t Number = 0; // for a number line: the low 32 bits of the value
};

// The leading decimal integer of a text, read as strtol reads base 10 in the
// C locale: blanks (space, TAB, LF, VT, FF, CR) are skipped, an optional sign,
// then digits up to the first other byte; no digits gives 0, and a value
// beyond the 64-bit range is held at its limit. Independent of the locale.
int64_t ReadLeadingDecimal(std::string_view text) noexcept;

SDescriptionLine ClassifyDescriptionLine(std::string_view line) noexcept;
