/*
 * Cuts, joins and resolves path text, and reads the environment and the program's own location.
 * The extracting functions rest on LastDelimiter, whose 1-based answer is also the length of the
 * text up to and including the delimiter, with 0 for none. ExpandFileName resolves by text alone,
 * so symbolic links are not followed and the file need not exist. A start hook fills two globals
 * that are read and written without a lock, so SetExeFileName must not run beside their readers.
 */
#include "base/io/PathUtil.h"

#include "base/core/BaseLibrary.h"
#include "base/text/Utf.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

constexpr char16_t kPathDelim = u'/';

// Defined above g_locationHook, so both strings are constructed before the hook is registered.
UnicodeString g_exeFileName;
UnicodeString g_exeDir;

// The running program from the kernel's link; argument 0 when that fails.
void StoreProgramLocation()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            break;
        // readlink cuts a long target silently and adds no terminator. A completely filled buffer
        // may therefore hold a cut path, and the call is repeated with twice the room, 4096 then
        // 8192 bytes.
        if (static_cast<size_t>(n) < buffer.size()) {
            SetExeFileName(Utf8ToStr(std::string_view(buffer.data(), static_cast<size_t>(n))));
            return;
        }
        buffer.resize(buffer.size() * 2);
    }
    const auto& args = BaseLibraryArgs();
    // Argument 0 may be relative, so it is resolved against the current folder at start.
    if (!args.empty())
        SetExeFileName(ExpandFileName(Utf8ToStr(args[0])));
}

// Its initialization does the registering; the value itself is not read.
[[maybe_unused]] const bool g_locationHook = RegisterBaseLibraryInitHook(&StoreProgramLocation);

} // namespace

int UnicodeCharTypeAt(std::u16string_view s, long long index)
{
    if (index < 1 || index > static_cast<long long>(s.size()))
        return 0;
    const char16_t c = s[static_cast<size_t>(index - 1)];
    if (IsHighSurrogate(c))
        return 1;
    if (IsLowSurrogate(c))
        return 2;
    return 0;
}

long long LastDelimiter(std::u16string_view delimiters, std::u16string_view s)
{
    for (long long i = static_cast<long long>(s.size()); i >= 1; --i)
        if (delimiters.find(s[static_cast<size_t>(i - 1)]) != std::u16string_view::npos &&
            UnicodeCharTypeAt(s, i) == 0)
            return i;
    return 0;
}

UnicodeString IncludeTrailingPathDelimiter(std::u16string_view s)
{
    UnicodeString result(s);
    if (result.empty() || result.back() != kPathDelim)
        result.push_back(kPathDelim);
    return result;
}

UnicodeString ExcludeTrailingPathDelimiter(std::u16string_view s)
{
    if (!s.empty() && s.back() == kPathDelim)
        s.remove_suffix(1);
    return UnicodeString(s);
}

UnicodeString ExtractFilePath(std::u16string_view s)
{
    // For "/home/a.txt" the last "/" is at index 6, so the first 6 characters, "/home/", are the
    // path and ExtractFileName takes the rest, "a.txt".
    return UnicodeString(s.substr(0, static_cast<size_t>(LastDelimiter(u"/", s))));
}

UnicodeString ExtractFileDir(std::u16string_view s)
{
    long long i = LastDelimiter(u"/", s);
    // Keep the delimiter of the root and of a doubled "//".
    if (i > 1 && s[static_cast<size_t>(i - 2)] != kPathDelim)
        --i;
    return UnicodeString(s.substr(0, static_cast<size_t>(i)));
}

UnicodeString ExtractFileName(std::u16string_view s)
{
    return UnicodeString(s.substr(static_cast<size_t>(LastDelimiter(u"/", s))));
}

UnicodeString ExtractFileExt(std::u16string_view s)
{
    // Searching for both characters at once makes a dot in a folder name lose to the later "/":
    // "/a.b/c" has no extension. A name such as ".bashrc" counts as extension from its first
    // character.
    const long long i = LastDelimiter(u"/.", s);
    if (i > 0 && s[static_cast<size_t>(i - 1)] == u'.')
        return UnicodeString(s.substr(static_cast<size_t>(i - 1)));
    return UnicodeString();
}

UnicodeString ChangeFileExt(std::u16string_view s, std::u16string_view ext)
{
    long long i = LastDelimiter(u"/.", s);
    // Without an extension the index moves one past the end, so the cut below keeps everything:
    // "a/b" with ".txt" gives "a/b.txt". The dot must be part of ext.
    if (i == 0 || s[static_cast<size_t>(i - 1)] != u'.')
        i = static_cast<long long>(s.size()) + 1;
    UnicodeString result(s.substr(0, static_cast<size_t>(i - 1)));
    result += ext;
    return result;
}

bool IsRootFolder(std::u16string_view path)
{
    // "/" becomes "" here, and the path of "" is "" again. "/a" fails because its path is "/".
    const UnicodeString p = ExcludeTrailingPathDelimiter(path);
    return ExtractFilePath(p) == p;
}

UnicodeString GetCurrentDir()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return Utf8ToStr(buffer.data());
        // ERANGE means only that the buffer was too small; other failures would repeat forever if
        // retried.
        if (errno != ERANGE)
            return UnicodeString();
        buffer.resize(buffer.size() + 4096);
    }
}

UnicodeString ExpandFileName(std::u16string_view name)
{
    if (name.empty())
        return GetCurrentDir();

    UnicodeString path(name);
    // Only "~" alone or before "/" is replaced; "~name" is an ordinary relative name.
    if (name[0] == u'~' && (name.size() == 1 || name[1] == kPathDelim)) {
        const UnicodeString home = GetEnvVar(u"HOME");
        if (!home.empty())
            path = home + UnicodeString(name.substr(1));
    }
    // Comes after the "~" step, so a relative HOME is made absolute too.
    if (path[0] != kPathDelim)
        path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;

    // Resolve "." and ".." part by part; ".." never climbs above the root.
    std::vector<std::u16string_view> parts;
    // The parts are views into path, which must stay unchanged until the result is built.
    const std::u16string_view text(path);
    size_t start = 0;
    // The loop also runs with start at the very end, after a trailing "/", and finds an empty part
    // that is skipped. "/a/./b/../c/" leaves the parts "a" and "c".
    while (start <= text.size()) {
        size_t end = text.find(kPathDelim, start);
        if (end == std::u16string_view::npos)
            end = text.size();
        const std::u16string_view part = text.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    UnicodeString result;
    for (const auto& part : parts) {
        result.push_back(kPathDelim);
        result += part;
    }
    // Puts back a trailing "/" of the input, and gives "/" when no part is left.
    if (result.empty() || text.back() == kPathDelim)
        result.push_back(kPathDelim);
    return result;
}

UnicodeString ExpandFileNameFrom(std::u16string_view base, std::u16string_view name)
{
    // An absolute name still lands below base: "/x" and "/y" give "/x/y". A "~" in name is not
    // expanded, as it no longer comes first.
    return ExpandFileName(IncludeTrailingPathDelimiter(base) + UnicodeString(name));
}

UnicodeString GetTempDir()
{
    for (const char16_t* var : {u"TEMP", u"TMP", u"TMPDIR"}) {
        const UnicodeString value = GetEnvVar(var);
        if (!value.empty())
            return IncludeTrailingPathDelimiter(value);
    }
    return u"/tmp/";
}

UnicodeString GetEnvVar(std::u16string_view name)
{
    const char* value = std::getenv(StrToUtf8(name).c_str());
    // The text is copied at once, because getenv's pointer may become invalid when the environment
    // changes. Set but empty looks the same as unset.
    return value ? Utf8ToStr(value) : UnicodeString();
}

UnicodeString GetSystemFolderPath(int)
{
    return UnicodeString();
}

UnicodeString GetExeFileName()
{
    return g_exeFileName;
}

UnicodeString GetExeDir()
{
    return g_exeDir;
}

void SetExeFileName(std::u16string_view path)
{
    g_exeFileName = UnicodeString(path);
    g_exeDir = IncludeTrailingPathDelimiter(ExtractFilePath(path));
}
