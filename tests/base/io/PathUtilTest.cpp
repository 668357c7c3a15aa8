/*
 * Checks the splitting and joining of path texts, the expansion of names against the home and
 * working folders, lookups in the environment, and the stored location of the program. The
 * splitting tests work on text alone, so the paths in them need not exist. Tests that depend on
 * variables set them through TScopedEnv, which restores the old values at the end of its scope.
 * The program location is shared by the whole process, so the test that changes it sets it back.
 */
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

// Sets (or unsets, for nullopt) an environment variable for one scope.
class TScopedEnv
{
public:
    TScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // getenv() returns a pointer into the environment, which a later setenv() may make
        // invalid. The value is therefore copied into old_ before Apply() changes anything.
        if (const char* old = std::getenv(name))
            old_ = old;
        Apply(value);
    }
    ~TScopedEnv() { Apply(old_); }

private:
    void Apply(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char* name_;
    // nullopt means that the variable was not set, which differs from an empty value: the
    // destructor then unsets it again.
    std::optional<std::string> old_;
};

struct TextCase
{
    const char16_t* input;
    const char16_t* expected;
};

} // namespace

TEST(PathText, SplittingRoutines)
{
    // path keeps its trailing slash and dir drops it, as in "/a/" and "/a". The slash stays in dir
    // when it is the root or follows another slash, so "a//b" gives "a//" for both. The extension
    // starts at the last dot of the name alone: "/x.y/z" has none, and ".hidden" is all extension.
    struct Case
    {
        const char16_t* s;
        const char16_t* path;
        const char16_t* dir;
        const char16_t* name;
        const char16_t* ext;
    };
    const Case cases[] = {
        {u"/a/b", u"/a/", u"/a", u"b", u""},
        {u"/a", u"/", u"/", u"a", u""},
        {u"name.txt", u"", u"", u"name.txt", u".txt"},
        {u"/x.y/z", u"/x.y/", u"/x.y", u"z", u""},
        {u"a.tar.gz", u"", u"", u"a.tar.gz", u".gz"},
        {u"/a/b/", u"/a/b/", u"/a/b", u"", u""},
        {u"//a", u"//", u"//", u"a", u""},
        {u"a//b", u"a//", u"a//", u"b", u""},
        {u"", u"", u"", u"", u""},
        {u"/d/.hidden", u"/d/", u"/d", u".hidden", u".hidden"},
    };
    for (const Case& c : cases) {
        const std::string label = StrToUtf8(c.s);
        EXPECT_EQ(ExtractFilePath(c.s), c.path) << label;
        EXPECT_EQ(ExtractFileDir(c.s), c.dir) << label;
        EXPECT_EQ(ExtractFileName(c.s), c.name) << label;
        EXPECT_EQ(ExtractFileExt(c.s), c.ext) << label;
    }
}

TEST(PathText, ChangeFileExt)
{
    struct Case
    {
        const char16_t* s;
        const char16_t* ext;
        const char16_t* expected;
    };
    // Only the last extension is exchanged, so "a.tar.gz" with an empty one gives "a.tar". The dot
    // in the folder "/x.y" is left alone and ".e" is added after "z".
    const Case cases[] = {
        {u"/d/file", u".txt", u"/d/file.txt"},
        {u"/d/file.bin", u".txt", u"/d/file.txt"},
        {u"a.tar.gz", u"", u"a.tar"},
        {u"/x.y/z", u".e", u"/x.y/z.e"},
        {u"", u".e", u".e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeFileExt(c.s, c.ext), c.expected) << StrToUtf8(c.s);
}

TEST(PathText, TrailingDelimiters)
{
    const TextCase include[] = {{u"", u"/"}, {u"/a", u"/a/"}, {u"/a/", u"/a/"}, {u"a", u"a/"}};
    for (const TextCase& c : include)
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.input), c.expected) << StrToUtf8(c.input);
    // Just one slash is taken off: "//" leaves "/", and "/" leaves an empty text, which
    // IncludeTrailingPathDelimiter() turns back into "/".
    const TextCase exclude[] = {{u"//", u"/"}, {u"/", u""}, {u"/a/", u"/a"}, {u"/a", u"/a"}, {u"", u""}};
    for (const TextCase& c : exclude)
        EXPECT_EQ(ExcludeTrailingPathDelimiter(c.input), c.expected) << StrToUtf8(c.input);
}

TEST(PathText, IsRootFolder)
{
    struct Case
    {
        const char16_t* path;
        bool root;
    };
    // The empty text counts as the root, which fits ExcludeTrailingPathDelimiter() turning "/"
    // into an empty text.
    const Case cases[] = {{u"/", true},   {u"", true},     {u"//", true},
                          {u"/a", false}, {u"/a/", false}, {u"a", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsRootFolder(c.path), c.root) << StrToUtf8(c.path);
}

TEST(PathText, CharTypeAndLastDelimiter)
{
    const std::u16string s = u"a\xD83D\xDE00/b"; // a, surrogate pair, "/", b
    struct Case
    {
        long long index;
        int type;
    };
    // Indexes count from 1. Units 2 and 3 are the halves of the surrogate pair and answer 1 and 2;
    // ordinary characters and indexes outside 1 to 5 answer 0.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 0}, {6, 0}, {-3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UnicodeCharTypeAt(s, c.index), c.type) << c.index;

    // Positions count from 1 here too, and 0 means that nothing was found. With "a/" both
    // characters occur, at 1 and 4, and the later one wins.
    EXPECT_EQ(LastDelimiter(u"/", s), 4);
    EXPECT_EQ(LastDelimiter(u"a/", s), 4);
    EXPECT_EQ(LastDelimiter(u"xyz", s), 0);
    EXPECT_EQ(LastDelimiter(u"", s), 0);
    // Halves of a surrogate pair are never delimiters.
    EXPECT_EQ(LastDelimiter(u"\xDE00", s), 0);
}

TEST(PathExpand, ResolvesHomeDotsAndRelativeNames)
{
    TScopedEnv home("HOME", "/home/tester");
    const UnicodeString cwd = GetCurrentDir();
    ASSERT_FALSE(cwd.empty());
    const UnicodeString parent = ExtractFileDir(cwd);

    // Dots are resolved in the text itself, so "/a/./b/../c" gives "/a/c" although no such folder
    // exists. ".." at the root stays at the root. A trailing slash is kept, but a final "." goes
    // together with the slash before it.
    const TextCase cases[] = {
        {u"~", u"/home/tester"},
        {u"~/", u"/home/tester/"},
        {u"~/docs/../x", u"/home/tester/x"},
        {u"/a/./b/../c", u"/a/c"},
        {u"/a//b/", u"/a/b/"},
        {u"/..", u"/"},
        {u"/../../a", u"/a"},
        {u"/", u"/"},
        {u"/a/b/.", u"/a/b"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ExpandFileName(c.input), c.expected) << StrToUtf8(c.input);

    EXPECT_EQ(ExpandFileName(u""), cwd);
    EXPECT_EQ(ExpandFileName(u"."), cwd);
    EXPECT_EQ(ExpandFileName(u".."), parent);
    EXPECT_EQ(ExpandFileName(u"x/y"), cwd + u"/x/y");
    EXPECT_EQ(ExpandFileName(u"~x"), cwd + u"/~x"); // not the home folder
    EXPECT_EQ(ExpandFileNameFrom(u"/base/dir", u"../f"), u"/base/f");
    EXPECT_EQ(ExpandFileNameFrom(u"/base/", u"f"), u"/base/f");
}

TEST(PathEnv, TempDirOrder)
{
    struct Case
    {
        std::optional<std::string> temp, tmp, tmpdir;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"/t1", "/t2", "/t3", u"/t1/"},
        {std::nullopt, "/t2/", "/t3", u"/t2/"},
        {"", std::nullopt, "/t3", u"/t3/"}, // an empty value counts as unset
        {std::nullopt, std::nullopt, std::nullopt, u"/tmp/"},
    };
    for (const Case& c : cases) {
        // The three objects live for one turn of the loop, so each row starts from the environment
        // the test was called with.
        TScopedEnv a("TEMP", c.temp), b("TMP", c.tmp), d("TMPDIR", c.tmpdir);
        EXPECT_EQ(GetTempDir(), c.expected);
    }
}

TEST(PathEnv, EnvVarAndSystemFolder)
{
    TScopedEnv set("QS_PATH_TEST_VAR", "caf\xC3\xA9");
    TScopedEnv unset("QS_PATH_TEST_UNSET", std::nullopt);
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so the value is decoded and not widened byte
    // by byte.
    EXPECT_EQ(GetEnvVar(u"QS_PATH_TEST_VAR"), u"caf\u00E9");
    EXPECT_EQ(GetEnvVar(u"QS_PATH_TEST_UNSET"), u"");
    EXPECT_EQ(GetSystemFolderPath(5), u"");
}

TEST(PathProgram, LocationStoredAtStart)
{
    char buffer[4096];
    // readlink() writes no terminating null, so the length n has to be passed on when the string
    // is built.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    const UnicodeString exe = Utf8ToStr(std::string(buffer, static_cast<size_t>(n)));
    EXPECT_EQ(GetExeFileName(), exe);
    EXPECT_EQ(GetExeDir(), ExtractFilePath(exe));
    EXPECT_EQ(GetExeDir().back(), u'/');

    SetExeFileName(u"/opt/app/bin/prog");
    EXPECT_EQ(GetExeDir(), u"/opt/app/bin/");
    // The true location is put back, because later tests in this process may ask for it.
    SetExeFileName(exe);
}

TEST(PathProgram, CurrentDirMatchesSystem)
{
    char buffer[4096];
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(GetCurrentDir(), Utf8ToStr(buffer));
}
