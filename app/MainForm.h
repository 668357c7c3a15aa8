// The main window TMainForm: its frame. A skinned, undecorated, resizable
// dialog window "Orvel Play" with close, maximize/restore and minimize
// buttons and corners rounded by 12 (square while maximized). Its first size
// is the one for a 1280 x 700 client area, shrunk to the combined area of
// the monitors; it never gets smaller than 1264 x 600 scaled. The placement
// stored under "MainForm" in [MainForm] (fitted into the work area) is
// restored at build, and [MainForm] State / RestoreState give the state it
// first shows in (InitialState: a stored 1 or 3, else the stored restore
// state). After moves and resizes it saves its placement and states at most
// once a second and once more after the last change. Closing it terminates
// the application.
//
// While it exists it answers the bridges' hooks IsMainFormAuthorized and
// ShowGamesShowcase; without it they answer false.
//
// Main thread only.
#pragma once

#include "app/MainChromeControl.h"
#include "app/UserAvatarPanel.h"
#include "base/core/CoreTypes.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <cstdint>

class TBlurBackground;
class TButton;
class TCacheFileDesc;
class TCircleGauge;
class TDarkShadowPanel;
class TLabel;
class TMainFormBlurControl;
class TMainMenuPanel;
class TMenuItem;
class TPanel;
class TPopupFormButton;
class TPopupMenu;
class TRoundPanel;
class TScaledImageElement;
class TSettingsPanel;
class TUserAvatarPanel;
class TYesNoEditForm;

class TGame;
class TGameControlPanel;
class TMainChromeControl;
class TMainMenuButton;

// The section and key prefix of the main window's settings.
inline constexpr std::u16string_view kMainFormSection = u"MainForm";
// The client area asked for and the smallest window (design units).
inline constexpr int32_t kMainFormClientWidth = 1280;
inline constexpr int32_t kMainFormClientHeight = 700;
inline constexpr int32_t kMainFormMinWidth = 1264;
inline constexpr int32_t kMainFormMinHeight = 600;
// The width of the left column (design units); the browser starts one pixel
// right of it.
inline constexpr int32_t kMainFormColumnWidth = 244;
// The radius of the rounded corners.
inline constexpr uint32_t kMainFormRoundedCorners = 12;
// The state is saved at most this often (ms).
inline constexpr int64_t kMainFormSavePeriod = 1000;
// The game panel's size and its distance from the browser's top (design
// units), and the radius of the blur under it.
inline constexpr double kGamePanelWidth = 970;
inline constexpr double kGamePanelHeight = 90;
inline constexpr double kGamePanelTop = 29;
inline constexpr int32_t kGamePanelBlurRadius = 6;
// In a window narrower than its design minimum the game panel keeps this
// much to the browser's edges (what it has at that minimum), down to a
// width that leaves its title 100 units beside the buttons (design units).
inline constexpr double kGamePanelSideMargin = 24;
inline constexpr double kGamePanelMinWidth = 576;
// The hidden debug-flag entry: digits typed within this time (ms) of each
// other make one number; numbers from this one on are not flags.
inline constexpr int64_t kDebugDigitPeriod = 1500;
inline constexpr int32_t kTypedDebugFlagLimit = 314;
// Statistics: a debug flag was set by the hidden entry, or none is left.
inline constexpr int32_t kStatDebugFlagsOn = 291;
inline constexpr int32_t kStatDebugFlagsOff = 292;

class TMainForm : public TDialogForm
{
    QS_CLASS(TMainForm, TDialogForm)

    TMainForm(TSkinId skinId, TForm* owner);
    // Clears the bridges' hooks.
    void BeforeDestruction() override;

    // Caption, size and size limits, the inherited caption bar, the browser
    // (its popups opened through OpenUrlChecked, the spinner hidden at load
    // start), the restored placement (with the "MainFormScaleDpi=" line),
    // the initial state; sets the bridges' hooks.
    void Build() override;
    // Below the caption bar.
    TRect GetBoundsRect() override;
    // The inherited handling, then the blur and menu column take the left
    // column and the browser the browser rectangle.
    void FormMoved() override;
    // The overlay stays in front of any other child brought forward.
    void BringChildToFront(TVisualElement* child) override;
    // Alt+F4 asks to close; every other command the inherited way.
    bool KeyDown(TKeyCommand command) override;

    uint32_t GetCaptionButtons() override { return cbClose | cbMaximize | cbMinimize; }
    uint32_t GetCaptionButtonStyle() override { return cbClose | cbMaximize | cbMinimize; }
    uint32_t GetWindowFlags() override;
    bool IsResizable() override { return true; }
    uint32_t GetRoundedCorners() override;
    // Saves the state when the last save is at least a second old; True then.
    bool AfterFirstShow() override;

    // The stored placement fitted into the work area, applied.
    void RestoreBounds();
    // The placement when the window is visible (not maximized); the State and
    // RestoreState keys unless the application is terminating.
    void SaveState();
    // Shows the window in InitialState.
    void ShowInInitialState();

    // The login state; a change to true shows the home page, a change to
    // false hides the browser and sets its page to "about:blank" without
    // loading it. An equal value does nothing.
    void SetAuthorized(bool value);
    bool Authorized() const { return authorized_; }
    // The user's name, and the avatar cache's entry of the avatar URL (none
    // without a URL).
    void SetUserName(const UnicodeString& name, const UnicodeString& avatarUrl);
    const UnicodeString& UserName() const { return userName_; }
    TCacheFileDesc* AvatarEntry() const { return avatarEntry_; }
    // Shows the URL, passed through the configuration's rewrite rules, as the
    // main page: the game panel is given no game, the browser shows, gets it
    // as its initial and current page, loads it and takes the focus. It
    // stays the window's current main URL.
    void NavigateMain(const UnicodeString& url);
    // The game's page as the main page, after the game stored its
    // attribution ids and with event 1137, and the game in the game panel;
    // false, with an Error line, for no game or a game without page URL.
    bool TryNavigateGame(TGame* game);
    const UnicodeString& MainUrl() const { return mainUrl_; }
    // The browser element ("Browser"); nil before Build.
    TMainChromeControl* Browser() const { return browser_; }
    // The game panel ("GameControlPanel" at GetGamePanelRect96) and the blur
    // under it ("BlurBackground"), which follows the panel's visibility; nil
    // before Build.
    TGameControlPanel* GameControlPanel() const { return gameControlPanel_; }
    TBlurBackground* BlurBackground() const { return blurBackground_; }
    // GetBoundsRect with its left edge one pixel right of the left column.
    TRect GetBrowserRect();
    // The game panel's place (design units): 90 high, 29 below the browser's
    // top, 970 wide and centred on the browser; in a browser narrower than
    // that with kGamePanelSideMargin on either side, the browser's width
    // less those margins, never below kGamePanelMinWidth (then it ends
    // kGamePanelSideMargin left of the browser's right edge).
    TRectD GetGamePanelRect96();
    // GetBoundsRect with its right edge at the left column's width.
    TRect GetLeftColumnRect();

    // The catalogue page as the main page.
    void NavigateCatalog();
    // The main frame shows the URL: leaving the cloud registration page
    // while signed in asks for the cloud plan again; the menu button of the
    // page (home, catalogue, top-up; none while the game panel holds a game)
    // is pressed and the others released.
    void OnMainUrlChanged(const UnicodeString& url);
    // The overlay shows while a modal form is up, the window is disabled or
    // the search popup is shown (the application's tick).
    void UpdateOverlay();
    // The debug label shows the build, the update line and the debug flags
    // while a flag is set; the settings panel's texts follow.
    void UpdateDebugLabel();
    // The hidden debug-flag entry: Ctrl+Alt with digits while the settings
    // panel shows.
    void HandleDebugKey(bool press, uint32_t keyValue);
    // Toggles the flag TypedDebugDigits names (nothing for 314 and above).
    void ToggleTypedDebugFlag();
    // Resets the login, hides the window and has it shown again in its
    // present state after the next login.
    void OnLogoutConfirmed();

    // ---- menus, settings and tariff panels (MainMenus.cpp) ----

    // The account popup of the user-name button (profile, log out).
    void ShowAccountMenu(TObject* sender);
    // The debug popup of the debug label.
    void ShowDebugMenu(TObject* sender);
    // The settings panel over the browser rectangle (made once); the browser
    // and the game panel hide until the next NavigateMain.
    void ShowSettingsPanel(TObject* sender = nullptr);
    // Event 310, then the game search popup below the search button (or the
    // open one brought forward); the search button and Ctrl+F.
    void ShowSearch(TObject* sender = nullptr);
    // The tariff panel from the login controller's cloud information; the
    // delimiter and the menu buttons move with its bottom.
    void UpdateTariffPanel();
    // The time bar with the gauge's skin and the plan's name.
    void UpdateTariffTimeBar(TSkinId gaugeSkin, const UnicodeString& planName);
    // Asks the login controller for fresh cloud information.
    void OnTariffRefresh(TObject* sender = nullptr);
    void OnPlansClick(TObject* sender = nullptr);
    // The debug menu's work.
    void OnToggleStageModeClick(TMenuItem* item);
    void ShowCloudUrlEditor(TMenuItem* item);
    void OnOpenCustomUrlClick(TMenuItem* item);
    void OnToggleTrafficLogClick(TMenuItem* item);

    // Releases every menu button among the window's children and the
    // children of its menu panels except button, and presses button (when
    // not nil). A menu button's click runs it first.
    void ReleaseMenuButtons(TMainMenuButton* button);

    // The state the window takes when it is first shown.
    TFormState InitialState() const { return initialState_; }
    void SetInitialState(TFormState state) { initialState_ = state; }
    int64_t LastStateSaveTime() const { return lastStateSaveTime_; }

    // The elements (owned by the element tree; nil before Build).
    TMainFormBlurControl* BlurControl = nullptr;
    TMainMenuPanel* MainMenuPanel = nullptr;
    TScaledImageElement* AppIcon = nullptr;
    TMainMenuButton* SettingsButton = nullptr;
    TPopupFormButton* SearchButton = nullptr;
    TPopupFormButton* UserNameButton = nullptr;
    TUserAvatarPanel* UserAvatarPanel = nullptr;
    TRoundPanel* UserAvatarBack = nullptr;
    TPanel* TariffPanel = nullptr;
    TPanel* FennickLogo = nullptr;
    TMainMenuButton* HomeButton = nullptr;
    TMainMenuButton* CatalogButton = nullptr;
    TMainMenuButton* TopupSteamButton = nullptr;
    TButton* TechSupportButton = nullptr;
    TButton* UserLicenseButton = nullptr;
    TButton* PrivacyPolicyButton = nullptr;
    TLabel* DebugModeLabel = nullptr;
    TDarkShadowPanel* DarkShadowPanel = nullptr;
    TSettingsPanel* SettingsPanel = nullptr;
    TPanel* TimeBar = nullptr;
    // Popups made on first use (owned here).
    TPopupMenu* AccountMenu = nullptr;
    TPopupMenu* DebugMenu = nullptr;
    TMenuItem* TrafficLogItem = nullptr;
    TYesNoEditForm* CloudUrlEditForm = nullptr;
    bool OnRegistrationPage = false;
    int64_t LastDebugDigitTime = 0;
    UnicodeString TypedDebugDigits;

private:
    void HandleKeyEvent(GdkEventKey* event) override;
    void BuildElements();
    void BuildMenuColumn();
    void BuildLinkButtons();
    // The caption-row icon and the settings and search buttons.
    void BuildCaptionRow();
    bool OnBeforeBrowse(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                        const TIntf<ICefFrame>& frame, const UnicodeString& url, bool isRedirect);
    void OnAddressChange(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                         const TIntf<ICefFrame>& frame, const UnicodeString& url);
    void OnHomeClick(TObject* sender);
    void OnCatalogClick(TObject* sender);
    void OnTopupClick(TObject* sender);
    void OnTechSupportClick(TObject* sender);
    void OnUserLicenseClick(TObject* sender);
    void OnPrivacyPolicyClick(TObject* sender);
    // The tariff panel's height from its children; the delimiter and the
    // menu buttons move with its bottom.
    void MoveBelowTariff();
    void OnProfileClick(TMenuItem* item);
    void OnLogoutClick(TMenuItem* item);
    void OnAccountMenuClose(TPopupMenu* menu);
    void OnOpenExternalClick(TMenuItem* item);
    void OnConsoleClick(TMenuItem* item);
    void OnAppFolderClick(TMenuItem* item);
    void OnCreateLogsClick(TMenuItem* item);

    // The window size for the client area, shrunk to the monitors' area.
    void ShrinkToMonitors(TPoint& size);
    void ReadStates();
    void SetHooks();
    // The blur and the game panel over the top of the browser.
    void BuildGamePanel();
    // Both at GetGamePanelRect96; the panel's anchored elements follow.
    void PlaceGamePanel();
    bool AnswerAuthorized() { return authorized_; }
    bool BringShowcaseForward();

    TFormState initialState_ = fsVisible;
    bool authorized_ = false;
    int64_t lastStateSaveTime_ = 0;
    UnicodeString userName_;
    TCacheFileDesc* avatarEntry_ = nullptr;
    UnicodeString mainUrl_;
    TMainChromeControl* browser_ = nullptr;
    TBlurBackground* blurBackground_ = nullptr;
    TGameControlPanel* gameControlPanel_ = nullptr;
};

// The user's avatar in the user-name button: the avatar cache's entry the
// main window holds.
class TUserAvatarPanel : public TBaseUserAvatarPanel
{
    QS_CLASS(TUserAvatarPanel, TBaseUserAvatarPanel)
    using TBaseUserAvatarPanel::TBaseUserAvatarPanel;

    // The application's "Avatars" cache.
    TNotifiedFileCache* GetAvatarCache() override;
    // The main window's entry; nil without a main window.
    TCacheFileDesc* GetAvatarFile() override;
};

// The application's main window when it is a TMainForm, else nil.
TMainForm* MainWindow();
