// What the file chooser lists: the natural-order name list, the parsing of a
// filter text into its name and masks, mask matching against bare file names
// and the listing of one folder (folders first, then the files the masks
// take). Free of any element, so the listing can be measured and tested
// without a window.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>

// A sorted list of file names in natural order: digit runs compare by value
// (of equal values the run with fewer digits first), other runs by the
// locale collation. Equal names are kept.
class TFileNameList : public TUnicodeStringList
{
    QS_CLASS(TFileNameList, TUnicodeStringList)

    TFileNameList();
    int Compare(const UnicodeString& a, const UnicodeString& b) const override;
    // The order Compare gives, from sort keys made once per name: a listing
    // of many names would otherwise collate every run of a name again in
    // each comparison.
    void Sort() override;
    // Adds every name in order to List with the object value Pointer and
    // leaves this list empty.
    void MoveTo(TUnicodeStringList* list, void* pointer);
};

// A filter text "name|mask,mask": the part before the first "|" and the
// parts after it split at every "," (unchanged, empty ones included). A text
// without "|" is a name without masks.
void ParseFileFilter(std::u16string_view filter, UnicodeString& name, TUnicodeStringDynArray& masks);

// Masks typed as text: split at every ","; a single empty mask means none.
TUnicodeStringDynArray SplitFileMasks(std::u16string_view text);

// True when the bare file name matches at least one mask: case-insensitive,
// "*" and "?" never take "/", and a name without "." is matched as if it
// ended with ".". No masks (or a single empty one) take every name; an empty
// mask among others takes none.
bool MatchesAnyFileMask(const TUnicodeStringDynArray& masks, std::u16string_view fileName);

// Object value of a listed folder in ListChooserFolder's result; files have 0.
constexpr uintptr_t kListedFolderFlag = 1;

// Lists the folder's entries as bare names, hidden ones included: every
// folder (object value kListedFolderFlag) in natural order, then every file
// the masks take, in natural order. A folder that cannot be read lists
// empty. The caller owns the list.
TUnicodeStringList* ListChooserFolder(std::u16string_view folder, const TUnicodeStringDynArray& masks);
