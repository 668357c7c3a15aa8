// Block-wise downloads against the local server: the HEAD decides between
// one whole GET and a chain of ranged GETs; answers that do not fit the
// requested block end the download without touching the output.
#include "tests/base/TestSupport.h"
#include "tests/net/CacheTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include "base/io/FileUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "net/http/HttpBigGet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

class TBigGetRecorder : public TObject
{
    QS_CLASS(TBigGetRecorder, TObject)

    void Progress(int64_t done, int64_t total) { Steps.push_back({done, total}); }
    void Error(int32_t code, const UnicodeString& message, THttpReceiveContext& result)
    {
        ErrorCode = code;
        Message = StrToUtf8(message);
        ResultCode = result.Code;
        CurlResult = result.CurlResult;
        Finished = true;
    }
    void Done()
    {
        Done_ = true;
        Finished = true;
    }

    std::vector<std::pair<int64_t, int64_t>> Steps;
    int32_t ErrorCode = 0;
    std::string Message;
    int32_t ResultCode = -1;
    int32_t CurlResult = -1;
    bool Done_ = false;
    bool Finished = false;
};

class HttpBigGetTest : public THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        service_ = New<TTestHttpService>(false, u"/nonexistent/HttpTraffic.log", true);
        events_ = New<TBigGetRecorder>();
        output_ = New<TMemoryStream>();
    }
    void TearDown() override
    {
        service_.reset();
        THttpTest::TearDown();
    }
    // Runs a download of the path to its end into the output (the memory
    // stream unless given another).
    void Run(const std::string& path, TStream* output = nullptr)
    {
        key_ = UniqueServerKey();
        const std::string url = TestServer().Http(path + "&key=" + key_);
        TOwned<THttpBigGet> get = New<THttpBigGet>(Utf8ToStr(url), service_.get(),
                                                   output ? output : output_.get(), kBigGetBlock, false);
        get->OnProgress = THttpBigGetProgressEvent(events_.get(), &TBigGetRecorder::Progress);
        get->OnError = THttpBigGetErrorEvent(events_.get(), &TBigGetRecorder::Error);
        get->OnDone = THttpBigGetDoneEvent(events_.get(), &TBigGetRecorder::Done);
        get->Start();
        ASSERT_TRUE(PumpUntil(service_.get(), [this] { return events_->Finished; }));
    }
    // The requests the server saw for the last download, as "METHOD range".
    std::vector<std::string> Requests()
    {
        std::vector<std::string> lines = ServerRequests(service_.get(), key_);
        for (std::string& line : lines)
            line = line.substr(0, line.rfind(' ')); // without the If-Modified-Since mark
        return lines;
    }
    std::string Output() { return StreamText(output_.get()); }

    TOwned<TTestHttpService> service_;
    TOwned<TBigGetRecorder> events_;
    TOwned<TMemoryStream> output_;
    std::string key_;
};

TEST_F(HttpBigGetTest, SizeDecidesBetweenWholeAndRangedGets)
{
    struct TCase
    {
        const char* Query;
        int64_t Size;
        std::vector<std::string> Requests;
        std::vector<std::pair<int64_t, int64_t>> Steps;
    };
    const TCase cases[] = {
        {"size=700&mode=nolength", 700, {"HEAD -", "GET -"}, {{0, 0}, {0, 0}}},
        {"size=0", 0, {"HEAD -", "GET -"}, {{0, 0}, {0, 0}}},
        {"size=999", 999, {"HEAD -", "GET -"}, {{0, 999}, {999, 999}}},
        {"size=1000", 1000, {"HEAD -", "GET bytes=0-999"}, {{0, 1000}, {1000, 1000}}},
        // A one-block file may come as a plain 200.
        {"size=1000&mode=ignoreall", 1000, {"HEAD -", "GET bytes=0-999"}, {{0, 1000}, {1000, 1000}}},
        {"size=2500",
         2500,
         {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999", "GET bytes=2000-2499"},
         {{0, 2500}, {1000, 2500}, {2000, 2500}, {2500, 2500}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Query);
        events_ = New<TBigGetRecorder>();
        output_ = New<TMemoryStream>();
        Run(std::string("/blocks?") + c.Query);
        EXPECT_TRUE(events_->Done_);
        EXPECT_EQ(events_->ErrorCode, 0);
        EXPECT_EQ(Output(), ServerPattern(0, c.Size));
        EXPECT_EQ(events_->Steps, c.Steps);
        EXPECT_EQ(Requests(), c.Requests);
    }
}

TEST_F(HttpBigGetTest, UnfitBlocksEndWithErrorFiveAndLeaveTheOutput)
{
    struct TCase
    {
        const char* Query;
        int32_t ResultCode;
        std::vector<std::string> Requests;
    };
    const TCase cases[] = {
        // The whole file for the first of several blocks: longer than the
        // block, it is refused after its header (no status then).
        {"size=2500&mode=ignoreall", 0, {"HEAD -", "GET bytes=0-999"}},
        // The range ignored: 200 with the whole file for block 2.
        {"size=2500&mode=ignore", 0, {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999"}},
        // An empty 206 is not asked for again.
        {"size=2500&mode=empty", 206, {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999"}},
        // A middle block one byte short.
        {"size=2500&mode=short", 206, {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Query);
        events_ = New<TBigGetRecorder>();
        output_ = New<TMemoryStream>();
        Run(std::string("/blocks?") + c.Query);
        EXPECT_FALSE(events_->Done_);
        EXPECT_EQ(events_->ErrorCode, THttpBigGet::ErrorBlock);
        EXPECT_EQ(events_->Message, "Error: download file block");
        EXPECT_EQ(events_->ResultCode, c.ResultCode);
        // Everything before the unfit block, nothing of it.
        const bool firstUnfit = std::string(c.Query).find("ignoreall") != std::string::npos;
        EXPECT_EQ(Output(), firstUnfit ? std::string() : ServerPattern(0, kBigGetBlock));
        EXPECT_EQ(Requests(), c.Requests);
    }
}

// The blocks share one memory block: each reaches the file whole and alone,
// whatever the size of the block before it; a block that fails (short, or
// refused while it arrived) adds nothing, and a new download after it writes
// the whole file.
TEST_F(HttpBigGetTest, BlocksReachTheFileOnDiskExactly)
{
    const std::string folder = MakeTempFolder("qs-bigget");
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/download.bin";
    auto fileBytes = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    struct TCase
    {
        const char* Query;
        bool Done;
        int64_t Written;
        std::vector<std::string> Requests;
    };
    const TCase cases[] = {
        {"size=3100",
         true,
         3100,
         {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999", "GET bytes=2000-2999", "GET bytes=3000-3099"}},
        // A middle block one byte short.
        {"size=2500&mode=short", false, kBigGetBlock, {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999"}},
        // The whole file for block 2: refused for its length.
        {"size=2500&mode=ignore", false, kBigGetBlock, {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999"}},
        // Tried again as a new download.
        {"size=2500",
         true,
         2500,
         {"HEAD -", "GET bytes=0-999", "GET bytes=1000-1999", "GET bytes=2000-2499"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Query);
        events_ = New<TBigGetRecorder>();
        {
            TOwned<TUnicodeFileStream> output = OpenFileStream(Utf8ToStr(file), fomCreate);
            ASSERT_TRUE(output);
            Run(std::string("/blocks?") + c.Query, output.get());
        }
        EXPECT_EQ(events_->Done_, c.Done);
        EXPECT_EQ(events_->ErrorCode, c.Done ? 0 : THttpBigGet::ErrorBlock);
        EXPECT_EQ(fileBytes(), ServerPattern(0, c.Written));
        EXPECT_EQ(Requests(), c.Requests);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(HttpBigGetTest, FailedTransfersCarryTheResultRecord)
{
    // The HEAD of a missing file gives no size: the whole GET brings 404.
    Run("/status/404?x=1");
    EXPECT_EQ(events_->ErrorCode, THttpBigGet::ErrorFile);
    EXPECT_EQ(events_->Message, "Error: download file");
    EXPECT_EQ(events_->ResultCode, 404);
    EXPECT_EQ(events_->CurlResult, 0);
    EXPECT_EQ(Output(), "");
}

} // namespace
