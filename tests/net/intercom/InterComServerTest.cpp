// The InterCom server and client threads over real sockets.
#include "net/intercom/InterComServer.h"
#include "InterComTestDoubles.h"
#include "base/text/Utf.h"
#include "base/threads/Threads.h"
#include "net/intercom/InterComSockets.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using qs_test::TCapturingLog;
using qs_test::WaitUntil;

namespace {

// Role of the plain test peers.
constexpr int32_t kTestRole = 3;

// Null data and a zero size both give an empty text, so an empty init message can be compared like
// a blob. The length is passed on, so zero bytes inside a payload survive. The message itself must
// not be null, which is why the tests assert it before they call this.
std::string DataText(TICMessage* m)
{
    if (!m->Data || m->Data->GetSize() == 0)
        return {};
    return std::string(static_cast<const char*>(m->Data->GetData()), static_cast<size_t>(m->Data->GetSize()));
}

// The address names the receiver when the server sends. Clients pass {} instead, and the server
// still reports such a blob under the address the client was started with.
TOwned<TICMessage> Blob(const TICAddress& to, const std::string& text)
{
    return New<TICMessage>(ickBlob, to, ICCopyData(text.data(), static_cast<int32_t>(text.size())));
}

// SetUp starts no server, because the tests differ in whether the client or the server comes
// first. Both take the same name_, which is how they meet.
class InterComServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        name_ = qs_test::UniqueSocketName("srv");
    }
    void TearDown() override
    {
        // Clients end before the server, since a client that sees its server vanish starts to
        // connect again. The expected uid and the trace flag are set through free functions and
        // would carry over into the next test. The log goes last, so that lines written while the
        // threads end still have somewhere to go.
        clients_.clear();
        server_.reset();
        ICResetExpectedPeerUid();
        ICSetTrace(false);
        log_.reset();
    }
    void StartServer() { server_ = New<TICServer>(name_); }
    TICClient* StartClient(const TICAddress& address)
    {
        // The empty receive handler leaves messages to be fetched with GetNextMessage. The
        // returned pointer is only borrowed: clients_ keeps the ownership, so it is valid until
        // clients_.clear().
        clients_.push_back(New<TICClient>(name_, address, TICReceiveHandler()));
        return clients_.back().get();
    }
    // The next message the server has received, waiting for it.
    TOwned<TICMessage> NextAtServer()
    {
        TOwned<TICMessage> m;
        // GetNextMessage hands the message over, so the predicate has to keep what it took; a mere
        // test for null would lose it. When the wait runs out, m is still null, so callers that
        // look into the message assert it first.
        WaitUntil([&] { return (m = server_->GetNextMessage()) != nullptr; });
        return m;
    }
    static TOwned<TICMessage> NextAtClient(TICClient* client)
    {
        TOwned<TICMessage> m;
        WaitUntil([&] { return (m = client->GetNextMessage()) != nullptr; });
        return m;
    }

    TOwned<TCapturingLog> log_;
    UnicodeString name_;
    TOwned<TICServer> server_;
    std::vector<TOwned<TICClient>> clients_;
};

TEST_F(InterComServerTest, ClientStartedFirstConnectsAndSendsItsInitFirst)
{
    const TICAddress address{0, 1, 0, kTestRole, 0};
    TICClient* client = StartClient(address);
    // Let the client fail a few connect attempts before the server exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(client->IsConnected());
    // A send without a connection answers false and is not queued for later: once the server runs,
    // the first blob to arrive is "ping", not "lost".
    EXPECT_FALSE(client->Send(Blob({}, "lost")));

    StartServer();
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    ASSERT_TRUE(client->Send(Blob({}, "ping")));
    // The init has to come before the blob, and the blob then carries the same address although it
    // was sent with {}.
    TOwned<TICMessage> first = NextAtServer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Kind, ickInit);
    EXPECT_EQ(first->Address, address);
    TOwned<TICMessage> second = NextAtServer();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Kind, ickBlob);
    EXPECT_EQ(second->Address, address);
    EXPECT_EQ(DataText(second.get()), "ping");

    // The reply reaches the client by its address.
    server_->SendMessage(Blob(address, "pong"));
    TOwned<TICMessage> reply = NextAtClient(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(DataText(reply.get()), "pong");
    // This covers the attempts made before the server existed too: a server that is not there yet
    // is no error for the client.
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_F(InterComServerTest, MessageForAGonePeerIsDroppedAndAClosedPeerReportsOneDisconnect)
{
    StartServer();
    const TICAddress gone{5, 5, 5, kTestRole, 5};
    // A raw peer that identifies itself and goes away.
    int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    TICSocketAddress address;
    ASSERT_TRUE(address.Make(name_));
    ASSERT_TRUE(WaitUntil([&] { return ::connect(raw, address.Get(), address.Size()) == 0; }));
    // The frame is built by hand: version 1, kind 0, then the size 0x14 = 20 with the least
    // significant byte first, which has to match the length of the address bytes. The explicit
    // lengths 2 and 4 are needed because the literals contain zero bytes, where a plain conversion
    // would stop.
    std::string init =
        std::string("\x01\x00", 2) + std::string("\x14\x00\x00\x00", 4) + ICAddressToBytes(gone);
    ASSERT_EQ(::write(raw, init.data(), init.size()), static_cast<ssize_t>(init.size()));
    TOwned<TICMessage> m = NextAtServer();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind, ickInit);
    ::close(raw);

    // A second peer arrives after the first has gone; everything the server
    // reports until its init is about the first.
    TOwned<TICMessage> disconnect = NextAtServer();
    // Waiting for the disconnect first makes sure the server has already let go of this peer when
    // the message for it is sent below.
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(disconnect->Kind, ickDisconnect);
    EXPECT_EQ(disconnect->Address, gone);
    // Nobody has this address any more. The message must vanish without an error line and without
    // harm to the next peer, which the "hello" below shows.
    server_->SendMessage(Blob(gone, "nobody"));
    const TICAddress next{0, 2, 0, kTestRole, 0};
    TICClient* client = StartClient(next);
    TOwned<TICMessage> after = NextAtServer();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Kind, ickInit);
    EXPECT_EQ(after->Address, next);
    server_->SendMessage(Blob(next, "hello"));
    TOwned<TICMessage> reply = NextAtClient(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(DataText(reply.get()), "hello");
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_F(InterComServerTest, TwoClientsWithOneAddressRepliesReachTheFirst)
{
    StartServer();
    const TICAddress shared{0, 9, 0, kTestRole, 0};
    TICClient* first = StartClient(shared);
    // Taking the first client's init before the second one starts fixes their order at the server;
    // otherwise either could be the first.
    ASSERT_TRUE(NextAtServer());
    TICClient* second = StartClient(shared);
    ASSERT_TRUE(NextAtServer());
    server_->SendMessage(Blob(shared, "one"));
    server_->SendMessage(Blob(shared, "two"));
    TOwned<TICMessage> a = NextAtClient(first);
    TOwned<TICMessage> b = NextAtClient(first);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(DataText(a.get()) + DataText(b.get()), "onetwo");
    // The second has a round trip of its own, and nothing else came to it.
    ASSERT_TRUE(second->Send(Blob({}, "from second")));
    TOwned<TICMessage> m = NextAtServer();
    ASSERT_TRUE(m);
    EXPECT_EQ(DataText(m.get()), "from second");
    EXPECT_EQ(second->GetNextMessage(), nullptr);
}

TEST_F(InterComServerTest, ServerGoingAwayDisconnectsTheClient)
{
    StartServer();
    TICClient* client = StartClient({0, 4, 0, kTestRole, 0});
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    // Destroying the server closes the connection. The client notices by itself and puts an
    // ickDisconnect among its messages, and sends fail from then on.
    server_.reset();
    ASSERT_TRUE(WaitUntil([&] { return !client->IsConnected(); }));
    TOwned<TICMessage> m = NextAtClient(client);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind, ickDisconnect);
    EXPECT_FALSE(client->Send(Blob({}, "late")));
    // It connects again to a new server.
    StartServer();
    EXPECT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
}

TEST_F(InterComServerTest, ClientWithoutServerEndsWithinItsDestroyTime)
{
    // The count belongs to the whole process and may already be above zero, so it is compared with
    // its earlier value.
    const int leaked = TBaseThread::LeakedThreadCount();
    TICClient* client = StartClient({0, 1, 0, kTestRole, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(client->IsConnected());
    // This destroys the client while its thread is still trying to connect. A thread that did not
    // end in time would raise the leak count.
    clients_.clear();
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), leaked);
    EXPECT_TRUE(log_->TextsAt(ltException).empty());
}

TEST_F(InterComServerTest, SecondServerOnTheNameStaysInert)
{
    StartServer();
    TICClient* client = StartClient({0, 1, 0, kTestRole, 0});
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    TOwned<TICServer> other = New<TICServer>(name_);
    // The second server fails in its own thread, after its constructor has returned, so the test
    // has to wait for the line.
    ASSERT_TRUE(WaitUntil([&] { return qs_test::HasLine(log_.get(), ltError, "Unable to init listner"); }));
    EXPECT_TRUE(qs_test::HasLine(log_.get(), ltError, "InterCom: Unable to acquire lock "));
    // Ending the refused server must not take the name or the connection away from the first.
    other.reset();
    // The first server still works.
    ASSERT_TRUE(client->Send(Blob({}, "still")));
    // This takes the client's init, which is still queued; the blob comes after it.
    NextAtServer();
    TOwned<TICMessage> m = NextAtServer();
    ASSERT_TRUE(m);
    EXPECT_EQ(DataText(m.get()), "still");
}

TEST_F(InterComServerTest, TraceLogsConnectionsAndTraffic)
{
    // The trace has to be on before the server starts, or the "(connect)" line could be missed.
    ICSetTrace(true);
    StartServer();
    const TICAddress address{0, 1, 0, kTestRole, 0};
    TICClient* client = StartClient(address);
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    ASSERT_TRUE(client->Send(Blob({}, "abc")));
    // Taking the init and the blob before the reply is sent fixes the order of the log lines,
    // which are compared as a whole below.
    NextAtServer();
    NextAtServer();
    server_->SendMessage(Blob(address, "xy"));
    ASSERT_TRUE(NextAtClient(client));
    // The list shows the server's side only: "abc" is received with size 3 and "xy" sent with size
    // 2, while the client's own send and receive add no lines. The init counts as size 0.
    const std::vector<std::string> lines = log_->TextsAt(ltMessage);
    EXPECT_EQ(lines, (std::vector<std::string>{"*IC*: (connect)", "*IC*: Receive message (init) size=0",
                                               "*IC*: Receive message (blob) size=3",
                                               "*IC*: Send message (blob) size=2"}));
}

// Both ends refuse a peer of another uid (here pretended by expecting
// another uid): the server closes a raw peer at once, the client never
// counts as connected.
TEST_F(InterComServerTest, ForeignPeerUidIsRefusedByBothEnds)
{
    StartServer();
    // Let the server listen before the uid changes.
    TICClient* probe = StartClient({0, 1, 0, kTestRole, 0});
    ASSERT_TRUE(WaitUntil([&] { return probe->IsConnected(); }));
    ASSERT_TRUE(NextAtServer());

    const uid_t own = ::geteuid();
    // Every socket of this process now looks foreign, so the check can be tested without a second
    // user. TearDown restores the setting.
    ICSetExpectedPeerUid(own + 1);
    int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    TICSocketAddress address;
    ASSERT_TRUE(address.Make(name_));
    // The connect itself succeeds, because the kernel completes it before the server looks at the
    // peer. The refusal only shows as the end of file in the read below.
    ASSERT_EQ(::connect(raw, address.Get(), address.Size()), 0);
    char byte;
    EXPECT_EQ(::read(raw, &byte, 1), 0); // closed by the server
    ::close(raw);
    // The line names the uid the peer really has, not the expected one.
    const std::string line = "Foreign peer uid=" + std::to_string(own);
    EXPECT_TRUE(qs_test::HasLine(log_.get(), ltError, "InterComServer: " + line));

    TICClient* client = StartClient({0, 2, 0, kTestRole, 0});
    ASSERT_TRUE(WaitUntil([&] { return qs_test::HasLine(log_.get(), ltError, "InterComClient: " + line); }));
    EXPECT_FALSE(client->IsConnected());
    // The probe's init was taken above, so an empty queue means that the refused peers produced
    // neither an init nor a disconnect.
    EXPECT_EQ(server_->GetNextMessage(), nullptr);
}

// For real: a child that drops to another uid cannot reach the socket in
// the user's folder; let through by opening the folder and the socket file
// to everybody, it is refused by the server.
TEST_F(InterComServerTest, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to another uid";
    StartServer();
    TICClient* probe = StartClient({0, 1, 0, kTestRole, 0});
    ASSERT_TRUE(WaitUntil([&] { return probe->IsConnected(); }));
    ASSERT_TRUE(NextAtServer());

    constexpr uid_t kNobody = 65534;
    // Exit codes of the child.
    constexpr int kRefused = 0;
    // Each step of the child has its own exit code, so a failure tells where it stopped: 10
    // changing the ids, 11 the socket, 12 another connect error, 13 no access to the path, 14 a
    // byte received from the server.
    constexpr int kNoEntry = 13;
    TICSocketAddress address;
    ASSERT_TRUE(address.Make(name_));
    // The frame and the address are made before the fork. Other threads run in this process, and
    // one of them could hold the allocator's lock at that moment, which would hang a child that
    // allocates.
    const std::string init =
        std::string("\x01\x00", 2) + std::string("\x14\x00\x00\x00", 4) + ICAddressToBytes({0, 2, 0, 7, 0});
    const auto connectAsNobody = [&] {
        // In the child the group changes before the user, since setgid would fail once root is
        // given up.
        pid_t child = ::fork();
        if (child == 0) {
            // Only system calls from here on.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(10);
            int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (raw < 0)
                ::_exit(11);
            if (::connect(raw, address.Get(), address.Size()) != 0)
                ::_exit(errno == EACCES ? kNoEntry : 12);
            (void)!::send(raw, init.data(), init.size(), MSG_NOSIGNAL);
            // The result of the send is ignored because the server may already have closed. For
            // the same reason a read error counts as refused, just like an end of file.
            char byte;
            ::_exit(::read(raw, &byte, 1) <= 0 ? kRefused : 14); // closed by the server
        }
        return qs_test::WaitExitStatus(child);
    };
    // The folder stops the child before it reaches the socket, so the server sees no connection
    // and logs nothing.
    EXPECT_EQ(connectAsNobody(), kNoEntry);
    EXPECT_TRUE(log_->TextsAt(ltError).empty());

    const std::string path = address.Path();
    const std::string folder = address.Folder();
    // 0711 lets others pass through the folder without listing it. Connecting also needs write
    // permission on the socket file, hence the 0777 below.
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    EXPECT_EQ(connectAsNobody(), kRefused);
    // The folder is closed again at once, before the remaining checks.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_TRUE(
        qs_test::HasLine(log_.get(), ltError, "InterComServer: Foreign peer uid=" + std::to_string(kNobody)));
    EXPECT_EQ(server_->GetNextMessage(), nullptr);
}

} // namespace
