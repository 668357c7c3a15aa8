// The application's support report: the creator it makes on the statistics
// sender and the detector bridge, the statistics server's log query through
// the sender's handler and the 2000 ms tick, uploads to the local test
// server over HTTPS, and no secret of a session in clear in the archive or
// in any log file of the configuration (and log) folder.
#include "AppFixture.h"

#include "app/MainHttpServiceUtil.h"
#include "base/formats/IniFiles.h"
#include "base/text/EncodingUtil.h"
#include "base/text/Utf.h"
#include "bridges/DetectorBridge.h"
#include "bridges/ReportUtil.h"
#include "bridges/StatUtil.h"
#include "net/http/TrafficLog.h"
#include "services/Config.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace qs_test;

namespace {

class ReportWiringTest : public AppFixture
{
protected:
    // The log upload's address goes to the local server under this test's id.
    std::string ExtraIni() override
    {
        uploadId_ = UniqueHoldId("app-report");
        const std::string host =
            StrToUtf8(UnicodeString(kDownloadLogHostLabel) + u"." + UnicodeString(kPlatformDomain));
        return "https://" + host + "/sl.php=" + TestServer().Https("/sl.php/" + uploadId_) + "\n";
    }

    bool PlatformHostsOverTls() override { return true; }
    TReportCreator* Creator() { return app_->ReportCreator(); }
    // The 2000 ms tick until the report ended, its upload run to its end.
    void RunReport()
    {
        for (int i = 0; i < 100 && Creator()->IsBusy(); ++i) {
            ClockAt((i + 1) * 2000);
            app_->OnSlowTick(nullptr);
            if (Creator()->State() == rsBuilding)
                Creator()->ReportThread()->WaitForDone(60000);
            PumpUntil(app_->StatHttpService(),
                      [&] { return app_->StatSender()->LogUploadState() != lusSending; });
        }
        EXPECT_FALSE(Creator()->IsBusy());
    }
    // The uploaded archive, extracted; its entry names.
    std::vector<std::string> Extract(const std::string& folder)
    {
        std::string bytes;
        for (const auto& request : UploadChunks())
            bytes += request;
        const std::string file = folder + ".tar.gz";
        WriteAll(file, bytes);
        fs::create_directories(folder);
        EXPECT_EQ(std::system(("tar -xzf '" + file + "' -C '" + folder + "'").c_str()), 0);
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).string());
        return names;
    }
    // The bodies of the chunks the server received, in order.
    std::vector<std::string> UploadChunks()
    {
        const std::string text = ServerGet("/upload-log?id=" + uploadId_);
        std::vector<std::string> bodies;
        size_t start = 0;
        while (!text.empty()) {
            const size_t end = text.find("\n=====\n", start);
            const std::string one = text.substr(start, end == std::string::npos ? end : end - start);
            const std::string hex = one.substr(one.find("\n\n") + 2);
            std::string body;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            bodies.push_back(body);
            if (end == std::string::npos)
                break;
            start = end + 7;
        }
        return bodies;
    }

public:
    // What the login controller does after the user record: the cookie
    // synchronisation that completes the login.
    void ContinueLogin(const UnicodeString&, int32_t, TOwned<TTolvaUserInfo>&, TNOMNode*)
    {
        TTolvaClient* client = app_->LoginServices()->Client();
        client->RequestPortal(client->GetSdcUrl(), false);
    }

protected:
    std::string uploadId_;
};

} // namespace

TEST_F(ReportWiringTest, LogQueryOfTheServerIsUploadedAndRemembered)
{
    StartApplication();
    StartServices();
    ASSERT_NE(Creator(), nullptr);
    EXPECT_EQ(app_->DetectorBridge()->ReportCreator(), Creator());
    app_->StatSender()->CheckLogHandler(u"4242");
    ASSERT_TRUE(Creator()->IsBusy());
    RunReport();
    EXPECT_EQ(Creator()->Result(), 1);
    EXPECT_EQ(GlobalConfig->Main()->GetLastSendLogsQuery(), 4242);
    const std::string folder = ConfigDir() + "uploaded";
    const std::vector<std::string> names = Extract(folder);
    for (const char* name : {"Report.txt", "main.ini", "main.log", "MemInfo.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_NE(ReadWholeFile(folder + "/Report.txt").find("\r\nCheckLog\r\nLogQueryId: 4242"),
              std::string::npos);

    app_->StatSender()->CheckLogHandler(u"4242");
    EXPECT_FALSE(Creator()->IsBusy()) << "the same query is not asked for again";
}

// A signed-in session with every traffic log on, a pending download ticket,
// a stored refresh token and a proxy with a password: neither the uploaded
// archive nor any log file of the configuration folder (the log folder too)
// holds one of them in clear, percent-encoded, in Base64 or in the stored
// scrambled form.
TEST_F(ReportWiringTest, NoSecretLeavesInTheArchiveOrTheLogs)
{
    // main.ini is UTF-16LE: every form is looked for in both encodings.
    const auto utf16 = [](const std::string& text) {
        std::string bytes;
        for (char c : text) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    StartApplication();
    StartServices();
    GlobalConfig->SetLogHttpTraffic(2);
    TTolvaClient* client = app_->LoginServices()->Client();
    client->OnUserInfo =
        TTolvaUserInfoEvent(static_cast<ReportWiringTest*>(this), &ReportWiringTest::ContinueLogin);
    client->RequestAuth(u"chain-ok", u"");
    // The session's answers have come once the Auth call is over.
    PumpClient(client, [&] { return client->AuthState->State != tasRequestSent; });
    ASSERT_EQ(client->AuthState->SessionToken, "sk-chain-ok") << ReadWholeFile(ConfigDir() + "main.log");
    PumpClient(client, [&] { return !client->AnyMethodInCall(true); });
    client->OnUserInfo = nullptr;
    GlobalConfig->SetDownloadTicket(u"dt-ticket-secret");
    app_->OnMediumTick(nullptr);
    PumpClient(client, [&] { return !client->AnyMethodInCall(true); });
    // The answer took the ticket; a later one waits in main.ini.
    EXPECT_TRUE(GlobalConfig->DownloadTicket().empty());
    GlobalConfig->SetDownloadTicket(u"dt-ticket-secret");
    GlobalConfig->Login()->SetUserMagic(GlobalConfig->GetLoginKeyName(),
                                        TConfig::EncodeStoredValue(u"rt-refresh-secret"));
    GlobalConfig->IniFile()->WriteString(u"Main", u"Proxy",
                                         u"http://proxyuser:proxy-pass-secret@127.0.0.1:9");
    GlobalConfig->IniFile()->UpdateFile();

    app_->StatSender()->CheckLogHandler(u"77");
    RunReport();
    ASSERT_EQ(Creator()->Result(), 1);
    const std::string folder = ConfigDir() + "secrets";
    const std::vector<std::string> names = Extract(folder);
    EXPECT_NE(std::find(names.begin(), names.end(), "main.ini"), names.end());
    EXPECT_NE(ReadWholeFile(folder + "/main.ini").size(), 0u);

    std::string all;
    for (const std::string& name : names)
        all += ReadWholeFile(folder + "/" + name);
    for (const auto& entry : fs::recursive_directory_iterator(ConfigDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".log" &&
            entry.path().string().rfind(folder, 0) != 0)
            all += ReadWholeFile(entry.path().string());
    EXPECT_NE(all.find("tolva.php?hint=Auth"), std::string::npos) << "the session is in the traffic log";
    EXPECT_NE(all.find(utf16("DownloadTicket=***")), std::string::npos) << "the archive's main.ini, redacted";
    const std::vector<std::string> secrets = {"dt-ticket-secret", "rt-refresh-secret", "proxy-pass-secret",
                                              "chain-ok", "sk-chain-ok"};
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret);
        ASSERT_FALSE(secret.empty());
        for (const std::string& form : {secret, UrlEncode(secret), Base64Encode(secret),
                                        StrToUtf8(TConfig::EncodeStoredValue(Utf8ToStr(secret)))}) {
            EXPECT_EQ(all.find(form), std::string::npos) << form;
            EXPECT_EQ(all.find(utf16(form)), std::string::npos) << form;
        }
    }
}
