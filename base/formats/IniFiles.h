// INI files held in memory: sections of text lines with hashed, case-
// insensitive lookups of section names and keys, typed reads with defaults,
// writes and deletions, and saving in the encoding chosen for the file.
//
// One TUnicodeIniFile may be used from any thread: every operation enters
// one recursive lock, so operations of different threads run one after the
// other. An optional tamper check keeps the MD5 digest of the bytes last
// saved in the companion file (the name with ":Tamper" appended) and tells,
// after loading, whether the file still holds exactly those bytes.
#pragma once

#include "base/containers/HashedStringLists.h"
#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Interfaces.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/formats/IniStorage.h"
#include "base/threads/SyncObjs.h"

#include <cstdint>
#include <mutex>
#include <string_view>

// Told about every text that had to be cut at a line break: the text as
// given and the part that was kept.
using TIniStringCutEvent = TMethodPtr<void(const UnicodeString& uncut, const UnicodeString& cut)>;

// The process-wide hook of CutAtLineBreak, empty by default. It is used like
// a variable (`if (!OnIniStringCut) OnIniStringCut = ...;`, `= nullptr`);
// setting and reading it are guarded, so any thread may do either.
class TIniStringCutHook
{
public:
    TIniStringCutHook& operator=(const TIniStringCutEvent& event);
    TIniStringCutHook& operator=(std::nullptr_t);
    explicit operator bool() const;
    TIniStringCutEvent Get() const;

private:
    mutable std::mutex mutex_;
    TIniStringCutEvent event_;
};
extern TIniStringCutHook OnIniStringCut;

// The text up to, not including, its first NUL, LF, VT, FF, CR, U+2028 or
// U+2029. When something was cut, OnIniStringCut is told.
UnicodeString CutAtLineBreak(std::u16string_view text);

// Kinds of DoChange.
constexpr int32_t kIniLineAdded = 0;
constexpr int32_t kIniLineReplaced = 1;
constexpr int32_t kIniKeyDeleted = 2;

class TUnicodeIniFile : public TObject
{
    QS_CLASS(TUnicodeIniFile, TObject)

    // Loads the file when it exists. createMode is the mode of a file that a
    // save makes anew (less the umask).
    TUnicodeIniFile(const UnicodeString& fileName, bool autoSave, TIniEncoding encoding, bool readOnly,
                    bool tamperCheck, uint32_t createMode = kIniDefaultCreateMode);
    ~TUnicodeIniFile() override;
    TUnicodeIniFile(const TUnicodeIniFile&) = delete;
    TUnicodeIniFile& operator=(const TUnicodeIniFile&) = delete;
    // Saves when modified (also without auto-save, never when read-only).
    void BeforeDestruction() override;

    // True when the file has no section.
    virtual bool IsEmpty();

    UnicodeString ReadString(const UnicodeString& section, const UnicodeString& key,
                             const UnicodeString& def);
    // "0x" / "0X" before at least one more character reads as hexadecimal.
    int32_t ReadInteger(const UnicodeString& section, const UnicodeString& key, int32_t def);
    int64_t ReadInt64(const UnicodeString& section, const UnicodeString& key, int64_t def);
    // ReadInteger with the default 1 or 0; true when not 0.
    bool ReadBool(const UnicodeString& section, const UnicodeString& key, bool def);
    // Clears keys and adds the names of the section's lines, in order and
    // with the file's case; lines without "=" give an empty name, names
    // that read as comments are left out.
    void ReadSection(const UnicodeString& section, TUnicodeStringList* keys);
    // The value after the key's "="; False (value empty) when the section or
    // key is missing or the key reads as a comment.
    bool ReadValue(const UnicodeString& section, const UnicodeString& key, UnicodeString& value);

    // Section, key and value are cut at their first line break. A missing
    // section or key is appended; a key's last line is replaced, spelled as
    // given. Writing the stored line again changes nothing.
    void WriteString(const UnicodeString& section, const UnicodeString& key, const UnicodeString& value);
    void WriteInteger(const UnicodeString& section, const UnicodeString& key, int32_t value);
    void WriteInt64(const UnicodeString& section, const UnicodeString& key, int64_t value);
    // "1" or "0".
    void WriteBool(const UnicodeString& section, const UnicodeString& key, bool value);
    // A value equal to its default deletes the key instead (texts compared
    // exactly), so the file holds only values that differ from defaults.
    void WriteStringDef(const UnicodeString& section, const UnicodeString& key, const UnicodeString& value,
                        const UnicodeString& def);
    void WriteIntegerDef(const UnicodeString& section, const UnicodeString& key, int32_t value, int32_t def);
    void WriteInt64Def(const UnicodeString& section, const UnicodeString& key, int64_t value, int64_t def);
    void WriteBoolDef(const UnicodeString& section, const UnicodeString& key, bool value, bool def);
    // Removes the key's line; its section stays, also when left empty.
    void DeleteKey(const UnicodeString& section, const UnicodeString& key);

    // Saves when modified.
    void UpdateFile();
    // Writes the file unless the name is empty or the object read-only. A
    // save that fails leaves Modified set; an in-place save whose truncation
    // fails raises EStreamError.
    void SaveFile();

    UnicodeString GetFileName();
    bool IsTampered();
    bool IsModified();
    bool IsReadOnly();
    void SetReadOnly(bool value);
    TIniEncoding GetEncoding();

    // True when the text, after leading blanks (U+0020 only), starts with
    // "#" or ";".
    static bool IsCommentLine(std::u16string_view text);
    // True when the line is read as a section header: cut at its first line
    // break (silently) after trimming, it starts with "[" and ends with "]";
    // name receives the text between them, trimmed. Section names are
    // compared as the lookups compare section names and keys (SameIniName).
    static bool ReadSectionHeader(std::u16string_view line, UnicodeString& name);
    static bool SameIniName(std::u16string_view a, std::u16string_view b);

protected:
    // Called after each change of the memory copy: kIniLineAdded,
    // kIniLineReplaced (oldLine is the replaced line) or kIniKeyDeleted
    // (value and oldLine empty). Does nothing here.
    virtual void DoChange(int32_t kind, const UnicodeString& section, const UnicodeString& key,
                          const UnicodeString& value, const UnicodeString& oldLine);

    void LoadFile();
    UnicodeString DecodeText(const RawByteString& bytes);
    void ParseLines(const TUnicodeStringList& lines);
    THashedUnicodeStringList* AddSection(const UnicodeString& name);
    void ClearSections();
    // The line index of the key, -1 / kHashStale as THashedUnicodeStringList
    // answers.
    int32_t FindValue(const UnicodeString& section, const UnicodeString& key, UnicodeString& value,
                      bool onlyIfCurrent);
    UnicodeString ReadNumberText(const UnicodeString& section, const UnicodeString& key);
    // Fills keys as ReadSection does; answers the section's index, -1 or
    // THashedUnicodeStringList::kHashStale.
    int32_t GetSectionKeys(const UnicodeString& section, TUnicodeStringList* keys, bool onlyIfCurrent);
    // The text to save: each section's header, its lines and an empty line,
    // joined with CR LF.
    UnicodeString GetLines();
    void SaveIfAutoSave();

    THashedUnicodeStringList* SectionAt(int32_t index) const;

    TIntf<IReadWriteSync> lock_;
    TOwned<THashedUnicodeStringList> sections_;
    bool modified_ = false;
    bool autoSave_;
    bool readOnly_;
    UnicodeString fileName_;
    TIniEncoding encoding_;
    bool tamperCheck_;
    bool tampered_ = false;
    uint32_t createMode_;
};
