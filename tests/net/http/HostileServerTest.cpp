// The client side against peers that misbehave: owners freed while their
// transfers run, servers that lie about ranges, send more than asked for,
// stall, or redirect to other protocols.
#include "tests/base/TestSupport.h"
#include "tests/net/CacheTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include "base/io/FileUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "net/cache/HttpFileCache.h"
#include "net/http/HttpBigGet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

using namespace qs_test;

namespace {

// Notes what a download reports, so that a test can pump until Finished and look at the rest
// afterwards. The results start at -1 because 0 is a real value there (CURLE_OK), while ErrorCode
// keeps its 0 when no error is reported.
class TBigGetEvents : public TObject
{
    QS_CLASS(TBigGetEvents, TObject)

    void Error(int32_t code, const UnicodeString&, THttpReceiveContext& result)
    {
        ErrorCode = code;
        ResultCode = result.Code;
        CurlResult = result.CurlResult;
        Finished = true;
    }
    void Done()
    {
        Succeeded = true;
        Finished = true;
    }
    void Progress(int64_t, int64_t) { Progressed = true; }

    bool Progressed = false;
    int32_t ErrorCode = 0;
    int32_t ResultCode = -1;
    int32_t CurlResult = -1;
    bool Succeeded = false;
    bool Finished = false;
};

// Records the results of plain service requests.
class TResults : public TObject
{
    QS_CLASS(TResults, TObject)

    void Done(THttpReceiveContext& result)
    {
        CurlResults.push_back(result.CurlResult);
        // The placeholder keeps a request that brought no body apart from one with an empty body.
        Bodies.push_back(result.Body ? StreamText(result.Body) : std::string("<none>"));
    }
    THttpDoneEvent Event() { return THttpDoneEvent(this, &TResults::Done); }

    std::vector<int32_t> CurlResults;
    std::vector<std::string> Bodies;
};

// Runs real requests through a service of its own, with a temporary folder for the caches and a
// log that can be searched. Nothing moves unless the service is pumped, so a test decides when its
// requests advance.
class HostileServerTest : public THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        folder_ = MakeTempFolder("hostile");
        service_ = New<TTestHttpService>(false, u"/nonexistent/HttpTraffic.log", true);
        log_ = New<TCapturingLog>();
    }
    void TearDown() override
    {
        // The service goes first, while results_ is still there. Left to the destructor the order
        // would be reversed, as results_ is declared after service_ and so is destroyed before it.
        service_.reset();
        log_.reset();
        std::filesystem::remove_all(folder_);
        THttpTest::TearDown();
    }
    UnicodeString Url(const std::string& path) { return Utf8ToStr(TestServer().Http(path)); }
    // Queues a plain GET with the body limit and runs it to its end.
    void Fetch(const std::string& path, int64_t maxBody)
    {
        THttpRequestContext request;
        service_->InitRequest(request);
        request.Url = Url(path);
        request.OnDone = results_->Event();
        request.MaxBodySize = maxBody;
        service_->AddRequest(request);
        // Results of earlier calls stay in the list, so the wait is for one more than there are
        // now, not for the first.
        const size_t count = results_->CurlResults.size();
        ASSERT_TRUE(PumpUntil(service_.get(), [&] { return results_->CurlResults.size() > count; }));
    }
    // A block-wise download of the path into output_ to its end.
    TOwned<TBigGetEvents> Download(const std::string& path, int32_t stallTime = THttpBigGet::DefaultStallTime)
    {
        // Declared before the download and handed back to the caller, so the handlers below point
        // to an object that outlives it. The output is a member for the same reason: the test
        // reads it after the download is freed.
        TOwned<TBigGetEvents> events = New<TBigGetEvents>();
        output_ = New<TMemoryStream>();
        TOwned<THttpBigGet> get =
            New<THttpBigGet>(Url(path), service_.get(), output_.get(), kBigGetBlock, false);
        get->SetStallTime(stallTime);
        get->OnError = THttpBigGetErrorEvent(events.get(), &TBigGetEvents::Error);
        get->OnDone = THttpBigGetDoneEvent(events.get(), &TBigGetEvents::Done);
        get->Start();
        EXPECT_TRUE(PumpUntil(service_.get(), [&] { return events->Finished; }));
        return events;
    }

    std::string folder_;
    TSteppedClock clock_{kClockStart};
    TOwned<TTestHttpService> service_;
    TOwned<TCapturingLog> log_;
    TOwned<TResults> results_ = New<TResults>();
    TOwned<TMemoryStream> output_;
};

TEST_F(HostileServerTest, OwnersFreedWhileTheirTransfersRunAreNeverCalledBack)
{
    // Each owner is freed with its requests queued, then with them running;
    // a later request of the same slow answer shows that the server has
    // answered them all meanwhile.
    const std::string slow = "/slow?chunks=4&delay=100";
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        // The round's tag, together with the letters f, i and g, gives each owner in each round a
        // URL of its own, so no request can be taken for another.
        const std::string tag = running ? "1" : "0";
        TOwned<THttpFileCache> files =
            New<THttpFileCache>(service_.get(), Utf8ToStr(folder_ + "/files"), true, nullptr, 0, 0, 0, 0);
        TOwned<TStrictImageFileCache> images =
            New<TStrictImageFileCache>(service_.get(), Utf8ToStr(folder_ + "/images"), true, u"", nullptr);
        // This stays alive after the download is freed. A late callback would set Finished here
        // and be found by the check at the end of the round.
        TOwned<TBigGetEvents> events = New<TBigGetEvents>();
        TOwned<TMemoryStream> output = New<TMemoryStream>();
        TOwned<THttpBigGet> get =
            New<THttpBigGet>(Url(slow + "&g=" + tag), service_.get(), output.get(), kBigGetBlock, false);
        get->OnProgress = THttpBigGetProgressEvent(events.get(), &TBigGetEvents::Progress);
        get->OnError = THttpBigGetErrorEvent(events.get(), &TBigGetEvents::Error);
        get->OnDone = THttpBigGetDoneEvent(events.get(), &TBigGetEvents::Done);
        files->Get(Url(slow + "&f=" + tag));
        images->GetImage(images->AddAllowedUrl(Url(slow + "&i=" + tag)));
        get->Start();
        if (running) {
            // The HEAD answered: the download's GET runs beside the caches'.
            ASSERT_TRUE(PumpUntil(service_.get(),
                                  [&] { return events->Progressed && service_->RunningCount() == 3; }));
        }
        files.reset();
        images.reset();
        get.reset();
        // Freeing an owner must take its requests out of the service at once, whether they are
        // queued, running or done.
        EXPECT_EQ(service_->QueuedCount() + service_->RunningCount() + service_->DoneCount(), 0);
        Fetch(slow + "&after=" + tag, 0);
        EXPECT_FALSE(events->Finished);
    }
    // One body per round, both from Fetch: the service still works after the owners went away in
    // the middle of their transfers.
    EXPECT_EQ(results_->Bodies, std::vector<std::string>(2, "chunk 0\nchunk 1\nchunk 2\nchunk 3\n"));
}

TEST_F(HostileServerTest, BlocksMustBeTheBytesAskedFor)
{
    struct TCase
    {
        const char* Mode;
        int32_t Error;
        // Blocks written before the download ended.
        int64_t Written;
    };
    // With "zero" the first block is rightly the one from byte 0 and is written; the second claims
    // the same start and is refused, so one block remains. In the two cases after it the first
    // block is refused already and nothing is written.
    const TCase cases[] = {
        {"", 0, 2500},
        // Every range answered from byte 0, saying so.
        {"zero", THttpBigGet::ErrorBlock, kBigGetBlock},
        // The right bytes without a range: not known to be the right ones.
        {"norange", THttpBigGet::ErrorBlock, 0},
        // A range of another file size.
        {"total", THttpBigGet::ErrorBlock, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        TOwned<TBigGetEvents> events = Download(std::string("/hostile/blocks?size=2500&mode=") + c.Mode);
        // ErrorCode is 0 unless Error was called, so a 0 in the table stands for success.
        EXPECT_EQ(events->Succeeded, c.Error == 0);
        EXPECT_EQ(events->ErrorCode, c.Error);
        EXPECT_EQ(StreamText(output_.get()), ServerPattern(0, c.Written));
    }
    // The whole file for a range is not received at all.
    TOwned<TBigGetEvents> events = Download("/blocks?size=2500&mode=ignoreall");
    EXPECT_EQ(events->ErrorCode, THttpBigGet::ErrorBlock);
    // The answer of 2500 bytes is larger than the block asked for, so the size limit stops it
    // before anything reaches the output.
    EXPECT_EQ(events->CurlResult, CURLE_FILESIZE_EXCEEDED);
    EXPECT_EQ(StreamText(output_.get()), "");
}

TEST_F(HostileServerTest, AStalledBlockEndsTheDownloadWithinTheLimit)
{
    // The steady clock is not moved by changes to the system time, nor by the fixture's own clock.
    const auto start = std::chrono::steady_clock::now();
    // The server is told to hold the answer for 20, and the download gives up after a stall time
    // of 1. Ending in under 10 seconds therefore shows that the limit ended it and not the server.
    TOwned<TBigGetEvents> events = Download("/hostile/blocks?size=2500&mode=stall&hold=20", 1);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(events->ErrorCode, THttpBigGet::ErrorBlock);
    EXPECT_EQ(events->CurlResult, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(seconds, 10);
    // The block received before the stall stays in the output, so a failed download can leave a
    // part behind.
    EXPECT_EQ(StreamText(output_.get()), ServerPattern(0, kBigGetBlock));
}

TEST_F(HostileServerTest, OversizeBodiesEndWithAClearErrorAndNoBody)
{
    // Announced by Content-Length (refused by libcurl) or chunked (stopped
    // while it arrives).
    Fetch("/hostile/big?size=5000", 4096);
    Fetch("/hostile/big?size=5000&chunked=1", 4096);
    // A body of exactly the limit passes; one byte more would be too many.
    Fetch("/hostile/big?size=4096&chunked=1", 4096);
    EXPECT_EQ(results_->CurlResults,
              (std::vector<int32_t>{CURLE_FILESIZE_EXCEEDED, CURLE_FILESIZE_EXCEEDED, 0}));
    EXPECT_EQ(results_->Bodies[0], "<none>");
    EXPECT_EQ(results_->Bodies[1], "<none>");
    EXPECT_EQ(results_->Bodies[2], ServerPattern(0, 4096));
    EXPECT_EQ(log_->CountStartingWith(ltError, "TEasyCurl body above 4096 bytes refused"), 2);

    // A cache item above 64 MiB is neither received nor stored.
    TOwned<THttpFileCache> cache =
        New<THttpFileCache>(service_.get(), Utf8ToStr(folder_), false, nullptr, 0, 0, 0, 0);
    // 64 MiB are 67108864 bytes, so this is one byte above the limit.
    TCacheFileDesc* item = cache->Get(Url("/hostile/big?size=67108865"));
    ASSERT_TRUE(
        PumpUntil(service_.get(), [&] { return service_->QueuedCount() + service_->RunningCount() == 0; }));
    // A finished request can still be waiting to be handed out when nothing is queued or running
    // any more, so the service is run once more before the item is looked at.
    service_->ProcessRequests();
    EXPECT_EQ(item->FileSize, -1);
    EXPECT_EQ(item->ErrorCode, -1);
    EXPECT_FALSE(UnicodeFileExists(item->GetFileName()));
}

TEST_F(HostileServerTest, APartOfAFileIsNeverCachedAsTheFile)
{
    TOwned<THttpFileCache> cache =
        New<THttpFileCache>(service_.get(), Utf8ToStr(folder_), false, nullptr, 0, 0, 0, 0);
    // The two URLs differ in whole=1 alone. The first answer carries a part and must leave the
    // item without size, code or file; the second carries all 10 bytes and is stored.
    TCacheFileDesc* part = cache->Get(Url("/hostile/partial"));
    TCacheFileDesc* whole = cache->Get(Url("/hostile/partial?whole=1"));
    ASSERT_TRUE(
        PumpUntil(service_.get(), [&] { return service_->QueuedCount() + service_->RunningCount() == 0; }));
    service_->ProcessRequests();
    EXPECT_EQ(part->FileSize, -1);
    EXPECT_EQ(part->ErrorCode, -1);
    EXPECT_FALSE(UnicodeFileExists(part->GetFileName()));
    EXPECT_EQ(whole->FileSize, 10);
    TOwned<TMemoryStream> stored = New<TMemoryStream>();
    ASSERT_TRUE(whole->LoadToStream(stored.get()));
    EXPECT_EQ(StreamText(stored.get()), "0123456789");
}

TEST_F(HostileServerTest, OnlyHttpAndHttpsAreSpoken)
{
    // The two ways to another protocol: named by the caller, or reached through a redirect from an
    // HTTP server.
    for (const std::string& url :
         {std::string("file:///etc/hostname"), TestServer().Http("/hostile/redirect-ftp")}) {
        SCOPED_TRACE(url);
        TOwned<TPerformEasyCurl> perform = New<TPerformEasyCurl>(GetGlobalCurlShare(), TEasyCurlClass(), 1);
        TEasyCurl* easy = perform->Easy();
        ASSERT_NE(easy, nullptr);
        easy->SetUrl(url);
        easy->SetProxy("");
        // Redirects have to be allowed here. Otherwise the second transfer would end with the
        // redirect itself as a good result and never try the other protocol.
        easy->SetRedirect(5);
        ASSERT_TRUE(perform->StartPerform());
        RunToEnd(perform.get());
        EXPECT_EQ(easy->Result(), CURLE_UNSUPPORTED_PROTOCOL);
        // The redirect's own answer may have brought a body, so an empty one is demanded for the
        // file URL alone.
        if (url.rfind("file:", 0) == 0) {
            EXPECT_EQ(StreamText(easy->BodyStream()), "");
        }
    }
}

} // namespace
