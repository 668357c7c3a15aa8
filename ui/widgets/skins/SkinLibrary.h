// The skin library: the one process-wide object from which every element
// gets its look. It hands out the shared skin object of each skin id, owns
// the image transformer registry, reads the embedded font list (and a custom
// skin, when a resource override brings one), and turns the image, font and
// icon texts of skin values into drawable objects at a form's scale.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/RootObject.h"
#include "base/formats/NodeModel.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/framework/skins/SkinTransformers.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/skins/SkinIds.h"

#include <array>
#include <cstdint>

class TDrawingFont;
class TIconImage;
class TResourceData;

// Scale kinds of an image request: 0 to 3 scale the image to the form (and
// pick the resampling of resized rasters), iskNone uses the image at its own
// size, iskMetafile keeps an SVG image as a vector image.
enum TImageScaleKind : int32_t {
    iskDefault = 0,
    iskNone = 4,
    iskMetafile = 5,
};

struct TSkinImageScale
{
    int32_t Kind = 0;
    int32_t RoundMode = 0;
    TSkinScaleFunction Scale = nullptr;
    void* Form = nullptr;

    // value unchanged for iskNone, else scaled.
    int32_t Apply(int32_t value) const;
    // 100 for iskNone, else the scale of 100.
    int32_t Percent() const;
};

class TSkinLibrary : public TCustomSkinLibrary
{
    QS_CLASS(TSkinLibrary, TCustomSkinLibrary)

    // (owner, source, whole value text, parameters) -> new image.
    using TTransformFunction = TOwned<TImage> (*)(TSkinLibrary* owner, TImage* source,
                                                  const UnicodeString& text,
                                                  const TTransformerParams& params);

    class TImageTransformerItem : public TObject
    {
        QS_CLASS(TImageTransformerItem, TObject)
    public:
        UnicodeString Name;
        TTransformerParamsKind ParamsKind = tpkNone;
        TTransformFunction Transform = nullptr;
        TSkinLibrary* Owner = nullptr;
    };

    // Raises when the custom skin cannot be read (a missing macro, text that
    // does not parse).
    explicit TSkinLibrary(const UnicodeString& resourceSuffix);
    void BeforeDestruction() override;
    TSkinLibrary(const TSkinLibrary&) = delete;
    TSkinLibrary& operator=(const TSkinLibrary&) = delete;

    // The resource name + suffix first (when there is a suffix), then the
    // name. The caller owns the stream.
    TOwned<TResourceData> GetResourceStream(const UnicodeString& name) const;

    TBGRAColor NormalToActiveColor(TBGRAColor color) const;
    TBGRAColor NormalToActiveDarkColor(TBGRAColor color) const;
    TBGRAColor NormalToPressedColor(TBGRAColor color) const;
    TBGRAColor NormalToPressedDarkColor(TBGRAColor color) const;

    // The name is stored upper-cased; a second registration raises.
    void RegisterTransformer(const UnicodeString& name, TTransformerParamsKind kind,
                             TTransformFunction function, TSkinLibrary* owner);
    void RegisterStandardTransformer(TImageTransformer row, TTransformFunction function, TSkinLibrary* owner);
    // By upper-cased name; nil when absent.
    TImageTransformerItem* FindTransformer(const UnicodeString& upperName) const;
    const TUnicodeStringList* Transformers() const { return transformers_.get(); }

    // Images. The caller never frees them: the library caches them.
    TImage* GetTransformedImage(const UnicodeString& text, int32_t kind, int32_t roundMode,
                                TSkinScaleFunction scale, void* form) override;
    TImage* FindTransformedImage(const UnicodeString& text, const TSkinImageScale& scale);
    TImage* FindImage(const UnicodeString& text, const TSkinImageScale& scale);

    // Fonts belong to the fonts library.
    TDrawingFont* GetFont(const UnicodeString& fontText, int32_t roundMode, TSkinScaleFunction scale,
                          void* form) override;
    TDrawingFont* FindFont(const UnicodeString& fontText, int32_t roundMode, TSkinScaleFunction scale,
                           void* form);

    TIconImage* GetIcon(const UnicodeString& name) override;
    TIconImage* FindIcon(const UnicodeString& name);

    // The shared skin object of an id from 1 to 248, made on first use;
    // other ids raise.
    TSkin* GetSkin(TSkinId id) override;
    // id itself unless 0; for 0 the first named skin of the class's kind.
    TSkinId ResolveSkinId(TSkinId id, const TSkinClass& skinClass) const;
    UnicodeString GetSkinIdText(TSkinId id) const override;

    UnicodeString ResourceSuffix;
    std::array<UnicodeString, 10> ImageFormatExtensions;
    double InactiveImageFactor = 0.75;
    // The four brightness shifts live in the process's one shift record
    // (SkinColorShifts) that the generated skins read.
    int32_t ActiveColorShift() const;
    int32_t ActiveDarkColorShift() const;
    int32_t PressedColorShift() const;
    int32_t PressedDarkColorShift() const;
    const TNOMNode* CustomSkin() const { return customSkin_.get(); }

protected:
    // Reads the font list resource "fonts.xml" (a missing one does nothing).
    void LoadFontList();

private:
    // Frees the skins, the caches, the registry and the custom skin.
    void FreeAll();
    void ApplyCommonSkin();
    void LoadCustomSkin();
    TImage* CreateImageFromSpec(const UnicodeString& text, const TSkinImageScale& scale);
    void ProcessSubResources(TImage* image, const TUnicodeStringDynArray& parts,
                             const TSkinImageScale& scale);
    TOwned<TImage> LoadRasterImage(const UnicodeString& text, int32_t percent, TImageFormat format,
                                   const TSkinImageScale& scale);
    TOwned<TImage> LoadAltRasterImage(const UnicodeString& name, const UnicodeString& text);
    TOwned<TImage> LoadSvgImage(const UnicodeString& text, const TSkinImageScale& scale);
    TOwned<TImage> LoadLottieImage(const UnicodeString& text, const TSkinImageScale& scale);

    std::array<TSkin*, kSkinIdCount> skins_{};
    TOwned<TUnicodeStringList> transformedImages_;
    TOwned<TUnicodeStringList> images_;
    TOwned<TUnicodeStringList> icons_;
    TOwned<TUnicodeStringList> transformers_;
    TOwned<TNOMNode> customSkin_;
};

// The launcher's library: adds the white-image transitions and reads the
// font list after construction.
class TMainApplicationSkinLibrary : public TSkinLibrary
{
    QS_CLASS(TMainApplicationSkinLibrary, TSkinLibrary)

    using TSkinLibrary::TSkinLibrary;
    void AfterConstruction() override;
};

// The process-wide library (SkinLibrary) as the widgets' class; nil when
// there is none or it is not one.
TSkinLibrary* GetSkinLibrary();

// Expands the macros of a custom skin tree in place (the root's first
// "Macro" child holds them). Raises on a missing macro and after 1,000
// replacements in one value.
void ExpandSkinMacros(TNOMNode* root);

// The cache key of a text at a scale: the text with a to z upper-cased, then
// two code units holding percent (low 16 bits), kind and rounding mode.
UnicodeString SkinImageKey(std::u16string_view text, const TSkinImageScale& scale);
