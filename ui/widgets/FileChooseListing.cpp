/*
 * Turns a file chooser's filter text into a name and masks, and lists the folder entries that fit
 * those masks. ListChooserFolder walks the folder once, splits the entries into folders and files,
 * sorts each group in natural order and joins them with the folders first. The masks restrict
 * files alone.
 */
#include "ui/widgets/FileChooseListing.h"

#include "base/io/FileMasks.h"
#include "base/io/FolderSearch.h"
#include "base/text/TextUtil.h"

TFileNameList::TFileNameList()
{
    // Natural order can call two different names equal (collation ties), so
    // equal names are all kept.
    SetDuplicates(dupAccept);
    SetSorted(true);
}

int TFileNameList::Compare(const UnicodeString& a, const UnicodeString& b) const
{
    return CompareNatural(a, b);
}

void ParseFileFilter(std::u16string_view filter, UnicodeString& name, TUnicodeStringDynArray& masks)
{
    masks.clear();
    const size_t bar = filter.find(u'|');
    if (bar == std::u16string_view::npos) {
        name = UnicodeString(filter);
        // The mask list stays empty here, which MatchesAnyFileMask takes as a match for every
        // name.
        return;
    }
    name = UnicodeString(filter.substr(0, bar));
    // "Text|*.txt,*.md" gives the name "Text" and two masks. Only the first bar divides; a later
    // one stays in the mask text.
    masks = SplitString(filter.substr(bar + 1), u",");
}

TUnicodeStringDynArray SplitFileMasks(std::u16string_view text)
{
    TUnicodeStringDynArray masks = SplitString(text, u",");
    if (masks.size() == 1 && masks[0].empty())
        masks.clear();
    return masks;
}

bool MatchesAnyFileMask(const TUnicodeStringDynArray& masks, std::u16string_view fileName)
{
    // A lone empty mask counts as no restriction too, because ParseFileFilter does not drop it as
    // SplitFileMasks does.
    if (masks.empty() || (masks.size() == 1 && masks[0].empty()))
        return true;
    for (const UnicodeString& mask : masks)
        if (MatchesFileMask(mask, fileName, true, false))
            return true;
    return false;
}

// The caller owns the returned list. Folder entries carry kListedFolderFlag as their pointer and
// files are added without one, which is how the two are told apart.
TUnicodeStringList* ListChooserFolder(std::u16string_view folder, const TUnicodeStringDynArray& masks)
{
    TOwned<TUnicodeStringList> entries = New<TUnicodeStringList>();
    // One walk gives both kinds; hidden names are included.
    EnumFolderEntries(folder, entries.get(), efFolders | efFiles | efBareNames);

    TOwned<TFileNameList> folders = New<TFileNameList>();
    TOwned<TFileNameList> files = New<TFileNameList>();
    // The constructor turns sorting on, so it has to be switched off for the fill.
    folders->SetSorted(false);
    files->SetSorted(false);
    for (int32_t i = 0; i < entries->Count(); ++i) {
        const UnicodeString& name = entries->Get(i);
        // A non-null pointer marks a folder in the walk's result; folders skip the mask test.
        if (entries->GetPointer(i) != nullptr)
            folders->Add(name);
        else if (MatchesAnyFileMask(masks, name))
            files->Add(name);
    }
    // Sorting once is much cheaper than inserting one by one.
    folders->SetSorted(true);
    files->SetSorted(true);

    TOwned<TUnicodeStringList> result = New<TUnicodeStringList>();
    result->SetCapacity(folders->Count() + files->Count());
    for (int32_t i = 0; i < folders->Count(); ++i)
        result->AddPointer(folders->Get(i), reinterpret_cast<void*>(kListedFolderFlag));
    for (int32_t i = 0; i < files->Count(); ++i)
        result->Add(files->Get(i));
    return result.release();
}
