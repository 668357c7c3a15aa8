// The leak check that ends a test program of the sanitized build, with a
// thread-local block of a library opened at run time still held by the
// main thread (the options of tests/TestMain.cpp).
#include "tests/PrivateTestFolder.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The runtime of g++ 12 takes a block starting this far past a multiple of
// kBoundary for one of glibc 2.19, preceded by a header giving its bounds.
constexpr uintptr_t kBoundary = 4096;
constexpr uintptr_t kHeaderBytes = 16;

// The child's exit statuses when it could not set the scene.
constexpr int kNoFixture = 10;
constexpr int kNoPlace = 11;
constexpr int kBlockElsewhere = 12;

// The size of the block the child leaks when asked to (QS_LEAK_ONE).
constexpr size_t kLeakedBytes = 4242;

// With the allocator's quarantines off (the child's options), a block just
// freed is the next one handed out of its size: takes fresh blocks of the
// size until one starts kHeaderBytes past a boundary, frees the others and
// then that one, and answers its address (0 when none came).
uintptr_t FreeBlockPastBoundary(size_t bytes)
{
    constexpr size_t kTries = 1 << 14;
    std::vector<void*> taken;
    taken.reserve(kTries);
    void* found = nullptr;
    while (!found && taken.size() < kTries) {
        void* block = std::malloc(bytes);
        if (reinterpret_cast<uintptr_t>(block) % kBoundary == kHeaderBytes)
            found = block;
        else
            taken.push_back(block);
    }
    for (void* block : taken)
        std::free(block);
    const uintptr_t address = reinterpret_cast<uintptr_t>(found);
    std::free(found);
    return address;
}

// Where LeakOneBlock holds its block for a moment.
void* volatile leakHeld = nullptr;

// A block no pointer reaches once this returns.
__attribute__((noinline)) void LeakOneBlock()
{
    leakHeld = std::malloc(kLeakedBytes);
    leakHeld = nullptr;
}

std::string ReadWhole(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The main thread holds the thread-local block of a library it opened,
// placed where the runtime of g++ 12 misreads its bounds; the program ends
// with every test passed and, unless told to leak a block, nothing leaked:
// it exits with 0, and its leak check reports the leaked block when there
// is one.
TEST(LeakCheckAtExitTest, AThreadBlockOfAnOpenedLibraryLeavesTheCheckWhole)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the leak check runs in the sanitized build only";
#endif
    const char* folder = std::getenv(qs_test::kPrivateFolderVariable);
    ASSERT_TRUE(folder && *folder);
    const std::string log = std::string(folder) + "/tmp/leak-check";
    for (const bool leak : {false, true}) {
        SCOPED_TRACE(leak ? "one block leaked" : "nothing leaked");
        const pid_t child = qs_test::SpawnSelf(
            {"base_tests", "--gtest_also_run_disabled_tests",
             "--gtest_filter=LeakCheckAtExitChild.DISABLED_HoldTheBlockPastABoundary"},
            {"ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=0:thread_local_quarantine_size_kb=0:log_path=" +
                 log,
             std::string("QS_LEAK_ONE=") + (leak ? "1" : "")});
        ASSERT_GT(child, 0);
        const int status = qs_test::WaitExitStatus(child);
        const std::string report = log + "." + std::to_string(child);
        const std::string text = ReadWhole(report);
        std::filesystem::remove(report);
        ASSERT_NE(status, kNoFixture) << "the fixture library could not be opened";
        ASSERT_NE(status, kNoPlace) << "no block came past a boundary";
        ASSERT_NE(status, kBlockElsewhere) << "the loader placed the block elsewhere";
        EXPECT_EQ(text.find("Tracer caught signal"), std::string::npos) << text;
        if (leak) {
            EXPECT_NE(status, 0);
            EXPECT_NE(text.find("Direct leak of " + std::to_string(kLeakedBytes) + " byte(s) in 1 object(s)"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(status, 0) << text;
            EXPECT_EQ(text, "");
        }
    }
}

TEST(LeakCheckAtExitChild, DISABLED_HoldTheBlockPastABoundary)
{
    void* library = dlopen(QS_THREAD_LOCAL_FIXTURE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        std::exit(kNoFixture);
    const auto block = reinterpret_cast<void* (*)()>(dlsym(library, "FixtureThreadBlock"));
    const auto bytes = reinterpret_cast<size_t (*)()>(dlsym(library, "FixtureThreadBlockBytes"));
    if (!block || !bytes)
        std::exit(kNoFixture);
    const uintptr_t place = FreeBlockPastBoundary(bytes());
    if (!place)
        std::exit(kNoPlace);
    // The first use: the loader allocates the main thread's block, which
    // stays with it until the program ends.
    void* held = block();
    void* data = nullptr;
    if (reinterpret_cast<uintptr_t>(held) != place || dlinfo(library, RTLD_DI_TLS_DATA, &data) != 0 ||
        data != held)
        std::exit(kBlockElsewhere);
    const char* leak = std::getenv("QS_LEAK_ONE");
    if (leak && *leak)
        LeakOneBlock();
}

} // namespace
