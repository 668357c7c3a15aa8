/*
 * Keeps the tree of elements consistent while elements are built, moved between parents, hidden,
 * reskinned and destroyed. Parent changes run through SetParent, which refuses cycles and lets
 * ChangeOwner make a form that is left forget the subtree before the cached owner fields are
 * rewritten down through it. Destruction uses the same path: BeforeDestruction tells the form,
 * frees the children, then detaches. Form notifications walk down the children, while cursor
 * lookup, the showing test and hover reports climb the parents. The mouse-event table and the
 * destroy bookkeeping are shared by all elements and have no locking, so they rely on the main
 * thread.
 */
#include "ui/framework/elements/VisualElement.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/elements/ElementServices.h"
#include "ui/framework/popups/HintForm.h"
#include "ui/framework/skins/CustomSkinLibrary.h"

#include <algorithm>
#include <array>

namespace {

// The element each mouse-event kind is being delivered to.
std::array<TVisualElement*, kMouseEventKindCount> mouseEventElements{};

// Destroying an element inside its own mouse event is reported this many
// times per run, so a loop of them cannot flood the log.
constexpr int kMouseEventDestroyReports = 5;
int mouseEventDestroyReported = 0;

// Freeing a subtree frees children from within their parent's destruction.
// Beyond this many nested levels the children are detached instead and
// freed by the outermost DestroyChildren, one after another, so that no
// depth of tree can exhaust the stack.
constexpr int kNestedDestroyLevels = 32;
// How many DestroyChildren loops are running inside one another right now; 0 means the next call
// is the outermost one.
int destroyLevel = 0;
// Elements already cut from their parents but not yet freed; the outermost DestroyChildren empties
// it before it returns.
std::vector<TVisualElement*> detachedForDestruction;

void ClearRealignPending(TVisualElement* element)
{
    element->RealignPending = false;
    for (TVisualElement* child : element->Children)
        ClearRealignPending(child);
}

} // namespace

TVisualElement::TVisualElement(TVisualElement* parent, TSkinId skinId)
    : constructParent_(parent), constructSkinId_(skinId)
{
}

TVisualElement::~TVisualElement() = default;

// Order matters: the owner fields are set, through SetParent or directly for a form, before
// SetSkinId, because SkinChanged asks for a repaint.
void TVisualElement::AfterConstruction()
{
    TObject::AfterConstruction();
    try {
        Visible = true;
        Enabled = true;
        Serial = NextElementSerial();
        if (constructParent_) {
            // Counts the children ever constructed here, of whatever class, and is not lowered
            // when one goes. The third child, of class TFoo, is named "TFoo3" even if the first
            // two are gone.
            ++constructParent_->ChildCounter;
            SetName(Utf8ToStr(ClassName()) + IntToStr(constructParent_->ChildCounter));
            SetParent(constructParent_);
        } else {
            TElementHost* host = GetElementHost();
            if (!host)
                throw Exception(ClassName() + " aParent is nil");
            // A form is its own root. IsShowing, ChangeOwner and BeforeDestruction recognise the
            // root by ownerRoot_ == this.
            SetOwnerDeep(this, AsForm(), host);
            SetName(Utf8ToStr(ClassName()));
            Mirrored = true;
        }
        SetSkinId(constructSkinId_);
    } catch (...) {
        // The half-built element leaves its parent; New frees it.
        try {
            BeforeDestruction();
        } catch (...) {
            // A second failure during the cleanup is only logged, so that the rethrow below still
            // carries the exception that stopped the construction.
            ReportSwallowedException("TVisualElement.AfterConstruction", std::current_exception());
        }
        throw;
    }
}

void TVisualElement::BeforeDestruction()
{
    TObject::BeforeDestruction();
    if (std::find(mouseEventElements.begin(), mouseEventElements.end(), this) != mouseEventElements.end()) {
        if (mouseEventDestroyReported < kMouseEventDestroyReports) {
            ++mouseEventDestroyReported;
            LogErrorWithStack(u"trying to destroy element inside mouse event");
        }
    }
    // The form is told while host_ is still set. A root skips this, since it does not need to be
    // removed from its own host.
    if (host_ && ownerRoot_ != this)
        host_->ElementRemoved(this);
    // Has to come before the detach, which sets host_ to nil and would leave StopTicking with no
    // form to tell.
    StopTicking();
    DestroyChildren();
    // The form has forgotten the element and its children are gone: the
    // detach below has nothing left to tell it.
    forgotten_ = true;
    SetParent(nullptr);
    FreeOwnSkin();
    FreeAndNil(Anchors);
}

// ---------------------------------------------------------------- tree

void TVisualElement::RemoveFromParent()
{
    // Needs a Parent. Not being in the list is normal: DestroyChildren takes a child out before
    // freeing it, and the child's own detach then finds nothing to erase.
    TVisualElementDynArray& siblings = Parent->Children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end())
        siblings.erase(it);
}

void TVisualElement::SetParent(TVisualElement* newParent)
{
    if (newParent == Parent)
        return;
    // Either case would close a loop in the Parent chain, and every walk up or down the tree would
    // then run forever. IsDescendantOf does not count the element itself, hence the separate test.
    if (newParent && (newParent == this || newParent->IsDescendantOf(this)))
        throw Exception(ClassName() + " cannot be placed inside its own subtree");
    if (Parent)
        CheckDetach();
    if (!newParent) {
        if (Parent) {
            // Leaving the tree during a realign pass: the pass can no longer
            // place the subtree, and a flag left set would fail the next pass
            // that collects it.
            if (host_ && host_->InRealign())
                ClearRealignPending(this);
            // The subtree leaves the form with it, so nothing in it can reach a
            // form that may be gone by the time it is attached again, and the
            // form keeps nothing of it.
            ChangeOwner(nullptr, nullptr, nullptr);
            RemoveFromParent();
        }
        Mirrored = true;
    } else {
        // Done while the element still hangs in its old place, so the old form forgets it before
        // the tree changes. Within one form the host stays the same and only the owner fields are
        // rewritten.
        ChangeOwner(newParent->ownerRoot_, newParent->OwnerForm, newParent->host_);
        if (Parent)
            RemoveFromParent();
        newParent->Children.push_back(this);
        // Taken over once at attachment; a later change of the parent's flag does not reach the
        // child from here. Detaching sets it back to true.
        Mirrored = newParent->IsMirrored();
    }
    Parent = newParent;
}

// Runs for a move to another parent as well as for a detach, and reports both conditions if both
// hold.
void TVisualElement::CheckDetach()
{
    if (!host_)
        return;
    const UnicodeString who = Utf8ToStr(ClassName()) + u"." + Name;
    const auto report = [&who](const char16_t* text) {
        // Thrown and caught on the spot only to give LogException an exception object; nothing
        // leaves this method.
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
        ChangeOwner(form, form->AsForm(), form->GetElementHost());
    else
        ChangeOwner(nullptr, nullptr, nullptr);
}

// Forgetting comes first, because SetOwnerDeep overwrites the host_ that ForgetInHost needs. With
// a nil host the collected ticking elements are dropped: an element that is detached and attached
// again later does not tick until StartTicking is called.
void TVisualElement::ChangeOwner(TVisualElement* root, TForm* form, TElementHost* host)
{
    std::vector<TVisualElement*> ticking;
    // Nothing is forgotten when the host stays the same, when the element is the form itself, or
    // when destruction has already told the form.
    if (host_ && host_ != host && ownerRoot_ != this && !forgotten_)
        ForgetInHost(ticking);
    SetOwnerDeep(root, form, host);
    if (host)
        for (TVisualElement* element : ticking)
            host->AddTickElement(element);
}

void TVisualElement::ForgetInHost(std::vector<TVisualElement*>& ticking)
{
    // Counts down and checks the size again, because a call may remove siblings. With 5 children,
    // if the call for index 4 leaves only 2, indexes 3 and 2 are skipped and the walk goes on at
    // 1. The other downward walks here use the same form.
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size())
            Children[i]->ForgetInHost(ticking);
    if (!host_)
        return;
    // Asked before ElementRemoved, while the form still knows the element.
    if (host_->IsTickElement(this))
        ticking.push_back(this);
    host_->ElementRemoved(this);
}

// Plain writes with no notice to any form. The whole subtree must share the same three values, so
// that a descendant reaches its form without climbing the tree.
void TVisualElement::SetOwnerDeep(TVisualElement* root, TForm* form, TElementHost* host)
{
    ownerRoot_ = root;
    OwnerForm = form;
    host_ = host;
    for (TVisualElement* child : Children)
        child->SetOwnerDeep(root, form, host);
}

bool TVisualElement::IsDescendantOf(const TVisualElement* element) const
{
    for (const TVisualElement* p = Parent; p; p = p->Parent)
        if (p == element)
            return true;
    return false;
}

// Visits descendants before the element itself, the last child's subtree first. The first callback
// that answers True ends the whole walk, and that True is passed up through each level.
bool TVisualElement::ForEachElement(TElementVisitProc callback, void* data, void* extra)
{
    for (size_t i = Children.size(); i-- > 0;)
        if (i < Children.size() && Children[i]->ForEachElement(callback, data, extra))
            return true;
    return callback(data, this, extra);
}

void TVisualElement::HideAdvicesInTree(TVisualElement* element)
{
    for (size_t i = element->Children.size(); i-- > 0;)
        if (i < element->Children.size())
            HideAdvicesInTree(element->Children[i]);
    element->HideAdvice();
}

// Frees the children last first. In a chain of 100 nested elements freed from the top, the element
// 32 levels down no longer recurses but puts its child on the shared list; the outermost call then
// frees that child, which may again nest and add to the list.
void TVisualElement::DestroyChildren()
{
    if (destroyLevel >= kNestedDestroyLevels) {
        // The outermost call frees them, last first as here, after this
        // element is gone: they forget it now.
        for (TVisualElement* child : Children) {
            child->Parent = nullptr;
            detachedForDestruction.push_back(child);
        }
        Children.clear();
        return;
    }
    // Read before TLevel raises the count. The count stays at 1 or more while the list is drained,
    // so calls made from there never take themselves for the outermost.
    const bool outermost = destroyLevel == 0;
    struct TLevel
    {
        TLevel() { ++destroyLevel; }
        ~TLevel() { --destroyLevel; }
        TLevel(const TLevel&) = delete;
        TLevel& operator=(const TLevel&) = delete;
    } level;
    while (!Children.empty()) {
        TVisualElement* child = Children.back();
        // Taken out before it is freed, so the list never holds a freed child, and the loop looks
        // at the list afresh each time.
        Children.pop_back();
        Free(child);
    }
    while (outermost && !detachedForDestruction.empty()) {
        TVisualElement* child = detachedForDestruction.back();
        detachedForDestruction.pop_back();
        Free(child);
    }
}

// Children are in paint order, so the last one is painted on top. Moving B in [A, B, C, D] gives
// [A, C, D, B]; the others keep their order. No repaint is requested here.
void TVisualElement::BringChildToFront(TVisualElement* child)
{
    if (!child || child->Parent != this)
        return;
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it != Children.end())
        std::rotate(it, it + 1, Children.end());
}

// The reverse of BringChildToFront: moving C in [A, B, C, D] gives [C, A, B, D].
void TVisualElement::SendChildToBack(TVisualElement* child)
{
    if (!child || child->Parent != this)
        return;
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it != Children.end())
        std::rotate(Children.begin(), it, it + 1);
}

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
        return nullptr;
    }
}

UnicodeString SkinIdText(TSkinId id)
{
    return SkinLibrary ? SkinLibrary->GetSkinIdText(id) : IntToStr(id);
}

} // namespace

// Only a skin that is not shared is freed; shared ones belong to the library and may serve other
// elements. The field is cleared first, so it never points to a freed skin.
void TVisualElement::FreeOwnSkin()
{
    TSkin* skin = Skin;
    Skin = nullptr;
    if (skin && !skin->Shared())
        Free(skin);
}

void TVisualElement::SetSkinId(TSkinId id)
{
    // The same id is skipped only if a skin is present. The first call has to go through even
    // though SkinId already equals the default id.
    if (Skin) {
        if (id == SkinId)
            return;
        FreeOwnSkin();
    }
    const TSkinClass skinClass = GetSkinClass();
    if (id == kDefaultSkinId) {
        Skin = skinClass.Create(false).release();
    } else {
        TSkin* skin = FindSharedSkin(id);
        if (!skin)
            throw Exception(Utf8ToStr(ClassName()) + u" skin not found " + SkinIdText(id));
        // The element's code relies on its own skin class, so a library skin of another kind is
        // refused. When this or the lookup raises, the old skin is already released: Skin stays
        // nil and SkinId keeps its former value.
        if (!skin->InheritsFrom(skinClass.Info()))
            throw Exception(u"Skin class is not appropriate, Required=" + Utf8ToStr(skinClass.ClassName()) +
                            u" GivenSkinId=" + SkinIdText(id) + u" GivenClass=" +
                            Utf8ToStr(skin->ClassName()));
        Skin = skin;
    }
    SkinId = id;
    SkinChanged();
}

// Needs Skin to be set; SetSkinId calls it only after assigning one.
void TVisualElement::SkinChanged()
{
    Skin->MarkApplied();
    Invalidate();
}
// ---------------------------------------------------------------- state

void TVisualElement::SetVisible(bool value)
{
    if (Visible == value)
        return;
    Visible = value;
    // The focus is dropped before the subtree hears of the change through VisibleChanged.
    ShowingChanged(value);
    VisibleChanged();
}

void TVisualElement::SetEnabled(bool value)
{
    if (Enabled == value)
        return;
    Enabled = value;
    ShowingChanged(value);
}

void TVisualElement::ShowingChanged(bool nowOn)
{
    // Hiding or disabling the focused element takes the focus away; the
    // hover is found again and the form repaints.
    if (host_) {
        if (!nowOn && host_->GetFocusedElement() == this)
            host_->SetFocusedElement(nullptr);
        host_->NoteMoved();
    }
    CheckMainThread();
    if (host_)
        host_->SetNeedsFullPaint();
}

bool TVisualElement::GetEnabled()
{
    return Enabled;
}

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

// Walks forwards and reads the size at each step, so children appended during the walk are told
// too.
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

bool TVisualElement::IsShowing()
{
    if (!Visible)
        return false;
    // The top of the chain shows only if it is a form; a detached subtree is never showing,
    // whatever its Visible flags say.
    if (!Parent)
        return ownerRoot_ == this;
    // Each step compares the element with its direct parent only, and only when that parent clips.
    // Bounds of 120..150 in a clipping parent of 0..100 have no common area, so the element does
    // not show.
    if (Parent->ClipChildren) {
        TRect common;
        if (!IntersectRect(common, Bounds, Parent->Bounds))
            return false;
    }
    return Parent->IsShowing();
}

bool TVisualElement::IsFocused()
{
    // The focused element of an inactive form does not count as focused.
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
// ---------------------------------------------------------------- hover, cursor, hints

void TVisualElement::HoverChanged()
{
    // Only the element the application currently has for hints acts here. A hint still shown for
    // another element is hidden, and a crNoChange cursor is set back to the default shape.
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

// Passes the report up to the root; element stays the one whose hover changed. An override that
// does not call the base ends the climb there.
void TVisualElement::ChildHoverChanged(TVisualElement* element)
{
    if (Parent)
        Parent->ChildHoverChanged(element);
}

TCursor TVisualElement::GetCursor()
{
    // An explicit cursor wins, even on a HitTransparent element. Next comes the skin's cursor, and
    // the parent is asked if that is the default or the element is HitTransparent.
    if (Cursor != crDefault)
        return Cursor;
    const TCursor cursor = Skin ? ElementServices().GetSkinCursor(Skin) : crDefault;
    if ((cursor == crDefault || HitTransparent) && Parent)
        return Parent->GetCursor();
    return cursor;
}

UnicodeString TVisualElement::GetHint()
{
    // Uses the virtual GetEnabled, not the field, so a class that derives its state otherwise gets
    // the matching text. A disabled element with an empty DisabledHint has no hint.
    return GetEnabled() ? Hint : DisabledHint;
}

bool TVisualElement::HasHint()
{
    return !GetHint().empty();
}

void TVisualElement::HideAdvice() {}

THintForm* TVisualElement::CreateHintForm(TForm* ownerForm)
{
    // Held by TOwned until the name is set, so an exception in SetName does not leak the form.
    // With a nil ownerForm the name is just "_".
    TOwned<THintForm> form = New<THintForm>(siHintForm, ownerForm);
    form->SetName(u"_" + (ownerForm ? ownerForm->Name : UnicodeString()));
    return form.release();
}

// ---------------------------------------------------------------- layout hooks

// ---------------------------------------------------------------- automation

TIntf<IElementAutomation> TVisualElement::GetAutomation()
{
    TIntf<TVisualElementAutomation> automation = NewIntf<TVisualElementAutomation>(this);
    return TIntf<IElementAutomation>(static_cast<IElementAutomation*>(automation.Get()));
}

void TVisualElement::SetMouseEventElement(TMouseEventKind kind, TVisualElement* element)
{
    // at() raises std::out_of_range for a kind outside 0..3; a negative one becomes a huge index
    // and is caught as well.
    mouseEventElements.at(static_cast<size_t>(kind)) = element;
}

TVisualElement* TVisualElement::GetMouseEventElement(TMouseEventKind kind)
{
    return mouseEventElements.at(static_cast<size_t>(kind));
}
