// The main window's frame.
#include "app/MainForm.h"

#include "app/AppUtil.h"
#include "app/Decoration.h"
#include "app/GameControlPanel.h"
#include "app/MainChromeControl.h"
#include "app/MainMenus.h"
#include "app/MainResourceLoader.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/time/ProcessClock.h"
#include "bridges/BridgeHooks.h"
#include "games/Login.h"
#include "games/ShowcaseGame.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/WebServiceUtil.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/PopupFormButton.h"
#include "ui/widgets/dialogs/FormPlacement.h"

#include <algorithm>

namespace {

// Builds the main window's frame, keeps its children laid out, stores its placement and state, and
// decides which page the browser shows. Build creates the children, then reads the stored
// placement and state and sets the bridge hooks. Later size changes run through FormMoved, which
// places the columns, the browser and then the game panel, whose rectangle is derived from the
// browser's. Sign-in, the showcase hook and game pages all go through NavigateMain, which records
// the page in mainUrl_ and empties the game panel. Child pointers stay null until Build has made
// them, so code that can run earlier checks them.
const UnicodeString kMainFormCaption = u"Orvel Play";
// The window flags of a top-level window in the taskbar.
constexpr uint32_t kMainFormWindowFlags = 8;
// Monitor areas: the work area, over all monitors.
constexpr int32_t kWorkAreaKind = 1;
constexpr int32_t kAllMonitorsMode = 2;
// Statistics: a game page shown in the main window.
constexpr int32_t kNavigateGameEvent = 1137;
// The ground of the skin's frame image under the page (siMainFormLinux):
// what the browser shows before a page has painted and under its cover.
constexpr TBGRAColor kBrowserGround = 0xFF282830;

bool IsStoredShownState(int32_t state)
{
    return state == fsVisible || state == fsExpanded;
}

// A stored state number as a window state; anything unknown is visible.
TFormState ToFormState(int32_t state)
{
    // The range check comes before the cast, so a damaged stored number cannot become a TFormState
    // outside fsHidden to fsExpanded.
    return state >= fsHidden && state <= fsExpanded ? static_cast<TFormState>(state) : fsVisible;
}

} // namespace

TMainForm* MainWindow()
{
    return Application ? dynamic_cast<TMainForm*>(Application->MainForm()) : nullptr;
}

TMainForm::TMainForm(TSkinId skinId, TForm* owner) : TDialogForm(skinId, owner) {}

// Each hook is cleared only while it still points at this window, so a hook another object has
// taken over stays in place. This happens before the inherited step, while the window is still
// whole, so the bridges cannot call into one being torn down.
void TMainForm::BeforeDestruction()
{
    TBridgeHooks& hooks = BridgeHooks();
    if (hooks.IsMainFormAuthorized.Data() == this)
        hooks.IsMainFormAuthorized = nullptr;
    if (hooks.ShowGamesShowcase.Data() == this)
        hooks.ShowGamesShowcase = nullptr;
    TDialogForm::BeforeDestruction();
}

void TMainForm::Build()
{
    SetCaption(kMainFormCaption);
    TPoint size = FormSizeForClient(kMainFormClientWidth, kMainFormClientHeight);
    ShrinkToMonitors(size);
    SetWindowPlacement(nullptr, &size);
    // On a screen smaller than the design minimum the window may be as small
    // as the screen: wider, its caption buttons would lie beyond the edge.
    TPoint minimum{ScaleValue(rmNearestEven, kMainFormMinWidth),
                   ScaleValue(rmNearestEven, kMainFormMinHeight)};
    ShrinkToMonitors(minimum);
    SetSizeConstraints(minimum, TPoint{});
    // release() gives up the owning pointer: the element tree owns the child, and the member only
    // refers to it. The same holds for the other elements made here.
    BlurControl = New<TMainFormBlurControl>(this).release();
    BlurControl->SetName(u"BlurControl");
    BlurControl->SetBounds(GetLeftColumnRect());
    MainMenuPanel = New<TMainMenuPanel>(this).release();
    MainMenuPanel->SetName(u"MainMenuPanel");
    MainMenuPanel->SetBounds(GetLeftColumnRect());
    TDialogForm::Build();
    browser_ = New<TMainChromeControl>(this).release();
    browser_->SetName(u"Browser");
    browser_->SetBounds(GetBrowserRect());
    browser_->OpenPopupUrlsChecked = true;
    browser_->HideWaitingOnLoadStart = true;
    if (auto* skin = dynamic_cast<TChromeControlSkin*>(browser_->Skin))
        skin->BackgroundColor = kBrowserGround;
    // The resource loader and both handlers are attached before CreateBrowser, so the first
    // requests and address changes already pass through them.
    browser_->SetResourceLoader(rlkPrimary, AsResourceLoader(NewIntf<TMainResourceLoader>(browser_)));
    browser_->OnBeforeBrowse = {this, &TMainForm::OnBeforeBrowse};
    browser_->OnAddressChange = {this, &TMainForm::OnAddressChange};
    browser_->CreateBrowser();
    // Needs browser_ with its bounds set, because the game panel's rectangle is computed from
    // them.
    BuildGamePanel();
    BuildCaptionRow();
    BuildMenuColumn();
    BuildLinkButtons();
    SetFocusedElement(browser_);
    // Comes after the children are built, since it ends in FormMoved, which lays them out for the
    // restored size.
    RestoreBounds();
    LogMessage(GlobalLogger,
               u"MainFormScaleDpi=" + IntToStr(Dpi) + u" AppBaseDpi=" + IntToStr(TApplication::BaseDpi));
    ReadStates();
    SetHooks();
    // The window shows in its state once the user is signed in.
    if (TLogin* login = LoginController())
        login->RestoreMainFormPending = true;
    // The overlay over everything, shown while the window waits on another.
    DarkShadowPanel = New<TDarkShadowPanel>(this).release();
    DarkShadowPanel->SetName(u"DarkShadowPanel");
    DarkShadowPanel->SetBounds(TRect{0, 0, GetWidth(), GetHeight()});
    DarkShadowPanel->AnchorSides(nullptr, 0, 0, 1, 1);
    DarkShadowPanel->HitTransparent = true;
    DarkShadowPanel->SetVisible(false);
    gameControlPanel_->SetGame(nullptr);
}

void TMainForm::BuildGamePanel()
{
    const TRectD place = GetGamePanelRect96();
    blurBackground_ = New<TBlurBackground>(this).release();
    blurBackground_->SetName(u"BlurBackground");
    blurBackground_->SetBounds96(place);
    blurBackground_->AnchorSides(nullptr, 0.5f, 0, 0.5f, 0);
    blurBackground_->HitTransparent = true;
    // The radius is scaled here while the bounds are passed in design units: at 144 DPI a radius
    // of 6 becomes 9.
    blurBackground_->SetBlurRadius(ScaleValue(rmNearestEven, kGamePanelBlurRadius));
    blurBackground_->SetVisible(false);
    gameControlPanel_ = New<TGameControlPanel>(this, siMainPanel).release();
    gameControlPanel_->SetName(u"GameControlPanel");
    gameControlPanel_->SetBounds96(place);
    gameControlPanel_->AnchorSides(nullptr, 0.5f, 0, 0.5f, 0);
    gameControlPanel_->SetVisible(false);
    gameControlPanel_->Rebuild();
    // Links the blur to the panel it lies under, so both must exist by now. Afterwards only the
    // panel's visibility is switched, and the blur follows it.
    blurBackground_->SetCover(gameControlPanel_);
}

uint32_t TMainForm::GetWindowFlags()
{
    return kMainFormWindowFlags | GetWindowFlagsFromButtons(GetCaptionButtons());
}

uint32_t TMainForm::GetRoundedCorners()
{
    return FormState == fsExpanded ? 0 : kMainFormRoundedCorners;
}

TRect TMainForm::GetBoundsRect()
{
    TRect rect = TDialogForm::GetBoundsRect();
    // Takes the larger of the two tops instead of adding them, so a caption the inherited
    // rectangle already leaves out is not counted twice: with a caption of 40, a top of 0 becomes
    // 40 and a top of 48 stays 48.
    if (Skin)
        rect.Top = std::max(rect.Top, GetScaledSize(GetFormSkin().CaptionHeight));
    return rect;
}

TRect TMainForm::GetBrowserRect()
{
    TRect rect = GetBoundsRect();
    // The one pixel is added after scaling, so the gap stays a single pixel at any DPI: at 144 DPI
    // the column is 366 wide and the browser starts at 367.
    rect.Left = ScaleValue(rmNearestEven, kMainFormColumnWidth) + 1;
    return rect;
}

// For a browser from 245 to 1280, room is 987, so the width is 970 and the centred left edge
// 277.5. From 245 to 800, room is only 507, so the width is held at 576; centring would give
// 234.5, but the right margin wins with 200, and the panel reaches left past the browser's edge.
TRectD TMainForm::GetGamePanelRect96()
{
    const TRectD browser = browser_->GetRect96();
    const double room = browser.Right - browser.Left - 2 * kGamePanelSideMargin;
    const double width = std::max(std::min(kGamePanelWidth, room), kGamePanelMinWidth);
    const double left =
        std::min((browser.Left + browser.Right - width) / 2, browser.Right - kGamePanelSideMargin - width);
    const double top = browser.Top + kGamePanelTop;
    return TRectD{left, top, left + width, top + kGamePanelHeight};
}

void TMainForm::PlaceGamePanel()
{
    const TRectD place = GetGamePanelRect96();
    blurBackground_->SetBounds96(place);
    gameControlPanel_->SetBounds96(place);
}

void TMainForm::FormMoved()
{
    TDialogForm::FormMoved();
    // The window can be placed before its children exist, as Build does with its first size, so
    // there may be nothing to lay out yet.
    if (!MainMenuPanel || !browser_)
        return;
    BlurControl->SetBounds(GetLeftColumnRect());
    MainMenuPanel->SetBounds(GetLeftColumnRect());
    // Must precede PlaceGamePanel, which reads the browser's new rectangle.
    browser_->SetBounds(GetBrowserRect());
    if (gameControlPanel_)
        PlaceGamePanel();
}

void TMainForm::ReleaseMenuButtons(TMainMenuButton* button)
{
    const auto release = [button](TVisualElement* element) {
        if (auto* other = dynamic_cast<TMainMenuButton*>(element); other && other != button)
            other->SetDown(false);
    };
    for (TVisualElement* child : Children) {
        release(child);
        // Only direct children and the items directly inside a menu panel are searched; a button
        // nested deeper would stay pressed.
        if (dynamic_cast<TMainMenuPanel*>(child))
            for (TVisualElement* item : child->Children)
                release(item);
    }
    if (button)
        button->SetDown(true);
}

// Limits each axis by itself and never enlarges: in an area of 1920 x 1040, 2000 x 700 becomes
// 1920 x 700. An area without width or height leaves that axis unchanged.
void TMainForm::ShrinkToMonitors(TPoint& size)
{
    const TRect area = GetMonitorArea(TPoint{}, kWorkAreaKind, kAllMonitorsMode);
    if (RectWidth(area) > 0 && RectWidth(area) < size.X)
        size.X = RectWidth(area);
    if (RectHeight(area) > 0 && RectHeight(area) < size.Y)
        size.Y = RectHeight(area);
}

void TMainForm::RestoreBounds()
{
    const UnicodeString section(kMainFormSection);
    TFormPlacement placement;
    ReadFormPlacement(this, placement, section, section);
    TPoint position{placement.Left, placement.Top};
    TPoint size{placement.Width, placement.Height};
    FitRectInWorkArea(position, size, kWorkAreaKind);
    ShrinkToMonitors(size);
    SetWindowPlacement(&position, &size);
    // Called directly so the children are laid out even if setting the placement reports no move.
    FormMoved();
}

void TMainForm::ReadStates()
{
    TMainFormSection* stored = GlobalConfig ? GlobalConfig->MainForm() : nullptr;
    const int32_t state = stored ? stored->GetState() : fsVisible;
    const int32_t restore = stored ? stored->GetRestoreState() : fsVisible;
    RestoreState = ToFormState(restore);
    // A state that is neither visible nor expanded gives way to the restore state: stored fsHidden
    // with restore state fsExpanded opens expanded. Without a configuration both are fsVisible.
    initialState_ = IsStoredShownState(state) ? ToFormState(state) : ToFormState(restore);
}

void TMainForm::ShowInInitialState()
{
    SetFormState(initialState_);
}

bool TMainForm::AfterFirstShow()
{
    if (Destroying)
        return false;
    const int64_t now = ProcessClockMs();
    // Zero means nothing has been saved yet, so the first call always passes. After a save at
    // 5000, a call at 5600 is refused and one at 6000 saves again.
    if (lastStateSaveTime_ != 0 && now - lastStateSaveTime_ < kMainFormSavePeriod)
        return false;
    lastStateSaveTime_ = now;
    SaveState();
    return true;
}

void TMainForm::SaveState()
{
    const UnicodeString section(kMainFormSection);
    // The bounds of an expanded window are not written, so the stored placement remains the one to
    // return to.
    if (FormState == fsVisible)
        WriteFormPlacement(this, section, section);
    // During termination the placement above is still written, but the stored states keep their
    // last values.
    if (Application && Application->Terminated())
        return;
    if (TMainFormSection* stored = GlobalConfig ? GlobalConfig->MainForm() : nullptr) {
        stored->SetState(FormState);
        stored->SetRestoreState(RestoreState);
    }
}

// ---------------------------------------------------------------------------

void TMainForm::SetHooks()
{
    TBridgeHooks& hooks = BridgeHooks();
    hooks.IsMainFormAuthorized = TMethodPtr<bool()>(this, &TMainForm::AnswerAuthorized);
    hooks.ShowGamesShowcase = TMethodPtr<bool()>(this, &TMainForm::BringShowcaseForward);
}

bool TMainForm::BringShowcaseForward()
{
    GetLastLockForm(this)->Activate();
    NavigateMain(GlobalConfig->GetCloudHomeUrl());
    return true;
}

void TMainForm::SetAuthorized(bool value)
{
    // A repeated true must not replace the page the user is on with the home page.
    if (value == authorized_)
        return;
    authorized_ = value;
    if (value) {
        NavigateMain(GlobalConfig->GetCloudHomeUrl());
        return;
    }
    mainUrl_ = u"about:blank";
    if (browser_) {
        browser_->SetVisible(false);
        browser_->SetInitialMainFrameUrl(mainUrl_);
    }
    if (gameControlPanel_)
        gameControlPanel_->SetGame(nullptr);
}

void TMainForm::SetUserName(const UnicodeString& name, const UnicodeString& avatarUrl)
{
    userName_ = name;
    if (UserNameButton)
        UserNameButton->SetCaption(name);
    TMainApplication* application = MainApplication();
    THttpFileCache* avatars = application ? application->AvatarsCache() : nullptr;
    // The entry is reset to null without a URL or a cache, so the previous user's picture does not
    // remain.
    avatarEntry_ = avatars && !avatarUrl.empty() ? avatars->Get(avatarUrl) : nullptr;
}

bool TMainForm::TryNavigateGame(TGame* game)
{
    if (!game) {
        LogError(GlobalLogger.load(), u"TryNavigateGame: Game is not assigned");
        return false;
    }
    game->StoreSiteIds();
    const UnicodeString url = game->GetNavigateUrl();
    if (url.empty()) {
        LogError(GlobalLogger.load(), u"TryNavigateGame: Empty url " + GameIdToStr(game->GetGameKey()));
        return false;
    }
    if (TMainApplication* application = MainApplication())
        application->SendStatEvent(kNavigateGameEvent, game->GetGameKey(), 0, 0, 0, 0, 0, {});
    NavigateMain(url);
    // Has to follow NavigateMain, which sets the panel to no game.
    if (gameControlPanel_)
        gameControlPanel_->SetGame(game);
    return true;
}

void TMainForm::NavigateMain(const UnicodeString& url)
{
    // Recorded even when there is no browser yet, so MainUrl() holds the rewritten address, not
    // the one passed in.
    mainUrl_ = GlobalConfig ? GlobalConfig->RewriteUrls()->Apply(url) : url;
    if (SettingsPanel)
        SettingsPanel->SetVisible(false);
    if (gameControlPanel_)
        gameControlPanel_->SetGame(nullptr);
    if (!browser_)
        return;
    browser_->SetVisible(true);
    // LoadMainFrame takes no address, so the page has to be set before it is called.
    browser_->SetInitialMainFrameUrl(mainUrl_);
    browser_->LoadMainFrame();
    SetFocusedElement(browser_);
}
