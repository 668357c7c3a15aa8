// The process's fonts: one TFontsLibrary (FontsLibrary) parses font texts,
// finds typefaces (the program's embedded fonts first, then the system's
// through face aliases), builds each font once and caches it by the
// lower-cased font text. Fonts live as long as the library, so callers keep
// plain references. Main thread only.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/RootObject.h"
#include "interfaces/canvora/CanvoraTypes.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontSpec.h"

#include <cstddef>

// The faces aliased to one family name, in the order they were added.
class TFaceAliases : public TObject
{
    QS_CLASS(TFaceAliases, TObject)

    TUnicodeStringDynArray Faces;
};

class TFontsLibrary : public TObject
{
    QS_CLASS(TFontsLibrary, TObject)

    // Called with a copy of the parameters just before a font is built; it
    // may change them (the cache key stays the text asked for).
    using TBeforeCreateFont = void (*)(TRasterFontParams& params);

    TFontsLibrary();
    void BeforeDestruction() override;

    // The cached font of the font text, made when missing.
    TDrawingFont* GetFont(const TRasterFontParams& params);
    // The font cached under the lower-cased text; otherwise GetFont of the
    // parsed text, so a non-canonical text reaches the font cached under
    // its canonical font text.
    TDrawingFont* GetFontByText(const UnicodeString& text);
    TDrawingFont* FindCachedFont(const UnicodeString& key) const;
    // Builds a font and caches it under the lower-cased font text of params
    // (an equal key already present keeps its font).
    TDrawingFont* CreateFont(const TRasterFontParams& params);
    void AddFaceAlias(const UnicodeString& family, const UnicodeString& face);
    // The aliases of the family, last added first.
    void ExpandFaceAliases(const UnicodeString& family, TUnicodeStringDynArray& faces) const;
    // Registers font data that stays valid for the process under the family
    // and style; False when the library refuses the data or the family and
    // style are already registered.
    bool AddCustomFont(const UnicodeString& family, const TFontStyle& style, const void* data, size_t size);
    // A custom typeface, else the system's match; with strict, a system
    // face of another family is refused. created: the answer is the
    // caller's to destroy.
    CanvoraTypeface* FindTypeface(const TFontStyle& style, const UnicodeString& family, bool strict,
                                  bool& created);

    int32_t SizePercent() const { return sizePercent_; }
    void SetSizePercent(int32_t value) { sizePercent_ = value; }
    TBeforeCreateFont BeforeCreateFont = nullptr;

    const TUnicodeStringList* Fonts() const { return fonts_.get(); }

private:
    TOwned<TUnicodeStringList> fonts_;
    TOwned<TUnicodeStringList> aliases_;
    TOwned<TRawByteStringList> customFonts_[4];
    int32_t sizePercent_ = 0;
};

// The global library; nil before CreateFontsLibrary and after
// FreeFontsLibrary.
extern TFontsLibrary* FontsLibrary;
// Made once, right after the drawing library is bound.
void CreateFontsLibrary();
void FreeFontsLibrary();

// The typeface's family name; empty for nil.
RawByteString GetTypefaceFamilyName(const CanvoraTypeface* typeface);
