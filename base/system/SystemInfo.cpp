/*
 * Turns what the kernel reports through uname, the mount table and the process folders into
 * readable text. The list functions append to the caller's list and do nothing for a null one;
 * GetMountsInfo and GetProcessesInfo only supply the system path to their "From" counterparts,
 * which do the reading. The helpers at the top treat an unreadable file or field as missing, so
 * one process that vanishes or is closed to us does not end the listing. The kernel version is the
 * one value kept between calls.
 */
#include "base/system/SystemInfo.h"

#include "base/containers/StringLists.h"
#include "base/io/FileUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr size_t kMaxCmdlineBytes = 2048;
constexpr size_t kMountLineBytes = 64 * 1024;

struct TKernelVersion
{
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Patch = 0;
};

const TKernelVersion& KernelVersion()
{
    // A function-local static is initialised once, on the first call, even with several threads
    // calling. When uname fails, the zeros stay for the life of the process.
    static const TKernelVersion version = [] {
        TKernelVersion v;
        struct utsname info = {};
        if (::uname(&info) == 0)
            ParseKernelRelease(info.release, v.Major, v.Minor, v.Patch);
        return v;
    }();
    return version;
}

void AddLine(TUnicodeStringList* list, std::u16string_view label, const char* value)
{
    // A null field gives no line, so a group may be shorter than the others.
    if (value)
        list->Add(UnicodeString(label) + Utf8ToStr(value));
}

bool IsFolderEntry(int dirFd, const struct dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    // Some file systems do not fill in the entry type; only then is the extra stat call worth its
    // cost.
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st = {};
    // Not following links keeps both ways alike: a link to a folder is refused here just as DT_LNK
    // is above.
    return ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The first bytes of a file, read in one read; false when the file cannot
// be opened.
bool ReadHead(const RawByteString& path, size_t count, RawByteString& text)
{
    const int fd = OpenRetrying(path, O_RDONLY);
    if (fd < 0)
        return false;
    text.assign(count, '\0');
    const ssize_t n = RetryIfInterrupted([&] { return ::read(fd, text.data(), text.size()); });
    ::close(fd);
    // Cuts the buffer to what was really read. A failed read leaves an empty text but still counts
    // as success, since the file could be opened.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return true;
}

// The real user id of a process's "status" file; -1 when it cannot be read.
int64_t ReadProcessUid(const RawByteString& folder)
{
    RawByteString status;
    if (!ReadHead(folder + "/status", 4096, status))
        return -1;
    // The leading line end ties the match to the start of a line.
    const size_t at = status.find("\nUid:");
    if (at == RawByteString::npos)
        return -1;
    // Passes the five characters searched for and the tab the kernel writes after the colon. From
    // "Uid:\t1000\t1001" the scan below takes 1000, the real id, and stops at the next tab.
    size_t i = at + 6;
    while (i < status.size() && (status[i] == '\t' || status[i] == ' '))
        ++i;
    int64_t uid = 0;
    size_t digits = 0;
    // Ten digits hold the largest 32-bit id, 4294967295, and cannot overflow the 64-bit sum.
    for (; i < status.size() && status[i] >= '0' && status[i] <= '9' && digits < 10; ++i, ++digits)
        uid = uid * 10 + (status[i] - '0');
    return digits > 0 ? uid : -1;
}

// A process's program without its arguments: the executable (the "exe"
// link), or when that cannot be read (another user's process, a kernel
// thread) the command line's first word, cut at its first NUL or blank (a
// program may have written a title with its arguments over them as one
// text).
RawByteString ProgramOf(const RawByteString& folder, const RawByteString& cmdline)
{
    char target[4096];
    const ssize_t n = ::readlink((folder + "/exe").c_str(), target, sizeof(target));
    // readlink neither terminates the text nor reports a cut, so a completely filled buffer counts
    // as possibly cut and the command line is used instead.
    if (n > 0 && static_cast<size_t>(n) < sizeof(target))
        return RawByteString(target, static_cast<size_t>(n));
    // The explicit length 2 keeps the NUL in the search set; as a plain C string it would end
    // after the blank. When neither is found, the whole text is taken.
    const size_t end = cmdline.find_first_of(std::string_view(" \0", 2));
    return cmdline.substr(0, end);
}

} // namespace

UnicodeString FormatOSInfo(std::string_view sysName, std::string_view release, std::string_view version,
                           std::string_view machine)
{
    RawByteString text;
    auto append = [&text](std::string_view label, std::string_view value) {
        if (value.empty())
            return;
        // The blank depends on the text so far, not on the position, so a missing system name
        // leaves no blank in front.
        if (!text.empty())
            text += ' ';
        text.append(label).append(value);
    };
    append("", sysName);
    append("Release=", release);
    append("Version=", version);
    append("Machine=", machine);
    if (text.empty())
        return u"Unknown Linux OS";
    return Utf8ToStr(text);
}

UnicodeString GetOSInfo()
{
    struct utsname info = {};
    if (::uname(&info) != 0)
        return u"Unknown Linux OS";
    return FormatOSInfo(info.sysname, info.release, info.version, info.machine);
}

void ParseKernelRelease(std::string_view release, int32_t& major, int32_t& minor, int32_t& patch)
{
    // Zeroed first, so each early return below leaves the unread fields at 0.
    major = minor = patch = 0;
    const size_t dash = release.find('-');
    // "5.15.0-91-generic" becomes "5.15.0" and yields 5, 15 and 0; "6.1-rc2" becomes "6.1" and
    // leaves the patch at 0. Without a dash the whole text is kept.
    std::string_view rest = release.substr(0, dash);
    int32_t* targets[] = {&major, &minor, &patch};
    for (int32_t* target : targets) {
        const size_t dot = rest.find('.');
        const std::string_view field = rest.substr(0, dot);
        int32_t value = 0;
        if (!TryStrToInt(field, value))
            return;
        *target = value;
        if (dot == std::string_view::npos)
            return;
        rest.remove_prefix(dot + 1);
    }
}

void GetKernelVersion(int32_t& major, int32_t& minor, int32_t& patch)
{
    const TKernelVersion& v = KernelVersion();
    major = v.Major;
    minor = v.Minor;
    patch = v.Patch;
}

int32_t GetOSKind()
{
    return 1;
}

void GetMountsInfo(TUnicodeStringList* list)
{
    GetMountsInfoFrom(list, "/proc/mounts");
}

void GetMountsInfoFrom(TUnicodeStringList* list, const char* mountTable)
{
    if (!list)
        return;
    // glibc opens the table close-on-exec ("e" is added to the mode).
    FILE* table = ::setmntent(mountTable, "r");
    if (!table)
        return;
    struct mntent entry = {};
    // Overlay mounts can carry option texts of many kilobytes.
    std::vector<char> buffer(kMountLineBytes);
    // The entry's texts lie in the buffer and are overwritten by the next call, so they are
    // converted into list lines within the loop.
    while (::getmntent_r(table, &entry, buffer.data(), static_cast<int>(buffer.size()))) {
        if (list->Count() > 0)
            list->Add(UnicodeString());
        AddLine(list, u"Name: ", entry.mnt_fsname);
        AddLine(list, u"Dir: ", entry.mnt_dir);
        AddLine(list, u"Type: ", entry.mnt_type);
        AddLine(list, u"Opts: ", entry.mnt_opts);
    }
    ::endmntent(table);
}

void GetProcessesInfo(TUnicodeStringList* list, const TProcessListOptions& options)
{
    GetProcessesInfoFrom(list, "/proc", options);
}

void GetProcessesInfoFrom(TUnicodeStringList* list, const RawByteString& procRoot,
                          const TProcessListOptions& options)
{
    if (!list)
        return;
    DIR* dir = ::opendir(procRoot.c_str()); // opened close-on-exec by glibc
    if (!dir)
        return;
    // This descriptor belongs to the directory stream and is closed with it by closedir.
    const int dirFd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        int32_t pid = 0;
        const std::string_view name(entry->d_name);
        // The name test comes first: it drops entries such as "self" or "meminfo" before any stat
        // call is spent on them.
        if (!TryStrToInt(name, pid) || !IsFolderEntry(dirFd, entry))
            continue;
        const RawByteString folder = procRoot + "/" + RawByteString(name);
        // An unreadable owner gives -1, which cannot equal a wanted id, so such a process is left
        // out. The test precedes the separator line, so a skipped process leaves no gap.
        if (options.OnlyUid >= 0 && ReadProcessUid(folder) != options.OnlyUid)
            continue;
        if (list->Count() > 0)
            list->Add(UnicodeString());
        list->Add(u"PID: " + Utf8ToStr(name));
        RawByteString cmdline;
        // The process may have ended since the folder was listed; its PID line then stands alone.
        if (!ReadHead(folder + "/cmdline", kMaxCmdlineBytes, cmdline))
            continue;
        if (options.ProgramsOnly) {
            const RawByteString program = ProgramOf(folder, cmdline);
            // The added NUL becomes the closing blank in the loop below, just as the NUL after the
            // last argument does in a full command line: "ls\0-l\0" shows as "ls -l ".
            cmdline = program.empty() ? RawByteString() : program + '\0';
        }
        for (char& c : cmdline)
            if (c == '\0')
                c = ' ';
        list->Add(u"Cmdline: " + Utf8ToStr(cmdline));
    }
    ::closedir(dir);
}

void GetServicesInfo(TUnicodeStringList* /*list*/) {}

UnicodeString GetMountedImagePath()
{
    return UnicodeString();
}
