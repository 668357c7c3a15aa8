/*
 * Finds or builds drawing fonts and supplies the typefaces for them. A request goes from font text
 * to the cache, and on a miss to CreateFont, which expands the face aliases and hands the
 * resulting faces to a new TDrawingFont. Typefaces come from four lists of registered fonts, one
 * for each bold and italic combination and keyed by the UTF-8 family name, or else from the
 * drawing library. The library object owns its fonts, aliases and registered typefaces; a typeface
 * that FindTypeface reports as created belongs to the caller.
 */
#include "ui/gfx/text/FontsLibrary.h"

#include "base/debug/BaseDebug.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

namespace {

constexpr char16_t kPrefix[] = u"SFonts:";

// The typeface search's style record.
constexpr int32_t kWeightRegular = 400;
constexpr int32_t kWeightBold = 700;
constexpr int32_t kWidthNormal = 5;

TOwned<TUnicodeStringList> SortedUnicodeList()
{
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    list->SetSorted(true);
    return list;
}

} // namespace

TFontsLibrary* FontsLibrary = nullptr;

TFontsLibrary::TFontsLibrary() : fonts_(SortedUnicodeList()), aliases_(SortedUnicodeList())
{
    for (auto& list : customFonts_) {
        list = New<TRawByteStringList>();
        list->SetSorted(true);
    }
}

void TFontsLibrary::BeforeDestruction()
{
    // Fonts first: they may use the custom typefaces.
    fonts_->ClearAndFreeObjects();
    aliases_->ClearAndFreeObjects();
    for (auto& list : customFonts_) {
        // The list holds bare pointers, so each typeface is given back to the drawing library
        // before the entries are dropped.
        for (int32_t i = 0; i < list->Count(); ++i)
            CanvoraEntries.CanvoraTypefaceDestroy(static_cast<CanvoraTypeface*>(list->GetPointer(i)));
        list->Clear();
    }
    TObject::BeforeDestruction();
}

TDrawingFont* TFontsLibrary::GetFont(const TRasterFontParams& params)
{
    // The key must be formed just as in CreateFont, or a font that is already cached would be
    // missed.
    if (TDrawingFont* font = FindCachedFont(UnicodeLowerCase(FontSpecToString(params))))
        return font;
    return CreateFont(params);
}

TDrawingFont* TFontsLibrary::GetFontByText(const UnicodeString& text)
{
    // Trying the text as given saves parsing on a hit. "Arial_14ub" misses as "arial_14ub", is
    // parsed, and reaches the font under "arial_14bu"; the first spelling is not stored, so it
    // takes this longer way each time.
    if (TDrawingFont* font = FindCachedFont(UnicodeLowerCase(text)))
        return font;
    return GetFont(ParseFontSpec(text));
}

TDrawingFont* TFontsLibrary::FindCachedFont(const UnicodeString& key) const
{
    return static_cast<TDrawingFont*>(fonts_->FindObject(key));
}

TDrawingFont* TFontsLibrary::CreateFont(const TRasterFontParams& params)
{
    // The hook works on a copy because the key below is made from the untouched params. A key made
    // from changed values would not be found by the next request for the same params.
    TRasterFontParams copy = params;
    if (BeforeCreateFont)
        BeforeCreateFont(copy);
    TUnicodeStringDynArray faces;
    ExpandFaceAliases(copy.Family, faces);
    // Faces aliased to the empty family name are added for every font, after the family's own, so
    // they come last in the list.
    ExpandFaceAliases(UnicodeString(), faces);
    TOwned<TDrawingFont> font = New<TDrawingFont>(this, copy, faces);
    const UnicodeString key = UnicodeLowerCase(FontSpecToString(params));
    int32_t index;
    if (fonts_->Find(key, index))
        // The cache keeps the font it has; the new one is freed rather
        // than left without an owner.
        return static_cast<TDrawingFont*>(fonts_->GetObject(index));
    // The font is released only after the list has taken it, so it is still freed if AddObject
    // raises.
    fonts_->AddObject(key, font.get());
    return font.release();
}

void TFontsLibrary::AddFaceAlias(const UnicodeString& family, const UnicodeString& face)
{
    auto* aliases = static_cast<TFaceAliases*>(aliases_->FindObject(family));
    if (!aliases) {
        TOwned<TFaceAliases> made = New<TFaceAliases>();
        aliases = made.get();
        aliases_->AddObject(family, made.release());
    }
    aliases->Faces.push_back(face);
}

void TFontsLibrary::ExpandFaceAliases(const UnicodeString& family, TUnicodeStringDynArray& faces) const
{
    const auto* aliases = static_cast<TFaceAliases*>(aliases_->FindObject(family));
    if (!aliases)
        return;
    // Faces added as A, then B, come out as B, A. They are appended, so what the caller already
    // has in the array stays in front.
    for (auto it = aliases->Faces.rbegin(); it != aliases->Faces.rend(); ++it)
        faces.push_back(*it);
}

bool TFontsLibrary::AddCustomFont(const UnicodeString& family, const TFontStyle& style, const void* data,
                                  size_t size)
{
    CanvoraTypeface* typeface = nullptr;
    try {
        typeface = CanvoraEntries.CanvoraTypefaceCreateFromMemory(data, size);
    } catch (const std::exception& e) {
        // A raised error is logged and becomes False, so a bad font does not stop the caller; a
        // null typeface gives False without a log entry.
        LogException(GlobalLogger, &e, kPrefix);
        return false;
    }
    if (!typeface)
        return false;
    TRawByteStringList* list = customFonts_[StyleToIndex(style)].get();
    const RawByteString name = StrToUtf8(family);
    // The first registration wins. The new typeface was made before this check and no list holds
    // it, so it has to be destroyed here.
    if (list->Contains(name)) {
        LogError(GlobalLogger, u"Dupe family name for custom font " + family, kPrefix);
        CanvoraEntries.CanvoraTypefaceDestroy(typeface);
        return false;
    }
    list->AddPointer(name, typeface);
    return true;
}

CanvoraTypeface* TFontsLibrary::FindTypeface(const TFontStyle& style, const UnicodeString& family,
                                             bool strict, bool& created)
{
    created = false;
    const RawByteString name = StrToUtf8(family);
    int32_t index;
    TRawByteStringList* list = customFonts_[StyleToIndex(style)].get();
    // A registered typeface stays the library's own: created remains false, and the caller must
    // not destroy it.
    if (list->Find(name, index))
        return static_cast<CanvoraTypeface*>(list->GetPointer(index));
    const CanvoraFontStyle record{style.Bold ? kWeightBold : kWeightRegular, kWidthNormal,
                                  uint8_t(style.Italic ? 1 : 0)};
    CanvoraTypeface* typeface = CanvoraEntries.CanvoraTypefaceCreate(name.c_str(), &record);
    // The names are compared without regard to ASCII case, so asking for "arial" accepts a face
    // named "Arial".
    if (strict && typeface && AsciiUpperCaseRaw(GetTypefaceFamilyName(typeface)) != AsciiUpperCaseRaw(name)) {
        // A system substitute of another family.
        CanvoraEntries.CanvoraTypefaceDestroy(typeface);
        typeface = nullptr;
    }
    // Set only now, since the strict check may have destroyed the typeface and left null.
    created = typeface != nullptr;
    return typeface;
}

void CreateFontsLibrary()
{
    if (!FontsLibrary)
        FontsLibrary = New<TFontsLibrary>().release();
}

void FreeFontsLibrary()
{
    TFontsLibrary* library = FontsLibrary;
    // The global is cleared before the object is freed, so code that runs during the destruction
    // finds nil and not a half-destroyed library.
    FontsLibrary = nullptr;
    if (library)
        Free(library);
}

RawByteString GetTypefaceFamilyName(const CanvoraTypeface* typeface)
{
    if (!typeface)
        return {};
    const char* name = CanvoraEntries.CanvoraTypefaceGetFamilyName(typeface);
    return name ? RawByteString(name) : RawByteString();
}
