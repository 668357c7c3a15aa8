// Helpers of the network tests: the local HTTP(S) server, the bound libcurl,
// a test double of the HTTP singleton and a service whose traffic-log level
// the test sets.
//
// The server runs once for all tests (a ctest fixture); its folder is the
// folder of the CA file that CURL_CA_BUNDLE names and holds the port files.
// When that folder has no port file (the test program run by hand) the first
// test that needs the server starts one in a temporary folder, points
// CURL_CA_BUNDLE at its CA and stops it at exit.
#pragma once
#include "net/http/HttpService.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace qs_test {

struct TServerInfo
{
    std::string Folder;
    int HttpPort = 0;
    int HttpsPort = 0;
    std::string CaFile;
    std::string Http(const std::string& path) const;
    std::string Https(const std::string& path) const;
};

const TServerInfo& TestServer();

// Keeps the system's libcurl mapped for the whole run, so that binding it
// again after an unbinding finds the same library state (its TLS libraries
// leak their state when unmapped and mapped again).
void PinSystemCurl();

// Binds the system's libcurl (unbinding a stand-in first) and initialises it.
void BindSystemCurl();

// No proxy at all; the test CA.
class TTestHttpSingleton : public THttpServiceSingleton
{
    QS_CLASS(TTestHttpSingleton, THttpServiceSingleton)

    void PrepareEasyCurl(TEasyCurl* easy, bool useProxy) override;
    void OnRequestDone(TEasyCurl* easy) override;

    int32_t PrepareCount = 0;
    int32_t DoneCount = 0;
};

class TTestHttpService : public THttpService
{
    QS_CLASS(TTestHttpService, THttpService)

    using THttpService::THttpService;
    int32_t GetTrafficLogLevel() override { return Level; }
    RawByteString GetExtraHeaders() override { return ExtraHeader; }

    int32_t Level = 0;
    RawByteString ExtraHeader;
};

// Runs passes of the service until the condition holds; fails the test
// after a generous limit so that a hang cannot block the run.
bool PumpUntil(THttpService* service, const std::function<bool()>& condition);

// Runs the transfer to its end.
void RunToEnd(TPerformEasyCurl* perform);

// The body of a memory stream as text.
std::string StreamText(TStream* stream);

// Bytes first .. first + count - 1 of the local server's /large and /blocks
// pattern (byte i is i mod 251).
std::string ServerPattern(int64_t first, int64_t count);
// The block size of the block-wise download tests.
inline constexpr int32_t kBigGetBlock = 1000;

// A plain GET of the local server (path with query) through the bound
// libcurl; the body, empty when the transfer cannot start.
std::string ServerGet(const std::string& path);

// An id for the local server's held answers (/held?id=), unique among the
// test processes that share the server.
std::string UniqueHoldId(const std::string& prefix);

// Lets the local server's answers held under the id go (/release?id=).
void ReleaseHold(const std::string& id);

// Binds the system libcurl, registers the test singleton and frees it after
// the test.
class THttpTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TTestHttpSingleton* singleton_ = nullptr;
};

} // namespace qs_test
