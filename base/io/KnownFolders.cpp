/*
 * Finds folders by trying sources in order and taking the first non-empty answer, and cleans and
 * checks typed folder paths. GetKnownPath chooses the sources; downloads, pictures and the like go
 * through GetXdgUserDir, which refreshes one process-wide cache under its lock and then searches
 * it. That refresh calls GetKnownPath for the config folder while the lock is held, so the config
 * branch must never lead back to GetXdgUserDir: the mutex is not recursive. The path checks all
 * split on "/" after NormalizeFolderPath has run.
 */
#include "base/io/KnownFolders.h"

#include "base/containers/StringLists.h"
#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/Format.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <glib.h>
#include <sys/stat.h>
#include <wordexp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <mutex>

namespace {

constexpr char16_t kXdgFileName[] = u"user-dirs.dirs";

// The XDG user folders as last read, with the file they came from and its
// modification time (nanoseconds; 0 when it could not be examined).
struct TXdgCache
{
    // Guards the three fields below, during the refresh as well as the search.
    std::mutex Lock;
    // Kept in file order with duplicate keys, so a search from the front finds the earliest line.
    TUnicodeStringKeyValues Dirs;
    // Compared along with the time, because a changed environment can move the config folder to
    // another file.
    UnicodeString FileName;
    int64_t Time = 0;
};

TXdgCache& XdgCache()
{
    static TXdgCache cache;
    return cache;
}

// Joins seconds and nanoseconds into one number: 5 s and 7 ns give 5000000007. Two writes within
// the same second can thus still be told apart.
int64_t FileTimeNs(const UnicodeString& name)
{
    struct stat st = {};
    if (::stat(StrToUtf8(name).c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// With HOME=/home/a, the line XDG_DOWNLOAD_DIR="$HOME/Downloads" is cut at the first "="; the
// value still has its quotes, and the shell expansion removes them and yields /home/a/Downloads.
// Lines that do not fit are skipped one by one without ending the parse.
void ParseXdgLines(const TRawByteStringList& lines, TUnicodeStringKeyValues& dirs)
{
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const RawByteString& line = lines[i];
        const size_t eq = line.find('=');
        if (eq == RawByteString::npos || eq == 0)
            continue;
        const UnicodeString key = Trim(Utf8ToStr(std::string_view(line).substr(0, eq)));
        if (key.empty() || key[0] == u'#')
            continue;
        const RawByteString value = line.substr(eq + 1);
        // Values that would be globbed are not taken.
        if (value.find_first_of("*?") != RawByteString::npos)
            continue;
        const RawByteString expanded = ExpandShellWord(value, WRDE_NOCMD);
        // An empty expansion also stands for failure or several words, so an unquoted value with a
        // blank inside is dropped and the folder under HOME gets its turn.
        if (!expanded.empty())
            dirs.push_back({key, Utf8ToStr(expanded)});
    }
}

// Reads "user-dirs.dirs" again when its name or modification time changed.
// The caller holds the cache lock.
void LoadXdgUserDirs(TXdgCache& cache)
{
    const UnicodeString fileName = IncludeTrailingPathDelimiter(GetKnownPath(kpkUserConfig)) + kXdgFileName;
    const int64_t time = FileTimeNs(fileName);
    // A missing file has time 0 and matches on the next call, so it is not opened again until it
    // appears. The very first call always passes this test, since the cached name is still empty
    // and the built name is not.
    if (time == cache.Time && fileName == cache.FileName)
        return;
    // The time was taken before reading and is stored before the file is opened. A later change
    // therefore brings a different time and a new read, while a file that fails to load is not
    // retried on every call.
    cache.Time = time;
    cache.FileName = fileName;
    // Cleared before the attempt, so entries of the former file do not outlive a failed read.
    cache.Dirs.clear();
    try {
        TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, fomRead);
        if (!stream)
            return;
        TOwned<TRawByteStringList> lines = New<TRawByteStringList>();
        lines->LoadFromStream(stream.get());
        ParseXdgLines(*lines, cache.Dirs);
    } catch (const std::exception& e) {
        LogException(GlobalLogger.load(), &e);
    } catch (...) {
        RethrowIfThreadKill();
        LogException(GlobalLogger.load(), std::current_exception());
    }
}

// The XDG base folders must be absolute; a relative one is invalid and
// ignored, never taken against the working folder (freedesktop.org's XDG
// base folder rules). GLib hands the variables on unchecked.
UnicodeString AbsoluteOnly(UnicodeString dir)
{
    return !dir.empty() && dir[0] == u'/' ? dir : UnicodeString();
}

UnicodeString GlibDir(const gchar* dir)
{
    return dir ? AbsoluteOnly(Utf8ToStr(dir)) : UnicodeString();
}

// Both arguments are evaluated before the call, so the fallback is computed even when the first
// one wins.
UnicodeString FirstNonEmpty(UnicodeString a, const UnicodeString& b)
{
    return a.empty() ? b : a;
}

// The first absolute one of GLib's answer and the variable, else the
// default under HOME.
UnicodeString XdgBaseDir(const UnicodeString& glibDir, std::u16string_view variable,
                         std::u16string_view homeDefault)
{
    // With a relative XDG_CONFIG_HOME and HOME=/home/a, both inner candidates come out empty and
    // the result is "/home/a/.config".
    return FirstNonEmpty(FirstNonEmpty(glibDir, AbsoluteOnly(GetEnvVar(variable))),
                         IncludeTrailingPathDelimiter(GetEnvVar(u"HOME")) + UnicodeString(homeDefault));
}

UnicodeString XdgOrHome(std::u16string_view key, std::u16string_view homeName)
{
    return FirstNonEmpty(GetXdgUserDir(key), GetHomeSubFolder(homeName));
}

// The forbidden name characters, sorted for the binary search.
constexpr std::array<char16_t, 35> kForbiddenNameChars = [] {
    std::array<char16_t, 35> chars{};
    for (char16_t c = 0; c < 32; ++c)
        chars[c] = c;
    // Codes 42, 63 and 124 continue the ascending order after 31. A new character has to go in at
    // its sorted place and the array has to grow with it, or the binary search can miss entries.
    chars[32] = u'*';
    chars[33] = u'?';
    chars[34] = u'|';
    return chars;
}();

} // namespace

UnicodeString GetHomeSubFolder(std::u16string_view name)
{
    const UnicodeString home = GetEnvVar(u"HOME");
    // Tested first because IncludeTrailingPathDelimiter turns an empty text into "/", which would
    // make a folder in the root.
    if (home.empty())
        return UnicodeString();
    return IncludeTrailingPathDelimiter(home) + UnicodeString(name);
}

UnicodeString GetUserConfigDir()
{
    return GlibDir(g_get_user_config_dir());
}

UnicodeString GetUserDataDir()
{
    return GlibDir(g_get_user_data_dir());
}

UnicodeString GetUserCacheDir()
{
    return GlibDir(g_get_user_cache_dir());
}

UnicodeString GetKnownPath(TKnownPathKind kind)
{
    switch (kind) {
    case kpkSystemVolumeRoot:
        return u"/";
    case kpkUserProfile:
        return GetEnvVar(u"HOME");
    case kpkDownloads:
        return XdgOrHome(u"XDG_DOWNLOAD_DIR", u"Downloads");
    case kpkPictures:
        return XdgOrHome(u"XDG_PICTURES_DIR", u"Pictures");
    case kpkDocuments:
        return XdgOrHome(u"XDG_DOCUMENTS_DIR", u"Documents");
    case kpkDesktop:
        return XdgOrHome(u"XDG_DESKTOP_DIR", u"Desktop");
    case kpkVideos:
        return XdgOrHome(u"XDG_VIDEOS_DIR", u"Videos");
    case kpkTemp:
        // The reverse order of GetTempDir, and without its "/tmp/" fallback: this answer can be
        // empty.
        return FirstNonEmpty(FirstNonEmpty(GetEnvVar(u"TMPDIR"), GetEnvVar(u"TMP")), GetEnvVar(u"TEMP"));
    case kpkUserConfig:
        return XdgBaseDir(GetUserConfigDir(), u"XDG_CONFIG_HOME", u".config");
    case kpkUserData:
        return XdgBaseDir(GetUserDataDir(), u"XDG_DATA_HOME", u".local/share");
    case kpkUserCache:
        return XdgBaseDir(GetUserCacheDir(), u"XDG_CACHE_HOME", u".cache");
    // Listed one by one instead of under a default label, so that compilers can warn when a new
    // kind is not handled.
    case kpkRoamingAppData:
    case kpkLocalAppData:
    case kpkInternetCache:
    case kpkStartMenuPrograms:
    case kpkStartup:
    case kpkWindows:
    case kpkSavedGames:
    case kpkQuickLaunch:
        break;
    }
    return UnicodeString();
}

UnicodeString GetXdgUserDir(std::u16string_view key)
{
    TXdgCache& cache = XdgCache();
    std::lock_guard<std::mutex> guard(cache.Lock);
    LoadXdgUserDirs(cache);
    // The answer is copied while the guard still holds the lock, so callers keep no reference into
    // the cache.
    for (const TUnicodeStringKeyValue& pair : cache.Dirs)
        if (pair.Key == key)
            return pair.Value;
    return UnicodeString();
}

RawByteString ExpandShellWord(const RawByteString& text, int flags)
{
    wordexp_t words{};
    // Command substitution would run programs named by the text.
    const int rc = ::wordexp(text.c_str(), &words, flags | WRDE_NOCMD);
    if (rc != 0) {
        // Only an out-of-memory failure may leave a partial list behind.
        if (rc == WRDE_NOSPACE)
            ::wordfree(&words);
        return RawByteString();
    }
    RawByteString result;
    // Exactly one word counts. The text is copied out here because wordfree releases the word list
    // next.
    if (words.we_wordc == 1 && words.we_wordv[0])
        result = words.we_wordv[0];
    ::wordfree(&words);
    return result;
}

bool IsForbiddenNameChar(char16_t c)
{
    return std::binary_search(kForbiddenNameChars.begin(), kForbiddenNameChars.end(), c);
}

// " //home / a//b" is trimmed, its slashes collapse to "/home / a/b", and trimming the parts gives
// "/home/a/b". The leading empty part survives the split and the join, which keeps the path
// absolute.
void NormalizeFolderPath(UnicodeString& path)
{
    const UnicodeString trimmed = Trim(path);
    UnicodeString collapsed;
    collapsed.reserve(trimmed.size());
    // The test for empty must stand before back(), which is undefined on an empty string.
    for (char16_t c : trimmed)
        if (c != u'/' || collapsed.empty() || collapsed.back() != u'/')
            collapsed += c;
    TUnicodeStringDynArray parts = SplitString(collapsed, u"/");
    for (UnicodeString& part : parts)
        part = Trim(part);
    path = JoinStrings(parts, u"/");
}

// An empty name passes. IsValidFolderPath needs that for the empty part before the leading "/" of
// an absolute path.
bool IsValidFolderName(std::u16string_view name)
{
    return std::none_of(name.begin(), name.end(), IsForbiddenNameChar);
}

bool IsValidFolderPath(std::u16string_view path)
{
    UnicodeString normalized(path);
    if (Trim(normalized).empty())
        return false;
    NormalizeFolderPath(normalized);
    for (const UnicodeString& part : SplitString(normalized, u"/"))
        if (!IsValidFolderName(part))
            return false;
    return true;
}

void TruncateToValidPath(UnicodeString& path)
{
    path = Trim(path);
    if (path.empty())
        return;
    NormalizeFolderPath(path);
    const TUnicodeStringDynArray parts = SplitString(path, u"/");
    TUnicodeStringDynArray kept;
    // Stops at the first bad part, so good parts after it are lost too: for "/home/a/b*c/d" only
    // "home" and "a" are kept. Index 0 is skipped because that part stays unchecked.
    for (size_t i = 1; i < parts.size() && IsValidFolderName(parts[i]); ++i)
        kept.push_back(parts[i]);
    path = parts.empty() ? UnicodeString() : parts[0];
    path += u'/';
    path += JoinStrings(kept, u"/");
}
