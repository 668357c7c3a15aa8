// Test runner main: the base library is initialised first and finalised last,
// as in the program; before that the process moves into its private folder
// (PrivateTestFolder.h), which goes when the program ends.
#include <gtest/gtest.h>

#include "PrivateTestFolder.h"
#include "base/core/BaseLibrary.h"

#include <cstdlib>

namespace {

// ctest runs each test program in shards (GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX). The shard's tests are chosen before environments are
// set up; the variables are then dropped so that a test which starts this
// program again for one child test runs that test, not a shard of it.
class TForgetShardEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_SHARD_STATUS_FILE");
    }
};

} // namespace

int main(int argc, char** argv)
{
    qs_test::EnterPrivateTestFolder();
    BaseLibraryInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TForgetShardEnvironment);
    int rc = RUN_ALL_TESTS();
    BaseLibraryFinalize();
    return rc;
}

// The sanitizers' options every test program starts with (ASAN_OPTIONS adds
// to them and may override them).
//
// intercept_tls_get_addr=0: the runtime of g++ 12 records the thread-local
// block of a library opened with dlopen (a thread's first use of its
// variables allocates it through __tls_get_addr) only to scan it for pointers
// when the leak check runs at exit, and it guesses the block's bounds from
// glibc versions before 2.25: a block starting 16 bytes past a 4096-byte
// boundary is taken for one preceded by a header of glibc 2.19 and its bounds
// are read from the 16 bytes before it, which since glibc 2.25 (blocks from
// malloc) are AddressSanitizer's own chunk header. The leak check then scans
// a range such as 0x17a0-0x20000028a2 and its tracer dies of SIGSEGV ("Tracer
// caught signal 11") after every test passed; every other block it records as
// empty. A thread that lives until exit keeps the block of each library
// opened at run time whose variables it used: the main thread of
// canvora_tests, for one, that of rlottie's image loader
// (rlottie/image-loader.so, which rlottie opens to decode a document's
// embedded pictures and closes at exit; its stb_image keeps 32 bytes of
// per-thread state), and a block of that size sits 16 bytes past a boundary
// once in 256 (allocations of its size are 48 bytes apart), depending on what
// the process allocated before it. Without the interception no such block is
// recorded: the leak check still scans every thread's stack, static
// thread-local storage and registers and every global, and loses nothing,
// since no block of glibc 2.36 was ever scanned.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// Known leaks of system libraries that no call of ours can release.
extern "C" const char* __lsan_default_suppressions()
{
    // fontconfig 2.14 loses a block while parsing its configuration files
    // (FcInit), once per process.
    return "leak:libfontconfig.so\n";
}
