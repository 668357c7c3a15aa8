/*
 * Loads the drawing library, fills the global entry table from it and keeps the handle that marks
 * it as loaded. The handle is stored only once every entry has resolved, so after a failed load it
 * stays nil and a later call may try again.
 */
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include "base/system/CpuInfo.h"
#include "base/system/DynLoader.h"

TCanvoraEntries CanvoraEntries;

namespace {

constexpr char16_t kCanvoraFileName[] = u"libcanvora.so";

TLibHandle canvoraHandle = nullptr;

// Looks every name up in table order, so that the log lists each missing one.
void BindEntries(TDynLoader& loader)
{
#define CANVORA_BIND(result, name, params) loader.GetProc(CanvoraEntries.name, #name, false);
    CANVORA_ENTRIES(CANVORA_BIND)
#undef CANVORA_BIND
}

} // namespace

bool LoadCanvoraLibrary(const UnicodeString& folder, bool joinFolder)
{
    if (canvoraHandle)
        return false;
    ResetFPUAndDescribe();
    TOwned<TDynLoader> loader = New<TDynLoader>(folder, kCanvoraFileName, joinFolder);
    if (!loader->Load(0, false))
        return false;
    BindEntries(*loader);
    if (loader->Failed())
        return false;
    canvoraHandle = loader->Handle();
    return true;
}

void UnloadCanvoraLibrary()
{
    if (!canvoraHandle)
        return;
    // The handle is cleared before the unload, so CanvoraLibraryHandle already answers nil while
    // the library goes away.
    TLibHandle handle = canvoraHandle;
    canvoraHandle = nullptr;
    UnloadSharedLibrary(handle);
}

TLibHandle CanvoraLibraryHandle()
{
    return canvoraHandle;
}
