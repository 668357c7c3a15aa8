/*
 * Finds resources by name and hands them out as memory streams. LoadResourceData asks the override
 * list first and then the table compiled into the program; an override is copied for each caller,
 * while an embedded entry is streamed in place. The override list is one static object shared
 * without a lock here, so registering or freeing must not overlap with lookups.
 */
#include "resources/ResourceData.h"

#include "base/containers/StringLists.h"
#include "base/text/LocaleUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "resources/ResourceTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The stream keeps the pointer without copying, so the bytes must outlive it. The const_cast only
// suits SetPointer; embedded bytes must not be changed through Memory().
TResourceData::TResourceData(const void* data, int64_t size)
{
    SetPointer(const_cast<void*>(data), size);
}

int32_t TResourceData::Write(const void* /*buffer*/, int32_t /*count*/)
{
    return -1;
}

TCustomResourceData::TCustomResourceData(int64_t size)
{
    // At least one byte is asked for, since malloc(0) may return null and an empty resource would
    // then be taken for lack of memory.
    void* block = std::malloc(static_cast<size_t>(std::max<int64_t>(size, 1)));
    if (block == nullptr)
        throw EOutOfMemory(u"Out of memory");
    SetPointer(block, size);
}

TCustomResourceData::~TCustomResourceData()
{
    std::free(memory_);
}

namespace {

// Folding goes to upper case because the table is sorted that way: '_' (0x5F) comes after 'A'
// (0x41) but before 'a' (0x61), so folding to lower case would break the search. When one name
// begins the other, the shorter comes first.
int CompareAsciiNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 32);
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Owns the override list and frees it at program end.
struct TOverrides
{
    TOwned<TUnicodeStringList> List;
    // The list member is destroyed only after this body has run, so FreeResourceOverrides still
    // finds it.
    ~TOverrides() { FreeResourceOverrides(); }
};

TOverrides& Overrides()
{
    static TOverrides overrides;
    return overrides;
}

} // namespace

const TEmbeddedResource* FindEmbeddedResource(std::string_view name)
{
    // The table is sorted by its upper-case names, so an ASCII-folding compare
    // keeps the order.
    const auto table = EmbeddedResources();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const TEmbeddedResource& e, std::string_view n) {
                                   return CompareAsciiNoCase(e.NameView(), n) < 0;
                               });
    // lower_bound gives the first entry not below the name, which may be a different one or the
    // end, so equality is checked after the end test.
    if (name.empty() || it == table.end() || CompareAsciiNoCase(it->NameView(), name) != 0)
        return nullptr;
    return &*it;
}

TOwned<TResourceData> FindResourceOverride(std::u16string_view name)
{
    TUnicodeStringList* list = Overrides().List.get();
    if (list == nullptr)
        return nullptr;
    // Keys are stored in upper case by the registration, so the name is folded the same way here.
    // The cast holds because only TCustomResourceData objects are added to the list.
    auto* source = static_cast<TCustomResourceData*>(list->FindObject(UnicodeUpperCase(name)));
    if (source == nullptr)
        return nullptr;
    const int64_t size = source->GetSize();
    // The caller gets its own copy, which stays valid when the override is replaced or freed.
    TOwned<TResourceData> copy = New<TCustomResourceData>(size);
    if (size > 0)
        std::memcpy(copy->Memory(), source->Memory(), static_cast<size_t>(size));
    return copy;
}

TOwned<TResourceData> LoadResourceData(std::u16string_view name)
{
    if (TOwned<TResourceData> data = FindResourceOverride(name))
        return data;
    const TEmbeddedResource* entry = FindEmbeddedResource(StrToUtf8(name));
    if (entry == nullptr)
        return nullptr;
    return New<TResourceData>(entry->Begin, static_cast<int64_t>(entry->Size()));
}

void RegisterResourceOverrideForTests(std::u16string_view name, std::string_view bytes)
{
    TOwned<TUnicodeStringList>& list = Overrides().List;
    if (!list) {
        list = New<TUnicodeStringList>();
        list->SetSorted(true);
    }
    const UnicodeString key = UnicodeUpperCase(name);
    int32_t index = 0;
    if (list->Find(key, index)) {
        // The old object is fetched before the deletion, after which the index no longer refers to
        // it.
        TObject* old = list->GetObject(index);
        list->Delete(index);
        Free(old);
    }
    auto data = New<TCustomResourceData>(static_cast<int64_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(data->Memory(), bytes.data(), bytes.size());
    // Up to this point the data has an owner that frees it on an exception; release then leaves it
    // to the list, and FreeResourceOverrides frees it.
    list->AddObject(key, data.release());
}

void FreeResourceOverrides()
{
    FreeStringListAndObjects(Overrides().List);
}
