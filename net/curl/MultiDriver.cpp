#include "net/curl/MultiDriver.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <glib.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

namespace {

int64_t MonotonicMs()
{
    return g_get_monotonic_time() / 1000;
}

// GLib's condition bits are the poll bits (G_IO_IN is POLLIN and so on), so
// one mapping serves both the watches and Drive's poll.
static_assert(G_IO_IN == POLLIN && G_IO_OUT == POLLOUT && G_IO_ERR == POLLERR && G_IO_HUP == POLLHUP &&
              G_IO_NVAL == POLLNVAL);
// And epoll's are the same bits.
static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLERR == POLLERR && EPOLLHUP == POLLHUP);

short PollEventsOf(int what)
{
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        events |= POLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        events |= POLLOUT;
    return events;
}

int ActionEventsOf(short revents)
{
    int events = 0;
    if ((revents & (POLLIN | POLLHUP)) != 0)
        events |= CURL_CSELECT_IN;
    if ((revents & POLLOUT) != 0)
        events |= CURL_CSELECT_OUT;
    if ((revents & (POLLERR | POLLNVAL)) != 0)
        events |= CURL_CSELECT_ERR;
    return events;
}

void LogDriverError(const UnicodeString& text)
{
    LogError(GlobalLogger, text, u"TCurlMultiDriver");
}

// The one source of a watched driver's sockets.
struct TSocketSource
{
    GSource Base;
    TCurlMultiDriver* Driver;
};

// Detaches and releases a source of ours; nil stays nil.
void DropSource(GSource*& source)
{
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

} // namespace

TCurlMultiDriver::TCurlMultiDriver(bool watch, int32_t maxConnects) : watch_(watch)
{
    if (!CurlInitialized()) {
        LogDriverError(u"CURL not initialized");
        return;
    }
    multi_ = Curl::curl_multi_init();
    if (!multi_) {
        LogDriverError(u"curl_multi_init is nil");
        return;
    }
    CURLMcode code = CurlMultiSetOpt(multi_, CURLMOPT_MAXCONNECTS, maxConnects < 0 ? -1 : maxConnects);
    if (code != CURLM_OK)
        LogDriverError(u"curl_multi_setopt_int32 CURLMOPT_MAXCONNECTS " + IntToStr(code));
    CurlMultiSetOptFunc(multi_, CURLMOPT_SOCKETFUNCTION, &SocketCallback);
    CurlMultiSetOptPtr(multi_, CURLMOPT_SOCKETDATA, this);
    CurlMultiSetOptFunc(multi_, CURLMOPT_TIMERFUNCTION, &TimerCallback);
    CurlMultiSetOptPtr(multi_, CURLMOPT_TIMERDATA, this);
    if (!watch_)
        return;
    context_ = g_main_context_ref_thread_default();
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        LogDriverError(u"epoll_create1 " + IntToStr(errno));
        return;
    }
    // Never ready by itself: GLib polls the epoll descriptor and dispatches
    // it when a socket in the set is ready.
    static GSourceFuncs socketFuncs = {
        nullptr,
        nullptr,
        [](GSource* source, GSourceFunc, gpointer) -> gboolean {
            return TCurlMultiDriver::SocketsReady(reinterpret_cast<TSocketSource*>(source)->Driver);
        },
        nullptr,
        nullptr,
        nullptr,
    };
    socketSource_ = g_source_new(&socketFuncs, sizeof(TSocketSource));
    reinterpret_cast<TSocketSource*>(socketSource_)->Driver = this;
    // A loop run from OnAction (a modal dialog in a handler) still moves
    // the transfers, as it would with a source per socket.
    g_source_set_can_recurse(socketSource_, TRUE);
    g_source_add_unix_fd(socketSource_, epoll_, G_IO_IN);
    g_source_attach(socketSource_, context_);
}

void TCurlMultiDriver::BeforeDestruction()
{
    if (multi_) {
        // The easies still attached belong to their owners, who remove them
        // first; cleaning up calls the socket function for what is left.
        Curl::curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    sockets_.clear();
    DropSource(socketSource_);
    if (epoll_ >= 0) {
        ::close(epoll_);
        epoll_ = -1;
    }
    DropSource(timer_);
    DropSource(kick_);
    if (context_) {
        g_main_context_unref(context_);
        context_ = nullptr;
    }
    TObject::BeforeDestruction();
}

bool TCurlMultiDriver::Add(TEasyCurl* easy)
{
    if (!multi_) {
        LogDriverError(u"Add Handle is nil");
        return false;
    }
    if (!easy || !easy->Handle() || !easy->BeforePerform())
        return false;
    // How a finished message finds its easy again.
    CurlEasySetOptPtr(easy->Handle(), CURLOPT_PRIVATE, easy);
    CURLMcode code = Curl::curl_multi_add_handle(multi_, easy->Handle());
    if (code != CURLM_OK) {
        LogDriverError(u"curl_multi_add_handle " + IntToStr(code));
        easy->FreeHeaderSList();
        return false;
    }
    easy->SetRunning(true);
    ++running_;
    return true;
}

void TCurlMultiDriver::Remove(TEasyCurl* easy)
{
    if (!multi_ || !easy || !easy->Running())
        return;
    Curl::curl_multi_remove_handle(multi_, easy->Handle());
    easy->SetRunning(false);
    easy->FreeHeaderSList();
    --running_;
}

int TCurlMultiDriver::SocketCallback(CURL*, curl_socket_t socket, int what, void* data, void*) noexcept
{
    try {
        static_cast<TCurlMultiDriver*>(data)->WatchSocket(socket, what);
    } catch (...) {
        LogException(GlobalLogger, std::current_exception(), u"TCurlMultiDriver:");
        return -1;
    }
    return 0;
}

int TCurlMultiDriver::TimerCallback(CURLM*, long timeoutMs, void* data) noexcept
{
    try {
        static_cast<TCurlMultiDriver*>(data)->SetTimer(timeoutMs);
    } catch (...) {
        LogException(GlobalLogger, std::current_exception(), u"TCurlMultiDriver:");
        return -1;
    }
    return 0;
}

void TCurlMultiDriver::WatchSocket(curl_socket_t socket, int what)
{
    auto it = sockets_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (it != sockets_.end()) {
            // libcurl says so before it closes the socket.
            if (it->second.Watched)
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
            sockets_.erase(it);
        }
        return;
    }
    TSocketWatch& watch = sockets_[socket];
    if (watch.Watched && watch.Events == what)
        return;
    watch.Events = what;
    if (epoll_ >= 0)
        EpollWatch(socket, watch);
}

void TCurlMultiDriver::EpollWatch(curl_socket_t socket, TSocketWatch& watch)
{
    const short condition = PollEventsOf(watch.Events);
    if (condition == 0) {
        if (watch.Watched)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
        watch.Watched = false;
        return;
    }
    epoll_event event{};
    event.events = static_cast<uint32_t>(condition);
    event.data.fd = socket;
    // A socket closed unannounced left the set by itself, and its number
    // may come back: either operation falls back to the other.
    int op = watch.Watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int result = ::epoll_ctl(epoll_, op, socket, &event);
    if (result != 0 && (errno == ENOENT || errno == EEXIST)) {
        op = op == EPOLL_CTL_MOD ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        result = ::epoll_ctl(epoll_, op, socket, &event);
    }
    watch.Watched = result == 0;
    if (result != 0)
        LogDriverError(u"epoll_ctl " + IntToStr(errno));
}

void TCurlMultiDriver::SetTimer(long timeoutMs)
{
    DropSource(timer_);
    if (timeoutMs < 0) {
        deadline_ = -1;
        return;
    }
    deadline_ = MonotonicMs() + timeoutMs;
    if (!watch_)
        return;
    timer_ = g_timeout_source_new(static_cast<guint>(std::min<long>(timeoutMs, G_MAXINT)));
    g_source_set_callback(timer_, &TCurlMultiDriver::TimerDue, this, nullptr);
    g_source_attach(timer_, context_);
}

void TCurlMultiDriver::Kick()
{
    if (!watch_ || kick_)
        return;
    kick_ = g_timeout_source_new(0);
    g_source_set_callback(kick_, &TCurlMultiDriver::KickDue, this, nullptr);
    g_source_attach(kick_, context_);
}

int TCurlMultiDriver::KickDue(void* data)
{
    auto* driver = static_cast<TCurlMultiDriver*>(data);
    g_source_unref(driver->kick_);
    driver->kick_ = nullptr;
    // Last thing: the owner may free the driver.
    if (driver->OnAction)
        driver->OnAction();
    return G_SOURCE_REMOVE;
}

int TCurlMultiDriver::SocketsReady(void* data)
{
    auto* driver = static_cast<TCurlMultiDriver*>(data);
    // More than these stay ready for the next turn.
    epoll_event events[64];
    const int count = ::epoll_wait(driver->epoll_, events, 64, 0);
    std::vector<std::pair<curl_socket_t, int>> ready;
    for (int i = 0; i < count; ++i)
        ready.emplace_back(curl_socket_t(events[i].data.fd),
                           ActionEventsOf(static_cast<short>(events[i].events)));
    // The driver may be gone when ActFromLoop returns: its source went with
    // it, and GLib drops a source destroyed during its own dispatch.
    driver->ActFromLoop(ready);
    return G_SOURCE_CONTINUE;
}

int TCurlMultiDriver::TimerDue(void* data)
{
    auto* driver = static_cast<TCurlMultiDriver*>(data);
    // One shot: libcurl sets the next timeout through its callback.
    g_source_unref(driver->timer_);
    driver->timer_ = nullptr;
    driver->deadline_ = -1;
    driver->ActFromLoop({{CURL_SOCKET_TIMEOUT, 0}});
    return G_SOURCE_REMOVE;
}

void TCurlMultiDriver::ActFromLoop(const std::vector<std::pair<curl_socket_t, int>>& ready)
{
    try {
        // An action may close a socket found ready with the others.
        for (const auto& [socket, events] : ready)
            if (socket == CURL_SOCKET_TIMEOUT || sockets_.count(socket) != 0)
                Act(socket, events);
        HandOverDone();
    } catch (...) {
        LogException(GlobalLogger, std::current_exception(), u"TCurlMultiDriver:");
    }
    if (OnAction)
        OnAction();
}

void TCurlMultiDriver::Act(curl_socket_t socket, int events)
{
    if (!multi_)
        return;
    bool outer = !InCurlMultiPerform;
    InCurlMultiPerform = true;
    int running = 0;
    CURLMcode code = Curl::curl_multi_socket_action(multi_, socket, events, &running);
    if (outer)
        InCurlMultiPerform = false;
    if (code != CURLM_OK)
        LogDriverError(u"curl_multi_socket_action " + IntToStr(code));
}

void TCurlMultiDriver::HandOverDone()
{
    if (!multi_)
        return;
    int left = 0;
    std::vector<std::pair<TEasyCurl*, int32_t>> finished;
    while (CURLMsg* message = Curl::curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        void* owner = nullptr;
        if (Curl::curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner) != CURLE_OK || !owner)
            continue;
        finished.emplace_back(static_cast<TEasyCurl*>(owner), static_cast<int32_t>(message->data.result));
    }
    // Detached before anyone hears of them: a handler may free any easy.
    for (auto& [easy, result] : finished) {
        easy->TakeTransferResult(result);
        Remove(easy);
    }
    for (auto& [easy, result] : finished)
        if (OnDone)
            OnDone(easy);
}

void TCurlMultiDriver::Drive()
{
    if (!multi_)
        return;
    if (!sockets_.empty()) {
        std::vector<pollfd> items;
        items.reserve(sockets_.size());
        for (const auto& [socket, watch] : sockets_)
            items.push_back({socket, PollEventsOf(watch.Events), 0});
        if (::poll(items.data(), items.size(), 0) > 0)
            for (const pollfd& item : items)
                if (item.revents != 0 && sockets_.count(item.fd) != 0)
                    Act(item.fd, ActionEventsOf(item.revents));
    }
    if (deadline_ >= 0 && MonotonicMs() >= deadline_) {
        deadline_ = -1;
        DropSource(timer_);
        Act(CURL_SOCKET_TIMEOUT, 0);
    }
    HandOverDone();
}

void TCurlMultiDriver::Wait(int32_t ms)
{
    int64_t wait = ms;
    if (deadline_ >= 0)
        wait = std::clamp<int64_t>(deadline_ - MonotonicMs(), 0, wait);
    std::vector<pollfd> items;
    for (const auto& [socket, watch] : sockets_)
        items.push_back({socket, PollEventsOf(watch.Events), 0});
    if (wait <= 0)
        return;
    (void)::poll(items.data(), items.size(), static_cast<int>(wait));
}
