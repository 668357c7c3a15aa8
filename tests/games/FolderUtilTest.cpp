// The self-update's folder operations on real trees in a temporary folder:
// what is left on disk, what a copy carries over, and what the content
// check deletes or refuses.
#include "games/FolderUtil.h"

#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using qs_test::TCapturingLog;

namespace {

// Works inside a temporary folder. Raw gives paths for the system and filesystem calls, Name those
// for the functions under test.
class FolderUtilTest : public qs_test::TTempFolderTest
{
protected:
    FolderUtilTest() : TTempFolderTest("qs-folderutil") {}

    void Make(const std::string& leaf, const std::string& content = "x")
    {
        // Missing parent folders are created first, so a test can name a deep file directly.
        fs::create_directories(fs::path(Raw(leaf)).parent_path());
        WriteRaw(leaf, content);
    }
    // Looks at the entry itself and does not follow links, so a link left behind is seen even when
    // its target is gone.
    bool Exists(const std::string& leaf) const { return fs::exists(fs::symlink_status(Raw(leaf))); }
};

TEST_F(FolderUtilTest, FilteredDeleteTakesOnlyPathsBeginningWithTheFilter)
{
    Make("root/tmpDir0/a.bin");
    Make("root/tmpDir0/sub/b.bin");
    Make("root/tmpDir1/c.bin");
    Make("root/tmpDirNote");
    Make("root/tmp");
    Make("root/keep/tmpDir2/d.bin");
    Make("outside/kept.bin");
    // Matches the filter by its own name but leads outside the root. Only the link may go; a
    // delete that followed it would take outside/kept.bin.
    fs::create_directory_symlink(Raw("outside"), Raw("root/tmpDirLink"));

    // The filter is a beginning of the full path, not of a name at any depth. So root/tmpDirNote
    // goes, while root/tmp is too short to match and root/keep/tmpDir2 differs right after root/.
    DeleteFolderTree(Name("root/"), Name("root/tmpDir"));

    const struct
    {
        const char* leaf;
        bool kept;
    } cases[] = {
        {"root/tmpDir0", false},    {"root/tmpDir1", false}, {"root/tmpDirNote", false},
        {"root/tmpDirLink", false}, {"root/tmp", true},      {"root/keep/tmpDir2/d.bin", true},
        {"outside/kept.bin", true}, {"root", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exists(c.leaf), c.kept) << c.leaf;
}

TEST_F(FolderUtilTest, UnfilteredDeleteRemovesTheFolderButNotWhatALinkPointsTo)
{
    Make("root/a/b/c.bin");
    Make("outside/kept.bin");
    fs::create_directory_symlink(Raw("outside"), Raw("root/a/link"));

    // With an empty filter the folder itself goes as well, unlike the filtered delete, which
    // leaves root standing.
    DeleteFolderTree(Name("root"), u"");

    EXPECT_FALSE(Exists("root"));
    EXPECT_TRUE(Exists("outside/kept.bin"));
}

TEST_F(FolderUtilTest, CopyKeepsLinksModesOwnersAndTimes)
{
    Make("src/a.bin", std::string(600000, 'a'));
    Make("src/sub/b.bin", "bee");
    fs::create_symlink("sub/b.bin", Raw("src/rel-link"));
    // The target does not exist, so this link can only be copied as a link; opening it to copy its
    // content would fail.
    fs::create_symlink("/nonexistent/target", Raw("src/abs-dangling"));
    Make("src/z-after-links.bin", "zed");
    // 0640 and 0750 differ from the 0644 and 0755 that the common umask 022 yields, so a copy that
    // forgets the modes is noticed there.
    ASSERT_EQ(::chmod(Raw("src/a.bin").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(Raw("src/sub").c_str(), 0750), 0);
    // Giving a file to another user takes root rights, so ownership is set and checked only then.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(Raw("src/a.bin").c_str(), 1234, 5678), 0);
    }
    // utimensat takes the access time first and the modification time second. The odd nanoseconds
    // catch a copy that keeps whole seconds only.
    const struct timespec times[2] = {{1600000000, 0}, {1500000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Raw("src/a.bin").c_str(), times, 0), 0);

    ASSERT_TRUE(CopyPath(Name("src"), Name("dst")));

    EXPECT_EQ(ReadRaw("dst/a.bin"), std::string(600000, 'a'));
    EXPECT_EQ(ReadRaw("dst/sub/b.bin"), "bee");
    EXPECT_EQ(ReadRaw("dst/z-after-links.bin"), "zed");
    EXPECT_TRUE(fs::is_symlink(Raw("dst/rel-link")));
    EXPECT_EQ(fs::read_symlink(Raw("dst/rel-link")), "sub/b.bin");
    EXPECT_EQ(fs::read_symlink(Raw("dst/abs-dangling")), "/nonexistent/target");

    struct stat st
    {
    };
    ASSERT_EQ(::stat(Raw("dst/a.bin").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    ASSERT_EQ(::stat(Raw("dst/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(FolderUtilTest, CopyFailures)
{
    EXPECT_FALSE(CopyPath(Name("missing"), Name("dst")));
    Make("src/a.bin");
    Make("blocker");
    // The destination's parent is a file: the folder cannot be made.
    EXPECT_FALSE(CopyPath(Name("src"), Name("blocker/dst")));
    EXPECT_FALSE(CopyFileData(Raw("src/a.bin"), Raw("blocker/a.bin")));
    EXPECT_FALSE(CopyPathAttributes(Raw("missing"), Raw("src/a.bin")));
}

class ContentListTest : public FolderUtilTest
{
protected:
    // Writes the list to the place inside the app folder where VerifyFullContent looks for it.
    void List(const std::string& xml) { Make("app/Contents/Resources/FullContent.xml", xml); }
    TOwned<TCapturingLog> log_ = New<TCapturingLog>();
};

TEST_F(ContentListTest, RefusedListsDeleteNothing)
{
    const std::string listPath = Raw("app/Contents/Resources/FullContent.xml");
    const struct
    {
        const char* xml;
        std::string logged;
    } cases[] = {
        {"<Other><File Name=\"a.bin\"/></Other>",
         "UpdateUtil: Failed to read FullContent.xml: Unable to open " + listPath},
        {"<Files><File Name=\"a.bin\"/><File Name=\"gone.bin\"/></Files>",
         "UpdateUtil: File not found: gone.bin"},
        {"<Files><File Name=\"a.bin\"/><File/></Files>", "UpdateUtil: File not found: "},
    };
    for (const auto& c : cases) {
        // A new log for each round, so the count of errors below covers this case alone.
        log_ = New<TCapturingLog>();
        Make("app/a.bin");
        Make("app/extra.bin");
        List(c.xml);
        EXPECT_FALSE(VerifyFullContent(Name("app"))) << c.xml;
        // The file is on none of the lists, so it would be deleted if the check went ahead. It
        // survives because the whole list must hold before anything is removed, even when an
        // earlier entry was found.
        EXPECT_TRUE(Exists("app/extra.bin")) << c.xml;
        const auto errors = log_->TextsAt(ltError);
        ASSERT_EQ(errors.size(), 1u) << c.xml;
        EXPECT_EQ(errors[0], c.logged);
    }
}

TEST_F(ContentListTest, UnlistedFilesAndFoldersGo)
{
    Make("app/a.bin");
    Make("app/lib/b.so");
    Make("app/lib/stale.so");
    Make("app/old/deep/c.bin");
    Make("app/extra.bin");
    // The list names itself, as it lies inside the folder being cleaned. Lib entries protect their
    // file just as File entries do.
    List("<Files><File Name=\"a.bin\"/><Lib Name=\"lib/b.so\"/>"
         "<File Name=\"Contents/Resources/FullContent.xml\"/></Files>");

    EXPECT_TRUE(VerifyFullContent(Name("app")));

    EXPECT_TRUE(Exists("app/a.bin"));
    EXPECT_TRUE(Exists("app/lib/b.so"));
    EXPECT_FALSE(Exists("app/lib/stale.so"));
    // Nothing below this folder is listed, so it goes as a whole and is logged as one folder. lib
    // stays because one of its files is listed, and only the stale one is removed.
    EXPECT_FALSE(Exists("app/old"));
    EXPECT_FALSE(Exists("app/extra.bin"));
    const auto lines = log_->TextsAt(ltMessage);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "UpdateUtil: Start of verification");
    EXPECT_EQ(lines.back(), "UpdateUtil: End of verification");
    // Deletions are searched for anywhere between the first and last line, so their order among
    // themselves is left open.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "UpdateUtil: Folder deleted: " + Raw("app/old")),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "UpdateUtil: File deleted: " + Raw("app/extra.bin")),
              lines.end());
}

// The running program is the file at its path; a file renamed over that
// path (as an update or the undo of one puts it there) is another, even with
// the same bytes, while the running one lives on under its descriptor.
TEST_F(FolderUtilTest, ProgramFileReplacedComparesTheRunningFileWithTheOneAtThePath)
{
    EXPECT_FALSE(ProgramFileReplaced()); // this test program, as started

    Make("program", "the running one");
    // The open descriptor keeps the first file alive after its name is taken by another, as
    // happens with a running program.
    const int image = ::open(Raw("program").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(image, 0);
    // On Linux this /proc path leads to the file behind the descriptor, whatever has become of its
    // name, so it can stand for the running image.
    SetProgramFileOverride(u"/proc/self/fd/" + Utf8ToStr(std::to_string(image)), Utf8ToStr(Raw("program")));
    EXPECT_FALSE(ProgramFileReplaced());
    // The bytes are equal on purpose: a comparison by content would miss the replacement, one by
    // file identity finds it.
    Make("copy", "the running one");
    fs::rename(Raw("copy"), Raw("program"));
    EXPECT_TRUE(ProgramFileReplaced());
    fs::remove(Raw("program"));
    EXPECT_FALSE(ProgramFileReplaced()); // nothing at the path to run instead
    ::close(image);
    // The override outlives the test within the process, so it is cleared for whatever runs next.
    SetProgramFileOverride(u"", u"");
    EXPECT_FALSE(ProgramFileReplaced());
}

TEST(FolderUtilPaths, RootPaths)
{
    SetProgramFolderOverride(u"/opt/qs/app");
    // The folder is given without a trailing slash and returned with one. The old root is its
    // sibling, one level up, while the new root lies under the folder passed in.
    EXPECT_EQ(GetProgramFolder(), u"/opt/qs/app/");
    EXPECT_EQ(GetOldRootPath(), u"/opt/qs/Kesp_Old/");
    EXPECT_EQ(GetNewRootPath(u"/home/u/.config/qs"), u"/home/u/.config/qs/Kesp_New/");
    SetProgramFolderOverride(u"");
    EXPECT_NE(GetProgramFolder(), u"/opt/qs/app/");
    EXPECT_TRUE(GetProgramFolder().ends_with(u"/"));
}

} // namespace
