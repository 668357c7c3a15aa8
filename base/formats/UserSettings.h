// A tiny per-user key/value store: "user_settings.ini" in a sub-folder of
// the user's configuration folder, every key in the section "main", saved
// in UTF-8 (with byte-order mark) right after every change so that values
// survive a crash that follows the write.
//
// An object is made for one use and freed right after it; several objects
// on one file see each other's changes only when made after the save.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/formats/IniFiles.h"

#include <cstdint>

class TUserSettings : public TObject
{
    QS_CLASS(TUserSettings, TObject)

    // The store in <user config folder>/<subFolder>; the folder and its
    // parents are made when missing.
    explicit TUserSettings(const UnicodeString& subFolder);
    // The same below the given configuration folder instead of the user's.
    TUserSettings(const UnicodeString& subFolder, const UnicodeString& configFolder);

    // False when the INI object could not be made; reads then answer empty
    // or 0 and writes do nothing.
    bool IsOpen() const { return ini_ != nullptr; }
    UnicodeString GetFileName() const;

    // The value in "main", or empty.
    UnicodeString ReadString(const UnicodeString& key);
    // "0x" hexadecimal accepted; 0 when absent or malformed.
    int32_t ReadInteger(const UnicodeString& key);
    // Decimal (no "0x" rewriting); 0 when absent or malformed.
    int64_t ReadInt64(const UnicodeString& key);

    // Each write is saved at once.
    void WriteString(const UnicodeString& key, const UnicodeString& value);
    void WriteInteger(const UnicodeString& key, int32_t value);
    void WriteInt64(const UnicodeString& key, int64_t value);

private:
    void Open(const UnicodeString& subFolder, const UnicodeString& configFolder);

    TOwned<TUnicodeIniFile> ini_;
};
