// Page commands of a browser element in a real form: prefixed alerts from
// trusted origins run the registered handler on the main thread, everything
// else stays an ordinary alert; the request handler forwards only while
// connected; a string visitor's text reaches its handler only while the
// element exists.
#include "browser/ChromeControlCommands.h"

#include "TrustingChromeControl.h"
#include "base/formats/Json.h"
#include "base/text/Utf.h"
#include "tests/ui/framework/FormFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// The callback of one dialog: what the element answered.
class TRecordingJsdialogCallback : public TInterfacedObject, public ICefJsdialogCallback
{
    QS_CLASS(TRecordingJsdialogCallback, TInterfacedObject)

    void* Wrap() override { return nullptr; }
    void Cont(bool success, const UnicodeString& userInput) override
    {
        // Stores success and input as one string, so an accepted alert without input reads "ok:".
        // An empty list means that the dialog has not been answered.
        Answers.push_back(std::string(success ? "ok:" : "cancel:") + StrToUtf8(userInput));
    }
    std::vector<std::string> Answers;

protected:
    void* GetInterface(const TGUID& iid) override
    {
        // The cast to the interface is needed because the result is a void pointer and the object
        // has two bases: its interface part need not lie at the object's own address. ICefBase
        // gets the same pointer.
        if (iid == ICefJsdialogCallback::IID || iid == ICefBase::IID)
            return static_cast<ICefJsdialogCallback*>(this);
        return TInterfacedObject::GetInterface(iid);
    }
};

// An ordinary object whose methods serve as handlers. It appends one line per call, so tests can
// check the order, the arguments and that nothing ran.
class TCommandRecorder
{
public:
    void Play(TJSONObject* args) { Calls.push_back("Play:" + JSONGetRawString(args, "game", "<nil>")); }
    void Text(const UnicodeString& tag, const UnicodeString& text)
    {
        Calls.push_back(StrToUtf8(tag) + "=" + StrToUtf8(text));
    }
    std::vector<std::string> Calls;
};

class ChromeControlCommandsTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        log_->SetDebug(true);
        form_ = MakeForm();
        form_->SetBounds(TRect{0, 0, 400, 300});
        loader_ = NewIntf<TChromeResourceLoader>();
        // The colon belongs to the command's key. Of "ClientAlert:Play:{...}" the element's prefix
        // goes first, then "Play:" selects this handler and the rest is its JSON argument.
        loader_->RegisterDispatch(u"Play:", "", {&recorder_, &TCommandRecorder::Play}, true);
    }

    // The smart pointer gives the element up, since it was created with form_ as its owner. Tests
    // get a plain pointer and may still free the element earlier.
    template <class T> T* MakeElement()
    {
        T* element = New<T>(form_).release();
        element->SetBounds(TRect{10, 10, 210, 110});
        element->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
        return element;
    }

    // An alert as the browser's thread gives it to the element.
    bool Alert(TChromeControl* element, const char* origin, const char* text,
               cef_jsdialog_type_t type = JSDIALOGTYPE_ALERT)
    {
        // A new callback for each alert, so its answers belong to the latest alert only.
        callback_ = NewIntf<TRecordingJsdialogCallback>();
        bool suppress = false;
        bool handled = false;
        // Joined before this method returns, so the locals captured by reference stay valid and
        // the answers can be read without a lock. Work queued for the main thread has not run yet,
        // because this thread has not processed its events.
        std::thread browserThread([&] {
            handled = element->DoJSDialog(nullptr, nullptr, Utf8ToStr(origin), type, Utf8ToStr(text), u"",
                                          TIntf<ICefJsdialogCallback>(callback_.Get()), suppress);
        });
        browserThread.join();
        return handled;
    }

    TForm* form_ = nullptr;
    TIntf<TChromeResourceLoader> loader_;
    TCommandRecorder recorder_;
    TIntf<TRecordingJsdialogCallback> callback_;
};

TEST_F(ChromeControlCommandsTest, TrustedPrefixedAlertRunsTheCommandOnTheMainThread)
{
    auto* element = MakeElement<TTrustingChromeControl>();
    EXPECT_TRUE(Alert(element, "https://trusted.test/store", "ClientAlert:Play:{\"game\":\"1.2\"}"));
    // Confirmed at once with an empty input; the command waits for the main
    // thread.
    EXPECT_EQ(std::vector<std::string>{"ok:"}, callback_->Answers);
    // The alert is already answered, but the handler must not run on the browser's thread. It
    // appears only after the queued events are processed.
    EXPECT_TRUE(recorder_.Calls.empty());
    app_->ProcessThreadEvents();
    EXPECT_EQ(std::vector<std::string>{"Play:1.2"}, recorder_.Calls);
    EXPECT_EQ(0, LoggedCount(ltError, "Untrusted"));
}

TEST_F(ChromeControlCommandsTest, OtherAlertsAndDialogsArePostedAsDialogs)
{
    auto* trusting = MakeElement<TTrustingChromeControl>();
    auto* base = MakeElement<TChromeControl>();
    struct TCase
    {
        TChromeControl* Element;
        const char* Origin;
        const char* Text;
        cef_jsdialog_type_t Type;
        // How many refusals should be logged. It is 1 only where the text carries the element's
        // own prefix but the origin is not accepted; texts that are no command are not refused,
        // just shown.
        int UntrustedLines;
    };
    // clang-format off
    const TCase cases[] = {
        // A third-party page or frame is refused and logged.
        {trusting, "https://evil.test/",            "ClientAlert:Play:{\"game\":\"1.2\"}",  JSDIALOGTYPE_ALERT,   1},
        {trusting, "https://trusted.test.evil/",    "ClientAlert:Play:{}",                  JSDIALOGTYPE_ALERT,   1},
        // Not a command: no prefix, another prefix, another dialog type.
        {trusting, "https://trusted.test/",         "Play:{\"game\":\"1.2\"}",              JSDIALOGTYPE_ALERT,   0},
        {trusting, "https://trusted.test/",         "clientalert:Play:{}",                  JSDIALOGTYPE_ALERT,   0},
        {trusting, "https://trusted.test/",         "ClientAlert:Play:{}",                  JSDIALOGTYPE_CONFIRM, 0},
        {trusting, "https://trusted.test/",         "ClientAlert:Play:{}",                  JSDIALOGTYPE_PROMPT,  0},
        // The base element's prefix differs, and it trusts no page.
        {base,     "https://trusted.test/",         "ClientAlert:Play:{}",                  JSDIALOGTYPE_ALERT,   0},
        {base,     "https://trusted.test/",         "DispatchAlert:Play:{}",                JSDIALOGTYPE_ALERT,   1},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // A new log for each case, so the count below does not include lines from earlier ones.
        log_ = New<TCapturingLog>();
        // Handled: the dialog waits for the main thread.
        EXPECT_TRUE(Alert(c.Element, c.Origin, c.Text, c.Type)) << c.Text;
        // A command would have been confirmed at once, so an unanswered callback shows that the
        // text was treated as a dialog.
        EXPECT_TRUE(callback_->Answers.empty()) << c.Text;
        EXPECT_EQ(c.UntrustedLines,
                  LoggedCount(ltError, std::string("Untrusted page command from ") + c.Origin))
            << c.Text;
    }
    // Run only after all cases, so a command wrongly queued by one of them would show up in the
    // recorder here.
    app_->ProcessThreadEvents();
    EXPECT_TRUE(recorder_.Calls.empty());
}

TEST_F(ChromeControlCommandsTest, UnhandledCommandIsLoggedAndAGoneElementDropsIt)
{
    auto* element = MakeElement<TTrustingChromeControl>();
    // The alert is confirmed even though no loader knows the command.
    // A sign-in code in the text is masked in the line.
    for (const char* text : {"ClientAlert:Stop:{}", "ClientAlert:NoColon", "ClientAlert: Play:{}",
                             "ClientAlert:Go:{\"url\":\"orvelplay://authcode&code=SECRET\"}"})
        EXPECT_TRUE(Alert(element, "https://trusted.test/", text)) << text;
    // The lines for unknown commands are written on the main thread, so the events have to be
    // processed before the log is read.
    app_->ProcessThreadEvents();
    const std::vector<std::string> errors = log_->TextsAt(ltError);
    // The lines keep the order of the alerts. The third text has a space before "Play:", which is
    // enough to miss the registered key, and in the fourth only the value after "code=" is
    // replaced.
    EXPECT_EQ((std::vector<std::string>{"TTrustingChromeControl Unhandled js alert command, text: Stop:{}",
                                        "TTrustingChromeControl Unhandled js alert command, text: NoColon",
                                        "TTrustingChromeControl Unhandled js alert command, text:  Play:{}",
                                        "TTrustingChromeControl Unhandled js alert command, text: "
                                        "Go:{\"url\":\"orvelplay://authcode&code=***\"}"}),
              errors);

    // A command whose element went before the main thread got to it.
    log_ = New<TCapturingLog>();
    EXPECT_TRUE(Alert(element, "https://trusted.test/", "ClientAlert:Play:{\"game\":\"3.4\"}"));
    // Freed between queuing and processing. The queued command must notice this and end without
    // calling the handler or logging an error.
    Free(element);
    app_->ProcessThreadEvents();
    EXPECT_TRUE(recorder_.Calls.empty());
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_F(ChromeControlCommandsTest, ConsoleCommandsNeedATrustedSource)
{
    // The line's own source address decides, whatever page the main frame
    // shows (here none at all): an empty source is never trusted.
    auto* element = MakeElement<TTrustingChromeControl>();
    struct TCase
    {
        const char16_t* Source;
        const char16_t* Message;
        bool Answer;
        // Null when the recorder must stay empty.
        const char* Call;
    };
    const TCase cases[] = {
        {u"https://trusted.test/js/qw.js", u"ClientAlert:Play:{\"game\":\"1.1\"}", true, "Play:1.1"},
        {u"https://evil.test/frame", u"ClientAlert:Play:{\"game\":\"2.2\"}", false, nullptr},
        {u"", u"ClientAlert:Play:{\"game\":\"3.3\"}", false, nullptr},
        {u"https://trusted.test/", u"hello", false, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Source));
        recorder_.Calls.clear();
        // This test keeps one log for all cases, so the expectation is an increase over this count
        // instead of a total.
        const int untrusted = LoggedCount(ltError, "Untrusted page command from ");
        // Starts as the opposite of the expected answer, so the check fails if the call does not
        // set it.
        bool answer = !c.Answer;
        std::thread browserThread([&] {
            answer = element->DispatchAlert(nullptr, nullptr, LOGSEVERITY_INFO, c.Message, c.Source, 0);
        });
        browserThread.join();
        EXPECT_EQ(answer, c.Answer);
        app_->ProcessThreadEvents();
        EXPECT_EQ(recorder_.Calls, c.Call ? std::vector<std::string>{c.Call} : std::vector<std::string>{});
        // Only a message with the command prefix counts as refused. "hello" from the trusted
        // address also gives false, but must not add a line.
        const bool refused = !c.Answer && std::u16string_view(c.Message).starts_with(u"ClientAlert:");
        EXPECT_EQ(LoggedCount(ltError, "Untrusted page command from "), untrusted + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(log_->TextsAt(ltError).back(),
                      "TTrustingChromeControl Untrusted page command from " + StrToUtf8(c.Source));
        }
    }
}

TEST_F(ChromeControlCommandsTest, RequestHandlerForwardsOnlyWhileConnected)
{
    auto* element = MakeElement<TChromeControl>();
    loader_->AddResource(u"https://local.test/a.js", u"application/javascript", "var a;");
    // The handler refers to the element until Disconnect(); after that Owner() is nil and the
    // calls below must be answered without it.
    TIntf<TChromeControl::TChromeResourceRequestHandler> handler =
        NewIntf<TChromeControl::TChromeResourceRequestHandler>(element);
    EXPECT_EQ(element, handler->Owner());
    handler->Disconnect();
    EXPECT_EQ(nullptr, handler->Owner());

    // The library's defaults once disconnected.
    EXPECT_EQ(RV_CONTINUE, handler->OnBeforeResourceLoad(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(handler->GetResourceHandler(nullptr, nullptr, nullptr));
    // An in-out argument: once disconnected the handler must leave the address as it came in, so
    // that the redirect goes on unchanged.
    UnicodeString newUrl = u"https://next.test/";
    handler->OnResourceRedirect(nullptr, nullptr, nullptr, nullptr, newUrl);
    EXPECT_EQ(u"https://next.test/", newUrl);
    EXPECT_FALSE(handler->OnResourceResponse(nullptr, nullptr, nullptr, nullptr));
    // Starts as true so that a write of false would be noticed; the handler has to leave it alone.
    bool allow = true;
    handler->OnProtocolExecution(nullptr, nullptr, nullptr, allow);
    EXPECT_TRUE(allow);
    EXPECT_FALSE(handler->GetCookieAccessFilter(nullptr, nullptr, nullptr));
    EXPECT_FALSE(handler->GetResourceResponseFilter(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ChromeControlCommandsTest, StringVisitorTextReachesItsHandlerWhileTheElementExists)
{
    auto* element = MakeElement<TChromeControl>();
    // The last argument is handed back as the tag with each text, so one handler can tell several
    // visitors apart. Here it becomes the "source=" in front of the recorded text.
    TIntf<TVisualElementStringVisitor> visitor = NewIntf<TVisualElementStringVisitor>(
        element, TVisualElementStringVisitor::TStringVisitorHandler{&recorder_, &TCommandRecorder::Text},
        u"source");
    // Visit() runs on another thread, as a call from the library would, and the text reaches the
    // handler only when the main thread processes its events.
    std::thread([&] { visitor->Visit(u"<html>one</html>"); }).join();
    app_->ProcessThreadEvents();
    EXPECT_EQ(std::vector<std::string>{"source=<html>one</html>"}, recorder_.Calls);

    // The second text is already queued when the element is freed. It must be dropped, so the
    // recorder still holds only the first.
    std::thread([&] { visitor->Visit(u"<html>two</html>"); }).join();
    Free(element);
    app_->ProcessThreadEvents();
    EXPECT_EQ(std::vector<std::string>{"source=<html>one</html>"}, recorder_.Calls);
}

} // namespace
