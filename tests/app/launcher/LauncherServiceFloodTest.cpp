// The launcher program while pages of a trusted origin flood its local web
// service: its window shows the pointer over its button, and closing it ends
// the program within 5 s, while the pages go on sending.
#include "LauncherSandbox.h"

#include "NetTestSupport.h"
#include "RawClient.h"
#include "base/text/Utf.h"
#include "services/PlatformSettings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using qs_test::ClientFrame;
using qs_test::FindLine;
using qs_test::kSampleWebSocketKey;
using qs_test::kStartLimit;
using qs_test::TLauncherSandbox;

namespace {

// The login window (nobody is signed in; the service runs all the same).
const std::string kFloodLoginWindow = "Orvel Play - .+";
// No self-update (8).
const std::string kFloodIni = "[Main]\nDebugMode=8\n";
// The close a user waits for, and how long the paint may take under the
// flood on a loaded machine: an unbounded drain never paints while the
// pages send.
constexpr auto kCloseLimit = std::chrono::seconds(5);
constexpr auto kPaintLimit = std::chrono::seconds(30);
constexpr int kPages = 8;
// The numbers in each message of a page.
constexpr int kListLength = 20000;
// What each page sends before the window is uncovered: the flood is on.
constexpr uint64_t kFloodStartBytes = 4 << 20;

// A port of 127.0.0.1 nobody listens on now; 0 when none could be had.
uint16_t FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A page of the platform on the launcher's service that sends "GetProgress"
// (which has no answer) with a long list without a pause from a thread of its own, until it
// is stopped or the launcher closes the socket. Each send waits at most a
// second, so that a stop is never held by a launcher that stopped reading.
class TFloodingPage
{
public:
    explicit TFloodingPage(uint16_t port) : socket_(qs_test::ConnectLoopback(port))
    {
        if (socket_ < 0)
            return;
        timeval limit{1, 0};
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        const std::string request =
            "GET /detector HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: https://www." +
            StrToUtf8(UnicodeString(kPlatformDomain)) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: " +
            kSampleWebSocketKey + "\r\n\r\n";
        upgraded_ = SendAll(request) && ReadHead().find(" 101 ") != std::string::npos;
    }
    ~TFloodingPage()
    {
        Stop();
        if (socket_ >= 0)
            close(socket_);
    }
    TFloodingPage(const TFloodingPage&) = delete;
    TFloodingPage& operator=(const TFloodingPage&) = delete;

    bool Upgraded() const { return upgraded_; }
    uint64_t SentBytes() const { return sent_.load(); }
    void Start()
    {
        thread_ = std::thread([this] {
            // A list of numbers costs the launcher's JSON reader more than
            // its workers' reading of the frame: the main thread is the
            // bottleneck, as with any page that sends faster than the
            // launcher handles.
            std::string message = R"({"Method": "GetProgress", "Items": [0)";
            for (int i = 1; i < kListLength; ++i)
                message += ",0";
            message += "]}";
            std::string burst;
            for (int i = 0; i < 4; ++i)
                burst += ClientFrame(0x81, message);
            while (!stop_.load() && SendAll(burst)) {
            }
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    // False once the socket failed (or a send waited its second out while
    // stopping).
    bool SendAll(const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                sent_ += static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && !stop_.load())))
                continue;
            return false;
        }
        return true;
    }
    std::string ReadHead()
    {
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096 &&
               recv(socket_, &c, 1, 0) == 1)
            head += c;
        return head;
    }

    int socket_ = -1;
    bool upgraded_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

// The window's place on the screen (xdotool's shell form).
struct TWindowBox
{
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

TWindowBox WindowBox(const TLauncherSandbox& box, const std::string& id)
{
    std::map<std::string, int> values;
    std::istringstream in(box.Xdotool({"getwindowgeometry", "--shell", id}));
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos &&
            line.find_first_not_of("0123456789", equals + 1) == std::string::npos && equals + 1 < line.size())
            values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
    }
    return TWindowBox{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// The signature of the screen's pixels in the box (ImageMagick).
std::string PixelsSignature(const TLauncherSandbox& box, const TWindowBox& area)
{
    return box.RunOnDisplay("import", {"-silent", "-window", "root", "-crop",
                                       std::to_string(area.Width) + "x" + std::to_string(area.Height) + "+" +
                                           std::to_string(area.X) + "+" + std::to_string(area.Y),
                                       "-format", "%#", "info:-"});
}

template <class F> bool WaitFor(std::chrono::steady_clock::duration limit, F condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The pixels of the area once they stay: the same twice in a row, half a
// second apart; "" when they kept changing past the limit.
std::string SettledPixels(const TLauncherSandbox& box, const TWindowBox& area,
                          std::chrono::steady_clock::duration limit)
{
    std::string pixels = PixelsSignature(box, area);
    const bool settled = WaitFor(limit, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string before = pixels;
        pixels = PixelsSignature(box, area);
        return pixels == before;
    });
    return settled ? pixels : std::string();
}

// A place of the window that the launcher draws otherwise while the pointer
// is on it (a button), found down the window's middle; what it looks like
// then. The window's own back buffer gives the X server what another
// window uncovers, so only a change of what the window shows needs the
// launcher to paint.
struct THoverTarget
{
    int X = -1;
    int Y = -1;
    std::string Hovered;
};

THoverTarget FindHoverTarget(const TLauncherSandbox& box, const TWindowBox& area, const std::string& drawn)
{
    constexpr int kStep = 16;
    const int middle = area.X + area.Width / 2;
    for (int y = area.Y + kStep / 2; y < area.Y + area.Height; y += kStep) {
        box.Xdotool({"mousemove", "--sync", std::to_string(middle), std::to_string(y)});
        const std::string pixels = SettledPixels(box, area, std::chrono::seconds(10));
        box.Xdotool({"mousemove", "--sync", "0", "0"});
        if (!pixels.empty() && pixels != drawn) {
            // Back as it was once the pointer left.
            if (SettledPixels(box, area, std::chrono::seconds(10)) != drawn)
                return {};
            return THoverTarget{middle, y, pixels};
        }
    }
    return {};
}

TEST(LauncherServiceFlood, PagesThatNeverStopSendingHoldNeitherThePaintNorTheClose)
{
    TLauncherSandbox box;
    ASSERT_TRUE(box.Ready()) << box.Error();
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    box.WriteMainIni(kFloodIni);
    const pid_t pid = box.Start({}, {"QS_TEST_SERVICE_PORT=" + std::to_string(port)});
    ASSERT_TRUE(box.WaitForWindow(kFloodLoginWindow, kStartLimit)) << box.Log();
    const std::string window = box.VisibleWindows(kFloodLoginWindow).front();
    const TWindowBox area = WindowBox(box, window);
    ASSERT_GT(area.Width, 0);
    ASSERT_GT(area.Height, 0);
    // The window as it stays once drawn, the pointer away from it.
    box.Xdotool({"mousemove", "--sync", "0", "0"});
    const std::string drawn = SettledPixels(box, area, std::chrono::milliseconds(kStartLimit));
    ASSERT_FALSE(drawn.empty());
    const THoverTarget target = FindHoverTarget(box, area, drawn);
    ASSERT_GE(target.X, 0) << "no place of the window shows the pointer on it";

    std::vector<std::unique_ptr<TFloodingPage>> pages;
    for (int i = 0; i < kPages; ++i) {
        pages.push_back(std::make_unique<TFloodingPage>(port));
        ASSERT_TRUE(pages.back()->Upgraded()) << box.Log();
    }
    for (auto& page : pages)
        page->Start();
    ASSERT_TRUE(WaitFor(std::chrono::milliseconds(kStartLimit), [&] {
        for (auto& page : pages)
            if (page->SentBytes() < kFloodStartBytes)
                return false;
        return true;
    }));

    // The pointer onto the button: the launcher takes the motion and paints
    // the button's other look while the pages go on.
    box.Xdotool({"mousemove", "--sync", std::to_string(target.X), std::to_string(target.Y)});
    EXPECT_TRUE(WaitFor(kPaintLimit, [&] { return PixelsSignature(box, area) == target.Hovered; }))
        << "the launcher did not paint the pointer's button during the flood";

    box.CloseWindow(window);
    const int status = box.Wait(pid, static_cast<int>(std::chrono::milliseconds(kCloseLimit).count()));
    for (auto& page : pages)
        page->Stop();
    EXPECT_EQ(status, 0) << box.Log();
    EXPECT_GE(FindLine(box.LinesOf(pid), "Finish PID=" + std::to_string(pid)), 0) << box.Log();
}

} // namespace
