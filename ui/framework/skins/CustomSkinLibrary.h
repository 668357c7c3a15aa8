// What the window framework needs of the skin library. The library itself
// lives with the widgets, above the framework, so the framework names it only
// through this base: the application makes the library from a class
// reference, and elements and forms ask it for skins, images, fonts and icons.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>

class TDrawingFont;
class TIconImage;
class TImage;
class TSkin;

// The skin ids are generated with the widgets; the framework passes them on
// as their 32-bit values.
enum TSkinId : int32_t;

// Turns a length in 96-dpi design units into pixels at the form's DPI with
// the rounding mode (0 nearest, 1 truncate, 2 up, 3 down).
using TSkinScaleFunction = int32_t (*)(void* form, double value, int32_t roundMode);

class TCustomSkinLibrary : public TObject
{
    QS_CLASS(TCustomSkinLibrary, TObject)

    // Makes the new object the process-wide SkinLibrary.
    TCustomSkinLibrary();
    TCustomSkinLibrary(const TCustomSkinLibrary&) = delete;
    TCustomSkinLibrary& operator=(const TCustomSkinLibrary&) = delete;

    // The shared skin object of the id, made on first use and kept by the
    // library; elements never free it.
    virtual TSkin* GetSkin(TSkinId id) = 0;
    // The id as decimal text (for exception messages).
    virtual UnicodeString GetSkinIdText(TSkinId id) const = 0;
    // The image the value text describes at the scale the callback gives;
    // owned by the library. Raises when no image can be made.
    virtual TImage* GetTransformedImage(const UnicodeString& text, int32_t kind, int32_t roundMode,
                                        TSkinScaleFunction scale, void* form) = 0;
    // The font of the font text at the form's scale; owned by the fonts library.
    // Raises when none can be made.
    virtual TDrawingFont* GetFont(const UnicodeString& fontText, int32_t roundMode, TSkinScaleFunction scale,
                                  void* form) = 0;
    // The named icon; raises when it is missing.
    virtual TIconImage* GetIcon(const UnicodeString& name) = 0;
};

// A skin-library class: made with the custom skin path (empty: the built-in
// skins).
using TSkinLibraryClass = TClassOf<TCustomSkinLibrary, const UnicodeString&>;

// The one library: set by its constructor. Nil before the first library and
// after FreeSkinLibrary.
extern TCustomSkinLibrary* SkinLibrary;

// Makes a library of the class; the process keeps it until FreeSkinLibrary.
// Answers the new library (also SkinLibrary).
TCustomSkinLibrary* CreateSkinLibrary(const TSkinLibraryClass& libraryClass,
                                      const UnicodeString& customSkinPath);
// Frees the library CreateSkinLibrary made (when there is one) and clears
// SkinLibrary.
void FreeSkinLibrary();
