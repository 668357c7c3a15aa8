// Page scripts: a line-based language of the calls the program's pages and
// its own script snippets make. Each line is one step of the browser's page
// work on the UI thread; a dialog waits for the program's answer.
//   alert("text")  confirm("text")  prompt("text", "default")
//   console.log("text")  console.warn(...)  console.error(...)
//   document.title = "text"
//   window.open("url")
//   location.href = "url"
//   document.exitFullscreen()  document.documentElement.requestFullscreen()
//   function qw_name(...)      (defines a page function)
//   qw_name(arguments)         (a call, recorded with whether it is defined)
//   cefstub.setCursor(...), cefstub.showSelectList(...), cefstub.hideSelectList()
//                              (page widgets, StubWidgets.h)
// "try { ... } catch (e) {}" around a line and a final ";" are ignored.
#include "StubBrowser.h"
#include "StubDirectives.h"
#include "StubPopupAnswers.h"
#include "StubRequests.h"
#include "StubWidgets.h"

namespace cefstub {

namespace {

// Guards the set below, which all browsers share. Functions defined by a page itself are kept in
// the browser under its own mutex.
std::mutex FunctionsMutex;
// Returns the set itself, not a copy, so callers have to hold FunctionsMutex for as long as they
// use it.
std::set<std::string>& DefinedFunctions()
{
    static std::set<std::string> functions;
    return functions;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of a long line
    // is not scanned.
    return s.rfind(prefix, 0) == 0;
}

// The string literals among a call's arguments ("..." or '...').
std::vector<std::string> StringArgs(const std::string& args)
{
    // Anything outside quotes is skipped, so positions count literals and not arguments: (5, "a",
    // 'b') gives "a" at 0 and "b" at 1. ScriptCall is the variant that keeps bare arguments.
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        const char quote = args[i];
        if (quote != '"' && quote != '\'')
            continue;
        std::string value;
        // Ends on the closing quote, which the outer loop then steps over. A literal without a
        // closing quote runs to the end of the text and is still added.
        for (++i; i < args.size() && args[i] != quote; ++i) {
            if (args[i] == '\\' && i + 1 < args.size()) {
                const char e = args[++i];
                // Only n, r and t have a special meaning; after a backslash any other character
                // stands for itself, which covers quotes and the backslash.
                value += e == 'n' ? '\n' : (e == 'r' ? '\r' : (e == 't' ? '\t' : e));
            } else {
                value += args[i];
            }
        }
        out.push_back(value);
    }
    return out;
}

// "name(args)": the text between the first "(" and the last ")".
bool CallArgs(const std::string& line, const char* name, std::string& args)
{
    if (!StartsWith(line, name))
        return false;
    const size_t open = std::string(name).size();
    // The bracket must follow the name directly, so "alert (1)" is no match. Since the last
    // character is ")", it lies behind the open bracket and the length below cannot go under zero.
    if (open >= line.size() || line[open] != '(' || line.back() != ')')
        return false;
    // For alert("a") the line has 10 characters and open is 5, so 10 - 5 - 2 = 3 characters from
    // index 6 are taken: the literal with its quotes.
    args = line.substr(open + 1, line.size() - open - 2);
    return true;
}

// Waiting is changed here without b->Mutex, so this has to run where the steps run; Dialog posts
// to the UI thread for that.
void Resume(const BrowserPtr& b)
{
    b->Waiting = false;
    RunSteps(b);
}

// The origin given with a dialog is the address of the frame that raised it.
bool Dialog(const BrowserPtr& b, cef_jsdialog_type_t type, const std::string& message,
            const std::string& prompt, const std::string& frameUrl)
{
    // Returns true when the script may go straight on and false when it has to wait for the
    // answer. The load serial is noted now so that the answer can later be matched to the page
    // that raised the dialog.
    std::string origin;
    uint64_t serial = 0;
    {
        std::lock_guard lock(b->Mutex);
        origin = frameUrl.empty() ? b->Url : frameUrl;
        serial = b->LoadSerial;
    }
    const std::string fields = Field(b) + ",\"type\":" + Num(type) + ",\"message\":" + JsonQuoted(message);
    auto handler = HandlerOf<&cef_client_t::get_jsdialog_handler>(b);
    // Without a handler nobody could answer, so the dialog counts as dismissed and the script goes
    // on.
    if (!handler || !handler->on_jsdialog) {
        Record("jsdialog_dismissed", fields);
        return true;
    }
    // The function holds the browser, which therefore lives at least until the callback is
    // answered, disarmed or released.
    THeld<cef_jsdialog_callback_t> callback(
        NewDialogCallback([b, fields, serial](bool answered, bool success, std::string input) {
            // Posted because the program may answer on another thread, or from inside on_jsdialog
            // before RunSteps has set Waiting for this step. Resuming at that moment would be
            // undone when Waiting is set afterwards, and the script would stay stopped.
            UiThread().Post([b, fields, serial, answered, success, input] {
                if (answered)
                    Record("jsdialog_answer", fields + ",\"success\":" + (success ? "1" : "0") +
                                                  ",\"input\":" + JsonQuoted(input));
                else
                    Record("jsdialog_unanswered", fields);
                // A page loaded meanwhile has work of its own that must not be woken.
                bool samePage;
                {
                    // The lock covers only the comparison, because Resume leads to RunSteps, which
                    // locks the same mutex.
                    std::lock_guard lock(b->Mutex);
                    samePage = b->LoadSerial == serial;
                }
                if (samePage)
                    Resume(b);
            });
        }));
    cef_string_t originText{}, messageText{}, promptText{};
    SetText(origin, &originText);
    SetText(message, &messageText);
    SetText(prompt, &promptText);
    int suppress = 0;
    Record("on_jsdialog", fields + ",\"origin\":" + JsonQuoted(origin));
    // The program gets a reference of its own while callback keeps one, so the object still exists
    // for Disarm below even if the program has already released it.
    const int handled = handler->on_jsdialog(handler.Get(), NewBrowser(b), &originText, type, &messageText,
                                             &promptText, callback.Give(), &suppress);
    for (cef_string_t* t : {&originText, &messageText, &promptText})
        cef_string_utf16_clear(t);
    if (handled)
        return false; // the answer resumes the script
    // Has to come before callback is destroyed. Otherwise dropping the last reference would send
    // the default answer, recording the dialog a second time and resuming a script that has
    // already gone on.
    Disarm(callback.Get());
    // Without a window the default dialog cannot show: dropped or dismissed at once.
    Record(suppress ? "jsdialog_suppressed" : "jsdialog_dismissed", fields);
    return true;
}

void ConsoleMessage(const BrowserPtr& b, cef_log_severity_t level, const std::string& message,
                    const std::string& source, int line)
{
    // Stays 0 when there is no display handler. The record is written after the call so that it
    // can include the handler's answer.
    int handled = 0;
    if (auto display = HandlerOf<&cef_client_t::get_display_handler>(b);
        display && display->on_console_message) {
        cef_string_t text{}, src{};
        SetText(message, &text);
        SetText(source, &src);
        handled = display->on_console_message(display.Get(), NewBrowser(b), level, &text, &src, line);
        cef_string_utf16_clear(&text);
        cef_string_utf16_clear(&src);
    }
    Record("on_console_message", Field(b) + ",\"level\":" + Num(level) + ",\"message\":" +
                                     JsonQuoted(message) + ",\"source\":" + JsonQuoted(source) +
                                     ",\"line\":" + Num(line) + ",\"handled\":" + Num(handled));
}

void SetTitle(const BrowserPtr& b, const std::string& title)
{
    {
        // The lock ends before the handler is called, so the handler may call functions that take
        // b->Mutex, such as PageUrl. Setting the same title again is still reported.
        std::lock_guard lock(b->Mutex);
        b->Title = title;
    }
    Record("on_title_change", Field(b) + ",\"title\":" + JsonQuoted(title));
    if (auto display = HandlerOf<&cef_client_t::get_display_handler>(b);
        display && display->on_title_change) {
        cef_string_t text{};
        SetText(title, &text);
        display->on_title_change(display.Get(), NewBrowser(b), &text);
        cef_string_utf16_clear(&text);
    }
}

void SetFullscreen(const BrowserPtr& b, bool fullscreen)
{
    {
        std::lock_guard lock(b->Mutex);
        // Only a real change is reported; leaving fullscreen when not in it produces neither a
        // record nor a call.
        if (b->Fullscreen == fullscreen)
            return;
        b->Fullscreen = fullscreen;
    }
    Record("on_fullscreen_mode_change", Field(b) + ",\"fullscreen\":" + (fullscreen ? "1" : "0"));
    if (auto display = HandlerOf<&cef_client_t::get_display_handler>(b);
        display && display->on_fullscreen_mode_change)
        display->on_fullscreen_mode_change(display.Get(), NewBrowser(b), fullscreen ? 1 : 0);
}

void OpenPopup(const BrowserPtr& b, const std::string& url)
{
    // client starts out as the opener's client with a reference of its own, and on_before_popup
    // may put another one in its place. The opener's reference is kept separately for the
    // comparison below.
    THeld<cef_client_t> opener = b->ClientRef();
    cef_client_t* client = opener.Give();
    PopupAnswers answers;
    int blocked = 0;
    if (auto life = HandlerOf<&cef_client_t::get_life_span_handler>(b); life && life->on_before_popup) {
        cef_string_t target{}, name{};
        SetText(url, &target);
        blocked = life->on_before_popup(life.Get(), NewBrowser(b), NewFrame(b), &target, &name,
                                        WOD_NEW_FOREGROUND_TAB, 0, &answers.Features, &answers.Info, &client,
                                        &answers.Settings, &answers.Extra, &answers.NoScript);
        cef_string_utf16_clear(&target);
        cef_string_utf16_clear(&name);
    }
    // Take over whatever client and extra data stand after the call, so that both are released on
    // the blocked path too.
    THeld<cef_client_t> popupClient(client);
    THeld<cef_dictionary_value_t> popupExtra(answers.Extra);
    // Compared while opener still holds its client, so that address cannot belong to a newer
    // object, and before popupClient is moved away.
    const bool sameClient = popupClient.Get() == opener.Get();
    opener.Reset();
    // A program can refuse the popup by its return value or by setting the client to null. With no
    // life span handler the popup opens with the opener's client.
    if (blocked || !popupClient) {
        Record("popup_blocked", Field(b) + ",\"url\":" + JsonQuoted(url));
    } else {
        Record("popup", Field(b) + ",\"url\":" + JsonQuoted(url) +
                            ",\"windowless\":" + Num(answers.Info.windowless_rendering_enabled) +
                            ",\"same_client\":" + (sameClient ? "1" : "0"));
        cef_browser_t* popup =
            CreateBrowser(&answers.Info, std::move(popupClient), url, std::move(popupExtra), {}, true);
        // The reference returned by CreateBrowser is not used any further here, so it is dropped
        // at once.
        popup->base.release(&popup->base);
    }
    answers.ClearStrings(cef_string_utf16_clear);
}

bool IsDefined(const BrowserPtr& b, const std::string& name)
{
    {
        // The two sets have separate locks, taken one after the other and not nested, which leaves
        // no lock order to keep.
        std::lock_guard lock(b->Mutex);
        if (b->PageFunctions.count(name))
            return true;
    }
    std::lock_guard lock(FunctionsMutex);
    return DefinedFunctions().count(name) != 0;
}

// The directives of the other request files, tried in order.
const ScriptDirective kDirectives[] = {
    FileChooserDirective,
    AuthRequestDirective,
    ResetDialogStateDirective,
};

// One line; answers false when it waits for the program.
bool RunLine(const BrowserPtr& b, std::string line, const std::string& source, int lineNo,
             const std::string& frameUrl)
{
    // The wrappers are removed first because CallArgs expects the name at the start and ")" at the
    // end. Then the first matching form takes the line, so the order of the tests below counts.
    line = Trim(line);
    if (StartsWith(line, "try {") && line.size() >= 5) {
        line = line.substr(5);
        // Searches from the end, so the same words earlier in the line do not cut it short. "try {
        // qw_a(1); } catch (e) {}" becomes "qw_a(1);" here and "qw_a(1)" after the next loop.
        const size_t c = line.rfind("} catch");
        if (c != std::string::npos)
            line = line.substr(0, c);
        line = Trim(line);
    }
    while (!line.empty() && line.back() == ';')
        line = Trim(line.substr(0, line.size() - 1));
    if (line.empty() || StartsWith(line, "//"))
        return true;
    std::string args;
    if (CallArgs(line, "alert", args) || CallArgs(line, "window.alert", args))
        return Dialog(b, JSDIALOGTYPE_ALERT, Arg(StringArgs(args), 0), {}, frameUrl);
    if (CallArgs(line, "confirm", args) || CallArgs(line, "window.confirm", args))
        return Dialog(b, JSDIALOGTYPE_CONFIRM, Arg(StringArgs(args), 0), {}, frameUrl);
    if (CallArgs(line, "prompt", args) || CallArgs(line, "window.prompt", args)) {
        const auto a = StringArgs(args);
        return Dialog(b, JSDIALOGTYPE_PROMPT, Arg(a, 0), Arg(a, 1), frameUrl);
    }
    if (CallArgs(line, "console.log", args) || CallArgs(line, "console.info", args)) {
        // Only the first string literal is reported; console.log(x, "b") gives "b".
        ConsoleMessage(b, LOGSEVERITY_INFO, Arg(StringArgs(args), 0), source, lineNo);
        return true;
    }
    if (CallArgs(line, "console.warn", args)) {
        ConsoleMessage(b, LOGSEVERITY_WARNING, Arg(StringArgs(args), 0), source, lineNo);
        return true;
    }
    if (CallArgs(line, "console.error", args)) {
        ConsoleMessage(b, LOGSEVERITY_ERROR, Arg(StringArgs(args), 0), source, lineNo);
        return true;
    }
    if (StartsWith(line, "document.title")) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            SetTitle(b, Arg(StringArgs(line.substr(eq + 1)), 0));
        return true;
    }
    if (CallArgs(line, "window.open", args)) {
        OpenPopup(b, Arg(StringArgs(args), 0));
        return true;
    }
    if (StartsWith(line, "location.href") || StartsWith(line, "window.location")) {
        const size_t eq = line.find('=');
        const std::string url =
            eq == std::string::npos ? std::string() : Arg(StringArgs(line.substr(eq + 1)), 0);
        // Posted so that the navigation begins as a task of its own and not in the middle of a
        // step. A line without "=" or with an empty address is consumed without effect.
        if (!url.empty())
            UiThread().Post([b, url] { Navigate(b, url, TT_LINK); });
        return true;
    }
    if (line == "document.exitFullscreen()") {
        SetFullscreen(b, false);
        return true;
    }
    if (line == "document.documentElement.requestFullscreen()") {
        SetFullscreen(b, true);
        return true;
    }
    if (StartsWith(line, "function qw_")) {
        // "function " has 9 characters, so in "function qw_a(x) {" the bracket is at 13 and the
        // name is the 4 characters from 9. Only the name is kept; nothing of the body on this line
        // is run.
        const size_t open = line.find('(');
        const std::string name =
            Trim(line.substr(9, open == std::string::npos ? std::string::npos : open - 9));
        std::lock_guard lock(b->Mutex);
        b->PageFunctions.insert(name);
        return true;
    }
    if (StartsWith(line, "qw_") && line.find('(') != std::string::npos && line.back() == ')') {
        const size_t open = line.find('(');
        const std::string name = line.substr(0, open);
        const bool defined = IsDefined(b, name);
        // Arguments are recorded as raw text, quotes included: qw_set(1,"a") gives the name qw_set
        // and the arguments 1,"a".
        Record("page_function", Field(b) + ",\"name\":" + JsonQuoted(name) + ",\"arguments\":" +
                                    JsonQuoted(line.substr(open + 1, line.size() - open - 2)) +
                                    ",\"defined\":" + (defined ? "1" : "0"));
        // An undefined function is reported on the console, but the lines after it still run.
        if (!defined)
            ConsoleMessage(b, LOGSEVERITY_ERROR, "Uncaught ReferenceError: " + name + " is not defined",
                           source, lineNo);
        return true;
    }
    for (ScriptDirective directive : kDirectives) {
        // A directive returns whether the line was its own and uses go to say whether the script
        // may continue; go set to false makes RunSteps wait, as a dialog does.
        bool go = true;
        if (directive(b, line, go))
            return go;
    }
    if (RunWidgetLine(b, line))
        return true;
    Record("script_ignored", Field(b) + ",\"line\":" + JsonQuoted(line));
    return true;
}

} // namespace

void QueueScript(const BrowserPtr& b, const std::string& code, const std::string& source, int line,
                 const std::string& frameUrl)
{
    size_t start = 0;
    int lineNo = line;
    while (start < code.size()) {
        size_t end = code.find('\n', start);
        if (end == std::string::npos)
            end = code.size();
        std::string text = code.substr(start, end - start);
        // Each step holds the browser that holds the queue. This cycle ends when the step is run
        // or when DropStepsOfClosed clears the queue.
        b->Steps.push_back(
            [b, text, source, lineNo, frameUrl] { return RunLine(b, text, source, lineNo, frameUrl); });
        start = end + 1;
        ++lineNo;
    }
}

namespace {

// Steps queued after the browser closed hold the browser themselves: they are
// dropped (outside the lock), or the browser's state would keep itself alive.
bool DropStepsOfClosed(const BrowserPtr& b)
{
    // Declared before the lock, so it is destroyed after the mutex is released. The steps may hold
    // the last references to the browser that owns that mutex.
    std::deque<Step> dropped;
    std::lock_guard lock(b->Mutex);
    if (!b->Closing && !b->Closed)
        return false;
    dropped.swap(b->Steps);
    return true;
}

} // namespace

void RunSteps(const BrowserPtr& b)
{
    // Needed besides the check in the loop: a browser closed while Waiting is set does not enter
    // the loop and would otherwise keep its steps.
    if (DropStepsOfClosed(b))
        return;
    while (!b->Waiting && !b->Steps.empty()) {
        // Repeated in each round because the step just run may have led to the browser closing.
        if (DropStepsOfClosed(b))
            return;
        // Taken off the queue before it runs, since the step may itself add to the queue or clear
        // it.
        Step step = std::move(b->Steps.front());
        b->Steps.pop_front();
        if (!step())
            b->Waiting = true;
    }
}

// Splits a call into all its arguments, quoted or bare: f(a b, "x,y" , 3) gives "a b", "x,y" and
// "3". False means another call, and args is then empty.
bool ScriptCall(const std::string& line, const char* name, std::vector<std::string>& args)
{
    std::string text;
    args.clear();
    if (!CallArgs(line, name, text))
        return false;
    std::string value;
    bool literal = false;
    auto finish = [&] {
        // Bare text is trimmed, while spaces inside a literal belong to its value and are kept.
        args.push_back(literal ? value : Trim(value));
        value.clear();
        literal = false;
    };
    // Separates f(), which has no arguments, from f(,), which gives two empty ones.
    if (Trim(text).empty())
        return true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Commas inside a literal do not get here, as the loop below consumes them. Brackets are
        // not tracked, so [1,2] is split into "[1" and "2]".
        if (c == ',') {
            finish();
        } else if ((c == '"' || c == '\'') && Trim(value).empty()) {
            // Drops the spaces collected before the opening quote. A quote after other bare text
            // does not start a literal and is kept as a character.
            value.clear();
            literal = true;
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
                    value += e == 'n' ? '\n' : (e == 'r' ? '\r' : (e == 't' ? '\t' : e));
                } else {
                    value += text[i];
                }
            }
        } else if (!literal) {
            // Reached only for bare text; what follows a closing quote up to the next comma is
            // dropped, so "a" + x gives just "a".
            value += c;
        }
    }
    // The last argument has no comma after it and is added here.
    finish();
    return true;
}

// Address and serial are read under one lock, so they belong to the same moment. The serial can be
// handed to ResumeScript later; a null pointer means the caller does not need it.
std::string PageUrl(const BrowserPtr& b, uint64_t* loadSerial)
{
    std::lock_guard lock(b->Mutex);
    if (loadSerial)
        *loadSerial = b->LoadSerial;
    return b->Url;
}

// Does for other waiting steps what Dialog does for its own answer. The lock has to end before
// Resume, since RunSteps takes it again.
void ResumeScript(const BrowserPtr& b, uint64_t loadSerial)
{
    {
        std::lock_guard lock(b->Mutex);
        // A page loaded meanwhile has work of its own that must not be woken.
        if (b->LoadSerial != loadSerial)
            return;
    }
    Resume(b);
}

void VisitPage(const BrowserPtr& b, cef_string_visitor_t* visitor, bool source)
{
    if (!visitor || !visitor->visit)
        return;
    std::string text;
    {
        std::lock_guard lock(b->Mutex);
        // Copied so that the visitor runs without the lock and may call back into the browser. The
        // recorded length counts bytes, not characters.
        text = source ? b->Source : b->Text;
    }
    Record(source ? "get_source" : "get_text", Field(b) + ",\"length\":" + Num(text.size()));
    cef_string_t value{};
    SetText(text, &value);
    // The string is valid only during this call. The visitor's reference is not released here.
    visitor->visit(visitor, &value);
    cef_string_utf16_clear(&value);
}

} // namespace cefstub

using namespace cefstub;

extern "C" {

// Returns 1 once the work is posted, not when the script has finished, and 0 for an unknown
// browser or a failed post. While an earlier step is waiting, the new lines queue up behind it.
int cefstub_run_script(int browserId, const char* code)
{
    BrowserPtr b = FindBrowser(browserId);
    if (!b)
        return 0;
    // Copied because the task may run after the caller's buffer is gone; null is treated as an
    // empty script.
    const std::string text = code ? code : "";
    return UiThread().Post([b, text] {
        QueueScript(b, text, "cefstub://script", 1);
        RunSteps(b);
    })
               ? 1
               : 0;
}

void cefstub_set_page_functions(const char* names)
{
    // Held for the whole rebuild, so IsDefined cannot see a half-filled set. The new list replaces
    // the old one, and null or an empty list removes all names.
    std::lock_guard lock(FunctionsMutex);
    DefinedFunctions().clear();
    const std::string list = names ? names : "";
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = Trim(list.substr(start, end - start));
        // Empty entries are skipped: "qw_a, ,qw_b" defines two functions.
        if (!name.empty())
            DefinedFunctions().insert(name);
        start = end + 1;
    }
}

} // extern "C"
