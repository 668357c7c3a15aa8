// The stand-in's cookie store through the global manager, as a host sees it.
#include "CefStandInHost.h"

#include <vector>

using namespace cefhost;

namespace {

// Keeps what the completion reported for the waiting test. Success stays -1 until on_complete has
// run.
struct SetCallback : THost<SetCallback, cef_set_cookie_callback_t>
{
    Signal Done;
    std::atomic<int> Success{-1};
    std::atomic<bool> OnUi{false};
    SetCallback()
    {
        C.on_complete = [](cef_set_cookie_callback_t* self, int success) {
            Of(self)->Success = success;
            Of(self)->OnUi = CEFHOST_CALL(cef_currently_on, TID_UI) == 1;
            // Set last, so that a test woken by Done already sees Success and OnUi.
            Of(self)->Done.Set();
        };
    }
    // Lets a test learn that the last reference is gone, which it can't ask the object itself once
    // that is destroyed.
    static inline Signal* Released = nullptr;
    ~SetCallback()
    {
        if (Released)
            Released->Set();
    }
};

// Gathers the cookie names of one visit and leaves them in statics, because the object may be
// destroyed on another thread before the test reads them.
struct Visitor : THost<Visitor, cef_cookie_visitor_t>
{
    std::vector<std::string> Names;
    std::string DeleteName;
    std::atomic<bool> OnUi{true};
    static inline Signal* Released = nullptr;
    Visitor()
    {
        C.visit = [](cef_cookie_visitor_t* self, const cef_cookie_t* cookie, int, int, int* deleteCookie) {
            Visitor* v = Of(self);
            v->Names.push_back(Utf8(&cookie->name));
            // Stays true only if each call came on the UI thread. A visit without cookies leaves
            // it true.
            v->OnUi = v->OnUi && CEFHOST_CALL(cef_currently_on, TID_UI) == 1;
            if (v->Names.back() == v->DeleteName)
                *deleteCookie = 1;
            // 1 asks for the next cookie; 0 would end the visit early.
            return 1;
        };
    }
    static inline std::vector<std::string> LastNames;
    static inline bool LastOnUi = false;
    ~Visitor()
    {
        // The results must be copied out before Released is set, as the test reads them as soon as
        // it wakes.
        LastNames = Names;
        LastOnUi = OnUi;
        if (Released)
            Released->Set();
    }
};

// Starts and shuts down the library around each test, and checks at the end that no references or
// objects are left over.
class CefStandInCookies : public testing::Test
{
protected:
    void SetUp() override
    {
        cef_settings_t settings{};
        settings.size = sizeof(settings);
        settings.windowless_rendering_enabled = 1;
        // The library runs its own UI thread, so callbacks arrive on a different thread from the
        // test and have to be waited for.
        settings.multi_threaded_message_loop = 1;
        ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, nullptr, nullptr));
        Manager = CEFHOST_CALL(cef_cookie_manager_get_global_manager, nullptr);
        ASSERT_NE(nullptr, Manager);
    }
    void TearDown() override
    {
        // Cookies, knobs and delay are reset so that one test's settings can't reach the next.
        Entry<void (*)()>("cefstub_clear_cookies")();
        Entry<void (*)(int, int)>("cefstub_set_cookie_knobs")(0, 0);
        Entry<void (*)(int)>("cefstub_set_cookie_delay")(0);
        // Has to come before shutdown, since the counts checked below include what the host still
        // holds.
        Manager->base.release(&Manager->base);
        CEFHOST_CALL(cef_shutdown);
        EXPECT_EQ(0, HostLive);
        EXPECT_EQ(0, Entry<int (*)()>("cefstub_held_references")());
        EXPECT_EQ(0, Entry<int (*)()>("cefstub_live_objects")());
    }

    // Answers what on_complete reported (-1: set_cookie answered 0).
    int Set(const std::string& url, const std::string& name, const std::string& domain, int secure = 0,
            int httponly = 0, int64 expires = 0)
    {
        cef_cookie_t cookie{};
        cookie.name = Text(name);
        cookie.value = Text("v");
        cookie.domain = Text(domain);
        cookie.path = Text("/");
        cookie.secure = secure;
        cookie.httponly = httponly;
        // An expiry of 0 means none is given, which makes a session cookie.
        cookie.has_expires = expires != 0;
        cookie.expires.val = expires;
        Signal released;
        SetCallback::Released = &released;
        auto* callback = new SetCallback;
        cef_string_t u = Text(url);
        // Give adds a reference for the manager, so the test can still read the callback after the
        // manager has released its own.
        const int answer = Manager->set_cookie(Manager, &u, &cookie, callback->Give());
        int result = -1;
        if (answer) {
            EXPECT_TRUE(callback->Done.Wait(false));
            EXPECT_TRUE(callback->OnUi);
            result = callback->Success;
        }
        // The manager lets go of its reference once it has answered.
        callback->Release();
        // When the call answered 0, the manager's reference must already be gone, so the Release
        // above destroyed the callback at once. Otherwise the manager may let go a little later on
        // its own thread, so this waits.
        EXPECT_TRUE(answer == 0 ? released.IsSet() : released.Wait(false));
        // Cleared only after the destructor has run, because the signal is a local of this method.
        SetCallback::Released = nullptr;
        for (cef_string_t* t : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path, &u})
            CEFHOST_CALL(cef_string_utf16_clear, t);
        return result;
    }

    std::vector<std::string> Visit(const std::string& url, const std::string& deleteName = {})
    {
        Signal released;
        Visitor::Released = &released;
        auto* visitor = new Visitor;
        visitor->DeleteName = deleteName;
        cef_string_t u = Text(url);
        // The 1 includes HTTP-only cookies, which is why FlagsAndExpiry expects "only-http" in its
        // lists.
        const int answer = Manager->visit_url_cookies(Manager, &u, 1, visitor->Give());
        CEFHOST_CALL(cef_string_utf16_clear, &u);
        // The host lets go of its reference; the manager keeps one until done.
        Visitor::LastNames.clear();
        // Until this call the host's reference keeps the destructor from running, so the clearing
        // just before can't wipe a fresh result.
        visitor->Release();
        EXPECT_TRUE(answer == 0 ? released.IsSet() : released.Wait(false)) << url;
        EXPECT_TRUE(Visitor::LastOnUi);
        Visitor::Released = nullptr;
        return Visitor::LastNames;
    }

    cef_cookie_manager_t* Manager = nullptr;
};

using Names = std::vector<std::string>;

// An empty domain ties a cookie to the exact host, while ".example.com" covers the bare domain and
// its subdomains. A host can't set cookies for an unrelated domain or for one narrower than
// itself.
TEST_F(CefStandInCookies, DomainsAndPathsMatchAsBrowsersDo)
{
    EXPECT_EQ(1, Set("https://www.example.com/a", "exact", ""));
    EXPECT_EQ(1, Set("https://www.example.com/", "wide", ".example.com"));
    EXPECT_EQ(0, Set("https://www.example.com/", "foreign", "other.org"));
    EXPECT_EQ(0, Set("https://example.com/", "narrower", "www.example.com"));
    EXPECT_EQ((Names{"exact", "wide"}), Visit("https://www.example.com/a/b"));
    EXPECT_EQ((Names{"wide"}), Visit("https://shop.example.com/"));
    EXPECT_EQ((Names{"wide"}), Visit("https://example.com/"));
    // This host ends in "example.com" but not after a dot, so a plain suffix comparison would
    // wrongly match it.
    EXPECT_EQ(Names{}, Visit("https://badexample.com/"));
    EXPECT_EQ(Names{}, Visit("https://other.org/"));
}

TEST_F(CefStandInCookies, FlagsAndExpiry)
{
    // Microseconds since 1601, the time base of CEF. 499 years of 365 days are 182135 days; with
    // leap days not counted, this falls in 2099. Starting from int64 keeps the product from
    // overflowing int.
    const int64 yearAhead = (int64{2100 - 1601} * 365) * 86400 * 1000000;
    EXPECT_EQ(1, Set("https://site.test/", "only-http", "", 0, 1));
    EXPECT_EQ(1, Set("https://site.test/", "secure", "", 1));
    EXPECT_EQ(0, Set("http://site.test/", "secure-over-http", "", 1));
    // One second after the start of 1601 is long past: the set reports success, yet the cookie
    // appears in neither list below.
    EXPECT_EQ(1, Set("https://site.test/", "expired", "", 0, 0, 1000000));
    EXPECT_EQ(1, Set("https://site.test/", "lasting", "", 0, 0, yearAhead));
    EXPECT_EQ((Names{"only-http", "secure", "lasting"}), Visit("https://site.test/"));
    // Over plain http the secure cookie is held back and the others remain.
    EXPECT_EQ((Names{"only-http", "lasting"}), Visit("http://site.test/"));
}

TEST_F(CefStandInCookies, DeleteThroughTheVisitorAndSetsThatDoNotStore)
{
    EXPECT_EQ(1, Set("https://site.test/", "keep", ""));
    EXPECT_EQ(1, Set("https://site.test/", "drop", ""));
    // The cookie is still listed in the visit that deletes it, since its name is recorded first;
    // only the next visit shows it gone.
    EXPECT_EQ((Names{"keep", "drop"}), Visit("https://site.test/", "drop"));
    EXPECT_EQ((Names{"keep"}), Visit("https://site.test/"));

    // A visit with nothing to match still releases its visitor.
    EXPECT_EQ(Names{}, Visit("https://nothing.test/"));
    // An invalid URL answers 0 and releases the visitor at once.
    EXPECT_EQ(Names{}, Visit("not a url"));
    // -1 means set_cookie itself refused the address, so no completion was waited for.
    EXPECT_EQ(-1, Set("no-scheme", "x", ""));

    auto knobs = Entry<void (*)(int, int)>("cefstub_set_cookie_knobs");
    // With the first knob set_cookie answers 0, which Set turns into -1. With the second the call
    // is accepted but completes with 0. The last visit shows that neither cookie was stored.
    knobs(1, 0);
    EXPECT_EQ(-1, Set("https://site.test/", "refused", ""));
    knobs(0, 1);
    EXPECT_EQ(0, Set("https://site.test/", "failed", ""));
    knobs(0, 0);
    EXPECT_EQ((Names{"keep"}), Visit("https://site.test/"));
}

TEST_F(CefStandInCookies, DelayedCallbacksComeAfterLaterWorkAndStillOnUi)
{
    Entry<void (*)(int)>("cefstub_set_cookie_delay")(300);
    // A task posted right after the set runs before its late completion.
    std::atomic<bool> taskRan{false};
    std::atomic<bool> taskFirst{false};
    // Notes, at the moment of completion, whether the posted task had already run.
    struct Order : THost<Order, cef_set_cookie_callback_t>
    {
        std::atomic<bool>* TaskRan = nullptr;
        std::atomic<bool>* TaskFirst = nullptr;
        Signal Done;
        Order()
        {
            C.on_complete = [](cef_set_cookie_callback_t* self, int) {
                *Of(self)->TaskFirst = Of(self)->TaskRan->load();
                Of(self)->Done.Set();
            };
        }
    };
    auto* order = new Order;
    order->TaskRan = &taskRan;
    order->TaskFirst = &taskFirst;
    cef_cookie_t cookie{};
    cookie.name = Text("late");
    cookie.value = Text("v");
    cef_string_t url = Text("https://site.test/");
    ASSERT_EQ(1, Manager->set_cookie(Manager, &url, &cookie, order->Give()));
    // Posted after set_cookie has returned, so a completion queued without delay would run ahead
    // of it and leave taskFirst false.
    Post(TID_UI, [&] { taskRan = true; });
    ASSERT_TRUE(order->Done.Wait(false));
    EXPECT_TRUE(taskFirst);
    order->Release();
    for (cef_string_t* t : {&cookie.name, &cookie.value, &url})
        CEFHOST_CALL(cef_string_utf16_clear, t);
    // Visits come late too, with the same results.
    EXPECT_EQ((Names{"late"}), Visit("https://site.test/"));
}

} // namespace
