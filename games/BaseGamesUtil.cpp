/*
 * Holds the base behaviour of one catalogue game: it answers questions about kind, market, launch
 * dates and client switches from fields held in the object, and turns price text into a display
 * string. Construction puts the market block in its neutral state and creates the client
 * description, which the switch queries then read without a null check. Those switches, the server
 * flags and the market state are shared, so a query may depend on what another has set or
 * overridden. The sorted list at the end orders games by the key stored inside them.
 */
#include "games/BaseGamesUtil.h"

#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/system/ProcessUtil.h"
#include "base/text/FloatText.h"
#include "base/text/Format.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "games/GameBuiltinValues.h"
#include "services/TolvaAuthState.h"
#include "texts/I18N.h"
#include "ui/widgets/text/UIFormats.h"

#include <cmath>

bool GameListDestroying = false;

namespace {

// A wrong Free is reported this many times a run, then no more.
constexpr int32_t kMaxWrongDestructorReports = 5;
int32_t wrongDestructorReports = 0;

// clang-format off
constexpr std::u16string_view kGameStateNames[kGameStateCount] = {
    u"gsUndefined", u"gsReadyToPlay", u"gsDownloadComplete", u"gsNotInstalled",
    u"gsUpdateDownloadComplete", u"gsVerificationRequired", u"gsUnavailable", u"gsDeleteOffered",
    u"gsRemovedFromShowcase", u"gsAnalyzing", u"gsPreparingInstall", u"gsComponentPending",
    u"gsDownloadingTestData", u"gsInstallFilePending", u"", u"gsDownloadPaused",
    u"gsUpdatePaused", u"", u"gsIntegrityTest", u"gsInstalling",
    u"gsDeleting", u"gsUpdating", u"", u"", u"", u"", u"gsFixing", u"",
    u"gsCheckingFiles", u"gsVerifyingFiles", u"gsDownloading", u"gsDownloadingUpdate",
    u"", u"gsAllocatingSpace", u"", u"", u"", u"", u"", u"",
    u"gsConfiguringClient", u"gsCopyingFiles", u"gsPreparingLaunchDownloading",
    u"gsPreparingLaunchInstalling",
};
// clang-format on

constexpr std::u16string_view kCurrencySigns[] = {u"", u"\u20BD", u"$", u"\u20AC"};

// A client-description switch: a non-negative integer decides, anything
// else takes the server flag.
bool ClientSwitch(const UnicodeString& value, uint32_t serverFlags, uint32_t flag)
{
    // A value of "0" therefore switches the feature off even when the server flag is set, while
    // "-1" or plain text falls back to that flag.
    int32_t number = 0;
    if (!TryStrToInt(value, number) || number < 0)
        return (serverFlags & flag) != 0;
    return number != 0;
}

bool HasKind(uint32_t kinds, std::initializer_list<TRelationshipKind> any)
{
    // A kind's enum value is its bit number in the mask, so a value must stay below 32 to be
    // shifted validly.
    for (TRelationshipKind kind : any)
        if ((kinds & (1u << kind)) != 0)
            return true;
    return false;
}

} // namespace

UnicodeString GameStateName(int32_t state)
{
    if (state < 0 || state >= kGameStateCount)
        return UnicodeString();
    // The state number is the table index. The empty slots keep later names in place: 15 gives
    // "gsDownloadPaused" because slot 14 is held by an empty string.
    return UnicodeString(kGameStateNames[state]);
}

TBaseGame::TBaseGame(const TGameId& key, uint32_t serverFlags)
{
    ResetMarket();
    clientDesc_ = New<TDroskClientDesc>();
    key_ = key;
    serverFlags_ = serverFlags;
    parent_ = ZeroGameId;
}

// With the currency unknown, FormatPrice returns an empty text, so after a reset the price shows
// as nothing although HasZeroPrice is true.
void TBaseGame::ResetMarket()
{
    marketState_ = msUnknown;
    marketOverride_ = false;
    currency_ = ckUnknown;
    price_ = InitialPrice;
    secondPrice_.clear();
    marketActive_ = false;
    marketLast_ = false;
    marketValue1_ = 0;
    marketValue2_ = 0;
    marketText1_.clear();
    marketTexts_.clear();
}

void TBaseGame::BeforeDestruction()
{
    const bool allowed = GameListDestroying && CurrentThreadId() == MainThreadId();
    if (!allowed && wrongDestructorReports < kMaxWrongDestructorReports) {
        ++wrongDestructorReports;
        LogErrorWithStack(u"Wrong game destructor");
    }
    // Events go first, while the client description still exists; the base class step comes last,
    // after this class has released what it owns.
    DropQueuedEvents();
    Free(clientDesc_);
    TObject::BeforeDestruction();
}

bool TBaseGame::IsAnyInstalledName()
{
    const bool any = IsAnyInstalledNameText() || (serverFlags_ & kServerFlagAnyInstalled) != 0;
    // This changes the stored flags, and nothing here clears the bit again. From then on
    // PreventsInjection answers true unless "ClientPreventInjection" holds a non-negative integer,
    // which still decides.
    if (any)
        serverFlags_ |= kServerFlagPreventsInjection;
    return any;
}

bool TBaseGame::IsValidLocalValue(const UnicodeString& value)
{
    return !value.empty() && UnicodeDirectoryExists(value);
}

void TBaseGame::InitDemoControlState(TDemoProgressState& state)
{
    // Assigning a fresh record resets every field, so a reused state carries over no old text or
    // counts, and time and speed return to unknown.
    state = TDemoProgressState();
}

UnicodeString TBaseGame::GetTitle()
{
    if (!title_.empty())
        return title_;
    return Format(GetI18NString(iUnknownGame), {GameIdToStr(key_)});
}

bool TBaseGame::IsServerRestricted()
{
    if ((serverFlags_ & kServerFlagRestricted) == 0)
        return false;
    TTolvaAuthStateData* auth = GetAuthStateData();
    // A login state without a project set counts like no login state: the game stays restricted.
    return !(auth && auth->ProjectGames && auth->ProjectGames->Matches(key_));
}

bool TBaseGame::NeedsElevation()
{
    return ClientSwitch(clientDesc_->GetValue(u"ClientNeedElevation"), serverFlags_,
                        kServerFlagNeedsElevation);
}

bool TBaseGame::PreventsInjection()
{
    return ClientSwitch(clientDesc_->GetValue(u"ClientPreventInjection"), serverFlags_,
                        kServerFlagPreventsInjection);
}

void TBaseGame::Play()
{
    LogError(GlobalLogger.load(), u"Not implemented play");
}

UnicodeString TBaseGame::GetUnavailableText()
{
    return GetI18NString(iDownload);
}

bool TBaseGame::IsStoreProduct() const
{
    return gameType_ == gtCode || IsBundle() || IsDlc() || gameType_ == gtDownload ||
           gameType_ == gtPartnerDownload;
}

bool TBaseGame::IsPurchaseOffered() const
{
    if (!IsStoreProduct())
        return false;
    // Codes, bundles and DLC without a component parent are offered whatever the market state is.
    if (gameType_ == gtCode || IsBundle() || (IsDlc() && !HasComponentParent()))
        return true;
    // Only downloads, partner downloads and DLC with a component parent get here. The market
    // override reads as msReady, so it ends the offer for them.
    const TMarketState state = GetMarketState();
    return state != msReady && state != msGenerating && state != msPurchased && state != msReadyToPlayFree;
}

TMarketState TBaseGame::GetMarketState() const
{
    if (marketOverride_)
        return msReady;
    // A code product whose marketLast_ is set reports msNew instead of msReady; other game types
    // keep msReady.
    if (marketState_ == msReady && gameType_ == gtCode && marketLast_)
        return msNew;
    return marketState_;
}

bool TBaseGame::IsMarketActive() const
{
    if (marketActive_)
        return true;
    if (!marketLast_)
        return false;
    // Tests the raw state, not GetMarketState, so neither the override nor the msNew substitution
    // for codes affects the answer.
    return marketState_ == msPreload || marketState_ == msReady || marketState_ == msPrelaunch ||
           marketState_ == msGenerating || marketState_ == msReadyToPlayFree;
}

// A ready state wins over the dates, and a game with no dates counts as released. A wishlist date
// alone never makes it released, even once passed, so this is not the opposite of IsBeforeLaunch.
bool TBaseGame::IsReleased() const
{
    if (marketState_ == msReady || marketState_ == msReadyToPlayFree)
        return true;
    if (dateLaunch_ == 0 && dateLaunchWishlist_ == 0)
        return true;
    if (dateLaunch_ <= 0 && dateLaunchWishlist_ != 0)
        return false;
    return dateLaunch_ < ProcessClockUnix();
}

bool TBaseGame::IsBeforeLaunch() const
{
    const int64_t now = ProcessClockUnix();
    if (dateLaunch_ == 0)
        return now < dateLaunchWishlist_;
    // With both dates set the earlier one ends the wait: launch 200 and wishlist 150 give false
    // from 150 on.
    return now < dateLaunch_ && (dateLaunchWishlist_ == 0 || now < dateLaunchWishlist_);
}

bool TBaseGame::IsCloudPlayable()
{
    return isCloud_ && GetEditionIndex() == 0;
}

bool TBaseGame::IsOnlyInCloudPlayable()
{
    return IsCloudPlayable() && onlyInCloudAvailable_;
}

bool TBaseGame::IsPartnerGame() const
{
    return gameType_ == gtPartner;
}

bool TBaseGame::IsCodeProduct() const
{
    return gameType_ == gtCode;
}

bool TBaseGame::IsDlc() const
{
    return HasKind(relationshipKinds_, {rkDlcItem, rkDlcContent, rkDlcFake});
}

bool TBaseGame::IsBundle() const
{
    return HasKind(relationshipKinds_, {rkBundleAddCollection, rkBundleFullPrice});
}

bool TBaseGame::IsKindFlag7() const
{
    return HasKind(relationshipKinds_, {rkDemo});
}

bool TBaseGame::IsPaidContentWithoutParent() const
{
    return gameType_ == gtPaidContent && componentParent_ == ZeroGameId;
}

bool TBaseGame::IsSolvaneCopyrighter() const
{
    for (std::u16string_view name : kSolvanePublisherNames)
        if (copyrighter_ == name)
            return true;
    return false;
}

UnicodeString TBaseGame::GetCurrencySign() const
{
    // The table follows the order of TCurrencyKind, so a new currency needs its sign at the
    // matching position.
    return UnicodeString(kCurrencySigns[static_cast<size_t>(currency_)]);
}

UnicodeString TBaseGame::FormatPrice(const UnicodeString& price, int32_t divisor) const
{
    double value = 0;
    if (currency_ == ckUnknown || !TryStrToFloat(price, value))
        return UnicodeString();
    // Divisors of 0 and 1 leave the price as it is. A larger one cuts the fraction off rather than
    // rounding: "1000" with divisor 3 becomes 333, which is then written without decimals.
    if (divisor > 1)
        value = std::trunc(value / divisor);
    // Whole amounts are written without decimals, others with two.
    const int digits = value == std::trunc(value) ? 0 : 2;
    constexpr int kPrecision = 15;
    const UnicodeString number = FloatToStrF(value, ffNumber, kPrecision, digits, BlankThousandsFormat);
    const UnicodeString sign = GetCurrencySign();
    // Dollar and euro signs stand directly before the number, as in "$333"; the rouble sign
    // follows it after a blank.
    if (currency_ == ckUSD || currency_ == ckEUR)
        return Trim(sign + number);
    return Trim(number + u' ' + sign);
}

TSortedGameList::TSortedGameList()
    : TSortedList(&TSortedGameList::CompareKeys, [](void* item) -> TSortKey {
          // The key is the address of the game's own id, not a copy, so the game must be alive
          // whenever the list reads it. CompareKeys casts the pointer back to the same type.
          return const_cast<TGameId*>(&static_cast<TBaseGame*>(item)->GetGameKey());
      })
{
}

int TSortedGameList::CompareKeys(TSortKey key1, TSortKey key2)
{
    return TGameIdOrderedList::CompareGameIds(*static_cast<const TGameId*>(key1),
                                              *static_cast<const TGameId*>(key2));
}
