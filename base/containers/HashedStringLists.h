// Hashed string lists: an unsorted list of lines with case-insensitive
// hashes of whole lines and of names (the text before the first "="). The
// INI files keep their sections and section lines in them.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Which part of each line a TUnicodeStringHash keys on.
enum TLineKeyPart : int32_t {
    lkWholeLine = 0,
    // The text before the first "="; a line without one has no key.
    lkName = 1,
};

// An open-addressing table of keys that live in the lines of a list it
// does not own. Each slot holds a key's hash and its line's index; beside
// the slots, by index, stands where each line's text is, so a look-up
// reads the line without going through the list, and nothing is copied.
// Keys compare by their upper-cased forms through the fixed locale (ASCII
// text by a-z to A-Z, four units at a time, without the locale); of
// several equal keys the one added last is found. The owner keeps the
// places current: Repoint after a line's text was replaced by one with the
// same key, RepointAll after the lines moved, Clear after anything else.
// Look-ups may run on several threads at once; the other calls may not.
class TUnicodeStringHash : public TObject
{
    QS_CLASS(TUnicodeStringHash, TObject)

    explicit TUnicodeStringHash(TLineKeyPart part) : part_(part) {}
    TUnicodeStringHash(const TUnicodeStringHash&) = delete;
    TUnicodeStringHash& operator=(const TUnicodeStringHash&) = delete;

    // The hash of the code units as they are, four at a time (an
    // upper-cased key's hash is HashOf its upper-cased form).
    static uint32_t HashOf(std::u16string_view key);
    // The key of the line; false when the line has none.
    bool KeyOf(std::u16string_view line, std::u16string_view& key) const;
    // Adds the line, stored at `index` of the owner's list, which must not
    // be below an index added before; an equal key added before is no
    // longer found.
    void Add(std::u16string_view line, int32_t index);
    // The index of the line whose key equals key ignoring case, or -1;
    // `line` receives that line's text (empty when none).
    int32_t IndexOf(std::u16string_view key, std::u16string_view& line) const;
    // Points line `index` at its new text, whose key is spelled as the old
    // one's.
    void Repoint(std::u16string_view line, int32_t index);
    // Points every line added at its text where it stands now.
    void RepointAll(const TUnicodeStringList& lines);
    // Empties the table; its storage is kept for the next fill.
    void Clear();

private:
    static constexpr int32_t kEmptySlot = -1;
    struct TSlot
    {
        uint32_t Hash = 0;
        // The line, or kEmptySlot.
        int32_t Index = kEmptySlot;
    };
    // Where a line added stands, for its index.
    struct TPlace
    {
        // The line's text, which starts with the key; nullptr for a line
        // that was not added.
        const char16_t* Line = nullptr;
        uint32_t LineLength = 0;
        uint32_t KeyLength = 0;
    };

    void Grow();
    std::u16string_view StoredKey(int32_t index) const;

    TLineKeyPart part_;
    // A power of two in size (or empty), at most half full: small, so that
    // a look-up's first probe is mostly the only one.
    std::vector<TSlot> slots_;
    std::vector<TPlace> places_;
    size_t used_ = 0;
};

// An unsorted list of lines, each with an attached object it never frees,
// and two hashes: whole lines and names (the text before the first "="),
// both ignoring case as TUnicodeStringHash does. A hash is built at its
// first use; an added line joins the hashes that are current, a replaced
// line keeps the name hash current when its name is spelled as before, and
// any other change leaves them stale until their next use.
class THashedUnicodeStringList : public TObject
{
    QS_CLASS(THashedUnicodeStringList, TObject)

    THashedUnicodeStringList();
    THashedUnicodeStringList(const THashedUnicodeStringList&) = delete;
    THashedUnicodeStringList& operator=(const THashedUnicodeStringList&) = delete;

    int32_t Count() const { return lines_->Count(); }
    const UnicodeString& Get(int32_t index) const { return lines_->Get(index); }
    TObject* GetObject(int32_t index) const { return lines_->GetObject(index); }
    const TUnicodeStringList& Lines() const { return *lines_; }

    void AddLine(UnicodeString text) { AddObject(std::move(text), nullptr); }
    void AddObject(UnicodeString text, TObject* obj);
    void Put(int32_t index, UnicodeString text);
    void Delete(int32_t index);
    void Clear();

    // What IndexOf and IndexOfName answer for a stale hash when onlyIfCurrent
    // is set: a caller under a read lock must not rebuild it and asks again
    // under its write lock. Apart from -1 ("not found"), so it is -2.
    static constexpr int32_t kHashStale = -2;

    // The highest index whose line / name equals the argument ignoring case,
    // or -1. While the hash is stale: kHashStale when onlyIfCurrent is set,
    // else the hash is rebuilt first (callers rebuild only under their write
    // lock).
    int32_t IndexOf(std::u16string_view text, bool onlyIfCurrent);
    int32_t IndexOfName(std::u16string_view name, bool onlyIfCurrent);
    // IndexOfName that also answers the line's text (empty when none; valid
    // until the list changes), read through the hash without a second look
    // into the list.
    int32_t IndexOfName(std::u16string_view name, bool onlyIfCurrent, std::u16string_view& line);

protected:
    // Fills the hash from every line.
    void Rebuild(TUnicodeStringHash& hash) const;
    void Changed();

private:
    TOwned<TUnicodeStringList> lines_;
    TOwned<TUnicodeStringHash> valueHash_;
    TOwned<TUnicodeStringHash> nameHash_;
    bool valueHashValid_ = false;
    bool nameHashValid_ = false;
};

TOwned<THashedUnicodeStringList> CreateHashedList();
