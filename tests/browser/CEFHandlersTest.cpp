/*
 * Calls the C function tables of the program's handler objects the way the browser library would,
 * and checks what reaches the C++ operations and what is written back. Recorder classes generated
 * from the interface lists note each operation called, while TFakeStruct objects play the
 * library's side and count references. Most tests turn on ownership: an entry releases the
 * references it is given, and a handler it answers carries one reference that the caller must
 * release. The later parts cover the client's fallback handlers, disconnecting, the live client
 * count and the handler that serves a stream.
 */
#include "browser/CEFHandlers.h"
#include "CEFFakeStruct.h"
#include "CEFTestSupport.h"
#include "TestSupport.h"
#include "base/io/Streams.h"
#include "browser/CEFWrappers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// Every implemented structure with operations that only record their names
// and answer false, nil, zero or nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QS_TEST_RECORD_OP(member, Operation, R, ...)                                                         \
    TCefResP<R> Operation(QS_CEF_PARAMS(__VA_ARGS__)) override                                               \
    {                                                                                                        \
        Calls.push_back(#Operation);                                                                         \
        return TCefResP<R>();                                                                                \
    }
// QS_CEF_IMPLEMENTED applies this once per structure, and QS_CEF_MEMBERS_ then applies
// QS_TEST_RECORD_OP to each of its operations. The recorders therefore follow the interface lists,
// and a test class derived from one overrides only the operation it cares about.
#define QS_TEST_DECLARE_RECORDER(name, Name, Bytes)                                                          \
    class TRecording##Name : public TCef##Name##Own                                                          \
    {                                                                                                        \
        QS_CLASS(TRecording##Name, TCef##Name##Own)                                                          \
        std::vector<std::string> Calls;                                                                      \
        QS_CEF_MEMBERS_##name(QS_TEST_RECORD_OP)                                                             \
    };
QS_CEF_IMPLEMENTED(QS_TEST_DECLARE_RECORDER)
#undef QS_TEST_DECLARE_RECORDER
#undef QS_TEST_RECORD_OP
#pragma GCC diagnostic pop

// The structure of an implemented object, without a reference added.
template <class I> void* DataOf(const TIntf<I>& own)
{
    // Wrap adds a reference for the library, which is given back at once. The result is good for
    // comparing addresses, and stays valid only while own or another holder keeps the object
    // alive.
    auto* base = static_cast<cef_base_ref_counted_t*>(own->Wrap());
    base->release(base);
    return base;
}

class CEFHandlersTest : public TCefLoadedTest
{
protected:
    void SetUp() override
    {
        // The library is loaded before the log is made, and TearDown goes the other way round, so
        // the log never outlives the loaded library.
        TCefLoadedTest::SetUp();
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
    }
    void TearDown() override
    {
        log_.reset();
        TCefLoadedTest::TearDown();
    }
    std::vector<std::string> LinesAt(TLogType level) { return log_->TextsAt(level); }

    TOwned<TCapturingLog> log_;
};

} // namespace

// ---------------------------------------------------------------------------
// Required pointers

TEST_F(CEFHandlersTest, MissingRequiredPointersAreLoggedAndAnsweredWithZero)
{
    // Valid targets for the pointers that a case does pass, so that the logged name can only come
    // from the pointer it leaves out.
    cef_point_t point{};
    cef_size_t size{};
    cef_cookie_t cookie{};
    cef_rect_t rect{};
    cef_key_event_t key{};
    cef_popup_features_t features{};
    cef_window_info_t windowInfo{};
    cef_browser_settings_t settings{};
    cef_client_t* client = nullptr;
    cef_dictionary_value_t* extra = nullptr;
    int flag = 0;
    int x = 0;
    char buffer[4];

    // Each case calls one entry with the pointers given and answers what the
    // entry answered (0 for a void entry) and the operations called.
    struct Case
    {
        std::vector<std::string> Lines;
        std::function<std::pair<int64_t, size_t>()> Call;
    };
    // Entries with more than one required pointer get a helper, so that each can be left out alone
    // and then both together. With both missing only the first is reported, here aLocation.
    auto contextMenu = [&](const cef_point_t* p, const cef_size_t* s) {
        auto own = NewIntf<TRecordingContextMenuHandler>();
        const int answer =
            StructOf(own)->run_quick_menu(StructOf(own), nullptr, nullptr, p, s, QM_EDITFLAG_NONE, nullptr);
        return std::pair<int64_t, size_t>(answer, own->Calls.size());
    };
    auto preKey = [&](const cef_key_event_t* e, int* shortcut) {
        auto own = NewIntf<TRecordingKeyboardHandler>();
        const int answer = StructOf(own)->on_pre_key_event(StructOf(own), nullptr, e, nullptr, shortcut);
        return std::pair<int64_t, size_t>(answer, own->Calls.size());
    };
    // The client and extra information behind the in-out pointers are null here; only the features
    // record and the flag are varied.
    auto popup = [&](const cef_popup_features_t* f, int* noJavascriptAccess) {
        auto own = NewIntf<TRecordingLifeSpanHandler>();
        const int answer =
            StructOf(own)->on_before_popup(StructOf(own), nullptr, nullptr, nullptr, nullptr, WOD_NEW_POPUP,
                                           1, f, &windowInfo, &client, &settings, &extra, noJavascriptAccess);
        return std::pair<int64_t, size_t>(answer, own->Calls.size());
    };
    // Takes the two outputs separately because each is required on its own.
    auto screenPoint = [&](int* screenX, int* screenY) {
        auto own = NewIntf<TRecordingRenderHandler>();
        const int answer = StructOf(own)->get_screen_point(StructOf(own), nullptr, 1, 2, screenX, screenY);
        return std::pair<int64_t, size_t>(answer, own->Calls.size());
    };
    // Runs an entry of a fresh recorder of class T.
    auto run = [](auto make, auto call) {
        // The local variable keeps the recorder alive during the call and lets its list of
        // operations be counted afterwards.
        auto own = make();
        const int64_t answer = call(StructOf(own));
        return std::pair<int64_t, size_t>(answer, own->Calls.size());
    };
// Inside the expression, s stands for the structure of a fresh recorder. The expression's value
// becomes the answer, which is why an entry answering a pointer needs a cast to an integer.
#define QS_RUN(Class, expr)                                                                                  \
    [&] { return run([] { return NewIntf<Class>(); }, [&](auto s) -> int64_t { return expr; }); }
// For entries that answer nothing: the expression runs as a statement and 0 is reported, so the
// loop can check all cases alike.
#define QS_RUN_VOID(Class, expr)                                                                             \
    [&] {                                                                                                    \
        return run([] { return NewIntf<Class>(); },                                                          \
                   [&](auto s) -> int64_t {                                                                  \
                       expr;                                                                                 \
                       return 0;                                                                             \
                   });                                                                                       \
    }
    // An expected line is this prefix, with its two spaces, followed by the entry's name and the
    // missing parameter's name.
    const std::string u = "CEF:  Unassigned ";
    const Case cases[] = {
        {{u + "CefContextMenuHandlerRunQuickMenu aLocation"}, [&] { return contextMenu(nullptr, &size); }},
        {{u + "CefContextMenuHandlerRunQuickMenu aSize"}, [&] { return contextMenu(&point, nullptr); }},
        {{u + "CefContextMenuHandlerRunQuickMenu aLocation"}, [&] { return contextMenu(nullptr, nullptr); }},
        {{u + "CefCookieVisitorVisit aDeleteCookie"},
         QS_RUN(TRecordingCookieVisitor, s->visit(s, &cookie, 0, 1, nullptr))},
        {{u + "CefDisplayHandlerOnAutoResize aNewSize"},
         QS_RUN(TRecordingDisplayHandler, s->on_auto_resize(s, nullptr, nullptr))},
        {{u + "CefDisplayHandlerOnCursorChange aCustomCursorInfo"},
         QS_RUN(TRecordingDisplayHandler, s->on_cursor_change(s, nullptr, 0, CT_HAND, nullptr))},
        {{u + "CefFindHandlerOnFindResult aSelectionRect"},
         QS_RUN_VOID(TRecordingFindHandler, s->on_find_result(s, nullptr, 1, 1, nullptr, 1, 1))},
        {{u + "CefJsdialogHandlerOnJsdialog aSuppressMessage"},
         QS_RUN(TRecordingJsdialogHandler,
                s->on_jsdialog(s, nullptr, nullptr, JSDIALOGTYPE_ALERT, nullptr, nullptr, nullptr, nullptr))},
        {{u + "CefKeyboardHandlerOnPreKeyEvent aEvent"}, [&] { return preKey(nullptr, &flag); }},
        {{u + "CefKeyboardHandlerOnPreKeyEvent aIsKeyboardShortcut"}, [&] { return preKey(&key, nullptr); }},
        {{u + "CefKeyboardHandlerOnPreKeyEvent aEvent"}, [&] { return preKey(nullptr, nullptr); }},
        {{u + "CefKeyboardHandlerOnKeyEvent aEvent"},
         QS_RUN(TRecordingKeyboardHandler, s->on_key_event(s, nullptr, nullptr, nullptr))},
        {{u + "CefLifeSpanHandlerOnBeforePopup aPopupFeatures"}, [&] { return popup(nullptr, &flag); }},
        {{u + "CefLifeSpanHandlerOnBeforePopup aNoJavascriptAccess"},
         [&] { return popup(&features, nullptr); }},
        {{u + "CefLifeSpanHandlerOnBeforePopup aPopupFeatures"}, [&] { return popup(nullptr, nullptr); }},
        {{u + "CefRenderHandlerGetRootScreenRect aRect"},
         QS_RUN(TRecordingRenderHandler, s->get_root_screen_rect(s, nullptr, nullptr))},
        {{u + "CefRenderHandlerGetViewRect aRect"},
         QS_RUN_VOID(TRecordingRenderHandler, s->get_view_rect(s, nullptr, nullptr))},
        {{u + "CefRenderHandlerGetScreenPoint aScreenX"}, [&] { return screenPoint(nullptr, &x); }},
        {{u + "CefRenderHandlerGetScreenPoint aScreenY"}, [&] { return screenPoint(&x, nullptr); }},
        {{u + "CefRenderHandlerGetScreenPoint aScreenX"}, [&] { return screenPoint(nullptr, nullptr); }},
        {{u + "CefRenderHandlerGetScreenInfo aScreenInfo"},
         QS_RUN(TRecordingRenderHandler, s->get_screen_info(s, nullptr, nullptr))},
        {{u + "CefRenderHandlerOnPopupSize aRect"},
         QS_RUN_VOID(TRecordingRenderHandler, s->on_popup_size(s, nullptr, nullptr))},
        {{u + "CefRenderHandlerGetTouchHandleSize aSize"},
         QS_RUN_VOID(TRecordingRenderHandler,
                     s->get_touch_handle_size(s, nullptr, CEF_HORIZONTAL_ALIGNMENT_LEFT, nullptr))},
        {{u + "CefRenderHandlerOnTouchHandleStateChanged aState"},
         QS_RUN_VOID(TRecordingRenderHandler, s->on_touch_handle_state_changed(s, nullptr, nullptr))},
        {{u + "CefRenderHandlerOnImeCompositionRangeChanged aSelectedRange"},
         QS_RUN_VOID(TRecordingRenderHandler,
                     s->on_ime_composition_range_changed(s, nullptr, nullptr, 1, &rect))},
        {{u + "CefRenderHandlerOnTextSelectionChanged aSelectedRange"},
         QS_RUN_VOID(TRecordingRenderHandler, s->on_text_selection_changed(s, nullptr, nullptr, nullptr))},
        {{u + "CefRequestHandlerGetResourceRequestHandler aDisableDefaultHandling"},
         QS_RUN(TRecordingRequestHandler, reinterpret_cast<intptr_t>(s->get_resource_request_handler(
                                              s, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr)))},
        {{u + "CefResourceHandlerOpen aHandleRequest"},
         QS_RUN(TRecordingResourceHandler, s->open(s, nullptr, nullptr, nullptr))},
        {{u + "CefResourceHandlerGetResponseHeaders aResponseLength"},
         QS_RUN_VOID(TRecordingResourceHandler, s->get_response_headers(s, nullptr, nullptr, nullptr))},
        {{u + "CefResourceHandlerSkip aBytesSkipped"},
         QS_RUN(TRecordingResourceHandler, s->skip(s, 10, nullptr, nullptr))},
        {{u + "CefResourceHandlerRead aBytesRead"},
         QS_RUN(TRecordingResourceHandler, s->read(s, buffer, 4, nullptr, nullptr))},
        {{u + "CefResourceHandlerReadResponse aBytesRead"},
         QS_RUN(TRecordingResourceHandler, s->read_response(s, buffer, 4, nullptr, nullptr))},
        {{u + "CefResourceRequestHandlerOnProtocolExecution aAllowOsExecution"},
         QS_RUN_VOID(TRecordingResourceRequestHandler,
                     s->on_protocol_execution(s, nullptr, nullptr, nullptr, nullptr))},
    };
#undef QS_RUN
#undef QS_RUN_VOID
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a new log, so LinesAt returns only its own lines. The old one is reset
        // first because a plain assignment would create the new log while the old one still
        // existed.
        log_.reset();
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        const std::pair<int64_t, size_t> result = c.Call();
        EXPECT_EQ(result.first, 0) << index;
        // Zero operations shows that the entry stopped before the handler, not merely that the
        // handler answered 0.
        EXPECT_EQ(result.second, 0u) << index << ": the operation was called";
        EXPECT_EQ(LinesAt(ltError), c.Lines) << index;
        ++index;
    }
    // Guards the table itself: adding or dropping a case fails here until the number is changed on
    // purpose.
    EXPECT_EQ(index, 33);

    // With every pointer given, the operation is called and nothing logged.
    log_.reset();
    log_ = New<TCapturingLog>();
    log_->SetDebug(true);
    // The counterpart to the table: without it, entries that refused every call would pass all the
    // cases above.
    EXPECT_EQ(contextMenu(&point, &size).second, 1u);
    EXPECT_EQ(preKey(&key, &flag).second, 1u);
    EXPECT_EQ(popup(&features, &flag).second, 1u);
    // The same variable can serve as both outputs, since only the presence of the pointers matters
    // here.
    EXPECT_EQ(screenPoint(&x, &x).second, 1u);
    EXPECT_TRUE(LinesAt(ltError).empty());
}

// ---------------------------------------------------------------------------
// Conversions of the entries

namespace {

// What the operation received. Interfaces are kept only as "was set" flags, because holding them
// would keep references alive and upset the counts checked after the call.
struct TPopupSeen
{
    bool BrowserSet = false;
    bool FrameSet = false;
    UnicodeString TargetUrl;
    UnicodeString TargetFrameName;
    cef_window_open_disposition_t Disposition = WOD_UNKNOWN;
    bool UserGesture = false;
    const cef_popup_features_t* Features = nullptr;
    void* WindowInfo = nullptr;
    void* Settings = nullptr;
    bool ClientIn = false;
    bool ExtraIn = false;
    bool NoJavascriptAccessIn = false;
};

// Notes its arguments and then changes every in-out one, so that a test can see each of them
// written back. It does not add to Calls, which stays empty unless some other operation is called.
class TPopupHandler : public TRecordingLifeSpanHandler
{
    QS_CLASS(TPopupHandler, TRecordingLifeSpanHandler)

    TPopupSeen Seen;
    TIntf<ICefClient> Answer;

    bool OnBeforePopup(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                       const UnicodeString& targetUrl, const UnicodeString& targetFrameName,
                       cef_window_open_disposition_t disposition, bool userGesture,
                       const cef_popup_features_t& features, TCefWindowInfoWrap* windowInfo,
                       TIntf<ICefClient>& client, TCefBrowserSettingsWrap* settings,
                       TIntf<ICefDictionaryValue>& extraInfo, bool& noJavascriptAccess) override
    {
        // Filled by position, so this list must keep the order of the fields in TPopupSeen. It has
        // to run before the lines below overwrite the in-out arguments.
        Seen = {bool(browser),         bool(frame),  targetUrl,       targetFrameName,
                disposition,           userGesture,  &features,       windowInfo->RecordPtr(),
                settings->RecordPtr(), bool(client), bool(extraInfo), noJavascriptAccess};
        // Three different changes: the client is swapped for another, the extra information is
        // emptied and the flag goes from true to false.
        client = Answer;
        extraInfo.Reset();
        noJavascriptAccess = false;
        return true;
    }
};

} // namespace

TEST_F(CEFHandlersTest, BeforePopupConvertsEveryKindOfArgument)
{
    // Each fake starts with the one reference that comes with its pointer, so Held is 1 until the
    // entry adds or releases any.
    TFakeStruct<cef_browser_t> browser;
    TFakeStruct<cef_frame_t> frame;
    TFakeStruct<cef_client_t> oldClient;
    TFakeStruct<cef_client_t> newClient;
    TFakeStruct<cef_dictionary_value_t> extra;
    TIntf<TPopupHandler> handler = NewIntf<TPopupHandler>();
    // UnWrap takes over the reference that came with newClient's pointer and does not add one; the
    // count at the end of the test depends on this.
    handler->Answer = TCefClientRef::UnWrap(newClient.Ptr());

    TOwned<TCefStringWrap> url = TCefStringWrap::Create(u"https://popup.test/");
    cef_popup_features_t features{};
    cef_window_info_t windowInfo{};
    cef_browser_settings_t settings{};
    cef_client_t* client = oldClient.Ptr();
    cef_dictionary_value_t* extraInfo = extra.Ptr();
    int noJavascriptAccess = 1;
    cef_life_span_handler_t* s = StructOf(handler);
    // The target frame name is passed as null to show that a missing text reaches the operation as
    // an empty string and does not stop the entry.
    EXPECT_EQ(s->on_before_popup(s, browser.Ptr(), frame.Ptr(), url->StringPtr(), nullptr, WOD_NEW_POPUP, 1,
                                 &features, &windowInfo, &client, &settings, &extraInfo, &noJavascriptAccess),
              1);
    const TPopupSeen& seen = handler->Seen;
    EXPECT_TRUE(seen.BrowserSet);
    EXPECT_TRUE(seen.FrameSet);
    EXPECT_EQ(seen.TargetUrl, u"https://popup.test/");
    EXPECT_EQ(seen.TargetFrameName, u"");
    EXPECT_EQ(seen.Disposition, WOD_NEW_POPUP);
    EXPECT_TRUE(seen.UserGesture);
    EXPECT_EQ(seen.Features, &features) << "the library's record, borrowed";
    // The same address as the library's record shows that the wrapper works directly on it, so a
    // handler's changes need no copying back.
    EXPECT_EQ(seen.WindowInfo, &windowInfo);
    EXPECT_EQ(seen.Settings, &settings);
    EXPECT_TRUE(seen.ClientIn);
    EXPECT_TRUE(seen.ExtraIn);
    EXPECT_TRUE(seen.NoJavascriptAccessIn);

    // Written back: the answered client with one reference for the library,
    // no extra information, the flag as 0.
    EXPECT_EQ(client, newClient.Ptr());
    // An interface that the operation resets comes back as a null pointer.
    EXPECT_EQ(extraInfo, nullptr);
    EXPECT_EQ(noJavascriptAccess, 0);
    // The received objects' references were released; the library's old
    // pointers were handed over.
    EXPECT_EQ(browser.Held(), 0);
    EXPECT_EQ(frame.Held(), 0);
    // The in-out pointer carried a reference into the entry. Since the pointer was replaced, the
    // entry has to release the old client, or it would leak; a result below 0 would mean it was
    // released twice.
    EXPECT_EQ(oldClient.Held(), 0);
    EXPECT_EQ(extra.Held(), 0);
    // Written back, newClient has two references: one held by Answer and one made for the library.
    // Dropping Answer leaves exactly the library's.
    handler->Answer.Reset();
    EXPECT_EQ(newClient.Held(), 1) << "the library's reference";
    EXPECT_TRUE(handler->Calls.empty());
}

// The opposite of the test above: an entry that stops before the operation must not take over the
// references behind the in-out pointers, because the library goes on using those pointers.
TEST_F(CEFHandlersTest, AnEntryThatStopsEarlyLeavesTheInOutPointersAsTheyWere)
{
    TFakeStruct<cef_client_t> oldClient;
    TFakeStruct<cef_dictionary_value_t> extra;
    TIntf<TPopupHandler> handler = NewIntf<TPopupHandler>();
    cef_window_info_t windowInfo{};
    cef_browser_settings_t settings{};
    cef_client_t* client = oldClient.Ptr();
    cef_dictionary_value_t* extraInfo = extra.Ptr();
    int noJavascriptAccess = 1;
    cef_life_span_handler_t* s = StructOf(handler);
    // The null features record is what stops the entry. Had the operation run, it would have
    // changed the client, the extra information and the flag.
    EXPECT_EQ(s->on_before_popup(s, nullptr, nullptr, nullptr, nullptr, WOD_NEW_POPUP, 0, nullptr,
                                 &windowInfo, &client, &settings, &extraInfo, &noJavascriptAccess),
              0);
    EXPECT_EQ(client, oldClient.Ptr());
    EXPECT_EQ(extraInfo, extra.Ptr());
    EXPECT_EQ(noJavascriptAccess, 1);
    // Releasing here would leave the library with a pointer it still believes it owns.
    EXPECT_EQ(oldClient.Held(), 1) << "the library keeps its reference";
    EXPECT_EQ(extra.Held(), 1);
}

namespace {

// Keeps the text that came in and puts Answer in its place, which shows both directions of an
// in-out string.
class TTooltipHandler : public TRecordingDisplayHandler
{
    QS_CLASS(TTooltipHandler, TRecordingDisplayHandler)

    UnicodeString Seen;
    UnicodeString Answer;

    bool OnTooltip(const TIntf<ICefBrowser>&, UnicodeString& text) override
    {
        Seen = text;
        text = Answer;
        return true;
    }
};

} // namespace

TEST_F(CEFHandlersTest, InOutTextsAreReadAndWrittenBack)
{
    TIntf<TTooltipHandler> handler = NewIntf<TTooltipHandler>();
    cef_display_handler_t* s = StructOf(handler);
    // Strings are counted against this starting number, so a leaked or doubly freed buffer shows
    // as a difference.
    const int before = LiveStrings();

    // A NULL pointer reads as empty and is not written.
    handler->Answer = u"ignored";
    // Unlike the required pointers, a missing text does not stop the entry: the operation still
    // runs and its answer of 1 comes through.
    EXPECT_EQ(s->on_tooltip(s, nullptr, nullptr), 1);
    EXPECT_EQ(handler->Seen, u"");

    // An empty answer leaves the library's string empty.
    cef_string_t text{};
    const std::u16string old = u"old tip";
    // The final 1 asks for a copy, so the structure owns its buffer and the entry can free that
    // buffer when it replaces the text.
    cef_string_utf16_set(old.data(), old.size(), &text, 1);
    handler->Answer = u"";
    EXPECT_EQ(s->on_tooltip(s, nullptr, &text), 1);
    EXPECT_EQ(handler->Seen, u"old tip");
    EXPECT_EQ(text.length, 0u);
    // Back to the starting number: the old text was freed and the empty answer allocated nothing
    // that remains.
    EXPECT_EQ(LiveStrings(), before);

    handler->Answer = u"new tip";
    EXPECT_EQ(s->on_tooltip(s, nullptr, &text), 1);
    EXPECT_EQ(std::u16string(text.str, text.length), u"new tip");
    // The text written back belongs to the caller, who has to clear it; only then does the count
    // return to its start.
    cef_string_utf16_clear(&text);
    EXPECT_EQ(LiveStrings(), before);
}

namespace {

// Raised by the destructor below, so a test can see the moment at which the last reference to a
// handler goes.
std::atomic<int> g_handlersDestroyed{0};

class TCountedResourceRequestHandler : public TRecordingResourceRequestHandler
{
    QS_CLASS(TCountedResourceRequestHandler, TRecordingResourceRequestHandler)
    ~TCountedResourceRequestHandler() override { ++g_handlersDestroyed; }
};

// Makes a new handler for each request, or raises when Raise is set. The exception comes before
// the flag is changed, so a failing call has nothing to write back.
class TAnsweringRequestHandler : public TRecordingRequestHandler
{
    QS_CLASS(TAnsweringRequestHandler, TRecordingRequestHandler)

    bool Raise = false;

    TIntf<ICefResourceRequestHandler>
    GetResourceRequestHandler(const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&, const TIntf<ICefRequest>&,
                              bool, bool, const UnicodeString&, bool& disableDefaultHandling) override
    {
        if (Raise)
            throw std::runtime_error("handler failed");
        disableDefaultHandling = true;
        // The program keeps no reference of its own to the new handler; once the entry has
        // returned, only the library's reference holds it.
        return TIntf<ICefResourceRequestHandler>(NewIntf<TCountedResourceRequestHandler>());
    }
};

} // namespace

TEST_F(CEFHandlersTest, AnInterfaceAnsweredToTheLibraryLivesWhileTheLibraryHoldsIt)
{
    // The counter is a global that keeps its value between tests, so it is set back before being
    // compared.
    g_handlersDestroyed = 0;
    TIntf<TAnsweringRequestHandler> handler = NewIntf<TAnsweringRequestHandler>();
    cef_request_handler_t* s = StructOf(handler);
    int disable = 0;
    cef_resource_request_handler_t* answer =
        s->get_resource_request_handler(s, nullptr, nullptr, nullptr, 1, 0, nullptr, &disable);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(disable, 1);
    EXPECT_EQ(g_handlersDestroyed, 0);
    // Exactly one reference means that the entry added the library's and let go of its own. An
    // extra one would keep the handler alive for ever.
    EXPECT_EQ(answer->base.has_one_ref(&answer->base), 1) << "only the library's reference is left";
    // The library's release function answers 1 when it dropped the last reference, and the
    // destructor count below confirms it.
    EXPECT_EQ(answer->base.release(&answer->base), 1);
    EXPECT_EQ(g_handlersDestroyed, 1);
}

// The exception must not pass through the C entry into the library. It ends as one log line, and
// the caller gets the null pointer that stands for "no handler".
TEST_F(CEFHandlersTest, AnExceptionIsLoggedAndTheEntryAnswersItsDefault)
{
    TIntf<TAnsweringRequestHandler> handler = NewIntf<TAnsweringRequestHandler>();
    handler->Raise = true;
    cef_request_handler_t* s = StructOf(handler);
    int disable = 0;
    EXPECT_EQ(s->get_resource_request_handler(s, nullptr, nullptr, nullptr, 1, 0, nullptr, &disable),
              nullptr);
    EXPECT_EQ(disable, 0) << "nothing written back";
    const std::vector<std::string> lines = LinesAt(ltException);
    ASSERT_EQ(lines.size(), 1u);
    // Searches for parts of the line so that the test does not depend on the exact wording around
    // them.
    EXPECT_NE(lines[0].find("CEF:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("handler failed"), std::string::npos) << lines[0];
}

TEST_F(CEFHandlersTest, CountedArraysAndCertificatesAreCopiedForTheCall)
{
    class TPaint : public TRecordingRenderHandler
    {
        QS_CLASS(TPaint, TRecordingRenderHandler)
    public:
        std::vector<cef_rect_t> Rects;
        const void* Buffer = nullptr;
        void OnPaint(const TIntf<ICefBrowser>&, cef_paint_element_type_t,
                     const std::vector<cef_rect_t>& dirty, const void* buffer, int, int) override
        {
            // The rectangles are kept by value, so they can be checked after the call. The buffer
            // is kept only as an address and is not read.
            Rects = dirty;
            Buffer = buffer;
        }
    };
    class TCertificates : public TRecordingRequestHandler
    {
        QS_CLASS(TCertificates, TRecordingRequestHandler)
    public:
        size_t Count = 0;
        bool OnSelectClientCertificate(const TIntf<ICefBrowser>&, bool, const UnicodeString&, int,
                                       const std::vector<TIntf<ICefX509certificate>>& certificates,
                                       const TIntf<ICefSelectClientCertificateCallback>&) override
        {
            Count = certificates.size();
            // Each array element must arrive as a usable interface; a right count alone would not
            // show an empty one.
            for (const auto& c : certificates)
                EXPECT_TRUE(c);
            return true;
        }
    };
    TIntf<TPaint> paint = NewIntf<TPaint>();
    const cef_rect_t rects[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const char pixels[4] = {};
    StructOf(paint)->on_paint(StructOf(paint), nullptr, PET_VIEW, 2, rects, pixels, 1, 1);
    ASSERT_EQ(paint->Rects.size(), 2u);
    // The last field of the second rectangle, {5, 6, 7, 8}, shows that the array was copied to its
    // end and in order.
    EXPECT_EQ(paint->Rects[1].height, 8);
    EXPECT_EQ(paint->Buffer, pixels);
    // A count of 0 with a null array must give an empty list. As Rects still holds two entries
    // from the first call, this also shows that the operation ran again.
    StructOf(paint)->on_paint(StructOf(paint), nullptr, PET_VIEW, 0, nullptr, pixels, 1, 1);
    EXPECT_TRUE(paint->Rects.empty());

    TFakeStruct<cef_x509certificate_t> first;
    TFakeStruct<cef_x509certificate_t> second;
    cef_x509certificate_t* certificates[2] = {first.Ptr(), second.Ptr()};
    TIntf<TCertificates> select = NewIntf<TCertificates>();
    // The 2 before the array is the number of certificates, and the library passes one reference
    // with each of them.
    EXPECT_EQ(StructOf(select)->on_select_client_certificate(StructOf(select), nullptr, 0, nullptr, 443, 2,
                                                             certificates, nullptr),
              1);
    EXPECT_EQ(select->Count, 2u);
    // The handler kept only the count, so after the call nothing may hold the certificates.
    EXPECT_EQ(first.Held(), 0);
    EXPECT_EQ(second.Held(), 0);
}

// ---------------------------------------------------------------------------
// Client base

namespace {

// Filled by a C callback, which cannot capture variables and so has to reach a global. The
// starting values, -1 and "unset", differ from what the callback is expected to store, so a
// callback that never ran is noticed.
struct TContinued
{
    int Calls = 0;
    int Success = -1;
    std::u16string Input = u"unset";
} g_continued;

// Writes "disconnected" and "destroyed" into the test's list, so their order can be checked. The
// list must outlive the handler, because the destructor still writes to it.
class TDisconnectingDisplayHandler : public TRecordingDisplayHandler, public ICefHandlerDisconnect
{
    QS_CLASS(TDisconnectingDisplayHandler, TRecordingDisplayHandler)

    TDisconnectingDisplayHandler(std::vector<std::string>* trace) : trace_(trace) {}
    ~TDisconnectingDisplayHandler() override { trace_->push_back("destroyed"); }
    void Disconnect() override { trace_->push_back("disconnected"); }

protected:
    void* GetInterface(const TGUID& iid) override
    {
        // The base class does not know this second interface, so it is answered here. The cast is
        // needed because the ICefHandlerDisconnect part lies at another address within the object.
        if (iid == ICefHandlerDisconnect::IID)
            return static_cast<ICefHandlerDisconnect*>(this);
        return TRecordingDisplayHandler::GetInterface(iid);
    }

private:
    std::vector<std::string>* trace_;
};

} // namespace

TEST_F(CEFHandlersTest, WithoutJsdialogHandlerEveryDialogIsContinuedAtOnce)
{
    TIntf<TCefClientExOwn> client = NewIntf<TCefClientExOwn>();
    cef_client_t* s = StructOf(client);
    cef_jsdialog_handler_t* dialogs = s->get_jsdialog_handler(s);
    ASSERT_NE(dialogs, nullptr);
    // DataOf gives back its own reference, so this comparison leaves the count as it was; the
    // reference from get_jsdialog_handler is released at the end of the test.
    EXPECT_EQ(dialogs, DataOf(client->FallbackJsdialogHandler())) << "the fallback";

    TFakeStruct<cef_jsdialog_callback_t> callback;
    callback.Struct.cont = [](cef_jsdialog_callback_t*, int success, const cef_string_t* input) {
        ++g_continued.Calls;
        g_continued.Success = success;
        g_continued.Input = input && input->str ? std::u16string(input->str, input->length) : u"";
    };
    TOwned<TCefStringWrap> prompt = TCefStringWrap::Create(u"default");
    for (cef_jsdialog_type_t type : {JSDIALOGTYPE_ALERT, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT}) {
        g_continued = {};
        int suppress = 0;
        // Every call takes over one reference to the callback. Adding one first keeps the fake's
        // own reference, so after the three dialogs and the unload question Held is 1 again.
        callback.Struct.base.add_ref(&callback.Struct.base);
        EXPECT_EQ(dialogs->on_jsdialog(dialogs, nullptr, nullptr, type, nullptr, prompt->StringPtr(),
                                       callback.Ptr(), &suppress),
                  1);
        EXPECT_EQ(g_continued.Calls, 1) << type;
        EXPECT_EQ(g_continued.Success, 1);
        // The prompt was given the text "default", yet the dialog is continued with an empty
        // input: the fallback accepts without taking over the suggested text.
        EXPECT_EQ(g_continued.Input, u"");
    }
    g_continued = {};
    callback.Struct.base.add_ref(&callback.Struct.base);
    // Leaving a page is also agreed to at once, so a client without a dialog handler does not hold
    // the browser up.
    EXPECT_EQ(dialogs->on_before_unload_dialog(dialogs, nullptr, nullptr, 0, callback.Ptr()), 1);
    EXPECT_EQ(g_continued.Calls, 1);
    EXPECT_EQ(g_continued.Success, 1);
    EXPECT_EQ(callback.Held(), 1) << "every reference given was released";
    dialogs->base.release(&dialogs->base);
}

TEST_F(CEFHandlersTest, WithoutRenderHandlerTheFallbackDescribesATinyView)
{
    TIntf<TCefClientExOwn> client = NewIntf<TCefClientExOwn>();
    cef_client_t* s = StructOf(client);
    cef_render_handler_t* render = s->get_render_handler(s);
    ASSERT_NE(render, nullptr);

    // The nines show which fields the fallback really writes, since a field left alone would keep
    // its 9.
    cef_rect_t rect{9, 9, 9, 9};
    render->get_view_rect(render, nullptr, &rect);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 4);
    EXPECT_EQ(rect.height, 4);
    rect = {9, 9, 9, 9};
    // Answers 0, meaning no rectangle is provided, but the record is cleared all the same.
    EXPECT_EQ(render->get_root_screen_rect(render, nullptr, &rect), 0);
    EXPECT_EQ(rect.width, 0);

    cef_screen_info_t info;
    // Filled with a pattern first, so a field that the fallback forgets to set is caught by the
    // byte comparison below.
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(render->get_screen_info(render, nullptr, &info), 1);
    cef_screen_info_t expected;
    // Cleared with memset and not with an initializer, because memcmp also compares padding bytes.
    // Only the scale and a size of 2 by 2 differ from zero.
    std::memset(&expected, 0, sizeof(expected));
    expected.device_scale_factor = 1.0f;
    expected.rect.width = 2;
    expected.rect.height = 2;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);

    int x = 7, y = 7;
    EXPECT_EQ(render->get_screen_point(render, nullptr, 3, 4, &x, &y), 0);
    // The entry answers 0 but still overwrites both outputs, so the earlier sevens do not survive.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(render->start_dragging(render, nullptr, nullptr, DRAG_OPERATION_COPY, 0, 0), 0);
    EXPECT_EQ(render->get_accessibility_handler(render), nullptr);
    render->base.release(&render->base);

    // Only the dialog and render handlers have a fallback; the other kinds checked here answer
    // null when none is set.
    EXPECT_EQ(s->get_audio_handler(s), nullptr);
    EXPECT_EQ(s->get_command_handler(s), nullptr);
    EXPECT_EQ(s->get_frame_handler(s), nullptr);
    EXPECT_EQ(s->get_permission_handler(s), nullptr);
    EXPECT_EQ(s->get_print_handler(s), nullptr);
    EXPECT_EQ(s->on_process_message_received(s, nullptr, nullptr, PID_RENDERER, nullptr), 0);
}

TEST_F(CEFHandlersTest, DisconnectLeavesOnlyTheFallbacks)
{
    // Declared before the client so that it is destroyed after it, as the display handler writes
    // to it from its destructor.
    std::vector<std::string> trace;
    TIntf<TCefClientExOwn> client = NewIntf<TCefClientExOwn>();
    client->DisplayHandler = TIntf<ICefDisplayHandler>(NewIntf<TDisconnectingDisplayHandler>(&trace));
    client->JsdialogHandler = TIntf<ICefJsdialogHandler>(NewIntf<TRecordingJsdialogHandler>());
    client->RenderHandler = TIntf<ICefRenderHandler>(NewIntf<TRecordingRenderHandler>());
    client->RequestHandler = TIntf<ICefRequestHandler>(NewIntf<TRecordingRequestHandler>());
    client->LoadHandler = TIntf<ICefLoadHandler>(NewIntf<TRecordingLoadHandler>());
    cef_client_t* s = StructOf(client);

    // Each getter hands out a reference. If it were not released here, the display handler would
    // outlive Disconnect and "destroyed" would be missing from the trace.
    auto answered = [&](auto* handler) {
        const bool set = handler != nullptr;
        if (handler)
            handler->base.release(&handler->base);
        return set;
    };
    EXPECT_TRUE(answered(s->get_display_handler(s)));
    EXPECT_TRUE(answered(s->get_request_handler(s)));
    cef_render_handler_t* render = s->get_render_handler(s);
    // With a render handler set, the client must hand out that one and not its fallback.
    EXPECT_NE(render, DataOf(client->FallbackRenderHandler()));
    render->base.release(&render->base);

    TIntf<ICefHandlerDisconnect> disconnect = client.Query<ICefHandlerDisconnect>();
    ASSERT_TRUE(disconnect);
    disconnect->Disconnect();
    // The handler is told to disconnect before the client lets it go. That it is destroyed at once
    // shows that the client held the last reference.
    EXPECT_EQ(trace, (std::vector<std::string>{"disconnected", "destroyed"}));

    EXPECT_EQ(s->get_context_menu_handler(s), nullptr);
    EXPECT_EQ(s->get_dialog_handler(s), nullptr);
    EXPECT_EQ(s->get_display_handler(s), nullptr);
    EXPECT_EQ(s->get_download_handler(s), nullptr);
    EXPECT_EQ(s->get_drag_handler(s), nullptr);
    EXPECT_EQ(s->get_find_handler(s), nullptr);
    EXPECT_EQ(s->get_focus_handler(s), nullptr);
    EXPECT_EQ(s->get_keyboard_handler(s), nullptr);
    EXPECT_EQ(s->get_life_span_handler(s), nullptr);
    EXPECT_EQ(s->get_load_handler(s), nullptr);
    EXPECT_EQ(s->get_request_handler(s), nullptr);
    cef_jsdialog_handler_t* dialogs = s->get_jsdialog_handler(s);
    render = s->get_render_handler(s);
    // The fallbacks belong to the client itself, so the library still gets working dialog and
    // render handlers after disconnecting.
    EXPECT_EQ(dialogs, DataOf(client->FallbackJsdialogHandler()));
    EXPECT_EQ(render, DataOf(client->FallbackRenderHandler()));
    dialogs->base.release(&dialogs->base);
    render->base.release(&render->base);
}

TEST_F(CEFHandlersTest, LiveClientCountFollowsClientsMadeAndReleasedOnManyThreads)
{
    // Other clients may be alive already, so everything is measured against this number.
    const int32_t before = CefLiveClientCount();
    {
        TIntf<ICefClient> first(NewIntf<TCefClientExOwn>());
        EXPECT_EQ(CefLiveClientCount(), before + 1);
        // The library's reference keeps the client after the program lets go.
        cef_client_t* held = static_cast<cef_client_t*>(first->Wrap());
        // The program's reference goes but the one from Wrap remains, so the client must still be
        // counted.
        first.Reset();
        EXPECT_EQ(CefLiveClientCount(), before + 1);
        held->base.release(&held->base);
        EXPECT_EQ(CefLiveClientCount(), before);
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::latch start(kThreads);
    std::atomic<int> sawOwn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Holds each thread until all eight have arrived, so that their rounds overlap and
            // really compete for the counter.
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                TIntf<ICefClient> client(NewIntf<TCefClientExOwn>());
                // Other threads change the count at any moment, so only a lower bound can be
                // checked: the thread's own client is alive and must be included.
                if (CefLiveClientCount() >= before + 1)
                    ++sawOwn;
                cef_client_t* held = static_cast<cef_client_t*>(client->Wrap());
                // The program's reference goes first, so the client is destroyed by the release
                // through the C table, as it would be when the library lets go last.
                client.Reset();
                held->base.release(&held->base);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Eight threads with 200 rounds make 1600 checks, each of which must have seen its own client.
    EXPECT_EQ(sawOwn, kThreads * kRounds);
    // A lost update in the counter would leave it above or below the starting number here.
    EXPECT_EQ(CefLiveClientCount(), before);
}

// ---------------------------------------------------------------------------
// Stream resource handler

namespace {

std::atomic<int> g_streamsFreed{0};

// A memory stream that can be told to fail: with Fail set, Read answers -1 where an exhausted
// stream would answer 0. Its destructor raises g_streamsFreed to show when the owner lets it go.
class TTestStream : public TMemoryStream
{
    QS_CLASS(TTestStream, TMemoryStream)
    ~TTestStream() override { ++g_streamsFreed; }
    bool Fail = false;
    int32_t Read(void* buffer, int32_t count) override
    {
        return Fail ? -1 : TMemoryStream::Read(buffer, count);
    }
};

// Filled by the fake response's C functions, which cannot capture variables. Both stream tests use
// it, so each resets it before asking for the headers.
struct TResponseSeen
{
    int Status = 0;
    std::u16string StatusText;
    std::u16string MimeType;
    int HeaderMaps = 0;
    std::vector<std::pair<std::u16string, std::u16string>> Headers;
} g_response;

// Reads a null pointer and a string without a buffer alike as empty text, so the callbacks need no
// checks of their own.
std::u16string Str(const cef_string_t* s)
{
    return s && s->str ? std::u16string(s->str, s->length) : std::u16string();
}

} // namespace

TEST_F(CEFHandlersTest, StreamResourceHandlerServesItsStreamAtOnce)
{
    g_streamsFreed = 0;
    TOwned<TTestStream> stream = New<TTestStream>();
    stream->WriteBuffer("hello world", 11);
    // Writing leaves the position at the end, and the first read would find nothing without this
    // step back.
    stream->SetPosition(0);
    // The handler takes over the stream below. This pointer is kept only to switch on Fail later
    // and must not be used once the handler is gone.
    TTestStream* raw = stream.get();
    // X-One appears twice on purpose: both values must reach the response, in the order given.
    TKeyValueRecordDynArray headers{{u"X-One", u"1"}, {u"X-Two", u"2"}, {u"X-One", u"3"}};
    TIntf<TCefStreamResourceHandler> handler = NewIntf<TCefStreamResourceHandler>(
        TOwned<TStream>(stream.release()), 200, u"OK", u"text/plain", headers);
    cef_resource_handler_t* s = StructOf(handler);

    int handle = 0;
    // An answer of 1 with the handle flag set to 1 means that the request is handled at once, with
    // no callback to wait for.
    EXPECT_EQ(s->open(s, nullptr, &handle, nullptr), 1);
    EXPECT_EQ(handle, 1);
    // Requests are taken through open alone; this entry refuses, as skip and read_response do
    // further down.
    EXPECT_EQ(s->process_request(s, nullptr, nullptr), 0);

    TFakeStruct<cef_response_t> response;
    response.Struct.set_status = [](cef_response_t*, int status) { g_response.Status = status; };
    response.Struct.set_status_text = [](cef_response_t*, const cef_string_t* t) {
        g_response.StatusText = Str(t);
    };
    response.Struct.set_mime_type = [](cef_response_t*, const cef_string_t* t) {
        g_response.MimeType = Str(t);
    };
    response.Struct.set_header_map = [](cef_response_t*, cef_string_multimap_t map) {
        ++g_response.HeaderMaps;
        for (size_t i = 0; i < cef_string_multimap_size(map); ++i) {
            cef_string_t key{}, value{};
            cef_string_multimap_key(map, i, &key);
            cef_string_multimap_value(map, i, &value);
            g_response.Headers.emplace_back(Str(&key), Str(&value));
            // The key and the value are copies owned by this function, so they have to be cleared
            // in every round.
            cef_string_utf16_clear(&key);
            cef_string_utf16_clear(&value);
        }
    };
    g_response = {};
    int64 length = 0;
    response.Struct.base.add_ref(&response.Struct.base);
    s->get_response_headers(s, response.Ptr(), &length, nullptr);
    // The length is reported as unknown, so the end of the data is known only when a read answers
    // 0.
    EXPECT_EQ(length, -1);
    EXPECT_EQ(g_response.Status, 200);
    EXPECT_EQ(g_response.StatusText, u"OK");
    EXPECT_EQ(g_response.MimeType, u"text/plain");
    EXPECT_EQ(g_response.HeaderMaps, 1);
    EXPECT_EQ(g_response.Headers, (std::vector<std::pair<std::u16string, std::u16string>>{
                                      {u"X-One", u"1"}, {u"X-Two", u"2"}, {u"X-One", u"3"}}));
    EXPECT_EQ(response.Held(), 1);

    char buffer[8] = {};
    int read = 99;
    // A request for no bytes answers 0 and sets the count to 0, which also replaces the 99 put
    // there before.
    EXPECT_EQ(s->read(s, buffer, 0, &read, nullptr), 0);
    EXPECT_EQ(read, 0);
    // The text has 11 bytes, so a buffer of 8 gets 8, then the remaining 3, and the third read
    // answers 0 with no bytes.
    EXPECT_EQ(s->read(s, buffer, 8, &read, nullptr), 1);
    EXPECT_EQ(read, 8);
    EXPECT_EQ(std::string(buffer, 8), "hello wo");
    EXPECT_EQ(s->read(s, buffer, 8, &read, nullptr), 1);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(s->read(s, buffer, 8, &read, nullptr), 0) << "end of the stream";
    EXPECT_EQ(read, 0);
    // A failing stream also answers 0, but its negative count tells it from the ordinary end,
    // where the count is 0.
    raw->Fail = true;
    EXPECT_EQ(s->read(s, buffer, 8, &read, nullptr), 0);
    EXPECT_EQ(read, -1);

    int64 skipped = 0;
    EXPECT_EQ(s->skip(s, 4, &skipped, nullptr), 0);
    EXPECT_EQ(skipped, -2);
    read = 0;
    EXPECT_EQ(s->read_response(s, buffer, 8, &read, nullptr), 0);
    EXPECT_EQ(read, -2);

    EXPECT_EQ(g_streamsFreed, 0);
    // The handler owns the stream and this was its last reference, so the stream must be freed
    // right here and exactly once.
    handler.Reset();
    EXPECT_EQ(g_streamsFreed, 1) << "the stream goes with the handler";
}

TEST_F(CEFHandlersTest, StreamResourceHandlerWithoutHeadersSetsNoHeaderMap)
{
    TIntf<TCefStreamResourceHandler> handler = NewIntf<TCefStreamResourceHandler>(
        TOwned<TStream>(New<TMemoryStream>()), 404, u"Not Found", u"text/html", TKeyValueRecordDynArray{});
    TFakeStruct<cef_response_t> response;
    response.Struct.set_status = [](cef_response_t*, int status) { g_response.Status = status; };
    // These do nothing but must be set: the fake starts with null function pointers, and the
    // handler also sets a status text and a MIME type.
    response.Struct.set_status_text = [](cef_response_t*, const cef_string_t*) {};
    response.Struct.set_mime_type = [](cef_response_t*, const cef_string_t*) {};
    response.Struct.set_header_map = [](cef_response_t*, cef_string_multimap_t) { ++g_response.HeaderMaps; };
    // Clears what the previous test stored, so that a HeaderMaps of 0 really means that no map was
    // passed.
    g_response = {};
    int64 length = 0;
    cef_resource_handler_t* s = StructOf(handler);
    response.Struct.base.add_ref(&response.Struct.base);
    s->get_response_headers(s, response.Ptr(), &length, nullptr);
    EXPECT_EQ(g_response.Status, 404);
    // With an empty header list the handler does not call set_header_map at all, rather than
    // passing an empty map.
    EXPECT_EQ(g_response.HeaderMaps, 0);
    EXPECT_EQ(length, -1);
    // No header map may be left allocated once the entry has returned.
    const int before = LiveMultimaps();
    EXPECT_EQ(before, 0);
}
