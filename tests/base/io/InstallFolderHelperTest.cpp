/*
 * Points TInstallFolderHelper at real paths under a temporary folder and checks on disk which
 * folders it makes, lists and takes away again. Several tests call helper.reset() while the
 * temporary folder still stands, so that the effect of the destructor can be seen. Whether created
 * folders survive that call depends on an earlier successful IsValid(), so the order of calls
 * within a test matters.
 */
#include "base/io/InstallFolderHelper.h"

#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

namespace fs = std::filesystem;

class InstallFolderHelperTest : public qs_test::TTempFolderTest
{
protected:
    InstallFolderHelperTest() : TTempFolderTest("qs-install") {}

    // Asks the disk and not the helper, so the helper's own answers are checked against what is
    // really there.
    bool Exists(const std::string& leaf) const { return fs::exists(Raw(leaf)); }
};

TEST_F(InstallFolderHelperTest, MissingFoldersAreCreatedListedAndRemoved)
{
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("x/y/z"), 3u);
    EXPECT_EQ(helper->GetFolder(), Name("x/y/z/"));
    // The list runs from the deepest folder up to the topmost, the order in which nested empty
    // folders can be removed. Only the deepest entry carries the trailing slash.
    EXPECT_EQ(helper->GetCreatedFolders(), (TUnicodeStringDynArray{Name("x/y/z/"), Name("x/y"), Name("x")}));
    EXPECT_TRUE(helper->IsCreated());
    EXPECT_TRUE(helper->IsUsable());
    // Asking IsUsable() does not validate the folder, which is why the reset below still removes
    // all three levels.
    EXPECT_FALSE(helper->IsValidated());
    EXPECT_TRUE(Exists("x/y/z"));
    helper.reset();
    EXPECT_FALSE(Exists("x"));
    EXPECT_TRUE(fs::is_directory(dir_)); // the existing parent stays
}

TEST_F(InstallFolderHelperTest, ValidatedFolderIsKept)
{
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("x/y/z"), 3u);
    // A successful IsValid() sets what IsValidated() reports, and from then on the destructor
    // leaves the created folders alone.
    EXPECT_TRUE(helper->IsValid());
    EXPECT_TRUE(helper->IsValidated());
    EXPECT_TRUE(helper->IsValid());
    helper.reset();
    EXPECT_TRUE(Exists("x/y/z"));
}

TEST_F(InstallFolderHelperTest, ExistingFolderIsProbedAndNeverRemoved)
{
    fs::create_directories(dir_ + "/games");
    std::ofstream(dir_ + "/games/keep.txt") << "data";
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("games"), 3u);
    EXPECT_TRUE(helper->GetCreatedFolders().empty());
    EXPECT_FALSE(helper->IsCreated());
    EXPECT_TRUE(helper->IsUsable());
    // The probes leave nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/games"), fs::directory_iterator()), 1);
    // The helper created nothing here, so neither the explicit removal nor the destructor may
    // touch the folder or the file in it.
    helper->RemoveCreatedFolders();
    helper.reset();
    EXPECT_TRUE(Exists("games/keep.txt"));
}

TEST_F(InstallFolderHelperTest, FolderUnderAFileIsUnusableAndNothingIsRemoved)
{
    std::ofstream(dir_ + "/file") << "data";
    // A regular file stands where a parent folder is needed, so creation fails and each query
    // answers false instead of raising.
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("file/sub"), 1u);
    EXPECT_FALSE(helper->IsCreated());
    EXPECT_FALSE(helper->IsUsable());
    EXPECT_FALSE(helper->Check());
    EXPECT_FALSE(helper->IsValid());
    helper.reset();
    EXPECT_TRUE(fs::is_regular_file(dir_ + "/file"));
}

TEST_F(InstallFolderHelperTest, RemovalStopsAtAFolderThatIsNotEmpty)
{
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("x/y/z"), 0u);
    // The file makes the deepest folder non-empty. Removal starts there, so it stops at once and
    // the parents x and x/y stay as well.
    std::ofstream(dir_ + "/x/y/z/installed.dat") << "data";
    helper.reset();
    EXPECT_TRUE(Exists("x/y/z/installed.dat"));
}

TEST_F(InstallFolderHelperTest, SetFolderRemovesThePreviousFolders)
{
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("a/b"), 0u);
    EXPECT_TRUE(Exists("a/b"));
    // The same folder, written differently, changes nothing.
    helper->SetFolder(Name("a/b/"));
    EXPECT_TRUE(Exists("a/b"));
    EXPECT_EQ(helper->GetCreatedFolders().size(), 2u);

    // The leading blanks, the doubled slash and the blanks around "d" are cleaned away, which
    // gives c/d/. Leaving a/b for another folder also removes a/b and a, since the helper had made
    // them and nothing validated them.
    helper->SetFolder(Utf8ToStr("  " + dir_ + "//c/ d /"));
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(helper->GetFolder(), Name("c/d/"));
    EXPECT_TRUE(Exists("c/d"));

    // An empty path lets go of the current folder: c and c/d are removed and the helper has no
    // usable folder afterwards.
    helper->SetFolder(u"");
    EXPECT_FALSE(Exists("c"));
    EXPECT_EQ(helper->GetFolder(), u"");
    EXPECT_FALSE(helper->IsUsable());
}

TEST_F(InstallFolderHelperTest, SizeRequirements)
{
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Utf8ToStr(dir_), 0u);
    EXPECT_TRUE(helper->Check());
    struct Case
    {
        // needed is the size asked for and max the answer expected. Up to 2147483648 bytes the
        // same number comes back; one byte more is answered with the largest int64_t.
        int64_t needed, max;
    } cases[] = {
        {0, 0},
        {100, 100},
        {2147483648LL, 2147483648LL},
        {2147483649LL, std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(helper->GetMaxFileSize(c.needed), c.max) << c.needed;

    // 5 GiB lies above the 2147483648 boundary of the table, in the range answered with the
    // int64_t maximum, so the requirement is met.
    helper->SetLargestFileSize(5LL << 30);
    EXPECT_TRUE(helper->Check());
    // Free space is not measured here, so any requirement fails.
    helper->SetRequiredFreeSpace(1);
    EXPECT_FALSE(helper->Check());
    EXPECT_FALSE(helper->IsValid());

    // The name is filled beforehand to show that IsSystemFolder() empties it when the answer is
    // false.
    UnicodeString name = u"x";
    EXPECT_FALSE(helper->IsSystemFolder(name));
    EXPECT_EQ(name, u"");
    EXPECT_EQ(helper->GetDrive(), u"");

    // With no folder there is nothing to probe, so even 10 bytes get the answer 0.
    TOwned<TInstallFolderHelper> none = New<TInstallFolderHelper>(u"", 3u);
    EXPECT_EQ(none->GetMaxFileSize(10), 0);
    EXPECT_FALSE(none->Check());
}

} // namespace

namespace {

class InstallFolderHelperPartialTest : public qs_test::TTempFolderTest
{
protected:
    InstallFolderHelperPartialTest() : TTempFolderTest("qs-install-partial") {}
};

TEST_F(InstallFolderHelperPartialTest, ACreationThatFailsPartWayLeavesNothing)
{
    // The parents are made before the over-long last name is refused.
    const std::string tooLong(300, 'n');
    // 300 characters exceed the 255-byte limit that common Linux file systems set for one name.
    // "made" has to be gone before reset() is called, so the clean-up belongs to the failed
    // creation and not to the destructor.
    TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(Name("made/deeper/" + tooLong), 1u);
    EXPECT_FALSE(helper->IsCreated());
    EXPECT_FALSE(helper->IsUsable());
    EXPECT_FALSE(std::filesystem::exists(Raw("made")));
    helper.reset();
    EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

} // namespace
