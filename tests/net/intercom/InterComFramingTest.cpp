// Frames, socket names, the listener's lock, pending limits and the peer
// uid check of the InterCom transport, over socket pairs.
#include "InterComTestDoubles.h"
#include "base/text/Utf.h"
#include "net/intercom/InterComSockets.h"
#include "tests/base/ScopedEnv.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using qs_test::ICWireFrame;
using qs_test::ICWireHeader;
using qs_test::TCapturingLog;

namespace {

class TRecordingSocket : public TICUnixSocket
{
    QS_CLASS(TRecordingSocket, TICUnixSocket)

    explicit TRecordingSocket(TICPendingCounters* counters) : TICUnixSocket(counters) {}
    void OnMessage(TOwned<TICMessage> message) override { Messages.push_back(std::move(message)); }

    std::vector<TOwned<TICMessage>> Messages;
};

std::string DataText(TICMessage* m)
{
    if (!m->Data || m->Data->GetSize() == 0)
        return {};
    return std::string(static_cast<const char*>(m->Data->GetData()), static_cast<size_t>(m->Data->GetSize()));
}

class InterComFramingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ASSERT_EQ(::fcntl(pair[0], F_SETFL, O_NONBLOCK), 0);
        socket_ = New<TRecordingSocket>(&counters_);
        socket_->Socket = pair[0];
        peer_ = pair[1];
    }
    void TearDown() override
    {
        socket_->Close();
        socket_.reset();
        if (peer_ >= 0)
            ::close(peer_);
        ICResetExpectedPeerUid();
        log_.reset();
    }
    void Put(const std::string& bytes)
    {
        ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        socket_->ReadPackets();
    }
    // Everything the peer can read now.
    std::string Drain()
    {
        std::string all;
        char buffer[4096];
        pollfd item{peer_, POLLIN, 0};
        while (::poll(&item, 1, 0) > 0) {
            ssize_t got = ::read(peer_, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            all.append(buffer, static_cast<size_t>(got));
        }
        return all;
    }

    TOwned<TCapturingLog> log_;
    TICPendingCounters counters_;
    TOwned<TRecordingSocket> socket_;
    int peer_ = -1;
};

TEST_F(InterComFramingTest, FrameSplitAcrossReadsGivesOneMessage)
{
    const std::string frame = ICWireFrame(kICWireBlob, "hello");
    // The header in three reads, the payload in two.
    for (const auto& [from, length] : {std::pair{0, 2}, {2, 2}, {4, 2}, {6, 3}}) {
        Put(frame.substr(static_cast<size_t>(from), static_cast<size_t>(length)));
        EXPECT_TRUE(socket_->Messages.empty()) << from;
    }
    Put(frame.substr(9));
    ASSERT_EQ(socket_->Messages.size(), 1u);
    EXPECT_EQ(socket_->Messages[0]->Kind, ickBlob);
    EXPECT_EQ(DataText(socket_->Messages[0].get()), "hello");
    EXPECT_GE(socket_->Socket, 0);
}

TEST_F(InterComFramingTest, FramesOfEveryKind)
{
    TICAddress peer{1, -2, 3, 7, 5};
    const std::string address = ICAddressToBytes(peer);
    // A 12-byte init, an empty blob, an XML frame, an unknown kind that is
    // dropped, then a frame that is read normally.
    Put(ICWireFrame(kICWireInit, address) + ICWireFrame(kICWireInit, std::string(12, 'x')) +
        ICWireFrame(kICWireBlob, "") + ICWireFrame(kICWireXml, "<a/>") + ICWireFrame(5, "zz") +
        ICWireFrame(kICWireBlob, "next"));
    ASSERT_EQ(socket_->Messages.size(), 5u);
    struct Expected
    {
        TICMessageKind kind;
        std::string data;
    } expected[] = {{ickInit, ""}, {ickInit, ""}, {ickBlob, ""}, {ickXml, "<a/>"}, {ickBlob, "next"}};
    for (size_t i = 0; i < 5; ++i) {
        TICMessage* m = socket_->Messages[i].get();
        EXPECT_EQ(m->Kind, expected[i].kind) << i;
        EXPECT_EQ(DataText(m), expected[i].data) << i;
        EXPECT_EQ(m->Address, peer) << i;
        EXPECT_EQ(m->TargetIndex, 0);
        EXPECT_EQ(m->Next, nullptr);
    }
    // The empty blob carries the shared empty payload: no data at all.
    EXPECT_EQ(socket_->Messages[2]->Data->GetData(), nullptr);
    EXPECT_EQ(socket_->Messages[2]->Data.Get(), ICZeroData().Get());
    EXPECT_EQ(socket_->PeerAddress, peer);
    EXPECT_EQ(log_->TextsAt(ltError), std::vector<std::string>{"InterCom: Wrong kind 5"});
    EXPECT_GE(socket_->Socket, 0);
}

TEST_F(InterComFramingTest, PacketSizeLimit)
{
    // 2^30 passes the header check; the buffer grows only with what arrives.
    Put(ICWireHeader(kICWireBlob, kICMaxPacketSize) + std::string(100, 'p'));
    EXPECT_GE(socket_->Socket, 0);
    EXPECT_TRUE(socket_->Messages.empty());
    EXPECT_LT(socket_->PayloadCapacity(), 1024u * 1024u);
    EXPECT_TRUE(log_->TextsAt(ltError).empty());

    TearDown();
    SetUp();
    Put(ICWireHeader(kICWireBlob, kICMaxPacketSize + 1));
    EXPECT_EQ(socket_->Socket, -1);
    EXPECT_EQ(log_->TextsAt(ltError), std::vector<std::string>{"InterCom: Wrong packet size"});
}

TEST_F(InterComFramingTest, LargePayloadArrivesWholeAndTheBufferIsGivenBack)
{
    std::string payload(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 31 + 7);
    const std::string frame = ICWireFrame(kICWireBlob, payload) + ICWireFrame(kICWireBlob, "small");
    std::thread writer([&] {
        size_t done = 0;
        while (done < frame.size()) {
            ssize_t n = ::write(peer_, frame.data() + done, frame.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    });
    pollfd item{socket_->Socket, POLLIN, 0};
    ASSERT_TRUE(qs_test::WaitUntil([&] {
        ::poll(&item, 1, 10);
        socket_->ReadPackets();
        return socket_->Messages.size() == 2 || socket_->Socket < 0;
    }));
    writer.join();
    ASSERT_EQ(socket_->Messages.size(), 2u);
    EXPECT_TRUE(DataText(socket_->Messages[0].get()) == payload);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(socket_->Messages[0]->Data->GetData()) % 16, 0u);
    EXPECT_EQ(DataText(socket_->Messages[1].get()), "small");
    EXPECT_LT(socket_->PayloadCapacity(), 1024u * 1024u);
}

TEST_F(InterComFramingTest, QueuedChainIsWrittenFrameByFrame)
{
    TOwned<TICMessage> chain = New<TICMessage>(ickXml, TICAddress{}, ICCopyData("<x/>", 4));
    chain->Next = New<TICMessage>(ickDisconnect, TICAddress{}, ICZeroData()).release();
    chain->Next->Next = New<TICMessage>(ickBlob, TICAddress{}, ICZeroData()).release();
    socket_->QueueInit(TICAddress{0, 1, 0, 7, 0});
    socket_->QueueMessage(chain.get());
    EXPECT_TRUE(socket_->HasPendingOutput());
    socket_->WritePending();
    EXPECT_FALSE(socket_->HasPendingOutput());
    EXPECT_EQ(Drain(), ICWireFrame(kICWireInit, ICAddressToBytes(TICAddress{0, 1, 0, 7, 0})) +
                           ICWireFrame(kICWireXml, "<x/>") + ICWireFrame(kICWireBlob, ""));
}

TEST_F(InterComFramingTest, PendingLimitRefusesPerTargetIndex)
{
    std::vector<std::pair<int32_t, int32_t>> overflows;
    struct TRecorder
    {
        std::vector<std::pair<int32_t, int32_t>>* out;
        void On(TICMessage* m, int32_t pending) { out->push_back({m->TargetIndex, pending}); }
    } recorder{&overflows};
    counters_.OnOverflow = TICOverflowHandler(&recorder, &TRecorder::On);
    auto message = [](int32_t target) {
        TOwned<TICMessage> m = New<TICMessage>(ickBlob, TICAddress{}, ICCopyData("b", 1));
        m->TargetIndex = target;
        m->PendingLimit = 0;
        return m;
    };
    for (int32_t target : {3, 3, 0, 0, 4}) {
        TOwned<TICMessage> m = message(target);
        socket_->QueueMessage(m.get());
    }
    EXPECT_EQ(counters_.Counters[3], 1);
    EXPECT_EQ(counters_.Counters[4], 1);
    EXPECT_EQ(counters_.Counters[0], 0);
    EXPECT_EQ(overflows, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}}));
    // Written packets are no longer pending.
    socket_->WritePending();
    EXPECT_EQ(Drain().size(), 4u * 7u);
    EXPECT_EQ(counters_.Counters[3], 0);
    TOwned<TICMessage> again = message(3);
    EXPECT_FALSE(counters_.CheckOverflow(again.get()));
}

TEST_F(InterComFramingTest, SocketNames)
{
    // The address opens with the user's id: the name takes what is left of
    // the 106 bytes after it.
    const std::string user = std::to_string(::geteuid()) + "-";
    EXPECT_EQ(ICUserPart(), user);
    const size_t longest = 106 - user.size();
    sockaddr_un address;
    const std::string longestName(longest, 'n');
    ASSERT_TRUE(ICMakeUnixAddress(Utf8ToStr(longestName), address));
    EXPECT_EQ(address.sun_family, AF_UNIX);
    EXPECT_EQ(address.sun_path[0], '\0');
    EXPECT_EQ(std::string(address.sun_path + 1, 106), user + longestName);
    EXPECT_EQ(address.sun_path[107], '\0');
    EXPECT_TRUE(log_->TextsAt(ltError).empty());

    EXPECT_FALSE(ICMakeUnixAddress(Utf8ToStr(std::string(longest + 1, 'n')), address));
    EXPECT_FALSE(ICMakeUnixAddress(u"", address));
    EXPECT_EQ(log_->TextsAt(ltError), (std::vector<std::string>{"InterCom: The socket name is too long 108",
                                                                "InterCom: The socket name is empty"}));
    // The longest name opens a listener.
    TICListener listener;
    listener.Init();
    const std::string unique = StrToUtf8(qs_test::UniqueSocketName("long"));
    ASSERT_TRUE(listener.Open(Utf8ToStr(unique + std::string(longest - unique.size(), 'x'))));
    listener.Close();
    listener.CloseWriter();
}

TEST_F(InterComFramingTest, WakeUpPairWakesAndDrains)
{
    TICListener listener;
    listener.Init();
    ASSERT_TRUE(listener.Open(qs_test::UniqueSocketName("wake")));
    for (int i = 0; i < 40; ++i)
        listener.Wake();
    pollfd item{listener.Reader, POLLIN, 0};
    EXPECT_EQ(::poll(&item, 1, 0), 1);
    EXPECT_TRUE(listener.DrainWake());
    EXPECT_EQ(::poll(&item, 1, 0), 0);
    EXPECT_TRUE(::fcntl(listener.Listener, F_GETFD) & FD_CLOEXEC);
    listener.Close();
    listener.CloseWriter();
    listener.Wake(); // closed: nothing happens
}

TEST_F(InterComFramingTest, PeerUidCheck)
{
    EXPECT_TRUE(ICCheckPeerUid(socket_->Socket, u"Test:"));
    ICSetExpectedPeerUid(::geteuid() + 1);
    EXPECT_FALSE(ICCheckPeerUid(socket_->Socket, u"Test:"));
    EXPECT_EQ(log_->TextsAt(ltError),
              std::vector<std::string>{"Test: Foreign peer uid=" + std::to_string(::geteuid())});
}

// A listener whose name another process holds.
TEST(InterComListenerTest, NameHeldByAnotherProcessIsRefused)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    const UnicodeString name = qs_test::UniqueSocketName("held");
    const std::string ready = "/tmp/" + StrToUtf8(name) + "-ready";
    pid_t child = qs_test::SpawnSelf({"net_tests", "--gtest_filter=InterComListenerChild.DISABLED_Hold",
                                      "--gtest_also_run_disabled_tests"},
                                     {"QS_IC_NAME=" + StrToUtf8(name), "QS_IC_READY=" + ready});
    ASSERT_GT(child, 0);
    struct stat st;
    ASSERT_TRUE(qs_test::WaitUntil([&] { return ::stat(ready.c_str(), &st) == 0; }));

    TICListener listener;
    listener.Init();
    EXPECT_FALSE(listener.Open(name));
    EXPECT_EQ(listener.Listener, -1);
    EXPECT_EQ(listener.Writer.load(), -1);
    EXPECT_EQ(log->TextsAt(ltError),
              std::vector<std::string>{"InterCom: Unable to acquire lock " + StrToUtf8(name)});

    ::unlink(ready.c_str());
    EXPECT_EQ(qs_test::WaitExitStatus(child), 0);
    // Free again once the other process has gone.
    EXPECT_TRUE(listener.Open(name));
    listener.Close();
    listener.CloseWriter();
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The addresses of the machine's Unix sockets as the system lists them (an
// abstract one as "@", its bytes, and "@" for each zero byte).
std::string ListedUnixSockets()
{
    std::ifstream in("/proc/net/unix");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A listener's address and lock are its user's: the uid opens the address
// the system lists, and the lock lies in the user's runtime folder (without
// one in /tmp under the user's id), never at the machine-wide name.
TEST(InterComListenerTest, AddressAndLockAreTheUsers)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    const std::string uid = std::to_string(::geteuid());
    const std::string runtime = qs_test::MakeTempFolder("qs-ic-runtime");
    ASSERT_FALSE(runtime.empty());
    struct TCase
    {
        const char* What;
        const char* Runtime;
        std::string Folder;
    };
    const TCase cases[] = {{"runtime folder", runtime.c_str(), runtime},
                           {"no runtime folder", nullptr, "/tmp"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        qs_test::TScopedEnv env("XDG_RUNTIME_DIR", c.Runtime);
        const std::string name = StrToUtf8(qs_test::UniqueSocketName("own"));
        const std::string lock = c.Folder + "/.X-" + uid + "-IC_UNIX_SOCKET_" + name + "-lock";
        TICListener listener;
        listener.Init();
        ASSERT_TRUE(listener.Open(Utf8ToStr(name)));
        EXPECT_TRUE(PathExists(lock));
        EXPECT_FALSE(PathExists("/tmp/.X-IC_UNIX_SOCKET_" + name + "-lock"));
        const std::string listed = ListedUnixSockets();
        EXPECT_NE(listed.find(" @" + uid + "-" + name + "@"), std::string::npos);
        EXPECT_EQ(listed.find(" @" + name + "@"), std::string::npos);
        listener.Close();
        listener.CloseWriter();
        EXPECT_FALSE(PathExists(lock));
    }
    std::filesystem::remove(runtime);
    EXPECT_TRUE(log->TextsAt(ltError).empty());

    // A socket of another process at the user's address: the lock is free,
    // the name is not, and the log says so.
    const UnicodeString name = qs_test::UniqueSocketName("squatted");
    sockaddr_un address;
    ASSERT_TRUE(ICMakeUnixAddress(name, address));
    const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    TICListener listener;
    listener.Init();
    EXPECT_FALSE(listener.Open(name));
    EXPECT_EQ(log->TextsAt(ltError),
              std::vector<std::string>{"InterCom: Socket name in use " + StrToUtf8(name)});
    ::close(squatter);
}

// Without a runtime folder another user's file at the lock's name in /tmp
// is refused, with the reason, instead of guarding this user's name.
TEST(InterComListenerTest, AnotherUsersFileAtTheTmpLockIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    qs_test::TScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    const std::string name = StrToUtf8(qs_test::UniqueSocketName("foreign"));
    const std::string lock = "/tmp/.X-" + std::to_string(::getuid()) + "-IC_UNIX_SOCKET_" + name + "-lock";
    const int fd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);

    TICListener listener;
    listener.Init();
    EXPECT_FALSE(listener.Open(Utf8ToStr(name)));
    EXPECT_EQ(listener.Listener, -1);
    EXPECT_EQ(log->TextsAt(ltError), std::vector<std::string>{"InterCom: Unable to acquire lock " + name +
                                                              ": " + lock + " belongs to user 65534"});
    ::unlink(lock.c_str());
    EXPECT_TRUE(listener.Open(Utf8ToStr(name)));
    listener.Close();
    listener.CloseWriter();
}

TEST(InterComListenerChild, DISABLED_Hold)
{
    const char* name = std::getenv("QS_IC_NAME");
    const char* ready = std::getenv("QS_IC_READY");
    if (!name || !ready)
        GTEST_SKIP();
    TICListener listener;
    listener.Init();
    if (!listener.Open(Utf8ToStr(name)))
        std::exit(10);
    int fd = ::open(ready, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        std::exit(11);
    ::close(fd);
    struct stat st;
    qs_test::WaitUntil([&] { return ::stat(ready, &st) != 0; });
    listener.Close();
    listener.CloseWriter();
    std::exit(0);
}

} // namespace
