// The folder tree view: set-up, navigation, rows, geometry, painting and the
// in-place edit.
#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "texts/I18N.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/filechooser/FolderRoutines.h"
#include "ui/widgets/filechooser/FolderTree.h"

#include <algorithm>

namespace {

// ShowAdviceText side that keeps the balloon's own preference.
constexpr int32_t kAdviceDefaultSide = -1;

// The path split at every "/", without one trailing "/"; "" gives one empty
// part.
std::vector<UnicodeString> SplitPath(const UnicodeString& path)
{
    UnicodeString p = path;
    if (!p.empty() && p.back() == u'/')
        p.pop_back();
    std::vector<UnicodeString> parts;
    size_t start = 0;
    // "/srv/data/" gives "", "srv", "data": the leading slash yields an empty first part, which
    // NavigateTo takes as the root "/".
    for (;;) {
        const size_t slash = p.find(u'/', start);
        if (slash == UnicodeString::npos) {
            parts.push_back(p.substr(start));
            return parts;
        }
        parts.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
}

} // namespace

// ---------------------------------------------------------------- TFolderTreeViewEdit

TFolderTreeViewEdit::TFolderTreeViewEdit(TFolderTreeView* tree, TSkinId skinId)
    : TEdit(tree, skinId), Tree(tree)
{
}

bool TFolderTreeViewEdit::KeyDown(TKeyCommand command)
{
    // The key counts as handled even when EndEdit refuses the name and the edit stays open.
    if (Tree && command == kcEnter) {
        Tree->EndEdit(true);
        return true;
    }
    if (Tree && command == kcEscape) {
        Tree->EndEdit(false);
        return true;
    }
    return TEdit::KeyDown(command);
}

// ---------------------------------------------------------------- TFolderTreeView

TFolderTreeView::TFolderTreeView(TVisualElement* parent, TSkinId skinId) : TListBox(parent, skinId)
{
    // Every row is a folder; none is a separator.
    EmptyItemsAreSeparators = false;
    ItemIndex = -1;
    HoverIndex = -1;
    MarkedIndex = -1;
}

TFolderTreeView::~TFolderTreeView() = default;

void TFolderTreeView::BeforeDestruction()
{
    // The menu's item calls back into this view, so the menu goes before the rows and the tree.
    PopupMenu.reset();
    // The rows point at the items: they go first.
    if (Items)
        Items->Clear();
    ItemIndex = -1;
    Root.reset();
    TListBox::BeforeDestruction();
}

TSkinClass TFolderTreeView::GetSkinClass()
{
    return TSkinClass::Of<TFolderTreeViewSkin>();
}

TFolderTreeViewSkin* TFolderTreeView::FolderTreeSkin()
{
    return dynamic_cast<TFolderTreeViewSkin*>(Skin);
}

// The skin's size scaled for the owner form; 0 while either is lacking.
int32_t TFolderTreeView::RootIndentPx()
{
    TFolderTreeViewSkin* skin = FolderTreeSkin();
    return skin && OwnerForm ? OwnerForm->GetScaledSize(skin->RootIndent) : 0;
}

int32_t TFolderTreeView::LevelIndentPx()
{
    TFolderTreeViewSkin* skin = FolderTreeSkin();
    return skin && OwnerForm ? OwnerForm->GetScaledSize(skin->LevelIndent) : 0;
}

// The first call creates the edit and the root item. Later calls ignore rootPath and flags and
// just navigate to selectPath.
void TFolderTreeView::Init(const UnicodeString& rootPath, const UnicodeString& selectPath, uint32_t flags)
{
    if (!Initialized) {
        // The edit is clipped to the tree.
        ClipChildren = true;
        TFolderTreeViewSkin* skin = FolderTreeSkin();
        Edit = New<TFolderTreeViewEdit>(this, skin ? skin->RenameEditSkinId : kDefaultSkinId).release();
        // Hidden means no edit is running: EndEdit, EditChanged and MouseWheel go by
        // Edit->Visible, not by the pointer alone.
        Edit->SetVisible(false);
        Edit->OnChange = TNotifyEvent(this, &TFolderTreeView::EditChanged);
        Root = New<TRootItem>(this, rootPath, flags);
        Initialized = true;
    }
    NavigateTo(selectPath);
}

// ---------------------------------------------------------------- navigation and rows

void TFolderTreeView::NavigateTo(const UnicodeString& path)
{
    if (!Root)
        return;
    const std::vector<UnicodeString> parts = SplitPath(path);
    TTreeItem* item = Root.get();
    UnicodeString accumulated;
    // One level per part, expanding the parent before its child is looked up: "/srv/data" passes
    // through "/", "/srv" and "/srv/data".
    for (size_t i = 0; i < parts.size(); ++i) {
        item->Expand();
        UnicodeString part = parts[i];
        if (part.empty()) {
            // An empty part further on ends the walk at the folder reached so far: "/srv//data"
            // stops at "/srv".
            if (i != 0)
                break;
            part = u"/";
        }
        if (!accumulated.empty())
            accumulated = IncludeTrailingPathDelimiter(accumulated);
        accumulated += part;
        TTreeItem* child = item->FindChild(part);
        // A folder the parent does not list gets an item all the same, so the walk can go on. The
        // mark gives its row a different text colour and lets EndEdit rename it.
        if (!child) {
            child = TTreeItem::CreateChild(item, accumulated, item->UseDisplayNames);
            child->AddedByNavigation = true;
            item->SortChildren();
        }
        item = child;
    }
    // The loop expands parents but not the last item; that takes the flag.
    if (Root->Flags & kTreeExpandNavigated)
        item->Expand();
    // SelectItem searches the rows, so they must include the new items first.
    Rebuild();
    if (item == Root.get() && item->HasChildren() && item->Expanded)
        item = item->GetChild(0);
    SelectItem(item, true);
    CenterSelection();
}

// Depth first: a row is followed by the rows beneath it if it is expanded. The item passed in gets
// no row itself, so the root stays out of the list. Each row carries its item as object, which
// GetItem reads back.
void TFolderTreeView::AddRows(TTreeItem* item)
{
    for (int32_t i = 0; i < item->GetChildCount(); ++i) {
        TTreeItem* child = item->GetChild(i);
        Items->AddObject(child->Caption, child);
        if (child->Expanded)
            AddRows(child);
    }
}

void TFolderTreeView::Rebuild()
{
    // Indexes change when the rows are refilled, so the selection is remembered as an item and
    // looked up again afterwards.
    TTreeItem* selected = GetItem(ItemIndex);
    Items->Clear();
    if (Root)
        AddRows(Root.get());
    SelectItem(selected, false);
}

// An item without a row, being under a collapsed folder, hands the selection to its nearest
// ancestor that has one: with "/srv" collapsed, "/srv/data" selects "/srv". A null item, or no
// such ancestor, clears the selection to -1.
void TFolderTreeView::SelectItem(TTreeItem* item, bool scroll)
{
    int32_t index = -1;
    for (TTreeItem* i = item; i && index < 0; i = i->Parent)
        index = Items->IndexOfObject(i);
    ItemIndex = index;
    UpdateScrollBar();
    if (scroll)
        ScrollToItem(false);
    Invalidate();
}

void TFolderTreeView::CenterSelection()
{
    const int32_t h = GetItemHeight();
    if (ItemIndex < 0 || h < 1 || !ScrollBar)
        return;
    const int32_t height = RectHeight(GetItemsRect(false));
    // Half the visible rows, rounded up before halving, go above the selection: height 205 with
    // rows of 20 gives 11 rows, half is 5, so row 30 puts row 25 on top at position 500. Row 3
    // would give -2, hence the lower bound of 0.
    const int32_t first = ItemIndex - ((height + h - 1) / h) / 2;
    ScrollBar->SetPosition(std::max(0, first) * h);
}

// Null for an index outside the rows, so ItemIndex -1 can be passed in to ask for the selected
// item.
TTreeItem* TFolderTreeView::GetItem(int32_t index)
{
    if (!Items || index < 0 || index >= GetCount())
        return nullptr;
    return static_cast<TTreeItem*>(Items->GetObject(index));
}

UnicodeString TFolderTreeView::GetSelectedPath()
{
    TTreeItem* item = GetItem(ItemIndex);
    return item ? item->GetPath() : UnicodeString();
}

// Searches the rows, not the whole tree: a folder beneath a collapsed one is not found.
TTreeItem* TFolderTreeView::FindRowItem(const UnicodeString& path)
{
    // Exact paths: folders the collation ranks alike are still different.
    for (int32_t i = GetCount() - 1; i >= 0; --i)
        if (TTreeItem* item = GetItem(i); item && item->GetPath() == path)
            return item;
    return nullptr;
}

// ---------------------------------------------------------------- geometry and painting

int32_t TFolderTreeView::GetItemIndent(int32_t index)
{
    TTreeItem* item = GetItem(index);
    return item ? RootIndentPx() + LevelIndentPx() * item->GetLevel() : 0;
}

bool TFolderTreeView::ItemAtPoint(const TPoint& point, int32_t& index)
{
    if (!TListBox::ItemAtPoint(point, index))
        return false;
    // Left of the text counts as no row, which is why MouseDown works out the expand box by
    // itself. The index is reset because the base class has already found a row.
    if (point.X < GetItemsRect(false).Left + GetItemIndent(index)) {
        index = -1;
        return false;
    }
    return true;
}

TBGRAColor TFolderTreeView::GetItemTextColor(int32_t index)
{
    TFolderTreeViewSkin* skin = FolderTreeSkin();
    if (!skin)
        return 0;
    // The selected colour wins over the one for items added by navigation.
    if (index == ItemIndex)
        return skin->SelectedItemTextColor;
    if (TTreeItem* item = GetItem(index); item && item->AddedByNavigation)
        return skin->NavigatedItemTextColor;
    return skin->ItemTextColor;
}

void TFolderTreeView::DrawItem(int32_t index, const TRect& rect)
{
    TTreeItem* item = GetItem(index);
    TFolderTreeViewSkin* skin = FolderTreeSkin();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    // With any of these lacking, the plain list draws the row without box or indent.
    if (!item || !skin || !OwnerForm || !buffer) {
        TListBox::DrawItem(index, rect);
        return;
    }
    // The box takes the level cell just before the text: root indent 4, level indent 16 and level
    // 2 put the box at 20 and the text at 36, which matches GetItemIndent.
    const int32_t x = rect.Left + RootIndentPx() + (item->GetLevel() - 1) * LevelIndentPx();
    if (item->HasChildren())
        if (TImage* box =
                OwnerForm->GetScaledImage(item->Expanded ? skin->ExpandedImage : skin->CollapsedImage))
            buffer->DrawImageOp(TPoint{x, rect.Top + (RectHeight(rect) - box->Height()) / 2}, box,
                                &BlendPixel);
    TRect text = rect;
    text.Left = x + LevelIndentPx();
    TListBox::DrawItem(index, text);
}

void TFolderTreeView::ChangeScale(int32_t oldDpi)
{
    TListBox::ChangeScale(oldDpi);
    // The edit's bounds are in pixels, so a running edit must be placed anew after scaling.
    if (Edit && Edit->Visible)
        MoveEditToSelection();
}

// ---------------------------------------------------------------- the in-place edit

void TFolderTreeView::MoveEditToSelection()
{
    TTreeItem* item = GetItem(ItemIndex);
    TListboxSkin* skin = ListboxSkin();
    const int32_t h = GetItemHeight();
    if (!Edit || !item || !skin || !OwnerForm || h < 1)
        return;
    const TRect r = GetItemsRect(false);
    // Row 7 with rows of 20, scrolled by 60, lies 80 below the top of the items area.
    const int32_t top = r.Top + h * ItemIndex - (ScrollBar ? ScrollBar->Position : 0);
    const int32_t left = r.Left + OwnerForm->GetScaledSize(skin->TextLeftMargin) + RootIndentPx() +
                         item->GetLevel() * LevelIndentPx();
    // On deep levels the left side is capped at the right one, so the width never turns negative.
    Edit->SetBounds(TRect{std::min(left, r.Right), top, r.Right, top + h});
}

void TFolderTreeView::EditChanged(TObject*)
{
    if (!Edit || !Edit->Visible)
        return;
    const TRect r = GetItemsRect(false);
    const TRect& e = Edit->Bounds;
    const bool fullyShowing =
        e.Left >= r.Left && e.Top >= r.Top && e.Right <= r.Right && e.Bottom <= r.Bottom;
    if (fullyShowing)
        return;
    // Scroll first, then move: the edit's new place is computed from the scroll position.
    CenterSelection();
    MoveEditToSelection();
}

void TFolderTreeView::FinishEdit()
{
    if (Edit) {
        Edit->HideAdvice();
        Edit->SetVisible(false);
    }
    Editing = false;
    // Runs last, when the edit is hidden and Editing is cleared. During EndEdit the flag
    // endingEdit_ is still set, so a handler calling EndEdit again gets True at once.
    if (OnEditEnded)
        OnEditEnded(this);
}

// True means no edit stands in the way any more; False means the name was refused and the edit
// stays open. MouseDown and ScrollBarChanged go on only after True.
bool TFolderTreeView::EndEdit(bool commit)
{
    // Scrolling or events set off while the edit is ending can lead back here; they may carry on.
    if (endingEdit_)
        return true;
    if (!Edit || !Edit->Visible) {
        Editing = false;
        return true;
    }
    endingEdit_ = true;
    // Clears the flag on every way out, exceptions included; left set, it would make later calls
    // return True without ending anything.
    struct TEndGuard
    {
        bool& Flag;
        ~TEndGuard() { Flag = false; }
    } guard{endingEdit_};

    TTreeItem* found = FindRowItem(EditParentPath);
    // Without a row for the parent folder there is nowhere to put the name, so the edit is
    // dropped, even on commit.
    if (!found) {
        EditName.clear();
        SetItemIndex(-1);
        Rebuild();
        FinishEdit();
        return true;
    }
    if (!commit) {
        // Cancelling falls back to the parent folder, expanded and selected, with no name kept.
        EditName.clear();
        found->Expand();
        SelectItem(found, true);
        Rebuild();
        FinishEdit();
        return true;
    }
    const UnicodeString text = Edit->GetText();
    UnicodeString path = IncludeTrailingPathDelimiter(EditParentPath) + text;
    UnicodeString message;
    bool valid = false;
    // A name with forbidden characters never reaches the folder check, and valid stays False.
    if (!IsValidFolderName(text))
        message = GetI18NString(iForbiddenFolderChars);
    else
        valid = ValidateInstallFolder(path, message, CreateMissing, ProbeFlags);
    if (!valid) {
        // The edit goes back over its row and the old balloon is taken down before the new message
        // appears. Focus returns to the edit if it is showing.
        MoveEditToSelection();
        Edit->HideAdvice();
        if (Edit->IsShowing()) {
            Edit->ShowAdviceText(message, kAdviceDefaultSide);
            if (OwnerForm)
                OwnerForm->SetFocusedElement(Edit);
        }
        return false;
    }
    const UnicodeString trimmed = ExcludeTrailingPathDelimiter(path);
    // "/srv/data/new" gives "new". Without a slash, npos + 1 wraps to 0 and the whole text is
    // kept.
    EditName = trimmed.substr(trimmed.rfind(u'/') + 1);
    // Of the selected items, just one added by navigation takes the new name; the others keep
    // theirs.
    if (TTreeItem* selected = GetItem(ItemIndex); selected && selected->AddedByNavigation)
        selected->Rename(EditName);
    found->Expand();
    Rebuild();
    // The lookup follows Expand, and the selection follows Rebuild, so that the child has a row by
    // then. If no child has the name, the parent is selected.
    TTreeItem* child = found->FindChild(EditName);
    SelectItem(child ? child : found, true);
    FinishEdit();
    return true;
}
