// The HTTP request service against the local server: limits, order,
// conditional requests, the offline flag, ownership and re-entry.
#include "net/http/HttpService.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "tests/base/TestSupport.h"
#include "tests/net/NetTestSupport.h"
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qs_test;

namespace {

// Collects the results of a service.
class TServiceResults : public TObject
{
    QS_CLASS(TServiceResults, TObject)

    struct TResult
    {
        // Stays the URL as it was asked for, even when a cache buster went out with the request.
        // Tests find their result by it where several requests run side by side.
        std::string Url;
        int32_t Code;
        int32_t CurlResult;
        // Kept apart from Body because a missing body and an empty one both leave an empty string
        // there.
        bool HasBody;
        std::string Body;
        // A plain pointer that this class does not free. When the request had OwnsData set and its
        // OnDone returned normally, the test has to free it.
        TObject* Data;
        TRawByteStringDynArray Headers;
        int64_t FileTime;
        std::string Trace;
    };

    // Copies what the tests need out of the context while the handler runs, and reads the body
    // stream into a string. The result is stored before Nested is called, so during the first
    // completion Nested already sees List.size() == 1, and the result stays recorded even if
    // Nested throws.
    void OnDone(THttpReceiveContext& context)
    {
        List.push_back({StrToUtf8(context.Url), context.Code, context.CurlResult, context.Body != nullptr,
                        context.Body ? StreamText(context.Body) : std::string(), context.Data,
                        context.Headers, context.FileTime, context.Trace});
        if (Nested)
            Nested();
    }
    THttpDoneEvent Event() { return THttpDoneEvent(this, &TServiceResults::OnDone); }
    // Compares whole header lines, case included. An index without a result throws from at()
    // instead of returning false.
    bool HasHeader(size_t index, const std::string& line) const
    {
        for (const RawByteString& h : List.at(index).Headers)
            if (h == line)
                return true;
        return false;
    }

    std::vector<TResult> List;
    // Runs inside OnDone and so inside the service's pass. The lambdas put here capture locals of
    // the test by reference, so no completion may arrive once those locals are gone.
    std::function<void()> Nested;
};

class HttpServiceTest : public THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        // With false as the first argument the tests drive the service themselves through
        // ProcessRequests or PumpUntil. The tests that pass true only run the main loop.
        service_ = New<TTestHttpService>(false, u"/nonexistent/HttpTraffic.log", true);
        results_ = New<TServiceResults>();
    }
    void TearDown() override
    {
        // The service goes before the recorder: requests still held by it carry events that point
        // to results_.
        service_.reset();
        results_.reset();
        THttpTest::TearDown();
    }
    void Get(const std::string& url)
    {
        THttpRequestContext request;
        // InitRequest comes first, because the fields set after it are meant to replace its
        // defaults; the other way round they could be lost.
        service_->InitRequest(request);
        request.Url = Utf8ToStr(url);
        request.OnDone = results_->Event();
        service_->AddRequest(request);
    }
    bool PumpUntilDone(size_t count)
    {
        // The count covers the results since the start of the test, not the new ones. A test that
        // sends requests one at a time therefore waits for 1, then 2, then 3.
        return PumpUntil(service_.get(), [&] { return results_->List.size() >= count; });
    }

    TOwned<TTestHttpService> service_;
    TOwned<TServiceResults> results_;
};

// The answers are held by the server until the test lets them go, so that no
// transfer can finish inside the first pass.
TEST_F(HttpServiceTest, FiftyRunAtOnceAndTheNextWaitsForOneToFinish)
{
    const std::string hold = UniqueHoldId("fifty");
    const std::string slow = TestServer().Http("/held?chunks=2&id=" + hold);
    for (int i = 0; i < 51; ++i)
        Get(slow);
    service_->ProcessRequests();
    EXPECT_EQ(service_->RunningCount(), 50);
    EXPECT_EQ(service_->QueuedCount(), 1);
    ReleaseHold(hold);
    size_t completedBeforeStart = 0;
    ASSERT_TRUE(PumpUntil(service_.get(), [&] {
        // Keeps the last number of results seen while one request was still waiting. The check
        // below needs at least 1, so some look must find a finished transfer with request 51 not
        // yet started. Were it started too early, the count would stay 0.
        if (service_->QueuedCount() == 1)
            completedBeforeStart = results_->List.size();
        return service_->QueuedCount() == 0;
    }));
    EXPECT_GE(completedBeforeStart, 1u);
    ASSERT_TRUE(PumpUntilDone(51));
    for (const auto& r : results_->List) {
        EXPECT_EQ(r.Code, 200);
        EXPECT_EQ(r.Body, "chunk 0\nchunk 1\n");
    }
    // Counted once for each of the 51 requests, however many passes the waiting one sat through.
    EXPECT_EQ(singleton_->PrepareCount, 51);
    EXPECT_EQ(singleton_->DoneCount, 51);
}

TEST_F(HttpServiceTest, HostLimitLetsOneMoreRunAndOthersPass)
{
    const std::string hold = UniqueHoldId("hostlimit");
    const std::string slow = TestServer().Http("/held?chunks=2&id=" + hold);
    for (int i = 0; i < 7; ++i) {
        THttpRequestContext request;
        service_->InitRequest(request);
        // The image= part is what the count further down uses to tell these results from the two
        // plain ones.
        request.Url = Utf8ToStr(slow + "&image=" + std::to_string(i));
        request.HostKey = "Images";
        request.HostLimit = 5;
        request.OnDone = results_->Event();
        service_->AddRequest(request);
    }
    Get(slow + "&plain=1");
    Get(slow + "&plain=2");
    service_->ProcessRequests();
    // With a limit of 5, six images start: the sixth still passes while five slots are taken, the
    // seventh does not. The two plain requests stand behind it in the queue but have no host key
    // and overtake it, so 6 + 2 = 8 run and 1 waits.
    EXPECT_EQ(service_->RunningCount(), 8);
    EXPECT_EQ(service_->GetHostSlots("Images"), 6);
    ASSERT_EQ(service_->QueuedCount(), 1);
    ReleaseHold(hold);
    // The seventh image starts only once an image has finished.
    int imagesDoneBeforeStart = -1;
    ASSERT_TRUE(PumpUntil(service_.get(), [&] {
        if (service_->QueuedCount() == 1) {
            // Counted afresh at each look, so the last value before the queue empties remains. If
            // the seventh image had already started at the first look, the value would stay at -1
            // and fail the check below.
            imagesDoneBeforeStart = 0;
            for (const auto& r : results_->List)
                imagesDoneBeforeStart += r.Url.find("image=") != std::string::npos;
        }
        return service_->QueuedCount() == 0;
    }));
    EXPECT_GE(imagesDoneBeforeStart, 1);
    ASSERT_TRUE(PumpUntilDone(9));
    // Finished transfers give their slots back, so the key falls from 6 to 0. A key that no
    // request used also reads as 0.
    EXPECT_EQ(service_->GetHostSlots("Images"), 0);
    EXPECT_EQ(service_->GetHostSlots("Other"), 0);
}

TEST_F(HttpServiceTest, PriorityOneIsPerformedFirst)
{
    std::vector<std::string> performed;
    struct TRecorder : TObject
    {
        std::vector<std::string>* Log;
        bool OnPerform(TEasyCurl* easy)
        {
            Log->push_back(easy->GetUrl());
            // True lets the transfer go on; false would end it.
            return true;
        }
    } recorder;
    recorder.Log = &performed;
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        THttpRequestContext request;
        service_->InitRequest(request);
        request.Url = Utf8ToStr(TestServer().Http("/slow?chunks=1&delay=200&n=") + names[i]);
        // Only "c", queued last, gets priority 1. It has to overtake the other two, while "a" and
        // "b" keep the order in which they were queued.
        request.Priority = i == 2 ? 1 : 0;
        request.OnPerform = THttpPerformEvent(&recorder, &TRecorder::OnPerform);
        request.OnDone = results_->Event();
        service_->AddRequest(request);
    }
    // One pass is enough to start the three requests, and OnPerform is called within it, so the
    // order can be checked before any waiting.
    service_->ProcessRequests();
    ASSERT_EQ(performed.size(), 3u);
    EXPECT_NE(performed[0].find("n=c"), std::string::npos);
    EXPECT_NE(performed[1].find("n=a"), std::string::npos);
    EXPECT_NE(performed[2].find("n=b"), std::string::npos);
    ASSERT_TRUE(PumpUntilDone(3));
}

// The first line is the head followed by one or more digits.
bool HasBusterLine(const std::string& body, const std::string& head)
{
    const std::string line = body.substr(0, body.find('\n'));
    // rfind from position 0 matches only at the start of the line. With the head "GET /echo?_c_",
    // the line "GET /echo?_c_17" passes, while "GET /echo?_c_" has no digit and "GET /echo?_c_17x"
    // fails the digit test below.
    if (line.rfind(head, 0) != 0 || line.size() == head.size())
        return false;
    return line.find_first_not_of("0123456789", head.size()) == std::string::npos;
}

TEST_F(HttpServiceTest, CacheBusterAppendsToTheSentUrlOnly)
{
    service_->SetCacheBuster(true);
    const std::string plain = TestServer().Http("/echo");
    const std::string query = TestServer().Http("/echo?a=1");
    service_->Get(Utf8ToStr(plain), 0, results_->Event(), nullptr, false, 0, true);
    service_->Get(Utf8ToStr(query), 0, results_->Event(), nullptr, false, 0, true);
    service_->Get(Utf8ToStr(plain), 0, results_->Event(), nullptr, false, 0, false);
    ASSERT_TRUE(PumpUntilDone(3));
    std::map<std::string, std::string> bodies;
    int noCache = 0;
    for (const auto& r : results_->List) {
        EXPECT_EQ(r.Code, 200);
        // The plain URL is asked for twice and both results carry the same Url, so the "+nc"
        // suffix keeps the second from overwriting the first in the map.
        bodies[r.Url + (r.Body.find("Pragma: no-cache") != std::string::npos ? "+nc" : "")] = r.Body;
        noCache += r.Body.find("Pragma: no-cache") != std::string::npos;
    }
    EXPECT_EQ(noCache, 2);
    EXPECT_TRUE(HasBusterLine(bodies.at(plain + "+nc"), "GET /echo?_c_")) << bodies.at(plain + "+nc");
    // A URL that already has a query gets the buster after "&"; the one without a query gets it
    // after "?".
    EXPECT_TRUE(HasBusterLine(bodies.at(query + "+nc"), "GET /echo?a=1&_c_")) << bodies.at(query + "+nc");
    EXPECT_EQ(bodies.at(plain).rfind("GET /echo\n", 0), 0u);
}

// libcurl itself answers 304 to a Last-Modified not newer than the asked
// time, except for ranged requests: those show the service's own rule.
TEST_F(HttpServiceTest, OlderLastModifiedBecomesNotModified)
{
    const int64_t t = 1700000000;
    struct TCase
    {
        int64_t Asked;
        bool Ranged;
        int32_t Code;
        bool HasBody;
    };
    const TCase cases[] = {
        {t + 1, true, 304, false},  {t, true, 200, true},   {t - 100, true, 200, true},
        {t + 1, false, 304, false}, {t, false, 304, false}, {t - 100, false, 200, true},
    };
    int n = 0;
    for (const TCase& c : cases) {
        THttpRequestContext request;
        service_->InitRequest(request);
        request.Url = Utf8ToStr(TestServer().Http("/lastmod?t=1700000000&case=" + std::to_string(n++)));
        request.ModifiedSince = c.Asked;
        if (c.Ranged) {
            // The range is wider than the 13 bytes of "modified body" and only serves to make the
            // request a ranged one; the expected answer is still 200 with the full text.
            request.RangeFrom = 0;
            request.RangeTo = 1000;
        }
        request.OnDone = results_->Event();
        service_->AddRequest(request);
    }
    ASSERT_TRUE(PumpUntilDone(std::size(cases)));
    n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(n);
        // The results may come in another order than the requests, so each is looked up by the
        // case number in its URL.
        const std::string key = "case=" + std::to_string(n++);
        auto it = std::find_if(results_->List.begin(), results_->List.end(),
                               [&](const auto& r) { return r.Url.find(key) != std::string::npos; });
        ASSERT_NE(it, results_->List.end());
        EXPECT_EQ(it->CurlResult, CURLE_OK);
        EXPECT_EQ(it->Code, c.Code);
        EXPECT_EQ(it->HasBody, c.HasBody);
        // The file time is reported for a 304 as well, not only when a body came.
        EXPECT_EQ(it->FileTime, t);
        if (c.HasBody) {
            EXPECT_EQ(it->Body, "modified body");
        }
    }
}

// A port on which nothing listens.
int ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in the address is 0, so the system picks a free one and getsockname reads it back.
    // The socket never listens, and connecting to the port after close is refused.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(HttpServiceTest, OfflineFlagNotifiesOnceEachWay)
{
    int notified = 0;
    struct TListener : TObject
    {
        int* Count;
        void OnChange(TObject*) { ++*Count; }
    } listener;
    listener.Count = &notified;
    service_->NetworkStateListeners().Add(TNotifyEvent(&listener, &TListener::OnChange));
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    Get(refused);
    ASSERT_TRUE(PumpUntilDone(1));
    // Without an HTTP answer Code stays 0, and only CurlResult tells what happened. This first
    // failure switches the flag and notifies; the second one below finds it already set and must
    // stay silent.
    EXPECT_EQ(results_->List[0].CurlResult, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(results_->List[0].Code, 0);
    EXPECT_TRUE(service_->Offline());
    EXPECT_EQ(notified, 1);
    Get(refused);
    ASSERT_TRUE(PumpUntilDone(2));
    EXPECT_EQ(notified, 1);
    Get(TestServer().Http("/fixed"));
    ASSERT_TRUE(PumpUntilDone(3));
    EXPECT_FALSE(service_->Offline());
    EXPECT_EQ(notified, 2);
    Get(TestServer().Http("/status/500"));
    ASSERT_TRUE(PumpUntilDone(4));
    // A server error is a result like any other: no body, no change.
    EXPECT_EQ(results_->List[3].Code, 500);
    EXPECT_FALSE(results_->List[3].HasBody);
    EXPECT_EQ(notified, 2);
}

TEST_F(HttpServiceTest, HeadAndRangeSendNoCache)
{
    service_->Head(Utf8ToStr(TestServer().Http("/echo")), true, results_->Event());
    ASSERT_TRUE(PumpUntilDone(1));
    EXPECT_EQ(results_->List[0].Code, 200);
    EXPECT_TRUE(results_->HasHeader(0, "X-Echo-Pragma: no-cache"));
    service_->GetRange(Utf8ToStr(TestServer().Http("/echo")), true, 0, 4, results_->Event());
    ASSERT_TRUE(PumpUntilDone(2));
    EXPECT_NE(results_->List[1].Body.find("\nRange: bytes=0-4\n"), std::string::npos);
    EXPECT_NE(results_->List[1].Body.find("\nPragma: no-cache\n"), std::string::npos);
    service_->GetRange(Utf8ToStr(TestServer().Http("/range")), true, 10, 12, results_->Event());
    ASSERT_TRUE(PumpUntilDone(3));
    EXPECT_EQ(results_->List[2].Code, 206);
    // Both ends of the range count, so 10 to 12 are three bytes.
    EXPECT_EQ(results_->List[2].Body, "012");
}

TEST_F(HttpServiceTest, OwnedDataIsFreedOnlyWithoutOnDone)
{
    std::vector<int> freed;
    auto request = [&](int tag, bool withDone) {
        THttpRequestContext r;
        service_->InitRequest(r);
        r.Url = Utf8ToStr(TestServer().Http("/fixed"));
        // The request takes a raw pointer; OwnsData passes the duty to free it to the service,
        // until an OnDone handler has received it.
        r.Data = New<TTagged>(&freed, tag).release();
        r.OwnsData = true;
        if (withDone)
            r.OnDone = results_->Event();
        service_->AddRequest(r);
    };
    request(1, false);
    request(2, true);
    // Both conditions are needed. The request without OnDone leaves no result, so the list alone
    // would not show that it has ended, and RunningCount is also 0 before the first pass.
    ASSERT_TRUE(PumpUntil(service_.get(),
                          [&] { return service_->RunningCount() == 0 && results_->List.size() == 1; }));
    EXPECT_EQ(freed, std::vector<int>{1});
    ASSERT_EQ(results_->List.size(), 1u);
    TObject* data = results_->List[0].Data;
    ASSERT_NE(data, nullptr);
    Free(data);
    EXPECT_EQ(freed, (std::vector<int>{1, 2}));
    // Dropped with the service: freed without OnDone.
    request(3, true);
    // No pass has run since request 3 was queued, so it goes away unstarted. Its data is freed,
    // but OnDone is not called and the list keeps its one result.
    service_.reset();
    EXPECT_EQ(freed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(results_->List.size(), 1u);
}

TEST_F(HttpServiceTest, OnPerformFalseEndsTheTransfer)
{
    struct TStopper : TObject
    {
        bool OnPerform(TEasyCurl*) { return false; }
    } stopper;
    THttpRequestContext request;
    service_->InitRequest(request);
    request.Url = Utf8ToStr(TestServer().Http("/slow?chunks=10&delay=500"));
    request.OnPerform = THttpPerformEvent(&stopper, &TStopper::OnPerform);
    request.OnDone = results_->Event();
    service_->AddRequest(request);
    service_->ProcessRequests();
    ASSERT_EQ(results_->List.size(), 1u);
    // A transfer stopped by OnPerform does not look like a curl error: the result says CURLE_OK,
    // and it is the body that is missing.
    EXPECT_EQ(results_->List[0].CurlResult, CURLE_OK);
    EXPECT_FALSE(results_->List[0].HasBody);
}

TEST_F(HttpServiceTest, PostBodyIsCopiedWhenQueued)
{
    TOwned<TMemoryStream> body = New<TMemoryStream>();
    body->WriteBuffer("payload", 7);
    THttpRequestContext request;
    service_->InitRequest(request);
    request.Url = Utf8ToStr(TestServer().Http("/echo"));
    request.Body = body.get();
    request.OnDone = results_->Event();
    service_->ExtraHeader = "X-Extra: 1";
    service_->AddRequest(request);
    // Freed before any pass has run, so the payload can reach the server only from a copy made in
    // AddRequest. Setting Body is also what turns the request into a POST.
    body.reset();
    ASSERT_TRUE(PumpUntilDone(1));
    const std::string& text = results_->List[0].Body;
    EXPECT_EQ(text.rfind("POST /echo\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nX-Extra: 1\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "payload");
}

// A finished transfer's easy handle serves the request its handler queued;
// what the server sees of that request is its own, nothing of the one
// before. Once nothing is left to do the service keeps no handle.
TEST_F(HttpServiceTest, AReusedHandleCarriesNothingOfTheRequestBefore)
{
    std::vector<CURL*> handles;
    struct TRecorder : TObject
    {
        std::vector<CURL*>* Handles;
        bool OnPerform(TEasyCurl* easy)
        {
            // Only a change of handle is logged, so a single entry at the end means that both
            // requests ran on the same one.
            if (Handles->empty() || Handles->back() != easy->Handle())
                Handles->push_back(easy->Handle());
            return true;
        }
    } recorder;
    recorder.Handles = &handles;
    TOwned<TMemoryStream> body = New<TMemoryStream>();
    body->WriteBuffer("payload", 7);
    THttpRequestContext first;
    service_->InitRequest(first);
    first.Url = Utf8ToStr(TestServer().Http("/echo?n=first"));
    // The first request sets body, header, range, time, gzip and trace so that each could leave
    // something on the handle. The second sets none of them and must show none.
    first.Body = body.get();
    first.Headers = {"X-Old: 1"};
    first.RangeFrom = 2;
    first.RangeTo = 5;
    first.ModifiedSince = 1000000000;
    first.Gzip = true;
    first.Trace = true;
    first.OnPerform = THttpPerformEvent(&recorder, &TRecorder::OnPerform);
    first.OnDone = results_->Event();
    THttpRequestContext second;
    service_->InitRequest(second);
    second.Url = Utf8ToStr(TestServer().Http("/echo?n=second"));
    second.NoCache = true;
    second.Gzip = false;
    second.OnPerform = THttpPerformEvent(&recorder, &TRecorder::OnPerform);
    second.OnDone = results_->Event();
    results_->Nested = [&] {
        // Queued from inside the first OnDone, so that work is waiting when the handle comes free.
        // Without the size check the second completion would queue the request once more.
        if (results_->List.size() == 1)
            service_->AddRequest(second);
    };
    service_->AddRequest(first);
    ASSERT_TRUE(PumpUntilDone(1));
    EXPECT_EQ(service_->QueuedCount(), 1);
    // The first transfer has ended and the second has not started: its handle lies idle in the
    // pool, kept because a request is still queued.
    ASSERT_EQ(service_->HandlePool()->IdleCount(), 1);
    ASSERT_TRUE(PumpUntilDone(2));
    // One handle served both.
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(service_->HandlePool()->IdleCount(), 0);
    const std::string& before = results_->List[0].Body;
    EXPECT_EQ(before.rfind("POST /echo?n=first\n", 0), 0u) << before;
    // libcurl sends the range of a POST as Content-Range.
    for (const char* line : {"\nX-Old: 1\n", "\nContent-Range: bytes 2-5/7\n",
                             "\nIf-Modified-Since: ", "\nAccept-Encoding: gzip\n", "\nContent-Length: 7\n"})
        EXPECT_NE(before.find(line), std::string::npos) << line << " in\n" << before;
    EXPECT_FALSE(results_->List[0].Trace.empty());
    ASSERT_EQ(results_->List[1].Code, 200);
    const std::string& after = results_->List[1].Body;
    EXPECT_EQ(after.rfind("GET /echo?n=second\n", 0), 0u) << after;
    // The line break before each name ties the match to the start of a line, so "Range:" is not
    // found inside "Content-Range:".
    for (const char* name : {"\nX-Old:", "\nRange:", "\nContent-Range:", "\nIf-Modified-Since:",
                             "\nAccept-Encoding:", "\nContent-Length:", "\nContent-Type:"})
        EXPECT_EQ(after.find(name), std::string::npos) << name << " in\n" << after;
    EXPECT_NE(after.find("\nPragma: no-cache\n"), std::string::npos) << after;
    // The echo ends its header lines with an empty line and puts the body after it. Ending there
    // shows that no byte of "payload" was sent again.
    EXPECT_EQ(after.substr(after.size() - 2), "\n\n") << after;
    EXPECT_EQ(results_->List[1].Trace, "");
}

TEST_F(HttpServiceTest, NestedPassFromOnDoneIsSafe)
{
    int nested = 0;
    results_->Nested = [&] {
        ++nested;
        // Starts a pass while the outer one is still delivering a result. Four calls and four
        // different URLs below show that no result is lost or delivered twice.
        service_->ProcessRequests();
    };
    for (int i = 0; i < 4; ++i)
        Get(TestServer().Http("/fixed?n=" + std::to_string(i)));
    ASSERT_TRUE(PumpUntilDone(4));
    results_->Nested = nullptr;
    EXPECT_EQ(nested, 4);
    EXPECT_EQ(results_->List.size(), 4u);
    std::set<std::string> urls;
    for (const auto& r : results_->List) {
        EXPECT_EQ(r.Body, "hello world");
        urls.insert(r.Url);
    }
    EXPECT_EQ(urls.size(), 4u);
}

TEST_F(HttpServiceTest, SecondSingletonIsRefused)
{
    try {
        // The fixture's singleton is already in place, so this call must throw and leave that one
        // installed.
        SetHttpServiceSingleton(TOwned<THttpServiceSingleton>(New<TTestHttpSingleton>().release()));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "HttpServiceSingleton already assigned");
    }
    EXPECT_EQ(GetHttpServiceSingleton(), singleton_);
}

TEST_F(HttpServiceTest, RunsFromTheTimerPool)
{
    CreateTimerPools();
    TOwned<TTestHttpService> timed = New<TTestHttpService>(true, u"/nonexistent/HttpTraffic.log", true);
    timed->Get(Utf8ToStr(TestServer().Https("/fixed")), 0, results_->Event(), nullptr, false, 0, false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Nothing here calls ProcessRequests; the service has to move by itself from the main loop.
    // The iteration blocks until some source is ready, so the time limit is checked only between
    // events.
    while (results_->List.empty() && std::chrono::steady_clock::now() < limit)
        g_main_context_iteration(nullptr, true);
    // The service is released before the pools it runs from, as they were created before it.
    timed.reset();
    FreeTimerPools();
    ASSERT_EQ(results_->List.size(), 1u);
    EXPECT_EQ(results_->List[0].Code, 200);
    EXPECT_EQ(results_->List[0].Body, "hello world");
}

// With the pool stopped, only the sockets move the transfers: a chain of
// requests, each queued by the previous one's OnDone, runs to its end.
TEST_F(HttpServiceTest, SocketsAloneRunAChainOfRequests)
{
    CreateTimerPools();
    GetTimerPool45()->SetEnabled(false);
    TOwned<TTestHttpService> timed = New<TTestHttpService>(true, u"/nonexistent/HttpTraffic.log", true);
    const UnicodeString url = Utf8ToStr(TestServer().Http("/fixed"));
    results_->Nested = [&] {
        // Results 1 to 4 each queue one more request and the fifth does not, which makes five with
        // the one started below.
        if (results_->List.size() < 5)
            timed->Get(url, 0, results_->Event(), nullptr, false, 0, false);
    };
    timed->Get(url, 0, results_->Event(), nullptr, false, 0, false);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (results_->List.size() < 5 && std::chrono::steady_clock::now() < limit)
        g_main_context_iteration(nullptr, true);
    EXPECT_EQ(timed->RunningCount() + timed->QueuedCount(), 0);
    timed.reset();
    FreeTimerPools();
    ASSERT_EQ(results_->List.size(), 5u);
    for (const auto& result : results_->List) {
        EXPECT_EQ(result.Code, 200);
        EXPECT_EQ(result.Body, "hello world");
    }
}

// A handler that runs the main loop itself (a modal dialog, say) still sees
// the transfers it starts move and end, the sockets alone driving them.
TEST_F(HttpServiceTest, ALoopRunFromAHandlerStillMovesTransfers)
{
    CreateTimerPools();
    GetTimerPool45()->SetEnabled(false);
    TOwned<TTestHttpService> timed = New<TTestHttpService>(true, u"/nonexistent/HttpTraffic.log", true);
    const UnicodeString url = Utf8ToStr(TestServer().Http("/fixed"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t seenInsideTheHandler = 0;
    results_->Nested = [&] {
        // The second result arrives while the first handler is still inside its loop. This check
        // makes that inner call return at once instead of starting a third request.
        if (results_->List.size() != 1)
            return;
        timed->Get(url, 0, results_->Event(), nullptr, false, 0, false);
        while (results_->List.size() < 2 && std::chrono::steady_clock::now() < limit)
            g_main_context_iteration(nullptr, true);
        // Must be 2: the second transfer ended before this handler returned, not later in the
        // outer loop.
        seenInsideTheHandler = results_->List.size();
    };
    timed->Get(url, 0, results_->Event(), nullptr, false, 0, false);
    while (results_->List.size() < 2 && std::chrono::steady_clock::now() < limit)
        g_main_context_iteration(nullptr, true);
    timed.reset();
    FreeTimerPools();
    EXPECT_EQ(seenInsideTheHandler, 2u);
    ASSERT_EQ(results_->List.size(), 2u);
    EXPECT_EQ(results_->List[1].Body, "hello world");
}

} // namespace

namespace {

// An exception of a completion handler leaves the pass after its channel was
// freed; the other results arrive in later passes.
TEST_F(HttpServiceTest, HandlerExceptionLeavesThePass)
{
    int thrown = 0;
    results_->Nested = [&] {
        // The result is already in the list when this throws, so the condition holds for the first
        // completion only and later passes go through.
        if (results_->List.size() == 1)
            throw Exception("handler failed");
    };
    std::vector<int> freed;
    for (int i = 0; i < 3; ++i) {
        THttpRequestContext request;
        service_->InitRequest(request);
        request.Url = Utf8ToStr(TestServer().Http("/fixed?n=" + std::to_string(i)));
        request.Data = New<TTagged>(&freed, i).release();
        request.OwnsData = true;
        request.OnDone = results_->Event();
        service_->AddRequest(request);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (results_->List.size() < 3 && std::chrono::steady_clock::now() < limit) {
        try {
            // Called directly so that the exception can be caught here and the loop can go on with
            // the remaining transfers.
            service_->ProcessRequests();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "handler failed");
            ++thrown;
        }
    }
    EXPECT_EQ(thrown, 1);
    ASSERT_EQ(results_->List.size(), 3u);
    // The handler that raised had not taken its data over: freed with the
    // channel. The others own theirs now.
    EXPECT_EQ(freed.size(), 1u);
    // Starts at 1 because the data of result 0 is already freed and its pointer must not be used.
    // Which of the three requests finished first is not fixed, so only the number of freed objects
    // is checked.
    for (size_t i = 1; i < 3; ++i)
        Free(results_->List[i].Data);
    EXPECT_EQ(freed.size(), 3u);
}

} // namespace
