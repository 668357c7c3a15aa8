// Thread events bound to forms and elements: they fire only for a target
// that still exists with its serial, and stay safe while workers post and
// elements come and go.
#include "ui/framework/forms/FormThreadEvents.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace qs_test;

namespace {

using FormThreadEventsTest = FormFixture;

// What the events did, by target serial.
struct TFired
{
    std::vector<int64_t> Forms;
    std::vector<int64_t> Elements;
};

class TTestFormEvent : public TFormThreadEvent
{
    QS_CLASS(TTestFormEvent, TFormThreadEvent)
    TTestFormEvent(TForm* form, TFired* fired) : TFormThreadEvent(form), Fired(fired) {}
    void FireForForm() override { Fired->Forms.push_back(Form->Serial); }
    TFired* Fired;
};

class TTestElementEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TTestElementEvent, TVisualElementThreadEvent)
    TTestElementEvent(TVisualElement* element, TFired* fired, bool fail = false)
        : TVisualElementThreadEvent(element), Fired(fired), Fail(fail)
    {
    }
    TTestElementEvent(TForm* form, int64_t formSerial, TVisualElement* element, int64_t serial, TFired* fired)
        : TVisualElementThreadEvent(form, formSerial, element, serial), Fired(fired)
    {
    }
    void FireForElement() override
    {
        // The target is live: its serial is read only here.
        Fired->Elements.push_back(Element->Serial);
        if (Fail)
            throw std::runtime_error("element work failed");
    }
    TFired* Fired;
    bool Fail = false;
};

} // namespace

TEST_F(FormThreadEventsTest, EventsFireOnlyForTargetsThatStillExist)
{
    TFired fired;
    TThreadEventManager* events = app_->ThreadEventManager();
    TForm* form = MakeForm();
    TForm* other = MakeForm();
    form->ShowNormal();
    auto* kept = New<TTestElement>(form).release();
    auto* box = New<TTestElement>(form).release();
    auto* moved = New<TTestElement>(kept).release();
    auto* gone = New<TTestElement>(form).release();
    auto* leaving = New<TTestElement>(form).release();

    events->Post(New<TTestFormEvent>(form, &fired));
    events->Post(New<TTestElementEvent>(kept, &fired));
    events->Post(New<TTestElementEvent>(moved, &fired));
    events->Post(New<TTestElementEvent>(gone, &fired));
    events->Post(New<TTestElementEvent>(leaving, &fired));
    const int64_t goneSerial = gone->Serial;
    Free(gone);
    // A new element in the freed one's place: an event made with the old
    // serial must not reach it, whatever its address.
    auto* successor = New<TTestElement>(form).release();
    events->Post(New<TTestElementEvent>(form, form->Serial, successor, goneSerial, &fired));
    // Moved within the form it is still found; moved to another form not.
    moved->SetParent(box);
    leaving->SetParent(other);
    app_->ProcessThreadEvents();

    EXPECT_EQ(fired.Forms, (std::vector<int64_t>{form->Serial}));
    EXPECT_EQ(fired.Elements, (std::vector<int64_t>{kept->Serial, moved->Serial}));
    EXPECT_TRUE(log_->Lines().empty());
    EXPECT_EQ(form->InUseCount, 0);
    EXPECT_EQ(events->QueuedCount(), 0);
}

TEST_F(FormThreadEventsTest, ReleasedFreedAndReplacedFormsDropTheirEvents)
{
    TFired fired;
    TThreadEventManager* events = app_->ThreadEventManager();
    TForm* released = MakeForm();
    released->ShowNormal();
    auto* element = New<TTestElement>(released).release();
    events->Post(New<TTestFormEvent>(released, &fired));
    events->Post(New<TTestElementEvent>(element, &fired));
    released->Release();

    TForm* freed = MakeForm();
    events->Post(New<TTestFormEvent>(freed, &fired));
    Free(freed);

    TForm* live = MakeForm();
    // Made on a worker from a serial captured before: a stale one drops.
    const int64_t serial = live->Serial;
    std::thread worker([&] {
        events->Post(New<TTestElementEvent>(live, serial - 1, live, serial, &fired));
        events->Post(New<TTestElementEvent>(live, serial, live, serial, &fired));
    });
    worker.join();
    app_->ProcessThreadEvents();

    EXPECT_TRUE(fired.Forms.empty());
    EXPECT_EQ(fired.Elements, (std::vector<int64_t>{serial})); // the form is its own tree's last element
    EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(FormThreadEventsTest, FailingWorkIsLoggedWithTheEventsClassAndStopsTheSearch)
{
    TFired fired;
    TForm* form = MakeForm();
    auto* element = New<TTestElement>(form).release();
    app_->ThreadEventManager()->Post(New<TTestElementEvent>(element, &fired, true));
    app_->ProcessThreadEvents();
    EXPECT_EQ(fired.Elements.size(), 1u);
    EXPECT_EQ(LoggedCount(ltException, "element work failed"), 1);
    EXPECT_EQ(log_->CountStartingWith(ltException, "TTestElementEvent"), 1);
    EXPECT_EQ(form->InUseCount, 0);
}

TEST_F(FormThreadEventsTest, WorkersPostThousandsWhileElementsComeAndGo)
{
    constexpr int kTargets = 100;
    constexpr int kWorkers = 4;
    constexpr int kRounds = 10; // each worker posts this many events per target
    TFired fired;
    TThreadEventManager* events = app_->ThreadEventManager();
    TForm* form = MakeForm();
    const int64_t formSerial = form->Serial;
    std::vector<std::pair<TVisualElement*, int64_t>> targets;
    for (int i = 0; i < kTargets; ++i) {
        auto* element = New<TTestElement>(form).release();
        targets.emplace_back(element, element->Serial);
    }
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r)
                for (const auto& [element, serial] : targets)
                    events->Post(New<TTestElementEvent>(form, formSerial, element, serial, &fired));
            ++done;
        });
    // The odd targets go while the workers post; new elements take turns.
    std::set<int64_t> doomed;
    std::vector<TVisualElement*> newcomers;
    for (int i = 1; i < kTargets; i += 2) {
        doomed.insert(targets[i].second);
        Free(targets[i].first);
        newcomers.push_back(New<TTestElement>(form).release());
        app_->ProcessThreadEvents();
    }
    for (std::thread& worker : workers)
        worker.join();
    app_->ProcessThreadEvents();
    ASSERT_EQ(done.load(), kWorkers);

    std::map<int64_t, int> perSerial;
    for (int64_t serial : fired.Elements)
        ++perSerial[serial];
    int survivorsFired = 0;
    for (const auto& [serial, count] : perSerial) {
        if (doomed.count(serial))
            continue; // fired before its element went, never after
        EXPECT_EQ(count, kWorkers * kRounds);
        ++survivorsFired;
    }
    EXPECT_EQ(survivorsFired, kTargets / 2);
    for (TVisualElement* newcomer : newcomers)
        EXPECT_EQ(perSerial.count(newcomer->Serial), 0u);
    EXPECT_EQ(events->QueuedCount(), 0);
}
