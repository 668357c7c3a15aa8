// Helpers of the web-service client tests: a configuration whose hosts the
// [RewriteUrls] rules of a test main.ini map to the local server's platform
// endpoints, an ad store, pumping a client and reading the server's record
// of requests.
#pragma once

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "base/formats/IniFiles.h"
#include "services/BaseAdUtil.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceClient.h"
#include "services/WebServiceUtil.h"

#include <functional>
#include <string>

namespace qs_test {

class TTestTolvaConfig : public TBaseTolvaConfig
{
    QS_CLASS(TTestTolvaConfig, TBaseTolvaConfig)

    using TBaseTolvaConfig::TBaseTolvaConfig;
    RawByteString GetUserAgentHeader(bool forDownloader) override
    {
        return forDownloader ? "User-Agent: TestDownloader/1" : "User-Agent: TestLauncher/1";
    }
    RawByteString GetDownloaderHeader() override { return "Sec-Downloader: test"; }
    int32_t GetChannelId() override { return 5; }
    int32_t GetBuildId() override { return 19; }
    int32_t GetStatPer() override { return 3; }
    bool SendsPortalConfirm() override { return PortalConfirm; }
    bool IsCloudClient() override { return Cloud; }

    bool PortalConfirm = false;
    bool Cloud = false;
};

class TTestAdStore : public TBaseAdClient
{
    QS_CLASS(TTestAdStore, TBaseAdClient)

    explicit TTestAdStore(TUnicodeIniFile* ini);
    bool IsDefaultLinkGame(const TGameId&) override { return false; }
    TAdSection* GetAdSection() override { return ad_.get(); }
    TAdExtCfgSection* GetExtCfgSection() override { return ext_.get(); }

private:
    TOwned<TAdSection> ad_;
    TOwned<TAdExtCfgSection> ext_;
};

// A temporary folder with main.ini whose [RewriteUrls] map the platform
// hosts of the configuration to http://127.0.0.1:<port>/<kind>/ (port 0:
// the local server's); also the log folder of the clients.
class TPlatformFixture : public THttpTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Rules for the configuration pointing at the port.
    TOwned<TRewriteUrls> MakeRules(TTestTolvaConfig* config, int port);
    // The server's "http://127.0.0.1:<port>/<kind>/".
    std::string Prefix(const std::string& kind) const;

    std::string dir_;
    TOwned<TUnicodeIniFile> ini_;
    TOwned<TCapturingLog> log_;
};

// Calls OnTimer until the condition holds; fails after a generous limit.
bool PumpClient(TWebServiceClient* client, const std::function<bool()>& condition);
// The local server's recorded requests that contain the text.
std::string ServerRequests(const std::string& match);
// The same for a text of any characters (percent-coded for the log's query).
std::string ServerRequestsWith(const std::string& text);
// Lets the server send the held answer of the id; returns once it is sent.
void ReleaseHeld(const std::string& id);
// The whole file, or "".
std::string ReadWholeFile(const std::string& fileName);

} // namespace qs_test
