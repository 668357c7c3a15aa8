// Anchors and the realign pass: elements following their sources, offsets
// kept for hand-moved elements, relative moves, passes in dependency order,
// the error texts of unresolvable anchors and detaches during layout.
#include "tests/base/RaisedMessage.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/gfx/ImageTestSupport.h"

#include "ui/framework/elements/Anchors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qs_test;

namespace {

// Records how its anchors were applied and runs a hook when its bounds
// change.
class TLayoutElement : public TTestElement
{
    QS_CLASS(TLayoutElement, TTestElement)
    using TTestElement::TTestElement;

    // Keeps the result of each attempt in order. False means that the anchors could not be applied
    // yet, and a later pass tries again.
    bool ApplyAnchors() override
    {
        const bool done = TTestElement::ApplyAnchors();
        Applied.push_back(done);
        return done;
    }
    // The hook runs after the base call, so it sees the new bounds and may run in the middle of a
    // realign pass.
    void SetBounds(const TRect& rect) override
    {
        TTestElement::SetBounds(rect);
        if (OnBounds)
            OnBounds();
    }

    std::vector<bool> Applied;
    std::function<void()> OnBounds;
};

// Adds a named element. The names show up in the error and log texts that the tests below compare.
TLayoutElement* AddLayout(TVisualElement* parent, TRect bounds, const char16_t* name)
{
    TLayoutElement* e = AddElement<TLayoutElement>(parent);
    e->SetBounds(bounds);
    e->SetName(name);
    return e;
}

} // namespace

TEST(AnchorsLayout, AChildAnchoredOnAllSidesKeepsItsMarginsWhenTheParentResizes)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TTestElement* parent = AddAt(root.get(), {0, 0, 100, 100});
    TTestElement* child = AddAt(parent, {10, 10, 90, 90});
    // A null source stands for the parent. The four fractions are for left, top, right and bottom,
    // so the right and bottom sides hang on the parent's far edges.
    child->AnchorSides(nullptr, 0, 0, 1, 1);
    EXPECT_TRUE(parent->IsAnchorSource);
    EXPECT_EQ(child->Bounds, (TRect{10, 10, 90, 90})) << "anchoring keeps the bounds";

    parent->SetBounds({0, 0, 200, 100});
    EXPECT_EQ(child->Bounds, (TRect{10, 10, 190, 90}));
    // Moves and resizes at once. Each side keeps its 10 px margin: left 50 + 10 = 60, top 20 + 10
    // = 30, right 150 - 10 = 140, bottom 220 - 10 = 210.
    parent->SetBounds({50, 20, 150, 220});
    EXPECT_EQ(child->Bounds, (TRect{60, 30, 140, 210}));
    EXPECT_EQ(root->RealignLevel, 0);
    EXPECT_FALSE(parent->RealignPending || child->RealignPending);
}

TEST(AnchorsLayout, AnchorPointsRoundHalvesToEven)
{
    struct Case
    {
        int32_t Extent;
        float Fraction;
        int32_t Expected;
    };
    // clang-format off
    const Case cases[] = {
        {101, 0.5f, 50}, {103, 0.5f, 52}, {100, 0.25f, 25}, {10, 1.0f, 10}, {7, 0.0f, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool vertical : {false, true}) {
            TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
            TTestElement* source = AddAt(root.get(), {0, 0, 0, 0});
            // A zero-size child at the origin: its offsets are 0, so its sides
            // land on the anchor point itself.
            TTestElement* child = AddAt(source, {0, 0, 0, 0});
            child->SetAnchor(source, vertical ? kAnchorTop | kAnchorBottom : kAnchorLeft | kAnchorRight,
                             c.Fraction);
            source->SetBounds(vertical ? TRect{0, 0, 0, c.Extent} : TRect{0, 0, c.Extent, 0});
            const TRect expected =
                vertical ? TRect{0, c.Expected, 0, c.Expected} : TRect{c.Expected, 0, c.Expected, 0};
            EXPECT_EQ(child->Bounds, expected) << c.Extent << " x " << c.Fraction << " vertical " << vertical;
        }
    }
}

TEST(AnchorsLayout, AHandMovedElementKeepsItsNewPlace)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TTestElement* parent = AddAt(root.get(), {0, 0, 100, 100});
    TTestElement* child = AddAt(parent, {10, 10, 90, 90});
    child->AnchorSides(nullptr, 0, 0, 1, 1);
    // Setting the bounds by hand takes new offsets from the current anchor points. The right side
    // is now 20 px from the parent's edge, so a parent 200 wide puts it at 180.
    child->SetBounds({20, 25, 80, 70});
    EXPECT_EQ(child->Bounds, (TRect{20, 25, 80, 70}));
    parent->SetBounds({0, 0, 200, 100});
    EXPECT_EQ(child->Bounds, (TRect{20, 25, 180, 70})) << "the margins of the new place";
}

TEST(AnchorsLayout, AnchorsFollowOnlyTheGivenSidesAndCopiesKeepTheirOwnOffsets)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TTestElement* parent = AddAt(root.get(), {0, 0, 100, 100});
    TTestElement* right = AddAt(parent, {70, 10, 90, 30});
    // Both sides hang on the parent's right edge, so the element shifts and keeps its width: 30
    // and 10 px from the edge at 100 become 120 and 140 at 150.
    right->AnchorToParent(kAnchorLeft | kAnchorRight, 1);
    TTestElement* copy = AddAt(parent, {40, 40, 50, 50});
    // Takes over which sides are anchored and to what, but measures the offsets from the copy's
    // own bounds: 60 and 50 px from the edge at 100, so 90 and 100 at 150.
    copy->CopyAnchors(right);
    ASSERT_NE(copy->Anchors, nullptr);
    EXPECT_EQ(copy->Anchors->Sides[asTop].Source, nullptr);

    parent->SetBounds({0, 0, 150, 120});
    EXPECT_EQ(right->Bounds, (TRect{120, 10, 140, 30})) << "top and bottom are free";
    EXPECT_EQ(copy->Bounds, (TRect{90, 40, 100, 50}));
}

TEST(AnchorsLayout, ChangeScaleRescalesTheOffsets)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TTestElement* parent = AddAt(root.get(), {0, 0, 100, 100});
    TTestElement* child = AddAt(parent, {10, 10, 90, 90});
    child->AnchorSides(nullptr, 0, 0, 1, 1);
    root->Dpi = 192;
    // The argument is the old DPI, so going from 96 to 192 doubles the bounds of parent and child.
    parent->ChangeScale(96);
    EXPECT_EQ(child->Bounds, (TRect{20, 20, 180, 180}));
    // The offset is the anchor point minus the side: 200 - 180 = 20. It has to be scaled along
    // with the bounds, or the next resize would bring back the 10 px margin.
    EXPECT_EQ(child->Anchors->Sides[asRight].Offset, 20);
    parent->SetBounds({0, 0, 300, 200});
    EXPECT_EQ(child->Bounds, (TRect{20, 20, 280, 180})) << "margins at the new DPI";
}

TEST(AnchorsLayout, MoveByMovesAnchoredChildrenOnce)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TTestElement* parent = AddAt(root.get(), {0, 0, 100, 100});
    TTestElement* anchored = AddAt(parent, {10, 10, 90, 90});
    anchored->AnchorSides(nullptr, 0, 0, 1, 1);
    TTestElement* loose = AddAt(parent, {5, 5, 15, 15});
    TTestElement* inner = AddAt(anchored, {20, 20, 30, 30});
    // Fraction 0 on all sides ties the element to its parent's top-left corner. It could be moved
    // both as a descendant and through its anchors; moving twice would put it at 30, 34 instead of
    // 25, 27.
    inner->AnchorToParent(kAnchorAll, 0);

    const int paints = root->FullPaints;
    // A move by nothing must cause no full repaint and leave no move level open.
    parent->MoveBy(0, 0);
    EXPECT_EQ(root->FullPaints, paints);
    EXPECT_EQ(root->MoveLevel, 0);

    parent->MoveBy(5, 7);
    EXPECT_EQ(parent->Bounds, (TRect{5, 7, 105, 107}));
    EXPECT_EQ(anchored->Bounds, (TRect{15, 17, 95, 97}));
    EXPECT_EQ(loose->Bounds, (TRect{10, 12, 20, 22}));
    EXPECT_EQ(inner->Bounds, (TRect{25, 27, 35, 37}));
    EXPECT_EQ(root->MoveLevel, 0);
    // The list and the flags on the elements only serve the move in progress, so both must be
    // clear again once it ends.
    EXPECT_TRUE(root->Moved.empty());
    EXPECT_FALSE(anchored->InMovedList || loose->InMovedList || inner->InMovedList);
}

TEST(AnchorsLayout, AChainIsPlacedInALaterPass)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TTestElement* parent = AddAt(root.get(), {0, 0, 100, 100});
    // The first child follows the second, which follows the parent.
    TLayoutElement* first = AddLayout(parent, {0, 0, 10, 10}, u"first");
    // Added after its dependent, so the pass reaches "first" while this source is still waiting to
    // be placed.
    TLayoutElement* second = AddLayout(parent, {50, 0, 60, 10}, u"second");
    first->SetAnchor(second, kAnchorLeft | kAnchorRight, 0);
    second->AnchorToParent(kAnchorLeft | kAnchorRight, 1);
    // Setting up the anchors may already have recorded attempts; only those of the resize below
    // are to count.
    first->Applied.clear();
    second->Applied.clear();

    parent->SetBounds({0, 0, 200, 100});
    EXPECT_EQ(second->Bounds, (TRect{150, 0, 160, 10}));
    EXPECT_EQ(first->Bounds, (TRect{100, 0, 110, 10})) << "placed from the source's new bounds";
    EXPECT_EQ(first->Applied, (std::vector<bool>{false, true})) << "waits one pass";
    EXPECT_EQ(second->Applied, (std::vector<bool>{true}));
    EXPECT_EQ(root->RealignLevel, 0);
}

TEST(AnchorsLayout, MutualAnchorsRaiseTheRealignErrorAndStayPending)
{
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TLayoutElement* parent = AddLayout(root.get(), {0, 0, 100, 100}, u"P");
    TLayoutElement* a = AddLayout(parent, {10, 0, 20, 10}, u"A");
    TLayoutElement* b = AddLayout(parent, {30, 0, 45, 10}, u"B");
    // The two elements are each other's source, so neither can be placed first and no number of
    // passes resolves them.
    a->SetAnchor(b, kAnchorLeft | kAnchorRight, 0);
    b->SetAnchor(a, kAnchorLeft, 1);
    b->AnchorToParent(kAnchorTop, 0);

    const std::string message = RaisedMessage([&] { parent->SetBounds({0, 0, 200, 100}); });
    // The numbers at the line ends are A's offsets from B's left edge at 30: 30 - 10 = 20 for its
    // left side and 30 - 20 = 10 for its right side.
    EXPECT_EQ(message, "ProcessRealigining error->TLayoutElement.P->TLayoutElement.A\r\n"
                       "Base: (0)B 20\r\n"
                       "Base: (1)B 10");
    // The error comes after the parent has taken its new bounds, and they are not rolled back. The
    // realign level is closed all the same, but A and B keep their pending flags.
    EXPECT_EQ(parent->Bounds, (TRect{0, 0, 200, 100}));
    EXPECT_EQ(root->RealignLevel, 0);
    EXPECT_TRUE(a->RealignPending && b->RealignPending);
    EXPECT_FALSE(parent->RealignPending);

    // A is still pending from the failed pass, so the next realign reports that instead of the
    // cycle.
    EXPECT_EQ(RaisedMessage([&] {
                  parent->SetBounds({0, 0, 100, 100});
              }),
              "Element was processed in another realign TLayoutElement.A");
    EXPECT_EQ(root->RealignLevel, 0);
    b->SetName(u"");
    EXPECT_EQ(RaisedMessage([&] {
                  b->SetBounds({0, 0, 1, 1});
              }),
              "Element was processed in another realign TLayoutElement")
        << "no dot without a name";
}

TEST(AnchorsLayout, DetachingDuringARealignIsLoggedAndDone)
{
    TLogCapture log;
    TOwned<TTestRoot> root = New<TTestRoot>(300, 300);
    TLayoutElement* parent = AddLayout(root.get(), {0, 0, 100, 100}, u"P");
    TLayoutElement* mover = AddLayout(parent, {10, 10, 90, 90}, u"mover");
    mover->AnchorSides(nullptr, 0, 0, 1, 1);
    TLayoutElement* leaving = AddLayout(parent, {0, 0, 5, 5}, u"leaving");
    // Takes ownership once the element has no parent. While it is set, the hook below does not
    // detach a second time, which also keeps the later pass undisturbed.
    TOwned<TLayoutElement> detached;
    mover->OnBounds = [&] {
        // InRealign limits the detach to a running pass, since the hook is called for bounds set
        // at any other time too.
        if (root->InRealign() && !detached && leaving->Parent) {
            leaving->SetParent(nullptr);
            detached.reset(leaving);
        }
    };

    parent->SetBounds({0, 0, 200, 100});
    EXPECT_EQ(leaving->Parent, nullptr);
    EXPECT_EQ(mover->Bounds, (TRect{10, 10, 190, 90}));
    EXPECT_TRUE(log.Contains("RealignError:"));
    EXPECT_TRUE(log.Contains("Assigning parent to nil is deprecated in realigning. TLayoutElement.leaving"));
    EXPECT_FALSE(log.Contains("MoveBoundsRel")) << "no relative move is open";
    EXPECT_EQ(root->RealignLevel, 0);

    // Attached again, it takes part in the next pass like any other child.
    leaving->SetParent(parent);
    // Only the right side is anchored, so the element stretches: 5 lies 195 px from the edge at
    // 200, and an edge at 250 gives 55 while the left side stays at 0.
    leaving->AnchorToParent(kAnchorRight, 1);
    EXPECT_EQ(RaisedMessage([&] { parent->SetBounds({0, 0, 250, 100}); }), "");
    EXPECT_EQ(leaving->Bounds, (TRect{0, 0, 55, 5}));
    static_cast<void>(detached.release()); // the parent owns it again
}
