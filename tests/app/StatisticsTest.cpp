// The application's statistics: events through the sender, the start and
// system-information events and the flush on the 500 ms tick, the identity
// refresh on the 2000 ms tick and the server's instructions in main.ini.
#include "AppFixture.h"

#include "app/MainHttpServiceUtil.h"
#include "base/formats/IniFiles.h"
#include "base/text/Utf.h"
#include "bridges/BridgeHooks.h"
#include "bridges/StatUtil.h"
#include "bridges/TrustedHosts.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

using namespace qs_test;

namespace {

class StatisticsTest : public AppFixture
{
protected:
    // Queues the local server's next answer for this test's statistics.
    void Script(const std::string& query)
    {
        ASSERT_EQ(ServerGet("/statroot-script?id=" + statId_ + "&" + query), "queued");
    }
    void WaitForAnswer()
    {
        TQWStatRootSender* sender = app_->StatSender();
        ASSERT_TRUE(sender->IsSending());
        PumpUntil(app_->StatHttpService(), [sender] { return !sender->IsSending(); });
    }
    // The lines of the last batch the server received (after its headers).
    std::vector<std::string> LastBatch()
    {
        const std::string log = ServerGet("/statroot-log?id=" + statId_);
        const size_t last = log.rfind("\n=====\n");
        const std::string request = last == std::string::npos ? log : log.substr(last + 7);
        EXPECT_EQ(request.rfind("crc ok\n", 0), 0u) << request;
        const size_t split = request.find("\n\n");
        std::vector<std::string> lines;
        std::string body = split == std::string::npos ? std::string() : request.substr(split + 2);
        for (size_t start = 0; start < body.size();) {
            const size_t end = body.find('\n', start);
            lines.push_back(body.substr(start, end - start));
            start = end == std::string::npos ? body.size() : end + 1;
        }
        return lines;
    }
};

// The games controller's part: it knows game 6.5 only.
class TKnownGames : public TObject
{
    QS_CLASS(TKnownGames, TObject)

    UnicodeString Describe(const TGameId& game)
    {
        return game == TGameId{5, 6} ? u"TShowcaseGame.Some title" : u"";
    }
};

bool HasField(const std::string& line, const std::string& field)
{
    return ("\t" + line + "\t").find("\t" + field + "\t") != std::string::npos;
}

TEST_F(StatisticsTest, TicksSendTheStatisticsAndKeepTheServersInstructions)
{
    StartApplication();
    StartServices();
    ASSERT_NE(app_->StatSender(), nullptr);
    app_->LoginServices()->Client()->SetUserInfo(New<TTolvaUserInfo>(GlobalConfig->TolvaConfig()));
    app_->LoginServices()->UserInfo()->Uid = u"4242";
    Script("ClientAddr=10.9.8.7&CCURefresh=60&GPRS=1");

    // Not before 2 s after the sender was made.
    app_->OnMediumTick(nullptr);
    EXPECT_FALSE(app_->StatSender()->IsSending());
    ClockAt(2000);
    TOwned<TKnownGames> games = New<TKnownGames>();
    BridgeHooks().DescribeGame =
        TMethodPtr<UnicodeString(const TGameId&)>(games.get(), &TKnownGames::Describe);
    app_->SendStatEvent(1999, TGameId{5, 6}, 7, 0, 0, 0, 0, u"x");
    app_->SendStatEvent(1998, TGameId{5, 7}, 0, 0, 0, 0, 0, {});
    BridgeHooks().DescribeGame = nullptr;
    EXPECT_EQ(CountLogLines("TheEvent: {1999} 7 TShowcaseGame.Some title:6.5 x"), 1);
    EXPECT_EQ(CountLogLines("TheEvent: {1998} 7.5"), 1);
    app_->OnMediumTick(nullptr);
    WaitForAnswer();
    const std::vector<std::string> lines = LastBatch();
    ASSERT_EQ(lines.size(), 6u); // 1, 1124, 1214 of the first tick, 1999, 1998, LSR
    EXPECT_TRUE(HasField(lines[0], "ev:1")) << lines[0];
    EXPECT_TRUE(HasField(lines[1], "ev:1124"));
    EXPECT_TRUE(HasField(lines[2], "ev:1214"));
    EXPECT_TRUE(HasField(lines[3], "ev:1999")) << lines[3];
    EXPECT_TRUE(HasField(lines[3], "gtype:6"));
    EXPECT_TRUE(HasField(lines[3], "uidtyp:4"));
    EXPECT_TRUE(HasField(lines[3], "uid:4242"));
    EXPECT_TRUE(HasField(lines[3], "extinf:x"));
    EXPECT_EQ(lines[5], "LSR\tcode:-3\terr:");

    TMainSection* main = GlobalConfig->Main();
    EXPECT_EQ(main->GetStatOk(), 1);
    EXPECT_EQ(main->GetStatFail(), 0);
    EXPECT_EQ(main->GetAddr(), u"10.9.8.7");
    EXPECT_TRUE(main->GetGPRS());
    EXPECT_EQ(app_->StatSender()->CcuRefreshPeriod(), 60000);

    // The identity refresh runs on the 2000 ms tick once 60 s have passed.
    ClockAt(2000 + 59000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->StatSender()->OtherCount(), 0);
    ClockAt(2000 + 60000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->StatSender()->OtherCount(), 1);
    Script("GPRS=0");
    app_->OnMediumTick(nullptr);
    WaitForAnswer();
    const std::vector<std::string> refresh = LastBatch();
    ASSERT_EQ(refresh.size(), 2u);
    EXPECT_EQ(refresh[0], "UID\tuidtyp:4\tuid:4242");
    EXPECT_EQ(main->GetStatOk(), 2);
    EXPECT_FALSE(main->GetGPRS());
    Script("status=503");
    app_->SendSimpleStatEvent(5);
    ClockAt(2000 + 62000);
    app_->OnMediumTick(nullptr);
    WaitForAnswer();
    EXPECT_EQ(main->GetStatFail(), 1);

    // The counters and the address are in main.ini (UTF-16LE).
    GlobalConfig->IniFile()->UpdateFile();
    std::string ini;
    const std::string bytes = ReadWholeFile(ConfigDir() + "main.ini");
    for (size_t i = 2; i < bytes.size(); i += 2)
        ini += bytes[i];
    for (const char* line : {"StatOk=2", "StatFail=1", "Addr=10.9.8.7"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;

    // After event 906 the refresh stops.
    app_->SendSimpleStatEvent(906);
    ClockAt(2000 + 200000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->StatSender()->OtherCount(), 0);
    EXPECT_EQ(app_->StatSender()->GroupedCount(), 2); // 5 again and 906
}

// Every event queued up to the close reaches the server, and the close
// still ends soon.
TEST_F(StatisticsTest, TheLastEventsAreDeliveredAtTheClose)
{
    StartApplication();
    StartServices();
    app_->SendStatEvent(1999, TGameId{5, 6}, 7, 0, 0, 0, 0, u"last");
    const auto start = std::chrono::steady_clock::now();
    StopApplication();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The application's end cleaned the HTTP library up.
    BindSystemCurl();
    const std::vector<std::string> lines = LastBatch();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return HasField(line, "extinf:last"); }));
    EXPECT_FALSE(std::filesystem::exists(ConfigDir() + "StatSpool.dat")) << "nothing left to keep";
}

// The wait for the last answer is bounded: a held answer leaves the batch
// in flight.
TEST_F(StatisticsTest, TheWaitForTheLastAnswerIsBounded)
{
    StartApplication();
    StartServices();
    const std::string hold = "last-" + statId_;
    Script("hold=" + hold);
    app_->SendStatEvent(1999, TGameId{5, 6}, 7, 0, 0, 0, 0, u"held");
    app_->StatSender()->Flush(true);
    const auto start = std::chrono::steady_clock::now();
    app_->DeliverStatistics(200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(app_->StatSender()->IsSending());
    ASSERT_EQ(ServerGet("/release?id=" + hold), "released");
    app_->DeliverStatistics(10000);
    EXPECT_FALSE(app_->StatSender()->IsSending());
    EXPECT_EQ(GlobalConfig->Main()->GetStatOk(), 1);
}

// With the server out of reach at the close, the next start sends what the
// close could not.
TEST_F(StatisticsTest, TheNextStartSendsWhatTheCloseCouldNot)
{
    StartApplication();
    StartServices();
    Script("drop=1");
    app_->SendStatEvent(1999, TGameId{5, 6}, 7, 0, 0, 0, 0, u"kept");
    StopApplication();
    BindSystemCurl();
    const std::string spool = ReadWholeFile(ConfigDir() + "StatSpool.dat");
    ASSERT_EQ(spool.rfind("VER1", 0), 0u);
    EXPECT_NE(spool.find("extinf:kept"), std::string::npos);

    StartApplication();
    StartServices();
    ClockAt(2000);
    app_->OnMediumTick(nullptr);
    WaitForAnswer();
    const std::vector<std::string> lines = LastBatch();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return HasField(line, "extinf:kept"); }));
    EXPECT_FALSE(std::filesystem::exists(ConfigDir() + "StatSpool.dat"));
}

// A copy that starts while another runs (one that hands its command over
// and ends) leaves the spool to the running copy and adds its own queue to
// it; the copy that starts its services takes both.
TEST_F(StatisticsTest, OnlyTheCopyThatRunsTakesTheSpool)
{
    const std::string spool = ConfigDir() + "StatSpool.dat";
    StartApplication();
    StartServices();
    Script("drop=1");
    app_->SendStatEvent(1999, TGameId{5, 6}, 7, 0, 0, 0, 0, u"kept");
    StopApplication();
    BindSystemCurl();
    const std::string kept = ReadWholeFile(spool);
    ASSERT_NE(kept.find("extinf:kept"), std::string::npos);

    StartApplication();
    EXPECT_EQ(ReadWholeFile(spool), kept) << "a copy without its services leaves the spool";
    Script("drop=1");
    app_->SendStatEvent(1999, TGameId{5, 6}, 7, 0, 0, 0, 0, u"second copy");
    StopApplication();
    BindSystemCurl();
    const std::string both = ReadWholeFile(spool);
    EXPECT_NE(both.find("extinf:kept"), std::string::npos);
    EXPECT_NE(both.find("extinf:second copy"), std::string::npos);

    StartApplication();
    StartServices();
    EXPECT_FALSE(std::filesystem::exists(spool));
    ClockAt(2000);
    app_->OnMediumTick(nullptr);
    WaitForAnswer();
    const std::vector<std::string> lines = LastBatch();
    for (const char* text : {"extinf:kept", "extinf:second copy"})
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [text](const std::string& line) {
            return HasField(line, text);
        })) << text;
}

// The last batch of a run still knows who is signed in: its identity line
// names the user.
TEST_F(StatisticsTest, TheLastBatchNamesTheSignedInUser)
{
    StartApplication();
    StartServices();
    app_->LoginServices()->Client()->SetUserInfo(New<TTolvaUserInfo>(GlobalConfig->TolvaConfig()));
    app_->LoginServices()->UserInfo()->Uid = u"4242";
    // An item that does not name the user itself (one an earlier run left).
    app_->StatSender()->AddItem(New<TStatDataItem>(sikGst, u"from the spool", 0));
    StopApplication();
    BindSystemCurl();
    const std::vector<std::string> lines = LastBatch();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GST\tfrom the spool"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "UID\tuidtyp:4\tuid:4242"), lines.end())
        << ::testing::PrintToString(lines);
}

// A sign-in code reaches neither the log nor the statistics server, in any
// form a link may take: in a command link (its "Command=" line), in an
// address that the URL policy refuses (its event's log line and the
// event's text in the batch), its value reads "***".
TEST_F(StatisticsTest, SignInCodesReachNeitherTheLogNorTheServer)
{
    StartApplication();
    StartServices();
    GlobalConfig->SetDebugMode(u"1");
    // Each form, then the text its "Command=" line shows.
    const struct
    {
        const char16_t* Link;
        const char* Shown;
    } forms[] = {
        {u"orvelplay://authcode&code=SECRET&state=SECRET", "orvelplay://authcode&code=***&state=***"},
        {u"orvelplay://authcode/x&code=SECRET", "orvelplay://authcode/x&code=***"},
        {u"orvelplay://authcode/;code=SECRET", "orvelplay://authcode/;code=***"},
        {u"ORVELPLAY://AUTHCODE&CODE=SECRET", "ORVELPLAY://AUTHCODE&CODE=***"},
    };
    for (const auto& form : forms) {
        const UnicodeString link = form.Link;
        app_->ProcessCommand(link, csBrowser);
        EXPECT_EQ(CountLogLines("Command=" + std::string(form.Shown) + " Source="), 1) << form.Shown;
        // Refused: an untrusted host (event 1088) and a scheme nobody
        // registered (event 1087).
        const UnicodeString path = link.substr(link.find(u"://") + 3);
        EXPECT_FALSE(app_->CheckUrlOpenAllowed(u"https://elsewhere.invalid/" + path, kTrustPlatform, 0,
                                               ZeroGameId, 0, 0));
        EXPECT_FALSE(app_->CheckUrlOpenAllowed(u"x" + link, kTrustPlatform, 0, ZeroGameId, 0, 0));
    }
    ClockAt(2000);
    app_->OnMediumTick(nullptr);
    WaitForAnswer();
    const std::vector<std::string> lines = LastBatch();
    int refused = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        if (HasField(line, "ev:1088") || HasField(line, "ev:1087")) {
            ++refused;
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
            EXPECT_NE(lower.find("code=***"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(refused, 8);
    EXPECT_EQ(CountLogLines("SECRET"), 0);
    EXPECT_EQ(CountLogLines("TheEvent: {1088}"), 4);
    EXPECT_EQ(CountLogLines("TheEvent: {1087}"), 4);
}

} // namespace
