// Format and the small 1-based string helpers (Trim, Copy, Pos).
//
// Format understands "%" [index ":"] ["-"] [width] ["." precision] type with
// the types d (signed), u (unsigned), x (upper-case hex), s (text),
// p (pointer as 16 hex digits), f/e/g (floating point), and "%%". A missing
// argument or a type that does not fit the argument raises EConvertError.
#pragma once

#include "base/core/CoreTypes.h"

#include <initializer_list>
#include <string>
#include <string_view>

class TFormatArg
{
public:
    enum class Kind { Int, UInt, Float, Text, Pointer };

    TFormatArg(int v) : kind_(Kind::Int), i_(v), bits_(32) {}
    TFormatArg(long v) : kind_(Kind::Int), i_(v), bits_(64) {}
    TFormatArg(long long v) : kind_(Kind::Int), i_(v), bits_(64) {}
    TFormatArg(unsigned v) : kind_(Kind::UInt), u_(v), bits_(32) {}
    TFormatArg(unsigned long v) : kind_(Kind::UInt), u_(v), bits_(64) {}
    TFormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v), bits_(64) {}
    TFormatArg(short v) : TFormatArg(static_cast<int>(v)) {}
    TFormatArg(unsigned short v) : TFormatArg(static_cast<unsigned>(v)) {}
    TFormatArg(unsigned char v) : TFormatArg(static_cast<unsigned>(v)) {}
    TFormatArg(double v) : kind_(Kind::Float), f_(v) {}
    TFormatArg(const char* s) : kind_(Kind::Text), s_(s ? s : "") {}
    TFormatArg(const std::string& s) : kind_(Kind::Text), s_(s) {}
    TFormatArg(std::string_view s) : kind_(Kind::Text), s_(s) {}
    TFormatArg(const char16_t* s);
    TFormatArg(const UnicodeString& s);
    TFormatArg(const void* p) : kind_(Kind::Pointer), p_(p) {}
    TFormatArg(bool) = delete;

    Kind GetKind() const { return kind_; }
    long long AsInt() const { return i_; }
    unsigned long long AsUInt() const { return u_; }
    double AsFloat() const { return f_; }
    const std::string& AsText() const { return s_; }
    const void* AsPointer() const { return p_; }
    int Bits() const { return bits_; }

private:
    Kind kind_;
    long long i_ = 0;
    unsigned long long u_ = 0;
    double f_ = 0;
    std::string s_;
    const void* p_ = nullptr;
    int bits_ = 64;
};

std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args);
UnicodeString Format(std::u16string_view fmt, std::initializer_list<TFormatArg> args);

// Remove characters of code 32 and below from both ends / the start / the end.
UnicodeString Trim(std::u16string_view s);
UnicodeString TrimLeft(std::u16string_view s);
UnicodeString TrimRight(std::u16string_view s);
RawByteString Trim(std::string_view s);
RawByteString TrimLeft(std::string_view s);
RawByteString TrimRight(std::string_view s);

// Count characters from the 1-based Index; an Index below 1 counts from 1,
// counts beyond the end stop at the end.
UnicodeString Copy(std::u16string_view s, long long index, long long count = (1LL << 62));
RawByteString Copy(std::string_view s, long long index, long long count = (1LL << 62));

// 1-based position of the first Sub in S at or after Offset; 0 when none or
// when Sub is empty.
long long Pos(std::u16string_view sub, std::u16string_view s, long long offset = 1);
long long Pos(std::string_view sub, std::string_view s, long long offset = 1);
