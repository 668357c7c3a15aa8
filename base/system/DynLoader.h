// Loads one shared library at run time and looks its entry points up by
// name, logging every failure to the process log.
//
// A binder creates a loader, loads the library, looks every entry point up
// into its own table of function pointers and frees the loader. The library
// is unloaded only when a look-up failed; a library bound completely stays
// loaded for the rest of the process. Nothing here raises.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/system/ProcessUtil.h"

#include <cstdint>

class TDynLoader : public TObject
{
    QS_CLASS(TDynLoader, TObject)

    // The file loaded: the default name when the path is empty; the path, a
    // "/" and the default name when pathIsFolder is set; the path otherwise.
    // A bare name is found through the system's library search path.
    TDynLoader(const TUnicodeFileName& path, const TUnicodeFileName& defaultName, bool pathIsFolder);

    // Loads the file with LoadSharedLibrary, passing the flags on
    // (slfKeepFPUState keeps the floating-point control state). On failure,
    // unless quiet, logs "Unable to load <file>"; answers False. Loading
    // again while a library is loaded answers True and loads nothing.
    bool Load(uint32_t flags, bool quiet);
    // The entry point's address or nil. Without a loaded library it logs
    // "Unloaded <file>" (even when quiet) and sets Failed. A name that is
    // not found, unless quiet, logs "Unable to resolve <name> from <file>"
    // and sets Failed.
    void* GetProc(const RawByteString& name, bool quiet);
    template <class F> bool GetProc(F& proc, const RawByteString& name, bool quiet)
    {
        proc = reinterpret_cast<F>(GetProc(name, quiet));
        return proc != nullptr;
    }

    // Unloads the library when a look-up failed; otherwise it stays loaded.
    void BeforeDestruction() override;

    TLibHandle Handle() const { return handle_; }
    const TUnicodeFileName& FileName() const { return fileName_; }
    // Set when a look-up failed; a failed Load does not set it.
    bool Failed() const { return failed_; }

private:
    TLibHandle handle_ = nullptr;
    TUnicodeFileName fileName_;
    bool failed_ = false;
};
