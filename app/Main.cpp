// QuarrowShowcase: the launcher program's main block. The base library's
// start (the locale, the program location) and end around the main routine
// (app/MainRoutine.h), which runs the whole life of the process.
#include "app/MainRoutine.h"
#include "base/core/BaseLibrary.h"

int main(int argc, char** argv)
{
    BaseLibraryInit(argc, argv);
    const int exitStatus = RunMainApplication();
    BaseLibraryFinalize();
    return exitStatus;
}
