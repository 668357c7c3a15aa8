// The Unicode Consortium's reference conversions between UTF-8, UTF-16 and
// UTF-32, with their published arguments and results. Exported by libmendra.
#pragma once

#include "updatelib/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int UTF32;
typedef unsigned short UTF16;
typedef unsigned char UTF8;
typedef unsigned char Boolean;

typedef enum {
    conversionOK,    /* conversion successful */
    sourceExhausted, /* partial character in source, but hit end */
    targetExhausted, /* insuff. room in target for conversion */
    sourceIllegal    /* source sequence is illegal/malformed */
} ConversionResult;

typedef enum { strictConversion = 0, lenientConversion } ConversionFlags;

MENDRA_EXPORT ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                                  UTF16** targetStart, UTF16* targetEnd,
                                                  ConversionFlags flags);
MENDRA_EXPORT ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                                  UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
MENDRA_EXPORT ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                                  UTF32** targetStart, UTF32* targetEnd,
                                                  ConversionFlags flags);
MENDRA_EXPORT ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                                  UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
MENDRA_EXPORT ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                                   UTF32** targetStart, UTF32* targetEnd,
                                                   ConversionFlags flags);
MENDRA_EXPORT ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                                   UTF16** targetStart, UTF16* targetEnd,
                                                   ConversionFlags flags);
// True when the sequence at `source` is one well-formed UTF-8 character that
// ends at or before `sourceEnd`.
MENDRA_EXPORT Boolean isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

#ifdef __cplusplus
}
#endif
