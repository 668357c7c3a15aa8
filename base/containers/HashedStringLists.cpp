#include "base/containers/HashedStringLists.h"

#include "base/text/LocaleUtil.h"

// ---- TUnicodeStringHash ---------------------------------------------------

TUnicodeStringHash::~TUnicodeStringHash()
{
    Clear();
}

uint32_t TUnicodeStringHash::HashOf(std::u16string_view key)
{
    uint32_t hash = 0;
    for (char16_t c : key)
        hash = ((hash << 2) | (hash >> 30)) ^ c;
    return hash;
}

void TUnicodeStringHash::Add(UnicodeString key, int32_t index)
{
    TUnicodeHashItem*& head = buckets_[HashOf(key) & 0xFF];
    head = new TUnicodeHashItem{head, std::move(key), index};
}

const TUnicodeHashItem* TUnicodeStringHash::FindSlot(std::u16string_view key) const
{
    for (const TUnicodeHashItem* item = buckets_[HashOf(key) & 0xFF]; item; item = item->Next)
        if (item->Key == key)
            return item;
    return nullptr;
}

int32_t TUnicodeStringHash::ValueOf(std::u16string_view key) const
{
    const TUnicodeHashItem* item = FindSlot(key);
    return item ? item->Index : -1;
}

void TUnicodeStringHash::Clear()
{
    for (TUnicodeHashItem*& head : buckets_) {
        while (head) {
            TUnicodeHashItem* next = head->Next;
            delete head;
            head = next;
        }
    }
}

// ---- THashedUnicodeStringList ---------------------------------------------

THashedUnicodeStringList::THashedUnicodeStringList()
    : lines_(New<TUnicodeStringList>()), valueHash_(New<TUnicodeStringHash>()),
      nameHash_(New<TUnicodeStringHash>())
{
}

TOwned<THashedUnicodeStringList> CreateHashedList()
{
    return New<THashedUnicodeStringList>();
}

void THashedUnicodeStringList::Changed()
{
    valueHashValid_ = false;
    nameHashValid_ = false;
}

void THashedUnicodeStringList::AddObject(UnicodeString text, TObject* obj)
{
    lines_->AddObject(std::move(text), obj);
    Changed();
}

void THashedUnicodeStringList::Put(int32_t index, UnicodeString text)
{
    lines_->Put(index, std::move(text));
    Changed();
}

void THashedUnicodeStringList::Delete(int32_t index)
{
    lines_->Delete(index);
    Changed();
}

void THashedUnicodeStringList::Clear()
{
    lines_->Clear();
    Changed();
}

void THashedUnicodeStringList::UpdateValueHash()
{
    valueHash_->Clear();
    for (int32_t i = 0; i < lines_->Count(); ++i)
        valueHash_->Add(UnicodeUpperCase(lines_->Get(i)), i);
    valueHashValid_ = true;
}

void THashedUnicodeStringList::UpdateNameHash()
{
    nameHash_->Clear();
    for (int32_t i = 0; i < lines_->Count(); ++i) {
        const UnicodeString& line = lines_->Get(i);
        const size_t eq = line.find(u'=');
        if (eq != UnicodeString::npos)
            nameHash_->Add(UnicodeUpperCase(std::u16string_view(line).substr(0, eq)), i);
    }
    nameHashValid_ = true;
}

int32_t THashedUnicodeStringList::IndexOf(std::u16string_view text, bool onlyIfCurrent)
{
    if (!valueHashValid_) {
        if (onlyIfCurrent)
            return kHashStale;
        UpdateValueHash();
    }
    return valueHash_->ValueOf(UnicodeUpperCase(text));
}

int32_t THashedUnicodeStringList::IndexOfName(std::u16string_view name, bool onlyIfCurrent)
{
    if (!nameHashValid_) {
        if (onlyIfCurrent)
            return kHashStale;
        UpdateNameHash();
    }
    return nameHash_->ValueOf(UnicodeUpperCase(name));
}
