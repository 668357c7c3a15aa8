// The local test server and an HTTP service for the network benchmarks:
// the server is started on 127.0.0.1 in a fresh temporary folder and
// stopped at the end; the client side alone serves the benchmarks' child
// programs that fetch from a peer server. Header-only: every bench/*.cpp is a program of its own.
#pragma once

#include "base/threads/Timers.h"
#include "net/curl/TransferHeap.h"
#include "net/http/HttpService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// No proxy for anything.
class TBenchHttpSingleton : public THttpServiceSingleton
{
    QS_CLASS(TBenchHttpSingleton, THttpServiceSingleton)
    void PrepareEasyCurl(TEasyCurl* easy, bool) override { easy->SetProxy(""); }
};

// No traffic log.
class TBenchHttpService : public THttpService
{
    QS_CLASS(TBenchHttpService, THttpService)
    using THttpService::THttpService;
    int32_t GetTrafficLogLevel() override { return 0; }
};

class TLocalHttpServer
{
public:
    // Starts the server; false when it does not come up.
    bool Start()
    {
        char pattern[] = "/tmp/qs-bench-server-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        dir_ = pattern;
        if (std::system(Command("start").c_str()) != 0)
            return false;
        std::ifstream(dir_ + "/http.port") >> port_;
        return port_ > 0;
    }
    void Stop()
    {
        if (!dir_.empty() && std::system(Command("stop").c_str()) == 0)
            std::filesystem::remove_all(dir_);
        dir_.clear();
    }
    int Port() const { return port_; }
    // The server's temporary folder (its port files, and room for inputs).
    const std::string& Dir() const { return dir_; }
    std::string Http(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::string Command(const char* verb) const
    {
        return std::string("python3 '") + QS_NET_SERVER_SCRIPT + "' " + verb + " --dir '" + dir_ + "'";
    }

    std::string dir_;
    int port_ = 0;
};

// The client side of a network benchmark, as the launcher sets it up: binds
// libcurl, sets the C heap up for transfers and makes the HTTP singleton and
// the timer pools; SIGPIPE is ignored, as GTK's start-up leaves it in the
// launcher. A failure ends the
// program with 1.
inline void StartNetworkClient()
{
    std::signal(SIGPIPE, SIG_IGN);
    if (!LoadCurlLibrary(u"libcurl.so.4", false)) {
        std::fprintf(stderr, "no libcurl\n");
        std::exit(1);
    }
    CurlGlobalInit();
    SetTransferHeapThresholds();
    SetHttpServiceSingleton(TOwned<THttpServiceSingleton>(New<TBenchHttpSingleton>().release()));
    CreateTimerPools();
}

inline void StopNetworkClient()
{
    FreeTimerPools();
    FreeHttpServiceSingleton();
}

// Starts the server and the client side; a failure ends the program with 1.
inline void StartNetworkBench(TLocalHttpServer& server)
{
    if (!server.Start()) {
        std::fprintf(stderr, "no local server\n");
        std::exit(1);
    }
    StartNetworkClient();
}

inline void StopNetworkBench(TLocalHttpServer& server)
{
    StopNetworkClient();
    server.Stop();
}
