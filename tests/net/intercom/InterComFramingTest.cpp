// Frames, socket names, the listener's lock, pending limits and the peer
// uid check of the InterCom transport, over socket pairs.
#include "InterComTestDoubles.h"
#include "base/text/Utf.h"
#include "net/intercom/InterComServer.h"
#include "net/intercom/InterComSockets.h"
#include "tests/base/ScopedEnv.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A name's socket is a file of that name in the user's runtime folder,
// reached through a descriptor of the folder when the path would not fit an
// address; in the user's own folder in /tmp when even that would not fit;
// a path too long for both is refused.
TEST_F(InterComFramingTest, SocketNames)
{
    // A runtime folder longer than the own folder's path.
    const std::string runtime = qs_test::MakeTempFolder("qs-ic-runtime-of-a-long-name");
    ASSERT_FALSE(runtime.empty());
    qs_test::TScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    const std::string own = ICOwnSocketFolder();
    EXPECT_EQ(own, "/tmp/.X-" + std::to_string(::getuid()) + "-InterCom");
    // A path and its closing zero byte fill at most the 108 bytes.
    const size_t fitsRuntime = 107 - runtime.size() - 1;
    const size_t fitsOwn = 107 - own.size() - 1;
    ASSERT_LT(fitsRuntime, kICLongestAliasedName);
    ASSERT_GT(fitsOwn, kICLongestAliasedName);
    struct TCase
    {
        size_t Length;
        std::string Folder;
        bool Aliased;
    };
    const TCase cases[] = {{1, runtime, false},
                           {fitsRuntime, runtime, false},
                           {fitsRuntime + 1, runtime, true},
                           {kICLongestAliasedName, runtime, true},
                           {kICLongestAliasedName + 1, own, false},
                           {fitsOwn, own, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Length);
        const std::string name(c.Length, 'n');
        TICSocketAddress address;
        ASSERT_TRUE(address.Make(Utf8ToStr(name)));
        EXPECT_EQ(address.Get()->sa_family, AF_UNIX);
        EXPECT_EQ(address.Size(), sizeof(sockaddr_un));
        EXPECT_EQ(address.Path(), c.Folder + "/" + name);
        EXPECT_EQ(ICSocketPath(Utf8ToStr(name)), c.Folder + "/" + name);
        const std::string reached = address.AddressPath();
        if (c.Aliased) {
            // "/proc/self/fd/<n>/" + the name, the descriptor's folder the
            // runtime folder.
            ASSERT_EQ(reached.rfind("/proc/self/fd/", 0), 0u) << reached;
            ASSERT_GT(reached.size(), name.size() + 1);
            EXPECT_EQ(reached.substr(reached.size() - name.size() - 1), "/" + name);
            EXPECT_EQ(std::filesystem::read_symlink(reached.substr(0, reached.size() - name.size() - 1)),
                      std::filesystem::path(runtime));
        } else {
            EXPECT_EQ(reached, c.Folder + "/" + name);
        }
        EXPECT_EQ(address.AddressPath()[sizeof(sockaddr_un::sun_path) - 1], '\0');
    }
    EXPECT_TRUE(log_->TextsAt(ltError).empty());

    TICSocketAddress address;
    EXPECT_FALSE(address.Make(Utf8ToStr(std::string(fitsOwn + 1, 'n'))));
    EXPECT_FALSE(address.Make(u""));
    EXPECT_EQ(log_->TextsAt(ltError), (std::vector<std::string>{"InterCom: The socket name is too long 109",
                                                                "InterCom: The socket name is empty"}));
    // The longest names of the runtime folder open a listener there.
    for (const size_t length : {fitsRuntime, kICLongestAliasedName}) {
        SCOPED_TRACE(length);
        TICListener listener;
        listener.Init();
        const std::string unique = StrToUtf8(qs_test::UniqueSocketName("long"));
        const std::string name = unique + std::string(length - unique.size(), 'x');
        ASSERT_TRUE(listener.Open(Utf8ToStr(name)));
        struct stat st;
        EXPECT_EQ(::lstat((runtime + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        listener.Close();
        listener.CloseWriter();
        EXPECT_NE(::lstat((runtime + "/" + name).c_str(), &st), 0);
    }
    std::filesystem::remove(runtime);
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
    // The holder's socket file is left alone: it still takes connections.
    TICSocketAddress address;
    ASSERT_TRUE(address.Make(name));
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(client, address.Get(), address.Size()), 0);
    ::close(client);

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

// The mode bits of a path (-1 when it is missing) and whether it is a
// socket file of this user.
int ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool IsOwnSocketFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// A listener's socket and lock are its user's: the socket is a file in the
// user's runtime folder (without one in the user's own 0700 folder in
// /tmp), nothing is bound in the abstract namespace, and the lock lies
// beside it (without a runtime folder in /tmp under the user's id). Both
// are gone once the listener closes.
TEST(InterComListenerTest, SocketFileAndLockAreTheUsers)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    const std::string uid = std::to_string(::geteuid());
    const std::string runtime = qs_test::MakeTempFolder("qs-ic-runtime");
    ASSERT_FALSE(runtime.empty());
    qs_test::TPrivateOwnSocketFolder shared;
    ASSERT_TRUE(shared.Made());
    const std::string own = ICOwnSocketFolder();
    struct TCase
    {
        const char* What;
        const char* Runtime;
        std::string SocketFolder;
        std::string LockFolder;
    };
    const TCase cases[] = {{"runtime folder", runtime.c_str(), runtime, runtime},
                           {"no runtime folder", nullptr, own, "/tmp"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        qs_test::TScopedEnv env("XDG_RUNTIME_DIR", c.Runtime);
        const std::string name = StrToUtf8(qs_test::UniqueSocketName("own"));
        const std::string path = c.SocketFolder + "/" + name;
        const std::string lock = c.LockFolder + "/.X-" + uid + "-IC_UNIX_SOCKET_" + name + "-lock";
        TICListener listener;
        listener.Init();
        ASSERT_TRUE(listener.Open(Utf8ToStr(name)));
        EXPECT_TRUE(IsOwnSocketFile(path));
        EXPECT_EQ(ModeOf(c.SocketFolder), 0700);
        EXPECT_TRUE(PathExists(lock));
        EXPECT_FALSE(PathExists("/tmp/.X-IC_UNIX_SOCKET_" + name + "-lock"));
        const std::string listed = ListedUnixSockets();
        EXPECT_NE(listed.find(" " + path + "\n"), std::string::npos);
        EXPECT_EQ(listed.find("@" + uid + "-" + name), std::string::npos);
        EXPECT_EQ(listed.find("@" + name), std::string::npos);
        listener.Close();
        listener.CloseWriter();
        EXPECT_FALSE(PathExists(path));
        EXPECT_FALSE(PathExists(lock));
    }
    std::filesystem::remove(runtime);
    EXPECT_TRUE(log->TextsAt(ltError).empty());
}

// Without a runtime folder the user's own folder in /tmp is used only when
// it is a folder of the user's that nobody else may enter: otherwise the
// listener says why and makes nothing, and a client never connects there.
TEST(InterComListenerTest, AnOwnFolderThatIsNotTheUsersAloneIsRefused)
{
    qs_test::TScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    qs_test::TPrivateOwnSocketFolder shared;
    ASSERT_TRUE(shared.Made());
    const std::string own = ICOwnSocketFolder();
    const std::string elsewhere = qs_test::MakeTempFolder("qs-ic-elsewhere");
    ASSERT_FALSE(elsewhere.empty());
    struct TCase
    {
        const char* What;
        std::function<bool()> Make;
        std::string Why;
        bool NeedsRoot;
    };
    const TCase cases[] = {
        {"another user's folder",
         [&] { return ::mkdir(own.c_str(), 0700) == 0 && ::chown(own.c_str(), 65534, 65534) == 0; },
         own + " belongs to user 65534", true},
        {"a folder open to others",
         [&] { return ::mkdir(own.c_str(), 0700) == 0 && ::chmod(own.c_str(), 0755) == 0; },
         own + " is open to other users", false},
        {"a link to a folder of the user", [&] { return ::symlink(elsewhere.c_str(), own.c_str()) == 0; },
         own + " is not a folder", false},
        {"a file", [&] { return std::ofstream(own).good(); }, own + " is not a folder", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsRoot && ::geteuid() != 0)
            continue;
        TOwned<TCapturingLog> log = New<TCapturingLog>();
        ASSERT_TRUE(c.Make());
        const UnicodeString name = qs_test::UniqueSocketName("unsafe");
        TICListener listener;
        listener.Init();
        EXPECT_FALSE(listener.Open(name));
        EXPECT_EQ(log->TextsAt(ltError),
                  std::vector<std::string>{"InterCom: Socket folder unusable: " + c.Why});
        EXPECT_FALSE(PathExists(ICSocketPath(name)));
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

        TOwned<TICClient> client = New<TICClient>(name, TICAddress{0, 1, 0, 3, 0}, TICReceiveHandler());
        EXPECT_TRUE(qs_test::WaitUntil([&] {
            return qs_test::HasLine(log.get(), ltError, "InterComClient: Socket folder unusable: " + c.Why);
        }));
        EXPECT_FALSE(client->IsConnected());
        client.reset();
        std::error_code error;
        std::filesystem::remove(own, error);
    }
    std::filesystem::remove(elsewhere);
}

// What lies at the socket's path while the name's lock is free: a socket
// file that a copy left when it ended is removed and the name listened on;
// anything else stays and the name is refused with the reason.
TEST(InterComListenerTest, WhatLiesAtThePathWhileTheLockIsFree)
{
    // A socket bound and closed without removing its file, as a copy that
    // crashed leaves it.
    const auto leaveSocket = [](const UnicodeString& name, const std::string&) {
        TICSocketAddress address;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool made = address.Make(name) && ::bind(fd, address.Get(), address.Size()) == 0;
        ::close(fd);
        return made;
    };
    const auto leaveFile = [](const UnicodeString&, const std::string& path) {
        std::ofstream(path) << "not a socket";
        return PathExists(path);
    };
    const auto leaveFolder = [](const UnicodeString&, const std::string& path) {
        return ::mkdir(path.c_str(), 0700) == 0;
    };
    struct TCase
    {
        const char* What;
        std::function<bool(const UnicodeString&, const std::string&)> Leave;
        bool Opens;
        std::string Error; // after the name and ": " + the path
    };
    const TCase cases[] = {{"a socket left behind", leaveSocket, true, ""},
                           {"a regular file", leaveFile, false, " is not a socket"},
                           {"a folder", leaveFolder, false, " is not a socket"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TOwned<TCapturingLog> log = New<TCapturingLog>();
        log->SetDebug(true);
        const UnicodeString name = qs_test::UniqueSocketName("left");
        const std::string path = ICSocketPath(name);
        ASSERT_TRUE(c.Leave(name, path));
        TICListener listener;
        listener.Init();
        EXPECT_EQ(listener.Open(name), c.Opens);
        if (c.Opens) {
            EXPECT_TRUE(log->TextsAt(ltError).empty());
            EXPECT_EQ(log->TextsAt(ltDebug),
                      std::vector<std::string>{"InterCom: Removed the socket left at " + path});
            // Listening: a connection is taken.
            TICSocketAddress address;
            ASSERT_TRUE(address.Make(name));
            const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(::connect(client, address.Get(), address.Size()), 0);
            ::close(client);
        } else {
            EXPECT_EQ(log->TextsAt(ltError),
                      std::vector<std::string>{"InterCom: Socket name in use " + StrToUtf8(name) + ": " +
                                               path + c.Error});
            EXPECT_TRUE(PathExists(path));
            std::filesystem::remove(path);
        }
        listener.Close();
        listener.CloseWriter();
        EXPECT_FALSE(PathExists(path));
    }
}

// Without a runtime folder another user's file at the lock's name in /tmp
// is refused, with the reason, instead of guarding this user's name.
TEST(InterComListenerTest, AnotherUsersFileAtTheTmpLockIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    qs_test::TScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    qs_test::TPrivateOwnSocketFolder shared;
    ASSERT_TRUE(shared.Made());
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
