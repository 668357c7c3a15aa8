/*
 * Keeps the process's skin library and the global pointer through which the framework reaches it.
 */
#include "ui/framework/skins/CustomSkinLibrary.h"

TCustomSkinLibrary* SkinLibrary = nullptr;

namespace {

// The library the process keeps between CreateSkinLibrary and
// FreeSkinLibrary.
TOwned<TCustomSkinLibrary> KeptLibrary;

} // namespace

TCustomSkinLibrary::TCustomSkinLibrary()
{
    SkinLibrary = this;
}

TCustomSkinLibrary* CreateSkinLibrary(const TSkinLibraryClass& libraryClass,
                                      const UnicodeString& customSkinPath)
{
    // The old library goes before the new one is constructed, so the two never overlap here.
    FreeSkinLibrary();
    KeptLibrary = libraryClass.Create(customSkinPath);
    SkinLibrary = KeptLibrary.get();
    return SkinLibrary;
}

void FreeSkinLibrary()
{
    SkinLibrary = nullptr;
    FreeAndNil(KeptLibrary);
}
