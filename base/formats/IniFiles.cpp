/*
 * Holds an INI file in memory as an ordered list of sections, each a hashed list of its
 * "name=value" lines, and writes it back whole. The constructor loads and parses the file; value
 * lookups run under the read lock and try again under the write lock when a hash is stale. A
 * change edits the lists, sets modified_, calls DoChange and, with autoSave_, saves at once;
 * otherwise UpdateFile or BeforeDestruction saves. Methods that lock also call each other while
 * holding the lock, so it has to be re-entrant.
 */
#include "base/formats/IniFiles.h"

#include "base/debug/BaseDebug.h"
#include "base/hash/Hashers.h"
#include "base/io/FileUtil.h"
#include "base/text/Format.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"

namespace {

// Frees an object without letting anything escape (used while tearing down).
void FreeQuietly(TObject* obj)
{
    if (obj)
        TObjectDeleter{}(obj);
}

} // namespace

// ---- The cut hook ---------------------------------------------------------

TIniStringCutHook OnIniStringCut;

TIniStringCutHook& TIniStringCutHook::operator=(const TIniStringCutEvent& event)
{
    std::lock_guard<std::mutex> guard(mutex_);
    event_ = event;
    return *this;
}

TIniStringCutHook& TIniStringCutHook::operator=(std::nullptr_t)
{
    return *this = TIniStringCutEvent();
}

TIniStringCutHook::operator bool() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<bool>(event_);
}

TIniStringCutEvent TIniStringCutHook::Get() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Hands out a copy, so the caller can run the event after the mutex is free.
    return event_;
}

UnicodeString CutAtLineBreak(std::u16string_view text)
{
    size_t p = 0;
    while (p < text.size() && !IsLineBreak(text[p]))
        ++p;
    // Text without a break comes back whole and the hook is not called. With one, "ab\ncd" gives
    // "ab", and the hook is handed both the full and the cut text.
    if (p == text.size())
        return UnicodeString(text);
    UnicodeString cut(text.substr(0, p));
    // Called outside the hook's guard, so the hook may reset itself.
    if (const TIniStringCutEvent hook = OnIniStringCut.Get())
        hook(UnicodeString(text), cut);
    return cut;
}

// ---- TUnicodeIniFile: life and loading -------------------------------------

TUnicodeIniFile::TUnicodeIniFile(const UnicodeString& fileName, bool autoSave, TIniEncoding encoding,
                                 bool readOnly, bool tamperCheck, uint32_t createMode)
    : lock_(CreateReadWriteSync()), sections_(CreateHashedList()), autoSave_(autoSave), readOnly_(readOnly),
      fileName_(fileName), encoding_(encoding), tamperCheck_(tamperCheck), createMode_(createMode)
{
    TWriteLock write(lock_.Get());
    try {
        LoadFile();
    } catch (...) {
        // The destructor does not run for an object whose constructor raises, and sections_ does
        // not free the section lists it points to, so they are freed here.
        ClearSections();
        throw;
    }
}

TUnicodeIniFile::~TUnicodeIniFile()
{
    for (int32_t i = 0; i < sections_->Count(); ++i)
        FreeQuietly(sections_->GetObject(i));
}

void TUnicodeIniFile::BeforeDestruction()
{
    {
        // Unsaved changes are written here even without autoSave_. The inner block leaves the lock
        // before the parent's version runs.
        TWriteLock write(lock_.Get());
        if (modified_)
            SaveFile();
    }
    TObject::BeforeDestruction();
}

THashedUnicodeStringList* TUnicodeIniFile::SectionAt(int32_t index) const
{
    // The cast holds because AddSection, which stores the objects, puts in nothing but
    // THashedUnicodeStringList.
    return static_cast<THashedUnicodeStringList*>(sections_->GetObject(index));
}

// Between the loop and Clear the list holds pointers to freed sections, so the caller must keep
// other threads out.
void TUnicodeIniFile::ClearSections()
{
    for (int32_t i = 0; i < sections_->Count(); ++i)
        FreeQuietly(sections_->GetObject(i));
    sections_->Clear();
}

THashedUnicodeStringList* TUnicodeIniFile::AddSection(const UnicodeString& name)
{
    // The owner keeps the new list until AddObject has succeeded, so it is freed if that raises;
    // from then on ClearSections or the destructor frees it. No search for an existing section of
    // that name is made here: WriteString does it before calling, ParseLines does not.
    TOwned<THashedUnicodeStringList> list = CreateHashedList();
    sections_->AddObject(name, list.get());
    return list.release();
}

void TUnicodeIniFile::LoadFile()
{
    ClearSections();
    modified_ = false;
    tampered_ = false;
    // An empty file name makes an INI that lives in memory alone; SaveFile leaves early for it
    // too.
    if (fileName_.empty())
        return;
    RawByteString bytes;
    if (!ReadIniFileBytes(fileName_, bytes)) {
        // There but not to be opened (held locked through every try): a
        // save of what this object holds would replace the values it could
        // not read, so it saves nothing.
        if (UnicodeFileExists(fileName_)) {
            readOnly_ = true;
            LogError(GlobalLogger, u"The INI file " + fileName_ + u" cannot be read; it is left unchanged");
        }
        // A file that does not exist is no error: the object stays empty and keeps its readOnly_
        // setting, so a later save can create the file.
        return;
    }
    if (tamperCheck_) {
        // The digest is taken over the raw bytes, before decoding, because SaveFile takes it over
        // the encoded bytes it writes. A digest that cannot be read counts as tampered. The result
        // is only a flag: the lines are loaded either way.
        TMD5Digest stored{};
        tampered_ = !ReadTamperDigest(fileName_, stored) || stored != ThreadMD5Hasher()->CalcRawString(bytes);
    }
    const TOwned<TUnicodeStringList> lines = New<TUnicodeStringList>();
    lines->SetText(DecodeText(bytes));
    ParseLines(*lines);
}

UnicodeString TUnicodeIniFile::DecodeText(const RawByteString& bytes)
{
    TIniEncoding found = ieLatin1;
    // Decoding goes by the bytes alone. An encoding given to the constructor does not affect it
    // and stays in force for saving.
    UnicodeString text = DecodeIniBytes(bytes, found);
    // The kind found becomes the save encoding, UTF-8 included: saving a
    // UTF-8 file as Latin-1 would turn its other characters into "?".
    if (encoding_ == ieAuto)
        encoding_ = found;
    return text;
}

// Fills sections_ from the lines of the file. Blank lines and lines before the first header are
// not kept, so a later save writes the file without them; lines without "=" inside a section are
// kept as they are.
void TUnicodeIniFile::ParseLines(const TUnicodeStringList& lines)
{
    TWriteLock write(lock_.Get());
    THashedUnicodeStringList* current = nullptr;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const UnicodeString& line = lines[i];
        // The trimmed copy serves only to spot blank lines and headers. What gets stored is made
        // from the untrimmed line below, so blanks around a value survive.
        const UnicodeString t = CutAtLineBreak(Trim(line));
        if (t.empty())
            continue;
        UnicodeString name;
        if (ReadSectionHeader(t, name)) {
            current = AddSection(name);
            continue;
        }
        if (!current)
            continue; // before the first section header
        UnicodeString u = CutAtLineBreak(line);
        const size_t eq = u.find(u'=');
        if (eq != UnicodeString::npos) {
            // Only the name is trimmed: " Key = a" becomes "Key= a", and the blank after "=" stays
            // part of the value. Without this step a lookup of "Key" would have to match the name
            // with its blanks.
            bool blankBefore = false;
            for (size_t k = 0; k < eq && !blankBefore; ++k)
                blankBefore = u[k] <= u' ';
            if (blankBefore)
                u = Trim(std::u16string_view(u).substr(0, eq)) + u.substr(eq);
        }
        current->AddLine(std::move(u));
    }
}

// ---- Reading ----------------------------------------------------------------

bool TUnicodeIniFile::IsCommentLine(std::u16string_view text)
{
    // Only the blank itself is skipped; text that starts with a tab before "#" or ";" is not taken
    // for a comment.
    size_t p = 0;
    while (p < text.size() && text[p] == u' ')
        ++p;
    return p < text.size() && (text[p] == u'#' || text[p] == u';');
}

bool TUnicodeIniFile::ReadSectionHeader(std::u16string_view line, UnicodeString& name)
{
    name.clear();
    const UnicodeString trimmed = Trim(line);
    // A view into trimmed, which therefore has to live as long as t is used.
    std::u16string_view t = trimmed;
    size_t p = 0;
    // The break is searched for by hand, not through CutAtLineBreak, so testing a line does not
    // call the cut hook.
    while (p < t.size() && !IsLineBreak(t[p]))
        ++p;
    t = t.substr(0, p);
    // "[ a ]" gives the name "a" and "[]" an empty name, both as headers. "[a] ; note" does not
    // end in "]", so it is no header.
    if (t.size() < 2 || t.front() != u'[' || t.back() != u']')
        return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

bool TUnicodeIniFile::SameIniName(std::u16string_view a, std::u16string_view b)
{
    // As the hashed lists compare their keys: upper-cased through the locale.
    return UnicodeUpperCase(a) == UnicodeUpperCase(b);
}

bool TUnicodeIniFile::IsEmpty()
{
    TReadLock read(lock_.Get());
    // A section without lines still counts, so a file holding just "[A]" is not empty.
    return sections_->Count() == 0;
}

// Returns the line's index within its section, or a negative value: not found or, when
// onlyIfCurrent is set, possibly kHashStale. value is set only on success. The caller holds the
// lock, as the index is good only until the next change.
int32_t TUnicodeIniFile::FindValue(const UnicodeString& section, const UnicodeString& key,
                                   UnicodeString& value, bool onlyIfCurrent)
{
    const int32_t i = sections_->IndexOf(section, onlyIfCurrent);
    if (i < 0)
        return i;
    std::u16string_view line;
    const int32_t j = SectionAt(i)->IndexOfName(key, onlyIfCurrent, line);
    if (j < 0)
        return j;
    // Everything after the stored name and its "=" (the stored name matched
    // the key ignoring case, so it may differ from it in length).
    value.assign(line.substr(line.find(u'=') + 1));
    return j;
}

bool TUnicodeIniFile::ReadValue(const UnicodeString& section, const UnicodeString& key, UnicodeString& value)
{
    value.clear();
    // Keeps commented-out entries from being read as values: asking for ";Port" finds nothing even
    // when the section has the line ";Port=80".
    if (IsCommentLine(key))
        return false;
    TReadLock read(lock_.Get());
    int32_t j = FindValue(section, key, value, true);
    if (j == THashedUnicodeStringList::kHashStale) {
        // A stale hash is rebuilt only under the write side.
        TWriteLock write(lock_.Get());
        // The search starts over from the section name, so no index from the first try is relied
        // on.
        j = FindValue(section, key, value, false);
    }
    if (j < 0) {
        value.clear();
        return false;
    }
    return true;
}

UnicodeString TUnicodeIniFile::ReadString(const UnicodeString& section, const UnicodeString& key,
                                          const UnicodeString& def)
{
    UnicodeString value;
    if (ReadValue(section, key, value))
        return value;
    return def;
}

UnicodeString TUnicodeIniFile::ReadNumberText(const UnicodeString& section, const UnicodeString& key)
{
    UnicodeString text = ReadString(section, key, UnicodeString());
    // Turns "0x1F" into "$1F", the hexadecimal form handed to the number parsers. A bare "0x" is
    // too short and stays as it is, and so does a text with a sign in front.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text.replace(0, 2, u"$");
    return text;
}

int32_t TUnicodeIniFile::ReadInteger(const UnicodeString& section, const UnicodeString& key, int32_t def)
{
    return StrToIntDef(ReadNumberText(section, key), def);
}

int64_t TUnicodeIniFile::ReadInt64(const UnicodeString& section, const UnicodeString& key, int64_t def)
{
    return StrToInt64Def(ReadNumberText(section, key), def);
}

bool TUnicodeIniFile::ReadBool(const UnicodeString& section, const UnicodeString& key, bool def)
{
    // Any non-zero number is true, so "2" reads as true; the default passes through ReadInteger as
    // 1 or 0.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Adds to keys without clearing it, which ReadSection does beforehand. A negative result means
// that nothing was added; kHashStale among these asks for a second call under the write lock.
int32_t TUnicodeIniFile::GetSectionKeys(const UnicodeString& section, TUnicodeStringList* keys,
                                        bool onlyIfCurrent)
{
    const int32_t i = sections_->IndexOf(section, onlyIfCurrent);
    if (i < 0)
        return i;
    const THashedUnicodeStringList* list = SectionAt(i);
    for (int32_t j = 0; j < list->Count(); ++j) {
        const UnicodeString& line = list->Get(j);
        const size_t eq = line.find(u'=');
        UnicodeString name = eq == UnicodeString::npos ? UnicodeString() : line.substr(0, eq);
        if (!IsCommentLine(name))
            keys->Add(std::move(name));
    }
    return i;
}

void TUnicodeIniFile::ReadSection(const UnicodeString& section, TUnicodeStringList* keys)
{
    TReadLock read(lock_.Get());
    keys->Clear();
    if (GetSectionKeys(section, keys, true) == THashedUnicodeStringList::kHashStale) {
        TWriteLock write(lock_.Get());
        keys->Clear();
        GetSectionKeys(section, keys, false);
    }
}

// ---- Writing ----------------------------------------------------------------

void TUnicodeIniFile::DoChange(int32_t, const UnicodeString&, const UnicodeString&, const UnicodeString&,
                               const UnicodeString&)
{
}

void TUnicodeIniFile::WriteString(const UnicodeString& section, const UnicodeString& key,
                                  const UnicodeString& value)
{
    TWriteLock write(lock_.Get());
    // All three parts are cut so that a break inside one of them cannot put further lines or
    // headers into the saved file.
    const UnicodeString s = CutAtLineBreak(section);
    const UnicodeString k = CutAtLineBreak(key);
    const UnicodeString v = CutAtLineBreak(value);
    UnicodeString line = k + u"=" + v;
    const int32_t i = sections_->IndexOf(s, false);
    THashedUnicodeStringList* list = i >= 0 ? SectionAt(i) : AddSection(s);
    // A section just added has no lines, so the key search is skipped.
    const int32_t j = i >= 0 ? list->IndexOfName(k, false) : -1;
    if (j < 0) {
        list->AddLine(std::move(line));
        modified_ = true;
        // Called with the write lock held, after the list has changed and before any save.
        DoChange(kIniLineAdded, s, k, v, UnicodeString());
    } else if (list->Get(j) != line) {
        // Copied before Put replaces the line, since DoChange is given the old text. Whole lines
        // are compared, so writing "port" over "Port=80" with the same value still replaces the
        // line and marks a change.
        const UnicodeString oldLine = list->Get(j);
        list->Put(j, std::move(line));
        modified_ = true;
        DoChange(kIniLineReplaced, s, k, v, oldLine);
    }
    // Also reached when nothing changed: modified_ may still be set from a save that failed, which
    // is then tried again.
    SaveIfAutoSave();
}

void TUnicodeIniFile::WriteInteger(const UnicodeString& section, const UnicodeString& key, int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

void TUnicodeIniFile::WriteInt64(const UnicodeString& section, const UnicodeString& key, int64_t value)
{
    WriteString(section, key, Int64ToStr(value));
}

void TUnicodeIniFile::WriteBool(const UnicodeString& section, const UnicodeString& key, bool value)
{
    WriteString(section, key, value ? u"1" : u"0");
}

namespace {

// Writes the value with Write, or deletes the key when the value is the
// default, so that defaults never stand in the file.
template <auto Write, class T>
void WriteUnlessDefault(TUnicodeIniFile& ini, const UnicodeString& section, const UnicodeString& key,
                        const T& value, const T& def)
{
    // Reading with the same default gives the value back: writing 80 with default 80 deletes the
    // key, and ReadInteger with 80 still returns 80. A changed default in the program therefore
    // also changes what such keys read as.
    if (value == def)
        ini.DeleteKey(section, key);
    else
        (ini.*Write)(section, key, value);
}

} // namespace

void TUnicodeIniFile::WriteStringDef(const UnicodeString& section, const UnicodeString& key,
                                     const UnicodeString& value, const UnicodeString& def)
{
    WriteUnlessDefault<&TUnicodeIniFile::WriteString>(*this, section, key, value, def);
}

void TUnicodeIniFile::WriteIntegerDef(const UnicodeString& section, const UnicodeString& key, int32_t value,
                                      int32_t def)
{
    WriteUnlessDefault<&TUnicodeIniFile::WriteInteger>(*this, section, key, value, def);
}

void TUnicodeIniFile::WriteInt64Def(const UnicodeString& section, const UnicodeString& key, int64_t value,
                                    int64_t def)
{
    WriteUnlessDefault<&TUnicodeIniFile::WriteInt64>(*this, section, key, value, def);
}

void TUnicodeIniFile::WriteBoolDef(const UnicodeString& section, const UnicodeString& key, bool value,
                                   bool def)
{
    WriteUnlessDefault<&TUnicodeIniFile::WriteBool>(*this, section, key, value, def);
}

void TUnicodeIniFile::DeleteKey(const UnicodeString& section, const UnicodeString& key)
{
    TWriteLock write(lock_.Get());
    UnicodeString value;
    const int32_t j = FindValue(section, key, value, false);
    if (j >= 0) {
        // FindValue returns only the line's index, so the section is looked up again; the write
        // lock keeps both indexes valid. The section stays in the list even when its last line
        // goes.
        SectionAt(sections_->IndexOf(section, false))->Delete(j);
        modified_ = true;
        DoChange(kIniKeyDeleted, section, key, UnicodeString(), UnicodeString());
    }
    SaveIfAutoSave();
}

// ---- Saving -----------------------------------------------------------------

UnicodeString TUnicodeIniFile::GetLines()
{
    TReadLock read(lock_.Get());
    UnicodeString text;
    bool first = true;
    // Puts the line end before each part except the first. One section A with x=1 gives "[A]", CR
    // LF, "x=1", CR LF; the empty part added after each section becomes a blank line once another
    // section follows.
    const auto add = [&](std::u16string_view part) {
        if (!first)
            text += u"\r\n";
        first = false;
        text += part;
    };
    for (int32_t i = 0; i < sections_->Count(); ++i) {
        add(u"[" + sections_->Get(i) + u"]");
        const THashedUnicodeStringList* list = SectionAt(i);
        for (int32_t j = 0; j < list->Count(); ++j)
            add(list->Get(j));
        add(u"");
    }
    return text;
}

void TUnicodeIniFile::SaveFile()
{
    TWriteLock write(lock_.Get());
    // Returns without an error and leaves modified_ set, so the changes remain pending in memory.
    if (fileName_.empty() || readOnly_)
        return;
    const RawByteString bytes = EncodeIniText(GetLines(), encoding_);
    TMD5Digest digest{};
    // Taken over exactly the bytes handed to SaveIniFileBytes, the same form that LoadFile checks.
    if (tamperCheck_)
        digest = ThreadMD5Hasher()->CalcRawString(bytes);
    // A failed save keeps modified_ set, so a later call tries again. It also leaves the stored
    // digest alone; writing the digest first would make the old file look tampered at the next
    // load.
    if (!SaveIniFileBytes(fileName_, bytes, createMode_))
        return;
    modified_ = false;
    if (tamperCheck_)
        WriteTamperDigest(fileName_, digest);
}

void TUnicodeIniFile::SaveIfAutoSave()
{
    // Reads modified_ without locking; both callers hold the write lock.
    if (modified_ && autoSave_)
        SaveFile();
}

void TUnicodeIniFile::UpdateFile()
{
    TReadLock read(lock_.Get());
    if (modified_)
        SaveFile();
}

// ---- State ------------------------------------------------------------------

UnicodeString TUnicodeIniFile::GetFileName()
{
    TReadLock read(lock_.Get());
    return fileName_;
}

bool TUnicodeIniFile::IsTampered()
{
    TReadLock read(lock_.Get());
    // Tells how the file was found at loading; a later save does not reset it.
    return tampered_;
}

bool TUnicodeIniFile::IsModified()
{
    TReadLock read(lock_.Get());
    return modified_;
}

bool TUnicodeIniFile::IsReadOnly()
{
    TReadLock read(lock_.Get());
    return readOnly_;
}

void TUnicodeIniFile::SetReadOnly(bool value)
{
    TWriteLock write(lock_.Get());
    // Blocks saving only: WriteString and DeleteKey still change the lists. Clearing the flag
    // after LoadFile set it for an unreadable file lets the next save replace that file.
    readOnly_ = value;
}

TIniEncoding TUnicodeIniFile::GetEncoding()
{
    TReadLock read(lock_.Get());
    // After a load with ieAuto this is the kind found in the file; it remains ieAuto when no file
    // was read.
    return encoding_;
}
