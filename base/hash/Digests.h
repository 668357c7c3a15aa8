// Digest records, their byte and text forms, and the raw digest algorithms
// (CRC-32C, CRC-64, MD5, SHA-1) behind the hasher classes.
//
// CRC digests are the register value; wherever one is used as bytes it is
// in little-endian order, and as text it is written most significant digit
// first. MD5 and SHA digests are byte arrays in the standard output order.
// Text forms are upper-case hexadecimal; the parsers accept either case and
// never raise.
#pragma once

#include "base/core/CoreTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

using TCRC32Digest = uint32_t;
using TCRC64Digest = uint64_t;
using TMD5Digest = std::array<uint8_t, 16>;
using TSHA1Digest = std::array<uint8_t, 20>;
using TSHA256Digest = std::array<uint8_t, 32>;
using TSHA512Digest = std::array<uint8_t, 64>;

// The number of bytes of a digest record.
template <class TDigest> constexpr uint32_t DigestSize = sizeof(TDigest);

// Writes the byte form of a digest (DigestSize bytes) to out.
void DigestToBytes(TCRC32Digest digest, uint8_t* out);
void DigestToBytes(TCRC64Digest digest, uint8_t* out);
template <size_t N> void DigestToBytes(const std::array<uint8_t, N>& digest, uint8_t* out)
{
    for (size_t i = 0; i < N; ++i)
        out[i] = digest[i];
}

UnicodeString CRC32ToHex(TCRC32Digest digest);
UnicodeString CRC64ToHex(TCRC64Digest digest);
UnicodeString MD5ToHex(const TMD5Digest& digest);
UnicodeString SHA1ToHex(const TSHA1Digest& digest);
UnicodeString SHA256ToHex(const TSHA256Digest& digest);
UnicodeString SHA512ToHex(const TSHA512Digest& digest);

// True and the digest filled when the text is exactly twice the digest size
// long and made of hexadecimal digits; false (digest unchanged) otherwise.
bool HexToCRC32(const UnicodeString& text, TCRC32Digest& digest);
bool HexToCRC64(const UnicodeString& text, TCRC64Digest& digest);
bool HexToMD5(const UnicodeString& text, TMD5Digest& digest);
bool HexToSHA1(const UnicodeString& text, TSHA1Digest& digest);
bool HexToSHA256(const UnicodeString& text, TSHA256Digest& digest);
bool HexToSHA512(const UnicodeString& text, TSHA512Digest& digest);

// The same forms chosen by the digest type (CRC-32 and CRC-32C share one).
inline UnicodeString DigestToHex(TCRC32Digest d)
{
    return CRC32ToHex(d);
}
inline UnicodeString DigestToHex(TCRC64Digest d)
{
    return CRC64ToHex(d);
}
inline UnicodeString DigestToHex(const TMD5Digest& d)
{
    return MD5ToHex(d);
}
inline UnicodeString DigestToHex(const TSHA1Digest& d)
{
    return SHA1ToHex(d);
}
inline UnicodeString DigestToHex(const TSHA256Digest& d)
{
    return SHA256ToHex(d);
}
inline UnicodeString DigestToHex(const TSHA512Digest& d)
{
    return SHA512ToHex(d);
}
inline bool HexToDigest(const UnicodeString& t, TCRC32Digest& d)
{
    return HexToCRC32(t, d);
}
inline bool HexToDigest(const UnicodeString& t, TCRC64Digest& d)
{
    return HexToCRC64(t, d);
}
inline bool HexToDigest(const UnicodeString& t, TMD5Digest& d)
{
    return HexToMD5(t, d);
}
inline bool HexToDigest(const UnicodeString& t, TSHA1Digest& d)
{
    return HexToSHA1(t, d);
}
inline bool HexToDigest(const UnicodeString& t, TSHA256Digest& d)
{
    return HexToSHA256(t, d);
}
inline bool HexToDigest(const UnicodeString& t, TSHA512Digest& d)
{
    return HexToSHA512(t, d);
}

// Raw CRC registers: the register runs without the final XOR, which the
// caller applies (all ones for every family here).
// CRC-32C takes the SSE 4.2 CRC32 instruction where the processor has it;
// CRC-64 (ECMA-182, most significant bit first) folds 16-byte blocks with
// the carry-less multiply (PCLMULQDQ) where the processor has it and takes
// the tables for shorter input and the bytes after the last whole block.
// The ByTable forms always run the table code (eight bytes per step) and
// answer the same registers.
uint32_t CRC32CUpdateRegister(uint32_t reg, const void* buffer, size_t length);
uint32_t CRC32CUpdateRegisterByTable(uint32_t reg, const void* buffer, size_t length);
uint64_t CRC64UpdateRegister(uint64_t reg, const void* buffer, size_t length);
uint64_t CRC64UpdateRegisterByTable(uint64_t reg, const void* buffer, size_t length);

// MD5 of RFC 1321.
struct TMD5Context
{
    uint32_t State[4];
    uint64_t ByteCount;
    uint8_t Block[64];
};
void MD5Init(TMD5Context& ctx);
void MD5Update(TMD5Context& ctx, const void* buffer, size_t length);
// Finishes the digest; the context must be initialised again before reuse.
TMD5Digest MD5Final(TMD5Context& ctx);

// SHA-1 of FIPS 180 (RFC 3174).
struct TSHA1Context
{
    uint32_t State[5];
    uint64_t BitCount;
    uint8_t Block[64];
    uint32_t BlockFill;
};
void SHA1Init(TSHA1Context& ctx);
void SHA1Update(TSHA1Context& ctx, const void* buffer, size_t length);
TSHA1Digest SHA1Final(TSHA1Context& ctx);
