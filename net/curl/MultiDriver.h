// TCurlMultiDriver: one libcurl multi handle run by socket readiness.
//
// libcurl names the sockets it waits on and when it next wants to be called
// back (CURLMOPT_SOCKETFUNCTION, CURLMOPT_TIMERFUNCTION); the driver acts on
// exactly those (curl_multi_socket_action). Watched, it keeps them in an
// epoll set whose descriptor one GLib source polls in the main context of
// the thread that made it (a socket coming and going costs the loop
// nothing), so transfers advance as soon as data arrives: a turn of the
// loop acts on every socket found ready, then OnAction runs once;
// unwatched, nothing happens until Drive, which acts on what is ready at
// that moment. Finished transfers are detached from the multi handle, their
// result stored in the easy, and handed to OnDone, always outside libcurl.
// One thread only: the one that made it.
#pragma once
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "net/curl/EasyCurl.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct _GMainContext;
struct _GSource;

class TCurlMultiDriver : public TObject
{
    QS_CLASS(TCurlMultiDriver, TObject)

    // maxConnects as CURLMOPT_MAXCONNECTS (-1 for libcurl's default). Without
    // an initialised library the driver has no handle and Add fails.
    TCurlMultiDriver(bool watch, int32_t maxConnects);
    TCurlMultiDriver(const TCurlMultiDriver&) = delete;
    TCurlMultiDriver& operator=(const TCurlMultiDriver&) = delete;
    void BeforeDestruction() override;

    // Prepares the easy for its transfer and adds it; false (logged) when
    // either step fails.
    bool Add(TEasyCurl* easy);
    // Detaches a running easy without a result; nothing for others.
    void Remove(TEasyCurl* easy);
    // Acts on every socket that is ready now and on a due timeout, then
    // hands over the finished transfers.
    void Drive();
    // Watched only: OnAction runs on the next turn of the main loop (once,
    // however often it is asked before then).
    void Kick();
    // Blocks up to ms until a watched socket is ready or libcurl's timeout
    // falls due (for loops that run without a main loop).
    void Wait(int32_t ms);

    CURLM* Handle() const { return multi_; }
    bool Watching() const { return watch_; }
    int32_t RunningCount() const { return running_; }
    int32_t SocketCount() const { return static_cast<int32_t>(sockets_.size()); }

    // A finished transfer: its result is in easy->Result().
    TMethodPtr<void(TEasyCurl* Easy)> OnDone;
    // Watched only: after the driver acted from the main loop (once for all
    // the sockets ready in that turn), and after a Kick.
    TMethodPtr<void()> OnAction;

private:
    struct TSocketWatch
    {
        int Events = 0; // CURL_POLL_IN / OUT / INOUT
        // In the epoll set.
        bool Watched = false;
    };

    static int SocketCallback(CURL* easy, curl_socket_t socket, int what, void* driver, void*) noexcept;
    static int TimerCallback(CURLM* multi, long timeoutMs, void* driver) noexcept;
    // The epoll set has ready sockets.
    static int SocketsReady(void* driver);
    // Puts the socket in the epoll set, or takes it out for no events.
    void EpollWatch(curl_socket_t socket, TSocketWatch& watch);
    static int TimerDue(void* driver);
    static int KickDue(void* driver);

    void WatchSocket(curl_socket_t socket, int what);
    void SetTimer(long timeoutMs);
    void Act(curl_socket_t socket, int events);
    void HandOverDone();
    // From a GLib source: act on each (socket, events), hand over, then
    // report.
    void ActFromLoop(const std::vector<std::pair<curl_socket_t, int>>& ready);

    CURLM* multi_ = nullptr;
    _GMainContext* context_ = nullptr;
    std::map<curl_socket_t, TSocketWatch> sockets_;
    // Watched only: the epoll set of the sockets and the source polling it.
    int epoll_ = -1;
    _GSource* socketSource_ = nullptr;
    // Monotonic milliseconds of libcurl's next timeout; -1 none.
    int64_t deadline_ = -1;
    _GSource* timer_ = nullptr;
    _GSource* kick_ = nullptr;
    int32_t running_ = 0;
    bool watch_;
};
