/*
 * Checks how a Set-Cookie header becomes a TCookieData record: names and flags in any letter case,
 * ignored or repeated attributes, refused control characters and expiry dates. ParseSetCookie
 * clears the record first, so the tests reuse one record and can see leftovers. Expiry is given in
 * GMT but stored as local time, and one test starts this program again under a fixed time zone to
 * check that shift.
 */
#include "browser/CEFCookies.h"

#include "TestSupport.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

extern char** environ;

namespace {

// One second in days, the resolution of cookie dates.
constexpr double kSecond = 1.0 / 86400;

TEST(SetCookieTest, ExampleInAnyLetterCase)
{
    const TDateTime utc = EncodeDateTime(2030, 1, 2, 3, 4, 5, 0);
    for (const char* header : {
             "sid=abc; Path=/p; Expires=Wed, 02 Jan 2030 03:04:05 GMT; Secure; HttpOnly",
             "sid=abc; PATH=/p; EXPIRES=Wed, 02 Jan 2030 03:04:05 GMT; SECURE; HTTPONLY",
             "sid=abc;path=/p;expires=Wed, 02 Jan 2030 03:04:05 GMT;secure;httponly",
             " sid = abc ; pAtH = /p ; eXpIrEs = Wed, 02 Jan 2030 03:04:05 GMT ; sEcUrE ; hTtPoNlY ",
         }) {
        SCOPED_TRACE(header);
        TCookieData c;
        ParseSetCookie(c, header);
        EXPECT_EQ(c.Name, "sid");
        EXPECT_EQ(c.Value, "abc");
        EXPECT_EQ(c.Path, "/p");
        // The tolerance is a tenth of a second, enough for rounding of day fractions but too small
        // to hide a wrong second.
        EXPECT_NEAR(c.Expires, UTCToLocalTime(utc), kSecond / 10);
        EXPECT_TRUE(c.Secure);
        EXPECT_TRUE(c.HttpOnly);
        EXPECT_EQ(c.Domain, "");
    }
}

TEST(SetCookieTest, FirstPartAndIgnoredAttributes)
{
    TCookieData c;
    ParseSetCookie(c, "a=b=c; Domain=.x.invalid");
    EXPECT_EQ(c.Name, "a");
    EXPECT_EQ(c.Value, "b=c");
    EXPECT_EQ(c.Domain, ".x.invalid");

    // Control characters refuse the whole cookie; a tab is allowed.
    for (const std::string_view bad :
         {std::string_view("act=v\r\nX-Injected: 1; Path=/"), std::string_view("act=v; Path=/\n"),
          std::string_view("act=v\0w", 7), std::string_view("a\x01ct=v"), std::string_view("act=v\x7F")}) {
        // The case with an embedded zero byte needs its explicit length of 7, since a plain
        // literal would end at that byte and look valid.
        ParseSetCookie(c, bad);
        EXPECT_EQ(c, TCookieData()) << bad;
    }
    ParseSetCookie(c, "act=v\tw");
    EXPECT_EQ(c.Value, "v\tw");

    ParseSetCookie(c, "justvalue; path=/");
    EXPECT_EQ(c.Name, "");
    EXPECT_EQ(c.Value, "justvalue");
    EXPECT_EQ(c.Path, "/");
    EXPECT_EQ(c.Domain, "") << "the record is cleared before parsing";

    // The flags count only as bare words; given with a value, as in secure=x, they are ignored
    // like unknown attributes.
    ParseSetCookie(c, "n=v; secure=x; HttpOnly=1; Max-Age=100; SameSite=Lax; Unknown");
    TCookieData expected;
    expected.Name = "n";
    expected.Value = "v";
    EXPECT_EQ(c, expected);
}

TEST(SetCookieTest, MalformedExpiryAndLaterAttributes)
{
    TCookieData c;
    // A date that cannot be read leaves Expires at 0. Month and weekday names must have their
    // usual capitals, unlike attribute names.
    for (const char* bad : {"n=v; Expires=tomorrow", "n=v; Expires=2030-01-02T03:04:05Z",
                            "n=v; Expires=wed, 02 jan 2030 03:04:05 GMT", "n=v; Expires="}) {
        ParseSetCookie(c, bad);
        EXPECT_EQ(c.Expires, 0) << bad;
    }
    // The last attribute of a kind wins, even a bad one: the second expiry resets the valid date
    // to 0.
    ParseSetCookie(c, "n=v; Path=/a; Domain=a.invalid; path=/b; DOMAIN=b.invalid; "
                      "Expires=Wed, 02 Jan 2030 03:04:05 GMT; expires=bad");
    EXPECT_EQ(c.Path, "/b");
    EXPECT_EQ(c.Domain, "b.invalid");
    EXPECT_EQ(c.Expires, 0);
}

TEST(SetCookieTest, ClearCookieDataEmptiesEverything)
{
    TCookieData c{"n", "v", 5.0, "/", "d", true, true};
    ClearCookieData(c);
    EXPECT_EQ(c, TCookieData());
}

// The zone is read once when the program starts, so the fixed zone is tested
// in a child run of this program.
TEST(SetCookieTest, GmtExpiryBecomesLocalTime)
{
    const std::vector<std::string> args{"browser_tests", "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=SetCookieChild.DISABLED_ExpiryInFixedZone"};
    // POSIX zone strings count westwards, so UTC-3 lies three hours east. Any inherited TZ entry
    // is dropped below so that this one decides.
    std::vector<std::string> env{"TZ=UTC-3"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TZ=", 0) != 0)
            env.emplace_back(*e);
    // A special exit code is needed because a run whose filter matches no test also exits with 0.
    EXPECT_EQ(qs_test::WaitExitStatus(qs_test::SpawnSelf(args, env)), 42);
}

TEST(SetCookieChild, DISABLED_ExpiryInFixedZone)
{
    TCookieData c;
    ParseSetCookie(c, "n=v; Expires=Sun, 06 Nov 1994 08:49:37 GMT");
    // Three hours east of Greenwich.
    const TDateTime local = EncodeDateTime(1994, 11, 6, 11, 49, 37, 0);
    // The bias is in minutes to add to local time to get UTC, hence -180 for a zone three hours
    // ahead.
    std::exit(GetLocalTimeBias() == -180 && std::fabs(c.Expires - local) < kSecond / 10 ? 42 : 1);
}

} // namespace
