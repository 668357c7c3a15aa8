// The game panel's common class: the panel of one catalogue game inside the
// main window (logo, title, version, state line, progress, the action and
// cloud-play buttons and the row of choices: character, world, region,
// server, language and client configuration).
//
// TBaseGameControlPanel holds the game shown (not owned), follows it with
// its visibility and title, runs the concrete panel's state routine on the
// shared 45 ms timer pool while it shows, mirrors the cloud-play state of the
// game's demo version into the game page of the main browser (the page's
// qw_demo_update_state, sent only when it changed) and takes the page's
// button clicks back. The choice row, its menus, confirmations and
// statistics live in GameChoiceRow.cpp; the concrete class
// (GameControlPanel.h) makes the elements and decides what they show.
//
// Elements are children of the panel (or of an element it names) and owned
// through the element tree; the panel owns only its popup menus.
//
// Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "bridges/BaseResourceLoader.h"
#include "games/BaseGamesUtil.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>
#include <vector>

class TActionButton;
class TAnimatedGauge;
class TButton;
class TChromeControl;
class TForm;
class TGameIconPanel;
class THintButton;
class TLabel;
class TLabelPanel;
class TLabelWithIcon;
class TMenuItem;
class TPopupMenu;
class TSkin;
class TTimerPool;
class TTolvaAuthStateData;
class TWaitingPanel;
enum TSkinId : int32_t;

// The state mirrored into the game page: the cloud button's state (0 not
// offered, 1 offered and allowed, 2 offered but not allowed), the action
// button's state, kind and caption, and the progress captions.
struct TDemoControlState
{
    int32_t CloudState = 0;
    int32_t ActionState = 0;
    int32_t ActionKind = 0;
    UnicodeString ActionCaption;
    UnicodeString ProgressCaption;
    UnicodeString ProgressCaptionEx;

    bool operator==(const TDemoControlState&) const = default;
    void Clear() { *this = TDemoControlState(); }
};

// The scratch state of the concrete panel's state routine: what the buttons
// and labels are to show after one run.
struct TGamePanelStateInfo
{
    UnicodeString ActionCaption;
    TSkinId ActionSkinId = static_cast<TSkinId>(0);
    bool ActionEnabled = true;
    bool ActionShown = false;
    bool CloudShown = false;
    bool PlatformNote = false;
    bool SizeLabel = false;
    // InitProgressState asked for the coming-soon button.
    bool ComingSoon = false;
    UnicodeString StateCaption;
    UnicodeString ComingSoonHint;
    // The game's progress record (InitDemoControlState).
    TDemoProgressState Progress;
};

// A panel whose page may call into it; it adds nothing of its own.
class TBaseJSPanel : public TPanel
{
    QS_CLASS(TBaseJSPanel, TPanel)
    using TPanel::TPanel;
};

class TBaseGameControlPanel : public TBaseJSPanel, public TGameDemoPanel
{
    QS_CLASS(TBaseGameControlPanel, TBaseJSPanel)
    using TBaseJSPanel::TBaseJSPanel;

    // Extra width of a fitted choice button, and the narrowest a caption of
    // the row is made to fit the room (96-dpi units).
    static constexpr double kChoiceButtonMargin = 12;
    static constexpr double kChoiceMinWidth = 64;
    // The space between two pairs of the row, and kept to what is right of it.
    static constexpr double kChoicePairGap = 20;
    // The best-ping limit of the region choice (ms).
    static constexpr int32_t kBestPingLimit = 100;
    // The right-hand column the buttons are centred in, and the margin kept
    // to the panel's right edge (96-dpi units).
    static constexpr double kButtonColumnWidth = 309;
    static constexpr double kButtonRightMargin = 10;
    // Between the lines of the size hint and of the progress text.
    static constexpr char16_t kLineBreak[] = u"\r\n";

    // ---- Fields ----
    // The game for which the "shown" statistics event of that choice was
    // last sent (not owned; compared only).
    TBaseGame* PersStatGame = nullptr;
    TBaseGame* TerritoryStatGame = nullptr;
    TBaseGame* ShardStatGame = nullptr;
    TBaseGame* WorldStatGame = nullptr;
    // The game shown; nil = none. Not owned.
    TBaseGame* Game = nullptr;
    // The demo state last sent to the page.
    TDemoControlState LastDemoState;
    // Widths of the title label (96-dpi units); the narrow one applies while
    // the action and the cloud button are both visible.
    double TitleWidth = 0;
    double NarrowTitleWidth = 0;

    // Elements, made by the concrete panel (nil until then).
    TGameIconPanel* GameLogo = nullptr;
    TLabel* GameTitle = nullptr;
    TLabel* VersionLbl = nullptr;
    TLabel* StateCaptionLbl = nullptr;
    TWaitingPanel* WaitingPanel = nullptr;
    TAnimatedGauge* Progress = nullptr;
    TLabel* ProgressLbl = nullptr;
    TLabel* MarketLbl = nullptr;
    TLabelPanel* MarketDiscountLabel = nullptr;
    TLabel* MarketOrigPriceLbl = nullptr;
    THintButton* ComingSoonButton = nullptr;
    TActionButton* ActionButton = nullptr;
    TActionButton* CloudButton = nullptr;
    TLabelWithIcon* DistribSizeLbl = nullptr;
    TButton* PlatformLbl = nullptr;
    TButton* ExpansionLbl = nullptr;
    TButton* BundleLbl = nullptr;
    // The six choice pairs: caption label (may be nil) and toggle button.
    TLabel* PersLbl = nullptr;
    TButton* PersBtn = nullptr;
    TLabel* WorldLbl = nullptr;
    TButton* WorldBtn = nullptr;
    TLabel* TerritoryLbl = nullptr;
    TButton* TerritoryBtn = nullptr;
    TLabel* ShardLbl = nullptr;
    TButton* ShardBtn = nullptr;
    TLabel* LanguageLbl = nullptr;
    TButton* LanguageBtn = nullptr;
    TLabel* ClientConfigLbl = nullptr;
    TButton* ClientConfigBtn = nullptr;

    // What the last chosen menu item stood for, kept while a confirmation is
    // open: the world or character (shared), region, language and client
    // configuration ids, and the server id.
    UnicodeString ChosenWorldOrPers;
    UnicodeString ChosenTerritoryId;
    UnicodeString ChosenLanguageId;
    UnicodeString ChosenClientConfigId;
    int32_t ChosenShardId = -1;

    // The popup menus, owned, made on first use. The region and server menus
    // are TTerritoryPopupMenu and TShardPopupMenu (RegionMenus.h).
    TPopupMenu* WorldPopupMenu = nullptr;
    TPopupMenu* ShardPopupMenu = nullptr;
    TPopupMenu* TerritoryPopupMenu = nullptr;
    TPopupMenu* LanguagePopupMenu = nullptr;
    TPopupMenu* PersPopupMenu = nullptr;
    TPopupMenu* ClientConfigPopupMenu = nullptr;
    TPopupMenu* RefreshPingsPopupMenu = nullptr;

    // The panel was showing at the last 45 ms tick.
    bool WasShowing = false;
    // The choice row runs right to left and menus open beside their buttons.
    bool Compact = false;
    // SetGame leaves the title label's skin alone.
    bool KeepTitleSkin = false;
    // FitTitleLabel does nothing.
    bool NoTitleFit = false;

    // ---- Virtual operations, in slot order ----
    // Places one choice pair at x (96-dpi units) and moves x past it
    // (GameChoiceRow.cpp).
    virtual void LayoutSideButtons(double& x, TLabel* label, TButton* button);
    // Called by the state routine with the state it is about to apply.
    virtual void AdjustStateInfo(TGamePanelStateInfo& state) { (void)state; }
    // The login state record.
    virtual TTolvaAuthStateData* GetLoginState() = 0;
    // Cloud play is allowed by the configuration.
    virtual bool IsCloudAllowed() = 0;
    // True hides the cloud button whatever the game says.
    virtual bool IsCloudButtonOff() = 0;
    virtual bool IsReservedFlag() = 0;
    virtual int32_t GetReservedValue() = 0;
    // The 45 ms tick: the state routine and the demo state while showing;
    // the balloons closed once after the panel stopped showing.
    virtual void UpdateDemoStateIfChanged(TTimerPool* pool);
    // The 2000 ms tick: UpdateChoices (False) with a game while showing.
    virtual void RefreshChoices(TTimerPool* pool);
    virtual void ActionButtonClick(TObject* sender) = 0;
    // The right part of an action button.
    virtual void ActionMenuClick(TObject* sender) = 0;
    virtual void ComingSoonClick(TObject* sender) = 0;
    virtual void ReservedHook() = 0;
    virtual void ReservedHook2() {}
    // The game object of a game id; nil when there is none.
    virtual TBaseGame* FindGame(const TGameId& id) = 0;
    // The browser element of the page that mirrors the panel; may be nil.
    virtual TChromeControl* GetPageBrowser() = 0;
    // Sizes the title label (the narrow width while both buttons show), takes
    // the small skin when the title does not fit and shows the full title as
    // hint while it still does not.
    virtual void FitTitleLabel();
    // Where the choice row starts (96-dpi units).
    virtual double GetChoicesLeft() = 0;
    // Gives the panel its game (nil clears): the visibility, the title and
    // the choices follow.
    virtual void SetGame(TBaseGame* game);
    // With a logo, the title label follows the game's title, which changes
    // when the game's description arrives after the panel showed it;
    // refitted when it changed.
    void UpdateTitle();
    // The title label: the game's title (with a logo), its skin, its fit.
    void ShowTitle();
    // The state routine.
    virtual void OnUpdateTimer() = 0;
    // The cloud state of the game's demo version; cleared without a demo.
    virtual void BuildDemoState(TDemoControlState& state);
    // A page button: logs it; button 0 starts cloud play of the demo game.
    void DemoButtonClick(int32_t button, const TRect& rect) override;
    // The panel's bounds.
    virtual TRect GetRect() { return Bounds; }

    // ---- Overrides ----
    // The inherited notification; hiding the panel also hides choice
    // elements that live on another element.
    void VisibleChanged() override;
    void SetBounds(const TRect& rect) override;
    // Leaves the ping listeners and both timer pools, frees the menus.
    void BeforeDestruction() override;

    // ---- Operations ----
    // Subscribes the two ticks and the ping listener; a second call changes
    // nothing.
    void Subscribe();
    // Sends the demo state to the browser's main frame; nothing for nil or a
    // browser without a main frame.
    void SendDemoState(TChromeControl* browser) override;
    // The script that hands the state to the page.
    static UnicodeString DemoStateScript(const TDemoControlState& state);
    // The size lines of the download hint (see the .cpp).
    void FormatSizeText(UnicodeString& text, bool isUpdate, int64_t size1, int64_t size2);
    // Centres the button in the rightmost 309 units of the panel, keeping 10
    // units to its right edge (96-dpi units).
    static void CenterButtonInPanel(TVisualElement* panel, TVisualElement* button);
    // The cloud button (or its main part): cloud play of the game.
    void OnCloudButtonClick(TObject* sender);
    // The cloud button's right part: pressed, then ActionMenuClick.
    void OnCloudMenuClick(TObject* sender);

    // ---- The choice row (GameChoiceRow.cpp) ----
    // Refreshes and lays out the whole row, then runs the state routine.
    void UpdateChoices(bool force);
    // Fits the row, as UpdateChoices last laid it out, between its start
    // and right (96-dpi units; nothing in the Compact layout): while the
    // pairs at their fitted widths do not end by right, the widest captions
    // (the buttons, and a caption label that stands without its button)
    // narrow alike, down to kChoiceMinWidth or their own width, their texts
    // ending in "…" and their hints holding them whole. When that is not
    // enough the caption labels before the buttons hide (each button's hint
    // then holds its label's text and its caption), then pairs hide from the
    // row's end. Each call starts again from the fitted widths, so the row
    // grows back when there is room.
    void FitChoiceRow(double right);
    // The region pair at x; pings the regions when forced.
    void UpdateTerritoryChoice(double& x, bool force);
    // The world button's caption when it is visible and not text 54; else
    // empty (all worlds).
    UnicodeString GetChosenWorld();
    // The ping controller reported new results.
    void OnPingResults(TObject* sender);
    // The "Refresh pings" popup for the game at the point (owner form
    // coordinates); holder keeps the menu, made on first use.
    static void ShowRefreshPingsPopup(TForm* ownerForm, const TPoint& point, TBaseGame* game,
                                      TPopupMenu*& holder);
    // The skin id of a ping's quality icon; siNull below 0.
    static TSkinId PingToSkinId(int32_t ping);
    // The skin of PingToSkinId, made once and kept in the skin library; nil
    // for none.
    static TSkin* GetPingSkin(int32_t ping);
    // The choice buttons' clicks.
    void ShowPersMenu(TObject* sender);
    void ShowWorldMenu(TObject* sender);
    void ShowTerritoryMenu(TObject* sender);
    void ShowShardMenu(TObject* sender);
    void ShowLanguageMenu(TObject* sender);
    void ShowClientConfigMenu(TObject* sender);
    // The menu items' clicks.
    void OnPersChosen(TMenuItem* sender);
    void OnWorldChosen(TMenuItem* sender);
    void OnTerritoryChosen(TMenuItem* sender);
    void OnShardChosen(TMenuItem* sender);
    void OnLanguageChosen(TMenuItem* sender);
    void OnClientConfigChosen(TMenuItem* sender);
    // Right click on the region label or button.
    void OnTerritoryRightClick(TObject* sender, const TPoint& point);
    // The answers of the confirmations (modal results).
    void OnTerritoryWarningAnswer(int32_t answer);
    void OnShardWarningAnswer(int32_t answer);
    void OnWorldWarningAnswer(int32_t answer);

protected:
    // ---- Choice row helpers (GameChoiceRow.cpp) ----
    void UpdatePersChoice(double& x);
    void UpdateWorldAndShardChoice(double& x);
    void UpdateLanguageChoice(double& x);
    void UpdateClientConfigChoice(double& x);
    // Shows a pair: captions, label width (text + 3 unless keepLabelWidth
    // in the Compact layout), the click, the button fitted; then
    // LayoutSideButtons.
    void ShowChoicePair(double& x, TLabel* label, TButton* button, const UnicodeString& labelText,
                        const UnicodeString& buttonText, const TNotifyEvent& onClick, bool keepLabelWidth);
    void HideChoicePair(TLabel* label, TButton* button);
    // The menu made on first use with its name, the popup-form skin and
    // OnChoiceMenuClose.
    TPopupMenu* EnsureChoiceMenu(TPopupMenu*& menu, const UnicodeString& name);
    // Opens the menu under the button (placement 1, or 13 in Compact).
    void PopupChoiceMenu(TPopupMenu* menu, TButton* button);
    // A toggle button that the click released closes its menu; True then.
    bool CloseMenuOnRelease(TButton* button, TPopupMenu* menu);
    // Fills the region menu and opens it under the region button, which
    // goes down; with no region of the chosen world the world button shows
    // text 171 instead.
    void OpenTerritoryMenu();
    // No game, or the owner form is locked by a lock form.
    bool ChoicesLocked();
    // The game's statistics event with one tag and a text.
    void SendChoiceEvent(int32_t eventId, uint64_t tag1, const UnicodeString& text);
    // Stores the noted region (source 5) and refreshes the row.
    void ApplyChosenTerritory();
    void ApplyChosenShard();
    void ApplyChosenWorld();
    // The question before leaving the best-ping region: No switches.
    void OnBestPingAnswer(int32_t answer);
    // The switch confirmation (text 167 in the caption, the message, buttons
    // 169 and 251), modal on the panel's form; the answer reaches the handler
    // only while the panel still exists.
    void AskSwitch(TI18N message, void (TBaseGameControlPanel::*onAnswer)(int32_t));
    TFormCloseEvent GuardedAnswer(void (TBaseGameControlPanel::*onAnswer)(int32_t));
    // Every choice menu's close (a choice, Escape, a click elsewhere): its
    // toggle button comes up, so that the next click opens the menu again.
    void OnChoiceMenuClose(TPopupMenu* sender);

private:
    // One pair of the row as UpdateChoices laid it out, in the row's order:
    // its visible caption label and button (nil when not shown) and their
    // widths then (96-dpi units).
    struct TChoiceRowPair
    {
        TLabel* Label = nullptr;
        TButton* Button = nullptr;
        double LabelWidth = 0;
        double ButtonWidth = 0;
    };

    void UnsubscribeAll();
    // The width to which the row's first shown pairs (with or without the
    // caption labels before their buttons) narrow their captions alike to
    // take at most room; -1 when they do not fit even at their floors.
    double ChoiceRowCap(size_t shown, bool captions, double room) const;

    std::vector<TChoiceRowPair> choiceRow_;
};
