// The login parts that need no application: the retry ladder, the login
// page's address, the address its end is recognised by, and the waiting
// arc's turn and colours.
#include "base/text/Utf.h"
#include "games/Login.h"
#include "games/LoginForm.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

TEST(LoginParts, RetryLadder)
{
    const int32_t ladder[] = {3,   3,   5,   5,   10,  10,  30,  30,  60,  60,
                              120, 120, 240, 240, 300, 300, 600, 600, 1200};
    // Runs past the 19 listed steps to check that the delay stays at 1200 instead of growing or
    // reading beyond the ladder.
    for (int32_t count = 0; count < 30; ++count)
        EXPECT_EQ(LoginRetryDelay(count), count < 19 ? ladder[count] : 1200) << count;
}

TEST(LoginParts, LoginPageAddress)
{
    // The ampersand inside the id has to become %26, or it would start a new query parameter. An
    // empty id drops the whole adId parameter.
    EXPECT_EQ(StrToUtf8(BuildLoginPageUrl(u"h.test", u"en_US", u"a b&c", u"S1")),
              "https://h.test/quarrow/login/?lang=en_US&adId=a%20b%26c&state=S1");
    EXPECT_EQ(StrToUtf8(BuildLoginPageUrl(u"h.test", u"ru_RU", u"", u"S1")),
              "https://h.test/quarrow/login/?lang=ru_RU&state=S1");
}

TEST(LoginParts, FinishedAddresses)
{
    const std::string api = "api.orvel.test";
    const struct
    {
        std::string url;
        bool taken, notFound, remigrate;
    } cases[] = {
        {"https://" + api + "/quarrow/login_finished/", true, false, false},
        {"https://API.orvel.test/quarrow/login_finished/?not_found=1&remigrate=1", true, true, true},
        {"https://" + api + "/quarrow/login_finished/?not_found=0&remigrate=2", true, false, false},
        {"https://other.test/quarrow/login_finished/", false, false, false},
        {"https://" + api + ".evil.test/quarrow/login_finished/", false, false, false},
        {"https://" + api + "/quarrow/login/", false, false, false},
        {"https://" + api + "/quarrow/login_finished", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Both flags start as true, so a false result proves that the parser resets them, even for
        // an address it does not take.
        bool notFound = true;
        bool remigrate = true;
        EXPECT_EQ(ParseLoginFinishedUrl(Utf8ToStr(c.url), Utf8ToStr(api), notFound, remigrate), c.taken);
        EXPECT_EQ(notFound, c.notFound);
        EXPECT_EQ(remigrate, c.remigrate);
    }
}

TEST(LoginParts, ArcTurnsEveryTwoSecondsAndFadesIn)
{
    EXPECT_DOUBLE_EQ(TCircleWaitingAnimation::StartAngle(0), TCircleWaitingAnimation::StartAngle(1));
    EXPECT_DOUBLE_EQ(TCircleWaitingAnimation::StartAngle(2000), 0.0);
    // 4500 ms is two full turns of 2000 ms plus 500 ms, a quarter turn.
    EXPECT_DOUBLE_EQ(TCircleWaitingAnimation::StartAngle(4500), std::numbers::pi / 2);
    // Alpha in the top byte: from transparent blue to half-opaque grey-blue.
    EXPECT_EQ(TCircleWaitingAnimation::ArcColour(0), 0x007090F6u);
    EXPECT_EQ(TCircleWaitingAnimation::ArcColour(1), 0x7F9096D6u);
    // Each channel is halfway between the two ends: alpha 0 to 0x7F gives 63.5, rounded up to
    // 0x40, and blue 0xF6 to 0xD6 gives 0xE6.
    EXPECT_EQ(TCircleWaitingAnimation::ArcColour(0.5), 0x408093E6u);
}
