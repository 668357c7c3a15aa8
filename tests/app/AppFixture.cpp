/*
 * Gives each application test empty configuration and cache folders, a clock that the test steps,
 * and a launcher application whose hosts lead to the local test server. SetUp prepares the folders
 * and installs the clock source, StartApplication builds the configuration twice and then the
 * application, and TearDown stops the application before it removes the clock source. The clock is
 * computed from two globals, and each change to them is followed by UpdateProcessClock. The free
 * functions read back what the application left in its log and its event queue.
 */
#include "AppFixture.h"
#include "TestSupport.h"

#include "base/formats/IniFiles.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "games/ShowcaseGame.h"
#include "services/Config.h"
#include "services/TolvaConfig.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qs_test {

void DescribeGameFromXml(TShowcaseGame* game, const std::string& xml, int64_t cacheTime)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    stream->WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
    // Rewound after the write, so that the reload reads from the first byte.
    stream->SetPosition(0);
    game->ReloadFromXml(stream.get(), 200, cacheTime);
}

TGameAttributeTablesInUse::TGameAttributeTablesInUse()
{
    InitGameAttributeTables();
}

TGameAttributeTablesInUse::~TGameAttributeTablesInUse()
{
    FreeGameAttributeTables();
}

namespace {

constexpr const char* kHomeVariable = "QS_APP_TEST_HOME";

// Milliseconds from the test's start; the wall and the monotonic readings both advance with it.
int64_t g_clockMs = 0;
// How far the local clock was set away from the stepped time.
int64_t g_wallOffsetMs = 0;

TClockReading SteppedAppClockSource()
{
    // A fixed day; half a millisecond in, so that truncation lands on the
    // intended value. The monotonic milliseconds equal the local clock's
    // until the test sets that one.
    constexpr int64_t kBaseMs = 46000LL * 86400000;
    // Only the wall readings take the offset: with g_clockMs 1000 and an offset of -3600000 the
    // local and Unix times lie 3599 s before the base, while the monotonic one is kBaseMs + 1000.
    const int64_t wallMs = g_clockMs + g_wallOffsetMs;
    return TClockReading{(static_cast<double>(kBaseMs + wallMs) + 0.5) / 86400000.0,
                         1700000000 + wallMs / 1000, kBaseMs + g_clockMs};
}

// Made during static initialisation, before main runs. It must stay above kRemoveTestHome, as
// objects in one source file are initialised in the order they are written.
const std::string kHome = MakeTestHome(kHomeVariable, "qs-app");

class TRemoveTestHome : public testing::Environment
{
public:
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(kHome, ignored);
    }
};
// The variable exists for its initialiser, which registers the environment before main; GoogleTest
// then owns and deletes the object.
[[maybe_unused]] testing::Environment* const kRemoveTestHome =
    testing::AddGlobalTestEnvironment(new TRemoveTestHome);

void EmptyFolder(const std::string& folder)
{
    std::error_code ignored;
    // A missing folder gives an end iterator here, so the loop is skipped and the folder is made
    // below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    std::filesystem::create_directories(folder, ignored);
}

// Main.ini as the configuration writes it: UTF-16LE with its mark.
void WriteIni(const std::string& text)
{
    const UnicodeString wide = Utf8ToStr(text);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) {
        // Low byte first: "[" (U+005B) becomes 5B 00. A character beyond 16 bits goes out as its
        // two surrogate units.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    WriteAll(ConfigDir() + "main.ini", bytes);
}

} // namespace

const std::string& AppTestHome()
{
    return kHome;
}

void WriteAll(const std::string& fileName, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), ignored);
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // caller reads it.
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << text;
}

std::string ConfigDir()
{
    return StrToUtf8(TConfig::GetConfigDir());
}

std::string CacheDir()
{
    return StrToUtf8(TConfig::GetCacheDir());
}

int CountLogLines(const std::string& text)
{
    std::istringstream in(ReadWholeFile(ConfigDir() + "main.log"));
    int count = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

std::vector<std::string> QueuedUrls()
{
    std::vector<std::string> found;
    Application->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
        if (auto* open = dynamic_cast<TOpenUnicodeUrlEvent*>(event))
            found.push_back(StrToUtf8(open->Url));
    });
    return found;
}

std::vector<std::string> QueuedCommands()
{
    std::vector<std::string> found;
    Application->ThreadEventManager()->ForEachEvent([&](TThreadEvent* event, bool&, bool&) {
        // The cast also matches derived classes; the class name at the front of the string tells
        // them apart.
        if (auto* command = dynamic_cast<TDelayedProcessCommandEvent*>(event))
            found.push_back(command->ClassName() + " " + StrToUtf8(command->Command) + " " +
                            std::to_string(command->Number));
    });
    return found;
}

void AppFixture::SetUp()
{
    ASSERT_TRUE(EnsureImageLibrary());
    // The library outlives the test, so only the first test of a program makes it.
    if (FontsLibrary == nullptr)
        CreateFontsLibrary();
    BindSystemCurl();
    (void)TestServer();
    EmptyFolder(ConfigDir());
    EmptyFolder(CacheDir());
    g_clockMs = 0;
    g_wallOffsetMs = 0;
    SetProcessClockSource(&SteppedAppClockSource);
    UpdateProcessClock();
    // The reset must come before the port is set, as it puts DetectorPort back to its default.
    AppTestRecord() = {};
    // The local web service on an ephemeral port: test programs run side by side.
    AppTestRecord().DetectorPort = 0;
}

void AppFixture::TearDown()
{
    // Stopped while the stepped clock is still installed, so the shutdown runs on the test's time.
    // It does nothing if the test has already stopped the application.
    StopApplication();
    SetProcessClockSource(nullptr);
    UpdateProcessClock();
}

void AppFixture::StartApplication()
{
    // The platform hosts come from the configuration: made once to read
    // them, then again on the main.ini that maps them.
    WriteIni("");
    CreateConfigAndLog();
    TBaseTolvaConfig* tolva = GlobalConfig->TolvaConfig();
    const std::string base = PlatformHostsOverTls() ? TestServer().Https("/") : TestServer().Http("/");
    std::string ini = "[RewriteUrls]\n" + LeadingRewriteRules();
    // Each host gets its own path on the server: a request for tolva.php on this host arrives as
    // /authdl/tolva.php.
    ini += "https://" + StrToUtf8(tolva->GetAuthDlHost()) + "/=" + base + "authdl/\n";
    ini += "https://" + StrToUtf8(tolva->GetAuthAcHost()) + "/=" + base + "authac/\n";
    ini += "https://" + StrToUtf8(tolva->GetApiHost()) + "/=" + base + "api/\n";
    statId_ = UniqueHoldId("app-stat");
    // The statistics go over HTTPS whatever PlatformHostsOverTls answers.
    ini +=
        StrToUtf8(GlobalConfig->GetStatRootUrl()) + "=" + TestServer().Https("/statroot/" + statId_) + "\n";
    // The hosts had to be read before this, as tolva belongs to the configuration freed here.
    FreeConfigAndLog();
    // The extra lines still belong to [RewriteUrls] until they open a section of their own.
    WriteIni(ini + ExtraIni());
    CreateConfigAndLog();
    BeforeApplication();
    app_ = CreateApplication<TMainApplication>();
}

void AppFixture::StopApplication()
{
    if (Application)
        FinalizeApplication();
    // Cleared even when the test called FinalizeApplication itself, so no old pointer is left
    // behind.
    app_ = nullptr;
    if (GlobalConfig)
        FreeConfigAndLog();
}

void AppFixture::ClockAt(int64_t ms)
{
    g_clockMs = ms;
    UpdateProcessClock();
}

void AppFixture::SetWallClockByMs(int64_t ms)
{
    // Adds to the earlier offset, unlike ClockAt, which sets an absolute time: -3600000 followed
    // by 7200000 leaves the wall clock one hour ahead.
    g_wallOffsetMs += ms;
    UpdateProcessClock();
}

void AppFixture::LoopPass()
{
    if (loopStartUs_ == 0)
        loopStartUs_ = g_get_monotonic_time();
    IterateMainContext();
    // Set after the iteration, so callbacks in a pass still see the time of the pass before. 250
    // ms after the first pass, with 5000 ms skipped, the clock stands at 15250. A time set earlier
    // with ClockAt is replaced.
    ClockAt(10000 + skippedMs_ + (g_get_monotonic_time() - loopStartUs_) / 1000);
}

void AppFixture::SkipClock(int64_t ms)
{
    // The skipped time reaches the application's callbacks one pass later, because LoopPass
    // dispatches before it sets the clock.
    skippedMs_ += ms;
    LoopPass();
}

void AppFixture::RunLoopUntil(const std::function<bool()>& done)
{
    // A timeout marks the test as failed but returns from this helper only; the test body goes on.
    ASSERT_TRUE(WaitUntil(done, [this] { LoopPass(); })) << "the main loop never got there";
}

} // namespace qs_test
