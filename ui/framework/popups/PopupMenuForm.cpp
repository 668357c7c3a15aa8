/*
 * Builds, places, shows and closes the window of one menu and links it with the forms of its
 * parent menu and submenu. Construction runs BuildMenu, which makes the rows panel, calls OnPopup,
 * adds and measures the rows, places the window and shows it. ActivateRow either opens a submenu
 * or closes the chain and leaves the action to the menu's deferred run. Keys, activation changes
 * and the CloseTime delay close one form or the whole chain. ForgetMenu can clear Menu and the
 * rows' items while the form still lives, so later code must allow for nil there.
 */
#include "ui/framework/popups/PopupMenuForm.h"

#include "base/containers/Lists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/popups/MenuItemElement.h"
#include "ui/framework/popups/PopupMenu.h"

#include <algorithm>

namespace {

// A menu may always be this tall, however little room the anchor leaves.
constexpr int32_t kMinimumRoom = 300;
// A submenu form closes this long after its row lost the focus (ms).
constexpr int64_t kSubmenuCloseDelay = 650;
// Window flags: with an owner a popup never activated; without one a popup
// without a transient parent.
constexpr uint32_t kOwnedMenuFlags = wfPopup | wfNoActivate;
constexpr uint32_t kFreeMenuFlags = wfPopup | wfNoTransient;

TRect Inset(const TRect& r, const TRect& m)
{
    // A rect {0, 0, 200, 100} with margins of 8 becomes {8, 8, 192, 92}.
    return TRect{r.Left + m.Left, r.Top + m.Top, r.Right - m.Right, r.Bottom - m.Bottom};
}

bool Inside(const TRect& r, const TPoint& p)
{
    // The right and bottom edges are outside: in {8, 8, 192, 92} x 8 is a hit and x 192 is not.
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

TImage* ArrowImage(TForm* form, TSkinImage* value)
{
    return value && !value->Value.empty() ? form->GetScaledImage(*value) : nullptr;
}

} // namespace

TPopupMenuForm::TPopupMenuForm(TSkinId skinId, TForm* ownerForm, TPopupMenu* menu, int32_t placement,
                               const TRect& anchor, bool matchAnchorWidth)
    : TBasePopupForm(skinId, ownerForm), Menu(menu), placement_(placement), anchor_(anchor),
      matchAnchorWidth_(matchAnchorWidth)
{
}

// The build uses virtual methods of the form, and these reach a derived class only after the
// constructors have finished.
void TPopupMenuForm::AfterConstruction()
{
    TBasePopupForm::AfterConstruction();
    try {
        BuildMenu();
    } catch (...) {
        // Undo what the build linked (menu, parent menu form, window) before
        // the half-made form goes.
        Destroying = true;
        // A second failure here is only reported, so the caller gets the exception that stopped
        // the build.
        try {
            BeforeDestruction();
        } catch (...) {
            ReportSwallowedException("TPopupMenuForm.AfterConstruction", std::current_exception());
        }
        throw;
    }
}

void TPopupMenuForm::BeforeDestruction()
{
    // Only the form the menu counts as open closes it; if another form has taken over, that form's
    // link stays and OnClose is not called.
    if (Menu && Menu->OpenForm == this)
        Menu->DoClose();
    Menu = nullptr;
    if (ParentMenuForm && ParentMenuForm->ChildMenuForm == this)
        ParentMenuForm->ChildMenuForm = nullptr;
    ParentMenuForm = nullptr;
    if (ChildMenuForm && ChildMenuForm->ParentMenuForm == this)
        ChildMenuForm->ParentMenuForm = nullptr;
    ChildMenuForm = nullptr;
    TBasePopupForm::BeforeDestruction();
}

TPopupMenuFormSkin& TPopupMenuForm::GetMenuSkin()
{
    auto* skin = dynamic_cast<TPopupMenuFormSkin*>(Skin);
    if (!skin)
        throw Exception(Utf8ToStr(ClassName()) + u" needs a popup menu skin");
    return *skin;
}

TSkinClass TPopupMenuForm::GetSkinClass()
{
    return TSkinClass::Of<TPopupMenuFormSkin>();
}

TBalloonArrowImages TPopupMenuForm::GetBalloonArrowImages()
{
    auto* skin = dynamic_cast<TPopupMenuFormSkin*>(Skin);
    if (!skin)
        return {};
    TPopupMenuFormSkin& v = *skin;
    return TBalloonArrowImages{ArrowImage(this, &v.LeftArrowImage), ArrowImage(this, &v.TopArrowImage),
                               ArrowImage(this, &v.RightArrowImage), ArrowImage(this, &v.BottomArrowImage)};
}

void TPopupMenuForm::BuildMenu()
{
    // The local keeps the menu through the calls that run handlers; Menu is set from it again
    // after ClosePopup and after OnPopup.
    TPopupMenu* menu = Menu;
    Name = menu->Name;
    // GetBoundsRect subtracts these margins, so they start at zero until PlaceAt sets the real
    // ones.
    BalloonMargins = TRect{};
    if (menu->OpenForm && menu->OpenForm != this)
        menu->ClosePopup();
    Menu = menu;

    TPopupMenuFormSkin& v = GetMenuSkin();
    const TPopupMenuBinding& binding = PopupMenuBinding();
    if (!binding.CreateRowsPanel)
        throw Exception(Utf8ToStr(ClassName()) + u" has no rows panel");
    RowsPanel = binding.CreateRowsPanel(this, v.RowsPanelSkinId);
    RowsPanel->SetBounds(GetBoundsRect());
    menu->OpenForm = this;
    // The rows do not exist yet, so the handler can still add, hide or rename items; the visible
    // items are counted after it. OpenForm is already set for it.
    if (menu->OnPopup)
        menu->OnPopup(menu);
    Menu = menu;
    if (menu->CountVisibleItems() == 0)
        return;

    auto* owner = dynamic_cast<TPopupMenuForm*>(ParentForm);
    // Only a submenu of the menu shown by the parent form joins the chain. Another menu opened
    // from that form becomes a root of its own, and CloseChain stops there.
    if (owner && menu->OwnerItem && owner->Menu == menu->OwnerItem->Menu) {
        owner->ChildMenuForm = this;
        ParentMenuForm = owner;
    }

    int32_t width = AddRows(v);
    menu->AdjustWidth(width);

    TFormSkin& formValues = GetFormSkin();
    const TRect client = GetScaledRect(formValues.ClientMargins);
    int32_t w = width + client.Left + client.Right;
    if (matchAnchorWidth_) {
        const TRect shadow = GetScaledRect(formValues.ShadowMargins);
        // The shadow is added so that the visible part matches the anchor: an anchor 240 wide with
        // shadows of 8 on each side needs a window of 256.
        w = std::max(w, anchor_.Right - anchor_.Left + shadow.Left + shadow.Right);
    }
    // This pass settles the tops and the content height. With client margins of 8 and rows 24, 2
    // and 24 high, the rows start at 8, 32 and 34, and the content is 66 high. The side edges are
    // set again after placement.
    int32_t y = client.Top;
    for (TVisualElement* child : RowsPanel->Children) {
        auto* row = dynamic_cast<TMenuItemElement*>(child);
        if (!row)
            continue;
        if (row->SeparatorRow)
            row->SetBounds(TRect{0, y, w, y + row->RowHeight});
        else
            row->SetBounds(TRect{client.Left, y, w - client.Right, y + row->RowHeight});
        y += row->RowHeight;
    }
    const int32_t contentHeight = y + client.Bottom;
    SetFocusedElement(nullptr);

    // With a parent form the anchor is in that form's coordinates, so it is mirrored and
    // converted; without one it is used as screen pixels.
    TRect screenAnchor = anchor_;
    if (ParentForm)
        screenAnchor = ParentForm->FormRectToScreen(ParentForm->MirrorRect(anchor_));
    const int32_t h = std::min(contentHeight, RoomAround(screenAnchor));

    const TRect window = PlaceAt(screenAnchor, placement_, TPoint{w, h}, ParentForm);
    SetWindowRect(TPoint{window.Left, window.Top}, TPoint{window.Right, window.Bottom}, true);

    // The window now has its placed size and PlaceAt has set BalloonMargins, so the panel's
    // earlier bounds no longer hold.
    RowsPanel->SetBounds(GetBoundsRect());
    RowsPanel->AnchorSides(nullptr, 0, 0, 1, 1);
    // The rows alone, without the client margins: 66 - 8 - 8 = 50 in the example above.
    const int32_t rowsHeight = contentHeight - client.Top - client.Bottom;
    if (rowsHeight > RowsPanel->GetHeight() && binding.AttachVScrollBar) {
        const int32_t reserve = binding.AttachVScrollBar(RowsPanel);
        // The window grows by the width kept for the bar, so the rows do not lose it: 204 with a
        // reserve of 12 becomes 216. The bounds for the rows must be read after this.
        SetWindowRect(TPoint{Left, Top}, TPoint{Left + GetWidth() + reserve, Top + GetHeight()}, true);
    }
    const TRect bounds = GetBoundsRect();
    for (TVisualElement* child : RowsPanel->Children) {
        if (auto* row = dynamic_cast<TMenuItemElement*>(child)) {
            // The first pass did not know the arrow's room: a row at 34 moves to 44 when a top
            // arrow takes 10.
            const int32_t top = row->Bounds.Top + BalloonMargins.Top;
            row->SetBounds(TRect{bounds.Left, top, bounds.Right, top + row->RowHeight});
        }
    }

    // An owned menu must not take the activation: its parent could become inactive, and
    // ParentActiveChanged would then close the menu.
    if ((GetWindowFlags() & wfNoActivate) == 0)
        BringWindowToFront();
    ShowNormal();
}

// Makes the rows in item order and answers the widest measured width. Leading, repeated and
// trailing separators get no row: "-", A, "-", "-", B, "-" gives A, separator, B. With a row
// separator image in the skin, A, B gives A, automatic row, B.
int32_t TPopupMenuForm::AddRows(TPopupMenuFormSkin& v)
{
    const bool rowSeparators = !v.InsertedSeparatorImage.Value.empty();
    const TMenuItemElementClass rowClass = Menu->GetItemElementClass();
    const int32_t count = Menu->GetItemCount();
    int32_t widest = 0;
    // Starting as true drops a leading separator and keeps an automatic row from coming before the
    // first item.
    bool lastWasSeparator = true;
    for (int32_t i = 0; i < count; ++i) {
        TMenuItem* item = Menu->GetItem(i);
        if (!item->Visible)
            continue;
        if (item->IsSeparator()) {
            if (lastWasSeparator)
                continue;
            // No separator ends the menu: one needs a later visible item.
            bool itemFollows = false;
            for (int32_t j = i + 1; j < count && !itemFollows; ++j) {
                TMenuItem* later = Menu->GetItem(j);
                itemFollows = later->Visible && !later->IsSeparator();
            }
            if (!itemFollows)
                continue;
        } else if (rowSeparators && !lastWasSeparator) {
            // Automatic rows are plain TMenuItemElement objects, not the menu's row class, and do
            // not count towards the width.
            New<TMenuItemElement>(RowsPanel, SkinId).release()->InitSeparator();
        }
        TMenuItemElement* row = rowClass.Create(RowsPanel, SkinId).release();
        row->InitForItem(item);
        if (!item->Name.empty())
            row->SetName(item->Name);
        widest = std::max(widest, row->MeasuredWidth);
        lastWasSeparator = row->IsSeparatorRow();
    }
    return widest;
}

// Answers the larger of the spaces above and below the anchor. In a work area from 0 to 1040, an
// anchor from 700 to 730 has 700 above and 310 below, so 700; an anchor from 200 to 900 has 200
// and 140, so the minimum of 300 applies.
int32_t TPopupMenuForm::RoomAround(const TRect& a)
{
    const TPoint centre = CenterPoint(a);
    TRect area = ParentForm ? ParentForm->GetMonitorWorkArea(centre, kMonitorWorkAreaKind, 0)
                            : GetMonitorArea(centre, kMonitorWorkAreaKind, 0);
    const int32_t room = std::max(a.Top - area.Top, area.Bottom - a.Bottom);
    return std::max(room, kMinimumRoom);
}

void TPopupMenuForm::ActivateRow(TMenuItemElement* row)
{
    // IsSeparatorRow is also true for a row without an item, so Item can be read after it.
    if (Closed || !row || row->IsSeparatorRow() || !row->Item->IsEnabled())
        return;
    TMenuItem* item = row->Item;
    // An item with both an action and a submenu runs its action here.
    if (!item->OnClick && item->Submenu) {
        OpenSubmenu(row);
        return;
    }
    // The item is taken from the row beforehand, because closing can lead to ForgetMenu, which
    // clears Menu and the rows' items. That is also why the menu is reached through the item.
    CloseChain();
    item->Menu->RunItemDeferred(item);
}

void TPopupMenuForm::OpenSubmenu(TMenuItemElement* row)
{
    TPopupMenu* submenu = row && row->Item ? row->Item->Submenu : nullptr;
    if (!submenu || submenu->HasPopupForm() || !Application)
        return;
    // A form has one child menu at a time, so the submenu of another row is closed before the new
    // one opens.
    if (ChildMenuForm)
        ChildMenuForm->MarkClosed();
    TPopupMenuFormSkin& v = GetMenuSkin();
    const TRect m = GetScaledRect(v.SubmenuAnchorMargins);
    // The margins grow the row outwards: {8, 34, 196, 58} with 4 left and right becomes {4, 34,
    // 200, 58}. The rect stays in this form's coordinates, and the submenu's BuildMenu converts
    // it.
    const TRect anchor{row->Bounds.Left - m.Left, row->Bounds.Top - m.Top, row->Bounds.Right + m.Right,
                       row->Bounds.Bottom + m.Bottom};
    Application->PopupMenuAt(this, submenu, anchor, 0);
}

// Cuts the form off from a menu whose items may be freed next. Rows without an item count as
// separators, so neither keys nor ActivateRow touch an item through them afterwards.
void TPopupMenuForm::ForgetMenu()
{
    Menu = nullptr;
    if (RowsPanel)
        for (TVisualElement* child : RowsPanel->Children)
            if (auto* row = dynamic_cast<TMenuItemElement*>(child))
                row->Item = nullptr;
    SetFocusedElement(nullptr);
    if (!Destroying)
        Hide();
}

// Walks up to the topmost menu form and marks that one: with A, its submenu B and B's submenu C, a
// call on C marks A.
void TPopupMenuForm::CloseChain()
{
    TPopupMenuForm* root = this;
    while (root->ParentMenuForm)
        root = root->ParentMenuForm;
    root->MarkClosed();
}

bool TPopupMenuForm::HandleMenuKey(TKeyCommand command)
{
    switch (command) {
    case kcUp:
    case kcDown: {
        // One full turn of the ring at most: with no enabled row the focus
        // stays where it was.
        TVisualElement* start = FocusedElement ? FocusedElement : this;
        TVisualElement* element = start;
        for (;;) {
            element = command == kcUp ? GetPrevTabElement(element) : GetNextTabElement(element);
            if (!element || element == start)
                break;
            auto* row = dynamic_cast<TMenuItemElement*>(element);
            if (row && !row->IsSeparatorRow() && row->Item->IsEnabled()) {
                if (row != FocusedElement)
                    SetFocusedElement(row);
                break;
            }
        }
        // The key counts as handled even when the focus did not move.
        return true;
    }
    case kcEnter:
        ActivateRow(dynamic_cast<TMenuItemElement*>(FocusedElement));
        return true;
    case kcEscape:
        // Marks this form alone, whereas choosing an action closes from the root of the chain.
        MarkClosed();
        return true;
    default:
        return false;
    }
}

void TPopupMenuForm::Draw()
{
    DrawBalloonArrow();
}

TRect TPopupMenuForm::GetBoundsRect()
{
    return Inset(TBasePopupForm::GetBoundsRect(), BalloonMargins);
}

int32_t TPopupMenuForm::GetWindowHitCode(const TPoint& point)
{
    // A hit test on this window cancels a pending delayed close, even when the point turns out to
    // lie in the shadow.
    CloseTime = 0;
    TRect inner = Bounds;
    if (auto* skin = dynamic_cast<TFormSkin*>(Skin))
        inner = Inset(inner, GetScaledRect(skin->ShadowMargins));
    inner = Inset(inner, BalloonMargins);
    // The shadow and the arrow's room are no part of the menu. With bounds {0, 0, 220, 120},
    // shadows of 8 and a top arrow of 10, the inner rect is {8, 18, 212, 112}, so a point at y 12
    // answers kHitCodeNone.
    return Inside(inner, point) ? TBasePopupForm::GetWindowHitCode(point) : kHitCodeNone;
}

uint32_t TPopupMenuForm::GetWindowFlags()
{
    return ParentForm ? kOwnedMenuFlags : kFreeMenuFlags;
}

bool TPopupMenuForm::ChildChainActive() const
{
    for (TPopupMenuForm* form = ChildMenuForm; form; form = form->ChildMenuForm)
        if (form->Active)
            return true;
    return false;
}

bool TPopupMenuForm::ParentChainActive() const
{
    for (TPopupMenuForm* form = ParentMenuForm; form; form = form->ParentMenuForm)
        if (form->Active)
            return true;
    return false;
}

void TPopupMenuForm::SetActive(bool active)
{
    TBasePopupForm::SetActive(active);
    // Activation that moved down into a submenu leaves this form open.
    if (active || ChildChainActive())
        return;
    // Activation that went back to a parent menu ends only this form; activation that left the
    // menus altogether closes the chain.
    if (ParentChainActive())
        Release();
    else
        CloseChain();
}

void TPopupMenuForm::ParentActiveChanged()
{
    TBasePopupForm::ParentActiveChanged();
    if (ParentForm && !ParentForm->Active)
        MarkClosed();
}

void TPopupMenuForm::TickEffects()
{
    try {
        TBasePopupForm::TickEffects();
        // 0 means no close is pending. A CloseTime of 10000 closes the form on the first tick at
        // 10650 or later.
        if (CloseTime != 0 && ProcessClockMs() - CloseTime >= kSubmenuCloseDelay) {
            MarkClosed();
            CloseTime = 0;
        }
    } catch (const std::exception& e) {
        // The first item's caption tells the menus apart in the log: "?" stands for no menu or no
        // items, "!" for a caption that could not be read.
        UnicodeString caption = u"?";
        try {
            if (Menu && Menu->GetItemCount() > 0)
                caption = Menu->GetItem(0)->GetCaption();
        } catch (...) {
            caption = u"!";
        }
        LogException(GlobalLogger.load(), &e, u" TPopupMenuForm.OnFormRefresh " + caption);
    }
}

bool TPopupMenuForm::KeyDown(TKeyCommand command)
{
    return HandleMenuKey(command) || TBasePopupForm::KeyDown(command);
}

// The base goes first, then a showing submenu, so the innermost open menu gets the key before its
// parents. The answer is true on every path, even for a key no menu uses.
bool TPopupMenuForm::PopupKeyDown(TKeyCommand command)
{
    if (TBasePopupForm::PopupKeyDown(command))
        return true;
    if (ChildMenuForm && !ChildMenuForm->Closed && ChildMenuForm->IsShowing() &&
        ChildMenuForm->PopupKeyDown(command))
        return true;
    HandleMenuKey(command);
    return true;
}

bool TPopupMenuForm::PopupMouseDown(const TPoint&, TMouseButton, bool)
{
    // The form closes whatever the point and button are, and the answer false leaves the press
    // unhandled for the caller.
    MarkClosed();
    return false;
}
