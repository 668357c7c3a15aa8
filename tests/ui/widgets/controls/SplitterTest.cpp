// Splitters dragged through the form's handlers between two neighbours:
// the minimum sizes, the grab point under the pointer, the capture, the
// neighbours left alone in a realign pass and SetControls' parent checks.
#include "ui/widgets/controls/Splitter.h"
#include "tests/base/RaisedMessage.h"
#include "tests/ui/widgets/PanelTestForm.h"
#include "ui/framework/elements/Anchors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

struct TMoveCounter : public TObject
{
    void Moved(TObject* sender)
    {
        ++Count;
        Sender = sender;
    }
    int Count = 0;
    TObject* Sender = nullptr;
};

// Neighbours A and B around a 4-pixel splitter in a 300 x 200 container:
// left/right A 10..100, splitter 100..104, B 104..290 (top/bottom the same
// along y in a 200 x 300 container).
class SplitterTest : public PanelFormFixture
{
protected:
    void Build(int32_t orientation, int32_t minA, int32_t minB)
    {
        const bool lr = orientation == kSplitLeftRight;
        container_ = AddElement<TPanel>(form_);
        container_->SetBounds(lr ? TRect{0, 0, 300, 200} : TRect{0, 0, 200, 300});
        a_ = AddAt(container_, lr ? TRect{10, 10, 100, 190} : TRect{10, 10, 190, 100});
        splitter_ = AddElement<TSplitter>(container_);
        splitter_->SetBounds(lr ? TRect{100, 10, 104, 190} : TRect{10, 100, 190, 104});
        b_ = AddAt(container_, lr ? TRect{104, 10, 290, 190} : TRect{10, 104, 190, 290});
        splitter_->OnMoved = TNotifyEvent(&moves_, &TMoveCounter::Moved);
        splitter_->SetControls(a_, b_, orientation, minA, minB);
    }

    // Presses two pixels into the splitter, moves through the points and
    // releases at the last one; along x for left/right, along y otherwise.
    void Drag(const std::vector<int32_t>& points)
    {
        const bool lr = splitter_->Orientation == kSplitLeftRight;
        const int32_t start = (lr ? splitter_->Bounds.Left : splitter_->Bounds.Top) + 2;
        auto at = [lr](int32_t v) { return lr ? TPoint{v, 100} : TPoint{100, v}; };
        Move(at(start));
        Button(at(start), true);
        for (int32_t v : points)
            Move(at(v));
        Button(at(points.back()), false);
    }

    TPanel* container_ = nullptr;
    TTestElement* a_ = nullptr;
    TTestElement* b_ = nullptr;
    TSplitter* splitter_ = nullptr;
    TMoveCounter moves_;
};

} // namespace

TEST_F(SplitterTest, DraggingStaysWithinTheMinimumsAndControlBsWins)
{
    struct TCase
    {
        const char* Name;
        int32_t Orientation, MinA, MinB;
        std::vector<int32_t> Points; // after a press two pixels into the splitter
        int32_t Start;               // of the splitter along the moving axis
    };
    // clang-format off
    const TCase cases[] = {
        {"free move",                 kSplitLeftRight, 50,  60,  {110, 132},  130},
        {"stops at B's minimum",      kSplitLeftRight, 50,  60,  {200, 280},  226},
        {"stops at A's minimum",      kSplitLeftRight, 50,  60,  {40, 20},    60},
        // SetControls already moved the splitter to 136.
        {"B's minimum wins",          kSplitLeftRight, 150, 150, {150, 170},  136},
        {"top/bottom free",           kSplitTopBottom, 50,  60,  {132},       130},
        {"top/bottom at B's minimum", kSplitTopBottom, 50,  60,  {280},       226},
    };
    // clang-format on
    for (const TCase& c : cases) {
        Build(c.Orientation, c.MinA, c.MinB);
        moves_ = TMoveCounter{};
        Drag(c.Points);
        const bool lr = c.Orientation == kSplitLeftRight;
        const TRect s = splitter_->Bounds;
        EXPECT_EQ(lr ? s.Left : s.Top, c.Start) << c.Name;
        EXPECT_EQ(lr ? RectWidth(s) : RectHeight(s), 4) << c.Name;
        EXPECT_EQ(lr ? a_->Bounds.Right : a_->Bounds.Bottom, c.Start) << c.Name << ": A ends at the splitter";
        EXPECT_EQ(lr ? b_->Bounds.Left : b_->Bounds.Top, c.Start + 4) << c.Name << ": B starts after it";
        EXPECT_EQ(lr ? a_->Bounds.Left : a_->Bounds.Top, 10) << c.Name;
        EXPECT_EQ(lr ? b_->Bounds.Right : b_->Bounds.Bottom, 290) << c.Name;
        // Every move and the release drag one step each.
        EXPECT_EQ(moves_.Count, static_cast<int>(c.Points.size()) + 1) << c.Name;
        EXPECT_EQ(moves_.Sender, splitter_) << c.Name;
        EXPECT_FALSE(splitter_->Dragging) << c.Name;
        EXPECT_EQ(form_->CapturedElement, nullptr) << c.Name;
        Free(container_);
    }
}

TEST_F(SplitterTest, TheGrabPointStaysUnderThePointerAfterAStop)
{
    Build(kSplitLeftRight, 50, 60);
    Move(TPoint{102, 100});
    Button(TPoint{102, 100}, true);
    EXPECT_EQ(form_->CapturedElement, splitter_);
    Move(TPoint{280, 100});
    EXPECT_EQ(splitter_->Bounds.Left, 226) << "held at B's minimum";
    // The grab point moved with the splitter (to 228): the splitter stays
    // until the pointer comes back to it, then follows at once.
    Move(TPoint{250, 100});
    EXPECT_EQ(splitter_->Bounds.Left, 226);
    Move(TPoint{200, 100});
    EXPECT_EQ(splitter_->Bounds.Left, 198);
    Button(TPoint{190, 100}, false);
    EXPECT_EQ(splitter_->Bounds.Left, 188);
    Move(TPoint{150, 100});
    EXPECT_EQ(splitter_->Bounds.Left, 188) << "no drag after the release";
}

TEST_F(SplitterTest, SetControlsPlacesWithinTheMinimumsAndSetsTheCursor)
{
    Build(kSplitLeftRight, 120, 60);
    EXPECT_EQ(RectText(splitter_->Bounds), "130,10,134,190") << "A's minimum applied at once";
    EXPECT_EQ(a_->Bounds.Right, 130);
    EXPECT_EQ(b_->Bounds.Left, 134);
    EXPECT_EQ(splitter_->Cursor, crHSplit);
    Free(container_);
    Build(kSplitTopBottom, 0, 0);
    EXPECT_EQ(splitter_->Cursor, crVSplit);
}

TEST_F(SplitterTest, ForeignNeighboursRaiseAndNothingIsStored)
{
    Build(kSplitLeftRight, 50, 60);
    TSplitter* fresh = AddElement<TSplitter>(container_);
    TPanel* elsewhere = AddElement<TPanel>(form_);
    TTestElement* foreign = AddAt(elsewhere, TRect{0, 0, 10, 10});

    EXPECT_EQ(RaisedMessage([&] { fresh->SetControls(foreign, b_, kSplitTopBottom, 5, 6); }),
              "ControlA.Parent and Splitter.Parent should be the same.");
    EXPECT_EQ(RaisedMessage([&] { fresh->SetControls(a_, foreign, kSplitTopBottom, 5, 6); }),
              "ControlB.Parent and Splitter.Parent should be the same.");
    EXPECT_EQ(fresh->ControlA, nullptr);
    EXPECT_EQ(fresh->ControlB, nullptr);
    EXPECT_EQ(fresh->Orientation, kSplitLeftRight);
    EXPECT_EQ(fresh->MinSizeA, 0);
    EXPECT_EQ(fresh->Cursor, crDefault);
    EXPECT_EQ(RectText(a_->Bounds), "10,10,100,190") << "the neighbours are untouched";
}

TEST_F(SplitterTest, AnAnchoredSplitterLeavesItsNeighboursAloneInARealign)
{
    Build(kSplitLeftRight, 50, 60);
    splitter_->AnchorToParent(kAnchorLeft | kAnchorRight, 1);
    container_->SetBounds(TRect{0, 0, 340, 200});
    form_->Realign();
    EXPECT_EQ(RectText(splitter_->Bounds), "140,10,144,190") << "the anchors moved it";
    EXPECT_EQ(RectText(a_->Bounds), "10,10,100,190");
    EXPECT_EQ(RectText(b_->Bounds), "104,10,290,190");

    // Outside a realign pass the neighbours follow.
    splitter_->SetBounds(TRect{150, 10, 154, 190});
    EXPECT_EQ(a_->Bounds.Right, 150);
    EXPECT_EQ(b_->Bounds.Left, 154);
}
