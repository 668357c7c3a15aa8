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

// Known leaks of system libraries that no call of ours can release.
extern "C" const char* __lsan_default_suppressions()
{
    // fontconfig 2.14 loses a block while parsing its configuration files
    // (FcInit), once per process.
    return "leak:libfontconfig.so\n";
}
