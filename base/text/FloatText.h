// Float texts. Digits come from std::to_chars and are rounded half away
// from zero on their exact decimal form; nothing depends on the C locale.
// Not-a-number and infinities are written "NAN", "INF" and "-INF".
#pragma once

#include "base/core/CoreTypes.h"
#include "base/text/FormatSettings.h"

#include <cstddef>
#include <string_view>

enum TFloatFormat {
    ffGeneral,  // shortest of fixed and scientific ("1E20", "0.0001", "1E-5")
    ffExponent, // d.dddE+dd with Precision digits and at least Digits exponent digits
    ffFixed,    // Digits decimals; scientific when the integer part is longer than Precision
    ffNumber,   // ffFixed with thousands separators
    ffCurrency  // ffNumber with the settings' currency string and formats
};

// General format with 15 significant digits: fixed notation while the
// decimal exponent lies in -4..14, else scientific with an unsigned or "-"
// exponent ("1E15").
UnicodeString FloatToStr(double value);
UnicodeString FloatToStrFS(double value, const TFormatSettings& settings);
// Precision is the number of significant digits (1 to 18), Digits the
// decimals (fixed kinds, 0 to 18) or the minimum exponent digits (0 to 4).
UnicodeString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& settings);

// The room GeneralFloatAscii needs: a sign, 18 digits, the point, "E-",
// and the exponent.
constexpr size_t kGeneralFloatTextSize = 32;
// FloatToStrF(value, ffGeneral, precision, expDigits) of a finite value as
// ASCII bytes with "." as the decimal separator, written to `out` (at least
// kGeneralFloatTextSize bytes) without allocating; answers the length. For
// data formats that write UTF-8.
size_t GeneralFloatAscii(double value, int precision, int expDigits, char* out);

// Pattern formatting with the default settings: "0" digit, "#" optional
// digit, "." decimal point, "," thousands grouping, "E+"/"E-" exponent,
// quoted texts, up to three sections "positive;negative;zero"; other
// characters are copied. Values are rounded to the pattern's decimals.
UnicodeString FormatFloatText(std::u16string_view pattern, double value);
UnicodeString FormatFloatFS(std::u16string_view pattern, double value, const TFormatSettings& settings);

// Optional blanks or tabs, a sign, digits with the settings' decimal
// separator, an optional exponent ("1.5E-3"); nothing may follow. A value
// beyond the double range fails; one too small for it reads as 0.
bool TryStrToFloat(std::u16string_view s, double& value);
bool TryStrToFloatFS(std::u16string_view s, double& value, const TFormatSettings& settings);
