#include "CEFTestSupport.h"

#include "browser/CEFStrings.h"

#include <string>

using namespace qs_test;
using namespace std::string_literals;

namespace {

class CEFStringsTest : public TCefLoadedTest
{
};

// Counting stand-ins for single entry points.
int g_calls = 0;

int CountingUtf16Set(const char16*, size_t, cef_string_utf16_t*, int)
{
    ++g_calls;
    return 0;
}

// Counts, then frees through the generic operation, which still points at
// the library's routine.
void CountingUserFreeFree(cef_string_userfree_utf16_t str)
{
    ++g_calls;
    if (str)
        cef_string_userfree_free(str);
}

cef_string_multimap_t NoMultimap()
{
    return nullptr;
}

// Reports success, so a wrapper that wrongly made this call would answer true as well as raise the
// counter.
int CountingMultimapAppend(cef_string_multimap_t, const cef_string_t*, const cef_string_t*)
{
    ++g_calls;
    return 1;
}

void CountingMultimapFree(cef_string_multimap_t)
{
    ++g_calls;
}

} // namespace

TEST_F(CEFStringsTest, EmptyTextIsAnAllZeroRecordAndAllocatesNothing)
{
    const int live = LiveStrings();
    {
        TCefStringWrap empty(u"");
        const cef_string_t* s = empty.StringPtr();
        EXPECT_EQ(s->str, nullptr);
        EXPECT_EQ(s->length, 0u);
        EXPECT_EQ(s->dtor, nullptr);
        EXPECT_EQ(LiveStrings(), live);
        EXPECT_EQ(empty.GetValue(), u"");
        // Setting an empty text over a value frees the value.
        empty.SetValue(u"x");
        // One live string for "x"; the empty text set next must release it and put the record back
        // to zeros, not allocate an empty string.
        EXPECT_EQ(LiveStrings(), live + 1);
        empty.SetValue(u"");
        EXPECT_EQ(LiveStrings(), live);
        EXPECT_EQ(empty.StringPtr()->str, nullptr);
    }
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFStringsTest, EmbeddedNulKeepsTheFullLengthBothWays)
{
    // With the s suffix the text has four units: a, null, b, null. The trailing null counts too,
    // so a length taken by searching for a null would give 1.
    const UnicodeString text = u"a\0b\0"s;
    ASSERT_EQ(text.size(), 4u);
    const int live = LiveStrings();
    {
        TOwned<TCefStringWrap> w = TCefStringWrap::Create(text);
        EXPECT_EQ(w->StringPtr()->length, 4u);
        EXPECT_NE(w->StringPtr()->dtor, nullptr);
        EXPECT_EQ(LiveStrings(), live + 1);
        EXPECT_EQ(w->GetValue(), text);
        // The library's own copy of it comes back whole as a user-free string.
        cef_string_userfree_t copy = cef_string_userfree_alloc();
        cef_string_set(w->StringPtr()->str, w->StringPtr()->length, copy, 1);
        // CefStringFreeAndGet frees the text and the record that holds it, so the copy needs no
        // clean-up of its own.
        EXPECT_EQ(CefStringFreeAndGet(copy), text);
    }
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFStringsTest, BorrowedStringIsLeftAsItIs)
{
    cef_string_t s{};
    cef_string_set(u"kept", 4, &s, 1);
    // Taken after s has its text, so an unchanged count below means that the wrapper's end did not
    // free it.
    const int live = LiveStrings();
    {
        TOwned<TCefStringWrap> w = TCefStringWrap::CreateForPointer(&s);
        EXPECT_EQ(w->StringPtr(), &s);
        EXPECT_EQ(w->GetValue(), u"kept");
    }
    EXPECT_EQ(LiveStrings(), live);
    EXPECT_EQ(UnicodeString(s.str, s.length), u"kept");
    {
        TCefStringWrap w(&s);
        w.SetValue(u"new value");
        EXPECT_EQ(UnicodeString(s.str, s.length), u"new value");
        // The old text was freed and the new one allocated, so the count stays the same. Writing
        // through a borrowed pointer changes the caller's record itself.
        EXPECT_EQ(LiveStrings(), live);
        w.Clear();
        // Clear, unlike the wrapper's destructor, does free the borrowed text. That leaves s
        // empty, and the test has nothing more to release.
        EXPECT_EQ(s.str, nullptr);
        EXPECT_EQ(s.length, 0u);
        EXPECT_EQ(LiveStrings(), live - 1);
    }
    // A wrapper without a string does nothing.
    TCefStringWrap none(static_cast<cef_string_t*>(nullptr));
    none.SetValue(u"x");
    none.Clear();
    EXPECT_EQ(none.GetValue(), u"");
}

TEST_F(CEFStringsTest, FreeAndGetFreesWhatItIsGiven)
{
    const int live = LiveStrings();
    g_calls = 0;
    {
        TEntryPointSwap<TCefProc_cef_string_userfree_utf16_free> swap(cef_string_userfree_utf16_free,
                                                                      CountingUserFreeFree);
        EXPECT_EQ(CefStringFreeAndGet(nullptr), u"");
        // A null string gives empty text without reaching the library's free routine.
        EXPECT_EQ(g_calls, 0);

        cef_string_userfree_t empty = cef_string_userfree_alloc();
        // An allocated record counts as one live string even without text; with text it counts as
        // two, as the check of live + 2 below shows.
        EXPECT_EQ(LiveStrings(), live + 1);
        EXPECT_EQ(CefStringFreeAndGet(empty), u"");
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(LiveStrings(), live);

        cef_string_userfree_t text = cef_string_userfree_alloc();
        // These four bytes are two letters of two bytes each, so the length is given in bytes and
        // not in characters.
        cef_string_from_utf8("\xD0\xB4\xD0\xB0", 4, text);
        EXPECT_EQ(LiveStrings(), live + 2);
        EXPECT_EQ(CefStringFreeAndGet(text), u"\u0434\u0430");
        EXPECT_EQ(g_calls, 2);
    }
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFStringsTest, CopyToAppendsEveryEntryAndUnreadableOnesEmpty)
{
    const int lists = LiveLists();
    const int live = LiveStrings();
    {
        TOwned<TCefStringListWrap> wrap = TCefStringListWrap::Create();
        EXPECT_EQ(LiveLists(), lists + 1);
        wrap->Add(u"one");
        wrap->Add(u"two");
        wrap->Add(u"three");
        EXPECT_EQ(wrap->Count(), 3);
        // Entry 1 now fails to read. CopyTo must put an empty text in its place, so that "three"
        // keeps its position after it instead of moving up.
        SetUnreadableListIndex(wrap->Handle(), 1);

        TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
        // The entry already there shows that CopyTo appends to the target and does not clear it.
        list->Add(u"before");
        wrap->CopyTo(list.get());
        ASSERT_EQ(list->Count(), 4);
        EXPECT_EQ(list->Get(0), u"before");
        EXPECT_EQ(list->Get(1), u"one");
        EXPECT_EQ(list->Get(2), u"");
        EXPECT_EQ(list->Get(3), u"three");
        // Nothing of the temporaries is left.
        EXPECT_EQ(LiveStrings(), live);
    }
    EXPECT_EQ(LiveLists(), lists);
}

TEST_F(CEFStringsTest, BorrowedListIsNotFreed)
{
    cef_string_list_t handle = cef_string_list_alloc();
    // Counted after the list was made: the same number below means that the wrapper left the list
    // alone, and the test frees it by hand.
    const int lists = LiveLists();
    {
        TOwned<TCefStringListWrap> wrap = TCefStringListWrap::CreateForHandle(handle);
        wrap->Add(u"x");
        EXPECT_EQ(wrap->Handle(), handle);
    }
    EXPECT_EQ(LiveLists(), lists);
    EXPECT_EQ(cef_string_list_size(handle), 1u);
    cef_string_list_free(handle);

    // Without a handle: no entries, nothing added.
    TCefStringListWrap none(static_cast<cef_string_list_t>(nullptr));
    none.Add(u"x");
    EXPECT_EQ(none.Count(), 0);
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    none.CopyTo(list.get());
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(CEFStringsTest, MultimapTakesPairsInOrder)
{
    const int maps = LiveMultimaps();
    const int live = LiveStrings();
    {
        TOwned<TCefStringMultimapWrap> wrap = TCefStringMultimapWrap::Create();
        EXPECT_EQ(LiveMultimaps(), maps + 1);
        EXPECT_TRUE(wrap->Append(u"Accept", u"text/html"));
        wrap->AppendAll({{u"X-One", u"1"}, {u"Accept", u"*/*"}});
        EXPECT_EQ(cef_string_multimap_size(wrap->Handle()), 3u);

        TCefStringWrap key(u"Accept");
        // A repeated key keeps both of its values, which a map with one value per key would not
        // do.
        EXPECT_EQ(cef_string_multimap_find_count(wrap->Handle(), key.StringPtr()), 2u);
        TCefStringWrap value;
        ASSERT_NE(cef_string_multimap_enumerate(wrap->Handle(), key.StringPtr(), 1, value.StringPtr()), 0);
        EXPECT_EQ(value.GetValue(), u"*/*");
        ASSERT_NE(cef_string_multimap_key(wrap->Handle(), 1, value.StringPtr()), 0);
        EXPECT_EQ(value.GetValue(), u"X-One");
    }
    EXPECT_EQ(LiveMultimaps(), maps);
    EXPECT_EQ(LiveStrings(), live);
}

TEST_F(CEFStringsTest, MultimapWithoutHandleCallsNothing)
{
    TEntryPointSwap<TCefProc_cef_string_multimap_alloc> alloc(cef_string_multimap_alloc, NoMultimap);
    TEntryPointSwap<TCefProc_cef_string_multimap_append> append(cef_string_multimap_append,
                                                                CountingMultimapAppend);
    TEntryPointSwap<TCefProc_cef_string_multimap_free> free(cef_string_multimap_free, CountingMultimapFree);
    // The routine that fills strings is swapped too, so building the key or value text before
    // looking at the handle would also be counted.
    TEntryPointSwap<TCefProc_cef_string_utf16_set> set(cef_string_utf16_set, CountingUtf16Set);
    g_calls = 0;
    {
        TOwned<TCefStringMultimapWrap> wrap = TCefStringMultimapWrap::Create();
        EXPECT_EQ(wrap->Handle(), nullptr);
        EXPECT_FALSE(wrap->Append(u"key", u"value"));
        wrap->AppendAll({{u"a", u"b"}});
    }
    // Checked after the block, so the wrapper's destructor is covered: with a null handle it must
    // not call the free routine either.
    EXPECT_EQ(g_calls, 0);
}
