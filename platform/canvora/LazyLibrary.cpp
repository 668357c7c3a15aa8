/*
 * Opens shared libraries at run time and reports failures on standard error, building each message
 * whole before writing it.
 */
#include "platform/canvora/LazyLibrary.h"

#include <cstdio>
#include <string>

void* OpenLazyLibrary(const char* soname, const char* purpose)
{
    // RTLD_NOW resolves undefined functions here, so a missing one fails the open, not a later
    // call.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        const std::string line = std::string("libcanvora: ") + purpose + " need " + soname + ": " +
                                 (reason ? reason : "it cannot be opened") + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return library;
}

void ReportMissingLazyEntry(const char* soname, const char* name)
{
    const std::string line = std::string("libcanvora: ") + soname + " lacks " + name + "\n";
    std::fputs(line.c_str(), stderr);
}
