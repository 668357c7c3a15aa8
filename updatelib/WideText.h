// Wide text of the update library (UTF-32 code units) and its conversions
// from and to the UTF-8 texts of the host.
#pragma once

#include <string>
#include <vector>

using Widestring = std::u32string;
using CWidestringList = std::vector<Widestring>;

// Stops at the first ill-formed or cut-off sequence and keeps what came before.
Widestring Utf8ToWidestring(const std::string& text);
// Surrogate values are encoded like other values; a value above U+10FFFF
// makes the whole answer empty.
std::string WidestringToUtf8(const Widestring& text);
