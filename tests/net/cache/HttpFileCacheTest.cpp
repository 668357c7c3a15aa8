// The HTTP-backed caches against the local server with a stepped clock:
// when an item is downloaded, what a result does to it, who is notified,
// and the image cache's allowed URLs, joins, limits and freshness rules.
#include "tests/base/TestSupport.h"
#include "tests/net/CacheTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "net/cache/HttpFileCache.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qs_test;

namespace {

// The Last-Modified of the /lastmod answers.
constexpr int64_t kServerFileTime = 1700000000;

// Runs the HTTP-backed caches against the local test server. A request made through a cache is
// queued on service_, Drain pumps the service until the transfers end, and the results then show
// in the item's size, error code and cache time. The plain HTTP cache also queues change
// notifications, which reach recorder_ on the next OnTimer. Time moves only through clock_, so
// freshness and retry periods are tested without waiting. The derived fixtures must drain and
// destroy their cache before the service goes away.
class HttpCacheTestBase : public THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        folder_ = MakeTempFolder("httpcache");
        ASSERT_FALSE(folder_.empty());
        service_ = New<TTestHttpService>(false, u"/nonexistent/HttpTraffic.log", true);
        recorder_ = New<TItemRecorder>();
    }
    void TearDown() override
    {
        // By now the derived TearDown has destroyed its cache, which was built on a raw pointer to
        // this service. The folder goes after both.
        service_.reset();
        std::filesystem::remove_all(folder_);
        THttpTest::TearDown();
    }
    // Runs the service until nothing is queued or running.
    void Drain()
    {
        // Pumps the service alone: cache notifications stay queued until OnTimer is called. A
        // time-out fails the test but returns just from this helper, so the caller carries on.
        ASSERT_TRUE(PumpUntil(service_.get(),
                              [this] { return service_->QueuedCount() + service_->RunningCount() == 0; }));
    }
    std::string Url(const std::string& path) { return TestServer().Http(path); }

    std::string folder_;
    TSteppedClock clock_{kClockStart};
    TOwned<TTestHttpService> service_;
    TOwned<TItemRecorder> recorder_;
};

class HttpFileCacheTest : public HttpCacheTestBase
{
protected:
    void SetUp() override
    {
        HttpCacheTestBase::SetUp();
        // With these zeros the cache still applies periods of its own: the tests below find a
        // failed download retried at 5 minutes and a good file revalidated at 25 hours.
        cache_ = New<THttpFileCache>(service_.get(), Utf8ToStr(folder_), false, nullptr, 0, 0, 0, 0);
        cache_->AddNotifier(recorder_->Event());
    }
    void TearDown() override
    {
        // Downloads still under way report to cache_, so they have to finish before it is
        // destroyed.
        Drain();
        cache_.reset();
        HttpCacheTestBase::TearDown();
    }
    // A URL of the path carrying a fresh key; key_ keeps the key.
    UnicodeString Keyed(const std::string& path)
    {
        // A new key makes the URL unknown to the cache and lets the server's requests be counted
        // for it alone. "/fixed" gets "?key=", while a path that already has a query gets "&key=".
        // Each call replaces key_, so Downloads() refers to the latest URL.
        key_ = UniqueServerKey();
        return Utf8ToStr(Url(path + (path.find('?') == std::string::npos ? "?" : "&") + "key=" + key_));
    }
    // Downloads the URL into the cache and delivers the notifications.
    TCacheFileDesc* Fetch(const UnicodeString& url)
    {
        // When the cache can answer from disk nothing is queued and Drain ends at once. The
        // notifications stay in recorder_ until Delivered() clears them.
        TCacheFileDesc* item = cache_->Get(url);
        Drain();
        cache_->OnTimer(nullptr);
        return item;
    }
    size_t Downloads() { return ServerRequests(service_.get(), key_).size(); }
    // Ticks first, so changes still in the queue are counted too, then empties the recorder. Each
    // call thus gives the number since the previous one, and a bare call serves to discard what a
    // set-up step caused.
    size_t Delivered()
    {
        cache_->OnTimer(nullptr);
        const size_t n = recorder_->Items.size();
        recorder_->Items.clear();
        return n;
    }

    TOwned<THttpFileCache> cache_;
    std::string key_;
};

TEST_F(HttpFileCacheTest, WaitersShareOneDownloadAndAreEachNotified)
{
    const UnicodeString url = Keyed("/fixed");
    TCacheFileDesc* item = cache_->Get(url);
    // The second request joins the running download and gets the same item, but counts as a waiter
    // of its own: two pending, two notifications, one transfer.
    EXPECT_EQ(cache_->Get(url), item);
    EXPECT_EQ(cache_->PendingCount(item), 2);
    Drain();
    EXPECT_EQ(Delivered(), 2u);
    EXPECT_EQ(Downloads(), 1u);
    EXPECT_EQ(item->FileSize, 11);
    EXPECT_EQ(item->Mime, "text/plain");
    EXPECT_EQ(item->CacheTime, kClockStart);
    EXPECT_EQ(item->ErrorCode, 0);

    const UnicodeString once = Keyed("/fixed");
    THttpFileCacheRequest request;
    InitHttpFileCacheRequest(request);
    request.Url = once;
    cache_->Request(request);
    EXPECT_TRUE(request.Queued);
    // With NotifyOnce a request for an item that is already awaited adds no further waiter, so
    // Queued comes back false and the two requests end in a single notification.
    request.NotifyOnce = true;
    cache_->Request(request);
    EXPECT_FALSE(request.Queued);
    Drain();
    EXPECT_EQ(Delivered(), 1u);
    EXPECT_EQ(Downloads(), 1u);
}

TEST_F(HttpFileCacheTest, FreshItemsComeFromDiskAndOldOnesAreRevalidated)
{
    const UnicodeString url = Keyed("/lastmod?honor=1&t=" + std::to_string(kServerFileTime));
    TCacheFileDesc* item = Fetch(url);
    ASSERT_EQ(item->FileTime, kServerFileTime);
    const std::string body = "modified body";
    Delivered();

    clock_.Advance(10 * 60);
    THttpFileCacheRequest request;
    InitHttpFileCacheRequest(request);
    request.Url = url;
    // Ten minutes after the download the item is still fresh. No request reaches the server, yet
    // the caller is notified just as after a download, so it need not treat the two cases
    // differently.
    cache_->Request(request);
    EXPECT_FALSE(request.Queued);
    EXPECT_EQ(Delivered(), 1u);
    EXPECT_EQ(Downloads(), 1u);

    clock_.Set(kClockStart + 25 * 3600);
    item->SetErrorCode(-1); // a conditional answer clears an old failure
    cache_->Request(request);
    EXPECT_TRUE(request.Queued);
    Drain();
    const std::vector<std::string> requests = ServerRequests(service_.get(), key_);
    ASSERT_EQ(requests.size(), 2u);
    // The second request is conditional. Its answer leaves the file in place, clears the error
    // code and renews the cache time, so the body read below is still that of the first download.
    EXPECT_EQ(requests[1], "GET - ims");
    EXPECT_EQ(item->ErrorCode, 0);
    EXPECT_EQ(item->CacheTime, kClockStart + 25 * 3600);
    EXPECT_TRUE(item->IsValid(false));
    TOwned<TMemoryStream> content = New<TMemoryStream>();
    ASSERT_TRUE(item->LoadToStream(content.get()));
    EXPECT_EQ(StreamText(content.get()), body);
    EXPECT_EQ(Delivered(), 1u);
}

TEST_F(HttpFileCacheTest, NetworkFailureIsRetriedAfterTheRetryPeriod)
{
    const UnicodeString url = Keyed("/close"); // promises more than it sends
    TCacheFileDesc* item = Fetch(url);
    EXPECT_EQ(item->ErrorCode, -1);
    // A failure stamps the cache time as well, and the retry period runs from there. At 2 minutes
    // Get starts nothing; at 5 minutes, counted from the failure and not from the last attempt, it
    // queues a download.
    EXPECT_EQ(item->CacheTime, kClockStart);
    clock_.Advance(2 * 60);
    cache_->Get(url);
    EXPECT_EQ(cache_->PendingCount(item), 0);
    clock_.Set(kClockStart + 5 * 60);
    cache_->Get(url);
    EXPECT_EQ(cache_->PendingCount(item), 1);
    Drain();
    EXPECT_EQ(Downloads(), 2u);
}

TEST_F(HttpFileCacheTest, TagAndDigestDecideOverAge)
{
    const UnicodeString url = Keyed("/fixed");
    TCacheFileDesc* item = Fetch(url);
    Delivered();
    THttpFileCacheRequest request;
    InitHttpFileCacheRequest(request);
    request.Url = url;
    request.LocalTag = u"v2";
    cache_->Request(request); // fresh, but another tag
    EXPECT_TRUE(request.Queued);
    // The item takes over the new tag as soon as the request is queued, before the download has
    // finished.
    EXPECT_EQ(item->LocalTag, u"v2");
    Drain();
    EXPECT_EQ(Downloads(), 2u);
    Delivered();

    clock_.Advance(301); // past the check period
    TMD5Digest digest{};
    ASSERT_TRUE(item->CalcMD5(digest, 4096));
    request.MD5 = digest;
    // The digest matches the stored file, so it is served from disk. After the flip of one bit the
    // same file no longer matches and is downloaded, although an age of 301 seconds is well within
    // the ten minutes that passed as fresh earlier.
    cache_->Request(request);
    EXPECT_FALSE(request.Queued);
    EXPECT_EQ(Delivered(), 1u);
    request.MD5[0] ^= 1;
    cache_->Request(request);
    EXPECT_TRUE(request.Queued);
    Drain();
    // One download from Fetch, one for the changed tag and one for the changed digest; the
    // matching digest added none.
    EXPECT_EQ(Downloads(), 3u);
}

TEST_F(HttpFileCacheTest, ErrorAnswersKeepOrDeleteTheFile)
{
    struct TCase
    {
        int Status;
        bool FileKept;
    };
    // 404 and 410 say that the resource is gone, so the old copy is deleted. 403 and 500 leave it
    // in place, although the item records the error in all four cases.
    const TCase cases[] = {{404, false}, {403, true}, {410, false}, {500, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        const UnicodeString url = Keyed("/status/" + std::to_string(c.Status));
        TOwned<TMemoryStream> old = StreamOf("old copy");
        TCacheFileDesc* item = cache_->StoreFile(url, old.get(), 0, "", 0);
        // The copy was stored just now and would count as fresh; without a cache time Fetch has to
        // ask the server.
        item->ClearCacheTime();
        // Taken before the fetch, so that the check on disk looks at the old copy's path even if
        // the download deletes it.
        const UnicodeString fileName = item->GetFileName();
        Fetch(url);
        EXPECT_EQ(item->ErrorCode, c.Status);
        EXPECT_EQ(item->CacheTime, kClockStart);
        EXPECT_EQ(item->FileSize >= 0, c.FileKept);
        EXPECT_EQ(std::filesystem::exists(StrToUtf8(fileName)), c.FileKept);
    }
}

TEST_F(HttpFileCacheTest, TlsFailureAndGoingBackOnline)
{
    // TLS spoken to the plain port fails in the handshake.
    const UnicodeString tls =
        Utf8ToStr("https://127.0.0.1:" + std::to_string(TestServer().HttpPort) + "/fixed");
    TCacheFileDesc* tlsItem = Fetch(tls);
    EXPECT_EQ(tlsItem->ErrorCode, -2);
    // Nothing is expected to listen on port 1, so the connection is refused. That counts as a
    // network failure (-1), unlike the failed handshake (-2), and switches the service to offline.
    TCacheFileDesc* refused = Fetch(u"http://127.0.0.1:1/refused");
    EXPECT_EQ(refused->ErrorCode, -1);
    EXPECT_TRUE(service_->Offline());
    // Even a 404 proves that the network works. Going back online clears the cache times of items
    // with negative codes, so they can be retried at once, while a real HTTP answer keeps its
    // time.
    TCacheFileDesc* notFound = Fetch(Keyed("/status/404"));
    EXPECT_FALSE(service_->Offline()); // a finished transfer: back online
    EXPECT_EQ(tlsItem->CacheTime, 0);
    EXPECT_EQ(refused->CacheTime, 0);
    EXPECT_EQ(notFound->CacheTime, kClockStart); // positive codes stay
    // The clock has not moved since the failure, so the retry period alone would forbid this
    // download. It is queued because the cache time was reset to 0.
    cache_->Get(tls);
    EXPECT_EQ(cache_->PendingCount(tlsItem), 1);
}

class StrictImageFileCacheTest : public HttpCacheTestBase
{
protected:
    void SetUp() override
    {
        HttpCacheTestBase::SetUp();
        // The server root is the base URL, so relative image names such as "/fixed" or "held?..."
        // resolve to the local server.
        cache_ = New<TStrictImageFileCache>(service_.get(), Utf8ToStr(folder_), false, Utf8ToStr(Url("/")),
                                            nullptr);
        cache_->SetImageDecoder(&DecodeTestPicture);
    }
    void TearDown() override
    {
        Drain();
        cache_.reset();
        HttpCacheTestBase::TearDown();
    }

    TOwned<TStrictImageFileCache> cache_;
};

TEST_F(StrictImageFileCacheTest, OnlyAllowedUrlsAreServedAndJoinedToTheBase)
{
    // A URL that was never allowed gives null and leaves no trace: no download is queued and no
    // item is created.
    EXPECT_EQ(cache_->GetImage(u"fixed"), nullptr);
    EXPECT_EQ(service_->QueuedCount(), 0);
    EXPECT_EQ(cache_->GetCount(), 0);

    struct TCase
    {
        const char16_t* Base;
        const char16_t* Url;
        const char16_t* Absolute;
    };
    // Base and relative URL are joined with a single slash, whichever side brings it, and a URL
    // with its own http or https scheme ignores the base. The last row is the exception: a base of
    // just "/" is not trimmed, which gives "//a.png".
    const TCase cases[] = {
        {u"http://img/base/", u"/a.png", u"http://img/base/a.png"},
        {u"http://img/base/", u"a.png", u"http://img/base/a.png"},
        {u"http://img/base", u"/a.png", u"http://img/base/a.png"},
        {u"http://img/base/", u"https://cdn/x.png", u"https://cdn/x.png"},
        {u"http://img/base/", u"http://cdn/x.png", u"http://cdn/x.png"},
        {u"/", u"/a.png", u"//a.png"},
    };
    for (const TCase& c : cases) {
        TOwned<TStrictImageFileCache> joined =
            New<TStrictImageFileCache>(service_.get(), u"", true, c.Base, nullptr);
        EXPECT_EQ(joined->MakeAbsoluteUrl(c.Url), c.Absolute) << StrToUtf8(c.Url);
    }

    EXPECT_EQ(cache_->AddAllowedUrl(u"/fixed"), u"/fixed");
    TCacheFileDesc* item = cache_->GetImage(u"/fixed");
    ASSERT_NE(item, nullptr);
    // Callers use the short allowed URL, but the item is stored under the absolute one.
    EXPECT_EQ(item->Url, Utf8ToStr(Url("/fixed")));
    EXPECT_EQ(cache_->PendingCount(), 1);
    EXPECT_EQ(cache_->GetImage(u"/fixed"), item); // already downloading
    EXPECT_EQ(service_->QueuedCount(), 1);
    Drain();
    EXPECT_EQ(cache_->PendingCount(), 0);
    EXPECT_EQ(item->FileSize, 11);
    EXPECT_EQ(item->ErrorCode, 0);
    // The eleven bytes arrived without error, so the download counts as a success; a body that
    // does not decode just leaves the item without an image.
    EXPECT_FALSE(item->Image()); // not a picture
}

TEST_F(StrictImageFileCacheTest, SixImageDownloadsRunAtOnce)
{
    // The answers are held by the server until the counts are seen.
    const std::string hold = UniqueHoldId("sixdownloads");
    for (int i = 0; i < 8; ++i) {
        // The number n makes eight different URLs and so eight items; equal ones would have joined
        // a single download.
        const UnicodeString url = Utf8ToStr("held?chunks=2&id=" + hold + "&n=" + std::to_string(i));
        cache_->AddAllowedUrl(url);
        ASSERT_NE(cache_->GetImage(url), nullptr);
    }
    EXPECT_EQ(cache_->PendingCount(), 8);
    // One pass starts as many transfers as the limit allows. Since the server holds the answers
    // none can finish early, and the eight split into 6 running and 2 queued.
    service_->ProcessRequests();
    EXPECT_EQ(service_->RunningCount(), 6);
    EXPECT_EQ(service_->QueuedCount(), 2);
    // Must come before Drain, which would otherwise wait for answers that the server is still
    // holding back.
    ReleaseHold(hold);
    Drain();
    EXPECT_EQ(cache_->PendingCount(), 0);
}

TEST_F(StrictImageFileCacheTest, DecodedImagesStayFreshLongerThanMissingOnes)
{
    struct TCase
    {
        std::string Bytes;
        bool Decoded;
        int64_t FreshFor;
    };
    const TCase cases[] = {
        {"PIC picture", true, TStrictImageFileCache::StaleWithImage},
        {"no picture", false, TStrictImageFileCache::StaleNoImage},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FreshFor);
        // The previous case moved the clock on, so each case starts again from the same moment as
        // the cache time it stores.
        clock_.Set(kClockStart);
        const UnicodeString url = Utf8ToStr("fixed?key=" + UniqueServerKey());
        cache_->AddAllowedUrl(url);
        TOwned<TMemoryStream> bytes = StreamOf(c.Bytes);
        // Puts the bytes straight into the cache under the absolute URL, the one GetImage looks
        // up, so the test controls the content and its age without a download.
        cache_->StoreFile(cache_->MakeAbsoluteUrl(url), bytes.get(), 0, "", kClockStart);
        // One second before the limit GetImage still serves the item without a download; at
        // exactly FreshFor it queues one. Which limit applies depends on whether the stored bytes
        // gave an image.
        clock_.Advance(c.FreshFor - 1);
        TCacheFileDesc* item = cache_->GetImage(url);
        EXPECT_EQ(static_cast<bool>(item->Image()), c.Decoded);
        EXPECT_EQ(cache_->PendingCount(), 0);
        clock_.Advance(1);
        cache_->GetImage(url);
        EXPECT_EQ(cache_->PendingCount(), 1);
        Drain();
        // The server's body is not a picture either, so the refresh renews the cache time without
        // bringing a new image. The first case keeps the picture decoded earlier and the second
        // still has none.
        EXPECT_EQ(item->CacheTime, clock_.Now());
        EXPECT_EQ(static_cast<bool>(item->Image()), c.Decoded); // the old picture is kept
    }
}

} // namespace
