// The selection dialogs' shared part, the server dialog and the hooks.
//
// FillShards (list):
//   1. The waiting state goes; s is the game's selected server; anyLoad: a
//      server reports a Load above 0; a server with the Default flag is
//      shown as recommended.
//   2. Client width 482 with anyLoad, else 364, height 200, centred on the
//      owner.
//   3. A row per server that is selectable for the dialog's region and the
//      show-hidden-servers setting, in list order, 41 units apart from the
//      form skin's list inset + 12, with a separator above every row but the
//      first; the "Allowed shards: " line names them.
//   4. No row: the dialog is released and text 60 is shown in an HTML OK box
//      owned by the main window.
//   5. Otherwise a single row is stored at once and applies; so does a
//      listed selection when the game page offers server switching. The
//      dialog fits its rows (within the monitor's work area). Without apply
//      event 1305 is sent and the dialog is shown.
#include "app/SelectForms.h"

#include "app/AppUtil.h"
#include "app/GameIconPanel.h"
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "games/BaseGamesUtil.h"
#include "games/GameUiHooks.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/panels/BackPanel.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/HtmlLabel.h"
#include "ui/widgets/text/Label.h"
#include "ui/widgets/text/LinkCheck.h"
#include "ui/widgets/text/MarkupEscape.h"

#include <algorithm>

namespace {

// Passed to LogMessage as the last argument, so the server dialog's log lines carry this name.
constexpr const char16_t* kShardFormClass = u"TShardSelectForm";
// Client sizes (design units).
constexpr int32_t kShardFormWidth = 482;
// 482 - 118 = 364 units. The rows carry no load gauge at this width, because both are chosen by
// the same anyLoad flag.
constexpr int32_t kShardFormNarrowWidth = kShardFormWidth - 118;
// A provisional height: Build and FillShards start from it, and FillShards replaces it once the
// last row's position is known.
constexpr int32_t kShardFormHeight = 200;
// Server rows: pitch and height.
constexpr int32_t kShardRowPitch = 41;
// One unit less than the pitch, which leaves a gap of 41 - 40 = 1 unit between rows for the
// separator line.
constexpr int32_t kShardRowHeight = 40;
// The separators' grey.
constexpr TBGRAColor kDelimColor = 0xFF606060;
// GetMonitorWorkArea's kind for the work area.
constexpr int32_t kWorkArea = 1;

// Counts the dialogs created. A serial, unlike a pointer, still tells a dialog from a later one
// after the first has been destroyed.
uint64_t g_nextSerial = 0;

// Opens the dialogs' links through the launcher's URL policy.
struct TLinkOpener
{
    // Returns false only when there is no main application. A link that the URL check refuses is
    // logged and still returns true.
    bool Open(TObject*, const UnicodeString& href)
    {
        TMainApplication* application = MainApplication();
        if (!application)
            return false;
        if (!application->OpenUrlChecked(href))
            LogMessage(GlobalLogger.load(), u"Link refused: " + AddressLogText(href), u"TAbstractSelectForm");
        return true;
    }
};
TLinkOpener g_linkOpener;

// The handler is bound to a file-level object and not to a dialog, so it stays valid for a message
// box that outlives the dialog that opened it.
TLinkClickEvent LinkOpenEvent()
{
    return TLinkClickEvent(&g_linkOpener, &TLinkOpener::Open);
}

// The scheme is lower-cased before the comparison, so "HTTPS" counts as well. Anything other than
// http or https yields false, and MaintenanceMarkup then writes no link.
bool IsWebAddress(const UnicodeString& url)
{
    const UnicodeString scheme = AsciiLowerCase(LinkScheme(url));
    return scheme == u"http" || scheme == u"https";
}

// The disabled, mouse-transparent look of the rows' parts.
void MakeInert(TVisualElement* element)
{
    // Title, gauge and badge lie on top of the row button. Taking them out of hit testing lets a
    // press on them reach the row's own MouseDown.
    element->SetEnabled(false);
    element->HitTransparent = true;
    element->HitMode = kHitNever;
}

} // namespace

// Languages without a case of their own get the English badge.
TSkinId RecommendedBadgeSkin(TI18NLanguage language)
{
    switch (language) {
    case lRu:
        return siShardRecommendedRUPanel;
    case lDe:
        return siShardRecommendedDEPanel;
    case lFr:
        return siShardRecommendedFRPanel;
    case lPl:
        return siShardRecommendedPLPanel;
    case lTr:
        return siShardRecommendedTRPanel;
    default:
        return siShardRecommendedENPanel;
    }
}

// ---------------------------------------------------------------------------

int32_t TAbstractSelectForm::Px(TVisualElement* element, double units)
{
    // Scales design units to pixels with the owner form's scale, ties going to the even number: 10
    // units at 125% are 12.5 and become 12. The element must already belong to a form.
    return element->OwnerForm->ScaleValue(rmNearestEven, units);
}

// The pre-increment makes 1 the first serial, so 0 never belongs to the first dialogs made.
TAbstractSelectForm::TAbstractSelectForm(TForm* owner)
    : TDialogForm(FormSkinId, owner), Serial(++g_nextSerial)
{
}

void TAbstractSelectForm::CloseForm()
{
    HandleCloseRequest();
}

// Stores the game that AwaitsResultFor later compares answers with, so it has to run before the
// request is sent. Rows and an earlier waiting state are removed first, which makes a repeated
// call harmless to the layout.
void TAbstractSelectForm::ShowWaiting(TBaseGame* game)
{
    Game = game;
    ClearItems();
    FreeWaiting();
    const TRectD r = GetBoundsRect96();
    const double cx = (r.Left + r.Right) / 2;
    const double cy = (r.Top + r.Bottom) / 2;
    WaitInfo = New<TLabel>(this, siAbstractSelectText).release();
    WaitInfo->SetName(u"WaitInfo");
    WaitInfo->SetBounds96(TRectD{r.Left, cy + 28, r.Right, cy + 53});
    Waiting = New<TWaitingPanel>(this).release();
    Waiting->SetName(u"Waiting");
    // A 100 by 100 square whose centre is 10 units above the middle of the client area. The label
    // starts at cy + 28, so the two overlap by 12 units.
    Waiting->SetBounds96(TRectD{cx - 50, cy - 60, cx + 50, cy + 40});
}

// Each member is cleared before its control is freed, so code that runs during the destruction
// finds null and not a dying control. Calling it with nothing shown does nothing.
void TAbstractSelectForm::FreeWaiting()
{
    if (TLabel* label = WaitInfo) {
        WaitInfo = nullptr;
        Free(label);
    }
    if (TWaitingPanel* panel = Waiting) {
        Waiting = nullptr;
        Free(panel);
    }
}

void TAbstractSelectForm::FreeErrorState()
{
    if (THtmlLabel* label = ErrorText) {
        ErrorText = nullptr;
        Free(label);
    }
    if (TButton* button = ErrorCloseButton) {
        ErrorCloseButton = nullptr;
        Free(button);
    }
}

// InitAndShow, FillShards and ShowError can each get here for the same dialog. The check keeps a
// later call from starting a second modal run.
void TAbstractSelectForm::ShowModalUnlessModal()
{
    if (!IsModalForm())
        ShowModal(nullptr);
}

TBackPanel* TAbstractSelectForm::AddSeparator(TVisualElement* parent, const TRect& row)
{
    TBackPanel* delim = New<TBackPanel>(parent).release();
    delim->SetName(u"Delim");
    delim->BackColor = kDelimColor;
    delim->Opaque = true;
    MakeInert(delim);
    // The line takes the one unit directly above the row, which is the gap left between row pitch
    // and row height.
    delim->SetBounds(TRect{row.Left, row.Top - Px(this, 1), row.Right, row.Top});
    return delim;
}

TScrollBar* TAbstractSelectForm::AttachScrollBar(TPanel* panel)
{
    // The bar is created as a child of the form, not of the panel it scrolls, so freeing the rows
    // in the panel does not touch it.
    TScrollBar* bar = New<TScrollBar>(this, siScrollbar).release();
    panel->SetScrollBars(nullptr, bar, false);
    return bar;
}

// Hides the dialog, calls the given start method on the game and then closes the dialog if it
// still exists. The start may itself destroy or replace the dialog, so afterwards it is looked up
// again through open() and recognised by its serial.
void TAbstractSelectForm::HandOverStart(void (TBaseGame::*begin)(bool), bool start,
                                        TAbstractSelectForm* (*open)())
{
    // Set before anything else runs: from here on AwaitsResultFor rejects answers, and the row
    // handlers and ApplySelection do nothing, so a start cannot be triggered twice.
    Applied = true;
    Hide();
    // Copied to locals because no member may be read once the start method has been called; this
    // object may be gone by then.
    TBaseGame* game = Game;
    const uint64_t serial = Serial;
    try {
        (game->*begin)(start);
    } catch (...) {
        // A failed start closes the hidden dialog too, before the exception goes on to the caller.
        // Otherwise it would remain as the open instance and block the next Execute.
        CloseIfStillOpen(open(), serial);
        throw;
    }
    CloseIfStillOpen(open(), serial);
}

// Filters late or foreign answers: a dialog that is closed, already applied, without a game or
// opened for another game does not take the result.
bool TAbstractSelectForm::AwaitsResultFor(const TGameId& gameId) const
{
    return !Closed && !Applied && Game && Game->GetGameKey() == gameId;
}

// Runs the initialisation and shows the dialog if it survived. The answer may arrive while init is
// still running, and can then fill, apply or release the dialog, so nothing is assumed about it
// afterwards.
void TAbstractSelectForm::InitAndShow(const std::function<void()>& init, TAbstractSelectForm* (*open)())
{
    const uint64_t serial = Serial;
    try {
        init();
    } catch (...) {
        // A dialog whose initialisation failed is never shown by this method; it is released and
        // the exception passes on.
        Release();
        throw;
    }
    TAbstractSelectForm* now = open();
    // Three cases are skipped: no dialog is open, another one has taken its place, or this one has
    // been closed during init.
    if (now && now->Serial == serial && !now->Closed)
        now->ShowModalUnlessModal();
}

void TAbstractSelectForm::CloseIfStillOpen(TAbstractSelectForm* open, uint64_t serial)
{
    if (open && open->Serial == serial && !open->Closed)
        open->Close(mrOk);
}

// ---------------------------------------------------------------------------

TShardSelectForm::TShardInfoItem::TShardInfoItem(TVisualElement* parent, const TShardInfo& shard)
    : TButton(parent, siShardItem), Shard(shard)
{
    // Toggle buttons keep a down state, which SelectItem uses to mark the chosen row.
    Toggle = true;
}

// Places the children relative to the row's Bounds, so SetBounds must have been called before.
// Both flags describe the whole server list, which keeps the columns of all rows aligned.
void TShardSelectForm::TShardInfoItem::Fill(bool recommendedExists, bool anyLoad)
{
    TLabel* title = New<TLabel>(this, siShardNameLabel).release();
    title->SetName(u"Title");
    title->SetText(Shard.GetDisplayName());
    MakeInert(title);
    title->SetBounds(TRect{Bounds.Left + Px(this, 4), Bounds.Top, Bounds.Right, Bounds.Bottom});
    if (anyLoad) {
        TAnimatedGauge* load = New<TAnimatedGauge>(this, siGaugeY).release();
        load->SetName(u"Load");
        load->SetMin(0);
        load->SetMax(100);
        load->SetPosition(Shard.Load);
        MakeInert(load);
        // If any server is recommended, every row gives up 120 units on the right, not just the
        // recommended one, so all gauges end at the same place. The badge is 100 units wide, which
        // leaves 20 units between them.
        const int32_t right = Bounds.Right - (recommendedExists ? Px(this, 120) : 0);
        load->SetBounds(
            TRect{Bounds.Left + Px(this, 200), Bounds.Top + Px(this, 8), right, Bounds.Bottom - Px(this, 7)});
    }
    if (Shard.Default) {
        TPanel* badge = New<TPanel>(this, RecommendedBadgeSkin(CurrentI18NLanguage)).release();
        badge->SetName(u"Recommended");
        MakeInert(badge);
        badge->SetBounds(TRect{Bounds.Right - Px(this, 100), Bounds.Top + Px(this, 11), Bounds.Right,
                               Bounds.Bottom - Px(this, 9)});
    }
}

// A left press selects the server and starts at once, without waiting for the release. Other
// buttons get only the base behaviour.
void TShardSelectForm::TShardInfoItem::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TButton::MouseDown(point, button, doubleClick);
    if (button != mbLeft)
        return;
    auto* form = dynamic_cast<TShardSelectForm*>(OwnerForm);
    if (!form || form->Applied)
        return;
    form->SelectItem(this);
    // The row may be gone once the selection is applied.
    form->ApplySelection(form);
}

// ---------------------------------------------------------------------------

void TShardSelectForm::Execute(TBaseGame* game, uint8_t startFlag)
{
    // A closed dialog that has not been destroyed yet does not prevent a new one.
    if (!game || (Instance && !Instance->Closed))
        return;
    TShardSelectForm* form = New<TShardSelectForm>(Application ? Application->MainForm() : nullptr).release();
    // Must be set before Init: HandleShardsResult finds the dialog through Instance, and an answer
    // given during the request would otherwise be dropped.
    Instance = form;
    form->InitAndShow([&] { form->Init(game, startFlag); },
                      []() -> TAbstractSelectForm* { return Instance; });
}

// The list passed in is not used; a success reads the servers from the game's own last list.
void TShardSelectForm::HandleShardsResult(bool success, const TGameId& gameId, const TShardInfoDynArray&)
{
    TShardSelectForm* form = Instance;
    if (!form || !form->AwaitsResultFor(gameId))
        return;
    if (success)
        form->FillShards(form->Game->GetLastShards());
    else
        form->ShowError();
}

TShardSelectForm::TShardSelectForm(TForm* owner) : TAbstractSelectForm(owner) {}

TShardSelectForm::~TShardSelectForm()
{
    // A newer dialog may already have taken over Instance while this one was closed but alive, and
    // its entry must stay.
    if (Instance == this)
        Instance = nullptr;
}

void TShardSelectForm::Build()
{
    CenterOn(FormSizeForClient(kShardFormWidth, kShardFormHeight), ParentForm, cmParent, 0);
    TAbstractSelectForm::Build();
    SetCaption(GetI18NString(iShardSelectFormTitle));
    TRect r = GetBoundsRect();
    r.Top += Px(this, 12);
    r.Bottom -= Px(this, 3);
    ListPanel = New<TPanel>(this, siVScrolledPanel).release();
    ListPanel->SetName(u"ListPanel");
    ListPanel->ClipChildren = true;
    ListPanel->SetBounds(r);
    ListPanel->AnchorSides(nullptr, 0, 0, 1, 1);
    AttachScrollBar(ListPanel);
}

// Runs before every refill.
void TShardSelectForm::ClearItems()
{
    // New rows are placed from the unscrolled client area, so an offset left from an earlier list
    // has to be reset first.
    if (ListPanel)
        ListPanel->SetScrollOffset(TPoint{});
    for (TButton* row : Rows)
        Free(row);
    Rows.clear();
    for (TBackPanel* delim : Delims)
        Free(delim);
    Delims.clear();
}

void TShardSelectForm::Init(TBaseGame* game, uint8_t startFlag)
{
    StartFlag = startFlag;
    TerritoryId = game->GetSelectedTerritoryIdIfAny();
    LogMessage(GlobalLogger.load(),
               u"Initialized for game=" + GameIdToStr(game->GetGameKey()) + u" territory=" + TerritoryId,
               kShardFormClass);
    // Has to come before RequestShards: it sets Game, without which the answer would be rejected,
    // and creates the WaitInfo label used next.
    ShowWaiting(game);
    WaitInfo->SetText(GetI18NString(iWaitShardsInfo));
    game->RequestShards();
}

void TShardSelectForm::FillShards(const TShardInfoDynArray& shards)
{
    FreeWaiting();
    FreeErrorState();
    ClearItems();
    const int32_t selected = Game->GetSelectedShardId();
    // This pass covers every server received, including those the filter below leaves out. A load
    // reported only by an unlisted server therefore still selects the wide layout.
    bool anyLoad = false;
    bool recommendedExists = false;
    for (const TShardInfo& shard : shards) {
        anyLoad = anyLoad || shard.Load > 0;
        recommendedExists = recommendedExists || shard.Default;
    }
    // The width must be final before the rows are made, since their rectangles are taken from the
    // client area.
    CenterOn(FormSizeForClient(anyLoad ? kShardFormWidth : kShardFormNarrowWidth, kShardFormHeight),
             ParentForm, cmParent, 0);

    const bool showHidden = GlobalConfig && GlobalConfig->Main()->GetShowHiddenShards();
    const TRect bounds = GetBoundsRect();
    const int32_t inset = GetScaledSize(DialogSkin()->ExtraSize1);
    bool selectedListed = false;
    UnicodeString allowed;
    for (const TShardInfo& shard : shards) {
        if (!shard.IsSelectable(TerritoryId, showHidden))
            continue;
        // Counts the rows made so far and not the position in the input, so skipped servers leave
        // no holes.
        const int32_t n = static_cast<int32_t>(Rows.size());
        // With n = 0, 1, 2 the rows start 12, 53 and 94 units below the inset. The offset is
        // scaled as one number, so rounding errors do not add up from row to row.
        const int32_t top = bounds.Top + inset + Px(this, kShardRowPitch * n + 12);
        const TRect rect{bounds.Left, top, bounds.Right - Px(this, kScrollBarRoom),
                         top + Px(this, kShardRowHeight)};
        TShardInfoItem* row = New<TShardInfoItem>(ListPanel, shard).release();
        row->SetName(u"ShardItem" + IntToStr(shard.Id) + u".0");
        row->SetBounds(rect);
        row->Fill(recommendedExists, anyLoad);
        row->OnClick = TNotifyEvent(this, &TShardSelectForm::ItemClicked);
        if (n > 0)
            Delims.push_back(AddSeparator(ListPanel, rect));
        Rows.push_back(row);
        selectedListed = selectedListed || shard.Id == selected;
        allowed += u"  " + shard.GetDisplayName();
    }
    LogMessage(GlobalLogger.load(), u"Allowed shards: " + allowed, kShardFormClass);

    if (Rows.empty()) {
        // Built before Release because it reads Game. The box below belongs to the main form, so
        // it does not depend on the dialog that has just been released.
        const UnicodeString markup = MaintenanceMarkup();
        Applied = true;
        Release();
        TOkForm* box = ShowOkFormHtml(GetI18NString(iAppTitle), markup, UnicodeString(), nullptr,
                                      Application ? Application->MainForm() : nullptr, false);
        if (box && box->HtmlTextLabel)
            box->HtmlTextLabel->OnLinkClick = LinkOpenEvent();
        return;
    }

    bool apply = Rows.size() == 1;
    if (apply)
        Game->SetShardId(static_cast<TShardInfoItem*>(Rows.front())->Shard.Id);
    // selectedListed matters here: a stored server that the filter removed must not be applied
    // without the user choosing again.
    if (Game->GetGamePageShardSwitch() && selectedListed)
        apply = true;
    // The monitor is the one under the window's centre.
    const TRect window = GetWindowRect();
    const TRect work = GetMonitorWorkArea(
        TPoint{(window.Left + window.Right) / 2, (window.Top + window.Bottom) / 2}, kWorkArea, 0);
    // The last row's bottom plus 5 units, plus the part of the window below the client area, so
    // that the frame is not taken from the rows.
    int32_t height = Rows.back()->Bounds.Bottom + Px(this, 5) + (GetHeight() - GetBoundsRect().Bottom);
    // Limits the window to the space below its top edge: with Top at 300 and the work area ending
    // at 1040, at most 740 pixels. Rows beyond that are reached by scrolling. An empty work area
    // sets no limit.
    if (!IsRectEmpty(work))
        height = std::min(height, work.Bottom - Top);
    const TPoint size{GetWidth(), height};
    SetWindowPlacement(nullptr, &size);
    // Follows the resize, because the scroll range depends on the panel's new height.
    ListPanel->UpdateScrollBars();
    // The dialog may be gone after ApplySelection, hence the immediate return.
    if (apply) {
        ApplySelection(this);
        return;
    }
    Game->SendStatEvent(kStatShardSelectShown, 0, 0, 0, 0, 0, UnicodeString());
    ShowModalUnlessModal();
}

// Links the game's title to its news page, or to its home page if there is no news address. For an
// address that is not http or https both tags stay empty and the title appears as plain text.
UnicodeString TShardSelectForm::MaintenanceMarkup()
{
    UnicodeString url = Game->GetNewsUrl();
    if (url.empty())
        url = Game->GetHomeUrl(true);
    UnicodeString open;
    UnicodeString close;
    if (IsWebAddress(url)) {
        open = u"<a href=\"" + EscapeMarkupText(url) + u"\">";
        close = u"</a>";
    }
    // The title is escaped because it is inserted into markup, where its special characters would
    // otherwise be read as tags.
    return FormatI18NString(iShardListEmpty, {open, EscapeMarkupText(Game->GetTitle()), close});
}

// Replaces rows or waiting state with a message and a close button, laid out from top to bottom.
// At 96 DPI with a client top of 0, content 40 high gives a label from 15 to 57, a button from 87
// to 117 and a window height of 167.
void TShardSelectForm::ShowError()
{
    ShowModalUnlessModal();
    ClearItems();
    FreeWaiting();
    FreeErrorState();
    const TRectD r = GetBoundsRect96();
    ErrorText = New<THtmlLabel>(this, siMessageFormTextHtml).release();
    ErrorText->SetName(u"ErrorText");
    ErrorText->SetBounds96(TRectD{r.Left, r.Top + 15, r.Right, r.Bottom});
    ErrorText->SetMarkup(GetI18NString(iShardServiceUnavailable));
    // The label is first given the full client area so that the text wraps at its final width;
    // only then is the content height meaningful.
    ErrorText->SetHeight96(ErrorText->GetContentSize().Y + 2);
    ErrorText->OnLinkClick = LinkOpenEvent();
    ErrorText->OnAfterLinkClick = TNotifyEvent(this, &TShardSelectForm::ReleaseForm);
    const double top = ErrorText->GetBottom96() + 30;
    ErrorCloseButton = New<TButton>(this, siDialogButton).release();
    ErrorCloseButton->SetName(u"CloseButton");
    ErrorCloseButton->SetCaption(GetI18NString(iClose));
    ErrorCloseButton->SetBounds96(TRectD{r.Right - 100, top, r.Right, top + 30});
    ErrorCloseButton->OnClick = TNotifyEvent(this, &TShardSelectForm::CloseFormClicked);
    CenterOn(TPoint{GetWidth(), ErrorCloseButton->Bounds.Bottom + Px(this, 50)}, ParentForm, cmParent, 0);
}

// Stores the choice in the game and sets the state of every row, so exactly the chosen one is
// down.
void TShardSelectForm::SelectItem(TShardInfoItem* item)
{
    Game->SetShardId(item->Shard.Id);
    for (TButton* row : Rows)
        row->SetDown(row == item);
}

// A click only selects; the start comes from the row's MouseDown. After a press that has started
// the game, Applied makes the click that follows do nothing.
void TShardSelectForm::ItemClicked(TObject* sender)
{
    if (auto* item = dynamic_cast<TShardInfoItem*>(sender); item && !Applied)
        SelectItem(item);
}

// A negative server id counts as no selection and leaves the dialog open. The parameter is unused.
void TShardSelectForm::ApplySelection(TObject*)
{
    if (Applied || Closed || !Game || Game->GetSelectedShardId() < 0)
        return;
    HandOverStart(&TBaseGame::LoginAndPlay, StartFlag != 0,
                  []() -> TAbstractSelectForm* { return Instance; });
}

// ---------------------------------------------------------------------------

namespace {

// The game's UI hooks' targets.
struct TSelectFormHooks
{
    // The last flag is ignored, and start is turned into the 0 or 1 that HandOverStart later
    // receives as a bool again.
    void OpenShard(TBaseGame* game, bool start, bool) { TShardSelectForm::Execute(game, start ? 1 : 0); }
    void OpenPers(TBaseGame* game, bool start, const TAutoAuthData& answer)
    {
        TPersSelectForm::Execute(game, start ? 1 : 0, answer);
    }
    void Shards(bool success, const TGameId& game, const TShardInfoDynArray& shards)
    {
        TShardSelectForm::HandleShardsResult(success, game, shards);
    }
    void Perses(int32_t code, const TGameId& game, const UnicodeString& title, const TPersInfoDynArray& list)
    {
        TPersSelectForm::HandlePersListResult(code, game, title, list);
    }
};
// Has static lifetime, so the hooks never point to a destroyed target. Its address also serves
// RemoveSelectFormHooks as the mark of its own handlers.
TSelectFormHooks g_hooks;

} // namespace

// Overwrites whatever handlers were set before. Until it has run, these hooks do not lead to the
// dialogs here.
void InstallSelectFormHooks()
{
    TGameUiHooks& hooks = GameUiHooks();
    hooks.OpenShardSelectForm = decltype(hooks.OpenShardSelectForm)(&g_hooks, &TSelectFormHooks::OpenShard);
    hooks.OpenPersSelectForm = decltype(hooks.OpenPersSelectForm)(&g_hooks, &TSelectFormHooks::OpenPers);
    hooks.ShardsResult = decltype(hooks.ShardsResult)(&g_hooks, &TSelectFormHooks::Shards);
    hooks.PersListResult = decltype(hooks.PersListResult)(&g_hooks, &TSelectFormHooks::Perses);
}

// Clears a hook only if it still points to g_hooks, so a handler that someone else has installed
// since then is kept.
void RemoveSelectFormHooks()
{
    TGameUiHooks& hooks = GameUiHooks();
    if (hooks.OpenShardSelectForm.Data() == &g_hooks)
        hooks.OpenShardSelectForm = nullptr;
    if (hooks.OpenPersSelectForm.Data() == &g_hooks)
        hooks.OpenPersSelectForm = nullptr;
    if (hooks.ShardsResult.Data() == &g_hooks)
        hooks.ShardsResult = nullptr;
    if (hooks.PersListResult.Data() == &g_hooks)
        hooks.PersListResult = nullptr;
}
