/*
 * Sends ICMP echo requests over IPv4 and waits for the matching answer, and runs two UDP
 * exchanges, an echo test and a challenge handshake. Ping opens a socket, builds the request, then
 * reads packets until MatchReply recognises one or the deadline passes. Whether the socket is raw
 * decides how a packet is parsed, since a raw socket delivers the IP header too. The UDP methods
 * open a connected socket for each call and close it before they return, whereas the ICMP socket
 * is a member that stays open until the next Ping or destruction.
 */
#include "net/ping/Pings.h"
#include "base/debug/BaseDebug.h"
#include "base/hash/Hashers.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/server/SocketUtil.h"
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by all pings of the process, which have the same identifier because it comes from the
// process id; the sequence number tells them apart. It is atomic so that pings on different
// threads draw different numbers, until the low 16 bits wrap after 65536 pings.
std::atomic<uint32_t> PingSequence{0};

// Copies the bytes because a packet field may lie at an odd address. The value stays in host
// order, which suits the callers: identifier and sequence are also written by plain copy, and the
// checksum is stored the same way.
uint16_t Get16(const uint8_t* p)
{
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

// Maps an ICMP error's type and code to a ping status. The result 0 means the type is no error
// handled here, and MatchReply then ignores the packet; this also skips an echo request (type 8)
// that a raw socket sees on loopback.
uint32_t ErrorStatus(uint8_t type, uint8_t code)
{
    switch (type) {
    case 3:
        switch (code) {
        case 1:
        case 7:
        case 8:
        case 10:
        case 12:
            return kPingHostUnreachable;
        case 2:
            return kPingProtocolUnreachable;
        case 3:
            return kPingPortUnreachable;
        case 5:
            return kPingSourceRouteFailed;
        // Remaining codes of type 3, code 0 among them, count as an unreachable network.
        default:
            return kPingNetUnreachable;
        }
    case 4:
        return kPingSourceQuench;
    case 11:
        return code == 1 ? kPingReassemblyExceeded : kPingTtlExpired;
    case 12:
        return kPingParameterProblem;
    default:
        return 0;
    }
}

} // namespace

void ClearReply(TPingReply& reply)
{
    reply = TPingReply();
}

// One's complement sum of 16-bit words, inverted. Words are summed in host order and the result is
// stored in host order, so the bytes in the packet come out right on either endianness.
uint16_t IcmpChecksum(const void* buffer, int32_t length)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t sum = 0;
    int32_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += Get16(p + i);
    if (i < length) {
        // An odd last byte is placed first in a zeroed word, as if a zero byte followed it in the
        // packet.
        uint16_t last = 0;
        std::memcpy(&last, p + i, 1);
        sum += last;
    }
    // Adding the carry can produce a new carry, hence the loop: 0x1FFFF becomes 0x10000, then 1,
    // and the inverted result is 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// ---------------------------------------------------------------------------
// TICMP

void TICMP::BeforeDestruction()
{
    CloseSocket();
    TObject::BeforeDestruction();
}

// Resetting to -1 lets this run repeatedly, as Ping and BeforeDestruction both call it, without
// closing a descriptor number that has since been reused.
void TICMP::CloseSocket()
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
}

RawByteString TICMP::MakeEchoRequest(uint16_t identifier, uint16_t sequence, const RawByteString& payload)
{
    RawByteString packet(8, '\0');
    packet[0] = 8;
    std::memcpy(packet.data() + 4, &identifier, 2);
    std::memcpy(packet.data() + 6, &sequence, 2);
    packet += payload;
    // The checksum must be taken last, over header and payload, while bytes 2 and 3 are still
    // zero.
    uint16_t sum = IcmpChecksum(packet.data(), static_cast<int32_t>(packet.size()));
    std::memcpy(packet.data() + 2, &sum, 2);
    return packet;
}

// Decides whether a received packet answers our request, directly or as an ICMP error quoting it.
// The reply is written only on a match, so foreign packets leave it untouched and Ping can go on
// waiting.
bool TICMP::MatchReply(const uint8_t* packet, int32_t length, bool hasIpHeader, uint16_t identifier,
                       uint16_t sequence, in_addr_t sender, uint8_t ttl, TPingReply& reply)
{
    int32_t headerLength = 0;
    if (hasIpHeader) {
        // At least 28 bytes are needed, 20 for the smallest IP header and 8 for the ICMP header;
        // protocol 1 is ICMP.
        if (length < 28 || packet[9] != 1)
            return false;
        // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
        // Options make the header longer, so the length is tested again.
        headerLength = (packet[0] & 0x0F) * 4;
        if (headerLength < 20 || length < headerLength + 8)
            return false;
    } else if (length < 8)
        return false;
    const uint8_t* icmp = packet + headerLength;
    uint8_t type = icmp[0];
    uint32_t status;
    if (type == 0) {
        // The identifier is compared only on a raw socket, which sees the replies to other
        // processes as well. On a datagram ICMP socket the kernel sets its own identifier and
        // delivers replies by it, so ours would not match.
        if (Get16(icmp + 6) != sequence || (hasIpHeader && Get16(icmp + 4) != identifier))
            return false;
        status = kPingSuccess;
    } else {
        status = ErrorStatus(type, icmp[1]);
        if (status == 0)
            return false;
        // The quoted IP header and the first 8 bytes of our request.
        const uint8_t* quoted = icmp + 8;
        int32_t left = length - headerLength - 8;
        if (left < 20)
            return false;
        int32_t quotedHeader = (quoted[0] & 0x0F) * 4;
        if (quotedHeader < 20 || left < quotedHeader + 8)
            return false;
        const uint8_t* request = quoted + quotedHeader;
        // An error carries no identifier of its own, so ownership is read from the quoted request:
        // type 8, code 0, and our identifier and sequence.
        if (request[0] != 8 || request[1] != 0 || Get16(request + 4) != identifier ||
            Get16(request + 6) != sequence)
            return false;
    }
    reply.Status = status;
    if (hasIpHeader) {
        std::memcpy(&reply.Address, packet + 12, 4);
        reply.TTL = packet[8];
    } else {
        reply.Address = sender;
        reply.TTL = ttl;
    }
    // Bytes after the ICMP header: 60 received with a 20-byte IP header give 32.
    reply.DataSize = static_cast<uint16_t>(length - headerLength - 8);
    return true;
}

// A raw socket usually needs privileges, so an ICMP datagram socket is the fallback. The flag
// tells the caller whether received packets begin with an IP header.
int TICMP::OpenSocket(bool& raw)
{
    raw = true;
    int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s >= 0)
        return s;
    raw = false;
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
}

ssize_t TICMP::SendRequest(int socket, const void* data, size_t length)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address_;
    return sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                  sizeof(target));
}

TPingReply TICMP::Ping()
{
    TPingReply reply;
    CloseSocket();
    bool raw = false;
    socket_ = OpenSocket(raw);
    if (socket_ < 0) {
        reply.Status = kPingGeneralFailure;
        return reply;
    }
    auto identifier = static_cast<uint16_t>(getpid() & 0xFFFF);
    auto sequence = static_cast<uint16_t>((PingSequence.fetch_add(1) + 1) & 0xFFFF);
    RawByteString packet = MakeEchoRequest(identifier, sequence, payload_);
    int ttl = ttl_;
    setsockopt(socket_, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
    if (!raw) {
        int on = 1;
        // Without an IP header in the data, the TTL can only arrive as a control message, which
        // has to be requested.
        setsockopt(socket_, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on));
    }
    int64_t start = MonotonicMilliseconds();
    int64_t deadline = start + timeout_;
    if (SendRequest(socket_, packet.data(), packet.size()) < 0) {
        int error = errno;
        reply.Status = error == EMSGSIZE       ? kPingPacketTooBig
                       : error == ENETUNREACH  ? kPingNetUnreachable
                       : error == EHOSTUNREACH ? kPingHostUnreachable
                                               : kPingGeneralFailure;
        return reply;
    }
    // The extra 136 bytes are enough for an error with two IP headers of maximal size: 60 + 8 + 60
    // + 8.
    std::vector<uint8_t> buffer(std::min<size_t>(payload_.size(), 65535) + 136);
    for (;;) {
        // The remaining time is worked out anew on each pass, so interruptions and unrelated
        // packets cannot extend the wait beyond the deadline.
        int64_t now = MonotonicMilliseconds();
        if (now >= deadline) {
            reply.Status = kPingTimedOut;
            return reply;
        }
        pollfd item{socket_, POLLIN, 0};
        int rc = poll(&item, 1, static_cast<int>(deadline - now));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0) {
            reply.Status = kPingTimedOut;
            return reply;
        }
        if (rc == 0)
            continue;
        sockaddr_in from{};
        alignas(cmsghdr) char control[64];
        iovec vector{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // Does not block even if the packet poll announced is gone; otherwise the wait could
        // outlast the deadline.
        ssize_t count = recvmsg(socket_, &message, MSG_DONTWAIT);
        if (count <= 0)
            continue;
        uint8_t receivedTtl = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                int value = 0;
                std::memcpy(&value, CMSG_DATA(c), sizeof(value));
                receivedTtl = static_cast<uint8_t>(value);
            }
        if (MatchReply(buffer.data(), static_cast<int32_t>(count), raw, identifier, sequence,
                       from.sin_addr.s_addr, receivedTtl, reply)) {
            reply.RoundTripTime = static_cast<uint32_t>(MonotonicMilliseconds() - start);
            return reply;
        }
    }
}

// ---------------------------------------------------------------------------
// TTQXClient

sockaddr_in TTQXClient::MakeAddress(in_addr_t address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = address;
    return result;
}

void TTQXClient::PadPacket(RawByteString& packet)
{
    if (packet.size() < kPacketSize)
        packet.resize(kPacketSize, '\0');
}

// Reads errno first, so callers must call this before close or another call that may change it.
void TTQXClient::LogSocketError()
{
    int error = errno;
    if (error != 0)
        LogDebug(GlobalLogger, u"SocketLastError=" + IntToStr(error), Utf8ToStr(ClassName()) + u":");
}

void TTQXClient::Fail(std::u16string_view text)
{
    LogError(GlobalLogger, text, Utf8ToStr(ClassName()) + u":");
}

int TTQXClient::OpenSocket(uint32_t timeout)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        LogSocketError();
        return -1;
    }
    // A zero SO_RCVTIMEO would make recv wait forever, so 0 becomes one second.
    if (timeout == 0)
        timeout = 1000;
    // The microseconds part must stay below a million, hence the split: 2500 ms gives 2 s and
    // 500000 us.
    timeval value{static_cast<time_t>(timeout / 1000), static_cast<suseconds_t>((timeout % 1000) * 1000)};
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) != 0) {
        LogSocketError();
        Fail(u"Unable to set SO_RCVTIMEO");
        close(s);
        return -1;
    }
    return s;
}

// On success the caller owns the descriptor and must close it; on failure it is already closed and
// -1 is returned.
int TTQXClient::OpenSocketTo(const sockaddr_in& target, uint32_t timeout)
{
    int s = OpenSocket(timeout);
    if (s < 0)
        return -1;
    // A connected datagram socket drops datagrams from any other sender, so
    // a stray or forged packet is never taken for the gate's answer.
    if (connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        LogSocketError();
        close(s);
        return -1;
    }
    return s;
}

// Returns the round trip in milliseconds, or -1 on failure. The payload is 5 * 8 = 40 bytes, the
// size of the answer buffer.
int32_t TTQXClient::EchoPing(in_addr_t address, uint16_t port, uint32_t timeout)
{
    sockaddr_in target = MakeAddress(address, port);
    int s = OpenSocketTo(target, timeout);
    if (s < 0)
        return -1;
    RawByteString echo;
    for (int i = 0; i < 5; ++i)
        echo += "EchoTest";
    int64_t start = MonotonicMilliseconds();
    int32_t result = -1;
    ssize_t sent = sendto(s, echo.data(), echo.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    char answer[40];
    ssize_t received = 0;
    if (sent < static_cast<ssize_t>(echo.size()))
        Fail(u"Unable to send echo packet");
    else if ((received = recv(s, answer, sizeof(answer), 0)) <= 0) {
        // An empty datagram gives 0 and sets no errno, so only a negative result is logged as a
        // socket error.
        if (received < 0)
            LogSocketError();
        Fail(u"Unable to receive echo packet");
    } else if (std::memcmp(answer, echo.data(), static_cast<size_t>(std::min<ssize_t>(received, 16))) != 0)
        Fail(u"Wrong echo");
    else
        result = static_cast<int32_t>(MonotonicMilliseconds() - start);
    close(s);
    return result;
}

// Sends a greeting, takes a four-byte challenge and answers with two checksums over challenge and
// token. True means that the answer was sent in full; no confirmation is awaited.
bool TTQXClient::Handshake(in_addr_t address, uint16_t port, const RawByteString& token, uint32_t proofSeed,
                           uint32_t timeout)
{
    sockaddr_in target = MakeAddress(address, port);
    int s = OpenSocketTo(target, timeout);
    if (s < 0)
        return false;
    auto sendPacket = [&](const RawByteString& packet) {
        return sendto(s, packet.data(), packet.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&target),
                      sizeof(target)) == static_cast<ssize_t>(packet.size());
    };
    bool result = false;
    RawByteString hello = "TQXH3110";
    PadPacket(hello);
    char challenge[kPacketSize];
    ssize_t received = 0;
    if (!sendPacket(hello))
        Fail(u"Unable to send handshake packet");
    else if ((received = recv(s, challenge, sizeof(challenge), 0)) < 8) {
        if (received < 0)
            LogSocketError();
        Fail(u"Unable to receive handshake packet");
    } else if (std::memcmp(challenge, "TQXC", 4) != 0)
        Fail(u"Wrong handshake challenge value");
    else {
        TOwned<TCRC32CBaseHasher> hasher = CreateCRC32CHasher();
        hasher->SetState(proofSeed);
        hasher->Update(challenge + 4, 4);
        hasher->Update(token.data(), static_cast<uint32_t>(token.size()));
        uint32_t word1 = hasher->GetState();
        // The hasher is not seeded again, so the second word continues from the first and depends
        // on the seed, the token and both passes over the challenge.
        hasher->Update(challenge + 4, 4);
        uint32_t word2 = hasher->GetState();
        RawByteString reply = "TQXR";
        reply.append(challenge + 4, 4);
        // Each word goes out low byte first whatever the host's order: 0x11223344 is sent as 44 33
        // 22 11. With tag and challenge the reply has 16 bytes before padding.
        for (uint32_t word : {word1, word2})
            for (int shift = 0; shift < 32; shift += 8)
                reply.push_back(static_cast<char>((word >> shift) & 0xFF));
        PadPacket(reply);
        result = sendPacket(reply);
        if (!result)
            Fail(u"Unable to send handshake packet");
    }
    close(s);
    return result;
}
