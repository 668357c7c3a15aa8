// QuarrowShowcase: the launcher program's main block.
//
// The launcher application is not built yet: the program initialises the
// base library (which fixes the locale and stores the program location) and
// exits.
#include "base/core/BaseLibrary.h"

int main(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    BaseLibraryFinalize();
    return 0;
}
