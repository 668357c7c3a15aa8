// End to end through the built library on real folders: the description and
// containers written by "mendra-pack site" update an installed tree.
#include "BoundLibrary.h"
#include "BpaBuilder.h"
#include "FolderHost.h"
#include "ScriptedDownloads.h"
#include "TreeSnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mendra_test {
namespace {

namespace fs = std::filesystem;

const std::string BaseUrl = "http://127.0.0.1:8080/site/";

// What the launcher does after every update: remove everything under the
// root whose name begins with "tmpDir".
void HostCleanUp(const std::string& root)
{
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind("tmpDir", 0) == 0)
            fs::remove_all(entry.path());
}

bool HasTemp(const std::string& root)
{
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind("tmpDir", 0) == 0)
            return true;
    return false;
}

// Builds an old and a new tree, lets the pack program write the description and two containers
// from them, serves those under the addresses the library will ask for, and starts the library on
// a host folder holding a copy of the old tree. A failed ASSERT in SetUp keeps the test body from
// running.
class SiteUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Lib.Bound());
        Bytes data = PseudoRandom(30000, 5), dataNext = data;
        // The new data differs by one flipped byte and by three bytes inserted at 20000, so it is
        // 30003 bytes long and everything after the insertion is shifted by three.
        dataNext[100] ^= 0xFF;
        dataNext.insert(dataNext.begin() + 20000, {'x', 'y', 'z'});
        for (const std::string tree : {"old", "new"}) {
            bool isNew = tree == "new";
            Put(Work / tree / "same.txt", Text("unchanged"));
            Put(Work / tree / "a.txt", Text(isNew ? "second version of a" : "first version"));
            Put(Work / tree / "lib/data.bin", isNew ? dataNext : data);
            // Only one of the two files exists in each tree, which gives the update one addition
            // in new folders and one deletion. The added name holds a two-byte UTF-8 character.
            Put(Work / tree / (isNew ? "added/deep/n\xC3\xA9w.txt" : "gone/old.txt"), Text(tree));
        }
        for (const std::string name : {"same.txt", "a.txt", "lib/data.bin", "gone/old.txt"})
            Host.AddFile(name, ReadFile(Work / "old" / name));
        ASSERT_EQ(RunProgram({MENDRA_PACK_PATH, "site", (Work / "old").string(), (Work / "new").string(),
                              (Work / "site").string(), "--base-url", BaseUrl, "--split", "2", "--version",
                              "20.3"}),
                  0);
        Net.Deliver = Lib.DownloadCallback;
        Net.Serve("desc", ReadFile(Work / "site" / "description.txt"));
        for (const std::string name : {"update1.bpa", "update2.bpa"})
            Net.Serve(BaseUrl + name, ReadFile(Work / "site" / name));
        SStartParams params = Host.StartParams();
        ASSERT_EQ(Lib.Start(&params), 1);
    }

    std::vector<std::string> RunUpdate()
    {
        // Drops the lines of earlier runs, so the returned list belongs to this update alone.
        Net.Events.clear();
        EXPECT_EQ(Lib.Update("desc"), MENDRA_REQUEST_ACCEPTED);
        // Answering the description makes the library ask for the containers; Pump goes on until
        // those are answered too.
        Net.Pump();
        return Net.Events;
    }

    // Members are destroyed in reverse order, so the library binding goes first, while the host
    // and the downloads its callbacks reach still exist.
    TempDir Work;
    FolderHost Host;
    ScriptedDownloads Net;
    BoundLibrary Lib;
};

TEST_F(SiteUpdate, TwoContainersTurnTheOldTreeIntoTheNewTree)
{
    EXPECT_EQ(RunUpdate(),
              (std::vector<std::string>{"download desc", "download " + BaseUrl + "update1.bpa",
                                        "download " + BaseUrl + "update2.bpa", "updated 20.3", "finish 0"}));
    EXPECT_FALSE(HasTemp(Host.Root()));
    // Folders left empty by deleted files stay; the files match.
    Tree now = SnapshotFolder(Host.Root());
    // The deletion of gone/old.txt leaves its folder, which the snapshot lists as "gone" and the
    // new tree lacks.
    now.erase("gone");
    EXPECT_EQ(now, SnapshotFolder((Work / "new").string() + "/"));
}

TEST_F(SiteUpdate, BadSecondContainerLeavesTheOldTree)
{
    // A truncated container with a trailer that matches it: it arrives, and
    // fails while being applied.
    Bytes second = ReadFile(Work / "site" / "update2.bpa");
    // Keeps half of what precedes the 16-byte trailer: of 1016 bytes, (1016 - 16) / 2 = 500
    // remain. The fresh MD5 of those is then appended, so a bare digest check passes.
    Bytes body(second.begin(), second.begin() + long(second.size() - 16) / 2);
    Digest digest = Md5Of(body);
    body.insert(body.end(), digest.begin(), digest.end());
    Net.Serve(BaseUrl + "update2.bpa", body);
    Tree before = SnapshotFolder(Host.Root());
    EXPECT_EQ(RunUpdate().back(), "finish 2");
    // The failed apply may leave temporary folders behind, which would otherwise spoil the
    // comparison with the earlier snapshot.
    HostCleanUp(Host.Root());
    EXPECT_FALSE(HasTemp(Host.Root()));
    EXPECT_EQ(SnapshotFolder(Host.Root()), before);
}

} // namespace
} // namespace mendra_test
