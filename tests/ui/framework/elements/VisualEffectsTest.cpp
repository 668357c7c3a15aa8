// Visual effects over target elements: the union rect and the per-target
// drawing, the rendering of each target into its own picture, the repaint
// requests, the form's pending effects and clicks through a running effect.
#include "ui/framework/elements/VisualEffects.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "ui/gfx/canvas/Canvas.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Drives effects by hand against small trees of colour-filled elements and checks what they leave
// behind: a text log of calls, cached pictures, buffer pixels and repaint requests. A recording
// effect turns each hook into a log line, and the rects in it are printed by one shared helper, so
// a whole call sequence compares as a list of strings. The effect skin binding is global, so a
// scope object must be in place before an effect is built. The first fixture calls Draw,
// RenderTargets and Invalidate directly; the second lets a real form make those calls during its
// paint pass.
std::string RectText(const TRect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// Records the effect's calls in order.
class TRecordingEffect : public TVisualEffectBase
{
    QS_CLASS(TRecordingEffect, TVisualEffectBase)
    using TVisualEffectBase::TVisualEffectBase;

    // The picture's size goes into the log, or "nil" when RenderTargets has not yet cached one for
    // this target, so a test can tell both cases apart.
    void DrawTargetEffect(TVisualElement* target, TImage* image) override
    {
        std::string size =
            image ? std::to_string(image->Width()) + "x" + std::to_string(image->Height()) : "nil";
        Log.push_back("draw " + StrToUtf8(target->Name) + " " + size);
    }
    // Logs the new rect next to the stored one and stores nothing itself. The "was" part therefore
    // proves that the hook runs before the caller updates EffectRect.
    void SetEffectRect(const TRect& rect) override
    {
        Log.push_back("set " + RectText(rect) + " was " + RectText(EffectRect));
    }
    // Runs after the store: the logged EffectRect is already the new one.
    void EffectRectChanged() override { Log.push_back("changed " + RectText(EffectRect)); }

    std::vector<std::string> Log;
};

// Fills its bounds in whatever buffer its tree paints into; it can be
// disabled and records presses.
class TFillElement : public TTestElement
{
    QS_CLASS(TFillElement, TTestElement)
    using TTestElement::TTestElement;

    // A zero Colour paints nothing, which suits tests that need bounds but no pixels. The host is
    // checked because an element outside a tree has none.
    void Draw() override
    {
        if (Colour && Host())
            Host()->GetBuffer()->GetCanvas()->FillRect(Bounds, Colour, true);
    }
    void MouseDown(const TPoint&, TMouseButton, bool) override { ++Presses; }

    int Presses = 0;
};

TFillElement* AddFill(TVisualElement* parent, const char16_t* name, TRect bounds, TBGRAColor colour)
{
    // The name replaces the automatic one, so the logs read "draw a" rather than a class name with
    // a number.
    TFillElement* e = AddElement<TFillElement>(parent);
    e->Name = name;
    e->SetBounds(bounds);
    e->Colour = colour;
    return e;
}

// The effect kinds take the test skin for the test's lifetime.
class TEffectSkinScope
{
public:
    // SetEffectSkinBinding installs the new pair and returns the old one, which is kept for the
    // destructor to put back.
    TEffectSkinScope()
        : previous_(SetEffectSkinBinding(
              TEffectSkinBinding{TSkinClass::Of<TTestSkin>(), TSkinClass::Of<TOtherSkin>()}))
    {
    }
    ~TEffectSkinScope() { SetEffectSkinBinding(previous_); }
    // A copy would restore the old binding a second time, possibly while another scope is still in
    // use.
    TEffectSkinScope(const TEffectSkinScope&) = delete;
    TEffectSkinScope& operator=(const TEffectSkinScope&) = delete;

private:
    TEffectSkinBinding previous_;
};

class VisualEffectTest : public ::testing::Test
{
protected:
    // Declared before root_ so that it is destroyed after it: the tree and its effects are gone
    // before the old binding returns.
    TEffectSkinScope skins_;
    TOwned<TTestRoot> root_ = New<TTestRoot>(100, 80);
};

} // namespace

// Start and Stop each change two things together, visibility and the root's ticking list. An
// effect that has merely been added does neither.
TEST_F(VisualEffectTest, ANewEffectIsHiddenAndTicksOnlyWhileStarted)
{
    auto* effect = AddElement<TRecordingEffect>(root_.get());
    EXPECT_FALSE(effect->Visible);
    EXPECT_TRUE(effect->HitTransparent);
    EXPECT_FALSE(effect->ClipChildren);
    EXPECT_TRUE(effect->Targets.empty());
    EXPECT_TRUE(root_->Ticking.empty());

    effect->Start();
    EXPECT_TRUE(effect->Visible);
    EXPECT_EQ(root_->Ticking, std::vector<TVisualElement*>{effect});
    effect->Stop();
    EXPECT_FALSE(effect->Visible);
    EXPECT_TRUE(root_->Ticking.empty());
}

TEST_F(VisualEffectTest, WithoutABoundSkinClassConstructionFails)
{
    // An empty binding stands in for a program that never bound the skin classes. EXPECT_THROW
    // catches the exception and carries on even on a mismatch, so the restore below is reached
    // either way.
    const TEffectSkinBinding previous = SetEffectSkinBinding(TEffectSkinBinding{});
    EXPECT_THROW(New<TRecordingEffect>(root_.get()), Exception);
    EXPECT_THROW(New<TBlurControl>(root_.get()), Exception);
    SetEffectSkinBinding(previous);
    EXPECT_TRUE(root_->Children.empty()) << "a failed element leaves its parent";
}

TEST_F(VisualEffectTest, BlurControlTakesItsOwnSkinAndHasNoMask)
{
    auto* blur = AddElement<TBlurControl>(root_.get());
    // TOtherSkin is the second class of the pair in the scope object, so this also pins the order
    // of the binding's fields.
    EXPECT_TRUE(blur->Skin->InheritsFrom(TOtherSkin::StaticClass()));
    EXPECT_EQ(blur->CreateBlurMask(), nullptr);
}

TEST_F(VisualEffectTest, TargetsRectUnitesTheFirstTargetAndTheVisibleOthers)
{
    struct Case
    {
        const char* Name;
        // Bounds and Visible run in parallel: entry i of both describes target i, and the first
        // entry is the one with special treatment. An empty first target alone gives an all-zero
        // rect, yet its edges still count in a union: 10,10,10,20 with 12,12,16,16 gives
        // 10,10,16,20.
        std::vector<TRect> Bounds;
        std::vector<bool> Visible;
        TRect Expected;
    };
    // clang-format off
    const Case cases[] = {
        {"no targets", {}, {}, {0, 0, 0, 0}},
        {"one target", {{10, 10, 30, 20}}, {true}, {10, 10, 30, 20}},
        {"two visible", {{10, 10, 30, 20}, {5, 15, 20, 40}}, {true, true}, {5, 10, 30, 40}},
        {"hidden first counts", {{10, 10, 30, 20}, {40, 40, 50, 50}}, {false, true}, {10, 10, 50, 50}},
        {"hidden later does not", {{10, 10, 30, 20}, {40, 40, 50, 50}}, {true, false}, {10, 10, 30, 20}},
        {"empty first alone", {{10, 10, 10, 20}}, {true}, {0, 0, 0, 0}},
        {"empty first grows", {{10, 10, 10, 20}, {12, 12, 16, 16}}, {true, true}, {10, 10, 16, 20}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh root for each case keeps the targets of earlier rows out of the tree.
        TOwned<TTestRoot> root = New<TTestRoot>(100, 80);
        auto* effect = AddElement<TRecordingEffect>(root.get());
        TVisualElementDynArray targets;
        for (size_t i = 0; i < c.Bounds.size(); ++i) {
            TTestElement* t = AddAt(root.get(), c.Bounds[i]);
            t->SetVisible(c.Visible[i]);
            targets.push_back(t);
        }
        effect->SetTargets(targets);
        EXPECT_EQ(RectText(effect->GetTargetsRect()), RectText(c.Expected)) << c.Name;
    }
}

TEST_F(VisualEffectTest, DrawStoresTheRectOnceAndDrawsEachDrawableTarget)
{
    auto* effect = AddElement<TRecordingEffect>(root_.get());
    effect->Draw();
    EXPECT_TRUE(effect->Log.empty()) << "an effect without targets draws nothing";

    TFillElement* a = AddFill(root_.get(), u"a", {10, 10, 30, 20}, 0);
    TFillElement* off = AddFill(root_.get(), u"off", {20, 30, 40, 50}, 0);
    TFillElement* hidden = AddFill(root_.get(), u"hidden", {0, 0, 90, 70}, 0);
    off->SetEnabled(false);
    hidden->SetVisible(false);
    // The rect unites 10,10,30,20 with 20,30,40,50 into 10,10,40,50. Had the hidden target
    // counted, it would have been 0,0,90,70. Nothing has called RenderTargets, hence the "nil"
    // picture.
    effect->SetTargets({a, off, hidden});
    effect->Draw();
    EXPECT_EQ(effect->Log,
              (std::vector<std::string>{"set 10,10,40,50 was 0,0,0,0", "changed 10,10,40,50", "draw a nil"}))
        << "a disabled target counts in the rect but gets no effect";

    effect->Log.clear();
    effect->Draw();
    EXPECT_EQ(effect->Log, std::vector<std::string>{"draw a nil"}) << "an unchanged rect is not set again";

    // Moving one target's bottom edge to 60 is enough to change the union, so the next Draw sets
    // the rect again, with the previous one as the old value.
    a->SetBounds({10, 10, 30, 60});
    effect->Log.clear();
    effect->Draw();
    EXPECT_EQ(effect->Log, (std::vector<std::string>{"set 10,10,40,60 was 10,10,40,50", "changed 10,10,40,60",
                                                     "draw a nil"}));
}

TEST_F(VisualEffectTest, RenderTargetsKeepsEachTargetsPixelsAndClearsThem)
{
    AddFill(root_.get(), u"back", {0, 0, 100, 80}, 0xFF111111);
    TFillElement* a = AddFill(root_.get(), u"a", {10, 10, 30, 20}, 0xFF0000AA);
    // This target reaches past the 100 by 80 buffer: of its 30 by 30 pixels just the top left 10
    // by 10 lie inside.
    TFillElement* b = AddFill(root_.get(), u"b", {90, 70, 120, 100}, 0xFF00AA00);
    auto* effect = AddElement<TRecordingEffect>(root_.get());
    effect->SetTargets({a, b});
    root_->PaintAll();

    // The canvas wraps the same buffer the fill elements paint into, so RenderTargets can draw a
    // target there and copy the result out.
    TCanvas canvas(root_->Buffer.get());
    effect->RenderTargets(&canvas);
    // TargetImages runs parallel to the targets. The checks must stop the test here, since the
    // pictures are dereferenced next.
    ASSERT_NE(effect->TargetImages[0], nullptr);
    ASSERT_NE(effect->TargetImages[1], nullptr);
    const TImage* imageA = effect->TargetImages[0];
    EXPECT_EQ(imageA->Width(), 20);
    EXPECT_EQ(imageA->Height(), 10);
    EXPECT_EQ(imageA->GetPixel(0, 0), 0xFF0000AAu);
    EXPECT_EQ(imageA->GetPixel(19, 9), 0xFF0000AAu);
    const TImage* imageB = effect->TargetImages[1];
    EXPECT_EQ(imageB->Width(), 30) << "the picture has the target's size, even past the buffer";
    EXPECT_EQ(imageB->GetPixel(0, 0), 0xFF00AA00u);

    const TImage* buffer = root_->Buffer.get();
    EXPECT_EQ(buffer->GetPixel(10, 10), 0u) << "the target's place starts from nothing";
    EXPECT_EQ(buffer->GetPixel(29, 19), 0u);
    EXPECT_EQ(buffer->GetPixel(99, 79), 0u);
    // Right and bottom edges are exclusive, so 30,20 is the first pixel diagonally outside the
    // first target, and 9,9 the last one before it.
    EXPECT_EQ(buffer->GetPixel(30, 20), 0xFF111111u) << "the rest of the buffer is kept";
    EXPECT_EQ(buffer->GetPixel(9, 9), 0xFF111111u);
    EXPECT_EQ(RectText(buffer->ClipRect()), "90,70,100,80") << "the clip is left for the last target";

    effect->Log.clear();
    effect->Draw();
    EXPECT_EQ(effect->Log.back(), "draw b 30x30") << "the effect draws with the cached picture";
}

TEST_F(VisualEffectTest, AResizedTargetsPictureIsResizedBeforeTheCopy)
{
    TFillElement* a = AddFill(root_.get(), u"a", {10, 10, 30, 20}, 0xFF0000AA);
    auto* effect = AddElement<TRecordingEffect>(root_.get());
    effect->SetTargets({a});
    TCanvas canvas(root_->Buffer.get());
    // No paint pass has run before this, so the picture's pixels come from RenderTargets drawing
    // the target itself.
    effect->RenderTargets(&canvas);
    const TImage* first = effect->TargetImages[0];

    a->SetBounds({5, 5, 45, 35});
    a->Colour = 0xFFCC0000;
    effect->RenderTargets(&canvas);
    ASSERT_EQ(effect->TargetImages[0], first) << "the picture is resized, not replaced";
    EXPECT_EQ(first->Width(), 40);
    EXPECT_EQ(first->Height(), 30);
    // The last pixel of the new 40 by 30 picture lies outside the old 20 by 10 one, so it shows
    // that the copy covered the new size.
    EXPECT_EQ(first->GetPixel(39, 29), 0xFFCC0000u);

    // Passing the same target again still resets the list to one null entry per target. The
    // pointer in first is not used after this.
    effect->SetTargets({a});
    EXPECT_EQ(effect->TargetImages, TImageDynArray{nullptr}) << "new targets drop the old pictures";
}

TEST_F(VisualEffectTest, InvalidateRepaintsTheEffectAndItsVisibleTargetsOverTheirParents)
{
    TFillElement* a = AddFill(root_.get(), u"a", {10, 10, 30, 20}, 0);
    TFillElement* hidden = AddFill(root_.get(), u"hidden", {40, 10, 50, 20}, 0);
    hidden->SetVisible(false);
    auto* effect = AddElement<TRecordingEffect>(root_.get());
    effect->SetTargets({a, hidden});
    // Building the tree has already asked for repaints, so both records are emptied to leave just
    // what Invalidate causes.
    root_->Requests.clear();
    root_->FullPaints = 0;
    effect->Invalidate();
    // The effect's own request comes first, then one for the visible target. The hidden target
    // adds none and keeps kRepaintNone.
    EXPECT_EQ(root_->Requests, (std::vector<int32_t>{kRepaintElement, kRepaintOverParent}));
    EXPECT_EQ(effect->RepaintMode, kRepaintElement);
    EXPECT_EQ(a->RepaintMode, kRepaintOverParent);
    EXPECT_EQ(hidden->RepaintMode, kRepaintNone);
    EXPECT_EQ(root_->FullPaints, 0) << "no full repaint is asked for";
}

// ---------------------------------------------------------------- in a form

namespace {

class VisualEffectFormTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        shared_->BackgroundColor = 0xFF336699;
        form_ = MakeForm();
        form_->ShowNormal();
        // The window's origin at 100,50 matters to the click test, which adds it to a point in the
        // form to get screen coordinates.
        form_->WindowMoved(TPoint{100, 50}, TPoint{200, 150});
        form_->UpdateWindow();
        target_ = AddFill(form_, u"target", {20, 30, 60, 50}, 0xFF00AA00);
        // Added after the target, so it lies above it, and its bounds cover the target completely.
        // It stays hidden until a test calls Start.
        effect_ = AddElement<TRecordingEffect>(form_);
        effect_->SetBounds({0, 0, 100, 100});
        effect_->SetTargets({target_});
    }

    TEffectSkinScope skins_;
    TForm* form_ = nullptr;
    TFillElement* target_ = nullptr;
    TRecordingEffect* effect_ = nullptr;
};

} // namespace

TEST_F(VisualEffectFormTest, APendingEffectRendersItsTargetsInAFullPass)
{
    form_->AddVisualEffect(effect_);
    form_->AddVisualEffect(effect_);
    EXPECT_EQ(form_->PendingEffects.size(), 1u) << "an effect is registered once";

    *form_->Buffer->PixelAddress(1, 1) = 0xFF000000;
    // Asks for a partial pass on the target alone. The black pixel just written at 1,1 lies
    // outside the target, so such a pass would leave it black; finding the background colour there
    // proves that the whole form was painted.
    target_->RequestRepaint(kRepaintElement);
    form_->UpdateWindow();
    EXPECT_TRUE(form_->PendingEffects.empty());
    EXPECT_EQ(form_->Buffer->GetPixel(1, 1), 0xFF336699u)
        << "pending effects turn a partial pass into a full one";
    ASSERT_NE(effect_->TargetImages[0], nullptr);
    EXPECT_EQ(effect_->TargetImages[0]->GetPixel(0, 0), 0xFF00AA00u);
    EXPECT_EQ(effect_->TargetImages[0]->GetPixel(10, 10), 0xFF00AA00u);
    EXPECT_EQ(form_->Buffer->GetPixel(30, 40), 0xFF00AA00u) << "the form's pass paints the target again";
    // RenderTargets leaves the clip narrowed to its last target, so the form has to widen it again
    // before it goes on painting.
    EXPECT_EQ(RectText(form_->Buffer->ClipRect()), RectText(form_->Buffer->Bounds()));

    effect_->Start();
    effect_->Log.clear();
    form_->Invalidate();
    form_->UpdateWindow();
    // The old rect is still zero because the effect was hidden in the first pass and did not draw.
    // The picture is the one cached then: 60 - 20 by 50 - 30 gives 40x20.
    EXPECT_EQ(effect_->Log, (std::vector<std::string>{"set 20,30,60,50 was 0,0,0,0", "changed 20,30,60,50",
                                                      "draw target 40x20"}));
}

TEST_F(VisualEffectFormTest, ADestroyedEffectLeavesThePendingList)
{
    form_->AddVisualEffect(effect_);
    // Freeing the effect has to take it off the pending list, or the next update would reach a
    // dead object. The pass below runs to show that the form still paints.
    Free(effect_);
    EXPECT_TRUE(form_->PendingEffects.empty());
    form_->Invalidate();
    form_->UpdateWindow();
    EXPECT_EQ(form_->Buffer->GetPixel(30, 40), 0xFF00AA00u);
}

TEST_F(VisualEffectFormTest, ClicksPassThroughARunningEffect)
{
    effect_->Start();
    ASSERT_TRUE(effect_->Visible);
    // The point lies within the effect's bounds of 0,0,100,100, so the answer comes from its hit
    // transparency and not from its place.
    EXPECT_FALSE(effect_->ContainsPoint(TPoint{30, 40}));
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.button = 1;
    // Root coordinates are screen coordinates: the window origin plus the point 30,40 inside the
    // target.
    press->button.x_root = 100 + 30;
    press->button.y_root = 50 + 40;
    form_->HandleButton(&press->button, true);
    gdk_event_free(press);
    EXPECT_EQ(target_->Presses, 1);
}
