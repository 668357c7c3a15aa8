// The folder tree: the folders of the file system as an indented, expandable
// tree inside a list box. TTreeItem is one known folder (a parent owns its
// children); TRootItem is the tree's root, "/" in every host. The folders are
// listed lazily: an item lists its children when it is expanded or searched,
// and probes each child with a stop-at-first-entry walk so that the child's
// expand box is right without a full listing. The list box's rows are
// exactly the visible items (row text the caption, row object the item).
//
// Items that a navigation creates because no listed folder had that name
// (a folder that does not exist, or one that cannot be read) are marked
// AddedByNavigation: refreshes keep them and they draw in their own colour.
//
// Folders are told apart by exact code-unit equality of their names; the
// case-insensitive locale collation only orders them.
//
// The in-place edit (TFolderTreeViewEdit) renames or creates a folder under
// EditParentPath; it is created hidden and committed or cancelled by
// EndEdit. Its hosts listen to OnEditEnded.
//
// Main thread only; all listing is synchronous. Geometry is in pixels at the
// owner form's DPI.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "ui/widgets/controls/ListBox.h"
#include "ui/widgets/text/Edit.h"

#include <cstdint>
#include <memory>
#include <vector>

class TFolderTreeView;
class TFolderTreeViewSkin;
class TMenuItem;
class TPopupMenu;
class TRootItem;

// TRootItem flag: NavigateTo expands the folder it arrives at.
constexpr uint32_t kTreeExpandNavigated = 2;

class TTreeItem : public TObject
{
    QS_CLASS(TTreeItem, TObject)

    // An item without a path takes caption and name as given. With a path
    // the item is that folder: ParentPath is the path up to its last "/"
    // (the parent of "/home" is "/"), Name the rest and Caption the Name,
    // decorated as "Display (Name)" when useDisplayNames is set and the
    // desktop's display name of the folder differs from the name.
    TTreeItem(TTreeItem* parent, const UnicodeString& path, bool useDisplayNames,
              const UnicodeString& caption, const UnicodeString& name, bool childrenFound,
              bool childrenKnown);
    TTreeItem(const TTreeItem&) = delete;
    TTreeItem& operator=(const TTreeItem&) = delete;
    // Tells the root (ItemRemoved), then frees the children, last first.
    void BeforeDestruction() override;

    // Makes an item (see the constructor) and appends it to the parent's
    // children, which own it; the parent then has children found and known.
    static TTreeItem* CreateChild(TTreeItem* parent, const UnicodeString& path, bool useDisplayNames,
                                  const UnicodeString& caption = {}, const UnicodeString& name = {},
                                  bool childrenFound = false, bool childrenKnown = false);

    // ---- Fields ----
    // Nil until the children are first needed; owned.
    std::unique_ptr<std::vector<TOwned<TTreeItem>>> Children;
    // The parent folder's path ending with "/"; empty for the root.
    UnicodeString ParentPath;
    // Nil for the root.
    TTreeItem* Parent = nullptr;
    // The children are shown as rows.
    bool Expanded = false;
    bool AddedByNavigation = false;
    // Depth (root 0), computed on first use; 0 means not yet computed.
    int32_t Level = 0;
    bool UseDisplayNames = false;
    UnicodeString Caption;
    // The last path component.
    UnicodeString Name;
    // The last listing or probe found subfolders ...
    bool ChildrenFound = false;
    // ... and ChildrenFound is valid.
    bool ChildrenKnown = false;
    // The tree's root item; the root points to itself.
    TRootItem* Root = nullptr;
    // Refresh mark: not seen in the latest listing.
    bool Stale = false;

    // ---- Operations ----
    // ParentPath + Name; "/" when that is empty.
    UnicodeString GetPath() const;
    int32_t GetLevel();
    int32_t GetChildCount() const;
    TTreeItem* GetChild(int32_t index) const;
    // ChildrenFound when ChildrenKnown, else False.
    bool HasChildren() const;
    // The child of exactly that name (the item itself for "" or "/" on the
    // item of "/"); lists the children first when they never were. Nil when
    // there is none.
    TTreeItem* FindChild(const UnicodeString& name);
    // Lists the folder again: children no longer there are freed (unless
    // added by navigation), new ones are made, then they are sorted.
    void RefreshChildren();
    // Adds a child for every folder inside this one that has none yet, and
    // clears the Stale mark of those that have one.
    void ListChildren();
    // Unless ChildrenKnown: whether the folder has any subfolder.
    void ProbeChildren();
    // Case-insensitive locale order of the captions (of the names for
    // drive-like names such as "C:").
    void SortChildren();
    // Refreshes the children, probes each, and shows them.
    void Expand();
    void Collapse();
    void Toggle();
    // Sets both Name and Caption.
    void Rename(const UnicodeString& text);

private:
    // The children list, made when missing.
    std::vector<TOwned<TTreeItem>>& ChildList();
};

class TRootItem : public TTreeItem
{
    QS_CLASS(TRootItem, TTreeItem)

    // Uses display names and has no parent.
    TRootItem(TFolderTreeView* treeView, const UnicodeString& path, uint32_t flags);

    // kTreeExpandNavigated; other bits have no effect.
    uint32_t Flags = 0;
    TFolderTreeView* TreeView = nullptr;

    // The tree's selected row holds the item, which is going: the selection
    // is cleared without scrolling.
    void ItemRemoved(TTreeItem* item);
};

// The in-place edit of a folder name. Enter commits and Escape cancels
// through the tree's EndEdit; its text changes keep it over the selected row.
class TFolderTreeViewEdit : public TEdit
{
    QS_CLASS(TFolderTreeViewEdit, TEdit)

    TFolderTreeViewEdit(TFolderTreeView* tree, TSkinId skinId);

    TFolderTreeView* Tree = nullptr;

    bool KeyDown(TKeyCommand command) override;
};

class TFolderTreeView : public TListBox
{
    QS_CLASS(TFolderTreeView, TListBox)

    explicit TFolderTreeView(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    // Out of line, where the menu's class is complete: this header stands
    // alone for every file that makes a tree.
    ~TFolderTreeView() override;
    // Frees the root and with it every item.
    void BeforeDestruction() override;

    // ---- Fields ----
    TOwned<TRootItem> Root;
    // The in-place edit: a child, created hidden by the first Init.
    TFolderTreeViewEdit* Edit = nullptr;
    // The name typed into the edit and the folder it is made in.
    UnicodeString EditName;
    UnicodeString EditParentPath;
    // The context menu ("DirPopupMenu"), made on first use.
    TOwned<TPopupMenu> PopupMenu;
    // Handed to ValidateInstallFolder when an edit is committed.
    bool CreateMissing = false;
    uint32_t ProbeFlags = 0;
    bool Initialized = false;
    bool Editing = false;
    // After an edit ended by EndEdit (cancelled, committed, or its folder
    // gone): the host focuses the tree and refreshes what shows its path.
    TNotifyEvent OnEditEnded;

    // ---- Operations ----
    // The first call makes the hidden edit and the root for rootPath with
    // flags; every call then navigates to selectPath.
    void Init(const UnicodeString& rootPath, const UnicodeString& selectPath, uint32_t flags);
    // Expands the folders along the path (making items for the parts no
    // listing has), rebuilds the rows, selects the folder reached and
    // centres it. "" and "/" select the root's first child; an empty part
    // ("/a//b") ends the path.
    void NavigateTo(const UnicodeString& path);
    // The rows again from the expanded items; the selected item stays
    // selected when it still has a row.
    void Rebuild();
    // Selects the row of the item, or of its nearest ancestor with a row,
    // without the list box's events; with scroll the row is scrolled into
    // view.
    void SelectItem(TTreeItem* item, bool scroll);
    // Scrolls the selected row to the middle of the rows area.
    void CenterSelection();
    // The selected row's path; empty without a selection.
    UnicodeString GetSelectedPath();
    // The item of the last row whose path is exactly path; nil for none.
    TTreeItem* FindRowItem(const UnicodeString& path);
    // Ends a showing edit: cancelled (commit False) or committed (a checked
    // folder name). False when the typed name is refused: the reason shows
    // in a balloon beside the edit, which stays.
    bool EndEdit(bool commit);
    // Puts the edit over the text part of the selected row.
    void MoveEditToSelection();
    // The item of a row; nil outside the rows.
    TTreeItem* GetItem(int32_t index);
    // The indent of a row's text: RootIndent + LevelIndent · level.
    int32_t GetItemIndent(int32_t index) override;
    TFolderTreeViewSkin* FolderTreeSkin();

    // ---- Overrides ----
    void DrawItem(int32_t index, const TRect& rect) override;
    // Commits a pending edit first; repaints only when that succeeds.
    void ScrollBarChanged(TObject* sender) override;
    TBGRAColor GetItemTextColor(int32_t index) override;
    // A row only where the point is on the row's text.
    bool ItemAtPoint(const TPoint& point, int32_t& index) override;
    void ChangeScale(int32_t oldDpi) override;
    // " " toggles, "+" expands and "-" collapses the selected folder.
    void KeyChar(char16_t character) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    // Ignored while the edit shows.
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    TSkinClass GetSkinClass() override;

private:
    // The edit's OnChange: keeps the edit over the selected row.
    void EditChanged(TObject* sender);
    // "Open in explorer": shows the folder that holds the row's folder.
    void OpenInExplorerClick(TMenuItem* item);
    void PopupFolderMenu(const TPoint& point, int32_t row);
    // Hides the edit and tells the host (steps that end an edit).
    void FinishEdit();
    // Adds the item's visible descendants as rows, depth first.
    void AddRows(TTreeItem* item);
    // The pixel sizes of the skin at the form's DPI.
    int32_t RootIndentPx();
    int32_t LevelIndentPx();

    // EndEdit is running: the scrolling it causes commits nothing again.
    bool endingEdit_ = false;
};
