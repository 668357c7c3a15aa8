/*
 * Keeps a row of tab buttons, each paired with a page, and shows the current tab's page. Clicks,
 * key presses, hiding and removal all lead to SelectTab, which swaps the visible page and the
 * pressed button, then restacks the buttons and tells the listeners. Changes to bounds, captions,
 * visibility or the tab list end in LayoutTabs, which first narrows the tabs if a row width is set
 * and then places them from one edge. Each button's TabIndex must equal its position in Tabs,
 * because the key handling steps from it.
 */
#include "ui/widgets/panels/TabbedPanel.h"

#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/skins/ScaledSkinValues.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/panels/ClipRestore.h"

#include <algorithm>

// The most a shrinkable tab loses in one narrowing round, less the extra pixel.
constexpr int32_t kTabShrinkStepLimit = 50;

TSkinClass TTabbedPanel::GetSkinClass()
{
    return TSkinClass::Of<TTabbedPanelSkin>();
}

void TTabbedPanel::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TPanel::MouseDown(point, button, doubleClick);
    if (button == mbLeft && OwnerForm && IsTabStop())
        OwnerForm->SetFocusedElement(this);
}

bool TTabbedPanel::KeyDown(TKeyCommand command)
{
    const int32_t index = GetCurrentTabIndex();
    if (index < 0)
        return false;
    return GetTabButton(index)->KeyDown(command);
}

void TTabbedPanel::SetBounds(const TRect& rect)
{
    // The base runs first because LayoutTabs places the tabs from Bounds.
    TPanel::SetBounds(rect);
    TabClipRect = rect;
    LayoutTabs();
}

int32_t TTabbedPanel::IndexOfPage(const TVisualElement* page) const
{
    for (int32_t i = GetTabCount() - 1; i >= 0; --i)
        if (Tabs[static_cast<size_t>(i)].Page == page)
            return i;
    return -1;
}

void TTabbedPanel::SelectTabByButton(TObject* button)
{
    for (int32_t i = 0; i < GetTabCount(); ++i)
        if (Tabs[static_cast<size_t>(i)].Button == button) {
            SelectTab(i);
            return;
        }
}

void TTabbedPanel::SelectTab(int32_t index)
{
    if (index >= GetTabCount())
        return;
    TVisualElement* oldPage = CurrentPage;
    if (index < 0) {
        // With nothing current there is no change to report, so OnPageChanged stays silent.
        if (!CurrentPage && !CurrentTabButton)
            return;
        if (CurrentPage)
            CurrentPage->SetVisible(false);
        if (CurrentTabButton)
            CurrentTabButton->SetDown(false);
        CurrentPage = nullptr;
        CurrentTabButton = nullptr;
        if (OnPageChanged)
            OnPageChanged(oldPage);
        return;
    }
    // This comes before the test for the current page, so selecting a hidden tab brings its button
    // back in either case. SetTabVisible calls SelectTab only when hiding, so the two do not
    // recurse here.
    SetTabVisible(index, true);
    TTabRecord& tab = Tabs[static_cast<size_t>(index)];
    // The comparison is by page, not by button: a tab that shares the current page raises only
    // OnCurrentTabSelected and leaves CurrentTabButton unchanged.
    if (tab.Page == CurrentPage) {
        if (OnCurrentTabSelected)
            OnCurrentTabSelected(this);
        return;
    }
    if (CurrentPage || CurrentTabButton) {
        // The focus state is read before the old page is hidden. If the focused element showed
        // before and no longer does, it went away with the page and the form must let go of it;
        // focus elsewhere is kept.
        TVisualElement* focused = OwnerForm ? OwnerForm->GetFocusedElement() : nullptr;
        const bool focusShowing = focused && focused->IsShowing();
        if (CurrentPage)
            CurrentPage->SetVisible(false);
        if (CurrentTabButton)
            CurrentTabButton->SetDown(false);
        CurrentPage = nullptr;
        CurrentTabButton = nullptr;
        if (focusShowing && !focused->IsShowing())
            OwnerForm->SetFocusedElement(nullptr);
    }
    // PickReplacement compares these times to return to the most recently used tab.
    tab.LastSelected = ReadWallClockMs();
    CurrentPage = tab.Page;
    CurrentTabButton = tab.Button;
    tab.Button->SetDown(true);
    if (tab.Page)
        tab.Page->SetVisible(true);
    RestackButtons();
    // Raised last, so that a handler already sees the new page, button and stacking.
    if (OnPageChanged)
        OnPageChanged(oldPage);
}

void TTabbedPanel::RestackButtons()
{
    // Only the buttons that are this panel's own children move.
    auto isOwnButton = [this](TVisualElement* child) {
        for (const TTabRecord& tab : Tabs)
            if (tab.Button == child)
                return true;
        return false;
    };
    // The buttons are taken out and appended again in drawing order, behind which the other
    // children keep their order. With tabs A, B, C and B current, the list ends in C, A, B.
    std::erase_if(Children, isOwnButton);
    for (int32_t i = GetTabCount() - 1; i >= 0; --i) {
        TTabButton* button = GetTabButton(i);
        if (button != CurrentTabButton && button->Parent == this)
            Children.push_back(button);
    }
    if (CurrentTabButton && CurrentTabButton->Parent == this)
        Children.push_back(CurrentTabButton);
    Invalidate();
}

int32_t TTabbedPanel::PickReplacement(int32_t hidden) const
{
    // The visible tab selected most recently wins. With times 100, 300 and 200 and index 1 going
    // away, index 2 is chosen; on equal times the lower index stays.
    int32_t best = -1;
    for (int32_t i = 0; i < GetTabCount(); ++i) {
        const TTabRecord& tab = Tabs[static_cast<size_t>(i)];
        if (i != hidden && tab.Button->Visible && tab.LastSelected != 0 &&
            (best < 0 || tab.LastSelected > Tabs[static_cast<size_t>(best)].LastSelected))
            best = i;
    }
    if (best >= 0)
        return best;
    // When no other visible tab was ever selected, the nearest visible one to the right is taken,
    // then the nearest to the left.
    for (int32_t i = hidden + 1; i < GetTabCount(); ++i)
        if (GetTabButton(i)->Visible)
            return i;
    for (int32_t i = hidden - 1; i >= 0; --i)
        if (GetTabButton(i)->Visible)
            return i;
    return -1;
}

void TTabbedPanel::SetTabVisible(int32_t index, bool visible)
{
    if (!IsValidTabIndex(index))
        return;
    TTabButton* button = GetTabButton(index);
    if (OwnerForm && button->IsTabStop())
        OwnerForm->SetFocusedElement(button);
    button->SetVisible(visible);
    // The last test keeps a tab without a page from matching when CurrentPage is null too. Without
    // a replacement SelectTab gets -1 and leaves no tab current.
    if (!visible && Tabs[static_cast<size_t>(index)].Page == CurrentPage && CurrentPage)
        SelectTab(PickReplacement(index));
    LayoutTabs();
}

int32_t TTabbedPanel::TabGap()
{
    auto* skin = dynamic_cast<TTabbedPanelSkin*>(Skin);
    return skin ? ScaledSize(OwnerForm, skin->TabGap) : 0;
}

void TTabbedPanel::NarrowTabs(int32_t gap)
{
    // Starting again from the content widths lets tabs regrow when the row has more room than at
    // the last layout.
    for (const TTabRecord& tab : Tabs)
        if (tab.Button->Visible)
            tab.Button->FitWidthToContent(false, 0);
    // Each round trims only shrinkable tabs at or above the average, so wide ones give way first.
    // Widths 250 and 100, no gap and a limit of 300: the first goes to 224, 211, 205, 202 and 200,
    // while the second keeps 100.
    for (;;) {
        int64_t total = 0, shrinkTotal = 0, n = 0;
        for (const TTabRecord& tab : Tabs) {
            if (!tab.Button->Visible)
                continue;
            const int64_t w = RectWidth(tab.Button->Bounds) + gap;
            total += w;
            if (tab.Button->Shrinkable) {
                shrinkTotal += w;
                ++n;
            }
        }
        if (total <= MaxTabRowWidth || shrinkTotal <= 0 || n == 0)
            return;
        const int64_t excess = total - MaxTabRowWidth;
        // The extra pixel guarantees progress when the excess is smaller than the number of tabs:
        // 2 / 3 is 0, so the step is 1.
        const int64_t step = std::min(n * kTabShrinkStepLimit, excess) / n + 1;
        const int64_t average = shrinkTotal / n;
        bool narrowed = false;
        for (const TTabRecord& tab : Tabs) {
            TTabButton* b = tab.Button;
            const int32_t width = RectWidth(b->Bounds);
            // A tab never goes below one pixel.
            if (!b->Visible || !b->Shrinkable || width < average || width <= 1)
                continue;
            b->SetWidth(static_cast<int32_t>(std::max<int64_t>(1, width - step)));
            narrowed = true;
        }
        // A round that changed nothing would repeat forever.
        if (!narrowed)
            return;
    }
}

void TTabbedPanel::LayoutTabs()
{
    const int32_t gap = TabGap();
    // Widths must be final before the tabs are placed, since each position depends on the widths
    // before it.
    if (MaxTabRowWidth > 0)
        NarrowTabs(gap);
    if (TabAlign == kTabAlignLeft) {
        int32_t x = Bounds.Left + TabRowOffset;
        for (const TTabRecord& tab : Tabs) {
            TTabButton* b = tab.Button;
            if (!b->Visible)
                continue;
            const TRect r = b->Bounds;
            if (r.Left != x)
                b->SetBounds(TRect{x, r.Top, x + RectWidth(r), r.Bottom});
            x += RectWidth(r) + gap;
        }
    } else if (TabAlign == kTabAlignRight) {
        // Placed from the last tab backwards. With the panel's right edge at 300, offset 10, gap 4
        // and a last tab 60 wide, that tab ends at 290 and the one before it at 226.
        int32_t x = Bounds.Right - TabRowOffset;
        for (int32_t i = GetTabCount() - 1; i >= 0; --i) {
            TTabButton* b = GetTabButton(i);
            if (!b->Visible)
                continue;
            const TRect r = b->Bounds;
            if (r.Right != x)
                b->SetBounds(TRect{x - RectWidth(r), r.Top, x, r.Bottom});
            x -= RectWidth(r) + gap;
        }
    }
    if (OnTabsLaidOut)
        OnTabsLaidOut(this);
}

int32_t TTabbedPanel::AddTab(TTabButton* button, TVisualElement* page)
{
    const int32_t index = GetTabCount();
    Tabs.push_back(TTabRecord{button, page, 0});
    button->TabIndex = index;
    button->OnClick = TNotifyEvent(this, &TTabbedPanel::SelectTabByButton);
    LayoutTabs();
    return index;
}

void TTabbedPanel::RemoveTab(int32_t index)
{
    if (!IsValidTabIndex(index))
        return;
    // A copy, because the record is still needed after the erase.
    TTabRecord removed = Tabs[static_cast<size_t>(index)];
    if (removed.Page == CurrentPage && CurrentPage) {
        SelectTab(PickReplacement(index));
        // A tab sharing the page cannot take over from it.
        if (CurrentPage == removed.Page)
            SelectTab(-1);
    }
    // Still true for a current tab without a page, which the block above passes over.
    if (removed.Button == CurrentTabButton) {
        removed.Button->SetDown(false);
        CurrentTabButton = nullptr;
    }
    Tabs.erase(Tabs.begin() + index);
    for (int32_t i = index; i < GetTabCount(); ++i)
        GetTabButton(i)->TabIndex = i;
    // A click handler that someone else has since put on the button is left alone.
    if (removed.Button->OnClick == TNotifyEvent(this, &TTabbedPanel::SelectTabByButton))
        removed.Button->OnClick = TNotifyEvent();
    LayoutTabs();
}

TTabbedPanel* TTabButton::TabbedParent() const
{
    return dynamic_cast<TTabbedPanel*>(Parent);
}

// The press already did the click, so the release does nothing and the button stays down.
void TTabButton::MouseUp(const TPoint&, TMouseButton) {}

void TTabButton::MouseDown(const TPoint& point, TMouseButton button, bool)
{
    if (button != mbLeft || !HitTest(point))
        return;
    if (OwnerForm && IsTabStop())
        OwnerForm->SetFocusedElement(this);
    SetDown(true);
    Click();
}

bool TTabButton::KeyDown(TKeyCommand command)
{
    TTabbedPanel* panel = TabbedParent();
    if (!panel)
        return TPopupFormButton::KeyDown(command);
    if (command == kcCtrlTab)
        command = Application && (Application->GetShiftState() & ssShift) != 0 ? kcLeft : kcRight;
    if (command != kcLeft && command != kcRight)
        return TPopupFormButton::KeyDown(command);
    const int32_t count = panel->GetTabCount();
    // The loop below ends on reaching TabIndex again, so an index outside the row would never stop
    // it.
    if (count == 0 || !panel->IsValidTabIndex(TabIndex))
        return false;
    // Adding count - 1 steps back by one without a negative remainder: from tab 0 of 4, (0 + 3) %
    // 4 is 3. Hidden tabs are skipped, and the key counts as handled even when no other tab is
    // visible.
    const int32_t step = command == kcRight ? 1 : count - 1;
    for (int32_t i = (TabIndex + step) % count; i != TabIndex; i = (i + step) % count) {
        if (panel->GetTabButton(i)->Visible) {
            panel->SelectTab(i);
            break;
        }
    }
    return true;
}

void TTabButton::Draw()
{
    if (!Visible)
        return;
    TTabbedPanel* panel = TabbedParent();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!panel || !panel->ClipTabs || !buffer) {
        TPopupFormButton::Draw();
        return;
    }
    TClipScope clip(buffer, panel->TabClipRect);
    TPopupFormButton::Draw();
}

void TTabButton::SetCaption(const UnicodeString& text)
{
    TPopupFormButton::SetCaption(text);
    if (AutoWidth == 0)
        return;
    FitWidthToContent(false, 0);
    // A new width shifts the neighbouring tabs.
    if (TTabbedPanel* panel = TabbedParent())
        panel->LayoutTabs();
}
