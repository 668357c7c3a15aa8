// The file chooser's listing: natural order, filter texts, masks against bare
// names and the folders-then-files listing of a folder.
#include "ui/widgets/filechooser/FileChooseListing.h"

#include "base/io/FileMasks.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the parts a folder listing is built from, then the listing itself. The first tests fill a
// name list in memory and read it back through one helper, so a whole order can be compared as a
// vector. The filter and mask tests run tables of cases through free functions, each case standing
// alone. The last tests make real files and folders in a temporary folder and compare the returned
// list as pairs of name and folder flag, where order and masks act together.
std::vector<UnicodeString> Names(const TUnicodeStringList& list)
{
    std::vector<UnicodeString> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.push_back(list.Get(i));
    return names;
}

TEST(FileNameListTest, SortsDigitRunsByValueAndShorterRunsFirst)
{
    // No call to SetSorted here: a new list is expected to keep its names sorted as they are
    // added.
    TOwned<TFileNameList> list = New<TFileNameList>();
    for (const char16_t* name : {u"img10.png", u"img2.png", u"img01.png", u"img1.png", u"b", u"a"})
        list->Add(name);
    // The runs 1, 01, 2 and 10 sort by value, so "img2" precedes "img10"; 1 and 01 are equal in
    // value, and there the shorter run goes first.
    EXPECT_EQ(Names(*list),
              (std::vector<UnicodeString>{u"a", u"b", u"img1.png", u"img01.png", u"img2.png", u"img10.png"}));
}

TEST(FileNameListTest, SortingAtOnceGivesTheOrderOfTheComparison)
{
    // Names whose runs mix digits, zeros, case, punctuation, hidden names
    // and letters outside ASCII, in an order no sort would keep.
    const std::vector<UnicodeString> names = {u"b10",
                                              u"B2",
                                              u"b02",
                                              u"b2",
                                              u"b",
                                              u"a 1",
                                              u"a1",
                                              u"a.1",
                                              u".a1",
                                              u"x007y",
                                              u"x7y",
                                              u"x07",
                                              u"\u00e9t\u00e92",
                                              u"ete10",
                                              u"\u00c9t\u00e9",
                                              u"10",
                                              u"9",
                                              u"09a",
                                              u"_9",
                                              u"z",
                                              u"Z1b2c3",
                                              u"z1b2c03",
                                              u"img12.png",
                                              u"img12.PNG",
                                              u"img1.png",
                                              u"",
                                              u"0",
                                              u"00",
                                              u"report 3 v1.txt",
                                              u"report 3 v01.txt"};
    TOwned<TFileNameList> list = New<TFileNameList>();
    // Sorting is off while the names go in, so the single SetSorted(true) below has to order all
    // of them at once instead of placing them one by one.
    list->SetSorted(false);
    for (const UnicodeString& name : names)
        list->Add(name);
    list->SetSorted(true);
    const std::vector<UnicodeString> sorted = Names(*list);
    // A sort that lost a name could still leave its neighbours in order, so the count is checked
    // first.
    ASSERT_EQ(sorted.size(), names.size());
    // Equal neighbours are allowed, since the comparison may return 0 for a pair.
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE(CompareNatural(sorted[i - 1], sorted[i]), 0)
            << StrToUtf8(sorted[i - 1]) << " before " << StrToUtf8(sorted[i]);
    // Names added to the sorted list go where the comparison puts them.
    list->Add(u"b3");
    const int32_t at = list->IndexOf(u"b3");
    // Keeps at - 1 a valid index. The name after "b3" needs no such check as long as names like
    // "z" sort behind it.
    ASSERT_GT(at, 0);
    EXPECT_LE(CompareNatural(list->Get(at - 1), u"b3"), 0);
    EXPECT_LE(CompareNatural(u"b3", list->Get(at + 1)), 0);
}

TEST(FileNameListTest, KeepsNamesTheOrderCallsEqual)
{
    TOwned<TFileNameList> list = New<TFileNameList>();
    list->Add(u"same");
    list->Add(u"same");
    // An equal name is no reason to drop an entry: a list that merged the two would count 1.
    EXPECT_EQ(list->Count(), 2);
}

TEST(FileFilterTest, ParsesNameAndMasks)
{
    struct TCase
    {
        const char16_t* Filter;
        const char16_t* Name;
        std::vector<UnicodeString> Masks;
    };
    // The first "|" ends the name and later ones belong to the masks, so "Bars|a|b" gives the mask
    // "a|b". Without a "|" there are no masks at all, while "Empty|" gives one empty mask, and the
    // gap in "*.a,,*.b" is kept as an empty mask too.
    const TCase cases[] = {
        {u"Images (*.png,*.jpg)|*.png,*.jpg", u"Images (*.png,*.jpg)", {u"*.png", u"*.jpg"}},
        {u"All files", u"All files", {}},
        {u"Empty|", u"Empty", {u""}},
        {u"Gap|*.a,,*.b", u"Gap", {u"*.a", u"", u"*.b"}},
        {u"Bars|a|b", u"Bars", {u"a|b"}},
    };
    for (const TCase& c : cases) {
        UnicodeString name;
        // The stale entry has to be gone after the call: for "All files" the expected list is
        // empty, so a parser that only appended would fail.
        TUnicodeStringDynArray masks{u"stale"};
        ParseFileFilter(c.Filter, name, masks);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(masks, c.Masks);
    }
    // An empty text splits into no masks, unlike the empty part after the bar of "Empty|", which
    // parses to one empty mask.
    EXPECT_TRUE(SplitFileMasks(u"").empty());
    EXPECT_EQ(SplitFileMasks(u"*.a,*.b"), (TUnicodeStringDynArray{u"*.a", u"*.b"}));
}

TEST(FileFilterTest, MatchesBareNames)
{
    struct TCase
    {
        std::vector<UnicodeString> Masks;
        const char16_t* Name;
        bool Matches;
    };
    // One fitting mask is enough and case is ignored, as "Shot.JPG" against "*.jpg" shows. The
    // empty list and the single empty mask, which are what "All files" and "Empty|" parse to, let
    // every name through.
    const TCase cases[] = {
        {{u"photo.png"}, u"photo.png", true}, // a mask without "*" names one file
        {{u"photo.png"}, u"photo.pngx", false},
        {{u"*.png", u"*.jpg"}, u"Shot.JPG", true},
        {{u"*.png"}, u"shot.jpg", false},
        {{u"p*"}, u"photo.png", true},
        {{u"*.*"}, u"README", true}, // a name without "." matches as "README."
        {{u"*."}, u"README", true},
        {{u"*."}, u"a.txt", false},
        {{u"*"}, u".hidden", true},
        {{u"*"}, u"README", true},
        {{u"*"}, u"sub/a.txt", false}, // "*" never takes "/"
        {{}, u"anything", true},
        {{u""}, u"anything", true},
        {{u"", u"*.png"}, u"a.txt", false},
        {{u"", u""}, u"a.txt", false}, // only a single empty mask means none
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MatchesAnyFileMask(c.Masks, c.Name), c.Matches) << StrToUtf8(c.Name);
}

class ListChooserFolderTest : public qs_test::TTempFolderTest
{
protected:
    ListChooserFolderTest() : TTempFolderTest("qs-chooser-list") {}
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    void MakeFolder(const std::string& leaf) { ASSERT_EQ(mkdir(Raw(leaf).c_str(), 0755), 0); }

    std::vector<std::pair<UnicodeString, bool>> List(const TUnicodeStringDynArray& masks)
    {
        // The caller owns the returned list, so it is held with the deleter for the library's
        // objects.
        std::unique_ptr<TUnicodeStringList, TObjectDeleter> list(ListChooserFolder(Utf8ToStr(dir_), masks));
        std::vector<std::pair<UnicodeString, bool>> result;
        // A folder is marked by a non-null pointer stored with its name; a file has null there.
        for (int32_t i = 0; i < list->Count(); ++i)
            result.emplace_back(list->Get(i), list->GetPointer(i) != nullptr);
        return result;
    }
};

TEST_F(ListChooserFolderTest, FoldersFirstThenMatchingFilesInNaturalOrder)
{
    MakeFolder("dir10");
    MakeFolder("dir2");
    MakeFolder(".hidden");
    MakeFolder("shots.png"); // a folder the mask would take stays a folder
    for (const char* file : {"x10.png", "x2.png", "note.txt", ".rc.png", "README"})
        WriteRaw(file, "1");

    using TEntries = std::vector<std::pair<UnicodeString, bool>>;
    // Hidden names sort by the letter after the dot: ".hidden" falls between "dir10" and
    // "shots.png", and ".rc.png" before "x2.png". "note.txt" and "README" fail the mask.
    const TEntries pngs = List({u"*.png"});
    // The locale collation passes over the leading "." of hidden names.
    EXPECT_EQ(pngs, (TEntries{{u"dir2", true},
                              {u"dir10", true},
                              {u".hidden", true},
                              {u"shots.png", true},
                              {u".rc.png", false},
                              {u"x2.png", false},
                              {u"x10.png", false}}));
    // The folder part never takes part in the match.
    const TEntries byName = List({u"x2.png", u"*."});
    // Folders are listed whatever the masks are, so only the two entries at the end are files.
    // "README" gets in through "*.", which takes names without a dot.
    EXPECT_EQ(std::vector(byName.end() - 2, byName.end()),
              (TEntries{{u"README", false}, {u"x2.png", false}}));
    // No masks means no filtering: four folders and five files.
    EXPECT_EQ(List({}).size(), 9u);
}

TEST_F(ListChooserFolderTest, MissingFolderListsEmpty)
{
    std::unique_ptr<TUnicodeStringList, TObjectDeleter> list(
        ListChooserFolder(Utf8ToStr(dir_ + "/missing"), {}));
    // The list is read without a null test, so a folder that does not exist must still give a list
    // object, just an empty one.
    EXPECT_EQ(list->Count(), 0);
}

} // namespace
