// The launcher's HTTP singleton and services against the local test server:
// the CA bundle, the proxy, the user-agent line, the URL rules and the
// traffic log switched at run time.
#include "AppFixture.h"

#include "app/MainHttpServiceUtil.h"
#include "base/text/Utf.h"
#include "net/cache/HttpFileCache.h"
#include "resources/ResourceData.h"
#include "services/Config.h"

#include <cstdlib>
#include <filesystem>

using namespace qs_test;

namespace {

// Fixture for tests that each start the application themselves. Ini and Before feed the two
// startup hooks below, so a test fills them before StartApplication() and a later change does not
// affect an application that is already up.
class HttpServicesTest : public AppFixture
{
protected:
    // GET of the URL through the service; the body, or "" on failure.
    std::string Get(THttpService* service, const std::string& url, const TRawByteStringDynArray& headers = {})
    {
        // Receives the completion event. The event binds an object and a method, so the outcome
        // has to live in an object and not in a lambda.
        struct TResult : TObject
        {
            QS_CLASS(TResult, TObject)
            void Done(THttpReceiveContext& context)
            {
                Finished = true;
                Code = context.Code;
                Url = StrToUtf8(context.Url);
                // A request may end without a body stream. Body then stays empty, which is what
                // Get returns.
                if (context.Body)
                    Body = StreamText(context.Body);
            }
            bool Finished = false;
            int32_t Code = 0;
            std::string Url;
            std::string Body;
        };
        // The event below holds only a raw pointer to this object, so it has to outlive the
        // request. Pumping until Finished is set ensures that before the owner goes out of scope.
        TOwned<TResult> result = New<TResult>();
        THttpRequestContext request;
        // Runs before the assignments below, so that the URL, headers and event set here are the
        // ones that stand.
        service->InitRequest(request);
        request.Url = Utf8ToStr(url);
        request.Headers = headers;
        request.OnDone = THttpDoneEvent(result.get(), &TResult::Done);
        service->AddRequest(request);
        PumpUntil(service, [&] { return result->Finished; });
        // Each Get overwrites both fields, so read them before the next call. The body is returned
        // whatever the code was; a test that cares about the status has to check LastCode.
        LastCode = result->Code;
        LastUrl = result->Url;
        return result->Body;
    }

    // The rules of ExtraRules, plus whatever a test sets before starting.
    std::string ExtraIni() override { return Ini; }
    void BeforeApplication() override
    {
        // Most tests leave Before empty, and calling an empty std::function throws.
        if (Before)
            Before();
    }

    std::string Ini;
    std::function<void()> Before;
    int32_t LastCode = 0;
    std::string LastUrl;
};

} // namespace

TEST_F(HttpServicesTest, BundleIsWrittenAndServesTlsRequests)
{
    StartApplication();
    const std::string bundle = ConfigDir() + "CABundle.pem";
    EXPECT_EQ(StrToUtf8(CABundleFile), bundle);
    EXPECT_GT(std::filesystem::file_size(bundle), 100u);
    EXPECT_EQ(CAInfoFlags, 0u);
    // The test server's CA came in through CURL_CA_BUNDLE.
    EXPECT_NE(ReadWholeFile(bundle).find(ReadWholeFile(TestServer().CaFile).substr(0, 80)),
              std::string::npos);
    // The TLS handshake can only succeed if the service accepts the test server's CA, so this
    // checks that the bundle is used and not just written.
    EXPECT_EQ(Get(app_->HttpService(), TestServer().Https("/fixed")), "hello world");
}

TEST_F(HttpServicesTest, SmallOrUnwritableBundleSetsNoCaFileAndReportsItsFlags)
{
    struct Case
    {
        const char* what;
        bool unwritable;
        uint32_t flags;
    };
    // Copied into a string because the first case unsets the variable, and because constructing a
    // std::string from a null getenv result is undefined.
    const std::string savedBundle = std::getenv("CURL_CA_BUNDLE") ? std::getenv("CURL_CA_BUNDLE") : "";
    const TUnicodeStringDynArray savedSystem = SystemCABundleFiles;
    for (const Case& c :
         {Case{"small", false, kCAInfoNoSystemBundle}, Case{"unwritable", true, kCAInfoFailed}}) {
        SCOPED_TRACE(c.what);
        // Clears the events recorded by the previous case, which could otherwise satisfy the
        // search for kStatCAInfoFlags below.
        AppTestRecord() = {};
        if (c.unwritable) {
            // A folder where the bundle file would go.
            Before = [] { std::filesystem::create_directories(ConfigDir() + "CABundle.pem"); };
        } else {
            // No system list and tiny built-in certificates.
            Before = [] {
                ::unsetenv("CURL_CA_BUNDLE");
                // All sources have to shrink together: with the variable unset, this list empty
                // and one byte for each built-in certificate, nothing is left to make a bundle of
                // useful size.
                SystemCABundleFiles.clear();
                RegisterResourceOverrideForTests(u"cacert.pem", "x");
                RegisterResourceOverrideForTests(u"russian_trusted_root_ca.cer", "y");
            };
        }
        StartApplication();
        ::setenv("CURL_CA_BUNDLE", savedBundle.c_str(), 1);
        // The list and the overrides are process-wide, so they are put back once startup has used
        // them and before the second case runs.
        SystemCABundleFiles = savedSystem;
        FreeResourceOverrides();

        EXPECT_TRUE(CABundleFile.empty() || c.unwritable) << StrToUtf8(CABundleFile);
        // Holds for both cases: the path is missing in the first and a folder in the second, and
        // neither is a regular file.
        EXPECT_FALSE(std::filesystem::is_regular_file(ConfigDir() + "CABundle.pem"));
        // Masked, so other flags may be set as well; only the expected one is required.
        EXPECT_EQ(CAInfoFlags & c.flags, c.flags);
        if (c.unwritable) {
            EXPECT_GE(CountLogLines("InitCAInfo:"), 1);
        }
        TOwned<TEasyCurl> easy = New<TEasyCurl>();
        GetHttpServiceSingleton()->PrepareEasyCurl(easy.get(), true);
        EXPECT_EQ(easy->CAFile(), "");
        StartServices();
        // Called by hand so that the flags are reported now, without waiting for a timer.
        app_->OnMediumTick(nullptr);
        bool reported = false;
        for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
            if (e.EventId == kStatCAInfoFlags) {
                reported = true;
                EXPECT_EQ(e.Tags[0], CAInfoFlags);
            }
        EXPECT_TRUE(reported);
        StopApplication();
        std::error_code ignored;
        // Removes the folder that blocked the bundle. The error_code overload does not throw, and
        // in the first case there is nothing to remove.
        std::filesystem::remove_all(ConfigDir() + "CABundle.pem", ignored);
    }
}

TEST_F(HttpServicesTest, ProxyOnlyForRequestsThatAllowOne)
{
    // A closed port as proxy: a request through it fails.
    Ini = "[Main]\nProxy=http://127.0.0.1:9\n";
    StartApplication();
    for (bool useProxy : {false, true}) {
        SCOPED_TRACE(useProxy ? "proxy allowed" : "no proxy");
        TOwned<TPerformEasyCurl> perform = New<TPerformEasyCurl>(GetGlobalCurlShare(), TEasyCurlClass(), 1);
        TEasyCurl* easy = perform->Easy();
        easy->Reset();
        easy->SetUrl(TestServer().Http("/fixed"));
        GetHttpServiceSingleton()->PrepareEasyCurl(easy, useProxy);
        EXPECT_EQ(easy->Proxy(), useProxy ? "http://127.0.0.1:9" : "");
        ASSERT_TRUE(perform->StartPerform());
        RunToEnd(perform.get());
        // Curl gives response code 0 when no HTTP response arrived, as with the refused proxy
        // connection; the direct request gets 200.
        EXPECT_EQ(easy->GetResponseCode(), useProxy ? 0 : 200);
    }
}

TEST_F(HttpServicesTest, UserAgentOnlyOnRequestsWithoutHeaders)
{
    StartApplication();
    const std::string agent = "User-Agent: " + std::string(GlobalConfig->GetDownloaderUserAgent(0));
    EXPECT_NE(Get(app_->HttpService(), TestServer().Http("/echo")).find(agent), std::string::npos);
    const std::string own = Get(app_->StatHttpService(), TestServer().Http("/echo"), {"X-Own: 1"});
    EXPECT_NE(own.find("X-Own: 1"), std::string::npos);
    // Searches for the bare product token and not the full agent line, so the check does not
    // depend on the rest of the text.
    EXPECT_EQ(own.find("Downloader/"), std::string::npos) << own;
}

TEST_F(HttpServicesTest, CacheDownloadsPassTheRulesButNeverLoseTls)
{
    const std::string http = TestServer().Http("/");
    const std::string https = TestServer().Https("/");
    Ini = "[RewriteUrls]\nhttp://files.orvel.invalid/=" + http + "\nhttps://tls.orvel.invalid/=" + https +
          "\nhttps://plain.orvel.invalid/=" + http + "\n";
    StartApplication();
    StartServices();
    THttpFileCache* cache = app_->GameSearchCache();
    struct Case
    {
        const char* url;
        const char* key;
        bool reaches;
    };
    for (const Case& c : {Case{"http://files.orvel.invalid/fixed", "rw-http", true},
                          Case{"https://tls.orvel.invalid/fixed", "rw-https", true},
                          Case{"https://plain.orvel.invalid/fixed", "rw-downgrade", false}}) {
        SCOPED_TRACE(c.url);
        // The process id keeps the key apart from those of other runs, in both the cache and the
        // server's log.
        const std::string key = std::string(c.key) + "-" + std::to_string(::getpid());
        const UnicodeString url = Utf8ToStr(std::string(c.url) + "?key=" + key);
        TCacheFileDesc* item = cache->Get(url);
        // Zero pending means the download has ended, whether it succeeded or failed.
        PumpUntil(cache->Service(), [&] { return cache->PendingCount(item) == 0; });
        EXPECT_EQ(item->Url, url);
        // Asks the server which requests it saw with this key, so the check does not rely on the
        // cache's own account.
        const std::string served = Get(app_->StatHttpService(), TestServer().Http("/log?key=" + key));
        if (c.reaches) {
            EXPECT_EQ(served.rfind("GET ", 0), 0u) << served;
            TOwned<TMemoryStream> body = New<TMemoryStream>();
            ASSERT_TRUE(item->LoadToStream(body.get()));
            EXPECT_EQ(StreamText(body.get()), "hello world");
        } else {
            EXPECT_EQ(served, "");
            EXPECT_NE(item->ErrorCode, 0);
        }
    }
    // The result reports the URL as queued, not as rewritten.
    Get(app_->HttpService(), "http://files.orvel.invalid/fixed");
    EXPECT_EQ(LastCode, 200);
    EXPECT_EQ(LastUrl, "http://files.orvel.invalid/fixed");
}

TEST_F(HttpServicesTest, TrafficLogFollowsTheSettingOnTheNextRequest)
{
    StartApplication();
    // Paired by index with services below: each service writes its own log file.
    const std::string logs[] = {ConfigDir() + "HttpTraffic.log", ConfigDir() + "StatHttpTraffic.log"};
    TMainHttpService* services[] = {app_->HttpService(), app_->StatHttpService()};
    for (int i = 0; i < 2; ++i) {
        Get(services[i], TestServer().Http("/fixed"));
        EXPECT_FALSE(std::filesystem::exists(logs[i]));
    }
    // Changed while the application is running; the next request on each service has to pick it
    // up.
    GlobalConfig->SetLogHttpTraffic(1);
    for (int i = 0; i < 2; ++i) {
        Get(services[i], TestServer().Http("/fixed?traffic=on"));
        EXPECT_NE(services[i]->TrafficLog(), nullptr);
        EXPECT_NE(ReadWholeFile(logs[i]).find("traffic=on"), std::string::npos) << logs[i];
    }
    GlobalConfig->SetLogHttpTraffic(0);
    for (int i = 0; i < 2; ++i) {
        Get(services[i], TestServer().Http("/fixed?traffic=off"));
        EXPECT_EQ(services[i]->TrafficLog(), nullptr);
        // The file from the previous step is still there with its traffic=on entry, so the check
        // looks for the new marker and not for a missing file.
        EXPECT_EQ(ReadWholeFile(logs[i]).find("traffic=off"), std::string::npos) << logs[i];
    }
}
