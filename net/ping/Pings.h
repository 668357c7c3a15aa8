// Two ways to measure the network distance to a host, both blocking the
// calling thread until an answer or their time-out: ICMP echo (TICMP) and
// the UDP echo and handshake of a game gate (TTQXClient).
#pragma once
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <sys/types.h>

// Ping status codes.
// clang-format off
constexpr uint32_t kPingSuccess              = 0;
constexpr uint32_t kPingNetUnreachable       = 11002;
constexpr uint32_t kPingHostUnreachable      = 11003;
constexpr uint32_t kPingProtocolUnreachable  = 11004;
constexpr uint32_t kPingPortUnreachable      = 11005;
constexpr uint32_t kPingPacketTooBig         = 11009;
constexpr uint32_t kPingTimedOut             = 11010;
constexpr uint32_t kPingSourceRouteFailed    = 11012;
constexpr uint32_t kPingTtlExpired           = 11013;
constexpr uint32_t kPingReassemblyExceeded   = 11014;
constexpr uint32_t kPingParameterProblem     = 11015;
constexpr uint32_t kPingSourceQuench         = 11016;
constexpr uint32_t kPingGeneralFailure       = 11050;
// clang-format on

struct TPingReply
{
    uint32_t Status = 0;
    // The host that answered, network byte order.
    in_addr_t Address = 0;
    uint32_t RoundTripTime = 0;
    // Bytes after the ICMP header of the answer.
    uint16_t DataSize = 0;
    uint8_t TTL = 0;
};

void ClearReply(TPingReply& reply);

// The Internet checksum (RFC 1071) of the bytes, in the machine's byte
// order, ready to be stored as it is.
uint16_t IcmpChecksum(const void* buffer, int32_t length);

class TICMP : public TObject
{
    QS_CLASS(TICMP, TObject)

    TICMP() = default;
    void BeforeDestruction() override;

    void SetAddress(in_addr_t address) { address_ = address; }
    void SetTimeout(uint32_t ms) { timeout_ = ms; }
    uint32_t Timeout() const { return timeout_; }
    const RawByteString& Payload() const { return payload_; }

    // One echo request and its answer; never raises for network conditions.
    TPingReply Ping();
    void CloseSocket();

    // Type 8, code 0, checksum, identifier and sequence (machine byte
    // order), then the payload.
    static RawByteString MakeEchoRequest(uint16_t identifier, uint16_t sequence,
                                         const RawByteString& payload);
    // Whether a received packet answers our request. With an IP header (a
    // raw socket) the address and TTL come from it; without one (a datagram
    // socket, whose kernel replaces the identifier) the echo reply is
    // matched on type and sequence and the sender and ttl given are used.
    static bool MatchReply(const uint8_t* packet, int32_t length, bool hasIpHeader, uint16_t identifier,
                           uint16_t sequence, in_addr_t sender, uint8_t ttl, TPingReply& reply);

protected:
    // A raw ICMP socket, else a datagram one; -1 when neither is allowed.
    virtual int OpenSocket(bool& raw);
    virtual ssize_t SendRequest(int socket, const void* data, size_t length);

private:
    int socket_ = -1;
    RawByteString payload_ = "PingingPingingPingingPingingPing";
    uint8_t ttl_ = 64;
    uint32_t timeout_ = 4000;
    in_addr_t address_ = INADDR_NONE;
};

// The game-gate client. The proof scheme of the handshake (the CRC-32C
// register's starting value and the token) is the caller's.
class TTQXClient : public TObject
{
    QS_CLASS(TTQXClient, TObject)

    static constexpr int32_t kPacketSize = 400;

    // The round-trip time in ms, or -1. A time-out of 0 means 1000.
    int32_t EchoPing(in_addr_t address, uint16_t port, uint32_t timeout);
    // True when the reply packet was sent.
    bool Handshake(in_addr_t address, uint16_t port, const RawByteString& token, uint32_t proofSeed,
                   uint32_t timeout);

    // The port in host byte order.
    static sockaddr_in MakeAddress(in_addr_t address, uint16_t port);
    static void PadPacket(RawByteString& packet);
    void LogSocketError();

private:
    int OpenSocket(uint32_t timeout);
    // A socket that only takes datagrams from target.
    int OpenSocketTo(const sockaddr_in& target, uint32_t timeout);
    void Fail(std::u16string_view text);
};
