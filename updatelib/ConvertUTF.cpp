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
ConversionResult ReadUTF8(const UTF8*& source, const UTF8* sourceEnd, UTF32& ch, int& extraBytesToRead)
{
    extraBytesToRead = TrailingBytesForUTF8(*source);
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

} // namespace

extern "C" {

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        UTF32 ch = *source++;
        if (ch <= UNI_MAX_BMP) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                if (flags == strictConversion) {
                    --source;
                    result = sourceIllegal;
                    break;
                }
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
            if (target + 1 >= targetEnd) {
                --source;
                result = targetExhausted;
                break;
            }
            ch -= halfBase;
            *target++ = UTF16((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = UTF16((ch & halfMask) + UNI_SUR_LOW_START);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* oldSource = source;
        UTF32 ch = 0;
        ConversionResult read = ReadUTF16(source, sourceEnd, ch, flags);
        if (read != conversionOK) {
            result = read;
            break;
        }
        if (target >= targetEnd) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* oldSource = source;
        UTF32 ch = 0;
        ConversionResult read = ReadUTF16(source, sourceEnd, ch, flags);
        if (read != conversionOK) {
            result = read;
            break;
        }
        int bytesToWrite;
        if (ch < 0x80)
            bytesToWrite = 1;
        else if (ch < 0x800)
            bytesToWrite = 2;
        else if (ch < 0x10000)
            bytesToWrite = 3;
        else if (ch < 0x110000)
            bytesToWrite = 4;
        else {
            bytesToWrite = 3;
            ch = UNI_REPLACEMENT_CHAR;
        }
        if (targetEnd - target < bytesToWrite) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        WriteUTF8(target, ch, bytesToWrite);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source++;
        if (flags == strictConversion && ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
            --source;
            result = sourceIllegal;
            break;
        }
        int bytesToWrite;
        if (ch < 0x80)
            bytesToWrite = 1;
        else if (ch < 0x800)
            bytesToWrite = 2;
        else if (ch < 0x10000)
            bytesToWrite = 3;
        else if (ch <= UNI_MAX_LEGAL_UTF32)
            bytesToWrite = 4;
        else {
            bytesToWrite = 3;
            ch = UNI_REPLACEMENT_CHAR;
            result = sourceIllegal;
        }
        if (targetEnd - target < bytesToWrite) {
            --source;
            result = targetExhausted;
            break;
        }
        WriteUTF8(target, ch, bytesToWrite);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = 0;
        int extraBytesToRead = 0;
        ConversionResult read = ReadUTF8(source, sourceEnd, ch, extraBytesToRead);
        if (read != conversionOK) {
            result = read;
            break;
        }
        if (target >= targetEnd) {
            source -= extraBytesToRead + 1;
            result = targetExhausted;
            break;
        }
        if (ch <= UNI_MAX_BMP) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                if (flags == strictConversion) {
                    source -= extraBytesToRead + 1;
                    result = sourceIllegal;
                    break;
                }
                *target++ = UTF16(UNI_REPLACEMENT_CHAR);
            } else {
                *target++ = UTF16(ch);
            }
        } else if (ch > UNI_MAX_UTF16) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                source -= extraBytesToRead + 1;
                break;
            }
            *target++ = UTF16(UNI_REPLACEMENT_CHAR);
        } else {
            if (target + 1 >= targetEnd) {
                source -= extraBytesToRead + 1;
                result = targetExhausted;
                break;
            }
            ch -= halfBase;
            *target++ = UTF16((ch >> halfShift) + UNI_SUR_HIGH_START);
            *target++ = UTF16((ch & halfMask) + UNI_SUR_LOW_START);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = 0;
        int extraBytesToRead = 0;
        ConversionResult read = ReadUTF8(source, sourceEnd, ch, extraBytesToRead);
        if (read != conversionOK) {
            result = read;
            break;
        }
        if (target >= targetEnd) {
            source -= extraBytesToRead + 1;
            result = targetExhausted;
            break;
        }
        if (ch <= UNI_MAX_LEGAL_UTF32) {
            if (ch >= UNI_SUR_HIGH_START && ch <= UNI_SUR_LOW_END) {
                if (flags == strictConversion) {
                    source -= extraBytesToRead + 1;
                    result = sourceIllegal;
                    break;
                }
                *target++ = UNI_REPLACEMENT_CHAR;
            } else {
                *target++ = ch;
            }
        } else {
            result = sourceIllegal;
            *target++ = UNI_REPLACEMENT_CHAR;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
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
