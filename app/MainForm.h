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

#include "base/core/CoreTypes.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <cstdint>

class TBlurBackground;
class TCacheFileDesc;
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
    // The inherited handling, then the browser takes the browser rectangle.
    void FormMoved() override;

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
    // The game panel ("GameControlPanel", 970 x 90 units over the top of the
    // browser) and the blur under it ("BlurBackground"), which follows the
    // panel's visibility; nil before Build.
    TGameControlPanel* GameControlPanel() const { return gameControlPanel_; }
    TBlurBackground* BlurBackground() const { return blurBackground_; }
    // GetBoundsRect with its left edge one pixel right of the left column.
    TRect GetBrowserRect();

    // Releases every menu button among the window's children and the
    // children of its menu panels except button, and presses button (when
    // not nil). A menu button's click runs it first.
    void ReleaseMenuButtons(TMainMenuButton* button);

    // The state the window takes when it is first shown.
    TFormState InitialState() const { return initialState_; }
    void SetInitialState(TFormState state) { initialState_ = state; }
    int64_t LastStateSaveTime() const { return lastStateSaveTime_; }

private:
    // The window size for the client area, shrunk to the monitors' area.
    void ShrinkToMonitors(TPoint& size);
    void ReadStates();
    void SetHooks();
    // The blur and the game panel over the top of the browser.
    void BuildGamePanel();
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

// The application's main window when it is a TMainForm, else nil.
TMainForm* MainWindow();
