// The launcher's game panel: its elements and its state routine.
#include "app/GameControlPanel.h"

#include "app/ActionButton.h"
#include "app/AppUtil.h"
#include "app/Decoration.h"
#include "app/GameIconPanel.h"
#include "app/LabelPanel.h"
#include "app/LabelWithIcon.h"
#include "app/MainChromeControl.h"
#include "app/MainForm.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateUtil.h"
#include "games/GamesController.h"
#include "games/ShowcaseGame.h"
#include "services/Config.h"
#include "texts/I18N.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/panels/ImageElements.h"
#include "ui/widgets/skins/SkinLibrary.h"
#include "ui/widgets/text/Label.h"
#include "ui/widgets/text/UIFormats.h"

#include <algorithm>

namespace {

// The version line: two lines from this text height on, and the heights.
constexpr double kVersionTwoLineHeight = 25;
constexpr double kVersionHeightTwoLines = 35;
constexpr double kVersionHeightOneLine = 22;
// The text width a label is measured against when its own does not count.
constexpr double kUnboundedWidth = 100000;

// Gives up the holder that New returns, so the element lives on as a child of its parent. Rebuild
// clears such children with DestroyChildren, and callers only keep the plain pointer.
template <class T> T* Make(TVisualElement* parent, TSkinId skinId, const UnicodeString& name)
{
    T* element = New<T>(parent, skinId).release();
    element->SetName(name);
    return element;
}

// Null comes back for a missing skin library, a skin that is not an image skin, or a missing form.
// ApplyState relies on that null to switch the platform icon off instead of drawing nothing.
TImage* ImageOfSkin(TForm* form, TSkinId id)
{
    TSkin* skin = GetSkinLibrary() ? GetSkinLibrary()->GetSkin(id) : nullptr;
    auto* image = dynamic_cast<TImageSkin*>(skin);
    return form && image ? form->GetScaledImage(image->Image) : nullptr;
}

} // namespace

// ---------------------------------------------------------------- build

void TGameControlPanel::Place(TVisualElement* element, double left, double top, double right, double bottom)
{
    // Takes four edges, not a position and a size, so callers add the width to the left edge and
    // the height to the top themselves.
    element->SetBounds96(TRectD{left, top, right, bottom});
}

// Builds one label and button pair and stores both through the reference parameters, so the
// caller's members are set on return. For the name GamePers the label is called GamePersLbl and
// the button GamePers. Both start hidden.
void TGameControlPanel::AddLabel(const UnicodeString& name, TLabel*& label, TButton*& button)
{
    const TRectD r = GetRect96();
    label = Make<TLabel>(this, siLabelGameVersion, name + u"Lbl");
    // Label and button share the same top and the same height of 22. GetChoicesRight counts on
    // this when it takes one button's edges for the whole row.
    Place(label, r.Left, r.Top + 55, r.Left + 450, r.Top + 77);
    // The pair moves with the panel at once; the row's refresh places it in
    // the row again.
    label->AnchorSides(this, 0, 0, 0, 0);
    label->SetVisible(false);
    const bool mirrored = RightToLeftLayout && IsMirrored();
    button = Make<TButton>(this, mirrored ? siButtonDarkComboboxXMirror : siButtonDarkCombobox, name);
    Place(button, r.Left, r.Top + 55, r.Left + 100, r.Top + 77);
    button->AnchorSides(this, 0, 0, 0, 0);
    button->Toggle = true;
    button->Cursor = crArrow;
    button->SetVisible(false);
}

void TGameControlPanel::Rebuild()
{
    // Builds every element anew at its starting place. Most places are provisional, since
    // ApplyState moves, shows and hides elements on each update. Pointers from an earlier build
    // are stale once the children are destroyed, until the assignments below replace them.
    Compact = false;
    KeepTitleSkin = false;
    NoTitleFit = true;
    // A second build starts from an empty panel.
    DestroyChildren();
    const TRectD r = GetRect96();
    const double L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;

    GameLogo = Make<TGameIconPanel>(this, kDefaultSkinId, u"GameLogo");
    // Centres the 46 high logo in the panel: with a panel height of 100 it starts 27 below the top
    // and leaves 27 under it.
    const double logoTop = T + (B - T - 46) / 2;
    Place(GameLogo, L + 29, logoTop, L + 29 + 46, logoTop + 46);
    GameLogo->SetFitMode(4);
    GameLogo->AnchorSides(this, 0, 0, 0, 0);

    GameTitle = Make<TLabel>(this, siLabelGameTitle, u"GameTitle");
    Place(GameTitle, L + 106, T, R - 370, T + 54);
    // The left side holds to the panel's left and the right side to its right, so the title widens
    // with the panel. Elements anchored 1, 0, 1, 0 keep their width and move with the right edge.
    GameTitle->AnchorSides(this, 0, 0, 1, 0);
    // A panel 900 wide gives 900 - 370 - 106 = 424. The narrow width starts out equal to the full
    // one.
    TitleWidth = GameTitle->GetWidth96();
    NarrowTitleWidth = TitleWidth;

    VersionLbl = Make<TLabel>(this, siLabelGameVersion, u"VersionLbl");
    Place(VersionLbl, L + 106, T + 56, L + 556, T + 78);
    // Remembers the built offsets, 56 down and 106 across. LayoutTitleBlock moves the version line
    // beside the title while choices are shown and needs these to bring it back under the title
    // afterwards.
    versionTopOffset_ = VersionLbl->GetTop96() - T;
    versionLeftOffset_ = VersionLbl->GetLeft96() - L;

    StateCaptionLbl = Make<TLabel>(this, siProgressLabelWhiteBoldLeftAligned, u"StateCaptionLbl");
    Place(StateCaptionLbl, R - 370, T + 7, R - 10, T + 24);
    StateCaptionLbl->AnchorSides(this, 1, 0, 1, 0);

    AddLabel(u"GamePers", PersLbl, PersBtn);
    AddLabel(u"GameShard", ShardLbl, ShardBtn);
    AddLabel(u"GameWorld", WorldLbl, WorldBtn);
    AddLabel(u"GameTerritory", TerritoryLbl, TerritoryBtn);
    AddLabel(u"GameLanguage", LanguageLbl, LanguageBtn);
    AddLabel(u"ClientConfigSetting", ClientConfigLbl, ClientConfigBtn);
    TerritoryLbl->OnClickAt = TClickAtEvent(Base(), &TBaseGameControlPanel::OnTerritoryRightClick);
    TerritoryBtn->OnRightClick = TPointEvent(Base(), &TBaseGameControlPanel::OnTerritoryRightClick);
    TerritoryBtn->OnClick = TNotifyEvent(Base(), &TBaseGameControlPanel::ShowTerritoryMenu);

    WaitingPanel = Make<TWaitingPanel>(this, kDefaultSkinId, u"WaitingPanel");
    // The caption runs from R - 370 to R - 10, so its middle is R - 190 and the waiting panel
    // spans R - 204 to R - 172. Its top is T + 24 + 10 = T + 34.
    const double waitingLeft = (StateCaptionLbl->GetLeft96() + StateCaptionLbl->GetRight96()) / 2 - 14;
    const double waitingTop = StateCaptionLbl->GetBottom96() + 10;
    Place(WaitingPanel, waitingLeft, waitingTop, waitingLeft + 32, waitingTop + 32);
    WaitingPanel->SetVisible(false);

    Progress = Make<TAnimatedGauge>(this, siGaugeY, u"Progress");
    Place(Progress, R - 370, T + 30, R - 10, T + 36);
    ProgressLbl = Make<TLabel>(this, siProgressLabelWhite, u"ProgressLbl");
    Place(ProgressLbl, R - 370, T + 47, R - 170, T + 82);

    MarketLbl = Make<TLabel>(this, siLabelMarketState, u"MarketLbl");
    Place(MarketLbl, R - 250, B - 23, R - 70, B + 4);
    MarketLbl->SetVisible(false);
    MarketDiscountLabel = Make<TLabelPanel>(this, siMarketDiscountLabelPanel, u"MarketDiscountLabel");
    Place(MarketDiscountLabel, R - 250, B - 21, R - 70, B - 5);
    MarketDiscountLabel->SetVisible(false);
    MarketOrigPriceLbl = Make<TLabel>(this, siLabelMarketPrice, u"MarketOrigPriceLbl");
    // The original price takes exactly the discount label's rectangle. Bounds is handed to
    // SetBounds rather than to Place, so that both sides use the same units.
    MarketOrigPriceLbl->SetBounds(MarketDiscountLabel->Bounds);
    MarketOrigPriceLbl->SetVisible(false);

    ComingSoonButton = Make<THintButton>(this, siComingSoonButton, u"ComingSoonButton");
    Place(ComingSoonButton, R - 360, T + 49, R - 220, T + 81);
    // The order matters: the width is fitted to the caption, so the caption must be set first, and
    // centring needs the final width. The anchors follow in the loop below, once the button stands
    // where it belongs.
    ComingSoonButton->SetCaption(GetI18NString(iComingSoon3));
    ComingSoonButton->FitWidthToContent(false, 10);
    ComingSoonButton->CenterVerticallyOn(this);
    CenterButtonInPanel(this, ComingSoonButton);
    ComingSoonButton->OnClick = TNotifyEvent(this, &TGameControlPanel::ComingSoonClick);
    ComingSoonButton->SetVisible(false);
    // What is placed from the right edge keeps its distance to it.
    for (TVisualElement* element :
         std::initializer_list<TVisualElement*>{WaitingPanel, Progress, ProgressLbl, MarketLbl,
                                                MarketDiscountLabel, MarketOrigPriceLbl, ComingSoonButton})
        element->AnchorSides(this, 1, 0, 1, 0);

    ActionButton = Make<TActionButton>(this, siBlueMarketButton, u"ActionBtnMain");
    Place(ActionButton, R - 160, T + 49, R - 40, T + 81);
    ActionButton->AnchorSides(this, 1, 0, 1, 0);
    // The button can show as one piece or as two parts, so the main action is bound to the whole
    // and to the left part alike. The right part opens the menu instead.
    ActionButton->OnClick = TNotifyEvent(this, &TGameControlPanel::ActionButtonClick);
    ActionButton->LeftPart()->OnClick = TNotifyEvent(this, &TGameControlPanel::ActionButtonClick);
    ActionButton->RightPart()->OnClick = TNotifyEvent(this, &TGameControlPanel::ActionMenuClick);

    CloudButton = Make<TActionButton>(this, siCloudButton, u"CloudPlayBtn");
    Place(CloudButton, R - 40, T + 49, R - 10, T + 81);
    CloudButton->AnchorSides(this, 1, 0, 1, 0);
    CloudButton->LeftPart()->SetCaption(GetI18NString(iCloudPlay));
    CloudButton->OnClick = TNotifyEvent(Base(), &TBaseGameControlPanel::OnCloudButtonClick);
    CloudButton->LeftPart()->OnClick = TNotifyEvent(Base(), &TBaseGameControlPanel::OnCloudButtonClick);
    CloudButton->RightPart()->OnClick = TNotifyEvent(Base(), &TBaseGameControlPanel::OnCloudMenuClick);
    CloudButton->SetVisible(false);

    DistribSizeLbl = Make<TLabelWithIcon>(this, siDistribSizeLabel, u"DistribSizeLbl");
    Place(DistribSizeLbl, R - 160, T + 80, R - 10, B);
    DistribSizeLbl->AnchorSides(this, 1, 0, 1, 0);
    DistribSizeLbl->SetVisible(false);

    PlatformLbl = Make<TButton>(this, siLabelWithRightIcon, u"PlatformLbl");
    Place(PlatformLbl, R - 160, T + 80, R - 10, T + 100);
    PlatformLbl->AnchorSides(this, 1, 0, 1, 0);
    // A button used as a plain label: it stays disabled so that it takes no clicks. This is why
    // ApplyState has to fill its disabled icon as well.
    PlatformLbl->SetEnabled(false);
    PlatformLbl->SetVisible(false);

    const double labelTop = VersionLbl->GetTop96() + 8;
    ExpansionLbl = Make<TButton>(this, siMarketLabelExpansion, u"ExpansionLbl");
    BundleLbl = Make<TButton>(this, siMarketLabelBundle, u"BundleLbl");
    // Both tags start in the same spot, ending at the title's left edge with their top at T + 64.
    // The caption is set before the width is fitted to it.
    for (auto [label, text] : {std::pair{ExpansionLbl, iExpansion}, std::pair{BundleLbl, iBundle}}) {
        Place(label, GameTitle->GetLeft96() - 40, labelTop, GameTitle->GetLeft96(), labelTop + 20);
        label->SetCaption(GetI18NString(text));
        label->FitWidthToContent(true, 16);
        label->SetEnabled(false);
        label->SetVisible(false);
    }

    // Stays last, so that whatever it connects finds all the elements above already built.
    Subscribe();
}

// ---------------------------------------------------------------- overrides

void TGameControlPanel::VisibleChanged()
{
    TBaseGameControlPanel::VisibleChanged();
    // The blurred background belongs to the main form, so it follows the panel only when the owner
    // is that form and has one. Under another owner the cast gives null and nothing more happens.
    if (auto* form = dynamic_cast<TMainForm*>(OwnerForm); form && form->BlurBackground())
        form->BlurBackground()->SetVisible(Visible);
}

TTolvaAuthStateData* TGameControlPanel::GetLoginState()
{
    // Null means that the application, its login services or the state itself is not there, so
    // callers must check the result.
    TMainApplication* application = MainApplication();
    return application && application->LoginServices() ? application->LoginServices()->AuthState() : nullptr;
}

bool TGameControlPanel::IsCloudAllowed()
{
    return GlobalConfig && GlobalConfig->IsCloudGamingSupported();
}

TBaseGame* TGameControlPanel::FindGame(const TGameId& id)
{
    TGamesController* controller = GamesController();
    return controller && controller->Games() ? controller->Games()->FindGame(id) : nullptr;
}

TChromeControl* TGameControlPanel::GetPageBrowser()
{
    TMainForm* form = MainWindow();
    return form ? form->Browser() : nullptr;
}

double TGameControlPanel::GetChoicesLeft()
{
    // The choices line up with the title's left edge. Before the first build there is no title,
    // and the panel's own left edge stands in.
    return GameTitle ? GameTitle->GetLeft96() : GetLeft96();
}

double TGameControlPanel::GetChoicesRight()
{
    // Starts at the panel's right margin and moves left for each visible element that shares some
    // height with the choice row. With the row at its built T + 55 to T + 77, the progress gauge
    // at T + 30 to T + 36 does not count, but the progress text at T + 47 to T + 82 does and pulls
    // the limit to R - 370 less the gap. Edges that merely touch do not count as overlap.
    double right = GetRight96() - kButtonRightMargin;
    if (!TerritoryBtn)
        return right;
    // Every pair of the row is built at the region button's height.
    const double top = TerritoryBtn->GetTop96();
    const double bottom = TerritoryBtn->GetBottom96();
    for (TVisualElement* element : std::initializer_list<TVisualElement*>{
             ActionButton, CloudButton, ComingSoonButton, StateCaptionLbl, Progress, ProgressLbl,
             WaitingPanel, DistribSizeLbl, PlatformLbl, MarketLbl, MarketDiscountLabel, MarketOrigPriceLbl})
        if (element && element->Visible && element->GetTop96() < bottom && element->GetBottom96() > top)
            right = std::min(right, element->GetLeft96() - kChoicePairGap);
    return right;
}

// ---------------------------------------------------------------- states

void TGameControlPanel::InitWishlistState(TGamePanelStateInfo& state, bool marked)
{
    state.ActionShown = true;
    // Before launch the button still shows its caption but cannot be pressed.
    state.ActionEnabled = !Game->IsBeforeLaunch();
    state.ActionCaption = GetI18NString(marked ? iInWishList : iAddToWishList);
    state.ActionSkinId =
        marked ? siDarkThemeInWishListMarketButton18 : siDarkThemeAddToWishListMarketButton18;
}

void TGameControlPanel::InitProgressState(TGamePanelStateInfo& state)
{
    // An empty caption makes PlaceButtons hide the action button, and a total of zero makes
    // ApplyState hide the gauge. This overrides progress that InitDemoControlState may have filled
    // in, leaving the coming soon button with the launch date as its hint.
    state.ActionCaption.clear();
    state.ComingSoon = true;
    state.ComingSoonHint = Game->GetLaunchDateText();
    state.Progress.Total = 0;
}

void TGameControlPanel::OnUpdateTimer()
{
    // Without a game the panel keeps what it last showed.
    if (!Game)
        return;
    // Each update starts from a fresh state, so nothing carries over from the one before. The
    // defaults are filled first, DecideState then overwrites what the game's situation calls for,
    // and ApplyState is what touches the elements.
    TGamePanelStateInfo state;
    if (TUISchemeSkin* scheme = GetUISchemeSkin())
        state.ActionSkinId = scheme->MainButtonSkinId;
    Game->InitDemoControlState(state.Progress);
    DecideState(state);
    ApplyState(state, Game->GetGameState());
}

void TGameControlPanel::DecideState(TGamePanelStateInfo& state)
{
    // The checks run in order of precedence and the first match ends the routine: a purchase
    // offer, then an unreleased game, then a component of another game, and only then the install
    // state. Moving a check changes which one wins for a game that meets several.
    if (Game->IsPurchaseOffered()) {
        state.CloudShown = true;
        return;
    }
    if (!Game->IsReleased()) {
        if (Game->IsPartnerGame())
            InitWishlistState(state, Game->IsCloudPlaySelected());
        else
            InitProgressState(state);
        return;
    }
    if (Game->HasComponentParent()) {
        state.ActionCaption = GetI18NString(iToMainGame);
        state.ActionShown = true;
        // Choosing the left skin of the small pair is what makes PlaceButtons draw a two-part
        // button. Without a scheme the skin set earlier stays.
        if (TUISchemeSkin* scheme = GetUISchemeSkin())
            state.ActionSkinId = scheme->SmallButtonLeftSkinId;
        return;
    }
    const int32_t gameState = Game->GetGameState();
    const UnicodeString prefix = Utf8ToStr(ClassName());
    switch (gameState) {
    case gsUndefined:
        LogDebug(GlobalLogger.load(), u"GameState=gsUndefined in OnUpdateTimer", prefix);
        break;
    case gsNotInstalled:
        state.ActionCaption = GetI18NString(iDownload);
        state.ActionShown = true;
        state.SizeLabel = true;
        state.CloudShown = true;
        break;
    default:
        // The raw number is shown on the panel: a state of 12 that has no case here reads "State =
        // 12". A new state needs its own case to get a caption and an action.
        state.StateCaption = u"State = " + IntToStr(gameState);
        LogDebug(GlobalLogger.load(), u"OnUpdateTimer unsupported GameState=" + IntToStr(gameState), prefix);
        break;
    }
}

void TGameControlPanel::ApplyState(TGamePanelStateInfo& state, int32_t gameState)
{
    lastShownState_ = gameState;
    // Cloud availability.
    const bool cloudCounts =
        state.CloudShown && !IsCloudButtonOff() && Game->IsCloudPlayable() && IsCloudAllowed();
    // A game playable only in the cloud shows the cloud button even when cloud play does not count
    // right now. The button is then visible but disabled, and its hint tells why.
    bool cloudVisible = Game->IsOnlyInCloudPlayable() || cloudCounts;
    // In this mode the cloud button replaces the action button. If there is no cloud button to
    // show, a greyed Play button that cannot be pressed appears with the platform note.
    if (CloudOnlyMode) {
        state.ActionCaption.clear();
        state.SizeLabel = false;
        if (!cloudVisible) {
            state.ActionCaption = GetI18NString(iPlay);
            state.ActionSkinId = siActionBtnDkGray;
            state.ActionEnabled = false;
            state.PlatformNote = true;
        }
    }
    // Comes after the cloud-only step so that a restriction also removes the Play caption and
    // platform note set there.
    if (Game->IsServerRestricted()) {
        state.ActionEnabled = false;
        cloudVisible = false;
        state.SizeLabel = false;
        state.PlatformNote = false;
        state.ComingSoon = false;
        state.ActionCaption.clear();
        state.StateCaption.clear();
    }
    // Has the last word on the state's captions and flags. The cloud decision is already held in
    // local variables, so changing CloudShown here no longer affects the cloud button.
    AdjustStateInfo(state);

    WaitingPanel->SetVisible(false);
    if (!state.StateCaption.empty()) {
        StateCaptionLbl->SetText(state.StateCaption);
        StateCaptionLbl->SetVisible(true);
    } else {
        StateCaptionLbl->SetVisible(false);
        StateCaptionLbl->HideAdvice();
    }
    if (state.Progress.Total == 0) {
        Progress->SetVisible(false);
        Progress->SetMax(0);
        Progress->SetPosition(0);
    } else {
        Progress->SetMax(state.Progress.Total);
        Progress->SetPosition(state.Progress.Done);
        Progress->SetVisible(true);
    }

    // Needs the caption and gauge above settled, since their visibility decides where the size
    // label goes. It must also precede the version line, which measures its room against the two
    // buttons.
    PlaceButtons(state, cloudVisible);
    CloudButton->SetEnabled(cloudCounts && !Game->IsCloudDisabled());
    // The framework shows Hint while the button is enabled and DisabledHint
    // while it is not: why there is no cloud play is told only when there is none.
    CloudButton->LeftPart()->Hint.clear();
    CloudButton->LeftPart()->DisabledHint =
        GetI18NString(Game->IsCloudDisabled() ? iGameOnMaintance : iUnavailableCloudRegion);
    ActionButton->SetEnabled(state.ActionEnabled);
    ActionButton->SetEffectsActive(state.ActionEnabled && ActionButton->Visible);

    // MarketLbl has to be hidden before UpdateVersionLine, because GetFreeWidth treats a visible
    // one as an obstacle.
    for (TVisualElement* element : std::initializer_list<TVisualElement*>{
             MarketLbl, MarketDiscountLabel, MarketOrigPriceLbl, ExpansionLbl, BundleLbl})
        element->SetVisible(false);

    UpdateVersionLine();
    // Runs after UpdateVersionLine because it reads that line's text, skin and visibility.
    LayoutTitleBlock();

    if (state.SizeLabel) {
        DistribSizeLbl->SetText(FormatByteSize(Game->GetInstalledSize()));
        DistribSizeLbl->SetVisible(true);
    } else {
        DistribSizeLbl->SetVisible(false);
    }
    if (state.PlatformNote) {
        PlatformLbl->SetCaption(GetI18NString(iWindowsPlatform));
        PlatformLbl->NormalIcon = ImageOfSkin(OwnerForm, siPlatformWindowsImage);
        PlatformLbl->DisabledIcon = PlatformLbl->NormalIcon;
        PlatformLbl->ShowIcon = PlatformLbl->NormalIcon != nullptr;
    }
    PlatformLbl->SetVisible(state.PlatformNote);
    ComingSoonButton->SetAdviceText(state.ComingSoonHint);
    ComingSoonButton->SetVisible(state.ComingSoon);
    const UnicodeString progressText = BuildProgressText(state, gameState);
    // An empty text leaves the old one in the label, which is hidden just below.
    if (!progressText.empty())
        ProgressLbl->SetText(progressText);
    ProgressLbl->SetVisible(!progressText.empty());
    // Comes last, since the limit depends on which elements are visible by now and where they
    // stand.
    FitChoiceRow(GetChoicesRight());
}

void TGameControlPanel::PlaceButtons(const TGamePanelStateInfo& state, bool cloudVisible)
{
    const TRectD r = GetRect96();
    // The place without cloud play. With it, the action button moves to end 30 before the panel's
    // right edge: for an edge at 1000 that is 970.
    TRectD action{r.Right - 244.5, r.Top + 27, r.Right - 244.5 + kActionWidth, r.Top + 27 + kActionHeight};
    // The size label sits 17 lower while a state caption or gauge is shown.
    const double sizeTop = r.Top + (StateCaptionLbl->Visible || Progress->Visible ? 80 : 63);
    Place(DistribSizeLbl, action.Left, sizeTop, action.Right, r.Bottom);
    TRectD cloud{};
    if (cloudVisible) {
        action = TRectD{r.Right - 30 - kActionWidth, action.Top, r.Right - 30, action.Bottom};
        // No caption means no action button, so the cloud button takes the right-hand place at its
        // wide size. Otherwise it is narrow and ends 12 before the action button's left edge.
        if (state.ActionCaption.empty())
            cloud = TRectD{r.Right - 30 - kCloudWideWidth, action.Top, r.Right - 30, action.Bottom};
        else
            cloud = TRectD{action.Left - 12 - kCloudNarrowWidth, action.Top, action.Left - 12, action.Bottom};
    }
    const double platformTop = action.Bottom + 3;
    Place(PlatformLbl, action.Left, platformTop, action.Right, platformTop + 20);

    // The captions first: a caption setter fits the button to its text, the
    // place below is what the panel shows.
    TUISchemeSkin* scheme = GetUISchemeSkin();
    // The skin id alone decides the button's form. A left skin of the scheme's main or small pair
    // gives two parts with the matching right skin, and any other id, or a missing scheme, gives a
    // single button.
    if (scheme && state.ActionSkinId == scheme->MainButtonLeftSkinId)
        ActionButton->SetSideCaption(state.ActionCaption, scheme->MainButtonLeftSkinId,
                                     scheme->MainButtonRightSkinId);
    else if (scheme && state.ActionSkinId == scheme->SmallButtonLeftSkinId)
        ActionButton->SetSideCaption(state.ActionCaption, scheme->SmallButtonLeftSkinId,
                                     scheme->SmallButtonRightSkinId);
    else
        ActionButton->SetMainCaption(state.ActionCaption, state.ActionSkinId);
    Place(ActionButton, action.Left, action.Top, action.Right, action.Bottom);
    ActionButton->SetVisible(!state.ActionCaption.empty());
    CloudButton->SetVisible(cloudVisible);
    if (cloudVisible) {
        CloudButton->UpdateCaptions();
        Place(CloudButton, cloud.Left, cloud.Top, cloud.Right, cloud.Bottom);
    }
}

void TGameControlPanel::UpdateVersionLine()
{
    const int64_t stamp = Game->GetDistribTimestamp();
    UnicodeString version;
    // The version text is added only for a game with that URL base or one removed from the
    // showcase, and only while no installed name text exists.
    if ((Game->HasDroskUrlBase() || Game->IsRemovedFromShowcase()) && !Game->IsAnyInstalledNameText())
        version = Game->GetDistribVersionText();
    UnicodeString text;
    // A stamp of zero means there is no date to show. With a stamp, a version 1.2 goes in front of
    // the date as "1.2 " and an empty version leaves the date alone. Without one, a pending
    // request is reported before a missing showcase entry, and if neither holds the text stays
    // empty and the line is hidden.
    if (stamp != 0)
        text = FormatI18NString(iFormatDistribVersion,
                                {version.empty() ? UnicodeString() : version + u" ",
                                 DateToStrFS(UnixToFixedZoneTime(stamp), NumericDateFormat)});
    else if (Game->IsInfoPending())
        text = GetI18NString(iGameInfoReceiving);
    else if (Game->IsRemovedFromShowcase())
        text = GetI18NString(iGameMissingOnShowcase);
    // Kept even when the label ends up hidden for lack of room, so that LayoutTitleBlock can offer
    // it as the title's hint.
    versionText_ = text;
    // A text with a line break gets the small skin. It is set before GetFreeWidth measures the
    // text, so the measure fits what is drawn.
    VersionLbl->SetSkinId(text.find(u'\n') != UnicodeString::npos || text.find(u'\r') != UnicodeString::npos
                              ? siLabelGameVersionSmall
                              : siLabelGameVersion);
    VersionLbl->SetText(text);
    VersionLbl->SetVisible(!text.empty() && GetFreeWidth());
}

bool TGameControlPanel::AnyChoiceVisible()
{
    // The null checks let this run before the pairs are built, when it answers false.
    for (TButton* button : {PersBtn, ShardBtn, WorldBtn, TerritoryBtn, LanguageBtn, ClientConfigBtn})
        if (button && button->Visible)
            return true;
    for (TLabel* label : {PersLbl, ShardLbl, WorldLbl, TerritoryLbl, LanguageLbl, ClientConfigLbl})
        if (label && label->Visible)
            return true;
    return false;
}

void TGameControlPanel::LayoutTitleBlock()
{
    const TRectD r = GetRect96();
    const bool twoLines = VersionLbl->GetTextSize(VersionLbl->GetWidth96()).Y > kVersionTwoLineHeight;
    const double versionHeight = twoLines ? kVersionHeightTwoLines : kVersionHeightOneLine;
    const bool choices = AnyChoiceVisible();
    // With neither a version line nor choices the title drops by 18 to fill the gap. The top is
    // worked out from the panel each time, so repeated updates do not add up.
    const double titleTop = VersionLbl->Visible || choices ? r.Top : r.Top + 18;
    Place(GameTitle, GameTitle->GetLeft96(), titleTop, GameTitle->GetRight96(),
          titleTop + GameTitle->GetHeight96());
    double left = r.Left + versionLeftOffset_;
    double top = r.Top + versionTopOffset_;
    if (choices) {
        left = GameTitle->GetLeft96() + GameTitle->GetTextSize(GameTitle->GetWidth96()).X + 30;
        top = (GameTitle->GetTop96() + GameTitle->GetBottom96()) / 2 - (twoLines ? 17 : 10);
    }
    Place(VersionLbl, left, top, left + VersionLbl->GetWidth96(), top + versionHeight);
    GameTitle->Hint = !versionText_.empty() && !VersionLbl->Visible ? versionText_ : UnicodeString();
}

bool TGameControlPanel::GetFreeWidth()
{
    // Returns whether the version text fits, not a width. It is measured unwrapped with 8 to
    // spare: a text of 180 starting at 106 ends at 294, which fits before a button at 294 but not
    // before one at 290. Only horizontal room is compared.
    const double end = VersionLbl->GetTextSize(kUnboundedWidth).X + VersionLbl->GetLeft96() + 8;
    for (TVisualElement* element :
         std::initializer_list<TVisualElement*>{ActionButton, CloudButton, ComingSoonButton, MarketLbl})
        if (element && element->Visible && end > element->GetLeft96())
            return false;
    return true;
}

UnicodeString TGameControlPanel::BuildProgressText(const TGamePanelStateInfo& state, int32_t gameState)
{
    // No progress text while test data downloads.
    if (gameState == gsDownloadingTestData)
        return {};
    // (No price line is shown before it, so the speed always has its line.)
    UnicodeString text;
    // A negative speed or time means there is no value, while zero is shown. With both present the
    // time left goes on a second line under the speed, and with neither the empty result makes
    // ApplyState hide the label.
    if (state.Progress.Speed >= 0)
        text = FormatI18NString(iFormatSpeed, {FormatByteSize(state.Progress.Speed)});
    if (state.Progress.Seconds >= 0)
        text = ConcatNonEmpty(text, FormatI18NString(iTimeLeft, {FormatDuration(state.Progress.Seconds)}),
                              kLineBreak);
    return text;
}
