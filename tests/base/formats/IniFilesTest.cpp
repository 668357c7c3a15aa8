// INI files: parsing, lookups, writes, encodings, the tamper companion, the
// cut hook, concurrent use and crash-safe saving.
#include "base/formats/IniFiles.h"
#include "base/debug/BaseDebug.h"

#include "base/hash/Hashers.h"
#include "base/io/FileUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Raw(leaf) gives the path used with std::filesystem and Name(leaf) the form passed to the INI
// object. Both stand for the same file in the test's folder, so a test can check on disk what the
// object did.
class IniFileTest : public qs_test::TTempFolderTest
{
protected:
    IniFileTest() : TTempFolderTest("qs-ini") {}

    bool Exists(const std::string& leaf) const { return std::filesystem::exists(Raw(leaf)); }

    // The fourth constructor argument, read-only, is fixed to false here. Tests that need a
    // read-only object, a creation mode or a derived class construct the object themselves.
    TOwned<TUnicodeIniFile> Open(const std::string& leaf, TIniEncoding encoding = ieLatin1,
                                 bool autoSave = false, bool tamperCheck = false)
    {
        return New<TUnicodeIniFile>(Name(leaf), autoSave, encoding, false, tamperCheck);
    }
};

// Returns the raw digest bytes, not hex text, because the companion file is compared with them
// byte for byte.
std::string Md5Bytes(const std::string& bytes)
{
    const TMD5Digest d = ThreadMD5Hasher()->CalcRawString(bytes);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// ---- Hashed lists ---------------------------------------------------------

TEST(HashedUnicodeStringListTest, LookupsIgnoreCaseAndFindTheLastMatch)
{
    TOwned<THashedUnicodeStringList> list = CreateHashedList();
    list->AddLine(u"\u00E9t\u00E9=1");
    list->AddLine(u"plain");
    list->AddLine(u"\u00C9T\u00C9=2=3");
    // A line that starts with = has the empty text as its name, so looking up an empty name must
    // find this line and not answer -1.
    list->AddLine(u"=empty name");
    // Stale hashes answer -2 when only a current hash may be used.
    EXPECT_EQ(list->IndexOfName(u"\u00E9t\u00E9", true), -2);
    // -2 means "cannot tell without rebuilding the hash", while -1 means "not in the list". A
    // caller that passes true has to keep the two apart.
    EXPECT_EQ(list->IndexOf(u"PLAIN", true), -2);
    struct Case
    {
        const char16_t* text;
        int32_t line;
        int32_t name;
    };
    const Case cases[] = {
        {u"\u00E9T\u00E9", -1, 2}, {u"PLAIN", 1, -1}, {u"\u00E9t\u00E9=1", 0, -1}, {u"", -1, 3},
        {u"ete", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.text));
        EXPECT_EQ(list->IndexOf(c.text, false), c.line);
        // Passing false lets the list rebuild a stale name hash. This call must come before the
        // next one, which passes true and would otherwise get -2.
        EXPECT_EQ(list->IndexOfName(c.text, false), c.name);
        EXPECT_EQ(list->IndexOfName(c.text, true), c.name); // now current
    }
    // Removing the last match makes the hash stale, so the strict lookup gives -2. After a rebuild
    // the earlier duplicate at index 0 becomes the answer.
    list->Delete(2);
    EXPECT_EQ(list->IndexOfName(u"\u00C9T\u00C9", true), -2);
    EXPECT_EQ(list->IndexOfName(u"\u00C9T\u00C9", false), 0);
    list->Put(0, u"other=1");
    EXPECT_EQ(list->IndexOfName(u"\u00C9T\u00C9", false), -1);
    EXPECT_EQ(list->IndexOfName(u"OTHER", false), 0);
}

TEST(HashedUnicodeStringListTest, NamesMatchByTheirUpperCasedForms)
{
    // Two names whose upper-cased forms share one hash: only the text tells
    // them apart.
    ASSERT_EQ(TUnicodeStringHash::HashOf(u"K6062"), TUnicodeStringHash::HashOf(u"K122396"));
    TOwned<THashedUnicodeStringList> list = CreateHashedList();
    // The expected indexes below are positions in this list: Key_One is 0, K6062 is 4, K122396 is
    // 5, and the punctuation line is 9. Inserting a line in the middle shifts them.
    for (const char16_t* line : {u"Key_One=1", u"\u00E9t\u00E9=2", u"\u0131d=3", u"stra\u00DFe=4", u"K6062=5",
                                 u"K122396=6", u"\u212Aelvin=7", u"\U00010428x=8", u"A=9", u"@[`az{~=10"})
        list->AddLine(line);
    struct Case
    {
        const char16_t* name;
        int32_t index;
    };
    const Case cases[] = {
        // ASCII on both sides.
        {u"KEY_ONE", 0},
        {u"key_one", 0},
        {u"Key_One", 0},
        {u"KEY_ON", -1},
        {u"KEY_ONE ", -1},
        {u"KEY_ONE=1", -1},
        {u"a", 8},
        {u"\u00E1", -1},
        // Around a-z: only they change case.
        {u"@[`AZ{~", 9},
        {u"@[@AZ{~", -1},
        {u"@[`AZ[~", -1},
        {u"`[`AZ{~", -1},
        // Other text goes through the locale on either side.
        {u"\u00C9T\u00C9", 1},
        {u"\u00E9T\u00E9", 1},
        {u"ETE", -1},
        {u"ID", 2},
        {u"id", 2},
        {u"\u0131D", 2},
        {u"\u0130D", -1},
        {u"STRA\u00DFE", 3},
        {u"STRASSE", -1},
        {u"\u212AELVIN", 6},
        {u"KELVIN", -1},
        {u"\U00010400X", 7},
        {u"\U00010428x", 7},
        // Equal hashes, different names.
        {u"k6062", 4},
        {u"k122396", 5},
        {u"K122397", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.name));
        EXPECT_EQ(list->IndexOfName(c.name, false), c.index);
    }
    // IndexOf ignores case over the whole line, value included. A bare name such as K6062 is not a
    // whole line and gives -1, although IndexOfName finds it.
    EXPECT_EQ(list->IndexOf(u"KEY_ONE=1", false), 0);
    EXPECT_EQ(list->IndexOf(u"k122396=6", false), 5);
    EXPECT_EQ(list->IndexOf(u"\u00C9T\u00C9=2", false), 1);
    EXPECT_EQ(list->IndexOf(u"K6062", false), -1);
}

TEST(HashedUnicodeStringListTest, HashesFollowAddedReplacedAndDeletedLines)
{
    TOwned<THashedUnicodeStringList> list = CreateHashedList();
    list->AddLine(u"a=1");
    // This lookup builds the name hash. The strict lookups in the loop below rely on it, because
    // adding a line extends a current hash and does not make a stale one current.
    EXPECT_EQ(list->IndexOfName(u"A", false), 0);
    // Added lines join the current hash, also while the list's storage moves
    // its short lines (kept inside their string objects) along.
    constexpr int32_t kAdded = 300;
    for (int32_t i = 1; i <= kAdded; ++i) {
        const UnicodeString line = u"n" + IntToStr(i) + u"=" + IntToStr(i);
        list->AddLine(line);
        std::u16string_view found;
        // Passing true proves that no rebuild was needed after AddLine. The index equals i because
        // "a=1" holds index 0.
        ASSERT_EQ(list->IndexOfName(u"N" + IntToStr(i), true, found), i);
        // The result is a view that owns no text, so it is compared at once, before the next
        // AddLine can move the list's storage.
        EXPECT_EQ(found, line);
    }
    // A second pass after the growth is over: entries hashed early must still lead to their lines,
    // wherever the storage has moved them since.
    for (int32_t i = 1; i <= kAdded; ++i) {
        std::u16string_view found;
        ASSERT_EQ(list->IndexOfName(u"n" + IntToStr(i), true, found), i);
        EXPECT_EQ(found, list->Get(i));
    }
    std::u16string_view line;
    // A new value under the same spelling keeps the name hash current.
    list->Put(0, u"a=a longer value than the string object holds");
    // The value went from short to long, which changes where the string keeps its characters. The
    // strict lookup must return the new text and not a view of the old place.
    EXPECT_EQ(list->IndexOfName(u"A", true, line), 0);
    EXPECT_EQ(line, u"a=a longer value than the string object holds");
    list->Put(0, u"a=2");
    EXPECT_EQ(list->IndexOfName(u"A", true, line), 0);
    EXPECT_EQ(line, u"a=2");
    // Another spelling, a renamed key and deleted lines make it stale.
    list->Put(0, u"A=3");
    // "a" and "A" are equal for lookups, yet a changed spelling still makes the hash stale. Just
    // an identically spelled name lets Put keep it.
    EXPECT_EQ(list->IndexOfName(u"a", true), THashedUnicodeStringList::kHashStale);
    EXPECT_EQ(list->IndexOfName(u"a", false, line), 0);
    EXPECT_EQ(line, u"A=3");
    list->Put(1, u"renamed=1");
    EXPECT_EQ(list->IndexOfName(u"n1", false), -1);
    EXPECT_EQ(list->IndexOfName(u"RENAMED", false), 1);
    list->AddLine(u"N5=later");
    EXPECT_EQ(list->IndexOfName(u"n5", true, line), kAdded + 1);
    EXPECT_EQ(line, u"N5=later");
    list->Delete(kAdded + 1);
    EXPECT_EQ(list->IndexOfName(u"n5", false), 5);
    list->Delete(5);
    EXPECT_EQ(list->IndexOfName(u"n5", false, line), -1);
    // A miss also empties the returned view, so a caller that reuses the variable does not see the
    // line of an earlier hit.
    EXPECT_EQ(line, u"");
    EXPECT_EQ(list->IndexOfName(u"n6", false), 5);
    list->Clear();
    EXPECT_EQ(list->IndexOfName(u"a", false), -1);
}

// ---- Parsing ------------------------------------------------------------

struct ParseCase
{
    const char* name;
    const char* file;
    // The exact bytes expected on disk after a save: CR LF breaks, and an empty line between two
    // sections.
    const char* saved;
};

TEST_F(IniFileTest, ParsedLinesAreSavedInNormalForm)
{
    // Blanks are trimmed around a header name and a key, but not in a value: " key = value "
    // becomes "key= value ". A comment with = is handled like a key line, so "  ;c = d" becomes
    // ";c= d", while "  ; note" keeps its leading blanks. "[Main" without its bracket is no
    // header, so it is dropped before the first section and kept as a plain line inside one.
    const ParseCase cases[] = {
        {"trimmed header", "[ Main ]\nk=v\n", "[Main]\r\nk=v\r\n"},
        {"lines before the first header are dropped", "k0=v0\n[Main\n[s]\nk=v", "[s]\r\nk=v\r\n"},
        {"unclosed header inside a section is a line", "[s]\n[Main\n[\n", "[s]\r\n[Main\r\n[\r\n"},
        {"key trimmed, value keeps its blanks", "[s]\n key = value \n", "[s]\r\nkey= value \r\n"},
        {"blank lines vanish, comments stay as read", "[s]\n\n \t \n  ; note\nplain\n",
         "[s]\r\n  ; note\r\nplain\r\n"},
        {"a line without any header is dropped", "  ;c = d\n", ""},
        {"blank before = inside a section", "[s]\n  ;c = d\n", "[s]\r\n;c= d\r\n"},
        {"no blank before =: line kept", "[s]\nk=  v\n", "[s]\r\nk=  v\r\n"},
        {"duplicate sections kept in order", "[a]\nx=1\n[A]\nx=2\n", "[a]\r\nx=1\r\n\r\n[A]\r\nx=2\r\n"},
        {"empty section name", "[]\nk=v\r\n", "[]\r\nk=v\r\n"},
        {"CR, CR LF and LF breaks", "[s]\rk=1\r\nj=2\nl=3", "[s]\r\nk=1\r\nj=2\r\nl=3\r\n"},
        {"empty file", "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw("in.ini", c.file);
        TOwned<TUnicodeIniFile> ini = Open("in.ini");
        // Saving writes the parsed lines back in their stored form.
        ini->SaveFile();
        // No value was written, so this also shows that SaveFile rewrites the file when the object
        // is not modified.
        EXPECT_EQ(ReadRaw("in.ini"), c.saved);
        // IsEmpty speaks of the stored lines, not of the file's size: the file with a lone comment
        // and no header has bytes but counts as empty.
        EXPECT_EQ(ini->IsEmpty(), std::string(c.saved).empty());
    }
}

// Shared by the string test and the number test below. The key k stands twice in Main and once in
// Other, so a wrong choice of line or section shows up as a different value.
const char kReadFile[] = "[ Main ]\n"
                         " key = value \n"
                         "a=b=c\n"
                         "Foo=1\n"
                         ";x=1\n"
                         " #y=2\n"
                         "k=first\n"
                         "k=second\n"
                         "hex=0x1F\n"
                         "HEX2=0X10\n"
                         "bare=0x\n"
                         "bad=12a\n"
                         "neg=-5\n"
                         "big=5000000000\n"
                         "t=1\n"
                         "f=0\n"
                         "[Other]\n"
                         "k=other\n";

TEST_F(IniFileTest, ReadsFindKeysIgnoringCase)
{
    WriteRaw("r.ini", kReadFile);
    TOwned<TUnicodeIniFile> ini = Open("r.ini");
    struct Case
    {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    // The value of a is "b=c", since the first = ends the key. Names starting with ; or # cannot
    // be read even when asked for exactly as written. Of the two k lines the later counts. The
    // section name passed in is not trimmed, so " main" finds nothing.
    const Case cases[] = {
        {u"main", u"KEY", u" value "}, {u"MAIN", u"a", u"b=c"},         {u"Main", u"foo", u"1"},
        {u"main", u";x", u"<def>"},    {u"main", u"#y", u"<def>"},      {u"main", u"  #y", u"<def>"},
        {u"main", u"k", u"second"},    {u"main", u"missing", u"<def>"}, {u"nosuch", u"k", u"<def>"},
        {u"OTHER", u"K", u"other"},    {u" main", u"k", u"<def>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(UnicodeString(c.section) + u"/" + c.key));
        EXPECT_EQ(ini->ReadString(c.section, c.key, u"<def>"), c.expected);
        UnicodeString value = u"junk";
        // ReadValue must succeed exactly where ReadString did not fall back. The comparison works
        // because no value in the file is "<def>".
        EXPECT_EQ(ini->ReadValue(c.section, c.key, value), UnicodeString(c.expected) != u"<def>");
    }
}

TEST_F(IniFileTest, NumbersAndBooleans)
{
    WriteRaw("r.ini", kReadFile);
    TOwned<TUnicodeIniFile> ini = Open("r.ini");
    struct Case
    {
        const char16_t* key;
        int32_t integer;
        int64_t int64;
    };
    // 0x1F is 1 * 16 + 15 = 31, and the prefix may be 0x or 0X. Text that is not wholly a number,
    // such as "0x" or "12a", gives the default 42. 5000000000 is above the 32-bit maximum of
    // 2147483647, so ReadInteger gives the default while ReadInt64 returns it.
    const Case cases[] = {
        {u"hex", 31, 31}, {u"HEX2", 16, 16},          {u"bare", 42, 42},    {u"bad", 42, 42},
        {u"neg", -5, -5}, {u"big", 42, 5000000000LL}, {u"missing", 42, 42}, {u"key", 42, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.key));
        EXPECT_EQ(ini->ReadInteger(u"main", c.key, 42), c.integer);
        EXPECT_EQ(ini->ReadInt64(u"main", c.key, 42), c.int64);
    }
    EXPECT_TRUE(ini->ReadBool(u"main", u"t", false));
    EXPECT_FALSE(ini->ReadBool(u"main", u"f", true));
    EXPECT_TRUE(ini->ReadBool(u"main", u"missing", true));
    EXPECT_FALSE(ini->ReadBool(u"main", u"missing", false));
    // The stored value is -5, so a number other than 1 can count as true.
    EXPECT_TRUE(ini->ReadBool(u"main", u"neg", false));
}

TEST_F(IniFileTest, ReadSectionListsNamesInFileCase)
{
    WriteRaw("r.ini", "[s]\nb=1\n;c=2\n # d=3\nplain\nB=3\nb=4\n[t]\n");
    TOwned<TUnicodeIniFile> ini = Open("r.ini");
    TOwned<TUnicodeStringList> keys = New<TUnicodeStringList>();
    // An old entry put in on purpose: ReadSection has to clear the list first, also when the
    // section is empty or missing.
    keys->Add(u"stale");
    ini->ReadSection(u"S", keys.get());
    // The two comment lines are skipped, "plain" has no = and adds an empty name, and the names
    // that differ in case or repeat are listed again. That gives b, empty, B, b in file order.
    EXPECT_EQ(keys->GetTextWithSeparator(u","), u"b,,B,b");
    ini->ReadSection(u"t", keys.get());
    EXPECT_EQ(keys->Count(), 0);
    keys->Add(u"stale");
    ini->ReadSection(u"missing", keys.get());
    EXPECT_EQ(keys->Count(), 0);
}

// ---- Writing ------------------------------------------------------------

class TRecordingIniFile : public TUnicodeIniFile
{
    QS_CLASS(TRecordingIniFile, TUnicodeIniFile)
    using TUnicodeIniFile::TUnicodeIniFile;

    // One entry for each DoChange call, in call order. A write that changes nothing must leave no
    // entry.
    std::vector<std::u16string> Changes;

protected:
    // Records the call and does not pass it on to the base class. The tests below see kind 0 for
    // an added line, 1 for a replaced one and 2 for a deleted one.
    void DoChange(int32_t kind, const UnicodeString& section, const UnicodeString& key,
                  const UnicodeString& value, const UnicodeString& oldLine) override
    {
        Changes.push_back(IntToStr(kind) + u"|" + section + u"|" + key + u"|" + value + u"|" + oldLine);
    }
};

TEST_F(IniFileTest, WritesReplaceAddAndDeleteLines)
{
    WriteRaw("w.ini", "[MAIN]\nfoo=0\nk=1\nk=2\n[other]\nx=1\n");
    TOwned<TRecordingIniFile> ini = New<TRecordingIniFile>(Name("w.ini"), false, ieLatin1, false, false);
    // The key matches foo=0 without regard to case, but the new line takes the caller's spelling,
    // so the file ends up with Foo=1.
    ini->WriteString(u"main", u"Foo", u"1");
    // Of the two k lines the last is replaced, the same one that reads use; k=1 stays in the file
    // untouched.
    ini->WriteString(u"main", u"k", u"3");
    ini->WriteString(u"new", u"n", u"v");
    ini->WriteString(u"main", u"added", u"a");
    ini->DeleteKey(u"OTHER", u"X");
    // Deleting a missing key, or a key in a missing section, does nothing and is not reported, so
    // the list below ends with the one real deletion.
    ini->DeleteKey(u"other", u"missing");
    ini->DeleteKey(u"missing", u"x");
    EXPECT_EQ(ini->ReadString(u"main", u"k", u""), u"3");
    // The section is reported as the caller spelled it, "main" and not "MAIN". The last field
    // holds the whole replaced line. It is empty for an added line, and also for a deletion.
    const std::vector<std::u16string> expected = {
        u"1|main|Foo|1|foo=0", u"1|main|k|3|k=2", u"0|new|n|v|", u"0|main|added|a|", u"2|OTHER|X||",
    };
    EXPECT_EQ(ini->Changes, expected);
    EXPECT_TRUE(ini->IsModified());
    ini->SaveFile();
    EXPECT_FALSE(ini->IsModified());
    // The header keeps its spelling from the file, the new section goes to the end, and [other]
    // stays as a bare header after losing its one key.
    EXPECT_EQ(ReadRaw("w.ini"),
              "[MAIN]\r\nFoo=1\r\nk=1\r\nk=3\r\nadded=a\r\n\r\n[other]\r\n\r\n[new]\r\nn=v\r\n");
}

TEST_F(IniFileTest, LookupsInOtherCaseKeepTheSpellingOnDisk)
{
    // The file starts with the UTF-8 mark, so ieAuto reads the accented key correctly. K6062 and
    // K122396 have equal hashes, so the lookups and the write below must tell them apart by their
    // text.
    WriteRaw("c.ini",
             "\xEF\xBB\xBF[Spiel Optionen]\nVollBild=1\n\xC3\x89t\xC3\xA9=2\nK6062=a\nK122396=b\nAlt=x\n");
    TOwned<TUnicodeIniFile> ini = Open("c.ini", ieAuto);
    struct Case
    {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    const Case before[] = {
        {u"SPIEL OPTIONEN", u"vollbild", u"1"}, {u"spiel optionen", u"\u00C9T\u00C9", u"2"},
        {u"Spiel Optionen", u"k6062", u"a"},    {u"Spiel Optionen", u"k122396", u"b"},
        {u"SPIEL OPTIONEN", u"ALT", u"x"},      {u"SPIEL OPTIONEN", u"neu", u"<def>"},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(StrToUtf8(c.key));
        EXPECT_EQ(ini->ReadString(c.section, c.key, u"<def>"), c.expected);
    }
    // A key added after loading is found in any case; a renamed one is
    // found under its new name only.
    ini->WriteString(u"spiel optionen", u"Neu", u"3");
    ini->DeleteKey(u"SPIEL OPTIONEN", u"alt");
    ini->WriteString(u"Spiel Optionen", u"Anders", u"x");
    // Replaces one of the two names that share a hash. The check after it that K122396 still reads
    // "b" shows that the other line was not hit.
    ini->WriteString(u"Spiel Optionen", u"K6062", u"c");
    const Case after[] = {
        {u"SPIEL OPTIONEN", u"NEU", u"3"},     {u"spiel optionen", u"ALT", u"<def>"},
        {u"spiel optionen", u"anders", u"x"},  {u"spiel optionen", u"k6062", u"c"},
        {u"spiel optionen", u"k122396", u"b"},
    };
    for (const Case& c : after) {
        SCOPED_TRACE(StrToUtf8(c.key));
        EXPECT_EQ(ini->ReadString(c.section, c.key, u"<def>"), c.expected);
    }
    ini->SaveFile();
    // The sections were addressed in several spellings, yet the header is unchanged. K6062 is
    // replaced where it stood, and the added keys follow in the order they were written.
    EXPECT_EQ(ReadRaw("c.ini"),
              "\xEF\xBB\xBF[Spiel Optionen]\r\nVollBild=1\r\n\xC3\x89t\xC3\xA9=2\r\nK6062=c\r\n"
              "K122396=b\r\nNeu=3\r\nAnders=x\r\n");
}

TEST_F(IniFileTest, UnchangedWritesDoNotMarkModified)
{
    WriteRaw("w.ini", "[s]\nk=v\nn=5\nb=1\n");
    TOwned<TRecordingIniFile> ini = New<TRecordingIniFile>(Name("w.ini"), false, ieLatin1, false, false);
    // The section is spelled S here and s in the file. Section case does not matter for deciding
    // that nothing changed, unlike key case further down.
    ini->WriteString(u"S", u"k", u"v");
    ini->WriteInteger(u"s", u"n", 5);
    // True is stored as 1, so the formatted value equals the line already there and the write has
    // no effect.
    ini->WriteBool(u"s", u"b", true);
    ini->DeleteKey(u"s", u"missing");
    EXPECT_FALSE(ini->IsModified());
    EXPECT_TRUE(ini->Changes.empty());
    // A differently spelled key is a different line text, hence a change.
    ini->WriteString(u"s", u"K", u"v");
    EXPECT_TRUE(ini->IsModified());
    EXPECT_EQ(ini->Changes, std::vector<std::u16string>{u"1|s|K|v|k=v"});
}

TEST_F(IniFileTest, WriteDefKeepsOnlyValuesThatDifferFromDefaults)
{
    WriteRaw("w.ini", "[s]\nb=0\ni=7\nl=9\nt=x\n");
    TOwned<TUnicodeIniFile> ini = Open("w.ini");
    // A value equal to its default is not stored, and an existing line for it is removed: b=0 goes
    // away because true is the default and the new value.
    ini->WriteBoolDef(u"s", u"b", true, true);
    ini->WriteIntegerDef(u"s", u"i", 3, 3);
    // The number does not fit in 32 bits, so a comparison or conversion cut to 32 bits would show
    // here.
    ini->WriteInt64Def(u"s", u"l", 5000000000LL, 5000000000LL);
    ini->WriteStringDef(u"s", u"t", u"X", u"x"); // case-sensitive: written
    ini->WriteIntegerDef(u"s", u"new", 4, 0);
    // The key does not exist and the value equals the default, so there is nothing to remove and
    // no line may appear.
    ini->WriteStringDef(u"s", u"gone", u"", u"");
    ini->SaveFile();
    EXPECT_EQ(ReadRaw("w.ini"), "[s]\r\nt=X\r\nnew=4\r\n");
    // Setting both remaining keys back to their defaults removes their lines, but the section
    // header stays.
    ini->WriteStringDef(u"s", u"t", u"d", u"d");
    ini->WriteIntegerDef(u"s", u"new", 0, 0);
    ini->SaveFile();
    EXPECT_EQ(ReadRaw("w.ini"), "[s]\r\n");
}

TEST_F(IniFileTest, DuplicateSectionsUseTheLastOne)
{
    WriteRaw("d.ini", "[Main]\na=1\nb=1\n[main]\na=2\n");
    TOwned<TUnicodeIniFile> ini = Open("d.ini");
    EXPECT_EQ(ini->ReadString(u"MAIN", u"a", u""), u"2");
    // b exists in the first [Main], but the lookup goes to the last section of that name and does
    // not fall back to an earlier one.
    EXPECT_EQ(ini->ReadString(u"MAIN", u"b", u"none"), u"none");
    // Writes and deletions go to the same last section as reads, so the first [Main] comes out
    // with its lines unchanged.
    ini->WriteString(u"main", u"b", u"3");
    ini->DeleteKey(u"main", u"a");
    ini->SaveFile();
    EXPECT_EQ(ReadRaw("d.ini"), "[Main]\r\na=1\r\nb=1\r\n\r\n[main]\r\nb=3\r\n");
}

TEST_F(IniFileTest, AutoSaveDestructionAndReadOnly)
{
    {
        TOwned<TUnicodeIniFile> ini = Open("a.ini", ieLatin1, true);
        ini->WriteString(u"s", u"k", u"1");
        // The object is still alive, so the file must have been written by WriteString itself and
        // not when the object was freed.
        EXPECT_EQ(ReadRaw("a.ini"), "[s]\r\nk=1\r\n");
        EXPECT_FALSE(ini->IsModified());
        ini->DeleteKey(u"s", u"k");
        EXPECT_EQ(ReadRaw("a.ini"), "[s]\r\n");
    }
    {
        TOwned<TUnicodeIniFile> ini = Open("b.ini");
        ini->WriteString(u"s", u"k", u"1");
        EXPECT_FALSE(Exists("b.ini"));
        ini->UpdateFile();
        EXPECT_EQ(ReadRaw("b.ini"), "[s]\r\nk=1\r\n");
        ini->WriteString(u"s", u"k", u"2");
    } // freeing saves the change although auto-save is off
    EXPECT_EQ(ReadRaw("b.ini"), "[s]\r\nk=2\r\n");
    {
        // Both auto-save and read-only are on, and read-only wins. The new value lives in memory
        // alone.
        TOwned<TUnicodeIniFile> ini = New<TUnicodeIniFile>(Name("b.ini"), true, ieLatin1, true, false);
        EXPECT_EQ(ini->ReadString(u"s", u"k", u""), u"2");
        ini->WriteString(u"s", u"k", u"3");
        ini->SaveFile();
        ini->UpdateFile();
        // The flag stays set because neither SaveFile nor UpdateFile wrote anything.
        EXPECT_TRUE(ini->IsModified());
    }
    // Checked after the object is gone, so the save on freeing is held back by read-only too.
    EXPECT_EQ(ReadRaw("b.ini"), "[s]\r\nk=2\r\n");
    {
        // No file name: nothing is ever saved.
        TOwned<TUnicodeIniFile> ini = New<TUnicodeIniFile>(UnicodeString(), true, ieUtf8, false, true);
        ini->WriteString(u"s", u"k", u"1");
        EXPECT_TRUE(ini->IsModified());
        EXPECT_EQ(ini->ReadString(u"s", u"k", u""), u"1");
    }
}

// ---- Encodings ------------------------------------------------------------

TEST_F(IniFileTest, EncodingsOfSavedFiles)
{
    struct Case
    {
        TIniEncoding encoding;
        std::string empty;
        std::string text; // of [s] k=é€
    };
    // The euro sign has no Latin-1 code and becomes ?, and ieAuto without an existing file saves
    // as Latin-1. The UTF-16 text is 11 characters of 2 bytes plus a 2-byte mark, 24 bytes; the
    // length is passed because the literal contains zero bytes. The two Unicode forms write their
    // mark even when there is no text.
    const Case cases[] = {
        {ieAuto, "", "[s]\r\nk=\xE9?\r\n"},
        {ieLatin1, "", "[s]\r\nk=\xE9?\r\n"},
        {ieUtf16LE, "\xFF\xFE", std::string("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20\r\0\n\0", 24)},
        {ieUtf8, "\xEF\xBB\xBF", "\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\xE2\x82\xAC\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.encoding));
        // Without this the file of the case before would be loaded, and the empty save below would
        // contain its lines.
        std::filesystem::remove(Raw("e.ini"));
        TOwned<TUnicodeIniFile> ini = Open("e.ini", c.encoding);
        ini->SaveFile();
        EXPECT_EQ(ReadRaw("e.ini"), c.empty);
        ini->WriteString(u"s", u"k", u"\u00E9\u20AC");
        ini->SaveFile();
        EXPECT_EQ(ReadRaw("e.ini"), c.text);
        // These two forms carry a mark that ieAuto can recognize, and they can hold the euro sign,
        // so the value must come back unchanged.
        if (c.encoding == ieUtf16LE || c.encoding == ieUtf8) {
            TOwned<TUnicodeIniFile> again = Open("e.ini", ieAuto);
            EXPECT_EQ(again->ReadString(u"s", u"k", u""), u"\u00E9\u20AC");
        }
    }
}

TEST_F(IniFileTest, ByteOrderMarksAreDetected)
{
    struct Case
    {
        std::string bytes;
        TIniEncoding found;
        UnicodeString text;
    };
    // FF FE counts as a UTF-16 mark just when more bytes follow; alone it is Latin-1 text. The
    // UTF-8 mark counts even with nothing after it, but its first two bytes do not. An odd last
    // byte in UTF-16 is dropped, so A, 0, B gives "A". The literals are split before A because the
    // hex escape would otherwise take it in as a digit.
    const Case cases[] = {
        {"\xFF\xFE", ieLatin1, u"\u00FF\u00FE"},
        {"\xEF\xBB", ieLatin1, u"\u00EF\u00BB"},
        {"\xFF\xFE"
         "A",
         ieUtf16LE, u""},
        {std::string("\xFF\xFE"
                     "A\0B",
                     5),
         ieUtf16LE, u"A"},
        {"\xEF\xBB\xBF", ieUtf8, u""},
        {"\xEF\xBB\xBF\xC3\xA9", ieUtf8, u"\u00E9"},
        {"\xE9", ieLatin1, u"\u00E9"},
    };
    for (const Case& c : cases) {
        // Preset to a value that no case expects, so a call that leaves it unset fails the check.
        TIniEncoding found = ieAuto;
        EXPECT_EQ(DecodeIniBytes(c.bytes, found), c.text);
        EXPECT_EQ(found, c.found);
    }
    // With ieAuto the kind of the file found becomes the save encoding.
    const std::pair<std::string, TIniEncoding> files[] = {
        {"[s]\n", ieLatin1},
        {std::string("\xFF\xFE[\0s\0]\0", 8), ieUtf16LE},
        {"\xEF\xBB\xBF[s]\n", ieUtf8},
        {"\xFF\xFE", ieLatin1},
    };
    for (const auto& [bytes, encoding] : files) {
        WriteRaw("m.ini", bytes);
        EXPECT_EQ(Open("m.ini", ieAuto)->GetEncoding(), encoding);
        // An encoding given by the caller is kept, whatever mark the file has.
        EXPECT_EQ(Open("m.ini", ieUtf8)->GetEncoding(), ieUtf8);
    }
    // So a UTF-8 file opened with ieAuto keeps its other characters.
    WriteRaw("m.ini", "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\n");
    Open("m.ini", ieAuto)->SaveFile();
    // Had the object fallen back to Latin-1, the euro sign would have been saved as ?.
    EXPECT_EQ(ReadRaw("m.ini"), "\xEF\xBB\xBF[s]\r\nk=\xE2\x82\xAC\r\n");
}

// ---- Tamper companion -------------------------------------------------------

TEST_F(IniFileTest, TamperCheck)
{
    {
        TOwned<TUnicodeIniFile> ini = Open("t.ini", ieUtf16LE, false, true);
        EXPECT_FALSE(ini->IsTampered()); // no file yet
        ini->WriteString(u"s", u"token", u"abc");
        ini->SaveFile();
    }
    // Read after the object is freed, so these are the final bytes. They also serve as the good
    // file in the table below.
    const std::string saved = ReadRaw("t.ini");
    // The companion takes the file's name plus ":Tamper" and holds the MD5 of the saved bytes,
    // with the byte order mark included.
    EXPECT_EQ(ReadRaw("t.ini:Tamper"), Md5Bytes(saved));
    EXPECT_FALSE(Open("t.ini", ieUtf16LE, false, true)->IsTampered());

    struct Case
    {
        const char* name;
        std::string file;
        std::string companion; // "-" for none
        bool tampered;
    };
    // Just the first 16 bytes of the companion count: extra bytes are accepted, 15 bytes are not.
    // An existing file without a companion is tampered, unlike a file that does not exist yet. An
    // empty companion does not vouch for an empty file.
    const Case cases[] = {
        {"saved", saved, Md5Bytes(saved), false},
        {"companion with more bytes", saved, Md5Bytes(saved) + "tail", false},
        {"companion missing", saved, "-", true},
        {"companion short", saved, Md5Bytes(saved).substr(0, 15), true},
        {"file edited", saved + "x", Md5Bytes(saved), true},
        {"empty file, empty companion", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw("t.ini", c.file);
        // Each case has to start without the companion left by the one before, or the "missing"
        // case would find an old one.
        std::filesystem::remove(Raw("t.ini:Tamper"));
        if (c.companion != "-")
            WriteRaw("t.ini:Tamper", c.companion);
        EXPECT_EQ(Open("t.ini", ieUtf16LE, false, true)->IsTampered(), c.tampered);
        // Without the check nothing is tampered.
        EXPECT_FALSE(Open("t.ini", ieUtf16LE, false, false)->IsTampered());
    }
}

TEST_F(IniFileTest, CompanionIsOverwrittenAtItsStartOnly)
{
    // 20 bytes, of which the save must replace the first 16 and leave "tail". The extra bytes do
    // no harm, since the check ignores what follows the digest.
    WriteRaw("t.ini:Tamper", std::string(16, 'z') + "tail");
    TOwned<TUnicodeIniFile> ini = Open("t.ini", ieUtf8, true, true);
    ini->WriteString(u"s", u"k", u"v");
    EXPECT_EQ(ReadRaw("t.ini:Tamper"), Md5Bytes(ReadRaw("t.ini")) + "tail");
    // A companion is written only with the check on.
    TOwned<TUnicodeIniFile> plain = Open("p.ini", ieUtf8, true, false);
    plain->WriteString(u"s", u"k", u"v");
    EXPECT_TRUE(Exists("p.ini"));
    EXPECT_FALSE(Exists("p.ini:Tamper"));
}

// ---- Line breaks --------------------------------------------------------

class TCutRecorder : public TObject
{
    QS_CLASS(TCutRecorder, TObject)
    std::vector<std::pair<UnicodeString, UnicodeString>> Calls;
    // Stores copies of both texts, as the arguments are references that need not outlast the call.
    void OnCut(const UnicodeString& uncut, const UnicodeString& cut) { Calls.emplace_back(uncut, cut); }
};

class IniCutTest : public IniFileTest
{
protected:
    void SetUp() override
    {
        IniFileTest::SetUp();
        // The hook is global. This stops the test if another one left it set, since the checks
        // count the calls that arrive.
        ASSERT_FALSE(OnIniStringCut);
        recorder_ = New<TCutRecorder>();
        // The event holds a bare pointer to the recorder, so the recorder must live for as long as
        // the hook is set.
        OnIniStringCut = TIniStringCutEvent(recorder_.get(), &TCutRecorder::OnCut);
    }
    void TearDown() override
    {
        // Cleared before the fixture frees recorder_; otherwise the next cut in a later test would
        // call into a freed object.
        OnIniStringCut = nullptr;
        IniFileTest::TearDown();
    }
    TOwned<TCutRecorder> recorder_;
};

TEST_F(IniCutTest, CutAtLineBreakStopsAtEveryBreakCharacter)
{
    const char16_t breaks[] = {0, u'\n', u'\v', u'\f', u'\r', 0x2028, 0x2029};
    for (char16_t b : breaks) {
        UnicodeString text = u"ab";
        // The break is appended as a single character because one of them is zero, which would end
        // a literal early.
        text += b;
        text += u"cd\nef";
        recorder_->Calls.clear();
        EXPECT_EQ(CutAtLineBreak(text), u"ab");
        // The text holds a second break after "cd", but the hook is called once: the first break
        // decides and the rest is not looked at.
        ASSERT_EQ(recorder_->Calls.size(), 1u);
        EXPECT_EQ(recorder_->Calls[0].first, text);
        EXPECT_EQ(recorder_->Calls[0].second, u"ab");
    }
    recorder_->Calls.clear();
    EXPECT_EQ(CutAtLineBreak(u"plain\t text"), u"plain\t text");
    EXPECT_EQ(CutAtLineBreak(u"\nx"), u"");
    // The tab text was not cut and made no call, while the text starting with a break was cut to
    // nothing and made one.
    EXPECT_EQ(recorder_->Calls.size(), 1u);
    // Cutting must also work without a hook. The count stays at 1, so the recorder was not called.
    OnIniStringCut = nullptr;
    EXPECT_EQ(CutAtLineBreak(u"a\rb"), u"a");
    EXPECT_EQ(recorder_->Calls.size(), 1u);
}

TEST_F(IniCutTest, WritesCutSectionKeyAndValue)
{
    TOwned<TUnicodeIniFile> ini = Open("c.ini");
    // Each of the three texts is cut by itself and reported in the order section, key, value. CR
    // LF counts as one cut, not two. A break left in would start a new line in the saved file.
    ini->WriteString(u"sec\ntion", u"key\r\nx", u"val\u2028ue");
    const std::vector<std::pair<UnicodeString, UnicodeString>> expected = {
        {u"sec\ntion", u"sec"}, {u"key\r\nx", u"key"}, {u"val\u2028ue", u"val"}};
    EXPECT_EQ(recorder_->Calls, expected);
    ini->SaveFile();
    EXPECT_EQ(ReadRaw("c.ini"), "[sec]\r\nkey=val\r\n");
}

// ---- Saving -----------------------------------------------------------------

TEST_F(IniFileTest, SaveKeepsLinksAndModes)
{
    std::filesystem::create_directory(Raw("real"));
    WriteRaw("real/target.ini", "[s]\nk=1\n");
    ::chmod(Raw("real/target.ini").c_str(), 0640);
    // The link target is relative to the folder of the link, so the save has to resolve it from
    // there and not from the working directory.
    std::filesystem::create_symlink("real/target.ini", Raw("link.ini"));
    {
        TOwned<TUnicodeIniFile> ini = Open("link.ini", ieLatin1, true);
        ini->WriteString(u"s", u"k", u"2");
    }
    // A save that replaced the link's own name would leave a plain file here and the old text in
    // the target.
    EXPECT_TRUE(std::filesystem::is_symlink(Raw("link.ini")));
    EXPECT_EQ(ReadRaw("real/target.ini"), "[s]\r\nk=2\r\n");
    struct stat st;
    ASSERT_EQ(::stat(Raw("real/target.ini").c_str(), &st), 0);
    // The mask covers the permission and special bits. 0640 was set before the save, so a
    // replacement file has to take over the old file's mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets the creation mode.
    {
        // The last constructor argument, 0600, is the mode for a file that does not exist yet.
        TOwned<TUnicodeIniFile> ini =
            New<TUnicodeIniFile>(Name("secret.ini"), true, ieUtf16LE, false, true, 0600);
        ini->WriteString(u"s", u"token", u"t");
    }
    ASSERT_EQ(::stat(Raw("secret.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the files themselves remain: no temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        entries += e.path().filename().string().find(".tmp") == std::string::npos ? 0 : 1;
    // Counts names containing ".tmp", because the folder, the link, the new file and its companion
    // are expected to be there.
    EXPECT_EQ(entries, 0);
}

TEST_F(IniFileTest, SaveFailuresLeaveModifiedSet)
{
    // Another holder keeps the file locked exclusively: the save is refused.
    WriteRaw("l.ini", "[s]\nk=1\n");
    // Loaded before the lock is taken. Opened later, the object could not read the file and would
    // become read-only, which is a different case.
    TOwned<TUnicodeIniFile> ini = Open("l.ini");
    {
        TOwned<TUnicodeFileStream> holder = OpenFileStream(Name("l.ini"), fomReadWrite | fomShareExclusive);
        ASSERT_TRUE(holder);
        ini->WriteString(u"s", u"k", u"2");
        ini->SaveFile();
        EXPECT_TRUE(ini->IsModified());
        EXPECT_EQ(ReadRaw("l.ini"), "[s]\nk=1\n");
    }
    // The holder is freed at the end of the block. The flag that survived the refused save is what
    // lets this call write the pending change.
    ini->UpdateFile();
    EXPECT_FALSE(ini->IsModified());
    EXPECT_EQ(ReadRaw("l.ini"), "[s]\r\nk=2\r\n");

    // A folder in the file's place.
    std::filesystem::create_directory(Raw("dir.ini"));
    TOwned<TUnicodeIniFile> folder = Open("dir.ini");
    folder->WriteString(u"s", u"k", u"v");
    folder->SaveFile();
    EXPECT_TRUE(folder->IsModified());
}

TEST_F(IniFileTest, SaveToFullDeviceLeavesModifiedAndCompanion)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The object is loaded while the name does not exist yet (reading the
    // device would never end), then the name is pointed at the device.
    TOwned<TUnicodeIniFile> ini = Open("full.ini", ieUtf8, false, true);
    // Written after the object was created, so the check at the end shows whether a failed save
    // touched the companion.
    WriteRaw("full.ini:Tamper", "0123456789abcdef");
    // Writing to /dev/full fails as on a full disk, so the save gets an error after the file was
    // opened.
    std::filesystem::create_symlink("/dev/full", Raw("full.ini"));
    ini->WriteString(u"s", u"k", u"v");
    ini->SaveFile();
    EXPECT_TRUE(ini->IsModified());
    EXPECT_EQ(ReadRaw("full.ini:Tamper"), "0123456789abcdef");
    // Makes sure that the save did not follow the link and put a regular file in the device's
    // place.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // The object is still modified, and freeing it would try to save once more; read-only prevents
    // that.
    ini->SetReadOnly(true);
}

namespace {
// The lock holder that the first retry wait lets go, and the waits seen.
TOwned<TUnicodeFileStream> g_busyHolder;
// Filled by both wait functions below. Each test clears it before installing one.
std::vector<uint32_t> g_retryWaits;
// Returns without sleeping, so the test does not wait in real time. Later calls would find the
// holder already empty and just record their wait.
void ReleaseOnFirstWait(uint32_t milliseconds)
{
    g_retryWaits.push_back(milliseconds);
    g_busyHolder.reset();
}
} // namespace

TEST_F(IniFileTest, LoadRetriesWhileTheFileIsLocked)
{
    WriteRaw("busy.ini", "[s]\nk=1\n");
    g_busyHolder = OpenFileStream(Name("busy.ini"), fomReadWrite | fomShareExclusive);
    ASSERT_TRUE(g_busyHolder);
    g_retryWaits.clear();
    // Installed just around Open and removed straight after, so other tests do not run with this
    // function.
    SetIniRetryWaitProc(&ReleaseOnFirstWait);
    TOwned<TUnicodeIniFile> ini = Open("busy.ini");
    SetIniRetryWaitProc(nullptr);
    g_busyHolder.reset();
    // The first try met the lock, the wait after it released it, and the
    // second try read the file.
    EXPECT_EQ(g_retryWaits, (std::vector<uint32_t>{3}));
    EXPECT_EQ(ini->ReadString(u"s", u"k", u""), u"1");
}

namespace {
void RecordWait(uint32_t milliseconds)
{
    // The lock is left in place, so every retry fails. Nothing sleeps here, so running through the
    // tries costs no waiting time.
    g_retryWaits.push_back(milliseconds);
}
} // namespace

// A file that is there but stays locked through every try loads as empty;
// the object then never saves over it, so the values it could not read are
// not lost, and it says so in the log.
TEST_F(IniFileTest, AFileThatCannotBeOpenedIsNeverSavedOver)
{
    const std::string text = "[s]\nk=1\nother=2\n";
    WriteRaw("held.ini", text);
    TOwned<TUnicodeFileStream> holder = OpenFileStream(Name("held.ini"), fomReadWrite | fomShareExclusive);
    ASSERT_TRUE(holder);
    // Created before the file is opened, so that messages are caught from the load onwards.
    TOwned<qs_test::TCapturingLog> log = New<qs_test::TCapturingLog>();
    g_retryWaits.clear();
    SetIniRetryWaitProc(&RecordWait);
    TOwned<TUnicodeIniFile> ini = Open("held.ini", ieLatin1, true);
    SetIniRetryWaitProc(nullptr);
    // The lock is gone before the writes below, so it is the object's own read-only state that
    // protects the file, not a refused open.
    holder.reset();
    EXPECT_FALSE(g_retryWaits.empty());
    EXPECT_TRUE(ini->IsEmpty());
    EXPECT_TRUE(ini->IsReadOnly());
    ini->WriteString(u"s", u"new", u"3");
    ini->SaveFile();
    ini.reset();
    // Auto-save, the explicit SaveFile and the freeing of the object each had a chance to write,
    // and the file must still have its old bytes.
    EXPECT_EQ(ReadRaw("held.ini"), text);
    const std::vector<std::string> errors = log->TextsAt(ltError);
    // The failure is reported once, not again for each attempt to save.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot be read"), std::string::npos) << errors[0];
}

// Concurrent readers and writers: every read sees a whole value, and the
// file saved at the end holds each writer's last value.
TEST_F(IniFileTest, ThreadsSeeWholeValuesAndTheLastWritesAreSaved)
{
    constexpr int kWriters = 4;
    constexpr int kReaders = 4;
    // A count of passes, not a time, ends the test; saves every 64 writes.
    constexpr int kWritesEach = 500;
    constexpr int kReadsEach = 4000;
    TOwned<TUnicodeIniFile> ini = Open("mt.ini", ieUtf16LE);
    const auto valueOf = [](int n) {
        // The text can be checked from its number alone: 27 gives "27:" and 28 letters b. Length
        // and letter change with n, so a mix of two values does not match.
        return IntToStr(n) + u":" + UnicodeString(static_cast<size_t>(n % 40 + 1), char16_t(u'a' + n % 26));
    };
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            // Each writer has a key of its own, so its last value is known whatever the order of
            // the threads.
            const UnicodeString key = u"w" + IntToStr(w);
            for (int n = 0; n < kWritesEach; ++n) {
                ini->WriteString(u"main", key, valueOf(n));
                // New keys and sections keep the hashes going stale.
                ini->WriteInteger(u"s" + IntToStr(n % 7), key + u"_" + IntToStr(n % 13), n);
                // True for n = 0, 64 and so on up to 448, so each writer saves 8 times while the
                // others read and write.
                if (n % 64 == 0)
                    ini->UpdateFile();
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            std::mt19937 rng(static_cast<unsigned>(r));
            for (int i = 0; i < kReadsEach; ++i) {
                // Asks with upper-case names for keys written in lower case, so these reads go
                // through the case-insensitive lookup while it is being changed.
                const UnicodeString value =
                    ini->ReadString(u"MAIN", u"W" + IntToStr(int(rng() % kWriters)), u"");
                // This writer has not written its key yet, which is not a torn value.
                if (value.empty())
                    continue;
                const size_t colon = value.find(u':');
                const int n = colon == UnicodeString::npos ? -1 : StrToIntDef(value.substr(0, colon), -1);
                if (n < 0 || value != valueOf(n))
                    ++torn;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // The writers' last values came after their last save at n = 448, so they reach the file here.
    ini->UpdateFile();
    ASSERT_FALSE(ini->IsModified());
    TOwned<TUnicodeIniFile> again = Open("mt.ini", ieUtf16LE);
    // Each key must hold the value for n = 499, which is "499:" followed by 20 letters f.
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(again->ReadString(u"main", u"w" + IntToStr(w), u""), valueOf(kWritesEach - 1));
}

// A process killed in the middle of saving leaves the old or the new file,
// never a mixture or a truncated one.
TEST_F(IniFileTest, KilledSaveLeavesOldOrNewFile)
{
    // Values of megabytes make each write long enough to be killed halfway.
    const UnicodeString bigA(1000000, u'a');
    // The two values differ in letter and length, so a mixture or a cut file equals neither of the
    // expected contents.
    const UnicodeString bigB(600000, u'b');
    const auto content = [](const UnicodeString& value) {
        // Builds the exact bytes of a saved file, mark included: 1000012 for the first value and
        // 600012 for the second.
        return EncodeIniText(u"[s]\r\nk=" + value + u"\r\n", ieUtf8);
    };
    const std::string withA = content(bigA);
    const std::string withB = content(bigB);
    {
        TOwned<TUnicodeIniFile> ini = Open("crash.ini", ieUtf8, true);
        ini->WriteString(u"s", u"k", bigA);
    }
    ASSERT_EQ(ReadRaw("crash.ini"), withA);
    std::mt19937 rng(7);
    int seen[2] = {0, 0};
    for (int round = 0; round < 20; ++round) {
        // The child writes one byte after each save, which tells the parent that saving is under
        // way and how long it takes.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            TOwned<TUnicodeIniFile> ini = Open("crash.ini", ieUtf8, true);
            // Ends the child by itself should the parent stop before killing it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
                // The values alternate, because writing the same value again would not count as a
                // change and would not save.
                ini->WriteString(u"s", u"k", n % 2 ? bigA : bigB);
                if (::write(ready[1], "r", 1) != 1) // one byte per save
                    ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        // Two saves give the period of one save; the kill falls anywhere
        // within the next one.
        char byte = 0;
        // The parent has closed its own write end, so if the child dies early this read ends with
        // 0 and started becomes false, where it would otherwise block.
        bool started = ::read(ready[0], &byte, 1) == 1;
        const auto first = std::chrono::steady_clock::now();
        started = started && ::read(ready[0], &byte, 1) == 1;
        const auto period =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - first);
        // Picks a delay from 0 to one period, both included: with 5000 microseconds measured, 0 to
        // 5000. The + 1 also avoids dividing by zero.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % (period.count() + 1)));
        ::kill(pid, SIGKILL);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Asserted after the child was killed and waited for, so a failure leaves no process
        // behind and nothing writes to the file while it is read.
        ASSERT_TRUE(started) << "the saving child did not start";
        const std::string now = ReadRaw("crash.ini");
        ASSERT_TRUE(now == withA || now == withB) << "round " << round << ": " << now.size() << " bytes";
        ++seen[now == withA ? 0 : 1];
    }
}

// A save that stops halfway (here at the file-size limit, as on a full
// disk) leaves the old file whole and the object modified.
TEST_F(IniFileTest, SaveStoppedHalfwayLeavesTheOldFile)
{
    WriteRaw("half.ini", "[s]\nk=old\n");
    // The size limit would hold for the rest of the process, so it is set in a child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The signal for this limit is ignored, so a write beyond 1000 bytes returns an error and
        // does not kill the child. The new file would need 5012 bytes.
        const struct rlimit limit = {1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        TOwned<TUnicodeIniFile> ini = Open("half.ini", ieUtf8);
        ini->WriteString(u"s", u"k", UnicodeString(5000, u'n'));
        ini->SaveFile();
        // The child can report through its exit code alone: 0 if still modified, 1 if the flag was
        // cleared, 2 if the limit could not be set.
        const bool modified = ini->IsModified();
        ini->SetReadOnly(true);
        ::_exit(modified ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Still with its LF break, so the old file was not rewritten even in normal form.
    EXPECT_EQ(ReadRaw("half.ini"), "[s]\nk=old\n");
    int leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        leftovers += e.path().filename() != "half.ini";
    // The failed save also has to remove the temporary file it had begun.
    EXPECT_EQ(leftovers, 0);
}

// A folder that is full, without room for a temporary file or more
// bytes: the save fails and the old file keeps every byte (it is not
// written in place, which would cut it at the first page).
TEST_F(IniFileTest, SaveIntoAFullFolderLeavesTheOldFile)
{
    std::filesystem::create_directory(Raw("mnt"));
    const std::string mnt = Raw("mnt");
    // The lambda runs with a small file system at mnt and returns a text: empty for success,
    // otherwise what went wrong. Its return type is spelled out because some returns are literals
    // and others strings.
    const std::string answer = qs_test::RunOnPrivateTmpfs(mnt, "size=8k,nr_inodes=4", [&]() -> std::string {
        const std::string old = EncodeIniText(u"[Login]\r\nToken=abc\r\n", ieUtf16LE);
        const UnicodeString name = Utf8ToStr(mnt + "/main.ini");
        {
            TOwned<TUnicodeIniFile> ini = New<TUnicodeIniFile>(name, false, ieUtf16LE, false, true, 0600);
            ini->WriteString(u"Login", u"Token", u"abc");
            ini->SaveFile();
        }
        if (ReadRaw("mnt/main.ini") != old)
            return "the first save failed";
        // Fill the rest: one more page of bytes, then every free entry.
        std::ofstream(mnt + "/filler") << std::string(8192, 'f');
        // The results of these writes are not checked: failing for lack of room is how the loop
        // knows no bounds beyond its four tries, and a stream that cannot open does not throw.
        for (int i = 0; i < 4; ++i)
            std::ofstream(mnt + "/e" + std::to_string(i)).put('e');
        TOwned<TUnicodeIniFile> ini = New<TUnicodeIniFile>(name, false, ieUtf16LE, false, true, 0600);
        // 6000 characters take 12000 bytes in UTF-16, more than the 8 KB of the whole file system,
        // so the new text cannot fit.
        ini->WriteString(u"Login", u"Token", UnicodeString(6000, u't'));
        ini->SaveFile();
        std::string problems;
        if (!ini->IsModified())
            problems += "the failed save cleared Modified\n";
        const std::string now = ReadRaw("mnt/main.ini");
        if (now != old)
            problems += "main.ini now holds " + std::to_string(now.size()) + " bytes\n";
        // Freeing the modified object would try to save again, so that is switched off before the
        // companion is looked at.
        ini->SetReadOnly(true);
        // A separate read-only object compares the old file with its companion. A save that
        // updated just one of the two would be reported as tampered.
        if (New<TUnicodeIniFile>(name, false, ieUtf16LE, true, true)->IsTampered())
            problems += "the companion no longer matches\n";
        return problems;
    });
    // Tests whether the answer starts with the marker for a mount that could not be made; the test
    // is then skipped, not failed.
    if (answer.rfind(qs_test::kNoPrivateMount, 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "");
}

// A save that a crash cut off leaves its hidden temporary file; the next
// save that works takes it away.
TEST_F(IniFileTest, ASaveClearsWhatACrashedSaveLeftBesideTheFile)
{
    // The name is a dot, the file's own name, 16 hex digits and ".tmp".
    const std::string leftover = ".main.ini.0123456789abcdef.tmp";
    WriteRaw(leftover, "[Log");
    // Dated an hour back, so the file is clearly older than the save that follows and does not
    // look like one still being written.
    std::filesystem::last_write_time(Raw(leftover),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    TOwned<TUnicodeIniFile> ini = New<TUnicodeIniFile>(Name("main.ini"), false, ieUtf8, false, true, 0600);
    ini->WriteString(u"Login", u"Token", u"abc");
    ini->SaveFile();
    EXPECT_FALSE(std::filesystem::exists(Raw(leftover)));
    EXPECT_EQ(ReadRaw("main.ini"), "\xEF\xBB\xBF[Login]\r\nToken=abc\r\n");
}

} // namespace
