// The element tree: construction, naming, serials, parents and order,
// destruction, bounds and design units, visibility and focus, skins.
#include "tests/base/RaisedMessage.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "base/text/NumberUtil.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/ElementServices.h"
#include "ui/framework/skins/CustomSkinLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qs_test;

namespace {

// Builds element trees under a test root that records what it is told, then moves, resizes, hides,
// reskins and frees elements and compares trees, rects and records. A root owns its children, so
// freeing it frees the tree, while an element detached from its parent is left to the test. Bounds
// are in form coordinates, not relative to the parent, which is why moving an element has to carry
// its subtree along. The skin tests replace the global skin library and element services for one
// test at a time and put them back.
class TOrphan : public TTestElement
{
    QS_CLASS(TOrphan, TTestElement)
    using TTestElement::TTestElement;
};

// Records the order in which elements are freed.
std::vector<std::string>* freedLog = nullptr;

class TLoggedElement : public TTestElement
{
    QS_CLASS(TLoggedElement, TTestElement)
    using TTestElement::TTestElement;
    // Logs after the base call. By then the element's own children are already in the log, so a
    // parent comes after them.
    void BeforeDestruction() override
    {
        TTestElement::BeforeDestruction();
        // The pointer leads to a vector local to a test. A null pointer turns logging off, so a
        // test must set it back to null before that vector goes away.
        if (freedLog)
            freedLog->push_back(StrToUtf8(Name));
    }
};

// Returning True stops the walk. The extra argument is the element to stop at; with null the walk
// visits the whole tree.
bool CollectName(void* data, TVisualElement* element, void* extra)
{
    static_cast<std::vector<std::string>*>(data)->push_back(StrToUtf8(element->Name));
    return extra && element == extra;
}

} // namespace

TEST(VisualElementTree, ChildrenAreNamedByClassAndCounterAndTakeConsecutiveSerials)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    EXPECT_EQ(root->Name, u"TTestRoot");
    EXPECT_TRUE(root->Mirrored);
    EXPECT_EQ(root->OwnerRoot(), root.get());
    TTestElement* first = AddElement(root.get());
    TLoggedElement* second = AddElement<TLoggedElement>(root.get());
    TTestElement* grandChild = AddElement(first);
    EXPECT_EQ(first->Name, u"TTestElement1");
    // The number comes from the parent's counter, which all classes share, so the second child
    // gets 2 although it is the first of its class. The grandchild starts again at 1 under its own
    // parent, while serials run on across the whole tree.
    EXPECT_EQ(second->Name, u"TLoggedElement2");
    EXPECT_EQ(grandChild->Name, u"TTestElement1");
    EXPECT_EQ(root->ChildCounter, 2);
    EXPECT_EQ(second->Serial, first->Serial + 1);
    EXPECT_EQ(grandChild->Serial, second->Serial + 1);
    EXPECT_GT(first->Serial, root->Serial);
    EXPECT_EQ(grandChild->OwnerRoot(), root.get());
    EXPECT_EQ(grandChild->Host(), static_cast<TElementHost*>(root.get()));
    EXPECT_TRUE(first->Visible && first->Enabled);
    EXPECT_TRUE(grandChild->IsDescendantOf(root.get()));
    EXPECT_FALSE(root->IsDescendantOf(grandChild));
}

TEST(VisualElementTree, AnElementWithoutParentMustBeAForm)
{
    EXPECT_EQ(RaisedMessage([] { New<TOrphan>(nullptr); }), "TOrphan aParent is nil");
}

TEST(VisualElementTree, SetParentMovesTheSubtreeAndKeepsOrder)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TOwned<TTestRoot> other = New<TTestRoot>();
    TTestElement* a = AddElement(root.get());
    TTestElement* b = AddElement(root.get());
    TTestElement* inner = AddElement(a);
    inner->Mirrored = false;
    other->Mirrored = false;

    // One call has to update three things: the child lists of both parents, the element's own
    // Parent, and the root that its descendants report.
    a->SetParent(other.get());
    EXPECT_EQ(root->Children, (TVisualElementDynArray{b}));
    EXPECT_EQ(other->Children, (TVisualElementDynArray{a}));
    EXPECT_EQ(a->Parent, other.get());
    EXPECT_EQ(inner->OwnerRoot(), other.get());
    EXPECT_FALSE(a->Mirrored) << "takes the new parent's answer";
    EXPECT_FALSE(inner->Mirrored) << "descendants keep theirs";

    b->SetParent(other.get());
    EXPECT_EQ(other->Children, (TVisualElementDynArray{a, b})) << "appended on top";
    // Setting the current parent again must not add the element a second time.
    b->SetParent(other.get());
    EXPECT_EQ(other->Children.size(), 2u);

    // The inner element is a child of the one being moved, so this would cut the pair loose as a
    // ring. The refusal has to come before the tree is touched: the parent is unchanged
    // afterwards.
    EXPECT_FALSE(RaisedMessage([&] { a->SetParent(inner); }).empty()) << "a cycle is refused";
    EXPECT_EQ(a->Parent, other.get());

    a->SetParent(nullptr);
    EXPECT_EQ(a->OwnerRoot(), nullptr);
    EXPECT_EQ(inner->Host(), nullptr);
    // Without a parent to ask, the flag goes back to True, although the last parent had answered
    // False.
    EXPECT_TRUE(a->Mirrored);
    // Back under a root, which then frees the element and its subtree; a detached one would have
    // to be freed by hand.
    a->SetParent(root.get());
    EXPECT_EQ(inner->OwnerRoot(), root.get());
}

TEST(VisualElementTree, DestructionFreesChildrenLastFirstAndTellsTheForm)
{
    std::vector<std::string> log;
    freedLog = &log;
    {
        TOwned<TTestRoot> root = New<TTestRoot>();
        TLoggedElement* a = AddElement<TLoggedElement>(root.get());
        AddElement<TLoggedElement>(a);
        AddElement<TLoggedElement>(a);
        TLoggedElement* b = AddElement<TLoggedElement>(root.get());
        b->StartTicking();
        // A second start must not list the element twice, or a single removal would leave a
        // dangling entry in the ticking list.
        b->StartTicking();
        EXPECT_EQ(root->Ticking.size(), 1u);

        // Freeing one element has to clear it from the parent's children and the form's ticking
        // list, and tell the form of the removal.
        Free(b);
        EXPECT_EQ(root->Children, (TVisualElementDynArray{a}));
        EXPECT_EQ(root->Removed, (std::vector<TVisualElement*>{b}));
        EXPECT_TRUE(root->Ticking.empty());
        EXPECT_EQ(log, (std::vector<std::string>{"TLoggedElement2"}));
        log.clear();
        a->DestroyChildren();
        EXPECT_TRUE(a->Children.empty());
        EXPECT_EQ(log, (std::vector<std::string>{"TLoggedElement2", "TLoggedElement1"}));
        log.clear();
        // Gets the name TLoggedElement3 even though the list is empty again: the counter is not
        // set back when children are destroyed.
        AddElement<TLoggedElement>(a);
    }
    // Filled when the root goes out of scope: the child first, then its parent.
    EXPECT_EQ(log, (std::vector<std::string>{"TLoggedElement3", "TLoggedElement1"}));
    freedLog = nullptr;
}

TEST(VisualElementTree, DeepTreesAreFreedWithoutDeepRecursionAndTellTheFormOfEachElement)
{
    // 10,000 levels would exhaust the stack if each freed the next from
    // within its own destruction. Each of the first levels also holds a
    // named leaf, so that the elements freed both ways are seen.
    std::vector<std::string> log;
    freedLog = &log;
    {
        TOwned<TTestRoot> root = New<TTestRoot>();
        TVisualElement* top = AddElement(root.get());
        std::set<TVisualElement*> subtree{top};
        TVisualElement* parent = top;
        for (int level = 0; level < 10000; ++level) {
            if (level < 100) {
                TLoggedElement* leaf = AddElement<TLoggedElement>(parent);
                // Each leaf is the first child of its own parent, so the automatic names would all
                // be the same; the level number tells them apart.
                leaf->Name = IntToStr(level);
                subtree.insert(leaf);
            }
            parent = AddElement(parent);
            subtree.insert(parent);
        }
        Free(top);
        EXPECT_TRUE(root->Children.empty());
        // The count and the set together show that each of the 10,101 elements, the top, 100
        // leaves and 10,000 levels, was reported exactly once. Either check alone would miss a
        // duplicate or a gap.
        EXPECT_EQ(root->Removed.size(), subtree.size());
        EXPECT_EQ(std::set<TVisualElement*>(root->Removed.begin(), root->Removed.end()), subtree);
    }
    std::set<std::string> expected;
    for (int level = 0; level < 100; ++level)
        expected.insert(std::to_string(level));
    // The chain itself uses the plain element class, so the log holds just the leaves. The set
    // below ignores order, as the order of freeing is not fixed for deep trees.
    EXPECT_EQ(log.size(), 100u);
    EXPECT_EQ(std::set<std::string>(log.begin(), log.end()), expected);
    freedLog = nullptr;
}

TEST(VisualElementTree, DestroyingAnElementInsideItsMouseEventIsReportedFiveTimesAtMost)
{
    TLogCapture log;
    TOwned<TTestRoot> root = New<TTestRoot>();
    // Seven attempts against a limit of five, so that the cap is really reached.
    for (int i = 0; i < 7; ++i) {
        TTestElement* e = AddElement(root.get());
        TVisualElement::SetMouseEventElement(mekDown, e);
        Free(e);
        // The mouse event element is static state shared by all trees; clearing it keeps a pointer
        // to the freed element from lasting into the next round.
        TVisualElement::SetMouseEventElement(mekDown, nullptr);
    }
    int reports = 0;
    for (const std::string& line : log.Lines())
        reports += line.find("trying to destroy element inside mouse event") != std::string::npos;
    EXPECT_EQ(reports, 5);
    EXPECT_TRUE(root->Children.empty()) << "destruction goes on";
}

TEST(VisualElementTree, ForEachElementVisitsPostOrderLastChildFirstAndStops)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* a = AddElement(root.get());
    TTestElement* a1 = AddElement(a);
    AddElement(a);
    AddElement(root.get());
    std::vector<std::string> names;
    // The walk starts with the root's last child, then goes through the first child's subtree,
    // again from the last, and names each parent after its children. The repeated names belong to
    // different elements, since numbering starts anew under each parent.
    EXPECT_FALSE(root->ForEachElement(CollectName, &names, nullptr));
    EXPECT_EQ(names, (std::vector<std::string>{"TTestElement2", "TTestElement2", "TTestElement1",
                                               "TTestElement1", "TTestRoot"}));
    names.clear();
    EXPECT_TRUE(root->ForEachElement(CollectName, &names, a1));
    // The stopping element is third in that order: the root's second child, its nephew, then the
    // element itself, which is recorded before the walk ends.
    EXPECT_EQ(names.size(), 3u);
}

TEST(VisualElementTree, ChildOrderChangesOnlyForOwnChildren)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* a = AddElement(root.get());
    TTestElement* b = AddElement(root.get());
    TTestElement* c = AddElement(root.get());
    TTestElement* inner = AddElement(a);
    // The front of the list is the back of the stack, so sending to the back moves an element to
    // index 0 and bringing to the front moves it to the end.
    root->SendChildToBack(c);
    EXPECT_EQ(root->Children, (TVisualElementDynArray{c, a, b}));
    root->BringChildToFront(a);
    EXPECT_EQ(root->Children, (TVisualElementDynArray{c, b, a}));
    // This element belongs to another parent. Both calls must leave the two child lists as they
    // are.
    root->BringChildToFront(inner);
    root->SendChildToBack(inner);
    EXPECT_EQ(root->Children, (TVisualElementDynArray{c, b, a}));
    EXPECT_EQ(a->Children, (TVisualElementDynArray{inner}));
}

// ---------------------------------------------------------------- bounds

TEST(VisualElementBounds, SettersBuildTheirRect)
{
    // All rows start from 10,20,40,60, which is 30 wide and 40 high. Left and top move the rect
    // and keep its size (left 5 gives right 35), whereas right and bottom move one edge and so
    // change the size.
    struct Case
    {
        const char* name;
        void (*set)(TVisualElement*);
        TRect expected;
    };
    // clang-format off
    const Case cases[] = {
        {"left",   [](TVisualElement* e) { e->SetLeft(5); },      {5, 20, 35, 60}},
        {"top",    [](TVisualElement* e) { e->SetTop(0); },       {10, 0, 40, 40}},
        {"right",  [](TVisualElement* e) { e->SetRight(50); },    {10, 20, 50, 60}},
        {"bottom", [](TVisualElement* e) { e->SetBottom(25); },   {10, 20, 40, 25}},
        {"width",  [](TVisualElement* e) { e->SetWidth(7); },     {10, 20, 17, 60}},
        {"height", [](TVisualElement* e) { e->SetHeight(8); },    {10, 20, 40, 28}},
        {"size",   [](TVisualElement* e) { e->SetSize(1, 2); },   {10, 20, 11, 22}},
        {"moveBy", [](TVisualElement* e) { e->MoveBy(-10, 5); },  {0, 25, 30, 65}},
    };
    // clang-format on
    for (const Case& c : cases) {
        TOwned<TTestRoot> root = New<TTestRoot>();
        TTestElement* e = AddAt(root.get(), {10, 20, 40, 60});
        c.set(e);
        EXPECT_EQ(e->Bounds, c.expected) << c.name;
    }
}

TEST(VisualElementBounds, SetBoundsToTheCurrentRectDoesNothing)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddAt(root.get(), {1, 2, 3, 4});
    e->IsAnchorSource = true;
    // Makes the form behave as if a relative move were under way, in which changed elements are
    // collected in Moved.
    root->MovingRel = true;
    // The three counters are taken after the setup has changed them, so later checks compare
    // against these values rather than zero.
    const int paints = root->FullPaints, hovers = root->HoverUpdates, checks = root->MainThreadChecks;
    e->SetBounds({1, 2, 3, 4});
    EXPECT_EQ(root->FullPaints, paints);
    EXPECT_EQ(root->HoverUpdates, hovers);
    EXPECT_EQ(root->MainThreadChecks, checks);
    EXPECT_TRUE(root->Moved.empty());

    e->SetBounds({1, 2, 3, 5});
    EXPECT_EQ(root->FullPaints, paints + 1);
    EXPECT_EQ(root->HoverUpdates, hovers + 1);
    EXPECT_EQ(root->MainThreadChecks, checks + 1);
    EXPECT_EQ(root->Moved, (std::vector<TVisualElement*>{e}));
    e->SetBounds({1, 2, 3, 6});
    EXPECT_EQ(root->Moved.size(), 1u) << "listed once per relative move";

    e->AnyThread = true;
    e->SetBounds({0, 0, 1, 1});
    // There have been three real changes by now, but the last one came from an any-thread element
    // and added no check.
    EXPECT_EQ(root->MainThreadChecks, checks + 2) << "no check for any-thread elements";
}

namespace {

// Places its children itself when its bounds change, as an anchor source's
// realign does.
class TPlacingElement : public TTestElement
{
    QS_CLASS(TPlacingElement, TTestElement)
    using TTestElement::TTestElement;
    // Places each child from the element's own new left edge, which gives a result that differs
    // from simply shifting the child.
    void Realign() override
    {
        for (TVisualElement* child : Children)
            child->SetBounds({Bounds.Left, 0, Bounds.Left + 1, 1});
    }
};

} // namespace

TEST(VisualElementBounds, MoveByMovesTheSubtreeOnce)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddAt(root.get(), {0, 0, 50, 50});
    TTestElement* child = AddAt(panel, {10, 10, 20, 20});
    TTestElement* grandChild = AddAt(child, {12, 12, 14, 14});
    TPlacingElement* placing = AddElement<TPlacingElement>(panel);
    placing->SetBounds({30, 30, 40, 40});
    placing->IsAnchorSource = true;
    // Its place shows who moved it last. The realign puts it at 35,0,36,1; shifting it by 5,-2 on
    // top of that would give 40,-2,41,-1.
    TTestElement* placed = AddAt(placing, {0, 0, 1, 1});

    const int paints = root->FullPaints;
    // A move by nothing must not cause a repaint.
    panel->MoveBy(0, 0);
    EXPECT_EQ(root->FullPaints, paints);

    panel->MoveBy(5, -2);
    EXPECT_EQ(panel->Bounds, (TRect{5, -2, 55, 48}));
    EXPECT_EQ(child->Bounds, (TRect{15, 8, 25, 18}));
    EXPECT_EQ(grandChild->Bounds, (TRect{17, 10, 19, 12}));
    EXPECT_EQ(placing->Bounds, (TRect{35, 28, 45, 38}));
    EXPECT_EQ(placed->Bounds, (TRect{35, 0, 36, 1})) << "placed by the realign, not moved again";
    // The level and the InMovedList flags serve one move. If a flag stayed set, the next move
    // would take the element for one already handled.
    EXPECT_EQ(root->MoveLevel, 0);
    EXPECT_FALSE(placed->InMovedList || panel->InMovedList) << "the outermost end clears the flags";
}

TEST(VisualElementBounds, DetachingDuringLayoutIsLoggedAndGoesOn)
{
    TLogCapture log;
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    TTestElement* other = AddElement(root.get());
    // Both flags are set by hand to imitate a layout and a relative move in progress. Moving to
    // another parent passes through a detached state, so each flag produces its own message even
    // though the new parent is not null.
    root->Realigning = true;
    root->MovingRel = true;
    e->SetParent(other);
    EXPECT_EQ(e->Parent, other);
    EXPECT_TRUE(
        log.Contains("Assigning parent to nil is deprecated in realigning. TTestElement.TTestElement1"));
    EXPECT_TRUE(
        log.Contains("Assigning parent to nil is deprecated in MoveBoundsRel. TTestElement.TTestElement1"));
}

TEST(VisualElementBounds, ChangeScaleRoundsHalvesToEvenPerScaleMode)
{
    struct Case
    {
        // Scale factor 1.5 takes 31 to 46.5, which rounds to the even 46. In position-and-size
        // mode the width is scaled instead: 21 gives 31.5, rounded to the even 32, and 15 + 32
        // puts the right edge at 47. An old DPI of 0 counts as 96, so 192 doubles the rect.
        int32_t scaleMode;
        int32_t oldDpi, newDpi;
        TRect before, after;
    };
    const Case cases[] = {
        {kScaleEdges, 96, 144, {10, 10, 31, 31}, {15, 15, 46, 46}},
        {kScalePositionAndSize, 96, 144, {10, 10, 31, 31}, {15, 15, 47, 47}},
        {7, 96, 144, {10, 10, 31, 31}, {15, 15, 46, 46}}, // other modes scale edges
        {kScaleEdges, 144, 96, {15, 15, 47, 47}, {10, 10, 31, 31}},
        {kScaleEdges, 0, 192, {1, 2, 3, 4}, {2, 4, 6, 8}}, // no old DPI: taken as design units
    };
    for (const Case& c : cases) {
        TOwned<TTestRoot> root = New<TTestRoot>();
        TTestElement* e = AddAt(root.get(), c.before);
        // Has the same rect as its parent, and since bounds are not relative to the parent, the
        // same result is expected for both.
        TTestElement* inner = AddAt(e, c.before);
        e->ScaleMode = c.scaleMode;
        inner->ScaleMode = c.scaleMode;
        // The root must hold the new DPI before the call, as ChangeScale is given the old one
        // alone.
        root->Dpi = c.newDpi;
        const int paints = root->FullPaints;
        e->ChangeScale(c.oldDpi);
        EXPECT_EQ(e->Bounds, c.after) << c.scaleMode << " " << c.oldDpi;
        EXPECT_EQ(inner->Bounds, c.after) << "children follow";
        EXPECT_GT(root->FullPaints, paints);
    }
}

TEST(VisualElementBounds, DesignUnitsGoThroughTheFormScale)
{
    TOwned<TTestRoot> root = New<TTestRoot>(400, 400);
    root->Dpi = 144;
    TTestElement* e = AddElement(root.get());
    e->SetBounds96({10, 20, 30.5, 40});
    // At 144 DPI the factor is 1.5, so 30.5 becomes 45.75 and rounds to 46. Reading back goes
    // through the pixels, which is why the width is 31 / 1.5 and not the 20.5 that was set.
    EXPECT_EQ(e->Bounds, (TRect{15, 30, 46, 60}));
    EXPECT_DOUBLE_EQ(e->GetLeft96(), 10);
    EXPECT_DOUBLE_EQ(e->GetWidth96(), 31 / 1.5);
    e->SetWidth96(21);
    // 21 design units are 31.5 pixels, rounded to the even 32.
    EXPECT_EQ(e->Bounds.Right, 15 + 32);
    e->SetTop96(1);
    EXPECT_EQ(e->Bounds.Top, 2);
    EXPECT_EQ(e->GetHeight(), 30);

    TTestElement* other = AddElement(root.get());
    other->SetBounds96({0, 100, 10, 140});
    e->SetBounds96({0, 0, 10, 20});
    // In pixels the other element spans 150 to 210 and this one is 30 high, so its top goes to 150
    // + (60 - 30) / 2 = 165, which is 110 design units.
    e->CenterVerticallyOn(other);
    EXPECT_DOUBLE_EQ(e->GetTop96(), 110);

    root->Dpi = 0;
    e->ScaleMode = kScalePositionAndSize;
    // A DPI of 0 means a factor of 1. The right edge is 2 plus the rounded width of 8.2, which
    // gives 10, while rounding the edge 10.7 itself would give 11. The height of 0.5 rounds to the
    // even 0.
    EXPECT_EQ(e->DesignRectToPixels({2.5, 3.5, 10.7, 4}), (TRect{2, 4, 10, 4}));
}

// ---------------------------------------------------------------- state

TEST(VisualElementState, HidingOrDisablingTheFocusedElementClearsTheFocus)
{
    struct Case
    {
        const char* name;
        void (*set)(TVisualElement*, bool);
    };
    // Both setters have to follow the same rules, so they run through one body as plain function
    // pointers.
    const Case cases[] = {
        {"visible", [](TVisualElement* e, bool v) { e->SetVisible(v); }},
        {"enabled", [](TVisualElement* e, bool v) { e->SetEnabled(v); }},
    };
    for (const Case& c : cases) {
        TOwned<TTestRoot> root = New<TTestRoot>();
        TTestElement* e = AddElement(root.get());
        TTestElement* other = AddElement(root.get());
        root->Focused = e;
        const int paints = root->FullPaints;
        c.set(e, true);
        EXPECT_EQ(root->FullPaints, paints) << c.name << ": unchanged value calls nothing";
        EXPECT_EQ(root->MovedNotes, 0) << c.name;

        // Hiding or disabling an element without the focus leaves the focus alone, but still
        // causes one repaint and one note; the focused element then adds the second of each.
        c.set(other, false);
        EXPECT_EQ(root->Focused, e) << c.name;
        c.set(e, false);
        EXPECT_EQ(root->Focused, nullptr) << c.name;
        EXPECT_EQ(root->FocusCalls, (std::vector<TVisualElement*>{nullptr})) << c.name;
        EXPECT_EQ(root->MovedNotes, 2) << c.name;
        EXPECT_EQ(root->FullPaints, paints + 2) << c.name;
        // Written to the field directly, so that no focus call is recorded for it.
        root->Focused = e;
        c.set(e, true);
        EXPECT_EQ(root->Focused, e) << c.name << ": showing keeps the focus";
    }
}

TEST(VisualElementState, FocusFirstTakesTheFirstTabStopInTreeOrder)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddElement(root.get());
    TTestElement* hidden = AddElement(panel);
    TTestElement* disabled = AddElement(panel);
    TTestElement* target = AddElement(panel);
    TTestElement* later = AddElement(root.get());
    // All four are tab stops, so what decides is visibility, the enabled state and the tree order,
    // in which the panel's children come before the root's later child.
    for (TTestElement* e : {hidden, disabled, target, later})
        e->TabStop = true;
    hidden->SetVisible(false);
    disabled->SetEnabled(false);
    EXPECT_TRUE(root->FocusFirst());
    EXPECT_EQ(root->Focused, target);
    EXPECT_TRUE(target->IsFocused());
    // The element still holds the form's focus, but IsFocused also requires the form to be active.
    root->Active = false;
    EXPECT_FALSE(target->IsFocused());

    root->Focused = nullptr;
    // Now no element qualifies: two are hidden, one is disabled and the last is no tab stop. The
    // search reports failure and the focus stays null.
    target->SetVisible(false);
    later->TabStop = false;
    EXPECT_FALSE(root->FocusFirst());
    EXPECT_EQ(root->Focused, nullptr);
}

TEST(VisualElementState, HintsFollowTheEnabledState)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    EXPECT_FALSE(e->HasHint());
    e->Hint = u"on";
    e->DisabledHint = u"off";
    EXPECT_EQ(e->GetHint(), u"on");
    e->SetEnabled(false);
    EXPECT_EQ(e->GetHint(), u"off");
    // An empty disabled hint does not fall back to the normal one, although Hint still holds its
    // text.
    e->DisabledHint.clear();
    EXPECT_FALSE(e->HasHint());
}

TEST(VisualElementState, IsShowingFollowsVisibilityAndClippingParents)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddAt(root.get(), {0, 0, 50, 50});
    TTestElement* inside = AddAt(panel, {10, 10, 20, 20});
    TTestElement* outside = AddAt(panel, {50, 0, 60, 10});
    EXPECT_TRUE(inside->IsShowing());
    EXPECT_TRUE(outside->IsShowing());
    // The outside element starts at x 50, exactly where the panel ends. It counts as showing until
    // the panel clips its children.
    panel->ClipChildren = true;
    EXPECT_FALSE(outside->IsShowing()) << "touching edges do not overlap";
    panel->SetVisible(false);
    EXPECT_FALSE(inside->IsShowing());
    inside->SetParent(nullptr);
    EXPECT_FALSE(inside->IsShowing());
    // After detaching, no parent owns the element any more, so the test has to free it.
    Free(inside);
}

// ---------------------------------------------------------------- skins

namespace {

// A skin library of two shared skins; other ids raise, as the real one does.
class TTwoSkinLibrary : public TCustomSkinLibrary
{
    QS_CLASS(TTwoSkinLibrary, TCustomSkinLibrary)

    TSkin* GetSkin(TSkinId id) override
    {
        auto it = Skins.find(id);
        if (it == Skins.end())
            throw Exception("Skin id out of range");
        return it->second;
    }
    UnicodeString GetSkinIdText(TSkinId id) const override { return u"skin#" + IntToStr(id); }
    TImage* GetTransformedImage(const UnicodeString&, int32_t, int32_t, TSkinScaleFunction, void*) override
    {
        throw Exception("no images here");
    }
    TDrawingFont* GetFont(const UnicodeString&, int32_t, TSkinScaleFunction, void*) override
    {
        throw Exception("no fonts here");
    }
    TIconImage* GetIcon(const UnicodeString&) override { throw Exception("no icons here"); }

    // Holds plain pointers; the skins belong to the fixture.
    std::map<TSkinId, TSkin*> Skins;
};

// Gives the default cursor for the plain test skin, which the cursor search takes as no answer, so
// the two skin classes exercise both branches.
TCursor TestSkinCursor(TSkin* skin)
{
    return skin->Is<TOtherSkin>() ? crHandPoint : crDefault;
}

constexpr TSkinId kTestSkin = static_cast<TSkinId>(5);
constexpr TSkinId kOtherSkin = static_cast<TSkinId>(6);
// Never entered in the library's map, so looking it up raises.
constexpr TSkinId kMissingSkin = static_cast<TSkinId>(77);

// An element kind drawn with the other skin class.
class TControlLike : public TTestElement
{
    QS_CLASS(TControlLike, TTestElement)
    using TTestElement::TTestElement;
    TSkinClass GetSkinClass() override { return TSkinClass::Of<TOtherSkin>(); }
};

class VisualElementSkin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global is saved first. The fixture never assigns its own library to SkinLibrary, so
        // the tests count on construction to install it.
        previousLibrary_ = SkinLibrary;
        library_ = New<TTwoSkinLibrary>();
        library_->Skins[kTestSkin] = shared_.get();
        library_->Skins[kOtherSkin] = other_.get();
        // Starts from a copy of the current services and replaces one hook, which leaves the
        // others working.
        TElementServices services = ElementServices();
        services.GetSkinCursor = TestSkinCursor;
        previousServices_ = SetElementServices(services);
    }
    void TearDown() override
    {
        SetElementServices(previousServices_);
        library_.reset();
        // Comes after the library is freed, so whatever its destruction does to the global does
        // not last.
        SkinLibrary = previousLibrary_;
    }

    // Created as shared skins, so elements that use them must not free them. They are declared
    // before the library and outlive it.
    TOwned<TTestSkin> shared_ = New<TTestSkin>(true);
    TOwned<TOtherSkin> other_ = New<TOtherSkin>(true);
    TOwned<TTwoSkinLibrary> library_;
    TCustomSkinLibrary* previousLibrary_ = nullptr;
    TElementServices previousServices_;
};

} // namespace

TEST_F(VisualElementSkin, PrivateSkinIsMadeOfTheElementClassAndFreedWithIt)
{
    const int live = TTestSkin::Live;
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    // Two more skins: one private to the root and one to the element. The shared skin already
    // exists and is part of the starting count.
    EXPECT_EQ(TTestSkin::Live, live + 2);
    ASSERT_NE(e->Skin, nullptr);
    EXPECT_TRUE(e->Skin->Is<TTestSkin>());
    EXPECT_FALSE(e->Skin->Shared());
    EXPECT_TRUE(e->Skin->Applied());
    TSkin* own = e->Skin;
    e->SetSkinId(kDefaultSkinId);
    EXPECT_EQ(e->Skin, own) << "the current id changes nothing";

    const int paints = root->FullPaints;
    // The private skin is freed by the switch, so the pointer in own is not used after this line.
    e->SetSkinId(kTestSkin);
    EXPECT_EQ(e->Skin, shared_.get());
    EXPECT_EQ(e->SkinId, kTestSkin);
    EXPECT_EQ(TTestSkin::Live, live + 1) << "the private skin is freed";
    EXPECT_GT(root->FullPaints, paints);
    Free(e);
    EXPECT_EQ(TTestSkin::Live, live + 1) << "a shared skin stays with the library";
}

TEST_F(VisualElementSkin, UnknownAndWrongKindSkinIdsRaiseTheirTexts)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    EXPECT_EQ(RaisedMessage([&] { e->SetSkinId(kMissingSkin); }), "TTestElement skin not found skin#77");
    // The old skin is already gone when the lookup fails, so the element is left with none. It
    // stays usable: a valid id set later takes effect.
    EXPECT_EQ(e->Skin, nullptr);
    // This id does exist in the library; it fails on the class check instead, because the element
    // kind requires TTestSkin.
    EXPECT_EQ(RaisedMessage([&] { e->SetSkinId(kOtherSkin); }),
              "Skin class is not appropriate, Required=TTestSkin GivenSkinId=skin#6 GivenClass=TOtherSkin");
    EXPECT_EQ(e->Skin, nullptr);
    e->SetSkinId(kTestSkin);
    EXPECT_EQ(e->Skin, shared_.get());

    const int live = TTestSkin::Live;
    // Here the failure happens during construction. The element has to leave its parent's list and
    // leave no skin behind, which the two checks below compare with the state before.
    EXPECT_EQ(RaisedMessage([&] { AddElement(root.get(), kMissingSkin); }),
              "TTestElement skin not found skin#77");
    EXPECT_EQ(root->Children, (TVisualElementDynArray{e})) << "the half-built element left its parent";
    EXPECT_EQ(TTestSkin::Live, live);
}

TEST_F(VisualElementSkin, CursorComesFromElementSkinOrParent)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    root->Cursor = crCross;
    TTestElement* panel = AddElement(root.get());
    TControlLike* button = AddElement<TControlLike>(panel, kOtherSkin);
    // Built without a skin id, so it gets a private skin of its class, which has a hand cursor of
    // its own.
    TControlLike* overlay = AddElement<TControlLike>(button);
    TTestElement* plain = AddElement(button);
    EXPECT_EQ(panel->GetCursor(), crCross) << "no cursor of its own: the parent's";
    EXPECT_EQ(button->GetCursor(), crHandPoint) << "the control skin's";
    EXPECT_EQ(plain->GetCursor(), crHandPoint);
    button->Cursor = crIBeam;
    // Its skin offers no cursor, so the search goes to the parent, where the element's own cursor
    // now wins over the skin's.
    EXPECT_EQ(plain->GetCursor(), crIBeam);
    EXPECT_EQ(overlay->GetCursor(), crHandPoint) << "its own skin's before the parent's";
    overlay->HitTransparent = true;
    EXPECT_EQ(overlay->GetCursor(), crIBeam) << "hit-transparent: the parent's";
    overlay->Cursor = crNo;
    EXPECT_EQ(overlay->GetCursor(), crNo) << "an own cursor wins";
}

// ---------------------------------------------------------------- automation

TEST(ElementAutomation, ObjectsNameTheirElementAndCountUp)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    // The order of these two calls matters, as the identifiers count up with each object created.
    TIntf<IElementAutomation> first = e->GetAutomation();
    TIntf<IElementAutomation> second = root->GetAutomation();
    auto* a = dynamic_cast<TVisualElementAutomation*>(first.Get());
    auto* b = dynamic_cast<TVisualElementAutomation*>(second.Get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->AutomationId(), a->AutomationId() + 1);
    EXPECT_EQ(a->GetName(), u"TTestElement1");
    EXPECT_EQ(a->Element(), e);
    EXPECT_FALSE(a->Is<TFormAutomation>());

    // Goes through the base interface and back to show that the query leads to the same object:
    // detaching through the result clears the element seen through the earlier pointer.
    TIntf<IElementAutomation> queried = TIntf<IInterface>(second).Query<IElementAutomation>();
    ASSERT_TRUE(queried);
    queried->Detach();
    EXPECT_EQ(b->Element(), nullptr);
    // After detaching there is no element left to name, so asking raises instead of reading a
    // stale pointer.
    EXPECT_FALSE(RaisedMessage([&] { b->GetName(); }).empty());
    first.Reset();
    EXPECT_EQ(root->Children, (TVisualElementDynArray{e})) << "releasing the object never frees its element";
    EXPECT_EQ(e->Name, u"TTestElement1");
}
