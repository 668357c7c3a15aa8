// The XML dispatch of an InterCom server: client objects per peer, blobs as
// attachments, role checks, gates, the time limit and re-entry. Messages
// are put straight into the server's incoming queue, as its thread would.
#include "net/intercom/InterComDispatch.h"
#include "InterComTestDoubles.h"
#include "base/core/Exceptions.h"
#include "base/formats/XmlWriter.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using qs_test::TCapturingLog;

namespace {

// Drives the InterCom XML dispatch from a queue filled by hand, with no real peer connected. A
// test registers a handler for the ping node, queues an init message and then others, and calls
// ProcessMessages, which runs the handler on the test's own thread. Results are read from
// counters, from the captured log lines and from the server's client objects. A peer needs its
// init message first, or its later messages are dropped.
constexpr int32_t kRoleA = 7;
constexpr int32_t kRoleB = 3;

class TTestPing : public TNOMNode
{
    QS_CLASS(TTestPing, TNOMNode)
    using TNOMNode::TNOMNode;
};

// Known as a root element but given no handler by the fixture, which is how the "Unmapped" case
// arises.
class TTestPong : public TNOMNode
{
    QS_CLASS(TTestPong, TNOMNode)
    using TNOMNode::TNOMNode;
};

const TNOMNodeClassMap* TestRoots()
{
    // Static, so the returned pointer stays valid. Callers pass the number of rows as a literal 2,
    // which has to change along with this table.
    static const TNOMNodeClassMap roots[] = {
        {u"TestPing", TNOMNodeClass::Of<TTestPing>()},
        {u"TestPong", TNOMNodeClass::Of<TTestPong>()},
    };
    return roots;
}

// Every peer sends the test scheme; objects count their life.
class TTestPeer : public TICDispatchClient
{
    QS_CLASS(TTestPeer, TICDispatchClient)

    using TICDispatchClient::TICDispatchClient;
    void GetRootMap(TICXmlRootMapDynArray& roots) override { AddXmlRootMap(roots, TestRoots(), 2); }
    bool CanDispatch() override { return Enabled; }
    void OnConnect() override { ++Connects; }
    void OnDisconnect() override { ++Disconnects; }

    // The server makes the client objects itself and frees them on disconnect, so the counts are
    // static and outlast them. SetUp sets them back to 0 for each test.
    static inline int Made = 0;
    static inline int Connects = 0;
    static inline int Disconnects = 0;
    bool Enabled = true;
};

class TTestDispatchServer : public TICDispatchServer
{
    QS_CLASS(TTestDispatchServer, TICDispatchServer)

    explicit TTestDispatchServer(const UnicodeString& name) : TICDispatchServer(name) {}

    void GetClientClass(int32_t, TICDispatchClientClass& clientClass) override
    {
        // Counts the requests for a class, which the tests take as the number of client objects
        // made. The role is ignored: every peer becomes a TTestPeer.
        ++TTestPeer::Made;
        clientClass = TICDispatchClientClass::Of<TTestPeer>();
    }
    bool OnPing(TICDispatchClient* client, TOwned<TNOMNode>& root)
    {
        // Without a handler the message counts as accepted; an answer of false makes the server
        // log a protocol error.
        return Handler ? Handler(client, root) : true;
    }
    // Puts a message into the incoming queue.
    void Inject(TICMessageKind kind, const TICAddress& from, const std::string& payload = {})
    {
        // The incoming queue is shared with the server's thread, so the lock is held while
        // pushing.
        TCriticalSectionGuard guard(Lock());
        PushIncoming(
            New<TICMessage>(kind, from, ICCopyData(payload.data(), static_cast<int32_t>(payload.size()))));
    }
    // Queues a node that is already built, so no XML text is parsed on this way. The node's
    // ownership passes to the message.
    void InjectNode(const TICAddress& from, TOwned<TNOMNode> node)
    {
        TCriticalSectionGuard guard(Lock());
        PushIncoming(NewICXmlMessage(from, std::move(node)));
    }

    // The tests' lambdas capture locals by reference, so messages may be processed only while the
    // test body is running.
    std::function<bool(TICDispatchClient*, TOwned<TNOMNode>&)> Handler;
    // Stands still unless a handler moves it, which makes the time limit independent of the
    // machine's speed.
    int64_t Clock = 0;

protected:
    int64_t NowMs() override { return Clock; }
};

// The gate is a plain function without an object to keep state in, so its answer lives here. SetUp
// opens it again for each test.
static bool gGateOpen = true;
bool TestGate()
{
    return gGateOpen;
}

TOwned<TNOMNode> Ping()
{
    return New<TTestPing>(TNOMName(u"TestPing"));
}

class InterComDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made before the server and released after it, so that lines logged while the server
        // starts or ends are captured too.
        log_ = New<TCapturingLog>();
        TTestPeer::Made = TTestPeer::Connects = TTestPeer::Disconnects = 0;
        gGateOpen = true;
        server_ = New<TTestDispatchServer>(qs_test::UniqueSocketName("disp"));
    }
    void TearDown() override
    {
        server_.reset();
        log_.reset();
    }
    // Binds the ping node to OnPing for peers of the given role. A null gate means that no gate is
    // asked.
    void Register(int32_t role, TICDispatchGate gate = nullptr)
    {
        server_->AddHandler(TNOMNodeClass::Of<TTestPing>(),
                            TICClientEventHandler(server_.get(), &TTestDispatchServer::OnPing), role, gate);
    }
    std::vector<std::string> Errors() { return log_->TextsAt(ltError); }

    TOwned<TCapturingLog> log_;
    TOwned<TTestDispatchServer> server_;
    // The two peers differ in their second number and in the role, the fourth.
    const TICAddress peerA_{0, 1, 0, kRoleA, 0};
    const TICAddress peerB_{0, 2, 0, kRoleB, 0};
};

TEST_F(InterComDispatchTest, HandlerGetsTheTypedRootAndBlobsSinceTheLastXml)
{
    Register(kRoleA);
    std::vector<int32_t> blobCounts;
    std::string firstBlob;
    server_->Handler = [&](TICDispatchClient* client, TOwned<TNOMNode>& root) {
        EXPECT_TRUE(root->Is<TTestPing>());
        EXPECT_EQ(client->Address(), peerA_);
        blobCounts.push_back(client->Blobs()->Count());
        if (client->Blobs()->Count() > 0)
            firstBlob.assign(static_cast<const char*>(client->Blobs()->Get(0)->GetData()), 2);
        return true;
    };
    server_->Inject(ickInit, peerA_);
    server_->Inject(ickBlob, peerA_, "b1");
    server_->Inject(ickBlob, peerA_, "b2");
    server_->InjectNode(peerA_, Ping());
    server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(0);
    // The first ping gets both blobs queued before it. They are gone after that call, so the
    // second ping sees none.
    EXPECT_EQ(blobCounts, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(firstBlob, "b1");
    EXPECT_EQ(TTestPeer::Connects, 1);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(InterComDispatchTest, MessagesWithoutInitAreDroppedSilently)
{
    Register(kRoleA);
    int calls = 0;
    // The lambda counts the call and always answers true, since the count is at least 1.
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) { return ++calls > 0; };
    server_->Inject(ickBlob, peerA_, "b");
    server_->InjectNode(peerA_, Ping());
    server_->Inject(ickDisconnect, peerA_);
    server_->ProcessMessages(0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server_->ClientCount(), 0);
    // No line of any level may appear, not only no error.
    EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(InterComDispatchTest, RefusedMessagesAreLogged)
{
    Register(kRoleA);
    int calls = 0;
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) {
        ++calls;
        return false;
    };
    server_->Inject(ickInit, peerA_);
    server_->Inject(ickInit, peerB_);
    // One init per peer serves all rows, so a refused message must leave its peer connected.
    struct Case
    {
        TICAddress from;
        std::string xml;
        std::vector<std::string> errors;
    } cases[] = {
        // No handler for the root element.
        {peerA_, "<TestPong/>", {"Unmapped TestPong"}},
        {peerA_, "<Other/>", {"Unmapped Other"}},
        // A handler for role 7 and a peer of role 3.
        {peerB_, "<TestPing/>", {"Wrong Role: ref=7 vs 3", "Protocol error TestPing"}},
        // The handler answers False.
        {peerA_, "<TestPing/>", {"Protocol error TestPing"}},
        // A document without any element.
        {peerA_, "<!-- nothing -->", {"Empty Root node"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // A new log for each row, so that the errors of earlier rows don't add up.
        TOwned<TCapturingLog> fresh = New<TCapturingLog>();
        server_->Inject(ickXml, c.from, c.xml);
        server_->ProcessMessages(0);
        EXPECT_EQ(fresh->TextsAt(ltError), c.errors);
    }
    // Only the row whose handler answers false gets as far as the handler; the wrong role is
    // refused before it.
    EXPECT_EQ(calls, 1);
}

TEST_F(InterComDispatchTest, MalformedXmlLogsTheParserPosition)
{
    Register(kRoleA);
    server_->Inject(ickInit, peerA_);
    server_->Inject(ickXml, peerA_, "<TestPing>\n  <a></b>\n</TestPing>");
    server_->ProcessMessages(0);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // "line:column message", the error being on line 2.
    const size_t blank = errors[0].find(' ');
    ASSERT_NE(blank, std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].rfind("2:", 0), 0u) << errors[0];
    // The first character after "2:" that is not a digit must be the first blank. In "2:8 text"
    // both are at index 3.
    EXPECT_EQ(errors[0].find_first_not_of("0123456789", 2), blank) << errors[0];
}

TEST_F(InterComDispatchTest, GateAndCanDispatchDropEvents)
{
    Register(kRoleA, &TestGate);
    int calls = 0;
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) { return ++calls > 0; };
    server_->Inject(ickInit, peerA_);
    gGateOpen = false;
    server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Drop TestPing"});

    gGateOpen = true;
    // The cast holds because GetClientClass names no other class. The false asks for an existing
    // object only; a peer without one gives nullptr.
    static_cast<TTestPeer*>(server_->GetClient(peerA_, false))->Enabled = false;
    server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(0);
    EXPECT_EQ(calls, 0);
    // Errors add up over the test: one from the closed gate and one from the disabled client.
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(InterComDispatchTest, DisconnectFreesTheClientObjectAndInitMakesANewOne)
{
    Register(kRoleA);
    server_->Inject(ickInit, peerA_);
    server_->Inject(ickInit, peerA_); // the same object connects again
    server_->ProcessMessages(0);
    EXPECT_EQ(TTestPeer::Made, 1);
    EXPECT_EQ(TTestPeer::Connects, 2);
    // No XML follows this blob, so it is still attached when the disconnect frees the client
    // object. The object made later must start without it.
    server_->Inject(ickBlob, peerA_, "kept until freed");
    server_->Inject(ickDisconnect, peerA_);
    server_->ProcessMessages(0);
    EXPECT_EQ(TTestPeer::Disconnects, 1);
    EXPECT_EQ(server_->ClientCount(), 0);
    EXPECT_EQ(server_->GetClient(peerA_, false), nullptr);
    server_->Inject(ickInit, peerA_);
    server_->ProcessMessages(0);
    EXPECT_EQ(TTestPeer::Made, 2);
    EXPECT_EQ(server_->ClientCount(), 1);
    EXPECT_EQ(server_->GetClient(peerA_, false)->Blobs()->Count(), 0);
}

TEST_F(InterComDispatchTest, TimeLimitEndsTheCallAfterTheCurrentMessage)
{
    Register(kRoleA);
    int calls = 0;
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) {
        server_->Clock += 10; // each handler takes 10 ms
        return ++calls > 0;
    };
    server_->Inject(ickInit, peerA_);
    server_->ProcessMessages(0);
    for (int i = 0; i < 100; ++i)
        server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(30);
    // The clock reads 10, 20 and 30 after the first three handlers, and reaching the limit ends
    // the call. The other 97 messages stay queued.
    EXPECT_EQ(calls, 3);
    // A limit of 0 means none: the rest is handled in one call.
    server_->ProcessMessages(0);
    EXPECT_EQ(calls, 100);
}

TEST_F(InterComDispatchTest, OnlyTheFirstReentryIsReported)
{
    Register(kRoleA);
    // Counts handler calls, not nesting. The first two calls pump again, so there are two
    // re-entries but a single logged line, and all four pings are still handled.
    int depthSeen = 0;
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) {
        // A nested main loop pumps again.
        if (++depthSeen <= 2)
            server_->ProcessMessages(0);
        return true;
    };
    server_->Inject(ickInit, peerA_);
    for (int i = 0; i < 4; ++i)
        server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(0);
    EXPECT_EQ(depthSeen, 4);
    const std::vector<std::string> exceptions = log_->TextsAt(ltException);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0], "TTestDispatchServer Reenter 1");
}

TEST_F(InterComDispatchTest, HandlerExceptionReachesTheCallerAndEmptiesTheBlobs)
{
    Register(kRoleA);
    // The return type must be written out: a lambda that only throws would be deduced as void and
    // would not fit the handler's bool.
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) -> bool {
        throw Exception("handler failed");
    };
    server_->Inject(ickInit, peerA_);
    server_->Inject(ickBlob, peerA_, "b");
    server_->InjectNode(peerA_, Ping());
    EXPECT_THROW(server_->ProcessMessages(0), Exception);
    EXPECT_EQ(server_->GetClient(peerA_, false)->Blobs()->Count(), 0);
    // The pump is not left counting itself as entered.
    server_->Handler = nullptr;
    server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(0);
    // A pump still counted as entered would have logged a "Reenter" line in the call above.
    EXPECT_TRUE(log_->TextsAt(ltException).empty());
}

TEST_F(InterComDispatchTest, HandlerRegisteredAgainReplacesTheFirst)
{
    int calls = 0;
    server_->Handler = [&](TICDispatchClient*, TOwned<TNOMNode>&) { return ++calls > 0; };
    // The order matters: the later registration for the same node class is the one that stays.
    Register(kRoleB);
    Register(kRoleA); // replaces the role-3 handler
    server_->Inject(ickInit, peerA_);
    server_->InjectNode(peerA_, Ping());
    server_->ProcessMessages(0);
    // The role-3 handler would have refused the role-7 peer.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Errors().empty());
}

TEST(InterComReadMemoryStreamTest, ReadsAndRefusesWrites)
{
    const char bytes[] = "abcdef";
    // The size is given as 6 to leave out the closing zero byte of the array.
    TOwned<TReadMemoryStream> stream = New<TReadMemoryStream>(bytes, 6);
    char out[4] = {};
    EXPECT_EQ(stream->Read(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(stream->GetSize(), 6);
    // Caught by hand because the message text is checked as well as the type.
    try {
        stream->Write("x", 1);
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "TReadMemoryStream");
    }
}

TEST(InterComDispatchMapTest, CompiledDataKeepsNameOrderAndOnlyHandledEntries)
{
    TOwned<TICXmlDispatchMap> map = New<TICXmlDispatchMap>();
    struct TNoop : TICXmlDispatchContainer
    {
        bool Dispatch(TOwned<TNOMNode>&, TICDispatchClient*) override { return true; }
    };
    // The only handled class, so the names that map to TTestPing must vanish from the result.
    map->Add(TNOMNodeClass::Of<TTestPong>(), New<TNoop>());
    // A second table repeats a name with another class: the first entry wins.
    static const TNOMNodeClassMap extra[] = {{u"A", TNOMNodeClass::Of<TTestPong>()},
                                             {u"TestPong", TNOMNodeClass::Of<TTestPing>()}};
    // Tables are searched in the order they are added, so TestRoots() has to come before the table
    // that repeats a name.
    TICXmlRootMapDynArray roots;
    AddXmlRootMap(roots, TestRoots(), 2);
    AddXmlRootMap(roots, extra, 2);
    TICXmlDispatchData data;
    map->BuildDispatchData(data, roots);
    // Four entries go in. "TestPing" has no handler and the second "TestPong" is a repeat, which
    // leaves "TestPong" and "A", sorted by name.
    ASSERT_EQ(data.ClassMap.size(), 2u);
    EXPECT_EQ(data.ClassMap[0].Name, u"A");
    EXPECT_EQ(data.ClassMap[1].Name, u"TestPong");
    EXPECT_TRUE(data.ClassMap[1].NodeClass == TNOMNodeClass::Of<TTestPong>());
    // Containers runs parallel to ClassMap. Both names lead to TTestPong, so they share its one
    // container.
    EXPECT_EQ(data.Containers[0], data.Containers[1]);
}

} // namespace
