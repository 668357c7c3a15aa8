// mendra-pack desc and site: the description text and the refused inputs.
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace mendra_test {
namespace {

TEST(MendraPackDesc, WritesMinorMajorAndNames)
{
    TempDir dir;
    struct Case
    {
        std::vector<std::string> Args;
        std::string Text; // empty: refused
    } cases[] = {
        {{"7", "5", "http://h/p1.bpa", "p2.bpa"}, "5\n7\nhttp://h/p1.bpa\np2.bpa\n"},
        {{"12", "0"}, "12\n"},
        {{"-3", "2", "0"}, "2\n-3\n0\n"},
        {{"0", "1", "p.bpa"}, ""}, // a major version of 0 reads as a name
        {{"1", "1", "42"}, ""},    // a name that reads as a number
        {{"1", "1", "a\tb"}, ""},  // a control byte
        {{"1", "1", ""}, ""},      // an empty name is skipped by readers
        {{"1x", "1", "p.bpa"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {MENDRA_PACK_PATH, "desc", (dir / "d.txt").string()};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        SCOPED_TRACE(testing::PrintToString(c.Args));
        // Without this, a refused case would find the file of an earlier case and fail the check
        // that nothing was written.
        std::filesystem::remove(dir / "d.txt");
        int rc = RunProgram(argv);
        if (c.Text.empty()) {
            EXPECT_NE(rc, 0);
            EXPECT_FALSE(std::filesystem::exists(dir / "d.txt"));
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(ReadText(dir / "d.txt"), c.Text);
        }
    }
}

TEST(MendraPackSite, SplitsIntoNumberedContainersNamedByTheBaseUrl)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "new");
    std::filesystem::create_directories(dir / "old");
    WriteFile(dir / "old" / "gone.txt", Bytes{'g'});
    WriteFile(dir / "new" / "one.txt", Bytes{'1'});
    WriteFile(dir / "new" / "two.txt", Bytes{'2'});
    // The changes are one deletion and two additions. Version 3.9 must appear as 9 and then 3, and
    // each container name is the base URL, a slash and a number counted from 1.
    ASSERT_EQ(RunProgram({MENDRA_PACK_PATH, "site", (dir / "old").string(), (dir / "new").string(),
                          (dir / "site").string(), "--base-url", "http://127.0.0.1:1/u", "--split", "4",
                          "--version", "3.9"}),
              0);
    EXPECT_EQ(ReadText(dir / "site" / "description.txt"),
              "9\n3\nhttp://127.0.0.1:1/u/update1.bpa\nhttp://127.0.0.1:1/u/update2.bpa\n"
              "http://127.0.0.1:1/u/update3.bpa\nhttp://127.0.0.1:1/u/update4.bpa\n");
    // Three changes over four containers: one stays empty (20 bytes and the trailer).
    size_t empty = 0;
    // Each comparison adds 0 or 1. The size 36 is the 20 bytes of an empty container plus a
    // 16-byte MD5 trailer; exactly one match means that the other three containers hold one change
    // each.
    for (int i = 1; i <= 4; ++i)
        empty += ReadFile(dir / "site" / ("update" + std::to_string(i) + ".bpa")).size() == 36;
    EXPECT_EQ(empty, 1u);
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--split", "0"}, {"--version", "0.1"}, {}}) {
        std::vector<std::string> argv = {MENDRA_PACK_PATH, "site", (dir / "old").string(),
                                         (dir / "new").string(), (dir / "site2").string()};
        // The empty case runs without --base-url and must be refused for that. The others get one,
        // so that only the option under test can cause the refusal.
        if (!bad.empty()) {
            argv.insert(argv.end(), {"--base-url", "u"});
            argv.insert(argv.end(), bad.begin(), bad.end());
        }
        EXPECT_NE(RunProgram(argv), 0) << testing::PrintToString(bad);
    }
}

} // namespace
} // namespace mendra_test
