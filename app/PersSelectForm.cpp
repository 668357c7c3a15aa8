// The character selection dialog.
//
// FillPersons (result code, list):
//   1. An empty list releases the dialog and shows an OK form captioned with
//      the application's title: text 66 for a code other than 0, else 65.
//   2. One character is selected at once and applies; with several, a
//      selection applies when the game shows the character switch and the
//      list equals the one known when the dialog opened.
//   3. The waiting state goes; the game's selection is remembered and
//      cleared; a row per character (40 units high, a separator above every
//      row but the first) in a scrolled panel; the remembered character is
//      set down and selected again when it is listed.
//   4. The dialog fits its rows up to 500 pixels; the rest scrolls.
//   5. Without apply event 1303 is sent and the dialog is shown.
#include "app/SelectForms.h"

#include "app/GameIconPanel.h"
#include "base/text/NumberUtil.h"
#include "games/BaseGamesUtil.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/panels/BackPanel.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/Label.h"

#include <algorithm>

namespace {

// Client size (design units) and the tallest dialog (pixels).
constexpr int32_t kPersFormSize = 500;
constexpr int32_t kPersFormMaxHeight = 500;
constexpr int32_t kPersRowHeight = 40;
// The gap before the scroll bar (pixels).
constexpr int32_t kScrollBarGap = 5;
// The list starts this far below the form skin's list inset, ends this far
// above its bottom margin, and the dialog ends this far below the last row
// (pixels).
constexpr int32_t kListTopGap = 28;
constexpr int32_t kListBottomGap = 10;
constexpr int32_t kLastRowGap = 16;

} // namespace

TPersSelectForm::TPersInfoItem::TPersInfoItem(TVisualElement* parent, const TPersInfo& pers)
    : TButton(parent, siShardItem), Pers(pers)
{
    Toggle = true;
}

void TPersSelectForm::TPersInfoItem::Fill()
{
    const TRect bounds = Bounds;
    // The dialogs are dark in both looks: the black label skin of the
    // character rows would not be readable, so the rows take the server
    // rows' light title skin.
    TLabel* title = New<TLabel>(this, siShardNameLabel).release();
    title->SetName(u"Title");
    title->SetText(Pers.Title);
    title->SetEnabled(false);
    title->HitTransparent = true;
    title->HitMode = kHitNever;
    title->SetBounds(TRect{bounds.Left + 10, bounds.Top + 4, bounds.Right - 10, bounds.Bottom - 4});
}

void TPersSelectForm::TPersInfoItem::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TButton::MouseDown(point, button, doubleClick);
    // The row's character is the one chosen, whatever was selected before.
    if (button == mbLeft && doubleClick)
        if (auto* form = dynamic_cast<TPersSelectForm*>(OwnerForm))
            form->OnItemClick(this);
}

// ---------------------------------------------------------------------------

void TPersSelectForm::Execute(TBaseGame* game, uint8_t startFlag, const TAutoAuthData& authData)
{
    if (!game || (Instance && !Instance->Closed))
        return;
    TPersSelectForm* form = New<TPersSelectForm>(Application ? Application->MainForm() : nullptr).release();
    Instance = form;
    form->InitAndShow([&] { form->Init(game, startFlag, authData); },
                      []() -> TAbstractSelectForm* { return Instance; });
}

void TPersSelectForm::HandlePersListResult(int32_t code, const TGameId& gameId, const UnicodeString&,
                                           const TPersInfoDynArray& list)
{
    TPersSelectForm* form = Instance;
    if (!form || !form->AwaitsResultFor(gameId))
        return;
    form->FillPersons(code, list);
}

TPersSelectForm::TPersSelectForm(TForm* owner) : TAbstractSelectForm(owner) {}

TPersSelectForm::~TPersSelectForm()
{
    if (Instance == this)
        Instance = nullptr;
}

void TPersSelectForm::Build()
{
    CenterOn(FormSizeForClient(kPersFormSize, kPersFormSize), ParentForm, cmParent, 0);
    SetCaption(GetI18NString(iPersSelectFormTitle));
    TAbstractSelectForm::Build();
}

void TPersSelectForm::ClearItems()
{
    for (TButton* row : Rows)
        Free(row);
    Rows.clear();
    if (TPanel* panel = ListPanel) {
        ListPanel = nullptr;
        // The separators and the scroll bar's binding go with the panel.
        TScrollBar* bar = panel->VScrollBar;
        Free(panel);
        if (bar)
            Free(bar);
    }
}

void TPersSelectForm::Init(TBaseGame* game, uint8_t startFlag, const TAutoAuthData& authData)
{
    AuthData = authData;
    StartFlag = startFlag;
    ShowWaiting(game);
    WaitInfo->SetText(GetI18NString(iWaitPersesInfo));
    KnownList = game->GetPersList();
    game->RequestPersList();
}

bool TPersSelectForm::ListChanged(const TPersInfoDynArray& list) const
{
    return list != KnownList;
}

void TPersSelectForm::FillPersons(int32_t code, const TPersInfoDynArray& list)
{
    if (list.empty()) {
        Applied = true;
        Release();
        ShowOkForm(GetI18NString(iAppTitle), GetI18NString(code != 0 ? iPersListError : iPersListEmpty),
                   UnicodeString(), nullptr, Application ? Application->MainForm() : nullptr, false);
        return;
    }
    bool apply = false;
    if (list.size() == 1) {
        Game->SetSelectedPersId(list.front().Id);
        apply = true;
    } else if (Game->ShowPersesSwitch() && !Game->GetSelectedPersId().empty() && !ListChanged(list)) {
        apply = true;
    }
    FreeWaiting();
    ClearItems();
    Rows.reserve(list.size());
    const UnicodeString previous = Game->GetSelectedPersId();
    Game->SetSelectedPersId(UnicodeString());

    TDialogFormSkin* skin = DialogSkin();
    const int32_t bottomMargin = GetScaledRect(skin->ClientMargins).Bottom;
    const TRect client = GetBoundsRect();
    ListPanel = New<TPanel>(this).release();
    ListPanel->SetName(u"ListPanel");
    ListPanel->PanelSkin()->VScrollBarMargins.Rect = TRectD{kScrollBarRoom, 0, 0, 0};
    ListPanel->ClipChildren = true;
    ListPanel->SetBounds(TRect{client.Left, GetScaledSize(skin->ExtraSize1) + kListTopGap, client.Right,
                               GetHeight() - bottomMargin - kListBottomGap});
    ListPanel->AnchorToParent(kAnchorRight | kAnchorBottom, 1.0f);
    AttachScrollBar(ListPanel);

    const TRect panel = ListPanel->Bounds;
    for (size_t i = 0; i < list.size(); ++i) {
        const int32_t top = panel.Top + static_cast<int32_t>(i) * Px(this, kPersRowHeight);
        const TRect rect{panel.Left, top, panel.Right - Px(this, kScrollBarRoom) - kScrollBarGap,
                         top + Px(this, kPersRowHeight) - 1};
        TPersInfoItem* row = New<TPersInfoItem>(ListPanel, list[i]).release();
        row->SetName(u"PersItem" + IntToStr(static_cast<int32_t>(i)));
        row->SetBounds(rect);
        row->Fill();
        row->OnClick = TNotifyEvent(this, &TPersSelectForm::OnItemClick);
        if (i > 0)
            AddSeparator(ListPanel, rect);
        if (!previous.empty() && list[i].Id == previous) {
            row->SetDown(true);
            Game->SetSelectedPersId(previous);
        }
        Rows.push_back(row);
    }

    const int32_t height = std::min(Rows.back()->Bounds.Bottom + kLastRowGap + bottomMargin,
                                    static_cast<int32_t>(kPersFormMaxHeight));
    const TPoint size{GetWidth(), height};
    SetWindowPlacement(nullptr, &size);
    ListPanel->UpdateScrollBars();
    if (apply) {
        ApplySelection(this);
        return;
    }
    Game->SendStatEvent(kStatPersSelectShown, 0, 0, 0, 0, 0, UnicodeString());
    ShowModalUnlessModal();
}

void TPersSelectForm::OnItemClick(TObject* sender)
{
    auto* item = dynamic_cast<TPersInfoItem*>(sender);
    if (!item || Applied || Closed || !Game)
        return;
    Game->SetSelectedPersId(item->Pers.Id);
    StartSelected();
}

void TPersSelectForm::ApplySelection(TObject*)
{
    if (Applied || Closed || !Game || Game->GetSelectedPersId().empty())
        return;
    StartSelected();
}

void TPersSelectForm::StartSelected()
{
    HandOverStart(&TBaseGame::StartCloudPlay, StartFlag != 0,
                  []() -> TAbstractSelectForm* { return Instance; });
}
