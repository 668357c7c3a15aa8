// The game panel's choice row: the six choice pairs (character, world,
// region, server, language, client configuration) below the title, their
// popup menus, the confirmations of a switch, the statistics of the row and
// the region's ping icon with its "Refresh pings" popup.
//
// What a game offers, its lists, selections and pings belong to the game
// model; the row decides what shows, in which order, what is asked before a
// change and what is counted. Main thread only.
#include "app/BaseGameControlPanel.h"

#include "app/RegionMenus.h"
#include "base/containers/GameId.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "games/BaseGamesUtil.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/WebServiceAnswers.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/skins/SkinLibrary.h"
#include "ui/widgets/text/Label.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

// Statistics events of the row.
constexpr int32_t kStatPersShown = 1291;
constexpr int32_t kStatPersMenu = 1292;
constexpr int32_t kStatPersChosen = 1293;
constexpr int32_t kStatTerritoryShown = 1294;
constexpr int32_t kStatTerritoryMenu = 1295;
constexpr int32_t kStatTerritoryChosen = 1296;
constexpr int32_t kStatShardShown = 1297;
constexpr int32_t kStatShardMenu = 1298;
constexpr int32_t kStatShardChosen = 1299;
constexpr int32_t kStatWorldShown = 1300;
constexpr int32_t kStatWorldMenu = 1301;
constexpr int32_t kStatWorldChosen = 1302;

// The region the player chooses is stored with this source.
constexpr int32_t kPlayerSource = tsPlayer;

// Layout of the row (96-dpi units).
constexpr double kLabelExtra = 3;
constexpr double kLabelButtonGap = 2;
constexpr double kPairGap = TBaseGameControlPanel::kChoicePairGap;
constexpr double kCompactPairGap = 8;
constexpr double kCompactAnchorGrowth = 10;

// Menu placements: below the button, beside it in the compact layout, and
// at a point for the "Refresh pings" popup.
constexpr int32_t kMenuPlacement = 1;
constexpr int32_t kCompactMenuPlacement = 13;
constexpr int32_t kRefreshPingsPlacement = 11;

// The answers of the confirmations.
constexpr int32_t kAnswerOk = 2;
constexpr int32_t kAnswerNo = 4;

// One step of the ping scale: the icon for pings up to and including UpTo, in the same unit as the
// ping passed to PingToSkinId.
struct TPingSkinStep
{
    int32_t UpTo;
    TSkinId Skin;
};

// Must stay sorted by UpTo, as PingToSkinId takes the first step that is not exceeded: 65 gives
// siPing5Image, 66 gives siPing4Image, and 501 passes every step and ends at siPing0Image.
constexpr TPingSkinStep kPingSkinSteps[] = {
    {65, siPing5Image},  {110, siPing4Image},       {150, siPing3Image},
    {200, siPing2Image}, {300, siPing1YellowImage}, {500, siPing1RedImage},
};

UnicodeString IndexName(const char16_t* prefix, size_t index)
{
    return prefix + IntToStr(static_cast<int32_t>(index));
}

// A new item of the menu that calls the panel's handler.
TMenuItem* AddItem(TPopupMenu* menu, const UnicodeString& caption, const TMenuItemEvent& onClick,
                   const UnicodeString& value, const UnicodeString& name)
{
    // The item is built with its menu and ownership is let go here; no caller deletes it. Tag
    // carries the id or name that the chosen-handlers read back from the sender.
    TMenuItem* item = New<TMenuItem>(menu, caption, onClick).release();
    item->Tag = value;
    item->Name = name;
    return item;
}

// What ElementAlive looks for. The serial is needed beside the pointer because a new element may
// be created at the address of a destroyed one.
struct TElementSearch
{
    TVisualElement* Element;
    int64_t Serial;
    bool Found = false;
};

bool VisitElement(void* data, TVisualElement* element, void*)
{
    auto* search = static_cast<TElementSearch*>(data);
    // Only the visited element is dereferenced; the sought pointer is merely compared, since it
    // may no longer point to anything. Found is overwritten at each visit, so the result relies on
    // the walk ending once true is returned.
    search->Found = element == search->Element && element->Serial == search->Serial;
    return search->Found;
}

// The element is still in the tree of its form (listed, same serial, not
// closed), so an answer that arrives later may reach it.
bool ElementAlive(TForm* form, int64_t formSerial, TVisualElement* element, int64_t serial)
{
    if (!Application || !form)
        return false;
    const std::vector<TForm*>& forms = Application->Forms;
    // The order of the tests matters: the form may be gone, so its pointer is looked up in the
    // application's list before its Serial and Closed are read.
    if (std::find(forms.begin(), forms.end(), form) == forms.end() || form->Serial != formSerial ||
        form->Closed)
        return false;
    TElementSearch search{element, serial};
    form->ForEachElement(&VisitElement, &search, nullptr);
    return search.Found;
}

// The label as wide as its text and 3 units.
void FitLabelWidth(TLabel* label)
{
    TElementHost* host = label->Host();
    // INT_MAX lifts the width limit for the measurement. Without a host there is no scale, so the
    // extra 3 units are added as plain pixels.
    label->SetWidth(label->MeasureText(INT_MAX).X + (host ? host->ScaleValue(0, kLabelExtra) : 3));
}

// The largest width to which the captions of the row narrow alike, each
// never below its floor, so that together they take at most room; the
// widest caption's width when they fit as they are, -1 when they do not fit
// even at their floors. Each caption is {width, floor}.
double CommonCaptionCap(const std::vector<std::pair<double, double>>& captions, double room)
{
    // The row's width under a cap: each caption is cut to the cap but not below its floor. The sum
    // never shrinks as the cap grows, which the bisection below depends on.
    const auto total = [&captions](double cap) {
        double sum = 0;
        for (const auto& [width, floor] : captions)
            sum += std::max(floor, std::min(width, cap));
        return sum;
    };
    double widest = 0;
    for (const auto& caption : captions)
        widest = std::max(widest, caption.first);
    if (total(widest) <= room)
        return widest;
    // A cap of 0 puts every caption at its floor, the narrowest the row can get. With no captions
    // the sum is 0, so only a negative room gives -1.
    if (total(0) > room)
        return -1;
    double low = 0, high = widest;
    // Throughout the loop low fits and high does not, so low is the one to return. Captions {100,
    // 40} and {60, 40} in a room of 130 would fit exactly at 70; the halving stops within a
    // quarter unit and returns a little under 70.
    while (high - low > 0.25) {
        const double middle = (low + high) / 2;
        (total(middle) <= room ? low : high) = middle;
    }
    return low;
}

// The element at width (96-dpi units), its whole text as hint when that is
// narrower than the text wants.
void SetCaptionWidth(TVisualElement* element, double width, double wanted, const UnicodeString& text)
{
    element->SetWidth96(width);
    // The hint is also emptied when the text fits, so one set while the row was narrower does not
    // stay behind.
    element->Hint = width < wanted ? text : UnicodeString();
}

bool ShowsHiddenShards()
{
    // Without a loaded configuration hidden shards stay hidden.
    return GlobalConfig && GlobalConfig->Main() && GlobalConfig->Main()->GetShowHiddenShards();
}

} // namespace

// ---- Ping icons and the "Refresh pings" popup ----

TSkinId TBaseGameControlPanel::PingToSkinId(int32_t ping)
{
    // A negative ping has no icon: GetPingSkin turns the id 0 into nullptr.
    if (ping < 0)
        return static_cast<TSkinId>(0);
    for (const TPingSkinStep& step : kPingSkinSteps)
        if (ping <= step.UpTo)
            return step.Skin;
    return siPing0Image;
}

TSkin* TBaseGameControlPanel::GetPingSkin(int32_t ping)
{
    const TSkinId id = PingToSkinId(ping);
    TSkinLibrary* library = GetSkinLibrary();
    return id != 0 && library ? library->GetSkin(id) : nullptr;
}

void TBaseGameControlPanel::ShowRefreshPingsPopup(TForm* ownerForm, const TPoint& point, TBaseGame* game,
                                                  TPopupMenu*& holder)
{
    // The menu is created once and kept in the caller's holder, so each call must set the game
    // again; it may differ from the one of the last popup.
    if (!holder)
        holder = New<TRefreshPingsMenu>(&holder).release();
    if (auto* menu = dynamic_cast<TRefreshPingsMenu*>(holder))
        menu->Game = game;
    if (game)
        LogDebug(GlobalLogger.load(), u"ShowRefreshPingsPopup " + GameIdToStr(game->GetGameKey()));
    // An anchor rectangle without size stands for the clicked point.
    if (Application)
        Application->PopupMenuAt(ownerForm, holder, TRect{point.X, point.Y, point.X, point.Y},
                                 kRefreshPingsPlacement);
}

void TBaseGameControlPanel::OnTerritoryRightClick(TObject*, const TPoint& point)
{
    // Asks with an empty world name, whatever world the row shows, and opens nothing when none of
    // the regions it gets can be pinged.
    if (!Game || !TBaseGame::HasValidPingRequest(Game->GetTerritoriesOfWorld(UnicodeString())))
        return;
    ShowRefreshPingsPopup(OwnerForm, point, Game, RefreshPingsPopupMenu);
}

// ---- The row ----

void TBaseGameControlPanel::UpdateChoices(bool force)
{
    // The list is rebuilt by LayoutSideButtons as the pairs are laid out. x is handed from one
    // pair to the next as the running edge, so the order of the calls below is the order on
    // screen.
    choiceRow_.clear();
    double x = GetChoicesLeft();
    UpdatePersChoice(x);
    // Only a game that warns about a shard switch but not about a region switch gets its world and
    // shard first. In the other order the region pair is updated while WorldBtn still shows the
    // state of the previous update, and GetChosenWorld reads that state.
    if (Game && Game->GetSwitchShardWarning() && !Game->GetSwitchTerritoryWarning()) {
        UpdateWorldAndShardChoice(x);
        UpdateTerritoryChoice(x, force);
    } else {
        UpdateTerritoryChoice(x, force);
        UpdateWorldAndShardChoice(x);
    }
    UpdateLanguageChoice(x);
    UpdateClientConfigChoice(x);
    OnUpdateTimer();
}

void TBaseGameControlPanel::LayoutSideButtons(double& x, TLabel* label, TButton* button)
{
    const bool hasLabel = label && label->GetVisible();
    const bool hasButton = button && button->GetVisible();
    if (!hasLabel && !hasButton)
        return;
    // The compact layout grows leftwards, with x as the right edge. From x 300, a button 80 wide
    // starts at 220, its label 50 wide at 168, and x goes on at 160. These pairs are not recorded
    // in choiceRow_, so FitChoiceRow leaves them alone.
    if (Compact) {
        if (hasButton) {
            button->SetLeft96(x - button->GetWidth96());
            x = button->GetLeft96();
        }
        if (hasLabel) {
            label->SetLeft96(x - (hasButton ? kLabelButtonGap : 0) - label->GetWidth96());
            x = label->GetLeft96();
        }
        x -= kCompactPairGap;
        return;
    }
    if (hasLabel) {
        label->SetLeft96(x);
        x = label->GetRight96();
    }
    if (hasButton) {
        button->SetLeft96(x + (hasLabel ? kLabelButtonGap : 0));
        x = button->GetRight96();
    }
    x += kPairGap;
    // The natural widths are stored because FitChoiceRow narrows the controls themselves; a later
    // fit measured on the controls would start from widths already cut and could not widen them
    // again.
    choiceRow_.push_back(TChoiceRowPair{hasLabel ? label : nullptr, hasButton ? button : nullptr,
                                        hasLabel ? label->GetWidth96() : 0,
                                        hasButton ? button->GetWidth96() : 0});
}

double TBaseGameControlPanel::ChoiceRowCap(size_t shown, bool captions, double room) const
{
    // Sums up what cannot shrink, the gaps and the labels before buttons, and leaves the rest of
    // the room to CommonCaptionCap. The result follows its rule: -1 when the first pairs, as many
    // as shown says, do not fit even at their floors.
    double fixed = 0;
    std::vector<std::pair<double, double>> widths;
    for (size_t i = 0; i < shown; ++i) {
        const TChoiceRowPair& pair = choiceRow_[i];
        const bool withLabel = pair.Label && (captions || !pair.Button);
        fixed += (i > 0 ? kPairGap : 0);
        // A caption label before its button stays whole; one standing alone
        // is the choice itself and narrows like a button.
        if (withLabel && pair.Button)
            fixed += pair.LabelWidth + kLabelButtonGap;
        else if (withLabel)
            widths.emplace_back(pair.LabelWidth, std::min(pair.LabelWidth, kChoiceMinWidth));
        // The floor is the button's own width when that is below kChoiceMinWidth, so a short
        // button is never asked to take more than it needs.
        if (pair.Button)
            widths.emplace_back(pair.ButtonWidth, std::min(pair.ButtonWidth, kChoiceMinWidth));
    }
    return CommonCaptionCap(widths, room - fixed);
}

void TBaseGameControlPanel::FitChoiceRow(double right)
{
    if (Compact || choiceRow_.empty())
        return;
    const double left = GetChoicesLeft();
    size_t shown = choiceRow_.size();
    bool captions = true;
    // Gives way in three stages: first the captions narrow, then the labels that stand before a
    // button go, and last whole pairs are dropped from the end until the remaining ones fit.
    double cap = ChoiceRowCap(shown, true, right - left);
    if (cap < 0) {
        captions = false;
        // Each round tries one pair fewer. When not even the first pair fits, shown reaches 0 and
        // the loop below hides every pair.
        while (shown > 0 && (cap = ChoiceRowCap(shown, false, right - left)) < 0)
            --shown;
    }
    // Repeats the clamp of CommonCaptionCap so that the widths set here add up to what was
    // measured. With a minimum of 40 and a cap of 70, a width of 100 becomes 70 and one of 30
    // stays 30.
    const auto narrowed = [cap](double width) {
        return std::max(std::min(width, kChoiceMinWidth), std::min(width, cap));
    };
    double x = left;
    // Runs over the dropped pairs as well, since visibility is set both ways: a pair hidden by an
    // earlier, narrower fit comes back once there is room.
    for (size_t i = 0; i < choiceRow_.size(); ++i) {
        const TChoiceRowPair& pair = choiceRow_[i];
        const bool fits = i < shown;
        const bool withLabel = pair.Label && (captions || !pair.Button);
        if (pair.Label) {
            pair.Label->SetVisible(fits && withLabel);
            pair.Label->SetLeft96(x);
            SetCaptionWidth(pair.Label, pair.Button ? pair.LabelWidth : narrowed(pair.LabelWidth),
                            pair.LabelWidth, pair.Label->Text);
            // A label left out does not move x, so its button takes the place where the label
            // would have started.
            if (withLabel)
                x = pair.Label->GetRight96() + (pair.Button ? kLabelButtonGap : 0);
        }
        if (pair.Button) {
            pair.Button->SetVisible(fits);
            pair.Button->SetLeft96(x);
            SetCaptionWidth(pair.Button, narrowed(pair.ButtonWidth), pair.ButtonWidth, pair.Button->Caption);
            // Without its caption label the button tells both.
            if (pair.Label && !withLabel)
                pair.Button->Hint = pair.Label->Text + u" " + pair.Button->Caption;
            x = pair.Button->GetRight96();
        }
        x += kPairGap;
    }
}

void TBaseGameControlPanel::ShowChoicePair(double& x, TLabel* label, TButton* button,
                                           const UnicodeString& labelText, const UnicodeString& buttonText,
                                           const TNotifyEvent& onClick, bool keepLabelWidth)
{
    // The label may be nil, the button must not be.
    if (label) {
        label->SetText(labelText);
        // A built width belongs to the Compact layout; in the row a label is
        // as wide as its text, as the other pairs' labels are.
        if (!keepLabelWidth || !Compact)
            FitLabelWidth(label);
        label->SetVisible(true);
    }
    button->SetCaption(buttonText);
    button->OnClick = onClick;
    // The width depends on the caption set above, and LayoutSideButtons skips controls that are
    // not visible and reads the widths of the others. So caption, width and visibility have to be
    // set before the pair is laid out.
    button->FitWidthToContent(false, kChoiceButtonMargin);
    button->SetVisible(true);
    LayoutSideButtons(x, label, button);
}

void TBaseGameControlPanel::HideChoicePair(TLabel* label, TButton* button)
{
    if (label)
        label->SetVisible(false);
    if (button)
        button->SetVisible(false);
}

void TBaseGameControlPanel::UpdatePersChoice(double& x)
{
    if (!PersBtn)
        return;
    // Without a game, or in a game that does not show the switch, the count is 0. A single
    // character leaves nothing to choose, so the pair needs at least two.
    const size_t count = Game && Game->ShowPersesSwitch() ? Game->GetPersList().size() : 0;
    if (count < 2) {
        HideChoicePair(PersLbl, PersBtn);
        return;
    }
    // The row is updated often, but its appearance is counted once per game: the remembered game
    // blocks further events until another game is shown. The region, shard and world pairs do the
    // same with their own members.
    if (PersStatGame != Game) {
        PersStatGame = Game;
        SendChoiceEvent(kStatPersShown, count, UnicodeString());
    }
    UnicodeString title = Game->GetSelectedPersTitle();
    if (title.empty())
        title = GetI18NString(iNotSelected);
    ShowChoicePair(x, PersLbl, PersBtn, GetI18NString(iGameCharacter), title,
                   TNotifyEvent(this, &TBaseGameControlPanel::ShowPersMenu), false);
}

void TBaseGameControlPanel::UpdateWorldAndShardChoice(double& x)
{
    const bool shardShown = Game && Game->GetGamePageShardSwitch();
    const bool worldShown = Game && Game->GetGamePageWorldSwitch();
    if (shardShown && ShardStatGame != Game) {
        ShardStatGame = Game;
        SendChoiceEvent(kStatShardShown, 0, UnicodeString());
    }
    if (worldShown && WorldStatGame != Game) {
        WorldStatGame = Game;
        SendChoiceEvent(kStatWorldShown, 0, UnicodeString());
    }
    // The shard list is refreshed only while one of the two pairs that depend on it is shown.
    if ((shardShown || worldShown) && Game->IsShardListStale())
        Game->RequestShardsThrottled();
    if (WorldBtn) {
        if (worldShown)
            ShowChoicePair(x, WorldLbl, WorldBtn, GetI18NString(iServerHint),
                           Game->GetSelectedWorldName(true),
                           TNotifyEvent(this, &TBaseGameControlPanel::ShowWorldMenu), false);
        else
            HideChoicePair(WorldLbl, WorldBtn);
    }
    if (ShardBtn) {
        if (shardShown)
            ShowChoicePair(x, ShardLbl, ShardBtn, GetI18NString(iServerHint), Game->GetSelectedShardName(),
                           TNotifyEvent(this, &TBaseGameControlPanel::ShowShardMenu), false);
        else
            HideChoicePair(ShardLbl, ShardBtn);
    }
}

void TBaseGameControlPanel::UpdateTerritoryChoice(double& x, bool force)
{
    if (!TerritoryBtn)
        return;
    if (!Game || !Game->HasTerritories()) {
        HideChoicePair(TerritoryLbl, TerritoryBtn);
        HideChoicePair(WorldLbl, WorldBtn);
        return;
    }
    if (TerritoryStatGame != Game) {
        TerritoryStatGame = Game;
        SendChoiceEvent(kStatTerritoryShown, 0, UnicodeString());
    }
    if (TerritoryLbl) {
        TerritoryLbl->SetText(GetI18NString(Game->GetTerritoryCaption()));
        FitLabelWidth(TerritoryLbl);
        TerritoryLbl->SetVisible(true);
    }
    const UnicodeString world = GetChosenWorld();
    // A forced update always pings. Otherwise a ping starts only while the panel is showing and
    // results are still lacking for this world, so a hidden panel causes no traffic by itself.
    if (force || (IsShowing() && !Game->HasEnoughPings(world)))
        Game->PingTerritories(world);
    Game->BuildPingResultsText(world);
    Game->ChooseTerritoryByPing();
    // The choice by ping may have changed the selection just now.
    TerritoryBtn->SetCaption(Game->GetSelectedTerritoryName());
    TerritoryBtn->OnClick = TNotifyEvent(this, &TBaseGameControlPanel::ShowTerritoryMenu);

    const bool pending = Game->IsPingPending();
    TImage* icon = nullptr;
    // Three forms of the pair. When the region is to be pinged, the button opens the menu and
    // carries the ping icon, and is disabled while results are pending. Otherwise, without a
    // label, a disabled button just shows the region's name. With a label, the button and its open
    // menu go, and the label is fitted to its caption and the region's name together.
    if (Game->NeedsTerritoryPing()) {
        TerritoryBtn->SetVisible(true);
        TerritoryBtn->SetEnabled(!pending);
        icon = SkinImageAt(OwnerForm, GetPingSkin(Game->GetSelectedTerritory().Ping));
    } else if (!TerritoryLbl) {
        TerritoryBtn->SetVisible(true);
        TerritoryBtn->SetEnabled(false);
    } else {
        TerritoryBtn->SetVisible(false);
        TerritoryLbl->FitWidthToText(TerritoryLbl->Text + u" " + TerritoryBtn->Caption);
        if (TerritoryPopupMenu)
            TerritoryPopupMenu->ClosePopup();
    }
    // The glow belongs to the icon it was made for, so it is dropped only when the icon changes
    // and survives the other updates.
    if (TerritoryBtn->NormalIcon != icon) {
        TerritoryBtn->NormalIcon = icon;
        TerritoryBtn->IconGlowImage.reset();
    }
    // Without a ping icon the button keeps its skin's drop-down chevron.
    TerritoryBtn->ShowIcon = true;
    if (TerritoryBtn->GetVisible())
        TerritoryBtn->FitWidthToContent(false, kChoiceButtonMargin);
    if (TerritoryLbl)
        TerritoryLbl->SetEnabled(!pending);

    auto* menu = dynamic_cast<TTerritoryPopupMenu*>(TerritoryPopupMenu);
    // An open menu is rebuilt when pings have changed since it was filled. OpenTerritoryMenu takes
    // a new snapshot of the counter, so the next update leaves the menu alone unless more results
    // arrive.
    if (TerritoryBtn->GetVisible() && Game->NeedsTerritoryPing() && menu && menu->HasPopupForm() &&
        menu->PingCounterSnapshot != Game->GetChangedPingCount())
        OpenTerritoryMenu();
    // Comes last, because the branches above still change visibility and widths.
    LayoutSideButtons(x, TerritoryLbl, TerritoryBtn);
}

void TBaseGameControlPanel::UpdateLanguageChoice(double& x)
{
    if (!LanguageBtn)
        return;
    if (!Game || !Game->HasLanguages()) {
        HideChoicePair(LanguageLbl, LanguageBtn);
        return;
    }
    ShowChoicePair(x, LanguageLbl, LanguageBtn, GetI18NString(iLanguage), Game->GetSelectedLanguageName(),
                   TNotifyEvent(this, &TBaseGameControlPanel::ShowLanguageMenu), false);
}

void TBaseGameControlPanel::UpdateClientConfigChoice(double& x)
{
    if (!ClientConfigBtn)
        return;
    // An empty selected id means that there is no client configuration to choose, so the pair is
    // hidden.
    if (!Game || Game->GetClientConfigSettingSelectedId().empty()) {
        HideChoicePair(ClientConfigLbl, ClientConfigBtn);
        return;
    }
    ShowChoicePair(x, ClientConfigLbl, ClientConfigBtn, Game->GetClientConfigSettingTitle(),
                   Game->GetClientConfigSettingName(),
                   TNotifyEvent(this, &TBaseGameControlPanel::ShowClientConfigMenu), true);
}

UnicodeString TBaseGameControlPanel::GetChosenWorld()
{
    // The world is read from the button's caption, not from the game. The placeholder is
    // recognised by comparing with the same translated string, and both it and a hidden button
    // give an empty name.
    if (!WorldBtn || !WorldBtn->GetVisible() || WorldBtn->Caption == GetI18NString(iNotSelected))
        return UnicodeString();
    return WorldBtn->Caption;
}

void TBaseGameControlPanel::OnPingResults(TObject*)
{
    if (Game)
        Game->PingTerritories(GetChosenWorld());
    // May already reopen the region menu, which also refreshes its best-ping id. That is why the
    // menu and its id are looked at only afterwards.
    UpdateChoices(false);
    auto* menu = dynamic_cast<TTerritoryPopupMenu*>(TerritoryPopupMenu);
    if (!menu || !menu->HasPopupForm())
        return;
    menu->OpenForm->Invalidate();
    const UnicodeString best =
        Game ? Game->GetBestPingTerritory(GetChosenWorld(), kBestPingLimit) : UnicodeString();
    const bool hadBest = !menu->BestPingTerritoryId.empty();
    menu->BestPingTerritoryId = best;
    // The menu's width depends on whether there is a best-ping region.
    if (hadBest != !best.empty())
        OpenTerritoryMenu();
}

// ---- Menus ----

TPopupMenu* TBaseGameControlPanel::EnsureChoiceMenu(TPopupMenu*& menu, const UnicodeString& name)
{
    // Creates a plain menu only for an empty member. OpenTerritoryMenu and ShowShardMenu cast the
    // result to their own menu types, so they must fill the member before they call this.
    if (!menu)
        menu = New<TPopupMenu>().release();
    menu->Name = name;
    menu->SetTag(siTerritoryPopupMenuForm);
    menu->OnClose = TPopupMenuEvent(this, &TBaseGameControlPanel::OnChoiceMenuClose);
    return menu;
}

void TBaseGameControlPanel::PopupChoiceMenu(TPopupMenu* menu, TButton* button)
{
    if (!Application || !OwnerForm)
        return;
    TRect anchor = button->Bounds;
    int32_t placement = kMenuPlacement;
    // The compact anchor is 10 units taller at the top and at the bottom than the button; the
    // scaling follows the form.
    if (Compact) {
        const int32_t growth = OwnerForm->ScaleValue(0, kCompactAnchorGrowth);
        anchor.Top -= growth;
        anchor.Bottom += growth;
        placement = kCompactMenuPlacement;
    }
    Application->PopupMenuAt(OwnerForm, menu, anchor, placement);
}

bool TBaseGameControlPanel::CloseMenuOnRelease(TButton* button, TPopupMenu* menu)
{
    // The button acts as a toggle and has already changed its state when the click handler runs.
    // Down means that this click asks for the menu; up means that it was the second click, which
    // closes the menu and tells the caller to stop.
    if (button->IsDown())
        return false;
    if (menu)
        menu->ClosePopup();
    return true;
}

void TBaseGameControlPanel::ShowPersMenu(TObject*)
{
    if (!PersBtn || CloseMenuOnRelease(PersBtn, PersPopupMenu) || !Game)
        return;
    TPopupMenu* menu = EnsureChoiceMenu(PersPopupMenu, u"PersPopupMenu");
    menu->Clear();
    const TPersInfoDynArray list = Game->GetPersList();
    const UnicodeString selected = Game->GetSelectedPersId();
    // The number in the item's name is the position in the game's list, while the handler gets the
    // character by the id in Tag.
    for (size_t i = 0; i < list.size(); ++i)
        AddItem(menu, list[i].Title, TMenuItemEvent(this, &TBaseGameControlPanel::OnPersChosen), list[i].Id,
                IndexName(u"PersMenuItem_", i))
            ->Checked = list[i].Id == selected;
    SendChoiceEvent(kStatPersMenu, list.size(), UnicodeString());
    PopupChoiceMenu(menu, PersBtn);
}

void TBaseGameControlPanel::ShowWorldMenu(TObject*)
{
    if (!WorldBtn || !Game)
        return;
    TPopupMenu* menu = EnsureChoiceMenu(WorldPopupMenu, u"WorldPopupMenu");
    menu->Clear();
    const TUnicodeStringDynArray worlds = Game->GetWorlds();
    const UnicodeString selected = Game->GetSelectedWorldName(false);
    for (size_t i = 0; i < worlds.size(); ++i)
        AddItem(menu, worlds[i], TMenuItemEvent(this, &TBaseGameControlPanel::OnWorldChosen), worlds[i],
                IndexName(u"WorldMenuItem_", i))
            ->Checked = worlds[i] == selected;
    SendChoiceEvent(kStatWorldMenu, worlds.size(), UnicodeString());
    PopupChoiceMenu(menu, WorldBtn);
}

void TBaseGameControlPanel::ShowTerritoryMenu(TObject*)
{
    if (!TerritoryBtn || CloseMenuOnRelease(TerritoryBtn, TerritoryPopupMenu) || !Game)
        return;
    OpenTerritoryMenu();
}

void TBaseGameControlPanel::OpenTerritoryMenu()
{
    if (!Game || !TerritoryBtn)
        return;
    if (!TerritoryPopupMenu)
        TerritoryPopupMenu = New<TTerritoryPopupMenu>().release();
    auto* menu =
        static_cast<TTerritoryPopupMenu*>(EnsureChoiceMenu(TerritoryPopupMenu, u"TerritoryPopupMenu"));
    menu->Game = Game;
    // An open form goes first, without releasing the button.
    if (menu->HasPopupForm()) {
        menu->OnClose = TPopupMenuEvent();
        menu->ClosePopup();
        menu->OnClose = TPopupMenuEvent(this, &TBaseGameControlPanel::OnChoiceMenuClose);
    }
    menu->Clear();
    const bool byWorld = WorldBtn && WorldBtn->GetVisible();
    const UnicodeString world = GetChosenWorld();
    const TClientTerritoryDynArray territories =
        Game->GetTerritoriesOfWorld(byWorld ? world : UnicodeString());
    // With the world button shown but no regions for its world, the player is advised to pick a
    // world first. The button is released because no menu opens whose closing would do it.
    if (byWorld && territories.empty()) {
        WorldBtn->ShowAdviceText(GetI18NString(iDoSelectGameWorld), kAdviceBelow);
        TerritoryBtn->SetDown(false);
        return;
    }
    menu->HasPings = TBaseGame::HasValidPingRequest(territories);
    const UnicodeString selectedId = Game->GetSelectedTerritoryId();
    bool ticked = false;
    for (size_t i = 0; i < territories.size(); ++i) {
        const TClientTerritory& t = territories[i];
        TMenuItem* item =
            AddItem(menu, t.TerritoryName, TMenuItemEvent(this, &TBaseGameControlPanel::OnTerritoryChosen),
                    t.TerritoryId, IndexName(u"TerritoryMenuItem_", i));
        item->IntTag = static_cast<int32_t>(i);
        // Excluded regions are added but hidden, so an item's position in the menu stays equal to
        // its position in the list, which IntTag also holds.
        item->Visible = !t.Excluded;
        item->Checked = t.TerritoryId == selectedId;
        ticked = ticked || item->Checked;
    }
    // The selected id may be missing from this world's list. Then the region of the same name is
    // ticked, and only the first one, so that the menu never gets two ticks this way.
    if (!ticked) {
        const UnicodeString selectedName = Game->GetSelectedTerritoryName();
        for (int32_t i = 0; i < menu->GetItemCount(); ++i)
            if (menu->GetItem(i)->Caption == selectedName) {
                menu->GetItem(i)->Checked = true;
                break;
            }
    }
    menu->BestPingTerritoryId = Game->GetBestPingTerritory(world, kBestPingLimit);
    menu->PingCounterSnapshot = Game->GetChangedPingCount();
    SendChoiceEvent(kStatTerritoryMenu, 0, UnicodeString());
    PopupChoiceMenu(menu, TerritoryBtn);
    // The menu can also be opened by an update, without a click, so the button is pressed here;
    // OnChoiceMenuClose releases it again.
    TerritoryBtn->SetDown(true);
}

void TBaseGameControlPanel::ShowShardMenu(TObject*)
{
    if (!ShardBtn || CloseMenuOnRelease(ShardBtn, ShardPopupMenu) || !Game)
        return;
    if (!ShardPopupMenu)
        ShardPopupMenu = New<TShardPopupMenu>().release();
    auto* menu = static_cast<TShardPopupMenu*>(EnsureChoiceMenu(ShardPopupMenu, u"ShardPopupMenu"));
    // The menu object is reused, so the mark from the last opening is cleared; -1 marks no shard.
    menu->MarkedShardId = -1;
    const TShardInfoDynArray shards = Game->GetLastShards();
    if (shards.empty()) {
        // No menu opens: the button comes up, so the next click after the
        // answer shows the list.
        Game->RequestShardsThrottled();
        ShardBtn->SetDown(false);
        return;
    }
    menu->Clear();
    const int32_t selected = Game->GetSelectedShardId();
    const UnicodeString territory = Game->GetSelectedTerritoryIdIfAny();
    const bool showHidden = ShowsHiddenShards();
    for (size_t i = 0; i < shards.size(); ++i) {
        const TShardInfo& shard = shards[i];
        // Which shards are offered depends on the selected region and on the setting for hidden
        // ones. Skipped shards leave gaps in the numbers of the item names, but the statistics
        // event below still counts the whole list.
        if (!shard.IsSelectable(territory, showHidden))
            continue;
        TMenuItem* item =
            AddItem(menu, shard.GetDisplayName(), TMenuItemEvent(this, &TBaseGameControlPanel::OnShardChosen),
                    UnicodeString(), IndexName(u"ShardMenuItem_", i));
        item->IntTag = shard.Id;
        item->Checked = shard.Id == selected;
        // The default shard is marked only while none is selected, which a negative selected id
        // stands for. It is a mark, not a tick: Checked stays with the actual selection.
        if (selected < 0 && shard.Default)
            menu->MarkedShardId = shard.Id;
    }
    SendChoiceEvent(kStatShardMenu, shards.size(), UnicodeString());
    PopupChoiceMenu(menu, ShardBtn);
}

void TBaseGameControlPanel::ShowLanguageMenu(TObject*)
{
    if (!LanguageBtn || CloseMenuOnRelease(LanguageBtn, LanguagePopupMenu) || !Game)
        return;
    TPopupMenu* menu = EnsureChoiceMenu(LanguagePopupMenu, u"LanguagePopupMenu");
    menu->Clear();
    const UnicodeString selected = Game->GetSelectedLanguage();
    for (const TClientLanguage& language : Game->GetLanguages())
        AddItem(menu, language.LanguageName, TMenuItemEvent(this, &TBaseGameControlPanel::OnLanguageChosen),
                language.LanguageId, UnicodeString())
            ->Checked = language.LanguageId == selected;
    PopupChoiceMenu(menu, LanguageBtn);
}

void TBaseGameControlPanel::ShowClientConfigMenu(TObject*)
{
    if (!ClientConfigBtn || !Game)
        return;
    TPopupMenu* menu = EnsureChoiceMenu(ClientConfigPopupMenu, u"ClientConfigSettingPopupMenu");
    menu->Clear();
    const UnicodeString selected = Game->GetClientConfigSettingSelectedId();
    for (const TClientConfigSetting& setting : Game->GetClientConfigSettings())
        AddItem(menu, setting.Title, TMenuItemEvent(this, &TBaseGameControlPanel::OnClientConfigChosen),
                setting.Id, UnicodeString())
            ->Checked = setting.Id == selected;
    PopupChoiceMenu(menu, ClientConfigBtn);
}

void TBaseGameControlPanel::OnChoiceMenuClose(TPopupMenu* sender)
{
    // One handler serves all six menus and finds the button by comparing menu pointers. Without
    // the release the button would stay down, and the next click would then lift it and close
    // instead of opening.
    const std::pair<TPopupMenu*, TButton*> pairs[] = {
        {PersPopupMenu, PersBtn},           {WorldPopupMenu, WorldBtn},
        {TerritoryPopupMenu, TerritoryBtn}, {ShardPopupMenu, ShardBtn},
        {LanguagePopupMenu, LanguageBtn},   {ClientConfigPopupMenu, ClientConfigBtn},
    };
    for (const auto& [menu, button] : pairs)
        if (menu == sender && button)
            button->SetDown(false);
}

// ---- Choices ----

bool TBaseGameControlPanel::ChoicesLocked()
{
    // A missing game counts as locked, so a handler that gets false here may use Game without a
    // test of its own.
    return !Game || (OwnerForm && OwnerForm->HasLockForm());
}

void TBaseGameControlPanel::SendChoiceEvent(int32_t eventId, uint64_t tag1, const UnicodeString& text)
{
    if (Game)
        Game->SendStatEvent(eventId, tag1, 0, 0, 0, 0, text);
}

void TBaseGameControlPanel::OnPersChosen(TMenuItem* sender)
{
    if (ChoicesLocked())
        return;
    ChosenWorldOrPers = sender->Tag;
    const UnicodeString previous = Game->GetSelectedPersId();
    // Sent before the comparison, so picking the current character again is counted too. The event
    // carries the id being left, not the new one.
    SendChoiceEvent(kStatPersChosen, 0, previous);
    if (ChosenWorldOrPers == previous)
        return;
    Game->SetSelectedPersId(ChosenWorldOrPers);
    if (PersBtn)
        PersBtn->SetCaption(Game->GetSelectedPersTitle());
}

void TBaseGameControlPanel::OnTerritoryChosen(TMenuItem* sender)
{
    if (ChoicesLocked())
        return;
    // Kept in a member because the confirmation's answer brings only a number;
    // ApplyChosenTerritory reads the id from here.
    ChosenTerritoryId = sender->Tag;
    SendChoiceEvent(kStatTerritoryChosen, 0, ChosenTerritoryId);
    if (ChosenTerritoryId == Game->GetSelectedTerritoryId())
        return;
    // The first choice of a region replaces nothing, so it is not questioned even in a game that
    // warns.
    if (Game->GetSwitchTerritoryWarning() && !Game->GetSelectedTerritoryId().empty()) {
        AskSwitch(iSwitchServerWarning, &TBaseGameControlPanel::OnTerritoryWarningAnswer);
        return;
    }
    // Passing OK directly skips only the switch warning; the best-ping check in the answer handler
    // still runs.
    OnTerritoryWarningAnswer(kAnswerOk);
}

void TBaseGameControlPanel::OnTerritoryWarningAnswer(int32_t answer)
{
    if (answer != kAnswerOk || !Game)
        return;
    const UnicodeString selected = Game->GetSelectedTerritoryId();
    const UnicodeString best = Game->GetBestPingTerritory(GetChosenWorld(), kBestPingLimit);
    // The second question is asked only if the game has no switch warning of its own and the
    // region being left is the one with the best ping. Leaving A while A is best asks; leaving A
    // while C is best switches at once. A player thus never gets both questions for one choice.
    if (Game->GetSwitchTerritoryWarning() || selected.empty() || best.empty() || best != selected) {
        ApplyChosenTerritory();
        return;
    }
    // Leaving the region with the best ping: No switches, anything else
    // keeps it.
    const UnicodeString caption = GetI18NString(iAppTitle) + u" - " + GetI18NString(iRegionSelectFormTitle);
    const UnicodeString text = FormatI18NString(iBestPingWarning, {Game->GetTerritoryName(best)});
    ShowYesNoQuestion(caption, text, GuardedAnswer(&TBaseGameControlPanel::OnBestPingAnswer), OwnerForm,
                      false);
}

void TBaseGameControlPanel::OnBestPingAnswer(int32_t answer)
{
    if (answer == kAnswerNo)
        ApplyChosenTerritory();
}

void TBaseGameControlPanel::ApplyChosenTerritory()
{
    if (!Game)
        return;
    Game->SetSelectedTerritory(ChosenTerritoryId, kPlayerSource);
    UpdateChoices(false);
}

void TBaseGameControlPanel::OnShardChosen(TMenuItem* sender)
{
    if (ChoicesLocked())
        return;
    ChosenShardId = sender->IntTag;
    SendChoiceEvent(kStatShardChosen, static_cast<uint64_t>(static_cast<int64_t>(ChosenShardId)),
                    UnicodeString());
    const int32_t selected = Game->GetSelectedShardId();
    if (ChosenShardId == selected)
        return;
    // A negative id means that no shard is selected yet, so nothing is being switched and the
    // choice applies without a warning.
    if (!Game->GetSwitchShardWarning() || selected < 0) {
        OnShardWarningAnswer(kAnswerOk);
        return;
    }
    AskSwitch(iSwitchServerWarning2, &TBaseGameControlPanel::OnShardWarningAnswer);
}

void TBaseGameControlPanel::OnShardWarningAnswer(int32_t answer)
{
    if (answer == kAnswerOk)
        ApplyChosenShard();
}

void TBaseGameControlPanel::ApplyChosenShard()
{
    if (!Game)
        return;
    Game->SetShardId(ChosenShardId);
    UpdateChoices(false);
}

void TBaseGameControlPanel::OnWorldChosen(TMenuItem* sender)
{
    if (ChoicesLocked())
        return;
    ChosenWorldOrPers = sender->Tag;
    SendChoiceEvent(kStatWorldChosen, 0, ChosenWorldOrPers);
    if (ChosenWorldOrPers == Game->GetSelectedWorldName(true))
        return;
    // The first choice of a world applies at once. Any later change is asked about, without
    // consulting a warning setting of the game as the region and shard choices do.
    if (Game->GetSelectedWorldName(false).empty()) {
        OnWorldWarningAnswer(kAnswerOk);
        return;
    }
    AskSwitch(iSwitchServerWarning2, &TBaseGameControlPanel::OnWorldWarningAnswer);
}

void TBaseGameControlPanel::OnWorldWarningAnswer(int32_t answer)
{
    if (answer == kAnswerOk)
        ApplyChosenWorld();
}

void TBaseGameControlPanel::ApplyChosenWorld()
{
    if (!Game)
        return;
    Game->SelectWorld(ChosenWorldOrPers);
    // Set before the update because the region pair may be refreshed ahead of the world pair and
    // takes the world from this caption. With the old caption it would ping and list the regions
    // of the previous world.
    if (WorldBtn)
        WorldBtn->SetCaption(ChosenWorldOrPers);
    // Forced, since a new world can bring other regions whose pings have to be measured.
    UpdateChoices(true);
}

void TBaseGameControlPanel::OnLanguageChosen(TMenuItem* sender)
{
    if (!Game)
        return;
    ChosenLanguageId = sender->Tag;
    // Choosing the current language again ends here, so neither the game nor the row is touched.
    if (ChosenLanguageId == Game->GetSelectedLanguage())
        return;
    Game->SetSelectedLanguage(ChosenLanguageId);
    UpdateChoices(false);
}

void TBaseGameControlPanel::OnClientConfigChosen(TMenuItem* sender)
{
    if (!Game)
        return;
    ChosenClientConfigId = sender->Tag;
    if (ChosenClientConfigId == Game->GetClientConfigSettingSelectedId())
        return;
    Game->SetClientConfigSettingSelectedId(ChosenClientConfigId);
    UpdateChoices(false);
}

TFormCloseEvent TBaseGameControlPanel::GuardedAnswer(void (TBaseGameControlPanel::*onAnswer)(int32_t))
{
    // The form, the panel and their serials are captured while both surely exist. When the answer
    // comes, the panel may be gone, so nothing of it may be touched before ElementAlive has
    // confirmed it. Without an owner form that check fails and the answer is dropped.
    TForm* form = OwnerForm;
    const int64_t formSerial = form ? form->Serial : 0;
    const int64_t serial = Serial;
    return [this, form, formSerial, serial, onAnswer](TForm*, int32_t& result) {
        if (ElementAlive(form, formSerial, this, serial))
            (this->*onAnswer)(result);
    };
}

void TBaseGameControlPanel::AskSwitch(TI18N message, void (TBaseGameControlPanel::*onAnswer)(int32_t))
{
    // The answer reaches the handler through GuardedAnswer, never directly, so an answer given
    // after the panel is gone has no effect.
    ShowYesNoForm(GetI18NString(iAppTitle) + GetI18NString(iSwitchServerTitle), GetI18NString(message),
                  GetI18NString(iSwitchServerUnderstood), GetI18NString(iCancel), GuardedAnswer(onAnswer), 0,
                  0, OwnerForm, false);
}
