// What choosing a menu row does: the action waits for a later tick of the
// 45 ms pool, after the menu forms closed; a freed menu drops it; OnClose
// failures are logged; an action may run a modal form while the pool keeps
// firing.
#include "base/threads/Timers.h"
#include "tests/ui/framework/PopupMenuFixture.h"
#include "ui/framework/forms/FormThreadEvents.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Counts the 45 ms pool's ticks; with a drain it also fires the
// application's thread events on each, as the launcher does.
class TPoolProbe : public TObject
{
    QS_CLASS(TPoolProbe, TObject)

    void Tick(TTimerPool*)
    {
        ++Ticks;
        if (DrainThreadEvents && Application)
            Application->ProcessThreadEvents();
    }
    int Ticks = 0;
    bool DrainThreadEvents = false;
};

// Records the clicks and whether the menu still had a form then.
struct TClickRecorder
{
    void Click(TMenuItem* item)
    {
        Clicks.push_back(StrToUtf8(item->Caption));
        FormsOpen = FindPopupMenuForm(item->Menu) != nullptr;
    }
    std::vector<std::string> Clicks;
    bool FormsOpen = true;
};

struct TFailingClose
{
    void Close(TPopupMenu*) { throw Exception("close failed"); }
};

// Closes its form with result 4 when the thread events fire.
class TCloseFormEvent : public TFormThreadEvent
{
    QS_CLASS(TCloseFormEvent, TFormThreadEvent)
    using TFormThreadEvent::TFormThreadEvent;
    void FireForForm() override { Form->Close(4); }
};

class PopupMenuActionTest : public PopupMenuFixture
{
protected:
    void TearDown() override
    {
        if (GetTimerPool45())
            GetTimerPool45()->Unsubscribe(probe_.get());
        PopupMenuFixture::TearDown();
    }

    // Iterates the main loop until the probe has seen the ticks (each
    // iteration waits for the next source; the cap only guards a hang).
    void RunPoolTicks(int ticks)
    {
        probe_->Ticks = 0;
        GetTimerPool45()->Subscribe(probe_.get(), TTimerPoolCallback(probe_.get(), &TPoolProbe::Tick));
        for (int i = 0; i < 10000 && probe_->Ticks < ticks; ++i)
            g_main_context_iteration(nullptr, TRUE);
        GetTimerPool45()->Unsubscribe(probe_.get());
        ASSERT_GE(probe_->Ticks, ticks);
    }

    TOwned<TPoolProbe> probe_ = New<TPoolProbe>();
    TClickRecorder recorder_;
};

} // namespace

TEST_F(PopupMenuActionTest, TheChosenActionRunsOnALaterPoolTickAfterTheFormsClosed)
{
    // By a click on the row and by Down, Down, Enter from the owner form.
    for (const bool byKeys : {false, true}) {
        SCOPED_TRACE(byKeys);
        recorder_ = TClickRecorder();
        TPopupMenu* menu = MakeMenu({u"A", u"B"});
        menu->GetItem(1)->OnClick = TMenuItemEvent(&recorder_, &TClickRecorder::Click);
        TPopupMenuForm* form = Open(menu);
        if (byKeys) {
            Key(GDK_KEY_Down);
            Key(GDK_KEY_Down);
            Key(GDK_KEY_Return, "\r");
        } else {
            Click(form, CentreOf(Row(form, "B")));
        }
        EXPECT_TRUE(form->Closed);
        EXPECT_TRUE(recorder_.Clicks.empty());
        EXPECT_EQ(menu->DeferredItem, menu->GetItem(1));
        RunPoolTicks(2);
        EXPECT_EQ(recorder_.Clicks, std::vector<std::string>{"B"});
        EXPECT_FALSE(recorder_.FormsOpen);
        EXPECT_EQ(menu->DeferredItem, nullptr);
        EXPECT_TRUE(menuLog_.Lines.empty());
        Free(menu);
    }
}

TEST_F(PopupMenuActionTest, AMenuFreedBeforeTheTickDropsItsAction)
{
    TPopupMenu* menu = MakeMenu({u"A"});
    menu->GetItem(0)->OnClick = TMenuItemEvent(&recorder_, &TClickRecorder::Click);
    TPopupMenuForm* form = Open(menu);
    Click(form, CentreOf(Row(form, "A")));
    ASSERT_NE(menu->DeferredItem, nullptr);
    Free(menu);
    RunPoolTicks(2);
    EXPECT_TRUE(recorder_.Clicks.empty());
    // Disabled rows and separators are not chosen at all.
    TPopupMenu* other = MakeMenu({u"A", u"-", u"B"});
    other->GetItem(0)->Enabled = false;
    TPopupMenuForm* otherForm = Open(other);
    Click(otherForm, CentreOf(Row(otherForm, "A")));
    EXPECT_FALSE(otherForm->Closed);
    EXPECT_EQ(other->DeferredItem, nullptr);
}

TEST_F(PopupMenuActionTest, AMenuFreedAfterThePoolsSkipsItsUnsubscription)
{
    TPopupMenu* menu = MakeMenu({u"A"});
    const int32_t before = GetTimerPool45()->SubscriptionCount();
    menu->RunItemDeferred(menu->GetItem(0));
    EXPECT_EQ(GetTimerPool45()->SubscriptionCount(), before + 1);
    FreeTimerPools();
    ASSERT_EQ(GetTimerPool45(), nullptr);
    Free(menu);
    EXPECT_TRUE(menuLog_.Lines.empty());
}

TEST_F(PopupMenuActionTest, AFailingOnCloseIsLoggedWithTheMenusClassAndGoesNoFurther)
{
    TFailingClose failing;
    TPopupMenu* menu = MakeMenu({u"A"});
    menu->OnClose = TPopupMenuEvent(&failing, &TFailingClose::Close);
    TPopupMenuForm* form = Open(menu);
    EXPECT_NO_THROW(menu->ClosePopup());
    EXPECT_EQ(LoggedCount(ltException, "close failed"), 1);
    const std::vector<std::string> lines = log_->TextsAt(ltException);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("TPopupMenu", 0), 0u) << lines[0];
    // The form let go of the menu all the same, so freeing the menu before
    // the forms pass leaves nothing behind.
    EXPECT_EQ(form->Menu, nullptr);
    EXPECT_FALSE(menu->HasPopupForm());
    Free(menu);
    EXPECT_NO_THROW(TickAt(20));

    // Closed by the forms pass: logged again, the pass goes on.
    TPopupMenu* second = MakeMenu({u"B"});
    second->OnClose = TPopupMenuEvent(&failing, &TFailingClose::Close);
    Open(second);
    Key(GDK_KEY_Escape, "\x1B");
    EXPECT_NO_THROW(TickAt(40));
    EXPECT_FALSE(second->HasPopupForm());
    EXPECT_EQ(LoggedCount(ltException, "close failed"), 2);
}

namespace {

// Runs a modal form from a menu action; a thread event closes it.
struct TModalAction
{
    void Click(TMenuItem*)
    {
        TForm* modal = New<TForm>(kSharedFormSkin, Owner).release();
        Application->ThreadEventManager()->Post(New<TCloseFormEvent>(modal));
        // A guard against a hang only: it ends the loop with another result.
        const guint guard = g_timeout_add(
            20000,
            [](gpointer data) -> gboolean {
                static_cast<TForm*>(data)->Close(99);
                return G_SOURCE_REMOVE;
            },
            modal);
        modal->ShowModal(nullptr);
        Result = modal->ExecuteModal();
        if (Result != 99)
            g_source_remove(guard);
    }
    TForm* Owner = nullptr;
    int32_t Result = -1;
};

} // namespace

TEST_F(PopupMenuActionTest, AnActionMayRunAModalFormWhileThePoolKeepsFiringThreadEvents)
{
    TModalAction action{owner_};
    TPopupMenu* menu = MakeMenu({u"Settings"});
    menu->GetItem(0)->OnClick = TMenuItemEvent(&action, &TModalAction::Click);
    probe_->DrainThreadEvents = true;
    TPopupMenuForm* form = Open(menu);
    Click(form, CentreOf(Row(form, "Settings")));
    // The thread event fires from a pool tick nested in the tick that runs
    // the action.
    RunPoolTicks(3);
    EXPECT_EQ(action.Result, 4);
    EXPECT_EQ(app_->GetModalForm(), nullptr);
}
