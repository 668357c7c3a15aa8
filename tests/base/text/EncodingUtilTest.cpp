/*
 * Checks URL escaping and Base64, in both directions, with tables of fixed texts for the edge
 * cases and with round trips over all byte values and many lengths. Malformed input is no error in
 * either decoder: bad escapes stay as they are, and foreign Base64 characters are skipped.
 */
#include "base/text/EncodingUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodingUtilTest, UrlDecodeTakesOnlyWellFormedEscapes)
{
    // In "%%41" the first percent sign has no two hex digits after it and is copied, then "%41"
    // becomes "A". "%00" gives a real NUL, so that expected text needs an explicit length.
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"a%2Fb%zz%4", "a/b%zz%4"},
        {"%G1", "%G1"},
        {"a+b", "a+b"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"%", "%"},
        {"%4", "%4"},
        {"%41", "A"},
        {"%%41", "%A"},
        {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(EncodingUtilTest, UrlEncodeEscapesTheDefaultSet)
{
    EXPECT_EQ(UrlEncode("a b/c~"), "a%20b%2Fc~");
    // Byte 0x7F stays as it is, while 0x80 is the first of the high bytes to be escaped.
    EXPECT_EQ(UrlEncode("\"^|~\x7F"), "\"^|~\x7F");
    EXPECT_EQ(UrlEncode("\x80"), "%80");
    EXPECT_EQ(UrlEncode(" !#$%&'()*+,/:;<=>?@[]"),
              "%20%21%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5D");
    EXPECT_EQ(UrlEncodeChars("abc", MakeCharSet("b")), "a%62c");
    // Even with an empty set the blank is escaped.
    EXPECT_EQ(UrlEncodeChars("a b", TCharSet()), "a%20b");
}

TEST(EncodingUtilTest, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string encoded = UrlEncode(all);
    for (char c : encoded)
        EXPECT_TRUE(c > 32 && static_cast<unsigned char>(c) < 128) << int(c);
    EXPECT_EQ(UrlDecode(encoded), all);
    // Bytes escaped or not, decoding each one alone gives it back.
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(UrlDecode(UrlEncode(one)), one) << b;
    }
}

TEST(EncodingUtilTest, WideFormsGoThroughUtf8)
{
    EXPECT_EQ(UrlEncodeW(u"caf\u00E9 \u20AC"), u"caf%C3%A9%20%E2%82%AC");
    EXPECT_EQ(UrlDecodeW(u"caf%C3%A9%20%E2%82%AC"), u"caf\u00E9 \u20AC");
    // A letter that was never escaped passes through, and a plain plus sign is not turned into a
    // blank.
    EXPECT_EQ(UrlDecodeW(u"\u00E9%2B+"), u"\u00E9++");
}

TEST(EncodingUtilTest, Base64Rfc4648Vectors)
{
    struct Case
    {
        std::string plain, encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
    }
}

TEST(EncodingUtilTest, Base64DecodeSkipsCharactersOutsideTheAlphabet)
{
    // Padding is optional: "YWI" holds 18 bits, which give two bytes with two bits dropped, while
    // the 6 bits of "Y" give none. An equals sign does not end the text, so "YWJj=YWJj" decodes on
    // both sides of it.
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"YW Jj\r\n", "abc"},     {"YWI", "ab"},         {"YQ", "a"},          {"Y", ""},
        {"YWJj=YWJj", "abcabc"},  {"Y-W_J\xC3j", "abc"}, {"=Y=W=J=j=", "abc"}, {"!@#$", ""},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Decode(c.in), c.out) << c.in;
}

TEST(EncodingUtilTest, Base64RoundTripsAllLengths)
{
    std::string data;
    for (int n = 0; n < 70; ++n) {
        std::string encoded = Base64Encode(data);
        // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8.
        EXPECT_EQ(encoded.size(), (data.size() + 2) / 3 * 4);
        EXPECT_EQ(Base64Decode(encoded), data);
        data += static_cast<char>(n * 37 + 11);
    }
}

} // namespace
