// The private folder every test process runs in (tests/PrivateTestFolder.h).
#include "tests/PrivateTestFolder.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The temporary folder as the program's static initialisers see it (some
// make their folders then: MakeTestHome).
const std::string kTemporaryAtStart = Env("TMPDIR");

// The temporary, runtime and home folders lie in the process's own folder,
// from before the static initialisers on;
// a child shares it; a process that made one removes it when it ends.
TEST(PrivateTestFolderTest, TheProcessWorksInAFolderOfItsOwnThatGoesWithIt)
{
    const std::string folder = Env(qs_test::kPrivateFolderVariable);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(Env("TMPDIR"), folder + "/tmp");
    EXPECT_EQ(kTemporaryAtStart, folder + "/tmp");
    EXPECT_EQ(fs::temp_directory_path(), fs::path(folder + "/tmp"));
    EXPECT_EQ(Env("HOME"), folder + "/home");
    EXPECT_EQ(Env("XDG_RUNTIME_DIR"), folder + "/run");
    struct stat st;
    ASSERT_EQ(::stat((folder + "/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder + "/tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);

    // A child started with no folder makes its own (here inside this one's
    // temporary folder), reports it and ends through exit(): it is gone.
    const std::string report = folder + "/tmp/child-folder";
    const pid_t child = qs_test::SpawnSelf(
        {"base_tests", "--gtest_also_run_disabled_tests",
         "--gtest_filter=PrivateTestFolderChild.DISABLED_Report"},
        {std::string(qs_test::kPrivateFolderVariable) + "=", "QS_PRIVATE_REPORT=" + report});
    ASSERT_GT(child, 0);
    EXPECT_EQ(qs_test::WaitExitStatus(child), 0);
    std::string made;
    std::getline(std::ifstream(report), made);
    EXPECT_EQ(made.rfind(folder + "/tmp/qst-", 0), 0u) << made;
    EXPECT_FALSE(fs::exists(made));
    fs::remove(report);
}

TEST(PrivateTestFolderChild, DISABLED_Report)
{
    const std::string report = Env("QS_PRIVATE_REPORT");
    const std::string folder = Env(qs_test::kPrivateFolderVariable);
    if (report.empty() || folder.empty())
        std::exit(10);
    // Something left behind in each of its folders.
    for (const char* leaf : {"/tmp/left", "/run/left", "/home/left"})
        std::ofstream(folder + leaf) << "x";
    std::ofstream(report) << folder << "\n";
    std::exit(fs::exists(folder + "/home/left") ? 0 : 11);
}

} // namespace
