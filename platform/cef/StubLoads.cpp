// Page loads: navigation on the UI thread, fetches on the IO thread through
// the program's resource request handler and resource handler, or else from
// the page registry that the tests fill (pages, redirects, load errors);
// unknown schemes go to protocol execution; "data:" URLs carry their page.
// Sub-resources of a page are its "<script src=...>" lines and its
// "<iframe src=...>" lines, whose inline scripts run as a sub-frame's.
#include "StubBackend.h"
#include "StubRequests.h"
#include "StubServed.h"

#include <map>

namespace cefstub {

namespace {

// Takes a browser from a URL to a finished page. StartNavigation, on the UI thread, asks the
// program, raises the browser's LoadSerial and starts a Fetch, whose steps run on the IO thread
// until Finish posts the result back. PageLoaded then parses the HTML, updates the browser,
// reports to the program's handlers and queues scripts, sub-resources and the end of the load as
// steps. Results that arrive late compare their serial through Current and are dropped when a
// newer navigation has begun. The page registry is shared between the hooks and the IO thread
// under its own mutex.
constexpr int kTooManyRedirects = -310;
constexpr int kMaxRedirects = 20;

// Mutex guards all the maps and the scheme set. The hooks write them while Serve reads them on the
// IO thread, so no access may go around the lock.
struct PageRegistry
{
    std::mutex Mutex;
    std::map<std::string, std::string> Pages;
    std::map<std::string, std::string> Redirects;
    std::map<std::string, int> Errors;
    std::set<std::string> Schemes{"http", "https", "file", "about", "data", "blob", "chrome"};
};

PageRegistry& Pages()
{
    // A function-local static is built on first use, and the language makes that construction
    // thread-safe, so a hook may fill the registry before a browser exists.
    static PageRegistry registry;
    return registry;
}

// The text before the first colon in ASCII lower case, so "HTTP:..." gives "http". Without a colon
// the answer is empty, which is not among the schemes the registry starts with.
std::string SchemeOf(const std::string& url)
{
    const size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return scheme;
}

// The body of a "data:" URL: after the first comma, Base64-decoded when the
// part before it ends in ";base64" (other bytes than the alphabet are
// skipped), otherwise as it stands. False without a comma.
bool DataUrlBody(const std::string& url, std::string& body)
{
    const size_t comma = url.find(',');
    if (comma == std::string::npos)
        return false;
    const std::string head = url.substr(0, comma);
    const std::string data = url.substr(comma + 1);
    constexpr std::string_view kBase64Mark = ";base64";
    // The length is compared first because the subtraction in the suffix test would wrap around on
    // a shorter head. The mark is matched in lower case only.
    if (head.size() < kBase64Mark.size() ||
        head.compare(head.size() - kBase64Mark.size(), kBase64Mark.size(), kBase64Mark) != 0) {
        // The plain form is taken byte for byte; percent escapes stay as they are written.
        body = data;
        return true;
    }
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    body.clear();
    uint32_t bits = 0;
    int count = 0;
    for (char c : data) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos)
            continue;
        // Six bits come in per character and a byte goes out once eight are there. "SGk=" has the
        // values 18, 6 and 36: after G, 12 bits hold 1158, and shifted right by 4 that is 72, "H".
        // After k, 10 bits are pending, and the shift by 2 gives 105, "i". The "=" is skipped and
        // the last 2 bits are dropped. Old bits leaving the top of the unsigned value do no harm.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            body += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return true;
}

// The program's on_before_browse for a navigation of the main frame (UI
// thread): true when it cancels. A redirect of a navigation asks again with
// the address redirected to.
bool BrowseCancelled(const BrowserPtr& b, const std::string& url, cef_resource_type_t type, int transition,
                     bool redirect)
{
    // Without a handler the navigation goes ahead, and nothing is written to the event log.
    auto handler = HandlerOf<&cef_client_t::get_request_handler>(b);
    if (!handler || !handler->on_before_browse)
        return false;
    THeld<cef_request_t> request(NewRequest(url, type, transition));
    // In the CEF C interface, object arguments other than the handler itself carry a reference
    // that the callee takes over. That is why the browser and frame are made anew for the call and
    // the request goes through Give, while the handler goes through Get.
    const int cancel = handler->on_before_browse(handler.Get(), NewBrowser(b), NewFrame(b), request.Give(), 0,
                                                 redirect ? 1 : 0);
    Record("on_before_browse", "\"browser\":" + Num(b->Id) + ",\"url\":" + JsonQuoted(url) +
                                   ",\"cancel\":" + Num(cancel) + ",\"redirect\":" + (redirect ? "1" : "0"));
    return cancel != 0;
}

// What Finish hands to the UI thread. Url is the address reached last, so after redirects it
// differs from the one asked for; Body is empty whenever Error is not 0.
struct FetchResult
{
    int Error = 0;
    std::string Url;
    std::string Body;
};

// One request's way through the IO thread; every step runs there and keeps
// the fetch alive through the callbacks it hands out.
struct Fetch : std::enable_shared_from_this<Fetch>
{
    BrowserPtr B;
    std::string Url;
    bool Navigation = true;
    cef_resource_type_t Type = RT_MAIN_FRAME;
    int Transition = TT_EXPLICIT;
    // Called on the UI thread with the result. Finish moves it out, so it can be used once.
    std::function<void(FetchResult)> Done;

    THeld<cef_request_t> Request;
    THeld<cef_resource_request_handler_t> RequestHandler;
    THeld<cef_resource_handler_t> Handler;
    THeld<cef_response_t> Response;
    std::string Body;
    // A member rather than a local, because a read that is answered later still needs the buffer
    // when OnRead takes the bytes out of it.
    std::vector<char> Buffer = std::vector<char>(4096);
    int Redirects = 0;
    // Set by the first Finish. Later calls return at once, so the program sees one completion and
    // Done runs no more than once.
    bool Finished = false;

    std::string Fields() const
    {
        return "\"browser\":" + Num(B->Id) + ",\"url\":" + JsonQuoted(Url) +
               ",\"navigation\":" + (Navigation ? "1" : "0");
    }

    // The posted task holds a shared pointer, which keeps the fetch alive until the step has run.
    // When the IO thread refuses the task, the fetch ends as aborted on the calling thread, so the
    // caller still gets an answer through Finish.
    void Post(void (Fetch::*step)())
    {
        auto self = shared_from_this();
        if (!IoThread().Post([self, step] { (self.get()->*step)(); }))
            Finish(ERR_ABORTED);
    }

    // The first step, and the first one again after a redirect: it builds a new request for the
    // current Url and asks the program anew for a request handler, so a handler of the previous
    // address is not carried over.
    void Start()
    {
        Request = THeld<cef_request_t>(NewRequest(Url, Type, Transition));
        RequestHandler.Reset();
        if (auto handler = HandlerOf<&cef_client_t::get_request_handler>(B);
            handler && handler->get_resource_request_handler) {
            cef_string_t initiator{};
            int disableDefault = 0;
            RequestHandler = THeld<cef_resource_request_handler_t>(handler->get_resource_request_handler(
                handler.Get(), NewBrowser(B), NewFrame(B), Request.Give(), Navigation ? 1 : 0, 0, &initiator,
                &disableDefault));
        }
        Record("get_resource_request_handler", Fields() + ",\"handler\":" + (RequestHandler ? "1" : "0"));
        if (!RequestHandler || !RequestHandler->on_before_resource_load)
            return Open();
        // The callback posts the next step instead of running it, so the program may answer from
        // another thread while the fetch's own work stays on the IO thread.
        THeld<cef_callback_t> callback(NewCallback(
            [self = shared_from_this()](bool go) { self->Post(go ? &Fetch::Open : &Fetch::Abort); }));
        const cef_return_value_t rv = RequestHandler->on_before_resource_load(
            RequestHandler.Get(), NewBrowser(B), NewFrame(B), Request.Give(), callback.Give());
        Record("on_before_resource_load", Fields() + ",\"result\":" + Num(rv));
        // The program answers later: the callback is left armed and carries the fetch on to Open
        // or Abort.
        if (rv == RV_CONTINUE_ASYNC)
            return;
        // The answer is already here, so the callback must not start a step as well; otherwise
        // Open could run twice for one request.
        Disarm(callback.Get());
        // The program may have changed the URL.
        Url = RequestUrl(Request.Get());
        if (rv == RV_CONTINUE)
            Open();
        else
            Finish(ERR_ABORTED);
    }

    void Abort() { Finish(ERR_ABORTED); }

    void Open()
    {
        // Read again because after an asynchronous answer Start has returned before its own read,
        // and the program may have changed the request's URL in the meantime.
        Url = RequestUrl(Request.Get());
        if (RequestHandler && RequestHandler->get_resource_handler)
            Handler = THeld<cef_resource_handler_t>(RequestHandler->get_resource_handler(
                RequestHandler.Get(), NewBrowser(B), NewFrame(B), Request.Give()));
        Record("get_resource_handler", Fields() + ",\"handler\":" + (Handler ? "1" : "0"));
        if (!Handler)
            return Serve();
        THeld<cef_callback_t> callback(NewCallback(
            [self = shared_from_this()](bool go) { self->Post(go ? &Fetch::Headers : &Fetch::Abort); }));
        // Together with the result of open this picks the way on. Opened and handled goes straight
        // to the headers, opened but not handled waits for the callback, not opened but handled
        // aborts, and neither falls back to process_request. A handler without open takes that
        // last way too.
        int handle = 0;
        const int opened =
            Handler->open ? Handler->open(Handler.Get(), Request.Give(), &handle, callback.Give()) : 0;
        Record("open", Fields() + ",\"result\":" + Num(opened) + ",\"handle_request\":" + Num(handle));
        if (opened && !handle)
            return; // the callback goes on
        Disarm(callback.Get());
        if (opened)
            return Headers();
        if (handle)
            return Finish(ERR_ABORTED);
        // The older entry: process_request answers true to go on through its callback.
        THeld<cef_callback_t> later(NewCallback(
            [self = shared_from_this()](bool go) { self->Post(go ? &Fetch::Headers : &Fetch::Abort); }));
        if (!Handler->process_request ||
            !Handler->process_request(Handler.Get(), Request.Give(), later.Give())) {
            // A refusal ends the fetch here, so the callback given to process_request is put out
            // of use before Finish.
            Disarm(later.Get());
            Finish(ERR_ABORTED);
        }
    }

    void Headers()
    {
        Response = THeld<cef_response_t>(NewResponse());
        int64 length = -1;
        const std::string target = AskResponseHeaders(Handler.Get(), Response, length);
        Record("get_response_headers", Fields() + ",\"status\":" + Num(Response->get_status(Response.Get())) +
                                           ",\"length\":" + Num(length));
        // A redirect is looked at before the error, so a response that names both is followed. The
        // response must exist by now, since Redirect passes it to the program.
        if (!target.empty())
            return Redirect(target);
        if (const int error = Response->get_error(Response.Get()))
            return Finish(error);
        Read();
    }

    void Read()
    {
        // True means the body is complete. Otherwise the lambda keeps the fetch alive, and OnRead
        // goes on when the handler delivers.
        if (ReadHandlerBody(Handler.Get(), Buffer, Body,
                            [self = shared_from_this()](int n) { self->OnRead(n); }))
            Complete();
    }

    void OnRead(int n)
    {
        // A positive count is that many bytes in Buffer, after which reading goes on. Zero is the
        // end of the body, and a negative value is itself the error code, so -3 finishes the fetch
        // with error -3.
        if (n > 0) {
            AppendRead(Body, Buffer, n);
            return Read();
        }
        if (n < 0)
            return Finish(n);
        Complete();
    }

    // A page of the registry, a configured redirect or error, or nothing.
    void Serve()
    {
        const std::string scheme = SchemeOf(Url);
        // IsKnownScheme takes the registry's lock itself, so it has to be asked before the lock
        // further down is taken.
        if (!IsKnownScheme(scheme)) {
            int allow = 0;
            if (RequestHandler && RequestHandler->on_protocol_execution)
                RequestHandler->on_protocol_execution(RequestHandler.Get(), NewBrowser(B), NewFrame(B),
                                                      Request.Give(), &allow);
            Record("on_protocol_execution", Fields() + ",\"allow\":" + Num(allow));
            return Finish(ERR_UNKNOWN_URL_SCHEME);
        }
        std::string redirect, page;
        int error = 0;
        // A "data:" URL with a comma brings its own page and skips the registry. Without a comma
        // it is looked up like other addresses.
        bool found = scheme == "data" && DataUrlBody(Url, page);
        if (!found) {
            // The entries are copied out and the lock released before the code below calls into
            // the program, which is then free to use the registry hooks itself.
            std::lock_guard lock(Pages().Mutex);
            auto& r = Pages();
            if (auto it = r.Redirects.find(Url); it != r.Redirects.end())
                redirect = it->second;
            if (auto it = r.Errors.find(Url); it != r.Errors.end())
                error = it->second;
            if (auto it = r.Pages.find(Url); it != r.Pages.end()) {
                page = it->second;
                found = true;
            }
        }
        Response = THeld<cef_response_t>(NewResponse());
        // When several entries exist for one URL, the redirect wins over the error and the error
        // over the page.
        if (!redirect.empty()) {
            SetStatus(302, "text/html");
            return Redirect(redirect);
        }
        if (error)
            return Finish(error);
        // "about:blank" needs no entry and loads as an empty page. Other unregistered addresses
        // fail, with a name error for http and https and a missing file for the rest.
        if (!found && Url != "about:blank")
            return Finish(scheme == "http" || scheme == "https" ? ERR_NAME_NOT_RESOLVED : ERR_FILE_NOT_FOUND);
        SetStatus(200, "text/html");
        Body = page;
        Complete();
    }

    // Response must have been created before this is called.
    void SetStatus(int status, const char* mime)
    {
        Response->set_status(Response.Get(), status);
        cef_string_t text{};
        SetText(mime, &text);
        Response->set_mime_type(Response.Get(), &text);
        cef_string_utf16_clear(&text);
    }

    void Redirect(const std::string& target)
    {
        // The program may rewrite the target in on_resource_redirect; what it leaves in newUrl is
        // the address followed and recorded.
        std::string next = target;
        if (RequestHandler && RequestHandler->on_resource_redirect) {
            cef_string_t newUrl{};
            SetText(target, &newUrl);
            RequestHandler->on_resource_redirect(RequestHandler.Get(), NewBrowser(B), NewFrame(B),
                                                 Request.Give(), Response.Give(), &newUrl);
            next = Utf8(&newUrl);
            cef_string_utf16_clear(&newUrl);
        }
        Record("redirect", Fields() + ",\"to\":" + JsonQuoted(next));
        Handler.Reset();
        Response.Reset();
        // Bytes gathered for the redirecting address must not end up in front of the next page's
        // body.
        Body.clear();
        // The count covers the whole fetch: 20 redirects are followed and the 21st fails. An empty
        // target, for instance one the program has emptied, ends with the same error.
        if (++Redirects > kMaxRedirects || next.empty())
            return Finish(kTooManyRedirects);
        Url = next;
        // A sub-resource starts over right here on the IO thread; on_before_browse is asked for
        // navigations only.
        if (!Navigation)
            return Start();
        // A navigation's redirect is a navigation of its own to the program,
        // marked as a redirect, on the UI thread; a cancel aborts the load.
        if (!UiThread().Post([self = shared_from_this()] {
                const bool cancel = BrowseCancelled(self->B, self->Url, self->Type, self->Transition, true);
                self->Post(cancel ? &Fetch::Abort : &Fetch::Start);
            }))
            Finish(ERR_ABORTED);
    }

    void Complete()
    {
        // The body is complete, so the resource handler is released before the program hears of
        // the response.
        Handler.Reset();
        if (RequestHandler && RequestHandler->on_resource_response) {
            const int restart = RequestHandler->on_resource_response(
                RequestHandler.Get(), NewBrowser(B), NewFrame(B), Request.Give(), Response.Give());
            Record("on_resource_response", Fields() + ",\"restart\":" + Num(restart));
        }
        Finish(0);
    }

    // The common end of success, failure and abort. It reports to the program, lets go of its
    // objects and posts the result to the UI thread.
    void Finish(int error)
    {
        if (Finished)
            return;
        Finished = true;
        Handler.Reset();
        if (RequestHandler && RequestHandler->on_resource_load_complete) {
            // After a failed redirect or an early abort there is no response, so an empty one is
            // made and the program still receives an object.
            THeld<cef_response_t> response = Response ? Response : THeld<cef_response_t>(NewResponse());
            // Error 0 reports success, ERR_ABORTED a cancel, and other codes a failure.
            RequestHandler->on_resource_load_complete(
                RequestHandler.Get(), NewBrowser(B), NewFrame(B), Request.Give(), response.Give(),
                error ? (error == ERR_ABORTED ? UR_CANCELED : UR_FAILED) : UR_SUCCESS,
                static_cast<int64>(Body.size()));
        }
        Record("load_complete", Fields() + ",\"error\":" + Num(error) + ",\"bytes\":" + Num(Body.size()));
        // The references go before the result is posted, so the fetch no longer holds these
        // objects when the page's code runs on the UI thread.
        RequestHandler.Reset();
        Response.Reset();
        Request.Reset();
        // Body is moved away here, so its size has to be reported before this line.
        FetchResult result{error, Url, error ? std::string() : std::move(Body)};
        auto done = std::move(Done);
        UiThread().Post([done, result] { done(result); });
    }
};

void StartFetch(const BrowserPtr& b, const std::string& url, bool navigation, cef_resource_type_t type,
                int transition, std::function<void(FetchResult)> done)
{
    // Has to be a shared pointer, since Post calls shared_from_this. Once this function returns,
    // the posted step and later the callbacks keep the fetch alive.
    auto fetch = std::make_shared<Fetch>();
    fetch->B = b;
    fetch->Url = url;
    fetch->Navigation = navigation;
    fetch->Type = type;
    fetch->Transition = transition;
    fetch->Done = std::move(done);
    fetch->Post(&Fetch::Start);
}

// What a page holds for the stand-in: its title, text, script lines and
// "<script src>" references in order, and the paint directives.
struct PageItem
{
    bool Src = false;   // Text is a script URL
    bool Frame = false; // Text is a sub-frame's URL
    std::string Text;
    // Counted from 1 in the page's HTML, blank lines included, and passed on to QueueScript with
    // the script's text.
    int Line = 0;
};

struct Page
{
    std::string Title, Text;
    // In document order, which PageLoaded keeps when it turns the items into steps.
    std::vector<PageItem> Items;
    bool TransparentCorner = false;
    std::vector<PaintRect> Dirty;
};

// Drops what stands between "<" and ">", so "<b>Hi</b> there" gives "Hi there". Whether a tag is
// open is not remembered between calls, and ParsePage passes one line at a time.
std::string StripTags(const std::string& s)
{
    std::string out;
    bool inTag = false;
    for (char c : s) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return Trim(out);
}

// Whole non-negative numbers separated by blanks; false on anything else.
bool ParseNumbers(const std::string& text, std::vector<int>& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return false;
        long long v = 0;
        // Stopping once the value reaches a million keeps it below ten million, well within int.
        // Digits left over begin another number: "12345678" gives 1234567 and 8.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 1000000)
            v = v * 10 + (text[i++] - '0');
        out.push_back(static_cast<int>(v));
    }
    return true;
}

// Works line by line, not as a full HTML parser. Script, frame and paint marks count only at the
// start of a trimmed line; a title may stand anywhere in its line, and what remains becomes page
// text.
Page ParsePage(const std::string& html)
{
    Page page;
    bool inScript = false;
    int lineNo = 0;
    size_t start = 0;
    // The "<=" lets an empty last line be visited as well. The loop still ends, because after the
    // last line start is one past the size.
    while (start <= html.size()) {
        size_t end = html.find('\n', start);
        if (end == std::string::npos)
            end = html.size();
        const std::string line = Trim(html.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (inScript) {
            // The closing tag is recognised only at the start of a line; elsewhere it is part of
            // the script line.
            if (line.rfind("</script>", 0) == 0)
                inScript = false;
            else if (!line.empty())
                page.Items.push_back({false, false, line, lineNo});
            continue;
        }
        if (line.rfind("<!-- paint:", 0) == 0) {
            // 11 is the length of "<!-- paint:", so "<!-- paint:dirty 0 0 10 20 -->" leaves "dirty
            // 0 0 10 20". Without "-->" the count is huge and substr takes the rest of the line.
            const std::string directive = Trim(line.substr(11, line.find("-->") - 11));
            std::vector<int> n;
            if (directive == "transparent-corner")
                page.TransparentCorner = true;
            else if (directive.rfind("dirty ", 0) == 0 && ParseNumbers(directive.substr(6), n) &&
                     n.size() == 4)
                page.Dirty.push_back({n[0], n[1], n[2], n[3]});
            continue;
        }
        const bool frame = line.rfind("<iframe src=", 0) == 0;
        if (frame || line.rfind("<script src=", 0) == 0) {
            const size_t q1 = line.find_first_of("\"'");
            // The closing quote must be the same character as the opening one. With no quote or no
            // closing one, q2 is npos and the line is skipped.
            const size_t q2 = q1 == std::string::npos ? q1 : line.find(line[q1], q1 + 1);
            if (q2 != std::string::npos)
                page.Items.push_back({!frame, frame, line.substr(q1 + 1, q2 - q1 - 1), lineNo});
            continue;
        }
        if (line.rfind("<script>", 0) == 0) {
            // Script lines are gathered from the next line on. A script closed on its opening line
            // leaves the parser outside and adds no item.
            inScript = line.find("</script>") == std::string::npos;
            continue;
        }
        const size_t t1 = line.find("<title>");
        const size_t t2 = line.find("</title>");
        if (t1 != std::string::npos && t2 != std::string::npos && t2 > t1) {
            page.Title = line.substr(t1 + 7, t2 - t1 - 7);
            continue;
        }
        const std::string text = StripTags(line);
        if (!text.empty())
            page.Text += (page.Text.empty() ? "" : "\n") + text;
    }
    return page;
}

// A script URL of the page made absolute.
std::string Resolve(const std::string& base, const std::string& ref)
{
    if (ref.find("://") != std::string::npos || ref.rfind("about:", 0) == 0)
        return ref;
    const size_t schemeEnd = base.find("://");
    // A base such as "about:blank" has nothing to resolve against, so the reference is used as it
    // stands.
    if (schemeEnd == std::string::npos)
        return ref;
    // Keeps the base's scheme with its colon and takes the host from the reference.
    if (ref.rfind("//", 0) == 0)
        return base.substr(0, schemeEnd + 1) + ref;
    const size_t hostEnd = base.find('/', schemeEnd + 3);
    const std::string origin = base.substr(0, hostEnd);
    if (!ref.empty() && ref[0] == '/')
        return origin + ref;
    const std::string path = hostEnd == std::string::npos ? "/" : base.substr(hostEnd);
    // The reference replaces what follows the last slash: with the path "/dir/page.html", "x.js"
    // becomes "/dir/x.js". A base without a path counts as "/".
    return origin + path.substr(0, path.rfind('/') + 1) + ref;
}

void LoadingState(const BrowserPtr& b, bool loading)
{
    bool back = false, forward = false;
    {
        // The lock covers only the browser's fields and is released before the program's handler
        // is called, which may come back into the browser. At position 1 of 3 history entries both
        // directions are open.
        std::lock_guard lock(b->Mutex);
        b->Loading = loading;
        back = b->HistoryPosition() > 0;
        forward = b->HistoryPosition() + 1 < b->History.size();
    }
    Record("on_loading_state_change", "\"browser\":" + Num(b->Id) + ",\"loading\":" + (loading ? "1" : "0"));
    if (auto load = HandlerOf<&cef_client_t::get_load_handler>(b); load && load->on_loading_state_change)
        load->on_loading_state_change(load.Get(), NewBrowser(b), loading, back, forward);
}

// Whether work begun under this serial still belongs to the browser's page. Deferred callbacks ask
// this before they touch Steps or Waiting, which a newer navigation may have taken over.
bool Current(const BrowserPtr& b, uint64_t serial)
{
    std::lock_guard lock(b->Mutex);
    return !b->Closing && !b->Closed && b->LoadSerial == serial;
}

void LoadFailed(const BrowserPtr& b, const FetchResult& result)
{
    Record("on_load_error", "\"browser\":" + Num(b->Id) + ",\"url\":" + JsonQuoted(result.Url) +
                                ",\"error\":" + Num(result.Error));
    if (auto load = HandlerOf<&cef_client_t::get_load_handler>(b); load && load->on_load_error) {
        cef_string_t text{}, url{};
        // The text holds the number and not the error's name, for example "net::-310" after too
        // many redirects.
        SetText("net::" + Num(result.Error), &text);
        SetText(result.Url, &url);
        load->on_load_error(load.Get(), NewBrowser(b), NewFrame(b),
                            static_cast<cef_errorcode_t>(result.Error), &text, &url);
        cef_string_utf16_clear(&text);
        cef_string_utf16_clear(&url);
    }
    LoadingState(b, false);
    Paint(b, true);
}

void LoadEnded(const BrowserPtr& b)
{
    Record("on_load_end", "\"browser\":" + Num(b->Id) + ",\"status\":200");
    if (auto load = HandlerOf<&cef_client_t::get_load_handler>(b); load && load->on_load_end)
        load->on_load_end(load.Get(), NewBrowser(b), NewFrame(b), 200);
    LoadingState(b, false);
    Paint(b, false);
}

// A sub-frame: fetched as the page's scripts are, then its inline script
// lines run before the rest of the page, as the frame's own (their source
// and their dialogs' origin are the frame's address). Its own script and
// frame references are not followed.
void QueueFrame(const BrowserPtr& b, uint64_t serial, const std::string& src)
{
    b->Steps.push_back([b, serial, src] {
        StartFetch(b, src, false, RT_SUB_FRAME, TT_AUTO_SUBFRAME, [b, serial, src](FetchResult frame) {
            if (!Current(b, serial))
                return;
            Record("frame_loaded", "\"browser\":" + Num(b->Id) + ",\"url\":" + JsonQuoted(src) +
                                       ",\"error\":" + Num(frame.Error));
            std::deque<Step> rest;
            // QueueScript appends at the end, so the waiting steps are set aside and put back
            // after the frame's lines: with C and the end of the load waiting, f1 and f2 run
            // first, then C, then the end. A failed frame adds no lines, and the page goes on.
            rest.swap(b->Steps);
            if (!frame.Error)
                for (const PageItem& item : ParsePage(frame.Body).Items)
                    if (!item.Src && !item.Frame)
                        QueueScript(b, item.Text, src, item.Line, src);
            for (Step& s : rest)
                b->Steps.push_back(std::move(s));
            b->Waiting = false;
            RunSteps(b);
        });
        // False leaves the page waiting at this step; the fetch's callback clears Waiting and runs
        // the steps on.
        return false;
    });
}

void PageLoaded(const BrowserPtr& b, uint64_t serial, int transition, const FetchResult& result)
{
    if (!Current(b, serial))
        return;
    if (result.Error) {
        {
            std::lock_guard lock(b->Mutex);
            // The failed load keeps the page and its history position, so the entry a back or
            // forward move was heading for is forgotten.
            b->PendingHistoryIndex.reset();
        }
        return LoadFailed(b, result);
    }
    Page page = ParsePage(result.Body);
    {
        std::lock_guard lock(b->Mutex);
        // A back or forward move takes effect only now that its page has loaded. The bound is
        // checked again because the index was chosen when the navigation began.
        if (b->PendingHistoryIndex && *b->PendingHistoryIndex < b->History.size())
            b->HistoryIndex = *b->PendingHistoryIndex;
        b->PendingHistoryIndex.reset();
        b->Url = result.Url;
        b->Source = result.Body;
        b->Text = page.Text;
        b->Title = page.Title.empty() ? result.Url : page.Title;
        b->TransparentCorner = page.TransparentCorner;
        b->DirtyRects = page.Dirty;
        b->PageFunctions.clear();
        // A back or forward move (-1) and a reload add no entry. Others cut the forward part
        // first: with A, B, C and position 0, loading D leaves A, D and position 1.
        if (transition >= 0 && transition != TT_RELOAD) {
            if (!b->History.empty())
                b->History.resize(b->HistoryIndex + 1);
            b->History.push_back(result.Url);
            b->HistoryIndex = b->History.size() - 1;
        }
    }
    Record("on_load_start", "\"browser\":" + Num(b->Id) + ",\"url\":" + JsonQuoted(result.Url));
    if (auto load = HandlerOf<&cef_client_t::get_load_handler>(b); load && load->on_load_start)
        load->on_load_start(load.Get(), NewBrowser(b), NewFrame(b),
                            static_cast<cef_transition_type_t>(transition < 0 ? TT_EXPLICIT : transition));
    auto display = HandlerOf<&cef_client_t::get_display_handler>(b);
    cef_string_t url{}, title{};
    SetText(result.Url, &url);
    {
        // The title is shared state, so it is copied under the lock; the handler is called with
        // the copy after the lock is released.
        std::lock_guard lock(b->Mutex);
        SetText(b->Title, &title);
    }
    Record("on_address_change", "\"browser\":" + Num(b->Id) + ",\"url\":" + JsonQuoted(result.Url));
    if (display && display->on_address_change)
        display->on_address_change(display.Get(), NewBrowser(b), NewFrame(b), &url);
    Record("on_title_change", "\"browser\":" + Num(b->Id) + ",\"title\":" + JsonQuoted(Utf8(&title)));
    if (display && display->on_title_change)
        display->on_title_change(display.Get(), NewBrowser(b), &title);
    cef_string_utf16_clear(&url);
    cef_string_utf16_clear(&title);
    // The display handler is let go before the page's steps run, which may take long or wait for
    // the program.
    display.Reset();

    // The page's scripts in order, sub-resources fetched as they come, then the end of the load.
    for (const PageItem& item : page.Items) {
        if (item.Frame) {
            QueueFrame(b, serial, Resolve(result.Url, item.Text));
            continue;
        }
        if (!item.Src) {
            QueueScript(b, item.Text, result.Url, item.Line);
            continue;
        }
        const std::string src = Resolve(result.Url, item.Text);
        b->Steps.push_back([b, serial, src] {
            StartFetch(b, src, false, RT_SCRIPT, TT_LINK, [b, serial, src](FetchResult script) {
                if (!Current(b, serial))
                    return;
                // A failed script is recorded but does not stop the page: its body is empty, and
                // the remaining steps go on.
                if (script.Error)
                    Record("script_load_failed", "\"browser\":" + Num(b->Id) + ",\"url\":" + JsonQuoted(src) +
                                                     ",\"error\":" + Num(script.Error));
                // Its lines run before the rest of the page.
                std::deque<Step> rest;
                rest.swap(b->Steps);
                QueueScript(b, script.Body, src, 1);
                for (Step& s : rest)
                    b->Steps.push_back(std::move(s));
                b->Waiting = false;
                RunSteps(b);
            });
            return false;
        });
    }
    // Queued last, and it stays last because fetched scripts and frames put their lines in front
    // of the waiting steps. The load therefore ends after all of the page's scripts.
    b->Steps.push_back([b, serial] {
        if (Current(b, serial))
            LoadEnded(b);
        return true;
    });
    RunSteps(b);
}

// A navigation of the main frame; `entry` names the history entry of a back
// or forward one (transition -1).
void StartNavigation(const BrowserPtr& b, const std::string& url, int transition, std::optional<size_t> entry)
{
    // An active backend takes over the whole load; neither on_before_browse nor the serial is
    // touched here.
    if (Backend* backend = ActiveBackend())
        return backend->Load(b, url);
    {
        std::lock_guard lock(b->Mutex);
        if (b->Closing || b->Closed)
            return;
    }
    // Asked without the browser's lock held, since this calls into the program. A back or forward
    // move is shown to it as an explicit transition.
    const bool cancelled =
        BrowseCancelled(b, url, RT_MAIN_FRAME, transition < 0 ? TT_EXPLICIT : transition, false);
    uint64_t serial;
    {
        std::lock_guard lock(b->Mutex);
        // From here on Current answers false for work begun earlier, so late results of the old
        // page are dropped. This holds for a cancelled navigation too.
        serial = ++b->LoadSerial;
        // Any earlier navigation is dropped with its history entry.
        b->PendingHistoryIndex = cancelled ? std::nullopt : entry;
    }
    // A new page drops the work of the old one.
    b->Steps.clear();
    // The callback that would have cleared this now belongs to an outdated serial and returns
    // early, so without this line the new page's steps could stay blocked.
    b->Waiting = false;
    LoadingState(b, true);
    // A navigation the program cancels ends as a cancelled redirect does:
    // aborted, with its address; the page stays.
    if (cancelled)
        return PageLoaded(b, serial, transition, FetchResult{ERR_ABORTED, url, {}});
    // The request gets a real transition, while PageLoaded receives the original value and can
    // still tell a history move by its -1.
    StartFetch(b, url, true, RT_MAIN_FRAME, transition < 0 ? TT_EXPLICIT : transition,
               [b, serial, transition](FetchResult result) { PageLoaded(b, serial, transition, result); });
}

} // namespace

bool IsKnownScheme(const std::string& scheme)
{
    std::lock_guard lock(Pages().Mutex);
    return Pages().Schemes.count(scheme) != 0;
}

// The name is stored as given, while Serve looks schemes up in lower case, so it has to be in
// lower case to be found.
void AddCustomScheme(const std::string& scheme)
{
    std::lock_guard lock(Pages().Mutex);
    Pages().Schemes.insert(scheme);
}

void Navigate(const BrowserPtr& b, const std::string& url, int transition)
{
    StartNavigation(b, url, transition, std::nullopt);
}

void NavigateHistory(const BrowserPtr& b, size_t entry)
{
    std::string url;
    {
        // The URL is copied out and the lock released first, because StartNavigation takes the
        // same lock. An index past the end is ignored.
        std::lock_guard lock(b->Mutex);
        if (entry >= b->History.size())
            return;
        url = b->History[entry];
    }
    StartNavigation(b, url, -1, entry);
}

} // namespace cefstub

using namespace cefstub;

extern "C" {

void cefstub_add_page(const char* url, const char* html)
{
    std::lock_guard lock(Pages().Mutex);
    // A null URL or HTML counts as empty text, and a second call for the same URL replaces the
    // page. Lookups compare the whole URL exactly.
    Pages().Pages[url ? url : ""] = html ? html : "";
}

void cefstub_set_redirect(const char* from, const char* to)
{
    std::lock_guard lock(Pages().Mutex);
    if (to && *to)
        Pages().Redirects[from ? from : ""] = to;
    else
        Pages().Redirects.erase(from ? from : "");
}

void cefstub_set_load_error(const char* url, int error)
{
    std::lock_guard lock(Pages().Mutex);
    if (error)
        Pages().Errors[url ? url : ""] = error;
    else
        Pages().Errors.erase(url ? url : "");
}

// Pages, redirects and errors go, while schemes added by AddCustomScheme stay known.
void cefstub_clear_pages()
{
    std::lock_guard lock(Pages().Mutex);
    Pages().Pages.clear();
    Pages().Redirects.clear();
    Pages().Errors.clear();
}

} // extern "C"
