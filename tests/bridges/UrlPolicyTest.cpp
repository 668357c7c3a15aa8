// The URL-opening policy: which URLs may leave the launcher at which trust
// level, and the statistics events that tell the platform what was asked.
#include "bridges/UrlPolicy.h"
#include "../base/TestSupport.h"
#include "base/text/Utf.h"
#include "services/LaunchParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// A bridge with a trust list of its own and no service; it records the
// events the policy sends through it.
class TPolicyBridge : public TBaseDetectorBridge
{
    QS_CLASS(TPolicyBridge, TBaseDetectorBridge)

    TPolicyBridge()
        : TBaseDetectorBridge({{u"trusted.test", kTrustPlatform},
                               {u"partner.test", kTrustPartner},
                               {u"known.test", kTrustKnown},
                               {u"typeform.com", kTrustKnown}})
    {
    }
    void SendStatEvent(int32_t, const TGameId&, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                       const UnicodeString&) override
    {
    }
    void OnClientConnected(TWebSocketId) override {}
    TBaseAdClient* GetAdClient() override { return nullptr; }

    // "<id> <type>.<id> <five tags> <text>" per event.
    void Record(int32_t eventId, const TGameId& game, uint64_t tag, uint64_t tag2, uint64_t tag3,
                uint64_t tag4, uint64_t tag5, const UnicodeString& text)
    {
        Events.push_back(std::to_string(eventId) + " " + std::to_string(game.TypeId) + "." +
                         std::to_string(game.Id) + " " + std::to_string(tag) + " " + std::to_string(tag2) +
                         " " + std::to_string(tag3) + " " + std::to_string(tag4) + " " +
                         std::to_string(tag5) + " " + StrToUtf8(text));
    }
    TSendStatEvent Handler() { return TSendStatEvent(this, &TPolicyBridge::Record); }

    std::vector<std::string> Events;
};

} // namespace

TEST(UrlPolicyTest, SchemesHostsAndLevelsDecideAndTheDoubtfulCasesAreCounted)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    TOwned<TPolicyBridge> owned = New<TPolicyBridge>();
    TPolicyBridge& bridge = *owned;
    struct Case
    {
        std::u16string url;
        int32_t level;
        int32_t flags;
        bool allowed;
        std::vector<std::string> events; // the game is 3.4, the tags 7 and 9
        bool withBridge = true;
    };
    const Case cases[] = {
        // Line breaks anywhere: refused before anything else.
        {u"https://trusted.test/a\nb", 30, 1, false, {"1229 0.0 7 9 0 30 0 https://trusted.test/a\nb"}},
        {u"https://trusted.test/\u2028", 30, 1, false, {"1229 0.0 7 9 0 30 0 https://trusted.test/\u2028"}},
        // Schemes are compared with their letter case.
        {u"HTTPS://trusted.test/", 30, 1, false, {"1087 0.0 7 9 0 30 0 HTTPS://trusted.test/"}},
        {u"mailto:someone@trusted.test", 30, 1, false, {"1087 0.0 7 9 0 30 0 mailto:someone@trusted.test"}},
        {u"", 30, 1, false, {"1087 0.0 7 9 0 30 0 "}},
        {u"bankapp://pay", 30, 1, false, {}},
        {u"BANKX://pay", 30, 1, false, {}},
        // Registered schemes, whatever their host.
        {u"orvelplay://show/1", 10, 0, true, {}},
        {u"dedavudezuz://play/0.13", 10, 0, true, {}},
        // Web URLs by the host's level.
        {u"https://trusted.test/x", 10, 0, true, {}},
        {u"portalhttps://www.trusted.test/x", 10, 0, true, {}},
        {u"http://www.partner.test/", 20, 0, true, {}},
        {u"https://shop.partner.test/", 10, 0, false, {"1088 3.4 7 9 0 10 0 https://shop.partner.test/"}},
        {u"https://shop.partner.test/", 30, 0, true, {}},
        {u"https://known.test/", 20, 0, false, {"1088 3.4 7 9 0 20 0 https://known.test/"}},
        {u"https://evil.test/", 30, 0, false, {"1088 3.4 7 9 0 30 0 https://evil.test/"}},
        {u"https://evil.test/", 30, 1, true, {"1088 3.4 7 9 1 30 0 https://evil.test/"}},
        // The host is the one a browser loads: slashes and backslashes after
        // the scheme are skipped and a backslash ends the authority.
        {u"https://\\evil.test\\.trusted.test/",
         10,
         0,
         false,
         {"1088 3.4 7 9 0 10 0 https://\\evil.test\\.trusted.test/"}},
        {u"https:///evil.test/.trusted.test",
         10,
         0,
         false,
         {"1088 3.4 7 9 0 10 0 https:///evil.test/.trusted.test"}},
        {u"https://evil.test\\@trusted.test/",
         10,
         0,
         false,
         {"1088 3.4 7 9 0 10 0 https://evil.test\\@trusted.test/"}},
        {u"portalhttps://evil.test\\@trusted.test/",
         10,
         0,
         false,
         {"1088 3.4 7 9 0 10 0 portalhttps://evil.test\\@trusted.test/"}},
        {u"https:\\\\www.trusted.test/x", 10, 0, true, {}},
        // A host no browser loads is not opened even where untrusted ones are.
        {u"https://a%2F.trusted.test/", 10, 1, false, {"1088 3.4 7 9 0 10 0 https://a%2F.trusted.test/"}},
        {u"http://a b.trusted.test/", 10, 1, false, {"1088 3.4 7 9 0 10 0 http://a b.trusted.test/"}},
        {u"https:///", 10, 1, false, {"1088 3.4 7 9 0 10 0 https:///"}},
        // Form services: counted, answered as any web URL.
        {u"https://typeform.com/to/x", 30, 0, true, {"1362 3.4 0 0 0 30 0 https://typeform.com/to/x"}},
        {u"https://docs.google.com/forms/d/1",
         30,
         0,
         false,
         {"1362 3.4 0 0 0 30 0 https://docs.google.com/forms/d/1",
          "1088 3.4 7 9 0 30 0 https://docs.google.com/forms/d/1"}},
        // Without a bridge no host is trusted.
        {u"https://trusted.test/", 10, 0, false, {"1088 3.4 7 9 0 10 0 https://trusted.test/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.url) + " at " + std::to_string(c.level));
        bridge.Events.clear();
        EXPECT_EQ(CheckUrlOpenAllowed(c.url, c.level, c.flags, TGameId{.Id = 4, .TypeId = 3},
                                      LauncherProtocols(), c.withBridge ? &bridge : nullptr, bridge.Handler(),
                                      7, 9),
                  c.allowed);
        EXPECT_EQ(bridge.Events, c.events);
    }
    EXPECT_EQ(log->CountStartingWith(ltMessage, "Skip bank* protocol"), 2);
}

TEST(UrlPolicyTest, LineBreaksAndFormServices)
{
    for (char16_t c : {u'\0', u'\n', u'\v', u'\f', u'\r', u'\u2028', u'\u2029'}) {
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_TRUE(HasLineBreak(std::u16string(u"ab") + c + u"cd"));
        EXPECT_TRUE(HasLineBreak(std::u16string(1, c)));
    }
    EXPECT_FALSE(HasLineBreak(u"https://a.test/\t\u0085x"));

    struct Case
    {
        std::u16string url;
        bool form;
    };
    const Case cases[] = {
        {u"https://forms.gle/abc", true},
        {u"https://x.typeform.com/to/a", true},
        {u"https://www.jotform.com/123", true},
        {u"forms.gle/abc", false}, // only after the first character
        {u"https://FORMS.GLE/abc", false},
        {u"ftally.so", true},
        {u"tally.s", false},
        {u"https://docs.google.com/document/1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.url));
        EXPECT_EQ(IsFormServiceUrl(c.url), c.form);
    }
}
