/*
 * Clears real folder trees and probes folders for write access, then checks what is left on disk.
 * The fixture points TEMP at its own "aside" folder, so entries that ClearFolder moves away can be
 * counted there. Root isn't bound by permission bits, so tests that depend on them hand the tree
 * to an unprivileged user and make the call in a forked child running as that user. The child
 * reports through its exit status, and the parent examines the folders afterwards.
 */
#include "base/io/FolderClear.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The usual "nobody" id on Linux, used here as both user and group.
constexpr uid_t kNobody = 65534;

class FolderClearTest : public qs_test::TTempFolderTest
{
protected:
    FolderClearTest() : TTempFolderTest("qs-clear") {}
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        Folder("aside");
        if (const char* old = std::getenv("TEMP"))
            oldTemp_ = old;
        // Entries moved aside land in the test's own folder.
        ::setenv("TEMP", (dir_ + "/aside").c_str(), 1);
    }
    void TearDown() override
    {
        if (oldTemp_)
            ::setenv("TEMP", oldTemp_->c_str(), 1);
        else
            ::unsetenv("TEMP");
        // Locked folders of the undeletable-entry tests must open up first.
        std::error_code ec;
        // Each folder gets its owner bits before the iterator steps on, since stepping on is what
        // opens it. Links are left out because fs::permissions would follow them and change their
        // targets. The error code forms keep a failure from throwing out of the teardown.
        for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        TTempFolderTest::TearDown();
    }

    void File(const std::string& leaf, const std::string& content = "x") const
    {
        fs::create_directories(fs::path(Raw(leaf)).parent_path());
        WriteRaw(leaf, content);
    }
    void Folder(const std::string& leaf) const { fs::create_directories(Raw(leaf)); }
    // symlink_status looks at the link itself, so a dangling link counts as existing.
    bool Exists(const std::string& leaf) const { return fs::exists(fs::symlink_status(Raw(leaf))); }
    std::vector<std::string> Entries(const std::string& leaf) const
    {
        std::vector<std::string> names;
        // The order of the names is unspecified, so callers check counts or a single entry.
        for (const auto& e : fs::directory_iterator(Raw(leaf)))
            names.push_back(e.path().filename().string());
        return names;
    }

    // When running as root, hands the fixture to the user that
    // RunAsNonRoot runs as.
    void HandOver() const
    {
        // Without root the files already belong to the user that the child will run as.
        if (::getuid() != 0)
            return;
        // The walk below doesn't yield the top folder, which stays root's, so the other user needs
        // these bits to enter it. A failed assertion leaves just this helper; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
    }
    // Runs the body in a child process that is not root (so permissions
    // bind) and answers its exit status.
    int RunAsNonRoot(const std::function<int()>& body) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group has to change first, because after setuid the process may no longer change
            // it. The child leaves with _exit so that it doesn't run the fixture's teardown on the
            // parent's folder. Test failures noted in the child wouldn't reach the parent, which
            // is why bodies answer a number.
            if (::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(100);
            ::_exit(body());
        }
        int status = 0;
        // A failed fork or wait, or a child ended by a signal, gives -1, which no exit status can
        // equal.
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // Empty when TEMP wasn't set, so that the teardown removes the variable instead of leaving it
    // set to nothing.
    std::optional<std::string> oldTemp_;
};

TEST_F(FolderClearTest, MissingFolderIsTrueAndUntouched)
{
    EXPECT_TRUE(ClearFolder(Name("missing"), {}, true));
    EXPECT_FALSE(Exists("missing"));
    File("plain");
    EXPECT_TRUE(ClearFolder(Name("plain"), {}, true)); // not a folder: nothing happens
    EXPECT_TRUE(Exists("plain"));
}

struct ProgressLog
{
    std::vector<std::pair<int32_t, int32_t>> calls;
};

void RecordProgress(void* data, int32_t index, int32_t total)
{
    static_cast<ProgressLog*>(data)->calls.emplace_back(index, total);
}

TEST_F(FolderClearTest, RemovesEverythingWithProgressPerFolder)
{
    File("ROOT/A.TXT");
    File("ROOT/.HIDDEN");
    File("ROOT/SUB/B.DAT");
    File("ROOT/SUB/DEEP/C");
    Folder("ROOT/EMPTY");
    // 4 files and 4 folders (the cleared one included): 8 lines.
    ProgressLog log;
    EXPECT_TRUE(ClearFolder(Name("ROOT"), {}, false, RecordProgress, &log));
    EXPECT_FALSE(Exists("ROOT"));
    EXPECT_TRUE(Entries("aside").empty());

    ASSERT_EQ(log.calls.size(), 5u); // one per folder, then the end
    EXPECT_EQ(log.calls.back(), std::make_pair(0, 0));
    // The 8 lines are numbered 0 to 7 and the second value is the last index, not the count, so
    // the final folder reports 7 of 7.
    EXPECT_EQ(log.calls[3], std::make_pair(7, 7)); // the folder itself comes last
    // Leaves out the closing (0, 0). Indexes rise but may skip, since files take up lines without
    // a call of their own.
    for (size_t i = 0; i + 1 < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].second, 7);
        if (i > 0) {
            EXPECT_GT(log.calls[i].first, log.calls[i - 1].first);
        }
    }
}

TEST_F(FolderClearTest, ExcludedPathsAndTheirFoldersAreSpared)
{
    File("root/keep.txt", "kept");
    File("root/sub/keep2.txt", "kept too");
    File("root/sub/gone.txt");
    File("root/other/x");
    File("root/keeper/y"); // shares the start of an excluded path
    // "KEEP" matches both "keep.txt" and the "keeper" folder. "ghost" doesn't exist, so "other"
    // has nothing to spare and goes.
    const TUnicodeStringDynArray excluded = {Name("root/KEEP"), Name("root/sub/keep2.txt"),
                                             Name("root/other/ghost")};
    // The second round works on what the first left, and shows that folders kept for their spared
    // content aren't moved aside instead.
    for (bool renameAside : {false, true}) {
        EXPECT_TRUE(ClearFolder(Name("root"), excluded, renameAside)) << renameAside;
        EXPECT_TRUE(Exists("root/keep.txt"));
        EXPECT_TRUE(Exists("root/sub/keep2.txt"));
        EXPECT_TRUE(Exists("root/keeper/y")); // excluded paths are prefixes, compared ignoring case
        EXPECT_FALSE(Exists("root/sub/gone.txt"));
        EXPECT_FALSE(Exists("root/other")); // a missing excluded path keeps nothing
        EXPECT_TRUE(Entries("aside").empty()) << "nothing is moved aside";
    }
}

TEST_F(FolderClearTest, LinksAreRemovedAsLinks)
{
    File("outside/keep.txt", "precious");
    File("outside/sub/deep.txt", "precious");
    File("root/a");
    fs::create_directory_symlink(Raw("outside"), Raw("root/link"));
    fs::create_symlink(Raw("outside/keep.txt"), Raw("root/filelink"));
    // "loop" leads back to root, while "up" and "sub/back" lead to the fixture folder above it.
    // Following them would recurse or delete "outside" and "aside", whose survival is checked
    // below.
    fs::create_directory_symlink(".", Raw("root/loop"));
    fs::create_directory_symlink("..", Raw("root/up"));
    fs::create_symlink("nowhere", Raw("root/dangling"));
    Folder("root/sub");
    fs::create_directory_symlink("../..", Raw("root/sub/back"));

    EXPECT_TRUE(ClearFolder(Name("root"), {}, false));
    EXPECT_FALSE(Exists("root"));
    EXPECT_TRUE(Exists("outside/keep.txt"));
    EXPECT_TRUE(Exists("outside/sub/deep.txt"));
    EXPECT_TRUE(Exists("aside"));
}

TEST_F(FolderClearTest, UndeletableEntryFailsWhileTheRestGoes)
{
    File("box/root/A.TXT");
    File("box/root/B/C.DAT");
    File("box/root/locked/keep.bin");
    File("box/root/Z/last");
    ASSERT_NO_FATAL_FAILURE(HandOver());
    const UnicodeString root = Name("box/root");
    const std::string box = Raw("box");
    const std::string locked = Raw("box/root/locked");
    // The second round starts with just the locked folder and its file left, and adds the attempt
    // to move them aside.
    for (bool renameAside : {false, true}) {
        // Deleting or renaming an entry needs write permission on the folder that holds it, and
        // moving a folder to another parent needs it on the folder itself; mode 0555 takes both
        // away. Status 0 means ClearFolder answered false, 1 true, and 2 that the setup failed.
        const int status = RunAsNonRoot([&] {
            // The locked folder's entry can be neither deleted nor renamed,
            // nor can the folder itself be renamed; the box keeps the
            // cleared folder from being moved aside.
            if (::chmod(locked.c_str(), 0555) != 0 || ::chmod(box.c_str(), 0555) != 0)
                return 2;
            return ClearFolder(root, {}, renameAside) ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << renameAside;
        EXPECT_TRUE(Exists("box/root/locked/keep.bin"));
        EXPECT_FALSE(Exists("box/root/A.TXT"));
        EXPECT_FALSE(Exists("box/root/B"));
        EXPECT_FALSE(Exists("box/root/Z"));
        EXPECT_TRUE(Entries("aside").empty());
    }
}

TEST_F(FolderClearTest, UndeletableFolderIsMovedAside)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs a file of another user in a sticky folder";
    // A sticky folder of root's: the other user may rename the folder but
    // not the file in it.
    File("box/root/A.TXT");
    File("box/root/sticky/rootsfile");
    ASSERT_NO_FATAL_FAILURE(HandOver());
    // Has to follow HandOver, which gave these entries away. In a sticky folder an entry can be
    // removed or renamed by its owner, the folder's owner or root. The child is none of these for
    // the file, yet it owns "root" and so may rename "sticky" itself.
    ASSERT_EQ(::chown(Raw("box/root/sticky").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(Raw("box/root/sticky/rootsfile").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Raw("box/root/sticky").c_str(), 01777), 0);
    const UnicodeString root = Name("box/root");
    const int status = RunAsNonRoot([&] { return ClearFolder(root, {}, true) ? 1 : 0; });
    EXPECT_EQ(status, 0); // the file could not go anywhere
    EXPECT_FALSE(Exists("box/root"));
    const std::vector<std::string> aside = Entries("aside");
    ASSERT_EQ(aside.size(), 1u);
    // Counter 2 (the file was the first failure), first free number 1.
    EXPECT_EQ(aside[0].front(), 'a');
    EXPECT_EQ(aside[0].substr(aside[0].size() - 3), "_21");
    EXPECT_TRUE(Exists("aside/" + aside[0] + "/rootsfile"));
}

TEST_F(FolderClearTest, ProbesWithoutBitsTouchNothing)
{
    // With no bits there is nothing to probe, so even a missing folder answers true and isn't
    // created.
    EXPECT_TRUE(CanWriteToFolder(Name("missing"), 0));
    EXPECT_FALSE(Exists("missing"));
    EXPECT_FALSE(CanWriteToFolder(Name("missing"), cwfFile));

    Folder("w");
    EXPECT_TRUE(CanWriteToFolder(Name("w"), cwfFile | cwfFolder));
    EXPECT_TRUE(CanWriteToFolder(Name("w"), cwfFolder));
    EXPECT_TRUE(Entries("w").empty()) << "probes clean up after themselves";
}

TEST_F(FolderClearTest, FolderProbeTestsTheNearestExistingAncestor)
{
    Folder("rw");
    Folder("ro");
    const UnicodeString rw = Name("rw/x/y/z");
    const UnicodeString ro = Name("ro/x/y/z");
    const std::string roRaw = Raw("ro");
    ASSERT_NO_FATAL_FAILURE(HandOver());
    const int status = RunAsNonRoot([&] {
        if (::chmod(roRaw.c_str(), 0555) != 0)
            return 9;
        // Each probe adds its own bit, so the expected 1 means that just the "rw" probe succeeded.
        // A failed chmod gives 9, above the largest sum of 7.
        return (ProbeWriteAccess(rw, pwkFolder) ? 1 : 0) + (ProbeWriteAccess(ro, pwkFolder) ? 2 : 0) +
               (CanWriteToFolder(Name("ro"), cwfFile) ? 4 : 0);
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Entries("rw").empty());
    EXPECT_TRUE(ProbeWriteAccess(Name("rw/x/y/z"), pwkFolder));
    EXPECT_TRUE(Entries("rw").empty());
}

TEST_F(FolderClearTest, ProbeFileIsCreatedExclusively)
{
    Folder("w");
    File("victim", "original");
    // Repeats the name the probe builds from its process and thread ids, and must be kept in step
    // with it, or the link would no longer be in the way.
    const std::string probe = Raw("w/writefiletest_" + std::to_string(CurrentProcessId()) + "_" +
                                  std::to_string(CurrentThreadId()));
    fs::create_symlink(Raw("victim"), probe);
    EXPECT_FALSE(CanWriteToFolder(Name("w"), cwfFile));
    EXPECT_TRUE(fs::is_symlink(probe)) << "a name the probe did not make is left alone";
    EXPECT_EQ(ReadRaw("victim"), "original");

    fs::remove(probe);
    // A plain O_CREAT open would follow the dangling link and create its target; an exclusive one
    // refuses the link.
    fs::create_symlink(Raw("nowhere"), probe);
    EXPECT_FALSE(CanWriteToFolder(Name("w"), cwfFile));
    EXPECT_FALSE(Exists("nowhere"));
}

} // namespace
