// The application tests' fixture: a launcher application object of its own
// on the test display, on a configuration written fresh for every test in
// the test program's own user folders, with the process clock stepped by
// the test. The folders are made before anything reads them (GLib and the
// configuration keep them for the whole process).
#pragma once

#include "NetTestSupport.h"
#include "PlatformTestSupport.h"
#include "app/AppUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TShowcaseGame;

namespace qs_test {

// Gives the game the description in the XML text, as a 200 answer cached at
// cacheTime (process clock seconds).
void DescribeGameFromXml(TShowcaseGame* game, const std::string& xml, int64_t cacheTime);

// The game attribute tables a description reads, made for a test's scope
// and freed at its end.
struct TGameAttributeTablesInUse
{
    TGameAttributeTablesInUse();
    ~TGameAttributeTablesInUse();
    TGameAttributeTablesInUse(const TGameAttributeTablesInUse&) = delete;
    TGameAttributeTablesInUse& operator=(const TGameAttributeTablesInUse&) = delete;
};

// The test program's home (HOME and the XDG folders point into it).
const std::string& AppTestHome();

// Writes the text as the file (folders made).
void WriteAll(const std::string& fileName, const std::string& text);
// The configuration folder and the cache folder of the launcher, with "/".
std::string ConfigDir();
std::string CacheDir();
// The lines of main.log that contain the text.
int CountLogLines(const std::string& text);
// The URLs of the openings queued in the application's thread events.
std::vector<std::string> QueuedUrls();
// The queued command events as "<class> <command> <source>".
std::vector<std::string> QueuedCommands();

class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Main.ini's text ([RewriteUrls] first, then these lines); the rules
    // map the platform's hosts and the statistics server to the local
    // server.
    virtual std::string ExtraIni() { return {}; }
    // The platform's hosts go to the local server over HTTPS rather than
    // plain HTTP (which the application refuses to rewrite https URLs to).
    virtual bool PlatformHostsOverTls() { return false; }
    // [RewriteUrls] lines placed before the fixture's own rules (the first
    // matching rule wins).
    virtual std::string LeadingRewriteRules() { return {}; }
    // Runs before the application is made (after the configuration).
    virtual void BeforeApplication() {}

    // Makes the configuration and the application (run state 0).
    void StartApplication();
    // CreateServices: run state 1.
    void StartServices() { app_->CreateServices(); }
    // Frees the application and the configuration.
    void StopApplication();

    // Steps the process clock to ms from the test's start.
    void ClockAt(int64_t ms);
    // Sets the local clock (and the Unix time) by ms, as a user or the end
    // of summer time does; the monotonic clock keeps running as it was.
    void SetWallClockByMs(int64_t ms);

    // One pass of the real main loop (IterateMainContext), after which the
    // process clock follows the real one, from 10 s on (plus what
    // SkipClock added), so that the application's ticks and the timer
    // pools work as in the program.
    void LoopPass();
    // Moves the clock LoopPass keeps by ms, then makes a pass.
    void SkipClock(int64_t ms);
    // LoopPass until done answers true (kWaitLimit at most).
    void RunLoopUntil(const std::function<bool()>& done);

    TMainApplication* app_ = nullptr;
    // The monotonic time of the first LoopPass (µs), 0 before it.
    int64_t loopStartUs_ = 0;
    int64_t skippedMs_ = 0;
    // The statistics root URL goes to the local server's "/statroot/"
    // under this id, made fresh for every test.
    std::string statId_;
};

} // namespace qs_test
