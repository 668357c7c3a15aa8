// Applying containers: prepared files, the substitution list and the
// temporary folders, on the in-memory host.
#include "ApplyHelpers.h"
#include "BpaBuilder.h"
#include "MemoryHost.h"

#include "updatelib/Error.h"

#include <gtest/gtest.h>

namespace mendra_test {
namespace {

class ContainerApply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SStartParams params = Host.StartParams();
        ASSERT_TRUE(Container.Start(&params));
    }

    Widestring W(const std::string& relative) const { return Utf8ToWidestring(Host.Root() + relative); }
    // Superseded entries stay in the list, so its size alone does not tell how many substitutions
    // are in force for a file.
    size_t LiveEntries(const std::string& relative) const
    {
        size_t n = 0;
        for (const CSubstFile& e : Container.Descriptions.Substs)
            n += !e.Superseded && e.Target == W(relative);
        return n;
    }
    // Makes the temporary folders and applies the patches, without the swap.
    bool Prepare(const std::vector<Bytes>& downloads)
    {
        // The order of the two folder calls fixes the names: on a fresh host the first is tmpDir0,
        // where the tests look for prepared files. Nothing is cleaned up here, so those files can
        // be inspected afterwards.
        LoadDownloads(Container, downloads);
        Container.Descriptions.ApplyDir = Container.CreateTempDirectory();
        Container.Descriptions.BackupDir = Container.CreateTempDirectory();
        return Container.Descriptions.ApplyPatches();
    }

    // Declared before the container, so it is destroyed after it and the callbacks' host outlives
    // their user.
    MemoryHost Host;
    CContainer Container;
};

TEST_F(ContainerApply, EmptyContainerAppliesWithNoEffect)
{
    Host.AddFile("a.txt", Text("old"));
    Bytes empty = BpaBuilder().Container();
    // Four bytes of magic, four of header word and three zero counts of four bytes each.
    ASSERT_EQ(empty.size(), 20u);
    Tree before = Host.Snapshot();
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Download()}));
    EXPECT_TRUE(Container.Descriptions.Substs.empty());
    EXPECT_EQ(Host.Snapshot(), before); // the temporary folders are gone too
}

TEST_F(ContainerApply, BackslashNameTargetsFolderAndFile)
{
    Host.AddFile("lib/x.so", Text("old"));
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Add("lib\\x.so", Text("new")).Download()}));
    EXPECT_EQ(Host.Content("lib/x.so"), Text("new"));
    // A backslash is an ordinary character in a Linux file name, so an unconverted name would
    // create this file in the root folder.
    EXPECT_FALSE(Host.HasFile("lib\\x.so"));
}

TEST(ContainerNames, RootKeepsItsBytes)
{
    MemoryHost host("/opt/odd\\root/");
    CContainer container;
    SStartParams params = host.StartParams();
    ASSERT_TRUE(container.Start(&params));
    // Only the packed name has its backslash turned into a slash; the one in the root is part of a
    // real folder name.
    EXPECT_EQ(container.ConvertPackedFileName("a\\b"), U"/opt/odd\\root/a/b");
    EXPECT_EQ(container.ConvertPackedFileName("\xC3\xA9t\xC3\xA9"), U"/opt/odd\\root/\u00E9t\u00E9");
}

TEST_F(ContainerApply, SecondPatchReadsTheFirstPreparedFile)
{
    Bytes v1 = TextLike(3000), v2 = v1, v3;
    v2[100] = 'X';
    v3 = v2;
    v3.insert(v3.end(), {'e', 'n', 'd'});
    Host.AddFile("b.bin", v1);
    // The second delta is made against v2, which is never installed: it exists just as the file
    // prepared by the first patch.
    ASSERT_TRUE(Prepare(
        {BpaBuilder().Patch("b.bin", v1, v2).Download(), BpaBuilder().Patch("b.bin", v2, v3).Download()}));
    EXPECT_EQ(LiveEntries("b.bin"), 1u);
    ASSERT_EQ(Container.Descriptions.Substs.size(), 1u);
    EXPECT_EQ(Host.Content("tmpDir0/tmp_0.bin"), v3);
    // The second container read the prepared file, not the installed one.
    size_t reads = 0;
    for (const HostCall& c : Host.Calls("FileCreate"))
        reads += c.A == Host.Root() + "tmpDir0/tmp_0.bin";
    EXPECT_EQ(reads, 3u); // written, read, rewritten
    ASSERT_TRUE(Container.Descriptions.BackupOldAndApply());
    EXPECT_EQ(Host.Content("b.bin"), v3);
}

TEST_F(ContainerApply, AddThenDeleteNetsToDeletion)
{
    Host.AddFile("n.txt", Text("installed"));
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Add("n.txt", Text("replaced")).Download(),
                                      BpaBuilder().Delete("n.txt").Download()}));
    EXPECT_FALSE(Host.HasFile("n.txt"));
    const auto& substs = Container.Descriptions.Substs;
    ASSERT_EQ(substs.size(), 2u);
    // The overtaken entry is kept and marked, and the deletion that replaces it is told by its
    // empty Source.
    EXPECT_TRUE(substs[0].Superseded);
    EXPECT_FALSE(substs[1].Superseded);
    EXPECT_TRUE(substs[1].Source.empty());
}

TEST_F(ContainerApply, DeletedAndPatchedInOneContainerFails)
{
    Bytes v1 = Text("one two three"), v2 = Text("one 2 three");
    Host.AddFile("a.txt", v1);
    Tree before = Host.Snapshot();
    EXPECT_FALSE(RunUpdate(Container, {BpaBuilder().Delete("a.txt").Patch("a.txt", v1, v2).Download()}));
    // RunUpdate cleans up only after success, so the comparison leaves the temporary names out on
    // both sides.
    EXPECT_EQ(WithoutTemp(Host.Snapshot(), Host.Root()), WithoutTemp(before, Host.Root()));
}

TEST_F(ContainerApply, BadDigestFailsBeforeWriting)
{
    Digest wrong{};
    EXPECT_FALSE(Prepare({BpaBuilder().Add("a.txt", Text("content")).WithDigest(wrong).Download()}));
    // The call log is searched as well as the final state, because a file that was created and
    // then removed again would pass the check below.
    for (const HostCall& c : Host.Calls("FileCreate"))
        EXPECT_NE(c.A, Host.Root() + "tmpDir0/tmp_0.bin");
    EXPECT_FALSE(Host.HasFile("tmpDir0/tmp_0.bin"));
}

TEST_F(ContainerApply, BadDigestKeepsThePreparedFileOfAnEarlierContainer)
{
    Bytes v1 = TextLike(500), v2 = v1;
    v2[7] = '!';
    Digest wrong{};
    EXPECT_FALSE(Prepare({BpaBuilder().Add("a.txt", v1).Download(),
                          BpaBuilder().Patch("a.txt", v1, v2).WithDigest(wrong).Download()}));
    // Both containers share the one prepared file, so the failed rebuild must not have replaced
    // what the first one put there.
    EXPECT_EQ(Host.Content("tmpDir0/tmp_0.bin"), v1);
}

// A patched file is written as it is rebuilt, in pieces, with its digest
// taken on the way; one of several hundred KiB takes many pieces.
TEST_F(ContainerApply, LargePatchedFileIsRebuiltInPieces)
{
    Bytes v1 = PseudoRandom(300000, 31), v2 = v1;
    // Flips bytes 1000, 51000 and so on to 251000, six in all. The insertion after it makes the
    // new file 305000 bytes and shifts everything behind 123456, so the old position no longer
    // equals the new one.
    for (size_t i = 1000; i < v2.size(); i += 50000)
        v2[i] ^= 0x77;
    v2.insert(v2.begin() + 123456, 5000, 0x11);
    Host.AddFile("data/big.bin", v1);
    ASSERT_TRUE(RunUpdate(Container, {BpaBuilder().Patch("data/big.bin", v1, v2).Download()}));
    EXPECT_EQ(Host.Content("data/big.bin"), v2);

    Digest wrong{};
    // The first update left v2 installed; the old content is put back so that the second delta
    // fits and the digest is the one thing wrong.
    Host.AddFile("data/big.bin", v1);
    EXPECT_FALSE(
        RunUpdate(Container, {BpaBuilder().Patch("data/big.bin", v1, v2).WithDigest(wrong).Download()}));
    EXPECT_EQ(Host.Content("data/big.bin"), v1);
}

TEST_F(ContainerApply, PreparedFileNamesCountSubstitutionEntries)
{
    Host.AddFile("x", Text("x"));
    ASSERT_TRUE(Prepare({BpaBuilder().Delete("x").Delete("y").Add("z", Text("z")).Download()}));
    const auto& substs = Container.Descriptions.Substs;
    ASSERT_EQ(substs.size(), 3u);
    // The number is the count of entries at that moment: both deletions are entered before z,
    // although the container lists added names first, so z gets 2. The missing file y takes an
    // entry too.
    EXPECT_EQ(substs[2].Source, W("tmpDir0/tmp_2.bin"));
    EXPECT_EQ(Container.Descriptions.TempFiles, CWidestringList{W("tmpDir0/tmp_2.bin")});
}

TEST_F(ContainerApply, LeftoverTemporaryFoldersAreSkipped)
{
    Host.AddFolder("tmpDir0");
    Host.AddFolder("tmpDir1");
    Host.AddFile("tmpDir1/old.bin", Text("left over"));
    // The steps of RunUpdate are done by hand so that the folder names can be read before
    // CleanUpTemp.
    LoadDownloads(Container, {BpaBuilder().Add("a.txt", Text("a")).Download()});
    ASSERT_TRUE(Container.ApplyUpdate());
    EXPECT_EQ(Container.Descriptions.ApplyDir, W("tmpDir2/"));
    EXPECT_EQ(Container.Descriptions.BackupDir, W("tmpDir3/"));
    // A leftover folder's name is no longer this update's: a name below it is
    // allowed, one below the update's own folders is not.
    EXPECT_NO_THROW(Container.ConvertPackedFileName("tmpDir0/x"));
    EXPECT_THROW(Container.ConvertPackedFileName("tmpDir2/x"), CError);
    EXPECT_THROW(Container.ConvertPackedFileName("tmpDir3\\x"), CError);
    Container.Descriptions.CleanUpTemp();
    EXPECT_FALSE(Host.HasFolder("tmpDir2"));
    EXPECT_FALSE(Host.HasFolder("tmpDir3"));
    EXPECT_TRUE(Host.HasFile("tmpDir1/old.bin"));
    EXPECT_EQ(Host.Content("a.txt"), Text("a"));
}

TEST_F(ContainerApply, TemporaryFolderThatIsAFileFailsTheUpdate)
{
    // An existing folder makes the search go on to the next number, but a file of that name ends
    // it with a failure. No folder has been made by then, so the whole tree can be compared,
    // temporary names included.
    Host.AddFile("tmpDir0", Text("not a folder"));
    Tree before = Host.Snapshot();
    EXPECT_FALSE(RunUpdate(Container, {BpaBuilder().Add("a.txt", Text("a")).Download()}));
    EXPECT_TRUE(Container.Descriptions.ApplyDir.empty());
    EXPECT_EQ(Host.Snapshot(), before);
}

TEST_F(ContainerApply, ShortReadsAndWritesAreContinued)
{
    Bytes v1 = TextLike(2000), v2 = v1;
    v2[1500] = '#';
    Host.AddFile("b.bin", v1);
    // At 7 bytes a call, 2000 bytes take 286 transfers, so code that takes one call for the whole
    // file would lose data.
    Host.MaxTransfer = 7;
    ASSERT_TRUE(
        RunUpdate(Container, {BpaBuilder().Patch("b.bin", v1, v2).Add("c.txt", TextLike(100)).Download()}));
    EXPECT_EQ(Host.Content("b.bin"), v2);
    EXPECT_EQ(Host.Content("c.txt"), TextLike(100));
    EXPECT_EQ(Host.OpenHandles(), 0u);
}

TEST_F(ContainerApply, FileSizeTheHostCannotTellFailsTheRead)
{
    Bytes v1 = TextLike(100), v2 = TextLike(120);
    Host.AddFile("b.bin", v1);
    // Fails each size query, whichever file it is for. The file has been opened by then, so the
    // handle count below shows that the failing path closes it.
    Host.Fault = [](size_t, const HostCall& c) { return c.Op == "FileGetSize"; };
    EXPECT_FALSE(RunUpdate(Container, {BpaBuilder().Patch("b.bin", v1, v2).Download()}));
    EXPECT_EQ(Host.Content("b.bin"), v1);
    EXPECT_EQ(Host.OpenHandles(), 0u);
}

} // namespace
} // namespace mendra_test
