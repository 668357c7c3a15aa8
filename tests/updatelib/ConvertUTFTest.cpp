/*
 * Checks UTF conversion at two levels: whole strings through Utf8ToWidestring and
 * WidestringToUtf8, and the buffer routines beneath, which move the caller's source and target
 * pointers. For those the result code is half of the contract, and the tests also pin where both
 * pointers stop. Where a conversion breaks off, the source is left at the start of the character
 * that was not converted, so a caller can go on from there.
 */
#include "updatelib/ConvertUTF.h"
#include "updatelib/WideText.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes ints so that values above 0x7F can stand in a braced list, where narrowing to char would
// not compile.
std::string U8(const std::vector<int>& bytes)
{
    std::string out;
    for (int b : bytes)
        out += char(b);
    return out;
}

TEST(WideText, ConvertsTextUpToFourByteForms)
{
    // Forms of one to four bytes, then the last value of three bytes, U+FFFF, and the last of all,
    // U+10FFFF.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/\xEF\xBF\xBF\xF4\x8F\xBF\xBF";
    const Widestring wide = U"a\u00E9\u20AC\U0001F600/\uFFFF\U0010FFFF";
    EXPECT_EQ(Utf8ToWidestring(text), wide);
    EXPECT_EQ(WidestringToUtf8(wide), text);
    EXPECT_EQ(Utf8ToWidestring(""), Widestring());
    EXPECT_EQ(WidestringToUtf8(Widestring()), "");
}

TEST(WideText, RoundTripOfEveryScalarValueClass)
{
    Widestring all;
    // Below 0x800, where the one-byte and two-byte forms lie, each value is taken; above it one in
    // 97. Surrogates are left out because the way back from UTF-8 refuses them.
    for (char32_t c = 1; c < 0x110000; c += (c < 0x800 ? 1 : 97)) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        all += c;
    }
    EXPECT_EQ(Utf8ToWidestring(WidestringToUtf8(all)), all);
}

// Conversion stops at the first ill-formed or cut-off sequence and keeps
// what came before it.
TEST(WideText, IllFormedInputKeepsThePrefix)
{
    struct Case
    {
        const char* name;
        std::vector<int> bad;
    } cases[] = {
        {"overlong NUL C0 80", {0xC0, 0x80}},
        {"overlong E0 80 80", {0xE0, 0x80, 0x80}},
        {"encoded surrogate ED A0 80", {0xED, 0xA0, 0x80}},
        {"above U+10FFFF F4 90 80 80", {0xF4, 0x90, 0x80, 0x80}},
        {"F5 lead byte", {0xF5, 0x80, 0x80, 0x80}},
        {"5-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {"6-byte form", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {"lone continuation byte", {0x80}},
        {"cut off by the end", {0xE2, 0x82}},
    };
    for (const auto& c : cases) {
        std::string text = "ab" + U8(c.bad);
        // The tail shows that conversion does not resume after the bad bytes. The cut-off case
        // goes without it, since its sequence has to be the end of the text.
        if (std::string(c.name) != "cut off by the end")
            text += "cd";
        EXPECT_EQ(Utf8ToWidestring(text), U"ab") << c.name;
    }
}

TEST(WideText, ValueAboveUnicodeGivesEmptyText)
{
    // Here the valid "ab" is lost as well, unlike the other direction, which keeps the text before
    // the fault.
    EXPECT_EQ(WidestringToUtf8(Widestring(U"ab") + char32_t(0x110000)), "");
    // Surrogate values are written like other values of the basic plane.
    EXPECT_EQ(WidestringToUtf8(Widestring(1, char32_t(0xD800))), "\xED\xA0\x80");
}

TEST(ConvertUTF, TargetExhaustedSetsSourceBackToTheCharacter)
{
    // The literal is split because a "b" right after \xAC would be read as one more hex digit of
    // the escape.
    const std::string text = "a\xE2\x82\xAC"
                             "b";
    const UTF8* source = reinterpret_cast<const UTF8*>(text.data());
    UTF32 target[1];
    UTF32* out = target;
    // The "a" fills the single place. The three-byte character after it finds no room, so the
    // source ends at offset 1, on its lead byte, and not inside it.
    EXPECT_EQ(ConvertUTF8toUTF32(&source, source + text.size(), &out, target + 1, strictConversion),
              targetExhausted);
    EXPECT_EQ(out - target, 1);
    EXPECT_EQ(target[0], UTF32('a'));
    EXPECT_EQ(reinterpret_cast<const char*>(source), text.data() + 1);

    // A supplementary character needs two UTF-16 units: with room for one it
    // is not started.
    const UTF32 wide[] = {0x1F600};
    const UTF32* wsource = wide;
    UTF16 units[1];
    UTF16* uout = units;
    EXPECT_EQ(ConvertUTF32toUTF16(&wsource, wide + 1, &uout, units + 1, strictConversion), targetExhausted);
    EXPECT_EQ(wsource, wide);
    EXPECT_EQ(uout, units);

    // The pair is U+1F600, which takes four UTF-8 bytes. With room for three nothing is written,
    // and the source goes back to the first unit of the pair, not the second.
    UTF8 bytes[3];
    UTF8* bout = bytes;
    const UTF16 pair[] = {0xD83D, 0xDE00};
    const UTF16* psource = pair;
    EXPECT_EQ(ConvertUTF16toUTF8(&psource, pair + 2, &bout, bytes + 3, strictConversion), targetExhausted);
    EXPECT_EQ(psource, pair);
    EXPECT_EQ(bout, bytes);
}

TEST(ConvertUTF, SourceExhaustedAndIllegal)
{
    // An "x" and three bytes of a four-byte sequence. Valid as far as it goes, it is reported as
    // exhausted rather than illegal, and the source waits on 0xF0 for the rest to arrive.
    const UTF8 cut[] = {'x', 0xF0, 0x9F, 0x98};
    const UTF8* source = cut;
    UTF16 target[8];
    UTF16* out = target;
    EXPECT_EQ(ConvertUTF8toUTF16(&source, cut + 4, &out, target + 8, strictConversion), sourceExhausted);
    EXPECT_EQ(source, cut + 1);
    EXPECT_EQ(out - target, 1);

    const UTF8 bad[] = {'x', 0xC0, 0x80};
    source = bad;
    out = target;
    // Lenient mode does not extend to malformed UTF-8: the overlong form is refused here too.
    EXPECT_EQ(ConvertUTF8toUTF16(&source, bad + 3, &out, target + 8, lenientConversion), sourceIllegal);
    EXPECT_EQ(source, bad + 1);

    // A high surrogate at the very end of UTF-16 input is a cut-off pair.
    const UTF16 high[] = {'y', 0xD800};
    const UTF16* hsource = high;
    UTF32 wide[4];
    UTF32* wout = wide;
    EXPECT_EQ(ConvertUTF16toUTF32(&hsource, high + 2, &wout, wide + 4, strictConversion), sourceExhausted);
    EXPECT_EQ(hsource, high + 1);
}

TEST(ConvertUTF, LenientModeStandsInReplacementCharacter)
{
    // A lone surrogate and a value above U+10FFFF. Lenient mode writes U+FFFD for each and reports
    // success; strict mode stops at the surrogate with just the "a" written.
    const UTF32 wide[] = {'a', 0xDC00, 0x110000, 'b'};
    const UTF32* source = wide;
    UTF16 target[8];
    UTF16* out = target;
    EXPECT_EQ(ConvertUTF32toUTF16(&source, wide + 4, &out, target + 8, lenientConversion), conversionOK);
    ASSERT_EQ(out - target, 4);
    EXPECT_EQ(target[1], 0xFFFD);
    EXPECT_EQ(target[2], 0xFFFD);
    EXPECT_EQ(target[3], UTF16('b'));

    source = wide;
    out = target;
    EXPECT_EQ(ConvertUTF32toUTF16(&source, wide + 4, &out, target + 8, strictConversion), sourceIllegal);
    EXPECT_EQ(source, wide + 1);
    EXPECT_EQ(out - target, 1);
}

TEST(ConvertUTF, ValueAboveUnicodeIsRecordedAndPassed)
{
    // UTF-32 input beyond U+10FFFF is refused without ending the conversion:
    // strict UTF-16 output leaves it out, UTF-8 output stands in U+FFFD.
    const UTF32 wide[] = {'a', 0x110000, 'b'};
    const UTF32* source = wide;
    UTF16 units[8];
    UTF16* uout = units;
    EXPECT_EQ(ConvertUTF32toUTF16(&source, wide + 3, &uout, units + 8, strictConversion), sourceIllegal);
    // The result says illegal although the source was read to its end, so this code alone does not
    // mean that the conversion stopped.
    EXPECT_EQ(source, wide + 3);
    ASSERT_EQ(uout - units, 2);
    EXPECT_EQ(units[1], UTF16('b'));

    source = wide;
    UTF8 bytes[8];
    UTF8* bout = bytes;
    EXPECT_EQ(ConvertUTF32toUTF8(&source, wide + 3, &bout, bytes + 8, strictConversion), sourceIllegal);
    EXPECT_EQ(source, wide + 3);
    // One byte, three for U+FFFD and one more: five bytes in all.
    EXPECT_EQ(std::string(bytes, bout), "a\xEF\xBF\xBD"
                                        "b");

    // A full target still ends the conversion before that value.
    source = wide;
    uout = units;
    EXPECT_EQ(ConvertUTF32toUTF16(&source, wide + 3, &uout, units + 1, strictConversion), targetExhausted);
    EXPECT_EQ(source, wide + 1);
    bout = bytes;
    // The source is not set back: it still stands on 0x110000 from the call above, so this
    // conversion begins with that value and needs three bytes where two are free.
    EXPECT_EQ(ConvertUTF32toUTF8(&source, wide + 3, &bout, bytes + 2, strictConversion), targetExhausted);
    EXPECT_EQ(source, wide + 1);
    EXPECT_EQ(bout, bytes) << "U+FFFD needs three bytes";
}

TEST(ConvertUTF, Utf16RoundTrip)
{
    const std::u16string text = u"Path/\u00E9\u4E2D\U0001F600x";
    // Three bytes a unit are enough: a single unit takes at most three, and a surrogate pair takes
    // four for its two units.
    std::vector<UTF8> bytes(text.size() * 3);
    const auto* source = reinterpret_cast<const UTF16*>(text.data());
    UTF8* out = bytes.data();
    ASSERT_EQ(ConvertUTF16toUTF8(&source, source + text.size(), &out, bytes.data() + bytes.size(),
                                 strictConversion),
              conversionOK);
    EXPECT_EQ(std::string(bytes.data(), out), "Path/\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80x");

    // Exactly as many units as the text has, so the conversion must also succeed when it fills its
    // target to the last place.
    std::vector<UTF16> back(text.size());
    const UTF8* bsource = bytes.data();
    UTF16* bout = back.data();
    ASSERT_EQ(ConvertUTF8toUTF16(&bsource, out, &bout, back.data() + back.size(), strictConversion),
              conversionOK);
    EXPECT_EQ(std::u16string(back.begin(), back.begin() + (bout - back.data())), text);
}

TEST(ConvertUTF, IsLegalUTF8Sequence)
{
    struct Case
    {
        std::vector<UTF8> bytes;
        bool legal;
    } cases[] = {
        {{'a'}, true},
        {{0xC3, 0xA9}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xC0, 0x80}, false},
        {{0xE0, 0x80, 0x80}, false},
        {{0xED, 0xA0, 0x80}, false},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xE2, 0x82}, false}, // cut off by the end
        {{}, false},           // nothing to read
    };
    // The end pointer is passed along, so a sequence whose lead byte promises more than is there
    // is refused without reading past it. In the empty case even the lead byte may not be read.
    for (const auto& c : cases)
        EXPECT_EQ(bool(isLegalUTF8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size())), c.legal)
            << c.bytes.size() << " bytes";
}

} // namespace
