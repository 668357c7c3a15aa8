/*
 * Checks the CRC-32, CRC-32C, CRC-64, MD5 and SHA-1 hashers against published digests, bit-by-bit
 * reference loops and one another. The table tests go through WithHasher, which turns a Family
 * value into a concrete hasher so that one generic lambda serves several digest types, and Hex
 * brings the results to comparable text. The register tests call the free CRC functions directly,
 * where the all-ones start value and the final inversion are left to the caller. The registry
 * tests share process-wide class lists and a live-instance counter, so they clear the lists first
 * where the contents matter, and their fixture clears them again afterwards.
 */
#include "base/hash/Hashers.h"
#include "base/hash/Digests.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the hasher type in the test tables, which could not hold the hashers' differing
// digest types in one column.
enum class Family { CRC32, CRC32C, CRC64, MD5, SHA1 };

const char* FamilyName(Family f)
{
    switch (f) {
    case Family::CRC32:
        return "CRC32";
    case Family::CRC32C:
        return "CRC32C";
    case Family::CRC64:
        return "CRC64";
    case Family::MD5:
        return "MD5";
    // SHA1 shares the default branch, so the function returns on every path. A family added to the
    // enum would be printed as SHA1 until it gets its own case.
    default:
        return "SHA1";
    }
}

// Runs fn with a new hasher of the family made by its factory.
template <class F> std::string WithHasher(Family f, F&& fn)
{
    // The factory's result is a temporary that lives until the return expression is finished, so
    // the raw pointer is valid while fn runs and must not be kept by it. Each branch instantiates
    // fn with its own pointer type, which is why callers pass lambdas with an auto* parameter;
    // their result must convert to std::string.
    switch (f) {
    case Family::CRC32:
        return fn(CreateCRC32Hasher().get());
    case Family::CRC32C:
        return fn(CreateCRC32CHasher().get());
    case Family::CRC64:
        return fn(CreateCRC64Hasher().get());
    case Family::MD5:
        return fn(CreateMD5Hasher().get());
    // As in FamilyName, a new enum value without its own case would end up here and be hashed as
    // SHA-1.
    default:
        return fn(CreateSHA1Hasher().get());
    }
}

// Integer CRC digests and byte-array digests both come out as upper-case digits with leading
// zeros, so the tables can hold plain literals: the CRC-32 of no bytes is "00000000", not "0".
template <class D> std::string Hex(const D& digest)
{
    return StrToUtf8(DigestToHex(digest));
}

std::string DigestOf(Family f, const std::string& data)
{
    return WithHasher(f, [&](auto* h) { return Hex(h->CalcRawString(data)); });
}

// The three calls belong together on one hasher and in this order: HMACBegin takes the key, Update
// adds the message, HMACEnd gives the digest and ends the HMAC.
std::string HmacOf(Family f, const std::string& key, const std::string& message)
{
    return WithHasher(f, [&](auto* h) {
        // The sizes are passed explicitly, so zero bytes count: the key Counting(64) begins with
        // one and is still taken whole.
        h->HMACBegin(key.data(), static_cast<uint32_t>(key.size()));
        h->Update(message.data(), static_cast<uint32_t>(message.size()));
        return Hex(h->HMACEnd());
    });
}

// Gives the bytes that CalcString is expected to hash, independent of the machine's byte order
// because it shifts instead of copying memory: u"T" (0x0054) becomes 54 00.
std::string Utf16LE(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Yields the bytes 0, 1, 2 up to n - 1, wrapping after 255. Up to 256 bytes no value repeats, so a
// piece that is skipped, doubled or swapped by a hasher shows in the digest.
std::string Counting(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// A global logger that keeps the text of every Exception line, to see what a
// hasher class test logs.
class TCaptureDebug : public TBaseDebug
{
    QS_CLASS(TCaptureDebug, TBaseDebug)
    TCaptureDebug() : TBaseDebug(u"", true, false) {}
    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        // Lines of other levels are dropped, so the size of Logged equals the number of exception
        // lines and tests can address them by index.
        if (level == ltException)
            Logged.push_back(StrToUtf8(text));
    }
    void ExceptionLogged(bool noReport, bool memoryError) override
    {
        // The flag is noted before the call is passed on, so the base class still does its own
        // handling.
        NoReport.push_back(noReport);
        TBaseDebug::ExceptionLogged(noReport, memoryError);
    }
    std::vector<std::string> Logged;
    std::vector<bool> NoReport; // the flag of every exception dump
};

// Tests that change the registries leave them empty, so the built-in
// classes are registered again on the next factory call.
class HasherRegistryTest : public ::testing::Test
{
protected:
    // GoogleTest runs this even after a failed ASSERT, so a test class such as TCountedMD5Hasher
    // cannot stay the current one for later tests.
    void TearDown() override { ClearHasherRegistries(); }
};

// An MD5 hasher whose digest is off by one bit: it fails the self-test.
class TBrokenMD5Hasher : public TMD5RtlHasher
{
    QS_CLASS(TBrokenMD5Hasher, TMD5RtlHasher)
    TMD5Digest Final() override
    {
        TMD5Digest d = TMD5RtlHasher::Final();
        // Flips the lowest bit of the last byte and leaves the other 127 bits alone: a digest
        // ending in 0x59 ends in 0x58, the pair that FailingClassIsLoggedAndNotRegistered expects
        // in the log line.
        d[15] ^= 1;
        return d;
    }
};

// An MD5 hasher that counts its live instances.
std::atomic<int> g_liveCounted{0};
// Constructor and destructor change the shared counter in step, so 0 means that each instance made
// has been destroyed. The counter is atomic because worker threads create and free instances as
// well.
class TCountedMD5Hasher : public TMD5RtlHasher
{
    QS_CLASS(TCountedMD5Hasher, TMD5RtlHasher)
    TCountedMD5Hasher() { ++g_liveCounted; }
    ~TCountedMD5Hasher() override { --g_liveCounted; }
};

// A memory stream whose second read raises.
class TFailingStream : public TMemoryStream
{
    QS_CLASS(TFailingStream, TMemoryStream)
    int32_t Read(void* buffer, int32_t count) override
    {
        // The first read has to succeed, so that the stream has already moved when the error comes
        // and there is a position to restore. Later reads work again, as the counter equals 2 just
        // once.
        if (++reads_ == 2)
            throw EReadError(std::string("Stream read error"));
        return TMemoryStream::Read(buffer, count);
    }

private:
    int reads_ = 0;
};

} // namespace

TEST(Hashers, PublishedVectors)
{
    struct Case
    {
        Family family;
        std::string data;
        const char* hex;
    };
    // The lengths are chosen around the 64-byte block of MD5 and SHA-1. The 56-byte SHA-1 text
    // leaves no room for the 0x80 mark and the 8-byte length (56 + 1 + 8 = 65), so padding takes a
    // second block. 80 bytes are one block and a part, while 640 and 1000000 bytes are exactly 10
    // and 15625 blocks, so there padding forms a block of its own.
    const Case cases[] = {
        // Check values of "123456789", most significant digit first.
        {Family::CRC32, "123456789", "CBF43926"},
        {Family::CRC32C, "123456789", "E3069283"},
        {Family::CRC64, "123456789", "62EC59E3F1A4F00A"},
        // Empty input.
        {Family::CRC32, "", "00000000"},
        {Family::CRC32C, "", "00000000"},
        {Family::CRC64, "", "0000000000000000"},
        {Family::MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {Family::SHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        // RFC 1321 test suite.
        {Family::MD5, "a", "0CC175B9C0F1B6A831C399E269772661"},
        {Family::MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {Family::MD5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {Family::MD5, "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {Family::MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {Family::MD5, Repeat("1234567890", 8), "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {Family::MD5, std::string(1000000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
        // FIPS 180 / RFC 3174.
        {Family::SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {Family::SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {Family::SHA1, std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {Family::SHA1, Repeat("01234567", 80), "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the message gives
    // the length, not the data, since one input is a million bytes long.
    for (const Case& c : cases)
        EXPECT_EQ(DigestOf(c.family, c.data), c.hex)
            << FamilyName(c.family) << " of " << c.data.size() << " bytes";
}

TEST(Hashers, HmacVectors)
{
    struct Case
    {
        Family family;
        std::string key;
        std::string message;
        const char* hex;
    };
    // Starts at 1, as the RFC's key does, so Counting, which starts at 0, cannot be used here.
    const std::string k25 = [] {
        std::string s;
        for (int i = 1; i <= 25; ++i)
            s.push_back(static_cast<char>(i));
        return s;
    }();
    const std::string big1 = "Test Using Larger Than Block-Size Key - Hash Key First";
    // These 73 bytes exceed one block just as the 80-byte key does, so the hashed key and a
    // message of several blocks are tested together.
    const std::string big2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    // Nine characters give 18 bytes. Repeated 32 times that is 576 bytes, so the second CRC-32
    // case has its key hashed first while the first case uses the key directly.
    const std::string test = Utf16LE(u"Test 1234");
    // The expected values are full-length digests, also for the "Test With Truncation" cases:
    // HMACEnd does not shorten its result.
    const Case cases[] = {
        // RFC 2202.
        {Family::MD5, std::string(16, '\x0b'), "Hi There", "9294727A3638BB1C13F48EF8158BFC9D"},
        {Family::MD5, "Jefe", "what do ya want for nothing?", "750C783E6AB0B503EAA86E310A5DB738"},
        {Family::MD5, std::string(16, '\xaa'), std::string(50, '\xdd'), "56BE34521D144C88DBB8C733F0E8B3F6"},
        {Family::MD5, k25, std::string(50, '\xcd'), "697EAF0ACA3A3AEA3A75164746FFAA79"},
        {Family::MD5, std::string(16, '\x0c'), "Test With Truncation", "56461EF2342EDC00F9BAB995690EFD4C"},
        {Family::MD5, std::string(80, '\xaa'), big1, "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD"},
        {Family::MD5, std::string(80, '\xaa'), big2, "6F630FAD67CDA0EE1FB1F562DB3AA53E"},
        {Family::SHA1, std::string(20, '\x0b'), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
        {Family::SHA1, "Jefe", "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {Family::SHA1, std::string(20, '\xaa'), std::string(50, '\xdd'),
         "125D7342B9AC11CD91A39AF48AA17B4F63F175D3"},
        {Family::SHA1, k25, std::string(50, '\xcd'), "4C9007F4026250C6BC8414F9BF50C86C2D7235DA"},
        {Family::SHA1, std::string(20, '\x0c'), "Test With Truncation",
         "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04"},
        {Family::SHA1, std::string(80, '\xaa'), big1, "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
        {Family::SHA1, std::string(80, '\xaa'), big2, "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91"},
        // CRC-32 inside HMAC uses the little-endian byte form of the register.
        {Family::CRC32, test, test, "3E746BC2"},
        {Family::CRC32, Repeat(test, 32), Repeat(test, 32), "44089EFD"},
        // A 64-byte key is used as it is; a 65-byte key is hashed first.
        {Family::CRC32, Counting(64), "Key size edge", "4F02D2AD"},
        {Family::CRC32, Counting(65), "Key size edge", "E3CAFE55"},
        {Family::MD5, Counting(64), "Key size edge", "CFDBE4173C87235F731B4004E6312834"},
        {Family::MD5, Counting(65), "Key size edge", "9377506F81ECC0AEF8E393715B58D841"},
        {Family::SHA1, Counting(64), "Key size edge", "7DCE1C1D60AD9713C1C1C74120AA3DF35327E552"},
        {Family::SHA1, Counting(65), "Key size edge", "659A47AB4C90C75E913AAAF8ED23DCF7249C1906"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HmacOf(c.family, c.key, c.message), c.hex)
            << FamilyName(c.family) << " key " << c.key.size() << " bytes, message " << c.message.size()
            << " bytes";
}

// Checks the key rule without relying on known answers: a key longer than the block is replaced by
// its digest, so a 65-byte key and its 16-byte MD5 must give the same HMAC.
TEST(Hashers, HmacLongKeyEqualsItsDigestAsKey)
{
    auto md5 = CreateMD5Hasher();
    const std::string key = Counting(65);
    const TMD5Digest keyDigest = md5->CalcRawString(key);
    // The replacement key is the raw digest of 16 bytes. Its hex text would be 32 characters and
    // therefore a different key.
    const std::string digestKey(keyDigest.begin(), keyDigest.end());
    EXPECT_EQ(HmacOf(Family::MD5, key, "m"), HmacOf(Family::MD5, digestKey, "m"));
    // At exactly the block size the key is not hashed.
    const std::string key64 = Counting(64);
    const TMD5Digest d64 = md5->CalcRawString(key64);
    EXPECT_NE(HmacOf(Family::MD5, key64, "m"), HmacOf(Family::MD5, std::string(d64.begin(), d64.end()), "m"));
}

TEST(Hashers, HmacEndWithoutBeginRaises)
{
    auto sha1 = CreateSHA1Hasher();
    EXPECT_THROW(sha1->HMACEnd(), EInvalidOperation);
    sha1->HMACBegin("k", 1);
    // No Update comes between the two calls, which is allowed: the result is the HMAC of an empty
    // message.
    sha1->HMACEnd();
    // The pad block is used up by HMACEnd.
    EXPECT_THROW(sha1->HMACEnd(), EInvalidOperation);
}

// Nine characters are hashed as 18 bytes, so the results differ from those of the same text passed
// to CalcRawString, which takes one byte per character here.
TEST(Hashers, CalcStringHashesUtf16LittleEndian)
{
    auto crc = CreateCRC32Hasher();
    EXPECT_EQ(Hex(crc->CalcString(u"Test 1234")), "1CFB1A9A");
    EXPECT_EQ(Hex(CreateCRC32CHasher()->CalcString(u"Test 1234")), "49828936");
    EXPECT_EQ(Hex(CreateCRC64Hasher()->CalcString(u"Test 1234")), "B340EC491EAAB652");
    EXPECT_EQ(Hex(crc->CalcString(u"")), "00000000");
    // A character outside the BMP is two code units, four bytes.
    const std::u16string pair = u"\U0001F600";
    // U+1F600 is the surrogate pair D83D DE00, so the hashed bytes are 3D D8 00 DE.
    EXPECT_EQ(crc->CalcString(pair), crc->CalcRawString(Utf16LE(pair)));
}

TEST(Hashers, PiecewiseUpdateMatchesOneCall)
{
    const std::string data = Counting(200);
    for (Family f : {Family::CRC32, Family::CRC32C, Family::CRC64, Family::MD5, Family::SHA1}) {
        const std::string whole = DigestOf(f, data);
        // The sizes lie around the full block of 64 bytes and around 55 and 56, where the padding
        // stops fitting into the same block. With pieces of 65 the 200 bytes arrive as 65, 65, 65
        // and 5, so each piece starts at another place within a block.
        for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
            std::string got = WithHasher(f, [&](auto* h) {
                // Update continues whatever state the hasher holds, so a digest built by hand has
                // to begin with Reset.
                h->Reset();
                for (size_t at = 0; at < data.size(); at += piece) {
                    size_t n = std::min(piece, data.size() - at);
                    h->Update(data.data() + at, static_cast<uint32_t>(n));
                    h->Update(data.data(), 0); // a length of 0 changes nothing
                }
                auto first = h->Final();
                // Final must not use up the state: asked again without a Reset, it has to give the
                // same digest.
                EXPECT_EQ(first, h->Final()) << "Final asked twice";
                return Hex(first);
            });
            EXPECT_EQ(got, whole) << FamilyName(f) << " in pieces of " << piece;
        }
    }
}

TEST(Hashers, FinalBufferCopiesLowBytesFirst)
{
    auto crc = CreateCRC32Hasher();
    crc->Reset();
    crc->Update("123456789", 9);
    // The 0xEE filling marks the bytes that FinalBuffer must leave alone; zeros could hide a stray
    // write of zero.
    uint8_t two[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The digest is 0xCBF43926, so its two lowest bytes are 26 and 39. The hex text shows the same
    // number with its highest byte first.
    crc->FinalBuffer(two, 2);
    EXPECT_EQ(two[0], 0x26);
    EXPECT_EQ(two[1], 0x39);
    EXPECT_EQ(two[2], 0xEE);

    // A buffer larger than the digest gets the digest size only.
    uint8_t big[10];
    std::fill(std::begin(big), std::end(big), 0xEE);
    crc->FinalBuffer(big, sizeof big);
    // Four digest bytes, then six bytes of untouched filling: the size passed in is an upper
    // limit, not an amount to be filled.
    const uint8_t expected[10] = {0x26, 0x39, 0xF4, 0xCB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(big), std::end(big), expected));

    auto md5 = CreateMD5Hasher();
    md5->Reset();
    md5->Update("abc", 3);
    uint8_t first[3] = {0, 0, 0xEE};
    // An MD5 digest is a byte array, not a number, so a short buffer gets its leading bytes, 90 01
    // of 90015098...
    md5->FinalBuffer(first, 2);
    EXPECT_EQ(first[0], 0x90);
    EXPECT_EQ(first[1], 0x01);
    EXPECT_EQ(first[2], 0xEE);
}

TEST(Hashers, CRC32CRawRegister)
{
    auto a = CreateCRC32CHasher();
    a->Reset();
    EXPECT_EQ(a->GetState(), 0xFFFFFFFFu);
    a->Update("12345", 5);
    // Holds all that is needed to go on with "6789" in another hasher, because for a CRC the
    // register is the complete state.
    const uint32_t mid = a->GetState();
    auto b = CreateCRC32CHasher();
    // Takes the place of Reset, which would put the register back to all ones and lose the effect
    // of "12345".
    b->SetState(mid);
    b->Update("6789", 4);
    EXPECT_EQ(b->Final(), 0xE3069283u);
    // Final inverts the value it returns but not the register, which stays at 0x1CF96D7C and could
    // take further updates.
    EXPECT_EQ(b->GetState(), ~0xE3069283u) << "the register has no final XOR";
}

// One bit at a time, straight from the polynomials: the reference for the
// eight-byte table steps and the CRC32 instruction.
uint32_t BitwiseCRC32CRegister(uint32_t reg, const uint8_t* p, size_t n)
{
    // This is the reflected form: bytes enter at the low end, the register shifts right, and
    // 0x82F63B78 is the polynomial 0x1EDC6F41 with its bits reversed. The function neither sets
    // the start value nor inverts the result, so it can be compared with the register functions
    // directly.
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? (reg >> 1) ^ 0x82F63B78u : reg >> 1;
    }
    return reg;
}

uint64_t BitwiseCRC64Register(uint64_t reg, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // CRC-64 runs the other way round, highest bit first, so the byte enters at the top and
        // the register shifts left. The cast has to come before the shift: a uint8_t is promoted
        // to int, which cannot be shifted by 56.
        reg ^= uint64_t(p[i]) << 56;
        for (int k = 0; k < 8; ++k)
            reg = (reg >> 63) ? (reg << 1) ^ 0x42F0E1EBA9EA3693ull : reg << 1;
    }
    return reg;
}

TEST(Hashers, WordWiseCRCsMatchTheBitwiseOnesAtEveryOffsetAndLength)
{
    // 300 bytes cover the largest case, offset 7 with length 292, which ends at 299.
    std::vector<uint8_t> data(300);
    uint32_t seed = 12345;
    for (uint8_t& b : data) {
        // Unsigned overflow is defined to wrap, so the bytes are the same in each run and on each
        // platform.
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after a few
        // steps.
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (size_t offset : {0u, 1u, 3u, 7u}) {
        // The lengths lie just below, at and above multiples of 8, so zero, one and several word
        // steps are each combined with a rest of single bytes; length 0 must return the register
        // unchanged.
        for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 255u, 292u}) {
            const uint8_t* p = data.data() + offset;
            const uint32_t crc32c = BitwiseCRC32CRegister(0xFFFFFFFFu, p, length);
            // The general function and the table form are both compared with the bitwise result,
            // so a fault in one of them is not hidden by the other.
            EXPECT_EQ(CRC32CUpdateRegister(0xFFFFFFFFu, p, length), crc32c) << offset << "+" << length;
            EXPECT_EQ(CRC32CUpdateRegisterByTable(0xFFFFFFFFu, p, length), crc32c) << offset << "+" << length;
            const uint64_t crc64 = BitwiseCRC64Register(~0ull, p, length);
            EXPECT_EQ(CRC64UpdateRegister(~0ull, p, length), crc64) << offset << "+" << length;
            EXPECT_EQ(CRC64UpdateRegisterByTable(~0ull, p, length), crc64) << offset << "+" << length;
        }
    }
    // The published check values of "123456789".
    const auto* nine = reinterpret_cast<const uint8_t*>("123456789");
    // The register functions leave out the final XOR, so the caller inverts the result to get the
    // published value.
    EXPECT_EQ(~CRC32CUpdateRegisterByTable(0xFFFFFFFFu, nine, 9), 0xE3069283u);
    EXPECT_EQ(~CRC64UpdateRegister(~0ull, nine, 9), 0x62EC59E3F1A4F00Aull);
}

// Random bytes from a fixed seed, with room for every start alignment 0..15
// in front of them.
struct TAlignedBytes
{
    // Rounding up to a multiple of 16 skips at most 15 bytes and the alignment adds at most 15
    // more, so the 32 extra bytes keep `size` bytes readable from each start At gives.
    explicit TAlignedBytes(size_t size) : storage(size + 32)
    {
        // Mixing in the size gives buffers of different sizes different contents, while each stays
        // the same from run to run.
        uint64_t seed = 0x9E3779B97F4A7C15ull ^ size;
        for (uint8_t& b : storage) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<uint8_t>(seed >> 56);
        }
    }
    // The bytes from a start whose address is `alignment` past a multiple of 16.
    const uint8_t* At(size_t alignment) const
    {
        const auto address = reinterpret_cast<uintptr_t>(storage.data());
        // The outer % 16 handles storage that is already aligned: 16 - 0 would skip 16 bytes
        // needlessly, and 16 % 16 skips none. An address ending in 8 skips 8. The pointer is valid
        // as long as this object lives.
        return storage.data() + (16 - address % 16) % 16 + alignment;
    }
    std::vector<uint8_t> storage;
};

// CRC64UpdateRegister folds whole 16-byte blocks with the carry-less
// multiply where the processor has it (eight blocks side by side from 128
// bytes on); the table form is the reference it must always equal.
TEST(Hashers, CRC64FoldingMatchesTheTablesAtEveryLengthAndAlignment)
{
    const TAlignedBytes small(300);
    // A register other than all ones stands for the state left by earlier updates; folding that
    // worked just from the usual start value would still pass the published vectors.
    for (uint64_t reg : {~0ull, 0ull, 0x0123456789ABCDEFull}) {
        for (size_t alignment = 0; alignment < 16; ++alignment) {
            const uint8_t* p = small.At(alignment);
            // ASSERT stops at the first mismatch. The loops make 3 * 16 * 301 = 14448 comparisons,
            // and a broken fold could otherwise flood the output.
            for (size_t length = 0; length <= 300; ++length)
                ASSERT_EQ(CRC64UpdateRegister(reg, p, length), CRC64UpdateRegisterByTable(reg, p, length))
                    << std::hex << reg << std::dec << " at " << alignment << "+" << length;
        }
    }
    // Large buffers: many rounds of the eight-block loop, then every mix of
    // whole blocks and bytes after the last one.
    for (size_t size : {size_t(4096), size_t(65536 + 127), size_t(1 << 20) + 77}) {
        // 4096 is a whole number of 128-byte rounds. 65536 + 127 leaves seven whole blocks and 15
        // bytes after the last round, and 2^20 + 77 leaves four blocks and 13 bytes.
        const TAlignedBytes big(size);
        for (size_t alignment = 0; alignment < 16; ++alignment) {
            const uint8_t* p = big.At(alignment);
            EXPECT_EQ(CRC64UpdateRegister(~0ull, p, size), CRC64UpdateRegisterByTable(~0ull, p, size))
                << size << " at " << alignment;
        }
    }
}

TEST(Hashers, CRC64InUnevenPiecesMatchesOneCallAndKnownAnswers)
{
    // Known answers computed once with an independent bitwise CRC-64
    // (ECMA-182, init and final XOR all ones) over bytes i * 131 + 7.
    struct TCase
    {
        size_t Size;
        TCRC64Digest Digest;
    };
    const TCase cases[] = {{1000, 0x2CF0AFD4C891352Full}, {4096 + 13, 0x44474472E73A34D7ull}};
    auto crc = CreateCRC64Hasher();
    for (const TCase& c : cases) {
        std::vector<uint8_t> data(c.Size);
        // The sequence starts 07 8A 0D, since 269 is cut to 13. A known answer holds for exactly
        // these bytes, so changing the formula would mean computing both digests again.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 131 + 7);
        EXPECT_EQ(crc->CalcBuffer(data.data(), static_cast<uint32_t>(data.size())), c.Digest) << c.Size;
        // Checks the table form against the known answer too, because it serves as the reference
        // for the folding tests.
        EXPECT_EQ(~CRC64UpdateRegisterByTable(~0ull, data.data(), data.size()), c.Digest) << c.Size;
    }

    const TAlignedBytes big(200000);
    // Starting 3 bytes past a 16-byte boundary keeps the data unaligned for the folding.
    const uint8_t* data = big.At(3);
    const uint32_t size = 200000;
    const TCRC64Digest whole = ~CRC64UpdateRegisterByTable(~0ull, data, size);
    EXPECT_EQ(crc->CalcBuffer(data, size), whole);
    // Pieces below, at and above one block and one eight-block round, so
    // each Update starts the folding afresh from the register left behind.
    const uint32_t pieces[] = {1, 7, 64, 1000, 15, 16, 17, 127, 128, 129, 4099, 300};
    crc->Reset();
    uint32_t at = 0;
    for (size_t i = 0; at < size; ++i) {
        // The twelve sizes add up to 5903 bytes and are used in turn. After 33 rounds and ten more
        // pieces 3697 bytes are left, so the next piece of 4099 is cut to that and the loop ends.
        const uint32_t n = std::min(pieces[i % std::size(pieces)], size - at);
        crc->Update(data + at, n);
        at += n;
    }
    EXPECT_EQ(crc->Final(), whole);
}

TEST(Hashers, CalcStreamRestoresPosition)
{
    const std::string data = "123456789";
    TOwned<TMemoryStream> s = New<TMemoryStream>();
    s->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    auto crc = CreateCRC32Hasher();

    // The chunk is the read size and must not affect the digest. 0 and negative values have to
    // hash the whole stream as well, not stop early or loop.
    for (int32_t chunk : {4096, 1, 2, 3, 9, 0, -5}) {
        // Set again for each chunk, so a position that was not restored in one round cannot spoil
        // the next.
        s->SetPosition(4);
        // With false the digest covers the stream from its start, whatever the current position.
        EXPECT_EQ(crc->CalcStream(s.get(), chunk, false), 0xCBF43926u) << "chunk " << chunk;
        EXPECT_EQ(s->GetPosition(), 4);
        // With true it starts at the current position: after the first four bytes, "56789" is
        // left.
        EXPECT_EQ(crc->CalcStream(s.get(), chunk, true), crc->CalcRawString("56789")) << "chunk " << chunk;
        EXPECT_EQ(s->GetPosition(), 4);
    }

    // From the current position at the end: the digest of no bytes.
    s->SetPosition(9);
    EXPECT_EQ(crc->CalcStream(s.get(), 4096, true), 0u);
    EXPECT_EQ(s->GetPosition(), 9);
    auto md5 = CreateMD5Hasher();
    EXPECT_EQ(Hex(md5->CalcStream(s.get(), 4096, true)), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(s->GetPosition(), 9);
}

TEST(Hashers, CalcStreamReadErrorPassesAfterRestoringPosition)
{
    TOwned<TFailingStream> s = New<TFailingStream>();
    s->WriteBuffer("123456789", 9);
    s->SetPosition(3);
    auto crc = CreateCRC32Hasher();
    // Reading two bytes at a time from the start, the first read takes "12" and the second raises
    // at position 2. The error must reach the caller, yet the position has to be back at 3.
    EXPECT_THROW(crc->CalcStream(s.get(), 2, false), EReadError);
    EXPECT_EQ(s->GetPosition(), 3);
}

TEST(Hashers, HexForms)
{
    EXPECT_EQ(CRC32ToHex(0x0000ABCD), u"0000ABCD");
    EXPECT_EQ(CRC64ToHex(0x62EC59E3F1A4F00Aull), u"62EC59E3F1A4F00A");
    TCRC32Digest crc = 0;
    // Parsing accepts either case, also mixed within one text as below, while the output is upper
    // case.
    EXPECT_TRUE(HexToCRC32(u"cbf43926", crc));
    EXPECT_EQ(crc, 0xCBF43926u);
    TCRC64Digest crc64 = 0;
    EXPECT_TRUE(HexToCRC64(u"62ec59e3F1A4F00A", crc64));
    EXPECT_EQ(crc64, 0x62EC59E3F1A4F00Aull);

    const std::u16string md5Text = u"d41d8cd98f00b204e9800998ecf8427e";
    TMD5Digest md5{};
    EXPECT_TRUE(HexToMD5(md5Text, md5));
    EXPECT_EQ(MD5ToHex(md5), u"D41D8CD98F00B204E9800998ECF8427E");
    // The first two digits become the first byte, so byte-array digests are not reversed on the
    // way.
    EXPECT_EQ(md5[0], 0xD4);

    // Refused texts leave the digest unchanged.
    const TMD5Digest before = md5;
    // Refused are a digit too few, a digit too many, a letter that is not hex, a space in place of
    // a digit, and an empty text.
    for (const std::u16string& bad : {md5Text.substr(0, 31), md5Text + u"0", md5Text.substr(0, 30) + u"7g",
                                      md5Text.substr(0, 30) + u" 7", std::u16string()})
        EXPECT_FALSE(HexToMD5(bad, md5)) << StrToUtf8(bad);
    EXPECT_EQ(md5, before);
    EXPECT_FALSE(HexToCRC32(u"CBF4392", crc));
    // The length of eight is right here, so the sign alone causes the refusal, though common
    // number parsers would accept it.
    EXPECT_FALSE(HexToCRC32(u"+BF43926", crc));

    TSHA1Digest sha1{};
    EXPECT_TRUE(HexToSHA1(u"a9993e364706816aba3e25717850c26c9cd0d89d", sha1));
    EXPECT_EQ(SHA1ToHex(sha1), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
    TSHA256Digest sha256{};
    TSHA512Digest sha512{};
    EXPECT_TRUE(HexToSHA256(std::u16string(64, u'f'), sha256));
    EXPECT_EQ(SHA256ToHex(sha256), std::u16string(64, u'F'));
    EXPECT_FALSE(HexToSHA512(std::u16string(127, u'0'), sha512));
    EXPECT_TRUE(HexToSHA512(std::u16string(128, u'0'), sha512));
}

TEST(Hashers, DigestAndBlockSizes)
{
    EXPECT_EQ(CreateCRC32Hasher()->GetDigestSize(), 4u);
    EXPECT_EQ(CreateCRC32CHasher()->GetDigestSize(), 4u);
    EXPECT_EQ(CreateCRC64Hasher()->GetDigestSize(), 8u);
    EXPECT_EQ(CreateMD5Hasher()->GetDigestSize(), 16u);
    EXPECT_EQ(CreateSHA1Hasher()->GetDigestSize(), 20u);
    EXPECT_EQ(DigestSize<TSHA256Digest>, 32u);
    EXPECT_EQ(DigestSize<TSHA512Digest>, 64u);
    // The value behind the 64 and 65 byte keys in the HMAC tests: up to this size a key is used
    // directly.
    EXPECT_EQ(CreateSHA1Hasher()->GetBlockSize(), 64u);
}

TEST_F(HasherRegistryTest, EveryBuiltInClassPassesItsSelfTest)
{
    EXPECT_TRUE(TestHasherClass(TCRC32BaseHasherClass::Of<TCRC32SoftHasher>()));
    EXPECT_TRUE(TestHasherClass(TCRC32CBaseHasherClass::Of<TCRC32CSoftHasher>()));
    EXPECT_TRUE(TestHasherClass(TCRC64BaseHasherClass::Of<TCRC64SoftHasher>()));
    EXPECT_TRUE(TestHasherClass(TMD5BaseHasherClass::Of<TMD5RtlHasher>()));
    EXPECT_TRUE(TestHasherClass(TSHA1BaseHasherClass::Of<TSHA1SoftHasher>()));
    // SelfTest reports a failure by raising, whereas TestHasherClass answers false and logs it.
    EXPECT_NO_THROW(CreateCRC64Hasher()->SelfTest());
}

TEST_F(HasherRegistryTest, FailingClassIsLoggedAndNotRegistered)
{
    // The logger has to exist before the first registration, or the failure would be missed.
    auto log = New<TCaptureDebug>();
    const auto& logged = log->Logged;
    ClearHasherRegistries();
    RegisterMD5Hasher(TMD5BaseHasherClass::Of<TBrokenMD5Hasher>());
    EXPECT_TRUE(MD5HasherClasses().empty());
    // The registration above and this direct test each log one failure, hence the two lines
    // expected next.
    EXPECT_FALSE(TestHasherClass(TMD5BaseHasherClass::Of<TBrokenMD5Hasher>()));

    // ASSERT, because the following lines index into the vector.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Hasher: Self-test error ref=28BB180AFBAE687A6519753790441059 "
                         "sample=28BB180AFBAE687A6519753790441058");
    // A failing class never reaches the exception report.
    EXPECT_EQ(log->NoReport, (std::vector<bool>{true, true}));

    // The factory then registers the built-in class.
    EXPECT_EQ(CreateMD5Hasher()->ClassName(), "TMD5RtlHasher");
    // A failing class registered later does not replace it.
    RegisterMD5Hasher(TMD5BaseHasherClass::Of<TBrokenMD5Hasher>());
    EXPECT_EQ(CreateMD5Hasher()->ClassName(), "TMD5RtlHasher");
    ASSERT_EQ(MD5HasherClasses().size(), 1u);
    // The third line comes from the second attempt to register the broken class; the factory calls
    // in between log no exception.
    EXPECT_EQ(logged.size(), 3u);
}

TEST_F(HasherRegistryTest, RegisteredClassBecomesCurrent)
{
    ClearHasherRegistries();
    // The built-in class is registered explicitly so that it comes first in the list. The later
    // class is appended, and the factory takes the last one.
    RegisterDefaultMD5Hasher();
    RegisterMD5Hasher(TMD5BaseHasherClass::Of<TCountedMD5Hasher>());
    const auto classes = MD5HasherClasses();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].ClassName(), "TMD5RtlHasher");
    EXPECT_EQ(classes[1].ClassName(), "TCountedMD5Hasher");
    EXPECT_EQ(CreateMD5Hasher()->ClassName(), "TCountedMD5Hasher");
    // The instances made by the registration's self-test and by the factory call above must both
    // be gone.
    EXPECT_EQ(g_liveCounted.load(), 0);
}

TEST_F(HasherRegistryTest, FirstFactoryCallsFromManyThreadsRegisterOnce)
{
    ClearHasherRegistries();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            // Holds each thread until all eight have arrived, so that their first factory calls
            // overlap as far as possible.
            start.arrive_and_wait();
            bool good = CreateSHA1Hasher()->CalcRawString("abc")[0] == 0xA9;
            // `good` stands last on purpose: && stops at a false left side, so putting it first
            // would skip the factory calls after one failure, and with them the race for the other
            // families.
            good = CreateMD5Hasher()->CalcRawString("abc")[0] == 0x90 && good;
            good = CreateCRC32Hasher()->CalcRawString("123456789") == 0xCBF43926u && good;
            good = CreateCRC32CHasher()->CalcRawString("123456789") == 0xE3069283u && good;
            good = CreateCRC64Hasher()->CalcRawString("123456789") == 0x62EC59E3F1A4F00Aull && good;
            if (good)
                ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), kThreads);
    // One entry per family shows that the eight racing threads registered each built-in class
    // once.
    EXPECT_EQ(CRC32HasherClasses().size(), 1u);
    EXPECT_EQ(CRC32CHasherClasses().size(), 1u);
    EXPECT_EQ(CRC64HasherClasses().size(), 1u);
    EXPECT_EQ(MD5HasherClasses().size(), 1u);
    EXPECT_EQ(SHA1HasherClasses().size(), 1u);
}

TEST_F(HasherRegistryTest, ThreadHashersAreCachedPerThreadAndFreed)
{
    ClearHasherRegistries();
    RegisterMD5Hasher(TMD5BaseHasherClass::Of<TCountedMD5Hasher>());
    // Leftover instances from the self-test would falsify the counts taken in the threads.
    ASSERT_EQ(g_liveCounted.load(), 0);

    // Runs in a new thread each time, so the per-thread cache starts empty.
    auto work = [](bool freeAtEnd) {
        TMD5BaseHasher* h = ThreadMD5Hasher();
        // The second call must return the cached object, not a new one.
        EXPECT_EQ(h, ThreadMD5Hasher());
        EXPECT_EQ(h->ClassName(), "TCountedMD5Hasher");
        EXPECT_EQ(Hex(h->CalcRawString("abc")), "900150983CD24FB0D6963F7D28E17F72");
        EXPECT_EQ(Hex(ThreadSHA1Hasher()->CalcRawString("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
        if (freeAtEnd) {
            // Ends the life of h, which must not be used from here on. The global counter drops to
            // 0 because no other thread holds a counted hasher at this time.
            FreeThreadHashers();
            EXPECT_EQ(g_liveCounted.load(), 0);
            // A later use makes a fresh one.
            EXPECT_NE(ThreadMD5Hasher(), nullptr);
            EXPECT_EQ(g_liveCounted.load(), 1);
            FreeThreadHashers();
        }
    };
    std::thread(work, true).join();
    EXPECT_EQ(g_liveCounted.load(), 0);
    // A thread that ends without freeing them does not leak them either.
    std::thread(work, false).join();
    // Read after join, when the thread and the cleanup of its thread-local objects are finished;
    // earlier the counter could still be 1.
    EXPECT_EQ(g_liveCounted.load(), 0);
}
