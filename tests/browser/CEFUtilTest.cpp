#include "CEFTestSupport.h"
#include "TestSupport.h"

#include "base/io/PathUtil.h"
#include "base/system/CommandLine.h"
#include "base/system/CpuInfo.h"
#include "base/text/Utf.h"
#include "browser/CEFAppParams.h"

#include <dlfcn.h>

#include <filesystem>

using namespace qs_test;

namespace {

TLibHandle g_loadedHandle = nullptr;
int g_loadedCalls = 0;

void RememberLoadedHandle(TLibHandle handle)
{
    g_loadedHandle = handle;
    ++g_loadedCalls;
}

// Loading from copies of the stand-in builds in a temporary folder, with
// every log line kept (Debug lines included).
class CEFLoadTest : public TTempFolderTest
{
protected:
    CEFLoadTest() : TTempFolderTest("qs-cef-load") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        g_loadedHandle = nullptr;
        g_loadedCalls = 0;
    }
    void TearDown() override
    {
        // This also runs after tests that have freed the library themselves, so FreeCEF has to
        // accept that nothing is loaded. It comes before log_ is dropped, so messages from
        // unloading still have a place to go.
        FreeCEF(true);
        log_.reset();
        TTempFolderTest::TearDown();
    }

    static TAppParams Params(const std::string& folder)
    {
        TAppParams params;
        params.ChromePath = Utf8ToStr(folder);
        params.OnLibraryLoaded = RememberLoadedHandle;
        return params;
    }

    std::vector<std::string> LinesAt(TLogType level) { return log_->TextsAt(level); }

    TOwned<TCapturingLog> log_;
};

} // namespace

TEST_F(CEFLoadTest, FolderWithAndWithoutSlashLoadsTheSameFile)
{
    const std::string chrome = CopyStandIn(kCefStandIn, dir_);
    const std::string file = chrome + "/libcef.so";
    for (const std::string& folder : {chrome, chrome + "/"}) {
        SCOPED_TRACE(folder);
        g_loadedCalls = 0;
        ASSERT_TRUE(LoadCEF(Params(folder)));
        ASSERT_TRUE(CefLoaded());
        // The handle handed to OnLibraryLoaded is that of the file.
        void* own = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        // The extra reference taken by this lookup is given back at once; left open, it would keep
        // the file mapped after FreeCEF and fail the check below. From then on the pointer is only
        // compared.
        ASSERT_NE(own, nullptr);
        ::dlclose(own);
        EXPECT_EQ(g_loadedCalls, 1);
        EXPECT_EQ(g_loadedHandle, own);
        EXPECT_EQ(CefContainer()->Handle(), own);
        FreeCEF(true);
        EXPECT_FALSE(IsMapped(file));
    }
}

TEST_F(CEFLoadTest, MissingFileLogsThePathItTried)
{
    const std::string exeFolder = StrToUtf8(ExtractFilePath(AppParamStr(0)));
    struct Case
    {
        std::string chromePath;
        std::string tried;
    };
    const Case cases[] = {
        {dir_ + "/nowhere", dir_ + "/nowhere/libcef.so"},
        {dir_ + "/nowhere/", dir_ + "/nowhere/libcef.so"},
        // Empty: the executable's folder, which holds no library here.
        {"", exeFolder + "libcef.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chromePath);
        // The log keeps growing over the cases, so the earlier count tells which line is new. A
        // missing file gives exactly one debug line and no error.
        const size_t before = LinesAt(ltDebug).size();
        EXPECT_FALSE(LoadCEF(Params(c.chromePath)));
        EXPECT_FALSE(CefLoaded());
        const std::vector<std::string> lines = LinesAt(ltDebug);
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), "CEF: ChromePath " + c.tried);
    }
    EXPECT_EQ(g_loadedCalls, 0);
    EXPECT_TRUE(LinesAt(ltError).empty());
}

TEST_F(CEFLoadTest, RefusedBuildsAreNamedAndUnloaded)
{
    struct Case
    {
        const char* name;
        std::string build;
        std::vector<std::string> errors;
    };
    // All missing exports are reported, not just the first, and in a fixed order: the build that
    // lacks two must give two lines.
    const Case cases[] = {
        {"one export missing", kCefWithoutLast, {"CEF:  Unable to resolve cef_set_data_directory_for_tests"}},
        {"two exports missing",
         kCefWithoutTwo,
         {"CEF:  Unable to resolve cef_api_hash",
          "CEF:  Unable to resolve cef_set_data_directory_for_tests"}},
        {"another commit number", kCefCommit2718, {"CEF: CEF Version mismatch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir_ + "/" + std::to_string(&c - cases);
        const std::string chrome = CopyStandIn(c.build, folder);
        const size_t before = LinesAt(ltError).size();
        EXPECT_FALSE(LoadCEF(Params(chrome)));
        EXPECT_FALSE(CefLoaded());
        EXPECT_FALSE(IsMapped(chrome + "/libcef.so"));
        // Nothing points into the unloaded library.
        EXPECT_EQ(cef_version_info, nullptr);
        EXPECT_EQ(cef_string_set, nullptr);
        const std::vector<std::string> errors = LinesAt(ltError);
        // Only the lines added by this case are compared. With 1 error from the first case and 2
        // from the second, the third starts at index 3.
        EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<ptrdiff_t>(before), errors.end()),
                  c.errors);
    }
    EXPECT_EQ(g_loadedCalls, 0);
}

TEST_F(CEFLoadTest, SecondLoadLeavesTheContainerAlone)
{
    const std::string chrome = CopyStandIn(kCefStandIn, dir_);
    ASSERT_TRUE(LoadCEF(Params(chrome)));
    TCefContainer* container = CefContainer();
    const TLibHandle handle = container->Handle();
    // Refused because a library is already loaded, even from the same path. False here does not
    // mean that no library is available.
    EXPECT_FALSE(LoadCEF(Params(chrome)));
    EXPECT_EQ(CefContainer(), container);
    EXPECT_EQ(container->Handle(), handle);
    EXPECT_EQ(g_loadedCalls, 1);
    // The container's version, hashes and queues are those of the load.
    EXPECT_EQ(container->Version(), kCefRequiredVersion);
    EXPECT_EQ(container->ApiHashes()[0], "cefstub-platform-hash-109");
    EXPECT_NE(container->MainThreadEvents(), nullptr);
    EXPECT_NE(container->UIThreadEvents(), nullptr);
    EXPECT_NE(container->MainThreadWaitEvent(), nullptr);
}

TEST_F(CEFLoadTest, LoadMasksX87ExceptionsAndKeepsThem)
{
    const std::string chrome = CopyStandIn(kCefStandIn, dir_);
    // Each of the low six bits masks one exception when set. If the saved word is 0x037F, clearing
    // 0x04 gives 0x037B; loading must bring back 0x037F, and the bits above, 0x0340, stay as they
    // were.
    const uint16_t saved = GetX87ControlWord();
    // Zero-divide unmasked: only x87 arithmetic could trap, and none runs.
    SetX87ControlWord(static_cast<uint16_t>(saved & ~0x04));
    const bool loaded = LoadCEF(Params(chrome));
    const uint16_t after = GetX87ControlWord();
    // The word is put back before the first ASSERT, which could otherwise leave the test with
    // zero-divide still unmasked for the tests that follow.
    SetX87ControlWord(saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(after & 0x3F, 0x3F);
    // Nothing else of the word changes.
    EXPECT_EQ(after & ~0x3F, (saved & ~0x04) & ~0x3F);
}

TEST_F(CEFLoadTest, FreeUnmapsOnlyWhenAsked)
{
    const std::string chrome = CopyStandIn(kCefStandIn, dir_);
    const std::string file = chrome + "/libcef.so";

    ASSERT_TRUE(LoadCEF(Params(chrome)));
    FreeCEF(true);
    EXPECT_FALSE(CefLoaded());
    EXPECT_FALSE(IsMapped(file));

    ASSERT_TRUE(LoadCEF(Params(chrome)));
    // Taken while the container is still there, because the test needs the handle to unload the
    // file itself after FreeCEF(false).
    const TLibHandle handle = CefContainer()->Handle();
    FreeCEF(false);
    EXPECT_FALSE(CefLoaded());
    EXPECT_TRUE(IsMapped(file));
    // The entry points stay usable while the library stays mapped.
    EXPECT_EQ(cef_version_info(3), 2719);
    // The entry points are cleared first, so that none is left pointing into the library once it
    // is unmapped.
    UnbindCEFAPI();
    UnloadSharedLibrary(handle);
    EXPECT_FALSE(IsMapped(file));
}

// ---------------------------------------------------------------------------
// Version placeholders

TEST(CEFVersionTemplateTest, FixedPlaceholdersAlwaysLibraryOnesOnlyWhileLoaded)
{
    ASSERT_FALSE(CefLoaded());
    // One placeholder needs the library, one is fixed, and one differs from the fixed one only by
    // case. The lower-case one is never replaced, so matching is case-sensitive.
    const UnicodeString text = u"%CEF_VERSION_INFO3%/%CEF_COMMIT_NUMBER%/%cef_commit_number%";
    EXPECT_EQ(ExpandCEFVersionTemplate(text), u"%CEF_VERSION_INFO3%/2719/%cef_commit_number%");
    EXPECT_EQ(ExpandCEFVersionTemplate(u"Chrome/%CHROME_VERSION_MAJOR%.%CHROME_VERSION_MINOR%."
                                       u"%CHROME_VERSION_BUILD%.%CHROME_VERSION_PATCH% "),
              u"Chrome/109.0.5414.120 ");
    EXPECT_EQ(ExpandCEFVersionTemplate(u"%CEF_VERSION_MAJOR%.%CEF_VERSION_MINOR%.%CEF_VERSION_PATCH% "
                                       u"(c) %COPYRIGHT_YEAR% %CEF_COMMIT_NUMBER%%CEF_COMMIT_NUMBER%"),
              u"109.1.18 (c) 2024 27192719");

    TAppParams params;
    params.ChromePath = Utf8ToStr(std::filesystem::path(kCefStandIn).parent_path().string());
    ASSERT_TRUE(LoadCEF(params));
    EXPECT_EQ(ExpandCEFVersionTemplate(text), u"2719/2719/%cef_commit_number%");
    // Indexes 0 to 3 make 109.1.18.2719 and 4 to 7 make 109.0.5414.120. Index 8 has no value, so
    // its text stays as written; the same goes for hash 3 below, after hashes 0 to 2.
    EXPECT_EQ(ExpandCEFVersionTemplate(u"%CEF_VERSION_INFO0%.%CEF_VERSION_INFO1%.%CEF_VERSION_INFO2%."
                                       u"%CEF_VERSION_INFO3% %CEF_VERSION_INFO4%.%CEF_VERSION_INFO5%."
                                       u"%CEF_VERSION_INFO6%.%CEF_VERSION_INFO7% %CEF_VERSION_INFO8%"),
              u"109.1.18.2719 109.0.5414.120 %CEF_VERSION_INFO8%");
    EXPECT_EQ(
        ExpandCEFVersionTemplate(u"%CEF_API_HASH0%|%CEF_API_HASH1%|%CEF_API_HASH2%|%CEF_API_HASH3%"),
        u"cefstub-platform-hash-109|cefstub-universal-hash-109|cefstub-commit-hash-2719|%CEF_API_HASH3%");
    FreeCEF(true);
    EXPECT_EQ(ExpandCEFVersionTemplate(text), u"%CEF_VERSION_INFO3%/2719/%cef_commit_number%");
}

// ---------------------------------------------------------------------------
// Process role

TEST(CEFProcessTypeTest, FirstTypeSwitchDecides)
{
    struct Case
    {
        TUnicodeStringDynArray params;
        UnicodeString type;
    };
    // The switch counts only when spelled --type= in lower case with two dashes, at any position.
    // The first one decides even when its value is empty: "--type=" before "--type=renderer" gives
    // an empty type, not renderer.
    const Case cases[] = {
        {{}, u""},
        {{u"--type=renderer"}, u"renderer"},
        {{u"--type=renderer", u"--lang=en"}, u"renderer"},
        {{u"--a", u"--type=renderer", u"--b"}, u"renderer"},
        {{u"--a", u"--type=gpu-process"}, u"gpu-process"},
        {{u"--TYPE=renderer"}, u""},
        {{u"-type=renderer", u"type=renderer"}, u""},
        {{u"--type="}, u""},
        {{u"--type=", u"--type=renderer"}, u""},
        {{u"--type=zygote", u"--type=renderer"}, u"zygote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.params.size() ? StrToUtf8(c.params[0]) : std::string()));
        EXPECT_EQ(GetCEFProcessTypeOf(c.params), c.type);
    }
    // The test runner itself is no sub-process.
    EXPECT_FALSE(IsCEFSubProcess());
}

TEST(CEFProcessTypeTest, OwnParametersAreExamined)
{
    const std::vector<std::string> args{"browser_tests", "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=CEFProcessTypeChild.DISABLED_IsRenderer",
                                        "--type=renderer", "--lang=en"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    EXPECT_EQ(WaitExitStatus(SpawnSelf(args, env)), 42);
}

// Disabled so that an ordinary run skips it, since std::exit would end the whole test program. 42
// says that both functions agree on renderer. Google Test's own exit codes are 0 and 1, so a child
// that matched no test cannot be taken for a success.
TEST(CEFProcessTypeChild, DISABLED_IsRenderer)
{
    std::exit(IsCEFSubProcess() && GetCEFProcessType() == u"renderer" ? 42 : 1);
}
