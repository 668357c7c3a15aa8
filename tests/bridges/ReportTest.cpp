// The support report: archives built by the report thread and read back with
// GNU tar, the creator's states with uploads to the local test server over
// HTTPS, the archive saved from the menu, the redacted settings file and
// the detector bridge's "SendSupportReport" over a real loopback WebSocket.
#include "bridges/ReportUtil.h"

#include "NetTestSupport.h"
#include "RawClient.h"
#include "StatTestSupport.h"
#include "TestSupport.h"
#include "UploadTestSupport.h"
#include "base/formats/IniFiles.h"
#include "base/io/PathUtil.h"
#include "base/io/Streams.h"
#include "base/system/MachineIdentity.h"
#include "base/system/ProcessUtil.h"
#include "base/system/SystemInfo.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"
#include "base/time/ProcessClock.h"
#include "bridges/BridgeHooks.h"
#include "bridges/DetectorBridge.h"
#include "services/Config.h"
#include "services/QuarrowDebugUtil.h"
#include "tests/ui/framework/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qs_test::TestServer;
using qs_test::TRecorded;
using qs_test::TUploadSender;

namespace {

// The settings file the report threads of the tests add (bit 256).
std::string g_settingsFile;

// The launcher's report thread on the test's settings file.
class TTestReportThread : public TReportThread
{
    QS_CLASS(TTestReportThread, TReportThread)

    TTestReportThread(TBaseReportCreator* creator, uint32_t flags, const TReportLines& lines,
                      const TGameId& game, const RawByteString& equipment)
        : TReportThread(creator, flags, lines, game, equipment)
    {
        // The global is read once, when the creator constructs the thread, so g_settingsFile has
        // to hold its path before a report starts. SetUp fills it for every test of the fixture.
        ExtraFileName = Utf8ToStr(g_settingsFile);
    }
};

// A report thread that writes "Report.txt" and then waits to be stopped.
std::atomic<bool> g_blockedReached{false};
// Set only by code that runs after the wait, so a test can tell a thread that went on to the end
// of its work from one that was killed while it slept.
std::atomic<bool> g_blockedReturned{false};
class TBlockingReportThread : public TTestReportThread
{
    QS_CLASS(TBlockingReportThread, TTestReportThread)

    using TTestReportThread::TTestReportThread;

protected:
    void WriteReportFiles() override
    {
        AddListEntry(Lines(), u"Report.txt");
        // Raised once the first entry is in, so a test that waits for it interrupts a build that
        // is really under way.
        g_blockedReached = true;
        Sleep(600000); // ends early when the thread is told to stop
        // Adding an entry after the stop has to return normally; otherwise the flag below stays
        // false and the test on destroying the creator fails.
        AddTextEntry("late", u"Late.txt");
        g_blockedReturned = true;
    }
};

// A report thread that runs a test's step between the walk that sizes the
// files and the one that adds them (files growing meanwhile).
std::function<void()> g_betweenWalks;
class TGrowingReportThread : public TTestReportThread
{
    QS_CLASS(TGrowingReportThread, TTestReportThread)

    using TTestReportThread::TTestReportThread;

protected:
    void WriteReportFiles() override
    {
        TTestReportThread::WriteReportFiles();
        // The post-increment compares the old count: the first walk sees 0 and runs the step once
        // its sizes are taken, and the second sees 1 and leaves the files alone. An empty
        // g_betweenWalks is skipped, because calling it would throw.
        if (walks_++ == 0 && g_betweenWalks)
            g_betweenWalks();
    }

private:
    // Kept per thread object, so each new report counts its walks from 0 again.
    int walks_ = 0;
};

// The launcher's creator with the last query id kept in memory.
class TTestReportCreator : public TReportCreator
{
    QS_CLASS(TTestReportCreator, TReportCreator)

    using TReportCreator::TReportCreator;

    int64_t GetLastLogQueryId() override { return LastQueryId; }
    void SetLastLogQueryId(int64_t id) override { LastQueryId = id; }

    // The tests read 0 as "no query stored". They check that it is still 0 after a failed upload
    // or a dropped report, and that it holds the query's number after a successful one.
    int64_t LastQueryId = 0;
};

// The test application, recording the addresses it is asked to open.
class TReportTestApplication : public qs_test::TTestApplication
{
    QS_CLASS(TReportTestApplication, qs_test::TTestApplication)

    bool OpenUrlNow(const UnicodeString& url) override
    {
        // Kept in call order and as UTF-8, so that a test can compare the whole list and also see
        // that a failed save opened nothing more.
        Opened.push_back(StrToUtf8(url));
        return true;
    }
    std::vector<std::string> Opened;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file, so a test that must tell the two apart has to check for the file itself.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; its output, or "FAILED: " + output.
std::string RunShell(const std::string& command, const std::string& folder)
{
    const std::string out = folder + "/command.out";
    // The redirection is appended to the text, so the command must be a single simple one: in a
    // list of commands it would cover only the last. Error output goes to the same file, which
    // means that an empty result stands for success without even a warning.
    const int rc = std::system((command + " >'" + out + "' 2>&1").c_str());
    const std::string text = ReadAll(out);
    return rc == 0 ? text : "FAILED: " + text;
}

// An archive read back with GNU tar: its entry names in order and its
// extracted folder.
struct TArchive
{
    // In the order of the listing, which lets the tests check the order of the entries as well as
    // their presence.
    std::vector<std::string> Names;
    std::string Folder;

    std::string Entry(const std::string& name) const { return ReadAll(Folder + "/" + name); }
};

// Each test gets its own temporary folder, which serves as log folder, program folder and settings
// folder at once. Tests either call Build to look at the archive before it is sent, or Start and
// RunToIdle to go through the whole report and then look at the upload or the saved file.
class ReportTest : public qs_test::THttpTest
{
protected:
    void SetUp() override
    {
        THttpTest::SetUp();
        folder_ = qs_test::MakeTempFolder("qs-report");
        logger_ = New<TQuarrowDebug>(Utf8ToStr(folder_ + "/main.log"), true, false);
        logger_->SetDebug(true);
        // A known line in main.log, so that a test can recognise the process's own log inside the
        // archive.
        LogMessage(GlobalLogger, u"the process log");
        savedExe_ = GetExeFileName();
        // The report takes its "App:" line and the DiduvIdovIzudi files from the program's path,
        // so the path is pointed into the temporary folder. It is global to the process, which is
        // why the old value is saved above and put back in TearDown.
        SetExeFileName(Utf8ToStr(folder_ + "/bin/QuarrowShowcase"));
        fs::create_directories(folder_ + "/bin/DiduvIdovIzudi");
        g_settingsFile = folder_ + "/settings/main.ini";
        fs::create_directories(folder_ + "/settings");
        clock_.Start(1700000000);
        app_ = CreateApplication<TReportTestApplication>();
        service_ = New<qs_test::TTestHttpService>(false, u"", false);
        // The test server keeps its records and scripted answers by id. An id of its own keeps the
        // requests of one test out of the next one's checks.
        id_ = qs_test::UniqueHoldId("report");
        sender_ = New<TUploadSender>(service_.get(), id_);
        MakeCreator(TReportThreadClass::Of<TTestReportThread>());
    }
    void TearDown() override
    {
        // The creator goes first because it was given plain pointers to the sender and the bridge,
        // and the sender goes before the service for the same reason. Destroying the creator also
        // ends a build that is still running, while the folder it reads is still there.
        creator_.reset();
        bridge_.reset();
        sender_.reset();
        service_.reset();
        if (Application)
            FinalizeApplication();
        // The hook points at email_ inside this fixture object, so it must be cleared before the
        // object is gone.
        BridgeHooks().LoggedInUserEmail = nullptr;
        clock_.Stop();
        SetExeFileName(savedExe_);
        logger_.reset();
        // With an error code the removal does not throw, so the base class's TearDown below is
        // reached even when a file cannot be deleted.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        THttpTest::TearDown();
    }

    void MakeCreator(TReportThreadClass threadClass)
    {
        // The old creator is destroyed before the new one is built. With the assignment alone the
        // new creator would be constructed first, and two of them would share one sender for a
        // moment.
        creator_.reset();
        // The bridge is null except in the support page's test, which creates it and then calls
        // this method again so that the new creator knows it.
        creator_ = New<TTestReportCreator>(threadClass, sender_.get(), bridge_.get());
    }
    void Write(const std::string& leaf, const std::string& content)
    {
        // Parent folders are made on the way, so a leaf may hold a path such as
        // "bin/DiduvIdovIzudi/desktop.log". An existing file is replaced.
        fs::create_directories(fs::path(folder_ + "/" + leaf).parent_path());
        std::ofstream(folder_ + "/" + leaf, std::ios::binary) << content;
    }
    std::string LogText() { return ReadAll(folder_ + "/main.log"); }
    int CountInLog(const std::string& text) { return qs_test::CountOccurrences(LogText(), text); }

    // Ticks (and pumps the HTTP service) until the creator is idle.
    void RunToIdle()
    {
        ASSERT_TRUE(qs_test::PumpUntil(service_.get(), [&] {
            // While the archive is being built there is nothing to pump, so each round waits up to
            // 100 ms for the thread instead of spinning. Tick then sees the finished thread and
            // moves the report on.
            if (creator_->State() == rsBuilding)
                creator_->ReportThread()->WaitForDone(100);
            creator_->Tick();
            return !creator_->IsBusy();
        }));
    }
    // Starts a report and answers its archive as built, before it is sent.
    TArchive Build(uint32_t flags, const TReportLines& lines = {})
    {
        creator_->Start(lines, ZeroGameId, flags, 0, {});
        // The check on IsBusy ends the loop when the start was refused or the report was dropped;
        // the state alone would keep it turning for ever. The expectation below then reports the
        // failure.
        while (creator_->State() != rsBuilding && creator_->IsBusy())
            creator_->Tick();
        EXPECT_EQ(creator_->State(), rsBuilding);
        EXPECT_TRUE(creator_->ReportThread()->WaitForDone(60000));
        // The archive is built in a file of no name in the log folder.
        const auto* file = dynamic_cast<THandleStream*>(creator_->Output());
        EXPECT_NE(file, nullptr);
        struct stat st = {};
        // A link count of 0 on a regular file means that it has no directory entry left: it lives
        // only through the open handle.
        if (file && ::fstat(file->Handle(), &st) == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 0u) << "no name anybody could open";
        }
        std::string bytes;
        ReadStreamToRawString(bytes, creator_->Output());
        // The finished build must not go on to be sent or saved, so its creator is dropped here.
        // The new one uses the standard test thread again, so a special thread class set through
        // MakeCreator lasts for one Build only.
        creator_.reset();
        MakeCreator(TReportThreadClass::Of<TTestReportThread>());
        // The counter gives each archive a name and a folder of its own, because a test may build
        // several and files of an earlier one would otherwise mix with the next.
        return Read(bytes, "built" + std::to_string(++archives_));
    }
    // Reads the archive bytes with GNU tar.
    TArchive Read(const std::string& bytes, const std::string& name)
    {
        const std::string file = folder_ + "/" + name + ".tar.gz";
        std::ofstream(file, std::ios::binary) << bytes;
        TArchive archive;
        archive.Folder = folder_ + "/" + name;
        fs::create_directories(archive.Folder);
        // If tar cannot read the archive, its message becomes the list of names, starting with
        // "FAILED: ", and the comparison in the test shows it.
        std::istringstream names(RunShell("tar -tzf '" + file + "'", folder_));
        for (std::string line; std::getline(names, line);)
            archive.Names.push_back(line);
        // Extraction has to succeed and print nothing, so a mere warning from tar about the
        // archive fails the test too.
        EXPECT_EQ(RunShell("tar -xzf '" + file + "' -C '" + archive.Folder + "'", folder_), "");
        return archive;
    }
    // The archive the server received in chunks.
    TArchive Uploaded(const std::string& name)
    {
        // The bodies are joined in the order the server recorded them. This suits an upload
        // without repeats: a chunk recorded twice would stand twice in the bytes and break the
        // archive.
        std::string bytes;
        for (const TRecorded& r : qs_test::UploadRequests(id_))
            bytes += r.Body;
        return Read(bytes, name);
    }
    void Script(const std::string& answer)
    {
        // Answers are queued one per call. The reply is checked because a script that was not
        // taken would let the test run against the server's normal answers.
        ASSERT_EQ(qs_test::ServerGet("/upload-script?id=" + id_ + "&" + answer), "queued");
    }

    // The signed-in user's address the hook gives.
    struct TEmailSource
    {
        UnicodeString Email;
        UnicodeString Get() { return Email; }
    };
    void SetEmail(const UnicodeString& email)
    {
        email_.Email = email;
        // The hook is bound to the fixture's member and not to a copy of the text, so the report
        // sees the address as it stands when it asks.
        BridgeHooks().LoggedInUserEmail = TMethodPtr<UnicodeString()>(&email_, &TEmailSource::Get);
    }

    TEmailSource email_;
    std::string folder_;
    UnicodeString savedExe_;
    TOwned<TQuarrowDebug> logger_;
    qs_test::TStatClock clock_;
    TReportTestApplication* app_ = nullptr;
    TOwned<qs_test::TTestHttpService> service_;
    std::string id_;
    TOwned<TUploadSender> sender_;
    TOwned<TDetectorBridge> bridge_;
    TOwned<TTestReportCreator> creator_;
    int archives_ = 0;
};

// Three values to hide and one to keep. DownloadTicket and the [Login] value are replaced whole,
// the proxy loses only the part before "@", and KespLine stays as it is.
const char kSecretIni[] = "[Main]\r\nDownloadTicket=00112233G8899aabb\r\nProxy=http://proxyuser:proxypass@"
                          "10.0.0.1:3128\r\nKespLine=0\r\n[Login]\r\nTolvaUserMagic=refresh-in-clear\r\n";

} // namespace

TEST_F(ReportTest, DefaultFlagsWriteTheEntriesInOrder)
{
    // Besides the plain matches, the upper-case "old.GRB" must be found, while "notes.txt" must
    // stay out. "other.log" stays out as well: with the default flags only the process's own log
    // goes in.
    Write("crash.dmp", "dump");
    Write("old.GRB", "grb");
    Write("other.log", "another log");
    Write("notes.txt", "not a log");
    Write("bin/DiduvIdovIzudi/session_result.json", "{\"code\": 0}");
    Write("bin/DiduvIdovIzudi/desktop.log", "cloud log");
    Write("settings/main.ini", kSecretIni);
    const TArchive archive = Build(kDefaultReportFlags | rfRequested, {u"Extra one", u"Extra two"});
    const std::vector<std::string> expected = {"Report.txt",
                                               "EquipmentStat.txt",
                                               "Drives.txt",
                                               "FormatSettings.txt",
                                               "crash.dmp",
                                               "old.GRB",
                                               "ProcessList.txt",
                                               "MemInfo.txt",
                                               "main.log",
                                               "main.ini",
                                               "ServiceList.txt",
                                               "DiduvIdovIzudi/session_result.json",
                                               "DiduvIdovIzudi/desktop.log"};
    EXPECT_EQ(archive.Names, expected);

    // The lines are joined by CR LF with none after the last, and the caller's extra lines close
    // the text. The comparison is exact, so a new line in the report has to be added here too.
    const std::string report = "\xEF\xBB\xBF***TamselLoader***\r\nUserId: " + StrToUtf8(GetUserIdStr()) +
                               "\r\nUserId2: " + StrToUtf8(GetUserId2Str()) +
                               "\r\nDeviceId: " + StrToUtf8(GetDeviceIdStr()) +
                               "\r\nBuildId: 19\r\nRevisionId: 71539\r\nApp: " + folder_ +
                               "/bin/QuarrowShowcase\r\nOS: " + StrToUtf8(GetOSInfo()) +
                               "\r\nLangId: ru\r\nQWLine: main\r\nChannelId: 20\r\nExtra one\r\nExtra two";
    EXPECT_EQ(archive.Entry("Report.txt"), report);
    const std::string equipment = archive.Entry("EquipmentStat.txt");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The literal is split after the mark because the "c" that follows is a hex digit and
    // would be read as part of the last escape.
    EXPECT_EQ(equipment.rfind("\xEF\xBB\xBF"
                              "cpu_vendor_id: ",
                              0),
              0u)
        << equipment;
    EXPECT_NE(equipment.find("\ncpu_microarch: "), std::string::npos);
    EXPECT_NE(equipment.find("\nprocessor: "), std::string::npos);
    EXPECT_NE(equipment.find("\ncpu_features: "), std::string::npos);
    const std::string settings = archive.Entry("FormatSettings.txt");
    // Split for the same reason as above: the "D" of "Default" is a hex digit.
    EXPECT_EQ(settings.rfind("\xEF\xBB\xBF"
                             "Default\r\nCurrencyString: ",
                             0),
              0u)
        << settings;
    EXPECT_NE(settings.find("\r\nNegCurrFormat: 0\r\n\r\nUILanguage\r\nCurrencyString: "), std::string::npos);
    EXPECT_NE(settings.find("\r\nLongDayNames7: "), std::string::npos);
    EXPECT_NE(archive.Entry("Drives.txt").find("\r\nDir: /\r\n"), std::string::npos)
        << archive.Entry("Drives.txt");
    EXPECT_EQ(archive.Entry("crash.dmp"), "dump");
    EXPECT_EQ(archive.Entry("DiduvIdovIzudi/desktop.log"), "cloud log");
    EXPECT_NE(archive.Entry("main.log").find("the process log"), std::string::npos);
    EXPECT_EQ(archive.Entry("main.ini"), "[Main]\r\nDownloadTicket=***\r\nProxy=http://***@10.0.0.1:3128\r\n"
                                         "KespLine=0\r\n[Login]\r\nTolvaUserMagic=***\r\n");
}

TEST_F(ReportTest, FlagsChooseTheEntriesAndTheEmailLine)
{
    Write("other.log", "another log");
    Write("crash.dmp", "dump");
    Write("bin/DiduvIdovIzudi/desktop.log.id", "7");
    struct TCase
    {
        uint32_t Flags;
        const char16_t* Email;
        std::vector<std::string> Names;
        bool EmailLine;
    };
    // The first two entries come with any flags. The last three rows cover the address: the line
    // needs both rfEmail and a signed-in user, so rfEmail with an empty address gives none, and
    // neither does an address without the flag.
    const TCase cases[] = {
        {rfLogFiles | rfProcessLog, u"", {"Report.txt", "EquipmentStat.txt", "main.log", "other.log"}, false},
        {rfLogFiles, u"", {"Report.txt", "EquipmentStat.txt", "main.log", "other.log"}, false},
        {rfSystemFiles,
         u"",
         {"Report.txt", "EquipmentStat.txt", "Drives.txt", "FormatSettings.txt", "crash.dmp",
          "DiduvIdovIzudi/desktop.log.id"},
         false},
        {rfEmail, u"user@example.test", {"Report.txt", "EquipmentStat.txt"}, true},
        {rfEmail, u"", {"Report.txt", "EquipmentStat.txt"}, false},
        {rfRequested, u"user@example.test", {"Report.txt", "EquipmentStat.txt"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Flags);
        // Set for every case, empty ones included, so that the address of one case does not reach
        // the next.
        SetEmail(c.Email);
        const TArchive archive = Build(c.Flags);
        EXPECT_EQ(archive.Names, c.Names);
        const std::string report = archive.Entry("Report.txt");
        // The search covers the neighbouring line too, so the address has to stand directly before
        // "ChannelId" to count as present.
        EXPECT_EQ(report.find("\r\nEmail: user@example.test\r\nChannelId: 20") != std::string::npos,
                  c.EmailLine)
            << report;
    }
}

// Files over their cap, or over the archive's, stay out and are named.
TEST_F(ReportTest, OversizedFilesAreSkippedAndNamed)
{
    const auto sparse = [&](const std::string& leaf, int64_t size) {
        Write(leaf, "");
        // Growing an empty file sets its size without writing the data, which keeps files of many
        // megabytes quick to make. They read back as zeros and pack very small.
        fs::resize_file(folder_ + "/" + leaf, static_cast<uintmax_t>(size));
    };
    const int64_t mib = 1024 * 1024;
    sparse("a.dmp", 32 * mib + 1);  // over a file's cap
    sparse("b.grb", 31 * mib);      // in
    sparse("c.log", 31 * mib);      // in: 62 MiB so far
    sparse("d.log", 3 * mib);       // would make 65 MiB
    // Being skipped does not end the collecting: after d.log was refused at 62 MiB, this file and
    // main.log still find room below 64 MiB.
    Write("e.log", "small enough"); // still fits
    const TArchive archive = Build(rfSystemFiles | rfLogFiles);
    const std::vector<std::string> names = {
        "Report.txt", "EquipmentStat.txt", "Drives.txt", "FormatSettings.txt", "b.grb", "c.log",
        "e.log",      "main.log"};
    EXPECT_EQ(archive.Names, names);
    const std::string report = archive.Entry("Report.txt");
    // The sizes are the real ones in bytes: 32 MiB + 1 is 33554433 and 3 MiB is 3145728. Both
    // kinds of refusal, by file and by archive, use the same line.
    EXPECT_NE(report.find("\r\nSkipped: a.dmp (33554433 bytes)\r\nSkipped: d.log (3145728 bytes)"),
              std::string::npos)
        << report;
    EXPECT_EQ(fs::file_size(archive.Folder + "/c.log"), static_cast<uintmax_t>(31 * mib));
}

// Files that grow between the sizing and the adding (the live process log)
// are counted with the bytes they add: the archive's files stay within
// 64 MiB, and one that no longer fits stays out.
TEST_F(ReportTest, FilesThatGrowAfterTheSizingKeepTheArchiveCap)
{
    const int64_t mib = 1024 * 1024;
    const auto sparse = [&](const std::string& leaf, int64_t size) {
        // Only resizes, so the files must exist first. The step between the walks uses it again on
        // the same files.
        fs::resize_file(folder_ + "/" + leaf, static_cast<uintmax_t>(size));
    };
    Write("a.log", "");
    Write("b.log", "");
    Write("c.log", "");
    sparse("a.log", 31 * mib);
    sparse("b.log", 31 * mib);
    sparse("c.log", 3 * mib / 2); // 63.5 MiB when sized
    g_betweenWalks = [&] {
        // Both logs grow to 31.75 MiB, together 63.5 MiB. The 1.5 MiB of c.log fitted when it was
        // sized but would now make 65 MiB, so it is the one left out, while the small main.log
        // still fits in the remaining half.
        sparse("a.log", 31 * mib + 3 * mib / 4);
        sparse("b.log", 31 * mib + 3 * mib / 4);
    };
    MakeCreator(TReportThreadClass::Of<TGrowingReportThread>());
    const TArchive archive = Build(rfLogFiles);
    // The step refers to local variables of this test, so it must not outlive them.
    g_betweenWalks = nullptr;
    const std::vector<std::string> names = {"Report.txt", "EquipmentStat.txt", "a.log", "b.log", "main.log"};
    EXPECT_EQ(archive.Names, names);
    uintmax_t files = 0;
    // c.log is expected to be missing, hence the check before its size is taken. It stays in the
    // list so that it would be counted if it were added after all.
    for (const char* leaf : {"a.log", "b.log", "c.log", "main.log"})
        if (fs::exists(archive.Folder + "/" + leaf))
            files += fs::file_size(archive.Folder + "/" + leaf);
    EXPECT_LE(files, static_cast<uintmax_t>(64 * mib));
    EXPECT_EQ(fs::file_size(archive.Folder + "/a.log"), static_cast<uintmax_t>(31 * mib + 3 * mib / 4));
    EXPECT_GE(CountInLog("Left out, grown since it was sized: " + folder_ + "/c.log"), 1);
}

// Every process shows its program only: a copy of the launcher started for
// a sign-in link, a cloud-game client that is a "#!" script (it runs as its
// shell) and any other program of the user keep their arguments to
// themselves.
TEST_F(ReportTest, ProcessListHoldsNoProgramsArguments)
{
    // Shells that stay while their command runs, so that each keeps its
    // arguments.
    fs::copy_file("/bin/sh", folder_ + "/bin/QuarrowShowcase");
    Write("bin/DiduvIdovIzudi/client", "#!/bin/sh\nsleep 60\n:\n");
    fs::permissions(folder_ + "/bin/DiduvIdovIzudi/client", fs::perms::owner_all);
    // The closing ":" gives the shell one more command after the sleep. Without it a shell may
    // replace itself with the sleep, and the marker arguments would disappear from the process
    // before the list is made.
    const std::string script = "sleep 60; :";
    const std::vector<std::vector<std::string>> commands = {
        {folder_ + "/bin/QuarrowShowcase", "-c", script, "orvelplay://authcode?code=launcher-marker"},
        {folder_ + "/bin/DiduvIdovIzudi/client", "--session=client-marker"},
        {"/bin/sh", "-c", script, "other-program-marker"},
    };
    std::vector<pid_t> children;
    for (const auto& command : commands) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A group of its own: the shell and its sleep go together.
            ::setpgid(0, 0);
            // The pointers refer to the strings of the child's own copy of the commands, which
            // lives until execv replaces the program. The list must end with a null pointer.
            std::vector<char*> argv;
            for (const std::string& arg : command)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(command[0].c_str(), argv.data());
            ::_exit(127);
        }
        children.push_back(pid);
    }
    // Each child runs its own program before the list is made.
    const auto exeOf = [](pid_t pid) {
        std::error_code ignored;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).string();
    };
    const std::string ownExe = exeOf(::getpid());
    // Right after the fork a child still runs the test's program, so its link equals ownExe until
    // execv has succeeded. If execv fails the child exits, the link cannot be read, and the wait
    // ends in a failure instead of a false match.
    for (const pid_t pid : children)
        EXPECT_TRUE(qs_test::WaitUntil([&] { return !exeOf(pid).empty() && exeOf(pid) != ownExe; }));
    std::vector<std::string> programs;
    // Taken while the children run, because the links are gone once they are killed.
    for (const pid_t pid : children)
        programs.push_back(exeOf(pid));

    const TArchive archive = Build(rfProcessList);
    // The negative number signals the whole group, so the sleep started by a shell ends with it.
    // Waiting then collects the shell, so that no zombie stays behind.
    for (const pid_t pid : children) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const std::string list = archive.Entry("ProcessList.txt");
    // The " -c " catches arguments that carry no marker of their own.
    for (const char* marker : {"launcher-marker", "client-marker", "other-program-marker", " -c "})
        EXPECT_EQ(list.find(marker), std::string::npos) << marker << "\n" << list;
    EXPECT_EQ(programs[0], folder_ + "/bin/QuarrowShowcase");
    EXPECT_EQ(programs[1], fs::canonical("/bin/sh").string()) << "the script runs as its shell";
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_NE(list.find("PID: " + std::to_string(children[i]) + "\r\nCmdline: " + programs[i] + " \r\n"),
                  std::string::npos)
            << i << "\n"
            << list;
    // No process of another user (the kernel's threads belong to root, and
    // so does init).
    if (::getuid() != 0) {
        EXPECT_EQ(list.find("PID: 1\r\n"), std::string::npos);
    }
}

TEST(ReportSettingsTest, SecretsOfTheSettingsFileAreRedacted)
{
    struct TCase
    {
        // A string object and not a plain pointer, because one input contains a zero byte. It is
        // built with its length, 33, so that the part after the zero is not cut off.
        std::string In;
        std::string Out;
    };
    // In [Login] every non-empty value is hidden, in [Main] the ticket and the proxy's user part,
    // cut at the last "@" so that "u:p@ss@host" leaves only the host. The same names in [Other]
    // are kept. In the case with the zero byte nothing after the zero may survive: the rest of the
    // input belongs to B's value.
    const TCase cases[] = {
        {"[Login]\nTolvaUserMagicS=abc\nOther = x\n", "[Login]\nTolvaUserMagicS=***\nOther =***\n"},
        {"[main]\r\ndownloadticket=t\r\nStage=1", "[main]\r\ndownloadticket=***\r\nStage=1"},
        {"[Main]\nProxy=user:pw@host:8080\n", "[Main]\nProxy=***@host:8080\n"},
        {"[Main]\nProxy=socks5://u:p@ss@host:1\n", "[Main]\nProxy=socks5://***@host:1\n"},
        {"[Main]\nProxy=http://host:3128\n", "[Main]\nProxy=http://host:3128\n"},
        {"[Game]\nKey=0A1B2C3DG00ff\nPlain=0A1B2C3DG0\n", "[Game]\nKey=***\nPlain=0A1B2C3DG0\n"},
        {"; [Login]\n[Other]\nDownloadTicket=keep\n;Login=x\n",
         "; [Login]\n[Other]\nDownloadTicket=keep\n;Login=x\n"},
        {"\xEF\xBB\xBF[Login]\nA=\xD0\xB6\n", "\xEF\xBB\xBF[Login]\nA=***\n"},
        {"[Login]\nEmpty=\n", "[Login]\nEmpty=\n"},
        // Lines, headers and names as the settings reader reads them.
        {"[ Login ]\nToken=secret\n", "[ Login ]\nToken=***\n"},
        {"[Main]\rA=1\r[Login]\rToken=secret\r\n", "[Main]\rA=1\r[Login]\rToken=***\r\n"},
        {"[Login]\n[x\nToken=secret\n", "[Login]\n[x\nToken=***\n"},
        {"\x01[Login]\x02\nToken=secret", "\x01[Login]\x02\nToken=***"},
        {"[Main]\n\t[Login]\f Token=secret\vB=secret", "[Main]\n\t[Login]\f Token=***\vB=***"},
        {"[Other]\n\x01Proxy=u:p@h\n[ main ]\n Proxy =u:p@h\n",
         "[Other]\n\x01Proxy=u:p@h\n[ main ]\n Proxy =***@h\n"},
        {std::string("[x]y]\nA=1\n[Login]\nB=2\0[Other]\nC=3", 33), "[x]y]\nA=1\n[Login]\nB=***"},
        // Without a mark the reader reads Latin-1; the bytes come back as
        // they were.
        {"[Main]\nName=\xE9\xD0\xB6\n", "[Main]\nName=\xE9\xD0\xB6\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(RedactSettingsText(c.In), c.Out);
    }
    // The forms above that hide a [Login] value from a line-by-line reading:
    // the settings reader finds the value in the file and only "***" in
    // its redacted copy.
    const std::string folder = qs_test::MakeTempFolder("redact");
    for (const char* text : {"[ Login ]\nToken=secret\n", "[Main]\rA=1\r[Login]\rToken=secret\r\n",
                             "[Login]\n[x\nToken=secret\n", "\x01[Login]\x02\nToken=secret",
                             "[Main]\n\t[Login]\f Token=secret\vB=secret"}) {
        SCOPED_TRACE(text);
        // The plain file comes first to prove that the reader really finds the secret in this
        // form. Without that, the redacted check could pass merely because the reader had missed
        // the section.
        for (const bool redacted : {false, true}) {
            const std::string file = folder + (redacted ? "/redacted.ini" : "/plain.ini");
            std::ofstream(file, std::ios::binary)
                << (redacted ? RedactSettingsText(text) : std::string(text));
            TOwned<TUnicodeIniFile> ini = New<TUnicodeIniFile>(Utf8ToStr(file), false, ieAuto, true, false);
            EXPECT_EQ(StrToUtf8(ini->ReadString(u"Login", u"Token", u"-")), redacted ? "***" : "secret");
        }
    }
    std::filesystem::remove_all(folder);

    // UTF-16LE with its mark, as the configuration writes main.ini.
    const auto utf16 = [](const std::string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : Utf8ToStr(text)) {
            // The low byte goes first. The letter U+044F in the text below becomes 4F 04, so a
            // character whose high byte is not zero is covered too.
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return bytes;
    };
    // The result must keep its encoding and its mark, because the settings reader has to be able
    // to read the copy in the same way.
    EXPECT_EQ(RedactSettingsText(utf16("[Login]\r\nTolvaUserMagic=\xD1\x8F-secret\r\n[Main]\r\nA=1")),
              utf16("[Login]\r\nTolvaUserMagic=***\r\n[Main]\r\nA=1"));
    // What the configuration stores scrambled has the redacted form.
    EXPECT_TRUE(TConfig::IsStoredValueForm(TConfig::EncodeStoredValueWith(u"ticket", "key")));
}

TEST_F(ReportTest, ServerQueryStartsOneReportAndIsStoredAfterItsUpload)
{
    SetEmail(u"a@b.test");
    // Only a plain decimal number counts: empty text, letters, a hex prefix and a sign are all
    // refused before a report starts.
    for (const char16_t* refused : {u"", u"abc", u"12a", u"0x10", u"-5"}) {
        creator_->OnCheckLogQuery(refused);
        EXPECT_FALSE(creator_->IsBusy()) << StrToUtf8(refused);
    }
    creator_->OnCheckLogQuery(u"12345");
    ASSERT_TRUE(creator_->IsBusy());
    EXPECT_EQ(CountInLog("TTestReportCreator Send report"), 1);
    // A query from the server also asks for the address. The support page's report, tested further
    // down, comes without rfEmail.
    EXPECT_EQ(creator_->Flags(), kDefaultReportFlags | rfRequested | rfEmail);
    RunToIdle();
    EXPECT_EQ(creator_->Result(), 1);
    // Stored only now that the upload has succeeded. The same number sent again below is therefore
    // taken as answered.
    EXPECT_EQ(creator_->LastQueryId, 12345);
    const std::vector<TRecorded> requests = qs_test::UploadRequests(id_);
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].Query().find("&query_id=12345"), std::string::npos) << requests[0].Target;
    const TArchive archive = Uploaded("uploaded");
    const std::string report = archive.Entry("Report.txt");
    EXPECT_NE(report.find("\r\nEmail: a@b.test\r\nChannelId: 20\r\nCheckLog\r\nLogQueryId: 12345"),
              std::string::npos)
        << report;
    EXPECT_EQ(creator_->Output()->GetSize(), 0) << "emptied after the report";

    creator_->OnCheckLogQuery(u"12345");
    EXPECT_FALSE(creator_->IsBusy()) << "the same query again";
    EXPECT_EQ(CountInLog("Send report"), 1);
}

TEST_F(ReportTest, FailedUploadStoresNothingAndTheQueryComesAgain)
{
    // Exactly as many errors as the sender puts up with, so the first report gives up and uses up
    // the script. The second one then meets the server's normal answers and succeeds.
    for (int i = 0; i < kLogChunkMaxFailures; ++i)
        Script("status=500");
    creator_->OnCheckLogQuery(u"777");
    RunToIdle();
    EXPECT_EQ(creator_->Result(), 0);
    EXPECT_EQ(creator_->LastQueryId, 0);
    creator_->OnCheckLogQuery(u"777");
    EXPECT_TRUE(creator_->IsBusy()) << "a new report for the same query";
    RunToIdle();
    EXPECT_EQ(creator_->Result(), 1);
    EXPECT_EQ(creator_->LastQueryId, 777);
}

TEST_F(ReportTest, StartsAreRefusedWhileBusyOffTheMainThreadAndDroppedAtShutdown)
{
    creator_->Start({}, ZeroGameId, rfRequested, 5, u"first");
    creator_->Start({}, ZeroGameId, rfRequested, 6, u"second");
    EXPECT_EQ(CountInLog("TTestReportCreator Previous report is in process"), 1);
    // The refused start must leave the running report alone, so the number is still that of the
    // first call.
    EXPECT_EQ(creator_->QueryId(), 5);

    creator_.reset();
    MakeCreator(TReportThreadClass::Of<TTestReportThread>());
    // Joined at once, so the refused call has finished before the log and the state are read on
    // this thread.
    std::thread([&] { creator_->Start({}, ZeroGameId, rfRequested, 0, {}); }).join();
    EXPECT_EQ(CountInLog("TTestReportCreator Might be called from main thread only"), 1);
    EXPECT_FALSE(creator_->IsBusy());

    creator_->OnCheckLogQuery(u"99");
    creator_->Tick();
    ASSERT_EQ(creator_->State(), rsPrepare);
    // The shutdown falls between preparing and building. The next Tick must drop the report
    // without making a thread, storing the query or sending anything.
    app_->SetRunState(TApplication::rsFinalizing);
    creator_->Tick();
    EXPECT_FALSE(creator_->IsBusy());
    EXPECT_EQ(creator_->ReportThread(), nullptr);
    // Put back before TearDown finalizes the application itself.
    app_->SetRunState(0);
    EXPECT_EQ(creator_->LastQueryId, 0);
    EXPECT_TRUE(qs_test::UploadRequests(id_).empty());
}

TEST_F(ReportTest, MenuReportIsSavedInTheLogFolderAndShown)
{
    // A fixed zone (the test's environment) and the menu's minute.
    ASSERT_EQ(GetLocalTimeBias(), -180) << "bridges_tests run with TZ=UTC-3";
    clock_.Stop();
    // The name carries the local date and minute without the seconds: 09:05:42 gives "09-05". This
    // is why the zone is checked first; in another zone the clock would still give this time, but
    // from a different UTC moment.
    clock_.Start(LocalToUnix(EncodeDateTime(2026, 12, 13, 9, 5, 42, 0)));
    Write("other.log", "another log");
    creator_->Start({}, ZeroGameId, kMenuReportFlags, 0, {});
    RunToIdle();
    EXPECT_EQ(creator_->Result(), 1);
    const std::string saved = folder_ + "/logs_2026-12-13_09-05.tar.gz";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(app_->Opened, std::vector<std::string>{"explorerfile://" + saved});
    const TArchive archive = Read(ReadAll(saved), "saved");
    ASSERT_FALSE(archive.Names.empty());
    EXPECT_EQ(archive.Names.front(), "Report.txt");
    EXPECT_NE(std::find(archive.Names.begin(), archive.Names.end(), "other.log"), archive.Names.end());
    EXPECT_TRUE(qs_test::UploadRequests(id_).empty()) << "saved, not sent";

    // Nothing to save; a folder where the file belongs.
    EXPECT_FALSE(creator_->SaveArchive());
    // The first report emptied the creator's stream after saving it, so a direct call finds
    // nothing to write and says so.
    EXPECT_EQ(CountInLog("TTestReportCreator Empty log"), 1);
    fs::remove(saved);
    // A folder with something in it takes the archive's name, so the file cannot be created there.
    // The second report falls into the same minute and therefore asks for the same name.
    fs::create_directories(saved + "/in-the-way");
    creator_->Start({}, ZeroGameId, kMenuReportFlags, 0, {});
    RunToIdle();
    EXPECT_EQ(creator_->Result(), 0);
    EXPECT_EQ(CountInLog("TTestReportCreator Unable to create " + saved), 1);
    EXPECT_EQ(app_->Opened.size(), 1u);
}

// A save stopped halfway (at the file-size limit, as on a full disk)
// leaves no cut archive in the log folder.
TEST_F(ReportTest, ASaveStoppedHalfwayLeavesNoCutArchive)
{
    constexpr uint64_t kLimit = 64 * 1024;
    const std::string bytes(4 * kLimit, 'a');
    // The bytes go straight into the creator's stream without a report, as saving needs only its
    // content. At 256 KiB they are four times the limit, so the write is certain to stop partway.
    creator_->Output()->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    bool written = true;
    ASSERT_TRUE(qs_test::WithFileSizeLimit(kLimit, [&] { written = creator_->SaveArchive(); }));
    EXPECT_FALSE(written);
    EXPECT_EQ(CountInLog("TTestReportCreator Unable to create " + folder_ + "/logs_"), 1);
    for (const auto& e : fs::directory_iterator(folder_))
        EXPECT_EQ(e.path().filename().string().find("logs_"), std::string::npos) << e.path();
    // With room again the whole archive is saved.
    EXPECT_TRUE(creator_->SaveArchive());
    int archives = 0;
    for (const auto& e : fs::directory_iterator(folder_))
        if (e.path().filename().string().rfind("logs_", 0) == 0) {
            ++archives;
            // All 256 KiB must be there: the failed attempt may neither empty the stream nor leave
            // the next save starting in the middle of it.
            EXPECT_EQ(ReadAll(e.path().string()), bytes);
        }
    EXPECT_EQ(archives, 1);
}

TEST_F(ReportTest, DestroyingTheCreatorStopsABuildAndSavesNothing)
{
    g_blockedReached = false;
    g_blockedReturned = false;
    // The count belongs to the whole process and earlier tests may have raised it, so only its
    // change matters.
    const int leaked = TBaseThread::LeakedThreadCount();
    MakeCreator(TReportThreadClass::Of<TBlockingReportThread>());
    creator_->Start({}, ZeroGameId, kMenuReportFlags, 0, {});
    // Two ticks lead from the start to the running thread. RunToIdle cannot be used here, as this
    // thread would not finish by itself in time.
    creator_->Tick();
    creator_->Tick();
    ASSERT_EQ(creator_->State(), rsBuilding);
    // Waits up to 60 seconds (6000 times 10 ms) for the thread to reach its sleep. Destroying the
    // creator earlier would not test the interruption.
    for (int i = 0; i < 6000 && !g_blockedReached; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(g_blockedReached);
    creator_.reset();
    EXPECT_TRUE(g_blockedReturned) << "the thread ended by itself, not by a kill";
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), leaked);
    // The menu's flags would save the archive after a finished build, so a file of that name would
    // mean that the half-built one was kept.
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().rfind("logs_", 0), std::string::npos) << entry.path();
}

// ---------------------------------------------------------------------------
// The support page's method over a real socket.

namespace {

// The handshake below sends this host as its origin.
const TTrustedHostDynArray kReportTestHosts = {{u"trusted.test", kTrustPlatform}};

std::unique_ptr<qs_test::TRawClient> OpenSocket(uint16_t port)
{
    auto client = std::make_unique<qs_test::TRawClient>(port);
    client->Send("GET /detector HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nOrigin: https://trusted.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    // Twelve characters are exactly "HTTP/1.1 101", the answer that accepts the upgrade. Reading
    // up to the blank line also takes the headers away, so that the next read starts at the first
    // frame.
    EXPECT_EQ(client->ReadUntil("\r\n\r\n").substr(0, 12), "HTTP/1.1 101");
    return client;
}

} // namespace

TEST_F(ReportTest, SupportPageStartsAReportAndEverySocketGetsItsResult)
{
    // The bridge has to exist before MakeCreator is called, which hands its pointer to the
    // creator. The bridge then gets the creator in turn, so that each can reach the other.
    bridge_ = New<TDetectorBridge>(TSendStatEvent(), kReportTestHosts);
    ASSERT_TRUE(bridge_->StartServer(0));
    MakeCreator(TReportThreadClass::Of<TTestReportThread>());
    bridge_->SetReportCreator(creator_.get());
    const uint16_t port = bridge_->Server()->Port();
    auto first = OpenSocket(port);
    auto second = OpenSocket(port);
    // Handles the messages on the test's own thread, which matters because the creator refuses
    // starts from another one. It gives up after about 10 seconds (2000 times 5 ms) and answers
    // the condition's last state.
    const auto drainUntil = [&](const std::function<bool()>& condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            bridge_->ProcessServerMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    };
    // Both sockets must be known to the server before the report starts, or the second could miss
    // the result.
    ASSERT_TRUE(drainUntil([&] { return bridge_->Server()->GetConnectionIds().size() == 2; }));

    // Without a hash nothing starts; the message with one comes after it.
    first->Send(qs_test::ClientFrame(0x81, R"({"Method": "SendSupportReport", "TypeId": 3})"));
    // Sent on the same socket, so it is handled after the message without a hash. Once the report
    // has started, the earlier message has been dealt with, and the count of log lines below is
    // conclusive.
    first->Send(qs_test::ClientFrame(0x81, R"({"Method": "SendSupportReport", "Hash": "h"})"));
    ASSERT_TRUE(drainUntil([&] { return creator_->IsBusy(); }));
    // Numbers missing from the message are logged as -1, while the result sent to the pages gives
    // them as 0.
    EXPECT_EQ(CountInLog("SendSupportReport -1 -1 h\r\n"), 1);
    EXPECT_EQ(CountInLog("SendSupportReport "), 1) << "nothing without a hash";
    EXPECT_EQ(creator_->Flags(), kDefaultReportFlags | rfRequested);
    RunToIdle();
    EXPECT_EQ(creator_->Result(), 1);

    const std::string result =
        "{\r\n \"Method\": \"SendSupportReport\",\r\n \"Result\": 1,\r\n \"TypeId\": 0,\r\n"
        " \"ProjectId\": 0,\r\n \"Hash\": \"h\",\r\n \"Text\": \"\"\r\n}";
    EXPECT_EQ(qs_test::ReadServerText(*first), result);
    // The second socket asked for nothing and still gets the same text as the first.
    EXPECT_EQ(qs_test::ReadServerText(*second), result);
    const std::string report = Uploaded("support").Entry("Report.txt");
    EXPECT_NE(report.find("\r\nChannelId: 20\r\nSupport hash: h\r\nOrigin url: https://trusted.test"),
              std::string::npos)
        << report;

    // A page asks again within ten minutes: nothing starts, then or later.
    clock_.StepMs(TDetectorBridge::kSupportReportPeriodMs - 1);
    second->Send(qs_test::ClientFrame(0x81, R"({"Method": "SendSupportReport", "Hash": "again"})"));
    ASSERT_TRUE(drainUntil([&] { return CountInLog("SendSupportReport refused: too soon") == 1; }));
    EXPECT_FALSE(creator_->IsBusy());
    // Ten minutes after the first, and even with the local clock set back an
    // hour, the next one starts.
    clock_.StepMs(1);
    clock_.SetWallClockByMs(-3600000);
    second->Send(qs_test::ClientFrame(0x81, R"({"Method": "SendSupportReport", "Hash": "later"})"));
    ASSERT_TRUE(drainUntil([&] { return creator_->IsBusy(); }));
    EXPECT_EQ(CountInLog("SendSupportReport -1 -1 later\r\n"), 1);
    RunToIdle();
    // TearDown destroys the creator before the bridge, so the bridge must let go of its pointer
    // first.
    bridge_->SetReportCreator(nullptr);
}
