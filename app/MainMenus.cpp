// The main window's account and debug popups, its settings panel and its
// tariff panel.
#include "app/MainMenus.h"
#include "app/AboutForm.h"

#include "app/AppUtil.h"
#include "app/Decoration.h"
#include "app/GameControlPanel.h"
#include "app/MainForm.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateUtil.h"
#include "bridges/ReportUtil.h"
#include "games/Login.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ComboBox.h"
#include "ui/widgets/controls/PopupFormButton.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/text/Label.h"

#include <algorithm>
#include <cmath>

namespace {

// UpdateTexts joins both with a dot behind the version text, which gives "19.71539".
const UnicodeString kBuildNumber = u"19";
const UnicodeString kRevisionNumber = u"71539";
// A limited plan has fewer included minutes than this.
constexpr int64_t kUnlimitedMinutes = 10000;
// Popup placements: below the anchor, and above it.
constexpr int32_t kPopupBelow = 1;
constexpr int32_t kPopupAbove = 2;
// A dialog's "yes" answer.
constexpr int32_t kAnswerYes = 2;

// Null while there is no configuration, so callers test the result before they read or write a
// setting.
TMainSection* MainIni()
{
    return GlobalConfig ? GlobalConfig->Main() : nullptr;
}

// Uses GlobalConfig untested and takes the line as an index, so the configuration must exist and
// its line must lie within KespLineNames.
UnicodeString LineName()
{
    return KespLineNames[GlobalConfig->KespLine()];
}

bool AnyDebugFlag()
{
    return !GlobalConfig->GetDebugModeText().empty();
}

// The cloud URL editors: the key text, the [Main] override and the
// effective URL.
struct TCloudUrlKey
{
    // The key does several jobs: it is the menu item's Tag, part of the captions and the name of
    // the edit form. FindCloudUrlKey gets back from it to the entry, so it has to be unique in the
    // table.
    const char16_t* Key;
    UnicodeString (TMainSection::*Get)();
    void (TMainSection::*Set)(const UnicodeString&);
    UnicodeString (TConfig::*Effective)();
};

// ShowDebugMenu makes one "Edit" item per entry, in this order, and all of them share one handler.
// A new URL needs just a new entry here.
const TCloudUrlKey kCloudUrlKeys[] = {
    {u"Cloud Home Url", &TMainSection::GetCloudHomeUrl, &TMainSection::SetCloudHomeUrl,
     &TConfig::GetCloudHomeUrl},
    {u"Cloud Catalog Url", &TMainSection::GetCloudCatalogUrl, &TMainSection::SetCloudCatalogUrl,
     &TConfig::GetCloudCatalogUrl},
    {u"Cloud Launch Url", &TMainSection::GetCloudGamingLaunchUrl, &TMainSection::SetCloudGamingLaunchUrl,
     &TConfig::GetCloudLaunchUrl},
    {u"Cloud Profile Url", &TMainSection::GetCloudProfileUrl, &TMainSection::SetCloudProfileUrl,
     &TConfig::GetCloudProfileUrl},
    {u"Cloud Profile Plans Url", &TMainSection::GetCloudProfilePlansUrl,
     &TMainSection::SetCloudProfilePlansUrl, &TConfig::GetCloudPlansUrl},
};

// Compares the text, not the pointer, because the key comes back as the Tag of a menu item or the
// name of a form. Null when no entry has that key.
const TCloudUrlKey* FindCloudUrlKey(const UnicodeString& key)
{
    for (const TCloudUrlKey& entry : kCloudUrlKeys)
        if (key == entry.Key)
            return &entry;
    return nullptr;
}

void RequestRestart(const UnicodeString& params)
{
    if (TMainApplication* application = MainApplication()) {
        // The parameters are stored first, so that they are in place when Terminate starts the
        // shutdown.
        application->SetRestartParams(params);
        application->Terminate();
    }
}

// Half the settings dialog's width, and the least it keeps to the panel's
// sides (96-dpi units).
constexpr double kDialogHalfWidth = 302;
constexpr double kDialogSideMargin = 24;

// The place is in 96-dpi units. The handle is released because the button lives on as a child of
// its parent and goes when the tariff panel destroys its children.
TButton* NewTariffButton(TVisualElement* parent, TSkinId skin, const UnicodeString& name, const TRectD& place)
{
    TButton* button = New<TButton>(parent, skin).release();
    button->SetName(name);
    button->SetBounds96(place);
    button->Cursor = crHandPoint;
    return button;
}

TLabel* NewTariffLabel(TVisualElement* parent, TSkinId skin, const UnicodeString& name, const TRectD& place,
                       const UnicodeString& text)
{
    TLabel* label = New<TLabel>(parent, skin).release();
    label->SetName(name);
    label->SetBounds96(place);
    label->SetText(text);
    // Lets clicks through to the time bar under the label, which would otherwise have dead spots
    // where its texts are.
    label->HitTransparent = true;
    return label;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings panel

void TSettingsPanel::Build()
{
    // Everything below is placed from the panel's own rectangle, so the panel needs its bounds
    // before Build runs; ShowSettingsPanel sets them first.
    const TRectD r = GetRect96();
    const double cx = (r.Left + r.Right) / 2;
    const double top = r.Top;
    // The dialog is 604 units wide, narrower in a narrow window: it keeps
    // kDialogSideMargin inside the panel, off the column and the window's edge.
    const double half = std::min(kDialogHalfWidth, (r.Right - r.Left) / 2 - kDialogSideMargin);
    TLabel* header = New<TLabel>(this, siHeader1).release();
    header->SetName(u"Header");
    header->SetBounds96(TRectD{cx - half, top + 26, cx + half - 104, top + 56});
    // Left and right both hang on the panel's middle (0.5) and top and bottom on its upper edge
    // (0): the header stays centred and keeps its size when the panel is resized.
    header->AnchorSides(nullptr, 0.5f, 0, 0.5f, 0);
    header->SetText(GetI18NString(iSettingsCaption));

    TPanel* dialog = New<TPanel>(this, siDialogPanel).release();
    dialog->SetName(u"DialogPanel");
    // In a panel 500 units wide half is min(302, 250 - 24) = 226, so the dialog is 452 wide. From
    // 652 units on it has its full 604.
    const TRectD d{cx - half, top + 66, cx + half, top + 358};
    dialog->SetBounds96(d);
    dialog->AnchorSides(nullptr, 0.5f, 0, 0.5f, 0);
    const double left = d.Left + 30;
    const double right = d.Right - 30;
    TLabel* label = New<TLabel>(dialog, siDialogLabel).release();
    label->SetName(u"QWLineLabel");
    label->SetBounds96(TRectD{left, d.Top + 20, right, d.Top + 42});
    label->SetText(GetI18NString(iSettingsQWLineLabel));
    QWLineComboBox = New<TComboBox>(dialog, siComboBox).release();
    QWLineComboBox->SetName(u"QWLineComboBox");
    const double comboTop = d.Top + 48;
    QWLineComboBox->SetBounds96(TRectD{left, comboTop, right, comboTop + 37});
    QWLineComboBox->OnSelect = TNotifyEvent(this, &TSettingsPanel::OnLineChanged);
    TPanel* delimiter = New<TPanel>(dialog, siHDelimiterPanel).release();
    delimiter->SetName(u"Delimiter");
    // Read back after SetBounds96, so these are real pixels. The line is placed in pixels too,
    // which keeps it exactly one pixel high at any scaling.
    const TRect combo = QWLineComboBox->Bounds;
    const int32_t lineTop = combo.Bottom + OwnerForm->ScaleValue(rmNearestEven, 28);
    delimiter->SetBounds(TRect{combo.Left, lineTop, combo.Right, lineTop + 1});
    ClearCacheButton = New<TButton>(dialog, siMessageFormButton).release();
    ClearCacheButton->SetName(u"UserLicenseButton");
    // Counted from the dialog's top, the combo box takes 48 to 85, the line lies 28 units lower at
    // about 113, and this button takes 145 to 185.
    ClearCacheButton->SetBounds96(TRectD{left, comboTop + 37 + 60, right, comboTop + 37 + 100});
    ClearCacheButton->SetCaption(GetI18NString(iDeleteTempFiles));
    ClearCacheButton->OnClick = TNotifyEvent(this, &TSettingsPanel::OnClearCacheClick);

    // A child of the panel and not of the dialog, as it lies below the dialog's frame; it
    // therefore needs the same centring anchors of its own.
    VersionButton = New<TButton>(this, siLinkButton2).release();
    VersionButton->SetName(u"UserLicenseButton");
    VersionButton->SetBounds96(TRectD{left, d.Bottom + 13, right, d.Bottom + 35});
    VersionButton->AnchorSides(nullptr, 0.5f, 0, 0.5f, 0);
    VersionButton->OnClick = TNotifyEvent(this, &TSettingsPanel::OnVersionClick);
    // Has to come last: UpdateTexts tests only the combo box and then sets the caption of
    // VersionButton as well.
    UpdateTexts();
}

void TSettingsPanel::OnVersionClick(TObject*)
{
    ShowAboutForm();
}

void TSettingsPanel::UpdateTexts()
{
    // Before Build there are no controls to fill.
    if (!QWLineComboBox)
        return;
    const int32_t line = MainIni() ? MainIni()->GetKespLine() : 0;
    TUnicodeStringList* items = QWLineComboBox->Items.get();
    // The list is made anew each time, because the debug flags and the stored line decide how many
    // items it has.
    items->Clear();
    // The order matters: an item's index is the line number that OnLineChanged stores, so a new
    // line cannot be put in between.
    items->Add(GetI18NString(iQWLineMain));
    items->Add(GetI18NString(iQWLineBeta));
    // Offered with a debug flag set, or when the alpha line is already stored; in the second case
    // the present choice would otherwise be missing from the list.
    if (AnyDebugFlag() || line == klAlpha)
        items->Add(GetI18NString(iQWLineAlpha));
    QWLineComboBox->SetItemIndex(line < items->Count() ? line : -1, false);
    UnicodeString caption = GetI18NString(iVersion) + u" " + kBuildNumber + u"." + kRevisionNumber;
    if (AnyDebugFlag())
        caption += u"   (line=" + LineName() + u"  debugmode=" + GlobalConfig->GetDebugModeText() + u")";
    VersionButton->SetCaption(caption);
}

void TSettingsPanel::RestartOnYes(const UnicodeString& params, int32_t modalResult)
{
    // Any other answer leaves the launcher running. What the caller stored before it asked stays
    // stored.
    if (modalResult == kAnswerYes)
        RequestRestart(params);
}

void TSettingsPanel::OnLineChanged(TObject*)
{
    TMainSection* main = MainIni();
    const int32_t line = QWLineComboBox->ItemIndex;
    // An index of -1 means that nothing is selected. Choosing the line that is already stored asks
    // no question.
    if (!main || line < 0 || line == main->GetKespLine())
        return;
    // Stored before the question is asked, so "not now" puts off only the restart and does not
    // undo the choice.
    main->SetKespLine(line);
    main->SetTempBackEnabled(true);
    ShowYesNoForm(
        GetI18NString(iAppTitle), FormatI18NString(iDoSelfUpdateNow, {GetI18NString(iAppTitle)}),
        GetI18NString(iDoRestart), GetI18NString(iNotNow),
        [](TForm*, int32_t& result) { RestartOnYes(UnicodeString(), result); }, 0, 0, OwnerForm, false);
}

void TSettingsPanel::OnClearCacheClick(TObject*)
{
    // The changed style is meant for this one question, so the form has to be made between this
    // call and RestoreMessageFormStyle. Returning in between would leave the other button skin to
    // later message forms.
    SaveMessageFormStyle().NoButtonSkin = siMsgButtonGhost;
    // Nothing is deleted here: a "yes" restarts the launcher with "-clearcache" as its parameter.
    ShowYesNoForm(
        GetI18NString(iAppTitle), FormatI18NString(iDoDeleteTempFilesAndRestart, {GetI18NString(iAppTitle)}),
        GetI18NString(iContinue), GetI18NString(iCancel),
        [](TForm*, int32_t& result) { RestartOnYes(u"-clearcache", result); }, 0, 0, OwnerForm, false);
    RestoreMessageFormStyle();
}

void TMainForm::ShowSettingsPanel(TObject*)
{
    // The panel is made at the first call and kept; later calls refresh it and show it again.
    if (!SettingsPanel) {
        SettingsPanel = New<TSettingsPanel>(this, siVertGradientPanel1).release();
        SettingsPanel->SetName(u"SettingsPanel");
        // Takes the place of the browser, and has to be set before Build, which works out its
        // layout from these bounds.
        SettingsPanel->SetBounds(GetBrowserRect());
        SettingsPanel->AnchorSides(nullptr, 0, 0, 1, 1);
        SettingsPanel->Build();
    }
    // Needed at every showing, since the line or the debug flags may have changed while the panel
    // was hidden.
    SettingsPanel->UpdateTexts();
    SettingsPanel->SetVisible(true);
    BringChildToFront(SettingsPanel);
    // The browser fills the same rectangle as the panel, so it is hidden while the settings are
    // shown.
    if (browser_)
        browser_->SetVisible(false);
    if (gameControlPanel_)
        gameControlPanel_->SetGame(nullptr);
}

// ---------------------------------------------------------------------------
// Account popup

void TMainForm::ShowAccountMenu(TObject*)
{
    if (!Application)
        return;
    // Done before the Down test, so a click that leaves the button up still closes open menus and
    // the hint.
    Application->ClosePopupMenus();
    Application->HideHint(false);
    if (!UserNameButton || !UserNameButton->Down)
        return;
    // Built once and used again at later openings; only the position is worked out each time.
    if (!AccountMenu) {
        AccountMenu = New<TPopupMenu>().release();
        AccountMenu->Name = u"AccountPopupMenu";
        AccountMenu->FormSkinId = siPopupMenuForm;
        New<TMenuItem>(AccountMenu, u"Мой профиль", TMenuItemEvent(this, &TMainForm::OnProfileClick),
                       siMenuUserProfileMenuItem)
            .release();
        New<TMenuItem>(AccountMenu, u"-", TMenuItemEvent()).release();
        New<TMenuItem>(AccountMenu, u"Выйти", TMenuItemEvent(this, &TMainForm::OnLogoutClick),
                       siMenuUserLogoutMenuItem)
            .release();
        AccountMenu->OnClose = TPopupMenuEvent(this, &TMainForm::OnAccountMenuClose);
    }
    // The anchor is a rectangle without height along the button's lower edge, so the menu opens
    // right under the button and does not cover it.
    const TRect b = UserNameButton->Bounds;
    Application->PopupMenuAt(this, AccountMenu, TRect{b.Left, b.Bottom, b.Right, b.Bottom}, kPopupBelow);
}

// ---------------------------------------------------------------------------
// Debug popup

void TMainForm::ShowDebugMenu(TObject*)
{
    if (!Application || !DebugModeLabel)
        return;
    if (!DebugMenu) {
        TMainSection* main = MainIni();
        DebugMenu = New<TPopupMenu>().release();
        DebugMenu->Name = u"AccountPopupMenu";
        DebugMenu->FormSkinId = siPopupMenuForm;
        // The caption is fixed when the menu is first built. That is enough, because switching the
        // mode asks for a restart.
        const bool stage = main && main->GetStage();
        New<TMenuItem>(DebugMenu, UnicodeString(stage ? u"Leave" : u"Enter") + u" Stage mode",
                       TMenuItemEvent(this, &TMainForm::OnToggleStageModeClick))
            .release();
        TMenuItem* cloud = New<TMenuItem>(DebugMenu, u"Cloud config", TMenuItemEvent()).release();
        TPopupMenu* submenu = New<TPopupMenu>(cloud).release();
        for (const TCloudUrlKey& entry : kCloudUrlKeys) {
            TMenuItem* item = New<TMenuItem>(submenu, u"Edit " + UnicodeString(entry.Key),
                                             TMenuItemEvent(this, &TMainForm::ShowCloudUrlEditor))
                                  .release();
            // All these items call ShowCloudUrlEditor, and the Tag is how it learns which URL was
            // meant.
            item->Tag = entry.Key;
        }
        New<TMenuItem>(DebugMenu, u"-", TMenuItemEvent()).release();
        New<TMenuItem>(DebugMenu, u"Open custom URL", TMenuItemEvent(this, &TMainForm::OnOpenCustomUrlClick))
            .release();
        New<TMenuItem>(DebugMenu, u"Open current page in external browser",
                       TMenuItemEvent(this, &TMainForm::OnOpenExternalClick))
            .release();
        TMenuItem* console =
            New<TMenuItem>(DebugMenu, u"Chrome console", TMenuItemEvent(this, &TMainForm::OnConsoleClick))
                .release();
        // Without a configured port there is no console to open.
        console->Visible = GlobalConfig->GetRemoteDebuggingPort() > 0;
        New<TMenuItem>(DebugMenu, u"Goto App folder", TMenuItemEvent(this, &TMainForm::OnAppFolderClick))
            .release();
        New<TMenuItem>(DebugMenu, u"Create logs", TMenuItemEvent(this, &TMainForm::OnCreateLogsClick))
            .release();
        TrafficLogItem = New<TMenuItem>(DebugMenu, u"Traffic logging ",
                                        TMenuItemEvent(this, &TMainForm::OnToggleTrafficLogClick))
                             .release();
    }
    // Set at each opening, outside the block that builds the menu, because the setting can change
    // between two openings.
    TrafficLogItem->Checked = GlobalConfig->GetLogHttpTraffic() > 0;
    // The mirror image of the account menu: a rectangle without height along the label's upper
    // edge, from which the menu opens upwards.
    const TRect b = DebugModeLabel->Bounds;
    Application->PopupMenuAt(this, DebugMenu, TRect{b.Left, b.Top, b.Right, b.Top}, kPopupAbove);
}

void TMainForm::OnProfileClick(TMenuItem*)
{
    NavigateMain(GlobalConfig->GetCloudProfileUrl());
}

void TMainForm::OnLogoutClick(TMenuItem*)
{
    OnLogoutConfirmed();
}

// Lets the button up again when the menu closes; otherwise it would go on looking pressed with no
// menu open.
void TMainForm::OnAccountMenuClose(TPopupMenu*)
{
    if (UserNameButton)
        UserNameButton->SetDown(false);
}

void TMainForm::OnOpenExternalClick(TMenuItem*)
{
    if (browser_ && Application)
        Application->OpenUrl(browser_->MainFrameUrl, true);
}

void TMainForm::OnConsoleClick(TMenuItem*)
{
    // The port is read at the click, while the item's visibility was settled when the menu was
    // built.
    if (Application)
        Application->OpenUrl(u"http://localhost:" + IntToStr(GlobalConfig->GetRemoteDebuggingPort()), true);
}

void TMainForm::OnAppFolderClick(TMenuItem*)
{
    if (Application)
        Application->OpenUrl(TConfig::GetConfigDir(), true);
}

void TMainForm::OnCreateLogsClick(TMenuItem*)
{
    TMainApplication* application = MainApplication();
    if (application && application->ReportCreator())
        application->ReportCreator()->Start({}, ZeroGameId, kMenuReportFlags, 0, UnicodeString());
}

void TMainForm::OnToggleStageModeClick(TMenuItem*)
{
    // The flag is turned over before the restart is asked for, so the shutdown already finds the
    // new value.
    if (TMainSection* main = MainIni())
        main->SetStage(!main->GetStage());
    RequestRestart(UnicodeString());
}

void TMainForm::OnToggleTrafficLogClick(TMenuItem*)
{
    // Any level from 1 up counts as on and goes to 0, and 0 goes to 1. A level of 2 therefore
    // comes back as 1 after two clicks. The check mark in ShowDebugMenu uses the same limit.
    GlobalConfig->SetLogHttpTraffic(GlobalConfig->GetLogHttpTraffic() < 1 ? 1 : 0);
}

void TMainForm::ShowCloudUrlEditor(TMenuItem* item)
{
    const TCloudUrlKey* entry = item ? FindCloudUrlKey(item->Tag) : nullptr;
    TMainSection* main = MainIni();
    // CloudUrlEditForm is set as long as an editor is open, so a second one cannot be opened
    // beside it.
    if (CloudUrlEditForm || !entry || !main)
        return;
    // The editor starts with the override from the [Main] section, or with the URL in effect when
    // there is none. Confirming the text unchanged stores it as the override.
    UnicodeString value = (main->*entry->Get)();
    if (value.empty())
        value = (GlobalConfig->*entry->Effective)();
    CloudUrlEditForm =
        New<TYesNoEditForm>(GetI18NString(iAppTitle), u"Enter the " + UnicodeString(entry->Key),
                            GetI18NString(iOk), GetI18NString(iCancel), value, this, false)
            .release();
    // The name carries the key to the closing callback, which finds the entry again through it.
    CloudUrlEditForm->SetName(entry->Key);
    CloudUrlEditForm->ShowLocked([this](TForm* form, int32_t& result) {
        auto* edit = static_cast<TYesNoEditForm*>(form);
        const TCloudUrlKey* key = FindCloudUrlKey(form->Name);
        if (result == kAnswerYes && key && MainIni())
            (MainIni()->*key->Set)(edit->GetEditText());
        // Cleared after every answer, not just "yes", and before the form is released: the field
        // then holds no pointer to a freed form, and the next editor may open.
        CloudUrlEditForm = nullptr;
        form->Release();
    });
}

void TMainForm::OnOpenCustomUrlClick(TMenuItem*)
{
    TMainSection* main = MainIni();
    if (!main)
        return;
    TYesNoEditForm* form = New<TYesNoEditForm>(GetI18NString(iAppTitle), u"Enter the URL", GetI18NString(iOk),
                                               GetI18NString(iCancel), main->GetOpenCustomUrl(), this, false)
                               .release();
    form->ShowLocked([this](TForm* closing, int32_t& result) {
        if (result == kAnswerYes) {
            // The text is stored even when it is empty, which clears the suggestion for next time.
            // A cancelled form changes nothing.
            const UnicodeString url = static_cast<TYesNoEditForm*>(closing)->GetEditText();
            if (TMainSection* section = MainIni())
                section->SetOpenCustomUrl(url);
            // The text is first offered as a launcher command. Only what ProcessCommand does not
            // take is opened as a page, and an empty text does neither.
            if (!url.empty() && !(Application && Application->ProcessCommand(url, csUnknown)))
                NavigateMain(url);
        }
        closing->Release();
    });
}

// ---------------------------------------------------------------------------
// Tariff panel

void TMainForm::UpdateTariffPanel()
{
    TLogin* login = LoginController();
    if (!TariffPanel || !login)
        return;
    const TCloudInfo& info = login->CloudInfo;
    if (AnyDebugFlag())
        LogDebug(GlobalLogger.load(), u"CloudInfo: PlanName=" + info.PlanName + u" IncludedMinutes=" +
                                          IntToStr(info.IncludedMinutes) + u" MinutesBalance=" +
                                          IntToStr(info.MinutesBalance) + u" ExpirationDate=" +
                                          IntToStr(info.ExpirationDate) + u" IsNewUser=" +
                                          (info.IsNewUser ? u"True" : u"False") + u" Slug=" + info.Slug +
                                          u" FamilyName=" + info.FamilyName);
    // The content is not updated in place: each call throws the old controls away and builds them
    // from the present CloudInfo.
    TariffPanel->DestroyChildren();
    // The bar was one of the children just destroyed. MoveBelowTariff and OnTariffRefresh test
    // this pointer, so it must not outlive the bar.
    TimeBar = nullptr;
    // For a new user or without a family name no bar is made; TimeBar stays null and
    // MoveBelowTariff folds the panel up.
    if (!info.IsNewUser && !info.FamilyName.empty()) {
        // Gray stays for any family name other than the two tested here.
        TSkinId gauge = siTariffCircleGaugeGray;
        if (info.FamilyName == u"allgames")
            gauge = siTariffCircleGaugeGreen;
        else if (info.FamilyName == u"fennick")
            gauge = siTariffCircleGaugeYellow;
        UpdateTariffTimeBar(gauge, info.PlanName);
    }
    // Called with or without a bar, and only after the children are made, since it takes the
    // panel's height from them.
    MoveBelowTariff();
}

void TMainForm::MoveBelowTariff()
{
    if (!TariffPanel || !FennickLogo)
        return;
    TRect panel = TariffPanel->Bounds;
    const TRect children = TariffPanel->GetChildrenBoundsRect();
    // The lower edge of the children less the panel's top gives the height. Without a bar it is 0,
    // which also hides the panel below.
    const int32_t height = TimeBar ? std::max(0, children.Bottom - panel.Top) : 0;
    panel.Bottom = panel.Top + height;
    TariffPanel->SetBounds(panel);
    TariffPanel->SetVisible(height > 0);
    // The delimiter and the menu buttons keep their distances below it.
    const int32_t shift = panel.Bottom - FennickLogo->Bounds.Top;
    // The shift is measured once, before the logo itself moves. With the panel's bottom at 278 and
    // the logo's top at 120, everything moves down by 158. A second call with the same height
    // finds the logo at 278 and moves nothing, so repeated calls do not add up.
    for (TVisualElement* element :
         {static_cast<TVisualElement*>(FennickLogo), static_cast<TVisualElement*>(HomeButton),
          static_cast<TVisualElement*>(CatalogButton), static_cast<TVisualElement*>(TopupSteamButton)}) {
        if (!element)
            continue;
        TRect r = element->Bounds;
        r.Top += shift;
        r.Bottom += shift;
        element->SetBounds(r);
    }
}

void TMainForm::UpdateTariffTimeBar(TSkinId gaugeSkin, const UnicodeString& planName)
{
    // The login is not tested again: UpdateTariffPanel, which calls this, has checked both it and
    // TariffPanel.
    const TCloudInfo& info = LoginController()->CloudInfo;
    // Included minutes from 0 to 9999 make a limited plan. 600 is limited, while -1 and 10000 both
    // count as unlimited.
    const bool limited = info.IncludedMinutes >= 0 && info.IncludedMinutes < kUnlimitedMinutes;
    const int64_t total = limited ? info.IncludedMinutes : 0;
    // A balance below zero is shown as nothing left.
    const int64_t balance = limited ? std::max<int64_t>(0, info.MinutesBalance) : 0;

    // Children are placed in the same coordinates as the panel, not from its corner, so every
    // rectangle below starts from left and top.
    const TRectD area = TariffPanel->GetRect96();
    const double left = area.Left;
    const double top = area.Top;
    const double width = area.Right - area.Left;
    const double cx = left + width / 2;
    TimeBar = New<TPanel>(TariffPanel, siTariffPanel1).release();
    TimeBar->SetName(u"TimeBar");
    TimeBar->SetBounds96(TRectD{left, top, left + width, top + 178});
    TimeBar->Cursor = crHandPoint;
    // With time left on a limited plan a click on the bar asks for the balance again. With none
    // left, or on an unlimited plan, it leads to the plans page.
    if (limited && balance > 0)
        TimeBar->OnClick = TNotifyEvent(this, &TMainForm::OnTariffRefresh);
    else
        TimeBar->OnClick = TNotifyEvent(this, &TMainForm::OnPlansClick);

    TCircleGauge* gauge = New<TCircleGauge>(TimeBar, gaugeSkin).release();
    gauge->SetName(u"CurTariff");
    gauge->SetBounds96(TRectD{cx - 50, top + 14, cx + 50, top + 114});
    gauge->HitTransparent = true;
    // An unlimited plan gives the gauge no numbers; the sign made further down takes the place of
    // the hours.
    if (limited) {
        gauge->SetTotal(total);
        gauge->SetBalance(balance);
    }

    TButton* plan =
        NewTariffButton(TimeBar, siTariffBtn3, u"CurTariff", TRectD{cx - 40, top + 126, cx + 40, top + 144});
    plan->SetCaption(FormatI18NString(iTariffX, {planName}));
    plan->OnClick = TNotifyEvent(this, &TMainForm::OnPlansClick);
    // A long plan name widens the button evenly about its middle. The right side is the left plus
    // the needed width, so halving an odd width loses no pixel: with the middle at 140 and 101
    // needed, it runs from 90 to 191.
    if (!plan->CaptionFits()) {
        const int32_t mid = (plan->Bounds.Left + plan->Bounds.Right) / 2;
        const TRect fit = plan->GetFitBounds(false, 3);
        const int32_t needed = RectWidth(fit);
        plan->SetBounds(TRect{mid - needed / 2, fit.Top, mid - needed / 2 + needed, fit.Bottom});
    }

    // A date of 0 or less counts as no date, and the line is left out.
    if (info.ExpirationDate > 0) {
        const UnicodeString date = FormatDateTimeText(u"ddddd", UnixToFixedZoneTime(info.ExpirationDate));
        // Five real pixels turned into 96-dpi units: at 192 dpi this is 2.5 units, which scale
        // back to 5 pixels.
        const double inset = 5 * 96.0 / Dpi;
        NewTariffLabel(TimeBar, siTariffLabel1, u"ExpirationDate",
                       TRectD{left + inset, top + 151, left + width - inset, top + 166},
                       FormatI18NString(iExpirationDate, {date}));
    }
    if (limited) {
        // Rounded to the nearest hour, with halves going to the even one by default: 90 minutes
        // show as 2 hours, 150 also as 2, and 29 as 0 although some time is left.
        const int64_t hours = static_cast<int64_t>(std::nearbyint(static_cast<double>(balance) / 60.0));
        NewTariffLabel(TimeBar, siTariffLabel2, u"HoursLeft",
                       TRectD{left + 4, top + 47, left + width + 4, top + 69},
                       FormatI18NString(iHours, {IntToStr(hours)}));
        NewTariffLabel(TimeBar, siTariffLabel3, u"TimeLeft", TRectD{left, top + 66, left + width, top + 82},
                       GetI18NString(iTariffTimeLeft));
    } else {
        TImagePanel* sign = New<TImagePanel>(TimeBar, siTariffUnlimitedSign).release();
        sign->SetName(u"UnlimitedSign");
        sign->SetBounds96(TRectD{left, top + 52, left + width, top + 79});
        sign->HitTransparent = true;
    }
    // An 18-unit square, 8 units from the bar's right and bottom edges. It asks for fresh data on
    // every plan, also where a click on the bar itself opens the plans page.
    TButton* refresh =
        NewTariffButton(TimeBar, siTariffRefresh, u"TariffRefresh",
                        TRectD{left + width - 26, top + 178 - 26, left + width - 8, top + 178 - 8});
    refresh->OnClick = TNotifyEvent(this, &TMainForm::OnTariffRefresh);
}

void TMainForm::OnTariffRefresh(TObject*)
{
    TLogin* login = LoginController();
    // The cursor changes only when RequestCloudInfo returns true. It is not set back here: the
    // next UpdateTariffPanel makes a new bar, which starts with the hand cursor.
    if (login && login->RequestCloudInfo() && TimeBar)
        TimeBar->Cursor = crAppStart;
}

void TMainForm::OnPlansClick(TObject*)
{
    NavigateMain(GlobalConfig->GetCloudPlansUrl());
}
