/*
 * Searches real folder trees through the find-first and find-next record, the recursive
 * enumeration and the plain name listing, and compares what they report. File systems hand out
 * entries in no fixed order, so Collect turns an enumeration into a sorted map from path to folder
 * mark, while the test about order reads the list itself. The remaining tests cover stopping
 * through a callback, links that could lead a walk in circles, and entry types that the system
 * leaves unknown.
 */
#include "base/io/FolderSearch.h"
#include "base/containers/StringLists.h"
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FolderSearchTest : public qs_test::TTempFolderTest
{
protected:
    FolderSearchTest() : TTempFolderTest("qs-search") {}
    void SetUp() override
    {
        TTempFolderTest::SetUp();
        // The searched tree lies one level below the fixture folder, so tests can put link targets
        // beside it, out of the walk's reach.
        root_ = dir_ + "/root";
    }

    void File(const std::string& leaf, size_t size) const
    {
        fs::create_directories(fs::path(Raw(leaf)).parent_path());
        WriteRaw(leaf, std::string(size, 'x'));
    }
    void Folder(const std::string& leaf) const { fs::create_directories(Raw(leaf)); }

    // The standard tree: files of distinct sizes in three levels.
    void MakeTree() const
    {
        File("root/a.txt", 3);
        File("root/B.TXT", 5);
        File("root/sub/c.txt", 7);
        File("root/sub/deeper/d.txt", 11);
        File("root/other.dir/e.txt", 13);
    }

    // Lines with their object values, relative to the fixture folder.
    std::map<std::string, uintptr_t> Collect(uint32_t flags, const char16_t* mask = u"*",
                                             int64_t* totalSize = nullptr) const
    {
        // Turns the list into a map of path to object value, 1 for a folder and 0 for a file, so
        // that the order of the entries doesn't matter.
        TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
        EnumFolderEntries(Utf8ToStr(root_), list.get(), flags, mask, nullptr, nullptr, totalSize);
        std::map<std::string, uintptr_t> lines;
        // efLowerCase lowers the whole path, fixture folder included, so the prefix has to be
        // lowered the same way to be cut off.
        const std::string prefix =
            (flags & efLowerCase) ? StrToUtf8(UnicodeLowerCase(Utf8ToStr(dir_))) : dir_;
        for (int32_t i = 0; i < list->Count(); ++i) {
            std::string line = StrToUtf8(list->Get(i));
            // Bare names carry no prefix and go in unchanged.
            if (line.rfind(prefix + "/", 0) == 0)
                line = line.substr(prefix.size() + 1);
            // A map would silently swallow an entry listed twice; checking that the insertion took
            // place makes it a failure.
            EXPECT_TRUE(lines.emplace(line, reinterpret_cast<uintptr_t>(list->GetPointer(i))).second) << line;
        }
        return lines;
    }

    std::string root_;
};

TEST_F(FolderSearchTest, SearchRecordFillsEntriesAndMatchesHiddenNames)
{
    File("root/a.txt", 3);
    File("root/.hidden", 1);
    Folder("root/sub");
    File("root/ro.bin", 2);
    ::chmod((root_ + "/ro.bin").c_str(), 0444);
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0644), 0);
    const struct timeval times[2] = {{1577836800, 0}, {1577836800, 0}}; // 2020-01-01 00:00:00 UTC
    ASSERT_EQ(::utimes((root_ + "/a.txt").c_str(), times), 0);

    std::map<std::string, uint32_t> attrs;
    TUnicodeSearchRec rec;
    // Find-first already fills the record with the first match, so the body runs before the first
    // find-next.
    for (bool found = UnicodeFindFirst(Name("root/*"), rec); found; found = UnicodeFindNext(rec)) {
        attrs[StrToUtf8(rec.Name)] = rec.Attr;
        if (rec.Name == u"a.txt") {
            EXPECT_EQ(rec.Size, 3);
            // 1577836800 / 86400 = 18262 days after 1970-01-01, which is day 25569 of this date
            // format: 25569 + 18262 = 43831.
            EXPECT_DOUBLE_EQ(rec.Time, 43831.0);
        }
    }
    UnicodeFindClose(rec);
    UnicodeFindClose(rec); // closing twice is harmless
    // "." and ".." are reported like other folders, and a hidden name gets no attribute of its
    // own. The FIFO is marked as a system file.
    const std::map<std::string, uint32_t> expected = {
        {".", faDirectory},   {"..", faDirectory},    {".hidden", 0},      {"a.txt", 0},
        {"sub", faDirectory}, {"ro.bin", faReadOnly}, {"pipe", faSysFile},
    };
    EXPECT_EQ(attrs, expected);

    std::set<std::string> names;
    // In ".." the "?" takes the first dot, the literal dot the second, and "*" takes nothing. "."
    // is too short, and ".hidden" has an "h" where the mask wants a dot.
    for (bool found = UnicodeFindFirst(Name("root/?.*"), rec); found; found = UnicodeFindNext(rec))
        names.insert(StrToUtf8(rec.Name));
    // No matcher flags: "?" takes a leading "." as well, so ".." matches.
    EXPECT_EQ(names, (std::set<std::string>{"..", "a.txt"}));

    EXPECT_FALSE(UnicodeFindFirst(Name("root/*.none"), rec));
    // A failed find-first leaves no open handle behind, whether the folder had no match or didn't
    // exist.
    EXPECT_EQ(rec.DirHandle, nullptr);
    EXPECT_FALSE(UnicodeFindFirst(Name("missing/*"), rec));
    EXPECT_EQ(rec.DirHandle, nullptr);
}

TEST_F(FolderSearchTest, EnumerationFlags)
{
    MakeTree();
    struct Case
    {
        const char* what;
        uint32_t flags;
        const char16_t* mask;
        std::map<std::string, uintptr_t> lines;
    };
    // The mask applies to folders as well as files. With "*e*" the folder "sub" doesn't match, so
    // "sub/deeper" is never reached although its name would match, while "other.dir" is listed and
    // walked. "*.txt" leaves out "B.TXT", so matching heeds case. The bare names can be compared
    // as a map because no leaf name occurs twice in the tree.
    const Case cases[] = {
        {"files", efFiles, u"*", {{"root/a.txt", 0}, {"root/B.TXT", 0}}},
        {"folders", efFolders, u"*", {{"root/sub", 1}, {"root/other.dir", 1}}},
        {"recursive files",
         efFiles | efRecursive,
         u"*",
         {{"root/a.txt", 0},
          {"root/B.TXT", 0},
          {"root/sub/c.txt", 0},
          {"root/sub/deeper/d.txt", 0},
          {"root/other.dir/e.txt", 0}}},
        {"bare names",
         efFiles | efFolders | efRecursive | efBareNames,
         u"*",
         {{"a.txt", 0},
          {"B.TXT", 0},
          {"c.txt", 0},
          {"d.txt", 0},
          {"e.txt", 0},
          {"sub", 1},
          {"deeper", 1},
          {"other.dir", 1}}},
        {"lower case", efFiles | efLowerCase, u"*", {{"root/a.txt", 0}, {"root/b.txt", 0}}},
        // Sub-folders whose names do not match are not walked.
        {"mask on folders", efFiles | efRecursive, u"*.txt", {{"root/a.txt", 0}}},
        {"mask picks a folder",
         efFiles | efFolders | efRecursive,
         u"*e*",
         {{"root/other.dir", 1}, {"root/other.dir/e.txt", 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collect(c.flags, c.mask), c.lines) << c.what;
}

TEST_F(FolderSearchTest, FirstOnlyAddsAtMostOneFilePerFolder)
{
    MakeTree();
    File("root/sub/deeper/d2.txt", 1);
    File("root/other.dir/e2.txt", 1);
    // Which file comes first depends on the file system, so the test counts files per folder
    // instead of naming them. "root", "deeper" and "other.dir" each hold two files and could show
    // a second one.
    const auto lines = Collect(efFiles | efRecursive | efFirstOnly);
    std::map<std::string, int> perFolder;
    for (const auto& [line, obj] : lines) {
        EXPECT_EQ(obj, 0u) << line;
        ++perFolder[fs::path(line).parent_path().string()];
    }
    EXPECT_EQ(perFolder["root"], 1);
    // Checks just the folders that turned up in the result.
    for (const auto& [folder, count] : perFolder)
        EXPECT_EQ(count, 1) << folder;

    // With folders asked for, the first folder met ends the walk.
    const auto folders = Collect(efFolders | efRecursive | efFirstOnly);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.begin()->second, 1u);
}

TEST_F(FolderSearchTest, ContentComesBeforeItsFolderAndSizesAddUp)
{
    MakeTree();
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    // Starts above zero to show that sizes are added to the caller's value, not stored over it:
    // 100 + 39 = 139.
    int64_t total = 100;
    EnumFolderEntries(Utf8ToStr(root_), list.get(), efFiles | efRecursive, u"*", nullptr, nullptr, &total);
    EXPECT_EQ(total, 100 + 3 + 5 + 7 + 11 + 13);

    list->Clear();
    EnumFolderEntries(Utf8ToStr(root_), list.get(), efFiles | efFolders | efRecursive);
    // Five files and three folders.
    ASSERT_EQ(list->Count(), 8);
    for (int32_t i = 0; i < list->Count(); ++i) {
        // A null object marks a file, which has no content to look for.
        if (list->GetPointer(i) == nullptr)
            continue;
        // The slash keeps a sibling with the same start from counting as content: a name such as
        // "subway" doesn't begin with "sub/".
        const UnicodeString folder = list->Get(i) + u"/";
        // rfind from position 0 yields 0 only when the line starts with the folder's path. No such
        // line may follow the folder, which lets a caller delete entries in list order without
        // meeting a folder that still has listed content.
        for (int32_t j = i + 1; j < list->Count(); ++j)
            EXPECT_NE(list->Get(j).rfind(folder, 0), 0u) << StrToUtf8(list->Get(j)) << " after its folder";
    }
    EXPECT_EQ(CountFolderEntries(Utf8ToStr(root_), efFiles | efFolders | efRecursive), 8);
    EXPECT_EQ(CountFolderEntries(Utf8ToStr(root_), efFolders | efRecursive), 3);
    EXPECT_EQ(CountFolderEntries(Name("missing"), efFiles | efFolders), 0);
}

struct CallbackState
{
    int calls = 0;
    int stopAt = 0;
};

bool StopAfter(void* data)
{
    auto* state = static_cast<CallbackState*>(data);
    // Counts the call first, then compares: with stopAt 5, calls 1 to 4 answer false and the fifth
    // answers true.
    return ++state->calls >= state->stopAt;
}

TEST_F(FolderSearchTest, CallbackStopsTheWalk)
{
    for (int i = 0; i < 10; ++i)
        File("root/f" + std::to_string(i), 1);
    CallbackState state{0, 5};
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    EnumFolderEntries(Utf8ToStr(root_), list.get(), efFiles, u"*", StopAfter, &state);
    EXPECT_EQ(state.calls, 5); // not asked again after it said stop
    // The callback is asked before an entry is handled, so a stop on the fifth call leaves at most
    // four entries. Two of these may be "." and "..", which aren't listed, hence at least two
    // files.
    EXPECT_LE(list->Count(), 4);
    EXPECT_GE(list->Count(), 2); // at most "." and ".." came before

    state = CallbackState{0, 1};
    // A stop on the very first call leaves nothing counted.
    EXPECT_EQ(CountFolderEntries(Utf8ToStr(root_), efFiles, u"*", StopAfter, &state), 0);
    EXPECT_EQ(state.calls, 1);
}

TEST_F(FolderSearchTest, LinksAreListedButNeverWalked)
{
    File("outside/secret.txt", 1);
    File("root/a.txt", 1);
    // "link" leads out of the tree, "loop" back to root and "up" to the folder that holds root, so
    // walking the last two would have no natural end. "secret.txt" would show up if "link" were
    // walked.
    fs::create_directory_symlink(dir_ + "/outside", root_ + "/link");
    fs::create_directory_symlink(".", root_ + "/loop");
    fs::create_directory_symlink("..", root_ + "/up");
    fs::create_symlink("nowhere", root_ + "/dangling");

    // Followed: links to folders count as folders, the dangling one cannot
    // be examined and is skipped.
    const std::map<std::string, uintptr_t> followed = {
        {"root/a.txt", 0}, {"root/link", 1}, {"root/loop", 1}, {"root/up", 1}};
    EXPECT_EQ(Collect(efFiles | efFolders | efRecursive), followed);
    // Not followed: every link is an entry of its own.
    const std::map<std::string, uintptr_t> unfollowed = {
        {"root/a.txt", 0}, {"root/link", 0}, {"root/loop", 0}, {"root/up", 0}, {"root/dangling", 0}};
    // Left unfollowed, even a link to a folder has the value 0, and the dangling one appears
    // because its target isn't needed.
    EXPECT_EQ(Collect(efFiles | efFolders | efRecursive | efNoFollowLinks), unfollowed);
}

// The listing without file status calls gives what the examining walk gives:
// hidden names, a FIFO as a file, links followed, the dangling one skipped.
TEST_F(FolderSearchTest, NameListingMatchesTheExaminingWalk)
{
    File("outside/secret.txt", 1);
    File("root/a.txt", 1);
    File("root/.hidden", 1);
    Folder("root/sub");
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0644), 0);
    fs::create_directory_symlink(dir_ + "/outside", root_ + "/link");
    fs::create_symlink("a.txt", root_ + "/filelink");
    fs::create_symlink("nowhere", root_ + "/dangling");

    std::map<std::string, uintptr_t> listed;
    ListFolderNames(
        Utf8ToStr(root_),
        [](void* data, UnicodeString name, bool isFolder) {
            // The lambda captures nothing, so the map travels through the data pointer.
            auto& names = *static_cast<std::map<std::string, uintptr_t>*>(data);
            // A name reported twice fails here.
            EXPECT_TRUE(names.emplace("root/" + StrToUtf8(name), isFolder ? 1 : 0).second);
        },
        &listed);
    const std::map<std::string, uintptr_t> expected = {{"root/a.txt", 0}, {"root/.hidden", 0},
                                                       {"root/sub", 1},   {"root/pipe", 0},
                                                       {"root/link", 1},  {"root/filelink", 0}};
    EXPECT_EQ(listed, expected);
    // The same expected map serves both functions, so they can't drift apart unnoticed. Neither
    // lists "." or "..", unlike the search record.
    EXPECT_EQ(Collect(efFiles | efFolders), expected);

    int calls = 0;
    ListFolderNames(
        Name("missing"), [](void* data, UnicodeString, bool) { ++*static_cast<int*>(data); }, &calls);
    // A missing folder gives no calls, just as an empty result would.
    EXPECT_EQ(calls, 0);
}

// File systems that report no entry type (DT_UNKNOWN) make the entry be
// examined like a link; a reported type is taken without a status call.
TEST_F(FolderSearchTest, EntryKindExaminesUnknownTypesAndLinks)
{
    File("root/a.txt", 1);
    Folder("root/sub");
    fs::create_directory_symlink(root_ + "/sub", root_ + "/link");
    fs::create_symlink("nowhere", root_ + "/dangling");
    // The cases hold bare names, which are looked up relative to this open folder.
    DIR* dir = ::opendir(root_.c_str());
    ASSERT_NE(dir, nullptr);
    struct Case
    {
        const char* name;
        unsigned char type;
        int kind;
    };
    // Kind 1 is a folder, 0 a file and -1 an entry that can't be examined. No "gone" exists, so it
    // tells the two paths apart: unknown type gives -1 because the lookup fails, while a listed
    // type gives 0 or 1 without one.
    const Case cases[] = {
        {"sub", DT_UNKNOWN, 1},
        {"a.txt", DT_UNKNOWN, 0},
        {"link", DT_UNKNOWN, 1},
        {"gone", DT_UNKNOWN, -1},
        {"link", DT_LNK, 1},
        {"dangling", DT_LNK, -1},
        {"sub", DT_DIR, 1},
        // Listed types are believed: no status call for an entry the
        // listing names a file or a folder, even one gone since.
        {"gone", DT_REG, 0},
        {"gone", DT_DIR, 1},
    };
    // The descriptor from dirfd still belongs to the folder stream, so it is released by closedir
    // and not closed separately.
    for (const Case& c : cases)
        EXPECT_EQ(FolderEntryKind(::dirfd(dir), c.name, c.type), c.kind) << c.name << " " << int(c.type);
    ::closedir(dir);
}

} // namespace
