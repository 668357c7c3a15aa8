// The local web service on an ephemeral port of 127.0.0.1 with recording
// callbacks (trusted origin: "https://trusted.test"), a stepped process
// clock, the drawing library for the tunnel's images and raw-socket helpers
// for WebSocket and HTTP requests.
#pragma once

#include "../base/TestSupport.h"
#include "RawClient.h"
#include "base/core/Exceptions.h"
#include "base/io/PathUtil.h"
#include "base/time/ProcessClock.h"
#include "bridges/ImageTunnel.h"
#include "bridges/LocalWebServer.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qs_test {

constexpr char kTrustedOrigin[] = "https://trusted.test";
constexpr char kWsKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

// The stepped clock, in ms from a fixed day.
inline std::atomic<int64_t>& ServiceClockMs()
{
    static std::atomic<int64_t> ms{1000};
    return ms;
}

// How far the local clock was set away from the stepped time.
inline std::atomic<int64_t>& ServiceWallShiftMs()
{
    static std::atomic<int64_t> ms{0};
    return ms;
}

// The local time is the stepped time plus the shift; the monotonic time is
// the stepped time alone.
inline TClockReading ServiceClockSource()
{
    constexpr int64_t kBaseMs = 46000LL * 86400000;
    const int64_t ms = ServiceClockMs().load();
    return TClockReading{(static_cast<double>(kBaseMs + ms + ServiceWallShiftMs().load()) + 0.5) / 86400000.0,
                         0, ms};
}

inline void StepServiceClock(int64_t ms)
{
    ServiceClockMs() += ms;
    UpdateProcessClock();
}

// The user (or the end of summer time) sets the local clock; no time passes.
inline void SetServiceWallClockByMs(int64_t ms)
{
    ServiceWallShiftMs() += ms;
    UpdateProcessClock();
}

// What the service handed to its callbacks (main thread, except the origin
// test).
class TServiceRecorder : public TObject
{
    QS_CLASS(TServiceRecorder, TObject)

    struct TEvent
    {
        TWebSocketId Id;
        std::string Origin;
        std::string Data;
    };

    void OnConnect(TWebSocketId id, const RawByteString& origin) { Connects.push_back({id, origin, ""}); }
    bool OnMessage(TWebSocketId id, const RawByteString& origin, const RawByteString& data)
    {
        Messages.push_back({id, origin, data});
        if (Handling)
            Handling();
        if (RaiseOnce) {
            RaiseOnce = false;
            throw Exception("the callback failed");
        }
        if (Server && Reply)
            Server->SendToConnection(id, "re:" + data);
        return Accept;
    }
    // The trusted origin and its subdomains.
    bool OnCheckOrigin(const RawByteString& origin) const
    {
        constexpr std::string_view kSuffix = ".trusted.test";
        return origin == kTrustedOrigin ||
               (origin.rfind("https://", 0) == 0 && origin.size() > 8 + kSuffix.size() &&
                origin.compare(origin.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const TEvent& e : Messages)
            texts.push_back(e.Data);
        return texts;
    }

    std::vector<TEvent> Connects;
    std::vector<TEvent> Messages;
    bool Accept = true;
    bool Reply = false;
    // Called with every message after it is recorded (a handler's work).
    std::function<void()> Handling;
    // The next message's callback raises (after recording it).
    bool RaiseOnce = false;
    TQuarrowWebSocketServer* Server = nullptr;
};

struct THttpAnswer
{
    int Status = 0;
    std::string Head;
    std::string Body;
    bool HasHeader(const std::string& line) const
    {
        return Head.find("\r\n" + line + "\r\n") != std::string::npos;
    }
};

// What every test of the service needs before it starts one: the drawing
// library for the tunnel's images, a capturing log, the stepped clock.
inline void StartServiceEnvironment(TOwned<TCapturingLog>& log)
{
    if (!CanvoraLibraryHandle()) {
        ASSERT_TRUE(LoadCanvoraLibrary(GetExeDir(), true));
    }
    InitImageFormats();
    log = New<TCapturingLog>();
    ServiceClockMs() = 1000;
    ServiceWallShiftMs() = 0;
    SetProcessClockSource(&ServiceClockSource);
    UpdateProcessClock();
}

class LocalServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartServiceEnvironment(log_);
        if (HasFatalFailure())
            return;
        StartServer(TQuarrowWebSocketServer::ServiceLimits());
    }

    void TearDown() override
    {
        server_.reset();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        log_.reset();
    }

    void StartServer(const THttpServerLimits& limits)
    {
        server_.reset();
        recorder_ = New<TServiceRecorder>();
        server_ = New<TQuarrowWebSocketServer>(
            0, TWebSocketConnectEvent(recorder_.get(), &TServiceRecorder::OnConnect),
            TWebSocketMessageEvent(recorder_.get(), &TServiceRecorder::OnMessage),
            TWebSocketCheckOriginEvent(recorder_.get(), &TServiceRecorder::OnCheckOrigin), limits);
        recorder_->Server = server_.get();
        ASSERT_TRUE(server_->WaitForListening());
    }

    std::string LocalHost() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

    std::string UpgradeRequest(const std::string& path, const std::string& origin, const std::string& host)
    {
        std::string request = "GET " + path + " HTTP/1.1\r\n";
        if (!host.empty())
            request += "Host: " + host + "\r\n";
        if (!origin.empty())
            request += "Origin: " + origin + "\r\n";
        return request + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" +
               "Sec-WebSocket-Key: " + kWsKey + "\r\n\r\n";
    }

    // The status of the answer to an upgrade request (its head read).
    int Upgrade(TRawClient& client, const std::string& path, const std::string& origin,
                const std::string& host)
    {
        client.Send(UpgradeRequest(path, origin, host));
        std::string head = client.ReadUntil("\r\n\r\n");
        if (head.size() < 12 || head.compare(0, 9, "HTTP/1.1 ") != 0)
            return 0;
        return std::stoi(head.substr(9, 3));
    }

    // A trusted WebSocket client, open.
    std::unique_ptr<TRawClient> OpenSocket()
    {
        auto client = std::make_unique<TRawClient>(server_->Port());
        EXPECT_EQ(Upgrade(*client, "/detector", kTrustedOrigin, LocalHost()), 101);
        return client;
    }

    // One request and its answer (the body by its Content-Length); an empty
    // host sends no Host line.
    THttpAnswer Request(TRawClient& client, const std::string& method, const std::string& path,
                        const std::string& origin = kTrustedOrigin, const std::string* host = nullptr)
    {
        std::string request = method + " " + path + " HTTP/1.1\r\n";
        std::string hostValue = host ? *host : LocalHost();
        if (!hostValue.empty())
            request += "Host: " + hostValue + "\r\n";
        if (!origin.empty())
            request += "Origin: " + origin + "\r\n";
        client.Send(request + "\r\n");
        THttpAnswer answer;
        answer.Head = client.ReadUntil("\r\n\r\n");
        if (answer.Head.size() < 12)
            return answer;
        answer.Status = std::stoi(answer.Head.substr(9, 3));
        size_t length = answer.Head.find("\r\nContent-Length: ");
        if (length != std::string::npos)
            answer.Body = client.ReadBytes(std::stoul(answer.Head.substr(length + 18)));
        return answer;
    }

    THttpAnswer Get(const std::string& path, const std::string& origin = kTrustedOrigin)
    {
        TRawClient client(server_->Port());
        return Request(client, "GET", path, origin);
    }

    // Drains until the recorder holds count messages and connects in all.
    bool DrainUntil(size_t count)
    {
        return WaitUntil([&] {
            server_->ProcessMessages();
            return recorder_->Messages.size() + recorder_->Connects.size() >= count;
        });
    }

    TOwned<TCapturingLog> log_;
    TOwned<TServiceRecorder> recorder_;
    TOwned<TQuarrowWebSocketServer> server_;
};

} // namespace qs_test
