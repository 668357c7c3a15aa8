// Single faults: the reference update is run once per host call, with that
// call failing. Every run ends applied with the new files, or failed with
// the installed tree unchanged.
#include "ApplyHelpers.h"
#include "BpaBuilder.h"
#include "MemoryHost.h"

#include <gtest/gtest.h>

namespace mendra_test {
namespace {

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

struct Reference
{
    Bytes B1 = TextLike(1500), B2, B3, C1 = PseudoRandom(700, 5), C2;
    std::vector<Bytes> Downloads;

    Reference()
    {
        B2 = B1;
        B2[20] = '2';
        B3 = B2;
        B3.insert(B3.begin() + 700, {'t', 'h', 'r', 'e', 'e'});
        C2 = C1;
        C2[600] ^= 0x55;
        // Replace, patch, delete, delete of a missing file...
        Downloads.push_back(BpaBuilder()
                                .Add("a.txt", Text("new a"))
                                .Delete("d.txt")
                                .Delete("e.txt")
                                .Patch("b.bin", B1, B2)
                                .Download());
        // ...then a patch on top of a prepared file, a patch, and an add into
        // a new folder.
        Downloads.push_back(BpaBuilder()
                                .Add("new/sub/f.txt", Text("f"))
                                .Patch("b.bin", B2, B3)
                                .Patch("lib/c.dat", C1, C2)
                                .Download());
    }

    void Install(MemoryHost& host) const
    {
        host.AddFile("a.txt", Text("old a"));
        host.AddFile("b.bin", B1);
        host.AddFile("lib/c.dat", C1);
        host.AddFile("d.txt", Text("old d"));
        host.AddFile("keep.txt", Text("untouched"));
    }
};

const Reference& Ref()
{
    static const Reference ref;
    return ref;
}

struct Outcome
{
    bool Applied = false;
    Tree Before, After;
    size_t Calls = 0;
    size_t OpenHandles = 0;
};

Outcome RunReference(const std::function<bool(size_t, const HostCall&)>& fault)
{
    MemoryHost host;
    Ref().Install(host);
    Outcome out;
    out.Before = WithoutTemp(host.Snapshot(), host.Root());
    CContainer container;
    SStartParams params = host.StartParams();
    if (!container.Start(&params))
        throw std::logic_error("Start refused");
    host.Fault = fault;
    out.Applied = RunUpdate(container, Ref().Downloads);
    out.After = WithoutTemp(host.Snapshot(), host.Root());
    out.Calls = host.Log.size();
    out.OpenHandles = host.OpenHandles();
    return out;
}

Tree Expected(const Tree& before, const std::string& root)
{
    Tree t = before;
    const Reference& r = Ref();
    t[root + "a.txt"] = "Fnew a";
    t[root + "b.bin"] = FileValue(r.B3);
    t[root + "lib/c.dat"] = FileValue(r.C2);
    t.erase(root + "d.txt");
    t[root + "new"] = "D";
    t[root + "new/sub"] = "D";
    t[root + "new/sub/f.txt"] = "Ff";
    return t;
}

TEST(FaultInjection, EveryCallFailingOnce)
{
    Outcome clean = RunReference(nullptr);
    ASSERT_TRUE(clean.Applied);
    const std::string root = MemoryHost().Root();
    Tree expected = Expected(clean.Before, root);
    ASSERT_EQ(clean.After, expected);
    Tree expectedKeepingD = expected;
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
