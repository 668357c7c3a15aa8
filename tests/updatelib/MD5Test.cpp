/*
 * Checks CMD5 against known digests and against itself. Digest feeds the data in pieces of
 * changing length and returns lower-case hex, which the tests compare with the RFC 1321 suite,
 * with md5sum results at critical lengths, and with the digest of one single Update. A fault in
 * how partial blocks are carried from one Update to the next would therefore show as a wrong
 * digest.
 */
#include "updatelib/MD5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* digest)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < CMD5::DigestSize; ++i) {
        // The high half comes first: 0xD4 gives "d" from 13 and then "4".
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// Feeds the data in uneven pieces (1, 2, 3, ... bytes, then 4097 at a time)
// so that every block boundary is crossed in the middle of an Update.
std::string Digest(const std::vector<uint8_t>& data)
{
    CMD5 md5;
    size_t pos = 0;
    uint32_t piece = 1;
    while (pos < data.size()) {
        // The last piece is cut to what is left. Empty data never enters the loop, so the digest
        // is then taken without any Update.
        uint32_t n = uint32_t(std::min<size_t>(piece, data.size() - pos));
        md5.Update(data.data() + pos, n);
        pos += n;
        // Pieces 1 to 70 cover 2485 bytes. For 10000 bytes there follow 4097 and then the
        // remaining 3418. As 4097 is 64 * 64 + 1, each such piece moves the position within a
        // block by one.
        piece = piece < 70 ? piece + 1 : 4097;
    }
    uint8_t digest[CMD5::DigestSize];
    md5.CalculateDigest(digest);
    return Hex(digest);
}

// The expected digests depend on this exact formula, which starts 3, 69, 134 and repeats after 512
// bytes. Changing it invalidates the table of lengths below.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(((i * 131 + 7) >> 1) & 0xFF);
    return out;
}

TEST(MD5, Rfc1321TestSuite)
{
    struct Case
    {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(Digest(std::vector<uint8_t>(text.begin(), text.end())), c.digest) << '"' << text << '"';
    }
}

// Lengths around the padding boundary (55/56) and the block size (63-65);
// the expected values were taken from md5sum over the same bytes.
TEST(MD5, LengthsAroundBlockBoundariesMatchMd5sum)
{
    struct Case
    {
        size_t length;
        const char* digest;
    } cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},        {55, "3413b3bc205ba63d6c27cc4d9f8e5fe9"},
        {56, "1f32fe5e529ad6f1fdac43fde8d8aaf1"},       {63, "c7842a7d710c768636b73832dcfcb619"},
        {64, "f69a99be6d19c958822b698d34ece20d"},       {65, "17788507d595a21967e257d0c0d233e3"},
        {1u << 20, "77deb1b0a6506eecbd89df7a4572a70c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Digest(Pattern(c.length)), c.digest) << c.length << " bytes";
}

// Guards the helper as well: the digest of a single call must equal that of the uneven pieces.
TEST(MD5, OneUpdateEqualsManyPieces)
{
    auto data = Pattern(10000);
    CMD5 whole;
    whole.Update(data.data(), uint32_t(data.size()));
    uint8_t digest[CMD5::DigestSize];
    whole.CalculateDigest(digest);
    EXPECT_EQ(Hex(digest), Digest(data));
}

} // namespace
