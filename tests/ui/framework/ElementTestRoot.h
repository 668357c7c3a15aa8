// A small stand-in form for element tests: the root of a tree that records
// what the elements ask of their form, with a back buffer of its own, and a
// test element that logs its drawing and fills its bounds.
#pragma once

#include "base/text/Utf.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qs_test {

// Counts the live objects, so tests see private skins freed.
class TTestSkin : public TSkin
{
    QS_CLASS(TTestSkin, TSkin)
    explicit TTestSkin(bool shared) : TSkin(shared) { ++Live; }
    ~TTestSkin() override { --Live; }
    // Being inline, this is one counter for all sources that include the header. Shared and
    // private skins count alike.
    static inline int Live = 0;
};

// Behaves just like TSkin but has a class of its own, which sets it apart from TTestSkin where
// skins are told apart by class.
class TOtherSkin : public TSkin
{
    QS_CLASS(TOtherSkin, TSkin)
    using TSkin::TSkin;
};

// Root element and form in one: it has no parent, and hands itself out as the host. Most requests
// are only counted or listed for the test to check, not carried out.
class TTestRoot : public TVisualElement, public TElementHost
{
    QS_CLASS(TTestRoot, TVisualElement)

    explicit TTestRoot(int32_t width = 100, int32_t height = 100) : TVisualElement(nullptr)
    {
        // Buffer and bounds get the same size with the origin at 0,0, so element bounds can be
        // used directly as buffer coordinates.
        Buffer = New<TImage>(width, height, u"buffer", 0);
        Bounds = {0, 0, width, height};
    }

    TSkinClass GetSkinClass() override { return TSkinClass::Of<TTestSkin>(); }
    TElementHost* GetElementHost() override { return this; }
    void Draw() override { DrawLog.push_back(StrToUtf8(Name)); }

    void SetNeedsFullPaint() override { ++FullPaints; }
    void SetNeedsHoverUpdate() override { ++HoverUpdates; }
    void NoteMoved() override { ++MovedNotes; }
    void RequestRepaint(int32_t mode) override { Requests.push_back(mode); }
    void CheckMainThread() override { ++MainThreadChecks; }
    TVisualElement* GetFocusedElement() override { return Focused; }
    // Each call is listed, also one that repeats the element or clears the focus, so tests can
    // check the sequence and not just the final state.
    void SetFocusedElement(TVisualElement* element) override
    {
        Focused = element;
        FocusCalls.push_back(element);
    }
    TVisualElement* GetHoveredElement() override { return Hovered; }
    bool IsActive() override { return Active; }
    // Only the tab command is reported as handled.
    bool FormKeyDown(TKeyCommand command) override { return command == kcTab; }
    void ElementRemoved(TVisualElement* element) override { Removed.push_back(element); }
    // An element is listed once however often it is added, so a single removal is enough.
    void AddTickElement(TVisualElement* element) override
    {
        if (std::find(Ticking.begin(), Ticking.end(), element) == Ticking.end())
            Ticking.push_back(element);
    }
    void RemoveTickElement(TVisualElement* element) override { std::erase(Ticking, element); }
    bool IsTickElement(TVisualElement* element) override
    {
        return std::find(Ticking.begin(), Ticking.end(), element) != Ticking.end();
    }
    int32_t GetDpi() override { return Dpi; }
    // Ignores the first argument. Halves go to the even number in the default rounding mode: at
    // 144 dpi, 1 gives 1.5 and so 2, while 3 gives 4.5 and so 4. A Dpi of 0 turns scaling off.
    int32_t ScaleValue(int32_t, double value) override
    {
        return static_cast<int32_t>(std::nearbyint(Dpi == 0 ? value : value * Dpi / 96.0));
    }
    // Does not round, so a round trip need not return the start value: at 144 dpi, 3 scales to 4,
    // and 4 goes back to about 2.67.
    double UnscaleValue(double pixels) override { return Dpi == 0 ? pixels : pixels * 96.0 / Dpi; }
    TImage* GetBuffer() override { return Buffer.get(); }
    bool GetRightToLeft() override { return RightToLeft; }
    void SetRightToLeft(bool value) override { RightToLeft = value; }
    bool GetPartialPaint() override { return PartialPaint; }
    void SetPartialPaint(bool value) override { PartialPaint = value; }
    int32_t GetFormWidth() override { return GetWidth(); }
    TPoint ClientToScreen(const TPoint& point) override
    {
        return {point.X + ScreenOrigin.X, point.Y + ScreenOrigin.Y};
    }
    bool InRealign() override { return Realigning; }
    bool InMoveBoundsRel() override { return MovingRel; }
    // Adds without looking for duplicates; the mark that goes with the list is the element's
    // InMovedList, cleared in EndMoveBoundsRel.
    void AddMovedElement(TVisualElement* element) override { Moved.push_back(element); }
    void BeginMoveBoundsRel() override
    {
        ++MoveLevel;
        MovingRel = true;
    }
    void EndMoveBoundsRel() override
    {
        // Blocks may nest, and only the outermost end does the work: after two begins the first
        // end lowers the level to 1 and returns with the list intact.
        if (--MoveLevel > 0)
            return;
        MovingRel = false;
        // Flag and list have to be reset together. An element still flagged after the list is
        // cleared would look listed when it is not.
        for (TVisualElement* e : Moved)
            e->InMovedList = false;
        Moved.clear();
    }
    void BeginRealign() override
    {
        ++RealignLevel;
        Realigning = true;
    }
    void EndRealign() override
    {
        // The level stops at 0, so a surplus end cannot cancel out a later begin.
        if (RealignLevel > 0)
            --RealignLevel;
        Realigning = RealignLevel > 0;
    }

    // A full paint pass as the form runs it.
    void PaintAll(bool partial = false)
    {
        // Clip, paint mode and mirroring must be set before Paint, since the elements draw into
        // this buffer during that call. Resetting the clip lifts any limit left from earlier
        // drawing.
        Buffer->SetClipToRect(Buffer->Bounds());
        PartialPaint = partial;
        Buffer->SetMirrored(RightToLeft);
        Paint();
        PartialPaint = false;
    }

    TOwned<TImage> Buffer;
    int FullPaints = 0, HoverUpdates = 0, MovedNotes = 0, MainThreadChecks = 0;
    std::vector<int32_t> Requests;
    TVisualElement* Focused = nullptr;
    TVisualElement* Hovered = nullptr;
    // Plain pointers for comparison; these lists own nothing and do not keep an element alive.
    std::vector<TVisualElement*> FocusCalls, Removed, Ticking, Moved;
    bool Active = true, RightToLeft = false, PartialPaint = false, Realigning = false, MovingRel = false;
    int32_t Dpi = 96;
    int MoveLevel = 0;
    int RealignLevel = 0;
    TPoint ScreenOrigin;
    // Draw calls of the tree by element name, in order.
    std::vector<std::string> DrawLog;
};

class TTestElement : public TVisualElement
{
    QS_CLASS(TTestElement, TVisualElement)

    explicit TTestElement(TVisualElement* parent, TSkinId skinId = kDefaultSkinId)
        : TVisualElement(parent, skinId)
    {
    }

    TSkinClass GetSkinClass() override { return TSkinClass::Of<TTestSkin>(); }

    void Draw() override
    {
        // Below any other kind of root the element neither logs nor fills, as both the log and the
        // buffer belong to TTestRoot.
        if (auto* root = dynamic_cast<TTestRoot*>(OwnerRoot())) {
            root->DrawLog.push_back(StrToUtf8(Name));
            // Colour 0 means no fill, so by default an element leaves the buffer untouched.
            if (Colour)
                root->Buffer->GetCanvas()->FillRect(Bounds, Colour, true);
        }
        // Thrown after logging and filling, so a failed draw still shows in DrawLog and in the
        // buffer.
        if (ThrowInDraw)
            throw std::runtime_error("draw failed");
    }
    void AfterDrawChildren() override { ++AfterChildren; }
    bool IsTabStop() override { return TabStop; }
    // The same code for any point: tests set HitCode to choose how the whole element answers.
    int32_t GetHitCode(const TPoint&) override { return HitCode; }
    void ChildHoverChanged(TVisualElement* element) override
    {
        HoverFrom.push_back(element);
        // Passed on to the base class, so recording does not replace the normal hover handling.
        TVisualElement::ChildHoverChanged(element);
    }

    TBGRAColor Colour = 0;
    bool ThrowInDraw = false;
    bool TabStop = false;
    int32_t HitCode = 1;
    int AfterChildren = 0;
    std::vector<TVisualElement*> HoverFrom;
};

// A parent that counts the wheel events reaching it (those its children
// pass on).
class TWheelCounter : public TTestElement
{
    QS_CLASS(TWheelCounter, TTestElement)
    using TTestElement::TTestElement;

    // Does not call the base class, so the event ends here and goes no further up.
    void MouseWheel(const TPoint&, bool, int32_t) override { ++Wheels; }
    int Wheels = 0;
};

// A child element owned by its parent.
template <class T = TTestElement, class... Args> T* AddElement(TVisualElement* parent, Args&&... args)
{
    // The parent passed to the constructor is the owner, so the smart pointer lets go; keeping it
    // would mean two owners. Callers must not delete the result.
    return New<T>(parent, std::forward<Args>(args)...).release();
}

// A child with bounds.
inline TTestElement* AddAt(TVisualElement* parent, TRect bounds, TBGRAColor colour = 0)
{
    TTestElement* e = AddElement(parent);
    e->SetBounds(bounds);
    e->Colour = colour;
    return e;
}

} // namespace qs_test
