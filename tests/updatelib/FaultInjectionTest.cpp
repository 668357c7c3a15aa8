// Single faults: the reference update is run once per host call, with that
// call failing. Every run ends applied with the new files, or failed with
// the installed tree unchanged.
#include "ApplyHelpers.h"
#include "MemoryHost.h"
#include "ReferenceUpdate.h"

#include <gtest/gtest.h>

namespace mendra_test {
namespace {

// Calls is the length of the host's whole log, which in a fault-free run bounds the call indexes
// worth failing.
struct Outcome
{
    bool Applied = false;
    Tree Before, After;
    size_t Calls = 0;
    size_t OpenHandles = 0;
};

// Every run builds its own host and container, so no fault leaks into the next. A null function
// means no fault.
Outcome RunReference(const std::function<bool(size_t, const HostCall&)>& fault)
{
    MemoryHost host;
    Reference().Install(host);
    Outcome out;
    out.Before = WithoutTemp(host.Snapshot(), host.Root());
    CContainer container;
    SStartParams params = host.StartParams();
    if (!container.Start(&params))
        throw std::logic_error("Start refused");
    // Set only after Start has succeeded, so the calls Start makes are not made to fail.
    host.Fault = fault;
    out.Applied = RunUpdate(container, Reference().Downloads);
    out.After = WithoutTemp(host.Snapshot(), host.Root());
    out.Calls = host.Log.size();
    out.OpenHandles = host.OpenHandles();
    return out;
}

Tree Expected(const Tree& before, const std::string& root)
{
    return Reference().Expected(before, root);
}

// A fault-free run first supplies the call count and the expected tree; then run i fails call i
// alone, and later calls work again.
TEST(FaultInjection, EveryCallFailingOnce)
{
    Outcome clean = RunReference(nullptr);
    ASSERT_TRUE(clean.Applied);
    // The hosts of the runs are gone once RunReference returns, so a fresh one is asked for the
    // root.
    const std::string root = MemoryHost().Root();
    Tree expected = Expected(clean.Before, root);
    ASSERT_EQ(clean.After, expected);
    Tree expectedKeepingD = expected;
    // Tree values begin with "F" for a file, followed here by its content "old d".
    expectedKeepingD[root + "d.txt"] = "Fold d";

    size_t applied = 0, failed = 0;
    for (size_t i = 0; i < clean.Calls; ++i) {
        std::string failing;
        Outcome out = RunReference([&](size_t index, const HostCall& c) {
            if (index != i)
                return false;
            failing = c.Op + " " + c.A + " " + c.B;
            return true;
        });
        // The trace comes after the run because the fault function fills in `failing` during it.
        SCOPED_TRACE("call " + std::to_string(i) + ": " + failing);
        EXPECT_EQ(out.OpenHandles, 0u);
        if (out.Applied) {
            ++applied;
            // A deletion whose backup could not be made leaves that file.
            if (out.After != expected) {
                EXPECT_EQ(out.After, expectedKeepingD);
            }
        } else {
            ++failed;
            EXPECT_EQ(out.After, out.Before);
        }
    }
    // Both endings must occur, or one branch above would have checked nothing.
    EXPECT_GT(applied, 0u);
    EXPECT_GT(failed, 0u);
}

TEST(FaultInjection, CleanUpFailuresStillSucceed)
{
    for (const char* op : {"DeleteFile", "RemoveDirectory"}) {
        SCOPED_TRACE(op);
        Outcome out = RunReference([&](size_t, const HostCall& c) { return c.Op == op; });
        EXPECT_TRUE(out.Applied);
        EXPECT_EQ(out.After, Expected(out.Before, "/opt/app/"));
    }
}

} // namespace
} // namespace mendra_test
