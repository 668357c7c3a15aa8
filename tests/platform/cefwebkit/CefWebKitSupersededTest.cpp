// Loads that end without failing: a main-frame navigation asked while an
// older one is still under way (held while the host serves it, or loading
// from the network) loads, and the older ends aborted (-3) with its
// address, as the library ends a load that a newer navigation of its frame
// replaced; a load the backend stops at its response ends aborted too.
#include "WebKitFixture.h"

#include <unistd.h>

using namespace cefhost;

namespace {

// The plain page's background.
constexpr uint32_t kPlainCentre = Bgra(0xFF, 0xF0, 0xE8, 0xFF);

TEST_F(CefWebKit, ANewerNavigationLoadsAndTheOlderOneStillUnderWayEndsAborted)
{
    // Where the older navigation waits when the newer one is asked for.
    enum class Wait {
        HostOpen,   // the host serves it, its open not yet answered
        BeforeLoad, // the host has not yet answered on_before_resource_load
        Server,     // WebKit loads it, the server holds its answer
    };
    struct Case
    {
        const char* Name;
        Wait Older;
        // The host answers once the newer navigation was asked of the
        // request handler, else right after the newer load was asked for.
        bool ReleaseAfterBrowse;
    };
    const Case cases[] = {
        {"served, answered before WebKit asks about the newer one", Wait::HostOpen, false},
        {"served, answered after the newer one was asked about", Wait::HostOpen, true},
        {"from the network, let go before WebKit asks about the newer one", Wait::BeforeLoad, false},
        {"from the network, its answer held by the server", Wait::Server, false},
    };
    const std::string newer = ServerUrl("/page/plain");
    const std::string held = "superseded" + std::to_string(getpid());
    Open("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool served = c.Older == Wait::HostOpen;
        const std::string older = served ? "http://served.test/older" : ServerUrl("/held?whole=1&id=" + held);
        {
            std::lock_guard lock(State.Mutex);
            State.Served.clear();
            if (served)
                State.Served[older] = "<html><head><title>Older page</title></head><body>older</body></html>";
            State.AsyncOpen = served;
            State.BeforeLoad = c.Older == Wait::BeforeLoad ? RV_CONTINUE_ASYNC : RV_CONTINUE;
        }
        const int from = static_cast<int>(State.Events().size());
        Load(older);
        // The host holds its answer, or WebKit has started the load.
        ASSERT_TRUE(Until([&] {
            switch (c.Older) {
            case Wait::HostOpen:
                return State.Find("open", "", from) >= 0;
            case Wait::BeforeLoad:
                return State.Find("on_before_resource_load", older, from) >= 0;
            default:
                return State.Find("on_loading_state_change", "1", from) >= 0;
            }
        })) << AllEvents();
        {
            // The newer navigation goes on at once.
            std::lock_guard lock(State.Mutex);
            State.BeforeLoad = RV_CONTINUE;
        }
        Load(newer);
        if (c.ReleaseAfterBrowse) {
            ASSERT_TRUE(Until([&] { return State.Find("on_before_browse", newer, from) >= 0; }))
                << AllEvents();
        }
        if (c.Older != Wait::Server) {
            cef_callback_t* callback = nullptr;
            {
                std::lock_guard lock(State.Mutex);
                ASSERT_EQ(1u, State.HeldCallbacks.size());
                callback = State.HeldCallbacks.front();
                State.HeldCallbacks.clear();
            }
            callback->cont(callback);
            Drop(callback);
        }
        // The newer page commits, ends and is drawn.
        ASSERT_TRUE(Until([&] {
            const int end = State.Find("on_load_end", "200", from);
            return end >= 0 && State.Find("on_title_change", "Plain page", from) >= 0 &&
                   !State.Paints.empty() && State.Paints.back().Centre == kPlainCentre;
        })) << AllEvents();
        const std::string seen = AllEvents();
        std::lock_guard lock(State.Mutex);
        // Committed under its address (the frame's address at the load start).
        EXPECT_GE(State.Find("on_load_start", newer, from), 0) << seen;
        // The older one ends aborted, once, before the newer one commits;
        // it never commits, and nothing else fails.
        const int aborted = State.Find("on_load_error", "-3 " + older, from);
        EXPECT_GE(aborted, 0) << seen;
        EXPECT_LT(aborted, State.Find("on_load_start", newer, from)) << seen;
        int errors = 0;
        for (int i = State.Find("on_load_error", "", from); i >= 0;
             i = State.Find("on_load_error", "", i + 1))
            ++errors;
        EXPECT_EQ(1, errors) << seen;
        EXPECT_LT(State.Find("on_load_start", older, from), 0) << seen;
        EXPECT_LT(State.Find("on_title_change", "Older page", from), 0) << seen;
    }
    // Lets the server's held answer go.
    const int ends = State.Count("on_load_end");
    Load(ServerUrl("/release?id=" + held));
    ASSERT_TRUE(Until([&] { return State.Count("on_load_end") > ends; }));
}

TEST_F(CefWebKit, ALoadTheBackendStopsAtItsResponseEndsAbortedAndThePageStays)
{
    // A response the view does not show (no type: bytes) stops the load at
    // the backend's decision, as a download would; the library tells that
    // as an abort, never as a failure that would put an error page up.
    const std::string plain = ServerUrl("/page/plain");
    Open(plain);
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    const std::string bytes = ServerUrl("/large?size=5000");
    Load(bytes);
    ASSERT_TRUE(Until([&] {
        const int error = State.Find("on_load_error");
        return error >= 0 && State.Find("on_loading_state_change", "0", error) >= 0;
    })) << AllEvents();
    const std::string seen = AllEvents();
    std::lock_guard lock(State.Mutex);
    EXPECT_GE(State.Find("on_load_error", "-3 " + bytes), 0) << seen;
    EXPECT_EQ(1, State.Count("on_load_error")) << seen;
    EXPECT_LT(State.Find("on_load_start", bytes), 0) << seen;
    // The plain page still shows.
    ASSERT_FALSE(State.Paints.empty());
    EXPECT_EQ(kPlainCentre, State.Paints.back().Centre);
}

} // namespace
