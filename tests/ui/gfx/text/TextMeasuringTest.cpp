// Measuring, fitting and breaking text, and the shaping cache.
#include "tests/ui/gfx/FontTestSupport.h"

#include "base/core/Exceptions.h"
#include "base/text/NumberUtil.h"
#include "base/time/ProcessClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// A stepped time source for the shaping cache's stamps.
int64_t SteppedMs = 0;
TClockReading SteppedClock()
{
    return {double(SteppedMs) / 86400000.0, SteppedMs / 1000};
}

class TextMeasuring : public TFontsFixture
{
protected:
    void SetUp() override
    {
        TFontsFixture::SetUp();
        font_ = Font(u"DejaVu Sans_20");
        ASSERT_TRUE(font_->Usable());
    }

    // The right edge of the character that starts at the byte.
    float RightEdge(const UnicodeString& text, size_t byte)
    {
        const TTextBlobCache* blob = font_->GetTextBlob(text);
        return blob->Positions[byte] + blob->Advances[byte];
    }

    TDrawingFont* font_ = nullptr;
};

const UnicodeString kMathA = u"\U0001D400"; // a surrogate pair, from a fallback face

TEST_F(TextMeasuring, WidthsAndFitEnds)
{
    int32_t fitEnd = -1;
    EXPECT_EQ(font_->MeasureWidth(u"", 100, fitEnd), 0);
    EXPECT_EQ(fitEnd, 0);

    const UnicodeString text = u"Hello";
    const TTextBlobCache* blob = font_->GetTextBlob(text);
    ASSERT_NE(blob, nullptr);
    EXPECT_FALSE(blob->IsRightToLeft());
    EXPECT_EQ(font_->MeasureWidth(text, 1000, fitEnd), int32_t(blob->TextWidth) + 1);
    EXPECT_EQ(fitEnd, 6);
    // Exactly up to the third character.
    const float third = RightEdge(text, 2);
    const int32_t limit = int32_t(std::ceil(third));
    ASSERT_GT(RightEdge(text, 3), float(limit));
    EXPECT_EQ(font_->MeasureWidth(text, limit, fitEnd), int32_t(third) + 1);
    EXPECT_EQ(fitEnd, 4);
    EXPECT_EQ(font_->MeasureWidth(text, 0, fitEnd), 0);
    EXPECT_EQ(fitEnd, 1);
}

TEST_F(TextMeasuring, ASurrogatePairIsNeverSplit)
{
    const UnicodeString text = u"a" + kMathA + u"b";
    const float afterA = RightEdge(text, 0), afterPair = RightEdge(text, 1);
    ASSERT_GT(afterPair, afterA + 2.0f);
    int32_t fitEnd;
    font_->MeasureWidth(text, int32_t(afterA + 1.0f), fitEnd);
    EXPECT_EQ(fitEnd, 2);
    font_->MeasureWidth(text, int32_t(afterPair) + 1, fitEnd);
    EXPECT_EQ(fitEnd, 4); // after both units of the pair

    // Breaking a run of pairs into narrow lines cuts between pairs only.
    const UnicodeString pairs = kMathA + kMathA + kMathA + kMathA + kMathA;
    bool wordSplit;
    TLineCharInds lines;
    font_->BreakLines(pairs, int32_t(afterPair - afterA) * 2 + 1, 1000, fitEnd, wordSplit, true, &lines);
    ASSERT_GE(lines.Count, 2);
    for (int32_t i = 0; i < lines.Count; ++i) {
        EXPECT_EQ(lines.Items[i].FirstChar % 2, 1) << i;
        EXPECT_EQ(lines.Items[i].EndChar % 2, 1) << i;
    }
    EXPECT_TRUE(wordSplit);
    EXPECT_EQ(lines.Items[lines.Count - 1].EndChar, 11);
}

TEST_F(TextMeasuring, RightToLeftTextFitsFromItsLogicalStart)
{
    const UnicodeString hebrew = u"\u05E9\u05DC\u05D5\u05DD"; // four letters
    const TTextBlobCache* blob = font_->GetTextBlob(hebrew);
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->IsRightToLeft());
    int32_t fitEnd;
    EXPECT_EQ(font_->MeasureWidth(hebrew, 1000, fitEnd), int32_t(blob->TextWidth) + 1);
    EXPECT_EQ(fitEnd, 5);
    // Room for the first two letters, counted from the right edge.
    const float two = blob->TextWidth - blob->Positions[2];
    EXPECT_EQ(font_->MeasureWidth(hebrew, int32_t(two) + 1, fitEnd), int32_t(two) + 1);
    EXPECT_EQ(fitEnd, 3);

    const UnicodeString arabic = u"\u0633\u0644\u0627\u0645";
    ASSERT_NE(font_->GetTextBlob(arabic), nullptr);
    EXPECT_TRUE(font_->GetTextBlob(arabic)->IsRightToLeft());
}

struct TBreakCase
{
    const char16_t* Text;
    int32_t MaxWidthTenths; // in tenths of the width of "0", 0: no limit
    std::vector<std::pair<int32_t, int32_t>> Lines;
    bool WordSplit;
};

TEST_F(TextMeasuring, BreakLinesTable)
{
    const float digit = font_->GetTextBlob(u"0")->TextWidth;
    // clang-format off
    const TBreakCase cases[] = {
        {u"A\r\nB",          0,  {{1, 2}, {4, 5}},         false},
        {u"A\nB",            0,  {{1, 4}},                 false},
        {u"A\rB",            0,  {{1, 2}, {3, 4}},         false},
        {u"000 000",         52, {{1, 4}, {5, 8}},         false},
        {u"000   000",       42, {{1, 6}, {7, 10}},        false},
        {u"0000000000",      42, {{1, 5}, {5, 9}, {9, 11}}, true},
        {u"00 0000000000",   42, {{1, 3}, {4, 8}, {8, 12}, {12, 14}}, true},
    };
    // clang-format on
    for (const TBreakCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Text));
        const int32_t maxWidth =
            c.MaxWidthTenths ? int32_t(float(c.MaxWidthTenths) * digit / 10.0f) + 1 : 10000;
        int32_t fitEnd;
        bool wordSplit;
        TLineCharInds lines;
        const TPoint size = font_->BreakLines(c.Text, maxWidth, 10000, fitEnd, wordSplit, false, &lines);
        EXPECT_EQ(size.Y, int32_t(c.Lines.size()));
        ASSERT_EQ(lines.Count, int32_t(c.Lines.size()));
        for (int32_t i = 0; i < lines.Count; ++i) {
            EXPECT_EQ(lines.Items[i].FirstChar, c.Lines[i].first) << i;
            EXPECT_EQ(lines.Items[i].EndChar, c.Lines[i].second) << i;
            EXPECT_LE(lines.Items[i].LineWidth, maxWidth);
        }
        EXPECT_EQ(wordSplit, c.WordSplit);
        EXPECT_EQ(fitEnd, int32_t(std::u16string_view(c.Text).size()) + 1);
    }
}

TEST_F(TextMeasuring, LongSegmentsFitAsTheWholeRestOfTheText)
{
    // Lines of a long paragraph are fitted from prefixes of the rest of the
    // text; the cut and width must be those of the whole rest.
    // Right-to-left words further on leave the fit of the words before
    // them alone; so do they after a stretch of digits and punctuation.
    UnicodeString plain, paired, narrow, bidi, neutral;
    for (int i = 0; i < 12; ++i) {
        plain += u"Wave after wave, AVATAR fjord kerning To Ty; ";
        paired += u"Wave " + kMathA + u" AVATAR fjord To Ty; ";
        bidi += i % 3 == 2 ? u"(\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645) 12 "
                           : u"Wave after wave, AVATAR fjord To Ty; ";
        neutral += i % 4 == 3 ? u"\u05E9\u05DC\u05D5\u05DD, " : u"12:30 - 45.6 (789) [0] 1,234; ";
    }
    // More fits than the first prefix holds.
    for (int i = 0; i < 40; ++i)
        narrow += u"i\u0301i\u0301l\u0301i i\u0301l\u0301i ";
    for (const UnicodeString& text : {plain, paired, narrow, bidi, neutral})
        for (int32_t maxWidth : {37, 150, 400, 1000, 2000}) {
            const int32_t length = int32_t(text.size());
            for (int32_t start = 1; start <= length; start += 23) {
                int32_t next, width, end, fit;
                font_->FitLine(text, start, length + 1, maxWidth, next, width, end);
                const int32_t whole = font_->MeasureWidth(text.substr(size_t(start - 1)), maxWidth, fit);
                ASSERT_EQ(width, whole) << maxWidth << " from " << start;
                ASSERT_EQ(end, fit <= length - start + 1 ? start + fit - 1 : length + 1)
                    << maxWidth << " from " << start;
            }
        }
}

// Paragraphs whose lines start after words of another script, with
// punctuation, digits and quotes, after kerned pairs, inside long words,
// after several spaces and line feeds, with marks, a fallback face and
// right-to-left words.
const UnicodeString kMixedParagraphs[] = {
    u"Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox jumps over the lazy "
    u"dog. Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.",
    u"«Привет», — сказал он (Hello) AVATAR To Ty; 2024 год: «Ёлка» [Tree] 12:30 — ок. \u201CQuoted\u201D "
    u"\u2018single\u2019 \u2026 \u2026Wave Ta Yo «Ту» (Г-н) P.S. 100 % $5 €7 слово (Latin) word (слово).",
    u"Сверхдлинноесловобезпробелов AVAVAVAVAVAVAVAVAVAVAVAVAVAV   short\nline   after  LF  Юлия\r\n"
    u"second hard line  with   gaps\rthird\r\r  fourth  ",
    u"i\u0301 кра\u0301сный " + kMathA +
        u" math \u05E9\u05DC\u05D5\u05DD world мир fjord Wave To. "
        u"Then plain words again, long enough to wrap a few times at every width.",
};

// The lines of BreakLines, and those of BreakWords called line by line,
// which shapes the rest of the text from each line's start.
struct TBrokenLines
{
    std::vector<TLineCharIndsRec> Lines;
    int32_t FitEnd = 0;
    bool WordSplit = false;
};

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\r' || c == u'\n';
}

// Whether the line from first to before end (1-based) ends inside a word:
// word characters on both sides of its end.
bool EndsInsideAWord(std::u16string_view text, int32_t first, int32_t end)
{
    if (end < 1 || end > int32_t(text.size()) || IsBlank(text[size_t(end - 1)]))
        return false;
    return end <= first || !IsBlank(text[size_t(end - 2)]);
}

TBrokenLines BreakAll(TDrawingFont* font, const UnicodeString& text, int32_t maxWidth)
{
    TBrokenLines result;
    TLineCharInds lines;
    font->BreakLines(text, maxWidth, 100000, result.FitEnd, result.WordSplit, true, &lines);
    result.Lines.assign(lines.Items.begin(), lines.Items.begin() + lines.Count);
    return result;
}

TBrokenLines BreakLineByLine(TDrawingFont* font, const UnicodeString& text, int32_t maxWidth)
{
    TBrokenLines result;
    const int32_t length = int32_t(text.size());
    int32_t pos = 1;
    while (pos <= length) {
        const int32_t start = pos;
        int32_t lineEnd = 0;
        const int32_t width = font->BreakWords(text, maxWidth, pos, length + 1, lineEnd);
        if (EndsInsideAWord(text, start, lineEnd))
            result.WordSplit = true;
        if (pos == start)
            break;
        result.Lines.push_back({start, lineEnd, width});
    }
    result.FitEnd = pos;
    return result;
}

// Expects the lines of BreakLines and those of BreakWords line by line to
// be the same (the first that differs is reported).
void ExpectSameLines(const TBrokenLines& once, const TBrokenLines& each)
{
    ASSERT_EQ(once.Lines.size(), each.Lines.size());
    for (size_t i = 0; i < once.Lines.size(); ++i) {
        const TLineCharIndsRec &a = once.Lines[i], &b = each.Lines[i];
        ASSERT_TRUE(a.FirstChar == b.FirstChar && a.EndChar == b.EndChar && a.LineWidth == b.LineWidth)
            << "line " << i << ": " << a.FirstChar << ".." << a.EndChar << " (" << a.LineWidth << " px) vs "
            << b.FirstChar << ".." << b.EndChar << " (" << b.LineWidth << " px)";
    }
    EXPECT_EQ(once.FitEnd, each.FitEnd);
    EXPECT_EQ(once.WordSplit, each.WordSplit);
}

TEST_F(TextMeasuring, ParagraphsBreakAsWhenEachLineIsShapedFromItsStart)
{
    for (const UnicodeString& text : kMixedParagraphs)
        for (int32_t maxWidth = 23; maxWidth <= 420; maxWidth += 13) {
            SCOPED_TRACE(StrToUtf8(text.substr(0, 20)) + " at " + std::to_string(maxWidth));
            const TBrokenLines once = BreakAll(font_, text, maxWidth);
            ExpectSameLines(once, BreakLineByLine(font_, text, maxWidth));
        }
}

// Long texts of right-to-left, mixed and other scripts, for lines fitted
// from prefixes of the rest of their hard line.
UnicodeString PrefixRoadText(int32_t kind)
{
    switch (kind) {
    case 0: // Latin words holding a Hebrew word now and then, some at a line's start
        return PickedWords({u"Wave after wave, AVATAR fjord To Ty; ", u"\u05E9\u05DC\u05D5\u05DD ",
                            u"the quick brown fox ", u"12:30 jumps over ", u"(\u05E9\u05DC\u05D5\u05DD) "},
                           700);
    case 1: // Arabic and Hebrew with digits, brackets closed and left open
        return PickedWords({u"(\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645) 12 ", u"word [x ",
                            u"\u0633\u0644\u0627\u0645 \u0661\u0662\u0663 ",
                            u"{a (b) \u05E9\u05DC\u05D5\u05DD} ", u"( \u05D0\u05D1 ", u"plain words ",
                            u"\u05E9\u05DC\u05D5\u05DD, 45.6 fjord "},
                           700);
    case 2: // right to left only
        return PickedWords({u"\u05E9\u05DC\u05D5\u05DD ", u"\u05E2\u05D5\u05DC\u05DD, ", u"12 ",
                            u"\u0633\u0644\u0627\u0645 "},
                           500);
    case 3: // Greek only, with digits and punctuation
        return PickedWords({u"\u0397 ", u"\u03B3\u03C1\u03AE\u03B3\u03BF\u03C1\u03B7 ",
                            u"\u03BA\u03B1\u03C6\u03AD ", u"\u03B1\u03BB\u03B5\u03C0\u03BF\u03CD, ",
                            u"12:30 - 45.6 ", u"(\u03A9\u03C9) "},
                           700);
    case 4: // digits and punctuation; a Hebrew word, then a Greek one, far on
        return PickedWords({u"12:30 - 45.6 (789) [0] 1,234; "}, 400) + u"\u05E9\u05DC\u05D5\u05DD " +
               PickedWords({u"1,234 \u2014 \u201C5\u201D; "}, 300) + u"\u03B1\u03BB\u03B5\u03C0\u03BF\u03CD";
    case 5: // kana, ideographs and Hangul with brackets; Devanagari and Latin
        return PickedWords({u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 ",
                            u"\u300C\u5F15\u7528\u300D ", u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5 ",
                            u"\u0928\u092E\u0938\u094D\u0924\u0947 ",
                            u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F ", u"word "},
                           700);
    case 7: // right to left only, in hard lines ending with digits, percents, brackets and stops
        return PickedWords({u"\u05E9\u05DC\u05D5\u05DD ", u"\u05E2\u05D5\u05DC\u05DD, ", u"50% ",
                            u"(\u0633\u0644\u0627\u0645) ", u"\u0661\u0662\u0663 ", u"\u05D0\u05D1. \r\n",
                            u"\u05D2\u05D3 12!\r", u"\u05D4\u05D5 (\u05D6 \r", u"\u05D0\u05B8\u05D1 - "},
                           900) +
               u"\u05E9\u05DC\u05D5\u05DD.  ";
    case 8: // right-to-left words ending with left-to-right ones, short and long
        return PickedWords({u"\u05E9\u05DC\u05D5\u05DD ", u"\u05E2\u05D5\u05DC\u05DD, ",
                            u"\u0633\u0644\u0627\u0645 "},
                           300) +
               u"- the end.\r\n" +
               PickedWords({u"\u05E9\u05DC\u05D5\u05DD ", u"\u05E2\u05D5\u05DC\u05DD, ", u"12 "}, 300) +
               u"(x) \u05D0\u05D1 abc 12\r" + PickedWords({u"\u05E9\u05DC\u05D5\u05DD "}, 200) +
               PickedWords({u"quick brown fox ", u"\u05D0\u05D1 "}, 300);
    default: // hard lines, an embedding and an isolate, marks and a fallback face
        return PickedWords({u"Wave \u05E9\u05DC\u05D5\u05DD \r\n", u"\u202B\u05D0 abc\u202C ",
                            u"\u2067x\u2069 ", u"i\u0301l\u0301i ", kMathA + u" ", u"quick brown fox ",
                            u"\r"},
                           700);
    }
}

// What a line from start measures on the whole rest of its hard line: the
// width, the index after its last character and the next line's start, as
// TDrawingFont::FitLine answers.
std::array<int32_t, 3> FitOnTheWholeHardLine(TDrawingFont* font, std::u16string_view text, int32_t start,
                                             int32_t maxWidth)
{
    const size_t cr = text.find(u'\r', size_t(start - 1));
    const int32_t stop = int32_t(text.size()) + 1;
    int32_t end = cr == std::u16string_view::npos ? stop : int32_t(cr) + 1;
    int32_t next = end == stop ? stop : end + 1;
    if (next < stop && text[size_t(next - 1)] == u'\n')
        ++next;
    if (end <= start)
        return {0, end, next};
    int32_t fit;
    const int32_t width =
        font->MeasureWidth(UnicodeString(text.substr(size_t(start - 1), size_t(end - start))), maxWidth, fit);
    if (fit > 0 && fit <= end - start)
        next = end = start + fit - 1;
    return {width, end, next};
}

TEST_F(TextMeasuring, LinesFitFromPrefixesAsFromTheWholeHardLine)
{
    // From every few characters at many widths, the line FitLine fits (with
    // and without a scan kept from line to line) and the row MeasurePrefix
    // measures are those of the whole rest of the hard line.
    for (int32_t kind = 0; kind <= 8; ++kind) {
        const UnicodeString text = PrefixRoadText(kind);
        const std::u16string_view view(text);
        const int32_t length = int32_t(text.size());
        for (const int32_t maxWidth : {23, 61, 150, 301, 420, 1000}) {
            SCOPED_TRACE("text " + std::to_string(kind) + " at " + std::to_string(maxWidth));
            TPrefixScan lineScan, rowScan;
            for (int32_t start = 1; start <= length; start += 5) {
                if (IsLowSurrogate(text[size_t(start - 1)]))
                    continue;
                const std::array<int32_t, 3> whole = FitOnTheWholeHardLine(font_, view, start, maxWidth);
                for (TPrefixScan* scan : {static_cast<TPrefixScan*>(nullptr), &lineScan}) {
                    std::array<int32_t, 3> fitted{};
                    font_->FitLine(text, start, length + 1, maxWidth, fitted[2], fitted[0], fitted[1], scan);
                    ASSERT_EQ(fitted, whole) << "from " << start << (scan ? " with a scan" : "");
                }
                const std::u16string_view rest = view.substr(size_t(start - 1));
                int32_t width = 0, fit = 0, wholeFit = 0;
                if (font_->MeasurePrefix(rest, maxWidth, width, fit, &rowScan)) {
                    ASSERT_EQ(width, font_->MeasureWidth(UnicodeString(rest), maxWidth, wholeFit)) << start;
                    ASSERT_EQ(fit, wholeFit) << start;
                }
            }
            ExpectSameLines(BreakAll(font_, text, maxWidth), BreakLineByLine(font_, text, maxWidth));
        }
    }
}

TEST_F(TextMeasuring, LongLinesOfRightToLeftWordsAreShapedAFewTimesOver)
{
    // Lines holding or made of Hebrew and Arabic words are fitted from a
    // few lines' worth of the text, not from the whole rest of it. (Among
    // left-to-right words each is bound to the word before it by a no-break
    // space, so that no line starts with one: such a line is measured from
    // its right edge, which the whole rest places. Among right-to-left
    // words, lines start with letters: one that starts with a digit or a
    // bracket is measured on the whole rest. Lines that start with bare
    // Hebrew words before a long run of English words are told to fit
    // nothing so from a prefix of that run, and fit their own text, even
    // inside one very long word.)
    const UnicodeString english =
        PickedWords({u"the quick brown fox ", u"jumps over ", u"lazy dogs, ", u"To AVATAR. "}, 20000);
    const UnicodeString texts[] = {
        PickedWords({u"\u05E9\u05DC\u05D5\u05DD ", u"\u05E2\u05D5\u05DC\u05DD ", u"\u05D0\u05D1 "}, 400) +
            english,
        PickedWords({u"\u05E9\u05DC\u05D5\u05DD", u"\u05D0\u05D1"}, 3000) + u" " + english,
        PickedWords({u"the quick brown fox ", u"jumps over ", u"fox\u00A0\u05E9\u05DC\u05D5\u05DD ",
                     u"lazy dogs, ", u"over\u00A0(\u0633\u0644\u0627\u0645) ", u"To AVATAR. "},
                    20000),
        PickedWords({u"\u05E9\u05DC\u05D5\u05DD ", u"\u05E2\u05D5\u05DC\u05DD, ", u"\u05D0\u05D1 - ",
                     u"\u0633\u0644\u0627\u0645 \u05D2\u05D3! "},
                    20000) +
            u"\u05E9\u05DC\u05D5\u05DD. ",
    };
    for (const UnicodeString& text : texts)
        for (const int32_t maxWidth : {150, 301}) {
            TLineCharInds lines;
            int32_t fitEnd;
            bool wordSplit;
            size_t units = 0;
            for (const UnicodeString& shaped : TextsShapedDuring(font_, [&] {
                     font_->BreakLines(text, maxWidth, 1 << 29, fitEnd, wordSplit, false, &lines);
                 }))
                units += shaped.size();
            EXPECT_LT(units, text.size() * 8) << maxWidth;
            EXPECT_EQ(fitEnd, int32_t(text.size()) + 1) << maxWidth;
            EXPECT_GT(lines.Count, int32_t(text.size()) * 10 / maxWidth) << maxWidth;
        }
}

struct TMixedBreakCase
{
    int32_t Paragraph; // of kMixedParagraphs
    int32_t MaxWidth;
    std::vector<TLineCharIndsRec> Lines;
};

TEST_F(TextMeasuring, MixedParagraphBreaksTable)
{
    // The lines as each line's own shaping broke them (DejaVu Sans 20 px).
    // clang-format off
    const TMixedBreakCase cases[] = {
        {0, 150, {{1, 9, 108}, {10, 18, 98}, {19, 25, 75}, {26, 38, 146}, {38, 47, 101}, {48, 58, 120},
                  {59, 68, 98}, {69, 78, 99}, {79, 89, 112}, {90, 104, 137}, {104, 111, 96}, {112, 123, 140},
                  {123, 132, 121}, {133, 141, 99}, {142, 154, 150}, {154, 160, 73}, {161, 168, 93},
                  {169, 178, 106}, {179, 189, 113}}},
        {0, 300, {{1, 26, 299}, {26, 47, 246}, {48, 75, 298}, {75, 104, 292}, {104, 127, 287}, {127, 146, 236},
                  {147, 168, 267}, {169, 189, 226}}},
        {1, 150, {{1, 13, 141}, {13, 22, 103}, {23, 37, 148}, {38, 49, 113}, {50, 61, 124}, {62, 76, 148},
                  {77, 89, 132}, {90, 100, 99}, {101, 112, 131}, {113, 128, 144}, {129, 140, 128},
                  {141, 155, 138}, {155, 168, 138}}},
        {1, 300, {{1, 22, 243}, {23, 49, 267}, {50, 76, 278}, {77, 100, 236}, {101, 128, 281}, {129, 154, 265},
                  {155, 168, 138}}},
        {2, 150, {{1, 12, 141}, {12, 24, 146}, {24, 29, 62}, {30, 41, 138}, {41, 52, 138}, {52, 67, 147},
                  {67, 84, 145}, {85, 89, 60}, {91, 102, 124}, {103, 113, 92}, {116, 120, 49}, {121, 126, 47},
                  {127, 127, 0}, {130, 138, 74}}},
        {2, 300, {{1, 25, 299}, {25, 29, 50}, {30, 54, 300}, {54, 83, 260}, {85, 89, 60}, {91, 120, 288},
                  {121, 126, 47}, {127, 127, 0}, {130, 138, 74}}},
    };
    // clang-format on
    for (const TMixedBreakCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Paragraph) + " at " + std::to_string(c.MaxWidth));
        const TBrokenLines broken = BreakAll(font_, kMixedParagraphs[c.Paragraph], c.MaxWidth);
        ASSERT_EQ(broken.Lines.size(), c.Lines.size());
        for (size_t i = 0; i < c.Lines.size(); ++i) {
            EXPECT_EQ(broken.Lines[i].FirstChar, c.Lines[i].FirstChar) << i;
            EXPECT_EQ(broken.Lines[i].EndChar, c.Lines[i].EndChar) << i;
            EXPECT_EQ(broken.Lines[i].LineWidth, c.Lines[i].LineWidth) << i;
        }
    }
}

// Three hard lines; at 220 px the second one's first line fits exactly up
// to the space after "сельского".
const UnicodeString kHardLines =
    u"Широкая электрификация южных губерний даст мощный толчок the quick brown fox "
    u"jumps over the lazy dog\r\nподъёму сельского хозяйства, jumps over the lazy "
    u"dog and the quick brown fox\rлиния";

// The words of a text, split at spaces and line breaks.
std::vector<UnicodeString> WordsOf(std::u16string_view text)
{
    std::vector<UnicodeString> words;
    size_t k = 0;
    while (k < text.size()) {
        if (IsBlank(text[k])) {
            ++k;
            continue;
        }
        const size_t first = k;
        while (k < text.size() && !IsBlank(text[k]))
            ++k;
        words.emplace_back(text.substr(first, k - first));
    }
    return words;
}

struct TExactFitCase
{
    UnicodeString Text;
    // A line ending with a space that fits exactly; the width is the
    // line's own when MaxWidth is 0.
    UnicodeString Line;
    int32_t MaxWidth;
};

TEST_F(TextMeasuring, ALineThatFitsUpToASpaceEndsBeforeTheNextWord)
{
    // clang-format off
    const TExactFitCase cases[] = {
        {kHardLines,                                   u"подъёму сельского ",  220},
        {kMixedParagraphs[0],                          u"Съешь же ещё этих ",  220},
        {u"Съешь же ещё этих мягких французских булок", u"Съешь же ещё ",       0},
        {u"AVATAR To Ty; Wave after wave fjord Wave",   u"AVATAR To ",          0},
        {u"two  spaces  between  words  and  more",     u"two  spaces  ",       0},
        {u"one\r\nline after a break\rand another one", u"line after ",        0},
        // Right-to-left words: broken line by line.
        {u"Hello world again and again \u05E9\u05DC\u05D5\u05DD and more", u"Hello world ", 0},
    };
    // clang-format on
    for (const TExactFitCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Line));
        int32_t fit;
        const int32_t maxWidth = c.MaxWidth ? c.MaxWidth : font_->MeasureWidth(c.Line, 100000, fit);
        const std::u16string_view text(c.Text);
        const int32_t length = int32_t(text.size());
        const TBrokenLines once = BreakAll(font_, c.Text, maxWidth);
        std::vector<UnicodeString> words;
        bool found = false;
        for (size_t i = 0; i < once.Lines.size(); ++i) {
            const TLineCharIndsRec& line = once.Lines[i];
            const std::u16string_view own =
                text.substr(size_t(line.FirstChar - 1), size_t(line.EndChar - line.FirstChar));
            for (UnicodeString& word : WordsOf(own))
                words.push_back(std::move(word));
            // Every line ends between words.
            EXPECT_FALSE(EndsInsideAWord(text, line.FirstChar, line.EndChar)) << i;
            EXPECT_LE(line.LineWidth, maxWidth) << i;
            if (own == c.Line) {
                found = true;
                EXPECT_FALSE(IsBlank(text[size_t(line.EndChar - 1)]));
                EXPECT_LT(line.EndChar, length);
                if (i + 1 < once.Lines.size()) {
                    EXPECT_EQ(once.Lines[i + 1].FirstChar, line.EndChar);
                }
            }
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(words, WordsOf(text)); // all words, none cut
        EXPECT_FALSE(once.WordSplit);
        EXPECT_EQ(once.FitEnd, length + 1);

        const TBrokenLines each = BreakLineByLine(font_, c.Text, maxWidth);
        ASSERT_EQ(once.Lines.size(), each.Lines.size());
        for (size_t i = 0; i < once.Lines.size(); ++i) {
            EXPECT_EQ(once.Lines[i].FirstChar, each.Lines[i].FirstChar) << i;
            EXPECT_EQ(once.Lines[i].EndChar, each.Lines[i].EndChar) << i;
            EXPECT_EQ(once.Lines[i].LineWidth, each.Lines[i].LineWidth) << i;
        }
        EXPECT_FALSE(each.WordSplit);
    }

    // A word cut where a line is full is still reported.
    int32_t fit;
    bool wordSplit;
    const int32_t narrow = font_->MeasureWidth(u"сельск", 100000, fit);
    font_->BreakLines(u"сельского хозяйства", narrow, 100000, fit, wordSplit, false, nullptr);
    EXPECT_TRUE(wordSplit);
}

TEST_F(TextMeasuring, LinesStartingRightToLeftBeforeLongLeftToRightTextFitTheirOwnText)
{
    // A line that starts with a right-to-left word, a number in Arabic
    // digits or a quoted Arabic word, in a hard line that goes on left to
    // right for longer than the width, fits what its own text fits: every
    // unit lands on a line, and each line is as wide as its text measured
    // on its own and no wider than the width (but for one too-wide word).
    UnicodeString english;
    for (int i = 0; i < 40; ++i)
        english += u"quick brown fox ";
    const UnicodeString shalom = u"\u05E9\u05DC\u05D5\u05DD ", salam = u"\u0633\u0644\u0627\u0645";
    const UnicodeString texts[] = {
        shalom + english,
        shalom + u"\u05E2\u05D5\u05DC\u05DD, " + english,
        u"\u0661\u0662\u0663 " + english,
        salam + u" \u0661\u0662\u0663 " + english,
        u"\u00AB" + salam + u"\u00BB " + english,
        PickedWords({shalom, u"\u05E2\u05D5\u05DC\u05DD, ", salam + u" "}, 300) + english,
        shalom + english.substr(0, 200) + u"\r\n" + salam + u" " + english.substr(0, 200) + u"\r" + shalom +
            u"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9\u05DB\u05DC " + english,
    };
    for (const UnicodeString& text : texts)
        for (const int32_t maxWidth : {40, 61, 150, 301}) {
            SCOPED_TRACE(StrToUtf8(text.substr(0, 12)) + " at " + std::to_string(maxWidth));
            const std::u16string_view view(text);
            const TBrokenLines once = BreakAll(font_, text, maxWidth);
            ASSERT_EQ(once.FitEnd, int32_t(text.size()) + 1);
            ASSERT_FALSE(once.Lines.empty());
            int32_t covered = 1;
            for (size_t i = 0; i < once.Lines.size(); ++i) {
                const TLineCharIndsRec& line = once.Lines[i];
                // Only blanks between a line's end and the next line's start.
                ASSERT_GE(line.FirstChar, covered) << i;
                for (int32_t k = covered; k < line.FirstChar; ++k)
                    ASSERT_TRUE(IsBlank(view[size_t(k - 1)])) << i << " skips " << k;
                covered = line.EndChar;
                const UnicodeString own(
                    view.substr(size_t(line.FirstChar - 1), size_t(line.EndChar - line.FirstChar)));
                // A word cut after a left-to-right quote is measured up to
                // its last character's right edge, left of the Arabic run.
                int32_t fit;
                if (own[0] != u'\u00AB' || !EndsInsideAWord(view, line.FirstChar, line.EndChar)) {
                    EXPECT_EQ(line.LineWidth, font_->MeasureWidth(own, 100000, fit))
                        << i << ": " << StrToUtf8(own);
                }
                if (WordsOf(own).size() > 1) {
                    EXPECT_LE(line.LineWidth, maxWidth) << i;
                }
            }
            for (int32_t k = covered; k <= int32_t(text.size()); ++k)
                ASSERT_TRUE(IsBlank(view[size_t(k - 1)])) << "the end skips " << k;
            ExpectSameLines(once, BreakLineByLine(font_, text, maxWidth));
        }
}

TEST_F(TextMeasuring, EachHardLineOfPlainWordsIsShapedOnce)
{
    const UnicodeString& text = kHardLines;
    font_->BlobCaches()->FreeAll();
    TLineCharInds lines;
    int32_t fitEnd;
    bool wordSplit;
    font_->BreakLines(text, 220, 100000, fitEnd, wordSplit, true, &lines);
    EXPECT_GE(lines.Count, 9);

    EXPECT_EQ(font_->BlobCaches()->Count(), 3);
    EXPECT_EQ(fitEnd, int32_t(text.size()) + 1);
}

TEST_F(TextMeasuring, AHardLineTooLongForExactPositionsBreaksAsLineByLine)
{
    // Broken across the ends of the stretches it is shaped in; lines after
    // a change of script, inside words longer than a line and after runs of
    // spaces; near the end quotes and dashes (which the rest of the text is
    // shaped for when a line's prefix holds them); a short hard line after
    // a CR LF; lines longer than any stretch.
    const UnicodeString text =
        PickedWords({u"Wave after wave, AVATAR fjord To Ty; ",
                     u"Съешь же ещё этих мягких французских булок, ", u"12:30 - 45.6 (789) [0] 1,234; ",
                     u"Сверхдлинноесловобезпробелов and ", u"two  spaces   three    four ",
                     u"Antidisestablishmentarianism. "},
                    25000) +
        u"«Ёлка» — \u201CQuoted\u201D and plain words to end it\r\nshort second line";
    int32_t fit;
    ASSERT_GT(font_->MeasureWidth(text, 1 << 30, fit), 2 * 131072);
    for (const int32_t maxWidth : {37, 150, 301, 420, 200000}) {
        SCOPED_TRACE(maxWidth);
        TBrokenLines once;
        TLineCharInds lines;
        font_->BreakLines(text, maxWidth, 1 << 29, once.FitEnd, once.WordSplit, true, &lines);
        once.Lines.assign(lines.Items.begin(), lines.Items.begin() + lines.Count);
        ExpectSameLines(once, BreakLineByLine(font_, text, maxWidth));
    }
}

TEST_F(TextMeasuring, ALongHardLineOfPlainWordsIsShapedAboutOnce)
{
    // Stretches of a few thousand units, each shaped once; the next starts
    // at the line that runs past the last.
    const UnicodeString text = PickedWords({u"the ", u"quick ", u"brown ", u"fox ", u"jumps ", u"over ",
                                            u"lazy ", u"dogs, ", u"To ", u"AVATAR. "},
                                           40000);
    for (const int32_t maxWidth : {150, 301, 420}) {
        TLineCharInds lines;
        int32_t fitEnd;
        bool wordSplit;
        size_t shaped = 0;
        for (const UnicodeString& stretch : TextsShapedDuring(font_, [&] {
                 font_->BreakLines(text, maxWidth, 1 << 29, fitEnd, wordSplit, false, &lines);
             }))
            shaped += stretch.size();
        EXPECT_LT(shaped, text.size() * 21 / 20) << maxWidth;
        EXPECT_EQ(fitEnd, int32_t(text.size()) + 1) << maxWidth;
        EXPECT_GT(lines.Count, int32_t(text.size()) * 10 / maxWidth) << maxWidth;
    }
}

TEST_F(TextMeasuring, HeightsAndTheFirstLineAlwaysTaken)
{
    const UnicodeString text = u"one\rtwo\rthree";
    int32_t fitEnd;
    bool wordSplit;
    TPoint size = font_->BreakLines(text, 1000, 1, fitEnd, wordSplit, true, nullptr);
    EXPECT_EQ(size.Y, font_->TextHeight());
    EXPECT_EQ(fitEnd, 5); // the second line did not fit
    const int32_t twoLines = font_->LineHeight() + font_->TextHeight();
    size = font_->BreakLines(text, 1000, twoLines, fitEnd, wordSplit, true, nullptr);
    EXPECT_EQ(size.Y, twoLines);
    EXPECT_EQ(fitEnd, 9);
    size = font_->BreakLines(u"", 1000, 1000, fitEnd, wordSplit, true, nullptr);
    EXPECT_EQ(size, (TPoint{0, font_->TextHeight()}));
    EXPECT_EQ(fitEnd, 1);
    EXPECT_EQ(font_->BreakLines(u"", 1000, 1000, fitEnd, wordSplit, false, nullptr).Y, 1);
}

TEST_F(TextMeasuring, MeasureAnyAndTextRects)
{
    int32_t fitEnd;
    EXPECT_THROW(MeasureAny(nullptr, u"x", fitEnd, 0, 10, 10), Exception);
    try {
        MeasureAny(nullptr, u"x", fitEnd, 0, 10, 10);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "MeasureAny() is called for NIL TDrawingFont");
    }
    const TTextDrawFormat single = TextDrawBit(tdfSingleLine);
    const TTextDrawFormat ellipsis = single | TextDrawBit(tdfEndEllipsis);
    const UnicodeString text = u"Hello world";
    const int32_t full = font_->MeasureWidth(text, 10000, fitEnd);
    EXPECT_EQ(MeasureAny(font_, text, fitEnd, ellipsis, 10000, 5), (TPoint{full, font_->TextHeight()}));
    // Cut: the fitting prefix and the ellipsis within the width.
    const TPoint cut = MeasureAny(font_, text, fitEnd, ellipsis, full / 2, 5);
    EXPECT_LE(cut.X, full / 2 + 1);
    EXPECT_GT(cut.X, font_->GetEllipsisWidth());
    EXPECT_LT(fitEnd, 12);
    // Nothing to cut in an empty text: no ellipsis either.
    EXPECT_EQ(MeasureAny(font_, u"", fitEnd, ellipsis, 100, 5).X, 0);

    const TRect rect{10, 20, 10 + full + 40, 20 + 100};
    const int32_t h = font_->TextHeight();
    EXPECT_EQ(font_->GetTextRect(rect, text, single), (TRect{10, 20, 10 + full, 20 + h}));
    EXPECT_EQ(
        font_->GetTextRect(rect, text, single | TextDrawBit(tdfAlignRight) | TextDrawBit(tdfAlignBottom)),
        (TRect{50, 120 - h, 50 + full, 120}));
    EXPECT_EQ(
        font_->GetTextRect(rect, text, single | TextDrawBit(tdfAlignHCenter) | TextDrawBit(tdfAlignVCenter)),
        (TRect{30, 20 + (100 - h) / 2, 30 + full, 20 + (100 - h) / 2 + h}));
}

TEST(TextFormat, MirrorFlagsAndUtf8Lengths)
{
    const TTextDrawFormat left = TextDrawBit(tdfAlignLeft), right = TextDrawBit(tdfAlignRight),
                          centre = TextDrawBit(tdfAlignHCenter), under = TextDrawBit(tdfUnderlined);
    EXPECT_EQ(MirrorTextFlags(0), right);
    EXPECT_EQ(MirrorTextFlags(left | under), right | under);
    EXPECT_EQ(MirrorTextFlags(right), left);
    EXPECT_EQ(MirrorTextFlags(centre), centre);
    const std::pair<uint8_t, int32_t> lengths[] = {{0x00, 1}, {0x7F, 1}, {0x80, 4}, {0xBF, 4}, {0xC0, 2},
                                                   {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xFF, 4}};
    for (const auto& [lead, length] : lengths)
        EXPECT_EQ(Utf8SequenceLength(lead), length) << int(lead);
}

TEST(TextLines, GrowInBlocksOfTen)
{
    TLineCharInds lines;
    lines.Add(0, 1, 2, 3);
    EXPECT_EQ(lines.Items.size(), 10u);
    lines.Add(10, 4, 5, 6);
    EXPECT_EQ(lines.Items.size(), 20u);
    EXPECT_EQ(lines.Count, 11);
    lines.Add(3, 7, 8, 9);
    EXPECT_EQ(lines.Count, 11);
    lines.Clear();
    EXPECT_EQ(lines.Count, 0);
}

class TextBlobCacheTest : public TextMeasuring
{
protected:
    void SetUp() override
    {
        TextMeasuring::SetUp();
        SteppedMs = 1000000000;
        SetProcessClockSource(SteppedClock);
    }
    void TearDown() override { SetProcessClockSource(nullptr); }

    void MeasureDistinct(int32_t first, int32_t count)
    {
        int32_t fitEnd;
        for (int32_t i = first; i < first + count; ++i)
            font_->MeasureWidth(u"t" + IntToStr(i), 1000, fitEnd);
    }
};

TEST_F(TextBlobCacheTest, TheHundredAndFirstTextWithinTenSecondsEmptiesTheCache)
{
    TTextBlobCaches* caches = font_->BlobCaches();
    MeasureDistinct(0, 100);
    EXPECT_EQ(caches->Count(), 100);
    TTextBlobCache* kept = font_->GetTextBlob(u"t5");
    EXPECT_EQ(kept->Stamp, SteppedMs);
    EXPECT_EQ(font_->GetTextBlob(u"t5"), kept); // measured again from the cache
    SteppedMs += 5000;
    MeasureDistinct(100, 1);
    EXPECT_EQ(caches->Count(), 1);
    EXPECT_NE(caches->Find(font_->Key() + u"t100"), nullptr);
}

TEST_F(TextBlobCacheTest, EntriesOlderThanTenSecondsGoFirst)
{
    TTextBlobCaches* caches = font_->BlobCaches();
    MeasureDistinct(0, 40);
    SteppedMs += 10001;
    MeasureDistinct(40, 60);
    EXPECT_EQ(caches->Count(), 100);
    MeasureDistinct(100, 1);
    EXPECT_EQ(caches->Count(), 61);
    EXPECT_EQ(caches->Find(font_->Key() + u"t0"), nullptr);
    EXPECT_NE(caches->Find(font_->Key() + u"t40"), nullptr);
}

TEST_F(TextBlobCacheTest, ActiveCachesServeEveryFont)
{
    TOwned<TTextBlobCaches> own = New<TTextBlobCaches>();
    TOwned<TTextBlobCaches> other = New<TTextBlobCaches>();
    BeginTextBlobCaches(own.get());
    BeginTextBlobCaches(other.get()); // one is already active
    EXPECT_EQ(ActiveTextBlobCaches(), own.get());
    TDrawingFont* bold = Font(u"DejaVu Sans_20b");
    font_->GetTextBlob(u"same");
    bold->GetTextBlob(u"same");
    EndTextBlobCaches(other.get());
    EXPECT_EQ(ActiveTextBlobCaches(), own.get());
    EndTextBlobCaches(own.get());
    EXPECT_EQ(ActiveTextBlobCaches(), nullptr);
    EXPECT_EQ(own->Count(), 2); // the fonts' keys keep the texts apart
    EXPECT_EQ(font_->BlobCaches()->Count(), 0);
    EXPECT_NE(own->Find(bold->Key() + u"same"), nullptr);
}

} // namespace
