// Test runner main: the base library is initialised first and finalised last,
// as in the program.
#include <gtest/gtest.h>

#include "base/core/BaseLibrary.h"

int main(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    BaseLibraryFinalize();
    return rc;
}
