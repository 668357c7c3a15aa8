/*
 * Builds CA bundles from small made-up texts and checks what ends up on disk and in memory.
 * LoadSystemCABundle and GetSystemCACerts add the lines of a system bundle to a list. InitCAInfo
 * joins such a bundle with named resources, which it gets through a reader callback, and saves the
 * result when a target file is given. It answers through the globals CAInfoFlags, CABundleText,
 * CABundleLength and CABundleFile, so the tests read those after each call.
 */
#include "net/http/CABundle.h"
#include "base/io/FileUtil.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {

using qs_test::TCapturingLog;

// The numbered lines "<prefix>1" to "<prefix>count", each ended by LF.
std::string Lines(const std::string& prefix, int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

// Works with its own candidate list and CURL_CA_BUNDLE, both restored after
// the test (the other network tests need the server's CA).
class CABundleTest : public qs_test::TTempFolderTest
{
protected:
    CABundleTest() : TTempFolderTest("cabundle") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        savedFiles_ = SystemCABundleFiles;
        // The text is copied because unsetenv below may make the pointer from getenv invalid. The
        // optional keeps a variable that was not set apart from one set to an empty text.
        if (const char* env = std::getenv("CURL_CA_BUNDLE"))
            savedEnv_ = env;
        unsetenv("CURL_CA_BUNDLE");
        // Without this the bundles installed on the machine would get into the results.
        SystemCABundleFiles.clear();
    }
    void TearDown() override
    {
        SystemCABundleFiles = savedFiles_;
        if (savedEnv_)
            setenv("CURL_CA_BUNDLE", savedEnv_->c_str(), 1);
        else
            unsetenv("CURL_CA_BUNDLE");
        TTempFolderTest::TearDown();
    }

    // Reads resources from the table.
    TCAResourceReader Reader()
    {
        // The lambda holds this, so it must not be used after the test. An unknown name answers
        // false and leaves data untouched.
        return [this](const UnicodeString& name, RawByteString& data) {
            auto it = resources_.find(StrToUtf8(name));
            if (it == resources_.end())
                return false;
            data = it->second;
            return true;
        };
    }

    std::map<std::string, std::string> resources_;

private:
    TUnicodeStringDynArray savedFiles_;
    std::optional<std::string> savedEnv_;
};

TEST_F(CABundleTest, ShortEnvironmentBundleIsPassedOver)
{
    WriteRaw("short.pem", Lines("s", 5));
    WriteRaw("ten.pem", Lines("t", 10));
    WriteRaw("long.pem", Lines("l", 11));
    setenv("CURL_CA_BUNDLE", Raw("short.pem").c_str(), 1);
    // The search goes past the 5 lines of the environment's file, the missing file and the one
    // with 10 lines, and stops at the one with 11. So a bundle needs more than ten lines to be
    // taken.
    SystemCABundleFiles = {Name("missing.pem"), Name("ten.pem"), Name("long.pem"), Name("short.pem")};
    TOwned<TRawByteStringList> lines = New<TRawByteStringList>();
    lines->Add("kept");
    LoadSystemCABundle(lines.get());
    // The line added before is still there: the bundle is appended to the list.
    EXPECT_EQ(lines->GetText(), "kept\n" + Lines("l", 11));
}

TEST_F(CABundleTest, EnvironmentBundleComesFirst)
{
    WriteRaw("env.pem", Lines("e", 11));
    WriteRaw("long.pem", Lines("l", 11));
    setenv("CURL_CA_BUNDLE", Raw("env.pem").c_str(), 1);
    SystemCABundleFiles = {Name("long.pem")};
    TOwned<TRawByteStringList> lines = New<TRawByteStringList>();
    GetSystemCACerts(lines.get());
    // long.pem would be good enough too, but the first bundle taken ends the search and nothing is
    // added from the second.
    EXPECT_EQ(lines->GetText(), Lines("e", 11));
}

TEST_F(CABundleTest, ResourcesOnlyAreFramedByEmptyLines)
{
    // The first text ends with a line break and the second does not, yet in the result each line
    // is ended exactly once. The absent resource leaves no trace, not even an empty line.
    const std::string first = Lines("first-certificate-line-", 3);
    const std::string second = "second-certificate-line-1\nsecond-certificate-line-2";
    resources_ = {{"cacert.pem", first}, {"root.cer", second}};
    InitCAInfo({u"cacert.pem", u"absent.cer", u"root.cer"}, Name("CABundle.pem"), Reader());
    // Each resource: an empty line, its lines, an empty line.
    const std::string expected = "\n" + first + "\n" + second + "\n";
    EXPECT_EQ(CAInfoFlags, kCAInfoNoSystemBundle);
    EXPECT_EQ(ReadRaw("CABundle.pem"), expected);
    EXPECT_EQ(CABundleText, expected);
    EXPECT_EQ(CABundleLength, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(CABundleFile, Name("CABundle.pem"));
}

TEST_F(CABundleTest, SystemBundleThenResources)
{
    WriteRaw("system.pem", Lines("system-certificate-line-", 11));
    SystemCABundleFiles = {Name("system.pem")};
    resources_ = {{"cacert.pem", "R"}};
    // Without a target file the bundle is kept but not saved.
    InitCAInfo({u"cacert.pem"}, u"", Reader());
    EXPECT_EQ(CAInfoFlags, 0u);
    // One line break is the empty line that closes the system bundle, the next the empty line in
    // front of the resource.
    EXPECT_EQ(CABundleText, Lines("system-certificate-line-", 11) + "\n" + "\nR\n");
    EXPECT_EQ(CABundleFile, u"");
}

TEST_F(CABundleTest, SmallBundleIsNeitherSavedNorKept)
{
    // With a line break before and after, the bundle has 92 bytes, which is too few. The 129 bytes
    // of the test with resources only are enough.
    resources_ = {{"cacert.pem", std::string(90, 'x')}};
    InitCAInfo({u"cacert.pem"}, Name("CABundle.pem"), Reader());
    EXPECT_EQ(CAInfoFlags, kCAInfoNoSystemBundle);
    EXPECT_FALSE(UnicodeFileExists(Name("CABundle.pem")));
    EXPECT_EQ(CABundleLength, 0);
    EXPECT_EQ(CABundleText, "");
    EXPECT_EQ(CABundleFile, u"");

    // Nothing at all, and no reader.
    InitCAInfo({u"cacert.pem"}, Name("CABundle.pem"), nullptr);
    // The resource is still in the table, but without a reader it cannot be fetched, and the call
    // does not fail over that.
    EXPECT_EQ(CAInfoFlags, kCAInfoNoSystemBundle);
    EXPECT_EQ(CABundleLength, 0);
}

TEST_F(CABundleTest, UnwritableTargetIsLoggedAndFlagged)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    resources_ = {{"cacert.pem", std::string(200, 'x')}};
    InitCAInfo({u"cacert.pem"}, Name("no-such-folder/CABundle.pem"), Reader());
    // The failure does not reach the caller as an exception; it shows in the log and in the flag,
    // which is added to the one for the absent system bundle. A bundle that could not be saved is
    // not kept in memory either.
    EXPECT_EQ(CAInfoFlags, kCAInfoNoSystemBundle | kCAInfoFailed);
    EXPECT_EQ(log->CountStartingWith(ltException, "InitCAInfo: "), 1);
    EXPECT_EQ(CABundleFile, u"");
    EXPECT_EQ(CABundleLength, 0);
}

// A save stopped halfway (at the file-size limit, as on a full disk) keeps
// the bundle saved before whole, and the failure is flagged.
TEST_F(CABundleTest, ASaveStoppedHalfwayKeepsTheOldBundle)
{
    constexpr uint64_t kLimit = 64 * 1024;
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    WriteRaw("CABundle.pem", "the bundle of the last start\n");
    // The new bundle is four times the limit, so writing begins and then breaks off.
    resources_ = {{"cacert.pem", std::string(4 * kLimit, 'x')}};
    ASSERT_TRUE(qs_test::WithFileSizeLimit(
        kLimit, [&] { InitCAInfo({u"cacert.pem"}, Name("CABundle.pem"), Reader()); }));
    EXPECT_EQ(CAInfoFlags, kCAInfoNoSystemBundle | kCAInfoFailed);
    EXPECT_EQ(log->CountStartingWith(ltException, "InitCAInfo: "), 1);
    EXPECT_EQ(CABundleFile, u"");
    EXPECT_EQ(ReadRaw("CABundle.pem"), "the bundle of the last start\n");
    // The old bundle must also be the sole entry in the folder: no half-written file is left
    // beside it.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename(), "CABundle.pem");
}

} // namespace
