// Start and end of the base library: called first and last by main() and by
// the test runner.
#pragma once

#include <string>
#include <vector>

// Fixes the process locale (exits with code 1 when it cannot), stores the
// program's arguments and runs the modules' start-up hooks.
void BaseLibraryInit(int argc, char** argv);
// Frees what BaseLibraryInit created.
void BaseLibraryFinalize();

// The arguments given to BaseLibraryInit, argument 0 included.
const std::vector<std::string>& BaseLibraryArgs();

// A module registers a routine that BaseLibraryInit runs after the locale
// (for example to store the program location). Register from static
// initialisation: `static bool registered = RegisterBaseLibraryInitHook(f);`
using BaseLibraryHook = void (*)();
bool RegisterBaseLibraryInitHook(BaseLibraryHook hook);
// A module registers a routine that BaseLibraryFinalize runs, newest first,
// before the locale is freed.
bool RegisterBaseLibraryFinalizeHook(BaseLibraryHook hook);
