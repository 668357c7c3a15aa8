// The library's string lists, maps and multimaps: entries kept in insertion
// order, values handed out as library copies.
#include "StubExports.h"

#include <string>
#include <utility>
#include <vector>

// Implements the string list, map and multimap calls of the CEF C API over plain vectors. Strings
// come in through Text, which copies the caller's, and go out through Answer, which writes to the
// caller's string, so no pointer into a container is handed out. Maps and multimaps share one pair
// type and the helpers PairAt and FindValue; they differ in that a map refuses a key it already
// has. Lists and multimaps are counted while they live, so a test can tell whether some were not
// freed; maps are not counted. Only these counts are atomic: the containers have no lock.
std::atomic<int> cefstub::LiveLists{0};
std::atomic<int> cefstub::LiveMultimaps{0};

struct _cef_string_list_t
{
    std::vector<std::u16string> Items;
    // The index that cef_string_list_value refuses (test hook).
    size_t Unreadable = static_cast<size_t>(-1);
};

// Key/value pairs in insertion order; a map keeps one value per key.
struct TStringPairs
{
    std::vector<std::pair<std::u16string, std::u16string>> Items;
};

// Adds no members: PairAt and FindValue take the base pointer, and a null map converts to a null
// base pointer, so their own null checks cover it.
struct _cef_string_map_t : TStringPairs
{
};

struct _cef_string_multimap_t : TStringPairs
{
};

namespace {

std::u16string Text(const cef_string_t* s)
{
    // A null string and one without a buffer both read as empty. The length decides the end, so
    // embedded zero characters are kept.
    return s && s->str ? std::u16string(s->str, s->length) : std::u16string();
}

int Answer(const std::u16string& text, cef_string_t* out)
{
    // Without an output string the answer is 0, the same as for an entry that is not there.
    if (!out)
        return 0;
    cefstub::SetUtf16(text.data(), text.size(), out);
    return 1;
}

// The key or value of entry `index`.
int PairAt(const TStringPairs* pairs, size_t index, bool key, cef_string_t* out)
{
    if (!pairs || index >= pairs->Items.size())
        return 0;
    return Answer(key ? pairs->Items[index].first : pairs->Items[index].second, out);
}

// The value of the n-th entry with the key; nil when there is none.
const std::u16string* FindValue(const TStringPairs* pairs, const cef_string_t* key, size_t n)
{
    if (!pairs)
        return nullptr;
    // A null key becomes the empty key here, as it does on append, so an entry stored under a null
    // key is found again.
    const std::u16string k = Text(key);
    for (const auto& item : pairs->Items)
        if (item.first == k && n-- == 0)
            return &item.second;
    return nullptr;
}

} // namespace

extern "C" {

int cefstub_live_lists()
{
    return cefstub::LiveLists.load();
}

int cefstub_live_multimaps()
{
    return cefstub::LiveMultimaps.load();
}

void cefstub_set_unreadable_list_index(cef_string_list_t list, size_t index)
{
    if (list)
        list->Unreadable = index;
}

// ---------------------------------------------------------------------------
// Lists

cef_string_list_t cef_string_list_alloc()
{
    ++cefstub::LiveLists;
    return new _cef_string_list_t;
}

size_t cef_string_list_size(cef_string_list_t list)
{
    return list ? list->Items.size() : 0;
}

int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value)
{
    // Unreadable starts at the largest size_t, which no index below the size reaches, so nothing
    // is refused until the test hook sets it.
    if (!list || index >= list->Items.size() || index == list->Unreadable)
        return 0;
    return Answer(list->Items[index], value);
}

void cef_string_list_append(cef_string_list_t list, const cef_string_t* value)
{
    if (list)
        list->Items.push_back(Text(value));
}

void cef_string_list_clear(cef_string_list_t list)
{
    if (list)
        list->Items.clear();
}

void cef_string_list_free(cef_string_list_t list)
{
    // Returning early on null keeps the live count right, as nothing was counted for it.
    if (!list)
        return;
    delete list;
    --cefstub::LiveLists;
}

cef_string_list_t cef_string_list_copy(cef_string_list_t list)
{
    if (!list)
        return nullptr;
    ++cefstub::LiveLists;
    auto* copy = new _cef_string_list_t;
    // Only the items are copied; the refused index stays with the original, so the copy can be
    // read in full.
    copy->Items = list->Items;
    return copy;
}

// ---------------------------------------------------------------------------
// Maps: one value per key

cef_string_map_t cef_string_map_alloc()
{
    return new _cef_string_map_t;
}

size_t cef_string_map_size(cef_string_map_t map)
{
    return map ? map->Items.size() : 0;
}

int cef_string_map_find(cef_string_map_t map, const cef_string_t* key, cef_string_t* value)
{
    const std::u16string* found = FindValue(map, key, 0);
    return found ? Answer(*found, value) : 0;
}

int cef_string_map_key(cef_string_map_t map, size_t index, cef_string_t* key)
{
    return PairAt(map, index, true, key);
}

int cef_string_map_value(cef_string_map_t map, size_t index, cef_string_t* value)
{
    return PairAt(map, index, false, value);
}

int cef_string_map_append(cef_string_map_t map, const cef_string_t* key, const cef_string_t* value)
{
    // The first value of a key wins: a second append with that key answers 0 and leaves the entry
    // as it was.
    if (!map || FindValue(map, key, 0))
        return 0;
    map->Items.emplace_back(Text(key), Text(value));
    return 1;
}

void cef_string_map_clear(cef_string_map_t map)
{
    if (map)
        map->Items.clear();
}

void cef_string_map_free(cef_string_map_t map)
{
    delete map;
}

// ---------------------------------------------------------------------------
// Multimaps: any number of values per key

cef_string_multimap_t cef_string_multimap_alloc()
{
    ++cefstub::LiveMultimaps;
    return new _cef_string_multimap_t;
}

size_t cef_string_multimap_size(cef_string_multimap_t map)
{
    return map ? map->Items.size() : 0;
}

size_t cef_string_multimap_find_count(cef_string_multimap_t map, const cef_string_t* key)
{
    if (!map)
        return 0;
    const std::u16string k = Text(key);
    size_t n = 0;
    // Gives the bound for cef_string_multimap_enumerate: a count of 2 means value_index 0 and 1
    // have values, in the order they were appended.
    for (const auto& item : map->Items)
        n += item.first == k ? 1 : 0;
    return n;
}

int cef_string_multimap_enumerate(cef_string_multimap_t map, const cef_string_t* key, size_t value_index,
                                  cef_string_t* value)
{
    const std::u16string* found = FindValue(map, key, value_index);
    return found ? Answer(*found, value) : 0;
}

int cef_string_multimap_key(cef_string_multimap_t map, size_t index, cef_string_t* key)
{
    // The index runs over entries, not over distinct keys, so a key with three values comes back
    // at three indexes.
    return PairAt(map, index, true, key);
}

int cef_string_multimap_value(cef_string_multimap_t map, size_t index, cef_string_t* value)
{
    return PairAt(map, index, false, value);
}

int cef_string_multimap_append(cef_string_multimap_t map, const cef_string_t* key, const cef_string_t* value)
{
    if (!map)
        return 0;
    map->Items.emplace_back(Text(key), Text(value));
    return 1;
}

void cef_string_multimap_clear(cef_string_multimap_t map)
{
    if (map)
        map->Items.clear();
}

void cef_string_multimap_free(cef_string_multimap_t map)
{
    if (!map)
        return;
    delete map;
    --cefstub::LiveMultimaps;
}

} // extern "C"
