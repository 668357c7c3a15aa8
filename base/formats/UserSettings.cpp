/*
 * Keeps string and integer settings in one section of an INI file. Both constructors go through
 * Open, which either creates the INI object or leaves it null. Reads and writes test that pointer
 * first, directly or through the string methods, so callers can use a closed store without
 * checking.
 */
#include "base/formats/UserSettings.h"

#include "base/io/FileUtil.h"
#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"

namespace {

const char16_t kSection[] = u"main";
const char16_t kFileName[] = u"user_settings.ini";

} // namespace

TUserSettings::TUserSettings(const UnicodeString& subFolder)
{
    Open(subFolder, GetKnownPath(kpkUserConfig));
}

TUserSettings::TUserSettings(const UnicodeString& subFolder, const UnicodeString& configFolder)
{
    Open(subFolder, configFolder);
}

void TUserSettings::Open(const UnicodeString& subFolder, const UnicodeString& configFolder)
{
    const UnicodeString folder = IncludeTrailingPathDelimiter(configFolder) + subFolder;
    UnicodeForceDirectories(folder); // a failure shows when the file is saved
    // An exception from the INI object does not leave the constructor; IsOpen then answers false.
    try {
        ini_ = New<TUnicodeIniFile>(IncludeTrailingPathDelimiter(folder) + kFileName, true, ieUtf8, false,
                                    false);
    } catch (...) {
        ini_.reset(); // the store stays closed
    }
}

UnicodeString TUserSettings::GetFileName() const
{
    return ini_ ? ini_->GetFileName() : UnicodeString();
}

UnicodeString TUserSettings::ReadString(const UnicodeString& key)
{
    return ini_ ? ini_->ReadString(kSection, key, UnicodeString()) : UnicodeString();
}

int32_t TUserSettings::ReadInteger(const UnicodeString& key)
{
    return ini_ ? ini_->ReadInteger(kSection, key, 0) : 0;
}

int64_t TUserSettings::ReadInt64(const UnicodeString& key)
{
    // Going through ReadString covers the closed store too: it answers empty text, which converts
    // to the default 0.
    return StrToInt64Def(ReadString(key), 0);
}

void TUserSettings::WriteString(const UnicodeString& key, const UnicodeString& value)
{
    if (ini_)
        ini_->WriteString(kSection, key, value);
}

void TUserSettings::WriteInteger(const UnicodeString& key, int32_t value)
{
    if (ini_)
        ini_->WriteInteger(kSection, key, value);
}

void TUserSettings::WriteInt64(const UnicodeString& key, int64_t value)
{
    // Stored as text, so a value beyond 32 bits such as 5000000000 is kept whole for ReadInt64.
    WriteString(key, Int64ToStr(value));
}
