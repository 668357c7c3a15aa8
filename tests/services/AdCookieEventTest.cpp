// The ad cookie writer against the browser-library stand-in.
#include "CEFTestSupport.h"
#include "TestSupport.h"

#include "base/time/DateTimeUtil.h"
#include "browser/CEFAppParams.h"
#include "browser/CEFCookies.h"
#include "browser/CEFTasks.h"
#include "browser/CEFUtil.h"
#include "services/BaseAdUtil.h"

#include <cmath>
#include <filesystem>

using namespace qs_test;

namespace {

// The event takes a plain function without arguments, so the count has to be global. Each test
// must start it from 0, which the fixture does in SetUp.
int g_callbacks = 0;

void CountCallback()
{
    ++g_callbacks;
}

const UnicodeString kUrl = u"https://vorn.example.com";
const UnicodeString kDomain = u".vorn.example.com";

TOwned<TAdCookieThreadEvent> Event(const UnicodeString& vid, const UnicodeString& visitorId,
                                   const UnicodeString& stamp)
{
    return New<TAdCookieThreadEvent>(CountCallback, kUrl, kDomain, vid, visitorId, stamp);
}

// Each test of this fixture runs twice, once with the library's UI thread being the main thread
// and once with a UI thread of its own.
class AdCookieEventTest : public TCefStartedTest
{
protected:
    void SetUp() override
    {
        // The log is created before the library starts and released after it has stopped, so it
        // also captures what is logged during both.
        log_ = New<TCapturingLog>();
        g_callbacks = 0;
        TCefStartedTest::SetUp();
    }
    void TearDown() override
    {
        TCefStartedTest::TearDown();
        log_.reset();
    }
    static TCookieDataDynArray Cookies()
    {
        // The name "*" matches every cookie of the address, so a test sees unexpected cookies as
        // well as the expected ones.
        TCookieData all;
        all.Name = "*";
        return GetCefCookies(kUrl, all, true);
    }
    // A queue holding the event, whose writes wait so long for the browser.
    static TOwned<TThreadEventManager> QueueOf(TOwned<TAdCookieThreadEvent> event, uint32_t waitMs)
    {
        TOwned<TThreadEventManager> queue = New<TThreadEventManager>();
        // The wait must be set before the event is posted, because the post moves it into the
        // queue and leaves nothing here to set it on.
        event->WaitMs = waitMs;
        queue->Post(std::move(event));
        return queue;
    }
    TOwned<TCapturingLog> log_;
};

} // namespace

TEST_P(AdCookieEventTest, WritesTheVisitorCookiesForAYear)
{
    TOwned<TThreadEventManager> queue = New<TThreadEventManager>();
    queue->Post(Event(u"vid-1", u"lv-2", u"1700000000"));
    // Taken before the drain, so that the expiry lies between this time and the time of the check,
    // each plus 365 days.
    const TDateTime before = Now();
    queue->ProcessEvents();
    EXPECT_EQ(g_callbacks, 1);
    const TCookieDataDynArray cookies = Cookies();
    ASSERT_EQ(cookies.size(), 3u);
    struct Expected
    {
        const char* name;
        const char* value;
        bool secret;
    };
    // The cookies are compared by index, so this order is the one in which they must come back.
    // Only VID is expected to be both HttpOnly and Secure.
    const Expected expected[] = {
        {"VID", "vid-1", true}, {"vorn_lvid", "lv-2", false}, {"vorn_lvidTS", "1700000000", false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(cookies[i].Name, expected[i].name);
        EXPECT_EQ(cookies[i].Value, expected[i].value);
        EXPECT_EQ(cookies[i].Domain, ".vorn.example.com");
        EXPECT_EQ(cookies[i].HttpOnly, expected[i].secret);
        EXPECT_EQ(cookies[i].Secure, expected[i].secret);
        // A TDateTime counts days, so 1.0 / 86400 is one second of tolerance for an expiry stored
        // with less precision.
        EXPECT_GE(cookies[i].Expires, before + 365 - 1.0 / 86400);
        EXPECT_LE(cookies[i].Expires, Now() + 365);
    }
    // Visitor ids are cookie values and are not logged in clear.
    EXPECT_EQ(log_->TextsAt(ltMessage), (std::vector<std::string>{"VID=* VornLvid=* VornLvidTS=1700000000"}));
}

TEST_P(AdCookieEventTest, EmptyTimeStampDeletesTheStoredOne)
{
    TOwned<TThreadEventManager> queue = New<TThreadEventManager>();
    queue->Post(Event(u"", u"lv-2", u"1700000000"));
    queue->ProcessEvents();
    // The first event stored a time stamp. This one has none, so the old stamp has to go rather
    // than stay beside the new id, and one cookie remains.
    queue->Post(Event(u"", u"lv-3", u""));
    queue->ProcessEvents();
    const TCookieDataDynArray cookies = Cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].Name, "vorn_lvid");
    EXPECT_EQ(cookies[0].Value, "lv-3");
    EXPECT_EQ(g_callbacks, 2);
}

TEST_P(AdCookieEventTest, WithoutIdsItOnlyLogsAndCalls)
{
    TOwned<TThreadEventManager> queue = New<TThreadEventManager>();
    ClearEventLog();
    queue->Post(Event(u"", u"", u"5"));
    queue->ProcessEvents();
    EXPECT_EQ(g_callbacks, 1);
    // A time stamp alone is no reason to touch the cookies: they are neither read nor written, yet
    // the callback and the log line still come.
    EXPECT_EQ(CountEvents("visit_url_cookies") + CountEvents("set_cookie"), 0);
    EXPECT_EQ(log_->TextsAt(ltMessage), (std::vector<std::string>{"VID= VornLvid= VornLvidTS=5"}));
}

// Neither from inside the library's loop work nor when a write gets no
// answer are the cookies given up: a later drain of the queue writes them,
// and the callback and the log line come once.
TEST_P(AdCookieEventTest, ALaterDrainWritesWhatTheBrowserCouldNotAnswer)
{
    if (MultiThreaded())
        GTEST_SKIP() << "only the main thread turns the library's loop itself";
    TOwned<TThreadEventManager> queue = QueueOf(Event(u"", u"lv-2", u"1700000000"), 50);
    ClearEventLog();
    // Drained by a timer that the loop work dispatches.
    struct TData
    {
        TThreadEventManager* Queue;
        bool Ran = false;
    } data{queue.get()};
    // The task gets a bare pointer to the local data, which therefore has to stay alive until the
    // task has run; the wait below sees to that.
    auto task = NewIntf<TCEFNotifyEventTask>(
        [](TCefContainer*, void* p) {
            auto* d = static_cast<TData*>(p);
            d->Queue->ProcessEvents();
            d->Ran = true;
        },
        CefContainer(), &data);
    ASSERT_EQ(cef_post_task(kCefUIThread, static_cast<cef_task_t*>(task->Wrap())), 1);
    ASSERT_TRUE(WaitUntil([&] { return data.Ran; }, [] { DoCEFMessageLoopWork(); }));
    // The drain ran inside the library's loop work, where waiting for an answer could not succeed,
    // so the event did not even start to read cookies.
    EXPECT_EQ(CountEvents("visit_url_cookies"), 0);
    // A busy browser: the first write gets no answer in time.
    auto delay = StandInHook<void (*)(int)>("cefstub_set_cookie_delay");
    // An answer after 400 ms comes too late for the event's wait of 50 ms, so this drain gives up
    // and keeps the event queued.
    delay(400);
    queue->ProcessEvents();
    delay(0);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(queue->QueuedCount(), 1);
    EXPECT_TRUE(Cookies().empty());
    // With the delay gone, the same event is tried again and now completes, which empties the
    // queue and makes the one callback.
    queue->ProcessEvents();
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(queue->QueuedCount(), 0);
    std::vector<std::string> names;
    for (const TCookieData& cookie : Cookies())
        names.push_back(cookie.Name + "=" + cookie.Value);
    EXPECT_EQ(names, (std::vector<std::string>{"vorn_lvid=lv-2", "vorn_lvidTS=1700000000"}));
    EXPECT_EQ(log_->TextsAt(ltMessage), (std::vector<std::string>{"VID= VornLvid=* VornLvidTS=1700000000"}));
    // Both lines come from the single slow drain. The 50 ms is the event's own wait, and the first
    // cookie without an answer ends that attempt.
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{"CEF: Browser answer not received within 50 ms",
                                        "Cookie vorn_lvid not written: no answer"}));
}

// A browser that never answers holds the queue for three drains only.
TEST_P(AdCookieEventTest, ABrowserThatNeverAnswersIsGivenUpAfterThreeDrains)
{
    if (MultiThreaded())
        GTEST_SKIP() << "off the library's UI thread the wait is the plain one, ended only by the signal";
    TOwned<TThreadEventManager> queue = QueueOf(Event(u"vid-1", u"", u""), 20);
    auto delay = StandInHook<void (*)(int)>("cefstub_set_cookie_delay");
    delay(400);
    // Drains 1 and 2 leave the event queued without a callback. Drain 3 removes it and calls back
    // once, although no answer came in time.
    for (int drain = 1; drain <= 3; ++drain) {
        SCOPED_TRACE(drain);
        queue->ProcessEvents();
        EXPECT_EQ(queue->QueuedCount(), drain < 3 ? 1 : 0);
        EXPECT_EQ(g_callbacks, drain < 3 ? 0 : 1);
    }
    delay(0);
    // The message is logged once for the event, not once for each of the three attempts.
    EXPECT_EQ(log_->TextsAt(ltMessage).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(LoopModes, AdCookieEventTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnUIThread" : "MainIsUIThread"; });

// This test uses no fixture because the library must not be loaded at the start, so it resets the
// counter and frees the library itself.
TEST(AdCookieEventUnloaded, WaitsForTheLibrary)
{
    g_callbacks = 0;
    TOwned<TThreadEventManager> queue = New<TThreadEventManager>();
    queue->Post(Event(u"", u"", u""));
    queue->ProcessEvents();
    EXPECT_EQ(g_callbacks, 0);
    // Even an event without ids, which would write no cookie, stays queued until the library is
    // loaded.
    EXPECT_EQ(queue->QueuedCount(), 1);
    TAppParams params;
    // The loader takes the folder of the library, not the path of the file itself.
    params.ChromePath = Utf8ToStr(std::filesystem::path(kCefStandIn).parent_path().string());
    ASSERT_TRUE(LoadCEF(params));
    queue->ProcessEvents();
    EXPECT_EQ(g_callbacks, 1);
    FreeCEF(true);
}
