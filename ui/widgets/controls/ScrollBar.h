// Scroll bars: TScrollBar (vertical) and THScrollBar (horizontal). A bar owns
// no content: its owner sets the range, page and steps, listens to the two
// change events and scrolls its own content by Position. The bar is built
// from child buttons (Body over the track, optional Min and Max end buttons
// and the Roller thumb) and paints nothing of its own.
//
// Positions, ranges and steps are integer pixels at the owner form's DPI.
// Main thread only.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/widgets/controls/Button.h"

#include <cstdint>

class TRollerElement;
class TScrollbarSkin;

class TScrollBar : public TVisualElement
{
    QS_CLASS(TScrollBar, TVisualElement)

    // The parts are made in AfterConstruction from the skin's part ids.
    explicit TScrollBar(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    void AfterConstruction() override;

    // ---- Fields ----
    int32_t Min = 0;
    int32_t Max = 0;
    // The step of the end buttons.
    int32_t SmallChange = 0;
    // The step of a body click; below 1 a body click jumps to the pointer.
    int32_t LargeChange = 0;
    // The visible extent of the content; it sets the roller length.
    int32_t PageSize = 0;
    // Kept within Min..Max by SetPosition.
    int32_t Position = 0;
    // Fired when Position changed, before the parts move.
    TNotifyEvent OnChange;
    // Fired when Position changed, after the parts moved.
    TNotifyEvent OnChangeEnd;
    // Parts (children of the bar); the end buttons may be nil.
    TButton* MinButton = nullptr;
    TButton* MaxButton = nullptr;
    TRollerElement* Roller = nullptr;
    TButton* Body = nullptr;
    // Pixels per wheel notch; 0 takes the owner form's scroll step.
    int32_t WheelStep = 0;

    // ---- Virtual operations ----
    // Position in proportion to where the form point lies along Body.
    virtual void SetPositionFromPoint(const TPoint& point);
    // The last and the first pixel of the roller track.
    virtual int32_t GetTrackEnd();
    virtual int32_t GetTrackStart();
    // Length of an end button along the bar (0 for nil).
    virtual int32_t GetButtonLength(TButton* button);
    // Places the end buttons, the roller and the body.
    virtual void LayoutParts();
    virtual void DoChange();
    virtual void DoChangeEnd();
    // Moves Position by a wheel event (delta in notches, positive for down
    // and right).
    virtual void ScrollByWheel(const TPoint& point, bool horizontal, int32_t delta);
    virtual bool IsVertical();

    // ---- Overrides ----
    // The event always ends here: it is never passed to the parent.
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void ChangeScale(int32_t oldDpi) override;
    void SetBounds(const TRect& rect) override;
    // Ignored while the owner form runs a realign pass.
    void MoveBy(int32_t dx, int32_t dy) override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;

    // ---- Range, position and steps ----
    // Clamps to at most Max, then to at least Min; a new value fires
    // OnChange, lays the parts out and fires OnChangeEnd.
    void SetPosition(int32_t value);
    // A position above the new maximum moves through SetPosition.
    void SetMax(int32_t value);
    // A position below the new minimum is raised silently (no events, no
    // layout).
    void SetMin(int32_t value);
    void SetPageSize(int32_t value);
    void SetSmallChange(int32_t value) { SmallChange = value; }
    void SetLargeChange(int32_t value) { LargeChange = value; }
    // Min + (Max − Min) × ratio, to the nearest integer (halves to even).
    void SetPositionRatio(double ratio);
    // start + pixels ÷ pixels per unit, to the nearest integer.
    void SetPositionFromOffset(int32_t start, int32_t pixels);

    // ---- Geometry ----
    int32_t GetRollerLength();
    double GetPixelsPerUnit();
    // The skin's bar thickness at the form's DPI (width of a vertical bar,
    // height of a horizontal one), for owners that size the bars they place.
    int32_t GetThickness();
    TScrollbarSkin* GetScrollbarSkin();

    // ---- Input ----
    // Hands a wheel event an element received to the bar.
    static void ForwardWheel(TScrollBar* bar, const TPoint& point, bool horizontal, int32_t delta);
    // A roller drag is in progress.
    bool IsRollerDown();

    // ---- Owners ----
    // An owner that lets go of a bar (it is freed, or takes another bar):
    // the bar's OnChange is cleared when it is still the given change
    // handler, OnChangeEnd when it is still changeEnd; bindings of others
    // stay. The bar belongs to whoever made it and may be gone already: it
    // is touched only while it is still in root's element tree (found by
    // its address alone), and never with root nil.
    static void Unbind(TVisualElement* root, TScrollBar* bar, const TNotifyEvent& change,
                       const TNotifyEvent& changeEnd);

    // The click handlers of the parts.
    void BodyClick(TObject* sender);
    void MinButtonClick(TObject* sender);
    void MaxButtonClick(TObject* sender);

protected:
    // The roller's place along the track.
    int32_t RollerStart();
};

class THScrollBar : public TScrollBar
{
    QS_CLASS(THScrollBar, TScrollBar)
    using TScrollBar::TScrollBar;

    // Also scroll on vertical wheel events.
    bool AcceptVerticalWheel = false;

    void SetPositionFromPoint(const TPoint& point) override;
    int32_t GetTrackEnd() override;
    int32_t GetTrackStart() override;
    int32_t GetButtonLength(TButton* button) override;
    void LayoutParts() override;
    void ScrollByWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    bool IsVertical() override { return false; }
    // Whether the roller's grip icon may show (also switches ShowIcon on).
    virtual bool GripFits();
};

// The thumb of a bar: a button that drags the bar's Position.
class TRollerElement : public TButton
{
    QS_CLASS(TRollerElement, TButton)
    using TButton::TButton;

    // Form coordinates of the press that started a drag, and the bar's
    // Position at that press.
    TPoint DragOrigin;
    int32_t DragStartPosition = 0;

    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
};

class TScrollBarAutomation : public TVisualElementAutomation
{
    QS_CLASS(TScrollBarAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
