/*
 * Covers string lists that carry an object pointer with each line, for UTF-16 text, for raw bytes
 * and for UTF-16 text compared without case. Setting the text splits it into lines and reading it
 * joins them again, with different breaks for the two kinds. Turning sorting on changes the rules:
 * adds choose their own place, the duplicate policy takes effect, and inserting or replacing at an
 * index is refused. Stored objects are not freed by a plain clear, only by the routines made for
 * it.
 */
#include "base/containers/StringLists.h"

#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Works for both list kinds: the element type is taken from what Get returns, and decay strips a
// reference or const from it so the vector holds copies.
template <class List> auto Lines(const List& list)
{
    std::vector<std::decay_t<decltype(list.Get(0))>> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i));
    return out;
}

// Converts to UTF-8 so that failures print readable text and both list kinds can be compared with
// the same plain literals.
std::vector<std::string> Utf8Lines(const TUnicodeStringList& list)
{
    std::vector<std::string> out;
    for (const UnicodeString& s : Lines(list))
        out.push_back(StrToUtf8(s));
    return out;
}

using qs_test::TTagged;

// Only EStringListError counts. This is a different class from the error of the pointer list, so
// mixing up the two would escape and fail the test.
std::string StringListError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EStringListError& e) {
        return e.Message();
    }
    return "<no exception>";
}

using Strs = std::vector<std::string>;

TEST(StringListsTest, SetTextSplitsAtEveryBreakOfEachListKind)
{
    struct Case
    {
        UnicodeString text;
        bool keep;
        Strs unicodeLines;
        Strs rawLines; // of the UTF-8 form of the text
    };
    // Both kinds break at CR, LF and CRLF, with CRLF as one break, while LF followed by CR makes
    // two and leaves an empty line between. Only the UTF-16 list also breaks at the vertical tab,
    // the form feed, U+2028 and U+2029. A NUL ends the text, and the texts containing one are
    // built with an explicit length because a plain literal would stop there. The keep flag adds
    // the empty line after a final break, but empty text has no lines either way.
    const std::vector<Case> cases = {
        {u"", false, {}, {}},
        {u"", true, {}, {}},
        {u"a\r\nb", false, {"a", "b"}, {"a", "b"}},
        {u"a\n\nb", false, {"a", "", "b"}, {"a", "", "b"}},
        {u"a\rb\r\rc", false, {"a", "b", "", "c"}, {"a", "b", "", "c"}},
        {u"a\n\rb", false, {"a", "", "b"}, {"a", "", "b"}},
        {u"a\n", false, {"a"}, {"a"}},
        {u"a\n", true, {"a", ""}, {"a", ""}},
        {u"a\r\n", true, {"a", ""}, {"a", ""}},
        {u"\n", false, {""}, {""}},
        {u"\n", true, {"", ""}, {"", ""}},
        {u"a\n\nb\n", true, {"a", "", "b", ""}, {"a", "", "b", ""}},
        {u"a\vb\fc", false, {"a", "b", "c"}, {"a\vb\fc"}},
        {u"a\u2028b\u2029c", false, {"a", "b", "c"}, {"a\u2028b\u2029c"}},
        {UnicodeString(u"a\0b\nc", 5), false, {"a"}, {"a"}},
        {UnicodeString(u"a\n\0b", 4), false, {"a"}, {"a"}},
        {UnicodeString(u"a\n\0b", 4), true, {"a", ""}, {"a", ""}},
        {UnicodeString(u"\0a\nb", 4), false, {}, {}},
        {u"é\r\n€", false, {"é", "€"}, {"é", "€"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "text=" << testing::PrintToString(StrToUtf8(c.text)) << " keep=" << c.keep);
        TUnicodeStringList unicode;
        // An old line has to vanish, which shows that SetText replaces the content and does not
        // append to it.
        unicode.Add(u"stale");
        unicode.SetKeepTrailingEmptyLine(c.keep);
        unicode.SetText(c.text);
        EXPECT_EQ(Utf8Lines(unicode), c.unicodeLines);

        TRawByteStringList raw;
        raw.Add("stale");
        raw.SetKeepTrailingEmptyLine(c.keep);
        // The raw list gets the same text as UTF-8, so the two Unicode separators arrive as
        // ordinary bytes and stay inside the line.
        raw.SetText(StrToUtf8(c.text));
        EXPECT_EQ(Lines(raw), c.rawLines);
    }
}

TEST(StringListsTest, GetTextJoinsWithoutFinalBreak)
{
    TUnicodeStringList unicode;
    TRawByteStringList raw;
    EXPECT_EQ(unicode.GetText(), u"");
    EXPECT_EQ(raw.GetText(), "");
    for (const char* s : {"a", "", "b"}) {
        unicode.Add(Utf8ToStr(s));
        raw.Add(s);
    }
    // The UTF-16 list joins with CRLF and the raw list with a single LF. The empty middle line
    // shows as two breaks in a row.
    EXPECT_EQ(unicode.GetText(), u"a\r\n\r\nb");
    EXPECT_EQ(raw.GetText(), "a\n\nb");
    EXPECT_EQ(unicode.GetTextWithSeparator(u", "), u"a, , b");
    // An empty separator is accepted and simply runs the lines together; the empty line then
    // leaves no mark.
    EXPECT_EQ(raw.GetTextWithSeparator(""), "ab");

    TUnicodeStringList again;
    // Reading back gives the same lines because the last one is not empty. Lines "a" and "" would
    // join to "a" plus a break, which splits into "a" alone unless trailing empty lines are kept.
    again.SetText(unicode.GetText());
    EXPECT_EQ(Lines(again), Lines(unicode));
}

TEST(StringListsTest, SortedListDuplicatePolicies)
{
    struct Case
    {
        TDuplicates policy;
        Strs lines;
        int32_t thirdIndex; // -1: raises
    };
    for (const Case& c : {Case{dupIgnore, {"a", "b"}, 1}, Case{dupAccept, {"a", "b", "b"}, 1},
                          Case{dupError, {"a", "b"}, -1}}) {
        SCOPED_TRACE(c.policy);
        TRawByteStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.policy);
        // Only the addresses of these two ints matter: they tell which of the equal entries a slot
        // holds, and they are never used as objects.
        int first = 0, second = 0;
        EXPECT_EQ(list.AddObject("b", reinterpret_cast<TObject*>(&first)), 0);
        // Goes in at index 0 and pushes "b" to index 1, where the third add then finds its
        // duplicate.
        EXPECT_EQ(list.Add("a"), 0);
        if (c.thirdIndex < 0) {
            EXPECT_EQ(StringListError([&] { list.AddPointer("b", &second); }),
                      "String list does not allow duplicates");
        } else {
            EXPECT_EQ(list.AddPointer("b", &second), c.thirdIndex);
        }
        EXPECT_EQ(Lines(list), c.lines);
        // Ignored duplicates keep the first object; accepted ones go before
        // the equal items.
        EXPECT_EQ(list.GetPointer(1), c.policy == dupAccept ? static_cast<void*>(&second) : &first);
    }
}

TEST(StringListsTest, SortedSearchWithAcceptedDuplicatesFindsTheFirst)
{
    TUnicodeStringList list;
    list.SetDuplicates(dupAccept);
    list.SetSorted(true);
    // Three equal strings arrive between other adds, so an ordinary binary search could stop at
    // the middle one; the list has to answer with the first.
    for (const char16_t* s : {u"m", u"c", u"x", u"m", u"a", u"m", u"z"})
        list.Add(s);
    ASSERT_EQ(Utf8Lines(list), (Strs{"a", "c", "m", "m", "m", "x", "z"}));
    EXPECT_EQ(list.IndexOf(u"m"), 2);
    int32_t index = -1;
    EXPECT_FALSE(list.Find(u"n", index));
    // A miss in a sorted list gives the insertion place: "n" belongs after the last "m" at 4 and
    // before "x". IndexOf turns the same miss into -1.
    EXPECT_EQ(index, 5);
    EXPECT_EQ(list.IndexOf(u"n"), -1);
    EXPECT_TRUE(list.Contains(u"z"));
    EXPECT_FALSE(list.Contains(u"b"));
    EXPECT_TRUE(list.Remove(u"m"));
    EXPECT_FALSE(list.Remove(u"q"));
    // Remove took out just one of the three equal strings, and the failed removal took none.
    EXPECT_EQ(list.Count(), 6);
}

TEST(StringListsTest, UnsortedSearchIsLinearAndAnswersTheFirstEqual)
{
    TUnicodeStringList list;
    int one = 0, two = 0;
    list.Add(u"b");
    list.AddPointer(u"a", &one);
    list.AddPointer(u"a", &two);
    int32_t index = 99;
    EXPECT_TRUE(list.Find(u"a", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find(u"c", index));
    // In an unsorted list there is no insertion place, so a miss sets the index to -1. Callers
    // must not use it for an insert as they could with a sorted list.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(static_cast<void*>(list.FindObject(u"a")), &one);
    EXPECT_EQ(list.FindObject(u"c"), nullptr);
    // Objects are found by address, not by the string they belong to; the string here equals the
    // one before it.
    EXPECT_EQ(list.IndexOfObject(&two), 2);
    EXPECT_EQ(list.IndexOfObject(&index), -1);

    list.Exchange(0, 2);
    EXPECT_EQ(Utf8Lines(list), (Strs{"a", "a", "b"}));
    // Exchange moves the object along with its string: the pair from index 2 is now in front.
    EXPECT_EQ(list.GetPointer(0), &two);
    list.Put(0, u"c"); // keeps the object
    EXPECT_EQ(list.GetPointer(0), &two);
    // Index 3 equals Count and so appends; the insert at 0 moves the other lines up.
    list.InsertObject(3, u"d", nullptr);
    list.InsertObject(0, u"e", nullptr);
    EXPECT_EQ(Utf8Lines(list), (Strs{"e", "c", "a", "b", "d"}));
    list.Delete(0);
    EXPECT_EQ(Utf8Lines(list), (Strs{"c", "a", "b", "d"}));
    // Slot 4 is past the Count of 4 and can only be seen through the raw storage. Its string must
    // be empty, or the list would hold on to memory for a deleted line.
    EXPECT_EQ(list.Items()[4].Str, u""); // the vacated slot released its string

    list.SetSorted(true); // sorts first
    EXPECT_EQ(Utf8Lines(list), (Strs{"a", "b", "c", "d"}));
    // The pointer stayed with "c" through the sort and moved with it from index 0 to index 2.
    EXPECT_EQ(list.GetPointer(2), &two);
}

TEST(StringListsTest, MisuseRaisesWithItsMessage)
{
    struct Case
    {
        const char* name;
        bool sorted;
        std::function<void(TUnicodeStringList&)> op;
        std::string message;
    };
    const std::string sortedError = "Operation not allowed on sorted list";
    // Where two errors apply, the table fixes which is reported. Put on a sorted list complains
    // about the sorting before it looks at the index 7, and Exchange checks its first index before
    // the second, so -2 is named and not 9.
    const std::vector<Case> cases = {
        {"InsertObject sorted", true, [](TUnicodeStringList& l) { l.InsertObject(0, u"x", nullptr); },
         sortedError},
        {"Put sorted", true, [](TUnicodeStringList& l) { l.Put(0, u"x"); }, sortedError},
        {"Put sorted, bad index", true, [](TUnicodeStringList& l) { l.Put(7, u"x"); }, sortedError},
        {"Get -1", true, [](TUnicodeStringList& l) { l.Get(-1); }, "List index (-1) out of bounds"},
        {"GetObject Count", false, [](TUnicodeStringList& l) { l.GetObject(2); },
         "List index (2) out of bounds"},
        {"Put -1", false, [](TUnicodeStringList& l) { l.Put(-1, u"x"); }, "List index (-1) out of bounds"},
        {"Delete Count", false, [](TUnicodeStringList& l) { l.Delete(2); }, "List index (2) out of bounds"},
        {"InsertObject Count+1", false, [](TUnicodeStringList& l) { l.InsertObject(3, u"x", nullptr); },
         "List index (3) out of bounds"},
        {"InsertObject -1", false, [](TUnicodeStringList& l) { l.InsertObject(-1, u"x", nullptr); },
         "List index (-1) out of bounds"},
        {"Exchange second bad", false, [](TUnicodeStringList& l) { l.Exchange(0, 5); },
         "List index (5) out of bounds"},
        {"Exchange first bad", false, [](TUnicodeStringList& l) { l.Exchange(-2, 9); },
         "List index (-2) out of bounds"},
        {"SetCapacity below Count", false, [](TUnicodeStringList& l) { l.SetCapacity(1); },
         "List capacity (1) exceeded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUnicodeStringList list;
        list.Add(u"b");
        list.Add(u"a");
        list.SetSorted(c.sorted);
        // Taken after SetSorted, which may already have reordered the lines, so that a later
        // difference can only come from the failed operation.
        Strs before = Utf8Lines(list);
        EXPECT_EQ(StringListError([&] { c.op(list); }), c.message);
        EXPECT_EQ(Utf8Lines(list), before);
    }
}

TEST(StringListsTest, ComparisonsOfEachListKind)
{
    TUnicodeStringList ordinal;
    // Code unit order puts upper case first: B is 0x42 and a is 0x61.
    EXPECT_LT(ordinal.Compare(u"B", u"a"), 0);
    EXPECT_LT(ordinal.Compare(u"ab", u"abc"), 0);
    EXPECT_GT(ordinal.Compare(u"b", u"abc"), 0);
    EXPECT_EQ(ordinal.Compare(u"", UnicodeString()), 0);
    EXPECT_NE(ordinal.Compare(u"A", u"a"), 0);
    // Read as a signed 16-bit number, 0xFFFF would be -1 and sort first.
    EXPECT_GT(ordinal.Compare(u"\uFFFF", u"\u0100"), 0); // unsigned code units

    TRawByteStringList raw;
    // Where char is signed, 0x80 would be -128 and come before 0x7f, so the bytes have to be
    // compared as unsigned.
    EXPECT_GT(raw.Compare("\x80", "\x7f"), 0); // unsigned bytes
    EXPECT_LT(raw.Compare("B", "a"), 0);
    EXPECT_LT(raw.Compare("ab", "abc"), 0);

    TUnicodeStringListCaseInsensitive folded;
    EXPECT_EQ(folded.Compare(u"A", u"a"), 0);
    EXPECT_EQ(folded.Compare(u"ÄPFEL", u"äpfel"), 0);
    // The opposite of the ordinal result: with case ignored, a comes before b.
    EXPECT_LT(folded.Compare(u"a", u"B"), 0);
}

TEST(StringListsTest, CaseInsensitiveSortedListUsesTheLocale)
{
    TUnicodeStringListCaseInsensitive list;
    list.SetSorted(true);
    for (const char16_t* s : {u"Gamma", u"beta", u"ÉCLAIR", u"Alpha"})
        list.Add(s);
    EXPECT_EQ(list.Add(u"ALPHA"), 0); // equal to "Alpha": ignored
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(0), u"Alpha");
    // Compared with Count - 1 because "Gamma" has to be last, after the accented word as well. A
    // code unit order would put that word behind it, since É is above the ASCII letters.
    EXPECT_EQ(list.IndexOf(u"GAMMA"), list.Count() - 1);
    EXPECT_EQ(list.IndexOf(u"éclair"), list.IndexOf(u"ÉCLAIR"));
    // Needed next to the line above, which would also hold if both lookups failed and returned -1.
    EXPECT_GE(list.IndexOf(u"éclair"), 0);
    EXPECT_TRUE(list.Contains(u"BETA"));

    TUnicodeStringList ordinal;
    ordinal.SetSorted(true);
    ordinal.Add(u"Alpha");
    // Here the two spellings are different strings, and "ALPHA" comes first because L is below l,
    // so 0 is the place of a new item and not of a duplicate.
    EXPECT_EQ(ordinal.Add(u"ALPHA"), 0);
    EXPECT_EQ(ordinal.Count(), 2);
}

TEST(StringListsTest, SortMatchesStdSortAndCarriesTheObjects)
{
    std::mt19937 rng(11);
    for (int n : {0, 1, 2, 3, 5, 16, 100, 2000}) {
        SCOPED_TRACE(n);
        std::vector<UnicodeString> strings(static_cast<size_t>(n));
        // Builds strings of 0 to 3 letters out of a, b and c. That gives only 1 + 3 + 9 + 27 = 40
        // different ones, so the long lists are full of equal strings.
        for (UnicodeString& s : strings)
            for (unsigned len = rng() % 4; len > 0; --len)
                s += static_cast<char16_t>(u'a' + rng() % 3);
        // Each string carries the address of its own source slot.
        TUnicodeStringList list;
        // The list keeps addresses of elements of this vector, so the vector must not be resized
        // or reordered until the checks are done.
        for (UnicodeString& s : strings)
            list.AddPointer(s, &s);
        list.Sort();
        // Sorts a copy, because sorting the source in place would change the text behind the
        // stored addresses.
        std::vector<UnicodeString> expected = strings;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Lines(list), expected);
        // The pointer must lead to a string equal to the one beside it. Among equal strings it
        // does not matter which source slot is found, so the check does not demand a stable sort.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(*static_cast<UnicodeString*>(list.GetPointer(i)), list.Get(i));
    }
}

TEST(StringListsTest, ClearKeepsObjectsAndClearAndFreeObjectsFreesLastFirst)
{
    std::vector<int> trace;
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    TTagged* first = New<TTagged>(&trace, 1).release();
    list->AddObject(u"one", first);
    // Leaves the object alive, which the empty trace proves, and it is added again further down.
    list->Clear();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(list->Capacity(), 0);
    list->SetCapacity(10);
    // Clear gives the storage back only when there was something to remove, so capacity reserved
    // in advance survives this call.
    list->Clear(); // an empty list keeps its capacity
    EXPECT_EQ(list->Capacity(), 10);

    list->AddObject(u"one", first);
    // A line without an object, to show that freeing passes over the nil pointer.
    list->Add(u"none");
    list->AddObject(u"two", New<TTagged>(&trace, 2).release());
    list->AddObject(u"three", New<TTagged>(&trace, 3).release());
    list->ClearAndFreeObjects();
    EXPECT_EQ(trace, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->Capacity(), 0);

    trace.clear();
    // This routine takes a plain pointer, frees the list with its objects and sets the pointer to
    // nil, so the owner has to give the list up first.
    TUnicodeStringList* plain = New<TUnicodeStringList>().release();
    plain->AddObject(u"a", New<TTagged>(&trace, 1).release());
    plain->AddObject(u"b", New<TTagged>(&trace, 2).release());
    FreeStringListAndObjects(plain);
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(trace, (std::vector<int>{2, 1}));

    trace.clear();
    TOwned<TRawByteStringList> raw = New<TRawByteStringList>();
    raw->AddObject("a", New<TTagged>(&trace, 1).release());
    raw->AddObject("b", New<TTagged>(&trace, 2).release());
    // The raw variant works on the owning pointer directly and leaves it empty, so no release is
    // needed.
    FreeRawStringListAndObjects(raw);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(trace, (std::vector<int>{2, 1}));
}

TEST(StringListsTest, GrowsByTheContainerRule)
{
    TRawByteStringList list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 100; ++i) {
        list.Add(std::to_string(i));
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    // The string lists share the growth steps of the other containers, for example 44 + 16 = 60
    // and 95 + 23 = 118.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(StringListsTest, RawListLoadsFromThePositionAndSavesItsText)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    const std::string data = "skip\none\r\ntwo\n";
    stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    // Moves past "skip" and its break, five bytes in all. Loading starts at the current position
    // and does not rewind.
    stream->SetPosition(5);
    TRawByteStringList list;
    list.LoadFromStream(stream.get());
    // The mixed breaks both end a line, and the final one adds no empty line because the keep flag
    // is off by default.
    EXPECT_EQ(Lines(list), (Strs{"one", "two"}));

    TOwned<TMemoryStream> out = New<TMemoryStream>();
    list.SaveToStream(out.get());
    // The string is built with the stream size, since the memory need not end in a NUL. The CRLF
    // that was read comes out as LF, and no break follows the last line.
    EXPECT_EQ(std::string(static_cast<const char*>(out->Memory()), static_cast<size_t>(out->GetSize())),
              "one\ntwo");

    TRawByteStringList empty;
    TOwned<TMemoryStream> none = New<TMemoryStream>();
    empty.SaveToStream(none.get());
    EXPECT_EQ(none->GetSize(), 0);
    // The stream is empty, and loading from it still replaces the two lines held before.
    list.LoadFromStream(none.get()); // nothing left to read: empty list
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
