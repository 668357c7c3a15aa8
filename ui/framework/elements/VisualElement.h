// TVisualElement: the base of everything shown inside a window, the form
// included, which is the root of its own tree. The tree (parent, ordered
// children, owner form), pixel bounds and their 96-dpi views, visibility
// and enabled state, the element's skin, repaint requests and the paint
// pass, hit tests and mouse routing, hover, cursor, focus and automation.
//
// Elements live on the main thread. An element is made with New<T> and
// handed to its parent, which owns it from then on (Children holds the
// owning references; DestroyChildren frees them). A form owns its tree.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Interfaces.h"
#include "base/core/RootObject.h"
#include "ui/framework/app/Cursors.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/gfx/canvas/DesignGeometry.h"

#include <cstdint>
#include <vector>

class TForm;
class THintForm;
class TAnchors;
class TElementHost;
class TVisualElement;
struct IElementAutomation;

// References only; nothing in the array is owned by it.
using TVisualElementDynArray = std::vector<TVisualElement*>;

// A skin id of the skin library (the ids are generated with the widgets);
// 0 (siNull) is the element's own default skin.
enum TSkinId : int32_t;
constexpr TSkinId kDefaultSkinId = static_cast<TSkinId>(0);

enum TMouseButton : int32_t { mbNone, mbLeft, mbRight, mbMiddle };

// The kinds of the mouse-event element table.
enum TMouseEventKind : int32_t { mekMove = 0, mekWheel = 1, mekDown = 2, mekUp = 3 };
constexpr int kMouseEventKindCount = 4;

// Element repaint modes.
constexpr int32_t kRepaintNone = 0;
constexpr int32_t kRepaintElement = 1;
constexpr int32_t kRepaintOverParent = 2; // the parent's own drawing first

// Element scale modes: each edge separately, or position and size apart.
constexpr int32_t kScaleEdges = 0;
constexpr int32_t kScalePositionAndSize = 1;

// Element hit modes.
constexpr int32_t kHitWhileEnabled = 0;
constexpr int32_t kHitNever = 1;
constexpr int32_t kHitAlways = 2;

// Window hit codes.
constexpr int32_t kHitCodeNone = 0;
constexpr int32_t kHitCodeClient = 1;

// Receives a mouse event found for an element; False lets the search go on
// below it.
using TDeliverProc = bool (*)(void* data, const TPoint& point, TVisualElement* element, void* extra);

struct TDispatchRecord
{
    TPoint Point;
    bool IncludeDisabled = false;
    TDeliverProc Deliver = nullptr;
    void* Data = nullptr;
    void* Extra = nullptr;
    // Candidates by their hit rect alone, without HitTest.
    bool BoundsOnly = false;
};

// A tree visit callback; True stops the visit.
using TElementVisitProc = bool (*)(void* data, TVisualElement* element, void* extra);

// A form's raw key event (GDK's key event).
typedef struct _GdkEventKey GdkEventKey;

class TVisualElement : public TObject
{
    QS_CLASS(TVisualElement, TObject)

    // Without a parent the element must be a form. The construction steps
    // run in AfterConstruction (they need the element's class).
    explicit TVisualElement(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    ~TVisualElement() override;
    TVisualElement(const TVisualElement&) = delete;
    TVisualElement& operator=(const TVisualElement&) = delete;

    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Fields.
    UnicodeString Name;
    TForm* OwnerForm = nullptr;
    TRect Bounds;
    bool ClipChildren = false;
    bool IsAnchorSource = false;
    TCursor Cursor = crDefault;
    int32_t ScaleMode = kScaleEdges;
    int64_t Serial = 0;
    TVisualElement* Parent = nullptr;
    bool Visible = true;
    bool Enabled = true;
    bool RealignPending = false;
    bool InMovedList = false;
    TSkin* Skin = nullptr;
    TSkinId SkinId = kDefaultSkinId;
    int32_t ChildCounter = 0;
    TAnchors* Anchors = nullptr;
    UnicodeString Hint;
    UnicodeString DisabledHint;
    int32_t RepaintMode = kRepaintNone;
    bool HitTransparent = false;
    // In paint order; the element owns them.
    TVisualElementDynArray Children;
    bool Mirrored = false;
    bool AnyThread = false;
    int32_t HitMode = kHitWhileEnabled;

    // Virtual operations.
    virtual bool DispatchMouseEvent(const TDispatchRecord& record);
    virtual void SetWidth(int32_t width);
    virtual void SetHeight(int32_t height);
    virtual void SetName(const UnicodeString& name);
    virtual void ChangeScale(int32_t oldDpi);
    virtual void VisibleChanged();
    virtual void FormStateApplied();
    virtual bool GetEnabled();
    virtual void SetEnabled(bool value);
    virtual void FormMoved();
    virtual void FormResized();
    virtual void Draw();
    virtual void FocusChanged();
    virtual void HoverChanged();
    virtual void ChildHoverChanged(TVisualElement* element);
    virtual void SkinChanged();
    virtual void BeforeDrawChildren();
    virtual void AfterDrawChildren();
    virtual bool TryGetHitCode(const TPoint& point, int32_t& code);
    virtual void MouseMove(const TPoint& point, TMouseButton buttons);
    virtual void MouseWheel(const TPoint& point, bool horizontal, int32_t delta);
    virtual void MouseUp(const TPoint& point, TMouseButton button);
    virtual void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick);
    virtual bool KeyDown(TKeyCommand command);
    virtual void KeyChar(char16_t character);
    virtual void KeyEvent(GdkEventKey* event);
    virtual bool IsTabStop();
    virtual bool CanFocus();
    virtual int32_t GetHitCode(const TPoint& point);
    virtual bool WantsCtrlTab();
    virtual void Tick();
    // The element kind's skin class; every concrete element class answers one.
    virtual TSkinClass GetSkinClass() = 0;
    // Reserved for the hint renderer: nil in the base.
    virtual TImage* CreateHintImage(TSkin* hintSkin);
    virtual UnicodeString GetHint();
    virtual TIntf<IElementAutomation> GetAutomation();
    virtual bool ReleasesFocusOnOutsideClick();
    virtual void Paint();
    virtual void DestroyChildren();
    // The realign pass over the subtree: every anchored side is placed again,
    // sources first. Unresolvable anchors raise "ProcessRealigining error".
    virtual void Realign();
    virtual bool HitTest(const TPoint& point);
    virtual bool ContainsPoint(const TPoint& point);
    virtual void SetBounds(const TRect& rect);
    virtual void MoveBy(int32_t dx, int32_t dy);
    virtual void BringChildToFront(TVisualElement* child);
    virtual void SendChildToBack(TVisualElement* child);
    // A hint form (skin siHintForm) owned by the form, named "_" + its name.
    virtual THintForm* CreateHintForm(TForm* ownerForm);
    virtual bool IsFocused();
    virtual bool IsMouseOver();
    virtual bool IsShowing();
    // Places the element by its anchors; False while a source still waits
    // for its own realign (True at once without anchors).
    virtual bool ApplyAnchors();
    virtual TRect GetBoundsRect();
    virtual TRect GetChildrenBoundsRect();
    virtual TRect GetClientRect();
    virtual bool HasHint();
    virtual void HideAdvice();
    virtual TCursor GetCursor();
    virtual bool IsMirrored();
    // Whether the element is a dialog control (the form's focus handling
    // asks); False in the base.
    virtual bool IsDialogControl();
    // The form this element is (nil for any other element); the form answers
    // itself.
    virtual TForm* AsForm();
    // What the element's tree needs from its root; the form answers itself,
    // any other element nil.
    virtual TElementHost* GetElementHost();

    // Tree. An element that leaves its form, detached or moved into another
    // form's tree, is first forgotten by that form with every descendant
    // (ElementRemoved: focus, hover, capture, press target, hint, moved and
    // realign lists); ticking elements tick on in the new form.
    void SetParent(TVisualElement* newParent);
    // Sets the owner form of the element and its descendants; form is the
    // root element of the tree (a form), or nil. Leaving a form as above.
    void SetOwnerFormDeep(TVisualElement* form);
    bool IsDescendantOf(const TVisualElement* element) const;
    bool ForEachElement(TElementVisitProc callback, void* data, void* extra);
    static void HideAdvicesInTree(TVisualElement* element);
    // The root of the tree (the owner form as an element), nil when detached.
    TVisualElement* OwnerRoot() const { return ownerRoot_; }
    TElementHost* Host() const { return host_; }

    // Geometry in pixels.
    int32_t GetWidth() const { return Bounds.Right - Bounds.Left; }
    int32_t GetHeight() const { return Bounds.Bottom - Bounds.Top; }
    TPoint GetSize() const { return {GetWidth(), GetHeight()}; }
    TPoint GetPosition() const { return {Bounds.Left, Bounds.Top}; }
    void SetLeft(int32_t x);
    void SetTop(int32_t y);
    void SetRight(int32_t x);
    void SetBottom(int32_t y);
    void SetSize(int32_t width, int32_t height);
    TRect GetOutlineRect() const;
    void MirrorBounds();
    // The hit rect: Bounds, mirrored in a right-to-left form when the element
    // follows the mirroring.
    TRect GetHitRect();
    TRect GetScreenRect();

    // Geometry in 96-dpi design units.
    double GetLeft96();
    double GetTop96();
    double GetRight96();
    double GetBottom96();
    double GetWidth96();
    double GetHeight96();
    void SetLeft96(double value);
    void SetTop96(double value);
    void SetRight96(double value);
    void SetWidth96(double value);
    void SetHeight96(double value);
    TRectD GetRect96();
    TRectD GetBoundsRect96();
    TRectD GetClientRect96();
    void SetBounds96(const TRectD& rect);
    TRect DesignRectToPixels(const TRectD& rect);
    void CenterVerticallyOn(TVisualElement* other);

    // Anchors (side sets are kAnchor* bits). The element keeps its bounds:
    // the offsets are derived from them.
    void SetAnchor(TVisualElement* source, uint32_t sides, float fraction);
    void AnchorToParent(uint32_t sides, float fraction);
    // Nil as source anchors to the parent.
    void AnchorSides(TVisualElement* source, float left, float top, float right, float bottom);
    // Takes the sources and fractions of the other element's anchored sides.
    void CopyAnchors(TVisualElement* other);
    void UpdateAnchors();

    // State.
    void SetVisible(bool value);
    bool GetVisible() const { return Visible; }
    void StartTicking();
    void StopTicking();

    // Skin.
    void SetSkinId(TSkinId id);

    // Repainting.
    void Invalidate();
    void RequestRepaint(int32_t mode);

    // Input and focus.
    bool DispatchAt(const TPoint& point, bool includeDisabled, TDeliverProc callback, void* data,
                    void* extra);
    bool FocusFirst();
    static void SetMouseEventElement(TMouseEventKind kind, TVisualElement* element);
    static TVisualElement* GetMouseEventElement(TMouseEventKind kind);

protected:
    // The main-thread check of repaint and bounds operations.
    void CheckMainThread();
    // Own drawing of a partial pass for an element that asked to be redrawn.
    void PaintSelfPartial(TImage* buffer);

private:
    // What hiding or disabling does to focus, hover and paint (and showing
    // or enabling to hover and paint).
    void ShowingChanged(bool nowOn);
    void FreeOwnSkin();
    // The owner of the subtree becomes the given one; a form left behind
    // forgets the subtree first.
    void ChangeOwner(TVisualElement* root, TForm* form, TElementHost* host);
    void SetOwnerDeep(TVisualElement* root, TForm* form, TElementHost* host);
    // ElementRemoved on the host for the subtree, descendants first; the
    // ticking elements among them are appended to ticking.
    void ForgetInHost(std::vector<TVisualElement*>& ticking);
    void RemoveFromParent();
    // Logs a detach during a realign pass or a relative move; the parent
    // change goes on.
    void CheckDetach();

    TVisualElement* constructParent_;
    TSkinId constructSkinId_;
    TVisualElement* ownerRoot_ = nullptr;
    TElementHost* host_ = nullptr;
    // Set while the element is destroyed, once its form forgot it.
    bool forgotten_ = false;
};

// Repaints the siblings above the element (and above each of its ancestors
// up to the form) that strictly overlap the rect, clipped to it.
void PaintOverlay(TVisualElement* form, TVisualElement* element, const TRect& rect);
