/*
 * Drives TDynLoader against a real shared library, copied into a folder of its own for each
 * fixture test. A test builds a loader, calls Load, looks entry points up through GetProc and then
 * reads the outcome from Failed, from the captured log lines and from the process itself. The rule
 * behind most of it is that a loader whose Failed flag is set takes its library out of the process
 * when it is freed, while one without that flag leaves it loaded.
 */
#include "base/system/DynLoader.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TAddProc = int32_t (*)(int32_t, int32_t);
using TNameProc = const char* (*)();

using qs_test::TCapturingLog;

// A fresh copy of the fixture library per test, so that whether it is still
// loaded can be told from the outside; the test is the global logger.
class DynLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creating the log is expected to make it the global logger. If another one is in place,
        // Lines() would miss what the loader logs, so the failed assertion keeps the test body
        // from running.
        log_ = New<TCapturingLog>();
        ASSERT_EQ(GlobalLogger.load(), log_.get());
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test name keep parallel runs and neighbouring tests apart. A
        // library that one test leaves loaded is therefore not found under the path of another.
        dir_ = std::filesystem::temp_directory_path() /
               ("qs-dynload-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "libfixture.so").string();
        // Without copy options this throws when the target exists, so a stale folder shows up as a
        // failure.
        std::filesystem::copy_file(QS_DYNLOAD_FIXTURE_PATH, path_);
    }
    void TearDown() override
    {
        log_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The lines logged, each as "E text" for an error and "? text" else.
    std::vector<UnicodeString> Lines() const
    {
        std::vector<UnicodeString> lines;
        for (const TCapturingLog::TLine& line : log_->Lines())
            lines.push_back((line.Level == ltError ? u"E " : u"? ") + Utf8ToStr(line.Text));
        return lines;
    }
    UnicodeString Path() const { return Utf8ToStr(path_); }

    // Whether the library is in the process (the check itself loads nothing).
    bool IsLoaded() const
    {
        void* h = ::dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        // RTLD_NOLOAD still adds a reference when it finds the library. Without this dlclose the
        // check itself would keep the library loaded, and a later unload could not be seen.
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }

    TOwned<TCapturingLog> log_;
    std::filesystem::path dir_;
    std::string path_;
};

TEST(DynLoaderNames, FileNameFromPathAndDefaultName)
{
    struct Case
    {
        const char16_t* path;
        const char16_t* name;
        bool folder;
        const char16_t* expected;
    };
    // With folder set, path and name are joined by exactly one slash, whether or not the path ends
    // in one. With it clear, a path that is not empty is the whole file name and the name is
    // ignored. An empty path gives the bare name either way.
    const Case cases[] = {
        {u"", u"libcurl.so.4", false, u"libcurl.so.4"},
        {u"", u"libcurl.so.4", true, u"libcurl.so.4"},
        {u"/opt/app", u"libx.so", true, u"/opt/app/libx.so"},
        {u"/opt/app/", u"libx.so", true, u"/opt/app/libx.so"},
        {u"/opt/app/liby.so", u"libx.so", false, u"/opt/app/liby.so"},
    };
    for (const Case& c : cases) {
        auto loader = New<TDynLoader>(c.path, c.name, c.folder);
        EXPECT_EQ(loader->FileName(), c.expected);
        // Construction only settles the file name; nothing is loaded until Load is called.
        EXPECT_EQ(loader->Handle(), nullptr);
        EXPECT_FALSE(loader->Failed());
    }
}

TEST_F(DynLoaderTest, MissingLibraryFailsLoadAndLookUps)
{
    const UnicodeString file = Utf8ToStr((dir_ / "libmissing.so").string());
    auto loader = New<TDynLoader>(Utf8ToStr(dir_.string()), u"libmissing.so", true);
    EXPECT_FALSE(loader->Load(0, false));
    EXPECT_EQ(Lines(), std::vector<UnicodeString>{u"E Unable to load " + file});
    EXPECT_FALSE(loader->Failed()); // a failed load alone does not set it
    // With no library the look-up is logged as "Unloaded" and not as "Unable to resolve", and it
    // is this call that sets Failed.
    EXPECT_EQ(loader->GetProc("FixtureAdd", false), nullptr);
    EXPECT_TRUE(loader->Failed());
    EXPECT_EQ(Lines(), (std::vector<UnicodeString>{u"E Unable to load " + file, u"E Unloaded " + file}));
}

TEST_F(DynLoaderTest, QuietLoadFailureLogsNothingButLookUpsStillDo)
{
    auto loader = New<TDynLoader>(u"", u"libqs-no-such-library.so.9", false);
    EXPECT_FALSE(loader->Load(slfKeepFPUState, true));
    EXPECT_TRUE(Lines().empty());
    // Without a library even a quiet look-up logs and fails.
    EXPECT_EQ(loader->GetProc("FixtureAdd", true), nullptr);
    EXPECT_TRUE(loader->Failed());
    EXPECT_EQ(Lines(), std::vector<UnicodeString>{u"E Unloaded libqs-no-such-library.so.9"});
}

TEST_F(DynLoaderTest, MissingEntryPointUnloadsOnFree)
{
    auto loader = New<TDynLoader>(Utf8ToStr(dir_.string()), u"libfixture.so", true);
    ASSERT_TRUE(loader->Load(0, false));
    // Must hold here, or the final check would pass without any unload having taken place.
    ASSERT_TRUE(IsLoaded());
    TAddProc add = nullptr;
    TNameProc name = nullptr;
    EXPECT_TRUE(loader->GetProc(add, "FixtureAdd", false));
    EXPECT_EQ(loader->GetProc("FixtureMissing", false), nullptr);
    EXPECT_TRUE(loader->Failed());
    // The look-ups after the failure still run.
    EXPECT_TRUE(loader->GetProc(name, "FixtureName", false));
    // Has to be called before the loader is freed: the unload leaves both procedure pointers
    // dangling.
    EXPECT_STREQ(name(), "dynload fixture");
    EXPECT_EQ(Lines(), std::vector<UnicodeString>{u"E Unable to resolve FixtureMissing from " + Path()});
    Free(loader);
    EXPECT_FALSE(IsLoaded());
}

TEST_F(DynLoaderTest, FullyBoundLibraryStaysLoaded)
{
    TAddProc add = nullptr;
    TNameProc name = nullptr;
    {
        auto loader = New<TDynLoader>(Utf8ToStr(path_), u"unused.so", false);
        ASSERT_TRUE(loader->Load(0, false));
        TLibHandle handle = loader->Handle();
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(loader->Load(0, false)); // a second load keeps the handle
        EXPECT_EQ(loader->Handle(), handle);
        EXPECT_TRUE(loader->GetProc(add, "FixtureAdd", false));
        EXPECT_TRUE(loader->GetProc(name, "FixtureName", false));
        EXPECT_FALSE(loader->Failed());
        // Failed is clear at this point, so freeing the loader leaves the library in the process.
        Free(loader);
    }
    EXPECT_TRUE(IsLoaded());
    EXPECT_TRUE(Lines().empty());
    ASSERT_NE(add, nullptr);
    ASSERT_NE(name, nullptr);
    // Called after the loader has gone, which works only while the library's code is still mapped.
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_STREQ(name(), "dynload fixture");
}

TEST_F(DynLoaderTest, QuietFailedLookUpLeavesFailedClear)
{
    auto loader = New<TDynLoader>(Utf8ToStr(path_), u"", false);
    ASSERT_TRUE(loader->Load(0, true));
    // The library is present here, so quiet suppresses both the log line and the flag.
    EXPECT_EQ(loader->GetProc("FixtureMissing", true), nullptr);
    EXPECT_FALSE(loader->Failed());
    EXPECT_TRUE(Lines().empty());
    loader.reset();
    EXPECT_TRUE(IsLoaded());
}

// The load flags reach the system loader: with slfKeepFPUState the rounding
// mode that the library's initialisation changes is put back.
TEST_F(DynLoaderTest, LoadFlagsArePassedOn)
{
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (uint32_t flags : {slfKeepFPUState, 0u}) {
        SCOPED_TRACE(flags);
        // A fresh copy, so that the library's initialisation runs on every load.
        const std::filesystem::path copy = dir_ / ("libfpu" + std::to_string(flags) + ".so");
        std::filesystem::copy_file(QS_FPU_FIXTURE_PATH, copy);
        auto loader = New<TDynLoader>(Utf8ToStr(copy.string()), u"", false);
        const bool loaded = loader->Load(flags, false);
        const int rounding = std::fegetround();
        // Put back before any assertion can leave the test, so that a failure does not pass the
        // changed rounding mode on to later tests.
        std::fesetround(FE_TONEAREST);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(rounding, flags & slfKeepFPUState ? FE_TONEAREST : FE_TOWARDZERO);
    }
#else
    GTEST_SKIP() << "floating-point control state is only checked on x86";
#endif
}

} // namespace
