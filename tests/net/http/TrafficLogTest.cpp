// The traffic log, compared with golden files after the parts that change
// from run to run (line header time and process id, server port, duration)
// are replaced. QS_UPDATE_GOLDEN=1 rewrites the golden files instead.
#include "base/text/Utf.h"
#include "net/http/HttpService.h"
#include "tests/base/TestSupport.h"
#include "tests/net/NetTestSupport.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace qs_test;

namespace {

// Compares the HTTP traffic log, byte for byte, with stored golden files. Each test builds a
// request, lets the service finish it and then closes the service, because the log file is read
// only after that. The text goes through a normalizing step before the comparison, so that two
// runs give the same bytes. Other tests feed the trace writer and the header masking function
// directly, without a request.
std::string ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    // A file that can't be opened gives an empty string here, so a missing golden file appears as
    // a mismatch, not as an error of its own.
    out << in.rdbuf();
    return out.str();
}

// Replaces the run-dependent parts with fixed words.
std::string Normalize(std::string text)
{
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('\n', i);
        // The line break stays part of the line, so the result keeps the log's own line ends and a
        // last line without one is handled too.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(i, end - i);
        i = end;
        // "Message: <date> <time> <pid> text"
        if (line.rfind("Message: ", 0) == 0) {
            size_t p = 9;
            // Each pass moves p behind the next space. For "Message: D T 42 text" p goes from 9 to
            // 11, 13 and 16, where the text starts. With fewer than three spaces p becomes npos
            // and the line stays as it is.
            for (int token = 0; token < 3 && p != std::string::npos; ++token) {
                p = line.find(' ', p);
                if (p != std::string::npos)
                    ++p;
            }
            // Once a worker thread has logged, the process id carries the
            // thread's name as well: "<pid>.<tid> [name]".
            if (p != std::string::npos && line.compare(p, 1, "[") == 0) {
                const size_t close = line.find("] ", p);
                if (close != std::string::npos)
                    p = close + 2;
            }
            if (p != std::string::npos)
                line = "Message: " + line.substr(p);
        }
        out += line;
    }
    const std::string port = ":" + std::to_string(TestServer().HttpPort);
    // The address has 9 characters, so p + 9 is the colon before the port. The replaced text no
    // longer matches, which lets the search go on from the same p and still end.
    for (size_t p = out.find("127.0.0.1" + port); p != std::string::npos; p = out.find("127.0.0.1" + port, p))
        out.replace(p + 9, port.size(), ":PORT");
    // The searched word stays in the text, so the next search must start at p + 1 or the loop
    // would never end. "Duration: 153 ms" becomes "Duration: N ms".
    for (size_t p = out.find("Duration: "); p != std::string::npos; p = out.find("Duration: ", p + 1)) {
        size_t digits = out.find_first_not_of("0123456789", p + 10);
        out.replace(p + 10, digits - (p + 10), "N");
    }
    return out;
}

void ExpectGolden(const std::string& actual, const std::string& name)
{
    const std::string path = std::string(QS_NET_GOLDEN_DIR) + "/" + name;
    const char* update = std::getenv("QS_UPDATE_GOLDEN");
    // Rewriting returns before the comparison, so a test passes in this mode whatever the log
    // holds.
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, ReadFile(path)) << name;
}

class TrafficLogTest : public THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        dir_ = MakeTempFolder("qs-traffic");
        ASSERT_FALSE(dir_.empty());
        log_ = New<TCapturingLog>();
        // The path must be the one that Written() reads.
        service_ = New<TTestHttpService>(false, Utf8ToStr(dir_ + "/HttpTraffic.log"), true);
        service_->Level = 1;
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the service goes first, while its log and its folder still
        // exist.
        service_.reset();
        log_.reset();
        std::filesystem::remove_all(dir_);
        THttpTest::TearDown();
    }
    void OnDone(THttpReceiveContext& context)
    {
        ++done_;
        // Traces of several requests in one test are joined here.
        trace_ += context.Trace;
    }
    void Run(THttpRequestContext request)
    {
        request.OnDone = THttpDoneEvent(this, &TrafficLogTest::OnDone);
        // Waiting for a count above the earlier one lets a test call Run more than once. A timeout
        // ends only this method, and the test body goes on.
        const int before = done_;
        service_->AddRequest(request);
        ASSERT_TRUE(PumpUntil(service_.get(), [&] { return done_ > before; }));
    }
    THttpRequestContext Request(const std::string& path)
    {
        THttpRequestContext request;
        service_->InitRequest(request);
        request.Url = Utf8ToStr(TestServer().Http(path));
        return request;
    }
    // The file once the service has closed it.
    std::string Written()
    {
        // The service is gone after this, so Request and Run must not be called again in the same
        // test.
        service_.reset();
        return ReadFile(dir_ + "/HttpTraffic.log");
    }

    std::string dir_;
    TOwned<TCapturingLog> log_;
    TOwned<TTestHttpService> service_;
    int done_ = 0;
    std::string trace_;
};

TEST_F(TrafficLogTest, GetRecordsEveryPart)
{
    Run(Request("/fixed"));
    ExpectGolden(Normalize(Written()), "get.log");
    // The capturing log outlives the service, so it can still be asked after Written(). Only the
    // start of the line is compared; whatever follows the size is free to vary.
    EXPECT_EQ(log_->CountStartingWith(ltMessage,
                                      "Traffic Url:" + TestServer().Http("/fixed") + " Result:200 Size:11"),
              1);
}

TEST_F(TrafficLogTest, PostRecordsTheRequestBody)
{
    TOwned<TMemoryStream> body = New<TMemoryStream>();
    body->WriteBuffer("a=1\nb=2", 7);
    THttpRequestContext request = Request("/status/201");
    // The request holds a plain pointer, so the stream must live until Run has returned.
    request.Body = body.get();
    request.Headers = {"Content-Type: text/plain"};
    Run(request);
    ExpectGolden(Normalize(Written()), "post.log");
}

TEST_F(TrafficLogTest, HeadHasNoResponseBodyLine)
{
    THttpRequestContext request = Request("/fixed");
    request.HeadOnly = true;
    Run(request);
    const std::string text = Written();
    EXPECT_EQ(text.find("Response Body("), std::string::npos);
    ExpectGolden(Normalize(text), "head.log");
    // The same address reports Size:11 for a GET; without a body the size is 0.
    EXPECT_EQ(log_->CountStartingWith(ltMessage,
                                      "Traffic Url:" + TestServer().Http("/fixed") + " Result:200 Size:0"),
              1);
}

TEST_F(TrafficLogTest, TracePiecesShareHeadings)
{
    const std::string name = dir_ + "/Trace.log";
    {
        // The inner scope destroys the log before the file is read below.
        TOwned<TTrafficLog> log = New<TTrafficLog>(Utf8ToStr(name));
        log->LogCurlTrace("", 1, "HTTP/1.1 200 OK\r\n");
        log->LogCurlTrace("", 1, "Content-Length: 5\r\n");
        log->LogCurlTrace("", 7, "never written");
        log->LogCurlTrace("", 2, "GET / HTTP/1.1\r\nCookie: sid=abc\r\n\r\n");
        log->LogCurlTrace("Login", 2, "text without a line break");
        log->LogCurlTrace("Login", 2, "");
        log->LogCurlTrace("", 0, "Connected\n");
        EXPECT_EQ(log->LastHeading(), "Info");
    }
    ExpectGolden(Normalize(ReadFile(name)), "trace.log");
}

TEST_F(TrafficLogTest, SecretsNeverReachTheLog)
{
    // Raised from the fixture's 1 before the request is made; the checks below expect the header
    // trace in the log.
    service_->Level = 2;
    THttpRequestContext request = Request("/cookie");
    request.Headers = {"Cookie: sid=topsecret1", "Authorization: Bearer topsecret2",
                       "x-jwtcsrftoken: topsecret3", "Proxy-Authorization: Basic topsecret4",
                       "X-Other: visible"};
    Run(request);
    const std::string text = Written();
    // The four request secrets share this beginning, so one search covers them all.
    EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-cookie-value"), std::string::npos) << text;
    EXPECT_NE(text.find("Cookie: *\r\n"), std::string::npos);
    EXPECT_NE(text.find("Set-Cookie: *\r\n"), std::string::npos);
    EXPECT_NE(text.find("x-jwtcsrftoken: *\r\n"), std::string::npos);
    EXPECT_NE(text.find("X-Other: visible"), std::string::npos);
    EXPECT_NE(text.find("CURL: Header Out"), std::string::npos);
    // The trace handed to the caller is not the log: it keeps what was sent.
    EXPECT_NE(trace_.find("CURL: Header Out\r\nGET /cookie HTTP/1.1"), std::string::npos);
    EXPECT_NE(trace_.find("topsecret1"), std::string::npos);
}

TEST(TrafficMasking, SecretHeaderValues)
{
    struct TCase
    {
        const char* In;
        const char* Out;
    };
    // The rows show that names match in any letter case, that the space after the colon is
    // optional in the input but written in the output, and that "\r", "\n" and the end of the text
    // all end a value. "X-Cookie" and "Cookies" stay, since the whole name must match.
    const TCase cases[] = {
        {"Cookie: a=b\r\nHost: x\r\n", "Cookie: *\r\nHost: x\r\n"},
        {"set-cookie:a=b\nAuthorization: x", "set-cookie: *\nAuthorization: *"},
        {"X-Cookie: a\r\rProxy-Authorization: b", "X-Cookie: a\r\rProxy-Authorization: *"},
        {"Cookies are nice", "Cookies are nice"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MaskSecretHeaders(c.In), c.Out) << c.In;
}

} // namespace
