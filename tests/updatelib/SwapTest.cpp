// Backup, swap and rollback on the in-memory host.
#include "ApplyHelpers.h"
#include "BpaBuilder.h"
#include "MemoryHost.h"

#include <gtest/gtest.h>

namespace mendra_test {
namespace {

// Runs whole updates against an in-memory host and looks at the files, the recorded host calls and
// the journal tmpDir1/swap.lst. Prepared files lie in tmpDir0 and backups in tmpDir1; tests make
// single renames fail through Host.Fault, which answers true for a call that is to fail.
class Swap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SStartParams params = Host.StartParams();
        ASSERT_TRUE(Container.Start(&params));
    }
    std::string P(const std::string& relative) const { return Host.Root() + relative; }
    // Fails the n-th (from 0) rename whose source is `from`.
    void FailRename(const std::string& from, int nth = 0)
    {
        // The counter is shared because the lambda captures by value and its copies must count
        // together. Only renames from the given source advance it, so with nth 0 the first such
        // rename fails and a later retry passes.
        auto seen = std::make_shared<int>(0);
        Host.Fault = [=](size_t, const HostCall& c) {
            return c.Op == "RenameFile" && c.A == from && (*seen)++ == nth;
        };
    }
    Tree Installed() const { return WithoutTemp(Host.Snapshot(), Host.Root()); }

    MemoryHost Host;
    CContainer Container;
};

TEST_F(Swap, FailedSecondSwapRenameRestoresEverything)
{
    Host.AddFile("a.txt", Text("old a"));
    Host.AddFile("b.txt", Text("old b"));
    Tree before = Installed();
    // Prepared files are numbered from 0 in entry order, so this is b.txt's. Its rename fails
    // after a.txt has already been replaced, which forces a real rollback.
    FailRename(P("tmpDir0/tmp_1.bin"));
    EXPECT_FALSE(RunUpdate(
        Container, {BpaBuilder().Add("a.txt", Text("new a")).Add("b.txt", Text("new b")).Download()}));
    EXPECT_EQ(Installed(), before);
    // The failed rename left the prepared file where it was, and the rollback does not remove it.
    EXPECT_EQ(Host.Content("tmpDir0/tmp_1.bin"), Text("new b"));
    EXPECT_TRUE(Container.Descriptions.Rollbacks.empty());
    // Undone whole: nothing is left for the next start to undo.
    EXPECT_FALSE(Host.HasFile("tmpDir1/swap.lst"));
}

TEST_F(Swap, MissingDeletedFileNeedsNoRename)
{
    Host.AddFile("a.txt", Text("old"));
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Delete("gone.txt").Add("a.txt", Text("new")).Download()}));
    for (const HostCall& c : Host.Calls("RenameFile"))
        EXPECT_NE(c.A, P("gone.txt"));
    EXPECT_EQ(Host.Content("a.txt"), Text("new"));
}

TEST_F(Swap, DeletionWhoseBackupFailsLeavesTheFile)
{
    Host.AddFile("d.txt", Text("stays"));
    Host.AddFile("a.txt", Text("old"));
    // A file to be deleted is moved aside by a rename of the file itself, so this fault hits its
    // backup. The update still succeeds: the deletion is dropped and the other entry is applied.
    FailRename(P("d.txt"));
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Delete("d.txt").Add("a.txt", Text("new")).Download()}));
    EXPECT_EQ(Host.Content("d.txt"), Text("stays"));
    EXPECT_EQ(Host.Content("a.txt"), Text("new"));
}

TEST_F(Swap, BackupNamesCountSupersededEntries)
{
    Host.AddFile("A", Text("old A"));
    Host.AddFile("B", Text("old B"));
    // The entries are A1, A2 and B2 at places 0, 1 and 2. A1 is superseded by A2 and gets no
    // backup, yet keeps its place, and a backup's number is the place plus one: tmp2.bin for A and
    // tmp3.bin for B.
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Add("A", Text("A1")).Download(),
                                      BpaBuilder().Add("A", Text("A2")).Add("B", Text("B2")).Download()}));
    // Replaced files are copied aside under the entry's place.
    std::vector<std::string> backups;
    for (const HostCall& c : Host.Calls("FileCreate"))
        if (c.A.starts_with(P("tmpDir1/tmp")))
            backups.push_back(c.A);
    EXPECT_EQ(backups, (std::vector<std::string>{P("tmpDir1/tmp2.bin"), P("tmpDir1/tmp3.bin")}));
    EXPECT_EQ(Host.Content("A"), Text("A2"));
    EXPECT_EQ(Host.Content("B"), Text("B2"));
    EXPECT_FALSE(Host.HasFolder("tmpDir0")); // superseded prepared file cleaned up too
    EXPECT_FALSE(Host.HasFolder("tmpDir1"));
}

TEST_F(Swap, ReplacedFileIsNeverAbsent)
{
    Host.AddFile("a.txt", Text("old a"));
    Host.AddFile("b.txt", Text("old b"));
    ASSERT_TRUE(RunUpdate(Container,
                          {BpaBuilder().Add("a.txt", Text("new a")).Add("b.txt", Text("new b")).Download()}));
    // No rename takes an installed file away: each is copied aside, and the
    // new file renamed over it.
    for (const HostCall& c : Host.Calls("RenameFile"))
        EXPECT_TRUE(c.A.starts_with(P("tmpDir0/"))) << c.A << " -> " << c.B;
    // One rename for each replaced file; the backups are written as copies and add none.
    EXPECT_EQ(Host.Calls("RenameFile").size(), 2u);
}

TEST_F(Swap, NewFileGetsItsFolder)
{
    Host.AddFile("lib/a.so", Text("a"));
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Add("lib/new/deep/f.txt", Text("f")).Download()}));
    EXPECT_EQ(Host.Content("lib/new/deep/f.txt"), Text("f"));
}

TEST_F(Swap, RollbackRemovesTheFoldersItCreated)
{
    Host.AddFile("lib/a.so", Text("a"));
    Host.AddFile("z.txt", Text("old z"));
    Tree before = Installed();
    // The new file goes in first; the later replacement fails.
    FailRename(P("tmpDir0/tmp_1.bin"));
    EXPECT_FALSE(RunUpdate(
        Container,
        {BpaBuilder().Add("lib/new/deep/f.txt", Text("f")).Add("z.txt", Text("new z")).Download()}));
    EXPECT_EQ(Installed(), before);
    // This folder was there before the update, so the rollback must stop at the folders it made
    // itself.
    EXPECT_TRUE(Host.HasFolder("lib"));
    // Undoing an added file moves it back to its prepared place instead of deleting it.
    EXPECT_EQ(Host.Content("tmpDir0/tmp_0.bin"), Text("f"));
}

TEST_F(Swap, FailedUndoIsTriedOnceMore)
{
    Host.AddFile("a.txt", Text("old a"));
    Host.AddFile("b.txt", Text("old b"));
    Tree before = Installed();
    // Counts the attempts to put a.txt back from its backup tmp1.bin. The first sees 0 and fails,
    // the second sees 1 and goes through.
    int undo = 0;
    Host.Fault = [&](size_t, const HostCall& c) {
        if (c.Op != "RenameFile")
            return false;
        if (c.A == P("tmpDir0/tmp_1.bin"))
            return true;                                    // the second swap rename
        return c.A == P("tmpDir1/tmp1.bin") && undo++ == 0; // the first undo of a.txt
    };
    EXPECT_FALSE(RunUpdate(
        Container, {BpaBuilder().Add("a.txt", Text("new a")).Add("b.txt", Text("new b")).Download()}));
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(Host.HasFile("tmpDir1/swap.lst"));
}

TEST_F(Swap, DoubleFaultIsUndoneByTheNextStart)
{
    Host.AddFile("a.txt", Text("old a"));
    Host.AddFile("b.txt", Text("old b"));
    Tree before = Installed();
    // The second swap rename fails, and so does every undo of a.txt.
    Host.Fault = [&](size_t, const HostCall& c) {
        // With no counter, both renames fail however often they are tried, so the retry cannot
        // help either.
        return c.Op == "RenameFile" && (c.A == P("tmpDir0/tmp_1.bin") || c.A == P("tmpDir1/tmp1.bin"));
    };
    EXPECT_FALSE(RunUpdate(
        Container, {BpaBuilder().Add("a.txt", Text("new a")).Add("b.txt", Text("new b")).Download()}));
    // Each file holds one whole version; the journal stays for the next start.
    EXPECT_EQ(Host.Content("a.txt"), Text("new a"));
    // Its own swap rename failed, so this file was never replaced and needs no undo.
    EXPECT_EQ(Host.Content("b.txt"), Text("old b"));
    EXPECT_EQ(Host.Content("tmpDir1/tmp1.bin"), Text("old a"));
    EXPECT_TRUE(Host.HasFile("tmpDir1/swap.lst"));

    // The undo in the next start uses the same rename from tmp1.bin, so the fault must be lifted
    // first.
    Host.Fault = nullptr;
    // A second container on the same host plays the restarted program: it shares only the files,
    // so the journal is all it has to find the unfinished swap.
    CContainer next;
    SStartParams params = Host.StartParams();
    ASSERT_TRUE(next.Start(&params));
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(Host.HasFile("tmpDir1/swap.lst"));
}

} // namespace
} // namespace mendra_test
