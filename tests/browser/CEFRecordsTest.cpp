/*
 * Checks that record wrappers over CEF structs own or borrow their memory and strings as told, and
 * that CEF calendar times convert to and from TDateTime. The record tests compare a live string
 * count before and after a wrapper's scope, so a leak or an extra free shows as a changed count.
 * The time tests use plain TEST without the CEF fixture. The zone test starts this same binary
 * again with another TZ, and the disabled test at the end is what that child runs, answering
 * through its exit code.
 */
#include "CEFTestSupport.h"
#include "TestSupport.h"

#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"
#include "browser/CEFRecords.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qs_test;

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

class CEFRecordsTest : public TCefLoadedTest
{
};

// Compares raw bytes, so padding between fields must be zero as well. A size of 0 gives true.
bool AllZero(const void* p, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

} // namespace

TEST_F(CEFRecordsTest, OwnedRecordsStartZeroedWithTheirStringFields)
{
    TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
    TOwned<TCefBrowserSettingsWrap> browser = TCefBrowserSettingsWrap::Create();
    TOwned<TCefCookieWrap> cookie = TCefCookieWrap::Create();
    TOwned<TCefWindowInfoWrap> window = TCefWindowInfoWrap::Create();
    struct Case
    {
        const TCefRecordWrap* wrap;
        size_t size;
        size_t strings;
    };
    // The sizes are literal byte counts for this struct layout. AllZero reads that many bytes, so
    // a number larger than the real record would read past its end.
    const Case cases[] = {
        {settings.get(), 440, 15}, {browser.get(), 288, 8}, {cookie.get(), 144, 4}, {window.get(), 72, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_TRUE(c.wrap->Owned());
        EXPECT_TRUE(AllZero(c.wrap->RecordPtr(), c.size));
        EXPECT_EQ(c.wrap->Strings().size(), c.strings);
    }
    // Create leaves the struct's own size member at zero too; it is not filled in with the byte
    // count.
    EXPECT_EQ(settings->Record()->size, 0u);
    // A field wrapper must point into the record itself, not at a copy, or SetValue would not
    // reach the struct.
    EXPECT_EQ(settings->Field(&cef_settings_t::cookieable_schemes_list)->StringPtr(),
              &settings->Record()->cookieable_schemes_list);
    EXPECT_EQ(browser->Field(&cef_browser_settings_t::accept_language_list)->StringPtr(),
              &browser->Record()->accept_language_list);
    EXPECT_EQ(window->Field(&cef_window_info_t::window_name)->StringPtr(), &window->Record()->window_name);
}

TEST_F(CEFRecordsTest, FreeingAnOwnedRecordClearsItsStrings)
{
    const int live = LiveStrings();
    {
        TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
        settings->Field(&cef_settings_t::user_agent)->SetValue(u"Agent");
        settings->Field(&cef_settings_t::cookieable_schemes_list)->SetValue(u"custom");
        EXPECT_EQ(UnicodeString(settings->Record()->user_agent.str, settings->Record()->user_agent.length),
                  u"Agent");
        TOwned<TCefCookieWrap> cookie = TCefCookieWrap::Create();
        cookie->Field(&cef_cookie_t::path)->SetValue(u"/");
        // One live string for each SetValue above: two in settings, one in the cookie.
        EXPECT_EQ(LiveStrings(), live + 3);
    }
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFRecordsTest, BorrowedRecordIsLeftUntouched)
{
    cef_cookie_t cookie{};
    // The final 1 asks for a copy, so the cookie owns a buffer that has to be cleared later.
    cef_string_set(u"sid", 3, &cookie.name, 1);
    cef_string_set(u"example.org", 11, &cookie.domain, 1);
    cookie.secure = 1;
    // Counted after both strings are set, so an equal count later means the wrapper did not free
    // them.
    const int live = LiveStrings();
    {
        TOwned<TCefCookieWrap> wrap = TCefCookieWrap::CreateForPointer(&cookie);
        EXPECT_FALSE(wrap->Owned());
        EXPECT_EQ(wrap->Record(), &cookie);
        EXPECT_EQ(wrap->Field(&cef_cookie_t::name)->GetValue(), u"sid");
        EXPECT_EQ(wrap->Field(&cef_cookie_t::domain)->GetValue(), u"example.org");
        // This field was never set; its null string reads as empty.
        EXPECT_EQ(wrap->Field(&cef_cookie_t::value)->GetValue(), u"");
    }
    EXPECT_EQ(LiveStrings(), live);
    EXPECT_EQ(UnicodeString(cookie.name.str, cookie.name.length), u"sid");
    EXPECT_EQ(cookie.secure, 1);
    // The borrowing wrapper frees nothing, so the strings are released here.
    cef_string_clear(&cookie.name);
    cef_string_clear(&cookie.domain);
}

// ---------------------------------------------------------------------------
// Calendar time

TEST(CEFTimeTest, InvalidCalendarTimesGiveZero)
{
    // Each entry breaks one limit: month 13, hour 24, 29 February in a non-leap year, 31 April,
    // minute 60, millisecond 1000 and year 0.
    const cef_time_t cases[] = {
        CefTime(2024, 13, 1, 0, 0, 0, 0), CefTime(2024, 1, 1, 24, 0, 0, 0),
        CefTime(2023, 2, 29, 0, 0, 0, 0), CefTime(2024, 4, 31, 0, 0, 0, 0),
        CefTime(2024, 1, 1, 0, 60, 0, 0), CefTime(2024, 1, 1, 0, 0, 0, 1000),
        CefTime(0, 1, 1, 0, 0, 0, 0),
    };
    for (const cef_time_t& t : cases) {
        SCOPED_TRACE(std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                     std::to_string(t.day_of_month));
        EXPECT_EQ(CefTimeToDateTime(t, false), 0);
        // The failure value has to stay exactly 0 here, not 0 shifted by the zone's offset.
        EXPECT_EQ(CefTimeToDateTime(t, true), 0);
    }
}

TEST(CEFTimeTest, FieldsBecomeADateTime)
{
    cef_time_t t = CefTime(2024, 2, 29, 13, 45, 30, 250);
    // That date was a Thursday, which would be 4, so the value is deliberately inconsistent.
    t.day_of_week = 5; // ignored
    const TDateTime expected = EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
    EXPECT_EQ(CefTimeToDateTime(t, false), expected);
    EXPECT_EQ(CefTimeToDateTime(t, true), UTCToLocalTime(expected));
    // Only the low 16 bits of each field count.
    t.year += 0x10000;
    // Year 67560 and hour 65549 cut to 16 bits are 2024 and 13 again.
    t.hour += 0x10000;
    EXPECT_EQ(CefTimeToDateTime(t, false), expected);
}

TEST(CEFTimeTest, DateTimeBecomesFieldsWithSundayFirst)
{
    struct Case
    {
        int day; // of March 2024
        int dayOfWeek;
    };
    // Sunday the 3rd gives 0, Monday the 4th gives 1 and Saturday the 2nd gives 6, covering both
    // ends of the week.
    const Case cases[] = {{3, 0}, {4, 1}, {2, 6}};
    for (const Case& c : cases) {
        cef_time_t t{};
        DateTimeToCefTime(t, false, EncodeDateTime(2024, 3, c.day, 23, 59, 58, 999));
        EXPECT_EQ(t.day_of_week, c.dayOfWeek) << c.day;
        EXPECT_EQ(t.year, 2024);
        EXPECT_EQ(t.month, 3);
        EXPECT_EQ(t.day_of_month, c.day);
        EXPECT_EQ(t.hour, 23);
        EXPECT_EQ(t.minute, 59);
        EXPECT_EQ(t.second, 58);
        EXPECT_EQ(t.millisecond, 999);
        // The round trip must be exact to the millisecond.
        EXPECT_EQ(CefTimeToDateTime(t, false), EncodeDateTime(2024, 3, c.day, 23, 59, 58, 999));
    }
}

// The local/UTC flags under a zone three hours east of UTC, in a child run.
TEST(CEFTimeTest, FlagsShiftOnlyWhenSet)
{
    const std::vector<std::string> args{"browser_tests", "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=CEFTimeChild.DISABLED_ShiftsUnderUtcPlus3"};
    // POSIX TZ offsets count westward, so -3 means UTC+3. The inherited TZ is dropped below so the
    // child sees only this one.
    std::vector<std::string> env{"TZ=QST-3"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TZ=", 0) != 0)
            env.emplace_back(*e);
    // 42 sets success apart from the 0 a test binary also returns when its filter matches nothing.
    EXPECT_EQ(WaitExitStatus(SpawnSelf(args, env)), 42);
}

TEST(CEFTimeChild, DISABLED_ShiftsUnderUtcPlus3)
{
    // The bias is UTC minus local time in minutes, hence negative east of Greenwich. Checking it
    // first proves the zone took effect.
    bool ok = GetLocalTimeBias() == -180;
    const cef_time_t utcNoon = CefTime(2024, 3, 3, 12, 0, 0, 0);
    ok = ok && CefTimeToDateTime(utcNoon, false) == EncodeDateTime(2024, 3, 3, 12, 0, 0, 0);
    ok = ok && CefTimeToDateTime(utcNoon, true) == EncodeDateTime(2024, 3, 3, 15, 0, 0, 0);
    cef_time_t t{};
    // 01:30 local on a Monday is 22:30 UTC on the Sunday before.
    DateTimeToCefTime(t, true, EncodeDateTime(2024, 3, 4, 1, 30, 0, 0));
    // The weekday must follow the shifted date: Sunday the 3rd, not Monday the 4th.
    ok = ok && t.day_of_month == 3 && t.hour == 22 && t.minute == 30 && t.day_of_week == 0;
    DateTimeToCefTime(t, false, EncodeDateTime(2024, 3, 4, 1, 30, 0, 0));
    ok = ok && t.day_of_month == 4 && t.hour == 1 && t.day_of_week == 1;
    // Exits at once, so the parent gets this code and not the test runner's own.
    std::exit(ok ? 42 : 1);
}
