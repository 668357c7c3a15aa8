// TCurlMultiDriver: one libcurl multi handle run by socket readiness.
//
// libcurl names the sockets it waits on and when it next wants to be called
// back (CURLMOPT_SOCKETFUNCTION, CURLMOPT_TIMERFUNCTION); the driver acts on
// exactly those (curl_multi_socket_action). Watched, it keeps GLib sources
// for them in the main context of the thread that made it, so transfers
// advance as soon as data arrives and OnAction runs after each such action;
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
    // Watched only: after the driver acted from the main loop, and after a
    // Kick.
    TMethodPtr<void()> OnAction;

private:
    struct TSocketWatch
    {
        int Events = 0; // CURL_POLL_IN / OUT / INOUT
        _GSource* Source = nullptr;
    };

    static int SocketCallback(CURL* easy, curl_socket_t socket, int what, void* driver, void*) noexcept;
    static int TimerCallback(CURLM* multi, long timeoutMs, void* driver) noexcept;
    static int SourceReady(int fd, unsigned condition, void* driver);
    static int TimerDue(void* driver);
    static int KickDue(void* driver);

    void WatchSocket(curl_socket_t socket, int what);
    void SetTimer(long timeoutMs);
    void Act(curl_socket_t socket, int events);
    void HandOverDone();
    // From a GLib source: act, hand over, then report.
    void ActFromLoop(curl_socket_t socket, int events);

    CURLM* multi_ = nullptr;
    _GMainContext* context_ = nullptr;
    std::map<curl_socket_t, TSocketWatch> sockets_;
    // Monotonic milliseconds of libcurl's next timeout; -1 none.
    int64_t deadline_ = -1;
    _GSource* timer_ = nullptr;
    _GSource* kick_ = nullptr;
    int32_t running_ = 0;
    bool watch_;
};
