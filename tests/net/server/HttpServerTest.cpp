/*
 * Drives the HTTP server from both ends: THeadFeed pushes bytes into a THttpServerChild to examine
 * how request heads and bodies are split into tasks, while TRawClient talks to a listening server
 * over a socket and reads its answers. TEchoServer hands each request to a TEchoTask, whose path
 * picks the behaviour a test needs: echo, empty answer, exception, hold or blocked thread. Worker
 * threads run the tasks, so the tests share state with them through an atomic counter and two
 * events, and poll for connection counts. Tests call StartServer before using server_; the log is
 * made first and freed last.
 */
#include "net/server/HttpServer.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "base/threads/Threads.h"
#include "net/server/HttpServerChild.h"
#include "net/server/SocketUtil.h"
#include "tests/base/TestSupport.h"
#include "tests/net/RawClient.h"
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using qs_test::TCapturingLog;
using qs_test::TRawClient;

namespace {

// Raised and lowered by the constructor and destructor of TEchoTask, which run on server threads
// while a test reads it, hence atomic. It spans the whole process, so a test compares against a
// value taken at its start.
std::atomic<int> TasksAlive{0};
// "/stuck" sets the first and then waits on the second (a cancellation
// point), which nothing sets: its worker cannot end.
TEvent* StuckEntered = nullptr;
// Neither pointer owns its event: the test that sets them keeps the events alive until its server
// is gone.
TEvent* StuckRelease = nullptr;

// Answers "<method> <path> <version> body=<body>" once the body is complete;
// "/empty" answers with no body, "/raise" raises, CONNECT echoes the raw
// bytes once five have arrived.
class TEchoTask : public THttpServerTask
{
    QS_CLASS(TEchoTask, THttpServerTask)

    TEchoTask(const RawByteString& method, const RawByteString& path, const RawByteString& version)
        : THttpServerTask(method, path, version)
    {
        ++TasksAlive;
    }
    ~TEchoTask() override { --TasksAlive; }

    // Notes the call for HeadCases and leaves the verdict on the headers to the base class.
    bool HeadersDone() override
    {
        HeadersDoneCalled = true;
        return THttpServerTask::HeadersDone();
    }

    // Returns 0 while there is nothing to answer yet and 2 once the answer is given. It can be
    // called again as more of the body arrives, so it starts over from the request stream each
    // time and keeps no partial body itself.
    int32_t Process() override
    {
        // Without this a further call would write a second answer for the same request.
        if (answered_)
            return 2;
        if (Path == "/raise")
            throw Exception("Task failure");
        // Never answers, so the task and its connection stay alive until the server or the client
        // ends them.
        if (Path == "/hold")
            return 0;
        if (Path == "/stuck") {
            // Tells the test that the worker is now inside the task; the test must not stop the
            // server before that.
            StuckEntered->SetEvent();
            StuckRelease->WaitFor(30000);
            return 0;
        }
        RawByteString body;
        ReadStreamToRawString(body, RequestStream.get());
        // Raw mode has no declared length to wait for, so five bytes serve as the sign that enough
        // has come.
        if (BodyMode == bmRaw && body.size() < 5)
            return 0;
        // With Content-Length 2 and one byte received, 1 < 2 waits for the next call.
        if (BodyMode == bmContent && static_cast<int64_t>(body.size()) < ContentLength)
            return 0;
        if (Path != "/empty") {
            RawByteString text = Method + " " + Path + " " + Version + " body=" + body;
            ResponseStream->Write(text.data(), static_cast<int32_t>(text.size()));
            // Writing leaves the position at the end of the text; reading the answer has to start
            // at its first byte.
            ResponseStream->Seek(0, soFromBeginning);
        }
        Respond("OK", 200, {}, true);
        answered_ = true;
        return 2;
    }

    bool HeadersDoneCalled = false;

private:
    bool answered_ = false;
};

class TEchoServer : public THttpServer
{
    QS_CLASS(TEchoServer, THttpServer)
    using THttpServer::THttpServer;
    // Replaces the task class for the whole server, which is what makes the cast to TEchoTask in
    // HeadCases valid.
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override
    {
        return New<TEchoTask>(method, path, version);
    }
};

class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log exists before any server so that messages from its start are captured too. Debug
        // is switched on because refused heads and failed listens are counted at that level.
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
    }
    void TearDown() override
    {
        // The server goes first: its threads may still write to the log while they are being
        // stopped.
        server_.reset();
        log_.reset();
    }
    void StartServer(int32_t workers)
    {
        // Port 0 lets the system pick a free port, so parallel test runs do not collide; Port()
        // then tells the clients where to connect.
        server_ = New<TEchoServer>(workers, 0, true, 0);
        ASSERT_TRUE(server_->WaitForListening());
        ASSERT_NE(server_->Port(), 0);
    }
    // Waits, bounded, until the worker counts are as expected.
    bool WaitForCounts(std::vector<int32_t> expected)
    {
        // Connections are handed to the workers on other threads, so the counts are polled. The
        // whole vector is compared, which checks the number of workers as well: {1, 0} does not
        // match a server with one worker.
        return qs_test::WaitUntil([&] {
            std::vector<int32_t> counts;
            for (int32_t w = 0; w < server_->WorkerCount(); ++w)
                counts.push_back(server_->WorkerConnectionCount(w));
            return counts == expected;
        });
    }

    TOwned<TCapturingLog> log_;
    TOwned<TEchoServer> server_;
};

// A connection fed directly, without a socket.
class THeadFeed
{
public:
    // The socket is -1, so the child has nothing to receive from and sees just what Feed passes
    // in. The server must outlive this object, since the child is given a pointer to it.
    explicit THeadFeed(THttpServer* server) : child_(New<THttpServerChild>(-1, server, read_, 16, 16)) {}
    void Feed(const std::string& bytes)
    {
        // Bypasses the 16 byte buffer, so a block may be of any size, empty included. Callers pass
        // temporaries: whatever the child needs later it must have copied by the time this
        // returns.
        child_->HandleInputReceive(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int32_t>(bytes.size()));
    }
    THttpServerChild* operator->() const { return child_.get(); }

private:
    // Declared before child_, so it is destroyed after the child that was given its address.
    uint8_t read_[16];
    TOwned<THttpServerChild> child_;
};

// The head is 36 bytes: 17 for the request line, 17 for the Host line and 2 for the blank line.
// The first 35 must not produce a task, and the last one must.
TEST_F(HttpServerTest, HeadArrivingByteByByteIsParsedOnItsLastLineFeed)
{
    StartServer(1);
    THeadFeed feed(server_.get());
    std::string head = "GET /a HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // The bound i + 1 < size leaves out the final line feed, which is fed separately below.
    for (size_t i = 0; i + 1 < head.size(); ++i) {
        feed.Feed(head.substr(i, 1));
        ASSERT_EQ(feed->TaskCount(), 0) << "after byte " << i;
    }
    feed.Feed("\n");
    ASSERT_EQ(feed->TaskCount(), 1);
    EXPECT_EQ(feed->Task(0)->Path, "/a");
    EXPECT_EQ(feed->Task(0)->Version, "HTTP/1.1");
    EXPECT_FALSE(feed->Closed());
}

// One head per case, on a fresh connection. An accepted head gives one task and leaves the
// connection open; a refused one gives no task and closes it.
TEST_F(HttpServerTest, HeadCases)
{
    StartServer(1);
    struct TCase
    {
        const char* Head;
        bool Accepted;
        int64_t ContentLength;
        // 0 while the next bytes are taken as another head, 1 when they belong to the task just
        // made. A body of 5 bytes gives 1, a declared length of 0 stays at 0, and CONNECT gives 1
        // although its content length is 0.
        int32_t InputMode;
    };
    // clang-format off
    const TCase cases[] = {
        {"GET / HTTP/1.1\r\n\r\n",                                 true,  0, 0},
        {"GET /\r\n\r\n",                                          false, 0, 0},
        {"GET / \r\n\r\n",                                         false, 0, 0},
        {"POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\n",           true,  5, 1},
        {"POST / HTTP/1.1\r\nCoNtEnT-LeNgTh: 7\r\n\r\n",           true,  7, 1},
        {"POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n",         false, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",          false, 0, 0},
        {"POST / HTTP/1.1\r\nContent-Length:5\r\n\r\n",            true,  0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",           true,  0, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 20971521\r\n\r\n",    false, 0, 0},
        {"CONNECT host:1 HTTP/1.1\r\n\r\n",                        true,  0, 1},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Head);
        THeadFeed feed(server_.get());
        feed.Feed(c.Head);
        EXPECT_EQ(feed->Closed(), !c.Accepted);
        // Fatal on a mismatch, because Task(0) below needs a task to be there.
        ASSERT_EQ(feed->TaskCount(), c.Accepted ? 1 : 0);
        if (!c.Accepted)
            continue;
        auto* task = static_cast<TEchoTask*>(feed->Task(0));
        EXPECT_TRUE(task->HeadersDoneCalled);
        EXPECT_EQ(task->ContentLength, c.ContentLength);
        EXPECT_EQ(feed->InputMode(), c.InputMode);
    }
    // Each of the five refused heads in the table logs exactly one such line, and the accepted
    // ones log none.
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "HttpServer: Unable to parse input"), 5);
}

// Three requests in a single block. The zero length of the first must not swallow the head behind
// it, and the second must take exactly its three bytes, since "GET /c" follows "xyz" without a
// gap.
TEST_F(HttpServerTest, BodyIsRoutedAndZeroLengthKeepsHeadMode)
{
    StartServer(1);
    THeadFeed feed(server_.get());
    feed.Feed(
        "POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyzGET /c "
        "HTTP/1.1\r\n\r\n");
    // Feeding just queues the tasks, and finished ones are not removed, so all three can be
    // inspected here.
    ASSERT_EQ(feed->TaskCount(), 3);
    EXPECT_EQ(feed->Task(0)->RequestStream->GetSize(), 0);
    RawByteString body;
    ReadStreamToRawString(body, feed->Task(1)->RequestStream.get());
    EXPECT_EQ(body, "xyz");
    EXPECT_EQ(feed->Task(2)->Path, "/c");
}

// Two pipelined heads cut into two blocks at every place, the cut inside a
// line end and inside the blank line included: both are found, whole.
TEST_F(HttpServerTest, HeadsCutAnywhereAreFoundWhole)
{
    StartServer(1);
    const std::string text = "GET /a HTTP/1.1\r\nX: 1\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
    // The text is 44 bytes long, which gives 45 cuts. Both ends are included: cut 0 feeds an empty
    // block first and cut 44 feeds one last, and neither may disturb the parser.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        THeadFeed feed(server_.get());
        feed.Feed(text.substr(0, cut));
        feed.Feed(text.substr(cut));
        ASSERT_EQ(feed->TaskCount(), 2) << "cut at " << cut;
        EXPECT_EQ(feed->Task(0)->Path, "/a") << "cut at " << cut;
        EXPECT_EQ(feed->Task(1)->Path, "/b") << "cut at " << cut;
        EXPECT_FALSE(feed->Closed()) << "cut at " << cut;
    }
}

TEST_F(HttpServerTest, HeadOverTheCapClosesTheConnection)
{
    StartServer(1);
    THeadFeed feed(server_.get());
    // The 19 bytes before the filler put the head that far over the cap. No blank line ever comes,
    // so it is the size alone that closes the connection.
    feed.Feed("GET / HTTP/1.1\r\nX: " + std::string(THttpServerChild::kMaxHeadSize, 'a'));
    EXPECT_TRUE(feed->Closed());
    EXPECT_EQ(feed->TaskCount(), 0);
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder)
{
    StartServer(1);
    TRawClient client(server_->Port());
    ASSERT_TRUE(client.Connected());
    // The second head starts right after the body "ab", so the server must stop reading the body
    // at the declared 2 bytes.
    client.Send("POST /first HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET /second HTTP/1.0\r\n\r\n");
    // ReadUntil returns the text up to and including its mark, so the second call starts where the
    // first answer ends.
    std::string first = client.ReadUntil("body=ab");
    std::string second = client.ReadUntil("body=");
    // rfind with position 0 can match at the very start or not at all, which makes it a "starts
    // with" test.
    EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
    // The echoed text "POST /first HTTP/1.1 body=ab" is 4 + 1 + 6 + 1 + 8 + 1 + 7 = 28 bytes.
    EXPECT_NE(first.find("Content-Length: 28\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("POST /first HTTP/1.1 body=ab"), std::string::npos);
    EXPECT_EQ(second.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << second;
    EXPECT_NE(second.find("GET /second HTTP/1.0 body="), std::string::npos);
    EXPECT_NE(first.find("Connection: keep-alive\r\nDate: "), std::string::npos);
    EXPECT_NE(first.find("\r\nServer: SimpleHttp\r\n"), std::string::npos);
}

// A kept-alive answer without a body says so: an HTTP/1.1 client would
// otherwise wait for the close to learn where the body ends.
TEST_F(HttpServerTest, EmptyBodyEndsAtOnceOnAKeptConnection)
{
    StartServer(1);
    TRawClient client(server_->Port());
    client.Send("GET /empty HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n");
    std::string head = client.ReadUntil("\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Length: 0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Connection: keep-alive"), std::string::npos) << head;
    // The next answer follows on the same connection, right after that head.
    std::string next = client.ReadUntil("body=");
    EXPECT_EQ(next.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next;
}

// A request that ends its connection ("Connection: close", or HTTP/1.0
// without keep-alive) is answered with "Connection: close", and the stream
// ends right after the answer (the idle time-out is a minute, longer than
// the client waits); a request behind it gets no answer. Others keep the
// connection for the next request.
TEST_F(HttpServerTest, ARequestToCloseEndsTheConnectionRightAfterItsAnswer)
{
    StartServer(1);
    struct TCase
    {
        const char* Request;
        bool Closes;
    };
    // The option is found inside a comma separated list and in any letter case, as "TE, Close"
    // shows. The POST shows that its body is still taken in and echoed before the close.
    const TCase cases[] = {
        {"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", true},
        {"GET /a HTTP/1.1\r\nConnection: TE, Close\r\n\r\n", true},
        {"GET /a HTTP/1.0\r\n\r\n", true},
        {"POST /a HTTP/1.0\r\nContent-Length: 2\r\n\r\nab", true},
        {"GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false},
        {"GET /a HTTP/1.1\r\n\r\n", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Request);
        TRawClient client(server_->Port());
        // The second request goes out in the same piece, so the server has it at hand when it
        // decides whether to go on.
        client.Send(std::string(c.Request) + "GET /behind HTTP/1.1\r\n\r\n");
        const std::string head = client.ReadUntil("\r\n\r\n");
        EXPECT_NE(head.find(c.Closes ? "\r\nConnection: close\r\n" : "\r\nConnection: keep-alive\r\n"),
                  std::string::npos)
            << head;
        if (c.Closes) {
            // The head has been read already; what remains is the body up to the end of the
            // stream, so any answer to "/behind" would show up here.
            const std::string rest = client.ReadToClose();
            EXPECT_NE(rest.find(" /a HTTP/1."), std::string::npos) << rest;
            EXPECT_EQ(rest.find("/behind"), std::string::npos) << rest;
            EXPECT_TRUE(client.PeerClosed());
        } else {
            EXPECT_NE(client.ReadUntil("body=").find(" /a HTTP/1."), std::string::npos);
            EXPECT_NE(client.ReadUntil("GET /behind HTTP/1.1 body=").find("HTTP/1.1 200 OK"),
                      std::string::npos);
        }
    }
}

TEST_F(HttpServerTest, ConnectSwitchesToRawMode)
{
    StartServer(1);
    TRawClient client(server_->Port());
    // The raw bytes look like a head but belong to the task.
    client.Send("CONNECT host:443 HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    std::string answer = client.ReadUntil("\r\n\r\n");
    // The 18 raw bytes exceed the five the task waits for. Had they been parsed as a head, the
    // echo would end at "body=" and this text would not come.
    answer += client.ReadUntil("body=GET / HTTP/1.1\r\n\r\n");
    EXPECT_NE(answer.find("CONNECT host:443 HTTP/1.1 body=GET / HTTP/1.1\r\n\r\n"), std::string::npos)
        << answer;
}

// The head without a version that HeadCases refuses, here over a real socket, where the client
// must see the stream end.
TEST_F(HttpServerTest, RefusedHeadClosesWithoutAnswer)
{
    StartServer(1);
    TRawClient client(server_->Port());
    client.Send("GET /\r\n\r\n");
    EXPECT_TRUE(client.PeerClosed());
}

TEST_F(HttpServerTest, RaisingTaskClosesOnlyItsConnection)
{
    StartServer(1);
    TRawClient calm(server_->Port());
    calm.Send("GET /hold HTTP/1.1\r\n\r\n");
    // Makes sure the quiet connection is already with the only worker, so that the exception is
    // raised on the thread that serves it.
    ASSERT_TRUE(WaitForCounts({1}));
    TRawClient failing(server_->Port());
    failing.Send("GET /raise HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(failing.PeerClosed());
    EXPECT_EQ(log_->CountStartingWith(ltException, "HttpServer: Task failure"), 1);
    // The worker still serves its other connection and new ones.
    TRawClient next(server_->Port());
    next.Send("GET /after HTTP/1.1\r\n\r\n");
    EXPECT_NE(next.ReadUntil("body=").find("GET /after"), std::string::npos);
    // The two are the held connection and the one that asked for "/after", which HTTP/1.1 keeps
    // open; the failed one is no longer counted.
    EXPECT_TRUE(WaitForCounts({2}));
}

// The first connection meets counts {0, 0} and goes to worker 0, the second goes to the less
// loaded worker 1, and at {1, 1} the tie falls to worker 0 again. Waiting after each connect
// matters: the next choice depends on counts that have settled.
TEST_F(HttpServerTest, EqualWorkersGiveTheNewConnectionToTheFirst)
{
    StartServer(2);
    TRawClient a(server_->Port());
    ASSERT_TRUE(WaitForCounts({1, 0}));
    TRawClient b(server_->Port());
    ASSERT_TRUE(WaitForCounts({1, 1}));
    TRawClient c(server_->Port());
    EXPECT_TRUE(WaitForCounts({2, 1}));
}

TEST_F(HttpServerTest, BusyPortIsTriedAgainThenGivenUp)
{
    int holder = -1;
    ASSERT_TRUE(CreateServerSocket(holder, false));
    ASSERT_TRUE(BindAndListen(0, holder));
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    // The port was chosen by the system, so its number has to be asked for; it comes back in
    // network byte order.
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
    uint16_t port = ntohs(address.sin_port);

    // Built directly instead of through StartServer, which asserts that listening succeeds. The 5
    // is the number of further tries after the first.
    TOwned<TEchoServer> server = New<TEchoServer>(1, port, true, 5);
    EXPECT_FALSE(server->WaitForListening());
    EXPECT_FALSE(server->Started());
    // One first try and five repeats make six lines.
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "HttpServer: Unable to listen " + std::to_string(port)), 6);
    server.reset();
    CloseSocketHandle(holder);
}

TEST_F(HttpServerTest, DestroyStopsListenerWorkersAndFreesConnections)
{
    // Both totals belong to the process and may be non-zero from earlier tests, so the differences
    // are what counts.
    int leaked = TBaseThread::LeakedThreadCount();
    int alive = TasksAlive.load();
    StartServer(2);
    {
        TRawClient a(server_->Port());
        TRawClient b(server_->Port());
        a.Send("GET /hold HTTP/1.1\r\n\r\n");
        b.Send("GET /hold HTTP/1.1\r\n\r\n");
        // Both tasks must exist before the server goes, or the check after the reset would prove
        // nothing. The result is ignored because the ASSERT below reports the actual number.
        qs_test::WaitUntil([&] { return TasksAlive.load() >= alive + 2; });
        ASSERT_EQ(TasksAlive.load(), alive + 2);
        server_.reset();
        // Read without waiting: by the time the destructor returns, the workers have ended and
        // their tasks are freed.
        EXPECT_EQ(TasksAlive.load(), alive);
        EXPECT_TRUE(a.PeerClosed());
    }
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), leaked);
}

// Run in a process of its own: a kill that the process does not survive
// ends it there.
TEST_F(HttpServerTest, WorkerOutlastingItsStopIsKilledAndTheProcessGoesOn)
{
    // In this style the child process starts the test program anew and runs just this test, rather
    // than continuing from a fork of a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child process alone. Its verdict reaches the parent as the exit code and its
    // explanations through stderr.
    const auto check = [&] {
        const auto failed = [](const char* what) {
            fprintf(stderr, "failed: %s\n", what);
            return false;
        };
        // Made before the server and so destroyed after it; the stuck worker is waiting on one of
        // them until it is killed.
        TOwned<TEvent> entered = New<TEvent>();
        TOwned<TEvent> release = New<TEvent>();
        StuckEntered = entered.get();
        StuckRelease = release.get();
        const int leaked = TBaseThread::LeakedThreadCount();
        THttpServerLimits limits;
        // Short, so that the stop gives up quickly; the same 100 appears in the expected log line.
        limits.StopTimeoutMs = 100;
        TOwned<TEchoServer> server = New<TEchoServer>(2, 0, true, 0, limits);
        if (!server->WaitForListening())
            return failed("listening");
        TRawClient stuck(server->Port());
        stuck.Send("GET /stuck HTTP/1.1\r\n\r\n");
        TRawClient calm(server->Port());
        calm.Send("GET /hold HTTP/1.1\r\n\r\n");
        // Until the task has entered its wait, the worker could still end normally and nothing
        // would have to be killed.
        if (entered->WaitFor(30000) != wrSignaled)
            return failed("the task runs");
        server.reset();
        bool ok = true;
        // Compares the complete list of errors, so a second killed worker, or any other error,
        // fails as well.
        if (log_->TextsAt(ltError) !=
            std::vector<std::string>{"THttpServerWorker: Thread killed: it did not end within 100 ms"}) {
            for (const std::string& line : log_->TextsAt(ltError))
                fprintf(stderr, "error line: %s\n", line.c_str());
            ok = failed("only the stuck worker is killed, and named");
        }
        if (TBaseThread::LeakedThreadCount() != leaked)
            ok = failed("every thread object is freed");
        // The killed thread can no longer close its own connection, so this shows that the stop
        // does it in its place.
        if (!stuck.PeerClosed() || !calm.PeerClosed())
            ok = failed("both connections are closed");
        return ok;
    };
    // _exit ends the process at once, without exit handlers or static destructors, so the code
    // from check is the one reported.
    EXPECT_EXIT(_exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Addresses are held in network byte order, hence htonl around the host order constants.
// 0x0A010203 splits into 0A, 01, 02 and 03, which reads 10.1.2.3.
TEST(SocketUtilTest, AddressTexts)
{
    EXPECT_EQ(InetAddr("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(InetAddr("not an address"), INADDR_NONE);
    EXPECT_EQ(InetNtoa(htonl(0x0A010203)), "10.1.2.3");
}

} // namespace
