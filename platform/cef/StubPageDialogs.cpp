// The page's requests that wait for the program's own windows: the file
// chooser of an upload field, the credentials of a server or proxy, and
// JavaScript dialogs and dialog-state resets that arrive while the page's
// script waits. Every answer the program gives goes to the event log.
#include "StubDirectives.h"
#include "StubRequests.h"

#include <charconv>

namespace cefstub {

namespace {

// Builds a JSON array by putting a comma before each item but the first: the items a and b give
// ["a","b"], and an empty list gives [].
std::string JsonList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + JsonQuoted(items[i]);
    return out + "]";
}

// Reads a leading decimal number and otherwise answers 0: a missing argument, text without digits
// at its start and a number too large for int all leave `value` untouched. "12px" gives 12, while
// " 5" and "+5" give 0, because from_chars skips neither spaces nor a plus sign.
int IntArg(const std::vector<std::string>& args, size_t i)
{
    int value = 0;
    if (i < args.size())
        std::from_chars(args[i].data(), args[i].data() + args[i].size(), value);
    return value;
}

// The file chooser (UI thread). Answers whether the program took the request
// (the script then waits for its answer).
bool FileDialog(const BrowserPtr& b, int mode, const std::string& title, const std::string& defaultPath,
                const std::vector<std::string>& accept, bool resume)
{
    // PageUrl is called here for the serial alone. It is kept from the time of the request and
    // handed back to ResumeScript together with the answer.
    uint64_t serial = 0;
    PageUrl(b, &serial);
    const std::string fields = Field(b) + ",\"mode\":" + Num(mode);
    auto handler = HandlerOf<&cef_client_t::get_dialog_handler>(b);
    Record("on_file_dialog", fields + ",\"title\":" + JsonQuoted(title) + ",\"default_path\":" +
                                 JsonQuoted(defaultPath) + ",\"accept\":" + JsonList(accept));
    // Without a handler there is nobody to wait for: false makes FileChooserDirective set `go`, so
    // the script runs on.
    if (!handler || !handler->on_file_dialog) {
        Record("file_dialog_default", fields);
        return false;
    }
    // The answer may come long after this function has returned, so the lambda captures copies and
    // no references to the parameters.
    THeld<cef_file_dialog_callback_t> callback(NewFileDialogCallback(
        [b, fields, serial, resume](bool answered, bool cancelled, std::vector<std::string> files) {
            // The log entry and the script's resumption run as a UI task, whichever thread the
            // program answers from.
            UiThread().Post([b, fields, serial, resume, answered, cancelled, files] {
                if (!answered)
                    Record("file_dialog_unanswered", fields);
                else if (cancelled)
                    Record("file_dialog_cancel", fields);
                else
                    Record("file_dialog_answer", fields + ",\"files\":" + JsonList(files));
                // Reached for all three outcomes, so a cancelled or unanswered request also lets
                // the waiting script go on.
                if (resume)
                    ResumeScript(b, serial);
            });
        }));
    cef_string_t titleText{}, pathText{};
    SetText(title, &titleText);
    SetText(defaultPath, &pathText);
    // Each text is cleared straight after it is appended, which relies on the list keeping its own
    // copy.
    cef_string_list_t list = cef_string_list_alloc();
    for (const std::string& a : accept) {
        cef_string_t text{};
        SetText(a, &text);
        cef_string_list_append(list, &text);
        cef_string_utf16_clear(&text);
    }
    // Give adds a reference for the handler to take over. The one in `callback` stays here, so the
    // object is still alive for Disarm even when the handler has already released its own.
    const int handled =
        handler->on_file_dialog(handler.Get(), NewBrowser(b), static_cast<cef_file_dialog_mode_t>(mode),
                                &titleText, &pathText, list, callback.Give());
    // The strings and the list remain this function's property and are freed whether or not the
    // handler took the request.
    cef_string_list_free(list);
    cef_string_utf16_clear(&titleText);
    cef_string_utf16_clear(&pathText);
    if (handled)
        return true;
    // Declined: the callback is disarmed while the local reference still keeps it alive.
    Disarm(callback.Get());
    // Without a window the library's own chooser cannot show.
    Record("file_dialog_default", fields);
    return false;
}

// The credentials request (IO thread); `resume` lets the waiting script go
// on after the answer (or at once when the program declines).
void AuthRequest(const BrowserPtr& b, const std::string& host, int port, const std::string& realm,
                 const std::string& scheme, bool isProxy, bool resume)
{
    // One PageUrl call gives both the origin shown to the program and the serial needed to resume
    // the script.
    uint64_t serial = 0;
    const std::string origin = PageUrl(b, &serial);
    const std::string fields = Field(b) + ",\"host\":" + JsonQuoted(host);
    auto done = [b, fields, serial, resume](bool answered, bool cancelled, std::string user,
                                            std::string password) {
        // Copies everything, the answer's parameters included, because the task outlives this
        // call. The script is resumed after the answer is logged.
        UiThread().Post([=] {
            if (!answered)
                Record("auth_unanswered", fields);
            else if (cancelled)
                Record("auth_cancel", fields);
            else
                Record("auth_answer",
                       fields + ",\"user\":" + JsonQuoted(user) + ",\"password\":" + JsonQuoted(password));
            if (resume)
                ResumeScript(b, serial);
        });
    };
    // Recorded before the client is asked for its handler, so the log shows the request even when
    // nobody can serve it.
    Record("get_auth_credentials", fields + ",\"origin\":" + JsonQuoted(origin) + ",\"port\":" + Num(port) +
                                       ",\"realm\":" + JsonQuoted(realm) + ",\"scheme\":" +
                                       JsonQuoted(scheme) + ",\"proxy\":" + (isProxy ? "1" : "0"));
    auto handler = HandlerOf<&cef_client_t::get_request_handler>(b);
    THeld<cef_auth_callback_t> callback(NewAuthCallback(done));
    // Stays 0 when the handler or its slot is missing, which sends that case down the same path as
    // a program that declines.
    int handled = 0;
    if (handler && handler->get_auth_credentials) {
        cef_string_t originText{}, hostText{}, realmText{}, schemeText{};
        SetText(origin, &originText);
        SetText(host, &hostText);
        SetText(realm, &realmText);
        SetText(scheme, &schemeText);
        handled = handler->get_auth_credentials(handler.Get(), NewBrowser(b), &originText, isProxy ? 1 : 0,
                                                &hostText, port, &realmText, &schemeText, callback.Give());
        for (cef_string_t* t : {&originText, &hostText, &realmText, &schemeText})
            cef_string_utf16_clear(t);
    }
    // Once the request is accepted, resuming is left to `done`; going on from here would resume
    // the script a second time.
    if (handled)
        return;
    // Declined: the request is cancelled.
    Disarm(callback.Get());
    Record("auth_unhandled", fields);
    // This is the IO thread, so the resumption is posted to the UI thread, as it is in `done`.
    if (resume)
        UiThread().Post([b, serial] { ResumeScript(b, serial); });
}

// A JavaScript dialog outside the script (UI thread).
void JsDialog(const BrowserPtr& b, cef_jsdialog_type_t type, const std::string& message,
              const std::string& prompt)
{
    const std::string origin = PageUrl(b);
    const std::string fields = Field(b) + ",\"type\":" + Num(type) + ",\"message\":" + JsonQuoted(message);
    Record("on_jsdialog", fields + ",\"origin\":" + JsonQuoted(origin));
    auto handler = HandlerOf<&cef_client_t::get_jsdialog_handler>(b);
    // The dialog counts as dismissed when the client offers nothing to show it with.
    if (!handler || !handler->on_jsdialog) {
        Record("jsdialog_dismissed", fields);
        return;
    }
    // No script waits for this dialog, so the answer is only logged, directly on the thread that
    // gives it.
    THeld<cef_jsdialog_callback_t> callback(
        NewDialogCallback([fields](bool answered, bool success, std::string input) {
            if (answered)
                Record("jsdialog_answer",
                       fields + ",\"success\":" + (success ? "1" : "0") + ",\"input\":" + JsonQuoted(input));
            else
                Record("jsdialog_unanswered", fields);
        }));
    cef_string_t originText{}, messageText{}, promptText{};
    SetText(origin, &originText);
    SetText(message, &messageText);
    SetText(prompt, &promptText);
    // Starts at 0, so a handler that declines without touching it is logged as dismissed and not
    // as suppressed.
    int suppress = 0;
    const int handled = handler->on_jsdialog(handler.Get(), NewBrowser(b), &originText, type, &messageText,
                                             &promptText, callback.Give(), &suppress);
    for (cef_string_t* t : {&originText, &messageText, &promptText})
        cef_string_utf16_clear(t);
    // A handled dialog ends here whatever `suppress` holds; the flag counts only after a 0 from
    // the handler.
    if (handled)
        return;
    Disarm(callback.Get());
    Record(suppress ? "jsdialog_suppressed" : "jsdialog_dismissed", fields);
}

// The event is logged even when the client has no handler for it.
void ResetDialogState(const BrowserPtr& b)
{
    Record("on_reset_dialog_state", Field(b));
    if (auto handler = HandlerOf<&cef_client_t::get_jsdialog_handler>(b);
        handler && handler->on_reset_dialog_state)
        handler->on_reset_dialog_state(handler.Get(), NewBrowser(b));
}

} // namespace

// Answers whether the line was this call; `go` tells separately whether the script may run on. The
// arguments are mode, title and default path, then any number of accept entries.
bool FileChooserDirective(const BrowserPtr& b, const std::string& line, bool& go)
{
    std::vector<std::string> args;
    if (!ScriptCall(line, "showFileChooser", args))
        return false;
    // With five arguments the last two become the accept list. With three or fewer both iterators
    // are the end, so the list is empty and begin() + 3 is not formed.
    const std::vector<std::string> accept(args.size() > 3 ? args.begin() + 3 : args.end(), args.end());
    // The script waits only when the program took the request.
    go = !FileDialog(b, IntArg(args, 0), Arg(args, 1), Arg(args, 2), accept, true);
    return true;
}

// The arguments are host, port, realm, scheme and a proxy flag, where any number but 0 means a
// proxy.
bool AuthRequestDirective(const BrowserPtr& b, const std::string& line, bool& go)
{
    std::vector<std::string> args;
    if (!ScriptCall(line, "requestAuth", args))
        return false;
    const std::string host = Arg(args, 0), realm = Arg(args, 2), scheme = Arg(args, 3);
    const int port = IntArg(args, 1);
    const bool proxy = IntArg(args, 4) != 0;
    // The outcome is not known yet, as the request runs on the IO thread. The script therefore
    // stops in any case, and AuthRequest resumes it even when the program declines.
    go = false;
    IoThread().Post(
        [b, host, port, realm, scheme, proxy] { AuthRequest(b, host, port, realm, scheme, proxy, true); });
    return true;
}

// Leaves `go` alone: the reset is finished before this returns, so there is nothing to wait for.
bool ResetDialogStateDirective(const BrowserPtr& b, const std::string& line, bool&)
{
    std::vector<std::string> args;
    if (!ScriptCall(line, "resetDialogState", args))
        return false;
    ResetDialogState(b);
    return true;
}

} // namespace cefstub

using namespace cefstub;

extern "C" {

// Answers 1 when the dialog was queued, which says nothing about its outcome, and 0 for an unknown
// browser or a refused post.
int cefstub_js_dialog(int browserId, int type, const char* message, const char* prompt)
{
    BrowserPtr b = FindBrowser(browserId);
    if (!b)
        return 0;
    // Copied because the caller's pointers need not outlive this call, while the task runs later.
    // Null becomes empty text.
    const std::string m = message ? message : "", p = prompt ? prompt : "";
    return UiThread().Post([b, type, m, p] { JsDialog(b, static_cast<cef_jsdialog_type_t>(type), m, p); })
               ? 1
               : 0;
}

// Runs the same request as the page's own call, but with `resume` false, since no script is
// waiting for it.
int cefstub_request_auth(int browserId, const char* host, int port, const char* realm, const char* scheme,
                         int isProxy)
{
    BrowserPtr b = FindBrowser(browserId);
    if (!b)
        return 0;
    const std::string h = host ? host : "", r = realm ? realm : "", s = scheme ? scheme : "";
    return IoThread().Post(
               [b, h, port, r, s, isProxy] { AuthRequest(b, h, port, r, s, isProxy != 0, false); })
               ? 1
               : 0;
}

int cefstub_reset_dialog_state(int browserId)
{
    BrowserPtr b = FindBrowser(browserId);
    if (!b)
        return 0;
    return UiThread().Post([b] { ResetDialogState(b); }) ? 1 : 0;
}

} // extern "C"
