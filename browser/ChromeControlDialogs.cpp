// The browser element's page dialogs: JavaScript alert, confirm and prompt
// as the launcher's message forms, the dialog-state reset, the credentials
// form of a server or proxy, and the pure steps of the file request.
#include "browser/ChromeControlDialogs.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/NodeModel.h"
#include "base/formats/XmlWriter.h"
#include "base/system/ProcessUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFInterfaces.h"
#include "browser/ChromeControlCommands.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/dialogs/MessageForms.h"

#include <exception>

namespace {

// These mark the log lines of the two kinds of dialog, so that one kind can be followed from
// request to form.
constexpr std::u16string_view kJSDialogPrefix = u"JSDialog:";
constexpr std::u16string_view kAuthPrefix = u"GetAuthCredentials:";

// The form a dialog of the element locks: the end of its form's lock chain.
TForm* DialogParent(TForm* form)
{
    // Both callers must expect null here and then show nothing.
    return TForm::GetLastLockForm(form);
}

} // namespace

// ---------------------------------------------------------------------------
// Pure steps

UnicodeString JSDialogMessageHtml(const UnicodeString& message)
{
    // Both line-end characters become one, so a single split finds every line: "a\nb" turns into
    // "a\rb" and gives the lines "a" and "b".
    const UnicodeString text = StrReplaceAll(message, u"\n", u"\r");
    // The message enters the tree only as node values and is never pasted into markup by hand.
    TOwned<TNOMNode> root = New<TNOMNode>(TNOMName(u"html"));
    bool first = true;
    for (const UnicodeString& line : SplitString(text, u"\r")) {
        // The break goes before every line but the first, so two lines give p, br, p and one line
        // gives a single p.
        if (!first)
            root->AddChildNode(TNOMName(u"br"));
        first = false;
        root->AddChildNode(TNOMName(u"p"))->SetValue(line);
    }
    return Utf8ToStr(NOMToXMLString(root.get(), 0));
}

// Turns a page's accept filters into file masks. "Images|.png;.jpg" gives "*.png" and "*.jpg",
// ".txt" gives "*.txt", and anything else is looked up as a MIME type. Order is kept and repeated
// masks are not merged.
TUnicodeStringDynArray FileDialogPatterns(const TUnicodeStringDynArray& acceptFilters)
{
    TUnicodeStringDynArray patterns;
    for (const UnicodeString& filter : acceptFilters) {
        if (filter.empty())
            continue;
        // The search starts at the second character, so a bar in first place does not count as a
        // separator: "|.png" falls through to the MIME lookup. The empty check above keeps the
        // start position within the string.
        const size_t bar = filter.find(u'|', 1);
        if (bar != UnicodeString::npos) {
            // Only pieces with a leading dot count: "Docs|.doc;txt" gives just "*.doc".
            for (const UnicodeString& piece : SplitString(filter.substr(bar + 1), u";"))
                if (piece.starts_with(u'.'))
                    patterns.push_back(u"*" + piece);
        } else if (filter.starts_with(u'.')) {
            patterns.push_back(u"*" + filter);
        } else {
            TOwned<TCefStringListWrap> extensions = TCefStringListWrap::Create();
            // The library expects the MIME type in lower case. A type it does not know leaves the
            // list empty and adds no mask.
            CefGetExtensionsForMimeType(UnicodeLowerCase(filter), extensions.get());
            TUnicodeStringList list;
            extensions->CopyTo(&list);
            // These extensions come without a dot, unlike those in the other two branches: "html"
            // becomes "*.html".
            for (int32_t i = 0; i < list.Count(); ++i)
                if (!list[i].empty())
                    patterns.push_back(u"*." + list[i]);
        }
    }
    return patterns;
}

TUnicodeStringDynArray FileDialogFilterList(const TUnicodeStringDynArray& patterns,
                                            const UnicodeString& userFilesText,
                                            const UnicodeString& allFilesText)
{
    TUnicodeStringDynArray filters;
    // The masks appear twice, in the visible label and after the bar: with the text "Custom",
    // "*.png" and "*.jpg" give "Custom (*.png,*.jpg)|*.png,*.jpg". Without patterns this entry is
    // left out and only the one for all files remains.
    if (!patterns.empty()) {
        const UnicodeString masks = JoinStrings(patterns, u",");
        filters.push_back(userFilesText + u" (" + masks + u")|" + masks);
    }
    filters.push_back(allFilesText + u" (*.*)|*");
    return filters;
}

UnicodeString AuthDialogCaption(const UnicodeString& host, const UnicodeString& realm)
{
    // Host "proxy" with realm "Staff" reads "proxy,Staff"; an empty realm leaves no trailing
    // comma.
    return realm.empty() ? host : host + u"," + realm;
}

// ---------------------------------------------------------------------------
// JavaScript dialogs

bool PostJSDialog(TChromeControl* element, const UnicodeString& originUrl, cef_jsdialog_type_t dialogType,
                  const UnicodeString& message, const UnicodeString& defaultPromptText,
                  const TIntf<ICefJsdialogCallback>& callback, bool& suppressMessage)
{
    TApplication* application = Application;
    {
        // An early refusal on the calling thread. ShowJSDialog must test again, because DialogForm
        // is set only there and a second request can be queued before the first form appears.
        TCriticalSectionGuard guard(element->Lock.get());
        if (element->DialogForm) {
            LogDebug(GlobalLogger.load(), u"Form already exists, text: " + message, kJSDialogPrefix);
            // Together with the false result this makes the library drop the dialog; false alone
            // would make it show its own.
            suppressMessage = true;
            return false;
        }
    }
    // Here suppressMessage is left alone, so the library falls back to its own dialog.
    if (!application || !application->ThreadEventManager())
        return false;
    application->ThreadEventManager()->Post(New<TChromeControl::TJSDialogThreadEvent>(
        element, originUrl, dialogType, message, defaultPromptText, callback));
    // True tells the library that the application shows the dialog and answers through the
    // callback later.
    return true;
}

TChromeControl::TJSDialogThreadEvent::TJSDialogThreadEvent(TChromeControl* element,
                                                           const UnicodeString& originUrl,
                                                           cef_jsdialog_type_t dialogType,
                                                           const UnicodeString& message,
                                                           const UnicodeString& defaultPromptText,
                                                           const TIntf<ICefJsdialogCallback>& callback)
    : TVisualElementThreadEvent(nullptr, 0, element, 0), OriginUrl(originUrl), DialogType(dialogType),
      Message(message), DefaultPromptText(defaultPromptText), Callback(callback)
{
    // The base class is first given a null form and zero serials because its initializer runs
    // before the lock can be taken. The real values are then read together under Lock.
    TCriticalSectionGuard guard(element->Lock.get());
    Form = element->OwnerForm;
    FormSerial = Form ? Form->Serial : 0;
    ElementSerial = element->Serial;
}

void TChromeControl::TJSDialogThreadEvent::FireForElement()
{
    static_cast<TChromeControl*>(Element)->ShowJSDialog(OriginUrl, DialogType, Message, DefaultPromptText,
                                                        Callback);
}

// Builds and shows the form for one dialog. The answer comes later, through JSDialogClosed when
// the form closes or JSDialogDismissed when it is released without closing.
void TChromeControl::ShowJSDialog(const UnicodeString& originUrl, cef_jsdialog_type_t dialogType,
                                  const UnicodeString& message, const UnicodeString& defaultPromptText,
                                  const TIntf<ICefJsdialogCallback>& callback)
{
    CheckMainThread();
    TCriticalSectionGuard guard(Lock.get());
    LogMessage(GlobalLogger.load(),
               u"OriginUrl=" + AddressLogText(originUrl) + u" Type=" + IntToStr(dialogType) + u" Text=" +
                   message,
               kJSDialogPrefix);
    // Reached when two requests were queued before either form existed; the form already open is
    // kept.
    if (DialogForm) {
        LogError(GlobalLogger.load(), u"Form already exists, text: " + message, kJSDialogPrefix);
        return;
    }
    const UnicodeString text = JSDialogMessageHtml(message);
    const UnicodeString caption = Application ? Application->GetLocalizedText(0) : UnicodeString();
    TForm* parent = DialogParent(OwnerForm);
    if (!parent)
        return;
    // The forms below give up their TOwned holder with release(), so from then on only a call to
    // Release ends them.
    TMessageForm* form = nullptr;
    switch (dialogType) {
    case JSDIALOGTYPE_ALERT:
        form = New<TOkForm>(caption, text, UnicodeString(), parent, true).release();
        break;
    case JSDIALOGTYPE_CONFIRM:
        form = New<TYesNoForm>(caption, text, GetI18NString(iOk), GetI18NString(iCancel), 0, 0, parent, true)
                   .release();
        break;
    case JSDIALOGTYPE_PROMPT:
        form = New<TYesNoEditForm>(caption, text, GetI18NString(iOk), GetI18NString(iCancel),
                                   defaultPromptText, parent, true)
                   .release();
        break;
    default:
        return;
    }
    // The form is recorded before it is shown because both end handlers compare against DialogForm
    // and ignore a form they do not find there.
    DialogForm = form;
    DialogCallback = callback;
    DialogType = dialogType;
    form->OnReleased = {this, &TChromeControl::JSDialogDismissed};
    try {
        form->ShowLocked(
            [this](TForm* closing, int32_t& modalResult) { JSDialogClosed(closing, modalResult); });
    } catch (...) {
        LogCurrentException(this);
        // OnReleased is cleared before Release, which could otherwise enter JSDialogDismissed.
        // Emptying the fields matters too: a leftover DialogForm would make every later dialog be
        // refused as already open.
        form->OnReleased = {};
        DialogForm = nullptr;
        DialogCallback = nullptr;
        form->Release();
    }
}

void TChromeControl::JSDialogClosed(TForm* form, int32_t& modalResult)
{
    auto* box = static_cast<TMessageForm*>(form);
    // The close handler takes over from here, so the later release of the form must not run
    // JSDialogDismissed as well.
    box->OnReleased = {};
    TIntf<ICefJsdialogCallback> callback;
    UnicodeString input;
    {
        TCriticalSectionGuard guard(Lock.get());
        // A form that was reset or replaced in the meantime must not take the callback of the
        // current one.
        if (DialogForm != form)
            return;
        // The text is read only for a prompt closed with OK. Typing "abc" and pressing OK answers
        // true with "abc"; cancelling answers false with an empty text.
        if (DialogType == JSDIALOGTYPE_PROMPT && modalResult == mrOk)
            if (auto* edit = dynamic_cast<TYesNoEditForm*>(form))
                input = edit->GetEditText();
        callback = std::move(DialogCallback);
        DialogCallback = nullptr;
        DialogForm = nullptr;
    }
    // Called after Lock is released, since the answer goes into the browser library and may lead
    // back to this element.
    if (callback)
        callback->Cont(modalResult == mrOk, input);
}

void TChromeControl::JSDialogDismissed(TObject* sender)
{
    auto* box = static_cast<TMessageForm*>(sender);
    box->OnReleased = {};
    // Declared outside the block so that the last reference to the callback is dropped after Lock
    // is released.
    TIntf<ICefJsdialogCallback> callback;
    {
        TCriticalSectionGuard guard(Lock.get());
        // Only the form on record may clear the fields; a late notice from an older one changes
        // nothing.
        if (DialogForm != box)
            return;
        DialogForm = nullptr;
        callback = std::move(DialogCallback);
        DialogCallback = nullptr;
    }
    // Released here without an answer.
}

// ---------------------------------------------------------------------------
// Dialog reset

TChromeControl::TResetDialogStateThreadEvent::TResetDialogStateThreadEvent(TChromeControl* control,
                                                                           const TIntf<ICefBrowser>& browser)
    : TMainThreadSyncThreadEvent(control), Browser(browser)
{
}

void TChromeControl::TResetDialogStateThreadEvent::ExecuteInMainThread()
{
    Control()->ResetDialogState(Browser);
}

// Makes the calling thread wait until the main thread has closed the open dialog.
void TChromeControl::DoResetDialogState(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser)
{
    // Off the main thread an idle element is left at once, which spares a wait for the main
    // thread. The guard ends with this block, and it must: ResetDialogState takes Lock on the main
    // thread and would never get it while the waiting thread held it.
    if (CurrentThreadId() != MainThreadId()) {
        TCriticalSectionGuard guard(Lock.get());
        if (!DialogForm && !DialogCallback)
            return;
    }
    RunMainThreadSyncEvent(New<TResetDialogStateThreadEvent>(this, browser));
}

void TChromeControl::ResetDialogState(const TIntf<ICefBrowser>&)
{
    CheckMainThread();
    TForm* form = nullptr;
    TIntf<ICefJsdialogCallback> callback;
    {
        TCriticalSectionGuard guard(Lock.get());
        // The fields are emptied under Lock and the form is released after it, so a handler that
        // still runs finds no matching form and returns.
        form = DialogForm;
        DialogForm = nullptr;
        callback = std::move(DialogCallback);
        DialogCallback = nullptr;
    }
    if (form) {
        // Closed without its close handler: the callback is not answered.
        static_cast<TMessageForm*>(form)->OnReleased = {};
        form->OnClose = nullptr;
        form->Release();
    }
}

// ---------------------------------------------------------------------------
// Credentials

bool TChromeControl::DoGetAuthCredentials(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                          const UnicodeString& originUrl, bool isProxy,
                                          const UnicodeString& host, int port, const UnicodeString& realm,
                                          const UnicodeString& scheme,
                                          const TIntf<ICefAuthCallback>& callback)
{
    {
        // One credentials form at a time; ShowAuthDialog repeats the test for requests queued
        // before the first form appears.
        TCriticalSectionGuard guard(Lock.get());
        if (AuthForm) {
            LogDebug(GlobalLogger.load(), u"Form already exists", kAuthPrefix);
            // False cancels the request that needs the credentials; unlike page dialogs, there is
            // no form of the library to fall back on.
            return false;
        }
    }
    TApplication* application = Application;
    if (!application || !application->ThreadEventManager())
        return false;
    application->ThreadEventManager()->Post(
        New<TGetAuthCredentialsThreadEvent>(this, originUrl, isProxy, host, port, realm, scheme, callback));
    // True keeps the network request waiting until the callback is continued or cancelled.
    return true;
}

TChromeControl::TGetAuthCredentialsThreadEvent::TGetAuthCredentialsThreadEvent(
    TChromeControl* element, const UnicodeString& originUrl, bool isProxy, const UnicodeString& host,
    int port, const UnicodeString& realm, const UnicodeString& scheme,
    const TIntf<ICefAuthCallback>& callback)
    : TVisualElementThreadEvent(nullptr, 0, element, 0), OriginUrl(originUrl), IsProxy(isProxy), Host(host),
      Port(port), Realm(realm), Scheme(scheme), Callback(callback)
{
    // The identity is filled in under Lock for the same reason as in TJSDialogThreadEvent.
    TCriticalSectionGuard guard(element->Lock.get());
    Form = element->OwnerForm;
    FormSerial = Form ? Form->Serial : 0;
    ElementSerial = element->Serial;
}

void TChromeControl::TGetAuthCredentialsThreadEvent::FireForElement()
{
    static_cast<TChromeControl*>(Element)->ShowAuthDialog(OriginUrl, IsProxy, Host, Port, Realm, Scheme,
                                                          Callback);
}

void TChromeControl::ShowAuthDialog(const UnicodeString& originUrl, bool isProxy, const UnicodeString& host,
                                    int port, const UnicodeString& realm, const UnicodeString& scheme,
                                    const TIntf<ICefAuthCallback>& callback)
{
    CheckMainThread();
    TCriticalSectionGuard guard(Lock.get());
    LogMessage(GlobalLogger.load(),
               u"OriginUrl=" + AddressLogText(originUrl) + u" IsProxy=" + (isProxy ? u"True" : u"False") +
                   u" Host=" + host + u" Port=" + IntToStr(port) + u" Realm=" + realm + u" Scheme=" + scheme,
               kAuthPrefix);
    // The network request is already waiting for its callback, so the early returns here must
    // cancel it, or the page would go on loading.
    if (AuthForm) {
        LogError(GlobalLogger.load(), u"Form already exists", kAuthPrefix);
        if (callback)
            callback->Cancel();
        return;
    }
    TForm* parent = DialogParent(OwnerForm);
    if (!parent) {
        if (callback)
            callback->Cancel();
        return;
    }
    auto* form = New<TYesNo2EditForm>(AuthDialogCaption(host, realm), GetI18NString(iUsername),
                                      GetI18NString(iPassword), GetI18NString(iOk), GetI18NString(iCancel),
                                      UnicodeString(), UnicodeString(), parent, true)
                     .release();
    // The second field takes the password, so its characters are shown as asterisks. Both fields
    // start empty.
    form->SetEdit2PasswordChar(u'*');
    // Recorded before showing, as AuthDialogClosed and AuthDialogDismissed act only on the form
    // held in AuthForm.
    AuthForm = form;
    AuthCallback = callback;
    form->OnReleased = {this, &TChromeControl::AuthDialogDismissed};
    try {
        form->ShowLocked(
            [this](TForm* closing, int32_t& modalResult) { AuthDialogClosed(closing, modalResult); });
    } catch (...) {
        LogCurrentException(this);
        // Detached first so that Release does not reach AuthDialogDismissed. The parameter still
        // holds the callback after AuthCallback is emptied, which lets the request be cancelled at
        // the end.
        form->OnReleased = {};
        AuthForm = nullptr;
        AuthCallback = nullptr;
        form->Release();
        if (callback)
            callback->Cancel();
    }
}

void TChromeControl::AuthDialogClosed(TForm* form, int32_t& modalResult)
{
    auto* box = static_cast<TYesNo2EditForm*>(form);
    box->OnReleased = {};
    TIntf<ICefAuthCallback> callback;
    {
        TCriticalSectionGuard guard(Lock.get());
        // A form no longer on record has already lost its callback to another path, so there is
        // nothing to answer.
        if (AuthForm != form)
            return;
        callback = std::move(AuthCallback);
        AuthCallback = nullptr;
        AuthForm = nullptr;
    }
    if (!callback)
        return;
    // Only OK sends the user name and password, in that order. Every other result, such as closing
    // the window, cancels the request.
    if (modalResult == mrOk)
        callback->Cont(box->GetEditText(), box->GetEdit2Text());
    else
        callback->Cancel();
}

void TChromeControl::AuthDialogDismissed(TObject* sender)
{
    // The common base class is enough here, since only OnReleased and the address are used.
    auto* box = static_cast<TMessageForm*>(sender);
    box->OnReleased = {};
    TIntf<ICefAuthCallback> callback;
    {
        TCriticalSectionGuard guard(Lock.get());
        if (AuthForm != box)
            return;
        AuthForm = nullptr;
        callback = std::move(AuthCallback);
        AuthCallback = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Binding and the end of the element

void TChromeControl::BindDialogEvents()
{
    // Each entry stores a plain pointer to this element, so the client must not raise these events
    // once the element is gone.
    TBaseChromiumClient::TEvents& e = ChromiumClient->Events;
    e.OnJsdialog = {this, &TChromeControl::DoJSDialog};
    e.OnResetDialogState = {this, &TChromeControl::DoResetDialogState};
    e.GetAuthCredentials = {this, &TChromeControl::DoGetAuthCredentials};
    e.OnFileDialog = {this, &TChromeControl::DoFileDialog};
}

void TChromeControl::CloseDialogForms()
{
    *DialogHandlersAlive = false;
    // Either slot may stay null, as a page dialog and a credentials form can be open independently
    // of each other.
    TForm* forms[2] = {};
    TIntf<ICefJsdialogCallback> dialogCallback;
    TIntf<ICefAuthCallback> authCallback;
    {
        TCriticalSectionGuard guard(Lock.get());
        // Taking the forms out under Lock makes a second call find nothing to close, and a handler
        // already on its way finds no match.
        forms[0] = std::exchange(DialogForm, nullptr);
        forms[1] = std::exchange(AuthForm, nullptr);
        dialogCallback = std::move(DialogCallback);
        DialogCallback = nullptr;
        authCallback = std::move(AuthCallback);
        AuthCallback = nullptr;
    }
    // The forms must not call into the element once it is gone; their
    // callbacks go unanswered (the browser closes with the element).
    for (TForm* form : forms) {
        if (!form)
            continue;
        // Both handlers refer to this element, so they are removed before Release, which may
        // itself set one off.
        static_cast<TMessageForm*>(form)->OnReleased = {};
        form->OnClose = nullptr;
        form->Release();
    }
}
