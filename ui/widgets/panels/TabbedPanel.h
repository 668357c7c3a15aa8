// TTabbedPanel: a panel with a row of tab buttons and one page per tab, of
// which only the current tab's page shows. TTabButton is the button made
// for it: it goes down on the press, stays down while its tab is current,
// moves between tabs with the arrow keys and Ctrl+Tab, and can be clipped
// to the tab row. Buttons and pages are ordinary children of the panel's
// tree; the tab records do not own them.
#pragma once

#include "ui/widgets/controls/PopupFormButton.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>
#include <vector>

class TTabButton;

struct TTabRecord
{
    TTabButton* Button = nullptr;
    TVisualElement* Page = nullptr;
    // Wall-clock ms of the last time the tab became current; 0 = never.
    int64_t LastSelected = 0;
};

// TabAlign values; any other value leaves the tabs where they are.
constexpr int32_t kTabAlignLeft = 0;
constexpr int32_t kTabAlignRight = 1;

class TTabbedPanel : public TPanel
{
    QS_CLASS(TTabbedPanel, TPanel)
    using TPanel::TPanel;

    std::vector<TTabRecord> Tabs;
    TTabButton* CurrentTabButton = nullptr;
    TVisualElement* CurrentPage = nullptr;
    // Distance between the panel edge and the first tab.
    int32_t TabRowOffset = 0;
    TNotifyEvent OnTabsLaidOut;
    // Sender: the page that was current before (nil when none was).
    TNotifyEvent OnPageChanged;
    TNotifyEvent OnCurrentTabSelected;
    int32_t TabAlign = kTabAlignLeft;
    // When greater than 0 the shrinkable tabs narrow to fit this width.
    int32_t MaxTabRowWidth = 0;
    // Follows the panel's bounds.
    TRect TabClipRect;
    bool ClipTabs = false;

    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    // Hands the key to the current tab's button.
    bool KeyDown(TKeyCommand command) override;
    bool WantsCtrlTab() override { return true; }
    TSkinClass GetSkinClass() override;
    void SetBounds(const TRect& rect) override;

    // Selects the tab whose button is the sender; nothing when none is.
    virtual void SelectTabByButton(TObject* button);
    virtual void LayoutTabs();

    int32_t GetTabCount() const { return static_cast<int32_t>(Tabs.size()); }
    bool IsValidTabIndex(int32_t index) const { return index >= 0 && index < GetTabCount(); }
    // No range check.
    TTabButton* GetTabButton(int32_t index) const { return Tabs[static_cast<size_t>(index)].Button; }
    // The last tab showing the page, searched from the end; -1 when none.
    int32_t IndexOfPage(const TVisualElement* page) const;
    int32_t GetCurrentTabIndex() const { return IndexOfPage(CurrentPage); }
    // A negative index leaves no tab current; an index past the end does nothing.
    void SelectTab(int32_t index);
    void SetTabVisible(int32_t index, bool visible);

    // Appends a tab (never selected), numbers its button, binds the
    // button's click to SelectTabByButton and lays out; answers the index.
    int32_t AddTab(TTabButton* button, TVisualElement* page);
    // Replaces a current tab as hiding it would, drops the record, renumbers
    // the later buttons, unbinds the click and lays out. Frees nothing.
    void RemoveTab(int32_t index);

private:
    // The tab to take over from the hidden current tab at index; -1 = none.
    int32_t PickReplacement(int32_t hidden) const;
    // The gap between neighbouring tabs at the form's DPI.
    int32_t TabGap();
    void NarrowTabs(int32_t gap);
    // The current tab's button on top, each earlier tab above the later.
    void RestackButtons();
};

class TTabButton : public TPopupFormButton
{
    QS_CLASS(TTabButton, TPopupFormButton)
    using TPopupFormButton::TPopupFormButton;

    // Non-zero: the width refits to the caption whenever it is set.
    int32_t AutoWidth = 0;
    bool Shrinkable = false;
    int32_t TabIndex = 0;

    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool KeyDown(TKeyCommand command) override;
    void Draw() override;
    void SetCaption(const UnicodeString& text) override;

private:
    TTabbedPanel* TabbedParent() const;
};
