// Round trips of the XML RPC client: 200 sequential SetPref calls against
// the local test server (started here on 127.0.0.1, reached through
// [RewriteUrls] rules), pumped by a tight OnTimer loop and by the 45 ms timer
// pool, beside the floor of a raw libcurl easy POST of the same body on a
// reused connection and beside the curl program posting it 200 times on one
// connection. Each run reports p50/p99 per call; the table at the end gives
// each of ours against the easy-handle floor.
#include "BenchSupport.h"
#include "LocalHttpServer.h"
#include "base/formats/IniFiles.h"
#include "base/formats/XmlWriter.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "net/curl/CurlAPI.h"
#include "net/http/HttpService.h"
#include "services/TolvaClient.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <map>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kCalls = 200;

TLocalHttpServer server;
std::string serverDir;
int httpPort = 0;

std::map<std::string, TRunResult> lastResults;

class TBenchConfig : public TBaseTolvaConfig
{
    QS_CLASS(TBenchConfig, TBaseTolvaConfig)
    TBenchConfig() : TBaseTolvaConfig(0, 0) {}
    RawByteString GetUserAgentHeader(bool) override { return "User-Agent: Bench/1"; }
    RawByteString GetDownloaderHeader() override { return "Sec-Downloader: bench"; }
    int32_t GetChannelId() override { return 1; }
    int32_t GetBuildId() override { return 1; }
    int32_t GetStatPer() override { return 1; }
};

class TCounter : public TObject
{
    QS_CLASS(TCounter, TObject)
    void OnSetPref(int32_t status, int32_t) { Failed += status != 0 ? 1 : 0, ++Done; }
    int Done = 0;
    int Failed = 0;
};

std::string SetPrefUrl()
{
    return "http://127.0.0.1:" + std::to_string(httpPort) + "/authdl/tolva.php?hint=SetPref";
}

RawByteString SetPrefBody()
{
    TOwned<TNOMNode> node = New<TNOMNode>(u"SetPref");
    node->AddAttr(u"SessionKey", u"bench");
    node->AddAttr(u"TypeId", u"13");
    node->AddAttr(u"ProjectId", u"1");
    node->AddAttr(u"Territory", u"eu");
    node->AddAttr(u"Lang", u"en");
    return NOMToXMLString(node.get(), XMLF_DECLARATION);
}

TRunResult RunOurs(bool pool)
{
    TBenchConfig config;
    TOwned<TUnicodeIniFile> ini =
        New<TUnicodeIniFile>(Utf8ToStr(serverDir + "/main.ini"), false, ieAuto, true, false);
    TOwned<TRewriteUrls> rules = New<TRewriteUrls>(ini.get(), u"RewriteUrls", false);
    TOwned<TTolvaClient> client = New<TTolvaClient>(&config, rules.get(), nullptr);
    TOwned<TCounter> counter = New<TCounter>();
    client->OnSetPref = TTolvaSetPrefEvent(counter.get(), &TCounter::OnSetPref);
    client->AuthState->SessionToken = "bench";
    std::vector<double> ms;
    const auto start = TClock::now();
    for (int i = 0; i < kCalls; ++i) {
        const auto callStart = TClock::now();
        if (!client->RequestSetPref({1, 13}, u"eu", u"en"))
            break;
        while (counter->Done <= i) {
            if (pool)
                g_main_context_iteration(nullptr, TRUE);
            else
                client->OnTimer(nullptr);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - callStart).count());
    }
    TRunResult r;
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    Percentiles(ms, r);
    if (counter->Failed > 0 || counter->Done != kCalls)
        std::fprintf(stderr, "%d calls, %d failed\n", counter->Done, counter->Failed);
    return r;
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

TRunResult RunEasyFloor()
{
    const RawByteString body = SetPrefBody();
    const std::string url = SetPrefUrl();
    CURL* easy = Curl::curl_easy_init();
    curl_slist* headers = Curl::curl_slist_append(nullptr, "Content-Type: text/xml");
    Curl::curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    Curl::curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    Curl::curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    Curl::curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    Curl::curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    Curl::curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    std::vector<double> ms;
    const auto start = TClock::now();
    for (int i = 0; i < kCalls; ++i) {
        const auto callStart = TClock::now();
        Curl::curl_easy_perform(easy);
        ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - callStart).count());
    }
    TRunResult r;
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    Percentiles(ms, r);
    Curl::curl_easy_cleanup(easy);
    Curl::curl_slist_free_all(headers);
    return r;
}

TRunResult RunCurlProgram()
{
    const std::string bodyFile = serverDir + "/setpref.xml";
    std::ofstream(bodyFile, std::ios::binary) << SetPrefBody();
    std::string command = "curl -s";
    for (int i = 0; i < kCalls; ++i)
        command += std::string(i ? " --next" : "") +
                   " --noproxy '*' -w '%{time_total}\\n' -H 'Content-Type: text/xml'" + " --data-binary @'" +
                   bodyFile + "' -o /dev/null '" + SetPrefUrl() + "'";
    command += " 2>/dev/null";
    TRunResult r;
    std::vector<double> ms;
    const auto start = TClock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    double seconds = 0;
    while (std::fscanf(pipe, "%lf", &seconds) == 1)
        ms.push_back(seconds * 1000);
    pclose(pipe);
    r.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    Percentiles(ms, r);
    return r;
}

bool StartServer()
{
    if (!server.Start())
        return false;
    serverDir = server.Dir();
    httpPort = server.Port();
    TBenchConfig config;
    std::ofstream(serverDir + "/main.ini") << "[RewriteUrls]\nhttps://" << StrToUtf8(config.GetAuthDlHost())
                                           << "/=http://127.0.0.1:" << httpPort << "/authdl/\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithBaseLibrary(
        argc, argv,
        [] {
            if (!StartServer() || !LoadCurlLibrary(u"libcurl.so.4", false)) {
                std::fprintf(stderr, "no local server or no libcurl\n");
                std::exit(1);
            }
            CurlGlobalInit();
            SetHttpServiceSingleton(TOwned<THttpServiceSingleton>(New<TBenchHttpSingleton>().release()));
            CreateTimerPools();
            const std::pair<const char*, std::function<TRunResult()>> runs[] = {
                {"setpref_200/loop", [] { return RunOurs(false); }},
                {"setpref_200/pool45", [] { return RunOurs(true); }},
                {"setpref_200/easy_floor", RunEasyFloor},
                {"setpref_200/curl", RunCurlProgram},
            };
            for (const auto& [name, run] : runs) {
                benchmark::RegisterBenchmark(name,
                                             [key = std::string(name), run = run](benchmark::State& state) {
                                                 for (auto _ : state)
                                                     ReportRun(state, lastResults, key, run());
                                             })
                    ->UseManualTime()
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
            }
        },
        [] {
            std::printf(
                "\np50 per call against the raw easy-handle floor (last run; target loop <= 1.50x):\n");
            const auto floor = lastResults.find("setpref_200/easy_floor");
            if (floor != lastResults.end() && floor->second.P50Ms > 0)
                for (const char* mode : {"setpref_200/loop", "setpref_200/pool45", "setpref_200/curl"})
                    if (lastResults.count(mode))
                        std::printf("  %-20s p50 %7.3f ms  %6.2fx   p99 %7.3f ms\n", mode,
                                    lastResults[mode].P50Ms, lastResults[mode].P50Ms / floor->second.P50Ms,
                                    lastResults[mode].P99Ms);
            FreeTimerPools();
            FreeHttpServiceSingleton();
            server.Stop();
        });
}
