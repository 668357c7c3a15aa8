/*
 * Stateless helpers that step through UTF-16 text by whole characters, swap horizontal alignment
 * bits and size UTF-8 sequences from their first byte.
 */
#include "ui/gfx/text/TextFormat.h"
#include "base/text/Utf.h"

int32_t NextCharIndex(std::u16string_view text, int32_t index)
{
    const auto length = static_cast<int64_t>(text.size());
    if (index <= 0 || index >= length)
        return index + 1;
    // index < length, so the unit after it exists.
    if (IsHighSurrogate(text[index - 1]) && IsLowSurrogate(text[index]))
        return index + 2;
    return index + 1;
}

int32_t PrevCharIndex(std::u16string_view text, int32_t index)
{
    const auto length = static_cast<int64_t>(text.size());
    // The character before index ends at unit index - 1, so a pair needs index >= 3; length + 1
    // still passes, to step back from the text's end.
    if (index - 2 <= 0 || index - 1 > length)
        return index - 1;
    if (IsHighSurrogate(text[index - 3]) && IsLowSurrogate(text[index - 2]))
        return index - 2;
    return index - 1;
}

TTextDrawFormat MirrorTextFlags(TTextDrawFormat format)
{
    const TTextDrawFormat left = TextDrawBit(tdfAlignLeft), right = TextDrawBit(tdfAlignRight);
    const TTextDrawFormat horizontal = left | right | TextDrawBit(tdfAlignHCenter);
    if (HasTextDrawFlag(format, tdfAlignHCenter))
        return format;
    // Right is tested first, so left and right together become left alone; other bits stay: right
    // with tdfSingleLine, 80, gives 72.
    if (HasTextDrawFlag(format, tdfAlignRight))
        return (format & ~horizontal) | left;
    return (format & ~horizontal) | right;
}

int32_t Utf8SequenceLength(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    // Continuation bytes land here too, so walks must advance from lead byte to lead byte.
    return 4;
}
