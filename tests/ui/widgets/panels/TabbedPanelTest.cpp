#include "ui/widgets/panels/TabbedPanel.h"

#include "tests/ui/widgets/ButtonTestForm.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/KeyCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs_test {
namespace {

// A tab whose content always asks for a fixed width, so that the row's
// refit-then-narrow step starts from known widths.
class TFixedFitTab : public TTabButton
{
    QS_CLASS(TFixedFitTab, TTabButton)
    using TTabButton::TTabButton;

    int32_t FitWidth = 200;
    TRect GetFitBounds(bool, double) override
    {
        return TRect{Bounds.Left, Bounds.Top, Bounds.Left + FitWidth, Bounds.Bottom};
    }
};

// Notes the back buffer's clip at the moment the button paints.
class TClipNotingTab : public TTabButton
{
    QS_CLASS(TClipNotingTab, TTabButton)
    using TTabButton::TTabButton;

    std::vector<TRect> Clips;
    TImage* GetStateImage(int32_t kind) override
    {
        if (kind == kStateImageCurrent && Host())
            Clips.push_back(Host()->GetBuffer()->ClipRect());
        return nullptr;
    }
};

// Records the senders of a notify event in order.
struct TSenderLog
{
    void Fired(TObject* sender) { Senders.push_back(sender); }
    TNotifyEvent Handler() { return TNotifyEvent(this, &TSenderLog::Fired); }
    std::vector<TObject*> Senders;
};

class TabbedPanelTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        panel_ = New<TTabbedPanel>(form_).release();
        panel_->SetBounds(TRect{0, 0, 400, 200});
    }

    // Adds count tabs of width w (fitting to w) in a row at the top, each
    // with a hidden page below the row.
    void AddTabs(int count, int32_t w = 60)
    {
        for (int i = 0; i < count; ++i) {
            TFixedFitTab* button = New<TFixedFitTab>(panel_).release();
            button->FitWidth = w;
            button->SetBounds(TRect{0, 0, w, 20});
            TPanel* page = New<TPanel>(panel_).release();
            page->SetBounds(TRect{0, 20, 400, 200});
            page->SetVisible(false);
            pages_.push_back(page);
            ASSERT_EQ(panel_->AddTab(button, page), i);
        }
    }
    TTabButton* Tab(int i) { return panel_->GetTabButton(i); }
    // Selects at a stepped wall-clock time so that the stamps order.
    void SelectAt(int index, int64_t ms)
    {
        SteppedClockMs() = ms;
        panel_->SelectTab(index);
    }
    // Current index, and the down and page states agree with it.
    int Current()
    {
        const int current = panel_->GetCurrentTabIndex();
        for (int i = 0; i < panel_->GetTabCount(); ++i) {
            EXPECT_EQ(Tab(i)->Down, i == current) << "tab " << i;
            EXPECT_EQ(panel_->Tabs[static_cast<size_t>(i)].Page->Visible, i == current) << "page " << i;
        }
        EXPECT_EQ(panel_->CurrentTabButton, current < 0 ? nullptr : Tab(current));
        return current;
    }

    TTabbedPanel* panel_ = nullptr;
    std::vector<TVisualElement*> pages_;
};

TEST_F(TabbedPanelTest, SelectingSwitchesPagesRestacksAndReportsThePreviousPage)
{
    AddTabs(3);
    TSenderLog changed, again;
    panel_->OnPageChanged = changed.Handler();
    panel_->OnCurrentTabSelected = again.Handler();

    SelectAt(1, 1000);
    SelectAt(2, 2000);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(changed.Senders, (std::vector<TObject*>{nullptr, pages_[1]}));
    const int64_t stamp2 = panel_->Tabs[2].LastSelected;
    EXPECT_EQ(stamp2 - panel_->Tabs[1].LastSelected, 1000);
    EXPECT_EQ(panel_->Tabs[0].LastSelected, 0);
    // The current tab's button topmost; each earlier tab above the later.
    const auto& kids = panel_->Children;
    ASSERT_GE(kids.size(), 3u);
    EXPECT_EQ(kids[kids.size() - 1], Tab(2));
    EXPECT_EQ(kids[kids.size() - 2], Tab(0));
    EXPECT_EQ(kids[kids.size() - 3], Tab(1));

    // The current tab again: only OnCurrentTabSelected, no stamp change.
    SelectAt(2, 3000);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(changed.Senders.size(), 2u);
    EXPECT_EQ(again.Senders, (std::vector<TObject*>{panel_}));
    EXPECT_EQ(panel_->Tabs[2].LastSelected, stamp2);

    // Past the end: nothing; negative: no tab current.
    panel_->SelectTab(3);
    EXPECT_EQ(Current(), 2);
    panel_->SelectTab(-1);
    EXPECT_EQ(Current(), -1);
    EXPECT_EQ(changed.Senders.back(), pages_[2]);
    EXPECT_EQ(changed.Senders.size(), 3u);
    panel_->SelectTab(-1);
    EXPECT_EQ(changed.Senders.size(), 3u);
}

TEST_F(TabbedPanelTest, HidingTheCurrentTabPicksAReplacement)
{
    struct TCase
    {
        const char* Name;
        // Stamps of earlier selections per tab (0 = never), all below the
        // current tab's.
        std::vector<int64_t> Stamps;
        std::vector<int> Hidden; // hidden before the current one is hidden
        int CurrentTab;
        int Expected;
    };
    const TCase cases[] = {
        {"most recent visible stamp", {500, 0, 900, 0}, {}, 1, 2},
        {"most recent is hidden", {500, 0, 900, 0}, {2}, 1, 0},
        {"never selected: the next", {0, 0, 0, 0}, {}, 1, 2},
        {"next hidden: the following", {0, 0, 0, 0}, {2}, 1, 3},
        {"none after: the nearest before", {0, 0, 0, 0}, {3}, 2, 1},
        {"no other visible tab", {0, 0, 0, 0}, {0, 1, 3}, 2, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Free(panel_);
        pages_.clear();
        panel_ = New<TTabbedPanel>(form_).release();
        panel_->SetBounds(TRect{0, 0, 400, 200});
        AddTabs(4);
        SelectAt(c.CurrentTab, 10000);
        for (size_t i = 0; i < c.Stamps.size(); ++i)
            if (static_cast<int>(i) != c.CurrentTab)
                panel_->Tabs[i].LastSelected = c.Stamps[i];
        for (int h : c.Hidden)
            panel_->SetTabVisible(h, false);
        panel_->SetTabVisible(c.CurrentTab, false);
        EXPECT_EQ(Current(), c.Expected);
        EXPECT_FALSE(Tab(c.CurrentTab)->Visible);
    }
}

TEST_F(TabbedPanelTest, ArrowsAndCtrlTabMoveBetweenVisibleTabsWithWrap)
{
    AddTabs(4);
    panel_->SetTabVisible(1, false);
    struct TCase
    {
        const char* Name;
        int From;
        TKeyCommand Command;
        TShiftState Shift;
        int Expected;
    };
    const TCase cases[] = {
        {"right skips the hidden tab", 0, kcRight, 0, 2},
        {"right on the last wraps", 3, kcRight, 0, 0},
        {"left on the first wraps", 0, kcLeft, 0, 3},
        {"left skips the hidden tab", 2, kcLeft, 0, 0},
        {"ctrl+tab goes right", 2, kcCtrlTab, ssCtrl, 3},
        {"shift+ctrl+tab goes left", 2, kcCtrlTab, ssCtrl | ssShift, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        panel_->SelectTab(c.From);
        app_->SetShiftState(c.Shift);
        EXPECT_TRUE(panel_->KeyDown(c.Command));
        EXPECT_EQ(Current(), c.Expected);
    }
    app_->SetShiftState(0);

    // A single visible tab: the keys change nothing.
    panel_->SetTabVisible(0, false);
    panel_->SetTabVisible(3, false);
    panel_->SelectTab(2);
    TSenderLog changed;
    panel_->OnPageChanged = changed.Handler();
    panel_->KeyDown(kcRight);
    panel_->KeyDown(kcLeft);
    EXPECT_EQ(Current(), 2);
    EXPECT_TRUE(changed.Senders.empty());

    // Without a current tab the panel does not take the key.
    panel_->SelectTab(-1);
    EXPECT_FALSE(panel_->KeyDown(kcRight));
}

TEST_F(TabbedPanelTest, ATabGoesDownAndSelectsOnThePressAndStaysDownOnRelease)
{
    AddTabs(2);
    panel_->SelectTab(0);
    const TRect r = Tab(1)->Bounds;
    const TPoint inside{r.Left + 5, r.Top + 5};
    Press(inside);
    EXPECT_EQ(Current(), 1);
    Release(inside);
    EXPECT_EQ(Current(), 1);
    // A right press does nothing.
    const TPoint first{Tab(0)->Bounds.Left + 5, Tab(0)->Bounds.Top + 5};
    Move(first);
    Button(first, true, 3);
    Button(first, false, 3);
    EXPECT_EQ(Current(), 1);
}

TEST_F(TabbedPanelTest, LayoutPlacesAndNarrowsTheRow)
{
    struct TCase
    {
        const char* Name;
        int32_t Align;
        int32_t Offset;
        int32_t MaxRow;
        std::vector<int32_t> FitWidths;
        std::vector<bool> Shrinkable;
        std::vector<std::string> Expected; // "left,right" per tab
    };
    // Narrowing: three 200-px tabs into 450 lose (150 div 3) + 1 = 51 each.
    // Two fixed 200-px tabs into 100 cannot shrink: the row stays too wide.
    // One shrinkable 30-px tab beside a fixed 200 into 10: it stops at 1.
    const TCase cases[] = {
        {"left from the offset", kTabAlignLeft, 10, 0, {60, 80}, {false, false}, {"10,70", "70,150"}},
        {"right from the offset", kTabAlignRight, 10, 0, {60, 80}, {false, false}, {"250,310", "310,390"}},
        {"three into 450",
         kTabAlignLeft,
         0,
         450,
         {200, 200, 200},
         {true, true, true},
         {"0,149", "149,298", "298,447"}},
        {"fixed tabs stay", kTabAlignLeft, 0, 100, {200, 200}, {false, false}, {"0,200", "200,400"}},
        {"never below one pixel", kTabAlignLeft, 0, 10, {30, 200}, {true, false}, {"0,1", "1,201"}},
        {"only the widest shrink first",
         kTabAlignLeft,
         0,
         260,
         {200, 100},
         {true, true},
         {"0,160", "160,260"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Free(panel_);
        panel_ = New<TTabbedPanel>(form_).release();
        panel_->TabAlign = c.Align;
        panel_->TabRowOffset = c.Offset;
        panel_->MaxTabRowWidth = c.MaxRow;
        panel_->SetBounds(TRect{0, 0, 400, 200});
        TSenderLog laidOut;
        for (size_t i = 0; i < c.FitWidths.size(); ++i) {
            TFixedFitTab* b = New<TFixedFitTab>(panel_).release();
            b->FitWidth = c.FitWidths[i];
            b->Shrinkable = c.Shrinkable[i];
            b->SetBounds(TRect{0, 5, c.FitWidths[i], 25});
            panel_->AddTab(b, New<TPanel>(panel_).release());
        }
        panel_->OnTabsLaidOut = laidOut.Handler();
        panel_->LayoutTabs();
        EXPECT_EQ(laidOut.Senders, (std::vector<TObject*>{panel_}));
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            const TRect r = Tab(static_cast<int>(i))->Bounds;
            EXPECT_EQ(std::to_string(r.Left) + "," + std::to_string(r.Right), c.Expected[i]) << "tab " << i;
            EXPECT_EQ(r.Top, 5);
            EXPECT_EQ(r.Bottom, 25);
        }
    }
}

TEST_F(TabbedPanelTest, AddAndRemoveKeepIndexesAndTheCurrentTabConsistent)
{
    AddTabs(4);
    SelectAt(2, 1000);
    SelectAt(0, 2000);
    SelectAt(3, 3000);
    TTabButton* removedButton = Tab(3);

    // Removing the current tab hands over to the most recent other tab.
    panel_->RemoveTab(3);
    ASSERT_EQ(panel_->GetTabCount(), 3);
    EXPECT_EQ(Current(), 0);
    EXPECT_FALSE(removedButton->Down);
    EXPECT_FALSE(removedButton->OnClick);
    EXPECT_EQ(removedButton->Parent, panel_); // not freed

    // Removing an earlier tab renumbers the later ones and keeps the current.
    TTabButton* last = Tab(2);
    panel_->RemoveTab(1);
    ASSERT_EQ(panel_->GetTabCount(), 2);
    EXPECT_EQ(last->TabIndex, 1);
    EXPECT_EQ(Tab(0)->TabIndex, 0);
    EXPECT_EQ(Current(), 0);
    // The bound click still selects by the button after renumbering.
    last->Click();
    EXPECT_EQ(Current(), 1);

    // An added tab selects through its click and takes the next index.
    TFixedFitTab* added = New<TFixedFitTab>(panel_).release();
    added->SetBounds(TRect{0, 0, 60, 20});
    TPanel* page = New<TPanel>(panel_).release();
    EXPECT_EQ(panel_->AddTab(added, page), 2);
    EXPECT_EQ(added->TabIndex, 2);
    EXPECT_EQ(panel_->Tabs[2].LastSelected, 0);
    added->Click();
    EXPECT_EQ(Current(), 2);
    // The row stays packed after the removals and the addition.
    EXPECT_EQ(Tab(1)->Bounds.Left, Tab(0)->Bounds.Right);
    EXPECT_EQ(added->Bounds.Left, Tab(1)->Bounds.Right);

    panel_->RemoveTab(5); // out of range: nothing
    EXPECT_EQ(panel_->GetTabCount(), 3);
    panel_->RemoveTab(2);
    panel_->RemoveTab(0);
    panel_->RemoveTab(0);
    EXPECT_EQ(panel_->GetTabCount(), 0);
    EXPECT_EQ(panel_->CurrentPage, nullptr);
    EXPECT_EQ(panel_->CurrentTabButton, nullptr);
}

TEST_F(TabbedPanelTest, ClipTabsLimitsTheButtonsPaintingToThePanel)
{
    for (const bool clipTabs : {true, false}) {
        SCOPED_TRACE(clipTabs ? "clipped" : "not clipped");
        Free(panel_);
        panel_ = New<TTabbedPanel>(form_).release();
        panel_->ClipTabs = clipTabs;
        panel_->SetBounds(TRect{10, 10, 110, 110});
        EXPECT_EQ(panel_->TabClipRect, (TRect{10, 10, 110, 110}));
        TClipNotingTab* tab = New<TClipNotingTab>(panel_).release();
        tab->SetBounds(TRect{0, 10, 140, 30});
        panel_->AddTab(tab, New<TPanel>(panel_).release());
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
        ASSERT_FALSE(tab->Clips.empty());
        const TRect clip = tab->Clips.back();
        if (clipTabs) {
            EXPECT_GE(clip.Left, 10);
            EXPECT_GE(clip.Top, 10);
            EXPECT_LE(clip.Right, 110);
            EXPECT_LE(clip.Bottom, 110);
        } else {
            EXPECT_GT(clip.Right, 110);
        }
        // The clip is back to the whole buffer after the button.
        const TImage* buffer = form_->GetBuffer();
        EXPECT_EQ(buffer->ClipRect(), (TRect{0, 0, buffer->Width(), buffer->Height()}));
    }
}

TEST_F(TabbedPanelTest, AutoWidthCaptionsAndPanelMovesRelayTheRow)
{
    panel_->TabAlign = kTabAlignRight;
    AddTabs(2, 60);
    auto* first = dynamic_cast<TFixedFitTab*>(Tab(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Tab(1)->Bounds.Right, 400);
    EXPECT_EQ(first->Bounds.Right, 340);

    // A longer caption refits the first tab, whose row then relays.
    first->AutoWidth = 1;
    first->FitWidth = 90;
    first->SetCaption(u"Longer caption");
    EXPECT_EQ(RectWidth(first->Bounds), 90);
    EXPECT_EQ(first->Bounds.Right, 340);

    // Without AutoWidth the width stays.
    Tab(1)->SetCaption(u"Other");
    EXPECT_EQ(RectWidth(Tab(1)->Bounds), 60);

    // Moving the panel moves the clip rect and the row with it.
    panel_->SetBounds(TRect{0, 0, 300, 200});
    EXPECT_EQ(panel_->TabClipRect, (TRect{0, 0, 300, 200}));
    EXPECT_EQ(Tab(1)->Bounds.Right, 300);
    EXPECT_EQ(first->Bounds.Right, 240);
}

} // namespace
} // namespace qs_test
