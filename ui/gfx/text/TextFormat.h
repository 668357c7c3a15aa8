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

// The format for a mirrored image: left and right alignment swap, centred
// stays, and no horizontal flag (left by default) becomes right.
TTextDrawFormat MirrorTextFlags(TTextDrawFormat format);
// The length of the UTF-8 sequence a lead byte starts: 1 below 0x80, 2 for
// 0xC0..0xDF, 3 for 0xE0..0xEF, 4 for any other byte.
int32_t Utf8SequenceLength(uint8_t lead);
