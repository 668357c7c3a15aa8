/*
 * Compares multipart form bodies byte by byte and checks how query strings are taken apart. A form
 * is a list of parts, each with a header block and a value; writing it draws a boundary, fills the
 * body stream and extends the request headers. The boundary is built from random numbers, so the
 * multipart fixture puts a counter in their place to make it predictable.
 */
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "net/http/MultipartForm.h"
#include "net/http/QueryParams.h"
#include "tests/net/NetTestSupport.h"
#include <gtest/gtest.h>

namespace {

// The numbers 1, 2, 3, ... in turn.
int32_t counter = 0;
int32_t CountingSource()
{
    return ++counter;
}

class MultipartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        counter = 0;
        SetMultipartRandomSource(CountingSource);
    }
    // Null brings back the default source, which MultipartBoundaryTest needs.
    void TearDown() override { SetMultipartRandomSource(nullptr); }
};

TEST_F(MultipartTest, OnePartBody)
{
    TMultipartFormData form;
    AddMultipartFormPart(form, "a", "", {}, "x");
    TOwned<TMemoryStream> body = New<TMemoryStream>();
    TRawByteStringDynArray headers{"X-Other: 1"};
    WriteMultipartFormData(form, body.get(), headers);
    // The boundary is "LjPo", the first number drawn, "TyYi" and the second, here 1 and 2. A
    // further line break follows the closing boundary line, and Content-Length counts it too.
    const std::string expected = "--LjPo1TyYi2\r\n"
                                 "Content-Disposition: form-data; name=\"a\"\r\n"
                                 "\r\n"
                                 "x\r\n"
                                 "--LjPo1TyYi2--\r\n"
                                 "\r\n";
    EXPECT_EQ(qs_test::StreamText(body.get()), expected);
    // The stream is left at its start, ready to be read and sent.
    EXPECT_EQ(body->GetPosition(), 0);
    const TRawByteStringDynArray expectedHeaders{"X-Other: 1",
                                                 "Content-Type: multipart/form-data; boundary=LjPo1TyYi2",
                                                 "Content-Length: " + std::to_string(expected.size())};
    EXPECT_EQ(headers, expectedHeaders);
}

TEST_F(MultipartTest, FileNameAndExtraHeaderLines)
{
    TMultipartFormData form;
    AddMultipartFormPart(form, "f", "r.txt", {"Content-Type: text/plain", "X-A: b"}, "data");
    ASSERT_EQ(form.size(), 1u);
    // The name holds the whole header block of the part, its lines joined by CR LF with none at
    // the end.
    EXPECT_EQ(form[0].Name, "Content-Disposition: form-data; name=\"f\"; filename=\"r.txt\"\r\n"
                            "Content-Type: text/plain\r\nX-A: b");
    EXPECT_EQ(form[0].Value, "data");
}

TEST_F(MultipartTest, NamesCannotBreakOutOfTheirQuotes)
{
    TMultipartFormData form;
    // A quote would end the quoted name, and CR LF would begin a new header line. They become %22,
    // %0D and %0A, so the whole text stays inside its quotes.
    AddMultipartFormPart(form, "f\"x", "a\"; b=\"c\r\nX-Evil: 1.txt", {}, "data");
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(form[0].Name,
              "Content-Disposition: form-data; name=\"f%22x\"; filename=\"a%22; b=%22c%0D%0AX-Evil: 1.txt\"");
}

TEST_F(MultipartTest, BoundaryInsideContentIsDrawnAgain)
{
    TMultipartFormData form;
    AddMultipartFormPart(form, "a", "", {}, "plain");
    // This holds the boundary that the numbers 1 and 2 give, so a second pair is drawn. The
    // counter at 4 shows that there were exactly two draws.
    AddMultipartFormPart(form, "b", "", {}, "before LjPo1TyYi2 after");
    EXPECT_EQ(MakeMultipartBoundary(form), "LjPo3TyYi4");
    EXPECT_EQ(counter, 4);
}

TEST(MultipartLineTest, EmptyTextWritesOnlyTheLineBreak)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    WriteMultipartLine(stream.get(), "");
    WriteMultipartLine(stream.get(), "ab");
    EXPECT_EQ(qs_test::StreamText(stream.get()), "\r\nab\r\n");
}

TEST(MultipartBoundaryTest, DefaultSourceGivesTheBoundaryForm)
{
    const RawByteString boundary = MakeMultipartBoundary({});
    ASSERT_TRUE(boundary.starts_with("LjPo"));
    const size_t middle = boundary.find("TyYi");
    ASSERT_NE(middle, RawByteString::npos);
    // The two comparisons demand at least one character after "LjPo" and at least one after
    // "TyYi"; the check below allows digits alone after "TyYi".
    EXPECT_GT(middle, 4u);
    EXPECT_GT(boundary.size(), middle + 4);
    EXPECT_EQ(boundary.find_first_not_of("0123456789", middle + 4), RawByteString::npos);
}

TEST(QueryParamsTest, ParseKeepsNamesStartingWithEquals)
{
    // The old entry must be gone afterwards, since parsing replaces the list.
    TRawByteStringKeyValues raw{{"stale", "1"}};
    // The leading "?" is dropped and the empty piece between "&&" skipped. An equals sign in first
    // place belongs to the name, so "=c" is a name without a value, just like "b".
    ParseRawQueryParams("?a=1&b&=c&&d=", raw);
    const TRawByteStringKeyValues expected{{"a", "1"}, {"b", ""}, {"=c", ""}, {"d", ""}};
    EXPECT_EQ(raw, expected);

    TUnicodeStringKeyValues wide;
    // Percent codes are left as they are, and a piece is split at its first equals sign, so "m"
    // gets "a=b".
    ParseQueryParams(u"?n=\u00FC%20x&m=a=b", wide);
    const TUnicodeStringKeyValues expectedWide{{u"n", u"\u00FC%20x"}, {u"m", u"a=b"}};
    EXPECT_EQ(wide, expectedWide);

    ParseRawQueryParams("", raw);
    EXPECT_TRUE(raw.empty());
    ParseRawQueryParams("?", raw);
    EXPECT_TRUE(raw.empty());
}

TEST(QueryParamsTest, ListBuilding)
{
    TQueryParamDynArray list;
    AddQueryParam(list, "a", "1");
    // The wide value is stored as UTF-8: U+00FC becomes the two bytes C3 BC.
    AddQueryParamWide(list, "b", u"\u00FC");
    const TQueryParamDynArray expected{{"a", "1"}, {"b", "\xC3\xBC"}};
    EXPECT_EQ(list, expected);
    ClearQueryParams(list);
    EXPECT_TRUE(list.empty());
}

} // namespace
