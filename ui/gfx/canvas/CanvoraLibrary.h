// The binding of the drawing library libcanvora: loads "libcanvora.so" at
// run time and binds its 104 entry points (CanvoraApi.h), all required, into
// CanvoraEntries. The program calls the library only through that table.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/system/ProcessUtil.h"
#include "interfaces/canvora/CanvoraApi.h"

// The entry table; every pointer is nil until bound.
extern TCanvoraEntries CanvoraEntries;

// Loads "libcanvora.so" from folder (joined by the loader's rule when
// joinFolder is set, else folder is the whole file name) and binds every
// entry in table order. Answers False when the library is already loaded,
// cannot be loaded ("Unable to load ..." is logged) or lacks an entry (one
// "Unable to resolve ..." line per missing name; the library is unloaded
// again). On success the library stays loaded until UnloadCanvoraLibrary.
bool LoadCanvoraLibrary(const UnicodeString& folder, bool joinFolder);

// Unloads the library when it is loaded; the table keeps its pointers. Called
// explicitly, last in the shutdown order, after every object of the library
// is destroyed; never from a static destructor, whose order is not fixed.
void UnloadCanvoraLibrary();

// The loaded library, nil when not loaded.
TLibHandle CanvoraLibraryHandle();
