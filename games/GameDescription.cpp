// TBaseGame: loading a description item and the values derived from it
// (pictures, play-button caption, launch date, hidden state, disk space).
#include "base/debug/BaseDebug.h"
#include "base/text/Format.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateUtil.h"
#include "base/time/ProcessClock.h"
#include "games/BaseGamesUtil.h"
#include "games/BigGameScheme.h"
#include "games/GameAttributeTables.h"
#include "games/GameBuiltinValues.h"
#include "net/cache/HttpFileCache.h"
#include "texts/I18N.h"
#include "ui/gfx/images/ImageFileDecoder.h"
#include "ui/widgets/text/UIFormats.h"

#include <algorithm>
#include <cmath>

namespace {

// The login kinds a game keeps: 0, 2, 6 and 10; the others of 0..10 fold
// into 6 or 0, anything outside into 0.
int32_t NormalizeLoginKind(int32_t kind)
{
    // Applied to the item's AcceptLogin and to the client description's, so both sources end in
    // the same four values: 3 becomes 6, 8 becomes 0.
    switch (kind) {
    case 0:
    case 2:
    case 6:
    case 10:
        return kind;
    case 1:
    case 3:
    case 4:
    case 5:
    case 9:
        return 6;
    default: // 7, 8 and everything outside 0..10
        return 0;
    }
}

// Splitting "a::b:" at ":" gives "a" and "b". Callers may therefore join texts that can be empty
// without checking them first.
TUnicodeStringDynArray NonEmptyParts(std::u16string_view text, std::u16string_view delimiter)
{
    TUnicodeStringDynArray parts = SplitString(text, delimiter);
    std::erase_if(parts, [](const UnicodeString& part) { return part.empty(); });
    return parts;
}

// Removes later copies of a name (any case); the last entry takes a removed
// entry's place.
void RemoveDuplicateNames(TUnicodeStringDynArray& names)
{
    // After a removal j stays where it is, because the entry moved in from the end has not been
    // compared yet. {"a.exe", "A.EXE", "b.exe", "c.exe"} becomes {"a.exe", "c.exe", "b.exe"}: the
    // first spelling survives, but the order of the rest may change.
    for (size_t i = 0; i < names.size(); ++i) {
        size_t j = i + 1;
        while (j < names.size()) {
            if (UnicodeSameText(names[i], names[j])) {
                names[j] = names.back();
                names.pop_back();
            } else {
                ++j;
            }
        }
    }
}

// Lines of a "Misc" text (CR counts as LF) with a "=": the trimmed name
// before the first "=", the value after it as it stands.
TKeyValuePairDynArray ParseMiscPairs(const UnicodeString& misc)
{
    // A CR LF pair becomes two LFs; the empty line between them has no "=" and drops out. The line
    // " Mode = a=1" gives the name "Mode" and the value " a=1", with its leading blank and its
    // second "=" kept.
    TKeyValuePairDynArray pairs;
    for (const UnicodeString& line : SplitString(StrReplaceAll(misc, u"\r", u"\n", false), u"\n")) {
        const size_t eq = line.find(u'=');
        if (eq != UnicodeString::npos)
            pairs.push_back({Trim(std::u16string_view(line).substr(0, eq)), line.substr(eq + 1)});
    }
    return pairs;
}

// The smallest and largest allowance EstimateDiskSpace adds.
constexpr int64_t kMinDiskAllowance = 512000;
constexpr int64_t kMaxDiskAllowance = 524288000;
// The allowance is 2 % of the size: size / 50.
constexpr double kDiskAllowanceDivisor = 50.0;

} // namespace

// The steps of one LoadFromDescription: the item, the game and the language
// of the load.
class TBaseGameLoader
{
public:
    // Holds references, so the game and the item must outlive the loader. The language is read
    // once here, so a change of the current language during the load cannot mix two languages in
    // one game.
    TBaseGameLoader(TBaseGame& game, TXML_ComplexType_BigGame& item)
        : g_(game), item_(item), language_(CurrentI18NLanguage)
    {
    }

    void Run()
    {
        // The order matters: LoadClientDesc falls back on the login kind that LoadKinds stores,
        // and LoadComponent tests the game type and may clear the URL base, both set by LoadKinds.
        // LoadComponent also asks about installed names, so it runs after LoadInstalledNames.
        LoadTexts();
        LoadKinds();
        LoadInstalledNames();
        LoadPictures();
        LoadClientDesc();
        LoadGenres();
        LoadLists();
        LoadComponent();
    }

private:
    UnicodeString Localized(TLocalizedGameAttr attr) { return ReadLocalizedAttr(&item_, attr, language_); }

    void LoadTexts()
    {
        g_.title_ = Localized(lgaTitle);
        g_.description_ = Localized(lgaDescription);
        g_.homeUrl_ = item_.HomeUrl();
        g_.newsUrl_ = item_.NewsUrl();
        g_.extPreinstall_ = item_.ExtPreinstall();
        g_.tsId_ = item_.TSId();
        g_.demo_ = StrToGameId(item_.Demo());
        // DevDemo steps in when the item names no usable demo, and then just in the development
        // environment; a demo with a nonzero Id wins there too.
        if (g_.demo_.Id == 0 && g_.IsDevEnvironment())
            g_.demo_ = StrToGameId(item_.DevDemo());
        g_.dateLaunch_ = item_.DateLaunch();
        g_.dateLaunchWishlist_ = item_.DateLaunchWishlist();
        g_.dateReleaseGlobal_ = item_.DateReleaseGlobal();
        g_.parent_ = StrToGameId(item_.Parent());
        g_.cbtRegistrationUrl_ = item_.CbtRegistrationUrl();
        g_.gamePageFlag_ = false;
        g_.gamePageUrl_ = item_.GamePageUrl();
        g_.supportUrl_ = item_.SupportUrl();
        g_.userProfilePath_ = item_.UserProfilePath();
    }

    void LoadKinds()
    {
        g_.hasBundles_ = item_.HasBundles();
        g_.marketPlatformText_ = item_.MarketPlatform();
        // IndexOfName answers -1 for an unlisted platform and max turns that into 0, "unknown".
        // The text as described stays available in marketPlatformText_.
        g_.marketPlatform_ = static_cast<TMarketPlatform>(
            std::max(0, IndexOfName(MarketPlatformNames(), g_.marketPlatformText_)));
        g_.isOrvelPlay_ = item_.IsOrvelPlay();
        g_.isAlpha_ = item_.IsAlpha();
        g_.isEarlyAccess_ = item_.IsEarlyAccess();
        g_.isLaboratory_ = item_.IsLaboratory();
        g_.offlineMode_ = item_.OfflineMode();
        g_.qwStorage_ = item_.QWStorage();
        g_.registerWebFormUrl_ = item_.RegisterWebFormUrl();
        g_.registrationKind_ = item_.RegistrationKind();
        g_.isCloud_ = item_.IsCloud() > 0;
        g_.onlyInCloudAvailable_ = item_.OnlyInCloudAvailable() > 0;
        g_.steamRegions_ = item_.SteamRegions();
        g_.droskUrlBase_ = item_.DroskUrlBase();
        g_.serverFlags_ = static_cast<uint32_t>(item_.ServerFlags());
        g_.distribTimestamp_ = item_.DistribTimestamp();
        // Kept apart from loginKind_, which LoadClientDesc sets: this is the value to use when the
        // client description gives none.
        g_.describedLoginKind_ = NormalizeLoginKind(item_.AcceptLogin());
        g_.pindleMigration_ = item_.PindleMigration();
        g_.passwordMigration_ = item_.PasswordMigration();
        g_.publicPass_ = item_.PublicPass();
        g_.baseShowcases_ = NameBits(BaseShowcaseNames(), item_.BaseShowcases());
        g_.gameType_ = std::max(0, IndexOfName(GameTypeNames(), item_.GameType()));
        g_.relationshipKinds_ = NameBits(RelationshipKindNames(), item_.RelationshipKind());
    }

    // The bits of the ","-separated parts found exactly in the table.
    static uint32_t NameBits(std::span<const std::u16string_view> table, const UnicodeString& text)
    {
        // "dlc_item,demo" sets bits 0 and 7, so the result is 1 + 128 = 129. Parts are not
        // trimmed: with a blank after the comma " demo" matches nothing and the result is 1. The
        // shift limits a table to 32 names.
        uint32_t bits = 0;
        if (text.empty())
            return bits;
        for (const UnicodeString& part : SplitString(text, u",")) {
            const int32_t index = IndexOfName(table, part);
            if (index >= 0)
                bits |= 1u << index;
        }
        return bits;
    }

    void LoadInstalledNames()
    {
        g_.installedName_ = item_.InstalledName();
        if (g_.installedName_ == kLegacyInstalledName && g_.GetEditionIndex() == kLegacyInstalledNameEdition)
            g_.installedName_ = kLegacyInstalledTitle;
        // Cleared before the early return below, so a reload with an item that lists no file names
        // does not keep those of the previous load.
        g_.installedFileNames_.clear();
        g_.installedFilePatterns_.clear();
        const UnicodeString listed = item_.InstalledFileNames();
        if (listed.empty())
            return;
        // The two program files join the list just when the item lists names of its own. With
        // Exe32 "a.exe", an empty Exe64 and the list "A.exe:~b" the joined text is
        // "a.exe::A.exe:~b"; the empty part and the second spelling drop out, leaving the file
        // "a.exe" and the pattern "b".
        TUnicodeStringDynArray names =
            NonEmptyParts(item_.Exe32() + u":" + item_.Exe64() + u":" + listed, u":");
        RemoveDuplicateNames(names);
        for (const UnicodeString& name : names) {
            // Reading name[0] relies on NonEmptyParts having removed the empty names. The "~" is
            // still there when duplicates are compared, so "~x" and "x" both stay, one as a
            // pattern and one as a file name.
            if (name[0] == u'~')
                g_.installedFilePatterns_.push_back(name.substr(1));
            else
                g_.installedFileNames_.push_back(name);
        }
    }

    void LoadPictures()
    {
        // In the order the description lists them.
        static constexpr std::pair<TGamePictureKind, TLocalizedGameAttr> kPictures[] = {
            {gpkIcon, lgaIconUrl},
            {gpkLogo, lgaLogoUrl},
            {gpkWaitPlay, lgaWaitPlayUrl},
            {gpkWaitPlay2, lgaWaitPlayUrl2},
            {gpkDesktopIcon, lgaDesktopIconUrl},
            {gpkMarketPlatformLogo, lgaMarketPlatformLogo},
            {gpkPanel, lgaPanelUrl},
            {gpkLogoSolvane, lgaLogoSolvaneUrl},
            {gpkPictureVertical, lgaPictureVerticalUrl},
            {gpkPictureHorizontal, lgaPictureHorizontalUrl},
        };
        for (const auto& [kind, attr] : kPictures) {
            TGameImageDesc& picture = g_.pictures_[static_cast<size_t>(kind)];
            // Drops the old address and the cached entry together; otherwise GetPictureImage could
            // go on returning the picture of the previous description or language.
            picture = TGameImageDesc();
            const UnicodeString url = Localized(attr);
            if (url.empty())
                continue;
            // The address is stored in the form the cache returns, and GetPictureImage later asks
            // for exactly that text. Without a cache it stays empty and the picture counts as
            // absent.
            if (TStrictImageFileCache* cache = g_.GetImageCache())
                picture.Url = cache->AddAllowedUrl(url);
        }
    }

    void LoadClientDesc()
    {
        TDroskClientDesc* desc = g_.clientDesc_.get();
        int32_t described = 0;
        // Read before SetPairs below replaces the pairs, so it is the description held on entry
        // that decides. A missing or non-numeric AcceptLogin falls back on the item's value.
        g_.loginKind_ = TryStrToInt(desc->GetValue(u"AcceptLogin"), described) ? NormalizeLoginKind(described)
                                                                               : g_.describedLoginKind_;
        // In the development environment a loaded client description that is to be kept stays
        // untouched by the item; loginKind_ has already been refreshed above.
        if (g_.IsDevEnvironment() && g_.KeepsClientDesc() && desc->IsLoaded())
            return;
        const UnicodeString misc = item_.Misc();
        // A "Misc" text replaces the earlier pairs as a whole and marks the description loaded.
        // Without one the present pairs and their loaded state carry over, and just the keys below
        // are renewed.
        TKeyValuePairDynArray pairs = misc.empty() ? desc->GetPairs() : ParseMiscPairs(misc);
        const bool loaded = misc.empty() ? desc->IsLoaded() : true;
        // Set after "Misc" was parsed, so the item's own program files, parameters and game key
        // are applied over pairs of the same name in that text.
        SetKeyValue(pairs, u"ExeFileName", item_.Exe32());
        SetKeyValue(pairs, u"ExeFileName64bit", item_.Exe64());
        SetKeyValue(pairs, u"ExeParams", item_.Params32());
        SetKeyValue(pairs, u"ExeParams64bit", item_.Params64());
        SetKeyValue(pairs, u"GAMEID", GameIdToStr(g_.key_));
        desc->SetPairs(pairs, loaded);
    }

    void LoadGenres()
    {
        g_.genres_.reset();
        const UnicodeString text = item_.Genre();
        if (text.empty())
            return;
        // Lower-cased because the genre lookup takes the name as given. Parts are not trimmed, and
        // an unlisted one is logged and skipped without losing the other genres. The genre table
        // must be built by now, or GetGenreIndex raises.
        for (const UnicodeString& part : SplitString(UnicodeLowerCase(text), u",")) {
            int32_t genre = 0;
            if (GetGenreIndex(part, genre))
                g_.genres_.set(static_cast<size_t>(genre));
            else
                LogDebug(GlobalLogger.load(),
                         u"Genre id not found, " + part + u" game=" + GameIdToStr(g_.key_),
                         u"SetGenreFromString failed");
        }
    }

    void LoadLists()
    {
        // Mirror policies run 0..2.
        constexpr int32_t kMaxMirrorPolicy = 2;
        g_.mirrorPolicy_ = item_.MirrorsPolicy();
        if (g_.mirrorPolicy_ > kMaxMirrorPolicy)
            g_.mirrorPolicy_ = 0;
        g_.mirrorUrls_ = NonEmptyParts(item_.MirrorsUrls(), u" ");
        g_.labels_ = NonEmptyParts(item_.Labels(), u",");
        // Every label that starts with "key" is the one label "key".
        for (UnicodeString& label : g_.labels_)
            if (StrStartsWith(u"key", label, true))
                label = u"key";
    }

    void LoadComponent()
    {
        g_.componentParent_ = StrToGameId(item_.ComponentParent());
        // The built-in pair overrides whatever parent the item names for this one game.
        if (g_.key_ == kBuiltinComponentGame)
            g_.componentParent_ = kBuiltinBaseGame;
        // An empty URL base has a meaning of its own: GetPlayButtonCaption takes a non-empty one
        // as a reason to use the client description's caption. Games with an installed name, of
        // type gtCode, or paid content without a parent lose it here.
        if (!g_.droskUrlBase_.empty() &&
            (g_.IsAnyInstalledNameText() || g_.gameType_ == gtCode || g_.IsPaidContentWithoutParent()))
            g_.droskUrlBase_.clear();
        g_.copyrighter_ = item_.Copyrighter();
        g_.licenseText_ = Localized(lgaLicenseText);
        g_.licenseAgreementUrl_ = Localized(lgaLicenseAgreementUrl);
        g_.privacyPolicyUrl_ = Localized(lgaPrivacyPolicyUrl);
    }

    TBaseGame& g_;
    TXML_ComplexType_BigGame& item_;
    TI18NLanguage language_;
};

// The item is dereferenced unchecked, so it must not be null. Calling this again on the same game
// reloads it in the language current at that moment.
void TBaseGame::LoadFromDescription(TXML_ComplexType_BigGame* item)
{
    TBaseGameLoader(*this, *item).Run();
}

TCacheFileDesc* TBaseGame::GetPictureImage(int32_t kind)
{
    if (kind < 0 || kind >= kGamePictureCount)
        return nullptr;
    TGameImageDesc& picture = pictures_[static_cast<size_t>(kind)];
    // A kept entry may have lost its image since the last call; it is then dropped and requested
    // again below. When the cache answers null, Entry stays null, so the next call asks once more.
    if (picture.Entry && !picture.Entry->Image())
        picture.Entry = nullptr;
    if (!picture.Entry && !picture.Url.empty())
        if (TStrictImageFileCache* cache = GetImageCache())
            picture.Entry = cache->GetImage(picture.Url);
    return picture.Entry;
}

TImage* TBaseGame::GetImage(int32_t kind, int32_t fallbackKind)
{
    TCacheFileDesc* entry = GetPictureImage(kind);
    if (!entry && fallbackKind != gpkNone)
        entry = GetPictureImage(fallbackKind);
    if (!entry)
        return nullptr;
    entry->TouchImage();
    // The "::" is needed: inside the class the plain name finds this member and not the free
    // function that takes the entry's image.
    return ::GetImage(entry->Image());
}

void TBaseGame::RequestWaitPictures()
{
    if (waitPicturesRequested_)
        return;
    // Set before the requests, so later calls return at once. The results are ignored here because
    // GetPictureImage keeps them in pictures_ for the code that draws them.
    waitPicturesRequested_ = true;
    GetPictureImage(gpkWaitPlay);
    GetPictureImage(gpkWaitPlay2);
}

UnicodeString TBaseGame::GetPlayButtonCaption()
{
    // First match wins: a game with an installed name and the download flag shows the download
    // text. A game without an installed name that has a URL base or has left the showcase may
    // bring its own caption. The rest, including an empty caption of its own, get the main-game or
    // play text.
    if (IsAnyInstalledNameText() && HasDownloadCaptionFlag())
        return GetI18NString(iDownload);
    if ((!droskUrlBase_.empty() || IsRemovedFromShowcase()) && !IsAnyInstalledNameText() &&
        clientDesc_->HasPairs()) {
        const UnicodeString caption = clientDesc_->GetPlayBtnCaption();
        if (!caption.empty())
            return caption;
    }
    return GetI18NString(HasComponentParent() ? iToMainGame : iPlay);
}

UnicodeString TBaseGame::GetLaunchDateText() const
{
    // Zero and negative values stand for no launch date, so callers get an empty text and not a
    // date around 1970.
    if (dateLaunch_ <= 0)
        return UnicodeString();
    return Format(GetI18NString(iLaunchDate),
                  {DateToStrFS(UnixToFixedZoneTime(dateLaunch_), LongMonthDateFormat)});
}

bool TBaseGame::IsPanelHidden()
{
    // While hidden_ is set the deadline is not looked at, so an expired one is cleared by a later
    // call that finds hidden_ off.
    return hidden_ || IsHideTimeActive();
}

bool TBaseGame::IsHideTimeActive()
{
    if (hideUntil_ == 0)
        return false;
    // The deadline itself still hides: with hideUntil_ at 5000 a clock of 5000 answers True, while
    // 5001 resets the field to 0, the value for no deadline, and answers False. This query
    // therefore changes the game.
    if (hideUntil_ >= ProcessClockMs())
        return true;
    hideUntil_ = 0;
    return false;
}

int64_t TBaseGame::EstimateDiskSpace(int64_t size)
{
    // Without this, the minimum allowance would make an unknown or empty size ask for 512,000
    // bytes.
    if (size == 0)
        return 0;
    // A size of 1,000,000 gives 20,000, raised to 512,000, so the result is 1,512,000; 100,000,000
    // gives 2,000,000 and a result of 102,000,000. The lower limit applies below 25,600,000 bytes
    // and the upper one above 26,214,400,000.
    const auto allowance =
        static_cast<int64_t>(std::nearbyint(static_cast<double>(size) / kDiskAllowanceDivisor));
    return size + std::clamp(allowance, kMinDiskAllowance, kMaxDiskAllowance);
}
