#include "base/hash/Digests.h"

#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <endian.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Fills out with the bytes of exactly 2 * count hexadecimal digits.
bool HexTextToBytes(const UnicodeString& text, uint8_t* out, size_t count)
{
    return text.size() == count * 2 && HexToBinW(text, out, count) == count;
}

template <class T> bool HexTextToUInt(const UnicodeString& text, T& value)
{
    uint8_t bytes[sizeof(T)];
    if (!HexTextToBytes(text, bytes, sizeof(T)))
        return false;
    T v = 0;
    for (uint8_t b : bytes)
        v = static_cast<T>(v << 8 | b);
    value = v;
    return true;
}

template <size_t N> bool HexTextToArray(const UnicodeString& text, std::array<uint8_t, N>& digest)
{
    std::array<uint8_t, N> parsed;
    if (!HexTextToBytes(text, parsed.data(), N))
        return false;
    digest = parsed;
    return true;
}

// The 256-entry CRC tables follow from the polynomials.
constexpr std::array<uint32_t, 256> MakeReflectedTable32(uint32_t poly)
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint64_t, 256> MakeTable64(uint64_t poly)
{
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        for (int k = 0; k < 8; ++k)
            c = (c & (uint64_t(1) << 63)) ? (c << 1) ^ poly : c << 1;
        t[i] = c;
    }
    return t;
}

// Slicing by eight: table k gives the register change of a byte followed by
// k zero bytes, so eight bytes take eight independent look-ups.
template <class T, size_t Shift>
constexpr std::array<std::array<T, 256>, 8> SliceTables(std::array<T, 256> first)
{
    std::array<std::array<T, 256>, 8> t{};
    t[0] = first;
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i) {
            const T prev = t[k - 1][i];
            // Reflected registers shift right, the others left.
            t[k][i] = Shift == 0 ? (prev >> 8) ^ t[0][prev & 0xFF]
                                 : static_cast<T>(prev << 8) ^ t[0][prev >> Shift];
        }
    return t;
}

// CRC-64 of ECMA-182, most significant bit first: P(x) = x^64 + this.
constexpr uint64_t kCRC64Poly = 0x42F0E1EBA9EA3693ull;

constexpr auto kCRC32CTables = SliceTables<uint32_t, 0>(MakeReflectedTable32(0x82F63B78u));
constexpr auto kCRC64Tables = SliceTables<uint64_t, 56>(MakeTable64(kCRC64Poly));

uint32_t CRC32CBytes(uint32_t reg, const uint8_t* p, size_t length)
{
    const auto& t = kCRC32CTables;
    for (; length >= 8; p += 8, length -= 8) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low = le32toh(low) ^ reg;
        high = le32toh(high);
        reg = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; length > 0; ++p, --length)
        reg = (reg >> 8) ^ t[0][(reg ^ *p) & 0xFF];
    return reg;
}

#if defined(__x86_64__)
// The CRC32 instruction of SSE 4.2 computes exactly this register step.
__attribute__((target("sse4.2"))) uint32_t CRC32CInstruction(uint32_t reg, const uint8_t* p, size_t length)
{
    uint64_t wide = reg;
    for (; length >= 8; p += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        wide = __builtin_ia32_crc32di(wide, word);
    }
    reg = static_cast<uint32_t>(wide);
    for (; length > 0; ++p, --length)
        reg = __builtin_ia32_crc32qi(reg, *p);
    return reg;
}

const bool kHasCRC32Instruction = __builtin_cpu_supports("sse4.2");
#endif

// Eight message bytes, most significant first and with the register added,
// through the eight tables.
inline uint64_t CRC64Step8(uint64_t x)
{
    const auto& t = kCRC64Tables;
    return t[7][x >> 56] ^ t[6][(x >> 48) & 0xFF] ^ t[5][(x >> 40) & 0xFF] ^ t[4][(x >> 32) & 0xFF] ^
           t[3][(x >> 24) & 0xFF] ^ t[2][(x >> 16) & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[0][x & 0xFF];
}

uint64_t CRC64Bytes(uint64_t reg, const uint8_t* p, size_t length)
{
    for (; length >= 8; p += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        reg = CRC64Step8(be64toh(word) ^ reg);
    }
    for (; length > 0; ++p, --length)
        reg = (reg << 8) ^ kCRC64Tables[0][(reg >> 56) ^ *p];
    return reg;
}

// x^n mod P, one multiplication by x at a time.
constexpr uint64_t XPowModP(unsigned n)
{
    uint64_t r = 1;
    for (; n > 0; --n)
        r = (r << 1) ^ ((r >> 63) ? kCRC64Poly : 0);
    return r;
}
static_assert(XPowModP(63) == uint64_t(1) << 63 && XPowModP(64) == kCRC64Poly);

// The folding path works on whole 16-byte blocks; shorter input takes the
// tables.
constexpr size_t kCRC64FoldBlock = 16;

#if defined(__x86_64__)
// CRC-64 by carry-less multiplication (PCLMULQDQ), sixteen bytes per
// product pair.
//
// The register after a message is M(x) * x^64 mod P, M being the message
// read most significant bit first with the incoming register added to its
// first eight bytes. A 16-byte block A = A1 * x^64 + A0 that lies F bits
// before a later block of the same width counts as A * x^F at that block's
// place, and A * x^F is congruent mod P to A1 * (x^(F+64) mod P) +
// A0 * (x^F mod P): two 64 x 64-bit carry-less products of at most 127
// bits. Adding that to the later block leaves a 128-bit value congruent to
// all bytes read so far. Eight such values run side by side 1024 bits
// apart, are folded into one (512, 256, 128 bits), which then takes the
// remaining whole blocks; its CRC from a zero register, two table steps,
// is the register before the last bytes, which the tables finish.
//
// The constants pair the high half's factor x^(F+64) mod P (upper lane)
// with the low half's x^F mod P (lower lane), as PCLMULQDQ selects them.
struct TFoldConstants
{
    uint64_t High;
    uint64_t Low;
};
constexpr TFoldConstants FoldConstants(unsigned bits)
{
    return {XPowModP(bits + 64), XPowModP(bits)};
}
constexpr TFoldConstants kFold1024 = FoldConstants(1024);
constexpr TFoldConstants kFold512 = FoldConstants(512);
constexpr TFoldConstants kFold256 = FoldConstants(256);
constexpr TFoldConstants kFold128 = FoldConstants(128);

// Eight blocks side by side, so the multiplier's latency is hidden.
constexpr size_t kCRC64FoldLanes = 8;
constexpr size_t kCRC64FoldStride = kCRC64FoldLanes * kCRC64FoldBlock;

#define QS_CRC64_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

// A block with its first byte in the top bits, as the polynomial it is.
QS_CRC64_FOLD_TARGET inline __m128i LoadBlock(const uint8_t* p)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

QS_CRC64_FOLD_TARGET inline __m128i Constants(TFoldConstants k)
{
    return _mm_set_epi64x(static_cast<long long>(k.High), static_cast<long long>(k.Low));
}

// value moved forward by the constants' distance, plus next.
QS_CRC64_FOLD_TARGET inline __m128i Fold(__m128i value, __m128i k, __m128i next)
{
    const __m128i high = _mm_clmulepi64_si128(value, k, 0x11);
    const __m128i low = _mm_clmulepi64_si128(value, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// length >= kCRC64FoldBlock.
QS_CRC64_FOLD_TARGET uint64_t CRC64Folding(uint64_t reg, const uint8_t* p, size_t length)
{
    const __m128i incoming = _mm_set_epi64x(static_cast<long long>(reg), 0);
    const __m128i k128 = Constants(kFold128);
    __m128i value;
    if (length >= kCRC64FoldStride) {
        __m128i lane[kCRC64FoldLanes];
#pragma GCC unroll 8
        for (size_t i = 0; i < kCRC64FoldLanes; ++i)
            lane[i] = LoadBlock(p + i * kCRC64FoldBlock);
        lane[0] = _mm_xor_si128(lane[0], incoming);
        p += kCRC64FoldStride;
        length -= kCRC64FoldStride;
        const __m128i k1024 = Constants(kFold1024);
        for (; length >= kCRC64FoldStride; p += kCRC64FoldStride, length -= kCRC64FoldStride) {
#pragma GCC unroll 8
            for (size_t i = 0; i < kCRC64FoldLanes; ++i)
                lane[i] = Fold(lane[i], k1024, LoadBlock(p + i * kCRC64FoldBlock));
        }
        const __m128i k512 = Constants(kFold512);
        const __m128i k256 = Constants(kFold256);
#pragma GCC unroll 4
        for (size_t i = 0; i < 4; ++i)
            lane[i] = Fold(lane[i], k512, lane[i + 4]);
        lane[0] = Fold(lane[0], k256, lane[2]);
        lane[1] = Fold(lane[1], k256, lane[3]);
        value = Fold(lane[0], k128, lane[1]);
    } else {
        value = _mm_xor_si128(LoadBlock(p), incoming);
        p += kCRC64FoldBlock;
        length -= kCRC64FoldBlock;
    }
    for (; length >= kCRC64FoldBlock; p += kCRC64FoldBlock, length -= kCRC64FoldBlock)
        value = Fold(value, k128, LoadBlock(p));

    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(value));
    const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(value, value)));
    return CRC64Bytes(CRC64Step8(CRC64Step8(high) ^ low), p, length);
}

#undef QS_CRC64_FOLD_TARGET

const bool kHasCarrylessMultiply = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#endif

inline uint32_t Rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreLE32(uint32_t v, uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreBE32(uint32_t v, uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// MD5 round constants (floor(abs(sin(i + 1)) * 2^32)) and shift amounts.
constexpr uint32_t kMD5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One MD5 step: a = b + ((a + f + k + x) <<< s).
#define QS_MD5_STEP(F, a, b, c, d, x, k, s) a = b + Rol(a + F(b, c, d) + x + k, s)
inline uint32_t Md5F(uint32_t b, uint32_t c, uint32_t d)
{
    return d ^ (b & (c ^ d));
}
inline uint32_t Md5G(uint32_t b, uint32_t c, uint32_t d)
{
    return c ^ (d & (b ^ c));
}
inline uint32_t Md5H(uint32_t b, uint32_t c, uint32_t d)
{
    return b ^ c ^ d;
}
inline uint32_t Md5I(uint32_t b, uint32_t c, uint32_t d)
{
    return c ^ (b | ~d);
}

void MD5Transform(uint32_t state[4], const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of 16 steps; each step rotates the roles of a, b, c, d.
    for (int i = 0; i < 16; i += 4) {
        QS_MD5_STEP(Md5F, a, b, c, d, x[i], kMD5K[i], 7);
        QS_MD5_STEP(Md5F, d, a, b, c, x[i + 1], kMD5K[i + 1], 12);
        QS_MD5_STEP(Md5F, c, d, a, b, x[i + 2], kMD5K[i + 2], 17);
        QS_MD5_STEP(Md5F, b, c, d, a, x[i + 3], kMD5K[i + 3], 22);
    }
    for (int i = 16; i < 32; i += 4) {
        QS_MD5_STEP(Md5G, a, b, c, d, x[(5 * i + 1) & 15], kMD5K[i], 5);
        QS_MD5_STEP(Md5G, d, a, b, c, x[(5 * i + 6) & 15], kMD5K[i + 1], 9);
        QS_MD5_STEP(Md5G, c, d, a, b, x[(5 * i + 11) & 15], kMD5K[i + 2], 14);
        QS_MD5_STEP(Md5G, b, c, d, a, x[(5 * i + 16) & 15], kMD5K[i + 3], 20);
    }
    for (int i = 32; i < 48; i += 4) {
        QS_MD5_STEP(Md5H, a, b, c, d, x[(3 * i + 5) & 15], kMD5K[i], 4);
        QS_MD5_STEP(Md5H, d, a, b, c, x[(3 * i + 8) & 15], kMD5K[i + 1], 11);
        QS_MD5_STEP(Md5H, c, d, a, b, x[(3 * i + 11) & 15], kMD5K[i + 2], 16);
        QS_MD5_STEP(Md5H, b, c, d, a, x[(3 * i + 14) & 15], kMD5K[i + 3], 23);
    }
    for (int i = 48; i < 64; i += 4) {
        QS_MD5_STEP(Md5I, a, b, c, d, x[(7 * i) & 15], kMD5K[i], 6);
        QS_MD5_STEP(Md5I, d, a, b, c, x[(7 * i + 7) & 15], kMD5K[i + 1], 10);
        QS_MD5_STEP(Md5I, c, d, a, b, x[(7 * i + 14) & 15], kMD5K[i + 2], 15);
        QS_MD5_STEP(Md5I, b, c, d, a, x[(7 * i + 21) & 15], kMD5K[i + 3], 21);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
#undef QS_MD5_STEP

// One SHA-1 step: e += (a <<< 5) + f + k + w; b <<<= 30.
#define QS_SHA1_STEP(f, k, a, b, c, d, e, w)                                                                 \
    e += Rol(a, 5) + (f) + (k) + (w);                                                                        \
    b = Rol(b, 30)

void SHA1Transform(uint32_t state[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Five steps per pass, rotating the roles of a..e instead of moving values.
#define QS_SHA1_PASS(f, k, i)                                                                                \
    QS_SHA1_STEP(f(b, c, d), k, a, b, c, d, e, w[i]);                                                        \
    QS_SHA1_STEP(f(a, b, c), k, e, a, b, c, d, w[i + 1]);                                                    \
    QS_SHA1_STEP(f(e, a, b), k, d, e, a, b, c, w[i + 2]);                                                    \
    QS_SHA1_STEP(f(d, e, a), k, c, d, e, a, b, w[i + 3]);                                                    \
    QS_SHA1_STEP(f(c, d, e), k, b, c, d, e, a, w[i + 4])
    auto ch = [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); };
    auto parity = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    auto maj = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); };
    for (int i = 0; i < 20; i += 5) {
        QS_SHA1_PASS(ch, 0x5A827999u, i);
    }
    for (int i = 20; i < 40; i += 5) {
        QS_SHA1_PASS(parity, 0x6ED9EBA1u, i);
    }
    for (int i = 40; i < 60; i += 5) {
        QS_SHA1_PASS(maj, 0x8F1BBCDCu, i);
    }
    for (int i = 60; i < 80; i += 5) {
        QS_SHA1_PASS(parity, 0xCA62C1D6u, i);
    }
#undef QS_SHA1_PASS
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}
#undef QS_SHA1_STEP

} // namespace

void DigestToBytes(TCRC32Digest digest, uint8_t* out)
{
    StoreLE32(digest, out);
}

void DigestToBytes(TCRC64Digest digest, uint8_t* out)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(digest >> (8 * i));
}

UnicodeString CRC32ToHex(TCRC32Digest digest)
{
    return IntToHex(digest, 8);
}
UnicodeString CRC64ToHex(TCRC64Digest digest)
{
    return UInt64ToHex(digest, 16);
}
UnicodeString MD5ToHex(const TMD5Digest& digest)
{
    return BinToHexW(digest.data(), digest.size());
}
UnicodeString SHA1ToHex(const TSHA1Digest& digest)
{
    return BinToHexW(digest.data(), digest.size());
}
UnicodeString SHA256ToHex(const TSHA256Digest& digest)
{
    return BinToHexW(digest.data(), digest.size());
}
UnicodeString SHA512ToHex(const TSHA512Digest& digest)
{
    return BinToHexW(digest.data(), digest.size());
}

bool HexToCRC32(const UnicodeString& text, TCRC32Digest& digest)
{
    return HexTextToUInt(text, digest);
}
bool HexToCRC64(const UnicodeString& text, TCRC64Digest& digest)
{
    return HexTextToUInt(text, digest);
}
bool HexToMD5(const UnicodeString& text, TMD5Digest& digest)
{
    return HexTextToArray(text, digest);
}
bool HexToSHA1(const UnicodeString& text, TSHA1Digest& digest)
{
    return HexTextToArray(text, digest);
}
bool HexToSHA256(const UnicodeString& text, TSHA256Digest& digest)
{
    return HexTextToArray(text, digest);
}
bool HexToSHA512(const UnicodeString& text, TSHA512Digest& digest)
{
    return HexTextToArray(text, digest);
}

uint32_t CRC32CUpdateRegister(uint32_t reg, const void* buffer, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
#if defined(__x86_64__)
    if (kHasCRC32Instruction)
        return CRC32CInstruction(reg, p, length);
#endif
    return CRC32CBytes(reg, p, length);
}

uint32_t CRC32CUpdateRegisterByTable(uint32_t reg, const void* buffer, size_t length)
{
    return CRC32CBytes(reg, static_cast<const uint8_t*>(buffer), length);
}

uint64_t CRC64UpdateRegister(uint64_t reg, const void* buffer, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
#if defined(__x86_64__)
    if (kHasCarrylessMultiply && length >= kCRC64FoldBlock)
        return CRC64Folding(reg, p, length);
#endif
    return CRC64Bytes(reg, p, length);
}

uint64_t CRC64UpdateRegisterByTable(uint64_t reg, const void* buffer, size_t length)
{
    return CRC64Bytes(reg, static_cast<const uint8_t*>(buffer), length);
}

void MD5Init(TMD5Context& ctx)
{
    ctx.State[0] = 0x67452301;
    ctx.State[1] = 0xefcdab89;
    ctx.State[2] = 0x98badcfe;
    ctx.State[3] = 0x10325476;
    ctx.ByteCount = 0;
}

void MD5Update(TMD5Context& ctx, const void* buffer, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    size_t fill = ctx.ByteCount & 63;
    ctx.ByteCount += length;
    if (fill) {
        size_t take = std::min(length, 64 - fill);
        std::memcpy(ctx.Block + fill, p, take);
        p += take;
        length -= take;
        if (fill + take < 64)
            return;
        MD5Transform(ctx.State, ctx.Block);
    }
    for (; length >= 64; p += 64, length -= 64)
        MD5Transform(ctx.State, p);
    if (length)
        std::memcpy(ctx.Block, p, length);
}

TMD5Digest MD5Final(TMD5Context& ctx)
{
    uint64_t bits = ctx.ByteCount * 8;
    static const uint8_t pad[64] = {0x80};
    size_t fill = ctx.ByteCount & 63;
    MD5Update(ctx, pad, fill < 56 ? 56 - fill : 120 - fill);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (8 * i));
    MD5Update(ctx, length, 8);
    TMD5Digest digest;
    for (int i = 0; i < 4; ++i)
        StoreLE32(ctx.State[i], digest.data() + 4 * i);
    return digest;
}

void SHA1Init(TSHA1Context& ctx)
{
    ctx.State[0] = 0x67452301;
    ctx.State[1] = 0xEFCDAB89;
    ctx.State[2] = 0x98BADCFE;
    ctx.State[3] = 0x10325476;
    ctx.State[4] = 0xC3D2E1F0;
    ctx.BitCount = 0;
    ctx.BlockFill = 0;
}

void SHA1Update(TSHA1Context& ctx, const void* buffer, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    ctx.BitCount += uint64_t(length) * 8;
    if (ctx.BlockFill) {
        size_t take = std::min<size_t>(length, 64 - ctx.BlockFill);
        std::memcpy(ctx.Block + ctx.BlockFill, p, take);
        ctx.BlockFill += static_cast<uint32_t>(take);
        p += take;
        length -= take;
        if (ctx.BlockFill < 64)
            return;
        SHA1Transform(ctx.State, ctx.Block);
        ctx.BlockFill = 0;
    }
    for (; length >= 64; p += 64, length -= 64)
        SHA1Transform(ctx.State, p);
    if (length) {
        std::memcpy(ctx.Block, p, length);
        ctx.BlockFill = static_cast<uint32_t>(length);
    }
}

TSHA1Digest SHA1Final(TSHA1Context& ctx)
{
    uint64_t bits = ctx.BitCount;
    static const uint8_t pad[64] = {0x80};
    uint32_t fill = ctx.BlockFill;
    SHA1Update(ctx, pad, fill < 56 ? 56 - fill : 120 - fill);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    SHA1Update(ctx, length, 8);
    TSHA1Digest digest;
    for (int i = 0; i < 5; ++i)
        StoreBE32(ctx.State[i], digest.data() + 4 * i);
    return digest;
}
