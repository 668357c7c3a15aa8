// The request state machine on the in-memory host: version checks, updates,
// patch downloads with their digest trailer, and the host's answers given
// late, early, or not at all.
#include "BpaBuilder.h"
#include "MemoryHost.h"
#include "ScriptedDownloads.h"

#include "updatelib/Container.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mendra_test {
namespace {

using Lines = std::vector<std::string>;

// A download: the bytes followed by their MD5 digest.
Bytes WithTrailer(Bytes body)
{
    Digest digest = Md5Of(body);
    body.insert(body.end(), digest.begin(), digest.end());
    return body;
}

bool IsResult(const std::string& line)
{
    return line.rfind("check", 0) == 0 || line.rfind("finish", 0) == 0 || line.rfind("updated", 0) == 0;
}

class RequestFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Net.Deliver = [this](const void* data, int32_t length) { Container.DownloadCallback(data, length); };
        Net.OnEvent = [this](const std::string& line) {
            if (IsResult(line) && ExpectIdle) {
                EXPECT_EQ(Container.State, CContainer::StateIdle) << line;
            }
            EXPECT_EQ(Net.StartDownloadDepth, line.rfind("download", 0) == 0 ? 1 : 0) << line;
            if (Nested)
                Nested(line);
        };
        SStartParams params = Host.StartParams();
        ASSERT_TRUE(Container.Start(&params));
        // Start looked for the journal of a cut swap; the requests' file
        // work is counted from here.
        ASSERT_EQ(Host.Log.size(), 1u);
        EXPECT_EQ(Host.Log[0].Op, "DirectoryExists");
        Host.Log.clear();
    }

    // Two patches: a.txt rebuilt by a delta, b.txt added.
    void ServeTwoPatches(const std::string& description = "5\r\n7\r\np1\r\np2")
    {
        Host.AddFile("a.txt", Text("old content of a"));
        Net.Serve("desc", Text(description));
        Net.Serve("p1",
                  BpaBuilder().Patch("a.txt", Text("old content of a"), Text("new content of a")).Download());
        Net.Serve("p2", BpaBuilder().Add("b.txt", Text("bee")).Download());
    }

    MemoryHost Host;
    ScriptedDownloads Net;
    CContainer Container;
    std::function<void(const std::string&)> Nested;
    // A host that starts a request inside OnUpdated sees OnFinish with
    // that request running.
    bool ExpectIdle = true;
};

TEST_F(RequestFlow, UpdateDownloadsPatchesInOrderAndReportsTheCheckedVersion)
{
    ServeTwoPatches();
    ASSERT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events, (Lines{"download desc", "check 0 7.5 1", "download desc", "download p1",
                                 "download p2", "updated 7.5", "finish 0"}));
    EXPECT_EQ(Host.Content("a.txt"), Text("new content of a"));
    EXPECT_EQ(Host.Content("b.txt"), Text("bee"));
    EXPECT_FALSE(Host.HasFolder("tmpDir0"));
    EXPECT_FALSE(Host.HasFolder("tmpDir1"));
    EXPECT_EQ(Container.State, CContainer::StateIdle);
    // The applied patches' data is not kept.
    ASSERT_EQ(Container.Descriptions.Patches.size(), 2u);
    for (const auto& patch : Container.Descriptions.Patches)
        EXPECT_TRUE(patch->Data.IsEmpty());
}

TEST_F(RequestFlow, SingleNumberGivesMajorOnly)
{
    Net.Serve("desc", Text("12"));
    ASSERT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events, (Lines{"download desc", "check 0 12.0 0"}));
}

TEST_F(RequestFlow, NumbersWithoutNamesEndTheUpdateWithoutFileWork)
{
    Net.Serve("desc", Text("3\n4\n"));
    ASSERT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events, (Lines{"download desc", "check 0 4.3 0", "download desc", "finish 0"}));
    EXPECT_TRUE(Host.Log.empty());
}

TEST_F(RequestFlow, RequestWhileAnUpdateWaitsForAPatchIsBusy)
{
    ServeTwoPatches();
    ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    // Only the description is answered; the first patch stays awaited.
    Net.Pending.clear();
    std::string description = "5\r\n7\r\np1\r\np2";
    Container.DownloadCallback(description.data(), int32_t(description.size()));
    ASSERT_EQ(Container.State, CContainer::StatePatchDownload);
    size_t before = Net.Events.size();
    EXPECT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_BUSY);
    EXPECT_EQ(Container.Update("desc"), MENDRA_REQUEST_BUSY);
    EXPECT_EQ(Net.Events.size(), before); // StartDownload was not called
    Net.Pump();
    EXPECT_EQ(Net.Events.back(), "finish 0");
}

TEST_F(RequestFlow, RefusedFirstDownloadLeavesTheLibraryIdle)
{
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update" : "CheckVersion");
        Net.Events.clear();
        int32_t rc = update ? Container.Update("nowhere") : Container.CheckVersion("nowhere");
        EXPECT_EQ(rc, MENDRA_REQUEST_REFUSED);
        EXPECT_EQ(Container.State, CContainer::StateIdle);
        EXPECT_EQ(Net.Events, (Lines{"refused nowhere"}));
    }
    Net.Serve("desc", Text("1"));
    EXPECT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events.back(), "check 0 1.0 0");
}

TEST_F(RequestFlow, NullAddressIsTheEmptyText)
{
    Net.Serve("", Text("2"));
    ASSERT_EQ(Container.CheckVersion(nullptr), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events, (Lines{"download ", "check 0 2.0 0"}));
}

// Each form of "no data" fails a check and an update without file work.
TEST_F(RequestFlow, NoDataFailsTheRequest)
{
    const uint8_t byte = '7';
    struct Case
    {
        const void* Data;
        int32_t Length;
    } cases[] = {{nullptr, -1}, {nullptr, 5}, {&byte, 0}, {&byte, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        Net.Events.clear();
        Net.Serve("desc", Bytes{});
        ASSERT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pending.clear();
        Container.DownloadCallback(c.Data, c.Length);
        ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pending.clear();
        Container.DownloadCallback(c.Data, c.Length);
        EXPECT_EQ(Net.Events, (Lines{"download desc", "check 1 0.0 0", "download desc", "finish 1"}));
    }
    EXPECT_TRUE(Host.Log.empty());
}

TEST_F(RequestFlow, UnusableDescriptionsFailAsDownloads)
{
    for (const std::string& description :
         std::vector<std::string>{"p1\np2", "", "\r\n\r\n", std::string("1\nbad\0name", 10), "1\nta\tb"}) {
        SCOPED_TRACE(description);
        Net.Events.clear();
        Net.Serve("desc", Text(description));
        ASSERT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pump();
        ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pump();
        EXPECT_EQ(Net.Events, (Lines{"download desc", "check 1 0.0 0", "download desc", "finish 1"}));
    }
    EXPECT_TRUE(Host.Log.empty());
}

// Patch answers: too short, a wrong trailer, a failed download and a refused
// one end the update with a download failure before any file operation; a
// 17-byte answer with a matching trailer passes and fails as a container.
TEST_F(RequestFlow, PatchAnswersAreCheckedByTheirTrailer)
{
    Bytes container = BpaBuilder().Add("x", Text("x")).Download();
    Bytes wrongTrailer = container;
    wrongTrailer.back() ^= 1;
    Bytes wrongBody = container;
    wrongBody.front() ^= 1;
    struct Case
    {
        const char* What;
        std::optional<Bytes> Answer;
        bool Refuse;
        std::string Finish;
    } cases[] = {
        {"16 bytes", Bytes(16, 0), false, "finish 1"},
        {"trailer only", WithTrailer({}), false, "finish 1"},
        {"wrong trailer", wrongTrailer, false, "finish 1"},
        {"changed body", wrongBody, false, "finish 1"},
        {"failed download", std::nullopt, false, "finish 1"},
        {"refused", Bytes{}, true, "finish 1"},
        {"17 bytes", WithTrailer({0x42}), false, "finish 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Host.Log.clear();
        Net.Events.clear();
        // "q" has no answer: the host refuses it.
        Net.Serve("desc", Text(c.Refuse ? "1\nq" : "1\np"));
        Net.Serve("p", c.Answer);
        ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pump();
        EXPECT_EQ(Net.Events.back(), c.Finish);
        if (c.Finish == "finish 1")
            EXPECT_TRUE(Host.Log.empty());
        else
            EXPECT_TRUE(Host.HasFolder("tmpDir0")); // the apply began and failed
        // Downloaded data is not kept once the request has ended.
        for (const auto& patch : Container.Descriptions.Patches)
            EXPECT_TRUE(patch->Data.IsEmpty());
    }
}

TEST_F(RequestFlow, FailedApplyReportsTwoAndLeavesTheTree)
{
    ServeTwoPatches();
    Net.Serve("p2", BpaBuilder().Add("b.txt", Text("bee")).WithDigest(Digest{}).Download());
    Tree before = Host.Snapshot();
    ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events.back(), "finish 2");
    EXPECT_EQ(WithoutTemp(Host.Snapshot(), Host.Root()), WithoutTemp(before, Host.Root()));
}

TEST_F(RequestFlow, EarlyAnswersAreHandledAfterStartDownloadReturns)
{
    ServeTwoPatches();
    // The fixture checks that no result callback and no further download
    // comes while the host is still inside StartDownload.
    Net.AnswerInside = true;
    EXPECT_EQ(Container.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
    EXPECT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    EXPECT_EQ(Net.Events, (Lines{"download desc", "check 0 7.5 1", "download desc", "download p1",
                                 "download p2", "updated 7.5", "finish 0"}));
    EXPECT_EQ(Host.Content("b.txt"), Text("bee"));
    // A refused download drops the answer given inside it.
    Net.Events.clear();
    EXPECT_EQ(Container.CheckVersion("unknown"), MENDRA_REQUEST_REFUSED);
    EXPECT_EQ(Net.Events, (Lines{"refused unknown"}));
    EXPECT_EQ(Container.State, CContainer::StateIdle);
}

TEST_F(RequestFlow, NewRequestInsideAResultCallbackIsAccepted)
{
    for (const std::string trigger : {"finish 0", "updated 7.5"}) {
        SCOPED_TRACE(trigger);
        Host.Log.clear();
        Net.Events.clear();
        ServeTwoPatches();
        Net.Serve("again", Text("9\n8"));
        int32_t nested = -1;
        ExpectIdle = trigger == "finish 0";
        Nested = [&](const std::string& line) {
            if (line == trigger)
                nested = Container.CheckVersion("again");
        };
        ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pump();
        Nested = nullptr;
        EXPECT_EQ(nested, MENDRA_REQUEST_ACCEPTED);
        EXPECT_EQ(Container.State, CContainer::StateIdle);
        // The outer update still ends with its own results; the check runs.
        EXPECT_EQ(std::count(Net.Events.begin(), Net.Events.end(), "finish 0"), 1);
        EXPECT_EQ(Net.Events.back(), "check 0 8.9 0");
        EXPECT_FALSE(Host.HasFolder("tmpDir0"));
    }
}

// A check answered from inside OnUpdated replaces the description: the
// update still ends with its own OnFinish and leaves its temporary folders
// to the host instead of touching the new description's.
TEST_F(RequestFlow, CheckAnsweredInsideOnUpdatedDoesNotDisturbTheUpdate)
{
    ServeTwoPatches();
    Net.Serve("again", Text("9\n8\nq"));
    ExpectIdle = false;
    Nested = [&](const std::string& line) {
        if (line == "updated 7.5") {
            EXPECT_EQ(Container.CheckVersion("again"), MENDRA_REQUEST_ACCEPTED);
            Net.Pump();
        }
    };
    ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    EXPECT_EQ(Net.Events, (Lines{"download desc", "download p1", "download p2", "updated 7.5",
                                 "download again", "check 0 8.9 1", "finish 0"}));
    EXPECT_EQ(Host.Content("b.txt"), Text("bee"));
    ASSERT_EQ(Container.Descriptions.Patches.size(), 1u);
    EXPECT_EQ(Container.Descriptions.Patches[0]->Name, "q");
    EXPECT_EQ(Container.State, CContainer::StateIdle);
    EXPECT_TRUE(Host.HasFolder("tmpDir0"));
}

// The update is still running while its files are worked on.
TEST_F(RequestFlow, RequestFromInsideAFileCallbackIsBusy)
{
    ServeTwoPatches();
    std::vector<int32_t> answers;
    Host.Fault = [&](size_t, const HostCall&) {
        answers.push_back(Container.CheckVersion("desc"));
        return false;
    };
    ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
    Net.Pump();
    Host.Fault = nullptr;
    EXPECT_EQ(Net.Events.back(), "finish 0");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(std::count(answers.begin(), answers.end(), MENDRA_REQUEST_BUSY), long(answers.size()));
}

TEST_F(RequestFlow, RequestsBeforeStartAreRefusedWithoutCalls)
{
    CContainer fresh;
    EXPECT_EQ(fresh.CheckVersion("desc"), MENDRA_REQUEST_REFUSED);
    EXPECT_EQ(fresh.Update("desc"), MENDRA_REQUEST_REFUSED);
    fresh.DownloadCallback("1", 1);
    EXPECT_EQ(fresh.State, CContainer::StateIdle);
    EXPECT_TRUE(Net.Events.empty());
}

TEST_F(RequestFlow, ApplyNeedsAnAbsoluteRoot)
{
    for (const char* root : {"", "relative/dir/"}) {
        SCOPED_TRACE(root);
        SStartParams params = Host.StartParams();
        params.Root = root;
        ASSERT_TRUE(Container.Start(&params));
        Net.Events.clear();
        Net.Serve("desc", Text("1\np"));
        Net.Serve("p", BpaBuilder().Add("x", Text("x")).Download());
        ASSERT_EQ(Container.Update("desc"), MENDRA_REQUEST_ACCEPTED);
        Net.Pump();
        EXPECT_EQ(Net.Events.back(), "finish 2");
        EXPECT_TRUE(Host.Log.empty());
    }
}

TEST_F(RequestFlow, AnswerWhileIdleIsIgnored)
{
    Container.DownloadCallback("1\np", 3);
    EXPECT_TRUE(Net.Events.empty());
    EXPECT_TRUE(Container.Descriptions.Patches.empty());
}

} // namespace
} // namespace mendra_test
