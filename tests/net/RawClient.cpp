/*
 * Exchanges raw bytes with a server over a blocking loopback socket and builds or reads simple
 * WebSocket frames. Fill receives into buffer_ and the Read methods cut their result from its
 * front, so surplus bytes wait for the next call. Once Fill meets a close, an error or the wait
 * limit, ended_ stays set and later reads only hand out what is buffered.
 */
#include "RawClient.h"
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qs_test {

int ConnectLoopback(uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return -1;
    }
    int on = 1;
    // Small writes leave at once instead of being held back to be joined with later ones.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return s;
}

TRawClient::TRawClient(uint16_t port) : socket_(ConnectLoopback(port)) {}

TRawClient::~TRawClient()
{
    if (socket_ >= 0)
        close(socket_);
}

void TRawClient::Send(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; SIGPIPE would by default end
        // the test program.
        ssize_t n = send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool TRawClient::Fill()
{
    if (ended_)
        return false;
    pollfd item{socket_, POLLIN, 0};
    int rc = poll(&item, 1, static_cast<int>(std::chrono::milliseconds(kSocketWaitLimit).count()));
    if (rc <= 0) {
        // A timeout counts as the end too, so a silent server costs one wait limit, not one per
        // read.
        ended_ = true;
        return false;
    }
    char chunk[65536];
    ssize_t n = recv(socket_, chunk, sizeof(chunk), 0);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::string TRawClient::ReadUntil(const std::string& marker)
{
    size_t at;
    while ((at = buffer_.find(marker)) == std::string::npos)
        if (!Fill())
            return std::exchange(buffer_, {});
    // With "ab--cd" buffered and the marker "--", at is 2: "ab--" is returned and "cd" stays.
    std::string result = buffer_.substr(0, at + marker.size());
    buffer_.erase(0, at + marker.size());
    return result;
}

std::string TRawClient::ReadBytes(size_t count)
{
    while (buffer_.size() < count)
        if (!Fill())
            break;
    std::string result = buffer_.substr(0, std::min(count, buffer_.size()));
    buffer_.erase(0, result.size());
    return result;
}

std::string TRawClient::ReadToClose()
{
    while (Fill()) {
    }
    return std::exchange(buffer_, {});
}

bool TRawClient::PeerClosed()
{
    ReadToClose();
    // Fill ends at the end of the stream or at the wait limit; tell them
    // apart with a read that does not wait.
    char byte;
    ssize_t n = recv(socket_, &byte, 1, MSG_DONTWAIT);
    // 0 is an orderly close, and an error such as a reset counts as closed too; EAGAIN means the
    // connection is still open and only the limit was reached.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::string ClientFrame(uint8_t first, const std::string& payload, bool masked)
{
    std::string frame(1, static_cast<char>(first));
    uint8_t maskBit = masked ? 0x80 : 0;
    uint64_t length = payload.size();
    // Up to 125 the length fits the second byte; 126 or 127 there announces 2 or 8 length bytes,
    // high byte first. A payload of 300 bytes gives 126, 1, 44.
    if (length < 126)
        frame.push_back(static_cast<char>(maskBit | length));
    else if (length < 65536) {
        frame.push_back(static_cast<char>(maskBit | 126));
        frame.push_back(static_cast<char>(length >> 8));
        frame.push_back(static_cast<char>(length & 0xFF));
    } else {
        frame.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked)
        frame.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i)
        frame.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
    return frame;
}

std::string ReadServerText(TRawClient& client)
{
    const std::string head = client.ReadBytes(2);
    if (head.size() < 2)
        return "";
    // Drops the mask flag in the top bit. A value of 126 means two length bytes follow: 1 and 44
    // give 300. The first byte is not looked at, so a frame of another type is returned just like
    // text.
    size_t length = static_cast<uint8_t>(head[1]) & 0x7F;
    if (length == 126) {
        const std::string ext = client.ReadBytes(2);
        length = (static_cast<uint8_t>(ext[0]) << 8) | static_cast<uint8_t>(ext[1]);
    }
    return client.ReadBytes(length);
}

} // namespace qs_test
