// Small text helpers of the web-page bridges and reports: hexadecimal byte
// texts and link paths.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// Upper-case hexadecimal, two digits per byte.
UnicodeString BytesToHex(const TBytes& bytes);
// The bytes of a hexadecimal text, or empty when any character is not a
// hexadecimal digit. A last character without a partner is ignored.
TBytes HexToBytes(std::u16string_view text);
// The text without its leading "/" characters.
UnicodeString StripLeadingSlashes(std::u16string_view text);
