// QuarrowShowcase: the launcher program's main block.
//
// The main routine (start-up, single instance, the main window) is not part
// of the program yet, although the application object it will make is built
// (AppUtil): the program initialises the base library (which fixes the
// locale and stores the program location) and exits.
#include "base/core/BaseLibrary.h"

int main(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    BaseLibraryFinalize();
    return 0;
}
