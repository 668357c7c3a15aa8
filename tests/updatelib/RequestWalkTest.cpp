// A seeded random walk over request sequences: checks and updates with
// answers that come late, early (from inside StartDownload), empty, broken
// or never, requests while busy, stray answers while idle, and new requests
// started from inside result callbacks. Whatever happens, every result
// callback runs with the library idle and outside StartDownload, every
// accepted request ends with exactly one result callback, and no handle or
// download is left over.
#include "BpaBuilder.h"
#include "MemoryHost.h"
#include "ScriptedDownloads.h"

#include "updatelib/Container.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace mendra_test {
namespace {

TEST(RequestWalk, StateIsIdleWheneverAResultCallbackRuns)
{
    MemoryHost host;
    ScriptedDownloads net;
    CContainer container;
    SStartParams params = host.StartParams();
    ASSERT_TRUE(container.Start(&params));
    net.Deliver = [&](const void* data, int32_t length) { container.DownloadCallback(data, length); };

    const Bytes p1 = BpaBuilder().Add("x.txt", Text("x")).Download();
    const Bytes p2 = BpaBuilder().Add("dir/y.txt", Text("y")).Delete("x.txt").Download();
    // Arrives whole and fails while being applied.
    const Bytes wrongDigest = BpaBuilder().Add("x.txt", Text("x")).WithDigest(Digest{}).Download();
    // Each address has several possible answers; nullopt is a failed download.
    const std::vector<std::pair<std::string, std::vector<std::optional<Bytes>>>> answers = {
        {"d-patches", {Text("1\n2\np1\np2"), Text("3\np1"), Text("p1\np2"), std::nullopt}},
        {"d-none", {Text("4"), Text(""), Text("1\nx\0y")}},
        {"p1", {p1, p1, p1, std::nullopt, Bytes(16, 1), wrongDigest}},
        {"p2", {p2, p2, Bytes{0x42}, std::nullopt}},
    };
    const std::vector<std::string> addresses = {"d-patches", "d-patches", "d-none", "nowhere"};

    std::mt19937 random(20261214);
    auto chance = [&](unsigned n) { return random() % n == 0; };
    auto pick = [&](size_t n) { return size_t(random() % n); };

    size_t accepted = 0, results = 0;
    std::map<std::string, size_t> seen;
    auto request = [&]() {
        const std::string& address = addresses[pick(addresses.size())];
        int32_t rc = chance(2) ? container.CheckVersion(address.c_str()) : container.Update(address.c_str());
        EXPECT_GE(rc, 0);
        EXPECT_LE(rc, 2);
        accepted += rc == MENDRA_REQUEST_ACCEPTED;
    };
    net.OnEvent = [&](const std::string& line) {
        bool result = line.rfind("check", 0) == 0 || line.rfind("finish", 0) == 0;
        if (result || line.rfind("updated", 0) == 0) {
            EXPECT_EQ(container.State, CContainer::StateIdle) << line;
            EXPECT_EQ(net.StartDownloadDepth, 0) << line;
        }
        results += result;
        ++seen[line];
        // The host may start the next request from inside the result.
        if (result && chance(4))
            request();
    };

    for (int sequence = 0; sequence < 2000; ++sequence) {
        for (const auto& [address, options] : answers) {
            if (chance(8))
                net.Unserve(address);
            else
                net.Serve(address, options[pick(options.size())]);
        }
        net.AnswerInside = chance(3);
        for (size_t step = 0, steps = 1 + pick(5); step < steps; ++step) {
            switch (pick(4)) {
            case 0:
            case 1:
                request();
                break;
            case 2: // the host answers one download
                net.PumpOne();
                break;
            case 3: // a stray answer: ignored unless a download is awaited
                if (net.Pending.empty() && container.State == CContainer::StateIdle)
                    container.DownloadCallback("9\np1", 4);
                break;
            }
        }
        net.Pump();
        ASSERT_EQ(container.State, CContainer::StateIdle) << "sequence " << sequence;
        ASSERT_EQ(results, accepted) << "sequence " << sequence;
        ASSERT_EQ(host.OpenHandles(), 0u);
        // The host removes what failed applies left, deepest first.
        Tree tree = host.Snapshot();
        for (auto it = tree.rbegin(); it != tree.rend(); ++it)
            if (it->first.rfind(host.Root() + "tmpDir", 0) == 0)
                it->second == "D" ? host.RemoveFolder(it->first.c_str()) : host.Delete(it->first.c_str());
    }
    // The walk went through every outcome.
    for (const std::string line :
         {"check 0 2.1 1", "check 1 0.0 0", "updated 2.1", "finish 0", "finish 1", "finish 2"})
        EXPECT_GT(seen[line], 20u) << line;
}

} // namespace
} // namespace mendra_test
