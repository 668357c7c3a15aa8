#include "updatelib/ConvertUTF.h"

namespace {

constexpr UTF32 UNI_REPLACEMENT_CHAR = 0x0000FFFD;
constexpr UTF32 UNI_MAX_BMP = 0x0000FFFF;
constexpr UTF32 UNI_MAX_UTF16 = 0x0010FFFF;
constexpr UTF32 UNI_MAX_LEGAL_UTF32 = 0x0010FFFF;
constexpr UTF32 UNI_SUR_HIGH_START = 0xD800;
constexpr UTF32 UNI_SUR_HIGH_END = 0xDBFF;
constexpr UTF32 UNI_SUR_LOW_START = 0xDC00;
constexpr UTF32 UNI_SUR_LOW_END = 0xDFFF;

constexpr int halfShift = 10;
constexpr UTF32 halfBase = 0x0010000;
constexpr UTF32 halfMask = 0x3FF;

// Number of trailing bytes that follow a lead byte (5- and 6-byte forms are
// counted so that they can be refused as a whole).
int TrailingBytesForUTF8(UTF8 lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// Magic values subtracted from a buffer value during UTF-8 conversion; they
// remove the lead and continuation marks in one go.
constexpr UTF32 offsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                      0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// The mark on the first byte of a sequence of that many bytes.
constexpr UTF8 firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool IsLegalUTF8(const UTF8* source, int length)
{
    UTF8 a;
    const UTF8* srcptr = source + length;
    switch (length) {
    default:
        return false;
    case 4:
        if ((a = (*--srcptr)) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = (*--srcptr)) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        if ((a = (*--srcptr)) > 0xBF)
            return false;
        switch (*source) {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
        [[fallthrough]];
    case 1:
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    if (*source > 0xF4)
        return false;
    return true;
}

// Reads one UTF-8 sequence. Answers conversionOK with the value, or the
// failure with the source left where it was.
ConversionResult ReadUTF8Sequence(const UTF8*& source, const UTF8* sourceEnd, UTF32& ch)
{
    const int extraBytesToRead = TrailingBytesForUTF8(*source);
    if (extraBytesToRead >= sourceEnd - source)
        return sourceExhausted;
    if (!IsLegalUTF8(source, extraBytesToRead + 1))
        return sourceIllegal;
    ch = 0;
    for (int i = 0; i < extraBytesToRead; ++i) {
        ch += *source++;
        ch <<= 6;
    }
    ch += *source++;
    ch -= offsetsFromUTF8[extraBytesToRead];
    return conversionOK;
}

// Reads one UTF-8 character for a conversion that writes at least one unit
// for it. After a well-formed sequence, a full target is targetExhausted; a
// surrogate code point is sourceIllegal when strict and becomes U+FFFD when
// lenient. Answers conversionOK with the value, or the failure with the
// source left where it was.
ConversionResult ReadUTF8(const UTF8*& source, const UTF8* sourceEnd, UTF32& ch, bool targetFull,
                          ConversionFlags flags)
{
    const UTF8* start = source;
    const ConversionResult read = ReadUTF8Sequence(source, sourceEnd, ch);
    if (read != conversionOK)
        return read;
    const bool surrogate = ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END;
    if (targetFull || (surrogate && flags == strictConversion)) {
        source = start;
        return targetFull ? targetExhausted : sourceIllegal;
    }
    if (surrogate)
        ch = UNI_REPLACEMENT_CHAR;
    return conversionOK;
}

// Reads one UTF-16 character, joining a surrogate pair. A lone high
// surrogate at the end is sourceExhausted; an unpaired surrogate is
// sourceIllegal when strict and passes through as it is when lenient.
// Answers conversionOK with the value, or the failure with the source left
// where it was.
ConversionResult ReadUTF16(const UTF16*& source, const UTF16* sourceEnd, UTF32& ch, ConversionFlags flags)
{
    ch = *source;
    if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_HIGH_END) {
        if (source + 1 >= sourceEnd)
            return sourceExhausted;
        const UTF32 ch2 = source[1];
        if (ch2 >= UNI_SUR_LOW_START && ch2 <= UNI_SUR_LOW_END) {
            ch = ((ch - UNI_SUR_HIGH_START) << halfShift) + (ch2 - UNI_SUR_LOW_START) + halfBase;
            source += 2;
            return conversionOK;
        }
        if (flags == strictConversion)
            return sourceIllegal;
    } else if (flags == strictConversion && ch >= UNI_SUR_LOW_START && ch <= UNI_SUR_LOW_END) {
        return sourceIllegal;
    }
    ++source;
    return conversionOK;
}

// Writes `ch` as `bytesToWrite` UTF-8 bytes at target.
void WriteUTF8(UTF8* target, UTF32 ch, int bytesToWrite)
{
    const UTF32 byteMask = 0xBF;
    const UTF32 byteMark = 0x80;
    for (int i = bytesToWrite - 1; i > 0; --i) {
        target[i] = UTF8((ch | byteMark) & byteMask);
        ch >>= 6;
    }
    target[0] = UTF8(ch | firstByteMark[bytesToWrite]);
}

// The UTF-8 length of a code point; a value beyond Unicode is written as
// U+FFFD (ch changes) and answers true in `beyond`.
int UTF8Length(UTF32& ch, bool& beyond)
{
    beyond = false;
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    if (ch < 0x10000)
        return 3;
    if (ch <= UNI_MAX_LEGAL_UTF32)
        return 4;
    beyond = true;
    ch = UNI_REPLACEMENT_CHAR;
    return 3;
}

// Writes a code point above U+FFFF as a surrogate pair; room for two units
// is known.
void WriteSurrogatePair(UTF16*& target, UTF32 ch)
{
    ch -= halfBase;
    *target++ = UTF16((ch >> halfShift) + UNI_SUR_HIGH_START);
    *target++ = UTF16((ch & halfMask) + UNI_SUR_LOW_START);
}

// Runs a conversion one character at a time. `step` converts the character
// at source and answers conversionOK, or the failure that ends the
// conversion with source left at that character's start; it may record
// sourceIllegal in `result` and go on.
template <class S, class T, class Step>
ConversionResult Convert(const S** sourceStart, const S* sourceEnd, T** targetStart, Step step)
{
    ConversionResult result = conversionOK;
    const S* source = *sourceStart;
    T* target = *targetStart;
    while (source < sourceEnd) {
        const ConversionResult stepResult = step(source, target, result);
        if (stepResult != conversionOK) {
            result = stepResult;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace

extern "C" {

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    return Convert(sourceStart, sourceEnd, targetStart,
                   [&](const UTF32*& source, UTF16*& target, ConversionResult& result) {
                       if (target >= targetEnd)
                           return targetExhausted;
                       const UTF32 ch = *source;
                       if (ch <= UNI_MAX_BMP) {
                           if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                               if (flags == strictConversion)
                                   return sourceIllegal;
                               *target++ = UTF16(UNI_REPLACEMENT_CHAR);
                           } else {
                               *target++ = UTF16(ch);
                           }
                       } else if (ch > UNI_MAX_LEGAL_UTF32) {
                           if (flags == strictConversion)
                               result = sourceIllegal;
                           else
                               *target++ = UTF16(UNI_REPLACEMENT_CHAR);
                       } else {
                           if (target + 1 >= targetEnd)
                               return targetExhausted;
                           WriteSurrogatePair(target, ch);
                       }
                       ++source;
                       return conversionOK;
                   });
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags)
{
    return Convert(sourceStart, sourceEnd, targetStart,
                   [&](const UTF16*& source, UTF32*& target, ConversionResult&) {
                       const UTF16* start = source;
                       UTF32 ch = 0;
                       const ConversionResult read = ReadUTF16(source, sourceEnd, ch, flags);
                       if (read != conversionOK)
                           return read;
                       if (target >= targetEnd) {
                           source = start;
                           return targetExhausted;
                       }
                       *target++ = ch;
                       return conversionOK;
                   });
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    return Convert(sourceStart, sourceEnd, targetStart,
                   [&](const UTF16*& source, UTF8*& target, ConversionResult&) {
                       const UTF16* start = source;
                       UTF32 ch = 0;
                       const ConversionResult read = ReadUTF16(source, sourceEnd, ch, flags);
                       if (read != conversionOK)
                           return read;
                       bool beyond = false;
                       const int bytesToWrite = UTF8Length(ch, beyond);
                       if (targetEnd - target < bytesToWrite) {
                           source = start;
                           return targetExhausted;
                       }
                       WriteUTF8(target, ch, bytesToWrite);
                       target += bytesToWrite;
                       return conversionOK;
                   });
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    return Convert(sourceStart, sourceEnd, targetStart,
                   [&](const UTF32*& source, UTF8*& target, ConversionResult& result) {
                       UTF32 ch = *source;
                       if (flags == strictConversion && ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END)
                           return sourceIllegal;
                       bool beyond = false;
                       const int bytesToWrite = UTF8Length(ch, beyond);
                       if (beyond)
                           result = sourceIllegal;
                       if (targetEnd - target < bytesToWrite)
                           return targetExhausted;
                       WriteUTF8(target, ch, bytesToWrite);
                       target += bytesToWrite;
                       ++source;
                       return conversionOK;
                   });
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    return Convert(
        sourceStart, sourceEnd, targetStart, [&](const UTF8*& source, UTF16*& target, ConversionResult&) {
            const UTF8* start = source;
            UTF32 ch = 0;
            const ConversionResult read = ReadUTF8(source, sourceEnd, ch, target >= targetEnd, flags);
            if (read != conversionOK)
                return read;
            if (ch <= UNI_MAX_BMP) {
                *target++ = UTF16(ch);
            } else if (ch > UNI_MAX_UTF16) {
                if (flags == strictConversion) {
                    source = start;
                    return sourceIllegal;
                }
                *target++ = UTF16(UNI_REPLACEMENT_CHAR);
            } else {
                if (target + 1 >= targetEnd) {
                    source = start;
                    return targetExhausted;
                }
                WriteSurrogatePair(target, ch);
            }
            return conversionOK;
        });
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags)
{
    return Convert(sourceStart, sourceEnd, targetStart,
                   [&](const UTF8*& source, UTF32*& target, ConversionResult& result) {
                       UTF32 ch = 0;
                       const ConversionResult read =
                           ReadUTF8(source, sourceEnd, ch, target >= targetEnd, flags);
                       if (read != conversionOK)
                           return read;
                       if (ch <= UNI_MAX_LEGAL_UTF32) {
                           *target++ = ch;
                       } else {
                           result = sourceIllegal;
                           *target++ = UNI_REPLACEMENT_CHAR;
                       }
                       return conversionOK;
                   });
}

Boolean isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd)
{
    // An empty range holds no sequence; the lead byte is not read then.
    if (source >= sourceEnd)
        return false;
    int length = TrailingBytesForUTF8(*source) + 1;
    if (length > sourceEnd - source)
        return false;
    return IsLegalUTF8(source, length);
}

} // extern "C"
