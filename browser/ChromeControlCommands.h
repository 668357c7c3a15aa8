// The page-command path and the local resources of the browser element:
// the per-element resource request handler, the main-thread event that runs
// a page command, and the string visitor through which native code reads a
// page's text.
//
// A page command comes as an alert (or console message) made of the
// element's alert prefix, the command name with its colon and JSON
// arguments. It runs only when the page is trusted: the alert's origin (the
// raising frame's address), or the source address of a console message,
// must be non-empty and pass the element's IsTrustedCommandOrigin; otherwise
// any page or frame shown in the element could call the launcher. A refused
// command is logged as the Error "Untrusted page command from " + origin and
// left to the library as an ordinary alert or console message.
#pragma once

#include "base/core/Methods.h"
#include "browser/CEFHandlers.h"
#include "browser/ChromeControl.h"
#include "ui/framework/forms/FormThreadEvents.h"

class TForm;

// Forwards the browser's resource callbacks to the element under its lock
// until the element disconnects it; afterwards each callback answers the
// library's default. One per element, made by BindClientEvents.
class TChromeControl::TChromeResourceRequestHandler : public TCefResourceRequestHandlerOwn,
                                                      public ICefHandlerDisconnect
{
    QS_CLASS(TChromeResourceRequestHandler, TCefResourceRequestHandlerOwn)

    explicit TChromeResourceRequestHandler(TChromeControl* owner);

    TIntf<ICefCookieAccessFilter> GetCookieAccessFilter(const TIntf<ICefBrowser>& browser,
                                                        const TIntf<ICefFrame>& frame,
                                                        const TIntf<ICefRequest>& request) override;
    cef_return_value_t OnBeforeResourceLoad(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                            const TIntf<ICefRequest>& request,
                                            const TIntf<ICefCallback>& callback) override;
    TIntf<ICefResourceHandler> GetResourceHandler(const TIntf<ICefBrowser>& browser,
                                                  const TIntf<ICefFrame>& frame,
                                                  const TIntf<ICefRequest>& request) override;
    void OnResourceRedirect(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                            const TIntf<ICefRequest>& request, const TIntf<ICefResponse>& response,
                            UnicodeString& newUrl) override;
    bool OnResourceResponse(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                            const TIntf<ICefRequest>& request, const TIntf<ICefResponse>& response) override;
    TIntf<ICefResponseFilter> GetResourceResponseFilter(const TIntf<ICefBrowser>& browser,
                                                        const TIntf<ICefFrame>& frame,
                                                        const TIntf<ICefRequest>& request,
                                                        const TIntf<ICefResponse>& response) override;
    void OnResourceLoadComplete(const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&, const TIntf<ICefRequest>&,
                                const TIntf<ICefResponse>&, cef_urlrequest_status_t, int64) override
    {
    }
    void OnProtocolExecution(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                             const TIntf<ICefRequest>& request, bool& allowOsExecution) override;

    // Owner becomes nil; once it returns no call reaches the element.
    void Disconnect() override;
    TChromeControl* Owner() const { return owner_; }

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    TChromeControl* owner_;
    TOwned<TCriticalSection> lock_;
};

// Runs a page command on the main thread while the element exists; a
// command no loader handled is logged as an Error line with the element's
// class name.
class TChromeControl::TJSAlertCommandThreadEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TJSAlertCommandThreadEvent, TVisualElementThreadEvent)

    // Any thread, with the values read under the element's lock.
    TJSAlertCommandThreadEvent(TForm* form, int64_t formSerial, TChromeControl* element,
                               int64_t elementSerial, const UnicodeString& text);
    void FireForElement() override;

    // The command name with its colon and the arguments.
    UnicodeString Text;
};

// Posts a page command of the element to the application's thread events;
// nothing without an application. Any thread.
void PostAlertCommand(TChromeControl* element, const UnicodeString& text);

// Logs the exception being handled as an Exception line prefixed with the
// object's class name; never throws. For the catch blocks of the element's
// thread events.
void LogCurrentException(const TObject* object) noexcept;

// Hands the text of a frame (its source or its text) to a handler on the
// main thread, only while the element still exists in its form.
class TVisualElementStringVisitor : public TCefStringVisitorOwn
{
    QS_CLASS(TVisualElementStringVisitor, TCefStringVisitorOwn)

    using TStringVisitorHandler = TMethodPtr<void(const UnicodeString& tag, const UnicodeString& text)>;

    class TStringVisitorThreadEvent : public TVisualElementThreadEvent
    {
        QS_CLASS(TStringVisitorThreadEvent, TVisualElementThreadEvent)

        TStringVisitorThreadEvent(TForm* form, int64_t formSerial, TVisualElement* element,
                                  int64_t elementSerial, const TStringVisitorHandler& handler,
                                  const UnicodeString& tag, const UnicodeString& text);
        void FireForElement() override;

        TStringVisitorHandler Handler;
        UnicodeString Tag;
        UnicodeString Text;
    };

    // Main thread: the element's form and both serials are read here.
    TVisualElementStringVisitor(TVisualElement* element, const TStringVisitorHandler& handler,
                                const UnicodeString& tag);
    // A browser thread: posts the text for the main thread.
    void Visit(const UnicodeString& text) override;

    TForm* Form;
    int64_t FormSerial;
    TVisualElement* Element;
    int64_t ElementSerial;
    TStringVisitorHandler Handler;
    UnicodeString Tag;
};
