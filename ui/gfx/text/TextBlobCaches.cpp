/*
 * Provides the line list that text breaking fills and the table of text blob caches, sorted by
 * key, with one table at a time marked as active. The table takes a new generation number before
 * it drops entries, so a change of number tells that earlier cache pointers may be stale.
 */
#include "ui/gfx/text/DrawingFont.h"

namespace {

// Line lists grow by whole blocks of this many entries.
constexpr int32_t kLineBlock = 10;

TTextBlobCaches* ActiveCaches = nullptr;
uint64_t LastGeneration = 0;

} // namespace

void TLineCharInds::Add(int32_t index, int32_t first, int32_t end, int32_t width)
{
    if (index < 0)
        return;
    // Index 10 grows the list to (10 / 10 + 1) * 10 = 20 entries. Items may therefore be longer
    // than Count, and readers must stop at Count.
    if (size_t(index) >= Items.size())
        Items.resize(size_t((index / kLineBlock + 1) * kLineBlock));
    Items[size_t(index)] = {first, end, width};
    if (index + 1 > Count)
        Count = index + 1;
}

TTextBlobCaches::TTextBlobCaches()
{
    SetSorted(true);
    SetDuplicates(dupError);
    NextGeneration();
}

void TTextBlobCaches::NextGeneration()
{
    // All tables draw from one counter, so two tables never share a number, and 0 is never given
    // out.
    generation_ = ++LastGeneration;
}

void TTextBlobCaches::BeforeDestruction()
{
    if (ActiveCaches == this)
        ActiveCaches = nullptr;
    FreeAll();
    TUnicodeStringList::BeforeDestruction();
}

void TTextBlobCaches::Clear()
{
    NextGeneration();
    TUnicodeStringList::Clear();
}

TTextBlobCache* TTextBlobCaches::Find(const UnicodeString& key) const
{
    int32_t index;
    if (!TUnicodeStringList::Find(key, index))
        return nullptr;
    return static_cast<TTextBlobCache*>(GetObject(index));
}

void TTextBlobCaches::AddCache(const UnicodeString& key, TOwned<TTextBlobCache> cache)
{
    // Ownership is given up only after the add succeeds; if it raises, the cache is still freed.
    AddObject(key, cache.get());
    cache.release();
}

void TTextBlobCaches::Trim(int64_t now)
{
    if (Count() < Limit)
        return;
    // Runs backwards, so that Delete shifts only entries already visited.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        auto* cache = static_cast<TTextBlobCache*>(GetObject(i));
        if (cache->Stamp < now - MaxAgeMs) {
            NextGeneration();
            Delete(i);
            Free(cache);
        }
    }
    // When removing the old entries was not enough, the whole table is emptied.
    if (Count() >= Limit)
        FreeAll();
}

void TTextBlobCaches::FreeAll()
{
    NextGeneration();
    ClearAndFreeObjects();
}

void BeginTextBlobCaches(TTextBlobCaches* caches)
{
    // The first table to begin stays active; a different one begun meanwhile is ignored, and its
    // end changes nothing.
    if (!ActiveCaches)
        ActiveCaches = caches;
}

void EndTextBlobCaches(TTextBlobCaches* caches)
{
    if (ActiveCaches == caches)
        ActiveCaches = nullptr;
}

TTextBlobCaches* ActiveTextBlobCaches()
{
    return ActiveCaches;
}
