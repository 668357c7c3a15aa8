// Text drawing flags and character stepping over UTF-16 text.
//
// Character indices are 1-based indices of UTF-16 code units; a surrogate
// pair always counts as one character.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

enum TTextDrawFlag : int32_t {
    tdfAlignTop,
    tdfAlignBottom,
    tdfAlignVCenter,
    tdfAlignLeft,
    tdfAlignRight,
    tdfAlignHCenter,
    tdfSingleLine,
    tdfEndEllipsis,
    tdfUnderlined,
    tdfStrikethrough,
};

// A set of TTextDrawFlag, stored with bit 1 << flag (tdfAlignTop is 1,
// tdfStrikethrough is 512).
using TTextDrawFormat = int32_t;

constexpr TTextDrawFormat TextDrawBit(TTextDrawFlag flag)
{
    return TTextDrawFormat(1) << flag;
}

constexpr bool HasTextDrawFlag(TTextDrawFormat format, TTextDrawFlag flag)
{
    return (format & TextDrawBit(flag)) != 0;
}

// The index after the character at index. Outside the text the index
// steps by one.
int32_t NextCharIndex(std::u16string_view text, int32_t index);
// The index of the character before index. Outside the text the index
// steps back by one.
int32_t PrevCharIndex(std::u16string_view text, int32_t index);
