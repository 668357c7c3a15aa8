// The main window's elements: the left column with its menu buttons and
// links, the caption-row icon and buttons, the user line, the overlay; the
// page's menu button, the overlay's visibility, the debug label and the
// hidden debug-flag entry.
#include "app/AppUtil.h"
#include "app/Decoration.h"
#include "app/GameControlPanel.h"
#include "app/MainForm.h"
#include "app/MainMenus.h"
#include "app/SearchForm.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/time/ProcessClock.h"
#include "games/GamesController.h"
#include "games/Login.h"
#include "net/cache/HttpFileCache.h"
#include "services/Config.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/framework/popups/PopupForm.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/controls/PopupFormButton.h"
#include "ui/widgets/panels/ImageElements.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/Label.h"

#include <gdk/gdk.h>

#include <utility>

namespace {

// The build and revision numbers shown by the debug label.
const UnicodeString kBuildText = u"19.71539";
// The caption-row buttons: their size and the gap between them.
constexpr double kCaptionButtonSize = 32;
constexpr double kCaptionButtonGap = 14;

// An empty prefix counts as no match. Otherwise an address that is not configured would cover
// every URL, and its page would look like the current one. A text shorter than the prefix does not
// match either, since compare then sees fewer characters than the prefix has.
bool StartsWith(const UnicodeString& text, const UnicodeString& prefix)
{
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// How much of the URL the configured address covers, as given or as the
// configuration's rewrite rules show it: its length when the URL lies under
// it, else 0.
size_t UnderUrlLength(const UnicodeString& url, const UnicodeString& configured)
{
    // The address as configured is tried first and the rewritten form second. The length returned
    // belongs to the form that matched, so UnderUrlLength results can be compared with each other
    // to find the nearer page.
    if (StartsWith(url, configured))
        return configured.size();
    if (!GlobalConfig)
        return 0;
    const UnicodeString rewritten = GlobalConfig->RewriteUrls()->Apply(configured);
    return StartsWith(url, rewritten) ? rewritten.size() : 0;
}

bool UnderUrl(const UnicodeString& url, const UnicodeString& configured)
{
    return UnderUrlLength(url, configured) > 0;
}

// Places are in units of 96 dpi, as SetBounds96 takes them. The button is a toggle, so it can stay
// pressed while its page is shown. The caller sets OnClick itself.
TMainMenuButton* NewMenuButton(TVisualElement* parent, TSkinId skin, const UnicodeString& name,
                               const TRectD& place, const UnicodeString& caption)
{
    TMainMenuButton* button = New<TMainMenuButton>(parent, skin).release();
    button->SetName(name);
    button->SetBounds96(place);
    button->Toggle = true;
    button->SetCaption(caption);
    return button;
}

// Unlike the menu buttons these do not toggle. Their places are counted up from the window's
// bottom, hence the anchors 0, 1, 0, 1 where the caption row, placed from the right edge, uses 1,
// 0, 1, 0.
TButton* NewLinkButton(TVisualElement* parent, TSkinId skin, const UnicodeString& name, const TRectD& place,
                       const UnicodeString& caption)
{
    TButton* button = New<TButton>(parent, skin).release();
    button->SetName(name);
    button->SetBounds96(place);
    button->AnchorSides(nullptr, 0, 1, 0, 1);
    button->SetCaption(caption);
    return button;
}

void OpenPlatformUrl(const UnicodeString& url)
{
    // The rewrite rules are applied here because the URL goes straight to Application->OpenUrl.
    // Without a configuration the URL is opened as given.
    const UnicodeString shown = GlobalConfig ? GlobalConfig->RewriteUrls()->Apply(url) : url;
    if (Application)
        Application->OpenUrl(shown, true);
}

// The path must start with a slash, as it is joined directly to the host name.
UnicodeString DocumentationUrl(const UnicodeString& path)
{
    TBaseTolvaConfig* tolva = GlobalConfig ? GlobalConfig->TolvaConfig() : nullptr;
    return u"https://" + (tolva ? tolva->GetDocumentationHost() : UnicodeString()) + path;
}

} // namespace

// ---------------------------------------------------------------------------

TNotifiedFileCache* TUserAvatarPanel::GetAvatarCache()
{
    // Null while there is no main application, so callers have to check the result.
    TMainApplication* application = MainApplication();
    return application ? application->AvatarsCache() : nullptr;
}

TCacheFileDesc* TUserAvatarPanel::GetAvatarFile()
{
    TMainForm* form = MainWindow();
    return form ? form->AvatarEntry() : nullptr;
}

// ---------------------------------------------------------------------------

TRect TMainForm::GetLeftColumnRect()
{
    // Right is set as a coordinate, not added to Left, so the column has its full width when the
    // bounds start at 0.
    TRect rect = GetBoundsRect();
    rect.Right = ScaleValue(rmNearestEven, kMainFormColumnWidth);
    return rect;
}

// Reads the bounds of the caption buttons, so those must exist and be placed before this runs.
void TMainForm::BuildCaptionRow()
{
    // The caption-button row's rectangle, for the settings and search
    // buttons left of it, and its cell at the window's edge (the close
    // button's), which mirrored to the left edge and shrunk by a sixth on
    // every side holds the square logo. The whole row would give the logo a
    // stretched place over the caption text, which starts at the skin's
    // caption indent right of that cell.
    TRect row{};
    TRect edgeCell{};
    bool any = false;
    // Hidden buttons are skipped, so the row covers what is really shown. The first visible button
    // sets the rectangle and the later ones widen it.
    for (TCaptionButton* button : {CloseButton, MaximizeButton, RestoreButton, MinimizeButton}) {
        if (!button || !button->Visible)
            continue;
        const TRect& b = button->Bounds;
        row = any ? TRect{std::min(row.Left, b.Left), std::min(row.Top, b.Top), std::max(row.Right, b.Right),
                          std::max(row.Bottom, b.Bottom)}
                  : b;
        // The cell with the greatest right edge wins, whatever the order of the list.
        if (!any || b.Right > edgeCell.Right)
            edgeCell = b;
        any = true;
    }
    const int32_t width = GetWidth();
    // Mirroring swaps the sides: in a window 1000 wide, a cell from 960 to 992 becomes 8 to 40. A
    // sixth of 32 is 5 in whole numbers, so the logo then spans 13 to 35. With no visible button
    // the cell stays zero and the logo gets an empty rectangle.
    TRect icon{width - edgeCell.Right, edgeCell.Top, width - edgeCell.Left, edgeCell.Bottom};
    const int32_t dx = RectWidth(icon) / 6;
    const int32_t dy = RectHeight(icon) / 6;
    icon = TRect{icon.Left + dx, icon.Top + dy, icon.Right - dx, icon.Bottom - dy};
    AppIcon = New<TScaledImageElement>(this, siOrvelPlayLogo).release();
    AppIcon->SetName(u"AppIcon");
    AppIcon->SetBounds(icon);
    AppIcon->HitTransparent = true;

    // Bounds are in device pixels while SetBounds96 takes 96-dpi units, hence the division. At 144
    // dpi the scale is 1.5, so a row starting at pixel 1350 starts at 900; the settings button
    // then spans 854 to 886 and the search button 808 to 840.
    const double scale = Dpi / 96.0;
    const double rowLeft = (any ? row.Left : width) / scale;
    const double top = row.Top / scale;
    const double settingsRight = rowLeft - kCaptionButtonGap;
    SettingsButton = New<TMainMenuButton>(this, siCaptionButtonSettingsLinux).release();
    SettingsButton->SetName(u"SettingsButton");
    SettingsButton->SetBounds96(
        TRectD{settingsRight - kCaptionButtonSize, top, settingsRight, top + kCaptionButtonSize});
    SettingsButton->AnchorSides(nullptr, 1, 0, 1, 0);
    SettingsButton->Toggle = true;
    SettingsButton->OnClick = TNotifyEvent(this, &TMainForm::ShowSettingsPanel);
    const double searchRight = settingsRight - kCaptionButtonSize - kCaptionButtonGap;
    SearchButton = New<TPopupFormButton>(this, siCaptionButtonSearchLinux).release();
    SearchButton->SetName(u"SearchButton");
    SearchButton->SetBounds96(
        TRectD{searchRight - kCaptionButtonSize, top, searchRight, top + kCaptionButtonSize});
    SearchButton->AnchorSides(nullptr, 1, 0, 1, 0);
    SearchButton->OnClick = TNotifyEvent(this, &TMainForm::ShowSearch);
}

// Reached from the search button and from the find command in KeyDown, so the statistics event
// counts both. The form is given the button's lower edge in screen coordinates, or 0 when there is
// no button.
void TMainForm::ShowSearch(TObject*)
{
    if (TMainApplication* app = MainApplication())
        app->SendSimpleStatEvent(kStatSearchOpened);
    const TRect button = SearchButton ? SearchButton->GetScreenRect() : TRect{};
    ShowGamesSearchForm(this, button.Bottom);
}

void TMainForm::BuildMenuColumn()
{
    UserNameButton = New<TPopupFormButton>(this, siButtonUserName).release();
    UserNameButton->SetName(u"UserNameButton");
    UserNameButton->SetBounds96(TRectD{21, 51, 231, 91});
    UserNameButton->Toggle = true;
    UserNameButton->ClickMode = kClickOnPress;
    UserNameButton->SetCaption(userName_);
    UserNameButton->OnClick = TNotifyEvent(this, &TMainForm::ShowAccountMenu);
    // The avatar and its background are children of the user button, yet their places use the
    // window's coordinates: the avatar's 21, 51 is the button's own top left corner.
    UserAvatarPanel = New<TUserAvatarPanel>(UserNameButton, siUserAvatarPanel).release();
    UserAvatarPanel->SetName(u"UserAvatarPanel");
    UserAvatarPanel->SetBounds96(TRectD{21, 51, 61, 91});
    UserAvatarPanel->HitTransparent = true;
    UserAvatarBack = New<TRoundPanel>(UserNameButton, siAvatarBack).release();
    UserAvatarBack->SetName(u"UserAvatarBack");
    // The background is taken from the avatar's final pixel bounds, not from 96-dpi numbers, so
    // rounding cannot make the rim uneven. At 96 dpi the avatar's 21, 51, 61, 91 gives 20, 50, 62,
    // 92.
    const int32_t grow = ScaleValue(rmNearestEven, 1);
    const TRect avatar = UserAvatarPanel->Bounds;
    UserAvatarBack->SetBounds(
        TRect{avatar.Left - grow, avatar.Top - grow, avatar.Right + grow, avatar.Bottom + grow});
    UserAvatarBack->HitTransparent = true;
    // The avatar in front of its round background.
    UserNameButton->BringChildToFront(UserAvatarPanel);

    // Starts hidden and with no height, at the same top as the delimiter below, so it takes no
    // room in the column.
    TariffPanel = New<TPanel>(this).release();
    TariffPanel->SetName(u"TariffPanel");
    TariffPanel->SetBounds96(TRectD{20, 100, 224, 100});
    TariffPanel->SetVisible(false);
    FennickLogo = New<TPanel>(this, siHDelimiterPanel).release();
    FennickLogo->SetName(u"FennickLogo");
    FennickLogo->SetBounds96(TRectD{20, 100, 224, 101});

    // Each menu button is 38 high with a gap of 4, so the tops go up by 42: 117, 159, 201.
    HomeButton = NewMenuButton(this, siHomeButton, u"HomeButton", TRectD{12, 117, 232, 155}, u"Главная");
    HomeButton->OnClick = TNotifyEvent(this, &TMainForm::OnHomeClick);
    CatalogButton =
        NewMenuButton(this, siCatalogButton, u"CatalogButton", TRectD{12, 159, 232, 197}, u"Каталог");
    CatalogButton->OnClick = TNotifyEvent(this, &TMainForm::OnCatalogClick);
    TopupSteamButton = NewMenuButton(this, siTopupSteamButton, u"TopupSteamButton", TRectD{12, 201, 232, 239},
                                     u"Пополнить Steam");
    TopupSteamButton->OnClick = TNotifyEvent(this, &TMainForm::OnTopupClick);
}

void TMainForm::BuildLinkButtons()
{
    // The client height is converted from pixels to 96-dpi units before places are counted back
    // from it. 1080 pixels at 144 dpi give 720, which puts the support button at 620 to 658.
    const double h = RectHeight(GetClientRect()) * 96.0 / Dpi;
    TechSupportButton = NewLinkButton(this, siTechSupportButton, u"TechSupportButton",
                                      TRectD{12, h - 100, 216, h - 62}, u"Техподдержка");
    TechSupportButton->OnClick = TNotifyEvent(this, &TMainForm::OnTechSupportClick);
    UserLicenseButton = NewLinkButton(this, siLinkButton1, u"UserLicenseButton",
                                      TRectD{20, h - 59, 224, h - 39}, u"Лицензионное соглашение");
    UserLicenseButton->OnClick = TNotifyEvent(this, &TMainForm::OnUserLicenseClick);
    PrivacyPolicyButton = NewLinkButton(this, siLinkButton1, u"PrivacyPolicyButton",
                                        TRectD{20, h - 37, 224, h - 17}, u"Политика конфиденциальности");
    PrivacyPolicyButton->OnClick = TNotifyEvent(this, &TMainForm::OnPrivacyPolicyClick);
    DebugModeLabel = New<TLabel>(this, siGraySmallText).release();
    DebugModeLabel->SetName(u"DebugModeLabel");
    DebugModeLabel->SetBounds96(TRectD{20, h - 15, 240, h - 2});
    DebugModeLabel->AnchorSides(nullptr, 0, 1, 0, 1);
    // UpdateDebugLabel hides the label while no debug flag is set, so the menu can be clicked open
    // here only when there is one.
    DebugModeLabel->OnClick = TNotifyEvent(this, &TMainForm::ShowDebugMenu);
    UpdateDebugLabel();
}

// Whatever child is raised, the overlay is raised after it, so nothing brought forward later shows
// above the shade. Both calls go to the base class, which keeps this from calling itself.
void TMainForm::BringChildToFront(TVisualElement* child)
{
    TDialogForm::BringChildToFront(child);
    if (DarkShadowPanel && child != DarkShadowPanel)
        TDialogForm::BringChildToFront(DarkShadowPanel);
}

// ---------------------------------------------------------------------------

void TMainForm::OnHomeClick(TObject*)
{
    // The handlers of the menu buttons just navigate. Which button ends up pressed is decided in
    // OnMainUrlChanged, once the browser reports the address.
    NavigateMain(GlobalConfig->GetCloudHomeUrl());
}

void TMainForm::OnCatalogClick(TObject*)
{
    NavigateCatalog();
}

void TMainForm::NavigateCatalog()
{
    NavigateMain(GlobalConfig->GetCloudCatalogUrl());
}

void TMainForm::OnTopupClick(TObject*)
{
    NavigateMain(GlobalConfig->GetSteamTopUpUrl());
}

void TMainForm::OnTechSupportClick(TObject*)
{
    TBaseTolvaConfig* tolva = GlobalConfig->TolvaConfig();
    const UnicodeString url =
        u"https://" + (tolva ? tolva->GetSupportHost() : UnicodeString()) + u"/orpl_cloud";
    // Goes through OpenUrlChecked, not OpenPlatformUrl, so no rewrite rule is applied at this
    // point. Without a main application the click does nothing.
    if (TMainApplication* application = MainApplication())
        application->OpenUrlChecked(url);
}

void TMainForm::OnUserLicenseClick(TObject*)
{
    OpenPlatformUrl(DocumentationUrl(u"/terms_orpl/tou_orpl"));
}

void TMainForm::OnPrivacyPolicyClick(TObject*)
{
    OpenPlatformUrl(DocumentationUrl(u"/terms_orpl/privacy_orpl"));
}

// ---------------------------------------------------------------------------

bool TMainForm::OnBeforeBrowse(TMainChromeControl*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>& frame,
                               const UnicodeString& url, bool isRedirect)
{
    // Subframes do not change the page shown, and a redirect's address is left to OnAddressChange.
    if (frame && frame->IsMain() && !isRedirect) {
        // The game has to be set before OnMainUrlChanged, which reads it to decide whether a menu
        // button applies. A URL that belongs to no game clears it.
        if (gameControlPanel_) {
            TGamesController* games = GamesController();
            gameControlPanel_->SetGame(games ? games->FindGameByUrl(url) : nullptr);
        }
        OnMainUrlChanged(url);
    }
    // As in CEF, false lets the navigation go on; this handler just watches.
    return false;
}

void TMainForm::OnAddressChange(TMainChromeControl*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>& frame,
                                const UnicodeString& url)
{
    // Brings in the addresses OnBeforeBrowse passes over, such as the end of a redirect. The same
    // URL may arrive from both, which is harmless, since a second call finds OnRegistrationPage
    // already up to date.
    if (frame && frame->IsMain())
        OnMainUrlChanged(url);
}

void TMainForm::OnMainUrlChanged(const UnicodeString& url)
{
    TBaseTolvaConfig* tolva = GlobalConfig->TolvaConfig();
    const UnicodeString registration =
        u"https://" + (tolva ? tolva->GetCloudHost() : UnicodeString()) + u"/launch/registration";
    const bool onRegistration = UnderUrl(url, registration);
    TLogin* login = LoginController();
    // Acts on leaving the registration page: the member still holds the previous answer here, so
    // it must be updated after this test. An authorized user's cloud information is then requested
    // again.
    if (OnRegistrationPage && !onRegistration && login && login->AuthState &&
        login->AuthState->State == tasAuthorized)
        login->RequestCloudInfo();
    OnRegistrationPage = onRegistration;

    // The button of the page the URL lies under; where one page lies under
    // another (the catalogue under the home page), the nearer one.
    TMainMenuButton* button = nullptr;
    // While a game is shown the button stays null, so no menu page counts as current.
    if (!gameControlPanel_ || !gameControlPanel_->Game) {
        const std::pair<TMainMenuButton*, UnicodeString> pages[] = {
            {HomeButton, GlobalConfig->GetCloudHomeUrl()},
            {CatalogButton, GlobalConfig->GetCloudCatalogUrl()},
            {TopupSteamButton, GlobalConfig->GetSteamTopUpUrl()},
        };
        size_t longest = 0;
        // With a home address of 20 characters and a catalogue address of 27 beneath it, a
        // catalogue URL matches both and 27 wins. Since the comparison is strict, a length of 0
        // never selects a button and a tie keeps the earlier one.
        for (const auto& [candidate, page] : pages)
            if (const size_t length = UnderUrlLength(url, page); length > longest) {
                longest = length;
                button = candidate;
            }
    }
    ReleaseMenuButtons(button);
}

// Works out the wanted state afresh from the modal form, the window's enabled state and the search
// form, so it can be called after any change to them. When nothing differs it returns before the
// repaint.
void TMainForm::UpdateOverlay()
{
    if (!DarkShadowPanel)
        return;
    TGamesSearchForm* search = GamesSearchForm();
    const bool wanted = (Application && Application->GetModalForm()) || !GetEnabled() ||
                        (search && search->FormState == fsVisible);
    if (DarkShadowPanel->Visible == wanted)
        return;
    DarkShadowPanel->SetVisible(wanted);
    if (wanted)
        BringChildToFront(DarkShadowPanel);
    RequestRepaint(kRepaintElement);
}

// Needs GlobalConfig, and KespLine must be a valid index into KespLineNames. Call it after each
// change of the debug flags, as it also refreshes the settings panel's texts.
void TMainForm::UpdateDebugLabel()
{
    if (!DebugModeLabel)
        return;
    const UnicodeString flags = GlobalConfig->GetDebugModeText();
    DebugModeLabel->SetVisible(!flags.empty());
    DebugModeLabel->SetText(kBuildText + u"  line=" + KespLineNames[GlobalConfig->KespLine()] +
                            u"  debugmode=" + flags);
    if (SettingsPanel)
        SettingsPanel->UpdateTexts();
}

// ---------------------------------------------------------------------------

bool TMainForm::KeyDown(TKeyCommand command)
{
    // True means the command was handled here; other commands go on to the base form.
    if (command == kcCloseWindow) {
        HandleCloseRequest();
        return true;
    }
    if (command == kcFind) {
        ShowSearch();
        return true;
    }
    return TDialogForm::KeyDown(command);
}

void TMainForm::HandleKeyEvent(GdkEventKey* event)
{
    // The debug entry just looks on: the event goes to the base form in either case.
    if (event)
        HandleDebugKey(event->type == GDK_KEY_PRESS, event->keyval);
    TDialogForm::HandleKeyEvent(event);
}

// Flags are typed as decimal numbers with Ctrl and Alt held while the settings panel is visible.
// Each digit takes effect at once, so a longer number first undoes the shorter one: typing 1
// toggles flag 1, and a 2 soon after toggles flag 1 back and then toggles flag 12.
void TMainForm::HandleDebugKey(bool press, uint32_t keyValue)
{
    if (!SettingsPanel || !SettingsPanel->Visible || !Application)
        return;
    const TShiftState shift = Application->GetShiftState();
    if (!press) {
        // Releasing a digit with both modifiers still down keeps the number open. Once either is
        // up, the zero time makes the next digit start a new number.
        if ((shift & (ssCtrl | ssAlt)) != (ssCtrl | ssAlt))
            LastDebugDigitTime = 0;
        return;
    }
    // The modifiers must be exactly Ctrl and Alt, so a further one such as Shift blocks the entry.
    // Keypad digits have other key values in GDK and are ignored.
    if (shift != (ssCtrl | ssAlt) || keyValue < GDK_KEY_0 || keyValue > GDK_KEY_9)
        return;
    const int64_t now = ProcessClockMs();
    // The toggle in the else branch must run before the new digit is appended, while the text
    // still holds the number to undo.
    if (LastDebugDigitTime == 0 || now - LastDebugDigitTime >= kDebugDigitPeriod)
        TypedDebugDigits.clear();
    else
        ToggleTypedDebugFlag();
    // Set before the steps below, because they may put it back to 0 to end the number.
    LastDebugDigitTime = now;
    TypedDebugDigits += static_cast<char16_t>(u'0' + (keyValue - GDK_KEY_0));
    // The whole text is compared, so just a leading zero clears all flags; the zero in 10 is an
    // ordinary digit.
    if (TypedDebugDigits == u"0") {
        LastDebugDigitTime = 0;
        GlobalConfig->SetDebugMode(UnicodeString());
    } else {
        ToggleTypedDebugFlag();
    }
    if (TMainApplication* application = MainApplication())
        application->SendSimpleStatEvent(GlobalConfig->GetDebugModeText().empty() ? kStatDebugFlagsOff
                                                                                  : kStatDebugFlagsOn);
    UpdateDebugLabel();
}

// Switches the flag whose number is in TypedDebugDigits, so a second call with the same text takes
// the first one back. HandleDebugKey relies on that.
void TMainForm::ToggleTypedDebugFlag()
{
    int32_t n = 0;
    if (!TryStrToInt(TypedDebugDigits, n))
        return;
    // A number at or over the limit changes no flag and ends the entry, so the next digit starts
    // afresh instead of making it longer.
    if (n >= kTypedDebugFlagLimit) {
        LastDebugDigitTime = 0;
        return;
    }
    const UnicodeString current = GlobalConfig->GetDebugModeText();
    UnicodeString list;
    if (GlobalConfig->IsDebugFlag(n)) {
        // The added zeros give the first and last entries a separator on both sides, so one search
        // pattern finds them all. Removing 5 from 5;12;5 goes through 0;5;12;5;0 and leaves
        // 0;0;12;0;0.
        list = u"0;" + current + u";0";
        const UnicodeString from = u";" + IntToStr(n) + u";";
        for (size_t at = list.find(from); at != UnicodeString::npos; at = list.find(from, at)) {
            list.replace(at, from.size(), u";0;");
            // The search resumes at the new 0, whose closing separator may open the next match, as
            // in two equal entries side by side.
            ++at;
        }
    } else {
        list = current + u";" + IntToStr(n);
    }
    GlobalConfig->SetDebugMode(list);
}

void TMainForm::OnLogoutConfirmed()
{
    TLogin* login = LoginController();
    if (login && login->AuthState)
        login->AuthState->Reset(tasNone, 0, 0, 0);
    // The state must be saved before the form is hidden, or the hidden state itself would be kept.
    initialState_ = FormState;
    SetFormState(fsHidden);
    if (login)
        login->RestoreMainFormPending = true;
}
