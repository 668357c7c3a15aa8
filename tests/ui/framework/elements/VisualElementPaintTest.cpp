// The element tree's paint pass (full, partial, clip, mirroring), hit tests,
// mouse routing, hit codes and hover.
#include "tests/base/RaisedMessage.h"
#include "tests/ui/framework/ElementTestRoot.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Paints small element trees into an in-memory buffer and sends points through them, then reads
// back pixels, draw logs and the elements reached. Children later in the list are painted later
// and asked first for a hit, so both halves rest on the same order. Paint passes share the
// buffer's clip and mirroring, which must be back in their first state afterwards, even after an
// exception. Partial passes work from the RepaintMode each element was given by a request, and
// settle it.
constexpr TBGRAColor kRed = MakeColor(255, 0, 0, 255);
constexpr TBGRAColor kGreen = MakeColor(0, 255, 0, 255);
constexpr TBGRAColor kBlue = MakeColor(0, 0, 255, 255);
constexpr TBGRAColor kGrey = MakeColor(9, 9, 9, 255);

// The names of the elements a dispatch reached, in order; answers False for
// the elements listed as refusing.
struct TDeliveries
{
    std::vector<TVisualElement*> Reached;
    std::vector<TVisualElement*> Refusing;
};

// True accepts the point and ends the dispatch; False sends it on to the next element below. The
// element is recorded before the answer, so refusing ones appear in Reached too.
bool Deliver(void* data, const TPoint&, TVisualElement* element, void*)
{
    auto* d = static_cast<TDeliveries*>(data);
    d->Reached.push_back(element);
    return std::find(d->Refusing.begin(), d->Refusing.end(), element) == d->Refusing.end();
}

// Wipes the buffer between passes. A pixel that is non-zero afterwards must have been painted by
// the later pass, and a zero one was left alone.
void ClearPixels(TImage& image)
{
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            *image.PixelAddress(x, y) = 0;
}

// Nothing refuses here, so the first element asked takes the point. The list is read after a
// successful dispatch, when it cannot be empty; null means that no element took the point.
TVisualElement* Target(TVisualElement* root, TPoint p, bool includeDisabled = false)
{
    TDeliveries d;
    return root->DispatchAt(p, includeDisabled, Deliver, &d, nullptr) ? d.Reached.back() : nullptr;
}

} // namespace

TEST(VisualElementPaint, FullPassDrawsVisibleElementsInChildOrder)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* a = AddAt(root.get(), {0, 0, 50, 50}, kRed);
    TTestElement* b = AddAt(root.get(), {25, 25, 75, 75}, kGreen);
    TTestElement* hidden = AddAt(b, {30, 30, 40, 40}, kBlue);
    // Visible itself, but under a hidden parent: the pass has to skip the whole branch, not just
    // the hidden element.
    AddAt(hidden, {30, 30, 35, 35}, kBlue);
    hidden->SetVisible(false);
    // Set directly rather than by a request, to see the full pass reset it.
    a->RepaintMode = kRepaintElement;

    root->PaintAll();
    EXPECT_EQ(root->DrawLog, (std::vector<std::string>{"TTestRoot", "TTestElement1", "TTestElement2"}));
    // The point 30,30 lies in the first, the second and the hidden element. Green therefore shows
    // both the child order and that the hidden blue one was not drawn.
    EXPECT_EQ(root->Buffer->GetPixel(30, 30), kGreen) << "the later child is on top";
    EXPECT_EQ(root->Buffer->GetPixel(10, 10), kRed);
    EXPECT_EQ(a->RepaintMode, kRepaintNone) << "a full pass settles repaint requests";

    root->SendChildToBack(b);
    root->PaintAll();
    EXPECT_EQ(root->Buffer->GetPixel(30, 30), kRed) << "sent to back: painted first";
}

TEST(VisualElementPaint, ClipChildrenKeepsTheSubtreeInsideAndRestoresTheClip)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddAt(root.get(), {10, 10, 30, 30});
    // The child is larger than its panel on all sides. With the clip, pixel 29 is the last one
    // painted and pixel 30 stays empty, as right and bottom edges are exclusive.
    AddAt(panel, {0, 0, 100, 100}, kBlue);
    panel->ClipChildren = true;
    TTestElement* after = AddAt(root.get(), {50, 50, 60, 60}, kGreen);
    root->PaintAll();
    EXPECT_EQ(root->Buffer->GetPixel(10, 10), kBlue);
    EXPECT_EQ(root->Buffer->GetPixel(29, 29), kBlue);
    EXPECT_EQ(root->Buffer->GetPixel(30, 30), 0u);
    EXPECT_EQ(root->Buffer->GetPixel(5, 5), 0u);
    EXPECT_EQ(root->Buffer->GetPixel(55, 55), kGreen) << "the clip is back for the next sibling";
    EXPECT_EQ(root->Buffer->ClipRect(), root->Buffer->Bounds());

    root->DrawLog.clear();
    // Moves the panel alone: SetBounds leaves the child at 0,0,100,100, well inside the buffer. It
    // still must not be drawn, because the panel's clip has nothing left to show.
    panel->SetBounds({200, 200, 300, 300});
    root->PaintAll();
    EXPECT_EQ(root->DrawLog, (std::vector<std::string>{"TTestRoot", StrToUtf8(after->Name)}))
        << "nothing of a panel clipped away is drawn";
}

TEST(VisualElementPaint, PartialPassRedrawsRequestedElementsAndWhatLiesAbove)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddAt(root.get(), {0, 0, 60, 60}, kGrey);
    TTestElement* button = AddAt(panel, {10, 10, 40, 40}, kRed);
    TTestElement* inner = AddAt(button, {20, 20, 40, 40}, kBlue);
    TTestElement* cover = AddAt(panel, {30, 30, 50, 50}, kGreen);
    // Shares no pixel with the button, which ends at x 40 and starts at y 10, so it has to be
    // absent from the partial pass's log.
    TTestElement* apart = AddAt(panel, {40, 0, 50, 10}, kGreen);
    (void)apart;
    root->PaintAll();
    ClearPixels(*root->Buffer);
    root->DrawLog.clear();

    // The button covers 10 to 40 both ways. Its subtree is redrawn, then the later sibling that
    // overlaps it, while the panel and the root beneath are left out.
    button->RequestRepaint(kRepaintElement);
    EXPECT_EQ(root->Requests, (std::vector<int32_t>{kRepaintElement}));
    root->PaintAll(true);
    EXPECT_EQ(root->DrawLog, (std::vector<std::string>{StrToUtf8(button->Name), StrToUtf8(inner->Name),
                                                       StrToUtf8(cover->Name)}));
    EXPECT_EQ(button->RepaintMode, kRepaintNone);
    EXPECT_EQ(root->Buffer->GetPixel(15, 15), kRed);
    EXPECT_EQ(root->Buffer->GetPixel(25, 25), kBlue) << "the subtree is drawn in full";
    EXPECT_EQ(root->Buffer->GetPixel(35, 35), kGreen) << "an overlapping later sibling stays on top";
    // Inside the covering sibling but beyond the button's edge at 40, so it keeps the cleared
    // value.
    EXPECT_EQ(root->Buffer->GetPixel(45, 45), 0u) << "the sibling is clipped to the repainted element";
    EXPECT_EQ(root->Buffer->GetPixel(5, 5), 0u);
    EXPECT_FALSE(root->PartialPaint);

    root->DrawLog.clear();
    ClearPixels(*root->Buffer);
    // The inner element starts at 20, so the button's drawing beneath it is clipped to 20 and up:
    // 15,15 belongs to the button but stays empty.
    inner->RequestRepaint(kRepaintOverParent);
    root->PaintAll(true);
    EXPECT_EQ(root->DrawLog, (std::vector<std::string>{StrToUtf8(button->Name), StrToUtf8(inner->Name),
                                                       StrToUtf8(cover->Name)}))
        << "mode 2 repeats the parent's own drawing first";
    EXPECT_EQ(root->Buffer->GetPixel(15, 15), 0u) << "the parent's drawing is clipped to the element";
    EXPECT_EQ(root->Buffer->GetPixel(25, 25), kBlue);
    EXPECT_EQ(root->Buffer->ClipRect(), root->Buffer->Bounds());
}

TEST(VisualElementPaint, FailingChildStillEndsTheStepAndRestoresClipAndMirroring)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    root->RightToLeft = true;
    TTestElement* panel = AddAt(root.get(), {10, 10, 50, 50});
    panel->ClipChildren = true;
    // Leaves the form's mirroring for this subtree, so the pass has to switch the buffer's
    // mirroring off here and on again later, with the child failing in between.
    panel->Mirrored = false;
    TTestElement* bad = AddAt(panel, {10, 10, 20, 20});
    bad->ThrowInDraw = true;
    EXPECT_EQ(RaisedMessage([&] {
                  // Turns the element's std::runtime_error into an Exception with a known text, so
                  // the assertion shows that the failure came out of PaintAll instead of being
                  // swallowed.
                  try {
                      root->PaintAll();
                  } catch (const std::runtime_error&) {
                      throw Exception("passed on");
                  }
              }),
              "passed on");
    EXPECT_EQ(panel->AfterChildren, 1);
    EXPECT_TRUE(root->RightToLeft);
    EXPECT_TRUE(root->Buffer->Mirrored());
    EXPECT_EQ(root->Buffer->ClipRect(), root->Buffer->Bounds());
}

TEST(VisualElementPaint, UnmirroredElementDrawsAtItsOwnPlace)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    root->RightToLeft = true;
    // In the 100 pixel wide root a mirrored 10 to 30 becomes 70 to 90: left is 100 - 30 and right
    // is 100 - 10. That is why red is looked for at 75 and not at 15.
    AddAt(root.get(), {10, 0, 30, 20}, kRed);
    TTestElement* plain = AddAt(root.get(), {10, 30, 30, 50}, kBlue);
    plain->Mirrored = false;
    root->PaintAll();
    EXPECT_EQ(root->Buffer->GetPixel(75, 10), kRed);
    EXPECT_EQ(root->Buffer->GetPixel(15, 10), 0u);
    EXPECT_EQ(root->Buffer->GetPixel(15, 40), kBlue);
    EXPECT_EQ(root->Buffer->GetPixel(75, 40), 0u);
}

// ---------------------------------------------------------------- hits

TEST(VisualElementHit, EdgesAndRightToLeftMirroring)
{
    // Each row uses the same rect, 10,0,30,20. Mirrored it spans 70 to 90, and the edge rule still
    // holds after mirroring: 70 is inside and 90 outside.
    struct Case
    {
        bool rightToLeft;
        bool mirrored;
        TPoint point;
        bool inside;
    };
    // clang-format off
    const Case cases[] = {
        {false, true, {10, 0}, true},   // left and top edges are inside
        {false, true, {29, 19}, true},
        {false, true, {30, 5}, false},  // right edge is outside
        {false, true, {15, 20}, false}, // bottom edge is outside
        {false, true, {75, 5}, false},
        {true, true, {75, 5}, true},    // mirrored in a 100-pixel form
        {true, true, {15, 5}, false},
        {true, true, {70, 5}, true},
        {true, true, {90, 5}, false},
        {true, false, {15, 5}, true},   // not following the mirroring
        {true, false, {75, 5}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        TOwned<TTestRoot> root = New<TTestRoot>();
        root->RightToLeft = c.rightToLeft;
        TTestElement* e = AddAt(root.get(), {10, 0, 30, 20});
        e->Mirrored = c.mirrored;
        EXPECT_EQ(e->ContainsPoint(c.point), c.inside) << c.rightToLeft << c.mirrored << " " << c.point.X;
        // Checks that dispatching agrees with ContainsPoint for the same point.
        EXPECT_EQ(Target(root.get(), c.point) == e, c.inside)
            << c.rightToLeft << c.mirrored << " " << c.point.X;
    }
}

TEST(VisualElementHit, ScreenRectIsTheHitRectOnScreen)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    root->ScreenOrigin = {1000, 500};
    root->RightToLeft = true;
    TTestElement* e = AddAt(root.get(), {10, 0, 30, 20});
    // Mirroring comes first and the screen origin is added after it: 10 to 30 becomes 70 to 90,
    // then 1070 to 1090. MirrorBounds applies the same mapping to the stored rect, so a second
    // call undoes the first.
    EXPECT_EQ(e->GetScreenRect(), (TRect{1070, 500, 1090, 520}));
    e->MirrorBounds();
    EXPECT_EQ(e->Bounds, (TRect{70, 0, 90, 20}));
    e->MirrorBounds();
    EXPECT_EQ(e->Bounds, (TRect{10, 0, 30, 20}));
}

TEST(VisualElementHit, DispatchFindsTheTopmostWillingElement)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* below = AddAt(root.get(), {0, 0, 50, 50});
    TTestElement* button = AddAt(root.get(), {10, 10, 40, 40});
    TTestElement* glass = AddAt(root.get(), {0, 0, 100, 100});
    glass->HitTransparent = true;
    EXPECT_EQ(Target(root.get(), {20, 20}), button) << "a hit-transparent element passes clicks down";
    EXPECT_EQ(Target(root.get(), {60, 60}), root.get());

    TDeliveries d;
    d.Refusing = {button};
    ASSERT_TRUE(root->DispatchAt({20, 20}, false, Deliver, &d, nullptr));
    EXPECT_EQ(d.Reached, (std::vector<TVisualElement*>{button, below})) << "a refusal goes on below";

    // With all candidates refusing, the root is asked last and the dispatch reports failure.
    d = {};
    d.Refusing = {button, below, root.get()};
    EXPECT_FALSE(root->DispatchAt({20, 20}, false, Deliver, &d, nullptr));
    EXPECT_EQ(d.Reached.back(), root.get());

    // Built by hand because DispatchAt has no parameter for BoundsOnly.
    TDispatchRecord boundsOnly;
    TDeliveries b;
    boundsOnly.Point = {20, 20};
    boundsOnly.Deliver = Deliver;
    boundsOnly.Data = &b;
    boundsOnly.BoundsOnly = true;
    ASSERT_TRUE(root->DispatchMouseEvent(boundsOnly));
    EXPECT_EQ(b.Reached, (std::vector<TVisualElement*>{glass})) << "bounds only ignores hit transparency";

    root->BringChildToFront(below);
    EXPECT_EQ(Target(root.get(), {20, 20}), below) << "brought to front: hit first";
}

TEST(VisualElementHit, DisabledOrHiddenElementIsSkippedWithItsChildren)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddAt(root.get(), {0, 0, 50, 50});
    TTestElement* child = AddAt(panel, {10, 10, 20, 20});
    panel->SetEnabled(false);
    EXPECT_EQ(Target(root.get(), {15, 15}), root.get());
    // Including disabled elements reaches into a disabled panel, but the same flag does not help
    // with a hidden one, as the next check shows.
    EXPECT_EQ(Target(root.get(), {15, 15}, true), child);
    panel->SetEnabled(true);
    panel->SetVisible(false);
    EXPECT_EQ(Target(root.get(), {15, 15}, true), root.get());
    panel->SetVisible(true);
    // The child now lies wholly outside the panel's 0 to 50. A point on it reaches the root, as
    // the panel does not contain that point.
    child->SetBounds({60, 60, 70, 70});
    EXPECT_EQ(Target(root.get(), {65, 65}), root.get()) << "children outside the parent are not asked";
}

TEST(VisualElementHit, HitCodeByHitMode)
{
    struct Case
    {
        int32_t hitMode;
        bool enabled;
        int32_t elementCode;
        bool answers;
        int32_t code;
    };
    const Case cases[] = {
        {kHitWhileEnabled, true, 2, true, 2},  {kHitWhileEnabled, false, 2, false, -1},
        {kHitNever, true, 2, false, -1},       {kHitAlways, false, 7, true, 7},
        {kHitWhileEnabled, true, 0, true, -1}, // a zero code leaves the code alone
    };
    for (const Case& c : cases) {
        TOwned<TTestRoot> root = New<TTestRoot>();
        TTestElement* e = AddElement(root.get());
        e->HitMode = c.hitMode;
        e->HitCode = c.elementCode;
        e->SetEnabled(c.enabled);
        // Starts at -1 so that an untouched code can be told from a written one. The last row
        // answers True and still leaves -1, since a zero element code is not stored.
        int32_t code = -1;
        EXPECT_EQ(e->TryGetHitCode({0, 0}, code), c.answers) << c.hitMode << c.enabled;
        EXPECT_EQ(code, c.code) << c.hitMode << c.enabled;
    }
}

TEST(VisualElementHit, HoverChangesClimbTheTreeAndKeysGoToTheForm)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* panel = AddElement(root.get());
    TTestElement* inner = AddElement(panel);
    TTestElement* leaf = AddElement(inner);
    leaf->HoverChanged();
    // Each ancestor is told of the leaf where the change began, not of the child that passed it
    // on. IsMouseOver, by contrast, holds for the hovered element itself and not for its
    // ancestors.
    EXPECT_EQ(inner->HoverFrom, (std::vector<TVisualElement*>{leaf}));
    EXPECT_EQ(panel->HoverFrom, (std::vector<TVisualElement*>{leaf}));
    root->Hovered = leaf;
    EXPECT_TRUE(leaf->IsMouseOver());
    EXPECT_FALSE(inner->IsMouseOver());
    EXPECT_TRUE(leaf->KeyDown(kcTab)) << "the base asks the form";
    EXPECT_FALSE(leaf->KeyDown(kcEnter));
}
