// The files pane of the file chooser: a grid that shows the entries of one
// folder (folders first) as a list or as medium or large icons, image files
// as thumbnails. Thumbnails are decoded by one background thread per view
// (TImageLoadingThread) and handed back under the view's Lock; the view
// keeps its own selection marks, one or several items.
//
// The view mode comes from the nearest ancestor that implements
// TFilesViewHost (the file chooser); without one the view shows medium
// icons. Main thread only, except ThumbnailReady (called by the loader).
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "base/threads/SyncObjs.h"
#include "ui/widgets/controls/Grid.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TImage;
class TImageLoadingThread;

// Item flags.
constexpr uint32_t kFileItemFolder = 1;
constexpr uint32_t kFileItemImage = 2; // an image file whose thumbnail may be shown
constexpr uint32_t kFileItemSelected = 4;
constexpr uint32_t kFileItemThumbnailDone = 8; // image or nil stored in Thumbnails
constexpr uint32_t kFileItemThumbnailRequested = 16;

// Image files above this many bytes are never decoded.
constexpr int64_t kMaxThumbnailFileBytes = 29999999;

// The modal result a double click on a file closes the owner form with.
constexpr int32_t kFilesViewConfirmResult = 2;

// The view modes, as the chooser numbers them.
constexpr int32_t kFilesViewList = 0;
constexpr int32_t kFilesViewMedium = 1;
constexpr int32_t kFilesViewLarge = 2;

// Sizes of a view mode in design units at 96 dpi.
struct TFilesViewModeSizes
{
    TPoint Thumbnail; // the thumbnail box
    TPoint Cell;
};
// By view mode; a mode outside 0..2 takes the medium icons' sizes.
const TFilesViewModeSizes& FilesViewModeSizes(int32_t viewMode);

// What the files view reads from the form that hosts it. The file chooser
// (TFileChooseForm) derives from it as a second, interface-only base and
// answers its ViewMode; the view finds it by walking up its parents with a
// dynamic_cast. Double clicks on a file close the view's owner form with
// result 2 through the form's virtual Close.
class TFilesViewHost
{
public:
    // 0 list, 1 medium icons, 2 large icons.
    virtual int32_t GetFilesViewMode() = 0;

protected:
    ~TFilesViewHost() = default;
};

class TFolderFilesView : public TGrid
{
    QS_CLASS(TFolderFilesView, TGrid)

    explicit TFolderFilesView(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    // The grid's construction, then the three sorted lists and Lock; cell
    // selection on.
    void AfterConstruction() override;
    // Detaches from the loader under Lock, stops it and waits for its end,
    // then frees the images.
    void BeforeDestruction() override;

    // ---- Fields ----
    // The entries in display order. The flags of entry i are ItemFlags[i];
    // both are guarded by Lock.
    TOwned<TUnicodeStringList> Items;
    std::vector<uint32_t> ItemFlags;
    // Lower-case extension → icon image (owned).
    TOwned<TUnicodeStringList> IconsByExtension;
    // File name → thumbnail image (owned; nil for a failed load).
    TOwned<TUnicodeStringList> Thumbnails;
    // Name of an ".exe" file → icon image (owned).
    TOwned<TUnicodeStringList> IconsByFile;
    // Guards Items, ItemFlags, the three lists and FolderIcon. Taken before
    // the loader's QueueLock, never while holding it.
    TOwned<TCriticalSection> Lock;
    // The folder icon at the current size, made on first need.
    TOwned<TImage> FolderIcon;
    // The item where a Shift range starts; -1 for none.
    int32_t RangeAnchor = -1;
    // The listed folder with a trailing "/".
    UnicodeString Folder;
    // The thumbnail box in pixels.
    TPoint ThumbnailSize;
    // Made on the first thumbnail request.
    TOwned<TImageLoadingThread> Loader;
    bool MultiSelect = false;
    // A double click on a folder.
    TNotifyEvent OnOpenFolder;

    // ---- Operations ----
    // The host's view mode (medium icons without a host).
    int32_t GetViewMode();
    // Sizes, scroll bar, thumbnail box and cell sizes of the mode; resets
    // the loader and the thumbnails, then lays out.
    void ApplyViewMode();
    // Takes the list (attached values: kFileItemFolder for folders) and the
    // folder (with a trailing "/"). With keepStates, entries of the previous
    // list keep their flags (less the folder flag). Image files of at most
    // kMaxThumbnailFileBytes get kFileItemImage. The selected cell stays.
    void SetItems(TOwned<TUnicodeStringList> list, bool keepStates, const UnicodeString& folder);
    // Selects the cell of the item of exactly that name, if any.
    void SelectByName(const UnicodeString& name);
    // The marked names in order, joined by quote, blank, quote; with more
    // than one name the whole text is quoted.
    UnicodeString GetSelectedNames(bool includeFolders);
    // The first marked folder's name, else empty.
    UnicodeString GetSelectedFolderName();
    bool IsSelectedCellFolder();
    // The item index of a cell in the current mode; False when the cell
    // holds no item.
    bool CellToIndex(int32_t col, int32_t row, int32_t& index);
    // The cell that shows an item in the current mode.
    TGridCell IndexToCell(int32_t index);
    // Queues a thumbnail request for item index (its full path), making the
    // loader on first use.
    void RequestThumbnail(const UnicodeString& path, int32_t index);
    // Called by the loader (any thread) with the request's tag: under Lock,
    // a result for another folder, an older listing or mode, or a detached
    // view is freed; otherwise the item gets kFileItemThumbnailDone, the
    // image (nil for a failure) is stored, and a repaint reaches the main
    // thread as an element-bound thread event.
    virtual void ThumbnailReady(const UnicodeString& path, TOwned<TImage> image, uint64_t tag);
    // Frees every thumbnail and icon and clears flags 8 and 16.
    void ResetThumbnails();
    // Rows and columns for the bounds and the item count.
    void UpdateLayout();
    // Under Lock: the item's flags (0 outside the list) and the count.
    uint32_t GetItemFlags(int32_t index);
    int32_t ItemCount();

    // ---- Grid and element overrides ----
    void GetFixedCellText(UnicodeString& text, int32_t col, int32_t row) override;
    void GetCellText(UnicodeString& text, int32_t col, int32_t row) override;
    void DrawCell(int32_t col, int32_t row, const TRect& rect) override;
    void SetSelectedCell(int32_t col, int32_t row) override;
    // Flow order: past a column's last row to the next column's first row,
    // before its first row to the previous column's last row.
    void MoveSelection(int32_t dCol, int32_t dRow) override;
    bool IsCellSelected(int32_t col, int32_t row) override;
    bool IsCellValid(const TGridCell& cell) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    void SetBounds(const TRect& rect) override;
    void ChangeScale(int32_t oldDpi) override;
    TSkinClass GetSkinClass() override;

private:
    // The nearest ancestor that hosts the view, or nil.
    TFilesViewHost* FindHost();
    TFolderFilesViewSkin* ViewSkin();
    // The icon of an item (not owned; nil for none), requesting its
    // thumbnail when due.
    TImage* ItemIcon(int32_t index);
    TImage* GetFolderIcon();
    // The layout for a rect, applied when asked; answers the rows (list) or
    // columns (icons) it chose.
    int32_t LayoutFor(const TRect& rect, bool apply);
    // Bumped by every ResetThumbnails; results of older requests are stale.
    uint64_t generation_ = 0;
    // Loader detached: late results are freed.
    bool detached_ = false;
    // A repaint event is queued and not yet run.
    std::atomic<bool> repaintQueued_{false};
    // The element's target for thread events, captured on the main thread.
    TForm* eventForm_ = nullptr;
    int64_t eventFormSerial_ = 0;
    int64_t eventSerial_ = 0;

    friend class TFilesViewRepaintEvent;
};
