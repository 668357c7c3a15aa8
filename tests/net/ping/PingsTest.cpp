/*
 * Tests the ICMP ping and the client of the game gate, mostly without a network. For the ping, a
 * subclass swaps the socket for a local pair: Ping opens it, sends its request, and finds the
 * scripted packets already waiting. Raw mode packets begin with an IP header, datagram ones
 * directly with the ICMP message. The gate client talks over loopback to a fake gate that answers
 * from a function and keeps what it received. Two tests ping the real loopback address and are
 * skipped where the system permits no suitable socket.
 */
#include "net/ping/Pings.h"
#include "tests/base/TestSupport.h"
#include "tests/net/FakeGate.h"
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using qs_test::TCapturingLog;
using qs_test::TFakeGate;

namespace {

// Reads in host byte order, as Put16 writes. The copy avoids a misaligned access, and two bytes
// must exist at the offset.
uint16_t Get16(const std::string& s, size_t at)
{
    uint16_t value;
    std::memcpy(&value, s.data() + at, 2);
    return value;
}

// Overwrites two bytes in place and does not grow the string, which must already reach that far.
void Put16(std::string& s, size_t at, uint16_t value)
{
    std::memcpy(s.data() + at, &value, 2);
}

// A 20-byte IPv4 header of an ICMP packet from the source.
std::string IpHeader(const char* source, uint8_t ttl)
{
    std::string header(20, '\0');
    // 0x45 is version 4 with a header length of 5 words, that is 20 bytes. Byte 8 is the TTL and
    // byte 9 the protocol, where 1 means ICMP. Fields the tests do not need, such as the total
    // length, stay zero.
    header[0] = 0x45;
    header[8] = static_cast<char>(ttl);
    header[9] = 1;
    // inet_addr already answers in network order, so the bytes are copied to the source field at
    // offset 12 as they are.
    in_addr_t address = inet_addr(source);
    std::memcpy(header.data() + 12, &address, 4);
    return header;
}

// An ICMP message with its checksum.
std::string IcmpMessage(uint8_t type, uint8_t code, uint16_t identifier, uint16_t sequence,
                        const std::string& rest)
{
    std::string message(8, '\0');
    message[0] = static_cast<char>(type);
    message[1] = static_cast<char>(code);
    Put16(message, 4, identifier);
    Put16(message, 6, sequence);
    message += rest;
    // The checksum comes last: it covers the rest of the message, and its own field must still be
    // zero while it is computed. The result is stored without swapping, because IcmpChecksum
    // answers it ready for memory.
    Put16(message, 2, IcmpChecksum(message.data(), static_cast<int32_t>(message.size())));
    return message;
}

TEST(IcmpChecksumTest, KnownValueAndEchoRequest)
{
    // RFC 1071's example sums to 0xDDF2 in network order.
    const uint8_t bytes[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The checksum is the complement of the sum: ~0xDDF2 = 0x220D, which must lie in memory as 22
    // 0D on any host.
    uint16_t sum = IcmpChecksum(bytes, sizeof(bytes));
    uint8_t stored[2];
    std::memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0D);
    // An odd length counts the last byte as the first of a word.
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    // The words are 0x0102 and 0x0300, the last byte padded with zero. Their sum is 0x0402, so the
    // stored bytes are the complements of 04 and 02.
    uint16_t oddSum = IcmpChecksum(odd, 3);
    std::memcpy(stored, &oddSum, 2);
    EXPECT_EQ(stored[0], static_cast<uint8_t>(~0x04));
    EXPECT_EQ(stored[1], static_cast<uint8_t>(~0x02));

    TOwned<TICMP> icmp = New<TICMP>();
    std::string request = TICMP::MakeEchoRequest(0x1234, 0xABCD, icmp->Payload());
    // 8 bytes of ICMP header and 32 of payload.
    ASSERT_EQ(request.size(), 40u);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(Get16(request, 4), 0x1234);
    EXPECT_EQ(Get16(request, 6), 0xABCD);
    EXPECT_EQ(request.substr(8), "PingingPingingPingingPingingPing");
    // A message that includes its own correct checksum sums to 0xFFFF, whose complement is 0.
    EXPECT_EQ(IcmpChecksum(request.data(), 40), 0);
}

// Talks to a datagram socket pair instead of the network: every request
// sent makes the responder's packets arrive at once.
class TFakeIcmp : public TICMP
{
    QS_CLASS(TFakeIcmp, TICMP)

    using TResponder = std::function<std::vector<std::string>(const std::string& request)>;
    TFakeIcmp(bool raw, TResponder responder) : raw_(raw), responder_(std::move(responder)) {}
    ~TFakeIcmp() override
    {
        if (peer_ >= 0)
            close(peer_);
    }

protected:
    int OpenSocket(bool& raw) override
    {
        // A datagram pair keeps packet boundaries, so each scripted packet is read as one. pair[0]
        // is handed to the caller, while this class keeps and closes the other end.
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        // A later ping may open a new pair, so the previous far end is closed first.
        if (peer_ >= 0)
            close(peer_);
        peer_ = pair[1];
        raw = raw_;
        return pair[0];
    }
    ssize_t SendRequest(int, const void* data, size_t length) override
    {
        // The answers are queued before the send returns, so no second thread is needed and their
        // order is fixed.
        for (const std::string& packet : responder_(std::string(static_cast<const char*>(data), length)))
            send(peer_, packet.data(), packet.size(), 0);
        return static_cast<ssize_t>(length);
    }

private:
    bool raw_;
    TResponder responder_;
    int peer_ = -1;
};

TEST(TICMPTest, RepliesAreMatched)
{
    struct TCase
    {
        const char* Name;
        bool Raw;
        TFakeIcmp::TResponder Responder;
        uint32_t Status;
        const char* Address;
        uint8_t TTL;
    };
    // The reply copies the sequence and the payload from the request. The identifier is passed in
    // separately, so that a case can make it a foreign one.
    auto echoReply = [](const std::string& request, uint16_t identifier) {
        return IcmpMessage(0, 0, identifier, Get16(request, 6), request.substr(8));
    };
    // clang-format off
    const TCase cases[] = {
        {"own echo reply after foreign ones", true, [&](const std::string& r) {
             // The first packet has another identifier. The second has ours but is an echo request
             // (type 8), not a reply. Both must be passed over, so the address and the TTL 57 have
             // to come from the third.
             return std::vector<std::string>{
                 IpHeader("10.0.0.9", 50) + echoReply(r, static_cast<uint16_t>(Get16(r, 4) + 1)),
                 IpHeader("10.0.0.9", 50) + IcmpMessage(8, 0, Get16(r, 4), Get16(r, 6), "request"),
                 IpHeader("10.0.0.8", 57) + echoReply(r, Get16(r, 4))};
         }, kPingSuccess, "10.0.0.8", 57},
        {"port unreachable quoting our request", true, [&](const std::string& r) {
             return std::vector<std::string>{
                 IpHeader("10.9.8.7", 60) + IcmpMessage(3, 3, 0, 0, IpHeader("127.0.0.1", 1) + r.substr(0, 8))};
         }, kPingPortUnreachable, "10.9.8.7", 60},
        {"TTL expired quoting our request", true, [&](const std::string& r) {
             // Type 11 with code 0 is the TTL running out on the way; the matching works as in the
             // case above.
             return std::vector<std::string>{
                 IpHeader("10.9.8.6", 61) + IcmpMessage(11, 0, 0, 0, IpHeader("127.0.0.1", 1) + r.substr(0, 8))};
         }, kPingTtlExpired, "10.9.8.6", 61},
        {"datagram socket: identifier rewritten by the kernel", false, [&](const std::string& r) {
             // The XOR with a nonzero value always changes the identifier, so a match here cannot
             // depend on it. There is no IP header in this mode, hence the expected TTL 0, and the
             // local socket pair has no IP address to report.
             return std::vector<std::string>{echoReply(r, static_cast<uint16_t>(Get16(r, 4) ^ 0x5555))};
         }, kPingSuccess, "0.0.0.0", 0},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TFakeIcmp> icmp = New<TFakeIcmp>(c.Raw, c.Responder);
        icmp->SetAddress(inet_addr("127.0.0.1"));
        TPingReply reply = icmp->Ping();
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Address, inet_addr(c.Address));
        EXPECT_EQ(reply.TTL, c.TTL);
        if (c.Status == kPingSuccess) {
            EXPECT_EQ(reply.DataSize, 32);
        }
    }
}

TEST(TICMPTest, ForeignAnswersOnlyEndInTimeOut)
{
    TOwned<TFakeIcmp> icmp = New<TFakeIcmp>(true, [](const std::string& r) {
        std::string quotedOther = r.substr(0, 8);
        // The quoted request differs from ours only in its identifier, so this error belongs to
        // somebody else's ping.
        Put16(quotedOther, 4, static_cast<uint16_t>(Get16(r, 4) + 7));
        // The third packet has 0x45 in its protocol byte, which is not 1 for ICMP. The fourth is a
        // bare IP header of 20 bytes with no ICMP message after it.
        return std::vector<std::string>{
            IpHeader("10.0.0.1", 64) +
                IcmpMessage(0, 0, static_cast<uint16_t>(Get16(r, 4) + 7), Get16(r, 6), "x"),
            IpHeader("10.0.0.1", 64) + IcmpMessage(3, 3, 0, 0, IpHeader("127.0.0.1", 1) + quotedOther),
            // Not ICMP, and too short.
            std::string(40, '\x45'), IpHeader("10.0.0.1", 64).substr(0, 20)};
    });
    icmp->SetAddress(inet_addr("127.0.0.1"));
    // The default wait is 4 s; the test sets a short one and sees it waited out.
    EXPECT_EQ(icmp->Timeout(), 4000u);
    icmp->SetTimeout(200);
    // All four packets are there at once, so the elapsed time shows that none of them ended the
    // wait early.
    auto start = std::chrono::steady_clock::now();
    TPingReply reply = icmp->Ping();
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(reply.Status, kPingTimedOut);
    // The ping counts whole milliseconds from a start it truncates, so its
    // deadline can fall up to 1 ms before 200 ms measured here.
    EXPECT_GE(elapsed.count(), 199);
}

// Whether the system lets this process open an ICMP socket of the type.
bool IcmpSocketPermitted(int type)
{
    // Permission can only be found out by trying: raw sockets usually need a privilege, and
    // datagram ones depend on a system setting for groups.
    int s = socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0)
        return false;
    close(s);
    return true;
}

TEST(TICMPTest, PingsTheLoopbackAddress)
{
    if (!IcmpSocketPermitted(SOCK_RAW) && !IcmpSocketPermitted(SOCK_DGRAM))
        GTEST_SKIP() << "neither raw nor datagram ICMP sockets are permitted to this process";
    TOwned<TICMP> icmp = New<TICMP>();
    icmp->SetAddress(inet_addr("127.0.0.1"));
    TPingReply reply = icmp->Ping();
    EXPECT_EQ(reply.Status, kPingSuccess);
    EXPECT_EQ(reply.Address, inet_addr("127.0.0.1"));
    EXPECT_EQ(reply.DataSize, 32);
    // The second ping uses the next sequence and still matches.
    EXPECT_EQ(icmp->Ping().Status, kPingSuccess);
}

// Forces the datagram way even where a raw socket would be permitted, so that this mode is tested
// against the real kernel too.
class TDatagramIcmp : public TICMP
{
    QS_CLASS(TDatagramIcmp, TICMP)

protected:
    int OpenSocket(bool& raw) override
    {
        // Tells the base class that received packets start with the ICMP message and have no IP
        // header to skip.
        raw = false;
        return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
};

TEST(TICMPTest, PingsOverADatagramSocket)
{
    if (!IcmpSocketPermitted(SOCK_DGRAM))
        GTEST_SKIP()
            << "datagram ICMP sockets are not permitted (net.ipv4.ping_group_range excludes this group)";
    TOwned<TDatagramIcmp> icmp = New<TDatagramIcmp>();
    icmp->SetAddress(inet_addr("127.0.0.1"));
    TPingReply reply = icmp->Ping();
    EXPECT_EQ(reply.Status, kPingSuccess);
    EXPECT_EQ(reply.Address, inet_addr("127.0.0.1"));
    EXPECT_EQ(reply.DataSize, 32);
}

// ---------------------------------------------------------------------------
// The game gate

class TTQXClientTest : public ::testing::Test
{
protected:
    void SetUp() override { log_ = New<TCapturingLog>(); }
    void TearDown() override { log_.reset(); }

    TOwned<TCapturingLog> log_;
    // The client is made with the fixture, before SetUp creates the log, so the log captures what
    // its calls write and not its construction.
    TOwned<TTQXClient> client_ = New<TTQXClient>();
    // Addresses are passed in network byte order, like the results of inet_addr above.
    in_addr_t loopback_ = htonl(INADDR_LOOPBACK);
};

TEST_F(TTQXClientTest, EchoAnswers)
{
    struct TCase
    {
        const char* Name;
        TFakeGate::TResponder Responder;
        bool Accepted;
        const char* Error;
    };
    // clang-format off
    const TCase cases[] = {
        {"whole echo", [](const std::string& p) { return p; }, true, nullptr},
        {"first 16 bytes only", [](const std::string& p) { return p.substr(0, 16) + "garbage"; }, true, nullptr},
        {"wrong first byte", [](const std::string& p) { return "X" + p.substr(1); }, false, "TTQXClient: Wrong echo"},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeGate gate(1, c.Responder);
        // The long wait is only a bound for slow machines; these cases are decided by the content
        // of the answer.
        int32_t time = client_->EchoPing(loopback_, gate.Port, 10000);
        std::vector<std::string> received = gate.Received();
        ASSERT_EQ(received.size(), 1u);
        // The request is "EchoTest" five times, 40 bytes. The second case returns just 16 of them
        // and then other text, and is still accepted.
        EXPECT_EQ(received[0], "EchoTestEchoTestEchoTestEchoTestEchoTest");
        // A fast loopback may well take a time of 0, so success is any value from 0 up and failure
        // is negative.
        EXPECT_EQ(time >= 0, c.Accepted) << time;
        if (c.Error) {
            EXPECT_EQ(log_->CountStartingWith(ltError, c.Error), 1);
        }
    }
}

TEST_F(TTQXClientTest, SilentGateTimesOut)
{
    // An empty answer stands for silence, so the client has to wait out its 100.
    TFakeGate gate(1, [](const std::string&) { return std::string(); });
    EXPECT_EQ(client_->EchoPing(loopback_, gate.Port, 100), -1);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TTQXClient: Unable to receive echo packet"), 1);
}

TEST_F(TTQXClientTest, AnswerFromAnotherPortIsIgnored)
{
    // The last argument makes the gate answer from another port. The echo itself is correct, so
    // only its sender can be the reason to ignore it.
    TFakeGate gate(
        1, [](const std::string& p) { return p; }, true);
    EXPECT_EQ(client_->EchoPing(loopback_, gate.Port, 300), -1);
    // The request did arrive, so the failure comes from the ignored answer and not from a lost
    // packet.
    EXPECT_EQ(gate.Received().size(), 1u);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TTQXClient: Unable to receive echo packet"), 1);
}

TEST_F(TTQXClientTest, RefusedChallenges)
{
    struct TCase
    {
        std::string Challenge;
        const char* Error;
    };
    // A challenge needs the 4-byte tag and 4 more bytes. "TQXC123" has only 7 and counts as not
    // received; "TQXR1234" is long enough but has the wrong tag. The two errors show which check
    // refused it.
    const TCase cases[] = {
        {"TQXC123", "TTQXClient: Unable to receive handshake packet"},
        {"TQXR1234", "TTQXClient: Wrong handshake challenge value"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Challenge);
        TFakeGate gate(1, [&](const std::string&) { return c.Challenge; });
        EXPECT_FALSE(client_->Handshake(loopback_, gate.Port, "token", 0, 10000));
        EXPECT_EQ(log_->CountStartingWith(ltError, c.Error), 1);
        // Only the opening packet was sent: after a refused challenge the client sends no proof of
        // the token.
        EXPECT_EQ(gate.Received().size(), 1u);
    }
}

// CRC-32C register update, bit by bit (reflected polynomial 0x82F63B78, no
// final XOR).
uint32_t Crc32CRegister(uint32_t crc, const std::string& bytes)
{
    for (unsigned char b : bytes) {
        crc ^= b;
        // For a set low bit, 0 - 1 gives a mask of all ones and the polynomial is mixed in; for a
        // clear bit the mask is 0 and only the shift remains.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    // The bare register is returned, so a further call can continue from it, as the handshake test
    // does with its second word.
    return crc;
}

// Builds the value from the last byte down, so the bytes 78 56 34 12 give 0x12345678 on any host.
// The cast to uint8_t keeps bytes from 0x80 up from being sign-extended.
uint32_t Get32LE(const std::string& s, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return value;
}

TEST_F(TTQXClientTest, HandshakeProvesTheToken)
{
    // The bitwise routine is the standard one: CRC-32C check value.
    ASSERT_EQ(~Crc32CRegister(0xFFFFFFFFu, "123456789"), 0xE3069283u);

    // The explicit length keeps the zero byte and what follows it. A challenge that was handled as
    // a C string would break off there.
    const std::string challenge("\x01\xFE\x00\x7F", 4);
    const std::string token = "test token";
    const uint32_t seed = 0x5A17C0DEu;
    // The gate answers only the opening packet and keeps silent after the proof, so Handshake must
    // succeed without a final confirmation. The text after the challenge shows that only the 4
    // bytes behind the tag are used.
    TFakeGate gate(2, [&](const std::string& p) {
        return p.compare(0, 4, "TQXH") == 0 ? "TQXC" + challenge + "ignored" : std::string();
    });
    EXPECT_TRUE(client_->Handshake(loopback_, gate.Port, token, seed, 10000));
    std::vector<std::string> received = gate.Received();
    ASSERT_EQ(received.size(), 2u);
    // 8 bytes of text and 392 zeros make a packet of 400 bytes, the same size as the reply.
    EXPECT_EQ(received[0], "TQXH3110" + std::string(392, '\0'));
    const std::string& reply = received[1];
    ASSERT_EQ(reply.size(), 400u);
    EXPECT_EQ(reply.substr(0, 4), "TQXR");
    EXPECT_EQ(reply.substr(4, 4), challenge);
    // The first word runs the register from the seed over the challenge and then the token. The
    // second continues from the first over the challenge again. A change of the order or of the
    // starting value would give other words.
    uint32_t word1 = Crc32CRegister(seed, challenge + token);
    EXPECT_EQ(Get32LE(reply, 8), word1);
    EXPECT_EQ(Get32LE(reply, 12), Crc32CRegister(word1, challenge));
    // Tag, challenge and two words take 16 bytes and zeros fill the other 384, so the token itself
    // does not appear in the packet.
    EXPECT_EQ(reply.substr(16), std::string(384, '\0'));
}

} // namespace
