#include "ui/widgets/filechooser/FileChooseListing.h"

#include "base/io/FileMasks.h"
#include "base/io/FolderSearch.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One run of a name in natural order: a digit run or a run without digits,
// as positions in the name. A digit run also keeps where its value's digits
// (without leading zeros) start.
struct TNaturalRun
{
    bool Digits = false;
    uint32_t Start = 0;
    uint32_t ValueStart = 0;
    uint32_t End = 0;
    // The run's collation key in the sort's key table: made as the name is
    // added for a run without digits, on first need for a digit run.
    int32_t Key = -1;
    // A run without digits: the place of its key among the keys of all such
    // runs (equal keys the same place, the empty key 0), so two of them
    // compare as numbers.
    uint32_t Rank = 0;
};

// The runs of every name of a list. Collation keys are made once per
// distinct run text: the names of a folder share most of their runs
// ("IMG_", ".jpg"). Runs without digits get their keys' ranks, digit runs
// compare by value; a digit run meets the collation only against a run
// without digits (or none), which is rare.
class TNaturalKeys
{
public:
    explicit TNaturalKeys(size_t count)
    {
        firstRun_.reserve(count + 1);
        // Key 0: the empty text, which a missing run collates as.
        KeyIndex(std::u16string_view());
    }

    void AddName(std::u16string_view s)
    {
        firstRun_.push_back(static_cast<uint32_t>(runs_.size()));
        for (size_t start = 0; start < s.size();) {
            const bool digits = s[start] >= u'0' && s[start] <= u'9';
            size_t end = start;
            while (end < s.size() && (s[end] >= u'0' && s[end] <= u'9') == digits)
                ++end;
            TNaturalRun run;
            run.Digits = digits;
            run.Start = static_cast<uint32_t>(start);
            run.End = static_cast<uint32_t>(end);
            run.ValueStart = run.Start;
            while (digits && run.ValueStart < end && s[run.ValueStart] == u'0')
                ++run.ValueStart;
            if (!digits)
                run.Key = KeyIndex(s.substr(start, end - start));
            runs_.push_back(run);
            start = end;
        }
    }

    // Ranks the keys of the runs without digits.
    void Finish()
    {
        firstRun_.push_back(static_cast<uint32_t>(runs_.size()));
        std::vector<uint32_t> byKey(keys_.size());
        std::iota(byKey.begin(), byKey.end(), uint32_t{0});
        std::sort(byKey.begin(), byKey.end(), [this](uint32_t x, uint32_t y) { return keys_[x] < keys_[y]; });
        std::vector<uint32_t> ranks(keys_.size());
        uint32_t rank = 0;
        for (size_t i = 0; i < byKey.size(); ++i) {
            if (i > 0 && keys_[byKey[i]] != keys_[byKey[i - 1]])
                ++rank;
            ranks[byKey[i]] = rank;
        }
        // The empty key sorts first, so its rank is 0 (with any other empty key).
        for (TNaturalRun& run : runs_)
            if (!run.Digits)
                run.Rank = ranks[static_cast<size_t>(run.Key)];
    }

    // CompareNatural over the runs of the names x and y (texts a and b):
    // digit runs against each other by value (of equal values the shorter
    // run first), every other pair of runs (a missing run is empty) by
    // collation.
    int Compare(size_t x, size_t y, std::u16string_view a, std::u16string_view b)
    {
        const uint32_t firstA = firstRun_[x], countA = firstRun_[x + 1] - firstA;
        const uint32_t firstB = firstRun_[y], countB = firstRun_[y + 1] - firstB;
        for (uint32_t i = 0;; ++i) {
            const bool hasA = i < countA, hasB = i < countB;
            if (!hasA && !hasB)
                return 0;
            TNaturalRun* ra = hasA ? &runs_[firstA + i] : nullptr;
            TNaturalRun* rb = hasB ? &runs_[firstB + i] : nullptr;
            const bool digitsA = ra && ra->Digits, digitsB = rb && rb->Digits;
            if (!digitsA && !digitsB) {
                const uint32_t rankA = ra ? ra->Rank : 0, rankB = rb ? rb->Rank : 0;
                if (rankA != rankB)
                    return rankA < rankB ? -1 : 1;
                continue;
            }
            const std::u16string_view ta =
                ra ? a.substr(ra->Start, ra->End - ra->Start) : std::u16string_view();
            const std::u16string_view tb =
                rb ? b.substr(rb->Start, rb->End - rb->Start) : std::u16string_view();
            if (digitsA && digitsB) {
                const size_t lengthA = ra->End - ra->ValueStart, lengthB = rb->End - rb->ValueStart;
                if (lengthA != lengthB)
                    return lengthA < lengthB ? -1 : 1;
                if (const int c = ta.substr(ta.size() - lengthA).compare(tb.substr(tb.size() - lengthB));
                    c != 0)
                    return c < 0 ? -1 : 1;
                if (ta.size() != tb.size())
                    return ta.size() < tb.size() ? -1 : 1;
                continue;
            }
            if (const int c = KeyOf(ra, ta).compare(KeyOf(rb, tb)); c != 0)
                return c < 0 ? -1 : 1;
        }
    }

private:
    int32_t KeyIndex(std::u16string_view text)
    {
        auto [at, added] = keyIndex_.try_emplace(text, static_cast<int32_t>(keys_.size()));
        if (added) {
            keys_.emplace_back();
            AppendUnicodeCollationKey(text, keys_.back());
        }
        return at->second;
    }

    std::wstring_view KeyOf(TNaturalRun* run, std::u16string_view text)
    {
        if (run == nullptr)
            return std::wstring_view();
        if (run->Key < 0)
            run->Key = KeyIndex(text);
        return keys_[static_cast<size_t>(run->Key)];
    }

    std::vector<TNaturalRun> runs_;
    std::vector<uint32_t> firstRun_; // per name, and one past the last
    std::unordered_map<std::u16string_view, int32_t> keyIndex_;
    std::deque<std::wstring> keys_;
};

} // namespace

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

void TFileNameList::Sort()
{
    if (count_ < 2)
        return;
    const size_t count = static_cast<size_t>(count_);
    TNaturalKeys keys(count);
    for (size_t i = 0; i < count; ++i)
        keys.AddName(items_[i].Str);
    keys.Finish();
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return keys.Compare(x, y, items_[x].Str, items_[y].Str) < 0;
    });
    TBaseStringItemList sorted(items_.size());
    for (size_t i = 0; i < count; ++i)
        sorted[i] = std::move(items_[order[i]]);
    items_.swap(sorted);
}

void TFileNameList::MoveTo(TUnicodeStringList* list, void* pointer)
{
    for (int32_t i = 0; i < count_; ++i)
        list->AddPointer(std::move(items_[static_cast<size_t>(i)].Str), pointer);
    Clear();
}

void ParseFileFilter(std::u16string_view filter, UnicodeString& name, TUnicodeStringDynArray& masks)
{
    masks.clear();
    const size_t bar = filter.find(u'|');
    if (bar == std::u16string_view::npos) {
        name = UnicodeString(filter);
        return;
    }
    name = UnicodeString(filter.substr(0, bar));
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
    if (masks.empty() || (masks.size() == 1 && masks[0].empty()))
        return true;
    for (const UnicodeString& mask : masks)
        if (MatchesFileMask(mask, fileName, true, false))
            return true;
    return false;
}

namespace {

struct TChooserListing
{
    const TUnicodeStringDynArray* Masks;
    TFileNameList* Folders;
    TFileNameList* Files;
};

void AddChooserEntry(void* data, UnicodeString name, bool isFolder)
{
    TChooserListing& listing = *static_cast<TChooserListing*>(data);
    if (isFolder)
        listing.Folders->Add(std::move(name));
    else if (MatchesAnyFileMask(*listing.Masks, name))
        listing.Files->Add(std::move(name));
}

} // namespace

TUnicodeStringList* ListChooserFolder(std::u16string_view folder, const TUnicodeStringDynArray& masks)
{
    TOwned<TFileNameList> folders = New<TFileNameList>();
    TOwned<TFileNameList> files = New<TFileNameList>();
    folders->SetSorted(false);
    files->SetSorted(false);
    // One walk gives both kinds; hidden names are included.
    TChooserListing listing{&masks, folders.get(), files.get()};
    ListFolderNames(folder, AddChooserEntry, &listing);
    // Sorting once is much cheaper than inserting one by one.
    folders->SetSorted(true);
    files->SetSorted(true);

    TOwned<TUnicodeStringList> result = New<TUnicodeStringList>();
    result->SetCapacity(folders->Count() + files->Count());
    folders->MoveTo(result.get(), reinterpret_cast<void*>(kListedFolderFlag));
    files->MoveTo(result.get(), nullptr);
    return result.release();
}
