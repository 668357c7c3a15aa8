/*
 * Checks that the wrappers around CEF's C structures convert arguments and results correctly and
 * keep reference counts and library strings balanced. A typical test sets function pointers in a
 * TFakeStruct, unwraps its pointer into an interface, calls through that interface and compares
 * what the function saw. Those functions are lambdas without captures, because they must convert
 * to plain C function pointers, so they report through the global g_seen and reach other fakes
 * through global or static pointers. These globals have to be set before the call, and g_seen is
 * reset wherever an earlier value could change the outcome. Later tests replace whole library
 * entry points in the same way.
 */
#include "browser/CEFWrappers.h"
#include "CEFFakeStruct.h"
#include "CEFTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Adds nothing to TCefLoadedTest and only gives these tests a suite name of their own.
class CEFWrappersTest : public TCefLoadedTest
{
};

// Copies the text, so the result stays valid after the library string is cleared. A null structure
// and a structure without a buffer both give an empty string; a test that must tell them apart has
// to check the pointer itself.
std::u16string Text(const cef_string_t* s)
{
    return s && s->str ? std::u16string(s->str, s->length) : std::u16string();
}

// What the last call of a test structure's member saw.
struct TSeen
{
    // Counts only in lambdas that increment it. Some of them also choose their answer by it, so a
    // count left over from another test would change what they return.
    int Calls = 0;
    // 64 bits wide so that flags, sizes and identifiers can share one list and be compared in a
    // single expectation.
    std::vector<int64_t> Ints;
    // Kept for comparing addresses only; the references behind them may already be gone when a
    // test reads the list.
    std::vector<const void*> Ptrs;
    std::u16string Text;
    bool NilString = false;
} g_seen;

} // namespace

TEST_F(CEFWrappersTest, BooleansGoInAsOneOrZeroAndComeBackAsNonZero)
{
    TFakeStruct<cef_browser_host_t> host;
    host.Struct.set_focus = [](cef_browser_host_t*, int focus) { g_seen.Ints.push_back(focus); };
    // 7 instead of 1 shows that the wrapper tests for non-zero. A comparison with 1 would make
    // HasView false here.
    host.Struct.has_view = [](cef_browser_host_t*) { return 7; };
    host.Struct.is_audio_muted = [](cef_browser_host_t*) { return 0; };
    g_seen = {};
    {
        // UnWrap takes over the one reference a fake starts with and adds none. Leaving this block
        // must therefore give exactly one release, which is why the counts are checked after it.
        TIntf<ICefBrowserHost> h = TCefBrowserHostRef::UnWrap(host.Ptr());
        h->SetFocus(true);
        h->SetFocus(false);
        EXPECT_TRUE(h->HasView());
        EXPECT_FALSE(h->IsAudioMuted());
    }
    EXPECT_EQ(g_seen.Ints, (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(host.Releases, 1);
    EXPECT_EQ(host.AddRefs, 0);
}

// The C member wants int pointers where the interface has bool references, so the values have to
// be copied into integers, passed by address and turned back into booleans after the call.
TEST_F(CEFWrappersTest, InOutBooleansGoThroughTemporaryIntegers)
{
    TFakeStruct<cef_menu_model_t> menu;
    menu.Struct.get_accelerator = [](cef_menu_model_t*, int commandId, int* keyCode, int* shift, int* ctrl,
                                     int* alt) {
        // Recorded before the outputs are written, so this holds what the wrapper sent in.
        g_seen.Ints = {commandId, *shift, *ctrl, *alt};
        *keyCode = 65;
        *shift = 5;
        *ctrl = 0;
        // alt left as it came in
        return 1;
    };
    g_seen = {};
    TIntf<ICefMenuModel> m = TCefMenuModelRef::UnWrap(menu.Ptr());
    int keyCode = 0;
    // The start values cover three outcomes: shift goes from 0 to 5 and ends true, ctrl goes from
    // 1 to 0 and ends false, and alt is not written, so its 1 must come back as true.
    bool shift = false, ctrl = true, alt = true;
    EXPECT_TRUE(m->GetAccelerator(12, keyCode, shift, ctrl, alt));
    EXPECT_EQ(g_seen.Ints, (std::vector<int64_t>{12, 0, 1, 1}));
    EXPECT_EQ(keyCode, 65);
    EXPECT_TRUE(shift);
    EXPECT_FALSE(ctrl);
    EXPECT_TRUE(alt);
}

TEST_F(CEFWrappersTest, ConstTextIsNeverPassedAsNil)
{
    TFakeStruct<cef_browser_t> browser;
    browser.Struct.get_frame = [](cef_browser_t*, const cef_string_t* name) -> cef_frame_t* {
        ++g_seen.Calls;
        // Kept apart from the text because Text() gives an empty string for a null pointer too,
        // which would hide the very case this test is about.
        g_seen.NilString = name == nullptr;
        g_seen.Text = Text(name);
        return nullptr;
    };
    TIntf<ICefBrowser> b = TCefBrowserRef::UnWrap(browser.Ptr());
    // Taken after the unwrapping and compared after both rounds, so a string that a call allocates
    // and does not free shows up as a difference.
    const int before = LiveStrings();
    for (const std::u16string& name : {std::u16string(), std::u16string(u"frame ä")}) {
        // Reset in each round; otherwise Calls would be 2 on the second name.
        g_seen = {};
        EXPECT_FALSE(b->GetFrame(name)) << "no frame answered";
        EXPECT_EQ(g_seen.Calls, 1);
        EXPECT_FALSE(g_seen.NilString);
        EXPECT_EQ(g_seen.Text, name);
    }
    EXPECT_EQ(LiveStrings(), before);
}

TEST_F(CEFWrappersTest, InOutTextTakesTheLibrarysValueAndIsClearedAfter)
{
    TFakeStruct<cef_display_handler_t> display;
    display.Struct.on_tooltip = [](cef_display_handler_t*, cef_browser_t* browser, cef_string_t* text) {
        // The flag is used the other way round here: it becomes true when the browser argument is
        // not null.
        g_seen.NilString = browser != nullptr;
        g_seen.Text = Text(text);
        const std::u16string answer = u"new tip";
        // The last argument 1 asks for a copy. The structure needs its own buffer because answer
        // is destroyed when this lambda returns, before the wrapper reads the text.
        cef_string_utf16_set(answer.data(), answer.size(), text, 1);
        return 1;
    };
    g_seen = {};
    TIntf<ICefDisplayHandler> d = TCefDisplayHandlerRef::UnWrap(display.Ptr());
    // The old tip and the library's answer both pass through the same structure during the call.
    // An equal count afterwards shows that neither buffer was left behind.
    const int before = LiveStrings();
    UnicodeString tip = u"old tip";
    EXPECT_TRUE(d->OnTooltip(nullptr, tip));
    EXPECT_FALSE(g_seen.NilString) << "a nil interface goes in as NULL";
    EXPECT_EQ(g_seen.Text, u"old tip");
    EXPECT_EQ(tip, u"new tip");
    EXPECT_EQ(LiveStrings(), before);
}

// A userfree result is an allocated structure that the caller has to free in addition to its text.
// The first answer has no text but still has that structure, so a wrapper that skipped freeing for
// an empty result would fail the first count.
TEST_F(CEFWrappersTest, UserFreeTextResultsAreFreedAlsoWhenEmpty)
{
    TFakeStruct<cef_frame_t> frame;
    frame.Struct.get_url = [](cef_frame_t*) -> cef_string_userfree_t {
        cef_string_userfree_t s = cef_string_userfree_utf16_alloc();
        // The post-increment makes the first call see 0 and return an empty structure, and the
        // second see 1 and return the address.
        if (g_seen.Calls++ == 1) {
            const std::u16string url = u"https://example.test/";
            cef_string_utf16_set(url.data(), url.size(), s, 1);
        }
        return s;
    };
    g_seen = {};
    TIntf<ICefFrame> f = TCefFrameRef::UnWrap(frame.Ptr());
    const int before = LiveStrings();
    EXPECT_EQ(f->GetUrl(), u"");
    EXPECT_EQ(LiveStrings(), before);
    EXPECT_EQ(f->GetUrl(), u"https://example.test/");
    EXPECT_EQ(LiveStrings(), before);
}

namespace {
// These let the lambdas of the next test reach its local fakes. They point at objects on that
// test's stack, so they are only usable while it runs.
TFakeStruct<cef_frame_t>* g_frame = nullptr;
TFakeStruct<cef_browser_t>* g_browser = nullptr;
} // namespace

TEST_F(CEFWrappersTest, StructureResultsAreUnwrappedAndStructureArgumentsWrapped)
{
    TFakeStruct<cef_frame_t> frame;
    TFakeStruct<cef_browser_t> browser;
    TFakeStruct<cef_browser_t> other;
    g_frame = &frame;
    g_browser = &other;
    // Hands out the fake's initial reference without adding one, as a C function does when it
    // passes ownership of its result to the caller.
    browser.Struct.get_main_frame = [](cef_browser_t*) { return g_frame->Ptr(); };
    browser.Struct.is_same = [](cef_browser_t*, cef_browser_t* that) {
        g_seen.Ptrs.push_back(that);
        // Read before the release below, so it shows how many references had been added for the
        // argument when the call arrived.
        g_seen.Ints.push_back(g_browser->AddRefs);
        // The library lets go of the reference it was given.
        if (that)
            that->base.release(&that->base);
        // Compares addresses only, so it stays valid after the reference was released above.
        return that == g_browser->Ptr() ? 1 : 0;
    };
    g_seen = {};
    {
        TIntf<ICefBrowser> b = TCefBrowserRef::UnWrap(browser.Ptr());
        TIntf<ICefFrame> main = b->GetMainFrame();
        ASSERT_TRUE(main);
        EXPECT_EQ(frame.AddRefs, 0);
        // Dropped while the browser wrapper still lives, so the release counted next can only come
        // from the frame's own wrapper.
        main.Reset();
        EXPECT_EQ(frame.Releases, 1);

        // The count of other starts at 1 and belongs to this wrapper. IsSame adds one for the
        // library, making 2, the lambda releases it, leaving 1, and the reset below brings it to
        // 0.
        TIntf<ICefBrowser> that = TCefBrowserRef::UnWrap(other.Ptr());
        EXPECT_TRUE(b->IsSame(that));
        // A nil interface is passed as a null pointer, which the lambda must not release; it
        // records null and answers 0.
        EXPECT_FALSE(b->IsSame(nullptr));
        EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{other.Ptr(), nullptr}));
        EXPECT_EQ(g_seen.Ints[0], 1) << "one reference handed to the library";
        EXPECT_EQ(other.Held(), 1) << "the argument's wrapper keeps its own";
        that.Reset();
        EXPECT_EQ(other.Held(), 0);
    }
    EXPECT_EQ(browser.Held(), 0);
}

namespace {
// What on_before_popup writes into its client parameter. The reference behind it passes to the
// caller, so a fake can be answered only once unless a reference is added.
cef_client_t* g_answerClient = nullptr;
} // namespace

TEST_F(CEFWrappersTest, InOutInterfacesHandTheOldValueOverAndTakeTheNewOne)
{
    TFakeStruct<cef_life_span_handler_t> lifeSpan;
    TFakeStruct<cef_client_t> oldClient;
    TFakeStruct<cef_client_t> newClient;
    // The library takes the reference that came in and answers g_answerClient.
    lifeSpan.Struct.on_before_popup = [](cef_life_span_handler_t*, cef_browser_t*, cef_frame_t*,
                                         const cef_string_t*, const cef_string_t*,
                                         cef_window_open_disposition_t, int, const cef_popup_features_t*,
                                         cef_window_info_t*, cef_client_t** client, cef_browser_settings_t*,
                                         cef_dictionary_value_t** extraInfo, int* noJavascriptAccess) {
        // Both in-out pointers are noted before the client is replaced, so they show the values
        // the wrapper passed in.
        g_seen.Ptrs = {*client, *extraInfo};
        g_seen.Ints = {*noJavascriptAccess};
        // The incoming client carries a reference meant for the library. Without this release
        // oldClient would still be held at the end of the test.
        if (*client)
            (*client)->base.release(&(*client)->base);
        *client = g_answerClient;
        *noJavascriptAccess = 1;
        // Zero becomes the false that each popup() call below expects.
        return 0;
    };
    TIntf<ICefLifeSpanHandler> handler = TCefLifeSpanHandlerRef::UnWrap(lifeSpan.Ptr());
    // Stays nil through the whole test, since the lambda reads the dictionary parameter but does
    // not write it.
    TIntf<ICefDictionaryValue> extra;
    TOwned<TCefWindowInfoWrap> windowInfo = TCefWindowInfoWrap::Create();
    TOwned<TCefBrowserSettingsWrap> settings = TCefBrowserSettingsWrap::Create();
    cef_popup_features_t features{};
    // Shared by all popup() calls. The first one turns it true, so the check for an incoming 0 is
    // made right after that first call.
    bool noJavascriptAccess = false;
    // Takes the client by reference because the call may replace it, and clears g_seen so that the
    // expectations after each call concern that call alone.
    auto popup = [&](TIntf<ICefClient>& client) {
        g_seen = {};
        return handler->OnBeforePopup(nullptr, nullptr, u"url", u"", WOD_NEW_POPUP, true, features,
                                      windowInfo.get(), client, settings.get(), extra, noJavascriptAccess);
    };

    // nil in, nil answered: nil.
    TIntf<ICefClient> client;
    g_answerClient = nullptr;
    EXPECT_FALSE(popup(client));
    EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{nullptr, nullptr}));
    EXPECT_EQ(g_seen.Ints[0], 0);
    EXPECT_TRUE(noJavascriptAccess);
    EXPECT_FALSE(client);
    EXPECT_FALSE(extra);

    // nil in, a new structure answered: its wrapper.
    g_answerClient = newClient.Ptr();
    EXPECT_FALSE(popup(client));
    ASSERT_TRUE(client);
    // One reference held and none added: the wrapper took over the reference that came with the
    // answer.
    EXPECT_EQ(newClient.Held(), 1);
    EXPECT_EQ(newClient.AddRefs, 0);

    // The old value is handed over with one reference; the variable lets go
    // of the old wrapper and holds the answer.
    client = TCefClientRef::UnWrap(oldClient.Ptr());
    // Assigning another wrapper destroyed the previous one, which gave its only reference back.
    EXPECT_EQ(newClient.Held(), 0);
    g_answerClient = nullptr;
    EXPECT_FALSE(popup(client));
    EXPECT_EQ(g_seen.Ptrs[0], oldClient.Ptr());
    // oldClient starts with 1 reference and the call adds 1 for the library. The library releases
    // that one and the variable releases the other when it takes the nil answer, which leaves 0.
    EXPECT_EQ(oldClient.AddRefs, 1);
    EXPECT_EQ(oldClient.Held(), 0);
    EXPECT_FALSE(client);
}

TEST_F(CEFWrappersTest, ArraysOfInterfacesGoInAsWrappedPointers)
{
    TFakeStruct<cef_v8value_t> function;
    TFakeStruct<cef_v8value_t> first;
    TFakeStruct<cef_v8value_t> second;
    function.Struct.execute_function = [](cef_v8value_t*, cef_v8value_t* object, size_t count,
                                          cef_v8value_t* const* arguments) -> cef_v8value_t* {
        // count is stored as the only integer, and the object pointer comes first in Ptrs, ahead
        // of the array elements.
        g_seen.Ints = {static_cast<int64_t>(count)};
        g_seen.Ptrs = {object};
        for (size_t i = 0; i < count; ++i) {
            g_seen.Ptrs.push_back(arguments[i]);
            // Each non-null element comes with a reference for the library, so it is released here
            // just as a single argument would be.
            if (arguments[i])
                arguments[i]->base.release(&arguments[i]->base);
        }
        // Records the array pointer itself, which tells a null array from a pointer to an empty
        // one.
        if (count == 0)
            g_seen.Ptrs.push_back(arguments);
        return nullptr;
    };
    g_seen = {};
    TIntf<ICefV8value> f = TCefV8valueRef::UnWrap(function.Ptr());
    // The nil in the middle must keep its place: three elements go in and the second arrives as a
    // null pointer instead of being skipped.
    std::vector<TIntf<ICefV8value>> args{TCefV8valueRef::UnWrap(first.Ptr()), nullptr,
                                         TCefV8valueRef::UnWrap(second.Ptr())};
    EXPECT_FALSE(f->ExecuteFunction(nullptr, args));
    EXPECT_EQ(g_seen.Ints[0], 3);
    EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{nullptr, first.Ptr(), nullptr, second.Ptr()}));
    // One reference was added for the library and released in the lambda, so only the one owned by
    // args remains.
    EXPECT_EQ(first.AddRefs, 1);
    EXPECT_EQ(first.Held(), 1);

    EXPECT_FALSE(f->ExecuteFunction(nullptr, {}));
    EXPECT_EQ(g_seen.Ints[0], 0);
    EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{nullptr, nullptr})) << "no array for no elements";
}

namespace {
std::vector<TFakeStruct<cef_post_data_element_t>>* g_elements = nullptr;
} // namespace

TEST_F(CEFWrappersTest, InOutArraysOfInterfacesAreFilledWithNewWrappers)
{
    // Sized once and not resized afterwards, so the pointers handed out by Ptr() keep pointing at
    // the same elements.
    std::vector<TFakeStruct<cef_post_data_element_t>> elements(2);
    g_elements = &elements;
    TFakeStruct<cef_post_data_t> postData;
    postData.Struct.get_elements = [](cef_post_data_t*, size_t* count, cef_post_data_element_t** items) {
        // On entry the count is the capacity of the array, on return the number of elements
        // available.
        g_seen.Ints = {static_cast<int64_t>(*count)};
        // Bounded by both the caller's capacity and the number of fakes, so nothing is written
        // past either array.
        for (size_t i = 0; i < *count && i < g_elements->size(); ++i)
            items[i] = (*g_elements)[i].Ptr();
        *count = g_elements->size();
    };
    g_seen = {};
    TIntf<ICefPostData> p = TCefPostDataRef::UnWrap(postData.Ptr());
    // The size of the vector is the capacity offered to the library; here it matches the two
    // elements that come back.
    std::vector<TIntf<ICefPostDataElement>> items(2);
    p->GetElements(items);
    EXPECT_EQ(g_seen.Ints[0], 2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0]);
    EXPECT_TRUE(items[1]);
    // Destroys both wrappers, and each must release the reference it took over from the library
    // exactly once.
    items.clear();
    EXPECT_EQ(elements[0].Releases, 1);
    EXPECT_EQ(elements[1].Releases, 1);
}

TEST_F(CEFWrappersTest, FrameIdentifiersAreCutToTheLibrarysCount)
{
    TFakeStruct<cef_browser_t> browser;
    browser.Struct.get_frame_identifiers = [](cef_browser_t*, size_t* count, int64* identifiers) {
        g_seen.Ints = {static_cast<int64_t>(*count)};
        g_seen.Ptrs = {identifiers};
        // With less room than three entries nothing is written, so the call with an empty vector
        // and its null array does not touch the pointer.
        if (*count >= 3) {
            identifiers[0] = 11;
            identifiers[1] = 12;
            identifiers[2] = 13;
            *count = 3;
        }
    };
    TIntf<ICefBrowser> b = TCefBrowserRef::UnWrap(browser.Ptr());
    g_seen = {};
    // Eight slots are offered and three are filled, so the wrapper has to shrink the vector from 8
    // to 3; otherwise five zeros would follow the identifiers.
    std::vector<int64_t> ids(8);
    b->GetFrameIdentifiers(ids);
    EXPECT_EQ(g_seen.Ints[0], 8);
    EXPECT_EQ(ids, (std::vector<int64_t>{11, 12, 13}));

    g_seen = {};
    std::vector<int64_t> none;
    b->GetFrameIdentifiers(none);
    EXPECT_EQ(g_seen.Ints[0], 0);
    // An empty vector is passed as a null pointer together with a count of 0.
    EXPECT_EQ(g_seen.Ptrs[0], nullptr);
    EXPECT_TRUE(none.empty());
}

TEST_F(CEFWrappersTest, RecordsRecordWrappersAndListsArePassedByAddress)
{
    TFakeStruct<cef_browser_host_t> host;
    host.Struct.ime_set_composition = [](cef_browser_host_t*, const cef_string_t*, size_t count,
                                         const cef_composition_underline_t* underlines,
                                         const cef_range_t* replacement, const cef_range_t* selection) {
        // Reads the last underline, so its thick value also shows that the whole array arrived.
        // Without an array it records -1 instead of dereferencing null.
        g_seen.Ints = {static_cast<int64_t>(count), underlines ? underlines[count - 1].thick : -1,
                       static_cast<int64_t>(selection->to)};
        g_seen.Ptrs = {underlines, replacement};
    };
    host.Struct.show_dev_tools = [](cef_browser_host_t*, const cef_window_info_t* windowInfo,
                                    cef_client_t* client, const cef_browser_settings_t* settings,
                                    const cef_point_t* at) {
        g_seen.Ptrs = {windowInfo, client, settings, at};
    };
    TFakeStruct<cef_browser_t> browser;
    browser.Struct.get_frame_names = [](cef_browser_t*, cef_string_list_t names) { g_seen.Ptrs = {names}; };

    TIntf<ICefBrowserHost> h = TCefBrowserHostRef::UnWrap(host.Ptr());
    std::vector<cef_composition_underline_t> underlines(2);
    // Only the second element is marked; the first keeps the 0 from value initialisation, so
    // reading 1 proves that the last element was found.
    underlines[1].thick = 1;
    const cef_range_t replacement{1, 2};
    const cef_range_t selection{3, 4};
    g_seen = {};
    h->ImeSetComposition(u"x", underlines, replacement, selection);
    EXPECT_EQ(g_seen.Ints, (std::vector<int64_t>{2, 1, 4}));
    // Equal addresses show that records and vector contents go to the library as they are, without
    // a temporary copy.
    EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{underlines.data(), &replacement}));
    g_seen = {};
    h->ImeSetComposition(u"x", {}, replacement, selection);
    EXPECT_EQ(g_seen.Ints[0], 0);
    EXPECT_EQ(g_seen.Ptrs[0], nullptr);

    TOwned<TCefWindowInfoWrap> windowInfo = TCefWindowInfoWrap::Create();
    TOwned<TCefBrowserSettingsWrap> settings = TCefBrowserSettingsWrap::Create();
    const cef_point_t at{5, 6};
    // The wrappers of the window info and the settings must pass the address of the record they
    // hold, not their own, which is why RecordPtr() is compared below.
    g_seen = {};
    h->ShowDevTools(windowInfo.get(), nullptr, settings.get(), at);
    EXPECT_EQ(g_seen.Ptrs,
              (std::vector<const void*>{windowInfo->RecordPtr(), nullptr, settings->RecordPtr(), &at}));

    TIntf<ICefBrowser> b = TCefBrowserRef::UnWrap(browser.Ptr());
    TOwned<TCefStringListWrap> names = TCefStringListWrap::Create();
    g_seen = {};
    b->GetFrameNames(names.get());
    // The library gets the list's own handle, so names it appends end up in the caller's object.
    EXPECT_EQ(g_seen.Ptrs[0], names->Handle());
}

TEST_F(CEFWrappersTest, UnWrapOfNilGivesNilForEveryClass)
{
    // Counted by the macro expansions, so the final comparison fails when a class drops out of
    // QS_CEF_WRAPPED. The expected number has to change together with that list.
    int classes = 0;
// Expanded once for each entry of the list. The class name is streamed into the message because
// all expansions share one source line.
#define QS_TEST_UNWRAP_NIL(name, Name, Base, Count, ...)                                                     \
    EXPECT_FALSE(TCef##Name##Ref::UnWrap(nullptr)) << #Name;                                                 \
    ++classes;
    QS_CEF_WRAPPED(QS_TEST_UNWRAP_NIL)
#undef QS_TEST_UNWRAP_NIL
    EXPECT_EQ(classes, 78);
}

TEST_F(CEFWrappersTest, InterfaceIdentifiersDiffer)
{
    // Every pair is compared once. Query() finds an interface by its identifier, so two equal ones
    // could hand out the wrong interface.
    std::vector<TGUID> ids;
#define QS_TEST_IID(name, Name, Base, Count, ...) ids.push_back(ICef##Name::IID);
    QS_CEF_INTERFACES(QS_TEST_IID)
#undef QS_TEST_IID
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_FALSE(ids[i] == ids[j]) << i << " " << j;
}

TEST_F(CEFWrappersTest, WrapperReleasesItsReferenceWhenTheLastInterfaceGoes)
{
    TFakeStruct<cef_request_context_t> context;
    // The request context starts with a preference manager, which itself starts with the
    // reference-counted base, so the size field lies two levels down.
    context.Struct.base.base.size = sizeof(cef_request_context_t);
    // Set in the nested preference manager. The calls through asManager and through c must both
    // arrive at this one pointer.
    context.Struct.base.has_preference = [](cef_preference_manager_t*, const cef_string_t* name) {
        return Text(name) == u"known" ? 1 : 0;
    };
    TIntf<ICefRequestContext> c = TCefRequestContextRef::UnWrap(context.Ptr());
    // Both queried interfaces belong to the same wrapper object and keep it alive in addition to
    // c.
    TIntf<ICefPreferenceManager> asManager = c.Query<ICefPreferenceManager>();
    TIntf<ICefBase> asBase = c.Query<ICefBase>();
    ASSERT_TRUE(asManager);
    ASSERT_TRUE(asBase);
    EXPECT_TRUE(asManager->HasPreference(u"known"));
    EXPECT_FALSE(c->HasPreference(u"other"));
    c.Reset();
    asManager.Reset();
    // Two of the three interfaces are gone, but the wrapper still exists through asBase and must
    // not have released the structure yet.
    EXPECT_EQ(context.Releases, 0);
    asBase.Reset();
    EXPECT_EQ(context.Releases, 1);
    EXPECT_EQ(context.AddRefs, 0);
}

TEST_F(CEFWrappersTest, InitializeAnswersFalseExactlyWhenTheLibraryAnswersZero)
{
    TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
    const cef_main_args_t args{0, nullptr};
    EXPECT_FALSE(CefInitialize(args, settings.get(), nullptr, nullptr)) << "the stand-in answers 0";
    // Covers -1 and 2 as well as 1, since each non-zero answer has to count as success.
    for (int answer : {0, 1, -1, 2}) {
        static int s_answer;
        // Assigned separately because the static is created only once and would keep the first
        // round's value. It is static so that the lambda can read it without a capture.
        s_answer = answer;
        TEntryPointSwap<TCefProc_cef_initialize> swap(
            cef_initialize,
            [](const cef_main_args_t*, const cef_settings_t*, cef_app_t*, void*) { return s_answer; });
        EXPECT_EQ(CefInitialize(args, settings.get(), nullptr, nullptr), answer != 0) << answer;
    }
}

namespace {
// The browser that the replaced entry point returns; set by the next test before its first call.
TFakeStruct<cef_browser_t>* g_created = nullptr;
} // namespace

TEST_F(CEFWrappersTest, GlobalEntryPointsPassTheirArgumentsConverted)
{
    TFakeStruct<cef_browser_t> created;
    TFakeStruct<cef_client_t> client;
    g_created = &created;
    TOwned<TCefWindowInfoWrap> windowInfo = TCefWindowInfoWrap::Create();
    TOwned<TCefBrowserSettingsWrap> settings = TCefBrowserSettingsWrap::Create();
    TIntf<ICefClient> clientIntf = TCefClientRef::UnWrap(client.Ptr());
    {
        TEntryPointSwap<TCefProc_cef_browser_host_create_browser_sync> swap(
            cef_browser_host_create_browser_sync,
            [](const cef_window_info_t* w, cef_client_t* c, const cef_string_t* url,
               const cef_browser_settings_t* s, cef_dictionary_value_t* extra,
               cef_request_context_t* context) -> cef_browser_t* {
                g_seen.Ptrs = {w, c, s, extra, context};
                g_seen.Text = Text(url);
                // The client argument arrives with an added reference that belongs to the library.
                // Releasing it leaves only the one held by clientIntf, so Held() is 1 afterwards.
                if (c)
                    c->base.release(&c->base);
                // The first call answers the fake browser and the second a null pointer. The reset
                // of g_seen before the first call is needed for this order.
                return g_seen.Calls++ == 0 ? g_created->Ptr() : nullptr;
            });
        g_seen = {};
        TIntf<ICefBrowser> browser = TCefBrowserHostRef::CreateBrowserSync(
            windowInfo.get(), clientIntf, u"about:blank", settings.get(), nullptr, nullptr);
        ASSERT_TRUE(browser);
        EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{windowInfo->RecordPtr(), client.Ptr(),
                                                         settings->RecordPtr(), nullptr, nullptr}));
        EXPECT_EQ(g_seen.Text, u"about:blank");
        EXPECT_EQ(client.Held(), 1);
        // A null answer from the library must become a nil interface instead of a wrapper around
        // nothing.
        EXPECT_FALSE(TCefBrowserHostRef::CreateBrowserSync(windowInfo.get(), clientIntf, u"", settings.get(),
                                                           nullptr, nullptr));
    }
    // The wrapper ended with the block and returned the single reference that came with the
    // created browser.
    EXPECT_EQ(created.Held(), 0);

    TFakeStruct<cef_cookie_manager_t> manager;
    static TFakeStruct<cef_cookie_manager_t>* s_manager;
    s_manager = &manager;
    {
        TEntryPointSwap<TCefProc_cef_cookie_manager_get_global_manager> swap(
            cef_cookie_manager_get_global_manager, [](cef_completion_callback_t* callback) {
                g_seen.Ptrs = {callback};
                return s_manager->Ptr();
            });
        // The temporary wrapper dies at the end of this statement, which is why the manager is no
        // longer held below. No callback is supplied, so the library must see null.
        EXPECT_TRUE(TCefCookieManagerRef::Global());
        EXPECT_EQ(g_seen.Ptrs[0], nullptr);
    }
    EXPECT_EQ(manager.Held(), 0);

    {
        TEntryPointSwap<TCefProc_cef_execute_process> swap(
            cef_execute_process, [](const cef_main_args_t* args, cef_app_t* app, void* sandbox) {
                g_seen.Ints = {args->argc};
                g_seen.Ptrs = {app, sandbox};
                // An arbitrary exit code that has to reach the caller unchanged.
                return 3;
            });
        // An array instead of a literal, because argv holds pointers to modifiable characters. The
        // null entry after it ends the list, as is usual for argv.
        char program[] = "program";
        char* argv[] = {program, nullptr};
        const cef_main_args_t args{1, argv};
        EXPECT_EQ(CefExecuteProcess(args, nullptr, nullptr), 3);
        EXPECT_EQ(g_seen.Ints[0], 1);
        EXPECT_EQ(g_seen.Ptrs, (std::vector<const void*>{nullptr, nullptr}));
    }

    {
        TEntryPointSwap<TCefProc_cef_get_extensions_for_mime_type> swap(
            cef_get_extensions_for_mime_type, [](const cef_string_t* type, cef_string_list_t list) {
                g_seen.Text = Text(type);
                const std::u16string ext = u"png";
                cef_string_t value{};
                // With 0 as the last argument the structure only refers to ext and owns nothing,
                // so it needs no clearing. That works because ext outlives the append, which takes
                // a copy.
                cef_string_utf16_set(ext.data(), ext.size(), &value, 0);
                cef_string_list_append(list, &value);
            });
        TOwned<TCefStringListWrap> extensions = TCefStringListWrap::Create();
        CefGetExtensionsForMimeType(u"image/png", extensions.get());
        EXPECT_EQ(g_seen.Text, u"image/png");
        EXPECT_EQ(extensions->Count(), 1);
    }
}
