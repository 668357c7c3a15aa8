// A blocking TCP client on 127.0.0.1 for the server tests. Every wait is
// bounded by a generous limit so that a fault fails the test instead of
// hanging it.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace qs_test {

// The bound of each wait of these clients and of TFloodClient: long enough
// for a loaded machine; only reached when something is wrong.
inline constexpr std::chrono::seconds kSocketWaitLimit{20};

// A blocking TCP socket connected to the port on 127.0.0.1 (TCP_NODELAY),
// or -1.
int ConnectLoopback(uint16_t port);

class TRawClient
{
public:
    explicit TRawClient(uint16_t port);
    ~TRawClient();
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool Connected() const { return socket_ >= 0; }
    void Send(const std::string& data);
    // Reads until the buffered text holds the marker; answers the text up to
    // and including it, or everything received when the peer closed first.
    std::string ReadUntil(const std::string& marker);
    // Reads exactly count bytes (fewer when the peer closed first).
    std::string ReadBytes(size_t count);
    // Reads until the peer closes; answers everything received before.
    std::string ReadToClose();
    // Whether the peer closed the connection (reads what remains).
    bool PeerClosed();

private:
    // One read into the buffer; false at the end of the stream or the limit.
    bool Fill();

    int socket_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

// The sample Sec-WebSocket-Key of the opening handshake in RFC 6455.
inline constexpr char kSampleWebSocketKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

// A masked client frame.
std::string ClientFrame(uint8_t first, const std::string& payload, bool masked = true);
// The payload of one unmasked frame from the server (up to 65,535 bytes);
// "" when none arrives.
std::string ReadServerText(TRawClient& client);

} // namespace qs_test
