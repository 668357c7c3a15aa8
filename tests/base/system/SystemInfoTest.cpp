/*
 * Checks the system information functions against files written into a temporary folder and
 * against the running machine. The report functions append text lines to a caller's list, with one
 * empty line between groups, and the helpers turn that list into UTF-8 lines or into groups keyed
 * by their first line. Tests with made-up data write their files first and then hand the path to
 * the From variants. The others take their expected values from uname, /proc or a forked child,
 * since these differ between machines.
 */
#include "base/system/SystemInfo.h"

#include "base/containers/StringLists.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Whole lists can then be compared in one check, and a failure prints readable text.
std::vector<std::string> Lines(const TUnicodeStringList& list)
{
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i)
        lines.push_back(StrToUtf8(list[i]));
    return lines;
}

// Groups separated by empty lines, keyed by their first line.
std::map<std::string, std::vector<std::string>> Groups(const TUnicodeStringList& list)
{
    std::map<std::string, std::vector<std::string>> groups;
    std::vector<std::string> current;
    // Nothing is stored for an empty group, so leading or doubled empty lines are harmless and
    // front() is never called on an empty vector. Two groups with the same first line would leave
    // only the later one.
    auto flush = [&] {
        if (!current.empty())
            groups[current.front()] = current;
        current.clear();
    };
    for (const std::string& line : Lines(list)) {
        if (line.empty())
            flush();
        else
            current.push_back(line);
    }
    // No empty line follows the last group, so the loop alone would lose it.
    flush();
    return groups;
}

class SystemInfoTest : public qs_test::TTempFolderTest
{
protected:
    SystemInfoTest() : TTempFolderTest("qs-sysinfo") {}

    void Write(const std::string& leaf, const std::string& content) const
    {
        // A leaf such as "123/cmdline" lies in a folder that may not exist yet. Calling this again
        // for a second file of the same folder is no error.
        std::filesystem::create_directories(std::filesystem::path(Raw(leaf)).parent_path());
        WriteRaw(leaf, content);
    }
};

TEST(SystemInfoKernelTest, ReleaseTexts)
{
    struct Case
    {
        const char* release;
        int32_t major, minor, patch;
    } cases[] = {
        {"5.15.0-91-generic", 5, 15, 0},
        {"6.8", 6, 8, 0},
        {"4.19.123", 4, 19, 123},
        {"6.8.0-rc1", 6, 8, 0},
        {"linux-6.1", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"6.x.3", 6, 0, 0}, // a field that is no number stops the reading
        {"6..3", 6, 0, 0},
        {"3.10.0.957", 3, 10, 0},
        {"99999999999.1", 0, 0, 0}, // out of range
    };
    for (const Case& c : cases) {
        // Starting from 7 shows that all three results are written even when the text can't be
        // read; a value left alone would show up as 7 instead of 0.
        int32_t major = 7, minor = 7, patch = 7;
        ParseKernelRelease(c.release, major, minor, patch);
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
        EXPECT_EQ(patch, c.patch) << c.release;
    }
}

TEST(SystemInfoKernelTest, RunningKernelAndOSKind)
{
    struct utsname info = {};
    ASSERT_EQ(::uname(&info), 0);
    int32_t expMajor, expMinor, expPatch;
    ParseKernelRelease(info.release, expMajor, expMinor, expPatch);
    int32_t major = -1, minor = -1, patch = -1;
    GetKernelVersion(major, minor, patch);
    EXPECT_EQ(major, expMajor);
    EXPECT_EQ(minor, expMinor);
    EXPECT_EQ(patch, expPatch);
    // The expected numbers come from the same parser, so two failed readings would agree on 0.
    // This check rules that out.
    EXPECT_GT(major, 0);
    EXPECT_EQ(GetOSKind(), 1);
}

TEST(SystemInfoOSTest, DescriptionLeavesOutEmptyParts)
{
    struct Case
    {
        const char *sys, *release, *version, *machine;
        const char16_t* text;
    } cases[] = {
        {"Linux", "6.5.0-14-generic", "#14-Ubuntu SMP", "x86_64",
         u"Linux Release=6.5.0-14-generic Version=#14-Ubuntu SMP Machine=x86_64"},
        {"Linux", "", "#1", "", u"Linux Version=#1"},
        {"", "6.1", "", "aarch64", u"Release=6.1 Machine=aarch64"},
        {"", "", "", "", u"Unknown Linux OS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatOSInfo(c.sys, c.release, c.version, c.machine), c.text) << StrToUtf8(c.text);

    // The real text differs from machine to machine, so it is compared with the formatter's result
    // for the same uname fields.
    struct utsname info = {};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(GetOSInfo(), FormatOSInfo(info.sysname, info.release, info.version, info.machine));
    EXPECT_EQ(StrToUtf8(GetOSInfo()).find(std::string(info.sysname) + " Release="), 0u);
}

TEST_F(SystemInfoTest, MountLinesGroupedByEmptyLines)
{
    // The mount table writes a blank inside a path as octal \040 (4 * 8 = 32), because blanks
    // separate its fields. The report must show the blank itself, and the two numbers at the end
    // of a line do not appear in it.
    Write("mounts", "proc /proc proc rw,nosuid 0 0\n"
                    "/dev/sda1 /mnt/my\\040disk ext4 rw,relatime 0 0\n");
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    GetMountsInfoFrom(list.get(), (dir_ + "/mounts").c_str());
    const std::vector<std::string> once = {
        "Name: proc",      "Dir: /proc",        "Type: proc", "Opts: rw,nosuid",   "",
        "Name: /dev/sda1", "Dir: /mnt/my disk", "Type: ext4", "Opts: rw,relatime",
    };
    EXPECT_EQ(Lines(*list), once);

    // A second call on the same list separates its first group as well.
    GetMountsInfoFrom(list.get(), (dir_ + "/mounts").c_str());
    std::vector<std::string> twice = once;
    twice.push_back("");
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Lines(*list), twice);

    // A table that can't be opened adds no lines to the list.
    TOwned<TUnicodeStringList> none = New<TUnicodeStringList>();
    GetMountsInfoFrom(none.get(), (dir_ + "/missing").c_str());
    EXPECT_EQ(none->Count(), 0);
}

TEST_F(SystemInfoTest, LongMountOptionsAreKeptWhole)
{
    // The option text is over 20000 characters long, so a reader with a small fixed line buffer
    // would cut it. The short second mount shows that reading goes on at the start of the next
    // line and not in the rest of the long one.
    const std::string opts = "rw,lowerdir=" + std::string(20000, 'l') + ",upperdir=/u";
    Write("mounts", "overlay / overlay " + opts + " 0 0\ntmpfs /tmp tmpfs rw 0 0\n");
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    GetMountsInfoFrom(list.get(), (dir_ + "/mounts").c_str());
    const std::vector<std::string> expected = {
        "Name: overlay", "Dir: /",    "Type: overlay", "Opts: " + opts, "",
        "Name: tmpfs",   "Dir: /tmp", "Type: tmpfs",   "Opts: rw",
    };
    EXPECT_EQ(Lines(*list), expected);
}

TEST(SystemInfoMountTest, RealMountTableHasRootFileSystem)
{
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    GetMountsInfo(list.get());
    const std::vector<std::string> lines = Lines(*list);
    // Stops the test here if the list is too short, because lines[0] is read next.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Name: ", 0), 0u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Dir: /"), lines.end());
    // Groups of four lines, one empty line between groups.
    EXPECT_EQ((lines.size() + 1) % 5, 0u);
    for (size_t i = 4; i < lines.size(); i += 5)
        EXPECT_EQ(lines[i], "") << i;
}

TEST_F(SystemInfoTest, ProcessLinesFromFixture)
{
    // The s suffix keeps the NULs inside the literal; without it the content would end after
    // "prog". Each NUL is reported as a blank, the closing one too, hence the blank at the end of
    // the expected line.
    Write("123/cmdline", "prog\0--flag\0\xC3\xA4\0"s);
    // Entries whose names are not numbers are left out, and so is 45, which is a plain file and
    // not a folder.
    Write("self/cmdline", "self\0"s);
    Write("sys/cmdline", "x");
    Write("45", "a file whose name is a number");
    // A process folder without a cmdline file still gets its PID line, while the empty file of 88
    // gives a Cmdline line with nothing after it. Of the 3000 characters of 99 the first 2048 are
    // kept.
    std::filesystem::create_directories(dir_ + "/77");
    Write("88/cmdline", "");
    Write("99/cmdline", std::string(3000, 'a'));

    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    list->Add(u"header");
    GetProcessesInfoFrom(list.get(), dir_);
    EXPECT_EQ(StrToUtf8((*list)[0]), "header");
    EXPECT_EQ(StrToUtf8((*list)[1]), ""); // the list was not empty

    // Comparing by group makes the result independent of the order in which the folder's entries
    // are read.
    const auto groups = Groups(*list);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"header", {"header"}},
        {"PID: 123", {"PID: 123", "Cmdline: prog --flag \xC3\xA4 "}},
        {"PID: 77", {"PID: 77"}},
        {"PID: 88", {"PID: 88", "Cmdline: "}},
        {"PID: 99", {"PID: 99", "Cmdline: " + std::string(2048, 'a')}},
    };
    EXPECT_EQ(groups, expected);
}

// Only the given user's processes, each with its program only: the
// executable, or without one the first word.
TEST_F(SystemInfoTest, ProcessListKeepsEveryProgramsSecrets)
{
    // The first number of the Uid line, the real user id, decides. Process 11 differs from the
    // wanted user in that number only and must still be left out.
    Write("10/status", "Name:\tmine\nUid:\t1000\t1000\t1000\t1000\n");
    Write("10/cmdline", "/usr/bin/tool\0--password=secret\0"s);
    Write("11/status", "Name:\ttheirs\nUid:\t1001\t1000\t1000\t1000\n");
    Write("11/cmdline", "/usr/bin/tool\0other-user-secret\0"s);
    Write("12/status", "Name:\tlauncher\nUid:\t1000\t1000\t1000\t1000\n");
    Write("12/cmdline", "/elsewhere/Launcher\0orvelplay://authcode?code=secret\0"s);
    // A script runs as its interpreter: the executable is the shell.
    Write("13/status", "Name:\tclient\nUid:\t1000\t1000\t1000\t1000\n");
    Write("13/cmdline", "/bin/sh\0/opt/cloud/client\0--session=secret\0"s);
    // The link's target takes precedence over the first word, "/bin/sh". Creating a link does not
    // need its target to exist.
    std::filesystem::create_symlink("/usr/bin/dash", dir_ + "/13/exe");
    // Without a status file the owner is unknown, so this process is left out when a user is asked
    // for.
    Write("14/cmdline", "no status\0secret\0"s);
    // A title set over the arguments (one text, blanks between the words),
    // with and without a readable executable, and one longer than is read.
    Write("16/status", "Name:\ttitled\nUid:\t1000\t1000\t1000\t1000\n");
    Write("16/cmdline", "/opt/qs/Launcher --type=helper --token=secret\0"s);
    std::filesystem::create_symlink("/opt/qs/Launcher", dir_ + "/16/exe");
    Write("17/status", "Name:\ttitled\nUid:\t1000\t1000\t1000\t1000\n");
    // There is no executable link here, so the text is cut at its first blank and only "sshd:" is
    // left.
    Write("17/cmdline", "sshd: user@pts/0 secret\0"s);
    Write("18/status", "Name:\tlong\nUid:\t1000\t1000\t1000\t1000\n");
    Write("18/cmdline", "/opt/qs/Launcher orvelplay://authcode?code=secret" + std::string(3000, 'x'));
    // No first word; nothing at all.
    Write("19/status", "Name:\tnameless\nUid:\t1000\t1000\t1000\t1000\n");
    // The first word is empty because the content begins with a NUL. The report must stay empty
    // and not move on to the next word, which is an argument.
    Write("19/cmdline", "\0--token=secret\0"s);
    Write("20/status", "Name:\tkernel\nUid:\t1000\t1000\t1000\t1000\n");
    Write("20/cmdline", "");

    TProcessListOptions options;
    options.OnlyUid = 1000;
    options.ProgramsOnly = true;
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    GetProcessesInfoFrom(list.get(), dir_, options);
    const std::map<std::string, std::vector<std::string>> expected = {
        {"PID: 10", {"PID: 10", "Cmdline: /usr/bin/tool "}},
        {"PID: 12", {"PID: 12", "Cmdline: /elsewhere/Launcher "}},
        {"PID: 13", {"PID: 13", "Cmdline: /usr/bin/dash "}},
        {"PID: 16", {"PID: 16", "Cmdline: /opt/qs/Launcher "}},
        {"PID: 17", {"PID: 17", "Cmdline: sshd: "}},
        {"PID: 18", {"PID: 18", "Cmdline: /opt/qs/Launcher "}},
        {"PID: 19", {"PID: 19", "Cmdline: "}},
        {"PID: 20", {"PID: 20", "Cmdline: "}},
    };
    EXPECT_EQ(Groups(*list), expected);
}

TEST(SystemInfoProcessTest, RealProcessesIncludeOwnAndExitedChild)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child at once, so it neither runs the remaining tests nor flushes output
    // buffers copied from the parent.
    if (child == 0)
        ::_exit(0);
    // Wait until the child has exited but is not reaped yet.
    const std::string stat = "/proc/" + std::to_string(child) + "/stat";
    bool zombie = false;
    // The wait is bounded to 5000 tries with a pause of a millisecond each, so a child that never
    // ends fails the test instead of hanging it.
    for (int i = 0; i < 5000 && !zombie; ++i) {
        std::ifstream in(stat);
        std::string pid, comm, state;
        in >> pid >> comm >> state;
        zombie = state == "Z";
        if (!zombie)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    GetProcessesInfo(list.get());
    // The child is reaped only after the list was taken, since reaping removes its /proc folder,
    // and before the assertion below, so that a failure leaves no zombie behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(zombie);

    const auto groups = Groups(*list);
    const auto childGroup = groups.find("PID: " + std::to_string(child));
    ASSERT_NE(childGroup, groups.end());
    // An exited process that is not reaped yet has an empty command line, but is still listed.
    EXPECT_EQ(childGroup->second, (std::vector<std::string>{childGroup->first, "Cmdline: "}));

    // Builds the expected text in the same way as the report: NULs become blanks and at most 2048
    // bytes are kept.
    std::ifstream own("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
    for (char& c : cmdline)
        if (c == '\0')
            c = ' ';
    const auto ownGroup = groups.find("PID: " + std::to_string(::getpid()));
    ASSERT_NE(ownGroup, groups.end());
    EXPECT_EQ(ownGroup->second,
              (std::vector<std::string>{ownGroup->first, "Cmdline: " + cmdline.substr(0, 2048)}));

    // The argument is a set of characters, not a prefix. A command line that had broken into a
    // group of its own would be caught by other characters in its first line.
    for (const auto& [first, lines] : groups)
        EXPECT_EQ(first.find_first_not_of("PID: 0123456789"), std::string::npos) << first;
}

TEST(SystemInfoTestMisc, NothingReportedOnThisPlatform)
{
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    GetServicesInfo(list.get());
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(GetMountedImagePath(), u"");
}

} // namespace
