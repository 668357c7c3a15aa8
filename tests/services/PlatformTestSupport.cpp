/*
 * Surrounds a web-service client test with a temporary folder that also serves as log folder, and
 * with an ini file of rewrite rules leading the configuration's https hosts to http paths on
 * 127.0.0.1. SetUp has to run before MakeRules, which writes main.ini into that folder and leaves
 * the opened file in ini_, from where a test can build its ad store. The remaining functions drive
 * a client by its timer and query the server's request log over HTTP.
 */
#include "PlatformTestSupport.h"

#include "base/text/Utf.h"
#include "services/AdIniScheme.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qs_test {

TTestAdStore::TTestAdStore(TUnicodeIniFile* ini)
{
    ad_ = New<TAdSection>(ini);
    ext_ = New<TAdExtCfgSection>(ini);
}

void TPlatformFixture::SetUp()
{
    THttpTest::SetUp();
    log_ = New<TCapturingLog>();
    dir_ = MakeTempFolder("platform");
    WebServiceLogDir = Utf8ToStr(dir_ + "/");
    HttpTrafficLogLevel = 0;
}

void TPlatformFixture::TearDown()
{
    // The traffic level and log folder are globals that outlive the fixture, so a level raised by
    // one test must not reach the next.
    HttpTrafficLogLevel = 0;
    WebServiceLogDir.clear();
    ini_.reset();
    log_.reset();
    std::error_code ignored;
    // With an error code remove_all does not throw, so a file that cannot be deleted does not stop
    // the base TearDown.
    std::filesystem::remove_all(dir_, ignored);
    THttpTest::TearDown();
}

std::string TPlatformFixture::Prefix(const std::string& kind) const
{
    return TestServer().Http("/" + kind + "/");
}

TOwned<TRewriteUrls> TPlatformFixture::MakeRules(TTestTolvaConfig* config, int port)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(port ? port : TestServer().HttpPort) + "/";
    const std::pair<UnicodeString, std::string> hosts[] = {{config->GetAuthDlHost(), "authdl"},
                                                           {config->GetAuthAcHost(), "authac"},
                                                           {config->GetApiHost(), "api"},
                                                           {config->GetOAuthExtHost(), "oauthext"},
                                                           {config->GetOAuthHost(), "oauth"}};
    std::ofstream out(dir_ + "/main.ini", std::ios::trunc);
    out << "[RewriteUrls]\n";
    for (const auto& [host, kind] : hosts)
        out << "https://" << StrToUtf8(host) << "/=" << base << kind << "/\n";
    // Closing flushes the rules to disk before the ini object opens the same path.
    out.close();
    ini_ = New<TUnicodeIniFile>(Utf8ToStr(dir_ + "/main.ini"), false, ieAuto, false, false);
    return New<TRewriteUrls>(ini_.get(), u"RewriteUrls", false);
}

bool PumpClient(TWebServiceClient* client, const std::function<bool()>& condition)
{
    const bool reached = WaitUntil(condition, [client] {
        client->OnTimer(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (!reached)
        ADD_FAILURE() << "the client did not get there";
    return reached;
}

std::string ServerRequests(const std::string& match)
{
    return ServerGet("/pf-log?match=" + match);
}

std::string ServerRequestsWith(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string coded;
    // Unsigned bytes keep UTF-8 text valid for isalnum and for the table index: "=" is 0x3D, so 3
    // and 13 give "%3D".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            coded += static_cast<char>(c);
        } else {
            coded += '%';
            coded += kHex[c >> 4];
            coded += kHex[c & 15];
        }
    }
    return ServerRequests(coded);
}

void ReleaseHeld(const std::string& id)
{
    EXPECT_EQ(ServerGet("/pf-release?id=" + id), "released");
}

std::string ReadWholeFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace qs_test
