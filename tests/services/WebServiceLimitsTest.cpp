// The web-service clients against a peer that never answers, and what
// their logs and dumps keep of secrets.
#include "services/TolvaClient.h"
#include "services/WebServiceClient.h"

#include "PlatformTestSupport.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace qs_test;

// A TCP port on 127.0.0.1 whose connections the kernel accepts and nobody
// ever answers.
class TSilentPort
{
public:
    TSilentPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd_, 16) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~TSilentPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class TSetPrefEvents : public TObject
{
    QS_CLASS(TSetPrefEvents, TObject)

    void SetPref(int32_t status, int32_t code)
    {
        Events.push_back(std::to_string(status) + "/" + std::to_string(code));
    }
    std::vector<std::string> Events;
};

class WebServiceLimitsTest : public TPlatformFixture
{
protected:
    void TearDown() override
    {
        tolva_.reset();
        ad_.reset();
        rules_.reset();
        config_.reset();
        TPlatformFixture::TearDown();
    }
    // A platform client whose hosts lead to the port (0: the local server).
    void MakeTolva(int port)
    {
        config_ = New<TTestTolvaConfig>(0, 1);
        rules_ = MakeRules(config_.get(), port);
        ad_ = New<TTestAdStore>(ini_.get());
        tolva_ = New<TTolvaClient>(config_.get(), rules_.get(), ad_.get());
        tolva_->OnSetPref = TTolvaSetPrefEvent(events_.get(), &TSetPrefEvents::SetPref);
    }
    // Every log file of the folder and the process log, as one text.
    std::string AllLogs(const std::string& processLog)
    {
        std::string text = ReadWholeFile(processLog);
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().extension() == ".log")
                text += ReadWholeFile(entry.path().string());
        for (const auto& line : log_->Lines())
            text += line.Text + "\n";
        return text;
    }

    TOwned<TTestTolvaConfig> config_;
    TOwned<TRewriteUrls> rules_;
    TOwned<TTestAdStore> ad_;
    TOwned<TTolvaClient> tolva_;
    TOwned<TSetPrefEvents> events_ = New<TSetPrefEvents>();
};

TEST_F(WebServiceLimitsTest, AServerThatNeverAnswersEndsTheCallAndFreesTheMethod)
{
    TSilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    MakeTolva(silent.Port());
    EXPECT_EQ(tolva_->StallTime(), TWebServiceClient::DefaultStallTime);
    tolva_->SetStallTime(1);
    tolva_->AuthState->SessionToken = "sk";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tolva_->RequestSetPref({3, 13}, u"eu", u"en"));
    EXPECT_FALSE(tolva_->RequestSetPref({3, 13}, u"eu", u"en"));
    PumpClient(tolva_.get(), [&] { return !events_->Events.empty(); });
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(events_->Events, std::vector<std::string>{"-1/-1"});
    // Well below the default limit, with room for a loaded machine.
    EXPECT_LT(seconds, 20);
    EXPECT_TRUE(tolva_->RequestSetPref({3, 13}, u"eu", u"en"));
}

TEST_F(WebServiceLimitsTest, ARefreshTokenAppearsInNoLogInAnyForm)
{
    const std::string processLog = dir_ + "/process.log";
    TOwned<TBaseDebug> fileLog = New<TBaseDebug>(Utf8ToStr(processLog), true, false);
    MakeTolva(0);
    HttpTrafficLogLevel = 2;
    tolva_->RequestRefreshToken(u"a+b/c=");
    PumpClient(tolva_.get(), [&] { return !tolva_->AnyMethodInCall(true); });
    fileLog.reset();
    const std::string logs = AllLogs(processLog);
    // The call was logged, body and trace.
    EXPECT_NE(logs.find("refresh_token=************"), std::string::npos);
    EXPECT_NE(logs.find("CURL: Data Out"), std::string::npos);
    for (const char* form : {"a+b/c=", "a%2Bb%2Fc%3D", "a%2bb%2fc%3d", "a%2Bb/c%3D", "a+b\\/c=", "a b/c="})
        EXPECT_EQ(logs.find(form), std::string::npos) << form;
}

TEST_F(WebServiceLimitsTest, DumpsMaskSecretsInEveryFormOrStopBeforeThem)
{
    struct TCase
    {
        const char* Text;
        const char* Dump;
    };
    const TCase cases[] = {
        // A form-encoded answer.
        {"access_token=tok-123&expires_in=60", "access_token=*******&expires_in=60"},
        // A line break before the sign.
        {"<Auth SessionKey\r\n= \"sk-9\"/>", "<Auth SessionKey\r\n= \"****\"/>"},
        // An escaped quote inside a JSON value.
        {R"({"refresh_token": "ab\"cd", "n": 1})", R"({"refresh_token": "******", "n": 1})"},
        // A nested token: cut before it.
        {R"({"ok": 1, "access_token": {"value": "deep"}})",
         R"({"ok": 1, [cut before a secret that cannot be masked])"},
        // A quote never closed.
        {"Key=\"open", "[cut before a secret that cannot be masked]"},
        // A name as a plain word, and short bare values, stay.
        {"grant_type=refresh_token&Code=7", "grant_type=refresh_token&Code=7"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(DumpText(c.Text, {}, 4096), c.Dump);
    }
    // Values masked in every form they are written in; long texts cut.
    EXPECT_EQ(DumpText("x=a%2Bb%2Fc%3D y=\"a+b\\/c=\"", {"a+b/c="}, 4096), "x=************ y=\"*******\"");
    EXPECT_EQ(DumpText(std::string(5000, 'z'), {}, 4096), std::string(4096, 'z') + "[904 more bytes]");
}

} // namespace
