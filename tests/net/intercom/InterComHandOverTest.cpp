// The single-instance hand-over: a second copy (a child process running this
// test program) hands its command to the running copy's dispatch server.
#include "InterComTestDoubles.h"
#include "base/formats/XmlWriter.h"
#include "base/text/Utf.h"
#include "net/intercom/InterComSelfServiceScheme.h"
#include "net/intercom/InterComSockets.h"
#include "tests/base/ScopedEnv.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using qs_test::TCapturingLog;
using qs_test::TTestLauncherDispatchServer;
using qs_test::TTestSelfServiceClient;

namespace {

// The waits of the second copy (ms): for what comes, and for an
// acknowledgement that is meant never to come.
constexpr uint32_t kHandOverWait = 5000;
constexpr uint32_t kRefusedWait = 200;
// Exit codes of the second copy.
constexpr int kAcknowledged = 0;
constexpr int kNotConnected = 20;
constexpr int kNotQueued = 21;
constexpr int kNotAcknowledged = 22;
constexpr int kWrongAddress = 23;

const std::string kCommand = "orvelplay://play_now/1.2?a=\"x\"&b='y'&amp;c=<z>";

class InterComHandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        TTestLauncherDispatchServer::MainWindowReady = true;
        name_ = qs_test::UniqueSocketName("handover");
        server_ = New<TTestLauncherDispatchServer>(name_);
    }
    void TearDown() override
    {
        server_.reset();
        TTestLauncherDispatchServer::MainWindowReady = true;
        log_.reset();
    }
    // Starts a second copy that hands over command and waits ackWait ms for
    // the acknowledgement.
    pid_t SpawnSecondCopy(const std::string& command, uint32_t ackWait = kHandOverWait)
    {
        std::vector<std::string> env = {"QS_IC_NAME=" + StrToUtf8(name_), "QS_IC_COMMAND=" + command,
                                        "QS_IC_ACK_WAIT=" + std::to_string(ackWait)};
        env.insert(env.end(), childEnv_.begin(), childEnv_.end());
        return qs_test::SpawnSelf({"net_tests", "--gtest_filter=InterComHandOverChild.DISABLED_SecondCopy",
                                   "--gtest_also_run_disabled_tests"},
                                  env);
    }
    // Pumps the server as the main loop does until every second copy has
    // ended; answers their exit codes.
    std::vector<int> WaitForSecondCopies(const std::vector<pid_t>& children)
    {
        std::vector<int> codes(children.size(), -1);
        std::vector<bool> ended(children.size(), false);
        qs_test::WaitUntil([&] {
            server_->ProcessMessages(30);
            for (size_t i = 0; i < children.size(); ++i) {
                int status = 0;
                if (ended[i] || children[i] <= 0 || ::waitpid(children[i], &status, WNOHANG) != children[i])
                    continue;
                ended[i] = true;
                codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            return std::find(ended.begin(), ended.end(), false) == ended.end();
        });
        return codes;
    }
    // Stops the server made for the test before the test moves the user's
    // socket folders (the runtime folder's variable, the own folder's base):
    // its thread chooses its socket file when it starts, reading both more
    // than once, and a change in between makes it refuse the folder.
    void StopTheFixturesServer() { server_.reset(); }
    // Runs one second copy; answers its exit code.
    int RunSecondCopy(uint32_t ackWait = kHandOverWait)
    {
        lastChild_ = SpawnSecondCopy(kCommand, ackWait);
        return WaitForSecondCopies({lastChild_})[0];
    }

    pid_t lastChild_ = 0;
    // More of the second copies' environment.
    std::vector<std::string> childEnv_;

    TOwned<TCapturingLog> log_;
    UnicodeString name_;
    TOwned<TTestLauncherDispatchServer> server_;
};

TEST_F(InterComHandOverTest, CommandReachesTheRunningCopyUnchanged)
{
    EXPECT_EQ(RunSecondCopy(), kAcknowledged);
    ASSERT_EQ(server_->Commands.size(), 1u);
    EXPECT_EQ(StrToUtf8(server_->Commands[0]), kCommand);
    // The first self-service client of that process, as role 7.
    EXPECT_EQ(server_->Senders[0], (TICAddress{lastChild_, 1, 0, kICRoleSelfService, 0}));
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_F(InterComHandOverTest, WhatXmlCannotCarryArrivesPercentCoded)
{
    // A byte that is not UTF-8 and the characters that XML 1.0 cannot carry
    // arrive as the %XX of their bytes (which the command's reading decodes
    // as it does the same command on the command line) instead of U+FFFD;
    // other text arrives unchanged.
    struct TCase
    {
        std::string Sent;
        std::string Received;
    };
    const TCase cases[] = {
        {"orvelplay://show/0.42?raw=\xFF&cut=\xC3", "orvelplay://show/0.42?raw=%FF&cut=%C3"},
        {"orvelplay://show/0.42?ctl=\x01\x1F&tab=\t&nl=\n&cr=\r",
         "orvelplay://show/0.42?ctl=%01%1F&tab=\t&nl=\n&cr=\r"},
        {"orvelplay://show/0.42?nc=\xEF\xBF\xBE\xEF\xBF\xBF", "orvelplay://show/0.42?nc=%EF%BF%BE%EF%BF%BF"},
        {"orvelplay://show/0.42?ok=\xC3\xA9\xF0\x9F\x98\x80%41+ ~",
         "orvelplay://show/0.42?ok=\xC3\xA9\xF0\x9F\x98\x80%41+ ~"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sent);
        server_->Commands.clear();
        EXPECT_EQ(WaitForSecondCopies({SpawnSecondCopy(c.Sent)}), std::vector<int>{kAcknowledged});
        ASSERT_EQ(server_->Commands.size(), 1u);
        EXPECT_EQ(StrToUtf8(server_->Commands[0]), c.Received);
    }
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_F(InterComHandOverTest, CopiesHandingOverAtOnceAreEachAcknowledgedOnce)
{
    const std::vector<std::string> commands = {kCommand + "&copy=1", kCommand + "&copy=2"};
    std::vector<pid_t> children;
    for (const std::string& command : commands)
        children.push_back(SpawnSecondCopy(command));
    EXPECT_EQ(WaitForSecondCopies(children), (std::vector<int>{kAcknowledged, kAcknowledged}));
    std::vector<std::string> received;
    for (const UnicodeString& command : server_->Commands)
        received.push_back(StrToUtf8(command));
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, commands);
}

// A socket listening at the bare name, as every copy's server did before
// the user's id opened its address; -1 when it cannot be made.
int ListenAtBareName(const std::string& name)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                    ::listen(fd, 4) != 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The machine-wide lock file of the name in /tmp, locked as a running copy
// of another user (or of a second user of one install) held it; -1 when it
// cannot be made.
int HoldMachineWideLock(const std::string& name)
{
    const std::string path = "/tmp/.X-IC_UNIX_SOCKET_" + name + "-lock";
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// What others hold under the bare name of the user's copies leaves their
// hand-over working: the copies meet at an address and a lock of their own.
TEST_F(InterComHandOverTest, WhatOthersHoldUnderTheBareNameLeavesTheHandOverWorking)
{
    struct TCase
    {
        const char* What;
        int (*Take)(const std::string& name);
    };
    const TCase cases[] = {{"a socket at the bare name", ListenAtBareName},
                           {"a held machine-wide lock file", HoldMachineWideLock}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        server_.reset();
        name_ = qs_test::UniqueSocketName("taken");
        const std::string bare = StrToUtf8(name_);
        const int taken = c.Take(bare);
        ASSERT_GE(taken, 0);
        server_ = New<TTestLauncherDispatchServer>(name_);
        EXPECT_EQ(RunSecondCopy(), kAcknowledged);
        EXPECT_EQ(server_->Commands.size(), 1u);
        server_.reset();
        ::close(taken);
        ::unlink(("/tmp/.X-IC_UNIX_SOCKET_" + bare + "-lock").c_str());
    }
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

// What a process of another user (nobody) managed; sent through a pipe.
constexpr char kHeldOldAddress = 'A';
constexpr char kBoundAtThePath = 'B';
constexpr char kConnectedAtThePath = 'C';
constexpr char kShutOut = 'S';

// A process of another user: binds the abstract address where the copies
// of the user listened before ("<uid>-" + the name), answers kHeldOldAddress
// through `answer`, and once `go` brings a byte tries to bind and to connect
// at the name's socket file and answers what it reached (kShutOut when
// nothing). Holds the old address until the writing end of `go` is closed.
pid_t OtherUserAtTheAddresses(const UnicodeString& name, const int (&go)[2], const int (&answer)[2])
{
    const std::string old = std::to_string(::geteuid()) + "-" + StrToUtf8(name);
    sockaddr_un abstract{};
    abstract.sun_family = AF_UNIX;
    std::memcpy(abstract.sun_path + 1, old.data(), old.size());
    TICSocketAddress path;
    if (!path.Make(name))
        return -1;
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // Only system calls from here on.
    ::close(go[1]);
    ::close(answer[0]);
    constexpr uid_t kNobody = 65534;
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(10);
    const int held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(held, reinterpret_cast<const sockaddr*>(&abstract), sizeof(abstract)) != 0 ||
        ::listen(held, 4) != 0)
        ::_exit(11);
    char byte = kHeldOldAddress;
    if (::write(answer[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
        ::_exit(12);
    const int squat = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    byte = ::bind(squat, path.Get(), path.Size()) == 0     ? kBoundAtThePath
           : ::connect(peer, path.Get(), path.Size()) == 0 ? kConnectedAtThePath
                                                           : kShutOut;
    if (::write(answer[1], &byte, 1) != 1)
        ::_exit(13);
    while (::read(go[0], &byte, 1) > 0) {
    }
    ::_exit(0);
}

// A process of another user holding the address where the copies listened
// before, and trying the socket file of the name, takes nothing of the
// hand-over: the running copy listens and the second copy's command reaches
// it, with a runtime folder and without one (the user's own folder in /tmp).
TEST_F(InterComHandOverTest, AnotherUserTakesNothingOfTheHandOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a process of another user needs root";
    StopTheFixturesServer();
    qs_test::TPrivateOwnSocketFolder shared;
    ASSERT_TRUE(shared.Made());
    childEnv_ = {shared.Env()};
    struct TCase
    {
        const char* What;
        const char* Runtime;
    };
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const TCase cases[] = {{"runtime folder", runtime.c_str()}, {"no runtime folder", nullptr}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        server_.reset();
        qs_test::TScopedEnv env("XDG_RUNTIME_DIR", c.Runtime);
        name_ = qs_test::UniqueSocketName("other-user");
        int go[2];
        int answer[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
        const pid_t other = OtherUserAtTheAddresses(name_, go, answer);
        ASSERT_GT(other, 0);
        char byte = 0;
        ASSERT_EQ(::read(answer[0], &byte, 1), 1);
        EXPECT_EQ(byte, kHeldOldAddress);

        server_ = New<TTestLauncherDispatchServer>(name_);
        const std::string path = ICSocketPath(name_);
        ASSERT_TRUE(qs_test::WaitUntil([&] { return ::access(path.c_str(), F_OK) == 0; }));
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        ASSERT_EQ(::read(answer[0], &byte, 1), 1);
        EXPECT_EQ(byte, kShutOut);

        server_->Commands.clear();
        EXPECT_EQ(RunSecondCopy(), kAcknowledged);
        EXPECT_EQ(server_->Commands.size(), 1u);
        for (int fd : {go[0], go[1], answer[0], answer[1]})
            ::close(fd);
        EXPECT_EQ(qs_test::WaitExitStatus(other), 0);
    }
    server_.reset();
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

// A runtime folder too deep for a socket address beside the name still
// holds the running copy's socket (reached through a descriptor of the
// folder), nothing lands in the user's own folder in /tmp, and a second
// copy of the same runtime folder hands its command over; the socket goes
// with the server.
TEST_F(InterComHandOverTest, DeepRuntimeFolderHoldsTheSocket)
{
    StopTheFixturesServer();
    qs_test::TPrivateOwnSocketFolder shared;
    ASSERT_TRUE(shared.Made());
    const std::string base = qs_test::MakeTempFolder("qs-ic-deep");
    ASSERT_FALSE(base.empty());
    std::string runtime = base;
    while (runtime.size() <= 110) {
        runtime += "/a-folder-of-the-runtime-path";
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    }
    qs_test::TScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    childEnv_ = {shared.Env(), "XDG_RUNTIME_DIR=" + runtime};
    name_ = qs_test::UniqueSocketName("deep");
    const std::string name = StrToUtf8(name_);
    ASSERT_GT(runtime.size() + 1 + name.size() + 1, sizeof(sockaddr_un::sun_path));
    server_ = New<TTestLauncherDispatchServer>(name_);
    const std::string path = runtime + "/" + name;
    EXPECT_EQ(ICSocketPath(name_), path);
    struct stat st;
    ASSERT_TRUE(qs_test::WaitUntil([&] { return ::lstat(path.c_str(), &st) == 0; }));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_NE(::access((ICOwnSocketFolder() + "/" + name).c_str(), F_OK), 0);

    EXPECT_EQ(RunSecondCopy(), kAcknowledged);
    ASSERT_EQ(server_->Commands.size(), 1u);
    EXPECT_EQ(StrToUtf8(server_->Commands[0]), kCommand);
    server_.reset();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(log_->TextsAt(ltError), std::vector<std::string>{});
    std::filesystem::remove_all(base);
}

TEST_F(InterComHandOverTest, CopyStillStartingDropsTheCommand)
{
    TTestLauncherDispatchServer::MainWindowReady = false;
    EXPECT_EQ(RunSecondCopy(kRefusedWait), kNotAcknowledged);
    EXPECT_TRUE(server_->Commands.empty());
    EXPECT_EQ(log_->TextsAt(ltError), std::vector<std::string>{"Drop SelfServiceProtocolCommand"});
}

TEST_F(InterComHandOverTest, AcknowledgementBeforeTheWaitIsSeen)
{
    TOwned<TTestSelfServiceClient> client = New<TTestSelfServiceClient>(name_);
    ASSERT_TRUE(client->WaitConnected(kHandOverWait));
    ASSERT_TRUE(client->SendCommand(u"orvelplay://show"));
    // Nothing has answered yet: the server is pumped by this thread only.
    EXPECT_FALSE(client->Acknowledged());
    ASSERT_TRUE(qs_test::WaitUntil([&] {
        server_->ProcessMessages(0);
        return client->Acknowledged();
    }));
    EXPECT_TRUE(client->WaitAcknowledge(kHandOverWait));
    // The next command clears the flag of the earlier one.
    ASSERT_TRUE(client->SendCommand(u"orvelplay://again"));
    EXPECT_FALSE(client->Acknowledged());
}

TEST_F(InterComHandOverTest, ClientsOfOneProcessCountUpAsRoleSeven)
{
    TOwned<TTestSelfServiceClient> a = New<TTestSelfServiceClient>(name_);
    TOwned<TTestSelfServiceClient> b = New<TTestSelfServiceClient>(name_);
    EXPECT_EQ(b->OwnAddress().Field2, a->OwnAddress().Field2 + 1);
    for (const TICAddress& address : {a->OwnAddress(), b->OwnAddress()}) {
        EXPECT_EQ(address.Role(), kICRoleSelfService);
        EXPECT_EQ(address.Field1, getpid());
        EXPECT_EQ(address.Field3 | address.Field5, 0);
    }
}

TEST_F(InterComHandOverTest, NoRunningCopy)
{
    TOwned<TTestSelfServiceClient> client = New<TTestSelfServiceClient>(qs_test::UniqueSocketName("nobody"));
    EXPECT_FALSE(client->WaitConnected(50));
    EXPECT_FALSE(client->SendCommand(u"orvelplay://lost"));
    EXPECT_FALSE(client->WaitAcknowledge(kRefusedWait));
}

TEST(InterComSchemeTest, MessagesOnTheWire)
{
    TOwned<TXML_SelfServiceProtocolCommand> command = TXML_SelfServiceProtocolCommand::CreateRoot();
    EXPECT_EQ(command->GetText()->Value, u"");
    EXPECT_EQ(command->Attributes.Count(), 1);
    command->GetText()->SetValue(u"a&b\"c");
    EXPECT_EQ(command->Attributes.Count(), 1);
    EXPECT_EQ(NOMToXMLString(command.get(), XMLF_BOM),
              "\xEF\xBB\xBF<SelfServiceProtocolCommand Text=\"a&amp;b&quot;c\"/>");
    EXPECT_EQ(NOMToXMLString(TXML_SelfServiceAcknowledge::CreateRoot().get(), XMLF_BOM),
              "\xEF\xBB\xBF<SelfServiceAcknowledge/>");
    const TNOMNodeClassMap* roots = SelfServiceSchemeRoots();
    EXPECT_LT(CompareNOMNames(roots[0].Name, roots[1].Name), 0);
}

// The second copy: hands the command over as the launcher does and answers
// how it went through its exit code.
TEST(InterComHandOverChild, DISABLED_SecondCopy)
{
    const char* name = std::getenv("QS_IC_NAME");
    const char* command = std::getenv("QS_IC_COMMAND");
    const char* ackWait = std::getenv("QS_IC_ACK_WAIT");
    if (!name || !command || !ackWait)
        GTEST_SKIP();
    if (const char* base = std::getenv(qs_test::kOwnSocketBaseVariable))
        ICSetOwnSocketFolderBase(base);
    int code = kAcknowledged;
    {
        TOwned<TTestSelfServiceClient> client = New<TTestSelfServiceClient>(Utf8ToStr(name));
        if (client->OwnAddress() != TICAddress{getpid(), 1, 0, kICRoleSelfService, 0})
            code = kWrongAddress;
        else if (!client->WaitConnected(kHandOverWait))
            code = kNotConnected;
        else if (!client->SendCommand(Utf8ToStr(command)))
            code = kNotQueued;
        else if (!client->WaitAcknowledge(static_cast<uint32_t>(std::strtoul(ackWait, nullptr, 10))))
            code = kNotAcknowledged;
    }
    std::exit(code);
}

} // namespace
