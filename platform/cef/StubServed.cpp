// Requests that a backend's own engine would load, offered to the program
// first: on the IO thread through its resource request handler and resource
// handler, with the body, status, type and headers handed back on the UI
// thread. Nothing falls back to the page registry: a request the program
// does not serve goes back unserved, for the engine to load.
#include "StubServed.h"

#include "StubRequests.h"

#include <algorithm>

namespace cefstub {

namespace {

// Carries one request through the program's own handlers and hands a single answer back.
// FetchServed posts Start to the IO thread, and the normal path runs Start, Open, Headers and Read
// to Complete, with Unserved, Cancel and Fail as the other exits. A step the program answers later
// resumes through a callback that posts the next step to the IO thread. The exits meet in Finish,
// which posts Done to the UI thread. No owner is kept elsewhere: the posted steps and callbacks
// hold the shared pointer that keeps the fetch alive.
struct ServedFetch : std::enable_shared_from_this<ServedFetch>
{
    BrowserPtr B;
    ServedRequest Ask;
    ServedAnswer Answer;
    std::function<void(ServedAnswer)> Done;

    THeld<cef_request_t> Request;
    THeld<cef_resource_request_handler_t> RequestHandler;
    THeld<cef_resource_handler_t> Handler;
    THeld<cef_response_t> Response;
    // Belongs to the fetch rather than to a single read, because a handler that answers later may
    // write here after ReadHandlerBody has returned.
    std::vector<char> Buffer = std::vector<char>(16384);
    // Set by the first Finish. Done and Answer are moved out there, so a step that arrives later
    // must not finish again.
    bool Finished = false;

    std::string Fields() const
    {
        return "\"browser\":" + Num(B->Id) + ",\"url\":" + JsonQuoted(Ask.Url) +
               ",\"navigation\":" + (Ask.Navigation ? "1" : "0");
    }

    // The lambda holds a shared pointer, so the fetch lives until the step has run. When the IO
    // thread takes no more work, the fetch fails at once on the calling thread, and Done is still
    // posted.
    void Post(void (ServedFetch::*step)())
    {
        auto self = shared_from_this();
        if (!IoThread().Post([self, step] { (self.get()->*step)(); }))
            Fail(ERR_ABORTED);
    }

    // A server redirect goes to the resource request handler of the address
    // redirected from, which may change the target; a changed target is
    // handed back for the engine to load instead.
    void Start()
    {
        // False means that Redirect has already finished the fetch with a changed target, so no
        // step may follow.
        if (!Ask.RedirectFrom.empty() && !Redirect())
            return;
        Ask.RedirectFrom.clear();
        Request = THeld<cef_request_t>(NewRequest(Ask.Url, Ask.Type, Ask.Transition));
        if (Ask.Method != "GET") {
            cef_string_t method{};
            SetText(Ask.Method, &method);
            Request->set_method(Request.Get(), &method);
            cef_string_utf16_clear(&method);
        }
        if (auto handler = HandlerOf<&cef_client_t::get_request_handler>(B);
            handler && handler->get_resource_request_handler) {
            cef_string_t initiator{};
            int disableDefault = 0;
            RequestHandler = THeld<cef_resource_request_handler_t>(handler->get_resource_request_handler(
                handler.Get(), NewBrowser(B), NewFrame(B), Request.Give(), Ask.Navigation ? 1 : 0, 0,
                &initiator, &disableDefault));
        }
        Record("served_request", Fields() + ",\"handler\":" + (RequestHandler ? "1" : "0"));
        // No resource request handler means the program takes no interest in this address.
        // Unserved copes with the null handler, while Open and Complete rely on it being set.
        if (!RequestHandler)
            return Unserved();
        // The callback is optional in the handler's table. Without it the request goes on as if it
        // had been allowed.
        if (!RequestHandler->on_before_resource_load)
            return Open();
        // The program may call this from another thread, so it only posts the step and the work
        // itself stays on the IO thread. The captured pointer keeps the fetch alive during the
        // wait.
        THeld<cef_callback_t> callback(NewCallback([self = shared_from_this()](bool go) {
            self->Post(go ? &ServedFetch::Open : &ServedFetch::Cancel);
        }));
        const cef_return_value_t rv = RequestHandler->on_before_resource_load(
            RequestHandler.Get(), NewBrowser(B), NewFrame(B), Request.Give(), callback.Give());
        if (rv == RV_CONTINUE_ASYNC)
            return;
        // The return value has decided the next step, which runs right here. The callback must not
        // start a second one.
        Disarm(callback.Get());
        if (rv == RV_CONTINUE)
            Open();
        else
            Cancel();
    }

    bool Redirect()
    {
        THeld<cef_request_t> from(NewRequest(Ask.RedirectFrom, Ask.Type, Ask.Transition));
        THeld<cef_resource_request_handler_t> resources;
        if (auto handler = HandlerOf<&cef_client_t::get_request_handler>(B);
            handler && handler->get_resource_request_handler) {
            cef_string_t initiator{};
            int disableDefault = 0;
            resources = THeld<cef_resource_request_handler_t>(handler->get_resource_request_handler(
                handler.Get(), NewBrowser(B), NewFrame(B), from.Give(), Ask.Navigation ? 1 : 0, 0, &initiator,
                &disableDefault));
        }
        // Stays the original target when there is no handler or no redirect callback, so the
        // comparison below lets the fetch go on.
        std::string next = Ask.Url;
        if (resources && resources->on_resource_redirect) {
            THeld<cef_response_t> response(NewResponse());
            response->set_status(response.Get(), Ask.RedirectStatus);
            cef_string_t newUrl{};
            SetText(Ask.Url, &newUrl);
            resources->on_resource_redirect(resources.Get(), NewBrowser(B), NewFrame(B), from.Give(),
                                            response.Give(), &newUrl);
            // The callback may have replaced the text in newUrl, so it is read back before it is
            // cleared.
            next = Utf8(&newUrl);
            cef_string_utf16_clear(&newUrl);
        }
        Record("redirect", "\"browser\":" + Num(B->Id) + ",\"url\":" + JsonQuoted(Ask.RedirectFrom) +
                               ",\"to\":" + JsonQuoted(next));
        if (next == Ask.Url)
            return true;
        // RequestHandler is not set yet at this point, so Finish makes no load-complete call. The
        // answer carries the old target in Url and the new one in Redirected.
        Answer.Redirected = next;
        Finish(UR_SUCCESS);
        return false;
    }

    void Cancel()
    {
        Answer.Cancelled = true;
        Fail(ERR_ABORTED);
    }

    void Open()
    {
        // The program has had the request in on_before_resource_load and may have changed its
        // address. From here on, the records and the answer use the address the request now holds.
        Ask.Url = RequestUrl(Request.Get());
        if (RequestHandler->get_resource_handler)
            Handler = THeld<cef_resource_handler_t>(RequestHandler->get_resource_handler(
                RequestHandler.Get(), NewBrowser(B), NewFrame(B), Request.Give()));
        if (!Handler || !Handler->open)
            return Unserved();
        THeld<cef_callback_t> callback(NewCallback([self = shared_from_this()](bool go) {
            self->Post(go ? &ServedFetch::Headers : &ServedFetch::Cancel);
        }));
        int handle = 0;
        const int opened = Handler->open(Handler.Get(), Request.Give(), &handle, callback.Give());
        // Three outcomes: opened 1 with handle 0 waits for the callback, opened 1 with handle 1
        // goes straight to Headers, and opened 0 ends the fetch as aborted.
        if (opened && !handle)
            return; // the callback goes on
        Disarm(callback.Get());
        if (!opened)
            return Fail(ERR_ABORTED);
        Headers();
    }

    void Headers()
    {
        Response = THeld<cef_response_t>(NewResponse());
        // Only filled for the call. Reading goes on until the handler reports the end, not until
        // this many bytes have come.
        int64 length = -1;
        AskResponseHeaders(Handler.Get(), Response, length);
        // A nonzero error set on the response ends the fetch before any of the body is read.
        if (const int error = Response->get_error(Response.Get()))
            return Fail(error);
        Answer.Status = Response->get_status(Response.Get());
        // A handler that leaves the status unset counts as a plain success.
        if (Answer.Status == 0)
            Answer.Status = 200;
        cef_string_userfree_t mime = Response->get_mime_type(Response.Get());
        Answer.Mime = Utf8(mime);
        // The returned string belongs to the caller, both the record and its characters, so it is
        // freed once it has been copied into Answer.
        cef_string_userfree_utf16_free(mime);
        cef_string_multimap_t map = cef_string_multimap_alloc();
        Response->get_header_map(Response.Get(), map);
        // Entries are taken by index, not looked up by name, so a header that occurs twice gives
        // two pairs in Answer.Headers.
        for (size_t i = 0, n = cef_string_multimap_size(map); i < n; ++i) {
            cef_string_t key{}, value{};
            cef_string_multimap_key(map, i, &key);
            cef_string_multimap_value(map, i, &value);
            Answer.Headers.emplace_back(Utf8(&key), Utf8(&value));
            cef_string_utf16_clear(&key);
            cef_string_utf16_clear(&value);
        }
        cef_string_multimap_free(map);
        Read();
    }

    void Read()
    {
        // True means the body has ended within this call. Otherwise the handler holds the
        // callback, and OnRead takes up the loop on the IO thread.
        if (ReadHandlerBody(Handler.Get(), Buffer, Answer.Body,
                            [self = shared_from_this()](int n) { self->OnRead(n); }))
            Complete();
    }

    void OnRead(int n)
    {
        // With n = 5000 the bytes are appended and reading resumes, which may go on synchronously
        // for many rounds. With n = 0 the body is complete, and a negative n is passed on as the
        // error code.
        if (n > 0) {
            AppendRead(Answer.Body, Buffer, n);
            return Read();
        }
        if (n < 0)
            return Fail(n);
        Complete();
    }

    void Complete()
    {
        Handler.Reset();
        // Must be set before Finish, which makes the load-complete call only for a served or
        // failed request.
        Answer.Served = true;
        if (RequestHandler->on_resource_response)
            RequestHandler->on_resource_response(RequestHandler.Get(), NewBrowser(B), NewFrame(B),
                                                 Request.Give(), Response.Give());
        Finish(UR_SUCCESS);
    }

    // Not the program's: the engine loads it, or, for a scheme the engine
    // cannot load, the program is told of it and nothing loads.
    void Unserved()
    {
        if (Ask.External) {
            int allow = 0;
            // Start also comes here without any handler, hence the null check. The answer in allow
            // is recorded but does not change the outcome.
            if (RequestHandler && RequestHandler->on_protocol_execution)
                RequestHandler->on_protocol_execution(RequestHandler.Get(), NewBrowser(B), NewFrame(B),
                                                      Request.Give(), &allow);
            Record("on_protocol_execution", Fields() + ",\"allow\":" + Num(allow));
            Answer.External = true;
        }
        // Served and Error are both unset here, so Finish skips the load-complete call despite the
        // success status.
        Finish(UR_SUCCESS);
    }

    void Fail(int error)
    {
        Answer.Error = error;
        // An abort is reported as cancelled and other errors as failed, so Cancel and a refused
        // open look the same to the load-complete callback.
        Finish(error == ERR_ABORTED ? UR_CANCELED : UR_FAILED);
    }

    void Finish(cef_urlrequest_status_t status)
    {
        if (Finished)
            return;
        Finished = true;
        Handler.Reset();
        if (RequestHandler && (Answer.Served || Answer.Error) && RequestHandler->on_resource_load_complete) {
            // A fetch that fails before Headers has no response yet, so an empty one is passed
            // instead.
            THeld<cef_response_t> response = Response ? Response : THeld<cef_response_t>(NewResponse());
            RequestHandler->on_resource_load_complete(RequestHandler.Get(), NewBrowser(B), NewFrame(B),
                                                      Request.Give(), response.Give(), status,
                                                      static_cast<int64>(Answer.Body.size()));
        }
        Record("served_answer", Fields() + ",\"served\":" + (Answer.Served ? "1" : "0") +
                                    ",\"error\":" + Num(Answer.Error) + ",\"status\":" + Num(Answer.Status));
        RequestHandler.Reset();
        Response.Reset();
        Request.Reset();
        // Filled in before Answer is moved into the lambda below. The records and the body size
        // above also need Answer intact.
        Answer.Url = Ask.Url;
        auto done = std::move(Done);
        UiThread().Post([done, answer = std::move(Answer)] { done(answer); });
    }
};

} // namespace

bool ReadHandlerBody(cef_resource_handler_t* handler, std::vector<char>& buffer, std::string& body,
                     std::function<void(int)> later)
{
    while (handler->read) {
        // Each round makes its own callback, since the one before was disarmed when its read was
        // answered at once.
        THeld<cef_resource_read_callback_t> callback(
            NewReadCallback([later](int n) { IoThread().Post([later, n] { later(n); }); }));
        int n = 0;
        const int more =
            handler->read(handler, buffer.data(), static_cast<int>(buffer.size()), &n, callback.Give());
        // More to come but no bytes yet means a later answer. The caller must then keep buffer and
        // handler alive until later runs.
        if (more && n == 0)
            return false; // the data comes through the callback
        Disarm(callback.Get());
        if (!more || n <= 0)
            break;
        AppendRead(body, buffer, n);
    }
    return true;
}

std::string AskResponseHeaders(cef_resource_handler_t* handler, const THeld<cef_response_t>& response,
                               int64& length)
{
    cef_string_t redirect{};
    // Without this callback the response and length stay as the caller set them, and the target is
    // empty.
    if (handler->get_response_headers)
        handler->get_response_headers(handler, response.Give(), &length, &redirect);
    std::string target = Utf8(&redirect);
    cef_string_utf16_clear(&redirect);
    return target;
}

void AppendRead(std::string& body, const std::vector<char>& buffer, int bytesRead)
{
    // A count of 20000 against a buffer of 16384 appends 16384 bytes. The count must not be
    // negative, as the cast would make it huge; both callers in this file pass only counts above
    // zero.
    body.append(buffer.data(),
                static_cast<size_t>(std::min<int>(bytesRead, static_cast<int>(buffer.size()))));
}

void FetchServed(const BrowserPtr& browser, const ServedRequest& request,
                 std::function<void(ServedAnswer)> done)
{
    auto fetch = std::make_shared<ServedFetch>();
    fetch->B = browser;
    fetch->Ask = request;
    fetch->Done = std::move(done);
    // The fields are filled before this post, because Start may run on the IO thread at once. The
    // posted step then keeps the fetch alive after this function returns.
    fetch->Post(&ServedFetch::Start);
}

// Works on the calling thread without a ServedFetch. It asks for a fresh handler, shows it a
// response built from the status and type alone, and records the event only if the handler has the
// response callback.
void ResponseSeen(const BrowserPtr& browser, const ServedRequest& request, int status,
                  const std::string& mime)
{
    auto handler = HandlerOf<&cef_client_t::get_request_handler>(browser);
    if (!handler || !handler->get_resource_request_handler)
        return;
    THeld<cef_request_t> req(NewRequest(request.Url, request.Type, request.Transition));
    cef_string_t initiator{};
    int disableDefault = 0;
    THeld<cef_resource_request_handler_t> resources(handler->get_resource_request_handler(
        handler.Get(), NewBrowser(browser), NewFrame(browser), req.Give(), request.Navigation ? 1 : 0, 0,
        &initiator, &disableDefault));
    if (!resources || !resources->on_resource_response)
        return;
    THeld<cef_response_t> response(NewResponse());
    response->set_status(response.Get(), status);
    cef_string_t text{};
    SetText(mime, &text);
    response->set_mime_type(response.Get(), &text);
    cef_string_utf16_clear(&text);
    resources->on_resource_response(resources.Get(), NewBrowser(browser), NewFrame(browser), req.Give(),
                                    response.Give());
    Record("response_seen", "\"browser\":" + Num(browser->Id) + ",\"url\":" + JsonQuoted(request.Url) +
                                ",\"status\":" + Num(status));
}

} // namespace cefstub
