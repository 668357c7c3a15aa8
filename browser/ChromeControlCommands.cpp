/*
 * Turns a page's prefixed alerts and console messages into commands for the element's resource
 * loaders, and lets the same loaders answer the browser's resource requests. A browser callback
 * has TakePageCommand check prefix and origin, then PostAlertCommand queues an event whose
 * FireForElement calls ExecuteAlertCommand on the main thread. Commands and requests copy
 * ResourceLoaders under the element's Lock and call the copies after releasing it. Resource
 * callbacks pass through TChromeResourceRequestHandler, which holds its own lock_ while
 * forwarding, so lock_ is taken before Lock. TVisualElementStringVisitor brings page text to the
 * main thread by the same event route.
 */
#include "browser/ChromeControlCommands.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "browser/ChromeControlDialogs.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

#include <exception>

namespace {

// The element's class name as a log prefix.
UnicodeString ClassPrefix(const TObject* object)
{
    return Utf8ToStr(object->ClassName());
}

} // namespace

// Has something to log only inside a catch block: elsewhere std::current_exception gives a null
// pointer.
void LogCurrentException(const TObject* object) noexcept
{
    // Building the prefix or writing the line may throw, and an exception leaving a noexcept
    // function ends the program, so a failure to log is dropped.
    try {
        LogException(GlobalLogger.load(), std::current_exception(), ClassPrefix(object));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Page commands

void PostAlertCommand(TChromeControl* element, const UnicodeString& text)
{
    TApplication* application = Application;
    if (!application || !application->ThreadEventManager())
        return;
    // Declared outside the block so that the event is filled in under Lock but posted after Lock
    // is released.
    TOwned<TChromeControl::TJSAlertCommandThreadEvent> event;
    {
        TCriticalSectionGuard guard(element->Lock.get());
        // Form, serials and element are read in one locked step so that they belong together. The
        // serials travel with the pointers because an address alone may be reused by a later
        // object. An element without a form sends a null form and serial 0.
        TForm* form = element->OwnerForm;
        event = New<TChromeControl::TJSAlertCommandThreadEvent>(form, form ? form->Serial : 0, element,
                                                                element->Serial, text);
    }
    application->ThreadEventManager()->Post(std::move(event));
}

TChromeControl::TJSAlertCommandThreadEvent::TJSAlertCommandThreadEvent(TForm* form, int64_t formSerial,
                                                                       TChromeControl* element,
                                                                       int64_t elementSerial,
                                                                       const UnicodeString& text)
    : TVisualElementThreadEvent(form, formSerial, element, elementSerial), Text(text)
{
}

void TChromeControl::TJSAlertCommandThreadEvent::FireForElement()
{
    // The cast holds because the constructor takes a TChromeControl as its element.
    auto* element = static_cast<TChromeControl*>(Element);
    if (!element->ExecuteAlertCommand(Text))
        LogError(GlobalLogger.load(), u"Unhandled js alert command, text: " + AddressLogText(Text),
                 ClassPrefix(element));
}

// An empty loader clears the slot. A command or request already under way keeps the copy it took,
// so the old loader may still be called after this returns.
void TChromeControl::SetResourceLoader(TResourceLoaderKind kind, const TIntf<IChromeResourceLoader>& loader)
{
    TIntf<IChromeResourceLoader> previous;
    {
        TCriticalSectionGuard guard(Lock.get());
        previous = std::move(ResourceLoaders[kind]);
        ResourceLoaders[kind] = loader;
    }
    // The slot's old loader goes outside the lock: its end may take a while.
}

TIntf<IChromeResourceLoader> TChromeControl::GetResourceLoader(TResourceLoaderKind kind)
{
    TCriticalSectionGuard guard(Lock.get());
    // The returned reference is made before the guard lets go, so a concurrent SetResourceLoader
    // cannot free the loader in between.
    return ResourceLoaders[kind];
}

bool TChromeControl::ExecuteAlertCommand(const UnicodeString& text)
{
    // The copy holds its own references, which keep the loaders alive if a slot is replaced
    // meanwhile. Running them without Lock also lets a loader call back into the element or take
    // its time without blocking the browser threads.
    TResourceLoaders loaders;
    {
        TCriticalSectionGuard guard(Lock.get());
        loaders = ResourceLoaders;
    }
    return ExecuteLoadersCommand(loaders, this, text);
}

// Refuses every origin, so with this answer TakePageCommand never accepts a text, whatever its
// prefix.
bool TChromeControl::IsTrustedCommandOrigin(const UnicodeString&)
{
    return false;
}

// The text after the prefix when the text is a page command from a trusted
// origin; a refused one is logged.
static bool TakePageCommand(TChromeControl* element, const UnicodeString& text, const UnicodeString& origin,
                            UnicodeString& command)
{
    // With the prefix "p#", the text "p#open:{}" leaves "open:{}" in command. A text without the
    // prefix is an ordinary message and is passed over without a log line.
    if (!CutAlertPrefix(text, element->GetAlertPrefix(), command))
        return false;
    // A text without an origin is refused whatever the element trusts.
    if (!origin.empty() && element->IsTrustedCommandOrigin(origin))
        return true;
    LogError(GlobalLogger.load(), u"Untrusted page command from " + AddressLogText(origin),
             ClassPrefix(element));
    // The same answer as for a missing prefix, so callers go on as with an ordinary message. The
    // command is already filled in here and may be used only after a true result.
    return false;
}

bool TChromeControl::DoJSDialog(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                const UnicodeString& originUrl, cef_jsdialog_type_t dialogType,
                                const UnicodeString& message, const UnicodeString& defaultPromptText,
                                const TIntf<ICefJsdialogCallback>& callback, bool& suppressMessage)
{
    // Only alerts can carry commands; a confirm or prompt with the same prefix is shown as a
    // dialog.
    if (dialogType == JSDIALOGTYPE_ALERT) {
        // A failure while checking or posting is logged and the alert then goes on to the ordinary
        // dialog below.
        try {
            UnicodeString command;
            if (TakePageCommand(this, message, originUrl, command)) {
                // This only queues the command, so the page's script may run on before the command
                // has been carried out.
                PostAlertCommand(this, command);
                // The page's alert returns at once; no window is shown.
                if (callback)
                    callback->Cont(true, u"");
                // True tells the library that the dialog is dealt with and it must not show its
                // own.
                return true;
            }
        } catch (...) {
            LogCurrentException(this);
        }
    }
    // Every other dialog is shown as the launcher's message form.
    return PostJSDialog(this, originUrl, dialogType, message, defaultPromptText, callback, suppressMessage);
}

bool TChromeControl::DispatchAlert(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_log_severity_t,
                                   const UnicodeString& message, const UnicodeString& source, int)
{
    // Judged by the address of the script that wrote the line, not by the
    // main frame's: a third-party frame inside a trusted page is refused.
    UnicodeString command;
    if (!TakePageCommand(this, message, source, command))
        return false;
    PostAlertCommand(this, command);
    // True reports the message as consumed.
    return true;
}

// ---------------------------------------------------------------------------
// Local resources

void TChromeControl::GetResourceHandler(TIntf<ICefResourceHandler>& handler, TChromiumClient*,
                                        const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                                        const TIntf<ICefRequest>& request)
{
    // Null is the answer for "no local resource", and it stands unless a loader supplies a
    // handler.
    handler = nullptr;
    try {
        // Copied for the same reason as in ExecuteAlertCommand. Only Lock is free during the
        // loader calls: when the request came through TChromeResourceRequestHandler, its lock_
        // stays held until this returns.
        TResourceLoaders loaders;
        {
            TCriticalSectionGuard guard(Lock.get());
            loaders = ResourceLoaders;
        }
        handler = GetLoadersResourceHandler(loaders, this, request);
    } catch (...) {
        // The browser then loads the URL from the network as usual.
        handler = nullptr;
        LogCurrentException(this);
    }
}

TChromeControl::TChromeResourceRequestHandler::TChromeResourceRequestHandler(TChromeControl* owner)
    : owner_(owner), lock_(New<TCriticalSection>())
{
}

void* TChromeControl::TChromeResourceRequestHandler::GetInterface(const TGUID& iid)
{
    // The cast moves the pointer to the second base class; returning plain this would hand out the
    // wrong part of the object.
    if (iid == ICefHandlerDisconnect::IID)
        return static_cast<ICefHandlerDisconnect*>(this);
    return TCefResourceRequestHandlerOwn::GetInterface(iid);
}

void TChromeControl::TChromeResourceRequestHandler::Disconnect()
{
    // Each forwarding callback holds lock_ for its whole call, so this waits for one running on
    // another thread. A caller holding the element's Lock here would take the two locks in reverse
    // order and could deadlock with such a callback.
    TCriticalSectionGuard guard(lock_.get());
    owner_ = nullptr;
}

TIntf<ICefCookieAccessFilter> TChromeControl::TChromeResourceRequestHandler::GetCookieAccessFilter(
    const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&, const TIntf<ICefRequest>&)
{
    // Null means that cookies are not filtered for the request.
    return nullptr;
}

cef_return_value_t TChromeControl::TChromeResourceRequestHandler::OnBeforeResourceLoad(
    const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
    const TIntf<ICefCallback>& callback)
{
    TCriticalSectionGuard guard(lock_.get());
    // After Disconnect the request simply goes ahead unchanged.
    if (!owner_)
        return RV_CONTINUE;
    return owner_->DoBeforeResourceLoad(owner_->ChromiumClient.get(), browser, frame, request, callback);
}

TIntf<ICefResourceHandler> TChromeControl::TChromeResourceRequestHandler::GetResourceHandler(
    const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request)
{
    TCriticalSectionGuard guard(lock_.get());
    // Stays empty without an owner, which sends the request to the network.
    TIntf<ICefResourceHandler> handler;
    if (owner_)
        owner_->GetResourceHandler(handler, owner_->ChromiumClient.get(), browser, frame, request);
    return handler;
}

void TChromeControl::TChromeResourceRequestHandler::OnResourceRedirect(const TIntf<ICefBrowser>& browser,
                                                                       const TIntf<ICefFrame>& frame,
                                                                       const TIntf<ICefRequest>& request,
                                                                       const TIntf<ICefResponse>& response,
                                                                       UnicodeString& newUrl)
{
    TCriticalSectionGuard guard(lock_.get());
    // The owner may rewrite newUrl; without one the redirect keeps the target it came with.
    if (owner_)
        owner_->DoResourceRedirect(owner_->ChromiumClient.get(), browser, frame, request, response, newUrl);
}

bool TChromeControl::TChromeResourceRequestHandler::OnResourceResponse(const TIntf<ICefBrowser>& browser,
                                                                       const TIntf<ICefFrame>& frame,
                                                                       const TIntf<ICefRequest>& request,
                                                                       const TIntf<ICefResponse>& response)
{
    TCriticalSectionGuard guard(lock_.get());
    // False lets the response through as received.
    if (!owner_)
        return false;
    return owner_->DoResourceResponse(owner_->ChromiumClient.get(), browser, frame, request, response);
}

TIntf<ICefResponseFilter> TChromeControl::TChromeResourceRequestHandler::GetResourceResponseFilter(
    const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&, const TIntf<ICefRequest>&, const TIntf<ICefResponse>&)
{
    // Null passes the response body on unfiltered.
    return nullptr;
}

void TChromeControl::TChromeResourceRequestHandler::OnProtocolExecution(const TIntf<ICefBrowser>& browser,
                                                                        const TIntf<ICefFrame>&,
                                                                        const TIntf<ICefRequest>& request,
                                                                        bool& allowOsExecution)
{
    TCriticalSectionGuard guard(lock_.get());
    // A missing request is reported as an empty URL. Without an owner allowOsExecution keeps the
    // value the library passed in.
    if (owner_)
        owner_->DoProtocolExecution(owner_->ChromiumClient.get(), browser, request ? request->GetUrl() : u"",
                                    allowOsExecution);
}

// ---------------------------------------------------------------------------
// String visitor

TVisualElementStringVisitor::TVisualElementStringVisitor(TVisualElement* element,
                                                         const TStringVisitorHandler& handler,
                                                         const UnicodeString& tag)
    : Form(element ? element->OwnerForm : nullptr), FormSerial(Form ? Form->Serial : 0), Element(element),
      ElementSerial(element ? element->Serial : 0), Handler(handler), Tag(tag)
{
}

void TVisualElementStringVisitor::Visit(const UnicodeString& text)
{
    // No exception may pass from here into the browser library that makes the call.
    try {
        TApplication* application = Application;
        if (!application || !application->ThreadEventManager())
            return;
        // The element is not touched on this thread: the event gets the pointers and serials saved
        // by the constructor, and Handler runs later in FireForElement.
        application->ThreadEventManager()->Post(
            New<TStringVisitorThreadEvent>(Form, FormSerial, Element, ElementSerial, Handler, Tag, text));
    } catch (...) {
        LogCurrentException(this);
    }
}

TVisualElementStringVisitor::TStringVisitorThreadEvent::TStringVisitorThreadEvent(
    TForm* form, int64_t formSerial, TVisualElement* element, int64_t elementSerial,
    const TStringVisitorHandler& handler, const UnicodeString& tag, const UnicodeString& text)
    : TVisualElementThreadEvent(form, formSerial, element, elementSerial), Handler(handler), Tag(tag),
      Text(text)
{
}

void TVisualElementStringVisitor::TStringVisitorThreadEvent::FireForElement()
{
    // An empty handler is allowed; the text is then dropped.
    if (Handler)
        Handler(Tag, Text);
}

TIntf<ICefResourceRequestHandler> TChromeControl::MakeResourceRequestHandler()
{
    // Each call makes a new handler with a plain pointer to this element, so Disconnect must be
    // called on it before the element goes away.
    return TIntf<ICefResourceRequestHandler>(NewIntf<TChromeResourceRequestHandler>(this).Get());
}
