// The library stand-in's own behaviour, reached through the bound entry
// points as the program reaches it.
#include "CEFTestSupport.h"

#include <cstring>
#include <string>

using namespace qs_test;
using namespace std::string_literals;

namespace {

class CEFStandInTest : public TCefLoadedTest
{
};

// Microseconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochIn1601 = 11644473600LL * 1000000;

} // namespace

TEST_F(CEFStandInTest, ConversionsKeepEveryCharacter)
{
    // Counts are compared with this baseline, not with zero, so strings held before the test began
    // do not disturb the checks.
    const int live = LiveStrings();
    // "a", U+0434, U+20AC, U+1F600 and an embedded U+0000.
    const std::string utf8 = "a\xD0\xB4\xE2\x82\xAC\xF0\x9F\x98\x80\0z"s;
    // The s suffix keeps the text after the embedded null, which a plain pointer would cut off.
    // U+1F600 takes four bytes in UTF-8 but a surrogate pair here, so the same text is 12 bytes in
    // the string above and 7 units in this one.
    const std::u16string utf16 = u"a\u0434\u20AC\U0001F600\0z"s;
    const std::wstring wide = L"a\u0434\u20AC\U0001F600\0z"s;

    cef_string_utf16_t s16{};
    EXPECT_EQ(cef_string_utf8_to_utf16(utf8.data(), utf8.size(), &s16), 1);
    EXPECT_EQ(std::u16string(s16.str, s16.length), utf16);
    cef_string_utf8_t s8{};
    EXPECT_EQ(cef_string_utf16_to_utf8(s16.str, s16.length, &s8), 1);
    EXPECT_EQ(std::string(s8.str, s8.length), utf8);
    cef_string_wide_t sw{};
    EXPECT_EQ(cef_string_utf16_to_wide(s16.str, s16.length, &sw), 1);
    EXPECT_EQ(std::wstring(sw.str, sw.length), wide);
    EXPECT_EQ(cef_string_wide_to_utf8(sw.str, sw.length, &s8), 1);
    EXPECT_EQ(std::string(s8.str, s8.length), utf8);
    // Four conversions ran but only three records hold text. The second conversion into s8 must
    // release the first result, or the count would be one higher.
    EXPECT_EQ(LiveStrings(), live + 3);

    // Malformed input is replaced by U+FFFD and reported.
    EXPECT_EQ(cef_string_utf8_to_utf16("x\xC3", 2, &s16), 0);
    // 0xC3 opens a two-byte sequence that never ends. The call answers 0 yet still writes a usable
    // result, so 0 here does not mean an empty output.
    EXPECT_EQ(std::u16string(s16.str, s16.length), u"x\uFFFD");
    // 0xD800 is the first half of a surrogate pair with no second half after it. The bytes EF BF
    // BD expected below are U+FFFD in UTF-8.
    const char16 lone[] = {u'y', 0xD800};
    EXPECT_EQ(cef_string_utf16_to_utf8(lone, 2, &s8), 0);
    EXPECT_EQ(std::string(s8.str, s8.length), "y\xEF\xBF\xBD");

    EXPECT_EQ(cef_string_utf16_to_upper(u"abc\u0434", 4, &s16), 1);
    // Only the three ASCII letters are compared, so the test leaves open what happens to U+0434.
    EXPECT_EQ(std::u16string(s16.str, s16.length).substr(0, 3), u"ABC");

    cef_string_utf16_clear(&s16);
    cef_string_utf8_clear(&s8);
    cef_string_wide_clear(&sw);
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFStandInTest, SetWithoutCopyBorrowsAndCompareOrdersByUnits)
{
    const int live = LiveStrings();
    const char16 text[] = u"borrowed";
    cef_string_t a{};
    // With the copy flag at 0 the record points straight at the caller's buffer and gets no
    // destructor. The buffer must therefore outlive the record, and clearing the record frees
    // nothing.
    EXPECT_EQ(cef_string_utf16_set(text, 8, &a, 0), 1);
    EXPECT_EQ(a.str, text);
    EXPECT_EQ(a.dtor, nullptr);
    EXPECT_EQ(LiveStrings(), live);
    cef_string_t b{};
    // The first eight units equal those of a, so the extra "!" alone decides the order: the
    // shorter text comes first, and swapping the arguments flips the sign.
    cef_string_utf16_set(u"borrowed!", 9, &b, 1);
    EXPECT_LT(cef_string_utf16_cmp(&a, &b), 0);
    EXPECT_GT(cef_string_utf16_cmp(&b, &a), 0);
    // This replaces the nine-unit copy in b. Now a and b hold the same text at different
    // addresses, so a result of 0 shows that contents are compared, not pointers.
    cef_string_utf16_set(u"borrowed", 8, &b, 1);
    EXPECT_EQ(cef_string_utf16_cmp(&a, &b), 0);
    cef_string_utf16_clear(&a);
    cef_string_utf16_clear(&b);
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFStandInTest, ListsAndMapsKeepInsertionOrder)
{
    const int lists = LiveLists();
    cef_string_t v{};
    cef_string_list_t list = cef_string_list_alloc();
    cef_string_set(u"first", 5, &v, 1);
    cef_string_list_append(list, &v);
    // The copy is a second list with its own entries: clearing the original below leaves it with
    // one entry, and both have to be freed.
    cef_string_list_t copy = cef_string_list_copy(list);
    EXPECT_EQ(LiveLists(), lists + 2);
    cef_string_list_clear(list);
    EXPECT_EQ(cef_string_list_size(list), 0u);
    ASSERT_EQ(cef_string_list_size(copy), 1u);
    // Index 1 is one past the end of a list with a single entry, so the call has to answer 0.
    EXPECT_EQ(cef_string_list_value(copy, 1, &v), 0);
    ASSERT_EQ(cef_string_list_value(copy, 0, &v), 1);
    EXPECT_EQ(std::u16string(v.str, v.length), u"first");
    cef_string_list_free(list);
    cef_string_list_free(copy);
    EXPECT_EQ(LiveLists(), lists);

    cef_string_map_t map = cef_string_map_alloc();
    cef_string_t k{};
    cef_string_set(u"k", 1, &k, 1);
    cef_string_set(u"1", 1, &v, 1);
    EXPECT_EQ(cef_string_map_append(map, &k, &v), 1);
    cef_string_set(u"2", 1, &v, 1);
    // One value per key.
    EXPECT_EQ(cef_string_map_append(map, &k, &v), 0);
    // The second append for "k" is refused instead of replacing the value. As v held "2" just
    // before the lookup, reading "1" back shows that the lookup wrote v and that the first value
    // stayed.
    EXPECT_EQ(cef_string_map_size(map), 1u);
    ASSERT_EQ(cef_string_map_find(map, &k, &v), 1);
    EXPECT_EQ(std::u16string(v.str, v.length), u"1");
    cef_string_map_free(map);
    cef_string_clear(&k);
    cef_string_clear(&v);
}

TEST_F(CEFStandInTest, BaseTimeCountsMicrosecondsSince1601)
{
    struct Case
    {
        cef_time_t time;
        int64_t micros;
        // Counted from Sunday as 0: 1601-01-01 is a Monday (1), 1970-01-01 a Thursday (4) and
        // 2024-03-03 a Sunday (0).
        int dayOfWeek;
    };
    const Case cases[] = {
        {CefTime(1601, 1, 1), 0, 1},
        {CefTime(1970, 1, 1), kUnixEpochIn1601, 4},
        {CefTime(2024, 3, 3, 12, 30, 15, 250), kUnixEpochIn1601 + 1709469015250000LL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.year);
        cef_basetime_t base{};
        ASSERT_EQ(cef_time_to_basetime(&c.time, &base), 1);
        EXPECT_EQ(base.val, c.micros);
        cef_time_t back{};
        ASSERT_EQ(cef_time_from_basetime(base, &back), 1);
        // The input leaves the weekday to the conversion back, so it is filled in from the table
        // before the two records are compared as raw bytes.
        cef_time_t expected = c.time;
        expected.day_of_week = c.dayOfWeek;
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
    }
    // Invalid calendar times answer 0 and leave the result alone.
    cef_basetime_t untouched{7};
    EXPECT_EQ(cef_time_to_basetime(nullptr, &untouched), 0);
    // One field is out of range in each: month 13, 30 February (29 days even in this leap year),
    // hour 24 and millisecond 1000.
    for (const cef_time_t& bad : {CefTime(2024, 13, 1), CefTime(2024, 2, 30), CefTime(2024, 1, 1, 24),
                                  CefTime(2024, 1, 1, 0, 0, 0, 1000)}) {
        EXPECT_EQ(cef_time_to_basetime(&bad, &untouched), 0);
        time_t t = 0;
        EXPECT_EQ(cef_time_to_timet(&bad, &t), 0);
    }
    EXPECT_EQ(untouched.val, 7);
}

TEST_F(CEFStandInTest, UnixTimesAndDeltas)
{
    const cef_time_t moment = CefTime(2024, 3, 3, 12, 30, 15, 250);
    time_t unix = 0;
    ASSERT_EQ(cef_time_to_timet(&moment, &unix), 1);
    // Whole seconds drop the 250 milliseconds, while the double below keeps them as .25. That
    // fraction is exact in binary, so the way back gives exactly 250.
    EXPECT_EQ(unix, 1709469015);
    double d = 0;
    ASSERT_EQ(cef_time_to_doublet(&moment, &d), 1);
    EXPECT_DOUBLE_EQ(d, 1709469015.25);
    cef_time_t back{};
    ASSERT_EQ(cef_time_from_doublet(d, &back), 1);
    EXPECT_EQ(back.millisecond, 250);
    EXPECT_EQ(back.day_of_week, 0);
    ASSERT_EQ(cef_time_from_timet(unix, &back), 1);
    EXPECT_EQ(back.second, 15);
    EXPECT_EQ(back.millisecond, 0);

    long long delta = 0;
    const cef_time_t later = CefTime(2024, 3, 4, 12, 30, 15, 0);
    ASSERT_EQ(cef_time_delta(&moment, &later, &delta), 1);
    // The result is the second time minus the first, in milliseconds: one day is 86400000, less
    // the 250 by which the first moment lies past its second.
    EXPECT_EQ(delta, 86400000LL - 250);

    // Now lies after the moment above, in both forms.
    cef_time_t now{};
    ASSERT_EQ(cef_time_now(&now), 1);
    EXPECT_GE(now.year, 2024);
    EXPECT_GT(cef_basetime_now().val, kUnixEpochIn1601 + 1709469015250000LL);
}

TEST_F(CEFStandInTest, UnimplementedExportsAnswerZero)
{
    EXPECT_EQ(cef_initialize(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cef_browser_host_create_browser_sync(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(cef_get_mime_type(nullptr), nullptr);
    EXPECT_EQ(cef_version_info(8), 0);
    EXPECT_EQ(cef_api_hash(3), nullptr);
    // There is no result to check; the call only has to return.
    cef_do_message_loop_work();
}
