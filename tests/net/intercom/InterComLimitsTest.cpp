// What a same-user peer can make the InterCom server hold: blobs before its
// next XML message and frames it never reads.
#include "InterComTestDoubles.h"
#include "net/intercom/InterComDispatch.h"
#include "net/intercom/InterComSockets.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using qs_test::ICWireFrame;
using qs_test::ICWireHeader;
using qs_test::TCapturingLog;
using qs_test::WaitUntil;

namespace {

const TICAddress kPeer{0, 1, 0, 3, 0};

// A raw peer: connects, sends its init frame, and reads only when told.
class TRawPeer
{
public:
    explicit TRawPeer(const UnicodeString& name)
    {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        TICSocketAddress address;
        if (address.Make(name))
            WaitUntil([&] { return ::connect(socket_, address.Get(), address.Size()) == 0; });
        Send(ICWireFrame(kICWireInit, ICAddressToBytes(kPeer)));
    }
    ~TRawPeer() { ::close(socket_); }
    void Send(const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(socket_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // Reads until the server closes (true) or a generous limit.
    bool ServerClosed()
    {
        char chunk[65536];
        for (;;) {
            pollfd item{socket_, POLLIN, 0};
            if (::poll(&item, 1, 20000) <= 0)
                return false;
            ssize_t n = ::recv(socket_, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return true;
        }
    }

private:
    int socket_ = -1;
};

class InterComLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        name_ = qs_test::UniqueSocketName("limits");
        server_ = New<TICDispatchServer>(name_);
    }
    void TearDown() override
    {
        server_.reset();
        log_.reset();
    }
    // Takes received messages until one of the kind; answers how many blobs
    // came before it.
    int32_t BlobsUntil(TICMessageKind kind)
    {
        int32_t blobs = 0;
        bool found = false;
        WaitUntil([&] {
            while (TOwned<TICMessage> m = server_->GetNextMessage()) {
                if (m->Kind == kind) {
                    found = true;
                    return true;
                }
                blobs += m->Kind == ickBlob;
            }
            return false;
        });
        return found ? blobs : -1;
    }

    TOwned<TCapturingLog> log_;
    UnicodeString name_;
    TOwned<TICDispatchServer> server_;
};

TEST_F(InterComLimitsTest, BlobsBeyondTheCapBeforeAnXmlMessageDropThePeerOfADispatchServer)
{
    TRawPeer peer(name_);
    ASSERT_EQ(BlobsUntil(ickInit), 0);
    std::string blobs;
    for (int32_t i = 0; i < kICMaxBlobsBeforeXml; ++i)
        blobs += ICWireFrame(kICWireBlob, "b");
    // An XML message starts the count again.
    peer.Send(blobs + ICWireFrame(kICWireXml, "<x/>") + blobs);
    EXPECT_EQ(BlobsUntil(ickXml), kICMaxBlobsBeforeXml);
    peer.Send(ICWireFrame(kICWireBlob, "one too many"));
    EXPECT_EQ(BlobsUntil(ickDisconnect), kICMaxBlobsBeforeXml);
    EXPECT_TRUE(peer.ServerClosed());
    EXPECT_TRUE(qs_test::HasLine(log_.get(), ltError, "Too many blobs"));
}

// A frame's announced size counts against the cap as soon as its header
// arrives: the server does not hold what arrives of it until its end.
TEST_F(InterComLimitsTest, AFrameAnnouncedOverTheByteCapDropsThePeerAtItsHeader)
{
    struct Case
    {
        const char* what;
        std::string sent;
    };
    const std::string half(kICMaxBlobBytesBeforeXml / 2, 'h');
    const Case cases[] = {
        {"a blob of 2^30 bytes", ICWireHeader(kICWireBlob, kICMaxPacketSize)},
        {"an XML frame of 2^30 bytes", ICWireHeader(kICWireXml, kICMaxPacketSize)},
        {"a blob that passes what earlier blobs left",
         ICWireFrame(kICWireBlob, half) + ICWireHeader(kICWireBlob, static_cast<uint32_t>(half.size()) + 1)},
    };
    auto refusals = [this] {
        int count = 0;
        for (const std::string& line : log_->TextsAt(ltError))
            count += line.find("Too many blobs") != std::string::npos ? 1 : 0;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = refusals();
        TRawPeer peer(name_);
        ASSERT_EQ(BlobsUntil(ickInit), 0);
        // Only the header and a few bytes of the payload are sent.
        peer.Send(c.sent + "some bytes");
        EXPECT_TRUE(peer.ServerClosed());
        EXPECT_EQ(refusals(), before + 1);
        BlobsUntil(ickDisconnect);
    }
}

TEST_F(InterComLimitsTest, PeerThatReadsNothingIsDropped)
{
    TRawPeer peer(name_);
    ASSERT_EQ(BlobsUntil(ickInit), 0);
    // More frames than the cap, handed over at once: the first ones queue,
    // the one over the cap drops the peer.
    const std::string payload(4096, 'a');
    for (int32_t i = 0; i < 2 * kICMaxUnsentPackets; ++i)
        server_->SendMessage(New<TICMessage>(ickBlob, kPeer, ICCopyData(payload.data(), 4096)));
    EXPECT_EQ(BlobsUntil(ickDisconnect), 0);
    EXPECT_TRUE(peer.ServerClosed());
    EXPECT_TRUE(qs_test::HasLine(log_.get(), ltError, "Peer does not read"));
}

} // namespace
