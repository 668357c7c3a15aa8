// The application object: statistics entry, start statistics, the download
// ticket, the caches, DPI, the ticks' run state, the cache clearing and the
// shutdown order.
#include "AppFixture.h"

#include "base/formats/IniFiles.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFUtil.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/TolvaClient.h"

#include <filesystem>

using namespace qs_test;

namespace {

// Returns copies in the order of the record, so the result stays usable after the record is
// cleared.
std::vector<TRecordedStatEvent> EventsWithId(int32_t id)
{
    std::vector<TRecordedStatEvent> found;
    for (const TRecordedStatEvent& e : AppTestRecord().StatEvents)
        if (e.EventId == id)
            found.push_back(e);
    return found;
}

class ApplicationTest : public AppFixture
{
protected:
    // Runs the 500 ms tick n times.
    void MediumTicks(int n)
    {
        // Calls the handler directly: no timer is involved and the clock stands still between the
        // ticks.
        for (int i = 0; i < n; ++i)
            app_->OnMediumTick(nullptr);
    }
};

} // namespace

TEST_F(ApplicationTest, ReservedStatEventsRaiseAndSendNothing)
{
    StartApplication();
    StartServices();
    struct Case
    {
        int32_t id;
        bool sent;
    };
    // The cases sit on both sides of each end of the reserved range, 2000 to 2999.
    for (const Case& c : {Case{1999, true}, Case{2000, false}, Case{2999, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.id);
        // Drops what the start or the case before recorded, as the checks below count every event.
        AppTestRecord().StatEvents.clear();
        if (c.sent) {
            // The five numbers after the game land in Tags[0] to Tags[4]; the largest 64-bit value
            // in the last one would show any narrowing on the way.
            app_->SendStatEvent(c.id, TGameId{7, 8}, 1, 2, 3, 4, UINT64_MAX, u"text");
            ASSERT_EQ(AppTestRecord().StatEvents.size(), 1u);
            const TRecordedStatEvent& e = AppTestRecord().StatEvents[0];
            EXPECT_EQ(e.EventId, c.id);
            EXPECT_EQ(e.GameId, (TGameId{7, 8}));
            EXPECT_EQ(e.Tags[4], UINT64_MAX);
            EXPECT_EQ(e.Text, u"text");
        } else {
            try {
                app_->SendSimpleStatEvent(c.id);
                // Reached only when the call returns normally, so a missing exception fails the
                // test.
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(),
                          "Reserved event " + std::to_string(c.id) + " for calculated stat monitoring.");
            }
            // The refusal has to come before anything is recorded, not merely be reported
            // afterwards.
            EXPECT_TRUE(AppTestRecord().StatEvents.empty());
        }
    }
}

TEST_F(ApplicationTest, FirstRunSendsEventOneOnceThenEveryRunEventTwo)
{
    StartApplication();
    StartServices();
    // More than one tick, so that an event repeated on each tick would be caught by the count of
    // one.
    MediumTicks(3);
    const std::vector<TRecordedStatEvent> first = EventsWithId(kStatFirstStart);
    ASSERT_EQ(first.size(), 1u);
    // Together the three checks accept any multiple of 3 from 3 to 3000 rather than one fixed
    // value.
    EXPECT_EQ(first[0].Tags[0] % 3, 0u);
    EXPECT_GE(first[0].Tags[0], 3u);
    EXPECT_LE(first[0].Tags[0], 3000u);
    EXPECT_EQ(first[0].Text, GetExeFileName());
    EXPECT_TRUE(EventsWithId(kStatStart).empty());
    // The test server's CA is a readable system list: no bundle errors.
    EXPECT_TRUE(EventsWithId(kStatCAInfoFlags).empty());
    // Writes the settings out now, because the next check reads the file and not the object in
    // memory.
    GlobalConfig->IniFile()->UpdateFile();
    // The key is searched as UTF-16LE: 14 characters make 28 bytes. The length must be given, as a
    // string built from the bare literal would end at the first zero byte, after "F".
    EXPECT_NE(ReadWholeFile(ConfigDir() + "main.ini")
                  .find(std::string("F\0i\0r\0s\0t\0S\0t\0a\0r\0t\0S\0e\0n\0t\0", 28)),
              std::string::npos);

    // The next run keeps main.ini.
    FinalizeApplication();
    // Drops the first run's events so that the counts below belong to the second run. The
    // configuration object is not remade, and it carries the memory of the first start.
    AppTestRecord() = {};
    app_ = CreateApplication<TMainApplication>();
    StartServices();
    MediumTicks(3);
    EXPECT_TRUE(EventsWithId(kStatFirstStart).empty());
    ASSERT_EQ(EventsWithId(kStatStart).size(), 1u);
    EXPECT_EQ(EventsWithId(kStatStart)[0].Tags[0], 0u);
}

TEST_F(ApplicationTest, PendingTicketHoldsTheStartStatisticsAndIsAskedThreeTimes)
{
    StartApplication();
    StartServices();
    // The process id keeps the ticket apart from those of test programs running side by side, so
    // the request search below finds this test's calls.
    const std::string ticket = "ticket-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
    GlobalConfig->SetDownloadTicket(Utf8ToStr(ticket));
    TTolvaClient* client = app_->LoginServices()->Client();
    // Nobody takes the answers: the ticket stays pending.
    client->OnDownloadTicket = nullptr;
    // Six ticks are twice the expected number of tries, which shows that the asking stops at
    // three.
    for (int tick = 0; tick < 6; ++tick) {
        app_->OnMediumTick(nullptr);
        // Lets the call finish before the next tick, so that a tick is not spent on a call still
        // under way.
        PumpClient(client, [client] { return !client->IsDownloadTicketInCall(); });
    }
    EXPECT_EQ(app_->DownloadTicketTries(), 3);
    const std::string requests = ServerRequests(ticket);
    int count = 0;
    for (size_t at = requests.find("/authdl/tolva.php"); at != std::string::npos;
         at = requests.find("/authdl/tolva.php", at + 1))
        ++count;
    EXPECT_EQ(count, 3) << requests;
    // Neither start event may go out while the ticket is pending, even after the tries are used
    // up.
    EXPECT_TRUE(EventsWithId(kStatFirstStart).empty());
    EXPECT_TRUE(EventsWithId(kStatStart).empty());
    EXPECT_FALSE(app_->StartStatSent());

    // Once the ticket is gone the start statistics follow.
    GlobalConfig->SetDownloadTicket(u"");
    // A single tick is enough: the used-up tries do not hold the statistics back once the ticket
    // is empty.
    app_->OnMediumTick(nullptr);
    EXPECT_EQ(EventsWithId(kStatFirstStart).size(), 1u);
}

TEST_F(ApplicationTest, ShutdownFreesInOrder)
{
    StartApplication();
    StartServices();
    FinalizeApplication();
    // The whole list is compared, so a missing, an additional or a swapped step fails the test.
    // When a new part is added to the shutdown record, its place belongs here too.
    const std::vector<std::string> expected = {
        "ReportCreator",   "DetectorBridge", "forms",           "ICServer",      "login",
        "browser events",  "timers",         "CloudGameClient", "caches",        "StatSender",
        "login services",  "HttpService",    "StatHttpService", "InstanceMutex", "HttpServiceSingleton",
        "GamesController", "PingController", "browser"};
    EXPECT_EQ(AppTestRecord().Frees, expected);
    EXPECT_EQ(GetHttpServiceSingleton(), nullptr);
    EXPECT_TRUE(CEFMainThreadFireEventsDisabled());
}

TEST_F(ApplicationTest, FourCachesInTheCacheFolderAndFlagSixWritesNoIndex)
{
    // Each turn makes and stops its own application, and the flag is set before the services
    // start.
    for (bool noSave : {false, true}) {
        SCOPED_TRACE(noSave ? "flag 6" : "no flag");
        StartApplication();
        if (noSave)
            GlobalConfig->SetDebugMode(u"6");
        StartServices();
        TUnicodeStringList* caches = app_->Caches();
        ASSERT_EQ(caches->Count(), 4);
        const char16_t* names[] = {u"Avatars", u"Big.Img", u"GameDescription", u"GameSearch"};
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(caches->Get(i), names[i]);
            auto* cache = static_cast<TFileCache*>(caches->GetObject(i));
            // rfind with position 0 tests for a prefix: the folder must begin with the cache
            // folder and the name, and may continue after them.
            EXPECT_EQ(StrToUtf8(cache->Folder()).rfind(CacheDir() + StrToUtf8(names[i]), 0), 0u)
                << StrToUtf8(cache->Folder());
        }
        EXPECT_EQ(caches->GetObject(0), app_->AvatarsCache());
        EXPECT_EQ(caches->GetObject(1), app_->BigImageCache());
        EXPECT_EQ(caches->GetObject(2), app_->GameDescriptionCache());
        EXPECT_EQ(caches->GetObject(3), app_->GameSearchCache());
        EXPECT_EQ(app_->GameDescriptionCache()->IndexMaxAge(), 1296000);
        EXPECT_EQ(app_->GameSearchCache()->IndexMaxAge(), 300);
        EXPECT_EQ(app_->AvatarsCache()->IndexMaxAge(), 1296000);
        EXPECT_EQ(app_->GameDescriptionCache()->NotifierCount(), 1);
        // Asking for a URL that nothing has stored shows which item class this cache makes.
        TCacheFileDesc* item = app_->GameDescriptionCache()->GetFileDesc(u"https://x.invalid/d.xml", true);
        EXPECT_NE(dynamic_cast<TGameDescriptionCacheFileDesc*>(item), nullptr);

        TOwned<TMemoryStream> body = New<TMemoryStream>();
        body->WriteBuffer("avatar", 6);
        app_->AvatarsCache()->StoreFile(u"https://x.invalid/a.png", body.get(), 0, "image/png", 0);
        app_->AvatarsCache()->SaveIndex();
        // SaveIndex is called in both turns; under flag 6 it must leave no map.json behind.
        EXPECT_EQ(std::filesystem::exists(CacheDir() + "Avatars/map.json"), !noSave);

        // A second cache under a taken name raises with the name.
        try {
            app_->RegisterCache(u"Avatars", New<TFileCache>(u"", true, nullptr, 0, 0));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Avatars");
        }
        StopApplication();
        std::error_code ignored;
        // Removes the index written in the first turn; left in place, it would make the check for
        // a missing map.json fail in the second.
        std::filesystem::remove_all(CacheDir() + "Avatars", ignored);
    }
}

TEST_F(ApplicationTest, DebugFlagsScaleTheMonitorDpi)
{
    StartApplication();
    struct Case
    {
        const char16_t* flags;
        int32_t dpi;
    };
    // The flag is a percentage of 96: 125 gives 120. Two flags are not multiplied together:
    // "125;200" gives 192, not 240.
    for (const Case& c : {Case{u"", 96}, Case{u"125", 120}, Case{u"150", 144}, Case{u"200", 192},
                          Case{u"125;200", 192}, Case{u"125;150", 144}}) {
        SCOPED_TRACE(StrToUtf8(c.flags));
        GlobalConfig->SetDebugMode(c.flags);
        // Set again for each case, because AdjustDPI changes the value in place.
        int32_t dpi = 96;
        app_->AdjustDPI(dpi, 96, TRect{});
        EXPECT_EQ(dpi, c.dpi);
    }
}

TEST_F(ApplicationTest, NoTickWorksOutsideRunStateOne)
{
    StartApplication();
    // A thread event waits for the 45 ms tick.
    struct TCountingEvent : TThreadEvent
    {
        QS_CLASS(TCountingEvent, TThreadEvent)
        explicit TCountingEvent(int* counter) : counter_(counter) {}
        // Counts through a pointer to the test's own variable, since the event itself is handed
        // over to the queue.
        void Fire(int32_t&) override { ++*counter_; }
        int* counter_;
    };
    int fired = 0;
    app_->ThreadEventManager()->Post(TOwned<TThreadEvent>(New<TCountingEvent>(&fired).release()));
    app_->OnFastTick(nullptr);
    app_->OnMediumTick(nullptr);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(app_->StartStatSent());
    EXPECT_EQ(app_->CookieSyncAt(), 0);

    StartServices();
    // The event posted before the services started is still queued; the ticks that did no work
    // must not have dropped it.
    app_->OnFastTick(nullptr);
    app_->OnMediumTick(nullptr);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(app_->StartStatSent());
    EXPECT_NE(app_->CookieSyncAt(), 0);

    app_->SetRunState(TApplication::rsFinalizing);
    const int64_t syncedAt = app_->CookieSyncAt();
    // A full minute is past the 30 second sync period, so a sync would be due and only the run
    // state holds it back.
    ClockAt(60000);
    app_->OnSlowTick(nullptr);
    EXPECT_EQ(app_->CookieSyncAt(), syncedAt);
}

TEST_F(ApplicationTest, ClearQWCacheDeletesTheFolderButNotThroughLinks)
{
    StartApplication();
    const std::string outside = AppTestHome() + "/outside";
    WriteAll(outside + "/keep.txt", "keep");
    WriteAll(CacheDir() + "Avatars/00000001", "data");
    WriteAll(CacheDir() + "deep/er/file", "data");
    // The link sits inside the cache and points to a folder outside it; deletion has to remove the
    // link and leave its target alone.
    std::filesystem::create_directory_symlink(outside, CacheDir() + "link");
    ClearQWCache();
    EXPECT_FALSE(std::filesystem::exists(CacheDir()));
    EXPECT_EQ(ReadWholeFile(outside + "/keep.txt"), "keep");
    // The log names the folder without the closing slash that CacheDir adds.
    const std::string folder = CacheDir().substr(0, CacheDir().size() - 1);
    EXPECT_EQ(CountLogLines("ClearQWCache"), 2);
    // A line for a subfolder would contain this text as well, so a count of one also shows that
    // subfolders get no such line.
    EXPECT_EQ(CountLogLines("Processing directory: " + folder), 1);
    EXPECT_EQ(CountLogLines("Completed."), 1);
    // Puts the folder back, as the application is still running and is stopped only in TearDown.
    std::filesystem::create_directories(CacheDir());
}
