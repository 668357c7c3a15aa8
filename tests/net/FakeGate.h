// A game gate on 127.0.0.1 for tests: a UDP socket whose thread answers each
// datagram with what the responder gives (an empty answer drops it; a
// responder may sleep to delay its answer) and keeps what it received.
// Shared by the network layer's client tests and the ping controller's.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qs_test {

class TFakeGate
{
public:
    using TResponder = std::function<std::string(const std::string& packet)>;
    // Serves until the gate is destroyed.
    static constexpr int kUnlimited = -1;

    // Stops after `expected` datagrams (or kUnlimited). With foreignReply the
    // answers leave from another port, as a stray or forged datagram would.
    TFakeGate(int expected, TResponder responder, bool foreignReply = false)
        : responder_(std::move(responder))
    {
        if (foreignReply)
            replySocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        Port = ntohs(address.sin_port);
        if (replySocket_ < 0)
            replySocket_ = socket_;
        if (pipe2(stop_, O_CLOEXEC) != 0)
            stop_[0] = stop_[1] = -1;
        thread_ = std::thread([this, expected] { Run(expected); });
    }
    TFakeGate(const TFakeGate&) = delete;
    TFakeGate& operator=(const TFakeGate&) = delete;
    ~TFakeGate()
    {
        Stop();
        close(socket_);
        if (replySocket_ != socket_)
            close(replySocket_);
        close(stop_[0]);
        close(stop_[1]);
    }
    // Ends the gate's thread (at once, also while it waits).
    void Stop()
    {
        if (stop_[1] >= 0)
            (void)!write(stop_[1], "x", 1);
        if (thread_.joinable())
            thread_.join();
    }
    // Waits for the gate's end and answers what it received.
    std::vector<std::string> Received()
    {
        if (thread_.joinable())
            thread_.join();
        return Packets();
    }
    // What it received so far.
    std::vector<std::string> Packets()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    // How many of the datagrams so far start with the prefix.
    int CountStartingWith(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& packet : Packets())
            n += packet.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
    // The echo prefix and the handshake's first packet of TTQXClient.
    static constexpr const char* kEchoPrefix = "EchoTest";
    static constexpr const char* kHelloPrefix = "TQXH";

    // A gate that handshakes (a fixed challenge for "TQXH", nothing for the
    // proof) and echoes echo packets; `answerEcho` decides per echo (counted
    // from 1) whether it is answered.
    static TResponder HandshakeAndEcho(std::function<bool(int echo)> answerEcho = nullptr)
    {
        auto echoes = std::make_shared<std::atomic<int>>(0);
        return [answerEcho, echoes](const std::string& p) -> std::string {
            if (p.compare(0, 4, kHelloPrefix) == 0)
                return std::string("TQXC\x01\x02\x03\x04", 8);
            if (p.compare(0, 8, kEchoPrefix) != 0)
                return std::string();
            int n = ++*echoes;
            return !answerEcho || answerEcho(n) ? p : std::string();
        };
    }

    uint16_t Port = 0;

private:
    void Run(int expected)
    {
        for (int i = 0; expected == kUnlimited || i < expected; ++i) {
            pollfd items[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(items, 2, 20000) <= 0 || (items[1].revents & POLLIN))
                return;
            char packet[2048];
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            ssize_t n =
                recvfrom(socket_, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0)
                return;
            std::string received(packet, static_cast<size_t>(n));
            {
                const std::lock_guard<std::mutex> guard(mutex_);
                received_.push_back(received);
            }
            std::string answer = responder_(received);
            if (!answer.empty())
                sendto(replySocket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       size);
        }
    }

    int socket_ = -1;
    int replySocket_ = -1;
    int stop_[2] = {-1, -1};
    TResponder responder_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

} // namespace qs_test
