// Code units by what they can do to the order of a line, for the text
// measuring that decides whether a prefix of a line is laid out as the
// left part of the whole line (line breaking, label rows, edit lines).
#pragma once

// The first unit whose text may be laid out right to left (or by a script
// whose prefixes shape differently).
inline constexpr char16_t kFirstRightToLeftUnit = 0x0590;

// A unit of a character that may run right to left or be an Arabic digit:
// Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic and their
// presentation forms, the right-to-left mark and the high surrogates of
// the supplementary right-to-left blocks (U+10800 .. U+10FFF and
// U+1E800 .. U+1EFFF).
constexpr bool MayRunRightToLeft(char16_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || c == 0xD802 || c == 0xD803 || c == 0xD83A || c == 0xD83B;
}

// A letter of a left-to-right script: the Latin letters, the units from
// U+00C0 to U+1FFF that never run right to left, and those from U+3040 to
// the surrogates (kana, CJK, Hangul).
constexpr bool IsLeftToRightLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0x00C0 && c < 0x2000 && !MayRunRightToLeft(c)) || (c >= 0x3040 && c < 0xD800);
}

// Explicit embeddings, overrides and isolates: a prefix may close them
// differently from the whole line.
constexpr bool IsBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
