// The exported interface through the built library: the interface version,
// Start's checks, a request, and the exact list of exported symbols.
#include "BoundLibrary.h"
#include "MemoryHost.h"
#include "ScriptedDownloads.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace mendra_test {
namespace {

// Each refused Start must leave the library ready for the good one that follows. The host and the
// downloads are declared before the library, so they are destroyed after it; the start record's
// Root points into the host's own string.
TEST(LibMendraInterface, StartRefusesBadRecordsAndALaterGoodStartWorks)
{
    MemoryHost host;
    ScriptedDownloads net;
    BoundLibrary lib;
    ASSERT_TRUE(lib.Bound()) << dlerror();
    net.Deliver = lib.DownloadCallback;
    EXPECT_EQ(lib.GetAPIVer(), MENDRA_API_VERSION);

    std::vector<SStartParams> bad;
    // One byte below and one byte above 148: the size must match exactly, so a larger record is
    // refused as well as a smaller one.
    for (uint32_t size : {147u, 149u}) {
        bad.push_back(host.StartParams());
        bad.back().Size = size;
    }
    bad.push_back(host.StartParams());
    bad.back().Root = nullptr;
    // Each pass clears 8 bytes of a fresh good record, at offsets 12, 20, 28 and so on, so a
    // refusal can only come from that one cleared slot.
    for (size_t offset = 12; offset < MENDRA_START_PARAMS_SIZE; offset += 8) {
        bad.push_back(host.StartParams());
        std::memset(reinterpret_cast<char*>(&bad.back()) + offset, 0, 8);
    }
    EXPECT_EQ(lib.Start(nullptr), 0);
    for (const SStartParams& params : bad)
        EXPECT_EQ(lib.Start(&params), 0);

    SStartParams good = host.StartParams();
    ASSERT_EQ(lib.Start(&good), 1);
    EXPECT_EQ(lib.GetAPIVer(), MENDRA_API_VERSION);
    // The served text, 3 then a newline then 4, is reported as version 4.3 in the check event
    // below.
    net.Serve("desc", Bytes{'3', '\n', '4'});
    ASSERT_EQ(lib.CheckVersion("desc"), MENDRA_REQUEST_ACCEPTED);
    // The first request is still pending, because its download is delivered only by Pump. A second
    // request in that window gets the busy answer.
    EXPECT_EQ(lib.Update("desc"), MENDRA_REQUEST_BUSY);
    net.Pump();
    EXPECT_EQ(net.Events, (std::vector<std::string>{"download desc", "check 0 4.3 0"}));
    // The first request has finished by now, so this refusal is about the request itself and not
    // about being busy.
    EXPECT_EQ(lib.CheckVersion("elsewhere"), MENDRA_REQUEST_REFUSED);
}

// The names of the version script's global block.
std::set<std::string> ScriptNames()
{
    std::ifstream in(MENDRA_EXPORTS_MAP);
    std::set<std::string> names;
    std::string word;
    bool global = false;
    // Words are split at white space, so "Start;" under "global:" yields Start, while "*;" under
    // "local:" is skipped. If the script cannot be opened the set stays empty and the comparison
    // in the test fails.
    while (in >> word) {
        if (word == "global:")
            global = true;
        else if (word == "local:")
            global = false;
        else if (global && word.size() > 1 && word.back() == ';')
            names.insert(word.substr(0, word.size() - 1));
    }
    return names;
}

TEST(LibMendraInterface, ExportsExactlyTheVersionScript)
{
    // The list is written out by hand and compared with both the script and the built library, so
    // a change to the interface has to be made in all three places.
    std::set<std::string> expected = {"GetAPIVer",           "Start",
                                      "CheckVersion",        "Update",
                                      "DownloadCallback",    "container",
                                      "ConvertUTF8toUTF32",  "ConvertUTF32toUTF8",
                                      "ConvertUTF8toUTF16",  "ConvertUTF16toUTF8",
                                      "ConvertUTF16toUTF32", "ConvertUTF32toUTF16",
                                      "isLegalUTF8Sequence"};
    EXPECT_EQ(ScriptNames(), expected);
    if (!HaveProgram("nm"))
        GTEST_SKIP() << "nm is not installed";
    TempDir dir;
    ASSERT_EQ(RunProgram({"nm", "-D", "--defined-only", LIBMENDRA_PATH}, (dir / "nm.txt").string()), 0);
    std::ifstream in(dir / "nm.txt");
    std::set<std::string> exported;
    std::string line;
    while (std::getline(in, line)) {
        // A line of nm is address, type letter, name. A line with fewer fields leaves the name
        // empty and is dropped.
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (!name.empty())
            exported.insert(name);
    }
    EXPECT_EQ(exported, expected);
}

} // namespace
} // namespace mendra_test
