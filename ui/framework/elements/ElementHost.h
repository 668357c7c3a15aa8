// What an element tree needs from the form at its root: repaint and hover
// flags, focus, scaling, the back buffer and its right-to-left state, and
// the form's bookkeeping of its elements. The form implements it; element
// tests implement it with a small root of their own.
#pragma once

#include "base/core/GeometryUtil.h"
#include "ui/framework/app/KeyCommands.h"

#include <cstdint>

class TImage;
class TVisualElement;

class TElementHost
{
public:
    // Repaint and hover bookkeeping.
    virtual void SetNeedsFullPaint() = 0;
    virtual void SetNeedsHoverUpdate() = 0;
    // NeedsHoverUpdate, unless the form is being created or is closed.
    virtual void NoteMoved() = 0;
    // Asks for a partial repaint in mode 1 or 2 at the next paint pass.
    virtual void RequestRepaint(int32_t mode) = 0;
    // Logs "Not main thread" off the main thread; the caller goes on.
    virtual void CheckMainThread() = 0;

    // Focus and hover.
    virtual TVisualElement* GetFocusedElement() = 0;
    virtual void SetFocusedElement(TVisualElement* element) = 0;
    virtual TVisualElement* GetHoveredElement() = 0;
    virtual bool IsActive() = 0;
    // The form's key handling (focus navigation); True when handled.
    virtual bool FormKeyDown(TKeyCommand command) = 0;
    // Forgets the element in focus, hover, capture, the press target, the
    // application's hinted element, the moved, realign and tick lists.
    virtual void ElementRemoved(TVisualElement* element) = 0;
    virtual void AddTickElement(TVisualElement* element) = 0;
    virtual void RemoveTickElement(TVisualElement* element) = 0;
    virtual bool IsTickElement(TVisualElement* element) = 0;

    // Scaling: ScaleValue (round mode, design value) -> pixels at the form's
    // DPI; UnscaleValue pixels -> design units.
    virtual int32_t GetDpi() = 0;
    virtual int32_t ScaleValue(int32_t roundMode, double value) = 0;
    virtual double UnscaleValue(double pixels) = 0;

    // Painting: the back buffer, its right-to-left state and the partial
    // paint flag of the running pass.
    virtual TImage* GetBuffer() = 0;
    virtual bool GetRightToLeft() = 0;
    virtual void SetRightToLeft(bool value) = 0;
    virtual bool GetPartialPaint() = 0;
    virtual void SetPartialPaint(bool value) = 0;
    // The form's width in pixels (the mirror axis of right-to-left hits).
    virtual int32_t GetFormWidth() = 0;
    // Form pixels to screen pixels.
    virtual TPoint ClientToScreen(const TPoint& point) = 0;

    // Layout state: inside a realign pass, inside a relative move; the moved
    // list of the relative move. The outermost end of a relative move clears
    // InMovedList of the moved elements and empties the list.
    virtual bool InRealign() = 0;
    virtual bool InMoveBoundsRel() = 0;
    virtual void AddMovedElement(TVisualElement* element) = 0;
    virtual void BeginMoveBoundsRel() = 0;
    virtual void EndMoveBoundsRel() = 0;
    // Bracket a realign pass; an end without a pass open logs
    // "RealignLevel count error".
    virtual void BeginRealign() = 0;
    virtual void EndRealign() = 0;

protected:
    ~TElementHost() = default;
};
