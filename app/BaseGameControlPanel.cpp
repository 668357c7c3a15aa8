// The game panel's common class: game assignment, the ticks, the demo state
// of the game page and the cloud button's clicks.
#include "app/BaseGameControlPanel.h"

#include "app/ActionButton.h"
#include "app/GameIconPanel.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/JsonWriter.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "bridges/PingController.h"
#include "browser/ChromeControl.h"
#include "texts/I18N.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/text/Label.h"

namespace {

// The page's function and the script around the state.
constexpr char16_t kDemoScriptHead[] =
    u"if (typeof qw_demo_update_state != 'undefined') {qw_demo_update_state(";
// Closes the call and then the block that the head opened, so the state placed between the two
// becomes the function's single argument.
constexpr char16_t kDemoScriptTail[] = u")};";

// A line of the size hint.
UnicodeString SizeLine(TI18N label, int64_t size)
{
    return GetI18NString(label) + u" " + FormatByteSize(size);
}

} // namespace

// ---------------------------------------------------------------- the game

void TBaseGameControlPanel::SetGame(TBaseGame* game)
{
    // Compared with the old Game, so this has to stay ahead of the assignment below. Setting the
    // same game again, or clearing it, does not restart the lights.
    if (game && game != Game && ActionButton)
        ActionButton->SetLightsRestartPending();
    Game = game;
    SetVisible(Game && !Game->IsPanelHidden());
    ShowTitle();
    // Keyboard focus left on the button's right part by the previous game moves to the left part,
    // so that a key press does not act on the menu part for the new game.
    if (Visible && OwnerForm && ActionButton && ActionButton->RightPart() &&
        OwnerForm->GetFocusedElement() == ActionButton->RightPart())
        OwnerForm->SetFocusedElement(ActionButton->LeftPart());
    UpdateChoices(true);
}

void TBaseGameControlPanel::FitTitleLabel()
{
    // KeepTitleSkin stops the fit as well, because fitting may change the skin.
    if (!Game || !GameTitle || Compact || NoTitleFit || KeepTitleSkin)
        return;
    const bool bothButtons = ActionButton && CloudButton && ActionButton->Visible && CloudButton->Visible;
    const double width = bothButtons ? NarrowTitleWidth : TitleWidth;
    GameTitle->SetWidth96(width);
    // Measured within the label's own limit: a single-line title is measured
    // whole, so a title that does not fit comes out wider than the label.
    double textWidth = GameTitle->GetTextSize(0).X;
    // The width was measured in the current skin, so it is measured again after the change. With
    // room for 300 units, a title of 340 takes the small skin; if it then measures 290 it fits and
    // gets no hint, while at 310 it keeps the small skin and gets one.
    if (width < textWidth && GameTitle->SkinId != siLabelGameTitleSmall2) {
        GameTitle->SetSkinId(siLabelGameTitleSmall2);
        textWidth = GameTitle->GetTextSize(0).X;
    }
    // The empty string matters too: it removes the hint left by an earlier title that did not fit.
    GameTitle->Hint = width < textWidth ? GameTitle->Text : UnicodeString();
}

void TBaseGameControlPanel::ShowTitle()
{
    if (GameLogo && GameTitle)
        GameTitle->SetText(Game ? Game->GetTitle() : UnicodeString());
    // Back to the regular skin before fitting, since FitTitleLabel only ever goes to the small
    // one. Without this a short title would stay small after a long one.
    if (GameTitle && !KeepTitleSkin && !Compact)
        GameTitle->SetSkinId(siLabelGameTitle);
    FitTitleLabel();
}

void TBaseGameControlPanel::UpdateTitle()
{
    // Runs on every 45 ms tick while the panel shows, so the text comparison keeps the label from
    // being set and measured again each time.
    if (Game && GameLogo && GameTitle && Game->GetTitle() != GameTitle->Text)
        ShowTitle();
}

void TBaseGameControlPanel::VisibleChanged()
{
    TBaseJSPanel::VisibleChanged();
    // PersBtn stands for the whole row here: if its parent is the panel, the row is hidden along
    // with it and nothing more is needed. This method only hides; showing the panel again does not
    // bring the pairs back from here.
    if (Visible || !PersBtn || PersBtn->Parent == this)
        return;
    // The choice row lives on another element: it goes with the panel.
    for (TButton* button : {PersBtn, WorldBtn, TerritoryBtn, ShardBtn, LanguageBtn, ClientConfigBtn})
        if (button)
            button->SetVisible(false);
    for (TLabel* label : {PersLbl, WorldLbl, TerritoryLbl, ShardLbl, LanguageLbl, ClientConfigLbl})
        if (label)
            label->SetVisible(false);
}

void TBaseGameControlPanel::SetBounds(const TRect& rect)
{
    TBaseJSPanel::SetBounds(rect);
}

// ---------------------------------------------------------------- ticks

void TBaseGameControlPanel::Subscribe()
{
    if (TTimerPool* pool = GetTimerPool45())
        pool->Subscribe(this, TTimerPoolCallback(this, &TBaseGameControlPanel::UpdateDemoStateIfChanged));
    if (TTimerPool* pool = GetTimerPool2000())
        pool->Subscribe(this, TTimerPoolCallback(this, &TBaseGameControlPanel::RefreshChoices));
    TPingController::Listeners().Add(TNotifyEvent(this, &TBaseGameControlPanel::OnPingResults));
}

void TBaseGameControlPanel::UnsubscribeAll()
{
    // Names the same object and method as the Add in Subscribe; the two have to be changed
    // together.
    TPingController::Listeners().Remove(TNotifyEvent(this, &TBaseGameControlPanel::OnPingResults));
    if (TTimerPool* pool = GetTimerPool45())
        pool->Unsubscribe(this);
    if (TTimerPool* pool = GetTimerPool2000())
        pool->Unsubscribe(this);
}

void TBaseGameControlPanel::BeforeDestruction()
{
    // Comes first, so that no tick or ping result reaches the panel once its menus are being
    // freed.
    UnsubscribeAll();
    for (TPopupMenu** menu : {&WorldPopupMenu, &ShardPopupMenu, &TerritoryPopupMenu, &LanguagePopupMenu,
                              &PersPopupMenu, &ClientConfigPopupMenu, &RefreshPingsPopupMenu})
        FreeAndNil(*menu);
    TBaseJSPanel::BeforeDestruction();
}

void TBaseGameControlPanel::UpdateDemoStateIfChanged(TTimerPool* /*pool*/)
{
    if (IsShowing()) {
        UpdateTitle();
        OnUpdateTimer();
        if (Game) {
            TDemoControlState state;
            BuildDemoState(state);
            // Sending runs a script in the page, so an unchanged state is not sent again at every
            // tick. The comparison covers all fields of the state, captions included.
            if (!(state == LastDemoState)) {
                LastDemoState = state;
                SendDemoState(GetPageBrowser());
            }
        }
        WasShowing = true;
    } else if (WasShowing) {
        // WasShowing limits this to the first tick after the panel stopped showing; later hidden
        // ticks do nothing.
        HideAdvicesInTree(this);
        WasShowing = false;
    }
}

void TBaseGameControlPanel::RefreshChoices(TTimerPool* /*pool*/)
{
    if (Game && IsShowing())
        UpdateChoices(false);
}

// ---------------------------------------------------------------- demo state

void TBaseGameControlPanel::BuildDemoState(TDemoControlState& state)
{
    // Cleared first, so that each early return below leaves cloud state 0, not offered.
    state.Clear();
    if (!Game || Game->Demo().Id == 0)
        return;
    TBaseGame* demo = FindGame(Game->Demo());
    if (!demo)
        return;
    const bool offered = !IsCloudButtonOff() && demo->IsCloudPlayable();
    const bool allowed = offered && IsCloudAllowed();
    const bool shown = offered && (allowed || demo->IsOnlyInCloudPlayable());
    // A demo that is cloud playable while cloud play is not allowed gives 2 if it can be played
    // only in the cloud, and 0 otherwise. If cloud play is allowed it gives 1, and with the cloud
    // button off it is 0 in every case.
    state.CloudState = !shown ? 0 : allowed ? 1 : 2;
}

UnicodeString TBaseGameControlPanel::DemoStateScript(const TDemoControlState& state)
{
    TJSONWriter writer(true, jlbNone);
    writer.BeginObject("cloud_button");
    writer.WriteInteger("state", state.CloudState);
    writer.EndObject();
    writer.BeginObject("action_button");
    writer.WriteInteger("state", state.ActionState);
    writer.WriteInteger("kind", state.ActionKind);
    writer.WriteString("caption", state.ActionCaption);
    writer.EndObject();
    writer.BeginObject("progress");
    writer.WriteString("caption", state.ProgressCaption);
    writer.WriteString("caption_ex", state.ProgressCaptionEx);
    writer.EndObject();
    // The writer's text is UTF-8 and the script is UTF-16, hence the conversion.
    return kDemoScriptHead + Utf8ToStr(writer.GetText()) + kDemoScriptTail;
}

void TBaseGameControlPanel::SendDemoState(TChromeControl* browser)
{
    if (!browser)
        return;
    // Builds a fresh state and leaves LastDemoState alone, so a call from outside the tick does
    // not affect the tick's change check.
    TDemoControlState state;
    BuildDemoState(state);
    RunInMainFrame(browser, DemoStateScript(state));
}

void TBaseGameControlPanel::DemoButtonClick(int32_t button, const TRect& /*rect*/)
{
    LogMessage(GlobalLogger.load(), u"--- Step: 1 - DemoButtonClick button:" + IntToStr(button));
    if (!Game || Game->Demo().Id == 0)
        return;
    TBaseGame* demo = FindGame(Game->Demo());
    // Clicks of other buttons are logged above and otherwise ignored.
    if (demo && button == 0)
        demo->PostPlayInCloud();
}

// ---------------------------------------------------------------- helpers of the state routine

void TBaseGameControlPanel::FormatSizeText(UnicodeString& text, bool isUpdate, int64_t size1, int64_t size2)
{
    // The sizes change meaning with the flag: for an update size1 is the patch and size2 the
    // installed size, while otherwise size1 is the download and size2 the basis of the disk
    // estimate.
    if (isUpdate) {
        text = SizeLine(iPatchSize, size1) + kLineBreak + SizeLine(iGameInstalledSize, size2);
        return;
    }
    // Without a game the caller's text stays as it was; the update text above needs no game.
    if (!Game)
        return;
    if (Game->IsClientDescLoaded()) {
        text = SizeLine(iDistribSize, size1) + kLineBreak + SizeLine(iTotalDiskSize, size1);
        return;
    }
    // With an estimate of 30 GB and a download of 10 GB, a game not yet installed gets a third
    // line of 40 GB.
    const int64_t estimate = TBaseGame::EstimateDiskSpace(size2);
    text = SizeLine(iDistribSize, size1) + kLineBreak + SizeLine(iGameInstalledSize, estimate);
    if (!Game->IsClientInstalled())
        text += kLineBreak + SizeLine(iTotalDiskSize, estimate + size1);
}

void TBaseGameControlPanel::CenterButtonInPanel(TVisualElement* panel, TVisualElement* button)
{
    const double panelRight = panel->GetRight96();
    const double width = button->GetWidth96();
    // In a panel 1000 wide, a button of 209 gets left 741 and ends at 950. One of 301 would end at
    // 996, past the limit of 990, so the overhang of 6 moves it to left 689. The shift begins with
    // buttons wider than 289; top and size are kept.
    double left = panelRight - width - (kButtonColumnWidth - width) / 2;
    const double overhang = left + width - (panelRight - kButtonRightMargin);
    if (overhang > 0)
        left -= overhang;
    const double top = button->GetTop96();
    button->SetBounds96(TRectD{left, top, left + width, top + button->GetHeight96()});
}

// ---------------------------------------------------------------- cloud button

void TBaseGameControlPanel::OnCloudButtonClick(TObject* /*sender*/)
{
    if (!Game) {
        LogError(GlobalLogger.load(), u"Game unassigned");
        return;
    }
    // Starts the panel's own game, unlike DemoButtonClick, which starts its demo version.
    Game->PostPlayInCloud();
}

void TBaseGameControlPanel::OnCloudMenuClick(TObject* sender)
{
    if (CloudButton && CloudButton->RightPart())
        CloudButton->RightPart()->SetDown(true);
    ActionMenuClick(sender);
}
