// Libraries opened on first use: the codec and renderer stacks that few
// pictures need (AVIF, JPEG XL, SVG documents, Skottie animations) are not
// linked, so a program that never meets such a picture never maps them.
// Each is opened by its SONAME (CANVORA_*_LIBRARY, read from the build
// machine's library by CMake) and kept open for the life of the process.
//
// OpenLazyLibrary and LazyEntry may be called from any thread; the users
// keep their entry tables in function-local statics, made once.
#pragma once

#include <dlfcn.h>

// The opened library; nullptr when it cannot be opened, after one line on
// standard error naming the library, what needs it and the loader's reason
// ("libcanvora: AVIF pictures need libavif.so.15: ...").
void* OpenLazyLibrary(const char* soname, const char* purpose);

// Reports an entry the library lacks (one line on standard error).
void ReportMissingLazyEntry(const char* soname, const char* name);

// The library's entry called name, as fn's type; false (reported) when the
// library lacks it.
template <class F> bool LazyEntry(void* library, const char* soname, const char* name, F& fn)
{
    void* entry = dlsym(library, name);
    if (!entry) {
        ReportMissingLazyEntry(soname, name);
        return false;
    }
    fn = reinterpret_cast<F>(entry);
    return true;
}

// The entry table of a library opened on first use, made once per table
// type: Table::Bind(library, soname) fills it and says whether every entry
// was found. nullptr when the library or an entry is missing.
template <class Table> const Table* LazyTable(const char* soname, const char* purpose)
{
    static const Table* table = [&]() -> const Table* {
        static Table entries;
        void* library = OpenLazyLibrary(soname, purpose);
        return library && entries.Bind(library, soname) ? &entries : nullptr;
    }();
    return table;
}
