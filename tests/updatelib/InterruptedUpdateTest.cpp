// A launcher killed during an update. The host dies at one call: that call
// and every later one fail without touching a file, as after kill -9. The
// reference update is cut once at every call it makes, with short reads and
// writes so that some cuts fall inside a file. At the cut every installed
// file is its old or its new version; the next start (a fresh library on the
// same folder) leaves the whole old tree, or the new one when the swap had
// ended; from the old tree the update runs again to its end.
#include "ApplyHelpers.h"
#include "MemoryHost.h"
#include "ReferenceUpdate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mendra_test {
namespace {

// Short transfers: a whole file takes several reads or writes.
constexpr uint32_t ShortTransfer = 256;

// The paths of `now` that hold neither the old nor the new version (a file
// missing where one of the versions has it counts too).
std::vector<std::string> NeitherVersion(const Tree& now, const Tree& before, const Tree& after)
{
    std::set<std::string> paths;
    for (const Tree* tree : {&now, &before, &after})
        for (const auto& [path, value] : *tree)
            paths.insert(path);
    auto valueIn = [](const Tree& tree, const std::string& path) {
        auto it = tree.find(path);
        return it == tree.end() ? std::string("absent") : it->second;
    };
    std::vector<std::string> bad;
    for (const std::string& path : paths) {
        std::string value = valueIn(now, path);
        if (value != valueIn(before, path) && value != valueIn(after, path))
            bad.push_back(path + ": " + value);
    }
    return bad;
}

struct Installed
{
    MemoryHost Host;
    Tree Before, After;

    Installed()
    {
        Reference().Install(Host);
        Host.MaxTransfer = ShortTransfer;
        Before = WithoutTemp(Host.Snapshot(), Host.Root());
        After = Reference().Expected(Before, Host.Root());
    }
    Tree Now() const { return WithoutTemp(Host.Snapshot(), Host.Root()); }

    // Runs the update with the host dead from call `cut` on; answers whether
    // it reported success.
    bool UpdateCutAt(size_t cut)
    {
        CContainer container;
        SStartParams params = Host.StartParams();
        if (!container.Start(&params))
            throw std::logic_error("Start refused");
        Host.Fault = [cut](size_t index, const HostCall&) { return index >= cut; };
        bool applied = RunUpdate(container, Reference().Downloads);
        Host.Fault = nullptr;
        return applied;
    }
    // Runs the update cut at its cut-th call (counted from the update's
    // start); answers that call for a trace.
    std::string CutUpdateAtItsCall(size_t cut)
    {
        const size_t start = Host.Log.size();
        UpdateCutAt(start + cut);
        const HostCall& at = Host.Log[start + cut];
        return "cut at call " + std::to_string(cut) + ": " + at.Op + " " + at.A + " " + at.B;
    }
};

size_t CallsOfWholeUpdate()
{
    Installed clean;
    size_t first = clean.Host.Log.size();
    if (!clean.UpdateCutAt(SIZE_MAX) || clean.Now() != clean.After)
        throw std::logic_error("the reference update does not apply");
    return clean.Host.Log.size() - first;
}

TEST(InterruptedUpdate, EveryFileIsOldOrNewWhereverTheUpdateIsCut)
{
    const size_t calls = CallsOfWholeUpdate();
    for (size_t cut = 0; cut < calls; ++cut) {
        Installed tree;
        SCOPED_TRACE(tree.CutUpdateAtItsCall(cut));
        EXPECT_EQ(NeitherVersion(tree.Now(), tree.Before, tree.After), std::vector<std::string>());
    }
}

TEST(InterruptedUpdate, NextStartLeavesOneWholeVersionAndTheUpdateRunsAgain)
{
    const size_t calls = CallsOfWholeUpdate();
    size_t old = 0, updated = 0;
    for (size_t cut = 0; cut < calls; ++cut) {
        Installed tree;
        SCOPED_TRACE(tree.CutUpdateAtItsCall(cut));

        CContainer next;
        SStartParams params = tree.Host.StartParams();
        ASSERT_TRUE(next.Start(&params));
        Tree now = tree.Now();
        if (now == tree.After) {
            ++updated;
            continue;
        }
        ++old;
        EXPECT_EQ(now, tree.Before);
        EXPECT_TRUE(RunUpdate(next, Reference().Downloads));
        EXPECT_EQ(tree.Now(), tree.After);
    }
    EXPECT_GT(old, 0u);
    EXPECT_GT(updated, 0u);
}

// A disk that fills up: from the n-th write on every write fails, for each
// write of the update. The update applies, or fails with the old tree and
// no journal left for the next start; no file stays open.
TEST(InterruptedUpdate, DiskFillingUpAtAnyWriteLeavesOneWholeVersion)
{
    size_t writes = 0;
    {
        Installed clean;
        clean.UpdateCutAt(SIZE_MAX);
        for (const HostCall& c : clean.Host.Log)
            writes += c.Op == "FileWrite";
    }
    ASSERT_GT(writes, 0u);
    size_t failed = 0;
    for (size_t full = 0; full < writes; ++full) {
        SCOPED_TRACE("disk full from write " + std::to_string(full));
        Installed tree;
        CContainer container;
        SStartParams params = tree.Host.StartParams();
        ASSERT_TRUE(container.Start(&params));
        size_t seen = 0;
        tree.Host.Fault = [&](size_t, const HostCall& c) { return c.Op == "FileWrite" && seen++ >= full; };
        bool done = RunUpdate(container, Reference().Downloads);
        tree.Host.Fault = nullptr;
        EXPECT_EQ(tree.Host.OpenHandles(), 0u);
        EXPECT_EQ(tree.Now(), done ? tree.After : tree.Before);
        failed += done ? 0 : 1;
        CContainer next;
        ASSERT_TRUE(next.Start(&params));
        EXPECT_EQ(tree.Now(), done ? tree.After : tree.Before);
    }
    EXPECT_GT(failed, 0u);
}

} // namespace
} // namespace mendra_test
