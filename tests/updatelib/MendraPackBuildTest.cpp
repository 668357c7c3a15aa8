// mendra-pack build and list: containers made from two folder trees apply
// with the library and turn the old tree into the new one.
#include "ApplyHelpers.h"
#include "FolderHost.h"
#include "TreeSnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mendra_test {
namespace {

// Holds one file for each outcome: same.txt is equal in both trees, big.txt differs in one byte of
// 20000, small.txt has new content of a few bytes, gone/x.bin exists only in the old tree, and
// new.bin only in the new one, below a folder with a non-ASCII name.
struct Trees
{
    TempDir Work;
    Bytes Big = TextLike(20000), BigNext;

    Trees()
    {
        BigNext = Big;
        BigNext[12345] = '!';
        Put(Work / "old/same.txt", {'s'});
        Put(Work / "old/big.txt", Big);
        Put(Work / "old/small.txt", {'a', 'b'});
        Put(Work / "old/gone/x.bin", {1, 2, 3});
        Put(Work / "new/same.txt", {'s'});
        Put(Work / "new/big.txt", BigNext);
        Put(Work / "new/small.txt", {'c', 'd', 'e'});
        Put(Work / "new/d\xC3\xA9j\xC3\xA0/new.bin", PseudoRandom(300, 9));
    }

    // Packs the change from old to new, lists the container into a text file and returns that
    // text. Both outputs lie in Work beside the two trees, so they never become part of a
    // snapshot. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
    // value.
    std::string Build(const std::string& out, bool full)
    {
        std::vector<std::string> argv = {MENDRA_PACK_PATH, "build", (Work / "old").string(),
                                         (Work / "new").string(), (Work / out).string()};
        if (full)
            argv.push_back("--full");
        EXPECT_EQ(RunProgram(argv), 0);
        EXPECT_EQ(
            RunProgram({MENDRA_PACK_PATH, "list", (Work / out).string()}, (Work / (out + ".txt")).string()),
            0);
        return ReadText(Work / (out + ".txt"));
    }

    // Applies a container on a copy of the old tree; answers the new tree.
    Tree ApplyOnOld(const std::string& out)
    {
        FolderHost host;
        std::filesystem::copy(Work / "old", host.Root(), std::filesystem::copy_options::recursive);
        CContainer container;
        SStartParams params = host.StartParams();
        EXPECT_TRUE(container.Start(&params));
        EXPECT_TRUE(RunUpdate(container, {ReadFile(Work / out)}));
        return SnapshotFolder(host.Root());
    }
};

// Looks for a line with the given start and end. An empty text matches any line on its side, so "P
// " with "" finds a patch entry of any name. The size test must come before the subtraction, which
// would otherwise wrap around and make compare throw.
bool HasLine(const std::string& listing, const std::string& start, const std::string& end)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0 && line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    return false;
}

TEST(MendraPackBuild, DeltaContainerTurnsOldIntoNew)
{
    Trees t;
    std::string listing = t.Build("update.bpa", false);
    EXPECT_TRUE(HasLine(listing, "P ", " big.txt")) << listing;
    EXPECT_TRUE(HasLine(listing, "A ", " small.txt")) << listing; // a delta would not be smaller
    EXPECT_TRUE(HasLine(listing, "A ", " d\\xc3\\xa9j\\xc3\\xa0/new.bin")) << listing;
    EXPECT_TRUE(HasLine(listing, "D ", "gone/x.bin")) << listing;
    // The empty start covers every kind of entry: an unchanged file must not be listed at all.
    EXPECT_FALSE(HasLine(listing, "", " same.txt")) << listing;
    EXPECT_TRUE(HasLine(listing, "trailer ok", "")) << listing;

    Tree expected = SnapshotFolder((t.Work / "new").string() + "/");
    expected["gone"] = "D"; // folders of deleted files stay
    EXPECT_EQ(t.ApplyOnOld("update.bpa"), expected);
}

TEST(MendraPackBuild, FullContainerHasNoDeltas)
{
    Trees t;
    std::string listing = t.Build("full.bpa", true);
    // The same one-byte change that gives a P line in a delta container must be a whole file here.
    EXPECT_TRUE(HasLine(listing, "A ", " big.txt")) << listing;
    EXPECT_FALSE(HasLine(listing, "P ", "")) << listing;
    Tree expected = SnapshotFolder((t.Work / "new").string() + "/");
    expected["gone"] = "D";
    EXPECT_EQ(t.ApplyOnOld("full.bpa"), expected);
}

TEST(MendraPackBuild, ListRefusesWhatIsNotAContainer)
{
    TempDir dir;
    // Starts with the letters BPA but has only 10 bytes, less than even a container without
    // changes; the second file has other leading bytes.
    WriteFile(dir / "junk", {'B', 'P', 'A', 0, 1, 0, 0, 0, 5, 0});
    EXPECT_NE(RunProgram({MENDRA_PACK_PATH, "list", (dir / "junk").string()}), 0);
    WriteFile(dir / "other", {'P', 'K', 3, 4});
    EXPECT_NE(RunProgram({MENDRA_PACK_PATH, "list", (dir / "other").string()}), 0);
}

} // namespace
} // namespace mendra_test
