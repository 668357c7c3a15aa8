/*
 * Builds and serves the shared look of the user interface: skins by id, image transformers by
 * name, fonts and icons by text. Construction registers the standard transformers, installs the
 * hooks elements use for cursors and the clipboard, resets the process-wide colour shifts, then
 * applies the common skin and, if a resource override brings one, a custom skin. Skins and icons
 * are made on first request, cached, and handed out as plain pointers that die in FreeAll.
 * FindFont and FindIcon can answer nullptr where GetFont and GetIcon raise. The application's
 * library adds more transformers and the font list once construction is over.
 */
#include "ui/widgets/skins/SkinLibrary.h"

#include "base/debug/BaseDebug.h"
#include "base/formats/XmlReader.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "resources/ResourceData.h"
#include "ui/framework/elements/ElementDebug.h"
#include "ui/framework/elements/ElementServices.h"
#include "ui/framework/elements/VisualEffects.h"
#include "ui/framework/skins/SkinColorShifts.h"
#include "ui/gfx/images/IconImage.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/FontSpec.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/PopupMenuRows.h"
#include "ui/widgets/skins/SkinTransformFunctions.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/UIFormats.h"

#include <climits>

namespace {

// Counts replacements in one value, not nesting depth: a flat value naming 1001 macros fails just
// as a macro that contains itself does.
constexpr int32_t kMaxMacroReplacements = 1000;
// The longest value macros may expand to, in code units.
constexpr size_t kMaxMacroExpansion = size_t(1) << 20;

UnicodeString ClassPrefix(const TObject* object)
{
    return U(object->ClassName());
}

// Elements take their cursor from a control skin's cursor field.
TCursor ControlSkinCursor(TSkin* skin)
{
    // The cast gives nullptr both for a null skin and for a skin of another class, so either one
    // falls back to crDefault.
    const auto* control = dynamic_cast<const TControlSkin*>(skin);
    return control ? control->Cursor : crDefault;
}

} // namespace

TSkinLibrary* GetSkinLibrary()
{
    return dynamic_cast<TSkinLibrary*>(SkinLibrary);
}

TSkinLibrary::TSkinLibrary(const UnicodeString& resourceSuffix)
{
    // Unknown formats and formats without a first extension keep an empty string, because building
    // a UnicodeString from a null pointer is not allowed.
    for (size_t i = 0; i < ImageFormatExtensions.size(); ++i) {
        const char16_t* ext = ImageDefaultDescriptions[i].Ext1;
        ImageFormatExtensions[i] = i == ifUnknown || ext == nullptr ? UnicodeString() : UnicodeString(ext);
    }
    transformers_ = New<TUnicodeStringList>();
    // The duplicate rule has to be in place before the first registration, so that a name
    // registered twice raises instead of hiding an earlier transformer.
    transformers_->SetSorted(true);
    transformers_->SetDuplicates(dupError);
    RegisterStandardSkinTransformers(this);
    // Copied, changed in one field and written back, so the other element services stay as they
    // were installed.
    TElementServices services = ElementServices();
    services.GetSkinCursor = ControlSkinCursor;
    SetElementServices(services);
    InstallPopupMenuBinding();
    SetEffectSkinBinding(
        TEffectSkinBinding{TSkinClass::Of<TVisualEffectSkin>(), TSkinClass::Of<TBlurControlSkin>()});
    // The debug copy of element facts goes through the widgets' clipboard.
    SetDebugClipboardSetter([](const UnicodeString& text) { ClipboardSetText(text); });
    // Checked here because only the standard transformers are registered so far; a derived class
    // may add its own in AfterConstruction without upsetting the count.
    if (transformers_->Count() != kImageTransformerCount) {
        try {
            LogErrorWithStack(u"Runtime transformer registration mismatch");
        } catch (const Exception&) {
            // Logged with its stack; construction goes on.
        }
    }
    // Defaults come before ApplyCommonSkin, which overwrites just the values the common skin sets.
    // The shifts are process-wide, so without the reset a second library would start with those of
    // the first.
    InactiveImageFactor = 0.75;
    SkinColorShifts() = TSkinColorShifts{};
    ResourceSuffix = resourceSuffix;
    images_ = New<TUnicodeStringList>();
    images_->SetSorted(true);
    transformedImages_ = New<TUnicodeStringList>();
    transformedImages_->SetSorted(true);
    icons_ = New<TUnicodeStringList>();
    icons_->SetSorted(true);
    try {
        ApplyCommonSkin();
        LoadCustomSkin();
    } catch (...) {
        // No destructor runs for a library that fails to construct.
        FreeAll();
        throw;
    }
}

void TSkinLibrary::BeforeDestruction()
{
    // Its skins go: no answer of the colour-scheme accessor may outlive them
    // (a library made later at this address would get them back).
    ForgetUISchemeSkin();
    FreeAll();
    TObject::BeforeDestruction();
}

void TSkinLibrary::FreeAll()
{
    // The array holds raw pointers, so each skin is freed by hand and its slot cleared; slots
    // whose id was never requested are still nullptr.
    for (TSkin*& skin : skins_) {
        Free(skin);
        skin = nullptr;
    }
    FreeStringListAndObjects(images_);
    FreeStringListAndObjects(transformedImages_);
    FreeStringListAndObjects(icons_);
    FreeStringListAndObjects(transformers_);
    customSkin_.reset();
}

TOwned<TResourceData> TSkinLibrary::GetResourceStream(const UnicodeString& name) const
{
    // A suffixed resource replaces the plain one name by name: with suffix "_x", "a.png" is looked
    // up as "a.png_x" first, and the plain name serves whatever has no variant.
    if (!ResourceSuffix.empty())
        if (TOwned<TResourceData> data = LoadResourceData(name + ResourceSuffix))
            return data;
    return LoadResourceData(name);
}

TBGRAColor TSkinLibrary::NormalToActiveColor(TBGRAColor color) const
{
    // The leading :: picks the free function; without it the method would call itself without end.
    // The three methods below and GetSkinIdText do the same.
    return ::NormalToActiveColor(color);
}
TBGRAColor TSkinLibrary::NormalToActiveDarkColor(TBGRAColor color) const
{
    return ::NormalToActiveDarkColor(color);
}
TBGRAColor TSkinLibrary::NormalToPressedColor(TBGRAColor color) const
{
    return ::NormalToPressedColor(color);
}
TBGRAColor TSkinLibrary::NormalToPressedDarkColor(TBGRAColor color) const
{
    return ::NormalToPressedDarkColor(color);
}

int32_t TSkinLibrary::ActiveColorShift() const
{
    return SkinColorShifts().ActiveColorShift;
}
int32_t TSkinLibrary::ActiveDarkColorShift() const
{
    return SkinColorShifts().ActiveDarkColorShift;
}
int32_t TSkinLibrary::PressedColorShift() const
{
    return SkinColorShifts().PressedColorShift;
}
int32_t TSkinLibrary::PressedDarkColorShift() const
{
    return SkinColorShifts().PressedDarkColorShift;
}

void TSkinLibrary::RegisterTransformer(const UnicodeString& name, TTransformerParamsKind kind,
                                       TTransformFunction function, TSkinLibrary* owner)
{
    auto item = New<TImageTransformerItem>();
    item->Name = UnicodeUpperCase(name);
    item->ParamsKind = kind;
    item->Transform = function;
    item->Owner = owner;
    // The item is released only after the list has taken it. If AddObject raises on a duplicate
    // name, the local owner still frees the item.
    transformers_->AddObject(item->Name, item.get());
    item.release();
}

void TSkinLibrary::RegisterStandardTransformer(TImageTransformer row, TTransformFunction function,
                                               TSkinLibrary* owner)
{
    const TTransformerDescription& d = ImageTransformerDescriptions[static_cast<size_t>(row)];
    RegisterTransformer(UnicodeString(d.Name), d.ParamsKind, function, owner);
}

TSkinLibrary::TImageTransformerItem* TSkinLibrary::FindTransformer(const UnicodeString& upperName) const
{
    return static_cast<TImageTransformerItem*>(transformers_->FindObject(upperName));
}

// Skins by id.

TSkin* TSkinLibrary::GetSkin(TSkinId id)
{
    // Slot 0 belongs to siNull and never holds a skin; callers with an optional id go through
    // ResolveSkinId first.
    if (id < 1 || id >= kSkinIdCount)
        throw Exception(u"Skin id out of range: " + IntToStr(id));
    TSkin*& entry = skins_[static_cast<size_t>(id)];
    // The slot is filled only once Create has returned, so a creation that raises leaves it empty
    // and the next call tries again. The library keeps ownership of the result.
    if (entry == nullptr)
        entry = SkinClasses()[static_cast<size_t>(id)].Create(true).release();
    return entry;
}

TSkinId TSkinLibrary::ResolveSkinId(TSkinId id, const TSkinClass& skinClass) const
{
    if (id != siNull)
        return id;
    return FindDefaultSkinId(skinClass.ClassName());
}

UnicodeString TSkinLibrary::GetSkinIdText(TSkinId id) const
{
    return ::GetSkinIdText(id);
}

// Copies the common skin's settings over the defaults. A negative inactive percent, a shift of
// INT_MAX and a font scale of 0 or less each mean "not set" and leave the current value alone.
void TSkinLibrary::ApplyCommonSkin()
{
    TSkin* skin = GetSkin(siCommon);
    auto* common = dynamic_cast<TCommonSkin*>(skin);
    if (common == nullptr)
        throw Exception(u"Invalid class typecast");
    // Zero counts as set and gives a factor of 0. Dividing by 100.0 keeps the fraction: 60 becomes
    // 0.6, where integer division would give 0.
    if (common->InactiveImagePercent >= 0)
        InactiveImageFactor = common->InactiveImagePercent / 100.0;
    if (common->ActiveDarkColorShift != INT_MAX)
        SkinColorShifts().ActiveDarkColorShift = common->ActiveDarkColorShift;
    if (common->PressedDarkColorShift != INT_MAX)
        SkinColorShifts().PressedDarkColorShift = common->PressedDarkColorShift;
    if (common->FontScalePercent > 0 && FontsLibrary != nullptr)
        FontsLibrary->SetSizePercent(common->FontScalePercent);
}

// Custom skin (only ever brought by a resource override).

namespace {

// A missing attribute and an empty one look the same to the caller.
UnicodeString AttrValue(const TNOMNode* node, std::u16string_view name)
{
    const TNOMAttr* attr = node->FindAttr(name);
    return attr ? attr->Value : UnicodeString();
}

// Replaces {name} with the macro's text, from left to right. Inserted text is searched as well, so
// macros can refer to others: with A = "x{A}", "{A}" becomes "x{A}", then "xx{A}", and the 1001st
// replacement raises.
UnicodeString ExpandValue(const UnicodeString& original, const TNOMNode* macros)
{
    UnicodeString s = original;
    size_t p = 0; // 0-based start of the next "{" search
    int32_t replacements = 0;
    // The value as the error texts show it, made only for an error.
    const auto shown = [&] { return s == original ? original : original + u" / " + s; };
    for (;;) {
        const size_t open = s.find(u'{', p);
        if (open == UnicodeString::npos)
            break;
        p = open + 1;
        const size_t close = s.find(u'}', p);
        // A brace that is never closed is ordinary text: "a{b" comes back unchanged and needs no
        // macros section.
        if (close == UnicodeString::npos)
            break;
        const UnicodeString name = s.substr(p, close - p);
        if (macros == nullptr)
            throw Exception(u"Macro name not found (there is no macros section), macro=" + name +
                            u"; value=" + shown());
        const TNOMAttr* macro = macros->FindAttr(name);
        if (macro == nullptr)
            throw Exception(u"Macro name not found, macro=" + name + u"; value=" + shown());
        if (++replacements > kMaxMacroReplacements)
            throw Exception(u"Macro recursion too deep, macro=" + name + u"; value=" + shown());
        // Measured before the replacement so the oversized string is never built. The count limit
        // alone is not enough: 1000 replacements of 10,000 units each would make about ten
        // million. The message shows just the original, as the expanded text may be huge.
        if (s.size() - (close + 1 - open) + macro->Value.size() > kMaxMacroExpansion)
            throw Exception(u"Macro expansion too long, macro=" + name + u"; value=" + original);
        s.replace(open, close + 1 - open, macro->Value);
    }
    return s;
}

} // namespace

void ExpandSkinMacros(TNOMNode* root)
{
    const TNOMNode* macros = root->FindChild(u"Macro");
    // Reaches the attributes of the root's direct children, not deeper nodes. The Macro node is
    // one of those children, so its own values are expanded in place too.
    for (TNOMNode* child : root->Children)
        for (TNOMAttr* attr : child->Attributes)
            attr->Value = ExpandValue(attr->Value, macros);
}

void TSkinLibrary::LoadCustomSkin()
{
    TOwned<TResourceData> stream = FindResourceOverride(u"Skin.xml");
    if (!stream)
        return;
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
    if (!root)
        throw Exception(u"Unable to parse custom skin: " + error);
    // Stored before the expansion; if a macro raises, the constructor's handler drops the tree
    // through FreeAll.
    customSkin_ = std::move(root);
    ExpandSkinMacros(customSkin_.get());
    // Read after the expansion, so Name and Face may themselves use macros.
    for (const TNOMNode* alias : customSkin_->GetChildren(u"FontAlias"))
        if (FontsLibrary != nullptr)
            FontsLibrary->AddFaceAlias(AttrValue(alias, u"Name"), AttrValue(alias, u"Face"));
    LogMessage(GlobalLogger, u"use custom skin, skin.xml size=" + Int64ToStr(stream->GetSize()));
}

void TSkinLibrary::LoadFontList()
{
    TOwned<TResourceData> stream = GetResourceStream(u"fonts.xml");
    if (!stream)
        return;
    UnicodeString error;
    TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), error);
    // Unlike a broken custom skin, which makes construction fail, a broken font list is logged and
    // the library carries on without it.
    if (!root) {
        LogError(GlobalLogger, u"Unable to parse: " + error, ClassPrefix(this));
        return;
    }
    if (FontsLibrary == nullptr)
        return;
    for (const TNOMNode* node : root->Children) {
        if (node->Name == u"Alias") {
            FontsLibrary->AddFaceAlias(AttrValue(node, u"Face"), AttrValue(node, u"AltFace"));
        } else if (node->Name == u"Custom") {
            TFontStyle style;
            const TNOMAttr* bold = node->FindAttr(u"Bold");
            const TNOMAttr* italic = node->FindAttr(u"Italic");
            // A missing attribute means off, and any non-zero number means on.
            style.Bold = bold != nullptr && bold->AsInteger() != 0;
            style.Italic = italic != nullptr && italic->AsInteger() != 0;
            const UnicodeString source = AttrValue(node, u"Source");
            // Goes through GetResourceStream, so a suffixed font file takes precedence. An absent
            // file is skipped silently, while a font that is refused is logged; the remaining
            // entries are still read.
            TOwned<TResourceData> font = GetResourceStream(source);
            if (!font)
                continue;
            if (!FontsLibrary->AddCustomFont(AttrValue(node, u"Face"), style, font->Memory(),
                                             static_cast<size_t>(font->GetSize())))
                LogError(GlobalLogger, u"Unable to add custom font " + source, ClassPrefix(this));
        }
    }
}

// Runs after the constructor, which has already created the registry and set the suffix that
// LoadFontList relies on. FontsLibrary must exist by now, or the list is parsed and then ignored.
void TMainApplicationSkinLibrary::AfterConstruction()
{
    TSkinLibrary::AfterConstruction();
    RegisterWhiteTransformers(this);
    LoadFontList();
}

// Fonts and icons.

TDrawingFont* TSkinLibrary::FindFont(const UnicodeString& fontText, int32_t roundMode,
                                     TSkinScaleFunction scale, void* form)
{
    if (FontsLibrary == nullptr)
        return nullptr;
    TRasterFontParams params = ParseFontSpec(fontText);
    // The size is scaled before the lookup, so a size of 12 that the form scales to 18 is
    // requested as an 18 font. The scaled size must fit in 16 bits.
    params.Size = static_cast<uint16_t>(scale(form, params.Size, roundMode));
    return FontsLibrary->GetFont(params);
}

TDrawingFont* TSkinLibrary::GetFont(const UnicodeString& fontText, int32_t roundMode,
                                    TSkinScaleFunction scale, void* form)
{
    TDrawingFont* font = FindFont(fontText, roundMode, scale, form);
    if (font == nullptr)
        throw Exception(ClassPrefix(this) + u" unable to find font " + fontText);
    return font;
}

// Failures are not cached: a name that could not be loaded is tried again on the next call.
// Standard exceptions are logged and answered with nullptr.
TIconImage* TSkinLibrary::FindIcon(const UnicodeString& name)
{
    try {
        if (name.empty())
            return nullptr;
        // The cache ignores ASCII case, so "Open.png" and "OPEN.PNG" share one icon. The resource
        // is looked up under the name as first given, not under the key.
        const UnicodeString key = AsciiUpperCase(name);
        if (auto* icon = static_cast<TIconImage*>(icons_->FindObject(key)))
            return icon;
        const TImageFormat format = GetImageFormatOfFile(name);
        if (format == ifUnknown)
            return nullptr;
        TOwned<TResourceData> stream = GetResourceStream(name);
        if (!stream)
            return nullptr;
        auto icon = New<TIconImage>();
        if (!icon->LoadFromStream(format, stream.get()))
            return nullptr;
        // The cache takes the icon before the local owner lets go, so a failing insert does not
        // leak it. Callers must not free the returned pointer.
        icons_->AddObject(key, icon.get());
        return icon.release();
    } catch (const std::exception& e) {
        LogException(GlobalLogger, &e, u"SSkins:");
        return nullptr;
    }
}

TIconImage* TSkinLibrary::GetIcon(const UnicodeString& name)
{
    TIconImage* icon = FindIcon(name);
    // The exception carries only the name; when loading failed with an exception, its cause is in
    // the log entry FindIcon wrote.
    if (icon == nullptr)
        throw Exception(ClassPrefix(this) + u" unable to find icon " + name);
    return icon;
}
