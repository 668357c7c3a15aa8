// The application's part of the exception reports: the start-up moves crash
// dumps into the exception folder and starts the upload's wait, and the
// 2000 ms tick uploads the reports to the statistics server (the local
// server through [RewriteUrls]).
#include "AppFixture.h"

#include "app/MainHttpServiceUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "bridges/StatUtil.h"
#include "services/Config.h"
#include "services/QuarrowDebugUtil.h"

#include <filesystem>
#include <fstream>

#include <sys/time.h>

using namespace qs_test;

namespace {

// Drives one crash dump from the config folder to the local server. The start-up renames and
// copies it and starts the wait, a policy reply arrives on the medium tick, and slow ticks at
// stepped clock times upload the copy and then clear the wait.
class ExceptionUploadTest : public AppFixture
{
protected:
    std::string ExtraIni() override
    {
        // The id is part of the rewritten path, so the upload log can be read back for this test
        // alone.
        uploadId_ = UniqueHoldId("app-upload");
        // The rewrite rules come first in main.ini: this line joins them.
        return statUrl_ + "=" + TestServer().Https("/stat2.php/" + uploadId_) + "\n";
    }
    void TearDown() override
    {
        // The pending time is reached through free functions, not the fixture, so a value left
        // here could leak into a later test.
        SetExceptionPendingSince(0);
        AppFixture::TearDown();
    }

    std::string uploadId_;
    std::string statUrl_;
};

TEST_F(ExceptionUploadTest, StartUpMovesDumpsAndTheSlowTickUploadsThem)
{
    CreateConfigAndLog();
    // ExtraIni uses this address as the rule's key, so it is read from a temporary config before
    // the application starts.
    statUrl_ = StrToUtf8(GlobalConfig->GetStatUrl());
    FreeConfigAndLog();
    StartApplication();
    const std::string dump = ConfigDir() + "dump_build19rev71539src3.dmp";
    WriteAll(dump, "DUMP BYTES");
    // A minute in the past, so the copy's name shows whether it took the dump's modification time
    // or the current time.
    const int64_t modified = ProcessClockUnix() - 60;
    const timeval times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ASSERT_EQ(::utimes(dump.c_str(), times), 0);

    StartServices();
    const std::string copied = ConfigDir() + "Except/" + std::to_string(modified) + "build19rev71539src3.dmp";
    EXPECT_EQ(ReadWholeFile(copied), "DUMP BYTES");
    EXPECT_TRUE(std::filesystem::exists(ConfigDir() + "sdump_build19rev71539src3.dmp"));
    EXPECT_FALSE(std::filesystem::exists(dump));
    // The wait counts from the start-up, not from the dump's older time.
    EXPECT_EQ(GetExceptionPendingSince(), ProcessClockUnix());

    // The statistics server asks for details only.
    ASSERT_EQ(ServerGet("/statroot-script?id=" + statId_ + "&ExceptPolicy=1"), "queued");
    ClockAt(2000);
    app_->OnMediumTick(nullptr);
    TQWStatRootSender* sender = app_->StatSender();
    PumpUntil(app_->StatHttpService(), [sender] { return !sender->IsSending(); });
    ASSERT_EQ(sender->ExceptPolicy(), 1);

    ClockAt(119000);
    app_->OnSlowTick(nullptr);
    EXPECT_FALSE(sender->ExceptionUploadInFlight()) << "not before 120 s";
    ClockAt(120000);
    app_->OnSlowTick(nullptr);
    ASSERT_TRUE(sender->ExceptionUploadInFlight());
    EXPECT_TRUE(std::filesystem::exists(copied)) << "kept until the server has it";
    PumpUntil(app_->StatHttpService(), [sender] { return !sender->ExceptionUploadInFlight(); });
    EXPECT_FALSE(std::filesystem::exists(copied));
    const std::string log = ServerGet("/upload-log?id=" + uploadId_);
    // rfind with position 0 matches only at the start of the log.
    EXPECT_EQ(log.rfind("GET\n/stat2.php/" + uploadId_ + "?user_id=", 0), 0u) << log;
    // The fields come from the file name: build19rev71539src3 gives build 19, revision 71539 and
    // source 3.
    EXPECT_NE(log.find("&xpt=dmp&src=3&xbuild_id=19&xrevision_id=71539&line="), std::string::npos) << log;

    // One 2000 ms tick after the upload began, the emptied folder resets the pending time to 0.
    ClockAt(122000);
    app_->OnSlowTick(nullptr);
    EXPECT_FALSE(sender->ExceptionUploadInFlight());
    EXPECT_EQ(GetExceptionPendingSince(), 0) << "the folder is empty";
}

} // namespace
