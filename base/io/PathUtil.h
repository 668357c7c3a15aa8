// Path text for Unix paths, the current and temporary folders, environment
// variables and the location of the running program.
//
// The only path delimiter is "/". The text routines do not normalise paths;
// ExpandFileName does. Nothing here raises for a file-system failure: it
// answers "" instead.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// 0 for a single code unit, 1 for a lead surrogate, 2 for a trail surrogate
// at the 1-based index; indexes outside the text give 0.
int UnicodeCharTypeAt(std::u16string_view s, long long index);

// 1-based index of the last character of S that is one of Delimiters (a
// surrogate is never taken as a delimiter); 0 when none.
long long LastDelimiter(std::u16string_view delimiters, std::u16string_view s);

// S with "/" appended unless it already ends with one; "" gives "/".
UnicodeString IncludeTrailingPathDelimiter(std::u16string_view s);
// S without one trailing "/".
UnicodeString ExcludeTrailingPathDelimiter(std::u16string_view s);
// Up to and including the last "/"; "" when there is none.
UnicodeString ExtractFilePath(std::u16string_view s);
// Before the last "/"; that "/" stays when it is the first character or
// follows another "/".
UnicodeString ExtractFileDir(std::u16string_view s);
// After the last "/" (all of S when there is none).
UnicodeString ExtractFileName(std::u16string_view s);
// From the last "." (included) when it comes after the last "/"; else "".
UnicodeString ExtractFileExt(std::u16string_view s);
// S without its extension, followed by ext.
UnicodeString ChangeFileExt(std::u16string_view s, std::u16string_view ext);
// True for the root folder and the empty path.
bool IsRootFolder(std::u16string_view path);

// The current working folder; "" when it cannot be found.
UnicodeString GetCurrentDir();
// The absolute, normalised name: relative names start at the current folder,
// "." and ".." parts are resolved and a leading "~" stands for HOME. An
// empty name gives the current folder.
UnicodeString ExpandFileName(std::u16string_view name);
// ExpandFileName of base + "/" + name.
UnicodeString ExpandFileNameFrom(std::u16string_view base, std::u16string_view name);

// TEMP, else TMP, else TMPDIR, else "/tmp/"; always with a trailing "/".
UnicodeString GetTempDir();
// The value of an environment variable; "" when unset.
UnicodeString GetEnvVar(std::u16string_view name);
// No system folders on this platform: always "".
UnicodeString GetSystemFolderPath(int id);

// The running program's full path and its folder with a trailing "/", stored
// once when the base library starts.
UnicodeString GetExeFileName();
UnicodeString GetExeDir();
void SetExeFileName(std::u16string_view path);
