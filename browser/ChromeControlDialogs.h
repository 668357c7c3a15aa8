// The thread events of the browser element's page dialogs: a JavaScript
// dialog and a credentials request are posted to the application's thread
// events and run only while the element is still in its form; a file
// request and a dialog-state reset are synchronous main-thread events that
// the browser thread waits for.
#pragma once

#include "browser/ChromeControl.h"
#include "ui/framework/forms/FormThreadEvents.h"

class TChromeControl::TJSDialogThreadEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TJSDialogThreadEvent, TVisualElementThreadEvent)

    // Any thread; the form and the serials are read under the element's lock.
    TJSDialogThreadEvent(TChromeControl* element, const UnicodeString& originUrl,
                         cef_jsdialog_type_t dialogType, const UnicodeString& message,
                         const UnicodeString& defaultPromptText, const TIntf<ICefJsdialogCallback>& callback);
    void FireForElement() override;

    UnicodeString OriginUrl;
    cef_jsdialog_type_t DialogType;
    UnicodeString Message;
    UnicodeString DefaultPromptText;
    TIntf<ICefJsdialogCallback> Callback;
};

class TChromeControl::TGetAuthCredentialsThreadEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TGetAuthCredentialsThreadEvent, TVisualElementThreadEvent)

    TGetAuthCredentialsThreadEvent(TChromeControl* element, const UnicodeString& originUrl, bool isProxy,
                                   const UnicodeString& host, int port, const UnicodeString& realm,
                                   const UnicodeString& scheme, const TIntf<ICefAuthCallback>& callback);
    void FireForElement() override;

    UnicodeString OriginUrl;
    bool IsProxy;
    UnicodeString Host;
    int Port;
    UnicodeString Realm;
    UnicodeString Scheme;
    TIntf<ICefAuthCallback> Callback;
};

class TChromeControl::TFileDialogThreadEvent : public TChromeControl::TMainThreadSyncThreadEvent
{
    QS_CLASS(TFileDialogThreadEvent, TMainThreadSyncThreadEvent)

    TFileDialogThreadEvent(TChromeControl* control, const TIntf<ICefBrowser>& browser,
                           cef_file_dialog_mode_t mode, const UnicodeString& title,
                           const UnicodeString& defaultPath, TUnicodeStringDynArray acceptFilters,
                           const TIntf<ICefFileDialogCallback>& callback);
    void ExecuteInMainThread() override;

    TIntf<ICefBrowser> Browser;
    cef_file_dialog_mode_t Mode;
    UnicodeString Title;
    UnicodeString DefaultPath;
    TUnicodeStringDynArray AcceptFilters;
    TIntf<ICefFileDialogCallback> Callback;
};

class TChromeControl::TResetDialogStateThreadEvent : public TChromeControl::TMainThreadSyncThreadEvent
{
    QS_CLASS(TResetDialogStateThreadEvent, TMainThreadSyncThreadEvent)

    TResetDialogStateThreadEvent(TChromeControl* control, const TIntf<ICefBrowser>& browser);
    void ExecuteInMainThread() override;

    TIntf<ICefBrowser> Browser;
};

// Steps 2 and 3 of the element's JavaScript dialog event (browser thread):
// with a dialog form open the dialog is suppressed (not handled); otherwise
// it is posted for ShowJSDialog and answered handled.
bool PostJSDialog(TChromeControl* element, const UnicodeString& originUrl, cef_jsdialog_type_t dialogType,
                  const UnicodeString& message, const UnicodeString& defaultPromptText,
                  const TIntf<ICefJsdialogCallback>& callback, bool& suppressMessage);
