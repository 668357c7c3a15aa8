/*
 * Checks how folder names are cleaned and judged, how one shell word is expanded, and where the
 * user's known folders are found. The first two groups run in the test process, mostly as tables.
 * Each known-folder test hands a body function to a child process: the body builds a TFreshUser,
 * changes files and variables, gathers differences as text and returns them, and the exit code
 * carries the verdict back. Variables that GLib reads have to be set before the first lookup in a
 * body, because later changes to them would not be seen.
 */
#include "base/io/KnownFolders.h"

#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

namespace {

// ---------------------------------------------------------------------------
// Folder names and paths

TEST(FolderNameTest, NormalizeFolderPath)
{
    // Doubled slashes are joined before the parts are trimmed, and the order shows in the results:
    // "/a// b" becomes "/a/b", but in "/a/ /b" the blank part turns empty only after the joining,
    // so "/a//b" keeps two slashes.
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u" /a// b /c/ ", u"/a/b/c/"},
        {u"", u""},
        {u"   ", u""},
        {u"a", u"a"},
        {u"//", u"/"},
        {u"\t/x /  y/\n", u"/x/y/"},
        {u"/a/ /b", u"/a//b"}, // a part trimmed to nothing stays
        {u"rel//dir", u"rel/dir"},
    };
    for (const Case& c : cases) {
        UnicodeString path = c.in;
        NormalizeFolderPath(path);
        EXPECT_EQ(path, c.out) << StrToUtf8(c.in);
    }
}

TEST(FolderNameTest, ForbiddenCharactersAndNames)
{
    // The counter is wider than char16_t on purpose. A 16-bit counter would wrap from 0xFFFF to 0
    // and the loop would never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const char16_t ch = static_cast<char16_t>(c);
        const bool forbidden = c < 32 || ch == u'*' || ch == u'?' || ch == u'|';
        ASSERT_EQ(IsForbiddenNameChar(ch), forbidden) << static_cast<unsigned>(c);
    }
    struct Case
    {
        // A view carries its length, which the row with an embedded null needs. Built from a plain
        // pointer, that text would end after "a" and count as valid.
        std::u16string_view name;
        bool valid;
    } cases[] = {
        {u"a|b", false},
        {u"a*", false},
        {u"?", false},
        {u"tab\there", false},
        {std::u16string_view(u"a\0b", 3), false},
        {u"", true},
        {u"My Games: \u00e4 <1>", true},
        {u"..", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidFolderName(c.name), c.valid) << StrToUtf8(c.name);
}

TEST(FolderNameTest, IsValidFolderPath)
{
    // Blank paths are refused here, although IsValidFolderName() accepts an empty name. One part
    // with a forbidden character is enough to refuse the whole path, wherever it stands.
    struct Case
    {
        const char16_t* path;
        bool valid;
    } cases[] = {
        {u"   ", false},  {u"", false},       {u"\t\n", false},    {u"/a//b/ c ", true}, {u"/", true},
        {u"rel/x", true}, {u"/a/b|c", false}, {u"/a/b?/c", false}, {u" /x*/ ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidFolderPath(c.path), c.valid) << StrToUtf8(c.path);
}

TEST(FolderNameTest, TruncateToValidPath)
{
    // The path is cut before the first bad part, so "/home/a/b*c/d" loses "b*c" and what follows
    // and gives "/home/a". In "/|" the first part is the empty text before the slash, so "|" is
    // judged and dropped. A lone "x" gains a slash, while "x/y" does not.
    struct Case
    {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"/home/a/b*c/d", u"/home/a"},
        {u"x/y", u"x/y"},
        {u"x", u"x/"},
        {u"", u""},
        {u"   ", u""},
        {u" /home// b /c?/d ", u"/home/b"},
        {u"a*b/c", u"a*b/c"}, // the first part is never judged
        {u"/", u"/"},
        {u"/valid/", u"/valid/"},
        {u"/|", u"/"},
    };
    for (const Case& c : cases) {
        UnicodeString path = c.in;
        TruncateToValidPath(path);
        EXPECT_EQ(path, c.out) << StrToUtf8(c.in);
    }
}

// ---------------------------------------------------------------------------
// Shell word expansion

TEST(ExpandShellWordTest, SingleWordsOnly)
{
    // Text comes back only when the expansion gives exactly one word. No word, several words, a
    // syntax error and a command substitution are all answered with an empty string, so a caller
    // cannot tell them apart. Arithmetic such as $((1+2)) is still allowed, though it starts like
    // a command.
    struct Case
    {
        const char* text;
        const char* word;
    } cases[] = {
        {"plain", "plain"},
        {"'a b'", "a b"},
        {"\"quoted\"", "quoted"},
        {"two words", ""},
        {"", ""},
        {"$QS_SURELY_UNSET_VARIABLE_1234", ""}, // no word at all
        {"$((1+2))", "3"},
        {"\"unterminated", ""},
        {"$(echo hi)", ""},
        {"`echo hi`", ""},
        {"\"$(echo hi)\"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandShellWord(c.text, WRDE_NOCMD), c.word) << c.text;
}

TEST(ExpandShellWordTest, CommandsNeverRunWhateverTheFlags)
{
    const std::string tmpl = qs_test::MakeTempFolder("qs-shellword");
    ASSERT_FALSE(tmpl.empty());
    const std::string marker = tmpl + "/marker";
    // These flags leave out WRDE_NOCMD, so the refusal has to come from ExpandShellWord() itself.
    // touch prints nothing, so the first two calls would give an empty answer even if the command
    // had run; the missing marker file is the real proof. In the third call a command that ran
    // would leave "x" as the answer.
    EXPECT_EQ(ExpandShellWord("$(touch " + marker + ")", 0), "");
    EXPECT_EQ(ExpandShellWord("`touch " + marker + "`", 0), "");
    EXPECT_EQ(ExpandShellWord("x$(touch " + marker + ")", WRDE_UNDEF), "");
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::filesystem::remove_all(tmpl);
}

// ---------------------------------------------------------------------------
// Known folders. GLib keeps the user folders it found for the life of the
// process, so every environment runs in a fresh process: the body answers ""
// when all went well, else the failures, and the process exits with 0 or 1.

[[noreturn]] void ExitWith(const std::string& failures)
{
    // The body has returned by now, so its TFreshUser is already destroyed and the temporary
    // folder removed. That matters because _exit() runs no exit handlers and no destructors of
    // static objects.
    if (!failures.empty()) {
        std::fputs(failures.c_str(), stderr);
        // _exit() does not flush the stdio buffers, so the text is pushed out first.
        std::fflush(stderr);
        ::_exit(1);
    }
    ::_exit(0);
}

// The "threadsafe" style starts the test program again for the child instead of only forking, so
// nothing GLib has kept in this process reaches it. ExitWith() turns the text returned by the body
// into the exit code compared with 0. The do-while makes the macro a single statement.
#define EXPECT_IN_FRESH_PROCESS(body)                                                                        \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(ExitWith(body()), ::testing::ExitedWithCode(0), "");                                     \
    } while (false)

// A temporary HOME and user config folder, removed again at the end.
class TFreshUser
{
public:
    // The destructor removes the folders but leaves HOME and XDG_CONFIG_HOME as set here, so an
    // instance belongs in a body that runs in a process of its own.
    TFreshUser()
    {
        root = qs_test::MakeTempFolder("qs-known");
        home = root + "/home";
        config = root + "/config";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(config);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    ~TFreshUser()
    {
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Writes "user-dirs.dirs" with the modification time; the file is put in
    // place by a rename, so a reader never sees it half written.
    void WriteUserDirs(const std::string& text, time_t mtime) const
    {
        const std::string name = config + "/user-dirs.dirs";
        const std::string temp = name + ".new";
        // The unnamed stream is closed, and so flushed, at the end of this statement. It has to be
        // closed before utimensat(), since a later write would change the modification time again.
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
        // Access and modification time get the same value with 0 nanoseconds. They are set before
        // the rename so that the new text and its time appear together; set afterwards, a reader
        // could pick up the new text under the wrong time.
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
        std::filesystem::rename(temp, name);
    }

    // Differences are collected as text instead of being reported by a gtest check, because a body
    // hands its result on as a returned string. All checks of a body run, and one failure does not
    // hide the next.
    void Expect(const UnicodeString& got, const std::string& want, const std::string& what)
    {
        if (StrToUtf8(got) != want)
            failures += what + ": got '" + StrToUtf8(got) + "', want '" + want + "'\n";
    }
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            failures += what + "\n";
    }

    std::string root, home, config, failures;
};

std::string UserDirsLinesBody()
{
    TFreshUser user;
    // Each line sets up one rule of the reader: comments, repeated keys, blanks around a key,
    // lines without a key or an equals sign, and the quoting of values. The checks below take them
    // up one by one.
    user.WriteUserDirs("# written by the desktop\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Desktop2\"\n"
                       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                       "XDG_PICTURES_DIR=\"$HOME/Pic*\"\n"
                       "#XDG_VIDEOS_DIR=\"$HOME/Vids\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Docs1\"\n"
                       "XDG_DOCUMENTS_DIR=\"$HOME/Docs2\"\n"
                       "=novalue\n"
                       "no equals sign\n"
                       "  XDG_TEMPLATES_DIR  =\"$HOME/Tpl\"\n"
                       "XDG_MUSIC_DIR=$HOME/two words\n"
                       "XDG_PUBLICSHARE_DIR=\"\"\n"
                       "XDG_LITERAL_DIR='$HOME/x'\n",
                       1700000000);
    const std::string& home = user.home;
    // None of these folders exists in the fresh home, so a path is answered without a check that
    // it is there.
    user.Expect(GetKnownPath(kpkDownloads), home + "/Downloads", "quoted $HOME value");
    user.Expect(GetKnownPath(kpkDesktop), home + "/Desktop2", "desktop");
    user.Expect(GetKnownPath(kpkPictures), home + "/Pictures", "value with '*' ignored");
    user.Expect(GetKnownPath(kpkVideos), home + "/Videos", "commented key ignored");
    user.Expect(GetKnownPath(kpkDocuments), home + "/Docs1", "first of two equal keys");
    // GetXdgUserDir() gives an empty string where the file has no usable value. GetKnownPath()
    // falls back to a folder under HOME instead, as "Pictures" and "Videos" above show.
    user.Expect(GetXdgUserDir(u"XDG_TEMPLATES_DIR"), home + "/Tpl", "key trimmed");
    user.Expect(GetXdgUserDir(u"#XDG_VIDEOS_DIR"), "", "comment key");
    user.Expect(GetXdgUserDir(u"xdg_download_dir"), "", "keys are case-sensitive");
    // Without quotes the value falls into two words, which is refused just as "two words" is in
    // the ExpandShellWord() table.
    user.Expect(GetXdgUserDir(u"XDG_MUSIC_DIR"), "", "two words");
    user.Expect(GetXdgUserDir(u"XDG_PUBLICSHARE_DIR"), "", "empty value");
    user.Expect(GetXdgUserDir(u""), "", "empty key");
    user.Expect(GetXdgUserDir(u"XDG_LITERAL_DIR"), "$HOME/x", "single quotes keep the text");
    return user.failures;
}

TEST(KnownFoldersProcessTest, UserDirsLines)
{
    EXPECT_IN_FRESH_PROCESS(UserDirsLinesBody);
}

std::string RereadBody()
{
    TFreshUser user;
    user.WriteUserDirs("XDG_DOWNLOAD_DIR=\"/first\"\n", 1700000000);
    user.Expect(GetKnownPath(kpkDownloads), "/first", "first read");
    // Same modification time: the cached answer stands.
    user.WriteUserDirs("XDG_DOWNLOAD_DIR=\"/second\"\n", 1700000000);
    // The second text is one byte longer and came in as a new file by rename, and still the old
    // answer holds. So neither size nor file identity counts here, only the time.
    user.Expect(GetKnownPath(kpkDownloads), "/first", "unchanged time");
    user.WriteUserDirs("XDG_DOWNLOAD_DIR=\"/second\"\n", 1700000005);
    user.Expect(GetKnownPath(kpkDownloads), "/second", "changed time");
    ::unlink((user.config + "/user-dirs.dirs").c_str());
    // A missing file drops the cached "/second" instead of keeping it, and the default under HOME
    // takes over.
    user.Expect(GetKnownPath(kpkDownloads), user.home + "/Downloads", "file removed");
    return user.failures;
}

TEST(KnownFoldersProcessTest, ChangedModificationTimeRereadsTheFile)
{
    EXPECT_IN_FRESH_PROCESS(RereadBody);
}

std::string CommandSubstitutionBody()
{
    TFreshUser user;
    // Three ways of asking for a command are tried: in double quotes, bare, and with backquotes.
    // Each has its own marker file, so a failure names the form that ran.
    const std::string marker = user.root + "/marker";
    user.WriteUserDirs("XDG_DOWNLOAD_DIR=\"$(touch " + marker + "1)\"\n" + "XDG_DESKTOP_DIR=$(touch " +
                           marker + "2)\n" + "XDG_VIDEOS_DIR=`touch " + marker + "3`\n",
                       1700000000);
    user.Expect(GetKnownPath(kpkDownloads), user.home + "/Downloads", "refused download value");
    user.Expect(GetKnownPath(kpkDesktop), user.home + "/Desktop", "refused desktop value");
    user.Expect(GetKnownPath(kpkVideos), user.home + "/Videos", "refused videos value");
    for (const char* n : {"1", "2", "3"})
        user.Expect(!std::filesystem::exists(marker + n), std::string("command ran: marker") + n);
    return user.failures;
}

TEST(KnownFoldersProcessTest, CommandSubstitutionIsRefused)
{
    EXPECT_IN_FRESH_PROCESS(CommandSubstitutionBody);
}

std::string HomeUnsetBody()
{
    TFreshUser user;
    ::unsetenv("HOME");
    user.Expect(GetKnownPath(kpkUserProfile), "", "profile");
    user.Expect(GetKnownPath(kpkDownloads), "", "downloads");
    user.Expect(GetKnownPath(kpkDocuments), "", "documents");
    user.Expect(GetHomeSubFolder(u"x"), "", "home sub-folder");
    // TFreshUser has set XDG_CONFIG_HOME, so this folder can be found without HOME.
    user.Expect(GetKnownPath(kpkUserConfig), user.config, "user config");
    ::setenv("HOME", "", 1);
    // An empty HOME has to count as unset. Joined as it stands, it would give "/Pictures" at the
    // root of the file system.
    user.Expect(GetKnownPath(kpkPictures), "", "empty HOME");
    return user.failures;
}

TEST(KnownFoldersProcessTest, HomeUnsetLeavesOnlyTheGlibFolders)
{
    EXPECT_IN_FRESH_PROCESS(HomeUnsetBody);
}

std::string KindTableBody()
{
    // The data and cache variables are set before the first lookup because GLib keeps what it
    // finds. TMPDIR is taken out so that the table can show TMP winning over TEMP.
    TFreshUser user;
    ::setenv("XDG_DATA_HOME", (user.root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (user.root + "/cache").c_str(), 1);
    ::unsetenv("TMPDIR");
    ::setenv("TMP", "/x/tmp", 1);
    ::setenv("TEMP", "/y/temp", 1);
    const std::string& home = user.home;
    // Rows with an empty path are kinds for which no folder is known here; callers have to expect
    // an empty answer.
    struct Case
    {
        TKnownPathKind kind;
        std::string path;
    } cases[] = {
        {kpkSystemVolumeRoot, "/"},
        {kpkUserProfile, home},
        {kpkDownloads, home + "/Downloads"},
        {kpkPictures, home + "/Pictures"},
        {kpkDocuments, home + "/Documents"},
        {kpkDesktop, home + "/Desktop"},
        {kpkRoamingAppData, ""},
        {kpkLocalAppData, ""},
        {kpkInternetCache, ""},
        {kpkVideos, home + "/Videos"},
        {kpkStartMenuPrograms, ""},
        {kpkStartup, ""},
        {kpkTemp, "/x/tmp"},
        {kpkWindows, ""},
        {kpkSavedGames, ""},
        {kpkQuickLaunch, ""},
        {kpkUserConfig, user.config},
        {kpkUserData, user.root + "/data"},
        {kpkUserCache, user.root + "/cache"},
    };
    for (const Case& c : cases)
        user.Expect(GetKnownPath(c.kind), c.path, "kind " + std::to_string(c.kind));
    user.Expect(GetUserConfigDir(), user.config, "GLib config folder");
    user.Expect(GetUserDataDir(), user.root + "/data", "GLib data folder");
    user.Expect(GetUserCacheDir(), user.root + "/cache", "GLib cache folder");

    ::setenv("TMPDIR", "/z/tmpdir", 1);
    // The change is seen at once, so the temporary folder is not cached like the GLib folders. The
    // order is TMPDIR, TMP, TEMP and then nothing, whereas GetTempDir() starts with TEMP and ends
    // at /tmp/.
    user.Expect(GetKnownPath(kpkTemp), "/z/tmpdir", "TMPDIR first");
    ::unsetenv("TMPDIR");
    ::unsetenv("TMP");
    user.Expect(GetKnownPath(kpkTemp), "/y/temp", "TEMP last");
    ::unsetenv("TEMP");
    user.Expect(GetKnownPath(kpkTemp), "", "no temporary folder");
    return user.failures;
}

TEST(KnownFoldersProcessTest, EveryKind)
{
    EXPECT_IN_FRESH_PROCESS(KindTableBody);
}

// A relative path in an XDG base folder variable is invalid and ignored:
// the folder is the default under HOME, never one under the working folder.
std::string RelativeXdgBody()
{
    TFreshUser user;
    const std::string work = user.root + "/work";
    std::filesystem::create_directories(work);
    // The working folder moves into the temporary root, so a relative value taken by mistake would
    // give a path there and differ from the defaults expected below. The move affects only this
    // child process.
    if (::chdir(work.c_str()) != 0)
        return "chdir failed\n";
    ::setenv("XDG_CONFIG_HOME", "rel/config", 1);
    ::setenv("XDG_DATA_HOME", "./data", 1);
    ::setenv("XDG_CACHE_HOME", "cache", 1);
    const std::string& home = user.home;
    struct Case
    {
        TKnownPathKind kind;
        std::string path;
    } cases[] = {
        {kpkUserConfig, home + "/.config"},
        {kpkUserData, home + "/.local/share"},
        {kpkUserCache, home + "/.cache"},
    };
    for (const Case& c : cases)
        user.Expect(GetKnownPath(c.kind), c.path, "kind " + std::to_string(c.kind));
    // These functions answer an empty string for a relative variable, while GetKnownPath() above
    // supplies the default under HOME. The two are not interchangeable.
    user.Expect(GetUserConfigDir(), "", "GLib config folder");
    user.Expect(GetUserDataDir(), "", "GLib data folder");
    user.Expect(GetUserCacheDir(), "", "GLib cache folder");
    // The XDG user folders are looked for in the default config folder.
    std::filesystem::create_directories(home + "/.config");
    // WriteUserDirs() would put the file into user.config, which is not searched here because
    // XDG_CONFIG_HOME is relative. The file is in place before the first lookup of a user folder.
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    user.Expect(GetKnownPath(kpkDownloads), home + "/Fetched", "downloads");
    return user.failures;
}

TEST(KnownFoldersProcessTest, RelativeXdgBaseFoldersAreIgnored)
{
    EXPECT_IN_FRESH_PROCESS(RelativeXdgBody);
}

std::string ConcurrentBody()
{
    TFreshUser user;
    // The file has to exist before the readers start; otherwise they would get the default folder,
    // which counts as a bad answer.
    user.WriteUserDirs("XDG_DOWNLOAD_DIR=\"/even\"\n", 1700000000);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const UnicodeString path = GetKnownPath(kpkDownloads);
                // Any text other than the two written values is counted, be it a mixture or the
                // default folder. The threads touch only the atomic counter, since the failures
                // string of TFreshUser has no lock.
                if (path != u"/even" && path != u"/odd")
                    ++bad;
            }
        });
    // Each write gets a time of its own, 1700000000 + i, because a cache that compares times would
    // miss a change within the same second. The last i is 200, an even number, so the file ends
    // with "/even".
    for (int i = 1; i <= 200; ++i)
        user.WriteUserDirs(i % 2 ? "XDG_DOWNLOAD_DIR=\"/odd\"\n" : "XDG_DOWNLOAD_DIR=\"/even\"\n",
                           1700000000 + i);
    stop = true;
    // The lambdas hold references to stop and bad, so the threads must end before those go out of
    // scope and before the count is read.
    for (std::thread& t : readers)
        t.join();
    user.Expect(bad.load() == 0, "torn answers: " + std::to_string(bad.load()));
    user.Expect(GetKnownPath(kpkDownloads), "/even", "last write");
    return user.failures;
}

TEST(KnownFoldersProcessTest, ReadersWhileTheFileChanges)
{
    EXPECT_IN_FRESH_PROCESS(ConcurrentBody);
}

} // namespace
