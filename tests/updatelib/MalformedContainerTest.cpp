// Malformed containers fail the apply, leave the installed tree unchanged
// and allocate nothing sized by a bad count or length.
#include "ApplyHelpers.h"
#include "BpaBuilder.h"
#include "MemoryHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
// Defined only in AddressSanitizer builds; without it the hooks and their installation are
// compiled out.
#define MENDRA_WATCH_ALLOCATIONS 1
#endif

namespace mendra_test {
namespace {

// The largest single allocation while a watch is active.
std::atomic<bool> gWatching{false};
// Atomic because the hook runs on whichever thread allocates.
std::atomic<size_t> gLargest{0};

#ifdef MENDRA_WATCH_ALLOCATIONS
void OnMalloc(const volatile void*, size_t size)
{
    if (gWatching.load(std::memory_order_relaxed) && size > gLargest.load(std::memory_order_relaxed))
        gLargest.store(size, std::memory_order_relaxed);
}
// The hooks are installed as a pair; frees are not measured.
void OnFree(const volatile void*) {}
#endif

// Measures from construction to destruction. The state is global, so two watches must not overlap.
class AllocationWatch
{
public:
    AllocationWatch()
    {
#ifdef MENDRA_WATCH_ALLOCATIONS
        // A static local installs the hooks once per process, however many watches are created.
        // They stay installed, and gWatching decides whether they record.
        static bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        (void)installed;
#endif
        // Cleared before watching starts, so a size left by the previous watch cannot count for
        // this one.
        gLargest = 0;
        gWatching = true;
    }
    ~AllocationWatch()
    {
        gWatching = false;
    }
    size_t Largest() const
    {
        // Stays 0 in builds without the hooks, where a check against an upper limit passes without
        // measuring anything.
        return gLargest;
    }
};

struct Case
{
    std::string What;
    Bytes Download;
};

const Bytes OldB = TextLike(400);

Bytes NewB()
{
    // One changed byte and the same length, so the patch has a real difference to carry.
    Bytes b = OldB;
    b[10] = '#';
    return b;
}

// A small valid container: one added, one deleted, one patched file.
BpaBuilder Valid()
{
    return BpaBuilder().Add("a.txt", Text("new a")).Delete("d.txt").Patch("b.bin", OldB, NewB());
}

std::vector<Case> MalformedCases()
{
    std::vector<Case> cases;
    Bytes container = Valid().Container();
    // Cuts the container at every length from 0 to one byte short of complete.
    for (size_t n = 0; n < container.size(); ++n) {
        Bytes prefix(container.begin(), container.begin() + std::ptrdiff_t(n));
        // Each prefix gets a matching digest, so it is the parser that has to notice the cut and
        // not the checksum.
        Digest trailer = Md5Of(prefix);
        prefix.insert(prefix.end(), trailer.begin(), trailer.end());
        cases.push_back({"prefix of " + std::to_string(n) + " bytes", prefix});
    }
    cases.push_back({"wrong magic", Valid().Magic({'B', 'P', 'A', 'X'}).Download()});
    // Far more entries than the container can hold. Reserving memory for the count before checking
    // it would break the allocation limit in the test.
    cases.push_back({"name count", Valid().WithCount(BpaBuilder::AddedList, 0xFFFFFFFFu).Download()});
    cases.push_back({"deleted count", Valid().WithCount(BpaBuilder::DeletedList, 0x7FFFFFFFu).Download()});
    cases.push_back(
        {"name length", BpaBuilder().Add("a.txt", Text("a")).WithNameLength(0xFFFFFFF0u).Download()});
    cases.push_back(
        {"blob length", BpaBuilder().Add("a.txt", Text("a")).WithBlobLength(0xFFFFFFF0u).Download()});
    // The length is 16 too large, exactly the size of the MD5 trailer, so the blob would fit the
    // download as a whole but not the part before the trailer.
    cases.push_back({"blob into trailer", BpaBuilder()
                                              .Add("a.txt", Text("a"))
                                              .WithBlobLength(uint32_t(Blob(Text("a")).size() + 16))
                                              .Download()});
    // Covers climbing out of the root, absolute paths, empty and dot components, both slash
    // styles, the temporary folders' names, control characters and invalid UTF-8: an overlong
    // slash (C0 AF), a surrogate (ED A0 80) and a cut sequence (E2 82). Literals are split after a
    // hex escape because a following "b" would be read as one more hex digit.
    const char* names[] = {"../x",
                           "a/../../x",
                           "..\\x",
                           "/etc/x",
                           "\\x",
                           "",
                           "a//b",
                           "./x",
                           "a/",
                           "a\\",
                           "a/./b",
                           "a/..",
                           "tmpDir0/x",
                           "tmpDir1\\x",
                           "a\x01"
                           "b",
                           "a\x7F"
                           "b",
                           "a\xFF"
                           "b",
                           "a\xC0\xAF"
                           "b",
                           "\xED\xA0\x80",
                           "a\xE2\x82"};
    for (const char* name : names) {
        cases.push_back({"added name " + std::string(name), BpaBuilder().Add(name, Text("x")).Download()});
        cases.push_back({"deleted name " + std::string(name), BpaBuilder().Delete(name).Download()});
    }
    // The explicit length 3 keeps the embedded NUL; from a plain literal the string would end
    // after "a".
    cases.push_back({"name with NUL", BpaBuilder().Delete(std::string("a\0b", 3)).Download()});
    cases.push_back({"empty blob", BpaBuilder().Add("a.txt", Text("a")).WithBlob({}).Download()});
    // A header that promises 10 bytes and a stream cut short.
    Bytes cut = Blob(Text("0123456789"));
    // The 13-byte header and only two bytes of the stream.
    cut.resize(15);
    cases.push_back(
        {"undecodable blob", BpaBuilder().Add("a.txt", Text("0123456789")).WithBlob(cut).Download()});
    cases.push_back({"missing patched target", BpaBuilder().Patch("nothere.bin", OldB, NewB()).Download()});
    return cases;
}

TEST(MalformedContainer, FailsAndLeavesTheTreeUnchanged)
{
#ifndef MENDRA_WATCH_ALLOCATIONS
    std::cout << "allocation sizes are watched only in AddressSanitizer builds\n";
#endif
    {
        // The valid container itself applies.
        MemoryHost host;
        // The host lives only inside this block, since a second MemoryHost cannot be created while
        // one exists.
        host.AddFile("b.bin", OldB);
        host.AddFile("d.txt", Text("d"));
        CContainer container;
        SStartParams params = host.StartParams();
        ASSERT_TRUE(container.Start(&params));
        ASSERT_TRUE(RunUpdate(container, {Valid().Download()}));
        EXPECT_EQ(host.Content("b.bin"), NewB());
    }
    for (const Case& c : MalformedCases()) {
        SCOPED_TRACE(c.What);
        MemoryHost host;
        host.AddFile("b.bin", OldB);
        host.AddFile("d.txt", Text("d"));
        // These entries give the bad names something to hit: if "a//b" or "a/./b" were tidied up
        // instead of refused, a deletion would remove a/b and the snapshots would differ.
        host.AddFile("a/b", Text("ab"));
        host.AddFile("a/x", Text("ax"));
        host.AddFolder("etc");
        host.AddFile("a.txt", Text("a"));
        Tree before = host.Snapshot();
        CContainer container;
        SStartParams params = host.StartParams();
        ASSERT_TRUE(container.Start(&params));
        // Started after the set-up, so the host's own preparation is not measured.
        AllocationWatch watch;
        EXPECT_FALSE(RunUpdate(container, {c.Download}));
        // The limit is 16 MiB, far above what these small containers need and far below the forged
        // counts and lengths.
        EXPECT_LT(watch.Largest(), size_t(1) << 24);
        // Temporary folders may be left behind by a failed apply, so they are taken out of both
        // snapshots before comparing.
        EXPECT_EQ(WithoutTemp(host.Snapshot(), host.Root()), WithoutTemp(before, host.Root()));
        // Stricter than an unchanged tree: no rename may even have been tried, so nothing was
        // moved and then moved back.
        EXPECT_TRUE(host.Calls("RenameFile").empty());
        EXPECT_EQ(host.OpenHandles(), 0u);
    }
}

} // namespace
} // namespace mendra_test
