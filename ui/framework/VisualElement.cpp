/*
 * Implements the tree node that visible parts of a form derive from. A parent owns its children
 * and keeps them in paint order, last on top, so painting walks forward while mouse dispatch walks
 * backward. Each node caches its root, form and host; SetParent renews these for the whole
 * subtree, and a node without a host stores changes but requests no repaint. Changes to bounds,
 * state or skin flag the host, which later leads to Paint, either for everything or only for
 * elements that asked through RequestRepaint. Coordinates are form pixels, with the 96 variants
 * converting from and to design units.
 */
#include "ui/framework/VisualElement.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/Application.h"
#include "ui/framework/CustomSkinLibrary.h"
#include "ui/framework/ElementAutomation.h"
#include "ui/framework/ElementHost.h"
#include "ui/framework/ElementServices.h"
#include "ui/framework/Images.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The element each mouse-event kind is being delivered to.
std::array<TVisualElement*, kMouseEventKindCount> mouseEventElements{};

// Destroying an element inside its own mouse event is reported this many
// times per run, so a loop of them cannot flood the log.
constexpr int kMouseEventDestroyReports = 5;
// Counts over the whole run and is not reset.
int mouseEventDestroyReported = 0;

// Flips a rect horizontally inside the given width. In a width of 200, left 10 and right 50 become
// left 150 and right 190, so the size stays the same.
TRect MirrorRect(const TRect& r, int32_t width)
{
    return {width - r.Right, r.Top, width - r.Left, r.Bottom};
}

// Restores the buffer's clip and mirroring when a paint step ends, also by
// an exception.
class TPaintRestore
{
public:
    TPaintRestore(TElementHost* host, TImage* buffer) : host_(host), buffer_(buffer) {}
    // Undoes the steps in reverse: Paint clips before it unmirrors, so the saved clip is put back
    // once mirroring is on again.
    ~TPaintRestore()
    {
        if (unmirrored_) {
            host_->SetRightToLeft(true);
            buffer_->SetMirrored(true);
        }
        if (clipped_)
            buffer_->SetClipToRect(savedClip_);
    }
    TPaintRestore(const TPaintRestore&) = delete;
    TPaintRestore& operator=(const TPaintRestore&) = delete;

    // Narrows the clip; False when nothing of it is left.
    bool Clip(const TRect& rect)
    {
        // The old clip is recorded before the emptiness test, so the destructor restores it even
        // when the caller gives up on False.
        savedClip_ = buffer_->SetClipRect(rect);
        clipped_ = true;
        return !IsRectEmpty(buffer_->ClipRect());
    }
    // Turns off mirroring on host and buffer together, since painting consults both. Call it only
    // while mirroring is on: the destructor turns it on without looking at the earlier state.
    void Unmirror()
    {
        host_->SetRightToLeft(false);
        buffer_->SetMirrored(false);
        unmirrored_ = true;
    }

private:
    TElementHost* host_;
    TImage* buffer_;
    TRect savedClip_;
    bool clipped_ = false;
    bool unmirrored_ = false;
};

// Switches the form's partial paint flag for a scope.
class TPartialPaintScope
{
public:
    // Reads the old flag before setting the new one, so nested scopes unwind to the value each of
    // them found.
    TPartialPaintScope(TElementHost* host, bool value) : host_(host), previous_(host->GetPartialPaint())
    {
        host_->SetPartialPaint(value);
    }
    ~TPartialPaintScope() { host_->SetPartialPaint(previous_); }
    TPartialPaintScope(const TPartialPaintScope&) = delete;
    TPartialPaintScope& operator=(const TPartialPaintScope&) = delete;

private:
    TElementHost* host_;
    bool previous_;
};

} // namespace

// Only stores the arguments. The real setup waits for AfterConstruction, when virtual calls such
// as GetSkinClass and ClassName reach the derived class.
TVisualElement::TVisualElement(TVisualElement* parent, TSkinId skinId)
    : constructParent_(parent), constructSkinId_(skinId)
{
}

TVisualElement::~TVisualElement() = default;

// Attaches the element to its parent, names it and applies its skin. Without a parent the element
// must be a root that supplies its own host.
void TVisualElement::AfterConstruction()
{
    TObject::AfterConstruction();
    try {
        Visible = true;
        Enabled = true;
        Serial = NextElementSerial();
        if (constructParent_) {
            ++constructParent_->ChildCounter;
            // The name is the class name plus the parent's running counter. The counter does not
            // go down when children leave, so names given here do not repeat one given earlier
            // under the same parent.
            SetName(Utf8ToStr(ClassName()) + IntToStr(constructParent_->ChildCounter));
            SetParent(constructParent_);
        } else {
            // A root owns itself: ownerRoot_ is the element, which IsShowing and BeforeDestruction
            // use to recognize it.
            TElementHost* host = GetElementHost();
            if (!host)
                throw Exception(ClassName() + " aParent is nil");
            SetOwnerDeep(this, AsForm(), host);
            SetName(Utf8ToStr(ClassName()));
            Mirrored = true;
        }
        // Comes after the attachment because SkinChanged invalidates through the host, which is
        // known only then.
        SetSkinId(constructSkinId_);
    } catch (...) {
        // The half-built element leaves its parent; New frees it.
        try {
            BeforeDestruction();
        } catch (...) {
            // A failure during the cleanup is only reported, so the exception that stopped the
            // construction is the one the caller sees.
            ReportSwallowedException("TVisualElement.AfterConstruction", std::current_exception());
        }
        throw;
    }
}

// Takes the element out of everything that refers to it. The order matters: the host must be told
// and ticking stopped while host_ is still set, because SetParent(nullptr) clears it.
void TVisualElement::BeforeDestruction()
{
    TObject::BeforeDestruction();
    if (std::find(mouseEventElements.begin(), mouseEventElements.end(), this) != mouseEventElements.end()) {
        if (mouseEventDestroyReported < kMouseEventDestroyReports) {
            ++mouseEventDestroyReported;
            LogErrorWithStack(u"trying to destroy element inside mouse event");
        }
    }
    // The root is left out, as it is not an element removed from its form but the form's own top.
    if (host_ && ownerRoot_ != this)
        host_->ElementRemoved(this);
    StopTicking();
    DestroyChildren();
    SetParent(nullptr);
    // The skin goes last, so children and host callbacks still find it during the steps above.
    FreeOwnSkin();
    // Anchors belong to the layout, which frees them with the element.
}

// ---------------------------------------------------------------- tree

void TVisualElement::RemoveFromParent()
{
    TVisualElementDynArray& siblings = Parent->Children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end())
        siblings.erase(it);
}

// Moves the element with its subtree to a new parent, on top of the children there, or detaches it
// for nil. Bounds are not changed. Cycles are refused before anything is modified.
void TVisualElement::SetParent(TVisualElement* newParent)
{
    if (newParent == Parent)
        return;
    if (newParent && (newParent == this || newParent->IsDescendantOf(this)))
        throw Exception(ClassName() + " cannot be placed inside its own subtree");
    // Runs for a move to another parent as well, not just for a detach.
    if (Parent)
        CheckDetach();
    if (!newParent) {
        if (Parent) {
            RemoveFromParent();
            // The subtree leaves the form with it, so nothing in it can reach a
            // form that may be gone by the time it is attached again.
            SetOwnerDeep(nullptr, nullptr, nullptr);
        }
        Mirrored = true;
    } else {
        if (Parent)
            RemoveFromParent();
        newParent->Children.push_back(this);
        SetOwnerDeep(newParent->ownerRoot_, newParent->OwnerForm, newParent->host_);
        // Mirroring is taken from the new parent at this moment; a later change there does not
        // reach this element by itself.
        Mirrored = newParent->IsMirrored();
    }
    // Set last, because RemoveFromParent still needs the old parent.
    Parent = newParent;
}

void TVisualElement::CheckDetach()
{
    if (!host_)
        return;
    const UnicodeString who = Utf8ToStr(ClassName()) + u"." + Name;
    // The exception is thrown and caught on the spot only to have an object for LogException; the
    // detach itself goes on.
    const auto report = [&who](const char16_t* text) {
        try {
            throw Exception(text + who);
        } catch (const Exception& e) {
            LogException(GlobalLogger.load(), &e, u"RealignError:");
        }
    };
    if (host_->InRealign())
        report(u"Assigning parent to nil is deprecated in realigning. ");
    if (host_->InMoveBoundsRel())
        report(u"Assigning parent to nil is deprecated in MoveBoundsRel. ");
}

void TVisualElement::SetOwnerFormDeep(TVisualElement* form)
{
    if (form)
        SetOwnerDeep(form, form->AsForm(), form->GetElementHost());
    else
        SetOwnerDeep(nullptr, nullptr, nullptr);
}

// Root, form and host are cached in each element, so the whole subtree must change together.
// Otherwise a grandchild would keep calling the old host.
void TVisualElement::SetOwnerDeep(TVisualElement* root, TForm* form, TElementHost* host)
{
    ownerRoot_ = root;
    OwnerForm = form;
    host_ = host;
    for (TVisualElement* child : Children)
        child->SetOwnerDeep(root, form, host);
}

// Strict: an element is not its own descendant, which is why SetParent tests for equality
// separately.
bool TVisualElement::IsDescendantOf(const TVisualElement* element) const
{
    for (const TVisualElement* p = Parent; p; p = p->Parent)
        if (p == element)
            return true;
    return false;
}

// Visits the subtree with the topmost child first and each parent after its children. The first
// callback that answers true ends the walk.
bool TVisualElement::ForEachElement(TElementVisitProc callback, void* data, void* extra)
{
    // The callback may remove children, so the index is checked again before each access. This
    // pattern returns in the other backward walks.
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size() && Children[i]->ForEachElement(callback, data, extra))
            return true;
    return callback(data, this, extra);
}

// Children come before the element, and HideAdvice may shorten the list while it is walked.
void TVisualElement::HideAdvicesInTree(TVisualElement* element)
{
    for (size_t i = element->Children.size(); i-- > 0;)
        if (i < element->Children.size())
            HideAdvicesInTree(element->Children[i]);
    element->HideAdvice();
}

void TVisualElement::DestroyChildren()
{
    while (!Children.empty()) {
        // Taken off the list before it is freed, so the loop shrinks the list even if the child's
        // own detach finds nothing to remove.
        TVisualElement* child = Children.back();
        Children.pop_back();
        Free(child);
    }
}

void TVisualElement::BringChildToFront(TVisualElement* child)
{
    if (!child || child->Parent != this)
        return;
    auto it = std::find(Children.begin(), Children.end(), child);
    // Rotates only the tail, so the others keep their order: bringing B to the front of A, B, C
    // gives A, C, B.
    if (it != Children.end())
        std::rotate(it, it + 1, Children.end());
}

void TVisualElement::SendChildToBack(TVisualElement* child)
{
    if (!child || child->Parent != this)
        return;
    auto it = std::find(Children.begin(), Children.end(), child);
    // The mirror case: sending C to the back of A, B, C gives C, A, B.
    if (it != Children.end())
        std::rotate(Children.begin(), it, it + 1);
}

// Nil in the base; form classes answer themselves, so the root can hand its form to the subtree.
TForm* TVisualElement::AsForm()
{
    return nullptr;
}

TElementHost* TVisualElement::GetElementHost()
{
    return nullptr;
}

// ---------------------------------------------------------------- skin

namespace {

// The library's shared skin of the id; nil when there is no library or the
// library has no skin of that id (it raises for ids it does not know).
TSkin* FindSharedSkin(TSkinId id)
{
    if (!SkinLibrary)
        return nullptr;
    try {
        return SkinLibrary->GetSkin(id);
    } catch (const Exception&) {
        // Turned into nil so that SetSkinId can raise its own error, which names the element's
        // class.
        return nullptr;
    }
}

UnicodeString SkinIdText(TSkinId id)
{
    return SkinLibrary ? SkinLibrary->GetSkinIdText(id) : IntToStr(id);
}

} // namespace

// Clears the pointer before freeing, so nothing reached from the skin's destruction sees a dying
// skin. Shared skins are only let go of, never freed here.
void TVisualElement::FreeOwnSkin()
{
    TSkin* skin = Skin;
    Skin = nullptr;
    if (skin && !skin->Shared())
        Free(skin);
}

// Replaces the skin by a private one for kDefaultSkinId or by the library's shared one for another
// id, then calls SkinChanged.
void TVisualElement::SetSkinId(TSkinId id)
{
    // The id is compared only while a skin is held, so the first call does its work even if SkinId
    // already has that value.
    if (Skin) {
        if (id == SkinId)
            return;
        FreeOwnSkin();
    }
    const TSkinClass skinClass = GetSkinClass();
    if (id == kDefaultSkinId) {
        // Created as not shared, which makes this element its owner; FreeOwnSkin frees it.
        Skin = skinClass.Create(false).release();
    } else {
        TSkin* skin = FindSharedSkin(id);
        if (!skin)
            throw Exception(Utf8ToStr(ClassName()) + u" skin not found " + SkinIdText(id));
        // The element reads the skin as its own skin class, so a skin of an unrelated class must
        // be refused here.
        if (!skin->InheritsFrom(skinClass.Info()))
            throw Exception(u"Skin class is not appropriate, Required=" + Utf8ToStr(skinClass.ClassName()) +
                            u" GivenSkinId=" + SkinIdText(id) + u" GivenClass=" +
                            Utf8ToStr(skin->ClassName()));
        Skin = skin;
    }
    SkinId = id;
    SkinChanged();
}

// Overrides prepare the skin's values first and then call this, as the mark tells them that the
// preparation is done.
void TVisualElement::SkinChanged()
{
    Skin->MarkApplied();
    Invalidate();
}

// ---------------------------------------------------------------- geometry

void TVisualElement::SetBounds(const TRect& rect)
{
    if (rect == Bounds)
        return;
    Bounds = rect;
    if (!host_)
        return;
    // The flag keeps an element from being listed twice in one move, and MoveBy reads it to skip
    // children that are already placed.
    if (host_->InMoveBoundsRel() && !InMovedList) {
        InMovedList = true;
        host_->AddMovedElement(this);
    }
    // Skipped during a realign, which would otherwise start another one from inside itself.
    if (!host_->InRealign() && IsAnchorSource)
        Realign();
    CheckMainThread();
    host_->SetNeedsFullPaint();
    // The pointer may now be over a different element although it did not move.
    host_->SetNeedsHoverUpdate();
}

void TVisualElement::SetWidth(int32_t width)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Left + width, Bounds.Bottom});
}

void TVisualElement::SetHeight(int32_t height)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Top + height});
}

// Moves the element and keeps its width, unlike SetRight, which keeps the left edge and changes
// the width.
void TVisualElement::SetLeft(int32_t x)
{
    SetBounds({x, Bounds.Top, x + GetWidth(), Bounds.Bottom});
}

void TVisualElement::SetTop(int32_t y)
{
    SetBounds({Bounds.Left, y, Bounds.Right, y + GetHeight()});
}

void TVisualElement::SetRight(int32_t x)
{
    SetBounds({Bounds.Left, Bounds.Top, x, Bounds.Bottom});
}

// Stretches or shrinks the height; the top edge stays.
void TVisualElement::SetBottom(int32_t y)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Right, y});
}

void TVisualElement::SetSize(int32_t width, int32_t height)
{
    SetBounds({Bounds.Left, Bounds.Top, Bounds.Left + width, Bounds.Top + height});
}

// Right and bottom are exclusive in Bounds, so the last pixel column and row are one less: a rect
// from 0 to 10 has its outline at 0 and 9.
TRect TVisualElement::GetOutlineRect() const
{
    return {Bounds.Left, Bounds.Top, Bounds.Right - 1, Bounds.Bottom - 1};
}

// Writes Bounds directly, so no move is recorded, nothing is realigned and no repaint is
// requested.
void TVisualElement::MirrorBounds()
{
    if (host_)
        Bounds = MirrorRect(Bounds, host_->GetFormWidth());
}

// The place where the element appears on the form. Bounds stay in left-to-right coordinates, so
// they are flipped for a mirrored element of a right-to-left form.
TRect TVisualElement::GetHitRect()
{
    if (host_ && host_->GetRightToLeft() && IsMirrored())
        return MirrorRect(Bounds, host_->GetFormWidth());
    return Bounds;
}

TRect TVisualElement::GetScreenRect()
{
    const TRect r = GetHitRect();
    if (!host_)
        return r;
    // Both corners are converted separately, so the size follows whatever the host's conversion
    // does. Without a host the form coordinates are answered.
    const TPoint topLeft = host_->ClientToScreen({r.Left, r.Top});
    const TPoint bottomRight = host_->ClientToScreen({r.Right, r.Bottom});
    return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

// Shifts the element and its subtree, because child bounds are in form coordinates and do not
// follow their parent by themselves.
void TVisualElement::MoveBy(int32_t dx, int32_t dy)
{
    if ((dx == 0 && dy == 0) || !host_)
        return;
    // Kept in a local, so the closing call reaches the host that got the opening one even if the
    // move detaches this element.
    TElementHost* host = host_;
    host->BeginMoveBoundsRel();
    try {
        TRect r = Bounds;
        OffsetRect(r, dx, dy);
        SetBounds(r);
        // Children a realign already placed are not moved twice.
        for (size_t i = 0; i < Children.size(); ++i)
            if (!Children[i]->InMovedList)
                Children[i]->MoveBy(dx, dy);
    } catch (...) {
        // Both exits must close the move, or the host would stay in its relative-move state.
        host->EndMoveBoundsRel();
        throw;
    }
    host->EndMoveBoundsRel();
}

// ---------------------------------------------------------------- design units

namespace {

double Unscale(TElementHost* host, double pixels)
{
    return host ? host->UnscaleValue(pixels) : pixels;
}

int32_t ScaleNearest(TElementHost* host, double value)
{
    // Without a host pixels and design units are the same, and only the rounding remains; by
    // default nearbyint rounds halves to the even number, so 2.5 gives 2.
    return host ? host->ScaleValue(0, value) : static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

double TVisualElement::GetLeft96()
{
    return Unscale(host_, Bounds.Left);
}

double TVisualElement::GetTop96()
{
    return Unscale(host_, Bounds.Top);
}

double TVisualElement::GetRight96()
{
    return Unscale(host_, Bounds.Right);
}

double TVisualElement::GetBottom96()
{
    return Unscale(host_, Bounds.Bottom);
}

double TVisualElement::GetWidth96()
{
    return Unscale(host_, GetWidth());
}

double TVisualElement::GetHeight96()
{
    return Unscale(host_, GetHeight());
}

void TVisualElement::SetLeft96(double value)
{
    // Goes through SetLeft, so the pixel width stays exactly as it is and is not rounded anew.
    SetLeft(ScaleNearest(host_, value));
}

void TVisualElement::SetTop96(double value)
{
    SetTop(ScaleNearest(host_, value));
}

void TVisualElement::SetRight96(double value)
{
    SetRight(ScaleNearest(host_, value));
}

void TVisualElement::SetWidth96(double value)
{
    SetWidth(ScaleNearest(host_, value));
}

void TVisualElement::SetHeight96(double value)
{
    SetHeight(ScaleNearest(host_, value));
}

namespace {

TRectD UnscaleRect(TElementHost* host, const TRect& r)
{
    return {Unscale(host, r.Left), Unscale(host, r.Top), Unscale(host, r.Right), Unscale(host, r.Bottom)};
}

} // namespace

TRectD TVisualElement::GetRect96()
{
    return UnscaleRect(host_, Bounds);
}

TRectD TVisualElement::GetBoundsRect96()
{
    return UnscaleRect(host_, GetBoundsRect());
}

TRectD TVisualElement::GetClientRect96()
{
    return UnscaleRect(host_, GetClientRect());
}

void TVisualElement::SetBounds96(const TRectD& rect)
{
    SetBounds(DesignRectToPixels(rect));
}

// Rounds either position and size or all four edges. At a scale of 1.4, left 1 and right 2 give 1
// and 2 in the first case, since 1.4 rounds to 1 for both left and width, but 1 and 3 in the
// second, since 2.8 rounds to 3. The first keeps equal sizes equal, the second keeps touching
// edges touching.
TRect TVisualElement::DesignRectToPixels(const TRectD& rect)
{
    if (ScaleMode == kScalePositionAndSize) {
        const int32_t left = ScaleNearest(host_, rect.Left);
        const int32_t top = ScaleNearest(host_, rect.Top);
        return {left, top, left + ScaleNearest(host_, rect.Right - rect.Left),
                top + ScaleNearest(host_, rect.Bottom - rect.Top)};
    }
    return {ScaleNearest(host_, rect.Left), ScaleNearest(host_, rect.Top), ScaleNearest(host_, rect.Right),
            ScaleNearest(host_, rect.Bottom)};
}

void TVisualElement::CenterVerticallyOn(TVisualElement* other)
{
    // Works in design units and rounds once at the end. With the other at top 10 and height 40, an
    // element of height 20 gets top 20.
    SetTop96(other->GetTop96() + (other->GetHeight96() - GetHeight96()) * 0.5);
}

// Converts the subtree to a new DPI, which the host must already have: the old DPI leads back to
// design units and the host scales from there. At an old DPI of 144, left 30 is 20 design units.
void TVisualElement::ChangeScale(int32_t oldDpi)
{
    const double factor = oldDpi != 0 ? 96.0 / oldDpi : 1.0;
    const TRectD design{Bounds.Left * factor, Bounds.Top * factor, Bounds.Right * factor,
                        Bounds.Bottom * factor};
    // Bypasses SetBounds, so rescaling neither realigns anchored elements nor records moves.
    Bounds = DesignRectToPixels(design);
    if (host_)
        host_->SetNeedsFullPaint();
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size())
            Children[i]->ChangeScale(oldDpi);
}

TRect TVisualElement::GetBoundsRect()
{
    return Bounds;
}

TRect TVisualElement::GetClientRect()
{
    return Bounds;
}

// The union of the visible children's bounds, not including grandchildren; empty when no child is
// visible.
TRect TVisualElement::GetChildrenBoundsRect()
{
    TRect result;
    for (TVisualElement* child : Children) {
        if (!child->Visible)
            continue;
        // The first rect is taken as it is. Merging it with the initial empty rect would pull the
        // origin into the result.
        if (IsRectEmpty(result)) {
            result = child->Bounds;
        } else {
            result = {std::min(result.Left, child->Bounds.Left), std::min(result.Top, child->Bounds.Top),
                      std::max(result.Right, child->Bounds.Right),
                      std::max(result.Bottom, child->Bounds.Bottom)};
        }
    }
    return result;
}

// ---------------------------------------------------------------- state

void TVisualElement::SetVisible(bool value)
{
    if (Visible == value)
        return;
    Visible = value;
    if (host_) {
        // An element that cannot be seen must not go on receiving keys.
        if (!value && host_->GetFocusedElement() == this)
            host_->SetFocusedElement(nullptr);
        host_->NoteMoved();
    }
    CheckMainThread();
    if (host_)
        host_->SetNeedsFullPaint();
    VisibleChanged();
}

void TVisualElement::SetEnabled(bool value)
{
    if (Enabled == value)
        return;
    Enabled = value;
    if (host_) {
        // A disabled element gives up the focus just as a hidden one does.
        if (!value && host_->GetFocusedElement() == this)
            host_->SetFocusedElement(nullptr);
        host_->NoteMoved();
    }
    CheckMainThread();
    if (host_)
        host_->SetNeedsFullPaint();
}

// Virtual, so a class can derive its state; input and hints ask this method, not the field.
bool TVisualElement::GetEnabled()
{
    return Enabled;
}

// Passed down to hidden children too; an override that leaves out this base call cuts off its
// subtree.
void TVisualElement::VisibleChanged()
{
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size())
            Children[i]->VisibleChanged();
}

void TVisualElement::FormStateApplied()
{
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size())
            Children[i]->FormStateApplied();
}

void TVisualElement::FormMoved()
{
    for (size_t i = 0; i < Children.size(); ++i)
        Children[i]->FormMoved();
}

void TVisualElement::FormResized()
{
    for (size_t i = 0; i < Children.size(); ++i)
        Children[i]->FormResized();
}

// Does nothing without a host, so an element has to be attached before it can tick.
void TVisualElement::StartTicking()
{
    if (host_)
        host_->AddTickElement(this);
}

void TVisualElement::StopTicking()
{
    if (host_)
        host_->RemoveTickElement(this);
}

void TVisualElement::SetName(const UnicodeString& name)
{
    Name = name;
}

// True when the element and its ancestors up to the form's root are visible and no clipping parent
// cuts it off completely.
bool TVisualElement::IsShowing()
{
    if (!Visible)
        return false;
    // The chain must end at a root that owns itself; a detached subtree ends elsewhere and is not
    // showing.
    if (!Parent)
        return ownerRoot_ == this;
    if (Parent->ClipChildren) {
        TRect common;
        // Tests this element against its direct parent only; the recursion then tests that parent
        // against its own.
        if (!IntersectRect(common, Bounds, Parent->Bounds))
            return false;
    }
    return Parent->IsShowing();
}

bool TVisualElement::IsFocused()
{
    // Holding the focus is not enough: the form must be active as well.
    return host_ && host_->GetFocusedElement() == this && host_->IsActive();
}

bool TVisualElement::IsMouseOver()
{
    return host_ && host_->GetHoveredElement() == this;
}

bool TVisualElement::IsMirrored()
{
    return Mirrored;
}

// ---------------------------------------------------------------- repaint

void TVisualElement::CheckMainThread()
{
    if (!AnyThread && host_)
        host_->CheckMainThread();
}

void TVisualElement::Invalidate()
{
    CheckMainThread();
    if (host_)
        host_->SetNeedsFullPaint();
}

// Asks for this element alone to be redrawn. The mode is kept until the next Paint, which draws
// the element and clears it; a full paint clears it as well.
void TVisualElement::RequestRepaint(int32_t mode)
{
    CheckMainThread();
    if (host_)
        host_->RequestRepaint(mode);
    RepaintMode = mode;
}

void TVisualElement::Draw() {}
void TVisualElement::BeforeDrawChildren() {}
void TVisualElement::AfterDrawChildren() {}

void TVisualElement::PaintSelfPartial(TImage* buffer)
{
    // Pixels already in the buffer would show through a see-through element, so the parent's own
    // drawing is laid down again first, limited to this element's bounds.
    if (RepaintMode == kRepaintOverParent && Parent) {
        const TRect saved = buffer->SetClipRect(Bounds);
        try {
            Parent->Draw();
        } catch (...) {
            buffer->SetClipToRect(saved);
            throw;
        }
        buffer->SetClipToRect(saved);
    }
    Draw();
    // Cleared only after drawing, so if Draw throws, the request remains for the next paint.
    RepaintMode = kRepaintNone;
}

// Draws the element, then its children from bottom to top. In a full paint everything is drawn; in
// a partial one only elements with a repaint mode draw themselves, while the walk still passes
// through the others to reach their children.
void TVisualElement::Paint()
{
    if (!Visible || !host_)
        return;
    TElementHost* host = host_;
    TImage* buffer = host->GetBuffer();
    if (!buffer)
        return;
    TPaintRestore restore(host, buffer);
    if (ClipChildren && !restore.Clip(Bounds))
        return;
    // An element that opts out of mirroring is drawn left to right inside a right-to-left form,
    // together with its subtree.
    if (host->GetRightToLeft() && !IsMirrored())
        restore.Unmirror();

    // Set when a partial paint redrew this element. Its children are now painted over and must all
    // be drawn, whatever their own mode.
    bool redrewSelf = false;
    if (!host->GetPartialPaint()) {
        RepaintMode = kRepaintNone;
        Draw();
    } else if (RepaintMode != kRepaintNone) {
        PaintSelfPartial(buffer);
        redrewSelf = true;
    }

    if (!Children.empty()) {
        BeforeDrawChildren();
        try {
            // False forces a full paint below a redrawn element; otherwise the flag stays as it
            // was.
            TPartialPaintScope scope(host, redrewSelf ? false : host->GetPartialPaint());
            for (size_t i = 0; i < Children.size(); ++i)
                Children[i]->Paint();
        } catch (...) {
            // Keeps the two hooks paired, so whatever BeforeDrawChildren set up is undone when a
            // child throws.
            AfterDrawChildren();
            throw;
        }
        AfterDrawChildren();
    }
    // The siblings above a redrawn element go over it and over its children.
    if (redrewSelf)
        PaintOverlay(ownerRoot_, this, Bounds);
}

// Paints again what lies above an element, at each level up to the form. If B of the siblings A,
// B, C was redrawn, C is repainted where it overlaps the rect, then the later siblings of their
// parent, and so on.
void PaintOverlay(TVisualElement* form, TVisualElement* element, const TRect& rect)
{
    while (element && element != form) {
        TVisualElement* parent = element->Parent;
        if (!parent)
            return;
        TElementHost* host = element->Host();
        TImage* buffer = host ? host->GetBuffer() : nullptr;
        if (!buffer)
            return;
        const TVisualElementDynArray& siblings = parent->Children;
        auto it = std::find(siblings.begin(), siblings.end(), element);
        // Starts just above the element; if it is not in the list, the loop does not run.
        for (size_t i = it == siblings.end() ? siblings.size()
                                             : static_cast<size_t>(it - siblings.begin()) + 1;
             i < siblings.size(); ++i) {
            TVisualElement* sibling = siblings[i];
            TRect common;
            if (!sibling->Visible || !IntersectRect(common, sibling->Bounds, rect))
                continue;
            const TRect saved = buffer->SetClipRect(rect);
            try {
                // The sibling did not ask for a repaint itself, so a partial paint would skip it;
                // full painting is needed inside the clip.
                TPartialPaintScope scope(host, false);
                sibling->Paint();
            } catch (...) {
                buffer->SetClipToRect(saved);
                throw;
            }
            buffer->SetClipToRect(saved);
        }
        element = parent;
    }
}

// ---------------------------------------------------------------- input

bool TVisualElement::ContainsPoint(const TPoint& point)
{
    return PtInRect(GetHitRect(), point);
}

// A HitTransparent element is passed over, but its children can still be hit.
bool TVisualElement::HitTest(const TPoint& point)
{
    return !HitTransparent && ContainsPoint(point);
}

// Finds the topmost element under the point and delivers the event to it. A hidden element, or a
// disabled one unless the record includes these, takes its whole subtree out of the search.
bool TVisualElement::DispatchMouseEvent(const TDispatchRecord& record)
{
    if (!Visible || (!record.IncludeDisabled && !GetEnabled()))
        return false;
    const bool inside = PtInRect(GetHitRect(), record.Point);
    // Children are asked only inside this element's rect, so parts that stick out of their parent
    // get no mouse events.
    if (inside) {
        for (size_t i = Children.size(); i-- > 0;)
            if (i < Children.size() && Children[i]->DispatchMouseEvent(record))
                return true;
    }
    const bool candidate = record.BoundsOnly ? inside : HitTest(record.Point);
    // The callback's answer decides: false lets the search go on with elements further below.
    if (candidate && record.Deliver)
        return record.Deliver(record.Data, record.Point, this, record.Extra);
    return false;
}

bool TVisualElement::DispatchAt(const TPoint& point, bool includeDisabled, TDeliverProc callback, void* data,
                                void* extra)
{
    TDispatchRecord record;
    record.Point = point;
    record.IncludeDisabled = includeDisabled;
    record.Deliver = callback;
    record.Data = data;
    record.Extra = extra;
    record.BoundsOnly = false;
    return DispatchMouseEvent(record);
}

// False means that the element takes no part in window hit codes. True with kHitCodeNone leaves
// the caller's code untouched, so the caller must set it beforehand.
bool TVisualElement::TryGetHitCode(const TPoint& point, int32_t& code)
{
    if (HitMode == kHitNever || (HitMode == kHitWhileEnabled && !GetEnabled()))
        return false;
    const int32_t answer = GetHitCode(point);
    if (answer != kHitCodeNone)
        code = answer;
    return true;
}

int32_t TVisualElement::GetHitCode(const TPoint&)
{
    return kHitCodeClient;
}

void TVisualElement::MouseMove(const TPoint&, TMouseButton) {}

// Climbs until an ancestor overrides it, so a scrolling container gets the wheel from anything
// inside it.
void TVisualElement::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (Parent)
        Parent->MouseWheel(point, horizontal, delta);
}

void TVisualElement::MouseUp(const TPoint&, TMouseButton) {}
void TVisualElement::MouseDown(const TPoint&, TMouseButton, bool) {}

bool TVisualElement::KeyDown(TKeyCommand command)
{
    // Keys the element does not handle go to the form, such as for its shortcuts; false means that
    // nobody took the key.
    return host_ && host_->FormKeyDown(command);
}

void TVisualElement::KeyChar(char16_t) {}
void TVisualElement::KeyEvent(GdkEventKey*) {}

bool TVisualElement::IsTabStop()
{
    return false;
}

bool TVisualElement::CanFocus()
{
    return false;
}

bool TVisualElement::WantsCtrlTab()
{
    return false;
}

bool TVisualElement::IsDialogControl()
{
    return false;
}

void TVisualElement::Tick() {}
void TVisualElement::FocusChanged() {}

bool TVisualElement::ReleasesFocusOnOutsideClick()
{
    return true;
}

// Gives the focus to the first element that accepts it, depth first. Children come before their
// parent, so a container is focused only when nothing inside it is.
bool TVisualElement::FocusFirst()
{
    if (!Visible || !GetEnabled())
        return false;
    for (size_t i = 0; i < Children.size(); ++i)
        if (Children[i]->FocusFirst())
            return true;
    if (!host_)
        return false;
    if (IsTabStop())
        host_->SetFocusedElement(this);
    // Asks the host instead of assuming success, so a refused focus lets the caller try the next
    // element.
    return host_->GetFocusedElement() == this;
}

void TVisualElement::SetMouseEventElement(TMouseEventKind kind, TVisualElement* element)
{
    // The checked access throws for a kind outside the array. BeforeDestruction searches these
    // entries for the dying element, so they should be cleared once the event is delivered.
    mouseEventElements.at(static_cast<size_t>(kind)) = element;
}

TVisualElement* TVisualElement::GetMouseEventElement(TMouseEventKind kind)
{
    return mouseEventElements.at(static_cast<size_t>(kind));
}

// ---------------------------------------------------------------- hover, cursor, hints

void TVisualElement::HoverChanged()
{
    if (Application && Application->HintedElement == this) {
        if (Application->HintForm) {
            TVisualElement* shown = ElementServices().GetHintFormElement(Application->HintForm);
            if (shown && shown != this)
                Application->HideHint(false);
        }
        if (GetCursor() == crNoChange)
            Application->SetCursorShape(crDefault);
    }
    if (Parent)
        Parent->ChildHoverChanged(this);
}

// Hands the element that changed up the chain unchanged, so an ancestor can tell which descendant
// it was.
void TVisualElement::ChildHoverChanged(TVisualElement* element)
{
    if (Parent)
        Parent->ChildHoverChanged(element);
}

// Looks for a cursor in the element, then its skin, then its ancestors. A cursor set on the
// element wins even if it is HitTransparent, while a skin cursor of such an element gives way to
// the parent's.
TCursor TVisualElement::GetCursor()
{
    if (Cursor != crDefault)
        return Cursor;
    const TCursor cursor = Skin ? ElementServices().GetSkinCursor(Skin) : crDefault;
    if ((cursor == crDefault || HitTransparent) && Parent)
        return Parent->GetCursor();
    return cursor;
}

UnicodeString TVisualElement::GetHint()
{
    // A disabled element shows its own text, for instance why it cannot be used; the normal hint
    // does not stand in when that is empty.
    return GetEnabled() ? Hint : DisabledHint;
}

bool TVisualElement::HasHint()
{
    return !GetHint().empty();
}

void TVisualElement::HideAdvice() {}

TImage* TVisualElement::CreateHintImage(TSkin*)
{
    return nullptr;
}

TForm* TVisualElement::CreateHintForm(TForm*)
{
    return nullptr;
}

// ---------------------------------------------------------------- layout hooks

void TVisualElement::Realign() {}

bool TVisualElement::ApplyAnchors()
{
    return false;
}

// ---------------------------------------------------------------- automation

TIntf<IElementAutomation> TVisualElement::GetAutomation()
{
    // Each call makes a new automation object for this element, so callers must not compare the
    // answers to tell elements apart.
    TIntf<TVisualElementAutomation> automation = NewIntf<TVisualElementAutomation>(this);
    return TIntf<IElementAutomation>(static_cast<IElementAutomation*>(automation.Get()));
}
