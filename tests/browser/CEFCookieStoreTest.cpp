// Writing and reading the browser's cookies through the stand-in's store,
// with both loop modes (the waits pump the library's loop on its UI thread).
#include "CEFTestSupport.h"
#include "TestSupport.h"

#include "base/time/DateTimeUtil.h"
#include "browser/CEFCookies.h"
#include "browser/CEFTasks.h"

#include <cmath>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// The path matters: cookies stored under "/" and under "/games/" both apply to this address, which
// the duplicate and deletion tests rely on.
const UnicodeString kUrl = u"https://play.example.com/games/";

// Shared by the fixture's tests and the unloaded test at the end, so each of them must clear it
// before installing NoteFailure.
std::vector<TCookieData> g_failed;

void NoteFailure(const TCookieData& cookie)
{
    g_failed.push_back(cookie);
}

// Leaves the flags and the expiry at the record's defaults. The same record also serves as the
// search pattern of a read, where the name is the pattern and the value plays no part.
TCookieData Cookie(const RawByteString& name, const RawByteString& value, const RawByteString& domain = "",
                   const RawByteString& path = "/")
{
    TCookieData c;
    c.Name = name;
    c.Value = value;
    c.Domain = domain;
    c.Path = path;
    return c;
}

class CEFCookieStoreTest : public TCefStartedTest
{
protected:
    // The log and the failure handler are in place before the base class starts the library, so an
    // error during the start would show up in the tests' checks as well.
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        g_failed.clear();
        OnSetCefCookieFailed = NoteFailure;
        TCefStartedTest::SetUp();
    }
    // Goes backwards through SetUp: the library stops while the handler and the log still exist.
    // OnSetCefCookieFailed is a global and would otherwise stay installed for later tests.
    void TearDown() override
    {
        TCefStartedTest::TearDown();
        OnSetCefCookieFailed = nullptr;
        log_.reset();
    }

    // Every cookie of the URL, in the store's order.
    static TCookieDataDynArray All(const UnicodeString& url = kUrl)
    {
        return GetCefCookies(url, Cookie("*", ""), true);
    }
    // Writes each cookie as name=value@path, for example id=v2@/games/, so one assertion compares
    // the whole store. Domain, flags and expiry are left out.
    static std::vector<std::string> Names(const TCookieDataDynArray& cookies)
    {
        std::vector<std::string> names;
        for (const TCookieData& c : cookies)
            names.push_back(c.Name + "=" + c.Value + "@" + c.Path);
        return names;
    }

    TOwned<TCapturingLog> log_;
};

// Milliseconds of a date-time, rounded.
int64_t Ms(TDateTime value)
{
    // A TDateTime counts days, so 0.5 gives 43200000. Rounding instead of truncating absorbs the
    // small error of a binary day fraction, which could otherwise shift the result by one.
    return std::llround(value * 86400000.0);
}

} // namespace

TEST_P(CEFCookieStoreTest, WrittenCookieReadsBack)
{
    TCookieData session = Cookie("session", "s1");
    session.HttpOnly = true;
    SetCefCookie(kUrl, session, false);
    TCookieData lasting = Cookie("lasting", "l1", ".play.example.com");
    lasting.Secure = true;
    lasting.Expires = Now() + 365;
    SetCefCookie(kUrl, lasting, false);

    const TCookieDataDynArray all = All();
    // Must be an ASSERT, because the lines below index the array and would read past its end if a
    // cookie were missing.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Name, "session");
    EXPECT_EQ(all[0].Expires, 0);
    EXPECT_TRUE(all[0].HttpOnly);
    EXPECT_FALSE(all[0].Secure);
    EXPECT_EQ(all[1].Name, "lasting");
    EXPECT_EQ(all[1].Domain, ".play.example.com");
    EXPECT_TRUE(all[1].Secure);
    // The expiry has passed through the library's time type and back, so it is compared in whole
    // milliseconds and not as an exact double.
    EXPECT_EQ(Ms(all[1].Expires), Ms(lasting.Expires));
    EXPECT_TRUE(g_failed.empty());
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_P(CEFCookieStoreTest, SameNameAndValueIsNotWrittenAgain)
{
    SetCefCookie(kUrl, Cookie("id", "v1", "", "/games/"), false);
    struct Case
    {
        const char* what;
        TCookieData cookie;
        bool written;
    };
    TCookieData flagged = Cookie("ID", "v1", ".example.com", "/");
    flagged.Secure = true;
    flagged.HttpOnly = true;
    flagged.Expires = Now() + 3;
    const Case cases[] = {
        {"other path, domain, flags, expiry; name in other case", flagged, false},
        {"same path", Cookie("id", "v1", "", "/games/"), false},
        {"other value", Cookie("id", "v2", "", "/games/"), true},
        {"empty name", Cookie("", "v9"), false},
    };
    // The cases share one store and depend on their order: the second leaves id=v1 alone, the
    // third replaces it with v2, and the empty name writes nothing. That is why a single id=v2
    // remains at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearEventLog();
        SetCefCookie(kUrl, c.cookie, false);
        // Counting the library calls is what shows a skipped write: writing the same cookie again
        // would leave the store's contents looking the same.
        EXPECT_EQ(CountEvents("set_cookie"), c.written ? 1 : 0);
    }
    EXPECT_EQ(Names(All()), (std::vector<std::string>{"id=v2@/games/"}));
    EXPECT_TRUE(g_failed.empty());
}

// An empty value is a request to delete. The name is matched without regard to case and the path
// does not matter, so "GONE" removes the cookies under both "/" and "/games/" without a single
// set_cookie call.
TEST_P(CEFCookieStoreTest, EmptyValueDeletesEveryMatch)
{
    SetCefCookie(kUrl, Cookie("gone", "a", "", "/"), false);
    // The value has to differ from the first cookie's. With the same name and value it would count
    // as already written, and there would be only one cookie to delete.
    SetCefCookie(kUrl, Cookie("gone", "b", "", "/games/"), false);
    SetCefCookie(kUrl, Cookie("kept", "c"), false);
    ClearEventLog();
    SetCefCookie(kUrl, Cookie("GONE", ""), false);
    EXPECT_EQ(CountEvents("set_cookie"), 0);
    EXPECT_EQ(Names(All()), (std::vector<std::string>{"kept=c@/"}));
}

// The host must occur within the cookie's domain, not the other way round: example.com is part of
// .example.com, but play.example.com is not, so that write is refused. An empty domain skips the
// comparison.
TEST_P(CEFCookieStoreTest, DomainMustContainTheUrlHost)
{
    struct Case
    {
        const char* url;
        const char* domain;
        bool written;
    };
    const Case cases[] = {
        {"https://example.com/", ".example.com", true},
        {"https://play.example.com/", ".example.com", false},
        {"https://example.com/", "", true},
        {"https://other.org/", ".example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.domain);
        ClearEventLog();
        // The log keeps growing over the cases, so each one is judged by how many lines it adds.
        const size_t errors = log_->TextsAt(ltError).size();
        SetCefCookie(Utf8ToStr(c.url), Cookie("d", "1", c.domain), false);
        EXPECT_EQ(CountEvents("set_cookie"), c.written ? 1 : 0);
        const std::vector<std::string> lines = log_->TextsAt(ltError);
        if (c.written) {
            EXPECT_EQ(lines.size(), errors);
        } else {
            ASSERT_EQ(lines.size(), errors + 1);
            EXPECT_EQ(lines.back(),
                      std::string("Unable to set cookie d for wrong url ") + c.url + " domain " + c.domain);
        }
        // Without this the third case would find d=1 left by the first one at the same address,
        // take it as already written and make no set_cookie call.
        StandInHook<void (*)()>("cefstub_clear_cookies")();
    }
    // A wrong domain is only logged; the failure handler is kept for writes that the library
    // refused or failed.
    EXPECT_TRUE(g_failed.empty());
}

TEST_P(CEFCookieStoreTest, ReadingMatchesNamesOrMasks)
{
    for (const char* name : {"Alpha", "apple", "beta", "a.b"})
        SetCefCookie(kUrl, Cookie(name, "1"), false);
    struct Case
    {
        const char* pattern;
        bool mask;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"A*", true, {"Alpha", "apple", "a.b"}},
        {"alpha", false, {"Alpha"}},
        // A plain pattern in mask mode is compared with the name plus ".".
        {"beta", true, {}},
        {"a.b", true, {"a.b"}},
        {"", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.mask ? " mask" : " exact"));
        std::vector<std::string> names;
        // The stored values are all "1", so finding cookies with the value "ignored" in the
        // pattern shows that only the name is compared. Matches come in the order they were
        // written.
        for (const TCookieData& found : GetCefCookies(kUrl, Cookie(c.pattern, "ignored"), c.mask))
            names.push_back(found.Name);
        EXPECT_EQ(names, c.names);
    }
}

// The two ways to fail log different lines: a refused call names the cookie and the address, a
// failure reported later logs only TEngineSetCookieCallback. Each calls the handler exactly once.
TEST_P(CEFCookieStoreTest, RefusedAndFailedSetsCallTheFailureHandlerOnce)
{
    auto knobs = StandInHook<void (*)(int, int)>("cefstub_set_cookie_knobs");
    knobs(1, 0);
    SetCefCookie(kUrl, Cookie("refused", "1"), false);
    knobs(0, 1);
    SetCefCookie(kUrl, Cookie("failed", "1"), false);
    knobs(0, 0);
    ASSERT_EQ(g_failed.size(), 2u);
    EXPECT_EQ(g_failed[0].Name, "refused");
    EXPECT_EQ(g_failed[1].Name, "failed");
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{
                  "Unable to set cookie: \"refused\" for Url: https://play.example.com/games/",
                  "TEngineSetCookieCallback"}));
    EXPECT_TRUE(All().empty());
}

// Each write tells what became of it, so a caller can try again when the
// browser gave no answer; a late store answers the next attempt, which then
// finds the cookie written.
TEST_P(CEFCookieStoreTest, EachWriteTellsWhetherTheBrowserAnswered)
{
    auto knobs = StandInHook<void (*)(int, int)>("cefstub_set_cookie_knobs");
    auto delay = StandInHook<void (*)(int)>("cefstub_set_cookie_delay");
    struct Case
    {
        const char* name;
        int refuse, fail, delayMs;
        const char* value;
        TCefCookieWrite result;
    };
    // The cases build on each other. "already there" is Done although the library would refuse,
    // because w=1 is found and no write is tried. The value 2 is never stored, so both "refused"
    // and "failed" really reach the library.
    const Case cases[] = {
        {"written", 0, 0, 0, "1", TCefCookieWrite::Done},
        {"already there", 1, 0, 0, "1", TCefCookieWrite::Done},
        {"refused", 1, 0, 0, "2", TCefCookieWrite::Failed},
        {"failed", 0, 1, 0, "2", TCefCookieWrite::Failed},
        {"late store", 0, 0, 400, "3", TCefCookieWrite::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knobs(c.refuse, c.fail);
        delay(c.delayMs);
        // Off the UI thread the wait is the plain one: no bound to reach.
        if (c.delayMs > 0 && MultiThreaded())
            continue;
        // The last argument bounds the wait in milliseconds. A store that is 400 ms late cannot
        // answer within 50, which gives NoAnswer.
        EXPECT_EQ(SetCefCookie(kUrl, Cookie("w", c.value), false, 50), c.result);
    }
    knobs(0, 0);
    delay(0);
    if (!MultiThreaded()) {
        EXPECT_EQ(log_->TextsAt(ltError).back(), "Cookie w not written: no answer");
        EXPECT_EQ(SetCefCookie(kUrl, Cookie("w", "3"), false), TCefCookieWrite::Done);
        EXPECT_EQ(Names(All()), std::vector<std::string>{"w=3@/"});
    }
    // Only the refused and the failed write reach the handler; a write without an answer does not
    // call it.
    EXPECT_EQ(g_failed.size(), 2u);
}

TEST_P(CEFCookieStoreTest, RefusedOnTheIOThreadBeforeAnyLibraryCall)
{
    TCEFEvent done;
    // Passed to the task as a bare pointer to this stack frame, so the test must not return before
    // the task has signalled Done.
    struct TData
    {
        TCEFEvent* Done;
        std::vector<std::string> Messages;
    } data{&done, {}};
    ClearEventLog();
    auto task = NewIntf<TCEFNotifyEventTask>(
        [](TCefContainer*, void* p) {
            auto* d = static_cast<TData*>(p);
            for (int op = 0; op < 2; ++op) {
                // Catching inside the loop lets the second operation run after the first has
                // raised, and makes sure the event is set at the end.
                try {
                    if (op == 0)
                        SetCefCookie(kUrl, Cookie("io", "1"), false);
                    else
                        GetCefCookies(kUrl, Cookie("io", ""), false);
                    d->Messages.push_back("not raised");
                } catch (const Exception& e) {
                    d->Messages.push_back(e.Message());
                }
            }
            // Set last, because the waiting thread reads Messages as soon as it wakes.
            d->Done->SetEvent();
        },
        CefContainer(), &data);
    ASSERT_EQ(cef_post_task(kCefIOThread, static_cast<cef_task_t*>(task->Wrap())), 1);
    WaitCEFEvent(&done);
    EXPECT_EQ(data.Messages,
              (std::vector<std::string>{"Wrong cookie thread usage", "Wrong cookie thread usage"}));
    EXPECT_EQ(CountEvents("visit_url_cookies") + CountEvents("set_cookie"), 0);
}

// A timer that the library's loop work dispatches may ask for cookies; the
// loop cannot turn again beneath it, so the operations give up at once
// instead of waiting for ever, write nothing, and the late visit is harmless.
TEST_P(CEFCookieStoreTest, OperationsFromInsideTheLoopWorkGiveUpAtOnce)
{
    if (MultiThreaded())
        GTEST_SKIP() << "only the main thread turns the library's loop itself";
    SetCefCookie(kUrl, Cookie("vid", "v1"), false);
    ClearEventLog();
    // Answered starts as true, so the false expected below can only come from the task.
    struct TData
    {
        bool Ran = false;
        bool Answered = true;
    } data;
    auto task = NewIntf<TCEFNotifyEventTask>(
        [](TCefContainer*, void* p) {
            auto* d = static_cast<TData*>(p);
            // The optional tells "no answer" from "no such cookie", which an empty array could
            // not.
            d->Answered = TryGetCefCookies(kUrl, Cookie("vid", ""), false).has_value();
            // A write first visits the stored cookies to look for the same one. With the read
            // above that makes three visits, and without an answer the write stops before
            // set_cookie.
            SetCefCookie(kUrl, Cookie("vid", "v2"), false);
            SetCefCookie(kUrl, Cookie("other", "o1"), false);
            d->Ran = true;
        },
        CefContainer(), &data);
    ASSERT_EQ(cef_post_task(kCefUIThread, static_cast<cef_task_t*>(task->Wrap())), 1);
    // Turned as the launcher's pump turns it, so the task runs inside it.
    ASSERT_TRUE(WaitUntil([&] { return data.Ran; }, [] { DoCEFMessageLoopWork(); }));
    EXPECT_FALSE(data.Answered);
    // The visits asked for from inside come later and change nothing.
    ASSERT_TRUE(LoopUntil([] { return CountEvents("visit_url_cookies") == 3; }));
    const TCookieDataDynArray all = All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Value, "v1");
    EXPECT_TRUE(g_failed.empty());
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{"CEF: Browser answer awaited inside the browser's loop work",
                                        "CEF: Browser answer awaited inside the browser's loop work",
                                        "Cookie vid not written: no answer",
                                        "CEF: Browser answer awaited inside the browser's loop work",
                                        "Cookie other not written: no answer"}));
}

TEST_P(CEFCookieStoreTest, AStoreThatDoesNotAnswerEndsTheWaitAtItsBound)
{
    if (MultiThreaded())
        GTEST_SKIP() << "off the library's UI thread the wait is the plain one, ended only by the signal";
    // Nothing signals this event, so only the 50 ms bound can end the wait.
    TCEFEvent never;
    EXPECT_FALSE(WaitCEFEventPumping(&never, 50));
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{"CEF: Browser answer not received within 50 ms"}));
}

INSTANTIATE_TEST_SUITE_P(LoopModes, CEFCookieStoreTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnUIThread" : "MainIsUIThread"; });

// Uses no fixture, so the library is not started here and the log and the handler are set up by
// hand.
TEST(CEFCookieStoreUnloaded, WithoutAStoreSetsFailAndReadsAreEmpty)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    g_failed.clear();
    OnSetCefCookieFailed = NoteFailure;
    SetCefCookie(kUrl, Cookie("lost", "1"), false);
    // Taken out before the first ASSERT, which would leave the function early and keep the handler
    // installed.
    OnSetCefCookieFailed = nullptr;
    ASSERT_EQ(g_failed.size(), 1u);
    EXPECT_EQ(g_failed[0].Name, "lost");
    EXPECT_EQ(log->TextsAt(ltError),
              (std::vector<std::string>{
                  "Unable to set cookie: \"lost\" for Url: https://play.example.com/games/"}));
    EXPECT_TRUE(GetCefCookies(kUrl, Cookie("*", ""), true).empty());
}
