// Folder tree items: paths, listing, probing, sorting and search.
#include "ui/widgets/filechooser/FolderTree.h"

#include "base/containers/StringLists.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/FileDisplayName.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The text a child is sorted by: the name for a drive-like name ("C:"),
// else the caption.
const UnicodeString& SortKey(const TTreeItem* item)
{
    const UnicodeString& name = item->Name;
    // The length is tested first, so name[1] is never read from a shorter name.
    if (name.size() == 2 && name[1] == u':')
        return name;
    return item->Caption;
}

} // namespace

// ---------------------------------------------------------------- TTreeItem

TTreeItem::TTreeItem(TTreeItem* parent, const UnicodeString& path, bool useDisplayNames,
                     const UnicodeString& caption, const UnicodeString& name, bool childrenFound,
                     bool childrenKnown)
    : Parent(parent), UseDisplayNames(useDisplayNames), Caption(caption), Name(name),
      ChildrenFound(childrenFound), ChildrenKnown(childrenKnown)
{
    // A root item has no parent and leaves this constructor with Root nil; TRootItem sets it
    // afterwards.
    if (parent)
        Root = parent->Root;
    if (path.empty())
        return;
    // "/home/user/" loses its last slash and splits into ParentPath "/home/" and Name "user". "/"
    // becomes empty, so both parts are empty and GetPath turns that back into "/".
    UnicodeString q = path;
    if (q.back() == u'/')
        q.pop_back();
    const size_t slash = q.rfind(u'/');
    ParentPath = slash == UnicodeString::npos ? UnicodeString() : q.substr(0, slash + 1);
    Name = q.substr(ParentPath.size());
    Caption = Name;
    if (!useDisplayNames)
        return;
    // GetPath joins ParentPath and Name, so both must be set before this call.
    const UnicodeString display = GetFileDisplayName(GetPath());
    if (!display.empty() && display != Caption)
        Caption = display + u" (" + Name + u")";
}

TTreeItem* TTreeItem::CreateChild(TTreeItem* parent, const UnicodeString& path, bool useDisplayNames,
                                  const UnicodeString& caption, const UnicodeString& name, bool childrenFound,
                                  bool childrenKnown)
{
    TOwned<TTreeItem> item =
        New<TTreeItem>(parent, path, useDisplayNames, caption, name, childrenFound, childrenKnown);
    // The plain pointer is taken before the move, which leaves item empty.
    TTreeItem* result = item.get();
    parent->ChildList().push_back(std::move(item));
    parent->ChildrenFound = true;
    parent->ChildrenKnown = true;
    return result;
}

void TTreeItem::BeforeDestruction()
{
    // The root does not report itself. For other items this comes first, while the row's pointer
    // can still be compared with the item.
    if (Root && Root != this)
        Root->ItemRemoved(this);
    if (Children)
        while (!Children->empty())
            Children->pop_back();
    Children.reset();
    TObject::BeforeDestruction();
}

std::vector<TOwned<TTreeItem>>& TTreeItem::ChildList()
{
    if (!Children)
        Children = std::make_unique<std::vector<TOwned<TTreeItem>>>();
    return *Children;
}

UnicodeString TTreeItem::GetPath() const
{
    UnicodeString path = ParentPath.empty() ? Name : ParentPath + Name;
    if (path.empty())
        path = u"/";
    return path;
}

int32_t TTreeItem::GetLevel()
{
    // 0 also means "not computed", which is harmless for the root because it has no Parent. Other
    // items take their parent's level plus one and keep it: "/home/user" in the tree of "/" gets
    // 2.
    if (Level == 0 && Parent)
        Level = Parent->GetLevel() + 1;
    return Level;
}

int32_t TTreeItem::GetChildCount() const
{
    return Children ? static_cast<int32_t>(Children->size()) : 0;
}

TTreeItem* TTreeItem::GetChild(int32_t index) const
{
    if (!Children || index < 0 || index >= GetChildCount())
        return nullptr;
    return (*Children)[static_cast<size_t>(index)].get();
}

bool TTreeItem::HasChildren() const
{
    return ChildrenKnown && ChildrenFound;
}

TTreeItem* TTreeItem::FindChild(const UnicodeString& name)
{
    // Only a list that was never made triggers a listing; an empty one counts as listed.
    // ProbeChildren makes no list, so a folder that was merely probed is still listed here.
    if (!Children)
        RefreshChildren();
    if ((name.empty() || name == u"/") && GetPath() == u"/")
        return this;
    // Exact names: the collation ranks some different names alike, and the
    // tree would then take one folder for another.
    for (int32_t i = GetChildCount() - 1; i >= 0; --i)
        if (GetChild(i)->Name == name)
            return GetChild(i);
    return nullptr;
}

// Only adds and unmarks; removing what is gone is left to RefreshChildren. New items start with
// Stale False and so survive its sweep.
void TTreeItem::ListChildren()
{
    const UnicodeString path = GetPath();
    TOwned<TUnicodeStringList> entries = New<TUnicodeStringList>();
    EnumFolderEntries(path, entries.get(), efFolders | efBareNames);
    // The known children by exact name, so that a large folder is matched
    // in one pass.
    std::unordered_map<UnicodeString, TTreeItem*> known;
    // The map holds the items' own addresses, which stay valid when CreateChild makes the vector
    // of owners grow.
    for (const TOwned<TTreeItem>& child : ChildList())
        known.emplace(child->Name, child.get());
    const UnicodeString prefix = IncludeTrailingPathDelimiter(path);
    for (int32_t i = 0; i < entries->Count(); ++i) {
        const UnicodeString& name = entries->Get(i);
        if (const auto found = known.find(name); found != known.end())
            found->second->Stale = false;
        else
            known.emplace(name, CreateChild(this, prefix + name, UseDisplayNames));
    }
}

void TTreeItem::RefreshChildren()
{
    std::vector<TOwned<TTreeItem>>& children = ChildList();
    // Every child is presumed gone until ListChildren finds it again. Those added by navigation
    // are never marked, so they stay even without a folder on disk.
    for (const TOwned<TTreeItem>& child : children)
        child->Stale = !child->AddedByNavigation;
    ListChildren();
    // Runs backwards so that an erase shifts only children already checked. The index is tested
    // before it is decremented, so the unsigned value does not wrap inside the loop.
    for (size_t i = children.size(); i-- > 0;)
        if (children[i]->Stale)
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    SortChildren();
    // Set again after the sweep, since CreateChild can only turn it on and the last child may just
    // have been freed.
    ChildrenFound = !children.empty();
    ChildrenKnown = true;
}

void TTreeItem::ProbeChildren()
{
    // A full listing or an earlier probe is trusted, so expanding a parent again does not walk
    // this folder a second time.
    if (ChildrenKnown)
        return;
    ChildrenFound = CountFolderEntries(GetPath(), efFolders | efFirstOnly) > 0;
    ChildrenKnown = true;
}

void TTreeItem::SortChildren()
{
    if (!Children)
        return;
    // The case-insensitive collation compares upper-cased forms: each key is
    // made once, not at every comparison.
    std::vector<std::pair<std::u32string, size_t>> keys;
    keys.reserve(Children->size());
    // Each key carries the child's old position, which is all the sort needs to move. Equal keys
    // keep their previous order.
    for (size_t i = 0; i < Children->size(); ++i)
        keys.emplace_back(LocaleUpperUCS4(StrToUcs4(SortKey((*Children)[i].get()))), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return LocaleWideCompareRaw(a.first, b.first) < 0; });
    std::vector<TOwned<TTreeItem>> sorted;
    sorted.reserve(keys.size());
    // Only ownership moves: the items keep their addresses, so pointers held by rows or by their
    // children stay good.
    for (const auto& key : keys)
        sorted.push_back(std::move((*Children)[key.second]));
    Children->swap(sorted);
}

// Lists the folder each time, even when the children are known. The children must exist before
// they can be probed for their expand boxes. The rows are not touched here; the tree's Rebuild
// makes them.
void TTreeItem::Expand()
{
    RefreshChildren();
    for (int32_t i = GetChildCount() - 1; i >= 0; --i)
        GetChild(i)->ProbeChildren();
    Expanded = true;
}

void TTreeItem::Collapse()
{
    // The children are kept with their own Expanded marks, so subfolders that were open are open
    // again after the next Expand if they still exist.
    Expanded = false;
}

void TTreeItem::Toggle()
{
    if (Expanded)
        Collapse();
    else
        Expand();
}

void TTreeItem::Rename(const UnicodeString& text)
{
    // Changes this item only: nothing is renamed on disk, the siblings are not sorted again, and
    // children already made keep their stored ParentPath.
    Name = text;
    Caption = text;
}

// ---------------------------------------------------------------- TRootItem

TRootItem::TRootItem(TFolderTreeView* treeView, const UnicodeString& path, uint32_t flags)
    : TTreeItem(nullptr, path, true, {}, {}, false, false), Flags(flags), TreeView(treeView)
{
    Root = this;
}

void TRootItem::ItemRemoved(TTreeItem* item)
{
    // The root may be without a tree, or the tree without its rows; there is then no selection to
    // clear.
    if (!TreeView || !TreeView->Items)
        return;
    const int32_t index = TreeView->ItemIndex;
    // The index is checked before the row is read, and the item is compared by address only. Other
    // rows are left as they are.
    if (index >= 0 && index < TreeView->GetCount() && TreeView->Items->GetObject(index) == item)
        TreeView->SetItemIndex(-1);
}
