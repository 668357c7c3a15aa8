// The user's standard folders and the checks of folder names and paths that
// the user types.
//
// The XDG user folders (downloads, pictures, documents, desktop, videos) come
// from the desktop's "user-dirs.dirs" file in the user config folder, which
// is read again whenever its modification time changes; the cache is shared
// by all threads under a lock. Nothing here raises.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

enum TKnownPathKind {
    kpkSystemVolumeRoot,
    kpkUserProfile,
    kpkDownloads,
    kpkPictures,
    kpkDocuments,
    kpkDesktop,
    kpkRoamingAppData,
    kpkLocalAppData,
    kpkInternetCache,
    kpkVideos,
    kpkStartMenuPrograms,
    kpkStartup,
    kpkTemp,
    kpkWindows,
    kpkSavedGames,
    kpkQuickLaunch,
    kpkUserConfig,
    kpkUserData,
    kpkUserCache,
};

// The folder of a kind; "" for the kinds this platform does not have and
// when the sources are empty. No trailing "/" is added.
UnicodeString GetKnownPath(TKnownPathKind kind);
// HOME + "/" + name; "" when HOME is empty or unset.
UnicodeString GetHomeSubFolder(std::u16string_view name);
// GLib's user config, data and cache folders; "" when GLib answers nothing
// or a relative path (a relative XDG_CONFIG_HOME, XDG_DATA_HOME or
// XDG_CACHE_HOME is invalid and ignored: the kinds then fall back to the
// folders under HOME).
UnicodeString GetUserConfigDir();
UnicodeString GetUserDataDir();
UnicodeString GetUserCacheDir();
// The expanded value of a key of "user-dirs.dirs" (such as
// "XDG_DOWNLOAD_DIR"), matched case-sensitively; the first of several lines
// with the key wins. "" when the key has no usable value.
UnicodeString GetXdgUserDir(std::u16string_view key);

// The single word the shell expansion (wordexp) gives for the text; "" when
// it fails or gives no word or several. Command substitution is always
// refused (WRDE_NOCMD is added to the flags), so no program can run.
RawByteString ExpandShellWord(const RawByteString& text, int flags);

// True for the characters a folder name must not hold: codes 0 to 31, "*",
// "?" and "|".
bool IsForbiddenNameChar(char16_t c);
// Trims characters of code 0 to 32 from both ends, collapses runs of "/"
// into one and trims every part between the "/".
void NormalizeFolderPath(UnicodeString& path);
// True when no character of the name is forbidden.
bool IsValidFolderName(std::u16string_view name);
// False for a path that is empty after trimming; else whether every part of
// the normalized path is a valid folder name (empty parts are valid).
bool IsValidFolderPath(std::u16string_view path);
// Cuts a normalized path before its first part that is not a valid folder
// name; the first part always stays and is followed by "/": "/home/a/b*c/d"
// gives "/home/a", "x" gives "x/". An empty path stays empty.
void TruncateToValidPath(UnicodeString& path);
