// The files pane of the file chooser.
#include "ui/widgets/filechooser/FolderFilesView.h"

#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormThreadEvents.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/filechooser/FolderRoutines.h"
#include "ui/widgets/panels/ImageLoadingThread.h"

#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// clang-format off
const TFilesViewModeSizes kModeSizes[3] = {
    {{20, 20}, {270, 24}},   // list
    {{100, 75}, {116, 110}}, // medium icons
    {{180, 135}, {200, 175}}, // large icons
};
// clang-format on

// Round to nearest when scaling design units.
constexpr int32_t kRoundNearest = 0;
// The folder icon takes this share of each side of the thumbnail box.
constexpr double kFolderIconShare = 0.7;
// The image scaler's mode for the folder icon (smooth sampling).
constexpr int32_t kIconScaleMode = 2;
// Gap between the icon column and the name in list mode (pixels).
constexpr int32_t kListTextGap = 4;
// Space left under the name in icon modes (pixels).
constexpr int32_t kIconTextBottomGap = 5;
// Used for the icon modes only; list mode takes the text format of the cell's skin.
constexpr TTextDrawFormat kIconTextFormat = TextDrawBit(tdfAlignVCenter) | TextDrawBit(tdfAlignHCenter) |
                                            TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis);
// Request tags: the thumbnail generation in the high half, the item index
// in the low half.
constexpr int kGenerationShift = 32;
// Also cuts generation_ to 32 bits when ThumbnailReady compares it with a tag.
constexpr uint64_t kIndexMask = 0xFFFFFFFFu;

// A regular file (links followed) of at most kMaxThumbnailFileBytes. The
// listing reads no more than the file's status: nothing is opened.
bool IsThumbnailSizedFile(const UnicodeString& path)
{
    struct stat st;
    // A failed stat, as for a dangling link, gives false, and the item is then treated as an
    // ordinary file.
    return ::stat(StrToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size <= kMaxThumbnailFileBytes;
}

// The lists hold their images as plain object pointers, so clearing the names alone would leak
// what ThumbnailReady released into them.
void FreeListImages(TUnicodeStringList* list)
{
    if (list)
        list->ClearAndFreeObjects();
}

TOwned<TUnicodeStringList> NewSortedList()
{
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    list->SetSorted(true);
    return list;
}

} // namespace

// The repaint a loader result asks for, run on the main thread while the
// view still exists.
class TFilesViewRepaintEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TFilesViewRepaintEvent, TVisualElementThreadEvent)

    using TVisualElementThreadEvent::TVisualElementThreadEvent;

    void FireForElement() override
    {
        auto* view = static_cast<TFolderFilesView*>(Element);
        // Cleared before the view is invalidated, so a thumbnail that arrives from here on queues
        // an event of its own.
        view->repaintQueued_.store(false);
        view->Invalidate();
    }
};

const TFilesViewModeSizes& FilesViewModeSizes(int32_t viewMode)
{
    // The range test guards the table read, as the mode comes from the host; a value outside it
    // gets the medium sizes.
    return kModeSizes[viewMode >= kFilesViewList && viewMode <= kFilesViewLarge ? viewMode
                                                                                : kFilesViewMedium];
}

TFolderFilesView::TFolderFilesView(TVisualElement* parent, TSkinId skinId) : TGrid(parent, skinId) {}

void TFolderFilesView::AfterConstruction()
{
    TGrid::AfterConstruction();
    CellSelect = true;
    Items = New<TUnicodeStringList>();
    IconsByExtension = NewSortedList();
    Thumbnails = NewSortedList();
    IconsByFile = NewSortedList();
    // Made last, since SetBounds takes an existing Lock as the sign that the lists are there.
    Lock = New<TCriticalSection>();
}

void TFolderFilesView::BeforeDestruction()
{
    if (Loader) {
        {
            // Once this is set, ThumbnailReady drops its result. The guard ends before the wait
            // below: holding Lock there would deadlock with a loader that is waiting for it.
            TCriticalSectionGuard guard(Lock.get());
            detached_ = true;
        }
        // The loader leaves its current image and ends on its own; the kill
        // of the thread's destruction is never reached.
        Loader->Terminate();
        Loader->WakeUp();
        Loader->WaitForDone(INFINITE);
        Loader.reset();
    }
    if (Lock) {
        // The images go only after the loader has ended, as it adds to Thumbnails from its own
        // thread.
        FreeListImages(Thumbnails.get());
        FreeListImages(IconsByFile.get());
        FreeListImages(IconsByExtension.get());
        FolderIcon.reset();
    }
    TGrid::BeforeDestruction();
}

// ---------------------------------------------------------------- host and skin

TFilesViewHost* TFolderFilesView::FindHost()
{
    // The nearest ancestor that implements the host interface wins; without one the view shows
    // medium icons.
    for (TVisualElement* e = Parent; e; e = e->Parent)
        if (auto* host = dynamic_cast<TFilesViewHost*>(e))
            return host;
    return nullptr;
}

int32_t TFolderFilesView::GetViewMode()
{
    TFilesViewHost* host = FindHost();
    return host ? host->GetFilesViewMode() : kFilesViewMedium;
}

TFolderFilesViewSkin* TFolderFilesView::ViewSkin()
{
    return dynamic_cast<TFolderFilesViewSkin*>(Skin);
}

TSkinClass TFolderFilesView::GetSkinClass()
{
    return TSkinClass::Of<TFolderFilesViewSkin>();
}

// ---------------------------------------------------------------- items

int32_t TFolderFilesView::ItemCount()
{
    // Items and ItemFlags are guarded by Lock because the loader's results read and change them
    // too.
    TCriticalSectionGuard guard(Lock.get());
    return Items->Count();
}

uint32_t TFolderFilesView::GetItemFlags(int32_t index)
{
    TCriticalSectionGuard guard(Lock.get());
    // An index outside the list reads as an unmarked file instead of failing.
    return index >= 0 && index < static_cast<int32_t>(ItemFlags.size()) ? ItemFlags[index] : 0;
}

// Builds the new flags beside the new list and swaps both in together, so that an index means the
// same item in each. With keepStates the flags of names that are still listed are carried over.
void TFolderFilesView::SetItems(TOwned<TUnicodeStringList> list, bool keepStates, const UnicodeString& folder)
{
    // The anchor is an index into the old list and would point at another item in the new one.
    RangeAnchor = -1;
    if (Loader)
        Loader->Reset(ThumbnailSize);
    const int32_t count = list->Count();
    std::vector<uint32_t> flags(static_cast<size_t>(count));
    // The object pointers carry numbers, not addresses: a list from ListChooserFolder brings 1 for
    // a folder and 0 for a file, and that becomes the item's first flags.
    for (int32_t i = 0; i < count; ++i)
        flags[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list->GetPointer(i)));
    {
        TCriticalSectionGuard guard(Lock.get());
        if (keepStates && Items->Count() > 0) {
            // A reload of an unchanged folder lists the same names in the
            // same order: those keep their states without a look-up.
            const int32_t previousCount = Items->Count();
            int32_t same = 0;
            while (same < count && same < previousCount && list->Get(same) == Items->Get(same)) {
                // The folder bit is left out because the new listing decides it: a name may have
                // changed from a folder to a file.
                flags[same] |= ItemFlags[same] & ~kFileItemFolder;
                ++same;
            }
            std::unordered_map<UnicodeString, int32_t> byName;
            // Only names after the first difference need the map. With old a, b, d and new a, b,
            // c, d, same stops at 2, the map holds c and d, and the flags of d move from index 2
            // to 3.
            if (same < previousCount) {
                byName.reserve(static_cast<size_t>(count - same));
                for (int32_t i = same; i < count; ++i)
                    byName.emplace(list->Get(i), i);
            }
            for (int32_t i = same; i < previousCount; ++i) {
                auto it = byName.find(Items->Get(i));
                if (it != byName.end())
                    flags[it->second] |= ItemFlags[i] & ~kFileItemFolder;
            }
        }
    }
    // Runs without Lock, as the file status calls can be slow and only local flags change. An
    // image flag carried over skips them. The folder text is joined directly to the name, so it
    // must end with its delimiter.
    for (int32_t i = 0; i < count; ++i) {
        // Folders are never thumbnails, whatever their names.
        if ((flags[i] & (kFileItemImage | kFileItemFolder)) == 0 &&
            GetImageFormatOfFile(list->Get(i)) != ifUnknown && IsThumbnailSizedFile(folder + list->Get(i)))
            flags[i] |= kFileItemImage;
    }
    // Keeps the old list alive past the swap, so that it is freed after Lock has been released.
    TOwned<TUnicodeStringList> previous;
    {
        TCriticalSectionGuard guard(Lock.get());
        Folder = folder;
        previous = std::move(Items);
        Items = std::move(list);
        ItemFlags = std::move(flags);
    }
    previous.reset();
    ResetThumbnails();
    UpdateLayout();
}

void TFolderFilesView::ResetThumbnails()
{
    TCriticalSectionGuard guard(Lock.get());
    // Makes every request still under way stale: a result tagged with generation 4 is dropped by
    // ThumbnailReady once this is 5.
    ++generation_;
    FreeListImages(Thumbnails.get());
    FreeListImages(IconsByFile.get());
    FreeListImages(IconsByExtension.get());
    FolderIcon.reset();
    // Without this, an item still marked done would find no image in the emptied list and would
    // not ask for one again.
    for (uint32_t& f : ItemFlags)
        f &= ~(kFileItemThumbnailDone | kFileItemThumbnailRequested);
}

// ---------------------------------------------------------------- modes and layout

void TFolderFilesView::ApplyViewMode()
{
    const int32_t mode = GetViewMode();
    const TFilesViewModeSizes& sizes = FilesViewModeSizes(mode);
    // List mode fills its columns from top to bottom and grows sideways, so it needs the
    // horizontal bar; the icon modes fill rows and grow downwards.
    if (mode == kFilesViewList)
        SetScrollBarClasses(TScrollBarClass::Of<THScrollBar>(), siHScrollbar, TScrollBarClass(),
                            kDefaultSkinId, false);
    else
        SetScrollBarClasses(TScrollBarClass(), kDefaultSkinId, TScrollBarClass::Of<TScrollBar>(), siScrollbar,
                            false);
    auto scale = [this](int32_t v) { return OwnerForm ? OwnerForm->ScaleValue(kRoundNearest, v) : v; };
    ThumbnailSize = TPoint{scale(sizes.Thumbnail.X), scale(sizes.Thumbnail.Y)};
    RowHeight = scale(sizes.Cell.Y);
    const int32_t cellWidth = scale(sizes.Cell.X);
    // A grid without columns has no width to change, so one is made to hold the cell width that
    // LayoutFor reads back from the first column.
    if (ColCount > 0)
        SetAllColWidths(cellWidth);
    else
        SetColCount(1, cellWidth);
    // A running loader must learn the new box before it is asked again; one made later gets it in
    // RequestThumbnail.
    if (Loader)
        Loader->Reset(ThumbnailSize);
    ResetThumbnails();
    UpdateLayout();
}

// Returns the rows of a column in list mode or the columns of a row in icon modes. With apply
// false it only measures, which lets UpdateLayout test a size without changing the grid.
int32_t TFolderFilesView::LayoutFor(const TRect& rect, bool apply)
{
    const int32_t count = ItemCount();
    const int32_t cellWidth = std::max(1, GetFirstColWidth());
    if (GetViewMode() == kFilesViewList) {
        // A height of 240 with rows of 24 gives 10 rows, and 25 items then need (25 + 9) / 10 = 3
        // columns. The lower bounds of 1 avoid a division by zero in a very small view.
        const int32_t rows = std::max(1, RectHeight(rect) / std::max(1, RowHeight));
        if (apply) {
            SetRowCount(rows);
            SetColCount(std::max(1, (count + rows - 1) / rows), cellWidth);
        }
        return rows;
    }
    // The last column may lose its blank right margin, half of the cell width less the thumbnail
    // width. At cells of 116 and thumbnails of 100 that is 8 pixels, so a width of 572 holds (572
    // + 8) / 116 = 5 columns where a plain division gives 4.
    const int32_t cols = std::max(1, (RectWidth(rect) + (cellWidth - ThumbnailSize.X) / 2) / cellWidth);
    if (apply) {
        SetColCount(cols, cellWidth);
        SetRowCount((count + cols - 1) / cols);
    }
    return cols;
}

void TFolderFilesView::UpdateLayout()
{
    const int32_t first = LayoutFor(Bounds, true);
    // The bar the layout showed or hid changes the room for the cells.
    const TRect inner = GetBoundsRect();
    // At most one more pass is made, so a bar that comes and goes with the layout cannot keep this
    // running.
    if (LayoutFor(inner, false) != first)
        LayoutFor(inner, true);
    Invalidate();
}

void TFolderFilesView::SetBounds(const TRect& rect)
{
    TGrid::SetBounds(rect);
    // Bounds may be set before AfterConstruction has made the lists, and the layout has to count
    // the items.
    if (Lock)
        UpdateLayout();
}

void TFolderFilesView::ChangeScale(int32_t oldDpi)
{
    TGrid::ChangeScale(oldDpi);
    // Works the sizes out from the design values again, so rounding does not add up over repeated
    // scale changes.
    ApplyViewMode();
}

// ---------------------------------------------------------------- cells

bool TFolderFilesView::CellToIndex(int32_t col, int32_t row, int32_t& index)
{
    index = -1;
    if (col < 0 || row < 0 || col >= ColCount || row >= RowCount)
        return false;
    // With 10 rows in list mode, column 2 and row 3 give 2 * 10 + 3 = 23; with 5 columns in an
    // icon mode the same cell gives 3 * 5 + 2 = 17. The product is made in 64 bits so that it
    // cannot overflow before the test against the count.
    const int64_t i =
        GetViewMode() == kFilesViewList ? int64_t(col) * RowCount + row : int64_t(row) * ColCount + col;
    if (i >= ItemCount())
        return false;
    index = static_cast<int32_t>(i);
    return true;
}

// The inverse of CellToIndex: with 10 rows in list mode, index 23 gives column 2 and row 3. The
// lower bound of 1 matters for an empty folder, whose icon layout has no rows, and for a grid not
// laid out yet.
TGridCell TFolderFilesView::IndexToCell(int32_t index)
{
    if (index < 0)
        return TGridCell{};
    if (GetViewMode() == kFilesViewList) {
        const int32_t rows = std::max(1, RowCount);
        return TGridCell{index / rows, index % rows};
    }
    const int32_t cols = std::max(1, ColCount);
    return TGridCell{index % cols, index / cols};
}

bool TFolderFilesView::IsCellValid(const TGridCell& cell)
{
    int32_t index;
    // Rejects the blank cells after the last item as well as those outside the grid.
    return CellToIndex(cell.Col, cell.Row, index);
}

bool TFolderFilesView::IsCellSelected(int32_t col, int32_t row)
{
    int32_t index;
    // The marks live in the item flags, not in the grid's single current cell, so that several
    // cells can show as selected.
    return CellToIndex(col, row, index) && (GetItemFlags(index) & kFileItemSelected) != 0;
}

void TFolderFilesView::GetFixedCellText(UnicodeString& text, int32_t, int32_t)
{
    text.clear();
}

void TFolderFilesView::GetCellText(UnicodeString& text, int32_t col, int32_t row)
{
    int32_t index;
    text.clear();
    if (!CellToIndex(col, row, index))
        return;
    // Locked only after CellToIndex, which takes Lock itself through ItemCount.
    TCriticalSectionGuard guard(Lock.get());
    text = Items->Get(index);
}

// ---------------------------------------------------------------- drawing

TImage* TFolderFilesView::GetFolderIcon()
{
    // Kept until ResetThumbnails drops it, so a new thumbnail size leads to a new icon. A failure
    // below is not remembered and is tried again at the next draw.
    if (FolderIcon)
        return FolderIcon.get();
    TFolderFilesViewSkin* skin = ViewSkin();
    TImage* source = skin && OwnerForm ? OwnerForm->GetScaledImage(skin->FolderIcon) : nullptr;
    if (!source)
        return nullptr;
    // Adding 0.5 before the cast rounds to nearest; a thumbnail width of 100 gives 70.
    const TPoint box{static_cast<int32_t>(ThumbnailSize.X * kFolderIconShare + 0.5),
                     static_cast<int32_t>(ThumbnailSize.Y * kFolderIconShare + 0.5)};
    const TPoint size = FitImageSize(source, box);
    if (size.X < 1 || size.Y < 1)
        return nullptr;
    TOwned<TImage> icon = New<TImage>(size.X, size.Y, UnicodeString(), 0);
    if (!icon->ScaleFrom(source, kIconScaleMode))
        return nullptr;
    FolderIcon = std::move(icon);
    return FolderIcon.get();
}

// Gives the image to draw now, or null, and asks for a missing thumbnail on the way. The path is
// copied under Lock and sent after its release, because RequestThumbnail takes Lock itself.
TImage* TFolderFilesView::ItemIcon(int32_t index)
{
    UnicodeString request;
    TImage* icon = nullptr;
    {
        TCriticalSectionGuard guard(Lock.get());
        uint32_t& flags = ItemFlags[index];
        const UnicodeString& name = Items->Get(index);
        if (flags & kFileItemFolder) {
            icon = GetFolderIcon();
        } else if (flags & kFileItemImage) {
            if (flags & kFileItemThumbnailDone) {
                icon = static_cast<TImage*>(Thumbnails->FindObject(name));
            } else if (!(flags & kFileItemThumbnailRequested)) {
                // Set at once, so that repaints before the result arrives do not ask for the same
                // file again.
                flags |= kFileItemThumbnailRequested;
                request = Folder + name;
            }
        } else {
            // The file-type icon lookup, cached per lower-case extension (per
            // name for programs), finds no icons on this platform.
            const UnicodeString ext = AsciiLowerCase(ExtractFileExt(name));
            TUnicodeStringList* cache = ext == u".exe" ? IconsByFile.get() : IconsByExtension.get();
            const UnicodeString& key = ext == u".exe" ? name : ext;
            int32_t at;
            if (cache->Find(key, at))
                icon = static_cast<TImage*>(cache->GetObject(at));
            else
                cache->AddObject(key, nullptr);
        }
    }
    if (!request.empty())
        RequestThumbnail(request, index);
    return icon;
}

void TFolderFilesView::DrawCell(int32_t col, int32_t row, const TRect& rect)
{
    int32_t index;
    if (!CellToIndex(col, row, index) || !OwnerForm)
        return;
    TImage* buffer = OwnerForm->GetBuffer();
    TGridSkin* gridSkin = GetGridSkin();
    TGridCellSkin* cellSkin = GetDataCellSkin(col, row, IsCellSelected(col, row));
    if (!buffer || !gridSkin || !cellSkin)
        return;
    if (TImage* background = OwnerForm->GetScaledImage(cellSkin->BackgroundImage))
        buffer->DrawImageAt(rect, background, 0, false);
    TRect content = rect;
    DeflateRectByMargins(content, OwnerForm->GetScaledRect(gridSkin->CellMargins));
    // Drawing is what starts the loading, so thumbnails are requested only for cells that have
    // been drawn.
    TImage* icon = ItemIcon(index);
    UnicodeString name;
    GetCellText(name, col, row);
    TDrawingFont* font = OwnerForm->GetScaledFont(cellSkin->Font);
    if (GetViewMode() == kFilesViewList) {
        if (icon)
            buffer->DrawImageOp(
                TPoint{content.Left, content.Top + (RectHeight(content) - icon->Height()) / 2}, icon,
                BlendPixel);
        TRect textRect = content;
        // The name starts after the full thumbnail width even when there is no icon, which keeps
        // the names of a column in line.
        textRect.Left += ThumbnailSize.X + kListTextGap;
        if (font)
            font->DrawText(buffer, textRect, cellSkin->TextColor, name, cellSkin->TextFormat);
        return;
    }
    // Centred in the thumbnail box, not in the whole cell: an icon 53 high in a box of 75 starts
    // 11 pixels down, and the name keeps its place below the box.
    if (icon)
        buffer->DrawImageOp(TPoint{content.Left + (RectWidth(content) - icon->Width()) / 2,
                                   content.Top + (ThumbnailSize.Y - icon->Height()) / 2},
                            icon, BlendPixel);
    const TRect textRect{content.Left, content.Top + ThumbnailSize.Y, content.Right,
                         content.Bottom - kIconTextBottomGap};
    if (font)
        font->DrawText(buffer, textRect, cellSkin->TextColor, name, kIconTextFormat);
}

// ---------------------------------------------------------------- selection

void TFolderFilesView::SetSelectedCell(int32_t col, int32_t row)
{
    int32_t index;
    if (!CellToIndex(col, row, index))
        return;
    int32_t previous;
    // The previous cell must be read before the base call at the end moves the grid's current
    // cell.
    const bool hadPrevious = CellToIndex(SelectedCol, SelectedCellRow, previous);
    const TShiftState shift = Application ? Application->GetShiftState() : 0;
    {
        TCriticalSectionGuard guard(Lock.get());
        auto mark = [this](int32_t i, bool on) {
            if (on)
                ItemFlags[i] |= kFileItemSelected;
            else
                ItemFlags[i] &= ~kFileItemSelected;
        };
        const int32_t count = static_cast<int32_t>(ItemFlags.size());
        // Single selection touches just two flags and needs no walk through the list.
        if (!MultiSelect) {
            if (hadPrevious)
                mark(previous, false);
            mark(index, true);
        } else if ((shift & ssShift) && hadPrevious) {
            // The anchor stays put while Shift is held: from item 3, Shift with 7 marks 3 to 7,
            // and Shift with 1 then marks 1 to 3. Shift without a valid previous cell falls
            // through to the cases below.
            if (RangeAnchor == -1)
                RangeAnchor = previous;
            const int32_t from = std::min(RangeAnchor, index);
            const int32_t to = std::max(RangeAnchor, index);
            for (int32_t i = 0; i < count; ++i)
                mark(i, i >= from && i <= to);
        } else if (shift & ssCtrl) {
            mark(index, (ItemFlags[index] & kFileItemSelected) == 0);
        } else {
            for (int32_t i = 0; i < count; ++i)
                mark(i, i == index);
        }
        // A selection made without Shift ends the range, so the next one starts from the cell
        // current by then.
        if (!(shift & ssShift))
            RangeAnchor = -1;
    }
    TGrid::SetSelectedCell(col, row);
}

void TFolderFilesView::MoveSelection(int32_t dCol, int32_t dRow)
{
    // No data column is left to move in, and clamp needs an upper bound that is not below the
    // lower one.
    if (ColCount - 1 < FixedCols)
        return;
    int32_t c =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t(SelectedCol) + dCol, FixedCols, ColCount - 1));
    int64_t r = int64_t(SelectedCellRow) + dRow;
    // A move past the top goes on at the bottom of the column before, and one past the bottom at
    // the top of the next column; in the first and last column it stops. With 10 rows, one step up
    // from column 1, row 0 leads to column 0, row 9.
    if (r < FixedRows) {
        if (c == FixedCols)
            return;
        --c;
        r = RowCount - 1;
    } else if (r >= RowCount) {
        if (c == ColCount - 1)
            return;
        ++c;
        r = FixedRows;
    }
    int32_t index;
    int32_t row = static_cast<int32_t>(r);
    // The target may be a blank cell, so this climbs to the nearest item above: 25 items in 10
    // rows leave column 2 filled to row 4, and a move to its row 8 ends there.
    while (!CellToIndex(c, row, index) && row > 0)
        --row;
    if (!CellToIndex(c, row, index))
        return;
    SetSelectedCell(c, row);
    Invalidate();
}

void TFolderFilesView::SelectByName(const UnicodeString& name)
{
    int32_t found = -1;
    {
        TCriticalSectionGuard guard(Lock.get());
        for (int32_t i = 0; i < Items->Count() && found < 0; ++i)
            if (Items->Get(i) == name)
                found = i;
    }
    // The names are compared exactly, and an unknown one leaves the selection as it is.
    if (found < 0)
        return;
    const TGridCell cell = IndexToCell(found);
    SetSelectedCell(cell.Col, cell.Row);
}

UnicodeString TFolderFilesView::GetSelectedNames(bool includeFolders)
{
    TCriticalSectionGuard guard(Lock.get());
    UnicodeString result;
    int32_t names = 0;
    for (int32_t i = 0; i < Items->Count(); ++i) {
        const uint32_t f = ItemFlags[i];
        if (!(f & kFileItemSelected) || ((f & kFileItemFolder) && !includeFolders))
            continue;
        // Closes the quotes of one name and opens those of the next; the outer pair is added at
        // the end. One name comes back bare as a.txt, two as "a.txt" "b.txt".
        if (names++ > 0)
            result += u"\" \"";
        result += Items->Get(i);
    }
    return names > 1 ? u"\"" + result + u"\"" : result;
}

UnicodeString TFolderFilesView::GetSelectedFolderName()
{
    TCriticalSectionGuard guard(Lock.get());
    // Both bits must be set; of several marked folders the first in list order is returned.
    for (int32_t i = 0; i < Items->Count(); ++i)
        if ((ItemFlags[i] & (kFileItemSelected | kFileItemFolder)) == (kFileItemSelected | kFileItemFolder))
            return Items->Get(i);
    return UnicodeString();
}

bool TFolderFilesView::IsSelectedCellFolder()
{
    int32_t index;
    return CellToIndex(SelectedCol, SelectedCellRow, index) && (GetItemFlags(index) & kFileItemFolder) != 0;
}

void TFolderFilesView::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    // The base class handles the press first, so the marks and the current cell read below are
    // those after the click.
    TGrid::MouseDown(point, button, doubleClick);
    if (button != mbLeft || !doubleClick)
        return;
    bool anyMarked = false;
    {
        TCriticalSectionGuard guard(Lock.get());
        for (uint32_t f : ItemFlags)
            anyMarked = anyMarked || (f & kFileItemSelected) != 0;
    }
    // A double click that leaves nothing marked neither confirms nor opens a folder.
    if (!anyMarked)
        return;
    if (!IsSelectedCellFolder()) {
        if (OwnerForm)
            OwnerForm->Close(kFilesViewConfirmResult);
    } else if (OnOpenFolder) {
        OnOpenFolder(this);
    }
}

// ---------------------------------------------------------------- thumbnails

void TFolderFilesView::RequestThumbnail(const UnicodeString& path, int32_t index)
{
    // The thread is made at the first request, so a folder without images never starts one.
    if (!Loader) {
        Loader = New<TImageLoadingThread>(this);
        Loader->Reset(ThumbnailSize);
    }
    uint64_t generation;
    {
        TCriticalSectionGuard guard(Lock.get());
        // Copied under Lock for ThumbnailReady, which needs them to address its repaint event but
        // must not read the live element fields from the loader's thread.
        eventForm_ = OwnerForm;
        eventFormSerial_ = OwnerForm ? OwnerForm->Serial : 0;
        eventSerial_ = Serial;
        generation = generation_;
    }
    // Generation 2 and index 5 make the tag 0x0000000200000005. The shift drops the generation's
    // bits above 32, which is why the comparison masks them as well.
    Loader->Request(path, (generation << kGenerationShift) | (static_cast<uint64_t>(index) & kIndexMask));
}

// Takes one finished image from the loader, checks under Lock that the item it was made for is
// still there, and stores it for the next draw.
void TFolderFilesView::ThumbnailReady(const UnicodeString& path, TOwned<TImage> image, uint64_t tag)
{
    TForm* form = nullptr;
    int64_t formSerial = 0;
    int64_t serial = 0;
    {
        TCriticalSectionGuard guard(Lock.get());
        const int32_t index = static_cast<int32_t>(tag & kIndexMask);
        // A detached view, an older generation or another folder: the
        // result is stale and its image goes with this scope.
        if (detached_ || (tag >> kGenerationShift) != (generation_ & kIndexMask) ||
            !UnicodeSameText(ExtractFilePath(path), Folder) || index < 0 || index >= Items->Count())
            return;
        const UnicodeString name = ExtractFileName(path);
        // The index alone does not prove the item, so its name must match too; a thumbnail already
        // stored is not added twice.
        if (Items->Get(index) != name || (ItemFlags[index] & kFileItemThumbnailDone))
            return;
        ItemFlags[index] |= kFileItemThumbnailDone;
        // Ownership passes to the list here, and FreeListImages frees the image later.
        Thumbnails->AddObject(name, image.release());
        // Only the result that turns the flag on posts an event; those that follow before
        // FireForElement clears it share that one repaint.
        if (!repaintQueued_.exchange(true)) {
            form = eventForm_;
            formSerial = eventFormSerial_;
            serial = eventSerial_;
        }
    }
    // Posted after Lock is released, from the copies taken under it; form stays null when a
    // repaint is already queued.
    if (form && Application && Application->HasThreadEventManager())
        Application->ThreadEventManager()->Post(New<TFilesViewRepaintEvent>(form, formSerial, this, serial));
}
